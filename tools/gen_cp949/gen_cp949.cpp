// gen_cp949 OUTPUT.cpp
//
// Writes the constant tables of the code page 949 conversion (layout in engine/api/cp949_tables.h)
// from the system's iconv, glibc's "CP949" (the Unified Hangul Code). The engine converts with
// these tables alone, so the build fails here, with a message and a non-zero exit, when iconv
// lacks the code page or answers something that cannot be code page 949.

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cp949_tables.h"

namespace {

class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts the whole input; false when iconv refuses any part of it.
    bool run(const void* in, std::size_t in_size, std::vector<unsigned char>& out) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::array<char, 16> buffer{};
        char* src = const_cast<char*>(static_cast<const char*>(in));
        std::size_t src_left = in_size;
        char* dst = buffer.data();
        std::size_t dst_left = buffer.size();
        if (iconv(cd_, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1)) return false;
        if (iconv(cd_, nullptr, nullptr, &dst, &dst_left) == static_cast<std::size_t>(-1)) return false;
        if (src_left != 0) return false;
        out.assign(buffer.data(), dst);
        return true;
    }

private:
    iconv_t cd_;
};

bool in_ks_area(unsigned lead, unsigned trail) {
    return lead >= 0xA1 && lead <= 0xFE && trail >= 0xA1 && trail <= 0xFE;
}

// The Unified Hangul Code extension: leads 0x81..0xC6; from lead 0xA1 on only below trail 0xA1,
// the rest of those rows being KS X 1001.
bool in_extension_area(unsigned lead, unsigned trail) {
    if (lead < 0x81 || lead > 0xC6 || cp949_trail_index(trail) < 0) return false;
    return lead <= 0xA0 || trail < 0xA1;
}

// The code of one UTF-16 unit, or 0 when iconv has no two-byte code for it.
std::uint16_t encode_unit(Converter& to_cp949, char16_t c) {
    const unsigned char in[2] = {static_cast<unsigned char>(c & 0xFF), static_cast<unsigned char>(c >> 8)};
    std::vector<unsigned char> out;
    if (!to_cp949.run(in, sizeof in, out) || out.size() != 2) return 0;
    return static_cast<std::uint16_t>(out[0] << 8 | out[1]);
}

