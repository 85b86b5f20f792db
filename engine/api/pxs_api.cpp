// The native-extension API: values, objects, native functions and classes, arrays, and the engine
// services a host may reach from native code.
#include "lumiq/pxs.h"

#include <algorithm>
#include <initializer_list>
#include <cstring>
#include <new>

#include "player/host_shims.h"
#include "api/player_api_internal.h"
#include "api/pxs_internal.h"
#include "api/player_wiring.h"
#include "classes/clip_object.h"
#include "classes/bitmapdata_class.h"
#include "classes/key_object.h"
#include "classes/movieclip_class.h"
#include "classes/movieclip_object.h"
#include "classes/point_class.h"
#include "classes/textfield_object.h"
#include "classes/rectangle_class.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/sprite_definition.h"
#include "player/stage_context.h"
#include "render/display_list.h"
#include "render/stage_view.h"
#include "render/text_format.h"
#include "render/text_model.h"
#include "runtime/array_storage.h"
#include "runtime/clip_event_names.h"
#include "runtime/exec_context.h"
#include "runtime/heap.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/script_function.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/script_value.h"
#include "runtime/version_profile.h"

// The sizes and the payload offset must match because every PXSValue pointer in this file is
// reinterpret_cast to a ScriptValue and back, and arrays of one are indexed as arrays of the
// other, as native_function_call does with its argument block.
static_assert(sizeof(PXSValue) == sizeof(ScriptValue) && offsetof(PXSValue, payload) == offsetof(ScriptValue, raw),
              "a PXSValue is a script value");

using namespace pxs_internal;

namespace {

// PXS_NewArray clamps any requested length into 0..kMaxArrayLength, so a request for 20000
// elements makes an array of 16384 and a request for -5 makes an empty one.
constexpr int32_t kMaxArrayLength = 16384;

// A value of the engine heap, undefined.
PXSValue* new_value(lqCore* player) {
    // A null player or a failed heap allocation both yield null. Otherwise the fresh block is set
    // to undefined so that later setters start from a value holding no payload.
    if (player == nullptr) return nullptr;
    auto* v = static_cast<ScriptValue*>(heap_alloc(player_heap(player), sizeof(ScriptValue)));
    if (v != nullptr) *v = value_undefined();
    return reinterpret_cast<PXSValue*>(v);
}

// The native function object: the host's bodies for calls and for `new`, and the flag word.
struct PxsFunction {
    // The header must stay the first member: a ScriptObject* of kPxsFunctionClass is
    // reinterpret_cast to PxsFunction*, which only works while the two share a start address.
    ScriptObject header;
    PXSCallback call;
    PXSCallback construct;
    uint32_t flags;
};

// The size covers the whole PxsFunction, so object_alloc reserves room for the host bodies and
// flags. The address of this descriptor is the only test pxs_function uses to recognise a native
// function.
const ClassDescriptor kPxsFunctionClass{sizeof(PxsFunction), nullptr, nullptr, nullptr, nullptr, nullptr};

// Any object not made by define yields null, so PXSFunction_setFlag and native_function_call do
// nothing for a foreign object.
PxsFunction* pxs_function(ScriptObject* o) {
    return o != nullptr && o->cls == &kPxsFunctionClass ? reinterpret_cast<PxsFunction*>(o) : nullptr;
}

// Installed as the call routine of every function made by define. A nonzero `construct` selects
// the `new` body, otherwise the call body. When no body is chosen, or the function has no player,
// the unchanged argc is returned and nothing is popped. After a call, 0 is returned.
int32_t native_function_call(ScriptObject* function, ScriptObject* self, int32_t argc, ScriptValue* result,
                             ExecContext* caller, int construct) {
    PxsFunction* f = pxs_function(function);
    PXSCallback body = f == nullptr ? nullptr : (construct != 0 ? f->construct : f->call);
    lqCore* player = player_of(function);
    if (body == nullptr || player == nullptr) return argc;
    const int32_t count = argc > 0 ? argc : 0;
    // Only what the operand stack holds can be moved: a count beyond it reads no further.
    const int32_t held = caller != nullptr ? (count < caller->depth ? count : caller->depth) : 0;
    // With PXS_FUNCTION_PASS_SELF the function object itself becomes element 0 and the popped
    // arguments shift up one. For argc 2 this gives n 3: values[0] is the function, and values[1]
    // and values[2] are the two arguments.
    const int32_t first = (f->flags & PXS_FUNCTION_PASS_SELF) != 0 ? 1 : 0;
    const int32_t n = count + first;
    // At least one slot is allocated, so a zero-argument call still hands the body a valid block.
    auto* values = static_cast<ScriptValue*>(heap_alloc(player_heap(player), sizeof(ScriptValue) * (n > 0 ? n : 1)));
    if (values == nullptr) return argc;
    // Every slot starts undefined. Slots past what the stack held (for example argc 3 with a
    // caller depth of 1) reach the body as undefined, and releasing them afterwards is harmless.
    for (int32_t i = 0; i < n; ++i) values[i] = value_undefined();
    if (first != 0) value_set_object(&values[0], function);
    // Each pop takes the top of the stack, so argument 0 must be topmost. PXS_NewObject pushes in
    // reverse for exactly this reason.
    for (int32_t i = 0; i < held; ++i) vm_pop_value(caller, &values[first + i]);
    // The count given to the body is n, which includes the self slot when PASS_SELF is set.
    body(player, px(self), n, reinterpret_cast<PXSValue*>(values), reinterpret_cast<PXSValue*>(result));
    // The block is released and freed as soon as the body returns, so no pointer into the argument
    // block may be kept past the callback.
    for (int32_t i = 0; i < n; ++i) value_release(&values[i]);
    heap_free_block(values);
    return 0;
}

// The handler's event bit follows a member named "on...".
void note_event(ScriptObject* object, const char* name, bool on) {
    // Only names beginning with "on" touch clip_events; any other name leaves the bits as they
    // are.
    if (std::strncmp(name, "on", 2) != 0) return;
    const uint32_t bit = clip_event_bit(name);
    if (on) {
        object->clip_events |= bit;
    } else {
        object->clip_events &= ~bit;
    }
}

// Needs a player with a stage, a target object and a name; otherwise null is returned and nothing
// is defined. The function is stored as a member of `object` under `name`. The returned pointer is
// not released here after the member is set.
ScriptObject* define(lqCore* player, ScriptObject* object, const char* name, PXSCallback call, PXSCallback construct) {
    if (player == nullptr || player->stage == nullptr || object == nullptr || name == nullptr) return nullptr;
    ScriptObject* o = object_alloc(&kPxsFunctionClass, &player->runtime);
    if (o == nullptr) return nullptr;
    PxsFunction* f = reinterpret_cast<PxsFunction*>(o);
    f->call = call;
    f->construct = construct;
    f->flags = 0;
    // Setting the call routine is what lets content calls and function_call reach
    // native_function_call for this object.
    o->call = native_function_call;
    // A function like every other: content may call(), apply() and test it against Function.
    if (ScriptObject* function_prototype = player->runtime.builtins.function_prototype) {
        object_set_proto(o, function_prototype);
        object_set_constructor(o, function_prototype->constructor);
    }
    // Only a class (one with a `new` body) gets its own prototype. A plain function made by
    // PXS_DefineFunction keeps just the Function prototype.
    if (construct != nullptr) {
        // Instances made with `new` take their prototype from the class.
        if (ScriptObject* prototype = new_plain_object(&player->runtime)) {
            object_set_prototype(o, prototype);
            // The back link from prototype to class gives instances made with `new` a constructor
            // that is this class. The local reference is dropped once both links are set.
            object_set_constructor(prototype, o);
            object_release(prototype);
        }
    }
    ScriptValue v = value_undefined();
    value_set_object(&v, o);
    object_set_member(object, name, &v);
    value_release(&v);
    // A member such as a handler name starting with "on" also sets the object's matching event
    // bit, the same as deleteProperty clears it.
    note_event(object, name, true);
    return o;
}

}  // namespace

