// The headless program's arguments: the bounds a run gets when none is given.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/shell/SubwayHeadless.h"

namespace {

// The options of a run given the arguments every run needs and `more`.
SubwayHeadlessOptions Parsed(const std::vector<std::string>& more) {
    std::vector<std::string> arguments = {"--content",   "V_Tramwise.kpx", "--input",
                                          "events.json", "--screenshots",  "shots"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    SubwayHeadlessOptions options;
    std::string error;
    EXPECT_TRUE(ParseSubwayHeadlessArguments(arguments, &options, &error)) << error;
    return options;
}

// The trace of a whole run is bounded at 64 MB unless --log-limit says otherwise: a bound that
// large keeps any real run whole, and a run that writes without end stops well before a disk fills.
TEST(HeadlessArguments, TheWholeRunsLogIsBoundedAt64MegabytesUnlessGiven) {
    struct Case {
        const char* name;
        std::vector<std::string> more;
        std::uint64_t runBytes;
    };
    const Case cases[] = {
        {"the default", {}, 64ull * 1024 * 1024},
        {"given", {"--log-limit", "1000"}, 1000},
        {"given the most", {"--log-limit", "4294967295"}, 4294967295ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SubwayHeadlessOptions options = Parsed(c.more);
        EXPECT_EQ(options.logRunBytes, c.runBytes);
    }
}

// A call into the player may take ten seconds of the thread's CPU time unless --cpu-limit says
// otherwise (0: no net).
TEST(HeadlessArguments, TheCpuTimeNetIsTenSecondsUnlessGiven) {
    struct Case {
        const char* name;
        std::vector<std::string> more;
        std::uint32_t cpuLimitMs;
    };
    const Case cases[] = {
        {"the default", {}, 10000},
        {"given", {"--cpu-limit", "2000"}, 2000},
        {"none", {"--cpu-limit", "0"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SubwayHeadlessOptions options = Parsed(c.more);
        EXPECT_EQ(options.cpuLimitMs, c.cpuLimitMs);
    }
}

}  // namespace
