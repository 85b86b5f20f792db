// The command-line tools as a person runs them: real binaries, real arguments, output and exit
// status read back.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "program/program_fixtures.h"
#include "support/action_assembler.h"

namespace {

struct RunResult {
    int status = -1;
    std::string out;
};

// Runs a command line built only from fixed test text (no outside input), stdout captured,
// stderr folded into it so failures show their message.
RunResult run(const std::string& command) {
    RunResult r;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return r;
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) r.out.append(buffer.data(), n);
    const int raw = pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

const std::string kSubwayRoute = std::string(LUMIQ_BINARY_DIR) + "/tools/subway-route/subway-route";
const std::string kLumiqActions = std::string(LUMIQ_BINARY_DIR) + "/tools/lumiq-actions/lumiq-actions";
const std::string kLumiqAsc = std::string(LUMIQ_BINARY_DIR) + "/tools/lumiq-asc/lumiq-asc";
const std::string kLumiqContent = std::string(LUMIQ_BINARY_DIR) + "/tools/lumiq-content/lumiq-content";
const std::string kGenCityTables = std::string(LUMIQ_BINARY_DIR) + "/tools/gen_city_tables/gen_city_tables";

std::string write_text(const std::string& name, const std::string& text) {
    const std::string path = std::string(LUMIQ_BINARY_DIR) + "/tests/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string write_actions(const std::string& name, const std::vector<unsigned char>& bytes) {
    const std::string path = std::string(LUMIQ_BINARY_DIR) + "/tests/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

}  // namespace

TEST(SubwayRouteTool, AnswersARouteAsJsonAndRefusesUnknownStations) {
    RunResult found = run(kSubwayRoute + " --city 5 route 강남 시청 --mode mintime");
    EXPECT_EQ(found.status, 0) << found.out;
    EXPECT_EQ(found.out.rfind("{\"stations\": [{\"name\": \"강남\"", 0), 0u) << found.out;
    EXPECT_NE(found.out.find("\"fare\""), std::string::npos);
    EXPECT_NE(found.out.find("\"transfers\""), std::string::npos);

    RunResult unknown = run(kSubwayRoute + " --city 5 route 강남 없는역 --mode mintime");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.out.find("unknown station"), std::string::npos) << unknown.out;

    RunResult city = run(kSubwayRoute + " --city 9 dump");
    EXPECT_EQ(city.status, 1) << city.out;
}

// "check" finishes the route of every ordered pair in every mode as a request does and lists the
// pairs whose shown route breaks; a whole small city lists none.
TEST(SubwayRouteTool, CheckFindsAndFinishesEveryPairOfACity) {
    RunResult all = run(kSubwayRoute + " --city 3 check");
    EXPECT_EQ(all.status, 0) << all.out;
    // 22 stations: 22 x 21 ordered pairs, three modes.
    EXPECT_EQ(all.out, "{\"city\": 3, \"broken\": [\n], \"searched\": 1386, \"found\": 1386}\n");
    RunResult one = run(kSubwayRoute + " --city 3 check --mode mintime");
    EXPECT_EQ(one.status, 0) << one.out;
    EXPECT_NE(one.out.find("\"searched\": 462,"), std::string::npos) << one.out;
}

TEST(SubwayRouteTool, DumpShowsTheSpecialRulesAsTheGraphHoldsThem) {
    auto count = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    // The capital: 8 through passages and 6 blocked links of the one-way loop.
    RunResult capital = run(kSubwayRoute + " --city 5 dump");
    ASSERT_EQ(capital.status, 0) << capital.out.substr(0, 200);
    EXPECT_EQ(count(capital.out, "{\"station\": "), 8u);
    EXPECT_EQ(count(capital.out, "{\"from\": "), 6u);
    EXPECT_EQ(count(capital.out, "\"blocked\": true"), 6u);
    // A city without special rules lists none.
    RunResult small = run(kSubwayRoute + " --city 3 dump");
    ASSERT_EQ(small.status, 0);
    EXPECT_NE(small.out.find("\"special_lines\": [9999, 9999], \"through\": [\n], \"blocks\": [\n]}"),
              std::string::npos);
}

TEST(SubwayRouteTool, FindsStationsByInitialConsonants) {
    RunResult r = run(kSubwayRoute + " --city 5 stations ㄱㄴ --line 2");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\"강남\""), std::string::npos) << r.out;
}

