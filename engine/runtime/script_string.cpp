#include "runtime/script_string.h"

#include <cstring>

#include "runtime/heap.h"
#include "runtime/runtime_context.h"
#include "runtime/script_runtime.h"
#include "runtime/utf8_codec.h"
#include "runtime/work_meter.h"

namespace {

// Heap requests are kept in 32 bits; a string whose block would not fit is refused.
constexpr uint64_t kMaxBlock = 0x7FFFFFF0u;

// The smallest power of two that is at least `need`; 0 when that is beyond what may be asked.
uint64_t pow2_at_least(uint64_t need) {
    uint64_t c = 16;
    while (c < need) {
        c <<= 1;
    }
    return c > kMaxBlock ? 0 : c;
}

ScriptString* string_alloc_block(uint64_t capacity, uint32_t length, EngineHeap* heap) {
    if (heap == nullptr || capacity == 0 || capacity > kMaxBlock || capacity < uint64_t{length} + 1) {
        return nullptr;
    }
    auto* s = static_cast<ScriptString*>(heap_alloc(heap, static_cast<size_t>(SCRIPT_STRING_HEADER + capacity)));
    if (s == nullptr) {
        return nullptr;
    }
    s->refcount = 1;
    s->name_hash = 0;
    s->flags = 0;
    s->length = length;
    s->capacity = static_cast<uint32_t>(capacity);
    s->chars = 0;
    s->text_bytes = 0;
    s->cursor_char = 0;
    s->cursor_byte = 0;
    string_bytes(s)[length] = 0;
    return s;
}

ScriptString* string_with_capacity(uint32_t length, uint64_t capacity, EngineHeap* heap) {
    return string_alloc_block(capacity, length, heap);
}

inline uint8_t fold_upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }
inline uint8_t fold_lower(uint8_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + 32) : c; }

