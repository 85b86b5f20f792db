// The text-field engine: the model every dynamic and input field keeps (paragraphs of UTF-16 with
// one format index per character), its text in and out (plain text and the HTML dialect), layout
// into lines, editing and position queries, and drawing.
//
// Ownership: the model and every buffer it points to live in the player's engine heap; the model
// holds one reference on each string of its formats (text_format.h). text_model_free releases
// all of it. A model without an owner is a measuring model (getTextExtent).
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/record_reader.h"
#include "runtime/member_table.h"
#include "render/text_format.h"
#include "runtime/geometry.h"

struct CanvasDescriptor;
struct EditTextCharacter;
struct DisplayObject;
struct Edge;
struct MovieStream;
struct RasterPaint;
struct Rasterizer;
struct ScriptString;
struct lqCore;
class WorkMeter;

// Flag word: the edit-text character's flags in the low 16 bits, the engine's own above.
constexpr uint32_t TEXT_FLAG_HAS_MAX_CHARS = 0x2;
constexpr uint32_t TEXT_FLAG_READ_ONLY = 0x8;
constexpr uint32_t TEXT_FLAG_PASSWORD = 0x10;
constexpr uint32_t TEXT_FLAG_MULTILINE = 0x20;
constexpr uint32_t TEXT_FLAG_WORD_WRAP = 0x40;
constexpr uint32_t TEXT_FLAG_EMBEDDED_FONTS = 0x100;
constexpr uint32_t TEXT_FLAG_HTML = 0x200;
constexpr uint32_t TEXT_FLAG_BORDER = 0x800;
constexpr uint32_t TEXT_FLAG_NOT_SELECTABLE = 0x1000;
constexpr uint32_t TEXT_FLAG_BACKGROUND = 0x1000000;
constexpr uint32_t TEXT_FLAG_CONDENSE_WHITE = 0x2000000;
constexpr uint32_t TEXT_FLAG_SPACE_AS_NORMAL = 0x4000000;

// A clean paragraph's relayout range.
constexpr int32_t TEXT_RELAYOUT_CLEAN_START = 0x7FFFFFFF;
// The 2-pixel gutter on each side of a field, twips.
constexpr int32_t TEXT_GUTTER = 40;
// Both format tables hold at most this many entries.
constexpr uint32_t TEXT_FORMAT_TABLE_MAX = 255;

// Carriage return and line feed end a paragraph; with space and tab they are a line's white space.
inline bool text_is_line_break(char16_t c) { return c == u'\r' || c == u'\n'; }
inline bool text_is_white(char16_t c) { return c == u' ' || c == u'\t' || text_is_line_break(c); }

struct TextLine {
    int32_t width;  // twips; the first line without the paragraph's indent
    int32_t height;
    int32_t descent;
    int32_t end;  // index in the paragraph of the first character after the line
    // White-space characters in the line and at its end. 32 bits: a long line of spaces must not
    // wrap the counts that justification divides by.
    uint32_t spaces;
    uint32_t trailing;
};

struct TextParagraph {
    char16_t* text;     // length + 1 units, the last 0
    uint32_t length;    // characters, the paragraph's own line break included
    uint32_t capacity;  // characters text, formats and layout have room for (text one more)
    uint8_t* formats;   // CharFormat index per character
    int32_t* layout;    // width, height (twips) per character
    int32_t* device;    // width, height (pixels) per character as the host measured; device fonts
    int32_t relayout_start;
    int32_t relayout_end;
    uint8_t para_format;
    uint32_t line_count;
    TextLine* lines;
    // An edit inside the paragraph leaves a gap of `gap` unused slots at `gap_at` in text, formats
    // and layout (the characters from gap_at on lie `gap` slots further), so that edits one after
    // another near each other move only what lies between them. Only the model's `gapped`
    // paragraph has one; text_model_settle closes it before anything reads the characters.
    uint32_t gap_at;
    uint32_t gap;
};

// One layer of an embedded-font field's last screen draw: a run of the owner's cached edge and
// paint lists (each layer was put in front of them), ending at its tail. The owner frees the runs
// with its caches; the record only finds them again.
// Where character `k` of the paragraph lies in its arrays, past the gap of an edit.
inline uint32_t paragraph_slot(const TextParagraph* p, uint32_t k) { return k < p->gap_at ? k : k + p->gap; }

