// lumiq-play as a person runs it: a content file built in code, real arguments, the traces on
// standard output, the messages and exit status.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/headless/png_canvas.h"
#include "contentwriter/definition_tags.h"
#include "script_compiler.h"
#include "support/action_assembler.h"
#include "support/jpeg_codec.h"
#include "support/swf_writer.h"

namespace {

using fixture::ActionAssembler;
using fixture::PushValue;
using fixture::SwfHeader;
using fixture::SwfWriter;

const std::string kPlay = std::string(LUMIQ_BINARY_DIR) + "/tools/lumiq-play/lumiq-play";
const std::string kScratch = std::string(LUMIQ_BINARY_DIR) + "/tests/lumiq-play-";

struct PlayRun {
    int status = -1;
    std::string out;
    std::string err;
};

// The command line is built from fixed test text only; `environment` ("NAME=value ...") goes
// before it.
PlayRun run(const std::string& arguments, const std::string& environment = "") {
    PlayRun r;
    // Tests run as separate processes at once: each keeps its own standard-error file.
    const std::string err_file = kScratch + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".err";
    FILE* pipe = popen((environment + " " + kPlay + " " + arguments + " 2>" + err_file).c_str(), "r");
    if (pipe == nullptr) return r;
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) r.out.append(buffer.data(), n);
    const int raw = pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    {
        std::ifstream in(err_file);
        r.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove(err_file);
    return r;
}

std::string write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = kScratch + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Plays a version 8 movie whose one frame runs `source` for one frame, with further `options`.
PlayRun play_script(const std::string& name, const std::string& source, const std::string& options = "") {
    const ascript::CompileResult script = ascript::compile_script(source, name + ".as");
    EXPECT_TRUE(script.ok) << script.error.text();
    SwfHeader h;
    h.version = 8;
    SwfWriter w(h);
    w.do_action(script.code).show_frame().end();
    return run(write_file(name + ".swf", w.finish()) + " --frames 1" + options);
}

// Frame i traces "frame i"; with quit_at, that frame sends fscommand("quit") after its trace.
std::string tracing_movie(const std::string& name, uint16_t frames, uint8_t version = 8, int quit_at = -1) {
    SwfHeader h;
    h.version = version;
    h.frame_count = frames;
    h.frame = {0, 40 * 20, 0, 30 * 20};
    SwfWriter w(h);
    for (uint16_t i = 0; i < frames; ++i) {
        ActionAssembler a;
        a.push({PushValue::string("frame " + std::to_string(i))}).op("Trace");
        if (i == quit_at) a.get_url("FSCommand:quit", "");
        a.end();
        w.do_action(a.bytes()).show_frame();
    }
    w.end();
    return write_file(name, w.finish());
}

TEST(LumiqPlayTool, PlaysTheMovieFrameByFrameAndLoopsItsRoot) {
    const std::string movie = tracing_movie("three.swf", 3);
    PlayRun plain = run(movie);
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, "frame 0\nframe 1\nframe 2\n");
    PlayRun longer = run(movie + " --frames 5");
    EXPECT_EQ(longer.out, "frame 0\nframe 1\nframe 2\nframe 0\nframe 1\n");
    PlayRun none = run(movie + " --frames 0");
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "");
}

// Script's clock is the host's: lumiq-play's host answers the date request with its fixed,
// repeatable date (2000-01-01, a Saturday, plus the virtual clock), so a Date made now shows it.
TEST(LumiqPlayTool, NewDateShowsTheHostsDate) {
    const PlayRun r =
        play_script("date",
                    "var d = new Date();"
                    "trace(d.getFullYear() + '-' + (d.getMonth() + 1) + '-' + d.getDate() + ' day ' + d.getDay());");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "2000-1-1 day 6\n");
}

TEST(LumiqPlayTool, TracesComeOutAsUtf8) {
    for (const uint8_t version : {uint8_t{5}, uint8_t{8}}) {
        SwfHeader h;
        h.version = version;
        SwfWriter w(h);
        ActionAssembler a;
        // Version 5 strings are code page 949 bytes ("\xC7\xD1\xB1\xDB"), later ones UTF-8.
        a.push({PushValue::string(version == 5 ? "\xC7\xD1\xB1\xDB" : "\xED\x95\x9C\xEA\xB8\x80")});
        a.op("Trace").end();
        w.do_action(a.bytes()).show_frame().end();
        const std::string movie = write_file("hangul" + std::to_string(version) + ".swf", w.finish());
        PlayRun r = run(movie);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "\xED\x95\x9C\xEA\xB8\x80\n") << int{version};
    }
}

TEST(LumiqPlayTool, FscommandQuitEndsTheRun) {
    PlayRun r = run(tracing_movie("quit.swf", 4, 8, 1) + " --frames 10");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "frame 0\nframe 1\n");
}

