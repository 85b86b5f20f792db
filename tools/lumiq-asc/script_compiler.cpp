/*
 * Runs lexing, parsing and code generation in order and returns at the first stage that fails,
 * copying that stage's position and message into the result; ok is set only when all three stages
 * succeed.
 */
#include "script_compiler.h"

#include "script_codegen.h"
#include "script_lexer.h"
#include "script_parser.h"

namespace ascript {

std::string CompileError::text() const {
    return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": error: " + message;
}

CompileResult compile_script(std::string_view source, std::string_view file_name, uint32_t first_line) {
    CompileResult result;
    result.error.file = std::string(file_name);
    auto fail = [&](SourcePos pos, const std::string& message) {
        result.error.line = pos.line + (first_line > 0 ? first_line - 1 : 0);
        result.error.column = pos.column;
        result.error.message = message;
        return result;
    };
    std::vector<Token> tokens;
    LexError lex_error;
    if (!lex_source(source, &tokens, &lex_error)) return fail(lex_error.pos, lex_error.message);
    ParseError parse_error;
    NodePtr program = parse_program(tokens, &parse_error);
    if (!program) return fail(parse_error.pos, parse_error.message);
    CodegenError codegen_error;
    if (!generate_code(*program, &result.code, &codegen_error)) return fail(codegen_error.pos, codegen_error.message);
    result.ok = true;
    return result;
}

}  // namespace ascript
