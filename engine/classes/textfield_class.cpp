/*
 * Supplies the natives behind TextField.prototype, the methods and properties scripts use to query
 * and change a text field. Each one first maps `self` through `textfield_live`; when that gives
 * null, the native returns argc untouched and the caller pops the arguments. Setters go through
 * `set_with`, which pops exactly one value. Any method or property that reads lines, widths or
 * scroll values first brings the layout up to date with `relayout`. Walks over the whole text are
 * charged to a WorkMeter. When the meter stops a walk, the native leaves the model as it was and
 * leaves the result unset. The return value is always the number of arguments the caller must
 * still pop.
 */
#include "classes/textfield_class.h"

#include <cstring>

#include "classes/movieclip_object.h"
#include "classes/rectangle_class.h"
#include "classes/textfield_object.h"
#include "classes/textformat_class.h"
#include "render/bitmap_cache.h"
#include "render/display_list.h"
#include "runtime/array_storage.h"
#include "runtime/as_broadcaster_class.h"
#include "runtime/class_members.h"
#include "runtime/exec_context.h"
#include "runtime/global_object.h"
#include "runtime/heap.h"
#include "runtime/member_access.h"
#include "runtime/runtime_context.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/script_value.h"
#include "runtime/vm_stack.h"
#include "runtime/work_meter.h"

