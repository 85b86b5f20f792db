// The device commands over a real player: the lookup, every callback-backed command with and
// without its callback, argument checks, text answers stored in the clip, and the stack side of
// the action.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "player/host_shims.h"
#include "classes/fscommand2.h"
#include "player/player.h"
#include "runtime/exec_context.h"
#include "runtime/member_table.h"
#include "runtime/script_object.h"
#include "runtime/script_string.h"
#include "runtime/vm_stack.h"

namespace {

// What the callbacks saw; global because the callbacks are plain function pointers.
struct Seen {
    // Names of the callbacks that went through record_args, in call order. The missing-argument
    // test checks this stays empty.
    std::vector<std::string> calls;
    // Every argument text the record_args callbacks received, flattened across calls, with
    // "<null>" for a null pointer.
    std::vector<std::string> args;
    // -100 is a sentinel meaning the callback never ran; the tests reset it before each case.
    int32_t backlight = -100;
    int32_t fullscreen = -100;
    // host_text adds each block here and the player's free callback removes it. TearDown expects
    // the set to be empty, so every host text must come back through that free callback.
    std::set<void*> live;  // host blocks not yet given back
    // What every text callback hands back. Tests change it to see which text reached which
    // variable.
    std::string text = "text";
} g_seen;

// Copies the terminator too, and registers the block in live so a missing free shows up at
// TearDown.
char* host_text(const std::string& s) {
    char* t = static_cast<char*>(std::malloc(s.size() + 1));
    std::memcpy(t, s.c_str(), s.size() + 1);
    g_seen.live.insert(t);
    return t;
}

// Answers count + 40, so the command's result shows how many arguments reached the host. For
// example, set with "k","v" gives 42, while get with "k","v" gives 41 because its last word names
// the output variable.
int32_t record_args(const char* name, int32_t count, const char** args) {
    g_seen.calls.push_back(name);
    for (int32_t i = 0; i < count; ++i) g_seen.args.push_back(args[i] ? args[i] : "<null>");
    return count + 40;
}

// Each numeric callback answers a distinct number from 9 to 32, so a test can tell which callback
// produced a result.
FlCallbacks full_callbacks() {
    FlCallbacks cb{};
    cb.fl_quit = [](lqCore*) { return int32_t{9}; };
    cb.fl_getbatterylevel = [](lqCore*) { return int32_t{10}; };
    cb.fl_getmaxbatterylevel = [](lqCore*) { return int32_t{11}; };
    cb.fl_getsignallevel = [](lqCore*) { return int32_t{12}; };
    cb.fl_getmaxsignallevel = [](lqCore*) { return int32_t{13}; };
    cb.fl_getvolumelevel = [](lqCore*) { return int32_t{14}; };
    cb.fl_getmaxvolumelevel = [](lqCore*) { return int32_t{15}; };
    cb.fl_getpowersource = [](lqCore*) { return int32_t{16}; };
    cb.fl_getnetworkconnectstatus = [](lqCore*) { return int32_t{17}; };
    cb.fl_getnetworkgeneration = [](lqCore*) { return int32_t{18}; };
    cb.fl_getnetworkrequeststatus = [](lqCore*) { return int32_t{19}; };
    cb.fl_getnetworkstatus = [](lqCore*) { return int32_t{20}; };
    cb.fl_resetsoftkeys = [](lqCore*) { return int32_t{21}; };
    // For this command, and for getdeviceid and getplatform, the callback's number (22) becomes
    // the command's answer.
    cb.fl_getdevice = [](lqCore*, char** t, int32_t) {
        *t = host_text(g_seen.text);
        return int32_t{22};
    };
    cb.fl_getdeviceid = [](lqCore*, char** t, int32_t) {
        *t = host_text(g_seen.text);
        return int32_t{23};
    };
    cb.fl_getplatform = [](lqCore*, char** t, int32_t) {
        *t = host_text(g_seen.text);
        return int32_t{24};
    };
    // The 25 never reaches content: the case table expects getlanguage to answer 0, as for every
    // other text command without its own row.
    cb.fl_getlanguage = [](lqCore*, char** t) {
        *t = host_text(g_seen.text);
        return int32_t{25};
    };
    cb.fl_getnetworkname = [](lqCore*, char** t) {
        *t = host_text(g_seen.text);
        return int32_t{26};
    };
    cb.fl_getnetworkconnectionname = [](lqCore*, char** t) {
        *t = host_text(g_seen.text);
        return int32_t{27};
    };
    // A nonzero form adds "L", otherwise "S". The text-answer test expects "L" from
    // getlocalelongdate and "S" from getlocaleshortdate.
    cb.fl_getlocaledate = [](lqCore*, _lqDate*, int32_t form, char** t) {
        *t = host_text(g_seen.text + (form ? "L" : "S"));
        return int32_t{28};
    };
    cb.fl_getlocaletime = [](lqCore*, _lqDate*, char** t) {
        *t = host_text(g_seen.text);
        return int32_t{29};
    };
    // Hands back two host texts, which land in the two variables named by getcallerinfo's
    // arguments.
    cb.fl_getcallerinfo = [](lqCore*, char** a, char** b) {
        *a = host_text("number");
        *b = host_text("name");
        return int32_t{30};
    };
    // Records the seconds after the command's parsing and capping, for the backlight test to
    // check.
    cb.fl_extendbacklightduration = [](lqCore*, int32_t s) {
        g_seen.backlight = s;
        return int32_t{31};
    };
    // Only the on flag is recorded; the command still answers 0, not this 32.
    cb.fl_fullscreen = [](lqCore*, int32_t, int32_t on) {
        g_seen.fullscreen = on;
        return int32_t{32};
    };
    cb.fl_set = [](lqCore*, int32_t n, const char** a) { return record_args("set", n, a); };
    cb.fl_setvars = [](lqCore*, int32_t n, const char** a) { return record_args("setvars", n, a); };
    cb.fl_send = [](lqCore*, int32_t n, const char** a) { return record_args("send", n, a); };
    cb.fl_setsoftkeys = [](lqCore*, int32_t n, const char** a) { return record_args("setsoftkeys", n, a); };
    // "value" goes into the variable named by get's last word, while the answer counts the other
    // words.
    cb.fl_get = [](lqCore*, int32_t n, const char** a, char** t) {
        *t = host_text("value");
        return record_args("get", n, a);
    };
    return cb;
}

class Fscommand2Test : public ::testing::Test {
protected:
    // g_seen is global, so each test starts from a fresh Seen. The zeroed 4 MiB vector is the
    // memory block handed to player_create.
    void SetUp() override {
        g_seen = Seen{};
        block_.assign(4u << 20, 0);
        player = player_create(nullptr, block_.size(), block_.data(), 1, nullptr);
        ASSERT_NE(player, nullptr);
        PlayerCallbacks pc{};
        // Plain allocations are not tracked; only texts from host_text are tracked, and the free
        // callback forgets them.
        pc.alloc = [](void*, uint32_t size) { return std::malloc(size); };
        pc.free = [](void*, void* block) {
            g_seen.live.erase(block);
            std::free(block);
        };
        host_shims_set_callbacks(player, &pc);
        // A plain object standing in for the clip whose members receive text answers; var reads
        // them back.
        clip = new_plain_object(&player->runtime);
        ASSERT_NE(clip, nullptr);
    }
    void TearDown() override {
        // The clip was made on the player's runtime, so it is released before the player is
        // deleted.
        object_release(clip);
        player_delete(player);
        // Checked after deletion, so texts the player frees while shutting down also count as
        // given back.
        EXPECT_TRUE(g_seen.live.empty()) << "host texts not given back";
    }

