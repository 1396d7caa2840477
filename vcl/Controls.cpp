#include "vcl/Controls.h"

#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/detail/Controls.h"
#include "vcl/detail/FormSurface.h"
#include "vcl/detail/Qt.h"

#include <algorithm>

using vcl::detail::ToQColor;
using vcl::detail::ToQFont;
using vcl::detail::ToQRect;

namespace {
// The control's widget if it has been made: a write to a control that has none yet is kept
// and given to the widget when it is made.
QWidget* MadeWidget(const TWinControl& control) {
    return vcl::detail::Access::MadeWidget(control);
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

void vcl::detail::Access::Attach(TWinControl& control, QWidget* widget) {
    control.widget_ = std::make_unique<WidgetRef>(widget);
    widget->setParent(control.Form()->Surface());
    widget->setGeometry(Bounds(control));
    widget->setEnabled(control.Enabled());
    if (!control.AccessibleName().empty())
        widget->setAccessibleName(QString::fromStdString(control.AccessibleName()));
    if (!control.AccessibleDescription().empty())
        widget->setAccessibleDescription(QString::fromStdString(control.AccessibleDescription()));
    widget->setVisible(control.Visible());
    // The form hears the keys pressed in its controls (TForm::KeyPreview, OnKeyDown).
    widget->installEventFilter(control.Form()->Surface());
}

void TWinControl::BoundsChanged(const TRect&) {
    if (QWidget* w = MadeWidget(*this))
        w->setGeometry(ToQRect(rect_));
}
// A control that is hidden or disabled gives the focus back to its window, which then takes
// the keys itself; Qt would pass it on to the next control, or leave it on a hidden one.
void TWinControl::VisibleChanged() {
    if (!visible_)
        GiveUpFocus();
    if (QWidget* w = MadeWidget(*this))
        w->setVisible(visible_);
    else if (visible_ && form_->Visible())
        Realize();
}
void TWinControl::EnabledChanged() {
    if (!enabled_)
        GiveUpFocus();
    if (QWidget* w = MadeWidget(*this))
        w->setEnabled(enabled_);
}
void TWinControl::GiveUpFocus() {
    QWidget* w = MadeWidget(*this);
    if (!w)
        return;
    QWidget* focus = w->window()->focusWidget();
    if (focus && (focus == w || w->isAncestorOf(focus)))
        focus->clearFocus();
}
void TWinControl::AccessibleNameChanged() {
    if (QWidget* w = MadeWidget(*this))
        w->setAccessibleName(QString::fromStdString(accessibleName_));
}
void TWinControl::AccessibleDescriptionChanged() {
    if (QWidget* w = MadeWidget(*this))
        w->setAccessibleDescription(QString::fromStdString(accessibleDescription_));
}

void TWinControl::SetFont(const TFont& font) {
    font_ = font;
    fontSet_ = true;
    ApplyFont();
    ApplyFontColours();
}

void TWinControl::ApplyFont() {
    if (QWidget* w = MadeWidget(*this); w && fontSet_ && form_->FontsInUse())
        w->setFont(ToQFont(font_));
}

void TWinControl::ApplyFontColours() {
    QWidget* w = MadeWidget(*this);
    if (!w || !fontSet_)
        return;
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, ToQColor(font_.Color));
    pal.setColor(QPalette::Text, ToQColor(font_.Color));
    w->setPalette(pal);
}

void TWinControl::Realize() {
    if (!widget_)
        form_->RealizeControls();
}

void TWinControl::SetFocus() {
    Realize();
    vcl::detail::Access::Widget(*this)->setFocus(Qt::OtherFocusReason);
}
bool TWinControl::Focused() const {
    const QWidget* w = MadeWidget(*this);
    return w && w->hasFocus();
}
