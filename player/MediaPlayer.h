#pragma once

#include "player/MediaError.h"

#include <chrono>
#include <memory>
#include <string>

namespace player {

// The one melody: open checks the whole file, play returns at once, stop waits until halted.
// All calls come from one thread (the GUI thread); every wait on the sound server is bounded (200 ms),
// and the player's own threads never call back into the caller.
class TMediaPlayer
{
public:
    TMediaPlayer();
    ~TMediaPlayer(); // closes the device
    TMediaPlayer(const TMediaPlayer&) = delete;
    TMediaPlayer& operator=(const TMediaPlayer&) = delete;

    void setFileName(const std::string& path);
    const std::string& fileName() const;

    void open(); // closes first; on success the position is at the start; throws MediaError
    void close();
    void play(); // rewinds first at the end; throws MediaError("No MCI device open") when closed
    void stop(); // halts without rewinding; throws MediaError("No MCI device open") when closed

    bool isOpen() const;
    std::chrono::milliseconds position() const;
    std::chrono::milliseconds length() const;
    int error() const;                // last error code, 0 for none
    std::string errorMessage() const; // text of the last error, "Unknown error code" when it has none

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace player
