#include "game/Lines.h"

bool Board::AllEmpty() const {
    for (CellMark c : Cells)
        if (c != Empty)
            return false;
    return true;
}

bool Board::AllMarked() const {
    for (CellMark c : Cells)
        if (c != Cross && c != Nought)
            return false;
    return true;
}

bool LineComplete(const Board& board, CellMark mark) {
    for (const auto& line : LineTable)
        if (board[line[0]] == mark && board[line[1]] == mark && board[line[2]] == mark)
            return true;
    return false;
}

RandomSequence& SharedRandomSequence() {
    static RandomSequence sequence;
    return sequence;
}

void RandomMove(GameState& game) {
    const int start = RandomSource() % 9 + 1;
    // From the start cell up to cell 9, then on from cell 1, so a free cell is always found.
    for (int i = 0; i < 9; ++i) {
        const int n = (start - 1 + i) % 9 + 1;
        if (game.Board[n] == Empty) {
            game.Board[n] = Nought;
            return;
        }
    }
}

namespace {

// The line rule: a line whose one empty cell lies beside two equal marks gets a nought there.
// Two crosses (a block) and two noughts (a win) count alike; the earliest line decides.
void LineRule(GameState& game) {
    for (const auto& line : LineTable) {
        if (game.NoughtToMove != 1.0)
            return;
        Board& b = game.Board;
        const int p = line[0], q = line[1], r = line[2];
        int target = 0;
        if (b[p] != Empty && b[p] == b[q] && b[r] == Empty)
            target = r;
        else if (b[q] != Empty && b[q] == b[r] && b[p] == Empty)
            target = p;
        else if (b[p] != Empty && b[p] == b[r] && b[q] == Empty)
            target = q;
        if (target != 0) {
            b[target] = Nought;
            game.NoughtToMove = 0.0;
        }
    }
}

} // namespace

void ComputerMove(GameState& game) {
    if (game.Intelligence == 0.0 && game.NoughtToMove == 1.0) {
        RandomMove(game);
        game.NoughtToMove = 0.0;
    }
    if (game.Intelligence == 1.0) {
        LineRule(game);
        if (game.NoughtToMove == 1.0) {
            RandomMove(game);
            game.NoughtToMove = 0.0;
        }
    }
}
