// Typing into input text fields the way the program does it: content gives a field the focus,
// the host class opens the platform's edit control over it, and what the user types there
// reaches the field through the player API (text, caret, restrict, maxChars, the bound variable,
// onChanged), until Enter or a focus change ends it. Runs on the headless platform.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contentwriter/definition_tags.h"
#include "lumiq/hal_win32.h"
#include "lumiq/lq_core.h"
#include "platform/headless/headless_platform.h"
#include "platform/messages.h"
#include "platform/utf.h"
#include "player/player.h"
#include "script_content.h"
#include "support/action_assembler.h"
#include "support/content_player.h"
#include "support/swf_writer.h"

namespace {

using Traces = std::vector<std::string>;

// Side in pixels of the square window, the canvas and the movie. The fields sit inside it: "field"
// spans x 0 to 49 and y 0 to 19, and "other" spans y 30 to 49, so a press at (2, 10) lands on
// "field".
constexpr int32_t kSize = 64;
// Id of the device font defined ahead of the fields. Every edit text add_field writes names it, so
// the font tag is written first in open and in TextEntryCallbacks.
constexpr uint16_t kFont = 1;

// The win32 host with its debug output captured, so every trace the content prints lands in
// `traces`. Each text-entry request also records its colour and flags before the base class opens
// the edit control.
class EntryHost : public CLumiqHalWin32 {
public:
    using CLumiqHalWin32::CLumiqHalWin32;
    // Answers 1 to every notification without acting on it.
    int32_t misc_notify(_lqNotify) override { return 1; }
    // The first argument is read as a NUL-terminated string and kept, and the rest are ignored.
    // This is how trace() output reaches the tests' expectations.
    void misc_debugOut(uint8_t, const char*, uintptr_t a0, uintptr_t, uintptr_t, uintptr_t) override {
        traces.emplace_back(reinterpret_cast<const char*>(a0));
    }
    using CLumiqHalWin32::ApplyInputTextValue;
    // Keeps the request's red, green and blue and its flags, then defers to the base, which still
    // opens the control. Tests read the shown colour and the input classes from these fields.
    _lqHALInputTextType inputtext_begin(_lqHALInputTextInfo* info) override {
        colour = {info->red, info->green, info->blue};
        flags = info->flags;
        return CLumiqHalWin32::inputtext_begin(info);
    }
    // Swaps the collected traces out, so each check sees only what arrived since the previous take
    // and `traces` starts empty again.
    Traces take() {
        Traces out;
        out.swap(traces);
        return out;
    }
    Traces traces;
    std::vector<uint8_t> colour;  // of the last text-entry request
    // Flags of the last request. Tests mask them with 0x1F0000 to read the input classes.
    uint32_t flags = 0;
};

// An input field named `name` in a 50 x 20 pixel box `top` pixels down, bound to `variable`.
void add_field(fixture::TagWriter& t, uint16_t id, const std::string& name, int32_t top, uint16_t depth,
               const std::string& variable = "", std::optional<swfout::SwfCxform> cxform = std::nullopt) {
    swfout::EditTextDefinition e;
    // Bounds are in twips, 20 to the pixel: x 0 to 1000 is 50 pixels, and top 30 gives y 600 to
    // 1000.
    e.bounds = {0, 1000, top * 20, (top + 20) * 20};
    e.font_id = kFont;
    e.variable = variable;
    // The definition precedes the PlaceObject2 that names `id`.
    t.tag(swfout::TAG_DEFINE_EDIT_TEXT, swfout::define_edit_text_data(id, e));
    fixture::PlaceObject2 p;
    p.depth = depth;
    p.character = id;
    p.name = name;
    // When given, the colour transform travels with the placement and colours the text the field
    // shows.
    p.cxform = cxform;
    t.place_object2(p);
}

// Handles no message. The window only gives the host a surface to draw on.
intptr_t window_proc(void*, platform::WindowHandle, uint32_t, uintptr_t, intptr_t) { return 0; }

// Each test gets its own scratch folder named after the test, a headless platform over that
// folder, a 64-pixel window and an EntryHost. Tests that loop over cases call TearDown then SetUp,
// so every case starts from a new folder, platform and host.
class TextEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::path(LUMIQ_BINARY_DIR) / "scratch" /
                  ("text_entry_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clearing the folder first keeps a movie or other file from an earlier run from being
        // read.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        platform_ = std::make_unique<platform::HeadlessPlatform>(folder_);
        const platform::WindowHandle window =
            platform_->windows().create_window(platform::WindowParams{u"main", kSize, kSize, window_proc, nullptr});
        const _lqRect canvas{0, 0, kSize, kSize};
        host_ = std::make_unique<EntryHost>(platform_->platform(), window, &canvas, 4u << 20, 8u << 20);
    }
    // Only the host is released here, before the platform. A following SetUp replaces the platform
    // while no host still refers to it.
    void TearDown() override { host_.reset(); }