// The UTF-16 unit of one two-byte code, or 0 when it has no mapping to a single BMP character.
char16_t decode_code(Converter& from_cp949, unsigned lead, unsigned trail) {
    const unsigned char in[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
    std::vector<unsigned char> out;
    if (!from_cp949.run(in, sizeof in, out) || out.size() != 2) return 0;
    const char16_t c = static_cast<char16_t>(out[0] | out[1] << 8);
    // Conversions drop what they cannot map; a replacement character or a lone surrogate in
    // the table would hand that on as text.
    if (c == 0 || c == 0xFFFD || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return c;
}

void write_array(std::ostream& os, const char* declaration, const std::vector<unsigned>& values) {
    os << declaration << " = {";
    for (std::size_t i = 0; i < values.size(); ++i) {
        os << (i % 12 == 0 ? "\n   " : "") << ' ';
        char text[16];
        std::snprintf(text, sizeof text, "0x%04X,", values[i]);
        os << text;
    }
    os << "\n};\n\n";
}

int fail(const std::string& message) {
    std::fprintf(stderr, "gen_cp949: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return fail("usage: gen_cp949 OUTPUT.cpp");
    const std::string output = argv[1];

    Converter to_cp949("CP949", "UTF-16LE");
    Converter from_cp949("UTF-16LE", "CP949");
    if (!to_cp949.ok() || !from_cp949.ok())
        return fail("iconv has no \"CP949\" converter (glibc's gconv modules are needed to build)");

    // UTF-16 to code page 949: KS X 1001 codes by presence mask, then the extension syllables.
    std::vector<unsigned> masks(kCp949KsBlockCount, 0);
    std::vector<unsigned> bases(kCp949KsBlockCount + 1, 0);
    std::vector<unsigned> ks_codes;
    std::vector<bool> ks_syllable(kCp949HangulCount, false);
    for (const Cp949KsRange& range : kCp949KsRanges) {
        for (unsigned c = range.first; c < range.end; ++c) {
            const unsigned block = range.block + (c - range.first) / 16;
            if ((c & 15) == 0) bases[block] = static_cast<unsigned>(ks_codes.size());
            const std::uint16_t code = encode_unit(to_cp949, static_cast<char16_t>(c));
            if (code == 0 || !in_ks_area(code >> 8, code & 0xFF)) continue;
            masks[block] |= 1u << (c & 15);
            ks_codes.push_back(code);
            if (c >= kCp949HangulFirst && c <= kCp949HangulLast) ks_syllable[c - kCp949HangulFirst] = true;
        }
    }
    bases[kCp949KsBlockCount] = static_cast<unsigned>(ks_codes.size());
    if (ks_codes.size() > 0xFFFF) return fail("too many KS X 1001 codes for 16-bit indexes");

    std::vector<unsigned> ext_codes;
    for (int i = 0; i < kCp949HangulCount; ++i) {
        if (ks_syllable[i]) continue;
        const char16_t c = static_cast<char16_t>(kCp949HangulFirst + i);
        const std::uint16_t code = encode_unit(to_cp949, c);
        if (code == 0 || !in_extension_area(code >> 8, code & 0xFF)) {
            char text[96];
            std::snprintf(text, sizeof text, "iconv gives no extension code for U+%04X", static_cast<unsigned>(c));
            return fail(text);
        }
        ext_codes.push_back(code);
    }

    // Code page 949 to UTF-16: every code of the KS X 1001 and extension areas.
    std::vector<unsigned> decoded(kCp949LeadCount * kCp949TrailCount, 0);
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x41; trail <= 0xFE; ++trail) {
            const int t = cp949_trail_index(trail);
            if (t < 0 || !(in_ks_area(lead, trail) || in_extension_area(lead, trail))) continue;
            decoded[(lead - kCp949LeadFirst) * kCp949TrailCount + t] = decode_code(from_cp949, lead, trail);
        }
    }

    // Anchors every code page 949 table shares; anything else means iconv is not that code page.
    const int ks_hangul = kCp949HangulCount - static_cast<int>(ext_codes.size());
    if (ks_hangul != 2350)
        return fail("KS X 1001 should hold 2350 Hangul syllables, iconv gives " + std::to_string(ks_hangul));
    if (encode_unit(to_cp949, 0xAC00) != 0xB0A1 || encode_unit(to_cp949, 0xAC02) != 0x8141 ||
        decoded[(0xB0 - kCp949LeadFirst) * kCp949TrailCount + cp949_trail_index(0xA1)] != 0xAC00)
        return fail("iconv's \"CP949\" does not map B0 A1 <-> U+AC00 and U+AC02 -> 81 41");

    std::ostringstream os;
    os << "// Generated by tools/gen_cp949 from iconv \"CP949\"; do not edit.\n\n"
       << "#include \"api/cp949_tables.h\"\n\n";
    write_array(os, "const std::uint16_t cp949_ks_mask[kCp949KsBlockCount]", masks);
    write_array(os, "const std::uint16_t cp949_ks_base[kCp949KsBlockCount + 1]", bases);
    write_array(os, "const std::uint16_t cp949_ks_code[]", ks_codes);
    write_array(os, "const std::uint16_t cp949_ext_code[]", ext_codes);
    os << "const int cp949_ext_code_count = " << ext_codes.size() << ";\n\n";
    write_array(os, "const char16_t cp949_decode[kCp949LeadCount * kCp949TrailCount]", decoded);

    // Write beside the target and rename, so a failed run never leaves a half table behind.
    const std::string temporary = output + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << os.str();
        if (!file.flush()) return fail("cannot write " + temporary);
    }
    if (std::rename(temporary.c_str(), output.c_str()) != 0) return fail("cannot rename to " + output);
    return 0;
}
