// A stand-in for a desktop board game, for wait_painted's test: as GNUstep's programs do, it maps
// small windows of its own (an icon, menus) before its board, 300 ms later; as Bovo does, it plays
// a demo on its board until Ctrl+N there asks for a new game, which it then says on stdout.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdio>
#include <unistd.h>

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    const Window root = DefaultRootWindow(display);
    const unsigned long white = WhitePixel(display, DefaultScreen(display));
    auto map = [&](int x, int y, unsigned width, unsigned height) {
        const Window window =
            XCreateSimpleWindow(display, root, x, y, width, height, 0, white, white);
        XSelectInput(display, window, KeyPressMask);
        XMapWindow(display, window);
        XSync(display, False);
        return window;
    };
    map(0, 0, 64, 64);     // the icon
    map(100, 0, 120, 180); // the main menu
    map(0, 200, 190, 90);  // a submenu
    usleep(300 * 1000);
    const Window board = map(300, 100, 400, 400);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == KeyPress && event.xkey.window == board &&
            XLookupKeysym(&event.xkey, 0) == XK_n && (event.xkey.state & ControlMask)) {
            std::printf("new game\n");
            std::fflush(stdout);
        }
    }
}
