/*
 * Handlers for the data-interface objects. Each one gets the record number and property already
 * split from the path, finds the property's position in its own name table, checks the link and
 * the record, and writes one value through ValueBuffer. Every handler reaches the program's
 * objects through Links(), so it serves whatever links were last connected. In most handlers an
 * unknown property answers -6 before a missing link or record answers -4. GetStationInfo empties
 * each item it hands out, and RequestFavorityRoute only starts a search whose route arrives later.
 */
#include "app/shell/SubwayDataObjects.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/route/CityTables.h"
#include "app/route/RouteRequest.h"
#include "app/route/StationIndex.h"
#include "app/route/StationInfo.h"
#include "app/route/SubwayNetwork.h"
#include "app/shell/ArrivalAlarm.h"
#include "app/shell/InitInfo.h"
#include "app/shell/SubwayDataInterface.h"
#include "app/shell/SubwayDataPath.h"
#include "lumiq/codepage.h"

namespace subway_data {

namespace {

// Looked up at each use, so every handler sees the links most recently connected.
const SubwayDataLinks& Links() { return ConnectedSubwayDataInterface(); }

// the shortest distance is searched.
constexpr std::string_view kFavorityRouteMode = "1";
// The device formatted a row's line numbers into a 30-byte field.
constexpr std::size_t kLineListMaxBytes = 29;
// The device copied a ringtone name into a MAX_PATH buffer.
constexpr std::size_t kRingtoneNameMaxBytes = 260;

// 1-based record `n` of a list of `count`, as a 0-based index; nothing outside it.
std::optional<std::size_t> OneBased(std::optional<std::int64_t> n, std::size_t count) {
    // Example: n = 3 with count 3 gives index 2, while n = 0, n = 4 or no number give nothing; the
    // unsigned cast comes only after n is known to be at least 1.
    if (!n || *n < 1 || static_cast<std::uint64_t>(*n) > count) return std::nullopt;
    return static_cast<std::size_t>(*n - 1);
}

// Entry `n` (0-based) of the recent searches, or null.
const RecentSearchEntry* RecentEntry(std::optional<std::int64_t> n) {
    // Recent searches are numbered from 0 here, and a negative number or one beyond int is refused
    // before the narrowing cast; At decides whether the entry exists.
    if (!Links().recent || !n || *n < 0 || *n > std::numeric_limits<int>::max()) return nullptr;
    return Links().recent->At(static_cast<int>(*n));
}

// Line numbers as "%d" items joined by "^", cut to the device's field.
std::string JoinLines(const std::int32_t* lines, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        std::string item = (i ? "^" : "") + std::to_string(lines[i]);
        // An item that would pass 29 bytes is dropped together with every later one, so no number
        // is ever cut in half.
        if (out.size() + item.size() > kLineListMaxBytes) break;
        out += item;
    }
    return out;
}

}  // namespace

int GetShortestPath(std::optional<std::int64_t> n, std::string_view property, ValueBuffer& out) {
    static constexpr std::string_view kNames[] = {"station_name", "line_number",       "is_transfer_station",
                                                  "pass_time",    "distance",          "fare",
                                                  "express",      "best_transfer_door"};
    // The property is checked before the network, so an unknown property answers -6 even when no
    // network is connected.
    const int which = PropertyIndex(property, kNames);
    if (which < 0) return kSubwayDataUnknownProperty;
    if (!Links().network) return kSubwayDataUnknownPath;
    const RouteResult& route = Links().network->Route();
    const std::optional<std::size_t> row = OneBased(n, route.path.size());
    // A row without a station pointer answers as a record that does not exist.
    if (!row || !route.path[*row].station) return kSubwayDataUnknownPath;
    // The entry's own fields: a station the express passes and where the route also stops is
    // listed twice, each time with its own values.
    const RouteStop& entry = route.path[*row];
    switch (which) {
        case 0:
            return out.Text(entry.Name() ? entry.Name() : "");
        case 1:
            // Integer division of the row's line code, e.g. a code of 21 reads as 2.
            return out.Number(entry.pathLineCode / 10);
        case 2:
            return out.Number(entry.station->IsTransferStation() ? 1 : 0);
        case 3:
            return out.Number(static_cast<std::int32_t>(entry.pathTime));
        case 4:
            return out.Number(static_cast<std::int32_t>(entry.pathDistance));
        case 5:
            // The route's fare, so every row reports the same value.
            return out.Number(route.fare);
        case 6:
            // The route's transfer mark: the route changes line at this station.
            return out.Text(entry.pathTransfer ? "TRUE" : "FALSE");
        default: {
            const TransferDoorHint* door = entry.doorHint;
            if (!door) return out.Text("");
            // Example: carriage 3, door 2 and a note "x" give "3^2^x"; without a note the text is
            // "3^2".
            std::string text = std::to_string(door->carriage) + "^" + std::to_string(door->door);
            if (door->note) text += std::string("^") + door->note;
            return out.Text(text);
        }
    }
}

