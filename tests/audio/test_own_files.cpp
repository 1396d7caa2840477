// A player's own sound files, as sox, ffmpeg and lame write them and as downloads and taggers
// leave them: each is played through the game's player, in the roles it is named for, mixed as
// fast as the disk driver can, and sounds as long as ffmpeg's (or mpg123's) decode of the same
// file, or as long as it was made to last where neither decodes it. Sounds played in turn, and
// files refused, are read once while they stay as they were.
#include "tests/audio/sound_test.h"
#include "tests/checks.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using namespace sound_fixtures;
using namespace sound_test;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void RunShell(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

double AudibleSeconds(const std::vector<double>& samples) {
    const auto [first, last] = Audible(samples);
    return first < last ? static_cast<double>(last - first) / kRate : 0;
}

// What a decoder makes of the file, as 16-bit mono at the mixer's rate: how long it sounds.
double DecodedSeconds(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr) << command;
    if (pipe == nullptr)
        return 0;
    std::vector<double> samples;
    std::int16_t block[4096];
    std::size_t got = 0;
    while ((got = std::fread(block, sizeof block[0], std::size(block), pipe)) > 0)
        for (std::size_t i = 0; i < got; ++i)
            samples.push_back(block[i] / 32768.0);
    pclose(pipe);
    return AudibleSeconds(samples);
}

// A tone of 440 Hz at a quarter of full scale, as sox writes it with the options given.
std::string SoxTone(const std::string& options, double seconds = 2) {
    return "sox -n " + options + " {out} synth " + std::to_string(seconds) + " sine 440 vol 0.25";
}

// The same as an MP3 by lame.
std::string LameTone(const std::string& options, double seconds = 2) {
    return SoxTone("-r 44100 -c 1 -t wav", seconds) + " && lame --quiet " + options +
           " {out} {out}.mp3 && mv {out}.mp3 {out}";
}

// Replaces every {out} in the command with the path.
std::string At(std::string command, const std::string& path) {
    for (std::size_t at; (at = command.find("{out}")) != std::string::npos;)
        command.replace(at, 5, path);
    return command;
}

// An ID3v2.3 tag holding `bytes` of private data, as taggers store cover art; its size field
// told `short` bytes short of the truth.
std::string Id3Tag(std::size_t bytes, std::size_t shortBy = 0) {
    std::string frame = "PRIV";
    PutBE(frame, static_cast<std::uint32_t>(bytes), 4);
    frame += "\0\0"s;
    for (std::size_t i = 0; i < bytes; ++i)
        frame += static_cast<char>((i * 7919) % 251);
    const std::size_t size = frame.size() - shortBy;
    std::string tag = "ID3\x03\x00\x00"s;
    for (int shift : {21, 14, 7, 0})
        tag += static_cast<char>((size >> shift) & 0x7F);
    return tag + frame;
}

// The file as a step after its maker changes it.
using Change = std::function<std::string(const std::string& made)>;

std::string Unchanged(const std::string& made) {
    return made;
}

// A WAV file with a chunk of odd length and no pad byte behind it, before its samples.
std::string OddChunkUnpadded(const std::string& wav) {
    const std::string list = "LIST\x0D\0\0\0INFOISFT\x01\0\0\0a"s;
    std::string out = wav.substr(0, 36) + list + wav.substr(36);
    const auto riff = static_cast<std::uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<char>((riff >> (8 * i)) & 0xFF);
    return out;
}

// A WAV file whose byte rate and frame size are left 0, as some writers leave them.
std::string NoFrameSize(const std::string& wav) {
    std::string out = wav;
    for (std::size_t at : {28u, 29u, 30u, 31u, 32u, 33u})
        out[at] = '\0';
    return out;
}

std::string CutTo60Percent(const std::string& made) {
    return made.substr(0, made.size() * 6 / 10);
}

std::string JoinedWithCoverArt(const std::string& mp3) {
    const std::string one = Id3Tag(160 * 1024) + mp3;
    return one + one;
}

std::string TagSizeShort(const std::string& mp3) {
    return Id3Tag(2000, 16) + mp3;
}

std::string JunkAfterTag(const std::string& mp3) {
    std::string junk;
    for (int i = 0; i < 300; ++i)
        junk += static_cast<char>(1 + (i * 37) % 250);
    return Id3Tag(2000) + junk + mp3;
}

