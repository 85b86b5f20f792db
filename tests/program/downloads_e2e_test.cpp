// FileReference downloads in `Subway --headless`: a download's file is one of the content's data
// files, in the data folder and inside the store's bound (128 files, a megabyte), never in the
// program's folder; past the bound nothing more is written and the content plays on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "content_input.h"
#include "program_fixtures.h"
#include "script_compiler.h"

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
    const ascript::CompileResult code = ascript::compile_script(kDownloads, "downloads.as");
    ASSERT_TRUE(code.ok) << code.error.text();
    swfout::SwfHeader h;
    h.version = 8;
    swfout::SwfWriter w(h);
    w.do_action(code.code).show_frame().end();
    const std::vector<uint8_t> movie = w.finish();
    std::ofstream(work.path() / "movie.swf", std::ios::binary)
        .write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));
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
    // Every download of an acceptable name reports its size and onComplete, written or not past
    // the bound; the five escaping names are refused.
    EXPECT_EQ(traced, (std::vector<std::string>{"<Trace> 150 150 5", "<Trace> playing"})) << run.out;

    // The content's data files (the program keeps its registry there too).
    FolderTally stored;
    for (const auto& entry : std::filesystem::directory_iterator(data)) {
        if (entry.path().extension() != ".dat") continue;
        ++stored.files;
        stored.bytes += entry.file_size();
    }
    EXPECT_LE(stored.files, kStoreFiles);
    EXPECT_LE(stored.bytes, kStoreBytes);
    EXPECT_GE(stored.files, 1u) << "the first download fits the empty store";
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

}  // namespace
