// One monitor tick: on a still board (the steady state, 100 times a second) and after a move.
#include "platform/Process.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "vcl/Testing.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

struct Game {
    Game() {
        app.Initialize();
        app.CreateForm(Form1);
        app.CreateForm(Form2);
        app.CreateForm(Form3);
        Form1->Timer1->SetEnabled(false);
        Form1->Show();
        Form1->Timer1Timer(Form1->Timer1);
        QApplication::processEvents();
    }
    TApplication app;
};

Game& TheGame() {
    static Game game;
    return game;
}

void BM_TickStillBoard(benchmark::State& state) {
    TheGame();
    QApplication::processEvents();
    const long paints = vcl::testing::PaintCount(Form1);
    for (auto _ : state)
        Form1->Timer1Timer(Form1->Timer1);
    QApplication::processEvents();
    state.counters["paints"] = static_cast<double>(vcl::testing::PaintCount(Form1) - paints);
}
BENCHMARK(BM_TickStillBoard);

// A cross and the computer's reply, then the tick that shows them, then a new game and the
// tick that clears the board again: two ticks with changes per iteration.
void BM_TickAfterMove(benchmark::State& state) {
    TheGame();
    Form1->Game.GameType = SemiAutomatic;
    for (auto _ : state) {
        Form1->Edit5Click(Form1->Edit5);
        Form1->N6Click(Form1->N6);
        Form1->Timer1Timer(Form1->Timer1);
        Form1->N1Click(Form1->N1);
        Form1->Timer1Timer(Form1->Timer1);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_TickAfterMove);

} // namespace

int main(int argc, char** argv) {
    platform::PrepareProcess(); // as the game does first
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication qapp(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
