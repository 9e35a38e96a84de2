// Records the test sink's monitor and tells when each sound began, by the wall clock, so that a script
// can set the times it caused against the times the sound server played them.
//   sound-onsets SECONDS
// Prints "ready" once recording runs at real-time pace; records until SECONDS have passed or SIGINT or
// SIGTERM comes; then prints "onset <sample time> <arrival>" for every sound that follows at least 300 ms
// of silence, and "done". Both are seconds since the epoch: the first sample's time as estimated from the
// recording's pace, and when the 10 ms block holding it reached the recorder, a bound it surely came by.
#include "SinkRecorder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::atomic<bool> g_stop{false};

void requestStop(int)
{
    g_stop = true;
}

// The wall clock minus the steady clock, read where the two readings lie closest together.
std::chrono::system_clock::duration wallOffset()
{
    auto best = std::chrono::steady_clock::duration::max();
    std::chrono::system_clock::duration offset{};
    for (int i = 0; i < 100; ++i) {
        const auto a = std::chrono::steady_clock::now();
        const auto wall = std::chrono::system_clock::now();
        const auto b = std::chrono::steady_clock::now();
        if (b - a < best) {
            best = b - a;
            const auto mid = a + (b - a) / 2;
            offset = wall.time_since_epoch() -
                     std::chrono::duration_cast<std::chrono::system_clock::duration>(mid.time_since_epoch());
        }
    }
    return offset;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || std::atof(argv[1]) <= 0) {
        std::fprintf(stderr, "usage: sound-onsets SECONDS\n");
        return 2;
    }
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    probe::SinkRecorder recorder;
    if (!recorder.start() || !recorder.waitRealTime()) {
        std::fprintf(stderr, "sound-onsets: cannot record from the sound server\n");
        return 2;
    }
    const probe::Clock::time_point ready = probe::Clock::now();
    std::printf("ready\n");
    std::fflush(stdout);
    const auto until = ready + std::chrono::milliseconds(static_cast<long>(std::atof(argv[1]) * 1000));
    // The wall clock may be set or slewed while the recording runs, and the program under test reads it as
    // it is then: each sound is dated by the offset read nearest to its arrival, not by one read at the end.
    std::vector<std::pair<probe::Clock::time_point, std::chrono::system_clock::duration>> offsets;
    while (!g_stop && probe::Clock::now() < until) {
        offsets.emplace_back(probe::Clock::now(), wallOffset());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    recorder.stop();
    offsets.emplace_back(probe::Clock::now(), wallOffset());
    const auto offsetAt = [&](probe::Clock::time_point t) {
        const auto after =
            std::lower_bound(offsets.begin(), offsets.end(), t,
                             [](const auto& o, probe::Clock::time_point x) { return o.first < x; });
        if (after == offsets.end())
            return offsets.back().second;
        if (after == offsets.begin() || after->first - t < t - std::prev(after)->first)
            return after->second;
        return std::prev(after)->second;
    };
    const auto samples = recorder.samples();
    constexpr int level = 330; // about -40 dBFS, as the sound probe takes it
    constexpr std::size_t gap = probe::SinkRecorder::kRate * 3 / 10;
    std::size_t lastLoud = 0;
    bool anyLoud = false;
    for (std::size_t i = recorder.indexAt(ready); i < samples.size(); ++i) {
        if (std::abs(samples[i]) <= level)
            continue;
        if (!anyLoud || i - lastLoud >= gap) {
            const auto offset =
                std::chrono::duration_cast<probe::Clock::duration>(offsetAt(recorder.arrivalOf(i)));
            const auto wall = [&](probe::Clock::time_point t) {
                return std::chrono::duration<double>(t.time_since_epoch() + offset).count();
            };
            std::printf("onset %.6f %.6f\n", wall(recorder.timeOf(i)), wall(recorder.arrivalOf(i)));
        }
        anyLoud = true;
        lastLoud = i;
    }
    std::printf("done\n");
    return 0;
}
