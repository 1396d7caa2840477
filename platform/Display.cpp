/*
 * Looks up the session bus address published on the X display. SessionBusOnDisplay opens a
 * connection of its own for the one lookup, and SessionBusOn goes from the selection's atom to the
 * window owning it, then to a property on that window. A step that yields nothing ends the search
 * with an empty string, so callers cannot tell a missing display from a missing bus.
 */
#include "platform/Display.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <pwd.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace platform {

namespace {
// xcb replies are malloc'ed and the caller's to free; a null reply is fine, as unique_ptr then
// skips the deleter.
template <typename Reply> std::unique_ptr<Reply, decltype(&std::free)> Take(Reply* reply) {
    return std::unique_ptr<Reply, decltype(&std::free)>(reply, &std::free);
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

// The 1 is only_if_exists: an unknown name gives NONE instead of leaving a new atom in the server.
xcb_atom_t ExistingAtom(xcb_connection_t* connection, const std::string& name) {
    const auto reply = Take(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, name.size(), name.data()), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// dbus-launch --autolaunch owns a selection named for the user and the machine, with a window
// that holds the bus's address.
std::string SessionBusOn(xcb_connection_t* connection) {
    const passwd* user = getpwuid(getuid());
    const std::string machine = MachineId();
    if (!user || machine.empty())
        return {};
    const xcb_atom_t selection = ExistingAtom(
        connection, std::string("_DBUS_SESSION_BUS_SELECTION_") + user->pw_name + "_" + machine);
    if (selection == XCB_ATOM_NONE)
        return {};
    const auto owner = Take(xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr));
    const xcb_atom_t property = ExistingAtom(connection, "_DBUS_SESSION_BUS_ADDRESS");
    if (!owner || owner->owner == XCB_NONE || property == XCB_ATOM_NONE)
        return {};
    // The length counts 4-byte units, so 1024 reads at most 4096 bytes.
    const auto address = Take(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, owner->owner, property, XCB_ATOM_STRING, 0, 1024),
        nullptr));
    if (!address || address->format != 8 || xcb_get_property_value_length(address.get()) <= 0)
        return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(address.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(address.get())));
}
} // namespace

std::string SessionBusOnDisplay() {
    if (!std::getenv("DISPLAY"))
        return {};
    // xcb_connect returns an object even on failure, which must still be disconnected.
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(nullptr, nullptr), &xcb_disconnect);
    if (xcb_connection_has_error(connection.get()))
        return {};
    return SessionBusOn(connection.get());
}

} // namespace platform
