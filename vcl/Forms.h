// Forms, the application object, the timer and the one place where handlers are dispatched.
#pragma once

#include "vcl/Controls.h"

#include <QMargins>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <vector>

class QApplication;
class QTimer;
class QEventLoop;
class TPopupMenu;
class KFormWidget;
class TApplication;

enum class TFormBorderStyle { bsSizeable, bsSingle };
enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };
using TBorderIcons = unsigned;

// Runs an event handler. No exception ever leaves it: an error is shown in the application's
// error box, and errors set aside with ReportAfterHandler are shown once the handler is done.
void Dispatch(const std::function<void()>& handler) noexcept;

// An error that must not stop the handler that met it: it is shown in the error box once the
// handler being dispatched has finished (at once when no handler is running).
void ReportAfterHandler(const Exception& error);

class TForm : public TComponent {
public:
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
    int ClientWidth() const;
    int ClientHeight() const;
    void SetClientWidth(int v);
    void SetClientHeight(int v);
    // The frame that the window system puts round the client area (none without a window
    // manager); it is known only some time after the window was first shown.
    QMargins FrameMargins() const { return frame_; }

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
    TPopupMenu* PopupMenu = nullptr;

    void Show();
    void Hide();
    bool Visible() const;
    // For the main window this ends the application; any other window is hidden, and a modal
    // showing of it returns.
    void Close();
    int ShowModal();
    bool Modal() const { return modalLoop_ != nullptr; }

    TNotifyEvent OnCreate;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnClick;
    TMouseMoveEvent OnMouseMove;
    TKeyEvent OnKeyDown;

    // Called by the application once the form and its controls are made, with the form's
    // reference already set.
    void DoCreate();

    QWidget* Widget() const;
    KFormWidget* Surface() const { return widget_.get(); }
    const std::vector<TControl*>& Controls() const { return controls_; }
    void RegisterControl(TControl* control) { controls_.push_back(control); }
    void UnregisterControl(TControl* control);

private:
    friend class KFormWidget;
    void ApplyGeometry();
    void FrameMaybeChanged();
    void ApplyWindowFlags();
    void CloseRequested(); // the window system's close button

    std::unique_ptr<KFormWidget> widget_;
    std::vector<TControl*> controls_;
    AnsiString caption_;
    int left_ = 0, top_ = 0, width_ = 320, height_ = 240;
    QMargins frame_;
    bool clientWidthSet_ = false, clientHeightSet_ = false;
    TFormBorderStyle borderStyle_ = TFormBorderStyle::bsSizeable;
    TBorderIcons borderIcons_ = biSystemMenu | biMinimize | biMaximize;
    TColor color_ = clBtnFace;
    TFont font_;
    QEventLoop* modalLoop_ = nullptr;
    TApplication* application_;
};

class TTimer : public TComponent {
public:
    TTimer();
    ~TTimer() override;
    unsigned Interval() const { return interval_; }
    void SetInterval(unsigned ms);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool on);
    TNotifyEvent OnTimer;

private:
    void Update();
    std::unique_ptr<QTimer> timer_;
    unsigned interval_ = 1000;
    bool enabled_ = true;
};

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;
    void Initialize();
    const AnsiString& Title() const { return title_; }
    void SetTitle(const AnsiString& title);
    // The icon of every window, from pictures of several sizes.
    void SetIcon(const QStringList& resources);

    // Makes a form; `reference` holds it before the form's OnCreate runs. The first form made
    // is the main form.
    template <class T> void CreateForm(T*& reference) {
        auto form = std::make_unique<T>(this);
        reference = form.get();
        TForm* f = form.get();
        forms_.push_back(std::move(form));
        if (!mainForm_)
            mainForm_ = f;
        f->DoCreate();
    }
    TForm* MainForm() const { return mainForm_; }

    // Shows the main form and dispatches events until Terminate.
    void Run();
    void Terminate();
    bool Terminated() const { return terminated_; }

    // The error box: the message (with a full stop added when it ends in a character above
    // the full stop), the title as caption, one OK button and the error icon.
    void ShowException(const Exception& error);
    static AnsiString ErrorBoxText(const AnsiString& message);
    // Tests may watch the error boxes instead of closing real ones.
    std::function<void(const AnsiString& caption, const AnsiString& text)> OnErrorBox;

    // Destroys the forms, last made first.
    void DestroyForms();

private:
    std::unique_ptr<QApplication> qapp_; // when Initialize had to make one
    AnsiString title_;
    std::vector<std::unique_ptr<TForm>> forms_;
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
    bool running_ = false;
};

extern TApplication* Application;

// The program's entry: runs `body` (start-up and the message loop); an error that reaches it
// is shown in the error box, an empty one for anything that is not the game's own error, and
// the program ends with exit code 0 either way.
int RunEntry(const std::function<void()>& body) noexcept;
