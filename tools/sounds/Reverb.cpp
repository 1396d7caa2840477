#include "Reverb.h"

#include <array>

namespace sounds {
namespace {

// Delay lengths in samples at 44.1 kHz, mutually prime so the echoes never line up.
constexpr std::array<int, 8> kCombs{1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr std::array<int, 4> kAllPasses{556, 441, 341, 225};
constexpr int kStereoSpread = 23;
constexpr double kInputGain = 0.015;

class Comb {
public:
    explicit Comb(int length) : buffer_(static_cast<std::size_t>(length), 0.0) {}
    double Process(double input, double feedback, double damping) {
        const double output = buffer_[at_];
        filtered_ = output * (1.0 - damping) + filtered_ * damping;
        buffer_[at_] = input + filtered_ * feedback;
        at_ = at_ + 1 == buffer_.size() ? 0 : at_ + 1;
        return output;
    }

private:
    std::vector<double> buffer_;
    std::size_t at_ = 0;
    double filtered_ = 0.0;
};

class AllPass {
public:
    explicit AllPass(int length) : buffer_(static_cast<std::size_t>(length), 0.0) {}
    double Process(double input) {
        const double delayed = buffer_[at_];
        buffer_[at_] = input + delayed * 0.5;
        at_ = at_ + 1 == buffer_.size() ? 0 : at_ + 1;
        return delayed - input;
    }

private:
    std::vector<double> buffer_;
    std::size_t at_ = 0;
};

std::vector<float> OneSide(const std::vector<float>& send, int spread, double size,
                           double damping) {
    std::vector<Comb> combs;
    for (int length : kCombs)
        combs.emplace_back(length + spread);
    std::vector<AllPass> allPasses;
    for (int length : kAllPasses)
        allPasses.emplace_back(length + spread);
    const double feedback = 0.7 + 0.28 * size;
    const double damp = 0.4 * damping;

    std::vector<float> out(send.size());
    for (std::size_t i = 0; i < send.size(); ++i) {
        const double input = send[i] * kInputGain;
        double sum = 0.0;
        for (Comb& comb : combs)
            sum += comb.Process(input, feedback, damp);
        for (AllPass& allPass : allPasses)
            sum = allPass.Process(sum);
        out[i] = static_cast<float>(sum);
    }
    return out;
}

} // namespace

Stereo Room(const std::vector<float>& send, double size, double damping) {
    Stereo wet;
    wet.left = OneSide(send, 0, size, damping);
    wet.right = OneSide(send, kStereoSpread, size, damping);
    return wet;
}

void Echo(Stereo& sound, double seconds, double feedback, double level) {
    const auto delay = static_cast<std::size_t>(seconds * kRate);
    const Stereo dry = sound;
    // Each repeat is the one before, delayed and weakened, on the other side.
    std::vector<float> repeat(dry.Frames(), 0.0f);
    for (std::size_t i = 0; i < dry.Frames(); ++i)
        repeat[i] = 0.5f * (dry.left[i] + dry.right[i]);
    double gain = level;
    for (int n = 1; gain > 0.01; ++n, gain *= feedback) {
        std::vector<float>& side = n % 2 == 1 ? sound.right : sound.left;
        const std::size_t offset = delay * static_cast<std::size_t>(n);
        for (std::size_t i = 0; i + offset < side.size(); ++i)
            side[i + offset] += static_cast<float>(gain * repeat[i]);
    }
}

} // namespace sounds
