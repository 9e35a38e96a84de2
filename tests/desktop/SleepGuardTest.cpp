// The wake-ups and inhibitors an armed alarm asks of the session: fixture daemons on a private session bus
// that record each call, answer as the real ones do, refuse, hang, come late or go away.
#include "desktop/SleepGuard.h"

#include "FakeTimer.h"
#include "PrivateBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

const QString plasma = QStringLiteral("org.kde.Solid.PowerManagement");
const QString systemd = QStringLiteral("org.freedesktop.systemd1");
const QString gnome = QStringLiteral("org.gnome.SessionManager");
const QString portal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString powerManagement = QStringLiteral("org.freedesktop.PowerManagement");
constexpr qint64 t1 = 1798788000; // 2027-01-01 07:20:00 UTC
constexpr qint64 t2 = 1798816800;
constexpr qint64 day = qint64{24} * 3600;

// One row of ListUnitsByPatterns.
struct UnitRow
{
    QString name, description, load, active, sub, following;
    QDBusObjectPath path;
    uint jobId = 0;
    QString jobType;
    QDBusObjectPath jobPath;
};

QDBusArgument& operator<<(QDBusArgument& a, const UnitRow& r)
{
    a.beginStructure();
    a << r.name << r.description << r.load << r.active << r.sub << r.following << r.path << r.jobId
      << r.jobType << r.jobPath;
    a.endStructure();
    return a;
}

const QDBusArgument& operator>>(const QDBusArgument& a, UnitRow& r)
{
    a.beginStructure();
    a >> r.name >> r.description >> r.load >> r.active >> r.sub >> r.following >> r.path >> r.jobId >>
        r.jobType >> r.jobPath;
    a.endStructure();
    return a;
}

// An a(sv) or a(ss) as a map.
QVariantMap pairs(const QVariant& value)
{
    QVariantMap map;
    const auto arg = value.value<QDBusArgument>();
    if (arg.currentSignature() == QLatin1String("a(ss)")) {
        arg.beginArray();
        while (!arg.atEnd()) {
            QString key, text;
            arg.beginStructure();
            arg >> key >> text;
            arg.endStructure();
            map.insert(key, text);
        }
        arg.endArray();
        return map;
    }
    arg.beginArray();
    while (!arg.atEnd()) {
        QString key;
        QDBusVariant v;
        arg.beginStructure();
        arg >> key >> v;
        arg.endStructure();
        map.insert(key, v.variant());
    }
    arg.endArray();
    return map;
}

} // namespace

Q_DECLARE_METATYPE(UnitRow)

// A daemon on the bus: every call to any of its paths is recorded and answered by its member's handler
// (an empty reply where it has none), or held unanswered while it hangs.
class Daemon : public QDBusVirtualObject
{
public:
    using Handler = std::function<void(const QDBusMessage&, const QDBusConnection&)>;

    QString introspect(const QString&) const override { return {}; }
    // Called on Qt's D-Bus thread.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        QMutexLocker lock(&m_mutex);
        m_calls << message;
        if (hung)
            return true;
        if (const auto h = handlers.constFind(message.member()); h != handlers.cend())
            (*h)(message, connection);
        else
            connection.send(message.createReply());
        return true;
    }

    QList<QDBusMessage> of(const QString& member) const
    {
        QMutexLocker lock(&m_mutex);
        QList<QDBusMessage> found;
        for (const QDBusMessage& m : m_calls)
            if (m.member() == member)
                found << m;
        return found;
    }

    QDBusMessage takeFirst()
    {
        QMutexLocker lock(&m_mutex);
        return m_calls.takeFirst();
    }

    QHash<QString, Handler> handlers; // set before anyone calls
    std::atomic<bool> hung = false;

private:
    mutable QMutex m_mutex;
    QList<QDBusMessage> m_calls;
};

class SleepGuardTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void plasmaWakesEachAlarmAtItsSecond();
    void aStaleWakeIsClearedAtTheNextStart();
    void systemdTimerWakes_data();
    void systemdTimerWakes();
    void oneInhibitorNamesEveryAlarmKeptAwake();
    void aDaemonThatComesLateOrGoes();
    void theNextInhibitorWhereOneRefuses_data();
    void theNextInhibitorWhereOneRefuses();
    void aHungDaemonIsPassedOver();

private:
    // Starts a daemon owning the service, on a connection of its own.
    Daemon* start(const QString& service);
    void stop(const QString& service);
    Daemon* startPlasma();
    Daemon* startSystemd(bool wakes);
    Daemon* startInhibitor(const QString& service, bool refuses = false);
    std::unique_ptr<desktop::SleepGuard> makeGuard();
    void settle();

    PrivateBus m_bus;
    QTemporaryDir m_dir;
    QHash<QString, Daemon*> m_daemons;
    QHash<QString, QString> m_connections;
    int m_joined = 0;
    FakeTimer* m_timer = nullptr;
};

void SleepGuardTest::initTestCase()
{
    QVERIFY(m_bus.start());
    QVERIFY(m_dir.isValid());
    qDBusRegisterMetaType<UnitRow>();
    qDBusRegisterMetaType<QList<UnitRow>>();
}

void SleepGuardTest::cleanup()
{
    for (const QString& service : m_daemons.keys())
        stop(service);
    QFile::remove(m_dir.filePath(QStringLiteral("wakes")));
}

Daemon* SleepGuardTest::start(const QString& service)
{
    const QString name = QStringLiteral("daemon%1").arg(++m_joined);
    QDBusConnection connection = m_bus.join(name);
    auto* daemon = new Daemon;
    connection.registerVirtualObject(QStringLiteral("/"), daemon, QDBusConnection::SubPath);
    connection.registerService(service);
    m_daemons.insert(service, daemon);
    m_connections.insert(service, name);
    return daemon;
}

void SleepGuardTest::stop(const QString& service)
{
    const QString name = m_connections.take(service);
    QDBusConnection connection(name);
    connection.unregisterService(service);
    connection.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
    QDBusConnection::disconnectFromBus(name);
    delete m_daemons.take(service);
}

// Cookies counted from 1, as powerdevil's are.
Daemon* SleepGuardTest::startPlasma()
{
    Daemon* daemon = start(plasma);
    auto cookie = std::make_shared<uint>(0);
    daemon->handlers.insert(QStringLiteral("scheduleWakeup"),
                            [cookie](const QDBusMessage& m, const QDBusConnection& c) {
                                c.send(m.createReply(QVariant::fromValue(++*cookie)));
                            });
    return daemon;
}

// The user manager: a timer's start job is done (257, which holds CAP_WAKE_ALARM) or fails as the timer
// cannot enter its waiting state (252).
Daemon* SleepGuardTest::startSystemd(bool wakes)
{
    Daemon* daemon = start(systemd);
    auto job = std::make_shared<uint>(0);
    daemon->handlers.insert(QStringLiteral("StartTransientUnit"), [job, wakes](const QDBusMessage& m,
                                                                               const QDBusConnection& c) {
        const QDBusObjectPath path(QStringLiteral("/org/freedesktop/systemd1/job/%1").arg(++*job));
        c.send(m.createReply(QVariant::fromValue(path)));
        QDBusMessage removed = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/systemd1"),
                                                          QStringLiteral("org.freedesktop.systemd1.Manager"),
                                                          QStringLiteral("JobRemoved"));
        removed << *job << QVariant::fromValue(path) << m.arguments().value(0).toString()
                << QString::fromLatin1(wakes ? "done" : "failed");
        c.send(removed);
    });
    daemon->handlers.insert(QStringLiteral("ListUnitsByPatterns"),
                            [](const QDBusMessage& m, const QDBusConnection& c) {
                                UnitRow stale;
                                stale.name = QStringLiteral("zarn-alarm-wake-1-1-3.timer");
                                stale.path = QDBusObjectPath(QStringLiteral("/x"));
                                stale.jobPath = QDBusObjectPath(QStringLiteral("/"));
                                c.send(m.createReply(QVariant::fromValue(QList<UnitRow>{stale})));
                            });
    return daemon;
}

