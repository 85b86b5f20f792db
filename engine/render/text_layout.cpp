// Layout: fonts resolved at the render scale, characters measured where their relayout range is
// open, paragraphs broken into lines, then scroll limits and auto-size.
#include <cmath>
#include <cstring>

#include "player/player.h"
#include "render/display_list.h"
#include "render/stage_view.h"
#include "render/text_model.h"
#include "runtime/heap.h"
#include "runtime/version_profile.h"
#include "runtime/work_meter.h"

namespace {

// Characters after which a line may break when breaking at words: white space, the hyphen, and
// the CJK, Hangul-syllable and CJK-compatibility blocks, where any two characters may part.
bool breaks_after(char16_t p) {
    // Each range is inclusive. For example, U+4E00 lies in the first CJK range, so a line may part
    // after it, while 'a' gives false because it is neither white space nor the hyphen.
    return text_is_white(p) || p == u'-' || (p >= 0x2E80 && p <= 0x9FCF) || (p >= 0xAC00 && p <= 0xD7AF) ||
           (p >= 0xF900 && p <= 0xF9FF);
}

// Callers do their sums in 64 bits and store the result through this clamp. For example,
// 3,000,000,000 becomes INT32_MAX and -3,000,000,000 becomes INT32_MIN.
int32_t sat32(int64_t v) { return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v)); }

// The sum is done in 64 bits, because a is promoted to the type of b, so it cannot wrap before the
// clamp to UINT32_MAX. pass_paragraph advances the line and offset counters with it.
uint32_t sat_add(uint32_t a, uint64_t b) { return a + b > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(a + b); }

// A factor of 0 means no scaling, which is what scale_ratio returns when the scales agree.
// Otherwise v is multiplied by the 16.16 factor, so v=200 with s=0x18000 (1.5) gives 300.
int32_t scale16(int32_t v, Fixed16 s) { return s == 0 ? v : sat32((static_cast<int64_t>(v) * s) >> 16); }

bool strings_utf8(const TextModel* m) { return (m->player->context.profile.flags & PROFILE_UTF8) != 0; }

// This flag picks the embedded path or the device-font path everywhere in layout: in resolving, in
// measuring and in how line height is taken.
bool embedded(const TextModel* m) { return (m->flags & TEXT_FLAG_EMBEDDED_FONTS) != 0; }

void resolve_format(TextModel* m, CharFormat* f, const AffineMatrix* matrix, int shift) {
    if (embedded(m)) {
        char_format_resolve_embedded(f, m->player, m->movie);
    } else {
        font_resolve_device(f, matrix, shift, m->player);
    }
}

// Drops every device font of the model, so the next resolve makes them at a new scale.
void drop_device_fonts(TextModel* m) {
    // Only device fonts are dropped; the formats of an embedded-font model keep their resolved
    // fonts across scale changes.
    if (embedded(m)) return;
    char_format_drop_font(&m->default_char, m->player);
    for (uint32_t i = 0; i < m->char_count; ++i) char_format_drop_font(&m->char_formats[i], m->player);
}

// The default format is resolved first, then the per-character formats from the last one down to
// index 0.
void resolve_fonts(TextModel* m, const AffineMatrix* matrix, int shift) {
    resolve_format(m, &m->default_char, matrix, shift);
    for (int32_t i = static_cast<int32_t>(m->char_count) - 1; i >= 0; --i)
        resolve_format(m, &m->char_formats[i], matrix, shift);
}

// 16.16 ratio of the scale where one field twip is one screen twip to the matrix's scale; 0 when
// they agree within 10/65536.
Fixed16 scale_ratio(Fixed16 actual, int shift) {
    // A zero or negative scale gives 0, the same "no scaling" answer as a scale that matches.
    if (actual <= 0) return 0;
    // unit is the matrix scale at which no correction is needed. With shift 0 it is 65536/20,
    // truncated to 3276, so an actual scale of 3276 gives ratio 65536 and diff 0, and the function
    // returns 0.
    const int64_t unit = (int64_t{65536} << shift) / 20;
    const int64_t ratio = (unit << 16) / actual;
    const int64_t diff = ratio - 65536;
    if (diff >= -10 && diff <= 10) return 0;
    return static_cast<Fixed16>(ratio > INT32_MAX ? INT32_MAX : ratio);
}

