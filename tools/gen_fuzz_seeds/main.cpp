// gen_fuzz_seeds OUT_DIR [STATION_DIR [STATION_ZIP]]: writes a few well-formed inputs for every
// fuzz target into OUT_DIR/<target>/, each in the layout its target reads (control bytes first),
// so the fuzzers start from real content files, scripts, images, value-store records and station
// XML instead of searching for the formats. STATION_DIR (data/stationinfo) gives the XML files,
// STATION_ZIP the built StationInfo.zip.
//
// Targets whose inputs are engine-internal bit streams (the codecs, the bitmap and shape
// decoders, the drawing commands) get seeds written from what their fuzzers kept after a run.

#include <iconv.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/route/CityTables.h"
#include "app/shell/BellPlayer.h"
#include "app/shell/ClockAlarmRecord.h"
#include "app/shell/InitInfo.h"
#include "app/shell/RecentSearchList.h"
#include "lumiq/codepage.h"
#include "platform/canvas.h"
#include "platform/registry_sqlite.h"
#include "platform/headless/png_canvas.h"
#include "runtime/member_table.h"
#include "runtime/script_object.h"
#include "runtime/value_store.h"
#include "standalone_runtime.h"
#include "support/action_assembler.h"
#include "support/jpeg_codec.h"
#include "support/swf_writer.h"
#include "tools/zipwriter/zip_writer.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using fixture::ActionAssembler;
using fixture::PushValue;

