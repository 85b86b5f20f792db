/*
 * Serves the content's "SubwayClass" data paths. The player calls the callbacks in
 * SubwayDataInterfaceCallbacks with a path; each strips the root, picks the object by its first
 * field in kObjects and hands the rest to that object's get, set, count or writable list. The
 * objects reach the program's state only through g_links, which ConnectSubwayDataInterface must
 * fill before the content reads. The counts here answer 0 when their link is null, and the two
 * setters refuse. Gets and counts are also reported to the optional read observer, decoded from
 * the buffer the player receives, while the setters turn the content's text or number bytes into
 * 16-bit settings and alarm fields.
 */
#include "app/shell/SubwayDataInterface.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

#include "app/route/RouteRequest.h"
#include "app/route/StationIndex.h"
#include "app/route/StationInfo.h"
#include "app/route/SubwayNetwork.h"
#include "app/shell/ArrivalAlarm.h"
#include "app/shell/InitInfo.h"
#include "app/shell/SubwayDataObjects.h"
#include "app/shell/SubwayDataPath.h"
#include "platform/utf.h"

using namespace subway_data;

namespace {

// The program's objects the callbacks read and write, held as pointers; the whole set is replaced
// by each ConnectSubwayDataInterface.
SubwayDataLinks g_links;
// Empty unless SetSubwayDataReadObserver gave one; while empty, no read is decoded or reported.
std::function<void(const SubwayDataRead&)> g_readObserver;

// Saturates instead of wrapping: 40000 becomes 32767 and -40000 becomes -32768.
std::int16_t ClampToInt16(std::int64_t value) {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int16_t>::min(),
                                                              std::numeric_limits<std::int16_t>::max()));
}

// The player's counts are int, so a size beyond INT_MAX answers INT_MAX.
int ClampCount(std::size_t count) {
    return static_cast<int>(std::min<std::size_t>(count, static_cast<std::size_t>(std::numeric_limits<int>::max())));
}

}  // namespace

// Copies the links only; the objects they point at must outlive every later callback.
void ConnectSubwayDataInterface(const SubwayDataLinks& links) { g_links = links; }

const SubwayDataLinks& ConnectedSubwayDataInterface() { return g_links; }

void SetSubwayDataReadObserver(std::function<void(const SubwayDataRead&)> observer) {
    g_readObserver = std::move(observer);
}

