/*
 * Opens a melody file, keeps the result of its check, and hands the melody to the sound output
 * that plays it. A melody must be open before play() or stop(), which otherwise throw. Impl holds
 * up to three references, often to one melody: the open one, the one whose check can be reused,
 * and the one openOrKeepLast() falls back to. A failed command stores its code for error() and
 * throws it as MediaError, while an absent sound server is only stored.
 */
#include "player/MediaPlayer.h"

#include "player/MelodyFile.h"
#include "player/SoundOutput.h"

#include <sys/stat.h>

namespace player {

std::string errorText(int code)
{
    switch (code) {
    case FileNotFound:
        return "File not found";
    case IsFolder:
        return "Is a folder, not a file";
    case CannotRead:
        return "Cannot read the file";
    case FileEmpty:
        return "The file is empty";
    case FileTooLarge:
        return "The file is too large";
    case NotMp3:
        return "Not an MP3 file";
    case FileDamaged:
        return "The file is damaged";
    case MelodyTooLong:
        return "The melody is too long";
    case NoDeviceOpen:
        return "No MCI device open";
    case NoSoundServer:
        return "The sound server is not available";
    case NoSoundOutput:
        return "No sound server or sound card can play the melody";
    default:
        return "Unknown error code";
    }
}

namespace {

using FileStat = struct stat;

// Device and inode tell a replaced file from the old one; size and times tell one rewritten in
// place. The change time also catches a rewrite whose modification time was set back.
bool sameFile(const FileStat& a, const FileStat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

} // namespace

struct TMediaPlayer::Impl
{
    std::string fileName;
    std::shared_ptr<const MelodySource> melody;
    // The last file checked, as it was found just before its check.
    std::shared_ptr<const MelodySource> checked;
    std::string checkedName;
    FileStat checkedStat{};
    // The melody opened last, kept even when a later open fails.
    std::shared_ptr<const MelodySource> last;
    SoundOutput output;
    int error = NoError;

    // Multiplies before dividing to keep the part seconds: 66150 frames at a rate of 44100 give
    // 1500 ms. Without a melody there is no rate to divide by, so the result is 0.
    std::chrono::milliseconds toMs(std::uint64_t frames) const
    {
        return std::chrono::milliseconds(melody ? frames * 1000 / melody->rate : 0);
    }

    [[noreturn]] void fail(int code)
    {
        error = code;
        throw MediaError(code);
    }
};

TMediaPlayer::TMediaPlayer() : m_impl(std::make_unique<Impl>())
{}

TMediaPlayer::~TMediaPlayer() = default;

void TMediaPlayer::setFileName(const std::string& path)
{
    m_impl->fileName = path;
}

const std::string& TMediaPlayer::fileName() const
{
    return m_impl->fileName;
}

void TMediaPlayer::setWaitingHandler(std::function<void()> handler)
{
    m_impl->output.setWaitingHandler(std::move(handler));
}

void TMediaPlayer::open()
{
    Impl& d = *m_impl;
    std::shared_ptr<const MelodySource> melody;
    try {
        // Every firing of an alarm opens the melody again: the same regular file, unchanged since, keeps
        // its check. The decode is never done here but on the player's thread, as the melody plays.
        FileStat st{};
        // Taken before openMelody() reads the file: if the file changes during the check, the
        // stored stat is the older one and the next open checks again.
        const bool found = ::stat(d.fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        if (found && d.checked && d.checkedName == d.fileName && sameFile(st, d.checkedStat)) {
            melody = d.checked;
        } else {
            // Dropped first, so a check that throws leaves no earlier result behind.
            d.checked.reset();
            melody = std::make_shared<const MelodySource>(openMelody(d.fileName));
            if (found) {
                d.checked = melody;
                d.checkedName = d.fileName;
                d.checkedStat = st;
            }
        }
    } catch (const MediaError& e) {
        // A failed open leaves no melody open, not even the previous one; only `last` still holds
        // that.
        close();
        d.fail(e.code());
    } catch (const std::bad_alloc&) {
        close();
        d.fail(FileTooLarge);
    }
    d.error = NoError;
    // Replacing the melody ends what played; without a sound server the melody is still open.
    d.melody = melody;
    d.last = melody;
    d.output.load(std::move(melody));
}

int TMediaPlayer::openOrKeepLast()
{
    Impl& d = *m_impl;
    try {
        open();
        return NoError;
    } catch (const MediaError& e) {
        // With nothing opened before, the failure goes on to the caller. Otherwise the old melody
        // is loaded again, while error() keeps the code that open() stored.
        if (!d.last)
            throw;
        d.melody = d.last;
        d.output.load(d.last);
        return e.code();
    }
}

void TMediaPlayer::close()
{
    // Leaves `checked` and `last` alone, so opening the same unchanged file again needs no new
    // check.
    m_impl->output.load(nullptr);
    m_impl->melody.reset();
}

void TMediaPlayer::play()
{
    Impl& d = *m_impl;
    if (!d.melody)
        d.fail(NoDeviceOpen);
    d.output.start();
    // Not a failure of the command: the melody starts once the server is back.
    d.error = d.output.serverAway() ? NoSoundServer : NoError;
}

void TMediaPlayer::stop()
{
    Impl& d = *m_impl;
    if (!d.melody)
        d.fail(NoDeviceOpen);
    // A false from halt() is recorded but not thrown, as in play().
    d.error = d.output.halt() ? NoError : NoSoundServer;
}

bool TMediaPlayer::silent() const
{
    return m_impl->melody && m_impl->output.waiting();
}

bool TMediaPlayer::isOpen() const
{
    return m_impl->melody != nullptr;
}

std::chrono::milliseconds TMediaPlayer::position() const
{
    return m_impl->toMs(m_impl->melody ? m_impl->output.position() : 0);
}

std::chrono::milliseconds TMediaPlayer::length() const
{
    return m_impl->toMs(m_impl->melody ? m_impl->melody->frames() : 0);
}

int TMediaPlayer::error() const
{
    return m_impl->error;
}

std::string TMediaPlayer::errorMessage() const
{
    return errorText(m_impl->error);
}

} // namespace player
