#include "render/xml_tokenizer.h"

#include <cstring>

#include "runtime/heap.h"
#include "runtime/script_string.h"
#include "runtime/work_meter.h"

namespace {

// The longest text a script string can hold; every input arrives as one.
constexpr uint64_t kMaxInput = 0x7FFFFFF0u;
// First sizes of the open-element and white-space stacks and of the attribute array; each
// doubles when full. Counts are 16-bit, so growth stops at 0xFFFF entries (status 7 beyond).
constexpr uint16_t kStackFirst = 10;
constexpr uint16_t kAttributesFirst = 12;
constexpr uint32_t kMaxEntries = 0xFFFF;
// First size of the attribute index; it doubles to stay at least twice the tag's attributes.
constexpr uint32_t kIndexFirst = 32;
// A tag of up to this many attributes compares a new name with each earlier one; past them, its
// names go into the index.
constexpr uint32_t kListedAttributes = 8;
// What a reading function returns when the meter ended the walk inside the item it was reading:
// no status of xml_parse; the walk ends before that item, which is not reported.
constexpr uint8_t kHalted = 0xFF;
// Bytes a search or a copy goes through in one step.
constexpr size_t kPiece = WorkMeter::kPassBytesPerStep;

inline uint8_t at(const char* p) { return static_cast<uint8_t>(*p); }

inline bool is_space(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline size_t remaining(const XmlTokenizer* t) { return static_cast<size_t>(t->end - t->cursor); }

bool starts_with(const XmlTokenizer* t, const char* literal, size_t n) {
    return remaining(t) >= n && std::memcmp(t->cursor, literal, n) == 0;
}

// One more step of the walk, or `steps` of them; always without a meter.
inline bool goes_on(XmlTokenizer* t, size_t steps = 1) { return t->meter == nullptr || t->meter->step(steps); }

// Whether the player is stopped: the walk ends where it stands.
inline bool halted(const XmlTokenizer* t) { return t->meter != nullptr && t->meter->stopped(); }

// The first byte of [from, to) that `keep` does not keep, or `to`; the bytes are passed a piece at a
// time, each piece past the first a step (the item being read is a step already). Null once the
// meter ended the scan.
template <typename Keep>
inline const char* scan(XmlTokenizer* t, const char* from, const char* to, Keep keep) {
    const char* piece = from;
    while (true) {
        const char* limit = static_cast<size_t>(to - piece) > kPiece ? piece + kPiece : to;
        for (const char* p = piece; p < limit; ++p) {
            if (!keep(at(p))) return p;
        }
        if (limit == to) return to;
        if (!goes_on(t)) return nullptr;
        piece = limit;
    }
}

// Moves the cursor past white space; false once the meter ended the scan.
inline bool skip_space(XmlTokenizer* t) {
    const char* p = scan(t, t->cursor, t->end, [](uint8_t c) { return is_space(c); });
    if (p == nullptr) return false;
    t->cursor = p;
    return true;
}

// First c1 in [from, limit) followed by c2 and c3 (each only when not 0) before `end`; null when
// none.
const char* find_from(const char* from, const char* limit, const char* end, char c1, char c2, char c3) {
    const char* p = from;
    while (p < limit) {
        const auto* hit = static_cast<const char*>(std::memchr(p, c1, static_cast<size_t>(limit - p)));
        if (hit == nullptr) return nullptr;
        if (c2 != 0) {
            if (end - hit < 2) return nullptr;
            if (hit[1] != c2) {
                p = hit + 1;
                continue;
            }
        }
        if (c3 != 0) {
            if (end - hit < 3) return nullptr;
            if (hit[2] != c3) {
                p = hit + 1;
                continue;
            }
        }
        return hit;
    }
    return nullptr;
}

// find_from over [from, to) a piece at a time, each piece past the first a step: *hit the match, or
// null when there is none. False once the meter ended the search.
inline bool find_looking(XmlTokenizer* t, const char* from, const char* to, char c1, char c2, char c3,
                         const char** hit) {
    *hit = nullptr;
    for (const char* piece = from; piece < to;) {
        if (piece != from && !goes_on(t)) return false;
        const char* limit = static_cast<size_t>(to - piece) > kPiece ? piece + kPiece : to;
        *hit = find_from(piece, limit, t->end, c1, c2, c3);
        if (*hit != nullptr) return true;
        piece = limit;
    }
    return true;
}

bool is_name_byte(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_' || c == ':' || c >= 0x80;
}

bool ends_tag_name(uint8_t c) { return c == '>' || c == '/' || is_space(c); }

int hex_value(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// xml_char_reference whose digits are read a piece at a time, each piece a step of `meter` (null:
// none): *stopped and 0, the cursor left, once the meter ended the read.
uint32_t char_reference(const char** cursor, const char* end, WorkMeter* meter, bool* stopped) {
    *stopped = false;
    const char* p = *cursor;
    if (end - p < 3 || p[0] != '&' || p[1] != '#') return 0;
    p += 2;
    const bool hex = *p == 'x';
    if (hex) ++p;
    const uint32_t base = hex ? 16 : 10;
    uint32_t value = 0;
    bool digits = false;
    bool too_large = false;
    PassLook look(meter);
    for (const char* first = p; p < end; ++p) {
        const int d = hex ? hex_value(at(p)) : (*p >= '0' && *p <= '9' ? *p - '0' : -1);
        if (d < 0) break;
        if (!look.goes_on(static_cast<size_t>(p - first))) {
            *stopped = true;
            return 0;
        }
        digits = true;
        // Stop accumulating once past the last code point, but keep scanning to the ";".
        if (!too_large) {
            value = value * base + static_cast<uint32_t>(d);
            too_large = value > 0x10FFFF;
        }
    }
    if (p >= end || *p != ';' || !digits || too_large || value == 0) return 0;
    *cursor = p + 1;
    return value;
}

// Character references reach strings as UTF-8 cut to the low 16 bits above U+07FF: the text
// model downstream is UCS-2. A caller in the device code page supplies its own encoder.
uint32_t encode_char(const XmlTokenizer* t, uint32_t code, char out[4]) {
    if (t->encode_char != nullptr) {
        const uint32_t n = t->encode_char(t->context, code, out);
        return n <= 4 ? n : 0;
    }
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 | (code >> 6));
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | ((code >> 12) & 0x0F));
    out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
}

// Grows a heap array of `size`-byte entries so that it holds `needed`; false when the 16-bit
// count would overflow or the heap is exhausted (the old array stays valid).
bool grow(EngineHeap* heap, void** array, uint16_t* capacity, uint16_t first, size_t size, uint32_t needed) {
    if (needed <= *capacity) return true;
    if (needed > kMaxEntries) return false;
    uint32_t cap = *capacity == 0 ? first : *capacity;
    while (cap < needed) cap *= 2;
    if (cap > kMaxEntries) cap = kMaxEntries;
    void* grown = heap_realloc(heap, *array, cap * size);
    if (grown == nullptr) return false;
    *array = grown;
    *capacity = static_cast<uint16_t>(cap);
    return true;
}

// Records the first error; a halt ends the walk where it stands and sets no status.
uint8_t fail(XmlTokenizer* t, uint8_t status) {
    if (status == kHalted) {
        t->state = XML_STATE_STOP;
        return status;
    }
    if (t->status == XML_OK) t->status = status;
    return t->status;
}

// A new string (one reference) of the bytes, copied a piece at a time past the first: 0, kHalted or
// status 7.
uint8_t new_string(XmlTokenizer* t, const char* bytes, size_t length, ScriptString** out) {
    if (length <= kPiece) {
        *out = string_new(bytes, static_cast<uint32_t>(length), t->heap);
        return *out != nullptr ? uint8_t{XML_OK} : uint8_t{XML_ERR_NO_MEMORY};
    }
    *out = nullptr;
    ScriptString* s = string_new(nullptr, static_cast<uint32_t>(length), t->heap);
    if (s == nullptr) return XML_ERR_NO_MEMORY;
    if (!WorkMeter::copy(t->meter, string_bytes(s), bytes, length)) {
        string_release(s);
        return kHalted;
    }
    *out = s;
    return XML_OK;
}

// 1 when the two names have the same bytes, 0 when not, -1 once the meter ended the comparison
// (a long name is compared a piece at a time).
int same_bytes(XmlTokenizer* t, const ScriptString* a, const ScriptString* b) {
    if (a->length != b->length) return 0;
    if (bytes_equal_looking(string_bytes(a), string_bytes(b), a->length, false, t->meter)) return 1;
    return halted(t) ? -1 : 0;
}

// Reads a tag name at the cursor: any bytes up to ">", "/" or white space. A name cannot start
// with "/" because "/" ends it. Returns 0 with a new reference in *out, or a status.
uint8_t read_tag_name(XmlTokenizer* t, ScriptString** out) {
    *out = nullptr;
    const char* start = t->cursor;
    const char* stop = scan(t, start, t->end, [](uint8_t c) { return !ends_tag_name(c); });
    if (stop == nullptr) return kHalted;
    t->cursor = stop;
    if (stop == start) return XML_ERR_MALFORMED;
    return new_string(t, start, static_cast<size_t>(stop - start), out);
}

// A quoted value holding references or a "<", the cursor on its opening quote and `close` on the
// closing one. Decoding only shrinks the text (the shortest reference, "&#N;", is 4 bytes and
// decodes to at most 4), so a string of the raw length holds the result. Returns 0 with *out null
// when a "<" comes before the closing quote (there is no value).
uint8_t read_quoted_value(XmlTokenizer* t, const char* close, ScriptString** out) {
    *out = nullptr;
    const char* p = t->cursor + 1;
    const char* angle = scan(t, p, close, [](uint8_t c) { return c != '<'; });
    if (angle == nullptr) return kHalted;
    if (angle != close) return XML_OK;
    const uint32_t raw = static_cast<uint32_t>(close - p);
    ScriptString* s = string_new(nullptr, raw, t->heap);
    if (s == nullptr) return XML_ERR_NO_MEMORY;
    char* o = string_bytes(s);
    char* const o_end = o + raw;
    PassLook look(t->meter);
    for (const char* const first = p; p < close;) {
        if (!look.goes_on(static_cast<size_t>(p - first))) {
            string_release(s);
            return kHalted;
        }
        if (*p == '&') {
            const char* after = p;
            bool stopped = false;
            const uint32_t code = char_reference(&after, close, t->meter, &stopped);
            if (stopped) {
                string_release(s);
                return kHalted;
            }
            if (code != 0) {
                char bytes[4];
                const uint32_t n = encode_char(t, code, bytes);
                if (n != 0 && n <= static_cast<uint32_t>(o_end - o)) {
                    std::memcpy(o, bytes, n);
                    o += n;
                    p = after;
                    continue;
                }
            }
            uint32_t entity_length = 0;
            if (const char* text = xml_named_entity(p, close, &entity_length)) {
                *o++ = *text;
                p += entity_length;
                continue;
            }
        }
        *o++ = *p++;
    }
    s->length = static_cast<uint32_t>(o - string_bytes(s));
    string_bytes(s)[s->length] = 0;
    t->cursor = close + 1;
    *out = s;
    return XML_OK;
}

// An attribute value at the cursor. Returns 0 with *out null when there is no value.
uint8_t read_attr_value(XmlTokenizer* t, ScriptString** out) {
    *out = nullptr;
    if (t->cursor >= t->end) return XML_OK;
    const char c = *t->cursor;
    if (c == '"' || c == '\'') {
        const char* p = t->cursor + 1;
        const char* close = nullptr;
        if (!find_looking(t, p, t->end, c, 0, 0, &close)) return kHalted;
        if (close == nullptr) return XML_OK;
        const char* special = scan(t, p, close, [](uint8_t b) { return b != '&' && b != '<'; });
        if (special == nullptr) return kHalted;
        if (special != close) return read_quoted_value(t, close, out);
        const uint8_t status = new_string(t, p, static_cast<size_t>(close - p), out);
        if (status == XML_OK) t->cursor = close + 1;
        return status;
    }
    const char* start = t->cursor;
    const char* stop = scan(t, start, t->end, [](uint8_t b) { return b != '>' && !is_space(b); });
    if (stop == nullptr) return kHalted;
    t->cursor = stop;
    if (stop == start) return XML_OK;
    return new_string(t, start, static_cast<size_t>(stop - start), out);
}

// One attribute: name, optional white space, "=", optional white space, value. Returns 0 with
// both strings set, 0 with both null when there is no attribute here (no name, or no "="), or a
// status (6 no value, 7 no memory).
uint8_t read_attribute(XmlTokenizer* t, ScriptString** name, ScriptString** value) {
    *name = nullptr;
    *value = nullptr;
    const char* start = t->cursor;
    const char* stop = scan(t, start, t->end, [](uint8_t c) { return is_name_byte(c); });
    if (stop == nullptr) return kHalted;
    t->cursor = stop;
    const auto name_length = static_cast<size_t>(stop - start);
    if (name_length == 0) return XML_OK;
    if (!skip_space(t)) return kHalted;
    if (t->cursor >= t->end || *t->cursor != '=') return XML_OK;
    ++t->cursor;
    if (!skip_space(t)) return kHalted;
    uint8_t status = read_attr_value(t, value);
    if (status != XML_OK) return status;
    if (*value == nullptr) return XML_ERR_ATTRIBUTE_VALUE;
    status = new_string(t, start, name_length, name);
    if (status != XML_OK) {
        string_release(*value);
        *value = nullptr;
        return status;
    }
    if (name_length == 9 && std::memcmp(start, "xml:space", 9) == 0) {
        if (string_equals_cstr(*value, "default")) {
            t->space_mode = XML_SPACE_DEFAULT;
        } else if (string_equals_cstr(*value, "preserve")) {
            t->space_mode = XML_SPACE_PRESERVE;
        } else {
            t->space_mode = XML_SPACE_NONE;
        }
    }
    return XML_OK;
}

inline int8_t space_top(const XmlTokenizer* t) {
    return t->space_count != 0 ? t->spaces[t->space_count - 1] : XML_SPACE_NONE;
}

// --- The attribute index: a repeated name found by its hash, at a cost that does not grow with
// the tag's other attributes.

// Opens the index to a new tag: the slots the last one filled are free again.
void index_next_tag(XmlTokenizer* t) {
    if (++t->attribute_stamp != 0) return;
    // The stamp came round: slots filled 65,535 tags ago would read as this tag's.
    if (t->attribute_index != nullptr) {
        std::memset(t->attribute_index, 0, t->attribute_index_size * sizeof(XmlAttributeSlot));
    }
    t->attribute_stamp = 1;
}

// The hash of a name's bytes (FNV-1a, then mixed so that its low bits pick a slot), a piece at a
// time, each piece a step. False once the meter ended it.
bool name_bytes_hash(XmlTokenizer* t, const ScriptString* name, uint32_t* hash) {
    const auto* b = reinterpret_cast<const uint8_t*>(string_bytes(name));
    uint32_t h = 2166136261u;
    if (!WorkMeter::pass(t->meter, name->length, [&](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i) h = (h ^ b[i]) * 16777619u;
        })) {
        return false;
    }
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    *hash = h;
    return true;
}

