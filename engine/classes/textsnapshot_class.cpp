/*
 * Takes a snapshot of the static text placed directly in a clip and serves it to script through
 * the TextSnapshot prototype methods. text_snapshot_create walks the clip's children, and add_text
 * copies each static-text instance into a SnapshotRun: its glyph codes from the font's code table,
 * its advances, bounds and matrix, and the font, colour and height of its first record. Characters
 * are numbered across runs in child order, each run starting at its `first`, and one selection
 * byte per character sits in a shared block. The members pop their arguments from the VM stack,
 * return how many were left unpopped, and let a WorkMeter stop each loop.
 */
#include "classes/textsnapshot_class.h"

#include <cstring>

#include "player/host_shims.h"
#include "player/define_tags.h"
#include "player/dictionary.h"
#include "player/player.h"
#include "render/display_list.h"
#include "render/stage_view.h"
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
#include "runtime/version_profile.h"
#include "runtime/vm_stack.h"
#include "runtime/work_meter.h"

namespace {

// The snapshot's walks over its characters look at the CPU-time net as they go, their steps a
// child looked at for static text, a position tried, a character compared, copied or marked, or
// a character's run information made.

// One static-text instance as it was when the snapshot was taken.
struct SnapshotRun {
    char16_t* text;           // `count` units (a code 0 ends the text early), plus a 0
    int32_t* advances;        // twips, `count` entries
    uint32_t count;           // glyphs of all records
    uint32_t first;           // number of the run's first character
    BoundsRect bounds;        // canvas sub-pixels
    AffineMatrix matrix;      // the instance's matrix
    ScriptString* font_name;  // first record's font name; one reference, or null
    uint8_t colour[4];        // first record's colour
    uint16_t height;          // first record's text height, twips
    uint8_t has_font;         // the first record names a font
    uint8_t has_advances;     // that font has a layout table
};

// Runs are contiguous: each run's `first` equals the sum of the counts of the runs before it, and
// `total` is the last run's first plus count.
struct TextSnapshotObject {
    ScriptObject header;
    SnapshotRun* runs;
    uint32_t run_count;
    uint32_t total;     // characters over all runs (32 bits: long texts must not wrap)
    uint8_t* selected;  // total + 4 bytes
    uint8_t quality;    // sub-pixel shift of the bounds
};

// Frees a run's blocks and its font-name reference but not the run struct itself; add_text also
// uses it for a run that was only partly allocated.
void run_free(SnapshotRun* run) {
    heap_free_block(run->text);
    heap_free_block(run->advances);
    string_release(run->font_name);
}

// After the blocks are freed the fields are reset, so any later walk sees zero runs and no
// selection block.
void text_snapshot_destroy(ScriptObject* o) {
    auto* s = reinterpret_cast<TextSnapshotObject*>(o);
    for (uint32_t i = 0; i < s->run_count; ++i) run_free(&s->runs[i]);
    heap_free_block(s->runs);
    heap_free_block(s->selected);
    s->runs = nullptr;
    s->selected = nullptr;
    s->run_count = 0;
    s->total = 0;
}

// Only the object size and the destroy hook are given; the other hooks stay null.
const ClassDescriptor kTextSnapshotClass{
    sizeof(TextSnapshotObject), text_snapshot_destroy, nullptr, nullptr, nullptr, nullptr};

// Compares the class pointer, so the members do nothing when called on any other object, such as
// the prototype itself.
TextSnapshotObject* snapshot_of(ScriptObject* o) {
    return o != nullptr && o->cls == &kTextSnapshotClass ? reinterpret_cast<TextSnapshotObject*>(o) : nullptr;
}

EngineHeap* heap_of(const ScriptObject* o) { return o->runtime->context->heap; }
lqCore* player_of(const ScriptObject* o) { return static_cast<lqCore*>(o->runtime->player); }
bool strings_utf8(const ScriptObject* o) { return (o->runtime->context->profile.flags & PROFILE_UTF8) != 0; }

// The glyph's character code in the font's code table; 0 without one.
char16_t glyph_code(const FontCharacter* font, uint32_t index) {
    // A missing font, a missing code table or an index past the glyph count gives 0, which
    // run_length then treats as the end of the text.
    if (font == nullptr || font->code_table == nullptr || index >= font->glyph_count) return 0;
    // Wide tables hold two bytes per glyph, low byte first: bytes 0x41 0x00 give code 0x0041.
    if ((font->flags & FONT_FLAG_WIDE_CODES) != 0) {
        const uint8_t* p = font->code_table + 2 * static_cast<size_t>(index);
        return static_cast<char16_t>(p[0] | (p[1] << 8));
    }
    return static_cast<char16_t>(font->code_table[index]);
}

// Adds one instance; a failed growth leaves the snapshot without it.
void add_text(TextSnapshotObject* s, DisplayObject* obj, uint8_t quality) {
    // The glyph count is summed in 64 bits so that records with many glyphs cannot wrap before the
    // bound check below.
    auto* text = reinterpret_cast<StaticTextCharacter*>(obj->character);
    EngineHeap* heap = heap_of(&s->header);
    uint64_t count = 0;
    for (const TextRecord* r = text->records; r != nullptr; r = r->next) count += r->glyph_count;
    // Keeps the new selection size (total + count + 4) and every first + count sum well inside 32
    // bits; a text that would pass the bound is left out with no error.
    if (count + s->total + 4 > UINT32_MAX / 2) return;
    SnapshotRun run{};
    // One extra unit so the text always ends in a 0, even when every glyph has a code.
    run.text = static_cast<char16_t*>(heap_alloc_zeroed(heap, sizeof(char16_t) * (count + 1)));
    run.advances = static_cast<int32_t*>(heap_alloc_zeroed(heap, sizeof(int32_t) * (count + 1)));
    // The larger runs array and the new selection block are made before anything is changed, so a
    // failed allocation leaves the snapshot as it was.
    auto* runs = static_cast<SnapshotRun*>(heap_alloc_zeroed(heap, sizeof(SnapshotRun) * (s->run_count + 1)));
    auto* selected = static_cast<uint8_t*>(heap_alloc_zeroed(heap, s->total + count + 4));
    if (run.text == nullptr || run.advances == nullptr || runs == nullptr || selected == nullptr) {
        run_free(&run);
        heap_free_block(runs);
        heap_free_block(selected);
        return;
    }
    run.count = static_cast<uint32_t>(count);
    // The run's numbering continues from the characters already held, keeping runs contiguous.
    run.first = s->total;
    run.bounds = obj->bounds;
    run.matrix = obj->matrix;
    // The font carries over between records: a record without the font flag uses the last font
    // that was resolved.
    const FontCharacter* font = nullptr;
    uint32_t k = 0;
    for (TextRecord* r = text->records; r != nullptr; r = r->next) {
        if ((r->flags & TEXT_RECORD_HAS_FONT) != 0) {
            // Resolved once in the dictionary that named it, as the drawing does.
            if (r->font == nullptr && r->dictionary != nullptr) {
                // The looked-up font is stored back into the record, so the lookup happens once
                // for each record.
                CharacterRecord* c = dict_lookup(r->dictionary, r->font_id);
                if (c != nullptr && c->type == CHARACTER_FONT) r->font = reinterpret_cast<FontCharacter*>(c);
            }
            if (r->font != nullptr) font = r->font;
        }
        // Only the first record supplies the colour, height and font name of the whole run.
        if (r == text->records) {
            std::memcpy(run.colour, r->colour, 4);
            run.height = r->height;
            if ((r->flags & TEXT_RECORD_HAS_FONT) != 0 && r->font != nullptr) {
                run.has_font = 1;
                // A reference is taken here and dropped in run_free.
                run.font_name = r->font->name != nullptr ? string_retain(r->font->name) : nullptr;
                run.has_advances = r->font->advances != nullptr ? 1 : 0;
            }
        }
        // k runs across all the records, so glyph g of a later record lands after every glyph of
        // the earlier ones.
        for (uint32_t g = 0; g < r->glyph_count; ++g, ++k) {
            run.text[k] = glyph_code(font, r->glyphs[g].index);
            run.advances[k] = r->glyphs[g].advance;
        }
    }
    // The old runs are copied by value, so their text, advance and name blocks now belong to the
    // new array; the old array is freed without run_free so those blocks stay alive.
    if (s->runs != nullptr) std::memcpy(runs, s->runs, sizeof(SnapshotRun) * s->run_count);
    runs[s->run_count] = run;
    heap_free_block(s->runs);
    heap_free_block(s->selected);  // a new block: earlier selections are lost
    s->runs = runs;
    s->run_count += 1;
    s->total += run.count;
    s->selected = selected;
    // Every call from text_snapshot_create passes the same quality, so this last value holds for
    // all the runs.
    s->quality = quality;
}

// Characters of a run up to its first code 0.
uint32_t run_length(const SnapshotRun& run) {
    // A run whose text is "ab", 0, "c" (count 4) has length 2, so search and text extraction never
    // see the characters after a code 0.
    uint32_t n = 0;
    while (n < run.count && run.text[n] != 0) ++n;
    return n;
}

// Index of the run that holds character c (the last run for c at or past the end).
uint32_t run_of(const TextSnapshotObject* s, uint32_t c) {
    // A linear walk that compares against count, not length. With runs (first 0, count 3) and
    // (first 3, count 2), c = 2 gives run 0 and c = 4 or c = 9 gives run 1.
    for (uint32_t i = 0; i + 1 < s->run_count; ++i) {
        if (c < s->runs[i].first + s->runs[i].count) return i;
    }
    // With no runs this gives 0; callers reach it only after checking for characters.
    return s->run_count > 0 ? s->run_count - 1 : 0;
}

// --- UTF-16 builder ---------------------------------------------------------------------------

struct Units {
    // A growable UTF-16 buffer. `failed` is sticky: after one failed growth every later add is
    // ignored, and the caller leaves its result unset.
    char16_t* data = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    bool failed = false;
    EngineHeap* heap = nullptr;
    ~Units() { heap_free_block(data); }
    void add(const char16_t* p, uint32_t n) {
        if (failed || n == 0) return;
        // Capacity doubles from 16 until it holds the new units: at count 15 and capacity 16,
        // adding 3 grows it to 32.
        if (uint64_t{count} + n > capacity) {
            uint64_t cap = capacity != 0 ? capacity : 16;
            while (cap < uint64_t{count} + n) cap *= 2;
            // The unit limit keeps the byte size, twice the unit count, well inside 32 bits.
            if (cap > UINT32_MAX / 4) {
                failed = true;
                return;
            }
            auto* grown = static_cast<char16_t*>(heap_alloc(heap, sizeof(char16_t) * cap));
            if (grown == nullptr) {
                failed = true;
                return;
            }
            if (data != nullptr) std::memcpy(grown, data, sizeof(char16_t) * count);
            heap_free_block(data);
            data = grown;
            capacity = static_cast<uint32_t>(cap);
        }
        std::memcpy(data + count, p, sizeof(char16_t) * n);
        count += n;
    }
};

// Script text of UTF-16 units (UTF-8 or the device code page by content version); new reference.
ScriptString* units_to_string(ScriptObject* self, const char16_t* units, uint32_t count) {
    // An empty text gives an empty string without any conversion; if the conversion gives no
    // buffer the result is null.
    EngineHeap* heap = heap_of(self);
    if (count == 0) return string_new("", 0, heap);
    char* out = nullptr;
    uint32_t capacity = 0;
    // The profile flag chooses UTF-8 or the host's code page; either routine allocates `out` and
    // returns its byte length.
    const uint32_t n = strings_utf8(self) ? engine_utf16_to_utf8(player_of(self), units, count, &out, &capacity)
                                          : host_utf16_to_native(player_of(self), units, count, &out, &capacity);
    if (out == nullptr) return nullptr;
    ScriptString* s = string_new(out, n, heap);
    heap_free_block(out);
    return s;
}

// On a failed build, or when no string could be made, the result is left as it was.
void set_units_result(ScriptObject* self, ScriptValue* result, const Units& u) {
    if (u.failed) return;
    StringRef s(units_to_string(self, u.data, u.count));
    if (s) value_set_string(result, s.get());
}

// Folds ASCII letters only, so a case-insensitive search still compares every other character
// exactly.
char16_t fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// --- Range clamping ------------------------------------------------------------------------------

struct Range {
    // A half-open span of character numbers, begin included and end excluded.
    uint32_t begin;
    uint32_t end;
};

// Shared by getSelected, setSelected and getText; needs a non-empty snapshot.
Range clamp_range(const TextSnapshotObject* s, int64_t start, int64_t end) {
    const int64_t total = s->total;
    if (start < 0) start = 0;
    if (start >= total) start = total - 1;
    if (end < 0) end = 0;
    if (end > total) end = total;
    if (start == end) end = start + 1;
    return Range{static_cast<uint32_t>(start), static_cast<uint32_t>(end < start ? start : end)};
}

// --- Members ---------------------------------------------------------------------------------------

int32_t ts_find_text(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    // The arguments are popped as start, text, then the optional case flag. The case flag defaults
    // to false, so matching ignores case unless it is asked for. With fewer than two arguments
    // nothing is popped.
    TextSnapshotObject* s = snapshot_of(self);
    if (s == nullptr || argc < 2) return argc;
    vm_pop_int(x);  // the start index has no effect
    StringRef needle_text(vm_pop_string(x));
    const bool case_sensitive = argc >= 3 ? vm_pop_bool(x) != 0 : false;
    const int32_t left = argc >= 3 ? argc - 3 : argc - 2;
    // A string that cannot be popped leaves the result unset, although the arguments are already
    // consumed.
    if (!needle_text) return left;
    char16_t* needle = nullptr;
    uint32_t capacity = 0;
    uint32_t n = 0;
    // An empty needle matches at position 0 of every run, so the result is the last run's first
    // character, or -1 when there are no runs.
    if (needle_text.get()->length > 0) {
        n = strings_utf8(self) ? engine_utf8_to_utf16(player_of(self), string_bytes(needle_text.get()),
                                                      needle_text.get()->length, &needle, &capacity)
                               : host_native_to_utf16(player_of(self), string_bytes(needle_text.get()),
                                                      needle_text.get()->length, &needle, &capacity);
        if (needle == nullptr) return left;
    }
    int64_t found = -1;
    WorkMeter meter(self->runtime, "textsnapshot.find");
    for (uint32_t i = 0; i < s->run_count; ++i) {
        const SnapshotRun& run = s->runs[i];
        const uint32_t length = run_length(run);
        // Matches are looked for within one run only; a text split across two instances is never
        // found.
        if (n > length) continue;
        // Each position tried, by the characters compared there: up to the first that differs, not
        // the needle's length, so a long needle that differs early costs little more than a short one.
        bool go_on = true;
        for (uint32_t at = 0; at + n <= length; ++at) {
            uint32_t k = 0;
            while (k < n &&
                   (case_sensitive ? run.text[at + k] == needle[k] : fold(run.text[at + k]) == fold(needle[k]))) {
                ++k;
            }
            go_on = meter.step(1 + size_t{k});
            if (!go_on) break;
            if (k == n) {
                // A later instance holding the text replaces the result.
                found = int64_t{run.first} + at;
                break;
            }
        }
        if (!go_on) break;
    }
    heap_free_block(needle);
    // The result is -1 when nothing matched. If the meter stopped the search, it is the last match
    // found before the stop.
    value_set_int(result, static_cast<int32_t>(found));
    return left;
}

int32_t ts_get_count(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    TextSnapshotObject* s = snapshot_of(self);
    // The count includes the glyphs past a code 0 that the text methods leave out.
    if (s != nullptr) value_set_int(result, static_cast<int32_t>(s->total));
    return argc;
}

int32_t ts_get_selected(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    TextSnapshotObject* s = snapshot_of(self);
    if (s == nullptr || argc < 1) return argc;
    const int64_t start = vm_pop_int(x);
    // Without an end the check runs to the last character. Because of clamping, a start with no
    // end still checks from that start onward.
    const int64_t end = argc >= 2 ? int64_t{vm_pop_int(x)} : int64_t{s->total};
    const int32_t left = argc >= 2 ? argc - 2 : argc - 1;
    bool any = false;
    if (s->total > 0) {
        const Range r = clamp_range(s, start, end);
        WorkMeter meter(self->runtime, "textsnapshot.selected");
        // Stops at the first selected character; if the meter ends the loop first, the answer is
        // false unless a selected character was already seen.
        for (uint32_t i = r.begin; i < r.end && !any && meter.step(); ++i) any = s->selected[i] != 0;
    }
    value_set_bool(result, any);
    return left;
}

int32_t ts_set_selected(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    TextSnapshotObject* s = snapshot_of(self);
    if (s == nullptr || argc < 3) return argc;
    const int64_t start = vm_pop_int(x);
    const int64_t end = vm_pop_int(x);
    const uint8_t select = vm_pop_bool(x) != 0 ? 1 : 0;
    // On an empty snapshot the three arguments are consumed and nothing is changed.
    if (s->total == 0) return argc - 3;
    // Equal bounds select one character: setSelected(3, 3, true) marks character 3 only.
    const Range r = clamp_range(s, start, end);
    // The range is looked over a piece at a time first; the selection is set once that is
    // through, in one pass over the same range, so a stop leaves every character as it was.
    WorkMeter meter(self->runtime, "textsnapshot.select");
    if (!WorkMeter::pass(&meter, r.end > r.begin ? r.end - r.begin : 0, [](size_t, size_t) {})) return argc - 3;
    if (r.end > r.begin) std::memset(s->selected + r.begin, select, r.end - r.begin);
    return argc - 3;
}

// Runs (first 0, count 3, "abc") and (first 3, count 2, "de"): getText(0, 3) ends exactly at run
// 0's end, so run 1 is visited as well and gives nothing; with line endings the result is "abc\n".
int32_t ts_get_text(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    TextSnapshotObject* s = snapshot_of(self);
    if (s == nullptr || argc < 2) return argc;
    const int64_t start = vm_pop_int(x);
    const int64_t end = vm_pop_int(x);
    const bool line_endings = argc >= 3 ? vm_pop_bool(x) != 0 : false;
    const int32_t left = argc >= 3 ? argc - 3 : argc - 2;
    Units u;
    u.heap = heap_of(self);
    if (s->total > 0) {
        const Range r = clamp_range(s, start, end);
        const uint32_t last = run_of(s, r.end - 1);
        // When the range ends exactly at a run's end, the following run adds an empty part.
        const uint32_t stop =
            (r.end == s->runs[last].first + s->runs[last].count && last + 1 < s->run_count) ? last + 1 : last;
        const char16_t line_feed = u'\n';
        // Each run, by the characters it gives, is a step toward the net; a copy it ends gives
        // no text.
        WorkMeter meter(self->runtime, "textsnapshot.text");
        for (uint32_t i = run_of(s, r.begin); i <= stop; ++i) {
            const SnapshotRun& run = s->runs[i];
            // When the meter stops, the result is undefined and the text gathered so far is
            // dropped with the Units buffer.
            if (!meter.step(1 + size_t{run.count})) {
                value_set_undefined(result);
                return left;
            }
            const uint32_t length = run_length(run);
            const uint32_t from = r.begin > run.first ? r.begin - run.first : 0;
            // The unsigned subtraction wraps when the range ends before the run starts; the next
            // line turns that case into no characters.
            uint32_t to = r.end - run.first < run.count ? r.end - run.first : run.count;
            if (r.end < run.first) to = 0;
            // Characters past the run's first code 0 are not copied; when `from` is at or past the
            // length, the run gives nothing.
            if (to > length) to = length;
            // A line feed comes before a run's part once any text has been gathered, even when
            // that run gives nothing.
            if (line_endings && u.count > 0) u.add(&line_feed, 1);
            if (from < to) {
                u.add(run.text + from, to - from);
            }
        }
    }
    // An empty snapshot gives an empty string, not undefined.
    set_units_result(self, result, u);
    return left;
}

int32_t ts_get_selected_text(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    TextSnapshotObject* s = snapshot_of(self);
    if (s == nullptr) return argc;
    // The line-endings flag is optional and defaults to false.
    const bool line_endings = argc >= 1 ? vm_pop_bool(x) != 0 : false;
    const int32_t left = argc >= 1 ? argc - 1 : argc;
    Units u;
    u.heap = heap_of(self);
    const char16_t line_feed = u'\n';
    WorkMeter meter(self->runtime, "textsnapshot.selected_text");
    for (uint32_t i = 0; i < s->run_count; ++i) {
        const SnapshotRun& run = s->runs[i];
        // With line endings, a line feed comes between every pair of runs, whether or not either
        // run has a selected character.
        if (line_endings && i > 0) u.add(&line_feed, 1);
        const uint32_t length = run_length(run);
        // Unlike getText, a meter stop here returns the text gathered so far.
        if (!meter.step(length)) break;
        for (uint32_t k = 0; k < length; ++k) {
            if (s->selected[run.first + k] != 0) u.add(run.text + k, 1);
        }
    }
    set_units_result(self, result, u);
    return left;
}

int32_t ts_hit_test_text_near_pos(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    TextSnapshotObject* s = snapshot_of(self);
    if (s == nullptr || argc < 2) return argc;
    // The x and y arguments are whole pixels; a third argument is popped and not used.
    const int64_t px = vm_pop_int(x);
    const int64_t py = vm_pop_int(x);
    if (argc >= 3) vm_pop_discard(x);
    const int32_t left = argc >= 3 ? argc - 3 : argc - 2;
    // The pixel point is scaled by 2 to the power quality to compare with the sub-pixel bounds: at
    // quality 2, x 10 becomes 40.
    const int64_t sx = px * (int64_t{1} << s->quality);
    const int64_t sy = py * (int64_t{1} << s->quality);
    int64_t answer = -1;
    // Each run passed and each glyph's advance summed is a step toward the net; a walk it ends
    // finds nothing.
    WorkMeter meter(self->runtime, "textsnapshot.hit_test");
    for (uint32_t i = 0; i < s->run_count; ++i) {
        if (!meter.step()) break;
        const SnapshotRun& run = s->runs[i];
        // Only the first run whose bounds contain the point is searched; the loop ends after it.
        if (sx < run.bounds.xmin || sx > run.bounds.xmax || sy < run.bounds.ymin || sy > run.bounds.ymax) continue;
        // Twips from the instance's x translation, glyph by glyph.
        const int64_t target = px * 20;
        int64_t edge = run.matrix.tx;
        // A point past every advance gives the number one past the run's last character.
        answer = int64_t{run.first} + run.count;
        for (uint32_t k = 0; k < run.count; ++k) {
            if (!meter.step()) {
                answer = -1;
                break;
            }
            edge += run.advances[k];
            // With tx 0 and advances 100 and 100, x 7 (140 twips) gives first + 1, and x 12 (240
            // twips) gives first + 2.
            if (edge > target) {
                answer = int64_t{run.first} + k;
                break;
            }
        }
        break;
    }
    // The result is -1 when no run's bounds hold the point or the meter stops the walk.
    value_set_int(result, static_cast<int32_t>(answer));
    return left;
}

void set_number(ScriptObject* o, const char* name, double value) {
    ScriptValue v{};
    // Each value is stored as a single-precision float, so large coordinates lose low digits.
    value_set_float(&v, static_cast<float>(value));
    object_set_member(o, name, &v);
}

int32_t ts_get_text_run_info(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    TextSnapshotObject* s = snapshot_of(self);
    if (s == nullptr || argc < 2) return argc;
    // Only begin is raised to 0 and only end is capped at the total, so (2, 5) makes three objects
    // for characters 2 to 4, and any begin at or past end gives an empty array.
    int64_t begin = vm_pop_int(x);
    int64_t end = vm_pop_int(x);
    if (begin < 0) begin = 0;
    if (end > s->total) end = s->total;
    const uint32_t count = end > begin ? static_cast<uint32_t>(end - begin) : 0;
    ScriptObject* list = array_new(self->runtime, count);
    // If the array cannot be made, both arguments are consumed and the result is left unset.
    if (list == nullptr) return argc - 2;
    WorkMeter meter(self->runtime, "textsnapshot.run_info");
    for (uint32_t n = 0; n < count; ++n) {
        const uint32_t c = static_cast<uint32_t>(begin) + n;
        const SnapshotRun& run = s->runs[run_of(s, c)];
        const uint32_t in_run = c - run.first;
        // The object, and the advances summed up to the character.
        if (!meter.step(1 + size_t{in_run})) break;
        ScriptObject* info = new_plain_object(self->runtime);
        ScriptValue* slot = array_element(list, n);
        if (info == nullptr || slot == nullptr) {
            object_release(info);
            break;
        }
        ScriptValue v{};
        value_set_int(&v, static_cast<int32_t>(in_run));
        object_set_member(info, "indexInRun", &v);
        value_set_bool(&v, s->selected[c] != 0);
        object_set_member(info, "selected", &v);
        if (run.has_font && run.font_name != nullptr) {
            value_set_string(&v, run.font_name);
            object_set_member(info, "font", &v);
            value_set_undefined(&v);
        }
        // The RGB value with 0x7F in the top byte, as a positive number.
        value_set_int(&v, static_cast<int32_t>(((32512u + run.colour[0]) << 16) | (uint32_t{run.colour[1]} << 8) |
                                               run.colour[2]));
        object_set_member(info, "color", &v);
        // The height is given in whole pixels, with integer division: 240 and 250 twips both give
        // 12.
        value_set_int(&v, run.height / 20);
        object_set_member(info, "height", &v);
        const AffineMatrix& m = run.matrix;
        // Each entry is integer-divided by 20, then divided by 65536: a = 1310720 gives 1.0, and
        // the truncation drops the remainder.
        set_number(info, "matrix_a", static_cast<double>(m.a / 20) / 65536.0);
        set_number(info, "matrix_b", static_cast<double>(m.b / 20) / 65536.0);
        set_number(info, "matrix_c", static_cast<double>(m.c / 20) / 65536.0);
        set_number(info, "matrix_d", static_cast<double>(m.d / 20) / 65536.0);
        int64_t before_twips = 0;
        int64_t before_px = 0;
        // The pixel sum truncates each advance on its own, so advances of 30 and 30 twips give 60
        // twips but 2 pixels, not 3.
        for (uint32_t k = 0; k < in_run && k < run.count; ++k) {
            before_twips += run.advances[k];
            before_px += run.advances[k] / 20;
        }
        set_number(info, "matrix_tx", m.tx * 0.05 + static_cast<double>(before_px));
        set_number(info, "matrix_ty", m.ty * 0.05);
        // Corners are set only when the first record's font has a layout table. Here k turns a
        // 16.16 factor times twips into pixels. With an identity matrix, x0 200, an advance of 100
        // and height 240, the corners are (10,12), (15,12), (15,0) and (10,0).
        if (run.has_advances) {
            const double x0 = static_cast<double>(before_twips);
            const double x1 = x0 + (in_run < run.count ? run.advances[in_run] : 0);
            const double h = run.height;
            const double k = 0.05 / 65536.0;
            const double ax = (x0 * m.a + h * m.c) * k + m.tx * 0.05;
            const double ay = (x0 * m.b + h * m.d) * k + m.ty * 0.05;
            const double bx = (x1 * m.a) * k + m.tx * 0.05;
            const double by = (x1 * m.b) * k + m.ty * 0.05;
            set_number(info, "corner0x", ax);
            set_number(info, "corner0y", ay);
            set_number(info, "corner1x", bx);
            set_number(info, "corner1y", ay);
            set_number(info, "corner2x", bx);
            set_number(info, "corner2y", by);
            set_number(info, "corner3x", ax);
            set_number(info, "corner3y", by);
        }
        // The slot takes the info object, and this function's own reference is then released.
        value_set_object(slot, info);
        object_release(info);
    }
    value_set_object(result, list);
    object_release(list);
    return argc - 2;
}

// Accepts any arguments and pops none of them; the selection colour is not kept.
int32_t ts_set_select_color(ScriptObject*, int32_t argc, ScriptValue*, ExecContext*) { return argc; }

// The methods installed on the prototype by register_textsnapshot_class.
constexpr ClassMember kPrototypeMembers[] = {
    member_method("findText", ts_find_text),
    member_method("getCount", ts_get_count),
    member_method("getSelected", ts_get_selected),
    member_method("getSelectedText", ts_get_selected_text),
    member_method("getText", ts_get_text),
    member_method("getTextRunInfo", ts_get_text_run_info),
    member_method("hitTestTextNearPos", ts_hit_test_text_near_pos),
    member_method("setSelectColor", ts_set_select_color),
    member_method("setSelected", ts_set_selected),
};

}  // namespace

