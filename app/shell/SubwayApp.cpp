#include "app/shell/SubwayApp.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/route/CityTables.h"
#include "app/route/RouteRequest.h"
#include "app/shell/ArrivalAlarm.h"
#include "app/shell/BellPlayer.h"
#include "app/shell/ClockAlarmRinger.h"
#include "app/shell/InitInfo.h"
#include "app/shell/MenuBar.h"
#include "app/shell/MessageBox.h"
#include "app/shell/RecentSearchList.h"
#include "app/shell/RegistryFunctions.h"
#include "app/shell/RingtoneScan.h"
#include "app/shell/ScreenRotation.h"
#include "app/shell/SonavelLibrary.h"
#include "app/shell/SubwayDataInterface.h"
#include "app/shell/SubwayHal.h"
#include "app/shell/TouchVibe.h"
#include "app/shell/UiCommandDispatcher.h"
#include "app/shell/UiMenuCommands.h"
#include "platform/messages.h"
#include "platform/utf.h"

namespace {

// The shell's notifications the main window listens to.
constexpr char16_t kShellStateKey[] = u"System\\State\\Shell";
constexpr char16_t kActiveApplicationValue[] = u"Active Application";
constexpr char16_t kVolumeControlKey[] = u"Software\\Halvorn\\VolumeControl";
constexpr char16_t kVolumeActiveValue[] = u"isActivate";

constexpr char16_t kExitMapEvent[] = u"EXIT_MAP";
// Where the button-up of a pending synthetic press goes when no screen shows the tapped point.
constexpr std::int32_t kOffCanvasX = 30000;

bool StartsWithQvgaPrefix(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    return name.rfind("QV_", 0) == 0;
}

bool Readable(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return static_cast<bool>(in);
}

}  // namespace

bool ParseSubwayCpuLimit(const std::string& text, std::uint32_t* ms) {
    if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long value = std::stoul(text);
    if (value > kSubwayMostCpuLimitMs) return false;
    *ms = static_cast<std::uint32_t>(value);
    return true;
}

bool ParseSubwayWorkLimit(const std::string& text, std::uint32_t* units) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long long value = std::stoull(text);
    if (value < 1 || value > 4294967295ull) return false;
    *units = static_cast<std::uint32_t>(value);
    return true;
}

std::uint64_t SystemFreeMemory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line)) {
        std::istringstream fields(line);
        std::string name;
        std::uint64_t kilobytes = 0;
        if (fields >> name >> kilobytes && name == "MemAvailable:") return kilobytes * 1024;
    }
    return 0;
}

std::string EngineStopReason(std::int32_t reason, std::int32_t limit) {
    std::string why;
    switch (reason) {
        case PX_ACTION_LIMIT:
            why = "a script ran past the action limit";
            break;
        case PX_FAILURE:
            why = "its display tree nests too deeply";
            break;
        case PX_OUT_OF_MEMORY:
            why = "the engine ran out of memory";
            break;
        case PX_BAD_CONTENT:
            why = "its data is damaged";
            break;
        case PX_ACTION_REFUSED:
        case PX_TAG_REFUSED:
            why = "it uses something the engine does not know";
            break;
        case 0:
            return "the engine failed while playing it";
        default:
            why = "the engine stopped it";
            break;
    }
    why += " (error " + std::to_string(reason) + ")";
    // The net follows the machine's speed, where the work bound does not: the user learns which.
    if (reason == PX_ACTION_LIMIT && limit == PX_STOP_CPU_TIME) why += ", its CPU time used up";
    return why;
}

bool FindContentFile(const std::filesystem::path& programFolder, std::filesystem::path* path, bool* vga) {
    path->clear();
    if (programFolder.empty()) return false;
    for (const bool isVga : {true, false}) {
        const std::filesystem::path candidate = programFolder / (isVga ? kVgaContentName : kQvgaContentName);
        if (Readable(candidate)) {
            *path = candidate;
            *vga = isVga;
            return true;
        }
    }
    return false;
}

