#include "app/shell/SubwayDataInterface.h"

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
#include "lumiq/codepage.h"

namespace {

SubwayDataLinks g_links;

constexpr std::string_view kRootName = "SubwayClass";

// Objects, in the order the device compared them.
constexpr std::string_view kShortestPath = "ShortestPath_F";
constexpr std::string_view kStationList = "StationList_F";
constexpr std::string_view kRecentStationList = "RecentStationList_F";
constexpr std::string_view kFavorityList = "FavorityList_F";
constexpr std::string_view kFavorityListType = "FavorityList_Type_F";
constexpr std::string_view kInitInfo = "InitInfo_F";
constexpr std::string_view kArrivedAlarm = "ArrivedAlarm_F";
constexpr std::string_view kStationInfo = "StationInfo_F";
constexpr std::string_view kDownloadBell = "DownloadBell_F";
constexpr std::string_view kPathListInfo = "ShortestPathListInfo_F";
// A count of this object part asks for a recent route to be searched again.
constexpr std::string_view kFavorityRoute = "FavorityList_F.ShortestPath_F";

// The query of a re-searched recent route: mode "1" is neither "mintime" nor "mintransfer", so
// the shortest distance is searched.
constexpr std::string_view kFavorityRouteMode = "1";
// The device formatted a row's line numbers into a 30-byte field.
constexpr std::size_t kLineListMaxBytes = 29;
// The device copied a ringtone name into a MAX_PATH buffer.
constexpr std::size_t kRingtoneNameMaxBytes = 260;

// The path as a view; nothing when it is null or longer than the device's path buffer.
std::optional<std::string_view> TakePath(const char* path)
{
    if (!path)
        return std::nullopt;
    const std::size_t length = strnlen(path, static_cast<std::size_t>(kSubwayDataMaxPath) + 1);
    if (length > static_cast<std::size_t>(kSubwayDataMaxPath))
        return std::nullopt;
    return std::string_view(path, length);
}

// Takes the text up to the first '.' off the front of `rest` (the whole of it when there is no
// dot); `rest` keeps what follows the dot.
std::string_view CutField(std::string_view& rest, bool* hadDot = nullptr)
{
    const std::size_t dot = rest.find('.');
    const std::string_view head = rest.substr(0, dot);
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    if (hadDot)
        *hadDot = dot != std::string_view::npos;
    return head;
}

// "SubwayClass.<rest>": the rest, or nothing for any other root.
std::optional<std::string_view> AfterRoot(const char* path)
{
    const std::optional<std::string_view> whole = TakePath(path);
    if (!whole)
        return std::nullopt;
    std::string_view rest = *whole;
    bool hadDot = false;
    if (CutField(rest, &hadDot) != kRootName || !hadDot)
        return std::nullopt;
    return rest;
}

// A record number: an optional '-' and decimal digits, nothing else. Saturates far beyond any
// list, so a huge number stays out of range instead of wrapping into it.
std::optional<std::int64_t> ParseRecord(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    constexpr std::int64_t kSaturation = std::int64_t{1} << 40;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        if (value < kSaturation)
            value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// A decimal setting as the device read it (atoi: leading blanks, a sign, digits up to the first
// other byte, 0 when there are none), saturated instead of overflowing.
std::int64_t ParseDecimal(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    constexpr std::int64_t kSaturation = std::int64_t{1} << 40;
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value < kSaturation)
            value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

std::int16_t ClampToInt16(std::int64_t value)
{
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int16_t>::min(),
                                                              std::numeric_limits<std::int16_t>::max()));
}

// 1-based record `n` of a list of `count`, as a 0-based index; nothing outside it.
std::optional<std::size_t> OneBased(std::optional<std::int64_t> n, std::size_t count)
{
    if (!n || *n < 1 || static_cast<std::uint64_t>(*n) > count)
        return std::nullopt;
    return static_cast<std::size_t>(*n - 1);
}

// Entry `n` (0-based) of the recent searches, or null.
const RecentSearchEntry* RecentEntry(std::optional<std::int64_t> n)
{
    if (!g_links.recent || !n || *n < 0 || *n > std::numeric_limits<int>::max())
        return nullptr;
    return g_links.recent->At(static_cast<int>(*n));
}

