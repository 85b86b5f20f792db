#include "app/shell/ArrivalAlarm.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "lumiq/codepage.h"

namespace {

// The phone converted the time text into a buffer of this many bytes, zero included.
constexpr int kTimeTextBytes = 10;

// atoi as the phone's runtime reads a field: blanks, a sign, digits; saturating instead of
// overflowing.
int ReadDecimal(std::string_view field) {
    std::size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || (field[i] >= '\t' && field[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
        value = std::min<long long>(value * 10 + (field[i] - '0'), INT_MAX);
    }
    return static_cast<int>(negative ? -value : value);
}

}  // namespace

bool ParseArrivalAlarmTime(std::u16string_view text, AlarmClockTime* time) {
    char bytes[kTimeTextBytes] = {};
    // The conversion stops before a character that no longer fits and always terminates.
    WideChar2MultiByte(text.data(), static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX)), bytes,
                       kTimeTextBytes);
    const std::string_view converted(bytes, std::strlen(bytes));

    const bool morning = converted.size() >= 2 && converted[0] == 'A' && converted[1] == 'M';
    const std::string_view clock = converted.size() > 3 ? converted.substr(3) : std::string_view();
    int hour = 0;
    int minute = 0;
    const std::size_t colon = clock.find(':');
    if (colon != std::string_view::npos) {
        hour = ReadDecimal(clock.substr(0, colon));
        const std::string_view rest = clock.substr(colon + 1);
        minute = ReadDecimal(rest.substr(0, rest.find(':')));
    }
    // 12 AM is midnight and 12 PM noon.
    if (morning) {
        if (hour >= 12) hour -= 12;
    } else {
        hour += 12;
        if (hour >= 24) hour -= 12;
    }
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return false;
    time->hour = hour;
    time->minute = minute;
    return true;
}

std::int32_t ClockSnoozeCode(int snooze) {
    if (snooze == 0) return 0;
    return snooze == 10 ? 2 : 1;
}

std::int32_t ClockRepeatFreqCode(int snoozeCount) {
    switch (snoozeCount) {
        case 0:
            return -1;
        case 2:
            return 1;
        case 3:
            return 2;
        case 5:
            return 3;
        case 10:
            return 4;
        default:
            return 0;
    }
}

std::int32_t ClockVolumeCode(int volume) {
    switch (volume) {
        case 1:
            return 0;
        case 2:
            return 1;
        case 4:
            return 3;
        case 5:
            return 4;
        default:
            return 2;
    }
}

std::int32_t ClockSoundProfileCode(int bellMode) {
    switch (bellMode) {
        case 1:
            return 0;
        case 2:
            return 1;
        default:
            return 2;
    }
}

namespace {

// The content's settings for the clock's codes; the inverses of the Clock...Code tables for every
// value the content sets.
int SnoozeOfCode(std::int32_t code) { return code == 0 ? 0 : code == 2 ? 10 : 5; }

int SnoozeCountOfCode(std::int32_t code) {
    constexpr int kCounts[] = {2, 3, 5, 10};
    return code >= 1 && code <= 4 ? kCounts[code - 1] : 0;
}

int VolumeOfCode(std::int32_t code) { return code >= 0 && code <= 4 ? code + 1 : 3; }

int BellModeOfCode(std::int32_t code) { return code == 0 ? 1 : code == 1 ? 2 : 0; }

std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Whether the store gave back `read` as `saved` was written: the same record with the same
// values, day, ring mark and city.
bool SameStoredAlarm(const ClockAlarmRecord& read, const ClockAlarmRecord& saved) {
    if (read.id != saved.id || read.ringDate != saved.ringDate || read.rang != saved.rang || read.city != saved.city) {
        return false;
    }
    const auto readValues = read.Values();
    const auto savedValues = saved.Values();
    return std::equal(readValues.begin(), readValues.end(), savedValues.begin(), savedValues.end(),
                      [](const auto& a, const auto& b) {
                          return a.first == b.first && a.second.type == b.second.type && a.second.data == b.second.data;
                      });
}

}  // namespace

CArrivalAlarm::CArrivalAlarm(const platform::Platform& platform) : m_platform(platform) {}

void CArrivalAlarm::SetRingtoneList(std::vector<RingtoneEntry> ringtones, int builtInCount) {
    m_ringtones = std::move(ringtones);
    m_builtInCount = std::clamp(builtInCount, 0, GetRingtoneCount());
}

bool CArrivalAlarm::GetRingtoneName(int n, std::u16string* name) const {
    if (n < 0 || n >= GetRingtoneCount()) return false;
    *name = m_ringtones[static_cast<std::size_t>(n)].displayName;
    return true;
}

