// Tells each time the wall clock is set, as the kernel reports it to a program that watches for it (a
// timer with TFD_TIMER_CANCEL_ON_SET, as ZARN's alarms use): every such step wakes a watching program, so
// a span with steps in it says why its wake-ups are higher than the program alone would make.
//   clock-steps
// Prints "step <seconds since the epoch>" for each step until it is stopped.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

int main()
{
    const int fd = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC);
    if (fd < 0) {
        std::perror("clock-steps: timerfd_create");
        return 1;
    }
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        itimerspec farAhead{};
        farAhead.it_value.tv_sec = now.tv_sec + std::time_t{10} * 366 * 24 * 3600;
        if (timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &farAhead, nullptr) != 0) {
            std::perror("clock-steps: timerfd_settime");
            return 1;
        }
        std::uint64_t expiries = 0;
        if (read(fd, &expiries, sizeof expiries) < 0 && errno == ECANCELED) {
            clock_gettime(CLOCK_REALTIME, &now);
            std::printf("step %lld.%03ld\n", static_cast<long long>(now.tv_sec), now.tv_nsec / 1000000);
            std::fflush(stdout);
        }
    }
}
