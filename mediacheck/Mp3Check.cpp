// MP3: ID3v2 tags, then MPEG audio frames, each header checked and each frame whole. A
// stretch that is not a frame (a damaged header, junk after a tag, say) is skipped up to the
// next run of frames, as the decoder itself resynchronises; an ID3v2 tag anywhere (two files
// joined end to end, each with its tags) is skipped whole. SDL reads an empty tag of our own in
// place of the file's tags (none when the file has none), then the file's frames unchanged, one
// after another with nothing between them: so the decoder sees what the encoder wrote (its
// Xing or Info counts hold), never a gap it would give up on, and the file's tags never reach
// SDL_mixer's tag readers. Free-format frames, whose length only the next header tells, are
// measured once from the first two, as the decoder does.
//
// Those readers also look for tags in the last bytes of what SDL reads (ID3v1, APE, Lyrics3,
// MusicMatch). When the last frame's own bytes would look like one of them there, a few silent
// frames of our own follow it, which look like none.
//
// An effect, or a piece of music of up to kWalkedWhole bytes, is walked whole before it is
// decoded: a file whose frames cannot be followed to its end (a stretch too long to skip
// that is no tag) is refused, so that no file plays only in part. A longer piece of music is
// walked only as far as the decoder has read (TStream): what lies beyond is told from the
// file as SDL reads on, so a file of any size opens as fast as a small one.
#include "mediacheck/MediaFormats.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <string>

namespace mediacheck {
namespace {

constexpr const char* kTagBroken = "тег ID3 повреждён";
constexpr const char* kTagBeyondFile = "тег ID3 длиннее самого файла";
constexpr const char* kFirstFrameCut = "первый кадр MP3 обрезан";
constexpr const char* kUnfollowable =
    "в MP3 между кадрами слишком много того, что не звук, до конца файл не сыграть";

constexpr int kMostTags = 8;
constexpr std::int64_t kMostPadding = 64 * 1024; // zeros some taggers leave after a tag
// Frames that must follow one another for the walk to take up again after a damaged stretch,
// and how long a stretch may be skipped: a damaged frame or two (the longest frame is under
// 3 KB), junk after a tag, not a file of something else.
constexpr int kResyncFrames = 3;
constexpr std::int64_t kMostDamaged = 8 * 1024;
// All that a file walked whole may skip: walking it stays quick however its damage is spread.
constexpr std::int64_t kMostDamagedInAll = 256 * 1024;
// How far back from where the decoder reads a piece of music the walk remembers its frames;
// a read further back walks again from the start.
constexpr std::int64_t kRemembered = 4 << 20;
// The longest free-format frame the decoder takes.
constexpr int kMostFreeFormatBytes = 3456;

// The last bytes of what SDL reads that its tag readers look at.
constexpr std::size_t kTail = 128;
constexpr std::size_t kSilentTail = 512; // frames of silence of more than kTail bytes
// A piece of music up to this size is walked whole at once, as an effect is (a quarter of an
// hour at 128 kbit/s); a longer one streams.
constexpr std::int64_t kWalkedWhole = 16 << 20;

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
    int freeBytes = 0; // a free-format stream's frame length without padding
};

// The frame whose header this is, when it is one the decoder plays. A free-format frame is
// one only in a stream whose frame length is known (`freeBytes`); reserved values never are.
std::optional<Frame> ParseHeader(const unsigned char* h, int freeBytes = 0) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return std::nullopt;
    const unsigned version = (h[1] >> 3) & 3, layerBits = (h[1] >> 1) & 3,
                   rateIndex = (h[2] >> 2) & 3, bitIndex = h[2] >> 4;
    if (version == 1 || layerBits == 0 || rateIndex == 3 || (bitIndex == 0 && freeBytes == 0) ||
        bitIndex == 15 || (h[3] & 3) == 2)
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
        f.length = bitIndex == 0 ? freeBytes + padding * 4 : (12 * bitRate / f.rate + padding) * 4;
    } else {
        f.samples = f.layer == 3 && !mpeg1 ? 576 : 1152;
        f.length = bitIndex == 0 ? freeBytes + padding
                                 : (f.layer == 3 && !mpeg1 ? 72 : 144) * bitRate / f.rate + padding;
    }
    f.mono = (h[3] >> 6) == 3;
    f.crc = (h[1] & 1) == 0;
    f.freeBytes = bitIndex == 0 ? freeBytes : 0;
    return f;
}

