// The codec libraries linked into the program, for the tests and fuzzers, which check files
// without SDL: the game itself takes them from the libraries the mixer loads.
#pragma once

#include "mediacheck/MediaCheck.h"

namespace mediacheck {

const TCodecs* LinkedCodecs();

} // namespace mediacheck
