#include "app/shell/BellPlayer.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "app/shell/RegistryFunctions.h"
#include "app/shell/RingtoneScan.h"
#include "app/shell/SonavelLibrary.h"
#include "platform/utf.h"

namespace {

// The content's volume when it asks for none the library knows.
constexpr int kDefaultBellVolume = 2;
constexpr int kMaxBellVolume = 5;

// The library's UTF-16 path of a ringtone's device path; nothing for a path outside the ringtone
// folders or a host path that is no valid UTF-8 (it would come back naming another file).
std::optional<std::u16string> HostPathOf(const std::filesystem::path& deviceRoot, std::u16string_view devicePath) {
    const std::optional<std::filesystem::path> file = RingtoneHostPath(deviceRoot, devicePath);
    if (!file) return std::nullopt;
    const std::string utf8 = file->string();
    std::u16string utf16 = platform::utf8_to_utf16(utf8);
    if (platform::utf16_to_utf8_strict(utf16) != utf8) return std::nullopt;
    return utf16;
}

}  // namespace

bool IsRingerSilent(platform::Registry& registry) {
    char16_t sound[kRingerSoundMaxChars] = {};
    if (!RegReadString(registry, platform::HKEY_CURRENT_USER, kRingerSoundKey, kRingerSoundValue, sound,
                       sizeof sound)) {
        return false;
    }
    const std::u16string_view text(sound);
    return text == u"*none*" || text == u"*vibrate*";
}

bool ReadDeviceVolume(platform::Registry& registry, std::uint32_t* volume) {
    // get_dword takes only a 4-byte REG_DWORD: another type or size reads as no setting.
    return registry.get_dword(platform::HKEY_CURRENT_USER, kDeviceVolumeKey, kDeviceVolumeValue, volume) ==
           platform::ERROR_SUCCESS;
}

int BellVolumeForDeviceVolume(std::uint32_t deviceVolume) {
    // The phone's volume control stores its five steps as these patterns.
    switch (deviceVolume) {
        case 0x33333333u:
            return 1;
        case 0x66666666u:
            return 2;
        case 0x99999999u:
            return 3;
        case 0xCCCCCCCCu:
            return 4;
        case 0xFFFFFFFFu:
            return 5;
        default:
            return 0;
    }
}

// CSonavelMp3Library

CSonavelMp3Library::CSonavelMp3Library(const platform::Platform& platform, platform::WindowHandle mainWindow,
                                       std::filesystem::path deviceRoot)
    : m_platform(platform), m_mainWindow(mainWindow), m_deviceRoot(std::move(deviceRoot)) {}

CSonavelMp3Library::~CSonavelMp3Library() {
    // Only a loaded library can hold the listener or the output; asking an unloaded one would
    // load it.
    if (m_listening && IsSonavelLoaded()) CallMP3DRM_SetStateListener(nullptr, nullptr);
    if (m_outputLent && IsSonavelLoaded()) CallMP3DRM_SetAudioOutput(nullptr);
    KillOutputEndTimer();
}

std::int32_t CSonavelMp3Library::Open(std::u16string_view path) {
    const std::optional<std::u16string> file = HostPathOf(m_deviceRoot, path);
    return file ? CallMP3DRM_Open(*file) : mp3drm::kFail;
}

std::int32_t CSonavelMp3Library::OpenAlarmEdit(std::u16string_view path, std::int32_t volume) {
    const std::optional<std::u16string> file = HostPathOf(m_deviceRoot, path);
    return file ? CallMP3DRM_OpenAlarmEdit(*file, volume) : mp3drm::kFail;
}

std::int32_t CSonavelMp3Library::Play(std::int32_t a, std::int32_t b) {
    if (!m_listening) m_listening = CallMP3DRM_SetStateListener(&StateListener, this) == mp3drm::kOk;
    if (!m_outputLent && m_platform.audio != nullptr) {
        const Mp3DrmAudioOutput output{this, &OutputPlay, &OutputStop};
        m_outputLent = CallMP3DRM_SetAudioOutput(&output) == mp3drm::kOk;
    }
    // Stopping first means no report of an earlier playback can arrive once the number moves on.
    CallMP3DRM_Stop();
    m_playback.fetch_add(1);
    const std::int32_t result = CallMP3DRM_Play(a, b);
    if (result == mp3drm::kOk) {
        m_playing = true;
        WriteIsPlaying(1);
    }
    return result;
}

