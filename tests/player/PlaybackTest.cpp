// Playback as heard on a private sound server's null sink, recorded from its monitor. The test melody
// has one second each of 440, 660 and 880 Hz, so the tone heard tells where playback stands.
// Run through tests/player/with-sound-server.sh, which also restarts and pauses the server on request.
#include "SinkRecorder.h"
#include "SoundAnalysis.h"
#include "SoundServer.h"
#include "player/MediaPlayer.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using player::TMediaPlayer;
using probe::anyStreamRunning;
using probe::Clock;
using probe::killServer;
using probe::sinkState;
using probe::Stall;
using probe::startServer;

namespace {

const char* const kTones = ZARN_TEST_FILES "/three-tones.mp3";
// Three minutes of 440 Hz, the longest melody there may be.
const char* const kLongest = ZARN_TEST_FILES "/longest.mp3";
constexpr unsigned kRate = probe::SinkRecorder::kRate;
constexpr double kA = 440.0;
constexpr double kE = 660.0;
constexpr double kTolerance = 15.0;
constexpr double kSilent = 0.001;
// Play returns at once and the stream is ready beforehand: anything near this is a stream made at
// play time or a play that waits.
constexpr auto kPrompt = 100ms;
// A stream made at play time, as for a melody changed on disk since the last open.
constexpr auto kFreshStream = 300ms;

class BlockAnswers : public ::testing::Environment
{
public:
    void SetUp() override { probe::blockServerAnswers(); }
};
const auto* const kBlockAnswers = ::testing::AddGlobalTestEnvironment(new BlockAnswers);

std::string envOrEmpty(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

class Playback : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(envOrEmpty("PULSE_SERVER").empty()) << "run through tests/player/with-sound-server.sh";
        listen();
        m_player.setWaitingHandler([this] { m_waited = true; });
        m_player.setFileName(kTones);
        m_player.open();
        ASSERT_EQ(m_player.error(), 0);
    }

    void listen()
    {
        m_recorder = std::make_unique<probe::SinkRecorder>();
        ASSERT_TRUE(m_recorder->start());
        ASSERT_TRUE(m_recorder->waitRealTime());
    }

    Clock::time_point play()
    {
        const Clock::time_point t = Clock::now();
        m_player.play();
        return t;
    }

    // The samples of a span of time; a recording that ends early fails the test rather than
    // passing for silence.
    std::vector<std::int16_t> recorded(Clock::time_point from, std::chrono::milliseconds length)
    {
        EXPECT_TRUE(m_recorder->waitUntilRecorded(from + length)) << "the recording ended early";
        const std::vector<std::int16_t> all = m_recorder->samples();
        const std::size_t begin = std::min(all.size(), m_recorder->indexAt(from));
        const std::size_t end = std::min(all.size(), m_recorder->indexAt(from + length));
        return {all.begin() + static_cast<long>(begin), all.begin() + static_cast<long>(end)};
    }

    double toneAt(Clock::time_point from, std::chrono::milliseconds length = 150ms)
    {
        return probe::zeroCrossingHz(recorded(from, length), kRate);
    }

    double levelAt(Clock::time_point from, std::chrono::milliseconds length = 150ms)
    {
        return probe::rms(recorded(from, length));
    }

    // The tone of the 150 ms that begin at sample `index`.
    double toneFrom(std::size_t index)
    {
        const std::size_t frames = kRate * 150 / 1000;
        EXPECT_TRUE(m_recorder->waitUntilRecorded(m_recorder->timeOf(index + frames)));
        const std::vector<std::int16_t> all = m_recorder->samples();
        EXPECT_GE(all.size(), index + frames) << "the recording ended early";
        if (all.size() < index + frames)
            return 0.0;
        return probe::zeroCrossingHz(std::span(all).subspan(index, frames), kRate);
    }