// The caller's value buffer. Every writer refuses (false) rather than write past `capacity`.
class ValueBuffer {
public:
    ValueBuffer(void* buffer, int capacity) : m_bytes(static_cast<unsigned char*>(buffer)), m_capacity(capacity) {}

    // Zero bytes read as 0 and as the empty text alike: what a failed read leaves.
    void Clear()
    {
        if (m_capacity > 0)
            std::memset(m_bytes, 0, static_cast<std::size_t>(std::min(m_capacity, 4)));
    }

    int Number(std::int32_t value)
    {
        if (m_capacity < 4)
            return kSubwayDataUnknownPath;
        const std::uint32_t bits = static_cast<std::uint32_t>(value);
        for (int i = 0; i < 4; ++i)
            m_bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
        return kSubwayDataOk;
    }

    // A code page 949 text, cut before the first character that no longer fits.
    int Text(std::string_view cp949)
    {
        if (m_capacity < 1)
            return kSubwayDataUnknownPath;
        const std::size_t room = static_cast<std::size_t>(m_capacity) - 1;
        std::size_t end = 0;
        while (end < cp949.size()) {
            const std::size_t width =
                static_cast<unsigned char>(cp949[end]) >= 0x81 && end + 1 < cp949.size() ? 2 : 1;
            if (end + width > room)
                break;
            end += width;
        }
        std::memcpy(m_bytes, cp949.data(), end);
        m_bytes[end] = 0;
        return kSubwayDataOk;
    }

    // A UTF-16 text handed out as code page 949.
    int TextFromWide(std::u16string_view text)
    {
        if (m_capacity < 1)
            return kSubwayDataUnknownPath;
        const int length = static_cast<int>(std::min<std::size_t>(text.size(), std::numeric_limits<int>::max()));
        WideChar2MultiByte(text.data(), length, reinterpret_cast<char*>(m_bytes), m_capacity);
        return kSubwayDataOk;
    }

    // A UTF-16 text as it stands, cut to the buffer's whole units.
    int Wide(std::u16string_view text)
    {
        const std::size_t units = m_capacity > 0 ? static_cast<std::size_t>(m_capacity) / 2 : 0;
        if (units < 1)
            return kSubwayDataUnknownPath;
        const std::size_t n = std::min(text.size(), units - 1);
        std::memcpy(m_bytes, text.data(), n * sizeof(char16_t));
        const char16_t zero = 0;
        std::memcpy(m_bytes + n * sizeof(char16_t), &zero, sizeof zero);
        return kSubwayDataOk;
    }

private:
    unsigned char* m_bytes;
    int m_capacity;
};

// Line numbers as "%d" items joined by "^", cut to the device's field.
std::string JoinLines(const std::int32_t* lines, std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        std::string item = (i ? "^" : "") + std::to_string(lines[i]);
        if (out.size() + item.size() > kLineListMaxBytes)
            break;
        out += item;
    }
    return out;
}

// Which of `names` `property` is, or -1.
template <std::size_t N>
int PropertyIndex(std::string_view property, const std::string_view (&names)[N])
{
    for (std::size_t i = 0; i < N; ++i) {
        if (property == names[i])
            return static_cast<int>(i);
    }
    return -1;
}