// 총신대입구 (line 4) and 이수 (line 7) are one interchange signed with two names: one station,
// 총신대입구(이수), on both lines, found by either name, with a change between the two lines that
// costs the walk of the transfer file (171 m, 2.4 min) and the mean wait for the train boarded
// (3 min on either line). A trip that starts or ends there takes no change: it boards or leaves
// the line it rides, as at every interchange. Today's tables had two stations and no change there:
// 총신대입구 -> 숭실대입구 took 33 minutes with 2 changes, 사당 -> 이수 25 minutes with 2.
TEST(SubwayRouteTool, TheInterchangeOfTwoNamesIsOneStationWithAChangeBetweenItsLines) {
    struct Case {
        const char* from;
        const char* to;
        const char* stations;  // the route's station names, in order
        const char* changeAt;  // the station where the route changes line, or "" for none
        unsigned minutes;      // the route's time as the route screen shows it
        unsigned distance;     // tenths of a km, of the shortest route (the fare's)
        int fare;
    };
    const Case cases[] = {
        {"총신대입구", "숭실대입구", "총신대입구(이수) 남성 숭실대입구", "", 5, 30, 900},
        {"숭실대입구", "총신대입구", "숭실대입구 남성 총신대입구(이수)", "", 5, 30, 900},
        {"이수", "숭실대입구", "총신대입구(이수) 남성 숭실대입구", "", 5, 30, 900},
        {"사당", "이수", "사당 총신대입구(이수)", "", 2, 11, 900},
        {"이수", "사당", "총신대입구(이수) 사당", "", 2, 11, 900},
        {"사당", "숭실대입구", "사당 총신대입구(이수) 남성 숭실대입구", "총신대입구(이수)", 13, 41, 900},
        {"숭실대입구", "사당", "숭실대입구 남성 총신대입구(이수) 사당", "총신대입구(이수)", 13, 41, 900},
        {"동작", "내방", "동작 총신대입구(이수) 내방", "총신대입구(이수)", 11, 28, 900},
        // Over 10 km the fare grows by the distance through the change: 11.7 km pay 1,000 won.
        {"서울역", "숭실대입구", "서울역 숙대입구 삼각지 신용산 이촌 동작 총신대입구(이수) 남성 숭실대입구",
         "총신대입구(이수)", 25, 117, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        const RunResult r = run(kSubwayRoute + " --city 5 route " + c.from + " " + c.to + " --mode mintime");
        ASSERT_EQ(r.status, 0) << r.out;
        std::string names, changes;
        for (std::size_t at = r.out.find("{\"name\": \""); at != std::string::npos;
             at = r.out.find("{\"name\": \"", at + 1)) {
            const std::size_t begin = at + 10, end = r.out.find('"', at + 10);
            const std::string name = r.out.substr(begin, end - begin);
            names += (names.empty() ? "" : " ") + name;
            const std::string changed = "\"transfer\": true,";
            if (r.out.compare(r.out.find("\"transfer\": ", end), changed.size(), changed) == 0) changes += name;
        }
        EXPECT_EQ(names, c.stations) << r.out;
        EXPECT_EQ(changes, c.changeAt) << r.out;
        EXPECT_NE(r.out.find("\"time\": " + std::to_string(c.minutes) + ", \"distance\": " +
                             std::to_string(c.distance) + ", \"fare\": " + std::to_string(c.fare) + ","),
                  std::string::npos)
            << r.out;
    }
    // The station search finds the interchange by either name, and by the name of both, on both
    // lines; the other name finds no station of its own.
    for (const char* query : {"총신대입구", "이수", "총신대입구(이수)", "ㅊㅅㄷㅇㄱ"}) {
        SCOPED_TRACE(query);
        const RunResult r = run(kSubwayRoute + " --city 5 stations '" + query + "'");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("{\"name\": \"총신대입구(이수)\", \"lines\": [4, 7]}"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("{\"name\": \"이수\""), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("{\"name\": \"총신대입구\""), std::string::npos) << r.out;
    }
}

// The station-information answers come from the station's own source file: the gates and the
// traffic entries of 신도림 on line 1 as its XML file lists them, in an archive the build's packer
// makes of the test samples (the product's archive holds real data only, none of it gates).
TEST(SubwayRouteTool, InfoAnswersWhatTheStationsFileSays) {
    const std::string samples = std::string(LUMIQ_SOURCE_DIR) + "/tests/route/stationinfo_samples";
    const std::filesystem::path archive = std::filesystem::path(LUMIQ_BINARY_DIR) / "tests" / "cli-sample-archive";
    std::filesystem::create_directories(archive);
    const RunResult pack = run(std::string(LUMIQ_BINARY_DIR) + "/tools/pack_stationinfo/pack_stationinfo " + samples +
                               " " + (archive / "StationInfo.zip").string());
    ASSERT_EQ(pack.status, 0) << pack.out;
    const std::string in_samples = " --archive " + archive.string();
    std::ifstream in(samples + "/서울/1호선/신도림.xml");
    const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(xml.empty());
    struct Case {
        const char* kind;
        const char* element;
    } cases[] = {{"gate", "gate"}, {"traffic", "traffic"}};
    // The entries `<element num="N">TEXT</element>` of the file, and the items `{"name": "N",
    // "data": "TEXT"}` of the tool, both as "N=TEXT" lines.
    auto entries = [](const std::string& text, const std::string& open, const std::string& middle,
                      const std::string& close) {
        std::string out;
        for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
            const std::size_t m = text.find(middle, at + open.size());
            const std::size_t c = m == std::string::npos ? m : text.find(close, m + middle.size());
            if (c == std::string::npos) break;
            out += text.substr(at + open.size(), m - at - open.size()) + "=" +
                   text.substr(m + middle.size(), c - m - middle.size()) + "\n";
            at = c + close.size();
        }
        return out;
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.kind);
        const std::string element = k.element;
        const std::string expected = entries(xml, "<" + element + " num=\"", "\">", "</" + element + ">");
        ASSERT_FALSE(expected.empty());
        const RunResult r = run(kSubwayRoute + " --city 5 info 신도림 1 " + k.kind + in_samples);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(entries(r.out, "{\"name\": \"", "\", \"data\": \"", "\"}"), expected) << r.out;
    }
    const RunResult unknown = run(kSubwayRoute + " --city 5 info 없는역 1 gate" + in_samples);
    EXPECT_EQ(unknown.status, 1) << unknown.out;
}

