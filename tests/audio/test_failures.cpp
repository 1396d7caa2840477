// Files that cannot be played, players with nothing open, and machines without a sound card.
#include "tests/audio/sound_test.h"
#include "tests/checks.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace sound_fixtures;
using namespace sound_test;
using namespace test_checks;

namespace {

const std::string kNoDevice = "No MCI device open";

std::string RandomBytes(std::size_t count) {
    std::mt19937 generator(20240521);
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i)
        bytes += static_cast<char>(generator() & 0xFF);
    return bytes;
}

const char* const kText = "Крестики-Нолики: это текст, а не звук.\nВторая строка текста.\n";

struct BadFile {
    const char* label;
    std::string name;
    std::function<void()> make; // run in the scratch folder before the Open
    std::string reason;
};

std::vector<BadFile> AllBadFiles() {
    const std::string notFound = "файл не найден", notRegular = "это не обычный файл",
                      notSound = "это не звук в формате WAV, MP3, MIDI, Ogg Vorbis, Opus или FLAC";
    auto file = [](std::string name, std::string bytes) {
        return [name, bytes] { WriteFile(name, bytes); };
    };
    return {
        {"Missing", "05.wav", [] {}, notFound},
        {"InMissingFolder", "sounds/05.wav", [] {}, notFound},
        {"UnderAFile", "05.wav/x.wav", file("05.wav", Wav({{600, 1}})), notFound},
        {"Empty", "empty.wav", file("empty.wav", ""), "файл пуст"},
        {"Directory", "folder.wav", [] { std::filesystem::create_directory("folder.wav"); },
         notRegular},
        {"NamedPipe", "pipe.mp3", [] { ASSERT_EQ(mkfifo("pipe.mp3", 0600), 0); }, notRegular},
        {"EndlessDevice", "/dev/zero", [] {}, notRegular},
        {"RandomBytesAsWav", "noise.wav", file("noise.wav", RandomBytes(8192)), notSound},
        {"RandomBytesAsMp3", "noise.mp3", file("noise.mp3", RandomBytes(8192)), notSound},
        {"TextAsWav", "text.wav", file("text.wav", kText), notSound},
        {"TextAsMp3", "text.mp3", file("text.mp3", kText), notSound},
        {"TextAsMid", "text.mid", file("text.mid", kText), notSound},
        {"ThreeBytes", "tiny.mp3", file("tiny.mp3", "ID3"), notSound},
        {"CutMidiHeader", "cut.mid", file("cut.mid", "MTh"), notSound},
    };
}

struct BadFileCase {
    BadFile file;
    TMediaOutput output;
};

std::vector<BadFileCase> BadFileCases() {
    std::vector<BadFileCase> cases;
    for (const BadFile& file : AllBadFiles())
        for (TMediaOutput output : {TMediaOutput::Channel, TMediaOutput::MusicStream})
            cases.push_back({file, output});
    return cases;
}

void PrintTo(const BadFileCase& c, std::ostream* out) {
    *out << c.file.name << " on " << OutputName(c.output);
}

class BadFiles : public SoundTest, public testing::WithParamInterface<BadFileCase> {};

} // namespace

// Every bad file gets its own message, and the player is left with nothing open, its previous
// sound stopped, and no file left open behind it.
TEST_P(BadFiles, OpenNamesTheFileAndWhy) {
    const BadFileCase& c = GetParam();
    WriteFile("good.wav", Wav({{600, 3}}));
    c.file.make();

    // Another player opens the device first, so that the count of open files below is the
    // device's own and nothing else.
    TMediaPlayer other(nullptr, TMediaOutput::Channel);
    other.FileName = "good.wav";
    other.Open();
    const long descriptors = OpenDescriptors();

    TMediaPlayer player(nullptr, c.output);
    player.FileName = "good.wav";
    player.Open();
    player.Play();

    player.FileName = c.file.name;
    EXPECT_EQ(ErrorOf([&] { player.Open(); }), OpenFailure(c.file.name, c.file.reason));
    EXPECT_FALSE(player.IsOpen());
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_LT(Peak(Mixed().ListenSoon()), kAbsent) << "the previous sound stopped";
    EXPECT_EQ(ErrorOf([&] { player.Play(); }), kNoDevice);
    EXPECT_EQ(ErrorOf([&] { player.Pause(); }), kNoDevice);

    player.FileName = "good.wav";
    player.Open();
    EXPECT_TRUE(player.IsOpen()) << "a failed Open does not spoil the next one";
}

INSTANTIATE_TEST_SUITE_P(Table, BadFiles, testing::ValuesIn(BadFileCases()),
                         [](const testing::TestParamInfo<BadFileCase>& info) {
                             return std::string(info.param.file.label) +
                                    (info.param.output == TMediaOutput::Channel ? "OnChannel"
                                                                                : "AsMusic");
                         });

TEST_F(SoundTest, NothingOpenYetMeansNoMciDevice) {
    for (TMediaOutput output : {TMediaOutput::Channel, TMediaOutput::MusicStream}) {
        TMediaPlayer player(nullptr, output);
        EXPECT_FALSE(player.IsOpen());
        EXPECT_EQ(ErrorOf([&] { player.Play(); }), kNoDevice);
        EXPECT_EQ(ErrorOf([&] { player.Pause(); }), kNoDevice);
    }
}

