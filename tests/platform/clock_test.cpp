#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/headless/headless_platform.h"
#include "platform/system_clock.h"

using namespace platform;

TEST(Clock, EpochConversionsRoundTrip) {
    struct Case {
        int64_t epoch_ms;
        LocalTime time;
    };
    const Case cases[] = {
        {0, {1970, 1, 1, 4, 0, 0, 0, 0}},
        {951782400000 + 3723004, {2000, 2, 29, 2, 1, 2, 3, 4}},  // leap day of a century leap year
        {4107542400000, {2100, 3, 1, 1, 0, 0, 0, 0}},            // 2100 is no leap year
        {-1, {1969, 12, 31, 3, 23, 59, 59, 999}},
    };
    for (const Case& c : cases) {
        const LocalTime t = local_time_from_epoch_ms(c.epoch_ms);
        EXPECT_EQ(t.year, c.time.year) << c.epoch_ms;
        EXPECT_EQ(t.month, c.time.month) << c.epoch_ms;
        EXPECT_EQ(t.day, c.time.day) << c.epoch_ms;
        EXPECT_EQ(t.day_of_week, c.time.day_of_week) << c.epoch_ms;
        EXPECT_EQ(t.hour, c.time.hour) << c.epoch_ms;
        EXPECT_EQ(t.minute, c.time.minute) << c.epoch_ms;
        EXPECT_EQ(t.second, c.time.second) << c.epoch_ms;
        EXPECT_EQ(t.milliseconds, c.time.milliseconds) << c.epoch_ms;
        EXPECT_EQ(epoch_ms_from_local_time(c.time), c.epoch_ms);
    }
}

TEST(HeadlessClock, LocalTimeFollowsVirtualTimeAndTicksWrap) {
    HeadlessClock clock(0xFFFFFF00u);
    clock.set_local_time(LocalTime{2023, 12, 31, 0, 23, 59, 59, 900});
    clock.advance(0x200);  // crosses midnight, the new year and 2^32 ticks
    EXPECT_EQ(clock.tick_count(), 0x100u);
    EXPECT_EQ(clock.monotonic_ms(), 0x100000100u);
    const LocalTime t = clock.local_time();
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 1);
    EXPECT_EQ(t.day_of_week, 1);  // Monday
    EXPECT_EQ(t.second, 0);
    EXPECT_EQ(t.milliseconds, 412);
}

// The desktop's real clock (the arrival alarm proposes its time from it): local_time is the wall
// clock of now in the process's time zone, checked against the C library's own clock and fixed
// zones without daylight saving.
TEST(SystemClock, LocalTimeIsNowInTheProcesssTimeZone) {
    const char* saved = std::getenv("TZ");
    const std::string restore = saved != nullptr ? saved : "";
    struct Case {
        const char* zone;
        int64_t offset_s;  // east of UTC
    } cases[] = {{"UTC0", 0}, {"KST-9", 9 * 3600}, {"EST5", -5 * 3600}, {"NPT-5:45", 5 * 3600 + 45 * 60}};
    SystemClock clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        ::setenv("TZ", c.zone, 1);
        ::tzset();
        // The clock the program reads: time() is the kernel's coarse clock, which lags it by up to
        // a tick and so can still show the second before one the program already shows.
        const auto now_s = [] {
            timespec ts{};
            clock_gettime(CLOCK_REALTIME, &ts);
            return static_cast<int64_t>(ts.tv_sec);
        };
        const int64_t before = now_s();
        const LocalTime t = clock.local_time();
        const int64_t after = now_s();
        const int64_t shown = epoch_ms_from_local_time(t) / 1000 - c.offset_s;
        EXPECT_GE(shown, before);
        EXPECT_LE(shown, after);
        EXPECT_EQ(t.day_of_week, local_time_from_epoch_ms(epoch_ms_from_local_time(t)).day_of_week);
        EXPECT_LT(t.milliseconds, 1000);
    }
    if (saved != nullptr) {
        ::setenv("TZ", restore.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}
