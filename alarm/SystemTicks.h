#pragma once

#include "AlarmSlot.h"

#include <QObject>
#include <chrono>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace alarms {

// The system's wall clock.
class SystemClock : public Clock
{
public:
    std::int64_t nowMSecsSinceEpoch() const override;
    int utcOffsetSecs(std::int64_t msSinceEpoch) const override;
};

// Word from the kernel that the wall clock was set, or that the machine woke from sleep.
class WallClockWatch : public QObject
{
    Q_OBJECT
public:
    // The watch is a timer on the wall clock that never expires in practice; a test sets it to expire at
    // once, and the expiry stands in for the kernel's word.
    static constexpr std::chrono::seconds farAhead = std::chrono::hours(24 * 366 * 10);
    explicit WallClockWatch(std::chrono::seconds horizon = farAhead, QObject* parent = nullptr);
    ~WallClockWatch() override;

    // False where the kernel cannot tell; the slots' own ticks then see the move a second later at most.
    bool watching() const;

signals:
    void moved();

private:
    bool arm();
    void readable();

    std::chrono::seconds m_horizon;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// Drives a slot from a Qt timer: the owner connects the timer's timeout to AlarmSlot::tick().
class TimerTickSource : public TickSource
{
public:
    explicit TimerTickSource(QTimer& timer);

    void schedule(std::chrono::milliseconds delay) override;
    void cancel() override;

    // A pending tick is due now.
    void timeMoved();

private:
    QTimer& m_timer;
    WallClockWatch m_watch;
};

} // namespace alarms
