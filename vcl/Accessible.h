// What a screen reader sees of the forms. Qt describes every widget by itself; the pictures
// painted on a form's surface are no widgets, so the surface lists them as its own accessible
// children: each one by the name and description the game gave it, its place on the screen,
// shown or hidden, and a press action while it takes clicks.
#pragma once

class TImage;

// Makes Qt describe the forms' surfaces this way. Call once at start-up, after the application
// is initialised (Qt tries the factory installed last first, and QApplication installs its
// own for all widgets) and before any form is made.
void InstallAccessibility();

enum class AccessibleChange { Visibility, Place, Name, Description };

// Called by a picture when it was shown or hidden, moved, or given another name or
// description, so that a screen reader hears of it; nearly free while none listens.
void AccessiblePictureChanged(TImage* picture, AccessibleChange change);
// Called by a picture as it goes, so that nothing is left that points at it.
void AccessiblePictureGone(TImage* picture);