struct TextRenderLayer {
    Edge* edges;
    Edge* edges_tail;
    RasterPaint* paints;
    RasterPaint* paints_tail;
    uint8_t clipped_by_field;  // glyphs: masked by the field rectangle's clip paint
};
constexpr uint32_t TEXT_RENDER_LAYERS = 4;

// What an embedded-font field's last screen draw left on its owner's cache lists (background,
// border and focus overlay; selection boxes, underlines and caret; the field rectangle that clips
// the glyphs; the glyph outlines), and what that draw depended on besides the model. While the
// owner's lists are still the ones the draw left and the matrix, colour transform and selection
// are the same, later passes add the layers again instead of laying out and decoding glyphs anew.
// Any change of the model invalidates the owner, whose caches are then freed.
struct TextRenderCache {
    Edge* owner_edges;  // the heads of the owner's lists after the draw
    RasterPaint* owner_paints;
    AffineMatrix matrix;
    CxForm cx;
    uint32_t selection_begin, selection_end;
    uint8_t selection_flags[4];  // show selection, show caret, caret style, focus overlay
    TextRenderLayer layers[TEXT_RENDER_LAYERS];
    uint8_t layer_count;
    RasterPaint* field_clip;  // the clip paint of the glyphs
    uint8_t valid;
};

// Where a paragraph starts among the field's lines, characters and heights (twips from the top of
// the text, each line's height and its paragraph's leading added).
struct TextParagraphStart {
    uint32_t line;
    uint32_t offset;
    int64_t y;
};

struct TextModel {
    lqCore* player;
    DisplayObject* owner;  // null for a measuring model
    MovieStream* movie;    // the movie whose fonts embedded text uses; may be null
    CharFormat default_char;
    ParaFormat default_para;
    CharFormat* char_formats;
    ParaFormat* para_formats;
    uint8_t char_count, char_capacity;
    uint8_t para_count, para_capacity;
    TextParagraph** paragraphs;
    uint32_t paragraph_count, paragraph_capacity;
    // Free slots before paragraphs[0] in the array's block (paragraph_capacity counts from
    // paragraphs[0]): paragraphs put in at the start move no others.
    uint32_t paragraph_front;
    int32_t scroll;  // first visible line, 1-based
    int32_t maxscroll;
    int32_t bottom_lines;
    int32_t hscroll;  // pixels
    int32_t maxhscroll;
    uint32_t last_drag_step;
    BoundsRect rect;  // twips, field space
    uint8_t version;
    uint16_t max_chars;
    int8_t clip_method;
    uint8_t valign;
    uint8_t auto_size;       // 0 none, 1 left, 2 center, 3 right
    uint8_t word_wrap_unit;  // 0 player setting, 1 char, 2 word
    uint32_t flags;
    uint8_t background[4];
    uint8_t border[4];
    // Player settings the model follows (PXExt): the caret and a trailing empty paragraph in
    // dynamic fields, and word breaks when the field does not choose.
    uint8_t show_cursor_of_dynamic_text;
    uint8_t break_by_word;
    // The script variable the field shows (its entry lists this record); busy while the engine
    // itself stores into the variable or the variable into the field, so neither echoes back.
    BoundTextField binding;
    uint8_t binding_busy;
    // The variable was set and the net stopped the field's taking its value (or the host call
    // was stopped before it came to this field): the field takes it when next read or drawn
    // (text_model_catch_up), so that the fields bound to a variable all show its value.
    uint8_t binding_stale;
    // Matrix and quality shift of the last layout (device fonts are measured at that scale).
    AffineMatrix layout_matrix;
    uint8_t layout_shift;
    uint8_t layout_has_matrix;
    // Set by the layout when every paragraph is laid out, with the start of each paragraph (and
    // one past the last) in `starts`; cleared by every change of the paragraphs, their text or
    // their formats. While set, the layout has nothing to redo and the queries find a line or a
    // character by a binary search instead of walking the paragraphs before it.
    uint8_t layout_current;
    TextParagraphStart* starts;  // paragraph_count + 1 entries while layout_current
    TextRenderCache render_cache;
    // Kept across edits, unlike the layout's records: the characters of the whole text (while
    // length_known), and where each of the first `offsets_valid` paragraphs starts among them. An
    // edit keeps the starts of the paragraphs before it and corrects the length by what it changed;
    // any other change of the paragraphs forgets both (text_layout_stale), and the next query finds
    // them again as far as it needs.
    mutable uint32_t* offsets;
    mutable uint32_t offsets_valid, offsets_capacity;
    mutable uint32_t length;
    mutable uint8_t length_known;
    // The paragraph with a gap (TextParagraph::gap), or null.
    mutable TextParagraph* gapped;
};

