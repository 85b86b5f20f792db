// The arrival's alarm the page shows, a set moves and the ringer rings, whatever the clock or
// anyone else did to the store and to the program's index beside it: the index only points the
// way, and nothing of an arrival rings that its page does not show. The program runs in process on
// the headless platform, its clock from Monday 2024-01-01 00:00.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/ArrivalAlarmIndex.h"
#include "app/shell/ClockAlarmRecord.h"
#include "app/shell/SubwayApp.h"
#include "app/shell/SubwayDataInterface.h"
#include "app/shell/SubwayHeadless.h"
#include "host_command.h"
#include "lumiq/codepage.h"
#include "platform/headless/headless_platform.h"
#include "program_fixtures.h"

using namespace program_test;
using platform::ERROR_SUCCESS;
using platform::HKEY_CURRENT_USER;

namespace {

constexpr int kMinuteMs = 60000;

// The program started on the headless platform, with the built content and station archive.
class Program {
public:
    Program() : headless_(Files(folder_)) {
        SubwayAppOptions options;
        options.programFolder = folder_.path();
        options.freeMemory = [] { return std::uint64_t{64} << 20; };
        options.trace = true;
        app_ = std::make_unique<CSubwayApp>(headless_.platform(), options);
        EXPECT_TRUE(app_->Start());
        RunSubwayFor(headless_, 1000);
    }

    platform::Registry& Registry() { return headless_.registry(); }
    platform::HeadlessPlatform& Headless() { return headless_; }

    // "SET_ARRIVAL_ALARM" of `title` at `time` ("AM 12:05"), as the alarm page sends it.
    void Set(const std::u16string& title, const std::string& time) {
        char bytes[256] = {};
        const int length = WideChar2MultiByte(title.data(), static_cast<int>(title.size()), bytes, sizeof bytes);
        ASSERT_EQ(SubwayClassSetValue(nullptr, "SubwayClass.ArrivedAlarm_F.title", bytes, length), kSubwayDataOk);
        ASSERT_EQ(SubwayClassSetValue(nullptr, "SubwayClass.ArrivedAlarm_F.time", time.c_str(),
                                      static_cast<int>(time.size())),
                  kSubwayDataOk);
        EXPECT_EQ(HostCommand(app_->Host(), u"SET_ARRIVAL_ALARM"), u"<none>");
    }
    // The page's question, answered with the state and time of the alarm it shows ("SET^AM
    // 12:05"); "" when it shows none.
    std::string Ask(const std::u16string& title) {
        const std::u16string answer = HostCommand(app_->Host(), u"GET_ARRIVAL_ALARM", title.c_str());
        const std::string text(answer.begin(), answer.end());
        const size_t second = text.find('^', text.find('^') + 1);
        return second == std::string::npos ? "" : text.substr(0, second);
    }
    // The alarms that rang so far ("00:20 Jamsil (Morning)").
    std::vector<std::string> Rang() { return Traced(headless_.debug().lines(), "alarm: "); }

private:
    static const std::filesystem::path& Files(const TempFolder& folder) {
        CopyProgramFiles(folder.path(), {"V_Tramwise.kpx", "StationInfo.zip"});
        return folder.path();
    }