TEST(LumiqPlayTool, InputEventsWithoutCounterpartAreSkippedWithOneLine) {
    const std::string movie = tracing_movie("input.swf", 2);
    const std::string events = R"([{"type": "MouseMove", "pos": [10.0, 5.0]}, {"type": "Wait"},
        {"type": "TextControl", "code": "SelectAll"}, {"type": "KeyDown", "key": {"Char": "a"}},
        {"type": "KeyUp", "key": "Tab"}, {"type": "MouseDown", "pos": [1, 1], "btn": "Right"}])";
    const std::string path = write_file("input.json", std::vector<uint8_t>(events.begin(), events.end()));
    PlayRun r = run(movie + " --input " + path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "frame 0\nframe 1\n");
    EXPECT_NE(r.err.find("skipped input event TextControl SelectAll"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("skipped input event MouseDown Right"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("KeyDown"), std::string::npos) << r.err;

    const std::string bad = write_file("bad.json", {'[', '{', '}', ']'});
    EXPECT_EQ(run(movie + " --input " + bad).status, 1);
}

// Both spellings of the arrow keys reach the engine: its own names and the DOM names that
// recorded input files use.
TEST(LumiqPlayTool, ArrowKeysArriveUnderBothNames) {
    SwfHeader h;
    h.version = 8;
    h.frame = {0, 40 * 20, 0, 30 * 20};
    SwfWriter w(h);
    ActionAssembler a;
    a.push({PushValue::string("k"), PushValue::integer(0), PushValue::string("Object")})
        .op("NewObject")
        .op("SetVariable");
    a.push({PushValue::string("k")}).op("GetVariable").push({PushValue::string("onKeyDown")});
    a.define_function("", {});
    a.push({PushValue::integer(0), PushValue::string("Key")}).op("GetVariable");
    a.push({PushValue::string("getCode")}).op("CallMethod").op("Trace");
    a.end_function().op("SetMember");
    a.push({PushValue::string("k")}).op("GetVariable");
    a.push({PushValue::integer(1), PushValue::string("Key")}).op("GetVariable");
    a.push({PushValue::string("addListener")}).op("CallMethod").op("Pop");
    a.end();
    w.do_action(a.bytes()).show_frame().end();
    const std::string movie = write_file("arrows.swf", w.finish());
    std::string events = "[";
    for (const char* key : {"Left", "ArrowLeft", "Right", "ArrowRight", "Up", "ArrowUp", "Down", "ArrowDown"}) {
        events += std::string(events.size() > 1 ? "," : "") + R"({"type": "KeyDown", "key": ")" + key + R"("})";
    }
    events += "]";
    const std::string path = write_file("arrows.json", std::vector<uint8_t>(events.begin(), events.end()));
    PlayRun r = run(movie + " --input " + path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("skipped"), std::string::npos) << r.err;
    std::vector<std::string> codes;
    for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
        codes.push_back(r.out.substr(at, end - at));
    }
    ASSERT_EQ(codes.size(), 8u) << r.out;
    for (size_t i = 0; i < codes.size(); i += 2) EXPECT_EQ(codes[i], codes[i + 1]) << i;
}

// An input field "f" that frame 0 focuses; every key traces its text, onChanged its changes.
std::string typing_movie() {
    SwfHeader h;
    h.version = 8;
    h.frame = {0, 40 * 20, 0, 30 * 20};
    SwfWriter w(h);
    swfout::EditTextDefinition e;
    e.bounds = {0, 800, 0, 400};
    w.tag(swfout::TAG_DEFINE_EDIT_TEXT, swfout::define_edit_text_data(1, e));
    fixture::PlaceObject2 p;
    p.character = 1;
    p.name = "f";
    w.place_object2(p);
    ActionAssembler a;
    a.push({PushValue::string("f")}).op("GetVariable").push({PushValue::string("onChanged")});
    a.define_function("", {"t"});
    a.push({PushValue::string("changed ")}).push({PushValue::string("t")}).op("GetVariable");
    a.push({PushValue::string("text")}).op("GetMember").op("StringAdd").op("Trace");
    a.end_function().op("SetMember");
    a.push({PushValue::string("k"), PushValue::integer(0), PushValue::string("Object")})
        .op("NewObject")
        .op("SetVariable");
    a.push({PushValue::string("k")}).op("GetVariable").push({PushValue::string("onKeyDown")});
    a.define_function("", {});
    a.push({PushValue::string("key ")}).push({PushValue::string("f")}).op("GetVariable");
    a.push({PushValue::string("text")}).op("GetMember").op("StringAdd").op("Trace");
    a.end_function().op("SetMember");
    a.push({PushValue::string("k")}).op("GetVariable");
    a.push({PushValue::integer(1), PushValue::string("Key")}).op("GetVariable");
    a.push({PushValue::string("addListener")}).op("CallMethod").op("Pop");
    a.push({PushValue::string("f")}).op("GetVariable");
    a.push({PushValue::integer(1), PushValue::string("Selection")}).op("GetVariable");
    a.push({PushValue::string("setFocus")}).op("CallMethod").op("Pop");
    a.end();
    w.do_action(a.bytes()).show_frame().end();
    return write_file("typing.swf", w.finish());
}

