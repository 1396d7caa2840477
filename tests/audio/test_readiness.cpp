// When the game loads its audio system: never in a game played with the sound off and no music
// key, and as soon as the player turns sound on or presses a music key, ahead of the first sound.
// This program does not link SDL, so whatever of it is mapped the game loaded. Each test runs in
// a process of its own under ctest; the one that loads nothing comes first for a run of them all.
#include "tests/audio/fixtures.h"
#include "tests/checks.h"
#include "tests/ui/fixture.h"
#include "vcl/MediaPlayer.h"

#include <QAction>
#include <dlfcn.h>

#include <fstream>
#include <string>

namespace {

// Whether a library of that name is mapped into this process.
bool Mapped(const std::string& library) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("/" + library) != std::string::npos)
            return true;
    return false;
}

// Whether SDL_mixer's device is open, asked of the copy the game loaded.
bool MixerOpen() {
    void* mixer = dlopen("libSDL2_mixer-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (mixer == nullptr)
        return false;
    using QuerySpec = int (*)(int*, unsigned short*, int*);
    const auto query = reinterpret_cast<QuerySpec>(dlsym(mixer, "Mix_QuerySpec"));
    const bool open = query != nullptr && query(nullptr, nullptr, nullptr) != 0;
    dlclose(mixer);
    return open;
}

class AudioReadiness : public GameTest {
protected:
    void SetUp() override {
        folder_ = std::make_unique<test_checks::ScratchFolder>("kn-readiness");
        for (const char* name : {"04.wav", "05.wav", "06.wav", "01.mp3", "02.mp3", "03.mp3"})
            sound_fixtures::WriteFile(name, sound_fixtures::Wav({{600.0, 0.5}}));
        GameTest::SetUp();
    }
    void TearDown() override {
        GameTest::TearDown();
        folder_.reset();
    }
    std::unique_ptr<test_checks::ScratchFolder> folder_;
};

} // namespace

TEST_F(AudioReadiness, GamesPlayedWithSoundOffNeverLoadSdl) {
    Form1->N20Click(Form1->N20);
    Form1->Game.GameType = Manual;
    for (int n : {1, 4, 2, 5, 3})
        Form1->Cells[static_cast<std::size_t>(n - 1)].Edit->Click();
    Tick();
    Form1->N1Click(Form1->N1);
    Form1->N29Click(Form1->N29);
    Form1->Edit5Click(Form1->Edit5);
    Tick();
    Dispatch([] { Form1->N21Click(Form1->N21); }); // "стоп" with no piece: an error box
    Form1->N22Click(Form1->N22);
    EXPECT_EQ(errors.size(), 1u);
    ProcessEvents();
    EXPECT_FALSE(Mapped("libSDL2-2.0.so.0"));
    EXPECT_FALSE(Mapped("libSDL2_mixer-2.0.so.0"));
}

// "Есть" opens the device before any sound is asked for; the first move's sound then needs
// nothing but its file.
TEST_F(AudioReadiness, SoundOnReadiesTheAudio) {
    ASSERT_FALSE(Mapped("libSDL2_mixer-2.0.so.0"));
    Action(Form1->N19)->trigger();
    EXPECT_TRUE(Mapped("libSDL2-2.0.so.0"));
    EXPECT_TRUE(Mapped("libSDL2_mixer-2.0.so.0"));
    EXPECT_TRUE(MixerOpen());
    EXPECT_FALSE(Form1->MediaPlayer1->IsOpen()) << "readying opens no sound";

    Form1->Game.GameType = Manual;
    Form1->Edit1Click(Form1->Edit1);
    EXPECT_TRUE(Form1->MediaPlayer1->IsPlaying());
    EXPECT_TRUE(errors.empty());
}

// A music key readies the audio for the sounds after it, even when its piece is missing.
TEST_F(AudioReadiness, MusicKeyReadiesTheAudioEvenWithoutItsPiece) {
    Word key = '7';
    Form1->FormKeyDown(Form1, key, 0);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, test_checks::MissingFileMessage("7.mid"));
    EXPECT_TRUE(MixerOpen());
}
