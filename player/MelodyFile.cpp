#include "player/MelodyFile.h"

#include "player/MediaError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mpg123.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace player {

namespace {

// One MPEG frame of slack: a cut inside the last frame is not worth rejecting the file for.
constexpr off_t kLengthTolerance = 1152;

class FileCloser
{
public:
    explicit FileCloser(int fd) : m_fd(fd) {}
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;
    ~FileCloser() { ::close(m_fd); }

private:
    int m_fd;
};

std::vector<unsigned char> readWholeFile(const std::string& path)
{
    if (path.empty())
        throw MediaError(FileNotFound);
    // Non-blocking, so that a FIFO under the melody's name cannot hang the caller in open().
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        switch (errno) {
        case ENOENT:
        case ENOTDIR:
        case ELOOP:
        case ENAMETOOLONG:
            throw MediaError(FileNotFound);
        case EISDIR:
            throw MediaError(IsFolder);
        default:
            throw MediaError(CannotRead);
        }
    }
    const FileCloser closer(fd);
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0)
        throw MediaError(CannotRead);
    if (S_ISDIR(st.st_mode))
        throw MediaError(IsFolder);
    if (!S_ISREG(st.st_mode))
        throw MediaError(NotMp3);
    if (st.st_size == 0)
        throw MediaError(FileEmpty);
    if (static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes)
        throw MediaError(FileTooLarge);

    std::vector<unsigned char> data(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw MediaError(errno == EISDIR ? IsFolder : CannotRead);
        if (n == 0)
            break; // shrunk while reading: decode what is there, the checks below judge it
        got += static_cast<std::size_t>(n);
    }
    data.resize(got);
    return data;
}

// libmpg123 reads the file from memory through these, so it never touches the disk itself.
struct MemoryReader
{
    const std::vector<unsigned char>* data = nullptr;
    off_t offset = 0;
};

mpg123_ssize_t readMemory(void* handle, void* buffer, std::size_t count)
{
    auto* r = static_cast<MemoryReader*>(handle);
    const auto size = static_cast<off_t>(r->data->size());
    const auto n = static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(count), size - r->offset));
    std::memcpy(buffer, r->data->data() + r->offset, n);
    r->offset += static_cast<off_t>(n);
    return static_cast<mpg123_ssize_t>(n);
}

off_t seekMemory(void* handle, off_t offset, int whence)
{
    auto* r = static_cast<MemoryReader*>(handle);
    const auto size = static_cast<off_t>(r->data->size());
    off_t target = offset;
    if (whence == SEEK_CUR)
        target += r->offset;
    else if (whence == SEEK_END)
        target += size;
    if (target < 0 || target > size) {
        errno = EINVAL;
        return -1;
    }
    r->offset = target;
    return target;
}

using Decoder = std::unique_ptr<mpg123_handle, void (*)(mpg123_handle*)>;