// A named pipe would block open() until someone writes to it: it must be turned away before
// anything opens it. A watcher plays the writer whenever a reader has the pipe open, so a
// player that opened it fails this test instead of hanging.
TEST_F(SoundTest, NamedPipeIsRefusedWithoutBeingOpened) {
    ASSERT_EQ(mkfifo("1.wav", 0600), 0);
    for (TMediaOutput output : {TMediaOutput::Channel, TMediaOutput::MusicStream}) {
        std::atomic<bool> done = false, readerSeen = false;
        std::thread watcher([&] {
            while (!done) {
                const int fd = open("1.wav", O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    readerSeen = true;
                    close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        TMediaPlayer player(nullptr, output);
        player.FileName = "1.wav";
        const std::string error = ErrorOf([&] { player.Open(); });
        done = true;
        watcher.join();
        EXPECT_EQ(error, OpenFailure("1.wav", "это не обычный файл"));
        EXPECT_FALSE(readerSeen) << "the pipe was opened";
    }
}

// A file its owner may not read. Root reads everything, so as root the Open runs in a child
// that has become the unprivileged user "nobody".
TEST_F(SoundTest, UnreadableFileIsNoAccess) {
    std::filesystem::copy_file(KN_MP3_FIXTURE, "03.mp3");
    ASSERT_EQ(chmod("03.mp3", 0), 0);
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);

    auto openBoth = [] {
        std::string messages;
        for (TMediaOutput output : {TMediaOutput::Channel, TMediaOutput::MusicStream}) {
            TMediaPlayer player(nullptr, output);
            player.FileName = "03.mp3";
            messages += ErrorOf([&] { player.Open(); }) + "\n";
        }
        return messages;
    };
    const std::string expected = OpenFailure("03.mp3", "нет доступа к файлу") + "\n";
    if (geteuid() != 0) {
        EXPECT_EQ(openBoth(), expected + expected);
        return;
    }

    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(channel[0]);
        constexpr uid_t kNobody = 65534;
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
            _exit(77);
        const std::string messages = openBoth();
        const bool written = write(channel[1], messages.data(), messages.size()) ==
                             static_cast<ssize_t>(messages.size());
        _exit(written ? 0 : 1);
    }
    close(channel[1]);
    std::string messages;
    char buffer[512];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;)
        messages.append(buffer, static_cast<std::size_t>(got));
    close(channel[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "cannot become the user nobody here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(messages, expected + expected);
}

// The game opens no audio device until it first opens a sound, and closes it with its last
// player; SDL must leave Ctrl+C and SIGTERM to end the game as usual.
TEST_F(SoundTest, DeviceOpensAtFirstOpenAndClosesWithTheLastPlayer) {
    WriteFile("04.wav", Wav({{600, 0.5}}));
    {
        TMediaPlayer effects(nullptr, TMediaOutput::Channel);
        TMediaPlayer music(nullptr, TMediaOutput::MusicStream);
        EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "no device before the first Open";
        {
            TMediaPlayer results(nullptr, TMediaOutput::Channel);
            results.FileName = "04.wav";
            results.Open();
            EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
            EXPECT_STREQ(SDL_GetCurrentAudioDriver(), "disk");
        }
        EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "two players are still there";
        for (int signal : {SIGINT, SIGTERM}) {
            struct sigaction action {};
            ASSERT_EQ(sigaction(signal, nullptr, &action), 0);
            EXPECT_EQ(action.sa_handler, SIG_DFL) << "signal " << signal << " was taken over";
        }
    }
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u) << "the last player closed it all";
}

// With no sound card the dummy driver stands in: files are still opened and checked and their
// errors reported; playback is silent. The next device tries the real drivers again.
TEST_F(SoundTest, NoSoundCardFallsBackToSilentDummyDriver) {
    WriteFile("good.wav", Wav({{600, 0.5}}));
    WriteFile("text.wav", kText);
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    {
        TMediaPlayer player(nullptr, TMediaOutput::Channel);
        TMediaPlayer music(nullptr, TMediaOutput::MusicStream);
        player.FileName = "good.wav";
        player.Open();
        EXPECT_TRUE(player.IsOpen());
        EXPECT_STREQ(SDL_GetCurrentAudioDriver(), "dummy");
        player.Play();
        EXPECT_TRUE(player.IsPlaying());

        music.FileName = "text.wav";
        EXPECT_EQ(ErrorOf([&] { music.Open(); }),
                  OpenFailure("text.wav",
                              "это не звук в формате WAV, MP3, MIDI, Ogg Vorbis, Opus или FLAC"));
        music.FileName = "good.wav";
        music.Open();
        EXPECT_TRUE(music.IsOpen());
        player.FileName = "missing.wav";
        EXPECT_EQ(ErrorOf([&] { player.Open(); }), OpenFailure("missing.wav", "файл не найден"));
    }

    setenv("SDL_AUDIODRIVER", "disk", 1);
    TMediaPlayer player(nullptr, TMediaOutput::Channel);
    player.FileName = "good.wav";
    player.Open();
    EXPECT_STREQ(SDL_GetCurrentAudioDriver(), "disk");
}
