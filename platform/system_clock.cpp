#include "platform/system_clock.h"

#include <time.h>

namespace platform {

namespace {

int64_t steady_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

SystemClock::SystemClock() : start_ns_(steady_ns()) {}

// Counted from construction, as the phone counts from boot: small values, far from wrapping.
uint64_t SystemClock::monotonic_ms() { return static_cast<uint64_t>((steady_ns() - start_ns_) / 1000000); }

LocalTime SystemClock::local_time() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm parts{};
    const time_t seconds = ts.tv_sec;
    if (localtime_r(&seconds, &parts) == nullptr) return local_time_from_epoch_ms(static_cast<int64_t>(seconds) * 1000);
    LocalTime t;
    t.year = static_cast<uint16_t>(parts.tm_year + 1900);
    t.month = static_cast<uint16_t>(parts.tm_mon + 1);
    t.day = static_cast<uint16_t>(parts.tm_mday);
    t.day_of_week = static_cast<uint16_t>(parts.tm_wday);
    t.hour = static_cast<uint16_t>(parts.tm_hour);
    t.minute = static_cast<uint16_t>(parts.tm_min);
    // A leap second (60) is shown as 59, the phone's clock has no such second.
    t.second = static_cast<uint16_t>(parts.tm_sec > 59 ? 59 : parts.tm_sec);
    t.milliseconds = static_cast<uint16_t>(ts.tv_nsec / 1000000);
    return t;
}

}  // namespace platform
