// The guard the tests and the conformance runner put on the programs they start counts the child's
// own CPU time, never the wall's: a child that waits without working is waited for, whatever the
// wall clock says, and one that works on for ever is given up on once it has used its limit, on
// a machine however loaded.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "childwait/child_wait.h"
#include "program/program_fixtures.h"

namespace {

TEST(ChildWait, CountsTheChildsCpuTimeNotTheWalls) {
    program_test::TempFolder work;
    const std::string out = (work.path() / "out").string();
    // Two seconds asleep: some milliseconds of CPU time, under a limit of half a second.
    const pid_t sleeper = program_test::Spawn("/bin/sleep", {"2"}, {}, out, out);
    ASSERT_GT(sleeper, 0);
    const child_wait::ChildEnd slept = child_wait::WaitForChild(sleeper, 500);
    EXPECT_TRUE(slept.ended);
    EXPECT_TRUE(WIFEXITED(slept.raw) && WEXITSTATUS(slept.raw) == 0);

    // A loop that never ends: given up on, having used its limit.
    const pid_t spinner = program_test::Spawn("/bin/sh", {"-c", "while :; do :; done"}, {}, out, out);
    ASSERT_GT(spinner, 0);
    const child_wait::ChildEnd spun = child_wait::WaitForChild(spinner, 300);
    EXPECT_FALSE(spun.ended);
    EXPECT_GE(child_wait::ChildCpuMs(spinner), 300);
    ::kill(spinner, SIGKILL);
    waitpid(spinner, nullptr, 0);
}

}  // namespace
