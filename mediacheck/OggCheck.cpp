// Ogg Vorbis and Opus: the pages are walked with libogg (which checks each page's checksum),
// each part's headers read by libvorbis or libopusfile, and the samples of every packet
// counted as the decoder will give them (libvorbis's block sizes, libopus's frame counts).
// libvorbisfile or libopusfile then opens the stretch that SDL is to read, as SDL's own decoder
// will, and must find the same parts, the same format and, within one packet, the same length.
// What is refused beyond what the libraries refuse: a hole in the pages, two streams at once,
// parts of another format or channel count, a packet of over 16 MB, and a length that the last
// page's position claims but the packets do not hold. SDL reads the file's own pages unchanged,
// up to the last whole one: a file cut short plays as far as it goes.
#include "mediacheck/CodecFile.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace mediacheck {
namespace {

constexpr const char* kBroken = "файл Ogg повреждён";
constexpr const char* kTwoStreams = "в файле Ogg несколько потоков сразу";
constexpr const char* kFormatChanges = "в файле Ogg звук меняет формат от части к части";
constexpr const char* kTooManyParts = "в файле Ogg больше 1024 частей";
constexpr const char* kPacketTooBig = "в файле Ogg пакет больше 16 МБ";
constexpr const char* kHeadersTooBig = "заголовки в файле Ogg вместе больше 16 МБ";
constexpr const char* kLengthLies = "длина звука в файле Ogg не сходится с его пакетами";
constexpr const char* kNoSound = "в файле Ogg нет звука";

constexpr int kMostParts = 1024;
constexpr long kMostPacket = 16L << 20;
constexpr long kReadBlock = 64 * 1024;
constexpr long kOpusRate = 48000; // libopusfile decodes every Opus stream at this rate

enum class Codec { Vorbis, Opus };

// One part of a chained file, as its packets tell it.
struct Part {
    int channels = 0;
    long rate = 0;
    int headers = 0;          // header packets read so far
    std::int64_t samples = 0; // what its audio packets decode to
    std::int64_t skipped = 0; // the samples an Opus stream's header says to drop at its start
    int previousBlock = 0;    // Vorbis: the size of the block before
    int longestPacket = 0;    // the most samples one packet gave
    int audio = 0;            // audio packets
    std::int64_t start = 0;   // where its first page begins in the file
    bool ended = false;
};

struct Sync {
    const TCodecs& c;
    ogg_sync_state sync{};
    ogg_stream_state stream{};
    bool streamOpen = false;
    vorbis_info info{};
    vorbis_comment comment{};
    bool vorbisOpen = false;
    std::int64_t headerBytes = 0; // of every part