TEST(LumiqPlayTool, TextInputIsTypedIntoTheFocusedFieldThroughTheHost) {
    // Backspace and Enter are the edit control's editing keys, a composition shows until its
    // commit; Enter ends text entry (content hears a Tab before the next key), so the last
    // character reaches no field.
    const std::string events =
        R"([{"type": "TextInput", "codepoint": "a"}, {"type": "TextInput", "codepoint": "\ud55c"},
        {"type": "TextControl", "code": "Backspace"}, {"type": "TextInput", "codepoint": "b"},
        {"type": "ImePreedit", "text": "\u314e"}, {"type": "ImeCommit", "text": "\ud55c"},
        {"type": "KeyDown", "key": "Escape"}, {"type": "TextControl", "code": "Enter"},
        {"type": "TextInput", "codepoint": "c"}, {"type": "KeyDown", "key": "Escape"}])";
    PlayRun r = run(typing_movie() + " --frames 1 --input " +
                    write_file("typing.json", std::vector<uint8_t>(events.begin(), events.end())));
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string han = "\xED\x95\x9C";
    EXPECT_EQ(r.out, "changed a\nchanged a" + han + "\nchanged a\nchanged ab\nchanged ab\xE3\x85\x8E\nchanged ab" +
                         han + "\nkey ab" + han + "\nkey ab" + han + "\nkey ab" + han + "\n");
    EXPECT_EQ(r.err, "");
}

// FreeType and fontconfig (with the libraries they need) are loaded for content that draws
// device text, and only then: a movie without a text field plays without them.
TEST(LumiqPlayTool, FontLibrariesAreLoadedOnlyForDeviceText) {
    struct Case {
        std::string movie;
        bool device_text;
    };
    const Case cases[] = {{tracing_movie("no-text.swf", 1), false}, {typing_movie(), true}};
    for (const Case& c : cases) {
        // The loader names every library it maps.
        PlayRun r = run(c.movie + " --frames 1", "LD_DEBUG=files");
        EXPECT_EQ(r.status, 0) << c.movie;
        for (const char* library : {"libfontconfig", "libfreetype"}) {
            EXPECT_EQ(r.err.find(library) != std::string::npos, c.device_text) << c.movie << " " << library;
        }
    }
}

// The compression and image libraries are loaded by the first content that needs one, and only
// that one: a plain movie plays without any of them, a compressed movie needs zlib alone, and an
// image file loaded into a level needs its decoder (libpng with the zlib it links).
TEST(LumiqPlayTool, CodecLibrariesAreLoadedOnlyForContentThatNeedsThem) {
    const std::vector<uint8_t> rgb(4 * 3 * 3, 0x80);
    {
        platform::CanvasBuffer32 picture;
        ASSERT_TRUE(picture.reset(4, 3));
        ASSERT_TRUE(platform::write_png(picture.canvas(), kScratch + "picture.png"));
    }
    write_file("picture.jpg", jpeg_codec::encode(rgb, 4, 3));
    // Loads `image` into level 1 and traces its width two frames later.
    const auto image_loader = [](const std::string& name, const std::string& image) {
        SwfHeader h;
        h.version = 8;
        h.frame_count = 3;
        SwfWriter w(h);
        ActionAssembler load;
        load.get_url("lumiq-play-" + image, "_level1").end();
        ActionAssembler width;
        width.push({PushValue::string("_level1"), PushValue::integer(8)}).op("GetProperty").op("Trace").end();
        w.do_action(load.bytes()).show_frame().show_frame().do_action(width.bytes()).show_frame().end();
        return write_file(name, w.finish());
    };
    SwfHeader compressed;
    compressed.signature = swfout::ContentSignature::CWS;
    SwfWriter cws(compressed);
    ActionAssembler trace;
    trace.push({PushValue::string("compressed")}).op("Trace").end();
    cws.do_action(trace.bytes()).show_frame().end();

    struct Case {
        std::string movie;
        std::string out;
        std::vector<std::string> loaded;
    };
    const Case cases[] = {
        {tracing_movie("plain.swf", 1), "frame 0\n", {}},
        {write_file("compressed.swf", cws.finish()), "compressed\n", {"libz.so"}},
        {image_loader("png-loader.swf", "picture.png"), "4\n", {"libpng16.so", "libz.so"}},
        {image_loader("jpeg-loader.swf", "picture.jpg"), "4\n", {"libjpeg.so"}},
    };
    for (const Case& c : cases) {
        // The loader names every library it maps, also those opened while the program runs.
        PlayRun r = run(c.movie + " --frames 3", "LD_DEBUG=files");
        EXPECT_EQ(r.status, 0) << c.movie;
        EXPECT_EQ(r.out, c.out) << c.movie;
        for (const char* library : {"libz.so", "libpng16.so", "libjpeg.so", "liblzo2.so", "libucl.so"}) {
            const bool expected = std::find(c.loaded.begin(), c.loaded.end(), library) != c.loaded.end();
            EXPECT_EQ(r.err.find(library) != std::string::npos, expected) << c.movie << " " << library;
        }
    }
}

