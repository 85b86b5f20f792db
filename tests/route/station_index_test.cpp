// The station-name index: matching by syllables, initial consonants and Latin letters, the line
// filter, the limits of entries and rows, the argument fields, and the indexes built from the
// network and from the recent searches.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/route/RouteRequest.h"
#include "app/route/StationIndex.h"
#include "lumiq/codepage.h"
#include "route/route_fixtures.h"

using namespace route_test;

namespace {

using Names = std::vector<std::u16string>;

std::string Cp949(const std::u16string& text) {
    std::string bytes(text.size() * 2 + 1, '\0');
    const int n = WideChar2MultiByte(text.c_str(), -1, bytes.data(), static_cast<int>(bytes.size()));
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
}

// "SEARCH_STATIONS" argument: city, line filter, query.
std::string Argument(int line, const std::u16string& query) {
    return Cp949(u"서울") + "^" + std::to_string(line) + "^" + Cp949(query);
}

Names Results(const CStationIndex& index) {
    Names names;
    for (std::int32_t n = 0; n < index.ResultCount(); ++n) names.emplace_back(index.Row(n)->name);
    return names;
}

Names Search(CStationIndex& index, const std::u16string& query, int line = kStationFilterAll) {
    index.Search(Argument(line, query).c_str());
    return Results(index);
}

// A typed query, the query the index keeps of it and the names it finds.
struct KeptQuery {
    const char16_t* query;
    const char16_t* kept;
    Names expected;
};

class StationIndexTest : public ::testing::Test {
protected:
    void Add(const std::u16string& name, int l1 = 1, int l2 = 0, int l3 = 0) {
        index.AddStation(name.c_str(), l1, l2, l3);
    }
    void ExpectKept(const std::vector<KeptQuery>& cases) {
        for (const KeptQuery& c : cases) {
            EXPECT_EQ(Search(index, c.query), c.expected) << Cp949(c.query);
            EXPECT_EQ(index.Query(), Cp949(c.kept)) << Cp949(c.query);
        }
    }
    CStationIndex index;
};

TEST_F(StationIndexTest, InitialConsonantsMatchSyllableRangesOfConsecutiveCharacters) {
    for (const char16_t* name : {u"가나", u"강남", u"교대", u"나가", u"신갈노", u"가다나", u"까나", u"김포공항",
                                 u"검암", u"기흥", u"낙성대", u"하나", u"힣", u"힢", u"ㄱ"})
        Add(name);

    struct Case {
        std::u16string query;
        Names expected;
    };
    const Case cases[] = {
        // A ㄱ-range syllable (the first one in the name) directly followed by a ㄴ-range one.
        {u"ㄱㄴ", {u"가나", u"강남", u"신갈노", u"까나"}},
        // Doubled and cluster consonants share the range of their base consonant.
        {u"ㄲㄴ", {u"가나", u"강남", u"신갈노", u"까나"}},
        {u"ㄳㄶ", {u"가나", u"강남", u"신갈노", u"까나"}},
        {u"ㄴㄱ", {u"나가"}},
        // The range of ㅎ stops short of 힣.
        {u"ㅎ", {u"김포공항", u"기흥", u"하나", u"힢"}},
        // A consonant also matches itself.
        {u"ㄱ",
         {u"가나", u"강남", u"교대", u"나가", u"신갈노", u"가다나", u"까나", u"김포공항", u"검암", u"기흥", u"ㄱ"}},
        // Syllables: every name holding it; a second one must follow the first occurrence.
        {u"나", {u"가나", u"나가", u"가다나", u"까나", u"하나"}},
        {u"다나", {u"가다나"}},
        {u"가나", {u"가나"}},
        {u"ㄱ나", {u"가나", u"까나"}},
        {u"가ㄴ", {u"가나"}},
        {u"신갈노역", {}},
        {u"없", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Search(index, c.query), c.expected) << Cp949(c.query);
        EXPECT_EQ(index.Query(), Cp949(c.query));
    }
}

TEST_F(StationIndexTest, LatinLettersMatchInEitherCaseAndOtherCharactersExactly) {
    for (const char16_t* name : {u"DMC", u"dmc역", u"Q1", u"XAYA", u"X-B", u"AB"}) Add(name);
    EXPECT_EQ(Search(index, u"a"), (Names{u"XAYA", u"AB"}));
    EXPECT_EQ(Search(index, u"Dm"), (Names{u"DMC", u"dmc역"}));
    EXPECT_EQ(Search(index, u"c역"), (Names{u"dmc역"}));
    // Digits and punctuation are no letters: "1" is not "Q" and "-" is not "M".
    EXPECT_EQ(Search(index, u"1"), (Names{u"Q1"}));
    EXPECT_EQ(Search(index, u"-"), (Names{u"X-B"}));
    // Anchored at the first "Y", the next character follows it although an "A" comes earlier.
    EXPECT_EQ(Search(index, u"ya"), (Names{u"XAYA"}));
    EXPECT_EQ(Search(index, u"xay"), (Names{u"XAYA"}));
    EXPECT_EQ(Search(index, u"xy"), (Names{}));
}

// Blanks around a query are no part of it, whatever the blank (an ideographic space as a Korean
// input method types in full-width mode, a tab, a space), and the query kept is the name alone; a
// blank inside the name stays. 가 ends in the byte A1 (B0 A1), as the ideographic space is
// written (A1 A1): its trail byte is no blank's.
TEST_F(StationIndexTest, BlanksAroundTheQueryAreNoPartOfIt) {
    for (const char16_t* name : {u"가나", u"강남", u"가 나", u"가"}) Add(name);
    ExpectKept({
        {u"\u3000강남", u"강남", {u"강남"}},
        {u"강남\u3000", u"강남", {u"강남"}},
        {u"\t강남\t", u"강남", {u"강남"}},
        {u" \u3000강남 \u3000\t", u"강남", {u"강남"}},
        {u"가\u3000", u"가", {u"가나", u"가 나", u"가"}},
        {u"\u3000\u3000가\u3000\u3000", u"가", {u"가나", u"가 나", u"가"}},
        {u"가 나\u3000", u"가 나", {u"가 나"}},
        {u"\u3000 \t", u"", {u"가나", u"강남", u"가 나", u"가"}},
    });
}

// Full-width forms (U+FF01 to U+FF5E), as a Korean input method in full-width mode types digits,
// brackets and letters, are their plain characters, wherever they stand and with blanks around the
// query or not; the query kept is the plain one. The other characters of their code page row
// stay: the full-width won sign (A3 DC) is no backslash, and the full-width tilde, which the code
// page keeps elsewhere (A2 A6), is still a tilde.
TEST_F(StationIndexTest, FullWidthFormsAreTheirPlainCharacters) {
    for (const char16_t* name : {u"종로3가", u"신촌(경의선)", u"신촌", u"AB", u"a~b", u"a\\b"}) Add(name);
    ExpectKept({
        {u"종로３가", u"종로3가", {u"종로3가"}},
        {u"３가", u"3가", {u"종로3가"}},
        {u"\u3000종로３가\u3000", u"종로3가", {u"종로3가"}},
        {u"신촌（경의선）", u"신촌(경의선)", {u"신촌(경의선)"}},
        {u"（경의", u"(경의", {u"신촌(경의선)"}},
        {u"ＡＢ", u"AB", {u"AB"}},
        {u"ａｂ", u"ab", {u"AB"}},
        {u"ａ\uFF5Eｂ", u"a~b", {u"a~b"}},
        {u"ａ\uFFE6ｂ", u"a\uFFE6b", {}},
    });
}

TEST_F(StationIndexTest, LineFilterAndEmptyQuery) {
    Add(u"가", 1, 3, 0);
    Add(u"나", 2, 0, 0);
    Add(u"다", 4, 5, 3);
    Add(u"라", 0, 0, 0);

    EXPECT_EQ(Search(index, u"", 100), (Names{u"가", u"나", u"다", u"라"}));
    EXPECT_EQ(Search(index, u"", 101), (Names{u"가", u"나", u"다", u"라"}));
    EXPECT_EQ(Search(index, u"", 3), (Names{u"가", u"다"}));
    EXPECT_EQ(index.LineFilter(), 3);
    EXPECT_EQ(Search(index, u"ㄷ", 3), (Names{u"다"}));
    EXPECT_EQ(Search(index, u"ㄴ", 3), (Names{}));
    // Unused line slots are no line 0.
    EXPECT_EQ(Search(index, u"", 0), (Names{}));

    Search(index, u"", 100);
    const StationIndexRow* row = index.Row(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->lineCount, 2);
    EXPECT_EQ(row->lines[0], 1);
    EXPECT_EQ(row->lines[1], 3);
    EXPECT_EQ(index.Row(2)->lineCount, 3);
    EXPECT_EQ(index.Row(3)->lineCount, 0);
    EXPECT_EQ(index.Row(4), nullptr);
    EXPECT_EQ(index.Row(-1), nullptr);
}

TEST_F(StationIndexTest, ArgumentFieldsAndTheirLimits) {
    Add(u"가나");
    Add(u"가다");

    // An apostrophe ends the field it stands in.
    index.Search((Cp949(u"서울") + "^100^" + Cp949(u"가") + "'" + Cp949(u"다")).c_str());
    EXPECT_EQ(Results(index), (Names{u"가나", u"가다"}));
    // Without a city field the scan stops before the filter and the query.
    index.Search(("^3^" + Cp949(u"가다")).c_str());
    EXPECT_EQ(index.LineFilter(), 0);
    EXPECT_EQ(index.Query(), "");
    // A huge filter saturates instead of wrapping to a real line number.
    index.Search(("x^65537^" + Cp949(u"가")).c_str());
    EXPECT_EQ(index.LineFilter(), 32767);
    EXPECT_EQ(index.ResultCount(), 0);

    // Fields far beyond their room are cut; the query keeps at most 254 characters.
    const std::string longCity(2000, 'c');
    std::u16string longQuery = u"가나";
    longQuery.append(600, u'가');
    index.Search((longCity + "^100^" + Cp949(longQuery)).c_str());
    EXPECT_EQ(index.Query().size(), 509u);
    EXPECT_EQ(index.ResultCount(), 0);
    index.Search(nullptr);
    EXPECT_EQ(Results(index), (Names{}));
}

TEST_F(StationIndexTest, EntryAndRowLimits) {
    for (int i = 0; i < 460; ++i) Add(u"역" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)), 1 + i % 2);
    EXPECT_EQ(index.EntryCount(), kStationIndexMaxEntries);
    EXPECT_EQ(Search(index, u"").size(), kStationIndexMaxRows);
    EXPECT_EQ(Search(index, u"역").size(), kStationIndexMaxRows);
    // 226 of the 451 are on line 1.
    EXPECT_EQ(Search(index, u"", 1).size(), 226u);

    // Names are cut at 255 units.
    index.Reset();
    EXPECT_EQ(index.EntryCount(), 0u);
    EXPECT_EQ(index.ResultCount(), 0);
    const std::u16string longName(300, u'가');
    Add(longName);
    EXPECT_EQ(std::u16string(index.Entry(0).name), longName.substr(0, 255));
    ASSERT_EQ(Search(index, u"가가").size(), 1u);
    EXPECT_EQ(std::u16string(index.Row(0)->name).size(), 255u);
    // Rows of the last search stay when the entries go.
    index.ClearEntries();
    EXPECT_EQ(index.ResultCount(), 1);
    EXPECT_EQ(Search(index, u"가").size(), 0u);
}

