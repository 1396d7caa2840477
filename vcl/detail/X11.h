// What the layer does on an X11 display beyond what Qt does: the session bus where none was
// given, a visual Qt can paint on, and windows that another program destroys.
#pragma once

#include <string>

namespace vcl::detail {

// Before the display opens. With no session bus named, libdbus would start one of its own
// (dbus-launch --autolaunch) the first time Qt's accessibility bridge asks for it, and that bus
// outlives the game. Where no bus listens in the runtime folder either, the bus is named as
// disabled, so nothing is started.
void KeepSessionBusFromAutolaunching();
// Once the display is open: a bus that an earlier program did autolaunch on this display is
// used, as libdbus would have, so a screen reader there still reads the game.
void UseAutolaunchedSessionBus();

// Once the display is open: the visual the game's windows are to have when Qt cannot paint on
// the screen's own (an 8-bit colour screen), as Qt's "-visual" argument ("0x22"); empty when
// the screen's own will do or the display is not X11. Sets `unsupported` when no visual of the
// screen will do, with the screen's depth in `depth`.
std::string VisualToAskFor(bool& unsupported, int& depth);
// With a visual asked for that maps its pixels through a colour map (a grey scale), every window
// of the game gets a map of 256 greys, so that a pixel's value is its brightness.
void ShowGreysThroughColourMap();

// Once the display is open: a window of the game that another program destroys (xdotool
// windowclose, XDestroyWindow) is closed as if its user had closed it; Qt is made to forget the
// dead window, so that a later showing makes a new one.
void WatchWindowsDestroyedFromOutside();

} // namespace vcl::detail
