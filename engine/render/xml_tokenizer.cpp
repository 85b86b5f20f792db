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

inline uint8_t at(const char* p) { return static_cast<uint8_t>(*p); }

inline bool is_space(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline size_t remaining(const XmlTokenizer* t) { return static_cast<size_t>(t->end - t->cursor); }

bool starts_with(const XmlTokenizer* t, const char* literal, size_t n) {
    return remaining(t) >= n && std::memcmp(t->cursor, literal, n) == 0;
}

void skip_space(XmlTokenizer* t) {
    while (t->cursor < t->end && is_space(at(t->cursor))) ++t->cursor;
}

// First c1 in [from, end) followed by c2 and c3 (each only when not 0); null when none.
const char* find_from(const char* from, const char* end, char c1, char c2, char c3) {
    const char* p = from;
    while (p < end) {
        const auto* hit = static_cast<const char*>(std::memchr(p, c1, static_cast<size_t>(end - p)));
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

uint8_t fail(XmlTokenizer* t, uint8_t status) {
    if (t->status == XML_OK) t->status = status;
    return t->status;
}

// Reads a tag name at the cursor: any bytes up to ">", "/" or white space. A name cannot start
// with "/" because "/" ends it. Returns 0 with a new reference in *out, or a status.
uint8_t read_tag_name(XmlTokenizer* t, ScriptString** out) {
    *out = nullptr;
    const char* start = t->cursor;
    while (t->cursor < t->end && !ends_tag_name(at(t->cursor))) ++t->cursor;
    if (t->cursor == start) return XML_ERR_MALFORMED;
    *out = string_new(start, static_cast<uint32_t>(t->cursor - start), t->heap);
    return *out != nullptr ? XML_OK : XML_ERR_NO_MEMORY;
}

// A quoted value holding references or a "<", the cursor on its opening quote. Decoding only
// shrinks the text (the shortest reference, "&#N;", is 4 bytes and decodes to at most 4), so a
// string of the raw length holds the result. Returns 0 with *out null when there is no value.
uint8_t read_quoted_value(XmlTokenizer* t, ScriptString** out) {
    *out = nullptr;
    const char quote = *t->cursor;
    const char* p = t->cursor + 1;
    const auto* close = static_cast<const char*>(std::memchr(p, quote, static_cast<size_t>(t->end - p)));
    if (close == nullptr || std::memchr(p, '<', static_cast<size_t>(close - p)) != nullptr) return XML_OK;
    const uint32_t raw = static_cast<uint32_t>(close - p);
    ScriptString* s = string_new(nullptr, raw, t->heap);
    if (s == nullptr) return XML_ERR_NO_MEMORY;
    char* o = string_bytes(s);
    char* const o_end = o + raw;
    while (p < close) {
        if (*p == '&') {
            const char* after = p;
            const uint32_t code = xml_char_reference(&after, close);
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
        const auto* close = static_cast<const char*>(std::memchr(p, c, static_cast<size_t>(t->end - p)));
        if (close == nullptr) return XML_OK;
        for (const char* q = p; q < close; ++q) {
            if (*q == '&' || *q == '<') return read_quoted_value(t, out);
        }
        *out = string_new(p, static_cast<uint32_t>(close - p), t->heap);
        if (*out == nullptr) return XML_ERR_NO_MEMORY;
        t->cursor = close + 1;
        return XML_OK;
    }
    const char* start = t->cursor;
    while (t->cursor < t->end && *t->cursor != '>' && !is_space(at(t->cursor))) ++t->cursor;
    if (t->cursor == start) return XML_OK;
    *out = string_new(start, static_cast<uint32_t>(t->cursor - start), t->heap);
    return *out != nullptr ? XML_OK : XML_ERR_NO_MEMORY;
}

// One attribute: name, optional white space, "=", optional white space, value. Returns 0 with
// both strings set, 0 with both null when there is no attribute here (no name, or no "="), or a
// status (6 no value, 7 no memory).
uint8_t read_attribute(XmlTokenizer* t, ScriptString** name, ScriptString** value) {
    *name = nullptr;
    *value = nullptr;
    const char* start = t->cursor;
    while (t->cursor < t->end && is_name_byte(at(t->cursor))) ++t->cursor;
    const uint32_t name_length = static_cast<uint32_t>(t->cursor - start);
    if (name_length == 0) return XML_OK;
    skip_space(t);
    if (t->cursor >= t->end || *t->cursor != '=') return XML_OK;
    ++t->cursor;
    skip_space(t);
    const uint8_t status = read_attr_value(t, value);
    if (status != XML_OK) return status;
    if (*value == nullptr) return XML_ERR_ATTRIBUTE_VALUE;
    *name = string_new(start, name_length, t->heap);
    if (*name == nullptr) {
        string_release(*value);
        *value = nullptr;
        return XML_ERR_NO_MEMORY;
    }
    if (string_equals_cstr(*name, "xml:space")) {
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

bool same_bytes(const ScriptString* a, const ScriptString* b) {
    return a->length == b->length && std::memcmp(string_bytes(a), string_bytes(b), a->length) == 0;
}

inline int8_t space_top(const XmlTokenizer* t) {
    return t->space_count != 0 ? t->spaces[t->space_count - 1] : XML_SPACE_NONE;
}

// "<" name attributes, up to (not including) ">" or "/>". The element-start callback runs even
// when an attribute failed, so the caller sees the tag as far as it was read. Returns the status
// and, whenever a name was read, a new reference to it in *out_name.
uint8_t read_element_start(XmlTokenizer* t, ScriptString** out_name) {
    *out_name = nullptr;
    ++t->cursor;
    ScriptString* name = nullptr;
    const uint8_t name_status = read_tag_name(t, &name);
    if (name_status != XML_OK) return fail(t, name_status);
    skip_space(t);
    t->space_mode = space_top(t);

    uint32_t count = 0;
    uint8_t status = XML_OK;
    while (t->cursor < t->end) {
        if (*t->cursor == '>' || starts_with(t, "/>", 2)) break;
        ScriptString* an = nullptr;
        ScriptString* av = nullptr;
        status = read_attribute(t, &an, &av);
        if (status == XML_OK && an == nullptr) status = XML_ERR_MALFORMED;
        if (status != XML_OK) break;
        bool repeated = false;
        for (uint32_t i = 0; i < count && !repeated; ++i) repeated = same_bytes(t->attributes[2 * i], an);
        if (repeated) {
            string_release(an);
            string_release(av);
        } else if (!grow(t->heap, reinterpret_cast<void**>(&t->attributes), &t->attribute_capacity, kAttributesFirst,
                         sizeof(ScriptString*), 2 * (count + 1) + 2)) {
            string_release(an);
            string_release(av);
            status = XML_ERR_NO_MEMORY;
            break;
        } else {
            t->attributes[2 * count] = an;
            t->attributes[2 * count + 1] = av;
            ++count;
        }
        skip_space(t);
    }
    if (count != 0) {
        t->attributes[2 * count] = nullptr;
        t->attributes[2 * count + 1] = nullptr;
    }
    if (t->on_element_start != nullptr) t->on_element_start(t->context, name, count != 0 ? t->attributes : nullptr);
    for (uint32_t i = 0; i < 2 * count; ++i) {
        string_release(t->attributes[i]);
        t->attributes[i] = nullptr;
    }
    *out_name = name;
    return status != XML_OK ? fail(t, status) : uint8_t{XML_OK};
}

// A reference in content handed to the text callback; false when it is neither a valid
// character reference nor one of the known entities (the caller passes "&" on as text).
bool text_reference(XmlTokenizer* t) {
    const char* after = t->cursor;
    const uint32_t code = xml_char_reference(&after, t->end);
    if (code != 0) {
        char bytes[4];
        const uint32_t n = encode_char(t, code, bytes);
        if (n == 0) return false;
        if (t->on_text != nullptr) t->on_text(t->context, bytes, n);
        t->cursor = after;
        return true;
    }
    uint32_t entity_length = 0;
    const char* text = xml_named_entity(t->cursor, t->end, &entity_length);
    if (text == nullptr) return false;
    if (t->on_text != nullptr) t->on_text(t->context, text, 1);
    t->cursor += entity_length;
    return true;
}

void emit_text(XmlTokenizer* t, const char* bytes, size_t length) {
    if (t->on_text != nullptr && length != 0) t->on_text(t->context, bytes, static_cast<uint32_t>(length));
}

// Skips a construct from its opener (`skip` bytes) to after `c1 c2 c3`; false when unterminated.
bool skip_past(XmlTokenizer* t, size_t skip, char c1, char c2, char c3) {
    const char* hit = find_from(t->cursor + skip, t->end, c1, c2, c3);
    if (hit == nullptr) return false;
    t->cursor = hit + 1 + (c2 != 0) + (c3 != 0);
    return true;
}

void step_declaration(XmlTokenizer* t) {
    if (starts_with(t, "<?", 2)) {
        const char* close = find_from(t->cursor + 2, t->end, '?', '>', 0);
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

void step_prolog(XmlTokenizer* t) {
    if (!t->keep_prolog_space) {
        skip_space(t);
        if (t->cursor >= t->end) return;
    }
    if (starts_with(t, "<?", 2)) {
        if (!skip_past(t, 2, '?', '>', 0)) fail(t, XML_ERR_UNTERMINATED);
    } else if (starts_with(t, "<!--", 4)) {
        if (!skip_past(t, 4, '-', '-', '>')) fail(t, XML_ERR_UNTERMINATED);
    } else if (starts_with(t, "<!DOCTYPE", 9)) {
        const char* body = t->cursor + 9;
        const auto* close = static_cast<const char*>(std::memchr(body, '>', static_cast<size_t>(t->end - body)));
        if (close == nullptr) {
            fail(t, XML_ERR_DOCTYPE);
            return;
        }
        // An internal subset may hold ">" of its own: the declaration ends at the first ">"
        // after the subset's "]".
        if (const auto* open = static_cast<const char*>(std::memchr(body, '[', static_cast<size_t>(close - body)))) {
            const auto* bracket =
                static_cast<const char*>(std::memchr(open + 1, ']', static_cast<size_t>(t->end - (open + 1))));
            close = bracket == nullptr ? nullptr
                                       : static_cast<const char*>(std::memchr(
                                             bracket + 1, '>', static_cast<size_t>(t->end - (bracket + 1))));
            if (close == nullptr) {
                fail(t, XML_ERR_DOCTYPE);
                return;
            }
        }
        const char* after = close + 1;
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
    if (read_element_start(t, &name) != XML_OK) {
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
// of "&" is scanned once rather than once per "&".
void step_content(XmlTokenizer* t, const char** semicolon) {
    const char c = *t->cursor;
    if (c == '<') {
        if (starts_with(t, "</", 2)) {
            t->state = XML_STATE_END_TAG;
        } else if (starts_with(t, "<?", 2)) {
            if (!skip_past(t, 2, '?', '>', 0)) fail(t, XML_ERR_UNTERMINATED);
        } else if (starts_with(t, "<!--", 4)) {
            if (!skip_past(t, 4, '-', '-', '>')) fail(t, XML_ERR_COMMENT);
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
            const auto* hit = static_cast<const char*>(std::memchr(t->cursor, ';', remaining(t)));
            *semicolon = hit != nullptr ? hit : t->end;
        }
        if (*semicolon < t->end && text_reference(t)) return;
        emit_text(t, t->cursor, 1);
        ++t->cursor;
        return;
    }
    // A long text is one token: its scan looks at the net as it goes, and a scan the net ends
    // emits nothing and ends the walk there.
    const char* start = t->cursor;
    PassLook look(t->meter);
    while (t->cursor < t->end && *t->cursor != '<' && *t->cursor != '&') {
        if (!look.goes_on(static_cast<size_t>(t->cursor - start))) {
            t->state = XML_STATE_STOP;
            return;
        }
        ++t->cursor;
    }
    emit_text(t, start, static_cast<size_t>(t->cursor - start));
}

void step_cdata(XmlTokenizer* t) {
    const char* close = find_from(t->cursor, t->end, ']', ']', '>');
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
    skip_space(t);
    if (t->cursor >= t->end || *t->cursor != '>') {
        string_release(name);
        fail(t, XML_ERR_MALFORMED);
        return;
    }
    ++t->cursor;
    --t->space_count;
    t->space_mode = space_top(t);
    ScriptString* popped = t->elements[--t->open_count];
    if (!t->lenient_end_tags && !same_bytes(name, popped)) {
        const bool names_parent = t->open_count != 0 && same_bytes(name, t->elements[t->open_count - 1]);
        fail(t, names_parent ? XML_ERR_UNCLOSED : XML_ERR_MISMATCH);
        string_release(popped);
        string_release(name);
        return;
    }
    string_release(popped);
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
    const char* hit = find_from(t->cursor, t->end, c1, c2, c3);
    return hit != nullptr ? static_cast<int64_t>(hit - t->cursor) : -1;
}

uint32_t xml_char_reference(const char** cursor, const char* end) {
    const char* p = *cursor;
    if (end - p < 3 || p[0] != '&' || p[1] != '#') return 0;
    p += 2;
    const bool hex = *p == 'x';
    if (hex) ++p;
    const uint32_t base = hex ? 16 : 10;
    uint32_t value = 0;
    bool digits = false;
    bool too_large = false;
    for (; p < end; ++p) {
        const int d = hex ? hex_value(at(p)) : (*p >= '0' && *p <= '9' ? *p - '0' : -1);
        if (d < 0) break;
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
    while (t->cursor < t->end && t->status == XML_OK && t->state != XML_STATE_STOP) {
        if (t->meter != nullptr && !t->meter->step()) break;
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
    t->elements = nullptr;
    t->spaces = nullptr;
    t->attributes = nullptr;
    t->element_capacity = 0;
    t->space_capacity = 0;
    t->attribute_capacity = 0;
}
