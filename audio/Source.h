// What SDL reads instead of a sound file: the pieces its check laid out
// (mediacheck/MediaCheck.h), some held in memory, the rest read from the file as SDL asks for
// them; or the stream the check made, which checks the file as SDL reads on.
#pragma once

#include "mediacheck/MediaCheck.h"

#include <SDL.h>

#include <memory>
#include <vector>

namespace audio {

using mediacheck::TPiece;

// Takes over the file descriptor; closing the source closes it. Null when SDL cannot make a
// source, with the descriptor closed.
SDL_RWops* OpenCheckedSource(int fd, std::vector<TPiece> pieces);
// The same over a descriptor that stays its caller's: closing the source leaves it open.
SDL_RWops* BorrowCheckedSource(int fd, std::vector<TPiece> pieces);
// A stream over a descriptor that stays its caller's; null when SDL cannot make a source.
SDL_RWops* StreamSource(std::unique_ptr<mediacheck::TStream> stream);

} // namespace audio
