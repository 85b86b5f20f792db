#include "app/shell/ArrivalAlarmIndex.h"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/shell/ClockAlarmRinger.h"

using platform::ERROR_FILE_NOT_FOUND;
using platform::ERROR_SUCCESS;
using platform::HKEY_CURRENT_USER;
using platform::Registry;
using platform::RegKey;

namespace {

// The mark's values.
constexpr char16_t kMarkChanged[] = u"Changed";
constexpr char16_t kMarkSubkeys[] = u"Subkeys";
constexpr char16_t kMarkNextId[] = u"NextId";
constexpr char16_t kMarkEntries[] = u"Entries";

// FNV-1a over the title's UTF-16 units, low byte first.
std::uint64_t TitleHash(std::u16string_view title) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const char16_t c : title) {
        for (const std::uint8_t byte : {static_cast<std::uint8_t>(c & 0xFF), static_cast<std::uint8_t>(c >> 8)}) {
            hash ^= byte;
            hash *= 0x100000001b3u;
        }
    }
    return hash;
}

// Writes the mark of a store of `changed` and `subkeys` whose next free id is `nextId`, and of an
// index of `entries`; of a mark `kept` as it stands (may be null), only the values that differ.
bool WriteMark(Registry& registry, const ArrivalAlarmIndexMark* kept, std::uint32_t changed, std::uint32_t subkeys,
               std::int64_t nextId, std::uint32_t entries) {
    RegKey key = 0;
    if (registry.create_key(HKEY_CURRENT_USER, kArrivalAlarmIndexMarkKey, &key) != ERROR_SUCCESS) return false;
    const auto write = [&](const char16_t* name, std::uint32_t value, bool same) {
        return same || registry.set_dword(key, name, value) == ERROR_SUCCESS;
    };
    const bool written =
        write(kMarkChanged, changed, kept != nullptr && kept->changed == changed) &&
        write(kMarkSubkeys, subkeys, kept != nullptr && kept->subkeys == subkeys) &&
        write(kMarkNextId, static_cast<std::uint32_t>(nextId), kept != nullptr && kept->nextId == nextId) &&
        write(kMarkEntries, entries, kept != nullptr && kept->entries == entries);
    registry.close_key(key);
    return written;
}

}  // namespace

bool ArrivalAlarmTitleKept(std::u16string_view title) {
    return title.size() < kClockAlarmTextLimit && title.find(u'\0') == std::u16string_view::npos;
}

std::u16string ArrivalAlarmIndexName(std::u16string_view title, std::int32_t city) {
    static constexpr char kHex[] = "0123456789abcdef";
    const std::string prefix = std::to_string(city) + "-";
    std::u16string name(prefix.begin(), prefix.end());
    const std::uint64_t hash = TitleHash(title);
    for (int shift = 60; shift >= 0; shift -= 4) name.push_back(static_cast<char16_t>(kHex[(hash >> shift) & 0xF]));
    return name;
}

