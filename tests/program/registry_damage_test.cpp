// A registry file damaged inside an index: the quick check of its pages passes it, the full check
// finds a row of a table missing from one of its indexes. The program says so in one line at its
// start and rebuilds the indexes where the file can be written, so an alarm set then is kept,
// asked back and rung in the next run, and the alarms stored before are read and rung; where the
// file can only be read it is refused, and an alarm set is said not to be set.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "alarm_fixtures.h"
#include "content_input.h"
#include "program_fixtures.h"

using namespace program_test;

namespace {

// The clock starts on Monday 2024-01-01: the store's switched-on alarm rings at 09:31 that day.
constexpr char kStoredTitle[] = "역 가 도착";

// The rows a pragma of `file` answers, one string each; its error as the last row.
std::vector<std::string> Pragma(const std::filesystem::path& file, const char* pragma) {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {"cannot open"};
    }
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(db, pragma, -1, &query, nullptr) == SQLITE_OK) {
        int rc = SQLITE_OK;
        while ((rc = sqlite3_step(query)) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(query, 0);
            rows.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
        }
        if (rc != SQLITE_DONE) rows.emplace_back(sqlite3_errmsg(db));
    } else {
        rows.emplace_back(sqlite3_errmsg(db));
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    return rows;
}

// The leaf pages (1-based numbers) of the index `index` of `file`, in the order of the index, as
// the database lays them out.
std::vector<std::int64_t> LeafPagesOf(const std::filesystem::path& file, const std::string& index) {
    std::vector<std::int64_t> pages;
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name = ?1 AND pagetype = 'leaf' ORDER BY path", -1,
                           &query, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(query, 1, index.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(query) == SQLITE_ROW) pages.push_back(sqlite3_column_int64(query, 0));
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    return pages;
}

// The indexes of the registry's tables.
std::vector<std::string> IndexesOf(const std::filesystem::path& file) {
    std::vector<std::string> names;
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name", -1, &query,
                           nullptr) == SQLITE_OK) {
        while (sqlite3_step(query) == SQLITE_ROW) {
            names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)));
        }
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    return names;
}

// A varint of the file format at `at`; its length in `*length`.
std::uint64_t Varint(const std::string& bytes, std::size_t at, std::size_t* length) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 9 && at + i < bytes.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(bytes[at + i]);
        if (i == 8) {
            *length = 9;
            return (value << 8) | byte;
        }
        value = (value << 7) | (byte & 0x7F);
        if ((byte & 0x80) == 0) {
            *length = i + 1;
            return value;
        }
    }
    *length = 1;
    return value;
}

// The file's bytes with the record header of cell `cell` of leaf page `page` overwritten from its
// second column's type on by four bytes that name other types and sizes: the entry no longer
// stands for the row it was made from, while the page itself stays sound. Empty when the page has
// no such cell.
std::string WithCellHeaderOverwritten(const std::string& file, std::int64_t page, int cell) {
    const std::size_t pageSize =
        static_cast<std::size_t>(static_cast<std::uint8_t>(file[16])) << 8 | static_cast<std::uint8_t>(file[17]);
    const std::size_t start = static_cast<std::size_t>(page - 1) * pageSize;
    const std::size_t header = start + (page == 1 ? 100 : 0);
    if (start + pageSize > file.size() || file[header] != 0x0A) return {};  // an index's leaf
    const int cells = static_cast<std::uint8_t>(file[header + 3]) << 8 | static_cast<std::uint8_t>(file[header + 4]);
    if (cell >= cells) return {};
    const std::size_t pointer = header + 8 + 2 * static_cast<std::size_t>(cell);
    const std::size_t at =
        start + (static_cast<std::uint8_t>(file[pointer]) << 8 | static_cast<std::uint8_t>(file[pointer + 1]));
    std::size_t length = 0;
    Varint(file, at, &length);  // the payload's size
    std::size_t types = at + length;
    Varint(file, types, &length);  // the record header's size
    types += length;
    Varint(file, types, &length);  // the first column's type
    types += length;
    if (types + 4 > start + pageSize) return {};
    std::string damaged = file;
    const char bytes[] = {'\x13', '\x9B', '\x04', '\x13'};
    std::copy(std::begin(bytes), std::end(bytes), damaged.begin() + static_cast<std::ptrdiff_t>(types));
    return damaged;
}

