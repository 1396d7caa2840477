// What the process is prepared with from the X display, read before Qt opens it.
#pragma once

#include <string>

namespace platform {

// The address of the session bus that dbus-launch registered on the X display DISPLAY names,
// as libdbus would find it there; empty when there is none, or no display.
std::string SessionBusOnDisplay();

} // namespace platform