Decoder newDecoder()
{
    static std::once_flag initOnce;
    std::call_once(initOnce, [] { mpg123_init(); });
    int err = MPG123_OK;
    Decoder mh(mpg123_new(nullptr, &err), [](mpg123_handle* h) { mpg123_delete(h); });
    if (!mh)
        throw MediaError(NotMp3);
    // Quiet: libmpg123 would otherwise print its complaints to stderr. No resync: junk in the
    // middle of the stream is damage, not something to skip over silently.
    mpg123_param(mh.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_NO_RESYNC, 0);
    mpg123_format_none(mh.get());
    const long* rates = nullptr;
    std::size_t count = 0;
    mpg123_rates(&rates, &count);
    for (std::size_t i = 0; i < count; ++i)
        mpg123_format(mh.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    return mh;
}

// An open decoder on checked bytes: the format, and the length proved by a scan of every frame.
struct Checked
{
    MemoryReader reader;
    Decoder mh{nullptr, nullptr};
    long rate = 0;
    int channels = 0;
    off_t scanned = 0;
};

void openOn(const std::vector<unsigned char>& data, Checked& c)
{
    c.reader = MemoryReader{&data};
    c.mh = newDecoder();
    mpg123_handle* mh = c.mh.get();
    if (mpg123_replace_reader_handle(mh, readMemory, seekMemory, nullptr) != MPG123_OK ||
        mpg123_open_handle(mh, &c.reader) != MPG123_OK)
        throw MediaError(NotMp3);
    int encoding = 0;
    if (mpg123_getformat(mh, &c.rate, &c.channels, &encoding) != MPG123_OK || c.rate <= 0 || c.channels <= 0)
        throw MediaError(NotMp3);
}

void check(const std::vector<unsigned char>& data, Checked& c)
{
    if (data.empty())
        throw MediaError(FileEmpty);
    openOn(data, c);
    mpg123_handle* mh = c.mh.get();

    // The header's length (from the encoder's info frame, or estimated from the size) against a count of
    // the frames really there: a truncated file or one with a hole declares more than it holds.
    const off_t declared = mpg123_length(mh);
    if (mpg123_scan(mh) != MPG123_OK)
        throw MediaError(FileDamaged);
    // Frames stitched together from different streams: a change of sample rate, layer, MPEG version or
    // channel count between frames, or more frames than the encoder's info frame counted. The decoder
    // cannot play on across such a change in the format it was opened with, and which frames come first
    // depends on where decoding starts: it would sound a moment of the melody, or nothing.
    long stitched = 0;
    if (mpg123_getstate(mh, MPG123_FRANKENSTEIN, &stitched, nullptr) != MPG123_OK || stitched != 0)
        throw MediaError(FileDamaged);
    c.scanned = mpg123_length(mh);
    if (declared <= 0 || c.scanned <= 0)
        throw MediaError(NotMp3);
    if (c.scanned > static_cast<off_t>(kMaxSeconds) * c.rate)
        throw MediaError(MelodyTooLong);
    if (declared - c.scanned > kLengthTolerance || c.scanned - declared > kLengthTolerance)
        throw MediaError(FileDamaged);
}

} // namespace

MelodySource openMelody(const std::string& path)
{
    return openMelody(readWholeFile(path));
}

MelodySource openMelody(std::vector<unsigned char> bytes)
{
    MelodySource source;
    source.bytes = std::move(bytes);
    Checked checked;
    check(source.bytes, checked);
    source.rate = static_cast<unsigned>(checked.rate);
    source.channels = static_cast<unsigned>(checked.channels);
    source.length = static_cast<std::uint64_t>(checked.scanned);
    return source;
}

void checkMelody(const std::string& path)
{
    const std::vector<unsigned char> data = readWholeFile(path);
    Checked checked;
    check(data, checked);
}

struct MelodyDecoder::State
{
    std::shared_ptr<const MelodySource> source;
    Checked open;
    bool ended = false;
};

MelodyDecoder::MelodyDecoder(std::shared_ptr<const MelodySource> source, std::uint64_t from)
    : m_state(std::make_unique<State>())
{
    State& s = *m_state;
    s.source = std::move(source);
    try {
        openOn(s.source->bytes, s.open);
        // Scanned as the check scanned it, so that the decoder ends the stream where the check counted its
        // end: a stream that falls short of its encoder's info frame has its gapless trim dropped by the
        // scan, which a decoder that has not scanned would still apply. Gapless and without fuzzy seeking,
        // the seek lands on the very sample.
        if (mpg123_scan(s.open.mh.get()) != MPG123_OK ||
            (from > 0 && mpg123_seek(s.open.mh.get(), static_cast<off_t>(from), SEEK_SET) < 0))
            s.ended = true;
    } catch (const MediaError&) {
        s.ended = true;
    }
}

MelodyDecoder::~MelodyDecoder() = default;

std::size_t MelodyDecoder::read(std::int16_t* out, std::size_t frames)
{
    State& s = *m_state;
    const std::size_t frameBytes = s.source->channels * sizeof(std::int16_t);
    const std::size_t capacity = frames * frameBytes;
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    std::size_t filled = 0;
    while (!s.ended && filled < capacity) {
        std::size_t done = 0;
        const int rc = mpg123_read(s.open.mh.get(), bytes + filled, capacity - filled, &done);
        filled += done;
        if (rc == MPG123_NEW_FORMAT) {
            long r = 0;
            int c = 0;
            int e = 0;
            mpg123_getformat(s.open.mh.get(), &r, &c, &e);
            if (r != s.open.rate || c != s.open.channels)
                s.ended = true;
        } else if (rc != MPG123_OK) {
            s.ended = true;
        }
    }
    return filled / frameBytes;
}

} // namespace player
