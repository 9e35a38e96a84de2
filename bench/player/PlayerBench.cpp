// Prints how fast the melody player answers: play call to first sound on the sound server (the
// null sink's monitor), and the time Open takes for our melody and for files it must refuse; then how it
// copes with the server: the longest its caller waits in one command while the server is stopped, and
// the time from the server's return, or a stall's end, to sound.
//   player_bench [MELODY]           (run under tests/player/with-sound-server.sh)
//   player_bench --server [MELODY]  the server figures alone
#include "SinkRecorder.h"
#include "SoundAnalysis.h"
#include "SoundServer.h"
#include "player/MediaPlayer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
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

// Every run counts: a slow one stays in the median, and a run that never sounded is a miss, named.
void printFigures(const char* what, std::vector<double> values, int misses = 0)
{
    const std::string missed = misses > 0 ? "   " + std::to_string(misses) + " missed" : std::string();
    if (values.empty()) {
        std::printf("%-44s no figures%s\n", what, missed.c_str());
        return;
    }
    std::sort(values.begin(), values.end());
    std::printf("%-44s median %7.2f ms   max %7.2f ms   (%zu runs)%s\n", what, values[values.size() / 2],
                values.back(), values.size(), missed.c_str());
}

// A play counts as missed when nothing is heard within this long.
constexpr auto kMissAfter = 2s;

// The first sound recorded from sample `from` on, looked for as the recording grows, until `limit`
// after `t`: a slow start is waited for rather than cut off.
std::optional<std::size_t> firstSoundWithin(const probe::SinkRecorder& recorder, std::size_t from,
                                            Clock::time_point t, Clock::duration limit = kMissAfter)
{
    for (Clock::time_point until = t + 50ms;; until += 50ms) {
        const bool recorded = recorder.waitUntilRecorded(until);
        if (const auto first = probe::firstSound(recorder.samples(), from))
            return first;
        if (!recorded || until >= t + limit)
            return std::nullopt;
    }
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
    int misses = 0;
    for (int i = 0; i < 20; ++i) {
        p.open();
        std::this_thread::sleep_for(100ms); // silence before each run
        const Clock::time_point t = Clock::now();
        p.play();
        if (const auto first = firstSoundWithin(recorder, recorder.indexAt(t), t)) {
            onsets.push_back(ms(recorder.timeOf(*first) - t));
            arrivals.push_back(ms(recorder.arrivalOf(*first) - t));
        } else {
            ++misses;
        }
        p.stop();
    }
    // The sample's own time is an estimate from the block pace; its block's arrival is an upper bound.
    printFigures("play call to first sound (sample time)", onsets, misses);
    printFigures("play call to first sound (block arrival)", arrivals, misses);
}

// An alarm's firing (open, then play) with the melody replaced on disk just before: from the open call
// to the first sound, which must not wait for the new melody's whole decode.
void firingWithAReplacedMelody(const char* what, const fs::path& melody, const fs::path& replacement,
                               const fs::path& dir)
{
    probe::SinkRecorder recorder;
    if (!recorder.start() || !recorder.waitRealTime()) {
        std::printf("firing delay: no sound server with ci_sink\n");
        return;
    }
    const fs::path file = dir / "replaced.mp3";
    player::TMediaPlayer p;
    p.setFileName(file.string());
    std::vector<double> delays;
    std::vector<double> opens;
    int misses = 0;
    for (int i = 0; i < 10; ++i) {
        fs::copy_file(melody, file, fs::copy_options::overwrite_existing);
        p.open();
        std::this_thread::sleep_for(200ms); // its stream made, silence before the firing
        fs::copy_file(replacement, file, fs::copy_options::overwrite_existing);
        const Clock::time_point t = Clock::now();
        p.open();
        opens.push_back(ms(Clock::now() - t));
        p.play();
        if (const auto first = firstSoundWithin(recorder, recorder.indexAt(t), t))
            delays.push_back(ms(recorder.arrivalOf(*first) - t));
        else
            ++misses;
        p.stop();
    }
    fs::remove(file);
    printFigures((std::string("firing to sound, ") + what).c_str(), delays, misses);
    printFigures((std::string("firing's open, ") + what).c_str(), opens);
}

