#pragma once

// The device's MP3 player library, loaded at run time and bound by exported name at every call.
// The library handle is one program-wide value. The library is looked for under its fixed file
// name in the program's own folder only: no search path, and no part of the path comes from
// content, the registry or any other outside input.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/debug_output.h"
#include "platform/mp3drm/mp3drm.h"

// The line the phone wrote when the library could not be loaded.
inline constexpr char kSonavelLoadFailedMessage[] = "[ActionHelper] SonavelDLL_LoadLibrary() is FAILED\r\n";

// Where the library is looked for (an absolute folder; a relative or empty one loads nothing)
// and where failures are written (may be null). Until set, the folder is the executable's.
// Borrows `debug` until it is replaced.
void ConfigureSonavel(const std::filesystem::path& programFolder, platform::DebugOutput* debug);

// Loads the library when it is not loaded yet; the handle, or null (after writing
// kSonavelLoadFailedMessage) when it cannot be loaded.
void* SonavelDLL_LoadLibrary();
// Unloads the library and forgets the handle (at shutdown).
void UnloadSonavel();
bool IsSonavelLoaded();

// Each call loads the library when needed and looks its entry up by name; mp3drm::kFail when the
// library or the entry is missing, else the entry's result. Paths are passed as they are.
std::int32_t CallMP3DRM_Open(std::u16string_view path);
std::int32_t CallMP3DRM_OpenAlarmEdit(std::u16string_view path, std::int32_t volume);
std::int32_t CallMP3DRM_Play(std::int32_t a, std::int32_t b);
std::int32_t CallMP3DRM_Stop();
std::int32_t CallMP3DRM_Close();
// Our library's state report (see mp3drm.h); mp3drm::kFail when the library lacks it.
std::int32_t CallMP3DRM_SetStateListener(Mp3DrmStateListener listener, void* user);
// Our library's borrowed sound output and its end report (see mp3drm.h); mp3drm::kFail when
// the library lacks them.
std::int32_t CallMP3DRM_SetAudioOutput(const Mp3DrmAudioOutput* output);
std::int32_t CallMP3DRM_OutputEnded();
