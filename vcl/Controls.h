// Controls of a form: text boxes, labels, buttons, pictures. Each one keeps the value the game
// sees and owns the Qt widget that shows it; a write of an unchanged value does nothing.
#pragma once

#include "vcl/Graphics.h"
#include "vcl/System.h"

#include <QImage>
#include <QRect>

#include <memory>
#include <vector>

class QWidget;
class QLineEdit;
class QLabel;
class QPushButton;
class QPlainTextEdit;
class TForm;

enum TShiftFlag : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16 };
using TShiftState = unsigned;
using Word = unsigned short;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TKeyEvent = std::function<void(TObject* Sender, Word& Key, TShiftState Shift)>;

// Counts the writes that changed a control (or that the user made by typing), so that a
// handler can tell that nothing on screen has changed since it last looked.
long ControlChanges();
void NoteControlChange();

class TComponent : public TObject {
public:
    AnsiString Name;
};

class TControl : public TComponent {
public:
    explicit TControl(TForm* owner);
    ~TControl() override;

    int Left() const { return rect_.x(); }
    int Top() const { return rect_.y(); }
    int Width() const { return rect_.width(); }
    int Height() const { return rect_.height(); }
    void SetLeft(int v) { SetBounds(v, Top(), Width(), Height()); }
    void SetTop(int v) { SetBounds(Left(), v, Width(), Height()); }
    void SetWidth(int v) { SetBounds(Left(), Top(), v, Height()); }
    void SetHeight(int v) { SetBounds(Left(), Top(), Width(), v); }
    void SetBounds(int left, int top, int width, int height);
    const QRect& BoundsRect() const { return rect_; }

    bool Visible() const { return visible_; }
    void SetVisible(bool v);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool v);

    TForm* Owner() const { return owner_; }
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseMoveEvent OnMouseMove;

    // Runs the click event as a user's click would.
    void Click();

    // What a screen reader calls the control ("Клетка 5") and what it adds about it.
    const AnsiString& AccessibleName() const { return accessibleName_; }
    void SetAccessibleName(const AnsiString& name);
    const AnsiString& AccessibleDescription() const { return accessibleDescription_; }
    void SetAccessibleDescription(const AnsiString& description);

protected:
    virtual void BoundsChanged(const QRect& before) = 0;
    virtual void VisibleChanged() = 0;
    virtual void EnabledChanged() = 0;
    virtual void AccessibleNameChanged() {}
    virtual void AccessibleDescriptionChanged() {}
    TForm* owner_;
    QRect rect_;
    bool visible_ = true;
    bool enabled_ = true;
    AnsiString accessibleName_;
    AnsiString accessibleDescription_;
};

// A control with a window of its own: it sits above the form's surface.
class TWinControl : public TControl {
public:
    explicit TWinControl(TForm* owner) : TControl(owner) {}
    ~TWinControl() override;
    QWidget* Widget() const { return widget_; }
    int TabOrder = 0;
    void SetFont(const TFont& font);
    const TFont& Font() const { return font_; }
    void SetFocus();
    bool Focused() const;

protected:
    void Attach(QWidget* widget); // takes ownership; parents it to the form's client area
    void BoundsChanged(const QRect& before) override;
    void VisibleChanged() override;
    void EnabledChanged() override;
    void AccessibleNameChanged() override;
    void AccessibleDescriptionChanged() override;
    void GiveUpFocus();
    QWidget* widget_ = nullptr;
    TFont font_;
};

class TEdit : public TWinControl {
public:
    explicit TEdit(TForm* owner);
    const AnsiString& Text() const { return text_; }
    void SetText(const AnsiString& text);
    QLineEdit* LineEdit() const;

private:
    friend class KLineEdit;
    AnsiString text_;
};

class TLabel : public TWinControl {
public:
    explicit TLabel(TForm* owner);
    const AnsiString& Caption() const { return caption_; }
    void SetCaption(const AnsiString& caption);
    void SetColor(TColor color);
    bool AutoSize = true;
    QLabel* Label() const;

private:
    void Fit();
    AnsiString caption_;
};

class TButton : public TWinControl {
public:
    explicit TButton(TForm* owner);
    const AnsiString& Caption() const { return caption_; }
    void SetCaption(const AnsiString& caption);
    QPushButton* Button() const;

private:
    AnsiString caption_;
};

class TMemo : public TWinControl {
public:
    explicit TMemo(TForm* owner);
    // The whole text; lines are separated by "\n".
    AnsiString Text() const;
    void SetText(const AnsiString& text);
    // Appends one line at the end.
    void AddLine(const AnsiString& line);
    std::vector<AnsiString> Lines() const;
    QPlainTextEdit* Editor() const;
};

// A picture painted straight onto its form's surface: no window of its own, so lines drawn on
// the surface cross it, and showing, hiding or moving it repaints its rectangle.
class TImage : public TControl {
public:
    explicit TImage(TForm* owner);
    ~TImage() override;
    void LoadPicture(const QString& resource);
    const QImage& Picture() const { return picture_; }

private:
    void BoundsChanged(const QRect& before) override;
    void VisibleChanged() override;
    void EnabledChanged() override {}
    void AccessibleNameChanged() override;
    void AccessibleDescriptionChanged() override;
    QImage picture_;
};
