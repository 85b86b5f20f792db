// The script compiler: ActionScript 2 source (a subset: statements, operators, functions and
// closures, objects and arrays, exceptions) to the action bytes of one DoAction or DoInitAction
// body, for content of version 6 to 8 (functions are DefineFunction2, local variables live in
// registers where no inner function can see them).
//
// Errors name the file, line and column: "menu.as:12:5: error: expected ')' but found ';'".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ascript {

struct CompileError {
    std::string file;
    uint32_t line = 0;
    uint32_t column = 0;
    std::string message;

    // "file:line:column: error: message"
    std::string text() const;
};

struct CompileResult {
    bool ok = false;
    std::vector<uint8_t> code;  // ends with the End action
    CompileError error;
};

// `first_line` is the line number of the source's first line in the file it came from (a script
// cut out of a larger file keeps the file's line numbers).
CompileResult compile_script(std::string_view source, std::string_view file_name, uint32_t first_line = 1);

}  // namespace ascript
