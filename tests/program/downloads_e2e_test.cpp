// FileReference downloads in `Subway --headless`: a download's file is one of the content's data
// files, in the data folder and inside the store's bound (128 files, a megabyte), never in the
// program's folder; past the bound nothing more is written, the download is answered onIOError
// (onComplete only ever for a file stored) and the content plays on. A download is stored under
// the whole name it gives, and a data file's staging copy that a killed run left is not kept
// beside the store.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "content_input.h"
#include "program_fixtures.h"

using namespace program_test;

namespace {

constexpr std::uintmax_t kStoreFiles = 128;
constexpr std::uintmax_t kStoreBytes = std::uintmax_t{1} << 20;

struct FolderTally {
    std::uintmax_t files = 0;
    std::uintmax_t bytes = 0;
    std::vector<std::string> names;
};

FolderTally Tally(const std::filesystem::path& folder) {
    FolderTally t;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        ++t.files;
        t.bytes += entry.file_size();
        t.names.push_back(std::filesystem::relative(entry.path(), folder).string());
    }
    return t;
}

// Ten downloads of a one-megabyte file queued a frame, 150 in all, each under a fresh name; a
// few escaping names among them. Frame 20 reports what the listeners heard, frame 21 shows the
// movie still plays.
constexpr const char* kDownloads = R"(
var FR = flash.net.FileReference;
var complete = 0, sized = 0, errors = 0, queued = 0, frames = 0;
var l = {};
l.onComplete = function(f) { complete++; if (f.size == 1048576) sized++; };
l.onIOError = function(f) { errors++; };
var escaping = ["../out.bin", "/tmp/out.bin", "a/b.bin", "..", "C:out.bin"];
this.onEnterFrame = function() {
    frames++;
    if (queued < 150) {
        for (var i = 0; i < 10; i++) {
            var f = new FR();
            f.addListener(l);
            f.download("big.bin", "copy" + queued + ".bin");
            queued++;
        }
    } else if (frames == 17) {
        for (var j = 0; j < escaping.length; j++) {
            var e = new FR();
            e.addListener(l);
            e.download("big.bin", escaping[j]);
        }
    } else if (frames == 20) {
        trace(complete + " " + sized + " " + errors);
    } else if (frames == 21) {
        trace("playing");
    }
};
)";

