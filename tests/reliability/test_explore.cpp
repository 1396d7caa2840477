// Every state a player can bring the game to, visited breadth first from the start through the
// real main window: each click the window lets a player make, each menu command and the tick.
// Each state is set straight into the window before each of its events, so no path is played
// twice; a sample of the states is then reached again by playing its whole path from a freshly
// started game, with the window shown, which shows that setting a state into the window is the
// same as playing to it.
//
// A state is what decides what an event does: the board, the turn, the game type, the display
// mode, whether the tick runs, and what the window shows and lets a player click (the text
// cells' texts and enabled and visible states, which pictures are shown where, the window's
// size). Left out, each for a reason:
// - the counters decide nothing in the game; the checks use their real values
//   (KN_EXPLORE_COUNTER_CAP=N keeps them in, capped at N);
// - the intelligence and the sound setting: each is read only at its next use (the computer's
//   move, a sound request) and shows nowhere in the window, so setting it just before an event
//   is the same as setting it any time before. Each event runs with them set as the state and
//   the event pick; with sound on every request fails, as no media file is there, and must show
//   exactly one error box while the game goes on as if it had played
//   (KN_EXPLORE_SETTINGS_IN_STATE=1 keeps both in the state instead);
// - the random sequence: before each event it is put back where it stood at the start, so the
//   computer's random move always starts from the same cell (KN_EXPLORE_ALL_RANDOM=1 tries each
//   of the nine start cells instead).
//
// Two limits follow the player's pace:
// - while the tick runs, a player gives at most one command between two ticks (they come every
//   10 ms), so each event is followed by the tick that comes after it;
// - once a game has ended the tick stops and the window stays as it was; there the player gives
//   up to KN_EXPLORE_AFTER_GAME commands (2 unless set; 1 in a sanitized build) before "Новая
//   игра", which wipes whatever they did to the board.
#include "game_window.h"
#include "tests/common/menu_commands.h"

#include "vcl/Testing.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <iostream>
#include <map>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

using namespace reliability;