int GetShortestPath(std::optional<std::int64_t> n, std::string_view property, ValueBuffer& out)
{
    static constexpr std::string_view kNames[] = {"station_name", "line_number", "is_transfer_station",
                                                  "pass_time",    "distance",    "fare",
                                                  "express",      "best_transfer_door"};
    const int which = PropertyIndex(property, kNames);
    if (which < 0)
        return kSubwayDataUnknownProperty;
    if (!g_links.network)
        return kSubwayDataUnknownPath;
    const RouteResult& route = g_links.network->Route();
    const std::optional<std::size_t> row = OneBased(n, route.path.size());
    if (!row || !route.path[*row])
        return kSubwayDataUnknownPath;
    const CStationNode& station = *route.path[*row];
    switch (which) {
    case 0:
        return out.Text(station.Name() ? station.Name() : "");
    case 1:
        return out.Number(station.pathLineCode / 10);
    case 2:
        return out.Number(station.IsTransferStation() ? 1 : 0);
    case 3:
        return out.Number(static_cast<std::int32_t>(station.pathTime));
    case 4:
        return out.Number(static_cast<std::int32_t>(station.pathDistance));
    case 5:
        return out.Number(route.fare);
    case 6:
        // The route's transfer mark: the route changes line at this station.
        return out.Text(station.pathTransfer ? "TRUE" : "FALSE");
    default: {
        const TransferDoorHint* door = station.doorHint;
        if (!door)
            return out.Text("");
        std::string text = std::to_string(door->carriage) + "^" + std::to_string(door->door);
        if (door->note)
            text += std::string("^") + door->note;
        return out.Text(text);
    }
    }
}

int GetStationRow(const CStationIndex* index, std::optional<std::int64_t> n, std::string_view property,
                  ValueBuffer& out)
{
    static constexpr std::string_view kNames[] = {"station_name", "line_number"};
    const int which = PropertyIndex(property, kNames);
    if (which < 0)
        return kSubwayDataUnknownProperty;
    if (!index || !n || *n < 1 || *n > std::numeric_limits<std::int32_t>::max())
        return kSubwayDataUnknownPath;
    const StationIndexRow* row = index->Row(static_cast<std::int32_t>(*n - 1));
    if (!row)
        return kSubwayDataUnknownPath;
    if (which == 0) {
        const char16_t* end = std::find(std::begin(row->name), std::end(row->name), u'\0');
        return out.TextFromWide(std::u16string_view(row->name, static_cast<std::size_t>(end - row->name)));
    }
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(std::max(row->lineCount, 0)),
                                                    kStationIndexLines);
    return out.Text(JoinLines(row->lines, count));
}

