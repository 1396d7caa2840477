#include "vcl/MediaPlayer.h"

#include "mediacheck/MediaCheck.h"
#include "vcl/Audio.h"
#include "vcl/MediaSource.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using mediacheck::TCheckedSound;
using mediacheck::TPcm;
using mediacheck::TRefusal;
using mediacheck::TSampleFormat;
using mediacheck::TUse;
using vcl::audio::Sdl;

constexpr const char* kNoDevice = "No MCI device open";

// Why a file did not open; the message is
// "Не удалось открыть звуковой файл "NAME" (папка FOLDER): WHY".
constexpr const char* kNotFound = "файл не найден";
constexpr const char* kNoAccess = "нет доступа к файлу";
constexpr const char* kNotRegular = "это не обычный файл";
constexpr const char* kEmpty = "файл пуст";
constexpr const char* kNoAudio = "звуковое устройство недоступно";
constexpr const char* kTooSlow =
    "звук готовится почти секунду, для звукового эффекта это слишком долго";

// How long decoding an effect may take, in CPU time (the handler that asked for it is to be
// done within a second) and, on a machine too busy to give it that, on the clock; and the
// memory it may take beyond what the check allowed for (SDL's small allocations around the
// samples).
constexpr auto kEffectDecodeWork = std::chrono::milliseconds(900);
constexpr auto kEffectDecodeWait = std::chrono::seconds(3);
constexpr std::int64_t kEffectSlack = std::int64_t{16} << 20;

// Where a name without a folder of its own was looked for: the working folder.
std::string FolderOf(const AnsiString& name) {
    if (!name.empty() && name.front() == '/')
        return {};
    char* folder = getcwd(nullptr, 0);
    if (folder == nullptr)
        return errno == ENOENT ? " (рабочая папка удалена)" : " (рабочая папка недоступна)";
    std::string said = " (папка " + std::string(folder) + ")";
    std::free(folder);
    return said;
}

[[noreturn]] void Fail(const AnsiString& name, const std::string& folder,
                       const std::string& reason) {
    throw EMCIDeviceError("Не удалось открыть звуковой файл \"" + name + "\"" + folder + ": " +
                          reason);
}

} // namespace

std::string InstalledSoundsFolder() {
    // KN_INSTALLED_SOUNDS is where the build installs the sounds: relative to the folder it
    // installs the game in, so that a tree installed under any prefix, or a package unpacked
    // anywhere, finds its own; or absolute. The running program's place comes from the kernel.
    static const std::string folder = [] {
        std::filesystem::path sounds(KN_INSTALLED_SOUNDS);
        if (sounds.is_relative()) {
            std::error_code error;
            const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
            if (error || !program.is_absolute())
                return std::string();
            sounds = program.parent_path() / sounds;
        }
        return sounds.lexically_normal().string();
    }();
    return folder;
}

namespace {

// A name that may be looked for in the game's own folder: a bare file name, with nothing in it
// that could lead out of that folder.
bool IsBareName(const AnsiString& name) {
    return !name.empty() && name.find('/') == std::string::npos &&
           name.find("..") == std::string::npos;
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
        return mediacheck::kReadError;
    }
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

SDL_AudioFormat SdlFormat(TSampleFormat format) {
    switch (format) {
    case TSampleFormat::U8:
        return AUDIO_U8;
    case TSampleFormat::S16:
        return AUDIO_S16LSB;
    case TSampleFormat::S32:
        return AUDIO_S32LSB;
    case TSampleFormat::F32:
        break;
    }
    return AUDIO_F32LSB;
}

// The mixer converts an effect's samples in a buffer sized for its widest step, counted in an
// int: for a WAV file that size is known before anything is decoded.
void CheckConversion(const TPcm& pcm) {
    int rate = 0, channels = 0;
    Uint16 format = 0;
    Sdl().QuerySpec(&rate, &format, &channels);
    SDL_AudioCVT cvt{};
    const int needed =
        Sdl().BuildAudioCVT(&cvt, SdlFormat(pcm.format), static_cast<Uint8>(pcm.channels), pcm.rate,
                            format, static_cast<Uint8>(channels), rate);
    if (needed < 0)
        throw TRefusal{mediacheck::kNotSound};
    const std::int64_t converted = needed == 0 ? 0 : pcm.bytes * cvt.len_mult;
    if (converted > INT_MAX || pcm.bytes + converted > mediacheck::kEffectBytes)
        throw TRefusal{mediacheck::kTooBig};
}

// A sound file as its check laid it out: the open file, the pieces SDL is to read instead of
// it, and the folder it was found in, as the messages name it.
struct TCheckedFile {
    int fd;
    std::vector<mediacheck::TPiece> pieces;
    std::string folder;
};

// Opens the file after making sure that reading it cannot block (a named pipe would wait
// forever for a writer inside open(), and a device may never end), checks it for its use,
// and opens the audio device for it. The caller owns the descriptor.
// A name that is not in the working folder is looked for in the game's installed sounds, so the
// game started from anywhere plays its own; a file in the working folder comes first, so a
// player's own sounds are the ones heard.
TCheckedFile CheckSoundFile(const AnsiString& name, TUse use) {
    std::string path = name, folder = FolderOf(name);
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        const int error = errno;
        const std::string installed =
            error == ENOENT && IsBareName(name) ? InstalledSoundsFolder() : std::string();
        if (installed.empty() || stat((installed + "/" + name).c_str(), &info) != 0)
            Fail(name, folder, ReasonFor(error));
        path = installed + "/" + name;
        folder = " (папка " + installed + ")";
    }
    if (!S_ISREG(info.st_mode))
        Fail(name, folder, kNotRegular);

