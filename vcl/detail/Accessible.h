// How a picture tells the screen readers about itself.
#pragma once

class TImage;

namespace vcl::detail {

enum class AccessibleChange { Visibility, Place, Name, Description };

// Called by a picture when it was shown or hidden, moved, or given another name or
// description, so that a screen reader hears of it; nearly free while none listens.
void AccessiblePictureChanged(TImage* picture, AccessibleChange change);
// Called by a picture as it goes, so that nothing is left that points at it.
void AccessiblePictureGone(TImage* picture);

} // namespace vcl::detail