namespace {

// The reasons a step went wrong, gathered as it is checked.
class Why {
public:
    Why& operator<<(const std::string& s) {
        text_ += s;
        return *this;
    }
    Why& operator<<(const char* s) {
        text_ += s;
        return *this;
    }
    Why& operator<<(double v) {
        text_ += FloatToStr(v);
        return *this;
    }
    template <class T>
    requires std::is_integral_v<T> Why& operator<<(T v) {
        text_ += std::to_string(v);
        return *this;
    }
    const std::string& str() const { return text_; }

private:
    std::string text_;
};

// ---- the events ------------------------------------------------------------------------------

// The commands explored: those that change what decides an event. The help and about windows,
// the glitch drawing and the music change none of it, and "Выход" ends the game.
constexpr bool Explored(const MenuCommand& c) {
    for (TMenuItem* TForm1::*left :
         {&TForm1::N34, &TForm1::N36, &TForm1::N21, &TForm1::N22, &TForm1::N33, &TForm1::N7})
        if (c.item == left)
            return false;
    return true;
}
constexpr auto kCommands = [] {
    std::array<MenuCommand, std::ranges::count_if(kMenuCommands, Explored)> explored{};
    std::ranges::copy_if(kMenuCommands, explored.begin(), Explored);
    return explored;
}();
constexpr int kCommandCount = static_cast<int>(std::size(kCommands));
enum CommandIndex {
    kNewGame,
    kComputerMove,
    kAutomatic,
    kSemiAutomatic,
    kManual,
    kIntelligenceOn,
    kIntelligenceOff,
    kGraphicOn,
    kGraphicOff,
    kSoundOn,
    kSoundOff
};
static_assert(kCommands[kNewGame].item == &TForm1::N1 &&
              kCommands[kComputerMove].item == &TForm1::N6 &&
              kCommands[kSoundOff].item == &TForm1::N20 && kCommandCount == kSoundOff + 1);

// 0..8: a click on cell 1..9; then the menu commands; then the tick.
constexpr int kFirstCommand = 9;
constexpr int kTickEvent = kFirstCommand + kCommandCount;

struct Event {
    std::uint8_t what = 0;
    std::uint8_t start = 0; // a random move starts from cell start + 1
    bool sound = false;     // sound on while the event runs
    bool smart = false;     // the computer's intelligence on while the event runs
};

// How far the exploration goes; see the top of the file.
struct Limits {
    int afterGame = 2;
    bool allRandom = false;
    bool settingsInState = false;
    int counterCap = 0;
};
Limits g_limits;

// Under AddressSanitizer every step costs about five times as much, so there the exploration
// stops at one command after a game unless told otherwise.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kAfterGameByDefault = 1;
#else
constexpr int kAfterGameByDefault = 2;
#endif

std::string EventName(Event e) {
    std::string s = e.what < 9            ? "click on cell " + std::to_string(e.what + 1)
                    : e.what < kTickEvent ? std::string("«") + kCommands[e.what - 9].name + "»"
                                          : std::string("tick");
    return s + (e.sound ? ", sound on" : ", sound off") +
           (e.smart ? ", intelligence on" : ", intelligence off") + ", random move from cell " +
           std::to_string(e.start + 1);
}

// ---- what the window holds -------------------------------------------------------------------

// A picture: hidden, or shown at its place on the board, or shown where the window's design
// put it (only before the first tick); Misplaced never may be.
enum class Picture : std::uint8_t { Hidden, OnBoard, AsDesigned, Misplaced };

struct View {
    GameState game;
    bool timer = false;
    std::array<char, 9> text{}; // ' ', 'X', 'O', or '_' for none (before the first tick)
    std::array<bool, 9> enabled{}, shown{};
    std::array<Picture, 27> pictures{}; // empty 1..9, crosses 1..9, noughts 1..9
    int width = 0, height = 0;
    int afterGame = 0; // commands given since the game ended
};

TImage* PictureOf(int i) {
    const TForm1::Cell& c = Form1->Cells[static_cast<std::size_t>(i % 9)];
    return i < 9 ? c.EmptyPicture : i < 18 ? c.CrossPicture : c.NoughtPicture;
}

// Where the window's design puts each picture, as found in a freshly made window.
std::array<QPoint, 27> g_designed;

View Capture(int afterGame) {
    View v;
    v.game = Form1->Game;
    v.timer = Form1->Timer1->Enabled();
    for (std::size_t c = 0; c < 9; ++c) {
        const TEdit* e = Form1->Cells[c].Edit;
        const AnsiString& t = e->Text();
        v.text[c] = t == " " ? ' ' : t == "X" ? 'X' : t == "O" ? 'O' : t.empty() ? '_' : '?';
        v.enabled[c] = e->Enabled();
        v.shown[c] = e->Visible();
    }
    for (int i = 0; i < 27; ++i) {
        const TImage* p = PictureOf(i);
        const TForm1::Cell& c = Form1->Cells[static_cast<std::size_t>(i % 9)];
        const QPoint at = BoundsRect(p).topLeft();
        v.pictures[static_cast<std::size_t>(i)] = !p->Visible()                 ? Picture::Hidden
                                                  : at == QPoint(c.Left, c.Top) ? Picture::OnBoard
                                                  : at == g_designed[static_cast<std::size_t>(i)]
                                                      ? Picture::AsDesigned
                                                      : Picture::Misplaced;
    }
    v.width = Form1->Width();
    v.height = Form1->Height();
    v.afterGame = afterGame;
    return v;
}

void Restore(const View& v) {
    Form1->Game = v.game;
    Form1->Timer1->SetEnabled(v.timer);
    Form1->SetHeight(v.height);
    Form1->SetWidth(v.width);
    for (std::size_t c = 0; c < 9; ++c) {
        TEdit* e = Form1->Cells[c].Edit;
        e->SetText(v.text[c] == '_' ? AnsiString() : AnsiString(1, v.text[c]));
        e->SetEnabled(v.enabled[c]);
        e->SetVisible(v.shown[c]);
    }
    for (int i = 0; i < 27; ++i) {
        TImage* p = PictureOf(i);
        const TForm1::Cell& c = Form1->Cells[static_cast<std::size_t>(i % 9)];
        const QPoint designed = g_designed[static_cast<std::size_t>(i)];
        switch (v.pictures[static_cast<std::size_t>(i)]) {
        case Picture::OnBoard:
            p->SetBounds(c.Left, c.Top, 50, 50);
            p->Show();
            break;
        case Picture::AsDesigned:
            p->SetBounds(designed.x(), designed.y(), 50, 50);
            p->Show();
            break;
        default:
            p->Hide();
        }
    }
}

bool SameDisplay(const View& a, const View& b) {
    return a.text == b.text && a.enabled == b.enabled && a.shown == b.shown &&
           a.pictures == b.pictures && a.width == b.width && a.height == b.height;
}

bool SameWindow(const View& a, const View& b) {
    return a.game == b.game && a.timer == b.timer && SameDisplay(a, b);
}

// ---- states as keys --------------------------------------------------------------------------

using Key = std::array<std::uint8_t, 32>;
struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
        std::uint64_t h = 1469598103934665603ull;
        for (std::uint8_t b : k)
            h = (h ^ b) * 1099511628211ull;
        return static_cast<std::size_t>(h);
    }
};

