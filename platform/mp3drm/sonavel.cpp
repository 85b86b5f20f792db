// libSonavel.so: the stand-in for the device's MP3 player library. A ringtone is read whole
// (regular files only, size-capped), decoded whole with mpg123 into 16-bit samples, and played
// through the sound output the program lends it, or else through an SDL2 audio device of its
// own. Every entry is serialised by one lock; the audio callback only reads the decoded track,
// which changes only while no device is open.

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/mp3drm/mp3drm.h"
#include "platform/mp3drm/ringtone_decode.h"
#include "platform/regular_file.h"
#include "platform/utf.h"

#define MP3DRM_EXPORT __attribute__((visibility("default")))

namespace {

constexpr int32_t kMaxVolume = 5;

struct Player {
    std::mutex mutex;  // serialises the entries
    mp3drm::Track track;
    bool open = false;
    int32_t volume = kMaxVolume;
    bool audio_initialised = false;
    SDL_AudioDeviceID device = 0;
    // The program's sound output, when it lent one; `output_playing` while a sound given to it
    // has neither ended nor been stopped.
    std::optional<Mp3DrmAudioOutput> output;
    bool output_playing = false;
    // Read and written by the audio callback while a device is open.
    size_t position = 0;
    std::atomic<bool> end_reported{false};
};

Player g_player;

std::mutex g_listener_mutex;
Mp3DrmStateListener g_listener = nullptr;
void* g_listener_user = nullptr;

void ReportState(int32_t playing) {
    std::lock_guard<std::mutex> lock(g_listener_mutex);
    if (g_listener != nullptr) g_listener(g_listener_user, playing);
}

// Strict UTF-16 to UTF-8: unpaired surrogates would name another file, so they refuse the path,
// and so do an empty path and one without its zero within the longest path the library takes.
std::optional<std::string> PathToUtf8(const char16_t* path) {
    size_t length = 0;
    while (path[length] != 0) {
        if (++length >= mp3drm::kMaxPathChars) return std::nullopt;
    }
    if (length == 0) return std::nullopt;
    return platform::utf16_to_utf8_strict(std::u16string_view(path, length));
}

void FillAudio(void* user, Uint8* stream, int length) {
    auto* player = static_cast<Player*>(user);
    auto* out = reinterpret_cast<int16_t*>(stream);
    const size_t wanted = static_cast<size_t>(length) / 2;
    const std::vector<int16_t>& samples = player->track.samples;
    const size_t left = samples.size() - std::min(player->position, samples.size());
    const size_t count = std::min(wanted, left);
    for (size_t i = 0; i < count; ++i) {
        out[i] =
            static_cast<int16_t>(static_cast<int32_t>(samples[player->position + i]) * player->volume / kMaxVolume);
    }
    std::memset(out + count, 0, (static_cast<size_t>(length) - count * 2));
    player->position += count;
    if (player->position >= samples.size() && !player->end_reported.exchange(true)) ReportState(0);
}

// Caller holds the player lock. Closing the device waits for a running callback to return.
void StopLocked(Player& player) {
    if (player.output_playing) {
        player.output_playing = false;
        player.output->stop(player.output->user);
    }
    if (player.device != 0) {
        SDL_CloseAudioDevice(player.device);
        player.device = 0;
    }
    player.position = 0;
}

int32_t OpenLocked(Player& player, const char16_t* path, int32_t volume) {
    StopLocked(player);
    player.open = false;
    player.track = mp3drm::Track{};
    if (path == nullptr) return mp3drm::kInvalidArg;
    const std::optional<std::string> utf8 = PathToUtf8(path);
    if (!utf8) return mp3drm::kInvalidArg;
    const std::optional<std::vector<uint8_t>> bytes = platform::read_regular_file(*utf8, mp3drm::kMaxFileBytes);
    if (!bytes) return mp3drm::kFail;
    mp3drm::Track track;
    if (!mp3drm::DecodeRingtone(bytes->data(), bytes->size(), &track)) return mp3drm::kFail;
    player.track = std::move(track);
    player.volume = volume;
    player.open = true;
    return mp3drm::kOk;
}

// The track at the playback volume, handed to the program's output.
int32_t PlayThroughOutputLocked(Player& player) {
    const std::vector<int16_t>& samples = player.track.samples;
    std::vector<int16_t> scaled(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        scaled[i] = static_cast<int16_t>(static_cast<int32_t>(samples[i]) * player.volume / kMaxVolume);
    }
    const int32_t result = player.output->play(player.output->user, scaled.data(), scaled.size(),
                                               static_cast<int32_t>(player.track.rate), player.track.channels);
    if (result != mp3drm::kOk) return mp3drm::kFail;
    player.output_playing = true;
    return mp3drm::kOk;
}

}  // namespace

