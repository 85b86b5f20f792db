// The input-event lists of the headless player and of the program's headless form (JSON in the
// conformance input format). Any text either parses into steps or is refused with a reason;
// nothing may crash, hang or over-read, however deep or long it is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/headless/input_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<InputStep> steps;
    std::string error;
    if (!parse_input_script(text, &steps, &error) && error.empty()) std::abort();
    return 0;
}