CSubwayApp::CSubwayApp(const platform::Platform& platform, SubwayAppOptions options)
    : m_platform(platform), m_options(std::move(options)) {
    // Every screen shows device text from the first frame on: the fonts are set up on a thread of
    // their own while the settings, the ringtones, the window, the network and the content are
    // made.
    if (m_platform.fonts != nullptr) m_platform.fonts->prepare();
    // The current screen is program-wide; a program starts on the main screen.
    g_strMenuBarId = kMainScreenId;
    // The program runs on with what the registry could read; writes it refuses are lost, which
    // the user hears of once.
    if (!m_options.registryRepair.empty()) TellUser(m_options.registryRepair);
    if (!m_options.settingsProblem.empty()) TellSettingsCannotBeSaved(m_options.settingsProblem);
    m_platform.registry->set_write_failure_listener([this](const std::string& why) {
        TellSettingsCannotBeSaved(why.empty() ? "the registry refused a write" : why);
    });
    // Every call into the player comes from a message or a timer the loop handles: each such unit
    // gets the store's write time afresh.
    m_platform.registry->set_write_time_limit(std::chrono::milliseconds(m_options.storeWriteLimitMs));
    m_platform.windows->set_unit_listener([this] { StartWorkUnit(); });
    m_settings = std::make_unique<CInitInfo>(*m_platform.registry);
    m_recent = std::make_unique<CRecentSearchList>(*m_platform.registry, m_network,
                                                   static_cast<std::uint32_t>(m_settings->city));
    m_alarm = std::make_unique<CArrivalAlarm>(m_platform);
    // A registry file that could not be opened leaves the registry in memory: alarms ring in this
    // run only.
    m_alarm->SetRegistryKept(m_options.settingsProblem.empty());
    m_alarm->SetStoreProblemListener([this](const std::string& why) { TellSettingsCannotBeSaved(why); });
    int builtIn = 0;
    std::vector<RingtoneEntry> ringtones = LoadRingtoneList(m_options.programFolder, &builtIn);
    m_alarm->SetRingtoneList(std::move(ringtones), builtIn);
    m_stationInfo.SetNetwork(&m_infoNetwork);
    m_stationInfo.SetCityNameSource([this] { return CityName(static_cast<std::uint32_t>(m_settings->currentCity)); });
    m_stationInfo.SetProgramPath(platform::utf8_to_utf16((m_options.programFolder / "Subway").string()));
    ConfigureSonavel(m_options.programFolder, m_platform.debug);
}

CSubwayApp::~CSubwayApp() {
    ShutdownApplication();
    m_platform.windows->set_unit_listener({});
    m_platform.registry->set_write_time_limit(std::chrono::nanoseconds::zero());
    m_platform.registry->set_write_failure_listener({});
    ConnectSubwayDataInterface({});
    ConnectRouteShell({});
    SetSubwayDataReadObserver({});
    // The library's loader keeps the debug output it was given; this one goes with the platform.
    ConfigureSonavel(m_options.programFolder, nullptr);
    if (m_window != platform::WindowHandle::none && m_platform.windows->is_window(m_window)) {
        m_platform.windows->destroy_window(m_window);
    }
}

// --- Start-up --------------------------------------------------------------------------------------

void CSubwayApp::StartWorkUnit() {
    m_platform.registry->start_write_unit();
    if (m_options.onWorkUnit) m_options.onWorkUnit();
}

bool CSubwayApp::Start() {
    // The start (the content's first frame among it) is a unit of work of its own.
    StartWorkUnit();
    WriteBuildStamp(*m_platform.registry, m_options.buildDate, m_options.buildTime);
    if (!InitInstance()) return false;
    m_started = true;
    return true;
}

bool CSubwayApp::CheckFreeMemory() {
    const std::uint64_t available = m_options.freeMemory ? m_options.freeMemory() : SystemFreeMemory();
    if (available >= kMinimumFreeMemory) return true;
    if (m_options.launcher != nullptr) {
        ShowNotiqMessage(*m_options.launcher, kNotiqNoButtons, kWindowTitle, kLowMemoryText, kLowMemoryTimeoutMs);
    }
    Debug("Subway: too little free memory to start");
    return false;
}

bool CSubwayApp::InitInstance() {
    if (!CheckFreeMemory()) return false;

    // The window takes the size of the content it will show.
    if (!m_options.contentFile.empty()) {
        m_contentFile = m_options.contentFile;
        m_vga = !StartsWithQvgaPrefix(m_contentFile);
    } else if (!FindContentFile(m_options.programFolder, &m_contentFile, &m_vga)) {
        m_vga = true;
    }
    platform::WindowParams params;
    params.title = kWindowTitle;
    params.width = m_vga ? kVgaWidth : kQvgaWidth;
    params.height = m_vga ? kVgaHeight : kQvgaHeight;
    params.proc = MainWndProc;
    params.context = this;
    m_window = m_platform.windows->create_window(params);
    if (m_window == platform::WindowHandle::none) {
        Debug("Subway: the main window cannot be made");
        return false;
    }
    m_settings->SetDefaultPosition(params.width);
    LeaveRoomForMenuBar();
    InitApplication();
    m_platform.windows->invalidate(m_window, nullptr);
    return true;
}