    // Until this is called, callback-backed commands answer -1, as the callback test shows.
    void with_callbacks(const FlCallbacks& cb) { host_shims_set_fl_callbacks(player, &cb); }

    // Runs a command over C texts (null: a missing argument); -999 when it is not in the table.
    int32_t run(std::vector<const char*> words) {
        // A null word stays a null pointer, which the commands treat as a missing argument.
        std::vector<ScriptString*> a;
        for (const char* w : words) a.push_back(w ? string_from_cstr(w, player_heap(player)) : nullptr);
        int32_t answer = -999;
        // A zero return means the name was not in the table. A found command that fails a check
        // answers 0 instead, as escape does with three arguments.
        if (fscommand2_call(player, static_cast<int32_t>(a.size()), a.data(), clip, &answer) == 0) answer = -999;
        for (ScriptString* s : a) string_release(s);
        return answer;
    }
    // "<unset>" when the member is absent; "<oom>" when it exists but no string came back.
    std::string var(const char* name) {
        MemberEntry* e = member_lookup_cstr(clip->members, name, false);
        if (e == nullptr) return "<unset>";
        ScriptString* s = member_get_string_cstr(clip->members, name);
        std::string r = s ? string_bytes(s) : "<oom>";
        string_release(s);
        return r;
    }

