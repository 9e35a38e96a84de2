/*
 * Reads a sound server source on a background thread and turns between wall-clock times and sample
 * positions. The thread appends samples and block stamps under one mutex, and the queries read
 * them under the same mutex. Times are reckoned from an estimated origin, so start must succeed
 * and waitRealTime return true before sample times mean much.
 */
#include "SinkRecorder.h"

#include <algorithm>
#include <pulse/simple.h>

namespace probe {

SinkRecorder::SinkRecorder(std::string device) : m_device(std::move(device))
{}

SinkRecorder::~SinkRecorder()
{
    // Joins the thread while the members it writes to still exist; destroying a joinable
    // std::thread would end the program.
    stop();
}

bool SinkRecorder::start()
{
    const pa_sample_spec sampleFormat{PA_SAMPLE_S16NE, kRate, 1};
    const auto blockBytes = static_cast<std::uint32_t>(kBlockFrames * sizeof(std::int16_t));
    // Of these only the fragment size is chosen, 441 frames of 2 bytes or 882 bytes; -1 leaves the
    // rest to the server.
    const pa_buffer_attr attr{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                              static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), blockBytes};
    int err = 0;
    pa_simple* simple = pa_simple_new(nullptr, "ZARN sound probe", PA_STREAM_RECORD, m_device.c_str(),
                                      "probe", &sampleFormat, nullptr, &attr, &err);
    if (!simple)
        return false;
    // Set before the thread exists, or its loop could see false and end at once.
    m_running = true;
    m_thread = std::thread([this, simple] { run(simple); });
    return true;
}

void SinkRecorder::stop()
{
    m_running = false;
    // False if start never succeeded or stop has already joined, so calling it again does no harm.
    // The join lasts until the read in progress returns.
    if (m_thread.joinable())
        m_thread.join();
}

void SinkRecorder::run(void* handle)
{
    auto* simple = static_cast<pa_simple*>(handle);
    std::vector<std::int16_t> block(kBlockFrames);
    while (m_running) {
        int err = 0;
        if (pa_simple_read(simple, block.data(), block.size() * sizeof(std::int16_t), &err) < 0)
            break;
        // Stamped before taking the lock, so a reader copying the samples cannot make the block
        // seem late.
        const Clock::time_point now = Clock::now();
        const std::lock_guard lock(m_mutex);
        m_samples.insert(m_samples.end(), block.begin(), block.end());
        m_blocks.push_back({now, m_samples.size()});
    }
    // After a failed read this also ends the waiting loops of the other methods early.
    m_running = false;
    pa_simple_free(simple);
}

bool SinkRecorder::waitRealTime(std::chrono::milliseconds timeout)
{
    constexpr std::size_t kRun = 20;
    const Clock::time_point deadline = Clock::now() + timeout;
    while (Clock::now() < deadline && m_running) {
        {
            const std::lock_guard lock(m_mutex);
            const std::size_t n = m_blocks.size();
            // Twenty blocks that took at least 80 % of their own duration to come are no burst.
            if (n > kRun && m_blocks[n - 1].arrived - m_blocks[n - 1 - kRun].arrived >=
                                std::chrono::milliseconds(kRun * 10 * 8 / 10)) {
                // Leaves earlier blocks, burst ones among them, out of the origin estimate.
                m_realTimeFrom = n - 1;
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The caller must hold m_mutex. Each block's arrival less the duration of everything up to its end
// gives one guess; a block ending at sample 44100 that came at 5.03 s gives 4.03 s.
Clock::time_point SinkRecorder::originLocked() const
{
    // The least delayed block tells best when the first sample was taken.
    Clock::time_point origin = Clock::time_point::max();
    for (std::size_t i = m_realTimeFrom; i < m_blocks.size(); ++i) {
        const auto span = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(m_blocks[i].end) / kRate));
        origin = std::min(origin, m_blocks[i].arrived - span);
    }
    return origin;
}

std::size_t SinkRecorder::size() const
{
    const std::lock_guard lock(m_mutex);
    return m_samples.size();
}

std::vector<std::int16_t> SinkRecorder::samples() const
{
    const std::lock_guard lock(m_mutex);
    return m_samples;
}

Clock::time_point SinkRecorder::timeOf(std::size_t index) const
{
    const std::lock_guard lock(m_mutex);
    return originLocked() + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(static_cast<double>(index) / kRate));
}

Clock::time_point SinkRecorder::arrivalOf(std::size_t index) const
{
    const std::lock_guard lock(m_mutex);
    // Block ends are exclusive: with ends 441 and 882, sample 441 belongs to the second block.
    const auto block = std::upper_bound(m_blocks.begin(), m_blocks.end(), index,
                                        [](std::size_t i, const Block& b) { return i < b.end; });
    return block == m_blocks.end() ? Clock::time_point::max() : block->arrived;
}

std::size_t SinkRecorder::indexAt(Clock::time_point t) const
{
    const std::lock_guard lock(m_mutex);
    const double seconds = std::chrono::duration<double>(t - originLocked()).count();
    return seconds <= 0 ? 0 : static_cast<std::size_t>(seconds * kRate);
}

bool SinkRecorder::waitUntilRecorded(Clock::time_point t) const
{
    // Gives up five seconds after the time asked for, however far ahead that lies.
    const Clock::time_point giveUp = std::max(Clock::now(), t) + std::chrono::seconds(5);
    // The index is worked out anew each round, since a less delayed block can move the origin
    // earlier.
    while (indexAt(t) >= size() && m_running && Clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return indexAt(t) < size();
}

} // namespace probe
