// Proves from a shell script that something is heard on the test sink: records the sink's monitor
// for a while and prints its level and tone.
//   sound-probe SECONDS [SOURCE]
// Prints "ready" once recording runs at real-time pace (start the sound after it), then one line per
// 100 ms window, "<ms> <rms> <hz>", then "heard <ms>" with the first sound's time or "silent". A sound that
// began before "ready" counts too: "first-at <ms>" is the Unix time (ms) by which the first sound recorded
// at all had surely been made, for a sound server that has just come back.
// Exit status: 0 heard, 1 silent, 2 cannot record.
#include "SinkRecorder.h"
#include "SoundAnalysis.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2 || std::atof(argv[1]) <= 0) {
        std::fprintf(stderr, "usage: sound-probe SECONDS [SOURCE]\n");
        return 2;
    }
    probe::SinkRecorder recorder(argc > 2 ? argv[2] : "ci_sink.monitor");
    if (!recorder.start() || !recorder.waitRealTime()) {
        std::fprintf(stderr, "sound-probe: cannot record from the sound server\n");
        return 2;
    }
    const probe::Clock::time_point ready = probe::Clock::now();
    std::printf("ready\n");
    std::fflush(stdout);
    const auto until = ready + std::chrono::milliseconds(static_cast<long>(std::atof(argv[1]) * 1000));
    const bool complete = recorder.waitUntilRecorded(until);
    recorder.stop();
    if (!complete) {
        std::fprintf(stderr, "sound-probe: the recording stopped short of %s s\n", argv[1]);
        return 2;
    }

    const std::vector<std::int16_t> all = recorder.samples();
    const std::size_t from = recorder.indexAt(ready);
    const std::size_t to = std::min(all.size(), recorder.indexAt(until));
    const std::span<const std::int16_t> part(all.data() + from, to > from ? to - from : 0);
    const unsigned rate = probe::SinkRecorder::kRate;
    for (const probe::Window& w : probe::windows(part, rate, rate / 10))
        std::printf("%zu %.4f %.1f\n", w.begin * 1000 / rate, w.rms, w.hz);
    if (const auto first = probe::firstSound(all)) {
        const auto age = probe::Clock::now() - recorder.arrivalOf(*first);
        const auto at = std::chrono::system_clock::now() - age;
        std::printf(
            "first-at %lld\n",
            static_cast<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count()));
    }
    if (const auto onset = probe::firstSound(part)) {
        std::printf("heard %zu\n", *onset * 1000 / rate);
        return 0;
    }
    std::printf("silent\n");
    return 1;
}
