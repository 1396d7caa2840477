#include "vcl/Forms.h"

#include "vcl/detail/Accessible.h"
#include "vcl/detail/Controls.h"
#include "vcl/detail/FormSurface.h"
#include "vcl/detail/Qt.h"

#include <QAccessible>
#include <QEventLoop>
#include <QWindow>

#include <algorithm>

using vcl::detail::FormSurface;
using vcl::detail::ToQColor;
using vcl::detail::ToQFont;

namespace {
std::vector<TForm*> g_forms;

// A screen reader that starts reading later finds every control of the windows on screen.
class ScreenReaderWatch : public QAccessible::ActivationObserver {
public:
    ScreenReaderWatch() { QAccessible::installActivationObserver(this); }
    void accessibilityActiveChanged(bool active) override {
        if (!active)
            return;
        for (TForm* form : g_forms)
            if (form->Visible())
                form->RealizeControls();
    }
};
} // namespace

TForm::TForm(TApplication* owner)
    : TComponent(owner), surface_(std::make_unique<FormSurface>(this)), application_(owner) {
    static ScreenReaderWatch watch; // once, with the first form
    g_forms.push_back(this);
    ApplyWindowFlags();
    SetColor(color_);
    SetFont(font_);
    ApplyGeometry();
    surface_->move(left_, top_);
}

TForm::~TForm() {
    std::erase(g_forms, this);
    if (surface_->ModalLoop)
        surface_->ModalLoop->exit(0);
    // The controls' widgets live on the surface: they go first.
    DestroyComponents();
    vcl::detail::AccessibleFormGone(surface_.get());
}

bool TForm::Modal() const {
    return surface_->ModalLoop != nullptr;
}

void TForm::DoCreate() {
    if (OnCreate)
        OnCreate(this);
}

void TForm::SetLeft(int v) {
    if (v == left_)
        return;
    left_ = v;
    surface_->move(left_, top_);
}

void TForm::SetTop(int v) {
    if (v == top_)
        return;
    top_ = v;
    surface_->move(left_, top_);
}

void TForm::SetWidth(int v) {
    clientWidthSet_ = false;
    if (v == width_)
        return;
    width_ = v;
    ApplyGeometry();
}

void TForm::SetHeight(int v) {
    clientHeightSet_ = false;
    if (v == height_)
        return;
    height_ = v;
    ApplyGeometry();
}

int TForm::ClientWidth() const {
    return std::max(0, width_ - surface_->Frame.left() - surface_->Frame.right());
}
int TForm::ClientHeight() const {
    return std::max(0, height_ - surface_->Frame.top() - surface_->Frame.bottom());
}
void TForm::SetClientWidth(int v) {
    SetWidth(v + surface_->Frame.left() + surface_->Frame.right());
    clientWidthSet_ = true;
}
void TForm::SetClientHeight(int v) {
    SetHeight(v + surface_->Frame.top() + surface_->Frame.bottom());
    clientHeightSet_ = true;
}

void TForm::ApplyGeometry() {
    const QSize client(ClientWidth(), ClientHeight());
    if (borderStyle_ == TFormBorderStyle::bsSingle)
        surface_->setFixedSize(client);
    else {
        surface_->setMinimumSize(0, 0);
        surface_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        surface_->resize(client);
    }
}

void TForm::FrameMaybeChanged() {
    QWindow* window = surface_->windowHandle();
    // Until the window manager has framed the window again, a window shown anew reports no
    // frame; resizing it for that moment races the window manager, which then may place it
    // at the corner of the screen.
    if (!window || !surface_->isVisible() || !window->isExposed())
        return;
    const QMargins m = window->frameMargins();
    if (m == surface_->Frame)
        return;
    // The window manager has (re)decorated the window: keep what was set, the outer size or,
    // where the client size was set last, that.
    const int clientWidth = ClientWidth(), clientHeight = ClientHeight();
    surface_->Frame = m;
    if (clientWidthSet_)
        width_ = clientWidth + m.left() + m.right();
    if (clientHeightSet_)
        height_ = clientHeight + m.top() + m.bottom();
    ApplyGeometry();
}

void TForm::ApplyWindowFlags() {
    Qt::WindowFlags flags = Qt::Window;
    const bool allIcons = borderIcons_ == (biSystemMenu | biMinimize | biMaximize);
    if (!allIcons || borderStyle_ == TFormBorderStyle::bsSingle) {
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (borderIcons_ & biSystemMenu)
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if ((borderIcons_ & biSystemMenu) && (borderIcons_ & biMinimize))
            flags |= Qt::WindowMinimizeButtonHint;
        // A window of fixed size keeps its maximise button, as the class library's windows do.
        if ((borderIcons_ & biSystemMenu) && (borderIcons_ & biMaximize))
            flags |= Qt::WindowMaximizeButtonHint;
    }
    const bool visible = surface_->isVisible();
    surface_->setWindowFlags(flags);
    if (visible)
        surface_->show();
}

void TForm::SetCaption(const AnsiString& caption) {
    if (caption == caption_)
        return;
    caption_ = caption;
    surface_->setWindowTitle(QString::fromStdString(caption));
}

void TForm::SetAccessibleDescription(const AnsiString& description) {
    if (description == accessibleDescription_)
        return;
    accessibleDescription_ = description;
    surface_->setAccessibleDescription(QString::fromStdString(description));
}

