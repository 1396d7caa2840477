// The help and about window: one text box and the button that closes it.
#pragma once

#include "vcl/Forms.h"

class TButton;
class TMemo;

class TForm2 : public TForm {
public:
    explicit TForm2(TApplication* owner);
    ~TForm2() override;
    TMemo* Memo1;
    TButton* Button1;
    void Button1Click(TObject* Sender);
    // Escape closes the window, as the button does, wherever the focus is.
    void FormKeyDown(TObject* Sender, Word& Key, TShiftState Shift);
};

extern TForm2* Form2;
