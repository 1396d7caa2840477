// Media files are checked from their content before SDL sees them, whatever their names say:
// headers that would crash or choke a decoder are refused with a reason; an effect or result
// sound must also be short enough to decode at once, while music streams; a MIDI piece must
// not ask more of FluidSynth than it can play in time; ordinary files as other programs write
// them (ADPCM, an MP3 with a damaged frame, a long result sound, busy MIDI) play whole; a sound
// of a kind the game plays opens under any of its names; an effect decoded once is never played
// again for a file that has changed since; a MIDI piece opens without OpenMP threads.
#include "mediacheck/LinkedCodecs.h"
#include "tests/audio/codec_files.h"
#include "tests/audio/sound_test.h"
#include "tests/checks.h"

#include <algorithm>
#include <cmath>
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

const char* const kCrowdedInstant =
    "в MIDI больше 1024 событий в один момент, его не сыграть вовремя";

// Over a million notes let go as soon as struck, one a tick: 18 minutes of a steady stream.
std::string MillionEventMidi() {
    std::string events = "\x00\x90\x3C\x00"s;
    for (int i = 0; i < 1 << 20; ++i)
        events += "\x01\x3C\x00"s; // on running status
    return MidiOfTracks({events});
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

// MS ADPCM blocks of 256 bytes, every other one naming a predictor not in the table.
std::string AlternateBadBlocks(int count) {
    std::string blocks;
    for (int i = 0; i < count; ++i)
        blocks += std::string(1, i % 2 == 0 ? '\0' : '\x07') + std::string(255, '\0');
    return blocks;
}

struct Refused {
    const char* label;
    const char* name;
    std::string bytes;
    std::string reason;
};

std::vector<Refused> BadHeaders() {
    const std::string wavBroken = "заголовок WAV повреждён";
    namespace cf = codec_files;
    const std::string oggBroken = "файл Ogg повреждён", flacBroken = "файл FLAC повреждён",
                      nineChannels = "в файле Ogg число каналов 9, а бывает от 1 до 8",
                      oggLies = "длина звука в файле Ogg не сходится с его пакетами",
                      partsDiffer = "в файле Ogg звук меняет формат от части к части";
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
         "в заголовке WAV 16 бит на отсчёт, а для этой кодировки бывает 32 или 64"},
        {"WavWithWrongFrameSize", "2.wav", RawWav({.align = 3}, Silence()),
         "в заголовке WAV размер кадра 3, а должен быть 2"},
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
        // SDL decodes nothing of an IMA ADPCM block whose data is not in whole groups of 4
        // bytes a channel.
        {"ImaAdpcmOfThreeChannelsInBlocksOf1024", "05.wav",
         RawAdpcm({.code = 0x11, .channels = 3, .align = 1024, .samplesPerBlock = 0},
                  std::string(10240, '\0')),
         "в заголовке WAV блок IMA ADPCM в 1024 байт не делится на группы по 4 байта для "
         "каждого из 3 каналов, такой звук не раскодировать"},
        {"ImaAdpcmOfEightChannelsInBlocksOf40", "1.wav",
         RawAdpcm({.code = 0x11, .channels = 8, .align = 40, .samplesPerBlock = 0},
                  std::string(4000, '\0')),
         "в заголовке WAV блок IMA ADPCM в 40 байт не делится на группы по 4 байта для "
         "каждого из 8 каналов, такой звук не раскодировать"},
        {"ImaAdpcmOfTwoChannelsInBlocksOf65532", "06.wav",
         RawAdpcm({.code = 0x11, .channels = 2, .align = 65532, .samplesPerBlock = 0},
                  std::string(65532, '\0')),
         "в заголовке WAV блок IMA ADPCM в 65532 байт не делится на группы по 4 байта для "
         "каждого из 2 каналов, такой звук не раскодировать"},
        {"AdpcmBlockOverfull", "05.wav",
         RawAdpcm({.code = 0x11, .samplesPerBlock = 506}, std::string(2560, '\0')),
         "в заголовке WAV указано 506 отсчётов в блоке ADPCM, а их бывает от 2 до 505"},
        {"MsAdpcmOfThreeChannels", "05.wav",
         RawAdpcm({.channels = 3, .align = 768}, std::string(7680, '\0')),
         "в заголовке WAV MS ADPCM число каналов 3, а бывает 1 или 2"},
        {"MsAdpcmWithOtherCoefficients", "04.wav",
         RawAdpcm({.coefficientShift = 1}, std::string(2560, '\0')),
         "в заголовке WAV неверная таблица коэффициентов MS ADPCM"},
        {"MsAdpcmOfManyBlocksNotNamingItsTable", "05.wav", RawAdpcm({}, AlternateBadBlocks(2050)),
         "в файле WAV больше 1024 мест с испорченными блоками MS ADPCM"},
        {"MsAdpcmOfNoBlockNamingItsTable", "05.wav", RawAdpcm({}, std::string(2560, '\x07')),
         "в файле WAV нет звука"},
        {"WavWithoutSamples", "06.wav", RawWav({}, ""), "в файле WAV нет звука"},
        {"WavWithoutFormat", "06.wav", "RIFF\x10\0\0\0WAVEdata\x04\0\0\0\0\0\0\0"s, wavBroken},
        {"WavFormatCutShort", "06.wav", RawWav({}, Silence()).substr(0, 30), wavBroken},
        {"Id3TagLongerThanItsFile", "02.mp3", "ID3\x04\0\0\0\0\x07\x68"s + std::string(100, '\0'),
         "тег ID3 длиннее самого файла"},
        {"Mp3FirstFrameCut", "03.mp3", "\xFF\xFB\x90\x44"s + std::string(100, '\0'),
         "первый кадр MP3 обрезан"},
        // Frames, then more than can be skipped that is no tag, then frames again: it would
        // play only in part.
        {"Mp3ThatCannotBeFollowedToItsEnd", "02.mp3",
         Mp3Frames(20) + std::string(9000, 'x') + Mp3Frames(20),
         "в MP3 между кадрами слишком много того, что не звук, до конца файл не сыграть"},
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
        {"MidiOfTwoThousandNotesOnOneTick", "05.wav", NotesOnOneTick(2000), kCrowdedInstant},
        {"MidiCrowdedOverItsTracks", "8.mid",
         MidiOfTracks(std::vector<std::string>(255, StruckAndLetGo(4))), kCrowdedInstant},
        {"MidiCrowdedSecond", "9.mid", Chords(500, 20, 48), // 20,000 events in 0.95 s
         "в MIDI больше 16384 событий за одну секунду, его не сыграть вовремя"},
        {"MidiOfTwoThousandResets", "7.mid", GmResets(2000),
         "в MIDI больше 1024 системных сообщений, его не сыграть вовремя"},
        {"MidiOfOverAMillionEvents", "7.mid", MillionEventMidi(),
         "в MIDI больше 1048576 событий, его не сыграть вовремя"},
        {"OggCutInItsHeaders", "05.wav", cf::VorbisTone().substr(0, 200), oggBroken},
        {"OpusCutInItsFirstPage", "1.wav", cf::OpusTone().substr(0, 40), oggBroken},
        {"FlacCutInItsHeader", "4.mp3", cf::FlacTone().substr(0, 30), flacBroken},
        {"OggPacketOver16Mb", "05.wav", cf::VorbisWithHugeComments(),
         "в файле Ogg пакет больше 16 МБ"},
        {"FlacBlockPastItsEnd", "06.wav", cf::FlacWithABlockPastItsEnd(), flacBroken},
        {"VorbisOfNineChannels", "05.wav", cf::Ogg(cf::cs::Vorbis(9, 44100, 0.2)), nineChannels},
        {"OpusOfNineChannels", "1.wav", cf::OpusOfNineChannels(), oggBroken}, // not in libopusfile
        {"VorbisAtOneHertz", "05.wav", cf::VorbisAtRate(1),
         "в файле Ogg частота 1 Гц, а бывает от 1000 до 384000 Гц"},
        {"VorbisAbove384kHz", "7.mid", cf::VorbisAtRate(400'000),
         "в файле Ogg частота 400000 Гц, а бывает от 1000 до 384000 Гц"},
        {"FlacAt500kHz", "05.wav", cf::cs::FlacFile({.rate = 500'000, .seconds = 0.05}),
         "в файле FLAC частота 500000 Гц, а бывает от 1000 до 384000 Гц"},
        {"FlacOfEightBits", "05.wav", cf::cs::FlacFile({.bits = 8}),
         "в файле FLAC 8 бит на отсчёт, а SDL играет 16, 24 или 32"},
        {"VorbisClaimingTwiceItsLength", "05.wav", cf::VorbisClaiming(2), oggLies},
        {"VorbisClaimingHalfItsLength", "1.wav", cf::VorbisClaiming(0.5), oggLies},
        {"FlacClaimingHalfItsLength", "05.wav", cf::FlacClaimingHalf(),
         "длина звука в заголовке FLAC меньше, чем в его кадрах"},
        {"OggChainChangingFormat", "05.wav", cf::ChainChangingFormat(), partsDiffer},
        {"OggChainOfVorbisThenOpus", "4.mp3", cf::ChainOfVorbisThenOpus(), partsDiffer},
        {"OggOfTwoStreamsAtOnce", "05.wav", cf::TwoStreamsAtOnce(),
         "в файле Ogg несколько потоков сразу"},
        {"OggOfMoreThan1024Parts", "1.wav", cf::ChainOfParts(1025),
         "в файле Ogg больше 1024 частей"},
        {"OggWithADamagedPage", "05.wav", cf::OggWithADamagedPage(), oggBroken},
        {"FlacChangingChannels", "8.mid", cf::FlacChangingChannels(),
         "в файле FLAC звук меняет формат от кадра к кадру"},
        {"FlacWithDamage", "05.wav", cf::FlacWithDamage(), flacBroken},
        {"OggOfNoCodecSdlPlays", "1.wav", "OggS\0\x02"s + std::string(200, '\0'),
         "это не звук в формате WAV, MP3, MIDI, Ogg Vorbis, Opus или FLAC"},
        {"Aiff", "05.wav",
         "FORM\0\0\0\x40"
         "AIFFCOMM"s +
             std::string(56, '\0'),
         "это не звук в формате WAV, MP3, MIDI, Ogg Vorbis, Opus или FLAC"},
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
const char* const kTooCostly =
    "в MIDI слишком много нот звучит подолгу, такой звуковой эффект долго готовить";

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
        {"MidiOfDenseDrumsCostlyToRender", "05.wav", bytes(DenseDrums()), kTooCostly},
        {"VorbisOfThreeMinutesAndOneSecond", "05.wav", bytes(codec_files::LongVorbis()), kTooLong},
        {"OpusOfThreeMinutesAndOneSecond", "01.mp3", bytes(codec_files::LongOpus()), kTooLong},
        {"FlacOfThreeMinutesAndOneSecond", "06.wav", bytes(codec_files::LongFlac()), kTooLong},
        {"FlacTooBigToDecode", "04.wav", bytes(codec_files::HugeFlac()),
         "звук занял бы в памяти больше 128 МБ, для звукового эффекта это слишком много"},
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

Maker Bytes(const std::string& bytes) {
    return [bytes](const std::string& name) { WriteFile(name, bytes); };
}

std::vector<Ordinary> OrdinaryFiles() {
    const auto channel = TMediaOutput::Channel, music = TMediaOutput::MusicStream;
    double cutSeconds = 0;
    const std::string cutVorbis = codec_files::CutVorbis(0.6, &cutSeconds);
    const std::string chain = codec_files::ChainOfOneFormat(2), tagged = codec_files::TaggedFlac(2),
                      taggedOgg = codec_files::VorbisTone(2) + codec_files::Id3v1(),
                      opusCut = codec_files::OpusChainEndingInHeaders(2);
    return {
        {"VorbisChainOfOneFormat", "05.wav", channel, Bytes(chain), 2},
        {"VorbisChainOfOneFormat", "1.wav", music, Bytes(chain), 2},
        {"VorbisCutInAPage", "05.wav", channel, Bytes(cutVorbis), cutSeconds},
        {"VorbisCutInAPage", "1.wav", music, Bytes(cutVorbis), cutSeconds},
        {"FlacWithTagsAndAPicture", "05.wav", channel, Bytes(tagged), 2},
        {"FlacWithTagsAndAPicture", "1.wav", music, Bytes(tagged), 2},
        {"VorbisWithAnId3v1Tag", "06.wav", channel, Bytes(taggedOgg), 2},
        {"VorbisWithAnId3v1Tag", "5.mp3", music, Bytes(taggedOgg), 2},
        {"OpusChainEndingInHeaders", "04.wav", channel, Bytes(opusCut), 2},
        {"OpusChainEndingInHeaders", "9.mid", music, Bytes(opusCut), 2},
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

class OrdinaryFile : public SoundTest, public testing::WithParamInterface<Ordinary> {};

} // namespace

// A file as an ordinary encoder wrote it plays as SDL_mixer plays it, to its end: mixed as fast
// as the disk driver can, the tone sounds from its start to its end and not a moment less.
TEST_P(OrdinaryFile, PlaysWhole) {
    const Ordinary& c = GetParam();
    c.make(c.name);
    const std::vector<double> heard = PlayedToItsEnd(c.name, c.output);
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

// Events at the ticks given (in any order), as one track's events with their delta times.
struct At {
    std::uint32_t tick;
    std::string bytes;
};

std::string TrackOf(std::vector<At> events) {
    std::stable_sort(events.begin(), events.end(),
                     [](const At& a, const At& b) { return a.tick < b.tick; });
    std::string track;
    std::uint32_t tick = 0;
    for (const At& e : events) {
        PutVarLen(track, e.tick - tick);
        track += e.bytes;
        tick = e.tick;
    }
    return track;
}

std::string Event(int status, int data1, int data2 = -1) {
    std::string e{static_cast<char>(status), static_cast<char>(data1)};
    if (data2 >= 0)
        e += static_cast<char>(data2);
    return e;
}

// A note struck at one tick and let go at another.
void Note(std::vector<At>& events, int channel, int key, std::uint32_t from, std::uint32_t to) {
    events.push_back({from, Event(0x90 | channel, key, 90)});
    events.push_back({to, Event(0x80 | channel, key, 0)});
}

// At 480 ticks a beat and 120 beats a minute, 960 ticks are a second.
constexpr std::uint32_t kSecond = 960;

// Both hands in sixteenths at 180 a minute, chords under them, the pedal pressed and let up at
// every beat and ridden in between, for four seconds.
std::string DensePiano() {
    std::vector<At> events;
    for (std::uint32_t t = 0; t < 4 * kSecond; t += 40) {
        Note(events, 0, 60 + static_cast<int>(t / 40) % 24, t, t + 120);
        Note(events, 0, 84 - static_cast<int>(t / 40) % 24, t + 20, t + 100);
    }
    for (std::uint32_t beat = 0; beat < 4 * kSecond; beat += 320) {
        for (int key : {36, 43, 48, 52})
            Note(events, 0, key, beat, beat + 300);
        events.push_back({beat + 10, Event(0xB0, 64, 127)});
        for (std::uint32_t t = beat + 20; t < beat + 300; t += 48)
            events.push_back({t, Event(0xB0, 64, 64 + static_cast<int>(t % 64))});
        events.push_back({beat + 310, Event(0xB0, 64, 0)});
    }
    return MidiOfTracks({TrackOf(events)});
}

// A snare roll in sixty-fourths growing louder, with crashes, for four seconds.
std::string DrumRoll() {
    std::vector<At> events;
    for (std::uint32_t t = 0; t < 4 * kSecond; t += 30) {
        events.push_back({t, Event(0x99, 38, 20 + static_cast<int>(t * 100 / (4 * kSecond)))});
        events.push_back({t + 15, Event(0x89, 38, 0)});
    }
    for (std::uint32_t t = 0; t <= 4 * kSecond; t += kSecond)
        Note(events, 9, 49, t, t + 10);
    return MidiOfTracks({TrackOf(events)});
}

// Each of the 16 channels set up on the first tick (bank, program, volume, pan, expression,
// reverb, chorus, the range of its pitch wheel), then chords of ten notes on every channel at
// every beat for four seconds: 368 events on the first tick, 320 on each beat after it.
std::string BigChords() {
    std::vector<At> events;
    for (int c = 0; c < 16; ++c) {
        for (auto [controller, value] : {std::pair{0, 0}, {32, 0}})
            events.push_back({0, Event(0xB0 | c, controller, value)});
        events.push_back({0, Event(0xC0 | c, c * 7)});
        for (auto [controller, value] : {std::pair{7, 100},
                                         {10, 64},
                                         {11, 127},
                                         {91, 40},
                                         {93, 0},
                                         {101, 0},
                                         {100, 0},
                                         {6, 12},
                                         {38, 0},
                                         {1, 0}})
            events.push_back({0, Event(0xB0 | c, controller, value)});
    }
    for (std::uint32_t beat = 0; beat < 4 * kSecond; beat += 480)
        for (int c = 0; c < 16; ++c)
            for (int n = 0; n < 10; ++n)
                Note(events, c, 36 + n * 5 + c % 3, beat, beat + 480);
    return MidiOfTracks({TrackOf(events)});
}

// The pitch wheel and the expression of four channels swept on every tick, as a sequencer
// writes a drawn curve, under a held chord: 7,680 events a second for three seconds.
std::string ControllerSweeps() {
    std::vector<At> events;
    for (int c = 0; c < 4; ++c) {
        Note(events, c, 60 + c * 4, 0, 3 * kSecond);
        for (std::uint32_t t = 0; t < 3 * kSecond; ++t) {
            const int bend = static_cast<int>(8192 + 4000 * std::sin(t * 0.01 + c));
            events.push_back({t, Event(0xE0 | c, bend & 0x7F, bend >> 7)});
            events.push_back({t, Event(0xB0 | c, 11, 64 + static_cast<int>(t % 64))});
        }
    }
    return MidiOfTracks({TrackOf(events)});
}

// The resets of three synthesisers (General MIDI, Roland GS, Yamaha XG) and a GS setting for
// each of the 16 parts, eight each, before a tune.
std::string SysExResets() {
    std::vector<At> events;
    auto sysEx = [&](std::uint32_t tick, std::string body) {
        std::string e = "\xF0"s;
        PutVarLen(e, static_cast<std::uint32_t>(body.size()));
        events.push_back({tick, e + body});
    };
    sysEx(0, "\x7E\x7F\x09\x01\xF7"s);
    sysEx(10, "\x41\x10\x42\x12\x40\x00\x7F\x00\x41\xF7"s);
    sysEx(20, "\x43\x10\x4C\x00\x00\x7E\x00\xF7"s);
    for (int part = 0; part < 16; ++part)
        for (int setting = 0; setting < 8; ++setting)
            sysEx(30 + static_cast<std::uint32_t>(part),
                  "\x41\x10\x42\x12\x40"s + static_cast<char>(0x10 | part) +
                      static_cast<char>(0x19 + setting) + "\x40\x00\xF7"s);
    for (int i = 0; i < 16; ++i)
        Note(events, 0, 60 + i % 8, 240 + 240 * static_cast<std::uint32_t>(i),
             460 + 240 * static_cast<std::uint32_t>(i));
    return MidiOfTracks({TrackOf(events)});
}

// What the check says of a file for a use: nothing when it passes, else its reason.
std::string CheckOf(const std::string& name, mediacheck::TUse use) {
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    std::string reason;
    try {
        mediacheck::TMediaFile file(fd,
                                    static_cast<std::int64_t>(std::filesystem::file_size(name)));
        mediacheck::CheckSound(file, use, mediacheck::LinkedCodecs);
    } catch (const mediacheck::TRefusal& refusal) {
        reason = refusal.reason;
    }
    close(fd);
    return reason;
}

struct BusyPiece {
    const char* label;
    std::string (*make)();
    std::string asEffect; // what the check says of it as an effect: nothing when it passes
};

void PrintTo(const BusyPiece& c, std::ostream* out) {
    *out << c.label;
}

class OrdinaryMidi : public SoundTest, public testing::WithParamInterface<BusyPiece> {};

} // namespace

// Busy music as sequencers write it is well inside the bounds on what a piece may ask of
// FluidSynth, and plays as music; as an effect too, unless rendering it whole would take
// longer than a move may wait.
TEST_P(OrdinaryMidi, PassesAndPlays) {
    const BusyPiece& c = GetParam();
    WriteFile("7.mid", c.make());
    EXPECT_EQ(CheckOf("7.mid", mediacheck::TUse::Effect), c.asEffect);
    EXPECT_EQ(CheckOf("7.mid", mediacheck::TUse::Music), "");
    TMediaPlayer music(nullptr, TMediaOutput::MusicStream);
    music.FileName = "7.mid";
    music.Open();
    music.Play();
    EXPECT_TRUE(music.IsPlaying());
}

INSTANTIATE_TEST_SUITE_P(Table, OrdinaryMidi,
                         testing::Values(BusyPiece{"DensePiano", DensePiano, ""},
                                         BusyPiece{"DrumRoll", DrumRoll, ""},
                                         // 160 notes sounding at once for four seconds: half a
                                         // second of FluidSynth's time to render.
                                         BusyPiece{"BigChords", BigChords, kTooCostly},
                                         BusyPiece{"ControllerSweeps", ControllerSweeps, ""},
                                         BusyPiece{"SysExResets", SysExResets, ""}),
                         [](const testing::TestParamInfo<BusyPiece>& info) {
                             return std::string(info.param.label);
                         });

namespace {

// What this process writes to stderr while it lives, kept in a file.
class StderrCapture {
public:
    explicit StderrCapture(const std::filesystem::path& path)
        : path_(path), saved_(dup(STDERR_FILENO)) {
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(file, STDERR_FILENO);
        close(file);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    ~StderrCapture() { Stop(); }

    std::string Stop() {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            saved_ = -1;
        }
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path path_;
    int saved_;
};

} // namespace

// A piece inside the bounds can still ask for more voices than FluidSynth has: 500 notes at
// once, eight times a second, here. FluidSynth warns about each note it finds no voice for;
// none of that reaches the game's stderr, whether the piece is decoded as an effect or
// played to its end as music.
TEST_F(SoundTest, FluidSynthWarningsStayOffStderr) {
    WriteFile("7.mid", Chords(500, 16, 120));
    setenv("SDL_DISKAUDIODELAY", "0", 1); // the piece mixes as fast as it can
    TMediaPlayer effect(nullptr, TMediaOutput::Channel);
    TMediaPlayer music(nullptr, TMediaOutput::MusicStream);
    effect.FileName = music.FileName = "7.mid";
    StderrCapture capture(dir_ / "stderr.txt");
    ErrorOf([&] { effect.Open(); }); // it may be too slow to decode: only the log matters here
    music.Open();
    music.Play();
    const bool ended = WaitUntilEnded(music);
    const std::string written = capture.Stop();
    unsetenv("SDL_DISKAUDIODELAY");
    EXPECT_TRUE(ended);
    EXPECT_EQ(written.find("fluidsynth: warning"), std::string::npos) << written.substr(0, 200);
    EXPECT_LT(written.size(), 64u * 1024);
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
