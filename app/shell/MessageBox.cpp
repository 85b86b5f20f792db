#include "app/shell/MessageBox.h"

#include <string>
#include <vector>

#include "platform/utf.h"

int ShowNotiqMessage(platform::ProgramLauncher& launcher, int type, std::u16string_view title, std::u16string_view text,
                     std::uint32_t timeoutMs) {
    // The fields of the program's command line in their order: type, title (twice: caption and
    // heading), the text closed by '^', the two button labels of a question, the time-out. Each
    // is one argument, so blanks or quotes in a title never split or re-order the fields.
    std::vector<std::string> arguments;
    if (type == kNotiqNoButtons || type == kNotiqTwoButtons) {
        const std::string caption = platform::utf16_to_utf8(title);
        arguments.push_back(std::to_string(type));
        arguments.push_back(caption);
        arguments.push_back(caption);
        arguments.push_back(platform::utf16_to_utf8(text) + "^");
        if (type == kNotiqTwoButtons) {
            arguments.push_back(platform::utf16_to_utf8(u"확인"));
            arguments.push_back(platform::utf16_to_utf8(u"취소"));
        }
        arguments.push_back(std::to_string(timeoutMs));
    }
    const std::vector<std::string> events = {kNotiqEventButton1, kNotiqEventButton2, kNotiqEventCancel,
                                             kNotiqEventTimeout};
    const std::uint32_t wait =
        timeoutMs > UINT32_MAX - kNotiqAnswerGraceMs ? UINT32_MAX : timeoutMs + kNotiqAnswerGraceMs;
    const int answer = launcher.run_and_wait(kNotiqProgram, arguments, events, wait);
    return answer == 0 ? kNotiqFirstButton : kNotiqOther;
}

std::u16string NotiqLiteralText(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (const char16_t c : text) {
        if (c == u' ') {
            out.push_back(u'_');
            continue;
        }
        if (c == u'_' || c == u'^' || c == u'\\') out.push_back(u'\\');
        out.push_back(c);
    }
    return out;
}
