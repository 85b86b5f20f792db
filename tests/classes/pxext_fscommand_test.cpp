// Content that talks to its host: PXExt.command through the host's command call, the PXExt
// settings, fscommand device commands and fscommand2 rows, each played by the wired player.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classes/fscommand.h"
#include "contentwriter/definition_tags.h"
#include "player/host_shims.h"
#include "player/url_request.h"
#include "lumiq/hal_table.h"
#include "lumiq/lq_core.h"
#include "lumiq/player_api.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "render/rasterizer.h"
#include "render/stage_view.h"
#include "runtime/member_table.h"
#include "runtime/script_object.h"
#include "script_content.h"
#include "support/action_assembler.h"
#include "support/content_player.h"
#include "support/spent_net.h"

namespace {

using Traces = std::vector<std::string>;

std::vector<std::string> g_calls;
const char* g_answer = nullptr;  // the host's result text, null for none
uint8_t g_answer_encoding = LQ_STRING_UTF8;
char16_t g_wide_answer[8];

std::string text_of(const _lqString* s) {
    if (s->encoding == LQ_STRING_UTF16) {
        std::string out;
        for (uint16_t i = 0; i < s->length; ++i) out += static_cast<char>(static_cast<const char16_t*>(s->text)[i]);
        return out;
    }
    return std::string(static_cast<const char*>(s->text), s->length);
}

void hal_command_call(void*, _lqString* command, _lqString* argument, _lqString* result) {
    g_calls.push_back("call " + text_of(command) + " [" + text_of(argument) + "]");
    if (g_answer == nullptr) return;
    result->encoding = g_answer_encoding;
    result->owned = 0;
    if (g_answer_encoding == LQ_STRING_UTF16) {
        const size_t n = std::strlen(g_answer);
        for (size_t i = 0; i < n; ++i) g_wide_answer[i] = static_cast<char16_t>(g_answer[i]);
        result->text = g_wide_answer;
        result->length = static_cast<uint16_t>(n);
    } else {
        result->text = const_cast<char*>(g_answer);
        result->length = static_cast<uint16_t>(std::strlen(g_answer));
    }
}

void hal_fscommand(void*, _lqString* command, _lqString* arguments) {
    g_calls.push_back("fscommand " + text_of(command) + " [" + text_of(arguments) + "]");
}

template <int Slot, typename Fn>
void set_hal(lqCore* player, Fn fn) {
    player->hal[Slot - 1] = reinterpret_cast<HalEntry>(static_cast<HalSlotFn<Slot>>(fn));
}

class HostTalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        g_answer = nullptr;
        g_answer_encoding = LQ_STRING_UTF8;
    }
    Traces run(const std::string& source, uint8_t version = 6) { return script_content::run(p_, source, version); }
    lqCore* player() { return p_.player(); }
    fixture::ContentPlayer p_;
};

// --- PXExt.command -------------------------------------------------------------------------------

TEST_F(HostTalkTest, CommandReachesTheHostAndReturnsItsAnswer) {
    set_hal<HAL_SLOT_command_call>(player(), hal_command_call);
    g_answer = "found";
    EXPECT_EQ(run("trace(PXExt.command('SEARCH', 'gangnam'));"), Traces{"found"});
    EXPECT_EQ(g_calls, std::vector<std::string>{"call SEARCH [gangnam]"});
}

TEST_F(HostTalkTest, CommandAnswersInEveryHostEncodingAndNoneGivesUndefined) {
    set_hal<HAL_SLOT_command_call>(player(), hal_command_call);
    struct Case {
        const char* answer;
        uint8_t encoding;
        const char* expected;
    };
    const Case cases[] = {
        {"wide", LQ_STRING_UTF16, "wide"},
        {"native", LQ_STRING_NATIVE, "native"},
        {"", LQ_STRING_UTF8, ""},
        {nullptr, LQ_STRING_UTF8, "undefined"},
    };
    for (const Case& c : cases) {
        fixture::ContentPlayer p;
        set_hal<HAL_SLOT_command_call>(p.player(), hal_command_call);
        g_answer = c.answer;
        g_answer_encoding = c.encoding;
        EXPECT_EQ(script_content::run(p, "trace(PXExt.command('X', 'arg'));"), Traces{c.expected}) << c.expected;
    }
}

