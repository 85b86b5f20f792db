/*
 * Exercises member access on script objects: the special __proto__ and prototype links, shadowing
 * and read-only members, enumeration, prototype cycles, __resolve fallbacks, clip event bits,
 * dotted variable paths, the Object prototype and constructor methods, and the listener and header
 * lists. Env builds a fixture for a given version, with the core classes installed and a global
 * object made. Its text and method helpers release the values passed to them, so callers hand over
 * ownership. Objects a test creates are released at its end, and the cycle test then runs a
 * collection.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/array_storage.h"
#include "runtime/exec_context.h"
#include "runtime/listener_list.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/script_function.h"
#include "runtime/script_object.h"
#include "support/script_fixture.h"

namespace {

struct Env {
    // The version given here changes lookup rules, as LinkNamesFollowVersionCase shows.
    explicit Env(int version) : fx(version) {
        fx.install_core_classes();
        fx.make_global();
    }
    std::string text(ScriptValue v) {
        std::string t = fx.text(v);
        value_release(&v);
        return t;
    }
    ScriptValue method(ScriptObject* o, const char* name, std::vector<ScriptValue> args) {
        ScriptValue r = value_undefined();
        // The arguments are released after the call, so the helper owns whatever values it
        // receives, including fx.sval temporaries.
        object_call_method_args(o, name, static_cast<int32_t>(args.size()), args.data(), &r);
        for (ScriptValue& a : args) value_release(&a);
        return r;
    }
    ScriptFixture fx;
};

TEST(MemberAccessTest, SpecialLinksShadowingAndReadOnly) {
    Env e(7);
    ScriptFixture& fx = e.fx;
    ScriptObject* proto = new_plain_object(fx.rt());
    ScriptObject* o = new_plain_object(fx.rt());
    // Setting __proto__ to an object relinks o->proto directly.
    fx.set(o, "__proto__", ScriptFixture::oval(proto));
    EXPECT_EQ(o->proto, proto);
    fx.set(o, "__proto__", ScriptFixture::ival(3));  // numbers are ignored
    fx.set(o, "prototype", ScriptFixture::ival(3));
    EXPECT_EQ(o->proto, proto);
    // A plain object has no prototype link, and reading "prototype" on it gives undefined.
    EXPECT_EQ(o->prototype, nullptr);
    ScriptObject* op = fx.rt()->builtins.object_prototype;
    fx.set(op, "__proto__", ScriptFixture::oval(o));  // Object.prototype has none: ignored
    EXPECT_EQ(op->proto, nullptr);
    EXPECT_EQ(fx.get(o, "prototype").tag, VALUE_UNDEFINED);

    fx.set(proto, "shared", fx.sval("proto"));
    fx.set(o, "shared", fx.sval("own"));
    EXPECT_EQ(e.text(fx.get(o, "shared")), "own");
    EXPECT_EQ(e.text(fx.get(proto, "shared")), "proto");

    fx.set(proto, "fixed", fx.sval("p"));
    // Setting the flag on the table entry itself makes proto.fixed read-only without going through
    // a script call.
    member_lookup_cstr(proto->members, "fixed", false)->flags |= MEMBER_READ_ONLY;
    fx.set(o, "fixed", fx.sval("shadow"));  // a ReadOnly member on the chain is shadowed
    EXPECT_EQ(e.text(fx.get(o, "fixed")), "shadow");
    member_lookup_cstr(o->members, "fixed", false)->flags |= MEMBER_READ_ONLY;
    fx.set(o, "fixed", fx.sval("again"));  // an own ReadOnly member is not changed
    EXPECT_EQ(e.text(fx.get(o, "fixed")), "shadow");

    ExecContextScope x(fx.rt());
    // Enumeration pushes each name onto the context's value stack, and the loop pops until depth
    // 0. "shared" appears twice because both the own member and the shadowed prototype member are
    // listed.
    object_enumerate(o, x.get());
    std::vector<std::string> names;
    while (x.get()->depth > 0) {
        ScriptValue v = value_undefined();
        vm_pop_value(x.get(), &v);
        names.push_back(e.text(v));
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), "shared"), 2);
    object_release(o);
    object_release(proto);
}

TEST(MemberAccessTest, LinkNamesFollowVersionCase) {
    // Version 6 resolves "PROTOTYPE" to the function's prototype link and version 7 does not, so
    // link names match regardless of case only before version 7.
    for (int version : {6, 7}) {
        Env e(version);
        ScriptObject* f = make_class(nullptr, nullptr, nullptr, e.fx.rt());
        ScriptValue v = e.fx.get(f, "PROTOTYPE");
        EXPECT_EQ(v.tag == VALUE_OBJECT && v.object == f->prototype, version < 7) << version;
        value_release(&v);
        object_release(f);
    }
}

TEST(MemberAccessTest, ProtoCyclesTerminate) {
    Env e(7);
    ScriptFixture& fx = e.fx;
    ScriptObject* a = new_plain_object(fx.rt());
    ScriptObject* b = new_plain_object(fx.rt());
    fx.set(a, "__proto__", ScriptFixture::oval(b));
    fx.set(b, "__proto__", ScriptFixture::oval(a));
    // Both the lookup and the clip event check must stop on the a-b loop instead of following it
    // forever.
    EXPECT_EQ(fx.get(a, "nothing").tag, VALUE_UNDEFINED);
    EXPECT_EQ(object_has_clip_event(a, 1), 0);
    ScriptObject* c = new_plain_object(fx.rt());
    // Object.prototype is not on the looping chain: the search ends with false.
    EXPECT_EQ(e.text(e.method(fx.rt()->builtins.object_prototype, "isPrototypeOf", {ScriptFixture::oval(a)})), "false");
    ExecContextScope x(fx.rt());
    object_enumerate(a, x.get());
    ScriptValue r = value_undefined();
    EXPECT_EQ(function_call(a, nullptr, 0, &r, x.get(), 0), 0);  // not callable: nothing happens
    // new on a function whose prototype chain loops still makes a plain instance.
    ScriptObject* f = make_class(
        nullptr, [](ScriptObject*, ScriptObject*, int32_t n, ScriptValue*, ExecContext*, int) { return n; }, nullptr,
        fx.rt());
    object_set_prototype(f, a);
    function_call(f, nullptr, 0, &r, x.get(), 1);
    ASSERT_EQ(r.tag, VALUE_OBJECT);
    EXPECT_EQ(r.object->cls, &kPlainObjectClass);
    value_release(&r);
    // The cycle is garbage once dropped; the collection frees it.
    for (ScriptObject* o : {a, b, c, f}) object_release(o);
    gc_collect(fx.rt());
}

TEST(MemberAccessTest, ResolveAndClipEventBits) {
    Env e(7);
    ScriptFixture& fx = e.fx;
    ScriptObject* o = new_plain_object(fx.rt());
    ScriptObject* resolver = fx.make_function(
        [&](ExecContext* x, ScriptValue* r) {
            ScriptValue name = value_undefined();
            value_copy(&name, &member_lookup_cstr(x->locals, "n", false)->value);
            value_set_cstring(r, ("resolved " + fx.text(name)).c_str(), x->context);
            value_release(&name);
        },
        0, {"n"});
    ScriptObject* proto = new_plain_object(fx.rt());
    member_set_object(proto->members, "__resolve", resolver);
    object_set_proto(o, proto);
    ScriptObject* owner = nullptr;
    ScriptValue v = value_undefined();
    EXPECT_EQ(object_get_member(o, o, "abc", &v, &owner), 1);
    EXPECT_EQ(e.text(v), "resolved abc");

    ScriptObject* clip = fx.make_clip("_level0.c");
    fx.set(clip, "onEnterFrame", ScriptFixture::oval(resolver));
    // Assigning a function to onEnterFrame on a clip sets the bit with value 2 in clip_events, and
    // deleting the member clears it.
    EXPECT_EQ(clip->clip_events, 2u);
    EXPECT_EQ(object_has_clip_event(clip, 2), 1);
    EXPECT_EQ(object_delete_member(clip, "onEnterFrame"), 1);
    EXPECT_EQ(clip->clip_events, 0u);
    for (ScriptObject* p : {o, proto, resolver, clip}) object_release(p);
}

TEST(MemberAccessTest, DottedPaths) {
    Env e(7);
    ScriptFixture& fx = e.fx;
    ScriptObject* start = new_plain_object(fx.rt());
    ScriptObject* a = new_plain_object(fx.rt());
    ScriptObject* b = new_plain_object(fx.rt());
    fx.set(a, "b", ScriptFixture::oval(b));
    fx.set(fx.rt()->global, "a", ScriptFixture::oval(a));
    // The paths sit in writable char arrays because variable_path_resolve takes a non-const
    // pointer.
    char p1[] = "a.b";
    // start has no a, so "a.b" is found through the global a. "_global.a" names the global
    // explicitly. A missing last segment or an unknown single name resolves to null.
    EXPECT_EQ(variable_path_resolve(start, p1, nullptr, fx.rt()), b);
    char p2[] = "_global.a";
    EXPECT_EQ(variable_path_resolve(start, p2, nullptr, fx.rt()), a);
    char p3[] = "a.b.missing";
    EXPECT_EQ(variable_path_resolve(start, p3, nullptr, fx.rt()), nullptr);
    fx.set(start, "x", ScriptFixture::oval(b));
    char p4[] = "nothing";
    EXPECT_EQ(variable_path_resolve(start, p4, nullptr, fx.rt()), nullptr);
    for (ScriptObject* o : {start, a, b}) object_release(o);
}

TEST(ObjectClassTest, PrototypeMethods) {
    Env e(7);
    ScriptFixture& fx = e.fx;
    ScriptObject* o = new_plain_object(fx.rt());
    ScriptObject* op = fx.rt()->builtins.object_prototype;
    // A plain object reports __proto__ as its own property, while Object.prototype, which has no
    // proto, does not. A function's prototype is not reported as own. isPrototypeOf is true for o
    // against itself as well as for Object.prototype.
    EXPECT_EQ(e.text(e.method(o, "hasOwnProperty", {fx.sval("__proto__")})), "true");
    EXPECT_EQ(e.text(e.method(op, "hasOwnProperty", {fx.sval("__proto__")})), "false");
    ScriptObject* f = fx.make_function([](ExecContext*, ScriptValue*) {});
    EXPECT_EQ(e.text(e.method(f, "hasOwnProperty", {fx.sval("prototype")})), "false");
    EXPECT_EQ(e.text(e.method(o, "isPrototypeOf", {ScriptFixture::oval(o)})), "true");
    EXPECT_EQ(e.text(e.method(op, "isPrototypeOf", {ScriptFixture::oval(o)})), "true");
    EXPECT_EQ(e.text(e.method(op, "isPropertyEnumerable", {fx.sval("toString")})), "false");

    ScriptValue self = e.method(o, "valueOf", {});
    EXPECT_EQ(self.tag == VALUE_OBJECT ? self.object : nullptr, o);
    value_release(&self);
    ScriptObject* clip = fx.make_clip("_level0.gone", false);
    // valueOf on a clip made with false as its second argument prints as empty text rather than an
    // object.
    EXPECT_EQ(e.text(e.method(clip, "valueOf", {})), "");

    // addProperty: an undefined setter refuses; a null setter makes a read-only property.
    int reads = 0;
    // reads counts getter calls, so the value read back shows how many times the getter ran.
    ScriptObject* getter = fx.make_function([&](ExecContext*, ScriptValue* r) { value_set_int(r, ++reads); });
    ScriptValue null_value = value_undefined();
    value_set_null(&null_value);
    EXPECT_EQ(e.text(e.method(o, "addProperty", {fx.sval("p"), ScriptFixture::oval(getter), value_undefined()})),
              "false");
    EXPECT_EQ(e.text(e.method(o, "addProperty", {fx.sval("p"), ScriptFixture::oval(getter), null_value})), "true");
    fx.set(o, "p", ScriptFixture::ival(100));
    // The write of 100 leaves the read-only property alone, and the read calls the getter for the
    // first time, giving 1.
    EXPECT_EQ(e.text(fx.get(o, "p")), "1");

    // new Object(5) boxes; Object() makes an empty object.
    ScriptObject* object_ctor = fx.rt()->builtins.object_constructor;
    ExecContextScope x(fx.rt());
    // 5 is pushed as the single argument for a call with count 1. The boxed result takes
    // Number.prototype as its proto.
    vm_push_int(x.get(), 5);
    ScriptValue r = value_undefined();
    EXPECT_EQ(function_call(object_ctor, nullptr, 1, &r, x.get(), 1), 0);
    ASSERT_EQ(r.tag, VALUE_OBJECT);
    EXPECT_EQ(r.object->proto, fx.rt()->builtins.number_prototype);
    value_set_undefined(&r);
    function_call(object_ctor, nullptr, 0, &r, x.get(), 0);
    ASSERT_EQ(r.tag, VALUE_OBJECT);
    EXPECT_EQ(r.object->proto, op);
    value_release(&r);

    // registerClass: true for a script class with an unknown symbol, false for a built-in class.
    EXPECT_EQ(e.text(e.method(object_ctor, "registerClass", {fx.sval("sym"), ScriptFixture::oval(f)})), "true");
    EXPECT_EQ(e.text(e.method(object_ctor, "registerClass", {fx.sval("sym"), ScriptFixture::oval(object_ctor)})),
              "false");

    // watch / unwatch through the methods.
    EXPECT_EQ(e.text(e.method(o, "watch", {fx.sval("w"), ScriptFixture::oval(getter)})), "true");
    // watch registers one watcher on o's member table. A second unwatch of the same name finds
    // nothing and returns false.
    EXPECT_EQ(o->members->watcher_count, 1);
    EXPECT_EQ(e.text(e.method(o, "unwatch", {fx.sval("w")})), "true");
    EXPECT_EQ(e.text(e.method(o, "unwatch", {fx.sval("w")})), "false");
    for (ScriptObject* p : {o, f, clip, getter}) object_release(p);
}

TEST(ListenerListTest, SlotsAndHeaders) {
    Env e(7);
    ScriptFixture& fx = e.fx;
    ListenerSlots slots{};
    ExecContextScope x(fx.rt());
    std::vector<ScriptObject*> objs;
    for (int i = 0; i < 6; ++i) objs.push_back(new_plain_object(fx.rt()));
    auto add = [&](ScriptObject* o) {
        // Each helper pushes one object and passes a count of 1, so the list functions take their
        // argument from the context's stack.
        vm_push_object(x.get(), o);
        ScriptValue r = value_undefined();
        EXPECT_EQ(listener_add(&slots, 1, &r, x.get()), 0);
        return e.text(r);
    };
    auto remove = [&](ScriptObject* o) {
        vm_push_object(x.get(), o);
        ScriptValue r = value_undefined();
        listener_remove(&slots, 1, &r, x.get());
        return e.text(r);
    };
    // Adding an object already present still answers true without taking a slot. objs[0] twice
    // plus objs[1] to objs[4] fill the five slots shown, so objs[5] is refused. Removing shifts
    // later entries down, which puts objs[1] in slot 0 and objs[4] in slot 3.
    EXPECT_EQ(add(objs[0]), "true");
    EXPECT_EQ(add(objs[0]), "true");
    for (int i = 1; i < 5; ++i) EXPECT_EQ(add(objs[i]), "true");
    EXPECT_EQ(add(objs[5]), "false");
    EXPECT_EQ(remove(objs[0]), "true");
    EXPECT_EQ(slots.slots[0], objs[1]);
    EXPECT_EQ(slots.slots[3], objs[4]);
    EXPECT_EQ(add(objs[5]), "true");
    EXPECT_EQ(remove(objs[0]), "false");
    ScriptValue arr = value_undefined();
    // Converting the slots yields an array of the five current listeners.
    listener_slots_to_array(&slots, 0, &arr, fx.rt());
    ASSERT_EQ(arr.tag, VALUE_OBJECT);
    EXPECT_EQ(array_length(arr.object), 5u);
    value_release(&arr);
    listener_slots_clear(&slots);
    for (ScriptObject* o : objs) object_release(o);

    HeaderList headers{};
    // Of the seven elements, (n1, v1) and (n3, v3) are kept, the pair whose name is the number 3
    // is skipped, and the trailing "odd" has no value. That leaves a count of 4, with names and
    // values both counted, and two applied headers.
    ScriptObject* a = fx.make_array({fx.sval("n1"), fx.sval("v1"), ScriptFixture::ival(3), fx.sval("v2"), fx.sval("n3"),
                                     fx.sval("v3"), fx.sval("odd")});
    vm_push_object(x.get(), a);
    EXPECT_EQ(header_list_from_args(&headers, 1, x.get()), 0);
    EXPECT_EQ(headers.count, 4);
    ScriptValue num = ScriptFixture::ival(1);
    vm_push_value(x.get(), &num);
    ScriptValue name = fx.sval("n");
    vm_push_value(x.get(), &name);
    EXPECT_EQ(header_list_from_args(&headers, 2, x.get()), 2);  // a name and a number: nothing
    EXPECT_EQ(headers.count, 4);
    std::vector<std::string> applied;
    // The callback runs once per kept pair, with &applied as the request pointer, collecting
    // "name=value" strings in order.
    header_list_apply(
        &headers,
        [](void* req, ScriptString* n, ScriptString* v) {
            static_cast<std::vector<std::string>*>(req)->push_back(ScriptFixture::text(n) + "=" +
                                                                   ScriptFixture::text(v));
        },
        &applied, fx.rt());
    EXPECT_EQ(applied, (std::vector<std::string>{"n1=v1", "n3=v3"}));
    header_list_free(&headers);
    value_release(&name);
    object_release(a);
}

}  // namespace
