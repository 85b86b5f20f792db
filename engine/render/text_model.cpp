#include "render/text_model.h"

#include <cstddef>
#include <cstring>

#include "player/define_tags.h"
#include "player/dictionary.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "render/display_list.h"
#include "runtime/heap.h"
#include "runtime/runtime_context.h"
#include "runtime/script_string.h"
#include "runtime/script_value.h"
#include "runtime/version_profile.h"
#include "runtime/work_meter.h"

namespace {

EngineHeap* heap_of(const TextModel* model) { return player_heap(model->player); }

// Grows an engine-heap array to hold `count` entries of `size` bytes; false (array kept) when the
// heap refused.
template <typename T>
bool grow_array(T** array, uint64_t count, lqCore* player) {
    if (count == 0) count = 1;
    const uint64_t bytes = count * sizeof(T);
    if (bytes > UINT32_MAX) return false;
    void* grown = heap_realloc(player_heap(player), *array, static_cast<size_t>(bytes));
    if (grown == nullptr) return false;
    *array = static_cast<T*>(grown);
    return true;
}

void widen_relayout(TextParagraph* p, int64_t start, int64_t end) {
    if (start < p->relayout_start) p->relayout_start = static_cast<int32_t>(start);
    if (end > p->relayout_end) p->relayout_end = end > INT32_MAX ? INT32_MAX : static_cast<int32_t>(end);
}

}  // namespace

void text_model_init(TextModel* model, DisplayObject* owner, lqCore* player) {
    std::memset(model, 0, sizeof(*model));
    model->player = player;
    model->owner = owner;
    model->char_formats = static_cast<CharFormat*>(heap_alloc_zeroed(player_heap(player), sizeof(CharFormat)));
    model->char_capacity = model->char_formats != nullptr ? 1 : 0;
    model->para_formats = static_cast<ParaFormat*>(heap_alloc_zeroed(player_heap(player), sizeof(ParaFormat)));
    model->para_capacity = model->para_formats != nullptr ? 1 : 0;
    std::memset(model->background, 255, 4);
    model->border[3] = 255;
    model->default_char.font_name = string_from_cstr("Times New Roman", player_heap(player));
    model->default_char.size = 240;
    model->scroll = 1;
    model->layout_matrix = kMatrixIdentity;
}

void text_model_setup(TextModel* model, const EditTextCharacter* character) {
    CharFormat& f = model->default_char;
    if (character == nullptr) {
        model->flags = TEXT_FLAG_READ_ONLY;
        f.color[3] = 255;
        model->version = static_cast<uint8_t>(model->player->context.profile.flags & PROFILE_VERSION_MASK);
        return;
    }
    MovieStream* movie = character->header.owner;
    model->movie = movie;
    model->version = movie != nullptr ? static_cast<uint8_t>(movie->version) : 0;
    model->flags = character->flags;
    model->rect = character->bounds;
    model->max_chars = character->max_length;
    std::memcpy(f.color, character->colour, 4);
    if (character->font_height != 0) f.size = character->font_height;
    const CharacterRecord* named =
        character->dictionary != nullptr ? dict_lookup(character->dictionary, character->font_id) : nullptr;
    if (named != nullptr && named->type == CHARACTER_FONT) {
        const auto* font = reinterpret_cast<const FontCharacter*>(named);
        if (font->name != nullptr) {
            string_retain(font->name);
            string_release(f.font_name);
            f.font_name = font->name;
        }
        if (font->header.owner != nullptr && font->header.owner->version >= 6) f.style |= CHAR_STYLE_UTF8_NAME;
        if (font->flags & FONT_FLAG_BOLD) f.style |= CHAR_STYLE_BOLD;
        if (font->flags & FONT_FLAG_ITALIC) f.style |= CHAR_STYLE_ITALIC;
        if ((character->flags & EDIT_TEXT_USE_OUTLINES) != 0) {
            f.style |= CHAR_STYLE_EMBEDDED;
            f.font = reinterpret_cast<uintptr_t>(font);
            const int64_t em = (font->flags & FONT_FLAG_DEFINE_FONT3) != 0 ? 20480 : 1024;
            f.ascent = static_cast<int16_t>((static_cast<int64_t>(font->ascent) * f.size + em / 2) / em);
            f.descent = static_cast<int16_t>((static_cast<int64_t>(font->descent) * f.size + em / 2) / em);
        }
    }
    ParaFormat& p = model->default_para;
    p.left_margin = static_cast<int16_t>(character->left_margin);
    p.right_margin = static_cast<int16_t>(character->right_margin);
    p.indent = static_cast<int16_t>(character->indent);
    p.leading = static_cast<int16_t>(character->leading);
    p.block_indent = 0;
    p.align = character->align;
    p.bullet = 0;
}

void text_model_free(TextModel* model) {
    text_model_bind_variable(model, nullptr);
    text_model_free_paragraphs(model, true);
    heap_free_block(model->starts);
    model->starts = nullptr;
    heap_free_block(model->offsets);
    model->offsets = nullptr;
    model->offsets_capacity = 0;
    text_model_release_formats(model, true);
    heap_free_block(model->para_formats);
    model->para_formats = nullptr;
    model->para_count = model->para_capacity = 0;
    char_format_release(&model->default_char, model->player);
}

