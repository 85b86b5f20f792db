// The Key and Mouse objects on a real _global: their members and constants, the key-code tables,
// the key state the player's key operations keep, and the listener calls the input dispatch
// queues.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "classes/key_object.h"
#include "classes/mouse_object.h"
#include "runtime/action_queue.h"
#include "runtime/array_storage.h"
#include "runtime/global_fixture.h"

namespace {

// Each test gets a fresh _global from g and an action queue bound to g's runtime. Listener objects
// the test makes are kept in held and released at teardown. The handlers append their tags to log,
// which the tests compare against the expected order.
class KeyMouseTest : public ::testing::Test {
protected:
    // g is declared before queue, so g's runtime already exists when the constructor body hands it
    // to action_queue_init.
    KeyMouseTest() { action_queue_init(&queue, g.rt()); }
    // The queue is freed and the held objects released in the body, while g and its runtime still
    // exist; members are destroyed only after the body returns.
    ~KeyMouseTest() override {
        action_queue_free(&queue);
        for (ScriptObject* o : held) object_release(o);
    }

    ScriptObject* key() { return g.global_object("Key"); }
    ScriptObject* mouse() { return g.global_object("Mouse"); }
    // The _global record holds the key_down bytes and last_key_code, which
    // KeyStateRoutinesKeepTheBytes reads directly.
    GlobalObject* record() { return global_object_data(g.rt()); }

    // Calls the native held by o's own member `name`; *left receives what it left to pop.
    ScriptValue call(ScriptObject* o, const char* name, std::vector<ScriptValue> args, int32_t* left = nullptr) {
        MemberEntry* e = member_lookup_cstr(o->members, name, false);
        EXPECT_TRUE(e != nullptr && e->value.tag == VALUE_NATIVE) << name;
        // On a missing or non-native member the arguments never reach call_native, so they are
        // released here. Undefined is returned so the test can go on after the recorded failure.
        if (e == nullptr || e->value.tag != VALUE_NATIVE) {
            for (ScriptValue& a : args) value_release(&a);
            return value_undefined();
        }
        return g.call_native(e->value.native, o, std::move(args), left);
    }
    // A result that is not a boolean is recorded as a failure and reads as false; the result is
    // released either way.
    bool call_bool(ScriptObject* o, const char* name, std::vector<ScriptValue> args) {
        ScriptValue r = call(o, name, std::move(args));
        EXPECT_EQ(r.tag, VALUE_BOOLEAN) << name;
        const bool b = r.tag == VALUE_BOOLEAN && r.boolean;
        value_release(&r);
        return b;
    }
    // The number is converted with the fixture's context and the result released, so callers
    // compare plain ints.
    int32_t call_int(ScriptObject* o, const char* name) {
        ScriptValue r = call(o, name, {});
        EXPECT_EQ(r.tag, VALUE_NUMBER) << name;
        const int32_t n = value_to_int(&r, g.fx.cx());
        value_release(&r);
        return n;
    }

    // A plain object whose `handler` member appends `tag` to the log when called.
    ScriptObject* listener(const char* tag, const char* handler, std::function<void()> also = nullptr) {
        // The object goes into held, so the destructor releases it; the caller never releases what
        // this returns.
        ScriptObject* o = new_plain_object(g.rt());
        held.push_back(o);
        // also is captured by value, so a callback written in the call still exists when the
        // queued handler runs later in drain.
        ScriptObject* fn = g.fx.make_function([this, tag, also](ExecContext*, ScriptValue*) {
            log.push_back(tag);
            if (also) also();
        });
        // v and fn are released once stored on o, so the fixture keeps no reference to the
        // function of its own.
        ScriptValue v = ScriptFixture::oval(fn);
        object_set_member(o, handler, &v);
        value_release(&v);
        object_release(fn);
        return o;
    }

    // The loop runs while any entry is left in the queue, so handlers that queue further calls
    // have those run too.
    void drain() {
        while (queue.count != 0) action_queue_run(&queue, 0);
    }