extern "C" {

MP3DRM_EXPORT int32_t MP3DRM_Open(const char16_t* path) {
    std::lock_guard<std::mutex> lock(g_player.mutex);
    return OpenLocked(g_player, path, kMaxVolume);
}

MP3DRM_EXPORT int32_t MP3DRM_OpenAlarmEdit(const char16_t* path, int32_t volume) {
    if (volume < 0 || volume > kMaxVolume) return mp3drm::kInvalidArg;
    std::lock_guard<std::mutex> lock(g_player.mutex);
    return OpenLocked(g_player, path, volume);
}

// Plays the open track once from its start; the arguments are reserved and ignored. Fails
// without an open track or when no audio device can be opened.
MP3DRM_EXPORT int32_t MP3DRM_Play(int32_t, int32_t) {
    std::lock_guard<std::mutex> lock(g_player.mutex);
    Player& player = g_player;
    if (!player.open) return mp3drm::kFail;
    StopLocked(player);
    if (player.output) return PlayThroughOutputLocked(player);
    if (!player.audio_initialised) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return mp3drm::kFail;
        player.audio_initialised = true;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(player.track.rate);
    wanted.format = AUDIO_S16SYS;
    wanted.channels = static_cast<Uint8>(player.track.channels);
    wanted.samples = 1024;
    wanted.callback = FillAudio;
    wanted.userdata = &player;
    SDL_AudioSpec obtained{};
    // No allowed changes: SDL converts when the device differs, so the callback's layout holds.
    player.position = 0;
    player.end_reported = false;
    player.device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (player.device == 0) return mp3drm::kFail;
    SDL_PauseAudioDevice(player.device, 0);
    return mp3drm::kOk;
}

MP3DRM_EXPORT int32_t MP3DRM_Stop() {
    std::lock_guard<std::mutex> lock(g_player.mutex);
    StopLocked(g_player);
    return mp3drm::kOk;
}

MP3DRM_EXPORT int32_t MP3DRM_Close() {
    std::lock_guard<std::mutex> lock(g_player.mutex);
    StopLocked(g_player);
    g_player.track = mp3drm::Track{};
    g_player.open = false;
    return mp3drm::kOk;
}

MP3DRM_EXPORT int32_t MP3DRM_SetStateListener(Mp3DrmStateListener listener, void* user) {
    std::lock_guard<std::mutex> lock(g_listener_mutex);
    g_listener = listener;
    g_listener_user = user;
    return mp3drm::kOk;
}

MP3DRM_EXPORT int32_t MP3DRM_SetAudioOutput(const Mp3DrmAudioOutput* output) {
    std::lock_guard<std::mutex> lock(g_player.mutex);
    if (output != nullptr && (output->play == nullptr || output->stop == nullptr)) return mp3drm::kInvalidArg;
    StopLocked(g_player);
    if (output != nullptr) {
        g_player.output = *output;
    } else {
        g_player.output.reset();
    }
    return mp3drm::kOk;
}

MP3DRM_EXPORT int32_t MP3DRM_OutputEnded() {
    bool ended = false;
    {
        std::lock_guard<std::mutex> lock(g_player.mutex);
        ended = g_player.output_playing;
        g_player.output_playing = false;
    }
    // Outside the player lock, as from the audio callback: the listener may call back in.
    if (ended) ReportState(0);
    return mp3drm::kOk;
}

}  // extern "C"

namespace {

// Unloading the library must not leave SDL calling into unmapped code.
__attribute__((destructor)) void ShutDownPlayer() {
    std::lock_guard<std::mutex> lock(g_player.mutex);
    // A lent output is not called any more: its owner may be gone by now.
    g_player.output_playing = false;
    g_player.output.reset();
    StopLocked(g_player);
    if (g_player.audio_initialised) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        g_player.audio_initialised = false;
        // When nothing else of the program uses SDL, end it whole: SDL keeps some global state
        // until SDL_Quit, and this library may be the last user in the process.
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
    }
}

}  // namespace
