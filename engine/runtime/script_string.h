// Script strings: reference-counted byte strings in the engine heap, never interned.
//
// Text is raw bytes in the encoding of the active version profile (double-byte code page up to
// content version 5, UTF-8 from 6), always followed by a zero byte. Sharing happens only by
// counting references: every holder owns one and releases it once.
#pragma once

#include <cstddef>
#include <cstdint>

struct EngineHeap;
struct ScriptRuntime;
class WorkMeter;

struct ScriptString {
    // 32 bits rather than the device's 16: a wrapped count would free a string that is still
    // held (one string can sit in tens of thousands of array elements).
    uint32_t refcount;
    uint16_t name_hash;  // low 16 bits of name_hash(); valid once the string names a member, or
                         // when `flags` has STRING_NAME_HASHED
    uint16_t flags;      // STRING_*
    uint32_t length;     // bytes, without the terminating zero
    // Bytes of text storage after the header (the zero byte included). The device counted its
    // 12-byte header in; here the header (32 bytes) is allocated on top, so the sizes the
    // growth rules compute (length + 16 rounded to a power of two) keep their slack.
    uint32_t capacity;
    // What the character walks learnt (valid while `flags` has STRING_CHARS_KNOWN): the
    // characters and the bytes before the first zero byte, and the last character position looked
    // up (its index and the byte offset where it starts), from which the next look-up walks.
    uint32_t chars;
    uint32_t text_bytes;
    uint32_t cursor_char;
    uint32_t cursor_byte;
};

// name_hash holds the hash of the current text. Set by string_name_hash16; cleared when the text
// changes in place (an unshared string growing by an append).
constexpr uint16_t STRING_NAME_HASHED = 1;
// What a variable name's text holds of the target-path separators, learnt by the first lookup
// that scans it: SEPARATORS_KNOWN says the two bits below it are valid for the current text
// (which then holds no zero byte before its end).
constexpr uint16_t STRING_SEPARATORS_KNOWN = 2;
constexpr uint16_t STRING_HAS_PATH_SEPARATOR = 4;  // a ":" or a "/"
constexpr uint16_t STRING_HAS_DOT = 8;
// The character fields are valid. Counts of text that is all ASCII (no byte of 0x80 or more
// before the first zero) hold in both encodings; other counts hold in the encoding of
// STRING_CHARS_UTF8 only.
constexpr uint16_t STRING_CHARS_KNOWN = 16;
constexpr uint16_t STRING_CHARS_UTF8 = 32;
constexpr uint16_t STRING_ALL_ASCII = 64;
// Every character start can be told from the bytes around it, so a position is found walking
// backward as well: UTF-8 whose multi-byte characters go on with bytes 0x80-0xBF only and that
// has no other such byte; code-page text whose second bytes are all 0x80 or more and that does
// not end in a lone lead byte.
constexpr uint16_t STRING_STEPS_BACK = 128;
constexpr uint16_t STRING_CHAR_FACTS = STRING_CHARS_KNOWN | STRING_CHARS_UTF8 | STRING_ALL_ASCII | STRING_STEPS_BACK;
// Everything learnt about the text, forgotten together when the text changes in place (but for
// the character facts, which a text growing in place brings up to its new end where they hold).
constexpr uint16_t STRING_TEXT_FACTS =
    STRING_NAME_HASHED | STRING_SEPARATORS_KNOWN | STRING_HAS_PATH_SEPARATOR | STRING_HAS_DOT | STRING_CHAR_FACTS;

constexpr uint32_t SCRIPT_STRING_HEADER = sizeof(ScriptString);
static_assert(SCRIPT_STRING_HEADER == 32);

inline char* string_bytes(ScriptString* s) { return reinterpret_cast<char*>(s + 1); }
inline const char* string_bytes(const ScriptString* s) { return reinterpret_cast<const char*>(s + 1); }

// New string of `length` bytes (copied when `bytes` is given), count 1; null when the heap is
// exhausted. Capacity: the smallest power of two that is at least length + 16.
ScriptString* string_new(const char* bytes, uint32_t length, EngineHeap* heap);
// The same from a text ending in a zero byte.
// string_new whose copy looks at `meter` (null: none): null as well once it ends the copy.
ScriptString* string_new_looking(const char* bytes, uint32_t length, EngineHeap* heap, WorkMeter* meter);
ScriptString* string_from_cstr(const char* text, EngineHeap* heap);

// Adds one reference and returns the string (null passes through).
inline ScriptString* string_retain(ScriptString* s) {
    if (s != nullptr) s->refcount += 1;
    return s;
}
// Gives the block of a string whose last reference went back to its heap.
void string_free(ScriptString* s);
// Drops one reference; the block goes back to its heap at 0. Null is ignored.
inline void string_release(ScriptString* s) {
    if (s != nullptr && --s->refcount == 0) string_free(s);
}

