// The SDL2 functions the desktop backend calls, bound to the library on the first call instead of
// by the program's loader. SDL2 needs some fifty libraries of its own (X11, Wayland, audio servers,
// codecs); a program linked with it maps and relocates all of them before main, more work than the
// rest of a headless run's start. With these definitions the program does not name SDL2 at all:
// the desktop backend's first call opens it, and a headless run never does.
//
// Each definition is checked against SDL's own declaration (a C function defined with another
// signature does not compile). When the library cannot be opened, SDL_Init fails and SDL_GetError
// says why, which is how the desktop start reports it; the other functions are only called after
// SDL_Init succeeded.
#include <SDL.h>
#include <dlfcn.h>

#include <mutex>
#include <string>

namespace {

// The run-time name of the library the development package links (its soname).
constexpr char kSdlLibrary[] = "libSDL2-2.0.so.0";

struct SdlLibrary {
    void* handle = nullptr;
    std::string failure;
};

const SdlLibrary& Library() {
    static SdlLibrary library;
    static std::once_flag opened;
    std::call_once(opened, [] {
        library.handle = dlopen(kSdlLibrary, RTLD_NOW | RTLD_LOCAL);
        if (library.handle == nullptr) {
            const char* why = dlerror();
            library.failure = std::string(kSdlLibrary) + " cannot be loaded: " + (why != nullptr ? why : "unknown");
        }
    });
    return library;
}

// The library's entry of that name; null when the library or the entry is missing.
void* Entry(const char* name) {
    const SdlLibrary& library = Library();
    return library.handle != nullptr ? dlsym(library.handle, name) : nullptr;
}

}  // namespace

