// The bound on what one host call may trace, on a production-wired player: each line counts its
// text with the host's line prefix and the line break, and every host call (here each frame step)
// gets the whole bound afresh.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/script_runtime.h"
#include "script_compiler.h"
#include "support/content_player.h"
#include "support/swf_writer.h"

namespace {

// Each trace reaches the host as "<Trace> " and the text, and is written as one line.
constexpr size_t kLineOverhead = sizeof("<Trace> ") - 1 + 1;
constexpr size_t kText = 1000;

std::vector<uint8_t> compiled(const std::string& source) {
    const ascript::CompileResult r = ascript::compile_script(source, "test.as");
    EXPECT_TRUE(r.ok) << r.error.text();
    return r.code;
}

// A movie of `frames` frames, each tracing `lines` lines of kText characters.
std::vector<uint8_t> tracing_movie(uint16_t frames, size_t lines) {
    const std::string script = "var s = ''; while (s.length < " + std::to_string(kText) +
                               ") s += 'x'; for (var i = 0; i < " + std::to_string(lines) + "; i++) trace(s);";
    fixture::SwfHeader h;
    h.version = 8;
    h.frame_count = frames;
    fixture::SwfWriter w(h);
    for (uint16_t f = 0; f < frames; ++f) w.do_action(compiled(script)).show_frame();
    w.end();
    return w.finish();
}

size_t count_lines(const std::vector<std::string>& traces) {
    size_t n = 0;
    for (const std::string& t : traces) n += t.size() == kText ? 1 : 0;
    return n;
}

// Lines whose text alone would fit the bound 2097 times fit 2078 times with their prefix and break;
// the line that passes the bound is not written.
TEST(TraceBoundTest, ALineCountsItsPrefixAndBreak) {
    const size_t fit = SCRIPT_HOST_CALL_TRACE_BYTES / (kText + kLineOverhead);
    ASSERT_LT(fit + 5, SCRIPT_HOST_CALL_TRACE_BYTES / kText);  // the text alone would fit more
    fixture::ContentPlayer p;
    ASSERT_EQ(p.open(tracing_movie(1, fit + 5)), 0);
    p.step();
    EXPECT_EQ(count_lines(p.take_traces()), fit);
}

// Two frames tracing three quarters of the bound each: the second frame's step is a host call of
// its own and writes all its lines.
TEST(TraceBoundTest, EachHostCallHasTheWholeBound) {
    const size_t lines = SCRIPT_HOST_CALL_TRACE_BYTES / (kText + kLineOverhead) * 3 / 4;
    fixture::ContentPlayer p;
    ASSERT_EQ(p.open(tracing_movie(2, lines)), 0);
    p.step();
    EXPECT_EQ(count_lines(p.take_traces()), lines);
    p.step();
    EXPECT_EQ(count_lines(p.take_traces()), lines);
}

}  // namespace
