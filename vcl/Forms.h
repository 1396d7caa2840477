// Forms (the windows of the game) and the application object that makes them and runs the
// message loop.
#pragma once

#include "vcl/Controls.h"

#include <functional>
#include <memory>
#include <vector>

class TPopupMenu;
class TApplication;
class TImage;
namespace vcl::detail {
class FormSurface;
} // namespace vcl::detail

enum class TFormBorderStyle { bsSizeable, bsSingle };
enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };
using TBorderIcons = unsigned;

class TForm : public TComponent {
public:
    // A form is made by the application, which owns it (see TApplication::CreateForm).
    explicit TForm(TApplication* owner);
    ~TForm() override;

    // Place and outer size: frame and caption bar included.
    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetLeft(int v);
    void SetTop(int v);
    void SetWidth(int v);
    void SetHeight(int v);
    // The client area: the outer size less the frame that the window system puts round it
    // (none without a window manager), which is known only some time after the window was
    // first shown.
    int ClientWidth() const;
    int ClientHeight() const;
    void SetClientWidth(int v);
    void SetClientHeight(int v);

    const AnsiString& Caption() const { return caption_; }
    void SetCaption(const AnsiString& caption);
    void SetBorderStyle(TFormBorderStyle style);
    TFormBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderIcons(TBorderIcons icons);
    TBorderIcons BorderIcons() const { return borderIcons_; }
    void SetColor(TColor color);
    TColor Color() const { return color_; }
    void SetFont(const TFont& font);
    const TFont& Font() const { return font_; }
    // Fonts are looked up among the installed ones once a widget of the form shows text, not
    // while the form is made: the lookup reads the whole font list, and a window that never
    // shows text need not.
    bool FontsInUse() const { return fontsInUse_; }
    // Makes the widgets of the controls that still wait for theirs, in the order the controls
    // were made, which is the order Tab goes through them.
    void RealizeControls();
    // As the form is about to show: makes the waiting controls that are to be seen, or all of
    // them for a screen reader, which reads hidden controls too, and gives the widgets fonts.
    void PrepareToShow();
    void FocusFirstControl();
    // The control that takes the focus at every showing of the form, with its focus ring drawn
    // as after Tab; without one the form keeps the focus where it was, or gives it to the first
    // control that takes it.
    TWinControl* ActiveControl = nullptr;
    // The control that holds the focus within the form's window, whether or not the window has
    // the keyboard now (a closed pop-up menu can keep it); nullptr when the window holds it.
    TWinControl* FocusedControl() const;
    // Opened by a right click on the surface, the context-menu key or Shift+F10.
    TPopupMenu* PopupMenu = nullptr;
    // Off, OnKeyDown hears the keys only while the form itself holds the focus. On, it hears
    // every key pressed in the form first, also while a control holds the focus; a handler that
    // sets Key to 0 keeps the key from the control.
    bool KeyPreview = false;

    // What a screen reader takes the form for (a window, or a dialog whose labels it reads as
    // the window shows), and what it reads about it besides its caption.
    TAccessibleRole AccessibleRole() const { return accessibleRole_; }
    void SetAccessibleRole(TAccessibleRole role) { accessibleRole_ = role; }
    const AnsiString& AccessibleDescription() const { return accessibleDescription_; }
    void SetAccessibleDescription(const AnsiString& description);
    // Has a screen reader say what just happened on the form, whatever holds the focus: told
    // once the handler or tick is done, after the focus it moved.
    void TellScreenReader(const AnsiString& news);

    // The keyboard's highlight: a frame over the picture at `place`, drawn on top of the surface
    // without changing it, so taking it away shows the surface as it was, lines and all. It
    // shows only while a picture is shown there, which then holds a screen reader's focus, and
    // it goes at the next press of a mouse button on the surface.
    void ShowFocusFrame(const TRect& place);
    void HideFocusFrame();
    bool FocusFrameShown() const;
    // The topmost picture shown under the frame, the one a click there would reach; nullptr
    // while the frame is hidden or no picture is shown there.
    TImage* FocusedPicture() const;

    void Show();
    void Hide();
    bool Visible() const;
    // For the main window this ends the application; any other window is hidden, and a modal
    // showing of it returns.
    void Close();
    int ShowModal();
    bool Modal() const;

    TNotifyEvent OnCreate;
    // Just before the form is shown.
    TNotifyEvent OnShow;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnClick;
    TMouseMoveEvent OnMouseMove;
    TKeyEvent OnKeyDown;

    // The controls on the form, in the order they were made.
    const std::vector<TControl*>& Controls() const { return controls_; }
    // The form's window.
    vcl::detail::FormSurface* Surface() const { return surface_.get(); }

private:
    void UseFonts();
    friend class TControl;
    friend class TApplication;
    friend class vcl::detail::FormSurface;
    void DoCreate();
    void ApplyGeometry();
    void FrameMaybeChanged();
    void ApplyWindowFlags();
    void CloseRequested(); // the window system's close button, or Alt+F4 without one
    void DestroyedFromOutside();

    std::unique_ptr<vcl::detail::FormSurface> surface_;
    std::vector<TControl*> controls_;
    AnsiString caption_;
    int left_ = 0, top_ = 0, width_ = 320, height_ = 240;
    bool clientWidthSet_ = false, clientHeightSet_ = false;
    TFormBorderStyle borderStyle_ = TFormBorderStyle::bsSizeable;
    TBorderIcons borderIcons_ = biSystemMenu | biMinimize | biMaximize;
    TColor color_ = clBtnFace;
    TFont font_;
    bool fontsInUse_ = false;
    TAccessibleRole accessibleRole_ = TAccessibleRole::Default;
    AnsiString accessibleDescription_;
    TApplication* application_;
};

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;
    // Opens the display, unless the program has done so already.
    void Initialize();
    // The caption of the error boxes.
    const AnsiString& Title() const { return title_; }
    void SetTitle(const AnsiString& title);
    // The icon of every window, from pictures of several sizes among the program's resources.
    void SetIcon(const std::vector<AnsiString>& resources);

    // Makes a form, owned by the application; `reference` holds it before the form's OnCreate
    // runs. The first form made is the main form.
    template <class T> void CreateForm(T*& reference) {
        T* form = new T(this);
        reference = form;
        if (!mainForm_)
            mainForm_ = form;
        static_cast<TForm*>(form)->DoCreate();
    }
    TForm* MainForm() const { return mainForm_; }

    // Shows the main form and dispatches events until Terminate.
    void Run();
    void Terminate();
    bool Terminated() const { return terminated_; }
    // What the program ends with: 0, or 1 once its main window was lost.
    int ExitCode() const { return exitCode_; }

    // The error box: ErrorBoxText of the message, the title as caption, one OK button and the
    // error icon.
    void ShowException(const Exception& error);
    // Tests may watch the error boxes instead of closing real ones.
    std::function<void(const AnsiString& caption, const AnsiString& text)> OnErrorBox;

private:
    friend class TForm;
    // Ends the program with code 1, giving the reason in one line.
    void TerminateForLoss(const char* reason);
    struct Display;
    std::unique_ptr<Display> display_; // when Initialize had to open it
    AnsiString title_;
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
    bool running_ = false;
    int exitCode_ = 0;
};

extern TApplication* Application;