// --- Model (creation, tables, paragraphs) ------------------------------------------------------------

void text_model_init(TextModel* model, DisplayObject* owner, lqCore* player);
// The settings a field takes from its edit-text character (null: a field made by script, read-only
// in "Times New Roman" at 12 pixels, black, in the running content version): default character
// and paragraph formats, the embedded font, the flag word, rectangle, maxChars and the version of
// the character's movie. Called once after text_model_init.
void text_model_setup(TextModel* model, const EditTextCharacter* character);
// Frees paragraphs, tables and formats; the model is empty (and may be initialised again).
void text_model_free(TextModel* model);
void text_model_release_formats(TextModel* model, bool free_table);
uint8_t char_format_table_add(TextModel* model, const CharFormat* format);
uint8_t para_format_table_add(TextModel* model, const ParaFormat* format);
void text_model_reset_formats(TextModel* model);
// Applies the record to characters start .. start + count - 1. The walk of the characters (each
// stepped by `meter` when given) only looks: once it is done, the new indexes are set in one pass
// that is never cut short, so a walk the host call's stop ends leaves the field as it was (false).
bool text_model_apply_format(TextModel* model, uint32_t start, uint32_t count, const TextFormatRecord* record,
                             WorkMeter* meter = nullptr);
// Fills the record with the format common to characters start .. start + count - 1; false when
// `meter` ended the walk (the record then says nothing).
bool text_model_get_format(TextModel* model, uint32_t start, uint32_t count, TextFormatRecord* record,
                           WorkMeter* meter = nullptr);
void text_set_color(TextModel* model, uint32_t rgb);
// The format of a character index byte (index 0, or the default format when the table is empty).
const CharFormat* text_char_format(const TextModel* model, uint8_t index);
const ParaFormat* text_para_format(const TextModel* model, uint8_t index);
// Characters of the whole text, line breaks included.
uint32_t text_length(const TextModel* model);
// The same, each paragraph walked a step of `meter`; false when it ended the walk.
bool text_length_looking(const TextModel* model, WorkMeter* meter, uint32_t* length);
// The layout is no longer current, nor the length and the paragraph starts: a paragraph, its text
// or a format changed.
inline void text_layout_stale(TextModel* model) {
    model->layout_current = 0;
    model->offsets_valid = 0;
    model->length_known = 0;
}
// Closes the gap an edit left in a paragraph (TextParagraph::gap): every reader of the characters
// calls it first. Moves the characters after the gap, nothing more.
void text_model_settle(const TextModel* model);
// The paragraph holding character `index` and the offset in it (*found false when the index lies
// beyond the text), from the starts kept across edits: a binary search among those known, then a
// walk on from the last known, each paragraph passed a step of `meter`, which records the starts
// it passes. False once the meter ended the walk.
bool text_locate(const TextModel* model, uint64_t index, WorkMeter* meter, bool* found, uint32_t* paragraph,
                 uint32_t* offset);
// The paragraph holding field line `line` (by_line) or character `index` (otherwise) and where
// it starts; paragraph_count when there is none. A binary search while the layout is current,
// else a walk over the paragraphs before it.
uint32_t text_find_paragraph(const TextModel* model, uint64_t at, bool by_line, TextParagraphStart* start);
// Lines of the whole text as laid out.
uint64_t text_line_total(const TextModel* model);
// Whether a read-only field keeps the caret's empty last paragraph and shows the caret, and
// whether wrapping breaks at words when the field chose no unit: the model's own setting, or the
// player's (PXExt.showCursorOfDynamicText, PXExt.breakByWord) as it stands now.
bool text_caret_in_read_only(const TextModel* model);
bool text_break_by_word(const TextModel* model);
// Marks the owner for redraw (and nothing for a measuring model).
void text_model_invalidate(TextModel* model);

