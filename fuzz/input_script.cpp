// Arbitrary bytes as lumiq-play's input file (the conformance input format): parsed into steps.
// Nothing may crash, hang or over-read; a file that parses gives steps whose pointer positions
// are bounded and whose typed text is never empty.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "input_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<InputStep> steps;
    std::string error;
    if (!parse_input_script(text, &steps, &error)) return 0;
    for (const InputStep& s : steps) {
        if (s.x < -1000000 || s.x > 1000000 || s.y < -1000000 || s.y > 1000000) std::abort();
        if (s.kind == InputKind::TextInput && s.text.empty()) std::abort();
    }
    return 0;
}