// --- Values ------------------------------------------------------------------------------------------------

PXSValue* PXSValue_new(lqCore* player) { return new_value(player); }

// Like every PXSValue_new* constructor, a null player or a failed allocation returns null. The
// caller frees the result with PXSValue_delete.
PXSValue* PXSValue_newNull(lqCore* player) {
    PXSValue* v = new_value(player);
    if (v != nullptr) value_set_null(sv(v));
    return v;
}

PXSValue* PXSValue_newBoolean(bool value, lqCore* player) {
    PXSValue* v = new_value(player);
    if (v != nullptr) value_set_bool(sv(v), value);
    return v;
}

PXSValue* PXSValue_newInt32(int32_t value, lqCore* player) {
    PXSValue* v = new_value(player);
    if (v != nullptr) value_set_int(sv(v), value);
    return v;
}

// The double goes through Fixed32 in PXSValue_setNumber, so the stored number has only the
// engine's fixed-point precision.
PXSValue* PXSValue_newNumber(double value, lqCore* player) {
    PXSValue* v = new_value(player);
    if (v != nullptr) PXSValue_setNumber(v, value);
    return v;
}

// A null object leaves the new value undefined rather than null.
PXSValue* PXSValue_newObject(PXSObject* object, lqCore* player) {
    PXSValue* v = new_value(player);
    if (v != nullptr && object != nullptr) value_set_object(sv(v), so(object));
    return v;
}

// A null text pointer is stored as the empty string by PXSValue_setString.
PXSValue* PXSValue_newString(const char* text, lqCore* player) {
    PXSValue* v = new_value(player);
    if (v != nullptr) PXSValue_setString(v, text, player);
    return v;
}

// Layout: one ScriptValue-sized header slot holds the count, and the returned pointer is element
// 0. For count 3 the block has four slots, the count sits in the first bytes of slot 0, and
// elements 0..2 are slots 1..3. Only PXSValue_deleteArray can free it.
PXSValue* PXSValue_newArray(int32_t count, lqCore* player) {
    if (player == nullptr || count < 0) return nullptr;
    // The count lives in the word before element 0.
    auto* block = static_cast<uint8_t*>(heap_alloc(player_heap(player), sizeof(ScriptValue) * (size_t(count) + 1)));
    if (block == nullptr) return nullptr;
    auto* values = reinterpret_cast<ScriptValue*>(block + sizeof(ScriptValue));
    std::memcpy(block, &count, sizeof(count));
    for (int32_t i = 0; i < count; ++i) values[i] = value_undefined();
    return reinterpret_cast<PXSValue*>(values);
}