int GetStationRow(const CStationIndex* index, std::optional<std::int64_t> n, std::string_view property,
                  ValueBuffer& out) {
    static constexpr std::string_view kNames[] = {"station_name", "line_number"};
    const int which = PropertyIndex(property, kNames);
    if (which < 0) return kSubwayDataUnknownProperty;
    // The range check comes before narrowing to int32, and the record is turned into a 0-based
    // row.
    if (!index || !n || *n < 1 || *n > std::numeric_limits<std::int32_t>::max()) return kSubwayDataUnknownPath;
    const StationIndexRow* row = index->Row(static_cast<std::int32_t>(*n - 1));
    if (!row) return kSubwayDataUnknownPath;
    if (which == 0) {
        // The name array need not hold a terminator, so the end is the first zero or the array's
        // end.
        const char16_t* end = std::find(std::begin(row->name), std::end(row->name), u'\0');
        return out.TextFromWide(std::u16string_view(row->name, static_cast<std::size_t>(end - row->name)));
    }
    const std::size_t count =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(row->lineCount, 0)), kStationIndexLines);
    return out.Text(JoinLines(row->lines, count));
}

// "FavorityList_F.<n>.ShortestPathListInfo_F.<entry>.<property>": four fields after the object,
// each ending at "." or "'" (the device scanned them so); the third is the entry.
int GetPathListInfo(std::string_view tail, ValueBuffer& out) {
    // Example: the tail "0.ShortestPathListInfo_F.2.Fare" splits into "0",
    // "ShortestPathListInfo_F", "2" and "Fare".
    std::string_view fields[4];
    std::size_t count = 0;
    std::size_t pos = 0;
    while (count < 4) {
        const std::size_t end = std::min(tail.find_first_of(".'", pos), tail.size());
        // An empty field, such as the one after two dots in a row, ends the scan early.
        if (end == pos) break;
        fields[count++] = tail.substr(pos, end - pos);
        if (end >= tail.size() || tail[end] != '.') break;
        pos = end + 1;
    }
    static constexpr std::string_view kNames[] = {"StartingStation", "ArrivalStation", "NumberOfStations", "Fare",
                                                  "Time"};
    // A path with fewer than four fields answers -6, just as an unknown property does.
    const int which = count == 4 ? PropertyIndex(fields[3], kNames) : -1;
    if (which < 0) return kSubwayDataUnknownProperty;
    // The entry is the third field, counted from 0 like every recent search.
    const RecentSearchEntry* entry = RecentEntry(ParseRecord(fields[2]));
    if (!entry) return kSubwayDataUnknownPath;
    switch (which) {
        case 0:
            return out.Text(entry->start);
        case 1:
            return out.Text(entry->arrival);
        case 2:
            return out.Number(entry->stations);
        case 3:
            return out.Number(entry->fare);
        default:
            return out.Number(entry->time);
    }
}

int GetFavorityList(std::optional<std::int64_t> n, std::string_view property, ValueBuffer& out) {
    static constexpr std::string_view kNames[] = {"station_name", "line_number"};
    const int which = PropertyIndex(property, kNames);
    if (which < 0) return kSubwayDataUnknownProperty;
    const RecentSearchEntry* entry = RecentEntry(n);
    if (!entry) return kSubwayDataUnknownPath;
    if (which == 0) return out.Text(entry->start);
    // station_name needs only the recent searches, but line_number also needs the network.
    if (!Links().network) return kSubwayDataUnknownPath;
    std::vector<std::uint32_t> lines;
    Links().network->GetStationLines(entry->start.c_str(), lines);
    // A start station with no lines writes nothing and answers 0, so the content sees the cleared
    // value.
    if (lines.empty()) return kSubwayDataOk;
    std::string text;
    // No byte limit is applied here, unlike in JoinLines; Text then cuts the result to the
    // caller's capacity.
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "^" : "") + std::to_string(lines[i]);
    return out.Text(text);
}

int GetFavorityListType(std::optional<std::int64_t> n, std::string_view property, ValueBuffer& out) {
    // "index" answers 0 without writing anything.
    if (property == "index") return kSubwayDataOk;
    if (property != "type") return kSubwayDataUnknownProperty;
    // Type records start at 1 and map onto recent entries from 0, so record 1 reads entry 0.
    const RecentSearchEntry* entry = n && *n >= 1 ? RecentEntry(*n - 1) : nullptr;
    if (!entry) return kSubwayDataUnknownPath;
    // A stored kind of 0 is reported as 1.
    return out.Number(entry->kind + 1);
}

