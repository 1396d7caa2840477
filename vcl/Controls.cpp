#include "vcl/Controls.h"

#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/detail/Controls.h"
#include "vcl/detail/Qt.h"

#include <algorithm>

using vcl::detail::ToQColor;
using vcl::detail::ToQFont;
using vcl::detail::ToQRect;

namespace {
QWidget* WidgetOf(const TWinControl& control) {
    return vcl::detail::Access::Widget(control);
}
} // namespace

namespace {
long g_controlChanges = 0;
} // namespace

long ControlChanges() {
    return g_controlChanges;
}
void NoteControlChange() {
    ++g_controlChanges;
    WakeRestingTimers();
}

// ---- TControl -------------------------------------------------------------------------------

TControl::TControl(TForm* owner) : TComponent(owner), form_(owner) {
    form_->controls_.push_back(this);
}
TControl::~TControl() {
    std::erase(form_->controls_, this);
}

void TControl::SetBounds(int left, int top, int width, int height) {
    const TRect r{left, top, left + width, top + height};
    if (r == rect_)
        return;
    const TRect before = rect_;
    rect_ = r;
    NoteControlChange();
    BoundsChanged(before);
}

void TControl::SetVisible(bool v) {
    if (v == visible_)
        return;
    visible_ = v;
    NoteControlChange();
    VisibleChanged();
}

void TControl::SetEnabled(bool v) {
    if (v == enabled_)
        return;
    enabled_ = v;
    NoteControlChange();
    EnabledChanged();
}

void TControl::Click() {
    if (OnClick)
        OnClick(this);
}

void TControl::SetAccessibleName(const AnsiString& name) {
    if (name == accessibleName_)
        return;
    accessibleName_ = name;
    AccessibleNameChanged();
}

void TControl::SetAccessibleDescription(const AnsiString& description) {
    if (description == accessibleDescription_)
        return;
    accessibleDescription_ = description;
    AccessibleDescriptionChanged();
}

// ---- TWinControl ----------------------------------------------------------------------------

TWinControl::TWinControl(TForm* owner) : TControl(owner) {}
TWinControl::~TWinControl() = default;

void TWinControl::BoundsChanged(const TRect&) {
    WidgetOf(*this)->setGeometry(ToQRect(rect_));
}
// A control that is hidden or disabled gives the focus back to its window, which then takes
// the keys itself; Qt would pass it on to the next control, or leave it on a hidden one.
void TWinControl::VisibleChanged() {
    if (!visible_)
        GiveUpFocus();
    WidgetOf(*this)->setVisible(visible_);
}
void TWinControl::EnabledChanged() {
    if (!enabled_)
        GiveUpFocus();
    WidgetOf(*this)->setEnabled(enabled_);
}
void TWinControl::GiveUpFocus() {
    QWidget* focus = WidgetOf(*this)->window()->focusWidget();
    if (focus && (focus == WidgetOf(*this) || WidgetOf(*this)->isAncestorOf(focus)))
        focus->clearFocus();
}
void TWinControl::AccessibleNameChanged() {
    WidgetOf(*this)->setAccessibleName(QString::fromStdString(accessibleName_));
}
void TWinControl::AccessibleDescriptionChanged() {
    WidgetOf(*this)->setAccessibleDescription(QString::fromStdString(accessibleDescription_));
}

void TWinControl::SetFont(const TFont& font) {
    font_ = font;
    WidgetOf(*this)->setFont(ToQFont(font));
    QPalette pal = WidgetOf(*this)->palette();
    pal.setColor(QPalette::WindowText, ToQColor(font.Color));
    pal.setColor(QPalette::Text, ToQColor(font.Color));
    WidgetOf(*this)->setPalette(pal);
}

void TWinControl::SetFocus() {
    WidgetOf(*this)->setFocus(Qt::OtherFocusReason);
}
bool TWinControl::Focused() const {
    return WidgetOf(*this)->hasFocus();
}