// The free slot of `index` (of `size` slots) where probing for `hash` ends; each slot probed past
// the first a step. Null once the meter ended the probe.
XmlAttributeSlot* free_slot(XmlTokenizer* t, XmlAttributeSlot* index, uint32_t size, uint32_t hash) {
    for (uint32_t k = hash & (size - 1);; k = (k + 1) & (size - 1)) {
        if (index[k].stamp != t->attribute_stamp) return &index[k];
        if (!goes_on(t)) return nullptr;
    }
}

// Makes the index at least twice `pairs` slots, moving the tag's names over: 0, kHalted or
// status 7 (the old index stays).
uint8_t index_room(XmlTokenizer* t, uint32_t pairs) {
    if (t->attribute_index_size >= 2 * pairs) return XML_OK;
    uint32_t size = t->attribute_index_size == 0 ? kIndexFirst : t->attribute_index_size;
    while (size < 2 * pairs) size *= 2;
    auto* grown = static_cast<XmlAttributeSlot*>(heap_alloc_zeroed(t->heap, size * sizeof(XmlAttributeSlot)));
    if (grown == nullptr) return XML_ERR_NO_MEMORY;
    for (uint32_t i = 0; i < t->attribute_index_size; ++i) {
        const XmlAttributeSlot& s = t->attribute_index[i];
        if (s.stamp != t->attribute_stamp) continue;
        XmlAttributeSlot* slot = goes_on(t) ? free_slot(t, grown, size, s.hash) : nullptr;
        if (slot == nullptr) {
            heap_free_block(grown);
            return kHalted;
        }
        *slot = s;
    }
    heap_free_block(t->attribute_index);
    t->attribute_index = grown;
    t->attribute_index_size = size;
    return XML_OK;
}

