// The script compiler: programs compiled and run in the interpreter (the standalone runtime that
// lumiq-actions uses, with the whole global object), their traces compared; and the errors it
// reports with file, line and column.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "script_compiler.h"
#include "script_runner.h"

namespace {

// Compiles and runs the program; its traces, or one line starting "compile error".
std::vector<std::string> run_program(const std::string& source) {
    // The name "test.as" only shows up in error text; on failure the result is a one-element
    // vector holding that text, so a mismatching EXPECT_EQ prints the compiler's message instead
    // of an empty trace list.
    const ascript::CompileResult compiled = ascript::compile_script(source, "test.as");
    if (!compiled.ok) return {"compile error " + compiled.error.text()};
    return script_runner::run_blocks({compiled.code});
}

// One table row: name becomes the gtest parameter name, so it must be unique and use only letters,
// digits and underscores; traces lists every expected trace line in order.
struct ProgramCase {
    const char* name;
    const char* source;
    std::vector<std::string> traces;
};

// Expected traces are worked out by hand. On the bitwise line, shifts bind tighter than &, ^ and
// |: 3 << 2 >> 1 >>> 0 is 6, 1 ^ 6 is 7, ~5 & 0xff is 250, and 250 | 7 is 255. In
// assignment_operators a goes 10, 15, 12, 24, 6, 2 and b goes 16, 19, 18, 18, 9. In switch, s(3)
// misses case '3' because cases compare strictly, so it runs default and falls into case 4, giving
// 'deffour'.
const ProgramCase kPrograms[] = {
    {"precedence",
     "trace(1 + 2 * 3 - 4 / 2); trace((1 + 2) * 3); trace(7 % 4 + -2); trace(2 < 3 == true);"
     "trace(~5 & 0xff | 1 ^ 3 << 2 >> 1 >>> 0); trace(!true || (1 && 0)); trace(1 <= 1 && 2 >= 3);",
     {"5", "9", "1", "true", "255", "0", "false"}},
    {"strings_and_equality",
     "var s = 'a' + 1 + 2; trace(s); trace(\"x\\ty\".length); trace('\\u00e9'.length);"
     "trace(1 == '1'); trace(1 === '1'); trace(null == undefined); trace(null !== undefined); trace('한글' + '역');",
     {"a12", "3", "1", "true", "false", "true", "true", "한글역"}},
    {"assignment_operators",
     "var a = 10; a += 5; a -= 3; a *= 2; a /= 4; a %= 4; trace(a); var b = 1; b <<= 4; b |= 3; b ^= 1; b &= 0x1e;"
     "b >>= 1; trace(b); var c = d = 4; trace(c + d); trace(a = 9);",
     {"2", "9", "8", "9"}},
    {"increment_and_decrement",
     "var z = 5; trace(z++ + ' ' + z + ' ' + ++z + ' ' + (z--) + ' ' + z);"
     "var o = {n: 1}; trace(o.n++); trace(o.n); o['n']--; trace(--o['n']); var t = '3'; t++; trace(t + 1);"
     "function f() { var r = 1; r++; ++r; return r-- + r; } trace(f());",
     {"5 6 7 7 6", "1", "2", "0", "5", "5"}},
    {"conditionals_and_loops",
     "var n = 0; for (var i = 0; i < 10; i++) { if (i % 2 == 0) continue; if (i > 7) break; n += i; } trace(n);"
     "var w = 0; while (w < 3) w++; trace(w); var d = 10; do { d--; } while (d > 5); trace(d);"
     "trace(n > 10 ? 'big' : 'small'); if (false) trace('no'); else if (n) trace('yes'); else trace('no');"
     "for (;;) { break; } trace('out');",
     {"16", "3", "5", "big", "yes", "out"}},
    {"switch",
     "function s(v) { var r = ''; switch (v) { case 1: r += 'one'; case 2: r += 'two'; break; case '3': r += 'str';"
     " break; default: r += 'def'; case 4: r += 'four'; } return r; }"
     "trace(s(1)); trace(s(2)); trace(s('3')); trace(s(3)); trace(s(4)); trace(s(9));"
     "switch (1) { case 2: trace('x'); } trace('after');",
     {"onetwo", "two", "str", "deffour", "four", "deffour", "after"}},
    {"functions_closures_and_hoisting",
     "trace(later(2)); function later(n) { return n * 10; }"
     "function counter(step) { var c = 0; return function() { c += step; return c; }; }"
     "var k = counter(5); k(); trace(k()); var k2 = counter(1); trace(k2() + k());"
     "function fact(n) { return n <= 1 ? 1 : n * fact(n - 1); } trace(fact(6));"
     "function args() { return arguments.length + ':' + arguments[1]; } trace(args('a', 'b', 'c'));"
     "var anon = function(a, b) { return a - b; }; trace(anon(9, 4)); trace((function() { return 'iife'; })());"
     "function noReturn() { } trace(noReturn());",
     {"20", "10", "16", "720", "3:b", "5", "iife", "undefined"}},
    {"objects_arrays_and_methods",
     "var o = {x: 1, 'y z': 'two', 3: 'three'}; o.x += 10; trace(o.x + ',' + o['y z'] + ',' + o[3]);"
     "var a = [1, [2, 3], 'four']; trace(a.length + ' ' + a[1][0] + ' ' + a[2]); a.push(5); trace(a.join('-'));"
     "var p = {v: 4, get: function() { return this.v * 2; }}; trace(p.get());"
     "function Point(x, y) { this.x = x; this.y = y; } Point.prototype.sum = function() { return this.x + this.y; };"
     "var pt = new Point(3, 4); trace(pt.sum()); trace(pt instanceof Point); trace(typeof pt + ' ' + typeof Point);"
     "delete pt.x; trace(pt.x); trace(typeof undefined + ' ' + typeof 1 + ' ' + typeof 's');"
     "var keys = 0; for (var key in {a: 1, b: 2, c: 3}) keys++; trace(keys);"
     "var seen = 0; for (key in {a: 1, b: 2, c: 3}) { seen++; if (seen == 2) break; } trace(seen + ' ' + keys);",
     {"11,two,three", "3 2 four", "1-2,3-four-5", "8", "7", "true", "object function", "undefined",
      "undefined number string", "3", "2 3"}},
    {"exceptions",
     "try { trace('in'); throw {m: 'boom'}; trace('no'); } catch (e) { trace('caught ' + e.m); }"
     "function g() { try { throw {v: 5}; } catch (x) { return x.v + 1; } } trace(g());"
     "function h() { var r = 0; try { r = 1; throw {q: 'q'}; } catch (err) { r = err.q; } finally { r += '!'; } return "
     "r; }"
     "trace(h()); function thrower() { throw new Error('deep'); } try { thrower(); } catch (e2) { trace(e2.message); }"
     "try { trace('t'); } finally { trace('f'); }",
     {"in", "caught boom", "6", "q!", "deep", "t", "f"}},
    {"globals_and_with",
     "_global.shared = 'g'; trace(shared); with (Math) { trace(max(2, 7)); } trace(int(3.7)); trace(typeof getTimer());"
     "var self = this; trace(self == _root);",
     {"g", "7", "3", "number", "true"}},
    {"older_global_functions",
     "var name = 'target'; var target = 5; trace(eval(name)); set('made', 7); trace(made); trace(random(1));"
     "trace(typeof eval('nothing'));",
     {"5", "7", "0", "undefined"}},
    {"declared_names_shadow_builtin_actions",
     "function stop() { trace('own stop'); } stop(); var trace2 = 1; trace(int('7.9') + trace2);",
     {"own stop", "8"}},
    {"on_handler_assignment",
     "var btn = {}; btn.onRelease = function() { trace('released ' + this.label); }; btn.label = 'ok'; "
     "btn.onRelease();",
     {"released ok"}},
    {"annotations_and_semicolons",
     "var n:Number = 4\nfunction sq(v:Number):Number {\n return v * v\n}\ntrace(sq(n))\nvar s:String = 'x'; trace(s)",
     {"16", "x"}},
};

// Each kPrograms row becomes one instance of the test below.
class CompiledPrograms : public ::testing::TestWithParam<ProgramCase> {};

// The whole vector is compared, so an extra, missing or reordered trace fails as surely as a wrong
// value; in the closures row, 16 is k2() returning 1 plus k() returning 15 on its third call.
TEST_P(CompiledPrograms, TraceWhatTheSourceSays) { EXPECT_EQ(run_program(GetParam().source), GetParam().traces); }

// The name generator labels each instance by its row, as in
// Table/CompiledPrograms.TraceWhatTheSourceSays/switch, instead of a numeric index.
INSTANTIATE_TEST_SUITE_P(Table, CompiledPrograms, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<ProgramCase>& case_info) {
                             return std::string(case_info.param.name);
                         });

