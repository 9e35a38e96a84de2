#include "SoundAnalysis.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace probe {

double rms(std::span<const std::int16_t> samples)
{
    // Nothing recorded is no silence: a NaN fails every comparison made with it.
    if (samples.empty())
        return std::numeric_limits<double>::quiet_NaN();
    double sum = 0.0;
    for (const std::int16_t s : samples)
        sum += static_cast<double>(s) * s;
    return std::sqrt(sum / static_cast<double>(samples.size())) / 32768.0;
}

double zeroCrossingHz(std::span<const std::int16_t> samples, unsigned rate)
{
    constexpr int kDeadBand = 100;
    // Silence this long is a gap, not part of a period (half a period of 100 Hz): a tone heard in pieces,
    // as when a server that stalled catches up faster than its streams can follow, keeps its pitch. Only
    // the crossings within each piece are timed, never the join across a gap.
    const std::size_t gap = rate / 200;
    int side = 0;
    std::size_t crossings = 0; // in the current piece
    std::size_t first = 0;
    std::size_t last = 0;
    std::size_t loud = 0; // the last sample outside the dead band
    std::size_t halfPeriods = 0;
    std::size_t spanned = 0;
    const auto endPiece = [&] {
        if (crossings >= 2) {
            halfPeriods += crossings - 1;
            spanned += last - first;
        }
        crossings = 0;
        side = 0;
    };
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const int now = samples[i] > kDeadBand ? 1 : samples[i] < -kDeadBand ? -1 : 0;
        if (now == 0)
            continue;
        if (side != 0 && i - loud > gap)
            endPiece();
        loud = i;
        if (now == side)
            continue;
        if (side != 0) {
            if (crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
        side = now;
    }
    endPiece();
    if (halfPeriods < 2)
        return 0.0;
    // Half a period between neighbouring crossings.
    return static_cast<double>(halfPeriods) / 2.0 * rate / static_cast<double>(spanned);
}

std::optional<std::size_t> firstSound(std::span<const std::int16_t> samples, std::size_t from, int level)
{
    for (std::size_t i = from; i < samples.size(); ++i)
        if (std::abs(samples[i]) > level)
            return i;
    return std::nullopt;
}

std::optional<std::size_t> lastSound(std::span<const std::int16_t> samples, std::size_t from, int level)
{
    for (std::size_t i = samples.size(); i > from; --i)
        if (std::abs(samples[i - 1]) > level)
            return i - 1;
    return std::nullopt;
}

std::vector<Window> windows(std::span<const std::int16_t> samples, unsigned rate, std::size_t frames)
{
    std::vector<Window> out;
    for (std::size_t begin = 0; frames > 0 && begin + frames <= samples.size(); begin += frames) {
        const auto part = samples.subspan(begin, frames);
        out.push_back({begin, rms(part), zeroCrossingHz(part, rate)});
    }
    return out;
}

} // namespace probe