    // The name may have been pointed at something else since stat(): O_NONBLOCK keeps open()
    // from waiting on a pipe, and the check is made again on what was opened.
    Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.Get() < 0)
        Fail(name, folder, ReasonFor(errno));
    if (fstat(fd.Get(), &info) != 0)
        Fail(name, folder, mediacheck::kReadError);
    if (!S_ISREG(info.st_mode))
        Fail(name, folder, kNotRegular);
    if (info.st_size == 0)
        Fail(name, folder, kEmpty);

    TCheckedSound sound;
    try {
        mediacheck::TMediaFile file(fd.Get(), info.st_size);
        sound = mediacheck::CheckSound(file, use);
        if (!vcl::audio::Open())
            Fail(name, folder, kNoAudio);
        if (use == TUse::Effect && sound.pcm)
            CheckConversion(*sound.pcm);
    } catch (const TRefusal& refusal) {
        Fail(name, folder, refusal.reason);
    }
    return {fd.Release(), std::move(sound.pieces), folder};
}

// Why an effect that passed the check was not decoded.
const char* WhyNotDecoded(vcl::audio::DecodeGuard::Limit reached) {
    switch (reached) {
    case vcl::audio::DecodeGuard::Limit::Time:
        return kTooSlow;
    case vcl::audio::DecodeGuard::Limit::Memory:
        return mediacheck::kTooBig;
    case vcl::audio::DecodeGuard::Limit::None:
        break;
    }
    return mediacheck::kNotSound;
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

// What an open player holds: an effect decoded whole, or a piece streamed from its file. A
// piece is made again from the checked file when the device has rested since it was made.
struct TMediaPlayer::Sound {
    Mix_Chunk* chunk = nullptr;
    Mix_Music* music = nullptr;
    int fd = -1; // the piece's file, for making it again
    std::vector<mediacheck::TPiece> pieces;

    Sound() = default;
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;
    ~Sound() {
        if (chunk != nullptr)
            Sdl().FreeChunk(chunk);
        if (fd >= 0) {
            vcl::audio::LetGoOfPiece(&music);
            if (music != nullptr)
                Sdl().FreeMusic(music);
            close(fd);
        }
    }

    // Streams the piece from the file, which stays open when the piece is freed.
    bool MakePiece() {
        SDL_RWops* source = vcl::audio::BorrowCheckedSource(fd, pieces);
        music = source != nullptr ? Sdl().LoadMUS_RW(source, SDL_TRUE) : nullptr;
        return music != nullptr;
    }
};

TMediaPlayer::TMediaPlayer(TComponent* owner, TMediaOutput output)
    : TComponent(owner), output_(output) {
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
        if (vcl::audio::DeviceOpen())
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
    const bool effect = output_ == TMediaOutput::Channel;
    auto sound = std::make_unique<Sound>();
    TCheckedFile file = CheckSoundFile(name, effect ? TUse::Effect : TUse::Music);

    // Both loaders tell the format from the content, not from the name, and close the source
    // when they fail; a piece keeps its source open and closes it when freed.
    if (effect) {
        SDL_RWops* source = vcl::audio::OpenCheckedSource(file.fd, std::move(file.pieces));
        if (source == nullptr)
            Fail(name, file.folder, mediacheck::kReadError);
        // A chunk is decoded whole, so the file is closed here in every outcome: the loader
        // leaves it open when it fails on some files. The guard stops a decoder that the check
        // could not bound from keeping the game waiting or from filling the memory.
        vcl::audio::DecodeGuard guard(mediacheck::kEffectBytes + kEffectSlack, kEffectDecodeWork,
                                      kEffectDecodeWait);
        sound->chunk = Sdl().LoadWAV_RW(source, SDL_FALSE);
        source->close(source);
        if (sound->chunk == nullptr)
            Fail(name, file.folder, WhyNotDecoded(guard.Reached()));
        FitToSamples(*sound->chunk);
    } else {
        sound->fd = file.fd;
        sound->pieces = std::move(file.pieces);
        vcl::audio::HoldPiece(&sound->music);
        if (!sound->MakePiece())
            Fail(name, file.folder, mediacheck::kNotSound);
    }
    sound_ = std::move(sound);
}

void TMediaPlayer::Play() {
    if (!sound_)
        throw EMCIDeviceError(kNoDevice);
    // A device that rested opens again; when even that fails, the sound does not start.
    if (!vcl::audio::Open())
        return;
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
    if (sound_->music == nullptr && !sound_->MakePiece())
        return;
    if (Sdl().PlayMusic(sound_->music, 1) == 0)
        vcl::audio::SetMusicOwner(this);
}

void TMediaPlayer::Pause() {
    if (!sound_)
        throw EMCIDeviceError(kNoDevice);
    // SDL keeps a paused flag even for a sound that has ended or never started, so only a
    // sound that is still under way is paused or resumed. Nothing is under way while the
    // device rests.
    if (!vcl::audio::DeviceOpen())
        return;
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
    if (!sound_ || !vcl::audio::DeviceOpen())
        return false;
    if (sound_->chunk != nullptr)
        return Sdl().Playing(channel_) != 0 && Sdl().Paused(channel_) == 0;
    return vcl::audio::MusicOwner() == this && Sdl().PlayingMusic() != 0 &&
           Sdl().PausedMusic() == 0;
}

bool TMediaPlayer::IsPaused() const {
    if (!sound_ || !vcl::audio::DeviceOpen())
        return false;
    if (sound_->chunk != nullptr)
        return Sdl().Playing(channel_) != 0 && Sdl().Paused(channel_) != 0;
    return vcl::audio::MusicOwner() == this && Sdl().PlayingMusic() != 0 &&
           Sdl().PausedMusic() != 0;
}

bool PrepareAudio() {
    return vcl::audio::Open();
}
