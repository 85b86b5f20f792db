// CLumiqHalWin32: life cycle, the engine lock, opening content, the engine and idle timers,
// input, events to content, painting and the canvas. Files and text are in hal_win32_files.cpp,
// the edit control in hal_win32_input_text.cpp, the data-interface native and shared bitmaps in
// their own files.
#include "lumiq/hal_win32.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csetjmp>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <memory>

#include "api/hal_win32_state.h"
#include "api/host_image_decode.h"
#include "api/host_zlib.h"
#include "lumiq/codepage.h"
#include "lumiq/lq_core.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "platform/large_block.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "render/stage_view.h"

const KEYPAIR KEYPAIRLIST[KEYPAIR_COUNT] = {
    {0x2A, 0x2A}, {0x23, 0x23}, {0x26, 14}, {0x28, 15}, {0x25, 1}, {0x27, 2},  {0x0D, 13},
    {0x1B, 32},   {0x24, 3},    {0x23, 4},  {0x2D, 5},  {0x2E, 6}, {0x09, 18}, {0x1B, 19},
};

namespace {

// A press this long after the previous one runs an engine step at once, so the content answers
// a tap without waiting for its next frame.
constexpr uint32_t kImmediateStepAfterMs = 200;
// Longest event format the host accepts.
constexpr size_t kMaxEventFormat = 15;
// The smallest content the host hands to the engine.
constexpr int32_t kMinContentBytes = 10;

uint32_t capped_wait(uint32_t timeout_ms) { return std::min(timeout_ms, kEngineLockTimeoutMs); }

}  // namespace

CLumiqHalWin32::CLumiqHalWin32(const platform::Platform& platform, platform::WindowHandle window, const _lqRect* canvas,
                               uint32_t initial_heap, uint32_t maximum_heap)
    : m_platform(platform), m_window(window), m_canvasRect(canvas != nullptr ? *canvas : _lqRect{0, 0, 0, 0}),
      m_initialHeap(initial_heap), m_maximumHeap(maximum_heap), m_contentLoaded(0), m_dataCallbacks(nullptr),
      m_idleTimeout(0), m_idlePaused(0), m_idleArmedTick(0), m_lastPressTick(0), m_state(new State) {
    if (platform.files != nullptr) m_state->data_folder = platform.files->program_folder();
    CreateResource(m_canvasRect.right - m_canvasRect.left, m_canvasRect.bottom - m_canvasRect.top);
}

CLumiqHalWin32::~CLumiqHalWin32() {
    DestroyResource();
    DestroyPXEngine();
    if (m_platform.windows != nullptr) {
        m_platform.windows->kill_timer(m_window, hal_win32_engine_timer_id(this));
        m_platform.windows->kill_timer(m_window, hal_win32_idle_timer_id(this));
    }
    if (m_platform.edit != nullptr && m_platform.edit->is_open()) m_platform.edit->close();
    // The base destructor's deletion would reach only the base's defaults: the engine is gone.
    DeleteEngine();
    delete m_state;
}

// --- Canvas and engine --------------------------------------------------------------------------------

bool CLumiqHalWin32::CreateResource(int32_t width, int32_t height) {
    // A canvas that cannot be made stays empty: the engine then draws nothing.
    return m_state->canvas.reset(std::max(width, 0), std::max(height, 0));
}

void CLumiqHalWin32::DestroyResource() {
    const bool held = Lock(kEngineLockTimeoutMs);
    m_state->canvas = platform::CanvasBuffer565();
    if (held) Unlock();
}

void CLumiqHalWin32::CreatePXEngine() {
    DestroyPXEngine();
    m_engine = lqCore_newIncrementalMemalloc(m_initialHeap, m_maximumHeap, this, FunctionTable());
    px_player_set_host_call_limits(m_engine, m_state->host_call_work, m_state->host_call_cpu_ms);
}

void CLumiqHalWin32::DestroyPXEngine() {
    m_contentLoaded = 0;
    if (m_engine == nullptr) return;
    const bool held = Lock(kEngineLockTimeoutMs);
    ReleaseSharedBitmaps();
    lqCore* engine = m_engine;
    m_engine = nullptr;
    // Inside one of the engine's own calls the deletion waits for the outermost call to end.
    px_player_delete(engine);
    if (held) Unlock();
}

