#pragma once

#include "AlarmSlot.h"

#include <QFileSystemWatcher>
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

// Word that the system's time zone may have changed: /etc/localtime written, or replaced as timedated and
// package scripts do. A zone put there without either (a bind mount) goes unseen; the window's seconds
// show it.
class LocalZoneWatch : public QObject
{
    Q_OBJECT
public:
    explicit LocalZoneWatch(QObject* parent = nullptr);

signals:
    void changed();

private:
    void touched();

    QFileSystemWatcher m_watcher;
};

// Drives a slot from a Qt timer: the owner connects the timer's timeout to AlarmSlot::tick().
class TimerTickSource : public TickSource
{
public:
    explicit TimerTickSource(QTimer& timer);

    void schedule(std::chrono::milliseconds delay) override;
    void cancel() override;
    bool reportsMoves() const override { return m_watch.watching(); }

    // A pending tick is due now.
    void timeMoved();

private:
    QTimer& m_timer;
    WallClockWatch m_watch;
};

} // namespace alarms
