// What the game's own tests look at behind the public classes: the Qt widgets of the controls
// and menus, the forms' surfaces, the pens, and a hold on the timers. A library of its own,
// vcl_testing, that only the tests link.
#pragma once

#include "vcl/ExtCtrls.h"
#include "vcl/Gdi.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"

#include <QAccessible>
#include <QColor>
#include <QImage>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <vector>

class QAction;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QWidget;
class TForm;

namespace vcl::testing {

// Contrast of two colours as the web's accessibility guidelines reckon it, 1 to 21.
double Contrast(const QColor& a, const QColor& b);

// While timers are held, an enabled timer does not fire from the event loop (modal loops
// included); a test runs it one firing at a time with FireTimer, and Enabled() keeps telling
// what the game left it at.
void HoldTimers(bool held);
// One firing of `timer`, as the event loop would make it: its handler runs, dispatched, only
// when the timer is enabled. True when it ran.
bool FireTimer(TTimer& timer);
// Milliseconds until the timer next fires from the event loop; -1 while it does not wake the
// program (off, or resting).
int NextFiringIn(const TTimer& timer);

// The Qt widgets behind the controls and forms.
QWidget* Widget(const TWinControl* control);
QWidget* Widget(const TForm* form);
QLineEdit* LineEdit(const TEdit* edit);
QPushButton* Button(const TButton* button);
QPlainTextEdit* Editor(const TMemo* memo);

// A control's place as a Qt rectangle.
QRect BoundsRect(const TControl* control);
// The image a picture shows.
const QImage& Picture(const TImage* picture);

// The form's surface as drawn, the paint events it has handled, the picture under a point of
// the client area (topmost first) and the frame the window system put round it.
QImage& SurfaceImage(TForm* form);
long PaintCount(const TForm* form);
TImage* PictureAt(const TForm* form, const QPoint& pos);
QMargins FrameMargins(const TForm* form);

// The Qt side of a menu item: its action, its submenu (none for a command), and the times it
// was rewritten.
QAction* Action(const TMenuItem* item);
QMenu* Menu(const TMenuItem* item);
QMenu* Menu(const TPopupMenu* menu);
long Rewrites(const TMenuItem* item);

// Pens made by CreatePen and not yet freed, and the colour of a pen.
int LivePens();
TColor PenColor(HGDIOBJ pen);

QColor ToQColor(TColor color);

// What the layer tells a screen reader, heard on any platform, offscreen too (where Qt itself
// tells no one): while a recorder lives the layer speaks as if a reader listened, and the
// recorder keeps each event with the role, name and description its object had at that moment.
// One recorder at a time.
class AccessibilityRecorder {
public:
    struct Event {
        QAccessible::Event type;
        QAccessible::Role role;
        QString name, description;
    };
    AccessibilityRecorder();
    ~AccessibilityRecorder();
    AccessibilityRecorder(const AccessibilityRecorder&) = delete;
    AccessibilityRecorder& operator=(const AccessibilityRecorder&) = delete;
    // The events heard so far, of one type or of all.
    std::vector<Event> Events() const { return events_; }
    std::vector<Event> Events(QAccessible::Event type) const;
    void Clear() { events_.clear(); }

private:
    std::vector<Event> events_;
};

} // namespace vcl::testing