namespace {

int SetInitInfo(std::string_view property, std::string_view text);
int SetArrivedAlarm(std::string_view property, std::string_view text);

// One object of "SubwayClass": how each callback serves it. Get takes what follows the object
// (`afterObject`), the record number and the property; set takes the property and the value;
// kind answers 1 for the properties in `writable`.
using Record = std::optional<std::int64_t>;

struct DataObject {
    std::string_view name;
    int (*get)(std::string_view afterObject, Record n, std::string_view property, ValueBuffer& out);
    int (*set)(std::string_view property, std::string_view text);  // null: nothing can be set
    int (*count)();
    // The exact property texts for which SubwayClassGetKind answers 1; this list is checked apart
    // from set, which may still be null.
    std::span<const std::string_view> writable;
};

// Also the favourites setter's list: it accepts these names and no others.
constexpr std::string_view kFavorityWritable[] = {"station_name", "line_number"};
constexpr std::string_view kInitWritable[] = {"city", "position_x", "position_y"};
// Every alarm property is writable; SetArrivedAlarm keeps its own list in the same order, since
// its index picks the field.
constexpr std::string_view kAlarmProperties[] = {"title",  "time",      "snooze",      "snooze_cnt",
                                                 "volume", "bell_mode", "sound_index", "vib_index"};
constexpr std::string_view kInfoWritable[] = {"name", "num", "data"};

// Counts for objects with no rows, and the single record of the settings and the alarm.
int NoCount() { return 0; }
int One() { return 1; }

// The objects, in the order the device compared their names; the first equal one serves.
const DataObject kObjects[] = {
    {kShortestPath,
     [](std::string_view, Record n, std::string_view property, ValueBuffer& out) {
         return GetShortestPath(n, property, out);
     },
     nullptr,
     [] { return g_links.network ? ClampCount(g_links.network->Route().path.size()) : 0; },
     {}},
    {kStationList,
     [](std::string_view, Record n, std::string_view property, ValueBuffer& out) {
         return GetStationRow(g_links.allStations, n, property, out);
     },
     nullptr,
     [] { return g_links.allStations ? std::max<int>(g_links.allStations->ResultCount(), 0) : 0; },
     {}},
    {kRecentStationList,
     [](std::string_view, Record n, std::string_view property, ValueBuffer& out) {
         return GetStationRow(g_links.recentStations, n, property, out);
     },
     nullptr,
     [] { return g_links.recentStations ? std::max<int>(g_links.recentStations->ResultCount(), 0) : 0; },
     {}},
    {kFavorityList,
     [](std::string_view afterObject, Record n, std::string_view property, ValueBuffer& out) {
         // A path naming kPathListInfo anywhere after the object is answered from that whole
         // remainder; the record and property are then not used.
         if (afterObject.find(kPathListInfo) != std::string_view::npos) return GetPathListInfo(afterObject, out);
         return GetFavorityList(n, property, out);
     },
     // The favourites screen writes its fields back; nothing in the application reads them.
     [](std::string_view property, std::string_view) {
         // Accepts the writable names but stores nothing, so such a write succeeds without effect.
         return PropertyIndex(property, kFavorityWritable) >= 0 ? kSubwayDataOk : kSubwayDataUnknownPath;
     },
     [] { return g_links.recent ? std::max(g_links.recent->GetCount(), 0) : 0; }, kFavorityWritable},
    {kFavorityListType,
     [](std::string_view, Record n, std::string_view property, ValueBuffer& out) {
         return GetFavorityListType(n, property, out);
     },
     nullptr,
     NoCount,
     {}},
    {kInitInfo,
     [](std::string_view, Record, std::string_view property, ValueBuffer& out) { return GetInitInfo(property, out); },
     SetInitInfo, One, kInitWritable},
    {kArrivedAlarm,
     [](std::string_view, Record, std::string_view property, ValueBuffer& out) {
         return GetArrivedAlarm(property, out);
     },
     SetArrivedAlarm, One, kAlarmProperties},
    {kStationInfo,
     [](std::string_view, Record n, std::string_view property, ValueBuffer& out) {
         return GetStationInfo(n, property, out);
     },
     nullptr, [] { return g_links.stationInfo ? ClampCount(g_links.stationInfo->Items().size()) : 0; }, kInfoWritable},
    {kDownloadBell,
     [](std::string_view, Record n, std::string_view property, ValueBuffer& out) {
         return GetDownloadBell(n, property, out);
     },
     nullptr,
     [] { return g_links.alarm ? g_links.alarm->GetRingtoneCount() : 0; },
     {}},
};

// A linear search; a null answer becomes an unknown path in gets and sets, and a count of 0.
const DataObject* FindObject(std::string_view name) {
    for (const DataObject& object : kObjects) {
        if (object.name == name) return &object;
    }
    return nullptr;
}

// Splits the path as root, object, record, property: each CutField takes the next field off *rest,
// so what is left after the second cut is the property.
int GetValue(const char* path, ValueBuffer& out) {
    std::optional<std::string_view> rest = AfterRoot(path);
    if (!rest) return kSubwayDataUnknownPath;

    // Taken before the cuts, so the get can still see everything after the object name.
    const std::string_view tail = *rest;
    const DataObject* object = FindObject(CutField(*rest));
    if (object == nullptr) return kSubwayDataUnknownPath;
    // Skips the name and the one separator after it; min keeps a path that ends at the name from
    // slicing past its end, giving an empty view instead.
    const std::string_view afterObject = tail.substr(std::min(tail.size(), object->name.size() + 1));
    const std::optional<std::int64_t> n = ParseRecord(CutField(*rest));
    return object->get(afterObject, n, *rest, out);
}

// The value the buffer holds after a get, for the observer.
void Observe(const char* path, int result, const ValueBuffer& out, const void* buffer, int capacity) {
    SubwayDataRead read;
    read.path = path;
    read.result = result;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    switch (out.LastKind()) {
        case ValueBuffer::Kind::number:
            read.isNumber = true;
            // A number is read back as four little-endian bytes, so bytes {0x10, 0x27, 0, 0}
            // report 10000.
            read.number = static_cast<std::int32_t>(
                static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24);
            break;
        case ValueBuffer::Kind::text: {
            // Text is code page 949 ending at its first zero byte or at capacity, converted to
            // UTF-16 and then UTF-8; a failed conversion (a negative count) reports empty text.
            const auto* end = std::find(bytes, bytes + capacity, 0);
            const std::string cp949(bytes, end);
            std::u16string wide(cp949.size() + 1, u'\0');
            const int n = MultiByte2WideChar(cp949.c_str(), static_cast<int>(cp949.size()), wide.data(),
                                             static_cast<int>(wide.size()));
            wide.resize(static_cast<std::size_t>(std::max(n, 0)));
            read.isText = true;
            read.text = platform::utf16_to_utf8(wide);
            break;
        }
        case ValueBuffer::Kind::wide: {
            std::u16string wide;
            // Wide text is little-endian byte pairs up to a zero unit; with an odd capacity the
            // last byte is never read.
            for (int i = 0; i + 1 < capacity; i += 2) {
                const char16_t unit = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
                if (unit == 0) break;
                wide.push_back(unit);
            }
            read.isText = true;
            read.text = platform::utf16_to_utf8(wide);
            break;
        }
        // The get wrote no value, so only the path and result are reported.
        case ValueBuffer::Kind::none:
            break;
    }
    g_readObserver(read);
}

}  // namespace

