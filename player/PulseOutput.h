#pragma once

#include "player/MelodyFile.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace player {

// Sound output through the sound server's own thread (libpulse's threaded main loop). The caller's
// thread only issues commands; each wait for the server is bounded by kServerWait.
class PulseOutput
{
public:
    static constexpr std::chrono::milliseconds kServerWait{200};

    PulseOutput();
    ~PulseOutput();
    PulseOutput(const PulseOutput&) = delete;
    PulseOutput& operator=(const PulseOutput&) = delete;

    // A connection to the server, made anew when there is none or the server went away.
    bool connect();
    // A corked stream of the melody from frame `from`, already holding its first buffer, so that
    // start() only has to uncork it. Replaces the previous stream.
    bool prepare(std::shared_ptr<const Melody> melody, std::uint64_t from);
    void release();

    bool streamReady() const;
    bool start();
    bool halt(); // waits until the server has corked the stream

    // Frames of the melody heard so far: the stream's clock plus its start, or the whole melody once
    // the server has played it out. Keeps the last value after the server is gone.
    std::uint64_t playedFrames() const;
    bool hasStream() const;

private:
    static void onContextState(pa_context* c, void* self);
    static void onStreamState(pa_stream* s, void* self);
    static void onWrite(pa_stream* s, std::size_t bytes, void* self);
    static void onDrained(pa_stream* s, int success, void* self);
    static void onLatency(pa_stream* s, void* self);

    void dropStreamLocked();
    void dropContextLocked();
    void fillLocked(std::size_t bytes);
    std::uint64_t clockFramesLocked() const;
    template <class Pred> bool waitFor(Pred ready);
    void notify();

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;

    // Guarded by the main loop's lock.
    std::shared_ptr<const Melody> m_melody;
    std::uint64_t m_startFrame = 0;
    std::uint64_t m_writeFrame = 0;
    bool m_drainRequested = false;
    bool m_finished = false;
    bool m_started = false; // uncorked since prepare(): until then nothing has been heard
    mutable std::uint64_t m_lastPlayed = 0;

    // State changes from the server's thread wake the caller's bounded waits.
    std::mutex m_waitMutex;
    std::condition_variable m_waitCond;
    std::atomic<int> m_contextState{0};
    std::atomic<int> m_streamState{0};
};

} // namespace player