// Length of a matrix axis (the 16.16 pair it maps one unit to), exact when the axis lies on a
// canvas axis.
Fixed16 axis_scale(Fixed16 along, Fixed16 across) {
    // When one component is zero the length is the absolute value of the other, negated in 64 bits
    // so that INT32_MIN does not overflow.
    if (across == 0) return sat32(along < 0 ? -int64_t{along} : along);
    if (along == 0) return sat32(across < 0 ? -int64_t{across} : across);
    const double a = along;
    const double b = across;
    // This is a general axis: the length is the Euclidean norm, truncated. For example, along
    // 3*65536 and across 4*65536 give 5*65536.
    return sat32(static_cast<int64_t>(std::sqrt(a * a + b * b)));
}

// Holds state shared by layout_paragraph and measure_char for one text_relayout pass: m stays
// fixed, while p and para are set again for each paragraph.
struct Breaker {
    TextModel* m;
    TextParagraph* p;
    const ParaFormat* para;
    // When false, white space at a break is given zero size and joins the ending line, and a space
    // that overflows hangs past the wrap instead of forcing a break.
    bool keep_spaces;
    // When true, an overflow breaks at the last breaks_after opportunity on the line instead of
    // before the character that overflowed.
    bool words;
    bool device;
    bool utf8;
    // These are 16.16 factors from scale_ratio applied to device widths and heights; both stay 0,
    // meaning no scaling, unless there is a device font and a matrix.
    Fixed16 sx, sy;
    // This is the usable line width in twips, or INT64_MAX when word wrap is off, so that no
    // character ever overflows.
    int64_t wrap;
    // Each character measured is a step of the layout's look at the player's stop; once it says
    // stop, the rest is left to be laid out again.
    WorkMeter* meter;
    // layout_paragraph sets this when the meter refuses a step. text_relayout then blanks the
    // paragraphs left and does not index paragraph starts.
    bool stopped;
};

// The character at i as it is measured and drawn: stars in a password field, a tab as a space.
char16_t shown_char(const Breaker& b, uint32_t i) {
    const char16_t c = b.p->text[i];
    // The password test comes before the tab test, so a tab in a password field also shows as a
    // star.
    if ((b.m->flags & TEXT_FLAG_PASSWORD) != 0) return u'*';
    return c == u'\t' ? u' ' : c;
}

void measure_char(Breaker& b, uint32_t i, const CharFormat* f, int32_t* w, int32_t* h) {
    TextParagraph* p = b.p;
    char16_t c = shown_char(b, i);
    // A kerned width depends on the next character too, so the one before a changed range is
    // measured again with it.
    const int64_t at = i;
    // Sizes come from one of three sources, in this order: a fixed box (its size times 20), a
    // fresh measure when i is in the relayout range, or the sizes cached in p->layout. With
    // relayout_start 5, characters 4 onward are measured.
    if ((f->style & CHAR_STYLE_FIXED_BOX) != 0) {
        *w = f->box_width * 20;
        *h = f->box_height * 20;
    } else if (at + 1 >= p->relayout_start && at < p->relayout_end) {
        // Device fonts are measured in pixels. The pixel pair is cached in p->device, and the size
        // is turned into twips by times 20 and then by sx or sy.
        if (b.device) {
            int32_t pw = 0;
            int32_t ph = 0;
            text_measure_device_pixels(f, &c, 1, &pw, &ph, b.m->player);
            if (p->device != nullptr) {
                p->device[2 * i] = pw;
                p->device[2 * i + 1] = ph;
            }
            *w = scale16(sat32(int64_t{pw} * 20), b.sx);
            *h = scale16(sat32(int64_t{ph} * 20), b.sy);
        } else {
            // The next shown character is passed for kerning; the last character of the paragraph
            // gets '\0'.
            const char16_t next = i + 1 < p->length ? shown_char(b, i + 1) : u'\0';
            text_measure_embedded(f, &c, 1, next, w, h, b.utf8, b.m->player);
        }
    } else {
        *w = p->layout[2 * i];
        *h = p->layout[2 * i + 1];
    }
    // A line-break character takes no width whichever path measured it, though its height is kept.
    if (text_is_line_break(p->text[i])) *w = 0;
}

