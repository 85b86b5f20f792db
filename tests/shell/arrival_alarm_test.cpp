#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "app/shell/ArrivalAlarm.h"
#include "app/shell/ArrivalAlarmIndex.h"
#include "app/shell/ClockAlarmRecord.h"
#include "platform/headless/headless_platform.h"

using namespace platform;

namespace {

const std::u16string kStore = kClockAlarmStoreKey;
// The city of the arrivals these alarms are set for (the capital area's number).
constexpr std::int32_t kCity = 5;

std::vector<uint8_t> Dword(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

std::vector<uint8_t> Sz(std::u16string_view text) {
    std::vector<uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

struct StoredValue {
    std::u16string name;
    uint32_t type;
    std::vector<uint8_t> data;
    bool operator==(const StoredValue&) const = default;
};

std::u16string RecordPath(int64_t id) {
    const std::string digits = std::to_string(id);
    return kStore + u"\\" + std::u16string(digits.begin(), digits.end());
}

class AlarmStoreTest : public ::testing::Test {
protected:
    AlarmStoreTest() {
        // Wednesday 2024-03-13, 14:27.
        host.clock().set_local_time(LocalTime{2024, 3, 13, 0, 14, 27, 0, 0});
    }

    // Every value of a key in stored order, raw.
    std::vector<StoredValue> Values(const std::u16string& path) {
        std::vector<StoredValue> values;
        RegKey key = 0;
        if (registry().open_key(HKEY_CURRENT_USER, path, &key) != ERROR_SUCCESS) return values;
        for (uint32_t i = 0;; ++i) {
            StoredValue value;
            uint8_t data[2048];
            uint32_t size = sizeof data;
            if (registry().enum_value(key, i, &value.name, &value.type, data, &size) != ERROR_SUCCESS) break;
            value.data.assign(data, data + size);
            values.push_back(std::move(value));
        }
        registry().close_key(key);
        return values;
    }

    std::vector<std::u16string> Subkeys(const std::u16string& path) {
        std::vector<std::u16string> names;
        RegKey key = 0;
        if (registry().open_key(HKEY_CURRENT_USER, path, &key) != ERROR_SUCCESS) return names;
        std::u16string name;
        for (uint32_t i = 0; registry().enum_key(key, i, &name) == ERROR_SUCCESS; ++i) names.push_back(name);
        registry().close_key(key);
        return names;
    }

    void Put(const std::u16string& path, std::u16string_view name, uint32_t type, const std::vector<uint8_t>& data) {
        RegKey key = 0;
        ASSERT_EQ(registry().create_key(HKEY_CURRENT_USER, path, &key), ERROR_SUCCESS);
        ASSERT_EQ(registry().set_value(key, name, type, data.data(), static_cast<uint32_t>(data.size())),
                  ERROR_SUCCESS);
        registry().close_key(key);
    }

    // A well-formed record as the clock writes it.
    void PutRecord(int64_t id, uint32_t hour) {
        ClockAlarmRecord record(host.clock().local_time());
        record.id = static_cast<int32_t>(id);
        record.hour = static_cast<int32_t>(hour);
        record.name = u"clock's own";
        ASSERT_TRUE(record.Save(registry()));
    }

    // An arrival alarm of id 0x100020 as a program without cities stored it.
    ClockAlarmRecord ArrivalRecord(std::u16string_view name, int32_t hour, int32_t minute, int32_t ringDate) {
        ClockAlarmRecord record(host.clock().local_time());
        record.id = 0x100020;
        record.name = name;
        record.hour = hour;
        record.minute = minute;
        record.ringDate = ringDate;
        return record;
    }

    uint32_t Changed() {
        uint32_t value = 0;
        EXPECT_EQ(registry().get_dword(HKEY_CURRENT_USER, kStore, kClockAlarmChangedValue, &value), ERROR_SUCCESS);
        return value;
    }

    // The arrival alarms of the store (no permanent slot), by id: "ID NAME HH:MM".
    std::vector<std::string> ArrivalAlarms() {
        std::vector<std::string> alarms;
        for (const auto& record : ReadClockAlarms(registry(), host.clock().local_time())) {
            if (record->permanent != 0) continue;
            char time[8];
            std::snprintf(time, sizeof time, "%02d:%02d", static_cast<int>(record->hour),
                          static_cast<int>(record->minute));
            alarms.push_back(std::to_string(record->id) + " " + std::string(record->name.begin(), record->name.end()) +
                             " " + time);
        }
        return alarms;
    }

    Registry& registry() { return host.registry(); }

    HeadlessPlatform host;
};

TEST(ArrivalAlarmTime, HalfOfDayAndFields) {
    struct Case {
        std::u16string text;
        bool valid;
        int hour;
        int minute;
    } cases[] = {
        {u"AM 12:15", true, 0, 15},  {u"PM 12:15", true, 12, 15},
        {u"PM 11:59", true, 23, 59}, {u"AM 9:05", true, 9, 5},
        {u"PM 1:00", true, 13, 0},   {u"am 1:00", true, 13, 0},  // only "AM" itself is the morning
        {u"AM 915", true, 0, 0},                                 // no ':' reads as 0:00
        {u"PM 915", true, 12, 0},    {u"", true, 12, 0},
        {u"AM", true, 0, 0},         {u"AM 10:30 and later", true, 10, 30},  // only the first 9 bytes are read
        {u"AM 1:2:3", true, 1, 2},   {u"AM 7:75", false, 0, 0},
        {u"PM 13:00", true, 13, 0},  // a 24-hour hour passes through
        {u"PM 24:00", false, 0, 0},  {u"AM -1:00", false, 0, 0},
        {u"AM 99999:", false, 0, 0}, {u"PM 1\u00001:00", true, 12, 0},  // an embedded zero ends the text
    };
    for (const Case& c : cases) {
        AlarmClockTime time{-1, -1};
        EXPECT_EQ(ParseArrivalAlarmTime(c.text, &time), c.valid) << std::string(c.text.begin(), c.text.end());
        if (c.valid) {
            EXPECT_EQ(time.hour, c.hour) << std::string(c.text.begin(), c.text.end());
            EXPECT_EQ(time.minute, c.minute) << std::string(c.text.begin(), c.text.end());
        }
    }
}

TEST(ArrivalAlarmCodes, ContentSettingsToClockCodes) {
    const std::pair<int, int> snooze[] = {{0, 0}, {5, 1}, {10, 2}, {7, 1}};
    for (auto [in, out] : snooze) EXPECT_EQ(ClockSnoozeCode(in), out) << in;
    const std::pair<int, int> repeat[] = {{0, -1}, {2, 1}, {3, 2}, {4, 0}, {5, 3}, {10, 4}, {1, 0}};
    for (auto [in, out] : repeat) EXPECT_EQ(ClockRepeatFreqCode(in), out) << in;
    const std::pair<int, int> volume[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {0, 2}};
    for (auto [in, out] : volume) EXPECT_EQ(ClockVolumeCode(in), out) << in;
    const std::pair<int, int> profile[] = {{0, 2}, {1, 0}, {2, 1}, {3, 2}};
    for (auto [in, out] : profile) EXPECT_EQ(ClockSoundProfileCode(in), out) << in;
}

TEST(ClockAlarmIds, KeyNamesReadAsThePhoneReadsALong) {
    const std::pair<std::u16string, int32_t> cases[] = {
        {u"1048577", 1048577},
        {u" 42", 42},
        {u"-5", -5},
        {u"12x", 12},
        {u"Notes", 0},
        {u"", 0},
        {u"99999999999", INT32_MAX},
        {u"-99999999999", INT32_MIN},
    };
    for (const auto& [name, id] : cases) EXPECT_EQ(ParseClockAlarmId(name), id);
}

TEST_F(AlarmStoreTest, FirstAlarmOnAnEmptyStoreFollowsTheClocksTwoDefaults) {
    CArrivalAlarm alarm(host.platform());
    alarm.SetRingtoneList({{u"Bell_Morning.pkg", u"Morning"}, {u"Bell_Chime.pkg", u"Chime"}, {u"Mine.pkg", u"Mine"}},
                          2);
    ArrivalAlarmSettings& s = alarm.Settings();
    s.title = u"Gangnam";
    s.time = u"PM 11:59";
    s.snooze = 10;
    s.snoozeCount = 0;
    s.volume = 5;
    s.bellMode = 1;
    s.soundIndex = 2;
    s.vibrationIndex = 3;
    alarm.SetArrivalAlarm(kCity);

    EXPECT_EQ(Subkeys(kStore), (std::vector<std::u16string>{u"1048577", u"1048578", u"1048579"}));
    const std::u16string defaultPath = u"\\Windows\\" + std::u16string(BuiltinRingtonePackages()[0].fileName);
    const std::u16string defaultName = BuiltinRingtonePackages()[0].displayName;
    for (int64_t id : {0x100001, 0x100002}) {
        const std::vector<StoredValue> expected = {
            {u"Name", REG_SZ, Sz(u"")},
            {u"MorningCall Use", REG_DWORD, Dword(0)},
            {u"Use", REG_DWORD, Dword(1)},
            {u"Repeat", REG_DWORD, Dword(1)},
            {u"RepeatMask", REG_DWORD, Dword(0)},
            {u"Snooze", REG_DWORD, Dword(0)},
            {u"RepeatFreq", REG_DWORD, Dword(0)},
            {u"Sound Profile", REG_DWORD, Dword(0)},
            {u"RadioChannel", REG_DWORD, Dword(0)},
            {u"RingToneName", REG_SZ, Sz(defaultName)},
            {u"RingTonePath", REG_SZ, Sz(defaultPath)},
            {u"Hour", REG_DWORD, Dword(9)},
            {u"Minute", REG_DWORD, Dword(0)},
            {u"Vibrate", REG_DWORD, Dword(0)},
            {u"Volume", REG_DWORD, Dword(4)},
            {u"AutoPowerUp", REG_DWORD, Dword(1)},
            {u"Permanent", REG_DWORD, Dword(1)},
        };
        EXPECT_EQ(Values(RecordPath(id)), expected) << id;
    }
    const std::vector<StoredValue> added = {
        {u"Name", REG_SZ, Sz(u"Gangnam")},
        {u"MorningCall Use", REG_DWORD, Dword(1)},
        {u"Use", REG_DWORD, Dword(1)},
        {u"Repeat", REG_DWORD, Dword(1)},
        {u"RepeatMask", REG_DWORD, Dword(1u << 3)},  // Wednesday
        {u"Snooze", REG_DWORD, Dword(2)},
        {u"RepeatFreq", REG_DWORD, Dword(0xFFFFFFFF)},
        {u"Sound Profile", REG_DWORD, Dword(0)},
        {u"RadioChannel", REG_DWORD, Dword(0)},
        {u"RingToneName", REG_SZ, Sz(u"Mine")},
        {u"RingTonePath", REG_SZ, Sz(u"\\Velmar Store\\VELMAR\\Chimefold\\Mine.pkg")},
        {u"Hour", REG_DWORD, Dword(23)},
        {u"Minute", REG_DWORD, Dword(59)},
        {u"Vibrate", REG_DWORD, Dword(3)},
        {u"Volume", REG_DWORD, Dword(4)},
        {u"AutoPowerUp", REG_DWORD, Dword(1)},
        {u"Permanent", REG_DWORD, Dword(0)},
    };
    EXPECT_EQ(Values(RecordPath(0x100003)), added);
    EXPECT_EQ(Values(kStore), (std::vector<StoredValue>{{u"Changed", REG_DWORD, Dword(1)}}));

    const ClockAlarmList stored = ReadClockAlarms(registry(), host.clock().local_time());
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored.back()->id, 0x100003);
}

TEST_F(AlarmStoreTest, EachAlarmBumpsChangedOnceAndTakesTheNextId) {
    PutRecord(0x100010, 7);
    PutRecord(0x100004, 8);
    Put(kStore, kClockAlarmChangedValue, REG_DWORD, Dword(41));
    const std::vector<StoredValue> before = Values(RecordPath(0x100010));

    CArrivalAlarm alarm(host.platform());
    alarm.Settings().time = u"AM 6:30";
    alarm.SetArrivalAlarm(kCity);
    EXPECT_EQ(Changed(), 42u);
    // Another arrival's alarm.
    alarm.Settings().title = u"Another";
    alarm.SetArrivalAlarm(kCity);
    EXPECT_EQ(Changed(), 43u);

    EXPECT_EQ(Subkeys(kStore), (std::vector<std::u16string>{u"1048592", u"1048580", u"1048593", u"1048594"}));
    EXPECT_EQ(Values(RecordPath(0x100010)), before);
    // The clock's records as they were, and the two added after the largest id.
    const ClockAlarmList stored = ReadClockAlarms(registry(), host.clock().local_time());
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[0]->id, 0x100004);
    EXPECT_EQ(stored[0]->hour, 8);
    EXPECT_EQ(stored[0]->name, u"clock's own");
    EXPECT_EQ(stored[3]->id, 0x100012);
}

// An alarm set again for the same arrival (the same title) takes the new time and settings in its
// own record, before it rang and after (switched off and marked), so an arrival keeps one record.
TEST_F(AlarmStoreTest, AnAlarmSetAgainForTheSameArrivalMovesItBeforeAndAfterItRang) {
    CArrivalAlarm alarm(host.platform());
    alarm.Settings().title = u"Gangnam";
    alarm.Settings().time = u"AM 6:30";
    EXPECT_EQ(alarm.SetArrivalAlarm(kCity), ArrivalAlarmOutcome::kSet);
    alarm.Settings().time = u"AM 6:35";
    alarm.Settings().vibrationIndex = 4;
    EXPECT_EQ(alarm.SetArrivalAlarm(kCity), ArrivalAlarmOutcome::kSet);
    EXPECT_EQ(Changed(), 2u);
    EXPECT_EQ(Subkeys(kStore), (std::vector<std::u16string>{u"1048577", u"1048578", u"1048579"}));
    ClockAlarmRecord moved(host.clock().local_time());
    moved.id = 0x100003;
    ASSERT_TRUE(moved.Load(registry()));
    EXPECT_EQ(moved.hour, 6);
    EXPECT_EQ(moved.minute, 35);
    EXPECT_EQ(moved.vibrate, 4);

    moved.use = 0;
    moved.rang = true;
    ASSERT_TRUE(moved.Save(registry()));
    alarm.Settings().time = u"AM 6:40";
    EXPECT_EQ(alarm.SetArrivalAlarm(kCity), ArrivalAlarmOutcome::kSet);
    EXPECT_EQ(Subkeys(kStore), (std::vector<std::u16string>{u"1048577", u"1048578", u"1048579"}));
    ClockAlarmRecord again(host.clock().local_time());
    again.id = 0x100003;
    ASSERT_TRUE(again.Load(registry()));
    EXPECT_EQ(again.minute, 40);
    EXPECT_EQ(again.use, 1);
    EXPECT_FALSE(again.rang);
}

// The day an arrival alarm rings on is kept beside the clock's store, under the record's id, and
// the record itself holds the clock's values only: today for a time of day still ahead, tomorrow
// for one begun already (here across the month's end into a leap day). A record saved again
// without a day (its id taken by an alarm of the clock's own) leaves none behind.
TEST_F(AlarmStoreTest, AnArrivalAlarmsDayIsKeptBesideTheStore) {
    host.clock().set_local_time(platform::LocalTime{2024, 2, 28, 3, 12, 0, 0, 0});
    CArrivalAlarm alarm(host.platform());
    alarm.Settings().title = u"Gangnam";
    alarm.Settings().time = u"PM 1:00";
    alarm.SetArrivalAlarm(kCity);
    alarm.Settings().title = u"City Hall";
    alarm.Settings().time = u"AM 11:00";
    alarm.SetArrivalAlarm(kCity);
    EXPECT_EQ(Values(kArrivalAlarmDateKey), (std::vector<StoredValue>{{u"1048579", REG_DWORD, Dword(20240228)},
                                                                      {u"1048580", REG_DWORD, Dword(20240229)}}));
    EXPECT_EQ(Values(RecordPath(0x100003)).size(), 17u);
    ClockAlarmRecord loaded(host.clock().local_time());
    loaded.id = 0x100004;
    ASSERT_TRUE(loaded.Load(registry()));
    EXPECT_EQ(loaded.ringDate, 20240229);

    ClockAlarmRecord clocks(host.clock().local_time());
    clocks.id = 0x100003;
    ASSERT_TRUE(clocks.Save(registry()));
    EXPECT_EQ(Values(kArrivalAlarmDateKey), (std::vector<StoredValue>{{u"1048580", REG_DWORD, Dword(20240229)}}));
}

// "GET_ARRIVAL_ALARM" gives back the alarm stored for an arrival in the terms the content set it
// in, whatever settings it was set with: its state, its time text, its day and its settings (the
// indexes 0-based, as "ArrivedAlarm_F" reads them). Nothing is given for an arrival without one,
// or whose newest alarm was switched off without ringing; once it rang, it is given as rung.
TEST_F(AlarmStoreTest, TheAlarmStoredForAnArrivalIsGivenBackAsTheContentSetIt) {
    CArrivalAlarm alarm(host.platform());
    alarm.SetRingtoneList({{u"a.mp3", u"A"}, {u"b.mp3", u"B"}, {u"c.mp3", u"C"}}, 3);
    struct Case {
        const char16_t* time;
        std::int16_t snooze, count, volume, bellMode, sound, vibration;
        const char16_t* answer;
    };
    const Case cases[] = {
        {u"PM 3:05", 0, 0, 1, 0, 0, 0, u"SET^PM 3:05^20240313^0^0^1^0^0^0"},
        {u"AM 12:20", 5, 2, 2, 1, 1, 3, u"SET^AM 12:20^20240314^5^2^2^1^1^3"},
        {u"PM 12:00", 10, 3, 3, 2, 2, 6, u"SET^PM 12:00^20240314^10^3^3^2^2^6"},
        {u"PM 11:59", 5, 5, 4, 0, 0, 1, u"SET^PM 11:59^20240313^5^5^4^0^0^1"},
        {u"AM 9:07", 0, 10, 5, 1, 2, 2, u"SET^AM 9:07^20240314^0^10^5^1^2^2"},
    };
    for (const Case& c : cases) {
        ArrivalAlarmSettings& s = alarm.Settings();
        s.title = u"Gangnam";
        s.time = c.time;
        s.snooze = c.snooze;
        s.snoozeCount = c.count;
        s.volume = c.volume;
        s.bellMode = c.bellMode;
        s.soundIndex = c.sound;
        s.vibrationIndex = c.vibration;
        ASSERT_EQ(alarm.SetArrivalAlarm(kCity), ArrivalAlarmOutcome::kSet);
        EXPECT_EQ(alarm.StoredAlarm(u"Gangnam", kCity), c.answer) << std::string(c.answer, c.answer + 8);
    }
    EXPECT_EQ(alarm.StoredAlarm(u"City Hall", kCity), u"");

    // Switched off: rung, or missed while the program was closed.
    ClockAlarmRecord stored(host.clock().local_time());
    stored.id = 0x100003;
    ASSERT_TRUE(stored.Load(registry()));
    stored.use = 0;
    stored.rang = true;
    ASSERT_TRUE(stored.Save(registry()));
    EXPECT_EQ(alarm.StoredAlarm(u"Gangnam", kCity), u"RANG^AM 9:07^20240314^0^10^5^1^2^2");
    stored.rang = false;
    ASSERT_TRUE(stored.Save(registry()));
    EXPECT_EQ(alarm.StoredAlarm(u"Gangnam", kCity), u"");
}

// An arrival alarm is its city's: the arrivals of one name in two cities (시청 of Busan, city 1,
// and of the capital area, city 5) have an alarm each, kept beside the store by the record's id,
// and neither city's lookup or setting sees the other's. An alarm stored before cities were kept
// is the page's of any city that asks for its arrival, and set again it becomes that city's.
TEST_F(AlarmStoreTest, AnArrivalAlarmIsItsCitysAndOneWithoutACityIsAnyCitysUntilSetAgain) {
    CArrivalAlarm alarm(host.platform());
    alarm.Settings().title = u"City Hall";
    alarm.Settings().time = u"PM 3:05";
    ASSERT_EQ(alarm.SetArrivalAlarm(1), ArrivalAlarmOutcome::kSet);
    alarm.Settings().time = u"PM 4:10";
    ASSERT_EQ(alarm.SetArrivalAlarm(5), ArrivalAlarmOutcome::kSet);
    alarm.Settings().time = u"PM 4:15";  // the capital's moved, Busan's kept
    ASSERT_EQ(alarm.SetArrivalAlarm(5), ArrivalAlarmOutcome::kSet);
    EXPECT_EQ(Values(kArrivalAlarmCityKey),
              (std::vector<StoredValue>{{u"1048579", REG_DWORD, Dword(1)}, {u"1048580", REG_DWORD, Dword(5)}}));
    struct Case {
        std::int32_t city;
        const char16_t* answer;
    };
    const Case cases[] = {
        {1, u"SET^PM 3:05^20240313^0^0^3^0^0^0"},
        {5, u"SET^PM 4:15^20240313^0^0^3^0^0^0"},
        {2, u""},
    };
    for (const Case& c : cases) EXPECT_EQ(alarm.StoredAlarm(u"City Hall", c.city), c.answer) << c.city;

    // Stored before cities were kept: no city beside it.
    ClockAlarmRecord older = ArrivalRecord(u"Central", 17, 0, 20240313);
    ASSERT_TRUE(older.Save(registry()));
    EXPECT_EQ(alarm.StoredAlarm(u"Central", 1), u"SET^PM 5:00^20240313^0^0^5^1^0^0");
    EXPECT_EQ(alarm.StoredAlarm(u"Central", 3), u"SET^PM 5:00^20240313^0^0^5^1^0^0");
    alarm.Settings().title = u"Central";
    alarm.Settings().time = u"PM 5:30";
    ASSERT_EQ(alarm.SetArrivalAlarm(3), ArrivalAlarmOutcome::kSet);
    ASSERT_TRUE(older.Load(registry()));
    EXPECT_EQ(older.minute, 30);
    EXPECT_EQ(older.city, 3);
    EXPECT_EQ(alarm.StoredAlarm(u"Central", 1), u"");
}

// A rung alarm is said to have rung on the day of its ring only; on a later day its arrival has
// none, and the page proposes the arrival's time anew.
TEST_F(AlarmStoreTest, ARungAlarmIsGivenBackOnTheDayOfItsRingOnly) {
    struct Case {
        std::int32_t ringDate;
        const char16_t* answer;
    };
    const Case cases[] = {
        {20240313, u"RANG^AM 9:07^20240313^0^0^5^1^0^0"},  // rang this morning
        {20240312, u""},                                   // rang yesterday
        {0, u""},                                          // rang on a day not kept
    };
    CArrivalAlarm alarm(host.platform());
    for (const Case& c : cases) {
        ClockAlarmRecord rung = ArrivalRecord(u"Gangnam", 9, 7, c.ringDate);
        rung.use = 0;
        rung.rang = true;
        ASSERT_TRUE(rung.Save(registry()));
        EXPECT_EQ(alarm.StoredAlarm(u"Gangnam", kCity), c.answer) << c.ringDate;
    }
}

// The index beside the store only points the way. Where the clock removed the record it names,
// renamed it, took it for one of its own or stored a newer alarm of the arrival behind it, and
// where the alarms were stored before the index was kept, the page is answered and a set again
// moves or adds the arrival's alarm as a reading of the whole store finds it (of two switched on,
// the one that rings first, the other switched off), and no other alarm changes. The look that read the store whole writes the index anew, so the next look reads only
// the arrival's record again.
TEST_F(AlarmStoreTest, TheIndexOnlyPointsTheWayWhenTheClockChangedTheStoreBehindIt) {
    struct Case {
        const char* what;
        std::function<void()> change;
        const char16_t* answer;          // Gangnam's page after the change
        std::vector<std::string> after;  // the arrival alarms once Gangnam's is set again for 5 PM
    };
    const Case cases[] = {
        {"removed",
         [this] { registry().delete_key(HKEY_CURRENT_USER, RecordPath(0x100003)); },
         u"",
         {"1048580 City Hall 16:10", "1048581 Gangnam 17:00"}},
        {"renamed",
         [this] { Put(RecordPath(0x100003), u"Name", REG_SZ, Sz(u"Seoul")); },
         u"",
         {"1048579 Seoul 15:05", "1048580 City Hall 16:10", "1048581 Gangnam 17:00"}},
        {"taken for the clock's own",
         [this] { Put(RecordPath(0x100003), u"Permanent", REG_DWORD, Dword(1)); },
         u"",
         {"1048580 City Hall 16:10", "1048581 Gangnam 17:00"}},
        {"a newer one stored",
         [this] {
             ClockAlarmRecord newer = ArrivalRecord(u"Gangnam", 18, 30, 20240313);
             newer.id = 0x100010;
             newer.city = kCity;
             ASSERT_TRUE(newer.Save(registry()));
         },
         u"SET^PM 3:05^20240313^0^0^3^0^0^0",
         {"1048579 Gangnam 17:00", "1048580 City Hall 16:10", "1048592 Gangnam 18:30"}},
        {"stored before the index",
         [this] {
             for (const char16_t* key : {kArrivalAlarmIndexKey, kArrivalAlarmIndexMarkKey}) {
                 ASSERT_EQ(registry().delete_key(HKEY_CURRENT_USER, key), ERROR_SUCCESS);
             }
         },
         u"SET^PM 3:05^20240313^0^0^3^0^0^0",
         {"1048579 Gangnam 17:00", "1048580 City Hall 16:10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        registry().delete_key(HKEY_CURRENT_USER, u"Software\\Halvorn");
        CArrivalAlarm alarm(host.platform());
        for (const auto& [title, time] : {std::pair{u"Gangnam", u"PM 3:05"}, std::pair{u"City Hall", u"PM 4:10"}}) {
            alarm.Settings().title = title;
            alarm.Settings().time = time;
            ASSERT_EQ(alarm.SetArrivalAlarm(kCity), ArrivalAlarmOutcome::kSet);
        }
        c.change();
        EXPECT_EQ(alarm.StoredAlarm(u"Gangnam", kCity), c.answer);
        alarm.Settings().title = u"Gangnam";
        alarm.Settings().time = u"PM 5:00";
        ASSERT_EQ(alarm.SetArrivalAlarm(kCity), ArrivalAlarmOutcome::kSet);
        EXPECT_EQ(ArrivalAlarms(), c.after);
        int switchedOn = 0;
        for (const auto& record : ReadClockAlarms(registry(), host.clock().local_time())) {
            switchedOn += record->permanent == 0 && record->name == u"Gangnam" && record->use != 0 ? 1 : 0;
        }
        EXPECT_EQ(switchedOn, 1);

        const std::uint64_t before = registry().traffic().values_read;
        EXPECT_EQ(alarm.StoredAlarm(u"Gangnam", kCity), u"SET^PM 5:00^20240313^0^0^3^0^0^0");
        // The record's values and a few of the index's: less than a second record's worth.
        EXPECT_LT(registry().traffic().values_read - before, 2 * Values(RecordPath(0x100001)).size());
    }
}

// A mark beside the index whose next id no record can take (a damaged value) refuses no alarm: the
// store is read whole and the new arrival takes the id after the store's last.
TEST_F(AlarmStoreTest, AMarkWhoseNextIdIsPastTheIdsRefusesNoAlarm) {
    CArrivalAlarm alarm(host.platform());
    for (const auto& [title, time] : {std::pair{u"Gangnam", u"PM 3:05"}, std::pair{u"City Hall", u"PM 4:10"}}) {
        alarm.Settings().title = title;
        alarm.Settings().time = time;
        ASSERT_EQ(alarm.SetArrivalAlarm(kCity), ArrivalAlarmOutcome::kSet);
    }
    Put(kArrivalAlarmIndexMarkKey, u"NextId", REG_DWORD, Dword(0xFFFFFFFFu));
    alarm.Settings().title = u"Jamsil";
    alarm.Settings().time = u"PM 5:00";
    EXPECT_EQ(alarm.SetArrivalAlarm(kCity), ArrivalAlarmOutcome::kSet);
    EXPECT_EQ(ArrivalAlarms(),
              (std::vector<std::string>{"1048579 Gangnam 15:05", "1048580 City Hall 16:10", "1048581 Jamsil 17:00"}));
}

// A title is a value's text, never part of a key's or value's name: titles with the registry's
// separator, with a name of the store's own, as long as the clock's buffer holds, choose no key or
// value of their own. The index holds a short name of the city and a hash per arrival, and each
// page is answered as a reading of the whole store answers it. A title the clock cannot give back
// (longer than its buffer, or with a zero inside) sets no alarm: its page would never show it.
TEST_F(AlarmStoreTest, NoTitleChoosesAKeyOrValueOfItsOwn) {
    const struct {
        std::u16string title;
        bool kept;
    } titles[] = {
        {u"Seoul\\Station", true},
        {u"..\\..\\Clock\\Alarm\\1048577", true},
        {u"Changed", true},
        {u"", true},
        {std::u16string(259, u'역'), true},
        {std::u16string(300, u'x'), false},
        {std::u16string(u"a\0b", 3), false},
        {u"5-0123456789abcdef", true},
    };
    CArrivalAlarm alarm(host.platform());
    for (const auto& [title, kept] : titles) {
        alarm.Settings().title = title;
        for (const char16_t* time : {u"PM 3:05", u"PM 3:10"}) {
            alarm.Settings().time = time;
            ASSERT_EQ(alarm.SetArrivalAlarm(kCity), kept ? ArrivalAlarmOutcome::kSet : ArrivalAlarmOutcome::kNotSet);
        }
    }
    EXPECT_EQ(Changed(), 12u);
    for (const std::u16string& name : Subkeys(kStore)) {
        EXPECT_EQ(name.find_first_not_of(u"0123456789"), std::u16string::npos) << name.size();
    }
    std::vector<std::u16string> beside = Subkeys(u"Software\\Halvorn\\Tramwise");
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::u16string>{u"AlarmCity", u"AlarmDate", u"AlarmIndex", u"AlarmIndexMark"}));
    for (const std::u16string& key : beside) {
        EXPECT_TRUE(Subkeys(u"Software\\Halvorn\\Tramwise\\" + key).empty());
    }
    for (const StoredValue& entry : Values(kArrivalAlarmIndexKey)) {
        ASSERT_EQ(entry.name.size(), 18u);
        EXPECT_EQ(entry.name.substr(0, 2), u"5-");
        EXPECT_EQ(entry.name.find_first_not_of(u"0123456789abcdef", 2), std::u16string::npos);
    }

    std::vector<std::u16string> pages;
    for (const auto& entry : titles) pages.push_back(entry.title);
    pages.push_back(u"a");  // the name the title with a zero inside would be read back under
    for (const std::u16string& page : pages) {
        SCOPED_TRACE(page.size());
        const std::u16string answer = alarm.StoredAlarm(page, kCity);
        for (const char16_t* key : {kArrivalAlarmIndexKey, kArrivalAlarmIndexMarkKey}) {
            registry().delete_key(HKEY_CURRENT_USER, key);
        }
        EXPECT_EQ(answer, alarm.StoredAlarm(page, kCity));
    }
    // Each title the clock gives back keeps one alarm; the others keep none.
    std::map<std::u16string, int> records;
    for (const auto& record : ReadClockAlarms(registry(), host.clock().local_time())) {
        if (record->permanent == 0) ++records[record->name];
    }
    const std::map<std::u16string, int> expected = {
        {u"Seoul\\Station", 1},
        {u"..\\..\\Clock\\Alarm\\1048577", 1},
        {u"Changed", 1},
        {u"", 1},
        {std::u16string(259, u'역'), 1},
        {u"5-0123456789abcdef", 1},
    };
    EXPECT_EQ(records, expected);
}

// The record a set hands the ringer is the one a reading of the store gives back once it is
// saved: a text longer than the clock's buffer, or with a zero inside, reads back as the store
// gives it, so the ringer rings the alarm as it would after reading the store.
TEST_F(AlarmStoreTest, ARecordAsReadIsTheRecordTheStoreGivesBack) {
    struct Case {
        const char* what;
        std::u16string name;
        std::u16string ringTonePath;
    };
    const Case cases[] = {
        {"plain", u"Gangnam", u"\\Windows\\Bell_Morning.pkg"},
        {"as long as the buffer holds", std::u16string(259, u'역'), u"\\Windows\\Bell_Morning.pkg"},
        {"longer", std::u16string(260, u'x'), std::u16string(400, u'p')},
        {"a zero inside", std::u16string(u"a\0b", 3), std::u16string(u"\\Windows\\\0x", 11)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClockAlarmRecord record = ArrivalRecord(c.name, 21, 5, 20240313);
        record.ringTonePath = c.ringTonePath;
        record.city = kCity;
        record.rang = true;
        ASSERT_TRUE(record.Save(registry()));
        ClockAlarmRecord read(host.clock().local_time());
        read.id = record.id;
        ASSERT_TRUE(read.Load(registry()));
        const ClockAlarmRecord handed = record.AsRead(host.clock().local_time());
        const auto stored = [](const ClockAlarmRecord& r) {
            std::vector<StoredValue> values;
            for (const auto& [name, value] : r.Values()) values.push_back({name, value.type, value.data});
            return values;
        };
        EXPECT_EQ(stored(handed), stored(read));
        EXPECT_EQ(std::tie(handed.id, handed.ringDate, handed.rang, handed.city),
                  std::tie(read.id, read.ringDate, read.rang, read.city));
    }
}

TEST_F(AlarmStoreTest, MalformedRecordIsReadAsFarAsSoundAndLeftIntact) {
    const std::u16string path = RecordPath(0x100020);
    Put(path, u"Name", REG_DWORD, Dword(5));                    // wrong type
    Put(path, u"Hour", REG_SZ, Sz(u"7"));                       // wrong type
    Put(path, u"Minute", REG_DWORD, {30, 0});                   // too short
    Put(path, u"Volume", REG_DWORD, {1, 0, 0, 0, 0, 0, 0, 0});  // too long
    Put(path, u"Use", REG_DWORD, Dword(0));
    Put(path, u"RingToneName", REG_SZ, {u'A', 0, u'B', 0, u'C'});       // odd size, no terminator
    Put(path, u"RingTonePath", REG_SZ, Sz(std::u16string(300, u'x')));  // longer than the clock reads
    Put(kStore + u"\\Notes", u"Text", REG_SZ, Sz(u"not an alarm"));
    const std::vector<StoredValue> before = Values(path);

    ClockAlarmList list;
    const LocalTime now = host.clock().local_time();
    LoadClockAlarms(registry(), now, list);
    ASSERT_EQ(list.size(), 1u);  // "Notes" reads as id 0, whose key does not exist
    const ClockAlarmRecord defaults(now);
    const ClockAlarmRecord& r = *list[0];
    EXPECT_EQ(r.id, 0x100020);
    EXPECT_EQ(r.use, 0);
    EXPECT_EQ(r.name, defaults.name);
    EXPECT_EQ(r.hour, defaults.hour);
    EXPECT_EQ(r.minute, defaults.minute);
    EXPECT_EQ(r.volume, defaults.volume);
    EXPECT_EQ(r.ringToneName, u"AB");
    EXPECT_EQ(r.ringTonePath, defaults.ringTonePath);

    ClockAlarmRecord* added = AddClockAlarm(registry(), list, defaults);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->id, 0x100021);
    EXPECT_EQ(Values(path), before);
    EXPECT_EQ(Values(kStore + u"\\Notes"), (std::vector<StoredValue>{{u"Text", REG_SZ, Sz(u"not an alarm")}}));
}

TEST_F(AlarmStoreTest, AddNeverOverwritesAnAlarmMissingFromTheList) {
    PutRecord(0x100001, 6);
    const std::vector<StoredValue> before = Values(RecordPath(0x100001));
    ClockAlarmList list;  // the caller's list does not know 0x100001
    ClockAlarmRecord* added = AddClockAlarm(registry(), list, ClockAlarmRecord(host.clock().local_time()));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->id, 0x100002);
    EXPECT_EQ(Values(RecordPath(0x100001)), before);
    EXPECT_EQ(Changed(), 1u);
}