// The value of a variable that holds only 0.0, 1.0 or 2.0; 3 for anything else.
std::uint8_t Code(double v) {
    return v == 0.0 ? 0 : v == 1.0 ? 1 : v == 2.0 ? 2 : 3;
}

Key KeyOf(const View& v) {
    Key k{};
    std::size_t i = 0;
    for (std::size_t c = 0; c < 9; ++c) {
        const int text = v.text[c] == ' ' ? 0 : v.text[c] == 'X' ? 1 : v.text[c] == 'O' ? 2 : 3;
        k[i++] = static_cast<std::uint8_t>(v.game.Board.Cells[c] | text << 2 | v.enabled[c] << 4 |
                                           v.shown[c] << 5);
        k[i++] = static_cast<std::uint8_t>(static_cast<int>(v.pictures[c]) |
                                           static_cast<int>(v.pictures[c + 9]) << 2 |
                                           static_cast<int>(v.pictures[c + 18]) << 4);
    }
    const std::uint8_t smart = g_limits.settingsInState ? Code(v.game.Intelligence) : 0;
    k[i++] = static_cast<std::uint8_t>(Code(v.game.NoughtToMove) | Code(v.game.GameType) << 2 |
                                       smart << 4 | Code(v.game.GraphicMode) << 6);
    k[i++] = static_cast<std::uint8_t>(v.timer | v.afterGame << 1);
    k[i++] = static_cast<std::uint8_t>(v.width & 0xFF);
    k[i++] = static_cast<std::uint8_t>(v.width >> 8);
    k[i++] = static_cast<std::uint8_t>(v.height & 0xFF);
    k[i++] = static_cast<std::uint8_t>(v.height >> 8);
    if (g_limits.settingsInState)
        k[i] = Code(v.game.SoundOn);
    ++i;
    k[i++] = static_cast<std::uint8_t>(std::min(v.game.Wins, double(g_limits.counterCap)));
    k[i++] = static_cast<std::uint8_t>(std::min(v.game.Losses, double(g_limits.counterCap)));
    return k;
}

// The state a key stands for, with the counters and settings of `rest` where it leaves them out.
View ViewOf(const Key& k, const GameState& rest) {
    View v;
    std::size_t i = 0;
    for (std::size_t c = 0; c < 9; ++c) {
        const std::uint8_t cell = k[i++], pictures = k[i++];
        v.game.Board.Cells[c] = cell & 3;
        v.text[c] = " XO_"[(cell >> 2) & 3];
        v.enabled[c] = (cell >> 4) & 1;
        v.shown[c] = (cell >> 5) & 1;
        v.pictures[c] = static_cast<Picture>(pictures & 3);
        v.pictures[c + 9] = static_cast<Picture>((pictures >> 2) & 3);
        v.pictures[c + 18] = static_cast<Picture>((pictures >> 4) & 3);
    }
    const std::uint8_t settings = k[i++];
    v.game.NoughtToMove = settings & 3;
    v.game.GameType = (settings >> 2) & 3;
    v.game.GraphicMode = (settings >> 6) & 3;
    v.game.Intelligence = g_limits.settingsInState ? (settings >> 4) & 3 : rest.Intelligence;
    v.timer = k[i] & 1;
    v.afterGame = k[i++] >> 1;
    v.width = k[i] | k[i + 1] << 8;
    v.height = k[i + 2] | k[i + 3] << 8;
    i += 4;
    v.game.SoundOn = g_limits.settingsInState ? k[i] : rest.SoundOn;
    v.game.Wins = rest.Wins;
    v.game.Losses = rest.Losses;
    return v;
}

// What may never be seen: a mark other than the three, a variable outside its values, a text
// cell with another text, a picture shown out of its place.
std::string Impossible(const View& v) {
    Why why;
    for (int n = 1; n <= 9; ++n)
        if (v.game.Board[n] != Empty && v.game.Board[n] != Cross && v.game.Board[n] != Nought)
            why << "cell " << n << " holds " << v.game.Board[n] << "; ";
    auto onOff = [](double x) { return x == 0.0 || x == 1.0; };
    if (!onOff(v.game.NoughtToMove))
        why << "the turn flag holds " << v.game.NoughtToMove << "; ";
    if (!onOff(v.game.Intelligence) || !onOff(v.game.GraphicMode) || !onOff(v.game.SoundOn) ||
        Code(v.game.GameType) > 2)
        why << "a setting holds a value it never may; ";
    if (std::find(v.text.begin(), v.text.end(), '?') != v.text.end())
        why << "a text cell holds another text; ";
    if (std::find(v.pictures.begin(), v.pictures.end(), Picture::Misplaced) != v.pictures.end())
        why << "a picture is shown out of its place; ";
    return why.str();
}

// ---- what the game must do -------------------------------------------------------------------

