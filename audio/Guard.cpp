#include "audio/Guard.h"

#include "audio/Library.h"

#include <cstdint>

namespace audio {
namespace {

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

} // namespace

// The functions only count and hand on, so memory from either side may be freed by the other.
void GuardAllocations(const Functions& sdl) {
    sdl.GetMemoryFunctions(&g_allocator.malloc, &g_allocator.calloc, &g_allocator.realloc,
                           &g_allocator.free);
    sdl.SetMemoryFunctions(GuardedMalloc, GuardedCalloc, GuardedRealloc, GuardedFree);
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

} // namespace audio
