// Reading a whole small file that outside input names (a ringtone, a sound).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace platform {

// The bytes of `file` when it is a regular file (a link is not followed) of 1 to `max_bytes`
// bytes; nothing otherwise. Opened without blocking, so naming a FIFO or a device cannot hang
// the caller, and never read past `max_bytes`.
std::optional<std::vector<uint8_t>> read_regular_file(const std::filesystem::path& file, uint64_t max_bytes);

}  // namespace platform
