/*
 * Opens files on descriptors, matches names against wildcard patterns, lists folders, reads whole
 * files and resolves content names inside the program folder. File holds one descriptor; open and
 * open_inside both end in open_with, which closes any descriptor already held, so a File can be
 * reopened without an explicit close. open_inside first refuses names that climb or are absolute,
 * then compares the real path of the target with the folder's real path before it opens anything.
 * resolve_content_path works on the name alone and never touches the disk.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <iterator>

#include "platform/utf.h"

namespace platform {

File::~File() { close(); }

// The moved-from File is left at -1, so its destructor and close do nothing.
File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        // The descriptor held before is closed first; the self-check keeps a file from closing the
        // descriptor it is about to keep.
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

namespace {

// Whether `inner` lies strictly below `outer`; both are real paths.
bool lies_below(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    // Walks both paths component by component. For outer "/a/b" and inner "/a/b/c" the components
    // "/", "a" and "b" match and `i` is left on "c", so the answer is true; inner "/a/b" itself
    // leaves `i` at its end and answers false.
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        // A trailing separator shows as an empty last component.
        if (o->empty() && std::next(o) == outer.end()) break;
        if (i == inner.end() || *i != *o) return false;
    }
    return i != inner.end();
}

}  // namespace

bool File::open(const std::filesystem::path& path, FileMode mode, int* error) {
    return open_with(path, mode, 0, error);
}

bool File::open_inside(const std::filesystem::path& folder, const std::filesystem::path& relative, FileMode mode,
                       int* error) {
    close();
    // The name is checked as written before any resolving: empty, absolute, drive-named or
    // ".."-holding names never reach the file system.
    const bool lexically_inside =
        !relative.empty() && relative.is_relative() && !relative.has_root_name() &&
        std::none_of(relative.begin(), relative.end(), [](const std::filesystem::path& part) { return part == ".."; });
    std::error_code ec;
    // canonical fails when the folder does not exist, and that failure refuses the open through
    // `ec`.
    const std::filesystem::path real_folder = std::filesystem::canonical(folder, ec);
    // The links of the part that exists are followed; a part still to be created is appended as
    // written, which cannot climb since it holds no "..".
    const std::filesystem::path real = lexically_inside && !ec
                                           ? std::filesystem::weakly_canonical(real_folder / relative, ec)
                                           : std::filesystem::path();
    // `*error` gets the file system's own code when resolving failed and EACCES when only the name
    // or the containment check refused it.
    if (!lexically_inside || ec || !lies_below(real, real_folder)) {
        if (error != nullptr) *error = ec ? ec.value() : EACCES;
        return false;
    }
    // O_NOFOLLOW makes the open fail if the last component was swapped for a link after the check.
    return open_with(real, mode, O_NOFOLLOW, error);
}

bool File::open_with(const std::filesystem::path& path, FileMode mode, int extra_flags, int* error) {
    close();
    // O_CLOEXEC keeps the descriptor out of any child process the program starts.
    int flags = O_CLOEXEC | extra_flags;
    switch (mode) {
        case FileMode::read:
            flags |= O_RDONLY;
            break;
        case FileMode::write:
            flags |= O_WRONLY | O_CREAT | O_TRUNC;
            break;
        case FileMode::read_write:
            flags |= O_RDWR;
            break;
        case FileMode::append:
            flags |= O_WRONLY | O_CREAT | O_APPEND;
            break;
        case FileMode::create_new:
            flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
            break;
    }
    do {
        // The 0644 permissions only matter when the open creates the file; an open cut short by a
        // signal is retried.
        fd_ = ::open(path.c_str(), flags, 0644);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        if (error != nullptr) *error = errno;
        return false;
    }
    // A folder opens for reading on Linux but is no file to the program.
    struct stat info {};
    // A failed fstat is reported as EISDIR too, and the descriptor is closed so the File is left
    // closed.
    if (::fstat(fd_, &info) != 0 || S_ISDIR(info.st_mode)) {
        if (error != nullptr) *error = EISDIR;
        close();
        return false;
    }
    return true;
}

int64_t File::read(void* buffer, size_t count) {
    // A null buffer is allowed only for a zero count, which reads nothing and returns 0.
    if (fd_ < 0 || (buffer == nullptr && count != 0)) return -1;
    size_t done = 0;
    while (done < count) {
        // Each call is capped at INT_MAX bytes; the loop keeps reading until the count is met or
        // the file ends, so only the end of the file gives a short count.
        const size_t chunk = std::min<size_t>(count - done, static_cast<size_t>(INT_MAX));
        const ssize_t n = ::read(fd_, static_cast<char*>(buffer) + done, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        // A zero-byte read is the end of the file.
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

int64_t File::write(const void* buffer, size_t count) {
    if (fd_ < 0 || (buffer == nullptr && count != 0)) return -1;
    size_t done = 0;
    while (done < count) {
        // Same chunking and EINTR retry as read; a partial write is continued from where it
        // stopped.
        const size_t chunk = std::min<size_t>(count - done, static_cast<size_t>(INT_MAX));
        const ssize_t n = ::write(fd_, static_cast<const char*>(buffer) + done, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

int64_t File::seek(int64_t offset, SeekOrigin origin) {
    if (fd_ < 0) return -1;
    const int whence = origin == SeekOrigin::begin ? SEEK_SET : origin == SeekOrigin::current ? SEEK_CUR : SEEK_END;
    // lseek itself refuses a position before the start, which comes back as -1.
    const off_t position = ::lseek(fd_, static_cast<off_t>(offset), whence);
    return position < 0 ? -1 : static_cast<int64_t>(position);
}

int64_t File::size() const {
    if (fd_ < 0) return -1;
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return -1;
    return static_cast<int64_t>(info.st_size);
}

void File::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool wildcard_match(std::string_view pattern, std::string_view name) {
    // Only ASCII letters are folded to lower case; other bytes, UTF-8 included, must match
    // exactly.
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // Greedy match with one backtrack point: the last '*' seen.
    size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && fold(pattern[p]) == fold(name[n])))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::optional<std::vector<uint8_t>> read_whole_file(const std::filesystem::path& path, uint64_t max_bytes) {
    // Asked first, so that a pipe or device is not opened (a pipe's open waits for a writer).
    std::error_code ec;
    // is_regular_file follows a link, so a link to a regular file is read.
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    File file;
    if (!file.open(path, FileMode::read)) return std::nullopt;
    const int64_t size = file.size();
    // The size check comes before the buffer is allocated, so an oversized file costs no memory.
    if (size < 0 || static_cast<uint64_t>(size) > max_bytes) return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // A file that changes size while it is read is no whole file.
    uint8_t past_end = 0;
    // The second one-byte read must find the end; a file that grew after fstat fails it. An empty
    // file gives an empty vector.
    if (file.read(bytes.data(), bytes.size()) != size || file.read(&past_end, 1) != 0) return std::nullopt;
    return bytes;
}

std::optional<std::vector<DirectoryEntry>> list_directory(const std::filesystem::path& folder,
                                                          std::string_view pattern) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::vector<DirectoryEntry> entries;
    // Errors from advancing the iterator land in `ec` and end the listing with nothing, not with a
    // partial list.
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return std::nullopt;
        DirectoryEntry entry;
        entry.name = it->path().filename().string();
        // The pattern is applied before the entry's status is asked for, so filtered names cost no
        // stat.
        if (!pattern.empty() && !wildcard_match(pattern, entry.name)) continue;
        std::error_code status_error;
        // is_directory follows links, so a link to a folder is listed as a folder.
        entry.is_directory = it->is_directory(status_error);
        if (!entry.is_directory) {
            const auto size = it->file_size(status_error);
            // A size that cannot be read is listed as 0 rather than failing the listing.
            entry.size = status_error ? 0 : static_cast<uint64_t>(size);
        }
        entries.push_back(std::move(entry));
    }
    if (ec) return std::nullopt;
    // Names are compared byte by byte, with case, whatever the pattern's folding.
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return entries;
}

std::filesystem::path executable_folder() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // The link's parent is taken as read; an empty path comes back when it cannot be read.
    if (ec) return {};
    return exe.parent_path();
}

bool make_folder(const std::filesystem::path& folder, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // A file of the folder's own name is no error to create_directories.
    if (!ec && !std::filesystem::is_directory(folder, ec)) ec = std::make_error_code(std::errc::not_a_directory);
    if (!ec) return true;
    if (error != nullptr) *error = "cannot create " + folder.string() + ": " + ec.message();
    return false;
}

FileSystem::FileSystem() : program_folder_(executable_folder()) {}

FileSystem::FileSystem(std::filesystem::path program_folder) : program_folder_(std::move(program_folder)) {}

std::optional<std::filesystem::path> FileSystem::resolve_content_path(std::string_view name) const {
    if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
    // A leading separator of either kind makes the name absolute.
    if (name.front() == '/' || name.front() == '\\') return std::nullopt;
    // A drive letter makes a phone path absolute ("C:x" is relative to that drive's folder).
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
        return std::nullopt;
    }
    std::filesystem::path result = program_folder_;
    size_t start = 0;
    // Both separators split the name. Empty and "." components are dropped, so "img\\.\\x.png" and
    // "img//x.png" both give program_folder/img/x.png, and a name of "." alone gives the program
    // folder itself; the loop runs to size inclusive so the last component, even an empty one, is
    // seen.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view component = name.substr(start, end - start);
        if (component == "..") return std::nullopt;
        if (!component.empty() && component != ".") result /= std::string(component);
        start = end + 1;
    }
    return result;
}

std::optional<std::filesystem::path> FileSystem::resolve_content_path(std::u16string_view name) const {
    // The strict conversion fails on unpaired surrogates, which refuses the name.
    const std::optional<std::string> utf8 = utf16_to_utf8_strict(name);
    if (!utf8) return std::nullopt;
    return resolve_content_path(std::string_view(*utf8));
}

}  // namespace platform
