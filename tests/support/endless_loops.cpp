#include "endless_loops.h"

#include "contentwriter/definition_tags.h"
#include "shape_writer.h"
#include "swf_writer.h"

namespace endless_loops {

namespace {

// An 8 x 8 PNG image (RGB, 8 bits) that the image loops read from the content's folder.
const char kSmallPngHex[] =
    "89504e470d0a1a0a0000000d49484452000000080000000808020000004b6d29dc000000c14944415478da636060e7139551d632b4b0"
    "77f30d894eca2c28af6bed993c6b21033397a084bc9aae89b5936740785c6a4e71556347ffb4b94b18d87845a495340dcced5c7d82a3"
    "1233f2cb6a5bba27cd5cb09c8153405c4e55c7d8cad1c33f2c3625bba8b2a1bd6fea9cc5ab187884a51435f4cd6c5dbc832213d2f34a"
    "6b9abb26ce98bf6c2d03bf98ac8ab691a583bb5f684c725661457d5bef94d98b566e6010925450d733b571f60a8c884fcb2da96eea9c"
    "307dded2359b19b0ba75c5fa6d00885044412335d4750000000049454e44ae426082";

std::string FromHex(const char* hex) {
    std::string bytes;
    for (const char* p = hex; p[0] != 0 && p[1] != 0; p += 2) {
        bytes.push_back(static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16)));
    }
    return bytes;
}

// Two bitmaps as large as the engine heap holds (the program's is 10 MB): each side tried from
// 2880 down until both have pixels.
constexpr char kTwoBitmaps[] = R"(
var BitmapData = flash.display.BitmapData;
var sides = [2880, 2048, 1448, 1024, 724, 512];
var b = null;
var c = null;
for (var i = 0; i < sides.length; i++) {
  b = new BitmapData(sides[i], sides[i], true, 0xFF336699);
  c = new BitmapData(sides[i], sides[i], true, 0x80FF0000);
  if (b.width > 0 && c.width > 0) break;
  b.dispose();
  c.dispose();
}
var all = b.rectangle;
var at = new flash.geom.Point(0, 0);
var n = 0;
)";

// A document text of 3,072 nodes and 1,024 attributes (23 KB): two of its trees fit in the
// program's heap.
const std::string kXmlDocument = "var s = \"<a b=\\\"1\\\"><c/>text</a>\"; while (s.length < 15000) s = s + s;";
// `d`: the innermost of 4,096 nested elements with an attribute each; `p`: a prefix of 256 bytes.
const std::string kDeepXmlNode =
    "var s = \"<a b=\\\"1\\\">\"; while (s.length < 40000) s = s + s; var x = new XML(s); var d = x;"
    "while (d.firstChild != null) d = d.firstChild; var p = \"p\"; while (p.length < 256) p = p + p;";
// `d`: the innermost of 1,000 nested elements with an attribute each, under a root that declares
// the prefix "p" for "u".
const std::string kDeepXmlDeclaring =
    "stop(); var s = \"<r xmlns:p=\\\"u\\\">\"; for (var k = 1; k < 1000; k++) s += \"<a b=\\\"1\\\">\";"
    "var x = new XML(s); var d = x; while (d.firstChild != null) d = d.firstChild;";
// Two bitmaps of 1024 x 1024 pixels, `b` opaque and `c` half transparent.
constexpr char kTwoBitmapsOf1024[] =
    "var b = new flash.display.BitmapData(1024, 1024, true, 0xFF336699);"
    "var c = new flash.display.BitmapData(1024, 1024, true, 0x80FF0000);";
// A bitmap `b` of 1024 x 1024 pixels and a clip `z` whose fill has 5,000 segments criss-crossing it.
constexpr char kClipOfManySegments[] =
    "var b = new flash.display.BitmapData(1024, 1024, true, 0); var z = _root.createEmptyMovieClip(\"z\", 2);"
    "z.beginFill(0xFF0000, 50); z.moveTo(0, 0);"
    "for (var i = 1; i <= 5000; i++) z.lineTo((i * 7919) % 1024, (i * 104729) % 1024); z.endFill();";
// An XML tree `x` of 2,000 elements under a root, each with an attribute and a text.
constexpr char kXmlOfManyElements[] =
    "var s = \"<r>\"; for (var i = 0; i < 2000; i++) s += \"<e a=\\\"1\\\">t</e>\"; s += \"</r>\";"
    "var x = new XML(s); var y;";
}  // namespace

const std::string kLongField =
    "_root.createTextField(\"t\", 1, 0, 0, 200, 200); var t = _root.t; var s = \"x\";"
    "while (s.length < 100000) s = s + s; t.text = s;";

namespace {
// A broadcaster `b` with 4,000 listeners and a listener `l` that is not among them.
const std::string kManyListeners =
    "var b = {}; AsBroadcaster.initialize(b); for (var i = 0; i < 4000; i++) b.addListener({}); var l = {};";
// A text `s` of 524,288 bytes.
const std::string kLongText = "var s = \"x\"; while (s.length < 500000) s = s + s;";
// A word-wrapped field `t` of 65,536 characters in one paragraph of some 2,200 lines (its line
// metrics fit in the program's heap).
const std::string kWrappedField =
    "_root.createTextField(\"t\", 1, 0, 0, 200, 200); var t = _root.t; t.multiline = true; t.wordWrap = true;"
    "var s = \"xxxxxxx \"; while (s.length < 60000) s = s + s; t.text = s;";
// An HTML field `t` of 131,072 bytes of HTML whose format changes at every other character.
const std::string kHtmlField =
    "_root.createTextField(\"t\", 1, 0, 0, 200, 200); var t = _root.t; t.html = true; var s = \"<b>x</b>x\";"
    "while (s.length < 100000) s = s + s; t.htmlText = s;";
// A clip `m` whose fill has 50,000 segments criss-crossing the stage.
const std::string kClipOf50000Segments =
    "var m = _root.createEmptyMovieClip(\"m\", 1); m.beginFill(0xFF0000, 50); m.moveTo(0, 0);"
    "for (var i = 1; i <= 50000; i++) m.lineTo((i * 37) % 240, (i * 53) % 320); m.endFill();";
// A clip `m` of 1,500 children, each a square of 2 x 2 pixels of its own (as many as the program's
// heap holds with room to spare).
const std::string kClipOfManySquares =
    "var m = _root.createEmptyMovieClip(\"m\", 1); for (var i = 0; i < 1500; i++) {"
    "var c = m.createEmptyMovieClip(\"c\" + i, i + 1); c._x = (i * 7) % 256; c._y = (i * 13) % 256;"
    "c.beginFill(0x00FF00); c.lineTo(2, 0); c.lineTo(2, 2); c.lineTo(0, 2); c.endFill(); }";

// A bitmap `b` and a field `t` of its size (1024 x 1024 pixels) whose wrapped text, of short
// words, fills it.
const std::string kFullField =
    "var b = new flash.display.BitmapData(1024, 1024, true, 0); _root.createTextField(\"t\", 1, 0, 0, 1024, 1024);"
    "var t = _root.t; t.multiline = true; t.wordWrap = true; var s = \"Some words of text in a field. \";"
    "while (s.length < 30000) s = s + s; t.text = s;";
// A bitmap `b` and a field `t` of 131,072 marks in the font "marks" (FontOfMarks), laid out.
const std::string kFieldOfMarks =
    "var b = new flash.display.BitmapData(200, 20, true, 0); _root.createTextField(\"t\", 1, 0, 0, 200, 20);"
    "var t = _root.t; t.embedFonts = true; t.setNewTextFormat(new TextFormat(\"marks\", 12));"
    "var s = \"a\"; while (s.length < 100000) s = s + s; t.text = s; var w = t.textWidth;";
// A bitmap `b` of 64 x 1,024 pixels and a clip `m` whose fill runs 2,000 times between its top and
// its bottom across its width.
const std::string kThinEdges =
    "var b = new flash.display.BitmapData(64, 1024, true, 0); var m = _root.createEmptyMovieClip(\"m\", 1);"
    "m.beginFill(0xFF0000); m.moveTo(0, 0); for (var i = 1; i <= 2000; i++) m.lineTo(i / 32, (i & 1) ? 1024 : 0);"
    "m.endFill();";

}  // namespace

