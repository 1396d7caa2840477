// FLAC: libFLAC reads the stream's header and then skips from frame to frame, reading each
// frame's header and checking its checksum without decoding it, so the samples are counted as
// the decoder will give them. What is refused beyond what libFLAC refuses: frames of another
// format than the stream's header, damage between frames (a stretch libFLAC loses its way in
// before it finds frames again, or over 1 MB of bytes after the last frame), and a header that
// gives the stream fewer samples than its frames hold. SDL reads a header written anew from what
// was checked, with none of the file's other metadata (tags, pictures, seek tables), then the
// file's frames unchanged, up to the end of the last whole one: a file cut short plays as far as it
// goes.
#include "mediacheck/CodecFile.h"

#include <cstring>
#include <memory>

namespace mediacheck {
namespace {

constexpr const char* kBroken = "файл FLAC повреждён";
constexpr const char* kFormatChanges = "в файле FLAC звук меняет формат от кадра к кадру";
constexpr const char* kLengthLies = "длина звука в заголовке FLAC меньше, чем в его кадрах";
constexpr const char* kNoSound = "в файле FLAC нет звука";

// The sample sizes SDL_mixer's FLAC decoder converts for the mixer (8 bits it plays as nothing).
bool Playable(unsigned bits) {
    return bits == 16 || bits == 24 || bits == 32;
}

struct Reading {
    TFileCursor cursor;
    std::optional<FLAC__StreamMetadata_StreamInfo> info;
    bool lost = false;        // libFLAC met bytes that are no frame
    std::int64_t lostAt = 0;  // where
    bool tooMuchJunk = false; // and searched on too far for a frame
};

Reading& Of(void* client) {
    return *static_cast<Reading*>(client);
}

FLAC__StreamDecoderReadStatus ReadBytes(const FLAC__StreamDecoder*, FLAC__byte out[],
                                        std::size_t* bytes, void* client) {
    Reading& reading = Of(client);
    if (reading.lost && reading.cursor.Position() - reading.lostAt > kMostJunk) {
        reading.tooMuchJunk = true;
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    *bytes = *bytes == 0 ? 0 : reading.cursor.Read(out, *bytes);
    return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                       : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}
FLAC__StreamDecoderSeekStatus SeekTo(const FLAC__StreamDecoder*, FLAC__uint64 offset,
                                     void* client) {
    return Of(client).cursor.Seek(static_cast<std::int64_t>(offset), SEEK_SET)
               ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
               : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}
FLAC__StreamDecoderTellStatus Tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client) {
    *offset = static_cast<FLAC__uint64>(Of(client).cursor.Position());
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}
FLAC__StreamDecoderLengthStatus Length(const FLAC__StreamDecoder*, FLAC__uint64* length,
                                       void* client) {
    *length = static_cast<FLAC__uint64>(Of(client).cursor.End());
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}
FLAC__bool AtEnd(const FLAC__StreamDecoder*, void* client) {
    const TFileCursor& cursor = Of(client).cursor;
    return cursor.Position() >= cursor.End();
}
FLAC__StreamDecoderWriteStatus Write(const FLAC__StreamDecoder*, const FLAC__Frame*,
                                     const FLAC__int32* const[], void*) {
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT; // nothing is decoded here
}
void Metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client) {
    if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
        Of(client).info = metadata->data.stream_info;
}
void Error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) {
    Reading& reading = Of(client);
    if (!reading.lost)
        reading.lostAt = reading.cursor.Position();
    reading.lost = true;
}

// Big-endian fields of any width, as the header packs them.
class Bits {
public:
    void Put(std::uint64_t value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            byte_ = static_cast<unsigned char>((byte_ << 1) | ((value >> i) & 1));
            if (++filled_ == 8) {
                out_ += static_cast<char>(byte_);
                byte_ = 0;
                filled_ = 0;
            }
        }
    }
    const std::string& Bytes() const { return out_; }

private:
    std::string out_;
    unsigned char byte_ = 0;
    int filled_ = 0;
};

// The stream's header as SDL reads it: the one metadata block, and no checksum of the samples
// (all zeros: none known), so the decoder takes the frames as they are.
std::string Header(const FLAC__StreamMetadata_StreamInfo& info, unsigned minBlock,
                   unsigned maxBlock, std::int64_t samples) {
    Bits bits;
    bits.Put(1, 1); // the last metadata block
    bits.Put(FLAC__METADATA_TYPE_STREAMINFO, 7);
    bits.Put(FLAC__STREAM_METADATA_STREAMINFO_LENGTH, 24);
    bits.Put(minBlock, 16);
    bits.Put(maxBlock, 16);
    bits.Put(0, 24); // frame sizes: unknown
    bits.Put(0, 24);
    bits.Put(info.sample_rate, 20);
    bits.Put(info.channels - 1, 3);
    bits.Put(info.bits_per_sample - 1, 5);
    bits.Put(static_cast<std::uint64_t>(samples), 36);
    bits.Put(0, 64);
    bits.Put(0, 64);
    return "fLaC" + bits.Bytes();
}

} // namespace

