#include "desktop/Notifier.h"

#include "PrivateBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVirtualObject>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <unistd.h>

// A notification server on a private session bus that answers Notify only when the test says so, as a
// busy desktop does; it keeps the notices up the way a server does with replaces_id.
class LateServer : public QDBusVirtualObject
{
public:
    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() == QLatin1String("Notify")) {
            m_waiting.append(message);
        } else if (message.member() == QLatin1String("GetServerInformation")) {
            connection.send(message.createReply({QStringLiteral("late"), QStringLiteral("tests"),
                                                 QStringLiteral("1"), QStringLiteral("1.2")}));
        } else if (message.member() == QLatin1String("CloseNotification")) {
            const uint id = message.arguments().value(0).toUInt();
            connection.send(message.createReply());
            if (shown.remove(id))
                closed(connection, id, 3);
        } else {
            return false;
        }
        return true;
    }

    int waiting() const { return int(m_waiting.size()); }

    // The oldest Notify gets its answer: its number, or an error.
    void answer(const QDBusConnection& connection, bool error = false)
    {
        const QDBusMessage call = m_waiting.takeFirst();
        if (error) {
            connection.send(
                call.createErrorReply(QStringLiteral("org.example.Busy"), QStringLiteral("busy")));
            return;
        }
        const uint replaces = call.arguments().value(1).toUInt();
        const uint id = replaces != 0 && shown.contains(replaces) ? replaces : ++m_last;
        shown.insert(id);
        connection.send(call.createReply(QVariant::fromValue(id)));
    }

    // The user clicks the notice: an activation token, its action, then it closes.
    void choose(const QDBusConnection& connection, uint id)
    {
        const QString path = QStringLiteral("/org/freedesktop/Notifications");
        const QString interface = QStringLiteral("org.freedesktop.Notifications");
        QDBusMessage token = QDBusMessage::createSignal(path, interface, QStringLiteral("ActivationToken"));
        token << id << QStringLiteral("token-%1").arg(id);
        connection.send(token);
        QDBusMessage invoked = QDBusMessage::createSignal(path, interface, QStringLiteral("ActionInvoked"));
        invoked << id << QStringLiteral("default");
        connection.send(invoked);
        shown.remove(id);
        closed(connection, id, 2);
    }

    QSet<uint> shown;

private:
    static void closed(const QDBusConnection& connection, uint id, uint reason)
    {
        QDBusMessage message = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                          QStringLiteral("org.freedesktop.Notifications"),
                                                          QStringLiteral("NotificationClosed"));
        message << id << reason;
        connection.send(message);
    }

    QList<QDBusMessage> m_waiting;
    uint m_last = 0;
};

class NotifierTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void everyNoticeCanBeTakenDown_data();
    void everyNoticeCanBeTakenDown();
    void theTokenOnlyTakesThePlaceMadeForIt_data();
    void theTokenOnlyTakesThePlaceMadeForIt();

private:
    PrivateBus m_bus;
    LateServer* m_server = nullptr;
    desktop::DesktopNotifier* m_notifier = nullptr;
    QDBusConnection server() const { return QDBusConnection(QStringLiteral("server")); }
    void settle();
};

void NotifierTest::initTestCase()
{
    QVERIFY(m_bus.start());
    QDBusConnection connection = m_bus.join(QStringLiteral("server"));
    QVERIFY(connection.isConnected());
    QVERIFY(connection.registerService(QStringLiteral("org.freedesktop.Notifications")));
}

void NotifierTest::init()
{
    m_server = new LateServer;
    QVERIFY(server().registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), m_server));
    m_notifier = new desktop::DesktopNotifier(QStringLiteral("test"), QStringLiteral("test"));
}

void NotifierTest::cleanup()
{
    delete m_notifier;
    server().unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    delete m_server;
}

