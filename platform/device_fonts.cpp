#include "platform/device_fonts.h"

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/utf.h"

namespace platform {

namespace {

// The family every name falls back to, and the one that supplies characters a face lacks.
constexpr const char* kFallbackFamily = "NanumGothic";

// Names content uses for the phone's faces, and the generic device-font names, with the installed
// family that stands for each. Names compare ASCII-caselessly.
struct FaceAlias {
    const char* name;
    const char* family;
};
constexpr FaceAlias kFaceAliases[] = {
    {"_sans", "NanumGothic"},
    {"_serif", "NanumMyeongjo"},
    {"_typewriter", "NanumGothicCoding"},
    {"\xEA\xB5\xB4\xEB\xA6\xBC", "NanumGothic"},                           // Gulim
    {"\xEA\xB5\xB4\xEB\xA6\xBC\xEC\xB2\xB4", "NanumGothicCoding"},         // GulimChe
    {"\xEB\x8F\x8B\xEC\x9B\x80", "NanumGothic"},                           // Dotum
    {"\xEB\x8F\x8B\xEC\x9B\x80\xEC\xB2\xB4", "NanumGothicCoding"},         // DotumChe
    {"\xEB\xB0\x94\xED\x83\x95", "NanumMyeongjo"},                         // Batang
    {"\xEB\xB0\x94\xED\x83\x95\xEC\xB2\xB4", "NanumMyeongjo"},             // BatangChe
    {"\xEA\xB6\x81\xEC\x84\x9C", "NanumMyeongjo"},                         // Gungsuh
    {"\xEB\xA7\x91\xEC\x9D\x80 \xEA\xB3\xA0\xEB\x94\x95", "NanumGothic"},  // Malgun Gothic
    {"Gulim", "NanumGothic"},
    {"GulimChe", "NanumGothicCoding"},
    {"Dotum", "NanumGothic"},
    {"DotumChe", "NanumGothicCoding"},
    {"Batang", "NanumMyeongjo"},
    {"Gungsuh", "NanumMyeongjo"},
    {"Malgun Gothic", "NanumGothic"},
    {"Times New Roman", "NanumMyeongjo"},
    {"Times", "NanumMyeongjo"},
    {"Courier New", "NanumGothicCoding"},
    {"Courier", "NanumGothicCoding"},
    {"Arial", "NanumGothic"},
    {"Tahoma", "NanumGothic"},
    {"Verdana", "NanumGothic"},
};

bool equal_nocase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

struct Glyph {
    int32_t advance = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t rows = 0;
    std::vector<uint8_t> coverage;
};

struct FaceChoice {
    std::string file;
    int index = 0;
};

// The FreeType and fontconfig entries the provider calls. The two libraries are opened when the
// first provider is set up, not by the program's loader: with the libraries they need in turn
// (expat, brotli) they would be five of the sixteen libraries a player program maps and relocates
// before main, whatever its content.
#define LUMIQ_FONT_ENTRIES(FREETYPE, FONTCONFIG) \
    FREETYPE(FT_Init_FreeType)                   \
    FREETYPE(FT_Done_FreeType)                   \
    FREETYPE(FT_New_Face)                        \
    FREETYPE(FT_Done_Face)                       \
    FREETYPE(FT_Select_Charmap)                  \
    FREETYPE(FT_Set_Pixel_Sizes)                 \
    FREETYPE(FT_Get_Char_Index)                  \
    FREETYPE(FT_Load_Glyph)                      \
    FREETYPE(FT_GlyphSlot_Oblique)               \
    FREETYPE(FT_GlyphSlot_Embolden)              \
    FREETYPE(FT_Render_Glyph)                    \
    FONTCONFIG(FcConfigCreate)                   \
    FONTCONFIG(FcConfigParseAndLoadFromMemory)   \
    FONTCONFIG(FcConfigBuildFonts)               \
    FONTCONFIG(FcConfigDestroy)                  \
    FONTCONFIG(FcConfigSubstitute)               \
    FONTCONFIG(FcDefaultSubstitute)              \
    FONTCONFIG(FcFontMatch)                      \
    FONTCONFIG(FcPatternCreate)                  \
    FONTCONFIG(FcPatternDestroy)                 \
    FONTCONFIG(FcPatternAddString)               \
    FONTCONFIG(FcPatternAddInteger)              \
    FONTCONFIG(FcPatternAddBool)                 \
    FONTCONFIG(FcPatternGetString)               \
    FONTCONFIG(FcPatternGetInteger)

struct FontLibrary {
#define LUMIQ_FONT_ENTRY(name) decltype(&::name) name = nullptr;
    LUMIQ_FONT_ENTRIES(LUMIQ_FONT_ENTRY, LUMIQ_FONT_ENTRY)
#undef LUMIQ_FONT_ENTRY
};

// The configuration each provider loads: the font folders and caches of fontconfig's own
// configuration (/etc/fonts/fonts.conf), without the system's substitution rules. Every name a
// request carries goes through kFaceAliases first, and a family that is not installed goes to the
// fallback family, so those rules would change no choice; reading them (some sixty files) cost
// more than the rest of the program's start.
constexpr char kFontConfiguration[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts</dir>
  <dir>/usr/local/share/fonts</dir>
  <dir prefix="xdg">fonts</dir>
  <dir>~/.fonts</dir>
  <cachedir>/var/cache/fontconfig</cachedir>
  <cachedir prefix="xdg">fontconfig</cachedir>
  <cachedir>~/.fontconfig</cachedir>
</fontconfig>
)";

// The run-time names of the libraries (their sonames).
constexpr char kFreetypeLibrary[] = "libfreetype.so.6";
constexpr char kFontconfigLibrary[] = "libfontconfig.so.1";

// Both libraries with every entry, opened once per process and kept open (their own process-wide
// state lives in them); null when a library or an entry is missing.
const FontLibrary* font_library() {
    static const FontLibrary* const library = []() -> const FontLibrary* {
        void* freetype = dlopen(kFreetypeLibrary, RTLD_NOW | RTLD_LOCAL);
        void* fontconfig = dlopen(kFontconfigLibrary, RTLD_NOW | RTLD_LOCAL);
        if (freetype == nullptr || fontconfig == nullptr) return nullptr;
        static FontLibrary entries;
        bool complete = true;
#define LUMIQ_FONT_BIND(handle, name)                                         \
    entries.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
    complete = complete && entries.name != nullptr;
#define LUMIQ_FONT_FROM_FREETYPE(name) LUMIQ_FONT_BIND(freetype, name)
#define LUMIQ_FONT_FROM_FONTCONFIG(name) LUMIQ_FONT_BIND(fontconfig, name)
        LUMIQ_FONT_ENTRIES(LUMIQ_FONT_FROM_FREETYPE, LUMIQ_FONT_FROM_FONTCONFIG)
#undef LUMIQ_FONT_FROM_FONTCONFIG
#undef LUMIQ_FONT_FROM_FREETYPE
#undef LUMIQ_FONT_BIND
        return complete ? &entries : nullptr;
    }();
    return library;
}

}  // namespace

struct DeviceFont {
    const FontLibrary* lib = nullptr;  // the entries the font was made with
    FT_Face face = nullptr;
    FT_Face fallback = nullptr;  // null when the face is the fallback family itself or none exists
    bool synth_bold = false;
    bool synth_italic = false;
    int32_t ascent = 0;
    int32_t descent = 0;
    std::unordered_map<uint32_t, Glyph> glyphs;
};

struct DeviceFonts::State {
    // FreeType and fontconfig are set up on the first request that needs a face, not before:
    // setting up fontconfig reads every configuration file and font cache of the system, which
    // costs more than the whole start of a player whose content draws no device text.
    bool setup_done = false;
    const FontLibrary* lib = nullptr;  // null until set up, and when the libraries are missing
    FT_Library library = nullptr;
    // The provider's own configuration, used explicitly in every match and destroyed with the
    // provider: no process-wide state to share between providers, or between the copies of this
    // code that the engine's library and a program linking the platform layer each hold.
    FcConfig* config = nullptr;
    std::map<std::string, FaceChoice> choices;
    std::set<DeviceFont*> fonts;