// Only for single values from the PXSValue_new* routines. Passing an array from PXSValue_newArray
// here would free from the wrong address.
void PXSValue_delete(PXSValue* value) {
    if (value == nullptr) return;
    value_release(sv(value));
    heap_free_block(value);
}

// Steps back one slot to the header written by PXSValue_newArray, reads the count, releases the
// elements from last to first, then frees the whole block from its start.
void PXSValue_deleteArray(PXSValue* values) {
    if (values == nullptr) return;
    uint8_t* block = reinterpret_cast<uint8_t*>(values) - sizeof(ScriptValue);
    int32_t count = 0;
    std::memcpy(&count, block, sizeof(count));
    for (int32_t i = count; i-- > 0;) value_release(sv(&values[i]));
    heap_free_block(block);
}

uint32_t PXSValue_getType(const PXSValue* value) { return value != nullptr ? value->type : PXS_UNDEFINED; }

// Conversion follows the script rules of the player's context, so any type converts. A null value
// or player reads as false.
bool PXSValue_getBoolean(const PXSValue* value, lqCore* player) {
    return value != nullptr && player != nullptr && value_to_bool(sv(value), &player->context) != 0;
}

int32_t PXSValue_getInt32(const PXSValue* value, lqCore* player) {
    return value != nullptr && player != nullptr ? value_to_int(sv(value), &player->context) : 0;
}

// The conversion goes through Fixed32, so the double carries only fixed-point precision. A null
// value or player gives 0.0.
double PXSValue_getNumber(const PXSValue* value, lqCore* player) {
    if (value == nullptr || player == nullptr) return 0.0;
    Fixed32 n{};
    value_to_number(sv(value), &player->context, &n);
    return fixed_to_double(n);
}

// No conversion is done here: a value of any other type yields null. The object is borrowed and is
// not retained for the caller.
PXSObject* PXSValue_getObject(const PXSValue* value) {
    return value != nullptr && value->type == PXS_OBJECT ? px(sv(value)->object) : nullptr;
}

// The bytes belong to the engine string and stay valid only while this value still holds that
// string.
const char* PXSValue_getString(const PXSValue* value) {
    return value != nullptr && value->type == PXS_STRING && sv(value)->string != nullptr
               ? string_bytes(sv(value)->string)
               : nullptr;
}

// Only a value tagged PXS_NUMBER converts; any other type yields 0.
int32_t PXSValue_getFixed(const PXSValue* value) {
    return value != nullptr && value->type == PXS_NUMBER ? fixed_to_fixed16(sv(value)->number) : 0;
}

// The value_set_* routines release the old payload themselves; a second release here would free a
// string or object the value no longer holds a reference on.
void PXSValue_setBoolean(PXSValue* value, bool b) {
    if (value == nullptr) return;
    value_set_bool(sv(value), b);
}

// The player parameter is unused.
void PXSValue_setInt32(PXSValue* value, int32_t n, lqCore*) {
    if (value == nullptr) return;
    value_set_int(sv(value), n);
}

void PXSValue_setNumber(PXSValue* value, double n) {
    if (value == nullptr) return;
    Fixed32 f{};
    fixed_from_double(&f, n);
    value_set_number(sv(value), f);
}

void PXSValue_setNull(PXSValue* value) {
    if (value == nullptr) return;
    value_set_null(sv(value));
}

void PXSValue_setUndefined(PXSValue* value) {
    if (value == nullptr) return;
    // Assigning undefined directly would drop the old string or object without its reference being
    // released, so it is released first.
    value_release(sv(value));
    *sv(value) = value_undefined();
}

// A null object leaves the value unchanged; use PXSValue_setNull to clear it.
void PXSValue_setObject(PXSValue* value, PXSObject* object) {
    if (value == nullptr || object == nullptr) return;
    value_set_object(sv(value), so(object));
}

void PXSValue_setString(PXSValue* value, const char* text, lqCore* player) {
    if (value == nullptr || player == nullptr) return;
    // The old payload is released and the value reset before value_set_cstring stores the new
    // text.
    value_release(sv(value));
    *sv(value) = value_undefined();
    value_set_cstring(sv(value), text != nullptr ? text : "", &player->context);
}

// --- Objects ---------------------------------------------------------------------------------------------

PXSObject* PXS_GetGlobalObject(lqCore* player) {
    // Returns a new reference that the caller ends with PXSObject_unref. There is nothing without
    // a stage.
    if (player == nullptr || player->stage == nullptr || player->runtime.global == nullptr) return nullptr;
    return px(object_retain(player->runtime.global));
}