namespace {

// Script depths are stored raised by this so that they sort above the timeline's.
constexpr int64_t kScriptDepthBase = 16384;
// getLinesMetrics marks a line's closing line break with this width.
constexpr int32_t kLineBreakWidth = 2147483647;

// The field's length in characters, its paragraphs walked as steps of `meter`; false when it ended
// the walk.
bool walked_length(const TextFieldObject* f, WorkMeter* meter, uint32_t* length) {
    // Thin wrappers keep each model call in one place for all the natives below.
    return text_length_looking(&f->model, meter, length);
}

// Marks every paragraph for layout; false when the net ended the walk (textfield_relayout_all).
bool relayout_all(TextFieldObject* f) { return textfield_relayout_all(&f->model); }

// Lays out what changed (the layout looks at the net as it goes).
void relayout(TextFieldObject* f) { textfield_layout(&f->model); }

// The field redraws, and so does any bitmap cache holding it or the instance it masks.
void caches_stale(TextFieldObject* f) {
    DisplayObject* d = f->clip.display;
    bitmap_cache_mark_stale(d);
    if (d->masked != nullptr) bitmap_cache_mark_stale(d->masked);
}

void invalidate(TextFieldObject* f) { display_invalidate(f->clip.display); }

int32_t pop_int(ExecContext* x) { return vm_pop_int(x); }

// Setter shape: one value popped, the caller pops the rest.
template <typename Apply>
int32_t set_with(ScriptObject* self, int32_t argc, ExecContext* x, Apply apply) {
    // When the field is gone or there is no argument, nothing is popped and the caller pops
    // everything. Otherwise the guard keeps the popped value alive until `apply` returns.
    TextFieldObject* f = textfield_live(self);
    if (f == nullptr || argc < 1) return argc;
    ValueGuard v;
    vm_pop_value(x, v.get());
    apply(f, v.get());
    return argc - 1;
}

// A dead field leaves the result untouched rather than setting false.
int32_t flag_get(ScriptObject* self, int32_t argc, ScriptValue* result, uint32_t bit) {
    TextFieldObject* f = textfield_live(self);
    if (f != nullptr) value_set_bool(result, (f->model.flags & bit) != 0);
    return argc;
}

// Sets or clears only `bit` and leaves the other model flags alone.
void flag_put(TextFieldObject* f, uint32_t bit, bool on) {
    if (on) {
        f->model.flags |= bit;
    } else {
        f->model.flags &= ~bit;
    }
}

bool value_bool(const ScriptValue* v, ExecContext* x) { return value_to_bool(v, x->context) != 0; }

// --- Colours --------------------------------------------------------------------------------------

int32_t colour_word(const uint8_t rgb[3]) { return (int32_t{rgb[0]} << 16) | (int32_t{rgb[1]} << 8) | rgb[2]; }

// Bits above the low 24 are dropped. For example, 0x12345678 stores 0x34, 0x56, 0x78, and -1
// stores 255 in all three.
void colour_put(uint8_t rgb[3], int32_t value) {
    const auto u = static_cast<uint32_t>(value);
    rgb[0] = static_cast<uint8_t>(u >> 16);
    rgb[1] = static_cast<uint8_t>(u >> 8);
    rgb[2] = static_cast<uint8_t>(u);
}

// --- Methods -------------------------------------------------------------------------------------

int32_t tf_get_depth(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    TextFieldObject* f = textfield_live(self);
    // Example: a stored depth of 16385 reads as 1. Timeline depths below the base read as negative
    // numbers.
    if (f != nullptr) value_set_int(result, static_cast<int32_t>(int64_t{f->clip.display->depth} - kScriptDepthBase));
    return argc;
}

ScriptObject* new_text_format(TextFieldObject* f) { return text_format_object_create(f->header.runtime); }

// With one argument the range is [begin, begin + 1); with two it is [begin, end). Any other count
// means the whole text, and those arguments are left for the caller. Example with a length of 10:
// (3) gives [3, 4), (8, 20) gives [8, 10), and (5, 5) gives no result.
int32_t tf_get_text_format(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    TextFieldObject* f = textfield_live(self);
    if (f == nullptr) return argc;
    WorkMeter meter(self->runtime);
    uint32_t walked = 0;
    // Ends before popping anything, so every argument stays for the caller.
    if (!walked_length(f, &meter, &walked)) return argc;
    const int64_t length = walked;
    int64_t begin = 0;
    int64_t end = length;
    int32_t left = argc;
    if (argc == 1 || argc == 2) {
        begin = pop_int(x);
        end = argc == 2 ? int64_t{pop_int(x)} : begin + 1;
        left = 0;
        if (begin < 0) begin = 0;
        if (end > length) end = length;
    }
    // A begin past the length also ends here, because end is clamped to the length first.
    if (end <= begin) return left;
    ScriptObject* tf = new_text_format(f);
    TextFormatRecord* record = text_format_record(tf);
    if (record == nullptr) {
        object_release(tf);
        return left;
    }
    // A walk the net ends gives no format.
    if (text_model_get_format(&f->model, static_cast<uint32_t>(begin), static_cast<uint32_t>(end - begin), record,
                              &meter)) {
        value_set_object(result, tf);
    }
    object_release(tf);
    return left;
}

// The format object is the last value popped, and `used` counts it. Argument counts: 1 means the
// whole text, 2 means one character at the popped index, and 3 or more means [begin, end), with
// any extra arguments left for the caller.
int32_t tf_set_text_format(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    TextFieldObject* f = textfield_live(self);
    if (f == nullptr || argc < 1) return argc;
    WorkMeter meter(self->runtime);
    uint32_t walked = 0;
    if (!walked_length(f, &meter, &walked)) return argc;
    const int64_t length = walked;
    int64_t begin = 0;
    int64_t end = length;
    int32_t used = 1;
    if (argc == 2) {
        begin = pop_int(x);
        end = begin + 1;
        used = 2;
    } else if (argc >= 3) {
        begin = pop_int(x);
        end = pop_int(x);
        used = 3;
    }
    if (used > 1) {
        if (begin < 0) begin = 0;
        if (end > length) end = length;
    }
    // The +1 keeps the unpopped format in the count the caller must pop.
    if (end <= begin) return argc - used + 1;  // the format stays for the caller
    ValueGuard v;
    vm_pop_value(x, v.get());
    // A value that is not an object, or an object with no format record, is popped and ignored.
    const TextFormatRecord* record = v.get()->tag == VALUE_OBJECT ? text_format_record(v.get()->object) : nullptr;
    // A walk the net ends leaves the field as it was.
    if (record != nullptr && text_model_apply_format(&f->model, static_cast<uint32_t>(begin),
                                                     static_cast<uint32_t>(end - begin), record, &meter)) {
        invalidate(f);
    }
    return argc - used;
}

// Paragraph measures are stored in twips and reported in pixels with truncation, so a left margin
// of 100 gives 5 and 30 gives 1. Setting TF_PARA_BITS in the mask marks all these paragraph fields
// as present.
int32_t tf_get_new_text_format(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    TextFieldObject* f = textfield_live(self);
    if (f == nullptr) return argc;
    ScriptObject* tf = new_text_format(f);
    TextFormatRecord* record = text_format_record(tf);
    if (record != nullptr) {
        char_format_to_record(&f->model.default_char, record);
        const ParaFormat& p = f->model.default_para;
        record->mask |= TF_PARA_BITS;
        record->left_margin = static_cast<int16_t>(p.left_margin / 20);
        record->right_margin = static_cast<int16_t>(p.right_margin / 20);
        record->indent = static_cast<int16_t>(p.indent / 20);
        record->leading = static_cast<int16_t>(p.leading / 20);
        record->block_indent = static_cast<int16_t>(p.block_indent / 20);
        record->align = p.align;
        record->bullet = p.bullet;
        value_set_object(result, tf);
    }
    object_release(tf);
    return argc;
}

// Acts only when there is exactly one argument; other counts are left entirely to the caller. Only
// the defaults for later text change. Nothing here relays out or redraws the field.
int32_t tf_set_new_text_format(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    TextFieldObject* f = textfield_live(self);
    if (f == nullptr || argc != 1) return argc;
    ValueGuard v;
    vm_pop_value(x, v.get());
    const TextFormatRecord* record = v.get()->tag == VALUE_OBJECT ? text_format_record(v.get()->object) : nullptr;
    if (record != nullptr) {
        char_format_apply(&f->model.default_char, record, f->model.player);
        para_format_apply(&f->model.default_para, record);
    }
    return 0;
}

// Only fields at script depths (the depth base or above) with a display parent are removed. Fields
// placed by the timeline stay.
int32_t tf_remove_text_field(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext*) {
    TextFieldObject* f = textfield_live(self);
    if (f == nullptr || f->clip.parent == nullptr) return argc;
    DisplayObject* d = f->clip.display;
    if (d->depth < kScriptDepthBase || d->parent == nullptr) return argc;
    display_remove(d->parent, DISPLAY_FRAME_SCRIPT, d->depth, d);
    return argc;
}

// The listener helpers receive the full argc and do their own popping.
int32_t tf_add_listener(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    TextFieldObject* f = textfield_live(self);
    return f != nullptr ? listener_add(&f->listeners, argc, result, x) : argc;
}

int32_t tf_remove_listener(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    TextFieldObject* f = textfield_live(self);
    return f != nullptr ? listener_remove(&f->listeners, argc, result, x) : argc;
}

int32_t tf_listeners(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    TextFieldObject* f = textfield_live(self);
    return f != nullptr ? listener_slots_to_array(&f->listeners, argc, result, self->runtime) : argc;
}

// Replaces characters begin .. end - 1 with script text; begin and end are checked by the caller.
// A conversion the net ends replaces nothing.
void replace_with_bytes(TextFieldObject* f, uint32_t begin, uint32_t end, ScriptString* text, WorkMeter* meter) {
    // With no text, no units are produced and count stays 0, so the range is replaced by nothing.
    // The converted block is freed on every path.
    uint32_t count = 0;
    char16_t* units =
        text != nullptr ? text_to_utf16(&f->model, string_bytes(text), text->length, &count, meter) : nullptr;
    if (!meter->stopped()) text_replace_range(&f->model, begin, end, units, count);
    heap_free_block(units);
}

// Pops begin, end and text in that order and always consumes all three. Negative values or begin >
// end change nothing. Both ends are clamped to the length, so with a length of 5, (3, 9, "x")
// replaces [3, 5).
int32_t tf_replace_text(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    TextFieldObject* f = textfield_live(self);
    if (f == nullptr || argc < 3) return argc;
    const int32_t begin = pop_int(x);
    const int32_t end = pop_int(x);
    StringRef text(vm_pop_string(x));
    WorkMeter meter(self->runtime);
    uint32_t length = 0;
    if (begin >= 0 && end >= 0 && begin <= end && walked_length(f, &meter, &length)) {
        const uint32_t b = static_cast<uint32_t>(begin) < length ? static_cast<uint32_t>(begin) : length;
        const uint32_t e = static_cast<uint32_t>(end) < length ? static_cast<uint32_t>(end) : length;
        replace_with_bytes(f, b, e, text.get(), &meter);
    }
    return argc - 3;
}

// --- Line queries ---------------------------------------------------------------------------------

// The paragraph and the paragraph-relative line of a field line number; false when there is none.
bool find_line(const TextModel* m, int32_t line, uint32_t* paragraph, uint32_t* in_paragraph, uint64_t* offset) {
    if (line < 0) return false;
    TextParagraphStart start{};
    const uint32_t i = text_find_paragraph(m, static_cast<uint32_t>(line), true, &start);
    if (i >= m->paragraph_count) return false;
    *paragraph = i;
    *in_paragraph = static_cast<uint32_t>(line) - start.line;
    *offset = start.offset;
    return true;
}

int32_t tf_get_total_lines(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    TextFieldObject* f = textfield_live(self);
    if (f == nullptr) return argc;
    relayout(f);
    const uint64_t n = text_line_total(&f->model);
    // Saturates at INT32_MAX instead of wrapping to a negative count.
    value_set_int(result, n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n));
    return argc;
}