void text_model_release_formats(TextModel* model, bool free_table) {
    text_layout_stale(model);
    for (int32_t i = static_cast<int32_t>(model->char_count) - 1; i >= 0; --i) {
        char_format_release(&model->char_formats[i], model->player);
    }
    model->char_count = 0;
    if (free_table) {
        heap_free_block(model->char_formats);
        model->char_formats = nullptr;
        model->char_capacity = 0;
    }
}

uint8_t char_format_table_add(TextModel* model, const CharFormat* format) {
    for (uint32_t i = 0; i < model->char_count; ++i) {
        if (char_format_equals(&model->char_formats[i], format)) return static_cast<uint8_t>(i);
    }
    if (model->char_count == model->char_capacity) {
        if (model->char_capacity >= TEXT_FORMAT_TABLE_MAX) return 0;
        uint32_t cap = model->char_capacity == 0 ? 1 : 2u * model->char_capacity;
        if (cap > TEXT_FORMAT_TABLE_MAX) cap = TEXT_FORMAT_TABLE_MAX;
        if (!grow_array(&model->char_formats, cap, model->player)) return 0;
        model->char_capacity = static_cast<uint8_t>(cap);
    }
    char_format_copy(&model->char_formats[model->char_count], format, model->player);
    return model->char_count++;
}

uint8_t para_format_table_add(TextModel* model, const ParaFormat* format) {
    for (uint32_t i = 0; i < model->para_count; ++i) {
        if (para_format_equals(&model->para_formats[i], format)) return static_cast<uint8_t>(i);
    }
    if (model->para_count == model->para_capacity) {
        if (model->para_capacity >= TEXT_FORMAT_TABLE_MAX) return 0;
        uint32_t cap = model->para_capacity == 0 ? 1 : 2u * model->para_capacity;
        if (cap > TEXT_FORMAT_TABLE_MAX) cap = TEXT_FORMAT_TABLE_MAX;
        if (!grow_array(&model->para_formats, cap, model->player)) return 0;
        model->para_capacity = static_cast<uint8_t>(cap);
    }
    model->para_formats[model->para_count] = *format;
    return model->para_count++;
}

const CharFormat* text_char_format(const TextModel* model, uint8_t index) {
    if (model->char_count == 0) return &model->default_char;
    return &model->char_formats[index < model->char_count ? index : 0];
}

const ParaFormat* text_para_format(const TextModel* model, uint8_t index) {
    if (model->para_count == 0) return &model->default_para;
    return &model->para_formats[index < model->para_count ? index : 0];
}

namespace {

const StageContext* stage_of(const TextModel* model) {
    return model->player != nullptr ? model->player->stage : nullptr;
}

}  // namespace

bool text_caret_in_read_only(const TextModel* model) {
    const StageContext* stage = stage_of(model);
    return model->show_cursor_of_dynamic_text != 0 || (stage != nullptr && stage->show_caret_of_dynamic_text != 0);
}

bool text_break_by_word(const TextModel* model) {
    const StageContext* stage = stage_of(model);
    return model->break_by_word != 0 || (stage != nullptr && stage->break_by_word != 0);
}

uint32_t text_length(const TextModel* model) {
    uint32_t length = 0;
    text_length_looking(model, nullptr, &length);
    return length;
}

bool text_length_looking(const TextModel* model, WorkMeter* meter, uint32_t* length) {
    if (model->length_known != 0) {
        *length = model->length;
        return true;
    }
    if (model->layout_current != 0) {
        *length = model->starts[model->paragraph_count].offset;
        return true;
    }
    WorkMeter::Loop named(meter, "text.length");
    uint64_t n = 0;
    for (uint32_t i = 0; i < model->paragraph_count; ++i) {
        if (meter != nullptr && !meter->step()) return false;
        n += model->paragraphs[i]->length;
    }
    *length = n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
    // Found once, kept until the paragraphs change other than by an edit (which corrects it).
    model->length = *length;
    model->length_known = 1;
    return true;
}

namespace {

// Room for the start of every paragraph and one past the last; false when the heap refused.
bool offsets_room(const TextModel* model) {
    const uint64_t need = uint64_t{model->paragraph_count} + 1;
    if (need <= model->offsets_capacity) return true;
    const uint64_t cap = need + need / 2;
    if (cap * sizeof(uint32_t) > UINT32_MAX) return false;
    void* grown = heap_realloc(player_heap(model->player), model->offsets, static_cast<size_t>(cap * sizeof(uint32_t)));
    if (grown == nullptr) return false;
    model->offsets = static_cast<uint32_t*>(grown);
    model->offsets_capacity = static_cast<uint32_t>(cap);
    return true;
}

uint32_t sat_u32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }

}  // namespace