// A registry file of the program holding 1,000 arrival alarms besides the clock's two: 999 that
// rang the day before, and one switched on for 09:31 on Monday 2024-01-01.
void StoreThousandAlarms(const std::filesystem::path& work, const std::filesystem::path& data) {
    ASSERT_EQ(RunHeadlessProgram(work, Events({"{\"type\": \"Wait\"}"}), data).status, 0);
    std::string error;
    auto store = platform::SqliteRegistryStore::open(data / "registry.sqlite", &error);
    ASSERT_NE(store, nullptr) << error;
    platform::Registry registry(*store, nullptr);
    const platform::LocalTime now{};
    ClockAlarmList list;
    LoadClockAlarms(registry, now, list);
    ASSERT_EQ(registry.begin_batch(), platform::ERROR_SUCCESS);
    for (int i = 0; i < 1000; ++i) {
        ClockAlarmRecord record(now);
        record.name = u"역 " + std::u16string(1, static_cast<char16_t>(u'가' + i)) + u" 도착";
        record.city = 5;
        if (i == 0) {
            record.hour = 9;
            record.minute = 31;
            record.ringDate = 20240101;
        } else {
            record.use = 0;
            record.rang = true;
            record.ringDate = 20231231;
        }
        bool saved = false;
        AddClockAlarm(registry, list, record, &saved);
        ASSERT_TRUE(saved);
    }
    ASSERT_EQ(registry.end_batch(true), platform::ERROR_SUCCESS);
}

