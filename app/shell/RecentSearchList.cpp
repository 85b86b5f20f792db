#include "app/shell/RecentSearchList.h"

#include <climits>

#include "app/route/CityTables.h"
#include "app/route/StationNode.h"
#include "app/route/SubwayNetwork.h"
#include "app/shell/RegistryFunctions.h"
#include "lumiq/codepage.h"

namespace {

// Bytes of code page 949 text a stored value can convert to (two bytes per character).
constexpr std::size_t kRecentValueMaxBytes = 2 * kRecentValueMaxUnits;

std::u16string ValueName(int position) {
    return {static_cast<char16_t>(u'0' + position / 10), static_cast<char16_t>(u'0' + position % 10)};
}

std::u16string NameToWide(const std::string& name) {
    char16_t wide[kRecentNameMaxChars + 1] = {};
    MultiByte2WideChar(name.c_str(), -1, wide, static_cast<int>(kRecentNameMaxChars + 1));
    return wide;
}

// White space as the C runtime's scanner skips it.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

const char* SkipBlanks(const char* p) {
    while (*p && IsBlank(*p)) ++p;
    return p;
}

bool ScanWord(const char*& p, std::string& out) {
    p = SkipBlanks(p);
    const char* start = p;
    while (*p && !IsBlank(*p)) ++p;
    if (p == start) return false;
    out.assign(start, p);
    return true;
}

// A decimal number with an optional sign; one that does not fit an int is no number.
bool ScanNumber(const char*& p, std::int32_t& out) {
    p = SkipBlanks(p);
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    std::int64_t value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p++ - '0');
        if (value > static_cast<std::int64_t>(INT_MAX) + 1) return false;
    }
    if (negative) value = -value;
    if (value > INT_MAX || value < INT_MIN) return false;
    out = static_cast<std::int32_t>(value);
    return true;
}

}  // namespace

bool IsRecentEntryValid(const CSubwayNetwork& network, const RecentSearchEntry& entry) {
    if (entry.kind == kRecentSearchStation) return network.FindStation(entry.start.c_str()) != nullptr;
    if (entry.kind == kRecentSearchRoute)
        return network.FindStation(entry.start.c_str()) && network.FindStation(entry.arrival.c_str()) &&
               entry.stations > 0 && entry.fare > 0 && entry.time > 0;
    return false;
}

std::u16string FormatRecentEntry(const RecentSearchEntry& entry) {
    std::u16string text = NameToWide(entry.start);
    if (entry.kind != kRecentSearchRoute) return text;
    text += u' ';
    text += NameToWide(entry.arrival);
    for (std::int32_t number : {entry.stations, entry.fare, entry.time}) {
        text += u' ';
        for (char c : std::to_string(number)) text += static_cast<char16_t>(c);
    }
    return text;
}

bool ParseRecentEntry(const char* text, RecentSearchEntry& entry) {
    if (!text) return false;
    RecentSearchEntry parsed;
    const char* p = text;
    if (!ScanWord(p, parsed.start)) return false;
    int fields = 1;
    if (ScanWord(p, parsed.arrival)) {
        ++fields;
        for (std::int32_t* number : {&parsed.stations, &parsed.fare, &parsed.time}) {
            if (!ScanNumber(p, *number)) break;
            ++fields;
        }
    }
    if (fields == 1) {
        parsed.kind = kRecentSearchStation;
        parsed.arrival.clear();
    } else if (fields == 5) {
        parsed.kind = kRecentSearchRoute;
    } else {
        return false;
    }
    entry = std::move(parsed);
    return true;
}

CRecentSearchList::CRecentSearchList(platform::Registry& registry, const CSubwayNetwork& network, std::uint32_t city)
    : m_registry(registry), m_network(network), m_city(city) {}

std::u16string CRecentSearchList::KeyPath() const {
    const char* name = CityName(m_city);
    if (!name || !*name) return {};
    // Saving and loading use the same cut of the name, so every city's values read back.
    char16_t wide[kRecentCityNameMaxChars + 1] = {};
    if (MultiByte2WideChar(name, -1, wide, static_cast<int>(kRecentCityNameMaxChars + 1)) <= 0) return {};
    return std::u16string(kRecentSearchKeyPath) + wide + u'\\';
}