int hex_value(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Bytes of the character whose lead byte is at p in code-page text (a lead byte followed by
// the terminating zero is a character of one byte).
inline uint32_t dbcs_step(const uint8_t* p) { return (*p >= 0x80 && p[1] != 0) ? 2 : 1; }

// Bytes of the UTF-8 character at p; a zero byte where a continuation byte should be ends the
// character there (the character still counts).
inline uint32_t utf8_step(const uint8_t* p) {
    uint32_t n = 1;
    if (*p >= 0xE0 && *p <= 0xEF) {
        n = 3;
    } else if (*p >= 0xC0 && *p <= 0xDF) {
        n = 2;
    }
    for (uint32_t i = 1; i < n; ++i) {
        if (p[i] == 0) {
            return i;
        }
    }
    return n;
}

using StepFn = uint32_t (*)(const uint8_t*);

ScriptString* substring_by(const ScriptString* s, int32_t start, int32_t count, EngineHeap* heap, StepFn step) {
    const auto* text = reinterpret_cast<const uint8_t*>(string_bytes(s));
    // Count the characters (bytes when step is null) up to the terminating zero.
    int64_t total = 0;
    if (step == nullptr) {
        total = s->length;
    } else {
        for (const uint8_t* p = text; *p != 0; p += step(p)) {
            ++total;
        }
    }
    int64_t from = start < 0 ? 0 : start;
    if (from > total) from = total;
    int64_t n = count;
    if (n < 0 || n > total - from) n = total - from;
    const uint8_t* a = text;
    const uint8_t* b;
    if (step == nullptr) {
        a = text + from;
        b = a + n;
    } else {
        for (int64_t i = 0; i < from && *a != 0; ++i) a += step(a);
        b = a;
        for (int64_t i = 0; i < n && *b != 0; ++i) b += step(b);
    }
    return string_new(reinterpret_cast<const char*>(a), static_cast<uint32_t>(b - a), heap);
}

const char* skip_by(const char* text, uint32_t n, StepFn step) {
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    for (uint32_t i = 0; i < n && *p != 0; ++i) {
        p += step(p);
    }
    return reinterpret_cast<const char*>(p);
}

uint32_t count_by(const char* text, StepFn step) {
    uint32_t n = 0;
    for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p != 0; p += step(p)) {
        ++n;
    }
    return n;
}

inline bool utf8_continuation(uint8_t c) { return c >= 0x80 && c <= 0xBF; }

// What a walk of the characters learns: their count up to the first zero byte, where that byte
// is, whether no byte before it is 0x80 or more, and whether the text can be walked backward.
struct CharWalk {
    uint32_t chars;
    uint32_t end;
    bool ascii;
    bool back;
};

// Goes on walking from character w->chars at byte w->end to the first zero byte; false once
// `meter` (null: none) ends the walk, *w then half learnt.
bool walk_chars(const uint8_t* text, bool utf8, CharWalk* w, WorkMeter* meter = nullptr) {
    const StepFn step = utf8 ? utf8_step : dbcs_step;
    const uint8_t* p = text + w->end;
    PassLook look(meter);
    for (; *p != 0; ++w->chars) {
        if (!look.goes_on(static_cast<size_t>(p - text))) return false;
        const uint32_t k = step(p);
        if (p[0] >= 0x80) w->ascii = false;
        if (utf8) {
            if (utf8_continuation(p[0])) w->back = false;
            for (uint32_t i = 1; i < k; ++i) w->back = w->back && utf8_continuation(p[i]);
        } else if (k == 2 ? p[1] < 0x80 : p[0] >= 0x80) {
            w->back = false;
        }
        p += k;
    }
    w->end = static_cast<uint32_t>(p - text);
    return true;
}

// Keeps what a walk learnt as the string's character facts in the encoding.
void keep_chars(ScriptString* s, bool utf8, const CharWalk& w) {
    uint16_t facts = STRING_CHARS_KNOWN | (utf8 ? STRING_CHARS_UTF8 : 0);
    if (w.ascii) {
        facts |= STRING_ALL_ASCII;
    } else if (w.back) {
        facts |= STRING_STEPS_BACK;
    }
    s->flags = static_cast<uint16_t>((s->flags & ~STRING_CHAR_FACTS) | facts);
    s->chars = w.chars;
    s->text_bytes = w.end;
}

// Counts the characters of the text up to its first zero byte in one encoding and learns whether
// it is all ASCII and whether it can be walked backward; the cursor goes to the start.
// False, with nothing learnt, once `meter` ends the walk.
bool learn_chars(ScriptString* s, bool utf8, size_t* walked, WorkMeter* meter) {
    const auto* text = reinterpret_cast<const uint8_t*>(string_bytes(s));
    size_t at = 0;
    for (;;) {
        const size_t piece_end = at + WorkMeter::kPassBytesPerStep;
        while (at < piece_end && text[at] != 0 && text[at] < 0x80) ++at;
        if (at < piece_end) break;
        if (meter != nullptr && !meter->step()) return false;
    }
    const auto ascii_run = static_cast<uint32_t>(at);
    CharWalk w{ascii_run, ascii_run, true, true};
    if (!walk_chars(text, utf8, &w, meter)) return false;
    keep_chars(s, utf8, w);
    s->cursor_char = 0;
    s->cursor_byte = 0;
    if (walked != nullptr) *walked += s->text_bytes;
    return true;
}

// Whether the character fields hold for the encoding.
bool chars_known(const ScriptString* s, bool utf8) {
    const uint16_t f = s->flags;
    return (f & STRING_CHARS_KNOWN) != 0 && ((f & STRING_ALL_ASCII) != 0 || ((f & STRING_CHARS_UTF8) != 0) == utf8);
}

bool know_chars(ScriptString* s, bool utf8, size_t* walked, WorkMeter* meter = nullptr) {
    if (chars_known(s, utf8)) return true;
    WorkMeter::Loop named(meter, "string.char_count");
    return learn_chars(s, utf8, walked, meter);
}

// Start of the character before the one at `offset` (above 0) in text that has
// STRING_STEPS_BACK: UTF-8 characters start at every byte but 0x80-0xBF there, and a code-page
// byte of 0x80 or more before a character start is a second byte.
uint32_t step_back(const ScriptString* s, bool utf8, uint32_t offset) {
    const auto* text = reinterpret_cast<const uint8_t*>(string_bytes(s));
    uint32_t b = offset - 1;
    if (utf8) {
        while (b > 0 && utf8_continuation(text[b])) --b;
    } else if (b > 0 && text[b] >= 0x80) {
        --b;
    }
    return b;
}

// Whether a character starts at byte q of the text whatever comes before the two bytes ahead of
// it: no character is longer than three bytes, and one that could cover byte q has a lead byte
// among those two (UTF-8 leads are 0xC0-0xEF; code-page leads are 0x80 and above, and those
// characters are two bytes long).
bool starts_for_sure(const uint8_t* text, uint32_t q, bool utf8) {
    auto lead = [utf8](uint8_t c) { return utf8 ? (c >= 0xC0 && c <= 0xEF) : c >= 0x80; };
    return q == 0 || (!lead(text[q - 1]) && (q < 2 || !lead(text[q - 2])));
}

// Byte offset of character `index`, walking back from character c at byte b (index < c). Text
// that cannot be stepped back a character at a time goes back to the nearest character start
// that the bytes alone tell and counts forward from there.
uint32_t walk_back(const ScriptString* s, bool utf8, uint32_t c, uint32_t b, uint32_t index, size_t* walked,
                   WorkMeter* meter) {
    const auto* text = reinterpret_cast<const uint8_t*>(string_bytes(s));
    const uint32_t from = b;
    PassLook look(meter);
    if ((s->flags & STRING_STEPS_BACK) != 0) {
        for (; c > index; --c) {
            if (!look.goes_on(from - b)) return b;
            b = step_back(s, utf8, b);
        }
        *walked += from - b;
        return b;
    }
    const StepFn step = utf8 ? utf8_step : dbcs_step;
    while (c > index) {
        if (!look.goes_on(from - b)) return b;
        uint32_t q = b - 1;
        while (!starts_for_sure(text, q, utf8)) --q;
        if (q == 0) {
            *walked += b;
            c = 0;
            b = 0;
            break;
        }
        uint32_t k = 0;
        for (uint32_t p = q; p < b; p += step(text + p)) ++k;
        *walked += 2 * size_t{b - q};
        c -= k;
        b = q;
    }
    const uint32_t back_to = b;
    PassLook ahead(meter);
    for (; c < index; ++c) {
        if (!ahead.goes_on(b - back_to)) return b;
        b += step(text + b);
    }
    *walked += b - back_to;
    return b;
}

// Bytes a character whose lead byte is c would take if nothing cut it short.
inline uint32_t full_step(uint8_t c, bool utf8) {
    if (!utf8) return c >= 0x80 ? 2 : 1;
    return (c >= 0xE0 && c <= 0xEF) ? 3 : ((c >= 0xC0 && c <= 0xDF) ? 2 : 1);
}

// How far back from the end of the old text a character start is looked for before the facts are
// given up: the append must cost about what its copy costs.
constexpr uint32_t kExtendReach = 16;

// Brings the character facts `kept` (learnt of the first `old_len` bytes) up to the text that grew
// in place after them, walking only the bytes from the last character of the old text on. That
// character may have been cut short by the old end (a lead byte whose next byte was the
// terminating zero) and now takes in appended bytes, so the walk restarts at its start. Where no
// character start near the old end is known, the facts stay forgotten.
void extend_chars(ScriptString* s, uint16_t kept, uint32_t old_len) {
    if (s->text_bytes < old_len) {
        // The old text holds a zero byte: nothing after it counts, and the bytes before it stay.
        s->flags |= kept;
        return;
    }
    const auto* text = reinterpret_cast<const uint8_t*>(string_bytes(s));
    const bool utf8 = (kept & STRING_CHARS_UTF8) != 0;
    // Character c starts at byte b of the old text, and the walk of the grown text goes on from there.
    uint32_t c = s->chars;
    uint32_t b = old_len;
    if ((kept & STRING_ALL_ASCII) == 0) {
        // A character start at most a few bytes before the old end (the old end itself only when
        // the bytes tell that no character ran into it).
        uint32_t from = old_len;
        if ((kept & STRING_STEPS_BACK) != 0) {
            from = step_back(s, utf8, old_len);
        } else {
            const uint32_t floor = old_len > kExtendReach ? old_len - kExtendReach : 0;
            const bool cursor_inside = s->cursor_byte < old_len;
            while (!starts_for_sure(text, from, utf8)) {
                if (cursor_inside && from <= s->cursor_byte) {
                    from = s->cursor_byte;
                    break;
                }
                if (from == floor) return;
                --from;
            }
        }
        uint32_t last = from;
        while (last < old_len && last + full_step(text[last], utf8) < old_len) last += full_step(text[last], utf8);
        if (last < old_len && last + full_step(text[last], utf8) > old_len) {
            c = s->chars - 1;
            b = last;
        }
    }
    const bool ascii = (kept & STRING_ALL_ASCII) != 0;
    CharWalk w{c, b, ascii, ascii || (kept & STRING_STEPS_BACK) != 0};
    walk_chars(text, utf8, &w);
    keep_chars(s, utf8, w);
    // A cursor inside the character the appended bytes completed goes back to its start.
    if (s->cursor_byte > b) {
        s->cursor_char = c;
        s->cursor_byte = b;
    }
}

bool url_keeps(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
           c == '.' || c == '_';
}

const char* xml_entity(uint8_t c) {
    switch (c) {
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '&':
            return "&amp;";
        case '\'':
            return "&apos;";
        case '"':
            return "&quot;";
        default:
            return nullptr;
    }
}

}  // namespace

