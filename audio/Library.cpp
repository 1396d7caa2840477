#include "audio/Library.h"

#include "audio/Guard.h"
#include "mediacheck/Codecs.h"
#include "platform/Process.h"

#include <dlfcn.h>

namespace audio {
namespace {

// The names the libraries are installed under: their sonames, as the linker would record them.
constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";
constexpr const char* kMixerLibrary = "libSDL2_mixer-2.0.so.0";

struct Libraries {
    bool loaded = false;
    Functions functions{};
    bool codecsFound = false;
    mediacheck::TCodecs codecs{};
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
    void* const Sdl = sdl;
    void* const Mixer = mixer;
    bool all = true;
#define KN_AUDIO_RESOLVE(library, member, symbol) all = Resolve(library, f.member, #symbol) && all;
    KN_AUDIO_FUNCTIONS(KN_AUDIO_RESOLVE)
#undef KN_AUDIO_RESOLVE
    return all;
}

// The mixer's handle reaches the libraries it was linked with, so none is opened again by name.
bool ResolveCodecs(void* mixer, mediacheck::TCodecs& c) {
    bool all = true;
#define KN_CODEC_RESOLVE(library, function) all = Resolve(mixer, c.function, #function) && all;
    KN_CODEC_FUNCTIONS(KN_CODEC_RESOLVE)
#undef KN_CODEC_RESOLVE
    return all;
}

} // namespace

// Once loaded, the libraries stay until the program ends: the decoders start threads of their
// own (FluidSynth's among them) that must not find their code unmapped under them.
bool LoadLibraries() {
    Libraries& libraries = TheLibraries();
    if (libraries.loaded)
        return true;
    void* sdl = dlopen(kSdlLibrary, RTLD_NOW | RTLD_LOCAL);
    void* mixer = sdl != nullptr ? dlopen(kMixerLibrary, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (mixer != nullptr && ResolveAll(sdl, mixer, libraries.functions)) {
        GuardAllocations(libraries.functions);
        platform::PrepareMixer(mixer);
        libraries.codecsFound = ResolveCodecs(mixer, libraries.codecs);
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

const Functions& Sdl() {
    return TheLibraries().functions;
}

const mediacheck::TCodecs* Codecs() {
    return LoadLibraries() && TheLibraries().codecsFound ? &TheLibraries().codecs : nullptr;
}

} // namespace audio
