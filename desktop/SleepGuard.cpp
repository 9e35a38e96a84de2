#include "SleepGuard.h"

#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <QTimeZone>
#include <QVariantMap>
#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace desktop::systemd {

// What StartTransientUnit takes: properties (sv), auxiliary units (s a(sv)), a command (s as b) and a
// calendar timer (ss).
struct Property
{
    QString name;
    QDBusVariant value;
};
struct Aux
{
    QString name;
    QList<Property> properties;
};
struct Exec
{
    QString path;
    QStringList argv;
    bool ignoreFailure = false;
};
struct Calendar
{
    QString base;
    QString expression;
};

QDBusArgument& operator<<(QDBusArgument& a, const Property& p)
{
    a.beginStructure();
    a << p.name << p.value;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, Property& p)
{
    a.beginStructure();
    a >> p.name >> p.value;
    a.endStructure();
    return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const Aux& u)
{
    a.beginStructure();
    a << u.name << u.properties;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, Aux& u)
{
    a.beginStructure();
    a >> u.name >> u.properties;
    a.endStructure();
    return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const Exec& e)
{
    a.beginStructure();
    a << e.path << e.argv << e.ignoreFailure;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, Exec& e)
{
    a.beginStructure();
    a >> e.path >> e.argv >> e.ignoreFailure;
    a.endStructure();
    return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const Calendar& c)
{
    a.beginStructure();
    a << c.base << c.expression;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, Calendar& c)
{
    a.beginStructure();
    a >> c.base >> c.expression;
    a.endStructure();
    return a;
}

} // namespace desktop::systemd

Q_DECLARE_METATYPE(desktop::systemd::Property)
Q_DECLARE_METATYPE(desktop::systemd::Aux)
Q_DECLARE_METATYPE(desktop::systemd::Exec)
Q_DECLARE_METATYPE(desktop::systemd::Calendar)

