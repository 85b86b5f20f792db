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

// Removes paragraphs [from, to) of the model, freeing them and closing the gap.
void remove_paragraphs(TextModel* m, uint32_t from, uint32_t to) {
    if (to > m->paragraph_count) to = m->paragraph_count;
    if (from >= to) return;
    for (uint32_t i = from; i < to; ++i) paragraph_free(m->paragraphs[i]);
    std::memmove(m->paragraphs + from, m->paragraphs + to, (m->paragraph_count - to) * sizeof(TextParagraph*));
    m->paragraph_count -= to - from;
}

// Inserts a paragraph at `at`; false when the array could not grow.
bool insert_paragraph(TextModel* m, uint32_t at, TextParagraph* p) {
    if (!text_paragraphs_room(m)) return false;
    std::memmove(m->paragraphs + at + 1, m->paragraphs + at, (m->paragraph_count - at) * sizeof(TextParagraph*));
    m->paragraphs[at] = p;
    m->paragraph_count += 1;
    return true;
}

// Splits paragraphs whose line break is not their last character, from paragraph `i` on.
void split_breaks(TextModel* m, uint32_t i) {
    while (i < m->paragraph_count) {
        TextParagraph* p = m->paragraphs[i];
        uint32_t cut = 0;
        for (uint32_t k = 0; k + 1 < p->length; ++k) {
            if (text_is_line_break(p->text[k])) {
                cut = k + 1;
                break;
            }
        }
        if (cut == 0) return;
        TextParagraph* rest = paragraph_create(m->player, p->text + cut, p->length - cut);
        if (rest == nullptr) return;
        std::memcpy(rest->formats, p->formats + cut, p->length - cut);
        if (!insert_paragraph(m, i + 1, rest)) {
            paragraph_free(rest);
            return;
        }
        paragraph_delete_range(p, m->player, cut, p->length);
        i += 1;
    }
}

// Paragraph and offset of a model-wide index; false beyond the text.
bool locate(const TextModel* m, uint32_t index, uint32_t* paragraph, uint32_t* offset) {
    uint64_t left = index;
    for (uint32_t i = 0; i < m->paragraph_count; ++i) {
        const uint32_t len = m->paragraphs[i]->length;
        if (left < len) {
            *paragraph = i;
            *offset = static_cast<uint32_t>(left);
            return true;
        }
        left -= len;
    }
    return false;
}

BoundsRect inner_rect(const TextModel* m) {
    return BoundsRect{m->rect.xmin + TEXT_GUTTER, m->rect.ymin + TEXT_GUTTER, m->rect.xmax - TEXT_GUTTER,
                      m->rect.ymax - TEXT_GUTTER};
}

}  // namespace

void text_replace_range(TextModel* m, uint32_t begin, uint32_t end, const char16_t* text, uint32_t count) {
    text_layout_stale(m);
    if (end < begin) end = begin;
    uint32_t bi = 0;
    uint32_t b = 0;
    const bool has_b = locate(m, begin, &bi, &b);
    uint32_t ei = 0;
    uint32_t e = 0;
    const bool has_e = locate(m, end, &ei, &e);
    uint32_t at_paragraph = 0;
    uint32_t at = 0;
    if (has_b) {
        TextParagraph* B = m->paragraphs[bi];
        if (has_e && ei == bi) {
            paragraph_delete_range(B, m->player, b, e);
        } else {
            paragraph_delete_range(B, m->player, b, B->length);
            if (has_e) {
                TextParagraph* E = m->paragraphs[ei];
                const uint32_t old = B->length;
                if (paragraph_append(B, m->player, E->text + e, E->length - e)) {
                    std::memcpy(B->formats + old, E->formats + e, E->length - e);
                }
                remove_paragraphs(m, bi + 1, ei + 1);
            } else {
                remove_paragraphs(m, bi + 1, m->paragraph_count);
            }
        }
        bool removed = false;
        if (B->length == 0) {
            removed = true;
            remove_paragraphs(m, bi, bi + 1);
            if (bi >= m->paragraph_count && text_add_paragraph(m) == nullptr) return;
        }
        at_paragraph = bi;
        at = removed ? 0 : b;
    } else {
        if (m->paragraph_count == 0 && text_add_paragraph(m) == nullptr) return;
        at_paragraph = m->paragraph_count - 1;
        at = m->paragraphs[at_paragraph]->length;
    }
    if (m->paragraph_count == 0 && text_add_paragraph(m) == nullptr) return;
    if (count > 0 && text != nullptr) {
        TextParagraph* P = m->paragraphs[at_paragraph];
        const uint8_t format = at < P->length ? P->formats[at] : char_format_table_add(m, &m->default_char);
        if (!paragraph_insert(P, m->player, at, format, text, count)) return;
        split_breaks(m, at_paragraph);
    }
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