    // The objects the _listeners accessor gives, in order.
    std::vector<ScriptObject*> listeners_of(ScriptObject* o) {
        // A non-object element becomes nullptr, so a wrong entry shows up as a mismatch in the
        // vector comparison rather than being skipped.
        ScriptValue v = g.fx.get(o, "_listeners");
        std::vector<ScriptObject*> out;
        EXPECT_EQ(v.tag, VALUE_OBJECT);
        if (v.tag == VALUE_OBJECT) {
            for (uint32_t i = 0; i < array_length(v.object); ++i) {
                const ScriptValue* e = array_element(v.object, i);
                out.push_back(e->tag == VALUE_OBJECT ? e->object : nullptr);
            }
        }
        value_release(&v);
        return out;
    }

    GlobalFixture g;
    ActionQueue queue{};
    std::vector<ScriptObject*> held;
    std::vector<std::string> log;
};

// defaulted operator== lets whole vectors of members be compared with EXPECT_EQ.
struct OwnMember {
    std::string name;
    int flags;
    std::string value;  // "n:<number>", "s:<text>", "native" or "accessor"
    bool operator==(const OwnMember&) const = default;
};

// Members are read in list order from first through next. The native tag is checked before
// getter_native, and any other kind of value gives an empty summary. Only the low three flag bits
// are kept: the tests expect 3 for methods and accessors and 7 for constants.
std::vector<OwnMember> own_members(GlobalFixture& g, ScriptObject* o) {
    std::vector<OwnMember> out;
    for (MemberEntry* e = o->members->first; e != nullptr; e = e->next) {
        std::string value;
        if (e->value.tag == VALUE_NATIVE) {
            value = "native";
        } else if (e->getter_native != nullptr) {
            value = "accessor";
        } else if (e->value.tag == VALUE_NUMBER) {
            value = "n:" + g.fx.text(e->value);
        } else if (e->value.tag == VALUE_STRING) {
            value = "s:" + g.fx.text(e->value);
        }
        out.push_back({ScriptFixture::text(e->name), e->flags & 7, value});
    }
    return out;
}

// gtest uses this to print a mismatching member as name/flags/value.
void PrintTo(const OwnMember& m, std::ostream* os) { *os << m.name << "/" << m.flags << "/" << m.value; }

// Key and ExtendedKey must be the very same object. After the seven methods and the accessor come
// the 19 numeric constants, then the named string constants, then SOFT1 to SOFT12.
TEST_F(KeyMouseTest, KeyMembersAndConstantsInRegistrationOrder) {
    ASSERT_NE(key(), nullptr);
    EXPECT_EQ(g.global_object("ExtendedKey"), key());
    EXPECT_EQ(key()->proto, g.rt()->builtins.object_prototype);
    std::vector<OwnMember> expected = {
        {"addListener", 3, "native"},  {"getAscii", 3, "native"},  {"getCode", 3, "native"},
        {"isDown", 3, "native"},       {"isToggled", 3, "native"}, {"removeListener", 3, "native"},
        {"_listeners", 3, "accessor"},
    };
    const std::pair<const char*, int> numbers[] = {
        {"ALT", 18},    {"BACKSPACE", 8}, {"CAPSLOCK", 20}, {"CONTROL", 17}, {"DELETEKEY", 46},
        {"DOWN", 40},   {"END", 35},      {"ENTER", 13},    {"ESCAPE", 27},  {"HOME", 36},
        {"INSERT", 45}, {"LEFT", 37},     {"PGDN", 34},     {"PGUP", 33},    {"RIGHT", 39},
        {"SHIFT", 16},  {"SPACE", 32},    {"TAB", 9},       {"UP", 38},
    };
    // For example, {"ALT", 18} becomes {"ALT", 7, "n:18"}, appended in table order.
    for (const auto& [name, value] : numbers) expected.push_back({name, 7, "n:" + std::to_string(value)});
    for (const char* name : {"VOLUMEUP", "VOLUMEDOWN", "SEND", "ENDCALL", "CAMERA", "EDIT", "CLEAR"}) {
        std::string text(name);
        // A named constant's value is its name in lower case, so VOLUMEUP is expected as
        // "s:volumeup".
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        expected.push_back({name, 7, "s:" + text});
    }
    for (int i = 1; i <= 12; ++i) {
        expected.push_back({"SOFT" + std::to_string(i), 7, "s:soft" + std::to_string(i)});
    }
    EXPECT_EQ(own_members(g, key()), expected);

    // SOFT1 is the string, also through ExtendedKey; constants cannot be overwritten.
    EXPECT_EQ(g.text_of(g.fx.get(g.global_object("ExtendedKey"), "SOFT1")), "soft1");
    // Both writes must leave the constants alone: LEFT still reads 37 and SOFT1 still reads soft1.
    g.fx.set(key(), "LEFT", ScriptFixture::ival(1));
    g.fx.set(key(), "SOFT1", g.fx.sval("x"));
    EXPECT_EQ(g.text_of(g.fx.get(key(), "LEFT")), "37");
    EXPECT_EQ(g.text_of(g.fx.get(key(), "SOFT1")), "soft1");
}

TEST_F(KeyMouseTest, MouseMembersInRegistrationOrder) {
    ASSERT_NE(mouse(), nullptr);
    EXPECT_EQ(mouse()->proto, g.rt()->builtins.object_prototype);
    const std::vector<OwnMember> expected = {
        {"addListener", 3, "native"}, {"hide", 3, "native"},         {"removeListener", 3, "native"},
        {"show", 3, "native"},        {"_listeners", 3, "accessor"},
    };
    EXPECT_EQ(own_members(g, mouse()), expected);
}

// Engine 97 ('a') gives code 65 and ASCII 97. Engine 14 gives UP's 38 with ASCII 0. Shifted
// punctuation shares its key's code: '!' gives 49, like '1'. Unmapped engine codes such as 7 read
// 0 for both.
TEST_F(KeyMouseTest, GetCodeAndGetAsciiTranslateTheLastKey) {
    struct Case {
        uint32_t engine;
        int32_t code;
        int32_t ascii;
    };
    const Case cases[] = {
        {97, 65, 97},
        {65, 65, 65},
        {122, 90, 122},
        {14, 38, 0},
        {15, 40, 0},
        {1, 37, 0},
        {2, 39, 0},
        {3, 36, 0},
        {4, 35, 0},
        {5, 45, 0},
        {6, 46, 127},
        {8, 8, 8},
        {13, 13, 13},
        {16, 33, 0},
        {17, 34, 0},
        {18, 9, 9},
        {19, 27, 27},
        {32, 32, 32},
        {'0', 48, '0'},
        {'9', 57, '9'},
        {'!', 49, '!'},
        {'@', 50, '@'},
        {'^', 54, '^'},
        {'(', 57, '('},
        {')', 48, ')'},
        {'"', 222, '"'},
        {'\'', 222, '\''},
        {'+', 187, '+'},
        {'=', 187, '='},
        {'<', 188, '<'},
        {'_', 189, '_'},
        {'>', 190, '>'},
        {'?', 191, '?'},
        {';', 186, ';'},
        {'{', 219, '{'},
        {'|', 220, '|'},
        {'}', 221, '}'},
        {'~', 192, '~'},
        {'`', 0, '`'},
        {192, 112, 0},
        {203, 123, 0},
        {204, 16, 0},
        {205, 17, 0},
        {0, 0, 0},
        {7, 0, 0},
        {127, 0, 0},
        {206, 0, 0},
        {255, 0, 0},
        // Codes past the tables read nothing.
        {256, 0, 0},
        {0x7FFFFFFF, 0, 0},
        {0xFFFFFFFF, 0, 0},
    };
    for (const Case& c : cases) {
        // The cases share one fixture, and each key_set_last replaces the previous last key before
        // getCode and getAscii read it.
        key_set_last(g.rt(), c.engine);
        EXPECT_EQ(call_int(key(), "getCode"), c.code) << c.engine;
        EXPECT_EQ(call_int(key(), "getAscii"), c.ascii) << c.engine;
    }
}

// Each content code must read the byte of its engine code. For example, isDown(37) reads engine
// byte 1, the one the left arrow presses.
TEST_F(KeyMouseTest, IsDownReadsTheEngineCodeOfTheContentCode) {
    struct Case {
        int32_t content;
        uint32_t engine;
    };
    const Case cases[] = {
        {8, 8},   {9, 18},  {13, 13}, {16, 204}, {17, 205}, {27, 19},   {32, 32},   {33, 16},
        {34, 17}, {35, 4},  {36, 3},  {37, 1},   {38, 14},  {39, 2},    {40, 15},   {45, 5},
        {46, 6},  {48, 48}, {57, 57}, {65, 65},  {90, 90},  {112, 192}, {123, 203},
    };
    for (const Case& c : cases) {
        // Releasing everything first leaves only c.engine's byte down, so a true result can come
        // from no other byte.
        key_state_release_all(g.rt());
        key_state_press(g.rt(), c.engine);
        EXPECT_TRUE(call_bool(key(), "isDown", {ScriptFixture::ival(c.content)})) << c.content;
        key_state_release(g.rt(), c.engine);
        EXPECT_FALSE(call_bool(key(), "isDown", {ScriptFixture::ival(c.content)})) << c.content;
    }

    // Every code of 0..255 reads exactly its mapped byte: with all bytes but index 0 down, only
    // the mapped codes report down.
    key_state_release_all(g.rt());
    // Byte 0 stays up while all others are down, so a code reports down exactly when
    // key_state_index_of maps it to a byte other than 0.
    for (uint32_t i = 1; i < GLOBAL_KEY_STATE_COUNT; ++i) key_state_press(g.rt(), i);
    for (int32_t code = 0; code < 256; ++code) {
        EXPECT_EQ(call_bool(key(), "isDown", {ScriptFixture::ival(code)}), key_state_index_of(code) != 0) << code;
    }
    // Codes outside 0..255 (and what converts to them) read index 0 and never past the bytes.
    const std::vector<double> outside = {-1, -37, 256, 293, 1e12, -1e12, NAN, INFINITY, -INFINITY};
    // With byte 0 up, every outside value reads false; with only byte 0 down, every one reads
    // true. This shows that NaN, infinities and out-of-range numbers all land on index 0.
    for (double d : outside) EXPECT_FALSE(call_bool(key(), "isDown", {ScriptFixture::num(d)})) << d;
    key_state_release_all(g.rt());
    key_state_press(g.rt(), 0);
    for (double d : outside) EXPECT_TRUE(call_bool(key(), "isDown", {ScriptFixture::num(d)})) << d;
    // Lower-case letters are not in the index table: 97 reads index 0 too.
    EXPECT_TRUE(call_bool(key(), "isDown", {ScriptFixture::ival(97)}));
    // Pressing byte 97 and releasing byte 0 turns isDown(97) false, so 97 reads byte 0 and not the
    // byte of its own value.
    key_state_press(g.rt(), 'a');
    key_state_release(g.rt(), 0);
    EXPECT_FALSE(call_bool(key(), "isDown", {ScriptFixture::ival(97)}));
    // Strings convert like numbers.
    key_state_press(g.rt(), 1);
    EXPECT_TRUE(call_bool(key(), "isDown", {g.fx.sval("37")}));
}

// left is the count of arguments the native did not pop. isDown with none pops nothing; with two
// it pops one and leaves one. isToggled pops none at any argc and reads false even with byte 20
// (CAPSLOCK) down.
TEST_F(KeyMouseTest, IsDownWithoutArgumentAndIsToggledPopNothing) {
    int32_t left = -1;
    ScriptValue r = call(key(), "isDown", {}, &left);
    EXPECT_EQ(r.tag, VALUE_UNDEFINED);
    EXPECT_EQ(left, 0);
    r = call(key(), "isDown", {ScriptFixture::ival(37), ScriptFixture::ival(1)}, &left);
    EXPECT_EQ(left, 1);
    value_release(&r);

    key_state_press(g.rt(), 20);
    for (int32_t argc : {0, 1, 2}) {
        std::vector<ScriptValue> args;
        for (int32_t i = 0; i < argc; ++i) args.push_back(ScriptFixture::ival(20));
        r = call(key(), "isToggled", std::move(args), &left);
        EXPECT_EQ(r.tag, VALUE_BOOLEAN);
        EXPECT_FALSE(r.boolean);
        EXPECT_EQ(left, argc);
    }
}

TEST_F(KeyMouseTest, KeyStateRoutinesKeepTheBytes) {
    key_state_press(g.rt(), 1);
    key_state_press(g.rt(), 205);
    key_state_press(g.rt(), 255);
    EXPECT_TRUE(key_state_is_down(g.rt(), 1));
    EXPECT_TRUE(key_state_is_down(g.rt(), 255));
    key_state_release(g.rt(), 1);
    EXPECT_FALSE(key_state_is_down(g.rt(), 1));
    EXPECT_TRUE(key_state_is_down(g.rt(), 205));
    // Codes without a byte change nothing.
    key_state_press(g.rt(), 256);
    key_state_press(g.rt(), 0xFFFFFFFF);
    key_state_release(g.rt(), 0x100000FF);
    EXPECT_FALSE(key_state_is_down(g.rt(), 256));
    EXPECT_TRUE(key_state_is_down(g.rt(), 255));
    int down = 0;
    for (uint8_t b : record()->key_down) down += b;
    // The bytes for 205 and 255 both read down and sum to 2, so a pressed byte holds 1.
    EXPECT_EQ(down, 2);
    key_state_release_all(g.rt());
    for (uint8_t b : record()->key_down) EXPECT_EQ(b, 0);

    // The last key keeps 300 even though 300 is past the tables.
    key_set_last(g.rt(), 300);
    EXPECT_EQ(key_last(g.rt()), 300u);
    EXPECT_EQ(record()->last_key_code, 300u);

    // Without a _global record every routine is a no-op.
    ScriptRuntime* none = nullptr;
    key_state_press(none, 1);
    key_set_last(none, 1);
    EXPECT_FALSE(key_state_is_down(none, 1));
    EXPECT_EQ(key_last(none), 0u);
    EXPECT_EQ(key_queue_listeners(&queue, none, "onKeyDown"), 0);
    EXPECT_EQ(mouse_queue_listeners(&queue, none, "onMouseDown"), 0);
}

TEST_F(KeyMouseTest, KeyListenersHearInAdditionOrder) {
    ScriptObject* a = listener("a", "onKeyDown");
    ScriptObject* b = listener("b", "onKeyDown");
    ScriptObject* c = listener("c", "onKeyDown");
    ScriptObject* up_only = listener("up", "onKeyUp");
    for (ScriptObject* o : {a, b, c, up_only}) EXPECT_TRUE(call_bool(key(), "addListener", {ScriptFixture::oval(o)}));
    EXPECT_EQ(listeners_of(key()), (std::vector<ScriptObject*>{a, b, c, up_only}));

    // Three listeners hear the event, yet the call returns 1. up_only has no onKeyDown and is not
    // called.
    EXPECT_EQ(key_queue_listeners(&queue, g.rt(), "onKeyDown"), 1);
    drain();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));

    // Removal closes the gap; a later addition goes to the end.
    log.clear();
    EXPECT_TRUE(call_bool(key(), "removeListener", {ScriptFixture::oval(a)}));
    // a was already removed, so the second removal finds nothing and returns false.
    EXPECT_FALSE(call_bool(key(), "removeListener", {ScriptFixture::oval(a)}));
    EXPECT_TRUE(call_bool(key(), "addListener", {ScriptFixture::oval(a)}));
    EXPECT_EQ(listeners_of(key()), (std::vector<ScriptObject*>{b, c, up_only, a}));
    // Two events are queued in turn and drained together: onKeyDown's b, c and a come first, then
    // onKeyUp's up.
    key_queue_listeners(&queue, g.rt(), "onKeyDown");
    key_queue_listeners(&queue, g.rt(), "onKeyUp");
    drain();
    EXPECT_EQ(log, (std::vector<std::string>{"b", "c", "a", "up"}));

    // Mouse listeners are a separate list.
    log.clear();
    EXPECT_EQ(listeners_of(mouse()), std::vector<ScriptObject*>{});
    // Nothing is queued, which queue.count confirms.
    EXPECT_EQ(mouse_queue_listeners(&queue, g.rt(), "onKeyDown"), 0);
    EXPECT_EQ(queue.count, 0);
}