struct ErrorCase {
    const char* source;
    uint32_t line;
    uint32_t column;
    const char* message;  // a part of the message
};

// Each source is compiled alone under the name bad.as, and only the quoted part of its message is
// checked, by substring.
TEST(ScriptCompiler, ErrorsNameLineAndColumn) {
    const ErrorCase cases[] = {
        {"var x = 1;\ntrace(x", 2, 8, "expected ')'"},
        {"var s = 'open\n';", 1, 9, "not closed"},
        {"/* never closed", 1, 1, "comment is not closed"},
        {"x = 1 +;", 1, 8, "unexpected ';'"},
        {"break;", 1, 1, "'break' outside"},
        {"while (1) { function f() { continue; } }", 1, 28, "'continue' outside"},
        {"1 = 2;", 1, 3, "cannot be assigned"},
        {"var a = 1 2;", 1, 11, "expected ';'"},
        {"class A {}", 1, 1, "not supported"},
        {"var s = 'a\\0b';", 1, 11, "zero character"},
        {"var t = 3x;", 1, 10, "letter directly after a number"},
        {"switch (1) { default: default: }", 1, 23, "second 'default'"},
        {"try { }", 1, 1, "needs 'catch' or 'finally'"},
        {"@", 1, 1, "unexpected character"},
        {"#initclip", 1, 1, "directive"},
        {"function f(a, a) {}", 1, 16, "named twice"},
        {"for (;;) { try { break; } finally { } }", 1, 18, "cannot leave a try"},
        {"getProperty(mc, width);", 1, 17, "needs a property name"},
        {"call('1', '2');", 1, 5, "takes one argument"},
    };
    for (const auto& c : cases) {
        const ascript::CompileResult r = ascript::compile_script(c.source, "bad.as");
        // ASSERT stops the whole test at the first source that compiles, since its error fields
        // would carry nothing to compare.
        ASSERT_FALSE(r.ok) << c.source;
        // Each failure message repeats the source and the full error text so the failing row can
        // be found.
        EXPECT_EQ(r.error.line, c.line) << c.source << " -> " << r.error.text();
        EXPECT_EQ(r.error.column, c.column) << c.source << " -> " << r.error.text();
        EXPECT_NE(r.error.message.find(c.message), std::string::npos) << c.source << " -> " << r.error.text();
        // rfind with position 0 can only match at the start, so this checks that text() begins
        // with the file name and a colon.
        EXPECT_EQ(r.error.text().rfind("bad.as:", 0), 0u);
    }
}

