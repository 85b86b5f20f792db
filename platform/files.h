// Files and the program folder. Content names files relative to the program's folder; those
// names go through FileSystem::resolve_content_path, which refuses (never rewrites) a name that
// could leave the folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class FileMode {
    read,        // existing file, reading
    write,       // created or truncated, writing
    read_write,  // existing file, reading and writing
    append,      // created when missing, writes go to the end
    create_new,  // created for writing; refused when the name exists already, even as a link
};

enum class SeekOrigin { begin, current, end };

// An open file; closed by close() or the destructor. Movable, not copyable.
class File {
public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // False (and `*error` an errno value when given) when the file cannot be opened.
    bool open(const std::filesystem::path& path, FileMode mode, int* error = nullptr);
    // The same for `relative` (no "..", not absolute) inside `folder`, only when the file it names,
    // symbolic links followed, still lies inside the folder's real path: a link that leads out of
    // the folder is refused (EACCES), and the last component is opened without following a link.
    bool open_inside(const std::filesystem::path& folder, const std::filesystem::path& relative, FileMode mode,
                     int* error = nullptr);
    bool is_open() const { return fd_ >= 0; }
    // Bytes read (fewer only at the end of the file), or -1.
    int64_t read(void* buffer, size_t count);
    // Bytes written (all of them), or -1.
    int64_t write(const void* buffer, size_t count);
    // The new position, or -1 (a position before the start is refused).
    int64_t seek(int64_t offset, SeekOrigin origin);
    int64_t size() const;
    void close();

private:
    bool open_with(const std::filesystem::path& path, FileMode mode, int extra_flags, int* error);

    int fd_ = -1;
};

struct DirectoryEntry {
    std::string name;  // UTF-8 as the file system holds it
    bool is_directory = false;
    uint64_t size = 0;
};

// Entries of a folder (without "." and ".."), sorted by name. `pattern` filters names with '*'
// and '?', letters compared without case as the phone's file system does; empty keeps all.
// Nothing when the folder cannot be read.
std::optional<std::vector<DirectoryEntry>> list_directory(const std::filesystem::path& folder,
                                                          std::string_view pattern = {});

// '*' any run, '?' one character (byte), ASCII letters without case. Linear in the lengths.
bool wildcard_match(std::string_view pattern, std::string_view name);

class FileSystem {
public:
    // The program folder is the executable's folder.
    FileSystem();
    // Tests and tools name the program folder themselves.
    explicit FileSystem(std::filesystem::path program_folder);

    const std::filesystem::path& program_folder() const { return program_folder_; }
    void set_program_folder(std::filesystem::path folder) { program_folder_ = std::move(folder); }

    // A file name from content, '/' or '\' separated, resolved inside the program folder.
    // Refused (nothing): empty names, absolute names ("/x", "\x", "C:x"), any ".." component,
    // embedded zero characters, and UTF-16 with unpaired surrogates.
    std::optional<std::filesystem::path> resolve_content_path(std::string_view utf8_name) const;
    std::optional<std::filesystem::path> resolve_content_path(std::u16string_view utf16_name) const;

private:
    std::filesystem::path program_folder_;
};

// The whole of a regular file of at most `max_bytes` bytes; nothing when it cannot be opened or
// read, is a folder or other non-file, or is larger.
std::optional<std::vector<uint8_t>> read_whole_file(const std::filesystem::path& path, uint64_t max_bytes);

// Folder of the running executable (from /proc/self/exe); empty when it cannot be read.
std::filesystem::path executable_folder();

// Makes `folder` and the folders above it that are missing. False when it is not a folder
// afterwards, with `*error` naming it and the system's reason: "cannot create FOLDER: REASON".
bool make_folder(const std::filesystem::path& folder, std::string* error);

}  // namespace platform
