// A command of the content sent to the program's host object the way the content sends it.
#pragma once

#include <string>

#include "app/shell/SubwayHal.h"

namespace program_test {

// The command's answer; "<none>" when the command leaves the result alone.
inline std::u16string HostCommand(CSubwayHal* host, const char16_t* name, const char16_t* argument = u"") {
    lqStringEx command(host, name);
    lqStringEx text(host, argument);
    _lqString result{};
    host->command_call(command.GetLqString(), text.GetLqString(), &result);
    if (result.encoding != LQ_STRING_UTF16 || result.text == nullptr) return u"<none>";
    return std::u16string(static_cast<const char16_t*>(result.text), result.length);
}

}  // namespace program_test
