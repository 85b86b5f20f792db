// Entries of the exported API that hosts use around the player: text entry reported by the host's
// edit control (both API families), content opened from a file by _lqString path, a host table
// replaced on a live player, finished requests, and the zero-ended code-page conversions.
#include <lumiq/lumiq.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "shared_api_hosts.h"

using namespace shared_api_test;

namespace {

// Collects, in order, what content's handlers report: "changed <text>" from onChanged and "key
// <code>" from the Key listener. The handlers are captureless lambdas passed as plain function
// pointers, so the list has to be global. Each case clears it before its report.
std::vector<std::string> g_heard;

// Reads a member as std::string and gives "<not a string>" for any other type, so a wrong type
// shows up as a mismatch rather than as a bad read.
std::string text_member(PXSObject* object, const char* name) {
    PXSValue v{};
    PXSObject_getProperty(object, name, &v);
    // The text is copied into a std::string before v is set back to undefined, so the result does
    // not depend on what v held.
    const std::string text = PXSValue_getType(&v) == PXS_STRING ? PXSValue_getString(&v) : "<not a string>";
    PXSValue_setUndefined(&v);
    return text;
}

// An input field "field" at the top left whose variable is "typed", which reports every change
// (onChanged) and every key content hears, focused so that the host edits it.
PXSObject* focused_input_field(lqCore* p) {
    PXSObject* root = PXS_GetRootMovieClip(p);
    // Depth 1, at (0, 0), 60 x 20, with no initial text (nullptr), so the field starts empty.
    PXSObject* field = PXSMovieClip_createTextField(root, "field", 1, 0, 0, 60, 20, nullptr);
    // One value is reused for every argument below (type, variable, the listener, the field) and
    // is deleted once at the end.
    PXSValue* v = PXSValue_newString("input", p);
    PXSObject_setProperty(field, "type", v);
    // Binding the field to the variable "typed" is what makes the tests find the same text in the
    // root's "typed" member as in the field.
    PXSValue_setString(v, "typed", p);
    PXSObject_setProperty(field, "variable", v);
    PXSObject* handler =
        PXS_DefineFunction(p, field, "onChanged", [](lqCore*, PXSObject* self, int32_t, PXSValue*, PXSValue*) {
            g_heard.push_back("changed " + text_member(self, "text"));
        });
    // Only the returned reference is dropped: the field still fires onChanged afterwards, so its
    // member keeps the function.
    PXSObject_unref(handler);

    PXSObject* global = PXS_GetGlobalObject(p);
    // member_object hands back a reference, released with the others at the end.
    PXSObject* key = member_object(global, "Key");
    PXSObject* listener = PXS_NewObject(p, nullptr, 0, nullptr);
    handler =
        PXS_DefineFunction(p, listener, "onKeyDown", [](lqCore* player, PXSObject*, int32_t, PXSValue*, PXSValue*) {
            PXSObject* g = PXS_GetGlobalObject(player);
            PXSObject* k = member_object(g, "Key");
            PXSValue code{};
            // getCode is read inside the handler because the key code is only current while
            // content hears the key; ending input is expected to arrive as code 9.
            PXSObject_callMethod(k, "getCode", 0, nullptr, &code);
            g_heard.push_back("key " + std::to_string(PXSValue_getInt32(&code, player)));
            PXSValue_setUndefined(&code);
            PXSObject_unref(k);
            PXSObject_unref(g);
        });
    PXSObject_unref(handler);
    // v now carries the listener object as the single argument of Key.addListener.
    PXSValue_setObject(v, listener);
    PXSValue result{};
    PXSObject_callMethod(key, "addListener", 1, v, &result);
    PXSValue_setUndefined(&result);

    PXSObject* selection = member_object(global, "Selection");
    PXSValue_setObject(v, field);
    // Focus is what makes the next step hand the field to the host; without it the begin callback
    // never runs.
    PXSObject_callMethod(selection, "setFocus", 1, v, &result);
    PXSValue_setUndefined(&result);
    PXSValue_delete(v);
    // Only the references taken here are dropped. The field is returned still referenced, and the
    // caller must release it.
    for (PXSObject* o : {root, global, key, listener, selection}) PXSObject_unref(o);
    return field;
}

// Counts how many times the player asks the host to begin editing, from either the function
// callback or the host-class override.
int g_begins = 0;

// A host of the function API edits the field: its reports change the field's text and variable,
// content hears onChanged, and the end of input comes to content as Tab.
TEST(ExportedTextEntry, ReportsOfAFunctionApiHost) {
    FunctionHost h;
    g_begins = 0;
    g_heard.clear();
    lqCore* p = h.player;
    // Before any content is open, a report is refused with PX_NO_CONTENT rather than being
    // ignored.
    EXPECT_EQ(px_player_text_value_changed(p, "x"), PX_NO_CONTENT);
    // The callbacks are copied at creation: the player that edits is made with the entry.
    px_player_delete(h.player);
    // Counts each request to begin editing. The returned 1 is the host's answer to the begin, and
    // the reports that follow are accepted.
    h.callbacks.input_text_begin_w = [](lqCore*, const void*) {
        g_begins += 1;
        return 1;
    };
    // 8u << 20 is 8,388,608, the same figure every player in these files is made with. h.player is
    // set as well, so the helpers of h and p refer to the same new player.
    h.player = p = px_player_new(&h, 8u << 20, &h.callbacks);
    ASSERT_NE(p, nullptr);
    h.open(movie());
    // The first step lets content start before the field is created.
    h.step();
    PXSObject* field = focused_input_field(p);
    PXSObject* root = PXS_GetRootMovieClip(p);
    // The begin is asked for on the step after focusing, so the count is checked only after this
    // step.
    h.step();
    ASSERT_EQ(g_begins, 1) << "a focused input field is handed to the host";
    // The cases run in order and build on each other: each expects the text left by the one
    // before, and the last two only make sense after the end of input.
    struct Case {
        const char* name;
        int32_t (*report)(lqCore*);
        std::vector<std::string> heard;
        const char* text;
    } cases[] = {
        {"a native text",
         [](lqCore* q) {
             // The bytes and "a" are split into two literals because a \x escape swallows every
             // following hex digit, and 'a' is one.
             return px_player_text_value_changed(q,
                                                 "\xC7\xD1"
                                                 "a");
         },
         {"changed 한a"},
         "한a"},
        {"a UTF-16 text", [](lqCore* q) { return px_player_text_value_changed_w(q, u"abc"); }, {"changed abc"}, "abc"},
        {"no text", [](lqCore* q) { return px_player_text_value_changed_w(q, nullptr); }, {"changed "}, ""},
        {"the selection", [](lqCore* q) { return px_player_text_selection_changed(q, 0, 0); }, {}, ""},
        {"the caret type", [](lqCore* q) { return px_player_text_set_cursor_type(q, 1); }, {}, ""},
        {"the end with a text",
         [](lqCore* q) { return px_player_text_end_input(q, "done"); },
         {"changed done", "key 9"},
         "done"},
        {"a text after the end", [](lqCore* q) { return px_player_text_value_changed(q, "late"); }, {}, "done"},
        {"another end", [](lqCore* q) { return px_player_text_end_input_w(q, u"later"); }, {}, "done"},
    };
    // One step per case lets content's handlers run before their reports and the text are
    // compared.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        g_heard.clear();
        EXPECT_EQ(k.report(p), PX_OK);
        h.step();
        EXPECT_EQ(g_heard, k.heard);
        EXPECT_EQ(text_member(field, "text"), k.text);
        EXPECT_EQ(text_member(root, "typed"), k.text);
    }
    // The unary + turns each captureless lambda into a plain function pointer, so the braced list
    // has a single element type to loop over.
    for (int32_t (*report)(lqCore*) : {
             +[](lqCore* q) { return px_player_text_value_changed(q, "x"); },
             +[](lqCore* q) { return px_player_text_value_changed_w(q, u"x"); },
             +[](lqCore* q) { return px_player_text_selection_changed(q, 0, 1); },
             +[](lqCore* q) { return px_player_text_end_input(q, "x"); },
             +[](lqCore* q) { return px_player_text_end_input_w(q, u"x"); },
             +[](lqCore* q) { return px_player_text_set_cursor_type(q, 0); },
         }) {
        // Every entry, of either family, answers a null player with PX_NO_PLAYER.
        EXPECT_EQ(report(nullptr), PX_NO_PLAYER);
    }
    PXSObject_unref(root);
    PXSObject_unref(field);
}

