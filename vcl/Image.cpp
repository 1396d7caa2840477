#include "vcl/ExtCtrls.h"

#include "vcl/detail/Accessible.h"
#include "vcl/detail/Controls.h"
#include "vcl/detail/Qt.h"

#include <map>

using vcl::detail::AccessibleChange;
using vcl::detail::AccessiblePictureChanged;
using vcl::detail::ReadResourceImage;
using vcl::detail::ToQRect;

TImage::TImage(TForm* owner) : TControl(owner), picture_(std::make_unique<vcl::detail::Picture>()) {
    visible_ = false;
}

TImage::~TImage() {
    vcl::detail::AccessiblePictureGone(this);
}

namespace {
// Each picture resource is read once: the board's pictures show the same three images, and
// copies share the pixels until one is drawn on.
const QImage& PictureResource(const AnsiString& resource) {
    static std::map<AnsiString, QImage> loaded;
    auto found = loaded.find(resource);
    if (found == loaded.end()) {
        QImage image = ReadResourceImage(resource).convertToFormat(QImage::Format_RGB32);
        found = loaded.emplace(resource, std::move(image)).first;
    }
    return found->second;
}
} // namespace

void TImage::LoadPicture(const AnsiString& resource) {
    picture_->image = PictureResource(resource);
    if (visible_)
        form_->Surface()->RedrawRect(ToQRect(rect_));
}

void TImage::BoundsChanged(const TRect& before) {
    if (visible_)
        form_->Surface()->RedrawRect(ToQRect(before).united(ToQRect(rect_)));
    AccessiblePictureChanged(this, AccessibleChange::Place);
    form_->Surface()->PicturesChanged();
}

void TImage::VisibleChanged() {
    form_->Surface()->RedrawRect(ToQRect(rect_));
    AccessiblePictureChanged(this, AccessibleChange::Visibility);
    form_->Surface()->PicturesChanged();
}

void TImage::AccessibleNameChanged() {
    AccessiblePictureChanged(this, AccessibleChange::Name);
}
void TImage::AccessibleDescriptionChanged() {
    AccessiblePictureChanged(this, AccessibleChange::Description);
}
