// The standard controls: a one-line text box, a label, a push button and a text of many lines.
// Each keeps the value the game sees; a write of an unchanged value does nothing.
#pragma once

#include "vcl/Controls.h"

#include <vector>

namespace vcl::detail {
class Label;
} // namespace vcl::detail

// Its widget is made only once needed (see TWinControl::MakeWidget).
class TEdit : public TWinControl {
public:
    explicit TEdit(TForm* owner);
    const AnsiString& Text() const { return text_; }
    void SetText(const AnsiString& text);

protected:
    void MakeWidget() override;

private:
    friend struct vcl::detail::Access;
    AnsiString text_;
};

// A label's size follows its caption.
class TLabel : public TWinControl {
public:
    explicit TLabel(TForm* owner);
    const AnsiString& Caption() const { return caption_; }
    void SetCaption(const AnsiString& caption);
    // The ground behind the caption; without one the form's colour shows through.
    void SetColor(TColor color);
    // The control the label stands for: a screen reader reads that control by the label.
    TWinControl* FocusControl() const { return focusControl_; }
    void SetFocusControl(TWinControl* control);

protected:
    void ControlsRealized() override;

private:
    friend class vcl::detail::Label;
    void Fit();
    AnsiString caption_;
    TWinControl* focusControl_ = nullptr;
};

class TButton : public TWinControl {
public:
    explicit TButton(TForm* owner);
    const AnsiString& Caption() const { return caption_; }
    void SetCaption(const AnsiString& caption);

private:
    AnsiString caption_;
};

// Its widget is made only once needed (see TWinControl::MakeWidget); until then the memo keeps
// its lines itself.
class TMemo : public TWinControl {
public:
    explicit TMemo(TForm* owner);
    // The whole text; lines are separated by "\n".
    AnsiString Text() const;
    void SetText(const AnsiString& text);
    // Appends one line at the end.
    void AddLine(const AnsiString& line);
    std::vector<AnsiString> Lines() const;

protected:
    void MakeWidget() override;

private:
    std::vector<AnsiString> lines_; // while there is no widget
};
