// Playback with no sound server in the session, as heard on a stand-in ALSA card: `default` is the file
// plugin writing into a FIFO that the recorder reads back at the pace of real time. The test melody has one
// second each of 440, 660 and 880 Hz, so the tone heard tells where playback stands. Run through
// tests/player/with-sound-server.sh with ZARN_CARD=1: the server is there at first, and is stopped and
// started again on request.
#include "SinkRecorder.h"
#include "SoundAnalysis.h"
#include "SoundServer.h"
#include "player/MediaPlayer.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using player::TMediaPlayer;
using probe::Clock;

namespace {

const char* const kTones = ZARN_TEST_FILES "/three-tones.mp3";
constexpr unsigned kRate = probe::SinkRecorder::kRate;
constexpr double kA = 440.0;
constexpr double kE = 660.0;
constexpr double kB = 880.0;
constexpr double kTolerance = 15.0;
constexpr double kSilent = 0.001;
constexpr auto kPrompt = 100ms;
// What the stand-in card holds beyond the device's own buffer: the FIFO's, played on after a halt.
constexpr auto kCardHeld = 250ms;
const char* const kLongest = ZARN_TEST_FILES "/longest.mp3";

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

// Whether this process holds the card's FIFO open for writing: ALSA's file plugin keeps it so with the
// device. The recorder holds it for reading.
bool deviceOpen()
{
    const fs::path fifo = envOrEmpty("ZARN_CARD_FIFO");
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(fd.path(), ec) != fifo)
            continue;
        std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
        std::string key;
        while (info >> key)
            if (key == "flags:") {
                std::string octal;
                info >> octal;
                if ((std::stoi(octal, nullptr, 8) & O_ACCMODE) == O_WRONLY)
                    return true;
            }
    }
    return false;
}

// How often the player's own thread (libpulse's loop) has been woken so far.
long playerThreadWakeUps()
{
    long total = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "threaded-ml")
            continue;
        std::ifstream status(task.path() / "status");
        std::string key;
        long n = 0;
        while (status >> key)
            if (key == "voluntary_ctxt_switches:" && status >> n)
                total += n;
    }
    return total;
}

