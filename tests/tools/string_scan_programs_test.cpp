// A script that scans a loaded text character by character, played by lumiq-play and by the
// program (Subway --headless): a scan of 16,384 Hangul characters by index ends with its answer
// in both, the program running on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "program/program_fixtures.h"
#include "script_compiler.h"
#include "support/swf_writer.h"

namespace {

using program_test::TempFolder;
using program_test::WriteFile;

// Path of the built lumiq-play tool under the build tree; the test runs it as a separate process.
const std::string kPlay = std::string(LUMIQ_BINARY_DIR) + "/tools/lumiq-play/lumiq-play";

// The string doubles from 2 characters up to exactly 16384, alternating the two characters, so
// half of them match t: 8192. When the loop ends, i equals s.length, 16384.
TEST(StringScanPrograms, AScanOfSixteenThousandHangulCharactersEndsWithItsCount) {
    const ascript::CompileResult script = ascript::compile_script(
        "var s = String.fromCharCode(0xD55C, 0xAE00); while (s.length < 16384) s = s + s;"
        "var t = String.fromCharCode(0xAE00); var n = 0;"
        "for (var i = 0; i < s.length; i++) if (s.charAt(i) == t) n++; trace(\"found \" + n + \" of \" + i);",
        "scan.as");
    ASSERT_TRUE(script.ok) << script.error.text();
    fixture::SwfHeader h;
    h.version = 8;
    // The frame size is given in twips, 20 per pixel, for a 640 by 480 stage.
    h.frame = {0, 480 * 20, 0, 640 * 20};
    fixture::SwfWriter w(h);
    w.do_action(script.code).show_frame().end();
    const std::vector<uint8_t> bytes = w.finish();
    TempFolder work;
    const std::filesystem::path movie = work.path() / "scan.swf";
    WriteFile(movie, std::string(bytes.begin(), bytes.end()));
    // An empty event list, so the headless program runs without any input.
    WriteFile(work.path() / "events.json", "[]");

    // Leak detection is turned off so that a sanitizer leak report cannot change the exit status
    // being checked.
    const program_test::ProcessResult play =
        program_test::RunProcess(kPlay, {movie.string()}, {"ASAN_OPTIONS=detect_leaks=0"});
    EXPECT_EQ(play.status, 0) << play.err;
    EXPECT_EQ(play.out, "found 8192 of 16384\n");

    const program_test::ProcessResult program = program_test::RunProcess(
        SUBWAY_PROGRAM,
        {"--headless", "--content", movie.string(), "--input", (work.path() / "events.json").string(), "--screenshots",
         (work.path() / "shots").string()},
        {"ASAN_OPTIONS=detect_leaks=0"});
    EXPECT_EQ(program.status, 0) << program.err;
    // The program mixes its trace lines, each prefixed with "<Trace> ", into other output, so only
    // that line is looked for. lumiq-play's output must match exactly.
    EXPECT_NE(program.out.find("<Trace> found 8192 of 16384\n"), std::string::npos) << program.out;
}

}  // namespace
