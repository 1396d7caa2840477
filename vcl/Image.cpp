#include "vcl/ExtCtrls.h"

#include "vcl/detail/Accessible.h"
#include "vcl/detail/Controls.h"
#include "vcl/detail/Qt.h"

using vcl::detail::AccessibleChange;
using vcl::detail::AccessiblePictureChanged;
using vcl::detail::ToQRect;

TImage::TImage(TForm* owner) : TControl(owner), picture_(std::make_unique<vcl::detail::Picture>()) {
    visible_ = false;
}

TImage::~TImage() {
    vcl::detail::AccessiblePictureGone(this);
}

void TImage::LoadPicture(const AnsiString& resource) {
    picture_->image =
        QImage(QString::fromStdString(resource)).convertToFormat(QImage::Format_RGB32);
    if (visible_)
        form_->Surface()->RedrawRect(ToQRect(rect_));
}

void TImage::BoundsChanged(const TRect& before) {
    if (visible_)
        form_->Surface()->RedrawRect(ToQRect(before).united(ToQRect(rect_)));
    AccessiblePictureChanged(this, AccessibleChange::Place);
}

void TImage::VisibleChanged() {
    form_->Surface()->RedrawRect(ToQRect(rect_));
    AccessiblePictureChanged(this, AccessibleChange::Visibility);
}

void TImage::AccessibleNameChanged() {
    AccessiblePictureChanged(this, AccessibleChange::Name);
}
void TImage::AccessibleDescriptionChanged() {
    AccessiblePictureChanged(this, AccessibleChange::Description);
}
