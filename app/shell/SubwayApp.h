#pragma once

// The program: start-up, the main window and its procedure, the message loop and shutdown. It
// runs on whatever platform it is given (the SDL2 desktop or the headless one), so the same
// code serves the user and the end-to-end tests.
//
// Start-up order: the build stamp; one instance only; enough free memory; the main window (480 x
// 640 for the VGA content, 240 x 320 for the QVGA one) whose creation brings the start menu bar
// and the shell notifications; the default map position; the window shortened by the menu bar's
// height (the shell's figure: 0 where it draws no bar); the settings' city (clamped), its
// network and station index; the host object with the data interface and the content; canvas
// mode 17 and one engine step; the rotation sensor. The MP3 library is loaded by its first call. Shutdown runs once, from
// WM_CLOSE, message 0x3FF or the "EXIT" command's timer, and saves the settings.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/route/StationIndex.h"
#include "app/route/StationInfo.h"
#include "app/route/SubwayNetwork.h"
#include "app/route/SubwayStationInfoNetwork.h"
#include "lumiq/player_api.h"
#include "platform/platform.h"
#include "platform/process.h"

class CArrivalAlarm;
class CBellPlayer;
class CClockAlarmRinger;
class CInitInfo;
class CMenuBar;
class CRecentSearchList;
class CScreenRotation;
class CSonavelMp3Library;
class CSubwayHal;
class CUiCommandDispatcher;

// Private messages of the main window.
inline constexpr std::uint32_t kActiveApplicationChangedMessage = 1798;
inline constexpr std::uint32_t kVolumePopupChangedMessage = 1800;
inline constexpr std::uint32_t kCloseRequestMessage = 0x3FF;
// Another start of the program found this one running: its window comes to the front.
inline constexpr std::uint32_t kBringToFrontMessage = 1802;

inline constexpr char16_t kVgaContentName[] = u"V_Tramwise.kpx";
inline constexpr char16_t kQvgaContentName[] = u"QV_Tramwise.kpx";
inline constexpr char16_t kWindowTitle[] = u"지하철 노선 안내";
// Less free physical memory than this refuses the start.
inline constexpr std::uint64_t kMinimumFreeMemory = 0xC80000;
inline constexpr char16_t kLowMemoryText[] = u"메모리가_부족합니다.^다른_프로그램을_종료하신_후^실행해_주십시요";
inline constexpr std::uint32_t kLowMemoryTimeoutMs = 5000;
// How long the notice of a ringing alarm shows unless it is closed.
inline constexpr std::uint32_t kAlarmNoticeTimeoutMs = 30000;

// Client sizes of the main window for the two contents.
inline constexpr std::int32_t kVgaWidth = 480, kVgaHeight = 640;
inline constexpr std::int32_t kQvgaWidth = 240, kQvgaHeight = 320;

// The player's own CPU-time net for one call into it, the engine's: it stops what the work bound,
// which counts the interpreter's actions only, does not see (natives, the program's commands).
constexpr std::uint32_t kSubwayCpuLimitMs = PX_HOST_CALL_CPU_MS;
// The most a --cpu-limit option may ask for: an hour.
constexpr std::uint32_t kSubwayMostCpuLimitMs = 3600000;

// The wall time the registry's writes may take in one unit of the program's work (a message
// handled or a timer run, whatever calls into the player it makes): a store on a slow disk, or
// content that asks for writes in a loop, holds the program no longer than this. Past it a
// write is refused as a store refuses one it cannot make, until the next unit.
constexpr std::uint32_t kSubwayStoreWriteLimitMs = 2000;

// Reads a --cpu-limit (or --store-write-limit) value: whole milliseconds from 0 to kSubwayMostCpuLimitMs.
bool ParseSubwayCpuLimit(const std::string& text, std::uint32_t* ms);
// Reads a --work-limit value: the bound on one call into the player's work, in units of a plain
// action, from 1 to 4294967295 (tests play runaways under a small one). The headless program's
// --log-limit, in bytes, is read the same way.
bool ParseSubwayWorkLimit(const std::string& text, std::uint32_t* units);

struct SubwayAppOptions {
    // The program's folder: the content, StationInfo.zip, the MP3 library and the ringtone
    // folders are found here.
    std::filesystem::path programFolder;
    // A content file to open instead of the one found beside the program; a name starting with
    // "QV_" is the QVGA content. It is opened through the platform's file system, so it must lie
    // in the platform's program folder.
    std::filesystem::path contentFile;
    // Where the content's data files (its shared objects) are kept; empty: the program's folder,
    // as on the phone.
    std::filesystem::path dataFolder;
    // The build stamp's date and time (__DATE__, __TIME__).
    std::string buildDate;
    std::string buildTime;
    // Starts the message-box program (may be null: the low-memory notice is then not shown).
    platform::ProgramLauncher* launcher = nullptr;
    // Bytes of free physical memory; unset reads the system's figure.
    std::function<std::uint64_t()> freeMemory;
    // Every UI command and every data-interface read also go to the debug output.
    bool trace = false;
    // Thread CPU time in milliseconds that one call into the player (a frame step, an event) may
    // use before the player stops the content's script (-19); 0: no limit.
    std::uint32_t cpuLimitMs = kSubwayCpuLimitMs;
    // The bound on one call into the player's work; 0 keeps the engine's own.
    std::uint32_t workLimit = 0;
    // Why the registry cannot keep the settings, known before the start (a registry file that
    // is only read, or none at all); empty when it can.
    std::string settingsProblem;
    // The damage of the registry file that was mended before the start, in one line; empty when
    // none was.
    std::string registryRepair;
    // Tells the user a one-line problem the program runs on with; unset: the debug output.
    std::function<void(const std::string& line)> tellUser;
    // The wall time the registry's writes may take in one unit of work; 0: no bound.
    std::uint32_t storeWriteLimitMs = kSubwayStoreWriteLimitMs;
    // Called as each unit of the program's work starts (the window system's unit listener, which
    // the program holds): what one unit may write to the log is bounded with it.
    std::function<void()> onWorkUnit;
};

