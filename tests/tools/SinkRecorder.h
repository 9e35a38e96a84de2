#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace probe {

using Clock = std::chrono::steady_clock;

// Records a sound server source (by default the test sink's monitor) as mono 16-bit in 10 ms blocks
// on a thread of its own, and stamps every block with its arrival so that each sample has a time. A device
// that is a path is the FIFO of a stand-in ALSA card (tests/player/stand-in-card.sh), mono 16-bit too.
class SinkRecorder
{
public:
    static constexpr unsigned kRate = 44100;
    static constexpr std::size_t kBlockFrames = kRate / 100;

    explicit SinkRecorder(std::string device = "ci_sink.monitor");
    ~SinkRecorder();
    SinkRecorder(const SinkRecorder&) = delete;
    SinkRecorder& operator=(const SinkRecorder&) = delete;

    bool start(); // false when the server or the source is not there
    void stop();

    // An idle null sink hands out its monitor in bursts of up to two seconds; measuring starts only
    // once blocks arrive at the pace of real time. Sample times are estimated from that point on.
    bool waitRealTime(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    std::size_t size() const;
    std::vector<std::int16_t> samples() const;
    // Time of sample `index` by the steady clock (never earlier than the sample really arrived).
    Clock::time_point timeOf(std::size_t index) const;
    // When the block holding sample `index` reached the recorder: a time the sound was surely made by.
    Clock::time_point arrivalOf(std::size_t index) const;
    // Index of the first sample recorded at or after `t`.
    std::size_t indexAt(Clock::time_point t) const;
    // Blocks until the recording holds every sample up to time `t`; false when it gave up first.
    bool waitUntilRecorded(Clock::time_point t) const;

private:
    struct Block
    {
        Clock::time_point arrived;
        std::size_t end = 0;
    };

    void run(void* handle);
    bool startCard();
    void runCard(int fd);
    Clock::time_point originLocked() const;

    std::string m_device;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    mutable std::mutex m_mutex;
    std::vector<std::int16_t> m_samples;
    std::vector<Block> m_blocks;
    std::size_t m_realTimeFrom = 0;
};

} // namespace probe
