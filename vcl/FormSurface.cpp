#include "vcl/detail/FormSurface.h"

#include "vcl/Dispatch.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "vcl/detail/Accessible.h"
#include "vcl/detail/Controls.h"
#include "vcl/detail/Qt.h"

#include <QAbstractNativeEventFilter>
#include <QContextMenuEvent>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QWindow>

#include <array>
#include <cstdlib>
#include <xcb/xcb.h>

namespace vcl::detail {

namespace {
// Under X11 the window manager tells a window of the frame it has put round it by setting the
// window's _NET_FRAME_EXTENTS, when it is ready: before the window is mapped or after, and
// again each time it frames the window anew. Qt's windows already listen for their property
// changes (PropertyChangeMask), and Qt forgets the margins it knew when it sees this one, but
// only after the native event filters have run; so the form is asked to look again once Qt is
// done with the event.
class FrameExtentsWatch : public QObject, public QAbstractNativeEventFilter {
public:
    explicit FrameExtentsWatch(xcb_atom_t frameExtents)
        : QObject(QCoreApplication::instance()), frameExtents_(frameExtents) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
        if (notify->atom != frameExtents_)
            return false;
        // Queued to the surface: a form destroyed meanwhile is not asked.
        if (auto* surface = dynamic_cast<FormSurface*>(QWidget::find(notify->window)))
            QMetaObject::invokeMethod(
                surface, [surface] { surface->FrameMaybeChanged(); }, Qt::QueuedConnection);
        return false;
    }

private:
    const xcb_atom_t frameExtents_;
};

// Whether the window system says when a window's frame changes. On X11 the first form shown
// sets up the watch, once for the application; elsewhere there is no such word.
bool FrameChangesAreAnnounced() {
    static QPointer<FrameExtentsWatch> watch;
    if (watch)
        return true;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // The offscreen platform answers as X11 too, with no connection.
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    static constexpr char name[] = "_NET_FRAME_EXTENTS";
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    if (!reply)
        return false;
    watch = new FrameExtentsWatch(reply->atom);
    std::free(reply);
    return true;
}
} // namespace

FormSurface::FormSurface(TForm* form) : form_(form) {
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

void FormSurface::FrameMaybeChanged() {
    form_->FrameMaybeChanged();
}

void FormSurface::EnsureSurface() {
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (surface_.size() == pixels && surface_.devicePixelRatio() == dpr)
        return;
    surface_ = QImage(pixels.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    surface_.setDevicePixelRatio(dpr);
    RedrawAll();
}

void FormSurface::RedrawRect(const QRect& rect) {
    // A window that was never shown has no surface yet: the first showing draws all of it, at
    // the size the window has by then.
    if (surface_.isNull()) {
        if (!isVisible())
            return;
        EnsureSurface();
    }
    const QRect area = rect.intersected(QRect(QPoint(0, 0), size()));
    if (area.isEmpty())
        return;
    QPainter p(&surface_);
    p.setClipRect(area);
    p.fillRect(area, ToQColor(form_->Color()));
    for (TControl* c : form_->Controls()) {
        auto* picture = dynamic_cast<TImage*>(c);
        if (picture && picture->Visible() && Bounds(*picture).intersects(area))
            p.drawImage(Bounds(*picture).topLeft(), Access::Image(*picture));
    }
    update(area);
}

void FormSurface::RedrawAll() {
    RedrawRect(QRect(QPoint(0, 0), size()));
}

TImage* FormSurface::PictureAt(const QPoint& pos) const {
    const auto& controls = form_->Controls();
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        auto* picture = dynamic_cast<TImage*>(*it);
        if (picture && picture->Visible() && Bounds(*picture).contains(pos))
            return picture;
    }
    return nullptr;
}

namespace {
// The keyboard's highlight: a black ring 3 pixels wide, 5 pixels inside the place's edges, clear
// of a frame that a picture may have of its own. Black stands out against light and bright
// colours alike.
const QColor kFocusFrameColour(0, 0, 0);
constexpr int kFocusFrameInset = 5, kFocusFrameWidth = 3;

std::array<QRect, 4> FocusFrameStrips(const QRect& place) {
    const QRect outer =
        place.adjusted(kFocusFrameInset, kFocusFrameInset, -kFocusFrameInset, -kFocusFrameInset);
    const int w = kFocusFrameWidth;
    return {QRect(outer.left(), outer.top(), outer.width(), w),
            QRect(outer.left(), outer.bottom() - w + 1, outer.width(), w),
            QRect(outer.left(), outer.top() + w, w, outer.height() - 2 * w),
            QRect(outer.right() - w + 1, outer.top() + w, w, outer.height() - 2 * w)};
}
} // namespace

void FormSurface::SetFocusFrame(const std::optional<QRect>& place) {
    if (place == focusFrame_)
        return;
    if (focusFrame_)
        update(*focusFrame_);
    focusFrame_ = place;
    if (focusFrame_)
        update(*focusFrame_);
    AccessibleFocusMaybeMoved(this);
}

TImage* FormSurface::FocusedPicture() const {
    return focusFrame_ ? PictureAt(focusFrame_->center()) : nullptr;
}

void FormSurface::PicturesChanged() {
    if (focusFrame_ || AccessibleFocus)
        AccessibleFocusMaybeMoved(this);
}

void FormSurface::setVisible(bool visible) {
    // Before the controls are shown, and labels measure their captions.
    if (visible)
        form_->PrepareToShow();
    QWidget::setVisible(visible);
}

void FormSurface::paintEvent(QPaintEvent* event) {
    ++paints_;
    EnsureSurface();
    QPainter p(this);
    const qreal dpr = surface_.devicePixelRatio();
    const QRect whole(QPoint(0, 0), surface_.size());
    // Each exposed rectangle is copied from a view of just that part of the surface, clipped
    // to that rectangle alone, which Qt copies line by line; a part under the whole exposed
    // region would be blended, most of it for nothing.
    for (const QRect& r : event->region()) {
        const QRect pixels = QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr)
                                 .toAlignedRect()
                                 .intersected(whole);
        if (pixels.isEmpty())
            continue;
        const QImage part(surface_.constScanLine(pixels.y()) + pixels.x() * 4, pixels.width(),
                          pixels.height(), surface_.bytesPerLine(), surface_.format());
        p.setClipRect(r);
        p.drawImage(QRectF(QPointF(pixels.topLeft()) / dpr, QSizeF(pixels.size()) / dpr), part);
    }
    p.setClipping(false);
    // The keyboard's highlight goes over what the surface holds, never into it.
    if (FocusedPicture())
        for (const QRect& strip : FocusFrameStrips(*focusFrame_))
            p.fillRect(strip, kFocusFrameColour);
}

