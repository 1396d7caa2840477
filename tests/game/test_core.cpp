#include "game/Lines.h"
#include "tests/common/board.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <set>
#include <string>

namespace {

// The cell the next random move starts from, without disturbing the shared sequence.
int NextStartCell() {
    RandomSequence peek = SharedRandomSequence();
    return peek.Next() % 9 + 1;
}

} // namespace

TEST(GameState, StartValues) {
    const GameState g;
    EXPECT_EQ(BoardText(g.Board), ".........");
    EXPECT_EQ(g.NoughtToMove, 0.0);
    EXPECT_EQ(g.Wins, 0.0);
    EXPECT_EQ(g.Losses, 0.0);
    EXPECT_EQ(g.GameType, 2.0);
    EXPECT_EQ(g.GameType, Automatic);
    EXPECT_EQ(g.Intelligence, 1.0);
    EXPECT_EQ(g.GraphicMode, 0.0);
    EXPECT_EQ(g.SoundOn, 0.0);
    static_assert(sizeof(CellMark) == 4 && std::is_signed_v<CellMark>);
    static_assert(Empty == 0 && Cross == 1 && Nought == 2);
}

TEST(LineTable, OrderRowsColumnsDiagonals) {
    const std::array<std::array<int, 3>, 8> expected{
        {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 4, 7}, {2, 5, 8}, {3, 6, 9}, {1, 5, 9}, {3, 5, 7}}};
    EXPECT_EQ(LineTable, expected);
}

TEST(LineComplete, FindsEveryLineForItsMarkOnly) {
    for (const auto& line : LineTable) {
        Board b;
        for (int n : line)
            b[n] = Nought;
        EXPECT_TRUE(LineComplete(b, Nought)) << BoardText(b);
        EXPECT_FALSE(LineComplete(b, Cross)) << BoardText(b);
        b[line[1]] = Cross;
        EXPECT_FALSE(LineComplete(b, Nought)) << BoardText(b);
    }
    EXPECT_FALSE(LineComplete(BoardFromText("XOXXOOOXX"), Cross)); // a full board without a line
}

// Boards on which the line rule decides; the nought must land on `cell`.
struct LineCase {
    const char* board;
    int cell;
    const char* why;
};

void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.board << ", the nought on " << c.cell;
}

// A case is named by its reason, in words: "two noughts in the left column" gives
// Boards/LineRule.PlacesTheNoughtOnTheFirstQualifyingLine/two_noughts_in_the_left_column.
std::string LineCaseName(const testing::TestParamInfo<LineCase>& info) {
    std::string name;
    for (const char* p = info.param.why; *p != '\0'; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p)))
            name += *p;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    return name;
}

class LineRule : public testing::TestWithParam<LineCase> {};

TEST_P(LineRule, PlacesTheNoughtOnTheFirstQualifyingLine) {
    const LineCase& c = GetParam();
    GameState g;
    g.Board = BoardFromText(c.board);
    g.NoughtToMove = 1.0;
    const RandomSequence before = SharedRandomSequence();
    ComputerMove(g);
    Board expected = BoardFromText(c.board);
    expected[c.cell] = Nought;
    EXPECT_EQ(BoardText(g.Board), BoardText(expected)) << c.why;
    EXPECT_EQ(g.NoughtToMove, 0.0);
    EXPECT_TRUE(SharedRandomSequence() == before) << "the line rule draws no number";
}

INSTANTIATE_TEST_SUITE_P(
    Boards, LineRule,
    testing::Values(
        LineCase{"XX...XOO.", 3, "the earlier line (block the top row) beats a bottom-row win"},
        LineCase{"OOXXX...X", 6, "a full top row is passed over; the middle row is blocked"},
        LineCase{"OO.XX...X", 3, "completing the top row comes before blocking the middle row"},
        LineCase{"X.X......", 2, "empty cell in the middle of its line"},
        LineCase{"..X...X..", 5, "empty cell in the middle of the last diagonal"},
        LineCase{".XX......", 1, "empty cell first in its line"},
        LineCase{"XXOXX....", 6, "a blocked line is skipped; the next one (4-5-6) acts"},
        LineCase{"OX.O.....", 7, "two noughts in the left column"},
        LineCase{"X...X....", 9, "the diagonal from the top left corner"}),
    LineCaseName);

TEST(ComputerMove, DoesNothingWhenCrossesAreToMove) {
    for (double intelligence : {0.0, 1.0}) {
        GameState g;
        g.Intelligence = intelligence;
        g.Board = BoardFromText("XX.......");
        const GameState before = g;
        const RandomSequence seq = SharedRandomSequence();
        ComputerMove(g);
        EXPECT_EQ(g, before);
        EXPECT_TRUE(SharedRandomSequence() == seq);
    }
}

