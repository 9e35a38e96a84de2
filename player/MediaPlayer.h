#pragma once

#include "player/MediaError.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace player {

// The one melody: open checks the whole file, play returns at once, stop waits until halted.
// All calls come from one thread (the GUI thread). The sound server is the player's own business: a
// play while the server is away or stalled is carried out once it answers, playback goes on after the
// server restarts, and no command waits more than 100 ms for the server. With no sound server set up for
// the session the melody goes straight to ALSA's default device.
class TMediaPlayer
{
public:
    TMediaPlayer();
    ~TMediaPlayer(); // closes the device
    TMediaPlayer(const TMediaPlayer&) = delete;
    TMediaPlayer& operator=(const TMediaPlayer&) = delete;

    void setFileName(const std::string& path);
    // Called on the player's own thread when a play has waited a moment for the sound server; the
    // handler may only post the news to its own thread.
    void setWaitingHandler(std::function<void()> handler);
    const std::string& fileName() const;

    void open(); // closes first; on success the position is at the start; throws MediaError
    // As open(), but where the file can no longer be opened the melody opened last (its bytes are kept) is
    // opened again in its place: the file's error code is returned, not thrown. Throws as open() does when
    // no melody was ever opened.
    int openOrKeepLast();
    void close();
    void play(); // rewinds first at the end; throws MediaError("No MCI device open") when closed
    void stop(); // halts without rewinding; throws MediaError("No MCI device open") when closed

    // A play not heard yet: the sound server is away and no sound card took the melody.
    bool silent() const;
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
