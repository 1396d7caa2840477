#include "platform/Process.h"

#include <QByteArray>
#include <QThreadPool>
#include <QtGlobal>

#include <sys/stat.h>

namespace platform {

namespace {
// libdbus finds a session bus in the runtime folder before it thinks of starting one.
bool BusInRuntimeFolder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat st {};
    return !runtime.isEmpty() && stat((runtime + "/bus").constData(), &st) == 0 &&
           S_ISSOCK(st.st_mode);
}
} // namespace

void PrepareProcess(const ProcessFacts& facts) {
    // Qt's raster engine, image conversion and smooth scaling hand large jobs to the global
    // thread pool, whose threads then wait 30 s for more; they end as soon as they are idle, so
    // the game keeps the threads it started with between paints.
    QThreadPool::globalInstance()->setExpiryTimeout(0);

    // With no session bus named, libdbus starts one of its own (dbus-launch --autolaunch) the
    // first time Qt's accessibility bridge asks for it, and that bus outlives the game. A bus
    // that dbus-launch registered on the display is the one libdbus would find there; with
    // none, the bus is named as a kind libdbus does not know, so connecting fails at once and
    // quietly.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") && !BusInRuntimeFolder())
        qputenv("DBUS_SESSION_BUS_ADDRESS",
                facts.displaySessionBus.empty()
                    ? QByteArray("disabled:")
                    : QByteArray::fromStdString(facts.displaySessionBus));
}

} // namespace platform