// A small data folder of the five cities the generator wants: one line of two stations in each,
// and in the fifth a second line meeting the first at X, flagged on both. `edit` changes a file's
// text before the generator reads it.
struct CityData {
    std::map<std::string, std::string> files;
    CityData() {
        files["cities.csv"] = "city,name,stations_file,door_guide,stop_tenths_min\n";
        files["lines.csv"] = "city,line_code,reuse_limit,line_name,midday_headway_tenths_min,headway_source\n";
        files["rules.csv"] = "city,kind,station,a,b\n";
        for (int city = 1; city <= 5; ++city) {
            const std::string c = std::to_string(city), file = "c" + c + ".csv";
            files["cities.csv"] += c + ",City" + c + "," + file + ",,5\n";
            files["lines.csv"] += c + ",10,1,L1,60,test\n";
            files[file] =
                "line_code,order,station_name,transfer_flag,time,distance,transfer_time,source\n"
                "10,1,A,0,20,9,0,test\n10,2," +
                std::string(city == 5 ? "X,1,0,0,5" : "B,0,0,0,0") + ",test\n";
        }
        files["lines.csv"] += "5,20,1,L2,60,test\n";
        files["c5.csv"] += "20,1,X,1,30,12,5,test\n20,2,Y,0,0,0,0,test\n";
    }
    // Runs the generator on the files written to a fresh folder; its output file is out.cpp there.
    RunResult generate(const std::string& folder) const {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        for (const auto& [name, text] : files) std::ofstream(folder + "/" + name, std::ios::binary) << text;
        return run(kGenCityTables + " " + folder + " " + folder + "/out.cpp");
    }
};