void FormSurface::resizeEvent(QResizeEvent*) {
    if (isVisible() || !surface_.isNull())
        EnsureSurface();
}

void FormSurface::showEvent(QShowEvent*) {
    WakeRestingTimers();
    // Shown again after being hidden: the window system repaints all of it.
    EnsureSurface();
    RedrawAll();
    // The form's chosen control takes the focus at every showing, its ring drawn as after Tab,
    // so the keys reach it whatever the last showing left. Shown with no control chosen yet,
    // the window gives the focus to the first control that takes it, in the order the controls
    // were made, whenever their widgets were.
    if (TWinControl* active = form_->ActiveControl;
        active && active->Visible() && active->Enabled()) {
        Access::Widget(*active)->setFocus(Qt::OtherFocusReason);
        setAttribute(Qt::WA_KeyboardFocusChange);
    } else if (!focusWidget())
        form_->FocusFirstControl();
    if (QWindow* window = windowHandle(); window && window != watchedWindow_) {
        window->installEventFilter(this);
        watchedWindow_ = window;
    }
    // The frame comes some milliseconds after the window, and none of the window's own events
    // is sure to follow it. Where the window system does not say when it comes, the form
    // looks every 15 ms for the first 0.9 s.
    if (!FrameChangesAreAnnounced()) {
        frameChecks_ = 0;
        frameWatch_.start();
    }
}

void FormSurface::hideEvent(QHideEvent*) {
    WakeRestingTimers();
}

void FormSurface::DestroyedFromOutside() {
    Dispatch([this] { form_->DestroyedFromOutside(); });
}

void FormSurface::closeEvent(QCloseEvent* event) {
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

void FormSurface::mousePressEvent(QMouseEvent* event) {
    // Whoever takes up the mouse no longer needs the keyboard's highlight.
    SetFocusFrame(std::nullopt);
    if (event->button() != Qt::LeftButton)
        return;
    pressedPicture_ = PictureAt(event->position().toPoint());
    pressedSurface_ = !pressedPicture_;
}

void FormSurface::mouseReleaseEvent(QMouseEvent* event) {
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

void FormSurface::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // The release after a double click is no click of its own.
    pressedPicture_ = nullptr;
    pressedSurface_ = false;
    // A picture takes the double click, and does nothing with it.
    if (PictureAt(event->position().toPoint()))
        return;
    if (form_->OnDblClick)
        Dispatch([this] { form_->OnDblClick(form_); });
}

void FormSurface::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const TShiftState shift = ShiftOf(event->modifiers(), event->buttons());
    // A picture takes the moves over it, and does nothing with them.
    if (PictureAt(pos))
        return;
    if (form_->OnMouseMove)
        Dispatch([=, this] { form_->OnMouseMove(form_, shift, pos.x(), pos.y()); });
}

void FormSurface::contextMenuEvent(QContextMenuEvent* event) {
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
    if (keypad && key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<Word>(VK_NUMPAD0 + key - Qt::Key_0);
    // On X11 and Wayland the digit row has the key codes 10 (1) to 19 (0), on every layout and
    // with or without Shift.
    const quint32 code = event.nativeScanCode();
    if (!keypad && code >= 10 && code <= 19)
        return static_cast<Word>(code == 19 ? '0' : '1' + (code - 10));
    if (!keypad && key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<Word>('0' + key - Qt::Key_0);
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<Word>('A' + key - Qt::Key_A);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return static_cast<Word>(VK_F1 + key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: // Shift+Tab
        return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Menu:
        return VK_APPS;
    default:
        return 0;
    }
}

void FormSurface::keyPressEvent(QKeyEvent* event) {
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

// A key pressed in one of the form's controls: the form hears it first when it previews the
// keys, then the control. True when a handler kept the key from the control.
bool FormSurface::ControlKeyPress(QObject* widget, QKeyEvent* event) {
    TWinControl* control = nullptr;
    for (TControl* c : form_->Controls())
        if (auto* w = dynamic_cast<TWinControl*>(c); w && Access::MadeWidget(*w) == widget)
            control = w;
    if (!control)
        return false;
    const Word pressed = VirtualKeyOf(*event);
    Word key = pressed;
    const TShiftState shift = ShiftOf(event->modifiers(), Qt::NoButton);
    if (form_->KeyPreview && form_->OnKeyDown)
        Dispatch([&] { form_->OnKeyDown(form_, key, shift); });
    if (control->OnKeyDown && (key != 0 || pressed == 0))
        Dispatch([&] { control->OnKeyDown(control, key, shift); });
    return pressed != 0 && key == 0;
}

bool FormSurface::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched != watchedWindow_)
        return ControlKeyPress(watched, static_cast<QKeyEvent*>(event));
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

bool FormSurface::event(QEvent* event) {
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

} // namespace vcl::detail
