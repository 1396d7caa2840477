/*
 * Builds short Ogg Vorbis, Opus and FLAC streams in memory from a 440 Hz tone or silence, using
 * the real encoders. For Ogg, an encoder first yields bare packets, each with the sample position
 * at its end; these can be lengthened by repetition before libogg lays them out in pages, which
 * are then joined into one file. Positions can be altered page by page, and a page changed that
 * way has its checksum computed again. FLAC comes out as a whole file, whose stream header and
 * metadata blocks are then edited in place. An encoder that refuses the format ends in a
 * runtime_error.
 */
#include "tests/common/codec_streams.h"

#include <FLAC/stream_encoder.h>
#include <ogg/ogg.h>
#include <opus/opus.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

namespace codec_streams {
namespace {

constexpr long kOpusRate = 48000;
constexpr int kOpusFrame = 960; // 20 ms
constexpr int kOpusPreSkip = 312;

// The value depends only on the sample's index, so blocks of any length join without a click. A
// negative index is fine: Opus starts at -312.
double Tone(long i, long rate, bool silent) {
    return silent ? 0.0 : 0.25 * std::sin(2 * std::numbers::pi * 440.0 * double(i) / double(rate));
}

std::string Bytes(const unsigned char* data, long length) {
    return {reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)};
}

// Lowest byte first: 312 in two bytes gives 0x38, 0x01.
void PutLe(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

} // namespace

// The packets' memory belongs to libvorbis and is reused, so each is copied out before the encoder
// goes on.
Packets Vorbis(int channels, long rate, double seconds, bool silent) {
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, 0.1f) != 0)
        throw std::runtime_error("libvorbisenc takes no such format");
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    Packets out;
    ogg_packet h[3];
    vorbis_analysis_headerout(&dsp, &comment, &h[0], &h[1], &h[2]);
    for (const ogg_packet& p : h)
        out.headers.push_back(Bytes(p.packet, p.bytes));

    const long total = std::lround(seconds * double(rate));
    // A round with nothing left to feed still runs: it tells the encoder that the stream ended,
    // and the loop below then drains the packets held back. At 44100 Hz, 0.05 s is 2205 samples,
    // fed as 1024, 1024, 157 and then the end.
    for (long at = 0;;) {
        const long n = std::min<long>(1024, total - at);
        if (n <= 0) {
            vorbis_analysis_wrote(&dsp, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
            for (long i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = static_cast<float>(Tone(at + i, rate, silent));
            vorbis_analysis_wrote(&dsp, static_cast<int>(n));
            at += n;
        }
        // One block of input may free no packet or several. The packet goes through the bitrate
        // manager, which is why vorbis_analysis gets no packet to fill.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet p;
            while (vorbis_bitrate_flushpacket(&dsp, &p) != 0) {
                out.audio.push_back(Bytes(p.packet, p.bytes));
                out.ends.push_back(p.granulepos);
            }
        }
        if (n <= 0)
            break;
    }
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

// The two headers are written by hand, since libopus makes only the audio packets. The first comes
// to 19 bytes, with its numbers in little-endian order.
Packets Opus(int channels, double seconds, bool silent) {
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(kOpusRate, channels, OPUS_APPLICATION_AUDIO, &error);
    if (encoder == nullptr)
        throw std::runtime_error("libopus takes no such format");
    Packets out;
    std::string head = "OpusHead";
    head += '\x01';
    head += static_cast<char>(channels);
    PutLe(head, kOpusPreSkip, 2);
    PutLe(head, kOpusRate, 4);
    PutLe(head, 0, 2); // gain
    head += '\0';      // one stream, mono or stereo
    out.headers.push_back(head);
    std::string tags = "OpusTags";
    // The length of the vendor text, the text itself, then a count of no comments.
    PutLe(tags, 4, 4);
    tags += "test";
    PutLe(tags, 0, 4);
    out.headers.push_back(tags);

    // Opus positions count the pre-skip too. For 0.1 s the total is 4800 + 312 = 5112: six frames,
    // ending at 960, 1920 and so on to 4800, then 5112.
    const long total = std::lround(seconds * kOpusRate) + kOpusPreSkip;
    std::vector<float> frame(static_cast<std::size_t>(kOpusFrame * channels));
    unsigned char packet[4000];
    for (long at = 0; at < total; at += kOpusFrame) {
        for (int i = 0; i < kOpusFrame; ++i)
            for (int c = 0; c < channels; ++c)
                frame[static_cast<std::size_t>(i * channels + c)] =
                    static_cast<float>(Tone(at + i - kOpusPreSkip, kOpusRate, silent));
        const int bytes =
            opus_encode_float(encoder, frame.data(), kOpusFrame, packet, sizeof packet);
        if (bytes < 0)
            throw std::runtime_error("libopus did not encode");
        out.audio.push_back(Bytes(packet, bytes));
        // The encoder takes only whole frames, so the last one is full of tone and its end
        // position says how much of it counts.
        out.ends.push_back(std::min(at + kOpusFrame, total));
    }
    opus_encoder_destroy(encoder);
    return out;
}

// Needs at least two audio packets when the first does not reach the wanted length. Each copy
// advances the position by what its original gave: Opus frames of 960 fill one second at 48000
// with 50 packets.
Packets Repeated(const Packets& stream, double seconds, long rate) {
    // The first packet of a Vorbis stream gives nothing and the last may be cut short by its
    // position: the ones between are repeated.
    Packets out{stream.headers, {stream.audio.front()}, {stream.ends.front()}};
    const std::size_t last = stream.audio.size() > 2 ? stream.audio.size() - 1 : 2;
    const auto want = static_cast<std::int64_t>(seconds * double(rate));
    for (std::size_t i = 0; out.ends.back() < want; ++i) {
        // With five packets, last is 4 and k runs 1, 2, 3, 1, 2, 3; with two or three packets only
        // packet 1 is repeated.
        const std::size_t k = 1 + i % (last - 1);
        out.audio.push_back(stream.audio[k]);
        out.ends.push_back(out.ends.back() + stream.ends[k] - stream.ends[k - 1]);
    }
    // Three headers mean Vorbis; Opus has two, and its frames all have one length, so its sums
    // already hold.
    if (stream.headers.size() != 3)
        return out;
    // A Vorbis packet gives a quarter of its block and of the block before: where blocks of
    // both sizes meet again in another order, the positions are counted anew.
    vorbis_info info;
    vorbis_info_init(&info);
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    // The block sizes stand in the headers, so these must be read before any packet's block can be
    // measured. libvorbis accepts the first header only when it is marked as the beginning of the
    // stream.
    for (std::size_t i = 0; i < 3; ++i) {
        ogg_packet p{};
        p.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(stream.headers[i].data()));
        p.bytes = static_cast<long>(stream.headers[i].size());
        p.b_o_s = i == 0;
        vorbis_synthesis_headerin(&info, &comment, &p);
    }
    long previous = 0;
    std::int64_t position = 0;
    for (std::size_t i = 0; i < out.audio.size(); ++i) {
        ogg_packet p{};
        p.packet = reinterpret_cast<unsigned char*>(out.audio[i].data());
        p.bytes = static_cast<long>(out.audio[i].size());
        const long block = vorbis_packet_blocksize(&info, &p);
        // The first packet gives no samples. Blocks of 256, 2048 and 2048 end at 0, 576 and 1600.
        position += previous == 0 ? 0 : (previous + block) / 4;
        previous = block;
        out.ends[i] = position;
    }
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

// The first header gets a page of its own and the others follow together, so that audio begins on
// a fresh page. packetsPerPage must be at least 1.
std::vector<std::string> Pages(const Packets& stream, const Paging& paging) {
    ogg_stream_state os;
    ogg_stream_init(&os, paging.serial);
    std::vector<std::string> pages;
    ogg_page page;
    // Repeats until libogg has nothing left, because the packets waiting may need more than one
    // page.
    auto take = [&](int (*out)(ogg_stream_state*, ogg_page*)) {
        while (out(&os, &page) != 0) {
            std::string bytes =
                Bytes(page.header, page.header_len) + Bytes(page.body, page.body_len);
            const std::int64_t position = ogg_page_granulepos(&page);
            // Header pages stand at 0 and a page on which no packet ends at -1; both keep their
            // position.
            if (position > 0 && (paging.positionShift != 0 || paging.positionScale != 1)) {
                // The shift comes before the scale: 960 shifted by 40 and doubled is 2000.
                const auto moved = static_cast<std::int64_t>(
                    double(position + paging.positionShift) * paging.positionScale);
                // The position is the eight little-endian bytes from byte 6 of the page header,
                // which the checksum covers.
                for (int i = 0; i < 8; ++i)
                    bytes[6 + i] = static_cast<char>((moved >> (8 * i)) & 0xFF);
                Reseal(bytes);
            }
            pages.push_back(bytes);
        }
    };
    std::int64_t number = 0;
    for (std::size_t i = 0; i < stream.headers.size(); ++i) {
        ogg_packet p{};
        p.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(stream.headers[i].data()));
        p.bytes = static_cast<long>(stream.headers[i].size());
        p.b_o_s = i == 0;
        p.granulepos = 0;
        p.packetno = number++;
        ogg_stream_packetin(&os, &p);
        if (i == 0 || i + 1 == stream.headers.size())
            take(ogg_stream_flush);
    }
    for (std::size_t i = 0; i < stream.audio.size(); ++i) {
        ogg_packet p{};
        p.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(stream.audio[i].data()));
        p.bytes = static_cast<long>(stream.audio[i].size());
        p.e_o_s = paging.endOfStream && i + 1 == stream.audio.size();
        p.granulepos = stream.ends[i];
        p.packetno = number++;
        ogg_stream_packetin(&os, &p);
        if ((i + 1) % static_cast<std::size_t>(paging.packetsPerPage) == 0)
            take(ogg_stream_flush);
    }
    // Puts out the packets of a last page that was not filled; it does nothing after an exact
    // multiple.
    take(ogg_stream_flush);
    ogg_stream_clear(&os);
    return pages;
}

