// Hooks for the game's own tests only; the game never includes this.
#pragma once

class TTimer;

namespace vcl::testing {

// While timers are held, an enabled timer does not fire from the event loop (modal loops
// included); a test runs it one firing at a time with FireTimer, and Enabled() keeps telling
// what the game left it at.
void HoldTimers(bool held);
// One firing of `timer`, as the event loop would make it: its handler runs, dispatched, only
// when the timer is enabled. True when it ran.
bool FireTimer(TTimer& timer);

} // namespace vcl::testing