// The per-character copies of these (text, format indexes, layout) are passes of `meter` when
// given: a pass it ends gives null or false, and the caller keeps nothing the call made.
TextParagraph* paragraph_create(lqCore* player, const char16_t* begin, uint32_t count, WorkMeter* meter = nullptr);
void paragraph_free(TextParagraph* paragraph);
bool paragraph_append(TextParagraph* paragraph, lqCore* player, const char16_t* begin, uint32_t count,
                      WorkMeter* meter = nullptr);
// Appends `count` characters with their format indexes (null: all `format`) and layout sizes
// (null: none yet).
bool paragraph_append_from(TextParagraph* paragraph, lqCore* player, const char16_t* text, const uint8_t* formats,
                           uint8_t format, const int32_t* layout, uint32_t count, WorkMeter* meter);
bool paragraph_insert(TextParagraph* paragraph, lqCore* player, uint32_t at, uint8_t format, const char16_t* begin,
                      uint32_t count);
void paragraph_delete_range(TextParagraph* paragraph, lqCore* player, uint32_t from, uint32_t to);
// The range the next layout measures again, from the paragraph's own, once `deleted` of its
// characters at `at` gave way to `count` others (and, with `rest_moved`, the characters after
// them came from another paragraph): those before `at` keep their sizes.
void paragraph_relayout_edit(TextParagraph* paragraph, uint32_t at, uint32_t deleted, uint32_t count, bool rest_moved);
// Room in the paragraph array for one more; false when it could not grow.
bool text_paragraphs_room(TextModel* model);
// Room in the paragraph array for `total` paragraphs; false when it could not grow.
bool text_paragraphs_reserve(TextModel* model, uint64_t total);
// Room for paragraphs from .. to - 1 to give way to `count` new ones (text_paragraphs_splice),
// moving the fewer of the paragraphs before and after them; false when the array could not grow.
bool text_paragraphs_splice_room(TextModel* model, uint32_t from, uint32_t to, uint32_t count);
// Puts `count` paragraphs in place of paragraphs from .. to - 1 (which the caller freed) after
// text_paragraphs_splice_room said yes; never fails.
void text_paragraphs_splice(TextModel* model, uint32_t from, uint32_t to, TextParagraph* const* list, uint32_t count);
// Replaces `deleted` characters at `at` of the model's paragraph `index` with `count` characters
// of `text` in format `format`, in place: the paragraph's gap is moved to `at` a piece at a time
// (each a step of `meter`; a stop there changes nothing the text says) and the edit is made in
// it. False (nothing changed) when the meter ended the move or the heap had no room.
bool text_paragraph_edit(TextModel* model, uint32_t index, uint32_t at, uint32_t deleted, const char16_t* text,
                         uint32_t count, uint8_t format, WorkMeter* meter);
// Room in the paragraph's per-character arrays for `total` characters; false when one could not
// grow.
bool paragraph_reserve(TextParagraph* paragraph, lqCore* player, uint64_t total);
TextParagraph* text_add_paragraph(TextModel* model);
void text_model_free_paragraphs(TextModel* model, bool free_array);

// Variable binding: the field shows the member entry's value and stores its text into it.
// Binding to null unbinds; a model is unbound when it is freed or the member goes away.
void text_model_bind_variable(TextModel* model, MemberEntry* entry);
// After the text changed: the variable takes the field's text (htmlText for an HTML field). When
// the net stops the read of the text, the variable keeps its value and the field takes it again
// (text_model_catch_up).
void text_model_sync_variable(TextModel* model);
// After the variable changed: the field takes its value as text (undefined gives "").
void text_update_from_variable(TextModel* model);
// A field whose taking of its variable's value a stop cut short takes it now (a stop again
// leaves it to the next time); without `runs_script`, only a value whose text runs no script (not
// an object's).
void text_model_catch_up(TextModel* model, bool runs_script);

