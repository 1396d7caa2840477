// Ogg Vorbis, Opus and FLAC files for the tables of the audio and reliability tests: ordinary
// ones as their encoders write them, and hostile ones, each wrong in one way.
#pragma once

#include "tests/common/codec_streams.h"

#include <cstdint>
#include <string>
#include <vector>

namespace codec_files {

namespace cs = codec_streams;

inline std::string Ogg(const cs::Packets& stream, const cs::Paging& paging = {}) {
    return cs::Join(cs::Pages(stream, paging));
}

// A second of a 440 Hz tone in each format.
inline std::string VorbisTone(double seconds = 1) {
    return Ogg(cs::Vorbis(2, 44100, seconds));
}
inline std::string OpusTone(double seconds = 1) {
    return Ogg(cs::Opus(2, seconds));
}
inline std::string FlacTone(double seconds = 1) {
    return cs::FlacFile({.seconds = seconds});
}

// Three minutes and a second of each: a second's packets repeated for Vorbis and Opus.
inline std::string LongVorbis() {
    return Ogg(cs::Repeated(cs::Vorbis(1, 8000, 1), 181, 8000), {.packetsPerPage = 64});
}
inline std::string LongOpus() {
    return Ogg(cs::Repeated(cs::Opus(1, 1), 181, 48000), {.packetsPerPage = 64});
}
inline std::string LongFlac() {
    return cs::FlacFile({.channels = 1, .rate = 8000, .seconds = 181, .silent = true});
}
// Eleven seconds of eight channels at 384 kHz: more samples than an effect may hold.
inline std::string HugeFlac() {
    return cs::FlacFile({.channels = 8, .rate = 384'000, .seconds = 11, .silent = true});
}

// Vorbis whose identification header says the rate is `rate`.
inline std::string VorbisAtRate(std::uint32_t rate) {
    cs::Packets stream = cs::Vorbis(1, 44100, 0.2);
    for (int i = 0; i < 4; ++i)
        stream.headers[0][12 + i] = static_cast<char>((rate >> (8 * i)) & 0xFF);
    return Ogg(stream);
}

// Opus whose header names nine channels, in nine streams of the format's free mapping.
inline std::string OpusOfNineChannels() {
    cs::Packets stream = cs::Opus(1, 0.2);
    std::string& head = stream.headers[0];
    head[9] = 9;
    head.back() = static_cast<char>(255); // mapping family
    head += std::string("\x09\x00", 2);   // streams, coupled ones
    for (char c = 0; c < 9; ++c)
        head += c;
    return Ogg(stream);
}

// A comment header of 17 MB.
inline std::string VorbisWithHugeComments() {
    cs::Packets stream = cs::Vorbis(1, 22050, 0.2);
    stream.headers[1] = stream.headers[1].substr(0, 7) + std::string(17 << 20, 'x');
    return Ogg(stream);
}

// Two parts of a chained file, the second of another format.
inline std::string ChainChangingFormat() {
    return Ogg(cs::Vorbis(1, 22050, 0.3)) + Ogg(cs::Vorbis(2, 44100, 0.3), {.serial = 2});
}
inline std::string ChainOfVorbisThenOpus() {
    return Ogg(cs::Vorbis(2, 48000, 0.3)) + Ogg(cs::Opus(2, 0.3), {.serial = 2});
}
// One format throughout: plays as the two parts one after the other.
inline std::string ChainOfOneFormat(double seconds) {
    const cs::Packets part = cs::Vorbis(2, 44100, seconds / 2);
    return Ogg(part) + Ogg(part, {.serial = 2});
}
// A chained Opus file whose last part is cut off after its headers.
inline std::string OpusChainEndingInHeaders(double seconds) {
    const std::vector<std::string> next = cs::Pages(cs::Opus(2, 0.2), {.serial = 2});
    return OpusTone(seconds) + next[0] + next[1];
}
inline std::string ChainOfParts(int parts) {
    const cs::Packets part = cs::Vorbis(1, 8000, 0.01, true);
    std::string out;
    for (int i = 0; i < parts; ++i)
        out += Ogg(part, {.serial = i + 1});
    return out;
}

// Two streams whose pages take turns.
inline std::string TwoStreamsAtOnce() {
    const std::vector<std::string> a = cs::Pages(cs::Vorbis(1, 22050, 0.5));
    const std::vector<std::string> b = cs::Pages(cs::Vorbis(1, 22050, 0.5), {.serial = 2});
    std::string out;
    for (std::size_t i = 0; i < a.size() || i < b.size(); ++i)
        out += (i < a.size() ? a[i] : "") + (i < b.size() ? b[i] : "");
    return out;
}

// A page in the middle whose bytes no longer match its checksum.
inline std::string OggWithADamagedPage() {
    std::vector<std::string> pages = cs::Pages(cs::Vorbis(2, 44100, 2), {.packetsPerPage = 4});
    std::string& page = pages[pages.size() / 2];
    page[page.size() / 2] = static_cast<char>(page[page.size() / 2] ^ 0x55);
    return cs::Join(pages);
}

// Pages whose positions claim `scale` times the samples the packets hold.
inline std::string VorbisClaiming(double scale) {
    return Ogg(cs::Vorbis(2, 44100, 2), {.positionScale = scale});
}

// A FLAC file whose header gives it half the samples its frames hold.
inline std::string FlacClaimingHalf() {
    std::string flac = FlacTone(2);
    cs::SetFlacTotal(flac, 44100);
    return flac;
}
// A metadata block whose length runs past the end of the file.
inline std::string FlacWithABlockPastItsEnd() {
    return cs::WithFlacBlock(FlacTone(0.2), 1, std::string(100, '\0'), 0xFFFFFF);
}
// Frames of a stereo stream after those of a mono one.
inline std::string FlacChangingChannels() {
    const std::string mono = cs::FlacFile({.channels = 1, .seconds = 0.5});
    const std::string stereo = FlacTone(0.5);
    const std::size_t frames = stereo.find("\xFF\xF8", cs::kStreamInfo + 34);
    return mono + stereo.substr(frames);
}
// Bytes of noise in place of a stretch in the middle of the frames.
inline std::string FlacWithDamage() {
    std::string flac = FlacTone(2);
    for (std::size_t i = 0; i < 2000; ++i)
        flac[flac.size() / 2 + i] = static_cast<char>((i * 7919) & 0xFF);
    return flac;
}
// An ID3v1 tag, as some taggers leave one at the end of any file.
inline std::string Id3v1() {
    std::string tag = "TAGA tone";
    tag.resize(128, '\0');
    return tag;
}
// Tags, a picture and an ID3v1 tag at the end.
inline std::string TaggedFlac(double seconds) {
    return cs::WithFlacBlock(FlacTone(seconds), 6, std::string(100'000, 'p'), 100'000) + Id3v1();
}

// A file cut in the middle of a page or frame after `fraction` of it; `seconds` is what its
// whole pages hold.
inline std::string CutVorbis(double fraction, double* seconds) {
    const std::vector<std::string> pages =
        cs::Pages(cs::Vorbis(2, 44100, 2), {.packetsPerPage = 8});
    const std::string whole = cs::Join(pages);
    const auto cut = static_cast<std::size_t>(double(whole.size()) * fraction);
    std::size_t end = 0;
    std::int64_t position = 0;
    for (const std::string& page : pages) {
        if (end + page.size() > cut)
            break;
        end += page.size();
        for (int i = 7; i >= 0; --i)
            position = (position << 8) | static_cast<unsigned char>(page[6 + i]);
    }
    *seconds = double(position) / 44100;
    return whole.substr(0, cut);
}

} // namespace codec_files
