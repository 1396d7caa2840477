// Media files made from nothing, for the sound tests and the media benchmark: sine tones as
// 16-bit mono WAV, WAV files with any header, a one-note General MIDI file, a busy one, and
// MIDI files of any events, floods among them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace sound_fixtures {

inline constexpr int kRate = 44100;

// One stretch of a sine wave; a sound is several stretches one after another.
struct Tone {
    double hz;
    double seconds;
};

inline void PutLE(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline void PutBE(std::string& out, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A mono 16-bit PCM WAV of the tones, phase-continuous, with 5 ms fades at both ends so that
// starting and stopping make no click.
inline std::string Wav(const std::vector<Tone>& tones, double amplitude = 0.25) {
    std::vector<std::int16_t> samples;
    double phase = 0.0;
    for (const Tone& tone : tones) {
        const auto count = static_cast<std::size_t>(std::lround(tone.seconds * kRate));
        for (std::size_t i = 0; i < count; ++i) {
            samples.push_back(
                static_cast<std::int16_t>(std::lround(32767.0 * amplitude * std::sin(phase))));
            phase += 2.0 * std::numbers::pi * tone.hz / kRate;
        }
    }
    const std::size_t fade = std::min<std::size_t>(kRate / 200, samples.size() / 2);
    for (std::size_t i = 0; i < fade; ++i) {
        const double gain = static_cast<double>(i) / static_cast<double>(fade);
        samples[i] = static_cast<std::int16_t>(samples[i] * gain);
        samples[samples.size() - 1 - i] =
            static_cast<std::int16_t>(samples[samples.size() - 1 - i] * gain);
    }

    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::string out = "RIFF";
    PutLE(out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    PutLE(out, 16, 4);        // size of the format chunk
    PutLE(out, 1, 2);         // PCM
    PutLE(out, 1, 2);         // mono
    PutLE(out, kRate, 4);     // frames a second
    PutLE(out, kRate * 2, 4); // bytes a second
    PutLE(out, 2, 2);         // bytes a frame
    PutLE(out, 16, 2);        // bits a sample
    out += "data";
    PutLE(out, dataBytes, 4);
    for (std::int16_t s : samples)
        PutLE(out, static_cast<std::uint16_t>(s), 2);
    return out;
}

// The fields of a WAV header, as a file may hold them: true to the samples by default, or not.
struct WavFields {
    std::uint32_t code = 1; // PCM
    std::uint32_t channels = 1;
    std::uint32_t rate = kRate;
    std::uint32_t bits = 16;
    std::int64_t align = -1;      // channels × bits / 8 when negative
    std::int64_t dataLength = -1; // the samples' length when negative
};

// A WAV file of the fields and the sample bytes given.
inline std::string RawWav(const WavFields& f, const std::string& samples) {
    const auto align = static_cast<std::uint32_t>(f.align < 0 ? f.channels * f.bits / 8 : f.align);
    std::string out = "RIFF";
    PutLE(out, static_cast<std::uint32_t>(36 + samples.size()), 4);
    out += "WAVEfmt ";
    PutLE(out, 16, 4);
    PutLE(out, f.code, 2);
    PutLE(out, f.channels, 2);
    PutLE(out, f.rate, 4);
    PutLE(out, f.rate * align, 4);
    PutLE(out, align, 2);
    PutLE(out, f.bits, 2);
    out += "data";
    PutLE(out, static_cast<std::uint32_t>(f.dataLength < 0 ? samples.size() : f.dataLength), 4);
    return out + samples;
}

inline void PutVarLen(std::string& out, std::uint32_t value) {
    std::string bytes(1, static_cast<char>(value & 0x7F));
    while ((value >>= 7) != 0)
        bytes.insert(bytes.begin(), static_cast<char>(0x80 | (value & 0x7F)));
    out += bytes;
}

// A format-0 MIDI file holding one note: the General MIDI program (0-based) plays the key at
// full velocity for the given time, at the default tempo of 120 beats a minute.
inline std::string Midi(int program, int key, double seconds) {
    constexpr int kTicksPerBeat = 480;
    constexpr int kTicksPerSecond = kTicksPerBeat * 2;
    std::string track;
    PutVarLen(track, 0);
    track += {'\xC0', static_cast<char>(program)};
    PutVarLen(track, 0);
    track += {'\x90', static_cast<char>(key), '\x7F'};
    PutVarLen(track, static_cast<std::uint32_t>(std::lround(seconds * kTicksPerSecond)));
    track += {'\x80', static_cast<char>(key), '\x00'};
    PutVarLen(track, 0);
    track += {'\xFF', '\x2F', '\x00'}; // end of track

    std::string out = "MThd";
    PutBE(out, 6, 4);
    PutBE(out, 0, 2); // format 0: a single track
    PutBE(out, 1, 2);
    PutBE(out, kTicksPerBeat, 2);
    out += "MTrk";
    PutBE(out, static_cast<std::uint32_t>(track.size()), 4);
    return out + track;
}

// A piece that keeps FluidSynth busy: 16 channels striking chords eight times a second for 170
// seconds, every note let go. Rendering it whole takes many times longer than a second.
inline std::string BusyMidi() {
    std::string track;
    for (int channel = 0; channel < 16; ++channel)
        track += {'\0', static_cast<char>(0xC0 | channel), static_cast<char>(channel * 5)};
    for (int beat = 0; beat < 170 * 8; ++beat) {
        const auto key = [beat](int channel) {
            return static_cast<char>(40 + (beat + channel) % 40);
        };
        for (int channel = 0; channel < 16; ++channel)
            track += {'\0', static_cast<char>(0x90 | channel), key(channel), '\x60'};
        for (int channel = 0; channel < 16; ++channel) {
            PutVarLen(track, channel == 0 ? 120 : 0); // an eighth at 480 ticks a beat
            track += {static_cast<char>(0x80 | channel), key(channel), '\0'};
        }
    }
    track += {'\0', '\xFF', '\x2F', '\0'};
    std::string out = "MThd";
    PutBE(out, 6, 4);
    PutBE(out, 0, 2);
    PutBE(out, 1, 2);
    PutBE(out, 480, 2);
    out += "MTrk";
    PutBE(out, static_cast<std::uint32_t>(track.size()), 4);
    return out + track;
}

// A MIDI file of the tracks given, each its events with their delta times (the end of each
// track is added here): format 0 for one track, 1 for more.
inline std::string MidiOfTracks(const std::vector<std::string>& tracks, int ticksPerBeat = 480) {
    std::string out = "MThd";
    PutBE(out, 6, 4);
    PutBE(out, tracks.size() > 1 ? 1 : 0, 2);
    PutBE(out, static_cast<std::uint32_t>(tracks.size()), 2);
    PutBE(out, static_cast<std::uint32_t>(ticksPerBeat), 2);
    for (const std::string& track : tracks) {
        out += "MTrk";
        PutBE(out, static_cast<std::uint32_t>(track.size() + 4), 4);
        out += track;
        out += {'\0', '\xFF', '\x2F', '\0'};
    }
    return out;
}

// A chord of `notes` keys struck and let go at once, spread over the 16 channels; the first
// event comes `delta` ticks after the one before.
inline std::string StruckAndLetGo(int notes, std::uint32_t delta = 0) {
    std::string events;
    for (int on : {1, 0})
        for (int i = 0; i < notes; ++i) {
            PutVarLen(events, on == 1 && i == 0 ? delta : 0);
            events += {static_cast<char>((on == 1 ? 0x90 : 0x80) | (i % 16)),
                       static_cast<char>(24 + i % 80), on == 1 ? '\x64' : '\0'};
        }
    return events;
}

// Floods that FluidSynth would have to play in one go: notes, or resets of the synthesiser (the
// General MIDI "system on" message), all on the first tick.
inline std::string NotesOnOneTick(int notes) {
    return MidiOfTracks({StruckAndLetGo(notes)});
}

inline std::string GmResets(int count) {
    std::string events;
    for (int i = 0; i < count; ++i)
        events += {'\0', '\xF0', '\x05', '\x7E', '\x7F', '\x09', '\x01', '\xF7'};
    return MidiOfTracks({events});
}

// `count` chords of `notes`, `ticks` apart, at 480 ticks a beat and 120 beats a minute.
inline std::string Chords(int notes, int count, std::uint32_t ticks) {
    std::string events;
    for (int i = 0; i < count; ++i)
        events += StruckAndLetGo(notes, i == 0 ? 0 : ticks);
    return MidiOfTracks({events});
}

// `count` silent MPEG-1 layer III frames, 128 kbit/s at 44.1 kHz, 417 bytes each.
inline std::string Mp3Frames(int count) {
    std::string frame("\xFF\xFB\x90\x00", 4);
    frame.resize(417, '\0');
    std::string frames;
    for (int i = 0; i < count; ++i)
        frames += frame;
    return frames;
}

// Drums struck 480 times a second for 170 s, each left to die away: within every bound on
// events, but FluidSynth would take many seconds to render it whole.
inline std::string DenseDrums() {
    std::string events;
    for (int i = 0; i < 170 * 480; ++i)
        events +=
            {static_cast<char>(i == 0 ? 0 : 2), '\x99', static_cast<char>(35 + i % 40), '\x64'};
    return MidiOfTracks({events});
}

// A million controllers, 16 on every tick: 61 s of the most events a second a piece may hold.
inline std::string ControllerFlood() {
    std::string events;
    for (int i = 0; i < 1'000'000; ++i)
        events += {static_cast<char>(i % 16 == 0 ? 1 : 0), static_cast<char>(0xB0 | (i % 16)),
                   '\x07', static_cast<char>(i % 128)};
    return MidiOfTracks({events});
}

// The header of a mono MS ADPCM WAV in blocks of `align` bytes at `rate` Hz, its data chunk
// `dataLength` long: the blocks are the caller's.
inline std::string MsAdpcmHeader(std::uint32_t rate, std::uint32_t align,
                                 std::uint32_t dataLength) {
    std::string fmt;
    PutLE(fmt, 2, 2); // MS ADPCM
    PutLE(fmt, 1, 2);
    PutLE(fmt, rate, 4);
    PutLE(fmt, 0, 4);
    PutLE(fmt, align, 2);
    PutLE(fmt, 4, 2);
    PutLE(fmt, 32, 2); // extra bytes: samples a block, then 7 coefficient pairs
    PutLE(fmt, (align - 7) * 2 + 2, 2);
    PutLE(fmt, 7, 2);
    for (int c : {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232})
        PutLE(fmt, static_cast<std::uint16_t>(c), 2);
    std::string wav = "RIFF";
    PutLE(wav, 0xFFFFFFFF, 4);
    wav += "WAVEfmt ";
    PutLE(wav, static_cast<std::uint32_t>(fmt.size()), 4);
    wav += fmt + "data";
    PutLE(wav, dataLength, 4);
    return wav;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

} // namespace sound_fixtures
