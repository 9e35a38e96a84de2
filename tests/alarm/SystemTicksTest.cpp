#include "alarm/SystemTicks.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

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
