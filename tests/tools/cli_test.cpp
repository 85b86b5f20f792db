// The command-line tools as a person runs them: real binaries, real arguments, output and exit
// status read back.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct RunResult {
    int status = -1;
    std::string out;
};

// Runs a command line built only from fixed test text (no outside input), stdout captured,
// stderr folded into it so failures show their message.
RunResult run(const std::string& command) {
    RunResult r;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return r;
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) r.out.append(buffer.data(), n);
    const int raw = pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

const std::string kSubwayRoute = std::string(LUMIQ_BINARY_DIR) + "/tools/subway-route/subway-route";
const std::string kLumiqActions = std::string(LUMIQ_BINARY_DIR) + "/tools/lumiq-actions/lumiq-actions";

std::string write_actions(const std::string& name, const std::vector<unsigned char>& bytes) {
    const std::string path = std::string(LUMIQ_BINARY_DIR) + "/tests/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

}  // namespace

TEST(SubwayRouteTool, AnswersARouteAsJsonAndRefusesUnknownStations) {
    RunResult found = run(kSubwayRoute + " --city 5 route 강남 시청 --mode mintime");
    EXPECT_EQ(found.status, 0) << found.out;
    EXPECT_EQ(found.out.rfind("{\"stations\": [{\"name\": \"강남\"", 0), 0u) << found.out;
    EXPECT_NE(found.out.find("\"fare\""), std::string::npos);
    EXPECT_NE(found.out.find("\"transfers\""), std::string::npos);

    RunResult unknown = run(kSubwayRoute + " --city 5 route 강남 없는역 --mode mintime");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.out.find("unknown station"), std::string::npos) << unknown.out;

    RunResult city = run(kSubwayRoute + " --city 9 dump");
    EXPECT_EQ(city.status, 1) << city.out;
}

TEST(SubwayRouteTool, DumpShowsTheSpecialRulesAsTheGraphHoldsThem) {
    auto count = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    // The capital: 8 through passages and 6 blocked links of the one-way loop.
    RunResult capital = run(kSubwayRoute + " --city 5 dump");
    ASSERT_EQ(capital.status, 0) << capital.out.substr(0, 200);
    EXPECT_EQ(count(capital.out, "{\"station\": "), 8u);
    EXPECT_EQ(count(capital.out, "{\"from\": "), 6u);
    EXPECT_EQ(count(capital.out, "\"blocked\": true"), 6u);
    // A city without special rules lists none.
    RunResult small = run(kSubwayRoute + " --city 3 dump");
    ASSERT_EQ(small.status, 0);
    EXPECT_NE(small.out.find("\"special_lines\": [9999, 9999], \"through\": [\n], \"blocks\": [\n]}"),
              std::string::npos);
}

TEST(SubwayRouteTool, FindsStationsByInitialConsonants) {
    RunResult r = run(kSubwayRoute + " --city 5 stations ㄱㄴ --line 2");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\"강남\""), std::string::npos) << r.out;
}

TEST(LumiqActionsTool, PrintsTracesAndReportsAborts) {
    // push 1, push 3, Divide, Trace; push "hi", Trace; End.
    const std::string traces = write_actions(
        "cli_traces.bin", {0x96, 0x05, 0x00, 0x07, 0x01, 0x00, 0x00, 0x00, 0x96, 0x05, 0x00, 0x07, 0x03, 0x00,
                           0x00, 0x00, 0x0D, 0x26, 0x96, 0x04, 0x00, 0x00, 'h', 'i', 0x00, 0x26, 0x00});
    RunResult ok = run(kLumiqActions + " " + traces);
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_EQ(ok.out, "0.33333333\nhi\n");

    // Jump to itself: the action budget runs out and the player aborts with -19.
    const std::string loop = write_actions("cli_loop.bin", {0x99, 0x02, 0x00, 0xFB, 0xFF, 0x00});
    RunResult aborted = run(kLumiqActions + " " + loop);
    EXPECT_NE(aborted.status, 0);
    EXPECT_NE(aborted.out.find("-19"), std::string::npos) << aborted.out;

    RunResult missing = run(kLumiqActions + " /nonexistent/actions.bin");
    EXPECT_NE(missing.status, 0);
}
