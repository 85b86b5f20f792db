// _lqString records and the lqStringEx wrapper: wrapping, owned copies and in-place conversion
// between the native code page, UTF-8 and UTF-16 through the player's heap and its host.
#include <cstring>

#include "player/host_shims.h"
#include "lumiq/lq_core.h"
#include "player/player.h"
#include "runtime/heap.h"

namespace {

// The record's length is 16 bits: longer texts are cut there.
constexpr uint32_t kMaxUnits = 0xFFFF;

// Counts the units before the first zero unit, but never more than kMaxUnits; a 70000-unit text
// reports 65535, so a wrapped record covers only its first 65535 units.
template <typename Char>
uint16_t units_before_zero(const Char* text) {
    uint32_t n = 0;
    while (n < kMaxUnits && text[n] != 0) ++n;
    return static_cast<uint16_t>(n);
}

// Borrows the caller's text: with owned at 0, drop_owned never frees it, so the caller must keep
// the text alive as long as the record points at it.
void wrap(_lqString* s, uint8_t encoding, const void* text, uint16_t length) {
    s->encoding = encoding;
    s->owned = 0;
    s->length = length;
    s->text = const_cast<void*>(text);
}

// Only frees the buffer and leaves the fields as they were; every caller overwrites the record
// right after.
void drop_owned(_lqString* s) {
    if (s->encoding != LQ_STRING_NONE && s->owned != 0) heap_free_block(s->text);
}

// A new owned buffer holding `units` units of `unit_size` bytes and a zero unit.
int32_t set_copy(lqCore* player, _lqString* s, uint8_t encoding, const void* text, uint32_t units, size_t unit_size) {
    // On any failure the function returns 0 and the record keeps its previous text.
    if (player == nullptr || s == nullptr || text == nullptr) return 0;
    if (units > kMaxUnits) units = kMaxUnits;
    // One extra unit for the zero end: 3 UTF-16 units take (3+1)*2 = 8 bytes, the last 2 of them
    // zero.
    auto* copy = static_cast<uint8_t*>(heap_alloc(player_heap(player), (units + 1) * unit_size));
    if (copy == nullptr) return 0;
    std::memcpy(copy, text, units * unit_size);
    std::memset(copy + units * unit_size, 0, unit_size);
    // The old text is dropped only after the new copy exists, so a failed allocation leaves the
    // record as it was.
    drop_owned(s);
    s->encoding = encoding;
    s->owned = 1;
    s->length = static_cast<uint16_t>(units);
    s->text = copy;
    return 1;
}

// Replaces the record's text by a converted buffer the converter allocated; 0 (record unchanged,
// buffer freed) when there is none or it does not fit the record.
int32_t adopt(_lqString* s, uint8_t encoding, void* buffer, uint32_t length) {
    if (buffer == nullptr) return 0;
    if (length > kMaxUnits) {
        heap_free_block(buffer);
        return 0;
    }
    // The length check has already passed, so the old text is replaced only by a buffer that fits
    // the 16-bit length.
    drop_owned(s);
    s->encoding = encoding;
    s->owned = 1;
    s->length = static_cast<uint16_t>(length);
    s->text = buffer;
    return 1;
}

// The converters take the player, so a conversion needs one as well as a record that has text; a
// zero length with non-null text still passes.
bool convertible(lqCore* player, const _lqString* s) {
    return player != nullptr && s != nullptr && s->encoding != LQ_STRING_NONE && s->text != nullptr;
}

}  // namespace

// Sets the record to empty without freeing any text it held; lqCore_freeString is the call that
// frees.
void lqCore_initString(lqCore*, _lqString* s) {
    if (s == nullptr) return;
    wrap(s, LQ_STRING_NONE, nullptr, 0);
}

void lqCore_initNativeString(lqCore*, _lqString* s, const char* text) {
    if (s == nullptr) return;
    // A null text gives an empty record with no encoding, not an empty native text.
    if (text == nullptr) return wrap(s, LQ_STRING_NONE, nullptr, 0);
    wrap(s, LQ_STRING_NATIVE, text, units_before_zero(text));
}