// 4 KiB of zeros in the middle, where a frame would start: a damaged stretch that mpg123 alone
// would give up on.
std::string DamagedStretch(const std::string& mp3) {
    std::size_t at = mp3.size() / 2;
    while (at + 1 < mp3.size() && !(mp3[at] == '\xFF' && (mp3[at + 1] & 0xE0) == 0xE0))
        ++at;
    return mp3.substr(0, at) + std::string(4096, '\0') + mp3.substr(at);
}

// MIDI files of a flute's A4 (440 Hz): for 2 s with bytes after its track, never let go until
// the track ends at 2 s, let go at 0.5 s but held by the pedal to the end.
std::string Events(const std::string& events, std::uint32_t endDelta) {
    std::string track = events;
    PutVarLen(track, endDelta);
    track += "\xFF\x2F\x00"s;
    std::string out = "MThd\0\0\0\x06\0\0\0\x01\x01\xE0"s + "MTrk";
    PutBE(out, static_cast<std::uint32_t>(track.size()), 4);
    return out + track;
}

std::string MidiWithBytesAfterItsTrack() {
    return Midi(73, 69, 2) + std::string(128, '\0');
}

std::string FluteNeverLetGo() {
    return Events("\x00\xC0\x49\x00\x90\x45\x7F"s, 1920);
}

std::string NoteHeldByThePedal() {
    return Events("\x00\xC0\x49\x00\xB0\x40\x7F\x00\x90\x45\x7F\x83\x60\x80\x45\x00"s, 1440);
}

enum class Reference { Ffmpeg, Mpg123, Made };
enum Roles { kEffect = 1, kMusic = 2, kBoth = 3 };

struct OwnFile {
    const char* label;
    std::string make;       // a shell command that writes {out}, or empty
    Change change;          // then applied to what it wrote
    std::string (*bytes)(); // in place of a command
    Reference reference;
    double seconds; // how long it was made to last, for Reference::Made
    int roles = kBoth;
};

std::vector<OwnFile> OwnFiles() {
    const std::string wav = "-r 44100 -c 1 -b 16 -t wav";
    return {
        {"WavToAPipeByFfmpeg",
         "ffmpeg -loglevel error -f lavfi -i sine=frequency=440:duration=2 -af volume=0.25 "
         "-f wav - > {out}",
         Unchanged, nullptr, Reference::Ffmpeg, 0},
        {"WavCutShortBySox", SoxTone(wav), CutTo60Percent, nullptr, Reference::Ffmpeg, 0},
        {"ImaAdpcmCutShortBySox", SoxTone("-r 22050 -c 1 -e ima-adpcm -t wav"), CutTo60Percent,
         nullptr, Reference::Ffmpeg, 0},
        {"MsAdpcmCutShortBySox", SoxTone("-r 22050 -c 2 -e ms-adpcm -t wav"), CutTo60Percent,
         nullptr, Reference::Ffmpeg, 0},
        {"WavWithAnOddChunkUnpadded", SoxTone(wav), OddChunkUnpadded, nullptr, Reference::Made, 2},
        {"U8WavWithoutFrameSizeOrByteRate", SoxTone("-r 22050 -c 1 -b 8 -e unsigned -t wav"),
         NoFrameSize, nullptr, Reference::Ffmpeg, 0},
        {"Float64WavBySox", SoxTone("-r 48000 -c 2 -b 64 -e floating-point -t wav"), Unchanged,
         nullptr, Reference::Ffmpeg, 0},
        {"TwoMp3sJoinedEachWithCoverArt", LameTone("-b 64"), JoinedWithCoverArt, nullptr,
         Reference::Ffmpeg, 0},
        {"Mp3WithATagSizeShort", LameTone("-b 64"), TagSizeShort, nullptr, Reference::Mpg123, 0},
        {"Mp3WithJunkAfterItsTag", LameTone("-b 64"), JunkAfterTag, nullptr, Reference::Mpg123, 0},
        {"FreeFormatMp3ByLame", LameTone("--freeformat -b 320"), Unchanged, nullptr,
         Reference::Mpg123, 0},
        // ffmpeg loses a frame or two around the stretch; the whole tone plays.
        {"Mp3WithADamagedStretch", LameTone("-b 64"), DamagedStretch, nullptr, Reference::Made, 2},
        {"MidiWithBytesAfterItsTrack", "", nullptr, MidiWithBytesAfterItsTrack, Reference::Made, 2},
        {"MidiFluteNeverLetGo", "", nullptr, FluteNeverLetGo, Reference::Made, 2, kEffect},
        {"MidiNoteHeldByThePedal", "", nullptr, NoteHeldByThePedal, Reference::Made, 2, kEffect},
    };
}

