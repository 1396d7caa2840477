// A long run of random player input on the real window: clicks and double clicks anywhere,
// right clicks that open the pop-up menu and close it again, every menu command, keys, mouse
// moves with the glitch drawing on and off, and time passing, with the results and help
// windows closed as a player closes them. Nothing may crash, the memory must stay flat after a
// warm-up, at most one glitch pen may be alive, and the tick must never run inside itself.
//
// KN_SOAK_EVENTS sets the number of events (100000 unless set), KN_SOAK_SEED the seed of the
// input (1 unless set); the game's own random sequence is left to the game. KN_SOAK_SECONDS
// runs by the clock instead, for that long, and KN_SOAK_SOUNDS names a folder whose sounds and
// music are copied into the game's, so that moves, results and the music keys really play.
#include "game_window.h"
#include "tests/common/menu_commands.h"

#include "vcl/Testing.h"

#include <QContextMenuEvent>
#include <QMenu>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <random>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// From AddressSanitizer's run-time library: the bytes of the blocks now allocated.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace reliability;

namespace {

long ResidentKiB() {
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The process's anonymous resident memory (its heap and the mappings of its allocators), the
// part that grows when something is kept that should not be.
long AnonymousKiB() {
    long kib = 0;
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f) != nullptr)
            if (std::strncmp(line, "RssAnon:", 8) == 0)
                kib = std::strtol(line + 8, nullptr, 10);
        std::fclose(f);
    }
    return kib;
}

// The memory the run holds. Under AddressSanitizer the resident size also holds the freed
// blocks it keeps back to catch late uses, so there the allocator's count of live bytes is
// taken instead.
long HeldKiB() {
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    return ResidentKiB();
#endif
}

// How often each command of the menu is given, in the menu's order. "Выход" ends the game; it
// is given now and then on its own, and the game is started again, as a player would.
constexpr int kWeights[] = {12, 20, 10, 10, 10, 2, 5, 5, 8, 8, 8, 6, 6, 3, 3, 1, 0};
static_assert(std::size(kWeights) == std::size(kMenuCommands));
static_assert(kMenuCommands[std::size(kMenuCommands) - 1].item == &TForm1::N7);

const std::pair<Qt::Key, Qt::KeyboardModifiers> kKeys[] = {
    {Qt::Key_1, {}},   {Qt::Key_2, {}},      {Qt::Key_3, {}},     {Qt::Key_4, {}},
    {Qt::Key_5, {}},   {Qt::Key_6, {}},      {Qt::Key_7, {}},     {Qt::Key_8, {}},
    {Qt::Key_9, {}},   {Qt::Key_0, {}},      {Qt::Key_Q, {}},     {Qt::Key_5, Qt::KeypadModifier},
    {Qt::Key_Tab, {}}, {Qt::Key_Escape, {}}, {Qt::Key_Space, {}}, {Qt::Key_F10, Qt::ShiftModifier},
};

class Soak : public GameWindowTest {
protected:
    void SetUp() override {
        GameWindowTest::SetUp();
        if (const char* sounds = std::getenv("KN_SOAK_SOUNDS"); sounds != nullptr && *sounds)
            for (const auto& entry : std::filesystem::directory_iterator(sounds))
                if (entry.is_regular_file())
                    withSounds_ = std::filesystem::copy_file(entry.path(),
                                                             Folder() / entry.path().filename());
        Watch();
    }

    // The window as the program shows it, with its tick watched for running inside itself.
    void Watch() {
        Form1->Show();
        TNotifyEvent tick = Form1->Timer1->OnTimer;
        Form1->Timer1->OnTimer = [this, tick](TObject* sender) {
            if (inTick_)
                ++reentered_;
            struct Nest {
                bool& flag;
                bool was;
                ~Nest() { flag = was; }
            } nest{inTick_, inTick_};
            inTick_ = true;
            ++ticks_;
            tick(sender);
        };
        Application->OnErrorBox = [this](const AnsiString& caption, const AnsiString& text) {
            ++boxes_;
            const bool known = text.rfind("Не удалось открыть звуковой файл \"", 0) == 0 ||
                               text == "No MCI device open.";
            if (caption != "Крестики-Нолики" || !known)
                odd_.push_back(caption + ": " + text);
        };
    }