bool CArrivalAlarm::GetRingtonePath(int n, std::u16string* path) const {
    *path = n < m_builtInCount ? kBuiltinRingtoneFolder : kStoreRingtoneFolder;
    if (n < 0 || n >= GetRingtoneCount()) return false;
    *path += m_ringtones[static_cast<std::size_t>(n)].fileName;
    return true;
}

bool ArrivalAlarmOfCity(const ClockAlarmRecord& record, std::int32_t city) {
    return record.city == 0 || city == 0 || record.city == city;
}

CArrivalAlarm::OwnAlarm CArrivalAlarm::FindOwnAlarm(std::u16string_view title, std::int32_t city, bool forSet) const {
    platform::Registry& registry = *m_platform.registry;
    const platform::LocalTime now = m_platform.clock->local_time();
    const std::int64_t nowMs = platform::epoch_ms_from_local_time(now);
    OwnAlarm own;
    // Of the arrival's records `found`, its alarm, as this run knows it, and the others still
    // switched on in the store.
    const auto choose = [&](const std::vector<const ClockAlarmRecord*>& found) {
        std::vector<ClockAlarmRecord> known;
        known.reserve(found.size());
        for (const ClockAlarmRecord* record : found) {
            known.push_back(*record);
            ApplyRun(known.back());
        }
        std::size_t alarm = known.size();
        for (std::size_t i = 0; i < known.size(); ++i) {
            if (alarm == known.size() || ArrivalAlarmPreferred(known[i], known[alarm], nowMs)) alarm = i;
        }
        if (alarm == known.size()) return;
        own.record = std::make_unique<ClockAlarmRecord>(known[alarm]);
        for (std::size_t i = 0; i < found.size(); ++i) {
            if (i != alarm && found[i]->use != 0) own.others.push_back(*found[i]);
        }
    };
    own.mark = ReadArrivalAlarmIndexMark(registry);
    // No store, no alarm: only a set makes one.
    if (!own.mark.store && !forSet) return own;
    // A page without a city takes an arrival's alarm of any city, which no one entry names.
    if (own.mark.current && city != 0) {
        // The arrival's alarms are those of its city and those stored without a city; each
        // entry is taken only while the record it names is still that arrival's, and an entry
        // that cannot be read is no answer: the store is read whole.
        bool named = true;
        ClockAlarmList entries;
        for (const std::int32_t entryCity : {city, 0}) {
            // No stored alarm is of a title the store cannot give back.
            if (!ArrivalAlarmTitleKept(title)) continue;
            std::int32_t id = 0;
            const ArrivalAlarmIndexEntry entry = ReadArrivalAlarmIndexEntry(registry, title, entryCity, &id);
            if (entry == ArrivalAlarmIndexEntry::kNone) continue;
            auto record = std::make_unique<ClockAlarmRecord>(now);
            record->id = id;
            if (entry != ArrivalAlarmIndexEntry::kId || id == kArrivalAlarmIndexSeveral || !record->Load(registry) ||
                record->permanent != 0 || record->name != title || record->city != entryCity) {
                named = false;
                break;
            }
            entries.push_back(std::move(record));
        }
        if (named) {
            std::vector<const ClockAlarmRecord*> found;
            for (const auto& record : entries) found.push_back(record.get());
            choose(found);
            own.fromOwnEntry = own.record != nullptr && own.record->city == city;
            own.nextId = own.mark.nextId;
            return own;
        }
    }
    ClockAlarmList alarms;
    if (forSet) {
        LoadClockAlarms(registry, now, alarms);
    } else {
        alarms = ReadClockAlarms(registry, now);
    }
    std::vector<const ClockAlarmRecord*> found;
    for (const auto& record : alarms) {
        if (record->permanent == 0 && record->name == title && ArrivalAlarmOfCity(*record, city)) {
            found.push_back(record.get());
        }
    }
    choose(found);
    // A set's reading may have made the store and its defaults.
    if (forSet) own.mark = ReadArrivalAlarmIndexMark(registry);
    RebuildArrivalAlarmIndex(registry, alarms, nowMs, &own.mark);
    own.nextId = NextFreeAlarmId(alarms);
    return own;
}

void CArrivalAlarm::NoteAlarmDone(const ClockAlarmRecord& record, std::int64_t moment, bool rang) {
    m_done.push_back({record.id, record.hour, record.minute, record.ringDate, moment, rang});
}