ScriptString* string_new(const char* bytes, uint32_t length, EngineHeap* heap) {
    ScriptString* s = string_alloc_block(pow2_at_least(uint64_t{length} + 16), length, heap);
    if (s != nullptr && bytes != nullptr && length != 0) {
        std::memcpy(string_bytes(s), bytes, length);
    }
    return s;
}

ScriptString* string_from_cstr(const char* text, EngineHeap* heap) {
    if (text == nullptr) text = "";
    size_t n = std::strlen(text);
    if (n > kMaxBlock) return nullptr;
    return string_new(text, static_cast<uint32_t>(n), heap);
}

void string_free(ScriptString* s) { heap_free_block(s); }

char* cstr_dup(const char* text, EngineHeap* heap) {
    if (text == nullptr || heap == nullptr) return nullptr;
    size_t n = std::strlen(text);
    auto* out = static_cast<char*>(heap_alloc(heap, n + 1));
    if (out != nullptr) std::memcpy(out, text, n + 1);
    return out;
}

ScriptString* string_from_char_code(uint32_t code, bool utf8, EngineHeap* heap) {
    uint8_t b[3];
    uint32_t n;
    if (utf8) {
        if (code < 0x80) {
            b[0] = static_cast<uint8_t>(code);
            n = 1;
        } else if (code <= 0x7FF) {
            b[0] = static_cast<uint8_t>(0xC0 | (code >> 6));
            b[1] = static_cast<uint8_t>(0x80 | (code & 0x3F));
            n = 2;
        } else {
            b[0] = static_cast<uint8_t>(0xE0 | ((code >> 12) & 0x0F));
            b[1] = static_cast<uint8_t>(0x80 | ((code >> 6) & 0x3F));
            b[2] = static_cast<uint8_t>(0x80 | (code & 0x3F));
            n = 3;
        }
    } else if (code < 0x100) {
        b[0] = static_cast<uint8_t>(code);
        n = 1;
    } else {
        b[0] = static_cast<uint8_t>(code >> 8);
        b[1] = static_cast<uint8_t>(code);
        n = 2;
    }
    // A fixed 32-byte block holds every one-character string.
    ScriptString* s = string_with_capacity(n, 32, heap);
    if (s != nullptr) std::memcpy(string_bytes(s), b, n);
    return s;
}

