#include "Files.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <tuple>

namespace sounds {
namespace {

void PutLE(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void PutBE(std::string& out, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::int16_t ToSample(double x) {
    return static_cast<std::int16_t>(std::clamp(std::lround(x * 32767.0), -32767L, 32767L));
}

constexpr int kTicksPerBeat = 480;

void PutVarLen(std::string& out, std::uint32_t value) {
    std::string bytes(1, static_cast<char>(value & 0x7F));
    while ((value >>= 7) != 0)
        bytes.insert(bytes.begin(), static_cast<char>(0x80 | (value & 0x7F)));
    out += bytes;
}

// A track's events, each at its tick; written in order of time, note-offs before note-ons at
// the same tick so that a repeated key sounds again.
class Track {
public:
    void Add(std::uint32_t tick, int order, std::string bytes) {
        events_.push_back({tick, order, std::move(bytes)});
    }
    void Meta(std::uint32_t tick, int type, const std::string& data) {
        std::string bytes{'\xFF', static_cast<char>(type)};
        PutVarLen(bytes, static_cast<std::uint32_t>(data.size()));
        Add(tick, 0, bytes + data);
    }
    // The track with its end at `endTick`, or after its last event if that is later.
    std::string Chunk(std::uint32_t endTick) {
        std::stable_sort(events_.begin(), events_.end(), [](const Event& a, const Event& b) {
            return std::tie(a.tick, a.order) < std::tie(b.tick, b.order);
        });
        std::string body;
        std::uint32_t now = 0;
        for (const Event& e : events_) {
            PutVarLen(body, e.tick - now);
            body += e.bytes;
            now = e.tick;
        }
        PutVarLen(body, std::max(endTick, now) - now);
        body += std::string{'\xFF', '\x2F', '\x00'}; // end of track
        std::string chunk = "MTrk";
        PutBE(chunk, static_cast<std::uint32_t>(body.size()), 4);
        return chunk + body;
    }

private:
    struct Event {
        std::uint32_t tick;
        int order;
        std::string bytes;
    };
    std::vector<Event> events_;
};

std::uint32_t Tick(double beat) {
    return static_cast<std::uint32_t>(std::lround(beat * kTicksPerBeat));
}

char Data(double value) {
    return static_cast<char>(std::clamp(static_cast<int>(std::lround(value)), 0, 127));
}

} // namespace

std::string WavFile(const Stereo& sound, int channels) {
    std::string data;
    data.reserve(sound.Frames() * 2 * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < sound.Frames(); ++i) {
        if (channels == 1) {
            PutLE(data,
                  static_cast<std::uint16_t>(ToSample(0.5 * (sound.left[i] + sound.right[i]))), 2);
        } else {
            PutLE(data, static_cast<std::uint16_t>(ToSample(sound.left[i])), 2);
            PutLE(data, static_cast<std::uint16_t>(ToSample(sound.right[i])), 2);
        }
    }
    const auto dataBytes = static_cast<std::uint32_t>(data.size());
    const auto frameBytes = static_cast<std::uint32_t>(2 * channels);
    std::string out = "RIFF";
    PutLE(out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    PutLE(out, 16, 4); // size of the format chunk
    PutLE(out, 1, 2);  // PCM
    PutLE(out, static_cast<std::uint32_t>(channels), 2);
    PutLE(out, kRate, 4);
    PutLE(out, kRate * frameBytes, 4);
    PutLE(out, frameBytes, 2);
    PutLE(out, 16, 2); // bits a sample
    out += "data";
    PutLE(out, dataBytes, 4);
    return out + data;
}

std::string MidiFile(const Piece& piece) {
    std::vector<Track> tracks(1);
    Track& conductor = tracks[0];
    conductor.Meta(0, 0x03, piece.title);
    const int log2Unit = static_cast<int>(std::lround(std::log2(piece.beatUnit)));
    conductor.Meta(
        0, 0x58,
        std::string{static_cast<char>(piece.beatsPerBar), static_cast<char>(log2Unit), 24, 8});
    for (const Tempo::Point& p : piece.tempo.Points()) {
        std::string micros;
        PutBE(micros, static_cast<std::uint32_t>(std::lround(60e6 / p.bpm)), 3);
        conductor.Meta(Tick(p.beat), 0x51, micros);
    }

    int nextChannel = 0;
    for (const Part& part : piece.parts) {
        const bool drums = part.program < 0;
        if (!drums && nextChannel == 9)
            ++nextChannel;
        if (!drums && nextChannel > 15)
            throw std::invalid_argument("more parts than MIDI channels");
        const int channel = drums ? 9 : nextChannel++;
        const auto status = [channel](int kind) { return static_cast<char>(kind | channel); };
        Track& track = tracks.emplace_back();
        track.Meta(0, 0x03, part.voice);
        if (!drums)
            track.Add(0, 1, std::string{status(0xC0), static_cast<char>(part.program)});
        track.Add(0, 1, std::string{status(0xB0), 7, Data(127 * part.gain)});         // volume
        track.Add(0, 1, std::string{status(0xB0), 10, Data(64 + 63 * part.pan)});     // pan
        track.Add(0, 1, std::string{status(0xB0), 91, Data(127 * part.reverb)});      // reverb
        track.Add(0, 1, std::string{status(0xB0), 11, Data(127 * piece.expression)}); // expression
        for (const Note& n : part.notes) {
            const std::uint32_t on = Tick(n.beat);
            const std::uint32_t off = std::max(on + 1, Tick(n.beat + n.length));
            const char key = static_cast<char>(n.key);
            track.Add(on, 3, std::string{status(0x90), key, Data(std::max(1.0, 127 * n.velocity))});
            track.Add(off, 2, std::string{status(0x80), key, 0});
        }
    }
    // Every track ends where the piece ends, after its last notes.
    const std::uint32_t last = Tick(piece.end);
    std::string out = "MThd";
    PutBE(out, 6, 4);
    PutBE(out, 1, 2); // format 1: tracks played together
    PutBE(out, static_cast<std::uint32_t>(tracks.size()), 2);
    PutBE(out, kTicksPerBeat, 2);
    for (Track& track : tracks)
        out += track.Chunk(last);
    return out;
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace sounds
