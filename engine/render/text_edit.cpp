// Editing in place and the queries that relate characters and positions.
#include <cstring>

#include "player/host_shims.h"
#include "player/player.h"
#include "render/display_list.h"
#include "render/stage_view.h"
#include "render/text_model.h"
#include "runtime/heap.h"
#include "runtime/work_meter.h"

namespace {

// Counts `steps` of a position query (text_char_bounds and its kin: a line stepped over, a
// character stepped or its advance summed) toward the CPU-time net (no meter: not counted); false
// once the walk must end.
bool stepped(WorkMeter* meter, size_t steps) { return meter == nullptr || meter->step(steps); }

int32_t sat32(int64_t v) { return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v)); }

// The paragraphs a replacement makes, held until they take the old ones' place; freed unless
// taken.
class NewParagraphs {
public:
    explicit NewParagraphs(lqCore* player) : player_(player) {}
    ~NewParagraphs() {
        for (uint32_t i = 0; i < count_; ++i) paragraph_free(list_[i]);
        heap_free_block(list_);
    }
    NewParagraphs(const NewParagraphs&) = delete;
    NewParagraphs& operator=(const NewParagraphs&) = delete;
    bool room(uint32_t total) {
        list_ = static_cast<TextParagraph**>(
            heap_alloc(player_heap(player_), static_cast<size_t>(total) * sizeof(TextParagraph*)));
        return list_ != nullptr;
    }
    void add(TextParagraph* p) { list_[count_++] = p; }
    TextParagraph* at(uint32_t i) const { return list_[i]; }
    uint32_t count() const { return count_; }
    TextParagraph* const* list() const { return list_; }
    // The paragraphs went to the model, which owns them from then on.
    void release() { count_ = 0; }

private:
    lqCore* player_;
    TextParagraph** list_ = nullptr;
    uint32_t count_ = 0;
};

// A new paragraph of characters from .. from + count - 1 of `source`, their format indexes with
// them (paragraph format 0, every character to be measured); null on shortage or once `meter`
// ended a copy.
TextParagraph* piece_of(lqCore* player, const TextParagraph* source, uint32_t from, uint32_t count, WorkMeter* meter) {
    TextParagraph* p = paragraph_create(player, nullptr, 0);
    if (p == nullptr) return nullptr;
    if (!paragraph_reserve(p, player, count) ||
        !paragraph_append_from(p, player, source->text + from, source->formats + from, 0, nullptr, count, meter)) {
        paragraph_free(p);
        return nullptr;
    }
    return p;
}

BoundsRect inner_rect(const TextModel* m) {
    return BoundsRect{m->rect.xmin + TEXT_GUTTER, m->rect.ymin + TEXT_GUTTER, m->rect.xmax - TEXT_GUTTER,
                      m->rect.ymax - TEXT_GUTTER};
}

}  // namespace

