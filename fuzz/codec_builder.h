// Ogg Vorbis, Opus and FLAC files for the structure-aware media fuzzer: streams made by the
// codecs' own encoders (tests/common/codec_streams.h), so their headers and packets hold
// together, with header fields, packets, pages and frames changed from the input: channels,
// rates and sample sizes at and past their bounds, grown or cut headers, damaged packets,
// pages and frames, positions that lie, chains of parts of other formats, two streams at once,
// and streams past an effect's three minutes.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <string>

std::string BuildOgg(FuzzedDataProvider& in);
std::string BuildFlac(FuzzedDataProvider& in);
