// A script runtime with a real _global object built by global_object_create, the engine's Array
// storage in place of the stand-in arrays, a fake host clock and a stage timer list; plus small
// helpers to call natives and methods with argument lists.
#pragma once

#include <string>
#include <vector>

#include "classes/class_routines.h"
#include "runtime/array_storage.h"
#include "runtime/exec_context.h"
#include "runtime/global_object.h"
#include "runtime/global_timers.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/script_function.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "support/fake_host.h"
#include "support/script_fixture.h"

class GlobalFixture {
public:
    explicit GlobalFixture(int32_t version = 7) : fx(version) {
        hooks = *fx.rt()->hooks;
        array_install_hooks(&hooks);
        fx.rt()->hooks = &hooks;
        fx.rt()->builtins.array_class = &kArrayClass;
        fx.cx()->host = host.seam();
        fx.rt()->timers = &timers;
        fx.rt()->class_routines = &kEngineClassRoutines;
        ScriptObject* g = global_object_new(fx.rt());
        script_runtime_set_global(fx.rt(), g);
        object_release(g);
        global_object_create(fx.rt());
    }
    ~GlobalFixture() {
        global_timers_free(&timers);
        fx.rt()->timers = nullptr;
    }
    GlobalFixture(const GlobalFixture&) = delete;
    GlobalFixture& operator=(const GlobalFixture&) = delete;

    ScriptRuntime* rt() { return fx.rt(); }
    ScriptObject* global() { return fx.rt()->global; }

    // The object held by a member of _global (borrowed), or null.
    ScriptObject* global_object(const char* name) {
        MemberEntry* e = member_lookup_cstr(global()->members, name, false);
        return e != nullptr && e->value.tag == VALUE_OBJECT ? e->value.object : nullptr;
    }

    // Calls a native with `args` (consumed; args[0] is the first argument). *left receives the
    // count the native left for its caller.
    ScriptValue call_native(NativeFunction f, ScriptObject* self, std::vector<ScriptValue> args,
                            int32_t* left = nullptr) {
        ExecContextScope x(fx.rt());
        for (auto it = args.rbegin(); it != args.rend(); ++it) vm_push_value(x.get(), &*it);
        for (ScriptValue& a : args) value_release(&a);
        ScriptValue r = value_undefined();
        const int32_t l = f(self, static_cast<int32_t>(args.size()), &r, x.get());
        if (left != nullptr) *left = l;
        return r;
    }

    // Calls the global function `name` (a native member of _global).
    ScriptValue call_global(const char* name, std::vector<ScriptValue> args, ScriptObject* self = nullptr,
                            int32_t* left = nullptr) {
        MemberEntry* e = member_lookup_cstr(global()->members, name, false);
        if (e == nullptr || e->value.tag != VALUE_NATIVE) {
            for (ScriptValue& a : args) value_release(&a);
            return value_undefined();
        }
        return call_native(e->value.native, self, std::move(args), left);
    }

    // Calls a function object (construct 1 for `new`).
    ScriptValue call_function(ScriptObject* fn, ScriptObject* self, std::vector<ScriptValue> args, int construct = 0,
                              int32_t* left = nullptr) {
        ExecContextScope x(fx.rt());
        for (auto it = args.rbegin(); it != args.rend(); ++it) vm_push_value(x.get(), &*it);
        for (ScriptValue& a : args) value_release(&a);
        ScriptValue r = value_undefined();
        const int32_t l = function_call(fn, self, static_cast<int32_t>(args.size()), &r, x.get(), construct);
        if (left != nullptr) *left = l;
        return r;
    }

    // o.name(args...) in a fresh context; undefined when there is no such method.
    ScriptValue call_method(ScriptObject* o, const char* name, std::vector<ScriptValue> args) {
        ScriptValue r = value_undefined();
        object_call_method_args(o, name, static_cast<int32_t>(args.size()), args.data(), &r);
        for (ScriptValue& a : args) value_release(&a);
        return r;
    }

    // Releases a result nobody reads.
    static void drop(ScriptValue v) { value_release(&v); }

    // The value's text (the value is consumed).
    std::string text_of(ScriptValue v) {
        std::string t = fx.text(v);
        value_release(&v);
        return t;
    }

    FakeHost host;
    ScriptFixture fx;
    ScriptHooks hooks{};
    GlobalTimers timers{};
};
