/*
 * Opens the path without following a link or blocking, checks through the same descriptor that it
 * is a regular file of 1 to `max_bytes` bytes, and reads it whole.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

std::optional<std::vector<uint8_t>> read_regular_file(const std::filesystem::path& file, uint64_t max_bytes) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // The size is taken from the open descriptor, so the file checked is the file read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<uint64_t>(st.st_size) > max_bytes) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        // End of file or any error other than EINTR ends the read; a file that shrank keeps only
        // the bytes read, and none read gives nothing.
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

}  // namespace platform