const platform::Canvas565& CLumiqHalWin32::Canvas() const { return m_state->canvas.canvas(); }

void CLumiqHalWin32::SetDataFolder(const char* utf8_folder) {
    if (utf8_folder == nullptr) return;
    m_state->data_folder = std::filesystem::u8path(utf8_folder);
    m_state->data_tally = {};
}

void CLumiqHalWin32::SetHostCallLimits(uint32_t work, uint32_t cpu_ms) {
    m_state->host_call_work = work;
    m_state->host_call_cpu_ms = cpu_ms;
    px_player_set_host_call_limits(m_engine, work, cpu_ms);
}

// --- The engine lock ------------------------------------------------------------------------------------

bool CLumiqHalWin32::Lock(uint32_t timeout_ms) {
    if (!m_state->lock.try_lock_for(std::chrono::milliseconds(capped_wait(timeout_ms)))) return false;
    ++m_state->lock_depth;
    return true;
}

void CLumiqHalWin32::Unlock() {
    if (m_state->lock_depth <= 0) return;
    --m_state->lock_depth;
    m_state->lock.unlock();
}

int32_t CLumiqHalWin32::GetAccessRightToEngine(uint32_t timeout_ms) {
    if (!Lock(timeout_ms)) return 0;
    if (m_engine != nullptr) return 1;
    Unlock();
    return 0;
}

void CLumiqHalWin32::ReleaseAccessRightToEngine() { Unlock(); }

// --- Opening content -------------------------------------------------------------------------------------

_lqResult CLumiqHalWin32::OpenFlash(const char16_t* path, const uint8_t* data, int32_t size, int32_t copy,
                                    const char16_t* url) {
    CreatePXEngine();
    if (m_engine == nullptr) return LQ_RESULT_BUSY;
    m_contentLoaded = 0;
    if (!Lock(kEngineLockTimeoutMs)) return LQ_RESULT_BUSY;
    if (m_engine == nullptr) {
        Unlock();
        return LQ_RESULT_BUSY;
    }
    int32_t result;
    if (path != nullptr) {
        lqStringEx text(this, path);
        result = lqCore_openFile(m_engine, text.GetLqString());
    } else {
        lqStringEx text(this, url);
        result = lqCore_openBuffer(m_engine, data, static_cast<uint32_t>(size), static_cast<uint8_t>(copy & 0xFF),
                                   text.GetLqString());
    }
    Unlock();
    if (result != 0) return result;
    m_contentLoaded = 1;
    OnAfterOpenFile();
    return LQ_RESULT_OK;
}

_lqResult CLumiqHalWin32::OpenFile(const char16_t* path) {
    if (path == nullptr) return LQ_RESULT_BAD_ARGUMENT;
    return OpenFlash(path, nullptr, 0, 0, nullptr);
}

_lqResult CLumiqHalWin32::OpenBuffer(const uint8_t* data, int32_t size, int32_t copy, const char16_t* url) {
    if (data == nullptr || size < kMinContentBytes) return LQ_RESULT_BAD_ARGUMENT;
    return OpenFlash(nullptr, data, size, copy, url);
}

void CLumiqHalWin32::OnAfterOpenFile() {
    if (m_dataCallbacks != nullptr) DefineDataInterface();
    if (m_state->shared_prepared) PrepareSharingBitmap();
}

int32_t CLumiqHalWin32::IsContentLoaded() const { return m_engine != nullptr && m_contentLoaded != 0 ? 1 : 0; }

// --- Playing and idle pause --------------------------------------------------------------------------------

_lqResult CLumiqHalWin32::Play() {
    if (!IsContentLoaded()) return LQ_RESULT_NO_CONTENT;
    if (!GetAccessRightToEngine(kEngineLockTimeoutMs)) return LQ_RESULT_BUSY;
    const int32_t result = px_player_play(m_engine);
    Unlock();
    return result;
}

