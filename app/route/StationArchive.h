#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Minimal reader of "StationInfo.zip": walks the local file headers from the start of the file,
// selects an entry by name and copies its stored bytes. Stored entries only: nothing is inflated,
// no CRC is checked and the central directory is never read. A reader serves one request and is
// discarded.

// One local header found by the walk.
struct ZipEntry {
    uint32_t size = 0;         // uncompressed size from the header: the stored byte count
    uint16_t nameLength = 0;   // n, as written in the header
    uint16_t extraLength = 0;  // m
    uint32_t dataOffset = 0;   // file offset of the entry data
    char name[260] = {};       // the name without a leading "/", zero-terminated (cut when longer)
};

class CStationZip {
public:
    static constexpr int kMaxEntries = 1000;
    // Bytes read per header: 30 fixed bytes and room for a 256-byte name.
    static constexpr size_t kHeaderBlock = 286;
    static constexpr size_t kPathUnits = 260;

    CStationZip();
    ~CStationZip();
    CStationZip(const CStationZip&) = delete;
    CStationZip& operator=(const CStationZip&) = delete;

    // Parses the local header at cursor (available bytes of the header block) into entry, with
    // headerOffset the file offset of the cursor; on success headerOffset moves to the next header.
    // Answers 1, leaving headerOffset alone, when the bytes are not a complete local header or the
    // entry's data does not lie inside the first fileSize bytes and below 4 GiB.
    int ReadLocalHeader(ZipEntry& entry, const unsigned char* cursor, size_t available, uint64_t& headerOffset,
                        uint64_t fileSize) const;

    // The first entry, in archive order, whose name begins with the given code page 949 name;
    // selects it for SzTrans. Null (and nothing selected) when none does.
    ZipEntry* FindEntry(const char* name);

    int EntryCount() const { return entryCount_; }
    const ZipEntry* Entry(int index) const;
    const char16_t* ArchivePath() const { return archivePath_; }
    uint32_t SelectedSize() const { return selectedSize_; }

private:
    friend int CPelluxExt_LoadZipHeaderFromFont(CStationZip& reader, const char16_t* path);
    friend size_t SzTrans(CStationZip& reader, const ZipEntry* entry, void* destination, size_t length);

    std::vector<ZipEntry> entries_;  // the table of kMaxEntries slots once a walk has run
    int entryCount_ = 0;
    char16_t archivePath_[kPathUnits] = {};
    uint32_t selectedOffset_ = 0;
    uint32_t selectedSize_ = 0;
    uint64_t readPosition_ = 0;
};

// Walks the headers of the archive at path (UTF-16, at most 259 units) into the reader's table.
// 0 when the walk ran (also when it stopped early at a damaged header); 1 when the path does not
// fit, the table cannot be allocated or the file cannot be opened.
int CPelluxExt_LoadZipHeaderFromFont(CStationZip& reader, const char16_t* path);

// Copies up to length bytes of the selected entry, from where the last copy stopped, into
// destination. Answers the bytes copied: 0 when entry is not one of the reader's table slots
// or the archive cannot be opened; fewer than asked at the end of the file. Never reads beyond
// the selected entry.
size_t SzTrans(CStationZip& reader, const ZipEntry* entry, void* destination, size_t length);

// UTF-16 path to the UTF-8 bytes the file system takes; unpaired surrogates become U+FFFD.
void StationArchivePathToUtf8(const char16_t* path, std::vector<char>& out);