// Whether an earlier attribute of the tag has `name`'s bytes; when none has, the index records the
// name as the tag's attribute `pair`. A name compared with one of the same hash is compared a
// piece at a time. 0 (with *repeated), kHalted or status 7.
uint8_t index_name(XmlTokenizer* t, const ScriptString* name, uint32_t pair, bool* repeated) {
    *repeated = false;
    uint32_t hash = 0;
    if (!name_bytes_hash(t, name, &hash)) return kHalted;
    const uint8_t room = index_room(t, pair + 1);
    if (room != XML_OK) return room;
    const uint32_t mask = t->attribute_index_size - 1;
    for (uint32_t k = hash & mask;; k = (k + 1) & mask) {
        XmlAttributeSlot& s = t->attribute_index[k];
        if (s.stamp != t->attribute_stamp) {
            s = XmlAttributeSlot{hash, static_cast<uint16_t>(pair), t->attribute_stamp};
            return XML_OK;
        }
        if (s.hash == hash) {
            const int same = same_bytes(t, t->attributes[2 * s.pair], name);
            if (same != 0) {
                *repeated = same > 0;
                return same > 0 ? uint8_t{XML_OK} : kHalted;
            }
        }
        if (!goes_on(t)) return kHalted;
    }
}

// Whether one of the tag's `count` attributes so far has `name`'s bytes: a few are compared one by
// one; once there are more, they are in the index (*indexed), which records each new name. 0 (with
// *repeated), kHalted or status 7.
uint8_t seen_before(XmlTokenizer* t, const ScriptString* name, uint32_t count, bool* indexed, bool* repeated) {
    *repeated = false;
    if (!*indexed && count < kListedAttributes) {
        for (uint32_t i = 0; i < count; ++i) {
            const int same = same_bytes(t, t->attributes[2 * i], name);
            if (same != 0) {
                *repeated = same > 0;
                return same > 0 ? uint8_t{XML_OK} : kHalted;
            }
        }
        return XML_OK;
    }
    if (!*indexed) {
        index_next_tag(t);
        for (uint32_t i = 0; i < count; ++i) {
            bool listed_twice = false;
            const uint8_t status = index_name(t, t->attributes[2 * i], i, &listed_twice);
            if (status != XML_OK) return status;
        }
        *indexed = true;
    }
    return index_name(t, name, count, repeated);
}

