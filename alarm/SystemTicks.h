#pragma once

#include "AlarmSlot.h"

class QTimer;

namespace alarms {

// The system's wall clock.
class SystemClock : public Clock
{
public:
    std::int64_t nowMSecsSinceEpoch() const override;
};

// Drives a slot from a Qt timer: the owner connects the timer's timeout to AlarmSlot::tick().
class TimerTickSource : public TickSource
{
public:
    explicit TimerTickSource(QTimer& timer);

    void schedule(std::chrono::milliseconds delay) override;
    void cancel() override;

private:
    QTimer& m_timer;
};

} // namespace alarms
