// The checks alone, from the bytes of a file to what they hand SDL: no SDL, no Qt, no player.
#include "mediacheck/LinkedCodecs.h"
#include "tests/audio/codec_files.h"
#include "tests/audio/fixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>

using namespace std::string_literals;
using sound_fixtures::Wav;
using sound_fixtures::WriteFile;

namespace {

// A scratch folder of its own for each test, removed with what it holds.
class CheckTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "kn-check-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::string path = (dir_ / name).string();
        WriteFile(path, bytes);
        return path;
    }

    std::filesystem::path dir_;
};

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What SDL is to read of a file the check passed for a use.
std::string WhatSdlReads(const std::string& path, mediacheck::TUse use) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
    mediacheck::TMediaFile file(fd, size);
    const mediacheck::TCheckedSound sound =
        mediacheck::CheckSound(file, use, mediacheck::LinkedCodecs);
    const std::string bytes = ReadWhole(path);
    std::string copy;
    if (sound.stream) {
        const std::unique_ptr<mediacheck::TStream> stream = sound.stream(fd, size);
        copy.resize(static_cast<std::size_t>(stream->Size()));
        EXPECT_TRUE(stream->Read(0, reinterpret_cast<unsigned char*>(copy.data()), copy.size()));
    }
    for (const mediacheck::TPiece& piece : sound.pieces)
        copy += piece.bytes.empty() ? bytes.substr(static_cast<std::size_t>(piece.offset),
                                                   static_cast<std::size_t>(piece.length))
                                    : piece.bytes;
    close(fd);
    return copy;
}

} // namespace

// A piece of music so short that its one frame lies within the last 128 bytes, which end as a
// MusicMatch tag does: SDL still reads the frame (a stream had served it as zeros, a tag).
TEST_F(CheckTest, ShortMusicMp3EndingLikeATagKeepsItsFrame) {
    std::string frame = "\xFF\xE3\x18\xC4"s; // MPEG 2.5 layer III, 8 kbit/s at 8 kHz: 72 bytes
    frame.resize(72, '\0');
    std::string tail = "Brava Software Inc.";
    tail.resize(48, 'U');
    const std::string copy = WhatSdlReads(Write("5.mp3", frame + tail), mediacheck::TUse::Music);
    EXPECT_EQ(copy.substr(0, frame.size()), frame);
}

// A plain PCM WAV reaches SDL as it is, header and samples, in both uses.
TEST_F(CheckTest, PlainWavIsHandedOnWhole) {
    const std::string wav = Wav({{440, 0.2}});
    const std::string path = Write("05.wav", wav);
    for (mediacheck::TUse use : {mediacheck::TUse::Effect, mediacheck::TUse::Music})
        EXPECT_EQ(WhatSdlReads(path, use), wav);
}

// A long piece of music, streamed as SDL reads it, reaches SDL as its frames one after
// another: a damaged stretch and a tag between them (two files joined) are left out, so the
// decoder meets no gap it would give up on, and zeros make up the rest of its size.
TEST_F(CheckTest, LongMusicMp3ReachesSdlWithoutItsGaps) {
    // Over 8 MiB each: the whole is too long to walk at once.
    const std::string half = sound_fixtures::Mp3Frames(21'000);
    std::string tag = "ID3\x04\0\0\0\0\x08\0"s; // 1,024 bytes of tag
    tag.resize(10 + 1024, 'T');
    const std::string gap = std::string(4096, '\0') + tag;
    const std::string copy =
        WhatSdlReads(Write("4.mp3", half + gap + half), mediacheck::TUse::Music);
    ASSERT_EQ(copy.size(), 2 * half.size() + gap.size());
    EXPECT_TRUE(copy.compare(0, 2 * half.size(), half + half) == 0);
    EXPECT_EQ(copy.find_first_not_of('\0', 2 * half.size()), std::string::npos);
}

// SDL reads a FLAC file's frames behind a stream header of the check's own: the tags, the
// picture and the ID3v1 tag at the end never reach SDL_mixer's readers.
TEST_F(CheckTest, FlacReachesSdlAsItsFramesAlone) {
    const std::string flac = codec_files::TaggedFlac(0.5);
    const std::string copy = WhatSdlReads(Write("05.wav", flac), mediacheck::TUse::Effect);
    ASSERT_GT(copy.size(), 42u);
    EXPECT_EQ(copy.substr(0, 5), "fLaC\x80"s); // the stream header, the last metadata block
    const std::string frames = copy.substr(42);
    EXPECT_EQ(frames.substr(0, 2), "\xFF\xF8"s);
    EXPECT_NE(flac.find(frames), std::string::npos) << "the frames as the file holds them";
    EXPECT_EQ(copy.find("ppppp"), std::string::npos);
    EXPECT_EQ(copy.find("TAG"), std::string::npos);
}

// An Ogg file cut inside a page reaches SDL up to the end of its last whole page.
TEST_F(CheckTest, OggCutShortEndsAtItsLastWholePage) {
    double seconds = 0;
    const std::string cut = codec_files::CutVorbis(0.6, &seconds);
    const std::string copy = WhatSdlReads(Write("1.wav", cut), mediacheck::TUse::Music);
    EXPECT_LT(copy.size(), cut.size());
    EXPECT_EQ(cut.substr(0, copy.size()), copy);
    EXPECT_EQ(cut.substr(copy.size(), 4), "OggS") << "the cut page is left out whole";
}

// Bytes after the last page or frame are left out up to 1 MB (a tag or two); a file that goes
// on with gigabytes of zeros (sparse: no disk) is refused once that much has been searched.
TEST_F(CheckTest, ZerosAfterTheLastPageOrFrameAreSearchedOnlySoFar) {
    struct Case {
        std::string sound, reason;
    };
    for (const Case& c : {Case{codec_files::VorbisTone(), "файл Ogg повреждён"},
                          Case{codec_files::FlacTone(), "файл FLAC повреждён"}}) {
        const std::string path = Write("05.wav", c.sound + std::string(100'000, '\0'));
        for (mediacheck::TUse use : {mediacheck::TUse::Effect, mediacheck::TUse::Music})
            EXPECT_EQ(WhatSdlReads(path, use).size() < c.sound.size() + 100, true);
        ASSERT_EQ(truncate(path.c_str(), std::int64_t{4} << 30), 0);
        for (mediacheck::TUse use : {mediacheck::TUse::Effect, mediacheck::TUse::Music}) {
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            mediacheck::TMediaFile file(fd, std::int64_t{4} << 30);
            try {
                mediacheck::CheckSound(file, use, mediacheck::LinkedCodecs);
                ADD_FAILURE() << "passed: " << c.reason;
            } catch (const mediacheck::TRefusal& refusal) {
                EXPECT_EQ(refusal.reason, c.reason);
            }
            close(fd);
        }
    }
}
