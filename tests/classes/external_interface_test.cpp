// flash.external.ExternalInterface as content sees it: the protocol block runs once on first use,
// calls out answer null on a player without a script host, the XML and script-text encodings of
// values, a call in from an invoke request, and callbacks a host registers and invokes through the
// native-extension API.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lumiq/pxs.h"
#include "script_content.h"

namespace {

using Traces = std::vector<std::string>;

const char kPrelude[] = "var EI = flash.external.ExternalInterface;\n";

class ExternalInterfaceTest : public ::testing::Test {};

TEST_F(ExternalInterfaceTest, TheProtocolBlockRunsOnceOnFirstUse) {
    fixture::ContentPlayer p;
    const Traces t = script_content::run(p, std::string(kPrelude) + R"(
        var names = [];
        for (var k in EI) names.push(k);
        trace(names.join(","));
        trace(typeof EI.call);
        trace(EI.__resolve);
        EI.call = "mine";
        trace(EI.call + " " + typeof EI._toXML);
        trace(EI.available);
    )");
    EXPECT_EQ(t, (Traces{"__resolve", "function", "undefined", "mine function", "undefined"}));
}

TEST_F(ExternalInterfaceTest, WithoutAScriptHostCallsGiveNullAndCallbacksFalse) {
    fixture::ContentPlayer p;
    const Traces t = script_content::run(p, std::string(kPrelude) + R"(
        trace(EI.call("alert", 1, "two"));
        trace(EI.addCallback("f", this, function() {}));
    )");
    EXPECT_EQ(t, (Traces{"null", "false"}));
}

// Each row: a script expression and the text it gives.
struct EncodingCase {
    const char* expression;
    const char* text;
};

TEST_F(ExternalInterfaceTest, ValueEncodings) {
    const EncodingCase cases[] = {
        {"EI._toXML('a<b')", "<string>a&lt;b</string>"},
        {"EI._toXML(2.5)", "<number>2.5</number>"},
        {"EI._toXML(undefined) + EI._toXML(null) + EI._toXML(true) + EI._toXML(false)",
         "<undefined/><null/><true/><false/>"},
        {"EI._toXML(new Date(5))", "<date>5</date>"},
        {"EI._toXML([1, 'x'])",
         "<array><property id=\"0\"><number>1</number></property>"
         "<property id=\"1\"><string>x</string></property></array>"},
        {"EI._toXML({k: [true]})",
         "<object><property id=\"k\"><array><property id=\"0\"><true/></property></array></property></object>"},
        {"EI._toXML(function() {})", "<null/>"},
        {"EI._toJS({a: [1, 'q\"x']})", "({a:[1,\"q\\\"x\"]})"},
        // Content of version 6 writes undefined as the empty text.
        {"EI._toJS(new Date(7)) + ' ' + EI._toJS(null) + ' ' + EI._toJS(undefined)", "new Date(7) null "},
        // Decoding: the XML of a value made back into that value gives the same XML again.
        // (one member per object: enumeration order is the engine's own).
        {"EI._toXML(EI._toAS(new XML(EI._toXML({l: [3, 'a&b<c', false, null, undefined, {n: -1}]})).firstChild))",
         "<object><property id=\"l\"><array><property id=\"0\"><number>3</number></property>"
         "<property id=\"1\"><string>a&amp;b&lt;c</string></property><property id=\"2\"><false/></property>"
         "<property id=\"3\"><null/></property><property id=\"4\"><undefined/></property>"
         "<property id=\"5\"><object><property id=\"n\"><number>-1</number></property></object></property>"
         "</array></property></object>"},
        {"EI._toAS(new XML('<date>86400000</date>').firstChild).getTime()", "86400000"},
        {"EI._toAS(new XML('<string></string>').firstChild).length", "0"},
        {"EI._argumentsToAS(null).length", "0"},
    };
    std::string source = kPrelude;
    for (const EncodingCase& c : cases) source += std::string("trace(") + c.expression + ");\n";
    fixture::ContentPlayer p;
    const Traces t = script_content::run(p, source);
    ASSERT_EQ(t.size(), std::size(cases));
    for (size_t i = 0; i < t.size(); ++i) EXPECT_EQ(t[i], cases[i].text) << cases[i].expression;
}

TEST_F(ExternalInterfaceTest, CallInAppliesTheMethodAndAnswersInTheAskedForm) {
    fixture::ContentPlayer p;
    const Traces t = script_content::run(p, std::string(kPrelude) + R"(
        var o = {name: "o"};
        function join(a, b) { return this.name + ":" + a + "+" + b; }
        var args = "<arguments><number>2</number><string>a&amp;b</string></arguments>";
        trace(EI._callIn(o, join, "<invoke name=\"f\" returntype=\"xml\">" + args + "</invoke>"));
        trace(EI._callIn(o, join, "<invoke name=\"f\" returntype=\"javascript\">\n  " + args + "\n</invoke>"));
        trace(EI._callIn(o, join, "no xml here"));
    )");
    EXPECT_EQ(t, (Traces{"<string>o:2+a&amp;b</string>", "\"o:2+a&b\"", "<string>o:+</string>"}));
}

// The host enables the callback table, content registers a method, the host invokes it by name.
TEST_F(ExternalInterfaceTest, HostInvokesACallbackContentRegistered) {
    const ascript::CompileResult first = ascript::compile_script(R"(
        var o = {name: "o"};
        _root.o = o;
        trace(flash.external.ExternalInterface.addCallback("f", o, function() {}));
    )",
                                                                 "f1.as");
    const ascript::CompileResult second = ascript::compile_script(R"(
        function add(a, b) { trace("add " + this.name + " " + a + " " + b); return a + b; }
        trace(flash.external.ExternalInterface.addCallback("f", _root.o, add));
        stop();
    )",
                                                                  "f2.as");
    ASSERT_TRUE(first.ok && second.ok);
    fixture::SwfHeader h;
    h.version = 8;
    h.frame_count = 2;
    fixture::SwfWriter w(h);
    w.do_action(first.code);
    w.show_frame();
    w.do_action(second.code);
    w.show_frame();
    w.end();
    fixture::ContentPlayer p;
    ASSERT_EQ(p.open(w.finish()), 0);
    p.step();
    EXPECT_EQ(p.take_traces(), Traces{"false"});  // before the host switched to its table
    lqCore* player = p.player();
    PXS_EnableEICallback(player);
    p.step();
    EXPECT_EQ(p.take_traces(), Traces{"true"});

    PXSValue* args = PXSValue_newArray(2, player);
    PXSValue_setNumber(&args[0], 2);
    PXSValue_setString(&args[1], "b", player);
    PXSValue* answer = PXSValue_new(player);
    PXS_InvokeCallback(player, "f", 2, args, answer);
    EXPECT_EQ(p.take_traces(), Traces{"add o 2 b"});
    ASSERT_EQ(PXSValue_getType(answer), PXS_STRING);
    EXPECT_EQ(std::string(PXSValue_getString(answer)), "2b");
    PXS_InvokeCallback(player, "unknown", 2, args, answer);
    EXPECT_EQ(PXSValue_getType(answer), PXS_UNDEFINED);
    EXPECT_TRUE(p.take_traces().empty());
    PXSValue_deleteArray(args);
    PXSValue_delete(answer);
}

}  // namespace
