// The media checks alone, on arbitrary bytes: no SDL, no Qt, no player, so it runs thousands of
// inputs a second and shows that the checks stand on their own. Each input is checked as an
// effect and as music; a check must either refuse it with a reason or lay out a copy that
// reads only bytes the file has (or a stream over it that reads whole), and that copy, checked
// again for the same use, must pass.
#include "mediacheck/LinkedCodecs.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using mediacheck::TCheckedSound;
using mediacheck::TMediaFile;
using mediacheck::TRefusal;
using mediacheck::TUse;

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "media check: %s\n", what);
    std::abort();
}

// One file in memory for the whole run, its content replaced for each input.
int Scratch() {
    static const int fd = [] {
        const int made = memfd_create("kn-fuzz-check", MFD_CLOEXEC);
        if (made < 0)
            Finding("no memory file");
        return made;
    }();
    return fd;
}

void Put(const std::uint8_t* data, std::size_t size) {
    const int fd = Scratch();
    if (ftruncate(fd, 0) != 0 || (size > 0 && pwrite(fd, data, size, 0) != ssize_t(size)))
        Finding("cannot write the memory file");
}

// What the mixer would read instead of the file: the pieces, or what the stream gives (a
// music MP3's, whose frames are walked as the mixer reads them) over the file still in place.
std::string Copy(const TCheckedSound& sound, const std::uint8_t* data, std::size_t size) {
    std::string copy;
    if (sound.stream) {
        const std::unique_ptr<mediacheck::TStream> stream =
            sound.stream(Scratch(), static_cast<std::int64_t>(size));
        if (stream == nullptr || stream->Size() < 0)
            Finding("no stream for a file that passed");
        copy.resize(static_cast<std::size_t>(stream->Size()));
        if (!copy.empty() &&
            !stream->Read(0, reinterpret_cast<unsigned char*>(copy.data()), copy.size()))
            Finding("the stream of a file that passed cannot be read");
        return copy;
    }
    for (const mediacheck::TPiece& piece : sound.pieces) {
        if (!piece.bytes.empty()) {
            copy += piece.bytes;
            continue;
        }
        if (piece.offset < 0 || piece.length < 0 ||
            static_cast<std::uint64_t>(piece.offset) + static_cast<std::uint64_t>(piece.length) >
                size)
            Finding("a piece reaches beyond the file");
        copy.append(reinterpret_cast<const char*>(data) + piece.offset,
                    static_cast<std::size_t>(piece.length));
    }
    return copy;
}

bool Passes(const std::uint8_t* data, std::size_t size, TUse use, TCheckedSound* sound) {
    Put(data, size);
    try {
        TMediaFile file(Scratch(), static_cast<std::int64_t>(size));
        *sound = mediacheck::CheckSound(file, use, mediacheck::LinkedCodecs);
        return true;
    } catch (const TRefusal& refusal) {
        if (refusal.reason.empty())
            Finding("a refusal without a reason");
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (TUse use : {TUse::Effect, TUse::Music}) {
        TCheckedSound sound;
        if (!Passes(data, size, use, &sound))
            continue;
        const std::string copy = Copy(sound, data, size);
        TCheckedSound again;
        if (!Passes(reinterpret_cast<const std::uint8_t*>(copy.data()), copy.size(), use, &again))
            Finding("the check's own copy of a file it passed is refused");
    }
    return 0;
}
