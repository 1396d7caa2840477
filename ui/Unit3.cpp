#include "ui/Unit3.h"

#include "vcl/StdCtrls.h"

TForm3* Form3 = nullptr;

TForm3::TForm3(TApplication* owner) : TForm(owner) {
    Name = "Form3";
    SetCaption("Результаты игры");
    SetLeft(390);
    SetTop(189);
    SetWidth(310);
    SetHeight(209);
    SetColor(clBtnFace);
    SetFont(TFont{"MS Sans Serif", -11, clWindowText, DEFAULT_CHARSET});

    const TFont big{"Comic Sans MS", -19, clWindowText, RUSSIAN_CHARSET};
    auto label = [&](const char* name, int left, int top, int width, int height, const char* text,
                     const TFont& font) {
        auto* l = new TLabel(this);
        l->Name = name;
        l->SetBounds(left, top, width, height);
        l->SetFont(font);
        l->SetCaption(text);
        return l;
    };
    auto edit = [&](const char* name, int top, const char* text, int order) {
        auto* e = new TEdit(this);
        e->Name = name;
        e->SetBounds(144, top, 121, 34);
        e->SetFont(big);
        e->SetText(text);
        e->TabOrder = order;
        return e;
    };
    // The message stands in white on a black box as wide as the message.
    Label1 = label("Label1", 104, 16, 121, 22, "Вы проиграли",
                   TFont{"Arial", -19, clWhite, RUSSIAN_CHARSET});
    Label1->SetColor(clBlack);
    Label2 = label("Label2", 56, 56, 59, 26, "Побед", big);
    Label3 = label("Label3", 32, 96, 106, 26, "Поражений", big);
    Edit1 = edit("Edit1", 56, "Edit1", 0);
    Edit2 = edit("Edit2", 96, "Edit2", 1);
    // A screen reader reads each count by its label, and the window as a dialog whose message
    // it reads as the window shows: the message with both counts, as FormShow words it.
    Label2->SetFocusControl(Edit1);
    Label3->SetFocusControl(Edit2);
    SetAccessibleRole(TAccessibleRole::Dialog);
    OnShow = [this](TObject* s) { FormShow(s); };
    KeyPreview = true;
    OnKeyDown = [this](TObject* s, Word& key, TShiftState shift) { FormKeyDown(s, key, shift); };
}

void TForm3::FormShow(TObject*) {
    Label1->SetAccessibleName(Label1->Caption() + " " + Label2->Caption() + " " + Edit1->Text() +
                              ", " + Label3->Caption() + " " + Edit2->Text());
}

void TForm3::FormKeyDown(TObject*, Word& Key, TShiftState) {
    if (Key == VK_ESCAPE || Key == VK_RETURN) {
        Key = 0;
        Close();
    }
}

TForm3::~TForm3() = default;
