#include "platform/process.h"

namespace platform {

bool is_plain_program_name(std::string_view program) {
    if (program.empty() || program == "." || program == "..") return false;
    for (char c : program) {
        if (c == '/' || c == '\\' || c == '\0') return false;
    }
    return true;
}

}  // namespace platform