TEST(ScriptCompiler, LineNumbersCountFromWhereTheScriptStartsInItsFile) {
    // The third argument is the line the script starts on in its file: the error is on the
    // source's second line, so it is reported as 40 + 1 = 41, and column 8 is the ';' after two
    // spaces and "oops(".
    const ascript::CompileResult r = ascript::compile_script("\n  oops(;", "screen.txt", 40);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error.text(), "screen.txt:41:8: error: unexpected ';'");
}

TEST(ScriptCompiler, RefusesNestingBeyondItsDepthInsteadOfOverflowing) {
    // Each input here nests thousands of levels; the test passes only if the compiler returns a
    // failed result rather than crashing.
    std::string deep(5000, '(');
    deep += "1";
    deep += std::string(5000, ')');
    EXPECT_FALSE(ascript::compile_script(deep, "deep.as").ok);

    std::string chain = "var x = 1";
    for (int i = 0; i < 5000; ++i) chain += " + 1";
    // The 5000 additions must be rejected with the "nested too deeply" message, not just any
    // failure.
    const ascript::CompileResult r = ascript::compile_script(chain, "chain.as");
    ASSERT_FALSE(r.ok);
    EXPECT_NE(r.error.message.find("nested too deeply"), std::string::npos);

    // 3000 nested empty blocks check statement nesting as well as expression nesting.
    std::string blocks(3000, '{');
    blocks += std::string(3000, '}');
    EXPECT_FALSE(ascript::compile_script(blocks, "blocks.as").ok);

    // A long else-if chain nests one level per branch and is still well within the limit.
    std::string chain_of_ifs = "var x = 0; if (x == 0) { x = 1; }";
    // 249 else-if branches follow the first if, 250 in all; x starts at 0, so only the first
    // branch runs and x ends as 1, which the single trace confirms.
    for (int i = 1; i < 250; ++i) chain_of_ifs += " else if (x == " + std::to_string(i) + ") { x = 0; }";
    chain_of_ifs += " trace(x);";
    EXPECT_EQ(run_program(chain_of_ifs), std::vector<std::string>{"1"});
}

