/*
 * Turns the line-oriented movie description into a MovieDescription. split_line cuts each line
 * into words and key=value pairs. Parser::run first gathers every non-empty statement, then walks
 * them in order: shape, button and sprite consume the following statements up to "end", and any
 * other keyword counts as a statement of the movie's own timeline. Reader checks one statement's
 * keys against the set allowed for it and converts values into numbers, colours, fills and
 * strokes. Every problem throws Failure, which parse_movie_description catches, so parsing stops
 * at the first one.
 */
#include "movie_description.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>
#include <utility>

namespace content {

namespace {

// Thrown by fail and caught only in parse_movie_description. It carries the 1-based line of the
// statement at fault.
struct Failure {
    int line;
    std::string message;
};

// One statement: its words (the first is the keyword) and its key=value pairs.
struct Statement {
    int line = 0;
    std::vector<std::string> words;
    std::vector<std::pair<std::string, std::string>> pairs;
};

// Because this always throws, code after a failed check can assume the check passed.
[[noreturn]] void fail(int line, std::string message) { throw Failure{line, std::move(message)}; }

// Items are separated by spaces, tabs and CRs. Inside an item, the first unquoted '=' splits the
// key from the value, quotes group blanks, and a backslash takes the next character literally. For
// example, fill="#FF0000 x" becomes the pair ("fill", "#FF0000 x"), and a=b=c becomes ("a",
// "b=c").
Statement split_line(const std::string& text, int line) {
    Statement s;
    s.line = line;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) ++i;
        // '#' starts a comment only at the start of an item, so a colour such as
        // background=#FFFFFF stays whole.
        if (i >= text.size() || text[i] == '#') break;
        std::string word, value;
        bool has_value = false;
        std::string* into = &word;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r') {
            const char c = text[i];
            if (c == '=' && !has_value) {
                has_value = true;
                into = &value;
                ++i;
            } else if (c == '"') {
                ++i;
                while (true) {
                    if (i >= text.size()) fail(line, "quoted value is not closed");
                    if (text[i] == '"') {
                        ++i;
                        break;
                    }
                    // A backslash that is the last character of the line has no character after
                    // it, so the backslash itself is kept.
                    if (text[i] == '\\' && i + 1 < text.size()) ++i;
                    into->push_back(text[i++]);
                }
            } else {
                into->push_back(c);
                ++i;
            }
        }
        // An item with '=' becomes a pair, and one without becomes a word. "=5" has no key and
        // fails.
        if (has_value) {
            if (word.empty()) fail(line, "'=' without a key");
            s.pairs.emplace_back(word, value);
        } else {
            s.words.push_back(word);
        }
    }
    return s;
}

