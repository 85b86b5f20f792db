// A content trace in `Subway --headless`'s output: every carriage return and every line feed in the
// traced text starts a line of its own, as the reference player shows a trace, each marked as a
// trace.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "content_input.h"
#include "contentwriter/action_assembler.h"
#include "contentwriter/swf_writer.h"
#include "program_fixtures.h"

using namespace program_test;

namespace {

using swfout::ActionAssembler;
using swfout::PushValue;

struct TraceCase {
    const char* text;
    std::vector<std::string> lines;
};

TEST(TraceLinesProcess, EachCarriageReturnAndLineFeedOfATraceBreaksTheLine) {
    const std::vector<TraceCase> cases = {
        {"a\rb", {"a", "b"}}, {"c\nd", {"c", "d"}}, {"e\r\nf", {"e", "", "f"}}, {"g\n\rh\r", {"g", "", "h", ""}},
        {"end", {"end"}},
    };
    ActionAssembler a;
    std::vector<std::string> expected;
    for (const TraceCase& c : cases) {
        a.push({PushValue::string(c.text)}).op("Trace");
        for (const std::string& line : c.lines) expected.push_back("<Trace> " + line);
    }
    a.end();
    swfout::SwfHeader h;
    h.version = 8;
    swfout::SwfWriter w(h);
    w.do_action(a.bytes()).show_frame().end();
    const std::vector<uint8_t> movie = w.finish();
    TempFolder work;
    std::ofstream(work.path() / "trace.swf", std::ios::binary)
        .write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));
    WriteFile(work.path() / "events.json", Events({"{\"type\": \"Wait\"}"}));
    const ProcessResult run = RunProcess(
        SUBWAY_PROGRAM, {"--headless", "--content", (work.path() / "trace.swf").string(), "--input",
                         (work.path() / "events.json").string(), "--screenshots", (work.path() / "shots").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> traced;
    for (const std::string& line : Lines(run.out)) {
        if (line.rfind("<Trace>", 0) == 0) traced.push_back(line);
    }
    EXPECT_EQ(traced, expected) << run.out;
}

}  // namespace