TEST(ScriptCompiler, ReportsCodeBeyondTheSixteenBitJumpsOfTheActionFormat) {
    // 3000 traces sit inside one if body; compilation must fail with a "too large" message rather
    // than produce code.
    std::string big = "if (a) {";
    for (int i = 0; i < 3000; ++i) big += "trace('padding padding');";
    big += "}";
    const ascript::CompileResult r = ascript::compile_script(big, "big.as");
    ASSERT_FALSE(r.ok);
    EXPECT_NE(r.error.message.find("too large"), std::string::npos) << r.error.text();
}

TEST(ScriptCompiler, StringsUsedTwiceGoToTheConstantPoolOnce) {
    // "hello" is used twice and "greeting" is declared and then read.
    const auto r = ascript::compile_script("var greeting = 'hello'; trace(greeting); trace('hello' + 'once');", "p.as");
    ASSERT_TRUE(r.ok);
    ASSERT_FALSE(r.code.empty());
    EXPECT_EQ(r.code[0], 0x88);  // ConstantPool first
    const std::string bytes(r.code.begin(), r.code.end());
    // find equal to rfind means the text occurs at most once in the emitted bytes, while "once"
    // must still be found.
    EXPECT_EQ(bytes.find("hello"), bytes.rfind("hello"));
    EXPECT_EQ(bytes.find("greeting"), bytes.rfind("greeting"));
    EXPECT_NE(bytes.find("once"), std::string::npos);
    // Running the bytes shows the pooled references still resolve: the traces are the variable's
    // value and the concatenation.
    EXPECT_EQ(script_runner::run_blocks({r.code}), (std::vector<std::string>{"hello", "helloonce"}));
}

