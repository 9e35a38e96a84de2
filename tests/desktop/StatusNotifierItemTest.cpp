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
// that waits for it there gets no answer before its time-out.
class Watcher : public QDBusVirtualObject
{
public:
    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() == QLatin1String("Get") &&
            message.arguments().value(1).toString() == QLatin1String("IsStatusNotifierHostRegistered")) {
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
};

class StatusNotifierItemTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void theWatcherIsKnownWithoutWaitingForIt();
    void anItemNameTakenElsewhereIsNotGivenToTheWatcher();

private:
    QString ownerOf(const QString& name);

    PrivateBus m_bus;
    Watcher m_watcher;
};

void StatusNotifierItemTest::initTestCase()
{
    QVERIFY(m_bus.start());
    QDBusConnection watcher = m_bus.join(QStringLiteral("watcher"));
    QVERIFY(watcher.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), &m_watcher));
    QVERIFY(watcher.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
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

QTEST_MAIN(StatusNotifierItemTest)
#include "StatusNotifierItemTest.moc"
