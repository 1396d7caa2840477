// The generated files as the game plays them: each opened by the media player the game uses for
// its kind, mixed by SDL into its disk driver, and what came out measured: sound at the game's
// loudness, no clipping, for as long as the file lasts, the decoders printing nothing; the two
// marks told apart; the win rising, the loss falling and the draw coming back to where it began.
#include "tests/shipped_sounds/media_test.h"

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

INSTANTIATE_TEST_SUITE_P(Files, Playing, testing::ValuesIn(GameSounds()), ByFileName());

} // namespace

// Each kind at its own level, as the mixer played it (within 0.25 LU, the encoder's loss made up
// in an MP3's source; a MIDI piece within 1.5 LU, trimmed by ear for one soundfont): a move's
// effect over its loudest 0.4 s, a result sound over its whole length, a piece over its loudest
// 3 s.
// Peaks at least 1 dB below full scale, nothing clipped, and sounding for about as long as the
// file: WAV and MP3 to within their fading tails, MIDI with its last notes ringing out after
// the end.
TEST_P(Playing, SoundsAtItsKindsLevelForItsLength) {
    const GameSound& sound = GetParam();
    const Mixed mixed = Play(Built(sound.name), OutputFor(sound.kind));
    const Span span = Audible(mixed);
    ASSERT_FALSE(span.empty) << "silence";
    const Mixed heard = Cut(mixed, span.first, span.last + 1);

    const double loudness = sound.kind == Kind::Effect  ? LoudestLufs(mixed, sounds::kEffectWindow)
                            : sound.kind == Kind::Music ? LoudestLufs(heard, sounds::kMusicWindow)
                                                        : LoudnessOf(heard);
    const double target = sound.kind == Kind::Effect  ? sounds::kEffectLoudness
                          : sound.kind == Kind::Music ? sounds::kMusicLoudness
                                                      : sounds::kResultLoudness;
    const double peak = PeakDbOf(heard);
    Figure("loudness_lufs", loudness);
    Figure("integrated_lufs", LoudnessOf(heard));
    Figure("peak_db", peak);
    Figure("seconds", span.Seconds());
    EXPECT_NEAR(loudness, target, Extension(sound.name) == ".mid" ? 1.5 : 0.25);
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

// The cross is bright but not harsh: its brightness (the spectrum's centre) in the range of a
// knock on wood, little above 10 kHz, nothing folded back from above half the sample rate, and
// nothing under its own pitch, so it does not sound an octave low.
TEST_F(PlayingTest, CrossIsBrightWithoutHarshness) {
    const Mixed mixed = Play(Built(SoundCross), TMediaOutput::Channel);
    const Span span = Audible(mixed);
    ASSERT_FALSE(span.empty);
    const auto power = Spectrum(mixed, span.first, span.last + 1);
    Figure("centroid_hz", CentroidHz(power));
    Figure("above_10k_db", BandDb(power, 10000, kRate));
    Figure("strongest_above_16k_db", StrongestAboveDb(power, 16000));
    Figure("below_e6_db", BandDb(power, 0, 1200));
    EXPECT_GE(CentroidHz(power), 1800.0);
    EXPECT_LE(CentroidHz(power), 3500.0);
    EXPECT_LE(BandDb(power, 10000, kRate), -25.0);
    EXPECT_LE(StrongestAboveDb(power, 16000), -70.0);
    EXPECT_LE(BandDb(power, 0, 1200), -30.0) << "energy below E6";
}

// The nought is low and round, yet knocks high enough for a laptop's or a phone's speaker,
// which hardly plays its fundamental (here a 500 Hz high pass): between 1 and 3 kHz it carries
// a fair share of its sound, not so much that it turns bright, and the speaker takes less of it
// away than of a plain tone on G4; the cross loses next to nothing there.
TEST_F(PlayingTest, NoughtCarriesToSmallSpeakers) {
    for (const AnsiString& name : {SoundNought, SoundCross}) {
        SCOPED_TRACE(name);
        const Mixed mixed = Play(Built(name), TMediaOutput::Channel);
        const Span span = Audible(mixed);
        ASSERT_FALSE(span.empty);
        const double lost = LoudestLufs(mixed, 0.4) - LoudestLufs(HighPassed(mixed, 500), 0.4);
        Figure("lost_under_500hz_db_" + name, lost);
        if (name != SoundNought) {
            EXPECT_LE(lost, 0.5);
            continue;
        }
        EXPECT_LE(lost, 3.8);
        const auto power = Spectrum(mixed, span.first, span.last + 1);
        Figure("from_1k_to_3k_db", BandDb(power, 1000, 3000));
        Figure("from_2k_to_4k_db", BandDb(power, 2000, 4000));
        EXPECT_GE(BandDb(power, 1000, 3000), -22.0);
        EXPECT_LE(BandDb(power, 1000, 3000), -17.5);
        EXPECT_GE(BandDb(power, 2000, 4000), -35.0);
    }
}

// Summed to one speaker nothing cancels (the two sides of a stereo file alike enough, and no
// 3 s stretch losing more than unrelated sides would), and little is spent under 20 Hz: what
// the game renders itself is filtered there, and so is the mix while FluidSynth plays, down to
// nothing under 5 Hz (its soundfont's reed organ samples carry an offset).
TEST_P(Playing, HoldsTogetherInMonoWithNothingUnder20Hz) {
    const GameSound& sound = GetParam();
    const Mixed mixed = Play(Built(sound.name), OutputFor(sound.kind));
    const Span span = Audible(mixed);
    ASSERT_FALSE(span.empty) << "silence";
    const Mixed heard = Cut(mixed, span.first, span.last + 1);
    Figure("subsonic_peak_db", SubsonicPeakDb(heard));
    Figure("under_5hz_peak_db", SubsonicPeakDb(heard, 5.0));
    EXPECT_LE(SubsonicPeakDb(heard), -45.0);
    if (Extension(sound.name) == ".mid")
        EXPECT_LE(SubsonicPeakDb(heard, 5.0), -60.0);
    if (Extension(sound.name) == ".wav")
        return; // mono: the same on both sides
    Figure("correlation", Correlation(heard));
    Figure("worst_mono_loss_db", WorstMonoLossDb(heard));
    EXPECT_GE(Correlation(heard), 0.3);
    EXPECT_LE(WorstMonoLossDb(heard), 3.0);
}

namespace {

class UnderEffects : public PlayingTest, public testing::WithParamInterface<GameSound> {};

std::vector<GameSound> Music() {
    std::vector<GameSound> music;
    for (const GameSound& sound : GameSounds())
        if (sound.kind == Kind::Music)
            music.push_back(sound);
    return music;
}

INSTANTIATE_TEST_SUITE_P(Files, UnderEffects, testing::ValuesIn(Music()), ByFileName());

} // namespace

// A move's sound stands out over any piece: the effect's loudest 0.4 s at least 4 dB over the
// piece's loudest 3 s (about 6 dB is meant), and the two peaks together still under full scale,
// so the mixer clips nothing wherever in the piece the effect falls.
TEST_P(UnderEffects, LeaveTheMovesSoundsStandingOut) {
    const Mixed piece = Play(Built(GetParam().name), TMediaOutput::MusicStream);
    const double music = LoudestLufs(piece, 3.0);
    const double musicPeak = std::pow(10.0, PeakDbOf(piece) / 20.0);
    for (const AnsiString& name : {SoundCross, SoundNought}) {
        SCOPED_TRACE(name);
        const Mixed effect = Play(Built(name), TMediaOutput::Channel);
        const double margin = LoudestLufs(effect, 0.4) - music;
        const double peaks = musicPeak + std::pow(10.0, PeakDbOf(effect) / 20.0);
        Figure("margin_db_" + name, margin);
        Figure("peaks_db_" + name, 20 * std::log10(peaks));
        EXPECT_GE(margin, 4.0);
        EXPECT_LE(margin, 10.0);
        EXPECT_LT(peaks, 32767.0 / 32768.0);
    }
}