void TForm::TellScreenReader(const AnsiString& news) {
    vcl::detail::TellNews(surface_.get(), QString::fromStdString(news));
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
    if (style == borderStyle_)
        return;
    borderStyle_ = style;
    ApplyWindowFlags();
    ApplyGeometry();
}

void TForm::SetBorderIcons(TBorderIcons icons) {
    if (icons == borderIcons_)
        return;
    borderIcons_ = icons;
    ApplyWindowFlags();
}

void TForm::SetColor(TColor color) {
    color_ = color;
    QPalette pal = surface_->palette();
    pal.setColor(QPalette::Window, ToQColor(color));
    surface_->setPalette(pal);
    surface_->RedrawAll();
}

void TForm::SetFont(const TFont& font) {
    font_ = font;
    if (fontsInUse_)
        surface_->setFont(ToQFont(font));
    QPalette pal = surface_->palette();
    pal.setColor(QPalette::WindowText, ToQColor(font.Color));
    surface_->setPalette(pal);
}

void TForm::UseFonts() {
    if (fontsInUse_)
        return;
    fontsInUse_ = true;
    // The form's font first, which its controls take on, then the controls' own.
    surface_->setFont(ToQFont(font_));
    for (TControl* c : Controls())
        if (auto* control = dynamic_cast<TWinControl*>(c))
            control->ApplyFont();
}

namespace {
bool AnyControl(const std::vector<TControl*>& controls,
                const std::function<bool(const TWinControl&)>& test) {
    return std::any_of(controls.begin(), controls.end(), [&](TControl* c) {
        auto* control = dynamic_cast<TWinControl*>(c);
        return control && test(*control);
    });
}
} // namespace

void TForm::RealizeControls() {
    bool made = false;
    for (TControl* c : Controls()) {
        auto* control = dynamic_cast<TWinControl*>(c);
        if (!control || control->HasWidget())
            continue;
        control->MakeWidget();
        control->ApplyFont();
        control->ApplyFontColours();
        made = true;
    }
    if (!made)
        return;
    for (TControl* c : Controls())
        if (auto* control = dynamic_cast<TWinControl*>(c))
            control->ControlsRealized();
    // Tab goes through the controls in the order they were made, whenever their widgets were.
    QWidget* previous = nullptr;
    for (TControl* c : Controls())
        if (auto* control = dynamic_cast<TWinControl*>(c)) {
            QWidget* widget = vcl::detail::Access::MadeWidget(*control);
            if (!widget)
                continue;
            if (previous)
                QWidget::setTabOrder(previous, widget);
            previous = widget;
        }
    if (Visible())
        UseFonts();
}

void TForm::PrepareToShow() {
    const bool waitingInSight =
        AnyControl(controls_, [](const TWinControl& c) { return !c.HasWidget() && c.Visible(); });
    if (waitingInSight || QAccessible::isActive())
        RealizeControls();
    if (AnyControl(controls_, [](const TWinControl& c) { return c.HasWidget(); }))
        UseFonts();
}

void TForm::FocusFirstControl() {
    for (TControl* c : controls_) {
        auto* control = dynamic_cast<TWinControl*>(c);
        QWidget* widget = control ? vcl::detail::Access::MadeWidget(*control) : nullptr;
        if (widget && widget->isVisibleTo(surface_.get()) && widget->isEnabled() &&
            (widget->focusPolicy() & Qt::TabFocus)) {
            widget->setFocus(Qt::ActiveWindowFocusReason);
            return;
        }
    }
}

TWinControl* TForm::FocusedControl() const {
    const QWidget* focus = surface_->focusWidget();
    for (TControl* c : controls_) {
        auto* control = dynamic_cast<TWinControl*>(c);
        if (focus && control && vcl::detail::Access::MadeWidget(*control) == focus)
            return control;
    }
    return nullptr;
}

void TForm::ShowFocusFrame(const TRect& place) {
    surface_->SetFocusFrame(vcl::detail::ToQRect(place));
}
void TForm::HideFocusFrame() {
    surface_->SetFocusFrame(std::nullopt);
}
bool TForm::FocusFrameShown() const {
    return surface_->FocusFrame().has_value();
}
TImage* TForm::FocusedPicture() const {
    return surface_->FocusedPicture();
}

void TForm::Show() {
    if (OnShow && !Visible())
        OnShow(this);
    surface_->show();
    surface_->raise();
    surface_->activateWindow();
}

void TForm::Hide() {
    surface_->hide();
}

bool TForm::Visible() const {
    return surface_->isVisible();
}

void TForm::Close() {
    if (application_ && application_->MainForm() == this) {
        application_->Terminate();
        return;
    }
    Hide();
    if (surface_->ModalLoop)
        surface_->ModalLoop->exit(0);
}

void TForm::CloseRequested() {
    Close();
}

// Without its main window the game cannot be played: that ends it as a failure, as losing the
// display does. Any other window is closed, and a modal showing of it returns.
void TForm::DestroyedFromOutside() {
    if (application_ && application_->MainForm() == this)
        application_->TerminateForLoss("the main window was destroyed by another program");
    else
        Close();
}

int TForm::ShowModal() {
    surface_->setWindowModality(Qt::ApplicationModal);
    Show();
    QEventLoop loop;
    surface_->ModalLoop = &loop;
    loop.exec(QEventLoop::DialogExec);
    surface_->ModalLoop = nullptr;
    surface_->hide();
    surface_->setWindowModality(Qt::NonModal);
    return 0;
}