int SubwayClassGetValue(lqCore* /*player*/, const char* path, void* buffer, int capacity,
                        FlashDataRelease* /*release*/) {
    // A null buffer is refused before ValueBuffer sees it; otherwise the buffer is cleared before
    // every get.
    if (!buffer) return kSubwayDataUnknownPath;
    ValueBuffer out(buffer, capacity);
    out.Clear();
    const int result = GetValue(path, out);
    if (g_readObserver) Observe(path, result, out, buffer, capacity);
    return result;
}

namespace {

int SetInitInfo(std::string_view property, std::string_view text) {
    CInitInfo* settings = g_links.settings;
    if (!settings) return kSubwayDataUnknownPath;
    if (property == "city") {
        // The content writes the city's menu position as a number, which reaches us as the
        // bytes of a little-endian integer; bytes beyond the value read as 0.
        const std::uint16_t bits =
            static_cast<std::uint16_t>((text.size() > 0 ? static_cast<unsigned char>(text[0]) : 0) |
                                       (text.size() > 1 ? static_cast<unsigned char>(text[1]) << 8 : 0));
        // Read as signed: bytes {0xFF, 0xFF} give -1 and are refused, while {2, 0} give 2 and so
        // menu id 32784.
        const std::int16_t k = static_cast<std::int16_t>(bits);
        const std::int32_t city = k >= 0 && k <= 4 ? CityFromMenuId(32782u + static_cast<std::uint32_t>(k)) : 0;
        // No city is not a setting: it would be saved over the user's city.
        if (city == 0) return kSubwayDataUnknownPath;
        // The saved city and the one in use change together.
        settings->city = city;
        settings->currentCity = city;
        return kSubwayDataOk;
    }
    if (property == "position_x") {
        // Decimal text saturated to 16 bits: if the text reads 70000, 32767 is stored.
        settings->x = ClampToInt16(ParseDecimal(text));
        return kSubwayDataOk;
    }
    if (property == "position_y") {
        settings->y = ClampToInt16(ParseDecimal(text));
        return kSubwayDataOk;
    }
    return kSubwayDataUnknownPath;
}

int SetArrivedAlarm(std::string_view property, std::string_view text) {
    static constexpr std::string_view kNames[] = {"title",  "time",      "snooze",      "snooze_cnt",
                                                  "volume", "bell_mode", "sound_index", "vib_index"};
    // The position in kNames: 0 title and 1 time take text, 2 to 7 take numbers, 7 being
    // vib_index.
    const int which = PropertyIndex(property, kNames);
    if (which < 0 || !g_links.alarm) return kSubwayDataUnknownPath;
    ArrivalAlarmSettings& alarm = g_links.alarm->Settings();
    if (which <= 1) {
        // Code page 949 never takes more UTF-16 units than bytes.
        std::u16string wide(text.size() + 1, u'\0');
        const int units =
            MultiByte2WideChar(text.data(), static_cast<int>(text.size()), wide.data(), static_cast<int>(wide.size()));
        // A failed conversion stores an empty text.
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
            // For example, sound_index 3 stores 2, while 0 or a negative number stores 0.
            alarm.soundIndex = ClampToInt16(std::max<std::int64_t>(number - 1, 0));
            break;
        default:
            alarm.vibrationIndex = ClampToInt16(std::max<std::int64_t>(number - 1, 0));
            break;
    }
    return kSubwayDataOk;
}

int SetValue(const char* path, const char* value, int length) {
    std::optional<std::string_view> rest = AfterRoot(path);
    // A null value passes only with length 0 and then gives empty text; a negative length is
    // refused.
    if (!rest || length < 0 || (!value && length > 0)) return kSubwayDataUnknownPath;
    const std::string_view text =
        value ? std::string_view(value, static_cast<std::size_t>(length)) : std::string_view();
    const DataObject* object = FindObject(CutField(*rest));
    if (object == nullptr || object->set == nullptr) return kSubwayDataUnknownPath;
    // Only the object name is cut, so the setter sees the rest as its property; a path with a
    // record field between them matches no name and is refused.
    return object->set(*rest, text);
}

}  // namespace

