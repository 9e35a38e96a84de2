#pragma once

#include "player/AlsaOutput.h"
#include "player/MelodyFile.h"
#include "player/PulseOutput.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace player {

// The melody's way out, chosen at each start: the sound server when it answers or one is set up for the
// session (its address in PULSE_SERVER, or a socket of PulseAudio or PipeWire in the runtime folder), else
// ALSA's `default` device. A melody keeps the output it started on until it is halted or has played out,
// so only one output ever sounds; the position carries over from one to the other.
class SoundOutput
{
public:
    void setWaitingHandler(std::function<void()> handler) { m_server.setWaitingHandler(std::move(handler)); }

    void load(std::shared_ptr<const MelodySource> melody);
    void start();
    bool halt();
    std::uint64_t position() const;
    // Whether the melody waits for a sound server that is away.
    bool serverAway() const;
    // Whether a start has not been heard on either output yet.
    bool waiting() const;

    // Whether a sound server is set up for this session, whether or not it answers now.
    static bool serverConfigured();

private:
    enum class Route { Server, Card };
    void takeBackFromCard();

    PulseOutput m_server;
    AlsaOutput m_card;
    std::shared_ptr<const MelodySource> m_melody;
    Route m_route = Route::Server;
};

} // namespace player
