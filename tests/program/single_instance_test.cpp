// The one instance a user runs of the desktop program, whatever the environment of a second start.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "desktop_fixtures.h"
#include "program_fixtures.h"

using namespace program_test;

namespace {

// One instance per user, whether or not a start has a runtime folder: a second start with or
// without one (another one than the first's) finds a first started with or without one, brings it
// forward and ends with status 0, and the first runs on. A second start in a network namespace of
// its own, which shares the runtime folder but not the user's socket, finds the first too.
TEST(SubwayDesktopTest, ASecondStartWithOrWithoutARuntimeFolderCallsTheFirstForward) {
    if (!CanRunDesktopProgram()) GTEST_SKIP() << kDesktopNeeds;
    struct Case {
        const char* name;
        const char* firstRuntime;   // a folder under the test's own; "" for none
        const char* secondRuntime;  // likewise
        bool otherNetwork;          // the second start in a network namespace of its own
    };
    const Case cases[] = {
        {"both with a runtime folder, two folders", "run-1", "run-2", false},
        {"the first with one, the second without", "run-1", "", false},
        {"the first without one, the second with", "", "run-2", false},
        {"neither with one", "", "", false},
        {"one runtime folder, another network namespace", "run-1", "run-1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder work;
        OwnNetwork network;
        const VirtualDisplay display(work.path(), "1024x768x24");
        ASSERT_TRUE(display.Ready()) << ReadFile(work.path() / "xvfb.log");
        const std::filesystem::path data = work.path() / "data";
        std::filesystem::create_directories(data);
        auto runtime = [&](const char* name) { return *name ? work.path() / name : std::filesystem::path(); };
        const std::string subway = LinkProgramFolder(work.path() / "program").string();
        const std::filesystem::path firstLog = work.path() / "first.log", secondLog = work.path() / "second.log";

        Background first(subway, {}, DesktopEnvironment(display, data, runtime(c.firstRuntime)), firstLog);
        ASSERT_TRUE(first.Started());
        ASSERT_NE(WindowOf(first.Pid(), display.Environment()), "") << ReadFile(firstLog);
        if (c.otherNetwork) {
            ASSERT_TRUE(network.Renew());
        }
        Background second(subway, {}, DesktopEnvironment(display, data, runtime(c.secondRuntime)), secondLog);
        EXPECT_EQ(second.WaitExit(30000), 0) << ReadFile(secondLog);
        EXPECT_TRUE(WaitUntil([&] { return Contains(firstLog, "[shell] window brought to the front"); }))
            << ReadFile(firstLog);
        EXPECT_EQ(first.WaitExit(0), -1) << "the first start ended";
        EXPECT_EQ(first.Stop(), 0) << ReadFile(firstLog);
    }
}

}  // namespace