PXSObject* PXS_NewObject(lqCore* player, PXSObject* constructor, int32_t count, const PXSValue* args) {
    if (player == nullptr || player->stage == nullptr) return nullptr;
    // With no constructor, or one that cannot be called, a plain object is made and no arguments
    // are pushed.
    if (constructor == nullptr || so(constructor)->call == nullptr) return px(new_plain_object(&player->runtime));
    ExecContextScope scope(&player->runtime);
    // Without an execution context there is no stack to pass arguments on, so null is returned.
    if (!scope.ok()) return nullptr;
    // Argument 0 ends on top of the stack.
    for (int32_t i = (args != nullptr ? count : 0); i-- > 0;) vm_push_value(scope.get(), sv(&args[i]));
    ScriptValue result = value_undefined();
    function_call(so(constructor), nullptr, args != nullptr && count > 0 ? count : 0, &result, scope.get(), 1);
    // Only an object result is kept. It is retained before the result value is released, so the
    // caller owns exactly one reference.
    ScriptObject* made = result.tag == VALUE_OBJECT ? object_retain(result.object) : nullptr;
    value_release(&result);
    return px(made);
}

void PXSObject_ref(PXSObject* object) {
    if (object != nullptr) object_retain(so(object));
}

void PXSObject_unref(PXSObject* object) {
    if (object != nullptr) object_release(so(object));
}

// The engine only stores this pointer; it neither reads nor frees the data.
void PXSObject_setPrivateData(PXSObject* object, void* data) {
    if (object != nullptr) so(object)->private_data = data;
}

void* PXSObject_getPrivateData(PXSObject* object) { return object != nullptr ? so(object)->private_data : nullptr; }

void PXSObject_setFinalizeFunction(PXSObject* object, PXSFinalizeCallback callback) {
    if (object != nullptr) so(object)->finalizer = callback;
}

int32_t PXSObject_hasProperty(PXSObject* object, const char* name) {
    if (object == nullptr || name == nullptr) return 0;
    // The lookup passes no output value, so it only tests whether object_get_member finds the
    // name.
    return object_get_member(so(object), so(object), name, nullptr, nullptr) != 0 ? 1 : 0;
}

int32_t PXSObject_getProperty(PXSObject* object, const char* name, PXSValue* out) {
    if (object == nullptr || name == nullptr || out == nullptr) return 0;
    // The old contents are released and `out` reset first, so a failed lookup leaves `out`
    // undefined.
    value_release(sv(out));
    *sv(out) = value_undefined();
    return object_get_member(so(object), so(object), name, sv(out), nullptr) != 0 ? 1 : 0;
}

void PXSObject_setProperty(PXSObject* object, const char* name, const PXSValue* value) {
    if (object == nullptr || name == nullptr || value == nullptr) return;
    object_set_member(so(object), name, sv(value));
}

int32_t PXSObject_deleteProperty(PXSObject* object, const char* name) {
    if (object == nullptr || name == nullptr || so(object)->members == nullptr) return 0;
    // Only the object's own member table is searched. The event bit is cleared only when a member
    // was actually deleted.
    if (member_delete(so(object)->members, name, false) == 0) return 0;
    note_event(so(object), name, false);
    return 1;
}

int32_t PXSObject_callMethod(PXSObject* object, const char* name, int32_t count, const PXSValue* args,
                             PXSValue* result) {
    if (object == nullptr || name == nullptr) return 0;
    // The result is reset before the call, so it reads undefined if the method sets nothing.
    if (result != nullptr) {
        value_release(sv(result));
        *sv(result) = value_undefined();
    }
    // The count is forced to 0 when args is null or count is negative, so no arguments are read.
    return object_call_method_args(so(object), name, args != nullptr && count > 0 ? count : 0, sv(args),
                                   result != nullptr ? sv(result) : nullptr);
}

// The prototype is borrowed and is not retained.
PXSObject* PXSObject_getProto(PXSObject* object) { return object != nullptr ? px(so(object)->proto) : nullptr; }

// The checks run in order BitmapData, MovieClip, Array, and anything else is "Object". The strings
// are literals and must not be freed.
const char* PXSObject_getClass(PXSObject* object) {
    if (PXS_IsObjectBitmapData(object) != 0) return "BitmapData";
    if (PXS_IsObjectMovieClip(object) != 0) return "MovieClip";
    if (PXS_IsObjectArray(object) != 0) return "Array";
    return "Object";
}

// --- Functions and classes ----------------------------------------------------------------------------------

PXSObject* PXS_DefineFunction(lqCore* player, PXSObject* object, const char* name, PXSCallback callback) {
    // Only the call body is set. A `new` on this function reaches native_function_call with no
    // construct body and runs nothing.
    return px(define(player, so(object), name, callback, nullptr));
}

PXSObject* PXS_DefineClass(lqCore* player, PXSObject* object, const char* name, PXSCallback constructor) {
    // Only the `new` body is set. A plain call to the class runs nothing.
    return px(define(player, so(object), name, nullptr, constructor));
}

void PXSFunction_setFlag(PXSObject* function, uint32_t bits, int32_t on) {
    PxsFunction* f = pxs_function(so(function));
    if (f == nullptr) return;
    // Set bits are ORed in and cleared bits are masked out; other flag bits are kept.
    f->flags = on != 0 ? (f->flags | bits) : (f->flags & ~bits);
}

