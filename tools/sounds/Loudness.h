// How loud a sound is, as a listener hears it and as broadcasters measure it (ITU-R BS.1770):
// each channel weighted by the K curve (a shelf that lifts the highs as the head does, and a
// cut below 40 Hz), mean power over 400 ms blocks that overlap by 75 %, blocks quieter than
// -70 LUFS left out, then blocks 10 LU below the rest. The sounds' levels are set by it, and the
// tests measure what the mixer played with it. Header only: the generator and the tests share it.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

namespace sounds {

// The levels the game's sounds are made to, in LUFS, as the mixer plays them. The result sounds,
// heard on their own, keep a broadcaster's level over their whole length, and their loudest
// 0.4 s lie 2 to 3 LU over a move's: the game's end is what the player must hear, over the move
// that made it. A move's sound must stand out over any piece playing, so the move effects'
// loudest 0.4 s (their momentary loudness) lie 6 dB over the music's loudest 3 s (its
// short-term loudness).
inline constexpr double kEffectLoudness = -18.1;                 // loudest 0.4 s
inline constexpr double kResultLoudness = -18.0;                 // integrated
inline constexpr double kMusicLoudness = -24.1;                  // loudest 3 s
inline constexpr double kEffectWindow = 0.4, kMusicWindow = 3.0; // seconds

// Where each kind's peaks may reach as played, between samples too (true peak), in dB of full
// scale. A move and a result sound may fall together on a piece's loudest peak; their own peaks
// seldom meet, so what the three reach together (which the tests measure) stays 1 dB under full
// scale, though the ceilings add up to a little more.
inline constexpr double kEffectCeiling = -8.0;
inline constexpr double kResultCeiling = -9.0;
inline constexpr double kMusicCeiling = -14.5;

// One biquad section, direct form I.
class Biquad {
public:
    Biquad(double b0, double b1, double b2, double a1, double a2)
        : b0_(b0), b1_(b1), b2_(b2), a1_(a1), a2_(a2) {}
    double Process(double x) {
        const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
        x2_ = x1_;
        x1_ = x;
        y2_ = y1_;
        y1_ = y;
        return y;
    }

private:
    double b0_, b1_, b2_, a1_, a2_;
    double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

// The K weighting's two stages at any sample rate, from their analogue prototypes.
class KWeighting {
public:
    explicit KWeighting(int rate) : shelf_(Shelf(rate)), highPass_(HighPass(rate)) {}
    double Process(double x) { return highPass_.Process(shelf_.Process(x)); }

private:
    // +4 dB above about 1.7 kHz.
    static Biquad Shelf(int rate) {
        const double k = std::tan(std::numbers::pi * 1681.974450955533 / rate);
        const double q = 0.7071752369554196;
        const double vh = std::pow(10.0, 3.999843853973347 / 20.0);
        const double vb = std::pow(vh, 0.4996667741545416);
        const double a0 = 1.0 + k / q + k * k;
        return Biquad((vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0,
                      (vh - vb * k / q + k * k) / a0, 2.0 * (k * k - 1.0) / a0,
                      (1.0 - k / q + k * k) / a0);
    }
    // A high pass at 38 Hz.
    static Biquad HighPass(int rate) {
        const double k = std::tan(std::numbers::pi * 38.13547087602444 / rate);
        const double q = 0.5003270373238773;
        const double a0 = 1.0 + k / q + k * k;
        return Biquad(1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0);
    }
    Biquad shelf_, highPass_;
};

using Channels = std::vector<std::span<const float>>;

// Integrated loudness in LUFS of the channels (each the same length), counted as played: a
// mono sound is given twice, once for each side. A sound shorter than a block is one block.
inline double Loudness(const Channels& channels, int rate) {
    const std::size_t frames = channels.empty() ? 0 : channels[0].size();
    const std::size_t hop = static_cast<std::size_t>(rate) / 10; // a block is four hops
    // The weighted energy of every hop, all channels summed.
    std::vector<double> hops(frames / hop + 1, 0.0);
    for (const auto& channel : channels) {
        KWeighting weighting(rate);
        for (std::size_t i = 0; i < frames; ++i) {
            const double w = weighting.Process(channel[i]);
            hops[i / hop] += w * w;
        }
    }
    std::vector<double> powers;
    if (frames < 4 * hop) {
        double sum = 0.0;
        for (double e : hops)
            sum += e;
        if (frames > 0)
            powers.push_back(sum / static_cast<double>(frames));
    } else {
        for (std::size_t first = 0; (first + 4) * hop <= frames; ++first)
            powers.push_back((hops[first] + hops[first + 1] + hops[first + 2] + hops[first + 3]) /
                             static_cast<double>(4 * hop));
    }
    auto lufs = [](double power) { return -0.691 + 10.0 * std::log10(std::max(power, 1e-20)); };
    auto gatedMean = [&](double gate) {
        double sum = 0.0;
        std::size_t count = 0;
        for (double p : powers)
            if (lufs(p) > gate) {
                sum += p;
                ++count;
            }
        return count == 0 ? 0.0 : sum / static_cast<double>(count);
    };
    const double ungated = gatedMean(-70.0);
    return lufs(gatedMean(lufs(ungated) - 10.0));
}

// The loudness of the loudest stretch of `seconds` (steps of 100 ms), in LUFS, ungated: over
// 0.4 s the momentary loudness, over 3 s the short-term loudness. A sound shorter than the
// stretch is heard with silence after it.
inline double LoudestLufs(const Channels& channels, int rate, double seconds) {
    const std::size_t frames = channels.empty() ? 0 : channels[0].size();
    const std::size_t hop = static_cast<std::size_t>(rate) / 10;
    const auto hops = static_cast<std::size_t>(std::lround(seconds * 10));
    std::vector<double> energy(frames / hop + hops, 0.0);
    for (const auto& channel : channels) {
        KWeighting weighting(rate);
        for (std::size_t i = 0; i < frames; ++i) {
            const double w = weighting.Process(channel[i]);
            energy[i / hop] += w * w;
        }
    }
    double loudest = 0, sum = 0;
    for (std::size_t i = 0; i < energy.size(); ++i) {
        sum += energy[i] - (i >= hops ? energy[i - hops] : 0.0);
        loudest = std::max(loudest, sum);
    }
    return -0.691 + 10.0 * std::log10(std::max(loudest / static_cast<double>(hops * hop), 1e-20));
}

// What the signal reaches between and at its samples, as a converter would play it: four points
// a sample (ITU-R BS.1770's true peak), each found by a windowed sinc over 32 samples around it.
// Entry i is the highest of |x| over [i, i + 1).
inline std::vector<float> TruePeaks(std::span<const float> x) {
    constexpr int kHalf = 16, kPhases = 4;
    static const auto taps = [] {
        std::vector<std::vector<double>> t(kPhases, std::vector<double>(2 * kHalf));
        for (int p = 1; p < kPhases; ++p) {
            double sum = 0;
            for (int k = 0; k < 2 * kHalf; ++k) {
                const double at = k - (kHalf - 1) - static_cast<double>(p) / kPhases;
                const double sinc = std::sin(std::numbers::pi * at) / (std::numbers::pi * at);
                const double window = 0.5 + 0.5 * std::cos(std::numbers::pi * at / kHalf);
                sum += t[p][k] = sinc * window;
            }
            for (double& tap : t[p])
                tap /= sum;
        }
        return t;
    }();
    const auto n = static_cast<std::ptrdiff_t>(x.size());
    std::vector<float> peaks(x.size());
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        double peak = std::abs(x[static_cast<std::size_t>(i)]);
        for (int p = 1; p < kPhases; ++p) {
            double y = 0;
            for (int k = 0; k < 2 * kHalf; ++k) {
                const std::ptrdiff_t j = i + k - (kHalf - 1);
                if (j >= 0 && j < n)
                    y += taps[p][static_cast<std::size_t>(k)] * x[static_cast<std::size_t>(j)];
            }
            peak = std::max(peak, std::abs(y));
        }
        peaks[static_cast<std::size_t>(i)] = static_cast<float>(peak);
    }
    return peaks;
}

// The highest true peak of the channels, in dB of full scale.
inline double TruePeakDb(const Channels& channels) {
    double peak = 0.0;
    for (const auto& c : channels)
        for (float s : TruePeaks(c))
            peak = std::max(peak, static_cast<double>(s));
    return 20.0 * std::log10(std::max(peak, 1e-10));
}

// The highest sample, in dB of full scale.
inline double PeakDb(const Channels& channels) {
    double peak = 0.0;
    for (const auto& c : channels)
        for (float s : c)
            peak = std::max(peak, static_cast<double>(std::abs(s)));
    return 20.0 * std::log10(std::max(peak, 1e-10));
}

} // namespace sounds
