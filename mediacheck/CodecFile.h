// What the Ogg and FLAC checks share: the file as the codec libraries read it, through their
// callbacks, limited to the stretch that SDL is to read; and the bounds on what SDL plays.
#pragma once

#include "mediacheck/Codecs.h"
#include "mediacheck/MediaFormats.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace mediacheck {

// The channels and rates SDL converts for the mixer, as for a WAV file.
inline constexpr int kMinChannels = 1, kMaxChannels = 8;
inline constexpr long kMinRate = 1000, kMaxRate = 384000;
// How far the bytes after a file's last page or frame may run (a tag or two, never a file's
// worth of zeros to search through).
inline constexpr std::int64_t kMostJunk = 1 << 20;

// The first `end` bytes of the file, read on from a position as a stdio stream is.
class TFileCursor {
public:
    TFileCursor(TMediaFile& file, std::int64_t end) : file_(file), end_(end) {}

    std::int64_t End() const { return end_; }
    std::int64_t Position() const { return position_; }
    // Copies up to `count` bytes; fewer at the end, and none when the file cannot be read.
    // Never throws: the libraries are C, so a failing read is kept for Check() to report.
    std::size_t Read(void* out, std::size_t count) {
        const auto n = static_cast<std::size_t>(
            std::clamp<std::int64_t>(end_ - position_, 0, static_cast<std::int64_t>(count)));
        try {
            if (n == 0 || !file_.Read(position_, out, n))
                return 0;
        } catch (const TRefusal&) {
            failed_ = true;
            return 0;
        }
        position_ += static_cast<std::int64_t>(n);
        return n;
    }
    // Refuses the file when a read failed since the cursor was made.
    void Check() const {
        if (failed_)
            throw TRefusal{kReadError};
    }
    bool Seek(std::int64_t offset, int whence) {
        const std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? position_ : end_;
        if (base + offset < 0 || base + offset > end_)
            return false;
        position_ = base + offset;
        return true;
    }

private:
    TMediaFile& file_;
    std::int64_t end_, position_ = 0;
    bool failed_ = false;
};

// Refuses any sound whose format SDL cannot convert for the mixer. `what` names the format in
// the reason.
inline void CheckFormat(const char* what, int channels, long rate) {
    if (channels < kMinChannels || channels > kMaxChannels)
        throw TRefusal{std::string("в файле ") + what + " число каналов " +
                       std::to_string(channels) + ", а бывает от 1 до 8"};
    if (rate < kMinRate || rate > kMaxRate)
        throw TRefusal{std::string("в файле ") + what + " частота " + std::to_string(rate) +
                       " Гц, а бывает от 1000 до 384000 Гц"};
}

// The decoders hand SDL 32-bit samples (float or integer), which an effect holds whole.
inline void CheckEffectLimits(TUse use, std::int64_t samples, long rate, int channels) {
    if (use != TUse::Effect)
        return;
    if (samples > std::int64_t{kEffectSeconds} * rate)
        throw TRefusal{kTooLong};
    if (samples * channels * 4 > kEffectBytes)
        throw TRefusal{kTooBig};
}

} // namespace mediacheck