TEST(LumiqPlayTool, TheProductHostRefusesNewerContent) {
    const std::string movie = tracing_movie("v10.swf", 1, 10);
    PlayRun desktop = run(movie);
    EXPECT_EQ(desktop.status, 0) << desktop.err;
    EXPECT_EQ(desktop.out, "frame 0\n");
    PlayRun product = run(movie + " --product");
    EXPECT_EQ(product.status, 2);
    EXPECT_EQ(product.out, "");
    EXPECT_NE(product.err.find("reason -9"), std::string::npos) << product.err;
}

TEST(LumiqPlayTool, WritesFramesOfTheStageSizeAsPng) {
    const std::string movie = tracing_movie("png.swf", 2);
    const std::string png = kScratch + "last.png";
    const std::string every = kScratch + "frames";
    std::filesystem::remove_all(every);
    for (const char* canvas : {"rgb565", "argb32"}) {
        PlayRun r = run(movie + " --png " + png + " --png-every " + every + " --canvas " + canvas);
        EXPECT_EQ(r.status, 0) << r.err;
        platform::CanvasBuffer32 image;
        ASSERT_TRUE(platform::read_png(png, &image)) << canvas;
        EXPECT_EQ(image.canvas().width, 40);
        EXPECT_EQ(image.canvas().height, 30);
        EXPECT_TRUE(std::filesystem::exists(every + "/frame-0001.png"));
    }
}

TEST(LumiqPlayTool, BadArgumentsAndUnreadableFilesExitWithOne) {
    const std::string movie = tracing_movie("args.swf", 1);
    const std::string empty = write_file("empty.swf", {});
    for (const std::string& args :
         {std::string(""), movie + " --frames x", movie + " --canvas rgb888", movie + " --bogus",
          kScratch + "missing.swf", empty, movie + " " + movie, movie + " --frames 1 --frames 2",
          movie + " --canvas argb32 --canvas rgb565", movie + " --cpu-limit x", movie + " --cpu-limit -1",
          movie + " --cpu-limit 3600001", movie + " --work-limit 0", movie + " --work-limit 4294967296"}) {
        PlayRun r = run(args);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_FALSE(r.err.empty()) << args;
    }
}

// Sprite `id` whose one frame places `child` at depth 1.
void placing_sprite(SwfWriter* w, uint16_t id, uint16_t child) {
    fixture::PlaceObject2 p;
    p.character = child;
    w->define_sprite(id, 1, fixture::TagWriter(w->version()).place_object2(p).show_frame().end());
}

// Sprites that place themselves, directly or through each other, would nest without end; a chain
// of distinct sprites nests as deep as it is long. The root container and the root clip take the
// first two of the 31 levels a tree may have, so a chain of 29 plays and a 30th is refused.
TEST(LumiqPlayTool, NestingBeyondTheDisplayLimitAbortsThePlayer) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint16_t, uint16_t>> sprites;  // id, the child it places
        bool refused;
    };
    const auto chain = [](uint16_t length) {
        std::vector<std::pair<uint16_t, uint16_t>> s;
        for (uint16_t id = 1; id < length; ++id) s.emplace_back(id, uint16_t(id + 1));
        s.emplace_back(length, uint16_t(500));  // no such character: the last places nothing
        return s;
    };
    const Case cases[] = {
        {"self", {{1, 1}}, true},
        {"pair", {{1, 2}, {2, 1}}, true},
        {"chain29", chain(29), false},
        {"chain30", chain(30), true},
    };
    for (const Case& c : cases) {
        SwfHeader h;
        h.version = 8;
        SwfWriter w(h);
        for (const auto& [id, child] : c.sprites) placing_sprite(&w, id, child);
        fixture::PlaceObject2 p;
        p.character = 1;
        w.place_object2(p);
        ActionAssembler a;
        a.push({PushValue::string("placed")}).op("Trace").end();
        w.do_action(a.bytes()).show_frame().end();
        PlayRun r = run(write_file(std::string("nest-") + c.name + ".swf", w.finish()));
        if (c.refused) {
            EXPECT_EQ(r.status, 2) << c.name << r.err;
            EXPECT_NE(r.err.find("reason -1 "), std::string::npos) << c.name << r.err;
        } else {
            EXPECT_EQ(r.status, 0) << c.name << r.err;
            EXPECT_EQ(r.out, "placed\n") << c.name;
        }
    }
}