    // Plays a movie with the input field "field" (bound to "typed") and, below it, "other", whose
    // frame runs `script`; the first frame has run when this returns.
    void open(const std::string& script, uint8_t version = 8, const std::vector<uint8_t>& actions_first = {}) {
        fixture::TagWriter t(version);
        t.tag(swfout::TAG_DEFINE_FONT2, swfout::define_device_font_data(kFont, "NanumGothic"));
        // "field" at depth 1 is bound to the root variable "typed"; "other" at depth 2 has no
        // variable.
        add_field(t, 2, "field", 0, 1, "typed");
        // "other" shows its text through a colour transform that adds red.
        swfout::SwfCxform reddish;
        reddish.has_add = true;
        reddish.add_r = 200;
        add_field(t, 3, "other", 30, 2, "", reddish);
        // These actions go into the same tag stream as the fields. InputTextType uses them to run
        // fscommand2 alongside the script that sets the focus.
        if (!actions_first.empty()) t.do_action(actions_first);
        const std::vector<uint8_t> file = script_content::movie(script, version, t.bytes(), kSize, kSize);
        // The movie is written into the platform's folder, where OpenFile finds it by its bare
        // name.
        std::ofstream(folder_ / "movie.swf", std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        ASSERT_EQ(host_->OpenFile(u"movie.swf"), LQ_RESULT_OK);
        // 100 ms of platform time, enough for the player to run the first frame.
        platform_->advance(100);
    }
    platform::BasicEditControl& edit() { return platform_->edit(); }
    // A variable of the root as the API reads it (UTF-8 from version 6, else the code page).
    std::string variable(const char* path) {
        // An encoding of LQ_STRING_NONE means no value came back and is read as "". The returned
        // string is copied before it is freed.
        _lqString name{}, value{};
        lqCore_initUTF8String(host_->GetEngine(), &name, path);
        lqCore_getVariable(host_->GetEngine(), &name, &value);
        std::string text =
            value.encoding != LQ_STRING_NONE ? std::string(static_cast<const char*>(value.text), value.length) : "";
        lqCore_freeString(host_->GetEngine(), &value);
        return text;
    }

    std::filesystem::path folder_;
    std::unique_ptr<platform::HeadlessPlatform> platform_;
    std::unique_ptr<EntryHost> host_;
};

// A Key listener that reports the selection and the field's text on every key.
const char kReportKeys[] =
    "var k = new Object();"
    "k.onKeyDown = function () {"
    "  trace('key ' + Key.getCode() + ' sel ' + Selection.getBeginIndex() + ' ' + Selection.getEndIndex()"
    "        + ' ' + field.text);"
    "};"
    "Key.addListener(k);";

// Each typed character raises onChanged on the field and then its listener. The bound variable
// already holds the new text when they run, as in "field a a".
TEST_F(TextEntryTest, TypedTextReachesTheFieldItsVariableAndOnChangedWithTheCaretWhereTheHostHasIt) {
    open(std::string(kReportKeys) +
         "field.onChanged = function (f) { trace('field ' + f.text + ' ' + typed); };"
         "var l = new Object(); l.onChanged = function (f) { trace('listener ' + f.text); };"
         "field.addListener(l);"
         "Selection.setFocus(field); stop();");
    ASSERT_TRUE(edit().is_open()) << "focus on an input field opens the host's control";
    host_->take();
    // Typing "ab" runs through onChanged twice, once per character.
    edit().type(u"ab");
    EXPECT_EQ(host_->take(), (Traces{"field a a", "listener a", "field ab ab", "listener ab"}));
    // Typing in the middle: the caret follows the host's, not one past it.
    edit().select(1, 1);
    // With the caret at 1, 'c' goes between "a" and "b", giving "acb" with the caret at 2. The key
    // press that follows inserts nothing: text arrives only from the control.
    edit().type(u'c');
    host_->take();
    host_->KeyDown('A');
    EXPECT_EQ(host_->take(), Traces{"key 65 sel 2 2 acb"});
    edit().select(0, 2);
    host_->KeyDown('A');
    EXPECT_EQ(host_->take(), Traces{"key 65 sel 0 2 acb"});
    // Left moves the field's caret and the control's with it.
    edit().select(3, 3);
    // 0x25 is Left, heard as key 37. It moves the field's caret from 3 to 2, and the control's
    // selection follows.
    host_->KeyDown(0x25);
    EXPECT_EQ(host_->take(), Traces{"key 37 sel 2 2 acb"});
    int32_t start = -1, end = -1;
    edit().selection(&start, &end);
    EXPECT_EQ(start, 2);
    EXPECT_EQ(end, 2);
}

// What restrict and maxChars let through is what the variable holds and what the control is handed
// back. "a-z" turns typed capitals into lower case, and maxChars counts characters: three Hangul
// syllables keep two, six UTF-8 bytes.
TEST_F(TextEntryTest, RestrictAndMaxCharsKeepTypedTextAndTheControlShowsWhatTheFieldKept) {
    struct Case {
        const char* setup;
        const char16_t* typed;
        const char* kept;
    };
    const Case cases[] = {
        {"field.restrict = '0-9';", u"a1b2", "12"},
        {"field.restrict = 'a-z'; field.maxChars = 3;", u"ABCD", "abc"},
        {"field.restrict = '^ ';", u"a b", "ab"},
        {"field.maxChars = 2;", u"\uD55C\uAE00\uB85C", "\xED\x95\x9C\xEA\xB8\x80"},
    };
    for (const Case& c : cases) {
        // A new host and platform per case, so no focus or edit state carries from one case into
        // the next.
        TearDown();
        SetUp();
        open(std::string(c.setup) + "Selection.setFocus(field); stop();");
        ASSERT_TRUE(edit().is_open()) << c.setup;
        edit().type(c.typed);
        _lqString path{}, value{};
        lqCore_initUTF8String(host_->GetEngine(), &path, "typed");
        lqCore_getVariable(host_->GetEngine(), &path, &value);
        ASSERT_EQ(value.encoding, LQ_STRING_UTF8) << c.setup;
        EXPECT_EQ(std::string(static_cast<const char*>(value.text), value.length), c.kept) << c.setup;
        lqCore_freeString(host_->GetEngine(), &value);
        EXPECT_EQ(edit().text(), platform::utf8_to_utf16(c.kept)) << "the control is handed the field's text";
    }
}

// fscommand2 "setinputtexttype" gives the fields bound to the variable the input classes the
// host's edit control is asked for; an unknown word and a field bound elsewhere keep all classes.
TEST_F(TextEntryTest, InputTextTypeReachesTheHostForFieldsBoundToTheVariable) {
    struct Case {
        const char* variable;
        const char* type;
        const char* focus;
        uint32_t classes;
    };
    const Case cases[] = {
        {"typed", "numeric", "field", 0x10000},  {"typed", "Alphanumeric", "field", 0x70000},
        {"typed", "NonLatin", "field", 0x80000}, {"typed", "Latin", "field", 0x170000},
        {"typed", "Greek", "field", 0x1F0000},   {"missing", "Numeric", "field", 0x1F0000},
        {"typed", "Numeric", "other", 0x1F0000},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        fixture::ActionAssembler a;
        // The four pushed values are the fscommand2 arguments with their count, 3, on top. The
        // result is popped.
        a.push({fixture::PushValue::string(c.type), fixture::PushValue::string(c.variable),
                fixture::PushValue::string("setinputtexttype"), fixture::PushValue::integer(3)});
        a.op("FSCommand2").op("Pop").end();
        open(std::string("Selection.setFocus(") + c.focus + "); stop();", 8, a.bytes());
        ASSERT_TRUE(edit().is_open()) << c.type;
        EXPECT_EQ(host_->flags & 0x1F0000u, c.classes) << c.variable << " " << c.type << " " << c.focus;
    }
}

// Typing 'a' then 'b' makes "ab", and onChanged empties the field. The control is handed that
// empty text, so 'c' lands on nothing and both the control and field.text read "c".
TEST_F(TextEntryTest, ScriptChangingTheFieldWhileTheUserTypesIsNotUndoneByTheNextKey) {
    open(
        "field.onChanged = function (f) { if (f.text == 'ab') f.text = ''; };"
        "Selection.setFocus(field); stop();");
    edit().type(u"abc");
    EXPECT_EQ(edit().text(), u"c");
    _lqString path{}, value{};
    lqCore_initUTF8String(host_->GetEngine(), &path, "field.text");
    lqCore_getVariable(host_->GetEngine(), &path, &value);
    EXPECT_EQ(std::string(static_cast<const char*>(value.text), value.length), "c");
    lqCore_freeString(host_->GetEngine(), &value);
}

TEST_F(TextEntryTest, EnterEndsEntryAndContentHearsItAsTab) {
    open(std::string(kReportKeys) + "Selection.setFocus(field); stop();");
    // "\r" ends entry and closes the control. Content hears the end only at a later step, as key 9
    // with the caret after the one character.
    edit().type(u"a\r");
    EXPECT_FALSE(edit().is_open());
    host_->take();
    platform_->advance(200);
    EXPECT_EQ(host_->take(), Traces{"key 9 sel 1 1 a"}) << "the field keeps the focus and its text";
    edit().type(u"b");
    // With the control closed, typing reaches no field and prints nothing.
    EXPECT_EQ(host_->take(), Traces{}) << "no control, no typing";
}

// Every focus change that ends the host's editing posts a Tab: several in one frame are heard at
// the next step in the order they were made, and one posted while those are heard (a listener
// moving the focus again) at the step after.
TEST_F(TextEntryTest, FocusChangesInOneFrameAreHeardAsTabsInTheirOrder) {
    // The first frame makes three focus changes that end editing (to other, field, other), so
    // three Tabs are posted. The third Tab's handler moves the focus to field, which ends editing
    // on other and posts a fourth Tab, heard one step later with the focus on field.
    open(
        "var n = 0;"
        "var k = new Object();"
        "k.onKeyDown = function () {"
        "  n++; trace('key ' + Key.getCode() + ' ' + n + ' ' + Selection.getFocus());"
        "  if (n == 3) Selection.setFocus(field);"
        "};"
        "Key.addListener(k);"
        "Selection.setFocus(field); Selection.setFocus(other); Selection.setFocus(field); Selection.setFocus(other);"
        "stop();");
    Traces heard = host_->take();
    // Four steps of 200 ms are enough for the queued Tabs and the one posted while they are heard.
    for (int i = 0; i < 4; ++i) {
        platform_->advance(200);
        for (const std::string& t : host_->take()) heard.push_back(t);
    }
    EXPECT_EQ(heard, (Traces{"key 9 1 _level0.other", "key 9 2 _level0.other", "key 9 3 _level0.other",
                             "key 9 4 _level0.field"}));
}

TEST_F(TextEntryTest, PressingAFieldStartsEntryAndDraggingSelectsFromWhereTheStylusCameDown) {
    open(std::string(kReportKeys) + "field.text = 'abcdef'; stop();");
    EXPECT_FALSE(edit().is_open());
    // The pointer is moved over the field before the press, as a stylus would reach it.
    host_->MouseEvent(platform::WM_MOUSEMOVE, 2, 10);
    host_->MouseEvent(platform::WM_LBUTTONDOWN, 2, 10);
    ASSERT_TRUE(edit().is_open()) << "a press on an input field hands it to the host";
    EXPECT_EQ(edit().text(), u"abcdef");
    // Dragging to x 49 ends the selection at 6, the length of "abcdef". The key that follows
    // reports 0 6 and the control selects the same range.
    host_->MouseEvent(platform::WM_MOUSEMOVE, 49, 10);
    host_->MouseEvent(platform::WM_LBUTTONUP, 49, 10);
    host_->take();
    host_->KeyDown('A');
    EXPECT_EQ(host_->take(), Traces{"key 65 sel 0 6 abcdef"});
    int32_t start = -1, end = -1;
    edit().selection(&start, &end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 6) << "the control selects what the field shows selected";
}

// Moving the focus from a key handler ends editing on "field" and opens the control on "other".
// The notices follow the order onKillFocus, onSetFocus, then the Selection listeners.
TEST_F(TextEntryTest, MovingTheFocusClosesTheControlAndTellsBothFieldsAndTheListeners) {
    open(
        "field.onSetFocus = function (o) { trace('field set ' + o); };"
        "field.onKillFocus = function (n) { trace('field kill ' + n); };"
        "other.onSetFocus = function (o) { trace('other set ' + o); };"
        "var s = new Object(); s.onSetFocus = function (o, n) { trace('focus ' + o + ' -> ' + n); };"
        "Selection.addListener(s);"
        "var k = new Object(); k.onKeyDown = function () { Selection.setFocus(other); };"
        "Key.addListener(k);"
        "Selection.setFocus(field); stop();");
    EXPECT_EQ(host_->take(), (Traces{"field set null", "focus null -> _level0.field"}));
    edit().type(u"x");
    host_->KeyDown('A');
    EXPECT_EQ(host_->take(),
              (Traces{"field kill _level0.other", "other set _level0.field", "focus _level0.field -> _level0.other"}));
    ASSERT_TRUE(edit().is_open()) << "the control now edits the other field";
    // "other" is placed with 200 added to red, and its text colour is otherwise black, so the host
    // is asked for 200, 0, 0.
    EXPECT_EQ(host_->colour, (std::vector<uint8_t>{200, 0, 0})) << "the host is told the colour the field shows";
    EXPECT_EQ(edit().text(), u"");
    edit().type(u"y");
    _lqString path{}, value{};
    lqCore_initUTF8String(host_->GetEngine(), &path, "typed");
    lqCore_getVariable(host_->GetEngine(), &path, &value);
    // "y" was typed into "other", so the variable bound to "field" keeps "x".
    EXPECT_EQ(std::string(static_cast<const char*>(value.text), value.length), "x");
    lqCore_freeString(host_->GetEngine(), &value);
}

}  // namespace