void text_replace_range(TextModel* m, uint32_t begin, uint32_t end, const char16_t* text, uint32_t count) {
    if (end < begin) end = begin;
    if (text == nullptr) count = 0;
    if (count == 0 && begin == end && m->paragraph_count > 0) {
        text_model_invalidate(m);
        text_model_sync_variable(m);
        return;
    }
    lqCore* player = m->player;
    WorkMeter meter(&player->runtime, "text.edit");
    // Where the range starts (paragraph B, offset b) and ends (E, e); either may lie beyond the
    // text.
    bool has_b = false;
    bool has_e = false;
    uint32_t bi = 0, b = 0, ei = 0, e = 0;
    {
        WorkMeter::Loop named(&meter, "text.edit_locate");
        if (!text_locate(m, begin, &meter, &has_b, &bi, &b)) return;
        if (has_b && !text_locate(m, end, &meter, &has_e, &ei, &e)) return;
    }
    // Text with no line break, put in one paragraph (at the end of the last one, when that has
    // no line break, or in place of characters inside one), is edited there: the paragraph is
    // not made anew.
    bool breaks = false;
    {
        WorkMeter::Loop named(&meter, "text.edit_scan");
        PassLook look(&meter);
        for (uint32_t k = 0; k < count && !breaks; ++k) {
            if (!look.goes_on(k)) return;
            breaks = text_is_line_break(text[k]);
        }
    }
    if (!breaks && m->paragraph_count > 0) {
        const TextParagraph* last = m->paragraphs[m->paragraph_count - 1];
        const bool at_end =
            !has_b && (last->length == 0 || !text_is_line_break(last->text[paragraph_slot(last, last->length - 1)]));
        const bool inside = has_b && has_e && ei == bi;
        if (at_end || inside) {
            const uint32_t index = at_end ? m->paragraph_count - 1 : bi;
            const TextParagraph* p = m->paragraphs[index];
            // New text takes the format of the character after it, or the default format at the
            // end (from the table once the edit is made: a stopped one adds nothing to it).
            const uint8_t format = inside ? p->formats[paragraph_slot(p, e)] : 0;
            const uint32_t at = at_end ? p->length : b;
            if (!text_paragraph_edit(m, index, at, inside ? e - b : 0, text, count, format, &meter)) return;
            if (at_end && count > 0) std::memset(p->formats + at, char_format_table_add(m, &m->default_char), count);
            text_model_invalidate(m);
            text_model_sync_variable(m);
            return;
        }
    }
    text_model_settle(m);
    // The paragraphs from .. to - 1 give way to one made of B's characters before the range, the
    // new text and E's characters after the range, cut after each line break but the last. Text
    // past the end goes to the end of the last paragraph; a B left empty goes with the rest and
    // the text goes into a paragraph of the default format, as into an empty field.
    const TextParagraph* B = nullptr;
    const TextParagraph* E = has_e ? m->paragraphs[ei] : nullptr;
    uint32_t from = 0;
    uint32_t to = m->paragraph_count;
    uint32_t deleted = 0;
    if (has_b && !(b == 0 && !has_e)) {
        B = m->paragraphs[bi];
        from = bi;
        to = has_e ? ei + 1 : m->paragraph_count;
        deleted = has_e && ei == bi ? e - b : B->length - b;
    } else if (has_b) {
        from = bi;
    } else if (m->paragraph_count > 0) {
        from = m->paragraph_count - 1;
        B = m->paragraphs[from];
        b = B->length;
    }
    const uint32_t tail = E != nullptr ? E->length - e : 0;
    // New text takes the format of the character after it, or the default format (from the table
    // once the replacement is made: a stopped one adds nothing to it).
    const bool default_format = tail == 0;
    const uint32_t head = B != nullptr ? b : 0;
    const uint64_t total = uint64_t{head} + count + tail;
    // The copies that make the paragraphs anew, and the scan that cuts them.
    WorkMeter::Loop copies(&meter, "text.edit_copy");
    TextParagraph* N = paragraph_create(player, nullptr, 0);
    NewParagraphs made(player);
    if (N == nullptr) return;
    if (!paragraph_reserve(N, player, total) ||
        (head > 0 && !paragraph_append_from(N, player, B->text, B->formats, 0, B->layout, head, &meter)) ||
        !paragraph_append_from(N, player, text, nullptr, default_format ? 0 : E->formats[e], nullptr, count, &meter) ||
        (tail > 0 &&
         !paragraph_append_from(N, player, E->text + e, E->formats + e, 0, E->layout + 2 * size_t{e}, tail, &meter))) {
        paragraph_free(N);
        return;
    }
    if (B != nullptr) {
        // B's characters before the range keep their sizes, as an edit of B in place would.
        N->relayout_start = B->relayout_start;
        N->relayout_end = B->relayout_end;
        paragraph_relayout_edit(N, b, deleted, count, tail > 0 && E != B);
        N->para_format = B->para_format;
    }
    // The cuts after line breaks (the scan a step of the meter at every piece of it).
    uint32_t cuts = 0;
    PassLook look(&meter);
    for (uint32_t k = 0; k + 1 < N->length; ++k) {
        if (!look.goes_on(k)) {
            paragraph_free(N);
            return;
        }
        if (text_is_line_break(N->text[k])) cuts += 1;
    }
    if (!made.room(cuts + 1)) {
        paragraph_free(N);
        return;
    }
    made.add(N);
    uint32_t first_cut = N->length;
    for (uint32_t k = 0, piece = 0; cuts > 0 && k + 1 < N->length; ++k) {
        if (!text_is_line_break(N->text[k])) continue;
        if (piece == 0) first_cut = k + 1;
        piece = k + 1;
        uint32_t next = piece;
        while (next + 1 < N->length && !text_is_line_break(N->text[next])) ++next;
        TextParagraph* p = piece_of(player, N, piece, next + 1 - piece, &meter);
        if (p == nullptr) return;
        made.add(p);
        k = next - 1;
    }
    if (!text_paragraphs_splice_room(m, from, to, made.count())) return;

    // Whole: the new paragraphs take the old ones' place. Nothing from here on looks at the net.
    // The paragraphs before them keep their starts, and the length changes by what changed.
    const uint32_t starts_kept = m->offsets_valid < from + 1 ? m->offsets_valid : from + 1;
    const uint8_t length_known = m->length_known;
    uint64_t new_length = m->length;
    for (uint32_t i = from; i < to; ++i) new_length -= m->paragraphs[i]->length;
    text_layout_stale(m);
    if (B == nullptr) N->para_format = para_format_table_add(m, &m->default_para);
    if (default_format && count > 0) {
        // The new text lies at head .. head + count - 1 of N as it was before the cuts.
        const uint8_t index = char_format_table_add(m, &m->default_char);
        uint32_t at = 0;
        for (uint32_t i = 0; i < made.count(); ++i) {
            TextParagraph* p = made.at(i);
            const uint32_t length = i == 0 ? first_cut : p->length;
            const uint32_t lo = head > at ? head - at : 0;
            const uint64_t hi64 = uint64_t{head} + count - at;
            const uint32_t hi = hi64 < length ? static_cast<uint32_t>(hi64) : length;
            if (lo < hi) std::memset(p->formats + lo, index, hi - lo);
            at += length;
        }
    }
    if (first_cut < N->length) paragraph_delete_range(N, player, first_cut, N->length);
    for (uint32_t i = 0; i < made.count(); ++i) new_length += made.at(i)->length;
    for (uint32_t i = from; i < to; ++i) paragraph_free(m->paragraphs[i]);
    text_paragraphs_splice(m, from, to, made.list(), made.count());
    made.release();
    m->offsets_valid = starts_kept;
    m->length_known = length_known != 0 && new_length <= UINT32_MAX ? 1 : 0;
    m->length = static_cast<uint32_t>(new_length);
    text_model_invalidate(m);
    text_model_sync_variable(m);
}