std::int32_t CSonavelMp3Library::Stop() {
    const std::int32_t result = CallMP3DRM_Stop();
    m_playback.fetch_add(1);
    if (m_playing) {
        m_playing = false;
        WriteIsPlaying(0);
    }
    return result;
}

std::int32_t CSonavelMp3Library::Close() { return CallMP3DRM_Close(); }

void CSonavelMp3Library::OnStateReport(std::uintptr_t wParam, std::intptr_t lParam) {
    if (lParam != m_playback.load() || !m_playing) return;
    m_playing = wParam != 0;
    WriteIsPlaying(m_playing ? 1 : 0);
}

void CSonavelMp3Library::StateListener(void* user, std::int32_t playing) {
    // The library's audio thread: only posting is safe from here.
    auto* self = static_cast<CSonavelMp3Library*>(user);
    self->m_platform.windows->post_message(self->m_mainWindow, kSonavelStateReportMessage, playing != 0 ? 1u : 0u,
                                           self->m_playback.load());
}

std::int32_t CSonavelMp3Library::OutputPlay(void* user, const std::int16_t* samples, std::uint64_t count,
                                            std::int32_t rate, std::int32_t channels) {
    auto* self = static_cast<CSonavelMp3Library*>(user);
    self->KillOutputEndTimer();
    if (channels < 1 || rate < 1 || count > SIZE_MAX) return mp3drm::kFail;
    if (!self->m_platform.audio->play(std::span<const std::int16_t>(samples, static_cast<std::size_t>(count)), rate,
                                      channels)) {
        return mp3drm::kFail;
    }
    if (self->m_platform.debug != nullptr) {
        self->m_platform.debug->write("sound: " + std::to_string(count) + " samples, " + std::to_string(rate) +
                                      " Hz, " + std::to_string(channels) + " channel(s)");
    }
    // A zero interval counts as 1 ms, so even an empty sound ends after the start returned.
    const std::uint32_t length = platform::audio_duration_ms(count / static_cast<std::uint64_t>(channels), rate);
    self->m_outputEndTimer =
        self->m_platform.windows->set_timer(platform::WindowHandle::none, 0, length, &OutputEndTimerProc, self);
    return mp3drm::kOk;
}

void CSonavelMp3Library::OutputStop(void* user) {
    auto* self = static_cast<CSonavelMp3Library*>(user);
    self->KillOutputEndTimer();
    self->m_platform.audio->stop();
}

void CSonavelMp3Library::OutputEndTimerProc(void* context, platform::WindowHandle, std::uint32_t, std::uintptr_t,
                                            std::uint32_t) {
    auto* self = static_cast<CSonavelMp3Library*>(context);
    self->KillOutputEndTimer();
    CallMP3DRM_OutputEnded();
}

void CSonavelMp3Library::KillOutputEndTimer() {
    if (m_outputEndTimer != 0) m_platform.windows->kill_timer(platform::WindowHandle::none, m_outputEndTimer);
    m_outputEndTimer = 0;
}

void CSonavelMp3Library::WriteIsPlaying(std::uint32_t playing) {
    RegWriteDword(*m_platform.registry, platform::HKEY_CURRENT_USER, kSonavelStateKey, kSonavelIsPlayingValue, playing);
}

// CBellPlayer

CBellPlayer::CBellPlayer(const platform::Platform& platform, platform::WindowHandle mainWindow,
                         const CArrivalAlarm& ringtones, CMp3Library& library, ContentEventSender sendEvent)
    : m_platform(platform), m_mainWindow(mainWindow), m_ringtones(ringtones), m_library(library),
      m_sendEvent(std::move(sendEvent)) {}

CBellPlayer::~CBellPlayer() {
    if (m_startTimer != 0) m_platform.windows->kill_timer(platform::WindowHandle::none, m_startTimer);
    ClosePlayerNotification();
}