TEST(ScriptCompiler, TimelineAndRequestFunctionsBecomeTheirOwnActions) {
    // True when bytes occur anywhere in code as one contiguous run, so each row checks that an
    // action sequence is emitted, not where it sits.
    auto has = [](const std::vector<uint8_t>& code, const std::vector<uint8_t>& bytes) {
        return std::search(code.begin(), code.end(), bytes.begin(), bytes.end()) != code.end();
    };
    const struct {
        const char* source;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"gotoAndStop(3);", {0x81, 0x02, 0x00, 0x02, 0x00}},                           // GotoFrame, 0-based frame 2
        {"gotoAndPlay('menu');", {0x8C, 0x05, 0x00, 'm', 'e', 'n', 'u', 0x00, 0x06}},  // GoToLabel, Play
        {"gotoAndStop(n);", {0x9F, 0x01, 0x00, 0x00}},                                 // GotoFrame2 without play
        {"fscommand('quit');",
         {0x83, 0x10, 0x00, 'F', 'S', 'C', 'o', 'm', 'm', 'a', 'n', 'd', ':', 'q', 'u', 'i', 't', 0, 0}},
        {"getURL(u, '_blank');", {0x9A, 0x01, 0x00, 0x00}},  // GetURL2
        {"stop(); play(); nextFrame(); prevFrame();", {0x07, 0x06, 0x04, 0x05}},
        {"var t = getTimer();", {0x34}},
        {"loadMovie('a.swf', holder, 'POST');", {0x9A, 0x01, 0x00, 0x42}},  // into a clip, POST
        {"loadVariablesNum('v.txt', 2);", {'_', 'l', 'e', 'v', 'e', 'l', '2', 0, 0x9A, 0x01, 0x00, 0x80}},
        {"unloadMovie(holder);", {0x9A, 0x01, 0x00, 0x40}},
        {"setProperty(mc, _alpha, 50);", {0x07, 0x06, 0x00, 0x00, 0x00, 0x07, 0x32, 0x00, 0x00, 0x00, 0x23}},
        {"var w = getProperty(mc, _width);", {0x07, 0x08, 0x00, 0x00, 0x00, 0x22}},
        {"duplicateMovieClip(mc, 'copy', 2);", {0x07, 0x00, 0x40, 0x00, 0x00, 0x47, 0x24}},  // depth + 16384
        {"removeMovieClip(mc); startDrag(mc, true); stopDrag();", {0x25}},
        {"startDrag(mc, false, 0, 0, 10, 20); stopDrag();", {0x27, 0x28}},
        {"call('2');", {0x96, 0x03, 0x00, 0x00, '2', 0x00, 0x9E, 0x00, 0x00}},  // Push "2", Call
        {"call(f);", {0x9E, 0x00, 0x00}},
    };
    // A row whose source fails to compile stops the test and prints the compiler's error text.
    for (const auto& c : cases) {
        const auto r = ascript::compile_script(c.source, "t.as");
        ASSERT_TRUE(r.ok) << r.error.text();
        EXPECT_TRUE(has(r.code, c.bytes)) << c.source;
    }
}

TEST(ScriptCompiler, FunctionsKeepLocalsInRegistersUnlessAnInnerFunctionSeesThem) {
    // DefineFunction2 (0x8E): name "", 1 parameter, register count, flags; the parameter's
    // register byte tells where it lives.
    auto first_param_register = [](const std::vector<uint8_t>& code) -> int {
        // The bound i + 9 < size keeps the read of the register byte at i + 9 in range.
        for (size_t i = 0; i + 9 < code.size(); ++i) {
            // The match needs the empty name's terminator at i + 3 and a parameter count of 1 in
            // the next two bytes, then the first parameter's register is read at i + 9.
            if (code[i] == 0x8E && code[i + 3] == 0 && code[i + 4] == 1 && code[i + 5] == 0) return code[i + 9];
        }
        // -1 means no matching action was found, which fails both expectations below.
        return -1;
    };
    const auto plain = ascript::compile_script("var f = function(a) { var b = a; return b; };", "r.as");
    const auto closure = ascript::compile_script("var f = function(a) { return function() { return a; }; };", "r.as");
    ASSERT_TRUE(plain.ok && closure.ok);
    // A register above 0 means a is kept in a register, as no inner function reads it.
    EXPECT_GT(first_param_register(plain.code), 0);
    // Register 0 means a is not placed in a register, since the returned inner function reads it.
    EXPECT_EQ(first_param_register(closure.code), 0);
}

}  // namespace