bool text_locate(const TextModel* model, uint64_t index, WorkMeter* meter, bool* found, uint32_t* paragraph,
                 uint32_t* offset) {
    *found = false;
    if (model->length_known != 0 && index >= model->length) return true;
    if (!offsets_room(model)) {
        // No room for the starts: a walk from the first paragraph.
        uint64_t left = index;
        for (uint32_t i = 0; i < model->paragraph_count; ++i) {
            if (meter != nullptr && !meter->step()) return false;
            const uint32_t len = model->paragraphs[i]->length;
            if (left < len) {
                *found = true;
                *paragraph = i;
                *offset = static_cast<uint32_t>(left);
                return true;
            }
            left -= len;
        }
        return true;
    }
    uint32_t* starts = model->offsets;
    if (model->offsets_valid == 0) {
        starts[0] = 0;
        model->offsets_valid = 1;
    }
    uint32_t known = model->offsets_valid - 1;  // the last paragraph whose start is known
    if (index < starts[known]) {
        // The last paragraph starting at or before `index`: paragraphs with no characters start
        // where the next one does, so it is one that holds the index.
        uint32_t lo = 0;
        uint32_t hi = known;
        while (hi - lo > 1) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (starts[mid] <= index) {
                lo = mid;
            } else {
                hi = mid;
            }
        }
        *found = true;
        *paragraph = lo;
        *offset = static_cast<uint32_t>(index - starts[lo]);
        return true;
    }
    for (; known < model->paragraph_count; ++known) {
        if (meter != nullptr && !meter->step()) return false;
        const uint32_t len = model->paragraphs[known]->length;
        starts[known + 1] = sat_u32(uint64_t{starts[known]} + len);
        model->offsets_valid = known + 2;
        if (index - starts[known] < len) {
            *found = true;
            *paragraph = known;
            *offset = static_cast<uint32_t>(index - starts[known]);
            return true;
        }
    }
    model->length = starts[model->paragraph_count];
    model->length_known = 1;
    return true;
}

void text_model_invalidate(TextModel* model) {
    if (model->owner != nullptr) display_invalidate(model->owner);
}

void text_model_reset_formats(TextModel* model) {
    text_model_settle(model);
    text_layout_stale(model);
    text_model_release_formats(model, false);
    model->para_count = 0;
    char_format_table_add(model, &model->default_char);
    para_format_table_add(model, &model->default_para);
    for (uint32_t i = 0; i < model->paragraph_count; ++i) {
        TextParagraph* p = model->paragraphs[i];
        if (p->formats != nullptr) std::memset(p->formats, 0, p->length);
        p->para_format = 0;
        p->relayout_start = 0;
        p->relayout_end = TEXT_RELAYOUT_CLEAN_START;
    }
}

namespace {

// Where a range of characters starts: the paragraph holding its first character (or the first
// one not passed, for an empty last paragraph) and the offset in it, as the format walks find it.
struct RangeStart {
    uint32_t paragraph;
    uint32_t offset;
};

// The first paragraph of the walk over `start` .. : paragraphs that end at or before it are
// passed (each a step of `meter`); false when the meter ended the walk.
bool range_start(const TextModel* model, uint32_t start, WorkMeter* meter, RangeStart* at) {
    uint32_t offset = start;
    uint32_t i = 0;
    for (; i < model->paragraph_count; ++i) {
        if (meter != nullptr && !meter->step()) return false;
        const uint32_t length = model->paragraphs[i]->length;
        if (offset == 0 || length > offset) break;
        offset -= length;
    }
    *at = RangeStart{i, offset};
    return true;
}

// What applying a record does to the indexes it meets: the result of each character-format index
// and each paragraph-format index, made in the order the walk first meets them (so the tables
// grow as a walk setting every character at once would grow them).
struct FormatMap {
    uint8_t char_order[256];
    uint8_t para_order[256];
    uint32_t char_seen, para_seen;
    uint8_t char_met[256];
    uint8_t para_met[256];
    uint8_t char_to[256];
    uint8_t para_to[256];
};

}  // namespace