namespace desktop {

namespace {

using namespace std::chrono_literals;

struct Address
{
    const char* service;
    const char* path;
    const char* interface;
};

const Address plasma{"org.kde.Solid.PowerManagement", "/org/kde/Solid/PowerManagement",
                     "org.kde.Solid.PowerManagement"};
const Address systemd1{"org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                       "org.freedesktop.systemd1.Manager"};
const Address gnomeSession{"org.gnome.SessionManager", "/org/gnome/SessionManager",
                           "org.gnome.SessionManager"};
const Address portal{"org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                     "org.freedesktop.portal.Inhibit"};
const Address powerManagement{"org.freedesktop.PowerManagement", "/org/freedesktop/PowerManagement/Inhibit",
                              "org.freedesktop.PowerManagement.Inhibit"};
// On the system bus.
const Address logind{"org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager"};

// Where Plasma calls back at the wake-up; nothing answers there, nor need it: the resume itself wakes the
// slots.
const char* const callbackPath = "/ZARNAlarm/Wake";
// GNOME's flag for idleness: gsd-power then leaves the session be. Its suspend flag would also take a
// logind block on sleep, which holds up the user's own suspend.
constexpr uint gnomeIdle = 8;
constexpr uint portalSuspend = 4;
// A wake-up at the second, not within systemd's default minute.
constexpr quint64 timerAccuracyUsec = 1000000;
const char* const unitStem = "zarn-alarm-wake-";
// At the end, how long the wake-ups' clearing is waited for, all at once.
constexpr int exitWaitMs = 250;

QDBusMessage call(const Address& to, const char* method)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(QString::fromLatin1(to.service), QString::fromLatin1(to.path),
                                       QString::fromLatin1(to.interface), QString::fromLatin1(method));
    // A daemon that is not running is not started for this.
    message.setAutoStartService(false);
    return message;
}

systemd::Property unitProperty(const char* name, const QVariant& value)
{
    return {QString::fromLatin1(name), QDBusVariant(value)};
}

QString appName()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("ZARN Alarm") : name;
}

} // namespace

SleepGuard::SleepGuard(QObject* parent)
    : SleepGuard(defaultRecordFile(), std::make_unique<platform::PreciseOneShotTimer>(), parent)
{}

SleepGuard::SleepGuard(const QString& recordFile, std::unique_ptr<platform::OneShotTimer> answerTimer,
                       QObject* parent)
    : QObject(parent), m_recordFile(recordFile), m_answerTimer(std::move(answerTimer)),
      m_unitPrefix(QStringLiteral("%1%2-").arg(QLatin1String(unitStem)).arg(::getpid()))
{
    m_answerTimer->setHandler([this] { overdue(); });
    // Learnt once the event loop runs; a wake-up left by a run that crashed is cleared then.
    QMetaObject::invokeMethod(this, &SleepGuard::connectBus, Qt::QueuedConnection);
}

SleepGuard::~SleepGuard()
{
    m_answerTimer->setHandler({});
    for (auto* lock : {&m_idleLock, &m_idleLockBefore})
        if (*lock)
            release(**lock);
    if (!m_connected)
        return;
    // Inhibitors go with the program's connection; wake-ups would outlive it. The window is gone by now,
    // so their clearing is waited for, a little.
    QList<QDBusPendingCall> calls;
    for (auto& wake : m_wakes)
        if (wake)
            calls << release(*wake, exitWaitMs);
    for (const Hold& hold : std::as_const(m_orphans))
        calls << release(hold, exitWaitMs);
    for (QDBusPendingCall& pending : calls)
        pending.waitForFinished();
    if (!m_recordFile.isEmpty())
        QFile::remove(m_recordFile);
}

QString SleepGuard::defaultRecordFile()
{
    if (!platform::sessionRuntimeFolderIsPrivate())
        return {};
    return qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/zarn-alarm-wakes");
}

QString SleepGuard::service(Way way) const
{
    switch (way) {
    case Way::Plasma:
        return QString::fromLatin1(plasma.service);
    case Way::Systemd:
        return QString::fromLatin1(systemd1.service);
    case Way::GnomeSession:
        return QString::fromLatin1(gnomeSession.service);
    case Way::Portal:
        return QString::fromLatin1(portal.service);
    case Way::PowerManagement:
        return QString::fromLatin1(powerManagement.service);
    case Way::Logind:
        return QString::fromLatin1(logind.service);
    }
    return {};
}

bool SleepGuard::connectBus()
{
    if (m_triedBus)
        return m_connected || m_systemConnected;
    m_triedBus = true;
    connectSystemBus();
    // Without a session bus libdbus would launch one of its own, which would outlive the program.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") &&
        !QFileInfo::exists(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus")))
        return m_systemConnected;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return m_systemConnected;
    m_connected = true;
    qDBusRegisterMetaType<systemd::Property>();
    qDBusRegisterMetaType<QList<systemd::Property>>();
    qDBusRegisterMetaType<systemd::Aux>();
    qDBusRegisterMetaType<QList<systemd::Aux>>();
    qDBusRegisterMetaType<systemd::Exec>();
    qDBusRegisterMetaType<QList<systemd::Exec>>();
    qDBusRegisterMetaType<systemd::Calendar>();
    qDBusRegisterMetaType<QList<systemd::Calendar>>();

    const QList<Way> ways{Way::Plasma, Way::Systemd, Way::GnomeSession, Way::Portal, Way::PowerManagement};
    QStringList services;
    for (Way way : ways)
        services << service(way);
    auto* watcher = new QDBusServiceWatcher(QString(), bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    watcher->setWatchedServices(services);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &SleepGuard::ownerChanged);
    // A timer's start job ends with its result in this signal; the manager sends it to subscribers only.
    bus.connect(QString::fromLatin1(systemd1.service), QString::fromLatin1(systemd1.path),
                QString::fromLatin1(systemd1.interface), QStringLiteral("JobRemoved"), this,
                SLOT(jobRemoved(QDBusMessage)));

    m_ownersUnknown = int(services.size());
    for (const QString& name : std::as_const(services))
        askOwner(bus, name, [this] {
            if (--m_ownersUnknown == 0)
                clearStale();
        });
    return true;
}

void SleepGuard::askOwner(const QDBusConnection& bus, const QString& name, const std::function<void()>& known)
{
    QDBusMessage owner = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    owner << name;
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(owner), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, name, known](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusMessage reply = w->reply();
                // An owner change seen meanwhile is newer.
                if (!m_owners.contains(name))
                    m_owners.insert(name, reply.type() == QDBusMessage::ReplyMessage
                                              ? reply.arguments().value(0).toString()
                                              : QString());
                if (known)
                    known();
                reconcile();
            });
}

