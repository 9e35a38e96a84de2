#include "player/PulseOutput.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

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

pa_usec_t toUsec(std::chrono::milliseconds d)
{
    return static_cast<pa_usec_t>(d.count()) * PA_USEC_PER_MSEC;
}

void stopTimer(pa_mainloop_api* api, pa_time_event* e)
{
    if (e)
        api->time_restart(e, nullptr);
}

} // namespace

PulseOutput::PulseOutput() = default;

PulseOutput::~PulseOutput()
{
    if (!m_loop)
        return;
    {
        const LoopLock lock(m_loop);
        dropStreamLocked();
        // Streams still being made go with their connection.
        dropContextLocked();
        for (pa_stream* s : m_zombies) {
            pa_stream_set_state_callback(s, nullptr, nullptr);
            pa_stream_unref(s);
        }
        m_zombies.clear();
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
        api->defer_free(m_kick);
        for (pa_time_event* e : {m_retry, m_waitingTimer})
            if (e)
                api->time_free(e);
    }
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

void PulseOutput::setWaitingHandler(std::function<void()> handler)
{
    if (!m_loop) {
        m_waitingHandler = std::move(handler);
        return;
    }
    const LoopLock lock(m_loop);
    m_waitingHandler = std::move(handler);
}

void PulseOutput::load(std::shared_ptr<const MelodySource> melody)
{
    if (!m_loop) {
        if (!melody)
            return;
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop)
            return;
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
        m_kick = api->defer_new(api, onKick, this);
        api->defer_enable(m_kick, 0);
        if (pa_threaded_mainloop_start(m_loop) < 0) {
            pa_threaded_mainloop_free(m_loop);
            m_loop = nullptr;
            return;
        }
    }
    const LoopLock lock(m_loop);
    moveTo(Play::Halted);
    // Each alarm opens the melody again, perhaps while the server stalls: a stream of the same melody
    // that waits, unplayed, at its start is already what a fresh one would be.
    const bool reuse = melody && m_stream && m_streamMelody == melody && !m_started && m_streamFrom == 0;
    if (!reuse)
        dropStreamLocked();
    m_melody = std::move(melody);
    m_position = 0;
    if (m_melody)
        kickLocked();
}

void PulseOutput::startNow()
{
    if (!m_loop)
        return;
    const LoopLock lock(m_loop);
    if (!m_melody)
        return;
    if (m_position >= m_melody->frames()) {
        m_position = 0;
        if (m_stream && (m_started || m_streamFrom != 0))
            dropStreamLocked();
    }
    if (m_play == Play::Starting || m_play == Play::Sounding)
        return; // plays on
    moveTo(Play::Waiting);
    if (streamReadyLocked())
        uncorkLocked();
    else
        kickLocked();
}

void PulseOutput::start()
{
    if (!m_loop)
        return;
    startNow();
    std::unique_lock lock(m_settleMutex);
    m_settled.wait_for(lock, kSettleWait, [this] { return m_connection != Connection::Unknown; });
}

bool PulseOutput::halt()
{
    if (!m_loop)
        return true;
    Completion corked;
    Completion timed;
    pa_operation* op = nullptr;
    pa_operation* timing = nullptr;
    {
        const LoopLock lock(m_loop);
        const bool uncorked = m_play == Play::Starting || m_play == Play::Sounding;
        moveTo(Play::Halted);
        if (!uncorked || !streamReadyLocked())
            return true;
        refreshPositionLocked();
        op = pa_stream_cork(m_stream, 1, Completion::onSuccess, &corked);
        if (!op)
            return false;
        // Answered after the cork, so the clock then tells where the sound stopped.
        timing = pa_stream_update_timing_info(m_stream, Completion::onSuccess, &timed);
    }
    const auto deadline = std::chrono::steady_clock::now() + kServerWait;
    for (Completion* c : {&corked, &timed}) {
        std::unique_lock wait(c->mutex);
        c->cond.wait_until(wait, deadline, [c] { return c->done; });
    }
    // Cancelled under the lock, the callbacks can no longer reach `corked` and `timed` once this scope ends.
    const LoopLock lock(m_loop);
    for (pa_operation* o : {op, timing}) {
        if (!o)
            continue;
        if (pa_operation_get_state(o) == PA_OPERATION_RUNNING)
            pa_operation_cancel(o);
        pa_operation_unref(o);
    }
    refreshPositionLocked();
    const std::lock_guard guard(corked.mutex);
    return corked.done && corked.ok;
}