// The attributes of a start tag up to ">", "/>" or the end, into the attribute array, each a step
// of the loop "xml.attributes"; one whose name an earlier one of the tag has is dropped. Returns the
// status (kHalted once the meter ended the loop) and in *count the attributes in the array, one
// reference each.
uint8_t read_attributes(XmlTokenizer* t, uint32_t* count) {
    WorkMeter::Loop named(t->meter, "xml.attributes");
    bool indexed = false;
    while (t->cursor < t->end) {
        if (*t->cursor == '>' || starts_with(t, "/>", 2)) break;
        if (!goes_on(t)) return kHalted;
        ScriptString* an = nullptr;
        ScriptString* av = nullptr;
        uint8_t status = read_attribute(t, &an, &av);
        if (status == XML_OK && an == nullptr) status = XML_ERR_MALFORMED;
        if (status != XML_OK) return status;
        bool repeated = false;
        if (!grow(t->heap, reinterpret_cast<void**>(&t->attributes), &t->attribute_capacity, kAttributesFirst,
                  sizeof(ScriptString*), 2 * (*count + 1) + 2)) {
            status = XML_ERR_NO_MEMORY;
        } else {
            status = seen_before(t, an, *count, &indexed, &repeated);
        }
        if (status != XML_OK || repeated) {
            string_release(an);
            string_release(av);
            if (status != XML_OK) return status;
        } else {
            t->attributes[2 * *count] = an;
            t->attributes[2 * *count + 1] = av;
            ++*count;
        }
        if (!skip_space(t)) return kHalted;
    }
    return XML_OK;
}