TEST(DownloadsProcess, ManyLargeDownloadsStayInsideTheDataStoresBound) {
    TempFolder work;
    const std::filesystem::path data = work.path() / "data";
    std::filesystem::create_directories(data);
    {
        std::ofstream big(work.path() / "big.bin", std::ios::binary);
        const std::string block(kStoreBytes, 'd');
        big.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    WriteScriptMovie(work.path(), kDownloads);
    const FolderTally before = Tally(work.path());

    // Twelve frames a second: eight waits of 400 ms pass about forty frames.
    std::vector<std::string> waits(8, "{\"type\": \"Wait\"}");
    const ProcessResult run = RunHeadlessProgram(work.path(), Events(waits), data, (work.path() / "movie.swf").string(),
                                                 {"--wait-ms", "400"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> traced;
    for (const std::string& line : Lines(run.out)) {
        if (line.rfind("<Trace>", 0) == 0) traced.push_back(line);
    }
    // The first download fills the empty store to its byte bound and reports its size and
    // onComplete; every later one, past the bound, and the five escaping names hear onIOError.
    EXPECT_EQ(traced, (std::vector<std::string>{"<Trace> 1 1 154", "<Trace> playing"})) << run.out;

    // The content's data files (the program keeps its registry there too).
    FolderTally stored;
    for (const auto& entry : std::filesystem::directory_iterator(data)) {
        if (entry.path().extension() != ".dat") continue;
        ++stored.files;
        stored.bytes += entry.file_size();
    }
    EXPECT_LE(stored.files, kStoreFiles);
    EXPECT_LE(stored.bytes, kStoreBytes);
    EXPECT_EQ(stored.files, 1u) << "the first download fits the empty store, and no other";
    // Nothing new in the program's folder but the run's own files and the data folder.
    std::uintmax_t outside = 0;
    for (const std::string& name : Tally(work.path()).names) {
        if (name.rfind("data/", 0) == 0 || name.rfind("shots/", 0) == 0 || name == "events.json") continue;
        ++outside;
        EXPECT_TRUE(std::find(before.names.begin(), before.names.end(), name) != before.names.end()) << name;
    }
    EXPECT_EQ(outside, before.files);
    EXPECT_FALSE(std::filesystem::exists(work.path().parent_path() / "out.bin"));
}

// Each download of a table, queued one a frame so that each finds the ones before it stored: the
// name it gives, the file it reads, and whether it is stored (else refused as a name already
// stored). Names that differ only before an "_" are different files.
TEST(DownloadsProcess, ADownloadIsStoredUnderItsWholeName) {
    struct Case {
        const char* source;  // a file of the program's folder, holding its own name
        const char* name;
        bool stored;
    };
    const Case cases[] = {
        {"a.txt", "one_x.txt", true}, {"b.txt", "two_x.txt", true},  {"c.txt", "x.txt", true},
        {"d.txt", "_x.txt", true},    {"e.txt", "one_x.txt", false}, {"f.txt", "two_x.txt", false},
    };
    TempFolder work;
    const std::filesystem::path data = work.path() / "data";
    std::filesystem::create_directories(data);
    std::string table;
    for (const Case& c : cases) {
        WriteFile(work.path() / c.source, std::string("from ") + c.source);
        table += std::string(table.empty() ? "" : ", ") + "[\"" + c.source + "\", \"" + c.name + "\"]";
    }
    const std::string script = "var table = [" + table + R"(];
var l = {};
l.onComplete = function(f) { trace("stored " + f.name); };
l.onIOError = function(f) { trace("refused " + f.name); };
var next = 0;
this.onEnterFrame = function() {
    if (next >= table.length) return;
    var f = new flash.net.FileReference();
    f.addListener(l);
    f.download(table[next][0], table[next][1]);
    next++;
};
)";
    std::vector<std::string> expected;
    for (const Case& c : cases) expected.push_back(std::string(c.stored ? "stored " : "refused ") + c.name);
    EXPECT_EQ(PlayScriptMovie(work.path(), data, script.c_str(), 4), expected);
    // Each stored name holds the first download under it; the refused ones changed nothing.
    for (const Case& c : cases) {
        if (!c.stored) continue;
        EXPECT_EQ(ReadFile(data / (std::string(c.name) + ".dat")), std::string("from ") + c.source) << c.name;
    }
}

// Downloads of a table, one a frame, into a fresh data folder, each under a name of its own: each
// that fits beside the ones stored before it is answered onComplete with its size and has its
// file, whole; each that would pass the store's megabyte is answered onIOError and writes nothing.
TEST(DownloadsProcess, ADownloadPastTheBoundIsAnsweredAnErrorAndWritesNothing) {
    struct Case {
        const char* name;
        std::size_t bytes;
        bool stored;  // what the store holds before it leaves room for it
    };
    const Case cases[] = {
        {"seven.bin", 7, true},                     // 7 B of 1 MB
        {"whole.bin", kStoreBytes, false},          // 7 B + 1 MB
        {"half.bin", kStoreBytes / 2, true},        // 7 B + 512 KB
        {"most.bin", 900u << 10, false},            // 7 B + 512 KB + 900 KB
        {"half_again.bin", kStoreBytes / 2, false}  // 7 B + 1 MB
    };
    TempFolder work;
    const std::filesystem::path data = work.path() / "data";
    std::filesystem::create_directories(data);
    std::string table;
    for (const Case& c : cases) {
        WriteFile(work.path() / c.name, std::string(c.bytes, 'd'));
        table += std::string(table.empty() ? "" : ", ") + "\"" + c.name + "\"";
    }
    const std::string script = "var table = [" + table + R"(];
var l = {};
l.onComplete = function(f) { trace("complete " + f.name + " " + f.size); };
l.onIOError = function(f) { trace("error " + f.name); };
var next = 0;
this.onEnterFrame = function() {
    if (next >= table.length) return;
    var f = new flash.net.FileReference();
    f.addListener(l);
    f.download(table[next], table[next]);
    next++;
};
)";
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        expected.push_back(c.stored ? std::string("complete ") + c.name + " " + std::to_string(c.bytes)
                                    : std::string("error ") + c.name);
    }
    EXPECT_EQ(PlayScriptMovie(work.path(), data, script, 4), expected);
    for (const Case& c : cases) {
        const std::filesystem::path file = data / (std::string(c.name) + ".dat");
        EXPECT_EQ(std::filesystem::exists(file), c.stored) << c.name;
        if (c.stored) {
            EXPECT_EQ(ReadFile(file), std::string(c.bytes, 'd')) << c.name;
        }
    }
}

// A run killed between a data file's staging write and its rename leaves "NAME.dat.new" in the
// data folder, which the store's bound does not count: the next run does not keep it. Here one of
// almost a megabyte is left over, and the next run downloads a file of 200 KB: the data folder then
// holds the download and no more than the store's bound.
TEST(DownloadsProcess, AStagingFileAKilledRunLeftIsNotKept) {
    TempFolder work;
    const std::filesystem::path data = work.path() / "data";
    std::filesystem::create_directories(data);
    WriteFile(data / "settings.dat.new", std::string(kStoreBytes - 1000, 's'));
    WriteFile(work.path() / "part.bin", std::string(200000, 'p'));
    const char* script = R"(
var f = new flash.net.FileReference();
var l = {};
l.onComplete = function(r) { trace("stored " + r.name); };
l.onIOError = function(r) { trace("refused " + r.name); };
f.addListener(l);
f.download("part.bin", "part.bin");
)";
    EXPECT_EQ(PlayScriptMovie(work.path(), data, script, 2), std::vector<std::string>{"stored part.bin"});
    EXPECT_FALSE(std::filesystem::exists(data / "settings.dat.new"));
    EXPECT_EQ(ReadFile(data / "part.bin.dat").size(), 200000u);
    std::uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(data)) {
        if (entry.path().string().find(".dat") != std::string::npos) bytes += entry.file_size();
    }
    EXPECT_LE(bytes, kStoreBytes);
}

}  // namespace
