// MP3: ID3v2 tags at the start, then MPEG audio frames one after another, each header checked
// and each frame whole. SDL reads an empty tag of our own, the frames up to the first one that
// does not follow, and a few silent frames of our own after them: so neither the file's tags
// nor anything after its frames reaches SDL_mixer's tag readers (which look for tags in the
// last bytes too), and the decoder can make no more sound than the frames counted here hold.
#include "mediacheck/MediaFormats.h"

#include <cstring>
#include <string>

namespace mediacheck {
namespace {

constexpr const char* kTagBroken = "тег ID3 повреждён";
constexpr const char* kTagBeyondFile = "тег ID3 длиннее самого файла";
constexpr const char* kFirstFrameCut = "первый кадр MP3 обрезан";

constexpr int kMostTags = 8;
constexpr std::size_t kSilentTail = 512;         // more than the tag readers look at from the end
constexpr std::int64_t kMostPadding = 64 * 1024; // zeros some taggers leave after a tag

// Bit rates in kbit/s by version (MPEG-1, or MPEG-2 and 2.5), layer (I, II, III) and index.
constexpr int kBitRates[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
constexpr int kSampleRates[3] = {44100, 48000, 32000}; // MPEG-1; halved for 2, quartered for 2.5

struct Frame {
    unsigned version; // header bits: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    unsigned layer;   // 1, 2 or 3
    unsigned rateIndex;
    int rate, samples, length;
    bool mono, crc;
};

// The frame whose header this is, when it is one the decoder plays: free-format frames, whose
// length only the next header tells, and reserved values are not.
std::optional<Frame> ParseHeader(const unsigned char* h) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return std::nullopt;
    const unsigned version = (h[1] >> 3) & 3, layerBits = (h[1] >> 1) & 3,
                   rateIndex = (h[2] >> 2) & 3, bitIndex = h[2] >> 4;
    if (version == 1 || layerBits == 0 || rateIndex == 3 || bitIndex == 0 || bitIndex == 15 ||
        (h[3] & 3) == 2)
        return std::nullopt;
    Frame f{};
    f.version = version;
    f.layer = 4 - layerBits;
    f.rateIndex = rateIndex;
    f.rate = kSampleRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const bool mpeg1 = version == 3;
    const int bitRate = kBitRates[mpeg1 ? 0 : 1][f.layer - 1][bitIndex] * 1000;
    const int padding = (h[2] >> 1) & 1;
    if (f.layer == 1) {
        f.samples = 384;
        f.length = (12 * bitRate / f.rate + padding) * 4;
    } else {
        f.samples = f.layer == 3 && !mpeg1 ? 576 : 1152;
        f.length = (f.layer == 3 && !mpeg1 ? 72 : 144) * bitRate / f.rate + padding;
    }
    f.mono = (h[3] >> 6) == 3;
    f.crc = (h[1] & 1) == 0;
    return f;
}

bool Follows(const Frame& next, const Frame& first) {
    return next.version == first.version && next.layer == first.layer &&
           next.rateIndex == first.rateIndex;
}

// The frame count of a Xing or Info header in the first frame of a layer III file, if any.
std::optional<std::uint32_t> XingFrames(TMediaFile& file, std::int64_t at, const Frame& f) {
    if (f.layer != 3)
        return std::nullopt;
    const int sideInfo = f.version == 3 ? (f.mono ? 17 : 32) : (f.mono ? 9 : 17);
    unsigned char tag[12];
    const std::int64_t where = at + 4 + (f.crc ? 2 : 0) + sideInfo;
    if (where + 12 > at + f.length || !file.Read(where, tag, sizeof tag))
        return std::nullopt;
    if (std::memcmp(tag, "Xing", 4) != 0 && std::memcmp(tag, "Info", 4) != 0)
        return std::nullopt;
    if ((Be32(tag + 4) & 1) == 0)
        return std::nullopt;
    return Be32(tag + 8);
}

// Where the audio starts: after the ID3v2 tags and any zeros behind them. Nothing when the
// file does not start with a tag.
std::int64_t SkipTags(TMediaFile& file) {
    std::int64_t at = 0;
    for (int tags = 0; tags < kMostTags; ++tags) {
        unsigned char h[10];
        if (!file.Read(at, h, 3) || std::memcmp(h, "ID3", 3) != 0)
            break;
        if (!file.Read(at, h, sizeof h))
            break; // too short to be a tag
        if (h[3] < 2 || h[3] > 4 || h[4] == 0xFF || ((h[6] | h[7] | h[8] | h[9]) & 0x80) != 0)
            throw TRefusal{kTagBroken};
        const std::int64_t size = (std::int64_t{h[6]} << 21) | (h[7] << 14) | (h[8] << 7) | h[9];
        const bool footer = h[3] == 4 && (h[5] & 0x10) != 0;
        at += 10 + size + (footer ? 10 : 0);
        if (at > file.Size())
            throw TRefusal{kTagBeyondFile};
    }
    if (at == 0)
        return 0;
    for (const std::int64_t limit = at + kMostPadding; at < limit; ++at) {
        unsigned char c;
        if (!file.Read(at, &c, 1) || c != 0)
            break;
    }
    return at;
}

// Frames of silence like the file's first one, at the lowest bit rate: all side information
// zero, so the decoder makes silence of them.
std::string SilentFrames(const unsigned char* first) {
    const unsigned char h[4] = {0xFF, static_cast<unsigned char>(first[1] | 1),
                                static_cast<unsigned char>(0x10 | (first[2] & 0x0C)),
                                static_cast<unsigned char>(first[3] & 0xFC)};
    const int length = ParseHeader(h)->length;
    std::string frames;
    while (frames.size() < kSilentTail) {
        frames.append(reinterpret_cast<const char*>(h), sizeof h);
        frames.append(static_cast<std::size_t>(length) - sizeof h, '\0');
    }
    return frames;
}

} // namespace

std::optional<TCheckedSound> CheckMp3(TMediaFile& file, TUse use) {
    const std::int64_t start = SkipTags(file);
    unsigned char h[4];
    const std::optional<Frame> first =
        file.Read(start, h, sizeof h) ? ParseHeader(h) : std::nullopt;
    if (!first)
        return std::nullopt;
    if (start + first->length > file.Size())
        throw TRefusal{kFirstFrameCut};

    const std::string silence = SilentFrames(h);
    const std::int64_t mostSamples = std::int64_t{kEffectSeconds} * first->rate;
    if (use == TUse::Effect) {
        const std::optional<std::uint32_t> frames = XingFrames(file, start, *first);
        if (frames && std::int64_t{*frames} * first->samples > mostSamples)
            throw TRefusal{kTooLong};
    }
    std::int64_t at = start, samples = 0;
    while (at + 4 <= file.Size()) {
        if (!file.Read(at, h, sizeof h))
            break;
        const std::optional<Frame> frame = ParseHeader(h);
        if (!frame || !Follows(*frame, *first) || at + frame->length > file.Size())
            break;
        at += frame->length;
        samples += frame->samples;
        if (use == TUse::Effect && samples > mostSamples)
            throw TRefusal{kTooLong};
    }

    TCheckedSound sound;
    sound.pieces.push_back({std::string("ID3\x04\0\0\0\0\0\x10", 10) + std::string(16, '\0')});
    sound.pieces.push_back({{}, start, at - start});
    sound.pieces.push_back({silence});
    return sound;
}

} // namespace mediacheck