    explicit Sync(const TCodecs& codecs) : c(codecs) { c.ogg_sync_init(&sync); }
    ~Sync() {
        CloseVorbis();
        if (streamOpen)
            c.ogg_stream_clear(&stream);
        c.ogg_sync_clear(&sync);
    }
    void StartStream(int serial) {
        if (streamOpen)
            c.ogg_stream_clear(&stream);
        c.ogg_stream_init(&stream, serial);
        streamOpen = true;
        CloseVorbis();
        c.vorbis_info_init(&info);
        c.vorbis_comment_init(&comment);
        vorbisOpen = true;
    }
    void CloseVorbis() {
        if (!vorbisOpen)
            return;
        c.vorbis_comment_clear(&comment);
        c.vorbis_info_clear(&info);
        vorbisOpen = false;
    }
};

bool StartsWith(const ogg_packet& packet, const char* magic, std::size_t length) {
    return packet.bytes >= static_cast<long>(length) &&
           std::memcmp(packet.packet, magic, length) == 0;
}

// Reads one packet of the part; `first` is the file's first part.
void ReadPacket(Sync& s, Codec codec, const Part& first, Part& part, ogg_packet& packet) {
    const TCodecs& c = s.c;
    if (part.headers == 0 && !(codec == Codec::Vorbis ? StartsWith(packet, "\x01vorbis", 7)
                                                      : StartsWith(packet, "OpusHead", 8)))
        throw TRefusal{kFormatChanges}; // a part of another codec
    if (part.headers < (codec == Codec::Vorbis ? 3 : 2)) {
        s.headerBytes += packet.bytes;
        if (s.headerBytes > kMostPacket)
            throw TRefusal{kHeadersTooBig};
        if (codec == Codec::Vorbis) {
            if (c.vorbis_synthesis_headerin(&s.info, &s.comment, &packet) != 0)
                throw TRefusal{kBroken};
            part.channels = s.info.channels;
            part.rate = s.info.rate;
        } else if (part.headers == 0) {
            OpusHead head{};
            if (c.opus_head_parse(&head, packet.packet, static_cast<std::size_t>(packet.bytes)) < 0)
                throw TRefusal{kBroken};
            part.channels = head.channel_count;
            part.rate = kOpusRate;
            part.skipped = head.pre_skip;
        } else if (!StartsWith(packet, "OpusTags", 8)) {
            throw TRefusal{kBroken};
        }
        if (part.headers++ == 0) { // the format, known from the first header
            CheckFormat("Ogg", part.channels, part.rate);
            if (part.channels != first.channels || part.rate != first.rate)
                throw TRefusal{kFormatChanges};
        }
        return;
    }
    int samples = 0;
    if (codec == Codec::Vorbis) {
        if (packet.bytes == 0) // no encoder writes one, and it would decode to nothing
            throw TRefusal{kBroken};
        const long block = c.vorbis_packet_blocksize(&s.info, &packet);
        if (block <= 0)
            throw TRefusal{kBroken};
        samples = part.previousBlock == 0 ? 0 : (part.previousBlock + static_cast<int>(block)) / 4;
        part.previousBlock = static_cast<int>(block);
    } else {
        samples = c.opus_packet_get_nb_samples(packet.packet, static_cast<opus_int32>(packet.bytes),
                                               kOpusRate);
        if (samples <= 0)
            throw TRefusal{kBroken};
    }
    part.samples += samples;
    part.longestPacket = std::max(part.longestPacket, samples);
    ++part.audio;
}

// Walks the pages of the file; returns where the last whole page ends. An effect's walk ends
// as soon as its packets hold more than an effect may.
std::int64_t WalkPages(TMediaFile& file, TUse use, const TCodecs& c, Codec codec,
                       std::vector<Part>& parts) {
    Sync s(c);
    TFileCursor cursor(file, file.Size());
    std::int64_t end = 0;
    bool hole = false; // bytes that are no page: only an end that is not Ogg may follow
    int serial = 0;
    std::int64_t before = 0; // the samples of the parts before this one
    for (;;) {
        ogg_page page;
        const int got = c.ogg_sync_pageout(&s.sync, &page);
        if (got == 0) {
            char* buffer = c.ogg_sync_buffer(&s.sync, kReadBlock);
            const std::size_t read =
                buffer != nullptr ? cursor.Read(buffer, kReadBlock) : std::size_t{0};
            if (read == 0) {
                cursor.Check();
                break;
            }
            if (hole && cursor.Position() - end > kMostJunk)
                throw TRefusal{kBroken};
            c.ogg_sync_wrote(&s.sync, static_cast<long>(read));
            continue;
        }
        if (got < 0) { // bytes skipped: junk at the end (a tag), or damage if pages follow
            if (parts.empty())
                throw TRefusal{kBroken};
            hole = true;
            continue;
        }
        if (hole)
            throw TRefusal{kBroken};
        // A part begins with a page of its own serial number; a part cut short before its end
        // may be followed by the next, as vorbisfile and opusfile read them.
        if (c.ogg_page_bos(&page) != 0) {
            if (parts.size() == kMostParts)
                throw TRefusal{kTooManyParts};
            if (!parts.empty())
                before += std::max<std::int64_t>(parts.back().samples - parts.back().skipped, 0);
            parts.emplace_back();
            parts.back().start = end;
            serial = c.ogg_page_serialno(&page);
            s.StartStream(serial);
        } else if (parts.empty() || parts.back().ended || c.ogg_page_serialno(&page) != serial) {
            throw TRefusal{kTwoStreams};
        }
        end += page.header_len + page.body_len;
        if (c.ogg_stream_pagein(&s.stream, &page) != 0)
            throw TRefusal{kBroken};
        Part& part = parts.back();
        ogg_packet packet;
        for (int out; (out = c.ogg_stream_packetout(&s.stream, &packet)) != 0;) {
            if (out < 0)
                throw TRefusal{kBroken};
            ReadPacket(s, codec, parts.front(), part, packet);
        }
        if (s.stream.body_fill - s.stream.body_returned > kMostPacket)
            throw TRefusal{kPacketTooBig};
        if (c.ogg_page_eos(&page) != 0)
            part.ended = true;
        if (part.rate > 0)
            CheckEffectLimits(use, before + part.samples - part.skipped, part.rate, part.channels);
    }
    // A last part cut off before its first audio packet plays as if it were not there (the
    // decoding libraries would refuse the whole file for it).
    const int headers = codec == Codec::Vorbis ? 3 : 2;
    if (parts.size() > 1 && (parts.back().headers < headers || parts.back().audio == 0)) {
        end = parts.back().start;
        parts.pop_back();
    }
    if (parts.empty())
        throw TRefusal{kBroken};
    for (const Part& part : parts) {
        if (part.headers < headers)
            throw TRefusal{kBroken};
        if (part.audio == 0)
            throw TRefusal{parts.size() == 1 ? kNoSound : kBroken};
    }
    return end;
}

// The libraries' callbacks over the stretch SDL reads.
std::size_t OvRead(void* out, std::size_t size, std::size_t count, void* cursor) {
    if (size == 0)
        return 0;
    return static_cast<TFileCursor*>(cursor)->Read(out, size * count) / size;
}
int OvSeek(void* cursor, ogg_int64_t offset, int whence) {
    return static_cast<TFileCursor*>(cursor)->Seek(offset, whence) ? 0 : -1;
}
long OvTell(void* cursor) {
    return static_cast<long>(static_cast<TFileCursor*>(cursor)->Position());
}
int OpRead(void* cursor, unsigned char* out, int count) {
    return static_cast<int>(
        static_cast<TFileCursor*>(cursor)->Read(out, static_cast<std::size_t>(count)));
}
int OpSeek(void* cursor, opus_int64 offset, int whence) {
    return static_cast<TFileCursor*>(cursor)->Seek(offset, whence) ? 0 : -1;
}
opus_int64 OpTell(void* cursor) {
    return static_cast<TFileCursor*>(cursor)->Position();
}

// The parts' lengths as the decoding library reckons them from the pages' positions; throws
// when it cannot open the stretch or finds other parts than the walk did.
std::vector<std::int64_t> LibraryLengths(TMediaFile& file, std::int64_t end, const TCodecs& c,
                                         Codec codec, const std::vector<Part>& parts) {
    TFileCursor cursor(file, end);
    std::vector<std::int64_t> lengths;
    const auto count = static_cast<int>(parts.size());
    if (codec == Codec::Vorbis) {
        OggVorbis_File vf;
        const ov_callbacks callbacks{OvRead, OvSeek, nullptr, OvTell};
        if (c.ov_open_callbacks(&cursor, &vf, nullptr, 0, callbacks) != 0) {
            cursor.Check();
            throw TRefusal{kBroken};
        }
        const std::unique_ptr<OggVorbis_File, int (*)(OggVorbis_File*)> open(&vf, c.ov_clear);
        if (c.ov_streams(&vf) != count)
            throw TRefusal{kBroken};
        for (int i = 0; i < count; ++i) {
            const vorbis_info* info = c.ov_info(&vf, i);
            if (info == nullptr || info->channels != parts[i].channels ||
                info->rate != parts[i].rate)
                throw TRefusal{kBroken};
            lengths.push_back(c.ov_pcm_total(&vf, i));
        }
    } else {
        const OpusFileCallbacks callbacks{OpRead, OpSeek, OpTell, nullptr};
        int error = 0;
        OggOpusFile* of = c.op_open_callbacks(&cursor, &callbacks, nullptr, 0, &error);
        if (of == nullptr) {
            cursor.Check();
            throw TRefusal{kBroken};
        }
        const std::unique_ptr<OggOpusFile, void (*)(OggOpusFile*)> open(of, c.op_free);
        if (c.op_link_count(of) != count)
            throw TRefusal{kBroken};
        for (int i = 0; i < count; ++i) {
            const OpusHead* head = c.op_head(of, i);
            if (head == nullptr || head->channel_count != parts[i].channels)
                throw TRefusal{kBroken};
            lengths.push_back(c.op_pcm_total(of, i));
        }
    }
    cursor.Check();
    return lengths;
}

} // namespace

