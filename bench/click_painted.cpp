// Clicks an empty picture of the game's window and reports how long the click took to show on
// screen: the time from the button press until the picture no longer shows the empty cell (a
// white square with a navy frame).
//
//   click_painted [--pid PID] [--title TITLE] [--cell N] [--timeout MS] [--poll US]
//   click_painted --key KEY [--pid PID] [--title TITLE] [--timeout MS] [--poll US]
//
// Run it on an X server with no window manager, where the game's window is already painted (see
// wait_painted). The window is the viewable top-level one titled TITLE (the game's own title by
// default) and, with --pid, whose _NET_WM_PID is PID. The nine pictures are read back with
// XGetImage; the first empty one (or picture N, 1 to 9 row by row) is clicked at its centre with
// XTest: the pointer moves there first and is left to settle, then the left button is pressed
// and released. The picture is then read every --poll microseconds until it changes. It prints
// one line to stdout,
//
//   cell=N painted_ms=T
//
// with T counted from just before the press. Exit status 0 when the picture changed, 2 on
// time-out, 3 when no such window shows, 4 when there is no empty picture (or picture N is not
// empty), 1 on bad usage, no display or no XTest.
//
// With --key it presses and releases the key KEY (an X key name, "Return") instead, and times
// the window until it is gone from the screen (unmapped or destroyed): "gone_ms=T". For a
// command chosen in a menu that is open, such as the game's "Выход".

#include "board_pixels.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

using namespace board_pixels;

namespace {

constexpr const char* kGameTitle = "Крестики-Нолики";

int cellLeft(int cell) {
    return kFirst + (cell - 1) % 3 * kStep;
}
int cellTop(int cell) {
    return kFirst + (cell - 1) / 3 * kStep;
}

// Which of the nine pictures show as empty; false when the window cannot be read.
bool readEmpty(Display* display, Window window, bool (&empty)[10]) {
    XImage* image = XGetImage(display, window, kFirst, kFirst, kSpan, kSpan, AllPlanes, ZPixmap);
    if (!image)
        return false;
    for (int cell = 1; cell <= 9; ++cell)
        empty[cell] = emptyAt(image, cellLeft(cell) - kFirst, cellTop(cell) - kFirst);
    XDestroyImage(image);
    return true;
}

// Whether picture cell still shows as empty; true too when it cannot be read, so that only a
// picture seen changed counts.
bool stillEmpty(Display* display, Window window, int cell) {
    XImage* image =
        XGetImage(display, window, cellLeft(cell), cellTop(cell), kCell, kCell, AllPlanes, ZPixmap);
    if (!image)
        return true;
    const bool empty = emptyAt(image, 0, 0);
    XDestroyImage(image);
    return empty;
}

// The window's _NET_WM_NAME (UTF-8), or its WM_NAME when that is not set.
std::string windowTitle(Display* display, Window window, Atom netWmName, Atom utf8) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, netWmName, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        if (type == utf8 && format == 8)
            title.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
        return title;
    }
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

// The viewable top-level window titled title (and, when pid is not 0, of that process).
Window findWindow(Display* display, const std::string& title, long pid) {
    const Window root = DefaultRootWindow(display);
    const Atom netWmPid = XInternAtom(display, "_NET_WM_PID", False);
    const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Window rootReturn = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count))
        return None;
    Window found = None;
    for (unsigned i = 0; i < count && found == None; ++i) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, children[i], &attributes) ||
            attributes.map_state != IsViewable || attributes.override_redirect)
            continue;
        if (pid != 0 && windowPid(display, children[i], netWmPid) != pid)
            continue;
        if (windowTitle(display, children[i], netWmName, utf8) == title)
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

int usage() {
    std::fprintf(stderr, "usage: click_painted [--pid PID] [--title TITLE] [--cell N | --key KEY] "
                         "[--timeout MS] [--poll US]\n");
    return 1;
}

// Whether the window is still viewable; false once it is unmapped or destroyed.
bool stillShown(Display* display, Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// Types the key and times the window until it has gone.
int pressUntilGone(Display* display, Window window, const std::string& key, double timeoutMs,
                   long pollUs) {
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(key.c_str()));
    if (code == 0) {
        std::fprintf(stderr, "click_painted: no key %s\n", key.c_str());
        return 1;
    }
    const double start = nowMs();
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
    while (stillShown(display, window)) {
        if (nowMs() - start > timeoutMs) {
            std::fprintf(stderr, "click_painted: the window still shows after %.0f ms\n",
                         timeoutMs);
            return 2;
        }
        usleep(static_cast<useconds_t>(pollUs));
    }
    std::printf("gone_ms=%.2f\n", nowMs() - start);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    double timeoutMs = 10000;
    long pollUs = 200;
    long pid = 0;
    int wanted = 0;
    std::string title = kGameTitle;
    std::string key;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return usage();
        const char* value = argv[++i];
        if (arg == "--pid")
            pid = std::atol(value);
        else if (arg == "--title")
            title = value;
        else if (arg == "--cell")
            wanted = std::atoi(value);
        else if (arg == "--key")
            key = value;
        else if (arg == "--timeout")
            timeoutMs = std::atof(value);
        else if (arg == "--poll")
            pollUs = std::atol(value);
        else
            return usage();
    }
    if (wanted < 0 || wanted > 9)
        return usage();

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "click_painted: cannot open display\n");
        return 1;
    }
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        std::fprintf(stderr, "click_painted: the X server has no XTest\n");
        return 1;
    }
    XSetErrorHandler(ignoreXError);

    // The window and its pictures, looked for until the time-out: the caller may come just as
    // the window shows.
    const double looking = nowMs();
    Window window = None;
    bool empty[10] = {};
    for (;;) {
        window = findWindow(display, title, pid);
        if (window != None && readEmpty(display, window, empty))
            break;
        if (nowMs() - looking > timeoutMs) {
            std::fprintf(stderr, "click_painted: no window titled \"%s\"%s\n", title.c_str(),
                         pid != 0 ? " of that process" : "");
            return 3;
        }
        usleep(10000);
    }
    if (!key.empty()) {
        const int status = pressUntilGone(display, window, key, timeoutMs, pollUs);
        XCloseDisplay(display);
        return status;
    }
    int cell = wanted;
    if (cell == 0) {
        for (int n = 1; n <= 9 && cell == 0; ++n)
            if (empty[n])
                cell = n;
    }
    if (cell == 0 || !empty[cell]) {
        std::fprintf(stderr,
                     cell == 0 ? "click_painted: no empty picture\n"
                               : "click_painted: picture %d is not empty\n",
                     cell);
        return 4;
    }

    const Window root = DefaultRootWindow(display);
    int x = 0;
    int y = 0;
    Window child = None;
    XTranslateCoordinates(display, window, root, cellLeft(cell) + kCell / 2,
                          cellTop(cell) + kCell / 2, &x, &y, &child);
    // The pointer's move is not timed: the game sees it (enter, motion) before the press.
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    XSync(display, False);
    usleep(20000);

    const double start = nowMs();
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    while (stillEmpty(display, window, cell)) {
        if (nowMs() - start > timeoutMs) {
            std::fprintf(stderr, "click_painted: picture %d unchanged after %.0f ms\n", cell,
                         timeoutMs);
            XCloseDisplay(display);
            return 2;
        }
        usleep(static_cast<useconds_t>(pollUs));
    }
    const double paintedMs = nowMs() - start;
    XCloseDisplay(display);
    std::printf("cell=%d painted_ms=%.2f\n", cell, paintedMs);
    return 0;
}
