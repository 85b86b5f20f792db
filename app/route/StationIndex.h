#pragma once

// The station-name index behind "SEARCH_STATIONS": stations in name order with up to three line
// numbers each, searched by name, by Hangul initial consonants or by Latin letters in either
// case, filtered by line, with the matches copied into a fixed table of result rows that the data
// interface reads ("StationList_F", "RecentStationList_F"). The program keeps two: all stations of
// the loaded city, and the stations of the recent searches.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/large_block.h"

class CRecentSearchAccess;
class CSubwayNetwork;

inline constexpr std::size_t kStationIndexNameUnits = 256;  // UTF-16 units, zero included
inline constexpr std::size_t kStationIndexLines = 3;
inline constexpr std::size_t kStationIndexMaxEntries = 451;
inline constexpr std::size_t kStationIndexMaxRows = 450;
// Fields of a "SEARCH_STATIONS" argument: city, line filter, query text.
inline constexpr std::size_t kStationSearchFieldRoom = 509;
// Line filters that list every line: all stations, and the recent-stations search.
inline constexpr std::int16_t kStationFilterAll = 100;
inline constexpr std::int16_t kStationFilterRecent = 101;

struct StationIndexEntry {
    char16_t name[kStationIndexNameUnits] = {};
    // Scratch of the running search: where the last query character matched.
    std::int32_t matchPosition = 0;
    std::uint8_t lines[kStationIndexLines] = {};  // first ones first, 0 = none
};

struct StationIndexRow {
    char16_t name[kStationIndexNameUnits] = {};
    std::int32_t lineCount = 0;
    std::int32_t lines[kStationIndexLines] = {};  // the first lineCount are valid
};

// The first syllable after the consonant range that `v` lies in (U+D7A3 past the last range);
// a consonant's syllables are [range start, HangulRangeBound(range start)).
char16_t HangulRangeBound(char16_t v);

// The text with its Hangul in composed form: conjoining jamo (a leading consonant and a vowel,
// and a trailing consonant after them or after a syllable without one) become the syllable
// they spell, as some input methods and pasted text send names decomposed. Everything else
// stays as it is.
std::u16string ComposeHangul(std::u16string_view text);

// A station name or query in code page 949 as the names are written: without the blanks before
// and after it, and with the full-width forms (U+FF01 to U+FF5E) as their plain characters. No
// station name begins or ends with a blank or holds a full-width form, and a name typed with them
// (a Korean input method in full-width mode types the ideographic space, full-width digits and
// brackets) is still the name: "\u3000종로３가" is 종로3가, "신촌（경의선）" 신촌(경의선). The blanks
// are the ASCII white space (space, tab, line and page breaks) and the ideographic space (A1 A1),
// every Unicode space the code page holds: the others never reach the code page, whose conversion
// drops them.
std::string PlainStationName(std::string_view cp949);

class CStationIndex {
public:
    using MatchList = std::vector<StationIndexEntry*>;

    CStationIndex();
    CStationIndex(const CStationIndex&) = delete;
    CStationIndex& operator=(const CStationIndex&) = delete;

    // Appends a station; a name of more than 255 units is cut. Ignored once the index holds
    // kStationIndexMaxEntries.
    void AddStation(const char16_t* name, std::int32_t line1, std::int32_t line2, std::int32_t line3);
    void ClearEntries();
    // City change: no entries, a fresh key map, no results.
    void Reset();

    // "SEARCH_STATIONS": argument "city^line^query" in code page 949. Fills the result rows.
    void Search(const char* argument);

    // Fills matchLists[i] with the entries that still match after query character i; `result`
    // gets the last list filled (empty when the candidates ran out). 1, or 0 when there was
    // nothing to match (no entries, an empty query).
    int MatchQuery(const char16_t* query, std::vector<MatchList>& matchLists, MatchList& result);
    // One query character against the candidates: the accepted ones get their match position
    // and go to `out`. 0 when there are no candidates or the position is negative, else 1.
    int MatchCharacter(const char16_t* query, std::int32_t position, const MatchList& candidates, MatchList& out) const;

    std::size_t EntryCount() const { return m_entries.size(); }
    const StationIndexEntry& Entry(std::size_t n) const { return *m_entries[n]; }
    std::int16_t ResultCount() const { return m_resultCount; }
    // Row n of the last search, 0-based; null outside the rows the search filled.
    const StationIndexRow* Row(std::int32_t n) const;
    std::int16_t LineFilter() const { return m_lineFilter; }
    const std::string& Query() const { return m_query; }
    // Range start of a compatibility consonant, or 0 for any other character.
    char16_t ConsonantRangeStart(char16_t consonant) const;

private:
    void BuildConsonantKeys();

    std::map<char16_t, char16_t> m_consonantKeys;
    std::vector<std::unique_ptr<StationIndexEntry>> m_entries;
    std::int16_t m_resultCount = 0;
    std::int16_t m_lineFilter = 0;
    std::string m_query;
    // kStationIndexMaxRows rows, taken from the system as zero pages: a page is first touched
    // when a search fills a row on it.
    platform::ZeroedBlock<StationIndexRow> m_rows;
};

// Empties `index` and adds the station of every kind-0 recent search, with up to three of its
// line numbers in the network: what the command channel does before a search among the recent
// stations.
void RefillRecentStationIndex(CStationIndex& index, const CSubwayNetwork& network, CRecentSearchAccess& recent);
