/*
 * Keeps added entries in memory and lays them out as an archive only when Finish is called. Each
 * entry becomes a local header, its name, extra field and data exactly as given, followed, if
 * asked, by a central directory and end record. No compression is done here; the method number is
 * only written into the headers. The first pass records each entry's offset and CRC for the
 * directory to reuse. EntryOptions can put a size or name length into the headers that differs
 * from the real one, and every field is little-endian.
 */
#include "tools/zipwriter/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

namespace {

// 1980-01-01 00:00 in DOS form: fixed so that the packed archive is reproducible.
constexpr uint16_t kDosTime = 0;
constexpr uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr uint16_t kVersionNeeded = 10;  // 1.0: stored entries, no extensions

// Little-endian: 0x1234 is written as 34 12.
void put16(std::string& out, uint32_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

// Low half first, so the signature 0x04034B50 comes out as the bytes 50 4B 03 04.
void put32(std::string& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

uint32_t crc_of(std::string_view data) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes lengths as uInt; feed large data in pieces.
    size_t done = 0;
    while (done < data.size()) {
        // Pieces of at most 2^30 bytes fit in zlib's uInt length.
        size_t piece = std::min<size_t>(data.size() - done, 1u << 30);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data() + done), static_cast<uInt>(piece));
        done += piece;
    }
    return static_cast<uint32_t>(crc);
}

}  // namespace

void ZipWriter::Add(std::string name, std::string_view data) { Add(std::move(name), data, EntryOptions{}); }

void ZipWriter::Add(std::string name, std::string_view data, const EntryOptions& options) {
    // The data is copied, so the caller's buffer may go away before Finish.
    entries_.push_back(Entry{std::move(name), std::string(data), options});
}

std::string ZipWriter::Finish(bool centralDirectory) const {
    std::string out;
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> crcs;
    for (const Entry& e : entries_) {
        offsets.push_back(static_cast<uint32_t>(out.size()));
        uint32_t crc = crc_of(e.data);
        crcs.push_back(crc);
        // An override replaces both size fields, but the real data is still written in full.
        uint32_t size = e.options.sizeField.value_or(static_cast<uint32_t>(e.data.size()));
        // The name length override reaches only the local header; the central directory always
        // writes the real length.
        uint16_t nameLength = e.options.nameLengthField.value_or(static_cast<uint16_t>(e.name.size()));
        put32(out, 0x04034B50);
        put16(out, kVersionNeeded);
        put16(out, 0);  // flags: names are code page 949, so the UTF-8 bit stays clear
        put16(out, e.options.method);
        put16(out, kDosTime);
        put16(out, kDosDate);
        put32(out, crc);
        put32(out, size);
        put32(out, size);
        put16(out, nameLength);
        put16(out, static_cast<uint32_t>(e.options.extra.size()));
        out += e.name;
        out += e.options.extra;
        out += e.data;
    }
    if (!centralDirectory) return out;

    uint32_t directoryOffset = static_cast<uint32_t>(out.size());
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        uint32_t size = e.options.sizeField.value_or(static_cast<uint32_t>(e.data.size()));
        put32(out, 0x02014B50);
        // High byte 3 marks Unix as the host, the low byte the version, giving 0x030A.
        put16(out, 0x0300 | kVersionNeeded);  // made by: Unix
        put16(out, kVersionNeeded);
        put16(out, 0);
        put16(out, e.options.method);
        put16(out, kDosTime);
        put16(out, kDosDate);
        put32(out, crcs[i]);
        put32(out, size);
        put32(out, size);
        put16(out, static_cast<uint32_t>(e.name.size()));
        put16(out, 0);  // no extra field in the directory
        put16(out, 0);  // no comment
        put16(out, 0);  // disk
        put16(out, 0);  // internal attributes
        // Unix mode 0100644, a regular file with rw-r--r--, goes in the upper half of the external
        // attributes.
        put32(out, 0100644u << 16);
        put32(out, offsets[i]);
        out += e.name;
    }
    uint32_t directorySize = static_cast<uint32_t>(out.size()) - directoryOffset;
    // End record: disk numbers 0, the entry count for this disk and in total, then the directory's
    // size and offset and an empty comment.
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<uint32_t>(entries_.size()));
    put16(out, static_cast<uint32_t>(entries_.size()));
    put32(out, directorySize);
    put32(out, directoryOffset);
    put16(out, 0);
    return out;
}

bool ZipWriter::WriteFile(const std::string& path, std::string_view bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The file is closed even after a short write, and a failing close also fails the call, since
    // buffered data can be lost there.
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}
