#include "player/SoundOutput.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace player {

namespace {

bool isSocket(const std::string& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

} // namespace

bool SoundOutput::serverConfigured()
{
    if (!env("PULSE_SERVER").empty())
        return true;
    const std::string pulseRuntime = env("PULSE_RUNTIME_PATH");
    if (!pulseRuntime.empty() && isSocket(pulseRuntime + "/native"))
        return true;
    const std::string runtime = env("XDG_RUNTIME_DIR");
    return !runtime.empty() && (isSocket(runtime + "/pulse/native") || isSocket(runtime + "/pipewire-0"));
}

void SoundOutput::load(std::shared_ptr<const MelodySource> melody)
{
    m_card.halt();
    m_route = Route::Server;
    m_melody = melody;
    m_server.keepTrying(serverConfigured());
    m_server.load(std::move(melody));
}

// Once the card has stopped, the server's side holds the position again.
void SoundOutput::takeBackFromCard()
{
    if (m_route != Route::Card)
        return;
    m_card.halt();
    m_server.place(m_card.position());
    m_route = Route::Server;
}

void SoundOutput::start()
{
    if (!m_melody)
        return;
    if (m_route == Route::Card && m_card.playing())
        return; // plays on
    takeBackFromCard();
    const bool configured = serverConfigured();
    m_server.keepTrying(configured);
    // The one choice between the outputs: with no sound server for the session, the card at once.
    if (!m_server.serverReady() && !configured) {
        const std::uint64_t at = m_server.position();
        // A start waiting for a server that has since gone from the session is dropped first.
        m_server.halt();
        if (m_card.start(m_melody, at >= m_melody->frames() ? 0 : at)) {
            m_route = Route::Card;
            return;
        }
    }
    // Played once a server answers.
    m_server.start();
}

bool SoundOutput::halt()
{
    if (m_route == Route::Card) {
        takeBackFromCard();
        return true;
    }
    return m_server.halt();
}

std::uint64_t SoundOutput::position() const
{
    return m_route == Route::Card ? m_card.position() : m_server.position();
}

bool SoundOutput::serverAway() const
{
    return m_route == Route::Server && m_server.serverAway();
}

bool SoundOutput::waiting() const
{
    return m_route == Route::Server && m_server.waiting();
}

} // namespace player
