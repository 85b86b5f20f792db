/*
 * Gathers every .xml file exactly three levels below a source root, sorts their relative paths,
 * converts each path to code page 949 and adds the file's bytes to a ZipWriter under that name. A
 * local UTF-8 decoder feeds the code page conversion, whose result is kept only if converting back
 * reproduces the decoded text. Collection finishes before any entry is added, so a walk error
 * leaves the writer untouched. A later naming or read failure stops with the earlier entries
 * already added.
 */
#include "tools/zipwriter/station_pack.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "lumiq/codepage.h"

namespace fs = std::filesystem;

namespace {

// Decodes sequences of one to four bytes; a bad lead byte, a sequence cut off at the end or a
// continuation byte outside 10xxxxxx fails the whole string. For example EA B0 80 builds 0xA, then
// 0x2B0, then U+AC00.
bool utf8_to_utf16(const std::string& in, std::u16string& out) {
    out.clear();
    size_t i = 0;
    while (i < in.size()) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        uint32_t cp;
        size_t extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else
            return false;
        // Written this way round so the subtraction cannot wrap: i is below in.size() here.
        if (extra > in.size() - i - 1) return false;
        for (size_t k = 1; k <= extra; ++k) {
            unsigned char t = static_cast<unsigned char>(in[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        i += extra + 1;
        // Code points above the BMP become a surrogate pair: U+1F600 leaves 0xF600, giving 0xD83D
        // and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return true;
}

}  // namespace

bool Utf8ToCp949(const std::string& utf8, std::string& out) {
    std::u16string wide;
    if (!utf8_to_utf16(utf8, wide)) return false;
    // Two bytes per character at most; the conversion drops unmappable characters silently, so
    // a round trip back to UTF-16 is what tells a complete conversion from a lossy one.
    std::vector<char> bytes(wide.size() * 2 + 1);
    int n =
        WideChar2MultiByte(wide.c_str(), static_cast<int>(wide.size()), bytes.data(), static_cast<int>(bytes.size()));
    std::vector<char16_t> back(wide.size() + 1);
    int m = MultiByte2WideChar(bytes.data(), n, back.data(), static_cast<int>(back.size()));
    if (m != static_cast<int>(wide.size()) || !std::equal(wide.begin(), wide.end(), back.begin())) return false;
    out.assign(bytes.data(), static_cast<size_t>(n));
    return true;
}

bool PackStationInfoTree(const std::string& root, ZipWriter& writer, std::string& error) {
    std::error_code ec;
    std::vector<std::string> sources;
    fs::recursive_directory_iterator it(root, ec), end;
    if (ec) {
        error = "cannot read " + root + ": " + ec.message();
        return false;
    }
    for (; it != end; it.increment(ec)) {
        if (ec) {
            error = "cannot walk " + root + ": " + ec.message();
            return false;
        }
        if (!it->is_regular_file()) continue;
        fs::path rel = it->path().lexically_relative(root);
        if (rel.extension() != ".xml") continue;
        // city/line/station.xml has three components; files directly under the root or nested
        // deeper are skipped.
        if (std::distance(rel.begin(), rel.end()) != 3) continue;
        sources.push_back(rel.generic_string());
    }
    // Sorting the UTF-8 paths gives byte order regardless of the order the directory walk returned
    // them.
    std::sort(sources.begin(), sources.end());

    for (const std::string& rel : sources) {
        std::string name;
        if (!Utf8ToCp949(rel, name)) {
            error = "no code page 949 form for the name " + rel;
            return false;
        }
        std::ifstream in(fs::path(root) / rel, std::ios::binary);
        if (!in.is_open()) {
            error = "cannot open " + rel;
            return false;
        }
        std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (in.bad()) {
            error = "cannot read " + rel;
            return false;
        }
        writer.Add(std::move(name), body);
    }
    return true;
}