    // A set-up started ahead of need (prepare); set_up waits for it.
    std::thread preparing;

    bool set_up() {
        if (preparing.joinable()) preparing.join();
        if (!setup_done) load();
        return library != nullptr && config != nullptr;
    }

    void load() {
        setup_done = true;
        lib = font_library();
        if (lib == nullptr) return;
        if (lib->FT_Init_FreeType(&library) != 0) library = nullptr;
        config = lib->FcConfigCreate();
        if (config == nullptr) return;
        if (!lib->FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kFontConfiguration),
                                                 FcTrue) ||
            !lib->FcConfigBuildFonts(config)) {
            lib->FcConfigDestroy(config);
            config = nullptr;
        }
    }

    // fontconfig's best file for a family and style; false when it names no file.
    bool match(const std::string& family, bool bold, bool italic, FaceChoice* out, std::vector<std::string>* families) {
        if (config == nullptr) return false;
        FcPattern* pattern = lib->FcPatternCreate();
        if (pattern == nullptr) return false;
        lib->FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        lib->FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        lib->FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        lib->FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        lib->FcConfigSubstitute(config, pattern, FcMatchPattern);
        lib->FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* found = lib->FcFontMatch(config, pattern, &result);
        lib->FcPatternDestroy(pattern);
        if (found == nullptr) return false;
        bool ok = false;
        FcChar8* file = nullptr;
        if (lib->FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch && file != nullptr) {
            ok = true;
            out->file = reinterpret_cast<const char*>(file);
            int index = 0;
            if (lib->FcPatternGetInteger(found, FC_INDEX, 0, &index) == FcResultMatch) out->index = index;
            FcChar8* name = nullptr;
            for (int i = 0; families != nullptr && lib->FcPatternGetString(found, FC_FAMILY, i, &name) == FcResultMatch;
                 ++i) {
                families->emplace_back(reinterpret_cast<const char*>(name));
            }
        }
        lib->FcPatternDestroy(found);
        return ok;
    }

    // The installed family a content name stands for.
    static std::string family_for(const std::string& name) {
        for (const FaceAlias& alias : kFaceAliases) {
            if (equal_nocase(name, alias.name)) return alias.family;
        }
        return name;
    }

    bool choose(const std::string& name, bool bold, bool italic, FaceChoice* out) {
        std::string key = name;
        key += bold ? 'b' : '-';
        key += italic ? 'i' : '-';
        auto it = choices.find(key);
        if (it != choices.end()) {
            *out = it->second;
            return !out->file.empty();
        }
        FaceChoice choice;
        const std::string family = family_for(name);
        std::vector<std::string> families;
        bool found = match(family, bold, italic, &choice, &families);
        // fontconfig answers every request with some face; a name that is not installed goes to
        // the fallback family instead of whatever the system default happens to be.
        bool named = false;
        for (const std::string& f : families) named = named || equal_nocase(f, family);
        if (!found || !named) {
            choice = FaceChoice{};
            families.clear();
            found = match(kFallbackFamily, bold, italic, &choice, &families);
            if (!found) choice = FaceChoice{};
        }
        choices.emplace(key, choice);
        *out = choice;
        return !choice.file.empty();
    }

    FT_Face open(const FaceChoice& choice) {
        if (library == nullptr || choice.file.empty()) return nullptr;
        FT_Face face = nullptr;
        if (lib->FT_New_Face(library, choice.file.c_str(), choice.index, &face) != 0) return nullptr;
        if (lib->FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0 && face->num_charmaps == 0) {
            lib->FT_Done_Face(face);
            return nullptr;
        }
        return face;
    }
};