void CSubwayApp::LeaveRoomForMenuBar() {
    // The start menu bar made with the window sits below it: the window ends above the bar, and
    // the canvas made next takes the shortened client area. Not repainted: nothing is drawn yet.
    if (!m_menuBar || !m_menuBar->HasMenuBar() || m_platform.shell == nullptr) return;
    const std::int32_t barHeight = m_platform.shell->menu_bar_height(m_menuBar->Handle());
    platform::Rect rect;
    if (barHeight <= 0 || !m_platform.windows->client_rect(m_window, &rect)) return;
    const std::int32_t height = rect.bottom - rect.top - barHeight;
    // A bar as high as the window would leave no canvas at all; the window then stays as it is.
    if (height <= 0) return;
    m_platform.shell->move_window(m_window, rect.left, rect.top, rect.right - rect.left, height, false);
}

void CSubwayApp::InitApplication() {
    if (m_settings->city < 0 || m_settings->city > 6) m_settings->city = kDefaultCity;
    m_settings->currentCity = m_settings->city;
    m_recent->SetCity(static_cast<std::uint32_t>(m_settings->currentCity));
    m_network.SelectCity(static_cast<std::uint32_t>(m_settings->currentCity));
    m_network.BuildStationIndex(m_allStations);
    // The MP3 library is loaded by its first call (a bell or an alarm), not here: most runs ring no
    // bell, and the library brings its decoder and the audio device's libraries with it.
    CreateSubwayHal();
    if (m_rotation) m_rotation->OpenRotationSensor();
}

void CSubwayApp::SendContentEvent(std::u16string_view event) {
    if (m_hal) m_hal->SendContentEvent(event);
}