// Whether the frame is of the first one's kind: a free-format stream is of free-format frames
// alone.
bool Follows(const Frame& next, const Frame& first) {
    return next.version == first.version && next.layer == first.layer &&
           next.rateIndex == first.rateIndex && (next.freeBytes > 0) == (first.freeBytes > 0);
}

// The length of a free-format stream's frames (padding left out), from the first header at
// `at` and the next one like it, as the decoder measures it; 0 when there is none.
int FreeFormatBytes(TMediaFile& file, std::int64_t at, const unsigned char* h) {
    if ((h[2] >> 4) != 0 || !ParseHeader(h, 1))
        return 0;
    const int padding = (h[2] >> 1) & 1, slot = ((h[1] >> 1) & 3) == 3 ? 4 : 1;
    unsigned char next[kMostFreeFormatBytes + 8];
    const auto count =
        static_cast<std::size_t>(std::min<std::int64_t>(sizeof next, file.Size() - at - 4));
    if (count < 4 || !file.Read(at + 4, next, count))
        return 0;
    for (std::size_t i = 0; i + 4 <= count; ++i)
        if (next[i] == 0xFF && next[i + 1] == h[1] && (next[i + 2] & 0xFD) == (h[2] & 0xFD) &&
            (next[i + 3] & 0xC0) == (h[3] & 0xC0)) {
            const int bytes = static_cast<int>(i) + 4 - padding * slot;
            return bytes > 4 && bytes <= kMostFreeFormatBytes ? bytes : 0;
        }
    return 0;
}

// The frame at `at` when it is whole and, with `first` given, of the first one's kind; a first
// frame of free format has its length measured.
std::optional<Frame> FrameAt(TMediaFile& file, std::int64_t at, const Frame* first) {
    unsigned char h[4];
    if (!file.Read(at, h, sizeof h))
        return std::nullopt;
    const int freeBytes = first != nullptr ? first->freeBytes : FreeFormatBytes(file, at, h);
    const std::optional<Frame> frame = ParseHeader(h, freeBytes);
    if (!frame || (first != nullptr && !Follows(*frame, *first)) ||
        at + frame->length > file.Size())
        return std::nullopt;
    return frame;
}

// Whether frames run on from `at`: kResyncFrames of them, or up to the end of the file; with
// no `first`, of the kind of the one at `at`.
bool RunsFrom(TMediaFile& file, std::int64_t at, const Frame* first) {
    std::optional<Frame> kind;
    for (int n = 0; n < kResyncFrames; ++n) {
        if (at == file.Size())
            return n > 0;
        const std::optional<Frame> frame = FrameAt(file, at, first);
        if (!frame)
            return false;
        if (first == nullptr) {
            kind = frame;
            first = &*kind;
        }
        at += frame->length;
    }
    return true;
}

// The length of the ID3v2 tag at `at`, footer included, when one is there; a tag that cannot
// be one is refused when `strict`, and is no tag otherwise.
std::optional<std::int64_t> TagAt(TMediaFile& file, std::int64_t at, bool strict) {
    unsigned char h[10];
    if (!file.Read(at, h, 3) || std::memcmp(h, "ID3", 3) != 0 || !file.Read(at, h, sizeof h))
        return std::nullopt;
    if (h[3] < 2 || h[3] > 4 || h[4] == 0xFF || ((h[6] | h[7] | h[8] | h[9]) & 0x80) != 0) {
        if (strict)
            throw TRefusal{kTagBroken};
        return std::nullopt;
    }
    const std::int64_t size = (std::int64_t{h[6]} << 21) | (h[7] << 14) | (h[8] << 7) | h[9];
    const bool footer = h[3] == 4 && (h[5] & 0x10) != 0;
    const std::int64_t length = 10 + size + (footer ? 10 : 0);
    if (at + length > file.Size()) {
        if (strict)
            throw TRefusal{kTagBeyondFile};
        return std::nullopt;
    }
    return length;
}

// Where `at` ends up after the zeros some taggers leave behind a tag.
std::int64_t SkipPadding(TMediaFile& file, std::int64_t at) {
    for (const std::int64_t limit = at + kMostPadding; at < limit; ++at) {
        unsigned char c;
        if (!file.Read(at, &c, 1) || c != 0)
            break;
    }
    return at;
}