void layout_paragraph(Breaker& b) {
    TextModel* m = b.m;
    TextParagraph* p = b.p;
    // An out-of-range paragraph format index is written back as 0, so later readers of para_format
    // see a valid index.
    if (p->para_format >= m->para_count) p->para_format = 0;
    b.para = text_para_format(m, p->para_format);
    const ParaFormat* P = b.para;
    if ((m->flags & TEXT_FLAG_WORD_WRAP) != 0) {
        // The wrap width is the rect width less the margins, the block indent, 80, and 720 when
        // there is a bullet. For example, rect 0..4000 with no margins or bullet gives 3920.
        b.wrap = static_cast<int64_t>(m->rect.xmax) - m->rect.xmin - P->left_margin - P->right_margin -
                 P->block_indent - 80 - (P->bullet ? 720 : 0);
    } else {
        b.wrap = INT64_MAX;
    }
    // The device cache is made on first need at 8 bytes per character, a width and height int32
    // each. A new cache forces every character to be measured.
    if (b.device && p->length > 0 && p->device == nullptr) {
        p->device =
            static_cast<int32_t*>(heap_alloc_zeroed(player_heap(m->player), static_cast<size_t>(p->length) * 8));
        // When allocation fails, the paragraph keeps its previous lines and relayout range
        // untouched.
        if (p->device == nullptr) return;
        p->relayout_start = 0;  // device sizes are new: every character is measured
        p->relayout_end = TEXT_RELAYOUT_CLEAN_START;
    }
    // At most one line per character, plus the last.
    void* lines =
        heap_realloc(player_heap(m->player), p->lines, (static_cast<size_t>(p->length) + 1) * sizeof(TextLine));
    // When the reallocation fails, the old lines array and line_count are left as they were.
    if (lines == nullptr) return;
    p->lines = static_cast<TextLine*>(lines);
    p->line_count = 0;

    // The pen starts at the first-line indent. That is why the first line's width later subtracts
    // P->indent.
    int64_t pen = P->indent;
    char16_t prev = 0;
    uint32_t line_start = 0;
    int32_t max_h = 0;
    int32_t max_d = 0;
    // These fields remember the last break opportunity: the pen, the line height and descent so
    // far, and the index the next line would start at.
    bool opp_valid = false;
    int64_t opp_pen = 0;
    int32_t opp_h = 0;
    int32_t opp_d = 0;
    uint32_t opp_index = 0;
    // Without this, an opportunity at line_start would end an empty line again and again at the
    // same index. A start is allowed to end one empty line, after which the character is placed
    // even though it overflows.
    uint32_t empty_break_at = UINT32_MAX;  // a start where a line already ended empty once

    // Ends a line at e and returns where the next line starts. When spaces are not kept, the white
    // space from e onward is swallowed into this line with zero size in both caches.
    auto end_line = [&](uint32_t e, int64_t pen_at_e, int32_t h, int32_t d) {
        uint32_t skipped = 0;
        if (!b.keep_spaces) {
            while (e + skipped < p->length && text_is_white(p->text[e + skipped])) {
                const uint32_t k = e + skipped;
                p->layout[2 * k] = 0;
                p->layout[2 * k + 1] = 0;
                if (p->device != nullptr) {
                    p->device[2 * k] = 0;
                    p->device[2 * k + 1] = 0;
                }
                skipped += 1;
            }
        }
        // t counts white characters just before e on this line. Each one is taken off the width at
        // the size of the one at e-1, so "ab  cd" broken at 'c' drops two space widths.
        uint32_t t = 0;
        while (e > line_start + t && text_is_white(p->text[e - 1 - t])) t += 1;
        int64_t width = pen_at_e;
        if (t > 0) width -= static_cast<int64_t>(t) * p->layout[2 * (e - 1)];
        if (p->line_count == 0) width -= P->indent;
        uint32_t spaces = 0;
        // The spaces count includes the swallowed white space, since the loop runs to e + skipped.
        for (uint32_t k = line_start; k < e + skipped; ++k) spaces += text_is_white(p->text[k]) ? 1 : 0;
        TextLine& line = p->lines[p->line_count++];
        line.width = sat32(width);
        line.height = h;
        line.descent = d;
        line.end = static_cast<int32_t>(e + skipped);
        line.spaces = spaces;
        line.trailing = t;
        return e + skipped;
    };

    uint32_t i = 0;
    while (i < p->length) {
        // Each character costs one meter step. On a stop the loop breaks, and the final line below
        // still covers what was laid out.
        if (!b.meter->step()) {
            b.stopped = true;
            break;
        }
        const char16_t c = p->text[i];
        // A line break after index 0 is not measured and is not tested for overflow. It takes zero
        // width and the previous character's height. At index 0 it falls through and gets its
        // width zeroed in measure_char.
        if (text_is_line_break(c) && i > 0) {
            p->layout[2 * i] = 0;
            p->layout[2 * i + 1] = p->layout[2 * (i - 1) + 1];
            if (p->device != nullptr) {
                p->device[2 * i] = 0;
                p->device[2 * i + 1] = p->device[2 * (i - 1) + 1];
            }
            i += 1;
            continue;
        }
        if (p->formats[i] >= m->char_count) p->formats[i] = 0;
        const CharFormat* F = text_char_format(m, p->formats[i]);
        int32_t w = 0;
        int32_t h = 0;
        measure_char(b, i, F, &w, &h);
        p->layout[2 * i] = w;
        p->layout[2 * i + 1] = h;
        // The opportunity lies before i, because the character before it allows a break. A line
        // ended there has the pen and heights from before i was added.
        if (b.words && prev != 0 && breaks_after(prev)) {
            opp_valid = true;
            opp_pen = pen;
            opp_h = max_h;
            opp_d = max_d;
            opp_index = i;
        }
        // A line with nothing on it yet (pen 0) never breaks, so at least one character always
        // goes on each line.
        if (pen != 0 && pen + F->letter_spacing + w > b.wrap) {
            // A white character right after a non-white one hangs past the wrap on this line
            // instead of starting the next one.
            const bool hangs = !b.keep_spaces && text_is_white(c) && !text_is_white(prev);
            if (!hangs) {
                uint32_t e = i;
                int64_t pen_e = pen;
                int32_t he = max_h;
                int32_t de = max_d;
                // Backing up to the opportunity resets i through end_line, so the characters after
                // it are measured again at the start of the new line. For "hello world", an
                // overflow at 'r' ends the line at the 'w'.
                if (b.words && opp_valid) {
                    e = opp_index;
                    pen_e = opp_pen;
                    he = opp_h;
                    de = opp_d;
                }
                // A line may end with content, or empty once per start, as empty_break_at records.
                if (e > line_start || empty_break_at != line_start) {
                    if (e == line_start) empty_break_at = line_start;
                    i = end_line(e, pen_e, he, de);
                    line_start = i;
                    pen = 0;
                    prev = 0;
                    max_h = 0;
                    max_d = 0;
                    opp_valid = false;
                    continue;
                }
            }
        }
        pen += F->letter_spacing + w;
        prev = c;
        // Device-font lines take their height from the font size; embedded ones take it from each
        // glyph's measured height.
        const int32_t lh = embedded(m) ? h : F->size;
        if (lh > max_h) max_h = lh;
        if (F->descent > max_d) max_d = F->descent;
        i += 1;
    }
    // A final line is always added, even for an empty or stopped paragraph. The length+1
    // allocation leaves room for it.
    TextLine& last = p->lines[p->line_count++];
    int64_t width = pen;
    if (p->line_count == 1) width -= P->indent;
    // An empty paragraph takes its height and descent from character format 0.
    if (p->length == 0) {
        const CharFormat* f0 = text_char_format(m, 0);
        max_h = f0->size;
        max_d = f0->descent;
    }
    uint32_t spaces = 0;
    for (uint32_t k = line_start; k < p->length; ++k) spaces += text_is_white(p->text[k]) ? 1 : 0;
    last.width = sat32(width);
    last.height = max_h;
    last.descent = max_d;
    last.end = static_cast<int32_t>(p->length);
    last.spaces = spaces;
    last.trailing = 0;
    // A stopped paragraph keeps its relayout range, so the next pass measures it again. A finished
    // one is marked clean, which text_relayout checks in order to skip it.
    if (b.stopped) return;
    p->relayout_start = TEXT_RELAYOUT_CLEAN_START;
    p->relayout_end = 0;
}

