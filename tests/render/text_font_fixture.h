// An embedded font built in code: every character of `codes` (ASCII, space, hyphen, a few
// Hangul syllables) has an advance of one EM (1024 units), so a character at size S twips is S
// twips wide; glyph outlines are simple shapes (a box, a lower box, a wedge) in the EM square.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/define_tags.h"
#include "support/bit_writer.h"

class EmbeddedFontFixture {
public:
    EmbeddedFontFixture() {
        for (char c = 'A'; c <= 'Z'; ++c) codes_.push_back(static_cast<uint16_t>(c));
        for (char c = 'a'; c <= 'z'; ++c) codes_.push_back(static_cast<uint16_t>(c));
        for (uint16_t c : {u' ', u'-', u'*', u'\u2022', u'\uAC15', u'\uB0A8', u'\uC5ED', u'\uC778', u'\uCC9C'}) {
            codes_.push_back(c);
        }
        std::sort(codes_.begin(), codes_.end());
        records_.resize(codes_.size());
        for (size_t i = 0; i < codes_.size(); ++i) {
            const uint16_t c = codes_[i];
            code_bytes_.push_back(static_cast<uint8_t>(c));
            code_bytes_.push_back(static_cast<uint8_t>(c >> 8));
            advance_bytes_.push_back(0x00);
            advance_bytes_.push_back(0x04);  // 1024
            if (c == u' ') continue;
            const int kind = c % 3;
            if (kind == 0) records_[i] = polygon({{100, -700}, {900, -700}, {900, 0}, {100, 0}});
            if (kind == 1) records_[i] = polygon({{100, -400}, {900, -400}, {900, 0}, {100, 0}});
            if (kind == 2) records_[i] = polygon({{500, -700}, {900, 0}, {100, 0}});
        }
        glyphs_.resize(codes_.size());
        for (size_t i = 0; i < codes_.size(); ++i) {
            glyphs_[i].header.type = CHARACTER_SHAPE;
            if (!records_[i].empty()) {
                glyphs_[i].records = records_[i].data();
                glyphs_[i].records_length = static_cast<uint32_t>(records_[i].size());
            }
        }
        font_.header.type = CHARACTER_FONT;
        font_.header.id = 1;
        font_.flags = FONT_FLAG_WIDE_CODES | FONT_FLAG_HAS_LAYOUT;
        font_.glyph_count = static_cast<uint16_t>(codes_.size());
        font_.glyphs = glyphs_.data();
        font_.code_table = code_bytes_.data();
        font_.ascent = 800;
        font_.descent = 224;
        font_.advances = advance_bytes_.data();
    }
    FontCharacter* font() { return &font_; }
    // Makes the font a DefineFont3 font (EM square 20480 units) whose glyphs advance one EM, with
    // the kerning pairs given (code 1, code 2, adjustment in EM units).
    struct KerningPair {
        char16_t first, second;
        int16_t adjustment;
    };
    void make_kerned(const std::vector<KerningPair>& pairs) {
        font_.flags |= FONT_FLAG_DEFINE_FONT3;
        set_advance(20480);
        kerning_bytes_.clear();
        for (const KerningPair& k : pairs) {
            for (uint16_t v : {static_cast<uint16_t>(k.first), static_cast<uint16_t>(k.second),
                               static_cast<uint16_t>(k.adjustment)}) {
                kerning_bytes_.push_back(static_cast<uint8_t>(v));
                kerning_bytes_.push_back(static_cast<uint8_t>(v >> 8));
            }
        }
        font_.kerning_count = static_cast<uint16_t>(pairs.size());
        font_.kerning_table = kerning_bytes_.data();
    }
    // Gives every glyph the advance `units` (EM units).
    void set_advance(uint16_t units) {
        for (size_t i = 0; i + 1 < advance_bytes_.size(); i += 2) {
            advance_bytes_[i] = static_cast<uint8_t>(units);
            advance_bytes_[i + 1] = static_cast<uint8_t>(units >> 8);
        }
    }

private:
    // One closed outline filled with fill style 1, coordinates in EM units.
    static std::vector<uint8_t> polygon(const std::vector<std::pair<int32_t, int32_t>>& points) {
        fixture::BitWriter w;
        w.u8(0x10);       // one fill bit, no line bits
        w.bits(6, 0x03);  // style change: fill style 0 and move-to
        w.bits(5, 12).sbits(12, points[0].first).sbits(12, points[0].second);
        w.bits(1, 1);  // fill style 0 = 1
        for (size_t i = 0; i < points.size(); ++i) {
            const auto& a = points[i];
            const auto& b = points[(i + 1) % points.size()];
            w.bits(2, 3).bits(4, 12 - 2).bits(1, 1);  // straight edge, 12-bit deltas, general line
            w.sbits(12, b.first - a.first).sbits(12, b.second - a.second);
        }
        w.bits(6, 0);  // end of shape
        w.align();
        return w.data();
    }

    std::vector<uint16_t> codes_;
    std::vector<uint8_t> code_bytes_;
    std::vector<uint8_t> advance_bytes_;
    std::vector<uint8_t> kerning_bytes_;
    std::vector<std::vector<uint8_t>> records_;
    std::vector<ShapeCharacter> glyphs_;
    FontCharacter font_{};
};
