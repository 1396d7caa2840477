#include "fuzz/media_builder.h"

#include "fuzz/codec_builder.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace {

using Values = std::initializer_list<std::uint32_t>;

// A field: mostly one of the usual values, else a boundary of its width, else anything. An
// input that has run out gives the first usual value, so short inputs still build sound files.
std::uint32_t Field(FuzzedDataProvider& in, Values usual, int bits = 32) {
    const std::uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    switch (in.ConsumeIntegralInRange(0, 7)) {
    case 5: {
        const std::uint32_t edges[] = {0, 1, 2, mask, mask - 1, mask >> 1, (mask >> 1) + 1};
        return edges[in.ConsumeIntegralInRange<std::size_t>(0, std::size(edges) - 1)] & mask;
    }
    case 6:
        return in.ConsumeIntegral<std::uint32_t>() & mask;
    case 7:
        return in.ConsumeIntegralInRange<std::uint32_t>(0, 64) & mask;
    default:
        return *(usual.begin() + in.ConsumeIntegralInRange<std::size_t>(0, usual.size() - 1));
    }
}

void PutLe(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void PutBe(std::string& out, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string Bytes(FuzzedDataProvider& in, std::size_t most) {
    return in.ConsumeBytesAsString(in.ConsumeIntegralInRange<std::size_t>(0, most));
}

// A length field: usually the true one, sometimes off by a little or by a lot.
std::uint32_t Length(FuzzedDataProvider& in, std::size_t real) {
    switch (in.ConsumeIntegralInRange(0, 9)) {
    case 0:
        return Field(in, {static_cast<std::uint32_t>(real)});
    case 1:
        return static_cast<std::uint32_t>(real + in.ConsumeIntegralInRange(1, 16));
    case 2:
        return static_cast<std::uint32_t>(real - std::min<std::size_t>(real, 1));
    default:
        return static_cast<std::uint32_t>(real);
    }
}

// ---- WAV

std::string WavChunk(FuzzedDataProvider& in, const char* id, const std::string& body) {
    std::string out = id;
    PutLe(out, Length(in, body.size()), 4);
    out += body;
    if ((body.size() & 1) != 0 && in.ConsumeBool())
        out += '\0';
    return out;
}

std::string WavFormat(FuzzedDataProvider& in) {
    const std::uint32_t code = Field(in, {1, 1, 3, 6, 7, 0xFFFE, 2, 0x11, 0x55}, 16);
    const std::uint32_t channels = Field(in, {1, 2, 2, 6, 8, 9}, 16);
    const std::uint32_t rate =
        Field(in, {8000, 11025, 22050, 44100, 48000, 96000, 384000, 1000, 999, 384001, 1});
    const std::uint32_t bits = Field(in, {8, 16, 24, 32, 64, 12, 4}, 16);
    const std::uint32_t align = in.ConsumeBool() ? channels * bits / 8 : Field(in, {1, 2, 4}, 16);
    std::string f;
    PutLe(f, code, 2);
    PutLe(f, channels, 2);
    PutLe(f, rate, 4);
    PutLe(f, in.ConsumeBool() ? rate * align : Field(in, {88200}), 4);
    PutLe(f, align, 2);
    PutLe(f, bits, 2);
    if (code != 1 || in.ConsumeBool()) {
        const bool extensible = code == 0xFFFE;
        PutLe(f, extensible ? Field(in, {22}, 16) : Field(in, {0}, 16), 2);
        if (extensible) {
            PutLe(f, bits, 2);                 // valid bits
            PutLe(f, Field(in, {3, 0x3F}), 4); // channel mask
            PutLe(f, Field(in, {1, 3, 6, 7, 2}), 4);
            static const unsigned char tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                   0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
            std::string guid(reinterpret_cast<const char*>(tail), sizeof tail);
            if (in.ConsumeIntegralInRange(0, 7) == 0)
                guid[in.ConsumeIntegralInRange<std::size_t>(0, 11)] ^= 1;
            f += guid;
        }
    }
    if (in.ConsumeIntegralInRange(0, 7) == 0)
        f.resize(in.ConsumeIntegralInRange<std::size_t>(0, f.size()));
    return f;
}

std::string WavExtra(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0: { // tags, as editors write them
        std::string info = "INFO";
        for (const char* id : {"INAM", "IART", "IALB"}) {
            const std::string text = Bytes(in, 12);
            info += id;
            PutLe(info, Length(in, text.size()), 4);
            info += text;
        }
        return WavChunk(in, "LIST", in.ConsumeBool() ? info : info.substr(0, 6));
    }
    case 1: { // sampler loops
        std::string smpl;
        for (int i = 0; i < 7; ++i)
            PutLe(smpl, 0, 4); // maker, product, period, note, pitch, SMPTE format and offset
        PutLe(smpl, Field(in, {1, 2, 0}), 4); // loops
        PutLe(smpl, 0, 4);                    // sampler data
        for (int i = 0, n = in.ConsumeIntegralInRange(0, 2); i < n; ++i) {
            PutLe(smpl, 0, 4);
            PutLe(smpl, Field(in, {0, 1}), 4); // type
            PutLe(smpl, Field(in, {0, 100}), 4);
            PutLe(smpl, Field(in, {100, 0}), 4);
            PutLe(smpl, 0, 4);
            PutLe(smpl, Field(in, {0, 1, 2}), 4); // play count: 0 is for ever
        }
        return WavChunk(in, "smpl", smpl);
    }
    case 2:
        return WavChunk(in, "id3 ", Bytes(in, 32));
    case 3:
        return WavChunk(in, "fmt ", WavFormat(in)); // a second one
    case 4:
        return WavChunk(in, "fact", Bytes(in, 8));
    default:
        return WavChunk(in, "JUNK", Bytes(in, 9));
    }
}

std::string BuildWav(FuzzedDataProvider& in) {
    std::string body = "WAVE";
    const std::string format = WavChunk(in, "fmt ", WavFormat(in));
    // Samples: a short pattern repeated, so that a small input can make a long sound.
    const std::string pattern = Bytes(in, 16);
    std::string samples;
    const std::uint32_t count = Field(in, {64, 1000, 6000, 12174, 70000, 0});
    for (std::uint32_t i = 0; !pattern.empty() && i < std::min<std::uint32_t>(count, 1u << 18); ++i)
        samples += pattern[i % pattern.size()];
    const std::string data = WavChunk(in, "data", samples);
    const bool dataFirst = in.ConsumeIntegralInRange(0, 7) == 0;
    for (int i = 0, n = in.ConsumeIntegralInRange(0, 2); i < n; ++i)
        body += WavExtra(in);
    body += dataFirst ? data + format : format + data;
    for (int i = 0, n = in.ConsumeIntegralInRange(0, 2); i < n; ++i)
        body += WavExtra(in);
    std::string out = "RIFF";
    PutLe(out, Length(in, body.size()), 4);
    return out + body;
}

// ---- MIDI

void PutVarLen(std::string& out, std::uint32_t value, bool tooLong = false) {
    std::string bytes(1, static_cast<char>(value & 0x7F));
    while ((value >>= 7) != 0)
        bytes.insert(bytes.begin(), static_cast<char>(0x80 | (value & 0x7F)));
    if (tooLong)
        bytes.insert(0, 4, static_cast<char>(0x80));
    out += bytes;
}

std::string MidiEvent(FuzzedDataProvider& in, bool& running) {
    std::string e;
    const std::uint32_t channel = in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange(0, 15);
    auto data = [&](Values usual) {
        return static_cast<char>(in.ConsumeIntegralInRange(0, 15) == 0 ? Field(in, {0x80}, 8)
                                                                       : Field(in, usual, 7));
    };
    const int kind = in.ConsumeIntegralInRange(0, 11);
    if (kind <= 3 || kind == 8) { // notes, controllers, program, pitch: maybe on running status
        const std::uint32_t type = kind <= 1 ? 0x90 : kind == 2 ? 0x80 : kind == 3 ? 0xB0 : 0xC0;
        if (!running || in.ConsumeBool())
            e += static_cast<char>(type | channel);
        running = true;
        e += data(type == 0xB0 ? Values{64, 7, 120, 121, 123} : Values{60, 36, 100});
        if (type != 0xC0)
            e += data(type == 0xB0 ? Values{127, 0, 64} : Values{100, 0, 64});
        return e;
    }
    running = in.ConsumeIntegralInRange(0, 7) == 0; // a running status left standing, wrongly
    if (kind == 4) {                                // tempo
        e += "\xFF\x51";
        const std::uint32_t length = Field(in, {3, 3, 3, 2});
        PutVarLen(e, length);
        PutBe(e, Field(in, {500000, 250000, 1, 0, 0xFFFFFF}, 24), 3);
        return e;
    }
    if (kind == 5) { // end of track
        e += "\xFF\x2F";
        PutVarLen(e, Field(in, {0, 0, 0, 1}));
        return e;
    }
    if (kind == 6 || kind == 7) { // system exclusive, or any other meta event
        const std::string payload = Bytes(in, 24);
        e += kind == 6 ? "\xF0"
                       : std::string("\xFF") + static_cast<char>(Field(in, {1, 3, 0x58}, 8));
        PutVarLen(e, Length(in, payload.size()));
        return e + payload;
    }
    return std::string(1, static_cast<char>(Field(in, {0xF7, 0xF1, 0xF8, 0xFE}, 8))) + Bytes(in, 3);
}

// A flood: one event (a note struck and let go, a controller, a reset of the synthesiser, or
// any event) repeated on one tick or a tick apart, some hundreds to some tens of thousands of
// times, around the bounds of what a piece may ask of FluidSynth.
std::string MidiFlood(FuzzedDataProvider& in, bool& running) {
    std::string one;
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        one = std::string("\x90\x3C\x64\x00\x80\x3C\x00", 7);
        break;
    case 1:
        one = "\xB0\x07\x64";
        break;
    case 2:
        one = "\xF0\x05\x7E\x7F\x09\x01\xF7";
        break;
    default:
        one = MidiEvent(in, running);
        break;
    }
    running = false;
    const std::uint32_t count = std::clamp<std::uint32_t>(
        Field(in, {1000, 1024, 1025, 2000, 8192, 16385, 20000}), 1, 40000);
    const std::uint32_t delta = Field(in, {0, 0, 1}, 2);
    std::string events;
    for (std::uint32_t i = 0; i < count; ++i) {
        PutVarLen(events, i == 0 ? 0 : delta);
        events += one;
    }
    return events;
}

