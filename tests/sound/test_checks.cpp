// Media files are checked from their content before SDL sees them, whatever their names say:
// headers that would crash or choke a decoder are refused with a reason; an effect or result
// sound must also be short enough to decode at once, while music streams; ordinary files as
// other programs write them (ADPCM, an MP3 with a damaged frame, a long result sound) play
// whole; a sound of a kind the game plays opens under any of its names; an effect decoded
// once is never played again for a file that has changed since; a MIDI piece opens without
// OpenMP threads.
#include "tests/checks.h"
#include "tests/sound/sound_test.h"

#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace sound_fixtures;
using namespace sound_test;
using namespace test_checks;
using namespace std::string_literals;

namespace {

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Be(std::uint32_t value, int bytes) {
    std::string out;
    PutBE(out, value, bytes);
    return out;
}

// A MIDI file of the tracks given (their events; the end of each track is the caller's).
std::string RawMidi(const std::vector<std::string>& tracks, std::uint32_t division = 480,
                    std::uint32_t headerLength = 6) {
    std::string out = "MThd" + Be(headerLength, 4) + Be(tracks.size() > 1 ? 1 : 0, 2) +
                      Be(static_cast<std::uint32_t>(tracks.size()), 2) + Be(division, 2);
    for (const std::string& track : tracks)
        out += "MTrk" + Be(static_cast<std::uint32_t>(track.size()), 4) + track;
    return out;
}

const std::string kEndOfTrack = "\x00\xFF\x2F\x00"s;
const std::string kNote = "\x00\x90\x3C\x64\x60\x80\x3C\x00"s; // middle C for a quarter

// One second of silence as 16-bit mono samples.
std::string Silence(double seconds = 1) {
    return std::string(static_cast<std::size_t>(seconds * kRate) * 2, '\0');
}

// An ADPCM WAV file's header with the block fields given (MS ADPCM's table of coefficients
// as every file starts it, first changed by `coefficientShift`), then the blocks.
struct AdpcmFields {
    std::uint32_t code = 2;
    std::uint32_t channels = 1;
    std::uint32_t bits = 4;
    std::uint32_t align = 256;
    std::uint32_t samplesPerBlock = 500;
    int coefficientShift = 0;
};

std::string RawAdpcm(const AdpcmFields& f, const std::string& blocks) {
    const int preset[14] = {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232};
    std::string extra;
    PutLE(extra, f.samplesPerBlock, 2);
    if (f.code == 2) {
        PutLE(extra, 7, 2);
        for (int i = 0; i < 14; ++i)
            PutLE(extra, static_cast<std::uint16_t>(preset[i] + (i == 0 ? f.coefficientShift : 0)),
                  2);
    }
    std::string fmt;
    PutLE(fmt, f.code, 2);
    PutLE(fmt, f.channels, 2);
    PutLE(fmt, 22050, 4);
    PutLE(fmt, 11025, 4);
    PutLE(fmt, f.align, 2);
    PutLE(fmt, f.bits, 2);
    PutLE(fmt, static_cast<std::uint32_t>(extra.size()), 2);
    fmt += extra;
    std::string out = "RIFF";
    PutLE(out, static_cast<std::uint32_t>(4 + 8 + fmt.size() + 8 + blocks.size()), 4);
    out += "WAVEfmt ";
    PutLE(out, static_cast<std::uint32_t>(fmt.size()), 4);
    out += fmt + "data";
    PutLE(out, static_cast<std::uint32_t>(blocks.size()), 4);
    return out + blocks;
}

struct Refused {
    const char* label;
    const char* name;
    std::string bytes;
    std::string reason;
};

std::vector<Refused> BadHeaders() {
    const std::string wavBroken = "заголовок WAV повреждён";
    return {
        {"WavAtOneHertz", "05.wav", RawWav({.rate = 1, .bits = 8}, std::string(12174, '\x80')),
         "в заголовке WAV частота 1 Гц, а бывает от 1000 до 384000 Гц"},
        {"WavAtOneHertzAsMp3", "01.mp3", RawWav({.rate = 1, .bits = 8}, std::string(6000, '\x80')),
         "в заголовке WAV частота 1 Гц, а бывает от 1000 до 384000 Гц"},
        {"WavAboveAudioRates", "1.wav", RawWav({.rate = 384001}, Silence()),
         "в заголовке WAV частота 384001 Гц, а бывает от 1000 до 384000 Гц"},
        {"WavWithNoChannels", "4.mp3", RawWav({.channels = 0}, std::string(1000, '\0')),
         "в заголовке WAV число каналов 0, а бывает от 1 до 8"},
        {"WavWithNineChannels", "1.wav", RawWav({.channels = 9}, Silence()),
         "в заголовке WAV число каналов 9, а бывает от 1 до 8"},
        {"WavOfTwelveBits", "05.wav", RawWav({.bits = 12, .align = 2}, Silence()),
         "в заголовке WAV 12 бит на отсчёт, а для этой кодировки бывает 8, 16, 24 или 32"},
        {"FloatWavOfSixteenBits", "05.wav", RawWav({.code = 3}, Silence()),
         "в заголовке WAV 16 бит на отсчёт, а для этой кодировки бывает 32"},
        {"WavWithWrongFrameSize", "2.wav", RawWav({.align = 3}, Silence()),
         "в заголовке WAV размер кадра 3, а должен быть 2"},
        {"WavLongerThanItsFile", "04.wav", RawWav({.dataLength = 1'000'000}, Silence(0.1)),
         "звука по заголовку WAV больше, чем в самом файле"},
        {"WavOfAnUnknownEncoding", "05.wav", RawWav({.code = 0x55, .bits = 16}, Silence()),
         "кодировка звука в WAV не поддерживается"},
        {"AdpcmWithoutBlockSize", "05.wav", RawWav({.code = 2, .bits = 4}, Silence()),
         "в заголовке WAV размер блока ADPCM 0, а должен быть не меньше 8"},
        {"ImaAdpcmBlockNotOfFourBytes", "05.wav",
         RawAdpcm({.code = 0x11, .align = 258}, std::string(2580, '\0')),
         "в заголовке WAV размер блока ADPCM 258, а должен быть не меньше 5 и кратен 4"},
        {"ImaAdpcmOfThreeBits", "1.wav",
         RawAdpcm({.code = 0x11, .bits = 3}, std::string(2560, '\0')),
         "в заголовке WAV 3 бит на отсчёт, а для этой кодировки бывает 4"},
        {"AdpcmBlockOverfull", "05.wav",
         RawAdpcm({.code = 0x11, .samplesPerBlock = 506}, std::string(2560, '\0')),
         "в заголовке WAV указано 506 отсчётов в блоке ADPCM, а их бывает от 2 до 505"},
        {"MsAdpcmOfThreeChannels", "05.wav",
         RawAdpcm({.channels = 3, .align = 768}, std::string(7680, '\0')),
         "в заголовке WAV MS ADPCM число каналов 3, а бывает 1 или 2"},
        {"MsAdpcmWithOtherCoefficients", "04.wav",
         RawAdpcm({.coefficientShift = 1}, std::string(2560, '\0')),
         "в заголовке WAV неверная таблица коэффициентов MS ADPCM"},
        {"MsAdpcmOfNoBlockNamingItsTable", "05.wav", RawAdpcm({}, std::string(2560, '\x07')),
         "в файле WAV нет звука"},
        {"WavWithoutSamples", "06.wav", RawWav({}, ""), "в файле WAV нет звука"},
        {"WavWithoutFormat", "06.wav", "RIFF\x10\0\0\0WAVEdata\x04\0\0\0\0\0\0\0"s, wavBroken},
        {"WavFormatCutShort", "06.wav", RawWav({}, Silence()).substr(0, 30), wavBroken},
        {"Id3TagLongerThanItsFile", "02.mp3", "ID3\x04\0\0\0\0\x07\x68"s + std::string(100, '\0'),
         "тег ID3 длиннее самого файла"},
        {"Mp3FirstFrameCut", "03.mp3", "\xFF\xFB\x90\x44"s + std::string(100, '\0'),
         "первый кадр MP3 обрезан"},
        {"MidiHeaderOfSevenBytes", "7.mid", RawMidi({kNote + kEndOfTrack}, 480, 7),
         "заголовок MIDI повреждён"},
        {"MidiOfNoTicks", "8.mid", RawMidi({kNote + kEndOfTrack}, 0),
         "в заголовке MIDI неверная единица времени"},
        {"MidiInSmpteTime", "9.mid", RawMidi({kNote + kEndOfTrack}, 0xE728),
         "в заголовке MIDI неверная единица времени"},
        {"MidiTrackLongerThanItsFile", "7.mid",
         RawMidi({kNote + kEndOfTrack}).substr(0, 18) + Be(1000, 4) + kNote,
         "дорожка MIDI длиннее самого файла"},
        {"MidiWithAnEventCutOff", "7.mid", RawMidi({"\x00\x90\x3C"s}), "дорожка MIDI повреждена"},
        {"MidiWithAStrayStatus", "05.wav", RawMidi({"\x00\xF5\x00"s + kEndOfTrack}),
         "дорожка MIDI повреждена"},
        {"MidiAtTempoZero", "7.mid",
         RawMidi({"\x00\xFF\x51\x03\x00\x00\x00"s + kNote + kEndOfTrack}),
         "в MIDI задан нулевой темп"},
        {"MidiWithoutTracks", "8.mid", RawMidi({}), "в файле MIDI нет дорожек"},
        {"OggVorbis", "1.wav", "OggS\0\x02"s + std::string(200, '\0'),
         "это не звук в формате WAV, MP3 или MIDI"},
        {"Aiff", "05.wav",
         "FORM\0\0\0\x40"
         "AIFFCOMM"s +
             std::string(56, '\0'),
         "это не звук в формате WAV, MP3 или MIDI"},
    };
}

struct RefusedCase {
    Refused file;
    TMediaOutput output;
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.file.label << " on " << OutputName(c.output);
}

std::vector<RefusedCase> Each(const std::vector<Refused>& files) {
    std::vector<RefusedCase> cases;
    for (const Refused& file : files)
        for (TMediaOutput output : {TMediaOutput::Channel, TMediaOutput::MusicStream})
            cases.push_back({file, output});
    return cases;
}

std::string CaseName(const testing::TestParamInfo<RefusedCase>& info) {
    return std::string(info.param.file.label) +
           (info.param.output == TMediaOutput::Channel ? "OnChannel" : "AsMusic");
}

class BadHeader : public SoundTest, public testing::WithParamInterface<RefusedCase> {};

} // namespace

