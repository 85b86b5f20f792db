#include "runtime/string_class.h"

#include <cstring>

#include "runtime/class_members.h"
#include "runtime/exec_context.h"
#include "runtime/fixed32.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/work_meter.h"
#include "runtime/script_value.h"

namespace {

void string_instance_destroy(ScriptObject* o) { value_release(&reinterpret_cast<PrimitiveWrapper*>(o)->primitive); }

// ---------------------------------------------------------------------------------------------
// Argument and text helpers

bool profile_is_utf8(const RuntimeContext* c) { return (c->profile.flags & PROFILE_UTF8) != 0; }

// A method call's steps through a text by character, in the active encoding: a position looked up
// walks from the nearest one the string knows, so a scan of a text by index walks each byte once.
// The walks and copies look at the net; once it ends them, stopped() tells the method to leave its
// result undefined (what they returned then means nothing).
class CharWalk {
public:
    CharWalk(RuntimeContext* c, ScriptRuntime* rt) : context_(c), utf8_(profile_is_utf8(c)), meter_(rt) {}
    CharWalk(const CharWalk&) = delete;
    CharWalk& operator=(const CharWalk&) = delete;
    // Characters of the text up to its first zero byte, in the active encoding.
    int64_t length(ScriptString* s) { return string_char_total(s, utf8_, &bytes_, &meter_); }
    // Bytes of the text up to its first zero byte: the part every character walk sees.
    uint32_t text_bytes(ScriptString* s) { return string_text_bytes(s, utf8_, &bytes_, &meter_); }
    // Byte offset of character i (0 <= i <= length).
    uint32_t offset(ScriptString* s, int64_t i) {
        return string_char_offset(s, utf8_, static_cast<uint32_t>(i), &bytes_, &meter_);
    }
    // Characters [start, start + count), clamped to the text; a new reference or null.
    ScriptString* substring(ScriptString* s, int64_t start, int64_t count) {
        return string_char_substring(s, utf8_, start, count, context_->heap, &bytes_, &meter_);
    }
    bool utf8() const { return utf8_; }
    bool stopped() const { return meter_.stopped(); }
    WorkMeter* meter() { return &meter_; }

private:
    RuntimeContext* context_;
    bool utf8_;
    WorkMeter meter_;
    size_t bytes_ = 0;  // the bytes walked, which nothing reads
};

// Whether the `count` bytes of `needle` follow at `p`, without reading past `end`; `compared`
// grows by the bytes read to tell (up to the first that differs).
bool bytes_follow(const char* p, const char* end, const char* needle, uint32_t count, size_t* compared) {
    if (static_cast<size_t>(end - p) < count) return false;
    const size_t alike = bytes_alike(p, needle, count);
    *compared += alike < count ? alike + 1 : alike;
    return alike == count;
}

// The positions of a search loop, each a step toward the net, and the bytes compared there (up to
// the first that differs from the needle), a step for each block of them: a long needle that
// differs from the text only at its end makes each position long. The loop ends where the net
// says so, the player aborted.
class SearchMeter {
public:
    explicit SearchMeter(ScriptRuntime* runtime) : meter_(runtime, "string.search") {}
    // Whether the needle follows at `p`. False in `go_on` once the loop must end.
    bool follows(const char* p, const char* end, const ScriptString* needle, bool* go_on) {
        size_t compared = 0;
        const bool match = bytes_follow(p, end, string_bytes(needle), needle->length, &compared);
        *go_on = meter_.step(1 + compared / kBytesPerStep);
        return match && *go_on;
    }

private:
    // Bytes compared at the speed of memory in about the time of a plain action.
    static constexpr size_t kBytesPerStep = 64;
    WorkMeter meter_;
};

// A count of arguments that the stack really holds: variadic methods never loop past it.
int32_t available_arguments(const ExecContext* x, int32_t argc) {
    if (argc <= 0) return 0;
    return argc < x->depth ? argc : x->depth;
}

// Pops a number; *was_undefined tells whether the value was undefined (or missing).
Fixed32 pop_number(ExecContext* x, bool* was_undefined = nullptr) {
    ValueGuard v;
    vm_pop_value(x, v.get());
    if (was_undefined != nullptr) *was_undefined = v->tag == VALUE_UNDEFINED;
    Fixed32 n;
    value_to_number(v.get(), x->context, &n);
    return n;
}

int32_t pop_int(ExecContext* x) {
    ValueGuard v;
    vm_pop_value(x, v.get());
    return value_to_int(v.get(), x->context);
}

// The integer of a position argument where NaN and both infinities count as 0.
int64_t finite_integer(Fixed32 n) { return fixed_is_finite(n) ? n.integer : 0; }

// The end position of slice and substring, read after the start: the text's length when missing
// or undefined.
int64_t pop_end_position(ExecContext* x, int32_t argc, int64_t len) {
    if (argc < 2) return len;
    bool undefined = false;
    const Fixed32 n = pop_number(x, &undefined);
    return undefined ? len : finite_integer(n);
}

// Stores a new string (taking over the caller's reference); null leaves the result alone.
void set_result(ScriptValue* result, ScriptString* s) {
    if (s == nullptr) return;
    value_set_string(result, s);
    string_release(s);
}

void set_empty(ScriptValue* result, RuntimeContext* c) { value_set_cstring(result, "", c); }

// ---------------------------------------------------------------------------------------------
// Constructor and accessors

int32_t string_constructor_call(ScriptObject* function, ScriptObject* self, int32_t argc, ScriptValue* result,
                                ExecContext* caller, int construct) {
    ScriptRuntime* rt = function->runtime;
    int32_t used = 0;
    StringRef text;
    if (argc > 0 && caller != nullptr) {
        text.reset(vm_pop_string(caller));
        used = 1;
    }
    if (!text) text.reset(string_new("", 0, rt->context->heap));
    if (!text) return argc - used;
    if (construct != 0) {
        // A constructed instance keeps the text; a subclass instance of another layout does not.
        if (self != nullptr && (self->cls == &kStringClass || self->cls == &kStringWrapperClass)) {
            value_set_string(&reinterpret_cast<PrimitiveWrapper*>(self)->primitive, text.get());
        }
    } else if (result != nullptr) {
        // Called as a function: a conversion, no object.
        value_set_string(result, text.get());
    }
    return argc - used;
}

// Getter of "length": called without a context.
int32_t string_length(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    ScriptString* s = string_object_value(self);
    if (s != nullptr && result != nullptr) {
        CharWalk walk(self->runtime->context, self->runtime);
        const int64_t length = walk.length(s);
        if (!walk.stopped()) value_set_number(result, fixed_from_int(static_cast<int32_t>(length)));
    }
    return argc;
}

// ---------------------------------------------------------------------------------------------
// Methods

int32_t string_char_at(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    ScriptString* s = string_object_value(self);
    if (s == nullptr || argc < 1) return argc;
    CharWalk walk(x->context, x->runtime);
    const int64_t i = pop_int(x);
    if (i >= 0 && i < walk.length(s)) {
        set_result(result, walk.substring(s, i, 1));
    } else if (!walk.stopped()) {
        set_empty(result, x->context);
    }
    return argc - 1;
}

int32_t string_char_code_at(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    ScriptString* s = string_object_value(self);
    if (s == nullptr) return argc;
    CharWalk walk(x->context, x->runtime);
    int64_t i = 0;
    int32_t used = 0;
    if (argc > 0) {
        const Fixed32 n = pop_number(x);
        used = 1;
        // Both infinities read the first character; NaN's integer is the most negative one.
        if (!fixed_is_infinite(n)) i = n.integer;
    }
    if (i < 0 || i >= walk.length(s)) {
        if (!walk.stopped()) value_set_number(result, kFixedNaN);
        return argc - used;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(string_bytes(s) + walk.offset(s, i));
    if (walk.stopped()) return argc - used;
    // The text ends in a zero byte, so a byte after a nonzero one can always be read; a sequence
    // cut short by the end reads its missing bytes as zero.
    const uint32_t b0 = p[0];
    const uint32_t b1 = b0 != 0 ? p[1] : 0;
    const uint32_t b2 = b1 != 0 ? p[2] : 0;
    uint32_t code;
    if (!walk.utf8()) {
        code = (b0 >= 0x80 && b1 != 0) ? b0 * 256 + b1 : b0;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        code = ((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
    } else if (b0 >= 0xC0 && b0 <= 0xDF) {
        code = ((b0 & 0x1F) << 6) | (b1 & 0x3F);
    } else {
        code = b0 & 0x7F;
    }
    value_set_int(result, static_cast<int32_t>(code));
    return argc - used;
}

int32_t string_concat(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    ScriptString* s = string_object_value(self);
    if (s == nullptr) return argc;
    const int32_t n = available_arguments(x, argc);
    // The held string is shared, so the first append copies it; this string never changes.
    StringRef built(string_retain(s));
    WorkMeter meter(x->runtime, "string.concat");
    bool ok = true;
    for (int32_t i = 0; i < n; ++i) {
        StringRef part(vm_pop_string(x));
        if (ok) ok = part && string_append_looking(built.place(), part.get(), x->context->heap, &meter) != 0;
    }
    // Copies the net ended leave no result.
    if (!meter.stopped()) value_set_string(result, built.get());
    return argc - n;
}

// indexOf and lastIndexOf read the needle and an optional start; 0 when called without a needle.
struct SearchArgs {
    StringRef needle;
    bool has_start = false;
    int32_t start = 0;
    int32_t used = 0;
};

bool pop_search_args(ExecContext* x, int32_t argc, SearchArgs* a) {
    if (argc < 1) return false;
    a->needle.reset(vm_pop_string(x));
    a->used = 1;
    if (argc >= 2) {
        a->start = pop_int(x);
        a->has_start = true;
        a->used = 2;
    }
    return static_cast<bool>(a->needle);
}

int32_t string_index_of(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    ScriptString* s = string_object_value(self);
    if (s == nullptr || argc < 1) return argc;
    SearchArgs a;
    if (!pop_search_args(x, argc, &a)) return argc - a.used;
    CharWalk walk(x->context, x->runtime);
    const int64_t len = walk.length(s);
    const int64_t start = a.start < 0 ? 0 : a.start;
    int64_t found = -1;
    if (start < len) {
        const CharSkipFn skip = x->context->profile.char_skip;
        const char* text = string_bytes(s);
        const char* end = text + walk.text_bytes(s);
        const ScriptString* needle = a.needle.get();
        const char* p = text + walk.offset(s, start);
        SearchMeter meter(x->runtime);
        bool go_on = true;
        for (int64_t pos = start; pos < len && go_on; ++pos, p = skip(p, 1)) {
            if (meter.follows(p, end, needle, &go_on)) {
                found = pos;
                // The next look-up, often from just past the match, walks from here.
                string_char_note(s, walk.utf8(), static_cast<uint32_t>(pos), static_cast<uint32_t>(p - text));
                break;
            }
        }
    }
    value_set_int(result, static_cast<int32_t>(found));
    return argc - a.used;
}

int32_t string_last_index_of(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    ScriptString* s = string_object_value(self);
    if (s == nullptr || argc < 1) return argc;
    SearchArgs a;
    if (!pop_search_args(x, argc, &a)) return argc - a.used;
    CharWalk walk(x->context, x->runtime);
    const int64_t len = walk.length(s);
    int64_t start = a.has_start ? a.start : len;
    if (start > len) start = len;
    int64_t found = -1;
    if (start >= 0) {
        // Positions 0 .. start, the end of the text included, so that the empty needle finds it.
        const char* text = string_bytes(s);
        const char* end = text + walk.text_bytes(s);
        const ScriptString* needle = a.needle.get();
        SearchMeter meter(x->runtime);
        // From start down to the first match: each position is a character before the last one
        // looked up, which the string keeps, so the walk to it is short.
        bool go_on = true;
        for (int64_t pos = start; pos >= 0 && go_on; --pos) {
            if (meter.follows(text + walk.offset(s, pos), end, needle, &go_on)) {
                found = pos;
                break;
            }
        }
    }
    value_set_int(result, static_cast<int32_t>(found));
    return argc - a.used;
}

int32_t string_slice(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    ScriptString* s = string_object_value(self);
    if (s == nullptr || argc < 1) return argc;
    CharWalk walk(x->context, x->runtime);
    const int64_t len = walk.length(s);
    int64_t start = finite_integer(pop_number(x));
    if (start < 0) start += len;
    if (start < 0) start = 0;
    int64_t end = pop_end_position(x, argc, len);
    if (end < 0) end += len;
    if (end > len) end = len;
    if (start <= len && end >= 1 && start < end) {
        set_result(result, walk.substring(s, start, end - start));
    } else if (!walk.stopped()) {
        set_empty(result, x->context);
    }
    return argc >= 2 ? argc - 2 : argc - 1;
}

int32_t string_substring(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    ScriptString* s = string_object_value(self);
    if (s == nullptr || argc < 1) return argc;
    CharWalk walk(x->context, x->runtime);
    const int64_t len = walk.length(s);
    int64_t start = finite_integer(pop_number(x));
    if (start < 0) start = 0;
    int64_t end = pop_end_position(x, argc, len);
    if (end < 0) end = 0;
    if (end > len) end = len;
    if (start > end) {
        const int64_t t = start;
        start = end;
        end = t;
    }
    if (start >= 0 && start < len && end >= 1 && end <= len) {
        set_result(result, walk.substring(s, start, end - start));
    } else if (!walk.stopped()) {
        set_empty(result, x->context);
    }
    return argc >= 2 ? argc - 2 : argc - 1;
}

int32_t string_substr(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    ScriptString* s = string_object_value(self);
    if (s == nullptr || argc < 1) return argc;
    CharWalk walk(x->context, x->runtime);
    const int64_t len = walk.length(s);
    int64_t start = finite_integer(pop_number(x));
    const bool negative_start = start < 0;
    if (negative_start) start += len;
    if (argc < 2) {
        if (walk.stopped()) {
            // The count of the characters ended by the net: no result.
        } else if (start < 0) {
            set_result(result, string_retain(s));
        } else if (start > len) {
            set_empty(result, x->context);
        } else {
            set_result(result, walk.substring(s, start, len - start));
        }
        return argc - 1;
    }
    bool undefined = false;
    const Fixed32 n = pop_number(x, &undefined);
    int64_t count = undefined ? len - start : finite_integer(n);
    if (count < 0) {
        if (negative_start) {
            start = 0;
            count = 0;
        } else if (count + start >= 0) {
            count = 0;
        } else {
            count += len;
        }
    }
    // A start or count still negative leaves the result undefined.
    if (start >= 0 && count >= 0) {
        if (start > len) start = len;
        if (count > len) count = len;
        set_result(result, walk.substring(s, start, count));
    }
    return argc - 2;
}

// Walks the pieces of `text` (`bytes` long, no zero byte inside) cut at `sep`, handing each to
// emit(begin, length), and stops after `limit` pieces when limit is not negative. Returns the
// number of pieces.
template <typename Emit>
uint32_t split_walk(const char* text, uint32_t bytes, const ScriptString* sep, int64_t limit, CharSkipFn skip,
                    SearchMeter* meter, Emit&& emit) {
    const char* end = text + bytes;
    const char* piece = text;
    const char* p = text;
    uint32_t count = 0;
    for (;;) {
        for (bool go_on = true; p < end;) {
            if (meter->follows(p, end, sep, &go_on)) break;
            if (!go_on) return count;
            p = skip(p, 1);
        }
        emit(piece, static_cast<uint32_t>(p - piece));
        ++count;
        if (p >= end || (limit >= 0 && count >= limit)) break;
        p += sep->length;
        piece = p;
    }
    return count;
}

// One element per character, each a step of `meter`, up to where it ends the walk.
template <typename Emit>
uint32_t split_characters(const char* text, uint32_t bytes, CharSkipFn skip, WorkMeter* meter, Emit&& emit) {
    const char* end = text + bytes;
    uint32_t count = 0;
    WorkMeter::Loop named(meter, "string.split");
    for (const char* p = text; p < end && meter->step();) {
        const char* next = skip(p, 1);
        emit(p, static_cast<uint32_t>(next - p));
        ++count;
        p = next;
    }
    return count;
}

int32_t string_split(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    // The walk's positions up to the limit are its steps toward the net: a split that stops at
    // its limit reads little.
    ScriptString* s = string_object_value(self);
    if (s == nullptr) return argc;
    ScriptRuntime* rt = x->runtime;
    RuntimeContext* c = x->context;
    ValueGuard separator;
    int32_t used = 0;
    if (argc >= 1) {
        vm_pop_value(x, separator.get());
        used = 1;
    }
    int64_t limit = -1;  // none
    if (argc >= 2) {
        bool undefined = false;
        const Fixed32 n = pop_number(x, &undefined);
        used = 2;
        // Both infinities and negative numbers (NaN among them) allow no element at all.
        if (!undefined) limit = (fixed_is_infinite(n) || n.integer < 0) ? 0 : n.integer;
    }
    const ScriptHooks* h = rt->hooks;
    if (h == nullptr || h->array_new == nullptr || h->array_length == nullptr || h->array_element == nullptr) {
        return argc - used;
    }

    enum { WHOLE, CHARACTERS, PIECES, NONE } mode = WHOLE;
    StringRef sep;
    if (separator->tag != VALUE_UNDEFINED) {
        sep.reset(value_to_string(separator.get(), c));
        if (!sep) return argc - used;
        if (!profile_is_utf8(c))
            mode = sep.get()->length == 1 ? PIECES : WHOLE;
        else
            mode = sep.get()->length == 0 ? CHARACTERS : PIECES;
        if (mode == PIECES && limit == 0) mode = NONE;
    }

    CharWalk walk(c, rt);
    const char* text = string_bytes(s);
    const uint32_t bytes = walk.text_bytes(s);
    if (walk.stopped()) return argc - used;
    const CharSkipFn skip = c->profile.char_skip;
    SearchMeter meter(rt);
    auto count_only = [](const char*, uint32_t) {};
    uint32_t count = 0;
    switch (mode) {
        case WHOLE:
            count = 1;
            break;
        case CHARACTERS:
            count = static_cast<uint32_t>(walk.length(s));
            if (walk.stopped()) return argc - used;
            break;
        case PIECES:
            count = split_walk(text, bytes, sep.get(), limit, skip, &meter, count_only);
            break;
        case NONE:
            count = 0;
            break;
    }

    ScriptObject* array = h->array_new(rt, count);
    if (array == nullptr) return argc - used;
    // The Array may hold fewer elements than asked for (its maximum length): the rest are dropped.
    const uint32_t room = h->array_length(array);
    uint32_t index = 0;
    auto store = [&](const char* begin, uint32_t n) {
        if (index >= room) return;
        ScriptString* piece = string_new(begin, n, c->heap);
        ScriptValue* slot = h->array_element(array, index++);
        if (piece != nullptr && slot != nullptr) value_set_string(slot, piece);
        string_release(piece);
    };
    switch (mode) {
        case WHOLE:
            if (room > 0) value_set_string(h->array_element(array, 0), s);
            break;
        case CHARACTERS:
            split_characters(text, bytes, skip, walk.meter(), store);
            break;
        case PIECES:
            split_walk(text, bytes, sep.get(), limit, skip, &meter, store);
            break;
        case NONE:
            break;
    }
    // A walk the net ended leaves no array.
    if (!walk.stopped()) value_set_object(result, array);
    object_release(array);
    return argc - used;
}

// Copies the text up to its first zero byte and folds the first byte of every character through
// the ASCII table; second bytes of double-byte characters may look like ASCII letters and are
// never touched.
void fold_case(ScriptObject* self, ScriptValue* result, ExecContext* x, bool upper) {
    ScriptString* s = string_object_value(self);
    if (s == nullptr) return;
    WorkMeter meter(x->runtime);
    const uint32_t bytes = string_text_bytes(s, profile_is_utf8(x->context), nullptr, &meter);
    if (meter.stopped()) return;
    ScriptString* copy = string_new_looking(string_bytes(s), bytes, x->context->heap, &meter);
    if (copy == nullptr) return;
    char* text = string_bytes(copy);
    const CharSkipFn skip = x->context->profile.char_skip;
    WorkMeter::Loop named(&meter, "string.case_fold");
    PassLook look(&meter);
    for (char* p = text; *p != 0; p = const_cast<char*>(skip(p, 1))) {
        if (!look.goes_on(static_cast<size_t>(p - text))) {
            string_release(copy);
            return;
        }
        const auto c = static_cast<uint8_t>(*p);
        if (upper && c >= 'a' && c <= 'z') *p = static_cast<char>(c - 32);
        if (!upper && c >= 'A' && c <= 'Z') *p = static_cast<char>(c + 32);
    }
    set_result(result, copy);
}

int32_t string_to_lower_case(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    fold_case(self, result, x, false);
    return argc;
}

int32_t string_to_upper_case(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    fold_case(self, result, x, true);
    return argc;
}

int32_t string_to_string(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    ScriptString* s = string_object_value(self);
    if (s != nullptr)
        value_set_string(result, s);
    else
        value_set_cstring(result, "[type Object]", x->context);
    return argc;
}

int32_t string_value_of(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    ScriptString* s = string_object_value(self);
    if (s != nullptr) value_set_string(result, s);
    return argc;
}

int32_t string_from_char_code_native(ScriptObject*, int32_t argc, ScriptValue* result, ExecContext* x) {
    const int32_t n = available_arguments(x, argc);
    const bool utf8 = profile_is_utf8(x->context);
    StringRef built(string_new("", 0, x->context->heap));
    bool ok = static_cast<bool>(built);
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t code = static_cast<uint32_t>(pop_int(x)) & 0xFFFFu;
        if (!ok) continue;
        StringRef one(string_from_char_code(code, utf8, x->context->heap));
        ok = one && string_append(built.place(), one.get(), x->context->heap) != 0;
    }
    // Out of memory keeps the text built so far.
    if (built) value_set_string(result, built.get());
    return argc - n;
}

// ---------------------------------------------------------------------------------------------
// Registration

const ClassMember kPrototypeMembers[] = {
    member_method("charAt", string_char_at),
    member_method("charCodeAt", string_char_code_at),
    member_method("concat", string_concat),
    member_method("indexOf", string_index_of),
    member_method("lastIndexOf", string_last_index_of),
    member_method("slice", string_slice),
    member_method("split", string_split),
    member_method("substr", string_substr),
    member_method("substring", string_substring),
    member_method("toLowerCase", string_to_lower_case),
    member_method("toString", string_to_string),
    member_method("toUpperCase", string_to_upper_case),
    member_method("valueOf", string_value_of),
};

const ClassMember kConstructorMembers[] = {
    member_method("fromCharCode", string_from_char_code_native),
};

}  // namespace

const ClassDescriptor kStringClass = {
    sizeof(PrimitiveWrapper), string_instance_destroy, nullptr, nullptr, nullptr, nullptr};

ScriptString* string_object_value(const ScriptObject* o) {
    if (o == nullptr || (o->cls != &kStringClass && o->cls != &kStringWrapperClass)) return nullptr;
    const ScriptValue& v = reinterpret_cast<const PrimitiveWrapper*>(o)->primitive;
    return v.tag == VALUE_STRING ? v.string : nullptr;
}

ScriptObject* register_string_class(ScriptRuntime* runtime) {
    ScriptObject* string_class = make_class(&kNativeFunctionClass, string_constructor_call, &kStringClass, runtime);
    if (string_class == nullptr) return nullptr;
    ScriptObject* prototype = string_class->prototype;
    script_runtime_set_builtin(&runtime->builtins.string_prototype, prototype);
    runtime->builtins.string_class = &kStringClass;

    class_install_members(prototype, kPrototypeMembers);
    MemberEntry* length = member_add(prototype->members, "length");
    if (length != nullptr) {
        // A getter without a setter: assignments to length are ignored.
        length->getter_native = string_length;
        length->flags = MEMBER_FLAGS_METHOD;
    }
    class_install_members(string_class, kConstructorMembers);
    return string_class;
}
