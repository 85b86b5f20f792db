/*
 * Tests CRecentSearchList, the per-city list of recent station and route searches stored as values
 * "00", "01" and so on, newest first, together with the helpers that parse, format and validate
 * one row. A FlakyRegistryStore backs the registry so that writes can be made to fail, and a
 * numbered test city supplies the station names every entry is checked against. A list reads the
 * registry only on its first GetCount or At, so values written after construction but before that
 * first access are still seen. AddSearch validates, moves a duplicate to the front, keeps at most
 * 100 entries and saves; a second list on the same registry reads the result back.
 */
#include <gtest/gtest.h>

#include "app/shell/RecentSearchList.h"
#include "settings_fixtures.h"

using namespace settings_test;
using platform::HKEY_LOCAL_MACHINE;

namespace {

// City 9 has no key name of its own and city 6 is stored under "Test", so this city's key is the
// ordinary case.
constexpr std::uint32_t kCity = 5;

RecentSearchEntry Station(const std::string& name) {
    RecentSearchEntry e;
    e.kind = kRecentSearchStation;
    e.start = name;
    return e;
}

// The default totals are positive, so the entry passes validation unless a test overrides one of
// them.
RecentSearchEntry Route(const std::string& start, const std::string& arrival, int stations = 3, int fare = 1250,
                        int time = 7) {
    RecentSearchEntry e;
    e.kind = kRecentSearchRoute;
    e.start = start;
    e.arrival = arrival;
    e.stations = stations;
    e.fare = fare;
    e.time = time;
    return e;
}

class RecentSearchTest : public ::testing::Test {
protected:
    // Its fail_writes and writes_left fields make registry writes fail, either all of them or
    // after a given count.
    FlakyRegistryStore store;
    platform::Registry registry{store, nullptr};
    NumberedCity city{kCity, 120};
    // Declared after registry and city, both of which the list's constructor takes.
    CRecentSearchList list{registry, city.network(), kCity};

    // Value names are two decimal digits, for example 7 gives u"07", so n must be 0 to 99. A
    // missing value reads as u"<missing>".
    std::u16string Value(int n, std::uint32_t c = kCity) {
        const std::u16string name = {static_cast<char16_t>(u'0' + n / 10), static_cast<char16_t>(u'0' + n % 10)};
        return GetString(registry, HKEY_LOCAL_MACHINE, RecentKeyOf(c), name);
    }
    void Put(int n, const std::u16string& text, std::uint32_t c = kCity) {
        const std::u16string name = {static_cast<char16_t>(u'0' + n / 10), static_cast<char16_t>(u'0' + n % 10)};
        PutString(registry, HKEY_LOCAL_MACHINE, RecentKeyOf(c), name, text);
    }
    // Calling GetCount here is what makes the list load if it has not loaded yet.
    std::vector<std::string> Starts() {
        std::vector<std::string> out;
        for (int i = 0; i < list.GetCount(); ++i) out.push_back(list.At(i)->start);
        return out;
    }
};

// A route is stored as "start arrival stations fare time" separated by single spaces, and a
// station as its name alone; index 0 is the newest entry.
TEST_F(RecentSearchTest, AddSearchSavesNewestFirstInTheStoredFormatAndReadsBack) {
    list.AddSearch(Station("S01"));
    list.AddSearch(Route("S02", "S05", 3, 1250, 7));
    EXPECT_EQ(Value(0), u"S02 S05 3 1250 7");
    EXPECT_EQ(Value(1), u"S01");
    EXPECT_EQ(Value(2), u"<missing>");

    CRecentSearchList again(registry, city.network(), kCity);
    ASSERT_EQ(again.GetCount(), 2);
    const RecentSearchEntry* route = again.At(0);
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->kind, kRecentSearchRoute);
    EXPECT_EQ(route->start, "S02");
    EXPECT_EQ(route->arrival, "S05");
    EXPECT_EQ(route->stations, 3);
    EXPECT_EQ(route->fare, 1250);
    EXPECT_EQ(route->time, 7);
    EXPECT_EQ(again.At(1)->kind, kRecentSearchStation);
    EXPECT_EQ(again.At(1)->start, "S01");
}

// After 101 additions, name(100) is at index 0, name(0) is dropped, and name(1) is last, in value
// "99".
TEST_F(RecentSearchTest, KeepsAtMostOneHundredDroppingTheOldest) {
    for (int i = 0; i < 101; ++i) list.AddSearch(Station(city.name(i)));
    ASSERT_EQ(list.GetCount(), 100);
    EXPECT_EQ(list.At(0)->start, city.name(100));
    EXPECT_EQ(list.At(99)->start, city.name(1));
    EXPECT_EQ(Value(99), Wide(city.name(1).c_str()));
}