Daemon* SleepGuardTest::startInhibitor(const QString& service, bool refuses)
{
    Daemon* daemon = start(service);
    auto cookie = std::make_shared<uint>(100);
    const Daemon::Handler inhibit = [cookie, refuses, service](const QDBusMessage& m,
                                                               const QDBusConnection& c) {
        if (service != portal) {
            c.send(refuses ? m.createErrorReply(QStringLiteral("org.example.Refused"), QStringLiteral("no"))
                           : m.createReply(QVariant::fromValue(++*cookie)));
            return;
        }
        // The portal answers with the request's path, and its verdict comes as the request's Response.
        QString sender = m.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString token =
            qdbus_cast<QVariantMap>(m.arguments().value(2)).value(QStringLiteral("handle_token")).toString();
        const QString path =
            QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
        c.send(m.createReply(QVariant::fromValue(QDBusObjectPath(path))));
        QDBusMessage response = QDBusMessage::createSignal(
            path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << uint(refuses ? 2 : 0) << QVariantMap();
        c.send(response);
    };
    daemon->handlers.insert(QStringLiteral("Inhibit"), inhibit);
    return daemon;
}

std::unique_ptr<desktop::SleepGuard> SleepGuardTest::makeGuard()
{
    auto timer = std::make_unique<FakeTimer>();
    m_timer = timer.get();
    auto guard =
        std::make_unique<desktop::SleepGuard>(m_dir.filePath(QStringLiteral("wakes")), std::move(timer));
    settle();
    return guard;
}

// Until the guard has seen every answer and signal the daemons sent, and they all it sent since: each
// connection keeps its order, so a few round trips through the bus daemon and the events between do.
void SleepGuardTest::settle()
{
    for (int trip = 0; trip < 4; ++trip) {
        QList<QDBusPendingCall> pings;
        for (const QString& service : m_daemons.keys())
            if (!m_daemons[service]->hung)
                pings << QDBusConnection::sessionBus().asyncCall(QDBusMessage::createMethodCall(
                    service, QStringLiteral("/ping"), QStringLiteral("org.example"), QStringLiteral("Ping")));
        for (const QDBusPendingCall& ping : std::as_const(pings))
            QTRY_VERIFY(ping.isFinished());
        QCoreApplication::processEvents();
    }
}

void SleepGuardTest::plasmaWakesEachAlarmAtItsSecond()
{
    Daemon* kde = startPlasma();
    Daemon* session = startInhibitor(gnome);
    startSystemd(true);
    {
        auto guard = makeGuard();
        guard->setDue(0, t1, QStringLiteral("Будильник 1: 07:20:00"));
        guard->setDue(1, t2, QStringLiteral("Будильник 2: 15:20:00"));
        QTRY_COMPARE(kde->of(QStringLiteral("scheduleWakeup")).size(), 2);
        const auto asked = kde->of(QStringLiteral("scheduleWakeup"));
        QCOMPARE(asked[0].arguments().value(2).toULongLong(), qulonglong(t1));
        QCOMPARE(asked[1].arguments().value(2).toULongLong(), qulonglong(t2));
        QCOMPARE(asked[0].arguments().value(0).toString(), QDBusConnection::sessionBus().baseService());
        settle();
        // The cookies are written down for a run after a crash.
        QFile record(m_dir.filePath(QStringLiteral("wakes")));
        QVERIFY(record.open(QIODevice::ReadOnly));
        const QString owner = QDBusConnection(m_connections.value(plasma)).baseService();
        QCOMPARE(QString::fromUtf8(record.readAll()), QStringLiteral("%1 1\n%1 2\n").arg(owner));

        // Fired: to the next day; the same second again costs nothing.
        guard->setDue(0, t1 + day, QStringLiteral("Будильник 1: 07:20:00"));
        guard->setDue(0, t1 + day, QStringLiteral("Будильник 1: 07:20:00"));
        QTRY_COMPARE(kde->of(QStringLiteral("clearWakeup")).size(), 1);
        QCOMPARE(kde->of(QStringLiteral("clearWakeup"))[0].arguments().value(0).toInt(), 1);
        QTRY_COMPARE(kde->of(QStringLiteral("scheduleWakeup")).size(), 3);
        QCOMPARE(kde->of(QStringLiteral("scheduleWakeup"))[2].arguments().value(2).toULongLong(),
                 qulonglong(t1 + day));

        // One of two disarmed: the other's stays.
        guard->setDue(1, std::nullopt, {});
        QTRY_COMPARE(kde->of(QStringLiteral("clearWakeup")).size(), 2);
        QCOMPARE(kde->of(QStringLiteral("clearWakeup"))[1].arguments().value(0).toInt(), 2);
        settle();
        QCOMPARE(kde->of(QStringLiteral("scheduleWakeup")).size(), 3);
        QCOMPARE(kde->of(QStringLiteral("clearWakeup")).size(), 2);
    }
    // At the end the last one goes, and nothing was kept awake.
    QTRY_COMPARE(kde->of(QStringLiteral("clearWakeup")).size(), 3);
    QCOMPARE(kde->of(QStringLiteral("clearWakeup"))[2].arguments().value(0).toInt(), 3);
    QVERIFY(session->of(QStringLiteral("Inhibit")).isEmpty());
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("wakes"))));
}

