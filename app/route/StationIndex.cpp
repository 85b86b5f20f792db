#include "app/route/StationIndex.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>

#include "app/route/RouteQuery.h"
#include "app/route/RouteRequest.h"
#include "app/route/SubwayNetwork.h"
#include "lumiq/codepage.h"

namespace {

// UTF-16 room of a converted name or query: 254 characters and the terminating zero.
constexpr int kConvertedNameUnits = 255;

constexpr char16_t kLastSyllable = 0xD7A3;
constexpr char16_t kFirstConsonant = 0x3131;
constexpr char16_t kLastConsonant = 0x314E;

// The first syllable of each initial consonant's range (가 나 다 라 마 바 사 아 자 차 카 타 파
// 하), closed by the last syllable 힣.
constexpr char16_t kRangeBounds[] = {0xAC00, 0xB098, 0xB2E4, 0xB77C, 0xB9C8, 0xBC14, 0xC0AC, 0xC544,
                                     0xC790, 0xCC28, 0xCE74, 0xD0C0, 0xD30C, 0xD558, 0xD7A3};

// Compatibility consonants U+3131..U+314E and their range starts; doubled and cluster
// consonants share the range of their base consonant.
constexpr char16_t kConsonantRangeStarts[] = {
    0xAC00, 0xAC00, 0xAC00,                                          // ㄱ ㄲ ㄳ
    0xB098, 0xB098, 0xB098,                                          // ㄴ ㄵ ㄶ
    0xB2E4, 0xB2E4,                                                  // ㄷ ㄸ
    0xB77C, 0xB77C, 0xB77C, 0xB77C, 0xB77C, 0xB77C, 0xB77C, 0xB77C,  // ㄹ ㄺ ㄻ ㄼ ㄽ ㄾ ㄿ ㅀ
    0xB9C8,                                                          // ㅁ
    0xBC14, 0xBC14, 0xBC14,                                          // ㅂ ㅃ ㅄ
    0xC0AC, 0xC0AC,                                                  // ㅅ ㅆ
    0xC544,                                                          // ㅇ
    0xC790, 0xC790,                                                  // ㅈ ㅉ
    0xCC28,                                                          // ㅊ
    0xCE74,                                                          // ㅋ
    0xD0C0,                                                          // ㅌ
    0xD30C,                                                          // ㅍ
    0xD558,                                                          // ㅎ
};
static_assert(sizeof(kConsonantRangeStarts) / sizeof(kConsonantRangeStarts[0]) == kLastConsonant - kFirstConsonant + 1);

std::size_t NameLength(const char16_t* name, std::size_t room) {
    std::size_t n = 0;
    while (n < room && name[n]) ++n;
    return n;
}

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

std::int16_t ParseLineFilter(const std::string& text) {
    const long value = std::strtol(text.c_str(), nullptr, 10);
    // Saturate: a huge number must not wrap round to a real line number.
    return static_cast<std::int16_t>(
        std::clamp<long>(value, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

}  // namespace

char16_t HangulRangeBound(char16_t v) {
    constexpr std::size_t count = sizeof(kRangeBounds) / sizeof(kRangeBounds[0]);
    for (std::size_t i = 0; i < count; ++i) {
        if (kRangeBounds[i] > v) return kRangeBounds[i];
        if (kRangeBounds[i] == v) return i + 1 < count ? kRangeBounds[i + 1] : kLastSyllable;
    }
    return kLastSyllable;
}

std::string PlainStationName(std::string_view cp949) {
    // Read forward, a character at a time: a trail byte may have any value of a blank's or a
    // plain character's byte, so the text can be neither trimmed from its end byte by byte nor
    // searched for the bytes of a form. A full-width form is told by its character, not its
    // bytes: the code page keeps most of them in one row (A3 A1 to A3 FE) but not all, and that
    // row also holds other characters (A3 DC is the full-width won sign).
    std::string plain;
    plain.reserve(cp949.size());
    std::size_t begin = std::string::npos;  // where the first character that is no blank starts
    std::size_t end = 0;                    // where the last one ends
    for (std::size_t at = 0; at < cp949.size();) {
        const auto lead = static_cast<unsigned char>(cp949[at]);
        const std::size_t width = lead >= 0x81 && at + 1 < cp949.size() ? 2 : 1;
        const std::size_t start = plain.size();
        bool blank = false;
        if (width == 1) {
            blank = lead == ' ' || (lead >= '\t' && lead <= '\r');
            plain += cp949[at];
        } else {
            char16_t wide[2] = {};
            const int units = MultiByte2WideChar(cp949.data() + at, 2, wide, 2);
            blank = units == 1 && wide[0] == 0x3000;
            if (units == 1 && wide[0] >= 0xFF01 && wide[0] <= 0xFF5E)
                plain += static_cast<char>(wide[0] - 0xFEE0);
            else
                plain.append(cp949.substr(at, 2));
        }
        if (!blank) {
            begin = std::min(begin, start);
            end = plain.size();
        }
        at += width;
    }
    return begin < end ? plain.substr(begin, end - begin) : std::string();
}

CStationIndex::CStationIndex() {
    if (!m_rows.assign(kStationIndexMaxRows)) throw std::bad_alloc();
    BuildConsonantKeys();
}

void CStationIndex::BuildConsonantKeys() {
    m_consonantKeys.clear();
    for (char16_t c = kFirstConsonant; c <= kLastConsonant; ++c)
        m_consonantKeys[c] = kConsonantRangeStarts[c - kFirstConsonant];
}

char16_t CStationIndex::ConsonantRangeStart(char16_t consonant) const {
    const auto it = m_consonantKeys.find(consonant);
    return it == m_consonantKeys.end() ? 0 : it->second;
}

void CStationIndex::AddStation(const char16_t* name, std::int32_t line1, std::int32_t line2, std::int32_t line3) {
    if (m_entries.size() >= kStationIndexMaxEntries) return;
    auto entry = std::make_unique<StationIndexEntry>();
    if (name) {
        const std::size_t length = NameLength(name, kStationIndexNameUnits - 1);
        std::copy(name, name + length, entry->name);
    }
    entry->lines[0] = static_cast<std::uint8_t>(line1);
    entry->lines[1] = static_cast<std::uint8_t>(line2);
    entry->lines[2] = static_cast<std::uint8_t>(line3);
    m_entries.push_back(std::move(entry));
}

void CStationIndex::ClearEntries() { m_entries.clear(); }

void CStationIndex::Reset() {
    ClearEntries();
    BuildConsonantKeys();
    m_resultCount = 0;
}

const StationIndexRow* CStationIndex::Row(std::int32_t n) const {
    if (n < 0 || n >= m_resultCount) return nullptr;
    return &m_rows.data()[static_cast<std::size_t>(n)];
}

int CStationIndex::MatchCharacter(const char16_t* query, std::int32_t position, const MatchList& candidates,
                                  MatchList& out) const {
    if (!query || candidates.empty() || position < 0) return 0;
    const char16_t ch = query[position];

    char16_t rangeStart = 0;
    char16_t rangeEnd = 0;
    if (ch >= kFirstConsonant && ch <= kLastConsonant) {
        rangeStart = ConsonantRangeStart(ch);
        rangeEnd = HangulRangeBound(rangeStart);
    }
    const bool letter = IsAsciiLetter(ch);
    const auto matches = [&](char16_t c) {
        if (c == ch) return true;
        // An initial consonant stands for every syllable that begins with it.
        if (rangeStart != 0) return c >= rangeStart && c < rangeEnd;
        // Latin letters match in either case.
        return letter && IsAsciiLetter(c) && (c ^ 0x20) == ch;
    };

    for (StationIndexEntry* candidate : candidates) {
        const std::size_t length = NameLength(candidate->name, kStationIndexNameUnits);
        if (position == 0) {
            // The first character anchors the match at its first qualifying place in the name.
            for (std::size_t p = 0; p < length; ++p) {
                if (matches(candidate->name[p])) {
                    candidate->matchPosition = static_cast<std::int32_t>(p);
                    out.push_back(candidate);
                    break;
                }
            }
            continue;
        }
        // Every further character must match the very next name character.
        const std::int64_t p = static_cast<std::int64_t>(candidate->matchPosition) + 1;
        if (p >= position && p < static_cast<std::int64_t>(length) &&
            matches(candidate->name[static_cast<std::size_t>(p)])) {
            candidate->matchPosition = static_cast<std::int32_t>(p);
            out.push_back(candidate);
        }
    }
    return 1;
}

int CStationIndex::MatchQuery(const char16_t* query, std::vector<MatchList>& matchLists, MatchList& result) {
    result.clear();
    if (!query || !query[0] || m_entries.empty()) return 0;
    const std::size_t length = NameLength(query, std::numeric_limits<std::int32_t>::max());
    if (matchLists.size() < length) matchLists.resize(length);

    MatchList all;
    all.reserve(m_entries.size());
    for (const auto& entry : m_entries) all.push_back(entry.get());

    const MatchList* candidates = &all;
    const MatchList* last = nullptr;
    for (std::size_t i = 0; i < length; ++i) {
        matchLists[i].clear();
        if (!MatchCharacter(query, static_cast<std::int32_t>(i), *candidates, matchLists[i])) break;
        last = &matchLists[i];
        candidates = last;
    }
    if (last) result = *last;
    return 1;
}

std::u16string ComposeHangul(std::u16string_view text) {
    // The arithmetic of the syllable block: 19 leading consonants, 21 vowels, 27 trailing
    // consonants (and none).
    constexpr char16_t kSyllableBase = 0xAC00, kLeadBase = 0x1100, kVowelBase = 0x1161, kTrailBase = 0x11A7;
    constexpr int kLeads = 19, kVowels = 21, kTrails = 28;
    constexpr int kSyllables = kLeads * kVowels * kTrails;
    std::u16string out;
    out.reserve(text.size());
    for (const char16_t c : text) {
        if (!out.empty()) {
            const char16_t last = out.back();
            const int lead = last - kLeadBase;
            const int vowel = c - kVowelBase;
            if (lead >= 0 && lead < kLeads && vowel >= 0 && vowel < kVowels) {
                out.back() = static_cast<char16_t>(kSyllableBase + (lead * kVowels + vowel) * kTrails);
                continue;
            }
            const int syllable = last - kSyllableBase;
            const int trail = c - kTrailBase;
            if (syllable >= 0 && syllable < kSyllables && syllable % kTrails == 0 && trail > 0 && trail < kTrails) {
                out.back() = static_cast<char16_t>(last + trail);
                continue;
            }
        }
        out.push_back(c);
    }
    return out;
}

void CStationIndex::Search(const char* argument) {
    // The first field (the city) takes no part in the search.
    const std::vector<std::string> fields = SplitScanFields(argument, 3, kStationSearchFieldRoom);
    m_lineFilter = ParseLineFilter(fields[1]);
    // The typed text as names are written: " 강남 " finds 강남, "종로３가" 종로3가.
    m_query = PlainStationName(fields[2]);
    char16_t query[kConvertedNameUnits] = {};
    MultiByte2WideChar(m_query.c_str(), -1, query, kConvertedNameUnits);

    MatchList taken;
    if (query[0]) {
        std::vector<MatchList> matchLists(kStationIndexMaxRows);
        MatchQuery(query, matchLists, taken);
    } else {
        for (const auto& entry : m_entries) taken.push_back(entry.get());
    }

    const bool allLines = m_lineFilter == kStationFilterAll || m_lineFilter == kStationFilterRecent;
    std::size_t rows = 0;
    for (const StationIndexEntry* entry : taken) {
        if (rows >= kStationIndexMaxRows) break;
        // Only real line numbers count: an unused slot (0) is no line 0.
        const bool onLine = std::any_of(std::begin(entry->lines), std::end(entry->lines),
                                        [&](std::uint8_t n) { return n != 0 && n == m_lineFilter; });
        if (!allLines && !onLine) continue;
        StationIndexRow& row = m_rows.data()[rows++];
        std::copy(std::begin(entry->name), std::end(entry->name), row.name);
        row.name[kStationIndexNameUnits - 1] = 0;
        row.lineCount = 0;
        for (std::uint8_t n : entry->lines) {
            if (n != 0) row.lines[row.lineCount++] = n;
        }
        for (std::size_t k = static_cast<std::size_t>(row.lineCount); k < kStationIndexLines; ++k) row.lines[k] = 0;
    }
    m_resultCount = static_cast<std::int16_t>(rows);
}

void CSubwayNetwork::BuildStationIndex(CStationIndex& index) {
    SortStations();
    std::vector<std::uint32_t> lines;
    for (const CStationNode* station : Stations()) {
        char16_t name[kConvertedNameUnits] = {};
        MultiByte2WideChar(station->Name(), -1, name, kConvertedNameUnits);
        station->GetLines(lines, 10);
        lines.resize(std::max<std::size_t>(lines.size(), kStationIndexLines), 0);
        index.AddStation(name, static_cast<std::int32_t>(lines[0]), static_cast<std::int32_t>(lines[1]),
                         static_cast<std::int32_t>(lines[2]));
    }
}

void RefillRecentStationIndex(CStationIndex& index, const CSubwayNetwork& network, CRecentSearchAccess& recent) {
    index.ClearEntries();
    std::vector<std::uint32_t> lines;
    const int count = recent.GetCount();
    for (int n = 0; n < count; ++n) {
        const RecentSearchEntry* entry = recent.At(n);
        if (!entry || entry->kind != kRecentSearchStation) continue;
        char16_t name[kConvertedNameUnits] = {};
        MultiByte2WideChar(entry->start.c_str(), -1, name, kConvertedNameUnits);
        network.GetStationLines(entry->start.c_str(), lines);
        lines.resize(std::max<std::size_t>(lines.size(), kStationIndexLines), 0);
        index.AddStation(name, static_cast<std::int32_t>(lines[0]), static_cast<std::int32_t>(lines[1]),
                         static_cast<std::int32_t>(lines[2]));
    }
}