int32_t tf_get_line_chars_count(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    TextFieldObject* f = textfield_live(self);
    if (f == nullptr || argc < 1) return argc;
    const int32_t line = pop_int(x);
    relayout(f);
    uint32_t pi = 0, li = 0;
    uint64_t offset = 0;
    if (!find_line(&f->model, line, &pi, &li, &offset)) {
        value_set_int(result, -1);
        return argc - 1;
    }
    const TextParagraph* p = f->model.paragraphs[pi];
    const int32_t start = li == 0 ? 0 : p->lines[li - 1].end;
    value_set_int(result, p->lines[li].end - start);
    return argc - 1;
}

int32_t tf_get_line_offset(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    TextFieldObject* f = textfield_live(self);
    if (f == nullptr || argc < 1) return argc;
    const int32_t line = pop_int(x);
    relayout(f);
    uint32_t pi = 0, li = 0;
    uint64_t offset = 0;
    if (!find_line(&f->model, line, &pi, &li, &offset)) {
        value_set_null(result);
        return argc - 1;
    }
    const TextParagraph* p = f->model.paragraphs[pi];
    const uint64_t at = offset + (li == 0 ? 0 : static_cast<uint64_t>(p->lines[li - 1].end));
    value_set_int(result, at > INT32_MAX ? INT32_MAX : static_cast<int32_t>(at));
    return argc - 1;
}

int32_t tf_get_char_x_pos(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    TextFieldObject* f = textfield_live(self);
    if (f == nullptr || argc < 2) return argc;
    // Pops the line first, then the column.
    const int32_t line = pop_int(x);
    const int32_t column = pop_int(x);
    relayout(f);
    WorkMeter meter(self->runtime, "text.char_x");
    value_set_int(result, text_char_x_in_line(&f->model, line, column, &meter));
    return argc - 2;
}