bool CBellPlayer::DeviceLetsBellSound() {
    std::uint32_t deviceVolume = 0;
    return !IsRingerSilent(*m_platform.registry) && ReadDeviceVolume(*m_platform.registry, &deviceVolume) &&
           deviceVolume != 0;
}

bool CBellPlayer::RequestBell(int index, int volume, std::u16string_view currentScreen) {
    m_bellIndex = index;
    m_bellVolume = volume;
    if (currentScreen == kBellScreenId) {
        std::uint32_t deviceVolume = 0;
        if (ReadDeviceVolume(*m_platform.registry, &deviceVolume)) {
            const int stepped = BellVolumeForDeviceVolume(deviceVolume);
            if (stepped != 0) m_bellVolume = stepped;
        }
    }
    // Re-arming the live timer replaces it, so quick repeated requests start one bell.
    const std::uintptr_t id = m_platform.windows->set_timer(platform::WindowHandle::none, m_startTimer,
                                                            kBellStartDelayMs, &BellStartTimerProc, this);
    if (id != 0) m_startTimer = id;
    // Nothing is heard without an audio device either: the content is not told that a bell plays.
    return DeviceLetsBellSound() && (m_platform.audio == nullptr || m_platform.audio->has_device());
}

void CBellPlayer::BellStartTimerProc(void* context, platform::WindowHandle, std::uint32_t, std::uintptr_t,
                                     std::uint32_t) {
    static_cast<CBellPlayer*>(context)->OnBellStartTimer();
}

void CBellPlayer::OnBellStartTimer() {
    if (m_startTimer != 0) m_platform.windows->kill_timer(platform::WindowHandle::none, m_startTimer);
    m_startTimer = 0;
    PlayBell();
}

void CBellPlayer::PlayBell() {
    ClosePlayerNotification();
    m_library.Stop();
    m_library.Close();

    if (m_bellVolume < 0 || m_bellVolume > kMaxBellVolume) m_bellVolume = kDefaultBellVolume;
    // 1-based from the content; anything outside the list plays the first ringtone. Compared
    // before subtracting so that no index can overflow.
    m_bellIndex = (m_bellIndex >= 1 && m_bellIndex <= m_ringtones.GetRingtoneCount()) ? m_bellIndex - 1 : 0;

    if (!DeviceLetsBellSound()) return;

    std::u16string path;
    if (!m_ringtones.GetRingtonePath(m_bellIndex, &path)) return;
    if (m_library.Open(path) != mp3drm::kOk) {
        // Once, the first ringtone: its path has the built-in folder when there are built-in
        // ringtones, else the store's.
        if (!m_ringtones.GetRingtonePath(0, &path)) return;
        if (m_library.Open(path) != mp3drm::kOk) return;
    }
    if (m_library.OpenAlarmEdit(path, m_bellVolume) == mp3drm::kOk && m_library.Play(0, 0) == mp3drm::kOk) {
        m_playing = true;
        WatchPlayerState();
    }
}

void CBellPlayer::StopBell() {
    ClosePlayerNotification();
    m_library.Stop();
    m_library.Close();
}

void CBellPlayer::WatchPlayerState() {
    ClosePlayerNotification();
    platform::RegNotify notify = 0;
    if (m_platform.registry->notify_window(platform::HKEY_CURRENT_USER, kSonavelStateKey, kSonavelIsPlayingValue,
                                           m_mainWindow, kBellPlayerStateMessage, 0,
                                           &notify) == platform::ERROR_SUCCESS) {
        m_playerNotify = notify;
    }
}

void CBellPlayer::OnPlayerStateChanged() {
    ClosePlayerNotification();
    if (m_sendEvent) {
        m_sendEvent(kAlarmBellFinishedEvent);
        m_sendEvent(kVibeBellFinishedEvent);
    }
}

void CBellPlayer::ClosePlayerNotification() {
    // The handle is forgotten only when closing succeeded.
    if (m_playerNotify != 0 && m_platform.registry->close_notification(m_playerNotify) == platform::ERROR_SUCCESS) {
        m_playerNotify = 0;
    }
}
