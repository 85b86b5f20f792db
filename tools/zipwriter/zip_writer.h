#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Writes zip archives of stored (uncompressed) entries, byte for byte as the station-information
// reader expects them: local headers in the order added, then a central directory and its end
// record. Fixture builders use the per-entry overrides to write archives that lie about
// themselves; the packer never sets them.
class ZipWriter {
public:
    struct EntryOptions {
        std::string extra;                        // extra field after the name in the local header
        std::optional<uint32_t> sizeField;        // stored in place of the real size (offsets 18, 22)
        std::optional<uint16_t> nameLengthField;  // stored in place of the real name length (offset 26)
        uint16_t method = 0;                      // 0 stored; other values only label the entry
    };

    // name: raw bytes as they go into the archive (code page 949 for station entries).
    void Add(std::string name, std::string_view data);
    void Add(std::string name, std::string_view data, const EntryOptions& options);

    // The archive bytes; without the central directory when asked, as some writers leave it out.
    std::string Finish(bool centralDirectory = true) const;

    size_t EntryCount() const { return entries_.size(); }

    // Writes bytes to path; false (with nothing promised about the file) when it cannot.
    static bool WriteFile(const std::string& path, std::string_view bytes);

private:
    struct Entry {
        std::string name;
        std::string data;
        EntryOptions options;
    };
    std::vector<Entry> entries_;
};
