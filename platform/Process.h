// Every change the game makes to the whole process, made in one place and once, before the
// QApplication exists: what Qt and the libraries under it read from the environment or keep for
// the whole process.
#pragma once

#include <string>

namespace platform {

// What the process is prepared with, found before Qt starts.
struct ProcessFacts {
    // The address of a session bus that dbus-launch registered on the X display; empty if none.
    std::string displaySessionBus;
};

void PrepareProcess(const ProcessFacts& facts);

} // namespace platform
