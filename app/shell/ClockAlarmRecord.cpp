#include "app/shell/ClockAlarmRecord.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/shell/ArrivalAlarmIndex.h"
#include "app/shell/RingtonePackages.h"

using platform::ERROR_NO_MORE_ITEMS;
using platform::ERROR_SUCCESS;
using platform::HKEY_CURRENT_USER;
using platform::Registry;
using platform::RegKey;

namespace {

// One value of a record: either a DWORD or a text member.
struct RecordValue {
    const char16_t* name;
    std::int32_t ClockAlarmRecord::*dword;
    std::u16string ClockAlarmRecord::*text;
};

// The clock's value names, in the order the records are written.
constexpr RecordValue kRecordValues[] = {
    {u"Name", nullptr, &ClockAlarmRecord::name},
    {u"MorningCall Use", &ClockAlarmRecord::morningCallUse, nullptr},
    {u"Use", &ClockAlarmRecord::use, nullptr},
    {u"Repeat", &ClockAlarmRecord::repeat, nullptr},
    {u"RepeatMask", &ClockAlarmRecord::repeatMask, nullptr},
    {u"Snooze", &ClockAlarmRecord::snooze, nullptr},
    {u"RepeatFreq", &ClockAlarmRecord::repeatFreq, nullptr},
    {u"Sound Profile", &ClockAlarmRecord::soundProfile, nullptr},
    {u"RadioChannel", &ClockAlarmRecord::radioChannel, nullptr},
    {u"RingToneName", nullptr, &ClockAlarmRecord::ringToneName},
    {u"RingTonePath", nullptr, &ClockAlarmRecord::ringTonePath},
    {u"Hour", &ClockAlarmRecord::hour, nullptr},
    {u"Minute", &ClockAlarmRecord::minute, nullptr},
    {u"Vibrate", &ClockAlarmRecord::vibrate, nullptr},
    {u"Volume", &ClockAlarmRecord::volume, nullptr},
    {u"AutoPowerUp", &ClockAlarmRecord::autoPowerUp, nullptr},
    {u"Permanent", &ClockAlarmRecord::permanent, nullptr},
};

// A text counts when it is REG_SZ and fits the clock's buffer; it ends at its first zero (or at
// its last whole character when the zero is missing).
bool TextOf(const platform::RegistryValue& value, std::u16string* out) {
    if (value.type != platform::REG_SZ || value.data.size() > kClockAlarmTextLimit * 2) return false;
    std::u16string text;
    for (std::size_t i = 0; i + 1 < value.data.size(); i += 2) {
        const char16_t c = static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8));
        if (c == u'\0') break;
        text.push_back(c);
    }
    *out = std::move(text);
    return true;
}

// The DWORD named `name` of the key beside the store at `path`.
bool ReadBeside(Registry& registry, const char16_t* path, std::u16string_view name, std::uint32_t* out) {
    RegKey beside = 0;
    if (registry.open_key(HKEY_CURRENT_USER, path, &beside) != ERROR_SUCCESS) return false;
    const bool read = ReadClockAlarmDword(registry, beside, name, out);
    registry.close_key(beside);
    return read;
}

// The DWORDs of a key beside the store, by their folded names (ids in decimal).
std::unordered_map<std::u16string, std::uint32_t> DwordsOfKey(Registry& registry, const char16_t* path) {
    std::unordered_map<std::u16string, std::uint32_t> dwords;
    RegKey key = 0;
    if (registry.open_key(HKEY_CURRENT_USER, path, &key) != ERROR_SUCCESS) return dwords;
    std::vector<platform::RegistryKeyValues> keys;
    if (registry.enum_key_values(key, &keys) == ERROR_SUCCESS && !keys.empty()) {
        for (const auto& [name, value] : keys.front().values) {
            std::uint32_t dword = 0;
            if (ClockAlarmDword(value, &dword)) dwords.emplace(platform::registry_fold(name), dword);
        }
    }
    registry.close_key(key);
    return dwords;
}