// A host-class host edits the field through the lqCore entries: whole texts, ranges replaced,
// the selection, and the end.
struct EditingHost : TableHost {
    // Counts the begin just as the function host does, and reports that input started so that the
    // lqCore entries below are accepted.
    _lqHALInputTextType inputtext_begin(_lqHALInputTextInfo*) override {
        g_begins += 1;
        return LQ_INPUTTEXT_STARTED;
    }
};

TEST(ExportedTextEntry, ReportsOfAHostClassHost) {
    EditingHost host;
    // 8u << 20 is 8,388,608, as for every player here.
    lqCore* p = lqCore_new(8u << 20, &host, CLumiqHal::FunctionTable());
    ASSERT_NE(p, nullptr);
    _lqString text{};
    lqCore_initUTF8String(p, &text, "abcd");
    // With no content yet, the entry refuses with PX_NO_CONTENT even though the string is valid.
    EXPECT_EQ(lqCore_applyInputTextValue(p, &text), PX_NO_CONTENT);
    const std::vector<uint8_t> file = movie();
    ASSERT_EQ(lqCore_openBuffer(p, file.data(), static_cast<uint32_t>(file.size()), 1, nullptr), PX_OK);
    ASSERT_EQ(lqCore_process(p), PX_OK);
    // The counters are reset after opening, so only the begin caused by focusing is counted.
    g_begins = 0;
    g_heard.clear();
    PXSObject* field = focused_input_field(p);
    ASSERT_EQ(lqCore_process(p), PX_OK);
    ASSERT_EQ(g_begins, 1);
    struct Case {
        const char* name;
        int32_t (*report)(lqCore*);
        std::vector<std::string> heard;
        const char* text;
    } cases[] = {
        {"a UTF-8 text",
         [](lqCore* q) {
             _lqString s{};
             lqCore_initUTF8String(q, &s, "abcd");
             const int32_t r = lqCore_applyInputTextValue(q, &s);
             // The string is freed right after the call; the field keeps the text, as the case's
             // check of "text" shows.
             lqCore_freeString(q, &s);
             return r;
         },
         {"changed abcd"},
         "abcd"},
        {"characters 1 and 2 replaced",
         [](lqCore* q) {
             _lqString s{};
             lqCore_initUTF16String(q, &s, u"XY");
             // The range runs from index 1 up to, but not including, 3. Applied to "abcd", it
             // replaces "bc" with "XY" and gives "aXYd".
             const int32_t r = lqCore_replaceInputTextValue(q, 1, 3, &s);
             lqCore_freeString(q, &s);
             return r;
         },
         {"changed aXYd"},
         "aXYd"},
        {"the end deleted, given backwards and past it",
         [](lqCore* q) { return lqCore_replaceInputTextValue(q, 9, 2, nullptr); },
         {"changed aX"},
         "aX"},
        {"no text: onChanged alone",
         [](lqCore* q) { return lqCore_applyInputTextValue(q, nullptr); },
         {"changed aX"},
         "aX"},
        {"a selection past the text", [](lqCore* q) { return lqCore_applyInputTextSelection(q, 70000, 1); }, {}, "aX"},
        {"the end", lqCore_endInputText, {"key 9"}, "aX"},
        {"a text after the end",
         [](lqCore* q) {
             _lqString s{};
             lqCore_initUTF8String(q, &s, "late");
             return lqCore_applyInputTextValue(q, &s);
         },
         {},
         "aX"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        g_heard.clear();
        EXPECT_EQ(k.report(p), PX_OK);
        // Each case is followed by one process call, so onChanged and the Key listener have run
        // before the checks.
        ASSERT_EQ(lqCore_process(p), PX_OK);
        EXPECT_EQ(g_heard, k.heard);
        EXPECT_EQ(text_member(field, "text"), k.text);
    }
    // Every lqCore entry answers a null player with PX_NO_PLAYER, whatever its other arguments.
    EXPECT_EQ(lqCore_applyInputTextValue(nullptr, nullptr), PX_NO_PLAYER);
    EXPECT_EQ(lqCore_replaceInputTextValue(nullptr, 0, 0, nullptr), PX_NO_PLAYER);
    EXPECT_EQ(lqCore_applyInputTextSelection(nullptr, 0, 0), PX_NO_PLAYER);
    EXPECT_EQ(lqCore_endInputText(nullptr), PX_NO_PLAYER);
    PXSObject_unref(field);
    lqCore_delete(p);
}

// Content opened by an _lqString path of any encoding plays, and loops its root timeline; a path
// that is missing, absent or names no file is refused.
struct TracingHost : TableHost {
    // Holds the text of each content trace in the order the player reports it.
    std::vector<std::string> traces;
    void misc_debugOut(uint8_t, const char* format, uintptr_t a0, uintptr_t, uintptr_t, uintptr_t) override {
        // Only debug output in the trace format is kept. For that format a0 carries the traced
        // string, and all other debug output is ignored.
        if (std::string(format) == "<Trace> %s") traces.emplace_back(reinterpret_cast<const char*>(a0));
    }
};

TEST(ExportedCoreFiles, OpenedByPathPlaysAndLoops) {
    const std::string path = scratch_path("open.swf");
    // The movie is written to a real file because lqCore_openFile is handed a path, not bytes.
    const std::vector<uint8_t> file = two_frame_movie();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    // The UTF-16 path is built by widening each char, which gives the same path as long as the
    // scratch path is plain ASCII.
    const std::u16string wide(path.begin(), path.end());
    struct Case {
        const char* name;
        void (*init)(lqCore*, _lqString*, const std::string&, const std::u16string&);
    } cases[] = {
        {"native", [](lqCore* p, _lqString* s, const std::string& n,
                      const std::u16string&) { lqCore_initNativeString(p, s, n.c_str()); }},
        {"UTF-8", [](lqCore* p, _lqString* s, const std::string& n,
                     const std::u16string&) { lqCore_initUTF8String(p, s, n.c_str()); }},
        {"UTF-16", [](lqCore* p, _lqString* s, const std::string&,
                      const std::u16string& w) { lqCore_initUTF16String(p, s, w.c_str()); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A fresh host and player for each encoding, so traces from one case cannot leak into the
        // next.
        TracingHost host;
        lqCore* p = lqCore_new(8u << 20, &host, CLumiqHal::FunctionTable());
        ASSERT_NE(p, nullptr);
        _lqString s{};
        k.init(p, &s, path, wide);
        ASSERT_EQ(lqCore_openFile(p, &s), PX_OK);
        // The path string is freed right after opening, and the content still plays over the
        // following steps.
        lqCore_freeString(p, &s);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(lqCore_process(p), PX_OK);
        // Three steps of a two-frame movie trace "one", "two", then "one" again, which shows that
        // the root timeline wraps around.
        EXPECT_EQ(host.traces, (std::vector<std::string>{"one", "two", "one"}));
        lqCore_delete(p);
    }
    TableHost host;
    lqCore* p = lqCore_new(8u << 20, &host, CLumiqHal::FunctionTable());
    _lqString missing{};
    const std::string missing_path = path + ".missing";
    lqCore_initUTF8String(p, &missing, missing_path.c_str());
    // A path that names no file and a null string are both PX_BAD_ARGUMENT. A null player is
    // PX_NO_PLAYER, which is checked whatever the path is.
    EXPECT_EQ(lqCore_openFile(p, &missing), PX_BAD_ARGUMENT);
    EXPECT_EQ(lqCore_openFile(p, nullptr), PX_BAD_ARGUMENT);
    EXPECT_EQ(lqCore_openFile(nullptr, &missing), PX_NO_PLAYER);
    lqCore_delete(p);
    std::remove(path.c_str());
}

// A table replaced on a live player takes over at once: here the debug group, where content's
// traces arrive; an emptied table sends them back to the player's callbacks.
std::vector<std::string> g_table_traces;

// The table form of the debug entry takes a leading void* that the override form does not, and
// keeps only trace-format output, as the host's override does.
void table_debug_out(void*, uint8_t, const char* format, uintptr_t a0, uintptr_t, uintptr_t, uintptr_t) {
    if (std::string(format) == "<Trace> %s") g_table_traces.emplace_back(reinterpret_cast<const char*>(a0));
}

TEST(ExportedCoreFiles, AHostTableSetOnALivePlayer) {
    FunctionHost h;
    h.open(two_frame_movie());
    g_table_traces.clear();
    // The group has two slots: the first stays null and the second holds the debug entry.
    const HalEntry misc[2] = {nullptr, reinterpret_cast<HalEntry>(&table_debug_out)};
    // The braces leave every group null, so only the one set below reaches the player.
    HalFunctionTable table{HAL_TABLE_VERSION, HAL_TABLE_DECLARED_SIZE, {}};
    table.groups[13] = misc;
    struct Case {
        const char* name;
        const HalFunctionTable* table;
        // Both counts are cumulative: neither list is cleared between cases. After the second case
        // the table still shows its 1 trace, and the callbacks add their first.
        size_t table_traces;
        size_t callback_traces;
    } cases[] = {
        {"the table's debug entry", &table, 1, 0},
        {"no table", nullptr, 1, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each step traces once, so the single step after each swap shows where that one trace
        // went.
        lqCore_setHAL(h.player, k.table);
        h.step();
        EXPECT_EQ(g_table_traces.size(), k.table_traces);
        EXPECT_EQ(h.traces.size(), k.callback_traces);
    }
    // Called with no player; the test checks nothing of the call beyond that it returns.
    lqCore_setHAL(nullptr, &table);
}

// This engine hands no request to a host: finishing one by handle finds none.
TEST(ExportedCoreFiles, FinishingARequestNobodyStarted) {
    FunctionHost h;
    h.open(movie());
    h.step();
    // handle is only an address to pass: with no request ever started, each finish entry answers
    // PX_NO_PLAYER even for a live player.
    int handle = 0;
    for (int32_t (*finish)(lqCore*, void*) : {px_player_net_finish, lqCore_finishSocket, lqCore_finishURLStream}) {
        EXPECT_EQ(finish(h.player, &handle), PX_NO_PLAYER);
        EXPECT_EQ(finish(nullptr, &handle), PX_NO_PLAYER);
    }
}

// The zero-ended conversions: capacities count the zero, a two-byte code is never split.
TEST(ExportedCodePage, ZeroEndedConversions) {
    struct Case {
        const char* name;
        int capacity;
        std::u16string wide;
        std::string narrow;
    } cases[] = {
        {"room for all", 8, u"한a",
         "\xC7\xD1"
         "a"},
        {"room for the first character", 3, u"한", "\xC7\xD1"},
        {"room for the zero alone", 1, u"", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Filling with '?' lets the check see that a terminating zero was written, since
        // std::u16string stops at the first zero.
        char16_t wide[8];
        std::fill(std::begin(wide), std::end(wide), u'?');
        // The wide side needs a unit per character: as much room as the narrow side's characters.
        const int wide_capacity = static_cast<int>(k.wide.size()) + 1;
        // The narrow input is always the same two characters, and the wide capacity limits how
        // many come out. The return counts the units written, without the zero.
        EXPECT_EQ(MultiByte2TCHAR("\xC7\xD1"
                                  "a",
                                  wide, wide_capacity),
                  static_cast<int>(k.wide.size()));
        EXPECT_EQ(std::u16string(wide), k.wide);
        char narrow[8];
        std::fill(std::begin(narrow), std::end(narrow), '?');
        // Capacity 3 fits the two-byte code and the zero but not "a", so "\xC7\xD1" comes out and
        // the call returns 2. Capacity 1 fits only the zero and returns 0.
        EXPECT_EQ(TCHAR2MultiByte(u"한a", narrow, k.capacity), static_cast<int>(k.narrow.size()));
        EXPECT_EQ(std::string(narrow), k.narrow);
    }
    char16_t untouched[2] = {u'?', u'?'};
    // With capacity 0 nothing is written, not even the zero, so the buffer keeps its '?'.
    EXPECT_EQ(MultiByte2TCHAR("a", untouched, 0), 0);
    EXPECT_EQ(untouched[0], u'?');
    // A null source still writes the terminating zero into a buffer with room, and returns 0.
    EXPECT_EQ(MultiByte2TCHAR(nullptr, untouched, 2), 0);
    EXPECT_EQ(untouched[0], u'\0');
    char none[2] = {'?', '?'};
    EXPECT_EQ(TCHAR2MultiByte(u"\uFFFD", none, 2), 0) << "U+FFFD has no mapping and is dropped";
    // The dropped character leaves only the zero, so the return is 0 and the first byte is the
    // terminator.
    EXPECT_EQ(none[0], '\0');
}

}  // namespace