int SubwayClassSetValue(lqCore* /*player*/, const char* path, const char* value, int length) {
    const int result = SetValue(path, value, length);
    return result;
}

namespace {

int CountOf(const char* path) {
    const std::optional<std::string_view> rest = AfterRoot(path);
    if (!rest) return kSubwayDataUnknownPath;
    const std::string_view objectPart = *rest;

    // Any path holding kFavorityRoute, wherever it appears, starts a route request and is answered
    // with the route's current length, not with an object's count.
    if (objectPart.find(kFavorityRoute) != std::string_view::npos) {
        // The device then slept 2000 ms to let the search finish, but the search runs from a
        // timer of this thread's message loop, so the sleep only froze the program: the answer
        // is the current route's length either way.
        RequestFavorityRoute(objectPart);
        return g_links.network ? ClampCount(g_links.network->Route().path.size()) : 0;
    }

    std::string_view cut = objectPart;
    const DataObject* object = FindObject(CutField(cut));
    // An unknown object counts 0, not the unknown-path code that a path with no root gets.
    return object != nullptr ? object->count() : 0;
}

}  // namespace

int SubwayClassGetCount(lqCore* /*player*/, const char* path) {
    const int count = CountOf(path);
    // The observer gets the count as both the result and the number, marked as a count.
    if (g_readObserver) {
        SubwayDataRead read;
        read.path = path;
        read.result = count;
        read.isCount = true;
        read.isNumber = true;
        read.number = count;
        g_readObserver(read);
    }
    return count;
}

int SubwayClassGetKind(lqCore* /*player*/, const char* path, int* kind) {
    std::optional<std::string_view> rest = AfterRoot(path);
    const DataObject* object = rest ? FindObject(CutField(*rest)) : nullptr;
    // Writable only when everything after the object name equals a listed property exactly, so a
    // path with a record field never is; kind is left untouched on refusal.
    const bool writable = object != nullptr && kind != nullptr &&
                          std::find(object->writable.begin(), object->writable.end(), *rest) != object->writable.end();
    if (!writable) return kSubwayDataUnknownPath;
    *kind = 1;
    return kSubwayDataOk;
}

// The fourth callback slot is left null; the others follow the order of
// FlashDataInterfaceCallbacks.
const FlashDataInterfaceCallbacks SubwayDataInterfaceCallbacks = {
    SubwayClassGetValue, SubwayClassSetValue, SubwayClassGetCount, nullptr, SubwayClassGetKind,
};
