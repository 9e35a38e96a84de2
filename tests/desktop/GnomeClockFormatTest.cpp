// GNOME's clock format over the settings portal: a fixture portal on a private session bus.
#include "desktop/GnomeClockFormat.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString gnome = QStringLiteral("org.gnome.desktop.interface");
const QString clockFormat = QStringLiteral("clock-format");

} // namespace

// Answers Read as the portal does: the value in a variant in a variant, or NotFound.
class FixturePortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    QString clockFormat; // empty: the portal knows no such setting
    bool wrappedTwice = true;

public slots:
    QDBusVariant Read(const QString& nameSpace, const QString& key)
    {
        if (nameSpace != gnome || key != ::clockFormat || clockFormat.isEmpty()) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                           QStringLiteral("not found"));
            return {};
        }
        const QDBusVariant value(clockFormat);
        return wrappedTwice ? QDBusVariant(QVariant::fromValue(value)) : value;
    }
};

class GnomeClockFormatTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    // First: nothing in the process may have registered QDBusVariant's metatype before the reader
    // subscribes, as in the program.
    void followsChanges();
    void readsAtStart_data();
    void readsAtStart();
    void otherDesktopsKeepTheLocale();

private:
    void announce(const QString& nameSpace, const QString& key, const QString& value);

    QTemporaryDir m_dir;
    QProcess m_bus;
    QDBusConnection m_portalBus{QString()};
    FixturePortal m_portal;
};

void GnomeClockFormatTest::initTestCase()
{
    // No service folders: nothing on the machine is started in the fixture's place.
    QFile config(m_dir.filePath(QStringLiteral("session.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(
        QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                       "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                       "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>")
            .arg(m_dir.path())
            .toUtf8());
    config.close();
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                 QStringLiteral("--print-address=1")});
    QVERIFY2(m_bus.waitForStarted(), "dbus-daemon does not start");
    QTRY_VERIFY_WITH_TIMEOUT(m_bus.canReadLine(), 10000);
    const QByteArray address = m_bus.readLine().trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    m_portalBus = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("portal"));
    QVERIFY(m_portalBus.isConnected());
    QVERIFY(m_portalBus.registerObject(portalPath, &m_portal, QDBusConnection::ExportAllSlots));
    QVERIFY(m_portalBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    QVERIFY(QDBusConnection::sessionBus().isConnected());
}

void GnomeClockFormatTest::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    m_bus.kill();
    m_bus.waitForFinished();
}

void GnomeClockFormatTest::init()
{
    qputenv("XDG_CURRENT_DESKTOP", "GNOME");
    m_portal.clockFormat = QStringLiteral("12h");
    m_portal.wrappedTwice = true;
}

void GnomeClockFormatTest::cleanup()
{
    qunsetenv("XDG_CURRENT_DESKTOP");
}

void GnomeClockFormatTest::announce(const QString& nameSpace, const QString& key, const QString& value)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(portalPath, settingsInterface, QStringLiteral("SettingChanged"));
    signal << nameSpace << key << QVariant::fromValue(QDBusVariant(value));
    QVERIFY(m_portalBus.send(signal));
}

void GnomeClockFormatTest::readsAtStart_data()
{
    QTest::addColumn<QByteArray>("desktops");
    QTest::addColumn<bool>("wrappedTwice");
    QTest::newRow("GNOME") << QByteArray("GNOME") << true;
    QTest::newRow("a portal that wraps once") << QByteArray("GNOME") << false;
    QTest::newRow("GNOME among others") << QByteArray("ubuntu:GNOME") << true;
}

void GnomeClockFormatTest::readsAtStart()
{
    QFETCH(QByteArray, desktops);
    QFETCH(bool, wrappedTwice);
    qputenv("XDG_CURRENT_DESKTOP", desktops);
    m_portal.wrappedTwice = wrappedTwice;
    desktop::GnomeClockFormat format;
    QSignalSpy changed(&format, &desktop::GnomeClockFormat::changed);
    QVERIFY(changed.wait(10000));
    QCOMPARE(changed.first().first().toString(), QStringLiteral("12h"));
    QCOMPARE(format.value(), QStringLiteral("12h"));
}

void GnomeClockFormatTest::followsChanges()
{
    m_portal.clockFormat.clear();
    desktop::GnomeClockFormat format;
    QSignalSpy changed(&format, &desktop::GnomeClockFormat::changed);

    // Other settings pass by; only the clock format is taken, and at once.
    announce(gnome, QStringLiteral("color-scheme"), QStringLiteral("prefer-dark"));
    announce(QStringLiteral("org.gnome.desktop.wm.preferences"), clockFormat, QStringLiteral("12h"));
    announce(gnome, clockFormat, QStringLiteral("24h"));
    QVERIFY(changed.wait(10000));
    QCOMPARE(changed.first().first().toString(), QStringLiteral("24h"));

    announce(gnome, clockFormat, QStringLiteral("12h"));
    QTRY_COMPARE_WITH_TIMEOUT(format.value(), QStringLiteral("12h"), 10000);
}

void GnomeClockFormatTest::otherDesktopsKeepTheLocale()
{
    // A portal answers with GNOME's defaults under any desktop; outside GNOME nothing is taken from it.
    qputenv("XDG_CURRENT_DESKTOP", "KDE");
    desktop::GnomeClockFormat elsewhere;
    QSignalSpy elsewhereChanged(&elsewhere, &desktop::GnomeClockFormat::changed);
    qputenv("XDG_CURRENT_DESKTOP", "GNOME");
    desktop::GnomeClockFormat inGnome;
    QSignalSpy gnomeChanged(&inGnome, &desktop::GnomeClockFormat::changed);

    // Replies and signals reach both over one connection in order, so once GNOME's has its answer,
    // the other would have had one too.
    QVERIFY(gnomeChanged.wait(10000));
    announce(gnome, clockFormat, QStringLiteral("24h"));
    QTRY_COMPARE_WITH_TIMEOUT(inGnome.value(), QStringLiteral("24h"), 10000);
    QVERIFY(elsewhereChanged.isEmpty());
    QVERIFY(elsewhere.value().isEmpty());
}

QTEST_GUILESS_MAIN(GnomeClockFormatTest)
#include "GnomeClockFormatTest.moc"
