// The real clock: the system's monotonic clock for ticks and timers, local time from the C library.
#pragma once

#include "platform/clock.h"

namespace platform {

class SystemClock : public Clock {
public:
    SystemClock();
    uint32_t tick_count() override { return static_cast<uint32_t>(monotonic_ms()); }
    uint64_t monotonic_ms() override;
    LocalTime local_time() override;

private:
    int64_t start_ns_;
};

}  // namespace platform