// logind is watched apart: its owner, once known, only adds its lock, and holds up nothing else.
void SleepGuard::connectSystemBus()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    m_systemConnected = true;
    const QString name = service(Way::Logind);
    auto* watcher = new QDBusServiceWatcher(name, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &SleepGuard::ownerChanged);
    askOwner(bus, name, {});
}

void SleepGuard::ownerChanged(const QString& name, const QString&, const QString& newOwner)
{
    m_owners.insert(name, newOwner);
    const QString systemd = service(Way::Systemd);
    if (name == systemd && !newOwner.isEmpty()) {
        QDBusConnection::sessionBus().asyncCall(call(systemd1, "Subscribe"));
    }
    // What the daemon that went held is gone with it; what it was asked is settled by its answer.
    auto gone = [&](std::optional<Hold>& hold) {
        if (!hold || service(hold->way) != name || hold->owner == newOwner)
            return;
        if (hold->stage == Stage::Asked)
            m_orphans.insert(hold->request, *hold);
        else if (hold->way == Way::Logind)
            release(*hold); // its end of the lock is closed
        hold.reset();
    };
    for (auto& wake : m_wakes)
        gone(wake);
    gone(m_inhibit);
    gone(m_idleLock);
    gone(m_idleLockBefore);
    if (name == QLatin1String(plasma.service))
        writeRecord();
    reconcile();
}

void SleepGuard::setDue(int key, std::optional<qint64> dueSec, const QString& reason)
{
    Want& want = m_want.at(key);
    if (want.due == dueSec && want.reason == reason)
        return;
    want.due = dueSec;
    want.reason = dueSec ? reason : QString();
    if (connectBus())
        reconcile();
}

bool SleepGuard::usable(Way way) const
{
    // Without a session bus only logind is there to ask.
    if (!m_connected && way != Way::Logind)
        return false;
    const QString owner = m_owners.value(service(way));
    const auto refused = m_refusedBy.constFind(int(way));
    if (refused != m_refusedBy.cend() && *refused == owner)
        return false;
    // The portal is started on demand where the session has one; the others are used only when running.
    return way == Way::Portal || !owner.isEmpty();
}

void SleepGuard::refuse(Way way, const QString& owner)
{
    m_refusedBy.insert(int(way), owner);
}

std::optional<SleepGuard::Way> SleepGuard::wakeWay() const
{
    for (Way way : {Way::Plasma, Way::Systemd})
        if (usable(way))
            return way;
    return std::nullopt;
}

std::optional<SleepGuard::Way> SleepGuard::inhibitWay() const
{
    for (Way way : {Way::GnomeSession, Way::Portal, Way::PowerManagement})
        if (usable(way))
            return way;
    return std::nullopt;
}