bool CArrivalAlarm::AlarmDone(std::int32_t id, std::int64_t moment) const {
    return std::any_of(m_done.begin(), m_done.end(),
                       [&](const DoneAlarm& done) { return done.id == id && done.moment == moment; });
}

void CArrivalAlarm::ApplyRun(ClockAlarmRecord& record) const {
    // Switched off in the store, it says itself what became of it.
    if (record.use == 0) return;
    for (const DoneAlarm& done : m_done) {
        if (done.id != record.id || done.hour != record.hour || done.minute != record.minute ||
            done.ringDate != record.ringDate) {
            continue;
        }
        record.use = 0;
        record.rang = done.rang;
        // An alarm stored without a day rang on the day of its moment.
        if (record.ringDate == 0) record.ringDate = ClockAlarmDateAt(done.moment);
        return;
    }
}

const ClockAlarmRecord* CArrivalAlarm::SavingChange(std::uint32_t changed) const {
    return m_saving != nullptr && changed == m_savingChanged ? m_saving.get() : nullptr;
}

std::u16string CArrivalAlarm::StoredAlarm(std::u16string_view title, std::int32_t city) const {
    const platform::LocalTime now = m_platform.clock->local_time();
    const OwnAlarm own = FindOwnAlarm(title, city, false);
    const ClockAlarmRecord* alarm = own.record.get();
    if (alarm == nullptr || (alarm->use == 0 && !alarm->rang)) return {};
    // "Rang" is said on the day of the ring only: on a later day the page proposes the arrival's
    // time as for a new alarm, so a time set for another night is never confirmed unseen. (A rung
    // alarm without a day is taken as rung before today.)
    if (alarm->use == 0 && alarm->ringDate < ClockAlarmDate(platform::days_from_civil(now.year, now.month, now.day))) {
        return {};
    }
    if (alarm->hour < 0 || alarm->hour > 23 || alarm->minute < 0 || alarm->minute > 59) return {};
    // Still switched on with its moment behind: the store could not switch it off (a file that can
    // only be read), and it rings no more, having passed while the program was closed or rung
    // already. It is not said to be set: the page proposes the arrival's time.
    std::int64_t day = 0;
    if (alarm->use != 0 && ClockAlarmDay(alarm->ringDate, &day) &&
        ClockAlarmMoment(day, alarm->hour, alarm->minute) <= platform::epoch_ms_from_local_time(now)) {
        return {};
    }
    int soundIndex = 0;
    std::u16string path;
    for (int n = 0; n < GetRingtoneCount(); ++n) {
        if (GetRingtonePath(n, &path) && path == alarm->ringTonePath) {
            soundIndex = n;
            break;
        }
    }
    const int hour = static_cast<int>(alarm->hour);
    char time[16];
    std::snprintf(time, sizeof time, "%s %d:%02d", hour < 12 ? "AM" : "PM", hour % 12 == 0 ? 12 : hour % 12,
                  static_cast<int>(alarm->minute));
    std::string answer = std::string(alarm->use != 0 ? "SET" : "RANG") + "^" + time;
    for (const std::int64_t field :
         {static_cast<std::int64_t>(alarm->ringDate), static_cast<std::int64_t>(SnoozeOfCode(alarm->snooze)),
          static_cast<std::int64_t>(SnoozeCountOfCode(alarm->repeatFreq)),
          static_cast<std::int64_t>(VolumeOfCode(alarm->volume)),
          static_cast<std::int64_t>(BellModeOfCode(alarm->soundProfile)), static_cast<std::int64_t>(soundIndex),
          static_cast<std::int64_t>(std::max<std::int32_t>(alarm->vibrate, 0))}) {
        answer += "^" + std::to_string(field);
    }
    return Ascii(answer);
}

