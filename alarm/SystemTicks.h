#pragma once

#include "AlarmSlot.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>
#include <map>
#include <memory>
#include <set>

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
    Q_DISABLE_COPY_MOVE(WallClockWatch)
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

// Word that the local time zone may have changed: the file the C library reads it from (the one TZ names,
// else /etc/localtime) or a link on the way to it written, replaced or removed, as timedated renames a new
// link over it or a tzdata upgrade replaces the zone's file. Each link's folder is watched for that one name,
// so other files there (resolv.conf, adjtime) wake nothing. A zone put there without any of these (a bind
// mount) goes unseen; the window's seconds show it.
class LocalZoneWatch : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalZoneWatch)
public:
    // The zone's file; empty: the one the C library reads. Another is for tests.
    explicit LocalZoneWatch(const QString& zoneFile = {}, QObject* parent = nullptr);
    ~LocalZoneWatch() override;

signals:
    void changed();

private:
    void watchLinks();
    void readable();

    QString m_zoneFile;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::map<int, std::set<QByteArray>> m_names; // per watched folder, the names on the way to the zone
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
