// The program's ringer against a store that takes writes without keeping them: an alarm rings
// once, and the program runs on and still hears of the alarms set later.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/shell/ClockAlarmRecord.h"
#include "app/shell/SubwayApp.h"
#include "app/shell/SubwayHeadless.h"
#include "platform/headless/headless_platform.h"
#include "platform/headless/recording_launcher.h"
#include "platform/registry_memory.h"
#include "program_fixtures.h"

using namespace program_test;

namespace {

constexpr std::uint32_t kMinuteMs = 60000;

// Answers that it wrote a record's "Use" and keeps the value that was there, as a medium that
// acknowledges writes it then loses would: an alarm switched off still reads as switched on.
class UnkeptSwitchStore : public platform::MemoryRegistryStore {
public:
    platform::RegResult set_value(platform::RegKey root, const std::u16string& path, const std::u16string& name,
                                  const platform::RegistryValue& value) override {
        platform::RegistryValue was;
        if (platform::registry_fold(name) == u"USE" && get_value(root, path, name, &was) == platform::ERROR_SUCCESS) {
            return platform::ERROR_SUCCESS;
        }
        return MemoryRegistryStore::set_value(root, path, name, value);
    }
};

// An arrival alarm for 2024-01-01 at 00:`minute` added to the clock's store, as the program adds
// one ("Changed" counted up).
void StoreAlarm(platform::Registry& registry, std::int32_t id, const char16_t* name, std::int32_t minute) {
    ClockAlarmRecord record(platform::LocalTime{});
    record.id = id;
    record.name = name;
    record.hour = 0;
    record.minute = minute;
    record.repeatMask = 0;
    record.ringDate = 20240101;
    ASSERT_TRUE(record.Save(registry));
    BumpClockAlarmChanged(registry);
}

// The switching off of a rung alarm does not take, and then the store changes (another alarm is
// set, which the clock's "Changed" tells): the ringer reads the store again, finds the rung alarm
// still switched on, and leaves it alone instead of switching it off again and again, each time
// hearing of its own write. The clock starts on Monday 2024-01-01 at 00:00.
TEST(AlarmRingerProgramTest, AnAlarmWhoseSwitchingOffDoesNotTakeRingsOnceAndTheProgramRunsOn) {
    TempFolder folder;
    CopyProgramFiles(folder.path(), {"V_Tramwise.kpx", "StationInfo.zip"});
    UnkeptSwitchStore store;
    platform::HeadlessPlatform headless(folder.path(), &store);
    StoreAlarm(headless.registry(), 0x100003, u"강남 도착", 1);
    platform::RecordingProgramLauncher launcher(&headless.clock());
    SubwayAppOptions options;
    options.programFolder = folder.path();
    options.launcher = &launcher;
    options.freeMemory = [] { return std::uint64_t{64} << 20; };
    options.trace = true;
    CSubwayApp app(headless.platform(), options);
    ASSERT_TRUE(app.Start());

    RunSubwayFor(headless, 2 * kMinuteMs);
    EXPECT_EQ(Traced(headless.debug().lines(), "alarm: "), std::vector<std::string>{"00:01 강남 도착 (Morning)"});
    // The premise: the store did not keep it switched off.
    ClockAlarmRecord rung(platform::LocalTime{});
    rung.id = 0x100003;
    ASSERT_TRUE(rung.Load(headless.registry()));
    ASSERT_EQ(rung.use, 1);

    // Another alarm, set while the program runs, rings at its time; the first never again.
    StoreAlarm(headless.registry(), 0x100004, u"시청 도착", 4);
    RunSubwayFor(headless, 3 * kMinuteMs);
    EXPECT_EQ(Traced(headless.debug().lines(), "alarm: "),
              (std::vector<std::string>{"00:01 강남 도착 (Morning)", "00:04 시청 도착 (Morning)"}));
    EXPECT_TRUE(headless.windows().is_window(app.MainWindow()));
}

}  // namespace