// Moves `at` from the start of paragraph `p` to the start of the next one.
void pass_paragraph(const TextModel* m, const TextParagraph* p, TextParagraphStart* at) {
    const ParaFormat* P = text_para_format(m, p->para_format);
    // y advances by every line's height plus the paragraph's leading. Line and offset advance by
    // saturating adds.
    for (uint32_t l = 0; l < p->line_count; ++l) at->y += static_cast<int64_t>(p->lines[l].height) + P->leading;
    at->line = sat_add(at->line, p->line_count);
    at->offset = sat_add(at->offset, p->length);
}

// Records where each paragraph starts once every one is laid out; the layout stays not current
// (and the queries walk) when the records find no room or the walk is stopped.
void index_paragraph_starts(TextModel* m, WorkMeter* meter) {
    // The size is computed in 64 bits and holds one record more than there are paragraphs, for the
    // totals after the last one.
    const uint64_t bytes = (uint64_t{m->paragraph_count} + 1) * sizeof(TextParagraphStart);
    if (bytes > UINT32_MAX) return;
    void* grown = heap_realloc(player_heap(m->player), m->starts, static_cast<size_t>(bytes));
    if (grown == nullptr) return;
    m->starts = static_cast<TextParagraphStart*>(grown);
    TextParagraphStart at{0, 0, 0};
    WorkMeter::Loop named(meter, "text.paragraph_starts");
    for (uint32_t i = 0; i < m->paragraph_count; ++i) {
        // A stop returns before layout_current is set, so queries fall back to walking the
        // paragraphs.
        if (!meter->step()) return;
        m->starts[i] = at;
        pass_paragraph(m, m->paragraphs[i], &at);
    }
    // This end record holds the total lines and characters, which text_find_paragraph and
    // text_line_total read.
    m->starts[m->paragraph_count] = at;
    m->layout_current = 1;
}

}  // namespace

