/*
 * Turns a malloc'd block into an engine heap and builds a runtime context and ScriptRuntime on it,
 * in the order the constructor fixes: heap, context, version profile, hooks, then runtime init.
 * Hooks route each run to either a C++ body registered by make_function, found by its code
 * pointer, or the interpreter. Clips are objects of a small class holding a path and a live flag.
 * The destructor collects garbage and checks that no objects or member entries remain before
 * freeing the block. The helpers build strings, values, arrays, functions and clips for tests.
 */
#include "support/script_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "runtime/array_storage.h"
#include "runtime/fixed32.h"
#include "runtime/function_class.h"
#include "runtime/heap.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/object_class.h"
#include "runtime/pool.h"
#include "runtime/script_function.h"
#include "runtime/vm.h"

namespace {

// Releases the path reference that make_clip took through str.
void clip_destroy(ScriptObject* o) { string_release(reinterpret_cast<TestClip*>(o)->path); }

// The size is sizeof(TestClip), so object_alloc reserves room for the live flag and path after the
// header.
const ClassDescriptor kTestClipClass = {sizeof(TestClip), clip_destroy, nullptr, nullptr, nullptr, nullptr};

bool hook_clip_is_live(const ScriptObject* o) { return reinterpret_cast<const TestClip*>(o)->live != 0; }
ScriptString* hook_clip_dot_path(ScriptObject* o) { return string_retain(reinterpret_cast<TestClip*>(o)->path); }
// Each test clip is its own root.
ScriptObject* hook_clip_root(ScriptObject* o) { return o; }

// Only these three names get a bit; any other name gives 0.
uint32_t hook_clip_event_bit(const char* name) {
    if (std::strcmp(name, "onLoad") == 0) return 1;
    if (std::strcmp(name, "onEnterFrame") == 0) return 2;
    if (std::strcmp(name, "onPress") == 0) return 0x400;
    return 0;
}

}  // namespace

// hooks_ is a member, so the addresses given to array_install_hooks and script_runtime_init stay
// valid for the fixture's life; `this` is passed as the player so self() can cast it back.
ScriptFixture::ScriptFixture(int32_t version, size_t heap_bytes) {
    block_ = std::malloc(heap_bytes);
    heap_ = heap_init(block_, heap_bytes);
    runtime_context_init(&context_, heap_);
    version_profile_select(&context_, version);
    hooks_.run_actions = &ScriptFixture::run_actions;
    hooks_.clip_is_live = hook_clip_is_live;
    hooks_.clip_dot_path = hook_clip_dot_path;
    hooks_.clip_root = hook_clip_root;
    hooks_.clip_event_bit = hook_clip_event_bit;
    array_install_hooks(&hooks_);
    script_runtime_init(&runtime_, &context_, this, &hooks_);
    runtime_.builtins.movieclip_class = &kTestClipClass;
    runtime_.builtins.array_class = &kArrayClass;
    runtime_.clip_removals_counted = 1;
    // Scripts run with the CPU-time net off: where it stops them follows the machine's speed, so no
    // verdict may rest on it; the work bound still stops a runaway, and the net's own tests set one.
    runtime_.host_cpu_limit_ms = 0;
}

// Builtins are cleared before gc_collect so that the references they hold are dropped before the
// counts are checked; the block is freed last because the heap lives inside it.
ScriptFixture::~ScriptFixture() {
    script_runtime_clear_builtins(&runtime_);
    gc_collect(&runtime_);
    // Whatever a test made must be gone once its own references are dropped: a leak of an
    // object or member entry is a reference-counting fault.
    EXPECT_EQ(runtime_.object_count, 0u) << "script objects leaked";
    EXPECT_EQ(runtime_pool(&context_, POOL_MEMBER_ENTRY)->in_use, 0u) << "member entries leaked";
    ptr_array_free(&runtime_.functions);
    std::free(block_);
}

void ScriptFixture::set_version(int32_t version) { version_profile_select(&context_, version); }

const ClassDescriptor* ScriptFixture::array_class() const { return &kArrayClass; }
const ClassDescriptor* ScriptFixture::clip_class() const { return &kTestClipClass; }

// Each object returned by the class constructors and new_plain_object is released right after it
// is registered or stored, so the local references the fixture created do not remain.
void ScriptFixture::install_core_classes() {
    object_release(register_object_class(&runtime_));
    object_release(function_class_create(&runtime_));
    ScriptBuiltins& b = runtime_.builtins;
    ScriptObject* slots[] = {nullptr, nullptr, nullptr, nullptr};
    ScriptObject** targets[] = {&b.array_prototype, &b.boolean_prototype, &b.number_prototype, &b.string_prototype};
    for (int i = 0; i < 4; ++i) {
        slots[i] = new_plain_object(&runtime_);
        script_runtime_set_builtin(targets[i], slots[i]);
        object_release(slots[i]);
    }
}

// The pointer returned is not a new reference: the fixture releases its own after recording it, so
// the caller must not release it.
ScriptObject* ScriptFixture::make_global() {
    ScriptObject* g = new_plain_object(&runtime_);
    script_runtime_set_global(&runtime_, g);
    object_release(g);
    return g;
}