TEST(HangulRangeBound, FollowsTheRangeTable) {
    struct Case {
        char16_t value;
        char16_t bound;
    };
    const Case cases[] = {
        {0x0041, 0xAC00}, {0xAC00, 0xB098}, {0xAC01, 0xB098}, {0xB097, 0xB098}, {0xB098, 0xB2E4},
        {0xD558, 0xD7A3}, {0xD7A2, 0xD7A3}, {0xD7A3, 0xD7A3}, {0xFFFF, 0xD7A3},
    };
    for (const Case& c : cases) EXPECT_EQ(HangulRangeBound(c.value), c.bound) << std::hex << static_cast<int>(c.value);

    const CStationIndex index;
    EXPECT_EQ(index.ConsonantRangeStart(u'ㄱ'), 0xAC00);
    EXPECT_EQ(index.ConsonantRangeStart(u'ㅀ'), 0xB77C);
    EXPECT_EQ(index.ConsonantRangeStart(u'ㅁ'), 0xB9C8);
    EXPECT_EQ(index.ConsonantRangeStart(u'ㅎ'), 0xD558);
    EXPECT_EQ(index.ConsonantRangeStart(u'ㅏ'), 0);
}

TEST(MatchCharacter, AnswersZeroWithoutCandidatesOrPosition) {
    CStationIndex index;
    index.AddStation(u"가", 1, 0, 0);
    CStationIndex::MatchList out;
    EXPECT_EQ(index.MatchCharacter(u"가", 0, {}, out), 0);
    std::vector<CStationIndex::MatchList> lists;
    CStationIndex::MatchList result{nullptr};
    EXPECT_EQ(index.MatchQuery(u"", lists, result), 0);
    EXPECT_TRUE(result.empty());
    EXPECT_EQ(index.MatchQuery(u"가가", lists, result), 1);
    EXPECT_TRUE(result.empty());
    EXPECT_EQ(lists.size(), 2u);
}

