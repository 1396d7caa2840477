#include "vcl/Forms.h"

#include "vcl/FormWidget.h"
#include "vcl/Menus.h"
#include "vcl/Testing.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QExposeEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QWindow>

#include <cstdio>
#include <cstdlib>

TApplication* Application = nullptr;

// ---- dispatch -------------------------------------------------------------------------------

namespace {
std::vector<std::vector<Exception>*> g_pendingErrors;

void ShowError(const Exception& error) {
    if (Application)
        Application->ShowException(error);
}
} // namespace

void ReportAfterHandler(const Exception& error) {
    if (g_pendingErrors.empty())
        ShowError(error);
    else
        g_pendingErrors.back()->push_back(error);
}

void Dispatch(const std::function<void()>& handler) noexcept {
    std::vector<Exception> errors;
    g_pendingErrors.push_back(&errors);
    try {
        handler();
    } catch (const Exception& e) {
        errors.push_back(e);
    } catch (...) {
        errors.emplace_back(AnsiString());
    }
    g_pendingErrors.pop_back();
    for (const Exception& e : errors) {
        try {
            ShowError(e);
        } catch (...) {
            // An error box that cannot be shown must not take the game down with it.
        }
    }
}

// ---- the form's window ----------------------------------------------------------------------

KFormWidget::KFormWidget(TForm* form) : form_(form) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    frameWatch_.setInterval(15);
    QObject::connect(&frameWatch_, &QTimer::timeout, this, [this] {
        form_->FrameMaybeChanged();
        if (++frameChecks_ >= 60)
            frameWatch_.stop();
    });
}

void KFormWidget::EnsureSurface() {
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (surface_.size() == pixels && surface_.devicePixelRatio() == dpr)
        return;
    surface_ = QImage(pixels.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    surface_.setDevicePixelRatio(dpr);
    RedrawAll();
}

void KFormWidget::RedrawRect(const QRect& rect) {
    if (surface_.isNull())
        EnsureSurface();
    const QRect area = rect.intersected(QRect(QPoint(0, 0), size()));
    if (area.isEmpty())
        return;
    QPainter p(&surface_);
    p.setClipRect(area);
    p.fillRect(area, ToQColor(form_->Color()));
    for (TControl* c : form_->Controls()) {
        auto* picture = dynamic_cast<TImage*>(c);
        if (picture && picture->Visible() && picture->BoundsRect().intersects(area))
            p.drawImage(picture->BoundsRect().topLeft(), picture->Picture());
    }
    update(area);
}

void KFormWidget::RedrawAll() {
    RedrawRect(QRect(QPoint(0, 0), size()));
}

TImage* KFormWidget::PictureAt(const QPoint& pos) const {
    const auto& controls = form_->Controls();
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        auto* picture = dynamic_cast<TImage*>(*it);
        if (picture && picture->Visible() && picture->BoundsRect().contains(pos))
            return picture;
    }
    return nullptr;
}

void KFormWidget::paintEvent(QPaintEvent* event) {
    ++paints_;
    EnsureSurface();
    QPainter p(this);
    const QRect r = event->rect();
    const qreal dpr = surface_.devicePixelRatio();
    p.drawImage(QRectF(r), surface_,
                QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr));
}

void KFormWidget::resizeEvent(QResizeEvent*) {
    EnsureSurface();
}

void KFormWidget::showEvent(QShowEvent*) {
    // Shown again after being hidden: the window system repaints all of it.
    EnsureSurface();
    RedrawAll();
    if (QWindow* window = windowHandle(); window && window != watchedWindow_) {
        window->installEventFilter(this);
        watchedWindow_ = window;
    }
    frameChecks_ = 0;
    frameWatch_.start();
}

void KFormWidget::closeEvent(QCloseEvent* event) {
    event->ignore();
    Dispatch([this] { form_->CloseRequested(); });
}

namespace {
TShiftState ShiftOf(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons) {
    TShiftState s = 0;
    if (mods & Qt::ShiftModifier)
        s |= ssShift;
    if (mods & Qt::AltModifier)
        s |= ssAlt;
    if (mods & Qt::ControlModifier)
        s |= ssCtrl;
    if (buttons & Qt::LeftButton)
        s |= ssLeft;
    if (buttons & Qt::RightButton)
        s |= ssRight;
    return s;
}
} // namespace

void KFormWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    pressedPicture_ = PictureAt(event->position().toPoint());
    pressedSurface_ = !pressedPicture_;
}

void KFormWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    TImage* pressed = pressedPicture_;
    const bool surface = pressedSurface_;
    pressedPicture_ = nullptr;
    pressedSurface_ = false;
    const QPoint pos = event->position().toPoint();
    TImage* picture = PictureAt(pos);
    if (surface && !picture && rect().contains(pos) && form_->OnClick)
        Dispatch([this] { form_->OnClick(form_); });
    else if (pressed && picture == pressed)
        Dispatch([picture] { picture->Click(); });
}

void KFormWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // The release after a double click is no click of its own.
    pressedPicture_ = nullptr;
    pressedSurface_ = false;
    if (TImage* picture = PictureAt(event->position().toPoint())) {
        if (picture->OnDblClick)
            Dispatch([picture] { picture->OnDblClick(picture); });
        return;
    }
    if (form_->OnDblClick)
        Dispatch([this] { form_->OnDblClick(form_); });
}

void KFormWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const TShiftState shift = ShiftOf(event->modifiers(), event->buttons());
    if (TImage* picture = PictureAt(pos)) {
        if (picture->OnMouseMove)
            Dispatch([=] { picture->OnMouseMove(picture, shift, pos.x(), pos.y()); });
        return;
    }
    if (form_->OnMouseMove)
        Dispatch([=, this] { form_->OnMouseMove(form_, shift, pos.x(), pos.y()); });
}

void KFormWidget::contextMenuEvent(QContextMenuEvent* event) {
    TPopupMenu* menu = form_->PopupMenu;
    if (!menu)
        return;
    const QPoint at = event->reason() == QContextMenuEvent::Mouse ? event->globalPos()
                                                                  : mapToGlobal(QPoint(0, 0));
    menu->Popup(at.x(), at.y());
}

Word VirtualKeyOf(const QKeyEvent& event) {
    const int key = event.key();
    const bool keypad = event.modifiers() & Qt::KeypadModifier;
    if (keypad)
        return key >= Qt::Key_0 && key <= Qt::Key_9 ? static_cast<Word>(96 + key - Qt::Key_0) : 0;
    // On X11 and Wayland the digit row has the key codes 10 (1) to 19 (0), on every layout and
    // with or without Shift.
    const quint32 code = event.nativeScanCode();
    if (code >= 10 && code <= 19)
        return static_cast<Word>(code == 19 ? '0' : '1' + (code - 10));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<Word>('0' + key - Qt::Key_0);
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<Word>('A' + key - Qt::Key_A);
    return 0;
}

void KFormWidget::keyPressEvent(QKeyEvent* event) {
    // The context-menu key and Shift+F10 open the menu at the client area's corner, whoever
    // holds the focus.
    const bool menuKey = event->key() == Qt::Key_Menu ||
                         (event->key() == Qt::Key_F10 && (event->modifiers() & Qt::ShiftModifier));
    if (menuKey && form_->PopupMenu) {
        const QPoint at = mapToGlobal(QPoint(0, 0));
        form_->PopupMenu->Popup(at.x(), at.y());
        return;
    }
    // Alt+F4 is the close command of the window menu. A window that the window system gives
    // no frame, and so no menu, carries it out itself, so that a modal one can always close.
    if (event->key() == Qt::Key_F4 && event->modifiers() == Qt::AltModifier &&
        (form_->BorderIcons() & biSystemMenu) && windowHandle() &&
        windowHandle()->frameMargins().isNull()) {
        Dispatch([this] { form_->CloseRequested(); });
        return;
    }
    // The form's own key event: only while no control of the form holds the focus. This
    // window's focus, not the application's, which a closed pop-up menu can keep.
    QWidget* focus = focusWidget();
    if (focus && focus != this) {
        event->ignore();
        return;
    }
    if (form_->OnKeyDown) {
        Word key = VirtualKeyOf(*event);
        const TShiftState shift = ShiftOf(event->modifiers(), Qt::NoButton);
        Dispatch([&] { form_->OnKeyDown(form_, key, shift); });
    }
    QWidget::keyPressEvent(event);
}