struct Case {
    OwnFile file;
    TMediaOutput output;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.file.label << " on " << OutputName(c.output);
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (const OwnFile& file : OwnFiles()) {
        if (file.roles & kEffect)
            cases.push_back({file, TMediaOutput::Channel});
        if (file.roles & kMusic)
            cases.push_back({file, TMediaOutput::MusicStream});
    }
    return cases;
}

class OwnFileTest : public SoundTest, public testing::WithParamInterface<Case> {};

} // namespace

// The file plays whole in its role: as long as the reference decoder's decode of it (MIDI's
// release and reverb make its end less sharp), and the tone is there in its middle.
TEST_P(OwnFileTest, PlaysAsLongAsItsDecode) {
    const Case& c = GetParam();
    // Under one of the game's names that says nothing of the format.
    const std::string name = c.output == TMediaOutput::Channel ? "05.wav" : "4.mp3";
    const std::string path = (dir_ / name).string();
    if (c.file.bytes != nullptr) {
        WriteFile(path, c.file.bytes());
    } else {
        const std::string made = (dir_ / "made").string();
        RunShell(At(c.file.make, made));
        WriteFile(path, c.file.change(ReadAll(made)));
    }
    double expected = c.file.seconds;
    if (c.file.reference == Reference::Ffmpeg)
        expected =
            DecodedSeconds("ffmpeg -loglevel quiet -i '" + path + "' -f s16le -ac 1 -ar 44100 -");
    else if (c.file.reference == Reference::Mpg123)
        expected = DecodedSeconds("mpg123 -q -m -r 44100 -s '" + path + "' 2>/dev/null");
    ASSERT_GT(expected, 0.5) << "the reference decoder found no sound";

    const std::vector<double> heard = PlayedToItsEnd(name, c.output);
    const auto [first, last] = Audible(heard);
    ASSERT_LT(first, last) << "silence";
    const bool midi = c.file.bytes != nullptr;
    EXPECT_NEAR(static_cast<double>(last - first) / kRate, expected, midi ? 0.6 : 0.1);
    const auto middle = heard.begin() + static_cast<std::ptrdiff_t>((first + last) / 2);
    EXPECT_GT(Amplitude({middle, middle + kWindow}, 440), kPresent);
}

INSTANTIATE_TEST_SUITE_P(Table, OwnFileTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.file.label) +
                                    (info.param.output == TMediaOutput::Channel ? "OnChannel"
                                                                                : "AsMusic");
                         });

namespace {

// What this process has read from files so far, in bytes.
long long BytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

} // namespace

// The cross and the nought of a game between two people sound in turn on one player: each is
// decoded once and, while its file stays as it was, not read again; nor is a file that was
// refused, opened at every move.
TEST_F(SoundTest, SoundsPlayedInTurnAreEachReadOnce) {
    WriteFile("05.wav", Wav({{600, 6}}));
    WriteFile("06.wav", Wav({{900, 6}}));
    WriteFile("04.wav", Mp3Frames(2400) + std::string(9000, 'x') + Mp3Frames(20));
    // Only files that have not changed for some seconds are kept: wait until these have.
    const auto written = fs::last_write_time("04.wav");
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fs::file_time_type::clock::now() < written + std::chrono::seconds(4) &&
           std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    TMediaPlayer effect(nullptr, TMediaOutput::Channel);
    const auto open = [&effect](const char* name) {
        effect.FileName = name;
        return test_checks::ErrorOf([&effect] { effect.Open(); });
    };
    const std::string opened = "(no EMCIDeviceError)";
    const std::string refused = test_checks::OpenFailure(
        "04.wav", "в MP3 между кадрами слишком много того, что не звук, до конца файл не сыграть");
    ASSERT_EQ(open("05.wav"), opened);
    ASSERT_EQ(open("06.wav"), opened);
    ASSERT_EQ(open("04.wav"), refused);
    const long long before = BytesRead();
    for (int move = 0; move < 3; ++move) {
        EXPECT_EQ(open("05.wav"), opened);
        EXPECT_EQ(open("06.wav"), opened);
        EXPECT_EQ(open("04.wav"), refused);
    }
    EXPECT_LT(BytesRead() - before, 64 * 1024) << "a file was read again";
    ASSERT_EQ(open("06.wav"), opened);
    const auto mixed = Mixed();
    effect.Play();
    EXPECT_GT(Amplitude(mixed.ListenSoon(), 900), kPresent);
}
