// WAV: the first format chunk and the first data chunk, wherever they stand; SDL reads a plain
// header written from the checked format, then the samples. Other chunks (tags, cue points,
// loops) are not passed on.
#include "mediacheck/MediaFormats.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace mediacheck {
namespace {

constexpr const char* kBroken = "заголовок WAV повреждён";
constexpr const char* kEncoding = "кодировка звука в WAV не поддерживается";
constexpr const char* kDataBeyondFile = "звука по заголовку WAV больше, чем в самом файле";
constexpr const char* kNoSamples = "в файле WAV нет звука";

constexpr std::uint32_t kMinChannels = 1, kMaxChannels = 8;
constexpr std::uint32_t kMinRate = 1000, kMaxRate = 384000;
constexpr int kMostChunks = 1024; // a real file has a handful

enum : std::uint32_t { kPcm = 1, kFloat = 3, kALaw = 6, kMuLaw = 7, kExtensible = 0xFFFE };

// What follows the format code in the GUID of an extensible file's sub-format.
constexpr unsigned char kGuidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                         0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

struct Chunk {
    std::int64_t body = -1, length = 0;
};

void PutLe(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The bit depths SDL's loaders take for each encoding, as the error box lists them.
const char* DepthsFor(std::uint32_t code) {
    return code == kPcm ? "8, 16, 24 или 32" : code == kFloat ? "32" : "8";
}

bool DepthFits(std::uint32_t code, std::uint32_t bits) {
    if (code == kPcm)
        return bits == 8 || bits == 16 || bits == 24 || bits == 32;
    return bits == (code == kFloat ? 32u : 8u);
}

// How SDL's loader holds the samples: 24-bit ones widened to 32, A-law and mu-law to 16.
TPcm Decoded(std::uint32_t code, std::uint32_t bits, int channels, int rate, std::int64_t frames) {
    TSampleFormat format = TSampleFormat::S16;
    int width = 2;
    if (code == kFloat) {
        format = TSampleFormat::F32;
        width = 4;
    } else if (code == kPcm && bits == 8) {
        format = TSampleFormat::U8;
        width = 1;
    } else if (code == kPcm && bits >= 24) {
        format = TSampleFormat::S32;
        width = 4;
    }
    return {format, channels, rate, frames * channels * width};
}

} // namespace

std::optional<TCheckedSound> CheckWav(TMediaFile& file, TUse use) {
    unsigned char riff[12];
    if (!file.Read(0, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return std::nullopt;

    Chunk format, data;
    std::int64_t at = sizeof riff;
    for (int chunks = 0; at + 8 <= file.Size() && (format.body < 0 || data.body < 0); ++chunks) {
        if (chunks == kMostChunks)
            throw TRefusal{kBroken};
        unsigned char head[8];
        if (!file.Read(at, head, sizeof head))
            throw TRefusal{kBroken};
        const Chunk chunk{at + 8, Le32(head + 4)};
        const bool fits = chunk.body + chunk.length <= file.Size();
        if (std::memcmp(head, "fmt ", 4) == 0 && format.body < 0) {
            if (!fits || chunk.length < 16)
                throw TRefusal{kBroken};
            format = chunk;
        } else if (std::memcmp(head, "data", 4) == 0 && data.body < 0) {
            if (!fits)
                throw TRefusal{kDataBeyondFile};
            data = chunk;
        } else if (!fits) {
            break; // a chunk cut off at the end, which nothing here reads
        }
        at = chunk.body + chunk.length + (chunk.length & 1);
    }
    if (format.body < 0)
        throw TRefusal{kBroken};
    if (data.body < 0)
        throw TRefusal{kNoSamples};

    unsigned char fmt[40] = {};
    if (!file.Read(format.body, fmt, format.length >= 40 ? 40 : 16))
        throw TRefusal{kBroken};
    std::uint32_t code = Le16(fmt);
    const std::uint32_t channels = Le16(fmt + 2), rate = Le32(fmt + 4), align = Le16(fmt + 12),
                        bits = Le16(fmt + 14);
    if (code == kExtensible) {
        if (format.length < 40 || Le16(fmt + 16) < 22 ||
            std::memcmp(fmt + 28, kGuidTail, sizeof kGuidTail) != 0)
            throw TRefusal{kEncoding};
        code = Le32(fmt + 24);
    }
    if (code != kPcm && code != kFloat && code != kALaw && code != kMuLaw)
        throw TRefusal{kEncoding};
    if (channels < kMinChannels || channels > kMaxChannels)
        throw TRefusal{"в заголовке WAV число каналов " + std::to_string(channels) +
                       ", а бывает от 1 до 8"};
    if (rate < kMinRate || rate > kMaxRate)
        throw TRefusal{"в заголовке WAV частота " + std::to_string(rate) +
                       " Гц, а бывает от 1000 до 384000 Гц"};
    if (!DepthFits(code, bits))
        throw TRefusal{"в заголовке WAV " + std::to_string(bits) +
                       " бит на отсчёт, а для этой кодировки бывает " + DepthsFor(code)};
    const std::uint32_t frameBytes = channels * bits / 8;
    if (align != frameBytes)
        throw TRefusal{"в заголовке WAV размер кадра " + std::to_string(align) +
                       ", а должен быть " + std::to_string(frameBytes)};

    const std::int64_t frames = data.length / frameBytes;
    if (frames == 0)
        throw TRefusal{kNoSamples};
    const TPcm pcm =
        Decoded(code, bits, static_cast<int>(channels), static_cast<int>(rate), frames);
    if (use == TUse::Effect && frames > std::int64_t{kEffectSeconds} * rate)
        throw TRefusal{kTooLong};
    if (use == TUse::Effect && pcm.bytes > kEffectBytes)
        throw TRefusal{kTooBig};

    const std::int64_t samples = frames * frameBytes;
    const std::uint32_t fmtLength = code == kPcm ? 16 : 18;
    std::string header = "RIFF";
    const std::int64_t riffLength = 4 + 8 + fmtLength + 8 + samples + (samples & 1);
    PutLe(header, static_cast<std::uint32_t>(std::min<std::int64_t>(riffLength, 0xFFFFFFFF)), 4);
    header += "WAVEfmt ";
    PutLe(header, fmtLength, 4);
    PutLe(header, code, 2);
    PutLe(header, channels, 2);
    PutLe(header, rate, 4);
    PutLe(header, rate * frameBytes, 4);
    PutLe(header, frameBytes, 2);
    PutLe(header, bits, 2);
    if (fmtLength == 18)
        PutLe(header, 0, 2); // no extra format bytes
    header += "data";
    PutLe(header, static_cast<std::uint32_t>(samples), 4);

    TCheckedSound sound;
    sound.pieces.push_back({std::move(header)});
    sound.pieces.push_back({{}, data.body, samples});
    if (samples & 1)
        sound.pieces.push_back({std::string(1, '\0')});
    sound.pcm = pcm;
    return sound;
}

} // namespace mediacheck
