/*
 * Fills one codec table from the linked libraries on the first call and returns that same table
 * ever after.
 */
#include "mediacheck/LinkedCodecs.h"

#include "mediacheck/Codecs.h"

namespace mediacheck {

const TCodecs* LinkedCodecs() {
    static const TCodecs codecs = [] {
        TCodecs linked;
#define KN_CODEC_LINKED(library, function) linked.function = &::function;
        KN_CODEC_FUNCTIONS(KN_CODEC_LINKED)
#undef KN_CODEC_LINKED
        return linked;
    }();
    return &codecs;
}

} // namespace mediacheck
