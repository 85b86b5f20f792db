// The readable description of a movie that the content builder reads: one statement per line,
// words and key=value pairs ("quoted values" may hold blanks), '#' starts a comment, blocks end
// with "end". Sizes are pixels of the movie as described; the builder scales them.
//
//   movie width=480 height=640 rate=12 background=#FFFFFF version=8
//   shape NAME                      rect/roundrect/circle/line parts, then end
//     rect x= y= w= h= [fill=] [stroke=WIDTH,#RRGGBB[AA]]
//     roundrect x= y= w= h= r= [fill=] [stroke=]
//     circle x= y= r= [fill=] [stroke=]
//     line x1= y1= x2= y2= stroke=
//       fill: #RRGGBB[AA], hgradient(#c1,#c2,...), vgradient(...), radial(...)
//   text NAME x= y= w= h= [font=NanumGothic] [size=16] [color=] [align=left|center|right]
//        [var=NAME] [text="..."] [input] [multiline] [wrap] [password] [border] [noselect]
//        [html] [maxlength=N]
//   button NAME                      state lines, then end
//     up|over|down|hit|"up,over" symbol=NAME [x= y=]
//   sprite NAME                      a timeline, then end
//   export SYMBOL NAME               (movie level)
// Timeline statements (the movie's own and a sprite's):
//   place SYMBOL depth=N [name=] [x=] [y=] [scale=] [alpha=0..100]
//   remove depth=N
//   label NAME
//   script FILE.as                   compiled; its #initclip blocks run once for the sprite
//   frame                            ends the frame
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace content {

struct Color {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct Fill {
    enum class Kind : uint8_t { None, Solid, HGradient, VGradient, Radial } kind = Kind::None;
    std::vector<Color> colors;  // one for Solid
};

struct Stroke {
    double width = 0;  // 0: none
    Color color;
};

struct ShapePart {
    enum class Kind : uint8_t { Rect, RoundRect, Circle, Line } kind = Kind::Rect;
    double x = 0, y = 0, w = 0, h = 0, r = 0;  // Line: (x, y) to (x + w, y + h)
    Fill fill;
    Stroke stroke;
    int line = 0;
};

struct TextField {
    double x = 0, y = 0, w = 0, h = 0;
    std::string font = "NanumGothic";
    double size = 16;
    Color color;
    uint8_t align = 0;
    std::string variable;
    bool has_text = false;
    std::string text;
    bool input = false, multiline = false, wrap = false, password = false, border = false, no_select = false,
         html = false;
    uint16_t max_length = 0;
};

struct ButtonState {
    uint8_t states = 0;  // bit 0 up, 1 over, 2 down, 3 hit
    std::string symbol;
    double x = 0, y = 0;
    int line = 0;
};

struct TimelineCommand {
    enum class Kind : uint8_t { Place, Remove, Label, Script } kind = Kind::Place;
    std::string symbol;  // Place
    uint16_t depth = 0;
    std::string name;  // Place: instance name; Label: the label
    double x = 0, y = 0, scale = 1, alpha = 100;
    std::string file;  // Script: path as written
    int line = 0;
};

struct Frame {
    std::vector<TimelineCommand> commands;
};

struct Timeline {
    std::vector<Frame> frames;
};

struct Symbol {
    enum class Kind : uint8_t { Shape, Text, Button, Sprite } kind = Kind::Shape;
    std::string name;
    int line = 0;
    std::vector<ShapePart> parts;     // Shape
    TextField text;                   // Text
    std::vector<ButtonState> states;  // Button
    Timeline timeline;                // Sprite
};

struct Export {
    std::string symbol;
    std::string name;
    int line = 0;
};

struct MovieDescription {
    double width = 480, height = 640;
    double rate = 12;
    Color background{255, 255, 255, 255};
    uint8_t version = 8;
    std::vector<Symbol> symbols;  // in the order written
    std::vector<Export> exports;
    Timeline timeline;
};

struct DescriptionError {
    int line = 0;
    std::string message;
};

// Parses the whole text; false with *error at the first problem (unknown statement or key, a
// value that is not a number or colour, a block left open, a symbol named twice or used before
// it is described).
bool parse_movie_description(const std::string& text, MovieDescription* out, DescriptionError* error);

}  // namespace content
