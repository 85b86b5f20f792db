// Script strings from content through the text routines every string action and native uses: the
// character counts, skips and substrings of both encodings (UTF-8 and the double-byte code page),
// UTF-8 to UTF-16, URL and XML escaping both ways, and the number parse. The input's first byte
// chooses the substring bounds; the rest is the text, zero-ended as script strings are. Nothing
// may crash or over-read, a substring never outgrows its source, and decoding an encoding gives
// the text back; the character positions a string keeps agree with those walks, also as the string
// grows by appends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/fixed32.h"
#include "runtime/heap.h"
#include "runtime/runtime_context.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/script_value.h"
#include "runtime/version_profile.h"

namespace {

constexpr size_t kHeapBytes = 8u << 20;

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    static void* block = std::malloc(kHeapBytes);
    EngineHeap* heap = heap_init(block, kHeapBytes);
    check(heap != nullptr);
    RuntimeContext context{};
    runtime_context_init(&context, heap);
    ScriptRuntime runtime{};
    script_runtime_init(&runtime, &context, nullptr, nullptr);

    const int32_t start = static_cast<int8_t>(data[0]) / 4;
    const int32_t count = (data[0] & 3) == 3 ? -1 : data[0] % 37;
    ScriptString* s = string_new(reinterpret_cast<const char*>(data + 1), static_cast<uint32_t>(size - 1), heap);
    check(s != nullptr);
    const char* text = string_bytes(s);

    const uint32_t utf8_chars = utf8_char_count(text);
    const uint32_t dbcs_chars = dbcs_char_count(text);
    check(utf8_char_skip(text, utf8_chars) <= text + s->length);
    check(dbcs_char_skip(text, dbcs_chars) <= text + s->length);
    for (ScriptString* sub : {utf8_substring(s, start, count, heap), dbcs_substring(s, start, count, heap),
                              string_substring_bytes(s, start, count, heap)}) {
        if (sub == nullptr) continue;
        check(sub->length <= s->length);
        string_release(sub);
    }
    // The positions a string keeps agree with the walks from the start, in both encodings by turns,
    // looked up forward, backward and from the end.
    auto check_positions = [start, count, heap](ScriptString* t) {
        const char* bytes = string_bytes(t);
        for (bool utf8 : {true, false, true}) {
            const uint32_t chars = utf8 ? utf8_char_count(bytes) : dbcs_char_count(bytes);
            check(string_char_total(t, utf8, nullptr) == chars);
            for (uint32_t i = 0; i <= chars + 1; i += 1 + chars / 32) {
                for (uint32_t index : {i, i > 0 ? i - 1 : 0, chars - (i < chars ? i : chars)}) {
                    const char* at = utf8 ? utf8_char_skip(bytes, index) : dbcs_char_skip(bytes, index);
                    check(string_char_offset(t, utf8, index, nullptr) == static_cast<uint32_t>(at - bytes));
                }
            }
            ScriptString* fast = string_char_substring(t, utf8, start, count, heap, nullptr);
            ScriptString* slow = utf8 ? utf8_substring(t, start, count, heap) : dbcs_substring(t, start, count, heap);
            if (fast != nullptr && slow != nullptr) check(string_equals(fast, slow) != 0);
            string_release(fast);
            string_release(slow);
        }
    };
    check_positions(s);

    // The same text built by appends of one to three bytes, the count and a position near the end
    // read in one encoding after each: what the string keeps as it grows in place holds.
    const bool grow_utf8 = (data[0] & 4) != 0;
    ScriptString* grown = string_new(nullptr, 0, heap);
    for (size_t at = 1, piece = 0; grown != nullptr && at < size; ++piece) {
        size_t n = 1 + (data[at] + piece) % 3;
        if (n > size - at) n = size - at;
        check(string_append_bytes(&grown, reinterpret_cast<const char*>(data + at), static_cast<uint32_t>(n), heap));
        at += n;
        const uint32_t total = string_char_total(grown, grow_utf8, nullptr);
        string_char_offset(grown, grow_utf8, total - (total > piece % 4 ? piece % 4 : total), nullptr);
    }
    check(grown != nullptr && string_equals(grown, s) != 0);
    check_positions(grown);
    string_release(grown);

    char16_t* wide = nullptr;
    uint32_t wide_length = 0;
    if (utf8_to_ucs2_alloc(&runtime, text, s->length, &wide, &wide_length) != 0) {
        check(wide_length == s->length + 1);
        heap_free_block(wide);
    }

    // Escaping must decode to the same bytes (up to the first zero byte, where script text ends).
    const size_t visible = std::strlen(text);
    for (bool plus : {false, true}) {
        ScriptString* encoded = url_encode(s, plus, heap);
        if (encoded == nullptr) continue;
        ScriptString* decoded = url_decode(encoded, heap);
        if (decoded != nullptr && !plus) {
            check(decoded->length >= visible && std::memcmp(string_bytes(decoded), text, visible) == 0);
        }
        string_release(decoded);
        string_release(encoded);
    }
    ScriptString* escaped = xml_escape(s, heap);
    if (escaped != nullptr) {
        ScriptString* back = xml_unescape(escaped, heap);
        string_release(back);
        string_release(escaped);
    }
    ScriptString* unescaped = xml_unescape(s, heap);
    string_release(unescaped);
    string_release(url_decode(s, heap));

    for (int32_t version : {5, 6, 7}) {
        version_profile_select(&context, version);
        ScriptValue v = value_undefined();
        value_set_string(&v, s);
        Fixed32 n;
        value_to_number(&v, &context, &n);
        value_release(&v);
    }
    string_release(s);
    return 0;
}