// "<" name attributes, up to (not including) ">" or "/>". The element-start callback runs even
// when an attribute failed, so the caller sees the tag as far as it was read; a tag the meter
// ended is not reported. Returns the status and, whenever a name was read, a new reference to it
// in *out_name.
uint8_t read_element_start(XmlTokenizer* t, ScriptString** out_name) {
    *out_name = nullptr;
    ++t->cursor;
    const uint8_t name_status = read_tag_name(t, out_name);
    if (name_status != XML_OK) return fail(t, name_status);
    if (!skip_space(t)) return fail(t, kHalted);
    t->space_mode = space_top(t);

    uint32_t count = 0;
    const uint8_t status = read_attributes(t, &count);
    if (count != 0) {
        t->attributes[2 * count] = nullptr;
        t->attributes[2 * count + 1] = nullptr;
    }
    if (status != kHalted && t->on_element_start != nullptr) {
        t->on_element_start(t->context, *out_name, count != 0 ? t->attributes : nullptr);
    }
    for (uint32_t i = 0; i < 2 * count; ++i) {
        string_release(t->attributes[i]);
        t->attributes[i] = nullptr;
    }
    return status != XML_OK ? fail(t, status) : uint8_t{XML_OK};
}

// A reference in content handed to the text callback: 1, or 0 when it is neither a valid
// character reference nor one of the known entities (the caller passes "&" on as text), or -1 once
// the meter ended the read.
int text_reference(XmlTokenizer* t) {
    const char* after = t->cursor;
    bool stopped = false;
    const uint32_t code = char_reference(&after, t->end, t->meter, &stopped);
    if (stopped) return -1;
    if (code != 0) {
        char bytes[4];
        const uint32_t n = encode_char(t, code, bytes);
        if (n == 0) return 0;
        if (t->on_text != nullptr) t->on_text(t->context, bytes, n);
        t->cursor = after;
        return 1;
    }
    uint32_t entity_length = 0;
    const char* text = xml_named_entity(t->cursor, t->end, &entity_length);
    if (text == nullptr) return 0;
    if (t->on_text != nullptr) t->on_text(t->context, text, 1);
    t->cursor += entity_length;
    return 1;
}

