#include "fuzz/codec_builder.h"

#include "tests/common/codec_streams.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

namespace cs = codec_streams;

// A few streams of each codec, encoded once: encoding is far slower than what is built of them.
const std::vector<cs::Packets>& OggStreams() {
    static const std::vector<cs::Packets> streams = {
        cs::Vorbis(1, 8000, 0.3), cs::Vorbis(2, 44100, 0.2), cs::Vorbis(2, 22050, 0.2, true),
        cs::Opus(1, 0.3), cs::Opus(2, 0.2)};
    return streams;
}

const std::vector<std::string>& FlacFiles() {
    static const std::vector<std::string> files = {
        cs::FlacFile({.channels = 1, .rate = 8000, .seconds = 0.3, .blockSize = 1024}),
        cs::FlacFile({.seconds = 0.2}),
        cs::FlacFile({.rate = 48000, .bits = 24, .seconds = 0.1, .blockSize = 1152}),
        cs::FlacFile({.channels = 1, .bits = 8, .seconds = 0.1})};
    return files;
}

std::uint32_t Pick(FuzzedDataProvider& in, std::initializer_list<std::uint32_t> usual) {
    if (in.ConsumeIntegralInRange(0, 5) == 0)
        return in.ConsumeIntegral<std::uint32_t>();
    return *(usual.begin() + in.ConsumeIntegralInRange<std::size_t>(0, usual.size() - 1));
}

void PutLe(std::string& s, std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes && at + static_cast<std::size_t>(i) < s.size(); ++i)
        s[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Big-endian bits of the FLAC stream header.
void PutBits(std::string& s, std::size_t bit, int width, std::uint64_t value) {
    for (int i = 0; i < width; ++i, ++bit) {
        if (bit / 8 >= s.size())
            return;
        auto& byte = reinterpret_cast<unsigned char&>(s[bit / 8]);
        const unsigned mask = 0x80u >> (bit % 8);
        byte = static_cast<unsigned char>(((value >> (width - 1 - i)) & 1) ? byte | mask
                                                                           : byte & ~mask);
    }
}

void Scramble(FuzzedDataProvider& in, std::string& bytes) {
    for (int i = 0, n = in.ConsumeIntegralInRange(0, 3); i < n && !bytes.empty(); ++i)
        bytes[in.ConsumeIntegralInRange<std::size_t>(0, bytes.size() - 1)] ^=
            static_cast<char>(in.ConsumeIntegralInRange(1, 255));
}

// One part of an Ogg file: a stream whose header fields, packets and paging are changed.
std::vector<std::string> OggPart(FuzzedDataProvider& in, int serial) {
    const auto& streams = OggStreams();
    cs::Packets s = streams[in.ConsumeIntegralInRange<std::size_t>(0, streams.size() - 1)];
    const bool opus = s.headers[0].rfind("OpusHead", 0) == 0;
    std::string& id = s.headers[0];
    switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0: // channels
        id[opus ? 9 : 11] = static_cast<char>(Pick(in, {1, 2, 0, 8, 9, 255}));
        break;
    case 1: // rate (Opus: of the input, which the decoder does not use)
        PutLe(id, opus ? 12 : 12, Pick(in, {1, 999, 1000, 8000, 384000, 384001, 0}), 4);
        break;
    case 2: // the comment header: grown, emptied or any bytes
        s.headers[1] = s.headers[1].substr(0, opus ? 8 : 7) +
                       (in.ConsumeBool() ? std::string(Pick(in, {0, 100, 70000}) % (1 << 20), 'c')
                                         : in.ConsumeBytesAsString(64));
        break;
    case 3:
        if (s.headers.size() > 2) // the Vorbis setup header, cut
            s.headers[2].resize(in.ConsumeIntegralInRange<std::size_t>(0, s.headers[2].size()));
        break;
    case 4: // a packet damaged
        Scramble(in, s.audio[in.ConsumeIntegralInRange<std::size_t>(0, s.audio.size() - 1)]);
        break;
    default:
        break;
    }
    if (in.ConsumeIntegralInRange(0, 5) == 0) // long: up to past an effect's three minutes
        s = cs::Repeated(s, Pick(in, {60, 179, 181, 200}) % 240, opus ? 48000 : 8000);
    if (in.ConsumeIntegralInRange(0, 7) == 0 && s.audio.size() > 1)
        s.audio.resize(in.ConsumeIntegralInRange<std::size_t>(1, s.audio.size()));
    cs::Paging paging;
    paging.serial = serial;
    paging.packetsPerPage = static_cast<int>(Pick(in, {16, 1, 4, 64, 255}) % 300) + 1;
    paging.endOfStream = in.ConsumeIntegralInRange(0, 7) != 0;
    if (in.ConsumeIntegralInRange(0, 5) == 0) {
        paging.positionShift = static_cast<std::int32_t>(Pick(in, {0, 1000, 0xFFFFF000u}));
        paging.positionScale = in.ConsumeBool() ? 2.0 : 0.5;
    }
    std::vector<std::string> pages = cs::Pages(s, paging);
    if (in.ConsumeIntegralInRange(0, 7) == 0) // a page damaged, its checksum left as it was
        Scramble(in, pages[in.ConsumeIntegralInRange<std::size_t>(0, pages.size() - 1)]);
    if (in.ConsumeIntegralInRange(0, 9) == 0 && pages.size() > 1) // a page lost or doubled
        pages.erase(pages.begin() + in.ConsumeIntegralInRange<std::ptrdiff_t>(
                                        1, static_cast<std::ptrdiff_t>(pages.size()) - 1));
    return pages;
}

} // namespace

