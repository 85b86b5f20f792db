/*
 * Finds a station's XML entry in StationInfo.zip, which lies in the program's directory, and
 * parses it into items_ as (attribute, value) pairs for the gate list, the traffic list or one
 * timetable direction. Each Get call goes the same way: SplitFields cuts the command,
 * LoadStationText picks the line and reads the entry "city/line name/station.xml" into raw_ and
 * then, as UTF-16, into text_, LoadXml parses text_, and a Parse method fills items_. When loading
 * or parsing fails, the Get call runs ClearItems. raw_ and text_ are fixed buffers allocated once
 * and reused by every call.
 */
#include "app/route/StationInfo.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <unistd.h>

#include "app/route/StationArchive.h"
#include "lumiq/codepage.h"

namespace {

constexpr char kArchiveName[] = "StationInfo.zip";
// Rooms of the command fields: station, next station, line number, selector.
const std::vector<size_t> kTimeFieldRooms = {23, 23, 11, 19};
// Express commands carry no selector: GetExpressTimeInfo tries each tag of kExpressSelectors in
// turn.
const std::vector<size_t> kExpressFieldRooms = {23, 23, 11};
// Room of a direction attribute in code page 949 and of a selector tag in UTF-16 (zero included).
constexpr int kDirectionTextRoom = 100;
constexpr int kSelectorRoom = 30;
// The order here is the order of the tags in GetExpressTimeInfo's '^'-joined answer.
constexpr const char* kExpressSelectors[] = {"weekdayexpress", "saturdayexpress", "holidayexpress"};

// Line numbers arrive as text; out-of-range values must not overflow.
int parse_line_number(const std::string& text) {
    // Text that is not a number gives 0. A huge value saturates, so "99999999999" becomes INT_MAX,
    // which matches no real line, and it cannot wrap round to one.
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

std::u16string selector_to_utf16(const char* selector) {
    // The buffer holds 30 units, zero included, so a longer tag cannot name a timetable.
    char16_t wide[kSelectorRoom] = {};
    MultiByte2WideChar(selector, -1, wide, kSelectorRoom);
    return wide;
}

std::string utf16_to_cp949(const char16_t* text, size_t room) {
    std::vector<char> bytes(room, '\0');
    int n = WideChar2MultiByte(text, -1, bytes.data(), static_cast<int>(room));
    if (n < 0) n = 0;
    return std::string(bytes.data(), static_cast<size_t>(n));
}

std::u16string executable_path() {
    std::vector<char> buffer(4096);
    // readlink writes no terminating zero, so one byte is kept free for the zero written below.
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return {};
    buffer[static_cast<size_t>(n)] = '\0';
    return StationXmlToUtf16(buffer.data());
}

}  // namespace

CStationInfo::CStationInfo() {
    // Both buffers are needed by every load. Throwing means no object exists with only one of them
    // allocated.
    if (!text_.assign(kBufferSize) || !raw_.assign(kBufferSize)) throw std::bad_alloc();
}

// A field ends at '^' or an apostrophe and is cut to its room. An empty field stops the split, so
// "강남^^2" leaves every field after the first empty. Text after the last field is ignored.
std::vector<std::string> CStationInfo::SplitFields(const char* argument, const std::vector<size_t>& rooms) {
    std::vector<std::string> fields(rooms.size());
    if (!argument) return fields;
    const char* p = argument;
    for (size_t i = 0; i < rooms.size(); ++i) {
        const char* begin = p;
        while (*p && *p != '^' && *p != '\'') ++p;
        if (p == begin) break;
        size_t length = static_cast<size_t>(p - begin);
        fields[i].assign(begin, length < rooms[i] ? length : rooms[i]);
        if (i + 1 == rooms.size()) break;
        if (*p != '^') break;
        ++p;
    }
    return fields;
}

std::u16string CStationInfo::ArchivePath() const {
    std::u16string path = programPath_.empty() ? executable_path() : programPath_;
    size_t slash = path.rfind(u'/');
    // A path without '/' has no directory, so the empty answer makes LoadStationText fail.
    if (slash == std::u16string::npos) return {};
    path.resize(slash + 1);
    for (const char* c = kArchiveName; *c; ++c) path.push_back(static_cast<char16_t>(*c));
    return path;
}

// Line -1 takes the station's first line. Any other line must be one of the station's lines, or no
// text is loaded.
int CStationInfo::LoadStationText(const char* station, int line) {
    text_.data()[0] = 0;
    if (!station || !network_) return 0;
    const char* city = cityName_ ? cityName_() : nullptr;
    if (!city) return 0;

    std::vector<int> lines;
    network_->GetStationLines(station, lines);
    int chosen = -1;
    if (line == -1) {
        if (!lines.empty()) chosen = lines.front();
    } else {
        for (int l : lines) {
            if (l == line) chosen = l;
        }
    }
    if (chosen < 0) return 0;
    const char* lineName = network_->LineName(static_cast<unsigned>(chosen));
    if (!lineName) return 0;

    std::string entryName = std::string(city) + "/" + lineName + "/" + station + ".xml";
    std::u16string archive = ArchivePath();
    if (archive.empty()) return 0;

    // The reader serves this request only. FindEntry must run first because it selects the entry
    // that SzTrans copies.
    CStationZip zip;
    if (CPelluxExt_LoadZipHeaderFromFont(zip, archive.c_str()) != 0) return 0;
    reads_.files += 1;
    ZipEntry* entry = zip.FindEntry(entryName.c_str());
    if (!entry) return 0;
    // The decoded text needs one unit per byte at most plus its zero: an entry that does not fit
    // the buffers is refused rather than parsed cut.
    if (entry->size > kBufferSize - 1) return 0;

    // Zeroing raw_ leaves nothing from an earlier, longer entry after the got bytes.
    std::fill(raw_.data(), raw_.data() + raw_.size(), 0);
    size_t got = SzTrans(zip, entry, raw_.data(), entry->size);
    reads_.bytes += got;
    const unsigned char* begin = raw_.data();
    // Decoding starts at the first '<', so bytes before it, such as a byte order mark, are
    // skipped. An entry without '<' is refused.
    const void* lt = std::memchr(begin, '<', got);
    if (!lt) return 0;
    const unsigned char* from = static_cast<const unsigned char*>(lt);
    size_t count = 0;
    Utf8ToUtf16(from, got - static_cast<size_t>(from - begin), text_.data(), text_.size(), &count);
    return 1;
}

int CStationInfo::LoadXml(CStationXmlDocument& document, CXmlNodeCursor& root) {
    root = CXmlNodeCursor();
    CStationXmlDocument::Status status = document.Load(text_.data(), text_.size());
    // Only running out of memory is reported: through loadError_ when it is set, else on stderr.
    // Other failures return 0 without a message.
    if (status == CStationXmlDocument::kOutOfMemory) {
        const char16_t* text = u"Cannot load XML file";
        const char16_t* caption = u"Error Loading XML";
        if (loadError_) {
            loadError_(text, caption);
        } else {
            std::fputs("[CStationInfo] Error Loading XML: Cannot load XML file\r\n", stderr);
        }
        return 0;
    }
    if (status != CStationXmlDocument::kLoaded) return 0;
    root = document.Root();
    return root.HasNode() ? 1 : 0;
}

void CStationInfo::FillFrom(const CXmlNodeCursor& parent, const char16_t* attribute) {
    // items_ is sized from the parent's Count before the walk. The bound on i keeps the walk
    // inside that size if there are more children, and slots without a child stay default.
    items_.assign(static_cast<size_t>(parent.Count()), StationInfoItem{});
    size_t i = 0;
    for (CXmlNodeCursor c = parent.Children(); c.NotEqual(parent.End()) && i < items_.size(); c.Next(), ++i) {
        items_[i].first = c.Attribute(attribute);
        items_[i].second = c.TypedValue();
    }
}

int CStationInfo::ParseList(const CXmlNodeCursor& root, const char16_t* element, const char16_t* attribute) {
    CXmlNodeCursor list = root.ChildByName(element);
    if (!list.HasNode()) return 0;
    FillFrom(list, attribute);
    return static_cast<int>(items_.size());
}

int CStationInfo::ParseGateInfo(const CXmlNodeCursor& root) { return ParseList(root, u"gateInfo", u"num"); }

int CStationInfo::ParseTrafficInfo(const CXmlNodeCursor& root) { return ParseList(root, u"trafficInfo", u"num"); }

int CStationInfo::FindDirectionIndex(const CXmlNodeCursor& selector, const char* station, const char* next,
                                     int line) const {
    if (!network_) return -1;
    int i = 0;
    // i counts every child of the selector element, so the answer is a child position and not a
    // position among matching children.
    for (CXmlNodeCursor c = selector.Children(); c.NotEqual(selector.End()); c.Next(), ++i) {
        std::u16string name = c.Attribute(u"name");
        std::string text = utf16_to_cp949(name.c_str(), kDirectionTextRoom);
        // The name attribute is turned into code page 949 (room 100) because the network compares
        // direction names in that form.
        if (network_->MatchDirectionList(line, station, next, text.c_str())) return i;
    }
    return -1;
}

int CStationInfo::ParseTimeInfo(const CXmlNodeCursor& root, const char* station, const char* next, int line,
                                const char* selector) {
    CXmlNodeCursor timeInfo = root.ChildByName(u"timeInfo");
    if (timeInfo.Count() == 0) return 0;
    std::u16string tag = selector_to_utf16(selector ? selector : "");
    CXmlNodeCursor table = timeInfo.ChildByName(tag.c_str());
    if (!table.HasNode()) return 0;
    int k = FindDirectionIndex(table, station, next, line);
    if (k == -1) {
        ClearItems();
        return 0;
    }
    // The position k is applied as k steps from the first "end" child.
    CXmlNodeCursor direction = table.ChildByName(u"end");
    for (int i = 0; i < k; ++i) direction.Next();
    if (!direction.HasNode()) return 0;
    FillFrom(direction, u"name");
    return static_cast<int>(items_.size());
}

void CStationInfo::GetGateInfo(const char* station) {
    CStationXmlDocument document;
    CXmlNodeCursor root;
    if (!LoadStationText(station, -1) || !LoadXml(document, root)) {
        ClearItems();
        return;
    }
    ParseGateInfo(root);
}

void CStationInfo::GetTrafficInfo(const char* station) {
    CStationXmlDocument document;
    CXmlNodeCursor root;
    if (!LoadStationText(station, -1) || !LoadXml(document, root)) {
        ClearItems();
        return;
    }
    ParseTrafficInfo(root);
}

void CStationInfo::GetTimeInfo(const char* argument) {
    std::vector<std::string> f = SplitFields(argument, kTimeFieldRooms);
    int line = parse_line_number(f[2]);
    CStationXmlDocument document;
    CXmlNodeCursor root;
    if (!LoadStationText(f[0].c_str(), line) || !LoadXml(document, root)) {
        ClearItems();
        return;
    }
    ParseTimeInfo(root, f[0].c_str(), f[1].c_str(), line, f[3].c_str());
}

std::u16string CStationInfo::GetExpressTimeInfo(const char16_t* argument) {
    std::u16string result;
    size_t units = 0;
    while (argument && argument[units]) ++units;
    // Two bytes per UTF-16 unit, plus the zero, is the room the code page text is given.
    std::vector<char> bytes(units * 2 + 1, '\0');
    if (argument) WideChar2MultiByte(argument, -1, bytes.data(), static_cast<int>(bytes.size()));
    std::vector<std::string> f = SplitFields(bytes.data(), kExpressFieldRooms);
    int line = parse_line_number(f[2]);
    CStationXmlDocument document;
    CXmlNodeCursor root;
    if (!LoadStationText(f[0].c_str(), line) || !LoadXml(document, root)) {
        ClearItems();
        return result;
    }
    // Every tag is parsed again from the same root, and items_ holds what the last tag tried left
    // there. With only the weekday and holiday timetables matching, the answer is
    // "weekdayexpress^holidayexpress".
    for (const char* selector : kExpressSelectors) {
        if (ParseTimeInfo(root, f[0].c_str(), f[1].c_str(), line, selector) > 0) {
            if (!result.empty()) result.push_back(u'^');
            for (const char* c = selector; *c; ++c) result.push_back(static_cast<char16_t>(*c));
        }
    }
    return result;
}