std::string SmallPng() { return FromHex(kSmallPngHex); }

// The font's glyphs have empty outlines: a snapshot reads the code table only.
std::vector<uint8_t> ManyStaticTexts() {
    swfout::BitWriter font;
    font.u16(1).u8(0x04).u8(0).u8(1).u8('f').u16(2).u16(6).u16(8).u16(10);
    for (int i = 0; i < 2; ++i) font.u8(0x10).u8(0x00);
    font.u16('a').u16('b');
    auto text = [](uint16_t id, int b_at) {
        swfout::BitWriter w;
        w.u16(id).rect({0, 4000, 0, 400}).matrix(swfout::SwfMatrix{}).u8(1).u8(8);
        w.u8(0x8F).u16(1).u8(0).u8(0).u8(0).u16(0).u16(300).u16(240).u8(200);
        for (int i = 0; i < 200; ++i) w.bits(1, i == b_at ? 1 : 0).sbits(8, 20);
        w.align().u8(0);
        return w.data();
    };
    swfout::TagWriter tags(8);
    tags.tag(48, font.data()).tag(11, text(2, -1)).tag(11, text(3, 72));
    for (uint16_t depth = 1; depth <= 200; ++depth) {
        swfout::PlaceObject2 p;
        p.depth = depth;
        p.character = depth < 200 ? 2 : 3;
        tags.place_object2(p);
    }
    return tags.bytes();
}

std::vector<uint8_t> FontOfMarks() {
    // Glyph outlines: one fill bit, no line bits. 'a' ends at once; 'b' moves to the square's top
    // left corner, takes fill 1 and draws its four sides.
    swfout::BitWriter mark;
    mark.u8(0x10).u8(0x00);
    swfout::BitWriter square;
    square.u8(0x10).bits(6, 0x03).bits(5, 12).sbits(12, 0).sbits(12, -800).bits(1, 1);
    const int32_t sides[4][2] = {{800, 0}, {0, 800}, {-800, 0}, {0, -800}};
    for (const auto& d : sides) square.bits(2, 0x03).bits(4, 10).bits(1, 1).sbits(12, d[0]).sbits(12, d[1]);
    square.bits(6, 0).align();
    const std::vector<uint8_t> a = mark.data();
    const std::vector<uint8_t> b = square.data();
    swfout::BitWriter font;
    // Wide codes and a layout.
    font.u16(1).u8(0x84).u8(0).u8(5);
    for (const char c : std::string("marks")) font.u8(static_cast<uint8_t>(c));
    const auto offset_b = static_cast<uint16_t>(6 + a.size());
    font.u16(2).u16(6).u16(offset_b).u16(static_cast<uint16_t>(offset_b + b.size()));
    for (const uint8_t byte : a) font.u8(byte);
    for (const uint8_t byte : b) font.u8(byte);
    font.u16('a').u16('b');
    // Ascent, descent and leading; advances; bounds; no kerning.
    font.u16(800).u16(200).u16(0).u16(0).u16(800).rect({0, 0, 0, 0}).rect({0, 800, -800, 0}).u16(0);
    swfout::TagWriter tags(8);
    tags.tag(48, font.data());
    return tags.bytes();
}

namespace {

// The font of marks, then `text` (a DefineText of character 2 in it) placed on the root clip at
// depth 1.
std::vector<uint8_t> PlacedInTheFontOfMarks(const swfout::BitWriter& text) {
    std::vector<uint8_t> tags = FontOfMarks();
    swfout::TagWriter more(8);
    more.tag(11, text.data());
    swfout::PlaceObject2 place;
    place.depth = 1;
    place.character = 2;
    more.place_object2(place);
    const std::vector<uint8_t> placed = more.bytes();
    tags.insert(tags.end(), placed.begin(), placed.end());
    return tags;
}

}  // namespace

std::vector<uint8_t> StaticTextOfTwoSquares() {
    swfout::BitWriter text;
    // One bit a glyph's index, ten its advance.
    text.u16(2).rect({0, 4000, 0, 400}).matrix(swfout::SwfMatrix{}).u8(1).u8(10);
    text.u8(0x8F).u16(1).u8(0).u8(0).u8(0).u16(0).u16(300).u16(240);
    text.u8(2);
    for (int g = 0; g < 2; ++g) text.bits(1, 1).sbits(10, 300);
    text.align();
    text.u8(0);
    return PlacedInTheFontOfMarks(text);
}

std::vector<uint8_t> StaticTextOfMarks(int records) {
    swfout::BitWriter text;
    // One bit a glyph's index, one its advance (none).
    text.u16(2).rect({0, 4000, 0, 400}).matrix(swfout::SwfMatrix{}).u8(1).u8(1);
    for (int r = 0; r < records; ++r) {
        // The first record names the font, its colour (black) and the pen; the others only go on.
        if (r == 0) {
            text.u8(0x8F).u16(1).u8(0).u8(0).u8(0).u16(0).u16(300).u16(240);
        } else {
            text.u8(0x80);
        }
        text.u8(255);
        for (int g = 0; g < 255; ++g) text.bits(1, r + 1 == records && g == 254 ? 1 : 0).sbits(1, 0);
        text.align();
    }
    text.u8(0);
    return PlacedInTheFontOfMarks(text);
}

std::vector<uint8_t> SymbolOfManyShapes() {
    fixture::ShapeWriter square;
    square.solid({0, 128, 255, 255}).select(0, 1, 0, 0, 0);
    square.line_to(40, 0).line_to(40, 40).line_to(0, 40).line_to(0, 0);
    swfout::TagWriter sprite(8);
    for (uint16_t depth = 1; depth <= 1000; ++depth) {
        swfout::PlaceObject2 p;
        p.depth = depth;
        p.character = 1;
        sprite.place_object2(p);
    }
    sprite.show_frame().end();
    swfout::TagWriter tags(8);
    tags.tag(swfout::TAG_DEFINE_SHAPE3, square.define_shape3(1, {0, 40, 0, 40}))
        .define_sprite(2, 1, sprite)
        .export_assets({{2, "many"}});
    return tags.bytes();
}

