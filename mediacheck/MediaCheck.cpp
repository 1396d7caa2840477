#include "mediacheck/MediaCheck.h"

#include "mediacheck/MediaFormats.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace mediacheck {
namespace {

// Big enough that walking an MP3's frames reads the file in few calls.
constexpr std::size_t kWindow = 64 * 1024;

} // namespace

bool TMediaFile::Read(std::int64_t offset, void* out, std::size_t count) {
    if (offset < 0 ||
        static_cast<std::uint64_t>(offset) + count > static_cast<std::uint64_t>(size_))
        return false;
    const std::int64_t end = offset + static_cast<std::int64_t>(count);
    if (offset < windowStart_ || end > windowStart_ + static_cast<std::int64_t>(window_.size())) {
        window_.resize(std::max(count, kWindow));
        std::size_t got = 0;
        while (got < window_.size()) {
            const ssize_t n = pread(fd_, window_.data() + got, window_.size() - got,
                                    offset + static_cast<std::int64_t>(got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw TRefusal{kReadError};
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        window_.resize(got);
        windowStart_ = offset;
        if (got < count)
            return false; // the file has shrunk since it was measured
    }
    std::memcpy(out, window_.data() + (offset - windowStart_), count);
    return true;
}

TCheckedSound CheckSound(TMediaFile& file, TUse use, const TCodecsLoader& codecs) {
    for (auto* check : {CheckOgg, CheckFlac})
        if (std::optional<TCheckedSound> sound = check(file, use, codecs))
            return std::move(*sound);
    for (auto* check : {CheckWav, CheckMidi, CheckMp3})
        if (std::optional<TCheckedSound> sound = check(file, use))
            return std::move(*sound);
    throw TRefusal{kNotSound};
}

} // namespace mediacheck