// Moves every wake-up and the inhibitor towards what the alarms want and the session offers now.
void SleepGuard::reconcile()
{
    if ((!m_connected && !m_systemConnected) || m_ownersUnknown > 0)
        return;
    const std::optional<Way> wakeBy = wakeWay();
    QStringList reasons;
    for (int key = 0; key < int(m_want.size()); ++key) {
        const Want& want = m_want[key];
        std::optional<Hold>& wake = m_wakes[key];
        if (wake && (!want.due || wake->due != *want.due || wake->way != wakeBy))
            orphan(wake);
        if (want.due && !wake && wakeBy)
            askWake(key, *wakeBy, *want.due);
        // Kept awake only for an alarm whose wake-up was refused: one still asked may yet be held.
        if (want.due && !wake)
            reasons << want.reason;
    }
    const QString reason = reasons.join(QStringLiteral(", "));
    const std::optional<Way> inhibitBy = inhibitWay();
    if (m_inhibit && (reason.isEmpty() || m_inhibit->reason != reason || m_inhibit->way != inhibitBy))
        orphan(m_inhibit);
    if (!reason.isEmpty() && !m_inhibit && inhibitBy)
        askInhibit(*inhibitBy, reason);
    keepIdleLock(reason);
    aimTimer();
}

// logind's lock is held beside the session's inhibitor, not only where that fails: logind acts on its own
// IdleAction, by the session's idle hint, which not every desktop's inhibitor holds back, and the lock's
// mode keeps it to idleness, so a suspend the user asks for still goes. logind cannot change a lock's
// reason: the new lock is taken before the old one is let go, so none is missing in between.
void SleepGuard::keepIdleLock(const QString& reason)
{
    const bool usableNow = usable(Way::Logind);
    if (m_idleLock && (reason.isEmpty() || m_idleLock->reason != reason || !usableNow)) {
        if (m_idleLock->stage == Stage::Held && !reason.isEmpty() && usableNow && !m_idleLockBefore) {
            m_idleLockBefore = std::move(m_idleLock);
            m_idleLock.reset();
        } else {
            orphan(m_idleLock);
        }
    }
    if (!reason.isEmpty() && !m_idleLock && usableNow)
        askIdleLock(reason);
    if (m_idleLockBefore && (!m_idleLock || m_idleLock->stage == Stage::Held)) {
        release(*m_idleLockBefore);
        m_idleLockBefore.reset();
    }
}

// No longer wanted: released now if held, else as soon as its answer says what to release.
void SleepGuard::orphan(std::optional<Hold>& hold)
{
    const bool recorded = hold->way == Way::Plasma && hold->stage == Stage::Held;
    if (hold->stage == Stage::Held)
        release(*hold);
    else
        m_orphans.insert(hold->request, *hold);
    hold.reset();
    if (recorded)
        writeRecord();
}

void SleepGuard::askWake(int key, Way way, qint64 due)
{
    Hold hold;
    hold.way = way;
    hold.request = ++m_lastRequest;
    hold.owner = m_owners.value(service(way));
    hold.due = due;
    hold.deadline = std::chrono::steady_clock::now() + answerWait;
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage message;
    if (way == Way::Plasma) {
        message = call(plasma, "scheduleWakeup");
        message << bus.baseService()
                << QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(callbackPath)))
                << QVariant::fromValue(qulonglong(due));
    } else {
        const QString stem = m_unitPrefix + QStringLiteral("%1-%2").arg(key + 1).arg(hold.request);
        hold.name = stem + QStringLiteral(".timer");
        const QString when = QDateTime::fromSecsSinceEpoch(due, QTimeZone::utc())
                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const QList<systemd::Property> timer{
            unitProperty("Description", appName()), unitProperty("WakeSystem", true),
            unitProperty("RemainAfterElapse", false),
            unitProperty("AccuracyUSec", QVariant::fromValue(timerAccuracyUsec)),
            unitProperty("TimersCalendar",
                         QVariant::fromValue(QList<systemd::Calendar>{
                             {QStringLiteral("OnCalendar"), when + QStringLiteral(" UTC")}}))};
        const QList<systemd::Property> job{
            unitProperty("Description", appName()),
            unitProperty("ExecStart",
                         QVariant::fromValue(QList<systemd::Exec>{
                             {QStringLiteral("/bin/true"), {QStringLiteral("/bin/true")}, false}}))};
        message = call(systemd1, "StartTransientUnit");
        message << hold.name << QStringLiteral("fail") << QVariant::fromValue(timer)
                << QVariant::fromValue(QList<systemd::Aux>{{stem + QStringLiteral(".service"), job}});
    }
    m_wakes[key] = hold;
    watch(hold.request, bus.asyncCall(message));
}

