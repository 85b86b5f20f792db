// The message queue, windows and timers shared by both backends. A backend supplies only how
// time passes and how the thread waits for input (virtual time headless, SDL events on the
// desktop) and how a window reaches the screen.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/clock.h"
#include "platform/window.h"

namespace platform {

class QueuedWindowSystem : public WindowSystem {
public:
    explicit QueuedWindowSystem(Clock& clock);
    ~QueuedWindowSystem() override;

    WindowHandle create_window(const WindowParams& params) override;
    bool destroy_window(WindowHandle window) override;
    bool is_window(WindowHandle window) const override;
    bool client_rect(WindowHandle window, Rect* rect) const override;
    bool resize_window(WindowHandle window, int32_t width, int32_t height) override;

    bool post_message(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) override;
    intptr_t send_message(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) override;
    void post_quit_message(int32_t exit_code) override;

    int get_message(Message* message) override;
    bool peek_message(Message* message, bool remove) override;
    intptr_t dispatch_message(const Message& message) override;
    intptr_t default_window_proc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) override;

    uintptr_t set_timer(WindowHandle window, uintptr_t id, uint32_t interval_ms, TimerProc proc,
                        void* context) override;
    bool kill_timer(WindowHandle window, uintptr_t id) override;

    bool invalidate(WindowHandle window, const Rect* area) override;
    bool begin_paint(WindowHandle window, PaintInfo* info) override;
    void end_paint(WindowHandle window) override;
    bool window_surface(WindowHandle window, Canvas565* surface) const override;
    void set_unit_listener(std::function<void()> listener) override { unit_listener_ = std::move(listener); }

protected:
    // Blocks until input may have arrived or `deadline_ms` (monotonic; UINT64_MAX for none) has
    // come. False when nothing can ever arrive.
    virtual bool wait_for_input(uint64_t deadline_ms) = 0;
    // Moves pending input of the backend into the queue (called before each queue check).
    virtual void poll_input() {}
    // Wakes a wait_for_input blocked on another thread after a post.
    virtual void wake() {}
    // Backend parts of a window; on_window_created may refuse the window.
    virtual bool on_window_created(WindowHandle, const WindowParams&) { return true; }
    virtual void on_window_resized(WindowHandle, int32_t, int32_t) {}
    virtual void on_window_destroyed(WindowHandle) {}
    virtual void present(WindowHandle, const Canvas565&, const Rect&) {}

    // Earliest timer due at or before `limit_ms` (by due time, then arming order).
    bool earliest_due_timer(uint64_t limit_ms, WindowHandle* window, uintptr_t* id, uint64_t* due) const;
    // Reschedules the timer and delivers its WM_TIMER now.
    void fire_timer(WindowHandle window, uintptr_t id);
    // Non-zero while a timer's callback or WM_TIMER handler runs; due timers are then held back
    // so timers never fire inside each other.
    int timer_depth() const { return timer_depth_; }
    Clock& clock() { return clock_; }

private:
    struct Window {
        WindowHandle handle = WindowHandle::none;
        WindowProc proc = nullptr;
        void* context = nullptr;
        CanvasBuffer565 surface;
        bool invalid = false;
        Rect invalid_area;
        Rect paint_area;
        bool destroying = false;
    };
    struct Timer {
        WindowHandle window = WindowHandle::none;
        uintptr_t id = 0;
        uint32_t interval_ms = 0;
        uint64_t due_ms = 0;
        uint64_t sequence = 0;
        TimerProc proc = nullptr;
        void* context = nullptr;
    };

    Window* find_window(WindowHandle window);
    const Window* find_window(WindowHandle window) const;
    Timer* find_timer(WindowHandle window, uintptr_t id);
    bool take_ready(Message* message, bool remove);
    Rect whole(const Window& window) const;
    // Counts a handler in progress; the outermost tells the unit listener first.
    struct Handling {
        explicit Handling(QueuedWindowSystem& windows);
        ~Handling() { --windows.handling_depth_; }
        QueuedWindowSystem& windows;
    };

    Clock& clock_;
    std::map<uintptr_t, std::unique_ptr<Window>> windows_;
    std::vector<Timer> timers_;
    uint64_t timer_sequence_ = 0;
    uintptr_t next_thread_timer_id_ = 1;
    int timer_depth_ = 0;
    int handling_depth_ = 0;
    std::function<void()> unit_listener_;

    // Shared with posting threads.
    mutable std::mutex queue_mutex_;
    std::deque<Message> posted_;
    std::unordered_set<uintptr_t> live_windows_;
    uintptr_t next_window_ = 1;
    bool quit_pending_ = false;
    int32_t quit_code_ = 0;
};

}  // namespace platform
