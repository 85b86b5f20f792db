// Writer of whole content files, for the content builder and for parser, player and interpreter
// fixtures: the header of SWF ("FWS", zlib-compressed "CWS") or of the engine's own format ("KPX",
// compressed "KPZ") with its 45-byte header extension, and tags in short or long form with helpers
// for the tags content needs. Raw mode (raw bytes, tags whose length field lies, a wrong total length, bytes after the
// content) builds malformed files with the same tool; a truncated file is the finished vector cut
// by the test.
//
// Misuse of the writer itself (a tag code above 1023, a field value that does not fit its record)
// throws std::invalid_argument.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contentwriter/bit_writer.h"

namespace swfout {

enum class ContentSignature { FWS, CWS, KPX, KPZ };

// Tag codes the helpers write.
enum SwfTagCode : uint16_t {
    TAG_END = 0,
    TAG_SHOW_FRAME = 1,
    TAG_DEFINE_SHAPE = 2,
    TAG_SET_BACKGROUND_COLOR = 9,
    TAG_DO_ACTION = 12,
    TAG_PLACE_OBJECT2 = 26,
    TAG_REMOVE_OBJECT2 = 28,
    TAG_DEFINE_SPRITE = 39,
    TAG_FRAME_LABEL = 43,
    TAG_EXPORT_ASSETS = 56,
    TAG_DO_INIT_ACTION = 59,
    TAG_FILE_ATTRIBUTES = 69,
};

// The bytes of the KPX header extension that the engine keeps; the rest are written as 0.
struct KpxExtension {
    uint8_t header_a = 0;       // offset 0
    uint8_t header_b = 0;       // offset 41
    uint8_t selectable_ui = 0;  // offset 42
    uint8_t header_c = 0;       // 0-15, stored in the high nibble of offset 43
};
constexpr uint32_t KPX_EXTENSION_SIZE = 45;

// Frame rate in the header's 8.8 fixed point.
constexpr uint16_t frame_rate_8_8(uint8_t frames_per_second) { return static_cast<uint16_t>(frames_per_second << 8); }

struct SwfHeader {
    ContentSignature signature = ContentSignature::FWS;
    uint8_t version = 6;
    TwipsRect frame{0, 240 * 20, 0, 320 * 20};
    uint16_t frame_rate = frame_rate_8_8(12);
    uint16_t frame_count = 1;
    KpxExtension kpx;  // written for KPX and KPZ only
};

// One onClipEvent handler of PlaceObject2. The key code is written only when the events include
// the key-press bit.
struct ClipAction {
    uint32_t events = 0;
    uint8_t key_code = 0;
    std::vector<uint8_t> actions;
};
constexpr uint32_t CLIP_EVENT_KEY_PRESS = 0x20000;

struct PlaceObject2 {
    bool move = false;
    uint16_t depth = 1;
    std::optional<uint16_t> character;
    std::optional<SwfMatrix> matrix;
    std::optional<SwfCxform> cxform;  // written with alpha
    std::optional<uint16_t> ratio;
    std::optional<std::string> name;
    std::optional<uint16_t> clip_depth;
    std::vector<ClipAction> clip_actions;  // flag 0x80 when not empty
};

// A sequence of tags: the body of a file or of a DefineSprite. The content version decides the
// widths of the clip-action event fields.
class TagWriter {
public:
    explicit TagWriter(uint8_t version) : version_(version) {}

    // Short form when the length is below 63, else long form.
    TagWriter& tag(uint16_t code, const std::vector<uint8_t>& data);
    // Long form whatever the length.
    TagWriter& tag_long(uint16_t code, const std::vector<uint8_t>& data);

    TagWriter& end() { return tag(TAG_END, {}); }
    TagWriter& show_frame() { return tag(TAG_SHOW_FRAME, {}); }
    TagWriter& set_background_color(uint8_t r, uint8_t g, uint8_t b) {
        return tag(TAG_SET_BACKGROUND_COLOR, {r, g, b});
    }
    TagWriter& do_action(const std::vector<uint8_t>& actions) { return tag(TAG_DO_ACTION, actions); }
    TagWriter& do_init_action(uint16_t sprite_id, const std::vector<uint8_t>& actions);
    TagWriter& frame_label(std::string_view label);
    // The nested tags are written as they stand (the test adds their ShowFrame and End tags).
    TagWriter& define_sprite(uint16_t id, uint16_t frame_count, const TagWriter& body);
    TagWriter& place_object2(const PlaceObject2& place);
    TagWriter& remove_object2(uint16_t depth);
    TagWriter& export_assets(const std::vector<std::pair<uint16_t, std::string>>& entries);
    TagWriter& file_attributes(uint32_t flags);
    // DefineShape of one solid rectangle: bounds = the rectangle, one fill style, no line style,
    // the outline drawn clockwise from the top-left corner with the fill on its inside.
    TagWriter& define_shape_rect(uint16_t id, const TwipsRect& rect, uint8_t r, uint8_t g, uint8_t b);

    // Raw mode.
    TagWriter& raw(const std::vector<uint8_t>& bytes);
    // A tag header claiming declared_length, followed by whatever data is given.
    TagWriter& tag_with_length(uint16_t code, uint32_t declared_length, const std::vector<uint8_t>& data,
                               bool long_form = false);

    uint8_t version() const { return version_; }
    const std::vector<uint8_t>& bytes() const { return out_; }

    // The data of the records above without their tag header, for tests that check a layout.
    std::vector<uint8_t> place_object2_data(const PlaceObject2& place) const;
    static std::vector<uint8_t> define_shape_rect_data(uint16_t id, const TwipsRect& rect, uint8_t r, uint8_t g,
                                                       uint8_t b);

private:
    void header(uint16_t code, uint32_t length, bool long_form);

    uint8_t version_;
    std::vector<uint8_t> out_;
};

// A whole file: header, then the tags written through the TagWriter base.
class SwfWriter : public TagWriter {
public:
    explicit SwfWriter(const SwfHeader& header = {}) : TagWriter(header.version), header_(header) {}

    // Raw mode for the header: a total length other than the real one.
    SwfWriter& override_total_length(uint32_t total_length) {
        total_length_ = total_length;
        return *this;
    }
    // Bytes after the content (payloads that own tags address from the content's end); they are
    // not counted in the total length and are not compressed.
    SwfWriter& append_after_content(const std::vector<uint8_t>& bytes) {
        trailing_.insert(trailing_.end(), bytes.begin(), bytes.end());
        return *this;
    }

    // The uncompressed body: RECT, frame rate, frame count, the KPX extension, the tags.
    std::vector<uint8_t> body() const;
    // The file. Compressed signatures hold one zlib stream of the body after the 8 header bytes.
    std::vector<uint8_t> finish() const;

private:
    SwfHeader header_;
    std::optional<uint32_t> total_length_;
    std::vector<uint8_t> trailing_;
};

}  // namespace swfout
