#pragma once

// The recent searches of the selected city: searched stations (kind 0) and searched routes
// (kind 1), newest first, at most 100, kept in the registry under
// HKLM "Software\Halvorn\Tramwise\RecentSearch\<city>\" as string values "00" to "99" in list
// order. The list is read on first use per city and written back after every change.

#include <cstdint>
#include <string>
#include <vector>

#include "app/route/RouteRequest.h"
#include "app/route/RouteShell.h"
#include "platform/registry.h"

class CSubwayNetwork;

inline constexpr char16_t kRecentSearchKeyPath[] = u"Software\\Halvorn\\Tramwise\\RecentSearch\\";
inline constexpr int kRecentSearchMaxEntries = 100;
// Station names are stored as at most this many UTF-16 characters each.
inline constexpr std::size_t kRecentNameMaxChars = 20;
// Characters of the city name used in the key path (the five cities' names have 2).
inline constexpr std::size_t kRecentCityNameMaxChars = 9;
// Longest value the list writes: two names, three blanks and three numbers of up to 11
// characters, and the terminating zero. Values are read with room for exactly that.
inline constexpr std::size_t kRecentValueMaxUnits = 2 * kRecentNameMaxChars + 4 + 3 * 11 + 1;

// True when the entry may be kept: kind 0 names a station of `network`; kind 1 names two and
// has stations, fare and time all above 0. Any other kind is refused.
bool IsRecentEntryValid(const CSubwayNetwork& network, const RecentSearchEntry& entry);
// The registry text of an entry: "<station>" (kind 0) or "<start> <arrival> <stations> <fare>
// <time>" (kind 1), names in UTF-16 cut to 20 characters.
std::u16string FormatRecentEntry(const RecentSearchEntry& entry);
// Reads a registry text back (code page 949): one field gives a kind-0 entry, two names and
// three decimal numbers a kind-1 entry (anything after them is ignored); false for any other
// form. Fields are separated by white space.
bool ParseRecentEntry(const char* text, RecentSearchEntry& entry);

class CRecentSearchList final : public CRecentSearchAccess {
public:
    // Borrows the registry and the network (whose stations decide validity) for its lifetime.
    // `city` is the start-up settings' city.
    CRecentSearchList(platform::Registry& registry, const CSubwayNetwork& network, std::uint32_t city);

    // Reads the city's values once; later calls do nothing until SetCity changes the city.
    // Reading stops at the first missing value (or one of another type or too long to be ours);
    // a value of another form, or naming stations the network does not have, is skipped. A
    // station stored under another name it is known by reads as the station; a route stored so
    // is skipped (its totals are an earlier network's), and so is a value naming what a newer
    // value already names.
    void Load();
    // Writes every entry at its position, all in one batch; values beyond the list stay as they
    // are. A write that fails drops the whole batch, so the store keeps the list it had. False
    // when the store refused the batch before anything was written (or the city has no key).
    bool Save();
    // Nothing for an invalid entry; otherwise takes the stations' own names for names they are
    // also known by, removes an older duplicate, inserts at the front or the end, drops the last
    // entry beyond 100, and saves when asked. Whether it wrote the store.
    bool Add(const RecentSearchEntry& entry, bool front, bool save);

    // CRecentSearchAccess: loads on first use, adds at the front and saves.
    bool AddSearch(const RecentSearchEntry& entry) override;
    int GetCount() override;
    // Null for n out of range or while the list is not loaded.
    const RecentSearchEntry* At(int n) override;

    // The count without loading.
    int Size() const { return static_cast<int>(m_entries.size()); }
    // First entry of the same kind with the same start (and, for kind 1, the same arrival),
    // byte for byte; -1 when none.
    int FindDuplicate(const RecentSearchEntry& entry) const;
    // A different non-zero city empties the list; the next use loads that city's values.
    void SetCity(std::uint32_t city);

    std::uint32_t City() const { return m_city; }
    bool IsLoaded() const { return m_loaded; }

private:
    // The city's key path, or empty when the city has no name.
    std::u16string KeyPath() const;
    // The own name of the station the network finds by `name`, or null when it finds none.
    const char* OwnName(const std::string& name) const;
    // Whether the entry names its stations by their own names.
    bool HasOwnNames(const RecentSearchEntry& entry) const;
    // Puts the stations' own names in place of the entry's; false when a name finds no station.
    bool ToOwnNames(RecentSearchEntry& entry) const;

    platform::Registry& m_registry;
    const CSubwayNetwork& m_network;
    std::vector<RecentSearchEntry> m_entries;  // newest first
    bool m_loaded = false;
    std::uint32_t m_city;
};