// --- Arrays ------------------------------------------------------------------------------------------------

PXSObject* PXS_NewArray(lqCore* player, int32_t length) {
    if (player == nullptr) return nullptr;
    // Clamped before the cast so the unsigned length is never a wrapped negative number.
    const int32_t n = length < 0 ? 0 : (length > kMaxArrayLength ? kMaxArrayLength : length);
    return px(array_new(&player->runtime, static_cast<uint32_t>(n)));
}

int32_t PXS_IsObjectArray(PXSObject* object) { return object != nullptr && array_is_array(so(object)) ? 1 : 0; }

int32_t PXSArray_getLength(PXSObject* array) {
    return PXS_IsObjectArray(array) != 0 ? static_cast<int32_t>(array_length(so(array))) : 0;
}

void PXSArray_setLength(PXSObject* array, int32_t length) {
    if (PXS_IsObjectArray(array) == 0) return;
    ScriptValue v = value_undefined();
    value_set_int(&v, length < 0 ? 0 : length);
    // Written through the "length" member instead of storage, so the array's own member handling
    // applies. A negative length is sent as 0.
    object_set_member(so(array), "length", &v);
}

PXSValue* PXSArray_getValue(PXSObject* array, int32_t index) {
    if (PXS_IsObjectArray(array) == 0) return nullptr;
    // The result is a fresh heap value that the caller frees with PXSValue_delete. A negative
    // index or a missing element leaves it undefined; a non-array gives null.
    PXSValue* out = new_value(player_of(so(array)));
    if (out == nullptr || index < 0) return out;
    if (const ScriptValue* element = array_element(so(array), static_cast<uint32_t>(index)))
        value_copy(sv(out), element);
    return out;
}

void PXSArray_setValue(PXSObject* array, int32_t index, const PXSValue* value) {
    if (PXS_IsObjectArray(array) == 0 || value == nullptr || index < 0) return;
    // When array_element yields no slot, nothing is written and the array does not grow here.
    if (ScriptValue* element = array_element(so(array), static_cast<uint32_t>(index))) value_copy(element, sv(value));
}

// --- Point and Rectangle (pixels outside, twips inside) --------------------------------------------------------

namespace {

Twips to_twips(int32_t pixels) {
    // The product is formed in 64 bits and saturated, so a huge pixel value ends at INT32_MAX or
    // INT32_MIN instead of wrapping.
    const int64_t t = int64_t{pixels} * kTwipsPerPixel;
    return t > INT32_MAX ? INT32_MAX : (t < INT32_MIN ? INT32_MIN : static_cast<Twips>(t));
}

}  // namespace

PXSObject* PXS_NewPoint(lqCore* player, const int32_t* xy) {
    if (player == nullptr) return nullptr;
    // A null xy pointer creates the point at the origin.
    return px(point_object_create(&player->runtime, xy != nullptr ? to_twips(xy[0]) : 0,
                                  xy != nullptr ? to_twips(xy[1]) : 0));
}

int32_t PXS_IsObjectPoint(PXSObject* object) { return object != nullptr && so(object)->cls == &kPointClass ? 1 : 0; }

void PXSPoint_getPoint(PXSObject* point, int32_t* xy) {
    if (xy == nullptr) return;
    Point32 p{0, 0};
    point_object_get(so(point), &p);
    // Integer division truncates toward zero, so any fraction of a pixel in the stored twips is
    // dropped.
    xy[0] = p.x / kTwipsPerPixel;
    xy[1] = p.y / kTwipsPerPixel;
}

void PXSPoint_setPoint(PXSObject* point, const int32_t* xy) {
    if (xy != nullptr && point != nullptr) point_object_set(so(point), Point32{to_twips(xy[0]), to_twips(xy[1])});
}

PXSObject* PXS_NewRect(lqCore* player, const int32_t* xywh) {
    if (player == nullptr) return nullptr;
    BoundsRect b{0, 0, 0, 0};
    if (xywh != nullptr) {
        b.xmin = to_twips(xywh[0]);
        b.ymin = to_twips(xywh[1]);
        // The input is x, y, width, height. The right edge x + width is summed in 64 bits and
        // clamped before the twips conversion; for example x 10 and width 5 give a right edge at
        // pixel 15.
        b.xmax = to_twips(static_cast<int32_t>(std::clamp<int64_t>(int64_t{xywh[0]} + xywh[2], INT32_MIN, INT32_MAX)));
        b.ymax = to_twips(static_cast<int32_t>(std::clamp<int64_t>(int64_t{xywh[1]} + xywh[3], INT32_MIN, INT32_MAX)));
    }
    return px(rectangle_object_create(&player->runtime, b));
}

int32_t PXS_IsObjectRect(PXSObject* object) { return object != nullptr && so(object)->cls == &kRectangleClass ? 1 : 0; }