// a's handler removes b partway through the notification.
TEST_F(KeyMouseTest, RemovingAListenerDuringNotification) {
    ScriptObject* b = nullptr;
    ScriptObject* a = listener("a", "onKeyDown", [&] {
        ScriptValue r = call(key(), "removeListener", {ScriptFixture::oval(b)});
        value_release(&r);
    });
    b = listener("b", "onKeyDown");
    ScriptObject* c = listener("c", "onKeyDown");
    for (ScriptObject* o : {a, b, c}) EXPECT_TRUE(call_bool(key(), "addListener", {ScriptFixture::oval(o)}));

    // The calls of one event are queued together, so b still hears the event during which it was
    // removed (its queued call holds its own references), and only that one.
    key_queue_listeners(&queue, g.rt(), "onKeyDown");
    drain();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(listeners_of(key()), (std::vector<ScriptObject*>{a, c}));
    log.clear();
    key_queue_listeners(&queue, g.rt(), "onKeyDown");
    drain();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
}

// Both Key and Mouse hold five listeners at most. A sixth addListener returns false and leaves the
// sixth's refcount as it was, so no reference is kept to the refused listener.
TEST_F(KeyMouseTest, FiveListenersAtMost) {
    for (ScriptObject* owner : {key(), mouse()}) {
        std::vector<ScriptObject*> five;
        for (int i = 0; i < 5; ++i) {
            five.push_back(listener("x", "onKeyDown"));
            EXPECT_TRUE(call_bool(owner, "addListener", {ScriptFixture::oval(five.back())}));
        }
        ScriptObject* sixth = listener("6", "onKeyDown");
        const uint32_t refs = sixth->refcount;
        EXPECT_FALSE(call_bool(owner, "addListener", {ScriptFixture::oval(sixth)}));
        EXPECT_EQ(sixth->refcount, refs);
        EXPECT_EQ(listeners_of(owner), five);
        // _listeners is read-only.
        g.fx.set(owner, "_listeners", ScriptFixture::ival(0));
        EXPECT_EQ(listeners_of(owner), five);
    }
}

