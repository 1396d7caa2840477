#include "audio/Device.h"

#include "platform/Process.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace audio {
namespace {

// The General MIDI soundfont the game's MIDI pieces are tuned and levelled for, where Debian's
// timgm6mb-soundfont installs it.
constexpr const char* kPiecesSoundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

constexpr int kFrequency = 44100;
constexpr int kOutputChannels = 2;
constexpr int kBufferFrames = 1024; // a short buffer: a move's sound follows the click at once

// How long the device stays open after the last sound, and how often it looks while a sound
// plays: long enough that a game's moves do not reopen it each time.
constexpr auto kSilenceBeforeRest = std::chrono::seconds(3);
constexpr auto kLookWhilePlaying = std::chrono::seconds(1);

// The fade the program ends its sound with: long enough to leave no click, short enough not to
// be heard as one. It is mixed in the audio thread's next buffers, waited for at most so long.
constexpr int kFadeFrames = kFrequency / 50; // 20 ms
constexpr auto kFadeWait = std::chrono::milliseconds(250);

// A paused piece that rested with the device: whose, and where it was, or the piece itself,
// kept at its place (then the position is below 0).
struct PausedPiece {
    const void* owner = nullptr;
    double position = -1;
    Mix_Music* kept = nullptr;
};

struct Device {
    int players = 0;
    std::vector<bool> channelTaken;
    bool started = false; // the decoders are initialised and the driver chosen
    bool open = false;
    bool dummyForced = false;
    const void* musicOwner = nullptr;
    Mix_Music* musicPiece = nullptr; // the piece on the music stream, playing or paused
    PausedPiece pausedAtRest;
    std::chrono::steady_clock::time_point lastSound;
    std::vector<Mix_Music**> heldPieces;
};

Device& TheDevice() {
    static Device device;
    return device;
}

// MIDI plays through the soundfont the pieces were made for when it is installed (a regular
// file at its package's place), whatever font the system or the environment names; otherwise
// through SDL_mixer's own choice.
void ChooseSoundfont(const Functions& mixer) {
    struct stat info {};
    const bool installed = stat(kPiecesSoundfont, &info) == 0 && S_ISREG(info.st_mode);
    mixer.SetSoundFonts(installed ? kPiecesSoundfont : nullptr);
}

// Whether the music stream may be playing: set before a piece starts, and cleared by the hook
// that SDL_mixer calls when the piece ends (on the audio thread) or is halted. A paused piece
// still counts as on, as it does for the mixer, but makes no sound.
std::atomic<bool> g_musicOn{false};
bool g_musicPaused = false;

std::atomic<bool> g_midiOn{false}, g_midiStarted{false}, g_pieceOver{false};

void SDLCALL MusicEnded() {
    g_musicOn = false;
}

// What FluidSynth renders is not filtered: some soundfonts' samples (TimGM6mb's reed organ)
// carry an offset, which would spend headroom on what no speaker plays. While a MIDI piece is on
// the music stream the whole mix goes through a high pass at 10 Hz (fourth order), far under any
// note, until the piece is halted, another kind of piece starts or the device rests; otherwise
// the mix is left exactly as the mixer made it.
struct Coefficients {
    double b0, b1, b2, a1, a2;
};

constexpr Coefficients HighPassSection(double q) {
    constexpr double k = 7.1237941e-4; // tan(pi * 10 Hz / 44100 Hz)
    const double a0 = 1.0 + k / q + k * k;
    return {1.0 / a0, -2.0 / a0, 1.0 / a0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

class HighPass {
public:
    void Reset() { a_ = b_ = Section{}; }
    double Process(double x) { return b_.Process(kB, a_.Process(kA, x)); }

private:
    static constexpr Coefficients kA = HighPassSection(0.5411961), kB = HighPassSection(1.3065630);
    struct Section {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        double Process(const Coefficients& c, double x) {
            const double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
    };
    Section a_, b_;
};

// A MIDI piece on the music stream: its events' length in frames, how much of it has been
// mixed, and whether it has gone quiet after it (set on the audio thread, acted on by
// MusicUnderWay).
std::atomic<std::int64_t> g_midiFrames{0};

// Quiet is under -60 dBFS on both sides, for long enough that the last notes' release and the
// room's echo of them have died away.
constexpr int kQuiet = 33;
constexpr std::int64_t kQuietFramesBeforeOver = kFrequency * 3 / 10;

void FilterMidi(Uint8* stream, int bytes) {
    static HighPass sides[kOutputChannels];
    static std::int64_t mixed = 0, quiet = 0;
    if (!g_midiOn)
        return;
    if (g_midiStarted.exchange(false)) {
        for (HighPass& side : sides)
            side.Reset();
        mixed = quiet = 0;
    }
    auto* samples = reinterpret_cast<Sint16*>(stream);
    const int frames = bytes / static_cast<int>(sizeof(Sint16) * kOutputChannels);
    int loudest = 0;
    for (int i = 0; i < frames * kOutputChannels; ++i) {
        const double y = sides[i % kOutputChannels].Process(samples[i]);
        const auto s = static_cast<Sint16>(std::clamp(std::lround(y), -32768L, 32767L));
        samples[i] = s;
        loudest = std::max(loudest, std::abs(static_cast<int>(s)));
    }
    // A paused piece's time stands still (the mixer is asked on its own thread, within its
    // lock, which it takes again without waiting).
    if (Sdl().PausedMusic() != 0)
        return;
    mixed += frames;
    quiet = loudest < kQuiet ? quiet + frames : 0;
    if (mixed >= g_midiFrames && quiet >= kQuietFramesBeforeOver)
        g_pieceOver = true;
}

// The fade the program ends its sound with, applied to the whole mix last: while it is on the
// gain falls to nothing over kFadeFrames, and stays there.
struct Fade {
    std::mutex mutex;
    std::condition_variable done;
    bool on = false;
    int framesLeft = 0;
    int silentBuffers = 0; // mixed whole after the fade had ended
};

Fade& TheFade() {
    static Fade fade;
    return fade;
}

void ApplyFade(Uint8* stream, int bytes) {
    Fade& fade = TheFade();
    auto* samples = reinterpret_cast<Sint16*>(stream);
    const int frames = bytes / static_cast<int>(kOutputChannels * sizeof(Sint16));
    std::lock_guard lock(fade.mutex);
    if (!fade.on)
        return;
    if (fade.framesLeft == 0) {
        std::fill(samples, samples + frames * kOutputChannels, Sint16{0});
        ++fade.silentBuffers;
        fade.done.notify_all();
        return;
    }
    for (int f = 0; f < frames; ++f) {
        const double gain = static_cast<double>(fade.framesLeft) / kFadeFrames;
        for (int c = 0; c < kOutputChannels; ++c) {
            Sint16& s = samples[f * kOutputChannels + c];
            s = static_cast<Sint16>(s * gain);
        }
        if (fade.framesLeft > 0)
            --fade.framesLeft;
    }
}

void SDLCALL AfterMixing(void*, Uint8* stream, int bytes) {
    FilterMidi(stream, bytes);
    ApplyFade(stream, bytes);
}

bool OpenMixer(const Functions& sdl) {
    if (sdl.InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    // No change of format allowed (SDL converts for the hardware instead): effects are decoded
    // into the device's format once, and must still fit it when the device opens again.
    if (sdl.OpenAudioDevice(kFrequency, MIX_DEFAULT_FORMAT, kOutputChannels, kBufferFrames, nullptr,
                            0) != 0) {
        sdl.QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    sdl.HookMusicFinished(MusicEnded);
    sdl.SetPostMix(AfterMixing, nullptr);
    return true;
}

void UndoDummyChoice(const Functions& sdl, Device& device) {
    if (device.dummyForced) {
        sdl.ResetHint(SDL_HINT_AUDIODRIVER);
        device.dummyForced = false;
    }
}

void LookForSilence();

// The check for silence runs from the event loop, on a single-shot timer armed only while the
// device is open, so an idle game with the device resting wakes for nothing. Without an event
// loop (a tool with no QCoreApplication) the device stays open until the last player goes.
QTimer* SilenceTimer() {
    static QPointer<QTimer> timer;
    if (timer.isNull() && QCoreApplication::instance() != nullptr) {
        // Owned by the application, so it goes before the event loop it runs on.
        timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        timer->setTimerType(Qt::CoarseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [] { LookForSilence(); });
    }
    return timer;
}

void LookAgainIn(std::chrono::milliseconds wait) {
    if (QTimer* timer = SilenceTimer())
        timer->start(wait);
}

// Every question to the mixer waits for its lock, which the audio thread holds for each whole
// buffer it mixes: while a piece may be playing that can be as long as FluidSynth takes for
// the piece's busiest stretch, so the mixer is asked about its channels only when none is
// (then the audio thread only mixes samples already decoded).
bool SomethingSounds(const Functions& sdl) {
    return (g_musicOn && !g_musicPaused && !g_pieceOver) || sdl.Playing(-1) != 0;
}

// A paused piece rests with the device and keeps its place: where it stands, when its decoder
// can start it there again; else the piece itself, which is then not freed (nor at a later
// rest, when another sound has opened the device meanwhile).
Mix_Music* KeepPausedPiece(const Functions& sdl, Device& device) {
    if (g_musicOn && g_musicPaused && device.musicPiece != nullptr &&
        device.musicOwner != nullptr) {
        const double position = sdl.GetMusicPosition(device.musicPiece);
        device.pausedAtRest = {device.musicOwner, position,
                               position >= 0 ? nullptr : device.musicPiece};
    }
    return device.pausedAtRest.kept;
}

void FreeHeldPieces(const Functions& sdl, Device& device, const Mix_Music* kept) {
    for (Mix_Music** piece : device.heldPieces) {
        if (*piece == kept)
            continue;
        if (*piece != nullptr)
            sdl.FreeMusic(*piece);
        *piece = nullptr;
    }
}

void CloseMixer(const Functions& sdl, Device& device) {
    sdl.HaltChannel(-1);
    sdl.HaltMusic();
    g_midiOn = false;
    sdl.CloseAudio();
    sdl.QuitSubSystem(SDL_INIT_AUDIO);
    device.open = false;
    device.musicOwner = nullptr;
    device.musicPiece = nullptr;
    // A paused piece freed before the close was halted without the hook that clears the flag.
    g_musicOn = false;
    g_musicPaused = false;
}

void CloseDevice(Device& device) {
    const Functions& sdl = Sdl();
    if (QTimer* timer = SilenceTimer())
        timer->stop();
    if (device.open)
        CloseMixer(sdl, device);
    sdl.MixQuit();
    UndoDummyChoice(sdl, device);
    if (sdl.WasInit(SDL_INIT_EVERYTHING) == 0)
        sdl.Quit();
    device.started = false;
}

// Rests the device once nothing has sounded for a while, and looks again until then.
void LookForSilence() {
    Device& device = TheDevice();
    if (!device.open)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (SomethingSounds(Sdl()))
        device.lastSound = now;
    const auto silent = now - device.lastSound;
    if (silent >= kSilenceBeforeRest)
        Rest();
    else
        LookAgainIn(std::min<std::chrono::milliseconds>(
            kLookWhilePlaying,
            std::chrono::ceil<std::chrono::milliseconds>(kSilenceBeforeRest - silent)));
}
} // namespace

int JoinWithChannel() {
    Device& device = TheDevice();
    ++device.players;
    auto free = std::find(device.channelTaken.begin(), device.channelTaken.end(), false);
    if (free == device.channelTaken.end())
        free = device.channelTaken.insert(free, false);
    *free = true;
    return static_cast<int>(free - device.channelTaken.begin());
}

void JoinWithoutChannel() {
    ++TheDevice().players;
}

void Leave(int channel) {
    Device& device = TheDevice();
    if (channel >= 0)
        device.channelTaken[static_cast<std::size_t>(channel)] = false;
    if (--device.players == 0 && device.started)
        CloseDevice(device);
}

bool OpenDevice() {
    // Without SDL installed the game runs as on a machine where no audio device opens.
    if (!LoadLibraries())
        return false;
    const Functions& sdl = Sdl();
    Device& device = TheDevice();
    if (!device.open) {
        // Told before the device opens, so the MIDI decoder finds the pieces' soundfont
        // whenever it looks for one (it loads it with every piece).
        if (!device.started)
            ChooseSoundfont(sdl);
        // No sound card, or a desktop without a sound server: the dummy driver plays nothing,
        // but files still load, so they are checked and their errors reported as usual. The
        // choice stays, so the device that failed is not probed again at every opening.
        if (!OpenMixer(sdl)) {
            if (device.dummyForced)
                return false;
            sdl.SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
            device.dummyForced = true;
            if (!OpenMixer(sdl)) {
                UndoDummyChoice(sdl, device);
                return false;
            }
        }
        // The decoders the game's files need; Mix_Quit unloads them again when the device
        // closes for good.
        if (!device.started)
            sdl.MixInit(MIX_INIT_MP3 | MIX_INIT_MID | MIX_INIT_OGG | MIX_INIT_OPUS | MIX_INIT_FLAC);
        device.started = true;
        device.open = true;
    }
    platform::AllowMixerErrorLines();
    const int needed = std::max<int>(MIX_CHANNELS, static_cast<int>(device.channelTaken.size()));
    if (sdl.AllocateChannels(-1) < needed)
        sdl.AllocateChannels(needed);
    device.lastSound = std::chrono::steady_clock::now();
    if (QTimer* timer = SilenceTimer(); timer != nullptr && !timer->isActive())
        LookAgainIn(kLookWhilePlaying);
    return true;
}

bool DeviceOpen() {
    return TheDevice().open;
}

void Rest() {
    Device& device = TheDevice();
    const Functions& sdl = Sdl();
    if (!device.open || SomethingSounds(sdl))
        return;
    if (QTimer* timer = SilenceTimer())
        timer->stop();
    const Mix_Music* kept = KeepPausedPiece(sdl, device);
    FreeHeldPieces(sdl, device, kept);
    CloseMixer(sdl, device);
}

void HoldPiece(Mix_Music** piece) {
    TheDevice().heldPieces.push_back(piece);
}

void LetGoOfPiece(Mix_Music** piece) {
    Device& device = TheDevice();
    auto& held = device.heldPieces;
    held.erase(std::remove(held.begin(), held.end(), piece), held.end());
    if (*piece != nullptr && *piece == device.musicPiece)
        device.musicPiece = nullptr;
    if (*piece != nullptr && *piece == device.pausedAtRest.kept)
        device.pausedAtRest.kept = nullptr;
}

namespace {
// Starts the piece `position` seconds in; a MIDI piece with the length of its events, or, kept
// at its place over a rest, with what was mixed of it counted on.
bool StartPiece(Mix_Music* piece, double position, double midiSeconds, bool keptMidi = false) {
    // Set first: the hook may clear it on the audio thread as soon as the piece is under way.
    g_musicOn = true;
    g_musicPaused = false;
    g_pieceOver = false;
    if (keptMidi) {
        g_midiOn = g_midiFrames > 0;
    } else {
        g_midiFrames = std::llround(midiSeconds * kFrequency);
        g_midiStarted = true;
        g_midiOn = midiSeconds > 0;
    }
    if (Sdl().FadeInMusicPos(piece, 1, 0, position) == 0) {
        TheDevice().musicPiece = piece;
        return true;
    }
    g_musicOn = Sdl().PlayingMusic() != 0; // nothing is rendered after a failed start
    return false;
}
} // namespace

bool PlayMusic(Mix_Music* piece, double midiSeconds) {
    return StartPiece(piece, 0, midiSeconds);
}

void PauseMusic() {
    Sdl().PauseMusic();
    g_musicPaused = true;
}

void ResumeMusic() {
    Sdl().ResumeMusic();
    g_musicPaused = false;
    // Sounding again: the device stays open for a few seconds after it.
    TheDevice().lastSound = std::chrono::steady_clock::now();
}

bool PausedAtRest(const void* player) {
    return player != nullptr && TheDevice().pausedAtRest.owner == player;
}

void ForgetPausedAtRest(const void* player) {
    if (PausedAtRest(player))
        TheDevice().pausedAtRest = {};
}

double PausedPosition(const void* player) {
    return PausedAtRest(player) ? TheDevice().pausedAtRest.position : -1;
}

bool ResumeAfterRest(const void* player, Mix_Music* piece, double seek) {
    Device& device = TheDevice();
    if (!PausedAtRest(player) || !device.open)
        return false;
    const bool kept = piece != nullptr && piece == device.pausedAtRest.kept;
    device.pausedAtRest = {};
    return StartPiece(piece, seek, 0, kept);
}

void FadeOutEverything() {
    Device& device = TheDevice();
    const Functions& sdl = Sdl();
    if (!device.open || !SomethingSounds(sdl))
        return;
    Fade& fade = TheFade();
    {
        // Once a silent buffer is being mixed, the last one of the fade has gone to the driver.
        std::unique_lock lock(fade.mutex);
        fade.on = true;
        fade.framesLeft = kFadeFrames;
        fade.silentBuffers = 0;
        fade.done.wait_for(lock, kFadeWait, [&fade] { return fade.silentBuffers > 0; });
    }
    sdl.HaltChannel(-1);
    sdl.HaltMusic();
    // Nothing sounds any more; what is mixed next is silence of itself.
    std::lock_guard lock(fade.mutex);
    fade.on = false;
}

bool MusicUnderWay() {
    const Functions& sdl = Sdl();
    if (g_pieceOver && g_musicOn) {
        sdl.HaltMusic();
        g_midiOn = false;
    }
    return sdl.PlayingMusic() != 0;
}

const void* MusicOwner() {
    return TheDevice().musicOwner;
}

void SetMusicOwner(const void* player) {
    TheDevice().musicOwner = player;
}

} // namespace audio