// An entry counts as a duplicate when kind and start match, and for a route the arrival as well.
// The duplicate moves to the front, takes the newer totals and leaves the count unchanged.
TEST_F(RecentSearchTest, ADuplicateMovesToTheFront) {
    list.AddSearch(Station("S01"));
    list.AddSearch(Station("S02"));
    list.AddSearch(Route("S01", "S03"));
    list.AddSearch(Route("S01", "S04"));  // other arrival: another route
    EXPECT_EQ(list.GetCount(), 4);

    list.AddSearch(Station("S01"));  // the kind-0 entry, not the routes from S01
    list.AddSearch(Route("S01", "S03", 2, 1350, 5));
    ASSERT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list.At(0)->arrival, "S03");
    EXPECT_EQ(list.At(0)->fare, 1350);  // the newer totals replace the older ones
    EXPECT_EQ(list.At(1)->kind, kRecentSearchStation);
    EXPECT_EQ(list.At(1)->start, "S01");
    EXPECT_EQ(list.At(2)->arrival, "S04");
    EXPECT_EQ(list.At(3)->start, "S02");
    EXPECT_EQ(list.FindDuplicate(Route("S01", "S09")), -1);
}

// Each refused entry leaves the list empty and writes nothing, so value "00" stays missing.
TEST_F(RecentSearchTest, RefusesUnknownStationsAndNonPositiveTotals) {
    RecentSearchEntry unknownKind = Station("S01");
    unknownKind.kind = 2;
    const RecentSearchEntry refused[] = {
        Station("Nowhere"),
        Station(""),
        Route("S01", "Nowhere"),
        Route("Nowhere", "S01"),
        Route("S01", "S02", 0),
        Route("S01", "S02", 3, 0),
        Route("S01", "S02", 3, 1250, 0),
        Route("S01", "S02", -1, 1250, 7),
        unknownKind,
    };
    for (const RecentSearchEntry& entry : refused) {
        list.AddSearch(entry);
        EXPECT_FALSE(IsRecentEntryValid(city.network(), entry)) << entry.start << " " << entry.arrival;
    }
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(Value(0), u"<missing>");
}

// Each text is stored at its own index. The kept ones are parsed again here to build the expected
// starts, and "S08", stored after the refused texts, shows that loading goes on past them.
TEST_F(RecentSearchTest, LoadReadsEachStoredForm) {
    struct Case {
        std::u16string text;
        bool kept;
        std::int32_t kind;
    };
    const Case cases[] = {
        {u"S01", true, kRecentSearchStation},
        {u"S02 S03 4 1450 9", true, kRecentSearchRoute},
        {u"  S04\tS05 1 1 1 extra", true, kRecentSearchRoute},  // blanks of any kind; rest ignored
        {u"S06 S07 4", false, 0},                               // three fields
        {u"S06 S07", false, 0},                                 // two fields
        {u"S06 S07 4 x 9", false, 0},
        {u"S06 S07 99999999999 1 1", false, 0},  // a number beyond int is no number
        {u"S06 S07 0 1450 9", false, 0},         // parsed, but invalid
        {u"Gone", false, 0},                     // a station the network no longer has
        {u"", false, 0},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) Put(static_cast<int>(i), cases[i].text);
    Put(static_cast<int>(std::size(cases)), u"S08");  // a skipped value does not end the list

    std::vector<std::string> expected;
    for (const Case& c : cases) {
        RecentSearchEntry parsed;
        char text[128] = {};
        // A length of -1 converts up to the terminator; the 128-byte buffer holds every case.
        WideChar2MultiByte(c.text.c_str(), -1, text, sizeof text);
        const bool parsedOk = ParseRecentEntry(text, parsed);
        if (c.kept) {
            ASSERT_TRUE(parsedOk) << text;
            EXPECT_EQ(parsed.kind, c.kind) << text;
            expected.push_back(parsed.start);
        }
    }
    expected.push_back("S08");
    EXPECT_EQ(Starts(), expected);
}

