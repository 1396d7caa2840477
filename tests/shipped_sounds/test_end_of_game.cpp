// The moment a game ends, as the mixer plays it: the mark's sound on the click, the result's
// within 10 ms on another player, both over whatever piece is playing. Nothing may clip, the
// result must stand over the move without clashing with it, every file's true peaks stay under
// its kind's ceiling, and a MIDI piece is over when its sound is.
#include "tests/shipped_sounds/media_test.h"

#include <map>

using namespace media_test;

namespace {

const AnsiString kMoves[] = {SoundCross, SoundNought};
const AnsiString kResults[] = {SoundWin, SoundLoss, SoundDraw};

// Each file is played once for the whole suite: the sums below take every piece with every
// pair of sounds.
class EndOfGame : public PlayingTest {
protected:
    static void TearDownTestSuite() { Played().clear(); }

    const Mixed& Heard(const AnsiString& name, TMediaOutput output) {
        auto found = Played().find(name);
        if (found == Played().end())
            found = Played().emplace(name, Play(Built(name), output)).first;
        return found->second;
    }

private:
    static std::map<AnsiString, Mixed>& Played() {
        static std::map<AnsiString, Mixed> played;
        return played;
    }
};

// The highest sample of the two sounds mixed together, the second `delay` frames after the
// first, as a linear level.
double PeakTogether(const Mixed& first, const Mixed& second, std::size_t delay) {
    const std::size_t frames = std::max(first.left.size(), second.left.size() + delay);
    double peak = 0;
    for (std::size_t i = 0; i < frames; ++i)
        for (const auto side : {&Mixed::left, &Mixed::right}) {
            const auto& a = first.*side;
            const auto& b = second.*side;
            double sum = i < a.size() ? a[i] : 0.0;
            if (i >= delay && i - delay < b.size())
                sum += b[i - delay];
            peak = std::max(peak, std::abs(sum));
        }
    return peak;
}

double Db(double level) {
    return 20.0 * std::log10(std::max(level, 1e-10));
}

// The spectrum's lines between two frequencies: bins above their neighbours two either side,
// within `withinDb` of the strongest such line, each placed between bins by a parabola.
std::vector<double> Lines(const std::vector<double>& power, double fromHz, double toHz,
                          double withinDb) {
    std::vector<std::pair<double, double>> found; // power, Hz
    double strongest = 0;
    for (std::size_t i = 2; i + 2 < power.size(); ++i) {
        if (BinHz(i) < fromHz || BinHz(i) > toHz)
            continue;
        if (power[i] <= power[i - 1] || power[i] <= power[i + 1] || power[i] <= power[i - 2] ||
            power[i] <= power[i + 2])
            continue;
        const double a = std::log(power[i - 1] + 1e-30), b = std::log(power[i] + 1e-30),
                     c = std::log(power[i + 1] + 1e-30);
        const double shift = a - 2 * b + c < 0 ? 0.5 * (a - c) / (a - 2 * b + c) : 0.0;
        found.push_back({power[i], (static_cast<double>(i) + shift) * kRate / kFftSize});
        strongest = std::max(strongest, power[i]);
    }
    std::vector<double> lines;
    for (const auto& [p, hz] : found)
        if (10.0 * std::log10(p / strongest) >= -withinDb)
            lines.push_back(hz);
    return lines;
}

// How far two pitches are from a semitone apart in any octave (a minor second, a major
// seventh, a minor ninth...), in semitones: under half a semitone is a clash.
double FromSemitoneApart(double aHz, double bHz) {
    const double within = std::fmod(std::abs(Semitones(aHz, bHz)), 12.0);
    return std::min(std::abs(within - 1.0), std::abs(within - 11.0));
}

} // namespace

// Any move's sound with any result's (or the new game's, which may come while a move still
// rings) over any piece: the two sounds mixed at the delays the game allows, and their peak on
// the piece's own (wherever in the piece they fall), stay 1 dB under full scale.
TEST_F(EndOfGame, NothingClipsWhateverPlaysTogether) {
    std::vector<std::pair<std::string, double>> pairs; // names, their peak together
    for (const AnsiString& move : kMoves)
        for (const AnsiString& result :
             {SoundWin, SoundLoss, SoundDraw, static_cast<AnsiString>(SoundNewGame)}) {
            double peak = 0;
            for (const std::size_t delayMs : {0, 5, 10})
                peak = std::max(peak, PeakTogether(Heard(move, TMediaOutput::Channel),
                                                   Heard(result, TMediaOutput::Channel),
                                                   delayMs * kRate / 1000));
            pairs.push_back({move + " and " + result, peak});
        }
    double worst = 0;
    for (const AnsiString& piece : Pieces()) {
        const double piecePeak =
            std::pow(10.0, PeakDbOf(Heard(piece, TMediaOutput::MusicStream)) / 20.0);
        for (const auto& [names, peak] : pairs) {
            worst = std::max(worst, piecePeak + peak);
            EXPECT_LT(Db(piecePeak + peak), -1.0) << names << " over " << piece;
        }
    }
    Figure("worst_peak_db", Db(worst));
}