void PXSRect_getRect(PXSObject* rect, int32_t* xywh) {
    if (xywh == nullptr) return;
    BoundsRect b{0, 0, 0, 0};
    rectangle_object_get(so(rect), &b);
    xywh[0] = b.xmin / kTwipsPerPixel;
    xywh[1] = b.ymin / kTwipsPerPixel;
    // Width and height come from the edge difference in 64 bits, so bounds far apart cannot
    // overflow before the division.
    xywh[2] = static_cast<int32_t>((int64_t{b.xmax} - b.xmin) / kTwipsPerPixel);
    xywh[3] = static_cast<int32_t>((int64_t{b.ymax} - b.ymin) / kTwipsPerPixel);
}

void PXSRect_setRect(PXSObject* rect, const int32_t* xywh) {
    // Unlike PXSRect_getRect, the class is checked first because the bounds are written directly
    // through a RectangleObject cast.
    if (xywh == nullptr || PXS_IsObjectRect(rect) == 0) return;
    auto* r = reinterpret_cast<RectangleObject*>(so(rect));
    r->bounds.xmin = to_twips(xywh[0]);
    r->bounds.ymin = to_twips(xywh[1]);
    r->bounds.xmax =
        to_twips(static_cast<int32_t>(std::clamp<int64_t>(int64_t{xywh[0]} + xywh[2], INT32_MIN, INT32_MAX)));
    r->bounds.ymax =
        to_twips(static_cast<int32_t>(std::clamp<int64_t>(int64_t{xywh[1]} + xywh[3], INT32_MIN, INT32_MAX)));
}

// --- Movie clips and engine services -----------------------------------------------------------------------

PXSObject* PXS_GetRootMovieClip(lqCore* player) {
    MovieStream* root = player != nullptr ? api_root_movie(player->stage) : nullptr;
    if (root == nullptr || root->root_script == nullptr) return nullptr;
    // Returns a new reference for the caller to unref. Null comes back until a root movie with a
    // script object exists.
    return px(object_retain(root->root_script));
}

int32_t PXS_IsObjectMovieClip(PXSObject* object) {
    const MovieClipObject* clip = object != nullptr ? movieclip_object_from(so(object)) : nullptr;
    // A clip object whose display object is gone is not reported as a movie clip.
    return clip != nullptr && clip->clip.display != nullptr ? 1 : 0;
}

namespace {

// Script depths are display depths less 16384.
constexpr int64_t kScriptDepthBase = 16384;

DisplayObject* display_of(PXSObject* clip) {
    MovieClipObject* c = clip != nullptr ? movieclip_object_from(so(clip)) : nullptr;
    return c != nullptr ? c->clip.display : nullptr;
}

}  // namespace

int32_t PXSMovieClip_getDepth(PXSObject* clip) {
    const DisplayObject* d = display_of(clip);
    return d != nullptr ? static_cast<int32_t>(int64_t{d->depth} - kScriptDepthBase) : 0;
}

int32_t PXSMovieClip_getNextHighestDepth(PXSObject* clip) {
    const DisplayObject* d = display_of(clip);
    // A clip with no children starts at script depth 0.
    if (d == nullptr || d->last_child == nullptr) return 0;
    const DisplayObject* last = d->last_child;
    // Only the last child's depth is read. If it sits below the script range (a timeline depth), 0
    // is returned. A last child at display depth 16389 (script depth 5) gives 6.
    return last->depth < kScriptDepthBase ? 0 : static_cast<int32_t>(int64_t{last->depth} - kScriptDepthBase + 1);
}

void PXSMovieClip_swapDepths(PXSObject* clip, PXSObject* other, int32_t depth) {
    DisplayObject* d = display_of(clip);
    if (d == nullptr) return;
    DisplayObject* o = display_of(other);
    // An `other` that is not a live clip cancels the swap instead of falling back to the depth.
    if (other != nullptr && o == nullptr) return;
    const int64_t target = int64_t{depth} + kScriptDepthBase;
    // The depth is used only when swapping without a partner. A target outside 0..INT32_MAX is
    // refused, and with a partner 0 is passed instead.
    if (o == nullptr && (target < 0 || target > INT32_MAX)) return;
    display_swap_depths(d, o, o != nullptr ? 0 : static_cast<int32_t>(target));
}

PXSObject* PXSMovieClip_createEmptyMovieClip(PXSObject* clip, const char* name, int32_t depth) {
    MovieClipObject* c = clip != nullptr ? movieclip_object_from(so(clip)) : nullptr;
    if (c == nullptr || c->clip.display == nullptr || name == nullptr) return nullptr;
    lqCore* player = player_of(so(clip));
    MovieStream* movie = c->sprite != nullptr ? c->sprite->header.owner : nullptr;
    // The child is placed from the owning movie's empty sprite definition. A clip without a sprite
    // or owner cannot create children.
    SpriteDefinition* empty = movie != nullptr ? movie_empty_sprite_definition(movie) : nullptr;
    if (player == nullptr || empty == nullptr) return nullptr;
    // A negative depth picks the next highest free script depth, so -1 above a topmost child at
    // script depth 5 places the new clip at 6.
    const int32_t user_depth = depth < 0 ? PXSMovieClip_getNextHighestDepth(clip) : depth;
    const int64_t display_depth = int64_t{user_depth} + kScriptDepthBase;
    if (display_depth > INT32_MAX) return nullptr;
    ScriptString* text = string_from_cstr(name, player_heap(player));
    if (text == nullptr) return nullptr;
    DisplayObject* placed =
        clip_place_child(so(clip), &empty->header, text, static_cast<uint32_t>(display_depth), 1, nullptr, player);
    // The name string is released once placement returns.
    string_release(text);
    if (placed == nullptr || placed->script_object == nullptr) return nullptr;
    // The caller gets a new reference to the placed clip's script object.
    return px(object_retain(placed->script_object));
}

