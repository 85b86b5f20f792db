// The census rows of the display and text classes: MovieClip, Button, TextField, TextFormat,
// TextSnapshot, BitmapData, the geometry classes, Color, Stage, Selection, Key, Mouse and
// PXExt.WaterRipple. A row with data makes it with script alone, so the sizes N and 4N are played
// by the same content.
#include <map>
#include <string>
#include <vector>

#include "support/native_census.h"

namespace census {

namespace {

// A row whose cost grows with its data.
Row Grows(std::string native, std::string grows_with, std::string looks, std::string setup, std::string call,
          uint32_t n) {
    // Fields follow Row's order: the native's name, what its cost grows with, which work looks at
    // it, a setup script and a call script (both may carry {N}, as the scripts below do), and n,
    // the size N whose run is set against 4N. Each string is moved in, so callers can pass
    // temporaries.
    return Row{std::move(native), std::move(grows_with), std::move(looks), std::move(setup), std::move(call), n};
}

// A row whose cost grows with data that only a content file's tags make (a symbol, static text, a
// timeline of many frames), which script cannot: no sizes to play, `looks` says which loop looks at
// the net.
Row FromTags(std::string native, std::string grows_with, std::string looks) {
    // An empty setup and call with n of 0 leave nothing to play, but grows_with and looks still
    // say what the cost follows and which loop watches it.
    return Row{std::move(native), std::move(grows_with), std::move(looks), "", "", 0};
}

// A row whose cost does not grow: `reason` says why.
Row Flat(std::string native, std::string reason) { return Row{std::move(native), "", std::move(reason), "", "", 0}; }

// Rows of one reason for each of `names` under `prefix`.
void FlatAll(std::vector<Row>* rows, const std::string& prefix, std::initializer_list<const char*> names,
             const std::string& reason) {
    // Each name is appended to the prefix as it stands, in the order given: "Key." with
    // {"getAscii", "isDown"} gives "Key.getAscii" then "Key.isDown", both with the same reason.
    // Names are not checked for duplicates.
    for (const char* name : names) rows->push_back(Flat(prefix + name, reason));
}

// The sizes of the rows' data: each makes a call that no machine finishes in a millisecond.
constexpr uint32_t kFieldChars = 1u << 20;
// Like kFieldChars above (1,048,576, a power of two, so kField's doubling from one character lands
// on N exactly): kParagraphs doubles "x\n" from 2 characters until it is 2 × 262,144 = 524,288
// long, which it reaches exactly, so the field holds N one-character paragraphs.
constexpr uint32_t kManyParagraphs = 1u << 18;
// kChildren gives child i the depth i + 1, so depths run from 1 to 32,768, and x = i % 200 keeps
// every child within the first 200 pixels.
constexpr uint32_t kManyChildren = 32768;
// Also used as N for the gradient fills that duplicateMovieClip copies.
constexpr uint32_t kManySegments = 65536;
// The scripts make each bitmap 2880 pixels wide, so N = 1440 rows is 2880 × 1440 = 4,147,200
// pixels per bitmap, and the 4N run is 5,760 rows.
constexpr uint32_t kBitmapRows = 1440;
// Setup for getURL makes variables v0 through v65535 on _root.
constexpr uint32_t kManyVariables = 65536;

// `t`: a field holding {N} characters in one paragraph ({N} a power of two).
const std::string kField =
    "_root.createTextField(\"t\", 1, 0, 0, 200, 200); var t = _root.t; var s = \"x\";"
    "while (s.length < {N}) s = s + s; t.text = s;";
// `t`: a word-wrapped field of {N} characters in one paragraph of many lines.
const std::string kWrappedField =
    "_root.createTextField(\"t\", 1, 0, 0, 200, 200); var t = _root.t; t.multiline = true; t.wordWrap = true;"
    "var s = \"xxx \"; while (s.length < {N}) s = s + s; t.text = s;";
// `t`: a field of {N} paragraphs of one character each.
const std::string kParagraphs =
    "_root.createTextField(\"t\", 1, 0, 0, 200, 200); var t = _root.t; t.multiline = true; var s = \"x\\n\";"
    "while (s.length < 2 * {N}) s = s + s; t.text = s;";
// `t`: an HTML field of {N} characters whose formats change every character.
const std::string kHtmlField =
    "_root.createTextField(\"t\", 1, 0, 0, 200, 200); var t = _root.t; t.html = true; var s = \"<b>x</b>x\";"
    "while (s.length < {N}) s = s + s; t.htmlText = s;";
// `m`: a clip of {N} children, small text fields (a field has no timeline, so the frame steps
// of the children cost nothing in the call's frame).
const std::string kChildren =
    "var m = _root.createEmptyMovieClip(\"m\", 1); for (var i = 0; i < {N}; i++) m.createTextField(\"c\" + i, i + 1, "
    "i % 200, 0, 10, 10);";
// `m`: a clip whose fill has {N} segments criss-crossing the stage.
const std::string kSegments =
    "var m = _root.createEmptyMovieClip(\"m\", 1); m.beginFill(0xFF0000, 50); m.moveTo(0, 0);"
    "for (var i = 1; i <= {N}; i++) m.lineTo((i * 37) % 240, (i * 53) % 320); m.endFill();";
// `m`: a clip whose drawing holds {N} gradient fills, the largest commands there are (the buffer
// takes at most 65,535 commands).
const std::string kGradients =
    "var m = _root.createEmptyMovieClip(\"m\", 1); var c = []; var al = []; var ra = [];"
    "for (var k = 0; k < 15; k++) { c.push(k * 1000); al.push(50); ra.push(k * 17); }"
    "var mx = {matrixType: \"box\", x: 0, y: 0, w: 100, h: 100, r: 0};"
    "for (var i = 1; i <= {N}; i++) m.beginGradientFill(\"linear\", c, al, ra, mx);";
// `b` and `c`: bitmaps of 64 x {N} pixels, `c` half transparent; `r` the whole of them, `p` its
// corner.
// `d`: an opaque bitmap of the same size, the cheapest source of a draw (a plain copy). Each is 64
// pixels wide, so a unit of {N} is a row of 64 pixels.
const std::string kBitmaps =
    "var b = new flash.display.BitmapData(2880, {N}, true, 0xFF336699);"
    "var c = new flash.display.BitmapData(2880, {N}, true, 0x80FF0000); var r = b.rectangle;"
    "var d = new flash.display.BitmapData(2880, {N}, false, 0xFF00FF00); var p = new flash.geom.Point(0, 0);";

// A load's URL and window: their bytes resolved and kept with the request.
const char kUrlCharge[] = "the URL's and the window's bytes resolved and kept";
constexpr double kUrlWeight = 4.5;

// Only the field `t`, with no text. Rows that set text put it in front of a script that only
// builds the string s, so the timed call is the one that makes the assignment.
const char kOneField[] = "_root.createTextField(\"t\", 1, 0, 0, 200, 200); var t = _root.t;";

// Rows built with Grows play content made by script. The seek rows use FromTags because a timeline
// of many frames only comes from tags.
std::vector<Row> MovieClipRows() {
    std::vector<Row> rows;
    const std::string mc = "MovieClip.prototype.";
    // Places one instance, so its cost does not depend on the bitmap's size.
    rows.push_back(Flat(mc + "attachBitmap", "one instance placed at the depth"));
    // The symbol's tags and its first frame's placements are a content file's: TimelineStop shows
    // their loops (content.tags, clip.frame_commands) stopped in attachMovie.
    rows.push_back(Looping(
        GrowsWithArguments(Flat(mc + "attachMovie",
                                "the symbol's tags read on its first instance, a step each (content.tags; a read it "
                                "stops keeps no frame and drops the new clip), and each command of its first frame "
                                "a step (clip.frame_commands; a stop there drops the new clip, and a clip it was to "
                                "replace stays), each instance of a clip it replaces freed a step (display.free)"),
                           "the linkage name's bytes; the symbol's tags and the placements of its first frame",
                           "the name hashed once for the movies searched, a piece at a time (clip.export_name; a "
                           "hash it ends attaches nothing)"),
        "clip.export_name"));
    // The setup puts clip m, with N text-field children, at depth 1 of _root. The call makes a new
    // empty clip at that same depth, so the old clip's N + 1 instances are freed, and that free is
    // what grows.
    rows.push_back(Looping(Grows(mc + "createEmptyMovieClip", "instances of the clip it replaces at that depth",
                                 "the free of the instances replaced, a step each (display_object_discard)", kChildren,
                                 "_root.createEmptyMovieClip(\"m\", 1);", kManyChildren),
                           "display.free"));
    // Same setup as createEmptyMovieClip. A text field named m made at depth 1 replaces the clip
    // of N children that is already there.
    rows.push_back(Looping(Grows(mc + "createTextField", "instances of the clip it replaces at that depth",
                                 "the free of the instances replaced, a step each (display_object_discard)", kChildren,
                                 "_root.createTextField(\"m\", 1, 0, 0, 10, 10);", kManyChildren),
                           "display.free"));
    // The setup gives m N beginGradientFill commands, each with 15 colours, alphas of 50 and
    // ratios 0, 17, … 238. The call copies every one of them into clip d at depth 5.
    rows.push_back(Looping(Grows(mc + "duplicateMovieClip", "drawing commands copied",
                                 "the copy of the commands by passes and their walk for bitmap fills, a step each "
                                 "(drawing_clone's meter; the copy placed does not grow)",
                                 kGradients, "m.duplicateMovieClip(\"d\", 5);", kManySegments),
                           "drawing.copy"));
    // getBounds on m takes in m and each of its N children, so a size of 32,768 counts 32,769
    // instances.
    rows.push_back(Looping(Grows(mc + "getBounds", "instances",
                                 "each instance whose bounds are taken in, a step (clip_subtree_bounds's meter)",
                                 kChildren, "m.getBounds();", kManyChildren),
                           "clip.bounds"));
    // Each of these reads or sets one field, or appends a single drawing command, so no data the
    // script can grow changes their cost.
    FlatAll(&rows, mc,
            {"getBytesLoaded", "getBytesTotal", "getDepth", "getSWFVersion", "play", "stop", "startDrag", "stopDrag",
             "setMask", "endFill", "beginFill", "beginGradientFill", "lineStyle", "moveTo", "lineTo", "curveTo",
             "beginBitmapFill", "lineGradientStyle"},
            "one field read or set, or one drawing command appended");
    // The depth index answers in one look-up, however many children the clip has.
    rows.push_back(Flat(mc + "getInstanceAtDepth", "one look-up in the clip's depth index"));
    rows.push_back(Flat(mc + "getNextHighestDepth", "reads the depth of the clip's last child"));
    // The two look-ups and relinks are the same for any number of children.
    rows.push_back(Flat(mc + "swapDepths", "two look-ups in the depth index and two instances relinked"));
    // The snapshot looks at each of m's N text-field children for static text. Fields made by
    // createTextField hold none, so walking the children is all of the work.
    rows.push_back(Looping(Grows(mc + "getTextSnapshot", "children", "each child looked at for static text", kChildren,
                                 "m.getTextSnapshot();", kManyChildren),
                           "textsnapshot.take"));
    // Setup gives _root N variables named v0, v1, … with values "value0", "value1", …. The GET
    // call encodes every one of them into the request, which is the walk that variables.encode
    // watches.
    rows.push_back(Looping(
        Grows(mc + "getURL", "the clip's members sent with GET", "the variables' encoding (LoadVars.toString's walk)",
              "for (var i = 0; i < {N}; i++) _root[\"v\" + i] = \"value\" + i;",
              "_root.getURL(\"x.txt\", \"_self\", \"GET\");", kManyVariables),
        "variables.encode"));
    // The walk climbs through the ancestors, so its length is bounded by the nesting limit and not
    // by any data the row could scale.
    rows.push_back(Flat(mc + "globalToLocal", "the ancestors' matrices, at most the display list's nesting limit"));
    rows.push_back(Flat(mc + "localToGlobal", "the ancestors' matrices, at most the display list's nesting limit"));
    // TimelineStop shows these loops stopped in gotoAndStop and prevFrame.
    for (const char* name : {"gotoAndPlay", "gotoAndStop", "nextFrame", "prevFrame"}) {
        // One row per seek method, all with the same text and the loop clip.seek. Each is
        // FromTags, so none has sizes.
        rows.push_back(Looping(
            FromTags(mc + name, "frames and commands of the timeline the seek steps, and the clips of the stage",
                     "each frame stepped a step (clip.seek) and each of its commands a step (clip.frame_commands), "
                     "each instance freed a step (display.free), the stage's clips walked once for those the seek "
                     "made (clip.list); a seek stopped leaves the clip stopped on a frame whose instances it holds"),
            "clip.seek"));
    }
    // With the shape flag true, hitTest at (5, 5) builds and tests each of the N edges of m's
    // fill. Segment i goes to ((i × 37) % 240, (i × 53) % 320): for i = 1 that is (37, 53), and
    // for i = 7 it is (19, 51).
    rows.push_back(Looping(Grows(mc + "hitTest", "edges of the clip's drawing (with the shape flag) and children",
                                 "each edge built and tested for the point, each child passed", kSegments,
                                 "m.hitTest(5, 5, true);", kManySegments),
                           "hittest.shape"));
    for (const char* name : {"loadMovie", "loadVariables"}) {
        // Each load only queues a request and keeps the URL and window by reference, so the row is
        // flat.
        rows.push_back(Flat(mc + name, "one request queued, its URL and window kept by reference"));
    }
    // The call only queues the unload; the freeing happens in the frame step, outside the call.
    rows.push_back(Flat(mc + "unloadMovie", "queues the unload: the frame step frees the clip's content"));
    // Removing m frees m and its N children, one step each.
    rows.push_back(Looping(Grows(mc + "removeMovieClip", "instances of the clip",
                                 "the free of the instances removed, a step each (display_object_discard)", kChildren,
                                 "m.removeMovieClip();", kManyChildren),
                           "display.free"));
    // clear walks every drawing command, but each command took a script action of its own to make.
    // The walk therefore cannot grow past the actions that already paid for it.
    rows.push_back(Flat(mc + "clear",
                        "each drawing command walked for bitmap fills, a step of memory speed for a command that "
                        "an action of its own made"));
    // Setting any of these stores one field; the cache is redrawn later, at the next render.
    FlatAll(&rows, mc, {"cacheAsBitmap", "scale9Grid", "scrollRect", "transform", "losingFocusDisabled"},
            "one field read or set (the cache is redrawn at the next render)");
    return rows;
}

// Most growing rows here play kParagraphs or kField. The rows that go through the layout share the
// loop text.layout and the laid_out text.
std::vector<Row> TextFieldRows() {
    std::vector<Row> rows;
    const std::string tf = "TextField.prototype.";
    // With no arguments, getTextFormat takes the whole field. kHtmlField's "<b>x</b>x" alternates
    // bold and plain, so the format changes at every character. For N = 2^20 the doubling stops at
    // 9 × 131,072 = 1,179,648 bytes of markup, the first length at or past N, which gives 262,144
    // characters.
    rows.push_back(Looping(Grows(tf + "getTextFormat", "characters of the range and their format runs",
                                 "the walk of the paragraphs and characters of the range, each run's format merged",
                                 kHtmlField, "t.getTextFormat();", kFieldChars),
                           "text.format_read"));
    // Played at four times kFieldChars. With N = 4,194,304 the markup doubles to 9 × 2^21 =
    // 18,874,368 bytes, or 4,194,304 characters. The format f sets only italic.
    rows.push_back(Looping(
        Grows(tf + "setTextFormat", "characters of the range and their format runs, and the font name",
              "the walk of the paragraphs and characters that finds the formats of the range, then "
              "the pass that sets the new indexes (the old set aside and put back when stopped); a "
              "font name compared with the field's formats",
              kHtmlField + "var f = new TextFormat(); f.italic = true;", "t.setTextFormat(f);", 4 * kFieldChars),
        "text.format_walk"));
    // The paragraphs' starts and the length are found once after a text set, then kept by edits.
    rows.push_back(Looping(Grows(tf + "replaceText",
                                 "paragraphs before the range (once), the new text, and the characters between the "
                                 "edit and the last one in the paragraph",
                                 "the walk of the paragraphs to the range (their starts then kept), the new text's "
                                 "conversion and its scan for line breaks, the paragraph's gap moved a piece at a "
                                 "time; for text with a line break, the copies that make the paragraph anew",
                                 kParagraphs, "t.replaceText(2 * {N} - 2, 2 * {N} - 1, \"y\");", kManyParagraphs),
                           "text.edit_locate"));
    rows.push_back(Flat(tf + "getDepth", "reads one field"));
    // Copies the default formats, which are separate from the field's text.
    rows.push_back(Flat(tf + "getNewTextFormat", "copies the field's default formats"));
    rows.push_back(Flat(tf + "setNewTextFormat", "sets the field's default formats"));
    rows.push_back(Flat(tf + "removeTextField", "one instance removed"));
    // Listener slots are fixed in number, so adding or removing one costs the same each time.
    FlatAll(&rows, tf, {"addListener", "removeListener", "_listeners"}, "a fixed number of listener slots");
    rows.push_back(Flat(tf + "wordWrapUnit", "one field read or set"));
    // The call sets autoSize to "left" and then back to "none", so the field ends each run at
    // "none". Each set marks the paragraphs for layout.
    rows.push_back(Looping(Grows(tf + "autoSize.set", "paragraphs", "the walk of the paragraphs marked for layout",
                                 kParagraphs, "t.autoSize = \"left\"; t.autoSize = \"none\";", kManyParagraphs),
                           "textfield.relayout_marks"));
    FlatAll(&rows, tf,
            {"autoSize.get",  "background",   "backgroundColor", "border",        "borderColor",    "clipMethod",
             "condenseWhite", "multiline",    "selectable",      "type",          "valign",         "maxChars",
             "password",      "html",         "spaceAsNormal",   "textColor.get", "embedFonts.get", "wordWrap.get",
             "hscroll.get",   "restrict.get", "variable.get"},
            "one field read or set");
    // A field has at most 256 formats, so recolouring them is bounded even though it walks them
    // all.
    rows.push_back(Flat(tf + "textColor.set", "recolours the field's formats, at most 256"));
    // The flag flips on every run, so repeated runs alternate instead of setting the same value
    // each time.
    rows.push_back(Looping(Grows(tf + "embedFonts.set", "paragraphs", "the walk of the paragraphs marked for layout",
                                 kParagraphs, "t.embedFonts = !t.embedFonts;", kManyParagraphs),
                           "textfield.relayout_marks"));
    rows.push_back(Looping(Grows(tf + "wordWrap.set", "paragraphs", "the walk of the paragraphs marked for layout",
                                 kParagraphs, "t.wordWrap = !t.wordWrap;", kManyParagraphs),
                           "textfield.relayout_marks"));
    // The layout steps each character it measures and each paragraph whose start it records.
    const char* laid_out = "each character measured and each paragraph stepped by the layout";
    // Setting hscroll or scroll makes the field lay out its N paragraphs.
    rows.push_back(
        Looping(Grows(tf + "hscroll.set", "paragraphs", laid_out, kParagraphs, "t.hscroll = 1;", kManyParagraphs),
                "text.layout"));
    rows.push_back(
        Looping(Grows(tf + "scroll.set", "paragraphs", laid_out, kParagraphs, "t.scroll = 2;", kManyParagraphs),
                "text.layout"));
    // One row per getter, each with a call that reads its own property.
    for (const char* name : {"scroll.get", "maxscroll", "maxhscroll", "textHeight", "textWidth"}) {
        // The property is the name up to its first dot. "scroll.get" gives "scroll"; "maxscroll"
        // has no dot, so find returns npos, substr takes the whole name, and it stays "maxscroll".
        const std::string property = std::string(name).substr(0, std::string(name).find('.'));
        // The call is, for example, "var v = t.scroll;" or "var v = t.textHeight;".
        rows.push_back(Looping(Grows(tf + name, "paragraphs and their lines", laid_out, kParagraphs,
                                     "var v = t." + property + ";", kManyParagraphs),
                               "text.layout"));
    }
    // The length is found once by walking the paragraphs and is then kept by later edits. The row
    // reads it from a field whose text was just set.
    rows.push_back(Looping(Grows(tf + "length", "paragraphs (once: edits then keep the length)",
                                 "the walk of the paragraphs", kParagraphs, "var v = t.length;", kManyParagraphs),
                           "text.length"));
    // kField's one paragraph of N characters is read back whole.
    rows.push_back(Looping(Grows(tf + "text.get", "text length", "each paragraph and each piece of one given", kField,
                                 "var v = t.text;", kFieldChars),
                           "text.plain_get"));
    // The setup only builds s, N characters made by doubling "x", next to an empty field t. The
    // call's assignment is the conversion and copy being measured.
    rows.push_back(Looping(
        Grows(tf + "text.set", "text length",
              "the conversion of the text by pieces, its scan for line breaks and the copies into "
              "paragraphs",
              kOneField + std::string("var s = \"x\"; while (s.length < {N}) s = s + s;"), "t.text = s;", kFieldChars),
        "text.plain_set"));
    // kHtmlField's formats change at every character, so writing htmlText out writes the tags of a
    // run for every change.
    rows.push_back(Looping(Grows(tf + "htmlText.get", "text length and format runs",
                                 "each paragraph, each run's tags and each piece of a run written", kHtmlField,
                                 "var v = t.htmlText;", kFieldChars),
                           "text.html_get"));
    // html is set first so that the markup is parsed. The string is the same 9-byte unit doubled
    // as in kHtmlField, and the tokenizer takes a step for each byte.
    rows.push_back(Looping(Grows(tf + "htmlText.set", "text length", "each byte parsed (the tokenizer's meter)",
                                 kOneField + std::string("t.html = true; var s = \"<b>x</b>x\"; while (s.length < "
                                                         "{N}) s = s + s;"),
                                 "t.htmlText = s;", kFieldChars),
                           "xml.tokens"));
    // Binding the field to the variable s, which the setup filled with N characters, sets its text
    // from s. The cost is that of a text set plus looking up the path "s".
    rows.push_back(Looping(Grows(tf + "variable.set", "the variable's text, and the path's bytes",
                                 "the text set's conversion, scan and copies; the path looked up as a name",
                                 kOneField + std::string("var s = \"x\"; while (s.length < {N}) s = s + s;"),
                                 "t.variable = \"s\";", kFieldChars),
                           "text.plain_set"));
    // Here the restrict string itself holds N copies of 'a', on a field with no text.
    rows.push_back(Looping(
        Grows(tf + "restrict.set", "restrict text length", "the search of the text by pieces for the kinds it names",
              kOneField + std::string("var s = \"a\"; while (s.length < {N}) s = s + s;"), "t.restrict = s;",
              kFieldChars),
        "text.restrict"));
    // Counting the lines lays out all N paragraphs.
    rows.push_back(
        Looping(Grows(tf + "getTotalLines", "paragraphs", laid_out, kParagraphs, "t.getTotalLines();", kManyParagraphs),
                "text.layout"));
    // Line N − 1 is asked for, so the layout runs through the paragraphs before it.
    rows.push_back(Looping(Grows(tf + "getLineCharsCount", "paragraphs before the line", laid_out, kParagraphs,
                                 "t.getLineCharsCount({N} - 1);", kManyParagraphs),
                           "text.layout"));
    rows.push_back(Looping(Grows(tf + "getLineOffset", "paragraphs before the line", laid_out, kParagraphs,
                                 "t.getLineOffset({N} - 1);", kManyParagraphs),
                           "text.layout"));
    rows.push_back(Looping(Grows(tf + "getCharXPos", "characters of the line before the column",
                                 "each character measured", kField, "t.getCharXPos(0, {N} - 1);", kFieldChars),
                           "text.char_x"));
    // The metrics array covers every line and character of kField's N-character text.
    rows.push_back(
        Looping(Grows(tf + "getLinesMetrics", "characters and lines", "each array slot set and each line's array",
                      kField, "t.getLinesMetrics();", kFieldChars),
                "text.lines_metrics"));
    // Asking for the last character, N − 1, makes the walk step over all N − 1 characters before
    // it.
    rows.push_back(Looping(Grows(tf + "getCharBoundaries", "characters before the one asked for",
                                 "each character stepped", kField, "t.getCharBoundaries({N} - 1);", kFieldChars),
                           "text.char_bounds"));
    // kWrappedField wraps "xxx " repeated into many lines within the 200-pixel width. Character N
    // − 1 comes last, so each line before its own is stepped.
    rows.push_back(Looping(Grows(tf + "getLocationOfChar", "lines before the character's", "each line stepped",
                                 kWrappedField, "t.getLocationOfChar({N} - 1);", kFieldChars),
                           "text.char_line"));
    return rows;
}

// All TextFormat members are flat except getTextExtent.
std::vector<Row> TextFormatRows() {
    std::vector<Row> rows;
    const std::string tf = "TextFormat.prototype.";
    // getTextExtent measures s, N characters long, with a "_sans" format at size 12. It uses the
    // layout's measuring walk and so shares the loop text.layout.
    rows.push_back(
        Looping(Grows(tf + "getTextExtent", "text length, and the font name",
                      "the measuring walk of the characters (the layout's); the font name compared at each device font "
                      "looked up",
                      "var f = new TextFormat(\"_sans\", 12); var s = \"x\"; while (s.length < {N}) s = s + s;",
                      "f.getTextExtent(s);", kFieldChars),
                "text.layout"));
    // Each property is one field of the format. Texts such as font, target and url are kept by
    // reference, so setting a long one does not copy it.
    FlatAll(&rows, tf,
            {"align", "blockIndent", "bold", "bullet", "color", "font", "indent", "italic", "kerning", "leading",
             "leftMargin", "letterSpacing", "rightMargin", "size", "target", "underline", "url"},
            "one field read or set (a text kept by reference)");
    return rows;
}

// A snapshot's characters come only from the static texts of a content file's tags.
std::vector<Row> TextSnapshotRows() {
    // Script alone cannot make static text, so every row here that grows uses FromTags and has no
    // sizes.
    std::vector<Row> rows;
    const std::string ts = "TextSnapshot.prototype.";
    // Each loop's look is shown by TextSnapshotStop (tests/classes/textsnapshot_stop_test.cpp).
    rows.push_back(Looping(FromTags(ts + "findText", "characters of the static texts, times the text looked for",
                                    "the search's walk of the positions, each with the characters compared there"),
                           "textsnapshot.find"));
    // getSelected stops at the first selected character, so its cost follows how far into the
    // range that character lies.
    rows.push_back(Looping(FromTags(ts + "getSelected", "characters of the static texts in the range",
                                    "each character walked until a selected one"),
                           "textsnapshot.selected"));
    rows.push_back(
        Looping(FromTags(ts + "getSelectedText", "characters of the static texts", "each run, by its characters"),
                "textsnapshot.selected_text"));
    rows.push_back(Looping(
        FromTags(ts + "getText", "characters of the static texts in the range", "each run, by the characters it gives"),
        "textsnapshot.text"));
    // The hit test passes whole runs up to the one under the point, then sums glyph advances
    // inside it.
    rows.push_back(Looping(FromTags(ts + "hitTestTextNearPos", "runs before the one under the point, and its glyphs",
                                    "each run passed and each glyph's advance summed"),
                           "textsnapshot.hit_test"));
    // The range is looked over a piece at a time before it is set in one pass.
    rows.push_back(Looping(FromTags(ts + "setSelected", "characters of the static texts in the range",
                                    "the range looked over a piece at a time, then set in one pass"),
                           "textsnapshot.select"));
    rows.push_back(Looping(FromTags(ts + "getTextRunInfo", "characters of the range",
                                    "each character's object and the advances summed up to it"),
                           "textsnapshot.run_info"));
    rows.push_back(Flat(ts + "getCount", "reads one field"));
    rows.push_back(Flat(ts + "setSelectColor", "does nothing"));
    return rows;
}

// The pixel methods share the setup kBitmaps and a size of 1440 rows.
std::vector<Row> BitmapDataRows() {
    std::vector<Row> rows;
    const std::string bd = "flash.display.BitmapData.prototype.";
    // One table entry per pixel method: the name added to the prefix, a call on kBitmaps' b, c, d,
    // r and p, the looks text, and the loop name passed to Looping.
    struct Pixels {
        const char* name;
        const char* call;
        const char* looks;
        const char* loop;
    };
    // Shared by the methods whose work is rows of pixels written: copyChannel, copyPixels,
    // fillRect, merge and noise.
    const char* written_rows =
        "each row of pixels written steps the call's WorkMeter by its pixels; the rows of a large area are set aside "
        "one by one just before they are written (RowsInOrder)";
    // The calls use r, which is b's whole rectangle, and p, the point (0, 0). So copyPixels and
    // merge cover every pixel of b with c.
    const Pixels pixel_rows[] = {
        {"clone", "b.clone();", "the copy of the pixels, each 4,096 bytes a step (WorkMeter::copy)", "bitmap.clone"},
        {"copyChannel", "b.copyChannel(c, r, p, 1, 2);", written_rows, "bitmap.copy_channel"},
        {"copyPixels", "b.copyPixels(c, r, p);", written_rows, "bitmap.copy_pixels"},
        {"fillRect", "b.fillRect(r, 0xFF00FF00);", written_rows, "bitmap.fill_rect"},
        {"floodFill", "b.floodFill(0, 0, 0xFF000000);",
         "each run of a row the flood walks steps the fill's WorkMeter; the runs filled are recorded for an undo",
         "bitmap.flood_fill"},
        {"getColorBoundsRect", "b.getColorBoundsRect(0xFFFFFFFF, 0xFF000000, true);",
         "each row of pixels looked at steps the walk's WorkMeter by its pixels", "bitmap.color_bounds"},
        {"merge", "b.merge(c, r, p, 128, 128, 128, 128);", written_rows, "bitmap.merge"},
        {"noise", "b.noise(7);", written_rows, "bitmap.noise"},
        {"draw", "b.draw(d);",
         "the rasterizer's scan of the rows its edges reach: each sub-scanline and each edge stepped on it steps its "
         "WorkMeter; what the scan writes is set aside just before (RasterGuard)",
         "raster.rows"},
    };
    // Each entry becomes a growing row with setup kBitmaps and N = 1440. The 4N run therefore
    // makes bitmaps of 2880 × 5760.
    for (const Pixels& p : pixel_rows) {
        rows.push_back(Looping(Grows(bd + p.name, "pixels", p.looks, kBitmaps, p.call, kBitmapRows), p.loop));
    }
    FlatAll(&rows, bd,
            {"getPixel", "getPixel32", "setPixel", "setPixel32", "height", "transparent", "width", "rectangle"},
            "one pixel or one field");
    // Giving the store back is one operation, whatever the bitmap's size.
    rows.push_back(Flat(bd + "dispose", "the store given back in one piece"));
    // loadBitmap needs a bitmap symbol, which only tags can make, so the row has no sizes.
    rows.push_back(FromTags("flash.display.BitmapData.loadBitmap",
                            "pixels of the bitmap symbol; the linkage name's bytes",
                            "the copy of the pixels; the name hashed by each movie searched that exports anything"));
    return rows;
}

// Every geometry row is flat except pixelBounds, whose cost follows the clip that the Transform
// wraps.
std::vector<Row> GeometryRows() {
    std::vector<Row> rows;
    const char* fixed = "a few numbers read, computed or set";
    // Point, Rectangle, Matrix and ColorTransform members work on a fixed handful of numbers, so
    // they share one reason.
    FlatAll(&rows, "flash.geom.Point.prototype.",
            {"add", "clone", "equals", "normalize", "offset", "subtract", "toString", "length", "x", "y"}, fixed);
    FlatAll(&rows, "flash.geom.Point.", {"distance", "interpolate", "polar"}, fixed);
    FlatAll(&rows, "flash.geom.Rectangle.prototype.", {"clone",       "contains", "containsPoint", "containsRectangle",
                                                       "equals",      "inflate",  "inflatePoint",  "intersection",
                                                       "intersects",  "isEmpty",  "offset",        "offsetPoint",
                                                       "setEmpty",    "toString", "union",         "bottom",
                                                       "bottomRight", "height",   "left",          "right",
                                                       "size",        "top",      "topLeft",       "width",
                                                       "x",           "y"},
            fixed);
    FlatAll(&rows, "flash.geom.Matrix.prototype.",
            {"clone", "concat", "createBox", "createGradientBox", "deltaTransformPoint", "identity", "invert", "rotate",
             "scale", "toString", "transformPoint", "translate", "a", "b", "c", "d", "tx", "ty"},
            fixed);
    FlatAll(&rows, "flash.geom.ColorTransform.prototype.",
            {"concat", "toString", "alphaMultiplier", "alphaOffset", "blueMultiplier", "blueOffset", "greenMultiplier",
             "greenOffset", "redMultiplier", "redOffset", "rgb"},
            fixed);
    const std::string tr = "flash.geom.Transform.prototype.";
    // These touch only the instance's own transform, never its ancestors'.
    FlatAll(&rows, tr, {"colorTransform", "matrix"}, "the instance's own transform read or set");
    FlatAll(&rows, tr, {"concatenatedColorTransform", "concatenatedMatrix"},
            "the ancestors' transforms, at most the display list's nesting limit");
    // The setup wraps m, the clip of N children, in a Transform z. Reading pixelBounds takes in
    // m's subtree as getBounds does, so it shares the loop clip.bounds.
    rows.push_back(
        Looping(Grows(tr + "pixelBounds", "instances",
                      "each instance whose bounds are taken in, a step (clip_subtree_bounds's meter)",
                      kChildren + "var z = new flash.geom.Transform(m);", "var v = z.pixelBounds;", kManyChildren),
                "clip.bounds"));
    // Color only reads or sets its target's colour transform, never its children's.
    FlatAll(&rows, "Color.prototype.", {"getRGB", "getTransform", "setRGB", "setTransform"},
            "the target's colour transform read or set");
    return rows;
}

// Rows for Button, Stage, Selection, Key, Mouse and PXExt.WaterRipple, followed by the
// constructors.
std::vector<Row> GlobalObjectRows() {
    std::vector<Row> rows;
    const char* slots = "a fixed number of listener slots";
    const char* fixed = "one field or one flag read or set";
    FlatAll(&rows, "Button.prototype.", {"getDepth", "losingFocusDisabled"}, fixed);
    FlatAll(&rows, "Stage.", {"addListener", "removeListener", "_listeners"}, slots);
    FlatAll(&rows, "Stage.", {"align", "scaleMode", "width", "height"}, fixed);
    FlatAll(&rows, "Selection.", {"addListener", "removeListener", "_listeners"}, slots);
    FlatAll(&rows, "Selection.", {"getBeginIndex", "getCaretIndex", "getEndIndex", "setSelection"}, fixed);
    // getFocus builds the focused instance's path, so its length is bounded by the nesting limit.
    rows.push_back(Flat("Selection.getFocus", "the focused instance's path, at most the display list's nesting limit"));
    // The setup makes kField's N-character field an input field. Focusing it begins input, which
    // reads the text out through text_get_plain, so the row shares text.get's loop text.plain_get.
    rows.push_back(Looping(Grows("Selection.setFocus", "the text of an input field focused",
                                 "one instance focused and its input begun (text_input_begin): the field's text read "
                                 "out for the host's control by text_get_plain, each paragraph and each piece of "
                                 "4 KB a step of its WorkMeter",
                                 kField + "t.type = \"input\";", "Selection.setFocus(t);", kFieldChars),
                           "text.plain_get"));
    FlatAll(&rows, "Key.", {"addListener", "removeListener", "_listeners"}, slots);
    FlatAll(&rows, "Key.", {"getAscii", "getCode", "isDown", "isToggled"}, fixed);
    FlatAll(&rows, "Mouse.", {"addListener", "removeListener", "_listeners"}, slots);
    // hide and show do nothing, so their cost is fixed.
    FlatAll(&rows, "Mouse.", {"hide", "show"}, "does nothing");
    // These only read or set parameters; the ripple's own work happens during the render.
    FlatAll(&rows, "PXExt.WaterRipple.",
            {"initParams",    "setParam",          "getParam",      "begin",         "end",
             "pause",         "applyOnce",         "stop",          "oneRipple",     "attenuation",
             "shape",         "shapeLevel",        "reflection",    "extraCellsX",   "extraCellsY",
             "speed",         "heightmapShift",    "heightmapMinX", "heightmapMinY", "heightmapMaxX",
             "heightmapMaxY", "refractionQuality", "maskable",      "maskShape",     "maskX",
             "maskY",         "maskWidth",         "maskHeight",    "maskRadius"},
            "sets or reads the effect's parameters; the ripple itself runs in the render, not in script");
    // The constructors: each makes one object and sets its few fields (a clip, button or field
    // is made by the timeline or by createEmptyMovieClip and the like, rows of their own).
    for (const char* name :
         {"MovieClip", "Button", "TextField", "TextFormat", "TextSnapshot", "Color", "flash.geom.ColorTransform",
          "flash.geom.Matrix", "flash.geom.Point", "flash.geom.Rectangle", "flash.geom.Transform"}) {
        // Every constructor named gets the same flat row. Clips, buttons and fields made on the
        // stage are counted under createEmptyMovieClip and the like.
        rows.push_back(Flat(name, "a new object with its fixed fields"));
    }
    // The constructor fills the pixels itself, so the setup is empty and the call makes the whole
    // bitmap: 2880 × 1440 = 4,147,200 pixels at N.
    rows.push_back(Looping(Grows("flash.display.BitmapData", "pixels",
                                 "each row of the pixels it fills steps the fill's WorkMeter by its pixels", "",
                                 "var b = new flash.display.BitmapData(2880, {N}, true, 0xFF336699);", kBitmapRows),
                           "bitmap.new_pixels"));
    return rows;
}

}  // namespace

// Joins every part in a fixed order, then marks the natives that read text arguments as numbers.
std::vector<Row> DisplayRows() {
    std::vector<Row> all;
    // Parts are appended in the order listed, so rows come out grouped by class: MovieClip first,
    // the constructors and BitmapData's last.
    for (auto part : {MovieClipRows(), TextFieldRows(), TextFormatRows(), TextSnapshotRows(), BitmapDataRows(),
                      GeometryRows(), GlobalObjectRows()}) {
        all.insert(all.end(), part.begin(), part.end());
    }
    // The natives that read texts of their arguments as numbers, and how many of the texts the
    // call built from their names gives them they read.
    const std::map<std::string, int> numbers = {
        {"MovieClip.prototype.moveTo", 1},
        {"MovieClip.prototype.lineTo", 1},
        {"MovieClip.prototype.curveTo", 2},
        {"TextFormat.prototype.letterSpacing", 1},
        {"flash.geom.Point.prototype.normalize", 1},
        {"flash.geom.Point.prototype.x", 1},
        {"flash.geom.Point.prototype.y", 1},
        {"flash.geom.Point.polar", 1},
        {"flash.geom.Rectangle.prototype.contains", 1},
        {"flash.geom.Rectangle.prototype.inflate", 1},
        {"flash.geom.Rectangle.prototype.offset", 1},
        {"flash.geom.Rectangle.prototype.bottom", 1},
        {"flash.geom.Rectangle.prototype.height", 1},
        {"flash.geom.Rectangle.prototype.left", 1},
        {"flash.geom.Rectangle.prototype.right", 1},
        {"flash.geom.Rectangle.prototype.top", 1},
        {"flash.geom.Rectangle.prototype.width", 1},
        {"flash.geom.Rectangle.prototype.x", 1},
        {"flash.geom.Rectangle.prototype.y", 1},
        {"flash.geom.Matrix.prototype.createBox", 2},
        {"flash.geom.Matrix.prototype.createGradientBox", 2},
        {"flash.geom.Matrix.prototype.rotate", 1},
        {"flash.geom.Matrix.prototype.scale", 1},
        {"flash.geom.Matrix.prototype.translate", 1},
        {"flash.geom.Matrix.prototype.a", 1},
        {"flash.geom.Matrix.prototype.b", 1},
        {"flash.geom.Matrix.prototype.c", 1},
        {"flash.geom.Matrix.prototype.d", 1},
        {"flash.geom.Matrix.prototype.tx", 1},
        {"flash.geom.Matrix.prototype.ty", 1},
        {"flash.geom.ColorTransform.prototype.alphaMultiplier", 1},
        {"flash.geom.ColorTransform.prototype.blueMultiplier", 1},
        {"flash.geom.ColorTransform.prototype.greenMultiplier", 1},
        {"flash.geom.ColorTransform.prototype.redMultiplier", 1},
        // The constructors are called and constructed by the call built from their names.
        {"flash.geom.ColorTransform", 2},
        {"flash.geom.Matrix", 2},
        {"flash.geom.Point", 1},
        {"flash.geom.Rectangle", 2},
    };
    // Rows are matched by their exact native name. "flash.geom.Point" marks only the constructor's
    // row, not the prototype rows whose names start with it.
    for (Row& r : all) {
        const auto found = numbers.find(r.native);
        // A matched row is replaced by what ReadsNumbers returns for it. Unmatched rows are left
        // as they are, and a name in the map with no row changes nothing.
        if (found != numbers.end()) r = ReadsNumbers(std::move(r));
    }
    return all;
}

}  // namespace census