namespace {

// Sets the face so that ascent + descent of the cell is `height` pixels (a LOGFONT with a
// positive height asks for the cell height, not the em).
void size_face(const FontLibrary* lib, FT_Face face, int32_t height) {
    const int32_t span = static_cast<int32_t>(face->ascender) - static_cast<int32_t>(face->descender);
    int64_t em = height;
    if (span > 0 && face->units_per_EM > 0) em = (static_cast<int64_t>(height) * face->units_per_EM + span / 2) / span;
    if (em < 1) em = 1;
    lib->FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(em));
}

const Glyph& glyph_of(DeviceFont* font, uint32_t code) {
    auto it = font->glyphs.find(code);
    if (it != font->glyphs.end()) return it->second;
    Glyph g;
    FT_Face face = font->face;
    FT_UInt index = font->lib->FT_Get_Char_Index(face, code);
    if (index == 0 && font->fallback != nullptr) {
        const FT_UInt other = font->lib->FT_Get_Char_Index(font->fallback, code);
        if (other != 0) {
            face = font->fallback;
            index = other;
        }
    }
    if (font->lib->FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL) == 0) {
        FT_GlyphSlot slot = face->glyph;
        if (font->synth_italic) font->lib->FT_GlyphSlot_Oblique(slot);
        if (font->synth_bold) font->lib->FT_GlyphSlot_Embolden(slot);
        g.advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
        if (font->lib->FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0 &&
            slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
            const FT_Bitmap& b = slot->bitmap;
            g.left = slot->bitmap_left;
            g.top = slot->bitmap_top;
            g.width = static_cast<int32_t>(b.width);
            g.rows = static_cast<int32_t>(b.rows);
            g.coverage.resize(static_cast<size_t>(g.width) * static_cast<size_t>(g.rows));
            for (int32_t y = 0; y < g.rows; ++y) {
                const uint8_t* src = b.buffer + static_cast<ptrdiff_t>(y) * b.pitch;
                std::copy(src, src + g.width, g.coverage.begin() + static_cast<ptrdiff_t>(y) * g.width);
            }
        }
    }
    return font->glyphs.emplace(code, std::move(g)).first->second;
}