std::uint64_t PulseOutput::position() const
{
    if (!m_loop)
        return 0;
    const LoopLock lock(m_loop);
    refreshPositionLocked();
    return m_position;
}

bool PulseOutput::waiting() const
{
    if (!m_loop)
        return false;
    const LoopLock lock(m_loop);
    return m_play == Play::Waiting || m_play == Play::Starting;
}

void PulseOutput::place(std::uint64_t frame)
{
    if (!m_loop)
        return;
    halt();
    const LoopLock lock(m_loop);
    if (!m_melody || frame == m_position)
        return;
    m_position = std::min(frame, m_melody->frames());
    // The stream waits where the next start is to begin.
    if (m_stream && (m_started || m_streamFrom != m_position))
        dropStreamLocked();
    kickLocked();
}

void PulseOutput::keepTrying(bool on)
{
    if (m_keepTrying.exchange(on) == on || !on || !m_loop)
        return;
    const LoopLock lock(m_loop);
    kickLocked();
}

void PulseOutput::setConnection(Connection c)
{
    {
        const std::lock_guard guard(m_settleMutex);
        m_connection = c;
    }
    m_settled.notify_all();
}

void PulseOutput::kickLocked()
{
    pa_threaded_mainloop_get_api(m_loop)->defer_enable(m_kick, 1);
}

void PulseOutput::onKick(pa_mainloop_api* api, pa_defer_event* e, void* self)
{
    api->defer_enable(e, 0);
    static_cast<PulseOutput*>(self)->reconcileLocked();
}

void PulseOutput::onRetry(pa_mainloop_api* api, pa_time_event* e, const struct timeval*, void* self)
{
    auto* out = static_cast<PulseOutput*>(self);
    api->time_restart(e, nullptr);
    out->m_retryArmed = false;
    out->reconcileLocked();
}

void PulseOutput::onWaitingTimer(pa_mainloop_api* api, pa_time_event* e, const struct timeval*, void* self)
{
    auto* out = static_cast<PulseOutput*>(self);
    api->time_restart(e, nullptr);
    if ((out->m_play == Play::Waiting || out->m_play == Play::Starting) && out->m_waitingHandler)
        out->m_waitingHandler();
}

// Brings the connection and the stream to what the commands asked for; runs on the player's thread.
void PulseOutput::reconcileLocked()
{
    const pa_context_state_t state = m_context ? pa_context_get_state(m_context) : PA_CONTEXT_UNCONNECTED;
    if (!PA_CONTEXT_IS_GOOD(state) && !m_retryArmed)
        connectLocked();
    if (m_play == Play::Waiting || m_play == Play::Starting)
        armWaitingLocked();
    if (state != PA_CONTEXT_READY || !m_melody)
        return;
    if (!m_stream) {
        if (!m_retryArmed)
            createStreamLocked();
        return;
    }
    if (m_play == Play::Waiting && streamReadyLocked())
        uncorkLocked();
}

void PulseOutput::connectLocked()
{
    dropContextLocked();
    setConnection(Connection::Unknown);
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "ZARN Alarm");
    if (!m_context)
        return;
    if (!m_retry) {
        m_retry = pa_context_rttime_new(m_context, PA_USEC_INVALID, onRetry, this);
        m_waitingTimer = pa_context_rttime_new(m_context, PA_USEC_INVALID, onWaitingTimer, this);
    }
    pa_context_set_state_callback(m_context, onContextState, this);
    // No autospawn: the player never starts a sound server of its own.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        scheduleRetryLocked();
}

void PulseOutput::scheduleRetryLocked()
{
    if (m_retryArmed || !m_context || !m_retry)
        return;
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context))) {
        setConnection(Connection::Away);
        if (!m_keepTrying && m_play == Play::Halted)
            return; // tried again at the next start, or once a server is set up
    }
    m_retryArmed = true;
    setTimerLocked(m_retry, m_retryDelay);
    m_retryDelay = std::min(m_retryDelay * 2, kLastRetry);
}

void PulseOutput::setTimerLocked(pa_time_event* e, std::chrono::milliseconds delay)
{
    pa_context_rttime_restart(m_context, e, pa_rtclock_now() + toUsec(delay));
}