void CSubwayApp::CreateSubwayHal() {
    platform::Rect client;
    m_platform.windows->client_rect(m_window, &client);
    const _lqRect canvas{client.left, client.top, client.right, client.bottom};
    SubwayHalLinks halLinks;
    halLinks.vga = m_vga;
    halLinks.traceCommands = m_options.trace;
    halLinks.onExitTimer = [this] {
        if (m_rotation && m_rotation->IsRotationSensorOpen()) m_rotation->CloseRotationSensor();
        ShutdownApplication();
    };
    m_hal = std::make_unique<CSubwayHal>(m_platform, m_window, canvas, halLinks);
    m_hal->SetHostCallLimits(m_options.workLimit, m_options.cpuLimitMs);
    if (!m_options.dataFolder.empty()) {
        m_hal->SetDataFolder(platform::utf16_to_utf8(m_options.dataFolder.u16string()).c_str());
    }

    // The services that talk back to the content.
    m_mp3 = std::make_unique<CSonavelMp3Library>(m_platform, m_window, m_options.programFolder);
    m_bells = std::make_unique<CBellPlayer>(m_platform, m_window, *m_alarm, *m_mp3,
                                            [this](std::u16string_view event) { SendContentEvent(event); });
    // The phone's clock rang its alarms; here the program rings them while it runs.
    // A ringing alarm is told in the message-box program's notice, as the clock showed it; the
    // notice blocks like every message box, until it is closed or times out. The window does not
    // answer meanwhile: what was clicked or typed on it then is dropped, not acted on late.
    CClockAlarmRinger::Notify notice;
    if (m_options.launcher != nullptr) {
        notice = [launcher = m_options.launcher, windows = m_platform.windows](std::u16string_view text) {
            ShowNotiqMessage(*launcher, kNotiqNoButtons, kWindowTitle, text, kAlarmNoticeTimeoutMs);
            windows->discard_input();
        };
    }
    // The alarm page that set an alarm says, once it has rung, that it has.
    CClockAlarmRinger::Rang rang = [this](const ClockAlarmRecord& record) {
        if (m_hal) m_hal->SendContentEvent(kArrivalAlarmRangEvent, record.name);
    };
    m_clockAlarms =
        std::make_unique<CClockAlarmRinger>(m_platform, *m_mp3, *m_alarm, std::move(notice), std::move(rang));
    CTouchVibe& vibe =
        CTouchVibe::Instance(m_platform, m_window, [this](std::u16string_view event) { SendContentEvent(event); });

    UiCommandLinks links;
    links.network = &m_network;
    links.allStations = &m_allStations;
    links.recentStations = &m_recentStations;
    links.recent = m_recent.get();
    links.stationInfo = &m_stationInfo;
    links.alarm = m_alarm.get();
    links.bells = m_bells.get();
    links.vibe = &vibe;
    links.rotation = m_rotation.get();
    links.settings = m_settings.get();
    links.location =
        LocationLinks{m_settings.get(), m_recent.get(), &m_allStations, &m_network, m_platform.windows, m_window};
    links.platform = &m_platform;
    links.host = m_hal.get();
    m_dispatcher = std::make_unique<CUiCommandDispatcher>(links);
    m_hal->SetDispatcher(m_dispatcher.get());
    if (m_rotation) {
        m_rotation->SetHost(&m_hal->RotationHost());
        m_rotation->SetUprightCanvas(client.right - client.left, client.bottom - client.top);
    }

    ConnectRouteShell(RouteShellLinks{m_platform.windows, m_recent.get(), &m_hal->RouteSearchHost()});
    ConnectSubwayDataInterface(SubwayDataLinks{&m_network, &m_allStations, &m_recentStations, &m_stationInfo,
                                               m_recent.get(), m_settings.get(), m_alarm.get()});
    if (m_options.trace) {
        SetSubwayDataReadObserver([this](const SubwayDataRead& read) {
            // A log past its bound writes nothing more: the read costs no line.
            if (m_platform.debug == nullptr || !m_platform.debug->writing()) return false;
            std::string line = read.isCount ? "count: " : "data: ";
            line += read.path != nullptr ? read.path : "";
            if (read.isText) {
                line += " = \"" + read.text + "\"";
            } else if (read.isNumber) {
                line += " = " + std::to_string(read.number);
            } else {
                line += " ! " + std::to_string(read.result);
            }
            Debug(line);
            return true;
        });
    }
    m_hal->SetFlashDataInterfaceCBs(&SubwayDataInterfaceCallbacks);

    // Opened by its name in the platform's program folder, where content files are looked up.
    const std::u16string name =
        m_contentFile.empty() ? std::u16string() : platform::utf8_to_utf16(m_contentFile.filename().string());
    const _lqResult opened = m_hal->OpenFile(name.c_str());
    if (opened != LQ_RESULT_OK) {
        m_contentProblem = m_contentFile.empty()
                               ? "no content: neither V_Tramwise.kpx nor QV_Tramwise.kpx can be read in " +
                                     m_options.programFolder.string()
                               : "the content " + m_contentFile.string() + " cannot be played (it is damaged or not " +
                                     "content; error " + std::to_string(opened) + ")";
        return;
    }
    m_hal->setCanvasMode(static_cast<_lqCanvasMode>(kRotationCanvasMode));
    if (m_hal->GetAccessRightToEngine(kWaitInfinite) != 0) {
        lqCore_process(m_hal->GetEngine());
        m_hal->ReleaseAccessRightToEngine();
    }
}

bool CSubwayApp::HasContent() const { return m_hal && m_hal->IsContentLoaded() != 0; }

// --- The window -----------------------------------------------------------------------------------------

intptr_t CSubwayApp::MainWndProc(void* context, platform::WindowHandle window, std::uint32_t message, uintptr_t wparam,
                                 intptr_t lparam) {
    return static_cast<CSubwayApp*>(context)->WindowProc(window, message, wparam, lparam);
}

void CSubwayApp::OnCreate(platform::WindowHandle window) {
    m_window = window;
    if (!m_menuBar) m_menuBar = std::make_unique<CMenuBar>(m_platform, window);
    if (!m_rotation) {
        ScreenRotationHooks hooks;
        hooks.stopBell = [this] {
            if (m_bells && IsSonavelLoaded()) m_bells->StopBell();
        };
        hooks.stopAlarmBell = [this] { StopAlarmBell(); };
        m_rotation = std::make_unique<CScreenRotation>(m_platform, window, *m_menuBar, std::move(hooks));
    }
    if (m_menuBarPending) {
        m_menuBar->CreateStartMenuBar();
        m_menuBarPending = false;
    }
    RegisterShellNotifications();
}

