#include "player/MediaPlayer.h"

#include "player/MelodyFile.h"
#include "player/PulseOutput.h"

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
    default:
        return "Unknown error code";
    }
}

namespace {

using FileStat = struct stat;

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
    std::shared_ptr<const Melody> melody;
    // The last file decoded, as it was found just before its decode.
    std::shared_ptr<const Melody> decoded;
    std::string decodedName;
    FileStat decodedStat{};
    PulseOutput output;
    // Where playback stands while the server holds no stream of the melody.
    std::uint64_t idleFrame = 0;
    int error = NoError;

    std::uint64_t positionFrames() const { return output.hasStream() ? output.playedFrames() : idleFrame; }

    std::chrono::milliseconds toMs(std::uint64_t frames) const
    {
        return std::chrono::milliseconds(melody ? frames * 1000 / melody->rate : 0);
    }

    // A fresh stream from `from`; the server may be gone or restarted, so the connection is checked first.
    bool prepareFrom(std::uint64_t from)
    {
        idleFrame = from;
        output.release();
        return output.connect() && output.prepare(melody, from);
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

void TMediaPlayer::open()
{
    close();
    Impl& d = *m_impl;
    try {
        // Every firing of an alarm opens the melody again, and the decode was most of the time from the
        // alarm's second to its sound: the same regular file, unchanged since, keeps its decode.
        FileStat st{};
        const bool found = ::stat(d.fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        if (found && d.decoded && d.decodedName == d.fileName && sameFile(st, d.decodedStat)) {
            d.melody = d.decoded;
        } else {
            d.decoded.reset();
            d.melody = std::make_shared<const Melody>(loadMelody(d.fileName));
            if (found) {
                d.decoded = d.melody;
                d.decodedName = d.fileName;
                d.decodedStat = st;
            }
        }
    } catch (const MediaError& e) {
        m_impl->fail(e.code());
    } catch (const std::bad_alloc&) {
        m_impl->fail(FileTooLarge);
    }
    m_impl->error = NoError;
    // Without a sound server the melody is still open; play tries the server again.
    m_impl->prepareFrom(0);
}

void TMediaPlayer::close()
{
    m_impl->output.release();
    m_impl->melody.reset();
    m_impl->idleFrame = 0;
}

void TMediaPlayer::play()
{
    Impl& d = *m_impl;
    if (!d.melody)
        d.fail(NoDeviceOpen);
    d.error = NoError;
    std::uint64_t from = d.positionFrames();
    const bool atEnd = from >= d.melody->frames();
    if (atEnd)
        from = 0;
    if ((atEnd || !d.output.streamReady()) && !d.prepareFrom(from)) {
        d.error = NoSoundServer;
        return;
    }
    if (!d.output.start())
        d.error = NoSoundServer;
}

void TMediaPlayer::stop()
{
    Impl& d = *m_impl;
    if (!d.melody)
        d.fail(NoDeviceOpen);
    d.error = NoError;
    if (!d.output.streamReady())
        return; // nothing is sounding
    if (!d.output.halt())
        d.error = NoSoundServer;
}

bool TMediaPlayer::isOpen() const
{
    return m_impl->melody != nullptr;
}

std::chrono::milliseconds TMediaPlayer::position() const
{
    return m_impl->toMs(m_impl->positionFrames());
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