void text_scroll_to_caret(TextModel* m, uint32_t index, int caret_style) {
    text_relayout(m, m->layout_has_matrix ? &m->layout_matrix : nullptr, m->layout_shift);
    int64_t line = 1;
    int64_t x = 0;
    uint64_t start = 0;
    bool found = false;
    for (uint32_t i = 0; i < m->paragraph_count && !found; ++i) {
        const TextParagraph* p = m->paragraphs[i];
        const bool last_paragraph = i + 1 == m->paragraph_count;
        if (index < start + p->length || last_paragraph) {
            const uint32_t k = index >= start ? static_cast<uint32_t>(index - start) : 0;
            uint32_t line_start = 0;
            for (uint32_t l = 0; l < p->line_count; ++l) {
                const bool last = l + 1 == p->line_count;
                if (k < static_cast<uint32_t>(p->lines[l].end) || last) {
                    int64_t sum = 0;
                    uint32_t upto = k < p->length ? k : p->length;
                    if (caret_style == 1 && k < p->length) upto += 1;
                    for (uint32_t c = line_start; c < upto; ++c) sum += p->layout[2 * c];
                    x = sum / 20;
                    break;
                }
                line += 1;
                line_start = static_cast<uint32_t>(p->lines[l].end);
            }
            found = true;
        } else {
            line += p->line_count;
        }
        start += p->length;
    }
    if (line < m->scroll) m->scroll = sat32(line);
    const int64_t lowest = line - (m->bottom_lines - 1);
    if (m->bottom_lines > 0 && m->scroll < lowest) m->scroll = sat32(lowest);
    const int64_t visible = (static_cast<int64_t>(m->rect.xmax) - m->rect.xmin - 80) / 20;
    if (m->hscroll > x) m->hscroll = sat32(x);
    if (m->hscroll < x - visible + 1) m->hscroll = sat32(x - visible + 1);
}