// Plain heap copy of a zero-ended text (no string header); free with heap_free_block.
char* cstr_dup(const char* text, EngineHeap* heap);

// One-character string of `code`: UTF-8 bytes, or one or two code-page bytes (high first).
ScriptString* string_from_char_code(uint32_t code, bool utf8, EngineHeap* heap);

// New strings of [start, start + count) after clamping (negative start -> 0, start past the
// end -> end, negative or overlong count -> to the end); counted in bytes, code-page
// characters or UTF-8 characters.
ScriptString* string_substring_bytes(const ScriptString* s, int32_t start, int32_t count, EngineHeap* heap);
ScriptString* dbcs_substring(const ScriptString* s, int32_t start, int32_t count, EngineHeap* heap);
ScriptString* utf8_substring(const ScriptString* s, int32_t start, int32_t count, EngineHeap* heap);

// Character positions of a string in one encoding (UTF-8 when `utf8`, else the code page),
// counted once and kept with the string: text that is all ASCII indexes directly, other text
// walks from the nearest of its start, its end and the last position looked up. Each adds the
// bytes it stepped through to *walked. They agree with the walks of the functions below. A walk
// that `meter` ends (the player stopped) learns and keeps nothing: the value it returns is 0, or
// null, and the caller looks at the meter.
// Characters of the text up to its first zero byte.
uint32_t string_char_total(ScriptString* s, bool utf8, size_t* walked, WorkMeter* meter = nullptr);
// Bytes of the text up to its first zero byte.
uint32_t string_text_bytes(ScriptString* s, bool utf8, size_t* walked, WorkMeter* meter = nullptr);
// Byte offset where character `index` starts; the end of the text from the last character on.
uint32_t string_char_offset(ScriptString* s, bool utf8, uint32_t index, size_t* walked, WorkMeter* meter = nullptr);
// Records that character `index` starts at `offset` (found by a walk of the caller's own), so
// that the next look-up walks from there.
void string_char_note(ScriptString* s, bool utf8, uint32_t index, uint32_t offset);
// New string of characters [start, start + count) clamped as the substring functions below do.
ScriptString* string_char_substring(ScriptString* s, bool utf8, int64_t start, int64_t count, EngineHeap* heap,
                                    size_t* walked, WorkMeter* meter = nullptr);

uint32_t dbcs_char_count(const char* text);
uint32_t utf8_char_count(const char* text);
const char* dbcs_char_skip(const char* text, uint32_t n);
const char* utf8_char_skip(const char* text, uint32_t n);

// The walks look at `meter` (null: none) and make nothing once it ends them (null).
ScriptString* url_encode(const ScriptString* s, bool space_as_plus, EngineHeap* heap, WorkMeter* meter = nullptr);
ScriptString* url_decode(const ScriptString* s, EngineHeap* heap, WorkMeter* meter = nullptr);
// url_encode with space as "+", after conversion to the device code page when the player's
// System.useCodepage flag is on. New reference, or null.
ScriptString* url_encode_variable(ScriptString* s, ScriptRuntime* runtime);
// Converted from UTF-8 to the device code page when System.useCodepage is on, otherwise the
// same string with one more reference.
ScriptString* string_to_native(ScriptString* s, ScriptRuntime* runtime);

// Escaped copy, or the same string with one more reference when nothing needs escaping; the
// walks look at `meter` (null: none) and make nothing once it ends them (null).
ScriptString* xml_escape(ScriptString* s, EngineHeap* heap, WorkMeter* meter = nullptr);
ScriptString* xml_unescape(const ScriptString* s, EngineHeap* heap, WorkMeter* meter = nullptr);

// Appends to the string held in *place (which may be null: an empty text). Grows in place only
// while the string is unshared and large enough; otherwise the holder gets a new block and its
// old reference is dropped. 1 on success, 0 when memory ran out (*place unchanged).
int string_append(ScriptString** place, const ScriptString* tail, EngineHeap* heap);
int string_append_bytes(ScriptString** place, const char* bytes, uint32_t count, EngineHeap* heap);
// string_append whose copies look at `meter` (null: none): 0 as well once it ends them, the
// holder's string left as it was.
int string_append_looking(ScriptString** place, const ScriptString* tail, EngineHeap* heap, WorkMeter* meter);
// The same for `count` bytes.
int string_append_bytes_looking(ScriptString** place, const char* bytes, uint32_t count, EngineHeap* heap,
                                WorkMeter* meter);
