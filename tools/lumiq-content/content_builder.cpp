/*
 * Turns a parsed movie description into the bytes of a SWF-style file and reports the first error
 * as a message. Builder::run writes the header, then one device font per distinct font name, then
 * gives every symbol an id, writes each symbol's definition, the export table and finally the
 * movie's own frames. Errors inside the builder are thrown as Failure or as standard exceptions,
 * and build_movie turns either kind into the error string. split_initclip separates the #initclip
 * blocks of a script from its main code and keeps the source's line numbering in both parts.
 */
#include "content_builder.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

#include "contentwriter/definition_tags.h"
#include "contentwriter/swf_writer.h"
#include "script_compiler.h"

namespace content {

namespace {

using swfout::ShapeEdge;
using swfout::ShapePath;
using swfout::ShapePoint;

// Carries a finished message; build_movie passes the text on unchanged, so it must already hold
// its own "file:line: error:" prefix.
struct Failure {
    std::string text;
};

// The circle's eight quadratic segments: each control point lies at r / cos(22.5°).
constexpr double kPi = 3.14159265358979323846;
constexpr int kCircleSegments = 8;

swfout::Rgba rgba(const Color& c) { return {c.r, c.g, c.b, c.a}; }

// True if any character is not a space, tab, CR or LF; a part made only of the blank lines that
// split_initclip leaves behind gives false, so no empty action is written.
bool has_code(const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return c != ' ' && c != '\t' && c != '\r' && c != '\n'; });
}

// Keeps references to the description, file name and options, so these must outlive run(); the id
// maps are filled in run before define and timeline look names up with at().
class Builder {
public:
    Builder(const MovieDescription& m, const std::string& file, const BuildOptions& o) : m_(m), file_(file), o_(o) {}

    // Ids are handed out in a fixed order: fonts first, then symbols. Example: two text symbols
    // sharing one font, plus a shape, give font id 1 and symbol ids 2, 3, 4. All symbol ids exist
    // before any definition is written, so a button can name a symbol that is defined later.
    std::vector<uint8_t> run() {
        swfout::SwfHeader h;
        static const swfout::ContentSignature kSignatures[] = {
            swfout::ContentSignature::FWS, swfout::ContentSignature::CWS, swfout::ContentSignature::KPX,
            swfout::ContentSignature::KPZ};
        // Indexed by the integer value of o_.format, so the enum's order must match this array.
        h.signature = kSignatures[static_cast<int>(o_.format)];
        h.version = m_.version;
        h.frame = {0, twips(m_.width), 0, twips(m_.height)};
        // The rate is stored as 8.8 fixed point and clamped to 255 first; 24 fps becomes 6144.
        h.frame_rate = static_cast<uint16_t>(std::lround(std::min(m_.rate, 255.0) * 256));
        // Checked before the 16-bit cast below, so the count cannot wrap.
        if (m_.timeline.frames.size() > 16000) fail(0, "more than 16000 frames");
        h.frame_count = static_cast<uint16_t>(m_.timeline.frames.size());
        swfout::SwfWriter w(h);
        w.set_background_color(m_.background.r, m_.background.g, m_.background.b);

        uint16_t next_id = 1;
        for (const Symbol& s : m_.symbols) {
            // Only the first text symbol that uses a font name defines that font; later ones reuse
            // its id.
            if (s.kind != Symbol::Kind::Text || font_ids_.count(s.text.font) != 0) continue;
            font_ids_[s.text.font] = next_id;
            w.tag(swfout::TAG_DEFINE_FONT2, swfout::define_device_font_data(next_id, s.text.font));
            ++next_id;
        }
        for (const Symbol& s : m_.symbols) symbol_ids_[s.name] = next_id++;
        for (const Symbol& s : m_.symbols) define(s, &w);

        if (!m_.exports.empty()) {
            std::vector<std::pair<uint16_t, std::string>> entries;
            // at() throws for an export naming an unknown symbol, and build_movie reports this
            // without a line number.
            for (const Export& e : m_.exports) entries.emplace_back(symbol_ids_.at(e.symbol), e.name);
            w.export_assets(entries);
        }
        // The main timeline gets no init_blocks, so an #initclip block in its scripts is rejected.
        timeline(m_.timeline, nullptr, &w);
        w.end();
        return w.finish();
    }

private:
    [[noreturn]] void fail(int line, const std::string& message) {
        throw Failure{file_ + ":" + std::to_string(line) + ": error: " + message};
    }