_lqResult CLumiqHalWin32::Pause() {
    if (!IsContentLoaded()) return LQ_RESULT_NO_CONTENT;
    if (!GetAccessRightToEngine(kEngineLockTimeoutMs)) return LQ_RESULT_BUSY;
    // Inside an engine call the pause waits for the outermost call to end.
    const int32_t result = px_player_pause(m_engine);
    Unlock();
    return result;
}

int32_t CLumiqHalWin32::IsPaused() {
    if (!IsContentLoaded()) return 0;
    if (!GetAccessRightToEngine(kEngineLockTimeoutMs)) return 0;
    const int32_t paused = px_player_is_paused(m_engine) != 0 ? 1 : 0;
    Unlock();
    return paused;
}

void CLumiqHalWin32::PauseOnIdle(int32_t enable, int32_t timeout_ms) {
    if (enable != 0) {
        m_idleTimeout = timeout_ms > 0 ? static_cast<uint32_t>(timeout_ms) : 0;
        // The first input after enabling arms the idle timer whatever the clock says.
        m_idleArmedTick = time_getTime() - m_idleTimeout;
        return;
    }
    m_idleTimeout = 0;
    if (m_idlePaused != 0) Play();
    m_idlePaused = 0;
    if (m_platform.windows != nullptr) m_platform.windows->kill_timer(m_window, hal_win32_idle_timer_id(this));
}

void CLumiqHalWin32::WakeUpFromIdlePause() {
    if (m_idleTimeout == 0) return;
    if (m_idlePaused != 0) {
        m_idlePaused = 0;
        Play();
    }
    // Re-arming at most once per third of the period keeps frequent input cheap.
    const uint32_t now = time_getTime();
    if (now - m_idleArmedTick > m_idleTimeout / 3 && m_platform.windows != nullptr) {
        m_platform.windows->kill_timer(m_window, hal_win32_idle_timer_id(this));
        m_platform.windows->set_timer(m_window, hal_win32_idle_timer_id(this), m_idleTimeout, OnTimerIdlePause, this);
        m_idleArmedTick = now;
    }
}

void CLumiqHalWin32::OnTimerIdlePause(void* context, platform::WindowHandle, uint32_t, uintptr_t, uint32_t) {
    auto* self = static_cast<CLumiqHalWin32*>(context);
    if (self->m_platform.windows != nullptr) {
        self->m_platform.windows->kill_timer(self->m_window, hal_win32_idle_timer_id(self));
    }
    self->m_idlePaused = 1;
    self->Pause();
}

// --- The engine step ------------------------------------------------------------------------------------

namespace {

// The guard of the engine step running on this thread; a fault signal raised while it is set
// returns there instead of ending the process.
thread_local sigjmp_buf* t_step_guard = nullptr;

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

void on_step_fault(int signal, siginfo_t*, void*) {
    if (t_step_guard != nullptr) siglongjmp(*t_step_guard, signal);
    // A fault outside any step is none of ours: it ends the process as it would have.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// The fault handlers and an alternate stack (an overflowing step has no stack left to report
// on) for the duration of one step; the previous ones come back afterwards.
class StepFaultHandlers {
public:
    StepFaultHandlers() {
        if (!t_stack) t_stack = std::make_unique<char[]>(kStackBytes);
        stack_t own{};
        own.ss_sp = t_stack.get();
        own.ss_size = kStackBytes;
        stack_installed_ = sigaltstack(&own, &previous_stack_) == 0;
        struct sigaction action {};
        action.sa_sigaction = on_step_fault;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < std::size(kFaultSignals); ++i) {
            installed_[i] = sigaction(kFaultSignals[i], &action, &previous_[i]) == 0;
        }
    }
    ~StepFaultHandlers() {
        for (size_t i = 0; i < std::size(kFaultSignals); ++i) {
            if (installed_[i]) sigaction(kFaultSignals[i], &previous_[i], nullptr);
        }
        if (stack_installed_) sigaltstack(&previous_stack_, nullptr);
    }
    StepFaultHandlers(const StepFaultHandlers&) = delete;
    StepFaultHandlers& operator=(const StepFaultHandlers&) = delete;

private:
    static constexpr size_t kStackBytes = 64 * 1024;
    static thread_local std::unique_ptr<char[]> t_stack;
    struct sigaction previous_[std::size(kFaultSignals)]{};
    bool installed_[std::size(kFaultSignals)] = {};
    stack_t previous_stack_{};
    bool stack_installed_ = false;
};

thread_local std::unique_ptr<char[]> StepFaultHandlers::t_stack;

// Runs one step; false when it faulted (an exception, or a fault signal that unwound it without
// its destructors: what it held stays held, which the caller repairs as far as it can).
bool process_catching(lqCore* engine) {
    try {
        px_player_process(engine);
    } catch (...) {
        return false;
    }
    return true;
}

bool guarded_process(lqCore* engine) {
    StepFaultHandlers handlers;
    sigjmp_buf guard;
    if (sigsetjmp(guard, 1) != 0) {
        t_step_guard = nullptr;
        return false;
    }
    t_step_guard = &guard;
    const bool ok = process_catching(engine);
    t_step_guard = nullptr;
    return ok;
}

}  // namespace