// Every carriage return and every line feed inside a trace is a line break, as the reference
// player's trace output shows it: a carriage return and a line feed together are two.
TEST(LumiqPlayTool, EachCarriageReturnAndLineFeedInATraceBreaksTheLine) {
    const struct {
        const char* text;
        const char* out;
    } cases[] = {
        {"a\rb", "a\nb\n"},
        {"a\nb", "a\nb\n"},
        {"a\r\nb", "a\n\nb\n"},
        {"a\rb\r\nc\nd\n\re\r", "a\nb\n\nc\nd\n\ne\n\n"},
    };
    for (const auto& c : cases) {
        SwfHeader h;
        h.version = 8;
        SwfWriter w(h);
        ActionAssembler a;
        a.push({PushValue::string(c.text)}).op("Trace").end();
        w.do_action(a.bytes()).show_frame().end();
        const PlayRun r = run(write_file("line-breaks.swf", w.finish()) + " --frames 1");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << c.out;
    }
}

// Script that nests clips asks for one placement at a time: the one that would go below the
// deepest level the walks reach is refused and answers undefined, as any refused creation does,
// and the player plays on. 29 nested clips fit under the root container and the root clip.
TEST(LumiqPlayTool, ScriptCreationBeyondTheDisplayLimitIsRefusedAndThePlayerRunsOn) {
    const ascript::CompileResult first = ascript::compile_script(
        "var m = _root; var made = 0; var refused = 0;"
        "for (var i = 0; i < 40; i++) {"
        "  var c = m.createEmptyMovieClip('c' + i, 1);"
        "  if (c == undefined) { refused++; } else { m = c; made++; }"
        "}"
        "trace('made ' + made + ' refused ' + refused + ' deepest ' + m._name);"
        "trace('text field ' + m.createTextField('t', 2, 0, 0, 10, 10) + ' ' + m.t);"
        "trace('attached ' + m.attachMovie('Box', 'b', 3) + ' ' + m.b);"
        "trace('one level up ' + m._parent.createEmptyMovieClip('d', 4)._name);",
        "nest-script.as");
    ASSERT_TRUE(first.ok) << first.error.text();
    const ascript::CompileResult later = ascript::compile_script("trace('frame 2 ' + m._name);", "later.as");
    ASSERT_TRUE(later.ok) << later.error.text();
    SwfHeader h;
    h.version = 8;
    h.frame_count = 2;
    SwfWriter w(h);
    w.raw(fixture::TagWriter(8)
              .define_sprite(5, 1, fixture::TagWriter(8).show_frame().end())
              .export_assets({{5, "Box"}})
              .bytes());
    w.do_action(first.code).show_frame();
    w.do_action(later.code).show_frame().end();
    const PlayRun r = run(write_file("nest-script.swf", w.finish()) + " --frames 2");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "made 29 refused 11 deepest c28\n"
              "text field undefined undefined\n"
              "attached undefined undefined\n"
              "one level up d\n"
              "frame 2 c28\n");
}

// A one-frame movie that traces `text`, then loads each of `urls` into the next level from 1 on.
std::vector<uint8_t> trace_movie(const std::string& text, const std::vector<std::string>& urls = {}) {
    SwfHeader h;
    h.version = 8;
    SwfWriter w(h);
    ActionAssembler a;
    a.push({PushValue::string(text)}).op("Trace");
    for (size_t i = 0; i < urls.size(); ++i) a.get_url(urls[i], "_level" + std::to_string(i + 1));
    a.end();
    w.do_action(a.bytes()).show_frame().end();
    return w.finish();
}

