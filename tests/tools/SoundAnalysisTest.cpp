// The tone read off a recording: the playback tests tell where the melody stands by it.
#include "SoundAnalysis.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace {

constexpr unsigned kRate = 44100;

// Pieces of a recording: a tone (or silence, at 0 Hz) for so many milliseconds.
struct Piece
{
    double hz;
    unsigned ms;
};

std::vector<std::int16_t> recording(std::initializer_list<Piece> pieces)
{
    std::vector<std::int16_t> out;
    for (const Piece& p : pieces) {
        const std::size_t frames = kRate * p.ms / 1000;
        for (std::size_t i = 0; i < frames; ++i) {
            const double phase = 2.0 * std::numbers::pi * p.hz * static_cast<double>(i) / kRate;
            out.push_back(static_cast<std::int16_t>(p.hz > 0 ? 16000.0 * std::sin(phase + 0.3) : 0.0));
        }
    }
    return out;
}

TEST(ZeroCrossingHz, ReadsTheToneOfTheSoundAlone)
{
    const struct
    {
        const char* name;
        std::vector<std::int16_t> samples;
        double hz;
    } cases[] = {
        {"a steady tone", recording({{440, 150}}), 440},
        {"a higher one", recording({{660, 150}}), 660},
        // A stalled server that catches up drains a stream faster than it is filled: the tone comes in
        // pieces. Timed across the gaps, these read as 352 and 235 Hz.
        {"a short gap", recording({{440, 100}, {0, 30}, {440, 20}}), 440},
        {"a long gap", recording({{440, 60}, {0, 70}, {440, 20}}), 440},
        {"silence before and after", recording({{0, 40}, {880, 60}, {0, 50}}), 880},
        {"silence", recording({{0, 150}}), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(probe::zeroCrossingHz(c.samples, kRate), c.hz, 1.0);
    }
}

} // namespace
