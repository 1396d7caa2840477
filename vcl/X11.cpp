#include "vcl/detail/X11.h"

#include "vcl/detail/FormSurface.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace vcl::detail {

namespace {
xcb_connection_t* Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // The offscreen platform answers as X11 too, with no connection.
    return x11 ? x11->connection() : nullptr;
}

// The screen Qt opened: the one DISPLAY names.
xcb_screen_t* DefaultScreen(xcb_connection_t* connection) {
    char* host = nullptr;
    int display = 0, number = 0;
    if (xcb_parse_display(nullptr, &host, &display, &number))
        std::free(host);
    else
        number = 0;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (; it.rem; --number, xcb_screen_next(&it))
        if (number == 0)
            return it.data;
    return nullptr;
}

xcb_atom_t Atom(xcb_connection_t* connection, const std::string& name, bool onlyIfExists) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection,
                              xcb_intern_atom(connection, onlyIfExists, name.size(), name.data()),
                              nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string MachineId() {
    for (const char* path : {"/var/lib/dbus/machine-id", "/etc/machine-id"}) {
        std::ifstream file(path);
        std::string id;
        if (std::getline(file, id) && !id.empty())
            return id;
    }
    return {};
}
} // namespace

void KeepSessionBusFromAutolaunching() {
    if (!Environment("DBUS_SESSION_BUS_ADDRESS").empty())
        return;
    // libdbus looks in the runtime folder before it autolaunches.
    if (const std::string runtime = Environment("XDG_RUNTIME_DIR"); !runtime.empty()) {
        struct stat st {};
        if (stat((runtime + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
            return;
    }
    // An address of a kind libdbus does not know: connecting fails at once, and quietly.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

void UseAutolaunchedSessionBus() {
    if (Environment("DBUS_SESSION_BUS_ADDRESS") != "disabled:")
        return;
    xcb_connection_t* connection = Connection();
    const passwd* user = getpwuid(getuid());
    const std::string machine = MachineId();
    if (!connection || !user || machine.empty())
        return;
    // dbus-launch --autolaunch owns this selection with a window that holds the bus's address.
    const xcb_atom_t selection =
        Atom(connection,
             std::string("_DBUS_SESSION_BUS_SELECTION_") + user->pw_name + "_" + machine, true);
    if (selection == XCB_ATOM_NONE)
        return;
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection),
                                      nullptr),
        &std::free);
    const xcb_atom_t property = Atom(connection, "_DBUS_SESSION_BUS_ADDRESS", true);
    if (!owner || owner->owner == XCB_NONE || property == XCB_ATOM_NONE)
        return;
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> address(
        xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, owner->owner, property, XCB_ATOM_STRING, 0, 1024),
            nullptr),
        &std::free);
    if (!address || address->format != 8 || xcb_get_property_value_length(address.get()) <= 0)
        return;
    const std::string value(static_cast<const char*>(xcb_get_property_value(address.get())),
                            static_cast<std::size_t>(xcb_get_property_value_length(address.get())));
    setenv("DBUS_SESSION_BUS_ADDRESS", value.c_str(), 1);
}

namespace {
// The screen formats Qt 6 paints windows in: 8 bits as a grey scale, 15 and 16 bits, and 24,
// 30 and 32 bits in 32-bit pixels, red and blue either way round.
bool QtPaintsOn(const xcb_visualtype_t& visual, int depth, int bitsPerPixel) {
    if (depth == 8)
        return visual._class == XCB_VISUAL_CLASS_GRAY_SCALE;
    if (visual._class != XCB_VISUAL_CLASS_TRUE_COLOR)
        return false;
    const auto masks = [&](std::uint32_t red, std::uint32_t blue) {
        return (visual.red_mask == red && visual.blue_mask == blue) ||
               (visual.red_mask == blue && visual.blue_mask == red);
    };
    switch (bitsPerPixel * 100 + depth) {
    case 3232:
    case 3224:
        return masks(0xff0000, 0xff) || masks(0x3ff00000, 0x3ff);
    case 3230:
        return masks(0x3ff00000, 0x3ff);
    case 1616:
        return masks(0xf800, 0x1f);
    case 1615:
        return masks(0x7c00, 0x1f);
    default:
        return false;
    }
}

int BitsPerPixel(xcb_connection_t* connection, int depth) {
    xcb_format_iterator_t it = xcb_setup_pixmap_formats_iterator(xcb_get_setup(connection));
    for (; it.rem; xcb_format_next(&it))
        if (it.data->depth == depth)
            return it.data->bits_per_pixel;
    return 0;
}

xcb_visualid_t g_greyVisual = XCB_NONE;
} // namespace