void SleepGuard::askInhibit(Way way, const QString& reason)
{
    Hold hold;
    hold.way = way;
    hold.request = ++m_lastRequest;
    hold.owner = m_owners.value(service(way));
    hold.reason = reason;
    hold.deadline = std::chrono::steady_clock::now() + answerWait;
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage message;
    switch (way) {
    case Way::GnomeSession:
        message = call(gnomeSession, "Inhibit");
        message << appName() << uint(0) << reason << gnomeIdle;
        break;
    case Way::PowerManagement:
        message = call(powerManagement, "Inhibit");
        message << appName() << reason;
        break;
    default: {
        // The request's path is known before the call, so its answer cannot come unheard.
        const QString token = QStringLiteral("zarn%1").arg(hold.request);
        QString sender = bus.baseService().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        hold.name = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
        bus.connect(QString::fromLatin1(portal.service), hold.name,
                    QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), this,
                    SLOT(portalResponse(QDBusMessage)));
        message = call(portal, "Inhibit");
        message.setAutoStartService(true);
        message << QString() << portalSuspend
                << QVariantMap{{QStringLiteral("reason"), reason}, {QStringLiteral("handle_token"), token}};
        break;
    }
    }
    m_inhibit = hold;
    watch(hold.request, bus.asyncCall(message));
}

void SleepGuard::askIdleLock(const QString& reason)
{
    Hold hold;
    hold.way = Way::Logind;
    hold.request = ++m_lastRequest;
    hold.owner = m_owners.value(service(Way::Logind));
    hold.reason = reason;
    hold.deadline = std::chrono::steady_clock::now() + answerWait;
    QDBusMessage message = call(logind, "Inhibit");
    // Idleness only: a "sleep" lock would hold up the lid, the menu and a low battery.
    message << QStringLiteral("idle") << appName() << reason << QStringLiteral("block");
    m_idleLock = hold;
    watch(hold.request, QDBusConnection::systemBus().asyncCall(message));
}

void SleepGuard::watch(quint64 request, const QDBusPendingCall& pending)
{
    auto* watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, request](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        bool ok = reply.type() == QDBusMessage::ReplyMessage;
        // A lock comes as a file descriptor, which a connection that cannot pass them loses.
        if (ok && reply.signature() == QLatin1String("h"))
            ok = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().value(0)).isValid();
        answered(request, ok, reply);
    });
}

SleepGuard::Hold* SleepGuard::holdOf(quint64 request)
{
    for (auto& wake : m_wakes)
        if (wake && wake->request == request)
            return &*wake;
    for (auto* hold : {&m_inhibit, &m_idleLock})
        if (*hold && (*hold)->request == request)
            return &**hold;
    return nullptr;
}

void SleepGuard::answered(quint64 request, bool ok, const QDBusMessage& reply)
{
    if (auto it = m_orphans.find(request); it != m_orphans.end()) {
        Hold hold = *it;
        m_orphans.erase(it);
        if (ok) {
            // Late but working: the daemon is used again, and what it granted is given back. A timer's
            // start is granted only by its job's result, which is not waited for now.
            if (hold.way != Way::Systemd && m_refusedBy.value(int(hold.way)) == hold.owner)
                m_refusedBy.remove(int(hold.way));
            held(hold, reply);
            release(hold);
        }
        reconcile();
        return;
    }
    Hold* hold = holdOf(request);
    if (!hold)
        return;
    if (!ok) {
        refuse(hold->way, hold->owner);
        for (auto& wake : m_wakes)
            if (wake && wake->request == request)
                wake.reset();
        for (auto* lost : {&m_inhibit, &m_idleLock})
            if (*lost && (*lost)->request == request)
                lost->reset();
    } else {
        held(*hold, reply);
    }
    reconcile();
}

