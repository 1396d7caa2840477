#include "Master.h"

#include "Loudness.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace sounds {
namespace {

constexpr std::size_t kLookAhead = kRate / 500; // 2 ms
constexpr double kRelease = 1.0 / (0.08 * kRate);

void MakeMono(Stereo& sound) {
    for (std::size_t i = 0; i < sound.Frames(); ++i)
        sound.left[i] = sound.right[i] = 0.5f * (sound.left[i] + sound.right[i]);
}

double LoudnessOf(const Stereo& sound, double window) {
    const Channels channels{sound.left, sound.right};
    return window > 0 ? LoudestLufs(channels, kRate, window) : Loudness(channels, kRate);
}

void Scale(Stereo& sound, double db) {
    const auto gain = static_cast<float>(std::pow(10.0, db / 20.0));
    for (std::size_t i = 0; i < sound.Frames(); ++i) {
        sound.left[i] *= gain;
        sound.right[i] *= gain;
    }
}

// The gain each sample may have is the least any sample within the look-ahead needs; it
// recovers slowly after a peak, and is smoothed over the look-ahead, so it is already down
// when the peak arrives and never jumps. A peak is what a converter makes of the samples, which
// can lie between two of them.
void Limit(Stereo& sound, double ceilingDb) {
    const double ceiling = std::pow(10.0, ceilingDb / 20.0);
    const std::size_t frames = sound.Frames();
    // A mono sound's sides are the same: its peaks are found once.
    const std::vector<float> left = TruePeaks(sound.left);
    const std::vector<float> right = sound.right == sound.left ? left : TruePeaks(sound.right);
    std::vector<double> needed(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double peak = std::max(left[i], right[i]);
        needed[i] = peak > ceiling ? ceiling / peak : 1.0;
    }
    // The least needed over [i, i + kLookAhead), by a monotonic queue.
    std::vector<double> least(frames);
    std::deque<std::size_t> window;
    for (std::size_t j = 0; j < frames + kLookAhead; ++j) {
        if (j < frames) {
            while (!window.empty() && needed[window.back()] >= needed[j])
                window.pop_back();
            window.push_back(j);
        }
        if (j + 1 >= kLookAhead) {
            const std::size_t i = j + 1 - kLookAhead;
            if (i >= frames)
                break;
            while (window.front() < i)
                window.pop_front();
            least[i] = needed[window.front()];
        }
    }
    double held = 1.0;
    for (std::size_t i = 0; i < frames; ++i) {
        held = std::min(least[i], held + (1.0 - held) * kRelease);
        least[i] = held;
    }
    double sum = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        sum += least[i] - (i >= kLookAhead ? least[i - kLookAhead] : 1.0);
        const double gain = 1.0 + sum / kLookAhead;
        sound.left[i] = static_cast<float>(sound.left[i] * gain);
        sound.right[i] = static_cast<float>(sound.right[i] * gain);
    }
}

} // namespace

Level Master(Stereo& sound, int channels, double loudness, double ceiling, double window) {
    if (channels == 1)
        MakeMono(sound);
    // Limiting takes some of a gain back, so the gain is found again until it is right, each
    // step made larger by what the limiter took of the one before.
    double before = LoudnessOf(sound, window), applied = 0;
    for (int pass = 0; pass < 8; ++pass) {
        const double now = pass == 0 ? before : LoudnessOf(sound, window);
        const double shortBy = loudness - now;
        if (pass > 0 && std::abs(shortBy) < 0.01)
            break;
        const double kept = pass == 0 ? 1.0 : std::clamp((now - before) / applied, 0.25, 1.0);
        before = now;
        applied = shortBy / kept;
        Scale(sound, applied);
        Limit(sound, ceiling);
    }
    const Channels sides{sound.left, sound.right};
    return {static_cast<double>(sound.Frames()) / kRate, LoudnessOf(sound, window),
            LoudestLufs(sides, kRate, kEffectWindow),
            TruePeakDb(channels == 1 ? Channels{sound.left} : sides)};
}

} // namespace sounds
