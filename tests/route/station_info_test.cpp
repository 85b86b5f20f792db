// Station information: the four commands over StationInfo.zip packed from data/stationinfo (the
// real Incheon line 1 timetable) together with this folder's marked samples (stationinfo_samples:
// gates, traffic, ring and express timetables, which the product's archive has no real data for),
// with the city 5 network read from data/cities, and over small fixture archives for the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/route/StationInfo.h"
#include "app/route/SubwayStationInfoNetwork.h"
#include "lumiq/codepage.h"
#include "tools/zipwriter/station_pack.h"
#include "tools/zipwriter/zip_writer.h"

namespace {

namespace fs = std::filesystem;

// Converts a UTF-8 literal to the code page 949 bytes the commands take; a failed conversion fails
// the running test, but the partial result is still returned.
std::string cp(const std::string& utf8) {
    std::string out;
    EXPECT_TRUE(Utf8ToCp949(utf8, out)) << utf8;
    return out;
}

// Goes through code page 949 and back, so expected texts hold exactly what the commands can
// produce from code page bytes.
std::u16string u16(const std::string& utf8) {
    std::string bytes = cp(utf8);
    std::vector<char16_t> wide(bytes.size() + 1);
    MultiByte2WideChar(bytes.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
    return wide.data();
}

// City 5 as data/cities describes it: rows merge into one station where the transfer flag is
// set, each pair of neighbouring rows gives links both ways. Enough of the network for the
// direction rules (no blocked links are needed here).
class CsvNetwork : public CStationInfoNetwork {
public:
    // Reads the rows of city 5 in file order after skipping the header line; a row flagged 1 joins
    // an earlier station of the same name, and any other row opens a new station.
    CsvNetwork() {
        std::ifstream csv(std::string(LUMIQ_SOURCE_DIR) + "/data/cities/city5_seoul.csv");
        std::string line;
        std::getline(csv, line);
        int previousCode = -1;
        int previous = -1;
        while (std::getline(csv, line)) {
            std::stringstream s(line);
            std::string code, order, name, flag;
            std::getline(s, code, ',');
            std::getline(s, order, ',');
            std::getline(s, name, ',');
            std::getline(s, flag, ',');
            int c = std::stoi(code);
            std::string n = cp(name);
            int station = -1;
            if (flag == "1") {
                for (size_t i = 0; i < stations_.size(); ++i)
                    if (stations_[i].name == n) station = static_cast<int>(i);
            }
            if (station < 0) {
                stations_.push_back({n, {}});
                station = static_cast<int>(stations_.size()) - 1;
            }
            // rows_ keeps pointers into the station names; stations_ is a deque, whose push_back
            // at the end leaves existing elements in place, so these pointers stay valid as
            // stations are added.
            rows_[c].push_back(stations_[static_cast<size_t>(station)].name.c_str());
            // Only neighbouring rows with the same line code are linked, both ways, so a line's
            // first row never links to the last row of the line before it.
            if (c == previousCode) {
                stations_[static_cast<size_t>(previous)].links.push_back({station, c});
                stations_[static_cast<size_t>(station)].links.push_back({previous, c});
            }
            previousCode = c;
            previous = station;
        }
        std::ifstream lines(std::string(LUMIQ_SOURCE_DIR) + "/data/cities/lines.csv");
        std::getline(lines, line);
        while (std::getline(lines, line)) {
            std::stringstream s(line);
            std::string city, code, reuse, name;
            std::getline(s, city, ',');
            std::getline(s, code, ',');
            std::getline(s, reuse, ',');
            std::getline(s, name, ',');
            // The key is the line code divided by 10, the same number GetStationLines reports;
            // emplace keeps the first name given for a number.
            if (city == "5" && !name.empty()) names_.emplace(std::stoi(code) / 10, cp(name));
        }
    }

    unsigned LoadedCity() const override { return 5; }
    void GetStationLines(const char* name, std::vector<int>& out) const override {
        out.clear();
        const Station* s = Find(name);
        if (!s) return;
        for (const Link& l : s->links) {
            // Line numbers are line codes divided by 10, each reported once, in the order the
            // station's links were made.
            int number = l.code / 10;
            if (std::find(out.begin(), out.end(), number) == out.end()) out.push_back(number);
        }
    }
    const char* LineName(unsigned number) const override {
        auto it = names_.find(static_cast<int>(number));
        return it == names_.end() ? nullptr : it->second.c_str();
    }
    bool HasNeighbourOnLine(const char* name, int lineCode) const override {
        const Station* s = Find(name);
        // A line code of 91 never counts as having a neighbour, and GetNeighboursOnLine skips its
        // links too.
        if (!s || lineCode == 91) return false;
        for (const Link& l : s->links)
            if (l.code == lineCode) return true;
        return false;
    }
    bool GetNeighboursOnLine(const char* name, int lineNumber, const char* leaveOut,
                             std::vector<const char*>& out) const override {
        out.clear();
        const Station* s = Find(name);
        if (!s) return false;
        for (const Link& l : s->links) {
            const std::string& n = stations_[static_cast<size_t>(l.to)].name;
            if (l.code / 10 != lineNumber || l.code == 91 || (leaveOut && n == leaveOut)) continue;
            out.push_back(n.c_str());
        }
        return true;
    }
    // Copies the row names of that code in file order, or an empty list for an unknown code.
    void GetLineRowNames(int lineCode, std::vector<const char*>& out) const override {
        auto it = rows_.find(lineCode);
        out = it == rows_.end() ? std::vector<const char*>{} : it->second;
    }

private:
    struct Link {
        int to;
        int code;
    };
    struct Station {
        std::string name;
        std::vector<Link> links;
    };
    // Linear search by exact byte equality; a null name matches nothing.
    const Station* Find(const char* name) const {
        for (const Station& s : stations_)
            if (name && s.name == name) return &s;
        return nullptr;
    }
    std::deque<Station> stations_;
    std::map<int, std::vector<const char*>> rows_;
    std::map<int, std::string> names_;
};

// Built on first use and shared by every test in the process; being const, no test can change it.
const CsvNetwork& Seoul() {
    static const CsvNetwork network;
    return network;
}

class StationInfoTest : public ::testing::Test {
protected:
    // The archive is written into the folder of the program path set below, which is where the
    // commands look for StationInfo.zip; a path with no folder finds no archive.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("station_info_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        city_ = cp("서울");
        info_.SetNetwork(&Seoul());
        // The city name is read through city_ each time a command runs, so a test can switch
        // cities between commands.
        info_.SetCityNameSource([this] { return city_.c_str(); });
        std::string program = (dir_ / "Subway").string();
        info_.SetProgramPath(std::u16string(program.begin(), program.end()));
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Packs the real tree and then the sample tree into one writer, and writes a single archive
    // for the tests that use the packed data.
    void PackData() {
        ZipWriter w;
        std::string error;
        ASSERT_TRUE(PackStationInfoTree(std::string(LUMIQ_SOURCE_DIR) + "/data/stationinfo", w, error)) << error;
        ASSERT_TRUE(PackStationInfoTree(std::string(LUMIQ_SOURCE_DIR) + "/tests/route/stationinfo_samples", w, error))
            << error;
        ASSERT_TRUE(ZipWriter::WriteFile((dir_ / "StationInfo.zip").string(), w.Finish()));
    }
    // An archive holding one station file: 강남 on line 2.
    void PackGangnam(const std::string& xml) {
        // Each call rewrites StationInfo.zip, replacing what was there, so a test can switch
        // between a good and a broken file.
        ZipWriter w;
        w.Add(cp("서울/2호선/강남.xml"), xml);
        ASSERT_TRUE(ZipWriter::WriteFile((dir_ / "StationInfo.zip").string(), w.Finish()));
    }
    std::vector<std::pair<std::u16string, std::u16string>> Got() const {
        std::vector<std::pair<std::u16string, std::u16string>> rows;
        for (const StationInfoItem& i : info_.Items()) rows.emplace_back(i.first, i.second);
        return rows;
    }
    // Arguments are station, neighbour, line and day joined by ^, given in UTF-8 and sent as code
    // page 949.
    void Time(const std::string& argument) { info_.GetTimeInfo(cp(argument).c_str()); }

    fs::path dir_;
    std::string city_;
    CStationInfo info_;
};

using RowList = std::vector<std::pair<std::u16string, std::u16string>>;

TEST_F(StationInfoTest, RealTimetableOfAnIncheonLine1Station) {
    PackData();
    // The argument's line field 13 selects the Incheon line data; the neighbouring station picks
    // the direction, and each answer has a first- and a last-train row.
    Time("인천시청^예술회관^13^weekday");
    EXPECT_EQ((RowList{{u16("첫차"), u16("05:46:30 송도달빛축제공원행")}, {u16("막차"), u16("00:47:30 동막행")}}),
              Got());
    Time("인천시청^간석오거리^13^holiday");
    EXPECT_EQ((RowList{{u16("첫차"), u16("05:32:00 검단호수공원행")}, {u16("막차"), u16("00:23:30 검단호수공원행")}}),
              Got());
    // The 2009 row ends at 계양: no direction leads on from there towards itself.
    Time("계양^귤현^13^weekday");
    EXPECT_EQ(2u, info_.ItemCount());
    Time("계양^부평^13^weekday");
    EXPECT_EQ(0u, info_.ItemCount());
}

TEST_F(StationInfoTest, GatesAndTrafficOfAStation) {
    PackData();
    info_.GetGateInfo(cp("강남").c_str());
    // Three gate rows, each keyed by the num attribute of its element with the element's text
    // beside it.
    ASSERT_EQ(3u, info_.ItemCount());
    EXPECT_EQ(u"1", info_.Items()[0].first);
    EXPECT_EQ(u16("[예시] 3번 출구 - 예시 버스 정류장"), info_.Items()[2].second);
    info_.GetTrafficInfo(cp("강남").c_str());
    EXPECT_EQ((RowList{{u16("간선"), u16("[예시] 100, 200")}, {u16("지선"), u16("[예시] 3000")}}), Got());
    // 신도림 lies on lines 1 and 2; gates come from the file of its first line.
    info_.GetGateInfo(cp("신도림").c_str());
    ASSERT_EQ(2u, info_.ItemCount());
    EXPECT_EQ(u16("[예시] 1호선 1번 출구"), info_.Items()[0].second);
    // A file without the element keeps the rows of the last command.
    info_.GetTrafficInfo(cp("인천시청").c_str());
    EXPECT_EQ(2u, info_.ItemCount());
    EXPECT_EQ(u16("[예시] 1호선 2번 출구"), info_.Items()[1].second);
}

TEST_F(StationInfoTest, DirectionsAreMatchedByTheStationBeyond) {
    PackData();
    struct Case {
        const char* argument;
        const char* firstTrain;  // null: no row
    };
    const Case cases[] = {
        // Ring: "(외선)" is the next station in ring order, "(내선)" the one before it.
        {"강남^교대^2^weekday", "[예시] 05:30"},
        {"강남^역삼^2^weekday", "[예시] 05:35"},
        {"강남^역삼^2^saturday", "[예시] 05:45"},
        {"신도림^문래^2^weekday", "[예시] 05:31"},
        {"신도림^대림^2^weekday", "[예시] 05:36"},
        // From a ring station along a branch: the terminus is found by the walk.
        {"신도림^도림천^2^weekday", "[예시] 05:41"},
        // "인천,신창(천안 방면)": either terminus beyond the next station matches.
        {"신도림^구로^1^weekday", "[예시] 05:20"},
        {"신도림^영등포^1^weekday", "[예시] 05:10"},
        // Not a neighbour: no direction.
        {"강남^선릉^2^weekday", nullptr},
    };
    // A null first train expects the rows to be gone; otherwise only the first row's text is
    // compared.
    for (const Case& c : cases) {
        Time(c.argument);
        if (!c.firstTrain) {
            EXPECT_EQ(0u, info_.ItemCount()) << c.argument;
            continue;
        }
        ASSERT_GE(info_.ItemCount(), 1u) << c.argument;
        EXPECT_EQ(u16(c.firstTrain), info_.Items()[0].second) << c.argument;
    }
}

TEST_F(StationInfoTest, RingAndWalkRulesOnTheNetwork) {
    const CsvNetwork& n = Seoul();
    auto next = [&](const char* station, int line, const char* terminus) {
        // A null answer is shown as "-", so a missing direction compares as a plain string.
        const char* r = n.NextStationToward(cp(station).c_str(), line, cp(terminus).c_str());
        return r ? std::string(r) : std::string("-");
    };
    EXPECT_EQ(cp("교대"), next("강남", 2, "외선"));
    EXPECT_EQ(cp("충정로"), next("시청", 2, "내선"));  // wraps around the ring list
    EXPECT_EQ(cp("을지로입구"), next("시청", 2, "외선"));
    EXPECT_EQ("-", next("강남", 2, "잠실"));                     // both on the ring: no direction
    EXPECT_EQ(cp("국회의사당"), next("여의도", 9, "김포공항"));  // express links are not walked
    EXPECT_EQ("-", next("강남", 2, "강남"));
    EXPECT_EQ("-", next("없는역", 2, "교대"));
    // 구로 gets no ring neighbour: the call answers null.
    EXPECT_EQ("-", n.CircleLineNeighbour(cp("구로").c_str(), true) ? "x" : "-");
    // An empty direction list matches nothing; in the second list 잠실 leads nowhere from 강남, so the
    // match comes from 순환(외선), whose outer neighbour of 강남 is 교대.
    EXPECT_FALSE(n.MatchDirectionList(2, cp("강남").c_str(), cp("교대").c_str(), ""));
    EXPECT_TRUE(n.MatchDirectionList(2, cp("강남").c_str(), cp("교대").c_str(), cp(",,잠실,순환(외선)").c_str()));
}

// The program's own network, loaded from the built-in tables, answers as the fixture network.
TEST_F(StationInfoTest, TheLoadedCityNetworkServesTheCommands) {
    PackData();
    CSubwayNetwork network;
    network.SelectCity(5);
    // The view answers through the loaded network, and these cases must give the same first trains
    // as with the fixture network.
    CSubwayStationInfoNetwork view(network);
    info_.SetNetwork(&view);
    const std::pair<const char*, const char*> cases[] = {
        {"인천시청^예술회관^13^weekday", "05:46:30 송도달빛축제공원행"},
        {"강남^교대^2^weekday", "[예시] 05:30"},
        {"강남^역삼^2^holiday", "[예시] 06:05"},
        {"신도림^도림천^2^weekday", "[예시] 05:41"},
        {"신도림^구로^1^weekday", "[예시] 05:20"},
    };
    for (const auto& [argument, firstTrain] : cases) {
        Time(argument);
        ASSERT_GE(info_.ItemCount(), 1u) << argument;
        EXPECT_EQ(u16(firstTrain), info_.Items()[0].second) << argument;
    }
    info_.GetGateInfo(cp("신도림").c_str());
    ASSERT_EQ(2u, info_.ItemCount());
    // The express lookup and the ring neighbour go through the same view.
    EXPECT_EQ(u"weekdayexpress", info_.GetExpressTimeInfo(u16("여의도^국회의사당^9").c_str()));
    EXPECT_EQ(cp("충정로"), view.CircleLineNeighbour(cp("시청").c_str(), false));
}

TEST_F(StationInfoTest, ExpressTimetablesOfLine9) {
    PackData();
    // The answer names the express timetables found for the pair, joined by ^, and their rows
    // replace the item list; a fourth field is ignored.
    EXPECT_EQ(u"weekdayexpress", info_.GetExpressTimeInfo(u16("여의도^국회의사당^9").c_str()));
    EXPECT_EQ(3u, info_.ItemCount());
    EXPECT_EQ(u16("[예시] 06:50"), info_.Items()[2].second);
    EXPECT_EQ(u"weekdayexpress^holidayexpress", info_.GetExpressTimeInfo(u16("당산^국회의사당^9^ignored").c_str()));
    EXPECT_EQ(u"weekdayexpress", info_.GetExpressTimeInfo(u16("당산^선유도^9").c_str()));
    // A pair or line with no express timetable answers an empty string and clears the rows, as
    // does an empty argument.
    EXPECT_EQ(u"", info_.GetExpressTimeInfo(u16("강남^교대^2").c_str()));
    EXPECT_EQ(u"", info_.GetExpressTimeInfo(u16("여의도^국회의사당^2").c_str()));
    EXPECT_EQ(0u, info_.ItemCount());
    EXPECT_EQ(u"", info_.GetExpressTimeInfo(u""));
}

TEST_F(StationInfoTest, UnreadableRequestsLeaveNoRows) {
    PackData();
    // Gate rows of 강남 are loaded first, so a zero count proves the command cleared them rather
    // than doing nothing.
    auto rowsAfter = [&](auto&& command) {
        info_.GetGateInfo(cp("강남").c_str());
        EXPECT_EQ(3u, info_.ItemCount());
        command();
        return info_.ItemCount();
    };
    EXPECT_EQ(0u, rowsAfter([&] { Time("강남^교대^9^weekday"); }));  // line not served
    // The text buffer is cleared together with the rows.
    EXPECT_EQ(u'\0', info_.Text()[0]);
    EXPECT_EQ(0u, rowsAfter([&] { info_.GetGateInfo(cp("없는역").c_str()); }));
    EXPECT_EQ(0u, rowsAfter([&] { info_.GetGateInfo(cp("역삼").c_str()); }));  // no entry
    // A 40-byte station field that names no station also clears the rows.
    EXPECT_EQ(0u, rowsAfter([&] { Time(std::string(40, 'x') + "^교대^2^weekday"); }));
    EXPECT_EQ(3u, rowsAfter([&] { Time("강남^교대^2^sunday"); }));  // selector missing: kept
    // The city name comes through the lambda set in SetUp, so 부산 names a folder the archive does
    // not hold.
    EXPECT_EQ(0u, rowsAfter([&] {
                  city_ = cp("부산");
                  info_.GetGateInfo(cp("강남").c_str());
              }));
    // city_ is restored so that only the program path differs in the last check.
    city_ = cp("서울");
    info_.SetProgramPath(u"Subway");  // no folder to look in
    info_.GetGateInfo(cp("강남").c_str());
    EXPECT_EQ(0u, info_.ItemCount());
}

TEST_F(StationInfoTest, HostileFilesAnswerNoRows) {
    const std::string gates = "<s><gateInfo><g num=\"1\">a</g></gateInfo></s>";
    // big holds 60000 bytes of text, beyond the read buffers; deep opens 5000 nested elements and
    // never closes them.
    const std::string big = "<s><gateInfo><g num=\"1\">" + std::string(60000, 'x') + "</g></gateInfo></s>";
    std::string deep = "<s><gateInfo><g num=\"1\">";
    for (int i = 0; i < 5000; ++i) deep += "<d>";
    struct Case {
        const char* what;
        std::string xml;
    } cases[] = {
        {"no '<' at all", "gateInfo num=1"},
        {"malformed", "<s><gateInfo><g num=\"1\">a</gateInfo></s>"},
        {"unterminated", "<s><gateInfo><g num=\"1\">a"},
        {"document type with entities", "<!DOCTYPE s [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>" + gates},
        {"external entity", "<!DOCTYPE s SYSTEM \"file:///etc/passwd\">" + gates},
        {"larger than the buffers", big},
        {"deep and unterminated", deep},
        {"empty", ""},
        {"a zero byte ends the text", gates.substr(0, 3) + std::string("\0", 1) + gates.substr(3)},
    };
    // Each case first restores a good file and checks its one row, so the zero afterwards comes
    // from that case's file alone.
    for (const Case& c : cases) {
        PackGangnam(gates);
        info_.GetGateInfo(cp("강남").c_str());
        ASSERT_EQ(1u, info_.ItemCount()) << c.what;
        PackGangnam(c.xml);
        info_.GetGateInfo(cp("강남").c_str());
        EXPECT_EQ(0u, info_.ItemCount()) << c.what;
    }
}

TEST_F(StationInfoTest, DamagedArchivesAnswerNoRows) {
    const std::string gates = "<s><gateInfo><g num=\"1\">a</g></gateInfo></s>";
    const std::string name = cp("서울/2호선/강남.xml");
    ZipWriter whole;
    whole.Add(name, gates);
    // Finish(false) leaves out the central directory, so the file ends after the entry's data and
    // both cuts land inside the only entry: 5 bytes short of its data, or 20 bytes into its
    // 30-byte header.
    const std::string bytes = whole.Finish(false);
    ZipWriter::EntryOptions longName;
    longName.nameLengthField = 0xFFFF;
    ZipWriter::EntryOptions hugeSize;
    hugeSize.sizeField = 0x7FFFFFFF;
    ZipWriter named, sized;
    named.Add(name, gates, longName);
    sized.Add(name, gates, hugeSize);
    struct Case {
        const char* what;
        std::string archive;
    } cases[] = {
        {"truncated in the data", bytes.substr(0, bytes.size() - 5)},
        {"truncated in the header", bytes.substr(0, 20)},
        {"huge name length", named.Finish()},
        {"size beyond the file", sized.Finish()},
    };
    // The archive walk drops the damaged entry, so the lookup of 강남 fails and the rows go.
    for (const Case& c : cases) {
        PackGangnam(gates);
        info_.GetGateInfo(cp("강남").c_str());
        ASSERT_EQ(1u, info_.ItemCount()) << c.what;
        ASSERT_TRUE(ZipWriter::WriteFile((dir_ / "StationInfo.zip").string(), c.archive));
        info_.GetGateInfo(cp("강남").c_str());
        EXPECT_EQ(0u, info_.ItemCount()) << c.what;
    }
}

TEST_F(StationInfoTest, FilesUpToTheBufferSizeAndWithLeadingBytesParse) {
    const std::string head = "\xEF\xBB\xBFjunk<s><gateInfo><g num=\"1\">";
    const std::string tail = "</g></gateInfo></s>";
    // head is 3 byte-order-mark bytes, 4 of junk and 24 of tags, 31 in all, and tail is 19, so the
    // row text is kBufferSize - 1 - 50 bytes and the file fills the buffer but for one byte.
    std::string fits = head + std::string(CStationInfo::kBufferSize - 1 - head.size() - tail.size(), 'y') + tail;
    ASSERT_EQ(CStationInfo::kBufferSize - 1, fits.size());
    PackGangnam(fits);
    info_.GetGateInfo(cp("강남").c_str());
    ASSERT_EQ(1u, info_.ItemCount());
    EXPECT_EQ(CStationInfo::kBufferSize - 1 - head.size() - tail.size(), info_.Items()[0].second.size());

    // One byte more than kBufferSize - 1 and the file is refused.
    PackGangnam(fits + " ");
    info_.GetGateInfo(cp("강남").c_str());
    EXPECT_EQ(0u, info_.ItemCount());
}

// Whitespace between elements is no row; every other child node is, as the device counted.
TEST_F(StationInfoTest, RowsAreTheChildNodesOfTheList) {
    // gateInfo's children are, in order, the first g, a comment, a g without num, a loose text
    // node and the third g; whitespace-only text between them gives no row. Blanks around the text
    // are dropped, and nested text and CDATA join into one text.
    PackGangnam(
        "<s>\n <gateInfo>\n  <g num=\"1\">  one <b>bold</b><![CDATA[ <x> ]]>\n</g>\n"
        "  <!-- a remark -->\n  <g>two</g>\n  loose text\n  <g num=\"3\"><deep><deeper>3</deeper></deep></g>\n"
        " </gateInfo>\n</s>");
    info_.GetGateInfo(cp("강남").c_str());
    EXPECT_EQ((RowList{{u"1", u"one bold <x>"}, {u"", u""}, {u"", u"two"}, {u"", u""}, {u"3", u"3"}}), Got());
}

TEST(StationInfoFields, SplitLikeTheDeviceScanPattern) {
    // Room of each field in bytes: longer fields are cut to it, as the 30 digits to 23 and the 14
    // nines to 11.
    const std::vector<size_t> rooms = {23, 23, 11, 19};
    struct Case {
        const char* argument;
        std::vector<std::string> fields;
    } cases[] = {
        {"a^b^2^weekday", {"a", "b", "2", "weekday"}},
        {"a^b^2^weekday^more", {"a", "b", "2", "weekday"}},
        {"a^^2^weekday", {"a", "", "", ""}},
        {"^b", {"", "", "", ""}},
        {"a^b", {"a", "b", "", ""}},
        {"a'x^b^2^w", {"a", "", "", ""}},
        {"123456789012345678901234567890^b^99999999999999^w", {"12345678901234567890123", "b", "99999999999", "w"}},
        {"", {"", "", "", ""}},
    };
    // A field left empty or ended by an apostrophe stops the split, and every later field stays
    // empty; fields after the fourth are ignored.
    for (const Case& c : cases) EXPECT_EQ(c.fields, CStationInfo::SplitFields(c.argument, rooms)) << c.argument;
    // A null argument gives four empty fields.
    EXPECT_EQ((std::vector<std::string>(4)), CStationInfo::SplitFields(nullptr, rooms));
}

TEST(StationInfoText, DecodesLikeTheDevice) {
    struct Case {
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"a<b", u"a<b"},
        {"\xEA\xB0\x80\xC3\xA9", u"\uAC00\u00E9"},
        {"x\xEA\xB0", u"x"},  // a sequence past the end stops the decoding
        {"x\xC3", u"x"},
        {"\xF0\x9F\x98\x80", std::u16string(u"\u0070\u001F\u0018\u0000", 4)},  // four-byte sequences are not decoded
        {"\xFF\x80", std::u16string(u"\u007F\u0000", 2)},
    };
    for (const Case& c : cases) {
        char16_t out[16];
        size_t count = 99;
        // count is preset to 99 so each case checks that the call sets it, and out[count] must
        // hold the terminator.
        Utf8ToUtf16(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), out, 16, &count);
        EXPECT_EQ(c.text, std::u16string(out, count));
        EXPECT_EQ(0, out[count]);
    }
    char16_t small[3];
    size_t count = 0;
    // With room for 3 units, two characters are written and the last unit holds the terminator.
    Utf8ToUtf16(reinterpret_cast<const unsigned char*>("abcdef"), 6, small, 3, &count);
    EXPECT_EQ(2u, count);
    EXPECT_EQ(std::u16string(u"ab"), std::u16string(small));
}

}  // namespace