void emit_text(XmlTokenizer* t, const char* bytes, size_t length) {
    if (t->on_text != nullptr && length != 0) t->on_text(t->context, bytes, static_cast<uint32_t>(length));
}

// Skips a construct from its opener (`skip` bytes) to after `c1 c2 c3`; one without its end is
// the status `missing`.
void skip_past(XmlTokenizer* t, size_t skip, char c1, char c2, char c3, uint8_t missing) {
    const char* hit = nullptr;
    if (!find_looking(t, t->cursor + skip, t->end, c1, c2, c3, &hit)) {
        fail(t, kHalted);
    } else if (hit == nullptr) {
        fail(t, missing);
    } else {
        t->cursor = hit + 1 + (c2 != 0) + (c3 != 0);
    }
}

void step_declaration(XmlTokenizer* t) {
    if (starts_with(t, "<?", 2)) {
        const char* close = nullptr;
        if (!find_looking(t, t->cursor + 2, t->end, '?', '>', 0, &close)) {
            fail(t, kHalted);
            return;
        }
        if (close == nullptr) {
            fail(t, XML_ERR_DECLARATION);
            return;
        }
        const char* after = close + 2;
        if (t->on_declaration != nullptr) {
            t->on_declaration(t->context, t->cursor, static_cast<uint32_t>(after - t->cursor));
        }
        t->cursor = after;
    }
    t->state = XML_STATE_PROLOG;
}

// The end of a DOCTYPE whose body starts at `body`: one past its ">" (an internal subset may hold
// ">" of its own: the declaration then ends at the first ">" after the subset's "]"). Null with a
// status set when it has none.
const char* doctype_end(XmlTokenizer* t, const char* body) {
    const char* close = nullptr;
    const char* open = nullptr;
    if (!find_looking(t, body, t->end, '>', 0, 0, &close) ||
        (close != nullptr && !find_looking(t, body, close, '[', 0, 0, &open))) {
        fail(t, kHalted);
        return nullptr;
    }
    if (open != nullptr) {
        const char* bracket = nullptr;
        if (!find_looking(t, open + 1, t->end, ']', 0, 0, &bracket) ||
            (bracket != nullptr && !find_looking(t, bracket + 1, t->end, '>', 0, 0, &close))) {
            fail(t, kHalted);
            return nullptr;
        }
        if (bracket == nullptr) close = nullptr;
    }
    if (close == nullptr) {
        fail(t, XML_ERR_DOCTYPE);
        return nullptr;
    }
    return close + 1;
}

void step_prolog(XmlTokenizer* t) {
    if (!t->keep_prolog_space) {
        if (!skip_space(t)) {
            fail(t, kHalted);
            return;
        }
        if (t->cursor >= t->end) return;
    }
    if (starts_with(t, "<?", 2)) {
        skip_past(t, 2, '?', '>', 0, XML_ERR_UNTERMINATED);
    } else if (starts_with(t, "<!--", 4)) {
        skip_past(t, 4, '-', '-', '>', XML_ERR_UNTERMINATED);
    } else if (starts_with(t, "<!DOCTYPE", 9)) {
        const char* after = doctype_end(t, t->cursor + 9);
        if (after == nullptr) return;
        if (t->on_doctype != nullptr) {
            t->on_doctype(t->context, t->cursor, static_cast<uint32_t>(after - t->cursor), after);
        }
        t->cursor = after;
    } else if (starts_with(t, "</", 2)) {
        // An end tag before any element is a mismatch (nothing open), not a malformed start tag.
        t->state = XML_STATE_END_TAG;
    } else if (*t->cursor == '<') {
        t->state = XML_STATE_START_TAG;
    } else {
        t->state = XML_STATE_CONTENT;
    }
}

void step_start_tag(XmlTokenizer* t) {
    if (starts_with(t, "<!DOCTYPE", 9)) {
        fail(t, XML_ERR_DOCTYPE);
        return;
    }
    ScriptString* name = nullptr;
    // The callback may have been stopped inside: it made nothing, and the walk ends here.
    if (read_element_start(t, &name) != XML_OK || halted(t)) {
        if (halted(t)) t->state = XML_STATE_STOP;
        string_release(name);
        return;
    }
    if (starts_with(t, "/>", 2)) {
        t->cursor += 2;
        if (t->on_element_end != nullptr) t->on_element_end(t->context, name);
        string_release(name);
        // An empty element's xml:space reaches no content: the enclosing element's mode holds.
        t->space_mode = space_top(t);
        t->state = t->open_count != 0 ? XML_STATE_CONTENT : XML_STATE_AFTER_ROOT;
        return;
    }
    if (t->cursor >= t->end || *t->cursor != '>') {
        string_release(name);
        fail(t, XML_ERR_MALFORMED);
        return;
    }
    ++t->cursor;
    const uint32_t depth = uint32_t{t->open_count} + 1;
    if (!grow(t->heap, reinterpret_cast<void**>(&t->elements), &t->element_capacity, kStackFirst, sizeof(ScriptString*),
              depth) ||
        !grow(t->heap, reinterpret_cast<void**>(&t->spaces), &t->space_capacity, kStackFirst, sizeof(int8_t), depth)) {
        string_release(name);
        fail(t, XML_ERR_NO_MEMORY);
        return;
    }
    t->elements[t->open_count++] = name;
    t->spaces[t->space_count++] = t->space_mode;
    t->state = XML_STATE_CONTENT;
}

