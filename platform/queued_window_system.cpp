/*
 * Keeps windows, timers and a posted-message queue behind a Win32-like message loop, and leaves
 * input polling, waking, presenting and the window hooks to the subclass. Only the posted queue,
 * the quit flag, the live-handle set and window numbering are guarded by queue_mutex_, so
 * post_message and post_quit_message never touch the window map. get_message prefers posted
 * messages, then a pending quit, then WM_PAINT for an invalid window, then the earliest due timer.
 * Otherwise it blocks in wait_for_input until the next timer is due. Invalid areas gather per
 * window, move to the paint area when WM_PAINT is retrieved, and reach present at end_paint.
 */
#include "platform/queued_window_system.h"

#include <algorithm>
#include <limits>

#include "platform/messages.h"

namespace platform {

namespace {

// Overlap of two rectangles, e.g. {0,0,10,10} and {5,5,20,20} give {5,5,10,10}; when the overlap
// is empty, Rect{} is returned instead of an inverted rectangle.
Rect intersect(const Rect& a, const Rect& b) {
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    return r.empty() ? Rect{} : r;
}

// Bounding box of both, with an empty side ignored so it cannot stretch the box: {5,5,10,10} and
// {20,0,30,8} give {5,0,30,10}.
Rect unite(const Rect& a, const Rect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

}  // namespace

QueuedWindowSystem::QueuedWindowSystem(Clock& clock) : clock_(clock) {}

QueuedWindowSystem::~QueuedWindowSystem() = default;

QueuedWindowSystem::Window* QueuedWindowSystem::find_window(WindowHandle window) {
    auto it = windows_.find(static_cast<uintptr_t>(window));
    return it == windows_.end() ? nullptr : it->second.get();
}

const QueuedWindowSystem::Window* QueuedWindowSystem::find_window(WindowHandle window) const {
    auto it = windows_.find(static_cast<uintptr_t>(window));
    return it == windows_.end() ? nullptr : it->second.get();
}

// A timer is identified by its window and id pair; set_timer re-arms an existing pair rather than
// adding a second entry.
QueuedWindowSystem::Timer* QueuedWindowSystem::find_timer(WindowHandle window, uintptr_t id) {
    for (Timer& timer : timers_) {
        if (timer.window == window && timer.id == id) return &timer;
    }
    return nullptr;
}

Rect QueuedWindowSystem::whole(const Window& window) const {
    return Rect{0, 0, window.surface.canvas().width, window.surface.canvas().height};
}

// The size is checked against kMaxCanvasSide before any surface is allocated, and the new window
// starts wholly invalid so its first WM_PAINT covers it all.
WindowHandle QueuedWindowSystem::create_window(const WindowParams& params) {
    if (params.proc == nullptr || params.width < 1 || params.height < 1 || params.width > kMaxCanvasSide ||
        params.height > kMaxCanvasSide) {
        return WindowHandle::none;
    }
    auto window = std::make_unique<Window>();
    if (!window->surface.reset(params.width, params.height)) return WindowHandle::none;
    WindowHandle handle;
    {
        std::lock_guard<std::mutex> lock(queue_mutex_);
        handle = static_cast<WindowHandle>(next_window_++);
    }
    window->handle = handle;
    window->proc = params.proc;
    window->context = params.context;
    window->invalid = true;
    window->invalid_area = whole(*window);
    // A refusing hook leaves nothing registered: the window is in neither windows_ nor
    // live_windows_ yet, and the unique_ptr frees it.
    if (!on_window_created(handle, params)) return WindowHandle::none;
    windows_.emplace(static_cast<uintptr_t>(handle), std::move(window));
    {
        std::lock_guard<std::mutex> lock(queue_mutex_);
        // From here on, post_message accepts messages for this handle.
        live_windows_.insert(static_cast<uintptr_t>(handle));
    }
    // As on the phone, a window procedure that answers WM_CREATE with -1 refuses its window.
    if (send_message(handle, WM_CREATE, 0, 0) == -1) {
        destroy_window(handle);
        return WindowHandle::none;
    }
    return handle;
}

bool QueuedWindowSystem::destroy_window(WindowHandle handle) {
    Window* window = find_window(handle);
    // destroying stops re-entry: a WM_DESTROY handler that destroys its own window again gets
    // false instead of a second teardown.
    if (window == nullptr || window->destroying) return false;
    window->destroying = true;
    send_message(handle, WM_DESTROY, 0, 0);
    // The handle's timers and queued messages are dropped before its record, so neither is
    // delivered after WM_DESTROY.
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.window == handle; }),
                  timers_.end());
    {
        std::lock_guard<std::mutex> lock(queue_mutex_);
        live_windows_.erase(static_cast<uintptr_t>(handle));
        posted_.erase(
            std::remove_if(posted_.begin(), posted_.end(), [&](const Message& m) { return m.window == handle; }),
            posted_.end());
    }
    on_window_destroyed(handle);
    // This frees the Window; send_message reads nothing of the record after the procedure returns,
    // so a destroy from inside a handler is allowed.
    windows_.erase(static_cast<uintptr_t>(handle));
    return true;
}

