#pragma once

// The arrival alarm: the settings the alarm screens edit (through the data interface) and the
// command that turns them into a new alarm of the phone's clock. The bells of the alarm screens
// keep their ringtone list here as well: an alarm names its ringtone by the list's index.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/ArrivalAlarmIndex.h"
#include "app/shell/ClockAlarmRecord.h"
#include "app/shell/RingtonePackages.h"
#include "platform/platform.h"

// The alarm as the content sets it.
struct ArrivalAlarmSettings {
    std::u16string title = u"Alarm Title";
    std::int16_t snooze = 0;          // minutes: 0, 5 or 10
    std::int16_t snoozeCount = 0;     // 0, 2, 3, 5 or 10
    std::int16_t volume = 0;          // 1 to 5
    std::int16_t bellMode = 0;        // 0, 1 or 2
    std::int16_t soundIndex = 0;      // 0-based ringtone index
    std::int16_t vibrationIndex = 0;  // 0-based vibration pattern
    // "AM" or "PM", one separator character, then hour ":" minute, e.g. "PM 9:05".
    std::u16string time;
};

// The alarm time in 24-hour form.
struct AlarmClockTime {
    int hour = 0;
    int minute = 0;
};

// Reads the content's time text as the phone did: the text as code page 949 in a 10-byte buffer,
// "AM" in its first two bytes or else PM, hour and minute from the fourth byte on, separated by
// ':' (no ':' reads as 0:00). False when the result is no time of day (hour 0 to 23, minute
// 0 to 59): such a text must not reach the clock.
bool ParseArrivalAlarmTime(std::u16string_view text, AlarmClockTime* time);

// The clock's codes for the content's settings.
std::int32_t ClockSnoozeCode(int snooze);
std::int32_t ClockRepeatFreqCode(int snoozeCount);
std::int32_t ClockVolumeCode(int volume);
std::int32_t ClockSoundProfileCode(int bellMode);

// Whether the stored arrival alarm `record` is one of `city`'s arrivals. An alarm stored before
// cities were kept (city 0) is taken for an arrival of its name in any city: the page that asks is
// always of a city with a station of that name, which for most names is the alarm's own city, and
// set again from a page it becomes that page's city's.
bool ArrivalAlarmOfCity(const ClockAlarmRecord& record, std::int32_t city);

// What became of an alarm set.
enum class ArrivalAlarmOutcome {
    kSet,
    kSetForThisRun,  // in a registry that keeps nothing past the run
    kNotSet,         // no time of day, or the store refused it
};

class CArrivalAlarm {
public:
    // Borrows the platform, which must outlive the object.
    explicit CArrivalAlarm(const platform::Platform& platform);
    CArrivalAlarm(const CArrivalAlarm&) = delete;
    CArrivalAlarm& operator=(const CArrivalAlarm&) = delete;

    ArrivalAlarmSettings& Settings() { return m_settings; }
    const ArrivalAlarmSettings& Settings() const { return m_settings; }

    // The ringtones offered: the built-in packages first (`builtInCount` of them, found in
    // kBuiltinRingtoneFolder), then the store's.
    void SetRingtoneList(std::vector<RingtoneEntry> ringtones, int builtInCount);
    int GetRingtoneCount() const { return static_cast<int>(m_ringtones.size()); }
    // False when `n` is outside the list.
    bool GetRingtoneName(int n, std::u16string* name) const;
    // The folder of entry `n` followed by its file name; false, with only the folder, when `n`
    // is outside the list.
    bool GetRingtonePath(int n, std::u16string* path) const;

