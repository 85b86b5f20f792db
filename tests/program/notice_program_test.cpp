// The message-box program shows a notice the program writes as it was written: a file name's
// '_', a '^' and a '\' reach the reader unchanged, blanks stay blanks (the program itself, without
// a display, prints the notice under its title).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/MessageBox.h"
#include "platform/headless/recording_launcher.h"
#include "platform/utf.h"
#include "program_fixtures.h"

using namespace program_test;

namespace {

TEST(NoticeProgramTest, ANoticeOfTheProgramShowsItsTextAsWritten) {
    const std::string cases[] = {
        "/home/user/V_Tramwise.kpx cannot be played",
        "a__b ^c\\_ d\\",
        "지하철_노선 안내",
    };
    for (const std::string& text : cases) {
        platform::RecordingProgramLauncher launcher;
        ShowNotiqMessage(launcher, kNotiqNoButtons, u"제목", NotiqLiteralText(platform::utf8_to_utf16(text)), 10);
        ASSERT_EQ(launcher.calls().size(), 1u);
        std::vector<std::string> arguments = {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                                              (kBuiltProgramFolder / "Notiq2").string()};
        for (const std::string& a : launcher.calls()[0].arguments) arguments.push_back(a);
        const ProcessResult shown = RunProcess("/usr/bin/env", arguments);
        ASSERT_EQ(shown.status, 0) << shown.err;
        EXPECT_EQ(shown.out, "[제목]\n" + text + "\n") << text;
    }
}

}  // namespace