// hide and show pop no arguments and return undefined. Members, listeners and host notifications
// must be unchanged afterwards. onMouseMove has no listener, so it queues 0.
TEST_F(KeyMouseTest, MouseListenersAndHideShowChangeNothing) {
    ScriptObject* a = listener("a", "onMouseDown");
    ScriptObject* b = listener("b", "onMouseUp");
    EXPECT_TRUE(call_bool(mouse(), "addListener", {ScriptFixture::oval(a)}));
    EXPECT_TRUE(call_bool(mouse(), "addListener", {ScriptFixture::oval(b)}));

    const std::vector<OwnMember> before = own_members(g, mouse());
    for (const char* name : {"hide", "show"}) {
        for (int32_t argc : {0, 2}) {
            std::vector<ScriptValue> args;
            for (int32_t i = 0; i < argc; ++i) args.push_back(ScriptFixture::ival(1));
            int32_t left = -1;
            ScriptValue r = call(mouse(), name, std::move(args), &left);
            EXPECT_EQ(r.tag, VALUE_UNDEFINED) << name;
            EXPECT_EQ(left, argc) << name;
        }
    }
    EXPECT_EQ(own_members(g, mouse()), before);
    EXPECT_EQ(listeners_of(mouse()), (std::vector<ScriptObject*>{a, b}));
    EXPECT_TRUE(g.host.notifications().empty());

    EXPECT_EQ(mouse_queue_listeners(&queue, g.rt(), "onMouseDown"), 1);
    EXPECT_EQ(mouse_queue_listeners(&queue, g.rt(), "onMouseMove"), 0);
    EXPECT_EQ(mouse_queue_listeners(&queue, g.rt(), "onMouseUp"), 1);
    drain();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(call_bool(mouse(), "removeListener", {ScriptFixture::oval(a)}));
    EXPECT_EQ(listeners_of(mouse()), (std::vector<ScriptObject*>{b}));
    // Key's list is untouched by Mouse's.
    EXPECT_EQ(listeners_of(key()), std::vector<ScriptObject*>{});
}

}  // namespace