    // "SET_ARRIVAL_ALARM" for an arrival of `city` (the network's city number): adds the
    // settings as a new alarm of the clock; when an alarm of the same arrival (its title, in that
    // city) is stored, whether it rang or not, that one takes the new time and settings instead,
    // so a corrected alarm rings once, at the corrected time, and the store keeps one alarm per
    // arrival. The alarms of another city's arrival of the same name are left as they are. An
    // alarm whose time text is no time of day is not set, nor one the store does not give back
    // as StoredAlarm asks for it (the set is then dropped whole). The arrival's alarm is found
    // through the index beside the store (ArrivalAlarmIndex.h), so a set reads no more of a store
    // of many alarms than of one of few.
    ArrivalAlarmOutcome SetArrivalAlarm(std::int32_t city);
    // "GET_ARRIVAL_ALARM": the arrival alarm stored for `title` in `city` (of that arrival's
    // records, the switched-on one that rings first, else the newest that rang, else the newest),
    // in the content's own terms, so the alarm page shows it after a restart as in the
    // run that set it: "SET" or "RANG", the time text as the content sets it ("AM 12:20"), the day
    // it rings on (YYYYMMDD, 0 when unknown), then snooze, snooze count, volume, bell mode,
    // ringtone index and vibration index as "ArrivedAlarm_F" reads them (indexes 0-based), all
    // joined by "^". Empty when none is set, when it was switched off unrung (its time
    // passed while the program was closed), and when it rang on a day before today: a rung alarm
    // gives way to the next trip. An alarm this run rang is "RANG" whatever the store kept of it.
    std::u16string StoredAlarm(std::u16string_view title, std::int32_t city) const;
    // Whether what the registry takes outlasts the run (false when its file could not be opened
    // and it lives in memory): alarms set then ring in this run only.
    void SetRegistryKept(bool kept) { m_registryKept = kept; }
    // Hears, with the store's fault in a few words, of a set the store took but does not give
    // back (the alarm is then not set).
    void SetStoreProblemListener(std::function<void(const std::string& why)> listener) {
        m_storeProblem = std::move(listener);
    }

    // The program's ringer notes each alarm whose moment came in this run: rung, or switched off
    // unrung as passed while the program was closed. The run remembers it whatever the store keeps
    // of its switching off (a registry that cannot be written keeps none), so the alarm rings once
    // and its page says it rang. `moment` is the local epoch milliseconds it was for.
    void NoteAlarmDone(const ClockAlarmRecord& record, std::int64_t moment, bool rang);
    // Whether this run noted the alarm of `id` done at `moment`.
    bool AlarmDone(std::int32_t id, std::int64_t moment) const;

    // The record a set is saving in the unit that counts the store's "Changed" to `changed`, as
    // a reading of the store gives it back; null when no set is saving one. The program's ringer,
    // hearing of that count, takes the record from here instead of reading the store again.
    const ClockAlarmRecord* SavingChange(std::uint32_t changed) const;

private:
    // The arrival's own record (of its records, `title` in `city` as ArrivalAlarmOfCity takes
    // them, the one ArrivalAlarmPreferred chooses; null when none), its other records still
    // switched on, and the next free id.
    struct OwnAlarm {
        std::unique_ptr<ClockAlarmRecord> record;
        std::vector<ClockAlarmRecord> others;
        bool fromOwnEntry = false;   // named by the arrival's entry in `city`
        ArrivalAlarmIndexMark mark;  // the store and the index after the look
        std::int64_t nextId = 0;
    };
    // Through the index when it covers the store and what it names is still the arrival's; else
    // from the whole store, which writes the index anew. `forSet` reads the store as a set does:
    // created when missing, and an empty one given the clock's defaults.
    OwnAlarm FindOwnAlarm(std::u16string_view title, std::int32_t city, bool forSet) const;

    // An alarm this run was done with, as the store held it then.
    struct DoneAlarm {
        std::int32_t id = 0;
        std::int32_t hour = 0;
        std::int32_t minute = 0;
        std::int32_t ringDate = 0;  // as stored: 0 for an alarm stored without a day
        std::int64_t moment = 0;
        bool rang = false;
    };
    // The store's `record` as this run knows it: one it was done with, still switched on in a
    // store that did not keep its switching off, is switched off (and marked rung, with the day of
    // its ring, when it rang).
    void ApplyRun(ClockAlarmRecord& record) const;

    const platform::Platform& m_platform;
    ArrivalAlarmSettings m_settings;
    std::vector<RingtoneEntry> m_ringtones;
    int m_builtInCount = 0;
    bool m_registryKept = true;
    // The set's record while its unit is saved, and the count that unit gives "Changed".
    std::unique_ptr<ClockAlarmRecord> m_saving;
    std::uint32_t m_savingChanged = 0;
    std::vector<DoneAlarm> m_done;
    std::function<void(const std::string&)> m_storeProblem;
};
