// The results window: how the game has just ended and the two counts.
#pragma once

#include "vcl/Forms.h"

class TEdit;
class TLabel;

class TForm3 : public TForm {
public:
    explicit TForm3(TApplication* owner);
    ~TForm3() override;
    TLabel *Label1, *Label2, *Label3;
    TEdit *Edit1, *Edit2;

    // Escape and Enter close the window, as its close button does, whichever box holds the
    // focus.
    void FormKeyDown(TObject* Sender, Word& Key, TShiftState Shift);
    // Words the message and the counts for a screen reader, from what the window shows.
    void FormShow(TObject* Sender);
};

extern TForm3* Form3;