// `semicolon` caches the next ";" at or after the cursor (end when there is none), so text full
// of "&" is searched once rather than once per "&".
void step_content(XmlTokenizer* t, const char** semicolon) {
    const char c = *t->cursor;
    if (c == '<') {
        if (starts_with(t, "</", 2)) {
            t->state = XML_STATE_END_TAG;
        } else if (starts_with(t, "<?", 2)) {
            skip_past(t, 2, '?', '>', 0, XML_ERR_UNTERMINATED);
        } else if (starts_with(t, "<!--", 4)) {
            skip_past(t, 4, '-', '-', '>', XML_ERR_COMMENT);
        } else if (starts_with(t, "<![CDATA[", 9)) {
            t->cursor += 9;
            t->state = XML_STATE_CDATA;
        } else {
            t->state = XML_STATE_START_TAG;
        }
        return;
    }
    if (c == '&') {
        if (*semicolon == nullptr || *semicolon < t->cursor) {
            const char* hit = nullptr;
            if (!find_looking(t, t->cursor, t->end, ';', 0, 0, &hit)) {
                fail(t, kHalted);
                return;
            }
            *semicolon = hit != nullptr ? hit : t->end;
        }
        const int handled = *semicolon < t->end ? text_reference(t) : 0;
        if (handled < 0) fail(t, kHalted);
        if (handled != 0) return;
        emit_text(t, t->cursor, 1);
        ++t->cursor;
        return;
    }
    // A long text is one token: its scan is a loop of its own, and a scan the net ends emits
    // nothing.
    const char* start = t->cursor;
    const char* stop = nullptr;
    {
        WorkMeter::Loop named(t->meter, "xml.text");
        stop = scan(t, start, t->end, [](uint8_t b) { return b != '<' && b != '&'; });
    }
    if (stop == nullptr) {
        fail(t, kHalted);
        return;
    }
    t->cursor = stop;
    emit_text(t, start, static_cast<size_t>(stop - start));
}

void step_cdata(XmlTokenizer* t) {
    const char* close = nullptr;
    if (!find_looking(t, t->cursor, t->end, ']', ']', '>', &close)) {
        fail(t, kHalted);
        return;
    }
    if (close == nullptr) {
        fail(t, XML_ERR_CDATA);
        return;
    }
    const auto length = static_cast<uint32_t>(close - t->cursor);
    if (t->on_cdata != nullptr) {
        t->on_cdata(t->context, t->cursor, length);
    } else {
        emit_text(t, t->cursor, length);
    }
    t->cursor = close + 3;
    t->state = XML_STATE_CONTENT;
}

// Takes the innermost element off the stacks and releases its name.
void pop_element(XmlTokenizer* t) {
    --t->space_count;
    t->space_mode = space_top(t);
    string_release(t->elements[--t->open_count]);
}

void step_end_tag(XmlTokenizer* t) {
    if (remaining(t) < 2) {
        t->state = XML_STATE_STOP;
        return;
    }
    if (t->open_count == 0) {
        fail(t, XML_ERR_MISMATCH);
        return;
    }
    t->cursor += 2;
    ScriptString* name = nullptr;
    const uint8_t name_status = read_tag_name(t, &name);
    if (name_status != XML_OK) {
        fail(t, name_status);
        return;
    }
    if (!skip_space(t)) {
        string_release(name);
        fail(t, kHalted);
        return;
    }
    if (t->cursor >= t->end || *t->cursor != '>') {
        string_release(name);
        fail(t, XML_ERR_MALFORMED);
        return;
    }
    ++t->cursor;
    if (!t->lenient_end_tags) {
        // Compared before the stacks change: a comparison the meter ends leaves them as they were.
        int same = same_bytes(t, name, t->elements[t->open_count - 1]);
        const int names_parent =
            same == 0 && t->open_count > 1 ? same_bytes(t, name, t->elements[t->open_count - 2]) : 0;
        if (same < 0 || names_parent < 0) {
            string_release(name);
            fail(t, kHalted);
            return;
        }
        if (same == 0) {
            pop_element(t);
            string_release(name);
            fail(t, names_parent != 0 ? XML_ERR_UNCLOSED : XML_ERR_MISMATCH);
            return;
        }
    }
    pop_element(t);
    if (t->on_element_end != nullptr) t->on_element_end(t->context, name);
    string_release(name);
    t->state = t->open_count != 0 ? XML_STATE_CONTENT : XML_STATE_AFTER_ROOT;
}

}  // namespace

