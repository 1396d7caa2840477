// Feeds files to the media fuzzer's entry function without libFuzzer, so that the committed
// corpus is opened again by every test run: replay FILE_OR_FOLDER... (each file is opened twice)
#include "fuzz/fuzz_media.h"
#include "tests/checks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

using test_checks::OpenDescriptors;

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path arg = argv[i];
        if (std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::directory_iterator(arg))
                if (entry.is_regular_file())
                    inputs.push_back(entry.path());
        } else {
            inputs.push_back(arg);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        std::cerr << "replay: no input files\n";
        return 1;
    }
    // Twice: the second time every file is opened again, and no input may leave a file
    // descriptor open behind it (a player streaming a piece keeps its one file open).
    std::vector<std::pair<std::filesystem::path, long>> grew;
    long before = OpenDescriptors();
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1)
            before = OpenDescriptors();
        for (const auto& path : inputs) {
            std::ifstream in(path, std::ios::binary);
            const std::vector<char> bytes(std::istreambuf_iterator<char>(in), {});
            const long open = OpenDescriptors();
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                   bytes.size());
            if (pass == 1 && OpenDescriptors() > open)
                grew.emplace_back(path, OpenDescriptors() - open);
        }
    }
    const long leaked = OpenDescriptors() - before;
    const FuzzTally& tally = FuzzMediaTally();
    std::cout << "replayed " << inputs.size() << " inputs, each as .wav, .mp3 and .mid on both "
              << "kinds of player: " << tally.opened << " opened, " << tally.refused << " refused, "
              << tally.played << " pieces played\n";
    if (leaked != 0) {
        std::cout << "file descriptors left open by the second pass: " << leaked << "\n";
        for (const auto& [path, count] : grew)
            std::cout << "  " << path.filename().string() << ": " << count << " more\n";
        return 1;
    }
    // The corpus holds sounds that play and files that do not: both ways must have been taken.
    return tally.opened > 0 && tally.refused > 0 ? 0 : 1;
}
