// Shared objects saved by `Subway --headless` into its data folder: a flush the store has room for
// answers true and writes its file; one past the store's bound (a megabyte of data files) writes
// nothing and answers false.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "content_input.h"
#include "contentwriter/action_assembler.h"
#include "program_fixtures.h"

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

}  // namespace
