#pragma once

// The phone clock's alarm store and its records. The clock owns the store and rings the alarms;
// this program only adds records. The layout below is the clock's: one subkey of
// HKEY_CURRENT_USER\kClockAlarmStoreKey per alarm, named after its id in decimal, holding the
// values of one record, and the DWORD "Changed" in the store key itself, which the clock watches
// to reload its alarms.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/registry.h"

inline constexpr char16_t kClockAlarmStoreKey[] = u"Software\\Halvorn\\Clock\\Alarm";
inline constexpr char16_t kClockAlarmChangedValue[] = u"Changed";
// The date of an arrival alarm, which the clock's records lack (they ring every week on their
// weekdays), is kept beside the store by this program: one REG_DWORD per dated record under
// HKEY_CURRENT_USER\kArrivalAlarmDateKey, named like the record's subkey, holding YYYYMMDD.
// The clock's records themselves keep the clock's values and no other.
inline constexpr char16_t kArrivalAlarmDateKey[] = u"Software\\Halvorn\\Tramwise\\AlarmDate";
// Beside it, the arrival alarms that rang: one REG_DWORD 1 per record that did, named likewise,
// so the alarm page says after a restart that an alarm rang (one switched off unrung, its time
// passed while the program was closed, has none).
inline constexpr char16_t kArrivalAlarmRangKey[] = u"Software\\Halvorn\\Tramwise\\AlarmRang";
// Beside them, the city of each arrival alarm (the network's city number, 1 to 5), named
// likewise: arrivals of one name in several cities (시청, 교대, 중앙로, ...) are told apart by it.
inline constexpr char16_t kArrivalAlarmCityKey[] = u"Software\\Halvorn\\Tramwise\\AlarmCity";
// The clock's id base: the ids this program gives start one above it.
inline constexpr std::int32_t kClockAlarmBaseId = 0x100000;
// Texts are read back into buffers of this many characters, terminating zero included.
inline constexpr std::size_t kClockAlarmTextLimit = 260;

// One alarm of the clock. DWORD values are 32-bit integers; RepeatFreq -1 is stored as
// 0xFFFFFFFF.
class ClockAlarmRecord {
public:
    // The default record: a daily alarm at `now`'s hour and minute on `now`'s weekday, with the
    // device's default ringtone.
    explicit ClockAlarmRecord(const platform::LocalTime& now);

    // Writes every value into the record's subkey, creating it when needed, and its date, ring
    // mark and city beside the store (a record without one leaves none behind), all as one unit. False when the key
    // cannot be opened or created or a value cannot be written.
    bool Save(platform::Registry& registry) const;
    // Reads the record's subkey, its date, its ring mark and its city. A value that is missing, of another
    // type or of an unexpected size keeps the record's current value (a malformed record is read
    // as far as it is sound and never rewritten). False when the subkey cannot be opened.
    bool Load(platform::Registry& registry);
    // The clock's values of the record's subkey as read from the store, by Load's rules.
    void Apply(const std::vector<std::pair<std::u16string, platform::RegistryValue>>& values);
    // The clock's values as Save writes them into the record's subkey, in order.
    std::vector<std::pair<std::u16string, platform::RegistryValue>> Values() const;
    // The record as a reading of the store gives it back once it is saved: a text the clock's
    // buffer does not hold reads as the default record's (at `now`).
    ClockAlarmRecord AsRead(const platform::LocalTime& now) const;

    // "Software\Halvorn\Clock\Alarm\<id>".
    std::u16string KeyPath() const;

    std::int32_t id;
    std::u16string name;
    std::int32_t morningCallUse;
    std::int32_t use;
    std::int32_t repeat;
    std::int32_t repeatMask;  // bit per weekday, bit 0 Sunday
    std::int32_t hour;        // 0 to 23
    std::int32_t minute;
    std::int32_t snooze;      // snooze code
    std::int32_t repeatFreq;  // repeat-count code
    std::int32_t soundProfile;
    std::int32_t vibrate;
    std::int32_t radioChannel;
    std::u16string ringToneName;
    std::u16string ringTonePath;
    std::int32_t volume;  // volume code
    std::int32_t autoPowerUp;
    std::int32_t permanent;
    // Not the clock's: the day an arrival alarm rings on, YYYYMMDD (kept beside the store); 0
    // for none (the clock's own records, and alarms set before dates were kept).
    std::int32_t ringDate = 0;
    // Not the clock's either: whether the program rang it (kept beside the store).
    bool rang = false;
    // Nor this: the city of the arrival alarm's route (kept beside the store); 0 for none (the
    // clock's own records, and alarms set before cities were kept).
    std::int32_t city = 0;
};

