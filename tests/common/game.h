// The game as every suite starts it: the application object and the three windows, made in the
// game's own order, with error boxes recorded instead of shown; and the board as text.
#pragma once

#include "tests/common/board.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "vcl/Dispatch.h"
#include "vcl/Testing.h"

#include <memory>
#include <string>
#include <vector>

// The tests look behind the class layer through its test hooks throughout.
using namespace vcl::testing;

struct ErrorBox {
    std::string caption, text;
};

// Puts the board a text describes (see board.h) on the main window's game.
inline void SetBoard(const std::string& text) {
    Form1->Game.Board = BoardFromText(text);
}

// The application object and the three windows, made as the program makes them, with each
// error box added to `errors` instead of shown.
inline std::unique_ptr<TApplication> StartGame(std::vector<ErrorBox>& errors) {
    auto app = std::make_unique<TApplication>();
    Application->Initialize();
    Application->SetTitle("Крестики-Нолики");
    Application->OnErrorBox = [&errors](const AnsiString& caption, const AnsiString& text) {
        errors.push_back({caption, text});
    };
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
    Application->CreateForm(Form3);
    return app;
}
