// The call contract of the device's MP3 player library, which the program loads at run time and
// binds by exported name. Our stand-in is libSonavel.so (platform/mp3drm/sonavel.cpp); the
// program finds it in its own folder only.
#pragma once

#include <cstdint>

extern "C" {

// Every entry answers an HRESULT-like code: 0 success, negative failure.
using Mp3DrmOpenFn = int32_t (*)(const char16_t* path);                           // zero-terminated UTF-16
using Mp3DrmOpenAlarmEditFn = int32_t (*)(const char16_t* path, int32_t volume);  // volume 0 to 5
using Mp3DrmPlayFn = int32_t (*)(int32_t, int32_t);                               // the program passes 0, 0
using Mp3DrmStopFn = int32_t (*)();
using Mp3DrmCloseFn = int32_t (*)();

// Our library's own addition: the phone's library wrote the player state into the registry
// itself, which a plug-in here cannot reach. It reports the state to a listener instead
// (`playing` 0 when playback ended by itself), possibly from its audio thread. After a call with
// a null listener returns, the old listener is never called again.
using Mp3DrmStateListener = void (*)(void* user, int32_t playing);
using Mp3DrmSetStateListenerFn = int32_t (*)(Mp3DrmStateListener listener, void* user);

// Also ours: the program may lend the library its platform's sound output, which then plays the
// decoded sound (at the playback volume) in place of the library's own audio device. `play`
// answers 0 when the sound started; it may keep nothing of `samples` after it returns. The
// program reports the end of a sound it was given with MP3DRM_OutputEnded, which the library
// passes on to its state listener unless playback was stopped or restarted meanwhile. The
// table is copied; a null table gives playback back to the library's own device. Both calls
// come from the program's thread, never from inside `play` or `stop`.
struct Mp3DrmAudioOutput {
    void* user;
    int32_t (*play)(void* user, const int16_t* samples, uint64_t count, int32_t rate, int32_t channels);
    void (*stop)(void* user);
};
using Mp3DrmSetAudioOutputFn = int32_t (*)(const Mp3DrmAudioOutput* output);
using Mp3DrmOutputEndedFn = int32_t (*)();
}

namespace mp3drm {

// The file name the program loads, and the names of the entries it binds.
inline constexpr char kLibraryFileName[] = "libSonavel.so";
inline constexpr char kOpenName[] = "MP3DRM_Open";
inline constexpr char kOpenAlarmEditName[] = "MP3DRM_OpenAlarmEdit";
inline constexpr char kPlayName[] = "MP3DRM_Play";
inline constexpr char kStopName[] = "MP3DRM_Stop";
inline constexpr char kCloseName[] = "MP3DRM_Close";
inline constexpr char kSetStateListenerName[] = "MP3DRM_SetStateListener";
inline constexpr char kSetAudioOutputName[] = "MP3DRM_SetAudioOutput";
inline constexpr char kOutputEndedName[] = "MP3DRM_OutputEnded";

// Windows values of the codes, as the program compares them.
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);        // E_FAIL
inline constexpr int32_t kInvalidArg = static_cast<int32_t>(0x80070057u);  // E_INVALIDARG

// Limits of what the library accepts: ringtones are short, so anything larger is refused (file)
// or cut (decoded sound) rather than read into memory.
inline constexpr int64_t kMaxFileBytes = 16 * 1024 * 1024;
inline constexpr uint64_t kMaxDecodedSamples = 32ull * 1024 * 1024;  // 16-bit samples, all channels
inline constexpr uint32_t kMaxPathChars = 4096;

}  // namespace mp3drm
