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
};

extern TForm2* Form2;
