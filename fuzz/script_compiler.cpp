// Arbitrary source text through the script compiler (lexer, parser, code generator): it must
// answer with code or an error, never crash or hang, whatever the nesting or size of the input.
// Code it produces is not run here (the action target covers the interpreter).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "script_compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    const ascript::CompileResult r = ascript::compile_script(source, "fuzz.as");
    // An accepted program always ends with the End action.
    if (r.ok && (r.code.empty() || r.code.back() != 0)) __builtin_trap();
    return 0;
}