void SleepGuardTest::aStaleWakeIsClearedAtTheNextStart()
{
    Daemon* kde = startPlasma();
    Daemon* manager = startSystemd(true);
    const QString owner = QDBusConnection(m_connections.value(plasma)).baseService();
    QFile record(m_dir.filePath(QStringLiteral("wakes")));
    QVERIFY(record.open(QIODevice::WriteOnly));
    // Its own daemon's cookie is cleared; one from a daemon that has since restarted is another's now.
    record.write(QStringLiteral("%1 7\n:1.9999 9\n").arg(owner).toUtf8());
    record.close();
    auto guard = makeGuard();
    QTRY_COMPARE(kde->of(QStringLiteral("clearWakeup")).size(), 1);
    QCOMPARE(kde->of(QStringLiteral("clearWakeup"))[0].arguments().value(0).toInt(), 7);
    // A timer of an earlier run, by its name.
    QTRY_COMPARE(manager->of(QStringLiteral("StopUnit")).size(), 1);
    QCOMPARE(manager->of(QStringLiteral("StopUnit"))[0].arguments().value(0).toString(),
             QStringLiteral("zarn-alarm-wake-1-1-3.timer"));
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("wakes"))));
}

void SleepGuardTest::systemdTimerWakes_data()
{
    QTest::addColumn<bool>("wakes");
    QTest::newRow("systemd 257") << true;
    QTest::newRow("systemd 252") << false;
}

