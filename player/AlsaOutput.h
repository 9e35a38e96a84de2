#pragma once

#include "player/MelodyFile.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

namespace player {

// Sound output straight to ALSA's `default` device, for a session without a sound server. The device is
// open only while the melody sounds, from start() to halt() or the melody's end, so that the card may
// sleep otherwise; the melody is decoded and written on a thread of its own that lives as long.
class AlsaOutput
{
public:
    // Room for a tenth of a second, as on the sound server.
    static constexpr std::chrono::microseconds kBuffer{100000};

    AlsaOutput() = default;
    ~AlsaOutput();
    AlsaOutput(const AlsaOutput&) = delete;
    AlsaOutput& operator=(const AlsaOutput&) = delete;

    // Opens the device and plays the melody from frame `from`; false, with nothing open, when no device
    // takes it. Halts what played before.
    bool start(std::shared_ptr<const MelodySource> melody, std::uint64_t from);
    // Halts and closes the device; the position stays where the sound stopped.
    void halt();
    // Open and not yet played to its end.
    bool playing() const { return m_state == State::Playing; }
    // Frames heard so far, counted from the melody's start; the whole melody once it has played out.
    std::uint64_t position() const { return m_position; }

private:
    // Closed: nothing open. Playing: the thread writes, or waits for the last sound. Ended: played out;
    // the thread closes the device and is done.
    enum class State { Closed, Playing, Ended };

    void run(void* handle, std::shared_ptr<const MelodySource> melody, std::uint64_t from);

    std::atomic<State> m_state{State::Closed};
    std::atomic<std::uint64_t> m_position{0};
    std::atomic<bool> m_stop{false};
    int m_wake = -1; // eventfd: halt() wakes the thread in its wait
    std::thread m_thread;
};

} // namespace player