bool text_model_apply_format(TextModel* model, uint32_t start, uint32_t count, const TextFormatRecord* record,
                             WorkMeter* meter) {
    if (count == 0) return true;
    text_model_settle(model);
    // The walk only looks: which indexes the range holds, first met first. A stop here changes
    // nothing.
    RangeStart at{};
    {
        WorkMeter::Loop named(meter, "text.format_start");
        if (!range_start(model, start, meter, &at)) return false;
    }
    FormatMap map{};
    PassLook look(meter);
    uint64_t walked = 0;
    uint32_t remaining = count;
    uint32_t offset = at.offset;
    uint32_t paragraphs = 0;
    for (uint32_t i = at.paragraph; i < model->paragraph_count && remaining > 0; ++i, ++paragraphs) {
        {
            WorkMeter::Loop named(meter, "text.format_paragraphs");
            if (meter != nullptr && !meter->step()) return false;
        }
        const TextParagraph* p = model->paragraphs[i];
        const uint32_t n = remaining < p->length - offset ? remaining : p->length - offset;
        // The walk of the paragraph's characters.
        WorkMeter::Loop named(meter, "text.format_walk");
        for (uint32_t k = offset; k < offset + n; ++k) {
            if (!look.goes_on(walked++)) return false;
            const uint8_t index = p->formats[k];
            if (map.char_met[index] == 0) {
                map.char_met[index] = 1;
                map.char_order[map.char_seen++] = index;
            }
        }
        if (map.para_met[p->para_format] == 0) {
            map.para_met[p->para_format] = 1;
            map.para_order[map.para_seen++] = p->para_format;
        }
        remaining -= n;
        offset = 0;
    }
    // The results, at most one for each index: the tables grow here and only here.
    for (uint32_t j = 0; j < map.char_seen; ++j) {
        const uint8_t index = map.char_order[j];
        CharFormat temp;
        char_format_copy(&temp, text_char_format(model, index), model->player);
        char_format_apply(&temp, record, model->player);
        map.char_to[index] = char_format_table_add(model, &temp);
        char_format_release(&temp, model->player);
    }
    for (uint32_t j = 0; j < map.para_seen; ++j) {
        const uint8_t index = map.para_order[j];
        ParaFormat para = *text_para_format(model, index);
        para_format_apply(&para, record);
        map.para_to[index] = para_format_table_add(model, &para);
    }
    // The new indexes go in as a pass at the speed of memory over what the walk went through,
    // each piece a step of `meter`, with the old indexes set aside as it goes (they take no more
    // room than the walk went through): a stop inside it puts them back, so a field is never left
    // with part of a format. Without room to set them aside, the pass is never cut short.
    WorkMeter::Loop write_named(meter, "text.format_write");
    uint8_t* aside = nullptr;
    if (meter != nullptr) {
        aside = static_cast<uint8_t*>(heap_alloc(heap_of(model), size_t{count} + paragraphs));
        if (aside == nullptr) meter = nullptr;
    }
    model->layout_current = 0;
    PassLook write_look(meter);
    uint64_t written = 0;
    uint32_t done = 0;  // paragraphs whole
    bool stopped = false;
    remaining = count;
    offset = at.offset;
    for (uint32_t i = at.paragraph; i < model->paragraph_count && remaining > 0 && !stopped; ++i) {
        TextParagraph* p = model->paragraphs[i];
        const uint32_t n = remaining < p->length - offset ? remaining : p->length - offset;
        if (n > 0) widen_relayout(p, offset, static_cast<int64_t>(offset) + n);
        uint32_t k = offset;
        for (; k < offset + n; ++k) {
            // The first look comes after the first character written, so that a stop at it has
            // something to put back.
            if (written != 0 && !write_look.goes_on(written)) {
                stopped = true;
                break;
            }
            if (aside != nullptr) aside[written] = p->formats[k];
            written += 1;
            p->formats[k] = map.char_to[p->formats[k]];
        }
        if (stopped) {
            // The characters of this paragraph written so far go back first.
            for (uint32_t j = k; j > offset; --j) p->formats[j - 1] = aside[--written];
            break;
        }
        if (aside != nullptr) aside[count + done] = p->para_format;
        p->para_format = map.para_to[p->para_format];
        if (n > 0) p->relayout_start = 0;  // a paragraph format change moves every line
        p->relayout_end = TEXT_RELAYOUT_CLEAN_START;
        remaining -= n;
        offset = 0;
        done += 1;
    }
    if (stopped) {
        // The paragraphs written whole go back as they were, last first.
        for (uint32_t d = done; d > 0; --d) {
            TextParagraph* p = model->paragraphs[at.paragraph + d - 1];
            p->para_format = aside[count + d - 1];
            const uint32_t from = d == 1 ? at.offset : 0;
            const uint64_t n = written < p->length - from ? written : p->length - from;
            for (uint64_t j = 0; j < n; ++j) p->formats[from + n - 1 - j] = aside[--written];
        }
    }
    heap_free_block(aside);
    if (stopped) return false;
    text_model_invalidate(model);
    return true;
}

bool text_model_get_format(TextModel* model, uint32_t start, uint32_t count, TextFormatRecord* record,
                           WorkMeter* meter) {
    if (count == 0 || model->paragraph_count == 0) return true;
    text_model_settle(model);
    WorkMeter::Loop named(meter, "text.format_read");
    RangeStart at{};
    if (!range_start(model, start, meter, &at)) return false;
    uint32_t seen = 0;
    bool first = true;
    uint8_t last_char = 0;
    uint8_t last_para = 0;
    PassLook look(meter);
    uint32_t from = at.offset;
    for (uint32_t i = at.paragraph; i < model->paragraph_count && seen < count; ++i, from = 0) {
        if (meter != nullptr && !meter->step()) return false;
        TextParagraph* p = model->paragraphs[i];
        for (uint32_t k = from; k < p->length && seen < count; ++k, ++seen) {
            if (!look.goes_on(seen)) return false;
            const uint8_t fi = p->formats[k];
            if (first) {
                const ParaFormat* pf = text_para_format(model, p->para_format);
                record->mask |= TF_PARA_BITS;
                record->left_margin = static_cast<int16_t>(pf->left_margin / 20);
                record->right_margin = static_cast<int16_t>(pf->right_margin / 20);
                record->indent = static_cast<int16_t>(pf->indent / 20);
                record->leading = static_cast<int16_t>(pf->leading / 20);
                record->block_indent = static_cast<int16_t>(pf->block_indent / 20);
                record->align = pf->align;
                record->bullet = pf->bullet;
                char_format_to_record(text_char_format(model, fi), record);
                first = false;
                last_char = fi;
                last_para = p->para_format;
                continue;
            }
            if (fi != last_char) {
                char_format_merge(text_char_format(model, fi), record);
                last_char = fi;
            }
            if (p->para_format != last_para) {
                para_format_merge(text_para_format(model, p->para_format), record);
                last_para = p->para_format;
            }
        }
    }
    return true;
}

void text_set_color(TextModel* model, uint32_t rgb) {
    model->default_char.color[0] = static_cast<uint8_t>(rgb >> 16);
    model->default_char.color[1] = static_cast<uint8_t>(rgb >> 8);
    model->default_char.color[2] = static_cast<uint8_t>(rgb);
    for (uint32_t i = 0; i < model->char_count; ++i)
        std::memcpy(model->char_formats[i].color, model->default_char.color, 4);
    text_model_invalidate(model);
}