// --- Text in and out ---------------------------------------------------------------------------------

// Bytes are script strings: UTF-8 for content version 6 and later, else the device code page.
// A set reads the new text beside the old, which it keeps aside until the read is whole: a read
// the host call's net ends lets what it made go, and the field keeps its old text and formats.
void text_set_plain(TextModel* model, const char* bytes, uint32_t length);
ScriptString* text_get_plain(TextModel* model);
void text_set_html(TextModel* model, const char* bytes, uint32_t length);
ScriptString* text_get_html(TextModel* model);
void text_append(TextModel* model, const char* bytes, uint32_t length);
// The same with UTF-16 text (the reader's pieces, the host's edits).
void text_append_utf16(TextModel* model, const char16_t* text, uint32_t count);
// Script bytes (as text_set_plain reads them) to a new engine-heap UTF-16 buffer the caller frees
// with heap_free_block; null with *count 0 for empty text or on shortage, and once `meter` (a
// step for each piece of the bytes converted) ended the conversion.
char16_t* text_to_utf16(TextModel* model, const char* bytes, uint32_t length, uint32_t* count,
                        WorkMeter* meter = nullptr);

// --- Layout ------------------------------------------------------------------------------------------

// Lays out at the scale of `matrix` (twips to sub-pixels, with quality shift) or, for null, at one
// pixel per 20 twips.
void text_relayout(TextModel* model, const AffineMatrix* matrix, int quality_shift);
void text_metrics(const TextModel* model, int32_t* lines, int32_t* widest, int32_t* height, bool margins);
int32_t text_line_start_x(const TextLine* line, const BoundsRect& inner, const ParaFormat* para, int32_t hscroll,
                          bool first_line);
// getTextExtent: sizes in pixels of the text in a temporary field with the record's format.
void text_extent(const TextFormatRecord* record, const char* bytes, uint32_t length, int32_t width, int32_t* out_width,
                 int32_t* out_height, int32_t* ascent, int32_t* descent, lqCore* player);

// --- Editing and queries -------------------------------------------------------------------------------

// Replaces characters begin .. end - 1 with `count` UTF-16 characters. The paragraphs that change
// are made anew beside the old ones, each copy and scan a step toward the host call's net, and
// take their place only when they are whole: a replacement the net stops, or one the heap has no
// room for, changes nothing.
void text_replace_range(TextModel* model, uint32_t begin, uint32_t end, const char16_t* text, uint32_t count);
// Scrolls so that the character at `index` is visible (caret style 1 includes the character).
void text_scroll_to_caret(TextModel* model, uint32_t index, int caret_style);
// Index under a point in field twips (already mapped), or -1.
int32_t text_char_at_field_point(TextModel* model, int32_t px, int32_t py);
// URL of the link under a point in field twips, or null (borrowed).
const ScriptString* text_link_at_field_point(TextModel* model, int32_t px, int32_t py);
int32_t text_width_px(const TextModel* model);
// The position queries step through the lines and characters before the one asked for; each
// step is counted by `meter` when given (the script that asks), which also ends the walk once the
// host call must stop (the answer is then the one for nothing found).
int32_t text_char_x_in_line(const TextModel* model, int32_t line, int32_t column, WorkMeter* meter = nullptr);
bool text_char_bounds(const TextModel* model, uint32_t index, BoundsRect* out, WorkMeter* meter = nullptr);
bool text_line_of_char(const TextModel* model, uint32_t index, int32_t* line, int32_t* column,
                       WorkMeter* meter = nullptr);

// The stage's caret and selection as the caret operations see them (fields of its focus state).
struct TextCaret {
    uint32_t begin;
    uint32_t end;         // the caret is here
    uint8_t editing;      // the stage is editing text in this field
    uint8_t caret_style;  // 1 underline caret
};

// Key movement: direction 1 one character left, 2 one right; the selection collapses onto the new
// index, the field scrolls to it and the host editor's selection follows.
void text_move_caret(TextModel* model, TextCaret* caret, int direction);
// One step of selecting with the stylus held down (x, y in stage pixels), at most every 200 ms.
void text_drag_select_step(TextModel* model, TextCaret* caret, int32_t x, int32_t y);
// The index under a point in canvas sub-pixels (through the owner's device matrix), or -1.
int32_t text_char_at_point(TextModel* model, int32_t x, int32_t y);
// The URL of the link under a point in canvas sub-pixels, or null (borrowed from the format).
const ScriptString* text_link_at_point(TextModel* model, int32_t x, int32_t y);

