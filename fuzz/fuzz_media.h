// The byte-level media fuzzer's entry function, shared by libFuzzer and the corpus replay.
#pragma once

#include "fuzz/open_media.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