// The YYYYMMDD date of `day` (days since 1970-01-01).
std::int32_t ClockAlarmDate(std::int64_t day);
// The YYYYMMDD date of the local epoch milliseconds `momentMs`.
std::int32_t ClockAlarmDateAt(std::int64_t momentMs);
// The day (days since 1970-01-01) of a YYYYMMDD date; false when it is no date of the calendar.
bool ClockAlarmDay(std::int32_t date, std::int64_t* day);
// The local epoch milliseconds of `hour`:`minute` on `day` (days since 1970-01-01).
std::int64_t ClockAlarmMoment(std::int64_t day, std::int64_t hour, std::int64_t minute);

using ClockAlarmList = std::vector<std::unique_ptr<ClockAlarmRecord>>;

// A DWORD as the store's readers take one: REG_DWORD of exactly four bytes.
bool ClockAlarmDword(const platform::RegistryValue& value, std::uint32_t* out);
// The DWORD `name` of the open key `key`, by ClockAlarmDword's rule.
bool ReadClockAlarmDword(platform::Registry& registry, platform::RegKey key, std::u16string_view name,
                         std::uint32_t* out);
// The "Changed" count of the open store key `store` (a missing or unreadable counter counts as 0).
std::uint32_t ClockAlarmChangedCount(platform::Registry& registry, platform::RegKey store);

// The id a subkey name stands for: its leading decimal number, as the C runtime reads a long of
// the phone (blanks and a sign allowed, saturating at the 32-bit limits, 0 without digits).
std::int32_t ParseClockAlarmId(std::u16string_view keyName);

// Orders records by id; used with a stable sort.
bool AlarmIdLess(const std::unique_ptr<ClockAlarmRecord>& a, const std::unique_ptr<ClockAlarmRecord>& b);

// Replaces `list` with the store's records sorted by id. Creates the store key when it does not
// exist; when it can be neither opened nor created, `list` is left as it was.
void LoadClockAlarms(platform::Registry& registry, const platform::LocalTime& now, ClockAlarmList& list);

// The records of the clock's store as they are, sorted by id; unlike LoadClockAlarms this
// never writes to the store.
ClockAlarmList ReadClockAlarms(platform::Registry& registry, const platform::LocalTime& now);

// Appends the records of the open store key `store` to `list`, read with their values, dates,
// ring marks and cities in one pass over each key. An empty store gains the clock's two permanent 09:00
// alarms.
// The records of the open store key `store` appended to `list` as EnumClockAlarms reads them,
// without the defaults of an empty store; the store's result (ERROR_SUCCESS when it was read).
platform::RegResult AppendStoredClockAlarms(platform::Registry& registry, const platform::LocalTime& now,
                                            ClockAlarmList& list, platform::RegKey store);
void EnumClockAlarms(platform::Registry& registry, const platform::LocalTime& now, ClockAlarmList& list,
                     platform::RegKey store);

// One above the largest id of the list and the clock's base. May exceed the 32-bit id range when
// a stored id is near its top; AddClockAlarm refuses such an id.
std::int64_t NextFreeAlarmId(const ClockAlarmList& list);

// The first id from `first` on whose subkey does not exist: saving opens an existing key as
// readily as it creates one, so an id whose subkey is there (a record that did not load, a name
// spelt differently) is skipped and another alarm never overwritten. Past the 32-bit id range
// when none is left.
std::int64_t FreeAlarmIdFrom(platform::Registry& registry, std::int64_t first);

// Adds a copy of `record` under the next free id and saves it with a bump of "Changed", as one
// unit (SaveClockAlarmChange). Returns the copy in the list, or null when no id is left; `saved`
// (may be null) tells whether the store kept it.
ClockAlarmRecord* AddClockAlarm(platform::Registry& registry, ClockAlarmList& list, const ClockAlarmRecord& record,
                                bool* saved = nullptr);

// Increments the store's "Changed" (a missing or unreadable counter counts as 0); false when the
// store did not take it.
bool BumpClockAlarmChanged(platform::Registry& registry);

struct ArrivalAlarmIndexChange;

// Saves `record` and increments "Changed" as one unit: both are kept, or neither. The arrival
// alarms' index (ArrivalAlarmIndex.h) follows in the same unit: it stays current when it was, by
// `change` when given (the index as the caller read it before), else as read here. False when
// the store did not keep them.
bool SaveClockAlarmChange(platform::Registry& registry, const ClockAlarmRecord& record,
                          const ArrivalAlarmIndexChange* change = nullptr);
