// What the game says when a sound file does not open, as every suite expects it.
#pragma once

#include <filesystem>
#include <string>

namespace test_checks {

// The message of a sound file that did not open: the name, the working folder a name without
// a folder of its own was looked for in, and why.
inline std::string OpenFailure(const std::string& name, const std::string& reason) {
    const std::string folder = !name.empty() && name.front() == '/'
                                   ? std::string()
                                   : " (папка " + std::filesystem::current_path().string() + ")";
    return "Не удалось открыть звуковой файл \"" + name + "\"" + folder + ": " + reason;
}

// The error box's text for a sound file that is not there.
inline std::string MissingFileMessage(const std::string& name) {
    return OpenFailure(name, "файл не найден") + ".";
}

} // namespace test_checks