namespace {

// Replacing 1 to 3 in "abcd" with "XY" gives "aXYd". Then 9 to 2 is taken as 2 to 4, clamped to
// the length, and removes "Yd", leaving "aX". Each call raises onChanged once.
TEST_F(TextEntryTest, TheTextEntryFunctionsReplaceRangesAndAnswerTheirCodes) {
    open(
        "field.onChanged = function (f) { trace('changed ' + f.text); };"
        "Selection.setFocus(field); stop();");
    lqCore* engine = host_->GetEngine();
    edit().type(u"abcd");
    host_->take();
    _lqString xy{};
    lqCore_initUTF16String(engine, &xy, u"XY");
    EXPECT_EQ(lqCore_replaceInputTextValue(engine, 1, 3, &xy), PX_OK);
    lqCore_freeString(engine, &xy);
    EXPECT_EQ(lqCore_replaceInputTextValue(engine, 9, 2, nullptr), PX_OK) << "either order, clamped";
    EXPECT_EQ(lqCore_applyInputTextValue(engine, nullptr), PX_OK) << "no text: onChanged alone";
    EXPECT_EQ(host_->take(), (Traces{"changed aXYd", "changed aX", "changed aX"}));
    EXPECT_EQ(variable("typed"), "aX");
    // 70000 does not fit the 16-bit indexes and is clamped. The call still answers PX_OK.
    EXPECT_EQ(lqCore_applyInputTextSelection(engine, 70000, 1), PX_OK) << "16-bit indexes, clamped";
    EXPECT_EQ(lqCore_applyInputTextValue(nullptr, nullptr), PX_NO_PLAYER);
    EXPECT_EQ(lqCore_endInputText(engine), PX_OK);
    // `xy` was freed above; after endInputText no field is edited, so nothing reads it and no
    // trace follows.
    EXPECT_EQ(lqCore_applyInputTextValue(engine, &xy), PX_OK) << "no field is edited any more";
    EXPECT_EQ(host_->take(), Traces{});
}

// Version 5 content takes typed text in the code page: the one Hangul syllable becomes two bytes,
// while the control keeps UTF-16.
TEST_F(TextEntryTest, OlderContentTakesTypedTextInItsCodePage) {
    open("Selection.setFocus(field); stop();", 5);
    ASSERT_TRUE(edit().is_open());
    edit().type(u"\uD55C1");
    EXPECT_EQ(variable("typed"),
              "\xC7\xD1"
              "1")
        << "code page 949 bytes";
    EXPECT_EQ(edit().text(), u"\uD55C1");
}

// Removing the field from a key handler closes the control. The later typing and step carry no
// expectation: they only run input past a field that is gone.
TEST_F(TextEntryTest, AFieldRemovedWhileTheHostEditsItClosesTheControl) {
    open(
        "_root.createTextField('made', 5, 0, 30, 50, 20); made.type = 'input';"
        "var k = new Object(); k.onKeyDown = function () { made.removeTextField(); trace('gone ' + made); };"
        "Key.addListener(k);"
        "Selection.setFocus(made); stop();");
    ASSERT_TRUE(edit().is_open());
    edit().type(u"a");
    host_->take();
    host_->KeyDown('A');
    EXPECT_EQ(host_->take(), Traces{"gone undefined"});
    EXPECT_FALSE(edit().is_open());
    edit().type(u"b");
    platform_->advance(200);
}

}  // namespace