int32_t text_char_at_field_point(TextModel* m, int32_t px, int32_t py) {
    text_model_settle(m);
    if (m->paragraph_count == 0) return 0;
    int64_t y = static_cast<int64_t>(py) - m->rect.ymin - 40;
    int64_t skip = m->scroll - 1;
    uint64_t base = 0;
    for (uint32_t i = 0; i < m->paragraph_count; ++i) {
        const TextParagraph* p = m->paragraphs[i];
        const ParaFormat* P = text_para_format(m, p->para_format);
        uint32_t line_start = 0;
        for (uint32_t l = 0; l < p->line_count; ++l) {
            const TextLine& line = p->lines[l];
            const bool field_last = i + 1 == m->paragraph_count && l + 1 == p->line_count;
            if (skip > 0) {
                skip -= 1;
                line_start = static_cast<uint32_t>(line.end);
                continue;
            }
            if (y < static_cast<int64_t>(line.height) + P->leading || field_last) {
                int64_t x = static_cast<int64_t>(px) - text_line_start_x(&line, m->rect, P, m->hscroll, l == 0) - 40;
                uint32_t k = line_start;
                for (; k < static_cast<uint32_t>(line.end); ++k) {
                    const int32_t w = p->layout[2 * k];
                    if (k + 1 == p->length && text_is_line_break(p->text[k])) break;
                    if (w > 0 && w > 2 * x) break;
                    x -= w + text_char_format(m, p->formats[k])->letter_spacing;
                }
                return sat32(static_cast<int64_t>(base) + k);
            }
            y -= static_cast<int64_t>(line.height) + P->leading;
            line_start = static_cast<uint32_t>(line.end);
        }
        base += p->length;
    }
    return -1;
}

const ScriptString* text_link_at_field_point(TextModel* m, int32_t px, int32_t py) {
    text_model_settle(m);
    int64_t y = static_cast<int64_t>(py) - m->rect.ymin - 40;
    for (uint32_t i = 0; i < m->paragraph_count; ++i) {
        const TextParagraph* p = m->paragraphs[i];
        const ParaFormat* P = text_para_format(m, p->para_format);
        uint32_t line_start = 0;
        for (uint32_t l = 0; l < p->line_count; ++l) {
            const TextLine& line = p->lines[l];
            if (y < static_cast<int64_t>(line.height) + P->leading) {
                const int64_t start = text_line_start_x(&line, m->rect, P, m->hscroll, l == 0);
                int64_t x = static_cast<int64_t>(px) - start - 40;
                if (x < 0) return nullptr;
                for (uint32_t k = line_start; k < static_cast<uint32_t>(line.end); ++k) {
                    const int32_t w = p->layout[2 * k];
                    if (w == 0 && k + 1 == p->length) return nullptr;
                    if (x < w) {
                        if (p->formats[k] >= m->char_count) return nullptr;
                        return m->char_formats[p->formats[k]].url;
                    }
                    x -= w;
                }
                return nullptr;
            }
            y -= static_cast<int64_t>(line.height) + P->leading;
            line_start = static_cast<uint32_t>(line.end);
        }
    }
    return nullptr;
}

int32_t text_width_px(const TextModel* m) {
    int32_t w = 0;
    text_metrics(m, nullptr, &w, nullptr, true);
    return w / 20;
}

