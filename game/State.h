// The whole state of a game: the board, the turn flag, the tally and the settings.
// Nothing here is saved anywhere; it lives as long as the process.
#pragma once

#include <array>
#include <cstdint>

// What a cell holds. No other value is ever stored in a cell.
using CellMark = std::int32_t;
inline constexpr CellMark Empty = 0;
inline constexpr CellMark Cross = 1;  // the player's mark, "X"
inline constexpr CellMark Nought = 2; // the computer's or the second person's mark, "O"

// Nine cells numbered 1 to 9 row by row: 1 2 3 / 4 5 6 / 7 8 9.
struct Board {
    std::array<CellMark, 9> Cells{Empty, Empty, Empty, Empty, Empty, Empty, Empty, Empty, Empty};

    CellMark& operator[](int n) { return Cells[static_cast<std::size_t>(n - 1)]; }
    CellMark operator[](int n) const { return Cells[static_cast<std::size_t>(n - 1)]; }
    bool AllEmpty() const;
    bool AllMarked() const;
    bool operator==(const Board&) const = default;
};

// The game types, as the values GameType holds.
inline constexpr double Automatic = 2.0;
inline constexpr double SemiAutomatic = 1.0;
inline constexpr double Manual = 0.0;

// The settings and counters are doubles that only ever hold whole values; every test of
// them is an exact equality, so a value that matches no case selects none.
struct GameState {
    ::Board Board;
    double NoughtToMove = 0.0; // 1.0: the nought side moves next
    double Wins = 0.0;         // games won by the crosses
    double Losses = 0.0;       // games won by the noughts
    double GameType = Automatic;
    double Intelligence = 1.0; // 1.0: line rules on; 0.0: random moves only
    double GraphicMode = 0.0;  // 1.0: picture cells; 0.0: text cells
    double SoundOn = 0.0;      // 1.0: move and result sounds play

    bool operator==(const GameState&) const = default;
};