// One character's width in pixels: what the host measured for device text, else the layout
// advance in twips / 20.
int32_t char_width_px(const TextModel* m, const TextParagraph* p, uint32_t k) {
    // Both arrays hold two entries per character, and the first of each pair is the width.
    // Host-measured widths are used only when the fonts are not embedded.
    if (p->device != nullptr && (m->flags & TEXT_FLAG_EMBEDDED_FONTS) == 0) return p->device[2 * k];
    return p->layout != nullptr ? p->layout[2 * k] / 20 : 0;
}

// Gives an array with one row per line, where each row holds running widths in pixels. Widths 6,
// 7, 5 give 6, 13, 18, and a line ending in a line break has kLineBreakWidth in its last slot. If
// building any row fails, the result is left unset and the partly built array is released.
int32_t tf_get_lines_metrics(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    TextFieldObject* f = textfield_live(self);
    if (f == nullptr) return argc;
    relayout(f);
    ScriptRuntime* runtime = self->runtime;
    const TextModel* m = &f->model;
    uint64_t total = 0;
    // Summed in 64 bits so that many paragraphs cannot overflow before the clamp to UINT32_MAX.
    for (uint32_t i = 0; i < m->paragraph_count; ++i) total += m->paragraphs[i]->line_count;
    ScriptObject* lines = array_new(runtime, total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total));
    if (lines == nullptr) return argc;
    // An array per line and a slot per character: each line is a step toward the net, which ends
    // the walk there.
    WorkMeter meter(runtime, "text.lines_metrics");
    uint32_t line_number = 0;
    bool ok = true;
    for (uint32_t i = 0; i < m->paragraph_count && ok; ++i) {
        const TextParagraph* p = m->paragraphs[i];
        uint32_t start = 0;
        for (uint32_t l = 0; l < p->line_count; ++l) {
            uint32_t end = static_cast<uint32_t>(p->lines[l].end);
            // Line ends are clamped to the paragraph's length and never fall below the previous
            // end, so `end - start` cannot underflow.
            if (end > p->length) end = p->length;
            if (end < start) end = start;
            // Each line costs one step plus one per character, matching the row array built next.
            if (!meter.step(1 + size_t{end - start})) {
                ok = false;
                break;
            }
            ScriptObject* row = array_new(runtime, end - start);
            ScriptValue* slot = array_element(lines, line_number++);
            if (row == nullptr || slot == nullptr) {
                object_release(row);
                ok = false;
                break;
            }
            int64_t sum = 0;
            for (uint32_t k = start; k < end; ++k) {
                sum += char_width_px(m, p, k);
                const char16_t c = p->text[k];
                const bool line_break = k + 1 == end && text_is_line_break(c);
                array_set_int(row, k - start,
                              line_break ? kLineBreakWidth : static_cast<int32_t>(sum > INT32_MAX ? INT32_MAX : sum));
            }
            value_set_object(slot, row);
            object_release(row);
            start = end;
        }
    }
    if (ok) value_set_object(result, lines);
    object_release(lines);
    return argc;
}

int32_t tf_get_char_boundaries(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    TextFieldObject* f = textfield_live(self);
    if (f == nullptr || argc < 1) return argc;
    const int32_t index = pop_int(x);
    relayout(f);
    BoundsRect box;
    WorkMeter meter(self->runtime, "text.char_bounds");
    // A negative index, or a character the model cannot bound, gives null.
    if (index >= 0 && text_char_bounds(&f->model, static_cast<uint32_t>(index), &box, &meter)) {
        ScriptObject* r = rectangle_object_create(self->runtime, box);
        if (r != nullptr) value_set_object(result, r);
        object_release(r);
    } else {
        value_set_null(result);
    }
    return argc - 1;
}

int32_t tf_get_location_of_char(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    TextFieldObject* f = textfield_live(self);
    if (f == nullptr || argc < 1) return argc;
    const int32_t index = pop_int(x);
    relayout(f);
    int32_t row = 0;
    int32_t column = 0;
    WorkMeter meter(self->runtime, "text.char_line");
    // An index of 0 or below gives null, as does a character the model cannot place.
    if (index <= 0 || !text_line_of_char(&f->model, static_cast<uint32_t>(index), &row, &column, &meter)) {
        value_set_null(result);
        return argc - 1;
    }
    ScriptObject* o = new_plain_object(self->runtime);
    if (o == nullptr) return argc - 1;
    // One value is reused for both members: `row` is stored first, then `column`.
    ScriptValue v{};
    value_set_int(&v, row);
    object_set_member(o, "row", &v);
    value_set_int(&v, column);
    object_set_member(o, "column", &v);
    value_set_object(result, o);
    object_release(o);
    return argc - 1;
}

// --- Properties ------------------------------------------------------------------------------------

constexpr const char* kWrapUnitNames[] = {"none", "char", "word"};
// The position in each array is the stored value, and the setters below write the matching
// positions.
constexpr const char* kAutoSizeNames[] = {"none", "left", "center", "right"};
constexpr const char* kValignNames[] = {"top", "bottom", "center"};

