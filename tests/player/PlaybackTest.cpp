// Playback as heard on a private sound server's null sink, recorded from its monitor. The test melody
// has one second each of 440, 660 and 880 Hz, so the tone heard tells where playback stands.
#include "SinkRecorder.h"
#include "SoundAnalysis.h"
#include "player/MediaPlayer.h"

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace std::chrono_literals;
using player::TMediaPlayer;
using probe::Clock;

namespace {

const char* const kTones = ZARN_TEST_FILES "/three-tones.mp3";

// The wrapper script answers server requests with SIGUSR1; it stays blocked in every thread, so the
// answer waits in sigtimedwait() rather than ending the process.
class BlockAnswer : public ::testing::Environment
{
public:
    void SetUp() override
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
    }
};
const auto* const kBlockAnswer = ::testing::AddGlobalTestEnvironment(new BlockAnswer);

bool askWrapper(int request)
{
    const char* control = std::getenv("ZARN_SOUND_CONTROL");
    if (!control || ::kill(static_cast<pid_t>(std::atol(control)), request) != 0)
        return false;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    const timespec limit{30, 0};
    return sigtimedwait(&set, nullptr, &limit) == SIGUSR1;
}

class Playback : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!std::getenv("PULSE_SERVER"))
            GTEST_SKIP() << "needs the private sound server: run through tests/player/with-sound-server.sh";
        listen();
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

    std::vector<std::int16_t> recorded(Clock::time_point from, std::chrono::milliseconds length)
    {
        m_recorder->waitUntilRecorded(from + length);
        const std::vector<std::int16_t> all = m_recorder->samples();
        const std::size_t begin = std::min(all.size(), m_recorder->indexAt(from));
        const std::size_t end = std::min(all.size(), m_recorder->indexAt(from + length));
        return {all.begin() + static_cast<long>(begin), all.begin() + static_cast<long>(end)};
    }

    double toneAt(Clock::time_point from, std::chrono::milliseconds length = 150ms)
    {
        return probe::zeroCrossingHz(recorded(from, length), probe::SinkRecorder::kRate);
    }

    double levelAt(Clock::time_point from, std::chrono::milliseconds length = 150ms)
    {
        return probe::rms(recorded(from, length));
    }

    // Time from `t` to the arrival of the first sound after it, or a second when nothing sounded.
    std::chrono::milliseconds onsetAfter(Clock::time_point t)
    {
        m_recorder->waitUntilRecorded(t + 1s);
        const std::vector<std::int16_t> all = m_recorder->samples();
        const auto first = probe::firstSound(all, m_recorder->indexAt(t));
        if (!first)
            return 1s;
        return std::chrono::duration_cast<std::chrono::milliseconds>(m_recorder->arrivalOf(*first) - t);
    }

    void waitForEnd()
    {
        const Clock::time_point giveUp = Clock::now() + 6s;
        while (m_player.position() < m_player.length() && Clock::now() < giveUp)
            std::this_thread::sleep_for(10ms);
    }

    std::unique_ptr<probe::SinkRecorder> m_recorder;
    TMediaPlayer m_player;
};

constexpr double kA = 440.0;
constexpr double kE = 660.0;
constexpr double kTolerance = 15.0;

TEST_F(Playback, PlaySoundsAtOnceFromTheStart)
{
    const Clock::time_point t = play();
    EXPECT_LE(onsetAfter(t), 30ms);
    EXPECT_NEAR(toneAt(t + 100ms), kA, kTolerance);
    EXPECT_EQ(m_player.error(), 0);
}

TEST_F(Playback, PauseSilencesAndKeepsThePosition)
{
    play();
    std::this_thread::sleep_for(1300ms);
    m_player.stop();
    const Clock::time_point stopped = Clock::now();
    const auto held = m_player.position();
    EXPECT_GT(held, 1200ms);
    EXPECT_LT(held, 1500ms);
    EXPECT_LT(levelAt(stopped + 30ms, 300ms), 0.001);
    EXPECT_EQ(m_player.position(), held);
}

TEST_F(Playback, PlayAfterPauseContinues)
{
    play();
    std::this_thread::sleep_for(1300ms);
    m_player.stop();
    const auto held = m_player.position();
    const Clock::time_point t = play();
    EXPECT_LE(onsetAfter(t), 30ms);
    EXPECT_NEAR(toneAt(t + 50ms), kE, kTolerance);
    std::this_thread::sleep_for(200ms);
    EXPECT_GE(m_player.position(), held + 150ms);
}

TEST_F(Playback, PlayAfterTheEndStartsAgain)
{
    play();
    waitForEnd();
    ASSERT_EQ(m_player.position(), m_player.length());
    const Clock::time_point ended = Clock::now();
    EXPECT_LT(levelAt(ended + 50ms, 200ms), 0.001);
    const Clock::time_point t = play();
    EXPECT_LT(m_player.position(), 100ms);
    EXPECT_LE(onsetAfter(t), 30ms);
    EXPECT_NEAR(toneAt(t + 100ms), kA, kTolerance);
}

TEST_F(Playback, PlayWhilePlayingGoesOn)
{
    play();
    std::this_thread::sleep_for(1300ms);
    const Clock::time_point t = play();
    EXPECT_NEAR(toneAt(t + 20ms), kE, kTolerance);
    EXPECT_GT(levelAt(t - 100ms, 300ms), 0.1);
    EXPECT_GT(m_player.position(), 1200ms);
}

TEST_F(Playback, ReopenStopsAndReturnsToTheStart)
{
    play();
    std::this_thread::sleep_for(1300ms);
    m_player.open();
    const Clock::time_point reopened = Clock::now();
    EXPECT_EQ(m_player.position(), 0ms);
    EXPECT_LT(levelAt(reopened + 30ms, 300ms), 0.001);
    const Clock::time_point t = play();
    EXPECT_NEAR(toneAt(t + 100ms), kA, kTolerance);
}

TEST_F(Playback, PlayWorksAgainAfterTheServerRestarts)
{
    if (!std::getenv("ZARN_SOUND_CONTROL"))
        GTEST_SKIP() << "needs with-sound-server.sh to restart the server";
    play();
    std::this_thread::sleep_for(500ms);
    m_recorder.reset();
    ASSERT_TRUE(askWrapper(SIGUSR1)) << "server not killed";
    EXPECT_NO_THROW(m_player.play());
    EXPECT_EQ(m_player.errorMessage(), "The sound server is not available");
    EXPECT_NO_THROW(m_player.stop());
    ASSERT_TRUE(askWrapper(SIGUSR2)) << "server not started";
    listen();
    const Clock::time_point t = play();
    EXPECT_EQ(m_player.error(), 0);
    EXPECT_LE(onsetAfter(t), 30ms);
    EXPECT_GT(levelAt(t + 50ms, 200ms), 0.1);
}

} // namespace