// Returns the paragraph index and fills *start with that paragraph's start record. When at is past
// the end it returns paragraph_count and leaves *start unwritten.
uint32_t text_find_paragraph(const TextModel* m, uint64_t at, bool by_line, TextParagraphStart* start) {
    const auto key = [by_line](const TextParagraphStart& s) -> uint64_t { return by_line ? s.line : s.offset; };
    if (m->layout_current != 0) {
        // The last paragraph whose start is at or before `at`, skipping paragraphs with no lines
        // (or no characters), which start where the next one does.
        if (at >= key(m->starts[m->paragraph_count])) return m->paragraph_count;
        uint32_t lo = 0;
        uint32_t hi = m->paragraph_count;  // starts[hi] lies past `at`
        // The search keeps key(starts[lo]) <= at < key(starts[hi]). With line starts 0,3,3,7 and
        // at=3 it ends at lo=2, past paragraph 1, which has no lines.
        while (hi - lo > 1) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (key(m->starts[mid]) <= at) {
                lo = mid;
            } else {
                hi = mid;
            }
        }
        *start = m->starts[lo];
        return lo;
    }
    TextParagraphStart s{0, 0, 0};
    for (uint32_t i = 0; i < m->paragraph_count; ++i) {
        const TextParagraph* p = m->paragraphs[i];
        // A paragraph whose count is zero is passed over, since at < key + 0 never holds.
        if (at < key(s) + (by_line ? p->line_count : p->length)) {
            *start = s;
            return i;
        }
        pass_paragraph(m, p, &s);
    }
    return m->paragraph_count;
}