// Loads reach files of the content's folder only: a symbolic link is followed while it stays
// inside and refused when it leads out, whether it names the file or a folder on the way.
TEST(LumiqPlayTool, LinksOutOfTheContentsFolderLoadNothing) {
    const std::filesystem::path folder = kScratch + "links";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    write_file("outside.swf", trace_movie("outside"));
    const std::vector<uint8_t> inside = trace_movie("inside");
    std::ofstream(folder / "inside.swf", std::ios::binary)
        .write(reinterpret_cast<const char*>(inside.data()), static_cast<std::streamsize>(inside.size()));
    std::filesystem::create_symlink("inside.swf", folder / "alias.swf");
    std::filesystem::create_symlink("../lumiq-play-outside.swf", folder / "up.swf");
    std::filesystem::create_directory_symlink("..", folder / "linkdir");
    const std::vector<uint8_t> main = trace_movie("main", {"up.swf", "linkdir/lumiq-play-outside.swf", "alias.swf"});
    std::ofstream((folder / "main.swf"), std::ios::binary)
        .write(reinterpret_cast<const char*>(main.data()), static_cast<std::streamsize>(main.size()));
    PlayRun r = run((folder / "main.swf").string() + " --frames 3");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "main\ninside\n");
}

// A compressed movie may truly inflate to more than the player's whole heap (64 MB here): the host
// refuses the block, so opening it aborts the player out of memory and loading it loads nothing,
// rather than the process taking that memory.
TEST(LumiqPlayTool, AMovieInflatingBeyondTheHeapIsRefusedOutOfMemory) {
    SwfHeader h;
    h.version = 8;
    h.signature = swfout::ContentSignature::CWS;
    SwfWriter big(h);
    ActionAssembler a;
    a.push({PushValue::string("big")}).op("Trace").end();
    big.do_action(a.bytes()).show_frame().end();
    // Bytes after the end tag are never read, but the declared length counts them and they are
    // inflated with the rest. A short repeating pattern keeps the file small.
    std::vector<uint8_t> padding(size_t{72} << 20);
    for (size_t i = 0; i < padding.size(); ++i) padding[i] = static_cast<uint8_t>(i * 7);
    big.raw(padding);
    const std::string big_file = write_file("big.swf", big.finish());
    padding.clear();

    PlayRun opened = run(big_file);
    EXPECT_EQ(opened.status, 2) << opened.err;
    EXPECT_EQ(opened.out, "");
    EXPECT_NE(opened.err.find("reason -13 "), std::string::npos) << opened.err;

    PlayRun loaded = run(write_file("bigloader.swf", trace_movie("main", {"lumiq-play-big.swf"})) + " --frames 3");
    EXPECT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_EQ(loaded.out, "main\n");
}

// 70,000 closures in seven calls of 10,000 fill the function registry (65,535 live functions) and
// most of lumiq-play's 64 MB heap; the function literals that follow (an argument, an object
// member, an array element) give undefined, and the player runs on. A function past the registry
// once made its objects before the registry refused it, and ended the player out of memory instead.
TEST(LumiqPlayTool, FunctionLiteralsPastTheFullRegistryGiveUndefinedInAFullHeap) {
    const PlayRun r = play_script("closures", R"(
        var h = {};
        function fill(from) {
            var k = from;
            for (var i = from; i < from + 10000; i++) h["f" + i] = function () { return k; };
        }
        for (var c = 0; c < 7; c++) fill(c * 10000);
        trace(typeof h.f0 + " " + h.f65000() + " " + typeof h.f69999);
        function show(f) { trace(typeof f); }
        show(function () { return 1; });
        var o = {a: 1, m: function () { return 2; }};
        trace(o.a + " " + typeof o.m);
        var list = [function () { return 3; }, 4];
        trace(typeof list[0] + " " + list[1]);
    )",
                                  " --cpu-limit 0");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "function 60000 undefined\nundefined\n1 undefined\nundefined 4\n");
}