// Takes what the answer grants. A timer is held only once its start job is done.
void SleepGuard::held(Hold& hold, const QDBusMessage& reply)
{
    const QVariant value = reply.arguments().value(0);
    switch (hold.way) {
    case Way::Plasma:
    case Way::GnomeSession:
    case Way::PowerManagement:
        hold.cookie = value.toUInt();
        hold.stage = Stage::Held;
        break;
    case Way::Portal:
        hold.name = qvariant_cast<QDBusObjectPath>(value).path();
        hold.stage = Stage::Held;
        break;
    case Way::Systemd:
        break; // held once its start job is done
    case Way::Logind: {
        // Its own copy, kept apart from the reply's, which goes with the reply.
        const int fd = qvariant_cast<QDBusUnixFileDescriptor>(value).fileDescriptor();
        hold.fd = fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        hold.stage = Stage::Held;
        break;
    }
    }
    if (hold.way == Way::Plasma)
        writeRecord();
}

void SleepGuard::jobRemoved(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    const QString unit = arguments.value(2).toString();
    const QString result = arguments.value(3).toString();
    if (!unit.startsWith(m_unitPrefix))
        return;
    for (auto& wake : m_wakes) {
        if (!wake || wake->name != unit)
            continue;
        if (result == QLatin1String("done")) {
            wake->stage = Stage::Held;
        } else {
            // The user manager cannot arm the wake alarm (systemd before 254): the timer failed.
            refuse(Way::Systemd, wake->owner);
            release(*wake);
            wake.reset();
        }
        reconcile();
        return;
    }
}

void SleepGuard::portalResponse(const QDBusMessage& message)
{
    if (!m_inhibit || m_inhibit->way != Way::Portal || message.path() != m_inhibit->name)
        return;
    if (message.arguments().value(0).toUInt() == 0)
        return;
    refuse(Way::Portal, m_inhibit->owner);
    m_inhibit.reset();
    reconcile();
}

QList<QDBusPendingCall> SleepGuard::release(const Hold& hold, int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QList<QDBusMessage> messages;
    switch (hold.way) {
    case Way::Plasma: {
        if (hold.stage != Stage::Held)
            return {};
        QDBusMessage clear = call(plasma, "clearWakeup");
        clear << int(hold.cookie);
        messages << clear;
        break;
    }
    case Way::Systemd: {
        if (hold.name.isEmpty())
            return {};
        QDBusMessage stop = call(systemd1, "StopUnit");
        stop << hold.name << QStringLiteral("replace");
        QDBusMessage reset = call(systemd1, "ResetFailedUnit");
        reset << hold.name;
        messages << stop << reset;
        break;
    }
    case Way::GnomeSession: {
        if (hold.stage != Stage::Held)
            return {};
        QDBusMessage un = call(gnomeSession, "Uninhibit");
        un << hold.cookie;
        messages << un;
        break;
    }
    case Way::PowerManagement: {
        if (hold.stage != Stage::Held)
            return {};
        QDBusMessage un = call(powerManagement, "UnInhibit");
        un << hold.cookie;
        messages << un;
        break;
    }
    case Way::Portal:
        if (hold.name.isEmpty())
            return {};
        bus.disconnect(QString::fromLatin1(portal.service), hold.name,
                       QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), this,
                       SLOT(portalResponse(QDBusMessage)));
        messages << QDBusMessage::createMethodCall(QString::fromLatin1(portal.service), hold.name,
                                                   QStringLiteral("org.freedesktop.portal.Request"),
                                                   QStringLiteral("Close"));
        break;
    case Way::Logind:
        // logind lets the lock go as the last copy of its descriptor is closed.
        if (hold.fd >= 0)
            ::close(hold.fd);
        return {};
    }
    QList<QDBusPendingCall> calls;
    for (const QDBusMessage& message : std::as_const(messages))
        calls << bus.asyncCall(message, timeoutMs);
    return calls;
}