bool KFormWidget::eventFilter(QObject* watched, QEvent* event) {
    // Where the window system exposes the window again (another window has passed over it),
    // it is painted afresh, which wipes what was drawn there.
    if (watched == watchedWindow_ && event->type() == QEvent::Expose) {
        form_->FrameMaybeChanged();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        const QRegion exposed = static_cast<QExposeEvent*>(event)->region();
#pragma GCC diagnostic pop
        const qreal dpr = devicePixelRatioF();
        for (const QRect& r : exposed) {
            const QRect logical =
                QRectF(QPointF(r.topLeft()) / dpr, QSizeF(r.size()) / dpr).toAlignedRect();
            RedrawRect(logical.adjusted(-1, -1, 1, 1));
        }
    }
    return false;
}

bool KFormWidget::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::WindowActivate:
        form_->FrameMaybeChanged();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

// ---- TForm ----------------------------------------------------------------------------------

TForm::TForm(TApplication* owner)
    : widget_(std::make_unique<KFormWidget>(this)), application_(owner) {
    ApplyWindowFlags();
    SetColor(color_);
    SetFont(font_);
    ApplyGeometry();
    widget_->move(left_, top_);
}

TForm::~TForm() {
    if (modalLoop_)
        modalLoop_->exit(0);
}

QWidget* TForm::Widget() const {
    return widget_.get();
}

void TForm::UnregisterControl(TControl* control) {
    std::erase(controls_, control);
}

void TForm::DoCreate() {
    if (OnCreate)
        OnCreate(this);
}

void TForm::SetLeft(int v) {
    if (v == left_)
        return;
    left_ = v;
    widget_->move(left_, top_);
}

void TForm::SetTop(int v) {
    if (v == top_)
        return;
    top_ = v;
    widget_->move(left_, top_);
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
    return std::max(0, width_ - frame_.left() - frame_.right());
}
int TForm::ClientHeight() const {
    return std::max(0, height_ - frame_.top() - frame_.bottom());
}
void TForm::SetClientWidth(int v) {
    SetWidth(v + frame_.left() + frame_.right());
    clientWidthSet_ = true;
}
void TForm::SetClientHeight(int v) {
    SetHeight(v + frame_.top() + frame_.bottom());
    clientHeightSet_ = true;
}

void TForm::ApplyGeometry() {
    const QSize client(ClientWidth(), ClientHeight());
    if (borderStyle_ == TFormBorderStyle::bsSingle)
        widget_->setFixedSize(client);
    else {
        widget_->setMinimumSize(0, 0);
        widget_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        widget_->resize(client);
    }
}

void TForm::FrameMaybeChanged() {
    QWindow* window = widget_->windowHandle();
    // Until the window manager has framed the window again, a window shown anew reports no
    // frame; resizing it for that moment races the window manager, which then may place it
    // at the corner of the screen.
    if (!window || !widget_->isVisible() || !window->isExposed())
        return;
    const QMargins m = window->frameMargins();
    if (m == frame_)
        return;
    // The window manager has (re)decorated the window: keep what was set, the outer size or,
    // where the client size was set last, that.
    const int clientWidth = ClientWidth(), clientHeight = ClientHeight();
    frame_ = m;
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
    const bool visible = widget_->isVisible();
    widget_->setWindowFlags(flags);
    if (visible)
        widget_->show();
}

void TForm::SetCaption(const AnsiString& caption) {
    if (caption == caption_)
        return;
    caption_ = caption;
    widget_->setWindowTitle(QString::fromStdString(caption));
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
    QPalette pal = widget_->palette();
    pal.setColor(QPalette::Window, ToQColor(color));
    widget_->setPalette(pal);
    widget_->RedrawAll();
}

void TForm::SetFont(const TFont& font) {
    font_ = font;
    widget_->setFont(ToQFont(font));
    QPalette pal = widget_->palette();
    pal.setColor(QPalette::WindowText, ToQColor(font.Color));
    widget_->setPalette(pal);
}

void TForm::Show() {
    widget_->show();
    widget_->raise();
    widget_->activateWindow();
}

void TForm::Hide() {
    widget_->hide();
}

bool TForm::Visible() const {
    return widget_->isVisible();
}

void TForm::Close() {
    if (application_ && application_->MainForm() == this) {
        application_->Terminate();
        return;
    }
    Hide();
    if (modalLoop_)
        modalLoop_->exit(0);
}

void TForm::CloseRequested() {
    Close();
}

int TForm::ShowModal() {
    widget_->setWindowModality(Qt::ApplicationModal);
    Show();
    QEventLoop loop;
    modalLoop_ = &loop;
    loop.exec(QEventLoop::DialogExec);
    modalLoop_ = nullptr;
    widget_->hide();
    widget_->setWindowModality(Qt::NonModal);
    return 0;
}

