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
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <unistd.h>

namespace {

const QString plasma = QStringLiteral("org.kde.Solid.PowerManagement");
const QString systemd = QStringLiteral("org.freedesktop.systemd1");
const QString gnome = QStringLiteral("org.gnome.SessionManager");
const QString portal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString powerManagement = QStringLiteral("org.freedesktop.PowerManagement");
const QString logind = QStringLiteral("org.freedesktop.login1"); // on the system bus
constexpr qint64 t1 = 1798788000;                                // 2027-01-01 07:20:00 UTC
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

// logind's locks as it hands them out: each a pipe whose writing end goes to the caller, held until the
// last copy of that end is closed, which the reading end sees.
class Locks
{
public:
    struct Lock
    {
        QString what, who, why, mode;
    };

    Locks() = default;
    Locks(const Locks&) = delete;
    Locks& operator=(const Locks&) = delete;
    ~Locks()
    {
        for (int fd : std::as_const(m_ends))
            ::close(fd);
    }

    // Takes the lock the call asks for; returns logind's answer. Any thread.
    QDBusMessage grant(const QDBusMessage& call)
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return call.createErrorReply(QStringLiteral("org.example.Failed"), QStringLiteral("pipe"));
        const QList<QVariant> args = call.arguments();
        QMutexLocker lock(&m_mutex);
        m_heldAtAsk << heldLocked().size();
        m_locks << Lock{args.value(0).toString(), args.value(1).toString(), args.value(2).toString(),
                        args.value(3).toString()};
        m_ends << ends[0];
        QDBusMessage reply = call.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends[1])));
        ::close(ends[1]);
        return reply;
    }

    QList<Lock> held() const
    {
        QMutexLocker lock(&m_mutex);
        return heldLocked();
    }

    // How many were held as each was asked.
    QList<qsizetype> heldAtAsk() const
    {
        QMutexLocker lock(&m_mutex);
        return m_heldAtAsk;
    }

private:
    QList<Lock> heldLocked() const
    {
        QList<Lock> found;
        for (qsizetype i = 0; i < m_ends.size(); ++i) {
            pollfd end{m_ends[i], POLLIN, 0};
            if (::poll(&end, 1, 0) == 0 || !(end.revents & POLLHUP))
                found << m_locks[i];
        }
        return found;
    }

    mutable QMutex m_mutex;
    QList<Lock> m_locks;
    QList<int> m_ends;
    QList<qsizetype> m_heldAtAsk;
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
    void logindLocksIdlenessWhereNoWakeCan_data();
    void logindLocksIdlenessWhereNoWakeCan();
    void aNewReasonIsLockedBeforeTheOldGoes();
    void aLateOrHungLogindHoldsNothingUp();

private:
    // Starts a daemon owning the service, on a connection of its own (to the system bus for logind).
    Daemon* start(const QString& service);
    void stop(const QString& service);
    Daemon* startPlasma();
    Daemon* startSystemd(bool wakes);
    Daemon* startInhibitor(const QString& service, bool refuses = false);
    Daemon* startLogind();
    // Answers logind's last Inhibit call, held while it hung.
    void grantLate();
    std::unique_ptr<desktop::SleepGuard> makeGuard();
    void settle();

    PrivateBus m_bus;
    PrivateBus m_systemBus{"DBUS_SYSTEM_BUS_ADDRESS"};
    std::shared_ptr<Locks> m_locks;
    QTemporaryDir m_dir;
    QHash<QString, Daemon*> m_daemons;
    QHash<QString, QString> m_connections;
    int m_joined = 0;
    FakeTimer* m_timer = nullptr;
};

