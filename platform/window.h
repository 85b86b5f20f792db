// Windows, the message queue and timers, shaped like the phone's window system so the program's
// window procedure and the engine's host class keep their message logic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/canvas.h"

namespace platform {

// Handles are never reused within one window system, so a stale handle cannot reach a newer
// window. WindowHandle::none addresses the thread itself (thread messages and thread timers).
enum class WindowHandle : uintptr_t { none = 0 };

struct Message {
    WindowHandle window = WindowHandle::none;
    uint32_t message = 0;
    uintptr_t wparam = 0;
    intptr_t lparam = 0;
    uint32_t time = 0;  // tick count when the message was posted or generated
};

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
};

// A window procedure; `context` is the pointer given at creation.
using WindowProc = intptr_t (*)(void* context, WindowHandle window, uint32_t message, uintptr_t wparam,
                                intptr_t lparam);
// A timer callback (TIMERPROC with a context). `message` is WM_TIMER, `tick` the tick count.
using TimerProc = void (*)(void* context, WindowHandle window, uint32_t message, uintptr_t id, uint32_t tick);

struct WindowParams {
    std::u16string title;
    int32_t width = 0;  // client area in pixels
    int32_t height = 0;
    WindowProc proc = nullptr;
    void* context = nullptr;
};

// What a paint handler draws: the window's client surface and the area to repaint.
struct PaintInfo {
    Canvas565 surface;
    Rect area;
};

// Result of get_message: > 0 a message, 0 WM_QUIT, < 0 failure (see get_message).
constexpr int kGetMessageFailed = -1;

// Limit of posted messages waiting in the queue, as on the phone; further posts fail.
constexpr size_t kPostedMessageLimit = 10000;

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // Creates a window with a client surface of the given size; WindowHandle::none when the size
    // is outside 1..kMaxCanvasSide or the procedure is missing. Sends WM_CREATE before returning.
    virtual WindowHandle create_window(const WindowParams& params) = 0;
    // Sends WM_DESTROY, then forgets the window, its timers and its queued messages.
    virtual bool destroy_window(WindowHandle window) = 0;
    virtual bool is_window(WindowHandle window) const = 0;
    // Client size; false for an unknown window.
    virtual bool client_rect(WindowHandle window, Rect* rect) const = 0;
    // Resizes the client surface (the old content is discarded), invalidates it and sends WM_SIZE.
    virtual bool resize_window(WindowHandle window, int32_t width, int32_t height) = 0;

    // Queues a message; WindowHandle::none queues a thread message. Fails for an unknown window
    // and when the queue is full. Safe to call from any thread.
    virtual bool post_message(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) = 0;
    // Calls the window procedure at once; 0 for an unknown window.
    virtual intptr_t send_message(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) = 0;
    // The next get_message after the posted messages returns WM_QUIT with this exit code.
    virtual void post_quit_message(int32_t exit_code) = 0;

    // Waits for the next message: posted messages in order, then WM_QUIT, then WM_PAINT for an
    // invalidated window, then WM_TIMER of a due timer. Returns 1, 0 for WM_QUIT, or
    // kGetMessageFailed when nothing can ever arrive (a headless queue with no posted messages,
    // no paint and no timer would otherwise wait forever), so loops must test `> 0`.
    virtual int get_message(Message* message) = 0;
    // The same without waiting; false when nothing is ready. `remove` false leaves it queued.
    virtual bool peek_message(Message* message, bool remove) = 0;
    // Calls the window procedure, or the timer callback of a WM_TIMER, and returns its result.
    virtual intptr_t dispatch_message(const Message& message) = 0;
    // Default processing: WM_CLOSE destroys the window; everything else answers 0.
    virtual intptr_t default_window_proc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) = 0;

    // Timer keyed by (window, id): arming an existing key replaces it. A thread timer (window
    // none) armed with id 0 gets a fresh id that no live thread timer has; any other id keys it
    // as for a window.
    // Timers repeat every `interval_ms` (at least 1) until killed. With a callback the timer's
    // WM_TIMER runs the callback, otherwise the window procedure. Returns the timer id, 0 on
    // failure (unknown window).
    virtual uintptr_t set_timer(WindowHandle window, uintptr_t id, uint32_t interval_ms, TimerProc proc,
                                void* context) = 0;
    virtual bool kill_timer(WindowHandle window, uintptr_t id) = 0;

    // Marks an area (null: the whole client area) for repainting; a WM_PAINT follows.
    virtual bool invalidate(WindowHandle window, const Rect* area) = 0;
    // Inside WM_PAINT: the surface and the area to paint. end_paint shows the surface.
    virtual bool begin_paint(WindowHandle window, PaintInfo* info) = 0;
    virtual void end_paint(WindowHandle window) = 0;
    // The window's client surface outside painting (tests read it).
    virtual bool window_surface(WindowHandle window, Canvas565* surface) const = 0;

    // Drops the stylus and key input that reached the backend but not yet the queue: what the
    // user did while the thread was blocked (a notice waiting for its button), which the window
    // did not answer then and must not answer late. Input queued before stays. A backend whose
    // input cannot arrive while the thread is blocked (headless: the script waits for the
    // program) has nothing to drop.
    virtual void discard_input() {}

    // Called as the thread starts to handle a message or run a timer's callback outside any other
    // (a message sent from inside a handler is part of that handler's work): what one such unit of
    // work may spend, a program bounds with it. Replaces the one set before; empty for none.
    virtual void set_unit_listener(std::function<void()> listener) { (void)listener; }
};

}  // namespace platform
