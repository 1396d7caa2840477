// The decoding guard: a bound on what SDL may allocate while it decodes one file, for the
// decoders that the checks cannot bound from the file's headers alone.
#pragma once

#include <cstddef>
#include <cstdint>

namespace audio {

struct Functions;

// While a guard lives, what SDL allocates on its thread counts against a number of bytes; once
// they are spent, every further allocation there fails, so the decoder at work gives up and
// its loader returns nothing. The guard knows no clock: whether a file decodes depends on the
// file alone, never on how busy the machine is. Guards do not nest.
class DecodeGuard {
public:
    explicit DecodeGuard(std::int64_t bytes);
    DecodeGuard(const DecodeGuard&) = delete;
    DecodeGuard& operator=(const DecodeGuard&) = delete;
    ~DecodeGuard();

    // Whether the bytes ran out.
    bool Reached() const { return reached_; }
    // Counts an allocation of SDL's on this thread; false when it must fail.
    bool Spend(std::size_t bytes);

private:
    std::int64_t left_;
    bool reached_ = false;
};

// Hands SDL allocation functions that count for the guard of their thread and pass on to its
// own. SDL asks that this be done before it allocates anything: it is done as it loads.
void GuardAllocations(const Functions& sdl);

} // namespace audio