void lqCore_initUTF8String(lqCore*, _lqString* s, const char* text) {
    if (s == nullptr) return;
    if (text == nullptr) return wrap(s, LQ_STRING_NONE, nullptr, 0);
    wrap(s, LQ_STRING_UTF8, text, units_before_zero(text));
}

// Returns the wrapped unit count, so an empty text and a null text both return 0.
int32_t lqCore_initUTF16String(lqCore*, _lqString* s, const char16_t* text) {
    if (s == nullptr) return 0;
    if (text == nullptr) {
        wrap(s, LQ_STRING_NONE, nullptr, 0);
        return 0;
    }
    wrap(s, LQ_STRING_UTF16, text, units_before_zero(text));
    return s->length;
}

void lqCore_freeString(lqCore*, _lqString* s) {
    if (s == nullptr) return;
    drop_owned(s);
    wrap(s, LQ_STRING_NONE, nullptr, 0);
}

int32_t lqCore_setNativeString(lqCore* player, _lqString* s, const char* text) {
    // std::strlen has no cap here; set_copy cuts the copy at 0xFFFF bytes.
    return text == nullptr ? 0 : set_copy(player, s, LQ_STRING_NATIVE, text, std::strlen(text), 1);
}

int32_t lqCore_setUTF8String(lqCore* player, _lqString* s, const char* text) {
    return text == nullptr ? 0 : set_copy(player, s, LQ_STRING_UTF8, text, std::strlen(text), 1);
}

int32_t lqCore_setUTF16String(lqCore* player, _lqString* s, const char16_t* text) {
    if (text == nullptr) return 0;
    // The count has no cap, unlike units_before_zero; set_copy truncates to kMaxUnits units.
    uint32_t n = 0;
    while (text[n] != 0) ++n;
    return set_copy(player, s, LQ_STRING_UTF16, text, n, sizeof(char16_t));
}

int32_t lqCore_convertStringToNative(lqCore* player, _lqString* s) {
    // A native record returns 1 before the player is checked, so it needs no player.
    if (s != nullptr && s->encoding == LQ_STRING_NATIVE) return 1;
    if (!convertible(player, s)) return 0;
    char* out = nullptr;
    uint32_t capacity = 0;
    uint32_t n = 0;
    if (s->encoding == LQ_STRING_UTF16) {
        n = host_utf16_to_native(player, static_cast<const char16_t*>(s->text), s->length, &out, &capacity);
    } else {
        // Native and empty records have already returned, so this branch handles UTF-8 text.
        n = host_utf8_to_native(player, static_cast<const char*>(s->text), s->length, &out, &capacity);
    }
    // The converter's length goes to adopt, which rejects a missing buffer and leaves the record
    // unchanged.
    return adopt(s, LQ_STRING_NATIVE, out, n);
}

int32_t lqCore_convertStringToUTF8(lqCore* player, _lqString* s) {
    if (s != nullptr && s->encoding == LQ_STRING_UTF8) return 1;
    if (!convertible(player, s)) return 0;
    char* out = nullptr;
    uint32_t capacity = 0;
    uint32_t n = 0;
    if (s->encoding == LQ_STRING_UTF16) {
        n = engine_utf16_to_utf8(player, static_cast<const char16_t*>(s->text), s->length, &out, &capacity);
    } else {
        // UTF-8 and empty records have already returned, so this branch handles native text.
        n = host_native_to_utf8(player, static_cast<const char*>(s->text), s->length, &out, &capacity);
    }
    return adopt(s, LQ_STRING_UTF8, out, n);
}

int32_t lqCore_convertStringToUTF16(lqCore* player, _lqString* s) {
    if (s != nullptr && s->encoding == LQ_STRING_UTF16) return 1;
    if (!convertible(player, s)) return 0;
    char16_t* out = nullptr;
    uint32_t capacity = 0;
    uint32_t n = 0;
    if (s->encoding == LQ_STRING_UTF8) {
        n = engine_utf8_to_utf16(player, static_cast<const char*>(s->text), s->length, &out, &capacity);
    } else {
        // UTF-16 and empty records have already returned, so this branch handles native text.
        n = host_native_to_utf16(player, static_cast<const char*>(s->text), s->length, &out, &capacity);
    }
    return adopt(s, LQ_STRING_UTF16, out, n);
}