void CSubwayApp::RegisterShellNotifications() {
    m_rotation->ResetDisplayOrientation();
    CloseShellNotifications();
    m_platform.registry->notify_window(platform::HKEY_CURRENT_USER, kShellStateKey, kActiveApplicationValue, m_window,
                                       kActiveApplicationChangedMessage, 0, &m_activeAppNotify);
    m_platform.registry->notify_window(platform::HKEY_LOCAL_MACHINE, kVolumeControlKey, kVolumeActiveValue, m_window,
                                       kVolumePopupChangedMessage, 0, &m_volumeNotify);
    g_routeSearchBusy = 0;
    m_rotation->SetDeactivated(false);
    if (m_hal) m_hal->ClearPressPending();
}

void CSubwayApp::CloseShellNotifications() {
    for (platform::RegNotify* notify : {&m_activeAppNotify, &m_volumeNotify}) {
        if (*notify != 0) m_platform.registry->close_notification(*notify);
        *notify = 0;
    }
}

void CSubwayApp::OnWindowSize(uintptr_t wparam) {
    if (wparam == platform::SIZE_MINIMIZED && m_dispatcher && !m_dispatcher->PopupMenuOn() && m_hal) {
        m_hal->SendSubwayEvent(kExitMapEvent);
    }
}

void CSubwayApp::OnActivate(std::uint32_t state) {
    if (!m_hal) return;
    if (m_rotation) m_rotation->OnActivate(state);
    // A synthetic press whose release was lost to the deactivation is released now.
    if (m_hal->PressPending()) {
        const bool tappedScreen = g_strMenuBarId == u"main" || g_strMenuBarId == u"searchresultmap";
        m_hal->ForwardMouse(platform::WM_LBUTTONUP, tappedScreen ? m_hal->LastTapX() : kOffCanvasX,
                            tappedScreen ? m_hal->LastTapY() : 0);
    }
}

// The phone's program left the window showing whatever the stopped content last drew; here the
// user learns why the screen no longer answers, and the program ends.
void CSubwayApp::OnEngineStopped(std::int32_t reason) {
    if (m_exitCode != 0) return;
    // The engine holds back the notice of an abort it recovers from by itself (a movie or image
    // that content loads and that turns out broken is dropped, and the player plays on); should
    // one come through all the same, the player plays on by the time the posted message arrives:
    // only a player still stopped ends the program.
    if (reason != 0 && m_hal != nullptr && m_hal->GetEngine() != nullptr &&
        lqCore_getAbortedReason(m_hal->GetEngine()) == 0) {
        return;
    }
    m_exitCode = 1;
    m_contentProblem = "the content " + m_contentFile.filename().string() + " stopped: " +
                       EngineStopReason(reason, m_hal != nullptr ? px_player_get_stop_limit(m_hal->GetEngine()) : 0);
    ShutdownApplication();
}

void CSubwayApp::StopAlarmBell() {
    if (CTouchVibe* vibe = CTouchVibe::Existing()) vibe->StopAll();
    if (m_bells) {
        m_bells->StopBell();
        m_bells->OnPlayerStateChanged();
    }
}

void CSubwayApp::MoveToOrientationLayout() {
    platform::Rect client;
    if (!m_platform.windows->client_rect(m_window, &client) || m_platform.shell == nullptr) return;
    const bool vga = client.right - client.left == kVgaClientWidth;
    const ScreenLayoutRect rect = LayoutWindowRect(vga, !m_rotation || m_rotation->IsPortrait());
    m_platform.shell->place_in_layout(m_window, rect.x, rect.y, rect.width, rect.height, true);
}