// --- Paragraphs ----------------------------------------------------------------------------------------

TextParagraph* paragraph_create(lqCore* player, const char16_t* begin, uint32_t count, WorkMeter* meter) {
    EngineHeap* heap = player_heap(player);
    auto* p = static_cast<TextParagraph*>(heap_alloc_zeroed(heap, sizeof(TextParagraph)));
    if (p == nullptr) return nullptr;
    p->relayout_start = 0;
    p->relayout_end = TEXT_RELAYOUT_CLEAN_START;
    if (count == 0) return p;
    const uint64_t units = uint64_t{count} + 1;
    if (units * 8 > UINT32_MAX) {
        heap_free_block(p);
        return nullptr;
    }
    p->text = static_cast<char16_t*>(heap_alloc(heap, static_cast<size_t>(units * sizeof(char16_t))));
    p->formats = static_cast<uint8_t*>(heap_alloc(heap, count));
    p->layout = static_cast<int32_t*>(heap_alloc(heap, static_cast<size_t>(count) * 2 * sizeof(int32_t)));
    if (p->text == nullptr || p->formats == nullptr || p->layout == nullptr) {
        paragraph_free(p);
        return nullptr;
    }
    p->capacity = count;
    if (!paragraph_append_from(p, player, begin, nullptr, 0, nullptr, count, meter)) {
        paragraph_free(p);
        return nullptr;
    }
    p->relayout_start = 0;
    return p;
}

void paragraph_free(TextParagraph* paragraph) {
    if (paragraph == nullptr) return;
    heap_free_block(paragraph->lines);
    heap_free_block(paragraph->formats);
    heap_free_block(paragraph->layout);
    heap_free_block(paragraph->device);
    heap_free_block(paragraph->text);
    heap_free_block(paragraph);
}

// Makes room for `total` characters in the four per-character arrays; false when one could not
// grow (those that grew stay grown, the contents are intact).
bool paragraph_reserve(TextParagraph* p, lqCore* player, uint64_t total) {
    if (total >= UINT32_MAX / 8) return false;
    if (total > p->capacity) {
        // Room grows by half again at least: a paragraph built a run at a time (many runs of one
        // HTML paragraph) would otherwise copy all it holds for every run.
        uint64_t room = uint64_t{p->capacity} + p->capacity / 2;
        if (room < total) room = total;
        if (room >= UINT32_MAX / 8) room = total;
        if (!grow_array(&p->text, room + 1, player)) return false;
        if (!grow_array(&p->formats, room, player)) return false;
        if (!grow_array(&p->layout, room * 2, player)) return false;
        p->capacity = static_cast<uint32_t>(room);
    }
    // Device sizes are remade by the next layout of a device-font field; widths of the old
    // characters would otherwise sit at the wrong positions after the edit.
    heap_free_block(p->device);
    p->device = nullptr;
    return true;
}

bool paragraph_append(TextParagraph* paragraph, lqCore* player, const char16_t* begin, uint32_t count,
                      WorkMeter* meter) {
    return paragraph_append_from(paragraph, player, begin, nullptr, 0, nullptr, count, meter);
}

bool paragraph_append_from(TextParagraph* paragraph, lqCore* player, const char16_t* text, const uint8_t* formats,
                           uint8_t format, const int32_t* layout, uint32_t count, WorkMeter* meter) {
    if (count == 0) return true;
    const uint32_t old = paragraph->length;
    if (!paragraph_reserve(paragraph, player, uint64_t{old} + count)) return false;
    const size_t n = count;
    uint8_t* to_formats = paragraph->formats + old;
    int32_t* to_layout = paragraph->layout + 2 * static_cast<size_t>(old);
    const bool copied =
        WorkMeter::copy(meter, reinterpret_cast<char*>(paragraph->text + old), reinterpret_cast<const char*>(text),
                        n * sizeof(char16_t)) &&
        (formats != nullptr
             ? WorkMeter::copy(meter, reinterpret_cast<char*>(to_formats), reinterpret_cast<const char*>(formats), n)
             : WorkMeter::pass(meter, n, [&](size_t a, size_t b) { std::memset(to_formats + a, format, b - a); })) &&
        (layout != nullptr ? WorkMeter::copy(meter, reinterpret_cast<char*>(to_layout),
                                             reinterpret_cast<const char*>(layout), n * 2 * sizeof(int32_t))
                           : WorkMeter::pass(meter, n * 2 * sizeof(int32_t), [&](size_t a, size_t b) {
                                 std::memset(reinterpret_cast<char*>(to_layout) + a, 0, b - a);
                             }));
    // A copy cut short adds nothing: the length stays, and what was copied lies past it.
    if (!copied) return false;
    paragraph->text[old + count] = 0;
    if (static_cast<int32_t>(old) < paragraph->relayout_start) paragraph->relayout_start = static_cast<int32_t>(old);
    paragraph->relayout_end = TEXT_RELAYOUT_CLEAN_START;
    paragraph->length = old + count;
    return true;
}

