#include "player/PulseOutput.h"

#include <algorithm>
#include <pulse/pulseaudio.h>

namespace player {

namespace {

class LoopLock
{
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : m_loop(loop) { pa_threaded_mainloop_lock(m_loop); }
    ~LoopLock() { pa_threaded_mainloop_unlock(m_loop); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* m_loop;
};

// One server operation's outcome, waited for with a deadline.
struct Completion
{
    std::mutex mutex;
    std::condition_variable cond;
    bool done = false;
    bool ok = false;

    static void onSuccess(pa_stream*, int success, void* self)
    {
        auto* c = static_cast<Completion*>(self);
        {
            const std::lock_guard guard(c->mutex);
            c->done = true;
            c->ok = success != 0;
        }
        c->cond.notify_all();
    }
};

// Room for a tenth of a second: the server asks for more as it plays, and a short buffer keeps the
// clock close to what is heard.
constexpr pa_usec_t kBufferUsec = 100 * PA_USEC_PER_MSEC;

} // namespace

PulseOutput::PulseOutput() = default;

PulseOutput::~PulseOutput()
{
    if (!m_loop)
        return;
    {
        const LoopLock lock(m_loop);
        dropStreamLocked();
        dropContextLocked();
    }
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

void PulseOutput::notify()
{
    // Taking the mutex once orders this wake-up after a waiter's check of its condition, so none is lost.
    {
        const std::lock_guard guard(m_waitMutex);
    }
    m_waitCond.notify_all();
}

template <class Pred> bool PulseOutput::waitFor(Pred ready)
{
    std::unique_lock lock(m_waitMutex);
    return m_waitCond.wait_for(lock, kServerWait, ready);
}

void PulseOutput::onContextState(pa_context* c, void* self)
{
    auto* out = static_cast<PulseOutput*>(self);
    out->m_contextState = pa_context_get_state(c);
    out->notify();
}

void PulseOutput::onStreamState(pa_stream* s, void* self)
{
    auto* out = static_cast<PulseOutput*>(self);
    if (s != out->m_stream)
        return;
    out->m_streamState = pa_stream_get_state(s);
    out->notify();
}

void PulseOutput::onWrite(pa_stream* s, std::size_t bytes, void* self)
{
    auto* out = static_cast<PulseOutput*>(self);
    if (s == out->m_stream)
        out->fillLocked(bytes);
}

void PulseOutput::onDrained(pa_stream* s, int success, void* self)
{
    auto* out = static_cast<PulseOutput*>(self);
    if (s == out->m_stream && success)
        out->m_finished = true;
}

void PulseOutput::onLatency(pa_stream* s, void* self)
{
    auto* out = static_cast<PulseOutput*>(self);
    if (s == out->m_stream)
        out->clockFramesLocked();
}

void PulseOutput::fillLocked(std::size_t bytes)
{
    if (!m_melody)
        return;
    const Melody& m = *m_melody;
    const std::size_t frameBytes = m.channels * sizeof(std::int16_t);
    const std::uint64_t total = m.frames();
    const std::uint64_t room = bytes / frameBytes;
    const std::uint64_t count = std::min(room, total - m_writeFrame);
    if (count > 0) {
        pa_stream_write(m_stream, m.samples.data() + m_writeFrame * m.channels, count * frameBytes, nullptr,
                        0, PA_SEEK_RELATIVE);
        m_writeFrame += count;
        // The clock is refreshed only while the server asks for sound: automatic updates would keep
        // waking this thread for a corked stream that waits, perhaps for hours, for its alarm.
        if (pa_operation* op = pa_stream_update_timing_info(m_stream, nullptr, nullptr))
            pa_operation_unref(op);
    }
    if (m_writeFrame == total && !m_drainRequested) {
        // The drain's answer is the server's word that the last sample has been played.
        m_drainRequested = true;
        if (pa_operation* op = pa_stream_drain(m_stream, onDrained, this))
            pa_operation_unref(op);
    }
}

std::uint64_t PulseOutput::clockFramesLocked() const
{
    if (!m_melody)
        return m_lastPlayed;
    const std::uint64_t total = m_melody->frames();
    if (m_finished) {
        m_lastPlayed = total;
    } else if (!m_started) {
        // A stream that never played may still report a few extrapolated milliseconds.
        m_lastPlayed = m_startFrame;
    } else if (m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY) {
        pa_usec_t usec = 0;
        if (pa_stream_get_time(m_stream, &usec) == 0) {
            const std::uint64_t frames = usec * m_melody->rate / PA_USEC_PER_SEC;
            m_lastPlayed = std::min(total, m_startFrame + frames);
        }
    }
    return m_lastPlayed;
}

void PulseOutput::dropStreamLocked()
{
    if (m_stream) {
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_write_callback(m_stream, nullptr, nullptr);
        pa_stream_set_latency_update_callback(m_stream, nullptr, nullptr);
        if (pa_stream_get_state(m_stream) == PA_STREAM_READY)
            pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    m_melody.reset();
    m_streamState = PA_STREAM_UNCONNECTED;
    m_writeFrame = m_startFrame = m_lastPlayed = 0;
    m_drainRequested = m_finished = m_started = false;
}

void PulseOutput::dropContextLocked()
{
    if (!m_context)
        return;
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
    m_contextState = PA_CONTEXT_UNCONNECTED;
}

bool PulseOutput::connect()
{
    if (!m_loop) {
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop)
            return false;
        if (pa_threaded_mainloop_start(m_loop) < 0) {
            pa_threaded_mainloop_free(m_loop);
            m_loop = nullptr;
            return false;
        }
    }
    {
        const LoopLock lock(m_loop);
        if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY)
            return true;
        // A stream cannot outlive its connection; keep the heard position for the caller.
        const std::uint64_t played = clockFramesLocked();
        dropStreamLocked();
        m_lastPlayed = played;
        dropContextLocked();
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "ZARN Alarm");
        if (!m_context)
            return false;
        pa_context_set_state_callback(m_context, onContextState, this);
        // No autospawn: the player never starts a sound server of its own.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            dropContextLocked();
            return false;
        }
    }
    const bool settled = waitFor([this] {
        const int s = m_contextState;
        return s == PA_CONTEXT_READY || s == PA_CONTEXT_FAILED || s == PA_CONTEXT_TERMINATED;
    });
    const LoopLock lock(m_loop);
    if (settled && m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY)
        return true;
    dropContextLocked();
    return false;
}

