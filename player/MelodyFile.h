#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace player {

// A whole melody decoded to interleaved signed 16-bit samples.
struct Melody
{
    unsigned rate = 0;
    unsigned channels = 0;
    std::vector<std::int16_t> samples;

    std::uint64_t frames() const { return channels ? samples.size() / channels : 0; }
};

// Bounds that keep a bad file from holding up the caller: an alarm melody is small and short.
inline constexpr std::uint64_t kMaxFileBytes = 16u << 20;
inline constexpr unsigned kMaxSeconds = 180;

// Reads, checks and decodes the whole MP3 file; throws MediaError with the reason it is unusable.
Melody loadMelody(const std::string& path);

// The same checks without the decode: the file read and every frame scanned, a tenth of the work.
void checkMelody(const std::string& path);

// The same checks and decode on bytes already in memory.
Melody decodeMelody(const std::vector<unsigned char>& data);

} // namespace player