bool QueuedWindowSystem::is_window(WindowHandle window) const { return find_window(window) != nullptr; }

bool QueuedWindowSystem::client_rect(WindowHandle handle, Rect* rect) const {
    const Window* window = find_window(handle);
    if (window == nullptr || rect == nullptr) return false;
    *rect = whole(*window);
    return true;
}

bool QueuedWindowSystem::resize_window(WindowHandle handle, int32_t width, int32_t height) {
    Window* window = find_window(handle);
    // Same size rules as create_window; on any failure the window keeps its old surface and state.
    if (window == nullptr || width < 1 || height < 1 || width > kMaxCanvasSide || height > kMaxCanvasSide) return false;
    if (!window->surface.reset(width, height)) return false;
    window->invalid = true;
    // The whole resized window becomes invalid and any pending paint area is dropped before
    // WM_SIZE reports the new size.
    window->invalid_area = whole(*window);
    window->paint_area = Rect{};
    on_window_resized(handle, width, height);
    send_message(handle, WM_SIZE, SIZE_RESTORED, make_lparam(width, height));
    return true;
}

bool QueuedWindowSystem::post_message(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    {
        std::lock_guard<std::mutex> lock(queue_mutex_);
        // Messages for none are thread messages; others are accepted only while the handle is
        // live. A queue holding kPostedMessageLimit messages refuses instead of growing.
        if (window != WindowHandle::none && live_windows_.count(static_cast<uintptr_t>(window)) == 0) return false;
        if (posted_.size() >= kPostedMessageLimit) return false;
        posted_.push_back(Message{window, message, wparam, lparam, clock_.tick_count()});
    }
    wake();
    return true;
}

intptr_t QueuedWindowSystem::send_message(WindowHandle handle, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    Window* window = find_window(handle);
    if (window == nullptr) return 0;
    // The record may vanish inside the procedure (destroy_window), so nothing of it is used after.
    WindowProc proc = window->proc;
    void* context = window->context;
    const Handling handling(*this);
    return proc(context, handle, message, wparam, lparam);
}

// Only the outermost handling calls unit_listener_, so a send_message nested inside a procedure
// does not report a second unit.
QueuedWindowSystem::Handling::Handling(QueuedWindowSystem& owner) : windows(owner) {
    if (windows.handling_depth_++ == 0 && windows.unit_listener_) windows.unit_listener_();
}

// A flag, not a queued message: repeated calls keep the last exit code, and WM_QUIT comes only
// after the posted messages are drained.
void QueuedWindowSystem::post_quit_message(int32_t exit_code) {
    {
        std::lock_guard<std::mutex> lock(queue_mutex_);
        quit_pending_ = true;
        quit_code_ = exit_code;
    }
    wake();
}