// Wraps one statement for reading. The constructor rejects a key outside the allowed set and a key
// given twice, so raw can safely return the first match.
class Reader {
public:
    Reader(const Statement& s, std::set<std::string> keys) : s_(s) {
        for (const auto& [k, v] : s.pairs) {
            if (keys.count(k) == 0) fail(s.line, "'" + s.words[0] + "' has no setting '" + k + "'");
            if (seen_.count(k) != 0) fail(s.line, "setting '" + k + "' given twice");
            seen_.insert(k);
        }
    }
    bool has(const std::string& key) const { return seen_.count(key) != 0; }
    const std::string* raw(const std::string& key) const {
        for (const auto& [k, v] : s_.pairs) {
            if (k == key) return &v;
        }
        return nullptr;
    }
    std::string text(const std::string& key, const std::string& fallback = "") const {
        const std::string* v = raw(key);
        return v != nullptr ? *v : fallback;
    }
    // An absent key gives the fallback. When required is true it fails instead, naming the
    // statement's keyword, for example "'rect' needs w=".
    double number(const std::string& key, double fallback, bool required = false) const {
        const std::string* v = raw(key);
        if (v == nullptr) {
            if (required) fail(s_.line, "'" + s_.words[0] + "' needs " + key + "=");
            return fallback;
        }
        return parse_number(*v, key);
    }
    double parse_number(const std::string& v, const std::string& key) const {
        char* end = nullptr;
        const double d = std::strtod(v.c_str(), &end);
        // The whole value must parse, be finite and be at most 100000 in size: "12px" and "inf"
        // fail, "1e5" passes and "1e6" fails.
        if (v.empty() || end != v.c_str() + v.size() || !std::isfinite(d) || std::fabs(d) > 100000) {
            fail(s_.line, key + "=" + v + " is not a number of at most 100000");
        }
        return d;
    }
    // Each pair of hex digits becomes one channel, and alpha is 255 unless given: "#FF000080"
    // gives r=255, g=0, b=0, a=128.
    Color color(const std::string& v) const {
        if ((v.size() != 7 && v.size() != 9) || v[0] != '#')
            fail(s_.line, "colour " + v + " is not #RRGGBB or #RRGGBBAA");
        auto byte = [&](size_t at) {
            char* end = nullptr;
            const std::string two = v.substr(at, 2);
            const long b = std::strtol(two.c_str(), &end, 16);
            if (end != two.c_str() + 2) fail(s_.line, "colour " + v + " is not hexadecimal");
            return static_cast<uint8_t>(b);
        };
        Color c{byte(1), byte(3), byte(5), 255};
        if (v.size() == 9) c.a = byte(7);
        return c;
    }
    Fill fill(const std::string& key) const {
        Fill f;
        const std::string* v = raw(key);
        // An absent fill and "none" both give Kind::None with no colours, which shape_part then
        // treats as no fill.
        if (v == nullptr || *v == "none") return f;
        if ((*v)[0] == '#') {
            f.kind = Fill::Kind::Solid;
            f.colors.push_back(color(*v));
            return f;
        }
        const size_t open = v->find('(');
        if (open == std::string::npos || v->back() != ')') fail(s_.line, "fill " + *v + " is not understood");
        const std::string kind = v->substr(0, open);
        if (kind == "hgradient") {
            f.kind = Fill::Kind::HGradient;
        } else if (kind == "vgradient") {
            f.kind = Fill::Kind::VGradient;
        } else if (kind == "radial") {
            f.kind = Fill::Kind::Radial;
        } else {
            fail(s_.line, "fill kind '" + kind + "' is not hgradient, vgradient or radial");
        }
        // The text between the parentheses is split at commas: "radial(#FFFFFF,#000000)" gives two
        // colours, each read by color.
        std::stringstream list(v->substr(open + 1, v->size() - open - 2));
        std::string item;
        while (std::getline(list, item, ',')) f.colors.push_back(color(item));
        // The count is checked after every colour has been parsed, so a bad colour is reported
        // before a bad count.
        if (f.colors.size() < 2 || f.colors.size() > 15) fail(s_.line, "a gradient needs 2 to 15 colours");
        return f;
    }
    // The form is WIDTH,#colour, as in "2,#000000". The width first passes the number rules, then
    // must lie above 0 and at most 255. An absent stroke leaves width 0, which means no stroke.
    Stroke stroke(const std::string& key) const {
        Stroke st;
        const std::string* v = raw(key);
        if (v == nullptr || *v == "none") return st;
        const size_t comma = v->find(',');
        if (comma == std::string::npos) fail(s_.line, "stroke is WIDTH,#RRGGBB[AA]");
        st.width = parse_number(v->substr(0, comma), key);
        if (st.width <= 0 || st.width > 255) fail(s_.line, "stroke width must be above 0 and at most 255");
        st.color = color(v->substr(comma + 1));
        return st;
    }

private:
    const Statement& s_;
    std::set<std::string> seen_;
};

// Fills *m_ directly while it reads. names_ holds the symbols described so far, and root_frame_
// collects the movie timeline's commands until the next "frame".
class Parser {
public:
    explicit Parser(MovieDescription* out) : m_(out) {}