std::string Join(const std::vector<std::string>& pages) {
    std::string out;
    for (const std::string& page : pages)
        out += page;
    return out;
}

// Takes exactly one page, as all that follows the header counts as its body. Byte 26 holds the
// number of segment sizes after the 27 fixed bytes: with 3 of them the body starts at 30. The
// checksum is written into the string itself.
void Reseal(std::string& bytes) {
    ogg_page page;
    const std::size_t header = 27 + static_cast<unsigned char>(bytes[26]);
    page.header = reinterpret_cast<unsigned char*>(bytes.data());
    page.header_len = static_cast<long>(header);
    page.body = reinterpret_cast<unsigned char*>(bytes.data() + header);
    page.body_len = static_cast<long>(bytes.size() - header);
    ogg_page_checksum_set(&page);
}

std::string FlacFile(const Flac& flac) {
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(encoder, static_cast<unsigned>(flac.channels));
    FLAC__stream_encoder_set_bits_per_sample(encoder, static_cast<unsigned>(flac.bits));
    FLAC__stream_encoder_set_sample_rate(encoder, static_cast<unsigned>(flac.rate));
    FLAC__stream_encoder_set_blocksize(encoder, static_cast<unsigned>(flac.blockSize));
    FLAC__stream_encoder_set_compression_level(encoder, 0);
    // Lets the encoder take block sizes and formats outside the streamable subset, which it would
    // otherwise refuse.
    FLAC__stream_encoder_set_streamable_subset(encoder, false);
    const auto total = static_cast<std::uint64_t>(std::llround(flac.seconds * double(flac.rate)));
    FLAC__stream_encoder_set_total_samples_estimate(encoder, total);
    std::string out;
    auto write = [](const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes, uint32_t,
                    uint32_t, void* client) {
        static_cast<std::string*>(client)->append(reinterpret_cast<const char*>(buffer), bytes);
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    };
    // With no seek callback the encoder cannot return to the stream header at the end, so the
    // total set above is what stays in it.
    if (FLAC__stream_encoder_init_stream(encoder, write, nullptr, nullptr, nullptr, &out) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        throw std::runtime_error("libFLAC takes no such format");
    // The largest sample of the given width: 32767 for 16 bits, so the quarter-height tone peaks
    // near 8192.
    const double scale = std::ldexp(1.0, flac.bits - 1) - 1;
    std::vector<FLAC__int32> block;
    for (std::uint64_t at = 0; at < total;) {
        const std::uint64_t n = std::min<std::uint64_t>(4096, total - at);
        block.clear();
        for (std::uint64_t i = 0; i < n; ++i)
            for (int c = 0; c < flac.channels; ++c)
                block.push_back(static_cast<FLAC__int32>(
                    std::lround(scale * Tone(static_cast<long>(at + i), flac.rate, flac.silent))));
        // The count is per channel, while the block holds n samples for each channel, interleaved.
        // The encoder gathers them into its own block size.
        FLAC__stream_encoder_process_interleaved(encoder, block.data(), static_cast<uint32_t>(n));
        at += n;
    }
    // Writes the last, partly filled block to out, so it must come before the string is returned.
    FLAC__stream_encoder_finish(encoder);
    FLAC__stream_encoder_delete(encoder);
    return out;
}

void SetFlacTotal(std::string& file, std::uint64_t samples) {
    // 36 bits from the low nibble of byte 13 of the stream header.
    auto* info = reinterpret_cast<unsigned char*>(file.data() + kStreamInfo);
    // The high nibble belongs to the sample width and is kept. A total of 0x123456789 puts 1 in
    // the low nibble and 23 45 67 89 in the next four bytes; bits above the 36th are dropped.
    info[13] = static_cast<unsigned char>((info[13] & 0xF0) | ((samples >> 32) & 0x0F));
    for (int i = 0; i < 4; ++i)
        info[14 + i] = static_cast<unsigned char>((samples >> (8 * (3 - i))) & 0xFF);
}

// The length written is the claimed one, in three bytes with the highest first, whatever the
// body's real size, so the two can be made to disagree.
std::string WithFlacBlock(const std::string& file, int type, const std::string& body,
                          std::uint32_t claimedLength) {
    // libFLAC writes a tag block after the stream header, so the new block is not the last.
    std::string out = file;
    std::string block(1, static_cast<char>(type));
    for (int shift : {16, 8, 0})
        block += static_cast<char>((claimedLength >> shift) & 0xFF);
    // The stream header's body is 34 bytes long, so the new block lands directly after it.
    return out.insert(kStreamInfo + 34, block + body);
}

} // namespace codec_streams