    std::vector<uint8_t> block_;
    lqCore* player = nullptr;
    ScriptObject* clip = nullptr;
};

TEST_F(Fscommand2Test, TableIsSortedAndLookupIgnoresCase) {
    uint32_t n = 0;
    const Fscommand2Entry* t = fscommand2_table(&n);
    for (uint32_t i = 0; i < n; ++i) {
        if (i > 0) {
            // Strictly ascending with case ignored, so no two names are equal apart from case.
            EXPECT_LT(strcasecmp(t[i - 1].name, t[i].name), 0) << t[i].name;
        }
        // Each name must find its own entry, not a duplicate.
        EXPECT_EQ(fscommand2_find(t[i].name), &t[i]);
    }
    EXPECT_EQ(fscommand2_find("GetBatteryLevel"), fscommand2_find("getbatterylevel"));
    EXPECT_NE(fscommand2_find("GETMAXVOLUMELEVEL"), nullptr);
    // A prefix of a command name finds nothing: the lookup matches whole names only.
    EXPECT_EQ(fscommand2_find("getbattery"), nullptr);
    EXPECT_EQ(fscommand2_find(""), nullptr);
    EXPECT_EQ(run({"nosuchcommand"}), -999);
}

TEST_F(Fscommand2Test, CallbackCommandsAnswerTheHostOrMinusOneWithoutIt) {
    struct Case {
        std::vector<const char*> words;
        int32_t with;
    };
    const std::vector<Case> cases = {
        {{"quit"}, 9},
        {{"getbatterylevel"}, 10},
        {{"getmaxbatterylevel"}, 11},
        {{"getsignallevel"}, 12},
        {{"getmaxsignallevel"}, 13},
        {{"getvolumelevel"}, 14},
        {{"getmaxvolumelevel"}, 15},
        {{"getpowersource"}, 16},
        {{"getnetworkconnectstatus"}, 17},
        {{"getnetworkgeneration"}, 18},
        {{"getnetworkrequeststatus"}, 19},
        {{"getnetworkstatus"}, 20},
        {{"resetsoftkeys"}, 21},
        {{"getdevice", "v"}, 22},
        {{"getdeviceid", "v"}, 23},
        {{"getplatform", "v"}, 24},
        {{"getlanguage", "v"}, 0},
        {{"getnetworkname", "v"}, 0},
        {{"getnetworkconnectionname", "v"}, 0},
        {{"getlocalelongdate", "v"}, 0},
        {{"getlocaleshortdate", "v"}, 0},
        {{"getlocaletime", "v"}, 0},
        {{"getcallerinfo", "a", "b"}, 0},
        {{"extendbacklightduration", "5"}, 31},
        {{"fullscreen", "true"}, 0},
        {{"set", "k", "v"}, 42},
        {{"setvars", "k"}, 41},
        {{"send", "a", "b", "c"}, 43},
        {{"setsoftkeys", "L", "R"}, 42},
        {{"get", "k", "v"}, 41},
    };
    // Each row runs twice: first with no callbacks set, then with full_callbacks, where the answer
    // must match `with`.
    for (const Case& c : cases) EXPECT_EQ(run(c.words), -1) << c.words[0] << " without a callback";
    with_callbacks(full_callbacks());
    for (const Case& c : cases) EXPECT_EQ(run(c.words), c.with) << c.words[0];
}

TEST_F(Fscommand2Test, TextAnswersGoToTheNamedVariable) {
    with_callbacks(full_callbacks());
    g_seen.text = "SCH-M490";
    EXPECT_EQ(run({"getdevice", "dev"}), 22);
    EXPECT_EQ(var("dev"), "SCH-M490");
    EXPECT_EQ(run({"getlocalelongdate", "d"}), 0);
    EXPECT_EQ(var("d"), "SCH-M490L");
    EXPECT_EQ(run({"getlocaleshortdate", "d"}), 0);
    EXPECT_EQ(var("d"), "SCH-M490S");
    EXPECT_EQ(run({"getcallerinfo", "num", "who"}), 0);
    EXPECT_EQ(var("num"), "number");
    EXPECT_EQ(var("who"), "name");
    EXPECT_EQ(run({"get", "a", "b", "out"}), 42);
    EXPECT_EQ(var("out"), "value");
    EXPECT_EQ(g_seen.args, (std::vector<std::string>{"a", "b"}));
    // Read from the runtime with no callback; -210 is stored as the text "-210".
    player->runtime.timezone_offset = -210;
    EXPECT_EQ(run({"gettimezoneoffset", "tz"}), 0);
    EXPECT_EQ(var("tz"), "-210");

    // A host text far longer than any label still arrives whole and goes back to the host.
    g_seen.text.assign(200000, 'x');
    // The 200000-byte text must be stored in full and still freed through the host, as TearDown
    // checks.
    EXPECT_EQ(run({"getlanguage", "lang"}), 0);
    EXPECT_EQ(var("lang").size(), 200000u);
}

TEST_F(Fscommand2Test, MissingVariableArgumentsCallNothing) {
    with_callbacks(full_callbacks());
    // Each row lacks the variable name the command writes to, or passes it as null.
    const std::vector<std::vector<const char*>> cases = {
        {"getdevice"},
        {"getplatform", nullptr},
        {"getlanguage"},
        {"getlocaletime"},
        {"getcallerinfo", "a"},
        {"getcallerinfo", nullptr, "b"},
        {"get", "k"},
        {"set"},
        {"send"},
        {"setsoftkeys"},
        {"gettimezoneoffset"},
    };
    // Such commands are found in the table but answer 0.
    for (const auto& c : cases) EXPECT_EQ(run(c), 0) << c[0];
    // Only the record_args callbacks push names here, so this covers the get, set, send and
    // setsoftkeys rows.
    EXPECT_TRUE(g_seen.calls.empty());
}

TEST_F(Fscommand2Test, BacklightSecondsAreReadLaxlyAndCapped) {
    with_callbacks(full_callbacks());
    struct Case {
        const char* text;
        int32_t answer;
        int32_t passed;  // -100: no call
    };
    // "300" is capped to 60, "12.9" is cut to 12, and " +7" gives 7. "abc" still calls with 0,
    // while "-5" and "" answer 0 without calling.
    const Case cases[] = {
        {"300", 31, 60}, {"12.9", 31, 12}, {" +7", 31, 7}, {"abc", 31, 0}, {"-5", 0, -100}, {"", 0, -100},
    };
    for (const Case& c : cases) {
        g_seen.backlight = -100;
        EXPECT_EQ(run({"extendbacklightduration", c.text}), c.answer) << c.text;
        EXPECT_EQ(g_seen.backlight, c.passed) << c.text;
    }
    // With no seconds argument at all, the answer is -1, as when no callback is set.
    EXPECT_EQ(run({"extendbacklightduration"}), -1);
}

TEST_F(Fscommand2Test, FullscreenStateFromTheArgument) {
    with_callbacks(full_callbacks());
    // Only "true" and "1" turn fullscreen on. A missing argument still calls the host with 0.
    const std::pair<const char*, int32_t> cases[] = {{"true", 1}, {"1", 1}, {"false", 0}, {"yes", 0}, {nullptr, 0}};
    for (const auto& [text, on] : cases) {
        g_seen.fullscreen = -100;
        std::vector<const char*> words{"fullscreen"};
        if (text != nullptr) words.push_back(text);
        EXPECT_EQ(run(words), 0);
        EXPECT_EQ(g_seen.fullscreen, on) << (text ? text : "<none>");
    }
}

TEST_F(Fscommand2Test, EscapeAndUnescapeNeedExactlyTwoArguments) {
    // A space becomes '+' and '&' becomes %26; success answers 1.
    EXPECT_EQ(run({"escape", "a b&c", "v"}), 1);
    EXPECT_EQ(var("v"), "a+b%26c");
    EXPECT_EQ(run({"unescape", "x%41y", "u"}), 1);
    EXPECT_EQ(var("u"), "xAy");
    EXPECT_EQ(run({"escape", "a", "w", "extra"}), 0);
    EXPECT_EQ(run({"unescape", "a"}), 0);
    // A null source answers 0 and leaves the variable unset.
    EXPECT_EQ(run({"escape", nullptr, "w"}), 0);
    EXPECT_EQ(var("w"), "<unset>");
    // Found in the table, so it answers 0 rather than -999.
    EXPECT_EQ(run({"startvibrate", "1", "2"}), 0);
}

TEST_F(Fscommand2Test, DateCommandsWithoutAHostDateAnswerMinusOne) {
    // No callbacks are set in this test, so there is no host date to read.
    for (const char* c : {"getdateday", "getdatemonth", "getdateweekday", "getdateyear", "gettimehours",
                          "gettimeminutes", "gettimeseconds"})
        EXPECT_EQ(run({c}), -1) << c;
}

// The action's side: the stack as content leaves it, the command pushed last.
class Fscommand2ActionTest : public Fscommand2Test {
protected:
    // Pushes arguments last-first, then the command and the count, and runs the action.
    ScriptValue act(ExecContext* x, std::vector<const char*> args, const char* command, int32_t count) {
        // Pushing in reverse leaves the first argument nearest the command. Undefined stands in
        // for a null word.
        for (auto it = args.rbegin(); it != args.rend(); ++it) {
            if (*it == nullptr) {
                vm_push_undefined(x);
            } else {
                ScriptString* s = string_from_cstr(*it, player_heap(player));
                vm_push_string(x, s);
                string_release(s);
            }
        }
        ScriptString* s = string_from_cstr(command, player_heap(player));
        vm_push_string(x, s);
        string_release(s);
        // The count includes the command itself, so "Set" with two arguments takes 3.
        vm_push_int(x, count);
        fscommand2_dispatch(x, clip);
        ScriptValue v = value_undefined();
        // If nothing were pushed, this would pop whatever lay below, such as the 77 in the next
        // test.
        if (x->depth > 0) vm_pop_value(x, &v);
        return v;
    }
};

TEST_F(Fscommand2ActionTest, PopsArgumentsAndPushesTheAnswer) {
    with_callbacks(full_callbacks());
    ExecContextScope scope(&player->runtime);
    ASSERT_TRUE(scope.ok());
    ExecContext* x = scope.get();

    vm_push_int(x, 77);  // a value below the action's own must survive it
    // Count 3 leaves two arguments for the host, so record_args answers 42. "Set" matches
    // case-insensitively.
    ScriptValue v = act(x, {"k", "v"}, "Set", 3);
    EXPECT_EQ(value_to_int(&v, &player->context), 42);
    EXPECT_EQ(g_seen.args, (std::vector<std::string>{"k", "v"}));
    value_release(&v);

    // An unknown command still pushes undefined. If it pushed nothing, act would have popped the
    // 77 and the final check would fail.
    v = act(x, {"a"}, "nosuch", 2);
    EXPECT_EQ(v.tag, VALUE_UNDEFINED);

    // Soft-key labels keep undefined as an empty slot; other commands turn it into text.
    g_seen.args.clear();
    v = act(x, {"L", nullptr}, "setsoftkeys", 3);
    value_release(&v);
    // Two arguments reached the host, the second as a null pointer.
    EXPECT_EQ(g_seen.args, (std::vector<std::string>{"L", "<null>"}));
    g_seen.args.clear();
    v = act(x, {nullptr}, "send", 2);
    value_release(&v);
    EXPECT_EQ(g_seen.args.size(), 1u);
    // For send, undefined became a text, so the host saw no null pointer.
    EXPECT_NE(g_seen.args[0], "<null>");

    ASSERT_EQ(x->depth, 1);
    EXPECT_EQ(vm_pop_int(x), 77);
}

TEST_F(Fscommand2ActionTest, CountsOutsideTheStackAreHarmless) {
    with_callbacks(full_callbacks());
    ExecContextScope scope(&player->runtime);
    ASSERT_TRUE(scope.ok());
    ExecContext* x = scope.get();

    // A zero or negative count pops only itself and pushes nothing.
    vm_push_int(x, 5);
    // A zero count is popped alone, so the 5 stays below.
    vm_push_int(x, 0);
    fscommand2_dispatch(x, clip);
    vm_push_int(x, -3);
    fscommand2_dispatch(x, clip);
    // Only the 5 remains after both dispatches.
    ASSERT_EQ(x->depth, 1);
    vm_pop_discard(x);

    // A count far beyond the stack: the missing arguments are empty, so "escape" sees a wrong
    // count and the host vector is as long as what was there plus one missing slot.
    ScriptValue v = act(x, {"a b", "v"}, "escape", 0x7fffffff);
    // Escape saw the wrong count, answered 0 and wrote nothing. The emptied stack held only that
    // answer, which act popped.
    EXPECT_EQ(value_to_int(&v, &player->context), 0);
    EXPECT_EQ(var("v"), "<unset>");
    EXPECT_EQ(x->depth, 0);
    v = act(x, {"L"}, "setsoftkeys", 1000000);
    // Two arguments ("L" and one null) reached the host, so the answer is 2 + 40.
    EXPECT_EQ(value_to_int(&v, &player->context), 42);
    EXPECT_EQ(g_seen.args, (std::vector<std::string>{"L", "<null>"}));
    EXPECT_EQ(x->depth, 0);
}

}  // namespace
