// The generated files as the game plays them: each opened by the media player the game uses for
// its kind, mixed by SDL into its disk driver, and what came out measured: sound at the game's
// loudness, no clipping, for as long as the file lasts, the decoders printing nothing; the two
// marks told apart; the win rising, the loss falling and the draw coming back to where it began.
#include "tests/media/media_test.h"

#include <map>

using namespace media_test;

namespace {

// How long the file's own content lasts: a WAV's samples, the WAV an MP3 was made from, a MIDI
// file's events through its tempo map.
double ContentSeconds(const AnsiString& name) {
    const std::string extension = Extension(name);
    if (extension == ".wav")
        return ReadWav(ReadAll(Built(name))).Seconds();
    if (extension == ".mp3")
        return ReadWav(ReadAll(Mp3Source(name))).Seconds();
    return ReadMidi(ReadAll(Built(name))).seconds;
}

class Playing : public PlayingTest, public testing::WithParamInterface<GameSound> {};

INSTANTIATE_TEST_SUITE_P(Files, Playing, testing::ValuesIn(GameSounds()),
                         [](const testing::TestParamInfo<GameSound>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return "file_" + name;
                         });

} // namespace

// Loud enough and no louder than the rest (within 2 LU of the game's loudness, so all fifteen
// lie within a few dB of one another), peaks at least 1 dB below full scale, and sounding for
// about as long as the file: WAV and MP3 to within their fading tails, MIDI with its last notes
// ringing out after the end.
TEST_P(Playing, SoundsAtTheGamesLevelForItsLength) {
    const GameSound& sound = GetParam();
    const Mixed mixed = Play(Built(sound.name), OutputFor(sound.kind));
    const Span span = Audible(mixed);
    ASSERT_FALSE(span.empty) << "silence";
    const Mixed heard = Cut(mixed, span.first, span.last + 1);

    const double loudness = LoudnessOf(heard);
    const double peak = PeakDbOf(heard);
    RecordProperty("loudness", std::to_string(loudness));
    RecordProperty("peak", std::to_string(peak));
    RecordProperty("seconds", std::to_string(span.Seconds()));
    EXPECT_NEAR(loudness, sounds::kGameLoudness, 2.0);
    EXPECT_LE(peak, -1.0) << "at " << PeakSeconds(heard) << " s";
    EXPECT_EQ(Clipped(heard), 0u);
    EXPECT_EQ(mixed.printed, "") << "the decoders had something to say of the file";

    const double content = ContentSeconds(sound.name);
    if (Extension(sound.name) == ".mid") {
        EXPECT_GE(span.Seconds(), content - 1.0);
        EXPECT_LE(span.Seconds(), content + 3.0);
    } else {
        EXPECT_GE(span.Seconds(), content - std::min(3.0, 0.35 * content));
        EXPECT_LE(span.Seconds(), content + 0.06);
    }
}

// A player tells the marks apart by ear: the cross high and bright, the nought low and round.
TEST_F(PlayingTest, CrossAndNoughtSoundDifferent) {
    std::map<AnsiString, std::vector<double>> spectra;
    for (const AnsiString& name : {SoundCross, SoundNought}) {
        const Mixed mixed = Play(Built(name), TMediaOutput::Channel);
        const Span span = Audible(mixed);
        ASSERT_FALSE(span.empty) << name;
        spectra[name] = Spectrum(mixed, span.first, span.last + 1);
    }
    const auto& cross = spectra[SoundCross];
    const auto& nought = spectra[SoundNought];
    EXPECT_GE(CentroidHz(cross), 2.0 * CentroidHz(nought))
        << "centroids " << CentroidHz(cross) << " and " << CentroidHz(nought) << " Hz";
    EXPECT_GE(Semitones(DominantHz(nought), DominantHz(cross)), 12.0)
        << "pitches " << DominantHz(cross) << " and " << DominantHz(nought) << " Hz";
}

// The pitch that leads at the start of a result sound against the one held later on: the win
// climbs an octave, the loss sinks, the draw ends where it began.
TEST_F(PlayingTest, WinRisesLossFallsDrawComesBack) {
    const struct {
        AnsiString name;
        double least, most; // semitones from the start to later on
    } cases[] = {{SoundWin, 11.5, 12.5}, {SoundLoss, -4.0, -2.0}, {SoundDraw, -0.5, 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Mixed mixed = Play(Built(c.name), TMediaOutput::Channel);
        const Span span = Audible(mixed);
        ASSERT_FALSE(span.empty);
        const std::size_t length = span.last - span.first;
        const double start = DominantHz(Spectrum(mixed, span.first, span.first + kRate / 5));
        const double later = DominantHz(
            Spectrum(mixed, span.first + length * 45 / 100, span.first + length * 70 / 100));
        const double moved = Semitones(start, later);
        EXPECT_GE(moved, c.least) << start << " Hz to " << later << " Hz";
        EXPECT_LE(moved, c.most) << start << " Hz to " << later << " Hz";
    }
}
