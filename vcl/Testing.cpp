#include "vcl/Testing.h"

#include "vcl/Dispatch.h"
#include "vcl/Forms.h"
#include "vcl/detail/Accessible.h"
#include "vcl/detail/Controls.h"
#include "vcl/detail/FormSurface.h"
#include "vcl/detail/Gdi.h"
#include "vcl/detail/Qt.h"
#include "vcl/detail/Timer.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using vcl::detail::Access;

namespace vcl::testing {

double Contrast(const QColor& a, const QColor& b) {
    return detail::Contrast(a, b);
}

void HoldTimers(bool held) {
    detail::TimersHeld = held;
}
bool FireTimer(TTimer& timer) {
    if (!timer.Enabled())
        return false;
    if (timer.OnTimer)
        Dispatch([&timer] { timer.OnTimer(&timer); });
    return true;
}
int NextFiringIn(const TTimer& timer) {
    return detail::NextFiringIn(timer);
}

QWidget* Widget(const TWinControl* control) {
    return Access::Widget(*control);
}
QWidget* Widget(const TForm* form) {
    return form->Surface();
}
QLineEdit* LineEdit(const TEdit* edit) {
    return static_cast<QLineEdit*>(Access::Widget(*edit));
}
QPushButton* Button(const TButton* button) {
    return static_cast<QPushButton*>(Access::Widget(*button));
}
QPlainTextEdit* Editor(const TMemo* memo) {
    return static_cast<QPlainTextEdit*>(Access::Widget(*memo));
}

QRect BoundsRect(const TControl* control) {
    return vcl::detail::Bounds(*control);
}
const QImage& Picture(const TImage* picture) {
    return Access::Image(*picture);
}

QImage& SurfaceImage(TForm* form) {
    return form->Surface()->SurfaceImage();
}
long PaintCount(const TForm* form) {
    return form->Surface()->PaintCount();
}
TImage* PictureAt(const TForm* form, const QPoint& pos) {
    return form->Surface()->PictureAt(pos);
}
QMargins FrameMargins(const TForm* form) {
    return form->Surface()->Frame;
}

QAction* Action(const TMenuItem* item) {
    return Access::Action(*item);
}
QMenu* Menu(const TMenuItem* item) {
    return Access::Menu(*item);
}
QMenu* Menu(const TPopupMenu* menu) {
    return Access::Menu(*menu);
}
long Rewrites(const TMenuItem* item) {
    return Access::Rewrites(*item);
}

int LivePens() {
    return detail::LivePens();
}
TColor PenColor(HGDIOBJ pen) {
    auto* p = dynamic_cast<TPen*>(pen);
    return p ? p->Color : 0;
}

QColor ToQColor(TColor color) {
    return vcl::detail::ToQColor(color);
}

AccessibilityRecorder::AccessibilityRecorder() {
    vcl::detail::ListenForTests([this](QAccessibleEvent& event) {
        QAccessibleInterface* object = event.accessibleInterface();
        events_.push_back({event.type(), object ? object->role() : QAccessible::NoRole,
                           object ? object->text(QAccessible::Name) : QString(),
                           object ? object->text(QAccessible::Description) : QString()});
    });
}

AccessibilityRecorder::~AccessibilityRecorder() {
    vcl::detail::ListenForTests(nullptr);
}

std::vector<AccessibilityRecorder::Event>
AccessibilityRecorder::Events(QAccessible::Event type) const {
    std::vector<Event> found;
    for (const Event& e : events_)
        if (e.type == type)
            found.push_back(e);
    return found;
}

} // namespace vcl::testing