// The system's free physical memory in bytes (available memory of /proc/meminfo); 0 when it
// cannot be read.
std::uint64_t SystemFreeMemory();

// Why the player stopped the content, in words, with the abort reason (for example "a script
// ran past the action limit (error -19)"); `limit` (px_player_get_stop_limit) tells a stop by the
// CPU-time net (", its CPU time used up" after it) from one by the work the script did.
std::string EngineStopReason(std::int32_t reason, std::int32_t limit);

// Which content to open: the VGA file beside the program, else the QVGA one. False (and an
// empty path) when neither can be opened for reading.
bool FindContentFile(const std::filesystem::path& programFolder, std::filesystem::path* path, bool* vga);

class CSubwayApp {
public:
    CSubwayApp(const platform::Platform& platform, SubwayAppOptions options);
    ~CSubwayApp();
    CSubwayApp(const CSubwayApp&) = delete;
    CSubwayApp& operator=(const CSubwayApp&) = delete;

    // Everything before the message loop. False when the program must end at once (another
    // instance, too little memory, no window); the exit code is then 0.
    bool Start();
    // The message loop until the quit message; returns its exit code.
    int Run();

    // Shutdown from any trigger; runs once.
    void ShutdownApplication();

    platform::WindowHandle MainWindow() const { return m_window; }
    bool IsVga() const { return m_vga; }
    bool HasContent() const;
    // Why no content plays, in one line naming the file; empty while content plays. Also set when
    // the player stopped the content while it played (the action limit, nesting, memory, a
    // fault): the program then closes, and its loop ends with exit code 1.
    const std::string& ContentProblem() const { return m_contentProblem; }
    CSubwayHal* Host() const { return m_hal.get(); }
    CInitInfo* Settings() const { return m_settings.get(); }
    CSubwayNetwork& Network() { return m_network; }
    // The window procedure (public for the platform's callback).
    intptr_t WindowProc(platform::WindowHandle window, std::uint32_t message, uintptr_t wparam, intptr_t lparam);

private:
    static intptr_t MainWndProc(void* context, platform::WindowHandle window, std::uint32_t message, uintptr_t wparam,
                                intptr_t lparam);
    bool InitInstance();
    // A unit of the program's work starts: the store's write time and the log's bytes afresh.
    void StartWorkUnit();
    bool CheckFreeMemory();
    void LeaveRoomForMenuBar();
    void InitApplication();
    void CreateSubwayHal();
    void OnCreate(platform::WindowHandle window);
    void RegisterShellNotifications();
    void CloseShellNotifications();
    void OnWindowSize(uintptr_t wparam);
    void OnActivate(std::uint32_t state);
    void StopAlarmBell();
    // kEngineFaultMessage: the player stopped with `reason` (0: a fault with no reason recorded).
    void OnEngineStopped(std::int32_t reason);
    void MoveToOrientationLayout();
    void SendContentEvent(std::u16string_view event);
    // Once per run: the settings and recent searches will not last beyond it, and why.
    void TellSettingsCannotBeSaved(const std::string& why);
    // Tells the user, on one line, of a problem the program runs on with.
    void TellUser(const std::string& text);
    void Debug(const std::string& line);

    const platform::Platform& m_platform;
    SubwayAppOptions m_options;

    // The program's objects, made before the window, in this order (and destroyed in reverse).
    CSubwayNetwork m_network;
    CStationIndex m_allStations;
    CStationIndex m_recentStations;
    std::unique_ptr<CInitInfo> m_settings;
    std::unique_ptr<CRecentSearchList> m_recent;
    std::unique_ptr<CArrivalAlarm> m_alarm;
    CSubwayStationInfoNetwork m_infoNetwork{m_network};
    CStationInfo m_stationInfo;

    // Made with the window.
    platform::WindowHandle m_window = platform::WindowHandle::none;
    std::unique_ptr<CMenuBar> m_menuBar;
    std::unique_ptr<CScreenRotation> m_rotation;
    std::unique_ptr<CSonavelMp3Library> m_mp3;
    std::unique_ptr<CBellPlayer> m_bells;
    std::unique_ptr<CClockAlarmRinger> m_clockAlarms;
    std::unique_ptr<CUiCommandDispatcher> m_dispatcher;
    std::unique_ptr<CSubwayHal> m_hal;

    std::filesystem::path m_contentFile;
    std::string m_contentProblem;
    bool m_vga = true;
    bool m_menuBarPending = true;
    bool m_shutdownStarted = false;
    // The quit message's code: 1 once the player stopped the content.
    int m_exitCode = 0;
    bool m_started = false;
    bool m_settingsProblemTold = false;
    platform::RegNotify m_activeAppNotify = 0;
    platform::RegNotify m_volumeNotify = 0;
};