std::u16string DecimalText(std::int64_t value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// "Software\Halvorn\Clock\Alarm\<id>".
std::u16string RecordPath(std::int64_t id) { return std::u16string(kClockAlarmStoreKey) + u"\\" + DecimalText(id); }

constexpr std::int64_t kDayMs = 24 * 60 * 60 * 1000;

// A value of the record's beside the store (its date, its ring mark): written when it has one;
// otherwise one left there by an earlier record of the same id is removed, so that it is not
// taken for this record's.
bool SaveBeside(Registry& registry, const char16_t* path, std::int32_t id, std::int32_t value) {
    const std::u16string name = DecimalText(id);
    RegKey beside = 0;
    if (value != 0) {
        if (registry.create_key(HKEY_CURRENT_USER, path, &beside) != ERROR_SUCCESS) return false;
        const bool written = registry.set_dword(beside, name, static_cast<std::uint32_t>(value)) == ERROR_SUCCESS;
        registry.close_key(beside);
        return written;
    }
    if (registry.open_key(HKEY_CURRENT_USER, path, &beside) != ERROR_SUCCESS) return true;
    std::uint32_t size = 0;
    const bool kept = registry.query_value(beside, name, nullptr, nullptr, &size) == ERROR_SUCCESS;
    const bool removed = !kept || registry.delete_value(beside, name) == ERROR_SUCCESS;
    registry.close_key(beside);
    return removed;
}

// The clock's value names folded, as the store compares them.
const std::vector<std::u16string>& FoldedRecordValueNames() {
    static const std::vector<std::u16string> names = [] {
        std::vector<std::u16string> folded;
        for (const RecordValue& value : kRecordValues) folded.push_back(platform::registry_fold(value.name));
        return folded;
    }();
    return names;
}

// The bytes of a REG_SZ as the registry writes a text: UTF-16 with its terminating zero.
platform::RegistryValue TextValue(const std::u16string& text) {
    platform::RegistryValue value;
    value.type = platform::REG_SZ;
    for (const char16_t c : text) {
        value.data.push_back(static_cast<std::uint8_t>(c & 0xFF));
        value.data.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    value.data.insert(value.data.end(), {0, 0});
    return value;
}

platform::RegistryValue DwordValue(std::uint32_t dword) {
    platform::RegistryValue value;
    value.type = platform::REG_DWORD;
    value.data = {static_cast<std::uint8_t>(dword), static_cast<std::uint8_t>(dword >> 8),
                  static_cast<std::uint8_t>(dword >> 16), static_cast<std::uint8_t>(dword >> 24)};
    return value;
}

}  // namespace

bool ClockAlarmDword(const platform::RegistryValue& value, std::uint32_t* out) {
    if (value.type != platform::REG_DWORD || value.data.size() != 4) return false;
    const std::vector<std::uint8_t>& b = value.data;
    *out = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    return true;
}

bool ReadClockAlarmDword(Registry& registry, RegKey key, std::u16string_view name, std::uint32_t* out) {
    std::uint8_t bytes[4] = {};
    std::uint32_t size = sizeof bytes;
    platform::RegistryValue value;
    if (registry.query_value(key, name, &value.type, bytes, &size) != ERROR_SUCCESS) return false;
    value.data.assign(bytes, bytes + size);
    return ClockAlarmDword(value, out);
}

std::uint32_t ClockAlarmChangedCount(Registry& registry, RegKey store) {
    std::uint32_t changed = 0;
    return ReadClockAlarmDword(registry, store, kClockAlarmChangedValue, &changed) ? changed : 0;
}

std::int32_t ClockAlarmDate(std::int64_t day) {
    const platform::LocalTime date = platform::local_time_from_epoch_ms(day * kDayMs);
    return static_cast<std::int32_t>(date.year * 10000 + date.month * 100 + date.day);
}

std::int32_t ClockAlarmDateAt(std::int64_t momentMs) {
    // Days before 1970 count down from the day before it.
    const std::int64_t day = momentMs / kDayMs - (momentMs % kDayMs < 0 ? 1 : 0);
    return ClockAlarmDate(day);
}

bool ClockAlarmDay(std::int32_t date, std::int64_t* day) {
    if (date <= 0) return false;
    const std::int32_t month = date / 100 % 100, dayOfMonth = date % 100;
    if (month < 1 || month > 12 || dayOfMonth < 1 || dayOfMonth > 31) return false;
    const std::int64_t days = platform::days_from_civil(date / 10000, static_cast<std::uint32_t>(month),
                                                        static_cast<std::uint32_t>(dayOfMonth));
    // A day past its month's end (April 31) comes back as another date.
    if (ClockAlarmDate(days) != date) return false;
    *day = days;
    return true;
}

std::int64_t ClockAlarmMoment(std::int64_t day, std::int64_t hour, std::int64_t minute) {
    return day * kDayMs + (hour * 60 + minute) * 60000;
}

ClockAlarmRecord::ClockAlarmRecord(const platform::LocalTime& now)
    : id(kClockAlarmBaseId), morningCallUse(1), use(1), repeat(1),
      repeatMask(static_cast<std::int32_t>(1u << (now.day_of_week % 7))), hour(now.hour), minute(now.minute), snooze(0),
      repeatFreq(0), soundProfile(0), vibrate(0), radioChannel(0), volume(4), autoPowerUp(1), permanent(0) {
    const auto rows = BuiltinRingtonePackages();
    if (!rows.empty()) {
        ringToneName = rows.front().displayName;
        ringTonePath = std::u16string(kBuiltinRingtoneFolder) + rows.front().fileName;
    }
}

std::u16string ClockAlarmRecord::KeyPath() const { return RecordPath(id); }

bool ClockAlarmRecord::Save(Registry& registry) const {
    // The key and its values are one unit: a program ended in the middle of a save leaves the
    // record as it was or whole, never a record that loads with defaults for what is missing.
    // (Inside a unit of the caller's the record belongs to that one.)
    const bool unit = registry.begin_batch() == ERROR_SUCCESS;
    RegKey key = 0;
    const bool opened = registry.create_key(HKEY_CURRENT_USER, KeyPath(), &key) == ERROR_SUCCESS;
    bool written = opened;
    for (const auto& [valueName, value] : Values()) {
        if (!written) break;
        written = registry.set_value(key, valueName, value.type, value.data.data(),
                                     static_cast<std::uint32_t>(value.data.size())) == ERROR_SUCCESS;
    }
    if (written) written = SaveBeside(registry, kArrivalAlarmDateKey, id, ringDate);
    if (written) written = SaveBeside(registry, kArrivalAlarmRangKey, id, rang ? 1 : 0);
    if (written) written = SaveBeside(registry, kArrivalAlarmCityKey, id, city);
    if (opened) registry.close_key(key);
    // Every write taken is not yet a record kept: the unit's commit can still fail (a disk that
    // filled, the unit's write time spent), and then nothing of it is stored.
    if (unit) written = registry.end_batch(written) == ERROR_SUCCESS && written;
    return written;
}

bool ClockAlarmRecord::Load(Registry& registry) {
    RegKey key = 0;
    if (registry.open_key(HKEY_CURRENT_USER, KeyPath(), &key) != ERROR_SUCCESS) return false;
    std::vector<platform::RegistryKeyValues> keys;
    if (registry.enum_key_values(key, &keys) == ERROR_SUCCESS && !keys.empty()) Apply(keys.front().values);
    registry.close_key(key);
    std::uint32_t dword = 0;
    const std::u16string idName = DecimalText(id);
    if (ReadBeside(registry, kArrivalAlarmDateKey, idName, &dword)) ringDate = static_cast<std::int32_t>(dword);
    if (ReadBeside(registry, kArrivalAlarmRangKey, idName, &dword)) rang = dword != 0;
    if (ReadBeside(registry, kArrivalAlarmCityKey, idName, &dword)) city = static_cast<std::int32_t>(dword);
    return true;
}

void ClockAlarmRecord::Apply(const std::vector<std::pair<std::u16string, platform::RegistryValue>>& values) {
    const std::vector<std::u16string>& names = FoldedRecordValueNames();
    for (const auto& [storedName, value] : values) {
        const std::u16string folded = platform::registry_fold(storedName);
        const auto found = std::find(names.begin(), names.end(), folded);
        if (found == names.end()) continue;
        const RecordValue& field = kRecordValues[found - names.begin()];
        if (field.text != nullptr) {
            TextOf(value, &(this->*field.text));
        } else {
            std::uint32_t dword = 0;
            if (ClockAlarmDword(value, &dword)) this->*field.dword = static_cast<std::int32_t>(dword);
        }
    }
}

std::vector<std::pair<std::u16string, platform::RegistryValue>> ClockAlarmRecord::Values() const {
    std::vector<std::pair<std::u16string, platform::RegistryValue>> values;
    for (const RecordValue& value : kRecordValues) {
        values.emplace_back(value.name, value.text != nullptr
                                            ? TextValue(this->*value.text)
                                            : DwordValue(static_cast<std::uint32_t>(this->*value.dword)));
    }
    return values;
}

ClockAlarmRecord ClockAlarmRecord::AsRead(const platform::LocalTime& now) const {
    ClockAlarmRecord read(now);
    read.id = id;
    read.Apply(Values());
    read.ringDate = ringDate;
    read.rang = rang;
    read.city = city;
    return read;
}

std::int32_t ParseClockAlarmId(std::u16string_view keyName) {
    std::size_t i = 0;
    while (i < keyName.size() && (keyName[i] == u' ' || (keyName[i] >= u'\t' && keyName[i] <= u'\r'))) ++i;
    bool negative = false;
    if (i < keyName.size() && (keyName[i] == u'+' || keyName[i] == u'-')) {
        negative = keyName[i] == u'-';
        ++i;
    }
    // Accumulate in 64 bits and stop growing past the 32-bit range, as the phone's wcstol saturates.
    constexpr std::int64_t kLimit = static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1;
    std::int64_t value = 0;
    for (; i < keyName.size() && keyName[i] >= u'0' && keyName[i] <= u'9'; ++i) {
        value = std::min<std::int64_t>(value * 10 + (keyName[i] - u'0'), kLimit);
    }
    if (negative) return static_cast<std::int32_t>(std::max<std::int64_t>(-value, -kLimit));
    return static_cast<std::int32_t>(std::min<std::int64_t>(value, kLimit - 1));
}

bool AlarmIdLess(const std::unique_ptr<ClockAlarmRecord>& a, const std::unique_ptr<ClockAlarmRecord>& b) {
    return a->id < b->id;
}

platform::RegResult AppendStoredClockAlarms(Registry& registry, const platform::LocalTime& now, ClockAlarmList& list,
                                            RegKey store) {
    // One read of the store and one of each key beside it, whatever the number of records.
    std::vector<platform::RegistryKeyValues> keys;
    const platform::RegResult result = registry.enum_key_values(store, &keys);
    if (result != ERROR_SUCCESS || keys.size() < 2) return result;
    const auto dates = DwordsOfKey(registry, kArrivalAlarmDateKey);
    const auto rung = DwordsOfKey(registry, kArrivalAlarmRangKey);
    const auto cities = DwordsOfKey(registry, kArrivalAlarmCityKey);
    // A subkey stands for the record of the id its name reads as, whose key is named by the id in
    // decimal: a name that is not ("Notes", "007") stands for that key, or for none when it is
    // missing.
    std::unordered_map<std::u16string, std::size_t> byName;
    for (std::size_t i = 1; i < keys.size(); ++i) byName.emplace(platform::registry_fold(keys[i].name), i);
    for (std::size_t i = 1; i < keys.size(); ++i) {
        auto record = std::make_unique<ClockAlarmRecord>(now);
        record->id = ParseClockAlarmId(keys[i].name);
        const std::u16string name = DecimalText(record->id);
        const auto own = byName.find(platform::registry_fold(name));
        if (own == byName.end()) continue;
        record->Apply(keys[own->second].values);
        if (const auto date = dates.find(name); date != dates.end()) {
            record->ringDate = static_cast<std::int32_t>(date->second);
        }
        if (const auto mark = rung.find(name); mark != rung.end()) record->rang = mark->second != 0;
        if (const auto city = cities.find(name); city != cities.end()) {
            record->city = static_cast<std::int32_t>(city->second);
        }
        list.push_back(std::move(record));
    }
    return ERROR_SUCCESS;
}

void EnumClockAlarms(Registry& registry, const platform::LocalTime& now, ClockAlarmList& list, RegKey store) {
    const std::size_t before = list.size();
    const platform::RegResult result = AppendStoredClockAlarms(registry, now, list, store);
    // Only a store that is really empty gets the clock's defaults; a store that failed to list
    // may hold alarms.
    if (result != ERROR_SUCCESS || list.size() != before) return;
    for (int i = 0; i < 2; ++i) {
        auto record = std::make_unique<ClockAlarmRecord>(now);
        record->id = static_cast<std::int32_t>(NextFreeAlarmId(list));
        record->morningCallUse = 0;
        record->repeatMask = 0;
        record->name.clear();
        record->hour = 9;
        record->minute = 0;
        record->permanent = 1;
        record->Save(registry);
        list.push_back(std::move(record));
    }
}

void LoadClockAlarms(Registry& registry, const platform::LocalTime& now, ClockAlarmList& list) {
    RegKey store = 0;
    if (registry.create_key(HKEY_CURRENT_USER, kClockAlarmStoreKey, &store) != ERROR_SUCCESS) return;
    list.clear();
    EnumClockAlarms(registry, now, list, store);
    std::stable_sort(list.begin(), list.end(), AlarmIdLess);
    registry.close_key(store);
}

ClockAlarmList ReadClockAlarms(platform::Registry& registry, const platform::LocalTime& now) {
    ClockAlarmList list;
    RegKey store = 0;
    if (registry.open_key(HKEY_CURRENT_USER, kClockAlarmStoreKey, &store) != ERROR_SUCCESS) {
        return list;
    }
    AppendStoredClockAlarms(registry, now, list, store);
    registry.close_key(store);
    std::stable_sort(list.begin(), list.end(), AlarmIdLess);
    return list;
}

std::int64_t NextFreeAlarmId(const ClockAlarmList& list) {
    std::int64_t largest = kClockAlarmBaseId;
    for (const auto& record : list) largest = std::max<std::int64_t>(largest, record->id);
    return largest + 1;
}

std::int64_t FreeAlarmIdFrom(Registry& registry, std::int64_t first) {
    std::int64_t id = first;
    for (; id <= std::numeric_limits<std::int32_t>::max(); ++id) {
        RegKey existing = 0;
        if (registry.open_key(HKEY_CURRENT_USER, RecordPath(id), &existing) != ERROR_SUCCESS) break;
        registry.close_key(existing);
    }
    return id;
}

ClockAlarmRecord* AddClockAlarm(Registry& registry, ClockAlarmList& list, const ClockAlarmRecord& record, bool* saved) {
    if (saved != nullptr) *saved = false;
    const std::int64_t id = FreeAlarmIdFrom(registry, NextFreeAlarmId(list));
    if (id > std::numeric_limits<std::int32_t>::max()) return nullptr;
    auto copy = std::make_unique<ClockAlarmRecord>(record);
    copy->id = static_cast<std::int32_t>(id);
    ClockAlarmRecord* stored = copy.get();
    list.push_back(std::move(copy));
    const bool kept = SaveClockAlarmChange(registry, *stored);
    if (saved != nullptr) *saved = kept;
    return stored;
}

bool BumpClockAlarmChanged(Registry& registry) {
    RegKey store = 0;
    if (registry.open_key(HKEY_CURRENT_USER, kClockAlarmStoreKey, &store) != ERROR_SUCCESS) return false;
    const std::uint32_t changed = ClockAlarmChangedCount(registry, store);
    const bool counted = registry.set_dword(store, kClockAlarmChangedValue, changed + 1) == ERROR_SUCCESS;
    registry.close_key(store);
    return counted;
}

bool SaveClockAlarmChange(Registry& registry, const ClockAlarmRecord& record, const ArrivalAlarmIndexChange* change) {
    // One unit: a record the clock would not hear of is not kept, and the count never moves for a
    // record that is not there. Watchers of "Changed" hear of it once the unit is kept.
    const bool unit = registry.begin_batch() == ERROR_SUCCESS;
    ArrivalAlarmIndexChange read;
    if (change == nullptr) {
        // The record's subkey is taken for one there before; were it not, the mark falls behind
        // the store's subkeys and the index is written anew at the next look.
        read.before = ReadArrivalAlarmIndexMark(registry);
        change = &read;
    }
    bool kept = record.Save(registry) && BumpClockAlarmChanged(registry) &&
                NoteArrivalAlarmIndexChange(registry, record, *change);
    if (unit) kept = registry.end_batch(kept) == ERROR_SUCCESS && kept;
    return kept;
}
