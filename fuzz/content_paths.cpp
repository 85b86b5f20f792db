// File names from content (loadMovie targets, sound and image files, the data files it names)
// resolved inside the program folder, as UTF-8 and as UTF-16, and file patterns matched against
// names. The first byte splits the rest into a pattern and a name. A name either is refused or
// resolves to a path inside the program folder with no ".." left in it; nothing may crash, hang
// or over-read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void check_inside(const std::optional<std::filesystem::path>& resolved, const std::filesystem::path& folder) {
    if (!resolved) return;
    const std::filesystem::path normal = resolved->lexically_normal();
    const std::filesystem::path relative = normal.lexically_relative(folder);
    check(!relative.empty());
    for (const auto& part : relative) check(part != "..");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    static const platform::FileSystem files("/opt/tramwise");
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    check_inside(files.resolve_content_path(rest), files.program_folder());
    std::u16string wide;
    for (size_t i = 0; i + 1 < rest.size(); i += 2)
        wide.push_back(static_cast<char16_t>(static_cast<uint8_t>(rest[i]) | static_cast<uint8_t>(rest[i + 1]) << 8));
    check_inside(files.resolve_content_path(wide), files.program_folder());
    const size_t split = rest.empty() ? 0 : data[0] % (rest.size() + 1);
    platform::wildcard_match(rest.substr(0, split), rest.substr(split));
    return 0;
}
