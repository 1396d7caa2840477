// The checks of each kind of sound file, behind CheckSound (mediacheck/MediaCheck.h).
#pragma once

#include "mediacheck/MediaCheck.h"

#include <cstdint>
#include <optional>

namespace mediacheck {

// Each looks at the start of the file and answers nothing when the file is not of its kind;
// a file of its kind that fails the check is refused (TRefusal).
std::optional<TCheckedSound> CheckWav(TMediaFile& file, TUse use);
std::optional<TCheckedSound> CheckMp3(TMediaFile& file, TUse use);
std::optional<TCheckedSound> CheckMidi(TMediaFile& file, TUse use);
std::optional<TCheckedSound> CheckOgg(TMediaFile& file, TUse use, const TCodecsLoader& codecs);
std::optional<TCheckedSound> CheckFlac(TMediaFile& file, TUse use, const TCodecsLoader& codecs);

inline std::uint32_t Le16(const unsigned char* p) {
    return p[0] | (std::uint32_t{p[1]} << 8);
}
inline std::uint32_t Le32(const unsigned char* p) {
    return Le16(p) | (Le16(p + 2) << 16);
}
inline std::uint32_t Be16(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 8) | p[1];
}
inline std::uint32_t Be32(const unsigned char* p) {
    return (Be16(p) << 16) | Be16(p + 2);
}

} // namespace mediacheck