// The prototype is recorded in _global so that text_snapshot_create can find it; snapshots made
// before this call get a null prototype and no methods.
ScriptObject* register_textsnapshot_class(ScriptRuntime* runtime) {
    // Script cannot construct a working snapshot: only getTextSnapshot makes one.
    ScriptObject* snapshot = make_class(&kNativeFunctionClass, noop_constructor, nullptr, runtime);
    if (snapshot == nullptr) return nullptr;
    global_set_prototype(runtime, GLOBAL_PROTO_TEXTSNAPSHOT, snapshot->prototype);
    class_install_members(snapshot->prototype, kPrototypeMembers);
    return snapshot;
}

ScriptObject* text_snapshot_create(ScriptRuntime* runtime, DisplayObject* clip) {
    ScriptObject* o = object_alloc(&kTextSnapshotClass, runtime);
    if (o == nullptr) return nullptr;
    ScriptObject* proto = global_prototype(runtime, GLOBAL_PROTO_TEXTSNAPSHOT);
    object_set_proto(o, proto);
    if (proto != nullptr) object_set_constructor(o, proto->constructor);
    auto* s = reinterpret_cast<TextSnapshotObject*>(o);
    // The snapshot starts with a zeroed 4-byte selection block; add_text replaces it with a larger
    // one for each text it adds.
    s->selected = static_cast<uint8_t*>(heap_alloc_zeroed(runtime->context->heap, 4));
    // Runs before any child's bounds or matrix is copied.
    if (clip != nullptr) display_update_transform(clip);
    const uint8_t quality = clip != nullptr && clip->view != nullptr ? clip->view->quality : 0;
    // Each child looked at, and the glyphs of each static text copied.
    WorkMeter meter(runtime, "textsnapshot.take");
    // Only direct children are looked at, not text inside nested clips. When the meter stops, the
    // snapshot keeps the runs it has made so far.
    for (DisplayObject* c = clip != nullptr ? clip->first_child : nullptr; c != nullptr && meter.step();
         c = c->next_sibling) {
        if (c->character != nullptr && c->character->type == CHARACTER_STATIC_TEXT) {
            const uint32_t before = s->total;
            add_text(s, c, quality);
            // Charges the glyphs actually copied, which is 0 when add_text left the text out.
            meter.step(s->total - before);
        }
    }
    // The result is null only when the object cannot be allocated; a failed text or a meter stop
    // still returns a snapshot with fewer runs.
    return o;
}