// Blends one coverage value (0..255, already scaled by the colour's alpha) of the colour over a
// pixel.
inline uint16_t blend565(uint16_t dst, TextColour c, uint32_t cover) {
    if (cover >= 255) return rgb565(c.red, c.green, c.blue);
    const uint32_t keep = 255 - cover;
    const uint32_t r = (c.red * cover + rgb565_red(dst) * keep + 127) / 255;
    const uint32_t g = (c.green * cover + rgb565_green(dst) * keep + 127) / 255;
    const uint32_t b = (c.blue * cover + rgb565_blue(dst) * keep + 127) / 255;
    return rgb565(r, g, b);
}

// Straight-alpha "over" on a 0xAARRGGBB pixel.
inline uint32_t blend32(uint32_t dst, TextColour c, uint32_t cover) {
    const uint32_t da = dst >> 24;
    const uint32_t keep = (da * (255 - cover) + 127) / 255;
    const uint32_t oa = cover + keep;
    if (oa == 0) return 0;
    auto mix = [&](uint32_t s, uint32_t d) { return (s * cover + d * keep + oa / 2) / oa; };
    const uint32_t r = mix(c.red, (dst >> 16) & 0xFF);
    const uint32_t g = mix(c.green, (dst >> 8) & 0xFF);
    const uint32_t b = mix(c.blue, dst & 0xFF);
    return oa << 24 | r << 16 | g << 8 | b;
}

template <typename CanvasT, typename Blend>
void draw_run(DeviceFont* font, const char16_t* text, size_t length, int32_t x, int32_t y, const TextClip& clip,
              TextColour colour, const CanvasT& canvas, Blend blend) {
    if (font == nullptr || text == nullptr || !canvas_valid(canvas) || colour.alpha == 0) return;
    const int32_t left = std::max<int32_t>(clip.left, 0);
    const int32_t top = std::max<int32_t>(clip.top, 0);
    const int32_t right = std::min<int32_t>(clip.right, canvas.width);
    const int32_t bottom = std::min<int32_t>(clip.bottom, canvas.height);
    if (left >= right || top >= bottom) return;
    const int64_t baseline = static_cast<int64_t>(y) + font->ascent;
    int64_t pen = x;
    for (size_t i = 0; i < length; ++i) {
        const Glyph& g = glyph_of(font, text[i]);
        const int64_t gx = pen + g.left;
        const int64_t gy = baseline - g.top;
        pen += g.advance;
        if (gx >= right || gy >= bottom || gx + g.width <= left || gy + g.rows <= top) continue;
        for (int32_t row = 0; row < g.rows; ++row) {
            const int64_t py = gy + row;
            if (py < top || py >= bottom) continue;
            auto* line = canvas_row(canvas, static_cast<int32_t>(py));
            const uint8_t* cov = g.coverage.data() + static_cast<ptrdiff_t>(row) * g.width;
            for (int32_t col = 0; col < g.width; ++col) {
                const int64_t px = gx + col;
                if (px < left || px >= right || cov[col] == 0) continue;
                const uint32_t cover = (static_cast<uint32_t>(cov[col]) * colour.alpha + 127) / 255;
                line[px] = blend(line[px], colour, cover);
            }
        }
        if (pen >= right) break;
    }
}

}  // namespace

DeviceFonts::DeviceFonts() : state_(std::make_unique<State>()) {}

DeviceFonts::~DeviceFonts() {
    if (state_->preparing.joinable()) state_->preparing.join();
    const FontLibrary* lib = state_->lib;
    for (DeviceFont* f : state_->fonts) {
        if (f->fallback != nullptr) lib->FT_Done_Face(f->fallback);
        if (f->face != nullptr) lib->FT_Done_Face(f->face);
        delete f;
    }
    if (state_->library != nullptr) lib->FT_Done_FreeType(state_->library);
    if (state_->config != nullptr) lib->FcConfigDestroy(state_->config);
}

