// What the program reads of the clock's store to set an arrival alarm and to answer the alarm
// page: the arrival's own record, found through the index beside the store, however many alarms
// the store holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/shell/ClockAlarmRecord.h"
#include "app/shell/SubwayApp.h"
#include "app/shell/SubwayDataInterface.h"
#include "app/shell/SubwayHeadless.h"
#include "host_command.h"
#include "platform/headless/headless_platform.h"
#include "program_fixtures.h"

using namespace program_test;

namespace {

// `count` arrival alarms of other arrivals, rung and switched off the day before, as an older
// program left them: without the index.
void StoreRungAlarms(platform::Registry& registry, int count) {
    ASSERT_EQ(registry.begin_batch(), platform::ERROR_SUCCESS);
    for (int i = 0; i < count; ++i) {
        ClockAlarmRecord record(platform::LocalTime{});
        record.id = 0x100003 + i;
        record.name = u"역 " + std::u16string(1, static_cast<char16_t>(u'가' + i)) + u" 도착";
        record.use = 0;
        record.rang = true;
        record.ringDate = 20231231;
        record.city = 5;
        ASSERT_TRUE(record.Save(registry));
    }
    ASSERT_TRUE(BumpClockAlarmChanged(registry));
    ASSERT_EQ(registry.end_batch(true), platform::ERROR_SUCCESS);
}

void SetAlarmField(const char* path, const std::string& value) {
    ASSERT_EQ(SubwayClassSetValue(nullptr, path, value.c_str(), static_cast<int>(value.size())), kSubwayDataOk);
}

// What the store did for one command.
struct StoreWork {
    std::uint64_t lookups = 0;
    std::uint64_t values = 0;
    std::uint64_t writes = 0;
};

StoreWork WorkOf(platform::Registry& registry, const std::function<void()>& command) {
    const platform::Registry::Traffic before = registry.traffic();
    command();
    const platform::Registry::Traffic& after = registry.traffic();
    return {after.lookups - before.lookups, after.values_read - before.values_read, after.writes - before.writes};
}

// Once the program has read a store whole (here for the first question of the alarm page), the
// alarm of a new arrival set, set again and asked for by its page reads the store as little with
// 1,000 alarms stored as with 10: the arrival's own record through the index, never the others
// (reading them all took some 17 values and more of each). The alarm set still rings at its
// minute, which the ringer learnt from the set without reading the store again. The clock starts
// on Monday 2024-01-01 at 00:00.
TEST(AlarmIndexProgramTest, ASetAndThePagesQuestionReadAsMuchWithManyAlarmsStoredAsWithFew) {
    struct Round {
        StoreWork added, moved, asked;
        std::u16string answer;
        std::vector<std::string> rang;
    };
    const auto run = [](int stored) {
        Round round;
        TempFolder folder;
        CopyProgramFiles(folder.path(), {"V_Tramwise.kpx", "StationInfo.zip"});
        platform::HeadlessPlatform headless(folder.path());
        StoreRungAlarms(headless.registry(), stored);
        SubwayAppOptions options;
        options.programFolder = folder.path();
        options.freeMemory = [] { return std::uint64_t{64} << 20; };
        options.trace = true;
        CSubwayApp app(headless.platform(), options);
        EXPECT_TRUE(app.Start());
        RunSubwayFor(headless, 1000);
        platform::Registry& registry = headless.registry();
        HostCommand(app.Host(), u"GET_ARRIVAL_ALARM", u"Jamsil");

        SetAlarmField("SubwayClass.ArrivedAlarm_F.title", "Jamsil");
        SetAlarmField("SubwayClass.ArrivedAlarm_F.time", "AM 12:02");
        round.added = WorkOf(registry, [&] { EXPECT_EQ(HostCommand(app.Host(), u"SET_ARRIVAL_ALARM"), u"<none>"); });
        SetAlarmField("SubwayClass.ArrivedAlarm_F.time", "AM 12:03");
        round.moved = WorkOf(registry, [&] { EXPECT_EQ(HostCommand(app.Host(), u"SET_ARRIVAL_ALARM"), u"<none>"); });
        round.asked =
            WorkOf(registry, [&] { round.answer = HostCommand(app.Host(), u"GET_ARRIVAL_ALARM", u"Jamsil"); });
        RunSubwayFor(headless, 3 * 60000);
        round.rang = Traced(headless.debug().lines(), "alarm: ");
        return round;
    };
    const Round few = run(10);
    const Round many = run(1000);
    for (const Round* round : {&few, &many}) {
        EXPECT_EQ(round->answer.substr(0, 13), u"SET^AM 12:03^");
        ASSERT_EQ(round->rang.size(), 1u);
        EXPECT_EQ(round->rang[0].rfind("00:03 Jamsil ", 0), 0u) << round->rang[0];
    }
    struct Case {
        const char* what;
        const StoreWork& few;
        const StoreWork& many;
    };
    const Case cases[] = {
        {"a new arrival's alarm set", few.added, many.added},
        {"the arrival's alarm set again", few.moved, many.moved},
        {"the page's question", few.asked, many.asked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_LE(c.many.lookups, c.few.lookups + 2);
        EXPECT_LE(c.many.values, c.few.values + 2);
        EXPECT_LE(c.many.writes, c.few.writes + 2);
    }
}

}  // namespace