uint64_t text_line_total(const TextModel* m) {
    if (m->layout_current != 0) return m->starts[m->paragraph_count].line;
    uint64_t n = 0;
    for (uint32_t i = 0; i < m->paragraph_count; ++i) n += m->paragraphs[i]->line_count;
    return n;
}

// Line heights are summed with leading after every line but the very last. With margins, a line's
// width includes its paragraph's indents, margins and the bullet's 720.
void text_metrics(const TextModel* m, int32_t* lines, int32_t* widest, int32_t* height, bool margins) {
    int64_t n = 0;
    int64_t w = 0;
    int64_t h = 0;
    for (uint32_t i = 0; i < m->paragraph_count; ++i) {
        const TextParagraph* p = m->paragraphs[i];
        const ParaFormat* P = text_para_format(m, p->para_format);
        for (uint32_t l = 0; l < p->line_count; ++l) {
            int64_t lw = p->lines[l].width;
            if (margins) {
                lw += P->block_indent + P->right_margin + P->left_margin + (P->bullet ? 720 : 0);
                if (l == 0) lw += P->indent;
            }
            if (lw > w) w = lw;
            h += p->lines[l].height;
            const bool very_last = i + 1 == m->paragraph_count && l + 1 == p->line_count;
            if (!very_last) h += P->leading;
            n += 1;
        }
    }
    // A field with no paragraphs is one default line high when editable or when the caret is
    // allowed in read-only, and 0 otherwise.
    if (m->paragraph_count == 0) {
        const bool editable = (m->flags & TEXT_FLAG_READ_ONLY) == 0 || text_caret_in_read_only(m);
        h = editable ? m->default_char.size : 0;
    }
    if (lines != nullptr) *lines = sat32(n);
    if (widest != nullptr) *widest = sat32(w);
    if (height != nullptr) *height = sat32(h);
}

int32_t text_line_start_x(const TextLine* line, const BoundsRect& inner, const ParaFormat* P, int32_t hscroll,
                          bool first_line) {
    const int64_t inner_w = static_cast<int64_t>(inner.xmax) - inner.xmin;
    const int64_t width = line != nullptr ? line->width : 0;
    // Right alignment and centring apply only to lines narrower than the inner rect; wider lines
    // use the left formula, which is the only one that uses hscroll.
    if (P->align == PARA_ALIGN_RIGHT && width < inner_w) {
        return sat32(static_cast<int64_t>(inner.xmax) - P->right_margin - width - 20);
    }
    if (P->align == PARA_ALIGN_CENTER && width < inner_w) {
        int64_t v =
            static_cast<int64_t>(P->block_indent) - P->right_margin + P->left_margin - width + inner.xmin + inner.xmax;
        if (first_line) v += P->indent;
        if (P->bullet) v += 720;
        // The value is halved and rounded to a multiple of 20 by /40 then *20. For inner 0..2000
        // and width 1000 with no margins, v=1000 gives 500.
        return sat32((v / 40) * 20);
    }
    int64_t x =
        static_cast<int64_t>(inner.xmin) + P->left_margin + P->block_indent - static_cast<int64_t>(hscroll) * 20;
    if (first_line) x += P->indent;
    if (P->bullet) x += 720;
    return sat32(x);
}

