// The melody check and its streamed decode on damaged files: every input is either refused with one of the
// player's reasons or opened within the player's bounds, and then decoded as the player decodes it: in
// pieces of the sizes the sound server asks for, from the start or from a frame an earlier stream reached
// (a pause held across a server restart), up to the length the check counted or the first short piece,
// which the player takes as the end. The pieces' sizes and the first frame come from a hash of the input,
// so every corpus file is still a plain MP3 and its replay repeats the same pieces.
#include "FuzzCheck.h"
#include "player/MediaError.h"
#include "player/MelodyFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

// The most samples one MPEG frame holds.
constexpr std::size_t kFrameSlack = 1152;

std::uint64_t hashOf(const std::uint8_t* data, std::size_t size)
{
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 1099511628211ull;
    return hash;
}

// A piece as the sound server asks for one: mostly a block of a few thousand frames, sometimes a few.
std::size_t pieceSize(std::mt19937_64& random)
{
    switch (random() % 4) {
    case 0:
        return 1 + random() % 7;
    case 1:
        return 1 + random() % 1152;
    default:
        return 1 + random() % 8192;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::shared_ptr<const player::MelodySource> source;
    try {
        source = std::make_shared<const player::MelodySource>(
            player::openMelody(std::vector<unsigned char>(data, data + size)));
    } catch (const player::MediaError& e) {
        ZARN_FUZZ_CHECK(e.code() >= player::FileEmpty && e.code() <= player::MelodyTooLong,
                        "refused with code %d: %s", e.code(), e.what());
        return 0;
    }
    const player::MelodySource& m = *source;
    ZARN_FUZZ_CHECK(m.rate >= 8000 && m.rate <= 48000, "rate %u", m.rate);
    ZARN_FUZZ_CHECK(m.channels == 1 || m.channels == 2, "%u channels", m.channels);
    ZARN_FUZZ_CHECK(m.frames() > 0 && m.frames() <= std::uint64_t{player::kMaxSeconds} * m.rate,
                    "%llu frames at %u Hz", static_cast<unsigned long long>(m.frames()), m.rate);

    // The whole stream in one piece, one frame more than counted: what any other pieces must give.
    std::vector<std::int16_t> whole((m.frames() + 1) * m.channels);
    const std::size_t wholeFrames = player::MelodyDecoder(source, 0).read(whole.data(), m.frames() + 1);
    whole.resize(wholeFrames * m.channels);
    // What the check accepts plays through: the stream holds what was counted, give or take the last MPEG
    // frame, which a damaged file may end inside.
    ZARN_FUZZ_CHECK(wholeFrames <= m.frames() && wholeFrames + kFrameSlack >= m.frames(),
                    "%zu frames decoded of the %llu counted", wholeFrames,
                    static_cast<unsigned long long>(m.frames()));

    std::mt19937_64 random(hashOf(data, size));
    // A stream starts inside the melody only where an earlier one had got to.
    const std::uint64_t from = random() % 2 || wholeFrames == 0 ? 0 : random() % wholeFrames;
    player::MelodyDecoder decoder(source, from);
    std::uint64_t written = from;
    std::vector<std::int16_t> piece;
    while (written < m.frames()) {
        const std::size_t asked = std::min<std::uint64_t>(pieceSize(random), m.frames() - written);
        piece.assign(asked * m.channels, 0); // exactly the room asked for, so that an overrun is caught
        const std::size_t count = decoder.read(piece.data(), asked);
        ZARN_FUZZ_CHECK(count <= asked, "%zu frames into room for %zu", count, asked);
        ZARN_FUZZ_CHECK(written + count <= wholeFrames, "%zu frames at frame %llu, past the stream's %zu",
                        count, static_cast<unsigned long long>(written), wholeFrames);
        // From the start, the pieces are the whole stream's. From inside, a damaged stream's last frame may
        // be decoded a little differently from the whole's, which the ear does not tell.
        ZARN_FUZZ_CHECK(from > 0 ||
                            std::equal(piece.begin(), piece.begin() + static_cast<long>(count * m.channels),
                                       whole.begin() + static_cast<long>(written * m.channels)),
                        "the piece at frame %llu (%zu frames) is not the whole stream's",
                        static_cast<unsigned long long>(written), count);
        written += count;
        if (count < asked) {
            // Taken as the end: nothing is left behind it.
            ZARN_FUZZ_CHECK(decoder.read(piece.data(), asked) == 0, "more after a short piece at frame %llu",
                            static_cast<unsigned long long>(written));
            break;
        }
    }
    return 0;
}
