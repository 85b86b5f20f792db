/*
 * Assembles tag streams and whole files in byte vectors. TagWriter appends each tag as a header
 * built by header() followed by its data. The helpers build payloads with the little-endian put_*
 * functions or with a BitWriter, and version_ affects only the width of the clip-event fields.
 * SwfWriter puts the inherited tag stream at the end of body(), after the frame RECT, rate, count
 * and the KPX extension. finish() wraps that body behind the 8-byte signature header, compresses
 * it for CWS and KPZ, and appends trailing bytes; no End tag is added, so callers write end()
 * themselves.
 */
#include "contentwriter/swf_writer.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace swfout {

namespace {

void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_cstring(std::vector<uint8_t>& out, std::string_view text) {
    // A zero byte inside the text would end the string early for a reader, and the rest would be
    // taken as the following fields.
    if (text.find('\0') != std::string_view::npos) throw std::invalid_argument("zero byte inside a tag string");
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

// Clip-event fields are 16 bits wide before content version 6 and 32 bits from it.
void put_event_flags(std::vector<uint8_t>& out, uint32_t events, uint8_t version) {
    // A bit above 16 cannot be stored in the narrow field, so it throws instead of being silently
    // truncated.
    if (version < 6) {
        if (events > 0xFFFF) throw std::invalid_argument("clip event flags above 16 bits in content before version 6");
        put_u16(out, static_cast<uint16_t>(events));
    } else {
        put_u32(out, events);
    }
}

}  // namespace

void TagWriter::header(uint16_t code, uint32_t length, bool long_form) {
    // The code shares a 16-bit word with a 6-bit length, which leaves 10 bits, so 1023 is the
    // largest code.
    if (code > 1023) throw std::invalid_argument("tag code above 1023: " + std::to_string(code));
    // A length field of 63 marks the long form, so lengths of 63 and above need the following u32.
    // Example: code 12 with length 5 gives 12 << 6 | 5 = 0x0305, written as 05 03.
    if (long_form || length >= 63) {
        put_u16(out_, static_cast<uint16_t>(code << 6 | 63));
        put_u32(out_, length);
    } else {
        put_u16(out_, static_cast<uint16_t>(code << 6 | length));
    }
}

TagWriter& TagWriter::tag(uint16_t code, const std::vector<uint8_t>& data) {
    header(code, static_cast<uint32_t>(data.size()), false);
    out_.insert(out_.end(), data.begin(), data.end());
    return *this;
}

TagWriter& TagWriter::tag_long(uint16_t code, const std::vector<uint8_t>& data) {
    header(code, static_cast<uint32_t>(data.size()), true);
    out_.insert(out_.end(), data.begin(), data.end());
    return *this;
}

TagWriter& TagWriter::do_init_action(uint16_t sprite_id, const std::vector<uint8_t>& actions) {
    std::vector<uint8_t> data;
    put_u16(data, sprite_id);
    data.insert(data.end(), actions.begin(), actions.end());
    return tag(TAG_DO_INIT_ACTION, data);
}

TagWriter& TagWriter::frame_label(std::string_view label) {
    std::vector<uint8_t> data;
    put_cstring(data, label);
    return tag(TAG_FRAME_LABEL, data);
}

TagWriter& TagWriter::define_sprite(uint16_t id, uint16_t frame_count, const TagWriter& body) {
    std::vector<uint8_t> data;
    put_u16(data, id);
    put_u16(data, frame_count);
    // The nested tags are copied verbatim, and no ShowFrame or End tag is added to them.
    data.insert(data.end(), body.bytes().begin(), body.bytes().end());
    return tag(TAG_DEFINE_SPRITE, data);
}

std::vector<uint8_t> TagWriter::place_object2_data(const PlaceObject2& place) const {
    // Each optional field has its own flag bit, and the fields below are written in the same order
    // as their bits, which is the order a reader expects.
    uint8_t flags = 0;
    if (place.move) flags |= 0x01;
    if (place.character) flags |= 0x02;
    if (place.matrix) flags |= 0x04;
    if (place.cxform) flags |= 0x08;
    if (place.ratio) flags |= 0x10;
    if (place.name) flags |= 0x20;
    if (place.clip_depth) flags |= 0x40;
    if (!place.clip_actions.empty()) flags |= 0x80;

    BitWriter w;
    w.u8(flags).u16(place.depth);
    if (place.character) w.u16(*place.character);
    if (place.matrix) w.matrix(*place.matrix);
    if (place.cxform) w.cxform(*place.cxform, true);
    if (place.ratio) w.u16(*place.ratio);
    if (place.name) w.cstring(*place.name);
    if (place.clip_depth) w.u16(*place.clip_depth);
    // Every field above ends on a byte boundary, so the clip actions can be appended to these
    // bytes with put_* directly.
    std::vector<uint8_t> data = w.data();
    if (place.clip_actions.empty()) return data;

    // The event field at the head of the list is the union of the events of every handler.
    uint32_t all_events = 0;
    for (const ClipAction& a : place.clip_actions) all_events |= a.events;
    put_u16(data, 0);  // reserved
    put_event_flags(data, all_events, version_);
    for (const ClipAction& a : place.clip_actions) {
        // A record with no events would look like the all-zero terminator written after the loop.
        if (a.events == 0) throw std::invalid_argument("a clip action without events would end the list");
        put_event_flags(data, a.events, version_);
        // The record length counts the key-code byte of a key-press handler.
        const bool key = (a.events & CLIP_EVENT_KEY_PRESS) != 0;
        // Example: a key-press handler with 10 action bytes gets a length of 11, then the key
        // byte, then the actions.
        put_u32(data, static_cast<uint32_t>(a.actions.size() + (key ? 1 : 0)));
        if (key) data.push_back(a.key_code);
        data.insert(data.end(), a.actions.begin(), a.actions.end());
    }
    // An all-zero event field ends the list; it is 2 or 4 bytes depending on the version.
    put_event_flags(data, 0, version_);
    return data;
}

TagWriter& TagWriter::place_object2(const PlaceObject2& place) {
    return tag(TAG_PLACE_OBJECT2, place_object2_data(place));
}

TagWriter& TagWriter::remove_object2(uint16_t depth) {
    std::vector<uint8_t> data;
    put_u16(data, depth);
    return tag(TAG_REMOVE_OBJECT2, data);
}

TagWriter& TagWriter::export_assets(const std::vector<std::pair<uint16_t, std::string>>& entries) {
    std::vector<uint8_t> data;
    if (entries.size() > 0xFFFF) throw std::invalid_argument("too many exports");
    // A u16 count, followed by id and zero-terminated name pairs.
    put_u16(data, static_cast<uint16_t>(entries.size()));
    for (const auto& [id, name] : entries) {
        put_u16(data, id);
        put_cstring(data, name);
    }
    return tag(TAG_EXPORT_ASSETS, data);
}

TagWriter& TagWriter::file_attributes(uint32_t flags) {
    std::vector<uint8_t> data;
    put_u32(data, flags);
    return tag(TAG_FILE_ATTRIBUTES, data);
}

std::vector<uint8_t> TagWriter::define_shape_rect_data(uint16_t id, const TwipsRect& rect, uint8_t r, uint8_t g,
                                                       uint8_t b) {
    BitWriter w;
    w.u16(id).rect(rect);
    // The count is 1 and the fill is type 0 (solid); DefineShape colours are RGB without alpha,
    // unlike the DefineShape3 writer.
    w.u8(1).u8(0x00).u8(r).u8(g).u8(b);  // one solid fill style
    w.u8(0);                             // no line styles
    // One bit is enough to hold fill index 1. Zero line bits means the record has no line-index
    // field at all.
    w.bits(4, 1).bits(4, 0);             // fill index bits, line index bits

    // Style change: move to the top-left corner and select fill style 1 (right of the path).
    const uint32_t move_bits = std::max(BitWriter::signed_bits(rect.xmin), BitWriter::signed_bits(rect.ymin));
    // Type 0, new styles off, line style off, fill style 1 on, fill style 0 off, move-to on; the
    // 1-bit fill style 1 index follows the move.
    w.bit(false).bit(false).bit(false).bit(true).bit(false).bit(true);
    w.bits(5, move_bits).sbits(move_bits, rect.xmin).sbits(move_bits, rect.ymin);
    w.bits(1, 1);

    // Straight edges clockwise (y grows downwards): right, down, left, up. The field size code is
    // the bit count minus 2, so every edge uses at least 2 bits.
    const int32_t width = rect.xmax - rect.xmin;
    const int32_t height = rect.ymax - rect.ymin;
    const struct {
        bool vertical;
        int32_t delta;
    } edges[] = {{false, width}, {true, height}, {false, -width}, {true, -height}};
    for (const auto& e : edges) {
        // Example: a width of 4800 twips needs 14 bits (4800 < 8192), stored as 12. The edge back,
        // -4800, also needs 14, since its complement 4799 needs 13.
        const uint32_t n = std::max<uint32_t>(BitWriter::signed_bits(e.delta), 2);
        if (n > 17) throw std::invalid_argument("rectangle side longer than a straight edge can hold");
        // Edge record 1, straight 1, size minus 2, general-line flag 0, then the vertical flag and
        // the single delta.
        w.bit(true).bit(true).bits(4, n - 2).bit(false).bit(e.vertical).sbits(n, e.delta);
    }
    w.bits(6, 0);  // end of shape
    w.align();
    return w.data();
}

TagWriter& TagWriter::define_shape_rect(uint16_t id, const TwipsRect& rect, uint8_t r, uint8_t g, uint8_t b) {
    return tag(TAG_DEFINE_SHAPE, define_shape_rect_data(id, rect, r, g, b));
}

TagWriter& TagWriter::raw(const std::vector<uint8_t>& bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return *this;
}

TagWriter& TagWriter::tag_with_length(uint16_t code, uint32_t declared_length, const std::vector<uint8_t>& data,
                                      bool long_form) {
    // A short-form length of 63 would mean long form, so any declared length of 63 or more forces
    // the long form. The data written may still differ in size from what is declared.
    if (!long_form && declared_length >= 63) long_form = true;
    header(code, declared_length, long_form);
    out_.insert(out_.end(), data.begin(), data.end());
    return *this;
}

std::vector<uint8_t> SwfWriter::body() const {
    BitWriter w;
    // The RECT ends byte-aligned, then the 8.8 frame rate and the frame count follow.
    w.rect(header_.frame).u16(header_.frame_rate).u16(header_.frame_count);
    std::vector<uint8_t> out = w.data();
    if (header_.signature == ContentSignature::KPX || header_.signature == ContentSignature::KPZ) {
        // header_c is shifted into the high nibble, so any value above 15 would lose bits.
        if (header_.kpx.header_c > 15) throw std::invalid_argument("KPX header value C is a nibble");
        // The extension is 45 zero bytes except the four kept offsets. It sits after the frame
        // count and before the first tag.
        std::vector<uint8_t> ext(KPX_EXTENSION_SIZE, 0);
        ext[0] = header_.kpx.header_a;
        ext[41] = header_.kpx.header_b;
        ext[42] = header_.kpx.selectable_ui;
        ext[43] = static_cast<uint8_t>(header_.kpx.header_c << 4);
        out.insert(out.end(), ext.begin(), ext.end());
    }
    out.insert(out.end(), bytes().begin(), bytes().end());
    return out;
}

std::vector<uint8_t> SwfWriter::finish() const {
    const std::vector<uint8_t> content = body();
    const char* signature = "FWS";
    bool compressed = false;
    switch (header_.signature) {
        case ContentSignature::FWS:
            signature = "FWS";
            break;
        case ContentSignature::CWS:
            signature = "CWS";
            compressed = true;
            break;
        case ContentSignature::KPX:
            signature = "KPX";
            break;
        case ContentSignature::KPZ:
            signature = "KPZ";
            compressed = true;
            break;
    }
    std::vector<uint8_t> out(signature, signature + 3);
    out.push_back(header_.version);
    // The total length is the 8 header bytes plus the uncompressed body, even for compressed
    // signatures. Trailing bytes are not counted, and an override replaces the whole value.
    put_u32(out, total_length_.value_or(static_cast<uint32_t>(8 + content.size())));
    if (compressed) {
        // compressBound gives a worst-case buffer size, and compress2 rewrites packed_size to the
        // real length, so only that prefix is copied.
        uLongf packed_size = compressBound(static_cast<uLong>(content.size()));
        std::vector<uint8_t> packed(packed_size);
        if (compress2(packed.data(), &packed_size, content.data(), static_cast<uLong>(content.size()),
                      Z_BEST_COMPRESSION) != Z_OK) {
            throw std::runtime_error("zlib could not compress the content body");
        }
        out.insert(out.end(), packed.begin(), packed.begin() + static_cast<long>(packed_size));
    } else {
        out.insert(out.end(), content.begin(), content.end());
    }
    // Trailing bytes follow the body or the compressed stream and are never compressed.
    out.insert(out.end(), trailing_.begin(), trailing_.end());
    return out;
}

}  // namespace swfout