// With remove false, the same message is reported again and no paint or timer state changes.
bool QueuedWindowSystem::take_ready(Message* message, bool remove) {
    poll_input();
    {
        std::lock_guard<std::mutex> lock(queue_mutex_);
        if (!posted_.empty()) {
            *message = posted_.front();
            if (remove) posted_.pop_front();
            return true;
        }
        if (quit_pending_) {
            *message = Message{WindowHandle::none, WM_QUIT, static_cast<uintptr_t>(static_cast<intptr_t>(quit_code_)),
                               0, clock_.tick_count()};
            if (remove) quit_pending_ = false;
            return true;
        }
    }
    for (auto& [key, window] : windows_) {
        if (!window->invalid) continue;
        *message = Message{window->handle, WM_PAINT, 0, 0, clock_.tick_count()};
        if (remove) {
            // Retrieving WM_PAINT validates the window (a handler that never paints must not get
            // WM_PAINT forever); begin_paint then reports this area plus anything invalidated since.
            window->paint_area = window->invalid_area;
            window->invalid = false;
            window->invalid_area = Rect{};
        }
        return true;
    }
    // While a timer is being dispatched no timer message is produced, so a procedure that pumps
    // messages inside its timer callback does not re-enter timers.
    if (timer_depth_ == 0) {
        WindowHandle window;
        uintptr_t id;
        uint64_t due;
        if (earliest_due_timer(clock_.monotonic_ms(), &window, &id, &due)) {
            *message = Message{window, WM_TIMER, id, 0, clock_.tick_count()};
            if (remove) {
                Timer* timer = find_timer(window, id);
                // The next due time counts from retrieval, so a late timer does not fire in a
                // burst: with a 100 ms interval retrieved at 350, it is next due at 450.
                timer->due_ms = clock_.monotonic_ms() + timer->interval_ms;
            }
            return true;
        }
    }
    return false;
}

// Returns 0 for WM_QUIT, 1 for any other message, and kGetMessageFailed for a null message or a
// failed wait.
int QueuedWindowSystem::get_message(Message* message) {
    if (message == nullptr) return kGetMessageFailed;
    for (;;) {
        if (take_ready(message, true)) return message->message == WM_QUIT ? 0 : 1;
        uint64_t deadline = std::numeric_limits<uint64_t>::max();
        if (timer_depth_ == 0) {
            WindowHandle window;
            uintptr_t id;
            uint64_t due;
            // Any timer counts here whatever its due time, so the wait ends when the earliest one
            // falls due; with no timer, or inside a timer dispatch, the wait has no deadline.
            if (earliest_due_timer(std::numeric_limits<uint64_t>::max(), &window, &id, &due)) deadline = due;
        }
        if (!wait_for_input(deadline)) return kGetMessageFailed;
    }
}

bool QueuedWindowSystem::peek_message(Message* message, bool remove) {
    if (message == nullptr) return false;
    return take_ready(message, remove);
}

intptr_t QueuedWindowSystem::dispatch_message(const Message& message) {
    // A timer with its own procedure gets the tick count as its last argument; without one, or
    // once killed, the message goes to the window procedure. timer_depth_ covers both paths.
    if (message.message == WM_TIMER) {
        Timer* timer = find_timer(message.window, message.wparam);
        TimerProc proc = timer != nullptr ? timer->proc : nullptr;
        void* context = timer != nullptr ? timer->context : nullptr;
        ++timer_depth_;
        intptr_t result = 0;
        if (proc != nullptr) {
            const Handling handling(*this);
            proc(context, message.window, WM_TIMER, message.wparam, clock_.tick_count());
        } else {
            result = send_message(message.window, message.message, message.wparam, message.lparam);
        }
        --timer_depth_;
        return result;
    }
    // Non-timer thread messages have no procedure to go to and yield 0.
    if (message.window == WindowHandle::none) return 0;
    return send_message(message.window, message.message, message.wparam, message.lparam);
}

// Only WM_CLOSE has a default action, destroying the window; every message returns 0.
intptr_t QueuedWindowSystem::default_window_proc(WindowHandle window, uint32_t message, uintptr_t, intptr_t) {
    if (message == WM_CLOSE) destroy_window(window);
    return 0;
}