std::string VisualToAskFor(bool& unsupported, int& depth) {
    unsupported = false;
    xcb_connection_t* connection = Connection();
    xcb_screen_t* screen = connection ? DefaultScreen(connection) : nullptr;
    if (!screen)
        return {};
    depth = screen->root_depth;
    const xcb_visualtype_t* best = nullptr;
    int bestDepth = 0;
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem;
         xcb_depth_next(&d)) {
        const int bits = BitsPerPixel(connection, d.data->depth);
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem;
             xcb_visualtype_next(&v)) {
            if (!QtPaintsOn(*v.data, d.data->depth, bits))
                continue;
            if (v.data->visual_id == screen->root_visual)
                return {};
            if (d.data->depth > bestDepth) {
                best = v.data;
                bestDepth = d.data->depth;
            }
        }
    }
    if (!best) {
        unsupported = true;
        return {};
    }
    if (best->_class == XCB_VISUAL_CLASS_GRAY_SCALE)
        g_greyVisual = best->visual_id;
    char id[16];
    std::snprintf(id, sizeof id, "0x%x", best->visual_id);
    return id;
}

namespace {
// Gives each window of the game, as Qt makes it, the one map of greys.
class GreyColourMap : public QObject {
public:
    GreyColourMap(xcb_connection_t* connection, xcb_screen_t* screen)
        : QObject(QCoreApplication::instance()), connection_(connection),
          map_(xcb_generate_id(connection)) {
        xcb_create_colormap(connection, XCB_COLORMAP_ALLOC_ALL, map_, screen->root, g_greyVisual);
        std::vector<xcb_coloritem_t> greys(256);
        for (std::uint32_t i = 0; i < greys.size(); ++i) {
            const auto level = static_cast<std::uint16_t>(i * 257);
            greys[i] = {i,
                        level,
                        level,
                        level,
                        XCB_COLOR_FLAG_RED | XCB_COLOR_FLAG_GREEN | XCB_COLOR_FLAG_BLUE,
                        0};
        }
        xcb_store_colors(connection, map_, greys.size(), greys.data());
        // A window manager installs the map of the window it focuses; without one, the map is
        // installed here, once.
        xcb_install_colormap(connection, map_);
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::PlatformSurface &&
            static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceCreated)
            if (auto* window = qobject_cast<QWindow*>(watched)) {
                const std::uint32_t map = map_;
                xcb_change_window_attributes(
                    connection_, static_cast<xcb_window_t>(window->winId()), XCB_CW_COLORMAP, &map);
            }
        return false;
    }

private:
    xcb_connection_t* connection_;
    xcb_colormap_t map_;
};
} // namespace

void ShowGreysThroughColourMap() {
    xcb_connection_t* connection = Connection();
    xcb_screen_t* screen = connection ? DefaultScreen(connection) : nullptr;
    if (screen && g_greyVisual != XCB_NONE)
        new GreyColourMap(connection, screen);
}

namespace {
// QWidget::destroy, which makes Qt forget a widget's native window, is protected; naming it
// through a class of our own allows it to be called on any widget.
struct Forgetting : QWidget {
    using QWidget::destroy;
};

class DestroyedWindowWatch : public QObject, public QAbstractNativeEventFilter {
public:
    DestroyedWindowWatch() : QObject(QCoreApplication::instance()) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // Qt's own requests on a window that is gone fail, until Qt has forgotten it; those
        // errors say nothing new.
        if (event->response_type == 0) {
            const auto* error = static_cast<const xcb_generic_error_t*>(message);
            return (error->error_code == XCB_WINDOW || error->error_code == XCB_DRAWABLE) &&
                   dead_.count(error->resource_id) != 0;
        }
        if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY)
            return false;
        const auto* notify = static_cast<const xcb_destroy_notify_event_t*>(message);
        // The notice to the window itself; Qt's own destruction of a window has taken it from
        // the widgets' table first, so a window found here was destroyed by someone else.
        QWidget* widget = notify->event == notify->window ? QWidget::find(notify->window) : nullptr;
        if (!widget || !widget->isWindow())
            return false;
        dead_.insert(notify->window);
        // After Qt has seen the event through.
        QPointer<QWidget> guard(widget);
        const xcb_window_t window = notify->window;
        QMetaObject::invokeMethod(
            this,
            [guard, window] {
                if (guard && guard->internalWinId() == window)
                    Closed(guard.data());
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    // Closed first, while Qt still has the window: hiding a modal window is what frees the
    // windows it blocked. Then Qt forgets the window.
    static void Closed(QWidget* widget) {
        QPointer<QWidget> guard(widget);
        if (auto* surface = dynamic_cast<FormSurface*>(widget))
            surface->DestroyedFromOutside();
        else
            widget->close(); // a dialog's close rejects it, which ends its modal loop
        if (guard)
            (guard.data()->*&Forgetting::destroy)(true, true);
    }

    std::set<std::uint32_t> dead_;
};
} // namespace

void WatchWindowsDestroyedFromOutside() {
    if (Connection())
        new DestroyedWindowWatch;
}

} // namespace vcl::detail