// The generator refuses tables the program could not use, naming what is wrong, and writes no
// tables then; the same folder without the fault is turned into tables.
TEST(GenCityTablesTool, RefusesBadTablesNamingTheFault) {
    const std::string folder = std::string(LUMIQ_BINARY_DIR) + "/tests/gen-city-tables-data";
    const CityData good;
    const RunResult made = good.generate(folder);
    ASSERT_EQ(made.status, 0) << made.out;
    const std::string tables = [&] {
        std::ifstream in(folder + "/out.cpp", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    EXPECT_NE(tables.find("{\"X\", 1,"), std::string::npos) << tables;

    struct Case {
        const char* fault;
        std::string file;
        std::string from, to;  // the first `from` in the file becomes `to`
        const char* said;
    };
    const Case cases[] = {
        {"a transfer station on one line only", "c3.csv", "2,B,0", "2,B,1",
         "city 3: 'B' is flagged as a transfer station on line 10 only"},
        {"a transfer station whose other row is not flagged", "c5.csv", "20,1,X,1", "20,1,X,0",
         "city 5: 'X' is flagged as a transfer station on line 10 only"},
        {"an other name that is a station's own", "rules.csv", "b\n", "b\n5,other_name,X,A,\n", "'A' is no other name"},
        {"a rule naming no station", "rules.csv", "b\n", "b\n5,through,Nowhere,A,X\n", "has no station 'Nowhere'"},
        {"a line missing from lines.csv", "c2.csv", "10,2,B,0,0,0,0,test\n",
         "10,2,B,0,0,0,0,test\n20,1,C,0,20,9,0,test\n20,2,D,0,0,0,0,test\n",
         "c2.csv: line 20 is missing from lines.csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        CityData bad = good;
        std::string& text = bad.files[c.file];
        const std::size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, c.from.size(), c.to);
        const RunResult refused = bad.generate(folder);
        EXPECT_EQ(refused.status, 1) << refused.out;
        EXPECT_NE(refused.out.find(c.said), std::string::npos) << refused.out;
        EXPECT_FALSE(std::filesystem::exists(folder + "/out.cpp"));
    }
    std::filesystem::remove_all(folder);
}

// The door rows the generator derives from a transfer guide: each guide row goes on every
// station a route may arrive from on a train running in the row's direction, the express's
// neighbours included (line 9 in small: all-stations A-B-C-D-E, express A-C-E, crossed at C by
// line 2, P-C-Q). The express from A runs towards D at C, so A takes the rows of the trains towards
// D and E those towards B, never the other direction's; a direction whose row gives no position
// ("All") is left out, not filled from the other.
TEST(GenCityTablesTool, PutsEachGuideRowOnTheTrainsOfItsDirection) {
    const std::string folder = std::string(LUMIQ_BINARY_DIR) + "/tests/gen-city-tables-guide";
    CityData data;
    std::string& lines = data.files["lines.csv"];
    lines.replace(lines.find("5,10,1,L1,60,test\n"), 18, "5,90,1,L9,60,test\n5,91,1,,60,test\n");
    data.files["c5.csv"] =
        "line_code,order,station_name,transfer_flag,time,distance,transfer_time,source\n"
        "90,1,A,1,10,10,0,test\n90,2,B,0,10,10,0,test\n90,3,C,1,10,10,5,test\n90,4,D,0,10,10,0,test\n"
        "90,5,E,1,0,0,0,test\n91,1,A,1,20,20,0,test\n91,2,C,1,20,20,5,test\n91,3,E,1,0,0,0,test\n"
        "20,1,P,0,10,10,0,test\n20,2,C,1,10,10,5,test\n20,3,Q,0,0,0,0,test\n";
    std::string& cities = data.files["cities.csv"];
    cities.replace(cities.find("5,City5,c5.csv,,5"), 17, "5,City5,c5.csv,guide.csv,5");
    // Rows of the guide at C for line 9: the arriving train's direction, the car and door, onward.
    auto guideRow = [](const std::string& heading, const std::string& car, const std::string& door,
                       const std::string& onward) {
        return "0,C,\"1\",\"9\"," + heading + " 방면,\"" + car + "\",\"" + door + "\",\"2\"," + onward +
               " 방면,\"1\",\"1\",\"01:00\"\n";
    };
    data.files["guide.csv"] = "no,station,code,line,heading,car,door,code2,onward,car2,door2,time\n" +
                              guideRow("D", "6", "4", "Q") + guideRow("B", "1", "1", "Q") +
                              guideRow("D", "All", "All", "P") + guideRow("B", "2", "2", "P");
    const RunResult made = data.generate(folder);
    ASSERT_EQ(made.status, 0) << made.out;
    std::ifstream in(folder + "/out.cpp", std::ios::binary);
    const std::string tables((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t begin = tables.find("const TransferDoorHint kCity5Doors[] = {\n");
    ASSERT_NE(begin, std::string::npos) << tables;
    const std::size_t first = tables.find('\n', begin) + 1;
    std::vector<std::string> rows;
    for (std::size_t at = first; tables.compare(at, 2, "};") != 0; at = tables.find('\n', at) + 1)
        rows.push_back(tables.substr(at, tables.find('\n', at) - at));
    std::sort(rows.begin(), rows.end());
    const std::vector<std::string> expected = {
        "    {\"C\", \"A\", 9, 2, \"Q\", 6, 4, nullptr},", "    {\"C\", \"B\", 9, 2, \"Q\", 6, 4, nullptr},",
        "    {\"C\", \"D\", 9, 2, \"P\", 2, 2, nullptr},", "    {\"C\", \"D\", 9, 2, \"Q\", 1, 1, nullptr},",
        "    {\"C\", \"E\", 9, 2, \"P\", 2, 2, nullptr},", "    {\"C\", \"E\", 9, 2, \"Q\", 1, 1, nullptr},",
    };
    EXPECT_EQ(rows, expected);

    // The route check takes the guide that a data folder's cities.csv names for the city: none for
    // city 3 here, and one that cannot be read stops the check before it searches.
    std::filesystem::remove(folder + "/guide.csv");
    const RunResult unguided = run(kSubwayRoute + " --city 3 check --mode mintime --data " + folder);
    EXPECT_EQ(unguided.status, 0) << unguided.out;
    const RunResult missing = run(kSubwayRoute + " --city 5 check --mode mintime --data " + folder);
    EXPECT_EQ(missing.status, 2) << missing.out;
    EXPECT_NE(missing.out.find("cannot open " + folder + "/guide.csv"), std::string::npos) << missing.out;
    std::filesystem::remove_all(folder);
}

TEST(LumiqActionsTool, PrintsTracesAndReportsAborts) {
    // push 1, push 3, Divide, Trace; push "hi", Trace; End.
    const std::string traces = write_actions(
        "cli_traces.bin", {0x96, 0x05, 0x00, 0x07, 0x01, 0x00, 0x00, 0x00, 0x96, 0x05, 0x00, 0x07, 0x03, 0x00,
                           0x00, 0x00, 0x0D, 0x26, 0x96, 0x04, 0x00, 0x00, 'h',  'i',  0x00, 0x26, 0x00});
    RunResult ok = run(kLumiqActions + " " + traces);
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_EQ(ok.out, "0.33333333\nhi\n");

    // Jump to itself: the action budget runs out and the player aborts with -19.
    const std::string loop = write_actions("cli_loop.bin", {0x99, 0x02, 0x00, 0xFB, 0xFF, 0x00});
    RunResult aborted = run(kLumiqActions + " " + loop);
    EXPECT_NE(aborted.status, 0);
    EXPECT_NE(aborted.out.find("-19"), std::string::npos) << aborted.out;

    RunResult missing = run(kLumiqActions + " /nonexistent/actions.bin");
    EXPECT_NE(missing.status, 0);

    // A pipe is no file of actions: refused at once rather than waiting for a writer (a tool that
    // waits stands blocked, and is given up on and killed).
    const std::string pipe = std::string(LUMIQ_BINARY_DIR) + "/tests/cli_actions_pipe";
    const std::string piped_out = std::string(LUMIQ_BINARY_DIR) + "/tests/cli_actions_pipe.out";
    std::filesystem::remove(pipe);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const pid_t pid = program_test::Spawn(kLumiqActions, {pipe}, {}, piped_out, piped_out);
    ASSERT_GT(pid, 0);
    const child_wait::ChildEnd piped = child_wait::WaitForChild(pid, 60000);
    if (!piped.ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    std::filesystem::remove(pipe);
    const std::string said = program_test::ReadFile(piped_out);
    ASSERT_TRUE(piped.ended) << "still waiting for a writer";
    EXPECT_EQ(WIFEXITED(piped.raw) ? WEXITSTATUS(piped.raw) : -1, 1) << said;
    EXPECT_NE(said.find("is not a readable file"), std::string::npos) << said;
}

TEST(LumiqActionsTool, GetTimerMeasuresElapsedTime) {
    // t = getTimer(); 300,000 rounds of a register loop; trace(getTimer() > t).
    using fixture::PushValue;
    fixture::ActionAssembler a;
    auto loop = a.new_label();
    a.op("GetTime").store_register(1).op("Pop");
    a.push({PushValue::integer(0)}).store_register(2).op("Pop");
    a.bind(loop).push({PushValue::reg(2)}).op("Increment").store_register(2);
    a.push({PushValue::integer(300000)}).op("Less2").branch_if(loop);
    a.op("GetTime").push({PushValue::reg(1)}).op("Greater").op("Trace");
    const std::vector<uint8_t> bytes = a.bytes();
    const std::string path = write_actions("cli_timer.bin", std::vector<unsigned char>(bytes.begin(), bytes.end()));
    RunResult r = run(kLumiqActions + " " + path);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "true\n");
}

// The options that bound a host call's work and CPU time, as lumiq-play takes them: a loop of
// about 1.5 million plain actions (inside its run's budget) finishes under a bound above that, and
// stops with -19 under a bound below it; values out of range are refused.
TEST(LumiqActionsTool, TakesTheHostCallLimits) {
    using fixture::PushValue;
    fixture::ActionAssembler a;
    auto loop = a.new_label();
    a.push({PushValue::integer(0)}).store_register(2).op("Pop");
    a.bind(loop).push({PushValue::reg(2)}).op("Increment").store_register(2);
    a.push({PushValue::integer(300000)}).op("Less2").branch_if(loop);
    a.push({PushValue::string("done")}).op("Trace");
    const std::vector<uint8_t> bytes = a.bytes();
    const std::string path = write_actions("cli_limits.bin", std::vector<unsigned char>(bytes.begin(), bytes.end()));
    const RunResult done = run(kLumiqActions + " " + path + " --cpu-limit 0 --work-limit 2000000");
    EXPECT_EQ(done.status, 0) << done.out;
    EXPECT_EQ(done.out, "done\n");
    const RunResult stopped = run(kLumiqActions + " " + path + " --work-limit 1000000 --cpu-limit 0");
    EXPECT_EQ(stopped.status, 2) << stopped.out;
    EXPECT_NE(stopped.out.find("-19"), std::string::npos) << stopped.out;
    for (const char* bad : {" --work-limit 0", " --work-limit 4294967296", " --cpu-limit 3600001", " --cpu-limit x"}) {
        const RunResult refused = run(kLumiqActions + " " + path + bad);
        EXPECT_EQ(refused.status, 1) << bad;
        EXPECT_NE(refused.out.find("usage: lumiq-actions"), std::string::npos) << refused.out;
    }
}

TEST(LumiqAscTool, CompilesForLumiqActionsAndReportsErrorsWithTheirPlace) {
    const std::string source = write_text("cli_hello.as", "var who = '세계';\ntrace('hello ' + who);\n");
    const std::string out = std::string(LUMIQ_BINARY_DIR) + "/tests/cli_hello.act";
    RunResult compiled = run(kLumiqAsc + " " + source + " -o " + out);
    ASSERT_EQ(compiled.status, 0) << compiled.out;
    RunResult ran = run(kLumiqActions + " " + out);
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out, "hello 세계\n");

    const std::string bad = write_text("cli_bad.as", "trace(1);\nif (x {\n");
    RunResult failed = run(kLumiqAsc + " " + bad + " -o " + out);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, bad + ":2:7: error: expected ')' but found '{'\n");

    // A C++ source needs a symbol that is an identifier; anything else is a usage error.
    const std::string cxx = std::string(LUMIQ_BINARY_DIR) + "/tests/cli_hello.cpp";
    EXPECT_EQ(run(kLumiqAsc + " " + source + " -o " + cxx + " --cxx kHello_1").status, 0);
    for (const char* symbol : {"1x", "'a b'", "'x[];int y'", "''"}) {
        EXPECT_EQ(run(kLumiqAsc + " " + source + " -o " + cxx + " --cxx " + symbol).status, 2) << symbol;
    }
}

TEST(LumiqContentTool, BuildsAFileAndReportsDescriptionErrors) {
    write_text("cli_screen.as", "stop();\n");
    const std::string movie = write_text("cli_screen.movie",
                                         "movie width=100 height=80\nshape box\n  rect w=10 h=10 fill=#00FF00\nend\n"
                                         "place box depth=1\nscript cli_screen.as\n");
    const std::string out = std::string(LUMIQ_BINARY_DIR) + "/tests/cli_screen.kpx";
    RunResult built = run(kLumiqContent + " " + movie + " -o " + out + " --format kpx --scale 0.5");
    ASSERT_EQ(built.status, 0) << built.out;
    std::ifstream file(out, std::ios::binary);
    std::string head(4, '\0');
    file.read(head.data(), 4);
    EXPECT_EQ(head, std::string("KPX\x08", 4));

    const std::string bad = write_text("cli_bad.movie", "movie width=100\nplace nothing depth=1\n");
    RunResult failed = run(kLumiqContent + " " + bad + " -o " + out);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, bad + ":2: error: symbol 'nothing' is not described above this line\n");
}
