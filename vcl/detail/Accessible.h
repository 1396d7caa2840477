// How a picture tells the screen readers about itself.
#pragma once

#include <functional>

class TImage;
class QAccessibleEvent;
class QString;

namespace vcl::detail {

class FormSurface;

// Whether a screen reader (or a test that records what one would hear) listens.
bool ScreenReaderListening();
// Tells the screen readers of a change the layer makes, and the test listening, if any.
void Announce(QAccessibleEvent& event);
// Tests on a platform without screen readers hear what one would; an empty one stops.
void ListenForTests(std::function<void(QAccessibleEvent&)> listener);

enum class AccessibleChange { Visibility, Place, Name, Description };

// Called by a picture when it was shown or hidden, moved, or given another name or
// description, so that a screen reader hears of it; nearly free while none listens.
void AccessiblePictureChanged(TImage* picture, AccessibleChange change);
// Called by a picture as it goes, so that nothing is left that points at it.
void AccessiblePictureGone(TImage* picture);
// Called when the keyboard's highlight or the pictures under it changed: a screen reader hears
// of the picture that now holds the focus, or of the window once none does.
void AccessibleFocusMaybeMoved(FormSurface* surface);
// What the form tells a screen reader (TForm::TellScreenReader): said by an object of the
// form's own, a notification, which a reader speaks as it shows, wherever the focus is.
void TellNews(FormSurface* surface, const QString& news);
// Called as a form goes, so that nothing is left that points at its surface.
void AccessibleFormGone(FormSurface* surface);

} // namespace vcl::detail
