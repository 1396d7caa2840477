// Every caller of a sound, with every kind of bad file lying under the name it asks for: the
// game shows a clear error box in Russian or just plays the file, goes on with the rest of what
// the player asked for, and never hangs. Ordinary files of kinds that once were refused lie
// beside them, and play. A watchdog ends the run if a handler that opens a file
// takes more than 10 s; that is a guard against a hang, not a speed goal.
#include "game_window.h"
#include "tests/audio/codec_files.h"
#include "tests/audio/fixtures.h"
#include "vcl/MediaPlayer.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace reliability;
using sound_fixtures::WriteFile;
using test_checks::OpenDescriptors;
namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A one-second sine as a WAV file.
std::string ShortWav() {
    return sound_fixtures::Wav({{660.0, 1.0}});
}

bool HasCyrillic(const std::string& s) {
    // Cyrillic letters are two bytes in UTF-8, the first D0 or D1.
    for (unsigned char c : s)
        if (c == 0xD0 || c == 0xD1)
            return true;
    return false;
}

// How a bad file may end: with an error box, with plain playback, or either.
enum class Allowed { ErrorBox, Playback, ErrorBoxOrPlayback };
constexpr Allowed kBox = Allowed::ErrorBox, kPlays = Allowed::Playback;

struct BadKind {
    const char* what;
    Allowed effect, music;                             // for an effect or result sound, for music
    std::function<void(const std::string& name)> make; // in the working folder
};

// A file of the media fuzzer's corpus, under the name given.
std::function<void(const std::string&)> FromCorpus(const char* input) {
    return [input](const std::string& n) { fs::copy_file(fs::path(KN_FUZZ_CORPUS) / input, n); };
}

// An ordinary file of the fixtures, under the name given.
std::function<void(const std::string&)> Fixture(const char* file) {
    return [file](const std::string& n) { fs::copy_file(fs::path(KN_FIXTURES_DIR) / file, n); };
}