bool PulseOutput::prepare(std::shared_ptr<const Melody> melody, std::uint64_t from)
{
    if (!m_loop || !melody || melody->frames() == 0)
        return false;
    {
        const LoopLock lock(m_loop);
        dropStreamLocked();
        if (!m_context || pa_context_get_state(m_context) != PA_CONTEXT_READY)
            return false;
        pa_sample_spec sampleFormat{PA_SAMPLE_S16NE, melody->rate, static_cast<std::uint8_t>(melody->channels)};
        if (!pa_sample_spec_valid(&sampleFormat))
            return false;
        m_stream = pa_stream_new(m_context, "Melody", &sampleFormat, nullptr);
        if (!m_stream)
            return false;
        m_melody = std::move(melody);
        m_startFrame = m_writeFrame = m_lastPlayed = std::min(from, m_melody->frames());
        m_started = false;
        pa_stream_set_state_callback(m_stream, onStreamState, this);
        pa_stream_set_write_callback(m_stream, onWrite, this);
        pa_stream_set_latency_update_callback(m_stream, onLatency, this);
        const auto bufferBytes = static_cast<std::uint32_t>(pa_usec_to_bytes(kBufferUsec, &sampleFormat));
        pa_buffer_attr attr{static_cast<std::uint32_t>(-1), bufferBytes, static_cast<std::uint32_t>(-1),
                            static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1)};
        const auto flags = static_cast<pa_stream_flags_t>(
            PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_playback(m_stream, nullptr, &attr, flags, nullptr, nullptr) < 0) {
            dropStreamLocked();
            return false;
        }
    }
    const bool settled = waitFor([this] {
        const int s = m_streamState;
        return s == PA_STREAM_READY || s == PA_STREAM_FAILED || s == PA_STREAM_TERMINATED;
    });
    // The first buffer is written by the write callback that follows readiness in the same dispatch,
    // so once this lock is ours the stream is full.
    const LoopLock lock(m_loop);
    if (settled && m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY)
        return true;
    dropStreamLocked();
    // A server too slow to answer would still make the stream later; dropping the connection takes
    // that stream with it, and the next command connects anew.
    if (!settled)
        dropContextLocked();
    return false;
}

void PulseOutput::release()
{
    if (!m_loop)
        return;
    const LoopLock lock(m_loop);
    dropStreamLocked();
}

bool PulseOutput::streamReady() const
{
    if (!m_loop)
        return false;
    const LoopLock lock(m_loop);
    return m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY && m_context &&
           pa_context_get_state(m_context) == PA_CONTEXT_READY;
}

bool PulseOutput::hasStream() const
{
    if (!m_loop)
        return false;
    const LoopLock lock(m_loop);
    return m_melody != nullptr;
}

bool PulseOutput::start()
{
    if (!m_loop)
        return false;
    const LoopLock lock(m_loop);
    if (!m_stream || pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return false;
    // Play returns at once: the uncork is not waited for.
    pa_operation* op = pa_stream_cork(m_stream, 0, nullptr, nullptr);
    if (!op)
        return false;
    pa_operation_unref(op);
    m_started = true;
    return true;
}

bool PulseOutput::halt()
{
    if (!m_loop)
        return false;
    Completion done;
    Completion timed;
    pa_operation* op = nullptr;
    pa_operation* timing = nullptr;
    {
        const LoopLock lock(m_loop);
        if (!m_stream || pa_stream_get_state(m_stream) != PA_STREAM_READY)
            return false;
        op = pa_stream_cork(m_stream, 1, Completion::onSuccess, &done);
        if (!op)
            return false;
        // Answered after the cork, so the clock then tells where the sound stopped.
        timing = pa_stream_update_timing_info(m_stream, Completion::onSuccess, &timed);
    }
    const auto deadline = std::chrono::steady_clock::now() + kServerWait;
    for (Completion* c : {&done, &timed}) {
        std::unique_lock wait(c->mutex);
        c->cond.wait_until(wait, deadline, [c] { return c->done; });
    }
    // Cancelled under the lock, the callbacks can no longer reach `done` and `timed` once this scope ends.
    const LoopLock lock(m_loop);
    for (pa_operation* o : {op, timing}) {
        if (!o)
            continue;
        if (pa_operation_get_state(o) == PA_OPERATION_RUNNING)
            pa_operation_cancel(o);
        pa_operation_unref(o);
    }
    return done.done && done.ok;
}

std::uint64_t PulseOutput::playedFrames() const
{
    if (!m_loop)
        return 0;
    const LoopLock lock(m_loop);
    return clockFramesLocked();
}

} // namespace player
