// Where a bare name is looked for: the working folder first, then the game's installed sounds.
// This program is built where the game would be installed in a tree of its own (installed/games),
// so the sounds folder the game finds next to it (installed/share/games/krestiki-noliki) is
// this test's alone; it is made for the test and removed again.
#include "tests/audio/fixtures.h"
#include "tests/checks.h"
#include "tests/common/open_failure.h"
#include "vcl/MediaPlayer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

using test_checks::ErrorOf;
using test_checks::OpenFailure;

// The installed sounds folder, made for the test, and whatever of its path was made with it
// removed afterwards.
class InstalledFolder {
public:
    InstalledFolder() : path_(InstalledSoundsFolder()) {
        if (path_.empty())
            return;
        top_ = path_;
        while (!std::filesystem::exists(top_.parent_path()))
            top_ = top_.parent_path();
        if (std::filesystem::exists(top_))
            top_.clear(); // there before the test: left alone
        std::filesystem::create_directories(path_);
    }
    InstalledFolder(const InstalledFolder&) = delete;
    InstalledFolder& operator=(const InstalledFolder&) = delete;
    ~InstalledFolder() {
        std::error_code ignored;
        if (!top_.empty())
            std::filesystem::remove_all(top_, ignored);
    }
    const std::filesystem::path& Path() const { return path_; }
    bool Ours() const { return !top_.empty(); }

private:
    std::filesystem::path path_, top_;
};

class InstalledSounds : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        working_ = std::make_unique<test_checks::ScratchFolder>("installed-test");
    }
    void TearDown() override {
        working_.reset();
        unsetenv("SDL_AUDIODRIVER");
    }

    std::unique_ptr<test_checks::ScratchFolder> working_;
};

const std::string kTone = sound_fixtures::Wav({{440, 0.2}});

} // namespace

// The folder lies where this program's tree (KN_TREE, laid out as the game is installed) holds
// the game's sounds.
TEST_F(InstalledSounds, AreLookedForNextToTheGame) {
    EXPECT_EQ(std::filesystem::path(InstalledSoundsFolder()),
              (std::filesystem::path(KN_TREE) / KN_TREE_SOUNDS).lexically_normal());
}

// A name found only in the installed folder opens from there; the working folder's file of the
// same name wins over it (here an empty one, which fails as such); a name in neither, or one
// that is not a bare file name (a folder in it, "..", nothing at all), gives the working folder's
// "not found", as before there was an installed folder; a bad file found in the
// installed folder names that folder.
TEST_F(InstalledSounds, ComeAfterTheWorkingFolder) {
    InstalledFolder installed;
    ASSERT_TRUE(installed.Ours()) << installed.Path() << " should be this test's own";
    const auto& folder = installed.Path();
    sound_fixtures::WriteFile((folder / "only-installed.wav").string(), kTone);
    sound_fixtures::WriteFile((folder / "in-both.wav").string(), kTone);
    sound_fixtures::WriteFile("in-both.wav", "");
    sound_fixtures::WriteFile((folder / "empty.wav").string(), "");
    std::filesystem::create_directory(folder / "sub");
    sound_fixtures::WriteFile((folder / "sub" / "deeper.wav").string(), kTone);

    for (TMediaOutput output : {TMediaOutput::Channel, TMediaOutput::MusicStream}) {
        SCOPED_TRACE(output == TMediaOutput::Channel ? "channel" : "music");
        TMediaPlayer player(nullptr, output);
        player.FileName = "only-installed.wav";
        EXPECT_EQ(ErrorOf([&] { player.Open(); }), "(no EMCIDeviceError)");
        EXPECT_TRUE(player.IsOpen());

        player.FileName = "in-both.wav";
        EXPECT_EQ(ErrorOf([&] { player.Open(); }), OpenFailure("in-both.wav", "файл пуст"));

        player.FileName = "empty.wav";
        EXPECT_EQ(ErrorOf([&] { player.Open(); }),
                  "Не удалось открыть звуковой файл \"empty.wav\" (папка " + folder.string() +
                      "): файл пуст");

        // Each of these, joined to the installed folder, names a file there.
        const std::string upAndBack = "../" + folder.filename().string() + "/only-installed.wav";
        for (const std::string& name : {std::string("nowhere.wav"), std::string("sub/deeper.wav"),
                                        upAndBack, std::string()}) {
            player.FileName = name;
            EXPECT_EQ(ErrorOf([&] { player.Open(); }), OpenFailure(name, "файл не найден")) << name;
            EXPECT_FALSE(player.IsOpen());
        }
    }
}