bool paragraph_insert(TextParagraph* paragraph, lqCore* player, uint32_t at, uint8_t format, const char16_t* begin,
                      uint32_t count) {
    if (count == 0) return true;
    if (at > paragraph->length) at = paragraph->length;
    const uint32_t old = paragraph->length;
    if (!paragraph_reserve(paragraph, player, uint64_t{old} + count)) return false;
    const uint32_t tail = old - at;
    std::memmove(paragraph->text + at + count, paragraph->text + at, static_cast<size_t>(tail) * sizeof(char16_t));
    std::memmove(paragraph->formats + at + count, paragraph->formats + at, tail);
    std::memmove(paragraph->layout + 2 * static_cast<size_t>(at + count),
                 paragraph->layout + 2 * static_cast<size_t>(at), static_cast<size_t>(tail) * 2 * sizeof(int32_t));
    std::memcpy(paragraph->text + at, begin, static_cast<size_t>(count) * sizeof(char16_t));
    std::memset(paragraph->formats + at, format, count);
    paragraph->length = old + count;
    paragraph->text[paragraph->length] = 0;
    widen_relayout(paragraph, at, static_cast<int64_t>(at) + count);
    return true;
}

void paragraph_delete_range(TextParagraph* paragraph, lqCore* player, uint32_t from, uint32_t to) {
    if (from >= to || from >= paragraph->length) return;
    if (to > paragraph->length) to = paragraph->length;
    widen_relayout(paragraph, from, to);
    paragraph->relayout_end -= static_cast<int32_t>(to - from);
    if (paragraph->relayout_end < static_cast<int32_t>(from)) paragraph->relayout_end = static_cast<int32_t>(from);
    const uint32_t tail = paragraph->length - to;
    std::memmove(paragraph->text + from, paragraph->text + to, static_cast<size_t>(tail) * sizeof(char16_t));
    std::memmove(paragraph->formats + from, paragraph->formats + to, tail);
    std::memmove(paragraph->layout + 2 * static_cast<size_t>(from), paragraph->layout + 2 * static_cast<size_t>(to),
                 static_cast<size_t>(tail) * 2 * sizeof(int32_t));
    paragraph->length = from + tail;
    heap_free_block(paragraph->device);
    paragraph->device = nullptr;
    if (paragraph->length == 0) {
        heap_free_block(paragraph->text);
        heap_free_block(paragraph->formats);
        heap_free_block(paragraph->layout);
        paragraph->text = nullptr;
        paragraph->formats = nullptr;
        paragraph->layout = nullptr;
        paragraph->capacity = 0;
        return;
    }
    paragraph->text[paragraph->length] = 0;
    (void)player;
}

namespace {

// Moves `count` characters of the three per-character arrays from index `from` to index `to`.
void move_chars(TextParagraph* p, uint32_t to, uint32_t from, uint32_t count) {
    std::memmove(p->text + to, p->text + from, size_t{count} * sizeof(char16_t));
    std::memmove(p->formats + to, p->formats + from, count);
    std::memmove(p->layout + 2 * size_t{to}, p->layout + 2 * size_t{from}, size_t{count} * 2 * sizeof(int32_t));
}

// Characters the gap passes over in one step of the meter: a pass at the speed of memory over
// the three arrays (11 bytes a character).
constexpr uint32_t kGapCharsPerStep = WorkMeter::kPassBytesPerStep / 8;

// Moves the paragraph's gap to `at`, a piece at a time, each piece a step of `meter` (null: at
// once); the gap stands where the last piece left it, the characters whole, when the meter ends
// the move (false).
bool move_gap(TextParagraph* p, uint32_t at, WorkMeter* meter) {
    if (p->gap == 0) {
        p->gap_at = at;
        return true;
    }
    while (p->gap_at != at) {
        if (meter != nullptr && !meter->step()) return false;
        const uint32_t g = p->gap_at;
        if (at < g) {
            const uint32_t n = g - at < kGapCharsPerStep || meter == nullptr ? g - at : kGapCharsPerStep;
            move_chars(p, g - n + p->gap, g - n, n);
            p->gap_at = g - n;
        } else {
            const uint32_t n = at - g < kGapCharsPerStep || meter == nullptr ? at - g : kGapCharsPerStep;
            move_chars(p, g, g + p->gap, n);
            p->gap_at = g + n;
        }
    }
    return true;
}

void close_gap(TextParagraph* p) {
    if (p->gap == 0) return;
    move_gap(p, p->length, nullptr);
    p->gap = 0;
    p->gap_at = 0;
    if (p->text != nullptr) p->text[p->length] = 0;
}

}  // namespace

void paragraph_relayout_edit(TextParagraph* p, uint32_t at, uint32_t deleted, uint32_t count, bool rest_moved) {
    int64_t start = p->relayout_start;
    int64_t stop = p->relayout_end;
    if (deleted > 0) {
        start = start < at ? start : at;
        stop = stop > int64_t{at} + deleted ? stop : int64_t{at} + deleted;
        stop = stop - deleted < at ? at : stop - deleted;
    }
    if (rest_moved) {
        start = start < at ? start : at;
        stop = TEXT_RELAYOUT_CLEAN_START;
    }
    if (count > 0) {
        start = start < at ? start : at;
        stop = stop > int64_t{at} + count ? stop : int64_t{at} + count;
    }
    p->relayout_start = static_cast<int32_t>(start);
    p->relayout_end = stop > INT32_MAX ? INT32_MAX : static_cast<int32_t>(stop);
}

void text_model_settle(const TextModel* model) {
    if (model->gapped == nullptr) return;
    close_gap(model->gapped);
    model->gapped = nullptr;
}