void SleepGuardTest::systemdTimerWakes()
{
    QFETCH(bool, wakes);
    Daemon* manager = startSystemd(wakes);
    Daemon* session = startInhibitor(gnome);
    auto guard = makeGuard();
    guard->setDue(0, t1, QStringLiteral("Будильник 1: 07:20:00"));
    QTRY_COMPARE(manager->of(QStringLiteral("StartTransientUnit")).size(), 1);
    const QDBusMessage started = manager->of(QStringLiteral("StartTransientUnit"))[0];
    const QString unit = started.arguments().value(0).toString();
    QVERIFY2(unit.startsWith(QStringLiteral("zarn-alarm-wake-%1-1-").arg(getpid())), qPrintable(unit));
    QVERIFY(unit.endsWith(QStringLiteral(".timer")));
    const QVariantMap timer = pairs(started.arguments().value(2));
    QCOMPARE(timer.value(QStringLiteral("WakeSystem")).toBool(), true);
    QCOMPARE(
        pairs(timer.value(QStringLiteral("TimersCalendar"))).value(QStringLiteral("OnCalendar")).toString(),
        QStringLiteral("2027-01-01 07:20:00 UTC"));
    QVERIFY(!manager->of(QStringLiteral("Subscribe")).isEmpty());
    settle();
    if (wakes) {
        QVERIFY(session->of(QStringLiteral("Inhibit")).isEmpty());
    } else {
        // The refusal is seen: the failed timer goes, and the session is kept awake instead.
        QTRY_COMPARE(session->of(QStringLiteral("Inhibit")).size(), 1);
        QCOMPARE(manager->of(QStringLiteral("ResetFailedUnit")).last().arguments().value(0).toString(), unit);
        const QList<QVariant> args = session->of(QStringLiteral("Inhibit"))[0].arguments();
        QCOMPARE(args.value(2).toString(), QStringLiteral("Будильник 1: 07:20:00"));
        QCOMPARE(args.value(3).toUInt(), 8u); // idleness only: no logind block on sleep
    }
    // Disarmed: the timer goes, or the session may sleep again.
    const qsizetype stops = manager->of(QStringLiteral("StopUnit")).size();
    guard->setDue(0, std::nullopt, {});
    settle();
    if (wakes) {
        QCOMPARE(manager->of(QStringLiteral("StopUnit")).size(), stops + 1);
        QCOMPARE(manager->of(QStringLiteral("StopUnit")).last().arguments().value(0).toString(), unit);
    } else {
        QCOMPARE(session->of(QStringLiteral("Uninhibit")).size(), 1);
        QCOMPARE(session->of(QStringLiteral("Uninhibit"))[0].arguments().value(0).toUInt(), 101u);
        QCOMPARE(manager->of(QStringLiteral("StartTransientUnit")).size(), 1); // not asked again
    }
}

void SleepGuardTest::oneInhibitorNamesEveryAlarmKeptAwake()
{
    Daemon* session = startInhibitor(gnome);
    auto guard = makeGuard();
    guard->setDue(0, t1, QStringLiteral("Будильник 1: 07:20:00"));
    guard->setDue(1, t2, QStringLiteral("Будильник 2: 15:20:00"));
    settle();
    // Both in one reason, the last asked; the earlier one given back.
    const auto inhibits = session->of(QStringLiteral("Inhibit"));
    QVERIFY(!inhibits.isEmpty());
    QCOMPARE(inhibits.last().arguments().value(2).toString(),
             QStringLiteral("Будильник 1: 07:20:00, Будильник 2: 15:20:00"));
    QCOMPARE(session->of(QStringLiteral("Uninhibit")).size(), inhibits.size() - 1);
    // A firing moves no inhibitor; one disarmed leaves the other's time.
    guard->setDue(0, t1 + day, QStringLiteral("Будильник 1: 07:20:00"));
    settle();
    QCOMPARE(session->of(QStringLiteral("Inhibit")).size(), inhibits.size());
    guard->setDue(0, std::nullopt, {});
    settle();
    QCOMPARE(session->of(QStringLiteral("Inhibit")).last().arguments().value(2).toString(),
             QStringLiteral("Будильник 2: 15:20:00"));
    guard->setDue(1, std::nullopt, {});
    settle();
    QCOMPARE(session->of(QStringLiteral("Uninhibit")).size(), session->of(QStringLiteral("Inhibit")).size());
}