    // Pass one splits every line. Pass two interprets the statements, with block keywords
    // advancing the shared index past their own lines.
    void run(const std::string& text) {
        std::vector<Statement> statements;
        std::stringstream in(text);
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            Statement s = split_line(line, number);
            // Lines that are empty or only a comment are dropped. A line whose first item is a
            // key=value pair is rejected, because words[0] must be the keyword.
            if (!s.words.empty())
                statements.push_back(std::move(s));
            else if (!s.pairs.empty())
                fail(number, "a statement starts with its keyword");
        }
        size_t at = 0;
        bool seen_movie = false;
        // A single forward walk: require_symbol sees only the names gathered so far, so a symbol
        // must be described above any line that uses it.
        while (at < statements.size()) {
            const Statement& s = statements[at++];
            const std::string& k = s.words[0];
            if (k == "movie") {
                if (seen_movie) fail(s.line, "second 'movie' statement");
                seen_movie = true;
                // The movie statement may stand anywhere in the text, but only once. Keys it
                // leaves out keep the defaults of MovieDescription.
                movie(s);
            } else if (k == "shape") {
                // The returned reference into m_->symbols stays valid while the block is read,
                // because no shape part, button state or timeline statement adds a symbol.
                Symbol& sym = new_symbol(s, Symbol::Kind::Shape);
                while (true) {
                    const Statement& p = block_line(statements, &at, s);
                    if (p.words[0] == "end") break;
                    sym.parts.push_back(shape_part(p));
                }
            } else if (k == "text") {
                Symbol& sym = new_symbol(s, Symbol::Kind::Text);
                sym.text = text_field(s);
            } else if (k == "button") {
                Symbol& sym = new_symbol(s, Symbol::Kind::Button);
                while (true) {
                    const Statement& p = block_line(statements, &at, s);
                    if (p.words[0] == "end") break;
                    sym.states.push_back(button_state(p));
                }
                // A shape block may be empty, but a button block needs at least one state line.
                if (sym.states.empty()) fail(s.line, "button without states");
            } else if (k == "sprite") {
                Symbol& sym = new_symbol(s, Symbol::Kind::Sprite);
                Frame current;
                while (true) {
                    const Statement& p = block_line(statements, &at, s);
                    if (p.words[0] == "end") break;
                    timeline_statement(p, &sym.timeline, &current);
                }
                // Closes the sprite's own timeline, so commands after its last "frame" form one
                // more frame.
                close_timeline(&sym.timeline, &current);
            } else if (k == "export") {
                // Exactly two words and no pairs are allowed, and the symbol must already be
                // described. Exports keep the order they are written.
                if (s.words.size() != 3 || !s.pairs.empty()) fail(s.line, "export SYMBOL NAME");
                require_symbol(s.words[1], s.line);
                m_->exports.push_back({s.words[1], s.words[2], s.line});
            } else {
                // Any other keyword, including an unknown one, goes to the movie's timeline, and
                // timeline_statement rejects what it does not know.
                timeline_statement(s, &m_->timeline, &root_frame_);
            }
        }
        // The movie timeline is closed only at the end of the text, so root-level statements may
        // be spread around the symbol blocks.
        close_timeline(&m_->timeline, &root_frame_);
    }