std::string BuildOgg(FuzzedDataProvider& in) {
    const int parts = in.ConsumeIntegralInRange(0, 7) == 0 ? in.ConsumeIntegralInRange(2, 4) : 1;
    const bool atOnce = parts > 1 && in.ConsumeBool(); // their pages take turns
    std::vector<std::vector<std::string>> all;
    for (int i = 0; i < parts; ++i)
        all.push_back(OggPart(in, in.ConsumeBool() ? i + 1 : 1));
    std::string out;
    if (!atOnce) {
        for (const auto& pages : all)
            out += cs::Join(pages);
        return out;
    }
    for (std::size_t i = 0;; ++i) {
        bool any = false;
        for (const auto& pages : all)
            if (i < pages.size()) {
                out += pages[i];
                any = true;
            }
        if (!any)
            return out;
    }
}

std::string BuildFlac(FuzzedDataProvider& in) {
    const auto& files = FlacFiles();
    std::string flac = files[in.ConsumeIntegralInRange<std::size_t>(0, files.size() - 1)];
    const std::size_t info = cs::kStreamInfo * 8; // in bits
    switch (in.ConsumeIntegralInRange(0, 9)) {
    case 0: // block sizes
        PutBits(flac, info, 16, Pick(in, {16, 15, 0, 4096, 65535}));
        PutBits(flac, info + 16, 16, Pick(in, {16, 0, 4096, 65535}));
        break;
    case 1:
        PutBits(flac, info + 80, 20, Pick(in, {0, 1, 8000, 384000, 500000, 1048575}));
        break;
    case 2:
        PutBits(flac, info + 100, 3, in.ConsumeIntegralInRange(0, 7));
        break;
    case 3:
        PutBits(flac, info + 103, 5, in.ConsumeIntegralInRange(0, 31));
        break;
    case 4:
        cs::SetFlacTotal(flac, Pick(in, {0, 1, 4096, 44100, 0xFFFFFFFF}));
        break;
    case 5: { // a metadata block, its length true or not
        const std::string body = in.ConsumeBytesAsString(in.ConsumeIntegralInRange(0, 300));
        const std::uint32_t length = in.ConsumeBool() ? static_cast<std::uint32_t>(body.size())
                                                      : Pick(in, {0, 0xFFFFFF, 1000});
        flac = cs::WithFlacBlock(flac, static_cast<int>(Pick(in, {1, 3, 4, 6, 127, 0})), body,
                                 length & 0xFFFFFF);
        break;
    }
    case 6: // the frames of another file after these
        flac += files[in.ConsumeIntegralInRange<std::size_t>(0, files.size() - 1)].substr(
            cs::kStreamInfo + 34);
        break;
    case 7: // noise among the frames
        if (flac.size() > 200) {
            const std::string noise = in.ConsumeBytesAsString(in.ConsumeIntegralInRange(1, 200));
            flac.insert(in.ConsumeIntegralInRange<std::size_t>(100, flac.size()), noise);
        }
        break;
    case 8:
        Scramble(in, flac);
        break;
    default:
        break;
    }
    return flac;
}
