// Shared objects saved by `Subway --headless` into its data folder: a flush the store has room for
// answers true and writes its file; one past the store's bound (a megabyte of data files) writes
// nothing and answers false; what a run stored is what the next run reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "content_input.h"
#include "contentwriter/action_assembler.h"
#include "program_fixtures.h"
#include "script_compiler.h"

using namespace program_test;

namespace {

using swfout::ActionAssembler;
using swfout::PushValue;

// name = SharedObject.getLocal(name); name.data[member] = the variable `value`;
// trace(name + " " + name.flush());
void flush_shared_object(ActionAssembler& a, const std::string& name, const std::string& member,
                         const std::string& value) {
    a.push(
        {PushValue::string(name), PushValue::string(name), PushValue::integer(1), PushValue::string("SharedObject")});
    a.op("GetVariable").push({PushValue::string("getLocal")}).op("CallMethod").op("SetVariable");
    a.push({PushValue::string(name)}).op("GetVariable").push({PushValue::string("data")}).op("GetMember");
    a.push({PushValue::string(member), PushValue::string(value)}).op("GetVariable").op("SetMember");
    a.push({PushValue::string(name + " "), PushValue::integer(0), PushValue::string(name)}).op("GetVariable");
    a.push({PushValue::string("flush")}).op("CallMethod").op("Add2").op("Trace");
}

TEST(SharedObjectStoreProcess, AFlushPastTheStoresBoundWritesNothingAndAnswersFalse) {
    ActionAssembler a;
    a.push({PushValue::string("one"), PushValue::integer(1)}).op("SetVariable");
    flush_shared_object(a, "small", "v", "one");
    // s = "x"; do s = s + s; while (s.length < 1100000): two megabytes of text.
    a.push({PushValue::string("s"), PushValue::string("x")}).op("SetVariable");
    const ActionAssembler::Label grow = a.new_label();
    a.bind(grow);
    a.push({PushValue::string("s"), PushValue::string("s")}).op("GetVariable");
    a.push({PushValue::string("s")}).op("GetVariable").op("Add2").op("SetVariable");
    a.push({PushValue::string("s")}).op("GetVariable").push({PushValue::string("length")}).op("GetMember");
    a.push({PushValue::integer(1100000)}).op("Less2").branch_if(grow);
    flush_shared_object(a, "big", "s", "s");
    a.end();
    TempFolder work;
    const std::filesystem::path data = work.path() / "data";
    std::filesystem::create_directories(data);
    const MovieRun r = RunHeadlessActions(work.path(), a.bytes(), data);
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_EQ(r.traced, (std::vector<std::string>{"<Trace> small true", "<Trace> big false"})) << r.run.out;
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(data)) {
        if (entry.path().extension() == ".dat") files.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(files, std::vector<std::string>{"small.dat"});
}

// Runs that share one data folder, each a frame of script, and the lines each traces.
struct StoreRuns {
    const char* name;
    std::vector<std::string> scripts;
    std::vector<std::vector<std::string>> traced;
};

void PrintTo(const StoreRuns& runs, std::ostream* os) { *os << runs.name; }

// kilobytes(n): a string of n kilobytes, made by doubling.
constexpr const char* kKilobytes =
    "function kilobytes(n) { var s = 'x'; while (s.length < 1024) s += s; var t = '';"
    " while (t.length < n * 1024) t += s; return t; }\n";

class SharedObjectRuns : public ::testing::TestWithParam<StoreRuns> {};

TEST_P(SharedObjectRuns, EachRunReadsWhatTheLastStored) {
    TempFolder work;
    const std::filesystem::path data = work.path() / "data";
    std::filesystem::create_directories(data);
    const StoreRuns& runs = GetParam();
    for (std::size_t i = 0; i < runs.scripts.size(); ++i) {
        const ascript::CompileResult code = ascript::compile_script(std::string(kKilobytes) + runs.scripts[i], "t.as");
        ASSERT_TRUE(code.ok) << code.error.text();
        const MovieRun r = RunHeadlessActions(work.path(), code.code, data);
        ASSERT_EQ(r.run.status, 0) << r.run.err;
        std::vector<std::string> expected;
        for (const std::string& line : runs.traced[i]) expected.push_back("<Trace> " + line);
        EXPECT_EQ(r.traced, expected) << "run " << i + 1 << "\n" << r.run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Store, SharedObjectRuns,
    ::testing::Values(
        // A cleared object flushed stores empty data: the next run does not get the old data back.
        StoreRuns{"ClearedAndFlushed",
                  {"var so = SharedObject.getLocal('prefs'); so.data.v = 'one'; trace(so.flush());",
                   "var so = SharedObject.getLocal('prefs'); trace(so.data.v); so.clear(); trace(so.flush());",
                   "var so = SharedObject.getLocal('prefs'); trace(typeof so.data.v); trace(so.getSize());"},
                  {{"true"}, {"one", "true"}, {"undefined", "0"}}},
        // Cleared and left to the player's close, which flushes every open object.
        StoreRuns{"ClearedAndClosed",
                  {"var so = SharedObject.getLocal('prefs'); so.data.v = 'one'; so.flush();",
                   "var so = SharedObject.getLocal('prefs'); so.clear();",
                   "trace(typeof SharedObject.getLocal('prefs').data.v);"},
                  {{}, {}, {"undefined"}}},
        // B is refused for room; A then shrinks, so at close the store has room for B, which is
        // handed over again and kept.
        StoreRuns{"RefusedThenFreedIsKeptAtClose",
                  {"var a = SharedObject.getLocal('a'); a.data.s = kilobytes(600); trace(a.flush());"
                   " var b = SharedObject.getLocal('b'); b.data.s = kilobytes(512); trace(b.flush());"
                   " a.data.s = 'small'; trace(a.flush());",
                   "trace(SharedObject.getLocal('b').data.s.length); trace(SharedObject.getLocal('a').data.s);"},
                  {{"true", "false", "true"}, {"524288", "small"}}},
        // A key the store cannot name a file by is refused, not answered true.
        StoreRuns{"KeyNamingNoFileIsRefused",
                  {"var so = SharedObject.getLocal('a:b'); so.data.v = 1; trace(so.flush());"},
                  {{"false"}}},
        // A name with a character the device's code page lacks is refused rather than stored in the
        // file of the name without it.
        StoreRuns{"NameTheCodePageCannotHoldIsRefused",
                  {"var a = SharedObject.getLocal('x\U0001F600'); a.data.v = 1; trace(a.flush());"
                   " var b = SharedObject.getLocal('x'); b.data.v = 2; trace(b.flush());",
                   "trace(SharedObject.getLocal('x').data.v);"},
                  {{"false", "true"}, {"2"}}}),
    [](const ::testing::TestParamInfo<StoreRuns>& run) { return std::string(run.param.name); });

}  // namespace