void CRecentSearchList::Load() {
    if (m_loaded) return;
    const std::u16string path = KeyPath();
    if (!path.empty()) {
        for (int n = 0; n < kRecentSearchMaxEntries; ++n) {
            char16_t value[kRecentValueMaxUnits] = {};
            if (!RegReadString(m_registry, platform::HKEY_LOCAL_MACHINE, path, ValueName(n), value, sizeof value))
                break;
            char text[kRecentValueMaxBytes + 1] = {};
            WideChar2MultiByte(value, -1, text, static_cast<int>(sizeof text));
            RecentSearchEntry entry;
            if (!ParseRecentEntry(text, entry)) continue;
            // This build stores every station under its own name, so a route stored under
            // another name was searched by an earlier build, on a network where that name was a
            // station of its own: its stations, fare and minutes are not this network's, and
            // the list does not know the mode to search it again in. It is dropped.
            if (entry.kind == kRecentSearchRoute && !HasOwnNames(entry)) continue;
            if (!ToOwnNames(entry)) continue;
            // The list is newest first: of two values naming one station, the later is older.
            if (FindDuplicate(entry) >= 0) continue;
            Add(entry, false, false);
        }
    }
    m_loaded = true;
}

bool CRecentSearchList::Save() {
    const std::u16string path = KeyPath();
    if (path.empty()) return false;
    // Each entry moves one position down when a search is added: written value by value, a
    // program ended between two writes would keep one entry twice and lose its neighbour.
    if (m_registry.begin_batch() != platform::ERROR_SUCCESS) return false;
    bool written = true;
    for (int n = 0; n < Size() && written; ++n) {
        written = RegWriteString(m_registry, platform::HKEY_LOCAL_MACHINE, path, ValueName(n),
                                 FormatRecentEntry(m_entries[static_cast<std::size_t>(n)]));
    }
    m_registry.end_batch(written);
    return true;
}

bool CRecentSearchList::Add(const RecentSearchEntry& given, bool front, bool save) {
    if (!IsRecentEntryValid(m_network, given)) return false;
    // A station searched by another name it is known by is the station: kept under its own
    // name, it replaces the row that name has instead of adding a second one.
    RecentSearchEntry entry = given;
    if (!ToOwnNames(entry)) return false;
    const int duplicate = FindDuplicate(entry);
    if (duplicate >= 0) m_entries.erase(m_entries.begin() + duplicate);
    if (front)
        m_entries.insert(m_entries.begin(), std::move(entry));
    else
        m_entries.push_back(std::move(entry));
    if (Size() > kRecentSearchMaxEntries) m_entries.pop_back();
    return save && Save();
}

bool CRecentSearchList::AddSearch(const RecentSearchEntry& entry) {
    if (!m_loaded) Load();
    return Add(entry, true, true);
}

int CRecentSearchList::GetCount() {
    if (!m_loaded) Load();
    return Size();
}

const RecentSearchEntry* CRecentSearchList::At(int n) {
    if (!m_loaded || n < 0 || n >= Size()) return nullptr;
    return &m_entries[static_cast<std::size_t>(n)];
}

const char* CRecentSearchList::OwnName(const std::string& name) const {
    const CStationNode* station = m_network.FindStation(name.c_str());
    return station != nullptr ? station->Name() : nullptr;
}

bool CRecentSearchList::HasOwnNames(const RecentSearchEntry& entry) const {
    const char* start = OwnName(entry.start);
    if (start == nullptr || entry.start != start) return false;
    if (entry.kind != kRecentSearchRoute) return true;
    const char* arrival = OwnName(entry.arrival);
    return arrival != nullptr && entry.arrival == arrival;
}

bool CRecentSearchList::ToOwnNames(RecentSearchEntry& entry) const {
    const char* start = OwnName(entry.start);
    if (start == nullptr) return false;
    entry.start = start;
    if (entry.kind != kRecentSearchRoute) return true;
    const char* arrival = OwnName(entry.arrival);
    if (arrival == nullptr) return false;
    entry.arrival = arrival;
    return true;
}

int CRecentSearchList::FindDuplicate(const RecentSearchEntry& entry) const {
    for (int i = 0; i < Size(); ++i) {
        const RecentSearchEntry& other = m_entries[static_cast<std::size_t>(i)];
        if (other.kind != entry.kind || other.start != entry.start) continue;
        if (entry.kind == kRecentSearchRoute && other.arrival != entry.arrival) continue;
        return i;
    }
    return -1;
}

void CRecentSearchList::SetCity(std::uint32_t city) {
    if (city == m_city || city == 0) return;
    m_city = city;
    m_entries.clear();
    m_loaded = false;
}