std::vector<LoopCase> Cases() {
    const std::string bits = kTwoBitmaps;
    std::vector<LoopCase> all = {
        {"TraceOfAGrowingString", "var s = \"\";", "s += \"0123456789\"; trace(s);"},
        {"HtmlTextSet",
         "_root.createTextField(\"t\", 1, 0, 0, 400, 400); var t = _root.t; t.html = true; t.multiline = true;"
         "t.wordWrap = true; var s = \"<p>Some <b>bold</b> words and <i>more</i> words in a paragraph.</p>\";"
         "while (s.length < 100000) s = s + s;",
         "t.htmlText = s;"},
        {"XmlParse", kXmlDocument, "var y = new XML(s);"},
        {"XmlToString", kXmlDocument + "var x = new XML(s); var y;", "y = x.toString();"},
        {"XmlDeepClone", kXmlDocument + "var x = new XML(s); var y;", "y = x.cloneNode(true);"},
        {"XmlNamespaceSearchFromADeepNode", kDeepXmlNode, "d.getNamespaceForPrefix(p);"},
        {"XmlNamespaceSearchWithALongPrefix", kDeepXmlNode + "while (p.length < 4096) p = p + p;",
         "d.getNamespaceForPrefix(p);"},
        {"XmlPrefixSearchFromADeepNode", kDeepXmlNode, "d.getPrefixForNamespace(\"u\");"},
        {"XmlToStringOfManyElements", kXmlOfManyElements, "y = x.toString();"},
        // 4,000 children whose childNodes array script reads: a child appended and the first one
        // taken out, eight times a round, each of which moves the array's later slots; the memory
        // stays flat. In a function, as the two rows below, so that no run's budget stops the
        // loop.
        {"XmlAppendChildWithItsChildNodesRead",
         "var x = new XML(); for (var i = 0; i < 4000; i++) x.appendChild(x.createElement(\"e\")); var a;",
         "for (var k = 0; k < 8; k++) { a = x.childNodes; x.appendChild(x.createElement(\"e\"));"
         " x.firstChild.removeNode(); }",
         true},
        {"BitmapFillRect", bits, "b.fillRect(all, 0xFF00FF00);"},
        {"BitmapCopyPixels", bits, "b.copyPixels(c, all, at);"},
        {"BitmapCopyPixelsWithAlpha", bits, "b.copyPixels(c, all, at, c, at);"},
        {"BitmapCopyChannel", bits, "b.copyChannel(c, all, at, 1, 2);"},
        {"BitmapMerge", bits, "b.merge(c, all, at, 128, 128, 128, 128);"},
        {"BitmapGetColorBoundsRect", bits, "b.getColorBoundsRect(0xFFFFFFFF, 0xFF000000, true);"},
        {"BitmapNoise", bits, "b.noise(n++);"},
        {"BitmapFloodFill", bits, "b.floodFill(0, 0, (n++ & 1) ? 0xFF000000 : 0xFFFFFFFF);"},
        {"BitmapDrawOfABitmap", bits, "b.draw(c);"},
        {"BitmapDrawOfASmallClip",
         bits + "_root.createEmptyMovieClip(\"dot\", 2); _root.dot.beginFill(0xFF0000); _root.dot.moveTo(0, 0);"
                "_root.dot.lineTo(10, 0); _root.dot.lineTo(10, 10); _root.dot.endFill();",
         "b.draw(_root.dot);"},
        {"BitmapDrawOfA1024Bitmap", kTwoBitmapsOf1024, "b.draw(c);"},
        {"BitmapDrawOfAClipOfManySegments", kClipOfManySegments, "b.draw(z);"},
        // Four edges and a million pixels: the pixels' walk.
        {"BitmapDrawOfALargeSquareClip",
         "var b = new flash.display.BitmapData(1024, 1024, true, 0); var z = _root.createEmptyMovieClip(\"z\", 2);"
         "z.beginFill(0xFF0000, 50); z.moveTo(0, 0); z.lineTo(1024, 0); z.lineTo(1024, 1024); z.lineTo(0, 1024);"
         "z.endFill();",
         "b.draw(z);"},
        {"LoadVarsDecode", "var lv = new LoadVars(); var s = \"a=1&\"; while (s.length < 500000) s = s + s;",
         "lv.decode(s);"},
        {"EscapeOfALongText", "var s = \"a b\"; while (s.length < 300000) s = s + s;", "escape(s);"},
        {"UnescapeOfALongText", "var s = \"%41%20\"; while (s.length < 500000) s = s + s;", "unescape(s);"},
        {"UnescapeOf60Kilobytes", "var s = \"%41%20\"; while (s.length < 60000) s = s + s; s = s.substring(0, 61440);",
         "unescape(s);"},
        {"ParseFloatOfALongNumber", "var s = \"1\"; while (s.length < 500000) s = s + s;", "parseFloat(s);"},
        {"ALongNumberTextConverted", "var s = \"1\"; while (s.length < 500000) s = s + s; var n;", "n = s * 1;"},
        {"BoundsOfAClipOfManyChildren",
         "_root.createEmptyMovieClip(\"m\", 1); for (var i = 0; i < 2000; i++) m.createEmptyMovieClip(\"c\" + i, i + "
         "1);",
         "m.getBounds();", false},
        {"ShapeHitTestOfAClipOfManyChildren",
         "_root.createEmptyMovieClip(\"m\", 1); for (var i = 0; i < 2000; i++) m.createEmptyMovieClip(\"c\" + i, i + "
         "1);",
         "m.hitTest(300, 300, true);", false},
        {"FromCharCodeOfManyCodes", "var a = []; for (var i = 0; i < 20000; i++) a.push(65);",
         "String.fromCharCode.apply(null, a);"},
        {"FromCharCodeOf16000Codes", "var a = []; for (var i = 0; i < 16000; i++) a.push(65);",
         "String.fromCharCode.apply(null, a);"},
        {"ApplyWithALongArray",
         "var a = []; for (var i = 0; i < 20000; i++) a.push(i); function g() { return arguments.length; }",
         "g.apply(null, a);", false},
        {"MissingMemberThroughALongPrototypeChain",
         "var o = {}; for (var i = 0; i < 4000; i++) { var p = {}; p.__proto__ = o; o = p; } var x;", "x = o.missing;"},
        {"StringIndexOf", "var s = \"x\"; while (s.length < 500000) s = s + s;", "s.indexOf(\"y\");"},
        // A needle of a kilobyte that differs from the text only at its last byte: each position
        // compares the kilobyte at the speed of memory.
        {"StringIndexOfANeedleDifferingAtItsEnd",
         "var s = \"x\"; while (s.length < 65536) s = s + s; var k = s.substring(0, 1023) + \"y\";", "s.indexOf(k);"},
        // A split that stops at the first separator of half a megabyte: it reads a byte.
        {"SplitStoppedAtItsLimit", kLongText, "s.split(\"x\", 1);", true},
        // Characters of two formats by turns: each one starts a run, which takes a format of its own.
        {"TextFieldSetTextFormatOfManyRuns",
         "_root.createTextField(\"t\", 1, 0, 0, 200, 200); var t = _root.t; t.html = true; var s = \"<b>x</b>x\";"
         "while (s.length < 100000) s = s + s; t.htmlText = s; var tf = new TextFormat(); tf.italic = true;",
         "t.setTextFormat(tf);"},
        {"TextFieldGetTextFormatInAFunction", kLongField, "t.getTextFormat();", true},
        {"TextFormatGetTextExtent",
         "var tf = new TextFormat(\"_sans\", 12); var s = \"x\"; while (s.length < 100000) s = s + s;",
         "tf.getTextExtent(s);"},
        // The compare function does nothing: the sort's own walk is the work.
        {"ArraySortWithACompareFunctionInAFunction",
         "var a = []; for (var i = 0; i < 2000; i++) a.push((i * 7919) % 2011); var by = function(x, y) {};",
         "a.sort(by);", true},
        {"BroadcastMessageToManyListeners", kManyListeners, "b.broadcastMessage(\"m\");"},
        // The first of 4,000 listeners taken out, which moves the 3,999 after it, and added back
        // at the end, eight times a round.
        {"RemoveListenerAmongMany", kManyListeners,
         "for (var k = 0; k < 8; k++) { l = b._listeners[0]; b.removeListener(l); b.addListener(l); }", true},
        // Ids of 4,096 timers cleared by turns, 64 a round, each found by a search among them all
        // (twelve steps).
        {"ClearIntervalAmongMany",
         "var ids = []; for (var i = 0; i < 4096; i++) ids.push(setInterval(function() {}, 1000000)); var n = 0;",
         "for (var k = 0; k < 64; k++) clearInterval(ids[n++ & 4095]);", true},
        {"TextOfALargeField", kLongField + "var r;", "r = t.text;", false},
        {"HtmlTextOfALargeField", kLongField + "var r;", "r = t.htmlText;", false},
        {"RestrictSet", kLongField, "t.restrict = s;"},
        {"LoadVarsToString", "var lv = new LoadVars(); for (var i = 0; i < 5000; i++) lv[\"k\" + i] = \"value\" + i;",
         "lv.toString();"},
        // Each round makes a request; the queue's tail is kept, so joining it costs the same however
        // long it grew.
        {"LoadVarsLoad", "var lv = new LoadVars();", "lv.load(\"vars.txt\");", false},
        {"CreateBitmapDataFromFile", "", "PXExt.createBitmapDataFromFile(\"a.png\");", false},
        {"LoadBitmapData", "var b = new flash.display.BitmapData(8, 8);", "PXExt.loadBitmapData(\"a.png\", b);", false},
        // The image's 64 pixels decoded and written into a bitmap of a million: the rest untouched.
        {"LoadBitmapDataIntoALargeBitmap", "var b = new flash.display.BitmapData(1024, 1024);",
         "PXExt.loadBitmapData(\"a.png\", b);"},
        // A million pixels of two bytes filled a round.
        {"CreateBitmapData16", "", "PXExt.createBitmapData16(1024, 1024, 0);", false},
        // A quarter of a million 32-bit pixels filled a round.
        {"NewBitmapData", "", "new flash.display.BitmapData(512, 512, true, 0);", false},
        {"NewArrayOfAMillion", "var a;", "a = new Array(1000000);", false},
        // (A loop of getLocal of fresh names finds each by its key without passing the objects open:
        // it fills the heap with the objects it keeps open, -13, before the bound.)
        {"SharedObjectGetSize",
         "var so = SharedObject.getLocal(\"big\"); for (var i = 0; i < 5000; i++) so.data[\"k\" + i] = "
         "\"value\" + i;",
         "so.getSize();", false},
        // 256 KB of text, which the measure scans at the speed of memory, and 10,000 numbers.
        {"SharedObjectGetSizeOfALongTextAndManyNumbers",
         "var so = SharedObject.getLocal(\"big\"); var s = \"x\"; while (s.length < 200000) s = s + s; so.data.s = s;"
         "for (var i = 0; i < 10000; i++) so.data[\"n\" + i] = i;",
         "so.getSize();"},
        {"SharedObjectGetSizeOf2000Members",
         "var so = SharedObject.getLocal(\"big\"); for (var i = 0; i < 2000; i++) so.data[\"k\" + i] = "
         "\"value\" + i;",
         "so.getSize();"},
        {"SharedObjectFlush",
         "var so = SharedObject.getLocal(\"big\"); var s = \"x\"; while (s.length < 200000) s = s + s;"
         "so.data.s = s;",
         "so.flush();", false},
        // 256 KB under a fresh name each time: the store's bound refuses all but a few.
        {"SharedObjectsFlushedUnderFreshNames", "var n = 0; var s = \"x\"; while (s.length < 200000) s = s + s;",
         "var so = SharedObject.getLocal(\"so\" + n++); so.data.s = s; so.flush();"},
        // 4,000 references to one array of 4,000 numbers: each comparison turns two of them into
        // text, and one sort takes far longer than the bound.
        {"SortOfArraysAsText",
         "var inner = []; for (var i = 0; i < 4000; i++) inner.push(i * 7);"
         "var a = []; for (var i = 0; i < 4000; i++) a.push(inner);",
         "a.sort();"},
        {"SortOnAField", "var a = []; for (var i = 0; i < 2000; i++) a.push({k: (i * 7919) % 2011});",
         "a.sortOn(\"k\");", false},
        // The chain's links are stepped in the getter's lookup, a run the host call's bound covers.
        {"GetterAtTheEndOfALongChain",
         "var o = {}; o.addProperty(\"g\", function() { return 1; }, null);"
         "for (var i = 0; i < 4000; i++) { var p = {}; p.__proto__ = o; o = p; } var x;",
         "x = o.g;"},
        {"FscommandWithABigArgument", kLongText, "fscommand(\"x\", s);", false},
        {"PxextCommandWithABigArgument", kLongText, "PXExt.command(\"x\", s);", false},
        {"JoinOfALongArray", "var a = []; for (var i = 0; i < 100000; i++) a.push(i);", "a.join(\",\");"},
        {"PushApplyOfALongArray", "var a = []; for (var i = 0; i < 20000; i++) a.push(i); var c;",
         "c = []; c.push.apply(c, a);"},
        {"SetArrivalAlarm", "", "PXExt.command(\"SET_ARRIVAL_ALARM\", \"\");"},
        // No station of that name: each search is refused without a write, and costs what a
        // command costs. In a function, so that the run's own budget of actions
        // does not end the loop before the bound does.
        {"AddRecentSearch", "var n = 0;", "PXExt.command(\"ADD_RECENT_SEARCH\", \"station^\" + n++);", true},
        {"DataInterfaceRead", "",
         "pellux_DataInterface(\"R\", \"SubwayClass.StationList_F\", \"station_name\", \"1\", 100, 0, \"R\");", false},
        // 800 KB of trace per frame called, well within the called run's own budget: only the
        // bound on the host call's trace stops the output at about two megabytes.
        {"TraceOfFramesThatCallEachOther", "var line = \"0123456789\"; while (line.length < 100) line = line + line;",
         "call(2);", false, "for (var i = 0; i < 5000; i++) trace(line);"},
        // The data and load classes. Downloads queued by one object, the queue growing by one
        // request a round at the cost of each request made, as for LoadVarsLoad. (Loads queued by a fresh object each round, and variables posted by a
        // load in a loop, keep their objects and bodies: they fill the heap, -13, before the net
        // in the program.)
        {"FileReferenceDownloadsQueued", "var n = 0; var f = new flash.net.FileReference();",
         "f.download(\"vars.txt\", \"d\" + n++);", false},
        // A listener taken out among 4,000 and added back: each search steps over every slot. In a
        // function, so that the run's own budget of actions does not end the loop first.
        {"FileReferenceListenersAmongMany",
         "var o = new flash.net.FileReference(); for (var i = 0; i < 4000; i++) o.addListener({}); var l = {};"
         "o.addListener(l);",
         "o.removeListener(l); o.addListener(l);", true},
        // 4,000 names made into FileReferences each round.
        {"FileReferenceListBrowseOfManyNames",
         "var fl = new flash.net.FileReferenceList(); var names = []; for (var i = 0; i < 4000; i++) "
         "names.push(\"f\" + i);",
         "fl.browse(names);"},
        // 8,000 header pairs read from one array by a fresh object each round.
        {"AddRequestHeaderOfALongArray", "var h = []; for (var i = 0; i < 8000; i++) h.push(\"H\" + i, \"v\");",
         "new LoadVars().addRequestHeader(h);"},
    };
    // The runtime's core natives whose work grows with their data: texts compared in a sort,
    // long member names, texts split into characters, escaped and quoted, and arrays walked.
    const std::string longName = "var n = \"x\"; while (n.length < 200000) n = n + n; var o = {};";
    const std::string longText =
        "var s = \"<a&b>\\\"\\n\"; while (s.length < 500000) s = s + s;"
        "var ei = flash.external.ExternalInterface;";
    const std::vector<LoopCase> core = {
        // 4,000 texts whose first kilobyte is alike: each comparison reads that far.
        {"SortOfTextsSharingALongBeginning",
         "var p = \"x\"; while (p.length < 1024) p = p + p; var a = [];"
         "for (var i = 0; i < 4000; i++) a.push(p + ((i * 7919) % 4001));",
         "a.sort();"},
        {"SetAMemberByALongName", longName, "o[n] = 1;"},
        {"GetAMemberByALongName", longName + "o[n] = 1; var v;", "v = o[n];"},
        {"HasOwnPropertyByALongName", longName + "o[n] = 1;", "o.hasOwnProperty(n);"},
        {"SplitALongTextIntoCharacters", "var s = \"ab\"; while (s.length < 60000) s = s + s;", "s.split(\"\");"},
        {"SortOnAFieldOf16000Objects", "var a = []; for (var i = 0; i < 16000; i++) a.push({k: (i * 7919) % 16411});",
         "a.sortOn(\"k\");"},
        {"ConcatOfTwoArraysOf8000Numbers",
         "var a = []; for (var i = 0; i < 8000; i++) a.push(i); var b = a.concat(); var c;", "c = a.concat(b);"},
        {"ExternalInterfaceEscapeXml", longText, "ei._escapeXML(s);"},
        {"ExternalInterfaceUnescapeXml",
         "var s = \"&lt;a&amp;b&gt;\"; while (s.length < 500000) s = s + s; var ei = flash.external.ExternalInterface;",
         "ei._unescapeXML(s);"},
        {"ExternalInterfaceQuoteString", longText, "ei._jsQuoteString(s);"},
        {"SetPropertyFlagsOfManyMembers", "var o = {}; for (var i = 0; i < 5000; i++) o[\"k\" + i] = i;",
         "ASSetPropFlags(o, null, 1);"},
    };
    all.insert(all.end(), core.begin(), core.end());
    // The program's commands and data-interface calls, each repeated for ever by a function that
    // while (true) calls (each call a run of its own, so no run's budget stops it): the net ends
    // each.
    const std::string alarmTime =
        "pellux_DataInterface(\"A\", \"SubwayClass.ArrivedAlarm_F\", \"title^time\", \"11\", 1, 0, \"A\","
        " \"신도림 도착\", \"PM 11:05\");";
    std::vector<LoopCase> commands = {
        // No alarm stored: the clock's store is looked at and nothing is read.
        {"CommandGetArrivalAlarmOfNone", "", "PXExt.command(\"GET_ARRIVAL_ALARM\", \"신도림 도착\");"},
        // One alarm stored: each look reads the store's alarms.
        {"CommandGetArrivalAlarmOfOne", alarmTime + "PXExt.command(\"SET_ARRIVAL_ALARM\", \"\");",
         "PXExt.command(\"GET_ARRIVAL_ALARM\", \"신도림 도착\");"},
        // The same alarm written again and again: the store reads its alarms and writes it each time.
        {"CommandSetArrivalAlarmWritten", alarmTime, "PXExt.command(\"SET_ARRIVAL_ALARM\", \"\");"},
        // The station is not on the line: no file is read.
        {"CommandGetTimeInfoOffItsLine", "", "PXExt.command(\"GET_TIME_INFO\", \"서울역^시청^13^weekday\");"},
        {"CommandGetTimeInfoRead", "", "PXExt.command(\"GET_TIME_INFO\", \"부평^임학^13^weekday\");"},
        // The station's first line has no file: the archive's directory is read and nothing else.
        {"CommandGetGateInfoOfNoFile", "", "PXExt.command(\"GET_GATE_INFO\", \"부평\");"},
        {"CommandExpressTimeInfo", "", "PXExt.command(\"EXPRESS_TIMEINFO\", \"부평^임학^13\");"},
        // Each command builds the other city's network and station index.
        {"CommandSetLocationBetweenTwoCities", "var n = 0;",
         "PXExt.command(\"SET_LOCATION\", n++ % 2 == 0 ? \"부산\" : \"서울\");"},
        {"CommandSearchStationsOfEveryName", "", "PXExt.command(\"SEARCH_STATIONS\", \"서울^100^\");"},
        {"CommandSearchStationsOfNoName", "", "PXExt.command(\"SEARCH_STATIONS\", \"서울^100^xq\");"},
        {"CommandGetNextStations", "", "PXExt.command(\"GET_NEXT_STATIONS\", \"서울역\");"},
        {"CommandPlayVibration", "", "PXExt.command(\"PLAY_VIBRATION\", \"3\");"},
        {"CommandPlayTouchSound", "", "PXExt.command(\"PLAY_TOUCH_EFFECT\", \"sound^23_Select\");"},
        {"CommandPlayBell", "", "PXExt.command(\"PLAY_BELL\", \"1^3\");"},
        {"CommandSetScreenStatus", "", "PXExt.command(\"SET_SCREEN_STATUS\", \"findstation\");"},
        // The settings are saved to the store each time.
        {"CommandExit", "", "PXExt.command(\"EXIT\", \"1^10^20\");"},
        {"CommandMenuPopup", "", "PXExt.command(\"MENU_POPUP_ON\", \"\"); PXExt.command(\"MENU_POPUP_OFF\", \"\");"},
        {"CommandSearchPath", "", "PXExt.command(\"SEARCH_PATH\", \"mintime^서울역^시청\");"},
        {"CommandAddRecentSearchWritten", "var names = [\"서울역\", \"시청\", \"종각\"]; var n = 0;",
         "PXExt.command(\"ADD_RECENT_SEARCH\", \"x^\" + names[n++ % 3]);"},
        {"DataInterfaceWrite", "",
         "pellux_DataInterface(\"A\", \"SubwayClass.InitInfo_F\", \"position_x\", \"1\", 1, 0, \"A\", \"12\");"},
        {"DataInterfaceCount", "",
         "pellux_DataInterface(\"R\", \"SubwayClass.FavorityList_F.*.count\", \"count\", \"0\", 1, 1, \"R\");"},
    };
    for (LoopCase& c : commands) {
        c.in_a_function = true;
        c.answered_by_the_program = true;
        all.push_back(c);
    }
    // The display and text classes' queries and copies over large data: each walks its text, lines,
    // edges or instances at every call.
    const std::vector<LoopCase> display = {
        {"CharBoundariesInALargeField", kLongField, "t.getCharBoundaries(131071);"},
        {"CharXPosInALargeField", kLongField, "t.getCharXPos(0, 131071);"},
        {"LocationOfCharInAWrappedField", kWrappedField, "t.getLocationOfChar(65535);"},
        {"LinesMetricsOfALargeField", kLongField, "t.getLinesMetrics();"},
        {"HtmlTextOfALargeHtmlField", kHtmlField + "var r;", "r = t.htmlText;"},
        // Two texts of 131,072 characters by turns.
        {"VariableBoundToALongText", kLongField + "var u = \"y\" + s.substring(1); var n = 0;",
         "t.variable = (n++ & 1) ? \"s\" : \"u\";"},
        {"LinesMetricsOfAWrappedField", kWrappedField, "t.getLinesMetrics();"},
        {"ShapeHitTestOfAClipOfManySegments", kClipOf50000Segments, "m.hitTest(5, 5, true);"},
        {"BitmapDrawOfAClipOfManyChildren",
         kClipOfManySquares + "var b = new flash.display.BitmapData(256, 256, true, 0);", "b.draw(m);"},
        // A field of 1024 x 1024 pixels filled with wrapped device text, some 10,000 characters
        // in view: each draw walks them, and the host draws each line through a buffer of its
        // pixels into the bitmap.
        {"BitmapDrawOfALargeTextField", kFullField, "b.draw(t);"},
        // A line of 131,072 marks of no advance: each draw walks every one and places its glyph.
        {"BitmapDrawOfAFieldOfMarks", kFieldOfMarks, "b.draw(t);"},
        // 2,000 edges from the top of a bitmap of 64 x 1,024 pixels to its bottom, a thirty-second of
        // a pixel apart: each draw steps every edge on every sub-row and fills next to nothing.
        {"BitmapDrawOfManyThinFullHeightEdges", kThinEdges, "b.draw(m);"},
        {"DuplicateOfAClipOfManySegments", kClipOf50000Segments, "m.duplicateMovieClip(\"d\", 5);"},
        // 128 characters looked for in 200 static texts of 200, differing from them at the first.
        {"FindTextOfALongNeedle", "var ts = _root.getTextSnapshot(); var k = \"b\"; while (k.length < 128) k += \"a\";",
         "ts.findText(0, k);"},
        // A symbol of 1,000 squares attached at one depth again and again: each attach places them
        // all and frees the ones the last placed.
        {"AttachMovieOfAThousandShapes", "", "_root.attachMovie(\"many\", \"a\", 1);"},
        {"TextSnapshotOfAClipOfManyChildren",
         "_root.createEmptyMovieClip(\"m\", 1); for (var i = 0; i < 4000; i++) m.createEmptyMovieClip(\"c\" + i, i + "
         "1);",
         "m.getTextSnapshot();"},
    };
    all.insert(all.end(), display.begin(), display.end());
    // Natives whose cost grows with an argument beside their object: a long text or name read,
    // copied, converted or hashed, or the fields bound to a variable.
    const std::string megabyteOfDigits = "var s = \"1\"; while (s.length < 1000000) s = s + s;";
    const std::string manyNames =
        "var o = {}; var names = []; for (var i = 0; i < 16000; i++) { o[\"k\" + i] = i; names.push(\"k\" + i); }";
    const std::vector<LoopCase> longArguments = {
        // 917,504 bytes each, made by doubling as the megabyte is (in the program a text joined of
        // a short one and a megabyte took blocks of its own from the host at every use).
        {"GetUrlSmsOfALongText", "var u = \"sms://1\"; while (u.length < 600000) u = u + u;", "getURL(u);", false},
        {"GetUrlTelOfALongText", "var u = \"tel://1\"; while (u.length < 600000) u = u + u;", "getURL(u);", false},
        // No "vol=" in it: the command searches the whole text for one.
        {"FscommandSetVolumeOfAMegabyte", megabyteOfDigits, "fscommand(\"setVolume\", s);", false},
        {"FscommandStartVibrationOfAMegabyte", megabyteOfDigits, "fscommand(\"startVibration\", s);", false},
        {"Fscommand2SetOfAMegabyte", megabyteOfDigits, "fscommand2(\"Set\", \"k\", s);", true},
        // Three megabytes of digits read as the colour's bytes.
        {"Fscommand2SetFocusRectColorOfMegabytesOfDigits", megabyteOfDigits,
         "fscommand2(\"SetFocusRectColor\", s, s, s);", false},
        // 4,000 fields bound to one variable (as many as the program's heap holds with room to
        // spare), an eighth of a unit each.
        // A variable set to which 4,000 fields are bound: each field's text is set afresh.
        {"SetAVariableBoundTo4000Fields",
         "for (var i = 0; i < 4000; i++) { _root.createTextField(\"f\" + i, i + 1, 0, 0, 10, 10);"
         " _root[\"f\" + i].variable = \"v\"; }",
         "v = \"a\";", false},
        {"Fscommand2SetInputTextTypeOver4000BoundFields",
         "for (var i = 0; i < 4000; i++) { _root.createTextField(\"f\" + i, i + 1, 0, 0, 10, 10);"
         " _root[\"f\" + i].variable = \"v\"; }",
         "fscommand2(\"SetInputTextType\", \"v\", \"Numeric\");", true},
        // The field's 131,072 characters read out for the host's control at each edit begun.
        {"SelectionSetFocusTogglingALongInputField", kLongField + "t.type = \"input\";",
         "Selection.setFocus(t); Selection.setFocus(null);", false},
        {"SoundAttachSoundOfALongName", longName + "var snd = new Sound();", "snd.attachSound(n);", true},
        // The name hashed by the exports of the clip's movie.
        {"AttachMovieOfALongName", longName, "_root.attachMovie(n, \"a\", 1);", false},
        // Each of 16,000 names made text and looked up.
        {"SetPropertyFlagsOf16000Names", manyNames, "ASSetPropFlags(o, names, 1);", false},
        // The 16,000 names joined by commas: one name of 94 KB, hashed as any long name.
        {"SetPropertyFlagsOfALongNameList", manyNames + "var list = names.join(\",\");", "ASSetPropFlags(o, list, 1);",
         false},
        // The font's name read and decoded (UTF-8) at each layout's font look-up.
        {"TextFormatGetTextExtentWithALongFontName", longName + "var tf = new TextFormat(n, 12);",
         "tf.getTextExtent(\"x\");", false},
        // The format's font name compared whole with the field's format that matches it.
        {"TextFieldSetTextFormatWithALongFontName",
         longName + "_root.createTextField(\"t\", 1, 0, 0, 200, 200); var t = _root.t; t.text = \"x\";"
                    "var tf = new TextFormat(n);",
         "t.setTextFormat(tf);", true},
        {"TextFieldVariableOfALongPath",
         "_root.createTextField(\"t\", 1, 0, 0, 200, 200); var t = _root.t; var p = \"x\";"
         " while (p.length < 60000) p = p + p;",
         "t.variable = p;", false},
        // 16,000 names collected and folded at each loop begun.
        {"ForInWithBreakOver16000Members", "var o = {}; for (var i = 0; i < 16000; i++) o[\"k\" + i] = i;",
         "for (var k in o) break;", true},
        // The name copied into the key and compared whole with the open object's.
        {"SharedObjectGetLocalOfALongName", "var n = \"x\"; while (n.length < 60000) n = n + n;",
         "SharedObject.getLocal(n);", true},
    };
    all.insert(all.end(), longArguments.begin(), longArguments.end());
    // Some of them again, once per function call.
    for (const char* name :
         {"TraceOfAGrowingString", "HtmlTextSet", "XmlParse", "XmlToString", "BitmapCopyPixels", "BitmapMerge",
          "BitmapNoise", "LoadVarsDecode", "StringIndexOf", "EscapeOfALongText", "TextFieldSetTextFormatOfManyRuns"}) {
        for (const LoopCase& c : std::vector<LoopCase>(all)) {
            if (c.name != name) continue;
            LoopCase nested = c;
            nested.name = c.name + "InAFunction";
            nested.in_a_function = true;
            all.push_back(nested);
        }
    }
    for (LoopCase& c : all) {
        if (c.name.rfind("FindText", 0) == 0) c.tags = ManyStaticTexts();
        if (c.name.rfind("AttachMovie", 0) == 0) c.tags = SymbolOfManyShapes();
        if (c.name == "BitmapDrawOfAFieldOfMarks") c.tags = FontOfMarks();
        c.answered_by_the_program = c.answered_by_the_program || c.name == "SetArrivalAlarm" ||
                                    c.name == "AddRecentSearch" || c.name == "DataInterfaceRead";
        c.stopped_by_the_trace_bound = c.name.rfind("Trace", 0) == 0;
    }
    return all;
}

