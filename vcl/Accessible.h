// What a screen reader sees of the forms. Qt describes every widget by itself; the pictures
// painted on a form's surface are no widgets, so the surface lists them as its own accessible
// children: each one by the name and description the game gave it, its place on the screen,
// shown or hidden, and a press action while it takes clicks.
#pragma once

// Makes Qt describe the forms' surfaces this way. Call once at start-up, after the application
// is initialised (Qt tries the factory installed last first, and QApplication installs its
// own for all widgets) and before any form is made.
void InstallAccessibility();
