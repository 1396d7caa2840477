// What the layer does on an X11 display beyond what Qt does: a look at the display before Qt
// opens it (the visual Qt is to paint on), the greys of an 8-bit screen, and windows that
// another program destroys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vcl::detail {

// A visual of the screen as the X server lists it.
struct VisualInfo {
    std::uint32_t id = 0;
    int depth = 0, bitsPerPixel = 0;
    int visualClass = 0; // XCB_VISUAL_CLASS_*
    std::uint32_t redMask = 0, blueMask = 0;
};

struct VisualChoice {
    std::uint32_t id = 0;
    // Named to Qt ("-visual"): Qt paints on the screen's own visual without being told only
    // when that is deeper than 8 bits.
    bool ask = false;
    // The visual maps its pixels through a colour map, to be filled with greys.
    bool greys = false;
};

// The visual the game's windows are to have: the screen's own where Qt paints on it, else the
// deepest true-colour visual Qt paints on, else the 8-bit grey scale; none when no visual of
// the screen will do.
std::optional<VisualChoice> ChooseVisual(const std::vector<VisualInfo>& visuals,
                                         std::uint32_t rootVisual);

// What the display holds for the game, read on a connection of its own before Qt opens its
// own. Only when Qt is to use X11: `x11` stays false on another platform or with no display.
struct DisplayLook {
    bool x11 = false;
    int depth = 0; // of the screen
    std::optional<VisualChoice> visual;
};
DisplayLook LookAtDisplay();

// Once the display is open, with a grey-scale visual chosen: every window of the game gets
// one map of 256 greys, so that a pixel's value is its brightness.
void ShowGreysThroughColourMap(std::uint32_t greyVisual);

// Once the display is open: a window of the game that another program destroys (xdotool
// windowclose, XDestroyWindow) is closed as if its user had closed it; Qt is made to forget the
// dead window, so that a later showing makes a new one.
void WatchWindowsDestroyedFromOutside();

} // namespace vcl::detail
