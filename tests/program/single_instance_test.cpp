// The one instance a user runs of the desktop program, whatever the environment of a second start.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "desktop_fixtures.h"
#include "program_fixtures.h"

using namespace program_test;

namespace {

// Runs a program in namespaces of its own.
constexpr char kUnshare[] = "/usr/bin/unshare";

// Another user's id: nobody's.
constexpr uid_t kOtherUser = 65534;

// What another user left under the name of this user's lock in the shared temporary folder.
enum class Planted {
    nothing,
    othersLockedFile,  // a file of another owner, held locked by its owner and naming a process
    link,              // a symbolic link to a file of this user's elsewhere
};

// The name of the user's lock in the temporary folder `temporary`; another user may make it first.
std::filesystem::path UsersTempLock(const std::filesystem::path& temporary) {
    return temporary / ("tramwise-Subway-" + std::to_string(::getuid()) + ".lock");
}

// One instance per user, whether or not a start has a runtime folder: a second start with or
// without one (another one than the first's) finds a first started with or without one, brings it
// forward and ends with status 0, and the first runs on. A second start in a network namespace of
// its own, which shares neither the user's socket nor, without runtime folders, a runtime folder,
// finds the first through the temporary folder, and one with a temporary folder of its own too
// through the data folder they share, in a process namespace of its own too (where it cannot signal
// the first); what another user planted under that lock's name
// neither locks the user out nor keeps the two starts apart, and is left as it was.
TEST(SubwayDesktopTest, ASecondStartWithOrWithoutARuntimeFolderCallsTheFirstForward) {
    if (!CanRunDesktopProgram()) GTEST_SKIP() << kDesktopNeeds;
    struct Case {
        const char* name;
        const char* firstRuntime;   // a folder under the test's own; "" for none
        const char* secondRuntime;  // likewise
        bool otherNetwork;          // the second start in a network namespace of its own
        bool otherTemporary;        // the second start with a temporary folder of its own
        bool otherProcesses;        // the second start in a process namespace of its own
        Planted planted;            // under the lock's name in the temporary folder before the first start
    };
    const Case cases[] = {
        {"both with a runtime folder, two folders", "run-1", "run-2", false, false, false, Planted::nothing},
        {"the first with one, the second without", "run-1", "", false, false, false, Planted::nothing},
        {"the first without one, the second with", "", "run-2", false, false, false, Planted::nothing},
        {"neither with one", "", "", false, false, false, Planted::nothing},
        {"one runtime folder, another network namespace", "run-1", "run-1", true, false, false, Planted::nothing},
        {"neither with one, another network namespace", "", "", true, false, false, Planted::nothing},
        {"the first with one, the second without, another network namespace", "run-1", "", true, false, false,
         Planted::nothing},
        {"another user's locked file under the lock's name, another network namespace", "", "", true, false, false,
         Planted::othersLockedFile},
        {"a link under the lock's name, another network namespace", "", "", true, false, false, Planted::link},
        // Two sandboxes over one home folder: only the data folder is shared.
        {"neither with one, two temporary folders", "", "", false, true, false, Planted::nothing},
        {"neither with one, two temporary folders, another network namespace", "", "", true, true, false,
         Planted::nothing},
        {"neither with one, two temporary folders, other network and process namespaces", "", "", true, true, true,
         Planted::nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder work;
        OwnNetwork network;
        const VirtualDisplay display(work.path(), "1024x768x24");
        ASSERT_TRUE(display.Ready()) << ReadFile(work.path() / "xvfb.log");
        const std::filesystem::path data = work.path() / "data";
        std::filesystem::create_directories(data);
        const std::filesystem::path temporary = work.path() / "tmp";
        std::filesystem::create_directories(temporary);
        auto runtime = [&](const char* name) { return *name ? work.path() / name : std::filesystem::path(); };
        const std::string subway = LinkProgramFolder(work.path() / "program").string();
        const std::filesystem::path firstLog = work.path() / "first.log", secondLog = work.path() / "second.log";

        // The other user's file names this test program, which no start may take for its first run.
        const std::string planted = std::to_string(::getpid()) + "\n";
        const std::filesystem::path linked = work.path() / "linked.txt";
        int othersHold = -1;
        if (c.planted == Planted::othersLockedFile) {
            const std::filesystem::path lock = UsersTempLock(temporary);
            WriteFile(lock, planted);
            ASSERT_EQ(::chown(lock.c_str(), kOtherUser, kOtherUser), 0) << "the test runs as root";
            othersHold = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(::flock(othersHold, LOCK_EX | LOCK_NB), 0);
        } else if (c.planted == Planted::link) {
            WriteFile(linked, planted);
            std::filesystem::create_symlink(linked, UsersTempLock(temporary));
        }

        Background first(subway, {}, DesktopEnvironment(display, data, temporary, runtime(c.firstRuntime)), firstLog);
        ASSERT_TRUE(first.Started());
        ASSERT_NE(WindowOf(first.Pid(), display.Environment()), "") << ReadFile(firstLog);
        if (c.otherNetwork && !network.Renew()) GTEST_SKIP() << "no network namespace can be made here";
        const std::filesystem::path secondTemporary = c.otherTemporary ? work.path() / "tmp-2" : temporary;
        // In a process namespace of its own the second start cannot signal the first.
        std::string secondProgram = subway;
        std::vector<std::string> secondArguments;
        if (c.otherProcesses) {
            if (RunProcess(kUnshare, {"--pid", "--fork", "/bin/true"}).status != 0) {
                std::printf("[ NOTE ] no process namespace can be made here: %s left out\n", c.name);
                EXPECT_EQ(first.Stop(), 0) << ReadFile(firstLog);
                continue;
            }
            secondProgram = kUnshare;
            secondArguments = {"--pid", "--fork", subway};
        }
        Background second(secondProgram, secondArguments,
                          DesktopEnvironment(display, data, secondTemporary, runtime(c.secondRuntime)), secondLog);
        EXPECT_EQ(second.WaitExit(30000), 0) << ReadFile(secondLog);
        EXPECT_TRUE(WaitUntil([&] { return Contains(firstLog, "[shell] window brought to the front"); }))
            << ReadFile(firstLog);
        EXPECT_EQ(first.WaitExit(0), -1) << "the first start ended";
        EXPECT_EQ(first.Stop(), 0) << ReadFile(firstLog);
        if (c.planted != Planted::nothing) {
            EXPECT_TRUE(Contains(firstLog, "is not this user's lock file")) << ReadFile(firstLog);
            EXPECT_EQ(ReadFile(c.planted == Planted::link ? linked : UsersTempLock(temporary)), planted);
        }
        if (othersHold >= 0) ::close(othersHold);
    }
}

}  // namespace
