#include "vcl/MediaPlayer.h"

#include "vcl/Audio.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

using vcl::audio::Sdl;

constexpr const char* kNoDevice = "No MCI device open";

// Why a file did not open; the message is "Не удалось открыть звуковой файл "NAME": WHY".
constexpr const char* kNotFound = "файл не найден";
constexpr const char* kNoAccess = "нет доступа к файлу";
constexpr const char* kNotRegular = "это не обычный файл";
constexpr const char* kEmpty = "файл пуст";
constexpr const char* kNotSound = "это не звук в формате WAV, MP3 или MIDI";
constexpr const char* kReadError = "ошибка чтения файла";
constexpr const char* kNoAudio = "звуковое устройство недоступно";

[[noreturn]] void Fail(const AnsiString& name, const char* reason) {
    throw EMCIDeviceError("Не удалось открыть звуковой файл \"" + name + "\": " + reason);
}

const char* ReasonFor(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return kNotFound;
    case EACCES:
    case EPERM:
        return kNoAccess;
    default:
        return kReadError;
    }
}

bool HasMidiName(const AnsiString& name) {
    const auto dot = name.rfind('.');
    return dot != AnsiString::npos && strcasecmp(name.c_str() + dot, ".mid") == 0;
}

// A file descriptor that closes itself unless handed on.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0)
            close(fd_);
    }
    int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Opens the file for reading after making sure that reading it cannot block: a named pipe
// would wait forever for a writer inside open(), and a device may never end.
SDL_RWops* OpenSoundFile(const AnsiString& name) {
    struct stat info {};
    if (stat(name.c_str(), &info) != 0)
        Fail(name, ReasonFor(errno));
    if (!S_ISREG(info.st_mode))
        Fail(name, kNotRegular);

    // The name may have been pointed at something else since stat(): O_NONBLOCK keeps open()
    // from waiting on a pipe, and the check is made again on what was opened.
    Descriptor fd(open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.Get() < 0)
        Fail(name, ReasonFor(errno));
    if (fstat(fd.Get(), &info) != 0)
        Fail(name, kReadError);
    if (!S_ISREG(info.st_mode))
        Fail(name, kNotRegular);
    if (info.st_size == 0)
        Fail(name, kEmpty);

    // A file named .mid must hold MIDI: handed anything as MIDI, the decoder takes it and fails
    // only once the piece plays.
    if (HasMidiName(name)) {
        char magic[4];
        const ssize_t got = pread(fd.Get(), magic, sizeof magic, 0);
        if (got < 0)
            Fail(name, kReadError);
        if (got != sizeof magic || std::memcmp(magic, "MThd", sizeof magic) != 0)
            Fail(name, kNotSound);
    }

    if (!vcl::audio::Open())
        Fail(name, kNoAudio);
    std::FILE* file = fdopen(fd.Get(), "rb");
    if (file == nullptr)
        Fail(name, kReadError);
    fd.Release();
    SDL_RWops* source = Sdl().RWFromFP(file, SDL_TRUE);
    if (source == nullptr) {
        std::fclose(file);
        Fail(name, kReadError);
    }
    return source;
}

// SDL's format conversion leaves the decoded samples in a buffer sized for its widest step,
// up to four times what they need; an effect held for the whole game gives the rest back.
void FitToSamples(Mix_Chunk& chunk) {
    if (chunk.allocated == 0 || chunk.alen == 0)
        return;
    if (void* fitted = Sdl().Realloc(chunk.abuf, chunk.alen); fitted != nullptr)
        chunk.abuf = static_cast<Uint8*>(fitted);
}

} // namespace

// What an open player holds: an effect decoded whole, or a piece streamed from its file.
struct TMediaPlayer::Sound {
    Mix_Chunk* chunk = nullptr;
    Mix_Music* music = nullptr;

    Sound() = default;
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;
    ~Sound() {
        if (chunk != nullptr)
            Sdl().FreeChunk(chunk);
        if (music != nullptr)
            Sdl().FreeMusic(music); // closes the file the piece streams from
    }
};

TMediaPlayer::TMediaPlayer(TMediaOutput output) : output_(output) {
    if (output_ == TMediaOutput::Channel)
        channel_ = vcl::audio::JoinWithChannel();
    else
        vcl::audio::JoinWithoutChannel();
}