// wordWrapUnit, autoSize and valign read back as the name of the stored value (the first name
// for anything out of range).
template <uint8_t TextModel::*Field, const char* const* Names, size_t Count>
int32_t named_get(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    TextFieldObject* f = textfield_live(self);
    if (f == nullptr) return argc;
    const uint8_t value = f->model.*Field;
    value_set_cstring(result, Names[value < Count ? value : 0], self->runtime->context);
    return argc;
}

int32_t tf_set_word_wrap_unit(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    // Prefix match on the first four bytes, case-sensitive: "characters" gives 1, while "Word" and
    // any other text give 0.
    return set_with(self, argc, x, [x](TextFieldObject* f, const ScriptValue* v) {
        StringRef s(value_to_string(v, x->context));
        const char* b = s ? string_bytes(s.get()) : "";
        f->model.word_wrap_unit = std::strncmp(b, "char", 4) == 0 ? 1 : (std::strncmp(b, "word", 4) == 0 ? 2 : 0);
    });
}

// Only `text` is lower-cased, so `word` must be lowercase. A NUL before n characters fails the
// match. Example: "CENTERED" matches "center" with n = 6.
bool prefix_caseless(const char* text, const char* word, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c == 0) return false;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

int32_t tf_set_auto_size(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    return set_with(self, argc, x, [x](TextFieldObject* f, const ScriptValue* v) {
        uint8_t a = 0;
        // A boolean true means 1 ("left") and false means 0. Any other value is converted to text
        // and matched by caseless prefix.
        if (v->tag == VALUE_BOOLEAN) {
            a = value_bool(v, x) ? 1 : 0;
        } else {
            StringRef s(value_to_string(v, x->context));
            const char* b = s ? string_bytes(s.get()) : "";
            a = prefix_caseless(b, "left", 4)     ? 1
                : prefix_caseless(b, "center", 6) ? 2
                : prefix_caseless(b, "right", 5)  ? 3
                                                  : 0;
        }
        // The paragraphs are marked before the setting changes: a walk the net ends changes nothing.
        if (!relayout_all(f)) return;
        f->model.auto_size = a;
        invalidate(f);
    });
}