void PulseOutput::armWaitingLocked()
{
    if (m_waitingArmed || !m_context || !m_waitingTimer)
        return;
    m_waitingArmed = true;
    setTimerLocked(m_waitingTimer, kWaitingAfter);
}

void PulseOutput::createStreamLocked()
{
    const MelodySource& m = *m_melody;
    // At the end the stream waits at the start, for the next play.
    const std::uint64_t from = m_position >= m.frames() ? 0 : m_position;
    pa_sample_spec sampleFormat{PA_SAMPLE_S16NE, m.rate, static_cast<std::uint8_t>(m.channels)};
    if (!pa_sample_spec_valid(&sampleFormat))
        return;
    m_stream = pa_stream_new(m_context, "Melody", &sampleFormat, nullptr);
    if (!m_stream)
        return;
    m_streamMelody = m_melody;
    m_streamFrom = m_writeFrame = from;
    m_streamEnd = m.frames();
    m_decoder = std::make_unique<MelodyDecoder>(m_melody, from);
    m_started = false;
    pa_stream_set_state_callback(m_stream, onStreamState, this);
    pa_stream_set_write_callback(m_stream, onWrite, this);
    pa_stream_set_latency_update_callback(m_stream, onLatency, this);
    const auto bufferBytes = static_cast<std::uint32_t>(pa_usec_to_bytes(kBufferUsec, &sampleFormat));
    pa_buffer_attr attr{static_cast<std::uint32_t>(-1), bufferBytes, static_cast<std::uint32_t>(-1),
                        static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1)};
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING |
                                                      PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(m_stream, nullptr, &attr, flags, nullptr, nullptr) < 0) {
        dropStreamLocked();
        scheduleRetryLocked();
    }
}

bool PulseOutput::streamReadyLocked() const
{
    return m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY;
}

void PulseOutput::uncorkLocked()
{
    pa_operation* op = pa_stream_cork(m_stream, 0, onUncorked, this);
    if (!op)
        return;
    pa_operation_unref(op);
    m_started = true;
    moveTo(Play::Starting);
}

// The one place the play state changes: the waiting timer runs while a start is unconfirmed, from the
// moment it is asked for, and each new wait is timed afresh.
void PulseOutput::moveTo(Play next)
{
    const Play was = m_play;
    m_play = next;
    switch (next) {
    case Play::Halted:
    case Play::Sounding:
        m_waitingArmed = false;
        stopTimer(pa_threaded_mainloop_get_api(m_loop), m_waitingTimer);
        break;
    case Play::Waiting:
        m_waitingArmed = false;
        armWaitingLocked();
        break;
    case Play::Starting:
        if (was != Play::Waiting)
            m_waitingArmed = false;
        armWaitingLocked();
        break;
    }
}

// The stream is gone with its server or on its own: a melody that should be sounding waits for the
// next stream, and the window is told if the wait grows long.
void PulseOutput::streamLostLocked()
{
    const bool waited = m_play == Play::Waiting;
    dropStreamLocked();
    // Timed afresh: the wait for the server begins now.
    if (waited)
        moveTo(Play::Waiting);
    scheduleRetryLocked();
}

void PulseOutput::onContextState(pa_context* c, void* self)
{
    auto* out = static_cast<PulseOutput*>(self);
    if (c != out->m_context)
        return;
    switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY:
        out->setConnection(Connection::Ready);
        out->m_retryDelay = kFirstRetry;
        out->reconcileLocked();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        // The server went away: remember where the sound was, and play on from there once it is back.
        out->refreshPositionLocked();
        out->streamLostLocked();
        break;
    default:
        break;
    }
}

void PulseOutput::onStreamState(pa_stream* s, void* self)
{
    auto* out = static_cast<PulseOutput*>(self);
    if (s != out->m_stream)
        return;
    switch (pa_stream_get_state(s)) {
    case PA_STREAM_READY:
        out->m_retryDelay = kFirstRetry;
        out->reconcileLocked();
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        out->streamLostLocked();
        break;
    default:
        break;
    }
}

void PulseOutput::onZombieState(pa_stream* s, void* self)
{
    auto* out = static_cast<PulseOutput*>(self);
    switch (pa_stream_get_state(s)) {
    case PA_STREAM_READY:
        pa_stream_disconnect(s);
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        pa_stream_set_state_callback(s, nullptr, nullptr);
        std::erase(out->m_zombies, s);
        pa_stream_unref(s);
        break;
    default:
        break;
    }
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
    if (s != out->m_stream || !success)
        return;
    // Played out: a fresh corked stream replaces the drained one, so that the server can let the sink
    // idle and the next play starts from the beginning at once.
    out->m_position = out->m_melody ? out->m_melody->frames() : 0;
    out->moveTo(Play::Halted);
    out->dropStreamLocked();
    out->reconcileLocked();
}

