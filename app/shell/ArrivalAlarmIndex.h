#pragma once

// The arrival alarms' index, kept by this program beside the clock's store as the alarms' dates,
// ring marks and cities are, so that a set and the alarm page find an arrival's own record
// without reading every record of the store: one REG_DWORD per arrival and city under
// HKEY_CURRENT_USER\kArrivalAlarmIndexKey (its title as a reading of the store gives it back),
// holding the id of that arrival's alarm (ArrivalAlarmPreferred's choice of its records).
// Beside it, under kArrivalAlarmIndexMarkKey, the store as the index last covered it (its
// "Changed" count and its number of subkeys), the next free id and the number of entries.
//
// The store is the clock's, which may add, change or remove records itself, so the index is a
// hint. A record it names is taken only when it is still that arrival's (its subkey exists, its
// name and city are the arrival's, it is not one of the clock's permanent slots). The index is
// taken to know every arrival's record only while the store's count and subkeys, and its own
// number of entries, are as it marked them, and only for an entry that is there and can be read:
// an entry removed or spoilt behind the program is never read as "no alarm". Otherwise the whole
// store is read, and the index written anew from it (so records stored before the index existed
// are found, then remembered).

#include <cstdint>
#include <string>
#include <string_view>

#include "app/shell/ClockAlarmRecord.h"
#include "platform/registry.h"

inline constexpr char16_t kArrivalAlarmIndexKey[] = u"Software\\Halvorn\\Tramwise\\AlarmIndex";
inline constexpr char16_t kArrivalAlarmIndexMarkKey[] = u"Software\\Halvorn\\Tramwise\\AlarmIndexMark";

// Whether an alarm of this title can be read back from the store under it: a name the clock's
// buffer does not hold, or with a zero inside, reads back as another, so no stored alarm is of
// such a title.
bool ArrivalAlarmTitleKept(std::u16string_view title);

// The value an arrival's entry is kept under: the city in decimal and a 64-bit hash of the
// title in hex. Any title gives a short name of digits, letters and one '-', so no title can
// choose which key or value is written; two titles of one hash share a value, which the check of
// the record it names tells apart.
std::u16string ArrivalAlarmIndexName(std::u16string_view title, std::int32_t city);

// The store as it stands, and what the index says of it.
struct ArrivalAlarmIndexMark {
    bool store = false;         // the store's key exists and was read
    std::uint32_t changed = 0;  // its "Changed", as BumpClockAlarmChanged counts it
    std::uint32_t subkeys = 0;
    // The index covers the store: it was marked for this count and these subkeys, which are not
    // none (an empty store is read whole, so that its first alarm follows the clock's defaults).
    bool current = false;
    std::int64_t nextId = 0;    // the next free id, when current
    std::uint32_t entries = 0;  // the index's entries, when current
};
ArrivalAlarmIndexMark ReadArrivalAlarmIndexMark(platform::Registry& registry);

// The entry of an arrival with several records switched on: no record's id (the clock's ids start
// above its base).
inline constexpr std::int32_t kArrivalAlarmIndexSeveral = 0;

// What the arrival's entry says.
enum class ArrivalAlarmIndexEntry {
    kId,          // the id of its record
    kNone,        // no entry: of a current index, no record of the arrival
    kUnreadable,  // a value that is no id (another type or size), or the index not readable
};
ArrivalAlarmIndexEntry ReadArrivalAlarmIndexEntry(platform::Registry& registry, std::u16string_view title,
                                                  std::int32_t city, std::int32_t* id);

// Whether of two records of one arrival `a` is its alarm rather than `b`: the page shows it and a
// set moves it. A switched-on record still to ring comes first, the one that rings first (of one
// moment, the newest); then one that rang, the newest; then the newest. `nowMs` is the local
// epoch milliseconds of the look.
bool ArrivalAlarmPreferred(const ClockAlarmRecord& a, const ClockAlarmRecord& b, std::int64_t nowMs);
// Whether `record` is switched on with its moment still ahead of `nowMs`: it rings.
bool ArrivalAlarmAhead(const ClockAlarmRecord& record, std::int64_t nowMs);

// What a saved change of the store does to the index, written in the change's own unit.
struct ArrivalAlarmIndexChange {
    ArrivalAlarmIndexMark before;  // as read before the change
    bool addsSubkey = false;       // the change made the record's subkey
    bool entry = false;            // the record becomes its arrival's entry
};

// Keeps the index current across a change of the store made by this program ("Changed" counted
// up by one): the mark follows the store, and the record's entry names it. Nothing when the index
// did not cover the store before. False when the store did not take a write.
bool NoteArrivalAlarmIndexChange(platform::Registry& registry, const ClockAlarmRecord& saved,
                                 const ArrivalAlarmIndexChange& change);

// Brings the index in line with the store's records (`list`, read whole, every record of it, at
// `nowMs`): the alarm of each arrival and city named (ArrivalAlarmPreferred), no other entry; only
// the entries that differ are written. `mark` is the store as it stood when read. One unit. True,
// with `mark` made current, when the store kept it; nothing is written for a store without records.
bool RebuildArrivalAlarmIndex(platform::Registry& registry, const ClockAlarmList& list, std::int64_t nowMs,
                              ArrivalAlarmIndexMark* mark);