uint32_t string_char_total(ScriptString* s, bool utf8, size_t* walked, WorkMeter* meter) {
    if (!know_chars(s, utf8, walked, meter)) return 0;
    return s->chars;
}

uint32_t string_text_bytes(ScriptString* s, bool utf8, size_t* walked, WorkMeter* meter) {
    if (!know_chars(s, utf8, walked, meter)) return 0;
    return s->text_bytes;
}

uint32_t string_char_offset(ScriptString* s, bool utf8, uint32_t index, size_t* walked, WorkMeter* meter) {
    if (!know_chars(s, utf8, walked, meter)) return 0;
    if (index >= s->chars) return s->text_bytes;
    if ((s->flags & STRING_ALL_ASCII) != 0) return index;
    // Walk from the nearest known position: the start, the cursor, or (backward) the end.
    uint32_t c = 0;
    uint32_t b = 0;
    uint32_t distance = index;
    const uint32_t cursor_distance = s->cursor_char > index ? s->cursor_char - index : index - s->cursor_char;
    if (cursor_distance < distance) {
        c = s->cursor_char;
        b = s->cursor_byte;
        distance = cursor_distance;
    }
    if (s->chars - index < distance) {
        c = s->chars;
        b = s->text_bytes;
    }
    size_t steps = 0;
    WorkMeter::Loop named(meter, "string.char_walk");
    if (c > index) {
        b = walk_back(s, utf8, c, b, index, &steps, meter);
    } else {
        const auto* text = reinterpret_cast<const uint8_t*>(string_bytes(s));
        const StepFn step = utf8 ? utf8_step : dbcs_step;
        const uint32_t from = b;
        PassLook look(meter);
        for (; c < index; ++c) {
            if (!look.goes_on(b - from)) break;
            b += step(text + b);
        }
        steps = b - from;
    }
    // A walk the meter ended leaves the cursor where it was.
    if (meter != nullptr && meter->stopped()) return 0;
    if (walked != nullptr) *walked += steps;
    s->cursor_char = index;
    s->cursor_byte = b;
    return b;
}

void string_char_note(ScriptString* s, bool utf8, uint32_t index, uint32_t offset) {
    if (!chars_known(s, utf8) || index > s->chars || offset > s->text_bytes) return;
    s->cursor_char = index;
    s->cursor_byte = offset;
}

ScriptString* string_char_substring(ScriptString* s, bool utf8, int64_t start, int64_t count, EngineHeap* heap,
                                    size_t* walked, WorkMeter* meter) {
    const int64_t total = string_char_total(s, utf8, walked, meter);
    const int64_t from = start < 0 ? 0 : (start > total ? total : start);
    const int64_t n = (count < 0 || count > total - from) ? total - from : count;
    const uint32_t a = string_char_offset(s, utf8, static_cast<uint32_t>(from), walked, meter);
    const uint32_t b = string_char_offset(s, utf8, static_cast<uint32_t>(from + n), walked, meter);
    if (meter != nullptr && meter->stopped()) return nullptr;
    WorkMeter::Loop named(meter, "string.substring_copy");
    return string_new_looking(string_bytes(s) + a, b - a, heap, meter);
}