intptr_t CSubwayApp::WindowProc(platform::WindowHandle window, std::uint32_t message, uintptr_t wparam,
                                intptr_t lparam) {
    switch (message) {
        case platform::WM_CREATE:
            OnCreate(window);
            return 0;
        case platform::WM_DESTROY:
            m_menuBarPending = true;
            m_platform.windows->post_quit_message(m_exitCode);
            return 0;
        case platform::WM_SIZE:
            OnWindowSize(wparam);
            return 0;
        case platform::WM_ACTIVATE:
            OnActivate(platform::low_word(wparam));
            return 0;
        case platform::WM_ERASEBKGND:
            return 0;
        case platform::WM_PAINT:
            if (m_hal) m_hal->OnPaint();
            return 0;
        case platform::WM_CLOSE:
        case kCloseRequestMessage:
            ShutdownApplication();
            return 0;
        case platform::WM_SETTINGCHANGE:
        case platform::WM_KEYDOWN:
            // The program passes no keys to the engine.
            return 0;
        case platform::WM_COMMAND: {
            UiMenuLinks links;
            links.platform = &m_platform;
            links.dispatcher = m_dispatcher.get();
            if (m_hal) {
                links.sendEvent = [this](std::u16string_view event) { m_hal->SendSubwayEvent(event); };
            }
            if (m_rotation)
                links.changeMenuBar = [this](std::u16string_view screen) { m_rotation->ChangeMenuBar(screen); };
            if (m_dispatcher && OnMenuCommand(links, platform::low_word(wparam))) return 0;
            return m_platform.windows->default_window_proc(window, message, wparam, lparam);
        }
        case platform::WM_MOUSEMOVE:
        case platform::WM_LBUTTONDOWN:
        case platform::WM_LBUTTONUP:
            if (m_hal) m_hal->ForwardMouse(message, platform::lparam_x(lparam), platform::lparam_y(lparam));
            return 0;
        case kActiveApplicationChangedMessage:
            if (g_strMenuBarId == kBellScreenId) StopAlarmBell();
            if (m_rotation) m_rotation->RestartRotationSensor();
            return 0;
        case kBellPlayerStateMessage:
            if (m_bells) m_bells->OnPlayerStateChanged();
            return 0;
        case kVolumePopupChangedMessage:
            if (g_strMenuBarId == kBellScreenId) {
                StopAlarmBell();
            } else {
                MoveToOrientationLayout();
            }
            return 0;
        case kSonavelStateReportMessage:
            if (m_mp3) m_mp3->OnStateReport(wparam, lparam);
            return 0;
        case kBringToFrontMessage:
            if (m_platform.shell != nullptr) m_platform.shell->bring_to_front(window);
            return 0;
        case kEngineFaultMessage:
            OnEngineStopped(static_cast<std::int32_t>(wparam));
            return 0;
        default:
            return m_platform.windows->default_window_proc(window, message, wparam, lparam);
    }
}

// --- The loop and shutdown -----------------------------------------------------------------------------

int CSubwayApp::Run() {
    platform::Message message;
    int32_t exitCode = 0;
    for (;;) {
        const int got = m_platform.windows->get_message(&message);
        if (got == 0) {
            exitCode = static_cast<int32_t>(static_cast<intptr_t>(message.wparam));
            break;
        }
        // A queue that can never deliver again (headless, nothing left to do) ends the loop too.
        if (got < 0) break;
        m_platform.windows->dispatch_message(message);
    }
    return exitCode;
}

void CSubwayApp::ShutdownApplication() {
    if (m_shutdownStarted) return;
    m_shutdownStarted = true;
    if (m_rotation && m_rotation->IsRotationSensorOpen()) m_rotation->CloseRotationSensor();
    if (m_rotation) {
        m_rotation->ShowShellBars();
        m_rotation->SetHost(nullptr);
    }
    ConnectRouteShell({});
    ConnectSubwayDataInterface({});
    // The host's destructor deletes the player; nothing may send to it afterwards.
    m_hal.reset();
    if (m_started) m_settings->Save();
    m_clockAlarms.reset();
    m_bells.reset();
    m_mp3.reset();
    CTouchVibe::DestroyInstance();
    UnloadSonavel();
    CloseShellNotifications();
    if (m_window != platform::WindowHandle::none && m_platform.windows->is_window(m_window)) {
        m_platform.windows->post_message(m_window, platform::WM_DESTROY, 0, 0);
    }
}

void CSubwayApp::TellSettingsCannotBeSaved(const std::string& why) {
    if (m_settingsProblemTold) return;
    m_settingsProblemTold = true;
    // Alarms live in the same registry, which the alarm screen says too when one is set. A ring
    // is kept as the alarm switched off: where that is not kept, a later run takes the alarm for
    // one that passed while it was closed.
    TellUser("settings and recent searches cannot be saved: " + why + " (nor are alarms kept, nor that they rang)");
}

void CSubwayApp::TellUser(const std::string& text) {
    // One line whatever the system's reason holds: a line break in it (a report of several lines,
    // a folder's name) would split what is said once.
    std::string line = text;
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    if (m_options.tellUser) {
        m_options.tellUser(line);
    } else {
        Debug("Subway: " + line);
    }
}

void CSubwayApp::Debug(const std::string& line) {
    if (m_platform.debug != nullptr) m_platform.debug->write(line);
}
