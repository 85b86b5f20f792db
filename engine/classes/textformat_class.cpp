/*
 * Runs the script TextFormat class. Each instance holds a TextFormatRecord whose mask bits say
 * which attributes are set, and a property whose bit is clear reads as null. Property setters pop
 * one value and pass it to store, which converts and clamps it and sets its bit; undefined or null
 * clears the bit instead. The constructor empties the record, then feeds up to thirteen arguments
 * in a fixed order through the same store. answer turns stored values back into script values, and
 * getTextExtent measures a string with the record's settings. text_format_object_create builds
 * instances on the prototype that register_textformat_class stores as GLOBAL_PROTO_TEXTFORMAT.
 */
#include "classes/textformat_class.h"

#include "classes/point_class.h"
#include "player/player.h"
#include "render/text_model.h"
#include "runtime/class_members.h"
#include "runtime/exec_context.h"
#include "runtime/vm_stack.h"
#include "runtime/global_object.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/script_value.h"
#include "runtime/version_profile.h"

namespace {

// Only the strings the record holds are released here.
void text_format_destroy(ScriptObject* o) { text_format_free_strings(&reinterpret_cast<TextFormatObject*>(o)->record); }

// Pixel distances a TextFormat keeps.
constexpr int32_t kDistanceMax = 1600;
// Point sizes fit the record's uint8_t size: 200 is stored as 127, and 0 as 1.
constexpr int32_t kSizeMin = 1;
constexpr int32_t kSizeMax = 127;

TextFormatRecord* record_of(ScriptObject* self) { return text_format_record(self); }

// Both undefined and null count as absent, so store clears the attribute for either.
bool is_absent(const ScriptValue& v) { return v.tag == VALUE_UNDEFINED || v.tag == VALUE_NULL; }

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The active version profile decides whether a font name set now is marked with TF_FONT_UTF8.
bool strings_utf8(ExecContext* x) { return (x->context->profile.flags & PROFILE_UTF8) != 0; }

// The align names; `with_bidi` accepts the fifth (the property does, the constructor does not).
bool align_from_text(const ScriptString* s, bool with_bidi, uint8_t* out) {
    // The matched index is the stored align value, and the match ignores case: "CENTER" gives 2.
    // Without with_bidi, "bidi" matches nothing.
    static const char* const kNames[] = {"left", "right", "center", "justify", "bidi"};
    const int n = with_bidi ? 5 : 4;
    for (int i = 0; i < n; ++i) {
        if (string_equals_cstr_nocase(s, kNames[i])) {
            *out = static_cast<uint8_t>(i);
            return true;
        }
    }
    return false;
}

// --- Value conversions shared by the setters and the constructor -----------------------------------

enum Field : uint8_t {
    // Each entry indexes kFieldBit, so the two lists must stay in the same order.
    F_ALIGN,
    F_BLOCK_INDENT,
    F_BOLD,
    F_BULLET,
    F_COLOR,
    F_FONT,
    F_INDENT,
    F_ITALIC,
    F_KERNING,
    F_LEADING,
    F_LEFT_MARGIN,
    F_LETTER_SPACING,
    F_RIGHT_MARGIN,
    F_SIZE,
    F_TARGET,
    F_UNDERLINE,
    F_URL,
};

constexpr uint32_t kFieldBit[] = {
    TF_ALIGN,        TF_BLOCK_INDENT, TF_BOLD,    TF_BULLET,    TF_COLOR,       TF_FONT,
    TF_INDENT,       TF_ITALIC,       TF_KERNING, TF_LEADING,   TF_LEFT_MARGIN, TF_LETTER_SPACING,
    TF_RIGHT_MARGIN, TF_SIZE,         TF_TARGET,  TF_UNDERLINE, TF_URL};

void replace_string(ScriptString** slot, ScriptString* s) {
    // The slot takes over the reference in s, which may be null, after dropping its old one.
    if (*slot != nullptr) string_release(*slot);
    *slot = s;
}

// Stores one converted value; undefined and null clear the bit and leave the field.
void store(TextFormatRecord* r, Field f, ScriptValue* v, ExecContext* x, bool constructor) {
    const uint32_t bit = kFieldBit[f];
    if (is_absent(*v)) {
        // Clearing the font also drops its UTF-8 mark, so a later font set starts from the profile
        // alone.
        r->mask &= ~bit;
        if (f == F_FONT) r->mask &= ~TF_FONT_UTF8;
        return;
    }
    RuntimeContext* c = x->context;
    switch (f) {
        // An unknown align name clears the bit instead of keeping the old value. The early return
        // skips the final mask update, and the converted string is released either way.
        case F_ALIGN: {
            ScriptString* s = value_to_string(v, c);
            uint8_t a = 0;
            if (s != nullptr && align_from_text(s, !constructor, &a)) {
                r->align = a;
                r->mask |= bit;
            } else {
                r->mask &= ~bit;
            }
            if (s != nullptr) string_release(s);
            return;
        }
        case F_BLOCK_INDENT:
            // Distances are held to 0..1600: -5 becomes 0, and 2000 becomes 1600.
            r->block_indent = static_cast<int16_t>(clamp(value_to_int(v, c), 0, kDistanceMax));
            break;
        case F_INDENT:
            r->indent = static_cast<int16_t>(clamp(value_to_int(v, c), 0, kDistanceMax));
            break;
        case F_LEADING:
            r->leading = static_cast<int16_t>(clamp(value_to_int(v, c), 0, kDistanceMax));
            break;
        case F_LEFT_MARGIN:
            r->left_margin = static_cast<int16_t>(clamp(value_to_int(v, c), 0, kDistanceMax));
            break;
        case F_RIGHT_MARGIN:
            r->right_margin = static_cast<int16_t>(clamp(value_to_int(v, c), 0, kDistanceMax));
            break;
        case F_BOLD:
            r->bold = value_to_bool(v, c) ? 1 : 0;
            break;
        case F_BULLET:
            r->bullet = value_to_bool(v, c) ? 1 : 0;
            break;
        case F_ITALIC:
            r->italic = value_to_bool(v, c) ? 1 : 0;
            break;
        case F_KERNING:
            r->kerning = value_to_bool(v, c) ? 1 : 0;
            break;
        case F_UNDERLINE:
            r->underline = value_to_bool(v, c) ? 1 : 0;
            break;
        case F_COLOR: {
            // The integer splits into bytes and higher bits are dropped: 0xFF8000 gives 255, 128,
            // 0, with alpha always 255.
            const auto rgb = static_cast<uint32_t>(value_to_int(v, c));
            r->color[0] = static_cast<uint8_t>(rgb >> 16);
            r->color[1] = static_cast<uint8_t>(rgb >> 8);
            r->color[2] = static_cast<uint8_t>(rgb);
            r->color[3] = 255;
            break;
        }
        case F_SIZE:
            r->size = static_cast<uint8_t>(clamp(value_to_int(v, c), kSizeMin, kSizeMax));
            break;
        case F_LETTER_SPACING: {
            // Pixels to twips, truncated toward zero, held within the engine's spacing limit.
            Fixed32 n = kFixedZero;
            value_to_number(v, c, &n);
            // The fixed value's integer part is rounded down, so it is adjusted toward zero for
            // negatives. For example, -0.07 px is -1.4 twips, held as integer -2 with a fraction;
            // the added 1 gives -1. An infinite value becomes the signed limit, and NaN stays 0.
            fixed_mul20(&n);
            int64_t twips = 0;
            if (fixed_is_finite(n)) {
                twips = fixed_to_int(n);
                if (n.integer < 0 && n.fraction != 0) twips += 1;
            } else if (!fixed_is_nan(n)) {
                twips = n.integer < 0 ? -CHAR_LETTER_SPACING_LIMIT : CHAR_LETTER_SPACING_LIMIT;
            }
            if (twips > CHAR_LETTER_SPACING_LIMIT) twips = CHAR_LETTER_SPACING_LIMIT;
            if (twips < -CHAR_LETTER_SPACING_LIMIT) twips = -CHAR_LETTER_SPACING_LIMIT;
            r->letter_spacing = static_cast<int16_t>(twips);
            break;
        }
        case F_FONT:
            replace_string(&r->font, value_to_string(v, c));
            // The UTF-8 mark follows the profile in force when the font is set, not when it is
            // read.
            if (strings_utf8(x)) {
                r->mask |= TF_FONT_UTF8;
            } else {
                r->mask &= ~TF_FONT_UTF8;
            }
            break;
        case F_TARGET:
            replace_string(&r->target, value_to_string(v, c));
            break;
        case F_URL:
            replace_string(&r->url, value_to_string(v, c));
            break;
    }
    // Each case that reaches this line sets its bit. A font whose string conversion gives null
    // still counts as set, and answer then reads it as null.
    r->mask |= bit;
}

void answer(TextFormatRecord* r, Field f, ScriptValue* result, RuntimeContext* context) {
    // A clear bit reads as null rather than as a default value.
    if ((r->mask & kFieldBit[f]) == 0) {
        value_set_null(result);
        return;
    }
    switch (f) {
        case F_ALIGN: {
            static const char* const kNames[] = {"left", "right", "center", "justify", "bidi"};
            // A stored align value above 4 reads as "left".
            value_set_cstring(result, r->align <= 4 ? kNames[r->align] : "left", context);
            return;
        }
        case F_BLOCK_INDENT:
            value_set_int(result, r->block_indent);
            return;
        case F_INDENT:
            value_set_int(result, r->indent);
            return;
        case F_LEADING:
            value_set_int(result, r->leading);
            return;
        case F_LEFT_MARGIN:
            value_set_int(result, r->left_margin);
            return;
        case F_RIGHT_MARGIN:
            value_set_int(result, r->right_margin);
            return;
        case F_BOLD:
            value_set_bool(result, r->bold != 0);
            return;
        case F_BULLET:
            value_set_bool(result, r->bullet != 0);
            return;
        case F_ITALIC:
            value_set_bool(result, r->italic != 0);
            return;
        case F_KERNING:
            value_set_bool(result, r->kerning != 0);
            return;
        case F_UNDERLINE:
            value_set_bool(result, r->underline != 0);
            return;
        case F_COLOR:
            // This reverses store's split: bytes 255, 128, 0 give 16744448.
            value_set_int(result, r->color[0] * 65536 + r->color[1] * 256 + r->color[2]);
            return;
        case F_SIZE:
            value_set_int(result, r->size);
            return;
        case F_LETTER_SPACING:
            // Integer division truncates the twips: 1.5 px is stored as 30 twips and reads back as
            // 1.
            value_set_int(result, r->letter_spacing / 20);
            return;
        case F_FONT:
        case F_TARGET:
        case F_URL: {
            ScriptString* s = f == F_FONT ? r->font : (f == F_TARGET ? r->target : r->url);
            if (s == nullptr) {
                value_set_null(result);
            } else {
                value_set_string(result, s);
            }
            return;
        }
    }
}

template <Field F>
int32_t get_field(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    // Getters are called without a frame: the object's runtime gives the context.
    TextFormatRecord* r = record_of(self);
    // Getters pop nothing and return argc unchanged.
    if (r != nullptr && result != nullptr) answer(r, F, result, self->runtime->context);
    return argc;
}

template <Field F>
int32_t set_field(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    TextFormatRecord* r = record_of(self);
    // Setters pop their single value and return how many arguments remain on the stack.
    if (r == nullptr || argc < 1) return argc;
    ValueGuard v;
    vm_pop_value(x, v.get());
    store(r, F, v.get(), x, false);
    return argc - 1;
}

int32_t text_format_construct(ScriptObject*, ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* caller,
                              int construct) {
    TextFormatRecord* r = record_of(self);
    // A call without construct leaves the record as it is.
    if (construct == 0 || r == nullptr || caller == nullptr) return argc;
    // Strings from an earlier record are freed, so nothing carries over into the new one.
    text_format_free_strings(r);
    r->mask = 0;
    // This is the constructor's argument order. blockIndent, bullet, kerning and letterSpacing can
    // be set only as properties. For example, new TextFormat("Arial", 12) sets just font and size,
    // and the rest read null.
    static constexpr Field kOrder[] = {F_FONT,   F_SIZE,  F_COLOR,       F_BOLD,         F_ITALIC, F_UNDERLINE, F_URL,
                                       F_TARGET, F_ALIGN, F_LEFT_MARGIN, F_RIGHT_MARGIN, F_INDENT, F_LEADING};
    // At most thirteen values are popped; the count of any further arguments is returned.
    int32_t left = argc;
    for (Field f : kOrder) {
        if (left <= 0) break;
        ValueGuard v;
        vm_pop_value(caller, v.get());
        left -= 1;
        store(r, f, v.get(), caller, true);
    }
    return left;
}

int32_t text_format_get_text_extent(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    TextFormatRecord* r = record_of(self);
    if (r == nullptr || argc < 1) return argc;
    ScriptString* text = vm_pop_string(x);
    int32_t left = argc - 1;
    // This largest int32 marks that no wrap width was passed.
    int32_t width = 0x7FFFFFFF;
    if (left >= 1) {
        width = vm_pop_int(x);
        left -= 1;
    }
    auto* player = static_cast<lqCore*>(x->runtime->player);
    // Without text or a player, result is left untouched.
    if (text == nullptr || player == nullptr) {
        if (text != nullptr) string_release(text);
        return left;
    }
    int32_t w = 0, h = 0, ascent = 0, descent = 0;
    text_extent(r, string_bytes(text), text->length, width, &w, &h, &ascent, &descent, player);
    string_release(text);
    ScriptObject* o = new_plain_object(x->runtime);
    if (o == nullptr) return left;
    auto set = [&](const char* name, int32_t n) {
        ScriptValue v = value_undefined();
        value_set_int(&v, n);
        object_set_member(o, name, &v);
    };
    set("width", w);
    set("height", h);
    set("textFieldWidth", w == 0 ? 0 : (width != 0x7FFFFFFF ? width : w + 4));
    set("textFieldHeight", h == 0 ? 0 : h + 4);
    set("ascent", ascent);
    set("descent", descent);
    if (result != nullptr) value_set_object(result, o);
    object_release(o);
    return left;
}

// These are installed on the prototype, so every instance shares the same accessors and
// getTextExtent.
constexpr ClassMember kPrototypeMembers[] = {
    member_method("getTextExtent", text_format_get_text_extent),
    member_property("align", get_field<F_ALIGN>, set_field<F_ALIGN>),
    member_property("blockIndent", get_field<F_BLOCK_INDENT>, set_field<F_BLOCK_INDENT>),
    member_property("bold", get_field<F_BOLD>, set_field<F_BOLD>),
    member_property("bullet", get_field<F_BULLET>, set_field<F_BULLET>),
    member_property("color", get_field<F_COLOR>, set_field<F_COLOR>),
    member_property("font", get_field<F_FONT>, set_field<F_FONT>),
    member_property("indent", get_field<F_INDENT>, set_field<F_INDENT>),
    member_property("italic", get_field<F_ITALIC>, set_field<F_ITALIC>),
    member_property("kerning", get_field<F_KERNING>, set_field<F_KERNING>),
    member_property("leading", get_field<F_LEADING>, set_field<F_LEADING>),
    member_property("leftMargin", get_field<F_LEFT_MARGIN>, set_field<F_LEFT_MARGIN>),
    member_property("letterSpacing", get_field<F_LETTER_SPACING>, set_field<F_LETTER_SPACING>),
    member_property("rightMargin", get_field<F_RIGHT_MARGIN>, set_field<F_RIGHT_MARGIN>),
    member_property("size", get_field<F_SIZE>, set_field<F_SIZE>),
    member_property("target", get_field<F_TARGET>, set_field<F_TARGET>),
    member_property("underline", get_field<F_UNDERLINE>, set_field<F_UNDERLINE>),
    member_property("url", get_field<F_URL>, set_field<F_URL>),
};

}  // namespace