// Where the audio starts: after the ID3v2 tags and any zeros behind them; 0 when the file
// does not start with a tag.
std::int64_t SkipTags(TMediaFile& file) {
    std::int64_t at = 0;
    for (int tags = 0; tags < kMostTags; ++tags) {
        const std::optional<std::int64_t> tag = TagAt(file, at, true);
        if (!tag)
            break;
        at += *tag;
    }
    return at == 0 ? 0 : SkipPadding(file, at);
}

// Where the file's audio ends: before the tags taggers append (ID3v1, APE, Lyrics3).
std::int64_t AudioEnd(TMediaFile& file) {
    std::int64_t end = file.Size();
    for (int tags = 0; tags < 3; ++tags) {
        unsigned char tail[32];
        if (end >= 128 && file.Read(end - 128, tail, 3) && std::memcmp(tail, "TAG", 3) == 0) {
            end -= 128;
        } else if (end >= 32 && file.Read(end - 32, tail, 32) &&
                   std::memcmp(tail, "APETAGEX", 8) == 0) {
            end -= Le32(tail + 12) + ((Le32(tail + 20) & 0x80000000u) != 0 ? 32 : 0);
        } else if (end >= 15 && file.Read(end - 15, tail, 15) &&
                   std::memcmp(tail + 6, "LYRICS200", 9) == 0) {
            std::int64_t size = 0;
            for (int i = 0; i < 6; ++i)
                size = size * 10 + (tail[i] >= '0' && tail[i] <= '9' ? tail[i] - '0' : 0);
            end -= size + 15;
        } else {
            break;
        }
    }
    return std::max<std::int64_t>(end, 0);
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

// The empty tag SDL reads in place of the file's own.
std::string EmptyTag() {
    return std::string("ID3\x04\0\0\0\0\0\x10", 10) + std::string(16, '\0');
}

// Whether the last bytes of what SDL reads (`count` of them, kTail at most) look like a tag to
// any of SDL_mixer's tag readers, at the places they look: ID3v1 at kTail bytes from the end,
// MusicMatch's footer at 48, APE's at 32, Lyrics3's end marker in the last 9.
bool LooksTagged(const unsigned char* tail, std::size_t count) {
    auto at = [tail, count](std::size_t fromEnd, const char* text) {
        return fromEnd <= count &&
               std::memcmp(tail + count - fromEnd, text, std::strlen(text)) == 0;
    };
    return at(kTail, "TAG") || at(48, "Brava Software") || at(32, "APETAGEX") ||
           at(9, "LYRICS200") || at(9, "LYRICSEND");
}

// Frames of silence like the file's first one (`header`), at the lowest bit rate or, in a
// free-format stream, of its frame length, so that the stream is measured the same again: all
// side information zero, so the decoder makes silence of them.
std::string SilentFrames(const unsigned char* header, const Frame& first) {
    const auto bitRate = static_cast<unsigned char>(first.freeBytes > 0 ? 0x00 : 0x10);
    const unsigned char h[4] = {0xFF, static_cast<unsigned char>(header[1] | 1),
                                static_cast<unsigned char>(bitRate | (header[2] & 0x0C)),
                                static_cast<unsigned char>(header[3] & 0xFC)};
    const int length = ParseHeader(h, first.freeBytes)->length;
    std::string frames;
    while (frames.size() < kSilentTail) {
        frames.append(reinterpret_cast<const char*>(h), sizeof h);
        frames.append(static_cast<std::size_t>(length) - sizeof h, '\0');
    }
    return frames;
}

// The walk through a file's frames from the first one on.
class Walk {
public:
    Walk(TMediaFile& file, std::int64_t start, const Frame& first)
        : file_(file), first_(first), at_(start) {}

    struct Step {
        std::int64_t at; // where the frame starts
        int length, samples;
    };

    // The next frame, after any tags and any damaged stretch before it (no longer than
    // `mostDamaged`); nothing once the frames have ended.
    std::optional<Step> Next(std::int64_t mostDamaged) {
        if (ended_)
            return std::nullopt;
        for (int tags = 0;; ++tags) {
            if (std::optional<Frame> frame = FrameAt(file_, at_, &first_)) {
                const Step step{at_, frame->length, frame->samples};
                at_ += frame->length;
                return step;
            }
            const std::optional<std::int64_t> tag =
                tags < kMostTags ? TagAt(file_, at_, false) : std::nullopt;
            if (tag) {
                at_ = SkipPadding(file_, at_ + *tag);
                continue;
            }
            const std::optional<std::int64_t> resumed = Resync(mostDamaged);
            if (!resumed) {
                ended_ = true;
                return std::nullopt;
            }
            damaged_ += *resumed - at_;
            at_ = *resumed;
        }
    }

    std::int64_t At() const { return at_; }
    std::int64_t Damaged() const { return damaged_; }

private:
    // Where frames run on again, or a tag starts, after the damaged stretch at at_.
    std::optional<std::int64_t> Resync(std::int64_t mostDamaged) {
        const std::int64_t limit = std::min(at_ + 1 + mostDamaged, file_.Size() - 3);
        unsigned char block[1024];
        for (std::int64_t from = at_ + 1; from < limit; from += sizeof block) {
            const auto count =
                static_cast<std::size_t>(std::min<std::int64_t>(sizeof block, limit - from));
            if (!file_.Read(from, block, count))
                return std::nullopt;
            for (std::size_t i = 0; i < count; ++i) {
                const std::int64_t candidate = from + static_cast<std::int64_t>(i);
                if ((block[i] == 0xFF && RunsFrom(file_, candidate, &first_)) ||
                    (block[i] == 'I' && TagAt(file_, candidate, false)))
                    return candidate;
            }
        }
        return std::nullopt;
    }

    TMediaFile& file_;
    Frame first_;
    std::int64_t at_;
    std::int64_t damaged_ = 0;
    bool ended_ = false;
};

// What SDL reads of a long piece of music: the tag of our own (if the file has tags), then the
// file's frames one after another as the walk finds them, then zeros up to the size the file
// would have without its tags. The frames are walked as far as SDL has read; the last kTail
// bytes, which the tag readers read at once, are the file's own then only when they look like
// no tag, and zero otherwise. Positions after the prefix are counted from the file's start, as
// if its first frame stood where it does: without a gap, each is the file's own.
class MusicStream : public TStream {
public:
    MusicStream(int fd, std::int64_t size, std::int64_t start, const Frame& first,
                std::string prefix)
        : file_(fd, size), start_(start), first_(first), prefix_(std::move(prefix)) {
        tailFrom_ = std::max(start_, size - static_cast<std::int64_t>(kTail));
        unsigned char tail[kTail] = {};
        const auto count = static_cast<std::size_t>(size - tailFrom_);
        tailClean_ = file_.Read(tailFrom_, tail, count) && !LooksTagged(tail, count);
        Restart();
    }

    std::int64_t Size() const override {
        return static_cast<std::int64_t>(prefix_.size()) + file_.Size() - start_;
    }

    bool Read(std::int64_t offset, unsigned char* out, std::size_t count) override {
        try {
            return ReadChecked(offset, out, count);
        } catch (const TRefusal&) {
            return false; // the file could not be read
        }
    }

private:
    struct Run {
        std::int64_t at, from, length; // where in what SDL reads, where in the file
    };

    bool ReadChecked(std::int64_t offset, unsigned char* out, std::size_t count) {
        const auto prefix = static_cast<std::int64_t>(prefix_.size());
        if (offset < prefix) {
            const auto n = static_cast<std::size_t>(
                std::min<std::int64_t>(prefix - offset, static_cast<std::int64_t>(count)));
            std::memcpy(out, prefix_.data() + offset, n);
            out += n;
            count -= n;
            offset += static_cast<std::int64_t>(n);
        }
        if (count == 0)
            return true;
        const std::int64_t from = start_ + offset - prefix;
        const std::int64_t to = from + static_cast<std::int64_t>(count);
        std::memset(out, 0, count);
        if (from >= tailFrom_ && packed_ < from && !ended_) {
            // The tag readers' look at the end, before the walk has come so far.
            return !tailClean_ || file_.Read(from, out, count);
        }
        if (from < forgotten_)
            Restart();
        while (!ended_ && packed_ < to) {
            const std::optional<Walk::Step> step = walk_->Next(kMostDamaged);
            if (!step) {
                ended_ = true;
                break;
            }
            if (!runs_.empty() && runs_.back().from + runs_.back().length == step->at)
                runs_.back().length += step->length;
            else
                runs_.push_back({packed_, step->at, step->length});
            packed_ += step->length;
            // Those the read asks for stay, however much it asks for.
            while (runs_.size() > 1 && runs_.front().at + runs_.front().length <
                                           std::min(from, packed_ - kRemembered)) {
                forgotten_ = runs_.front().at + runs_.front().length;
                runs_.pop_front();
            }
        }
        for (const Run& run : runs_) {
            const std::int64_t a = std::max(run.at, from), b = std::min(run.at + run.length, to);
            if (a < b && !file_.Read(run.from + (a - run.at), out + (a - from),
                                     static_cast<std::size_t>(b - a)))
                return false;
        }
        if (!tailClean_ && to > tailFrom_) {
            const std::int64_t a = std::max(from, tailFrom_);
            std::memset(out + (a - from), 0, static_cast<std::size_t>(to - a));
        }
        return true;
    }

    void Restart() {
        walk_.emplace(file_, start_, first_);
        runs_.clear();
        packed_ = forgotten_ = start_;
        ended_ = false;
    }

    TMediaFile file_;
    std::int64_t start_;
    Frame first_;
    std::string prefix_;
    std::int64_t tailFrom_ = 0;
    bool tailClean_ = false;
    std::optional<Walk> walk_;
    std::deque<Run> runs_;       // frames one after another
    std::int64_t packed_ = 0;    // where the frames walked so far end, in what SDL reads
    std::int64_t forgotten_ = 0; // where the remembered frames begin
    bool ended_ = false;
};

} // namespace

