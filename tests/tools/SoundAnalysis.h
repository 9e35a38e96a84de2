#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace probe {

// Root mean square of the samples, 1.0 for a full-scale square wave; NaN for no samples.
double rms(std::span<const std::int16_t> samples);

// Frequency of a tone from its zero crossings (with a small dead band against noise around zero), timed
// within the pieces of sound only: gaps of silence longer than 5 ms are left out.
double zeroCrossingHz(std::span<const std::int16_t> samples, unsigned rate);

// First and last sample from `from` on whose magnitude exceeds `level` (about -40 dBFS by default).
std::optional<std::size_t> firstSound(std::span<const std::int16_t> samples, std::size_t from = 0,
                                      int level = 330);
std::optional<std::size_t> lastSound(std::span<const std::int16_t> samples, std::size_t from = 0,
                                     int level = 330);

struct Window
{
    std::size_t begin;
    double rms;
    double hz;
};

// The recording cut into windows of `frames` samples, each with its level and tone.
std::vector<Window> windows(std::span<const std::int16_t> samples, unsigned rate, std::size_t frames);

} // namespace probe