std::string MidiTrack(FuzzedDataProvider& in) {
    std::string events;
    bool running = false;
    for (int i = 0, n = in.ConsumeIntegralInRange(0, 24); i < n; ++i) {
        const std::uint32_t delta = in.ConsumeIntegralInRange(0, 9) == 0
                                        ? Field(in, {0x0FFFFFFF, 96, 1000000}, 28)
                                        : in.ConsumeIntegralInRange<std::uint32_t>(0, 200);
        PutVarLen(events, delta, in.ConsumeIntegralInRange(0, 31) == 0);
        if (in.ConsumeIntegralInRange(0, 31) == 0) {
            events += MidiFlood(in, running).substr(1); // its first delta is the one above
            continue;
        }
        events += MidiEvent(in, running);
    }
    if (in.ConsumeIntegralInRange(0, 5) != 0)
        events += std::string("\x00\xFF\x2F\x00", 4);
    if (in.ConsumeIntegralInRange(0, 7) == 0)
        events += Bytes(in, 8); // after the end
    std::string out = in.ConsumeIntegralInRange(0, 15) == 0 ? "XTrk" : "MTrk";
    PutBe(out, Length(in, events.size()), 4);
    return out + events;
}

std::string BuildMidi(FuzzedDataProvider& in) {
    // Mostly a few tracks; now and then many, up to past the most a file may have, each a copy
    // of one built track or built anew until the input runs out.
    const bool many = in.ConsumeIntegralInRange(0, 7) == 0;
    std::vector<std::string> tracks(many ? Field(in, {16, 64, 255, 256}, 9)
                                         : in.ConsumeIntegralInRange<std::size_t>(0, 4));
    const bool copies = many && in.ConsumeBool();
    for (std::string& track : tracks) {
        const bool copy = copies && &track != &tracks.front() && tracks.front().size() <= 4096;
        track = copy ? tracks.front() : MidiTrack(in);
    }
    std::string out = "MThd";
    PutBe(out, Field(in, {6}), 4);
    PutBe(out, Field(in, {0, 1, 2, 3}, 16), 2);
    PutBe(out, Field(in, {static_cast<std::uint32_t>(tracks.size()), 256, 0}, 16), 2);
    PutBe(out, Field(in, {96, 480, 0xE728, 0}, 16), 2);
    for (const std::string& track : tracks)
        out += track;
    return out;
}