TEST(ComputerMove, IntelligenceOffIgnoresTheLines) {
    GameState g;
    g.Intelligence = 0.0;
    g.NoughtToMove = 1.0;
    g.Board = BoardFromText("XX.OO....");
    // A start cell from which the random move cannot reach cell 3 or 6, where a line would go.
    while (NextStartCell() < 7)
        RandomSource();
    int expected = NextStartCell();
    while (g.Board[expected] != Empty)
        expected = expected % 9 + 1;
    ComputerMove(g);
    Board want = BoardFromText("XX.OO....");
    want[expected] = Nought;
    EXPECT_EQ(BoardText(g.Board), BoardText(want));
    EXPECT_EQ(g.NoughtToMove, 0.0);
}

TEST(ComputerMove, EmptyBoardTakesTheRandomStartCell) {
    GameState g;
    g.NoughtToMove = 1.0;
    const int start = NextStartCell();
    ComputerMove(g);
    Board want;
    want[start] = Nought;
    EXPECT_EQ(BoardText(g.Board), BoardText(want));
    EXPECT_EQ(g.NoughtToMove, 0.0);
}

TEST(ComputerMove, FullBoardPlacesNothingAndPassesTheTurn) {
    for (double intelligence : {0.0, 1.0}) {
        GameState g;
        g.Intelligence = intelligence;
        g.NoughtToMove = 1.0;
        g.Board = BoardFromText("XOXXOOOXX");
        ComputerMove(g);
        EXPECT_EQ(BoardText(g.Board), "XOXXOOOXX");
        EXPECT_EQ(g.NoughtToMove, 0.0);
    }
}

TEST(ComputerMove, UnknownIntelligenceValueSelectsNothing) {
    GameState g;
    g.Intelligence = 2.0;
    g.NoughtToMove = 1.0;
    g.Board = BoardFromText("XX.......");
    ComputerMove(g);
    EXPECT_EQ(BoardText(g.Board), "XX.......");
    EXPECT_EQ(g.NoughtToMove, 1.0);
}

// The random move wraps round past cell 9, so it places a nought whenever any cell is free.
TEST(RandomMove, WrapsRoundToTheFirstFreeCell) {
    struct Case {
        const char* board;
        int start;
        int cell;
    };
    const Case cases[] = {
        {".........", 1, 1}, {".........", 9, 9}, {"XXXX.XXXX", 1, 5}, {"XXXX.XXXX", 6, 5},
        {"..XXXXXXX", 3, 1}, {"..XXXXXXX", 9, 1}, {".X.XOXOXO", 2, 3}, {"XXXXXXXX.", 4, 9},
    };
    for (const Case& c : cases) {
        // Advance the shared sequence until its next number starts at the wanted cell.
        while (NextStartCell() != c.start)
            RandomSource();
        GameState g;
        g.Board = BoardFromText(c.board);
        const RandomSequence before = SharedRandomSequence();
        RandomMove(g);
        Board want = BoardFromText(c.board);
        want[c.cell] = Nought;
        EXPECT_EQ(BoardText(g.Board), BoardText(want)) << c.board << " from " << c.start;
        RandomSequence after = before;
        after.Next();
        EXPECT_TRUE(SharedRandomSequence() == after) << "exactly one number per move";
    }
}

TEST(RandomSource, RangeAndRepeatability) {
    RandomSequence a, b;
    std::set<int> startCells;
    std::int64_t sum = 0;
    constexpr int kDraws = 100000;
    bool highBit = false;
    for (int i = 0; i < kDraws; ++i) {
        const std::int32_t x = a.Next();
        ASSERT_GE(x, 0);
        ASSERT_EQ(x, b.Next()) << "two fresh sequences must agree at draw " << i;
        highBit |= (x & 0x40000000) != 0;
        startCells.insert(x % 9);
        sum += x;
    }
    EXPECT_TRUE(highBit) << "all 31 bits are used";
    EXPECT_EQ(startCells.size(), 9u);
    const double mean = static_cast<double>(sum) / kDraws;
    EXPECT_NEAR(mean / 2147483647.0, 0.5, 0.01);
    // A fresh sequence always starts the same way: the game is never seeded.
    RandomSequence c;
    RandomSequence d;
    EXPECT_TRUE(c == d);
    EXPECT_FALSE(c == a);
}
