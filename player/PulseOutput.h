#pragma once

#include "player/MelodyFile.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_time_event;
struct pa_defer_event;
struct pa_mainloop_api;

namespace player {

// Sound output through the sound server. All talk with the server happens on the player's own thread
// (libpulse's threaded main loop): it connects, reconnects with a backoff whenever the server goes away
// or fails, and keeps a corked stream of the melody, filled from the current position, so that start()
// only has to uncork it. The melody is decoded here too, as the server asks for sound, never ahead. A start
// asked for while the server is away or stalled is remembered and carried out as soon as the server answers.
// The caller's commands wait little for the server: halt() at most kServerWait, for the server's word on
// where the sound stopped; start() at most kSettleWait.
class PulseOutput
{
public:
    static constexpr std::chrono::milliseconds kServerWait{80};
    static constexpr std::chrono::milliseconds kFirstRetry{100};
    static constexpr std::chrono::milliseconds kLastRetry{1000};
    // A start the server has not confirmed after this long is reported as waiting for the server.
    static constexpr std::chrono::milliseconds kWaitingAfter{250};
    // How long start() waits for a connection attempt under way to succeed or fail, so that
    // serverAway() afterwards tells whether the server is there.
    static constexpr std::chrono::milliseconds kSettleWait{50};

    PulseOutput();
    ~PulseOutput();
    PulseOutput(const PulseOutput&) = delete;
    PulseOutput& operator=(const PulseOutput&) = delete;

    // Called on the player's thread, with the player locked, when a start waits for the server: it may
    // only hand the news on (post it to another thread), never call back into the player.
    void setWaitingHandler(std::function<void()> handler);

    // The melody to play, at its start and halted; a pending start is dropped. Null unloads.
    void load(std::shared_ptr<const MelodySource> melody);
    // Plays from the position (from the start when it is at the end), now or once the server answers.
    // Waits at most kSettleWait, and only while a connection attempt is under way.
    void start();
    // Halts, or drops a pending start. False when the server did not confirm within kServerWait.
    bool halt();

    // Frames of the melody heard so far; the whole melody once it has played to its end. Kept while
    // the server is away.
    std::uint64_t position() const;
    // Whether the last try to reach the server failed and the player waits to try again.
    bool serverAway() const { return m_connection == Connection::Away; }
    // Whether the server answers.
    bool serverReady() const { return m_connection == Connection::Ready; }
    // Whether a start is asked for that the server has not confirmed.
    bool waiting() const;
    // Halts, and moves the position to `frame` (as another output left it).
    void place(std::uint64_t frame);
    // Whether to keep trying to reach a server while no start waits for one: not when none is set up for
    // the session, so that a program without one is not woken for it every second. Tries again at once
    // when turned on.
    void keepTrying(bool on);

private:
    static void onKick(pa_mainloop_api* api, pa_defer_event* e, void* self);
    static void onRetry(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv, void* self);
    static void onWaitingTimer(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv, void* self);
    static void onContextState(pa_context* c, void* self);
    static void onStreamState(pa_stream* s, void* self);
    static void onZombieState(pa_stream* s, void* self);
    static void onWrite(pa_stream* s, std::size_t bytes, void* self);
    static void onDrained(pa_stream* s, int success, void* self);
    static void onUncorked(pa_stream* s, int success, void* self);
    static void onLatency(pa_stream* s, void* self);

    void startNow();
    void kickLocked();
    void reconcileLocked();
    void connectLocked();
    void scheduleRetryLocked();
    void createStreamLocked();
    void uncorkLocked();
    void fillLocked(std::size_t bytes);
    void refreshPositionLocked() const;
    void dropStreamLocked();
    void streamLostLocked();
    void dropContextLocked();
    void armWaitingLocked();
    void setTimerLocked(pa_time_event* e, std::chrono::milliseconds delay);
    bool streamReadyLocked() const;

    enum class Connection { Unknown, Ready, Away };
    void setConnection(Connection c);

    // Where the melody stands with the server. Halted: no start asked for; a stream, if any, is corked.
    // Waiting: a start waits for the server or for its stream. Starting: asked to uncork, not yet
    // confirmed. Sounding: the server confirmed it. Moved only by moveTo().
    enum class Play { Halted, Waiting, Starting, Sounding };
    void moveTo(Play next);

    pa_threaded_mainloop* m_loop = nullptr;
    pa_defer_event* m_kick = nullptr;
    pa_time_event* m_retry = nullptr;
    pa_time_event* m_waitingTimer = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    // Streams dropped while the server was still making them: disconnected once it has.
    std::vector<pa_stream*> m_zombies;

    // Written on the player's thread; start() waits on it a moment.
    std::atomic<Connection> m_connection{Connection::Unknown};
    std::atomic<bool> m_keepTrying{true};
    std::mutex m_settleMutex;
    std::condition_variable m_settled;

    // Everything below is guarded by the main loop's lock.
    std::function<void()> m_waitingHandler;
    std::shared_ptr<const MelodySource> m_melody;
    mutable std::uint64_t m_position = 0;
    Play m_play = Play::Halted;
    bool m_retryArmed = false;   // the retry timer runs
    bool m_waitingArmed = false; // the waiting timer runs, or has fired, for the current wait
    std::chrono::milliseconds m_retryDelay = kFirstRetry;

    // The current stream: what it holds, from where, and how far it has got.
    std::shared_ptr<const MelodySource> m_streamMelody;
    std::uint64_t m_streamFrom = 0;
    std::uint64_t m_writeFrame = 0;
    std::uint64_t m_streamEnd = 0; // the melody's length, or where its decode gave out
    std::unique_ptr<MelodyDecoder> m_decoder;
    bool m_started = false; // uncorked at least once: its clock counts towards the position
};

} // namespace player
