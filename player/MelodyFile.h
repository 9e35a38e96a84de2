#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace player {

// A checked melody kept as its MP3 bytes, a tenth of its decoded size: it is decoded as it plays.
struct MelodySource
{
    unsigned rate = 0;
    unsigned channels = 0;
    std::uint64_t length = 0; // frames, as the scan of every MPEG frame counted them
    std::vector<unsigned char> bytes;

    std::uint64_t frames() const { return length; }
};

// Bounds that keep a bad file from holding up the caller: an alarm melody is small and short.
inline constexpr std::uint64_t kMaxFileBytes = 16u << 20;
inline constexpr unsigned kMaxSeconds = 180;

// Reads and checks the whole MP3 file (every frame scanned, nothing decoded); throws MediaError with the
// reason it is unusable.
MelodySource openMelody(const std::string& path);
// The same checks on bytes already read.
MelodySource openMelody(std::vector<unsigned char> bytes);

// The same checks, keeping nothing.
void checkMelody(const std::string& path);

// Decodes a checked melody piece by piece, from any frame on.
class MelodyDecoder
{
public:
    MelodyDecoder(std::shared_ptr<const MelodySource> source, std::uint64_t from);
    ~MelodyDecoder();
    MelodyDecoder(const MelodyDecoder&) = delete;
    MelodyDecoder& operator=(const MelodyDecoder&) = delete;

    // Fills `out` with up to `frames` frames; fewer only at the end of the stream, or where it cannot be
    // decoded, which is taken as its end.
    std::size_t read(std::int16_t* out, std::size_t frames);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace player