// ---- TTimer ---------------------------------------------------------------------------------

namespace {
bool g_timersHeld = false;
} // namespace

void vcl::testing::HoldTimers(bool held) {
    g_timersHeld = held;
}

bool vcl::testing::FireTimer(TTimer& timer) {
    if (!timer.Enabled())
        return false;
    if (timer.OnTimer)
        Dispatch([&timer] { timer.OnTimer(&timer); });
    return true;
}

TTimer::TTimer() : timer_(std::make_unique<QTimer>()) {
    QObject::connect(timer_.get(), &QTimer::timeout, [this] {
        if (OnTimer && !g_timersHeld)
            Dispatch([this] { OnTimer(this); });
    });
    Update();
}

TTimer::~TTimer() = default;

void TTimer::SetInterval(unsigned ms) {
    if (ms == interval_)
        return;
    interval_ = ms;
    Update();
}

void TTimer::SetEnabled(bool on) {
    if (on == enabled_)
        return;
    enabled_ = on;
    Update();
}

void TTimer::Update() {
    if (enabled_ && interval_ > 0)
        timer_->start(static_cast<int>(interval_));
    else
        timer_->stop();
}

// ---- TApplication ---------------------------------------------------------------------------

namespace {
// The game reads no command line: Qt is given the program's name and nothing else.
int g_argc = 1;
char g_arg0[] = "krestiki-noliki";
char* g_argv[] = {g_arg0, nullptr};
} // namespace

TApplication::TApplication() {
    Application = this;
}

TApplication::~TApplication() {
    DestroyForms();
    qapp_.reset();
    if (Application == this)
        Application = nullptr;
}

namespace {
// What Qt says while it opens the display is held back: when no display can be opened, one
// line says so instead of Qt's advice to reinstall, and the program ends with code 1 rather
// than aborting.
struct HeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
};
std::vector<HeldMessage> g_heldMessages;

void WhileOpeningTheDisplay(QtMsgType type, const QMessageLogContext& context,
                            const QString& text) {
    if (type == QtFatalMsg) {
        std::fputs("krestiki-noliki: no display to open: set DISPLAY or WAYLAND_DISPLAY\n", stderr);
        std::_Exit(1);
    }
    g_heldMessages.push_back({type, context.category ? context.category : "", text});
}
} // namespace

void TApplication::Initialize() {
    if (QCoreApplication::instance())
        return;
    const QtMessageHandler previous = qInstallMessageHandler(WhileOpeningTheDisplay);
    qapp_ = std::make_unique<QApplication>(g_argc, g_argv);
    qInstallMessageHandler(previous);
    for (const HeldMessage& m : g_heldMessages)
        if (previous)
            previous(m.type, QMessageLogContext(nullptr, 0, nullptr, m.category.c_str()), m.text);
    g_heldMessages.clear();
}

// The title captions the error boxes. It is not Qt's display name, which Qt would append to
// every window's caption.
void TApplication::SetTitle(const AnsiString& title) {
    title_ = title;
}

void TApplication::SetIcon(const QStringList& resources) {
    QIcon icon;
    for (const QString& r : resources)
        icon.addFile(r);
    QApplication::setWindowIcon(icon);
}

void TApplication::Run() {
    if (!mainForm_ || terminated_)
        return;
    mainForm_->Show();
    running_ = true;
    QApplication::exec();
    running_ = false;
}

void TApplication::Terminate() {
    terminated_ = true;
    if (running_)
        QCoreApplication::exit(0);
}

AnsiString TApplication::ErrorBoxText(const AnsiString& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + ".";
    return message;
}

void TApplication::ShowException(const Exception& error) {
    const AnsiString text = ErrorBoxText(error.Message);
    if (OnErrorBox) {
        OnErrorBox(title_, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(title_),
                    QString::fromStdString(text), QMessageBox::Ok);
    box.exec();
}

void TApplication::DestroyForms() {
    while (!forms_.empty())
        forms_.pop_back();
    mainForm_ = nullptr;
}

int RunEntry(const std::function<void()>& body) noexcept {
    try {
        body();
    } catch (const Exception& error) {
        ShowError(error);
    } catch (...) {
        ShowError(Exception(AnsiString()));
    }
    return 0;
}
