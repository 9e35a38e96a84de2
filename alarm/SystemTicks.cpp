#include "SystemTicks.h"

#include <QDateTime>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace alarms {

std::int64_t SystemClock::nowMSecsSinceEpoch() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Local time is looked up afresh each time, so a new /etc/localtime is read once it is there.
int SystemClock::utcOffsetSecs(std::int64_t msSinceEpoch) const
{
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch).offsetFromUtc();
}

WallClockWatch::WallClockWatch(std::chrono::seconds horizon, QObject* parent)
    : QObject(parent), m_horizon(horizon), m_fd(timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC))
{
    if (m_fd < 0)
        return;
    if (!arm()) {
        close(m_fd);
        m_fd = -1;
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &WallClockWatch::readable);
}

WallClockWatch::~WallClockWatch()
{
    m_notifier.reset();
    if (m_fd >= 0)
        close(m_fd);
}

bool WallClockWatch::watching() const
{
    return m_notifier && m_notifier->isEnabled();
}

// A set clock cancels the timer, and the kernel treats a resume from sleep the same way.
bool WallClockWatch::arm()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    itimerspec expiry{};
    expiry.it_value.tv_sec = now.tv_sec + m_horizon.count();
    expiry.it_value.tv_nsec = now.tv_nsec;
    return timerfd_settime(m_fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &expiry, nullptr) == 0;
}

void WallClockWatch::readable()
{
    // ECANCELED says the clock was set; an expiry count says the horizon was reached.
    std::uint64_t expiries = 0;
    if (read(m_fd, &expiries, sizeof expiries) < 0 && errno != ECANCELED)
        return;
    if (!arm())
        m_notifier->setEnabled(false);
    emit moved();
}

namespace {

// Changes of a name in a folder, and the folder's own going.
constexpr std::uint32_t folderEvents = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CLOSE_WRITE |
                                       IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// As many links as the kernel follows.
constexpr int maxLinks = 40;

// The folder and name of a path and of each link it leads through, the path first.
std::vector<std::pair<QByteArray, QByteArray>> linksOnTheWay(QByteArray path)
{
    std::vector<std::pair<QByteArray, QByteArray>> links;
    for (int i = 0; i < maxLinks; ++i) {
        const qsizetype slash = path.lastIndexOf('/');
        const QByteArray folder = slash > 0 ? path.left(slash) : QByteArray(slash == 0 ? "/" : ".");
        const QByteArray name = path.mid(slash + 1);
        if (name.isEmpty())
            break;
        links.emplace_back(folder, name);
        char target[PATH_MAX];
        const ssize_t length = readlink(path.constData(), target, sizeof target);
        if (length <= 0 || std::size_t(length) == sizeof target)
            break;
        const QByteArray next(target, length);
        path = next.startsWith('/') ? next : folder + '/' + next;
    }
    return links;
}

// glibc reads a zone that TZ names only when TZ's text differs from the last it read: a moment's other
// text makes it read the file again. Unset, TZ leaves it to look at /etc/localtime itself.
void rereadZone()
{
    if (qEnvironmentVariableIsSet("TZ")) {
        const QByteArray tz = qgetenv("TZ");
        qputenv("TZ", (tz.startsWith(':') ? tz.mid(1) : tz) == "UTC0" ? "UTC1" : "UTC0");
        tzset();
        qputenv("TZ", tz);
    }
    tzset();
}

// The file the C library reads the local zone from, as glibc finds it: a leading colon is dropped, an empty
// name is UTC's file, and a name that is not a path is looked for in TZDIR. A rule such as
// CET-1CEST,M3.5.0,M10.5.0/3 names no file, and nothing there moves the zone.
QString processZoneFile()
{
    if (!qEnvironmentVariableIsSet("TZ"))
        return QStringLiteral("/etc/localtime");
    QByteArray tz = qgetenv("TZ");
    if (tz.startsWith(':'))
        tz.remove(0, 1);
    if (tz.isEmpty())
        tz = "Universal";
    if (tz.startsWith('/'))
        return QFile::decodeName(tz);
    QByteArray folder = qgetenv("TZDIR");
    if (folder.isEmpty())
        folder = "/usr/share/zoneinfo";
    return QFile::decodeName(folder + '/' + tz);
}

} // namespace

LocalZoneWatch::LocalZoneWatch(const QString& zoneFile, QObject* parent)
    : QObject(parent), m_zoneFile(zoneFile.isEmpty() ? processZoneFile() : zoneFile),
      m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    if (m_fd < 0)
        return;
    watchLinks();
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &LocalZoneWatch::readable);
}

LocalZoneWatch::~LocalZoneWatch()
{
    m_notifier.reset();
    if (m_fd >= 0)
        close(m_fd);
}

// A folder watched twice is one watch: the names are gathered by it.
void LocalZoneWatch::watchLinks()
{
    std::map<int, std::set<QByteArray>> names;
    for (const auto& [folder, name] : linksOnTheWay(QFile::encodeName(m_zoneFile))) {
        const int watch = inotify_add_watch(m_fd, folder.constData(), folderEvents);
        if (watch >= 0)
            names[watch].insert(name);
    }
    for (const auto& [watch, unused] : m_names) {
        if (!names.contains(watch))
            inotify_rm_watch(m_fd, watch);
    }
    m_names = std::move(names);
}

void LocalZoneWatch::readable()
{
    bool moved = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t length = read(m_fd, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0)
            break;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            const auto folder = m_names.find(event->wd);
            const bool lost = (event->mask & IN_Q_OVERFLOW) != 0;
            const bool onTheWay = folder != m_names.end(); // one no longer on the way tells nothing
            const bool gone = (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0;
            const bool named = onTheWay && event->len > 0 && folder->second.contains(QByteArray(event->name));
            if (lost || (onTheWay && gone) || named)
                moved = true;
        }
    }
    if (!moved)
        return;
    // A link replaced may lead elsewhere now.
    watchLinks();
    rereadZone();
    emit changed();
}

TimerTickSource::TimerTickSource(QTimer& timer) : m_timer(timer)
{
    // A coarse timer may be off by 5 %, which would throw the aim past the start of the second.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setSingleShot(true);
    QObject::connect(&m_watch, &WallClockWatch::moved, &m_timer, [this] { timeMoved(); });
}

void TimerTickSource::schedule(std::chrono::milliseconds delay)
{
    m_timer.start(delay);
}

void TimerTickSource::cancel()
{
    m_timer.stop();
}

void TimerTickSource::timeMoved()
{
    if (m_timer.isActive())
        m_timer.start(0);
}

} // namespace alarms
