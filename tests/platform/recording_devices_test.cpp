// The headless devices' recorders: a program that calls a device without end (content asking
// for a vibration in a loop, frame after frame) leaves them holding the last few calls, so what
// they keep stays small however many calls were made, and each call is still counted.
#include "platform/headless/recording_devices.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator counts the blocks it hands out (its own header is not installed here).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// The bytes of the process's live heap blocks, as the allocator counts them.
std::size_t LiveHeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

TEST(RecordingDevices, WhatARecorderKeepsStaysSmallHoweverManyCallsItRecords) {
    // Each case lends its recorder arguments of some kilobytes, `calls` times: kept whole, they
    // would hold tens of megabytes; the recorders keep the last few.
    constexpr std::size_t kCalls = 20000;
    constexpr std::size_t kKeptBound = 1u << 20;
    const std::vector<std::uint8_t> block(1024, 0x5A);
    const std::u16string path(1000, u'p');
    const std::vector<std::int16_t> samples(1024, 7);
    struct Case {
        const char* name;
        // Records `calls` calls; the number the recorder counted.
        std::function<std::size_t(std::size_t calls)> record;
    };
    const Case cases[] = {
        {"vibration effects",
         [&](std::size_t calls) {
             platform::RecordingHaptics haptics;
             std::int32_t effect = 0, duration = 0;
             for (std::size_t i = 0; i < calls; ++i) {
                 haptics.play_ivt_effect_repeat(7, block, 0, 1, &effect);
                 haptics.get_ivt_effect_duration(block, 0, &duration);
             }
             const std::size_t retained = LiveHeapBytes();
             EXPECT_EQ(haptics.count(platform::HapticsCall::Kind::play_effect), calls);
             EXPECT_EQ(haptics.calls().back().block, block);
             return retained;
         }},
        {"LED settings",
         [&](std::size_t calls) {
             platform::RecordingLedDriver leds;
             platform::NledSettingsInfo info;
             info.led_num = 10;
             const std::u16string file(259, u'v');
             info.meta_cycle_on = file.c_str();
             for (std::size_t i = 0; i < calls; ++i) leds.set_device(0, info);
             const std::size_t retained = LiveHeapBytes();
             EXPECT_EQ(leds.total(), calls);
             EXPECT_EQ(leds.calls().back().meta_cycle_path, file);
             return retained;
         }},
        {"touch sounds",
         [&](std::size_t calls) {
             platform::RecordingSoundPlayer sounds;
             for (std::size_t i = 0; i < calls; ++i) sounds.play_sound(path, 1);
             const std::size_t retained = LiveHeapBytes();
             EXPECT_EQ(sounds.total(), calls);
             EXPECT_EQ(sounds.calls().back().path, path);
             return retained;
         }},
        {"sounds played",
         [&](std::size_t calls) {
             platform::RecordingAudioOutput audio;
             for (std::size_t i = 0; i < calls; ++i) audio.play(samples, 22050, 1);
             const std::size_t retained = LiveHeapBytes();
             EXPECT_EQ(audio.total(), calls);
             EXPECT_EQ(audio.played().back().samples, samples);
             return retained;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = LiveHeapBytes();
        const std::size_t during = c.record(kCalls);
        EXPECT_LT(during - std::min(during, before), kKeptBound);
    }
}

}  // namespace
