#include "desktop/StatusNotifierItem.h"

#include "PrivateBus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSignalSpy>
#include <QTest>
#include <unistd.h>

// A StatusNotifierWatcher with a host, in the test's own process: it answers in the GUI thread, so a call
// that waits for it there gets no answer before its time-out. Told to hold its answers, it keeps the
// questions on its host unanswered, as a watcher that hangs does.
class Watcher : public QDBusVirtualObject
{
public:
    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() == QLatin1String("Get") &&
            message.arguments().value(1).toString() == QLatin1String("IsStatusNotifierHostRegistered")) {
            if (hold)
                held << message;
            else
                connection.send(message.createReply(QVariant::fromValue(QDBusVariant(true))));
        } else if (message.member() == QLatin1String("RegisterStatusNotifierItem")) {
            items << message.arguments().value(0).toString();
            connection.send(message.createReply());
        } else {
            return false;
        }
        return true;
    }

    QStringList items; // the names items registered with
    bool hold = false;
    QList<QDBusMessage> held;
};

class StatusNotifierItemTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void theWatcherIsKnownWithoutWaitingForIt();
    void anItemNameTakenElsewhereIsNotGivenToTheWatcher();
    void aLateAnswerOfAReplacedWatcherIsDropped();

public slots:
    void synced() { ++m_synced; }

private:
    QString ownerOf(const QString& name);
    void settle(QDBusConnection& sender);

    int m_synced = 0;

    PrivateBus m_bus;
    Watcher m_watcher;
};

void StatusNotifierItemTest::initTestCase()
{
    QVERIFY(m_bus.start());
    QDBusConnection watcher = m_bus.join(QStringLiteral("watcher"));
    QVERIFY(watcher.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), &m_watcher));
    QVERIFY(watcher.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    QVERIFY(QDBusConnection::sessionBus().connect(QString(), QStringLiteral("/Sync"),
                                                  QStringLiteral("test.Sync"), QStringLiteral("Done"), this,
                                                  SLOT(synced())));
}

// Returns once everything SENDER sent before has reached the code under test: a signal sent after it
// comes in behind it, on the connection that the code under test shares.
void StatusNotifierItemTest::settle(QDBusConnection& sender)
{
    const int before = m_synced;
    QVERIFY(sender.send(QDBusMessage::createSignal(QStringLiteral("/Sync"), QStringLiteral("test.Sync"),
                                                   QStringLiteral("Done"))));
    QTRY_VERIFY(m_synced > before);
    QCoreApplication::sendPostedEvents();
}

QString StatusNotifierItemTest::ownerOf(const QString& name)
{
    QDBusConnection other = m_bus.join(QStringLiteral("asker"));
    return other.interface()->serviceOwner(name).value();
}

// The hide button asks whether a tray is there; the answer must be ready, never awaited.
void StatusNotifierItemTest::theWatcherIsKnownWithoutWaitingForIt()
{
    desktop::StatusNotifierHost host(QIcon(), QStringLiteral("hint"));
    QTRY_VERIFY(host.present());
}

// Another process (one of another PID namespace on the same bus) holds the name made of our number: the
// watcher must learn a name that leads to this item.
void StatusNotifierItemTest::anItemNameTakenElsewhereIsNotGivenToTheWatcher()
{
    QDBusConnection squatter = m_bus.join(QStringLiteral("squatter"));
    QVERIFY(squatter.registerService(QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(::getpid())));
    desktop::StatusNotifierHost host(QIcon(), QStringLiteral("hint"));
    QTRY_VERIFY(host.present());
    m_watcher.items.clear();
    host.show();
    QTRY_COMPARE(m_watcher.items.size(), 1);
    QCOMPARE(ownerOf(m_watcher.items.constFirst()), QDBusConnection::sessionBus().baseService());
    host.hide();
}

// The watcher is replaced while the host is asked whether it has a host: what the old one says after it
// gave way must not undo what the new one said.
void StatusNotifierItemTest::aLateAnswerOfAReplacedWatcherIsDropped()
{
    const QString service = QStringLiteral("org.kde.StatusNotifierWatcher");
    QDBusConnection old = m_bus.join(QStringLiteral("watcher"));
    m_watcher.hold = true;
    m_watcher.held.clear();
    desktop::StatusNotifierHost host(QIcon(), QStringLiteral("hint"));
    QTRY_COMPARE(m_watcher.held.size(), 1);

    Watcher replacement;
    QDBusConnection next = m_bus.join(QStringLiteral("replacement"));
    QVERIFY(next.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), &replacement));
    QVERIFY(old.unregisterService(service));
    QVERIFY(next.registerService(service));
    QTRY_VERIFY(host.present());

    QVERIFY(old.send(m_watcher.held.constFirst().createReply(QVariant::fromValue(QDBusVariant(false)))));
    settle(old);
    QVERIFY(host.present());

    QVERIFY(next.unregisterService(service));
    next.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    QVERIFY(old.registerService(service));
    m_watcher.hold = false;
}

QTEST_MAIN(StatusNotifierItemTest)
#include "StatusNotifierItemTest.moc"
