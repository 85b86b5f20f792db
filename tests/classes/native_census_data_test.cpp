// The census rows of the data and load classes and the host commands, played in a production-wired
// player: a row whose cost grows with its data has its call charged at least three times the work
// at four times the data (units of the host call's bound, never time); a row without data says
// why its cost does not grow.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumiq/lq_core.h"
#include "player/player.h"
#include "runtime/script_runtime.h"
#include "script_compiler.h"
#include "support/content_player.h"
#include "support/native_census.h"
#include "support/swf_writer.h"

namespace {

std::string WithSize(std::string text, uint32_t n) {
    for (size_t at = text.find("{N}"); at != std::string::npos; at = text.find("{N}", at)) {
        text.replace(at, 3, std::to_string(n));
    }
    return text;
}

// The units of the host call's bound that the second frame's step used: the row's call alone
// after the setup's frame.
uint64_t CallWork(const census::Row& row, uint32_t n) {
    fixture::SwfHeader h;
    h.version = 8;
    h.frame_count = 2;
    fixture::SwfWriter w(h);
    for (const std::string& source : {WithSize(row.setup, n), row.call + "\nstop(); var settled = 1;"}) {
        const ascript::CompileResult code = ascript::compile_script(source, "census.as");
        EXPECT_TRUE(code.ok) << row.native << ": " << code.error.text();
        w.do_action(code.code).show_frame();
    }
    w.end();
    fixture::ContentPlayer p(size_t{32} << 20);
    EXPECT_EQ(p.open(w.finish()), 0) << row.native;
    p.step();
    p.step();
    const ScriptRuntime& rt = p.player()->runtime;
    EXPECT_EQ(rt.aborted, 0) << row.native;
    return uint64_t{rt.host_work_limit} - rt.host_work_left;
}

TEST(NativeCensusData, EachGrowingRowIsChargedByItsData) {
    for (const census::Row& row : census::DataRows()) {
        SCOPED_TRACE(row.native);
        if (row.grows_with.empty()) {
            EXPECT_FALSE(row.charge_or_reason.empty());
            continue;
        }
        ASSERT_NE(row.n, 0u);
        const uint64_t small = CallWork(row, row.n);
        const uint64_t large = CallWork(row, 4 * row.n);
        EXPECT_GE(large, 3 * small) << "work at N " << small << ", at 4N " << large;
    }
}

}  // namespace