TMediaPlayer::~TMediaPlayer() {
    Close();
    vcl::audio::Leave(channel_);
}

void TMediaPlayer::Close() {
    Halt().reset();
}

std::unique_ptr<TMediaPlayer::Sound> TMediaPlayer::Halt() {
    if (!sound_)
        return nullptr;
    if (sound_->chunk != nullptr) {
        Sdl().HaltChannel(channel_);
    } else if (vcl::audio::MusicOwner() == this) {
        Sdl().HaltMusic();
        vcl::audio::SetMusicOwner(nullptr);
    }
    return std::move(sound_);
}

void TMediaPlayer::Open() {
    // What this player had open stops at once, but is freed only after the new file has been
    // loaded (or has failed to load): so one MIDI piece after another finds FluidSynth's copy
    // of the soundfont's samples still loaded instead of reading them again.
    const std::unique_ptr<Sound> previous = Halt();
    const AnsiString name = FileName;
    SDL_RWops* source = OpenSoundFile(name);

    // Both loaders tell the format from the content, not from the name, and close the source
    // when they fail; a piece keeps its source open and closes it when freed.
    auto sound = std::make_unique<Sound>();
    if (output_ == TMediaOutput::Channel) {
        // A chunk is decoded whole, so the file is closed here in every outcome: the loader
        // leaves it open when it fails on some files (an ID3 tag with no sound after it).
        sound->chunk = Sdl().LoadWAV_RW(source, SDL_FALSE);
        source->close(source);
        if (sound->chunk == nullptr)
            Fail(name, kNotSound);
        FitToSamples(*sound->chunk);
    } else {
        sound->music = Sdl().LoadMUS_RW(source, SDL_TRUE);
        if (sound->music == nullptr)
            Fail(name, kNotSound);
    }
    sound_ = std::move(sound);
}

void TMediaPlayer::Play() {
    if (!sound_)
        throw EMCIDeviceError(kNoDevice);
    if (sound_->chunk != nullptr) {
        if (Sdl().Playing(channel_) == 0)
            Sdl().PlayChannel(channel_, sound_->chunk, 0);
        else if (Sdl().Paused(channel_) != 0)
            Sdl().Resume(channel_);
        return;
    }
    if (vcl::audio::MusicOwner() == this && Sdl().PlayingMusic() != 0) {
        if (Sdl().PausedMusic() != 0)
            Sdl().ResumeMusic();
        return;
    }
    if (Sdl().PlayMusic(sound_->music, 1) == 0)
        vcl::audio::SetMusicOwner(this);
}

void TMediaPlayer::Pause() {
    if (!sound_)
        throw EMCIDeviceError(kNoDevice);
    // SDL keeps a paused flag even for a sound that has ended or never started, so only a
    // sound that is still under way is paused or resumed.
    if (sound_->chunk != nullptr) {
        if (Sdl().Playing(channel_) == 0)
            return;
        if (Sdl().Paused(channel_) != 0)
            Sdl().Resume(channel_);
        else
            Sdl().Pause(channel_);
        return;
    }
    if (vcl::audio::MusicOwner() != this || Sdl().PlayingMusic() == 0)
        return;
    if (Sdl().PausedMusic() != 0)
        Sdl().ResumeMusic();
    else
        Sdl().PauseMusic();
}

bool TMediaPlayer::IsOpen() const {
    return sound_ != nullptr;
}

bool TMediaPlayer::IsPlaying() const {
    if (!sound_)
        return false;
    if (sound_->chunk != nullptr)
        return Sdl().Playing(channel_) != 0 && Sdl().Paused(channel_) == 0;
    return vcl::audio::MusicOwner() == this && Sdl().PlayingMusic() != 0 &&
           Sdl().PausedMusic() == 0;
}

bool TMediaPlayer::IsPaused() const {
    if (!sound_)
        return false;
    if (sound_->chunk != nullptr)
        return Sdl().Playing(channel_) != 0 && Sdl().Paused(channel_) != 0;
    return vcl::audio::MusicOwner() == this && Sdl().PlayingMusic() != 0 &&
           Sdl().PausedMusic() != 0;
}