ScriptString* string_new_looking(const char* bytes, uint32_t length, EngineHeap* heap, WorkMeter* meter) {
    ScriptString* s = string_new(nullptr, length, heap);
    if (s != nullptr && !WorkMeter::copy(meter, string_bytes(s), bytes, length)) {
        string_release(s);
        return nullptr;
    }
    return s;
}

ScriptString* string_substring_bytes(const ScriptString* s, int32_t start, int32_t count, EngineHeap* heap) {
    if (s == nullptr) return nullptr;
    return substring_by(s, start, count, heap, nullptr);
}

ScriptString* dbcs_substring(const ScriptString* s, int32_t start, int32_t count, EngineHeap* heap) {
    if (s == nullptr) return nullptr;
    return substring_by(s, start, count, heap, dbcs_step);
}

ScriptString* utf8_substring(const ScriptString* s, int32_t start, int32_t count, EngineHeap* heap) {
    if (s == nullptr) return nullptr;
    return substring_by(s, start, count, heap, utf8_step);
}

uint32_t dbcs_char_count(const char* text) { return text == nullptr ? 0 : count_by(text, dbcs_step); }
uint32_t utf8_char_count(const char* text) { return text == nullptr ? 0 : count_by(text, utf8_step); }
const char* dbcs_char_skip(const char* text, uint32_t n) {
    return text == nullptr ? nullptr : skip_by(text, n, dbcs_step);
}
const char* utf8_char_skip(const char* text, uint32_t n) {
    return text == nullptr ? nullptr : skip_by(text, n, utf8_step);
}

ScriptString* url_encode(const ScriptString* s, bool space_as_plus, EngineHeap* heap, WorkMeter* meter) {
    if (s == nullptr) return nullptr;
    WorkMeter::Loop named(meter, "url.encode");
    const uint32_t len = s->length;
    ScriptString* out = string_with_capacity(0, uint64_t{len} * 3 + 16, heap);
    if (out == nullptr) return nullptr;
    static const char kHex[] = "0123456789ABCDEF";
    const auto* in = reinterpret_cast<const uint8_t*>(string_bytes(s));
    char* o = string_bytes(out);
    uint32_t n = 0;
    PassLook look(meter);
    for (uint32_t i = 0; i < len; ++i) {
        if (!look.goes_on(i)) {
            string_release(out);
            return nullptr;
        }
        uint8_t c = in[i];
        if (url_keeps(c)) {
            o[n++] = static_cast<char>(c);
        } else if (c == ' ' && space_as_plus) {
            o[n++] = '+';
        } else {
            o[n++] = '%';
            o[n++] = kHex[c >> 4];
            o[n++] = kHex[c & 15];
        }
    }
    o[n] = 0;
    out->length = n;
    return out;
}

ScriptString* url_decode(const ScriptString* s, EngineHeap* heap, WorkMeter* meter) {
    if (s == nullptr) return nullptr;
    WorkMeter::Loop named(meter, "url.decode");
    const uint32_t len = s->length;
    ScriptString* out = string_with_capacity(0, uint64_t{len} + 16, heap);
    if (out == nullptr) return nullptr;
    const auto* in = reinterpret_cast<const uint8_t*>(string_bytes(s));
    char* o = string_bytes(out);
    uint32_t n = 0;
    PassLook look(meter);
    for (uint32_t i = 0; i < len; ++i) {
        if (!look.goes_on(i)) {
            string_release(out);
            return nullptr;
        }
        uint8_t c = in[i];
        if (c == '+') {
            o[n++] = ' ';
        } else if (c == '%' && i + 2 < len && hex_value(in[i + 1]) >= 0 && hex_value(in[i + 2]) >= 0) {
            o[n++] = static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
            i += 2;
        } else {
            o[n++] = static_cast<char>(c);
        }
    }
    o[n] = 0;
    out->length = n;
    return out;
}

ScriptString* url_encode_variable(ScriptString* s, ScriptRuntime* runtime) {
    if (s == nullptr || runtime == nullptr) return nullptr;
    StringRef native(string_to_native(s, runtime));
    if (!native) return nullptr;
    return url_encode(native.get(), true, runtime->context->heap);
}

ScriptString* string_to_native(ScriptString* s, ScriptRuntime* runtime) {
    if (s == nullptr) return nullptr;
    if (runtime != nullptr && runtime->use_codepage && runtime->hooks != nullptr &&
        runtime->hooks->utf8_to_native != nullptr) {
        return runtime->hooks->utf8_to_native(runtime, s);
    }
    return string_retain(s);
}

