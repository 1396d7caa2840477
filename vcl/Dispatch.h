// The one way into the game's handlers, and what happens to the errors they raise: every event
// passes through Dispatch, and whatever error gets out is shown in the application's error box.
#pragma once

#include "vcl/System.h"

#include <functional>

// Runs an event handler. No exception ever leaves it: an error is shown in the application's
// error box, and errors set aside with ReportAfterHandler are shown once the handler is done.
void Dispatch(const std::function<void()>& handler) noexcept;

// An error that must not stop the handler that met it: it is shown in the error box once the
// handler being dispatched has finished (at once when no handler is running).
void ReportAfterHandler(const Exception& error);

// The program's entry: runs `body` (start-up and the message loop); an error that reaches it
// is shown in the error box, an empty one for anything that is not the game's own error, and
// the program ends with exit code 0 either way.
int RunEntry(const std::function<void()>& body) noexcept;

// The error box's text for a message: a full stop is added when it ends in a character above
// the full stop.
AnsiString ErrorBoxText(const AnsiString& message);
