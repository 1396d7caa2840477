// What the timers keep behind TTimer.
#pragma once

class TTimer;

namespace vcl::detail {
// While true, an enabled timer does not fire from the event loop (modal loops included).
extern bool TimersHeld;
// Milliseconds until the timer next fires from the event loop; -1 while it does not wake the
// program (off, or resting).
int NextFiringIn(const TTimer& timer);
} // namespace vcl::detail
