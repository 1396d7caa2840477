/*
 * Lets SDL read a checked sound as one seekable, read-only run of bytes that need not match the
 * file's own layout. The run is either a list of pieces, each held in memory or lying at some
 * offset in the file, or a stream that makes its bytes on request. The three functions at the end
 * build an SDL_RWops around such a source, and SDL then calls back into the size, seek, read and
 * close handlers, which share its position. Closing the handle frees the source, so it must not be
 * used afterwards.
 */
#include "audio/Source.h"

#include "audio/Library.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace audio {
namespace {

struct Source {
    // -1 when a stream supplies the bytes.
    int fd;
    bool ownsFd;
    std::unique_ptr<mediacheck::TStream> stream; // read in place of the pieces
    std::vector<TPiece> pieces;
    std::vector<std::int64_t> starts; // where each piece begins in what SDL reads
    std::int64_t size = 0, position = 0;
};

Source& Of(SDL_RWops* rw) {
    return *static_cast<Source*>(rw->hidden.unknown.data1);
}

// Bytes held in memory take precedence: the piece's file range counts only when there are none.
std::int64_t LengthOf(const TPiece& piece) {
    return piece.bytes.empty() ? piece.length : static_cast<std::int64_t>(piece.bytes.size());
}

Sint64 SDLCALL Size(SDL_RWops* rw) {
    return Of(rw).size;
}

Sint64 SDLCALL Seek(SDL_RWops* rw, Sint64 offset, int whence) {
    Source& s = Of(rw);
    const std::int64_t base = whence == RW_SEEK_SET   ? 0
                              : whence == RW_SEEK_CUR ? s.position
                              : whence == RW_SEEK_END ? s.size
                                                      : -1;
    // An unknown whence fails here too, through its base of -1. A position past the end is
    // accepted, and reads from there return 0.
    if (base < 0 || base + offset < 0)
        return -1;
    s.position = base + offset;
    return s.position;
}

// Copies from the piece at `at` in it; false when the file cannot be read.
bool Copy(const Source& s, const TPiece& piece, std::int64_t at, unsigned char* out,
          std::size_t count) {
    if (count == 0) // SDL may ask for nothing, into no buffer at all
        return true;
    if (!piece.bytes.empty()) {
        std::memcpy(out, piece.bytes.data() + at, count);
        return true;
    }
    // pread leaves the descriptor's own offset alone, so duplicates of it do not disturb each
    // other. Short reads continue; the file ending before the piece does is a failure.
    while (count > 0) {
        const ssize_t got = pread(s.fd, out, count, piece.offset + at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        at += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

size_t SDLCALL Read(SDL_RWops* rw, void* ptr, size_t size, size_t count) {
    Source& s = Of(rw);
    if (size == 0 || count == 0 || s.position >= s.size)
        return 0;
    // Capping count keeps the product from wrapping. The end may cut an element: with 10 bytes
    // left, three elements of 4 advance the position by 10 but return 2.
    const std::int64_t wanted = std::min<std::int64_t>(
        s.size - s.position,
        static_cast<std::int64_t>(std::min<size_t>(count, SIZE_MAX / size) * size));
    auto* out = static_cast<unsigned char*>(ptr);
    if (s.stream) {
        if (!s.stream->Read(s.position, out, static_cast<std::size_t>(wanted)))
            return 0;
        s.position += wanted;
        return static_cast<size_t>(wanted) / size;
    }
    std::int64_t done = 0;
    // The last piece starting at or before the position. With pieces of 44 and 100 bytes, starts
    // are 0 and 44; reading 10 bytes at 40 takes 4 from the first, then 6 from the second.
    auto piece = std::upper_bound(s.starts.begin(), s.starts.end(), s.position) - 1;
    while (done < wanted) {
        const std::size_t i = static_cast<std::size_t>(piece - s.starts.begin());
        const std::int64_t at = s.position + done - *piece;
        const std::int64_t n = std::min(wanted - done, LengthOf(s.pieces[i]) - at);
        if (!Copy(s, s.pieces[i], at, out + done, static_cast<std::size_t>(n)))
            break;
        done += n;
        ++piece;
    }
    s.position += done;
    return static_cast<size_t>(done) / size;
}

size_t SDLCALL Write(SDL_RWops*, const void*, size_t, size_t) {
    return 0;
}

int SDLCALL Close(SDL_RWops* rw) {
    Source* s = &Of(rw);
    if (s->ownsFd)
        close(s->fd);
    delete s;
    Sdl().FreeRW(rw);
    return 0;
}

} // namespace

namespace {

SDL_RWops* MakeSource(int fd, bool ownsFd, std::unique_ptr<mediacheck::TStream> stream,
                      std::vector<TPiece> pieces) {
    SDL_RWops* rw = Sdl().AllocRW();
    if (rw == nullptr) {
        // An owned descriptor is closed even on failure, so the caller never has to.
        if (ownsFd)
            close(fd);
        return nullptr;
    }
    auto* s = new Source{fd, ownsFd, std::move(stream), std::move(pieces), {}};
    for (const TPiece& piece : s->pieces) {
        s->starts.push_back(s->size);
        s->size += LengthOf(piece);
    }
    if (s->stream)
        s->size = s->stream->Size();
    rw->size = Size;
    rw->seek = Seek;
    rw->read = Read;
    rw->write = Write;
    rw->close = Close;
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->hidden.unknown.data1 = s;
    return rw;
}

} // namespace

SDL_RWops* OpenCheckedSource(int fd, std::vector<TPiece> pieces) {
    return MakeSource(fd, true, nullptr, std::move(pieces));
}

SDL_RWops* BorrowCheckedSource(int fd, std::vector<TPiece> pieces) {
    return MakeSource(fd, false, nullptr, std::move(pieces));
}

SDL_RWops* StreamSource(std::unique_ptr<mediacheck::TStream> stream) {
    return MakeSource(-1, false, std::move(stream), {});
}

} // namespace audio