std::vector<BadKind> BadKinds() {
    return {
        {"missing", kBox, kBox, [](const std::string&) {}},
        {"empty", kBox, kBox, [](const std::string& n) { WriteFile(n, ""); }},
        {"a folder", kBox, kBox, [](const std::string& n) { fs::create_directory(n); }},
        {"a named pipe", kBox, kBox,
         [](const std::string& n) { ASSERT_EQ(mkfifo(n.c_str(), 0600), 0); }},
        {"a link to /dev/zero", kBox, kBox,
         [](const std::string& n) { fs::create_symlink("/dev/zero", n); }},
        {"a link to nowhere", kBox, kBox,
         [](const std::string& n) { fs::create_symlink("nowhere/at/all", n); }},
        {"an MP3 tag and no sound", kBox, kBox,
         [](const std::string& n) { WriteFile(n, std::string("ID3\x04\0\0\0\0\0\0", 10)); }},
        {"random bytes", kBox, kBox,
         [](const std::string& n) {
             std::mt19937 bytes(20240611);
             std::string s;
             for (int i = 0; i < 65536; ++i)
                 s += static_cast<char>(bytes() & 0xFF);
             WriteFile(n, s);
         }},
        {"a WAV cut inside its header", kBox, kBox,
         [](const std::string& n) { WriteFile(n, ShortWav().substr(0, 30)); }},
        {"the wrong kind for its name", kPlays, kPlays,
         [](const std::string& n) {
             // An MP3 named .wav or .mid, a WAV named .mp3.
             WriteFile(n, n.ends_with(".mp3") ? ShortWav() : ReadAll(KN_SHORT_MP3));
         }},
        {"a WAV whose tag list runs past its chunk", kPlays, kPlays,
         FromCorpus("wav-list-tag-overrun")},
        {"a 10-minute MP3", kBox, kPlays,
         [](const std::string& n) { WriteFile(n, ReadAll(KN_LONG_MP3)); }},
        {"an hour of MP3", kBox, kPlays, FromCorpus("mp3-one-hour")},
        {"a WAV at 1 Hz", kBox, kBox, FromCorpus("wav-1hz-12174-bytes")},
        {"a WAV at 1 Hz of 6,000 bytes", kBox, kBox, FromCorpus("wav-1hz-6000-bytes")},
        {"a WAV of no channels", kBox, kBox, FromCorpus("wav-no-channels-with-data")},
        {"a MIDI note of 0x0FFFFFFF ticks", kBox, kPlays, FromCorpus("midi-note-for-ever")},
        {"a MIDI organ note never let go", kPlays, kPlays, FromCorpus("midi-organ-held")},
        {"a MIDI of 2,000 notes on one tick", kBox, kBox,
         [](const std::string& n) { WriteFile(n, sound_fixtures::NotesOnOneTick(2000)); }},
        {"a MIDI of 200,000 GM resets", kBox, kBox,
         [](const std::string& n) { WriteFile(n, sound_fixtures::GmResets(200'000)); }},
        // Within every limit, but each would once have held the move for seconds.
        {"a sparse 4 GiB MS ADPCM WAV", kBox, kBox,
         [](const std::string& n) {
             WriteFile(n, sound_fixtures::MsAdpcmHeader(22050, 256, 0xFFFFFFF0));
             ASSERT_EQ(truncate(n.c_str(), std::int64_t{4} << 30), 0);
         }},
        {"a MIDI of 81,600 drum notes over 170 s", kBox, kPlays,
         [](const std::string& n) { WriteFile(n, sound_fixtures::DenseDrums()); }},
        {"an Ogg Vorbis cut inside its headers", kBox, kBox,
         FromCorpus("ogg-vorbis-cut-in-headers")},
        {"a chained Ogg whose parts change format", kBox, kBox,
         FromCorpus("ogg-chain-changing-format")},
        {"a FLAC whose header claims a tenth of its length", kBox, kBox,
         FromCorpus("flac-claiming-a-tenth")},
        {"three minutes and a second of FLAC", kBox, kPlays,
         [](const std::string& n) { WriteFile(n, codec_files::LongFlac()); }},
        // And ordinary files beside them, as other programs write them or downloads leave
        // them: they play.
        {"a WAV cut short", kPlays, kPlays,
         [](const std::string& n) {
             const std::string wav = ShortWav();
             WriteFile(n, wav.substr(0, wav.size() * 3 / 5));
         }},
        {"two MP3s joined, each with 160 KB of cover art", kPlays, kPlays,
         [](const std::string& n) {
             std::string tag = "ID3\x03\0\0\0\x0A\0\x0A"s; // 160 KiB and 10 bytes
             tag.resize(10 + (160 << 10) + 10, 'C');
             const std::string one = tag + ReadAll(fs::path(KN_FIXTURES_DIR) / "ten-seconds.mp3");
             WriteFile(n, one + one);
         }},
        {"MS ADPCM from sox", kPlays, kPlays, Fixture("ms-adpcm.wav")},
        {"Ogg Vorbis from ffmpeg", kPlays, kPlays, FromCorpus("ogg-vorbis-tone")},
        {"Opus from ffmpeg", kPlays, kPlays, FromCorpus("ogg-opus-tone")},
        {"FLAC from ffmpeg", kPlays, kPlays, FromCorpus("flac-tone")},
        {"IMA ADPCM from sox", kPlays, kPlays, Fixture("ima-adpcm.wav")},
        {"an MP3 with a damaged frame header", kPlays, kPlays,
         [](const std::string& n) {
             std::string mp3 = ReadAll(fs::path(KN_FIXTURES_DIR) / "ten-seconds.mp3");
             std::size_t at = mp3.size() * 3 / 10;
             while (at + 1 < mp3.size() && !(mp3[at] == mp3[0] && mp3[at + 1] == mp3[1]))
                 ++at;
             ASSERT_LT(at + 1, mp3.size());
             mp3[at] = '\0';
             WriteFile(n, mp3);
         }},
        // Decoded whole as a result sound; how busy the machine is has no say in that.
        {"an MP3 of 170 s", kPlays, kPlays, Fixture("170-seconds.mp3")},
    };
}

struct Caller {
    const char* what;
    std::string file;
    TMediaPlayer* TForm1::*player;
    std::function<void()> prepare; // on a fresh game with sound on
    std::function<void()> act;     // what the player does
    std::function<bool()> wentOn;  // the rest of what the player asked for was done
    bool resultSound = false;
};

int Count(CellMark m) {
    int c = 0;
    for (int n = 1; n <= 9; ++n)
        c += Form1->Game.Board[n] == m;
    return c;
}

void Tick() {
    if (Form1->Timer1->Enabled())
        Dispatch([] { Form1->Timer1Timer(Form1->Timer1); });
}

void Click(int n) {
    Dispatch([n] { Form1->Cells[static_cast<std::size_t>(n - 1)].Edit->Click(); });
}

class BadMedia : public GameWindowTest {
protected:
    void SetUp() override {
        GameWindowTest::SetUp();
        watchdog_ = std::thread([this] {
            while (!stop_) {
                const long since = armedAt_.load();
                if (since != 0 && Now() - since > 10'000) {
                    std::cerr << "HANG: " << armedFor_ << " took more than 10 s\n";
                    std::_Exit(1);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    void TearDown() override {
        stop_ = true;
        watchdog_.join();
        GameWindowTest::TearDown();
    }

    static long Now() {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
    }

    // Runs what the player does with the watchdog armed; returns how long it took, in ms.
    long Guarded(const std::string& what, const std::function<void()>& act) {
        armedFor_ = what;
        const long start = Now();
        armedAt_ = start;
        act();
        armedAt_ = 0;
        return Now() - start;
    }

    std::thread watchdog_;
    std::atomic<bool> stop_{false};
    std::atomic<long> armedAt_{0};
    std::string armedFor_;
};

std::vector<Caller> Callers() {
    return {
        {"the cross sound", "05.wav", &TForm1::MediaPlayer1, [] {}, [] { Click(5); },
         [] {
             return Form1->Game.Board[5] == Cross && Count(Nought) == 1 &&
                    Form1->Game.NoughtToMove == 0.0;
         }},
        {"the nought sound of the second person", "06.wav", &TForm1::MediaPlayer1,
         [] {
             Action(Form1->N31)->trigger();
             Click(1);
         },
         [] { Click(5); },
         [] { return Form1->Game.Board[5] == Nought && Form1->Game.NoughtToMove == 0.0; }},
        {"the nought sound of the computer's opening", "06.wav", &TForm1::MediaPlayer1, [] {},
         [] { Action(Form1->N6)->trigger(); },
         [] { return Count(Nought) == 1 && Form1->Game.NoughtToMove == 0.0; }},
        {"the new game sound", "04.wav", &TForm1::MediaPlayer2,
         [] {
             SetBoard("XO.X.O...");
             Form1->Timer1->SetEnabled(false);
         },
         [] { Action(Form1->N1)->trigger(); },
         [] {
             return Form1->Game.Board.AllEmpty() && Form1->Timer1->Enabled() &&
                    Form1->Game.NoughtToMove == 0.0;
         }},
        {"the win sound", "02.mp3", &TForm1::MediaPlayer2, [] { SetBoard("XXXOO...."); },
         [] { Tick(); }, [] { return Form1->Game.Wins == 1.0 && !Form1->Timer1->Enabled(); }, true},
        {"the loss sound", "03.mp3", &TForm1::MediaPlayer2, [] { SetBoard("OOOXX.X.."); },
         [] { Tick(); }, [] { return Form1->Game.Losses == 1.0 && !Form1->Timer1->Enabled(); },
         true},
        {"the draw sound", "01.mp3", &TForm1::MediaPlayer2, [] { SetBoard("XOXXOOOXX"); },
         [] { Tick(); },
         [] {
             return Form1->Game.Wins == 0.0 && Form1->Game.Losses == 0.0 &&
                    !Form1->Timer1->Enabled();
         },
         true},
        {"music key 1", "1.wav", &TForm1::MediaPlayer3, [] {},
         [] { QTest::keyClick(Widget(Form1), Qt::Key_1); }, [] { return true; }},
        {"music key 4", "4.mp3", &TForm1::MediaPlayer3, [] {},
         [] { QTest::keyClick(Widget(Form1), Qt::Key_4); }, [] { return true; }},
        {"music key 8", "8.mid", &TForm1::MediaPlayer3, [] {},
         [] { QTest::keyClick(Widget(Form1), Qt::Key_8); }, [] { return true; }},
    };
}

TEST_F(BadMedia, EveryCallerWithEveryBadFile) {
    int cases = 0, boxes = 0, played = 0;
    struct Tally {
        int boxes = 0, played = 0;
        long longest = 0; // ms
    };
    std::map<std::string, Tally> byKind;
    long longest = 0;
    std::string longestCase;
    for (const Caller& caller : Callers()) {
        for (const BadKind& kind : BadKinds()) {
            const std::string label =
                caller.what + std::string(", ") + caller.file + " " + kind.what;
            SCOPED_TRACE(label);
            NewGame();
            Form1->Timer1->OnTimer = [](TObject*) {}; // the test gives the ticks
            Action(Form1->N19)->trigger();
            caller.prepare();
            errors.clear();
            results.clear();
            for (const fs::directory_entry& e : fs::directory_iterator(Folder()))
                fs::remove_all(e.path());
            const bool failedBefore = HasFailure();
            kind.make(caller.file);
            ASSERT_EQ(HasFailure(), failedBefore) << "the bad file could not be made";

            const long descriptors = OpenDescriptors();
            const long took = Guarded(label, caller.act);
            if (took > longest) {
                longest = took;
                longestCase = label;
            }
            byKind[kind.what].longest = std::max(byKind[kind.what].longest, took);
            ++cases;

            const bool open = (Form1->*caller.player)->IsOpen();
            // A piece of music streams from its file; nothing else keeps a file open.
            const bool streams = caller.player == &TForm1::MediaPlayer3 && open;
            EXPECT_LE(OpenDescriptors(), descriptors + (streams ? 1 : 0))
                << "a file descriptor was left open";
            const Allowed allowed =
                caller.player == &TForm1::MediaPlayer3 ? kind.music : kind.effect;
            if (errors.empty()) {
                EXPECT_NE(allowed, Allowed::ErrorBox) << "no error box";
                EXPECT_TRUE(open) << "neither an error box nor playback";
                ++played;
                ++byKind[kind.what].played;
            } else {
                ASSERT_EQ(errors.size(), 1u);
                const ErrorBox& box = errors[0];
                EXPECT_NE(allowed, Allowed::Playback) << "an error box: " << box.text;
                EXPECT_EQ(box.caption, "Крестики-Нолики");
                const std::string named = test_checks::OpenFailure(caller.file, "");
                EXPECT_EQ(box.text.rfind(named, 0), 0u) << box.text;
                EXPECT_TRUE(box.text.size() > named.size() + 1 &&
                            HasCyrillic(box.text.substr(named.size())) && box.text.back() == '.')
                    << "a clear reason in Russian: " << box.text;
                EXPECT_FALSE(open) << "a failed open leaves nothing open";
                ++boxes;
                ++byKind[kind.what].boxes;
            }
            EXPECT_TRUE(caller.wentOn()) << "the game did not go on";
            if (caller.resultSound) {
                ASSERT_EQ(results.size(), 1u) << "one results window";
            }

            // And the game plays on: a new game and a move, with the sound off.
            Action(Form1->N20)->trigger();
            errors.clear();
            Action(Form1->N1)->trigger();
            Tick();
            Click(1);
            Tick();
            EXPECT_EQ(Form1->Game.Board[1], Cross);
            EXPECT_TRUE(errors.empty());
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::cout << "[ badmedia ] " << cases << " bad files (" << Callers().size() << " callers × "
              << BadKinds().size() << " kinds): " << boxes << " error boxes, " << played
              << " played; longest handler " << longest << " ms (" << longestCase
              << "); peak resident memory " << usage.ru_maxrss / 1024 << " MiB\n";
    for (const auto& [kind, tally] : byKind)
        std::cout << "[ badmedia ]   " << kind << ": " << tally.boxes << " error boxes, "
                  << tally.played << " played, longest handler " << tally.longest << " ms\n";
    RecordProperty("cases", cases);
}

} // namespace
