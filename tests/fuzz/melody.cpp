// The melody check on damaged files: every input is either refused with one of the player's reasons or
// decoded into a melody within the player's bounds.
#include "FuzzCheck.h"
#include "player/MediaError.h"
#include "player/MelodyFile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<unsigned char> bytes(data, data + size);
    player::Melody melody;
    try {
        melody = player::decodeMelody(bytes);
    } catch (const player::MediaError& e) {
        ZARN_FUZZ_CHECK(e.code() >= player::FileEmpty && e.code() <= player::MelodyTooLong,
                        "refused with code %d: %s", e.code(), e.what());
        return 0;
    }
    ZARN_FUZZ_CHECK(melody.rate >= 8000 && melody.rate <= 48000, "rate %u", melody.rate);
    ZARN_FUZZ_CHECK(melody.channels == 1 || melody.channels == 2, "%u channels", melody.channels);
    ZARN_FUZZ_CHECK(melody.samples.size() % melody.channels == 0, "%zu samples over %u channels",
                    melody.samples.size(), melody.channels);
    ZARN_FUZZ_CHECK(melody.frames() > 0 &&
                        melody.frames() <= std::uint64_t{player::kMaxSeconds} * melody.rate,
                    "%llu frames at %u Hz", static_cast<unsigned long long>(melody.frames()), melody.rate);
    return 0;
}