ArrivalAlarmOutcome CArrivalAlarm::SetArrivalAlarm(std::int32_t city) {
    AlarmClockTime time;
    if (!ParseArrivalAlarmTime(m_settings.time, &time)) {
        if (m_platform.debug != nullptr)
            m_platform.debug->write("[ArrivalAlarm] alarm time is no time of day; not set");
        return ArrivalAlarmOutcome::kNotSet;
    }
    // The store gives such a title back as another, so no page of it would ever show the alarm,
    // nor a set move it.
    if (!ArrivalAlarmTitleKept(m_settings.title)) {
        if (m_platform.debug != nullptr)
            m_platform.debug->write("[ArrivalAlarm] alarm title is one the clock cannot keep; not set");
        return ArrivalAlarmOutcome::kNotSet;
    }
    const platform::LocalTime now = m_platform.clock->local_time();
    ClockAlarmRecord record(now);
    record.name = m_settings.title;
    record.hour = time.hour;
    record.minute = time.minute;
    // The record rings on the weekdays of its mask, today's. A time of day already begun today
    // (this minute too) would then first ring a week later: it rings tomorrow instead, the next
    // time the clock shows it, as the alarm screen says. Its date says which day that is: it
    // rings then and on no other day.
    const bool tomorrow = time.hour * 60 + time.minute <= now.hour * 60 + now.minute;
    if (tomorrow) record.repeatMask = static_cast<std::int32_t>(1u << ((now.day_of_week + 1) % 7));
    record.ringDate = ClockAlarmDate(platform::days_from_civil(now.year, now.month, now.day) + (tomorrow ? 1 : 0));
    record.snooze = ClockSnoozeCode(m_settings.snooze);
    record.repeatFreq = ClockRepeatFreqCode(m_settings.snoozeCount);
    record.volume = ClockVolumeCode(m_settings.volume);
    record.soundProfile = ClockSoundProfileCode(m_settings.bellMode);
    GetRingtonePath(m_settings.soundIndex, &record.ringTonePath);
    if (!GetRingtoneName(m_settings.soundIndex, &record.ringToneName)) record.ringToneName.clear();
    record.vibrate = m_settings.vibrationIndex;
    record.city = city;

    // An arrival keeps one alarm in its city: set again, before or after it rang, its record takes
    // the new time and settings (and loses its ring mark), so the store does not grow with every
    // trip. Of several (stored before alarms were kept one to an arrival, or added by the clock)
    // the one the page shows is moved and the others still switched on are switched off, so
    // nothing of the arrival rings but what the page says. Another city's arrival of the same name
    // has an alarm of its own, which rings as it was set.
    const OwnAlarm own = FindOwnAlarm(record.name, city, true);
    ArrivalAlarmIndexChange change;
    change.before = own.mark;
    if (own.record != nullptr) {
        record.id = own.record->id;
        // An alarm found otherwise (stored without a city, or only by reading the whole store)
        // is named by its arrival's entry from now on.
        change.entry = !own.fromOwnEntry;
    } else {
        const std::int64_t id = FreeAlarmIdFrom(*m_platform.registry, own.nextId);
        if (id > std::numeric_limits<std::int32_t>::max()) return ArrivalAlarmOutcome::kNotSet;
        record.id = static_cast<std::int32_t>(id);
        change.addsSubkey = true;
        change.entry = true;
    }
    m_saving = std::make_unique<ClockAlarmRecord>(record.AsRead(now));
    m_savingChanged = own.mark.changed + 1;
    // The record takes a new alarm: what this run did with the one it held no longer describes it.
    std::vector<DoneAlarm> forgotten;
    const auto previous = std::stable_partition(m_done.begin(), m_done.end(),
                                                [&](const DoneAlarm& done) { return done.id != record.id; });
    forgotten.assign(previous, m_done.end());
    m_done.erase(previous, m_done.end());
    // One unit: the alarm moved and the others switched off, each a change of its own that the
    // clock (and the program's ringer) hears of; all kept, or none.
    platform::Registry& registry = *m_platform.registry;
    const bool unit = registry.begin_batch() == platform::ERROR_SUCCESS;
    bool saved = SaveClockAlarmChange(registry, record, &change);
    for (const ClockAlarmRecord& other : own.others) {
        if (!saved) break;
        ClockAlarmRecord off = other;
        off.use = 0;
        saved = SaveClockAlarmChange(registry, off);
    }
    // Set only when the store gives the alarm back as its page asks for it: a store that takes
    // writes it cannot read again (a file whose indexes lost rows) would otherwise keep an alarm
    // that neither its page nor the ringer ever finds. Read inside the unit, so such a set is
    // dropped whole.
    bool readBack = saved;
    if (saved) {
        const OwnAlarm back = FindOwnAlarm(record.name, city, false);
        readBack = back.record != nullptr && SameStoredAlarm(*back.record, *m_saving);
    }
    const bool lost = saved && !readBack;
    if (unit) saved = registry.end_batch(saved && readBack) == platform::ERROR_SUCCESS && saved;
    m_saving.reset();
    if (lost && m_storeProblem) m_storeProblem("the registry does not give back an alarm it took");
    if (!saved || !readBack) {
        m_done.insert(m_done.end(), forgotten.begin(), forgotten.end());
        return ArrivalAlarmOutcome::kNotSet;
    }
    return m_registryKept ? ArrivalAlarmOutcome::kSet : ArrivalAlarmOutcome::kSetForThisRun;
}