const char* serverName()
{
    const char* name = std::getenv("ZARN_E2E_SOUND");
    return name && *name ? name : "pulseaudio";
}

// Times every command the GUI thread gives the player while the server is stopped.
void waitsOnAStoppedServer(const fs::path& melody)
{
    player::TMediaPlayer p;
    p.setFileName(melody.string());
    p.open();
    std::this_thread::sleep_for(500ms); // connected, the stream made
    std::vector<double> waits;
    auto timed = [&](const std::function<void()>& command) {
        const Clock::time_point t = Clock::now();
        command();
        waits.push_back(ms(Clock::now() - t));
    };
    for (int i = 0; i < 10; ++i) {
        probe::Stall stall;
        if (!stall.stopped())
            break;
        // An alarm's commands, then the user's.
        timed([&] { p.open(); });
        timed([&] { p.play(); });
        timed([&] { (void)p.position(); });
        timed([&] { p.stop(); });
        timed([&] { p.play(); });
        // A player that first meets the server while it is stopped: its connection stays under way.
        player::TMediaPlayer fresh;
        fresh.setFileName(melody.string());
        fresh.open(); // its decode is no wait for the server
        timed([&] { fresh.play(); });
        timed([&] { fresh.stop(); });
        stall.end();
        std::this_thread::sleep_for(300ms);
        p.stop();
    }
    const std::string what = std::string("GUI wait per command, server stopped (") + serverName() + ")";
    printFigures(what.c_str(), waits);
}

// From `t` to the first sound recorded from sample `from` on. A recorder started after `t` tells the
// sample's own time (its first blocks come late, in a burst); one that ran across a stall, where samples
// may be lost, the arrival of the sample's block, which is never early.
enum class Timing { SampleTime, Arrival };
std::optional<double> soundAfter(Clock::time_point t, probe::SinkRecorder& recorder, Timing timing,
                                 std::size_t from = 0)
{
    const auto first = firstSoundWithin(recorder, from, t, 3s);
    if (!first)
        return std::nullopt;
    return ms((timing == Timing::SampleTime ? recorder.timeOf(*first) : recorder.arrivalOf(*first)) - t);
}

