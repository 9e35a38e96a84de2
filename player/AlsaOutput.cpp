#include "player/AlsaOutput.h"

#include <algorithm>
#include <alsa/asoundlib.h>
#include <cerrno>
#include <dlfcn.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace player {

namespace {

// libasound, loaded at the first play that needs it: a program that plays through the sound server, or
// waits, never maps it, and so pays nothing for it in memory or at start-up.
struct Alsa
{
#define ZARN_ALSA_CALLS(X)                                                                                   \
    X(snd_pcm_open)                                                                                          \
    X(snd_pcm_set_params)                                                                                    \
    X(snd_pcm_get_params)                                                                                    \
    X(snd_pcm_close)                                                                                         \
    X(snd_pcm_state)                                                                                         \
    X(snd_pcm_delay)                                                                                         \
    X(snd_pcm_start)                                                                                         \
    X(snd_pcm_drop)                                                                                          \
    X(snd_pcm_writei)                                                                                        \
    X(snd_pcm_recover)                                                                                       \
    X(snd_pcm_poll_descriptors_count)                                                                        \
    X(snd_pcm_poll_descriptors)                                                                              \
    X(snd_config_update_free_global)                                                                         \
    X(snd_lib_error_set_handler)
// NOLINTNEXTLINE(bugprone-macro-parentheses): the argument names the member, which cannot be parenthesised
#define ZARN_ALSA_POINTER(name) decltype(&::name) name = nullptr;
    ZARN_ALSA_CALLS(ZARN_ALSA_POINTER)
#undef ZARN_ALSA_POINTER
};

void quiet(const char*, int, const char*, int, const char*, ...)
{}

// Null when libasound is not installed.
const Alsa* alsa()
{
    static Alsa calls;
    static bool loaded = false;
    static std::once_flag once;
    std::call_once(once, [] {
        void* lib = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return;
        bool all = true;
#define ZARN_ALSA_LOAD(name)                                                                                 \
    calls.name = reinterpret_cast<decltype(&::name)>(::dlsym(lib, #name));                                   \
    all = all && calls.name;
        ZARN_ALSA_CALLS(ZARN_ALSA_LOAD)
#undef ZARN_ALSA_LOAD
        loaded = all;
        // libasound tells its failures on stderr; the player reports them its own way.
        if (loaded)
            calls.snd_lib_error_set_handler(quiet);
    });
    return loaded ? &calls : nullptr;
}

// Opens `default` without blocking on a device another program holds, for the melody's format; null when
// no device takes it. The plug layers of `default` convert to whatever the card plays.
snd_pcm_t* openDevice(const Alsa& a, const MelodySource& m)
{
    snd_pcm_t* pcm = nullptr;
    if (a.snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return nullptr;
    if (a.snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, m.channels, m.rate, 1,
                             static_cast<unsigned>(AlsaOutput::kBuffer.count())) < 0) {
        a.snd_pcm_close(pcm);
        return nullptr;
    }
    return pcm;
}

// The frames written but not yet heard; none once the device has stopped.
snd_pcm_sframes_t delayOf(const Alsa& a, snd_pcm_t* pcm)
{
    snd_pcm_sframes_t delay = 0;
    if (a.snd_pcm_state(pcm) != SND_PCM_STATE_RUNNING || a.snd_pcm_delay(pcm, &delay) < 0 || delay < 0)
        return 0;
    return delay;
}

} // namespace

AlsaOutput::~AlsaOutput()
{
    halt();
}

bool AlsaOutput::start(std::shared_ptr<const MelodySource> melody, std::uint64_t from)
{
    halt();
    if (!melody || from >= melody->frames())
        return false;
    const Alsa* calls = alsa();
    if (!calls)
        return false;
    const Alsa& a = *calls;
    snd_pcm_t* pcm = openDevice(a, *melody);
    // libasound keeps the configuration an open read until told to let it go: it goes after each use, so
    // an idle program keeps none of it.
    if (!pcm) {
        a.snd_config_update_free_global();
        return false;
    }
    if (m_wake < 0)
        m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_stop = false;
    m_position = from;
    m_state = State::Playing;
    m_thread = std::thread(&AlsaOutput::run, this, pcm, std::move(melody), from);
    return true;
}

void AlsaOutput::halt()
{
    if (m_thread.joinable()) {
        m_stop = true;
        if (m_wake >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto n = ::write(m_wake, &one, sizeof one);
        }
        m_thread.join();
    }
    if (m_wake >= 0) {
        ::close(m_wake);
        m_wake = -1;
    }
    m_state = State::Closed;
}

void AlsaOutput::run(void* handle, std::shared_ptr<const MelodySource> melody, std::uint64_t from)
{
    const Alsa& a = *alsa();
    auto* pcm = static_cast<snd_pcm_t*>(handle);
    const MelodySource& m = *melody; // kept alive by the decoder
    MelodyDecoder decoder(std::move(melody), from);
    snd_pcm_uframes_t bufferFrames = 0;
    snd_pcm_uframes_t periodFrames = 0;
    a.snd_pcm_get_params(pcm, &bufferFrames, &periodFrames);
    periodFrames = std::max<snd_pcm_uframes_t>(periodFrames, 64);

    std::vector<pollfd> fds(1 + static_cast<std::size_t>(std::max(0, a.snd_pcm_poll_descriptors_count(pcm))));
    fds[0] = {m_wake, POLLIN, 0};
    const int pcmFds = a.snd_pcm_poll_descriptors(pcm, fds.data() + 1, static_cast<unsigned>(fds.size() - 1));

    std::vector<std::int16_t> block(periodFrames * m.channels);
    std::size_t blockFrames = 0; // decoded, not yet taken by the device
    std::size_t blockDone = 0;
    std::uint64_t written = from;
    std::uint64_t end = m.frames();
    bool ended = false;

    // Waits for room, or for a while when nothing is to be written; false once halt() asks to stop.
    auto wait = [&](int timeoutMs) {
        ::poll(fds.data(), 1 + static_cast<nfds_t>(std::max(0, pcmFds)), timeoutMs);
        return !m_stop;
    };
    auto heard = [&] {
        m_position = std::max<std::uint64_t>(from, written - static_cast<std::uint64_t>(delayOf(a, pcm)));
    };

    while (!m_stop) {
        if (written == end && blockDone == blockFrames) {
            // Everything is with the device: a melody shorter than its start threshold is started by hand,
            // then the last sound is waited for.
            if (a.snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED)
                a.snd_pcm_start(pcm);
            const snd_pcm_sframes_t delay = delayOf(a, pcm);
            if (delay == 0) {
                // Played out: the next start begins anew, however long the device takes to close.
                m_state = State::Ended;
                m_position = m.frames();
                ended = true;
                break;
            }
            heard();
            const auto ms = static_cast<int>(delay * 1000 / m.rate);
            if (!wait(std::clamp(ms, 1, 20)))
                break;
            continue;
        }
        if (blockDone == blockFrames) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(periodFrames, end - written));
            blockFrames = decoder.read(block.data(), want);
            blockDone = 0;
            if (blockFrames == 0) {
                end = written; // the decode gave out: what there is, is the melody
                continue;
            }
        }
        const snd_pcm_sframes_t n =
            a.snd_pcm_writei(pcm, block.data() + blockDone * m.channels, blockFrames - blockDone);
        if (n == -EAGAIN) {
            if (!wait(100))
                break;
            continue;
        }
        if (n < 0) {
            // An underrun, or the machine slept: the device starts again where it was.
            if (a.snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0)
                break;
            continue;
        }
        blockDone += static_cast<std::size_t>(n);
        written += static_cast<std::uint64_t>(n);
        heard();
    }
    // Halted, or the device failed: the position is what had been heard.
    if (!ended)
        heard();
    a.snd_pcm_drop(pcm);
    a.snd_pcm_close(pcm);
    a.snd_config_update_free_global();
    if (!ended)
        m_state = State::Closed;
}

} // namespace player