// Every call is counted under "run". A null result is replaced by a scratch value that is released
// afterwards, so a body can always write *result.
int32_t ScriptFixture::run_actions(ScriptRuntime* rt, const uint8_t* code, uint32_t length, ScriptObject* target,
                                   ExecContext* x, ScriptValue* result) {
    ScriptFixture* f = self(rt);
    f->counters["run"] += 1;
    auto it = f->bodies_.find(code);
    // Any other code is real bytecode (functions defined by interpreted blocks).
    if (it == f->bodies_.end()) return vm_run_hook(rt, code, length, target, x, result);
    // A copy: the body may create functions and so grow the map.
    Body body = it->second;
    ScriptValue scratch = value_undefined();
    body(x, result != nullptr ? result : &scratch);
    value_release(&scratch);
    return 0;
}

ScriptObject* ScriptFixture::make_function(Body body, uint32_t flags, std::initializer_list<const char*> params) {
    // Keys are addresses of bytes in body_keys_, cycling through its 4096 bytes; when next_body_
    // is 4096 the key is &body_keys_[0] again, and that entry's body is replaced. Only the address
    // matters, and it is passed as code of length 1.
    const uint8_t* key = &body_keys_[next_body_++ % sizeof(body_keys_)];
    bodies_[key] = std::move(body);
    std::vector<ScriptValue> values;
    for (const char* p : params) {
        // "r3" becomes ival(3) and "r12" becomes 12; "r" alone or "rx" stays a name string,
        // because p[1] is not a digit.
        if (p[0] == 'r' && p[1] >= '0' && p[1] <= '9')
            values.push_back(ival(std::atoi(p + 1)));
        else
            values.push_back(sval(p));
    }
    ScriptObject* f = script_function_create(flags, values.data(), static_cast<uint16_t>(values.size()), key, 1,
                                             nullptr, nullptr, nullptr, &runtime_);
    // The parameter values created above are released once the function exists.
    for (ScriptValue& v : values) value_release(&v);
    return f;
}

ScriptObject* ScriptFixture::make_native(NativeFunction f) {
    ScriptValue v = value_undefined();
    value_set_native(&v, f);
    ScriptObject* o = object_box_value(&v, &runtime_);
    return o;
}

ScriptObject* ScriptFixture::make_array(std::initializer_list<ScriptValue> elements) {
    ScriptObject* a = array_new(&runtime_, static_cast<uint32_t>(elements.size()));
    uint32_t i = 0;
    for (const ScriptValue& v : elements) {
        // A copy is needed because the list's elements are const, while value_move takes a mutable
        // source.
        ScriptValue copy = v;
        value_move(array_element(a, i++), &copy);
    }
    return a;
}

// The path reference from str is released by clip_destroy.
ScriptObject* ScriptFixture::make_clip(const char* path, bool live) {
    ScriptObject* o = object_alloc(&kTestClipClass, &runtime_);
    reinterpret_cast<TestClip*>(o)->path = str(path);
    reinterpret_cast<TestClip*>(o)->live = live ? 1 : 0;
    object_set_proto(o, runtime_.builtins.object_prototype);
    return o;
}

ScriptString* ScriptFixture::str(const char* text) { return string_from_cstr(text, heap_); }

// The local string reference is dropped after value_set_string, so the value returned is what
// keeps the string.
ScriptValue ScriptFixture::sval(const char* text) {
    ScriptValue v = value_undefined();
    ScriptString* s = str(text);
    value_set_string(&v, s);
    string_release(s);
    return v;
}

ScriptValue ScriptFixture::num(double d) {
    ScriptValue v = value_undefined();
    Fixed32 n;
    fixed_from_double(&n, d);
    value_set_number(&v, n);
    return v;
}

ScriptValue ScriptFixture::ival(int32_t n) {
    ScriptValue v = value_undefined();
    value_set_int(&v, n);
    return v;
}

ScriptValue ScriptFixture::bval(bool b) {
    ScriptValue v = value_undefined();
    value_set_bool(&v, b);
    return v;
}

ScriptValue ScriptFixture::oval(ScriptObject* o) {
    ScriptValue v = value_undefined();
    value_set_object(&v, o);
    return v;
}

// The string is bounded by its length rather than a terminator, so embedded zero bytes are kept.
std::string ScriptFixture::text(const ScriptString* s) {
    return s == nullptr ? std::string("<null>") : std::string(string_bytes(s), s->length);
}

std::string ScriptFixture::text(const ScriptValue& v) {
    // value_to_string gives a string that is released once copied.
    ScriptString* s = value_to_string(&v, &context_);
    std::string out = text(s);
    string_release(s);
    return out;
}

ScriptValue ScriptFixture::get(ScriptObject* o, const char* name) {
    ScriptValue v = value_undefined();
    // o is passed as both the object and the receiver.
    object_get_member(o, o, name, &v, nullptr);
    return v;
}

// Consumes v: it is released after the store, so callers pass fresh values such as sval("x")
// without releasing them.
void ScriptFixture::set(ScriptObject* o, const char* name, ScriptValue v) {
    object_set_member(o, name, &v);
    value_release(&v);
}
