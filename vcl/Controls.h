// The base of every control on a form: place, visibility, enabled state, the click and what a
// screen reader calls it. A write of an unchanged value does nothing.
#pragma once

#include "vcl/Graphics.h"
#include "vcl/System.h"

#include <functional>
#include <memory>

class TForm;
namespace vcl::detail {
struct Access;
struct WidgetRef;
} // namespace vcl::detail

enum TShiftFlag : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16 };
using TShiftState = unsigned;
using Word = unsigned short;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TKeyEvent = std::function<void(TObject* Sender, Word& Key, TShiftState Shift)>;

// The key codes that key handlers hear: '0'..'9' for the digit keys of the main keyboard, 'A'..'Z'
// for letters, VK_NUMPAD0 + n for the keypad's digits, these for the other keys a game may use,
// and 0 for the rest. The keypad's Enter and arrows are the same keys as the main ones.
constexpr Word VK_TAB = 9;
constexpr Word VK_RETURN = 13;
constexpr Word VK_ESCAPE = 27;
constexpr Word VK_SPACE = 32;
constexpr Word VK_LEFT = 37;
constexpr Word VK_UP = 38;
constexpr Word VK_RIGHT = 39;
constexpr Word VK_DOWN = 40;
constexpr Word VK_APPS = 93; // the context-menu key
constexpr Word VK_NUMPAD0 = 96;
constexpr Word VK_F1 = 112; // F1..F12 follow one another, to 123

// Counts what the game could see change on its controls and menu items: a new place,
// visibility, enabled state, text box text (written or typed) or menu caption. A handler that
// finds the count as it left it knows that none of those changed meanwhile.
long ControlChanges();
void NoteControlChange();

// What a screen reader takes a picture or a form for, where the kind of control does not say
// it: a picture is a graphic and a form a window unless told otherwise.
enum class TAccessibleRole { Default, Button, Dialog };

class TControl : public TComponent {
public:
    // A control is made on its form, which owns it.
    explicit TControl(TForm* owner);
    ~TControl() override;

    int Left() const { return rect_.Left; }
    int Top() const { return rect_.Top; }
    int Width() const { return rect_.Width(); }
    int Height() const { return rect_.Height(); }
    void SetLeft(int v) { SetBounds(v, Top(), Width(), Height()); }
    void SetTop(int v) { SetBounds(Left(), v, Width(), Height()); }
    void SetBounds(int left, int top, int width, int height);
    const TRect& BoundsRect() const { return rect_; }

    bool Visible() const { return visible_; }
    void SetVisible(bool v);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool v);

    // The form the control is on.
    TForm* Form() const { return form_; }
    TNotifyEvent OnClick;

    // Runs the click event as a user's click would.
    void Click();

    // What a screen reader calls the control ("Клетка 5") and what it adds about it.
    const AnsiString& AccessibleName() const { return accessibleName_; }
    void SetAccessibleName(const AnsiString& name);
    const AnsiString& AccessibleDescription() const { return accessibleDescription_; }
    void SetAccessibleDescription(const AnsiString& description);

protected:
    virtual void BoundsChanged(const TRect& before) = 0;
    virtual void VisibleChanged() = 0;
    virtual void EnabledChanged() = 0;
    virtual void AccessibleNameChanged() {}
    virtual void AccessibleDescriptionChanged() {}
    TForm* form_;
    TRect rect_;
    bool visible_ = true;
    bool enabled_ = true;
    AnsiString accessibleName_;
    AnsiString accessibleDescription_;
};

// A control with a window of its own: it sits above the form's surface.
class TWinControl : public TControl {
public:
    explicit TWinControl(TForm* owner);
    ~TWinControl() override;
    // The place in the order that Tab moves the focus in; kept as designed, the game's windows
    // being in that order already.
    int TabOrder = 0;
    void SetFont(const TFont& font);
    const TFont& Font() const { return font_; }
    void SetFocus();
    bool Focused() const;
    // A key pressed while the control holds the focus, before the control takes it; a handler
    // that sets Key to 0 keeps the key from the control.
    TKeyEvent OnKeyDown;
    // Makes the widget of a control that waits for it (see MakeWidget), with the rest of its
    // form's.
    void Realize();

protected:
    friend struct vcl::detail::Access;
    // A control whose widget is costly to make (a text box's lays out its text, which loads the
    // fonts) makes it here, only once it is needed: when its window shows it, when a screen
    // reader is about, or when something asks for the widget. Others make theirs at once.
    virtual void MakeWidget() {}
    // Called once the form has made the widgets that waited, so a control can tie its own to
    // another control's.
    virtual void ControlsRealized() {}
    bool HasWidget() const { return widget_ != nullptr; }
    void BoundsChanged(const TRect& before) override;
    void VisibleChanged() override;
    void EnabledChanged() override;
    void AccessibleNameChanged() override;
    void AccessibleDescriptionChanged() override;
    void GiveUpFocus();
    std::unique_ptr<vcl::detail::WidgetRef> widget_; // the Qt widget, on the form's client area
    TFont font_;
    bool fontSet_ = false;
    friend class TForm;
    void ApplyFont();
    void ApplyFontColours();
};