    // The widget under a point of the main window's client area, and the point in its terms.
    static std::pair<QWidget*, QPoint> Under(QPoint p) {
        QWidget* surface = Widget(Form1);
        QWidget* child = surface->childAt(p);
        if (child == nullptr)
            return {surface, p};
        return {child, child->mapFrom(surface, p)};
    }

    void TimePasses() {
        if (Form1->Timer1->Enabled())
            Dispatch([] { Form1->Timer1->OnTimer(Form1->Timer1); });
        QApplication::processEvents();
    }

    void CloseMenuIfOpen() {
        QMenu* menu = Menu(Form1->PopupMenu1);
        if (menu->isVisible()) {
            QTest::keyClick(menu, Qt::Key_Escape);
            ++menusClosed_;
        }
        if (menu->isVisible())
            menu->hide();
    }

    // With sounds playing, what the players hold at a moment (a decoded effect, a piece and
    // its soundfont) is several megabytes: the memory is measured on a game started afresh,
    // as after "Выход", which holds none.
    void MeasuringPoint() {
        if (!withSounds_)
            return;
        NewGame();
        Watch();
    }

    bool withSounds_ = false;
    bool inTick_ = false;
    long reentered_ = 0, ticks_ = 0, boxes_ = 0, menusClosed_ = 0;
    std::vector<std::string> odd_;
};

