#include "vcl/detail/X11.h"

#include "vcl/detail/FormSurface.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <map>
#include <memory>
#include <string_view>
#include <xcb/xcb.h>

namespace vcl::detail {

namespace {
// The screen formats Qt 6 paints windows in: 8 bits as a grey scale, 15 and 16 bits, and 24,
// 30 and 32 bits in 32-bit pixels, red and blue either way round.
bool QtPaintsOn(const VisualInfo& visual) {
    if (visual.depth == 8)
        return visual.visualClass == XCB_VISUAL_CLASS_GRAY_SCALE;
    if (visual.visualClass != XCB_VISUAL_CLASS_TRUE_COLOR)
        return false;
    const auto masks = [&](std::uint32_t red, std::uint32_t blue) {
        return (visual.redMask == red && visual.blueMask == blue) ||
               (visual.redMask == blue && visual.blueMask == red);
    };
    switch (visual.bitsPerPixel * 100 + visual.depth) {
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
} // namespace

std::optional<VisualChoice> ChooseVisual(const std::vector<VisualInfo>& visuals,
                                         std::uint32_t rootVisual) {
    const VisualInfo* best = nullptr;
    for (const VisualInfo& v : visuals) {
        if (!QtPaintsOn(v))
            continue;
        if (v.id == rootVisual && v.depth > 8)
            return VisualChoice{v.id, false, false};
        if (!best || v.depth > best->depth)
            best = &v;
    }
    if (!best)
        return std::nullopt;
    return VisualChoice{best->id, true, best->visualClass == XCB_VISUAL_CLASS_GRAY_SCALE};
}

namespace {
// Qt takes the platform from QT_QPA_PLATFORM, and X11 where it names none.
bool QtWillUseX11() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return !platform || !*platform || std::string_view(platform).starts_with("xcb");
}

// The screen Qt opens is the one DISPLAY names.
xcb_screen_t* ScreenNumbered(xcb_connection_t* connection, int number) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (; it.rem; --number, xcb_screen_next(&it))
        if (number == 0)
            return it.data;
    return nullptr;
}

std::vector<VisualInfo> Visuals(xcb_connection_t* connection, xcb_screen_t* screen) {
    std::map<int, int> bitsPerPixel;
    for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(xcb_get_setup(connection));
         f.rem; xcb_format_next(&f))
        bitsPerPixel[f.data->depth] = f.data->bits_per_pixel;
    std::vector<VisualInfo> visuals;
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem;
         xcb_depth_next(&d))
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem;
             xcb_visualtype_next(&v))
            visuals.push_back({v.data->visual_id, d.data->depth, bitsPerPixel[d.data->depth],
                               v.data->_class, v.data->red_mask, v.data->blue_mask});
    return visuals;
}

} // namespace

DisplayLook LookAtDisplay() {
    DisplayLook look;
    if (!QtWillUseX11())
        return look;
    int number = 0;
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(nullptr, &number), &xcb_disconnect);
    if (xcb_connection_has_error(connection.get()))
        return look;
    xcb_screen_t* screen = ScreenNumbered(connection.get(), number);
    if (!screen)
        return look;
    look.x11 = true;
    look.depth = screen->root_depth;
    look.visual = ChooseVisual(Visuals(connection.get(), screen), screen->root_visual);
    return look;
}

namespace {
xcb_connection_t* Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // The offscreen platform answers as X11 too, with no connection.
    return x11 ? x11->connection() : nullptr;
}

// Gives each window of the game, as Qt makes it, the one map of greys.
class GreyColourMap : public QObject {
public:
    GreyColourMap(xcb_connection_t* connection, xcb_window_t root, xcb_visualid_t visual)
        : QObject(QCoreApplication::instance()), connection_(connection),
          map_(xcb_generate_id(connection)) {
        xcb_create_colormap(connection, XCB_COLORMAP_ALLOC_ALL, map_, root, visual);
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

void ShowGreysThroughColourMap(std::uint32_t greyVisual) {
    xcb_connection_t* connection = Connection();
    char* host = nullptr;
    int display = 0, number = 0;
    if (xcb_parse_display(nullptr, &host, &display, &number))
        std::free(host);
    xcb_screen_t* screen = connection ? ScreenNumbered(connection, number) : nullptr;
    if (screen)
        new GreyColourMap(connection, screen->root, greyVisual);
}

namespace {
class DestroyedWindowWatch : public QObject, public QAbstractNativeEventFilter {
public:
    explicit DestroyedWindowWatch(xcb_connection_t* connection)
        : QObject(QCoreApplication::instance()), connection_(connection) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if (event->response_type == 0)
            return DeadWindowsError(*static_cast<const xcb_generic_error_t*>(message));
        if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY)
            return false;
        const auto* notify = static_cast<const xcb_destroy_notify_event_t*>(message);
        // The notice to the window itself; Qt's own destruction of a window has taken it from
        // the widgets' table first, so a window found here was destroyed by someone else.
        QWidget* widget = notify->event == notify->window ? QWidget::find(notify->window) : nullptr;
        if (!widget || !widget->isWindow())
            return false;
        dead_[notify->window] = std::nullopt;
        // After Qt has seen the event through.
        QPointer<QWidget> guard(widget);
        const xcb_window_t window = notify->window;
        QMetaObject::invokeMethod(
            this,
            [this, guard, window] {
                if (guard && guard->internalWinId() == window)
                    Closed(guard.data());
                Forgotten(window);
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
        if (guard && guard->windowHandle())
            guard->windowHandle()->destroy();
    }

    // Qt makes no more requests on a window it has forgotten. One more request of our own on
    // it fails last of all: when its error comes, the window's id is free for Qt to reuse.
    void Forgotten(xcb_window_t window) {
        dead_[window] = xcb_unmap_window(connection_, window).sequence;
        xcb_flush(connection_);
    }

    // Qt's own requests on a window that is gone fail until Qt has forgotten it; those errors
    // say nothing new.
    bool DeadWindowsError(const xcb_generic_error_t& error) {
        if (error.error_code != XCB_WINDOW && error.error_code != XCB_DRAWABLE)
            return false;
        const auto dead = dead_.find(error.resource_id);
        if (dead == dead_.end())
            return false;
        if (dead->second && static_cast<std::uint16_t>(*dead->second) == error.sequence)
            dead_.erase(dead);
        return true;
    }

    xcb_connection_t* connection_;
    // The windows destroyed from outside whose ids Qt may still use, with the request that
    // fails last on each once Qt has forgotten it.
    std::map<xcb_window_t, std::optional<unsigned>> dead_;
};
} // namespace

void WatchWindowsDestroyedFromOutside() {
    if (xcb_connection_t* connection = Connection())
        new DestroyedWindowWatch(connection);
}

} // namespace vcl::detail