bool Complete(const Board& b, CellMark m) {
    static const int lines[8][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 4, 7},
                                    {2, 5, 8}, {3, 6, 9}, {1, 5, 9}, {3, 5, 7}};
    for (const auto& l : lines)
        if (b[l[0]] == m && b[l[1]] == m && b[l[2]] == m)
            return true;
    return false;
}

bool Full(const Board& b) {
    for (int n = 1; n <= 9; ++n)
        if (b[n] == Empty)
            return false;
    return true;
}

// A point of the client area where a left click reaches the cell's empty picture, or none.
std::optional<QPoint> PicturePoint(int cell) {
    TImage* picture = Form1->Cells[static_cast<std::size_t>(cell)].EmptyPicture;
    if (!picture->Visible())
        return std::nullopt;
    const QRect client(QPoint(0, 0), Widget(Form1)->size());
    const QRect area = BoundsRect(picture).intersected(client);
    for (int y = area.top() + 1; y < area.bottom(); y += 6)
        for (int x = area.left() + 1; x < area.right(); x += 6) {
            const QPoint p(x, y);
            bool covered = false;
            for (const TForm1::Cell& c : Form1->Cells)
                covered = covered || (c.Edit->Visible() && BoundsRect(c.Edit).contains(p));
            if (!covered && PictureAt(Form1, p) == picture)
                return p;
        }
    return std::nullopt;
}

bool EditClickable(int cell) {
    const TEdit* e = Form1->Cells[static_cast<std::size_t>(cell)].Edit;
    return e->Visible() && e->Enabled();
}

// Whether the window lets a player click the cell, through its text cell or its picture.
bool Clickable(int cell) {
    return EditClickable(cell) || PicturePoint(cell).has_value();
}

// A left click on the cell, given as the mouse gives it.
bool ClickCell(int cell) {
    if (EditClickable(cell)) {
        QWidget* w = Widget(Form1->Cells[static_cast<std::size_t>(cell)].Edit);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        return true;
    }
    if (const auto p = PicturePoint(cell)) {
        QTest::mouseClick(Widget(Form1), Qt::LeftButton, {}, *p);
        return true;
    }
    return false;
}

// The sound files an event asks for, in the state it is given in.
std::vector<std::string> SoundsAskedFor(const GameState& g, int what) {
    if (g.SoundOn != 1.0)
        return {};
    if (what < 9) {
        if (g.Board[what + 1] != Empty)
            return {}; // a move onto a mark is ignored
        if (g.GameType == Manual)
            return {g.NoughtToMove == 0.0 ? "05.wav" : "06.wav"};
        if ((g.GameType == Automatic || g.GameType == SemiAutomatic) && g.NoughtToMove == 0.0)
            return {"05.wav"};
        return {};
    }
    if (what == kFirstCommand + kNewGame)
        return {"04.wav"};
    if (what == kFirstCommand + kComputerMove && g.Board.AllEmpty() &&
        (g.GameType == Automatic || g.GameType == SemiAutomatic))
        return {"06.wav"};
    return {};
}

// ---- the exploration -------------------------------------------------------------------------

class Explore : public GameWindowTest {
protected:
    void SetUp() override {
        GameWindowTest::SetUp();
        ReadyWindow();
    }

    // A freshly made window, watched for which cell handler a click reaches. The timer's own
    // firings are let go by: the exploration gives the ticks itself. The window is not shown
    // while exploring, since painting takes no part in what an event does (and costs most of
    // the time); the paths played again from a fresh game below run with it shown.
    void ReadyWindow() {
        for (std::size_t c = 0; c < 9; ++c) {
            TForm1::Cell& cell = Form1->Cells[c];
            for (TControl* control :
                 {static_cast<TControl*>(cell.Edit), static_cast<TControl*>(cell.EmptyPicture)}) {
                TNotifyEvent real = control->OnClick;
                control->OnClick = [this, c, real](TObject* sender) {
                    clicked_.push_back(static_cast<int>(c));
                    real(sender);
                };
            }
        }
        Form1->Timer1->OnTimer = [](TObject*) {};
        whileResultsShown = [this] {
            if (!(Form1->Game.Board == boardAtTick_))
                boardChangedWhileShown_ = true;
        };
    }

    struct Outcome {
        std::string failure;
        View next;
        bool drew = false;
    };

