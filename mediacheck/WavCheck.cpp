// WAV: the first format chunk and the first data chunk, wherever they stand; SDL reads a plain
// header written from the checked format, then the samples. Other chunks (tags, cue points,
// loops) are not passed on.
//
// Besides plain samples, SDL's WAV loader decodes MS and IMA ADPCM, in blocks: a header of its
// own for each channel, then 4-bit samples. The fields it goes by are checked as it would check
// them, and written out again: the block size, the samples in a block (the most that fit in it,
// or fewer), and for MS ADPCM the table of predictor coefficients (seven fixed pairs, then any
// of the encoder's own), which every block names one of. SDL reads an index one past the table
// without complaint, so a block whose index is not in it is left out. Only whole blocks are
// passed on, as SDL decodes nothing of a cut one either.
//
// A data chunk that runs past the end of the file (as ffmpeg writes to a pipe, or a download
// cut short) is what the file holds of it. An odd chunk is followed by a pad byte, but some
// writers leave it out: the next chunk is looked for where it stands.
#include "mediacheck/MediaFormats.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace mediacheck {
namespace {

constexpr const char* kBroken = "заголовок WAV повреждён";
constexpr const char* kEncoding = "кодировка звука в WAV не поддерживается";
constexpr const char* kNoSamples = "в файле WAV нет звука";
constexpr const char* kAdpcmMusicTooLong =
    "музыка в кодировке ADPCM длится дольше 3 минут, а её надо готовить к игре целиком";

constexpr std::uint32_t kMinChannels = 1, kMaxChannels = 8;
constexpr std::uint32_t kMinRate = 1000, kMaxRate = 384000;
constexpr int kMostChunks = 1024; // a real file has a handful
// Runs of MS ADPCM blocks between those left out: a real file has one.
constexpr std::size_t kMostRuns = 1024;
constexpr const char* kTooManyBadBlocks =
    "в файле WAV больше 1024 мест с испорченными блоками MS ADPCM";

enum : std::uint32_t {
    kPcm = 1,
    kMsAdpcm = 2,
    kFloat = 3,
    kALaw = 6,
    kMuLaw = 7,
    kImaAdpcm = 0x11,
    kExtensible = 0xFFFE
};

// MS ADPCM's predictor coefficients that every file starts its table with.
constexpr int kPresetCoefficients[14] = {256, 0,   512, -256, 0,    0,   192,
                                         64,  240, 0,   460,  -208, 392, -232};
constexpr std::uint32_t kMostCoefficients = 256; // a block names one in a byte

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

bool IsAdpcm(std::uint32_t code) {
    return code == kMsAdpcm || code == kImaAdpcm;
}

// The bit depths SDL's loaders take for each encoding, as the error box lists them.
const char* DepthsFor(std::uint32_t code) {
    return code == kPcm     ? "8, 16, 24 или 32"
           : code == kFloat ? "32 или 64"
           : IsAdpcm(code)  ? "4"
                            : "8";
}

bool DepthFits(std::uint32_t code, std::uint32_t bits) {
    if (code == kPcm)
        return bits == 8 || bits == 16 || bits == 24 || bits == 32;
    if (code == kFloat)
        return bits == 32 || bits == 64;
    return bits == (IsAdpcm(code) ? 4u : 8u);
}

// An ADPCM file's blocks as SDL decodes them.
struct Blocks {
    std::uint32_t align = 0, samples = 0;   // bytes and sample frames a block
    std::vector<std::int16_t> coefficients; // MS ADPCM's pairs, one after the other
};

[[noreturn]] void BadBlocks(const std::string& what) {
    throw TRefusal{"в заголовке WAV " + what};
}

// The block fields of an ADPCM format chunk (`fmt`, `length` bytes of it read), checked as
// SDL's loader checks them.
Blocks ReadBlocks(std::uint32_t code, bool extensible, const unsigned char* fmt,
                  std::int64_t length, std::uint32_t channels, std::uint32_t align) {
    Blocks blocks;
    const std::uint32_t headerBytes = channels * (code == kMsAdpcm ? 7 : 4);
    if (code == kMsAdpcm && channels > 2)
        BadBlocks("MS ADPCM число каналов " + std::to_string(channels) + ", а бывает 1 или 2");
    if (align < headerBytes + channels || (code == kImaAdpcm && align % 4 != 0))
        BadBlocks("размер блока ADPCM " + std::to_string(align) + ", а должен быть не меньше " +
                  std::to_string(headerBytes + channels) +
                  (code == kImaAdpcm ? " и кратен 4" : ""));
    const std::uint32_t extra = length >= 18 ? Le16(fmt + 16) : 0;
    if (code == kMsAdpcm) {
        if (extensible || length < 22)
            throw TRefusal{kBroken};
        const std::uint32_t count = Le16(fmt + 20);
        if (count < 7 || count > kMostCoefficients || extra < 4 + count * 4 ||
            length < 22 + count * 4)
            BadBlocks("неверная таблица коэффициентов MS ADPCM");
        for (std::uint32_t i = 0; i < count * 2; ++i) {
            const auto c = static_cast<std::int16_t>(Le16(fmt + 22 + i * 2));
            if (i < 14 && c != kPresetCoefficients[i])
                BadBlocks("неверная таблица коэффициентов MS ADPCM");
            blocks.coefficients.push_back(c);
        }
    }
    // What a block holds at most: the samples of its header, then two a byte of the rest.
    const std::uint32_t most = (align - headerBytes) * 2 / channels + (code == kMsAdpcm ? 2 : 1);
    blocks.align = align;
    blocks.samples = extensible || (length >= 20 && extra >= 2) ? Le16(fmt + 18) : 0;
    if (blocks.samples == 0)
        blocks.samples = most; // what SDL takes an encoder that left it out to mean
    if (blocks.samples < 2 || blocks.samples > most)
        BadBlocks("указано " + std::to_string(blocks.samples) +
                  " отсчётов в блоке ADPCM, а их бывает от 2 до " + std::to_string(most));
    // SDL decodes an IMA ADPCM block's samples eight at a time a channel, from groups of 4
    // bytes, and nothing of a block whose last group is cut.
    const std::uint32_t groups = (blocks.samples - 1 + 7) / 8;
    if (code == kImaAdpcm && groups * 4 * channels > align - headerBytes)
        BadBlocks("блок IMA ADPCM в " + std::to_string(align) +
                  " байт не делится на группы по 4 байта для каждого из " +
                  std::to_string(channels) + " каналов, такой звук не раскодировать");
    return blocks;
}

// The file's whole blocks whose MS ADPCM predictors are in the table, as runs of blocks one
// after another.
std::vector<TPiece> GoodBlocks(TMediaFile& file, const Chunk& data, const Blocks& blocks,
                               std::uint32_t channels) {
    std::vector<TPiece> runs;
    const std::int64_t count = data.length / blocks.align;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t at = data.body + i * blocks.align;
        bool good = true;
        if (!blocks.coefficients.empty()) {
            unsigned char predictors[2];
            if (!file.Read(at, predictors, channels))
                throw TRefusal{kReadError};
            for (std::uint32_t c = 0; c < channels; ++c)
                good = good && predictors[c] * 2u < blocks.coefficients.size();
        }
        if (!good)
            continue;
        if (!runs.empty() && runs.back().offset + runs.back().length == at)
            runs.back().length += blocks.align;
        else if (runs.size() < kMostRuns)
            runs.push_back({{}, at, blocks.align});
        else
            throw TRefusal{kTooManyBadBlocks};
    }
    return runs;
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

void CheckEffectLimits(std::int64_t frames, std::uint32_t rate, std::int64_t bytes) {
    if (frames > std::int64_t{kEffectSeconds} * rate)
        throw TRefusal{kTooLong};
    if (bytes > kEffectBytes)
        throw TRefusal{kTooBig};
}

// What SDL holds of ADPCM samples as it decodes them, the blocks and the 16-bit samples
// decoded from them at once, checked against an effect's limits.
TPcm CheckAdpcmLength(TUse use, std::int64_t frames, std::uint32_t channels, std::uint32_t rate,
                      std::int64_t bytes) {
    const TPcm pcm{TSampleFormat::S16, static_cast<int>(channels), static_cast<int>(rate),
                   frames * channels * 2 + bytes};
    if (use == TUse::Music && frames > std::int64_t{kEffectSeconds} * rate)
        throw TRefusal{kAdpcmMusicTooLong};
    CheckEffectLimits(frames, rate, pcm.bytes);
    return pcm;
}

// An ADPCM file: only SDL's WAV loader decodes it, whole, so music in it is decoded whole too
// and held to an effect's limits.
TCheckedSound CheckAdpcm(TMediaFile& file, TUse use, std::uint32_t code, bool extensible,
                         const unsigned char* fmt, std::int64_t fmtRead, const Chunk& data,
                         std::uint32_t channels, std::uint32_t rate, std::uint32_t align) {
    const Blocks blocks = ReadBlocks(code, extensible, fmt, fmtRead, channels, align);
    // The length the header and the chunk's size give, before any block is read: a file
    // too long to take is refused at once, however many blocks it has.
    const std::int64_t wholeBlocks = data.length / blocks.align;
    CheckAdpcmLength(use, wholeBlocks * blocks.samples, channels, rate, wholeBlocks * blocks.align);
    std::vector<TPiece> runs = GoodBlocks(file, data, blocks, channels);
    std::int64_t bytes = 0;
    for (const TPiece& run : runs)
        bytes += run.length;
    const std::int64_t frames = bytes / blocks.align * blocks.samples;
    if (frames == 0)
        throw TRefusal{kNoSamples};
    const TPcm pcm = CheckAdpcmLength(use, frames, channels, rate, bytes);

    const std::uint32_t extra =
        code == kMsAdpcm ? 4 + static_cast<std::uint32_t>(blocks.coefficients.size()) * 2 : 2;
    const std::uint32_t fmtLength = 18 + extra;
    std::string header = "RIFF";
    PutLe(header, static_cast<std::uint32_t>(4 + 8 + fmtLength + 8 + bytes), 4);
    header += "WAVEfmt ";
    PutLe(header, fmtLength, 4);
    PutLe(header, code, 2);
    PutLe(header, channels, 2);
    PutLe(header, rate, 4);
    PutLe(header, static_cast<std::uint32_t>(std::int64_t{rate} * align / blocks.samples), 4);
    PutLe(header, align, 2);
    PutLe(header, 4, 2);
    PutLe(header, extra, 2);
    PutLe(header, blocks.samples, 2);
    if (code == kMsAdpcm) {
        PutLe(header, static_cast<std::uint32_t>(blocks.coefficients.size() / 2), 2);
        for (std::int16_t c : blocks.coefficients)
            PutLe(header, static_cast<std::uint16_t>(c), 2);
    }
    header += "data";
    PutLe(header, static_cast<std::uint32_t>(bytes), 4);

    TCheckedSound sound;
    sound.pieces.push_back({std::move(header)});
    sound.pieces.insert(sound.pieces.end(), runs.begin(), runs.end());
    if (bytes & 1)
        sound.pieces.push_back({std::string(1, '\0')});
    sound.pcm = pcm;
    sound.decodeWhole = true;
    return sound;
}

// `count` 64-bit float samples from `at` in the file, as 32-bit ones.
std::string NarrowedSamples(TMediaFile& file, std::int64_t at, std::int64_t count) {
    std::string out;
    out.reserve(static_cast<std::size_t>(count) * 4);
    unsigned char block[8 * 4096];
    for (std::int64_t done = 0; done < count;) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(4096, count - done));
        if (!file.Read(at + done * 8, block, n * 8))
            throw TRefusal{kReadError};
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t word =
                Le32(block + i * 8) | (std::uint64_t{Le32(block + i * 8 + 4)} << 32);
            double value;
            std::memcpy(&value, &word, sizeof value);
            const auto narrow =
                static_cast<float>(std::isnan(value) ? 0.0 : std::clamp(value, -1.0, 1.0));
            std::uint32_t bits;
            std::memcpy(&bits, &narrow, sizeof bits);
            PutLe(out, bits, 4);
        }
        done += static_cast<std::int64_t>(n);
    }
    return out;
}