void CLumiqHalWin32::RunEngineStep() {
    if (!IsContentLoaded()) return;
    const int32_t depth_before = m_state->lock_depth;
    if (!GetAccessRightToEngine(kWaitInfinite)) return;
    lqCore* engine = m_engine;
    const uint8_t calls_before = engine->api_depth;
    const ScriptNesting nesting_before = script_runtime_nesting(&engine->runtime);
    if (!guarded_process(engine)) {
        // The fault left the engine's calls without their exits: the count of calls in
        // progress goes back to what it was, or the player would refuse every later step and
        // could never be deleted; so do the interpreter's runs and script calls, or later runs
        // would go on spending the faulted run's budget and calls would meet a nesting limit
        // that no longer holds; and a fault inside a loader's parse must not leave abort notices
        // held back, or the host would never hear of a later fatal error.
        if (m_engine == engine) {
            engine->api_depth = calls_before;
            script_runtime_restore_nesting(&engine->runtime, nesting_before);
        }
        // A fault inside the step: the window hears of it, the player is left as it is.
        const uintptr_t reason = m_engine != nullptr && player_is_aborted(m_engine)
                                     ? static_cast<uintptr_t>(player_abort_reason(m_engine))
                                     : 0;
        if (m_platform.windows != nullptr) m_platform.windows->post_message(m_window, kEngineFaultMessage, reason, 0);
    }
    // Whatever the step left held (a fault may have skipped releases) goes back.
    while (m_state->lock_depth > depth_before) Unlock();
}

void CLumiqHalWin32::engine_timer_proc(void* context, platform::WindowHandle, uint32_t, uintptr_t, uint32_t) {
    auto* self = static_cast<CLumiqHalWin32*>(context);
    // One-shot: the engine re-arms it through time_setTimer when it wants the next step.
    self->time_killTimer();
    self->RunEngineStep();
}

// --- Input ---------------------------------------------------------------------------------------------

_lqResult CLumiqHalWin32::MouseEvent(uint32_t message, int32_t x, int32_t y) {
    if (message != platform::WM_MOUSEMOVE && message != platform::WM_LBUTTONDOWN && message != platform::WM_LBUTTONUP) {
        return LQ_RESULT_BAD_ARGUMENT;
    }
    if (!IsContentLoaded()) return LQ_RESULT_NO_CONTENT;
    WakeUpFromIdlePause();
    x -= m_canvasRect.left;
    y -= m_canvasRect.top;
    if (!GetAccessRightToEngine(kEngineLockTimeoutMs)) return LQ_RESULT_BUSY;
    int32_t result;
    if (message == platform::WM_MOUSEMOVE) {
        result = px_player_mouse_move(m_engine, x, y);
    } else if (message == platform::WM_LBUTTONUP) {
        result = px_player_mouse_release(m_engine, x, y);
    } else {
        result = px_player_mouse_press(m_engine, x, y);
    }
    Unlock();
    if (message == platform::WM_LBUTTONDOWN) {
        const uint32_t now = time_getTime();
        if (now - m_lastPressTick > kImmediateStepAfterMs && IsPaused() == 0) RunEngineStep();
        m_lastPressTick = now;
    }
    return result;
}