void SleepGuardTest::aDaemonThatComesLateOrGoes()
{
    Daemon* manager = startSystemd(false);
    Daemon* session = startInhibitor(gnome);
    auto guard = makeGuard();
    guard->setDue(0, t1, QStringLiteral("Будильник 1: 07:20:00"));
    guard->setDue(1, t2, QStringLiteral("Будильник 2: 15:20:00"));
    settle();
    QVERIFY(!session->of(QStringLiteral("Inhibit")).isEmpty());
    Q_UNUSED(manager);

    // Plasma's daemon starts late in the login: it wakes, and the session may sleep.
    Daemon* kde = startPlasma();
    QTRY_COMPARE(kde->of(QStringLiteral("scheduleWakeup")).size(), 2);
    settle();
    QCOMPARE(session->of(QStringLiteral("Uninhibit")).size(), session->of(QStringLiteral("Inhibit")).size());

    // And goes: its wake-ups with it, so the session is kept awake again.
    const qsizetype inhibits = session->of(QStringLiteral("Inhibit")).size();
    stop(plasma);
    QTRY_COMPARE(session->of(QStringLiteral("Inhibit")).size(), inhibits + 1);
    QCOMPARE(session->of(QStringLiteral("Inhibit")).last().arguments().value(2).toString(),
             QStringLiteral("Будильник 1: 07:20:00, Будильник 2: 15:20:00"));
}

void SleepGuardTest::theNextInhibitorWhereOneRefuses_data()
{
    QTest::addColumn<QString>("refusing");
    QTest::newRow("the portal") << portal;
    QTest::newRow("GNOME's session manager") << gnome;
}

void SleepGuardTest::theNextInhibitorWhereOneRefuses()
{
    QFETCH(QString, refusing);
    Daemon* refuser = startInhibitor(refusing, true);
    Daemon* power = startInhibitor(powerManagement);
    auto guard = makeGuard();
    guard->setDue(0, t1, QStringLiteral("Будильник 1: 07:20:00"));
    QTRY_COMPARE(power->of(QStringLiteral("Inhibit")).size(), 1);
    QCOMPARE(refuser->of(QStringLiteral("Inhibit")).size(), 1);
    QCOMPARE(power->of(QStringLiteral("Inhibit"))[0].arguments().value(1).toString(),
             QStringLiteral("Будильник 1: 07:20:00"));
    if (refusing == portal) {
        const QList<QVariant> args = refuser->of(QStringLiteral("Inhibit"))[0].arguments();
        QCOMPARE(args.value(1).toUInt(), 4u); // suspend
    }
    guard->setDue(0, std::nullopt, {});
    QTRY_COMPARE(power->of(QStringLiteral("UnInhibit")).size(), 1);
    QCOMPARE(power->of(QStringLiteral("UnInhibit"))[0].arguments().value(0).toUInt(), 101u);
}

void SleepGuardTest::aHungDaemonIsPassedOver()
{
    Daemon* kde = startPlasma();
    Daemon* session = startInhibitor(gnome);
    kde->hung = true;
    auto guard = makeGuard();
    guard->setDue(0, t1, QStringLiteral("Будильник 1: 07:20:00"));
    QTRY_COMPARE(kde->of(QStringLiteral("scheduleWakeup")).size(), 1);
    QVERIFY(m_timer->delay().has_value());
    QVERIFY(*m_timer->delay() <= desktop::SleepGuard::answerWait);
    settle();
    QVERIFY(session->of(QStringLiteral("Inhibit")).isEmpty());
    // Its time to answer is up: kept awake instead.
    m_timer->fire();
    QTRY_COMPARE(session->of(QStringLiteral("Inhibit")).size(), 1);
    // Answering after all, it is used again, and its late grant given back.
    kde->hung = false;
    const QDBusMessage late = kde->takeFirst();
    QDBusConnection(m_connections.value(plasma)).send(late.createReply(QVariant::fromValue(uint(5))));
    QTRY_COMPARE(kde->of(QStringLiteral("clearWakeup")).size(), 1);
    QCOMPARE(kde->of(QStringLiteral("clearWakeup"))[0].arguments().value(0).toInt(), 5);
    QTRY_COMPARE(kde->of(QStringLiteral("scheduleWakeup")).size(), 1);
    settle();
    QCOMPARE(session->of(QStringLiteral("Uninhibit")).size(), 1);
}

QTEST_GUILESS_MAIN(SleepGuardTest)
#include "SleepGuardTest.moc"
