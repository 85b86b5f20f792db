// The program's ringer against a store that takes writes without keeping them: an alarm rings
// once, and the program runs on and still hears of the alarms set later.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/shell/ClockAlarmRecord.h"
#include "app/shell/ClockAlarmRinger.h"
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

// An arrival alarm for `date` (2024-01-01 unless given) at 00:`minute` added to the clock's store,
// as the program adds one ("Changed" counted up).
void StoreAlarm(platform::Registry& registry, std::int32_t id, const char16_t* name, std::int32_t minute,
                std::int32_t date = 20240101) {
    ClockAlarmRecord record(platform::LocalTime{});
    record.id = id;
    record.name = name;
    record.hour = 0;
    record.minute = minute;
    record.repeatMask = 0;
    record.ringDate = date;
    ASSERT_TRUE(record.Save(registry));
    BumpClockAlarmChanged(registry);
}

// The options of the program in `folder`, its notices shown by `launcher`.
SubwayAppOptions RingerOptions(const std::filesystem::path& folder, platform::RecordingProgramLauncher& launcher) {
    SubwayAppOptions options;
    options.programFolder = folder;
    options.launcher = &launcher;
    options.freeMemory = [] { return std::uint64_t{64} << 20; };
    options.trace = true;
    return options;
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
    CSubwayApp app(headless.platform(), RingerOptions(folder.path(), launcher));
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

// Counts the readings of the clock's store: each reading of its records is one statement over the
// store's key and its subkeys.
class CountingStore : public platform::MemoryRegistryStore {
public:
    platform::RegResult key_values(platform::RegKey root, const std::u16string& path,
                                   std::vector<platform::RegistryKeyValues>* out) override {
        if (platform::registry_fold(path) == platform::registry_fold(kClockAlarmStoreKey)) ++storeReadings;
        return MemoryRegistryStore::key_values(root, path, out);
    }
    int storeReadings = 0;
};

// The ringer's switching off of an alarm counts "Changed", which the ringer itself watches, and so
// does a rung alarm's: heard while the ringer looks at the store (at its start, or ringing), the
// change is read once that look is over, never by another look inside it. Read inside, each alarm
// switched off started a reading of its own, nested in the last, as deep as the alarms were many
// (a store of thousands overflowed the stack). So the store is read as often for a dozen alarms
// switched off together as for one. The clock starts on Monday 2024-01-01 at 00:00; the alarms
// are for Sunday 00:01 (passed before the start) or for Monday 00:01 (they ring a minute on).
TEST(AlarmRingerProgramTest, TheRingerReadsTheStoreAsOftenForADozenAlarmsAsForOne) {
    struct Case {
        const char* what;
        std::int32_t date;
        int count;
        int rung;
    };
    const Case cases[] = {
        {"one passed", 20231231, 1, 0},
        {"a dozen passed", 20231231, 12, 0},
        {"one ringing", 20240101, 1, 1},
        {"a dozen ringing", 20240101, 12, 12},
    };
    int readingsOfOne[2] = {-1, -1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        CopyProgramFiles(folder.path(), {"V_Tramwise.kpx", "StationInfo.zip"});
        CountingStore store;
        platform::HeadlessPlatform headless(folder.path(), &store);
        for (int i = 0; i < c.count; ++i) StoreAlarm(headless.registry(), 0x100003 + i, u"강남 도착", 1, c.date);
        platform::RecordingProgramLauncher launcher(&headless.clock());
        store.storeReadings = 0;
        CSubwayApp app(headless.platform(), RingerOptions(folder.path(), launcher));
        ASSERT_TRUE(app.Start());
        RunSubwayFor(headless, 2 * kMinuteMs);
        const int readings = store.storeReadings;

        EXPECT_EQ(static_cast<int>(Traced(headless.debug().lines(), "alarm: ").size()), c.rung);
        for (const auto& record : ReadClockAlarms(headless.registry(), platform::LocalTime{})) {
            if (record->permanent == 0) {
                EXPECT_EQ(record->use, 0) << record->id;
            }
        }
        int& ofOne = readingsOfOne[c.rung > 0 ? 1 : 0];
        if (c.count == 1) {
            ofOne = readings;
        } else {
            EXPECT_EQ(readings, ofOne);
        }
    }
}

}  // namespace