int32_t text_char_x_in_line(const TextModel* m, int32_t line, int32_t column, WorkMeter* meter) {
    if (line < 0 || column < 0) return -1;
    text_model_settle(m);
    TextParagraphStart start{};
    const uint32_t i = text_find_paragraph(m, static_cast<uint32_t>(line), true, &start);
    if (i >= m->paragraph_count) return -1;
    const TextParagraph* p = m->paragraphs[i];
    const uint32_t l = static_cast<uint32_t>(line) - start.line;
    const uint32_t line_start = l == 0 ? 0 : static_cast<uint32_t>(p->lines[l - 1].end);
    const uint32_t end = static_cast<uint32_t>(p->lines[l].end);
    uint32_t upto = line_start + static_cast<uint32_t>(column);
    if (upto > end || upto < line_start) upto = end;
    if (upto > line_start && !stepped(meter, size_t{upto - line_start})) return -1;
    int64_t sum = 0;
    for (uint32_t k = line_start; k < upto; ++k) {
        // Device sizes exist for device fonts; embedded fields answer their layout advances in the
        // same unit.
        sum += p->device != nullptr ? p->device[2 * k] : p->layout[2 * k] / 20;
    }
    return sat32(sum);
}

bool text_char_bounds(const TextModel* m, uint32_t index, BoundsRect* out, WorkMeter* meter) {
    text_model_settle(m);
    const BoundsRect inner = inner_rect(m);
    const bool justify_wrap = (m->flags & TEXT_FLAG_WORD_WRAP) != 0;
    // Only the paragraph holding the character is walked, and in it only the characters of the
    // character's own line.
    TextParagraphStart start{};
    const uint32_t i = text_find_paragraph(m, index, false, &start);
    if (i < m->paragraph_count) {
        int64_t y = start.y;
        const uint64_t base = start.offset;
        const TextParagraph* p = m->paragraphs[i];
        const ParaFormat* P = text_para_format(m, p->para_format);
        uint32_t line_start = 0;
        for (uint32_t l = 0; l < p->line_count; ++l) {
            const TextLine& line = p->lines[l];
            if (index >= base + static_cast<uint32_t>(line.end)) {
                // A line before the character's: stepped over, counted toward the net's look.
                if (meter != nullptr && !meter->step()) return false;
                y += static_cast<int64_t>(line.height) + P->leading;
                line_start = static_cast<uint32_t>(line.end);
                continue;
            }
            int64_t sx;
            if (P->align == PARA_ALIGN_RIGHT) {
                sx = static_cast<int64_t>(inner.xmax) - P->right_margin - line.width;
            } else if (P->align == PARA_ALIGN_CENTER) {
                sx = (static_cast<int64_t>(P->block_indent) - P->right_margin - line.width + P->indent +
                      P->left_margin + (P->bullet ? 720 : 0) + inner.xmin + inner.xmax) /
                     2;
            } else {
                sx = static_cast<int64_t>(P->block_indent) - static_cast<int64_t>(m->hscroll) * 20 + P->indent +
                     P->left_margin + inner.xmin + (P->bullet ? 720 : 0);
            }
            int64_t extra = 0;
            const uint32_t stretch = line.spaces - line.trailing;
            if (P->align == PARA_ALIGN_JUSTIFY && justify_wrap && stretch > 0 && l + 1 < p->line_count) {
                extra = (static_cast<int64_t>(inner.xmax) - P->right_margin - sx - line.width) / stretch;
            }
            int64_t pen = sx / 20;
            if (!stepped(meter, 1)) return false;
            for (uint32_t k = line_start; k < static_cast<uint32_t>(line.end); ++k) {
                if (!stepped(meter, 1)) return false;
                const int32_t w = p->layout[2 * k];
                if (base + k == index) {
                    out->xmin = sat32((pen + 2) * 20);
                    out->ymin = sat32(y + 40);
                    out->xmax = sat32(static_cast<int64_t>(out->xmin) + w);
                    out->ymax = sat32(static_cast<int64_t>(out->ymin) + p->layout[2 * k + 1]);
                    return true;
                }
                pen += (w + text_char_format(m, p->formats[k])->letter_spacing) / 20;
                if (extra != 0 && text_is_white(p->text[k])) pen += extra / 20;
            }
            y += static_cast<int64_t>(line.height) + P->leading;
            line_start = static_cast<uint32_t>(line.end);
        }
    }
    return false;
}