TEST_F(HostTalkTest, CommandWithOneArgumentSendsTheEmptyText) {
    set_hal<HAL_SLOT_command_call>(player(), hal_command_call);
    run("PXExt.command('SEARCH_PATH'); PXExt.command();");
    EXPECT_EQ(g_calls, std::vector<std::string>{"call SEARCH_PATH []"});
}

TEST_F(HostTalkTest, RunViewerIsKeptForTheNextStepAndNeverReachesTheHost) {
    set_hal<HAL_SLOT_command_call>(player(), hal_command_call);
    EXPECT_EQ(run("trace(PXExt.command('RunKPXViewer', 'a.kpx')); PXExt.command('RunKPXViewer', 'b.kpx');"),
              Traces{"undefined"});
    EXPECT_TRUE(g_calls.empty());
    ASSERT_NE(player()->pending_content_path, nullptr);
    EXPECT_STREQ(player()->pending_content_path, "b.kpx");
}

TEST_F(HostTalkTest, CommandFallsBackToTheOlderWideCallback) {
    player()->callbacks.call_command_w = [](lqCore*, const char16_t* command, const char16_t*, char16_t** result) {
        g_calls.push_back(command[0] == u'Q' ? "wide Q" : "wide ?");
        auto* out = static_cast<char16_t*>(std::malloc(3 * sizeof(char16_t)));
        out[0] = u'o';
        out[1] = u'k';
        out[2] = 0;
        *result = out;
    };
    player()->callbacks.free = [](void*, void* block) { std::free(block); };
    EXPECT_EQ(run("trace(PXExt.command('Q', 'z'));"), Traces{"ok"});
    EXPECT_EQ(g_calls, std::vector<std::string>{"wide Q"});
}

// --- PXExt settings ------------------------------------------------------------------------------

TEST_F(HostTalkTest, SettingsReadBackAsTheyAreKept) {
    const Traces t =
        run("trace(PXExt.bitmapDataDrawQuality); PXExt.bitmapDataDrawQuality = false;"
            "trace(PXExt.bitmapDataDrawQuality);"
            "PXExt.cursorBlinkRate = 260; trace(PXExt.cursorBlinkRate);"
            "PXExt.frameRate = 30; trace(PXExt.frameRate);"
            "PXExt.cacheAsBitmapType = 258; trace(PXExt.cacheAsBitmapType);"
            "PXExt.noDelayLoadMovie = 1; trace(PXExt.noDelayLoadMovie);"
            "var n = 0; for (var k in PXExt) { n++; trace(k); }");
    EXPECT_EQ(t, (Traces{"true", "false", "4", "30", "2", "true", "__resolve"}));
    EXPECT_EQ(p_.root_movie()->frame_interval, 33u);
    const auto* view = static_cast<const RenderView*>(p_.stage()->render_view);
    EXPECT_EQ(view->rasterizer->bitmap_draw_quality, 0);
}

// A rate of 0 would divide the frame interval by zero and one above 255 wraps the 8.8 field:
// both leave the rate as it was. A blink rate of 0 keeps the caret hidden without a division.
TEST_F(HostTalkTest, FrameRateOutsideItsFieldAndBlinkRateZeroAreSafe) {
    const Traces t =
        run("PXExt.frameRate = 0; trace(PXExt.frameRate); PXExt.frameRate = 300; trace(PXExt.frameRate);"
            "PXExt.frameRate = -4; trace(PXExt.frameRate); PXExt.cursorBlinkRate = 0; trace(PXExt.cursorBlinkRate);");
    EXPECT_EQ(t, (Traces{"12", "12", "12", "0"}));
    EXPECT_EQ(p_.root_movie()->frame_interval, 1000u / 12);
    p_.step();
    p_.step();
}

TEST_F(HostTalkTest, ClipRectAcceptsNegativeSizesAndClearsWithoutArguments) {
    run("PXExt.setClipRect(10, 10, -5, 20);");
    const auto* view = static_cast<const RenderView*>(p_.stage()->render_view);
    const BoundsRect limit = view->rasterizer->stage_limit;
    EXPECT_EQ(limit.xmin, 100);
    EXPECT_EQ(limit.xmax, 200);
    EXPECT_EQ(limit.ymin, 200);
    EXPECT_EQ(limit.ymax, 600);
    fixture::ContentPlayer p;
    script_content::run(p, "PXExt.setClipRect(1, 2, 3, 4); PXExt.setClipRect();");
    const auto* v2 = static_cast<const RenderView*>(p.stage()->render_view);
    EXPECT_EQ(v2->rasterizer->stage_limit.xmin, kRectEmpty.xmin);
}

