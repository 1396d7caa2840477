#include "vcl/Audio.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace vcl::audio {
namespace {

// The names the libraries are installed under: their sonames, as the linker would record them.
constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";
constexpr const char* kMixerLibrary = "libSDL2_mixer-2.0.so.0";
constexpr const char* kOpenMpLibrary = "libgomp.so.1";
constexpr const char* kFluidSynthLibrary = "libfluidsynth.so.3";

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

struct Device {
    int players = 0;
    std::vector<bool> channelTaken;
    bool started = false; // the decoders are initialised and the driver chosen
    bool open = false;
    bool dummyForced = false;
    const void* musicOwner = nullptr;
    std::chrono::steady_clock::time_point lastSound;
    std::vector<Mix_Music**> heldPieces;
};

Device& TheDevice() {
    static Device device;
    return device;
}

struct Libraries {
    bool loaded = false;
    Functions functions{};
};

Libraries& TheLibraries() {
    static Libraries libraries;
    return libraries;
}

template <typename Function> bool Resolve(void* library, Function& function, const char* name) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

bool ResolveAll(void* sdl, void* mixer, Functions& f) {
    return Resolve(sdl, f.SetHint, "SDL_SetHint") &&
           Resolve(sdl, f.SetHintWithPriority, "SDL_SetHintWithPriority") &&
           Resolve(sdl, f.ResetHint, "SDL_ResetHint") &&
           Resolve(sdl, f.InitSubSystem, "SDL_InitSubSystem") &&
           Resolve(sdl, f.QuitSubSystem, "SDL_QuitSubSystem") &&
           Resolve(sdl, f.WasInit, "SDL_WasInit") && Resolve(sdl, f.Quit, "SDL_Quit") &&
           Resolve(sdl, f.AllocRW, "SDL_AllocRW") && Resolve(sdl, f.FreeRW, "SDL_FreeRW") &&
           Resolve(sdl, f.Realloc, "SDL_realloc") &&
           Resolve(sdl, f.GetMemoryFunctions, "SDL_GetMemoryFunctions") &&
           Resolve(sdl, f.SetMemoryFunctions, "SDL_SetMemoryFunctions") &&
           Resolve(sdl, f.BuildAudioCVT, "SDL_BuildAudioCVT") &&
           Resolve(sdl, f.GetNumAudioDrivers, "SDL_GetNumAudioDrivers") &&
           Resolve(sdl, f.GetAudioDriver, "SDL_GetAudioDriver") &&
           Resolve(mixer, f.MixInit, "Mix_Init") && Resolve(mixer, f.MixQuit, "Mix_Quit") &&
           Resolve(mixer, f.OpenAudioDevice, "Mix_OpenAudioDevice") &&
           Resolve(mixer, f.QuerySpec, "Mix_QuerySpec") &&
           Resolve(mixer, f.CloseAudio, "Mix_CloseAudio") &&
           Resolve(mixer, f.AllocateChannels, "Mix_AllocateChannels") &&
           Resolve(mixer, f.LoadWAV_RW, "Mix_LoadWAV_RW") &&
           Resolve(mixer, f.LoadMUS_RW, "Mix_LoadMUS_RW") &&
           Resolve(mixer, f.FreeChunk, "Mix_FreeChunk") &&
           Resolve(mixer, f.FreeMusic, "Mix_FreeMusic") &&
           Resolve(mixer, f.PlayChannel, "Mix_PlayChannel") &&
           Resolve(mixer, f.HaltChannel, "Mix_HaltChannel") &&
           Resolve(mixer, f.Pause, "Mix_Pause") && Resolve(mixer, f.Resume, "Mix_Resume") &&
           Resolve(mixer, f.Playing, "Mix_Playing") && Resolve(mixer, f.Paused, "Mix_Paused") &&
           Resolve(mixer, f.PlayMusic, "Mix_PlayMusic") &&
           Resolve(mixer, f.HookMusicFinished, "Mix_HookMusicFinished") &&
           Resolve(mixer, f.SetSoundFonts, "Mix_SetSoundFonts") &&
           Resolve(mixer, f.HaltMusic, "Mix_HaltMusic") &&
           Resolve(mixer, f.PauseMusic, "Mix_PauseMusic") &&
           Resolve(mixer, f.ResumeMusic, "Mix_ResumeMusic") &&
           Resolve(mixer, f.PlayingMusic, "Mix_PlayingMusic") &&
           Resolve(mixer, f.PausedMusic, "Mix_PausedMusic");
}

// SDL's own allocation functions, which the guarded ones below hand on to.
struct Allocator {
    SDL_malloc_func malloc = nullptr;
    SDL_calloc_func calloc = nullptr;
    SDL_realloc_func realloc = nullptr;
    SDL_free_func free = nullptr;
};
Allocator g_allocator;
thread_local DecodeGuard* g_guard = nullptr;

bool Allowed(std::size_t bytes) {
    return g_guard == nullptr || g_guard->Spend(bytes);
}
void* SDLCALL GuardedMalloc(size_t size) {
    return Allowed(size) ? g_allocator.malloc(size) : nullptr;
}
void* SDLCALL GuardedCalloc(size_t count, size_t size) {
    const bool fits = size == 0 || count <= SIZE_MAX / size;
    return fits && Allowed(count * size) ? g_allocator.calloc(count, size) : nullptr;
}
void* SDLCALL GuardedRealloc(void* memory, size_t size) {
    return Allowed(size) ? g_allocator.realloc(memory, size) : nullptr;
}
void SDLCALL GuardedFree(void* memory) {
    g_allocator.free(memory);
}

// SDL asks that this be done before it allocates anything; it is done before the first call.
// The functions only count and hand on, so memory from either side may be freed by the other.
void GuardAllocations(const Functions& sdl) {
    sdl.GetMemoryFunctions(&g_allocator.malloc, &g_allocator.calloc, &g_allocator.realloc,
                           &g_allocator.free);
    sdl.SetMemoryFunctions(GuardedMalloc, GuardedCalloc, GuardedRealloc, GuardedFree);
}

// FluidSynth loads a soundfont's samples with OpenMP, which starts a thread per core that spins
// at a barrier, for a MIDI piece that opens faster on one. The library is in the process before
// the mixer (Qt brings it in), so setting OMP_NUM_THREADS now would change nothing; the number
// is set for the calling thread instead, which is the thread that loads the soundfont.
void OneOpenMpThread() {
    void* openmp = dlopen(kOpenMpLibrary, RTLD_NOW | RTLD_NOLOAD);
    if (openmp == nullptr)
        return;
    using SetNumThreads = void (*)(int);
    if (auto set = reinterpret_cast<SetNumThreads>(dlsym(openmp, "omp_set_num_threads")))
        set(1);
    dlclose(openmp);
}

// FluidSynth, which SDL_mixer plays MIDI with, writes its warnings to stderr, one line for each
// note it finds no voice for: a busy piece writes megabytes of them, and a slow terminal then
// holds up the audio thread. Its log is set for the whole process, so the library SDL_mixer
// loads is loaded here too (the same one, by its soname) and kept: warnings, notes and debug
// messages go nowhere, errors to stderr, a few after each opening of the device at most.
using FluidLogFunction = void (*)(int level, const char* message, void* data);
using SetFluidLogFunction = FluidLogFunction (*)(int level, FluidLogFunction function, void* data);
enum FluidLogLevel { kFluidPanic, kFluidError, kFluidWarning, kFluidInfo, kFluidDebug };
constexpr int kFluidErrorLines = 16; // each at most 1 KB, as FluidSynth cuts them
std::atomic<int> g_fluidErrorsLeft{kFluidErrorLines};

void FluidError(int, const char* message, void*) {
    int left = g_fluidErrorsLeft.load();
    while (left > 0 && !g_fluidErrorsLeft.compare_exchange_weak(left, left - 1)) {
    }
    if (left > 0)
        std::fprintf(stderr, "fluidsynth: %s\n", message);
}

void QuietFluidSynth() {
    void* fluid = dlopen(kFluidSynthLibrary, RTLD_NOW | RTLD_LOCAL);
    if (fluid == nullptr)
        return; // the mixer plays no MIDI then, or plays it otherwise
    auto set = reinterpret_cast<SetFluidLogFunction>(dlsym(fluid, "fluid_set_log_function"));
    if (set == nullptr)
        return;
    for (int level : {kFluidPanic, kFluidError})
        set(level, FluidError, nullptr);
    for (int level : {kFluidWarning, kFluidInfo, kFluidDebug})
        set(level, nullptr, nullptr); // nothing is even formatted
}

// MIDI plays through the soundfont the pieces were made for when it is installed (a regular
// file at its package's place), whatever font the system or the environment names; otherwise
// through SDL_mixer's own choice.
void ChooseSoundfont(const Functions& mixer) {
    struct stat info {};
    const bool installed = stat(kPiecesSoundfont, &info) == 0 && S_ISREG(info.st_mode);
    mixer.SetSoundFonts(installed ? kPiecesSoundfont : nullptr);
}

// Once loaded, the libraries stay until the program ends: the decoders start threads of their
// own (FluidSynth's among them) that must not find their code unmapped under them. When they
// are not installed nothing stays loaded, and the next Open tries again.
bool LoadLibraries() {
    Libraries& libraries = TheLibraries();
    if (libraries.loaded)
        return true;
    void* sdl = dlopen(kSdlLibrary, RTLD_NOW | RTLD_LOCAL);
    void* mixer = sdl != nullptr ? dlopen(kMixerLibrary, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (mixer != nullptr && ResolveAll(sdl, mixer, libraries.functions)) {
        GuardAllocations(libraries.functions);
        QuietFluidSynth();
        libraries.loaded = true;
        return true;
    }
    libraries.functions = {};
    if (mixer != nullptr)
        dlclose(mixer);
    if (sdl != nullptr)
        dlclose(sdl);
    return false;
}

bool IsSocket(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Whether a PulseAudio server (or PipeWire's, which speaks its protocol) listens where libpulse
// would look for it: a server named outright, or the socket in the user's runtime folder, the
// system-wide one, or the legacy runtime folder under the configuration.
bool SoundServerListens() {
    if (!Environment("PULSE_SERVER").empty())
        return true;
    std::vector<std::string> sockets;
    if (const std::string runtime = Environment("PULSE_RUNTIME_PATH"); !runtime.empty())
        sockets.push_back(runtime + "/native");
    if (const std::string runtime = Environment("XDG_RUNTIME_DIR"); !runtime.empty())
        sockets.push_back(runtime + "/pulse/native");
    sockets.push_back("/run/pulse/native");
    std::string config = Environment("XDG_CONFIG_HOME");
    if (config.empty() && !Environment("HOME").empty())
        config = Environment("HOME") + "/.config";
    std::ifstream machineIdFile("/etc/machine-id");
    std::string machineId;
    if (!config.empty() && std::getline(machineIdFile, machineId) && !machineId.empty())
        sockets.push_back(config + "/pulse/" + machineId + "-runtime/native");
    return std::any_of(sockets.begin(), sockets.end(), IsSocket);
}

// libpulse, asked for a server that is not there, still makes its runtime folders (a pulse-*
// folder in the temporary or runtime folder, a link to it under ~/.config/pulse) and leaves
// them behind. Where no server listens SDL is offered its other drivers, in its own order, but
// for the two it only uses when asked (disk would write a file, dummy is the fallback below); a
// driver named by the user (SDL_AUDIODRIVER) still wins, as SDL gives the environment the
// last word over a hint of normal priority.
void SkipAbsentSoundServer(const Functions& sdl) {
    if (SoundServerListens()) {
        sdl.ResetHint(SDL_HINT_AUDIODRIVER);
        return;
    }
    std::string others;
    for (int i = 0; i < sdl.GetNumAudioDrivers(); ++i) {
        const std::string name = sdl.GetAudioDriver(i);
        if (name != "pulseaudio" && name != "disk" && name != "dummy")
            others += (others.empty() ? "" : ",") + name;
    }
    sdl.SetHint(SDL_HINT_AUDIODRIVER, others.c_str());
}

// Whether the music stream may be playing: set before a piece starts, and cleared by the hook
// that SDL_mixer calls when the piece ends (on the audio thread) or is halted. A paused piece
// still counts as playing, as it does for the mixer.
std::atomic<bool> g_musicOn{false};

void SDLCALL MusicEnded() {
    g_musicOn = false;
}

bool OpenMixer(const Functions& sdl) {
    // SDL would otherwise catch SIGINT and SIGTERM and turn them into a quit event that this
    // program never reads, so Ctrl+C and a plain kill would no longer end the game.
    sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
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
    return g_musicOn || sdl.Playing(-1) != 0;
}

void FreeHeldPieces(const Functions& sdl, Device& device) {
    for (Mix_Music** piece : device.heldPieces) {
        if (*piece != nullptr)
            sdl.FreeMusic(*piece);
        *piece = nullptr;
    }
}

void CloseMixer(const Functions& sdl, Device& device) {
    sdl.HaltChannel(-1);
    sdl.HaltMusic();
    sdl.CloseAudio();
    sdl.QuitSubSystem(SDL_INIT_AUDIO);
    device.open = false;
    device.musicOwner = nullptr;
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

bool Open() {
    // Without SDL installed the game runs as on a machine where no audio device opens.
    if (!LoadLibraries())
        return false;
    OneOpenMpThread();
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
        if (!device.dummyForced)
            SkipAbsentSoundServer(sdl);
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
            sdl.MixInit(MIX_INIT_MP3 | MIX_INIT_MID);
        device.started = true;
        device.open = true;
    }
    g_fluidErrorsLeft = kFluidErrorLines;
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
    FreeHeldPieces(sdl, device);
    CloseMixer(sdl, device);
}

void HoldPiece(Mix_Music** piece) {
    TheDevice().heldPieces.push_back(piece);
}

void LetGoOfPiece(Mix_Music** piece) {
    auto& held = TheDevice().heldPieces;
    held.erase(std::remove(held.begin(), held.end(), piece), held.end());
}

DecodeGuard::DecodeGuard(std::int64_t bytes) : left_(bytes) {
    g_guard = this;
}

DecodeGuard::~DecodeGuard() {
    g_guard = nullptr;
}

bool DecodeGuard::Spend(std::size_t bytes) {
    if (!reached_ && static_cast<std::uint64_t>(bytes) > static_cast<std::uint64_t>(left_))
        reached_ = true;
    if (!reached_)
        left_ -= static_cast<std::int64_t>(bytes);
    return !reached_;
}

const Functions& Sdl() {
    return TheLibraries().functions;
}

bool PlayMusic(Mix_Music* piece) {
    // Set first: the hook may clear it on the audio thread as soon as the piece is under way.
    g_musicOn = true;
    if (Sdl().PlayMusic(piece, 1) == 0)
        return true;
    g_musicOn = Sdl().PlayingMusic() != 0; // nothing is rendered after a failed start
    return false;
}

const void* MusicOwner() {
    return TheDevice().musicOwner;
}

void SetMusicOwner(const void* player) {
    TheDevice().musicOwner = player;
}

} // namespace vcl::audio
