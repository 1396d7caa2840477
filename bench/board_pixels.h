// What the benchmark helpers read off the game's window on the X server: the nine pictures of
// the board (an empty one is a white square with a navy frame) and the process that made a
// window. Shared by wait_painted and click_painted.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <ctime>

namespace board_pixels {

constexpr int kFirst = 10; // the first picture's left and top in the client area
constexpr int kStep = 60;
constexpr int kCell = 50;
constexpr int kSpan = 2 * kStep + kCell; // the pictures' block, 170 px square

inline double nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The window may vanish or be unviewable between our requests; failed requests just mean
// "not yet".
inline int ignoreXError(Display*, XErrorEvent*) {
    return 0;
}

struct Rgb {
    unsigned r, g, b;
    bool operator==(const Rgb&) const = default;
};

inline unsigned channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0)
        return 0;
    int shift = 0;
    while (!(mask & 1UL)) {
        mask >>= 1;
        ++shift;
    }
    const unsigned long value = (pixel >> shift) & mask;
    return static_cast<unsigned>(value * 255 / mask);
}

inline Rgb pixelAt(XImage* image, int x, int y) {
    const unsigned long pixel = XGetPixel(image, x, y);
    return {channel(pixel, image->red_mask), channel(pixel, image->green_mask),
            channel(pixel, image->blue_mask)};
}

// True when the picture whose top left corner is at x, y of image shows as empty: a navy frame
// around a white middle.
inline bool emptyAt(XImage* image, int x, int y) {
    const Rgb navy{0, 0, 128};
    const Rgb white{255, 255, 255};
    const int mid = kCell / 2;
    return pixelAt(image, x + 1, y + mid) == navy &&
           pixelAt(image, x + kCell - 2, y + mid) == navy &&
           pixelAt(image, x + mid, y + 1) == navy &&
           pixelAt(image, x + mid, y + kCell - 2) == navy &&
           pixelAt(image, x + mid, y + mid) == white;
}

// The window's _NET_WM_PID, or 0 when it has none.
inline long windowPid(Display* display, Window window, Atom netWmPid) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(display, window, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
        if (type == XA_CARDINAL && format == 32 && count == 1)
            pid = *reinterpret_cast<long*>(data);
        XFree(data);
    }
    return pid;
}

} // namespace board_pixels