size_t bytes_alike(const char* a, const char* b, size_t n) {
    constexpr size_t kBlock = 64;
    size_t i = 0;
    while (i + kBlock <= n && std::memcmp(a + i, b + i, kBlock) == 0) i += kBlock;
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

int32_t text_order_looking(const ScriptString* a, const ScriptString* b, bool caseless, WorkMeter* meter) {
    WorkMeter::Loop named(meter, "text.compare");
    const auto* x = reinterpret_cast<const uint8_t*>(string_bytes(a));
    const auto* y = reinterpret_cast<const uint8_t*>(string_bytes(b));
    // The shorter text's zero byte ends the walk at the latest.
    const size_t n = size_t{a->length < b->length ? a->length : b->length} + 1;
    for (size_t from = 0; from < n; from += WorkMeter::kPassBytesPerStep) {
        if (from != 0 && meter != nullptr && !meter->step()) return 0;
        const size_t to = n - from < WorkMeter::kPassBytesPerStep ? n : from + WorkMeter::kPassBytesPerStep;
        if (caseless) {
            for (size_t i = from; i < to; ++i) {
                int cx = x[i];
                int cy = y[i];
                if (cx >= 'A' && cx <= 'Z') cx += 'a' - 'A';
                if (cy >= 'A' && cy <= 'Z') cy += 'a' - 'A';
                if (cx != cy || cx == 0) return cx - cy;
            }
            continue;
        }
        const size_t alike = from + bytes_alike(string_bytes(a) + from, string_bytes(b) + from, to - from);
        if (std::memchr(x + from, 0, alike - from) != nullptr) return 0;
        if (alike < to) return int{x[alike]} - int{y[alike]};
    }
    return 0;
}

ScriptString* xml_escape(ScriptString* s, EngineHeap* heap, WorkMeter* meter) {
    if (s == nullptr) return nullptr;
    WorkMeter::Loop named(meter, "xml.escape");
    const auto* in = reinterpret_cast<const uint8_t*>(string_bytes(s));
    uint64_t escaped = 0;
    PassLook measure(meter);
    for (uint32_t i = 0; i < s->length; ++i) {
        if (!measure.goes_on(i)) return nullptr;
        const char* e = xml_entity(in[i]);
        escaped += e != nullptr ? std::strlen(e) : 1;
    }
    if (escaped == s->length) {
        return string_retain(s);
    }
    if (escaped > kMaxBlock) return nullptr;
    ScriptString* out = string_with_capacity(static_cast<uint32_t>(escaped), escaped + 16, heap);
    if (out == nullptr) return nullptr;
    char* o = string_bytes(out);
    PassLook look(meter);
    for (uint32_t i = 0; i < s->length; ++i) {
        if (!look.goes_on(i)) {
            string_release(out);
            return nullptr;
        }
        const char* e = xml_entity(in[i]);
        if (e != nullptr) {
            size_t n = std::strlen(e);
            std::memcpy(o, e, n);
            o += n;
        } else {
            *o++ = static_cast<char>(in[i]);
        }
    }
    *o = 0;
    return out;
}

ScriptString* xml_unescape(const ScriptString* s, EngineHeap* heap, WorkMeter* meter) {
    if (s == nullptr) return nullptr;
    WorkMeter::Loop named(meter, "xml.unescape");
    static const struct {
        const char* entity;
        char c;
    } kEntities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&apos;", '\''}, {"&quot;", '"'}};
    ScriptString* out = string_with_capacity(0, uint64_t{s->length} + 16, heap);
    if (out == nullptr) return nullptr;
    const char* in = string_bytes(s);
    char* o = string_bytes(out);
    uint32_t n = 0;
    PassLook look(meter);
    for (uint32_t i = 0; i < s->length;) {
        if (!look.goes_on(i)) {
            string_release(out);
            return nullptr;
        }
        bool replaced = false;
        if (in[i] == '&') {
            for (const auto& e : kEntities) {
                size_t el = std::strlen(e.entity);
                if (s->length - i >= el && std::memcmp(in + i, e.entity, el) == 0) {
                    o[n++] = e.c;
                    i += static_cast<uint32_t>(el);
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) o[n++] = in[i++];
    }
    o[n] = 0;
    out->length = n;
    return out;
}

int string_append_bytes(ScriptString** place, const char* bytes, uint32_t count, EngineHeap* heap) {
    if (place == nullptr) return 0;
    ScriptString* held = *place;
    const uint32_t old_len = held != nullptr ? held->length : 0;
    const uint64_t new_len = uint64_t{old_len} + count;
    if (new_len > kMaxBlock) return 0;
    if (held != nullptr && held->refcount < 2 && string_grow_in_place(held, bytes, count) != 0) return 1;
    ScriptString* grown = string_new(nullptr, static_cast<uint32_t>(new_len), heap);
    if (grown == nullptr) return 0;
    if (old_len != 0) std::memcpy(string_bytes(grown), string_bytes(held), old_len);
    if (count != 0) std::memcpy(string_bytes(grown) + old_len, bytes, count);
    string_bytes(grown)[new_len] = 0;
    // The tail may be the held string itself: it is copied before the old reference goes.
    string_release(held);
    *place = grown;
    return 1;
}

int string_append_looking(ScriptString** place, const ScriptString* tail, EngineHeap* heap, WorkMeter* meter) {
    if (place == nullptr || tail == nullptr) return place != nullptr ? 1 : 0;
    return string_append_bytes_looking(place, string_bytes(tail), tail->length, heap, meter);
}

int string_append_bytes_looking(ScriptString** place, const char* bytes, uint32_t count, EngineHeap* heap,
                                WorkMeter* meter) {
    if (place == nullptr) return 0;
    ScriptString* held = *place;
    const uint32_t old_len = held != nullptr ? held->length : 0;
    const uint64_t new_len = uint64_t{old_len} + count;
    if (new_len > kMaxBlock) return 0;
    // Bytes of the held block itself are copied into a new one: growing in place would read them
    // as it writes.
    const bool own = held != nullptr && bytes >= string_bytes(held) && bytes <= string_bytes(held) + held->capacity;
    if (held != nullptr && !own && held->refcount < 2 && uint64_t{held->capacity} >= new_len + 16) {
        return string_grow_in_place_looking(held, bytes, count, meter);
    }
    ScriptString* grown = string_new(nullptr, static_cast<uint32_t>(new_len), heap);
    if (grown == nullptr) return 0;
    if ((old_len != 0 && !WorkMeter::copy(meter, string_bytes(grown), string_bytes(held), old_len)) ||
        !WorkMeter::copy(meter, string_bytes(grown) + old_len, bytes, count)) {
        string_release(grown);
        return 0;
    }
    string_bytes(grown)[new_len] = 0;
    string_release(held);
    *place = grown;
    return 1;
}

int string_grow_in_place(ScriptString* s, const char* bytes, uint32_t count) {
    const uint64_t new_len = uint64_t{s->length} + count;
    if (uint64_t{s->capacity} < new_len + 16) return 0;
    const uint32_t old_len = s->length;
    if (count != 0) std::memmove(string_bytes(s) + old_len, bytes, count);
    s->length = static_cast<uint32_t>(new_len);
    string_bytes(s)[new_len] = 0;
    const uint16_t kept = s->flags & STRING_CHAR_FACTS;
    s->flags &= static_cast<uint16_t>(~STRING_TEXT_FACTS);
    if ((kept & STRING_CHARS_KNOWN) != 0) extend_chars(s, kept, old_len);
    return 1;
}

int string_grow_in_place_looking(ScriptString* s, const char* bytes, uint32_t count, WorkMeter* meter) {
    if (uint64_t{s->capacity} < uint64_t{s->length} + count + 16) return 0;
    // What the growth changes, put back when the meter ends it part way.
    const ScriptString before = *s;
    if (WorkMeter::pass(meter, count, [&](size_t a, size_t b) {
            string_grow_in_place(s, bytes + a, static_cast<uint32_t>(b - a));
        })) {
        return 1;
    }
    *s = before;
    string_bytes(s)[s->length] = 0;
    return 0;
}

int string_append(ScriptString** place, const ScriptString* tail, EngineHeap* heap) {
    if (tail == nullptr) return 1;
    return string_append_bytes(place, string_bytes(tail), tail->length, heap);
}

int string_append_pair(ScriptString** place, const ScriptString* name, const ScriptString* value, EngineHeap* heap) {
    if (place == nullptr || name == nullptr || value == nullptr) return 0;
    ScriptString* held = *place;
    const uint64_t old_len = held != nullptr ? held->length : 0;
    const uint64_t new_len = old_len + name->length + value->length + 2;
    const uint64_t rounded = pow2_at_least(old_len + name->length + value->length + 17);
    if (rounded == 0 || new_len > kMaxBlock) return 0;
    ScriptString* target = held;
    if (held == nullptr || held->refcount > 1 || held->capacity < rounded) {
        target = string_with_capacity(static_cast<uint32_t>(old_len), rounded, heap);
        if (target == nullptr) return 0;
        if (old_len != 0) std::memcpy(string_bytes(target), string_bytes(held), old_len);
    }
    char* o = string_bytes(target) + old_len;
    std::memcpy(o, string_bytes(name), name->length);
    o += name->length;
    *o++ = '=';
    std::memcpy(o, string_bytes(value), value->length);
    o += value->length;
    *o++ = '&';
    *o = 0;
    target->length = static_cast<uint32_t>(new_len);
    target->flags &= static_cast<uint16_t>(~STRING_TEXT_FACTS);
    if (target != held) {
        string_release(held);
        *place = target;
    }
    return 1;
}

int string_equals_cstr(const ScriptString* s, const char* text) {
    if (s == nullptr || text == nullptr) return 0;
    return std::strcmp(string_bytes(s), text) == 0 ? 1 : 0;
}

int string_equals_cstr_nocase(const ScriptString* s, const char* text) {
    if (s == nullptr || text == nullptr) return 0;
    const auto* a = reinterpret_cast<const uint8_t*>(string_bytes(s));
    const auto* b = reinterpret_cast<const uint8_t*>(text);
    while (*a != 0 && fold_lower(*a) == fold_lower(*b)) {
        ++a;
        ++b;
    }
    return fold_lower(*a) == fold_lower(*b) ? 1 : 0;
}

int string_equals(const ScriptString* a, const ScriptString* b) {
    if (a == nullptr || b == nullptr) return a == b ? 1 : 0;
    if (a->length != b->length) return 0;
    return std::memcmp(string_bytes(a), string_bytes(b), a->length + 1) == 0 ? 1 : 0;
}

int utf8_to_ucs2_alloc(ScriptRuntime* runtime, const char* bytes, uint32_t length, char16_t** out_buffer,
                       uint32_t* out_length) {
    if (out_buffer != nullptr) *out_buffer = nullptr;
    if (out_length != nullptr) *out_length = length + 1;
    if (runtime == nullptr || out_buffer == nullptr || (bytes == nullptr && length != 0)) return 0;
    const uint64_t units = uint64_t{length} + 1;
    if (units * 2 > kMaxBlock) return 0;
    auto* buf = static_cast<char16_t*>(heap_alloc(runtime->context->heap, static_cast<size_t>(units * 2)));
    if (buf == nullptr) return 0;
    // Decoding never reads past `length` bytes; a truncated sequence keeps the bits it has.
    const auto* p = reinterpret_cast<const uint8_t*>(bytes);
    uint32_t i = 0;
    uint32_t n = 0;
    while (i < length) {
        if (const uint32_t used = utf8_decode_pair(p + i, length - i, buf + n); used != 0) {
            n += 2;
            i += used;
            continue;
        }
        uint8_t c = p[i];
        uint32_t code = c;
        uint32_t extra = 0;
        if (c >= 0xE0 && c <= 0xEF) {
            code = c & 0x0F;
            extra = 2;
        } else if (c >= 0xC0 && c <= 0xDF) {
            code = c & 0x1F;
            extra = 1;
        }
        ++i;
        for (uint32_t k = 0; k < extra && i < length && (p[i] & 0xC0) == 0x80; ++k, ++i) {
            code = (code << 6) | (p[i] & 0x3F);
        }
        buf[n++] = static_cast<char16_t>(code);
    }
    buf[n] = 0;
    for (uint32_t k = n + 1; k < units; ++k) buf[k] = 0;
    *out_buffer = buf;
    return 1;
}

bool char_is_space(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

namespace {

inline uint32_t name_hash_mix(uint32_t h, uint8_t c) {
    h += fold_upper(c);
    h *= 1025u;
    return h ^ (h >> 6);
}

inline uint32_t name_hash_end(uint32_t h) {
    h *= 9u;
    h ^= h >> 11;
    return h * 32769u;
}

}  // namespace

uint32_t name_hash(const char* name) {
    uint32_t h = 0;
    if (name == nullptr) return 0;
    for (const auto* p = reinterpret_cast<const uint8_t*>(name); *p != 0; ++p) h = name_hash_mix(h, *p);
    return name_hash_end(h);
}

bool name_hash_looking(const char* text, uint32_t length, WorkMeter* meter, uint32_t* hash, uint32_t* bytes) {
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    uint32_t h = 0;
    uint32_t at = 0;
    for (;;) {
        // The first piece is not a step: a short name costs no more than name_hash.
        const uint32_t piece_end =
            length - at < WorkMeter::kPassBytesPerStep ? length : at + uint32_t{WorkMeter::kPassBytesPerStep};
        while (at < piece_end && p[at] != 0) h = name_hash_mix(h, p[at++]);
        if (at < piece_end || at == length) break;
        if (meter != nullptr && !meter->step()) return false;
    }
    *hash = name_hash_end(h);
    *bytes = at;
    return true;
}

bool bytes_equal_looking(const char* a, const char* b, size_t n, bool caseless, WorkMeter* meter) {
    const auto* x = reinterpret_cast<const uint8_t*>(a);
    const auto* y = reinterpret_cast<const uint8_t*>(b);
    for (size_t from = 0; from < n; from += WorkMeter::kPassBytesPerStep) {
        if (from != 0 && meter != nullptr && !meter->step()) return false;
        const size_t to = n - from < WorkMeter::kPassBytesPerStep ? n : from + WorkMeter::kPassBytesPerStep;
        if (!caseless) {
            if (std::memcmp(x + from, y + from, to - from) != 0) return false;
            continue;
        }
        for (size_t i = from; i < to; ++i) {
            if (fold_upper(x[i]) != fold_upper(y[i])) return false;
        }
    }
    return true;
}
