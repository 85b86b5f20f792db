// The script compiler: ActionScript 2 source to the action bytes of one DoAction or DoInitAction
// body, for content of version 6 to 8.
//
// The language: var, numbers, strings (UTF-8, escapes), booleans, null, undefined; every
// arithmetic, comparison, logical and bitwise operator with its precedence, assignment operators,
// ++ and --, ?:, the comma operator; if, while, do-while, for, for-in, break, continue, return,
// switch, with, try/catch/finally, throw; function declarations (defined before the body's first
// statement) and expressions with closures; object and array literals, members, calls, new, this,
// typeof, delete, instanceof; type annotations are read and dropped. trace, getTimer, int, the
// timeline functions (stop, play, gotoAndStop, call, ...), getURL, fscommand and the older global
// functions (eval, set, random, getProperty, loadMovie, ...) become their own actions unless the
// program declares that name. Not in the language: classes and interfaces, super, labels, get
// and set accessors. A break or continue may not leave a try or with block (the action format runs
// them as blocks of their own).
//
// Functions are DefineFunction2; their parameters and variables live in registers unless an inner
// function or a with block could look them up by name. Strings pushed more than once go to a
// constant pool in front of the code.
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