    // Pixels times the scale times 20, rounded; 10.5 px at scale 1 gives 210 twips.
    int32_t twips(double px) const {
        const double t = std::lround(px * o_.scale * 20);
        return static_cast<int32_t>(t);
    }

    void define(const Symbol& s, swfout::SwfWriter* w) {
        const uint16_t id = symbol_ids_.at(s.name);
        switch (s.kind) {
            case Symbol::Kind::Shape:
                shape(s, id, w);
                break;
            case Symbol::Kind::Text:
                text(s, id, w);
                break;
            case Symbol::Kind::Button: {
                std::vector<swfout::ButtonRecordDefinition> records;
                // Button records get depths 1, 2, 3… in the order of the symbol's states.
                uint16_t depth = 1;
                for (const ButtonState& b : s.states) {
                    swfout::ButtonRecordDefinition r;
                    r.states = b.states;
                    r.character = symbol_ids_.at(b.symbol);
                    r.depth = depth++;
                    r.matrix = swfout::SwfMatrix::translate(twips(b.x), twips(b.y));
                    records.push_back(r);
                }
                w->tag(swfout::TAG_DEFINE_BUTTON2, swfout::define_button2_data(id, false, records));
                break;
            }
            case Symbol::Kind::Sprite: {
                // The sprite's frames go into a separate tag stream with the movie's version,
                // which is closed with end() before define_sprite wraps it; the init code is
                // written after the definition, one block per script.
                swfout::TagWriter body(m_.version);
                std::vector<std::vector<uint8_t>> init_blocks;
                timeline(s.timeline, &init_blocks, &body);
                body.end();
                if (s.timeline.frames.size() > 16000) fail(s.line, "more than 16000 frames");
                w->define_sprite(id, static_cast<uint16_t>(s.timeline.frames.size()), body);
                for (const auto& code : init_blocks) w->do_init_action(id, code);
                break;
            }
        }
    }

    // Paths of one shape part; `box` gets its extent (before strokes).
    void part_paths(const ShapePart& p, std::vector<ShapePath>* paths, swfout::TwipsRect* box) {
        ShapePath path;
        auto line_to = [&](int32_t x, int32_t y) {
            const ShapePoint& at = path.edges.empty() ? path.start : path.edges.back().to;
            // The pen sits at the path start until an edge exists, then at the end of the last
            // edge; zero-length lines are dropped. Example: a round rect 20 px wide with r = 10 px
            // has x1 - r == x0 + r, so the top and bottom lines are skipped.
            if (at.x == x && at.y == y) return;
            path.edges.push_back({false, {}, {x, y}});
        };
        auto curve_to = [&](int32_t cx, int32_t cy, int32_t x, int32_t y) {
            path.edges.push_back({true, {cx, cy}, {x, y}});
        };
        switch (p.kind) {
            case ShapePart::Kind::Rect:
            case ShapePart::Kind::RoundRect: {
                const int32_t x0 = twips(p.x), y0 = twips(p.y), x1 = twips(p.x + p.w), y1 = twips(p.y + p.h);
                // A plain Rect ignores p.r and gets sharp corners.
                const int32_t r = p.kind == ShapePart::Kind::RoundRect ? twips(p.r) : 0;
                *box = {x0, x1, y0, y1};
                // The start lies just past the top-left corner, so the last corner curve ends
                // exactly on it.
                path.start = {x0 + r, y0};
                // Clockwise on screen (y grows downwards), so the fill lies on the right.
                line_to(x1 - r, y0);
                if (r > 0) curve_to(x1, y0, x1, y0 + r);
                line_to(x1, y1 - r);
                if (r > 0) curve_to(x1, y1, x1 - r, y1);
                line_to(x0 + r, y1);
                if (r > 0) curve_to(x0, y1, x0, y1 - r);
                line_to(x0, y0 + r);
                if (r > 0) curve_to(x0, y0, x0 + r, y0);
                break;
            }
            case ShapePart::Kind::Circle: {
                const double cx = p.x, cy = p.y, r = p.r;
                // With eight segments this is about 1.0824 r; for r = 10 px the control points lie
                // about 10.82 px from the centre.
                const double control = r / std::cos(kPi / kCircleSegments);
                *box = {twips(cx - r), twips(cx + r), twips(cy - r), twips(cy + r)};
                path.start = {twips(cx + r), twips(cy)};
                for (int k = 0; k < kCircleSegments; ++k) {
                    // a is the end angle of segment k and c its middle: k = 0 gives 45° and 22.5°.
                    // With y growing downwards this runs clockwise on screen, like the rectangles.
                    const double a = 2 * kPi * (k + 1) / kCircleSegments;
                    const double c = 2 * kPi * (k + 0.5) / kCircleSegments;
                    ShapePoint to{twips(cx + r * std::cos(a)), twips(cy + r * std::sin(a))};
                    // Rounding cos and sin at 360° could land a twip away from the start, which
                    // would leave the outline open.
                    if (k == kCircleSegments - 1) to = path.start;  // close exactly
                    curve_to(twips(cx + control * std::cos(c)), twips(cy + control * std::sin(c)), to.x, to.y);
                }
                break;
            }
            case ShapePart::Kind::Line: {
                // w and h are offsets and may be negative, hence the min/max box.
                const int32_t x0 = twips(p.x), y0 = twips(p.y), x1 = twips(p.x + p.w), y1 = twips(p.y + p.h);
                *box = {std::min(x0, x1), std::max(x0, x1), std::min(y0, y1), std::max(y0, y1)};
                path.start = {x0, y0};
                line_to(x1, y1);
                break;
            }
        }
        if (p.fill.kind != Fill::Kind::None) {
            path.has_fill = true;
            path.fill = fill_style(p.fill, *box);
        }
        // The width is clamped to 1..65535 twips; a 0.01 px stroke rounds to 0 and becomes 1.
        if (p.stroke.width > 0) {
            path.has_line = true;
            path.line.width =
                static_cast<uint16_t>(std::max<int32_t>(1, std::min<int32_t>(twips(p.stroke.width), 0xFFFF)));
            path.line.color = rgba(p.stroke.color);
        }
        paths->push_back(std::move(path));
    }

