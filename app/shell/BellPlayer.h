#pragma once

// The bells of the alarm screens: "PLAY_BELL" starts the chosen ringtone 100 ms later through the
// device's MP3 player library at the chosen volume; when the library reports that playback ended
// (its "IsPlaying" registry value changes), the content is told. The ringtone list is the one
// CArrivalAlarm offers, so an alarm and its bell name ringtones by the same index.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "app/shell/ArrivalAlarm.h"
#include "app/shell/TouchVibe.h"
#include "platform/device_settings.h"
#include "platform/platform.h"

// Device settings the bell obeys (HKCU).
inline constexpr char16_t kRingerSoundKey[] = u"ControlPanel\\Sounds\\RingTone0";
inline constexpr char16_t kRingerSoundValue[] = u"Sound";
inline constexpr std::uint32_t kRingerSoundMaxChars = 260;
using platform::kDeviceVolumeKey;
using platform::kDeviceVolumeValue;
// The player library's state (HKCU): DWORD "IsPlaying", kept up to date while playing.
inline constexpr char16_t kSonavelStateKey[] = u"Software\\Halvorn\\Sonavel";
inline constexpr char16_t kSonavelIsPlayingValue[] = u"IsPlaying";

// Main-window messages: the registry notification on "IsPlaying", and our library's state
// report, which the window procedure hands to CSonavelMp3Library::OnStateReport.
inline constexpr std::uint32_t kBellPlayerStateMessage = 1799;
inline constexpr std::uint32_t kSonavelStateReportMessage = 1801;

inline constexpr std::uint32_t kBellStartDelayMs = 100;
// On this screen the device volume, not the content's, sets the bell volume.
inline constexpr char16_t kBellScreenId[] = u"arrivalalarm_bell";
inline constexpr char16_t kAlarmBellFinishedEvent[] = u"ALARM_BELL_PLAY_FINISHED";

// The device's ringer is set to no sound ("*none*" or "*vibrate*"). False when the setting
// cannot be read or is no string.
bool IsRingerSilent(platform::Registry& registry);
// The device volume DWORD; false when it is missing or not a 4-byte REG_DWORD.
bool ReadDeviceVolume(platform::Registry& registry, std::uint32_t* volume);
// The bell volume (1 to 5) for a device volume of the phone's five steps; 0 for other values.
int BellVolumeForDeviceVolume(std::uint32_t deviceVolume);

// What the bell needs of the MP3 player library; every call answers 0 on success.
class CMp3Library {
public:
    virtual ~CMp3Library() = default;
    // `path` is a ringtone's device path (CArrivalAlarm::GetRingtonePath).
    virtual std::int32_t Open(std::u16string_view path) = 0;
    virtual std::int32_t OpenAlarmEdit(std::u16string_view path, std::int32_t volume) = 0;
    virtual std::int32_t Play(std::int32_t a, std::int32_t b) = 0;
    virtual std::int32_t Stop() = 0;
    virtual std::int32_t Close() = 0;
};

// The real library through the CallMP3DRM_* wrappers. Device paths are mapped to the ringtone
// folders beneath `deviceRoot` (RingtoneHostPath); any other path fails without reaching the
// library. It keeps "IsPlaying" on the library's behalf: 1 when playback starts, 0 when it is
// stopped or the library reports its end. When the platform has a sound output, the library
// plays through it, and the end of a sound is told to the library once the sound's length has
// passed on the platform's clock (so on the headless platform's virtual clock as well).
class CSonavelMp3Library : public CMp3Library {
public:
    // Borrows the platform; `mainWindow` receives kSonavelStateReportMessage.
    CSonavelMp3Library(const platform::Platform& platform, platform::WindowHandle mainWindow,
                       std::filesystem::path deviceRoot);
    // Withdraws the state listener and the sound output, so the library never calls into a
    // destroyed object.
    ~CSonavelMp3Library() override;
    CSonavelMp3Library(const CSonavelMp3Library&) = delete;
    CSonavelMp3Library& operator=(const CSonavelMp3Library&) = delete;

    std::int32_t Open(std::u16string_view path) override;
    std::int32_t OpenAlarmEdit(std::u16string_view path, std::int32_t volume) override;
    std::int32_t Play(std::int32_t a, std::int32_t b) override;
    std::int32_t Stop() override;
    std::int32_t Close() override;

    // kSonavelStateReportMessage (wParam the state, lParam the playback it belongs to): writes
    // "IsPlaying" unless a newer playback has started or playback was stopped since.
    void OnStateReport(std::uintptr_t wParam, std::intptr_t lParam);

private:
    static void StateListener(void* user, std::int32_t playing);
    static std::int32_t OutputPlay(void* user, const std::int16_t* samples, std::uint64_t count, std::int32_t rate,
                                   std::int32_t channels);
    static void OutputStop(void* user);
    static void OutputEndTimerProc(void* context, platform::WindowHandle window, std::uint32_t message,
                                   std::uintptr_t id, std::uint32_t tick);
    void KillOutputEndTimer();
    void WriteIsPlaying(std::uint32_t playing);

    const platform::Platform& m_platform;
    platform::WindowHandle m_mainWindow;
    std::filesystem::path m_deviceRoot;
    bool m_listening = false;
    bool m_outputLent = false;
    std::uintptr_t m_outputEndTimer = 0;  // id of the armed end timer, 0 when none
    bool m_playing = false;
    // Read by the library's thread in the listener; changes only while nothing plays.
    std::atomic<std::intptr_t> m_playback{0};
};

class CBellPlayer {
public:
    // Borrows everything it is given; all must outlive the object.
    CBellPlayer(const platform::Platform& platform, platform::WindowHandle mainWindow, const CArrivalAlarm& ringtones,
                CMp3Library& library, ContentEventSender sendEvent);
    // Kills a pending start and closes the notification (the library is left as it is).
    ~CBellPlayer();
    CBellPlayer(const CBellPlayer&) = delete;
    CBellPlayer& operator=(const CBellPlayer&) = delete;

    // "PLAY_BELL" with the content's 1-based index and volume, on screen `currentScreen`. The
    // bell starts 100 ms later in every case; the answer says only whether the device will let
    // it sound (false: ringer silent, device volume 0 or unreadable).
    bool RequestBell(int index, int volume, std::u16string_view currentScreen);
    void OnBellStartTimer();
    void PlayBell();
    // "STOP_BELL".
    void StopBell();
    void WatchPlayerState();
    // kBellPlayerStateMessage.
    void OnPlayerStateChanged();

    bool IsPlaying() const { return m_playing; }
    int BellIndex() const { return m_bellIndex; }
    int BellVolume() const { return m_bellVolume; }
    platform::RegNotify PlayerNotification() const { return m_playerNotify; }

private:
    static void BellStartTimerProc(void* context, platform::WindowHandle window, std::uint32_t message,
                                   std::uintptr_t id, std::uint32_t tick);
    void ClosePlayerNotification();
    bool DeviceLetsBellSound();

    const platform::Platform& m_platform;
    platform::WindowHandle m_mainWindow;
    const CArrivalAlarm& m_ringtones;
    CMp3Library& m_library;
    ContentEventSender m_sendEvent;
    platform::RegNotify m_playerNotify = 0;
    std::uintptr_t m_startTimer = 0;  // id of the armed start timer, 0 when none
    bool m_playing = false;
    int m_bellIndex = 0;
    int m_bellVolume = 0;
};