void PXSMovieClip_attachBitmap(PXSObject* clip, PXSObject* bitmap, int32_t depth) {
    if (display_of(clip) == nullptr) return;
    // The same rule as createEmptyMovieClip applies: a negative depth means the next highest
    // script depth.
    const int64_t display_depth =
        int64_t{depth < 0 ? PXSMovieClip_getNextHighestDepth(clip) : depth} + kScriptDepthBase;
    if (display_depth > INT32_MAX) return;
    movieclip_attach_bitmap(so(clip), bitmapdata_of(so(bitmap)), static_cast<uint32_t>(display_depth));
}

PXSObject* PXSMovieClip_createTextField(PXSObject* clip, const char* name, int32_t depth, int32_t x, int32_t y,
                                        int32_t width, int32_t height, const char* text) {
    lqCore* player = player_of(so(clip));
    // Here a negative depth is taken as given. Only depths below -16384, whose display depth would
    // be negative, or above the 32-bit range are refused, so -100 lands at display depth 16284.
    const int64_t display_depth = int64_t{depth} + kScriptDepthBase;
    if (display_of(clip) == nullptr || player == nullptr || display_depth < 0 || display_depth > INT32_MAX) {
        return nullptr;
    }
    StringRef field_name(name != nullptr ? string_from_cstr(name, player_heap(player)) : nullptr);
    ScriptValue left = value_undefined();
    ScriptValue top = value_undefined();
    value_set_int(&left, x);
    value_set_int(&top, y);
    ScriptObject* field = movieclip_create_text_field(so(clip), field_name.get(), static_cast<uint32_t>(display_depth),
                                                      &left, &top, width, height);
    TextFieldObject* f = textfield_live(field);
    // If no live text field came back, null is returned and no reference is taken.
    if (f == nullptr) return nullptr;
    if (text != nullptr) {
        // The text is in the content's encoding: read under the root movie's version rules.
        const MovieStream* root = api_root_movie(player->stage);
        // The version profile is switched to the root movie's version for the text setup and
        // restored to the previous one at the end, so the text is read under the content's rules.
        const int32_t previous =
            version_profile_select(&player->context, root != nullptr ? root->version : 0).previous_version;
        TextModel* model = &f->model;
        text_set_plain(model, text, static_cast<uint32_t>(std::strlen(text)));
        // The grey format applied next replaces this colour across the whole text: RGB 204, 204,
        // 204, alpha 255, size 20.
        text_set_color(model, 0xFFFFFFFFu);
        TextFormatRecord grey{};
        grey.mask = TF_COLOR | TF_SIZE;
        grey.color[0] = grey.color[1] = grey.color[2] = 204;
        grey.color[3] = 255;
        grey.size = 20;
        text_model_apply_format(model, 0, text_length(model), &grey);
        // Sized to the text from the left, as autoSize "left" does.
        model->auto_size = 1;
        // Layout runs after auto_size is set, so the field is measured to the text, then the model
        // is marked for redraw.
        textfield_relayout_all(model);
        text_model_invalidate(model);
        version_profile_select(&player->context, previous);
    }
    return px(object_retain(field));
}

void PXSMovieClip_removeMovieClip(PXSObject* clip) {
    if (clip != nullptr) movieclip_remove(so(clip));
}

uint32_t PXS_GetLastPressedKey(lqCore* player) {
    // 255 is returned when there is no player or root movie.
    if (player == nullptr || api_root_movie(player->stage) == nullptr) return 255;
    return key_last(&player->runtime);
}

// --- External interface --------------------------------------------------------------------------------

namespace {

// The object at the end of a member path from `start` (a reference for the caller), or null when
// a step is not an object.
ScriptObject* walk_path(ScriptObject* start, std::initializer_list<const char*> names) {
    // Each step releases the previous object before moving on, so at most one reference is held at
    // a time. An empty name list returns a new reference to `start`.
    ScriptObject* current = start != nullptr ? object_retain(start) : nullptr;
    for (const char* name : names) {
        if (current == nullptr) return nullptr;
        ScriptValue v = value_undefined();
        object_get_member(current, current, name, &v, nullptr);
        object_release(current);
        // A step whose member is not an object ends the walk with null.
        current = v.tag == VALUE_OBJECT ? object_retain(v.object) : nullptr;
        value_release(&v);
    }
    return current;
}

}  // namespace