class CardPlayback : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // No sound server for the session: none answers, and none is named.
        ASSERT_TRUE(probe::killServer());
        s_server = envOrEmpty("PULSE_SERVER");
        s_runtime = envOrEmpty("PULSE_RUNTIME_PATH");
        ::unsetenv("PULSE_SERVER");
        ::unsetenv("PULSE_RUNTIME_PATH");
    }

    void SetUp() override
    {
        ASSERT_FALSE(envOrEmpty("ZARN_CARD_FIFO").empty()) << "run through tests/player/with-sound-server.sh";
        m_card = std::make_unique<probe::SinkRecorder>(envOrEmpty("ZARN_CARD_FIFO"));
        ASSERT_TRUE(m_card->start());
        ASSERT_TRUE(m_card->waitRealTime());
        m_player.setFileName(kTones);
        m_player.open();
        ASSERT_EQ(m_player.error(), 0);
    }

    // A sound server for the session again, or none.
    static bool startServer()
    {
        if (!probe::startServer())
            return false;
        ::setenv("PULSE_SERVER", s_server.c_str(), 1);
        ::setenv("PULSE_RUNTIME_PATH", s_runtime.c_str(), 1);
        return true;
    }
    static bool stopServer()
    {
        ::unsetenv("PULSE_SERVER");
        ::unsetenv("PULSE_RUNTIME_PATH");
        return probe::killServer();
    }

    Clock::time_point play()
    {
        const Clock::time_point t = Clock::now();
        m_player.play();
        return t;
    }

    static std::vector<std::int16_t> recorded(probe::SinkRecorder& r, Clock::time_point from,
                                              std::chrono::milliseconds length)
    {
        EXPECT_TRUE(r.waitUntilRecorded(from + length)) << "the recording ended early";
        const std::vector<std::int16_t> all = r.samples();
        const std::size_t begin = std::min(all.size(), r.indexAt(from));
        const std::size_t end = std::min(all.size(), r.indexAt(from + length));
        return {all.begin() + static_cast<long>(begin), all.begin() + static_cast<long>(end)};
    }
    double toneAt(Clock::time_point from, std::chrono::milliseconds length = 150ms)
    {
        return probe::zeroCrossingHz(recorded(*m_card, from, length), kRate);
    }
    double levelAt(Clock::time_point from, std::chrono::milliseconds length = 150ms)
    {
        return probe::rms(recorded(*m_card, from, length));
    }

    // When the first sound after `t` was heard on the card, waiting up to a second for it.
    std::optional<Clock::time_point> onsetAfter(Clock::time_point t)
    {
        m_card->waitUntilRecorded(t + 1s);
        const auto first = probe::firstSound(m_card->samples(), m_card->indexAt(t));
        if (!first)
            return std::nullopt;
        return m_card->timeOf(*first);
    }
    std::chrono::milliseconds delayAfter(Clock::time_point t)
    {
        const auto onset = onsetAfter(t);
        return onset ? std::chrono::duration_cast<std::chrono::milliseconds>(*onset - t) : 1s;
    }

    bool waitForTone(double hz, Clock::time_point since)
    {
        const Clock::time_point giveUp = Clock::now() + 5s;
        const std::size_t frames = kRate / 10;
        while (Clock::now() < giveUp) {
            const std::vector<std::int16_t> all = m_card->samples();
            if (all.size() >= m_card->indexAt(since) + frames &&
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

    // The three seconds of the melody from its onset: each tone in its second, with no gap anywhere.
    void expectWholeMelodyFrom(Clock::time_point onset)
    {
        const double tones[] = {kA, kE, kB};
        for (int second = 0; second < 3; ++second)
            EXPECT_NEAR(toneAt(onset + second * 1000ms + 300ms, 300ms), tones[second], kTolerance) << second;
        for (auto at = onset + 20ms; at < onset + 2950ms; at += 50ms)
            ASSERT_GT(levelAt(at, 30ms), 0.1)
                << "a gap at " << std::chrono::duration_cast<std::chrono::milliseconds>(at - onset).count()
                << " ms";
    }

    static inline std::string s_server;
    static inline std::string s_runtime;
    std::unique_ptr<probe::SinkRecorder> m_card;
    TMediaPlayer m_player;
};

TEST_F(CardPlayback, PlaySoundsAtOnceFromTheStart)
{
    EXPECT_FALSE(deviceOpen()) << "the card is held while nothing plays";
    const Clock::time_point t = play();
    EXPECT_LE(Clock::now() - t, kPrompt / 2);
    EXPECT_LE(delayAfter(t), kPrompt);
    EXPECT_NEAR(toneAt(t + 100ms), kA, kTolerance);
    EXPECT_EQ(m_player.error(), 0);
    EXPECT_FALSE(m_player.silent());
}

// With no server set up for the session, nothing is retried while the player waits: it sleeps.
TEST_F(CardPlayback, APlayerWaitingWithNoServerSetUpIsNotWoken)
{
    std::this_thread::sleep_for(1s);
    const long before = playerThreadWakeUps();
    std::this_thread::sleep_for(3s);
    EXPECT_LE(playerThreadWakeUps() - before, 1);
    // A play still finds the card at once.
    const Clock::time_point t = play();
    EXPECT_LE(delayAfter(t), kPrompt);
}

TEST_F(CardPlayback, TheWholeMelodyPlaysAndTheCardIsReleasedAfterIt)
{
    const Clock::time_point t = play();
    const auto onset = onsetAfter(t);
    ASSERT_TRUE(onset) << "not heard";
    EXPECT_TRUE(deviceOpen());
    expectWholeMelodyFrom(*onset);
    waitForEnd();
    EXPECT_LT(levelAt(*onset + 3100ms, 300ms), kSilent);
    const Clock::time_point giveUp = Clock::now() + 1s;
    while (deviceOpen() && Clock::now() < giveUp)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(deviceOpen()) << "the card is still held after the melody";
}

TEST_F(CardPlayback, PauseHoldsThePositionReleasesTheCardAndPlayGoesOnFromIt)
{
    ASSERT_TRUE(waitForTone(kE, play())) << "the second tone was never heard";
    m_player.stop();
    const Clock::time_point stopped = Clock::now();
    const auto held = m_player.position();
    EXPECT_GE(held, 1000ms);
    EXPECT_LT(held, 2000ms);
    EXPECT_FALSE(deviceOpen()) << "the card is still held after pause";
    EXPECT_LT(levelAt(stopped + kCardHeld, 300ms), kSilent);
    EXPECT_EQ(m_player.position(), held);

    const Clock::time_point t = play();
    EXPECT_LE(delayAfter(t), kPrompt);
    EXPECT_NEAR(toneAt(t + 50ms), kE, kTolerance);
    EXPECT_GT(m_player.position(), held);
}

TEST_F(CardPlayback, PlayAfterTheEndStartsFromTheStartAndReopenReturnsToIt)
{
    play();
    waitForEnd();
    // The end as heard: the stand-in reports no delay of its own.
    std::this_thread::sleep_for(kCardHeld);
    Clock::time_point t = play();
    EXPECT_LT(m_player.position(), 1000ms);
    EXPECT_LE(delayAfter(t), kPrompt);
    EXPECT_NEAR(toneAt(t + 100ms), kA, kTolerance);

    ASSERT_TRUE(waitForTone(kE, t));
    m_player.open();
    const Clock::time_point reopened = Clock::now();
    EXPECT_EQ(m_player.position(), 0ms);
    EXPECT_FALSE(deviceOpen());
    EXPECT_LT(levelAt(reopened + kCardHeld, 300ms), kSilent);
    t = play();
    EXPECT_NEAR(toneAt(t + 100ms), kA, kTolerance);
}

// A server that comes while the card plays, or goes: the card plays the melody on, and it is never heard
// twice. Once halted, the melody goes on on the server that is there.
TEST_F(CardPlayback, AServerComingOrGoingWhileTheCardPlaysLeavesTheMelodyWhole)
{
    m_player.setFileName(kLongest);
    m_player.open();
    const Clock::time_point t = play();
    const auto onset = onsetAfter(t);
    ASSERT_TRUE(onset) << "not heard";
    ASSERT_TRUE(startServer());
    auto sink = std::make_unique<probe::SinkRecorder>();
    ASSERT_TRUE(sink->start());
    ASSERT_TRUE(sink->waitRealTime());
    const Clock::time_point listening = Clock::now();
    EXPECT_LT(probe::rms(recorded(*sink, listening, 1000ms)), kSilent) << "heard on the server too";
    sink.reset();
    ASSERT_TRUE(stopServer());
    const Clock::time_point gone = Clock::now();
    ASSERT_TRUE(m_card->waitUntilRecorded(gone + 500ms));
    for (auto at = *onset + 20ms; at < gone + 500ms; at += 50ms)
        ASSERT_GT(levelAt(at, 30ms), 0.1)
            << "a gap at " << std::chrono::duration_cast<std::chrono::milliseconds>(at - *onset).count()
            << " ms";
    m_player.stop();
    const auto held = m_player.position();

    ASSERT_TRUE(startServer());
    sink = std::make_unique<probe::SinkRecorder>();
    ASSERT_TRUE(sink->start());
    ASSERT_TRUE(sink->waitRealTime());
    const Clock::time_point again = play();
    EXPECT_LT(levelAt(again + kCardHeld, 1000ms), kSilent) << "played on the card with a server there";
    sink->waitUntilRecorded(again + 1500ms);
    const auto first = probe::firstSound(sink->samples(), sink->indexAt(again));
    ASSERT_TRUE(first) << "not heard on the server";
    const auto late = sink->arrivalOf(*first) - again;
    EXPECT_LE(late, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(late).count();
    EXPECT_NEAR(probe::zeroCrossingHz(recorded(*sink, sink->timeOf(*first) + 50ms, 200ms), kRate), kA,
                kTolerance);
    EXPECT_GT(m_player.position(), held);
    EXPECT_LT(m_player.position(), held + 3000ms) << "not from where the card left it";
    m_player.stop();
    sink.reset();
    ASSERT_TRUE(stopServer());
}

TEST_F(CardPlayback, WithNoCardEitherThePlayIsSilentAndThePlayerGoesOn)
{
    const fs::path rc = fs::path(envOrEmpty("HOME")) / ".asoundrc";
    const fs::path kept = rc.string() + ".card";
    fs::rename(rc, kept);
    std::ofstream(rc) << "pcm.!default { type hw card 31 }\n";
    EXPECT_NO_THROW(m_player.play());
    EXPECT_TRUE(m_player.silent());
    EXPECT_FALSE(deviceOpen());
    EXPECT_NO_THROW(m_player.stop());
    EXPECT_FALSE(m_player.silent());
    fs::rename(kept, rc);
    // The card back, the next play is heard.
    const Clock::time_point t = play();
    EXPECT_LE(delayAfter(t), kPrompt);
    EXPECT_FALSE(m_player.silent());
}

} // namespace