_lqResult CLumiqHalWin32::KeyDown(int32_t key) {
    if (!IsContentLoaded()) return LQ_RESULT_NO_CONTENT;
    WakeUpFromIdlePause();
    int32_t engine_key = -1;
    // Letters and digits as the C locale classifies them pass unchanged.
    if (key >= 0 && key <= 0xFF && std::isalnum(key) != 0) {
        engine_key = key;
    } else {
        for (const KEYPAIR& row : KEYPAIRLIST) {
            if (row.host_key == key) {
                engine_key = row.engine_key;
                break;
            }
        }
    }
    if (engine_key < 0) return LQ_RESULT_OK;
    if (!GetAccessRightToEngine(kEngineLockTimeoutMs)) return LQ_RESULT_BUSY;
    const int32_t result = px_player_key_down(m_engine, engine_key);
    Unlock();
    return result;
}

_lqResult CLumiqHalWin32::SendEvent(const char16_t* format, ...) {
    if (!IsContentLoaded()) return LQ_RESULT_NO_CONTENT;
    WakeUpFromIdlePause();
    if (format == nullptr) return LQ_RESULT_BAD_ARGUMENT;
    size_t count = 0;
    while (format[count] != 0) {
        if (++count > kMaxEventFormat) return LQ_RESULT_BAD_ARGUMENT;
    }
    _lqString texts[kMaxEventFormat];
    char16_t numbers[kMaxEventFormat][12];
    va_list args;
    va_start(args, format);
    for (size_t i = 0; i < count; ++i) {
        if (format[i] == u's') {
            const char16_t* text = va_arg(args, const char16_t*);
            lqStringEx::SetValue(this, &texts[i], text != nullptr ? text : u"");
        } else if (format[i] == u'd') {
            char digits[12];
            std::snprintf(digits, sizeof(digits), "%d", va_arg(args, int));
            size_t n = 0;
            for (; digits[n] != 0; ++n) numbers[i][n] = static_cast<char16_t>(digits[n]);
            numbers[i][n] = 0;
            lqStringEx::SetValue(this, &texts[i], numbers[i]);
        } else {
            va_end(args);
            return LQ_RESULT_BAD_ARGUMENT;
        }
    }
    va_end(args);
    if (count == 0) {
        // An event without a name reaches no handler.
        return PX_EVENT_NOT_TAKEN;
    }
    if (!GetAccessRightToEngine(kEngineLockTimeoutMs)) return LQ_RESULT_BUSY;
    lqCore* engine = m_engine;
    const int32_t result = lqCore_sendEvent(engine, static_cast<int32_t>(count), texts);
    // Buffers the engine converted into belong to its heap; a player deleted during the event
    // already took them back.
    if (m_engine == engine) {
        for (size_t i = 0; i < count; ++i) lqCore_freeString(engine, &texts[i]);
    }
    Unlock();
    return result;
}

// --- Painting and the canvas -------------------------------------------------------------------------------

int32_t CLumiqHalWin32::Paint(const platform::Canvas565& target, const _lqRect* destination, int32_t source_x,
                              int32_t source_y) {
    // Painting answers 0 where the other methods answer "no content" or "busy".
    if (destination == nullptr || !platform::canvas_valid(target) || !IsContentLoaded()) return 0;
    if (!GetAccessRightToEngine(kEngineLockTimeoutMs)) return 0;
    const platform::Canvas565& source = m_state->canvas.canvas();
    const int32_t width = destination->right - destination->left;
    const int32_t height = destination->bottom - destination->top;
    for (int32_t row = 0; row < height; ++row) {
        const int32_t sy = source_y + row;
        const int32_t ty = destination->top + row;
        if (sy < 0 || sy >= source.height || ty < 0 || ty >= target.height) continue;
        for (int32_t col = 0; col < width; ++col) {
            const int32_t sx = source_x + col;
            const int32_t tx = destination->left + col;
            if (sx < 0 || sx >= source.width || tx < 0 || tx >= target.width) continue;
            platform::canvas_row(target, ty)[tx] = platform::canvas_row(source, sy)[sx];
        }
    }
    Unlock();
    return 1;
}

