#pragma once

// The per-object handlers of the data interface: each reads one object's records from the
// connected links (see SubwayDataInterface.h) into the caller's value buffer.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "app/shell/SubwayDataInterface.h"
#include "lumiq/codepage.h"

class CStationIndex;

namespace subway_data {

// Objects, in the order the device compared them.
inline constexpr std::string_view kShortestPath = "ShortestPath_F";
inline constexpr std::string_view kStationList = "StationList_F";
inline constexpr std::string_view kRecentStationList = "RecentStationList_F";
inline constexpr std::string_view kFavorityList = "FavorityList_F";
inline constexpr std::string_view kFavorityListType = "FavorityList_Type_F";
inline constexpr std::string_view kInitInfo = "InitInfo_F";
inline constexpr std::string_view kArrivedAlarm = "ArrivedAlarm_F";
inline constexpr std::string_view kStationInfo = "StationInfo_F";
inline constexpr std::string_view kDownloadBell = "DownloadBell_F";
inline constexpr std::string_view kPathListInfo = "ShortestPathListInfo_F";
// A count of this object part asks for a recent route to be searched again.
inline constexpr std::string_view kFavorityRoute = "FavorityList_F.ShortestPath_F";

// The caller's value buffer. Every writer refuses (false) rather than write past `capacity`.
class ValueBuffer {
public:
    ValueBuffer(void* buffer, int capacity) : m_bytes(static_cast<unsigned char*>(buffer)), m_capacity(capacity) {}

    // Zero bytes read as 0 and as the empty text alike: what a failed read leaves.
    void Clear() {
        if (m_capacity > 0) std::memset(m_bytes, 0, static_cast<std::size_t>(std::min(m_capacity, 4)));
    }

    // What the last writer put into the buffer (the program's trace reads it back).
    enum class Kind { none, number, text, wide };
    Kind LastKind() const { return m_kind; }

    int Number(std::int32_t value) {
        if (m_capacity < 4) return kSubwayDataUnknownPath;
        m_kind = Kind::number;
        const std::uint32_t bits = static_cast<std::uint32_t>(value);
        for (int i = 0; i < 4; ++i) m_bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
        return kSubwayDataOk;
    }

    // A code page 949 text, cut before the first character that no longer fits.
    int Text(std::string_view cp949) {
        if (m_capacity < 1) return kSubwayDataUnknownPath;
        const std::size_t room = static_cast<std::size_t>(m_capacity) - 1;
        std::size_t end = 0;
        while (end < cp949.size()) {
            const std::size_t width = static_cast<unsigned char>(cp949[end]) >= 0x81 && end + 1 < cp949.size() ? 2 : 1;
            if (end + width > room) break;
            end += width;
        }
        std::memcpy(m_bytes, cp949.data(), end);
        m_bytes[end] = 0;
        m_kind = Kind::text;
        return kSubwayDataOk;
    }

    // A UTF-16 text handed out as code page 949.
    int TextFromWide(std::u16string_view text) {
        if (m_capacity < 1) return kSubwayDataUnknownPath;
        const int length = static_cast<int>(std::min<std::size_t>(text.size(), std::numeric_limits<int>::max()));
        WideChar2MultiByte(text.data(), length, reinterpret_cast<char*>(m_bytes), m_capacity);
        m_kind = Kind::text;
        return kSubwayDataOk;
    }

    // A UTF-16 text as it stands, cut to the buffer's whole units.
    int Wide(std::u16string_view text) {
        const std::size_t units = m_capacity > 0 ? static_cast<std::size_t>(m_capacity) / 2 : 0;
        if (units < 1) return kSubwayDataUnknownPath;
        const std::size_t n = std::min(text.size(), units - 1);
        std::memcpy(m_bytes, text.data(), n * sizeof(char16_t));
        const char16_t zero = 0;
        std::memcpy(m_bytes + n * sizeof(char16_t), &zero, sizeof zero);
        m_kind = Kind::wide;
        return kSubwayDataOk;
    }

private:
    unsigned char* m_bytes;
    int m_capacity;
    Kind m_kind = Kind::none;
};

// Get handlers: 0, or the error the path earns (see SubwayDataInterface.h).
int GetShortestPath(std::optional<std::int64_t> n, std::string_view property, ValueBuffer& out);
int GetStationRow(const CStationIndex* index, std::optional<std::int64_t> n, std::string_view property,
                  ValueBuffer& out);
// The totals of a recent entry; `tail` is the path after "FavorityList_F.".
int GetPathListInfo(std::string_view tail, ValueBuffer& out);
int GetFavorityList(std::optional<std::int64_t> n, std::string_view property, ValueBuffer& out);
int GetFavorityListType(std::optional<std::int64_t> n, std::string_view property, ValueBuffer& out);
int GetInitInfo(std::string_view property, ValueBuffer& out);
int GetArrivedAlarm(std::string_view property, ValueBuffer& out);
int GetStationInfo(std::optional<std::int64_t> n, std::string_view property, ValueBuffer& out);
int GetDownloadBell(std::optional<std::int64_t> n, std::string_view property, ValueBuffer& out);
// Recent entry `n` searched again as a shortest-distance route; the new route arrives later with
// "SEARCH_PATH_COMPLETED".
void RequestFavorityRoute(std::string_view objectPart);

}  // namespace subway_data