uintptr_t QueuedWindowSystem::set_timer(WindowHandle window, uintptr_t id, uint32_t interval_ms, TimerProc proc,
                                        void* context) {
    if (window != WindowHandle::none && find_window(window) == nullptr) return 0;
    // A zero interval would keep the timer due forever; the clock's resolution is 1 ms.
    uint32_t interval = std::max<uint32_t>(interval_ms, 1);
    // Only id 0 asks for a fresh thread-timer id. A caller that names its thread timer (the engine
    // host on the window "none" keys its timers by its own address) re-arms and kills it by that
    // name; handing it a fresh id instead would add a timer at every arming that no kill finds.
    if (window == WindowHandle::none && id == 0) {
        // Skips 0 on wrap-around and any id still held by another thread timer.
        do {
            id = next_thread_timer_id_++;
            if (next_thread_timer_id_ == 0) next_thread_timer_id_ = 1;
        } while (id == 0 || find_timer(window, id) != nullptr);
    }
    // An existing timer with this pair is re-armed in place, its due time restarting from now.
    Timer* timer = find_timer(window, id);
    if (timer == nullptr) {
        timers_.push_back(Timer{});
        timer = &timers_.back();
    }
    timer->window = window;
    timer->id = id;
    timer->interval_ms = interval;
    timer->due_ms = clock_.monotonic_ms() + interval;
    // sequence breaks ties between equally due timers in favour of the one armed earlier.
    timer->sequence = ++timer_sequence_;
    timer->proc = proc;
    timer->context = context;
    // A window timer with id 0 is valid; the result only has to be non-zero for success.
    return id != 0 ? id : 1;
}

bool QueuedWindowSystem::kill_timer(WindowHandle window, uintptr_t id) {
    auto it =
        std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.window == window && t.id == id; });
    if (it == timers_.end()) return false;
    timers_.erase(it);
    return true;
}

// Ignores timers due after limit_ms and picks the smallest due time, then the smallest sequence;
// take_ready passes now to find a due timer, get_message passes the maximum to learn the next
// deadline.
bool QueuedWindowSystem::earliest_due_timer(uint64_t limit_ms, WindowHandle* window, uintptr_t* id,
                                            uint64_t* due) const {
    const Timer* best = nullptr;
    for (const Timer& timer : timers_) {
        if (timer.due_ms > limit_ms) continue;
        if (best == nullptr || timer.due_ms < best->due_ms ||
            (timer.due_ms == best->due_ms && timer.sequence < best->sequence)) {
            best = &timer;
        }
    }
    if (best == nullptr) return false;
    *window = best->window;
    *id = best->id;
    *due = best->due_ms;
    return true;
}

// Delivers a timer at once, outside the queue, re-arming it from now as retrieval in take_ready
// does; an unknown pair is ignored.
void QueuedWindowSystem::fire_timer(WindowHandle window, uintptr_t id) {
    Timer* timer = find_timer(window, id);
    if (timer == nullptr) return;
    timer->due_ms = clock_.monotonic_ms() + timer->interval_ms;
    dispatch_message(Message{window, WM_TIMER, id, 0, clock_.tick_count()});
}

bool QueuedWindowSystem::invalidate(WindowHandle handle, const Rect* area) {
    Window* window = find_window(handle);
    if (window == nullptr) return false;
    // The area is clipped to the window: {-5,-5,4,4} on a 10x10 window invalidates {0,0,4,4}, and
    // an area wholly outside changes nothing yet succeeds.
    Rect wanted = area == nullptr ? whole(*window) : intersect(*area, whole(*window));
    if (wanted.empty()) return true;
    window->invalid_area = window->invalid ? unite(window->invalid_area, wanted) : wanted;
    window->invalid = true;
    return true;
}

bool QueuedWindowSystem::begin_paint(WindowHandle handle, PaintInfo* info) {
    Window* window = find_window(handle);
    if (window == nullptr || info == nullptr) return false;
    // Painting validates whatever is still invalid, as BeginPaint does.
    if (window->invalid) {
        window->paint_area = unite(window->paint_area, window->invalid_area);
        window->invalid = false;
        window->invalid_area = Rect{};
    }
    info->surface = window->surface.canvas();
    // The area may be empty when the window is painted without being invalid.
    info->area = window->paint_area;
    return true;
}

void QueuedWindowSystem::end_paint(WindowHandle handle) {
    Window* window = find_window(handle);
    if (window == nullptr) return;
    // The paint area is cleared before presenting, so the next begin_paint starts from only what
    // is invalidated after this.
    Rect area = window->paint_area;
    window->paint_area = Rect{};
    present(handle, window->surface.canvas(), area);
}

bool QueuedWindowSystem::window_surface(WindowHandle handle, Canvas565* surface) const {
    const Window* window = find_window(handle);
    if (window == nullptr || surface == nullptr) return false;
    *surface = window->surface.canvas();
    return true;
}

}  // namespace platform