    // One player event as the window gets it, then the tick that follows it while the tick
    // runs. A tick does the same from the same window, so each distinct one is run once and
    // what it led to is kept.
    Outcome Run(View from, Event e) {
        Outcome out;
        Why why;
        from.game.SoundOn = e.sound ? 1.0 : 0.0;
        from.game.Intelligence = e.smart ? 1.0 : 0.0;
        errors.clear();
        results.clear();
        Restore(from);
        if (!SameWindow(Capture(from.afterGame), from))
            return {"the window could not be set to the state", {}, false};
        SharedRandomSequence() = branches_[e.start];
        const RandomSequence before = SharedRandomSequence();

        View now = from;
        if (e.what != kTickEvent) {
            why << PlayerEvent(from, e);
            const bool newGame = e.what == kFirstCommand + kNewGame;
            now = Capture(from.timer || newGame ? 0 : from.afterGame + 1);
        }
        out.drew = !(SharedRandomSequence() == before);
        if (out.drew) {
            RandomSequence once = before;
            once.Next();
            if (!(once == SharedRandomSequence()))
                why << "an event drew more than one random number; ";
        }
        if (why.str().empty() && now.timer) {
            const Key key = KeyOf(now);
            if (const auto known = ticks_.find(key); known != ticks_.end()) {
                const TickOutcome& t = known->second;
                GameState rest = now.game;
                rest.Wins += t.wins;
                rest.Losses += t.losses;
                now = ViewOf(t.next, rest);
            } else {
                why << Tick();
                const View after = Capture(0);
                ticks_.emplace(
                    key,
                    TickOutcome{KeyOf(after),
                                static_cast<std::int8_t>(after.game.Wins - now.game.Wins),
                                static_cast<std::int8_t>(after.game.Losses - now.game.Losses)});
                now = after;
            }
        }
        why << Impossible(now);
        out.failure = why.str();
        out.next = now;
        return out;
    }

    std::string PlayerEvent(const View& from, Event e) {
        Why why;
        const std::size_t boxesBefore = errors.size();
        const std::size_t resultsBefore = results.size();
        clicked_.clear();
        if (e.what < 9) {
            ClickCell(e.what);
            if (clicked_ != std::vector<int>{e.what})
                why << "the click did not reach the handler of cell " << e.what + 1 << "; ";
            why << CheckMove(from, e.what + 1);
        } else {
            const int command = e.what - kFirstCommand;
            Action(Form1->*kCommands[command].item)->trigger();
            if (!clicked_.empty())
                why << "a menu command ran a cell handler; ";
            why << CheckCommand(from, command);
        }
        why << CheckBoxes(boxesBefore, SoundsAskedFor(from.game, e.what));
        if (results.size() != resultsBefore)
            why << "a results window came up outside the tick; ";
        return why.str();
    }

    // A click on cell n: every step of its handler, whatever became of the sound.
    std::string CheckMove(const View& from, int n) {
        Why why;
        const GameState& a = from.game;
        const GameState& b = Form1->Game;
        GameState expected = a;
        if (a.Board[n] != Empty) {
            // A cell that holds a mark takes no move, whatever the window still shows.
        } else if (a.GameType == Automatic && a.NoughtToMove == 0.0) {
            expected.Board[n] = Cross;
            // The computer answers at once, with at most one nought on a cell still empty.
            for (int m = 1; m <= 9; ++m)
                if (m != n && a.Board[m] == Empty && b.Board[m] == Nought) {
                    expected.Board[m] = Nought;
                    break;
                }
        } else if (a.GameType == Manual) {
            expected.Board[n] = a.NoughtToMove == 0.0 ? Cross : Nought;
            expected.NoughtToMove = a.NoughtToMove == 0.0 ? 1.0 : 0.0;
        } else if (a.GameType == SemiAutomatic && a.NoughtToMove == 0.0) {
            expected.Board[n] = Cross;
            expected.NoughtToMove = 1.0;
        }
        if (!(b == expected))
            why << "after a click on cell " << n << " the game is " << BoardText(b.Board)
                << ", turn " << b.NoughtToMove << "; expected " << BoardText(expected.Board)
                << ", turn " << expected.NoughtToMove << "; ";
        // While the tick runs every state follows a tick, which hides the taken cells; once a
        // game has ended the window stands still and a cell taken since may still be clicked.
        if (a.Board[n] != Empty) {
            if (from.timer)
                why << "taken cell " << n << " could be clicked while the tick runs; ";
            else
                ++staleCellsClicked_;
        }
        if (Form1->Timer1->Enabled() != from.timer)
            why << "a click changed the tick; ";
        if (!SameDisplay(Capture(0), from))
            why << "a click changed what the window shows; ";
        return why.str();
    }