    // The first sound recorded from sample `from` on, waiting up to `within` after `t` for it.
    std::optional<std::size_t> firstSoundFrom(std::size_t from, Clock::time_point t,
                                              std::chrono::milliseconds within)
    {
        m_recorder->waitUntilRecorded(t + within);
        return probe::firstSound(m_recorder->samples(), from);
    }

    // How long after `t` the block holding sample `index` arrived: the sound was surely made by then.
    std::chrono::milliseconds arrivedAfter(std::size_t index, Clock::time_point t)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(m_recorder->arrivalOf(index) - t);
    }

    std::chrono::milliseconds onsetAfter(Clock::time_point t)
    {
        const auto first = firstSoundFrom(m_recorder->indexAt(t), t, 1s);
        return first ? arrivedAfter(*first, t) : 1s;
    }

    // Waits until the last 100 ms recorded carry the tone: the melody has reached it. Only what was
    // recorded after `since` counts: the tail of what played before may still be in the recording.
    bool waitForTone(double hz, Clock::time_point since)
    {
        const Clock::time_point giveUp = Clock::now() + 5s;
        const std::size_t frames = kRate / 10;
        while (Clock::now() < giveUp) {
            const std::vector<std::int16_t> all = m_recorder->samples();
            if (all.size() >= m_recorder->indexAt(since) + frames &&
                std::abs(probe::zeroCrossingHz(std::span(all).last(frames), kRate) - hz) < kTolerance)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    void waitForEnd()
    {
        const Clock::time_point giveUp = Clock::now() + 6s;
        while (m_player.position() < m_player.length() && Clock::now() < giveUp)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(m_player.position(), m_player.length());
    }

    // Silence for two and a half seconds from `t`: a start that was dropped stays dropped.
    void expectSilenceAfter(Clock::time_point t) { EXPECT_LT(levelAt(t, 2500ms), kSilent); }

    std::unique_ptr<probe::SinkRecorder> m_recorder;
    // Whether a play was reported as waiting for the server (the window then asks for attention).
    std::atomic<bool> m_waited{false};
    TMediaPlayer m_player;
};

TEST_F(Playback, PlaySoundsAtOnceFromTheStart)
{
    const Clock::time_point t = play();
    EXPECT_LE(onsetAfter(t), kPrompt);
    EXPECT_NEAR(toneAt(t + 100ms), kA, kTolerance);
    EXPECT_EQ(m_player.error(), 0);
    EXPECT_FALSE(m_waited);
}

// Each alarm opens the melody again; one replaced on disk since the last open is read anew, and the
// alarm's first sound must not wait for the whole of it to be decoded.
TEST_F(Playback, AMelodyReplacedJustBeforeTheAlarmSoundsAtOnce)
{
    std::string tmpl = (fs::temp_directory_path() / "zarn-playback-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl;
    const fs::path file = dir / "Default.mp3";
    fs::copy_file(kTones, file);
    m_player.setFileName(file.string());
    m_player.open();
    fs::copy_file(kLongest, file, fs::copy_options::overwrite_existing);

    const Clock::time_point fired = Clock::now();
    m_player.open();
    m_player.play();
    // The firing itself does not decode: the whole melody takes tens of milliseconds, the check of it one
    // or two. The sound then waits only for a stream of the new melody, which PipeWire may take a while
    // over.
    EXPECT_LE(Clock::now() - fired, kPrompt / 4);
    const auto onset = onsetAfter(fired);
    EXPECT_LE(onset, kFreshStream);
    EXPECT_NEAR(toneAt(fired + onset + 20ms), kA, kTolerance);
    EXPECT_NEAR(static_cast<double>(m_player.length().count()), 179000.0, 100.0);
    m_player.stop();
    fs::remove_all(dir);
}

TEST_F(Playback, PauseHoldsThePositionAndPlayGoesOnFromIt)
{
    ASSERT_TRUE(waitForTone(kE, play())) << "the second tone was never heard";
    m_player.stop();
    const Clock::time_point stopped = Clock::now();
    const auto held = m_player.position();
    // Halted while the second tone sounded.
    EXPECT_GE(held, 1000ms);
    EXPECT_LT(held, 2000ms);
    EXPECT_LT(levelAt(stopped + 30ms, 300ms), kSilent);
    EXPECT_EQ(m_player.position(), held);

    const Clock::time_point t = play();
    EXPECT_LE(onsetAfter(t), kPrompt);
    EXPECT_NEAR(toneAt(t + 50ms), kE, kTolerance);
    EXPECT_GT(m_player.position(), held);
}

TEST_F(Playback, PlayWhilePlayingGoesOn)
{
    ASSERT_TRUE(waitForTone(kE, play()));
    const Clock::time_point t = play();
    // On a busy machine the recording, or this thread, may lag the melody: by now the second tone may
    // be near its end. The tone to hear is the one at the player's own position, in a window that
    // stays inside one second of the melody; a restart would be heard as the first.
    const auto at = m_player.position();
    ASSERT_GE(at, 1000ms);
    ASSERT_LT(at, 2700ms);
    constexpr auto kWindow = 150ms;
    constexpr auto kGuard = 30ms;
    auto from = t + 20ms;
    auto heard = at + 20ms;
    if (const auto into = heard % 1000ms; into > 1000ms - kWindow - kGuard) {
        from += 1000ms - into + kGuard;
        heard += 1000ms - into + kGuard;
    }
    const double tones[] = {kA, kE, 880.0};
    EXPECT_NEAR(toneAt(from, kWindow), tones[heard / 1000ms], kTolerance);
    EXPECT_GT(levelAt(t - 100ms, 300ms), 0.1);
}

TEST_F(Playback, ReopenStopsAndReturnsToTheStart)
{
    ASSERT_TRUE(waitForTone(kE, play()));
    m_player.open();
    const Clock::time_point reopened = Clock::now();
    EXPECT_EQ(m_player.position(), 0ms);
    EXPECT_LT(levelAt(reopened + 30ms, 300ms), kSilent);
    const Clock::time_point t = play();
    EXPECT_NEAR(toneAt(t + 100ms), kA, kTolerance);
}

TEST_F(Playback, PlayAfterTheEndStartsAgainAtOnce)
{
    play();
    waitForEnd();
    const Clock::time_point ended = Clock::now();
    EXPECT_LT(levelAt(ended + 50ms, 200ms), kSilent);
    const Clock::time_point t = play();
    EXPECT_LT(m_player.position(), 1000ms);
    EXPECT_LE(onsetAfter(t), kPrompt);
    EXPECT_NEAR(toneAt(t + 100ms), kA, kTolerance);
}

// The sound card may sleep once nothing plays: no stream of ours keeps the sink running.
TEST_F(Playback, TheSinkIdlesOnceNothingPlays)
{
    const struct
    {
        const char* name;
        std::function<void()> silence;
    } cases[] = {
        {"played to its end", [this] { waitForEnd(); }},
        {"stopped", [this] { m_player.stop(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_player.open();
        ASSERT_TRUE(waitForTone(kA, play()));
        ASSERT_TRUE(anyStreamRunning());
        c.silence();
        const Clock::time_point quiet = Clock::now();
        // The recorder's own stream would keep the sink running.
        m_recorder.reset();
        std::string state = sinkState();
        while ((state == "RUNNING" || anyStreamRunning()) && Clock::now() < quiet + 3s) {
            std::this_thread::sleep_for(50ms);
            state = sinkState();
        }
        EXPECT_TRUE(state == "IDLE" || state == "SUSPENDED") << state;
        EXPECT_FALSE(anyStreamRunning()) << probe::sinkInputs();
        listen();
    }
}

// Under PipeWire the server the player talks to is pipewire-pulse, but pipewire itself may go too, and
// its session manager and pipewire-pulse with it; under PulseAudio there is the one daemon.
std::vector<probe::Part> restartingParts()
{
    if (envOrEmpty("ZARN_E2E_SOUND") == "pipewire")
        return {probe::Part::Server, probe::Part::All};
    return {probe::Part::Server};
}

TEST_F(Playback, TheMelodyPlaysOnFromWhereItWasAfterTheServerRestarts)
{
    for (const probe::Part part : restartingParts()) {
        SCOPED_TRACE(probe::partName(part));
        m_player.open();
        // A fresh recording too: the last round played on to the end of the second tone.
        listen();
        ASSERT_TRUE(waitForTone(kE, play()));
        m_recorder.reset();
        ASSERT_TRUE(killServer(part));
        ASSERT_TRUE(startServer(part));
        const Clock::time_point back = Clock::now();
        listen();
        const auto first = firstSoundFrom(0, back, 2s);
        ASSERT_TRUE(first) << "not heard again within 2 s of the server's return";
        EXPECT_LE(arrivedAfter(*first, back), 2s);
        // The second tone again, not the first.
        EXPECT_NEAR(toneFrom(*first), kE, kTolerance);
        EXPECT_EQ(m_player.error(), 0);
    }
}

TEST_F(Playback, AnAlarmWhileTheServerIsAwaySoundsFromTheStartOnceItReturns)
{
    for (const probe::Part part : restartingParts()) {
        SCOPED_TRACE(probe::partName(part));
        m_waited = false;
        m_recorder.reset();
        ASSERT_TRUE(killServer(part));
        EXPECT_NO_THROW({
            m_player.open();
            m_player.play();
        });
        EXPECT_EQ(m_player.errorMessage(), "The sound server is not available");
        std::this_thread::sleep_for(2s);
        EXPECT_TRUE(m_waited);
        ASSERT_TRUE(startServer(part));
        const Clock::time_point back = Clock::now();
        listen();
        const auto first = firstSoundFrom(0, back, 2s);
        ASSERT_TRUE(first) << "not heard within 2 s of the server's return";
        EXPECT_LE(arrivedAfter(*first, back), 2s);
        EXPECT_NEAR(toneFrom(*first), kA, kTolerance);
    }
}

TEST_F(Playback, StopAndOpenDropAStartThatWaitsForTheServer)
{
    const struct
    {
        const char* name;
        std::function<void(TMediaPlayer&)> drop;
    } cases[] = {
        {"stop", [](TMediaPlayer& p) { p.stop(); }},
        {"open", [](TMediaPlayer& p) { p.open(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_recorder.reset();
        ASSERT_TRUE(killServer());
        m_player.play();
        EXPECT_NO_THROW(c.drop(m_player));
        ASSERT_TRUE(startServer());
        const Clock::time_point back = Clock::now();
        listen();
        expectSilenceAfter(back);
    }
}

TEST_F(Playback, AnAlarmAcrossAStallSoundsOnceTheServerGoesOn)
{
    const std::size_t before = m_recorder->size();
    Clock::time_point resumed;
    {
        Stall stall;
        ASSERT_TRUE(stall.stopped());
        EXPECT_NO_THROW({
            m_player.open();
            m_player.play();
        });
        std::this_thread::sleep_for(1500ms);
        EXPECT_TRUE(m_waited);
        stall.end();
        resumed = Clock::now();
    }
    const auto first = firstSoundFrom(before, resumed, 3s);
    ASSERT_TRUE(first) << "not heard within 3 s of the stall's end";
    EXPECT_LE(arrivedAfter(*first, resumed), 3s);
    EXPECT_NEAR(toneFrom(*first), kA, kTolerance);
}

TEST_F(Playback, StopDuringAStallHolds)
{
    ASSERT_TRUE(waitForTone(kA, play()));
    {
        Stall stall;
        ASSERT_TRUE(stall.stopped());
        m_player.stop();
    }
    const Clock::time_point resumed = Clock::now();
    EXPECT_LT(levelAt(resumed + 300ms, 1000ms), kSilent);
}

} // namespace
