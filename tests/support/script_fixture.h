// A script runtime for tests: an engine heap, a runtime context and a ScriptRuntime whose hooks
// are small stand-ins: function bodies are C++ callables keyed by their code pointer (any other
// code runs in the interpreter), Arrays are the engine's Array storage, and clips are objects of
// a test MovieClip class with a "live" switch.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "runtime/exec_context.h"
#include "runtime/runtime_context.h"
#include "runtime/script_function.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/script_value.h"

struct EngineHeap;

// Class data of the stand-in MovieClip.
struct TestClip {
    ScriptObject header;
    uint32_t live;
    ScriptString* path;
};

class ScriptFixture {
public:
    using Body = std::function<void(ExecContext* x, ScriptValue* result)>;

    // `version`: the content version whose profile is active. `heap_bytes`: size of the heap.
    explicit ScriptFixture(int32_t version = 7, size_t heap_bytes = 32u << 20);
    ~ScriptFixture();
    ScriptFixture(const ScriptFixture&) = delete;
    ScriptFixture& operator=(const ScriptFixture&) = delete;

    ScriptRuntime* rt() { return &runtime_; }
    RuntimeContext* cx() { return &context_; }
    EngineHeap* heap() { return heap_; }
    void set_version(int32_t version);

    // Registers Object and Function (and the stand-in Array, Boolean, Number, String classes).
    void install_core_classes();
    // A global object (plain object) recorded in the runtime.
    ScriptObject* make_global();

    // A ScriptFunction whose body is `body`; flags and parameter names (or "rN" for register N).
    ScriptObject* make_function(Body body, uint32_t flags = 0, std::initializer_list<const char*> params = {});
    // A function object whose call entry runs `body` with x = the caller's context (natives).
    ScriptObject* make_native(NativeFunction f);

    ScriptObject* make_array(std::initializer_list<ScriptValue> elements);
    ScriptObject* make_clip(const char* path, bool live = true);
    // The stand-in display list: taking a clip off the stage is reported as a removal.
    static void set_clip_live(ScriptObject* clip, bool live) {
        reinterpret_cast<TestClip*>(clip)->live = live ? 1 : 0;
        if (!live) script_runtime_note_clip_removed(clip->runtime);
    }

    ScriptString* str(const char* text);  // new reference
    ScriptValue sval(const char* text);   // value holding a new string
    static ScriptValue num(double d);
    static ScriptValue ival(int32_t n);
    static ScriptValue bval(bool b);
    static ScriptValue oval(ScriptObject* o);  // one more reference
    std::string text(const ScriptValue& v);    // value_to_string as std::string
    static std::string text(const ScriptString* s);

    // Reads a member through object_get_member; the caller releases the value.
    ScriptValue get(ScriptObject* o, const char* name);
    void set(ScriptObject* o, const char* name, ScriptValue v);  // consumes v

    // Calls recorded by the stand-in hooks.
    std::map<std::string, int> counters;

    const ClassDescriptor* array_class() const;
    const ClassDescriptor* clip_class() const;

private:
    static int32_t run_actions(ScriptRuntime* rt, const uint8_t* code, uint32_t length, ScriptObject* target,
                               ExecContext* x, ScriptValue* result);
    static ScriptFixture* self(ScriptRuntime* rt) { return static_cast<ScriptFixture*>(rt->player); }

    void* block_ = nullptr;
    EngineHeap* heap_ = nullptr;
    RuntimeContext context_{};
    ScriptRuntime runtime_{};
    ScriptHooks hooks_{};
    std::map<const uint8_t*, Body> bodies_;
    uint8_t body_keys_[4096] = {};
    uint32_t next_body_ = 0;
};
