// The functions of the Ogg, Vorbis, Opus and FLAC libraries that the checks of those files call:
// the very libraries SDL_mixer decodes them with. The checks take them from a table, so that
// the checks link none of them: the game fills it from the libraries the mixer brought in (at
// the first sound, never at start-up), the tests and fuzzers from the libraries linked into
// them (mediacheck_codecs).
#pragma once

#include <FLAC/stream_decoder.h>
#include <ogg/ogg.h>
#include <opus/opus.h>
#include <opus/opusfile.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisfile.h>

// X(library, function) for each function in the table.
#define KN_CODEC_FUNCTIONS(X)                                                                      \
    X(ogg, ogg_sync_init)                                                                          \
    X(ogg, ogg_sync_clear)                                                                         \
    X(ogg, ogg_sync_buffer)                                                                        \
    X(ogg, ogg_sync_wrote)                                                                         \
    X(ogg, ogg_sync_pageout)                                                                       \
    X(ogg, ogg_page_serialno)                                                                      \
    X(ogg, ogg_page_bos)                                                                           \
    X(ogg, ogg_page_eos)                                                                           \
    X(ogg, ogg_page_granulepos)                                                                    \
    X(ogg, ogg_stream_init)                                                                        \
    X(ogg, ogg_stream_clear)                                                                       \
    X(ogg, ogg_stream_pagein)                                                                      \
    X(ogg, ogg_stream_packetout)                                                                   \
    X(vorbis, vorbis_info_init)                                                                    \
    X(vorbis, vorbis_info_clear)                                                                   \
    X(vorbis, vorbis_comment_init)                                                                 \
    X(vorbis, vorbis_comment_clear)                                                                \
    X(vorbis, vorbis_synthesis_headerin)                                                           \
    X(vorbis, vorbis_packet_blocksize)                                                             \
    X(vorbisfile, ov_open_callbacks)                                                               \
    X(vorbisfile, ov_clear)                                                                        \
    X(vorbisfile, ov_streams)                                                                      \
    X(vorbisfile, ov_info)                                                                         \
    X(vorbisfile, ov_pcm_total)                                                                    \
    X(opus, opus_packet_get_nb_samples)                                                            \
    X(opusfile, opus_head_parse)                                                                   \
    X(opusfile, op_open_callbacks)                                                                 \
    X(opusfile, op_free)                                                                           \
    X(opusfile, op_link_count)                                                                     \
    X(opusfile, op_head)                                                                           \
    X(opusfile, op_pcm_total)                                                                      \
    X(flac, FLAC__stream_decoder_new)                                                              \
    X(flac, FLAC__stream_decoder_delete)                                                           \
    X(flac, FLAC__stream_decoder_set_md5_checking)                                                 \
    X(flac, FLAC__stream_decoder_set_metadata_ignore_all)                                          \
    X(flac, FLAC__stream_decoder_set_metadata_respond)                                             \
    X(flac, FLAC__stream_decoder_init_stream)                                                      \
    X(flac, FLAC__stream_decoder_process_until_end_of_metadata)                                    \
    X(flac, FLAC__stream_decoder_skip_single_frame)                                                \
    X(flac, FLAC__stream_decoder_get_state)                                                        \
    X(flac, FLAC__stream_decoder_get_blocksize)                                                    \
    X(flac, FLAC__stream_decoder_get_channels)                                                     \
    X(flac, FLAC__stream_decoder_get_sample_rate)                                                  \
    X(flac, FLAC__stream_decoder_get_bits_per_sample)                                              \
    X(flac, FLAC__stream_decoder_get_decode_position)

namespace mediacheck {

// Holds one pointer for each entry of KN_CODEC_FUNCTIONS, under the library function's own name,
// so a check calls c.FLAC__stream_decoder_new() much as it would call the library directly. Every
// pointer starts null. CheckFlac tests only the pointer to the table for null and then calls
// through the fields without testing them, so whoever fills a table must set every field before
// handing it out. MediaCheck.h merely declares this type, which lets code that only passes a
// TCodecsLoader along do without the codec headers.
struct TCodecs {
// Turns one list entry into one field: X(ogg, ogg_sync_init) becomes decltype(&::ogg_sync_init)
// ogg_sync_init = nullptr. The type comes from the library's own header, so a call with the wrong
// arguments fails to compile. decltype does not evaluate its operand, so naming the function here
// creates no link dependency on the library. The leading :: is needed because the field has the
// same name as the function and must not be confused with it. The library argument goes unused in
// this expansion.
#define KN_CODEC_FIELD(library, function) decltype(&::function) function = nullptr;
    // The fields appear in the order of the list. To give a check another function, add it to the
    // list: this struct gains the field and LinkedCodecs() the assignment from the same entry, so
    // the two cannot drift apart. A check that calls a function absent from the list does not
    // compile.
    KN_CODEC_FUNCTIONS(KN_CODEC_FIELD)
#undef KN_CODEC_FIELD
};

} // namespace mediacheck