// Expands to a getter and setter pair for one model flag. `after` runs once the flag is stored;
// (void)0 means no redraw is requested.
#define TF_FLAG_PROPERTY(getter, setter, bit, after)                                      \
    int32_t getter(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) { \
        return flag_get(self, argc, result, bit);                                         \
    }                                                                                     \
    int32_t setter(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {      \
        return set_with(self, argc, x, [x](TextFieldObject* f, const ScriptValue* v) {    \
            flag_put(f, bit, value_bool(v, x));                                           \
            after;                                                                        \
        });                                                                               \
    }

TF_FLAG_PROPERTY(tf_get_background, tf_set_background, TEXT_FLAG_BACKGROUND, invalidate(f))
TF_FLAG_PROPERTY(tf_get_border, tf_set_border, TEXT_FLAG_BORDER, invalidate(f))
TF_FLAG_PROPERTY(tf_get_condense_white, tf_set_condense_white, TEXT_FLAG_CONDENSE_WHITE, (void)0)
TF_FLAG_PROPERTY(tf_get_multiline, tf_set_multiline, TEXT_FLAG_MULTILINE, (void)0)
TF_FLAG_PROPERTY(tf_get_password, tf_set_password, TEXT_FLAG_PASSWORD, invalidate(f))
TF_FLAG_PROPERTY(tf_get_html, tf_set_html, TEXT_FLAG_HTML, (void)0)
TF_FLAG_PROPERTY(tf_get_space_as_normal, tf_set_space_as_normal, TEXT_FLAG_SPACE_AS_NORMAL, (void)0)

#undef TF_FLAG_PROPERTY

// wordWrap and embedFonts change how every paragraph is laid out: the paragraphs are marked
// first, and the flag changes only after a whole walk, so a walk the net ends changes nothing.
int32_t tf_get_word_wrap(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    return flag_get(self, argc, result, TEXT_FLAG_WORD_WRAP);
}

int32_t tf_set_word_wrap(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    return set_with(self, argc, x, [x](TextFieldObject* f, const ScriptValue* v) {
        const bool on = value_bool(v, x);
        // An unchanged value returns before the full relayout walk.
        if (on == ((f->model.flags & TEXT_FLAG_WORD_WRAP) != 0)) return;
        if (!relayout_all(f)) return;
        flag_put(f, TEXT_FLAG_WORD_WRAP, on);
        caches_stale(f);
        invalidate(f);
    });
}

int32_t tf_get_embed_fonts(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    return flag_get(self, argc, result, TEXT_FLAG_EMBEDDED_FONTS);
}

int32_t tf_set_embed_fonts(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    return set_with(self, argc, x, [x](TextFieldObject* f, const ScriptValue* v) {
        const bool on = value_bool(v, x);
        // There is no unchanged-value check here: every assignment marks the paragraphs and drops
        // the chosen fonts, but only switching on marks the caches stale and redraws.
        if (!relayout_all(f)) return;
        flag_put(f, TEXT_FLAG_EMBEDDED_FONTS, on);
        // The fonts chosen for the old kind of drawing go; layout picks them anew.
        for (uint32_t i = 0; i < f->model.char_count; ++i) {
            char_format_drop_font(&f->model.char_formats[i], f->model.player);
        }
        char_format_drop_font(&f->model.default_char, f->model.player);
        if (on) {
            caches_stale(f);
            invalidate(f);
        }
    });
}

// backgroundColor and borderColor: R, G, B of the model's colour (alpha untouched).
template <uint8_t (TextModel::*Colour)[4]>
int32_t colour_get(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    TextFieldObject* f = textfield_live(self);
    if (f != nullptr) value_set_int(result, colour_word(f->model.*Colour));
    return argc;
}

template <uint8_t (TextModel::*Colour)[4]>
int32_t colour_set(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    return set_with(self, argc, x, [x](TextFieldObject* f, const ScriptValue* v) {
        // Keeps only the low 24 bits of the converted number, and byte 3 of the model colour is
        // not written.
        colour_put(f->model.*Colour, value_to_int(v, x->context));
        invalidate(f);
    });
}

int32_t tf_get_text_color(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    TextFieldObject* f = textfield_live(self);
    if (f != nullptr) value_set_int(result, colour_word(f->model.default_char.color));
    return argc;
}

int32_t tf_set_text_color(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    return set_with(self, argc, x, [x](TextFieldObject* f, const ScriptValue* v) {
        text_set_color(&f->model, static_cast<uint32_t>(value_to_int(v, x->context)));
    });
}

int32_t tf_get_clip_method(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    TextFieldObject* f = textfield_live(self);
    if (f != nullptr) value_set_int(result, f->model.clip_method);
    return argc;
}

int32_t tf_set_clip_method(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    return set_with(self, argc, x, [x](TextFieldObject* f, const ScriptValue* v) {
        int32_t n = value_to_int(v, x->context);
        // Clamped to 0..3, so 7 gives 3 and -2 gives 0. Equal values skip the cache and redraw
        // work.
        n = n < 0 ? 0 : (n > 3 ? 3 : n);
        if (n == f->model.clip_method) return;
        f->model.clip_method = static_cast<int8_t>(n);
        caches_stale(f);
        invalidate(f);
    });
}

// scroll, maxscroll, hscroll and maxhscroll: read after the transform or the layout is brought up
// to date as each needs.
template <int32_t TextModel::*Field, bool Transform, bool Relayout>
int32_t scroll_get(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    TextFieldObject* f = textfield_live(self);
    if (f == nullptr) return argc;
    // hscroll needs only the transform; maxhscroll needs both the transform and the layout; scroll
    // and maxscroll need the layout.
    if (Transform) display_update_transform(f->clip.display);
    if (Relayout) relayout(f);
    value_set_int(result, f->model.*Field);
    return argc;
}

// The relayout clamps the stored value to its range.
template <int32_t TextModel::*Field>
int32_t scroll_set(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    return set_with(self, argc, x, [x](TextFieldObject* f, const ScriptValue* v) {
        // The raw converted value is stored, and `relayout` runs last so that it sees the new
        // value.
        f->model.*Field = value_to_int(v, x->context);
        caches_stale(f);
        invalidate(f);
        relayout(f);
    });
}

int32_t tf_get_length(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    TextFieldObject* f = textfield_live(self);
    if (f == nullptr) return argc;
    // A walk the net ends gives no length.
    WorkMeter meter(self->runtime);
    uint32_t length = 0;
    // Masked to 31 bits, so the property is never negative.
    if (walked_length(f, &meter, &length)) value_set_int(result, static_cast<int32_t>(length & 0x7FFFFFFF));
    return argc;
}

int32_t tf_get_selectable(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    TextFieldObject* f = textfield_live(self);
    // The model stores the opposite sense, so selectable reads true when the not-selectable flag
    // is clear.
    if (f != nullptr) value_set_bool(result, (f->model.flags & TEXT_FLAG_NOT_SELECTABLE) == 0);
    return argc;
}

int32_t tf_set_selectable(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    return set_with(self, argc, x, [x](TextFieldObject* f, const ScriptValue* v) {
        flag_put(f, TEXT_FLAG_NOT_SELECTABLE, !value_bool(v, x));
    });
}

// text and htmlText: the model's plain or HTML text out and in.
template <ScriptString* (*Get)(TextModel*)>
int32_t text_get(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    TextFieldObject* f = textfield_live(self);
    if (f == nullptr) return argc;
    StringRef s(Get(&f->model));
    if (!s) return argc;
    value_set_string(result, s.get());
    return argc;
}

template <void (*Set)(TextModel*, const char*, uint32_t)>
int32_t text_set(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    return set_with(self, argc, x, [x](TextFieldObject* f, const ScriptValue* v) {
        StringRef s(value_to_string(v, x->context));
        // A failed conversion leaves the text as it was. The byte length is passed so the setter
        // does not stop at an embedded zero.
        if (!s) return;
        Set(&f->model, string_bytes(s.get()), s.get()->length);
    });
}

int32_t tf_get_type(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    TextFieldObject* f = textfield_live(self);
    if (f != nullptr) {
        value_set_cstring(result, (f->model.flags & TEXT_FLAG_READ_ONLY) != 0 ? "dynamic" : "input",
                          self->runtime->context);
    }
    return argc;
}

int32_t tf_set_type(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    return set_with(self, argc, x, [x](TextFieldObject* f, const ScriptValue* v) {
        StringRef s(value_to_string(v, x->context));
        if (!s) return;
        // Exact, case-sensitive matches only. Any other text leaves the read-only flag as it was.
        if (std::strcmp(string_bytes(s.get()), "dynamic") == 0) flag_put(f, TEXT_FLAG_READ_ONLY, true);
        if (std::strcmp(string_bytes(s.get()), "input") == 0) flag_put(f, TEXT_FLAG_READ_ONLY, false);
    });
}

int32_t tf_set_valign(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    return set_with(self, argc, x, [x](TextFieldObject* f, const ScriptValue* v) {
        StringRef s(value_to_string(v, x->context));
        const char* b = s ? string_bytes(s.get()) : "";
        // Six-byte case-sensitive prefix: "centered" gives 2, "bottom" gives 1, and anything else
        // gives 0 (top).
        f->model.valign = std::strncmp(b, "center", 6) == 0 ? 2 : (std::strncmp(b, "bottom", 6) == 0 ? 1 : 0);
        invalidate(f);
    });
}

// variable and restrict: the stored text, or null.
template <ScriptString* TextFieldObject::*Field>
int32_t text_or_null_get(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    TextFieldObject* f = textfield_live(self);
    if (f == nullptr) return argc;
    if (f->*Field != nullptr) {
        value_set_string(result, f->*Field);
    } else {
        value_set_null(result);
    }
    return argc;
}

int32_t tf_set_variable(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    return set_with(self, argc, x, [x](TextFieldObject* f, const ScriptValue* v) {
        // Undefined or null unbinds the field by passing a null name; any other value is converted
        // to text first.
        StringRef name(v->tag == VALUE_UNDEFINED || v->tag == VALUE_NULL ? nullptr : value_to_string(v, x->context));
        textfield_bind_variable(f, name.get(), false);
    });
}

int32_t tf_get_max_chars(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    TextFieldObject* f = textfield_live(self);
    if (f == nullptr) return argc;
    if (f->model.max_chars == 0) {
        value_set_null(result);
    } else {
        value_set_int(result, f->model.max_chars);
    }
    return argc;
}

int32_t tf_set_max_chars(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    return set_with(self, argc, x, [x](TextFieldObject* f, const ScriptValue* v) {
        // Null clears the limit, numbers are clamped to 0..65535, and values of other types are
        // ignored. For example, 70000 gives 65535 and -5 gives 0, which also clears the flag.
        if (v->tag == VALUE_NULL) {
            f->model.max_chars = 0;
            flag_put(f, TEXT_FLAG_HAS_MAX_CHARS, false);
        } else if (v->tag == VALUE_NUMBER) {
            const int32_t n = value_to_int(v, x->context);
            // The limit is 16 bits wide: larger counts saturate rather than wrap to a small limit.
            f->model.max_chars = static_cast<uint16_t>(n < 0 ? 0 : (n > 0xFFFF ? 0xFFFF : n));
            flag_put(f, TEXT_FLAG_HAS_MAX_CHARS, f->model.max_chars != 0);
        }
    });
}

int32_t tf_set_restrict(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    return set_with(self, argc, x, [x](TextFieldObject* f, const ScriptValue* v) {
        // Undefined or null removes the restrict text and lets any input through.
        if (v->tag == VALUE_UNDEFINED || v->tag == VALUE_NULL) {
            string_release(f->restrict_text);
            f->restrict_text = nullptr;
            f->input_type = TEXT_INPUT_ANY;
            return;
        }
        // A search the net ends changes nothing: the field keeps its restrict text and what it lets
        // in.
        StringRef text(value_to_string(v, x->context));
        WorkMeter meter(f->header.runtime, "text.restrict");
        const uint32_t type =
            text ? text_restrict_input_type(string_bytes(text.get()), text.get()->length, &meter) : TEXT_INPUT_ANY;
        if (meter.stopped()) return;
        string_release(f->restrict_text);
        f->restrict_text = text.release();
        f->input_type = type;
    });
}

int32_t tf_get_text_height(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    TextFieldObject* f = textfield_live(self);
    if (f == nullptr) return argc;
    relayout(f);
    int64_t sum = 0;
    const TextModel* m = &f->model;
    for (uint32_t i = 0; i < m->paragraph_count; ++i) {
        const TextParagraph* p = m->paragraphs[i];
        // The paragraph's leading is added once for each of its lines.
        const int32_t leading = text_para_format(m, p->para_format)->leading;
        for (uint32_t l = 0; l < p->line_count; ++l) sum += int64_t{p->lines[l].height} + leading;
    }
    // Totals are in twips. Two lines of height 240 with leading 40 give 560 / 20 = 28. The clamp
    // covers both directions because leading can be negative.
    sum /= 20;
    value_set_int(result, static_cast<int32_t>(sum > INT32_MAX ? INT32_MAX : (sum < INT32_MIN ? INT32_MIN : sum)));
    return argc;
}

int32_t tf_get_text_width(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    TextFieldObject* f = textfield_live(self);
    if (f == nullptr) return argc;
    relayout(f);
    value_set_int(result, text_width_px(&f->model));
    return argc;
}

// Entries with a null setter are read-only: _listeners, length, maxhscroll, maxscroll, textHeight
// and textWidth.
constexpr ClassMember kPrototypeMembers[] = {
    member_method("getDepth", tf_get_depth),
    member_method("getTextFormat", tf_get_text_format),
    member_method("getNewTextFormat", tf_get_new_text_format),
    member_method("setTextFormat", tf_set_text_format),
    member_method("setNewTextFormat", tf_set_new_text_format),
    member_method("removeTextField", tf_remove_text_field),
    member_method("addListener", tf_add_listener),
    member_method("removeListener", tf_remove_listener),
    member_method("replaceText", tf_replace_text),
    member_property("_listeners", tf_listeners, nullptr),
    member_property("wordWrapUnit", named_get<&TextModel::word_wrap_unit, kWrapUnitNames, 3>, tf_set_word_wrap_unit),
    member_property("autoSize", named_get<&TextModel::auto_size, kAutoSizeNames, 4>, tf_set_auto_size),
    member_property("background", tf_get_background, tf_set_background),
    member_property("backgroundColor", colour_get<&TextModel::background>, colour_set<&TextModel::background>),
    member_property("border", tf_get_border, tf_set_border),
    member_property("borderColor", colour_get<&TextModel::border>, colour_set<&TextModel::border>),
    member_property("clipMethod", tf_get_clip_method, tf_set_clip_method),
    member_property("condenseWhite", tf_get_condense_white, tf_set_condense_white),
    member_property("embedFonts", tf_get_embed_fonts, tf_set_embed_fonts),
    member_property("hscroll", scroll_get<&TextModel::hscroll, true, false>, scroll_set<&TextModel::hscroll>),
    member_property("length", tf_get_length, nullptr),
    member_property("maxhscroll", scroll_get<&TextModel::maxhscroll, true, true>, nullptr),
    member_property("maxscroll", scroll_get<&TextModel::maxscroll, false, true>, nullptr),
    member_property("multiline", tf_get_multiline, tf_set_multiline),
    member_property("scroll", scroll_get<&TextModel::scroll, false, true>, scroll_set<&TextModel::scroll>),
    member_property("selectable", tf_get_selectable, tf_set_selectable),
    member_property("text", text_get<text_get_plain>, text_set<text_set_plain>),
    member_property("textColor", tf_get_text_color, tf_set_text_color),
    member_property("type", tf_get_type, tf_set_type),
    member_property("valign", named_get<&TextModel::valign, kValignNames, 3>, tf_set_valign),
    member_property("variable", text_or_null_get<&TextFieldObject::variable>, tf_set_variable),
    member_property("wordWrap", tf_get_word_wrap, tf_set_word_wrap),
    member_property("maxChars", tf_get_max_chars, tf_set_max_chars),
    member_property("password", tf_get_password, tf_set_password),
    member_property("restrict", text_or_null_get<&TextFieldObject::restrict_text>, tf_set_restrict),
    member_property("textHeight", tf_get_text_height, nullptr),
    member_property("textWidth", tf_get_text_width, nullptr),
    member_property("html", tf_get_html, tf_set_html),
    member_property("htmlText", text_get<text_get_html>, text_set<text_set_html>),
    member_method("getTotalLines", tf_get_total_lines),
    member_method("getLineCharsCount", tf_get_line_chars_count),
    member_method("getCharXPos", tf_get_char_x_pos),
    member_method("getLinesMetrics", tf_get_lines_metrics),
    member_method("getCharBoundaries", tf_get_char_boundaries),
    member_property("spaceAsNormal", tf_get_space_as_normal, tf_set_space_as_normal),
    member_method("getLocationOfChar", tf_get_location_of_char),
    member_method("getLineOffset", tf_get_line_offset),
};

}  // namespace

ScriptObject* register_textfield_class(ScriptRuntime* runtime) {
    // Instances come from the display list, never from `new TextField`, so the class has no
    // instance descriptor and its constructor does nothing.
    ScriptObject* textfield = make_class(&kNativeFunctionClass, noop_constructor, nullptr, runtime);
    if (textfield == nullptr) return nullptr;
    // The prototype is registered globally before its members are installed, and the runtime
    // records the instance class in its builtins.
    global_set_prototype(runtime, GLOBAL_PROTO_TEXTFIELD, textfield->prototype);
    class_install_members(textfield->prototype, kPrototypeMembers);
    runtime->builtins.textfield_class = &kTextFieldObjectClass;
    return textfield;
}
