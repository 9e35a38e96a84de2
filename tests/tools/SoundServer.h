#pragma once

#include <string>
#include <sys/types.h>

namespace probe {

// The test sound server, as tests/player/with-sound-server.sh runs it: killed and started again on the
// same socket at the program's request, or paused as a busy machine would pause it.

// Call before any thread starts: the wrapper's answers (SIGUSR1) are then taken by the requests below
// instead of ending the process.
void blockServerAnswers();
// The part of the sound system a request is for: the server the clients talk to, or all of it (pipewire
// itself with its session manager and pipewire-pulse). Under PulseAudio both are the one daemon.
enum class Part { Server, All };
const char* partName(Part part);

bool killServer(Part part = Part::Server);  // returns once the part is gone
bool startServer(Part part = Part::Server); // returns once the server answers again

// The server stopped (SIGSTOP) for the object's lifetime or until end().
class Stall
{
public:
    Stall();
    ~Stall();
    Stall(const Stall&) = delete;
    Stall& operator=(const Stall&) = delete;
    bool stopped() const { return m_stopped; }
    void end();

private:
    pid_t m_pid = 0;
    bool m_stopped = false;
};

// The state column of the test sink in `pactl list short sinks` (RUNNING, IDLE, SUSPENDED).
std::string sinkState();
// Whether any playback stream on the server is uncorked.
bool anyStreamRunning();
std::string sinkInputs();

} // namespace probe