void PulseOutput::onUncorked(pa_stream* s, int success, void* self)
{
    auto* out = static_cast<PulseOutput*>(self);
    if (s != out->m_stream || !success || out->m_play != Play::Starting)
        return;
    out->moveTo(Play::Sounding);
}

void PulseOutput::onLatency(pa_stream* s, void* self)
{
    auto* out = static_cast<PulseOutput*>(self);
    if (s == out->m_stream)
        out->refreshPositionLocked();
}

void PulseOutput::fillLocked(std::size_t bytes)
{
    const MelodySource& m = *m_streamMelody;
    const std::size_t frameBytes = m.channels * sizeof(std::int16_t);
    const bool unfinished = m_writeFrame < m_streamEnd;
    std::uint64_t wanted = std::min<std::uint64_t>(bytes / frameBytes, m_streamEnd - m_writeFrame);
    const bool wrote = wanted > 0;
    // Decoded straight into the server's buffers, a block at a time: a request may exceed one block.
    while (wanted > 0) {
        void* buffer = nullptr;
        std::size_t room = wanted * frameBytes;
        if (pa_stream_begin_write(m_stream, &buffer, &room) != 0 || !buffer || room < frameBytes)
            break;
        const std::size_t asked = std::min<std::size_t>(wanted, room / frameBytes);
        const std::size_t count = m_decoder->read(static_cast<std::int16_t*>(buffer), asked);
        if (count > 0)
            pa_stream_write(m_stream, buffer, count * frameBytes, nullptr, 0, PA_SEEK_RELATIVE);
        else
            pa_stream_cancel_write(m_stream);
        m_writeFrame += count;
        wanted -= count;
        if (count < asked) {
            m_streamEnd = m_writeFrame; // the decode gave out: what there is, is the melody
            break;
        }
    }
    if (wrote) {
        // The clock is refreshed only while the server asks for sound: automatic updates would keep
        // waking this thread for a corked stream that waits, perhaps for hours, for its alarm.
        if (pa_operation* op = pa_stream_update_timing_info(m_stream, nullptr, nullptr))
            pa_operation_unref(op);
        refreshPositionLocked();
    }
    if (unfinished && m_writeFrame == m_streamEnd) {
        // The drain's answer is the server's word that the last sample has been played.
        if (pa_operation* op = pa_stream_drain(m_stream, onDrained, this))
            pa_operation_unref(op);
    }
}

void PulseOutput::refreshPositionLocked() const
{
    // A stream that never played may still report a few extrapolated milliseconds.
    if (!m_started || !streamReadyLocked())
        return;
    pa_usec_t usec = 0;
    if (pa_stream_get_time(m_stream, &usec) != 0)
        return;
    const std::uint64_t frames = usec * m_streamMelody->rate / PA_USEC_PER_SEC;
    m_position = std::min(m_writeFrame, m_streamFrom + frames);
}

void PulseOutput::dropStreamLocked()
{
    if (!m_stream)
        return;
    pa_stream* s = m_stream;
    m_stream = nullptr;
    pa_stream_set_write_callback(s, nullptr, nullptr);
    pa_stream_set_latency_update_callback(s, nullptr, nullptr);
    if (pa_stream_get_state(s) == PA_STREAM_CREATING) {
        // It cannot be disconnected before the server has made it, and must not linger there once made.
        pa_stream_set_state_callback(s, onZombieState, this);
        m_zombies.push_back(s);
    } else {
        pa_stream_set_state_callback(s, nullptr, nullptr);
        if (pa_stream_get_state(s) == PA_STREAM_READY)
            pa_stream_disconnect(s);
        pa_stream_unref(s);
    }
    m_streamMelody.reset();
    m_decoder.reset();
    m_streamFrom = m_writeFrame = m_streamEnd = 0;
    m_started = false;
    // A start that sounded, or was about to, waits for the next stream.
    if (m_play == Play::Starting || m_play == Play::Sounding)
        moveTo(Play::Waiting);
}

void PulseOutput::dropContextLocked()
{
    if (!m_context)
        return;
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

} // namespace player