// One row a function: result type, name, parameter list, argument list, and the result when the
// library is missing (empty for void functions).
#define LUMIQ_SDL_FUNCTIONS(X)                                                                                         \
    X(void, SDL_CloseAudioDevice, (SDL_AudioDeviceID dev), (dev), )                                                    \
    X(SDL_Renderer*, SDL_CreateRenderer, (SDL_Window * window, int index, Uint32 flags), (window, index, flags),       \
      nullptr)                                                                                                         \
    X(SDL_Cursor*, SDL_CreateSystemCursor, (SDL_SystemCursor id), (id), nullptr)                                       \
    X(SDL_Texture*, SDL_CreateTexture, (SDL_Renderer * renderer, Uint32 format, int access, int w, int h),             \
      (renderer, format, access, w, h), nullptr)                                                                       \
    X(SDL_Window*, SDL_CreateWindow, (const char* title, int x, int y, int w, int h, Uint32 flags),                    \
      (title, x, y, w, h, flags), nullptr)                                                                             \
    X(void, SDL_DestroyRenderer, (SDL_Renderer * renderer), (renderer), )                                              \
    X(void, SDL_DestroyTexture, (SDL_Texture * texture), (texture), )                                                  \
    X(void, SDL_DestroyWindow, (SDL_Window * window), (window), )                                                      \
    X(void, SDL_FlushEvents, (Uint32 minType, Uint32 maxType), (minType, maxType), )                                   \
    X(const char*, SDL_GetCurrentVideoDriver, (void), (), nullptr)                                                     \
    X(int, SDL_GetDisplayUsableBounds, (int displayIndex, SDL_Rect* rect), (displayIndex, rect), -1)                   \
    X(int, SDL_GetWindowDisplayIndex, (SDL_Window * window), (window), -1)                                             \
    X(SDL_Window*, SDL_GetWindowFromID, (Uint32 id), (id), nullptr)                                                    \
    X(void, SDL_GetWindowPosition, (SDL_Window * window, int* x, int* y), (window, x, y), )                            \
    X(void, SDL_GetWindowSize, (SDL_Window * window, int* w, int* h), (window, w, h), )                                \
    X(int, SDL_Init, (Uint32 flags), (flags), -1)                                                                      \
    X(int, SDL_InitSubSystem, (Uint32 flags), (flags), -1)                                                             \
    X(SDL_AudioDeviceID, SDL_OpenAudioDevice,                                                                          \
      (const char* device, int iscapture, const SDL_AudioSpec* desired, SDL_AudioSpec* obtained, int allowed_changes), \
      (device, iscapture, desired, obtained, allowed_changes), 0)                                                      \
    X(void, SDL_PauseAudioDevice, (SDL_AudioDeviceID dev, int pause_on), (dev, pause_on), )                            \
    X(int, SDL_PollEvent, (SDL_Event * event), (event), 0)                                                             \
    X(void, SDL_PumpEvents, (void), (), )                                                                              \
    X(int, SDL_PushEvent, (SDL_Event * event), (event), -1)                                                            \
    X(int, SDL_QueueAudio, (SDL_AudioDeviceID dev, const void* data, Uint32 len), (dev, data, len), -1)                \
    X(void, SDL_Quit, (void), (), )                                                                                    \
    X(void, SDL_QuitSubSystem, (Uint32 flags), (flags), )                                                              \
    X(void, SDL_RaiseWindow, (SDL_Window * window), (window), )                                                        \
    X(Uint32, SDL_RegisterEvents, (int numevents), (numevents), static_cast<Uint32>(-1))                               \
    X(int, SDL_RenderClear, (SDL_Renderer * renderer), (renderer), -1)                                                 \
    X(int, SDL_RenderCopy,                                                                                             \
      (SDL_Renderer * renderer, SDL_Texture * texture, const SDL_Rect* srcrect, const SDL_Rect* dstrect),              \
      (renderer, texture, srcrect, dstrect), -1)                                                                       \
    X(int, SDL_RenderCopyEx,                                                                                           \
      (SDL_Renderer * renderer, SDL_Texture * texture, const SDL_Rect* srcrect, const SDL_Rect* dstrect,               \
       const double angle, const SDL_Point* center, const SDL_RendererFlip flip),                                      \
      (renderer, texture, srcrect, dstrect, angle, center, flip), -1)                                                  \
    X(void, SDL_RenderPresent, (SDL_Renderer * renderer), (renderer), )                                                \
    X(int, SDL_RenderSetLogicalSize, (SDL_Renderer * renderer, int w, int h), (renderer, w, h), -1)                    \
    X(void, SDL_RestoreWindow, (SDL_Window * window), (window), )                                                      \
    X(void, SDL_SetCursor, (SDL_Cursor * cursor), (cursor), )                                                          \
    X(SDL_bool, SDL_SetHint, (const char* name, const char* value), (name, value), SDL_FALSE)                          \
    X(void, SDL_SetTextInputRect, (const SDL_Rect* rect), (rect), )                                                    \
    X(void, SDL_SetWindowPosition, (SDL_Window * window, int x, int y), (window, x, y), )                              \
    X(void, SDL_SetWindowSize, (SDL_Window * window, int w, int h), (window, w, h), )                                  \
    X(void, SDL_StartTextInput, (void), (), )                                                                          \
    X(void, SDL_StopTextInput, (void), (), )                                                                           \
    X(int, SDL_ShowCursor, (int toggle), (toggle), -1)                                                                 \
    X(int, SDL_UpdateTexture, (SDL_Texture * texture, const SDL_Rect* rect, const void* pixels, int pitch),            \
      (texture, rect, pixels, pitch), -1)                                                                              \
    X(int, SDL_WaitEvent, (SDL_Event * event), (event), 0)                                                             \
    X(int, SDL_WaitEventTimeout, (SDL_Event * event, int timeout), (event, timeout), 0)

#define LUMIQ_SDL_DEFINE(result, name, parameters, arguments, missing)               \
    extern "C" result SDLCALL name parameters {                                      \
        static const auto entry = reinterpret_cast<decltype(&::name)>(Entry(#name)); \
        if (entry == nullptr) return missing;                                        \
        return entry arguments;                                                      \
    }
LUMIQ_SDL_FUNCTIONS(LUMIQ_SDL_DEFINE)
#undef LUMIQ_SDL_DEFINE

// Why the library could not be opened comes first; after that the library's own message.
extern "C" const char* SDLCALL SDL_GetError(void) {
    const SdlLibrary& library = Library();
    if (library.handle == nullptr) return library.failure.c_str();
    static const auto entry = reinterpret_cast<decltype(&::SDL_GetError)>(dlsym(library.handle, "SDL_GetError"));
    return entry != nullptr ? entry() : "";
}