// Whether four bytes may name a chunk: letters, digits, spaces and the like.
bool NamesChunk(TMediaFile& file, std::int64_t at) {
    unsigned char id[4];
    return file.Read(at, id, sizeof id) &&
           std::all_of(id, id + 4, [](unsigned char c) { return c >= 0x20 && c <= 0x7E; });
}

// Where the chunk after this one starts: after its pad byte when it is odd, or right after it
// when the writer left the pad byte out and the next chunk stands there.
std::int64_t NextChunk(TMediaFile& file, const Chunk& chunk) {
    const std::int64_t end = chunk.body + chunk.length;
    if ((chunk.length & 1) == 0)
        return end;
    return !NamesChunk(file, end + 1) && NamesChunk(file, end) ? end : end + 1;
}

} // namespace

std::optional<std::vector<TPiece>> WavPiecesFrom(const std::vector<TPiece>& pieces,
                                                 double seconds) {
    // The layout CheckWav makes for samples: a canonical header ending in the data chunk's
    // own, the samples' stretch of the file, and a pad byte when their length is odd.
    if (pieces.size() < 2 || pieces[0].bytes.size() < 44 || !pieces[1].bytes.empty() ||
        !(seconds >= 0))
        return std::nullopt;
    std::string header = pieces[0].bytes;
    const auto* h = reinterpret_cast<const unsigned char*>(header.data());
    if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVEfmt ", 8) != 0 ||
        IsAdpcm(Le16(h + 20)) || header.compare(header.size() - 8, 4, "data") != 0)
        return std::nullopt;
    const std::uint32_t rate = Le32(h + 24), align = Le16(h + 32);
    const TPiece& samples = pieces[1];
    if (align == 0 || seconds * rate >= static_cast<double>(samples.length / align))
        return std::nullopt;
    const std::int64_t skipped = static_cast<std::int64_t>(seconds * rate) * align;
    const std::int64_t left = samples.length - skipped;
    auto overwrite = [&header](std::size_t at, std::int64_t value) {
        std::string bytes;
        PutLe(bytes, static_cast<std::uint32_t>(std::min<std::int64_t>(value, 0xFFFFFFFF)), 4);
        header.replace(at, 4, bytes);
    };
    overwrite(4, static_cast<std::int64_t>(header.size()) - 8 + left + (left & 1));
    overwrite(header.size() - 4, left);
    std::vector<TPiece> from{{std::move(header)}, {{}, samples.offset + skipped, left}};
    if (left & 1)
        from.push_back({std::string(1, '\0')});
    return from;
}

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
        Chunk chunk{at + 8, Le32(head + 4)};
        const bool fits = chunk.body + chunk.length <= file.Size();
        if (std::memcmp(head, "fmt ", 4) == 0 && format.body < 0) {
            if (!fits || chunk.length < 16)
                throw TRefusal{kBroken};
            format = chunk;
        } else if (std::memcmp(head, "data", 4) == 0 && data.body < 0) {
            if (!fits)
                chunk.length = file.Size() - chunk.body; // the samples the file holds
            data = chunk;
        } else if (!fits) {
            break; // a chunk cut off at the end, which nothing here reads
        }
        at = NextChunk(file, chunk);
    }
    if (format.body < 0)
        throw TRefusal{kBroken};
    if (data.body < 0)
        throw TRefusal{kNoSamples};

    unsigned char fmt[22 + kMostCoefficients * 4] = {};
    const std::int64_t fmtRead = std::min<std::int64_t>(format.length, sizeof fmt);
    if (!file.Read(format.body, fmt, static_cast<std::size_t>(fmtRead)))
        throw TRefusal{kBroken};
    std::uint32_t code = Le16(fmt);
    const bool extensible = code == kExtensible;
    const std::uint32_t channels = Le16(fmt + 2), rate = Le32(fmt + 4), align = Le16(fmt + 12),
                        bits = Le16(fmt + 14);
    if (extensible) {
        if (format.length < 40 || Le16(fmt + 16) < 22 ||
            std::memcmp(fmt + 28, kGuidTail, sizeof kGuidTail) != 0)
            throw TRefusal{kEncoding};
        code = Le32(fmt + 24);
    }
    if (code != kPcm && code != kFloat && code != kALaw && code != kMuLaw && !IsAdpcm(code))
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
    if (IsAdpcm(code))
        return CheckAdpcm(file, use, code, extensible, fmt, fmtRead, data, channels, rate, align);
    const std::uint32_t frameBytes = channels * bits / 8;
    // The frame size follows from the format; some writers leave it 0 (the byte rate too,
    // which is written anew from the format as well).
    if (align != frameBytes && align != 0)
        throw TRefusal{"в заголовке WAV размер кадра " + std::to_string(align) +
                       ", а должен быть " + std::to_string(frameBytes)};

    const std::int64_t frames = data.length / frameBytes;
    if (frames == 0)
        throw TRefusal{kNoSamples};
    // SDL streams 64-bit float as music, but its WAV loader takes no more than 32 bits: an
    // effect gets its samples as 32-bit float, made here and held until it is decoded.
    const bool narrowed = use == TUse::Effect && code == kFloat && bits == 64;
    const std::uint32_t heldBits = narrowed ? 32 : bits, heldFrameBytes = channels * heldBits / 8;
    const TPcm pcm =
        Decoded(code, heldBits, static_cast<int>(channels), static_cast<int>(rate), frames);
    if (use == TUse::Effect)
        CheckEffectLimits(frames, rate, pcm.bytes * (narrowed ? 2 : 1));

    const std::int64_t samples = frames * heldFrameBytes;
    const std::uint32_t fmtLength = code == kPcm ? 16 : 18;
    std::string header = "RIFF";
    const std::int64_t riffLength = 4 + 8 + fmtLength + 8 + samples + (samples & 1);
    PutLe(header, static_cast<std::uint32_t>(std::min<std::int64_t>(riffLength, 0xFFFFFFFF)), 4);
    header += "WAVEfmt ";
    PutLe(header, fmtLength, 4);
    PutLe(header, code, 2);
    PutLe(header, channels, 2);
    PutLe(header, rate, 4);
    PutLe(header, rate * heldFrameBytes, 4);
    PutLe(header, heldFrameBytes, 2);
    PutLe(header, heldBits, 2);
    if (fmtLength == 18)
        PutLe(header, 0, 2); // no extra format bytes
    header += "data";
    PutLe(header, static_cast<std::uint32_t>(samples), 4);

    TCheckedSound sound;
    sound.pieces.push_back({std::move(header)});
    if (narrowed)
        sound.pieces.push_back({NarrowedSamples(file, data.body, frames * channels)});
    else
        sound.pieces.push_back({{}, data.body, samples});
    if (samples & 1)
        sound.pieces.push_back({std::string(1, '\0')});
    sound.pcm = pcm;
    return sound;
}

} // namespace mediacheck