// Rows an earlier build stored under the other names of one interchange (A-side and B-side of
// AB, which that build knew as two stations): stations read as AB, newest first and once; a route
// stored so is dropped, its totals being that network's; a search by either name replaces AB's row.
TEST_F(RecentSearchTest, RowsUnderAStationsOtherNamesReadAsThatStation) {
    route_test::CTestCity tables(kCity);
    tables.Line(10, {route_test::S("P", 20, 10), route_test::X("AB", 20, 10), route_test::S("Q")})
        .Line(20, {route_test::X("AB", 30, 15), route_test::S("R")})
        .OtherName("A-side", "AB")
        .OtherName("B-side", "AB");
    CSubwayNetwork network(&tables);
    network.SelectCity(kCity);
    const std::u16string stored[] = {u"A-side Q 9 1250 33", u"B-side",      u"P", u"A-side", u"AB",
                                     u"P B-side 4 1250 21", u"P Q 2 1250 5"};
    for (std::size_t i = 0; i < std::size(stored); ++i) Put(static_cast<int>(i), stored[i]);

    CRecentSearchList loaded(registry, network, kCity);
    auto rows = [&](CRecentSearchList& l) {
        std::vector<std::string> out;
        for (int i = 0; i < l.GetCount(); ++i) {
            const RecentSearchEntry* e = l.At(i);
            out.push_back(e->kind == kRecentSearchRoute ? e->start + ">" + e->arrival + " " + std::to_string(e->time)
                                                        : e->start);
        }
        return out;
    };
    // The route from A-side and the route to B-side are dropped. B-side, A-side and AB read as one
    // AB, placed where the first of them stood, so P and P>Q follow it.
    EXPECT_EQ(rows(loaded), (std::vector<std::string>{"AB", "P", "P>Q 5"}));

    struct Case {
        RecentSearchEntry searched;
        std::vector<std::string> after;
    };
    // The cases run in order on the same list. A search by any of AB's names touches AB's row, and
    // routes are kept under AB: B-side>Q becomes AB>Q, and a later AB>Q replaces it.
    const Case cases[] = {
        {Station("A-side"), {"AB", "P", "P>Q 5"}},
        {Station("P"), {"P", "AB", "P>Q 5"}},
        {Station("B-side"), {"AB", "P", "P>Q 5"}},
        {Route("B-side", "Q", 2, 1250, 4), {"AB>Q 4", "AB", "P", "P>Q 5"}},
        {Route("AB", "Q", 2, 1250, 4), {"AB>Q 4", "AB", "P", "P>Q 5"}},
        {Route("P", "A-side", 1, 1250, 2), {"P>AB 2", "AB>Q 4", "AB", "P", "P>Q 5"}},
    };
    for (const Case& c : cases) {
        loaded.AddSearch(c.searched);
        EXPECT_EQ(rows(loaded), c.after) << c.searched.start << " " << c.searched.arrival;
        // A fresh list reloads from the registry, which shows that the stored rows match the list
        // in memory.
        CRecentSearchList reread(registry, network, kCity);
        EXPECT_EQ(rows(reread), c.after) << c.searched.start << " " << c.searched.arrival;
    }
    EXPECT_EQ(Value(0), u"P AB 1 1250 2");
}

// With only "00" and "02" stored, loading stops at the missing "01". Later, a binary or DWORD
// "01", or a 500-character "01", also stops it after one entry; each list first loads after those
// writes.
TEST_F(RecentSearchTest, LoadStopsAtAMissingValueOrOneThatIsNotOurText) {
    Put(0, u"S01");
    Put(2, u"S02");
    EXPECT_EQ(Starts(), std::vector<std::string>{"S01"});

    const std::vector<std::vector<std::uint8_t>> damaged = {
        {0x53, 0, 0x30, 0},  // REG_BINARY holding text
        {1, 0, 0, 0},        // REG_DWORD
    };
    const std::uint32_t types[] = {platform::REG_BINARY, platform::REG_DWORD};
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        CRecentSearchList fresh(registry, city.network(), kCity);
        Put(1, u"S03");
        PutRaw(registry, HKEY_LOCAL_MACHINE, RecentKeyOf(kCity), u"01", types[i], damaged[i]);
        EXPECT_EQ(fresh.GetCount(), 1) << i;
    }

    CRecentSearchList tooLong(registry, city.network(), kCity);
    Put(1, std::u16string(500, u'S'));
    EXPECT_EQ(tooLong.GetCount(), 1);
}

// A REG_SZ with no terminating NUL still reads, and a trailing odd byte is dropped.
TEST_F(RecentSearchTest, ValuesWithoutTerminatorOrWithAnOddByteStillRead) {
    PutRaw(registry, HKEY_LOCAL_MACHINE, RecentKeyOf(kCity), u"00", platform::REG_SZ, {'S', 0, '0', 0, '1', 0});
    PutRaw(registry, HKEY_LOCAL_MACHINE, RecentKeyOf(kCity), u"01", platform::REG_SZ, {'S', 0, '0', 0, '2', 0, 'x'});
    EXPECT_EQ(Starts(), (std::vector<std::string>{"S01", "S02"}));
}

