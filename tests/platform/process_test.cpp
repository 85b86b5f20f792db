// Signals on the strength of a stored process id go only to this program.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <limits>

#include "platform/process.h"

namespace {

TEST(RunsThisProgram, OnlyProcessesOfThisExecutableQualify) {
    EXPECT_TRUE(platform::runs_this_program(::getpid()));
    // init (another executable), ids out of range or below 2, and an id no process holds.
    for (long pid : {1L, 0L, -5L, std::numeric_limits<long>::max(), 4294967297L})
        EXPECT_FALSE(platform::runs_this_program(pid)) << pid;
    // A child that ran another program and ended: its id names no process any more.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(platform::runs_this_program(child));
}

}  // namespace
