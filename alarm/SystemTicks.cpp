#include "SystemTicks.h"

#include <QDateTime>
#include <QTimer>

namespace alarms {

std::int64_t SystemClock::nowMSecsSinceEpoch() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

TimerTickSource::TimerTickSource(QTimer& timer) : m_timer(timer)
{
    // A coarse timer may be off by 5 %, which would throw the aim past the start of the second.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setSingleShot(true);
}

void TimerTickSource::schedule(std::chrono::milliseconds delay)
{
    m_timer.start(delay);
}

void TimerTickSource::cancel()
{
    m_timer.stop();
}

} // namespace alarms