void SleepGuard::aimTimer()
{
    std::optional<std::chrono::steady_clock::time_point> first;
    auto consider = [&](const std::optional<Hold>& hold) {
        if (hold && hold->stage == Stage::Asked && (!first || hold->deadline < *first))
            first = hold->deadline;
    };
    for (const auto& wake : m_wakes)
        consider(wake);
    consider(m_inhibit);
    consider(m_idleLock);
    if (!first) {
        m_answerTimer->stop();
        return;
    }
    m_aimedAt = *first;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*first - std::chrono::steady_clock::now());
    m_answerTimer->start(std::max(left, std::chrono::milliseconds(0)));
}

// A daemon that has not answered in time counts as refusing until it answers after all.
void SleepGuard::overdue()
{
    auto late = [&](std::optional<Hold>& hold) {
        if (hold && hold->stage == Stage::Asked && hold->deadline <= m_aimedAt) {
            refuse(hold->way, hold->owner);
            orphan(hold);
        }
    };
    for (auto& wake : m_wakes)
        late(wake);
    late(m_inhibit);
    late(m_idleLock);
    reconcile();
}

// Wake-ups that a run which ended without clearing them left: timers by their names, Plasma's by the
// cookies written down, where the same daemon still runs.
void SleepGuard::clearStale()
{
    if (m_staleCleared)
        return;
    m_staleCleared = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!m_owners.value(service(Way::Systemd)).isEmpty()) {
        bus.asyncCall(call(systemd1, "Subscribe"));
        QDBusMessage list = call(systemd1, "ListUnitsByPatterns");
        list << QStringList() << QStringList{QLatin1String(unitStem) + QLatin1Char('*')};
        auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(list), this);
        connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            clearStaleUnits(w->reply());
        });
    }
    if (m_recordFile.isEmpty())
        return;
    QFile record(m_recordFile);
    if (!record.open(QIODevice::ReadOnly))
        return;
    const QString owner = m_owners.value(service(Way::Plasma));
    const QStringList lines =
        QString::fromUtf8(record.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    record.close();
    for (const QString& line : lines) {
        const QStringList fields = line.split(QLatin1Char(' '));
        bool number = false;
        const int cookie = fields.value(1).toInt(&number);
        if (fields.size() != 2 || !number || owner.isEmpty() || fields[0] != owner)
            continue;
        QDBusMessage clear = call(plasma, "clearWakeup");
        clear << cookie;
        bus.asyncCall(clear);
    }
    writeRecord();
}

void SleepGuard::clearStaleUnits(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return;
    const auto units = reply.arguments().constFirst().value<QDBusArgument>();
    if (units.currentSignature() != QLatin1String("a(ssssssouso)"))
        return;
    units.beginArray();
    while (!units.atEnd()) {
        QString name, description, load, active, sub, following, jobType;
        QDBusObjectPath path, jobPath;
        uint jobId = 0;
        units.beginStructure();
        units >> name >> description >> load >> active >> sub >> following >> path >> jobId >> jobType >>
            jobPath;
        units.endStructure();
        if (!name.startsWith(QLatin1String(unitStem)) || name.startsWith(m_unitPrefix))
            continue;
        Hold stale;
        stale.way = Way::Systemd;
        stale.name = name;
        release(stale);
    }
    units.endArray();
}

// The cookies of the wake-ups Plasma holds for this run, with the daemon that issued them.
void SleepGuard::writeRecord()
{
    if (m_recordFile.isEmpty())
        return;
    QString text;
    for (const auto& wake : m_wakes)
        if (wake && wake->way == Way::Plasma && wake->stage == Stage::Held)
            text += QStringLiteral("%1 %2\n").arg(wake->owner).arg(int(wake->cookie));
    if (text.isEmpty()) {
        QFile::remove(m_recordFile);
        return;
    }
    QSaveFile file(m_recordFile);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text.toUtf8());
        file.commit();
    }
}

} // namespace desktop
