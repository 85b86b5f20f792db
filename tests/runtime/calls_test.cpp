/*
 * Tests for calling script functions: accessors and watchers that change their own member,
 * construction with new, super chains, register preloading, the arguments object, apply and call,
 * calls on removed clips, recursion limits and stack growth. Functions come from fx.make_function,
 * which wraps a native lambda with optional flags and parameter names; a body sees this as x->self
 * and its parameters in x->locals. CallsTest::call runs one call in a fresh ExecContextScope that
 * ends when the helper returns. The argument order and construct flag it uses are described on
 * that helper.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/exec_context.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/script_function.h"
#include "runtime/script_object.h"
#include "support/script_fixture.h"

namespace {

class CallsTest : public ::testing::Test {
protected:
    explicit CallsTest(int version = 7) : fx(version) {
        fx.install_core_classes();
        fx.make_global();
    }
    // Arguments are pushed last to first, so the first argument is on top when function_call runs;
    // the test's own values are released after the pushes and the result is returned in r.
    ScriptValue call(ScriptObject* fn, ScriptObject* self, std::vector<ScriptValue> args, int construct = 0) {
        ExecContextScope x(fx.rt());
        for (auto it = args.rbegin(); it != args.rend(); ++it) vm_push_value(x.get(), &*it);
        for (ScriptValue& a : args) value_release(&a);
        ScriptValue r = value_undefined();
        function_call(fn, self, static_cast<int32_t>(args.size()), &r, x.get(), construct);
        return r;
    }
    std::string text_of(ScriptValue v) {
        std::string t = fx.text(v);
        value_release(&v);
        return t;
    }
    ScriptFixture fx;
};

TEST_F(CallsTest, AccessorsThatDeleteTheirOwnMemberAreSafe) {
    ScriptObject* o = new_plain_object(fx.rt());
    ScriptObject* getter = fx.make_function([&](ExecContext* x, ScriptValue* r) {
        // The getter deletes the member it is serving; the read must still yield 5 and the member
        // must be gone afterwards.
        object_delete_member(x->self, "p");
        value_set_int(r, 5);
    });
    ScriptObject* setter = fx.make_function([&](ExecContext* x, ScriptValue*) { object_delete_member(x->self, "p"); });
    // Passing true creates the entry, which the flags then turn into a script accessor pair.
    MemberEntry* e = member_lookup_cstr(o->members, "p", true);
    e->flags = MEMBER_SCRIPT_ACCESSORS;
    e->getter_object = getter;  // the entry takes the creation references
    e->setter_object = setter;
    EXPECT_EQ(text_of(fx.get(o, "p")), "5");
    EXPECT_EQ(member_lookup_cstr(o->members, "p", false), nullptr);

    e = member_lookup_cstr(o->members, "q", true);
    e->flags = MEMBER_SCRIPT_ACCESSORS;
    // The getter gets a new reference here because the q entry keeps one of its own.
    e->getter_object = object_retain(getter);
    ScriptObject* setter2 = fx.make_function([&](ExecContext* x, ScriptValue*) { object_delete_member(x->self, "q"); });
    e->setter_object = setter2;
    // The setter deletes q during the assignment, and the member stays deleted afterwards.
    fx.set(o, "q", ScriptFixture::ival(1));
    EXPECT_EQ(member_lookup_cstr(o->members, "q", false), nullptr);

    // A watcher that deletes the member it watches.
    ScriptObject* watcher = fx.make_function([&](ExecContext* x, ScriptValue* r) {
        object_delete_member(x->self, "w");
        value_set_int(r, 9);
    });
    fx.set(o, "w", ScriptFixture::ival(1));
    ScriptString* name = fx.str("w");
    // The watch holds the function and name with no user data.
    watch_add(o->members, name, watcher, nullptr, fx.cx());
    fx.set(o, "w", ScriptFixture::ival(2));
    // The watcher's return value 9 is what gets stored; since it deleted w first, the store
    // creates a new member.
    EXPECT_EQ(text_of(fx.get(o, "w")), "9");  // deleted, then stored again as a new member
    string_release(name);
    object_release(watcher);
    object_release(o);
}

TEST_F(CallsTest, GetterReadingItselfGetsUndefinedAndWatchersDoNotReenter) {
    ScriptObject* o = new_plain_object(fx.rt());
    ScriptObject* getter = fx.make_function([&](ExecContext* x, ScriptValue* r) {
        // The getter reads its own member; the nested read must give undefined rather than call
        // the getter again.
        ScriptValue inner = fx.get(x->self, "p");
        value_set_string(r, nullptr);
        value_set_cstring(r, inner.tag == VALUE_UNDEFINED ? "inner undefined" : "recursed", x->context);
        value_release(&inner);
    });
    MemberEntry* e = member_lookup_cstr(o->members, "p", true);
    e->flags = MEMBER_SCRIPT_ACCESSORS;
    e->getter_object = getter;
    EXPECT_EQ(text_of(fx.get(o, "p")), "inner undefined");

    int calls = 0;
    ScriptObject* watcher = fx.make_function([&](ExecContext* x, ScriptValue* r) {
        ++calls;
        // Assigning the watched (still absent) name from inside the watcher.
        fx.set(x->self, "absent", ScriptFixture::ival(1));
        value_set_cstring(r, "replaced", x->context);
    });
    ScriptString* name = fx.str("absent");
    watch_add(o->members, name, watcher, nullptr, fx.cx());
    fx.set(o, "absent", ScriptFixture::ival(7));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(text_of(fx.get(o, "absent")), "replaced");
    string_release(name);
    object_release(watcher);
    object_release(o);
}

TEST_F(CallsTest, WatcherSeesArgumentsInOrder) {
    ScriptObject* o = new_plain_object(fx.rt());
    fx.set(o, "v", ScriptFixture::ival(1));
    std::vector<std::string> seen;
    ScriptObject* watcher = fx.make_function(
        [&](ExecContext* x, ScriptValue* r) {
            // The watcher's four parameters receive, in order, the property name, the old value,
            // the new value and the user data given to watch_add.
            for (const char* n : {"name", "old", "now", "user"}) {
                ScriptValue v = value_undefined();
                value_copy(&v, &member_lookup_cstr(x->locals, n, false)->value);
                seen.push_back(fx.text(v));
                value_release(&v);
            }
            value_set_int(r, 42);
        },
        0, {"name", "old", "now", "user"});
    ScriptString* name = fx.str("v");
    ScriptValue user = fx.sval("u");
    watch_add(o->members, name, watcher, &user, fx.cx());
    fx.set(o, "v", ScriptFixture::ival(2));
    EXPECT_EQ(seen, (std::vector<std::string>{"v", "1", "2", "u"}));
    // The watcher's return value 42 replaces the assigned 2.
    EXPECT_EQ(text_of(fx.get(o, "v")), "42");
    value_release(&user);
    string_release(name);
    object_release(watcher);
    object_release(o);
}

TEST_F(CallsTest, NewYieldsTheInstanceEvenWhenTheBodyReturnsAnother) {
    ScriptObject* other = new_plain_object(fx.rt());
    // The body sets made on the new instance and then returns a different object, which
    // construction discards.
    ScriptObject* ctor = fx.make_function([&](ExecContext* x, ScriptValue* r) {
        fx.set(x->self, "made", ScriptFixture::bval(true));
        value_set_object(r, other);
    });
    ScriptValue r = call(ctor, nullptr, {}, 1);
    ASSERT_EQ(r.tag, VALUE_OBJECT);
    EXPECT_NE(r.object, other);
    // The instance takes its proto from ctor's prototype and records ctor in constructor2.
    EXPECT_EQ(r.object->proto, ctor->prototype);
    EXPECT_EQ(r.object->constructor2, ctor);
    EXPECT_EQ(r.object->constructor, ctor);  // version 7: the prototype's constructor, which is ctor
    EXPECT_EQ(text_of(fx.get(r.object, "made")), "true");
    value_release(&r);
    object_release(ctor);
    object_release(other);
}

TEST_F(CallsTest, InstanceConstructorDependsOnVersion) {
    for (int version : {6, 7}) {
        fx.set_version(version);
        ScriptObject* ctor = fx.make_function([](ExecContext*, ScriptValue*) {});
        ScriptObject* other = fx.make_function([](ExecContext*, ScriptValue*) {});
        // The prototype's constructor is pointed at other: version 6 still sets the instance's
        // constructor to ctor, while version 7 takes it from the prototype.
        object_set_constructor(ctor->prototype, other);
        ScriptValue r = call(ctor, nullptr, {}, 1);
        EXPECT_EQ(r.object->constructor, version < 7 ? ctor : other) << version;
        value_release(&r);
        object_release(other);
        object_release(ctor);
    }
}

TEST_F(CallsTest, ThreeLevelSuperChainRuns) {
    std::vector<std::string> order;
    // Acts like super(): looks up the super local and calls it on the same this with no arguments.
    auto super_call = [&](ExecContext* x) {
        MemberEntry* s = member_lookup_cstr(x->locals, "super", false);
        ASSERT_NE(s, nullptr);
        ScriptValue r = value_undefined();
        function_call(s->value.object, x->self, 0, &r, x, 0);
        value_release(&r);
    };
    ScriptObject* a = fx.make_function([&](ExecContext*, ScriptValue*) { order.push_back("A"); });
    ScriptObject* b = fx.make_function([&](ExecContext* x, ScriptValue*) {
        super_call(x);
        order.push_back("B");
    });
    ScriptObject* c = fx.make_function([&](ExecContext* x, ScriptValue*) {
        super_call(x);
        order.push_back("C");
        // super.m() reaches B's prototype method with this = the instance.
        MemberEntry* s = member_lookup_cstr(x->locals, "super", false);
        // The method's result is left on the stack and discarded here.
        ASSERT_TRUE(object_call_method(s->value.object, "m", 0, x));
        vm_pop_discard(x);
    });
    ScriptObject* m = fx.make_function([&](ExecContext* x, ScriptValue*) {
        order.push_back(x->self->constructor2 != nullptr ? "m on instance" : "m");
    });
    // class B extends A, class C extends B
    object_set_proto(b->prototype, a->prototype);
    object_set_constructor2(b->prototype, a);
    object_set_proto(c->prototype, b->prototype);
    object_set_constructor2(c->prototype, b);
    // m lives on B's prototype, so C's super object finds it there.
    member_set_object(b->prototype->members, "m", m);

    // Each body calls super before logging, so constructing C logs A, B, C. Then super.m runs with
    // this as the instance, whose constructor2 is set.
    ScriptValue r = call(c, nullptr, {}, 1);
    EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "C", "m on instance"}));
    value_release(&r);
    for (ScriptObject* o : {a, b, c, m}) object_release(o);
}

TEST_F(CallsTest, RegistersLocalsAndArguments) {
    ScriptObject* self = new_plain_object(fx.rt());
    MemberTable* captured = nullptr;
    ScriptObject* f = fx.make_function(
        [&](ExecContext* x, ScriptValue* r) {
            // With both preload flags, register 1 holds this and register 2 the arguments object,
            // and the first parameter lands in register 3. FUNC_SUPPRESS_THIS keeps "this" out of
            // the locals table.
            EXPECT_EQ(exec_register(x, 1)->object, x->self);
            EXPECT_EQ(exec_register(x, 2)->tag, VALUE_OBJECT);  // arguments
            EXPECT_EQ(member_lookup_cstr(x->locals, "this", false), nullptr);
            EXPECT_EQ(fx.text(*exec_register(x, 3)), "a0");  // parameter in register 3
            EXPECT_EQ(fx.text(member_lookup_cstr(x->locals, "b", false)->value), "a1");
            // Only two arguments were passed, so the third parameter c is undefined.
            EXPECT_EQ(member_lookup_cstr(x->locals, "c", false)->value.tag, VALUE_UNDEFINED);
            member_set_cstring(x->locals, "kept", "1");
            // The locals table is retained so that, after the call, the test can check that this
            // and arguments were never put in it while the body's own kept survives.
            captured = member_table_retain(x->locals);
            value_set_int(r, 1);
        },
        FUNC_PRELOAD_THIS | FUNC_PRELOAD_ARGUMENTS | FUNC_SUPPRESS_THIS, {"r3", "b", "c"});
    ScriptValue r = call(f, self, {fx.sval("a0"), fx.sval("a1")});
    EXPECT_EQ(text_of(r), "1");
    ASSERT_NE(captured, nullptr);
    EXPECT_EQ(member_lookup_cstr(captured, "this", false), nullptr);
    EXPECT_EQ(member_lookup_cstr(captured, "arguments", false), nullptr);
    EXPECT_NE(member_lookup_cstr(captured, "kept", false), nullptr);
    member_table_release(captured);

    // Flags 1 and 16: this in register 1, super in register 2.
    ScriptObject* base = fx.make_function([](ExecContext*, ScriptValue*) {});
    // self gets a fresh proto whose constructor2 is base and whose own proto is base's prototype,
    // for the super preload to find.
    object_set_proto(self, new_plain_object(fx.rt()));
    object_release(self->proto);  // self->proto now holds the only reference
    object_set_constructor2(self->proto, base);
    object_set_proto(self->proto, base->prototype);
    ScriptObject* g = fx.make_function(
        [&](ExecContext* x, ScriptValue*) {
            EXPECT_EQ(exec_register(x, 1)->object, x->self);
            ASSERT_EQ(exec_register(x, 2)->tag, VALUE_OBJECT);
            EXPECT_EQ(exec_register(x, 2)->object->proto, base->prototype);
        },
        FUNC_PRELOAD_THIS | FUNC_PRELOAD_SUPER);
    // The first call's result is released before r is reused.
    value_release(&r);
    r = call(g, self, {});
    value_release(&r);
    for (ScriptObject* o : {f, g, base, self}) object_release(o);
}

// for-in over arguments lists the argument indexes only; callee and caller stay readable.
TEST_F(CallsTest, ArgumentsHideCalleeAndCallerFromEnumeration) {
    std::vector<std::string> names;
    std::string callee;
    ScriptObject* f = fx.make_function([&](ExecContext* x, ScriptValue*) {
        MemberEntry* e = member_lookup_cstr(x->locals, "arguments", false);
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->value.tag, VALUE_OBJECT);
        ExecContextScope walk(fx.rt());
        // Enumerating the arguments object yields only "0" and "1"; the names are sorted below
        // because their order is not checked.
        object_enumerate(e->value.object, walk.get());
        for (int32_t i = 0; i < walk.get()->depth; ++i) names.push_back(fx.text(walk.get()->stack[i]));
        callee = text_of(fx.get(e->value.object, "callee"));
    });
    ScriptObject* self = new_plain_object(fx.rt());
    ScriptValue r = call(f, self, {fx.sval("a"), fx.sval("b")});
    value_release(&r);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(callee, "[type Function]");
    for (ScriptObject* o : {f, self}) object_release(o);
}

TEST_F(CallsTest, ApplyAndCallBindThisAndArguments) {
    ScriptObject* seen_this = nullptr;
    int seen_args = -1;
    ScriptObject* f = fx.make_function(
        [&](ExecContext* x, ScriptValue* r) {
            seen_this = x->self;
            MemberEntry* a = member_lookup_cstr(x->locals, "a", false);
            seen_args = a != nullptr && a->value.tag != VALUE_UNDEFINED ? value_to_int(&a->value, x->context) : -1;
            value_set_int(r, 3);
        },
        0, {"a"});
    // A null this, which both apply and call bind to the global object.
    ScriptValue null_value = value_undefined();
    value_set_null(&null_value);
    ScriptObject* arr = fx.make_array({ScriptFixture::ival(11), ScriptFixture::ival(12)});
    const struct {
        const char* method;
        bool array;
        int expect_arg;
    } cases[] = {{"apply", true, 11}, {"apply", false, -1}, {"call", false, 5}};
    for (const auto& c : cases) {
        ScriptValue args[2] = {value_undefined(), value_undefined()};
        value_copy(&args[0], &null_value);
        if (std::string(c.method) == "apply") {
            if (c.array)
                args[1] = ScriptFixture::oval(arr);
            else
                args[1] = ScriptFixture::ival(4);
        } else {
            args[1] = ScriptFixture::ival(5);
        }
        ScriptValue r = value_undefined();
        seen_this = nullptr;
        // Each method call answers 1 and returns the function's result 3.
        ASSERT_EQ(object_call_method_args(f, c.method, 2, args, &r), 1);
        EXPECT_EQ(fx.text(r), "3") << c.method;
        EXPECT_EQ(seen_this, fx.rt()->global) << c.method;
        EXPECT_EQ(seen_args, c.expect_arg) << c.method << c.array;
        value_release(&r);
        value_release(&args[0]);
        value_release(&args[1]);
    }
    ScriptValue r = value_undefined();
    // toString on Function.prototype itself gives "[object Object]", while on a function it gives
    // "[type Function]".
    object_call_method_args(fx.rt()->builtins.function_prototype, "toString", 0, nullptr, &r);
    EXPECT_EQ(text_of(r), "[object Object]");
    object_call_method_args(f, "toString", 0, nullptr, &r);
    EXPECT_EQ(text_of(r), "[type Function]");
    object_release(arr);
    object_release(f);
}

TEST_F(CallsTest, MethodOnRemovedClipDoesNotRun) {
    int runs = 0;
    ScriptObject* f = fx.make_function([&](ExecContext*, ScriptValue*) { ++runs; });
    ScriptObject* clip = fx.make_clip("_level0.c", true);
    ScriptValue r = call(f, clip, {fx.sval("arg")});
    value_release(&r);
    EXPECT_EQ(runs, 1);
    // Once the clip is marked not live, a method called on it does not run its body.
    ScriptFixture::set_clip_live(clip, false);
    ExecContextScope x(fx.rt());
    vm_push_int(x.get(), 1);
    ScriptValue res = value_undefined();
    EXPECT_EQ(function_call(f, clip, 1, &res, x.get(), 0), 1);  // the caller pops the argument
    EXPECT_EQ(runs, 1);
    for (ScriptObject* o : {f, clip}) object_release(o);
}

TEST_F(CallsTest, RunawayRecursionIsCapped) {
    int depth = 0;
    ScriptObject* self_fn = nullptr;
    // The lambda captures self_fn by reference, so it sees the pointer assigned here and recurses
    // into itself.
    self_fn = fx.make_function([&](ExecContext* x, ScriptValue*) {
        ++depth;
        ScriptValue r = value_undefined();
        function_call(self_fn, x->self, 0, &r, x, 0);
        value_release(&r);
    });
    ScriptObject* o = new_plain_object(fx.rt());
    ScriptValue r = call(self_fn, o, {});
    value_release(&r);
    // Recursion stops after SCRIPT_CALL_DEPTH_LIMIT levels, and the depth counter is back to 0
    // once every level returns.
    EXPECT_EQ(depth, SCRIPT_CALL_DEPTH_LIMIT);
    EXPECT_EQ(fx.rt()->call_depth, 0);

    // __resolve that reads another absent member of the same object.
    ScriptObject* resolver = fx.make_function([&](ExecContext* x, ScriptValue* out) {
        ScriptValue v = fx.get(x->self, "again");
        value_move(out, &v);
    });
    member_set_object(o->members, "__resolve", resolver);
    EXPECT_EQ(fx.get(o, "missing").tag, VALUE_UNDEFINED);
    object_release(resolver);
    object_release(o);
    object_release(self_fn);
}

TEST_F(CallsTest, StackGrowsGeometrically) {
    ExecContextScope x(fx.rt());
    // Thirty-three pushes leave a capacity of 64 rather than 33, so the stack does not grow one
    // slot at a time.
    for (int i = 0; i < 33; ++i) vm_push_int(x.get(), i);
    EXPECT_EQ(x.get()->capacity, 64);
    EXPECT_EQ(x.get()->depth, 33);
    ScriptValue v = value_undefined();
    // The pop returns the last value pushed, 32.
    vm_pop_value(x.get(), &v);
    EXPECT_EQ(value_to_int(&v, fx.cx()), 32);
}

}  // namespace
