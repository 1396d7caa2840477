#include "ui/Unit2.h"

#include "vcl/StdCtrls.h"

TForm2* Form2 = nullptr;

TForm2::TForm2(TApplication* owner) : TForm(owner) {
    Name = "Form2";
    SetCaption("Помощь");
    SetBorderStyle(TFormBorderStyle::bsSingle);
    SetLeft(320);
    SetTop(172);
    SetClientWidth(420);
    SetClientHeight(212);
    SetFont(TFont{"MS Sans Serif", -11, clWindowText, DEFAULT_CHARSET});

    Memo1 = new TMemo(this);
    Memo1->Name = "Memo1";
    Memo1->SetBounds(0, 8, 417, 169);
    Memo1->SetFont(TFont{"Arial", -13, clWindowText, RUSSIAN_CHARSET});
    Memo1->TabOrder = 0;
    Memo1->SetText("Memo1");

    Button1 = new TButton(this);
    Button1->Name = "Button1";
    Button1->SetBounds(176, 184, 75, 25);
    Button1->SetCaption("Усвоил");
    Button1->TabOrder = 1;
    Button1->OnClick = [this](TObject* s) { Button1Click(s); };
    // Every showing starts on the button, so Space or Enter closes the window from the start,
    // and Escape closes it from anywhere, as the button does.
    ActiveControl = Button1;
    KeyPreview = true;
    OnKeyDown = [this](TObject* s, Word& key, TShiftState shift) { FormKeyDown(s, key, shift); };
}

void TForm2::FormKeyDown(TObject*, Word& Key, TShiftState) {
    if (Key == VK_ESCAPE) {
        Key = 0;
        Close();
    }
}

TForm2::~TForm2() = default;

void TForm2::Button1Click(TObject*) {
    Close();
}