std::optional<TCheckedSound> CheckOgg(TMediaFile& file, TUse use, const TCodecsLoader& codecs) {
    // SDL tells Opus from Vorbis by the header packet at the place where it stands when it is
    // alone on the first page, as the Opus format has it.
    unsigned char start[36];
    if (!file.Read(0, start, 4) || std::memcmp(start, "OggS", 4) != 0)
        return std::nullopt;
    if (!file.Read(0, start, sizeof start))
        throw TRefusal{kBroken};
    const bool alone = start[26] == 1;
    Codec codec;
    if (alone && std::memcmp(start + 28, "OpusHead", 8) == 0)
        codec = Codec::Opus;
    else if (alone && std::memcmp(start + 28, "\x01vorbis", 7) == 0)
        codec = Codec::Vorbis;
    else
        throw TRefusal{kNotSound}; // Ogg FLAC, Speex, a film: nothing SDL plays
    const TCodecs* c = codecs ? codecs() : nullptr;
    if (c == nullptr)
        throw TRefusal{kNoCodecs};

    std::vector<Part> parts;
    const std::int64_t end = WalkPages(file, use, *c, codec, parts);
    const std::vector<std::int64_t> lengths = LibraryLengths(file, end, *c, codec, parts);
    std::int64_t samples = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Part& part = parts[i];
        const std::int64_t walked = std::max<std::int64_t>(part.samples - part.skipped, 0);
        // The last page may cut the last packet short, and the first may start a little late;
        // more than a packet or two apart is a position that the packets do not bear out.
        if (lengths[i] < 0 || std::abs(walked - lengths[i]) > 2 * part.longestPacket)
            throw TRefusal{kLengthLies};
        samples += std::max(walked, lengths[i]);
    }
    if (samples == 0)
        throw TRefusal{kNoSound};
    CheckEffectLimits(use, samples, parts.front().rate, parts.front().channels);

    TCheckedSound sound;
    sound.pieces.push_back({{}, 0, end});
    return sound;
}

} // namespace mediacheck
