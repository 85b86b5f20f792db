/*
 * Tests CTouchVibe, the wrapper around the haptics device, and PlayTouchEffect against a headless
 * platform. That platform records every haptics, sound and LED call and has a clock that moves
 * only through advance(). Settings are written as raw registry values under the touch settings
 * key, so tests can store wrong types and short data as well as valid numbers. The vibration tests
 * cover how the device is opened, how the strength setting is mapped and followed while the object
 * lives, the single finished event after each effect, and the shared instance. The feedback tests
 * cover which settings let an effect through and which effect names are refused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/TouchFeedback.h"
#include "app/shell/TouchVibe.h"
#include "platform/headless/headless_platform.h"

using namespace platform;
using Kind = HapticsCall::Kind;

namespace {

// Writes `data` exactly as given, with any type. An ASSERT failure here returns only from this
// helper, not from the calling test.
void PutSetting(Registry& registry, std::u16string_view name, uint32_t type, std::vector<uint8_t> data) {
    RegKey key = 0;
    ASSERT_EQ(registry.create_key(HKEY_CURRENT_USER, kTouchSettingsKey, &key), ERROR_SUCCESS);
    ASSERT_EQ(registry.set_value(key, name, type, data.data(), static_cast<uint32_t>(data.size())), ERROR_SUCCESS);
    registry.close_key(key);
}

// Stores the value low byte first; for example, 3 becomes {3, 0, 0, 0}.
void PutDword(Registry& registry, std::u16string_view name, uint32_t value) {
    PutSetting(registry, name, REG_DWORD,
               {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                static_cast<uint8_t>(value >> 24)});
}

class TouchVibeTest : public ::testing::Test {
protected:
    TouchVibeTest() {
        auto proc = [](void*, WindowHandle, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; };
        window = host.windows().create_window(WindowParams{u"main", 240, 320, proc, nullptr});
    }

    ContentEventSender Recorder() {
        return [this](std::u16string_view event) { events.emplace_back(event); };
    }

    // Keeps the set_property calls whose property argument (args[1]) is the master strength.
    std::vector<HapticsCall> StrengthCalls() {
        std::vector<HapticsCall> calls;
        for (const HapticsCall& call : host.haptics().calls()) {
            if (call.kind == Kind::set_property && call.args[1] == VIBE_DEVPROPTYPE_MASTERSTRENGTH)
                calls.push_back(call);
        }
        return calls;
    }

    HeadlessPlatform host;
    WindowHandle window;
    std::vector<std::u16string> events;
};

// Opening makes exactly five calls: initialize, open, and three property sets. With no strength
// setting stored, no strength call is made. A second OpenDevice on an opened device makes no calls
// at all.
TEST_F(TouchVibeTest, OpensTheDeviceOnceWithPriorityAndCapabilities) {
    CTouchVibe vibe(host.platform(), window, Recorder());
    const auto& calls = host.haptics().calls();
    ASSERT_EQ(calls.size(), 5u);  // no strength: the setting is missing
    EXPECT_EQ(calls[0].kind, Kind::initialize);
    EXPECT_EQ(calls[0].args, (std::vector<int64_t>{0x2000044}));
    EXPECT_EQ(calls[1].kind, Kind::open_device);
    EXPECT_EQ(calls[1].args, (std::vector<int64_t>{0}));
    EXPECT_EQ(calls[2].kind, Kind::set_property);
    EXPECT_EQ(calls[2].args, (std::vector<int64_t>{7, 1, 10}));  // the opened device's handle
    EXPECT_EQ(calls[3].args, (std::vector<int64_t>{0, 6}));
    EXPECT_EQ(calls[4].args, (std::vector<int64_t>{0, 7}));
    EXPECT_TRUE(vibe.IsOpened());
    vibe.OpenDevice();
    EXPECT_EQ(host.haptics().calls().size(), 5u);
}

// The cases fit strength = 2000 + 2000 × setting for 0 to 4; for example, 2 gives 6000. The value
// 5, 0xFFFFFFFF, a REG_SZ, a REG_BINARY and a two-byte DWORD all leave the strength unset.
TEST_F(TouchVibeTest, StrengthSettingMapsToTheDeviceStrength) {
    struct Case {
        const char* what;
        uint32_t type;
        std::vector<uint8_t> data;
        int64_t strength;  // -1: strength left alone
    } cases[] = {
        {"0", REG_DWORD, {0, 0, 0, 0}, 2000},        {"2", REG_DWORD, {2, 0, 0, 0}, 6000},
        {"4", REG_DWORD, {4, 0, 0, 0}, 10000},       {"5", REG_DWORD, {5, 0, 0, 0}, -1},
        {"-1", REG_DWORD, {255, 255, 255, 255}, -1}, {"text", REG_SZ, {'3', 0, 0, 0}, -1},
        {"binary", REG_BINARY, {3, 0, 0, 0}, -1},    {"short dword", REG_DWORD, {3, 0}, -1},
    };
    for (const Case& c : cases) {
        // A fresh platform per case keeps earlier cases' calls out of the count. The setting is
        // written before the object is built, so it is read when the device opens.
        HeadlessPlatform fresh;
        PutSetting(fresh.registry(), kTouchVibeStrengthValue, c.type, c.data);
        CTouchVibe vibe(fresh.platform(), WindowHandle::none, nullptr);
        std::vector<int64_t> strengths;
        for (const HapticsCall& call : fresh.haptics().calls()) {
            if (call.kind == Kind::set_property && call.args[1] == VIBE_DEVPROPTYPE_MASTERSTRENGTH) {
                strengths.push_back(call.args[2]);
            }
        }
        EXPECT_EQ(strengths, c.strength < 0 ? std::vector<int64_t>{} : std::vector<int64_t>{c.strength}) << c.what;
    }
}

// Writing 3 while the object lives sends 8000 with no new object. A text value is ignored. Once
// the object is destroyed, further writes send nothing.
TEST_F(TouchVibeTest, StrengthFollowsTheSettingWhileRunningAndStopsWithTheObject) {
    auto vibe = std::make_unique<CTouchVibe>(host.platform(), window, Recorder());
    PutDword(host.registry(), kTouchVibeStrengthValue, 3);
    ASSERT_EQ(StrengthCalls().size(), 1u);
    EXPECT_EQ(StrengthCalls()[0].args, (std::vector<int64_t>{7, VIBE_DEVPROPTYPE_MASTERSTRENGTH, 8000}));
    PutSetting(host.registry(), kTouchVibeStrengthValue, REG_SZ, {'1', 0, 0, 0});
    EXPECT_EQ(StrengthCalls().size(), 1u);
    vibe.reset();
    PutDword(host.registry(), kTouchVibeStrengthValue, 1);
    EXPECT_EQ(StrengthCalls().size(), 1u);
}

TEST_F(TouchVibeTest, EffectPlaysOnceAndFinishesAfterTheBellTime) {
    CTouchVibe vibe(host.platform(), window, Recorder());
    host.haptics().clear();
    // Numbers passed here count from zero, unlike the command's argument; LastEffect still reports
    // 1.
    vibe.PlayEffect(0);  // "PLAY_VIBRATION" 1
    const auto& calls = host.haptics().calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, Kind::stop_all);
    EXPECT_EQ(calls[1].kind, Kind::play_effect);
    EXPECT_EQ(calls[1].args, (std::vector<int64_t>{7, 0, 0}));
    const auto block = BuiltinVibeEffect(0);
    EXPECT_EQ(calls[1].block, std::vector<uint8_t>(block.begin(), block.end()));
    EXPECT_EQ(calls[2].kind, Kind::get_duration);
    EXPECT_EQ(vibe.LastEffect(), 1);

    // The finished event comes at exactly 5500 ms, not at 5499, and only once.
    host.advance(5499);
    EXPECT_TRUE(events.empty());
    host.advance(1);
    EXPECT_EQ(events, (std::vector<std::u16string>{u"VIBE_BELL_PLAY_FINISHED"}));
    host.advance(20000);
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(TouchVibeTest, SecondEffectStopsTheFirstAndRearmsTheTimer) {
    CTouchVibe vibe(host.platform(), window, Recorder());
    vibe.PlayEffect(0);
    host.advance(3000);
    host.haptics().clear();
    // Started at 3000 ms, the second effect moves the timer: nothing arrives by 8499 ms, although
    // the first effect would have finished at 5500.
    vibe.PlayEffect(2);
    EXPECT_EQ(host.haptics().calls().front().kind, Kind::stop_all);
    const auto block = BuiltinVibeEffect(2);
    EXPECT_EQ(host.haptics().calls()[1].block, std::vector<uint8_t>(block.begin(), block.end()));
    host.advance(5499);
    EXPECT_TRUE(events.empty());
    host.advance(1);
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(TouchVibeTest, NumberWithoutPatternPlaysNothingButStillFinishes) {
    CTouchVibe vibe(host.platform(), window, Recorder());
    // None of these numbers has a built-in block, so nothing plays. Each still stops everything
    // first and still sends the finished event after 5500 ms.
    for (int n : {-1, 7, 1000}) {
        host.haptics().clear();
        events.clear();
        vibe.PlayEffect(n);
        EXPECT_EQ(host.haptics().count(Kind::play_effect), 0u) << n;
        EXPECT_EQ(host.haptics().count(Kind::stop_all), 1u) << n;
        host.advance(5500);
        EXPECT_EQ(events.size(), 1u) << n;
    }
    vibe.StopAll();
    EXPECT_EQ(host.haptics().calls().back().kind, Kind::stop_all);
}

TEST_F(TouchVibeTest, PatternStartedFromTheFinishedEventKeepsItsTimer) {
    CTouchVibe* self = nullptr;
    // The callback starts a new effect while the finished event is being delivered. The second
    // event, 5500 ms later, shows that the new timer survives the firing of the old one.
    CTouchVibe vibe(host.platform(), window, [&](std::u16string_view event) {
        events.emplace_back(event);
        if (events.size() == 1) self->PlayEffect(1);
    });
    self = &vibe;
    vibe.PlayEffect(0);
    host.advance(5500);
    EXPECT_EQ(events.size(), 1u);
    host.advance(5500);
    EXPECT_EQ(events.size(), 2u);
}

TEST(TouchVibeEffects, SevenBlocksInTheDevicesSizes) {
    const size_t sizes[] = {88, 144, 144, 168, 136, 72, 72};
    for (int n = 0; n < kBuiltinVibeEffectCount; ++n) EXPECT_EQ(BuiltinVibeEffect(n).size(), sizes[n]) << n;
    // One past the last block gives an empty block.
    EXPECT_TRUE(BuiltinVibeEffect(7).empty());
}

TEST(TouchVibeInstance, CreatedOnFirstUseOnly) {
    HeadlessPlatform host;
    // No instance exists before the first use. A second Instance call returns the same object
    // without initializing the device again, and DestroyInstance clears it.
    EXPECT_EQ(CTouchVibe::Existing(), nullptr);
    CTouchVibe& first = CTouchVibe::Instance(host.platform(), WindowHandle::none, nullptr);
    EXPECT_EQ(&CTouchVibe::Instance(host.platform(), WindowHandle::none, nullptr), &first);
    EXPECT_EQ(host.haptics().count(Kind::initialize), 1u);
    CTouchVibe::DestroyInstance();
    EXPECT_EQ(CTouchVibe::Existing(), nullptr);
}

// Touch feedback: which settings let which effect through, and what reaches the devices.
struct FeedbackCase {
    const char* what;
    std::u16string name;
    int kind;
    // Four-byte data is stored as REG_DWORD and any other length as REG_SZ (see the loop below).
    std::vector<std::pair<std::u16string, std::vector<uint8_t>>> settings;  // REG_DWORD unless 2 bytes
    bool played;
};

TEST(TouchFeedback, SettingsDecideWhetherAnEffectPlays) {
    const std::vector<uint8_t> one = {1, 0, 0, 0}, zero = {0, 0, 0, 0}, two = {2, 0, 0, 0};
    const std::vector<uint8_t> text = {'1', 0};  // stored as REG_SZ
    // Sound needs TouchSoundOn as a nonzero DWORD. Vibration needs TouchEvent to be exactly 1 (2
    // is refused) and TouchVibeOn to be nonzero (2 is accepted); a text value counts as missing.
    const FeedbackCase cases[] = {
        {"sound on", u"23_Select", kTouchEffectSound, {{u"TouchSoundOn", one}}, true},
        {"sound off", u"23_Select", kTouchEffectSound, {{u"TouchSoundOn", zero}}, false},
        {"sound missing", u"23_Select", kTouchEffectSound, {}, false},
        {"sound as text", u"23_Select", kTouchEffectSound, {{u"TouchSoundOn", text}}, false},
        {"vibe on", u"button", kTouchEffectVibe, {{u"TouchEvent", one}, {u"TouchVibeOn", one}}, true},
        {"vibe strength on", u"press", kTouchEffectVibe, {{u"TouchEvent", one}, {u"TouchVibeOn", two}}, true},
        {"event 2", u"button", kTouchEffectVibe, {{u"TouchEvent", two}, {u"TouchVibeOn", one}}, false},
        {"event missing", u"button", kTouchEffectVibe, {{u"TouchVibeOn", one}}, false},
        {"event as text", u"button", kTouchEffectVibe, {{u"TouchEvent", text}, {u"TouchVibeOn", one}}, false},
        {"vibe off", u"button", kTouchEffectVibe, {{u"TouchEvent", one}, {u"TouchVibeOn", zero}}, false},
        {"vibe missing", u"button", kTouchEffectVibe, {{u"TouchEvent", one}}, false},
        {"sound settings do not vibrate", u"button", kTouchEffectVibe, {{u"TouchSoundOn", one}}, false},
    };
    for (const FeedbackCase& c : cases) {
        HeadlessPlatform host;
        for (const auto& [name, data] : c.settings) {
            PutSetting(host.registry(), name, data.size() == 4 ? REG_DWORD : REG_SZ, data);
        }
        EXPECT_EQ(PlayTouchEffect(host.platform(), c.name, c.kind), c.played) << c.what;
        const size_t sounds = host.sounds().calls().size();
        const size_t leds = host.leds().calls().size();
        // A played effect makes exactly one call on one device, and a refused one makes none.
        EXPECT_EQ(sounds + leds, c.played ? 1u : 0u) << c.what;
        if (!c.played) continue;
        if (c.kind == kTouchEffectSound) {
            EXPECT_EQ(host.sounds().calls()[0].path, u"\\Windows\\" + c.name + u".wav") << c.what;
            EXPECT_EQ(host.sounds().calls()[0].flags, SND_ASYNC) << c.what;
        } else {
            const LedCall& call = host.leds().calls()[0];
            EXPECT_EQ(call.info_id, NLED_SETTINGS_INFO_ID);
            EXPECT_EQ(call.info.led_num, 10u);
            EXPECT_EQ(call.info.off_on_blink, 1);
            EXPECT_EQ(call.info.total_cycle_time, 0);
            EXPECT_EQ(call.info.on_time, 0);
            EXPECT_EQ(call.info.off_time, 0);
            EXPECT_EQ(call.info.meta_cycle_off, 999);
            EXPECT_TRUE(call.path_given);
            EXPECT_EQ(call.meta_cycle_path, u"\\Windows\\" + c.name + u".ivt") << c.what;
        }
    }
}

TEST(TouchFeedback, InvalidNamesAndKindsPlayNothing) {
    HeadlessPlatform host;
    PutDword(host.registry(), kTouchSoundOnValue, 1);
    PutDword(host.registry(), kTouchEventValue, 1);
    PutDword(host.registry(), kTouchVibeOnValue, 1);
    // Refused: an empty name, a kind other than the two effect kinds, path separators, an embedded
    // zero, and over-long names. "\Windows\" (9) + 250 + ".wav" (4) makes 263 characters.
    const std::pair<std::u16string, int> cases[] = {
        {u"", kTouchEffectSound},
        {u"23_Select", 2},
        {u"23_Select", -1},
        {u"..\\..\\Secret", kTouchEffectSound},
        {u"dir/press", kTouchEffectVibe},
        {std::u16string(u"pre\0ss", 6), kTouchEffectVibe},
        {std::u16string(300, u'x'), kTouchEffectVibe},
        {std::u16string(250, u'x'), kTouchEffectSound},  // the path would pass the phone's limit
    };
    for (const auto& [name, kind] : cases) EXPECT_FALSE(PlayTouchEffect(host.platform(), name, kind)) << name.size();
    EXPECT_TRUE(host.sounds().calls().empty());
    EXPECT_TRUE(host.leds().calls().empty());
    // The longest name that still fits: "\Windows\" + name + ".ivt" is 259 characters.
    EXPECT_TRUE(PlayTouchEffect(host.platform(), std::u16string(246, u'x'), kTouchEffectVibe));
    ASSERT_EQ(host.leds().calls().size(), 1u);
    EXPECT_EQ(host.leds().calls()[0].meta_cycle_path.size(), 259u);
}

}  // namespace
