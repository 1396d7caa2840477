// The window of a form. Its client area is a surface that keeps what was drawn on it, the
// way the window system would: the form's colour, the visible pictures and any lines drawn
// straight onto it live in one image, and painting only copies that image to the screen.
#pragma once

#include "vcl/Controls.h"

#include <QImage>
#include <QMargins>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <optional>

class QEventLoop;
class TImage;

namespace vcl::detail {

class FormSurface : public QWidget {
public:
    explicit FormSurface(TForm* form);
    TForm* Form() const { return form_; }

    // Redraws the form's colour and the pictures of `rect` into the surface, wiping whatever
    // was drawn there, and asks for it to be shown.
    void RedrawRect(const QRect& rect);
    void RedrawAll();
    // The surface as drawn, for lines drawn onto it and for tests.
    QImage& SurfaceImage() {
        EnsureSurface();
        return surface_;
    }
    // Shows the part of the surface that was drawn on.
    void ShowRect(const QRect& rect) { update(rect); }
    // The picture under a point of the client area, topmost first.
    TImage* PictureAt(const QPoint& pos) const;
    // Paint events handled since start, for tests of the steady state.
    long PaintCount() const { return paints_; }
    // Has the form look again at the frame the window system put round its window.
    void FrameMaybeChanged();
    // Another program destroyed the window, which Qt has forgotten: the form is closed as if
    // its user had closed it.
    void DestroyedFromOutside();

    // The keyboard's highlight over the picture place given (see TForm::ShowFocusFrame), or none.
    void SetFocusFrame(const std::optional<QRect>& place);
    const std::optional<QRect>& FocusFrame() const { return focusFrame_; }
    TImage* FocusedPicture() const;
    // Called when a picture was shown, hidden or moved: the one under the highlight may be
    // another now.
    void PicturesChanged();
    // The picture a screen reader was last told holds the focus, and whether it is to be told
    // again; the news the form last told, whether it is still to be told, and the object that
    // tells it (0 until the form has told any); whether the telling is on its way.
    const TImage* AccessibleFocus = nullptr;
    bool AccessibleFocusPending = false;
    QString AccessibleNews;
    bool AccessibleNewsPending = false;
    unsigned AccessibleNewsId = 0;
    bool AccessibleTellingQueued = false;

    // The frame that the window system put round the client area when the form last looked.
    QMargins Frame;
    // The loop of a modal showing of the form, while it runs.
    QEventLoop* ModalLoop = nullptr;

protected:
    void setVisible(bool visible) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void EnsureSurface();
    bool ControlKeyPress(QObject* widget, QKeyEvent* event);
    std::optional<QRect> focusFrame_;
    TForm* form_;
    QImage surface_;
    QTimer frameWatch_;
    int frameChecks_ = 0;
    QPointer<QWindow> watchedWindow_; // a window Qt forgets is deleted
    TImage* pressedPicture_ = nullptr;
    bool pressedSurface_ = false;
    long paints_ = 0;
};

// The key code of a key press as the game's key handlers see it (see VK_TAB and the codes
// beside it): '0'..'9' for the digit keys of the main keyboard, whatever the layout and Shift.
Word VirtualKeyOf(const QKeyEvent& event);

} // namespace vcl::detail
