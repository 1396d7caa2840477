// "Помощь" and "О программе..": both fill the help window's text box afresh and show it.
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include "vcl/StdCtrls.h"

namespace {
void ShowText(const char* const* lines, std::size_t count, const char* caption) {
    Form2->Memo1->SetText("");
    for (std::size_t i = 0; i < count; ++i)
        Form2->Memo1->AddLine(lines[i]);
    Form2->SetCaption(caption);
    Form2->ShowModal();
}
} // namespace

void TForm1::N34Click(TObject*) {
    static const char* const help[] = {
        "Жмыкайте по полям, чтобы ставить кресты в авто- ",
        "и полуавтоматическом режимах, и ставить нолики ",
        "в  ручном    режиме.Чтобы переключать звук, нажмите ",
        "вкл/выкл в меню Настройки-Звук. Для выбора музыки ",
        "нажимайте клавиши 1-9 на клавиатуре.в меню ",
        "Настройки-Музыка. Для переключения интеллекта ",
        "(своего или машинного) воспользуйтесь меню Настройки",
        "-Интеллект.Для переключения графических режимов ",
        " воспользуй-тесь меню Настройки-Граф.режим.",
        "Для переключения режима игры зайдите в меню Игра-Тип игры. ",
        "Назначение функций Новая игра и Ход компьютеру ",
        "понятно из названия :). УДАЧИ!",
    };
    ShowText(help, std::size(help), "ПОМОЩЬ");
}

void TForm1::N33Click(TObject*) {
    // The last line is one string, the version joined to its word (hence the parentheses).
    static const char* const about[] = {
        "Эта программа написана:",          "\t\t Команда Крестиков-Ноликов",    "Дизайн от:",
        "\t\t Художники Крестиков-Ноликов", ("\t\t\t\tверсия " KN_VERSION_TEXT),
    };
    ShowText(about, std::size(about), "О Программе");
}