// Script that spends its time on long operations instead of many actions: each pass of the loops
// below walks a 256 KB string "s", which counts nothing toward the work bound (set as high as it
// goes): the CPU-time net of a millisecond stops every one, and lumiq-play names it.
TEST(LumiqPlayTool, LongOperationsStopAtTheCpuTimeNet) {
    const auto with_string = [](ActionAssembler& a) {
        a.push({PushValue::string("s"), PushValue::string("x")}).op("SetVariable");
        for (int i = 0; i < 18; ++i) {
            a.push({PushValue::string("s"), PushValue::string("s")}).op("GetVariable");
            a.push({PushValue::string("s")}).op("GetVariable").op("StringAdd").op("SetVariable");
        }
    };
    struct Case {
        const char* name;
        void (*setup)(ActionAssembler&);
        void (*body)(ActionAssembler&);
    };
    const Case cases[] = {
        {"variable named by s", nullptr,
         [](ActionAssembler& a) { a.push({PushValue::string("s")}).op("GetVariable").op("GetVariable").op("Pop"); }},
        {"member named by s", nullptr,
         [](ActionAssembler& a) {
             a.push({PushValue::string("_root")}).op("GetVariable");
             a.push({PushValue::string("s")}).op("GetVariable").op("GetMember").op("Pop");
         }},
        {"s compared with itself", nullptr,
         [](ActionAssembler& a) {
             a.push({PushValue::string("s")}).op("GetVariable");
             a.push({PushValue::string("s")}).op("GetVariable").op("StringEquals").op("Pop");
         }},
        {"s joined",
         [](ActionAssembler& a) {
             a.push({PushValue::string("a"), PushValue::string("s")}).op("GetVariable");
             a.push({PushValue::integer(1)}).op("InitArray").op("SetVariable");
         },
         [](ActionAssembler& a) {
             a.push({PushValue::integer(0), PushValue::string("a")}).op("GetVariable");
             a.push({PushValue::string("join")}).op("CallMethod").op("Pop");
         }},
        // One search alone compares 256 KB at each of 256 K places.
        {"a near miss searched for",
         [](ActionAssembler& a) {
             a.push({PushValue::string("t"), PushValue::string("s")}).op("GetVariable");
             a.push({PushValue::string("y")}).op("StringAdd").op("SetVariable");
             a.push({PushValue::string("u"), PushValue::string("s")}).op("GetVariable");
             a.push({PushValue::string("s")}).op("GetVariable").op("StringAdd").op("SetVariable");
         },
         [](ActionAssembler& a) {
             a.push({PushValue::string("t")}).op("GetVariable").push({PushValue::integer(1), PushValue::string("u")});
             a.op("GetVariable").push({PushValue::string("indexOf")}).op("CallMethod").op("Pop");
         }},
    };
    for (const Case& c : cases) {
        ActionAssembler a;
        with_string(a);
        if (c.setup != nullptr) c.setup(a);
        const auto top = a.new_label();
        a.bind(top);
        c.body(a);
        a.jump(top).end();
        SwfHeader h;
        h.version = 8;
        SwfWriter w(h);
        w.do_action(a.bytes()).show_frame().end();
        PlayRun r = run(write_file("budget.swf", w.finish()) + " --cpu-limit 1 --work-limit 4294967295");
        EXPECT_EQ(r.status, 2) << c.name << r.err;
        EXPECT_NE(r.err.find("reason -19 (action limit exceeded, stopped by the host call's CPU-time net)"),
                  std::string::npos)
            << c.name << r.err;
    }

    // Ordinary actions on short names cost what they always did: 1.4 million of them still run.
    ActionAssembler a;
    a.push({PushValue::string("i"), PushValue::integer(200000)}).op("SetVariable");
    const auto top = a.new_label();
    a.bind(top);
    a.push({PushValue::string("i"), PushValue::string("i")}).op("GetVariable").op("Decrement").op("SetVariable");
    a.push({PushValue::string("i")}).op("GetVariable").branch_if(top);
    a.push({PushValue::string("done")}).op("Trace").end();
    SwfHeader h;
    h.version = 8;
    SwfWriter w(h);
    w.do_action(a.bytes()).show_frame().end();
    PlayRun ordinary = run(write_file("ordinary.swf", w.finish()) + " --cpu-limit 0");
    EXPECT_EQ(ordinary.status, 0) << ordinary.err;
    EXPECT_EQ(ordinary.out, "done\n");
}

// Standard error names the limit that stopped a runaway. A nest of calls that never ends meets the
// work bound when the net is off, and the net when the bound is out of reach (4,294,967,295 units
// take half a minute even here, the net a millisecond); a plain loop in one run meets that run's
// budget of actions long before the default bound. The limits hold on a machine many times slower
// or faster.
TEST(LumiqPlayTool, NamesTheLimitThatStoppedTheScript) {
    const std::string nest = "function inner() { for (var i = 0; i < 1000; i++) {} } while (true) inner();";
    struct Case {
        const char* name;
        std::string source;
        std::string limits;
        const char* stopped_by;
    };
    const Case cases[] = {
        {"the work bound", nest, " --cpu-limit 0 --work-limit 100000", "the host call's work bound"},
        {"the net", nest, " --cpu-limit 1 --work-limit 4294967295", "the host call's CPU-time net"},
        {"a run's budget", "while (true) {}", " --cpu-limit 0", "a run's action budget"},
        // Lines of a kilobyte: some two thousand fill the host call's two megabytes of trace long
        // before the run's budget or the work bound.
        {"the trace bound", "var s = \"x\"; while (s.length < 1024) s = s + s; while (true) trace(s);",
         " --cpu-limit 0", "the host call's trace output"},
    };
    for (const Case& c : cases) {
        const PlayRun r = play_script("stop", c.source, c.limits);
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_NE(
            r.err.find(std::string("lumiq-play: player aborted with reason -19 (action limit exceeded, stopped by ") +
                       c.stopped_by + ")\n"),
            std::string::npos)
            << c.name << r.err;
    }
}

