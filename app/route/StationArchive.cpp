#include "app/route/StationArchive.h"

#include <cstdio>
#include <cstring>
#include <new>

#include <sys/stat.h>
#include "platform/utf.h"

namespace {

constexpr unsigned char kLocalHeaderSignature[4] = {0x50, 0x4B, 0x03, 0x04};
constexpr size_t kFixedHeader = 30;
// The device read the data in chunks of this size; kept so large copies behave the same way.
constexpr size_t kReadChunk = 102400;

uint16_t read16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t read32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void debug_line(const char* text) { std::fputs(text, stderr); }

std::FILE* open_archive(const char16_t* path) {
    std::vector<char> utf8;
    StationArchivePathToUtf8(path, utf8);
    if (utf8.size() <= 1) return nullptr;
    return std::fopen(utf8.data(), "rb");
}

// RAII for the archive file so that every early answer closes it.
struct ArchiveFile {
    std::FILE* f;
    explicit ArchiveFile(std::FILE* file) : f(file) {}
    ~ArchiveFile() {
        if (f) std::fclose(f);
    }
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;
};

bool seek_to(std::FILE* f, uint64_t offset) {
    if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
}

}  // namespace

void StationArchivePathToUtf8(const char16_t* path, std::vector<char>& out) {
    const std::string utf8 = platform::utf16_to_utf8(path ? std::u16string_view(path) : std::u16string_view());
    out.assign(utf8.begin(), utf8.end());
    out.push_back('\0');
}

CStationZip::CStationZip() = default;
CStationZip::~CStationZip() = default;

const ZipEntry* CStationZip::Entry(int index) const {
    if (index < 0 || index >= entryCount_) return nullptr;
    return &entries_[static_cast<size_t>(index)];
}

int CStationZip::ReadLocalHeader(ZipEntry& entry, const unsigned char* cursor, size_t available, uint64_t& headerOffset,
                                 uint64_t fileSize) const {
    if (available < kFixedHeader || std::memcmp(cursor, kLocalHeaderSignature, 4) != 0) return 1;
    uint32_t size = read32(cursor + 22);
    uint16_t n = read16(cursor + 26);
    uint16_t m = read16(cursor + 28);

    // The header block holds at most 256 name bytes: a longer name is stored cut to what the block
    // holds, never read from beyond it. A file that ends inside the name fails the check below.
    size_t nameBytes = n;
    if (nameBytes > available - kFixedHeader) nameBytes = available - kFixedHeader;
    if (nameBytes > sizeof(entry.name) - 1) nameBytes = sizeof(entry.name) - 1;

    // Sizes and offsets come from the file: compute them in 64 bits and refuse an entry whose
    // data does not lie wholly inside the file or cannot be described by a 32-bit offset.
    uint64_t dataOffset = headerOffset + kFixedHeader + n + m;
    uint64_t next = dataOffset + size;
    if (next > fileSize || dataOffset > UINT32_MAX) return 1;

    entry.size = size;
    entry.nameLength = n;
    entry.extraLength = m;
    const unsigned char* name = cursor + kFixedHeader;
    size_t stored = nameBytes;
    if (stored > 0 && name[0] == '/') {
        ++name;
        --stored;
    }
    std::memcpy(entry.name, name, stored);
    entry.name[stored] = '\0';
    entry.dataOffset = static_cast<uint32_t>(dataOffset);
    headerOffset = next;
    return 0;
}

ZipEntry* CStationZip::FindEntry(const char* name) {
    if (entryCount_ == 0 || !name) return nullptr;
    size_t length = std::strlen(name);
    for (int i = 0; i < entryCount_; ++i) {
        ZipEntry& e = entries_[static_cast<size_t>(i)];
        // strncmp stops at the stored name's zero, so a lookup longer than the name never matches.
        if (std::strncmp(e.name, name, length) == 0) {
            selectedOffset_ = e.dataOffset;
            selectedSize_ = e.size;
            readPosition_ = 0;
            return &e;
        }
    }
    return nullptr;
}

int CPelluxExt_LoadZipHeaderFromFont(CStationZip& reader, const char16_t* path) {
    size_t units = 0;
    while (path && path[units]) {
        if (++units >= CStationZip::kPathUnits) return 1;  // would not fit: refuse, never cut
    }
    std::memcpy(reader.archivePath_, path, units * sizeof(char16_t));
    reader.archivePath_[units] = 0;

    reader.entries_.clear();
    reader.entryCount_ = 0;
    reader.selectedOffset_ = 0;
    reader.selectedSize_ = 0;
    reader.readPosition_ = 0;
    try {
        reader.entries_.assign(CStationZip::kMaxEntries, ZipEntry{});
    } catch (const std::bad_alloc&) {
        return 1;
    }

    ArchiveFile file(open_archive(reader.archivePath_));
    if (!file.f) return 1;
    struct stat info;
    if (fstat(fileno(file.f), &info) != 0 || info.st_size < 0) return 1;
    uint64_t fileSize = static_cast<uint64_t>(info.st_size);

    unsigned char block[CStationZip::kHeaderBlock];
    uint64_t header = 0;
    size_t got = std::fread(block, 1, sizeof block, file.f);
    while (reader.ReadLocalHeader(reader.entries_[static_cast<size_t>(reader.entryCount_)], block, got, header,
                                  fileSize) == 0) {
        if (++reader.entryCount_ == CStationZip::kMaxEntries) break;
        if (!seek_to(file.f, header)) {
            debug_line("[FlashDll] CPelluxExt_LoadZipHeaderFromFont SetFilePointer error \r\n");
            break;
        }
        got = std::fread(block, 1, sizeof block, file.f);
    }
    return 0;
}

size_t SzTrans(CStationZip& reader, const ZipEntry* entry, void* destination, size_t length) {
    auto at = reinterpret_cast<uintptr_t>(entry);
    auto first = reinterpret_cast<uintptr_t>(reader.entries_.data());
    if (reader.entries_.empty() || at < first || at >= first + reader.entries_.size() * sizeof(ZipEntry)) return 0;
    ArchiveFile file(open_archive(reader.archivePath_));
    if (!file.f) return 0;

    uint64_t remaining = reader.readPosition_ < reader.selectedSize_ ? reader.selectedSize_ - reader.readPosition_ : 0;
    if (length > remaining) length = static_cast<size_t>(remaining);
    if (!seek_to(file.f, uint64_t{reader.selectedOffset_} + reader.readPosition_)) {
        debug_line("[SzTrans] ER \r\n");
        return 0;
    }
    unsigned char* out = static_cast<unsigned char*>(destination);
    size_t done = 0;
    while (done < length) {
        size_t want = length - done < kReadChunk ? length - done : kReadChunk;
        size_t got = std::fread(out + done, 1, want, file.f);
        done += got;
        if (got == 0) break;
    }
    reader.readPosition_ += done;
    return done;
}
