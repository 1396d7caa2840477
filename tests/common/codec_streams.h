// Ogg Vorbis, Opus and FLAC files made by the codecs' own encoders (libvorbisenc, libopus,
// libFLAC) and paged by libogg, for the tests and the structure-aware fuzzer: a tone of any
// length, format and layout, and the means to take it apart (the packets, the pages, the
// stream header) and put it together wrongly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace codec_streams {

// An encoded stream: its header packets and its audio packets, each with the position (in
// samples, as the format counts them) at its end.
struct Packets {
    std::vector<std::string> headers;
    std::vector<std::string> audio;
    std::vector<std::int64_t> ends;
};

// A 440 Hz tone at a quarter of full scale; silence when `silent`.
Packets Vorbis(int channels, long rate, double seconds, bool silent = false);
Packets Opus(int channels, double seconds, bool silent = false);

// Makes a stream of `seconds` from one: its audio packets repeated, with their positions, as a
// long stream would hold them (an encoder takes as long as the sound lasts).
Packets Repeated(const Packets& stream, double seconds, long rate);

// How the packets are laid out in pages.
struct Paging {
    int serial = 1;
    int packetsPerPage = 16;
    bool endOfStream = true;
    // Added to each page's position: a file that claims more (or fewer) samples than it holds.
    std::int64_t positionShift = 0;
    // Multiplies each page's position after the shift.
    double positionScale = 1;
};

// The pages of the stream, each whole with its checksum: the first header alone on the first
// page, the others on the next, the audio after.
std::vector<std::string> Pages(const Packets& stream, const Paging& paging = {});
std::string Join(const std::vector<std::string>& pages);
// Rewrites a page's checksum after its bytes were changed.
void Reseal(std::string& page);

// A FLAC file as libFLAC writes it: "fLaC", the stream header, a tag block, the frames.
struct Flac {
    int channels = 2;
    long rate = 44100;
    int bits = 16;
    double seconds = 1;
    bool silent = false;
    int blockSize = 4096;
};
std::string FlacFile(const Flac& flac);
// Where in a FLAC file the stream header's fields start.
inline constexpr std::size_t kStreamInfo = 8;
// Sets the total samples field of the stream header.
void SetFlacTotal(std::string& file, std::uint64_t samples);
// The file with a metadata block of the type and body put in after the stream header.
std::string WithFlacBlock(const std::string& file, int type, const std::string& body,
                          std::uint32_t claimedLength);

} // namespace codec_streams
