#include "SystemTicks.h"

#include <QDateTime>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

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
    : QObject(parent), m_horizon(horizon)
{
    m_fd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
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

const QString zoneFile = QStringLiteral("/etc/localtime");

} // namespace

LocalZoneWatch::LocalZoneWatch(QObject* parent) : QObject(parent)
{
    // The folder, for a link replaced there; the file, for one written in place.
    m_watcher.addPath(QStringLiteral("/etc"));
    m_watcher.addPath(zoneFile);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &LocalZoneWatch::touched);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &LocalZoneWatch::touched);
}

void LocalZoneWatch::touched()
{
    // A file replaced is no longer watched.
    if (!m_watcher.files().contains(zoneFile))
        m_watcher.addPath(zoneFile);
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