bool text_line_of_char(const TextModel* m, uint32_t index, int32_t* line, int32_t* column, WorkMeter* meter) {
    if (index == 0) return false;
    TextParagraphStart start{};
    const uint32_t i = text_find_paragraph(m, index, false, &start);
    if (i >= m->paragraph_count) return false;
    const TextParagraph* p = m->paragraphs[i];
    const uint32_t k = index - start.offset;
    uint32_t line_start = 0;
    for (uint32_t l = 0; l < p->line_count; ++l) {
        if (!stepped(meter, 1)) return false;
        if (k < static_cast<uint32_t>(p->lines[l].end)) {
            *line = sat32(int64_t{start.line} + l);
            *column = static_cast<int32_t>(k - line_start);
            return true;
        }
        line_start = static_cast<uint32_t>(p->lines[l].end);
    }
    return false;
}

// --- Caret and stylus ------------------------------------------------------------------------------

namespace {

int quality_of(const TextModel* m) {
    return m->owner != nullptr && m->owner->view != nullptr ? m->owner->view->quality : 0;
}

// A canvas sub-pixel point in field twips.
Point32 to_field(const TextModel* m, int32_t x, int32_t y) {
    if (m->owner == nullptr) return Point32{x * 20, y * 20};
    AffineMatrix inverse;
    matrix_invert(m->owner->device_matrix, &inverse);
    return matrix_transform_point(inverse, Point32{x, y});
}

// Drag selection steps come at most this often.
constexpr uint32_t kDragStepMs = 200;
// Horizontal scroll per drag step outside the field, pixels.
constexpr int32_t kDragHScroll = 5;

}  // namespace

int32_t text_char_at_point(TextModel* m, int32_t x, int32_t y) {
    text_relayout(m, nullptr, quality_of(m));
    const Point32 p = to_field(m, x, y);
    return text_char_at_field_point(m, p.x, p.y);
}

const ScriptString* text_link_at_point(TextModel* m, int32_t x, int32_t y) {
    text_relayout(m, nullptr, quality_of(m));
    const Point32 p = to_field(m, x, y);
    return text_link_at_field_point(m, p.x, p.y);
}

void text_move_caret(TextModel* m, TextCaret* caret, int direction) {
    uint32_t index = caret->end;
    if (direction == 1 && index > 0) {
        index -= 1;
    } else if (direction == 2 && index < text_length(m)) {
        index += 1;
    } else {
        return;
    }
    caret->begin = caret->end = index;
    if (caret->editing) text_scroll_to_caret(m, index, caret->caret_style);
    host_input_text_set_selection(m->player, static_cast<int32_t>(index), static_cast<int32_t>(index));
    text_model_invalidate(m);
}

void text_drag_select_step(TextModel* m, TextCaret* caret, int32_t x, int32_t y) {
    if ((m->flags & TEXT_FLAG_NOT_SELECTABLE) != 0) return;
    const uint32_t now = host_get_time(m->player);
    if (((now - m->last_drag_step) & 0x7FFFFFFFu) < kDragStepMs) return;
    m->last_drag_step = now;
    const int q = quality_of(m);
    const int32_t sx = static_cast<int32_t>(static_cast<uint32_t>(x) << q);
    const int32_t sy = static_cast<int32_t>(static_cast<uint32_t>(y) << q);
    const int32_t index = text_char_at_point(m, sx, sy);
    if (m->owner != nullptr && !rect_is_empty(m->owner->bounds)) {
        const BoundsRect& b = m->owner->bounds;
        if (sy < b.ymin) m->scroll -= 1;
        if (sy > b.ymax) m->scroll += 1;
        if ((m->flags & TEXT_FLAG_WORD_WRAP) == 0) {
            if (sx < b.xmin) m->hscroll -= kDragHScroll;
            if (sx > b.xmax) m->hscroll += kDragHScroll;
        }
    }
    if (index >= 0) {
        caret->end = static_cast<uint32_t>(index);
        text_scroll_to_caret(m, caret->end, caret->caret_style);
    }
    text_model_invalidate(m);
}