// --- Native text entry ------------------------------------------------------------------------------

// Input-type bits handed to the host editor: the classes of characters it lets through.
constexpr uint32_t TEXT_INPUT_DIGITS = 0x10000;
constexpr uint32_t TEXT_INPUT_UPPER = 0x20000;
constexpr uint32_t TEXT_INPUT_LOWER = 0x40000;
constexpr uint32_t TEXT_INPUT_HANGUL = 0x80000;
constexpr uint32_t TEXT_INPUT_ANY = 0x1F0000;
// Option bits of the request beside LQ_INPUTTEXT_HAS_MAX_LENGTH (4): the field's password and
// multiline flags at their flag-word positions, the paragraph alignment in bits 8-15 and the
// input type in bits 16-20.
constexpr uint32_t TEXT_INPUT_PASSWORD = TEXT_FLAG_PASSWORD;
constexpr uint32_t TEXT_INPUT_MULTILINE = TEXT_FLAG_MULTILINE;

// The input type of a restrict text (script bytes; null for none): a byte search for the ranges
// "0-9", "A-Z", "a-z" and the Hangul jamo and syllable ranges; a leading "^" inverts the sum within
// TEXT_INPUT_ANY. No text gives TEXT_INPUT_ANY.
// Each piece of the text searched is a step of `meter` when given; once it ends the search, the
// answer means nothing (the caller sees meter->stopped()).
uint32_t text_restrict_input_type(const char* bytes, uint32_t length, WorkMeter* meter = nullptr);
// Keeps the characters of `text` that the restrict text `rules` (UTF-16) lets in, in place, an
// ASCII letter kept out turned into its other case when that one is let in; the count kept. Null
// rules keep everything.
uint32_t text_restrict_filter(const char16_t* rules, uint32_t rule_count, char16_t* text, uint32_t count);
// Asks the host to start native text entry on the field with its text, area, font, colour,
// maximum length (maxChars when set) and options; the host's answer, -1 when it has none. When the
// host accepts, the default format is applied to the whole text (the host edits plain text).
int32_t text_input_begin(TextModel* model, uint32_t input_type);

// --- Drawing -------------------------------------------------------------------------------------------

// What the stage's focus state says about this field.
struct TextSelection {
    uint32_t begin;
    uint32_t end;
    uint8_t show_selection;  // begin != end draws the black box
    uint8_t show_caret;      // the caret is drawn at `end`
    uint8_t caret_style;     // 1 underline caret
    uint8_t focus_overlay;   // the field gets the focus overlay
};

// Where text_render puts what it builds: the rasterizer of the pass (begun on its target) and the
// edge and paint lists the caller frees after the pass (a display object's cache lists).
struct TextRenderTarget {
    Rasterizer* rasterizer;
    Edge** edges;
    RasterPaint** paints;
    uint8_t to_bitmap;
    RasterPaint* mask;  // the clip paint of the masks around the field, or null
};

// Draws the field with `matrix` (field twips to canvas sub-pixels) and the colour transform (may be
// null). Embedded text, background, border, selection box and caret become edges on the target's
// lists and are added to the rasterizer; device text is drawn by the host after the rasterizer
// put everything beneath it on the target.
void text_render(TextModel* model, const TextRenderTarget* target, const AffineMatrix& matrix, const CxForm* cx,
                 const TextSelection* selection);
// Screen passes of an embedded-font field: when the target's lists still hold what the last
// text_render of the model left there for the same matrix, colour transform and selection, those
// edges are added to the rasterizer again (under the target's mask) and the answer is true; false
// means the caller draws the field with text_render.
bool text_render_cached(TextModel* model, const TextRenderTarget* target, const AffineMatrix& matrix, const CxForm* cx,
                        const TextSelection* selection);
// The owner's lists are about to hold something else: the cached layers are no longer there.
void text_render_cache_forget(TextModel* model);