bool text_paragraph_edit(TextModel* model, uint32_t index, uint32_t at, uint32_t deleted, const char16_t* text,
                         uint32_t count, uint8_t format, WorkMeter* meter) {
    TextParagraph* p = model->paragraphs[index];
    if (model->gapped != p) text_model_settle(model);
    if (uint64_t{p->gap} + deleted < count) {
        // The room grows by half again at least (paragraph_reserve), closing the gap first.
        close_gap(p);
        model->gapped = nullptr;
        if (!paragraph_reserve(p, model->player, uint64_t{p->length} - deleted + count)) return false;
        p->gap_at = p->length;
        p->gap = p->capacity - p->length;
        p->text[p->capacity] = 0;
    }
    WorkMeter::Loop named(meter, "text.edit_gap");
    if (p->gap != 0) model->gapped = p;
    if (!move_gap(p, at, meter)) return false;
    // Whole: the edit is made in the gap and nothing from here on looks at the net.
    heap_free_block(p->device);
    p->device = nullptr;
    p->gap += deleted;
    // A deletion brings no text (null with a count of 0).
    if (count != 0) std::memcpy(p->text + at, text, size_t{count} * sizeof(char16_t));
    std::memset(p->formats + at, format, count);
    std::memset(p->layout + 2 * size_t{at}, 0, size_t{count} * 2 * sizeof(int32_t));
    p->gap_at = at + count;
    p->gap -= count;
    p->length = p->length - deleted + count;
    paragraph_relayout_edit(p, at, deleted, count, false);
    if (p->gap_at == p->length) {
        // A gap at the end is room at the end: nothing is left to close.
        p->gap = 0;
        p->gap_at = 0;
        p->text[p->length] = 0;
        if (model->gapped == p) model->gapped = nullptr;
    } else {
        model->gapped = p;
    }
    model->layout_current = 0;
    if (model->offsets_valid > index + 1) model->offsets_valid = index + 1;
    if (model->length_known != 0) model->length = model->length - deleted + count;
    return true;
}

bool text_paragraphs_room(TextModel* model) {
    return text_paragraphs_reserve(model, uint64_t{model->paragraph_count} + 1);
}

namespace {

// Moves the paragraph array to a new block with room for `total` paragraphs and, of the room to
// spare, `front` slots before the first; false (array kept) when the heap refused.
bool paragraphs_regrow(TextModel* model, uint64_t total, uint64_t front) {
    // By half again: a text of many lines adds a paragraph at a time.
    uint64_t slack = (uint64_t{model->paragraph_count} + model->paragraph_front + model->paragraph_capacity) / 2 + 16;
    if (front > slack) front = slack;
    const uint64_t cap = total + slack - front;
    if (front + cap > UINT32_MAX / sizeof(TextParagraph*)) return false;
    auto* block = static_cast<TextParagraph**>(
        heap_alloc(player_heap(model->player), static_cast<size_t>((front + cap) * sizeof(TextParagraph*))));
    if (block == nullptr) return false;
    if (model->paragraph_count > 0) {
        std::memcpy(block + front, model->paragraphs, size_t{model->paragraph_count} * sizeof(TextParagraph*));
    }
    if (model->paragraphs != nullptr) heap_free_block(model->paragraphs - model->paragraph_front);
    model->paragraphs = block + front;
    model->paragraph_front = static_cast<uint32_t>(front);
    model->paragraph_capacity = static_cast<uint32_t>(cap);
    return true;
}

}  // namespace

bool text_paragraphs_reserve(TextModel* model, uint64_t total) {
    if (total <= model->paragraph_capacity) return true;
    return paragraphs_regrow(model, total, model->paragraph_front);
}

bool text_paragraphs_splice_room(TextModel* model, uint32_t from, uint32_t to, uint32_t count) {
    const uint32_t removed = to - from;
    if (count <= removed) return true;
    const uint64_t grow = count - removed;
    const uint64_t total = uint64_t{model->paragraph_count} + grow;
    // The side that moves the fewer paragraphs, given the room; else a new block with room on
    // that side (a text of many lines put in at its start would otherwise move them all each time).
    const bool by_front = from < model->paragraph_count - to;
    if (by_front ? model->paragraph_front >= grow : total <= model->paragraph_capacity) return true;
    return paragraphs_regrow(model, total, by_front ? grow + total / 2 : 0);
}

void text_paragraphs_splice(TextModel* model, uint32_t from, uint32_t to, TextParagraph* const* list, uint32_t count) {
    const uint32_t removed = to - from;
    const uint32_t after = model->paragraph_count - to;
    TextParagraph** p = model->paragraphs;
    if (count > removed) {
        const uint32_t grow = count - removed;
        const bool front_fits = model->paragraph_front >= grow;
        const bool back_fits = uint64_t{model->paragraph_count} + grow <= model->paragraph_capacity;
        if (front_fits && (from < after || !back_fits)) {
            std::memmove(p - grow, p, size_t{from} * sizeof(TextParagraph*));
            model->paragraphs = p - grow;
            model->paragraph_front -= grow;
            model->paragraph_capacity += grow;
        } else {
            std::memmove(p + from + count, p + to, size_t{after} * sizeof(TextParagraph*));
        }
    } else if (count < removed) {
        const uint32_t shrink = removed - count;
        if (from < after) {
            std::memmove(p + shrink, p, size_t{from} * sizeof(TextParagraph*));
            model->paragraphs = p + shrink;
            model->paragraph_front += shrink;
            model->paragraph_capacity -= shrink;
        } else {
            std::memmove(p + from + count, p + to, size_t{after} * sizeof(TextParagraph*));
        }
    }
    if (count > 0) std::memcpy(model->paragraphs + from, list, size_t{count} * sizeof(TextParagraph*));
    model->paragraph_count = model->paragraph_count - removed + count;
}

