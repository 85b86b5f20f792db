// Tokens of the script language (an ActionScript 2 subset): identifiers, keywords, numbers,
// strings (UTF-8, escapes resolved), punctuators. Every token knows its line and column (both
// 1-based, the column counted in bytes) and whether a line break came before it, which the parser
// needs to end a statement without a semicolon.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ascript {

enum class TokenKind : uint8_t { End, Identifier, Keyword, Number, String, Punct };

struct SourcePos {
    uint32_t line = 1;
    uint32_t column = 1;
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;   // identifier, keyword or punctuator spelling; a string's decoded bytes
    double number = 0;  // Number tokens
    SourcePos pos;
    bool newline_before = false;
};

struct LexError {
    SourcePos pos;
    std::string message;
};

// Splits the whole source; false with *error set at the first malformed token (unterminated
// string or comment, bad escape, a zero character inside a string, a character the language does
// not use). The token list always ends with an End token when the result is true.
bool lex_source(std::string_view source, std::vector<Token>* tokens, LexError* error);

// The reserved words of the language, including those it refuses with a message ("class").
bool is_keyword(std::string_view word);

}  // namespace ascript
