// CLumiqHalWin32's debug output: the engine's lines reach LogMessage.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "lumiq/codepage.h"
#include "lumiq/hal_win32.h"

namespace {

constexpr int kDebugArguments = 4;

// printf's %s, %c, %d, %i, %u, %x, %X and %% over the four pointer-sized arguments; anything else
// (flags, widths, other conversions, a fifth argument) is copied as it stands. The arguments
// carry no types, so a conversion is never trusted beyond these, and a short argument list can
// never be read past.
std::string format_debug_line(const char* format, const uintptr_t (&args)[kDebugArguments]) {
    std::string out;
    int next = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%' || p[1] == '\0') {
            out += *p;
            continue;
        }
        const char conversion = p[1];
        if (conversion == '%') {
            out += '%';
            ++p;
            continue;
        }
        const bool known = conversion == 's' || conversion == 'c' || conversion == 'd' || conversion == 'i' ||
                           conversion == 'u' || conversion == 'x' || conversion == 'X';
        if (!known || next == kDebugArguments) {
            out += '%';
            continue;
        }
        const uintptr_t a = args[next++];
        ++p;
        char number[24];
        switch (conversion) {
            case 's':
                out += a != 0 ? reinterpret_cast<const char*>(a) : "(null)";
                continue;
            case 'c':
                out += static_cast<char>(a);
                continue;
            case 'd':
            case 'i':
                std::snprintf(number, sizeof number, "%" PRId32, static_cast<int32_t>(static_cast<uint32_t>(a)));
                break;
            case 'u':
                std::snprintf(number, sizeof number, "%" PRIu32, static_cast<uint32_t>(a));
                break;
            default:
                std::snprintf(number, sizeof number, conversion == 'x' ? "%" PRIx32 : "%" PRIX32,
                              static_cast<uint32_t>(a));
                break;
        }
        out += number;
    }
    return out;
}

}  // namespace

void CLumiqHalWin32::misc_debugOut(uint8_t, const char* format, uintptr_t a0, uintptr_t a1, uintptr_t a2,
                                   uintptr_t a3) {
    if (format == nullptr) return;
    const uintptr_t args[kDebugArguments] = {a0, a1, a2, a3};
    const std::string line = format_debug_line(format, args);
    if (line.size() >= INT32_MAX) return;
    // Trace texts come in the device's code page; a byte never becomes more than one UTF-16 unit.
    std::u16string text(line.size() + 1, u'\0');
    const int n =
        MultiByte2WideChar(line.data(), static_cast<int>(line.size()), text.data(), static_cast<int>(text.size()));
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    LogMessage(text.c_str());
}