int32_t CLumiqHalWin32::TransparentPaint(const platform::Canvas565& target, const _lqRect* destination,
                                         const _lqRect* source_rect, uint16_t transparent) {
    if (destination == nullptr || source_rect == nullptr || !platform::canvas_valid(target) || !IsContentLoaded()) {
        return 0;
    }
    if (!GetAccessRightToEngine(kEngineLockTimeoutMs)) return 0;
    const platform::Canvas565& source = m_state->canvas.canvas();
    const int64_t dw = destination->right - destination->left;
    const int64_t dh = destination->bottom - destination->top;
    const int64_t sw = source_rect->right - source_rect->left;
    const int64_t sh = source_rect->bottom - source_rect->top;
    for (int64_t row = 0; dw > 0 && sw > 0 && row < dh; ++row) {
        const int64_t ty = destination->top + row;
        const int64_t sy = source_rect->top + row * sh / dh;
        if (ty < 0 || ty >= target.height || sy < 0 || sy >= source.height) continue;
        for (int64_t col = 0; col < dw; ++col) {
            const int64_t tx = destination->left + col;
            const int64_t sx = source_rect->left + col * sw / dw;
            if (tx < 0 || tx >= target.width || sx < 0 || sx >= source.width) continue;
            const uint16_t pixel = platform::canvas_row(source, static_cast<int32_t>(sy))[sx];
            if (pixel != transparent) platform::canvas_row(target, static_cast<int32_t>(ty))[tx] = pixel;
        }
    }
    Unlock();
    return 1;
}

_lqResult CLumiqHalWin32::ResetCanvasArea(const _lqRect* canvas) {
    if (canvas == nullptr) return LQ_RESULT_BAD_ARGUMENT;
    const int32_t width = canvas->right - canvas->left;
    const int32_t height = canvas->bottom - canvas->top;
    if (width == m_canvasRect.right - m_canvasRect.left && height == m_canvasRect.bottom - m_canvasRect.top) {
        m_canvasRect = *canvas;
        return LQ_RESULT_OK;
    }
    // The player draws into the canvas until it is told of the new one: the old one is replaced
    // only while the lock is held, and stays when the lock cannot be had.
    if (!Lock(kEngineLockTimeoutMs)) return LQ_RESULT_BUSY;
    m_canvasRect = *canvas;
    DestroyResourceLocked(width, height);
    const bool engine = m_engine != nullptr;
    if (engine) px_player_reset_canvas(m_engine);
    Unlock();
    return engine ? LQ_RESULT_OK : LQ_RESULT_BUSY;
}

void CLumiqHalWin32::DestroyResourceLocked(int32_t width, int32_t height) {
    m_state->canvas = platform::CanvasBuffer565();
    CreateResource(width, height);
}

_lqResult CLumiqHalWin32::setCanvasMode(_lqCanvasMode mode) {
    if (!IsContentLoaded()) return LQ_RESULT_NO_CONTENT;
    if (!GetAccessRightToEngine(kEngineLockTimeoutMs)) return LQ_RESULT_BUSY;
    const int32_t result = lqCore_setCanvasMode(m_engine, mode);
    Unlock();
    return result;
}

// --- Host operations: time, memory, canvas, code page, decoding --------------------------------------------

uint32_t CLumiqHalWin32::time_getTime() { return m_platform.clock != nullptr ? m_platform.clock->tick_count() : 0; }

void CLumiqHalWin32::time_setTimer(uint32_t delay_ms) {
    time_killTimer();
    if (m_platform.windows != nullptr) {
        m_platform.windows->set_timer(m_window, hal_win32_engine_timer_id(this), delay_ms, engine_timer_proc, this);
    }
}

void CLumiqHalWin32::time_killTimer() {
    if (m_platform.windows != nullptr) m_platform.windows->kill_timer(m_window, hal_win32_engine_timer_id(this));
}