TextParagraph* text_add_paragraph(TextModel* model) {
    text_model_settle(model);
    text_layout_stale(model);
    TextParagraph* p = paragraph_create(model->player, nullptr, 0);
    if (p == nullptr) return nullptr;
    p->para_format = para_format_table_add(model, &model->default_para);
    if (!text_paragraphs_room(model)) {
        paragraph_free(p);
        return nullptr;
    }
    // Every paragraph but the last ends with its line break: one that has none yet (an empty
    // one, or text such as "abc<p>" left it open) gets a line feed before another follows.
    if (model->paragraph_count > 0) {
        TextParagraph* last = model->paragraphs[model->paragraph_count - 1];
        if (last->length == 0 || !text_is_line_break(last->text[last->length - 1])) {
            const uint32_t old = last->length;
            const char16_t lf = u'\n';
            if (paragraph_append(last, model->player, &lf, 1) && old > 0) last->formats[old] = last->formats[old - 1];
        }
    }
    model->paragraphs[model->paragraph_count++] = p;
    return p;
}

void text_model_free_paragraphs(TextModel* model, bool free_array) {
    text_layout_stale(model);
    model->gapped = nullptr;
    for (uint32_t i = 0; i < model->paragraph_count; ++i) paragraph_free(model->paragraphs[i]);
    model->paragraph_count = 0;
    if (free_array) {
        if (model->paragraphs != nullptr) heap_free_block(model->paragraphs - model->paragraph_front);
        model->paragraphs = nullptr;
        model->paragraph_capacity = 0;
        model->paragraph_front = 0;
    }
    (void)heap_of;
}

// --- Variable binding ------------------------------------------------------------------------------

namespace {

TextModel* model_of_binding(BoundTextField* field) {
    return reinterpret_cast<TextModel*>(reinterpret_cast<char*>(field) - offsetof(TextModel, binding));
}

// A field bound to a variable that was set takes its text afresh (the text's own walk counts its
// steps toward the net, text_set_html).
void binding_changed(BoundTextField* field) {
    TextModel* model = model_of_binding(field);
    text_update_from_variable(model);
}

}  // namespace

void text_model_bind_variable(TextModel* model, MemberEntry* entry) {
    BoundTextField* b = &model->binding;
    if (b->bound_entry != nullptr) {
        if (b->prev_bound != nullptr) {
            b->prev_bound->next_bound = b->next_bound;
        } else {
            b->bound_entry->bound_fields = b->next_bound;
        }
        if (b->next_bound != nullptr) b->next_bound->prev_bound = b->prev_bound;
    }
    b->bound_entry = nullptr;
    b->next_bound = nullptr;
    b->prev_bound = nullptr;
    b->changed = binding_changed;
    model->binding_stale = 0;
    if (entry == nullptr) return;
    b->bound_entry = entry;
    b->next_bound = entry->bound_fields;
    if (b->next_bound != nullptr) b->next_bound->prev_bound = b;
    entry->bound_fields = b;
}

void text_model_sync_variable(TextModel* model) {
    MemberEntry* entry = model->binding.bound_entry;
    if (entry == nullptr || model->binding_busy != 0) return;
    ScriptString* text = text_get_html(model);
    if (text == nullptr) {
        // A read the net stopped leaves the variable its value, which the field takes again.
        if (model->player->runtime.aborted != 0) {
            if (model->binding_stale == 0) text_model_invalidate(model);
            model->binding_stale = 1;
        }
        return;
    }
    model->binding_busy = 1;
    member_entry_set_string(entry, text);
    model->binding_busy = 0;
    model->binding_stale = 0;
    string_release(text);
}

void text_update_from_variable(TextModel* model) {
    MemberEntry* entry = model->binding.bound_entry;
    if (entry == nullptr || model->binding_busy != 0) return;
    RuntimeContext* context = &model->player->context;
    const VersionSelection previous = version_profile_select(context, model->version);
    ScriptString* text = entry->value.tag == VALUE_UNDEFINED ? string_new("", 0, player_heap(model->player))
                                                             : value_to_string(&entry->value, context);
    model->binding_busy = 1;
    if (text != nullptr) text_set_html(model, string_bytes(text), text->length);
    model->binding_busy = 0;
    if (text != nullptr) string_release(text);
    version_profile_select(context, previous.previous_version);
    // A set the player's stop ended (or never began, the host call being stopped already) left
    // the field as it was: it takes the value later, and is drawn again then.
    const bool stopped = model->player->runtime.aborted != 0 || text == nullptr;
    if (stopped && model->binding_stale == 0) text_model_invalidate(model);
    model->binding_stale = stopped ? 1 : 0;
}

void text_model_catch_up(TextModel* model, bool runs_script) {
    if (model->binding_stale == 0 || model->player->runtime.aborted != 0) return;
    const MemberEntry* entry = model->binding.bound_entry;
    // An object's text may come from its own toString, which no render may run.
    if (!runs_script && entry != nullptr && entry->value.tag >= VALUE_OBJECT) return;
    text_update_from_variable(model);
}