// Appends to `s` itself when its block has room for the bytes and the usual slack of 16; 0 when it
// has not (s unchanged). The caller vouches that no other holder may see the change: s is
// unshared, or its other holder is about to be overwritten with s. The character count and the
// cursor kept go on to the new end, counting the appended bytes only.
int string_grow_in_place(ScriptString* s, const char* bytes, uint32_t count);
// string_grow_in_place by a pass that looks at `meter` (null: none): 0 as well once it ends the
// pass, `s` then as it was.
int string_grow_in_place_looking(ScriptString* s, const char* bytes, uint32_t count, WorkMeter* meter);
// Appends name "=" value "&".
int string_append_pair(ScriptString** place, const ScriptString* name, const ScriptString* value, EngineHeap* heap);

// How many leading bytes of `a` and `b` (at most `n`) are alike, compared a block at a time as
// memcmp reads them: the bytes a comparison of the two reads is this and the one that differs.
size_t bytes_alike(const char* a, const char* b, size_t n);
int string_equals_cstr(const ScriptString* s, const char* text);
int string_equals_cstr_nocase(const ScriptString* s, const char* text);
int string_equals(const ScriptString* a, const ScriptString* b);

// (length + 1) UTF-16 units from the heap holding the decoded text and a terminating zero;
// *out_length = length + 1. 0 when the buffer could not be had (*out_buffer null).
int utf8_to_ucs2_alloc(ScriptRuntime* runtime, const char* bytes, uint32_t length, char16_t** out_buffer,
                       uint32_t* out_length);

// Space, tab, carriage return, line feed: the blanks the number parser skips.
bool char_is_space(uint8_t c);

// The case-folding member-name hash (upper-case fold, one-at-a-time mixing).
uint32_t name_hash(const char* name);
inline uint16_t name_hash16(const char* name) { return static_cast<uint16_t>(name_hash(name)); }
// name_hash of the text's bytes up to its first zero byte and at most `length` of them, hashed a
// piece of WorkMeter::kPassBytesPerStep bytes at a time, each piece after the first a step of
// `meter` (null: none): false once the meter ends the pass, with nothing kept. *bytes: the bytes
// hashed.
bool name_hash_looking(const char* text, uint32_t length, WorkMeter* meter, uint32_t* hash, uint32_t* bytes);
// Whether the first `n` bytes of `a` and `b` are alike (ASCII letters folded when `caseless`, as
// the caseless name comparison folds them), compared a piece of WorkMeter::kPassBytesPerStep bytes
// at a time, each piece after the first a step of `meter` (null: none); false as well once the
// meter ends the comparison (the caller asks the meter which).
bool bytes_equal_looking(const char* a, const char* b, size_t n, bool caseless, WorkMeter* meter);
// The order of the texts of `a` and `b` up to their first zero bytes, as strcmp orders them (ASCII
// letters folded to lower case first, as strcasecmp folds them in the C locale, when `caseless`):
// negative, 0 or positive. Compared a piece of WorkMeter::kPassBytesPerStep bytes at a time, each
// piece after the first a step of `meter` (null: none), in the loop "text.compare"; 0 as well once
// the meter ends the comparison (the caller asks the meter which).
int32_t text_order_looking(const ScriptString* a, const ScriptString* b, bool caseless, WorkMeter* meter);
// The 16-bit member-name hash of the string's text (up to its first zero byte), computed once and
// kept with the string: a literal that names a variable is hashed once, not at every lookup.
inline uint16_t string_name_hash16(ScriptString* s) {
    if ((s->flags & STRING_NAME_HASHED) == 0) {
        s->name_hash = name_hash16(string_bytes(s));
        s->flags |= STRING_NAME_HASHED;
    }
    return s->name_hash;
}

// Full 32-bit hashes of the special link names.
constexpr uint32_t NAME_HASH_PROTOTYPE = 0x9C8E5382u;
constexpr uint32_t NAME_HASH_PROTO = 0x851746FCu;
constexpr uint32_t NAME_HASH_CONSTRUCTOR = 0xDB62CF5Eu;
constexpr uint32_t NAME_HASH_CONSTRUCTOR2 = 0x0A42CF9Au;

// Holds one string reference for a scope; for temporaries on early-return paths.
class StringRef {
public:
    StringRef() = default;
    explicit StringRef(ScriptString* s) : s_(s) {}
    ~StringRef() { string_release(s_); }
    StringRef(const StringRef&) = delete;
    StringRef& operator=(const StringRef&) = delete;
    ScriptString* get() const { return s_; }
    ScriptString** place() { return &s_; }
    ScriptString* release() {
        ScriptString* s = s_;
        s_ = nullptr;
        return s;
    }
    void reset(ScriptString* s) {
        string_release(s_);
        s_ = s;
    }
    explicit operator bool() const { return s_ != nullptr; }

private:
    ScriptString* s_ = nullptr;
};