bool DeviceFonts::available() { return state_->set_up(); }

void DeviceFonts::prepare() {
    // A preparation under way writes setup_done itself: ask about it first.
    if (state_->preparing.joinable() || state_->setup_done) return;
    try {
        state_->preparing = std::thread([state = state_.get()] { state->load(); });
    } catch (const std::system_error&) {
        // No thread to be had: the set-up happens on first use, as without preparing.
    }
}

std::string DeviceFonts::face_file(const std::u16string& face, bool bold, bool italic) {
    if (!state_->set_up()) return {};
    FaceChoice choice;
    const std::string name = face.empty() ? std::string("Times New Roman") : utf16_to_utf8(face);
    if (!state_->choose(name, bold, italic, &choice)) return {};
    return choice.file;
}

DeviceFont* DeviceFonts::create_font(const std::u16string& face, int32_t height, bool bold, bool italic) {
    if (!available()) return nullptr;
    int64_t h = height < 0 ? -static_cast<int64_t>(height) : height;
    if (h == 0) h = kDeviceFontDefaultPixels;
    if (h > kDeviceFontMaxPixels) h = kDeviceFontMaxPixels;
    const std::string name = face.empty() ? std::string("Times New Roman") : utf16_to_utf8(face);
    FaceChoice choice;
    if (!state_->choose(name, bold, italic, &choice)) return nullptr;
    FT_Face opened = state_->open(choice);
    if (opened == nullptr) return nullptr;
    auto* font = new DeviceFont;
    font->lib = state_->lib;
    font->face = opened;
    // The face file itself says which styles it has; fontconfig's answer may already describe a
    // synthetic style of its own.
    font->synth_bold = bold && (opened->style_flags & FT_STYLE_FLAG_BOLD) == 0;
    font->synth_italic = italic && (opened->style_flags & FT_STYLE_FLAG_ITALIC) == 0;
    size_face(font->lib, opened, static_cast<int32_t>(h));
    FaceChoice fallback;
    if (state_->choose(kFallbackFamily, false, false, &fallback) && fallback.file != choice.file) {
        font->fallback = state_->open(fallback);
        if (font->fallback != nullptr) size_face(font->lib, font->fallback, static_cast<int32_t>(h));
    }
    int32_t ascent = static_cast<int32_t>((opened->size->metrics.ascender + 32) >> 6);
    ascent = std::clamp<int32_t>(ascent, 0, static_cast<int32_t>(h));
    font->ascent = ascent;
    font->descent = static_cast<int32_t>(h) - ascent;
    state_->fonts.insert(font);
    return font;
}

void DeviceFonts::destroy_font(DeviceFont* font) {
    if (font == nullptr || state_->fonts.erase(font) == 0) return;
    if (font->fallback != nullptr) font->lib->FT_Done_Face(font->fallback);
    if (font->face != nullptr) font->lib->FT_Done_Face(font->face);
    delete font;
}

void DeviceFonts::metrics(const DeviceFont* font, int32_t* ascent, int32_t* descent) const {
    if (ascent != nullptr) *ascent = font != nullptr ? font->ascent : 0;
    if (descent != nullptr) *descent = font != nullptr ? font->descent : 0;
}

int32_t DeviceFonts::text_width(DeviceFont* font, const char16_t* text, size_t length) {
    if (font == nullptr || text == nullptr) return 0;
    int64_t w = 0;
    for (size_t i = 0; i < length; ++i) w += glyph_of(font, text[i]).advance;
    return w > INT32_MAX ? INT32_MAX : static_cast<int32_t>(w);
}

void DeviceFonts::text_size(DeviceFont* font, const char16_t* text, size_t length, int32_t* width, int32_t* height) {
    if (width != nullptr) *width = text_width(font, text, length);
    if (height != nullptr) *height = font != nullptr ? font->ascent + font->descent : 0;
}

void DeviceFonts::draw(DeviceFont* font, const char16_t* text, size_t length, int32_t x, int32_t y,
                       const TextClip& clip, TextColour colour, const Canvas565& canvas) {
    draw_run(font, text, length, x, y, clip, colour, canvas, blend565);
}

void DeviceFonts::draw(DeviceFont* font, const char16_t* text, size_t length, int32_t x, int32_t y,
                       const TextClip& clip, TextColour colour, const Canvas32& canvas) {
    draw_run(font, text, length, x, y, clip, colour, canvas, blend32);
}

}  // namespace platform