private:
    // Running out of statements before "end" is reported at the opener's line, not at the last
    // line of the file.
    const Statement& block_line(const std::vector<Statement>& all, size_t* at, const Statement& opener) {
        if (*at >= all.size()) fail(opener.line, "'" + opener.words[0] + "' block has no 'end'");
        return all[(*at)++];
    }

    void movie(const Statement& s) {
        Reader r(s, {"width", "height", "rate", "background", "version"});
        m_->width = r.number("width", m_->width);
        m_->height = r.number("height", m_->height);
        m_->rate = r.number("rate", m_->rate);
        // Width and height must lie above 0 and at most 4000, after Reader has already limited
        // them to 100000.
        if (m_->width <= 0 || m_->height <= 0 || m_->width > 4000 || m_->height > 4000)
            fail(s.line, "movie size out of range");
        if (m_->rate <= 0 || m_->rate > 120) fail(s.line, "rate must be above 0 and at most 120");
        if (r.has("background")) m_->background = r.color(r.text("background"));
        const double v = r.number("version", m_->version);
        // The version must be a whole number from 6 to 8, so "7.5" fails even though it lies in
        // range.
        if (v < 6 || v > 8 || v != std::floor(v)) fail(s.line, "version must be 6, 7 or 8");
        m_->version = static_cast<uint8_t>(v);
    }

    // Names are unique across all four kinds, so a shape and a sprite cannot share one. Only a
    // text statement may have more than one word after its keyword.
    Symbol& new_symbol(const Statement& s, Symbol::Kind kind) {
        // A text's further words are its flags.
        if (s.words.size() < 2 || (s.words.size() > 2 && kind != Symbol::Kind::Text)) {
            fail(s.line, "'" + s.words[0] + "' needs one name");
        }
        const std::string& name = s.words[1];
        if (names_.count(name) != 0) fail(s.line, "symbol '" + name + "' is described twice");
        names_.insert(name);
        Symbol sym;
        sym.kind = kind;
        sym.name = name;
        sym.line = s.line;
        m_->symbols.push_back(std::move(sym));
        return m_->symbols.back();
    }

    void require_symbol(const std::string& name, int line) {
        if (names_.count(name) == 0) fail(line, "symbol '" + name + "' is not described above this line");
    }

    // Each part kind has its own allowed keys, so a "fill" on a line part is rejected by Reader as
    // an unknown setting.
    ShapePart shape_part(const Statement& s) {
        ShapePart p;
        p.line = s.line;
        const std::string& k = s.words[0];
        if (s.words.size() != 1) fail(s.line, "shape part '" + k + "' takes key=value settings only");
        static const std::map<std::string, std::set<std::string>> kKeys = {
            {"rect", {"x", "y", "w", "h", "fill", "stroke"}},
            {"roundrect", {"x", "y", "w", "h", "r", "fill", "stroke"}},
            {"circle", {"x", "y", "r", "fill", "stroke"}},
            {"line", {"x1", "y1", "x2", "y2", "stroke"}},
        };
        const auto keys = kKeys.find(k);
        if (keys == kKeys.end()) fail(s.line, "unknown shape part '" + k + "' (rect, roundrect, circle, line)");
        Reader r(s, keys->second);
        p.stroke = r.stroke("stroke");
        if (k == "line") {
            p.kind = ShapePart::Kind::Line;
            p.x = r.number("x1", 0);
            p.y = r.number("y1", 0);
            // A line keeps its end point as an offset: x1=10 x2=4 gives x=10 and w=-6.
            p.w = r.number("x2", 0) - p.x;
            p.h = r.number("y2", 0) - p.y;
            if (p.stroke.width == 0) fail(s.line, "a line needs stroke=");
            return p;
        }
        p.x = r.number("x", 0);
        p.y = r.number("y", 0);
        p.fill = r.fill("fill");
        if (k == "circle") {
            p.kind = ShapePart::Kind::Circle;
            p.r = r.number("r", 0, true);
            if (p.r <= 0) fail(s.line, "radius must be above 0");
        } else {
            p.kind = k == "rect" ? ShapePart::Kind::Rect : ShapePart::Kind::RoundRect;
            p.w = r.number("w", 0, true);
            p.h = r.number("h", 0, true);
            // The r key is optional for a rect, where it defaults to 0, and required for a
            // roundrect.
            p.r = r.number("r", 0, k == "roundrect");
            if (p.w <= 0 || p.h <= 0) fail(s.line, "width and height must be above 0");
            // The corner radius may be at most half the shorter side: w=40 h=20 r=10 passes, and
            // r=11 fails.
            if (p.r < 0 || p.r * 2 > std::min(p.w, p.h)) fail(s.line, "corner radius must fit the rectangle");
        }
        // A part must draw something. Only the line kind skips this check, and it already demands
        // a stroke.
        if (p.fill.kind == Fill::Kind::None && p.stroke.width == 0) {
            fail(s.line, "shape part without fill or stroke");
        }
        return p;
    }

    // Flags are checked before keys. The font keeps the struct's default name when not given, and
    // the name must be 1 to 255 bytes.
    TextField text_field(const Statement& s) {
        TextField t;
        static const std::set<std::string> kFlags = {"input",  "multiline", "wrap", "password",
                                                     "border", "noselect",  "html"};
        // The name is word 1; further words are flags.
        for (size_t i = 2; i < s.words.size(); ++i) {
            const std::string& f = s.words[i];
            if (kFlags.count(f) == 0) fail(s.line, "text has no flag '" + f + "'");
            if (f == "input") t.input = true;
            if (f == "multiline") t.multiline = true;
            if (f == "wrap") t.wrap = true;
            if (f == "password") t.password = true;
            if (f == "border") t.border = true;
            if (f == "noselect") t.no_select = true;
            if (f == "html") t.html = true;
        }
        Reader r(s, {"x", "y", "w", "h", "font", "size", "color", "align", "var", "text", "maxlength"});
        t.x = r.number("x", 0);
        t.y = r.number("y", 0);
        t.w = r.number("w", 0, true);
        t.h = r.number("h", 0, true);
        if (t.w <= 0 || t.h <= 0) fail(s.line, "width and height must be above 0");
        t.font = r.text("font", t.font);
        if (t.font.empty() || t.font.size() > 255) fail(s.line, "font name must have 1 to 255 bytes");
        t.size = r.number("size", t.size);
        if (t.size <= 0 || t.size > 500) fail(s.line, "size must be above 0 and at most 500");
        if (r.has("color")) t.color = r.color(r.text("color"));
        const std::string align = r.text("align", "left");
        if (align == "left") {
            // The codes are 0 for left, 1 for right and 2 for center, which is not the order of
            // the error message.
            t.align = 0;
        } else if (align == "right") {
            t.align = 1;
        } else if (align == "center") {
            t.align = 2;
        } else {
            fail(s.line, "align is left, center or right");
        }
        t.variable = r.text("var");
        // has_text tells text="" apart from no text at all, since both leave t.text empty.
        t.has_text = r.has("text");
        t.text = r.text("text");
        const double max = r.number("maxlength", 0);
        // maxlength must be a whole number from 0 to 65535, so it fits max_length without loss.
        // The default 0 is used when it is absent.
        if (max < 0 || max > 65535 || max != std::floor(max)) fail(s.line, "maxlength must be 0 to 65535");
        t.max_length = static_cast<uint16_t>(max);
        // A NUL byte from the input line is rejected in the variable name and the initial text.
        for (const std::string* v : {&t.variable, &t.text}) {
            if (v->find('\0') != std::string::npos) fail(s.line, "zero byte inside a text");
        }
        return t;
    }

    ButtonState button_state(const Statement& s) {
        ButtonState b;
        b.line = s.line;
        if (s.words.size() != 1) fail(s.line, "button state takes key=value settings only");
        // The keyword is a comma list of states, each setting one bit: "up,over" gives 3. A state
        // named twice does no harm, while an empty item, as in "up,,down", fails.
        std::stringstream list(s.words[0]);
        std::string item;
        while (std::getline(list, item, ',')) {
            if (item == "up") {
                b.states |= 1;
            } else if (item == "over") {
                b.states |= 2;
            } else if (item == "down") {
                b.states |= 4;
            } else if (item == "hit") {
                b.states |= 8;
            } else {
                fail(s.line, "button state '" + item + "' is not up, over, down or hit");
            }
        }
        Reader r(s, {"symbol", "x", "y"});
        b.symbol = r.text("symbol");
        if (b.symbol.empty()) fail(s.line, "button state needs symbol=");
        require_symbol(b.symbol, s.line);
        b.x = r.number("x", 0);
        b.y = r.number("y", 0);
        return b;
    }

    // Depth is required and must be a whole number from 1 to 16000, so it fits uint16_t.
    static uint16_t depth_of(const Reader& r, int line) {
        const double depth = r.number("depth", 0, true);
        if (depth < 1 || depth > 16000 || depth != std::floor(depth)) fail(line, "depth must be 1 to 16000");
        return static_cast<uint16_t>(depth);
    }

    void timeline_statement(const Statement& s, Timeline* timeline, Frame* current) {
        const std::string& k = s.words[0];
        TimelineCommand c;
        c.line = s.line;
        // "frame" moves the commands gathered so far into the timeline and starts an empty frame.
        // Two "frame" lines in a row make an empty frame.
        if (k == "frame") {
            if (s.words.size() != 1 || !s.pairs.empty()) fail(s.line, "'frame' takes nothing");
            timeline->frames.push_back(std::move(*current));
            *current = Frame{};
            return;
        }
        if (k == "place") {
            if (s.words.size() != 2) fail(s.line, "place SYMBOL depth=N ...");
            Reader r(s, {"depth", "name", "x", "y", "scale", "alpha"});
            c.kind = TimelineCommand::Kind::Place;
            c.symbol = s.words[1];
            require_symbol(c.symbol, s.line);
            c.depth = depth_of(r, s.line);
            c.name = r.text("name");
            c.x = r.number("x", 0);
            c.y = r.number("y", 0);
            // Scale defaults to 1 and alpha to 100, matching the TimelineCommand defaults.
            c.scale = r.number("scale", 1);
            c.alpha = r.number("alpha", 100);
            if (c.scale <= 0 || c.scale > 100) fail(s.line, "scale must be above 0 and at most 100");
            if (c.alpha < 0 || c.alpha > 100) fail(s.line, "alpha must be 0 to 100");
        } else if (k == "remove") {
            Reader r(s, {"depth"});
            c.kind = TimelineCommand::Kind::Remove;
            c.depth = depth_of(r, s.line);
        } else if (k == "label") {
            if (s.words.size() != 2 || !s.pairs.empty()) fail(s.line, "label NAME");
            c.kind = TimelineCommand::Kind::Label;
            c.name = s.words[1];
        } else if (k == "script") {
            // Only the path is stored here. Whether the script exists is not checked while
            // parsing.
            if (s.words.size() != 2 || !s.pairs.empty()) fail(s.line, "script FILE");
            c.kind = TimelineCommand::Kind::Script;
            c.file = s.words[1];
        } else {
            fail(s.line, "unknown statement '" + k + "'");
        }
        current->commands.push_back(std::move(c));
    }

    // A timeline has at least one frame; commands after the last "frame" make one more.
    static void close_timeline(Timeline* timeline, Frame* current) {
        // For example, "place ... frame" gives one frame, with no empty frame after it. An empty
        // sprite still gets one empty frame.
        if (!current->commands.empty() || timeline->frames.empty()) timeline->frames.push_back(std::move(*current));
        *current = Frame{};
    }

    MovieDescription* m_;
    std::set<std::string> names_;
    Frame root_frame_;
};

}  // namespace

// *out is reset first and filled as parsing goes, so after a failure it holds whatever was read
// before the error line.
bool parse_movie_description(const std::string& text, MovieDescription* out, DescriptionError* error) {
    *out = MovieDescription{};
    Parser parser(out);
    try {
        parser.run(text);
        return true;
    } catch (const Failure& f) {
        error->line = f.line;
        error->message = f.message;
        return false;
    }
}

}  // namespace content