void text_relayout(TextModel* m, const AffineMatrix* matrix, int quality_shift) {
    text_model_settle(m);
    Breaker b{};
    b.m = m;
    // Spaces are also kept for models of version below 8.
    b.keep_spaces = (m->flags & TEXT_FLAG_SPACE_AS_NORMAL) != 0 || m->version < 8;
    b.words = m->word_wrap_unit == 2 || (m->word_wrap_unit == 0 && text_break_by_word(m));
    b.device = !embedded(m);
    b.utf8 = strings_utf8(m);
    AffineMatrix world = kMatrixIdentity;
    // With no matrix given, the owner's device matrix and its view's quality shift are used.
    if (matrix == nullptr && m->owner != nullptr) {
        world = m->owner->device_matrix;
        matrix = &world;
        quality_shift = m->owner->view != nullptr ? m->owner->view->quality : 0;
    }
    // A new scale makes the device fonts anew and measures every character again.
    const bool had = m->layout_has_matrix != 0;
    const bool has = matrix != nullptr;
    // Only a, b, c, d and the shift count toward a scale change, so a translation alone keeps the
    // current measures.
    const bool scale_changed = had != has || m->layout_shift != quality_shift ||
                               (has && (matrix->a != m->layout_matrix.a || matrix->d != m->layout_matrix.d ||
                                        matrix->b != m->layout_matrix.b || matrix->c != m->layout_matrix.c));
    if (scale_changed && b.device) {
        text_layout_stale(m);
        drop_device_fonts(m);
        for (uint32_t i = 0; i < m->paragraph_count; ++i) {
            m->paragraphs[i]->relayout_start = 0;
            m->paragraphs[i]->relayout_end = TEXT_RELAYOUT_CLEAN_START;
        }
    }
    m->layout_has_matrix = has ? 1 : 0;
    m->layout_matrix = has ? *matrix : kMatrixIdentity;
    m->layout_shift = static_cast<uint8_t>(quality_shift);
    resolve_fonts(m, matrix, quality_shift);
    if (b.device && matrix != nullptr) {
        // Measured along the field's own axes, which a turned view maps onto other canvas axes.
        b.sx = scale_ratio(axis_scale(matrix->a, matrix->b), quality_shift);
        b.sy = scale_ratio(axis_scale(matrix->d, matrix->c), quality_shift);
    }
    // A model with no paragraphs still counts as changed, so scroll limits and auto-size are
    // recomputed.
    bool changed = m->paragraph_count == 0;
    WorkMeter meter(&m->player->runtime, "text.layout");
    b.meter = &meter;
    // Every paragraph already laid out: nothing to walk (a query made once a line must not cost
    // a pass over the whole text).
    const uint32_t to_lay_out = m->layout_current != 0 ? 0 : m->paragraph_count;
    for (uint32_t i = 0; i < to_lay_out; ++i) {
        TextParagraph* p = m->paragraphs[i];
        // Clean paragraphs that still have lines are skipped.
        if (p->relayout_start == TEXT_RELAYOUT_CLEAN_START && p->lines != nullptr) continue;
        changed = true;
        // Once stopped, the paragraphs left show no lines: those they had may end past their text.
        if (b.stopped) {
            p->line_count = 0;
            continue;
        }
        b.p = p;
        layout_paragraph(b);
    }
    // Starts are indexed only after every paragraph has been laid out in this pass.
    if (m->layout_current == 0 && !b.stopped) index_paragraph_starts(m, &meter);
    if (changed) {
        m->bottom_lines = 0;
        int32_t n = 0;
        int32_t W = 0;
        int32_t H = 0;
        text_metrics(m, &n, &W, &H, true);
        int64_t available;
        // With no word wrap, auto_size 1 keeps xmin, 2 keeps the centre and 3 keeps xmax. For
        // example, mode 2 with rect 0..1000 and W=500 gives 210..790, still centred on 500.
        if (m->auto_size != 0) {
            if ((m->flags & TEXT_FLAG_WORD_WRAP) == 0) {
                if (m->auto_size == 2) {
                    m->rect.xmin = sat32((static_cast<int64_t>(m->rect.xmax) - W + m->rect.xmin - 80) >> 1);
                } else if (m->auto_size == 3) {
                    m->rect.xmin = sat32(static_cast<int64_t>(m->rect.xmax) - W - 80);
                }
                m->rect.xmax = sat32(static_cast<int64_t>(m->rect.xmin) + W + 80);
            }
            m->rect.ymax = sat32(static_cast<int64_t>(m->rect.ymin) + H + 80);
            available = H;
        } else {
            available = static_cast<int64_t>(m->rect.ymax) - m->rect.ymin - 80;
        }
        int32_t count = 0;
        // Counts the lines, from the bottom up, that fit in the available height, stopping at the
        // first line taller than what is left.
        for (int32_t i = static_cast<int32_t>(m->paragraph_count) - 1; i >= 0; --i) {
            const TextParagraph* p = m->paragraphs[i];
            const ParaFormat* P = text_para_format(m, p->para_format);
            bool stop = false;
            for (int32_t l = static_cast<int32_t>(p->line_count) - 1; l >= 0; --l) {
                if (p->lines[l].height > available) {
                    stop = true;
                    break;
                }
                available -= p->lines[l].height + P->leading;
                count += 1;
            }
            if (stop) break;
        }
        m->bottom_lines = count;
        // For example, 10 lines with 4 fitting at the bottom give maxscroll 7.
        m->maxscroll = count != 0 ? n - count + 1 : n;
        // The widest line's overflow past the inner width, in units of 20.
        const int64_t over = (static_cast<int64_t>(W) - (static_cast<int64_t>(m->rect.xmax) - m->rect.xmin - 80)) / 20;
        m->maxhscroll = over > 0 ? sat32(over) : 0;
    }
    // The low clamps run last, so scroll is at least 1 and hscroll at least 0 even when the maxima
    // are lower.
    if (m->scroll > m->maxscroll) m->scroll = m->maxscroll;
    if (m->scroll < 1) m->scroll = 1;
    if (m->hscroll > m->maxhscroll) m->hscroll = m->maxhscroll;
    if (m->hscroll < 0) m->hscroll = 0;
}