int CountContaining(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

class RegistryDamageTest : public ::testing::Test {
protected:
    void SetUp() override {
        StoreThousandAlarms(work.path(), data());
        ASSERT_FALSE(HasFailure());
        pristine = ReadFile(file());
        ASSERT_EQ(Pragma(file(), "PRAGMA integrity_check;"), std::vector<std::string>{"ok"});
    }

    std::filesystem::path data() const { return work.path() / "data"; }
    std::filesystem::path file() const { return data() / "registry.sqlite"; }

    // Writes the registry damaged in a middle leaf of `index`, at the first cell from its middle on
    // whose damage the quick check passes and the full check finds; the full check's first finding.
    std::string Damage(const std::string& index) {
        const std::vector<std::int64_t> leaves = LeafPagesOf(file(), index);
        if (leaves.empty()) return {};
        const std::int64_t page = leaves[leaves.size() / 2];
        for (int cell = 8; cell < 40; ++cell) {
            const std::string damaged = WithCellHeaderOverwritten(pristine, page, cell);
            if (damaged.empty()) break;
            WriteFile(file(), damaged);
            const std::vector<std::string> full = Pragma(file(), "PRAGMA integrity_check(1);");
            if (Pragma(file(), "PRAGMA quick_check;") == std::vector<std::string>{"ok"} && !full.empty() &&
                full[0] != "ok" && full[0].find(index) != std::string::npos) {
                return full[0];
            }
        }
        return {};
    }

    TempFolder work;
    std::string pristine;
};

// Each index of the registry damaged in turn: the start names the damage in one line and rebuilds
// the indexes; the alarm set at 09:00 for 09:30 is kept, the next run (from 09:29) asks it back and
// rings it, and the alarm stored for 09:31 rings too. The file then checks out whole.
TEST_F(RegistryDamageTest, AnIndexThatLostARowIsNamedAtTheStartAndRebuilt) {
    const std::vector<std::string> indexes = IndexesOf(file());
    ASSERT_GE(indexes.size(), 3u);
    const std::filesystem::path setting = WriteAlarmSettingMovie(work.path(), {"가산 도착"}, {30}, 1);
    for (const std::string& index : indexes) {
        SCOPED_TRACE(index);
        const std::string finding = Damage(index);
        ASSERT_NE(finding.find("missing from index " + index), std::string::npos) << finding;

        const ProcessResult set = RunHeadlessProgram(work.path(), Events({"{\"type\": \"Wait\"}"}), data(),
                                                     setting.string(), {"--start-time", "2024-01-01T09:00"});
        EXPECT_EQ(set.status, 0) << set.err;
        const std::vector<std::string> trace = Lines(set.out);
        const std::vector<std::string> told = Traced(trace, "Subway: ");
        ASSERT_EQ(told.size(), 1u) << set.out;
        EXPECT_NE(told[0].find("damaged (" + finding + ")"), std::string::npos) << told[0];
        ASSERT_TRUE(HasLine(trace, "command: SET_ARRIVAL_ALARM()")) << set.out;

        WriteScriptMovie(work.path(), "trace('asked ' + PXExt.command('GET_ARRIVAL_ALARM', '가산 도착'));");
        const ProcessResult next = RunHeadlessProgram(
            work.path(), Events({"{\"type\": \"Wait\"}", "{\"type\": \"Wait\"}", "{\"type\": \"Wait\"}"}), data(),
            (work.path() / "movie.swf").string(), {"--start-time", "2024-01-01T09:29", "--wait-ms", "60000"});
        EXPECT_EQ(next.status, 0) << next.err;
        const std::vector<std::string> later = Lines(next.out);
        const std::vector<std::string> asked = Traced(later, "command: GET_ARRIVAL_ALARM(가산 도착) -> ");
        ASSERT_EQ(asked.size(), 1u) << next.out;
        EXPECT_EQ(asked[0].rfind("SET^AM 9:30^20240101^", 0), 0u) << asked[0];
        EXPECT_EQ(Traced(later, "alarm: "),
                  (std::vector<std::string>{"09:30 가산 도착 (Morning)",
                                            std::string("09:31 ") + kStoredTitle + " (Morning)"}))
            << next.out;
        EXPECT_EQ(CountContaining(later, "damaged"), 0) << next.out;
        EXPECT_EQ(Pragma(file(), "PRAGMA integrity_check;"), std::vector<std::string>{"ok"});
    }
}

// The same damage on a registry the program can only read (as on a read-only mount) is not mended:
// the start names it in the one line that says nothing is saved, an alarm set is answered as not
// set, and the file stays as it was.
TEST_F(RegistryDamageTest, AnIndexThatLostARowOnAFileOnlyReadIsNamedAndRefused) {
    const std::filesystem::path setting = WriteAlarmSettingMovie(work.path(), {"가산 도착"}, {30}, 1);
    const std::vector<std::string> indexes = IndexesOf(file());
    ASSERT_FALSE(indexes.empty());
    const std::string finding = Damage(indexes.back());
    ASSERT_NE(finding.find("missing from index"), std::string::npos) << finding;
    const std::string damaged = ReadFile(file());
    const ProcessResult run =
        RunHeadlessProgram(work.path(), Events({"{\"type\": \"Wait\"}"}), data(), setting.string(),
                           {"--start-time", "2024-01-01T09:00", "--registry-mount", "ro"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> trace = Lines(run.out);
    const std::vector<std::string> told = Traced(trace, "Subway: ");
    ASSERT_EQ(told.size(), 1u) << run.out;
    EXPECT_EQ(told[0].rfind("settings and recent searches cannot be saved: ", 0), 0u) << told[0];
    EXPECT_NE(told[0].find("damaged (" + finding + ")"), std::string::npos) << told[0];
    EXPECT_TRUE(HasLine(trace, "command: SET_ARRIVAL_ALARM() -> NO")) << run.out;
    EXPECT_EQ(ReadFile(file()), damaged) << "the file was changed";
}

}  // namespace