// --- fscommand -----------------------------------------------------------------------------------

TEST_F(HostTalkTest, FscommandsMatchByPrefixAndTheRestGoToTheHost) {
    set_hal<HAL_SLOT_command_fscommand>(player(), hal_fscommand);
    player()->callbacks.set_volume = [](lqCore*, int32_t v) { g_calls.push_back("volume " + std::to_string(v)); };
    player()->callbacks.start_vibration = [](lqCore*, int32_t s, int32_t d) {
        g_calls.push_back("vibrate " + std::to_string(s) + " " + std::to_string(d));
    };
    run("fscommand('setVolumeUp', 'vol=3'); fscommand('setQualityX', 'low');"
        "fscommand('startVibration', 'vol=5&dur=200'); fscommand('startVibration', 'vol=5,dur=200');"
        "fscommand('quit', 'now');");
    EXPECT_EQ(g_calls, (std::vector<std::string>{"volume 3", "fscommand setQualityX [low]", "vibrate 5 200",
                                                 "fscommand quit [now]"}));
}

TEST_F(HostTalkTest, GetDateSetsTheRequestedVariablesOfTheRoot) {
    player()->callbacks.get_date = [](lqCore*, _lqDate* d) {
        *d = _lqDate{};
        d->year = 2026;
        d->month = 12;
        d->day = 14;
        d->day_of_week = 1;
        d->hour = 19;
        d->minute = 5;
        d->second = 9;
    };
    const Traces t =
        run("fscommand('getDate', 'TIME'); trace(PX_HR + ':' + PX_MIN + ':' + PX_SEC + ' ' + typeof PX_Y);"
            "fscommand('getDate', 'DAY'); trace(PX_Y + '-' + PX_M + '-' + PX_D + ' ' + PX_W);");
    EXPECT_EQ(t, (Traces{"19:5:9 undefined", "2026-12-14 1"}));
}

// The store fills its whole 256-byte answer: a reader that trusted a closing zero would run past it.
TEST_F(HostTalkTest, GetSmfReadsEndedPairsWithValuesAndStopsAtTheAnswerEnd) {
    player()->callbacks.get_smf = [](lqCore*, const char* key, char** answer) {
        g_calls.push_back(std::string("smf ") + key);
        char* buffer = reinterpret_cast<char*>(answer);
        if (std::strcmp(key, "full") == 0) {
            std::memset(buffer, 'x', 256);
            std::memcpy(buffer, "a=1&", 4);
        } else {
            std::strcpy(buffer, "a=1&b=&c=3");
        }
    };
    const Traces t =
        run("fscommand('getSMF', 'cfg'); trace(cfg_a + ' ' + typeof cfg_b + ' ' + typeof cfg_c);"
            "fscommand('getSMF', 'full'); trace(full_a);");
    EXPECT_EQ(t, (Traces{"1 undefined undefined", "1"}));
}

TEST_F(HostTalkTest, SmsUrlsNeedNumberRecipientAndText) {
    player()->callbacks.send_sms = [](lqCore*, int32_t n, const char* to, const char* text) {
        g_calls.push_back("sms " + std::to_string(n) + " " + to + " " + text);
    };
    run("getURL('sms://1?to=0101234&data=hello'); getURL('sms://1?data=hello'); getURL('sms://7to=1&data=x');");
    EXPECT_EQ(g_calls, std::vector<std::string>{"sms 1 0101234 hello"});
}