namespace {

fs::path g_out;

void put(const std::string& target, const std::string& name, const Bytes& bytes) {
    const fs::path dir = g_out / target;
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes cat(std::initializer_list<uint8_t> head, const Bytes& tail) {
    Bytes out(head);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string to_cp949(const std::string& utf8) {
    iconv_t cd = iconv_open("CP949", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string in = utf8;
    std::string out(in.size() * 2 + 4, '\0');
    char* ip = in.data();
    size_t il = in.size();
    char* op = out.data();
    size_t ol = out.size();
    iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    out.resize(out.size() - ol);
    return out;
}

// --- scripts ---------------------------------------------------------------------------------

PushValue S(const char* s) { return PushValue::string(s); }
PushValue I(int32_t n) { return PushValue::integer(n); }

// object.method(args...) with the arguments pushed last first; leaves the result traced.
void call_method(ActionAssembler& a, const char* object, const char* method, const std::vector<PushValue>& args) {
    std::vector<PushValue> pushed(args.rbegin(), args.rend());
    pushed.push_back(I(static_cast<int32_t>(args.size())));
    pushed.push_back(S(object));
    a.push(pushed).op("GetVariable").push({S(method)}).op("CallMethod").op("Trace");
}

void call_function(ActionAssembler& a, const char* name, const std::vector<PushValue>& args) {
    std::vector<PushValue> pushed(args.rbegin(), args.rend());
    pushed.push_back(I(static_cast<int32_t>(args.size())));
    pushed.push_back(S(name));
    a.push(pushed).op("CallFunction").op("Trace");
}

std::vector<std::pair<std::string, Bytes>> scripts() {
    std::vector<std::pair<std::string, Bytes>> out;
    {
        ActionAssembler a;
        a.push({S("s"), S("Hello, World")}).op("SetVariable");
        for (const char* m : {"toUpperCase", "toLowerCase"}) {
            a.push({I(0), S("s")}).op("GetVariable").push({S(m)}).op("CallMethod").op("Trace");
        }
        a.push({I(5), I(2), I(2), S("s")}).op("GetVariable").push({S("substr")}).op("CallMethod").op("Trace");
        a.push({S(","), I(1), S("s")}).op("GetVariable").push({S("split")}).op("CallMethod").op("Trace");
        a.push({S("o"), I(1), S("s")}).op("GetVariable").push({S("indexOf")}).op("CallMethod").op("Trace");
        a.push({I(66), I(1), S("String")}).op("GetVariable").push({S("fromCharCode")}).op("CallMethod").op("Trace");
        out.emplace_back("string_methods", a.bytes());
    }
    {
        ActionAssembler a;
        call_method(a, "Math", "max", {I(3), I(9), I(-2)});
        call_method(a, "Math", "sin", {PushValue::f64(1.5)});
        call_method(a, "Math", "sqrt", {I(2)});
        call_method(a, "Math", "pow", {I(2), I(31)});
        call_method(a, "Math", "round", {PushValue::f64(-2.5)});
        call_method(a, "Math", "atan2", {I(1), I(-1)});
        out.emplace_back("math", a.bytes());
    }
    {
        ActionAssembler a;
        a.push({S("list"), S("pear"), S("Apple"), I(10), I(9), I(5), I(5)}).op("InitArray").op("SetVariable");
        a.define_function("", {"x", "y"}).push({S("x")}).op("GetVariable").push({S("y")}).op("GetVariable");
        a.op("Less2").op("Return").end_function();
        a.push({I(1), S("list")}).op("GetVariable").push({S("sort")}).op("CallMethod").op("Trace");
        a.push({I(1) /* Array.CASEINSENSITIVE */, I(1), S("list")}).op("GetVariable").push({S("sort")});
        a.op("CallMethod").op("Trace");
        a.push({S("-"), I(1), S("list")}).op("GetVariable").push({S("join")}).op("CallMethod").op("Trace");
        a.push({I(0), S("list")}).op("GetVariable").push({S("reverse")}).op("CallMethod").op("Trace");
        out.emplace_back("array_sort", a.bytes());
    }
    {
        ActionAssembler a;
        call_function(a, "parseInt", {S("ff"), I(16)});
        call_function(a, "parseInt", {S("  -0x1A")});
        call_function(a, "parseFloat", {S("3.25e2xyz")});
        call_function(a, "escape", {S("a b&c=d/\xEA\xB0\x80")});
        call_function(a, "unescape", {S("%41%20%ZZ%")});
        call_function(a, "isNaN", {S("12a")});
        call_function(a, "Number", {S("0x10")});
        out.emplace_back("global_functions", a.bytes());
    }
    {
        ActionAssembler a;
        a.push({I(30), I(12), I(1), I(2024), I(4), S("Date")}).op("NewObject");
        a.store_register(1).op("Pop");
        for (const char* m : {"getDay", "getTime", "toString", "getTimezoneOffset"}) {
            a.push({I(0), PushValue::reg(1), S(m)}).op("CallMethod").op("Trace");
        }
        a.push({I(40), I(1), PushValue::reg(1), S("setDate")}).op("CallMethod").op("Trace");
        call_method(a, "Date", "UTC", {I(1999), I(11), I(31)});
        out.emplace_back("date", a.bytes());
    }
    {
        // Functions, closures, registers, try/catch/finally, with, enumeration.
        ActionAssembler a;
        a.define_function2("f", 3, fixture::F2_PRELOAD_ARGUMENTS, {{1, "n"}});
        a.push({PushValue::reg(1), I(1)}).op("Add2").op("Return").end_function();
        call_function(a, "f", {I(41)});
        a.try_begin(fixture::CatchTarget::named("e"));
        a.push({I(0), S("Error")}).op("NewObject").op("Throw");
        a.catch_begin().push({S("e")}).op("GetVariable").op("Trace");
        a.finally_begin().push({S("done")}).op("Trace");
        a.try_end();
        a.push({S("k"), I(1), S("v"), I(2), I(2)}).op("InitObject").store_register(2);
        a.with_begin().push({S("k")}).op("GetVariable").op("Trace").with_end();
        a.push({PushValue::reg(2)}).op("Enumerate2");
        out.emplace_back("control_flow", a.bytes());
    }
    {
        ActionAssembler a;
        a.constant_pool({"x", "y", "toString"});
        a.push({PushValue::constant8(0), I(255)}).op("SetVariable");
        a.push({I(16), I(1), PushValue::constant8(0)}).op("GetVariable").push({PushValue::constant8(2)});
        a.op("CallMethod").op("Trace");
        a.push({PushValue::constant8(1), S("12.5")}).op("SetVariable");
        a.push({PushValue::constant8(0)}).op("GetVariable").push({PushValue::constant8(1)}).op("GetVariable");
        a.op("Add2").op("Trace");
        a.push({S("abc"), S("abd")}).op("StringLess").op("Trace");
        a.push({S("\xEA\xB0\x80\xEB\x82\x98"), I(1), I(1)}).op("MBStringExtract").op("Trace");
        out.emplace_back("constant_pool", a.bytes());
    }
    return out;
}

// --- content files -----------------------------------------------------------------------------

Bytes sample_actions() {
    ActionAssembler a;
    a.push({S("n"), I(3)}).op("SetVariable").push({S("n")}).op("GetVariable").op("Trace");
    return a.bytes();
}

fixture::TagWriter timeline(uint8_t version) {
    fixture::TagWriter t(version);
    t.set_background_color(255, 255, 255);
    t.define_shape_rect(1, {0, 400, 0, 200}, 200, 30, 30);
    fixture::TagWriter sprite(version);
    fixture::PlaceObject2 inner;
    inner.character = 1;
    sprite.place_object2(inner).show_frame().frame_label("two").show_frame().end();
    t.define_sprite(2, 2, sprite);
    t.export_assets({{2, "box"}});
    fixture::PlaceObject2 place;
    place.character = 2;
    place.name = std::string("clip");
    place.clip_actions.push_back({0x1 /* load */, 0, sample_actions()});
    t.place_object2(place);
    t.do_action(sample_actions());
    t.show_frame();
    t.remove_object2(1);
    t.show_frame().end();
    return t;
}

Bytes content_file(fixture::ContentSignature signature, uint8_t version) {
    fixture::SwfHeader h;
    h.signature = signature;
    h.version = version;
    h.frame_count = 2;
    fixture::SwfWriter w(h);
    w.raw(timeline(version).bytes());
    return w.finish();
}

// --- images --------------------------------------------------------------------------------------

Bytes png_image() {
    platform::CanvasBuffer32 canvas;
    canvas.reset(6, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) canvas.at(x, y) = 0xFF000000u | static_cast<uint32_t>(x * 40 << 16 | y * 60);
    const fs::path tmp = fs::temp_directory_path() / "gen_fuzz_seeds.png";
    platform::write_png(canvas.canvas(), tmp);
    Bytes b = read_file(tmp);
    fs::remove(tmp);
    return b;
}

Bytes jpeg_image() {
    std::vector<uint8_t> rgb(8 * 8 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7);
    return jpeg_codec::encode(rgb, 8, 8, 80);
}

// A 2 x 2 bottom-up 24-bit BMP.
Bytes bmp_image() {
    Bytes b = {'B', 'M', 70, 0, 0, 0, 0, 0,  0, 0, 54, 0,    0,    0, 40, 0,    0,    0, 2, 0, 0, 0, 2, 0, 0, 0, 1,
               0,   24,  0,  0, 0, 0, 0, 16, 0, 0, 0,  0x13, 0x0B, 0, 0,  0x13, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const uint8_t rows[16] = {0, 0, 255, 255, 255, 255, 0, 0, 0, 255, 0, 255, 0, 0, 0, 0};
    b.insert(b.end(), rows, rows + 16);
    return b;
}

// --- value store -------------------------------------------------------------------------------

void value_store_seeds() {
    StandaloneRuntime s;
    if (!standalone_runtime_open(&s, 8u << 20, 7, STANDALONE_ROOT_NAMED, HostSeam{})) return;
    standalone_runtime_install_globals(&s, 7);
    // Builds the graphs with script, then writes the object left in register 1.
    struct Graph {
        const char* name;
        std::function<void(ActionAssembler&)> build;
    };
    const Graph graphs[] = {
        {"scalars",
         [](ActionAssembler& a) {
             a.push({S("name"), S("\xEA\xB0\x95\xEB\x82\xA8"), S("count"), I(7), S("ratio"), PushValue::f64(0.25),
                     S("on"), PushValue::boolean(true), S("none"), PushValue::null(), I(5)});
             a.op("InitObject");
         }},
        {"nested",
         [](ActionAssembler& a) {
             a.push({S("list"), S("c"), I(2), S("a"), I(3), S("inner"), S("deep"), I(1), I(1)}).op("InitObject");
             a.op("InitArray").push({I(1)}).op("InitObject");
         }},
        {"date_and_cycle",
         [](ActionAssembler& a) {
             a.push({I(0), S("Object")}).op("NewObject").store_register(2);
             a.push({S("when"), I(5), I(4), I(2020), I(3), S("Date")}).op("NewObject").op("SetMember");
             a.push({PushValue::reg(2), S("self"), PushValue::reg(2)}).op("SetMember");
             a.push({PushValue::reg(2)});
         }},
    };
    for (const Graph& g : graphs) {
        ActionAssembler a;
        g.build(a);
        a.store_register(1);
        ValueGuard result;
        // The object is returned from the block: Return hands it to `result`.
        a.op("Return");
        const Bytes code = a.bytes();
        standalone_runtime_run(&s, code.data(), static_cast<uint32_t>(code.size()), result.get());
        if (result->tag != VALUE_OBJECT) continue;
        ScriptObject* o = result->object;
        const uint32_t n = value_store_write(o, nullptr, 0);
        Bytes out(n);
        if (n != 0 && value_store_write(o, out.data(), n) == n) put("value_store", g.name, out);
        // The cycle of the last graph is not the collection's to keep: cut it.
        member_table_clear(o->members);
    }
    standalone_runtime_close(&s);
}

}  // namespace

// registry_file: the registry file the desktop program keeps, holding start-up settings, a recent
// search of the capital area, an alarm and the bell's device settings.
void registry_file_seed() {
    const fs::path dir = fs::temp_directory_path() / ("gen-fuzz-seeds-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "registry.sqlite";
    {
        std::string error;
        const std::unique_ptr<platform::SqliteRegistryStore> store = platform::SqliteRegistryStore::open(file, &error);
        if (!store) {
            std::fprintf(stderr, "registry file: %s\n", error.c_str());
            return;
        }
        platform::Registry registry(*store, nullptr);
        auto with_key = [&registry](platform::RegKey root, const std::u16string& path, auto write) {
            platform::RegKey key = 0;
            if (registry.create_key(root, path, &key) != platform::ERROR_SUCCESS) return;
            write(key);
            registry.close_key(key);
        };
        with_key(platform::HKEY_LOCAL_MACHINE, kInitInfoKeyPath, [&](platform::RegKey key) {
            registry.set_dword(key, u"\uC9C0\uC5ED", 5);            // 지역 (city)
            registry.set_string(key, u"\uC90C\uBC30\uC728", u"3");  // 줌배율 (zoom)
        });
        char16_t city[64] = {};
        MultiByte2WideChar(CityName(5), -1, city, 64);
        with_key(
            platform::HKEY_LOCAL_MACHINE, std::u16string(kRecentSearchKeyPath) + city + u"\\",
            [&](platform::RegKey key) { registry.set_string(key, u"00", u"\uAC15\uB0A8 \uC2DC\uCCAD 12 1350 25"); });
        with_key(platform::HKEY_CURRENT_USER, std::u16string(kClockAlarmStoreKey) + u"\\1", [&](platform::RegKey key) {
            registry.set_dword(key, u"Hour", 7);
            registry.set_dword(key, u"Use", 1);
            registry.set_string(key, u"Name", u"wake");
        });
        with_key(platform::HKEY_CURRENT_USER, kRingerSoundKey,
                 [&](platform::RegKey key) { registry.set_string(key, kRingerSoundValue, u"*vibrate*"); });
        with_key(platform::HKEY_CURRENT_USER, kDeviceVolumeKey,
                 [&](platform::RegKey key) { registry.set_dword(key, kDeviceVolumeValue, 0x33333333u); });
    }
    put("registry_file", "program_values", read_file(file));
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: gen_fuzz_seeds OUT_DIR [STATION_DIR [STATION_ZIP]]\n");
        return 1;
    }
    g_out = argv[1];

    for (const auto& [name, code] : scripts()) {
        put("actions", name + "_v8", cat({8}, code));
        if (name == "string_methods" || name == "global_functions") put("actions", name + "_v5", cat({5}, code));
    }

    // A loop that looks up a variable named by a 256 KB string until the action budget stops it.
    {
        fixture::ActionAssembler a;
        a.push({fixture::PushValue::string("s"), fixture::PushValue::string("x")}).op("SetVariable");
        for (int i = 0; i < 18; ++i) {
            a.push({fixture::PushValue::string("s"), fixture::PushValue::string("s")}).op("GetVariable");
            a.push({fixture::PushValue::string("s")}).op("GetVariable").op("StringAdd").op("SetVariable");
        }
        const auto top = a.new_label();
        a.bind(top);
        a.push({fixture::PushValue::string("s")}).op("GetVariable").op("GetVariable").op("Pop");
        a.jump(top).end();
        put("actions", "long_name_loop_v8", cat({8}, a.bytes()));
    }

    using fixture::ContentSignature;
    // A sprite whose frame places the sprite itself: construction nests until the display limit.
    {
        fixture::SwfHeader h;
        h.version = 8;
        fixture::SwfWriter w(h);
        fixture::PlaceObject2 p;
        p.character = 1;
        w.define_sprite(1, 1, fixture::TagWriter(8).place_object2(p).show_frame().end());
        w.place_object2(p).show_frame().end();
        put("content_file", "self_placing_sprite", cat({1}, w.finish()));
    }
    const Bytes fws = content_file(ContentSignature::FWS, 6);
    const Bytes cws = content_file(ContentSignature::CWS, 8);
    const Bytes kpx = content_file(ContentSignature::KPX, 7);
    // content_file reads its first byte as the host's answers, the others as their selectors.
    for (const char* target : {"tag_loop", "content_header", "content_file"}) {
        put(target, "fws_v6", cat({1}, fws));
        put(target, "cws_v8", cat({0}, cws));
        put(target, "kpx_v7", cat({1}, kpx));
    }
    put("frame_tags", "timeline_v6", cat({6, 2, 0}, timeline(6).bytes()));
    put("frame_tags", "asset_v8", cat({8, 2, 1}, timeline(8).bytes()));

    // define_tags and button_tags: a selector byte, a u16 length and the tag data each.
    const Bytes shape = fixture::TagWriter::define_shape_rect_data(3, {0, 300, 0, 300}, 10, 200, 10);
    Bytes define = {2, 0 /* DefineShape */, static_cast<uint8_t>(shape.size()), 0};
    define.insert(define.end(), shape.begin(), shape.end());
    put("define_tags", "define_shape", define);
    // render_characters: quality, tag count, three shapes (a mask, a masked one, one cached as a
    // bitmap), then the matrices (16.16 scale, twips offset) and morph ratios of the tail, and
    // the scroll rectangle.
    Bytes characters = {2, 2};
    for (uint16_t id = 1; id <= 3; ++id) {
        const Bytes data = fixture::TagWriter::define_shape_rect_data(
            id, {0, 300 * id, 0, 200 * id}, static_cast<uint8_t>(60 * id), 120, static_cast<uint8_t>(200 / id));
        characters.insert(characters.end(), {0, static_cast<uint8_t>(data.size()), 0});
        characters.insert(characters.end(), data.begin(), data.end());
    }
    auto put32 = [](Bytes& out, int32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    };
    for (int32_t k = 0; k < 3; ++k) {
        for (int32_t v : {0x10000, 0x2000 * k, 0, 0x10000 - 0x4000 * k, 40 * k, 60 * k, 0x8000}) put32(characters, v);
    }
    for (int32_t v : {20, 20, 600, 400}) put32(characters, v);
    characters[1] = 3 - 1;  // three tags: the count byte is 1 + value % 6
    put("render_characters", "three_shapes", characters);
    // DefineButton2 id 5: no menu flag, no actions, one record (up/over/down/hit) showing shape 1.
    const Bytes button = {5, 0, 0, 0, 0, 0x0F, 1, 0, 1, 0, 0, 0, 0};
    Bytes buttons = {1, 1 /* DefineButton2 */, static_cast<uint8_t>(button.size()), 0};
    buttons.insert(buttons.end(), button.begin(), button.end());
    put("button_tags", "define_button2", buttons);

    const Bytes png = png_image();
    const Bytes jpeg = jpeg_image();
    put("png_chunk", "small", png);
    put("host_image_decode", "png_rgb565", cat({0}, png));
    put("host_image_decode", "png_argb", cat({1}, png));
    put("host_image_decode", "jpeg", cat({0}, jpeg));
    put("host_image_decode", "bmp", cat({2}, bmp_image()));
    // host_table_decode: output format, tables and colour key in the first byte (the high four
    // bits size the inflate output).
    put("host_table_decode", "png_rgb565", cat({0x00}, png));
    put("host_table_decode", "png_keyed", cat({0x18}, png));
    put("host_table_decode", "jpeg_argb", cat({0x21}, jpeg));
    put("host_table_decode", "jpeg_tables", cat({0x04}, jpeg));

    // ringtone_decode: silent Layer III frames (header, zero side information and main data) of
    // MPEG-1 at 48 kHz and MPEG-2 at 24 kHz, 32 kbit/s mono (96-byte frames), one behind an ID3v2
    // tag.
    auto silent_frames = [](std::initializer_list<uint8_t> header, int frames) {
        Bytes out;
        for (int i = 0; i < frames; ++i) {
            out.insert(out.end(), header.begin(), header.end());
            out.resize(out.size() + 92, 0);
        }
        return out;
    };
    put("ringtone_decode", "mpeg1_mono", silent_frames({0xFF, 0xFB, 0x14, 0xC0}, 4));
    put("ringtone_decode", "mpeg2_mono", silent_frames({0xFF, 0xF3, 0x44, 0xC0}, 4));
    Bytes tagged = {'I', 'D', '3', 3, 0, 0, 0, 0, 0,   16,  'T', 'I', 'T',
                    '2', 0,   0,   0, 6, 0, 0, 0, 'B', 'e', 'l', 'l', '1'};
    const Bytes frames = silent_frames({0xFF, 0xFB, 0x14, 0xC0}, 3);
    tagged.insert(tagged.end(), frames.begin(), frames.end());
    put("ringtone_decode", "id3v2_tagged", tagged);

    // touch_sound_wav: 16-bit PCM WAV files, mono and stereo, one with a padded chunk before "fmt ".
    auto wav = [](uint16_t channels, bool list_chunk) {
        Bytes body;
        auto le = [&body](uint32_t v, int n) {
            for (int i = 0; i < n; ++i) body.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        if (list_chunk) body.insert(body.end(), {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0});
        body.insert(body.end(), {'f', 'm', 't', ' '});
        for (const auto& [value, bytes] : {std::pair<uint32_t, int>{16, 4},
                                           {1, 2},
                                           {channels, 2},
                                           {8000, 4},
                                           {8000u * channels * 2, 4},
                                           {channels * 2u, 2},
                                           {16, 2}}) {
            le(value, bytes);
        }
        body.insert(body.end(), {'d', 'a', 't', 'a'});
        le(8, 4);
        for (int i = 0; i < 4; ++i) le(static_cast<uint16_t>(i * 1000 - 1500), 2);
        Bytes out = {'R', 'I', 'F', 'F'};
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>((body.size() + 4) >> (8 * i)));
        out.insert(out.end(), {'W', 'A', 'V', 'E'});
        out.insert(out.end(), body.begin(), body.end());
        return out;
    };
    put("touch_sound_wav", "mono", wav(1, false));
    put("touch_sound_wav", "stereo_listed", wav(2, true));

    // bitmap_ops reads every byte string as sizes and calls; a few fixed pseudo-random strings
    // give it scripts that already call most methods.
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        Bytes calls;
        uint32_t x = seed * 2654435761u;
        for (int i = 0; i < 400; ++i) {
            x = x * 1664525u + 1013904223u;
            calls.push_back(static_cast<uint8_t>(x >> 24));
        }
        put("bitmap_ops", "calls_" + std::to_string(seed), calls);
    }

    // script_compiler: source text with the statements and expressions content uses.
    put("script_compiler", "statements",
        text_bytes("var a = [1, 2, 'x'], o = {k: 1, 'l': a}; function f(n) { if (n <= 1) return 1; "
                   "return n * f(n - 1); }\nfor (var i = 0; i < 3; i++) { a.push(i); } for (var k in o) "
                   "trace(k); while (i-- > 0) { if (i == 1) continue; } do { i++; } while (i < 2);\n"
                   "switch (a.length) { case 3: trace('3'); break; default: trace('?'); }"));
    put("script_compiler", "objects",
        text_bytes("_root.onEnterFrame = function() { this._x += 1; delete this.onEnterFrame; };\n"
                   "with (_root) { gotoAndStop(2); } try { throw new Error('e'); } catch (e) { trace(e); } "
                   "finally { trace(typeof e); }\nvar s = \"\uAC15\ub0a8\" + (1 < 2 ? 'y' : 'n') + (3 & 5 | 1 ^ 2);"
                   "\nx = y = -~!z; tellTarget('/c') { play(); } eval('a.b')[0] = new Date().getTime();"));
    // content_description: a movie description as the content builder reads it.
    put("content_description", "screens",
        text_bytes("movie width=240 height=320 rate=12 background=#F2F4F7 version=8\n"
                   "shape bg\n  rect x=0 y=0 w=240 h=320 fill=vgradient(#3A7BDB,#1D4E9E)\nend\n"
                   "shape face\n  roundrect x=0 y=0 w=100 h=40 r=8 fill=#FFFFFF stroke=1,#C5CEDB\nend\n"
                   "button press\n  up,over,hit symbol=face\n  down symbol=bg\nend\n"
                   "text label x=0 y=0 w=100 h=20 font=NanumGothic size=12 color=#1B2A41 align=center noselect\n"
                   "sprite panel\n  place press depth=1 name=btn x=10 y=10\n  place label depth=2 name=label\nend\n"
                   "place bg depth=1\nplace panel depth=2 name=panel x=20 y=40\nscript main.as\n"));

    // pellux_data_interface: the number mask (arguments 0, 4 and 5), the callbacks' fill and
    // count, then the native's arguments cut at zero bytes.
    auto data_call = [](std::initializer_list<uint8_t> head, const std::string& args) {
        Bytes out(head);
        out.insert(out.end(), args.begin(), args.end());
        return out;
    };
    using namespace std::string_literals;
    put("pellux_data_interface", "read",
        data_call({0x31, 0, 0, 2},
                  "0\0RouteInfo.Station\0Name^Line\0SS\0"
                  "3\0"
                  "0\0R"s));
    put("pellux_data_interface", "write",
        data_call({0x31, 0, 0, 1},
                  "0\0ArrivedAlarm_F\0Time^On\0SN\0"
                  "1\0"
                  "0\0A\0"
                  "07:30\0"
                  "1"s));
    put("pellux_data_interface", "delete_all",
        data_call({0x31, 0, 0x80, 0xFF},
                  "1\0*\0\0\0"
                  "9\0"
                  "2\0D"s));
    value_store_seeds();

    const std::string gangnam = "\xEA\xB0\x95\xEB\x82\xA8";    // 강남
    const std::string city_hall = "\xEC\x8B\x9C\xEC\xB2\xAD";  // 시청
    put("route_query", "route", text_bytes("mintime^" + gangnam + "^" + city_hall));
    put("route_query", "transfer", text_bytes("mintransfer^" + city_hall + "^" + gangnam));
    put("route_query", "initials", text_bytes("\xE3\x84\xB1\xE3\x84\xB4"));
    const std::string cp949 = to_cp949(gangnam + " " + city_hall + " ABC");
    put("cp949", "text", cat({3, 0}, text_bytes(cp949)));
    put("cp949", "terminated", cat({7, 1}, text_bytes(cp949)));
    for (const auto& [selector, path] :
         std::vector<std::pair<uint8_t, std::string>>{{0xFC, "ShortestPath_F.0.StationName"},
                                                      {0x40, "StationList_F.1"},
                                                      {2, "RecentStationList_F"},
                                                      {3, "FavorityList_F.ShortestPath_F"},
                                                      {0x80, "InitInfo_F.City"},
                                                      {0x10, "StationInfo_F.1"},
                                                      {2, "ShortestPathListInfo_F"}}) {
        put("data_interface_path", path, cat({selector}, text_bytes(path)));
    }
    put("data_interface_path", "set_alarm", cat({1}, text_bytes(std::string("ArrivedAlarm_F.Time") + '\0' + "07:30")));

    // Content commands: selector, then UTF-16 units (angle, alarm time) or code page 949 bytes.
    auto units = [](const std::u16string& text) {
        Bytes b;
        for (char16_t c : text) {
            b.push_back(static_cast<uint8_t>(c));
            b.push_back(static_cast<uint8_t>(c >> 8));
        }
        return b;
    };
    // lumiq-play's input files.
    put("input_script", "pointer_and_keys",
        text_bytes(
            R"([{"type": "MouseMove", "pos": [1.5, 2]}, {"type": "MouseDown", "pos": [3, 4], "btn": "Left"},)"
            R"( {"type": "KeyDown", "key": {"Char": "a"}}, {"type": "KeyUp", "key": "Tab"}, {"type": "Wait"}])"));
    put("input_script", "typing",
        text_bytes(R"([{"type": "TextInput", "codepoint": "\ud55c"}, {"type": "TextControl", "code": "Enter"},)"
                   R"( {"type": "TextControl", "code": "SelectAll"}, {"type": "ImePreedit", "text": "q"}])"));
    // Restrict texts and typed text as UTF-16 units; the first byte says how many units are rules.
    put("text_restrict", "range_and_caret", cat({4}, units(u"a-z^bAbc")));
    put("text_restrict", "escape_and_lone_surrogate", cat({2}, units(std::u16string(u"\\") + char16_t(0xD800) + u"a")));
    put("content_commands", "angle", cat({0}, units(u"270")));
    put("content_commands", "alarm_time", cat({1}, units(u"PM 07:45")));
    put("content_commands", "location", cat({2}, text_bytes(to_cp949("\xEB\xB6\x80\xEC\x82\xB0"))));  // 부산
    put("content_commands", "zoom", cat({3}, text_bytes("1.5")));

    // Target paths: a byte picking the starting clip and the split's version, then the path.
    const std::pair<uint8_t, const char*> target_paths[] = {
        {0x80, "_level0.a.b"},       {0x41, "/a/b:count"},  {0xA2, "../c/Box"}, {0x63, "_root.c.BOX"},
        {0x22, "_parent._parent.a"}, {0x07, "_level1/a/b"}, {0x89, "old.K"},    {0x00, "this.a.b.c.d"},
    };
    int path_seed = 0;
    for (const auto& [selector, path] : target_paths) {
        put("target_paths", "path_" + std::to_string(path_seed++), cat({selector}, text_bytes(path)));
    }

    // Content paths: a split byte (pattern before, name after), then the text.
    put("content_paths", "relative", cat({0}, text_bytes("sound/bell_01.mp3")));
    put("content_paths", "backslashes", cat({0}, text_bytes("data\\StationInfo.zip")));
    put("content_paths", "escape", cat({0}, text_bytes("images/../../etc/passwd")));
    put("content_paths", "pattern", cat({6}, text_bytes("*.pkg?Bell_Chime.pkg")));

    // Input-event lists of the headless player and the program's headless form.
    put("input_script", "taps",
        text_bytes("[{\"type\": \"MouseMove\", \"pos\": [240, 530]}, {\"type\": \"MouseDown\", \"pos\": "
                   "[240, 530], \"btn\": \"Left\"}, {\"type\": \"MouseUp\", \"pos\": [240, 530]}, "
                   "{\"type\": \"Wait\"}]"));
    put("input_script", "keys_and_text",
        text_bytes("[{\"type\": \"KeyDown\", \"key\": {\"Char\": \"a\"}}, {\"type\": \"KeyUp\", "
                   "\"key\": \"F1\"}, {\"type\": \"TextInput\", \"codepoint\": \"\\u3145\"}, "
                   "{\"type\": \"TextInput\", \"codepoint\": 12615}]"));

    // Script strings: a bounds byte, then the text.
    put("script_strings", "utf8", cat({0x09}, text_bytes(gangnam + "역 A&B <x> 100%")));
    put("script_strings", "cp949", cat({0xF5}, text_bytes(cp949)));
    put("script_strings", "escapes", cat({0x03}, text_bytes("a%20b%EA%B0%80+c&amp;&lt;&#65;&#xAC00;&bogus;")));
    put("script_strings", "numbers", cat({0x10}, text_bytes(" -0x1F.5e3")));

    // Registry values read at start-up: selector (key), name length and UTF-16 units, type, u16
    // length and data. Keys: 0 start-up settings, 1 recent searches of the capital area, 2 the
    // alarm store, 3 alarm 1, 5 the ringer sound, 6 the device volume; selector bit 7 names an
    // alarm key after the value name.
    Bytes registry;
    auto value = [&](uint8_t selector, const std::u16string& name, uint8_t type, const Bytes& bytes) {
        registry.push_back(selector);
        registry.push_back(static_cast<uint8_t>(name.size()));
        for (char16_t c : name) {
            registry.push_back(static_cast<uint8_t>(c));
            registry.push_back(static_cast<uint8_t>(c >> 8));
        }
        registry.push_back(type);
        registry.push_back(static_cast<uint8_t>(bytes.size()));
        registry.push_back(static_cast<uint8_t>(bytes.size() >> 8));
        registry.insert(registry.end(), bytes.begin(), bytes.end());
    };
    // A REG_SZ value: the units and their zero.
    auto utf16 = [&units](const std::u16string& text) {
        Bytes b = units(text);
        b.push_back(0);
        b.push_back(0);
        return b;
    };
    constexpr uint8_t kSz = 1;
    constexpr uint8_t kDword = 4;
    value(0, u"\uC9C0\uC5ED", kDword, {5, 0, 0, 0});                       // 지역 (city)
    value(0, u"\uC90C\uBC30\uC728", kSz, utf16(u"3"));                     // 줌배율 (zoom)
    value(1, u"00", kSz, utf16(u"\uAC15\uB0A8 \uC2DC\uCCAD 12 1350 25"));  // 강남 시청
    value(1, u"01", kSz, utf16(u"\uC2DC\uCCAD"));
    value(3, u"Hour", kDword, {7, 0, 0, 0});
    value(3, u"Use", kDword, {1, 0, 0, 0});
    value(3, u"Name", kSz, utf16(u"wake"));
    value(0x80, u"17", kDword, {23, 0, 0, 0});
    value(5, u"", kSz, utf16(u"*none*"));             // the ringer sound (unnamed: the reader's value)
    value(6, u"", kDword, {0x33, 0x33, 0x33, 0x33});  // the device volume
    put("registry_startup", "settings_recent_alarms", registry);
    registry_file_seed();

    // Rasterizer edges: quality byte, then 16-byte records (six i16, flags, two fills, kind).
    Bytes edges = {2};
    const int16_t records[3][6] = {{10, 10, 60, 10, 60, 80}, {60, 80, 30, 120, 10, 10}, {0, -4000, 3000, 200, 5, 4200}};
    for (const auto& r : records) {
        const size_t at = edges.size();
        edges.resize(at + 16);
        std::memcpy(&edges[at], r, 12);
        edges[at + 12] = 0;  // raw positions, curve
        edges[at + 13] = 1;
        edges[at + 14] = 0;
        edges[at + 15] = 1;
    }
    put("rasterizer", "curves", edges);

    // Drawing commands: quality, flags, a matrix (unused with flags bit 1 clear), then 17-byte ops.
    Bytes draw(26, 0);
    draw[0] = 1;
    auto op = [&](uint8_t code, std::initializer_list<int32_t> v) {
        draw.push_back(code);
        int32_t four[4] = {0, 0, 0, 0};
        int i = 0;
        for (int32_t x : v) four[i++] = x;
        for (int32_t x : four)
            for (int k = 0; k < 4; ++k) draw.push_back(static_cast<uint8_t>(static_cast<uint32_t>(x) >> (8 * k)));
    };
    op(5, {40, 0xFF, static_cast<int32_t>(0xFF0000FFu), 0});
    op(3, {0x00FF00, 100, 0, 0});
    op(0, {20, 20});
    op(1, {300, 20});
    op(2, {400, 200, 20, 300});
    op(4, {});
    put("draw_commands", "fill_and_stroke", draw);

    // URL resolution: URL, a zero byte, the base; the last byte picks the extension rule.
    const auto url_seed = [](const std::string& url, const std::string& base, uint8_t rule) {
        Bytes b = text_bytes(url);
        b.push_back(0);
        const Bytes tail = text_bytes(base);
        b.insert(b.end(), tail.begin(), tail.end());
        b.push_back(rule);
        return b;
    };
    put("url_resolve", "relative", url_seed("../x.swf", "http://h/a/b/c.swf", 0));
    put("url_resolve", "dots", url_seed("./.x", "content/menu.kpx", 1));
    // Variables as loadVariables and LoadVars.decode read them.
    put("variables_decode", "pairs", text_bytes("&a=1&b=two+words%26&=skip&c&d=%4"));
    // XML text: the first byte picks subtitle mode (bit 0) and ignoreWhite (bit 1).
    put("xml_document", "document",
        cat({2}, text_bytes("<?xml version=\"1.0\"?><!DOCTYPE a><a x='1'>t<![CDATA[c]]><b/>\n</a>")));
    put("xml_document", "subtitles",
        cat({1}, text_bytes("<SAMI><BODY><SYNC Start=0><P Class=KR>one<SYNC Start=10>two</BODY></SAMI></x>")));
    // htmlText: the first byte picks the field's switches (bit 0 UTF-8 strings, bit 1 condenseWhite,
    // bit 2 word wrap, bit 3 read-only, bit 4 password, bits 5..6 wordWrapUnit).
    put("html_text", "paragraphs",
        cat({0x45}, text_bytes("<p>a</p> <p>b<br>c<sbr>d</p>x<li>y</li><p><p>z</p></p>\r\n<p align=\"right\">e")));
    put("html_text", "formats",
        cat({0x03}, text_bytes("<font face=\"_sans\" size=\"20\" color=\"#FF0000\" letterspacing=\"2\" "
                               "kerning=\"1\">a<b>b<i>c<u>d</u></i></b></font><a href=\"asfunction:f,1\" "
                               "target=\"_t\">link</a><img width=\"20\" height=\"10\">&#xAC00;&lt;&bogus")));
    put("html_text", "code_page",
        cat({0x10}, text_bytes("<p>&#xAC15;&#xB0A8; \xB0\xAD\xB3\xB2</p><font size=\"99999\">")));

    if (argc >= 3) {
        int n = 0;
        for (const auto& entry : fs::recursive_directory_iterator(argv[2])) {
            if (!entry.is_regular_file() || entry.path().extension() != ".xml" || n >= 4) continue;
            const Bytes xml = read_file(entry.path());
            const std::string name = "station_" + std::to_string(n++);
            put("xml_tokenizer", name, cat({0}, xml));
            put("station_archive", name, cat({1}, xml));
        }
        put("xml_tokenizer", "html",
            cat({1}, text_bytes("<p align=\"left\"><font face=\"_sans\" size=\"12\">a&amp;b"
                                "<b>bold</b><br/></font></p>")));
    }
    if (argc >= 4) put("station_archive", "archive", read_file(argv[3]));
    return 0;
}