void xml_tokenizer_init(XmlTokenizer* t, const char* bytes, size_t length, EngineHeap* heap) {
    *t = XmlTokenizer{};
    t->text_start = bytes;
    t->cursor = bytes;
    t->end = bytes != nullptr ? bytes + length : nullptr;
    t->heap = heap;
    t->state = XML_STATE_DECLARATION;
    t->space_mode = XML_SPACE_NONE;
}

bool xml_at_end(const XmlTokenizer* t) { return t->cursor >= t->end; }

int64_t xml_find(const XmlTokenizer* t, char c1, char c2, char c3) {
    if (t->cursor == nullptr) return -1;
    const char* hit = find_from(t->cursor, t->end, t->end, c1, c2, c3);
    return hit != nullptr ? static_cast<int64_t>(hit - t->cursor) : -1;
}

uint32_t xml_char_reference(const char** cursor, const char* end) {
    bool stopped = false;
    return char_reference(cursor, end, nullptr, &stopped);
}

const char* xml_named_entity(const char* p, const char* end, uint32_t* entity_length) {
    static const struct {
        const char* name;
        uint32_t length;
        const char* text;
    } kEntities[] = {
        {"&lt;", 4, "<"},   {"&gt;", 4, ">"},    {"&amp;", 5, "&"},
        {"&apos;", 6, "'"}, {"&quot;", 6, "\""}, {"&nbsp;", 6, " "},
    };
    const auto available = static_cast<size_t>(end - p);
    for (const auto& e : kEntities) {
        if (available >= e.length && std::memcmp(p, e.name, e.length) == 0) {
            if (entity_length != nullptr) *entity_length = e.length;
            return e.text;
        }
    }
    return nullptr;
}

uint8_t xml_parse(XmlTokenizer* t) {
    t->status = XML_OK;
    if (t->cursor == nullptr || t->end == nullptr || t->end < t->cursor) return t->status;
    if (static_cast<uint64_t>(t->end - t->cursor) > kMaxInput) return fail(t, XML_ERR_NO_MEMORY);
    if (starts_with(t, "\xEF\xBB\xBF", 3)) t->cursor += 3;

    const char* semicolon = nullptr;
    WorkMeter::Loop named(t->meter, "xml.tokens");
    while (t->cursor < t->end && t->status == XML_OK && t->state != XML_STATE_STOP) {
        // A callback stopped inside (by the net or a full heap) ends the walk before the next item.
        if (t->meter != nullptr && (t->meter->stopped() || !t->meter->step())) break;
        switch (t->state) {
            case XML_STATE_DECLARATION:
                step_declaration(t);
                break;
            case XML_STATE_PROLOG:
                step_prolog(t);
                break;
            case XML_STATE_START_TAG:
                step_start_tag(t);
                break;
            case XML_STATE_CONTENT:
                step_content(t, &semicolon);
                break;
            case XML_STATE_CDATA:
                step_cdata(t);
                break;
            case XML_STATE_END_TAG:
                step_end_tag(t);
                break;
            case XML_STATE_AFTER_ROOT:
                // Text and elements after the root are still reported.
                t->state = XML_STATE_CONTENT;
                break;
            default:
                t->state = XML_STATE_STOP;
                break;
        }
    }
    if (t->status == XML_OK && t->open_count != 0) t->status = XML_ERR_UNCLOSED;
    return t->status;
}

void xml_tokenizer_free(XmlTokenizer* t) {
    for (uint32_t i = 0; i < t->open_count; ++i) string_release(t->elements[i]);
    t->open_count = 0;
    t->space_count = 0;
    heap_free_block(t->elements);
    heap_free_block(t->spaces);
    heap_free_block(t->attributes);
    heap_free_block(t->attribute_index);
    t->attribute_index = nullptr;
    t->attribute_index_size = 0;
    t->elements = nullptr;
    t->spaces = nullptr;
    t->attributes = nullptr;
    t->element_capacity = 0;
    t->space_capacity = 0;
    t->attribute_capacity = 0;
}