void CLumiqHalWin32::time_getDate(_lqDate* date) {
    if (date == nullptr || m_platform.clock == nullptr) return;
    const platform::LocalTime t = m_platform.clock->local_time();
    date->year = t.year;
    date->month = static_cast<uint8_t>(t.month);
    date->day = static_cast<uint8_t>(t.day);
    date->day_of_week = static_cast<uint8_t>(t.day_of_week);
    date->hour = static_cast<uint8_t>(t.hour);
    date->minute = static_cast<uint8_t>(t.minute);
    date->second = static_cast<uint8_t>(t.second);
    date->milliseconds = t.milliseconds;
}

// The engine's heap grows to its maximum and no further; no single block outside it may outgrow
// it either, so content that declares (and truly inflates or reads to) gigabytes is refused and
// reported out of memory instead of taking the machine's memory.
void* CLumiqHalWin32::memory_alloc(uint32_t size) {
    if (size > std::max(m_initialHeap, m_maximumHeap)) return nullptr;
    // The heap's own block among them: large blocks go on huge pages, see platform/large_block.h.
    return platform::allocate_block(size);
}

void CLumiqHalWin32::memory_free(void* block) { std::free(block); }

void CLumiqHalWin32::canvas_get(_lqCanvas* canvas) {
    if (canvas == nullptr) return;
    const platform::Canvas565& c = m_state->canvas.canvas();
    // A canvas without pixels is reported as empty, never with a size to draw into.
    const bool usable = c.pixels != nullptr && c.stride <= UINT16_MAX;
    canvas->width = usable ? static_cast<uint16_t>(c.width) : 0;
    canvas->height = usable ? static_cast<uint16_t>(c.height) : 0;
    canvas->pixels = usable ? c.pixels : nullptr;
    canvas->stride = usable ? static_cast<uint16_t>(c.stride) : 0;
}

void CLumiqHalWin32::canvas_refresh(const _lqRect* rect) {
    WakeUpFromIdlePause();
    if (rect == nullptr || m_platform.windows == nullptr) return;
    const platform::Rect area{rect->left + m_canvasRect.left, rect->top + m_canvasRect.top,
                              rect->right + m_canvasRect.left, rect->bottom + m_canvasRect.top};
    m_platform.windows->invalidate(m_window, &area);
}

void CLumiqHalWin32::unicode_convertNativeToUTF16(const char* source, uint32_t source_length, char16_t* destination,
                                                  uint32_t* length) {
    if (length == nullptr) return;
    const int room = *length > INT32_MAX - 1 ? INT32_MAX - 1 : static_cast<int>(*length);
    // The converter closes its output inside its capacity; the engine keeps room for that zero.
    const int n = MultiByte2WideChar(source, static_cast<int>(std::min<uint32_t>(source_length, INT32_MAX)),
                                     destination, room + 1);
    *length = n < 0 ? 0 : static_cast<uint32_t>(n);
}

void CLumiqHalWin32::unicode_convertUTF16ToNative(const char16_t* source, uint32_t source_length, char* destination,
                                                  uint32_t* length) {
    if (length == nullptr) return;
    const int room = *length > INT32_MAX - 1 ? INT32_MAX - 1 : static_cast<int>(*length);
    const int n = WideChar2MultiByte(source, static_cast<int>(std::min<uint32_t>(source_length, INT32_MAX)),
                                     destination, room + 1);
    *length = n < 0 ? 0 : static_cast<uint32_t>(n);
}

uint8_t CLumiqHalWin32::compression_decodeZlib(const uint8_t* source, uint32_t source_length, uint8_t* destination,
                                               uint32_t* length) {
    return hostzlib_inflate(this, source, source_length, destination, length);
}

uint8_t CLumiqHalWin32::compression_decodeImage(const _lqImageData* request, _lqDecodedImage* image) {
    return hostimage_decode(request, image);
}

// --- Diagnostics ------------------------------------------------------------------------------------------

void CLumiqHalWin32::LogMessage(const char16_t* text) {
    // The text is written as it stands: it is never a format.
    if (text != nullptr && m_platform.debug != nullptr) m_platform.debug->write(std::u16string_view(text));
}
