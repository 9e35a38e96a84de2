#include "alarm/SystemTicks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

class SystemTicks : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "SystemTicksTest";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            s_app = std::make_unique<QCoreApplication>(argc, argv);
    }
    static void TearDownTestSuite() { s_app.reset(); }

    static inline std::unique_ptr<QCoreApplication> s_app;
};

// Refused flags or clock would leave every jump to be found a second late. A watch that expires at once
// stands in for the kernel's word: it reports it, and is armed again for the next.
TEST_F(SystemTicks, TheKernelWatchesTheWallClock)
{
    EXPECT_TRUE(alarms::WallClockWatch().watching());

    alarms::WallClockWatch expiring(0s);
    ASSERT_TRUE(expiring.watching());
    QSignalSpy moved(&expiring, &alarms::WallClockWatch::moved);
    ASSERT_TRUE(moved.wait(5000));
    ASSERT_TRUE(moved.wait(5000));
    EXPECT_TRUE(expiring.watching());
}

// The flags the kernel holds for the setting of each timer file descriptor open in the process.
std::map<int, std::string> timerFlags()
{
    std::map<int, std::string> flags;
    const QDir fds(QStringLiteral("/proc/self/fdinfo"));
    for (const QString& fd : fds.entryList(QDir::Files)) {
        QFile info(fds.filePath(fd));
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : info.readAll().split('\n')) {
            if (line.startsWith("settime flags:"))
                flags[fd.toInt()] = line.mid(line.indexOf(':') + 1).trimmed().toStdString();
        }
    }
    return flags;
}

// Only a timer on the wall clock set with TFD_TIMER_CANCEL_ON_SET is cancelled by a set clock or a resume;
// an expiry stands in for neither, so the flags are read where the kernel keeps them. 03: that and an
// absolute expiry.
TEST_F(SystemTicks, TheWatchAsksTheKernelForASetClock)
{
    const std::map<int, std::string> before = timerFlags();
    alarms::WallClockWatch expiring(0s);
    ASSERT_TRUE(expiring.watching());
    const auto added = [&before] {
        std::vector<std::string> flags;
        for (const auto& [fd, value] : timerFlags()) {
            if (!before.count(fd))
                flags.push_back(value);
        }
        return flags;
    };
    EXPECT_EQ(added(), std::vector<std::string>{"03"});
    // And so again once it has expired and been armed anew.
    QSignalSpy moved(&expiring, &alarms::WallClockWatch::moved);
    ASSERT_TRUE(moved.wait(5000));
    EXPECT_EQ(added(), std::vector<std::string>{"03"});
}

// Word that the clock moved brings a pending tick forward; it never revives one that was cancelled.
TEST_F(SystemTicks, TimeMovedBringsThePendingTickNow)
{
    QTimer timer;
    alarms::TimerTickSource ticks(timer);
    QSignalSpy ticked(&timer, &QTimer::timeout);

    ticks.schedule(1h);
    ticks.timeMoved();
    ASSERT_TRUE(ticked.wait(5000));
    EXPECT_FALSE(timer.isActive()); // the slot schedules its next one itself

    ticks.timeMoved();
    EXPECT_FALSE(timer.isActive());
    ticks.schedule(1h);
    ticks.cancel();
    ticks.timeMoved();
    EXPECT_FALSE(timer.isActive());
}

} // namespace