void SleepGuardTest::initTestCase()
{
    QVERIFY(m_bus.start());
    QVERIFY(m_systemBus.start());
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
    QDBusConnection connection = (service == logind ? m_systemBus : m_bus).join(name);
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

Daemon* SleepGuardTest::startLogind()
{
    Daemon* daemon = start(logind);
    m_locks = std::make_shared<Locks>();
    daemon->handlers.insert(
        QStringLiteral("Inhibit"),
        [locks = m_locks](const QDBusMessage& m, const QDBusConnection& c) { c.send(locks->grant(m)); });
    return daemon;
}

void SleepGuardTest::grantLate()
{
    const QDBusMessage asked = m_daemons.value(logind)->of(QStringLiteral("Inhibit")).last();
    QDBusConnection(m_connections.value(logind)).send(m_locks->grant(asked));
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
                pings << (service == logind ? QDBusConnection::systemBus() : QDBusConnection::sessionBus())
                             .asyncCall(QDBusMessage::createMethodCall(service, QStringLiteral("/ping"),
                                                                       QStringLiteral("org.example"),
                                                                       QStringLiteral("Ping")));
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
    startLogind();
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
        QVERIFY(m_locks->heldAtAsk().isEmpty());
    } else {
        // The refusal is seen: the failed timer goes, and the session is kept awake instead.
        QTRY_COMPARE(session->of(QStringLiteral("Inhibit")).size(), 1);
        QCOMPARE(manager->of(QStringLiteral("ResetFailedUnit")).last().arguments().value(0).toString(), unit);
        const QList<QVariant> args = session->of(QStringLiteral("Inhibit"))[0].arguments();
        QCOMPARE(args.value(2).toString(), QStringLiteral("Будильник 1: 07:20:00"));
        QCOMPARE(args.value(3).toUInt(), 8u); // idleness only: no logind block on sleep
        QCOMPARE(m_locks->held().size(), 1);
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

void SleepGuardTest::logindLocksIdlenessWhereNoWakeCan_data()
{
    QTest::addColumn<bool>("withSession");
    QTest::newRow("a window manager alone") << false;
    QTest::newRow("beside GNOME's session manager") << true;
}

void SleepGuardTest::logindLocksIdlenessWhereNoWakeCan()
{
    QFETCH(bool, withSession);
    Daemon* session = withSession ? startInhibitor(gnome) : nullptr;
    startLogind();
    auto guard = makeGuard();
    QVERIFY(m_locks->held().isEmpty());
    guard->setDue(0, t1, QStringLiteral("Будильник 1: 07:20:00"));
    settle();
    QCOMPARE(m_locks->held().size(), 1);
    const Locks::Lock lock = m_locks->held().constFirst();
    QCOMPARE(lock.what, QStringLiteral("idle")); // never "sleep": the user's own suspend still goes
    QCOMPARE(lock.mode, QStringLiteral("block"));
    QCOMPARE(lock.who, QCoreApplication::applicationName());
    QCOMPARE(lock.why, QStringLiteral("Будильник 1: 07:20:00"));
    if (session)
        QCOMPARE(session->of(QStringLiteral("Inhibit")).size(), 1);

    // A wake-up becomes possible: the machine may sleep; and again not, once it is gone.
    Daemon* kde = startPlasma();
    QTRY_COMPARE(kde->of(QStringLiteral("scheduleWakeup")).size(), 1);
    settle();
    QVERIFY(m_locks->held().isEmpty());
    stop(plasma);
    settle();
    QCOMPARE(m_locks->held().size(), 1);

    // Disarmed: let go.
    guard->setDue(0, std::nullopt, {});
    settle();
    QVERIFY(m_locks->held().isEmpty());
}

void SleepGuardTest::aNewReasonIsLockedBeforeTheOldGoes()
{
    Daemon* manager = startLogind();
    auto guard = makeGuard();
    guard->setDue(0, t1, QStringLiteral("Будильник 1: 07:20:00"));
    settle();
    QCOMPARE(m_locks->held().size(), 1);

    // While logind has not answered for the new reason, the old lock stays.
    manager->hung = true;
    guard->setDue(1, t2, QStringLiteral("Будильник 2: 15:20:00"));
    QTRY_COMPARE(manager->of(QStringLiteral("Inhibit")).size(), 2);
    settle();
    QCOMPARE(m_locks->held().size(), 1);
    QCOMPARE(m_locks->held().constFirst().why, QStringLiteral("Будильник 1: 07:20:00"));
    manager->hung = false;
    grantLate();
    settle();
    QCOMPARE(m_locks->held().size(), 1);
    QCOMPARE(m_locks->held().constFirst().why,
             QStringLiteral("Будильник 1: 07:20:00, Будильник 2: 15:20:00"));

    // One disarmed: the other's lock is taken while the old one is still held.
    guard->setDue(0, std::nullopt, {});
    settle();
    QCOMPARE(m_locks->heldAtAsk(), (QList<qsizetype>{0, 1, 1}));
    QCOMPARE(m_locks->held().size(), 1);
    QCOMPARE(m_locks->held().constFirst().why, QStringLiteral("Будильник 2: 15:20:00"));
}

void SleepGuardTest::aLateOrHungLogindHoldsNothingUp()
{
    Daemon* session = startInhibitor(gnome);
    Daemon* manager = startLogind();
    manager->hung = true;
    auto guard = makeGuard();
    guard->setDue(0, t1, QStringLiteral("Будильник 1: 07:20:00"));
    QTRY_COMPARE(manager->of(QStringLiteral("Inhibit")).size(), 1);
    // The session is kept awake meanwhile.
    QTRY_COMPARE(session->of(QStringLiteral("Inhibit")).size(), 1);
    QVERIFY(m_timer->delay().has_value());
    m_timer->fire();
    settle();

    // Answering after its time, its lock is let go at once, and a fresh one taken of it.
    manager->hung = false;
    grantLate();
    QTRY_COMPARE(manager->of(QStringLiteral("Inhibit")).size(), 2);
    settle();
    QCOMPARE(m_locks->held().size(), 1); // of the two granted

    // Answering once no alarm is armed: let go at once, and not asked again.
    guard->setDue(0, std::nullopt, {});
    manager->hung = true;
    guard->setDue(1, t2, QStringLiteral("Будильник 2: 15:20:00"));
    QTRY_COMPARE(manager->of(QStringLiteral("Inhibit")).size(), 3);
    guard->setDue(1, std::nullopt, {});
    settle();
    manager->hung = false;
    grantLate();
    settle();
    QVERIFY(m_locks->held().isEmpty());
    QCOMPARE(manager->of(QStringLiteral("Inhibit")).size(), 3);
    QCOMPARE(session->of(QStringLiteral("Uninhibit")).size(), session->of(QStringLiteral("Inhibit")).size());
}

QTEST_GUILESS_MAIN(SleepGuardTest)
#include "SleepGuardTest.moc"
