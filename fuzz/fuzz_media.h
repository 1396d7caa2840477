// The media fuzzer's entry function, shared by libFuzzer and the corpus replay.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// How the opens have ended so far.
struct FuzzTally {
    long opened = 0, refused = 0;
};
FuzzTally& FuzzMediaTally();
