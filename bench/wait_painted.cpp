// Starts a program and reports how long its window took to reach the screen with the nine empty
// pictures painted (white squares with a navy frame at client 10, 70, 130 on a 60 px grid).
//
//   wait_painted [--timeout MS] [--poll US] [--mapped-only] [--min-size WxH] [--keys KEYS]
//                -- PROGRAM [ARGS...]
//
// Run it on an X server with no other clients and no window manager. It watches the root window
// for top-level windows being mapped (override-redirect pop-ups aside), then reads the pictures'
// pixels back with XGetImage until they are all there. It then prints one line to stdout,
//
//   pid=P mapped_ms=M painted_ms=T
//
// (P is the window's _NET_WM_PID when set, else the started process; times count from just
// before the program is started; with --mapped-only, for programs that show no such pictures,
// it stops at the window mapped and prints painted_ms=-1) and stays alive until the program
// ends, so that the caller can watch the program and end it. The program's stdout goes to our
// stderr. Exit status 0 when the window was seen, 2 on time-out, 3 if the program ended first, 1 on
// bad usage or no display.
//
// --min-size counts only windows at least W by H pixels: a program that maps its menus and its
// icon as windows of their own before its board (GNUstep's) is timed to its board, and M is the
// time that window was mapped at that size. --keys then gives that window the keyboard focus
// and types KEYS with XTest ("ctrl+n": keys held together, by their X names, the last one
// pressed and all let go), for a program that opens on a demo until it is asked for a new game;
// a second line, "keys=sent", follows once the X server has them.

#include "board_pixels.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#ifdef KN_HAVE_XTEST
#include <X11/extensions/XTest.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace board_pixels;

namespace {

// True when all nine pictures show as empty: a navy frame around a white middle.
bool picturesPainted(Display* display, Window window) {
    XImage* image = XGetImage(display, window, kFirst, kFirst, kSpan, kSpan, AllPlanes, ZPixmap);
    if (!image)
        return false;
    bool all = true;
    for (int cell = 0; cell < 9 && all; ++cell)
        all = emptyAt(image, cell % 3 * kStep, cell / 3 * kStep);
    XDestroyImage(image);
    return all;
}

int usage() {
    std::fprintf(stderr, "usage: wait_painted [--timeout MS] [--poll US] [--mapped-only] "
                         "[--min-size WxH] [--keys KEYS] -- PROGRAM [ARGS...]\n");
    return 1;
}

// Whether the window is at least width by height pixels now.
bool largeEnough(Display* display, Window window, int width, int height) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.width >= width &&
           attributes.height >= height;
}

// The key names of "ctrl+n" as key codes, or an empty list when one is unknown.
std::vector<KeyCode> keyCodes(Display* display, const std::string& keys) {
    static const std::pair<const char*, const char*> modifiers[] = {
        {"ctrl", "Control_L"}, {"shift", "Shift_L"}, {"alt", "Alt_L"}};
    std::vector<KeyCode> codes;
    std::size_t from = 0;
    while (from <= keys.size()) {
        const std::size_t plus = std::min(keys.find('+', from), keys.size());
        std::string name = keys.substr(from, plus - from);
        for (const auto& [alias, real] : modifiers)
            if (name == alias)
                name = real;
        const KeySym sym = XStringToKeysym(name.c_str());
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
        if (code == 0)
            return {};
        codes.push_back(code);
        from = plus + 1;
    }
    return codes;
}

// Gives window the focus and types the keys with XTest; false when they cannot be typed.
bool typeKeys(Display* display, Window window, const std::vector<KeyCode>& codes) {
#ifdef KN_HAVE_XTEST
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor))
        return false;
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    for (KeyCode code : codes)
        XTestFakeKeyEvent(display, code, True, CurrentTime);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
        XTestFakeKeyEvent(display, *it, False, CurrentTime);
    XSync(display, False);
    return true;
#else
    (void)display;
    (void)window;
    (void)codes;
    return false;
#endif
}

} // namespace

int main(int argc, char** argv) {
    double timeoutMs = 10000;
    long pollUs = 500;
    bool mappedOnly = false;
    int minWidth = 1, minHeight = 1;
    std::string keys;
    int first = 1;
    for (; first < argc; ++first) {
        const std::string arg = argv[first];
        if (arg == "--") {
            ++first;
            break;
        }
        if (arg == "--mapped-only") {
            mappedOnly = true;
            continue;
        }
        if (first + 1 >= argc)
            return usage();
        if (arg == "--timeout")
            timeoutMs = std::atof(argv[++first]);
        else if (arg == "--poll")
            pollUs = std::atol(argv[++first]);
        else if (arg == "--min-size") {
            if (std::sscanf(argv[++first], "%dx%d", &minWidth, &minHeight) != 2)
                return usage();
        } else if (arg == "--keys")
            keys = argv[++first];
        else
            return usage();
    }
    if (first >= argc)
        return usage();

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "wait_painted: cannot open display\n");
        return 1;
    }
    XSetErrorHandler(ignoreXError);
    const std::vector<KeyCode> codes =
        keys.empty() ? std::vector<KeyCode>{} : keyCodes(display, keys);
    if (!keys.empty() && codes.empty()) {
        std::fprintf(stderr, "wait_painted: unknown key in %s\n", keys.c_str());
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    const Atom netWmPid = XInternAtom(display, "_NET_WM_PID", False);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    pid_t child = 0;
    const double start = nowMs();
    const int spawned = posix_spawnp(&child, argv[first], &actions, nullptr, argv + first, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "wait_painted: cannot start %s: %s\n", argv[first],
                     std::strerror(spawned));
        return 3;
    }

    // The windows mapped so far, and since when each has been mapped at the size asked for.
    struct Mapped {
        Window window;
        double largeSinceMs;
    };
    std::vector<Mapped> mapped;
    double mappedMs = -1;
    Window shown = None;
    int status = 0;
    while (shown == None) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && event.xmap.event == root &&
                !event.xmap.override_redirect)
                mapped.push_back({event.xmap.window, -1});
        }
        for (Mapped& m : mapped) {
            if (m.largeSinceMs < 0 && largeEnough(display, m.window, minWidth, minHeight))
                m.largeSinceMs = nowMs() - start;
            if (m.largeSinceMs >= 0 && (mappedOnly || picturesPainted(display, m.window))) {
                shown = m.window;
                mappedMs = m.largeSinceMs;
                break;
            }
        }
        if (shown != None)
            break;
        if (waitpid(child, &status, WNOHANG) == child) {
            std::fprintf(stderr, "wait_painted: %s ended before its window was painted\n",
                         argv[first]);
            return 3;
        }
        if (nowMs() - start > timeoutMs) {
            std::fprintf(stderr, "wait_painted: no painted window from %s after %.0f ms\n",
                         argv[first], timeoutMs);
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return 2;
        }
        usleep(static_cast<useconds_t>(pollUs));
    }
    const double paintedMs = mappedOnly ? -1 : nowMs() - start;
    const long pid = windowPid(display, shown, netWmPid);

    std::printf("pid=%ld mapped_ms=%.2f painted_ms=%.2f\n",
                pid > 0 ? pid : static_cast<long>(child), mappedMs, paintedMs);
    std::fflush(stdout);
    if (!codes.empty()) {
        if (!typeKeys(display, shown, codes)) {
            std::fprintf(stderr, "wait_painted: no XTest to type %s\n", keys.c_str());
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return 1;
        }
        std::printf("keys=sent\n");
        std::fflush(stdout);
    }
    XCloseDisplay(display);

    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return 0;
}
