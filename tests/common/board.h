// The board as the tests write it: nine characters, cell 1 first, row by row; X a cross, O a
// nought, '.' an empty cell.
#pragma once

#include "game/State.h"

#include <string>

// The board a text describes; any character but X and O is an empty cell.
inline Board BoardFromText(const std::string& text) {
    Board b;
    for (int n = 1; n <= 9; ++n)
        b[n] = text[n - 1] == 'X' ? Cross : text[n - 1] == 'O' ? Nought : Empty;
    return b;
}

// The text of a board, with '?' for a cell holding anything but a mark or empty.
inline std::string BoardText(const Board& b) {
    std::string s;
    for (int n = 1; n <= 9; ++n)
        s += b[n] == Cross ? 'X' : b[n] == Nought ? 'O' : b[n] == Empty ? '.' : '?';
    return s;
}