// A file named by a full path still loads its siblings by relative URL: they come from the
// content's folder, and a URL that climbs out of it loads nothing.
TEST(LumiqPlayTool, RelativeLoadsComeFromTheContentsFolder) {
    tracing_movie("sibling.swf", 1);
    SwfHeader h;
    h.version = 8;
    h.frame_count = 1;
    SwfWriter w(h);
    ActionAssembler a;
    a.push({PushValue::string("main")}).op("Trace");
    a.get_url("lumiq-play-sibling.swf", "_level1");
    a.get_url("../lumiq-play-sibling.swf", "_level2");
    a.end();
    w.do_action(a.bytes()).show_frame().end();
    const std::string movie = write_file("loader.swf", w.finish());
    ASSERT_TRUE(std::filesystem::path(movie).is_absolute());
    PlayRun r = run(movie + " --frames 3");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "main\nframe 0\n");
}

// A word-wrapped field of device text may break between any two characters of a run of CJK
// ideographs or Hangul syllables, as between Latin words: the run fills the line after "ab "
// and each line after it, rather than starting a line of its own and falling to the break of a
// word longer than the line.
TEST(LumiqPlayTool, WrappedDeviceTextBreaksRunsOfIdeographsAndSyllablesAnywhere) {
    // Puts the text s into a word-wrapped field 100 pixels wide and traces each line's first
    // character index.
    static const char kFieldLineStarts[] =
        "var t = this.createTextField('tf', 5, 0, 0, 100, 300);"
        "t.multiline = true; t.wordWrap = true; t.wordWrapUnit = 'word'; t.text = s;"
        "var n = t.getTotalLines(); var starts = [];"
        "for (var i = 0; i < n; i++) starts.push(t.getLineOffset(i));"
        "trace(n + ' lines at ' + starts.join(','));";
    const struct {
        const char* name;
        const char* character;  // UTF-8
    } runs[] = {
        {"ideographs", "\xE4\xB8\xAD"}, {"compatibility ideographs", "\xEF\xA4\x80"}, {"syllables", "\xEA\xB0\x80"}};
    for (const auto& run_of : runs) {
        std::string text = "ab ";
        for (int i = 0; i < 40; ++i) text += run_of.character;
        const PlayRun r = play_script("wrap", "var s = '" + text + "';" + kFieldLineStarts);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<int> starts;
        const size_t at = r.out.find(" lines at ");
        ASSERT_NE(at, std::string::npos) << r.out;
        std::istringstream list(r.out.substr(at + 10));
        for (std::string n; std::getline(list, n, ',');) starts.push_back(std::stoi(n));
        ASSERT_GE(starts.size(), 4u) << run_of.name << ": " << r.out;
        // The first line goes on past "ab " into the run, and every full line of the run holds as
        // many characters as the next.
        EXPECT_GT(starts[1], 3) << run_of.name << ": " << r.out;
        for (size_t i = 2; i + 1 < starts.size(); ++i) {
            EXPECT_EQ(starts[i] - starts[i - 1], starts[i + 1] - starts[i]) << run_of.name << ": " << r.out;
        }
    }
}

// A word-wrapped field of device text may break a line after a hyphen as after a blank: words
// joined by hyphens wrap at the hyphens, each line ending with one, rather than at the letter that
// overflows.
TEST(LumiqPlayTool, WrappedDeviceTextBreaksAfterAHyphen) {
    const std::string text = "aaaaaa-bbbbbb-cccccc-dddddd-eeeeee-ffffff-gggggg-hhhhhh";
    const PlayRun r = play_script("hyphen",
                                  "var t = this.createTextField('tf', 5, 0, 0, 100, 300);"
                                  "t.multiline = true; t.wordWrap = true; t.wordWrapUnit = 'word'; t.text = '" +
                                      text +
                                      "'; var n = t.getTotalLines(); var starts = [];"
                                      "for (var i = 0; i < n; i++) starts.push(t.getLineOffset(i));"
                                      "trace(n + ' lines at ' + starts.join(','));");
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t at = r.out.find(" lines at ");
    ASSERT_NE(at, std::string::npos) << r.out;
    std::vector<int> starts;
    std::istringstream list(r.out.substr(at + 10));
    for (std::string n; std::getline(list, n, ',');) starts.push_back(std::stoi(n));
    // The text is several lines wide, and every line after the first starts right after a hyphen.
    ASSERT_GE(starts.size(), 3u) << r.out;
    for (size_t i = 1; i < starts.size(); ++i) {
        ASSERT_GT(starts[i], 0) << r.out;
        EXPECT_EQ(text[static_cast<size_t>(starts[i]) - 1], '-') << r.out;
    }
}

}  // namespace
