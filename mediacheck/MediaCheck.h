// What a sound file must pass before SDL_mixer sees any of it. The file is told by its content,
// never by its name, and only WAV, MP3, MIDI, Ogg Vorbis, Opus and FLAC are taken. SDL then reads
// not the file itself but a copy of it laid out by the check: headers written anew from the values
// checked, and the file's own bytes, unchanged, only where they are samples, MP3 frames or MIDI
// events already read through. So no field the check did not look at can reach a decoder. A music
// MP3 is the one file read through as SDL reads it, frame by frame, so that a file of any size
// opens at once: see TStream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mediacheck {

// An effect is decoded whole before it plays, so what it may cost is bounded; music streams.
enum class TUse { Effect, Music };

// The longest effect or result sound: far above any real one, short enough to decode at once.
// Both limits are of the file itself, known from its header or counted from its frames or
// events before anything is decoded, so a file gets the same verdict on every machine.
inline constexpr int kEffectSeconds = 180;
// What decoding one effect may take in memory, SDL's conversion buffers included.
inline constexpr std::int64_t kEffectBytes = std::int64_t{128} << 20;

// A file that must not be handed to SDL, with the reason for the error box, in Russian.
struct TRefusal {
    std::string reason;
};

inline constexpr const char* kNotSound =
    "это не звук в формате WAV, MP3, MIDI, Ogg Vorbis, Opus или FLAC";
inline constexpr const char* kNoCodecs = "не загрузились библиотеки для звука Ogg и FLAC";
inline constexpr const char* kReadError = "ошибка чтения файла";
inline constexpr const char* kTooLong =
    "звук длится дольше 3 минут, для звукового эффекта это слишком долго";
inline constexpr const char* kTooBig =
    "звук занял бы в памяти больше 128 МБ, для звукового эффекта это слишком много";

// The file being checked, read at any offset through a small window.
class TMediaFile {
public:
    TMediaFile(int fd, std::int64_t size) : fd_(fd), size_(size) {}
    std::int64_t Size() const { return size_; }
    // False when the file ends before the last byte asked for; a failing read is refused.
    bool Read(std::int64_t offset, void* out, std::size_t count);

private:
    int fd_;
    std::int64_t size_;
    std::int64_t windowStart_ = 0;
    std::vector<unsigned char> window_;
};

// One stretch of what SDL reads: bytes of the check's own making, or a stretch of the file.
struct TPiece {
    std::string bytes;
    std::int64_t offset = 0, length = 0; // in the file, when `bytes` is empty
};

// The samples SDL's WAV loader holds before it converts them for the mixer.
enum class TSampleFormat { U8, S16, S32, F32 };
struct TPcm {
    TSampleFormat format;
    int channels, rate;
    std::int64_t bytes;
};

// What SDL reads of a file whose check goes on while SDL reads it.
class TStream {
public:
    virtual ~TStream() = default;
    virtual std::int64_t Size() const = 0;
    // Copies `count` bytes from `offset` (both within Size()); false when the file cannot be
    // read.
    virtual bool Read(std::int64_t offset, unsigned char* out, std::size_t count) = 0;
};

// Makes the stream afresh over the open file, each time SDL is to read it from the start.
using TStreamMaker = std::function<std::unique_ptr<TStream>(int fd, std::int64_t size)>;

struct TCheckedSound {
    std::vector<TPiece> pieces;
    std::optional<TPcm> pcm; // for a WAV file that SDL's WAV loader decodes
    TStreamMaker stream;     // for a music MP3, in place of the pieces
    // A file that SDL decodes only whole, even as music (ADPCM WAV): held to an effect's limits.
    bool decodeWhole = false;
    // A MIDI file: when its last track ends, in seconds through its tempo map; 0 for the others.
    double midiSeconds = 0;
};

// The functions of the libraries that read Ogg and FLAC files (mediacheck/Codecs.h), asked for
// only when a file is one: null when they cannot be loaded.
struct TCodecs;
using TCodecsLoader = std::function<const TCodecs*()>;

// Checks the file for its use and lays out what SDL is to read; throws TRefusal.
TCheckedSound CheckSound(TMediaFile& file, TUse use, const TCodecsLoader& codecs);

// What SDL is to read of a WAV file of samples laid out by CheckSound (not ADPCM), from the
// frame `seconds` into it on: its header written again for the samples left. For a piece
// played on from where it stood (SDL_mixer 2.6 starts a WAV piece only at whole seconds).
// Nothing for any other layout.
std::optional<std::vector<TPiece>> WavPiecesFrom(const std::vector<TPiece>& pieces, double seconds);

} // namespace mediacheck