// Messages and calls leave in the host's code page: the host converts each text of a UTF-8 movie
// (here every character beyond ASCII becomes '?'), as it does every other text it receives.
TEST_F(HostTalkTest, SmsAndCallTextsReachTheHostInItsCodePage) {
    player()->callbacks.ucs2_to_native = [](lqCore*, const char16_t* in, uint32_t n, char* out, uint32_t* room) {
        uint32_t i = 0;
        for (; i < n && i < *room; ++i) out[i] = in[i] < 0x80 ? static_cast<char>(in[i]) : '?';
        *room = i;
    };
    player()->callbacks.send_sms = [](lqCore*, int32_t n, const char* to, const char* text) {
        g_calls.push_back("sms " + std::to_string(n) + " " + to + " " + text);
    };
    player()->callbacks.place_call = [](lqCore*, const char* number) {
        g_calls.push_back(std::string("call ") + number);
    };
    run("getURL('sms://2?to=010\uC5ED&data=\uC548\uB155 hi'); getURL('tel://02-\uD55C');");
    EXPECT_EQ(g_calls, (std::vector<std::string>{"sms 2 010? ?? hi", "call 02-?"}));
}

// A sprite of read-only field, editable field and button children at the given depths (0: left out).
fixture::TagWriter sprite_children(uint16_t read_only_depth, uint16_t editable_depth, uint16_t button_depth) {
    fixture::TagWriter body(6);
    auto place = [&body](uint16_t depth, uint16_t character, const char* name) {
        if (depth == 0) return;
        fixture::PlaceObject2 p;
        p.depth = depth;
        p.character = character;
        p.name = name;
        body.place_object2(p);
    };
    place(read_only_depth, 2, "fixed");
    place(editable_depth, 3, "entry");
    place(button_depth, 4, "btn");
    body.show_frame().end();
    return body;
}

// Clips "box" (read-only field, editable field, button at depths 1-3), "menu" (read-only field,
// button) and "plain" (a read-only field only) on the root.
std::vector<uint8_t> default_button_tags() {
    fixture::TagWriter t(6);
    t.define_shape_rect(1, {0, 400, 0, 400}, 255, 0, 0);
    swfout::EditTextDefinition fixed;
    fixed.bounds = {0, 1000, 0, 400};
    fixed.flags = swfout::EDIT_READ_ONLY;
    t.tag(swfout::TAG_DEFINE_EDIT_TEXT, swfout::define_edit_text_data(2, fixed));
    swfout::EditTextDefinition entry;
    entry.bounds = {0, 1000, 0, 400};
    entry.has_text = true;
    entry.text = "abc";
    t.tag(swfout::TAG_DEFINE_EDIT_TEXT, swfout::define_edit_text_data(3, entry));
    t.tag(swfout::TAG_DEFINE_BUTTON2,
          swfout::define_button2_data(4, false, {{swfout::BUTTON_STATE_UP | swfout::BUTTON_STATE_HIT, 1, 1, {}}}));
    t.define_sprite(10, 1, sprite_children(1, 2, 3));
    t.define_sprite(11, 1, sprite_children(1, 0, 2));
    t.define_sprite(12, 1, sprite_children(1, 0, 0));
    uint16_t depth = 1;
    for (const auto& [id, name] :
         std::vector<std::pair<uint16_t, std::string>>{{10, "box"}, {11, "menu"}, {12, "plain"}}) {
        fixture::PlaceObject2 p;
        p.depth = depth++;
        p.character = id;
        p.name = name;
        t.place_object2(p);
    }
    return t.bytes();
}

_lqHALInputTextType hal_inputtext_begin(void*, _lqHALInputTextInfo* info) {
    g_calls.push_back("entry [" + text_of(&info->text) + "]");
    return LQ_INPUTTEXT_STARTED;
}

// The lowest child that takes key input wins; read-only fields never do. A clip without one clears
// the focus; a path naming no clip leaves it where it was.
TEST_F(HostTalkTest, SetDefaultButtonFocusesTheFirstChildThatTakesKeys) {
    set_hal<HAL_SLOT_inputtext_begin>(player(), hal_inputtext_begin);
    ASSERT_EQ(p_.open(script_content::movie("fscommand('setDefaultButton', 'box'); trace(Selection.getFocus());"
                                            "fscommand('setDefaultButton', 'menu'); trace(Selection.getFocus());"
                                            "fscommand('setDefaultButton', 'nowhere'); trace(Selection.getFocus());"
                                            "fscommand('setDefaultButton', 'plain'); trace(Selection.getFocus());",
                                            6, default_button_tags())),
              0);
    p_.step();
    EXPECT_EQ(p_.take_traces(), (Traces{"_level0.box.entry", "_level0.menu.btn", "_level0.menu.btn", "null"}));
    EXPECT_EQ(g_calls, std::vector<std::string>{"entry [abc]"}) << "host text entry starts for a field only";
}