    // Gradients span the part's box: the gradient square (32768 twips wide) is scaled to it.
    static swfout::FillStyle fill_style(const Fill& f, const swfout::TwipsRect& box) {
        swfout::FillStyle s;
        if (f.kind == Fill::Kind::Solid) {
            s.type = 0x00;
            s.color = rgba(f.colors[0]);
            return s;
        }
        for (const Color& c : f.colors) s.gradient.push_back(rgba(c));
        // At least 1 twip, so a flat box, such as a horizontal line's, still gives a nonzero
        // scale.
        const int32_t w = std::max(1, box.xmax - box.xmin), h = std::max(1, box.ymax - box.ymin);
        // The gradient square is centred on the box.
        s.matrix.translate_x = box.xmin + w / 2;
        s.matrix.translate_y = box.ymin + h / 2;
        s.matrix.has_scale = true;
        // 16.16 factors: twips / 32768 * 65536.
        if (f.kind == Fill::Kind::VGradient) {
            s.type = 0x10;
            // With zero scale and these skew terms, gradient x maps to screen y times h and
            // gradient y maps to screen x times -w, turning the linear ramp by 90°.
            s.matrix.scale_x = 0;
            s.matrix.scale_y = 0;
            s.matrix.has_rotate = true;
            s.matrix.rotate_skew0 = h * 2;  // the gradient's x axis runs down the box
            s.matrix.rotate_skew1 = -w * 2;
        } else {
            s.type = f.kind == Fill::Kind::Radial ? 0x12 : 0x10;
            // A 100 px wide box is 2000 twips, giving scale_x 4000, about 0.061 in 16.16.
            s.matrix.scale_x = w * 2;
            s.matrix.scale_y = h * 2;
        }
        return s;
    }

