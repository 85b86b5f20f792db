// The clock's alarms a run of the program left in its registry file, read back as the clock
// reads them, and how many values each alarm's key holds.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/ClockAlarmRecord.h"
#include "app/shell/ClockAlarmRinger.h"
#include "content_input.h"
#include "platform/registry.h"
#include "platform/registry_sqlite.h"
#include "script_compiler.h"

namespace program_test {

constexpr int kAlarmMinuteFieldX = 330, kAlarmMinuteFieldY = 240;  // arrival alarm: the minute
constexpr int kAlarmBackX = 240, kAlarmBackY = 602;                // arrival alarm: "돌아가기"

// The capital area's route from 서울역 to `arrival`, typed, and its alarm page opened.
inline std::string AlarmPageOfRouteTo(const std::string& arrival) {
    return Tap(kCapitalAreaX, kCapitalAreaY) + ", " + TakeTypedStation("서울역") + ", " + TakeTypedStation(arrival) +
           ", " + Tap(kAlarmButtonX, kAlarmButtonY);
}

// From an alarm page back to the route and the station entry, `arrival` typed into the arrival
// slot, and the alarm page of the route to it opened.
inline std::string AlarmPageOfAnotherArrival(const std::string& arrival) {
    constexpr int kRouteBackX = 240, kRouteBackY = 600;      // route result: "돌아가기"
    constexpr int kArrivalSlotX = 354, kArrivalSlotY = 162;  // station entry: "도착"
    return Tap(kAlarmBackX, kAlarmBackY) + ", " + Tap(kRouteBackX, kRouteBackY) + ", " +
           Tap(kArrivalSlotX, kArrivalSlotY) + ", " + TakeTypedStation(arrival) + ", " +
           Tap(kAlarmButtonX, kAlarmButtonY);
}

// On the alarm page: the minute (two digits, of the proposed hour) typed and "알람 설정".
inline std::string AlarmSetAtMinute(const std::string& minute) {
    return Tap(kAlarmMinuteFieldX, kAlarmMinuteFieldY) + ", " + Type({minute.substr(0, 1), minute.substr(1, 1)}) +
           ", " + Tap(kAlarmConfirmX, kAlarmConfirmY);
}

// A movie (written into `folder`) that sets alarms one every six frames: the nth setting is of
// arrival `titles[n % titles.size()]` at minute `minutes[n % minutes.size()]` past 9 AM, `count`
// settings in all (-1: for ever). Each is traced before it is asked for ("save TITLE^AM 9:0M").
inline std::filesystem::path WriteAlarmSettingMovie(const std::filesystem::path& folder,
                                                    const std::vector<std::string>& titles,
                                                    const std::vector<int>& minutes, int count) {
    std::string titleList, minuteList;
    for (const std::string& title : titles) titleList += (titleList.empty() ? "\"" : ", \"") + title + "\"";
    for (const int minute : minutes) minuteList += (minuteList.empty() ? "" : ", ") + std::to_string(minute);
    const std::string source = "var titles = [" + titleList + "];\nvar minutes = [" + minuteList +
                               "];\nvar count = " + std::to_string(count) + R"(;
var n = 0;
var f = 0;
_root.onEnterFrame = function() {
    f++;
    if (f % 6 != 0 || n == count) return;
    var a = titles[n % titles.length];
    var t = "AM 9:" + (minutes[n % minutes.length] < 10 ? "0" : "") + minutes[n % minutes.length];
    trace("save " + a + "^" + t);
    pellux_DataInterface("A", "SubwayClass.ArrivedAlarm_F", "title^time", "11", 1, 0, "A", a, t);
    PXExt.command("SET_ARRIVAL_ALARM", "");
    n++;
};
)";
    const ascript::CompileResult code = ascript::compile_script(source, "alarms.as");
    EXPECT_TRUE(code.ok) << code.error.text();
    const std::filesystem::path file = folder / "alarms.swf";
    WriteActionMovie(file, code.code);
    return file;
}

// The store's "Changed" counter in `registryFile`; -1 when it cannot be read.
inline std::int64_t StoredAlarmsChanged(const std::filesystem::path& registryFile) {
    std::string error;
    std::unique_ptr<platform::SqliteRegistryStore> store = platform::SqliteRegistryStore::open(registryFile, &error);
    if (store == nullptr) return -1;
    platform::Registry registry(*store, nullptr);
    std::uint32_t changed = 0;
    if (registry.get_dword(platform::HKEY_CURRENT_USER, kClockAlarmStoreKey, kClockAlarmChangedValue, &changed) !=
        platform::ERROR_SUCCESS) {
        return -1;
    }
    return changed;
}

// The records of the clock's store in `registryFile`, sorted by id; empty when the file cannot
// be opened.
inline ClockAlarmList StoredClockAlarms(const std::filesystem::path& registryFile) {
    std::string error;
    std::unique_ptr<platform::SqliteRegistryStore> store = platform::SqliteRegistryStore::open(registryFile, &error);
    if (store == nullptr) return {};
    platform::Registry registry(*store, nullptr);
    return ReadClockAlarms(registry, platform::LocalTime{});
}

// The number of values under each alarm's key, by the key's name.
inline std::map<std::u16string, int> StoredAlarmValueCounts(const std::filesystem::path& registryFile) {
    std::map<std::u16string, int> counts;
    std::string error;
    std::unique_ptr<platform::SqliteRegistryStore> store = platform::SqliteRegistryStore::open(registryFile, &error);
    if (store == nullptr) return counts;
    std::u16string name;
    for (std::uint32_t i = 0;
         store->subkey_at(platform::HKEY_CURRENT_USER, kClockAlarmStoreKey, i, &name) == platform::ERROR_SUCCESS; ++i) {
        const std::u16string path = std::u16string(kClockAlarmStoreKey) + u"\\" + name;
        int values = 0;
        std::u16string valueName;
        platform::RegistryValue value;
        while (store->value_at(platform::HKEY_CURRENT_USER, path, static_cast<std::uint32_t>(values), &valueName,
                               &value) == platform::ERROR_SUCCESS) {
            ++values;
        }
        counts[name] = values;
    }
    return counts;
}

}  // namespace program_test