void serverReturnToSound(const fs::path& melody)
{
    player::TMediaPlayer p;
    p.setFileName(melody.string());
    p.open();
    std::vector<double> away;
    std::vector<double> restarted;
    std::vector<double> stalled;
    // A run that was tried and never sounded, or whose recorder never ran, is a miss.
    int awayMissed = 0;
    int restartMissed = 0;
    int stallMissed = 0;
    const bool wholeSystem = std::string(serverName()) == "pipewire";
    std::vector<double> systemRestarted;
    int systemMissed = 0;
    auto note = [](std::vector<double>& figures, int& misses, std::optional<double> d) {
        if (d)
            figures.push_back(*d);
        else
            ++misses;
    };
    for (int i = 0; i < 5; ++i) {
        // An alarm while the server is away.
        if (!probe::killServer())
            break;
        p.open();
        p.play();
        std::this_thread::sleep_for(1s);
        if (!probe::startServer())
            break;
        Clock::time_point back = Clock::now();
        {
            probe::SinkRecorder recorder;
            const bool listening = recorder.start() && recorder.waitRealTime();
            note(away, awayMissed,
                 listening ? soundAfter(back, recorder, Timing::SampleTime) : std::optional<double>());
        }
        // The server restarted while the melody plays.
        if (!probe::killServer() || !probe::startServer())
            break;
        back = Clock::now();
        {
            probe::SinkRecorder recorder;
            const bool listening = recorder.start() && recorder.waitRealTime();
            note(restarted, restartMissed,
                 listening ? soundAfter(back, recorder, Timing::SampleTime) : std::optional<double>());
        }
        // Under PipeWire, pipewire itself restarted, and with it wireplumber and pipewire-pulse.
        if (wholeSystem) {
            if (!probe::killServer(probe::Part::All) || !probe::startServer(probe::Part::All))
                break;
            back = Clock::now();
            probe::SinkRecorder recorder;
            const bool listening = recorder.start() && recorder.waitRealTime();
            note(systemRestarted, systemMissed,
                 listening ? soundAfter(back, recorder, Timing::SampleTime) : std::optional<double>());
        }
        p.stop();
        // An alarm across a stall of 1.5 s.
        probe::SinkRecorder recorder;
        if (!recorder.start() || !recorder.waitRealTime())
            break;
        const std::size_t before = recorder.size();
        Clock::time_point resumed;
        {
            probe::Stall stall;
            p.open();
            p.play();
            std::this_thread::sleep_for(1500ms);
            stall.end();
            resumed = Clock::now();
        }
        note(stalled, stallMissed, soundAfter(resumed, recorder, Timing::Arrival, before));
        p.stop();
    }
    const std::string server = std::string(" (") + serverName() + ")";
    printFigures(("server back to sound, alarm while away" + server).c_str(), away, awayMissed);
    printFigures(("server back to sound, restart mid-melody" + server).c_str(), restarted, restartMissed);
    if (wholeSystem)
        printFigures(("pipewire back to sound, restart mid-melody" + server).c_str(), systemRestarted,
                     systemMissed);
    printFigures(("stall's end to sound, alarm in the stall" + server).c_str(), stalled, stallMissed);
}

// How soon the sink may idle once the melody has ended, and once it is stopped, with nobody recording.
void sinkOnceQuiet(const fs::path& melody)
{
    player::TMediaPlayer p;
    p.setFileName(melody.string());
    p.open();
    std::this_thread::sleep_for(300ms);
    for (const bool toTheEnd : {true, false}) {
        p.open();
        p.play();
        std::this_thread::sleep_for(500ms);
        if (toTheEnd) {
            const Clock::time_point giveUp = Clock::now() + p.length() + 5s;
            while (p.position() < p.length() && Clock::now() < giveUp)
                std::this_thread::sleep_for(10ms);
        } else {
            p.stop();
        }
        const Clock::time_point quiet = Clock::now();
        std::string state = probe::sinkState();
        while ((state == "RUNNING" || probe::anyStreamRunning()) && Clock::now() < quiet + 3s) {
            std::this_thread::sleep_for(20ms);
            state = probe::sinkState();
        }
        const double after = ms(Clock::now() - quiet);
        std::this_thread::sleep_for(quiet + 3s - Clock::now());
        std::printf("sink %s (%s): %s %.0f ms after; at 3 s %s, %s\n",
                    toTheEnd ? "after the end" : "after stop", serverName(), state.c_str(), after,
                    probe::sinkState().c_str(),
                    probe::anyStreamRunning() ? "a stream running" : "no stream running");
    }
}

bool run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Before any thread: the server control's answers must not end the process.
    probe::blockServerAnswers();
    const bool serverOnly = argc > 1 && std::string(argv[1]) == "--server";
    const int first = serverOnly ? 2 : 1;
    const fs::path melody = argc > first ? argv[first] : ZARN_MELODY;
    if (serverOnly) {
        waitsOnAStoppedServer(melody);
        serverReturnToSound(melody);
        sinkOnceQuiet(melody);
        return 0;
    }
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
        firingWithAReplacedMelody("3-min melody just replaced", melody, longest, dir);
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
    waitsOnAStoppedServer(melody);
    serverReturnToSound(melody);
    sinkOnceQuiet(melody);
    return 0;
}
