// Data of the definition tags the content builder writes (without their tag headers): shapes
// with solid and gradient fills and strokes (DefineShape3, colours with alpha), device-font
// declarations (DefineFont2 without glyphs), edit-text fields (DefineEditText) and buttons
// (DefineButton2 without condition actions: content assigns its handlers in script).
//
// Coordinates are twips. Misuse (a value that does not fit its field) throws
// std::invalid_argument, as the other writers do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "contentwriter/bit_writer.h"

namespace swfout {

enum DefinitionTagCode : uint16_t {
    TAG_DEFINE_SHAPE3 = 32,
    TAG_DEFINE_BUTTON2 = 34,
    TAG_DEFINE_EDIT_TEXT = 37,
    TAG_DEFINE_FONT2 = 48,
};

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};

// A fill style: solid, or a gradient (0x10 linear, 0x12 radial) over the gradient square
// (-16384..16384 twips) placed by `matrix`, colours spread evenly from ratio 0 to 255.
struct FillStyle {
    uint8_t type = 0x00;
    Rgba color;
    SwfMatrix matrix;
    std::vector<Rgba> gradient;
};

struct LineStyle {
    uint16_t width = 20;
    Rgba color;
};

// One closed or open outline from `start`: each edge goes from the previous point to `to`,
// straight or as a quadratic curve through `control`. Points are absolute twips.
struct ShapePoint {
    int32_t x = 0, y = 0;
};
struct ShapeEdge {
    bool curved = false;
    ShapePoint control;
    ShapePoint to;
};
struct ShapePath {
    bool has_fill = false;
    FillStyle fill;  // on the right of the outline's direction: draw filled outlines clockwise
    bool has_line = false;
    LineStyle line;
    ShapePoint start;
    std::vector<ShapeEdge> edges;
};

// DefineShape3: every path gets fill and line styles of its own.
std::vector<uint8_t> define_shape3_data(uint16_t id, const TwipsRect& bounds, const std::vector<ShapePath>& paths);

// DefineFont2 of a device font: the name and no glyphs, so text fields using it are drawn with
// the device's font of that name.
std::vector<uint8_t> define_device_font_data(uint16_t id, const std::string& name);

// Flag bits of DefineEditText as the two flag bytes read as one little-endian u16.
enum EditTextFlags : uint16_t {
    EDIT_HAS_FONT = 0x0001,
    EDIT_HAS_MAX_LENGTH = 0x0002,
    EDIT_HAS_COLOR = 0x0004,
    EDIT_READ_ONLY = 0x0008,
    EDIT_PASSWORD = 0x0010,
    EDIT_MULTILINE = 0x0020,
    EDIT_WORD_WRAP = 0x0040,
    EDIT_HAS_TEXT = 0x0080,
    EDIT_HTML = 0x0200,
    EDIT_BORDER = 0x0800,
    EDIT_NO_SELECT = 0x1000,
    EDIT_HAS_LAYOUT = 0x2000,
};

struct EditTextDefinition {
    TwipsRect bounds;
    uint16_t flags = 0;  // EditTextFlags; the HAS_* bits are set from the fields below
    uint16_t font_id = 0;
    uint16_t font_height = 240;  // twips
    bool has_color = false;
    Rgba color;
    uint16_t max_length = 0;  // 0: no limit written
    bool has_layout = false;
    uint8_t align = 0;  // 0 left, 1 right, 2 centre, 3 justify
    uint16_t left_margin = 0, right_margin = 0, indent = 0;
    int16_t leading = 0;
    std::string variable;
    bool has_text = false;
    std::string text;
};
std::vector<uint8_t> define_edit_text_data(uint16_t id, const EditTextDefinition& e);

enum ButtonStateBits : uint8_t {
    BUTTON_STATE_UP = 0x01,
    BUTTON_STATE_OVER = 0x02,
    BUTTON_STATE_DOWN = 0x04,
    BUTTON_STATE_HIT = 0x08,
};
struct ButtonRecordDefinition {
    uint8_t states = 0;
    uint16_t character = 0;
    uint16_t depth = 1;
    SwfMatrix matrix;
};
std::vector<uint8_t> define_button2_data(uint16_t id, bool track_as_menu,
                                         const std::vector<ButtonRecordDefinition>& records);

}  // namespace swfout
