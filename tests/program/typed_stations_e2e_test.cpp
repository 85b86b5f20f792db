// Stations as a commuter types them: names with characters no station name holds, Hangul typed
// decomposed, and what the status line asks for while a slot is free.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "content_input.h"
#include "program_fixtures.h"

using namespace program_test;

namespace {

// Points of content/tramwise.movie's controls beyond content_input.h's.
constexpr int kArrivalSlotX = 354, kArrivalSlotY = 162;  // station entry: "도착"
constexpr int kGwangjuX = 240, kGwangjuY = 434;          // city choice: the fourth city

// The route's line of the content's trace and the SEARCH_PATH it came from, for the start entered
// by `startEntry` and the arrival by `arrivalEntry` (events on the station entry that each end with
// "경로 검색"), the messages it showed and its last screenshot's bytes (kept as an artefact under
// `artefact` when one is named), in the city `cityTap` chooses (the capital area unless named).
// RouteFromEntry: 서울역 typed as the arrival.
struct TypedRoute {
    std::vector<std::string> search;
    std::vector<std::string> routes;
    std::vector<std::string> messages;
    std::string lastFrame;
};

TypedRoute RouteBetweenEntries(const std::string& startEntry, const std::string& arrivalEntry,
                               const std::string& artefact = {},
                               const std::string& cityTap = Tap(kCapitalAreaX, kCapitalAreaY)) {
    TempFolder work;
    TypedRoute out;
    const ProcessResult run = RunHeadlessProgram(work.path(), Events({cityTap, startEntry, arrivalEntry}));
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> trace = Lines(run.out);
    out.search = LastCommand(trace, "SEARCH_PATH");
    out.routes = Traced(trace, "<Trace> route: ");
    out.messages = Traced(trace, "<Trace> message: ");
    std::filesystem::path last;
    for (const auto& shot : std::filesystem::directory_iterator(work.path() / "shots")) {
        if (last.empty() || shot.path().filename() > last.filename()) last = shot.path();
    }
    out.lastFrame = ReadFile(last);
    if (!artefact.empty()) KeepArtefact(work.path(), artefact);
    return out;
}

TypedRoute RouteFromEntry(const std::string& entry, const std::string& artefact = {}) {
    return RouteBetweenEntries(entry, TakeTypedStation("서울역"), artefact);
}

// The name as an input method gives it: composed piece by piece, then committed whole; then
// "경로 검색".
std::string CommittedStation(const std::string& composing, const std::string& committed) {
    return Tap(kQueryFieldX, kQueryFieldY) + ", {\"type\": \"ImePreedit\", \"text\": \"" + composing +
           "\"}, {\"type\": \"ImeCommit\", \"text\": \"" + committed + "\"}, {\"type\": \"Wait\"}, " +
           Tap(kRouteButtonX, kRouteButtonY);
}

// A name typed or committed by an input method with a character that no station name can hold,
// before, inside or after it (a no-break space, as AltGr+Space types, a zero-width space, an
// emoji), names the station without it: the search is asked for the station's own name and the
// route screen shows the very route the name typed plainly gives, pixel for pixel.
TEST(TypedStationsProcess, ANameWithACharacterNoStationNameHoldsSearchesTheStationsRoute) {
    const TypedRoute plain = RouteFromEntry(TakeTypedStation("강남"));
    ASSERT_EQ(plain.search, (std::vector<std::string>{"mintime", "강남", "서울역"}));
    ASSERT_EQ(plain.routes.size(), 1u);
    struct Case {
        const char* name;
        std::string entry;
    };
    const Case cases[] = {
        {"a no-break space after it", TakeTypedStation("강남\u00A0")},
        {"a no-break space before it", TakeTypedStation("\u00A0강남")},
        {"a zero-width space inside it", TakeTypedStation("강\u200B남")},
        {"an emoji after it", TakeTypedStation("강남\U0001F687")},
        {"an emoji inside it", TakeTypedStation("강\U0001F687남")},
        {"committed with a zero-width space", CommittedStation("강나", "강남\u200B")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TypedRoute typed = RouteFromEntry(c.entry, c.name == cases[0].name ? "subway-typed-nbsp.png" : "");
        EXPECT_EQ(typed.search, plain.search);
        EXPECT_EQ(typed.routes, plain.routes);
        EXPECT_EQ(typed.messages, plain.messages);
        EXPECT_TRUE(typed.lastFrame == plain.lastFrame) << "the route screen differs from the plain name's";
    }
}

// A name typed or committed with blanks before or after it, whatever the blank (an ideographic
// space, as a Korean input method types in full-width mode, a tab, a plain space), names the
// station without them, in either slot: the search is asked for the station's own name and the
// route screen shows the route the name typed plainly gives.
TEST(TypedStationsProcess, ANameWithBlanksAroundItSearchesTheStationsRouteInEitherSlot) {
    const TypedRoute plainFrom = RouteBetweenEntries(TakeTypedStation("강남"), TakeTypedStation("서울역"));
    const TypedRoute plainTo = RouteBetweenEntries(TakeTypedStation("서울역"), TakeTypedStation("강남"));
    ASSERT_EQ(plainFrom.search, (std::vector<std::string>{"mintime", "강남", "서울역"}));
    ASSERT_EQ(plainTo.search, (std::vector<std::string>{"mintime", "서울역", "강남"}));
    ASSERT_EQ(plainFrom.routes.size(), 1u);
    ASSERT_EQ(plainTo.routes.size(), 1u);
    struct Case {
        const char* name;
        std::string entry;  // events in the input's JSON, where "\\t" is a tab
    };
    const Case cases[] = {
        {"an ideographic space after it", TakeTypedStation("강남\u3000")},
        {"an ideographic space before it", TakeTypedStation("\u3000강남")},
        {"ideographic spaces around it", TakeTypedStation("\u3000강남\u3000")},
        {"committed with an ideographic space", CommittedStation("강나", "강남\u3000")},
        {"a tab after it", TakeTypedStation("강남\\t")},
        {"a tab before it", TakeTypedStation("\\t강남")},
        {"spaces around it", TakeTypedStation(" 강남 ")},
        {"an em space and a space after it", TakeTypedStation("강남\u2003 ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool from : {true, false}) {
            SCOPED_TRACE(from ? "from" : "to");
            const TypedRoute& plain = from ? plainFrom : plainTo;
            const std::string other = TakeTypedStation("서울역");
            const TypedRoute typed =
                RouteBetweenEntries(from ? c.entry : other, from ? other : c.entry,
                                    from && c.name == cases[0].name ? "subway-typed-ideographic.png" : "");
            EXPECT_EQ(typed.search, plain.search);
            EXPECT_EQ(typed.routes, plain.routes);
            EXPECT_EQ(typed.messages, plain.messages);
            EXPECT_TRUE(typed.lastFrame == plain.lastFrame) << "the route screen differs from the plain name's";
        }
    }
}

// A name typed or committed with full-width forms, as a Korean input method in full-width mode
// types digits and brackets, names the station written with the plain characters, in either slot
// and in any city: the search is asked for the station's own name and the route screen shows the
// route the plain name gives.
TEST(TypedStationsProcess, ANameWithFullWidthFormsSearchesThePlainNamesRoute) {
    const std::string capital = Tap(kCapitalAreaX, kCapitalAreaY);
    const std::string gwangju = Tap(kGwangjuX, kGwangjuY);
    struct Case {
        const char* name;
        const std::string& city;
        std::string typed;  // the entry of the name with full-width forms
        const char* plain;  // the station's name
        const char* other;  // the other end of the route
    };
    const Case cases[] = {
        {"a full-width digit", capital, TakeTypedStation("종로３가"), "종로3가", "서울역"},
        {"full-width brackets", capital, TakeTypedStation("신촌（경의선）"), "신촌(경의선)", "서울역"},
        {"committed with a full-width digit and ideographic spaces", capital,
         CommittedStation("종로３", "\u3000종로３가\u3000"), "종로3가", "서울역"},
        {"a full-width digit in Gwangju", gwangju, TakeTypedStation("금남로４가"), "금남로4가", "녹동"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool from : {true, false}) {
            SCOPED_TRACE(from ? "from" : "to");
            const std::string plainEntry = TakeTypedStation(c.plain), other = TakeTypedStation(c.other);
            const TypedRoute plain =
                RouteBetweenEntries(from ? plainEntry : other, from ? other : plainEntry, "", c.city);
            ASSERT_EQ(plain.search,
                      (std::vector<std::string>{"mintime", from ? c.plain : c.other, from ? c.other : c.plain}));
            ASSERT_EQ(plain.routes.size(), 1u);
            const TypedRoute typed =
                RouteBetweenEntries(from ? c.typed : other, from ? other : c.typed,
                                    from && c.name == cases[0].name ? "subway-typed-fullwidth.png" : "", c.city);
            EXPECT_EQ(typed.search, plain.search);
            EXPECT_EQ(typed.routes, plain.routes);
            EXPECT_EQ(typed.messages, plain.messages);
            EXPECT_TRUE(typed.lastFrame == plain.lastFrame) << "the route screen differs from the plain name's";
        }
    }
}

// The content folds a typed name itself before it asks the program for the station: ideographic
// spaces around it go and full-width forms become plain, in the name it sends (the first
// EXIST_STATION of the run, the slot being chosen) and in the message it shows for a name no
// station has. The program folds what it is sent as well, so only the name the content sends and
// shows tells its own folding; a text of blanks only names nothing and asks for nothing.
TEST(TypedStationsProcess, TheContentFoldsATypedNameBeforeItAsksForTheStation) {
    struct Case {
        const char* name;
        std::string entry;
        const char* sent;     // the first EXIST_STATION's argument; "" for none
        const char* message;  // the last message shown
    };
    const Case cases[] = {
        {"ideographic spaces and a full-width digit", TakeTypedStation("\u3000종로３가\u3000"), "종로3가",
         "도착역을 고르세요"},
        {"full-width brackets", TakeTypedStation("신촌（경의선）"), "신촌(경의선)", "도착역을 고르세요"},
        {"committed with ideographic spaces", CommittedStation("종로３", "\u3000종로３가\u3000"), "종로3가",
         "도착역을 고르세요"},
        {"no station, in ideographic spaces", TakeTypedStation("\u3000없는역１\u3000"), "없는역1",
         "'없는역1' 역을 찾을 수 없습니다"},
        {"an ideographic space only", TakeTypedStation("\u3000"), "", "출발역과 도착역을 고르세요"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder work;
        const ProcessResult run = RunHeadlessProgram(work.path(), Events({Tap(kCapitalAreaX, kCapitalAreaY), c.entry}));
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> trace = Lines(run.out);
        const std::string asked = "command: EXIST_STATION(";
        std::string sent;
        for (const std::string& line : trace) {
            if (line.rfind(asked, 0) != 0) continue;
            sent = line.substr(asked.size(), line.find(") -> ", asked.size()) - asked.size());
            break;
        }
        EXPECT_EQ(sent, c.sent) << run.out;
        const std::vector<std::string> messages = Traced(trace, "<Trace> message: ");
        ASSERT_FALSE(messages.empty()) << run.out;
        EXPECT_EQ(messages.back(), c.message);
    }
}

// The status line asks for what is missing when "경로 검색" finds a slot free: the arrival after
// the start was typed, the start after the arrival was, both when neither was.
TEST(TypedStationsProcess, TheStatusLineAsksForTheStationMissing) {
    struct Case {
        const char* name;
        std::vector<std::string> steps;  // on the station entry of the capital area
        const char* told;
    };
    const Case cases[] = {
        {"nothing chosen", {Tap(kRouteButtonX, kRouteButtonY)}, "출발역과 도착역을 고르세요"},
        {"the start typed", {TakeTypedStation("강남")}, "도착역을 고르세요"},
        {"the arrival typed", {Tap(kArrivalSlotX, kArrivalSlotY), TakeTypedStation("강남")}, "출발역을 고르세요"},
        {"the start picked from the list",
         {Tap(kRowX, kFirstRowY), Tap(kRouteButtonX, kRouteButtonY)},
         "도착역을 고르세요"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder work;
        std::vector<std::string> steps = {Tap(kCapitalAreaX, kCapitalAreaY)};
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        const ProcessResult run = RunHeadlessProgram(work.path(), Events(steps));
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> messages = Traced(Lines(run.out), "<Trace> message: ");
        ASSERT_FALSE(messages.empty()) << run.out;
        EXPECT_EQ(messages.back(), c.told);
        if (c.name == cases[1].name) KeepArtefact(work.path(), "subway-typed-start-status.png");
    }
}

// Hangul typed decomposed (conjoining jamo) reaches the query field composed, whichever trailing
// consonant closes the syllable, the first (ᆨ) to the last (ᇂ), and whatever syllable it closes,
// the last of the block (힣) too; a trailing consonant after a syllable that has one already stays
// a letter of its own. The field's text is what the station search is asked for.
TEST(TypedStationsProcess, DecomposedHangulIsComposedWithEveryTrailingConsonant) {
    struct Case {
        const char* typed;
        const char* field;
    };
    const Case cases[] = {
        {"\u1100\u1161", "가"},        // a leading consonant and a vowel
        {"\u1100\u1161\u11A8", "각"},  // the first trailing consonant
        {"\u1100\u1161\u11BC", "강"},  // one in between
        {"\u1100\u1161\u11C2", "갛"},  // the last trailing consonant
        {"\u1112\u1175\u11C2", "힣"},  // the last syllable of the block
        {"\uAC00\u11C2", "갛"},        // a composed syllable closed by a trailing jamo
        {"\uAC01\u11C2", "각\u11C2"},  // a syllable that has its trailing consonant already
        {"\u1109\u1165\u110B\u116E\u11AF", "서울"},
    };
    // Each case: a tap on the query field, backspaces that empty it, the case typed. The field
    // takes the typed characters one by one, so the last search after a tap is of the whole text.
    std::vector<std::string> steps = {Tap(kCapitalAreaX, kCapitalAreaY)};
    for (const Case& c : cases) {
        steps.push_back(Tap(kQueryFieldX, kQueryFieldY));
        steps.push_back(Type({"\\b", "\\b", "\\b"}));
        steps.push_back(Type({c.typed}));
    }
    TempFolder work;
    const ProcessResult run = RunHeadlessProgram(work.path(), Events(steps));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string tapped = "stylus: down " + std::to_string(kQueryFieldX) + "," + std::to_string(kQueryFieldY);
    const std::string search = "command: SEARCH_STATIONS(서울^100^";
    std::vector<std::string> searched;
    for (const std::string& line : Lines(run.out)) {
        if (line == tapped) searched.emplace_back();
        if (!searched.empty() && line.rfind(search, 0) == 0 && line.back() == ')') {
            searched.back() = line.substr(search.size(), line.size() - search.size() - 1);
        }
    }
    std::vector<std::string> expected;
    for (const Case& c : cases) expected.push_back(c.field);
    EXPECT_EQ(searched, expected) << run.out;
    KeepArtefact(work.path(), "subway-decomposed-last.png");
}

}  // namespace
