// Prints how fast the melody player answers: play call to first sound on the sound server (the
// null sink's monitor), and the time Open takes for our melody and for files it must refuse.
//   player_bench [MELODY]   (run under tests/player/with-sound-server.sh)
#include "SinkRecorder.h"
#include "SoundAnalysis.h"
#include "player/MediaPlayer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using probe::Clock;

namespace {

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void printFigures(const char* what, std::vector<double> values)
{
    if (values.empty()) {
        std::printf("%-44s no figures\n", what);
        return;
    }
    std::sort(values.begin(), values.end());
    std::printf("%-44s median %7.2f ms   max %7.2f ms   (%zu runs)\n", what, values[values.size() / 2],
                values.back(), values.size());
}

void timeOpen(const char* what, const fs::path& file, int runs)
{
    std::vector<double> times;
    std::string outcome = "opened";
    for (int i = 0; i < runs; ++i) {
        player::TMediaPlayer p;
        p.setFileName(file.string());
        const Clock::time_point t = Clock::now();
        try {
            p.open();
        } catch (const player::MediaError& e) {
            outcome = e.what();
        }
        times.push_back(ms(Clock::now() - t));
    }
    printFigures((std::string("open, ") + what + ": " + outcome).c_str(), times);
}

void playToSound(const fs::path& melody)
{
    probe::SinkRecorder recorder;
    if (!recorder.start() || !recorder.waitRealTime()) {
        std::printf("play to first sound: no sound server with ci_sink\n");
        return;
    }
    player::TMediaPlayer p;
    p.setFileName(melody.string());
    p.open();
    std::vector<double> onsets;
    std::vector<double> arrivals;
    for (int i = 0; i < 20; ++i) {
        p.open();
        std::this_thread::sleep_for(100ms); // silence before each run
        const Clock::time_point t = Clock::now();
        p.play();
        recorder.waitUntilRecorded(t + 300ms);
        const auto all = recorder.samples();
        if (const auto first = probe::firstSound(all, recorder.indexAt(t))) {
            onsets.push_back(ms(recorder.timeOf(*first) - t));
            arrivals.push_back(ms(recorder.arrivalOf(*first) - t));
        }
        p.stop();
    }
    // The sample's own time is an estimate from the block pace; its block's arrival is an upper bound.
    printFigures("play call to first sound (sample time)", onsets);
    printFigures("play call to first sound (block arrival)", arrivals);
}

bool run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path melody = argc > 1 ? argv[1] : ZARN_MELODY;
    char tmpl[] = "/tmp/zarn-bench-XXXXXX";
    const fs::path dir = ::mkdtemp(tmpl);

    playToSound(melody);
    timeOpen("our melody", melody, 20);

    const fs::path huge = dir / "huge.mp3";
    fs::copy_file(melody, huge);
    fs::resize_file(huge, 200u << 20);
    timeOpen("200 MB file", huge, 20);
    fs::remove(huge);

    // The most work Open accepts: a three-minute melody; and the most it scans: a file just under the
    // size limit made of several melodies stitched together.
    const fs::path longest = dir / "longest.mp3";
    if (run("sox -R -n -r 44100 -c 2 -t wav - synth 179 pluck C4 2>/dev/null | lame --quiet --cbr -b 128 - " +
            longest.string())) {
        timeOpen("3-minute melody", longest, 5);
        const fs::path stitched = dir / "stitched.mp3";
        {
            std::ofstream out(stitched, std::ios::binary);
            std::ifstream in(longest, std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(in), {}};
            while (out.tellp() + static_cast<std::streamoff>(bytes.size()) < (16 << 20))
                out << bytes;
        }
        timeOpen("16 MB of stitched melodies", stitched, 5);
    } else {
        std::printf("sox and lame are needed for the long melodies\n");
    }
    fs::remove_all(dir);
    return 0;
}