std::string LoopSource(const LoopCase& c) {
    const std::string body(c.repeat);
    // The endless loop calls f a hundred times a round from g, so that its own actions, which
    // spend the frame's run budget, stay few beside the calls' work however cheap a call is.
    const std::string loop = c.in_a_function ? "\nfunction f() { " + body +
                                                   " }\nfunction g() { for (var k = 0; k < 100; k++) f(); }"
                                                   "\nwhile (true) g();\n"
                                             : "\nwhile (true) { " + body + " }\n";
    return c.setup + loop;
}

std::vector<FiniteNest> FiniteNests() {
    return {
        // 100,000 calls of a popcount of eight rounds from one loop: the sum of the bits set in
        // the low byte of each number below 100,000.
        {"PopcountCalls",
         "stop(); function pc(x) { var c = 0; for (var k = 0; k < 8; k++) { c += x & 1; x >>= 1; } return c; }"
         "function sum() { var t = 0; for (var i = 0; i < 100000; i++) t += pc(i & 255); return t; } trace(sum());",
         1,
         {"399920"}},
        // 10,000 hashes of a text of 63 characters by a charCodeAt loop in a function.
        {"StringHashes",
         "stop(); function h(s) { var v = 0; for (var k = 0; k < s.length; k++) v = (v * 31 + s.charCodeAt(k)) & "
         "0xFFFFFF; return v; }"
         "var s = \"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.\"; var t = 0;"
         "for (var i = 0; i < 10000; i++) t = (t + h(s)) % 16777216; trace(t);",
         1,
         {"12304368"}},
        // Eight clips whose onEnterFrame loops 100,000 rounds once (about 1.3 million actions a run),
        // all in the second frame's step.
        {"EightClipsLoopingOnEnterFrame",
         "stop(); for (var c = 0; c < 8; c++) { var m = _root.createEmptyMovieClip(\"m\" + c, c + 1);"
         "m.onEnterFrame = function() { delete this.onEnterFrame; var n = 0;"
         "for (var i = 0; i < 100000; i++) { n += i & 3; } trace(n); }; }",
         2, std::vector<std::string>(8, "150000")},
        // Five calls of a function that loops 150,000 rounds of 13 actions (1.95 million actions a
        // call, within the call's own budget).
        {"FiveCallsOfALongLoop",
         "stop(); function g(k) { var n = 0; var e = k + 150000; for (var i = k; i < e; i++) { n ^= i; } return n; }"
         "var t = 0; for (var k = 1; k <= 5; k++) t += g(k); trace(t);",
         1,
         {"450000"}},
        // Three sorts of 16,384 different numbers with a compare function, each checked in order.
        {"ThreeSortsWithACompareFunction",
         "stop(); var a = []; for (var i = 0; i < 16384; i++) a.push((i * 7919) % 16411);"
         "for (var r = 0; r < 3; r++) { var b = a.concat(); b.sort(function(x, y) { return x - y; });"
         "var ordered = 0; for (var j = 1; j < b.length; j++) if (b[j - 1] < b[j]) ordered++;"
         "trace(b[0] + \" \" + b[16383] + \" \" + ordered); }",
         1,
         {"0 16410 16383", "0 16410 16383", "0 16410 16383"}},
        // Commands with a text of 256 KB, which the host is handed and ignores.
        {"FscommandsWithALongArgument",
         "stop(); var s = \"x\"; while (s.length < 262144) s = s + s; var i = 0;"
         "for (; i < 80000; i++) fscommand(\"x\", s); trace(i);",
         1,
         {"80000"}},
        {"PxextCommandsWithALongArgument",
         "stop(); var s = \"x\"; while (s.length < 262144) s = s + s; var i = 0;"
         "for (; i < 90000; i++) PXExt.command(\"NOTHING\", s); trace(i);",
         1,
         {"90000"}},
        // Searches from the innermost of 1,000 nested elements (an attribute each) up to the root,
        // which declares the prefix.
        {"PrefixSearchesFromADeepNode",
         kDeepXmlDeclaring + "var n = 0; for (var i = 0; i < 20000; i++) if (d.getPrefixForNamespace(\"u\") == \"p\") "
                             "n++; trace(n);",
         1,
         {"20000"}},
        {"NamespaceSearchesFromADeepNode",
         kDeepXmlDeclaring + "var n = 0; for (var i = 0; i < 70000; i++) if (d.getNamespaceForPrefix(\"p\") == \"u\") "
                             "n++; trace(n);",
         1,
         {"70000"}},
        // Searches and splits of a megabyte by a needle of a kilobyte that differs from the text at
        // its first byte: each position costs a byte compared, not the needle's length.
        {"SearchesByALongNeedle",
         "stop(); var s = \"x\"; while (s.length < 1000000) s = s + s; var k = \"y\"; while (k.length < 1024) k = k + "
         "k;"
         "var n = 0; for (var i = 0; i < 10; i++) n += s.indexOf(k); trace(n);",
         1,
         {"-10"}},
        {"SplitsByALongNeedle",
         "stop(); var s = \"x\"; while (s.length < 1000000) s = s + s; var k = \"y\"; while (k.length < 1024) k = k + "
         "k;"
         "var n = 0; for (var i = 0; i < 5; i++) n += s.split(k).length; trace(n);",
         1,
         {"5"}},
        // The same searches and splits by a needle that differs from the text only at its last byte:
        // every position compares the whole kilobyte, at the speed of memory.
        {"SearchesByANeedleDifferingAtItsEnd",
         "stop(); var s = \"x\"; while (s.length < 1000000) s = s + s; var k = s.substring(0, 1023) + \"y\";"
         "var n = 0; for (var i = 0; i < 13; i++) n += s.indexOf(k); trace(n);",
         1,
         {"-13"}},
        {"SplitsByANeedleDifferingAtItsEnd",
         "stop(); var s = \"x\"; while (s.length < 1000000) s = s + s; var k = s.substring(0, 1023) + \"y\";"
         "var n = 0; for (var i = 0; i < 7; i++) n += s.split(k).length; trace(n);",
         1,
         {"7"}},
        // Splits of a megabyte that stop at its first separator: each reads a byte or two.
        {"SplitsStoppedByTheirLimit",
         "stop(); var s = \"x\"; while (s.length < 1000000) s = s + s; var n = 0;"
         "for (var i = 0; i < 25600; i++) n += s.split(\"x\", 1).length; trace(n);",
         1,
         {"25600"}},
        // A megabyte of no number read as a number 8,000 times: each parse stops at its first byte.
        {"ConversionsOfALongTextOfNoNumber",
         "stop(); var s = \"x\"; while (s.length < 1000000) s = s + s; var n = 0;"
         "for (var i = 0; i < 2000; i++) { if (isNaN(s)) n++; if (isNaN(Number(s))) n++;"
         "if (isNaN(parseFloat(s))) n++; if (isNaN(parseInt(s))) n++; } trace(n);",
         1,
         {"8000"}},
        // Searches of 200 static texts of 200 characters for 128 that differ from them at the first
        // character: a character compared at each position, but in the last text, where they are.
        {"FindTextOfALongNeedle",
         "stop(); var ts = _root.getTextSnapshot(); var k = \"b\"; while (k.length < 128) k += \"a\"; var n = 0;"
         "for (var i = 0; i < 5000; i++) if (ts.findText(0, k) == 199 * 200 + 72) n++; trace(ts.getCount() + \" \" + "
         "n);",
         1,
         {"40000 5000"},
         true,
         ManyStaticTexts()},
        // Draws of one bitmap of 2,880 x 2,880 pixels into another. Not in the program's test: its
        // heap holds no such bitmap.
        {"DrawsOfALargeBitmap",
         "stop(); var b = new flash.display.BitmapData(2880, 2880, true, 0xFF336699);"
         "var c = new flash.display.BitmapData(2880, 2880, true, 0x80FF0000); var n = 0;"
         "for (var i = 0; i < 60; i++) { b.draw(c); n++; } trace(b.width + \" \" + c.width + \" \" + n);",
         1,
         {"2880 2880 60"},
         false},
        // Draws of a field of 1024 x 1024 pixels of wrapped device text, then of a line of 131,072
        // marks of no advance ending in a square letter, which each draw places over the marks.
        {"DrawsOfTextFields",
         "stop(); " + kFullField +
             "var n = 0; for (var i = 0; i < 100; i++) { b.draw(t); n++; } t.removeTextField(); b.dispose();"
             "var c = new flash.display.BitmapData(200, 20, true, 0); _root.createTextField(\"u\", 2, 0, 0, 200, 20);"
             "var u = _root.u; u.embedFonts = true; u.setNewTextFormat(new TextFormat(\"marks\", 12));"
             "var s = \"a\"; while (s.length < 100000) s = s + s; u.text = s + \"b\";"
             "for (var k = 0; k < 20; k++) { c.draw(u); n++; } trace(n + \" \" + (c.getPixel32(6, 6) >>> 24));",
         1,
         {"120 255"},
         true,
         FontOfMarks()},
        // Bitmaps of a million pixels made and let go. Not in the program's test: there each store
        // of 2 MB is a block of its own from the host, which the sanitizers' allocator maps afresh
        // and unmaps when it is freed (the frame would take some 440 s in the test build). In a
        // release build the program plays it in 1.4 s of CPU time, as lumiq-play does in 1.2 s;
        // bench_host_call_bound times it in both.
        {"BitmapsOfAMillionPixelsMadeAndDisposed",
         "stop(); var w = 0; for (var i = 0; i < 20000; i++) { var b = PXExt.createBitmapData16(1024, 1024);"
         "w += b.width; b.dispose(); } trace(w);",
         1,
         {"20480000"},
         false},
        // 2.2 million reads of a property the program does not know, a hundred a call, in one
        // frame: the log writes the first four megabytes of their lines (some 280,000) and drops
        // the rest of the frame's. The next frame traces the count.
        {"DataInterfaceReadsLogged",
         "stop(); var n = 0; for (var i = 0; i < 22000; i++) n += pellux_DataInterface(\"R\", \"A\", \"b\", \"0\", "
         "100, 0, \"R\").length; this.onEnterFrame = function() { delete this.onEnterFrame; trace(n); };",
         2,
         {"2200000"},
         true,
         {},
         false},
    };
}

}  // namespace endless_loops