void PXS_EnableEICallback(lqCore* player) {
    if (player == nullptr || player->stage == nullptr) return;
    // Without the content-side ExternalInterface object the call does nothing. Its result is
    // discarded.
    ScriptObject* ei = walk_path(player->runtime.global, {"flash", "external", "ExternalInterface"});
    if (ei == nullptr) return;
    ScriptValue ignored = value_undefined();
    object_call_method_args(ei, "_enableEICallback", 0, nullptr, &ignored);
    value_release(&ignored);
    object_release(ei);
}

void PXS_InvokeCallback(lqCore* player, const char* name, int32_t count, const PXSValue* args, PXSValue* result) {
    if (player == nullptr || player->stage == nullptr || name == nullptr) return;
    // The callback registered under `name` is called as a method of the _callbacks object. A
    // missing path leaves `result` untouched.
    ScriptObject* callbacks =
        walk_path(player->runtime.global, {"flash", "external", "ExternalInterface", "_callbacks"});
    if (callbacks == nullptr) return;
    if (result != nullptr) {
        value_release(sv(result));
        *sv(result) = value_undefined();
    }
    object_call_method_args(callbacks, name, args != nullptr && count > 0 ? count : 0, sv(args),
                            result != nullptr ? sv(result) : nullptr);
    object_release(callbacks);
}

uint32_t PXS_GetTickCount(lqCore* player) { return player != nullptr ? host_get_time(player) : 0; }

void PXS_GetCanvas(lqCore* player, _lqCanvas* canvas) {
    if (canvas == nullptr || player == nullptr || player->stage == nullptr) return;
    // The pixel pointer is borrowed from the render view, and the size fields are narrowed to the
    // API's 16-bit fields.
    const auto* view = static_cast<const RenderView*>(player->stage->render_view);
    if (view == nullptr) return;
    canvas->width = static_cast<uint16_t>(view->canvas.width);
    canvas->height = static_cast<uint16_t>(view->canvas.height);
    canvas->pixels = view->canvas.pixels;
    canvas->stride = static_cast<uint16_t>(view->canvas.stride);
    canvas->format = static_cast<uint8_t>(view->canvas.format);
}

void PXS_InvalidateCanvas(lqCore* player) { player_wiring_request_full_redraw(player); }

void PXS_GetFileContent(lqCore* player, const char* native_path, uint8_t** data, uint32_t* size) {
    // The outputs are cleared before any check, so every failure leaves null and 0.
    if (data != nullptr) *data = nullptr;
    if (size != nullptr) *size = 0;
    if (player == nullptr || native_path == nullptr || data == nullptr || size == nullptr) return;
    void* file = host_file_open(player, native_path, LQ_FILE_READ);
    if (file == nullptr) return;
    const uint32_t length = host_file_get_size(player, file);
    // An empty file, a failed rewind or a failed allocation gives no block. A short read frees the
    // block, so only a complete read is returned, and it must be freed with PXS_FreeFileContent.
    auto* block = length != 0 && host_file_rewind(player, file) != 0 ? static_cast<uint8_t*>(host_alloc(player, length))
                                                                     : nullptr;
    if (block != nullptr && host_file_read(player, file, block, length) == length) {
        *data = block;
        *size = length;
    } else if (block != nullptr) {
        host_free(player, block);
    }
    host_file_close(player, file);
}

int32_t PXS_SetFileContent(lqCore* player, const char* native_path, const uint8_t* data, uint32_t size) {
    // Nothing is written without a stage or for empty data. 1 is returned only when every byte was
    // written.
    if (player == nullptr || native_path == nullptr || data == nullptr || size == 0 || player->stage == nullptr) {
        return 0;
    }
    void* file = host_file_open(player, native_path, LQ_FILE_WRITE);
    if (file == nullptr) return 0;
    const uint32_t written = host_file_write(player, file, data, size);
    host_file_close(player, file);
    return written == size ? 1 : 0;
}

// The size is unused; the block is returned to the host allocator.
void PXS_FreeFileContent(lqCore* player, uint8_t* data, uint32_t) {
    if (player != nullptr && data != nullptr) host_free(player, data);
}

void PXS_SetUseCodePage(lqCore* player, int32_t flag) {
    // Any nonzero flag is stored as 1.
    if (player != nullptr) player->runtime.use_codepage = flag != 0 ? 1 : 0;
}

void PXS_SetNoDelayLoadMovie(lqCore* player, int32_t flag) {
    if (player != nullptr && player->stage != nullptr) player->stage->no_delay_loading = flag != 0 ? 1 : 0;
}

void PXS_SetRenderer(lqCore* player, PXSRenderer renderer, void* data) {
    auto* view =
        player != nullptr && player->stage != nullptr ? static_cast<RenderView*>(player->stage->render_view) : nullptr;
    if (view == nullptr) return;
    view->external_renderer = renderer;
    // The data pointer is kept only with a renderer. Clearing the renderer clears both fields and
    // requests no redraw.
    view->external_renderer_data = renderer != nullptr ? data : nullptr;
    // The host's renderer takes over from the next render, with the whole canvas.
    if (renderer != nullptr) player_wiring_request_full_redraw(player);
}

// Returns the player's heap, which stays owned by the player.
void* PXS_GetMemoryMgr(lqCore* player) { return player != nullptr ? player_heap(player) : nullptr; }