    std::string CheckCommand(const View& from, int command) {
        Why why;
        const GameState& a = from.game;
        const GameState& b = Form1->Game;
        const View after = Capture(0);
        GameState expected = a;
        switch (command) {
        case kNewGame:
            expected.Board = {};
            expected.NoughtToMove = 0.0;
            if (!Form1->Timer1->Enabled())
                why << "«Новая игра» left the tick stopped; ";
            for (std::size_t c = 0; c < 9; ++c)
                if (after.text[c] != ' ' || !after.enabled[c])
                    why << "«Новая игра» left text cell " << c + 1 << " taken; ";
            break;
        case kComputerMove: {
            const bool opens =
                a.Board.AllEmpty() && (a.GameType == Automatic || a.GameType == SemiAutomatic);
            const bool answers = a.GameType == SemiAutomatic && a.NoughtToMove == 1.0;
            if (opens || answers) {
                // One nought on a cell that was empty (always one on an empty board), and the
                // crosses to move.
                expected.NoughtToMove = 0.0;
                for (int m = 1; m <= 9; ++m)
                    if (a.Board[m] == Empty && b.Board[m] == Nought) {
                        expected.Board[m] = Nought;
                        break;
                    }
                if (opens && expected.Board.AllEmpty())
                    why << "«Ход компьютеру» did not open the game; ";
            }
            break;
        }
        case kAutomatic:
            expected.GameType = Automatic;
            break;
        case kSemiAutomatic:
            expected.GameType = SemiAutomatic;
            break;
        case kManual:
            expected.GameType = Manual;
            break;
        case kIntelligenceOn:
            expected.Intelligence = 1.0;
            break;
        case kIntelligenceOff:
            expected.Intelligence = 0.0;
            break;
        case kGraphicOn:
        case kGraphicOff:
            expected.GraphicMode = command == kGraphicOn ? 1.0 : 0.0;
            for (std::size_t c = 0; c < 9; ++c)
                if (after.shown[c] != (command == kGraphicOff))
                    why << "text cell " << c + 1 << " shown in the wrong display mode; ";
            break;
        case kSoundOn:
            expected.SoundOn = 1.0;
            break;
        case kSoundOff:
            expected.SoundOn = 0.0;
            break;
        }
        if (!(b == expected))
            why << "after «" << kCommands[command].name << "» the game is " << BoardText(b.Board)
                << ", turn " << b.NoughtToMove << "; expected " << BoardText(expected.Board)
                << ", turn " << expected.NoughtToMove << "; ";
        if (command != kNewGame && Form1->Timer1->Enabled() != from.timer)
            why << "«" << kCommands[command].name << "» changed the tick; ";
        if (command != kNewGame && command != kGraphicOn && command != kGraphicOff &&
            !SameDisplay(after, from))
            why << "«" << kCommands[command].name << "» changed what the window shows; ";
        return why.str();
    }

    // Exactly one error box for each sound asked for, naming its file; none else.
    std::string CheckBoxes(std::size_t before, const std::vector<std::string>& sounds) {
        Why why;
        const std::size_t got = errors.size() - before;
        if (got != sounds.size()) {
            why << got << " error boxes for " << sounds.size() << " failed sounds";
            if (got > 0)
                why << " (" << errors.back().text << ")";
            return why.str() + "; ";
        }
        for (std::size_t i = 0; i < got; ++i) {
            const ErrorBox& box = errors[before + i];
            if (box.caption != "Крестики-Нолики" ||
                box.text != test_checks::MissingFileMessage(sounds[i]))
                why << "error box \"" << box.caption << "\": \"" << box.text << "\"; ";
        }
        failedSounds_ += static_cast<long>(got);
        return why.str();
    }