// The consonant pair on the real network of city 5, against a direct reading of the rule.
TEST(StationIndexBuild, CapitalCityIndexAndConsonantSearch) {
    CSubwayNetwork network;
    network.LoadCity(5);
    CStationIndex index;
    network.BuildStationIndex(index);
    ASSERT_EQ(index.EntryCount(), network.Stations().size());

    Names expected;
    for (std::size_t i = 0; i < index.EntryCount(); ++i) {
        const std::u16string name = index.Entry(i).name;
        const auto first = std::find_if(name.begin(), name.end(), [](char16_t c) { return c >= 0xAC00 && c < 0xB098; });
        if (first != name.end() && first + 1 != name.end() && first[1] >= 0xB098 && first[1] < 0xB2E4)
            expected.push_back(name);
        // Entries are in code page 949 order with their first line numbers.
        if (i > 0) {
            EXPECT_LE(Cp949(index.Entry(i - 1).name), Cp949(name));
        }
        std::vector<std::uint32_t> lines;
        network.GetStationLines(Cp949(name).c_str(), lines);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(index.Entry(i).lines[0], lines[0]);
    }
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Search(index, u"ㄱㄴ"), expected);
    EXPECT_NE(std::find(expected.begin(), expected.end(), u"강남"), expected.end());

    // Line 2 only.
    for (const std::u16string& name : Search(index, u"ㄱ", 2)) {
        std::vector<std::uint32_t> lines;
        network.GetStationLines(Cp949(name).c_str(), lines);
        EXPECT_NE(std::find(lines.begin(), lines.end(), 2u), lines.end()) << Cp949(name);
    }
}

