// The eight lines of the board and the computer's move.
#pragma once

#include "game/State.h"

#include <array>
#include <cstdint>
#include <random>

// Rows, then columns, then the two diagonals. The computer's move takes the first line that
// qualifies in this order.
inline constexpr std::array<std::array<int, 3>, 8> LineTable{{
    {1, 2, 3},
    {4, 5, 6},
    {7, 8, 9},
    {1, 4, 7},
    {2, 5, 8},
    {3, 6, 9},
    {1, 5, 9},
    {3, 5, 7},
}};

// True when some line holds three of `mark`.
bool LineComplete(const Board& board, CellMark mark);

// A 31-bit pseudo-random sequence (0 to 2147483647) from a fixed start state. It is never
// seeded, so every run draws the same numbers in the same order.
class RandomSequence {
public:
    std::int32_t Next() { return static_cast<std::int32_t>(engine_() >> 1); }
    bool operator==(const RandomSequence&) const = default;

private:
    std::mt19937 engine_; // default start state, never reseeded
};

// The one sequence of the game, shared by the computer's random move and the glitch drawing.
RandomSequence& SharedRandomSequence();
inline std::int32_t RandomSource() {
    return SharedRandomSequence().Next();
}

// One nought on a random empty cell, when there is one; draws exactly one number.
void RandomMove(GameState& game);

// The nought side's move: block or complete the first line with two equal marks, otherwise
// a random move; hands the turn back to the crosses. Does nothing unless the noughts move.
void ComputerMove(GameState& game);