namespace {

// The first character's onChanged removes the field and the control closes, so 'b' never arrives
// and only "changed a" is heard.
TEST_F(TextEntryTest, AFieldThatRemovesItselfOnChangeEndsTypingSafely) {
    open(
        "_root.createTextField('made', 5, 0, 30, 50, 20); made.type = 'input';"
        "made.onChanged = function (f) { trace('changed ' + f.text); f.removeTextField(); };"
        "Selection.setFocus(made); stop();");
    ASSERT_TRUE(edit().is_open());
    host_->take();
    edit().type(u"ab");
    EXPECT_EQ(host_->take(), Traces{"changed a"});
    EXPECT_FALSE(edit().is_open());
    platform_->advance(200);
}

// Setting the text leaves the caret at 0, so the host's typing starts before "xyz" and gives
// "axyz".
TEST_F(TextEntryTest, TypingStartsWhereTheFieldShowsItsCaret) {
    open(std::string(kReportKeys) + "field.text = 'xyz'; Selection.setFocus(field); stop();");
    host_->take();
    host_->KeyDown('A');
    EXPECT_EQ(host_->take(), Traces{"key 65 sel 0 0 xyz"});
    edit().type(u"a");
    EXPECT_EQ(variable("typed"), "axyz");
}

// While the input method composes, the field holds the composition, which replaces the earlier
// one, and shows it selected 0 to 1. The committed syllable replaces it and leaves the caret at 1
// 1.
TEST_F(TextEntryTest, AnInputMethodsCompositionShowsSelectedInTheFieldUntilCommitted) {
    open(
        "var k = new Object();"
        "k.onKeyDown = function () { trace(Selection.getBeginIndex() + ' ' + Selection.getEndIndex()); };"
        "Key.addListener(k); Selection.setFocus(field); stop();");
    edit().compose(u"\u314E");
    edit().compose(u"\uD558");
    EXPECT_EQ(variable("typed"), "\xED\x95\x98");
    host_->take();
    host_->KeyDown('A');
    EXPECT_EQ(host_->take(), Traces{"0 1"});
    edit().type(u"\uD55C");
    EXPECT_EQ(variable("typed"), "\xED\x95\x9C");
    host_->KeyDown('A');
    EXPECT_EQ(host_->take(), Traces{"1 1"});
}

TEST_F(TextEntryTest, TheEngineGoesOnDrawingTheFieldTheHostEdits) {
    // White text on the black stage.
    open("field.textColor = 0xFFFFFF; Selection.setFocus(field); stop();");
    ASSERT_TRUE(edit().is_open());
    // Counts pixels inside the field's text area (rows 2 to 17, columns 4 to 47) that differ from
    // the stage pixel at (60, 19), which lies outside both fields.
    const auto inked = [this] {
        const platform::Canvas565& c = host_->Canvas();
        int n = 0;
        for (int32_t y = 2; y < 18; ++y) {
            for (int32_t x = 4; x < 48; ++x) n += platform::canvas_row(c, y)[x] != platform::canvas_row(c, 19)[60];
        }
        return n;
    };
    platform_->advance(300);
    const int before = inked();
    edit().type(u"WWWW");
    platform_->advance(300);
    // Four "W"s in white must change more than 20 pixels beyond what the empty field showed.
    EXPECT_GT(inked(), before + 20) << "the typed text shows on the canvas";
}

TEST_F(TextEntryTest, TheHostHandsOverAtMostTheMaximumAndItsSelectionAsItIs) {
    open(std::string(kReportKeys) + "Selection.setFocus(field); stop();");
    edit().set_text(u"abcdefgh");
    edit().set_selection(2, 4);
    // At most 5 characters of "abcdefgh" are handed over, and the selection 2 to 4 goes across
    // unchanged.
    host_->ApplyInputTextValue(5);
    EXPECT_EQ(variable("typed"), "abcde");
    host_->take();
    host_->KeyDown('A');
    // The control's end already lies past the last selected character.
    EXPECT_EQ(host_->take(), Traces{"key 65 sel 2 4 abcde"});
    host_->ApplyInputTextValue(0);
    EXPECT_EQ(variable("typed"), "abcdefgh") << "0 is no maximum";
}

}  // namespace

