// Small pieces shared by the media player's tests, the game's tests and the fuzzer's replay.
#pragma once

#include "tests/common/open_failure.h"
#include "vcl/System.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace test_checks {

// A fresh empty folder in the system's temporary one, the working folder while this lives (the
// game opens its media files by bare name); left and removed with all it holds afterwards.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a scratch folder " + pattern);
        path_ = pattern;
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
        // A test may have taken the folder's rights away from its owner.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_, previous_;
};

// How many file descriptors this process has open.
inline long OpenDescriptors() {
    long count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// The message of the EMCIDeviceError that the call throws, or a note that it threw none.
inline std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const EMCIDeviceError& e) {
        return e.Message;
    }
    return "(no EMCIDeviceError)";
}

} // namespace test_checks