// ---- MP3 and its tags

std::string Id3v2(FuzzedDataProvider& in) {
    const std::string frames = Bytes(in, 64);
    std::string out = "ID3";
    out += static_cast<char>(Field(in, {2, 3, 4}, 8));
    out += static_cast<char>(Field(in, {0}, 8));
    out += static_cast<char>(Field(in, {0, 0x10, 0x40, 0x80}, 8)); // flags: footer, extended
    const std::uint32_t size = Length(in, frames.size());
    if (in.ConsumeIntegralInRange(0, 7) == 0) {
        PutBe(out, size, 4); // not syncsafe
    } else {
        for (int shift : {21, 14, 7, 0})
            out += static_cast<char>((size >> shift) & 0x7F);
    }
    return out + frames;
}

std::string Mp3Frame(FuzzedDataProvider& in, std::uint32_t versionBits, std::uint32_t layerBits,
                     std::uint32_t rateIndex, bool xing) {
    const std::uint32_t bitIndex = Field(in, {9, 5, 14, 1, 0, 15}, 4);
    const std::uint32_t padding = in.ConsumeIntegralInRange(0, 1);
    const std::uint32_t mode = Field(in, {3, 1, 0}, 2), emphasis = Field(in, {0, 0, 0, 2}, 2);
    std::string f;
    f += '\xFF';
    f += static_cast<char>(0xE0 | (versionBits << 3) | (layerBits << 1) | 1);
    f += static_cast<char>((bitIndex << 4) | (rateIndex << 2) | (padding << 1));
    f += static_cast<char>((mode << 6) | emphasis);
    static const int rates[3] = {44100, 48000, 32000};
    static const int l3[2][15] = {
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
    const bool mpeg1 = versionBits == 3;
    const int rate = rates[rateIndex % 3] >> (mpeg1 ? 0 : versionBits == 2 ? 1 : 2);
    const int kbps = bitIndex == 0 || bitIndex == 15 ? 64 : l3[mpeg1 ? 0 : 1][bitIndex];
    std::size_t length =
        static_cast<std::size_t>((mpeg1 ? 144 : 72) * kbps * 1000 / rate) + padding;
    if (in.ConsumeIntegralInRange(0, 7) == 0)
        length = in.ConsumeIntegralInRange<std::size_t>(4, 2000);
    std::string body(length > 4 ? length - 4 : 0, '\0');
    if (xing && body.size() >= 48) {
        const std::size_t at = (mpeg1 ? (mode == 3 ? 17 : 32) : (mode == 3 ? 9 : 17));
        std::string tag = in.ConsumeBool() ? "Xing" : "Info";
        PutBe(tag, Field(in, {1, 15, 0}), 4);
        PutBe(tag, Field(in, {10, 100000, 0x7FFFFFFF}), 4);
        body.replace(at, tag.size(), tag);
    } else if (in.ConsumeBool()) {
        const std::string noise = Bytes(in, body.size());
        body.replace(0, noise.size(), noise);
    }
    return f + body;
}

std::string BuildMp3(FuzzedDataProvider& in) {
    std::string out;
    for (int i = 0, n = in.ConsumeIntegralInRange(0, 2); i < n; ++i)
        out += Id3v2(in);
    if (in.ConsumeIntegralInRange(0, 7) == 0)
        out += std::string(in.ConsumeIntegralInRange<std::size_t>(1, 16), '\0');
    const std::uint32_t version = Field(in, {3, 2, 0, 1}, 2), layer = Field(in, {1, 1, 2, 3, 0}, 2);
    const std::uint32_t rateIndex = Field(in, {0, 1, 2, 3}, 2);
    for (int i = 0, n = in.ConsumeIntegralInRange(0, 24); i < n; ++i) {
        const bool odd = in.ConsumeIntegralInRange(0, 15) == 0; // a frame that does not follow
        out +=
            Mp3Frame(in, odd ? Field(in, {3, 2}, 2) : version, odd ? Field(in, {1, 2}, 2) : layer,
                     odd ? Field(in, {0, 1}, 2) : rateIndex, i == 0 && in.ConsumeBool());
    }
    switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0: // ID3v1
        out += "TAG" + std::string(125, 'x');
        break;
    case 1: { // APE
        std::string ape = "APETAGEX";
        PutLe(ape, Field(in, {2000, 1000}), 4);
        PutLe(ape, Length(in, 32), 4);
        PutLe(ape, Field(in, {1, 0}), 4);
        PutLe(ape, Field(in, {0x80000000, 0}), 4);
        ape += std::string(8, '\0');
        out += Bytes(in, 32) + ape;
        break;
    }
    case 2: // Lyrics3
        out += "LYRICSBEGIN" + Bytes(in, 16) + "000027LYRICS200";
        break;
    default:
        break;
    }
    return out;
}

} // namespace

BuiltMedia BuildMedia(FuzzedDataProvider& in) {
    static const char* const names[] = {"05.wav", "01.mp3", "04.wav", "1.wav", "4.mp3", "7.mid"};
    BuiltMedia media;
    media.name = names[in.ConsumeIntegralInRange<std::size_t>(0, std::size(names) - 1)];
    media.output = in.ConsumeBool() ? TMediaOutput::Channel : TMediaOutput::MusicStream;
    const int kind = in.ConsumeIntegralInRange(0, 13);
    media.bytes = kind < 4    ? BuildWav(in)
                  : kind < 8  ? BuildMp3(in)
                  : kind < 10 ? BuildMidi(in)
                  : kind < 12 ? BuildOgg(in)
                              : BuildFlac(in);
    if (in.ConsumeIntegralInRange(0, 9) == 0) // cut short anywhere
        media.bytes.resize(in.ConsumeIntegralInRange<std::size_t>(0, media.bytes.size()));
    return media;
}