int GetInitInfo(std::string_view property, ValueBuffer& out) {
    static constexpr std::string_view kNames[] = {"city", "zoom_rate", "position_x", "position_y"};
    const int which = PropertyIndex(property, kNames);
    if (which < 0) return kSubwayDataUnknownProperty;
    const CInitInfo* settings = Links().settings;
    if (!settings) return kSubwayDataUnknownPath;
    switch (which) {
        case 0: {
            // A city of 0 or less gives the empty text, and so does a code for which CityName
            // returns null.
            const char* name = settings->city > 0 ? CityName(static_cast<std::uint32_t>(settings->city)) : nullptr;
            return out.Text(name ? name : "");
        }
        case 1:
            return out.Text(settings->zoom);
        case 2:
            return out.Number(settings->x);
        default:
            return out.Number(settings->y);
    }
}

int GetArrivedAlarm(std::string_view property, ValueBuffer& out) {
    static constexpr std::string_view kNames[] = {"title",  "time",      "snooze",      "snooze_cnt",
                                                  "volume", "bell_mode", "sound_index", "vib_index"};
    const int which = PropertyIndex(property, kNames);
    if (which < 0) return kSubwayDataUnknownProperty;
    if (!Links().alarm) return kSubwayDataUnknownPath;
    const ArrivalAlarmSettings& alarm = Links().alarm->Settings();
    switch (which) {
        case 0:
            // Only the title is written as UTF-16 as it stands; the time and the station texts are
            // converted to code page 949.
            return out.Wide(alarm.title);
        case 1:
            return out.TextFromWide(alarm.time);
        case 2:
            return out.Number(alarm.snooze);
        case 3:
            return out.Number(alarm.snoozeCount);
        case 4:
            return out.Number(alarm.volume);
        case 5:
            return out.Number(alarm.bellMode);
        case 6:
            return out.Number(alarm.soundIndex);
        default:
            return out.Number(alarm.vibrationIndex);
    }
}

int GetStationInfo(std::optional<std::int64_t> n, std::string_view property, ValueBuffer& out) {
    const bool name = property == "name";
    // Unlike the other handlers, an unknown property here answers -4.
    if (!name && property != "data") return kSubwayDataUnknownPath;
    if (!Links().stationInfo) return kSubwayDataUnknownPath;
    std::vector<StationInfoItem>& items = Links().stationInfo->Items();
    const std::optional<std::size_t> row = OneBased(n, items.size());
    if (!row) return kSubwayDataUnknownPath;
    // Items are read once: a text handed out is emptied, so reading it again gives the empty text.
    std::u16string& text = name ? items[*row].first : items[*row].second;
    const int result = out.TextFromWide(text);
    // Swapping with an empty string releases the text's storage as well as emptying it.
    std::u16string().swap(text);
    return result;
}

int GetDownloadBell(std::optional<std::int64_t> n, std::string_view property, ValueBuffer& out) {
    if (property == "value") {
        // "value" returns the record number itself, e.g. record 5 reads 5, without looking at the
        // ringtone list; any 32-bit value passes, including 0 and negatives.
        if (!n || *n < std::numeric_limits<std::int32_t>::min() || *n > std::numeric_limits<std::int32_t>::max())
            return kSubwayDataUnknownPath;
        return out.Number(static_cast<std::int32_t>(*n));
    }
    if (property != "text") return kSubwayDataUnknownPath;
    std::u16string name;
    // The ringtone record from 1 becomes a 0-based index, and a ringtone GetRingtoneName does not
    // find answers -4.
    if (!Links().alarm || !n || *n < 1 || *n > std::numeric_limits<int>::max() ||
        !Links().alarm->GetRingtoneName(static_cast<int>(*n - 1), &name))
        return kSubwayDataUnknownPath;
    // The name is converted into a zeroed buffer sized like the device's field, and Text copies it
    // up to its first zero.
    char text[kRingtoneNameMaxBytes + 1] = {};
    WideChar2MultiByte(name.data(), static_cast<int>(name.size()), text, static_cast<int>(sizeof text));
    return out.Text(text);
}

// Recent entry `n` searched again as a shortest-distance route; the new route arrives later with
// "SEARCH_PATH_COMPLETED".
void RequestFavorityRoute(std::string_view objectPart) {
    // The entry number follows the last dot, e.g. "FavorityList_F.ShortestPath_F.2" searches again
    // recent entry 2, counted from 0.
    const std::size_t dot = objectPart.rfind('.');
    if (dot == std::string_view::npos || !Links().network) return;
    const RecentSearchEntry* entry = RecentEntry(ParseRecord(objectPart.substr(dot + 1)));
    // A missing dot, network or entry gives up silently; a count has no way to report it.
    if (!entry) return;
    std::string query(kFavorityRouteMode);
    // Example: start A and arrival B give the query "1^A^B".
    query += "^" + entry->start + "^" + entry->arrival;
    Links().network->RequestRouteSearch(query.c_str());
}

}  // namespace subway_data
