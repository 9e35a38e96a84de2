/*
 * Steers the test sound server. Stop and start requests go as one line to a control file and count
 * as done when SIGUSR1 comes back, which needs that signal blocked beforehand; a stall signals the
 * server's process directly, and the state of sinks and streams is read out of pactl's text.
 */
#include "SoundServer.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace probe {

namespace {

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

bool askWrapper(const char* request, Part part)
{
    const std::string control = env("ZARN_SOUND_CONTROL");
    if (control.empty())
        return false;
    {
        // The scope closes the file before the wait; the flush brings a failed write to light in
        // the check.
        std::ofstream out(control);
        out << request << ' ' << partName(part) << '\n' << std::flush;
        if (!out)
            return false;
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    const timespec limit{30, 0};
    return sigtimedwait(&set, nullptr, &limit) == SIGUSR1;
}

pid_t serverPid()
{
    std::ifstream in(env("ZARN_SOUND_PID_FILE"));
    // A missing file leaves 0, which Stall must not signal: kill() with 0 reaches the caller's own
    // process group.
    long pid = 0;
    in >> pid;
    return static_cast<pid_t>(pid);
}

std::string run(const char* command)
{
    std::string out;
    if (FILE* p = ::popen(command, "r")) {
        std::array<char, 512> buf{};
        while (std::fgets(buf.data(), buf.size(), p))
            out += buf.data();
        ::pclose(p);
    }
    return out;
}

} // namespace

void blockServerAnswers()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

const char* partName(Part part)
{
    return part == Part::All ? "all" : "server";
}

bool killServer(Part part)
{
    return askWrapper("stop", part);
}

bool startServer(Part part)
{
    return askWrapper("start", part);
}

Stall::Stall() : m_pid(serverPid()), m_stopped(m_pid > 0 && ::kill(m_pid, SIGSTOP) == 0)
{}

Stall::~Stall()
{
    end();
}

void Stall::end()
{
    if (m_stopped)
        ::kill(m_pid, SIGCONT);
    m_stopped = false;
}

std::string sinkState()
{
    const std::string sinks = run("pactl list short sinks");
    const auto at = sinks.find("\tci_sink\t");
    if (at == std::string::npos)
        return "no ci_sink";
    // From the tab before the name to the line's end; what follows the last tab is the state.
    const std::string line = sinks.substr(at, sinks.find('\n', at) - at);
    return line.substr(line.rfind('\t') + 1);
}

std::string sinkInputs()
{
    return run("pactl list sink-inputs");
}

bool anyStreamRunning()
{
    return sinkInputs().find("Corked: no") != std::string::npos;
}

} // namespace probe