std::optional<TCheckedSound> CheckMp3(TMediaFile& file, TUse use) {
    std::int64_t start = SkipTags(file);
    unsigned char h[4];
    if (!file.Read(start, h, sizeof h))
        return std::nullopt;
    std::optional<Frame> first = FrameAt(file, start, nullptr);
    if (!first && start > 0) {
        // Junk after the tags, or a tag whose size falls short of its end: the first run of
        // frames not far behind.
        for (std::int64_t at = start + 1; at < std::min(start + kMostDamaged, file.Size()); ++at)
            if (file.Read(at, h, 1) && h[0] == 0xFF && RunsFrom(file, at, nullptr)) {
                start = at;
                first = FrameAt(file, at, nullptr);
                break;
            }
        if (!file.Read(start, h, sizeof h))
            return std::nullopt;
    }
    if (!first) {
        if (const std::optional<Frame> cut = ParseHeader(h, FreeFormatBytes(file, start, h)))
            if (start + cut->length > file.Size())
                throw TRefusal{kFirstFrameCut};
        return std::nullopt;
    }
    std::string prefix = start > 0 ? EmptyTag() : std::string();

    TCheckedSound sound;
    if (use == TUse::Music && file.Size() - start > kWalkedWhole) {
        sound.stream = [start, first = *first, prefix](int fd, std::int64_t size) {
            return std::make_unique<MusicStream>(fd, size, start, first, prefix);
        };
        return sound;
    }

    // Music that short cannot last long; only an effect is held to its length.
    const std::int64_t mostSamples = use == TUse::Effect
                                         ? std::int64_t{kEffectSeconds} * first->rate
                                         : std::numeric_limits<std::int64_t>::max();
    const std::optional<std::uint32_t> announced = XingFrames(file, start, *first);
    if (announced && std::int64_t{*announced} * first->samples > mostSamples)
        throw TRefusal{kTooLong};
    if (!prefix.empty())
        sound.pieces.push_back({std::move(prefix)});
    Walk walk(file, start, *first);
    std::int64_t samples = 0;
    while (const std::optional<Walk::Step> step =
               walk.Next(std::min(kMostDamaged, kMostDamagedInAll - walk.Damaged()))) {
        TPiece* last = sound.pieces.empty() ? nullptr : &sound.pieces.back();
        if (last != nullptr && last->bytes.empty() && last->offset + last->length == step->at)
            last->length += step->length;
        else
            sound.pieces.push_back({{}, step->at, step->length});
        samples += step->samples;
        if (samples > mostSamples)
            throw TRefusal{kTooLong};
    }
    if (AudioEnd(file) - walk.At() > kMostDamaged)
        throw TRefusal{kUnfollowable};

    // A free-format stream always ends in them too: the copy of a file of one frame is then
    // measured as the file was, from the header after its first frame.
    const TPiece& last = sound.pieces.back();
    unsigned char tail[kTail];
    if (first->freeBytes > 0 || last.length < static_cast<std::int64_t>(kTail) ||
        !file.Read(last.offset + last.length - static_cast<std::int64_t>(kTail), tail, kTail) ||
        LooksTagged(tail, kTail))
        sound.pieces.push_back({SilentFrames(h, *first)});
    return sound;
}

} // namespace mediacheck