    TempFolder folder_;
    platform::HeadlessPlatform headless_;
    std::unique_ptr<CSubwayApp> app_;
};

// The store's records of the arrival `title`.
std::vector<ClockAlarmRecord> RecordsOf(platform::Registry& registry, const std::u16string& title) {
    std::vector<ClockAlarmRecord> records;
    for (const auto& record : ReadClockAlarms(registry, platform::LocalTime{})) {
        if (record->name == title) records.push_back(*record);
    }
    return records;
}

int SwitchedOn(const std::vector<ClockAlarmRecord>& records) {
    int on = 0;
    for (const ClockAlarmRecord& record : records) on += record.use != 0 ? 1 : 0;
    return on;
}

// A change of the clock's own: the record saved and "Changed" counted up, as one unit.
void ClockSaves(platform::Registry& registry, const ClockAlarmRecord& record) {
    ASSERT_EQ(registry.begin_batch(), ERROR_SUCCESS);
    ASSERT_TRUE(record.Save(registry));
    ASSERT_TRUE(BumpClockAlarmChanged(registry));
    ASSERT_EQ(registry.end_batch(true), ERROR_SUCCESS);
}

// The values of the index's key; none when it is missing.
std::vector<std::u16string> IndexEntries(platform::Registry& registry) {
    std::vector<std::u16string> names;
    platform::RegKey key = 0;
    if (registry.open_key(HKEY_CURRENT_USER, kArrivalAlarmIndexKey, &key) != ERROR_SUCCESS) return names;
    std::u16string name;
    uint32_t size = 0;
    for (uint32_t i = 0; registry.enum_value(key, i, &name, nullptr, nullptr, &size) == ERROR_SUCCESS; ++i) {
        names.push_back(name);
    }
    registry.close_key(key);
    return names;
}

// An arrival's entry removed from the index, or spoilt, behind the program (its store's count
// unmoved) is never taken for an arrival without an alarm: the page still shows the alarm set, a
// set moves it and adds no second, it rings once, at the time set last, and the page then says
// it rang.
TEST(ArrivalAlarmRecordsTest, AnIndexEntryMissingOrUnreadableHidesNoAlarm) {
    using Spoil = std::function<void(platform::Registry&, platform::RegKey index, const std::u16string& entry)>;
    struct Case {
        const char* what;
        Spoil spoil;
    };
    const Case cases[] = {
        {"the entry deleted",
         [](platform::Registry& r, platform::RegKey index, const std::u16string& entry) {
             EXPECT_EQ(r.delete_value(index, entry), ERROR_SUCCESS);
         }},
        {"the entry a string of the id",
         [](platform::Registry& r, platform::RegKey index, const std::u16string& entry) {
             EXPECT_EQ(r.set_string(index, entry, u"1048579"), ERROR_SUCCESS);
         }},
        {"the entry two bytes",
         [](platform::Registry& r, platform::RegKey index, const std::u16string& entry) {
             const uint8_t bytes[2] = {0x03, 0x00};
             EXPECT_EQ(r.set_value(index, entry, platform::REG_DWORD, bytes, 2), ERROR_SUCCESS);
         }},
        {"the index's key deleted",
         [](platform::Registry& r, platform::RegKey, const std::u16string&) {
             EXPECT_EQ(r.delete_key(HKEY_CURRENT_USER, kArrivalAlarmIndexKey), ERROR_SUCCESS);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Program program;
        platform::Registry& registry = program.Registry();
        program.Set(u"Jamsil", "AM 12:02");
        ASSERT_EQ(program.Ask(u"Jamsil"), "SET^AM 12:02");
        const std::vector<std::u16string> entries = IndexEntries(registry);
        ASSERT_EQ(entries.size(), 1u);
        platform::RegKey index = 0;
        ASSERT_EQ(registry.open_key(HKEY_CURRENT_USER, kArrivalAlarmIndexKey, &index), ERROR_SUCCESS);
        c.spoil(registry, index, entries[0]);
        registry.close_key(index);

        EXPECT_EQ(program.Ask(u"Jamsil"), "SET^AM 12:02");
        program.Set(u"Jamsil", "AM 12:03");
        EXPECT_EQ(program.Ask(u"Jamsil"), "SET^AM 12:03");
        const std::vector<ClockAlarmRecord> records = RecordsOf(registry, u"Jamsil");
        EXPECT_EQ(records.size(), 1u);
        RunSubwayFor(program.Headless(), 4 * kMinuteMs);
        const std::vector<std::string> rang = program.Rang();
        ASSERT_EQ(rang.size(), 1u);
        EXPECT_EQ(rang[0].rfind("00:03 Jamsil ", 0), 0u) << rang[0];
        EXPECT_EQ(program.Ask(u"Jamsil"), "RANG^AM 12:03");
    }
}

// Several switched-on records of one arrival (the clock added one of its title, newer or older
// than the program's, with or without a city or a day): the page shows the one that rings first,
// a set moves that one and switches the others off, and only the time set last rings. The others
// are switched off in the set's own unit, each a change the ringer hears of and reads the store
// for: the set's record is handed to the ringer for the set's own count only.
TEST(ArrivalAlarmRecordsTest, OfSeveralRecordsOfAnArrivalThePageShowsTheFirstToRingAndASetLeavesOne) {
    struct Case {
        const char* what;
        bool newer;         // the clock's record has a higher id than the program's
        bool withCity;      // it has the program's city beside the store
        bool withDay;       // it has a day beside the store
        int minute;         // it rings at 00:MM; the program's at 00:10
        const char* shown;  // what the page shows
    };
    const Case cases[] = {
        {"newer, with city and day, earlier", true, true, true, 5, "SET^AM 12:05"},
        {"older, with city and day, earlier", false, true, true, 5, "SET^AM 12:05"},
        {"newer, without city or day, later", true, false, false, 15, "SET^AM 12:10"},
        {"older, without city or day, earlier", false, false, false, 5, "SET^AM 12:05"},
        {"newer, with city, without day, later", true, true, false, 15, "SET^AM 12:10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Program program;
        platform::Registry& registry = program.Registry();
        program.Set(u"Jamsil", "AM 12:10");
        const std::vector<ClockAlarmRecord> own = RecordsOf(registry, u"Jamsil");
        ASSERT_EQ(own.size(), 1u);

        ClockAlarmRecord clocks(program.Headless().clock().local_time());
        clocks.id = c.newer ? own[0].id + 7 : kClockAlarmBaseId - 7;
        clocks.name = u"Jamsil";
        clocks.hour = 0;
        clocks.minute = c.minute;
        clocks.city = c.withCity ? own[0].city : 0;
        clocks.ringDate = c.withDay ? own[0].ringDate : 0;
        ClockSaves(registry, clocks);
        EXPECT_EQ(program.Ask(u"Jamsil"), c.shown);

        program.Set(u"Jamsil", "AM 12:20");
        EXPECT_EQ(program.Ask(u"Jamsil"), "SET^AM 12:20");
        EXPECT_EQ(SwitchedOn(RecordsOf(registry, u"Jamsil")), 1);
        RunSubwayFor(program.Headless(), 25 * kMinuteMs);
        const std::vector<std::string> rang = program.Rang();
        ASSERT_EQ(rang.size(), 1u) << rang[0];
        EXPECT_EQ(rang[0].rfind("00:20 Jamsil ", 0), 0u) << rang[0];
        EXPECT_EQ(program.Ask(u"Jamsil"), "RANG^AM 12:20");
    }
}

// A record the clock renamed (its count moved, its keys as they were) is found under its new
// title, and no longer under its old one: the index is taken as the store's only while the store's
// count is the one it marked.
TEST(ArrivalAlarmRecordsTest, ARecordTheClockRenamedIsFoundUnderItsNewTitle) {
    Program program;
    platform::Registry& registry = program.Registry();
    program.Set(u"Jamsil", "AM 12:02");
    program.Set(u"Sadang", "AM 12:06");
    std::vector<ClockAlarmRecord> records = RecordsOf(registry, u"Jamsil");
    ASSERT_EQ(records.size(), 1u);
    ClockAlarmRecord renamed = records[0];
    renamed.name = u"Gangnam";
    ClockSaves(registry, renamed);

    EXPECT_EQ(program.Ask(u"Gangnam"), "SET^AM 12:02");
    EXPECT_EQ(program.Ask(u"Jamsil"), "");
    program.Set(u"Gangnam", "AM 12:04");
    EXPECT_EQ(RecordsOf(registry, u"Gangnam").size(), 1u);
    RunSubwayFor(program.Headless(), 8 * kMinuteMs);
    const std::vector<std::string> rang = program.Rang();
    ASSERT_EQ(rang.size(), 2u);
    EXPECT_EQ(rang[0].rfind("00:04 Gangnam ", 0), 0u) << rang[0];
    EXPECT_EQ(rang[1].rfind("00:06 Sadang ", 0), 0u) << rang[1];
}

// Titles that differ only in the high byte of a character (가 and 뀀, U+AC00 and U+B000) are two
// arrivals with an entry each.
TEST(ArrivalAlarmRecordsTest, TitlesDifferingInAHighByteOnlyHaveAnEntryEach) {
    Program program;
    platform::Registry& registry = program.Registry();
    const std::u16string first = u"\uAC00 도착", second = u"\uB000 도착";
    program.Set(first, "AM 12:02");
    program.Set(second, "AM 12:03");
    program.Set(first, "AM 12:04");
    EXPECT_EQ(IndexEntries(registry).size(), 2u);
    EXPECT_EQ(program.Ask(first), "SET^AM 12:04");
    EXPECT_EQ(program.Ask(second), "SET^AM 12:03");
}

// A set, of a new arrival or of one set before, is one unit of the store: its record, the store's
// count and the index beside it are kept together (a program killed in between keeps all or
// none), one transaction.
TEST(ArrivalAlarmRecordsTest, ASetIsOneTransactionOfTheStore) {
    Program program;
    platform::Registry& registry = program.Registry();
    program.Set(u"Jamsil", "AM 12:02");
    struct Case {
        const char* what;
        std::u16string title;
        const char* time;
    };
    const Case cases[] = {
        {"a new arrival's alarm", u"Sadang", "AM 12:05"},
        {"the arrival's alarm set again", u"Sadang", "AM 12:06"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t commits = registry.traffic().commits;
        const uint64_t writes = registry.traffic().writes;
        program.Set(c.title, c.time);
        EXPECT_EQ(registry.traffic().commits - commits, 1u);
        EXPECT_GT(registry.traffic().writes - writes, 1u);
    }
}

}  // namespace