// The host fills both numbers to the last byte: the reader stops at the field's end.
TEST_F(HostTalkTest, GetCallSetsTheCallLogOfTheRootAsTexts) {
    player()->callbacks.get_call = [](lqCore*, char** answer) {
        auto* log = reinterpret_cast<FscCallLog*>(answer);
        std::strcpy(log->sent_number, "0101234");
        std::memset(log->received_number, '9', sizeof log->received_number);
        log->sent_count = 65535;
        log->received_count = 2;
    };
    const Traces t =
        run("fscommand('getCall'); trace(PX_CallSendNum + ' ' + PX_CallSendCnt + ' ' + typeof PX_CallSendCnt);"
            "trace(PX_CallReNum.length + ' ' + PX_CallReCnt);");
    EXPECT_EQ(t, (Traces{"0101234 65535 string", "36 2"}));
    player()->callbacks.get_call = nullptr;
    EXPECT_EQ(run("fscommand('getCall'); trace(typeof PX_CallReCnt);"), Traces{"undefined"});
}

// Only the oldest request ends, and its completion hears that its data never arrived.
TEST_F(HostTalkTest, CancelDownloadEndsOnlyTheFirstRequest) {
    ASSERT_EQ(p_.open(script_content::movie("fscommand('cancelDownload');")), 0);
    StageContext* stage = p_.stage();
    static std::vector<std::string> completed;
    completed.clear();
    const RequestCompletion note = [](UrlRequest* r, int ok) {
        completed.push_back(std::string(r->url) + (ok != 0 ? " ok" : " failed"));
    };
    for (const char* url : {"a.txt", "b.txt", "c.txt"}) {
        ASSERT_NE(request_create(5, url, nullptr, note, player()), nullptr);
    }
    // The host's network layer is busy, so the queue is not served while the frame runs.
    stage->active_requests = 1;
    p_.step();
    stage->active_requests = 0;
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_NE(completed[0].find("a.txt failed"), std::string::npos) << completed[0];
    int left = 0;
    for (const UrlRequest* r = stage->requests; r != nullptr; r = r->next) ++left;
    EXPECT_EQ(left, 2);
}

// --- fscommand2 ----------------------------------------------------------------------------------

int32_t hal_get_vars(void*, int32_t count, _lqString* arguments, _lqString* result) {
    g_calls.push_back("getVars " + std::to_string(count) + " " + text_of(&arguments[0]));
    result->encoding = LQ_STRING_UTF8;
    result->owned = 0;
    result->text = const_cast<char*>("line=2&name=S%20t");
    result->length = 17;
    return 1;
}

// FSCommand2 actions, each followed by a trace of its answer, then the script.
std::vector<uint8_t> fscommand2_movie(const std::vector<std::vector<std::string>>& commands, const std::string& then) {
    fixture::ActionAssembler a;
    for (const auto& c : commands) {
        for (auto it = c.rbegin(); it != c.rend(); ++it) a.push({fixture::PushValue::string(*it)});
        a.push({fixture::PushValue::integer(static_cast<int32_t>(c.size()))});
        a.op("FSCommand2").op("Trace");
    }
    a.end();
    const ascript::CompileResult r = ascript::compile_script(then, "then.as");
    EXPECT_TRUE(r.ok) << r.error.text();
    fixture::SwfWriter w;
    w.do_action(a.bytes());
    w.do_action(r.code);
    w.show_frame();
    w.end();
    return w.finish();
}

TEST_F(HostTalkTest, Fscommand2RowsReachTheHostTableAndTheView) {
    set_hal<HAL_SLOT_fscommand2_getVars>(player(), hal_get_vars);
    ASSERT_EQ(p_.open(fscommand2_movie({{"getvars", "station", "_root"},
                                        {"SetQuality", "low"},
                                        {"setfocusrectcolor", "10", "20", "30"},
                                        {"setfocusrectcolor", "10", "20"},
                                        {"setinputtexttype", "v", "numeric"}},
                                       "trace(line + ' ' + name);")),
              0);
    p_.step();
    EXPECT_EQ(p_.take_traces(), (Traces{"1", "0", "1", "0", "0", "2 S t"}));
    EXPECT_EQ(g_calls, std::vector<std::string>{"getVars 1 station"});
    const auto* view = static_cast<const RenderView*>(p_.stage()->render_view);
    EXPECT_EQ(view->quality, 0);
    EXPECT_EQ(view->focus_color[0], 10);
    EXPECT_EQ(view->focus_color[2], 30);
}

