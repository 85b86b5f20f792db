// Parser of the script language: tokens to a syntax tree. Type annotations (": Number") are read
// and dropped; function declarations stay where they were written (the code generator hoists them).
#pragma once

#include <string>
#include <vector>

#include "script_ast.h"
#include "script_lexer.h"

namespace ascript {

// Deepest syntax tree accepted: nesting beyond it (parentheses, blocks, operator chains) is
// refused, so neither the parser nor the code generator can exhaust the native stack.
constexpr uint32_t MAX_TREE_DEPTH = 300;

struct ParseError {
    SourcePos pos;
    std::string message;
};

// Null with *error set at the first syntax error.
NodePtr parse_program(const std::vector<Token>& tokens, ParseError* error);

}  // namespace ascript