ArrivalAlarmIndexMark ReadArrivalAlarmIndexMark(Registry& registry) {
    ArrivalAlarmIndexMark mark;
    RegKey store = 0;
    if (registry.open_key(HKEY_CURRENT_USER, kClockAlarmStoreKey, &store) != ERROR_SUCCESS) return mark;
    mark.changed = ClockAlarmChangedCount(registry, store);
    mark.store = registry.query_info_key(store, &mark.subkeys) == ERROR_SUCCESS;
    registry.close_key(store);
    if (!mark.store || mark.subkeys == 0) return mark;

    RegKey key = 0;
    if (registry.open_key(HKEY_CURRENT_USER, kArrivalAlarmIndexMarkKey, &key) != ERROR_SUCCESS) return mark;
    std::vector<platform::RegistryKeyValues> keys;
    std::uint32_t changed = 0, subkeys = 0, nextId = 0, entries = 0;
    bool read[4] = {false, false, false, false};
    if (registry.enum_key_values(key, &keys) == ERROR_SUCCESS && !keys.empty()) {
        for (const auto& [name, value] : keys.front().values) {
            const std::u16string folded = platform::registry_fold(name);
            if (folded == platform::registry_fold(kMarkChanged)) read[0] = ClockAlarmDword(value, &changed);
            if (folded == platform::registry_fold(kMarkSubkeys)) read[1] = ClockAlarmDword(value, &subkeys);
            if (folded == platform::registry_fold(kMarkNextId)) read[2] = ClockAlarmDword(value, &nextId);
            if (folded == platform::registry_fold(kMarkEntries)) read[3] = ClockAlarmDword(value, &entries);
        }
    }
    registry.close_key(key);
    // The index as it stands: an entry removed behind the program (or the whole key) leaves fewer
    // than the mark counts, so a missing entry is not taken for an arrival without an alarm.
    std::uint32_t indexed = 0;
    RegKey index = 0;
    const platform::RegResult opened = registry.open_key(HKEY_CURRENT_USER, kArrivalAlarmIndexKey, &index);
    bool counted = opened == ERROR_FILE_NOT_FOUND;
    if (opened == ERROR_SUCCESS) {
        std::uint32_t subkeysOfIndex = 0;
        counted = registry.query_info_key(index, &subkeysOfIndex, &indexed) == ERROR_SUCCESS;
        registry.close_key(index);
    }
    // A next id past the ids a record can take is no mark this program wrote for ids it gave (the
    // store's top id taken leaves it at the limit): the store is read whole, which finds the true one.
    mark.current = read[0] && read[1] && read[2] && read[3] && counted && changed == mark.changed &&
                   subkeys == mark.subkeys && entries == indexed &&
                   nextId <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    // An id below the clock's base is none this program gives.
    if (mark.current) {
        mark.nextId = std::max<std::int64_t>(nextId, kClockAlarmBaseId + 1);
        mark.entries = entries;
    }
    return mark;
}

ArrivalAlarmIndexEntry ReadArrivalAlarmIndexEntry(Registry& registry, std::u16string_view title, std::int32_t city,
                                                  std::int32_t* id) {
    RegKey key = 0;
    const platform::RegResult opened = registry.open_key(HKEY_CURRENT_USER, kArrivalAlarmIndexKey, &key);
    if (opened == ERROR_FILE_NOT_FOUND) return ArrivalAlarmIndexEntry::kNone;
    if (opened != ERROR_SUCCESS) return ArrivalAlarmIndexEntry::kUnreadable;
    std::uint8_t bytes[4] = {};
    std::uint32_t size = sizeof bytes;
    platform::RegistryValue value;
    const platform::RegResult queried =
        registry.query_value(key, ArrivalAlarmIndexName(title, city), &value.type, bytes, &size);
    registry.close_key(key);
    if (queried == ERROR_FILE_NOT_FOUND) return ArrivalAlarmIndexEntry::kNone;
    std::uint32_t dword = 0;
    if (queried == ERROR_SUCCESS) value.data.assign(bytes, bytes + size);
    if (queried != ERROR_SUCCESS || !ClockAlarmDword(value, &dword)) return ArrivalAlarmIndexEntry::kUnreadable;
    *id = static_cast<std::int32_t>(dword);
    return ArrivalAlarmIndexEntry::kId;
}

bool ArrivalAlarmAhead(const ClockAlarmRecord& record, std::int64_t nowMs) {
    return record.use != 0 && ArrivalAlarmTime(record, nowMs) > nowMs;
}

bool ArrivalAlarmPreferred(const ClockAlarmRecord& a, const ClockAlarmRecord& b, std::int64_t nowMs) {
    const bool aheadA = ArrivalAlarmAhead(a, nowMs), aheadB = ArrivalAlarmAhead(b, nowMs);
    if (aheadA != aheadB) return aheadA;
    if (aheadA) {
        const std::int64_t atA = ArrivalAlarmTime(a, nowMs), atB = ArrivalAlarmTime(b, nowMs);
        if (atA != atB) return atA < atB;
    } else if (a.rang != b.rang) {
        return a.rang;
    }
    return a.id > b.id;
}

