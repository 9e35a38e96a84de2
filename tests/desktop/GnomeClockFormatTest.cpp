// GNOME's clock format over the settings portal: a fixture portal on a private session bus.
#include "desktop/GnomeClockFormat.h"

#include "PrivateBus.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <utility>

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
    bool holdReads = false; // a busy portal: reads wait for answer()
    QList<QDBusMessage> heldReads;

    // Answers the reads held back with the value they would have had when they came.
    void answer(const QDBusConnection& bus, const QString& value)
    {
        for (const QDBusMessage& read : std::exchange(heldReads, {}))
            bus.send(read.createReply(QVariant::fromValue(wrapped(value))));
    }

public slots:
    QDBusVariant Read(const QString& nameSpace, const QString& key)
    {
        if (nameSpace != gnome || key != ::clockFormat || clockFormat.isEmpty()) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                           QStringLiteral("not found"));
            return {};
        }
        if (holdReads) {
            setDelayedReply(true);
            heldReads << message();
            return {};
        }
        return wrapped(clockFormat);
    }

private:
    QDBusVariant wrapped(const QString& value) const
    {
        const QDBusVariant inner(value);
        return wrappedTwice ? QDBusVariant(QVariant::fromValue(inner)) : inner;
    }
};

class GnomeClockFormatTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    // First of all: Qt connects to the session bus once in a process, and this case needs it untried.
    void noBusIsLaunched();
    // Next: nothing in the process may have registered QDBusVariant's metatype before the reader
    // subscribes, as in the program.
    void followsChanges();
    void readsAtStart_data();
    void readsAtStart();
    void announcedChangeOutrunsTheFirstRead();
    void otherDesktopsKeepTheLocale();

private:
    void startPortal();
    void announce(const QString& nameSpace, const QString& key, const QString& value);

    PrivateBus m_bus;
    QDBusConnection m_portalBus{QString()};
    FixturePortal m_portal;
};

void GnomeClockFormatTest::startPortal()
{
    QVERIFY2(m_bus.start(), "dbus-daemon does not start");
    m_portalBus = m_bus.join(QStringLiteral("portal"));
    QVERIFY(m_portalBus.isConnected());
    QVERIFY(m_portalBus.registerObject(portalPath, &m_portal, QDBusConnection::ExportAllSlots));
    QVERIFY(m_portalBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    QVERIFY(QDBusConnection::sessionBus().isConnected());
}

void GnomeClockFormatTest::init()
{
    qputenv("XDG_CURRENT_DESKTOP", "GNOME");
    m_portal.clockFormat = QStringLiteral("12h");
    m_portal.wrappedTwice = true;
    m_portal.holdReads = false;
    if (!m_portalBus.isConnected() && QTest::currentTestFunction() != QLatin1String("noBusIsLaunched"))
        startPortal();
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

// With no bus address and no bus in the runtime folder, libdbus would launch a bus of its own for the
// reader, and it would outlive the program.
void GnomeClockFormatTest::noBusIsLaunched()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir withoutBus;
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", withoutBus.path().toUtf8());
    {
        desktop::GnomeClockFormat format;
        QVERIFY(format.value().isEmpty());
    }
    qputenv("XDG_RUNTIME_DIR", runtime);
    // Had the reader asked Qt for the session bus, Qt would keep that failed connection as the session bus,
    // and the bus started now could not be reached.
    startPortal();
}

// A change announced while the first read is on its way is newer than the read's answer.
void GnomeClockFormatTest::announcedChangeOutrunsTheFirstRead()
{
    m_portal.holdReads = true;
    desktop::GnomeClockFormat format;
    QTRY_COMPARE_WITH_TIMEOUT(m_portal.heldReads.size(), 1, 10000);
    announce(gnome, clockFormat, QStringLiteral("24h"));
    QTRY_COMPARE_WITH_TIMEOUT(format.value(), QStringLiteral("24h"), 10000);
    m_portal.answer(m_portalBus, QStringLiteral("12h"));

    // Answers reach the program in the order the portal sent them: once a later reader has its answer,
    // the first one has had its own.
    m_portal.holdReads = false;
    m_portal.clockFormat = QStringLiteral("24h");
    desktop::GnomeClockFormat later;
    QTRY_COMPARE_WITH_TIMEOUT(later.value(), QStringLiteral("24h"), 10000);
    QCOMPARE(format.value(), QStringLiteral("24h"));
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