// Two 20-character names and three INT_MAX totals make the longest row Save can write.
TEST_F(RecentSearchTest, TheLongestRouteTheListWritesReadsBack) {
    // Twenty-character names: the longest text Save writes must also be read again, or the
    // entry and every one after it would be lost at the next start.
    NumberedCity longNames(kCity, 2);
    std::string a(20, 'A'), b(20, 'B');
    route_test::CTestCity tables(kCity);
    tables.Line(10, {route_test::S(a.c_str(), 20, 10), route_test::S(b.c_str())});
    CSubwayNetwork network(&tables);
    network.SelectCity(kCity);
    CRecentSearchList writer(registry, network, kCity);
    // The route is added first, so after the station is added it sits at index 1.
    writer.AddSearch(Route(a, b, 2147483647, 2147483647, 2147483647));
    writer.AddSearch(Station(a));

    CRecentSearchList reader(registry, network, kCity);
    ASSERT_EQ(reader.GetCount(), 2);
    EXPECT_EQ(reader.At(1)->arrival, b);
    EXPECT_EQ(reader.At(1)->time, 2147483647);
}

TEST_F(RecentSearchTest, NamesAreStoredAsAtMostTwentyCharacters) {
    // Names longer than 20 characters are cut to 20; the second name is multibyte text that is
    // formatted as wide characters.
    RecentSearchEntry entry = Route(std::string(25, 'x'), "\xBC\xAD\xBF\xEF", 1, 2, 3);  // second: Hangul
    EXPECT_EQ(FormatRecentEntry(entry), std::u16string(20, u'x') + u" 서울 1 2 3");
}

// At returns null out of range. SetCity with the same city or with 0 is ignored. Another city
// empties the list and leaves it unloaded until the next access, which reads only that city's key,
// and later saves go to that key alone.
TEST_F(RecentSearchTest, EachCityHasItsOwnList) {
    list.AddSearch(Station("S01"));
    Put(0, u"S07", 1);

    EXPECT_EQ(list.At(5), nullptr);
    EXPECT_EQ(list.At(-1), nullptr);
    list.SetCity(kCity);  // same city: nothing happens
    EXPECT_EQ(list.Size(), 1);
    list.SetCity(0);  // no city: ignored
    EXPECT_EQ(list.City(), kCity);

    list.SetCity(1);
    EXPECT_EQ(list.Size(), 0);
    EXPECT_FALSE(list.IsLoaded());
    EXPECT_EQ(list.At(0), nullptr);  // not loaded yet
    EXPECT_EQ(Starts(), std::vector<std::string>{"S07"});

    list.AddSearch(Station("S08"));
    EXPECT_EQ(Value(0, 1), u"S08");
    EXPECT_EQ(Value(0, kCity), u"S01");
}

// With no key name for city 9, entries stay in memory and the RecentSearch key is never created.
TEST_F(RecentSearchTest, ACityWithoutANameKeepsItsListInMemoryOnly) {
    CRecentSearchList nameless(registry, city.network(), 9);
    nameless.AddSearch(Station("S01"));
    EXPECT_EQ(nameless.GetCount(), 1);
    platform::RegKey key = 0;
    EXPECT_EQ(registry.open_key(HKEY_LOCAL_MACHINE, u"Software\\Halvorn\\Tramwise\\RecentSearch", &key),
              platform::ERROR_FILE_NOT_FOUND);
}

// City 6 saves under the subkey "Test" and a new list reads the entry back from there.
TEST_F(RecentSearchTest, TheTestCityReadsBackWhatItSaved) {
    CRecentSearchList test(registry, city.network(), 6);
    test.AddSearch(Station("S01"));
    CRecentSearchList again(registry, city.network(), 6);
    EXPECT_EQ(again.GetCount(), 1);
    EXPECT_EQ(GetString(registry, HKEY_LOCAL_MACHINE, u"Software\\Halvorn\\Tramwise\\RecentSearch\\Test", u"00"),
              u"S01");
}

// With every write failing, S03 stays in memory while the stored values are unchanged. With one
// write allowed, the save fails part-way, yet a reader still gets the whole previous list, S02
// then S01.
TEST_F(RecentSearchTest, AFailingWriteLeavesTheStoredListIntact) {
    list.AddSearch(Station("S01"));
    list.AddSearch(Station("S02"));
    store.fail_writes = true;
    list.AddSearch(Station("S03"));
    EXPECT_EQ(list.GetCount(), 3);  // the running program keeps the entry
    EXPECT_EQ(Value(0), u"S02");
    EXPECT_EQ(Value(1), u"S01");
    EXPECT_EQ(Value(2), u"<missing>");

    // A store that fails part-way keeps the list it had, whole: every entry moved down by the
    // new one is written with the others or not at all.
    store.fail_writes = false;
    store.writes_left = 1;
    list.AddSearch(Station("S04"));
    CRecentSearchList reader(registry, city.network(), kCity);
    EXPECT_EQ(
        [&] {
            std::vector<std::string> out;
            for (int i = 0; i < reader.GetCount(); ++i) out.push_back(reader.At(i)->start);
            return out;
        }(),
        (std::vector<std::string>{"S02", "S01"}));
}

}  // namespace