TEST_F(Soak, RandomInputLeavesTheGameWhole) {
    const long seconds = EnvNumber("KN_SOAK_SECONDS", 0);
    const long events =
        seconds > 0 ? std::numeric_limits<long>::max() : EnvNumber("KN_SOAK_EVENTS", 100000);
    const auto seed = static_cast<std::uint64_t>(EnvNumber("KN_SOAK_SEED", 1));
    long warmUp = seconds > 0 ? -1 : std::max(2000L, events / 10);
    std::mt19937_64 input(seed);
    auto below = [&](int n) { return static_cast<int>(input() % static_cast<unsigned>(n)); };
    int commandWeights = 0;
    for (int weight : kWeights)
        commandWeights += weight;

    std::map<std::string, long> done;
    long restarts = 0, games = 0;
    long heldAfterWarmUp = 0, residentAfterWarmUp = 0, anonymousAfterWarmUp = 0, peakPens = 0;
    const auto started = std::chrono::steady_clock::now();
    using Clock = std::chrono::steady_clock;
    auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - started).count(); };
    const long anonymousAtStart = AnonymousKiB();
    double nextReport = 600;

    long i = 0;
    for (; i < events; ++i) {
        // By the clock, the first tenth of the run is the warm-up, and a line every ten
        // minutes shows how the memory goes.
        if (seconds > 0 && (i & 63) == 0) {
            const double now = elapsed();
            if (now >= static_cast<double>(seconds))
                break;
            if (warmUp < 0 && now >= static_cast<double>(seconds) / 10)
                warmUp = i;
            if (now >= nextReport) {
                std::cout << "[ soak     ] " << static_cast<long>(now) << " s: " << i << " events, "
                          << games << " games ended, anonymous memory " << AnonymousKiB() << " KiB"
                          << std::endl;
                nextReport += 600;
            }
        }
        if (i == warmUp) {
            MeasuringPoint();
            heldAfterWarmUp = HeldKiB();
            residentAfterWarmUp = ResidentKiB();
            anonymousAfterWarmUp = AnonymousKiB();
        }
        const GameState before = Form1->Game;
        const std::size_t resultsBefore = results.size();
        QWidget* surface = Widget(Form1);
        const QPoint at(below(std::max(1, surface->width())),
                        below(std::max(1, surface->height())));
        const int kind = below(100);
        if (kind < 28) {
            auto [widget, p] = Under(at);
            QTest::mouseClick(widget, Qt::LeftButton, {}, p);
            ++done["left click"];
        } else if (kind < 31) {
            auto [widget, p] = Under(at);
            QTest::mouseDClick(widget, Qt::LeftButton, {}, p);
            ++done["double click"];
        } else if (kind < 36) {
            // The window's menu opens where the right button went down, and is closed again.
            auto [widget, p] = Under(at);
            QTest::mouseClick(widget, Qt::RightButton, {}, p);
            QContextMenuEvent menu(QContextMenuEvent::Mouse, p, widget->mapToGlobal(p));
            QApplication::sendEvent(widget, &menu);
            CloseMenuIfOpen();
            ++done["right click"];
        } else if (kind < 56) {
            int pick = below(commandWeights);
            std::size_t c = 0;
            while (pick >= kWeights[c])
                pick -= kWeights[c++];
            // Now and then the player quits and starts the game again.
            if (below(1000) == 0)
                c = std::size(kMenuCommands) - 1;
            const MenuCommand* command = &kMenuCommands[c];
            Action(Form1->*command->item)->trigger();
            ++done[std::string("«") + command->name + "»"];
            if (Application->Terminated()) {
                NewGame();
                Watch();
                ++restarts;
                continue;
            }
        } else if (kind < 66) {
            const auto& [key, modifiers] = kKeys[below(static_cast<int>(std::size(kKeys)))];
            QWidget* focus = QApplication::focusWidget();
            QWidget* target = focus != nullptr && focus->window() == surface ? focus : surface;
            QTest::keyClick(target, key, modifiers);
            CloseMenuIfOpen(); // Shift+F10 opens it
            ++done["key"];
        } else if (kind < 86) {
            QTest::mouseMove(surface, at);
            ++done["mouse move"];
        } else {
            TimePasses();
            ++done["time passes"];
        }

        // What must hold after every event.
        const GameState& now = Form1->Game;
        for (int n = 1; n <= 9; ++n)
            ASSERT_TRUE(now.Board[n] == Empty || now.Board[n] == Cross || now.Board[n] == Nought)
                << "event " << i << ": cell " << n << " holds " << now.Board[n];
        ASSERT_TRUE(now.NoughtToMove == 0.0 || now.NoughtToMove == 1.0) << "event " << i;
        const double wins = now.Wins - before.Wins, losses = now.Losses - before.Losses;
        const double shown = static_cast<double>(results.size() - resultsBefore);
        ASSERT_TRUE(wins >= 0 && losses >= 0 && wins + losses <= shown && shown <= 1)
            << "event " << i << ": wins +" << wins << ", losses +" << losses << ", " << shown
            << " results windows";
        games += static_cast<long>(shown);
        ASSERT_LE(LivePens(), 1) << "event " << i;
        peakPens = std::max<long>(peakPens, LivePens());
        ASSERT_EQ(reentered_, 0) << "event " << i << ": the tick ran inside itself";
        ASSERT_TRUE(odd_.empty()) << "event " << i << ": error box " << odd_.front();
        ASSERT_FALSE(Form3->Visible() || Form2->Visible())
            << "event " << i << ": a modal window stayed open";
        results.clear();
        errors.clear();
    }
    const double took = elapsed();
    MeasuringPoint();
    const long held = HeldKiB(), resident = ResidentKiB(), anonymous = AnonymousKiB();

    std::cout << "[ soak     ] " << i << " events (seed " << seed << ") in " << took << " s:";
    for (const auto& [what, count] : done)
        std::cout << " " << what << " " << count << ";";
    std::cout << "\n[ soak     ] " << ticks_ << " ticks, " << games << " games ended, " << boxes_
              << " error boxes, " << helpWindowsShown << " help windows, " << menusClosed_
              << " menus closed, " << restarts << " restarts; memory after warm-up "
              << heldAfterWarmUp << " KiB, at the end " << held << " KiB (resident "
              << residentAfterWarmUp << " → " << resident << " KiB; anonymous " << anonymousAtStart
              << " at the start, " << anonymousAfterWarmUp << " after the warm-up, " << anonymous
              << " KiB at the end); at most " << peakPens << " glitch pen alive\n";
    RecordProperty("events", static_cast<int>(std::min<long>(i, INT32_MAX)));
    RecordProperty("seconds", static_cast<int>(took));
    RecordProperty("memory_growth_kib", static_cast<int>(held - heldAfterWarmUp));
    if (warmUp >= 0 && i > warmUp) {
        EXPECT_LE(held - heldAfterWarmUp, 2 * 1024) << "the memory grew after the warm-up";
    }
    EXPECT_GT(ticks_, 0);
    EXPECT_GT(boxes_, 0);
}

} // namespace