TEST_F(AlarmStoreTest, NoIdLeftAddsNothing) {
    PutRecord(INT32_MAX, 6);
    Put(kStore, kClockAlarmChangedValue, REG_DWORD, Dword(9));
    CArrivalAlarm alarm(host.platform());
    alarm.Settings().time = u"AM 6:30";
    alarm.SetArrivalAlarm(kCity);
    EXPECT_EQ(Subkeys(kStore), (std::vector<std::u16string>{u"2147483647"}));
    EXPECT_EQ(Changed(), 9u);
}

TEST_F(AlarmStoreTest, TimeThatIsNoTimeOfDayWritesNothing) {
    CArrivalAlarm alarm(host.platform());
    alarm.Settings().time = u"AM 7:75";
    alarm.SetArrivalAlarm(kCity);
    RegKey key = 0;
    EXPECT_EQ(registry().open_key(HKEY_CURRENT_USER, kStore, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(host.debug().lines().empty());
}

TEST_F(AlarmStoreTest, ChangedOfAnotherTypeRestartsFromOne) {
    PutRecord(0x100001, 6);
    Put(kStore, kClockAlarmChangedValue, REG_SZ, Sz(u"7"));
    BumpClockAlarmChanged(registry());
    EXPECT_EQ(Changed(), 1u);
    Put(kStore, kClockAlarmChangedValue, REG_DWORD, Dword(0xFFFFFFFF));
    BumpClockAlarmChanged(registry());
    EXPECT_EQ(Changed(), 0u);
}

// A store that refuses to write one value name, as a full or failing medium would.
class FailingStore : public MemoryRegistryStore {
public:
    RegResult set_value(RegKey root, const std::u16string& path, const std::u16string& name,
                        const RegistryValue& value) override {
        if (name == u"Volume") return ERROR_CANTWRITE;
        return MemoryRegistryStore::set_value(root, path, name, value);
    }
};

TEST(ClockAlarmSave, RecordThatCannotBeSavedIsNotCounted) {
    FailingStore store;
    Registry registry(store, nullptr);
    HeadlessClock clock;
    ClockAlarmList list;
    LoadClockAlarms(registry, clock.local_time(), list);  // the defaults fail to save as well
    ASSERT_EQ(list.size(), 2u);
    ClockAlarmRecord* added = AddClockAlarm(registry, list, ClockAlarmRecord(clock.local_time()));
    ASSERT_NE(added, nullptr);
    EXPECT_FALSE(added->Save(registry));
    uint32_t changed = 0;
    EXPECT_NE(registry.get_dword(HKEY_CURRENT_USER, kClockAlarmStoreKey, kClockAlarmChangedValue, &changed),
              ERROR_SUCCESS);
}

// A store that can be made to fail as a disk that fills fails (every write of a unit taken, and
// its commit not), or to answer the writes of one value of the clock's records as done without
// keeping them, as a file whose index lost rows takes writes it does not give back.
class UnreliableStore : public MemoryRegistryStore {
public:
    bool failCommits = false;
    std::u16string forgets;
    RegResult end_batch(bool keep) override {
        if (!failCommits || !keep) return MemoryRegistryStore::end_batch(keep);
        MemoryRegistryStore::end_batch(false);
        return ERROR_CANTWRITE;
    }
    RegResult set_value(RegKey root, const std::u16string& path, const std::u16string& name,
                        const RegistryValue& value) override {
        if (!forgets.empty() && name == forgets && path.rfind(kStore + u"\\", 0) == 0) return ERROR_SUCCESS;
        return MemoryRegistryStore::set_value(root, path, name, value);
    }
};

// An alarm whose unit the store does not keep, or that the store does not give back as the page
// asks for it, is not set, whether it was to be added or to move the arrival's alarm: the answer
// says so, "Changed" stays, and the arrival's page is given the alarm stored before. An alarm the
// store took and does not give back is told of once (a unit not kept is told by the registry).
TEST(ClockAlarmSave, AnAlarmWhoseUnitIsNotKeptIsNotSet) {
    struct Case {
        const char* what;
        bool failCommits;
        const char16_t* forgets;
        bool setBefore;
        const char16_t* stored;
    };
    const Case cases[] = {
        {"a new alarm", true, u"", false, u""},
        {"the arrival's alarm moved", true, u"", true, u"SET^AM 6:30^20240314^0^0^3^0^0^0"},
        {"a new alarm's minute not given back", false, u"Minute", false, u""},
        {"a new alarm's name not given back", false, u"Name", false, u""},
        {"the arrival's alarm moved, its minute not given back", false, u"Minute", true,
         u"SET^AM 6:30^20240314^0^0^3^0^0^0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UnreliableStore store;
        HeadlessPlatform host(std::filesystem::current_path(), &store);
        host.clock().set_local_time(LocalTime{2024, 3, 13, 0, 14, 27, 0, 0});
        CArrivalAlarm alarm(host.platform());
        std::vector<std::string> told;
        alarm.SetStoreProblemListener([&told](const std::string& why) { told.push_back(why); });
        alarm.Settings().title = u"Gangnam";
        if (c.setBefore) {
            alarm.Settings().time = u"AM 6:30";
            ASSERT_EQ(alarm.SetArrivalAlarm(kCity), ArrivalAlarmOutcome::kSet);
        }
        uint32_t before = 0, after = 0;
        host.registry().get_dword(HKEY_CURRENT_USER, kStore, kClockAlarmChangedValue, &before);
        store.failCommits = c.failCommits;
        store.forgets = c.forgets;
        alarm.Settings().time = u"AM 6:45";
        EXPECT_EQ(alarm.SetArrivalAlarm(kCity), ArrivalAlarmOutcome::kNotSet);
        store.failCommits = false;
        store.forgets.clear();
        EXPECT_EQ(told.size(), c.failCommits ? 0u : 1u);
        EXPECT_EQ(alarm.StoredAlarm(u"Gangnam", kCity), c.stored);
        host.registry().get_dword(HKEY_CURRENT_USER, kStore, kClockAlarmChangedValue, &after);
        EXPECT_EQ(after, before);
    }
}

// A stored alarm whose hour or minute is no time of day is no alarm the page can show: the page
// of its arrival is given none, as for an arrival without one. The alarms are for the day after
// the clock's, so every time of day is still ahead.
TEST_F(AlarmStoreTest, AStoredTimeThatIsNoTimeOfDayIsNotGivenBack) {
    struct Case {
        int32_t hour, minute;
        const char16_t* answer;
    };
    const Case cases[] = {
        {0, 0, u"SET^AM 12:00^20240314^0^0^5^1^0^0"},
        {23, 59, u"SET^PM 11:59^20240314^0^0^5^1^0^0"},
        {24, 0, u""},
        {-1, 0, u""},
        {12, 60, u""},
        {12, -1, u""},
        {INT32_MIN, 0, u""},
        {0, INT32_MAX, u""},
    };
    CArrivalAlarm alarm(host.platform());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hour) + ":" + std::to_string(c.minute));
        ClockAlarmRecord record(host.clock().local_time());
        record.id = 0x100003;
        record.name = u"Gangnam";
        record.hour = c.hour;
        record.minute = c.minute;
        record.ringDate = 20240314;
        ASSERT_TRUE(record.Save(registry()));
        EXPECT_EQ(alarm.StoredAlarm(u"Gangnam", kCity), c.answer);
    }
}

TEST(ArrivalAlarmRingtones, PathsAndNamesByIndex) {
    HeadlessPlatform host;
    CArrivalAlarm alarm(host.platform());
    alarm.SetRingtoneList({{u"A.pkg", u"A"}, {u"B.pkg", u"B"}}, 1);
    std::u16string text;
    EXPECT_TRUE(alarm.GetRingtonePath(0, &text));
    EXPECT_EQ(text, u"\\Windows\\A.pkg");
    EXPECT_TRUE(alarm.GetRingtonePath(1, &text));
    EXPECT_EQ(text, u"\\Velmar Store\\VELMAR\\Chimefold\\B.pkg");
    EXPECT_FALSE(alarm.GetRingtonePath(2, &text));
    EXPECT_EQ(text, u"\\Velmar Store\\VELMAR\\Chimefold\\");
    EXPECT_FALSE(alarm.GetRingtonePath(-1, &text));
    EXPECT_EQ(text, u"\\Windows\\");
    EXPECT_TRUE(alarm.GetRingtoneName(1, &text));
    EXPECT_EQ(text, u"B");
    EXPECT_FALSE(alarm.GetRingtoneName(2, &text));
}

}  // namespace
