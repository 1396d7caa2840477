// The commands of the main window's menu, as the suites that drive the game through its menu
// give them.
#pragma once

#include "ui/Unit1.h"

struct MenuCommand {
    const char*
        name; // for reports: the caption, with its submenu where the caption alone is unclear
    TMenuItem* TForm1::*item;
};

// Every command of the menu, in the menu's order.
inline constexpr MenuCommand kMenuCommands[] = {
    {"Новая игра", &TForm1::N1},
    {"Ход компьютеру", &TForm1::N6},
    {"Автомат", &TForm1::N29},
    {"Полуавтомат", &TForm1::N30},
    {"Ручной", &TForm1::N31},
    {"Помощь", &TForm1::N34},
    {"Интеллект: Есть", &TForm1::N9},
    {"Интеллект: Нет", &TForm1::N10},
    {"Графический режим: Включен", &TForm1::N4},
    {"Графический режим: Выключен", &TForm1::N5},
    {"Глюк", &TForm1::N36},
    {"Звук: Есть", &TForm1::N19},
    {"Звук: Нет", &TForm1::N20},
    {"Музыка: стоп", &TForm1::N21},
    {"Музыка: плей", &TForm1::N22},
    {"О программе..", &TForm1::N33},
    {"Выход", &TForm1::N7},
};