// --- lqStringEx --------------------------------------------------------------------------------------

lqStringEx::lqStringEx() : m_string{LQ_STRING_NONE, 0, 0, nullptr}, m_owner(nullptr) {}

// Delegating first leaves m_string empty, so the drop in SetValue finds nothing to free; the text
// is borrowed, not copied.
lqStringEx::lqStringEx(CLumiqHal* owner, const char16_t* text) : lqStringEx() {
    m_owner = owner;
    if (text != nullptr) SetValue(owner, text);
}

lqStringEx::~lqStringEx() { Release(); }

lqStringEx::lqStringEx(const lqStringEx& other) : lqStringEx() { CopyFrom(other); }

// Without the guard, Release would empty the record that CopyFrom then reads.
lqStringEx& lqStringEx::operator=(const lqStringEx& other) {
    if (this != &other) {
        Release();
        CopyFrom(other);
    }
    return *this;
}

void lqStringEx::Release() {
    // Owned buffers live in the owner's engine heap: only while that engine exists can they go
    // back (after it is gone the heap went with it).
    if (m_owner != nullptr && m_owner->GetEngine() != nullptr) drop_owned(&m_string);
    // The record is reset even when the buffer could not be freed.
    wrap(&m_string, LQ_STRING_NONE, nullptr, 0);
}

void lqStringEx::CopyFrom(const lqStringEx& other) {
    m_owner = other.m_owner;
    if (other.m_string.owned == 0 || other.m_string.encoding == LQ_STRING_NONE) {
        // A borrowed or empty record is copied as it is, so both objects point at the same
        // caller-owned text.
        m_string = other.m_string;
        return;
    }
    // Sharing an owned buffer would free it twice: the copy gets its own.
    lqCore* engine = m_owner != nullptr ? m_owner->GetEngine() : nullptr;
    // UTF-16 units take two bytes and native or UTF-8 units one, which set_copy multiplies by the
    // length.
    const size_t unit = other.m_string.encoding == LQ_STRING_UTF16 ? sizeof(char16_t) : 1;
    // set_copy fails without an owner or engine, and then the copy is left empty rather than
    // sharing the buffer.
    if (set_copy(engine, &m_string, other.m_string.encoding, other.m_string.text, other.m_string.length, unit) == 0) {
        wrap(&m_string, LQ_STRING_NONE, nullptr, 0);
    }
}

void lqStringEx::SetValue(CLumiqHal*, const char16_t* text) {
    // Frees directly, without the engine check that Release makes, then wraps the new text as
    // borrowed.
    drop_owned(&m_string);
    lqCore_initUTF16String(nullptr, &m_string, text);
}

// Returns null for an empty record, so callers can test for text with one comparison.
_lqString* lqStringEx::GetLqString() { return m_string.encoding == LQ_STRING_NONE ? nullptr : &m_string; }

int32_t lqStringEx::SetValue(CLumiqHal*, _lqString* record, const char16_t* text) {
    // Wraps the text into a caller's record without freeing whatever the record held, and returns
    // the unit count.
    return lqCore_initUTF16String(nullptr, record, text);
}

const char16_t* lqStringEx::GetTstringFrom(CLumiqHal* host, _lqString* record) {
    // A null record and an empty record both give null.
    if (record == nullptr || record->encoding == LQ_STRING_NONE) return nullptr;
    if (record->encoding != LQ_STRING_UTF16) {
        lqCore* engine = host != nullptr ? host->GetEngine() : nullptr;
        // Converts the record itself in place: afterwards it holds UTF-16 in an owned buffer.
        // Without a host that has an engine the conversion fails and the result is null.
        if (lqCore_convertStringToUTF16(engine, record) == 0) return nullptr;
    }
    // The record's text after the conversion: the buffer it had before may be gone.
    return static_cast<const char16_t*>(record->text);
}