    // A shape needs at least one part; the bounds start inverted so the first part sets them.
    void shape(const Symbol& s, uint16_t id, swfout::SwfWriter* w) {
        if (s.parts.empty()) fail(s.line, "shape '" + s.name + "' has no parts");
        std::vector<ShapePath> paths;
        swfout::TwipsRect bounds{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
        for (const ShapePart& p : s.parts) {
            swfout::TwipsRect box;
            part_paths(p, &paths, &box);
            // Half the stroke, rounded up, is added around each part: a 3 px stroke is 60 twips
            // and adds 30 on each side.
            const int32_t half = p.stroke.width > 0 ? (twips(p.stroke.width) + 1) / 2 : 0;
            bounds.xmin = std::min(bounds.xmin, box.xmin - half);
            bounds.xmax = std::max(bounds.xmax, box.xmax + half);
            bounds.ymin = std::min(bounds.ymin, box.ymin - half);
            bounds.ymax = std::max(bounds.ymax, box.ymax + half);
        }
        try {
            w->tag(swfout::TAG_DEFINE_SHAPE3, swfout::define_shape3_data(id, bounds, paths));
        } catch (const std::invalid_argument& e) {
            fail(s.line, "shape '" + s.name + "' cannot be written: " + e.what());
        }
    }

    void text(const Symbol& s, uint16_t id, swfout::SwfWriter* w) {
        const TextField& t = s.text;
        swfout::EditTextDefinition e;
        e.bounds = {twips(t.x), twips(t.x + t.w), twips(t.y), twips(t.y + t.h)};
        if (!t.input) e.flags |= swfout::EDIT_READ_ONLY;
        if (t.multiline) e.flags |= swfout::EDIT_MULTILINE;
        if (t.wrap) e.flags |= swfout::EDIT_WORD_WRAP;
        if (t.password) e.flags |= swfout::EDIT_PASSWORD;
        if (t.border) e.flags |= swfout::EDIT_BORDER;
        if (t.no_select) e.flags |= swfout::EDIT_NO_SELECT;
        if (t.html) e.flags |= swfout::EDIT_HTML;
        // Always present: run registered the font of every text symbol.
        e.font_id = font_ids_.at(t.font);
        // The size is clamped to 1..65535 twips.
        e.font_height = static_cast<uint16_t>(std::clamp<int32_t>(twips(t.size), 1, 0xFFFF));
        e.has_color = true;
        e.color = rgba(t.color);
        e.max_length = t.max_length;
        e.has_layout = true;
        e.align = t.align;
        e.variable = t.variable;
        e.has_text = t.has_text;
        e.text = t.text;
        w->tag(swfout::TAG_DEFINE_EDIT_TEXT, swfout::define_edit_text_data(id, e));
    }

    std::string read_script(const TimelineCommand& c) {
        // A path starting with '/' is used as given; any other is taken relative to the script
        // folder.
        const std::string path = c.file.size() > 0 && c.file[0] == '/' ? c.file : o_.script_folder + "/" + c.file;
        std::ifstream in(path, std::ios::binary);
        if (!in) fail(c.line, "cannot read script " + c.file);
        // Reads the whole file in binary mode, so CR characters stay in the source.
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    std::vector<uint8_t> compile(const std::string& source, const std::string& name) {
        const ascript::CompileResult r = ascript::compile_script(source, name);
        // The compiler's message is used as it stands, without the description file's name.
        if (!r.ok) throw Failure{r.error.text()};
        return r.code;
    }

    // Writes the frames of a timeline; `init_blocks` collects the #initclip code of a sprite's
    // scripts (null on the movie's own timeline, where #initclip has no sprite to belong to).
    void timeline(const Timeline& t, std::vector<std::vector<uint8_t>>* init_blocks, swfout::TagWriter* w) {
        for (const Frame& f : t.frames) {
            for (const TimelineCommand& c : f.commands) {
                switch (c.kind) {
                    case TimelineCommand::Kind::Label:
                        w->frame_label(c.name);
                        break;
                    case TimelineCommand::Kind::Remove:
                        w->remove_object2(c.depth);
                        break;
                    case TimelineCommand::Kind::Place: {
                        swfout::PlaceObject2 p;
                        p.depth = c.depth;
                        p.character = symbol_ids_.at(c.symbol);
                        swfout::SwfMatrix m = swfout::SwfMatrix::translate(twips(c.x), twips(c.y));
                        // Uniform scale in 16.16, written only when not 1; 1.5 becomes 98304.
                        if (c.scale != 1) {
                            m.has_scale = true;
                            m.scale_x = m.scale_y = static_cast<int32_t>(std::lround(c.scale * 65536));
                        }
                        p.matrix = m;
                        if (c.alpha < 100) {
                            swfout::SwfCxform x;
                            x.has_mult = true;
                            // Alpha in percent becomes an 8.8 multiplier: 50 gives 128. Values of
                            // 100 or more get no color transform.
                            x.mult_a = static_cast<int32_t>(std::lround(c.alpha * 256 / 100));
                            p.cxform = x;
                        }
                        if (!c.name.empty()) p.name = c.name;
                        w->place_object2(p);
                        break;
                    }
                    case TimelineCommand::Kind::Script: {
                        const std::string source = read_script(c);
                        std::string main_part, init_part, message;
                        int bad_line = 0;
                        if (!split_initclip(source, &main_part, &init_part, &bad_line, &message)) {
                            // Reported against the script file and the line inside it, not the
                            // description's line.
                            throw Failure{c.file + ":" + std::to_string(bad_line) + ": error: " + message};
                        }
                        if (has_code(init_part)) {
                            if (init_blocks == nullptr) {
                                fail(c.line,
                                     "#initclip in " + c.file + " needs a sprite: the movie's own timeline has none");
                            }
                            init_blocks->push_back(compile(init_part, c.file));
                        }
                        // The main code runs as an action of the current frame; the init code was
                        // already queued for the sprite.
                        if (has_code(main_part)) w->do_action(compile(main_part, c.file));
                        break;
                    }
                }
            }
            w->show_frame();
        }
    }

    const MovieDescription& m_;
    const std::string& file_;
    const BuildOptions& o_;
    std::map<std::string, uint16_t> font_ids_;
    std::map<std::string, uint16_t> symbol_ids_;
};

}  // namespace

// Every source line adds exactly one newline to both outputs, so line numbers match the source in
// either part. Lines inside a block go to init_part, all others to main_part, and directive lines
// become blank. Example: "a\n#initclip\nb\n#endinitclip\n" gives main "a\n\n\n\n" and init
// "\n\nb\n\n".
bool split_initclip(const std::string& source, std::string* main_part, std::string* init_part, int* error_line,
                    std::string* message) {
    main_part->clear();
    init_part->clear();
    std::stringstream in(source);
    std::string line;
    int number = 0;
    // 0 means outside a block; line numbers start at 1, so 0 never names a real line.
    int opened_at = 0;
    while (std::getline(in, line)) {
        ++number;
        const size_t first = line.find_first_not_of(" \t\r");
        const bool directive = first != std::string::npos && line[first] == '#';
        if (directive) {
            // The word runs to the next blank or to the end of the line, so "#initclip extra"
            // still counts as #initclip.
            const std::string word = line.substr(first, line.find_first_of(" \t\r", first) - first);
            if (word == "#initclip") {
                if (opened_at != 0) {
                    *error_line = number;
                    *message = "#initclip inside another #initclip block";
                    return false;
                }
                opened_at = number;
            } else if (word == "#endinitclip") {
                if (opened_at == 0) {
                    *error_line = number;
                    *message = "#endinitclip without #initclip";
                    return false;
                }
                opened_at = 0;
            } else {
                *error_line = number;
                *message = "directive " + word + " is not understood (only #initclip and #endinitclip are)";
                return false;
            }
            *main_part += "\n";
            *init_part += "\n";
            continue;
        }
        (opened_at != 0 ? *init_part : *main_part) += line;
        *main_part += "\n";
        *init_part += "\n";
    }
    // An unclosed block is reported at the line that opened it.
    if (opened_at != 0) {
        *error_line = opened_at;
        *message = "#initclip block has no #endinitclip";
        return false;
    }
    return true;
}

// out is written only on success. A Failure keeps its own text; any other std::exception, such as
// an unknown symbol name in an id lookup, gets only the description file's name as its prefix.
bool build_movie(const MovieDescription& movie, const std::string& description_file, const BuildOptions& options,
                 std::vector<uint8_t>* out, std::string* error) {
    Builder b(movie, description_file, options);
    try {
        *out = b.run();
        return true;
    } catch (const Failure& f) {
        *error = f.text;
    } catch (const std::exception& e) {
        *error = description_file + ": error: " + e.what();
    }
    return false;
}

}  // namespace content
