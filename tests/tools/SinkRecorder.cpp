#include "SinkRecorder.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <pulse/simple.h>
#include <unistd.h>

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
    if (!m_device.empty() && m_device.front() == '/')
        return startCard();
    const pa_sample_spec sampleFormat{PA_SAMPLE_S16NE, kRate, 1};
    const auto blockBytes = static_cast<std::uint32_t>(kBlockFrames * sizeof(std::int16_t));
    const pa_buffer_attr attr{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                              static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), blockBytes};
    int err = 0;
    pa_simple* simple = pa_simple_new(nullptr, "ZARN sound probe", PA_STREAM_RECORD, m_device.c_str(),
                                      "probe", &sampleFormat, nullptr, &attr, &err);
    if (!simple)
        return false;
    m_running = true;
    m_thread = std::thread([this, simple] { run(simple); });
    return true;
}

// The stand-in card: ALSA's file plugin writes what it plays into a FIFO, as fast as the FIFO takes it.
// Read back at the pace of real time, ten milliseconds a block, with silence where nothing came, the FIFO
// is a card. The file plugin writes a whole buffer of the device at a time: the pipe holds two of a tenth
// of a second, so that it never runs dry between them, and so holds what is written at most 0.19 s ahead.
bool SinkRecorder::startCard()
{
    constexpr int kPipeBytes = 16384;
    const int fd = ::open(m_device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
    m_running = true;
    m_thread = std::thread([this, fd] { runCard(fd); });
    return true;
}

void SinkRecorder::runCard(int fd)
{
    const std::size_t blockBytes = kBlockFrames * sizeof(std::int16_t);
    std::vector<unsigned char> bytes(blockBytes);
    std::vector<std::int16_t> block(kBlockFrames);
    std::size_t carried = 0; // half a sample the writer cut off: it comes whole in the next block
    Clock::time_point next = Clock::now();
    while (m_running) {
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
        std::size_t got = carried;
        while (got < blockBytes) {
            const ssize_t n = ::read(fd, bytes.data() + got, blockBytes - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        const std::size_t whole = got - got % sizeof(std::int16_t);
        std::fill(block.begin(), block.end(), 0);
        std::memcpy(block.data(), bytes.data(), whole);
        carried = got - whole;
        if (carried)
            bytes[0] = bytes[whole];
        const Clock::time_point now = Clock::now();
        const std::lock_guard lock(m_mutex);
        m_samples.insert(m_samples.end(), block.begin(), block.end());
        m_blocks.push_back({now, m_samples.size()});
    }
    ::close(fd);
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