// "FavorityList_F.<n>.ShortestPathListInfo_F.<entry>.<property>": four fields after the object,
// each ending at "." or "'" (the device scanned them so); the third is the entry.
int GetPathListInfo(std::string_view tail, ValueBuffer& out)
{
    std::string_view fields[4];
    std::size_t count = 0;
    std::size_t pos = 0;
    while (count < 4) {
        const std::size_t end = std::min(tail.find_first_of(".'", pos), tail.size());
        if (end == pos)
            break;
        fields[count++] = tail.substr(pos, end - pos);
        if (end >= tail.size() || tail[end] != '.')
            break;
        pos = end + 1;
    }
    static constexpr std::string_view kNames[] = {"StartingStation", "ArrivalStation", "NumberOfStations", "Fare",
                                                  "Time"};
    const int which = count == 4 ? PropertyIndex(fields[3], kNames) : -1;
    if (which < 0)
        return kSubwayDataUnknownProperty;
    const RecentSearchEntry* entry = RecentEntry(ParseRecord(fields[2]));
    if (!entry)
        return kSubwayDataUnknownPath;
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

int GetFavorityList(std::optional<std::int64_t> n, std::string_view property, ValueBuffer& out)
{
    static constexpr std::string_view kNames[] = {"station_name", "line_number"};
    const int which = PropertyIndex(property, kNames);
    if (which < 0)
        return kSubwayDataUnknownProperty;
    const RecentSearchEntry* entry = RecentEntry(n);
    if (!entry)
        return kSubwayDataUnknownPath;
    if (which == 0)
        return out.Text(entry->start);
    if (!g_links.network)
        return kSubwayDataUnknownPath;
    std::vector<std::uint32_t> lines;
    g_links.network->GetStationLines(entry->start.c_str(), lines);
    if (lines.empty())
        return kSubwayDataOk;
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += (i ? "^" : "") + std::to_string(lines[i]);
    return out.Text(text);
}

int GetFavorityListType(std::optional<std::int64_t> n, std::string_view property, ValueBuffer& out)
{
    if (property == "index")
        return kSubwayDataOk;
    if (property != "type")
        return kSubwayDataUnknownProperty;
    const RecentSearchEntry* entry = n && *n >= 1 ? RecentEntry(*n - 1) : nullptr;
    if (!entry)
        return kSubwayDataUnknownPath;
    return out.Number(entry->kind + 1);
}

int GetInitInfo(std::string_view property, ValueBuffer& out)
{
    static constexpr std::string_view kNames[] = {"city", "zoom_rate", "position_x", "position_y"};
    const int which = PropertyIndex(property, kNames);
    if (which < 0)
        return kSubwayDataUnknownProperty;
    const CInitInfo* settings = g_links.settings;
    if (!settings)
        return kSubwayDataUnknownPath;
    switch (which) {
    case 0: {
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

int GetArrivedAlarm(std::string_view property, ValueBuffer& out)
{
    static constexpr std::string_view kNames[] = {"title",  "time",      "snooze",      "snooze_cnt",
                                                  "volume", "bell_mode", "sound_index", "vib_index"};
    const int which = PropertyIndex(property, kNames);
    if (which < 0)
        return kSubwayDataUnknownProperty;
    if (!g_links.alarm)
        return kSubwayDataUnknownPath;
    const ArrivalAlarmSettings& alarm = g_links.alarm->Settings();
    switch (which) {
    case 0:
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

int GetStationInfo(std::optional<std::int64_t> n, std::string_view property, ValueBuffer& out)
{
    const bool name = property == "name";
    if (!name && property != "data")
        return kSubwayDataUnknownPath;
    if (!g_links.stationInfo)
        return kSubwayDataUnknownPath;
    std::vector<StationInfoItem>& items = g_links.stationInfo->Items();
    const std::optional<std::size_t> row = OneBased(n, items.size());
    if (!row)
        return kSubwayDataUnknownPath;
    // Items are read once: a text handed out is emptied, so reading it again gives the empty text.
    std::u16string& text = name ? items[*row].first : items[*row].second;
    const int result = out.TextFromWide(text);
    std::u16string().swap(text);
    return result;
}

int GetDownloadBell(std::optional<std::int64_t> n, std::string_view property, ValueBuffer& out)
{
    if (property == "value") {
        if (!n || *n < std::numeric_limits<std::int32_t>::min() || *n > std::numeric_limits<std::int32_t>::max())
            return kSubwayDataUnknownPath;
        return out.Number(static_cast<std::int32_t>(*n));
    }
    if (property != "text")
        return kSubwayDataUnknownPath;
    std::u16string name;
    if (!g_links.alarm || !n || *n < 1 || *n > std::numeric_limits<int>::max() ||
        !g_links.alarm->GetRingtoneName(static_cast<int>(*n - 1), &name))
        return kSubwayDataUnknownPath;
    char text[kRingtoneNameMaxBytes + 1] = {};
    WideChar2MultiByte(name.data(), static_cast<int>(name.size()), text, static_cast<int>(sizeof text));
    return out.Text(text);
}

// Recent entry `n` searched again as a shortest-distance route; the new route arrives later with
// "SEARCH_PATH_COMPLETED".
void RequestFavorityRoute(std::string_view objectPart)
{
    const std::size_t dot = objectPart.rfind('.');
    if (dot == std::string_view::npos || !g_links.network)
        return;
    const RecentSearchEntry* entry = RecentEntry(ParseRecord(objectPart.substr(dot + 1)));
    if (!entry)
        return;
    std::string query(kFavorityRouteMode);
    query += "^" + entry->start + "^" + entry->arrival;
    g_links.network->RequestRouteSearch(query.c_str());
}

int ClampCount(std::size_t count)
{
    return static_cast<int>(std::min<std::size_t>(count, static_cast<std::size_t>(std::numeric_limits<int>::max())));
}

}  // namespace

void ConnectSubwayDataInterface(const SubwayDataLinks& links)
{
    g_links = links;
}

const SubwayDataLinks& ConnectedSubwayDataInterface()
{
    return g_links;
}

int SubwayClassGetValue(lqCore* /*player*/, const char* path, void* buffer, int capacity,
                        FlashDataRelease* /*release*/)
{
    if (!buffer)
        return kSubwayDataUnknownPath;
    ValueBuffer out(buffer, capacity);
    out.Clear();
    std::optional<std::string_view> rest = AfterRoot(path);
    if (!rest)
        return kSubwayDataUnknownPath;

    const std::string_view tail = *rest;
    const std::string_view object = CutField(*rest);
    const std::optional<std::int64_t> n = ParseRecord(CutField(*rest));
    const std::string_view property = *rest;

    if (object == kShortestPath)
        return GetShortestPath(n, property, out);
    if (object == kStationList)
        return GetStationRow(g_links.allStations, n, property, out);
    if (object == kRecentStationList)
        return GetStationRow(g_links.recentStations, n, property, out);
    if (object == kFavorityList) {
        const std::string_view afterObject = tail.substr(std::min(tail.size(), object.size() + 1));
        if (afterObject.find(kPathListInfo) != std::string_view::npos)
            return GetPathListInfo(afterObject, out);
        return GetFavorityList(n, property, out);
    }
    if (object == kFavorityListType)
        return GetFavorityListType(n, property, out);
    if (object == kInitInfo)
        return GetInitInfo(property, out);
    if (object == kArrivedAlarm)
        return GetArrivedAlarm(property, out);
    if (object == kStationInfo)
        return GetStationInfo(n, property, out);
    if (object == kDownloadBell)
        return GetDownloadBell(n, property, out);
    return kSubwayDataUnknownPath;
}

int SubwayClassSetValue(lqCore* /*player*/, const char* path, const char* value, int length)
{
    std::optional<std::string_view> rest = AfterRoot(path);
    if (!rest || length < 0 || (!value && length > 0))
        return kSubwayDataUnknownPath;
    const std::string_view text = value ? std::string_view(value, static_cast<std::size_t>(length)) : std::string_view();
    const std::string_view object = CutField(*rest);
    const std::string_view property = *rest;

    if (object == kInitInfo) {
        CInitInfo* settings = g_links.settings;
        if (!settings)
            return kSubwayDataUnknownPath;
        if (property == "city") {
            // The content writes the city's menu position as a number, which reaches us as the
            // bytes of a little-endian integer; bytes beyond the value read as 0.
            const std::uint16_t bits = static_cast<std::uint16_t>(
                (text.size() > 0 ? static_cast<unsigned char>(text[0]) : 0) |
                (text.size() > 1 ? static_cast<unsigned char>(text[1]) << 8 : 0));
            const std::int16_t k = static_cast<std::int16_t>(bits);
            const std::int32_t city = k >= 0 && k <= 4 ? CityFromMenuId(32782u + static_cast<std::uint32_t>(k)) : 0;
            // No city is not a setting: it would be saved over the user's city.
            if (city == 0)
                return kSubwayDataUnknownPath;
            settings->city = city;
            settings->currentCity = city;
            return kSubwayDataOk;
        }
        if (property == "position_x") {
            settings->x = ClampToInt16(ParseDecimal(text));
            return kSubwayDataOk;
        }
        if (property == "position_y") {
            settings->y = ClampToInt16(ParseDecimal(text));
            return kSubwayDataOk;
        }
        return kSubwayDataUnknownPath;
    }
    if (object == kArrivedAlarm) {
        static constexpr std::string_view kNames[] = {"title",  "time",      "snooze",      "snooze_cnt",
                                                      "volume", "bell_mode", "sound_index", "vib_index"};
        const int which = PropertyIndex(property, kNames);
        if (which < 0 || !g_links.alarm)
            return kSubwayDataUnknownPath;
        ArrivalAlarmSettings& alarm = g_links.alarm->Settings();
        if (which <= 1) {
            // Code page 949 never takes more UTF-16 units than bytes.
            std::u16string wide(text.size() + 1, u'\0');
            const int units = MultiByte2WideChar(text.data(), static_cast<int>(text.size()), wide.data(),
                                                 static_cast<int>(wide.size()));
            wide.resize(static_cast<std::size_t>(std::max(units, 0)));
            (which == 0 ? alarm.title : alarm.time) = std::move(wide);
            return kSubwayDataOk;
        }
        const std::int64_t number = ParseDecimal(text);
        switch (which) {
        case 2:
            alarm.snooze = ClampToInt16(number);
            break;
        case 3:
            alarm.snoozeCount = ClampToInt16(number);
            break;
        case 4:
            alarm.volume = ClampToInt16(number);
            break;
        case 5:
            alarm.bellMode = ClampToInt16(number);
            break;
        // The content counts ringtones and patterns from 1, the settings from 0.
        case 6:
            alarm.soundIndex = ClampToInt16(std::max<std::int64_t>(number - 1, 0));
            break;
        default:
            alarm.vibrationIndex = ClampToInt16(std::max<std::int64_t>(number - 1, 0));
            break;
        }
        return kSubwayDataOk;
    }
    // The favourites screen writes its fields back; nothing in the application reads them.
    if (object == kFavorityList && (property == "station_name" || property == "line_number"))
        return kSubwayDataOk;
    return kSubwayDataUnknownPath;
}

int SubwayClassGetCount(lqCore* /*player*/, const char* path)
{
    const std::optional<std::string_view> rest = AfterRoot(path);
    if (!rest)
        return kSubwayDataUnknownPath;
    const std::string_view objectPart = *rest;

    if (objectPart.find(kFavorityRoute) != std::string_view::npos) {
        // The device then slept 2000 ms to let the search finish, but the search runs from a
        // timer of this thread's message loop, so the sleep only froze the program: the answer
        // is the current route's length either way.
        RequestFavorityRoute(objectPart);
        return g_links.network ? ClampCount(g_links.network->Route().path.size()) : 0;
    }

    std::string_view cut = objectPart;
    const std::string_view object = CutField(cut);
    if (object == kShortestPath)
        return g_links.network ? ClampCount(g_links.network->Route().path.size()) : 0;
    if (object == kStationList)
        return g_links.allStations ? std::max<int>(g_links.allStations->ResultCount(), 0) : 0;
    if (object == kRecentStationList)
        return g_links.recentStations ? std::max<int>(g_links.recentStations->ResultCount(), 0) : 0;
    if (object == kInitInfo || object == kArrivedAlarm)
        return 1;
    if (object == kFavorityList)
        return g_links.recent ? std::max(g_links.recent->GetCount(), 0) : 0;
    if (object == kStationInfo)
        return g_links.stationInfo ? ClampCount(g_links.stationInfo->Items().size()) : 0;
    if (object == kDownloadBell)
        return g_links.alarm ? g_links.alarm->GetRingtoneCount() : 0;
    return 0;
}

int SubwayClassGetKind(lqCore* /*player*/, const char* path, int* kind)
{
    std::optional<std::string_view> rest = AfterRoot(path);
    if (!rest || !kind)
        return kSubwayDataUnknownPath;
    const std::string_view object = CutField(*rest);
    const std::string_view property = *rest;

    static constexpr std::string_view kFavority[] = {"station_name", "line_number"};
    static constexpr std::string_view kInit[] = {"city", "position_x", "position_y"};
    static constexpr std::string_view kAlarm[] = {"title",  "time",      "snooze",      "snooze_cnt",
                                                  "volume", "bell_mode", "sound_index", "vib_index"};
    static constexpr std::string_view kInfo[] = {"name", "num", "data"};
    const bool writable = (object == kFavorityList && PropertyIndex(property, kFavority) >= 0) ||
                          (object == kInitInfo && PropertyIndex(property, kInit) >= 0) ||
                          (object == kArrivedAlarm && PropertyIndex(property, kAlarm) >= 0) ||
                          (object == kStationInfo && PropertyIndex(property, kInfo) >= 0);
    if (!writable)
        return kSubwayDataUnknownPath;
    *kind = 1;
    return kSubwayDataOk;
}

const FlashDataInterfaceCallbacks SubwayDataInterfaceCallbacks = {
    SubwayClassGetValue, SubwayClassSetValue, SubwayClassGetCount, nullptr, SubwayClassGetKind,
};