// Waits until the server has seen all the notifier sent so far, and the notifier all the server sent:
// the bus keeps the order of each connection's messages, so two round trips through it are enough.
void NotifierTest::settle()
{
    for (int trip = 0; trip < 2; ++trip) {
        const QDBusPendingCall ping = QDBusConnection::sessionBus().asyncCall(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetServerInformation")));
        QTRY_VERIFY(ping.isFinished());
    }
}

// Steps: N a notice for the key, W its withdrawal, A the server's answer to the oldest Notify, E an error
// for it, C the user choosing the notice shown. Whatever came before the answers, the notice the key
// last asked for is the one the server shows, at most one is up, and a withdrawal takes it down.
void NotifierTest::everyNoticeCanBeTakenDown_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("shownAfter"); // before the last withdrawal
    QTest::addColumn<int>("chosen");

    QTest::newRow("answered at once") << "NANA" << 1 << 0;
    QTest::newRow("a second notice before the answer") << "NNAA" << 1 << 0;
    QTest::newRow("three before the answer") << "NNNAA" << 1 << 0;
    QTest::newRow("withdrawn and asked again before the answer") << "NWNAA" << 1 << 0;
    QTest::newRow("withdrawn before the answer") << "NWA" << 0 << 0;
    QTest::newRow("an update refused") << "NANE" << 1 << 0;
    QTest::newRow("the first refused, the second answered") << "NNEA" << 1 << 0;
    QTest::newRow("chosen after two before the answer") << "NNAAC" << 0 << 1;
    QTest::newRow("chosen after a refused update") << "NANEC" << 0 << 1;
    QTest::newRow("chosen while an update is on its way") << "NANCA" << 0 << 1;
}

void NotifierTest::everyNoticeCanBeTakenDown()
{
    QFETCH(QString, steps);
    QFETCH(int, shownAfter);
    QFETCH(int, chosen);
    constexpr int key = 1;
    QSignalSpy chosenSpy(m_notifier, &desktop::Notifier::chosen);

    int sent = 0;
    for (const QChar step : steps) {
        switch (step.unicode()) {
        case u'N':
            m_notifier->notify(key, QStringLiteral("Alarm"), QStringLiteral("%1").arg(++sent));
            break;
        case u'W':
            m_notifier->withdraw(key);
            break;
        case u'A':
        case u'E':
            settle();
            QVERIFY(m_server->waiting() > 0);
            m_server->answer(server(), step == u'E');
            settle();
            break;
        case u'C':
            QTRY_COMPARE(m_server->shown.size(), 1);
            m_server->choose(server(), *m_server->shown.cbegin());
            QTRY_COMPARE(chosenSpy.size(), 1);
            break;
        }
    }
    // Nothing more is asked of the server: every Notify it got has been answered.
    settle();
    QCOMPARE(m_server->waiting(), 0);
    QCOMPARE(m_server->shown.size(), shownAfter);
    QCOMPARE(chosenSpy.size(), chosen);
    m_notifier->withdraw(key);
    QTRY_VERIFY(m_server->shown.isEmpty());
}

// Once threads run, the environment's table must not move under them: the token replaces the value of the
// place made for it at start-up, and is dropped where there is none (Qt's Wayland plugin removes it once it
// has used a token).
void NotifierTest::theTokenOnlyTakesThePlaceMadeForIt_data()
{
    QTest::addColumn<bool>("placeMade");
    QTest::newRow("place made") << true;
    QTest::newRow("no place") << false;
}

void NotifierTest::theTokenOnlyTakesThePlaceMadeForIt()
{
    QFETCH(bool, placeMade);
    if (placeMade)
        qputenv("XDG_ACTIVATION_TOKEN", QByteArray());
    else
        qunsetenv("XDG_ACTIVATION_TOKEN");
    QSignalSpy chosenSpy(m_notifier, &desktop::Notifier::chosen);
    m_notifier->notify(1, QStringLiteral("Alarm"), QStringLiteral("body"));
    settle();
    m_server->answer(server());
    settle();
    const uint id = *m_server->shown.cbegin();
    char** const table = environ;
    m_server->choose(server(), id);
    QTRY_COMPARE(chosenSpy.size(), 1);
    QCOMPARE(environ, table);
    if (placeMade)
        QCOMPARE(qgetenv("XDG_ACTIVATION_TOKEN"), QStringLiteral("token-%1").arg(id).toUtf8());
    else
        QVERIFY(!qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"));
    qunsetenv("XDG_ACTIVATION_TOKEN");
}

QTEST_MAIN(NotifierTest)
#include "NotifierTest.moc"
