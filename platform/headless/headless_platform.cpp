/*
 * Runs time and windows for tests without a screen. HeadlessClock keeps a virtual tick count that
 * moves only through advance and move_to, with local time derived as a fixed offset from it.
 * HeadlessWindowSystem registers itself as the clock's driver, so advance fires every timer that
 * falls due on the way, each at its own due time. HeadlessPlatform owns every part and hands them
 * out through one Platform table of pointers.
 */
#include "platform/headless/headless_platform.h"

#include <time.h>

#include "platform/messages.h"

namespace platform {

namespace {
constexpr LocalTime kDefaultStart{2024, 1, 1, 1, 0, 0, 0, 0};
}

HeadlessClock::HeadlessClock(uint64_t start_ms) : now_ms_(start_ms) { set_local_time(kDefaultStart); }

LocalTime HeadlessClock::local_time() {
    // Local time is the offset fixed by set_local_time plus the current tick.
    return local_time_from_epoch_ms(epoch_at_zero_ms_ + static_cast<int64_t>(now_ms_));
}

void HeadlessClock::set_local_time(const LocalTime& time) {
    // The offset is taken against the current tick, so later ticks move local time along: set at
    // tick 5000 to T, then after advance(1000) local_time gives T plus one second.
    epoch_at_zero_ms_ = epoch_ms_from_local_time(time) - static_cast<int64_t>(now_ms_);
}

void HeadlessClock::advance(uint64_t ms) {
    const uint64_t target = now_ms_ + ms;
    // Without a driver the clock jumps straight to the target and no timer fires.
    if (driver_ != nullptr) {
        driver_->run_until(target);
    } else {
        move_to(target);
    }
}

HeadlessWindowSystem::HeadlessWindowSystem(HeadlessClock& clock) : QueuedWindowSystem(clock), clock_(clock) {
    // The destructor clears the driver again so the clock never calls into a destroyed window
    // system.
    clock_.set_driver(this);
}

HeadlessWindowSystem::~HeadlessWindowSystem() { clock_.set_driver(nullptr); }

void HeadlessWindowSystem::run_until(uint64_t target_ms) {
    // Inside a timer callback only the clock moves; the outer run_until picks up the timers that
    // became due.
    if (timer_depth() > 0) {
        clock_.move_to(target_ms);
        return;
    }
    for (;;) {
        // A timer callback may itself have advanced the clock past the target.
        const uint64_t limit = std::max(target_ms, clock_.monotonic_ms());
        WindowHandle window;
        uintptr_t id;
        uint64_t due;
        if (!earliest_due_timer(limit, &window, &id, &due)) break;
        // Each timer fires with the clock set to its own due time, one timer per pass.
        clock_.move_to(due);
        fire_timer(window, id);
    }
    clock_.move_to(target_ms);
}

bool HeadlessWindowSystem::wait_for_input(uint64_t deadline_ms) {
    // UINT64_MAX means no deadline at all, so nothing can ever arrive and waiting reports false.
    if (deadline_ms == UINT64_MAX) return false;
    clock_.move_to(deadline_ms);
    return true;
}

void HeadlessWindowSystem::present(WindowHandle window, const Canvas565&, const Rect&) {
    // Only the first present records the time; the surface itself is not looked at.
    if (!first_present_) {
        timespec cpu{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
        first_present_ = FirstPresent{std::chrono::steady_clock::now(),
                                      std::chrono::seconds(cpu.tv_sec) + std::chrono::nanoseconds(cpu.tv_nsec)};
    }
    ++presents_[window];
}

int HeadlessWindowSystem::present_count(WindowHandle window) const {
    auto it = presents_.find(window);
    return it == presents_.end() ? 0 : it->second;
}

int HeadlessWindowSystem::pump() {
    int count = 0;
    Message message;
    while (peek_message(&message, true)) {
        // WM_QUIT is recorded, not dispatched nor counted, and stops the pump, leaving later
        // messages queued.
        if (message.message == WM_QUIT) {
            quit_seen_ = true;
            quit_code_ = static_cast<int32_t>(static_cast<intptr_t>(message.wparam));
            break;
        }
        dispatch_message(message);
        ++count;
    }
    return count;
}

HeadlessPlatform::HeadlessPlatform(std::filesystem::path program_folder, RegistryStore* store)
    : windows_(clock_), registry_(store != nullptr ? *store : store_, &windows_), files_(std::move(program_folder)) {
    platform_.clock = &clock_;
    platform_.windows = &windows_;
    platform_.registry = &registry_;
    platform_.files = &files_;
    platform_.debug = &debug_;
    platform_.haptics = &haptics_;
    platform_.leds = &leds_;
    platform_.sounds = &sounds_;
    platform_.audio = &audio_;
    platform_.motion_sensor = &motion_sensor_;
    platform_.display = &display_;
    platform_.shell = &shell_;
    platform_.fonts = &fonts_;
    platform_.edit = &edit_;
}

}  // namespace platform
