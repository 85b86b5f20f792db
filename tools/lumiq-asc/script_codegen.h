// Code generation: a parsed program to action bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "script_ast.h"

namespace ascript {

struct CodegenError {
    SourcePos pos;
    std::string message;
};

// The action bytes of the program, ending with End; false with *error set when the program uses
// something that cannot be written (break outside a loop, a function body or a jump beyond the
// 16-bit sizes of the action format, too many registers).
bool generate_code(const Node& program, std::vector<uint8_t>* out, CodegenError* error);

}  // namespace ascript
