// A bare FLTK window of the game window's shape, the floor for the whole-process benchmark
// (bench/whole_process.py): nine hidden 21x21 text inputs, nine 50x50 pictures drawn by one
// plain widget, a pop-up menu of about fifty items on the right button and a 10 ms timer that
// does nothing. A small toolkit that draws straight with Xlib: what a window of this shape
// needs at the least.

#include <FL/Fl.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <string>
#include <vector>

namespace {

constexpr int kCell = 50;
constexpr int kFrame = 3;
constexpr int kFirst = 10;
constexpr int kStep = 60;

// The client area: the background and the nine empty pictures (a white square with a navy
// frame), all in one draw.
class Board : public Fl_Widget {
public:
    Board(int w, int h) : Fl_Widget(0, 0, w, h) {}

    void draw() override {
        fl_rectf(x(), y(), w(), h(), FL_BACKGROUND_COLOR);
        for (int cell = 0; cell < 9; ++cell) {
            const int left = kFirst + cell % 3 * kStep, top = kFirst + cell / 3 * kStep;
            fl_rectf(left, top, kCell, kCell, 0, 0, 128);
            fl_rectf(left + kFrame, top + kFrame, kCell - 2 * kFrame, kCell - 2 * kFrame, 255, 255,
                     255);
        }
    }
};

void Tick(void*) {
    Fl::repeat_timeout(0.010, Tick);
}

} // namespace

int main(int argc, char** argv) {
    Fl_Window window(292, 128, 208, 228, "reference");
    Board board(208, 228);
    for (int i = 0; i < 9; ++i) {
        auto* input = new Fl_Input(kFirst + i % 3 * kStep, kFirst + i / 3 * kStep, 21, 21);
        input->hide();
    }
    // 30 items in the menu itself and four submenus of five: fifty in all.
    Fl_Menu_Button menu(0, 0, 208, 228);
    menu.type(Fl_Menu_Button::POPUP3);
    std::vector<std::string> labels;
    for (int i = 0; i < 30; ++i)
        labels.push_back("Пункт " + std::to_string(i + 1));
    for (int s = 0; s < 4; ++s)
        for (int i = 0; i < 5; ++i)
            labels.push_back("Подменю " + std::to_string(s + 1) + "/Вариант " +
                             std::to_string(i + 1));
    for (std::size_t i = 0; i < labels.size(); ++i)
        menu.add(labels[i].c_str(), 0, nullptr, nullptr,
                 i < 30 && i % 3 == 0 ? FL_MENU_TOGGLE
                                      : (i < 30 && i % 5 == 4 ? FL_MENU_DIVIDER : 0));
    window.end();
    window.show(argc, argv);
    Fl::add_timeout(0.010, Tick);
    return Fl::run();
}