std::optional<TCheckedSound> CheckFlac(TMediaFile& file, TUse use, const TCodecsLoader& codecs) {
    unsigned char magic[4];
    if (!file.Read(0, magic, sizeof magic) || std::memcmp(magic, "fLaC", 4) != 0)
        return std::nullopt;
    const TCodecs* loaded = codecs ? codecs() : nullptr;
    if (loaded == nullptr)
        throw TRefusal{kNoCodecs};
    const TCodecs& c = *loaded;

    const std::unique_ptr<FLAC__StreamDecoder, void (*)(FLAC__StreamDecoder*)> decoder(
        c.FLAC__stream_decoder_new(), c.FLAC__stream_decoder_delete);
    if (decoder == nullptr)
        throw TRefusal{kBroken};
    FLAC__StreamDecoder* d = decoder.get();
    c.FLAC__stream_decoder_set_md5_checking(d, false);
    c.FLAC__stream_decoder_set_metadata_ignore_all(d); // tags and pictures are skipped unread
    c.FLAC__stream_decoder_set_metadata_respond(d, FLAC__METADATA_TYPE_STREAMINFO);
    Reading reading{TFileCursor(file, file.Size()), std::nullopt};
    if (c.FLAC__stream_decoder_init_stream(d, ReadBytes, SeekTo, Tell, Length, AtEnd, Write,
                                           Metadata, Error,
                                           &reading) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        throw TRefusal{kBroken};
    const bool read = c.FLAC__stream_decoder_process_until_end_of_metadata(d);
    reading.cursor.Check();
    FLAC__uint64 first = 0;
    if (!read || !reading.info || reading.lost ||
        c.FLAC__stream_decoder_get_state(d) != FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC ||
        !c.FLAC__stream_decoder_get_decode_position(d, &first))
        throw TRefusal{kBroken};
    const FLAC__StreamMetadata_StreamInfo& info = *reading.info;
    CheckFormat("FLAC", static_cast<int>(info.channels), static_cast<long>(info.sample_rate));
    if (!Playable(info.bits_per_sample))
        throw TRefusal{"в файле FLAC " + std::to_string(info.bits_per_sample) +
                       " бит на отсчёт, а SDL играет 16, 24 или 32"};

    std::int64_t samples = 0;
    FLAC__uint64 end = first;
    unsigned minBlock = 0, maxBlock = 0, last = 0;
    for (;;) {
        const bool skipped = c.FLAC__stream_decoder_skip_single_frame(d);
        reading.cursor.Check();
        const FLAC__StreamDecoderState state = c.FLAC__stream_decoder_get_state(d);
        if (state == FLAC__STREAM_DECODER_END_OF_STREAM)
            break; // bytes after the last frame that are none (a tag, a frame cut off) go unread
        if (!skipped || reading.lost ||
            (state != FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC &&
             state != FLAC__STREAM_DECODER_READ_FRAME))
            throw TRefusal{kBroken};
        if (c.FLAC__stream_decoder_get_channels(d) != info.channels ||
            c.FLAC__stream_decoder_get_sample_rate(d) != info.sample_rate ||
            c.FLAC__stream_decoder_get_bits_per_sample(d) != info.bits_per_sample)
            throw TRefusal{kFormatChanges};
        const unsigned block = c.FLAC__stream_decoder_get_blocksize(d);
        if (last != 0) // every block but the last counts towards the smallest
            minBlock = minBlock == 0 ? last : std::min(minBlock, last);
        maxBlock = std::max(maxBlock, block);
        last = block;
        samples += block;
        CheckEffectLimits(use, samples, static_cast<long>(info.sample_rate),
                          static_cast<int>(info.channels));
        if (!c.FLAC__stream_decoder_get_decode_position(d, &end))
            throw TRefusal{kBroken};
    }
    if (samples == 0)
        throw TRefusal{kNoSound};
    if (info.total_samples != 0 &&
        static_cast<std::int64_t>(info.total_samples) + maxBlock < samples)
        throw TRefusal{kLengthLies};

    TCheckedSound sound;
    minBlock = std::max(minBlock == 0 ? last : minBlock, 16u);
    sound.pieces.push_back({Header(info, minBlock, std::max(maxBlock, minBlock), samples)});
    sound.pieces.push_back(
        {{}, static_cast<std::int64_t>(first), static_cast<std::int64_t>(end - first)});
    return sound;
}

} // namespace mediacheck