namespace {

// A host on PlayerCallbacks reports its text entry through the px_player_text_* calls.
int g_begins = 0;

// A host wired through PlayerCallbacks: the begin callback counts requests and answers 1. Value,
// selection and caret-type calls reach the field, and ending with a text sets it, raises onChanged
// and posts a Tab heard at the next step.
TEST(TextEntryCallbacks, ValueSelectionEndAndCaretTypeReachTheField) {
    fixture::ContentPlayer p;
    g_begins = 0;
    p.player()->callbacks.input_text_begin_w = [](lqCore*, const void*) {
        g_begins += 1;
        return 1;
    };
    fixture::TagWriter t(8);
    t.tag(swfout::TAG_DEFINE_FONT2, swfout::define_device_font_data(kFont, "NanumGothic"));
    add_field(t, 2, "field", 0, 1, "typed");
    ASSERT_EQ(p.open(script_content::movie(
                  "field.onChanged = function (f) { trace('changed ' + f.text); };"
                  "var k = new Object(); k.onKeyDown = function () {"
                  "  trace('key ' + Key.getCode() + ' ' + Selection.getBeginIndex() + ' ' + Selection.getEndIndex()"
                  "        + ' ' + typed); };"
                  "Key.addListener(k); Selection.setFocus(field);"
                  "var f = new Object(); f.onKeyUp = function () { Selection.setFocus(field); };"
                  "Key.addListener(f); stop();",
                  8, t.bytes(), kSize, kSize)),
              0);
    p.step();
    p.take_traces();
    ASSERT_EQ(g_begins, 1);
    lqCore* player = p.player();
    px_player_play(player);
    EXPECT_EQ(px_player_text_value_changed_w(player, u"abc"), PX_OK);
    EXPECT_EQ(px_player_text_selection_changed(player, 1, 2), PX_OK);
    EXPECT_EQ(px_player_text_set_cursor_type(player, 1), PX_OK);
    px_player_key_down(player, 'A');
    EXPECT_EQ(p.take_traces(), (Traces{"changed abc", "key 65 1 2 abc"}));
    // Ending with "abcd" sets the text and puts the caret at its end, so the Tab reports 4 4.
    EXPECT_EQ(px_player_text_end_input_w(player, u"abcd"), PX_OK);
    EXPECT_EQ(p.take_traces(), Traces{"changed abcd"});
    p.step();
    EXPECT_EQ(p.take_traces(), Traces{"key 9 4 4 abcd"}) << "content hears the end as Tab";
    EXPECT_EQ(px_player_text_value_changed(player, "lost"), PX_OK) << "no field is edited any more";
    EXPECT_EQ(p.take_traces(), Traces{});
    // Handed to the host again (on a key release), then ended without a text: nothing changes and
    // content hears no Tab.
    px_player_key_up(player, 'A');
    ASSERT_EQ(g_begins, 2);
    // Ending without a text changes nothing and posts no Tab, so the next step prints nothing.
    EXPECT_EQ(px_player_text_end_input(player, nullptr), PX_OK);
    p.step();
    EXPECT_EQ(p.take_traces(), Traces{});
    EXPECT_EQ(px_player_text_end_input_w(nullptr, nullptr), PX_NO_PLAYER);
}

}  // namespace