bool NoteArrivalAlarmIndexChange(Registry& registry, const ClockAlarmRecord& saved,
                                 const ArrivalAlarmIndexChange& change) {
    // An index that did not cover the store is written anew at the next look that needs it.
    if (!change.before.current) return true;
    std::uint32_t entries = change.before.entries;
    if (change.entry && saved.permanent == 0) {
        // Named as a reading of the store names it (a name the clock's buffer does not hold reads
        // as the default record's, which is the same whatever the time).
        const std::u16string name = ArrivalAlarmIndexName(saved.AsRead(platform::LocalTime{}).name, saved.city);
        RegKey key = 0;
        if (registry.create_key(HKEY_CURRENT_USER, kArrivalAlarmIndexKey, &key) != ERROR_SUCCESS) return false;
        // The mark counts the entries: a new one is one more.
        std::uint32_t size = 0;
        if (registry.query_value(key, name, nullptr, nullptr, &size) == ERROR_FILE_NOT_FOUND) entries += 1;
        const bool written = registry.set_dword(key, name, static_cast<std::uint32_t>(saved.id)) == ERROR_SUCCESS;
        registry.close_key(key);
        if (!written) return false;
    }
    const std::uint32_t subkeys = change.before.subkeys + (change.addsSubkey ? 1u : 0u);
    const std::int64_t nextId = std::max<std::int64_t>(change.before.nextId, static_cast<std::int64_t>(saved.id) + 1);
    return WriteMark(registry, &change.before, change.before.changed + 1, subkeys, nextId, entries);
}

bool RebuildArrivalAlarmIndex(Registry& registry, const ClockAlarmList& list, std::int64_t nowMs,
                              ArrivalAlarmIndexMark* mark) {
    if (!mark->store || mark->subkeys == 0 || list.empty()) return false;
    // The entries the store's records call for, by folded name: the alarm of each arrival and city.
    struct Chosen {
        std::u16string name;
        const ClockAlarmRecord* record = nullptr;
        int switchedOn = 0;
    };
    std::unordered_map<std::u16string, Chosen> chosen;
    for (const auto& record : list) {
        if (record->permanent != 0) continue;
        const std::u16string name = ArrivalAlarmIndexName(record->name, record->city);
        auto [entry, added] = chosen.try_emplace(platform::registry_fold(name), Chosen{name, record.get()});
        if (!added && ArrivalAlarmPreferred(*record, *entry->second.record, nowMs)) entry->second.record = record.get();
        if (record->use != 0) entry->second.switchedOn += 1;
    }
    // An arrival with several records switched on (the clock added one) names none of them: a set
    // must find them all, to switch off all but the one it moves, so its looks read the store whole
    // until a set has left one.
    std::unordered_map<std::u16string, std::pair<std::u16string, std::int32_t>> wanted;
    for (const auto& [folded, entry] : chosen) {
        wanted.try_emplace(folded, entry.name, entry.switchedOn > 1 ? kArrivalAlarmIndexSeveral : entry.record->id);
    }
    const auto entries = static_cast<std::uint32_t>(wanted.size());
    const bool unit = registry.begin_batch() == ERROR_SUCCESS;
    bool written = true;
    // Where the store takes no unit the mark goes first, so an index left half written is never
    // taken for current.
    if (!unit) {
        const platform::RegResult cleared = registry.delete_key(HKEY_CURRENT_USER, kArrivalAlarmIndexMarkKey);
        written = cleared == ERROR_SUCCESS || cleared == ERROR_FILE_NOT_FOUND;
    }
    RegKey key = 0;
    if (written) written = registry.create_key(HKEY_CURRENT_USER, kArrivalAlarmIndexKey, &key) == ERROR_SUCCESS;
    // Only what differs is written: the clock's change of a record or two costs a write or two,
    // not one per alarm.
    std::vector<platform::RegistryKeyValues> kept;
    if (written) written = registry.enum_key_values(key, &kept) == ERROR_SUCCESS && !kept.empty();
    if (written) {
        for (const auto& [name, value] : kept.front().values) {
            const auto entry = wanted.find(platform::registry_fold(name));
            std::uint32_t id = 0;
            if (entry != wanted.end() && ClockAlarmDword(value, &id) &&
                static_cast<std::int32_t>(id) == entry->second.second) {
                wanted.erase(entry);
            } else if (entry == wanted.end() && written) {
                written = registry.delete_value(key, name) == ERROR_SUCCESS;
            }
        }
    }
    for (const auto& [folded, entry] : wanted) {
        if (!written) break;
        written = registry.set_dword(key, entry.first, static_cast<std::uint32_t>(entry.second)) == ERROR_SUCCESS;
    }
    if (key != 0) registry.close_key(key);
    const std::int64_t nextId = NextFreeAlarmId(list);
    if (written) written = WriteMark(registry, nullptr, mark->changed, mark->subkeys, nextId, entries);
    if (unit) written = registry.end_batch(written) == ERROR_SUCCESS && written;
    if (!written) return false;
    mark->current = true;
    mark->nextId = nextId;
    mark->entries = entries;
    return true;
}