// The result of the game is what the player should hear: every result sound's loudest 0.4 s
// 2 to 3 LU over each move's, louder without drowning it.
TEST_F(EndOfGame, ResultStandsOverTheMove) {
    // Measured from each sound's first sample, wherever the device's start put it.
    auto loudest = [&](const AnsiString& name) {
        const Mixed& mixed = Heard(name, TMediaOutput::Channel);
        const Span span = Audible(mixed);
        return LoudestLufs(Cut(mixed, span.first, mixed.left.size()), 0.4);
    };
    for (const AnsiString& result : kResults)
        for (const AnsiString& move : kMoves) {
            const double margin = loudest(result) - loudest(move);
            Figure("margin_lu_" + result + "_" + move, margin);
            EXPECT_GE(margin, 2.0) << result << " over " << move;
            EXPECT_LE(margin, 3.0) << result << " over " << move;
        }
}

// The move's lines and the result's while the move still rings (its first 0.4 s) are nowhere
// a semitone apart, in any octave.
TEST_F(EndOfGame, MoveAndResultDoNotClash) {
    for (const AnsiString& move : kMoves) {
        const Mixed& moveHeard = Heard(move, TMediaOutput::Channel);
        const Span moveSpan = Audible(moveHeard);
        ASSERT_FALSE(moveSpan.empty) << move;
        const auto moveLines =
            Lines(Spectrum(moveHeard, moveSpan.first, moveSpan.last + 1), 200, 5000, 12);
        for (const AnsiString& result : kResults) {
            const Mixed& resultHeard = Heard(result, TMediaOutput::Channel);
            const Span resultSpan = Audible(resultHeard);
            ASSERT_FALSE(resultSpan.empty) << result;
            const auto resultLines =
                Lines(Spectrum(resultHeard, resultSpan.first, resultSpan.first + 2 * kRate / 5),
                      100, 5000, 12);
            for (double a : moveLines)
                for (double b : resultLines)
                    EXPECT_GE(FromSemitoneApart(a, b), 0.5)
                        << move << " at " << a << " Hz against " << result << " at " << b << " Hz";
        }
    }
}

namespace {

class EachRendered : public PlayingTest, public testing::WithParamInterface<GameSound> {};

std::vector<GameSound> Rendered() {
    std::vector<GameSound> rendered;
    for (const GameSound& sound : GameSounds())
        if (Extension(sound.name) != ".mid")
            rendered.push_back(sound);
    return rendered;
}

INSTANTIATE_TEST_SUITE_P(Files, EachRendered, testing::ValuesIn(Rendered()), ByFileName());

class EachMidi : public PlayingTest, public testing::WithParamInterface<AnsiString> {};

INSTANTIATE_TEST_SUITE_P(Files, EachMidi, testing::ValuesIn(Pieces(".mid")), ByFileName());

} // namespace

// What the mixer played reaches, between its samples too (as a converter plays them), no
// higher than its kind's ceiling.
TEST_P(EachRendered, TruePeakUnderItsCeiling) {
    const GameSound& sound = GetParam();
    const Mixed mixed = Play(Built(sound.name), OutputFor(sound.kind));
    const double ceiling = sound.kind == Kind::Effect  ? sounds::kEffectCeiling
                           : sound.kind == Kind::Music ? sounds::kMusicCeiling
                                                       : sounds::kResultCeiling;
    const double truePeak = sounds::TruePeakDb({mixed.left, mixed.right});
    Figure("true_peak_db", truePeak);
    EXPECT_LE(truePeak, ceiling + 0.02);
}

// The player says a MIDI piece has ended within 1.5 s of its last sound (louder than -60 dBFS),
// so the device can rest and the piece can be played again.
TEST_P(EachMidi, EndsWhenItsSoundDoes) {
    // Mixed at about twice real time (10 ms a buffer of 23 ms): at full speed the mixer runs on
    // by seconds of the piece while a busy machine keeps this thread from looking.
    setenv("SDL_DISKAUDIODELAY", "10", 1);
    const Mixed mixed = Play(Built(GetParam()), TMediaOutput::MusicStream);
    const Span span = Audible(mixed);
    ASSERT_FALSE(span.empty);
    const double late =
        (static_cast<double>(mixed.reportedEnd) - static_cast<double>(span.last)) / kRate;
    Figure("reported_after_last_sound_s", late);
    EXPECT_LE(late, 1.5);
}