    std::string Tick() {
        Why why;
        const GameState a = Form1->Game;
        const std::size_t boxesBefore = errors.size();
        const std::size_t resultsBefore = results.size();
        boardAtTick_ = a.Board;
        boardChangedWhileShown_ = false;
        Dispatch([] { Form1->Timer1Timer(Form1->Timer1); });
        ++ticksRun_;
        const GameState& b = Form1->Game;

        // One result a game: a line of crosses wins it even when the noughts have one too.
        const bool win = Complete(a.Board, Cross);
        const bool loss = !win && Complete(a.Board, Nought);
        const bool draw = !win && !loss && Full(a.Board);
        const char* result = win    ? "ВЫ ПОБЕДИЛИ!"
                             : loss ? "ВЫ ПРОИГРАЛИ!"
                             : draw ? "НИЧЬЯ!"
                                    : nullptr;
        GameState expected = a;
        expected.Wins += win ? 1.0 : 0.0;
        expected.Losses += loss ? 1.0 : 0.0;
        if (!(b == expected))
            why << "the tick changed the game: wins " << a.Wins << "→" << b.Wins << ", losses "
                << a.Losses << "→" << b.Losses << ", board " << BoardText(a.Board) << "→"
                << BoardText(b.Board) << "; ";
        if (boardChangedWhileShown_)
            why << "the board changed while the results window was up; ";

        const std::size_t shown = results.size() - resultsBefore;
        if (result == nullptr && shown != 0)
            why << "a results window with no result; ";
        if (result != nullptr) {
            ++finishedGames_;
            if (shown != 1)
                why << shown << " results windows for one finished game; ";
            else if (results.back().message != result ||
                     results.back().wins != FloatToStr(expected.Wins) ||
                     results.back().losses != FloatToStr(expected.Losses))
                why << "results window \"" << results.back().message << "\" " << results.back().wins
                    << ":" << results.back().losses << " for " << BoardText(a.Board) << "; ";
        }
        if (Form1->Timer1->Enabled() != (result == nullptr))
            why << (result ? "the tick runs on after the game ended; " : "the tick stopped; ");

        std::vector<std::string> sounds;
        if (a.SoundOn == 1.0 && result != nullptr)
            sounds = {win ? "02.mp3" : loss ? "03.mp3" : "01.mp3"};
        why << CheckBoxes(boxesBefore, sounds);

        // The window shows the board as it stands and lets no taken cell be clicked.
        const View after = Capture(0);
        for (std::size_t c = 0; c < 9; ++c) {
            const CellMark m = a.Board.Cells[c];
            if (after.text[c] != (m == Cross    ? 'X'
                                  : m == Nought ? 'O'
                                                : ' ') ||
                after.enabled[c] != (m == Empty))
                why << "text cell " << c + 1 << " shows the cell wrongly; ";
            for (std::size_t group = 0; group < 3; ++group) {
                const bool mine = a.GraphicMode == 1.0 && m == static_cast<CellMark>(group);
                if (after.pictures[c + group * 9] != (mine ? Picture::OnBoard : Picture::Hidden))
                    why << "picture " << group * 9 + c + 1 << " is wrong; ";
            }
        }
        for (int c = 0; c < 9; ++c)
            if (a.Board.Cells[static_cast<std::size_t>(c)] != Empty && Clickable(c))
                why << "after the tick taken cell " << c + 1 << " can still be clicked; ";
        return why.str();
    }

    struct TickOutcome {
        Key next;
        std::int8_t wins, losses;
    };
    std::unordered_map<Key, TickOutcome, KeyHash> ticks_;
    std::array<RandomSequence, 9> branches_;
    std::vector<int> clicked_;
    Board boardAtTick_;
    bool boardChangedWhileShown_ = false;
    long ticksRun_ = 0, finishedGames_ = 0, failedSounds_ = 0, staleCellsClicked_ = 0;
};

