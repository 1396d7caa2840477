// The generated files as files: each name the game opens is there, holds what its name says in
// the plain form the game's checks expect, and lasts as long as its kind of sound should. The
// readers and the loudness meter the tests rely on are checked first against files and tones
// whose answers are known.
#include "tests/shipped_sounds/media_test.h"

using namespace media_test;

namespace {

std::vector<float> Tone(double hz, double seconds, double amplitude) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(
            amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate));
    return samples;
}

} // namespace

// A 997 Hz sine of amplitude 0.1 on both sides reads -20 LUFS (the K curve passes 1 kHz at
// +0.69 dB, which the meter's -0.691 takes off again), and so does a tone shorter than a block.
// With silence around it, the blocks that overlap its ends count too: 30 blocks' worth of tone
// over 33 blocks.
TEST(LoudnessMeter, ReadsAToneAtItsKnownLevel) {
    const auto tone = Tone(997, 3.0, 0.1);
    EXPECT_NEAR(sounds::Loudness({tone, tone}, kRate), -20.0, 0.05);

    std::vector<float> padded(2 * kRate, 0.0f);
    padded.insert(padded.end(), tone.begin(), tone.end());
    padded.resize(padded.size() + 2 * kRate, 0.0f);
    EXPECT_NEAR(sounds::Loudness({padded, padded}, kRate), -20.0 + 10 * std::log10(30.0 / 33.0),
                0.02);

    const auto blip = Tone(997, 0.2, 0.1);
    EXPECT_NEAR(sounds::Loudness({blip, blip}, kRate), -20.0, 0.1);
    EXPECT_NEAR(sounds::Loudness({tone}, kRate), -23.01, 0.05) << "one side is 3 dB less";
    EXPECT_NEAR(sounds::PeakDb({tone}), -20.0, 0.01);
}

// The readers refuse what the game's files must not be.
TEST(Readers, RefuseBrokenFiles) {
    const std::string wav = ReadAll(Built(SoundCross));
    ASSERT_NO_THROW(ReadWav(wav));
    auto patched = [](std::string bytes, std::size_t at, char value) {
        bytes[at] = value;
        return bytes;
    };
    for (const std::string& bad :
         {wav.substr(0, 40), wav.substr(0, wav.size() - 2), patched(wav, 20, 3), // floating point
          patched(wav, 24, '\x22'),                                              // 22.05 kHz
          patched(wav, 34, 8),                                                   // 8 bits
          patched(wav, 36, 'L')}) // a LIST chunk first
        EXPECT_THROW(ReadWav(bad), std::runtime_error);

    const std::string midi = ReadAll(Built(MusicFiles[6]));
    ASSERT_NO_THROW(ReadMidi(midi));
    const std::size_t firstTrack = 14;
    const std::uint32_t firstLength = BE(midi, firstTrack + 4, 4);
    for (const std::string& bad :
         {midi.substr(0, 13), midi.substr(0, midi.size() - 1), midi + "MTrk", patched(midi, 0, 'X'),
          patched(midi, firstTrack + 7, static_cast<char>(firstLength + 1))})
        EXPECT_THROW(ReadMidi(bad), std::runtime_error);
    // The end-of-track event of the last track turned into a text event: the track never ends.
    std::string unended = midi;
    unended[unended.size() - 2] = 0x01;
    EXPECT_THROW(ReadMidi(unended), std::runtime_error);
}

class EachGameSound : public testing::TestWithParam<GameSound> {};

INSTANTIATE_TEST_SUITE_P(Files, EachGameSound, testing::ValuesIn(GameSounds()), ByFileName());

// Each file is a plain file of the kind its name says, and lasts as long as its kind should:
// the marks under 0.4 s, a new game under 1.5 s, a result 1.5 to 4 s, music 30 s to 2 minutes.
TEST_P(EachGameSound, IsWhatItsNameSaysAndLastsAsItShould) {
    const GameSound& sound = GetParam();
    const auto path = Built(sound.name);
    ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path << " was not made";
    const std::string bytes = ReadAll(path);
    const std::string extension = Extension(sound.name);
    double seconds = 0;
    if (extension == ".wav") {
        const Wav wav = ReadWav(bytes);
        seconds = wav.Seconds();
    } else if (extension == ".mp3") {
        // An MPEG-1 layer III frame at 44.1 kHz right at the start: no tag before it.
        ASSERT_GE(bytes.size(), 4u);
        const auto b1 = static_cast<unsigned char>(bytes[1]);
        const auto b2 = static_cast<unsigned char>(bytes[2]);
        EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFF);
        EXPECT_EQ(b1 & 0xE0, 0xE0) << "no frame sync";
        EXPECT_EQ((b1 >> 3) & 3, 3) << "not MPEG-1";
        EXPECT_EQ((b1 >> 1) & 3, 1) << "not layer III";
        EXPECT_EQ((b2 >> 2) & 3, 0) << "not 44.1 kHz";
        seconds = ReadWav(ReadAll(Mp3Source(sound.name))).Seconds();
    } else {
        ASSERT_EQ(extension, ".mid");
        const Midi midi = ReadMidi(bytes);
        EXPECT_EQ(midi.format, 1);
        seconds = midi.seconds;
    }
    EXPECT_GE(seconds, sound.shortest);
    EXPECT_LE(seconds, sound.longest);
}

// The MIDI pieces as a player reads them: a conductor track with the tempo, then a track for
// each part, every note released, each part with its instrument chosen (the drums excepted),
// and tempos a player can keep.
TEST(MidiPieces, AreWellFormedGeneralMidi) {
    for (const AnsiString& name : MusicFiles) {
        if (Extension(name) != ".mid")
            continue;
        SCOPED_TRACE(name);
        const Midi midi = ReadMidi(ReadAll(Built(name)));
        EXPECT_EQ(midi.format, 1);
        EXPECT_EQ(midi.division, 480);
        ASSERT_GE(midi.tracks.size(), 4u);
        EXPECT_EQ(midi.tracks[0].notes, 0) << "the first track holds the tempo only";
        ASSERT_FALSE(midi.tempos.empty());
        EXPECT_EQ(midi.tempos.front().first, 0u) << "the tempo is set from the start";
        for (const auto& [tick, bpm] : midi.tempos) {
            EXPECT_GE(bpm, 40.0);
            EXPECT_LE(bpm, 240.0);
        }
        int notes = 0;
        bool drums = false;
        for (std::size_t t = 0; t < midi.tracks.size(); ++t) {
            const MidiTrack& track = midi.tracks[t];
            SCOPED_TRACE("track " + std::to_string(t));
            EXPECT_TRUE(track.ended);
            EXPECT_EQ(track.unmatchedOffs, 0);
            EXPECT_EQ(track.stillOn, 0);
            for (int channel : track.noteChannels) {
                if (channel == 9) {
                    drums = true;
                } else {
                    EXPECT_TRUE(track.programChannels.count(channel)) << "channel " << channel;
                }
            }
            if (t > 0) {
                EXPECT_GT(track.notes, 0);
            }
            notes += track.notes;
        }
        EXPECT_TRUE(drums) << "no drums on channel 10";
        EXPECT_GE(notes, 300);
    }
}