// --- What a stop leaves --------------------------------------------------------------------------

// A two-frame movie of version 8: the first makes `s`, 16 MB of digits, the second traces
// "calling", runs `call` and traces "called".
std::vector<uint8_t> long_text_movie(const std::string& call) {
    fixture::SwfHeader h;
    h.version = 8;
    h.frame_count = 2;
    fixture::SwfWriter w(h);
    for (const std::string& source : {std::string("var s = \"1\"; while (s.length < 16777216) s = s + s;"),
                                      "stop(); trace(\"calling\"); " + call + " trace(\"called\");"}) {
        const ascript::CompileResult r = ascript::compile_script(source, "stop.as");
        EXPECT_TRUE(r.ok) << r.error.text();
        w.do_action(r.code).show_frame();
    }
    w.end();
    return w.finish();
}

// A call whose long text the CPU-time net stops while it is read reaches the host not at all (never
// with an empty or cut text in its place) and leaves what it would set as it was: the focus
// rectangle's colour is set whole or not at all, and the host's answer to GetVars goes to no clip
// when the walk of the path naming its clip was stopped. Each call is played under a net of a
// millisecond on 16 MB of text, which no machine reads in that time.
TEST(HostTalkStopTest, ACallTheNetStopsReachesNoHostAndSetsNothing) {
    struct Case {
        const char* call;
        std::vector<std::string> host;  // what the host received
    };
    const Case cases[] = {
        {"PXExt.command(\"SEARCH\", s);", {}},
        {"new Sound().stop(s);", {}},
        {"fscommand(\"census\", s);", {}},
        {"fscommand(\"setVolume\", s);", {}},
        {"fscommand2(\"SetFocusRectColor\", \"10\", \"20\", s);", {}},
        // The keys are asked for before the path is walked.
        {"fscommand2(\"GetVars\", \"station\", s);", {"getVars 1 station"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        g_calls.clear();
        fixture::ContentPlayer p(size_t{96} << 20);
        set_hal<HAL_SLOT_command_call>(p.player(), hal_command_call);
        set_hal<HAL_SLOT_command_fscommand>(p.player(), hal_fscommand);
        set_hal<HAL_SLOT_fscommand2_getVars>(p.player(), hal_get_vars);
        p.player()->callbacks.stop_sound = [](lqCore*, int32_t id, int32_t) {
            g_calls.push_back("stop sound " + std::to_string(id));
        };
        p.player()->callbacks.set_volume = [](lqCore*, int32_t v) { g_calls.push_back("volume " + std::to_string(v)); };
        ASSERT_EQ(p.open(long_text_movie(c.call)), 0);
        p.step();
        ASSERT_EQ(p.take_traces(), Traces{});
        {
            fixture::NetFromTrace net(p, "calling", 1, 0xFFFFFFFFu);
            p.step();
        }
        EXPECT_EQ(p.take_traces(), Traces{"calling"});
        EXPECT_EQ(px_player_get_stop_limit(p.player()), PX_STOP_CPU_TIME);
        EXPECT_EQ(g_calls, c.host);
        // The colour a player starts with, and no variable of the answer.
        const auto* view = static_cast<const RenderView*>(p.stage()->render_view);
        EXPECT_EQ(std::vector<int>(view->focus_color, view->focus_color + 3), (std::vector<int>{255, 255, 0}));
        EXPECT_EQ(member_lookup_cstr(p.root_clip()->members, "line", false), nullptr);
    }
}

// Free memory counts what the heap may still give: never more than the total.
TEST_F(HostTalkTest, PlayerMemoryRowsReportKilobytes) {
    ASSERT_EQ(p_.open(fscommand2_movie({{"gettotalplayermemory"}, {"getfreeplayermemory"}}, "")), 0);
    p_.step();
    const Traces t = p_.take_traces();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(std::stoi(t[0]), static_cast<int>(player()->heap_block_size >> 10));
    EXPECT_GT(std::stoi(t[1]), 0);
    EXPECT_LE(std::stoi(t[1]), std::stoi(t[0]));
}

}  // namespace
