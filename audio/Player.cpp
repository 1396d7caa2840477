#include "audio/Player.h"

#include "audio/Device.h"
#include "audio/Guard.h"
#include "audio/Source.h"
#include "mediacheck/MediaCheck.h"
#include "platform/Process.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace audio {
namespace {

using mediacheck::TCheckedSound;
using mediacheck::TPcm;
using mediacheck::TRefusal;
using mediacheck::TSampleFormat;
using mediacheck::TUse;

// Why a file did not open; the message is
// "Не удалось открыть звуковой файл "NAME" (папка FOLDER): WHY".
constexpr const char* kNotFound = "файл не найден";
constexpr const char* kNoAccess = "нет доступа к файлу";
constexpr const char* kNotRegular = "это не обычный файл";
constexpr const char* kEmpty = "файл пуст";
constexpr const char* kNoAudio = "звуковое устройство недоступно";

// The memory decoding an effect may take beyond what the check allowed for (SDL's small
// allocations around the samples).
constexpr std::int64_t kEffectSlack = std::int64_t{16} << 20;

// What the decoded effects kept for files opened again may take in memory together: room for
// the game's six sounds side by side, each within an effect's limits, so that sounds played in
// turn (the cross and the nought) are each decoded once.
constexpr std::int64_t kKeptEffectBytes = std::int64_t{256} << 20;
// How many refused files are remembered, so that one opened at every move is not checked anew.
constexpr std::size_t kKeptRefusals = 32;

// How long ago a file must have last changed for its decoded samples to be kept by what its
// status says: a change made within the same tick of the file system's clock may leave the
// times as they were, but not one made seconds later.
constexpr std::time_t kSettled = 2;

// Where a name without a folder of its own was looked for: the working folder.
std::string FolderOf(const std::string& name) {
    if (!name.empty() && name.front() == '/')
        return {};
    char* folder = getcwd(nullptr, 0);
    if (folder == nullptr)
        return errno == ENOENT ? " (рабочая папка удалена)" : " (рабочая папка недоступна)";
    std::string said = " (папка " + std::string(folder) + ")";
    std::free(folder);
    return said;
}

[[noreturn]] void Fail(const std::string& name, const std::string& folder,
                       const std::string& reason) {
    throw OpenFailure("Не удалось открыть звуковой файл \"" + name + "\"" + folder + ": " + reason);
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
bool IsBareName(const std::string& name) {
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

// What tells one state of a file from another: a change of its content changes its size, its
// modification time or its status change time, or makes a file of another inode.
struct FileKey {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{}, changed{};

    explicit FileKey(const struct stat& info)
        : device(info.st_dev), inode(info.st_ino), size(info.st_size), modified(info.st_mtim),
          changed(info.st_ctim) {}
    bool operator==(const FileKey& other) const {
        auto same = [](const timespec& a, const timespec& b) {
            return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
        };
        return device == other.device && inode == other.inode && size == other.size &&
               same(modified, other.modified) && same(changed, other.changed);
    }
    // Whether the file last changed long enough ago that any later change shows in the key.
    bool Settled() const {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        return changed.tv_sec + kSettled < now.tv_sec && modified.tv_sec + kSettled < now.tv_sec;
    }
};

// What the players remember of files that have settled (FileKey::Settled), by their key: the
// effects decoded from them, the most recently used first, and why those that were refused
// were refused, for each use.
struct Kept {
    struct Effect {
        FileKey key;
        std::shared_ptr<Mix_Chunk> chunk;
    };
    struct Refusal {
        FileKey key;
        TUse use;
        std::string reason;
    };
    std::deque<Effect> effects;
    std::deque<Refusal> refusals;
    int players = 0; // what is kept is freed with the last player, before the mixer closes
};

Kept& TheKept() {
    static Kept kept;
    return kept;
}

std::shared_ptr<Mix_Chunk> KeptEffect(const FileKey& key) {
    auto& effects = TheKept().effects;
    const auto found = std::find_if(effects.begin(), effects.end(),
                                    [&key](const Kept::Effect& e) { return e.key == key; });
    if (found == effects.end())
        return nullptr;
    std::rotate(effects.begin(), found, found + 1);
    return effects.front().chunk;
}

// Keeps the effect, letting go of those used longest ago while all of them together would
// take more than their budget.
void KeepEffect(const FileKey& key, std::shared_ptr<Mix_Chunk> chunk) {
    auto& effects = TheKept().effects;
    effects.push_front({key, std::move(chunk)});
    std::int64_t bytes = 0;
    for (auto e = effects.begin(); e != effects.end(); ++e) {
        bytes += e->chunk->alen;
        if (bytes > kKeptEffectBytes && e != effects.begin()) {
            effects.erase(e, effects.end());
            break;
        }
    }
}

const std::string* KeptRefusal(const FileKey& key, TUse use) {
    for (const Kept::Refusal& r : TheKept().refusals)
        if (r.key == key && r.use == use)
            return &r.reason;
    return nullptr;
}

// Keeps why a settled file was refused; not a failure to read it, which may pass.
void KeepRefusal(const FileKey& key, TUse use, const std::string& reason) {
    auto& refusals = TheKept().refusals;
    if (!key.Settled() || reason == mediacheck::kReadError || KeptRefusal(key, use) != nullptr)
        return;
    refusals.push_front({key, use, reason});
    if (refusals.size() > kKeptRefusals)
        refusals.pop_back();
}

// A sound file as its check laid it out: the open file, what SDL is to read instead of it,
// and the folder it was found in, as the messages name it; or, for an effect kept decoded
// from the file as it still is, that effect, and no descriptor.
struct TCheckedFile {
    int fd;
    FileKey key;
    TCheckedSound sound;
    std::string folder;
    std::shared_ptr<Mix_Chunk> kept;
};

// Opens the file after making sure that reading it cannot block (a named pipe would wait
// forever for a writer inside open(), and a device may never end), checks it for its use,
// and opens the audio device for it. The caller owns the descriptor.
// A name that is not in the working folder is looked for in the game's installed sounds, so the
// game started from anywhere plays its own; a file in the working folder comes first, so a
// player's own sounds are the ones heard.
TCheckedFile CheckSoundFile(const std::string& name, TUse use) {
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

    // A file that has not changed since it was refused, or since its effect was decoded, is
    // not read again.
    const FileKey key(info);
    if (const std::string* reason = KeptRefusal(key, use))
        Fail(name, folder, *reason);
    std::shared_ptr<Mix_Chunk> kept = use == TUse::Effect ? KeptEffect(key) : nullptr;
    TCheckedSound sound;
    try {
        if (!kept) {
            mediacheck::TMediaFile file(fd.Get(), info.st_size);
            sound = mediacheck::CheckSound(file, use, Codecs);
        }
        if (!OpenDevice())
            Fail(name, folder, kNoAudio);
        if (!kept && (use == TUse::Effect || sound.decodeWhole) && sound.pcm)
            CheckConversion(*sound.pcm);
    } catch (const TRefusal& refusal) {
        KeepRefusal(key, use, refusal.reason);
        Fail(name, folder, refusal.reason);
    }
    return {kept ? -1 : fd.Release(), key, std::move(sound), folder, std::move(kept)};
}

// A stream of bytes held in memory, shared by every source made of it.
class HeldBytes : public mediacheck::TStream {
public:
    explicit HeldBytes(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {}
    std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_->size()); }
    bool Read(std::int64_t offset, unsigned char* out, std::size_t count) override {
        std::memcpy(out, bytes_->data() + offset, count);
        return true;
    }

private:
    std::shared_ptr<const std::string> bytes_;
};

// A WAV file of the decoded samples in the mixer's format, for music that SDL_mixer decodes
// only whole: it streams that as it streams any WAV file.
std::shared_ptr<const std::string> AsWav(const Mix_Chunk& chunk) {
    int rate = 0, channels = 0;
    Uint16 format = 0;
    Sdl().QuerySpec(&rate, &format, &channels);
    if (format != AUDIO_S16LSB)
        return nullptr;
    const auto frameBytes = static_cast<std::uint32_t>(channels * 2);
    auto wav = std::make_shared<std::string>("RIFF");
    auto put = [&wav](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            *wav += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put(36 + chunk.alen, 4);
    *wav += "WAVEfmt ";
    put(16, 4);
    put(1, 2); // PCM
    put(static_cast<std::uint32_t>(channels), 2);
    put(static_cast<std::uint32_t>(rate), 4);
    put(static_cast<std::uint32_t>(rate) * frameBytes, 4);
    put(frameBytes, 2);
    put(16, 2);
    *wav += "data";
    put(chunk.alen, 4);
    wav->append(reinterpret_cast<const char*>(chunk.abuf), chunk.alen);
    return wav;
}

// Decodes the checked file whole, closing the descriptor in every outcome (the loader leaves
// it open when it fails on some files). The guard keeps a decoder that the check could not
// bound from filling the memory. Null when it fails, with why.
Mix_Chunk* DecodeWhole(int fd, std::vector<mediacheck::TPiece> pieces, const char** why) {
    *why = mediacheck::kReadError;
    SDL_RWops* source = OpenCheckedSource(fd, std::move(pieces));
    if (source == nullptr)
        return nullptr;
    DecodeGuard guard(mediacheck::kEffectBytes + kEffectSlack);
    Mix_Chunk* chunk = Sdl().LoadWAV_RW(source, SDL_FALSE);
    source->close(source);
    *why = guard.Reached() ? mediacheck::kTooBig : mediacheck::kNotSound;
    return chunk;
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
struct Player::Sound {
    std::shared_ptr<Mix_Chunk> chunk; // an effect, maybe kept for its file too
    Mix_Music* music = nullptr;
    int fd = -1; // the piece's file, for making it again
    std::vector<mediacheck::TPiece> pieces;
    mediacheck::TStreamMaker stream;            // in place of the pieces
    std::int64_t size = 0;                      // the file's, for the stream
    std::shared_ptr<const std::string> decoded; // in place of the file
    double midiSeconds = 0;                     // a MIDI piece's events, to their end

    Sound() = default;
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;
    ~Sound() {
        if (fd >= 0) {
            LetGoOfPiece(&music);
            if (music != nullptr)
                Sdl().FreeMusic(music);
            close(fd);
        }
    }

    // Streams the piece from the file, which stays open when the piece is freed. From `from`
    // seconds in, a WAV file of samples is laid out to start there; then `from` is set to 0.
    bool MakePiece(double* from = nullptr) {
        SDL_RWops* source = nullptr;
        try {
            std::optional<std::vector<mediacheck::TPiece>> later;
            if (from != nullptr && *from > 0 && !decoded && !stream)
                later = mediacheck::WavPiecesFrom(pieces, *from);
            if (later)
                *from = 0;
            source = decoded  ? StreamSource(std::make_unique<HeldBytes>(decoded))
                     : stream ? StreamSource(stream(fd, size))
                              : BorrowCheckedSource(fd, later ? *later : pieces);
        } catch (const TRefusal&) {
            return false; // the file could not be read
        }
        music = source != nullptr ? Sdl().LoadMUS_RW(source, SDL_TRUE) : nullptr;
        return music != nullptr;
    }
};

Player::Player(Output output) : output_(output) {
    ++TheKept().players;
    if (output_ == Output::Channel)
        channel_ = JoinWithChannel();
    else
        JoinWithoutChannel();
}

Player::~Player() {
    Close();
    if (--TheKept().players == 0) {
        TheKept().effects.clear();
        TheKept().refusals.clear();
    }
    Leave(channel_);
}

void Player::Close() {
    Halt().reset();
}

std::unique_ptr<Player::Sound> Player::Halt() {
    if (!sound_)
        return nullptr;
    ForgetPausedAtRest(this);
    if (sound_->chunk != nullptr) {
        if (DeviceOpen())
            Sdl().HaltChannel(channel_);
    } else if (MusicOwner() == this) {
        Sdl().HaltMusic();
        SetMusicOwner(nullptr);
    }
    return std::move(sound_);
}

void Player::Open(const std::string& name) {
    // What this player had open stops at once, but is freed only after the new file has been
    // loaded (or has failed to load): so one MIDI piece after another finds FluidSynth's copy
    // of the soundfont's samples still loaded instead of reading them again.
    std::unique_ptr<Sound> previous = Halt();
    const bool effect = output_ == Output::Channel;
    const TUse use = effect ? TUse::Effect : TUse::Music;
    TCheckedFile file = CheckSoundFile(name, use);
    if (file.sound.midiSeconds > 0)
        platform::PrepareSynthesizers();

    // Both loaders tell the format from the content, not from the name, and close the source
    // when they fail; a piece keeps its source open and closes it when freed.
    auto sound = std::make_unique<Sound>();
    if (effect && file.kept) {
        // Decoded from the file as it still is: it plays again as it was decoded.
        sound->chunk = std::move(file.kept);
    } else if (effect) {
        const char* why = nullptr;
        Mix_Chunk* chunk = DecodeWhole(file.fd, std::move(file.sound.pieces), &why);
        if (chunk == nullptr) {
            KeepRefusal(file.key, use, why);
            Fail(name, file.folder, why);
        }
        FitToSamples(*chunk);
        sound->chunk.reset(chunk, [](Mix_Chunk* c) { Sdl().FreeChunk(c); });
        if (file.key.Settled())
            KeepEffect(file.key, sound->chunk);
    } else {
        sound->fd = file.fd;
        sound->size = file.key.size;
        sound->midiSeconds = file.sound.midiSeconds;
        HoldPiece(&sound->music);
        if (file.sound.decodeWhole) {
            const char* why = nullptr;
            const int copy = dup(file.fd);
            Mix_Chunk* chunk =
                copy >= 0 ? DecodeWhole(copy, std::move(file.sound.pieces), &why) : nullptr;
            if (chunk == nullptr) {
                why = why != nullptr ? why : mediacheck::kReadError;
                KeepRefusal(file.key, use, why);
                Fail(name, file.folder, why);
            }
            sound->decoded = AsWav(*chunk);
            Sdl().FreeChunk(chunk);
            if (!sound->decoded)
                Fail(name, file.folder, mediacheck::kNotSound);
        } else {
            sound->pieces = std::move(file.sound.pieces);
            sound->stream = std::move(file.sound.stream);
        }
        if (!sound->MakePiece())
            Fail(name, file.folder, mediacheck::kNotSound);
    }
    sound_ = std::move(sound);
}

void Player::Play() {
    if (!sound_)
        return;
    // A device that rested opens again; when even that fails, the sound does not start.
    if (!OpenDevice())
        return;
    if (sound_->chunk != nullptr) {
        if (Sdl().Playing(channel_) == 0)
            Sdl().PlayChannel(channel_, sound_->chunk.get(), 0);
        else if (Sdl().Paused(channel_) != 0)
            Sdl().Resume(channel_);
        return;
    }
    if (PausedAtRest(this)) {
        PlayOnAfterRest();
        return;
    }
    if (MusicOwner() == this && MusicUnderWay()) {
        if (Sdl().PausedMusic() != 0)
            ResumeMusic();
        return;
    }
    if (sound_->music == nullptr && !sound_->MakePiece())
        return;
    if (PlayMusic(sound_->music, sound_->midiSeconds))
        SetMusicOwner(this);
}

// A piece paused when the device rested plays on from where it was, on the device opened again.
void Player::PlayOnAfterRest() {
    if (!OpenDevice())
        return;
    // The piece kept at its place is started where it stands; one made again, where it was.
    double seek = std::max(0.0, PausedPosition(this));
    if (sound_->music == nullptr && !sound_->MakePiece(&seek)) {
        ForgetPausedAtRest(this);
        return;
    }
    if (ResumeAfterRest(this, sound_->music, seek))
        SetMusicOwner(this);
}

void Player::Pause() {
    if (!sound_)
        return;
    if (PausedAtRest(this)) {
        PlayOnAfterRest();
        return;
    }
    // SDL keeps a paused flag even for a sound that has ended or never started, so only a
    // sound that is still under way is paused or resumed. Nothing else is under way while the
    // device rests.
    if (!DeviceOpen())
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
    if (MusicOwner() != this || !MusicUnderWay())
        return;
    if (Sdl().PausedMusic() != 0)
        ResumeMusic();
    else
        PauseMusic();
}

bool Player::IsOpen() const {
    return sound_ != nullptr;
}

bool Player::IsPlaying() const {
    if (!sound_ || !DeviceOpen())
        return false;
    if (sound_->chunk != nullptr)
        return Sdl().Playing(channel_) != 0 && Sdl().Paused(channel_) == 0;
    return MusicOwner() == this && MusicUnderWay() && Sdl().PausedMusic() == 0;
}

bool Player::IsPaused() const {
    if (sound_ && PausedAtRest(this))
        return true;
    if (!sound_ || !DeviceOpen())
        return false;
    if (sound_->chunk != nullptr)
        return Sdl().Playing(channel_) != 0 && Sdl().Paused(channel_) != 0;
    return MusicOwner() == this && MusicUnderWay() && Sdl().PausedMusic() != 0;
}

bool Prepare() {
    return OpenDevice();
}

void FadeOutEverySound() {
    FadeOutEverything();
}

} // namespace audio