class CFixedRecentList final : public CRecentSearchAccess {
public:
    bool AddSearch(const RecentSearchEntry& entry) override {
        entries.push_back(entry);
        return true;
    }
    int GetCount() override { return static_cast<int>(entries.size()); }
    const RecentSearchEntry* At(int n) override {
        return n >= 0 && n < GetCount() ? &entries[static_cast<std::size_t>(n)] : nullptr;
    }
    std::vector<RecentSearchEntry> entries;
};

TEST(StationIndexBuild, RecentStationsComeFromKindZeroEntries) {
    CTestCity city(3);
    city.Line(10, {X("A", 10, 10), S("B", 10, 10), X("C")});
    city.Line(20, {X("A", 10, 10), X("C")});
    CSubwayNetwork network(&city);
    network.LoadCity(3);

    CFixedRecentList recent;
    recent.entries = {{kRecentSearchStation, "C", "", 0, 0, 0},
                      {kRecentSearchRoute, "A", "B", 1, 900, 2},
                      {kRecentSearchStation, "B", "", 0, 0, 0}};
    CStationIndex index;
    index.AddStation(u"old", 1, 0, 0);
    RefillRecentStationIndex(index, network, recent);
    ASSERT_EQ(index.EntryCount(), 2u);
    EXPECT_EQ(std::u16string(index.Entry(0).name), u"C");
    EXPECT_EQ(index.Entry(0).lines[0], 1);
    EXPECT_EQ(index.Entry(0).lines[1], 2);
    EXPECT_EQ(std::u16string(index.Entry(1).name), u"B");
    EXPECT_EQ(index.Entry(1).lines[1], 0);
    EXPECT_EQ(Search(index, u"", kStationFilterRecent), (Names{u"C", u"B"}));
}

}  // namespace