TEST_F(Explore, EveryReachableStateKeepsTheGameWhole) {
    g_limits.afterGame = static_cast<int>(EnvNumber("KN_EXPLORE_AFTER_GAME", kAfterGameByDefault));
    g_limits.allRandom = EnvNumber("KN_EXPLORE_ALL_RANDOM", 0) != 0;
    g_limits.settingsInState = EnvNumber("KN_EXPLORE_SETTINGS_IN_STATE", 0) != 0;
    g_limits.counterCap = static_cast<int>(EnvNumber("KN_EXPLORE_COUNTER_CAP", 0));
    const int afterGameLimit = g_limits.afterGame;
    const bool allRandom = g_limits.allRandom;
    const auto started = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };

    // The random sequence as it stands at the start, and moved on to where its next number
    // starts a random move at each cell.
    const RandomSequence atStart = SharedRandomSequence();
    const int usualStart = static_cast<int>(RandomSequence(atStart).Next() % 9);
    for (int cell = 0; cell < 9; ++cell) {
        RandomSequence s = atStart;
        while (RandomSequence(s).Next() % 9 != cell)
            s.Next();
        branches_[static_cast<std::size_t>(cell)] = s;
    }
    for (int i = 0; i < 27; ++i)
        g_designed[static_cast<std::size_t>(i)] = BoundsRect(PictureOf(i)).topLeft();

    const View start = Capture(0);
    ASSERT_EQ(Impossible(start), "");
    std::unordered_set<Key, KeyHash> seen{KeyOf(start)};
    std::deque<std::pair<View, int>> queue{{start, 0}};
    // How each state was first reached, to play its path again from a fresh game.
    std::vector<std::pair<int, Event>> reachedBy{{-1, Event{}}};
    std::vector<int> depthOf{0};
    std::map<int, View> samples;
    long transitions = 0;

    auto path = [&](int index) {
        std::vector<Event> events;
        for (int i = index; reachedBy[static_cast<std::size_t>(i)].first >= 0;
             i = reachedBy[static_cast<std::size_t>(i)].first)
            events.insert(events.begin(), reachedBy[static_cast<std::size_t>(i)].second);
        return events;
    };
    auto describe = [&](int index) {
        std::string s;
        for (Event e : path(index))
            s += "  " + EventName(e) + "\n";
        return s;
    };

    while (!queue.empty()) {
        const auto [from, index] = queue.front();
        queue.pop_front();

        // The events the window offers in this state.
        Restore(from);
        std::vector<int> events;
        if (from.timer || from.afterGame < afterGameLimit) {
            for (int cell = 0; cell < 9; ++cell)
                if (Clickable(cell))
                    events.push_back(cell);
            for (int c = 0; c < kCommandCount; ++c)
                events.push_back(kFirstCommand + c);
        } else {
            events.push_back(kFirstCommand + kNewGame);
        }
        if (from.timer)
            events.push_back(kTickEvent);

        const std::size_t stateHash = KeyHash{}(KeyOf(from));
        for (int what : events) {
            Event e;
            e.what = static_cast<std::uint8_t>(what);
            if (g_limits.settingsInState) {
                e.sound = from.game.SoundOn == 1.0;
                e.smart = from.game.Intelligence == 1.0;
            } else {
                const std::size_t pick =
                    (stateHash ^ (static_cast<std::size_t>(what) * 0x9E3779B97F4A7C15ull)) *
                    0xBF58476D1CE4E5B9ull;
                e.sound = (pick >> 41) & 1;
                e.smart = (pick >> 53) & 1;
            }
            for (int cell = allRandom ? 0 : usualStart; cell < 9; ++cell) {
                e.start = static_cast<std::uint8_t>(cell);
                const Outcome out = Run(from, e);
                ++transitions;
                if (!out.failure.empty()) {
                    ADD_FAILURE() << out.failure << "\nafter:\n"
                                  << describe(index) << "  " << EventName(e);
                    return;
                }
                if (seen.insert(KeyOf(out.next)).second) {
                    const int next = static_cast<int>(reachedBy.size());
                    reachedBy.push_back({index, e});
                    depthOf.push_back(depthOf[static_cast<std::size_t>(index)] + 1);
                    if (next % 1024 == 0)
                        samples.emplace(next, out.next);
                    queue.emplace_back(out.next, next);
                }
                if (!allRandom || !out.drew)
                    break; // one start cell, or no random number drawn: all cells do the same
            }
        }
    }
    const double exploring = elapsed();

    // A sample of the states, reached again by playing their paths from a fresh game, with
    // the window shown.
    int replayed = 0;
    for (const auto& [index, expected] : samples) {
        NewGame();
        ReadyWindow();
        Form1->Show();
        for (Event e : path(index)) {
            SharedRandomSequence() = branches_[e.start];
            Form1->Game.SoundOn = e.sound ? 1.0 : 0.0;
            Form1->Game.Intelligence = e.smart ? 1.0 : 0.0;
            if (e.what < 9)
                ASSERT_TRUE(ClickCell(e.what))
                    << "cell " << e.what + 1 << " cannot be clicked on the way to:\n"
                    << describe(index);
            else if (e.what < kTickEvent)
                Action(Form1->*kCommands[e.what - kFirstCommand].item)->trigger();
            if (Form1->Timer1->Enabled())
                Dispatch([] { Form1->Timer1Timer(Form1->Timer1); });
        }
        const View got = Capture(expected.afterGame);
        ASSERT_TRUE(SameWindow(got, expected))
            << "played from the start, the path ends elsewhere:\n"
            << describe(index);
        ++replayed;
    }

    const int deepest = *std::max_element(depthOf.begin(), depthOf.end());
    std::cout << "[ explore  ] " << seen.size() << " states, " << transitions
              << " transitions checked (" << ticksRun_ << " distinct ticks run), " << finishedGames_
              << " games ended, " << failedSounds_ << " failed sounds each shown in one error box, "
              << staleCellsClicked_
              << " clicks on cells taken after a game had ended, each ignored; longest path "
              << deepest << " events; " << replayed << " states reached again from a fresh game; "
              << exploring << " s exploring, " << elapsed() << " s in all; up to " << afterGameLimit
              << " commands after a game, "
              << (allRandom ? "every random start cell" : "one random start cell")
              << (g_limits.settingsInState ? ", intelligence and sound in the state" : "")
              << ", counters capped at " << g_limits.counterCap << "\n";
    RecordProperty("states", static_cast<int>(seen.size()));
    RecordProperty("transitions", static_cast<int>(transitions));
    RecordProperty("games_ended", static_cast<int>(finishedGames_));
    RecordProperty("failed_sounds", static_cast<int>(failedSounds_));
    EXPECT_GT(finishedGames_, 0);
    EXPECT_GT(failedSounds_, 0);
    if (afterGameLimit >= 2) {
        // Two clicks after the game: the first takes a cell the window still shows empty, the
        // second lands on it again.
        EXPECT_GT(staleCellsClicked_, 0) << "clicks on stale cells after a game were tried";
    }
    EXPECT_GT(replayed, 0);
}

} // namespace
