#include "app/shell/SonavelLibrary.h"

#include <dlfcn.h>

#include <string>

#include "platform/files.h"

namespace {

struct SonavelState {
    void* handle = nullptr;
    bool folderSet = false;
    std::filesystem::path folder;
    platform::DebugOutput* debug = nullptr;
};

SonavelState& State() {
    static SonavelState state;
    return state;
}

// Looks `name` up in the loaded library, loading it first; null when either is missing.
void* Entry(const char* name) {
    void* handle = SonavelDLL_LoadLibrary();
    if (handle == nullptr) return nullptr;
    return dlsym(handle, name);
}

// The entry takes a zero-terminated path; a view may hold neither a terminator nor be free of
// embedded zeros, so the path is copied and one with a zero inside (which would name another
// file) is refused.
bool TerminatedPath(std::u16string_view path, std::u16string* out) {
    if (path.find(u'\0') != std::u16string_view::npos) return false;
    out->assign(path);
    return true;
}

}  // namespace

void ConfigureSonavel(const std::filesystem::path& programFolder, platform::DebugOutput* debug) {
    SonavelState& state = State();
    state.folder = programFolder;
    state.folderSet = true;
    state.debug = debug;
}

void* SonavelDLL_LoadLibrary() {
    SonavelState& state = State();
    if (state.handle != nullptr) return state.handle;
    if (!state.folderSet) {
        state.folder = platform::executable_folder();
        state.folderSet = true;
    }
    // An absolute path makes the loader take exactly this file; a relative one would depend on
    // the working folder.
    if (state.folder.is_absolute()) {
        const std::filesystem::path file = state.folder / mp3drm::kLibraryFileName;
        state.handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (state.handle == nullptr && state.debug != nullptr) state.debug->write(kSonavelLoadFailedMessage);
    return state.handle;
}

void UnloadSonavel() {
    SonavelState& state = State();
    if (state.handle == nullptr) return;
    dlclose(state.handle);
    state.handle = nullptr;
}

bool IsSonavelLoaded() { return State().handle != nullptr; }

std::int32_t CallMP3DRM_Open(std::u16string_view path) {
    auto* entry = reinterpret_cast<Mp3DrmOpenFn>(Entry(mp3drm::kOpenName));
    if (entry == nullptr) return mp3drm::kFail;
    std::u16string terminated;
    if (!TerminatedPath(path, &terminated)) return mp3drm::kInvalidArg;
    return entry(terminated.c_str());
}

std::int32_t CallMP3DRM_OpenAlarmEdit(std::u16string_view path, std::int32_t volume) {
    auto* entry = reinterpret_cast<Mp3DrmOpenAlarmEditFn>(Entry(mp3drm::kOpenAlarmEditName));
    if (entry == nullptr) return mp3drm::kFail;
    std::u16string terminated;
    if (!TerminatedPath(path, &terminated)) return mp3drm::kInvalidArg;
    return entry(terminated.c_str(), volume);
}

std::int32_t CallMP3DRM_Play(std::int32_t a, std::int32_t b) {
    auto* entry = reinterpret_cast<Mp3DrmPlayFn>(Entry(mp3drm::kPlayName));
    return entry == nullptr ? mp3drm::kFail : entry(a, b);
}

std::int32_t CallMP3DRM_Stop() {
    auto* entry = reinterpret_cast<Mp3DrmStopFn>(Entry(mp3drm::kStopName));
    return entry == nullptr ? mp3drm::kFail : entry();
}

std::int32_t CallMP3DRM_Close() {
    auto* entry = reinterpret_cast<Mp3DrmCloseFn>(Entry(mp3drm::kCloseName));
    return entry == nullptr ? mp3drm::kFail : entry();
}

std::int32_t CallMP3DRM_SetStateListener(Mp3DrmStateListener listener, void* user) {
    auto* entry = reinterpret_cast<Mp3DrmSetStateListenerFn>(Entry(mp3drm::kSetStateListenerName));
    return entry == nullptr ? mp3drm::kFail : entry(listener, user);
}

std::int32_t CallMP3DRM_SetAudioOutput(const Mp3DrmAudioOutput* output) {
    auto* entry = reinterpret_cast<Mp3DrmSetAudioOutputFn>(Entry(mp3drm::kSetAudioOutputName));
    return entry == nullptr ? mp3drm::kFail : entry(output);
}

std::int32_t CallMP3DRM_OutputEnded() {
    auto* entry = reinterpret_cast<Mp3DrmOutputEndedFn>(Entry(mp3drm::kOutputEndedName));
    return entry == nullptr ? mp3drm::kFail : entry();
}
