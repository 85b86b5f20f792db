// A content trace in `Subway --headless`'s output: every carriage return and every line feed in the
// traced text starts a line of its own, as the reference player shows a trace, each marked as a
// trace.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content_input.h"
#include "contentwriter/action_assembler.h"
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
    TempFolder work;
    const MovieRun r = RunHeadlessActions(work.path(), a.bytes());
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_EQ(r.traced, expected) << r.run.out;
}

}  // namespace