// Only destroy is given; member access, enumeration, marking and link breaking get no class hooks.
const ClassDescriptor kTextFormatClass = {
    sizeof(TextFormatObject), text_format_destroy, nullptr, nullptr, nullptr, nullptr};

TextFormatRecord* text_format_record(ScriptObject* object) {
    // Objects of any other class give null, which turns every accessor into a no-op for them.
    return object != nullptr && object->cls == &kTextFormatClass ? &reinterpret_cast<TextFormatObject*>(object)->record
                                                                 : nullptr;
}

ScriptObject* register_textformat_class(ScriptRuntime* runtime) {
    // The class's constructor is text_format_construct, and its instances take kTextFormatClass.
    ScriptObject* cls = make_class(&kNativeFunctionClass, text_format_construct, &kTextFormatClass, runtime);
    if (cls == nullptr) return nullptr;
    // The prototype is published so that text_format_object_create can find it.
    global_set_prototype(runtime, GLOBAL_PROTO_TEXTFORMAT, cls->prototype);
    class_install_members(cls->prototype, kPrototypeMembers);
    return cls;
}

ScriptObject* text_format_object_create(ScriptRuntime* runtime) {
    // No constructor runs here, so the new record starts with whatever mask geom_instance_new
    // leaves in it.
    return geom_instance_new(&kTextFormatClass, global_prototype(runtime, GLOBAL_PROTO_TEXTFORMAT), runtime);
}