// Lays text out in a temporary model, with auto-size and multiline set, to report its size, ascent
// and descent, each divided by 20.
void text_extent(const TextFormatRecord* record, const char* bytes, uint32_t length, int32_t width, int32_t* out_width,
                 int32_t* out_height, int32_t* ascent, int32_t* descent, lqCore* player) {
    TextModel m;
    text_model_init(&m, nullptr, player);
    m.version = static_cast<uint8_t>(player->context.profile.flags & PROFILE_VERSION_MASK);
    char_format_apply(&m.default_char, record, player);
    para_format_apply(&m.default_para, record);
    m.auto_size = 1;
    m.flags |= TEXT_FLAG_MULTILINE;
    text_set_plain(&m, bytes, length);
    // The rect starts with an inner width of 0. When a width is given, xmax becomes (width-4)*20,
    // and the corners are swapped when that falls below -79.
    m.rect = BoundsRect{-80, -80, 0, 0};
    if (width != 0x7FFFFFFF) {
        m.flags |= TEXT_FLAG_WORD_WRAP;
        m.rect.xmax = sat32((static_cast<int64_t>(width) - 4) * 20);
        if (m.rect.xmax < -79) {
            const int32_t t = m.rect.xmin;
            m.rect.xmin = m.rect.xmax;
            m.rect.xmax = t;
        }
    }
    text_relayout(&m, nullptr, 0);
    int32_t w = 0;
    int32_t h = 0;
    text_metrics(&m, nullptr, &w, &h, true);
    *out_width = w / 20;
    *out_height = h / 20;
    *ascent = m.default_char.ascent / 20;
    *descent = m.default_char.descent / 20;
    // The temporary model is freed before returning; only the integer results leave the function.
    text_model_free(&m);
}