TEST_P(BadHeader, IsRefusedWithItsReason) {
    const RefusedCase& c = GetParam();
    WriteFile(c.file.name, c.file.bytes);
    TMediaPlayer player(nullptr, c.output);
    player.FileName = c.file.name;
    EXPECT_EQ(ErrorOf([&] { player.Open(); }), OpenFailure(c.file.name, c.file.reason));
    EXPECT_FALSE(player.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Table, BadHeader, testing::ValuesIn(Each(BadHeaders())), CaseName);

namespace {

const char* const kTooLong = "звук длится дольше 3 минут, для звукового эффекта это слишком долго";
const char* const kNotesHeld = "в MIDI к концу не отпущены ноты, такой звук не кончится";

// A WAV whose samples would take more memory than an effect may, though it lasts less than
// three minutes: the file is sparse, so it costs no disk.
void WriteHugeWav(const char* name) {
    constexpr std::int64_t kData = std::int64_t{48000} * 8 * 4 * 100; // 100 s, 8 channels, float
    WriteFile(
        name,
        RawWav({.code = 3, .channels = 8, .rate = 48000, .bits = 32, .dataLength = kData}, ""));
    ASSERT_EQ(truncate(name, 44 + kData), 0);
}

struct Limited {
    const char* label;
    const char* name;
    std::function<void(const char* name)> make;
    std::string reason;
};

void PrintTo(const Limited& c, std::ostream* out) {
    *out << c.label;
}

std::vector<Limited> LongSounds() {
    auto bytes = [](std::string content) {
        return [content](const char* name) { WriteFile(name, content); };
    };
    return {
        {"HourOfMp3", "02.mp3",
         [](const char* name) { std::filesystem::copy_file(KN_FUZZ_CORPUS "/mp3-one-hour", name); },
         kTooLong},
        {"WavOfThreeMinutesAndOneSecond", "05.wav",
         bytes(RawWav({.rate = 1000, .bits = 8}, std::string(181'000, '\x80'))), kTooLong},
        {"WavTooBigToDecode", "04.wav", WriteHugeWav,
         "звук занял бы в памяти больше 128 МБ, для звукового эффекта это слишком много"},
        {"MidiNoteOfSixteenDays", "05.wav",
         bytes(RawMidi({"\x00\x90\x3C\x64\xFF\xFF\xFF\x7F\x80\x3C\x00"s + kEndOfTrack}, 96)),
         kTooLong},
        {"MidiSlowedByItsTempo", "06.wav",
         bytes(RawMidi({"\x00\xFF\x51\x03\xFF\xFF\xFF\x00\x90\x3C\x64\x81\x80\x00\x80\x3C\x00"s +
                        kEndOfTrack})),
         kTooLong},
        {"MidiOrganNeverLetGo", "06.wav",
         bytes(RawMidi({"\x00\xC0\x13\x00\x90\x3C\x7F"s + kEndOfTrack})), kNotesHeld},
        {"MidiNoteHeldByThePedal", "01.mp3",
         bytes(RawMidi({"\x00\xB0\x40\x7F"s + kNote + kEndOfTrack})), kNotesHeld},
    };
}

class LongSound : public SoundTest, public testing::WithParamInterface<Limited> {};

} // namespace

// An effect is decoded whole before it plays: one that would take too long or too much memory
// is refused, and the game goes on. The same file as music streams as it plays.
TEST_P(LongSound, IsRefusedAsAnEffectAndStreamsAsMusic) {
    const Limited& c = GetParam();
    c.make(c.name);
    TMediaPlayer effect(nullptr, TMediaOutput::Channel);
    effect.FileName = c.name;
    EXPECT_EQ(ErrorOf([&] { effect.Open(); }), OpenFailure(c.name, c.reason));
    EXPECT_FALSE(effect.IsOpen());

    TMediaPlayer music(nullptr, TMediaOutput::MusicStream);
    music.FileName = c.name;
    music.Open();
    music.Play();
    EXPECT_TRUE(music.IsPlaying());
}

INSTANTIATE_TEST_SUITE_P(Table, LongSound, testing::ValuesIn(LongSounds()),
                         [](const testing::TestParamInfo<Limited>& info) {
                             return std::string(info.param.label);
                         });

namespace {

// The ordinary file a test lays under a name: from the fixtures, or made from one.
using Maker = std::function<void(const std::string& name)>;

Maker Fixture(const char* file) {
    return [file](const std::string& name) {
        std::filesystem::copy_file(std::filesystem::path(KN_FIXTURES_DIR) / file, name);
    };
}

// The 10 s tone with the sync byte of the frame header at 30 % of the file zeroed, as a bad
// sector or a cut-and-paste leaves it.
void WriteDamagedMp3(const std::string& name) {
    std::string mp3 = ReadAll(std::filesystem::path(KN_FIXTURES_DIR) / "ten-seconds.mp3");
    std::size_t at = mp3.size() * 3 / 10;
    while (at + 1 < mp3.size() && !(mp3[at] == mp3[0] && mp3[at + 1] == mp3[1]))
        ++at;
    ASSERT_LT(at + 1, mp3.size()) << "no frame header after 30 %";
    mp3[at] = '\0';
    WriteFile(name, mp3);
}

// The 10 s tone with an ID3v1 tag at its end, as taggers write it.
void WriteTaggedMp3(const std::string& name) {
    std::string tag = "TAGA tone of ten seconds";
    tag.resize(128, '\0');
    WriteFile(name, ReadAll(std::filesystem::path(KN_FIXTURES_DIR) / "ten-seconds.mp3") + tag);
}

struct Ordinary {
    const char* label;
    const char* name;
    TMediaOutput output;
    Maker make;
    double seconds; // how long it sounds when played whole
};

void PrintTo(const Ordinary& c, std::ostream* out) {
    *out << c.label << " on " << OutputName(c.output);
}

std::vector<Ordinary> OrdinaryFiles() {
    const auto channel = TMediaOutput::Channel, music = TMediaOutput::MusicStream;
    return {
        {"MsAdpcm", "05.wav", channel, Fixture("ms-adpcm.wav"), 1},
        {"MsAdpcm", "1.wav", music, Fixture("ms-adpcm.wav"), 1},
        {"ImaAdpcm", "06.wav", channel, Fixture("ima-adpcm.wav"), 1},
        {"ImaAdpcm", "7.mid", music, Fixture("ima-adpcm.wav"), 1},
        {"Mp3WithADamagedFrame", "02.mp3", channel, WriteDamagedMp3, 10},
        {"Mp3WithADamagedFrame", "4.mp3", music, WriteDamagedMp3, 10},
        {"Mp3WithAnId3v1Tag", "01.mp3", channel, WriteTaggedMp3, 10},
        {"Mp3WithAnId3v1Tag", "5.mp3", music, WriteTaggedMp3, 10},
        {"Mp3OfNearlyThreeMinutes", "03.mp3", channel, Fixture("170-seconds.mp3"), 170},
    };
}

// The first and last frames of the mixed sound (both sides averaged) louder than a tenth of
// the tones' amplitude.
std::pair<std::size_t, std::size_t> Audible(const std::vector<double>& mixed) {
    std::size_t first = mixed.size(), last = 0;
    for (std::size_t i = 0; i < mixed.size(); ++i)
        if (std::abs(mixed[i]) > 0.025) {
            first = std::min(first, i);
            last = i;
        }
    return {first, last};
}

class OrdinaryFile : public SoundTest, public testing::WithParamInterface<Ordinary> {};

} // namespace

// A file as an ordinary encoder wrote it plays as SDL_mixer plays it, to its end: mixed as fast
// as the disk driver can, the tone sounds from its start to its end and not a moment less.
TEST_P(OrdinaryFile, PlaysWhole) {
    const Ordinary& c = GetParam();
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    c.make(c.name);
    {
        TMediaPlayer player(nullptr, c.output);
        player.FileName = c.name;
        player.Open();
        player.Play();
        EXPECT_TRUE(WaitUntilEnded(player));
    } // the device closes with its last player
    unsetenv("SDL_DISKAUDIODELAY");
    const MixedOutput mixed(dir_ / "mixed.raw");
    const std::vector<double> heard = mixed.Listen(0, mixed.Now());
    const auto [first, last] = Audible(heard);
    ASSERT_LT(first, last) << "silence";
    EXPECT_NEAR(static_cast<double>(last - first) / kRate, c.seconds, 0.1);
    const auto middle = heard.begin() + static_cast<std::ptrdiff_t>((first + last) / 2);
    EXPECT_GT(Amplitude({middle, middle + kWindow}, 440), kPresent);
}

INSTANTIATE_TEST_SUITE_P(Table, OrdinaryFile, testing::ValuesIn(OrdinaryFiles()),
                         [](const testing::TestParamInfo<Ordinary>& info) {
                             return std::string(info.param.label) +
                                    (info.param.output == TMediaOutput::Channel ? "OnChannel"
                                                                                : "AsMusic");
                         });

// An effect decoded once plays again as decoded while its file stays as it was; a file
// rewritten since, to the same size in the same place, is decoded again.
TEST_F(SoundTest, EffectOfAChangedFileIsDecodedAgain) {
    WriteFile("05.wav", Wav({{600, 1}}));
    // Only a file that has not changed for some seconds is kept decoded: wait until this one
    // has settled, and see that it plays as written, twice.
    const auto written = std::filesystem::last_write_time("05.wav");
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::filesystem::file_time_type::clock::now() < written + std::chrono::seconds(4) &&
           std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    TMediaPlayer effect(nullptr, TMediaOutput::Channel);
    effect.FileName = "05.wav";
    effect.Open();
    const auto mixed = Mixed();
    const double played[] = {600, 600, 900, 900};
    for (std::size_t i = 0; i < std::size(played); ++i) {
        const double hz = played[i];
        if (i == 2)
            WriteFile("05.wav", Wav({{900, 1}}));
        if (i > 0)
            effect.Open();
        effect.Play();
        const std::vector<double> heard = mixed.ListenSoon();
        EXPECT_GT(Amplitude(heard, hz), kPresent) << "play " << i;
        EXPECT_LT(Amplitude(heard, hz == 600 ? 900 : 600), kAbsent) << "play " << i;
    }
}

// Notes struck in one track and let go in another, and a pedal let up after the last note, end
// as they should: such an effect plays.
TEST_F(SoundTest, MidiEffectWhoseNotesAllEndPlays) {
    WriteFile("06.wav", RawMidi({"\x00\xB0\x40\x7F\x00\x90\x3C\x64"s + kEndOfTrack,
                                 "\x60\x80\x3C\x00\x00\xB0\x40\x00"s + kEndOfTrack}));
    TMediaPlayer effect(nullptr, TMediaOutput::Channel);
    effect.FileName = "06.wav";
    effect.Open();
    EXPECT_TRUE(effect.IsOpen());
}

namespace {

struct Renamed {
    const char* name;
    double hz;
    TMediaOutput output;
};

void PrintTo(const Renamed& c, std::ostream* out) {
    *out << c.name << " on " << OutputName(c.output);
}

class UnderAnyName : public SoundTest, public testing::WithParamInterface<Renamed> {};

} // namespace

// The content tells what a file is: a WAV named .mid, a MIDI piece named .wav, an MP3 named
// .wav play all the same, and what SDL read (the check's copy of the file) sounds as the file.
TEST_P(UnderAnyName, PlaysAsWhatItHolds) {
    const Renamed& c = GetParam();
    WriteFile("8.mid", Wav({{600, 2}}));
    WriteFile("05.wav", Midi(73, 69, 2)); // flute, A4 = 440 Hz
    std::filesystem::copy_file(KN_MP3_FIXTURE, "1.wav");

    TMediaPlayer player(nullptr, c.output);
    player.FileName = c.name;
    player.Open();
    const auto mixed = Mixed();
    player.Play();
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_GT(Amplitude(mixed.ListenSoon(), c.hz), kPresent);
}

INSTANTIATE_TEST_SUITE_P(Table, UnderAnyName,
                         testing::Values(Renamed{"8.mid", 600, TMediaOutput::Channel},
                                         Renamed{"8.mid", 600, TMediaOutput::MusicStream},
                                         Renamed{"05.wav", 440, TMediaOutput::Channel},
                                         Renamed{"05.wav", 440, TMediaOutput::MusicStream},
                                         Renamed{"1.wav", 1000, TMediaOutput::Channel},
                                         Renamed{"1.wav", 1000, TMediaOutput::MusicStream}),
                         [](const testing::TestParamInfo<Renamed>& info) {
                             std::string name = info.param.name;
                             name = name.substr(name.find('.') + 1) + "Named" +
                                    name.substr(0, name.find('.'));
                             return name + (info.param.output == TMediaOutput::Channel ? "OnChannel"
                                                                                       : "AsMusic");
                         });

// Chunks that no loader needs (a tag list whose fields run past its end, here) never reach
// SDL: the samples play as they are.
TEST_F(SoundTest, WavTagsAreNotHandedOn) {
    const std::string wav = Wav({{600, 2}});
    const std::string tags = "INFOINAM\x08\0\0\0\x01\0a\0\xFF\xFF\xFF\xFF"
                             "IART\x08\0\0\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"s;
    std::string list = "LIST";
    PutLE(list, static_cast<std::uint32_t>(tags.size()), 4);
    list += tags;
    WriteFile("1.wav", wav.substr(0, 12) + list + wav.substr(12));
    TMediaPlayer music(nullptr, TMediaOutput::MusicStream);
    music.FileName = "1.wav";
    music.Open();
    const auto mixed = Mixed();
    music.Play();
    EXPECT_GT(Amplitude(mixed.ListenSoon(), 600), kPresent);
}

namespace {

long Threads() {
    long count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

} // namespace

// FluidSynth loads the soundfont with OpenMP, whose library this program (like the game) has
// loaded before the mixer: opening MIDI pieces starts no thread.
TEST_F(SoundTest, MidiOpensStartNoThreads) {
    WriteFile("05.wav", Wav({{600, 0.5}}));
    WriteFile("7.mid", Midi(73, 69, 1));
    TMediaPlayer effect(nullptr, TMediaOutput::Channel);
    TMediaPlayer music(nullptr, TMediaOutput::MusicStream);
    effect.FileName = "05.wav";
    effect.Open(); // the device and its thread
    const long before = Threads();
    for (int i = 0; i < 3; ++i) {
        music.FileName = "7.mid";
        music.Open();
        effect.FileName = "7.mid";
        effect.Open();
    }
    EXPECT_EQ(Threads(), before);
}

// A bare name is looked for in the working folder; when that folder has been removed, the
// message says so instead of naming it.
TEST_F(SoundTest, MessageSaysWhenTheWorkingFolderIsGone) {
    std::filesystem::create_directory("gone");
    std::filesystem::current_path("gone");
    std::filesystem::remove(std::filesystem::current_path());
    TMediaPlayer player(nullptr, TMediaOutput::Channel);
    player.FileName = "05.wav";
    EXPECT_EQ(
        ErrorOf([&] { player.Open(); }),
        "Не удалось открыть звуковой файл \"05.wav\" (рабочая папка удалена): файл не найден");
    player.FileName = (dir_ / "nothing.wav").string();
    EXPECT_EQ(ErrorOf([&] { player.Open(); }), OpenFailure(player.FileName, "файл не найден"))
        << "a name with its own folder is shown as it is";
}
