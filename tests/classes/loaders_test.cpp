// Loads that content starts, played through the wired player: LoadVars from files of the content
// folder (with the byte-order and decoding rules), network URLs that fail instead of hanging,
// SharedObject stored by one player and read by the next, URL resolution and variable decoding.
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "classes/filereference_class.h"
#include "classes/sound_data.h"
#include "classes/sharedobject_class.h"
#include "player/host_shims.h"
#include "player/import_load.h"
#include "player/movie_stream.h"
#include "player/stage_context.h"
#include "player/tag_loop.h"
#include "player/player.h"
#include "player/url_request.h"
#include "player/url_resolve.h"
#include "runtime/heap.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/script_object.h"
#include "runtime/script_string.h"
#include "script_compiler.h"
#include "support/content_player.h"
#include "support/swf_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Traces = std::vector<std::string>;

// The host's files and keyed data store, shared by every player of a test (a new player sees what
// the previous one saved). The callbacks take the player only, so the store is reached globally.
struct HostStore {
    std::map<std::string, Bytes> files;
    std::map<std::string, Bytes> data;  // key -> blob (type 1 and type 0 alike)
    std::vector<std::string> opened;
    size_t saves = 0;  // blobs handed to the store
    // A store that holds at most this many bytes of shared objects refuses a larger one for room.
    size_t room = SIZE_MAX;
    FakeHost* host = nullptr;
    std::function<void(const std::string& path)> on_open;  // called before a file is opened
};
HostStore* g_store = nullptr;

struct OpenFile {
    Bytes bytes;
    size_t pos = 0;
    std::string written_path;  // set for a file opened for writing: stored at close
};

void* open_file(lqCore*, const char* path, int32_t mode) {
    g_store->opened.push_back(path);
    if (g_store->on_open) g_store->on_open(path);
    if (mode == 0) {
        g_store->files[path] = Bytes{};  // creating for writing empties it, as a real file system does
        return new OpenFile{Bytes{}, 0, path};
    }
    auto it = g_store->files.find(path);
    if (it == g_store->files.end()) return nullptr;
    return new OpenFile{it->second, 0, ""};
}
uint32_t write_file(lqCore*, void* f, const uint8_t* bytes, uint32_t count) {
    auto* o = static_cast<OpenFile*>(f);
    o->bytes.insert(o->bytes.end(), bytes, bytes + count);
    return count;
}
uint32_t file_size(lqCore*, void* f) { return static_cast<uint32_t>(static_cast<OpenFile*>(f)->bytes.size()); }
int32_t seek_file(lqCore*, void* f, int32_t, int32_t) {
    static_cast<OpenFile*>(f)->pos = 0;
    return 1;
}
uint32_t read_file(lqCore*, void* f, uint8_t* buffer, uint32_t count) {
    auto* o = static_cast<OpenFile*>(f);
    const size_t n = std::min<size_t>(count, o->bytes.size() - o->pos);
    if (n != 0) std::memcpy(buffer, o->bytes.data() + o->pos, n);
    o->pos += n;
    return static_cast<uint32_t>(n);
}
void close_file(lqCore*, void* f) {
    auto* o = static_cast<OpenFile*>(f);
    if (!o->written_path.empty()) g_store->files[o->written_path] = o->bytes;
    delete o;
}
void load_data(lqCore*, const char* key, _lqHALFileDataType, uint8_t** out, int32_t* size) {
    auto it = g_store->data.find(key);
    if (it == g_store->data.end()) return;
    const HostSeam* seam = g_store->host->seam();
    auto* block = static_cast<uint8_t*>(seam->memory_alloc(seam->context, it->second.size() + 1));
    if (!it->second.empty()) std::memcpy(block, it->second.data(), it->second.size());
    *out = block;
    *size = static_cast<int32_t>(it->second.size());
}
void save_data(lqCore* player, const char* key, _lqHALFileDataType type, const uint8_t* bytes, int32_t size) {
    // As the host contract asks: a download keeps what is stored under its name.
    if (type == LQ_DATA_DOWNLOAD && g_store->data.count(key) != 0) {
        host_refuse_data_save(player);
        return;
    }
    ++g_store->saves;
    if (type == LQ_DATA_SHARED_OBJECT) {
        size_t held = 0;
        for (const auto& [name, blob] : g_store->data) held += name != key ? blob.size() : 0;
        if (held + size_t(size) > g_store->room) {
            host_refuse_data_save(player, HOST_DATA_NO_ROOM);
            return;
        }
    }
    g_store->data[key] = Bytes(bytes, bytes + size);
}

// A one-frame movie running `source` in its frame.
Bytes movie_of(const std::string& source) {
    const ascript::CompileResult code = ascript::compile_script(source, "t.as");
    EXPECT_TRUE(code.ok) << code.error.text();
    fixture::SwfHeader h;
    h.version = 8;
    h.frame_count = 1;
    fixture::SwfWriter w(h);
    w.raw(fixture::TagWriter(8).do_action(code.code).bytes());
    w.show_frame();
    w.end();
    return w.finish();
}

class LoadersTest : public ::testing::Test {
protected:
    LoadersTest() { g_store = &store_; }
    ~LoadersTest() override {
        close();  // the stage saves its shared objects into the store as it closes
        g_store = nullptr;
    }

    // A new player (the previous one closed first) playing one frame of script from `url`.
    Traces play(const std::string& source, const std::string& url = "content/menu.swf", int steps = 1,
                size_t heap_bytes = size_t{8} << 20) {
        player_.reset();
        player_ = std::make_unique<fixture::ContentPlayer>(heap_bytes);
        store_.host = &player_->host();
        PlayerCallbacks& cb = player_->player()->callbacks;
        cb.open_file = open_file;
        cb.get_file_size = file_size;
        cb.seek_file = seek_file;
        cb.read_file = read_file;
        cb.close_file = close_file;
        cb.write_file = write_file;
        cb.load_data = load_data;
        cb.save_data = save_data;
        EXPECT_EQ(player_->open(movie_of(source)), 0);
        if (before_steps_) before_steps_();
        movie_set_url(player_->root_movie(), url.c_str(), player_->player());
        Traces out;
        for (int i = 0; i < steps; ++i) {
            player_->step();
            for (auto& t : player_->take_traces()) out.push_back(t);
        }
        return out;
    }
    void close() {
        player_.reset();
        store_.host = nullptr;
    }

    HostStore store_;
    std::unique_ptr<fixture::ContentPlayer> player_;
    std::function<void()> before_steps_;
};

TEST_F(LoadersTest, LoadVarsReadsAFileOfTheMovieFolderWithTheDecodeRules) {
    store_.files["content/vars.txt"] = Bytes{'a', '=', '1', '&', 'b', '=', 't', 'w', 'o', '+', 'w', 'o',
                                             'r', 'd', 's', '%', '2', '6', '&', '=', 'x', '&', 'c'};
    const Traces t = play(R"(
        var lv = new LoadVars();
        lv.onLoad = function(ok) {
            trace("load " + ok + " " + this.a + "|" + this.b + "|" + (this.c === "") + " " + this.textEncoding);
            trace(this.getBytesLoaded() + "/" + this.getBytesTotal());
        };
        trace("before " + lv.getBytesTotal());
        lv.load("vars.txt");
        trace("after");
    )",
                          "content/menu.swf", 2);
    ASSERT_EQ(store_.opened, (std::vector<std::string>{"content/vars.txt"}));
    EXPECT_EQ(t, (Traces{"before undefined", "after", "load true 1|two words&|true Native", "23/23"}));
}

TEST_F(LoadersTest, LoadedTextByteOrderMarks) {
    // The same variables in UTF-8 with its mark and in UTF-16 of both orders.
    store_.files["content/u8.txt"] = Bytes{0xEF, 0xBB, 0xBF, 'a', '=', 0xC3, 0xA9};
    store_.files["content/le.txt"] = Bytes{0xFF, 0xFE, 'a', 0, '=', 0, 0xE9, 0};
    store_.files["content/be.txt"] = Bytes{0xFE, 0xFF, 0, 'a', 0, '=', 0, 0xE9};
    const Traces t = play(R"(
        var names = ["u8.txt", "le.txt", "be.txt"];
        for (var i = 0; i < 3; i++) {
            var lv = new LoadVars();
            lv.onLoad = function(ok) { trace(ok + " " + this.textEncoding + " " + this.a.length + " " + this.a.charCodeAt(0)); };
            lv.load(names[i]);
        }
    )",
                          "content/menu.swf", 2);
    EXPECT_EQ(t, (Traces{"true UTF8 1 233", "true UTF16LE 1 233", "true UTF16BE 1 233"}));
}

TEST_F(LoadersTest, MissingFilesAndNetworkUrlsReportFailure) {
    const Traces t = play(R"(
        var a = new LoadVars();
        a.onLoad = function(ok) { trace("missing " + ok + " " + this.loaded); };
        a.load("nothing.txt");
        var b = new LoadVars();
        b.onLoad = function(ok) { trace("net " + ok); };
        b.load("http://example.invalid/x.txt");
        var c = new LoadVars();
        c.onData = function(text) { trace("data " + text); delete c; delete this.onData; };
        c.load("https://example.invalid/y");
    )",
                          "content/menu.swf", 2);
    EXPECT_EQ(t, (Traces{"missing false false", "net false", "data undefined"}));
    // The network URLs were never opened as files.
    EXPECT_EQ(store_.opened, (std::vector<std::string>{"content/nothing.txt"}));
}

TEST_F(LoadersTest, LoadVarsDecodeAndToString) {
    const Traces t = play(R"(
        var lv = new LoadVars();
        lv.decode("&x=1&&y=%41%4&=skip&z");
        trace(lv.x + "," + lv.y + "," + (lv.z === "") + "," + lv.toString());
        var e = new LoadVars();
        trace("[" + e.toString() + "] " + e.contentType);
    )");
    EXPECT_EQ(t, (Traces{"1,A%4,true,z=&y=A%254&x=1", "[] application/x-www-form-urlencoded"}));
}

// Writing variables or attributes out calls each value's toString, which may delete members of
// the table being written: every member present when the write began is written, none is read
// after it went.
TEST_F(LoadersTest, ToStringThatDeletesMembersWhileTheyAreWritten) {
    const Traces t = play(R"(
        var lv = new LoadVars();
        lv.a = "1";
        lv.b = {toString: function() { delete lv.a; delete lv.b; delete lv.c; return "B"; }};
        lv.c = "3";
        trace(lv.toString() + " " + (lv.b === undefined));
        var x = new XML("<e p='1' q='2'/>");
        var n = x.firstChild;
        n.attributes.q = {toString: function() { delete n.attributes.p; delete n.attributes.q; return "Q"; }};
        trace(x.toString() + " " + x.toString());
        var d = new XML("<r xmlns:k='u'><c/></r>");
        var r = d.firstChild;
        r.attributes["xmlns:k"] = {toString: function() { delete r.attributes["xmlns:k"]; return "u"; }};
        trace(r.firstChild.getPrefixForNamespace("u") + " " + r.firstChild.getPrefixForNamespace("u"));
    )");
    EXPECT_EQ(t, (Traces{"c=3&b=B&a=1 true", "<e p=\"1\" q=\"Q\" /> <e />", "k null"}));
}

TEST_F(LoadersTest, SharedObjectWrittenByOnePlayerIsReadByTheNext) {
    const Traces first = play(R"(
        var so = SharedObject.getLocal("prefs");
        trace(so.getSize());
        so.data.count = 3;
        so.data.list = [1, "two"];
        so.data.self = so.data;
        trace(so == SharedObject.getLocal("prefs"));
        trace(so == SharedObject.getLocal("Prefs"));
        var root = SharedObject.getLocal("prefs", "/");
        root.data.flag = true;
        root.data.doc = new XML("<a k='v'>t</a>");
        trace(root.flush());
    )",
                              "content/menu.kpx");
    EXPECT_EQ(first, (Traces{"0", "true", "false", "true"}));
    EXPECT_EQ(store_.data.count("prefs"), 1u);
    // Closing the stage saves what was never flushed.
    close();
    EXPECT_EQ(store_.data.count("menu_prefs"), 1u);
    EXPECT_EQ(store_.data.count("menu_Prefs"), 1u);
    EXPECT_EQ(store_.data["menu_Prefs"].size(), 0u);  // nothing to store: an empty blob

    const Traces second = play(R"(
        var so = SharedObject.getLocal("prefs");
        trace(so.data.count + " " + so.data.list[1] + " " + (so.data.self == so.data) + " " + (so.getSize() > 8));
        trace(SharedObject.getLocal("x", "/").data.flag + " " + SharedObject.getLocal("prefs", "/").data.flag);
        var doc = SharedObject.getLocal("prefs", "/").data.doc;
        trace((doc instanceof XML) + " " + doc.toString() + " " + doc.firstChild.attributes.k);
        so.clear();
        trace(so.getSize() + " " + so.data.count);
        so.flush();
    )",
                               "other/menu.swf");
    EXPECT_EQ(second, (Traces{"3 two true true", "undefined true", "true <a k=\"v\">t</a> v", "0 undefined"}));
    close();
    EXPECT_EQ(store_.data["menu_prefs"].size(), 0u);
}

// Closing the stage saves each open shared object whose blob is not the one its last flush
// handed the store: content that flushed thousands of objects past the store's bound does not
// have each of them refused once more when the player is deleted, outside every host call.
// A shared object the store refused for room is handed over again at the close only when the
// store may have room for it by then: it kept a save since, or the object's blob is smaller. A
// flood of objects flushed past the bound is not written out and refused once more.
TEST_F(LoadersTest, ClosingHandsOverARefusedObjectOnlyWhenTheStoreMayHaveRoom) {
    struct Case {
        const char* name;
        const char* after;  // script after the two objects were refused
        size_t saves_at_close;
    };
    const Case cases[] = {
        {"NothingChanged", "", 0},
        {"AnotherSaveKept", "SharedObject.getLocal(\"tiny\").flush();", 2},
        {"TheBlobShrank", "a.data.s = \"small\";", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        close();
        store_.data.clear();
        store_.room = 2000;
        const Traces t = play(std::string(R"(
            var s = "x"; while (s.length < 4000) s = s + s;
            var a = SharedObject.getLocal("a"); a.data.s = s; trace(a.flush());
            var b = SharedObject.getLocal("b"); b.data.s = s; trace(b.flush());
        )") + c.after);
        EXPECT_EQ(t, (Traces{"false", "false"}));
        const size_t before = store_.saves;
        close();
        EXPECT_EQ(store_.saves - before, c.saves_at_close);
    }
}

TEST_F(LoadersTest, ClosingSavesOnlyTheSharedObjectsChangedSinceTheirLastFlush) {
    const Traces t = play(R"(
        for (var i = 0; i < 200; i++) {
            var so = SharedObject.getLocal("so" + i);
            so.data.n = i;
            so.flush();
        }
        SharedObject.getLocal("so7").data.n = "changed";
        SharedObject.getLocal("so8").data.n = 8;
        SharedObject.getLocal("never").data.n = 1;
        SharedObject.getLocal("empty");
        trace("done");
    )");
    EXPECT_EQ(t, (Traces{"done"}));
    EXPECT_EQ(store_.saves, 200u);
    close();
    // so7 changed, "never" and "empty" were never flushed; so8 holds what its flush stored.
    EXPECT_EQ(store_.saves, 203u);
    const std::vector<std::string> want = {"menu_so7", "menu_never", "menu_empty"};
    for (const std::string& key : want) EXPECT_EQ(store_.data.count(key), 1u) << key;
    EXPECT_EQ(store_.data["menu_empty"].size(), 0u);
    // The changed one reads back as it was at the close.
    const Traces again =
        play(R"(trace(SharedObject.getLocal("so7").data.n + " " + SharedObject.getLocal("so8").data.n);)");
    EXPECT_EQ(again, (Traces{"changed 8"}));
}

// The open objects are found again by their keys however many are open: the index that finds
// them doubles as they outnumber its buckets (64, 128, 256, ...) and keeps every one it held.
TEST_F(LoadersTest, EveryOpenSharedObjectIsFoundAgainAsTheIndexGrows) {
    const Traces t = play(R"(
        var open = [];
        for (var i = 0; i < 600; i++) open[i] = SharedObject.getLocal("so" + i);
        var lost = 0;
        for (var i = 0; i < 600; i++) if (SharedObject.getLocal("so" + i) != open[i]) lost++;
        trace(lost);
    )");
    EXPECT_EQ(t, (Traces{"0"}));
}

TEST_F(LoadersTest, SharedObjectIgnoresABlobThatDoesNotRead) {
    store_.data["menu_bad"] = Bytes{'P', 'X', 'S', 9, 1, 0, 0, 0, 5, 0};
    store_.data["menu_cut"] = Bytes{'P', 'X'};
    const Traces t = play(R"(
        trace(SharedObject.getLocal("bad").getSize() + " " + SharedObject.getLocal("cut").getSize());
    )");
    EXPECT_EQ(t, (Traces{"0 0"}));
}

struct ResolveCase {
    const char* url;
    const char* base;
    UrlExtensionRewrite rewrite;
    const char* expected;
    bool local;
};

TEST(UrlResolve, Table) {
    const ResolveCase cases[] = {
        {"../x.swf", "http://h.example/a/b/c.swf", URL_KEEP_EXTENSION, "http://h.example/a/x.swf", true},
        {"/x.swf", "http://h.example/a/b/c.swf", URL_KEEP_EXTENSION, "http://h.example/x.swf", true},
        {"./x.swf", "http://h.example/a/b/c.swf", URL_KEEP_EXTENSION, "http://h.example/a/b/x.swf", true},
        {"../../../../x", "http://h.example/a/c.swf", URL_KEEP_EXTENSION, "http://h.example/x", true},
        {"x", "http://h.example", URL_KEEP_EXTENSION, "http://h.example/x", true},
        {"vars.txt  \r\n", "content/menu.kpx", URL_KEEP_EXTENSION, "content/vars.txt", true},
        {"next.swf", "content/menu.kpx", URL_SWF_TO_KPX, "content/next.kpx", true},
        {"next.KPX", "content/menu.swf", URL_KPX_TO_SWF, "content/next.swf", true},
        {"file://abs/x.txt", "content/menu.swf", URL_KEEP_EXTENSION, "file://abs/x.txt", true},
        {"", "content/menu.swf", URL_KEEP_EXTENSION, "", true},
        {"x.txt", nullptr, URL_KEEP_EXTENSION, "x.txt", false},
        {"x.txt", "menu.swf", URL_KEEP_EXTENSION, "x.txt", true},
        {"a/../b", "/d/e/m.swf", URL_KEEP_EXTENSION, "/d/e/a/../b", true},
        {"../x", "/d/e/m.swf", URL_KEEP_EXTENSION, "/d/x", true},
        // A leading dot that starts neither "./" nor "../" is part of the name.
        {".x", "content/menu.swf", URL_KEEP_EXTENSION, "content/.x", true},
        {"..", "content/menu.swf", URL_KEEP_EXTENSION, "content/..", true},
        {"./.", "content/menu.swf", URL_KEEP_EXTENSION, "content/.", true},
        {"..//x", "a//b/m.swf", URL_KEEP_EXTENSION, "a//b//x", true},
    };
    static uint8_t block[1 << 20];
    EngineHeap* heap = heap_init(block, sizeof block);
    ASSERT_NE(heap, nullptr);
    for (const ResolveCase& c : cases) {
        const UrlResolution r = url_resolve(c.url, c.base, c.rewrite, heap);
        ASSERT_NE(r.url, nullptr) << c.url;
        EXPECT_STREQ(r.url, c.expected) << c.url << " against " << (c.base ? c.base : "(none)");
        EXPECT_EQ(r.local != 0, c.local) << c.url;
        heap_free_block(r.url);
    }
}

}  // namespace

namespace {

// XML documents made and read by script: each row is one script expression's text.
struct XmlCase {
    const char* script;
    const char* expected;
};

TEST_F(LoadersTest, XmlParseAndToStringTable) {
    const XmlCase cases[] = {
        {R"(new XML("<a x='1' y=\"q&quot;\"><b/>t&amp;u<![CDATA[<c>]]>v</a>").toString())",
         "<a x=\"1\" y=\"q&quot;\"><b />t&amp;u&lt;c&gt;v</a>"},
        {R"(new XML("<a>t<![CDATA[c]]>u</a>").firstChild.childNodes.length)", "3"},
        {R"(new XML("<r><a/>\n<b/></r>").firstChild.childNodes.length)", "3"},
        {R"((function(){ var x = new XML(); x.ignoreWhite = true; x.parseXML("<r> <a/>\n<b/> </r>");
             return x.firstChild.childNodes.length + " " + x.toString(); })())",
         "2 <r><a /><b /></r>"},
        // The ignoreWhite getter runs once the old children are gone: the childNodes it reads is the
        // document's one array, empty then, and filled by the parse.
        {R"((function(){ var x = new XML("<a/>"); var k = x.childNodes, g; x.addProperty("ignoreWhite",
             function(){ g = x.childNodes; return g.length == 0; }, null); x.parseXML("<b/> <c/>");
             return (g == k) + " " + (x.childNodes == k) + " " + k.length; })())",
         "true true 2"},
        {R"((function(){ var x = new XML("<a/>"), g; x.addProperty("ignoreWhite",
             function(){ g = x.childNodes; return false; }, null); x.parseXML("<b/><c/>");
             return (x.childNodes == g) + " " + g.length; })())",
         "true 2"},
        {R"((function(){ var x = new XML("<a/>"); x.xmlDecl = "<?xml version=\"1.0\"?>"; x.docTypeDecl = "<!DOCTYPE a>";
             return x.toString(); })())",
         "<?xml version=\"1.0\"?><!DOCTYPE a><a />"},
        {R"((function(){ var x = new XML("<a></a>"); x.firstChild.appendChild(x.createTextNode(""));
             x.firstChild.appendChild(new XMLNode(3, "")); return x.toString(); })())",
         "<a></a>"},
        {R"((function(){ var x = new XML("<a><b/></a>"); var t = x.firstChild; t.appendChild(x.createTextNode(" "));
             return t.toString(); })())",
         "<a><b /> </a>"},
        {R"(new XML("<a><b></a>").status)", "-9"},
        {R"(new XML("<a></b>").status)", "-10"},
        {R"(new XML("<a><!-- x</a>").status)", "-5"},
        {R"((function(){ var x = new XML("<a></b>"); x.parseXML(""); return x.status; })())", "-10"},
        {R"((function(){ var x = new XML(); x.type = "sami"; var a = x.type; x.type = "x"; return a + x.type; })())",
         "SAMIXML"},
        {R"((function(){ var x = new XML("<p:a xmlns:p='u'><b/></p:a>"); return x.firstChild.firstChild.getNamespaceForPrefix("p"); })())",
         "u"},
        {R"((function(){ var a = new XML("<p:a xmlns:p='u'/>").firstChild; return a.prefix + "|" + a.localName + "|" + a.namespaceURI + "|" + a.getPrefixForNamespace("u"); })())",
         "p|a|u|p"},
        {R"((function(){ var x = new XML("<a id='1'><b id='2'/></a>"); return x.idMap["2"].nodeName + x.idMap["1"].nodeName; })())",
         "ba"},
        {R"(new XML("<a><b>t</b></a>").firstChild.cloneNode(true).toString())", "<a><b>t</b></a>"},
        {R"(new XML("<a><b>t</b></a>").firstChild.cloneNode(false).toString())", "<a />"},
        {R"((function(){ var n = new XMLNode(1, "e"); n.attributes.k = "v"; return n.toString() + n.nodeType; })())",
         "<e k=\"v\" />1"},
    };
    std::string script;
    for (const XmlCase& c : cases) script += std::string("trace(") + c.script + ");\n";
    const Traces t = play(script);
    ASSERT_EQ(t.size(), sizeof cases / sizeof cases[0]);
    for (size_t i = 0; i < t.size(); ++i) EXPECT_EQ(t[i], cases[i].expected) << cases[i].script;
}

TEST_F(LoadersTest, XmlTreeEditsKeepOneTree) {
    const Traces t = play(R"(
        var x = new XML("<r><a/><b/></r>");
        var r = x.firstChild, a = r.firstChild, b = r.lastChild;
        var kids = r.childNodes;
        a.appendChild(r);                 // r is a's parent: a cycle, refused
        a.appendChild(a);                 // itself: refused
        trace(r.parentNode == x ? "kept" : "moved");
        r.insertBefore(b, a);             // b is a child already: nothing
        r.insertBefore(new XMLNode(1, "c"), b);
        trace(kids == r.childNodes ? "same" : "new");
        trace(kids[0].nodeName + kids[1].nodeName + " " + x.toString());
        b.removeNode();
        trace(kids.length + " " + (b.parentNode == null) + " " + x.toString());
        var other = new XML("<o/>");
        other.firstChild.appendChild(a);
        trace(x.toString() + " " + other.toString() + " " + r.hasChildNodes());
    )");
    EXPECT_EQ(t, (Traces{"kept", "same", "ac <r><a /><c /><b /></r>", "2 true <r><a /><c /></r>",
                         "<r><c /></r> <o><a /></o> true"}));
}

TEST_F(LoadersTest, XmlSubtitles) {
    const Traces t = play(R"(
        var x = new XML();
        x.parseXML("<SAMI><BODY><SYNC Start=0><P Class=KR>one<SYNC Start=10>two<SYNC Start=20>three</BODY></SAMI>");
        var body = x.firstChild.firstChild;
        trace(x.status + " " + body.nodeName + " " + body.childNodes.length);
        trace(body.childNodes[0].firstChild.nodeValue + "|" + body.childNodes[2].firstChild.nodeValue);
        // End tags past the document's own level close nothing.
        x.parseXML("<SAMI><BODY><SYNC>a<SYNC>b</SYNC></SYNC></BODY></SAMI><SYNC>c");
        trace(x.childNodes.length + " " + x.firstChild.nodeName + " " + x.lastChild.nodeName);
    )");
    EXPECT_EQ(t, (Traces{"-9 BODY 3", "<P Class=KR>one|three", "2 SAMI SYNC"}));
}

TEST_F(LoadersTest, XmlDeepDocumentsNeedNoNativeStack) {
    const Traces t = play(R"(
        var s = "<a>";
        for (var i = 0; i < 14; i++) s += s;
        var x = new XML(s + "t");
        var n = x.firstChild, depth = 0;
        while (n.firstChild != null) { n = n.firstChild; depth++; }
        var text = x.toString();
        trace(x.status + " " + depth + " " + text.length + " " + x.firstChild.cloneNode(true).nodeName);
    )",
                          "content/menu.swf", 1, size_t{96} << 20);
    EXPECT_EQ(t, (Traces{"-9 16384 114689 a"}));
}

TEST_F(LoadersTest, XmlLoadsFromTheMovieFolder) {
    store_.files["content/doc.xml"] = Bytes{'<', 'a', '>', 'h', 'i', '<', '/', 'a', '>'};
    const Traces t = play(R"(
        var x = new XML();
        trace(x.getBytesTotal());
        x.onLoad = function(ok) { trace(ok + " " + this.loaded + " " + this.firstChild.firstChild.nodeValue + " " + this.getBytesTotal()); };
        x.load("doc.xml");
        var y = new XML();
        y.onLoad = function(ok) { trace("missing " + ok); };
        y.load("none.xml");
        var lv = new LoadVars();
        var z = new XML();
        z.onLoad = function(ok) { trace("z " + ok + " " + this.toString()); };
        lv.sendAndLoad("doc.xml", z);
    )",
                          "content/menu.swf", 2);
    EXPECT_EQ(t, (Traces{"undefined", "true true hi 9", "missing false", "z true <a>hi</a>"}));
}

}  // namespace

namespace {

TEST_F(LoadersTest, MovieClipLoaderEventsForAGoodAMissingAndACorruptFile) {
    store_.files["content/child.swf"] = movie_of("trace('child frame ' + this._name);");
    store_.files["content/corrupt.swf"] = Bytes{'F', 'W', 'S', 8, 200, 0, 0, 0, 1, 2, 3};
    const Traces t = play(R"(
        var mcl = new MovieClipLoader();
        var l = {};
        l.onLoadStart = function(c) { trace("start " + c._name); };
        l.onLoadProgress = function(c, n, total) { trace("progress " + c._name + " " + (n == total) + " " + (n > 20)); };
        l.onLoadComplete = function(c, status) { trace("complete " + c._name + " " + status); };
        l.onLoadError = function(c, error, status) { trace("error " + c._name + " " + error); };
        l.onLoadInit = function(c) { trace("init " + c._name); };
        trace(mcl.addListener(l) + " " + mcl.addListener(l) + " " + mcl._listeners.length);
        createEmptyMovieClip("good", 1);
        createEmptyMovieClip("missing", 2);
        createEmptyMovieClip("bad", 3);
        trace(mcl.loadClip("child.swf", good) + " " + mcl.loadClip("child.swf", "nothing"));
        mcl.loadClip("none.swf", missing);
        mcl.loadClip("corrupt.swf", bad);
    )",
                          "content/menu.swf", 4);
    // Data that is no movie ends in an error after it was read, and the player runs on.
    EXPECT_EQ(t, (Traces{"true true 1", "true false", "start good", "progress good true true", "complete good 0",
                         "error missing URLNotFound", "start bad", "progress bad true false",
                         "error bad LoadNeverCompleted", "child frame good", "init good"}));
    EXPECT_FALSE(player_is_aborted(player_->player()));
}

TEST_F(LoadersTest, ALoadCancelledByItsOwnHandlerFailsAfterItsRead) {
    store_.files["content/child.swf"] = movie_of("trace('child');");
    const Traces t = play(R"(
        var mcl = new MovieClipLoader();
        var l = {};
        var again = true;
        l.onLoadStart = function(c) {
            trace("start");
            // A second load into the same clip cancels the one being read right now.
            if (again) { again = false; mcl.loadClip("child.swf", c); }
        };
        l.onLoadError = function(c, e) { trace("error " + e); };
        l.onLoadComplete = function(c) { trace("complete"); };
        mcl.addListener(l);
        createEmptyMovieClip("box", 1);
        mcl.loadClip("child.swf", box);
    )",
                          "content/menu.swf", 3);
    EXPECT_EQ(t, (Traces{"start", "error LoadNeverCompleted", "start", "complete", "child"}));
}

// Requests are served in the order they were made, each with its events, while the queue is
// edited under the service: a load made again into the same clip takes the first out of the
// middle of the queue and then the newest off its end, and a completion that makes a request
// after the queue ran empty has it served in the same pass.
TEST_F(LoadersTest, QueuedLoadsAreServedInTheOrderMadeWithTheirEvents) {
    store_.files["content/child.swf"] = movie_of("stop();");
    store_.files["content/doc.xml"] = Bytes{'<', 'a', '/', '>'};
    store_.files["content/vars.txt"] = Bytes{'a', '=', '1'};
    const Traces t = play(R"(
        var mcl = new MovieClipLoader();
        mcl.addListener({
            onLoadStart: function(c) { trace("start " + c._name); },
            onLoadComplete: function(c) { trace("complete " + c._name); },
            onLoadError: function(c, e) { trace("error " + c._name + " " + e); }
        });
        var keep = {};
        function xml(name) {
            var x = new XML();
            x.onLoad = function(ok) {
                trace("xml " + name + " " + ok);
                if (name == "c") xml("late");
            };
            x.load("doc.xml");
            keep[name] = x;
        }
        xml("a");
        createEmptyMovieClip("m1", 1);
        mcl.loadClip("child.swf", m1);
        var lv = new LoadVars();
        lv.onLoad = function(ok) { trace("vars " + ok + " " + this.a); };
        lv.load("vars.txt");
        xml("b");
        createEmptyMovieClip("m2", 2);
        mcl.loadClip("child.swf", m2);
        mcl.loadClip("child.swf", m1);
        mcl.loadClip("child.swf", m1);
        xml("c");
        trace("queued");
    )",
                          "content/menu.swf", 2);
    EXPECT_EQ(
        t, (Traces{"error m1 URLNotFound", "error m1 URLNotFound", "queued", "xml a true", "vars true 1", "xml b true",
                   "start m2", "complete m2", "start m1", "complete m1", "xml c true", "xml late true"}));
}

// Movies join the stage's list by level: an automatic level goes to the end at once. The newest
// loaded movie going (its clip removed, its stream dropped at the next step) leaves an end that
// the next load joins, and a level below the automatic ones is still placed by its level.
TEST_F(LoadersTest, MoviesLoadAfterTheNewestLoadedMovieWent) {
    store_.files["content/child.swf"] = movie_of("trace('child ' + this + ' ' + this._url.substr(-9));");
    const Traces t = play(R"(
        createEmptyMovieClip("c1", 1).loadMovie("child.swf");
        createEmptyMovieClip("c2", 2).loadMovie("child.swf");
        var n = 0;
        this.onEnterFrame = function() {
            ++n;
            if (n == 2) c2.removeMovieClip();
            if (n == 4) {
                createEmptyMovieClip("c3", 3).loadMovie("child.swf");
                loadMovieNum("child.swf", 2);
            }
            if (n == 6) {
                trace(typeof(c1) + " " + typeof(c2) + " " + typeof(c3) + " " + typeof(_level2));
                delete this.onEnterFrame;
            }
        };
    )",
                          "content/menu.swf", 7);
    // Clips step newest first: the level's root is newer than c3's movie.
    EXPECT_EQ(t, (Traces{"child _level0.c2 child.swf", "child _level0.c1 child.swf", "child _level2 child.swf",
                         "child _level0.c3 child.swf", "movieclip undefined movieclip movieclip"}));
}

TEST_F(LoadersTest, LevelsAndClipsLoadMoviesAndVariables) {
    store_.files["content/child.swf"] = movie_of("trace('level child ' + this._name + ' ' + this.q);");
    store_.files["content/vars.txt"] = Bytes{'a', '=', '1', '&', 'b', '=', '2'};
    const Traces t = play(R"(
        loadMovieNum("child.swf?q=7", 1);
        createEmptyMovieClip("box", 1);
        box.onData = function() { trace("data " + this.a + this.b); };
        box.loadVariables("vars.txt");
        loadVariables("file://prefs?x=5&y=six", "");
        createEmptyMovieClip("store", 2);
        store.onData = function() { trace("no onData for the store"); };
        var n = 0;
        this.onEnterFrame = function() {
            if (++n == 2) { store.loadVariables("file://prefs"); }
            if (n == 3) { trace("store " + store.x + " " + store.y + " " + typeof(_level1)); unloadMovieNum(1); }
            if (n == 4) { trace("after unload " + typeof(_level1)); delete this.onEnterFrame; }
        };
    )",
                          "content/menu.swf", 5);
    EXPECT_EQ(t, (Traces{"data 12", "level child  7", "store 5 six movieclip", "after unload undefined"}));
    ASSERT_EQ(store_.data.count("prefs"), 1u);
    EXPECT_EQ(store_.data["prefs"], (Bytes{'x', '=', '5', '&', 'y', '=', 's', 'i', 'x', 0}));
}

// Functions defined by a movie that is then unloaded still run: their code is copied out before
// the movie's data goes, whatever functions came and went before (here the first and the last
// one the level made go first).
TEST_F(LoadersTest, FunctionsOfAnUnloadedLevelStillRun) {
    store_.files["content/child.swf"] = movie_of(
        "_global.fns = []; fns.push(function() { trace('a'); });"
        " fns.push(function() { trace('b'); }); fns.push(function() { trace('c'); });");
    const Traces t = play(R"(
        loadMovieNum("child.swf", 1);
        var n = 0;
        this.onEnterFrame = function() {
            if (++n == 2) { fns.shift(); }
            if (n == 3) { fns.pop(); }
            if (n == 4) { unloadMovieNum(1); }
            if (n == 5) { trace(typeof(_level1) + " " + fns.length); fns[0](); delete this.onEnterFrame; }
        };
    )",
                          "content/menu.swf", 6);
    EXPECT_EQ(t, (Traces{"undefined 1", "b"}));
    // The registry the copies are made from holds exactly the functions still alive: b alone.
    EXPECT_EQ(player_->player()->runtime.functions.count, 1u);
}

// A function that a function of an unloaded movie makes borrows its code from that function's
// private copy, and keeps running after the function that made it went.
TEST_F(LoadersTest, FunctionsMadeByAFunctionOfAnUnloadedMovieOutliveIt) {
    store_.files["content/child.swf"] = movie_of(
        "_global.outer = function(word) { return function() { trace('inner ' + word); }; };"
        " _global.early = outer('early');");
    const Traces t = play(R"(
        loadMovieNum("child.swf", 1);
        var n = 0;
        this.onEnterFrame = function() {
            if (++n == 2) { unloadMovieNum(1); }
            if (n == 3) { _global.late = outer("late"); delete _global.outer; }
            if (n == 4) {
                // New blocks of every small size take the place of whatever went.
                var junk = [];
                for (var i = 0; i < 3000; i++) junk.push(String(i * 7919) + "abcdefghijklmnopqrstuvwxyz".substr(0, i % 120));
                early(); late(); delete this.onEnterFrame;
            }
        };
    )",
                          "content/menu.swf", 4);
    EXPECT_TRUE(t.empty());
    // The maker is kept by its own prototype's constructor link only: a collection frees it.
    stage_collect_garbage(player_->player()->stage);
    player_->step();
    EXPECT_EQ(player_->take_traces(), (Traces{"inner early", "inner late"}));
}

// The same file packed as "CWS": the header, the unpacked length and the rest deflated.
Bytes packed_movie(const Bytes& plain) {
    uLongf size = compressBound(static_cast<uLong>(plain.size() - 8));
    Bytes out(8 + size);
    std::memcpy(out.data(), plain.data(), 8);
    out[0] = 'C';
    EXPECT_EQ(compress(out.data() + 8, &size, plain.data() + 8, static_cast<uLong>(plain.size() - 8)), Z_OK);
    out.resize(8 + size);
    return out;
}

// Functions keep running after the movie that defined them goes, whichever of several loaded
// movies goes first and whether the movie was packed (its data then is the unpacked copy made
// as it loaded); the others' functions are untouched.
TEST_F(LoadersTest, FunctionsOfEachUnloadedMovieStillRunWhicheverGoesFirst) {
    struct Case {
        const char* order;  // levels unloaded, one a frame
        bool packed;
    };
    for (const Case& k : {Case{"213", false}, Case{"132", true}, Case{"321", true}}) {
        SCOPED_TRACE(k.order);
        for (const char* level : {"1", "2", "3"}) {
            const Bytes plain =
                movie_of(std::string("_global.fn") + level + " = function(a) { trace('level " + level + " ' + a); };");
            store_.files[std::string("content/child") + level + ".swf"] = k.packed ? packed_movie(plain) : plain;
        }
        const Traces t = play(std::string(R"(
            loadMovieNum("child1.swf", 1);
            loadMovieNum("child2.swf", 2);
            loadMovieNum("child3.swf", 3);
            var order = ")") + k.order +
                                  R"(";
            var n = 0;
            this.onEnterFrame = function() {
                if (++n >= 2 && n <= 4) {
                    unloadMovieNum(Number(order.charAt(n - 2)));
                    fn1(n); fn2(n); fn3(n);
                }
            };
        )",
                              "content/menu.swf", 5);
        EXPECT_EQ(t, (Traces{"level 1 2", "level 2 2", "level 3 2", "level 1 3", "level 2 3", "level 3 3", "level 1 4",
                             "level 2 4", "level 3 4"}));
    }
}

TEST_F(LoadersTest, DataStoreTextWithoutItsZeroIsReadToItsLength) {
    store_.data["raw"] = Bytes{'k', '=', 'v', 'w'};  // stored by another writer, no closing zero
    const Traces t = play(R"(
        createEmptyMovieClip("c", 1);
        c.loadVariables("file://raw");
        var n = 0;
        this.onEnterFrame = function() { if (++n == 2) trace(c.k + " " + c.k.length); };
    )",
                          "content/menu.swf", 3);
    EXPECT_EQ(t, (Traces{"vw 2"}));
}

}  // namespace

namespace {

TEST_F(LoadersTest, FileReferenceTransfers) {
    store_.files["content/report.txt"] = Bytes{'n', 'e', 'w'};
    store_.data["keep.txt"] = Bytes{'o', 'l', 'd'};
    store_.files["secret.txt"] = Bytes{'s'};
    // The flash.net package that holds these classes is built elsewhere: the test puts them in
    // _global the way the package would be reached.
    before_steps_ = [this] {
        ScriptRuntime* rt = &player_->player()->runtime;
        using Routine = ScriptObject* (*)(ScriptRuntime*);
        const std::pair<const char*, Routine> classes[] = {{"FileReference", register_filereference_class},
                                                           {"FileReferenceList", register_filereferencelist_class}};
        for (const auto& [name, make] : classes) {
            ScriptObject* cls = make(rt);
            ASSERT_NE(cls, nullptr);
            ScriptValue v = value_undefined();
            value_set_object(&v, cls);
            object_set_member(rt->global, name, &v);
            value_release(&v);
            object_release(cls);
        }
    };
    const Traces t = play(R"(
        var l = {};
        l.onComplete = function(f) { trace("complete " + f.name + " " + f.size); };
        l.onIOError = function(f) { trace("error " + f.name); };
        l.onSelect = function(list) { trace("select " + list.fileList.length + " " + list.fileList[1].name); };
        var f = new FileReference();
        trace(f.name + " " + f.removeListener(l));
        f.addListener(l);
        f.upload("http://example.invalid/up");   // no name yet: nothing
        f.browse([]);
        f.browse([5, 6]);
        trace(f.name);
        f.download("report.txt", "keep.txt");    // an existing file stays as it is
        var g = new FileReference();
        g.addListener(l);
        g.download("report.txt", "fresh.txt");
        var h = new FileReference();
        h.addListener(l);
        h.download("report.txt", "../escape.txt");
        var list = new FileReferenceList();
        list.addListener(l);
        list.browse(["a", "b", "c"]);
        list.browse(["z"]);
        trace(list.fileList.length + " " + list.fileList[0].name);
        var u = new FileReference();
        u.addListener(l);
        u.browse(["secret.txt"]);
        u.upload("http://example.invalid/up");
    )",
                          "content/menu.swf", 2);
    EXPECT_EQ(t, (Traces{"undefined false", "5", "select 3 b", "select 1 undefined", "1 z", "error keep.txt",
                         "complete fresh.txt 3", "error ../escape.txt", "error secret.txt"}));
    // Downloads land in the content's data store, never among its files.
    EXPECT_EQ(store_.data["keep.txt"], (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(store_.data["fresh.txt"], (Bytes{'n', 'e', 'w'}));
    EXPECT_EQ(store_.data.count("../escape.txt"), 0u);
    EXPECT_EQ(store_.files.count("fresh.txt"), 0u);
    EXPECT_EQ(store_.files.count("../escape.txt"), 0u);
}

TEST_F(LoadersTest, UploadBodyHoldsTheChosenFileOnly) {
    store_.files["pick.bin"] = Bytes{'a', 0, 'b'};
    play("var x = 1;");
    UrlRequest* r =
        request_create(REQUEST_FILE_TRANSFER, "http://example.invalid/u", nullptr, nullptr, player_->player());
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(request_set_file_upload(r, "Filedata", "pick.bin"), 1);
    const std::string body(reinterpret_cast<const char*>(r->body), r->body_length);
    const std::string boundary = body.substr(2, body.find("\r\n") - 2);
    EXPECT_EQ(body, "--" + boundary +
                        "\r\nContent-Disposition: form-data; name=\"Filedata\"; filename=\"pick.bin\"\r\n"
                        "Content-Type: application/octet-stream\r\n\r\n" +
                        std::string("a\0b", 3) + "\r\n--" + boundary + "--\r\n");
    EXPECT_EQ(request_set_file_upload(r, "Filedata", "missing.bin"), 0);
    EXPECT_TRUE((r->flags & REQUEST_FLAG_MULTIPART) != 0);
}

}  // namespace

namespace {

TEST_F(LoadersTest, ImportAssetsReadsTheSourceOnceFromTheMovieFolder) {
    // The source exports a one-frame sprite that traces when it plays.
    const ascript::CompileResult inner = ascript::compile_script("trace('imported ' + this._name);", "lib.as");
    ASSERT_TRUE(inner.ok);
    fixture::TagWriter body(8);
    body.do_action(inner.code).show_frame().end();
    fixture::SwfHeader lib_header;
    lib_header.version = 8;
    lib_header.frame_count = 1;
    fixture::SwfWriter lib(lib_header);
    lib.raw(fixture::TagWriter(8).define_sprite(1, 1, body).export_assets({{1, "Lib"}}).bytes());
    lib.show_frame();
    lib.end();
    store_.files["content/lib.swf"] = lib.finish();

    const auto import_tag = [](const char* url, uint16_t id, const char* name) {
        fixture::BitWriter w;
        w.cstring(url);
        w.u16(1).u16(id).cstring(name);
        return w.data();
    };
    const ascript::CompileResult code = ascript::compile_script(
        "attachMovie('Lib', 'a', 1); attachMovie('Again', 'b', 2); attachMovie('Gone', 'c', 3);", "main.as");
    ASSERT_TRUE(code.ok);
    fixture::SwfHeader h;
    h.version = 8;
    h.frame_count = 1;
    fixture::SwfWriter w(h);
    w.raw(fixture::TagWriter(8)
              .tag(TAG_IMPORT_ASSETS, import_tag("lib.swf", 5, "Lib"))
              .tag(TAG_IMPORT_ASSETS, import_tag("lib.swf", 6, "Again"))
              .tag(TAG_IMPORT_ASSETS, import_tag("none.swf", 7, "Gone"))
              .do_action(code.code)
              .bytes());
    w.show_frame();
    w.end();
    player_ = std::make_unique<fixture::ContentPlayer>();
    store_.host = &player_->host();
    PlayerCallbacks& cb = player_->player()->callbacks;
    cb.open_file = open_file;
    cb.get_file_size = file_size;
    cb.seek_file = seek_file;
    cb.read_file = read_file;
    cb.close_file = close_file;
    // The movie's own URL is known before its tags are read, as when the host opens a file.
    ASSERT_EQ(player_->open(w.finish(), "content/menu.swf"), 0);
    player_->step();
    player_->step();
    EXPECT_EQ(player_->take_traces(), (Traces{"imported a"}));
    EXPECT_EQ(std::count(store_.opened.begin(), store_.opened.end(), "content/lib.swf"), 1);
    EXPECT_FALSE(player_is_aborted(player_->player()));
}

}  // namespace

namespace {

TEST_F(LoadersTest, AssetMoviesLoadOnceAndABrokenOneLeavesThePlayerRunning) {
    store_.files["content/asset.swf"] = movie_of("var inAsset = 1;");
    store_.files["content/broken.swf"] = Bytes{'F', 'W', 'S', 8, 100, 0, 0, 0, 0};
    play("var x = 1;");
    StageContext* stage = player_->stage();
    movie_add_asset(stage, "asset.swf");
    movie_add_asset(stage, "asset.swf");
    movie_add_asset(stage, "broken.swf");
    movie_add_asset(stage, "http://example.invalid/a.swf");
    int children = 0;
    for (MovieStream* c = player_->root_movie()->child_movies; c != nullptr; c = c->next) ++children;
    EXPECT_EQ(children, 2);  // the asset once, and the broken one with what it defined
    EXPECT_EQ(std::count(store_.opened.begin(), store_.opened.end(), "content/asset.swf"), 1);
    EXPECT_FALSE(player_is_aborted(player_->player()));
    player_->step();
    EXPECT_FALSE(player_is_aborted(player_->player()));
}

}  // namespace

namespace {

TEST_F(LoadersTest, SharedObjectDataTooLargeToStoreKeepsThePreviousStore) {
    play(R"(
        var so = SharedObject.getLocal("big");
        so.data.keep = "yes";
        so.flush();
        _root.so = so;
    )",
         "content/menu.swf", 1, size_t{64} << 20);
    ASSERT_EQ(store_.data.count("menu_big"), 1u);
    const Bytes kept = store_.data["menu_big"];
    ASSERT_GT(kept.size(), 8u);
    // More members on one object than the store's 16-bit count can say.
    ScriptValue so = value_undefined();
    ASSERT_TRUE(object_get_member(player_->root_clip(), player_->root_clip(), "so", &so, nullptr));
    ScriptValue data = value_undefined();
    ASSERT_TRUE(object_get_member(so.object, so.object, "data", &data, nullptr));
    for (int i = 0; i < 70000; ++i) {
        ScriptValue v = value_undefined();
        value_set_int(&v, i);
        MemberEntry* e = member_lookup_cstr(data.object->members, ("m" + std::to_string(i)).c_str(), true);
        ASSERT_NE(e, nullptr);
        member_entry_set_value(e, &v);
    }
    sharedobject_flush(so.object);
    EXPECT_EQ(store_.data["menu_big"], kept);
    value_release(&data);
    value_release(&so);
}

}  // namespace

namespace {

TEST_F(LoadersTest, ImmediateLoadingShowsTheFirstFrameInsideTheCall) {
    store_.files["content/child.swf"] = movie_of("trace('level child');");
    const std::string script = "getURL('child.swf', '_level1'); trace('after');";
    EXPECT_EQ(play(script, "content/menu.swf", 1), (Traces{"after"}));  // read at the end of the step
    before_steps_ = [this] { player_->stage()->no_delay_loading = 1; };
    EXPECT_EQ(play(script, "content/menu.swf", 1), (Traces{"after", "level child"}));
}

}  // namespace

namespace {

// What a request being served holds: its flags, headers ("Name: value", newest first) and body.
struct Sent {
    bool post = false;
    bool multipart = false;
    std::vector<std::string> headers;
    std::string body;
};

class SendTest : public LoadersTest {
protected:
    // Records what each request holds when the host is asked to open its file.
    void record_sent() {
        store_.on_open = [this](const std::string& path) {
            for (UrlRequest* r = player_->stage()->requests; r != nullptr; r = r->next) {
                if (r->state != REQUEST_OPENING) continue;
                Sent s;
                s.post = (r->flags & REQUEST_FLAG_POST) != 0;
                s.multipart = (r->flags & REQUEST_FLAG_MULTIPART) != 0;
                for (RequestHeader* h = r->headers; h != nullptr; h = h->next) {
                    s.headers.push_back(std::string(string_bytes(h->name)) + ": " + string_bytes(h->value));
                }
                if (r->body != nullptr) s.body.assign(reinterpret_cast<const char*>(r->body), r->body_length);
                sent[path] = s;
            }
        };
    }
    std::map<std::string, Sent> sent;
};

TEST_F(SendTest, SendBodiesAndHeadersAreExact) {
    store_.files["content/secret.txt"] = Bytes{'s', 'e', 'c', 'r', 'e', 't'};
    store_.files["content/reply.xml"] = Bytes{'<', 'r', '/', '>'};
    record_sent();
    const Traces t = play(R"(
        var p = new LoadVars();
        p.b = "x&y";
        p.a = 1;
        p.addRequestHeader("X-Tag", "one");
        p.addRequestHeader(["x-tag", "two", "Referer", "elsewhere", "CONTENT-length", "9"]);
        p.send("post.txt");
        var g = new LoadVars();
        g.q = "a b";
        g.send("get.txt", "_self", "GET");
        var f = new LoadVars();
        f.name = "me";
        f.up = "file://secret.txt";
        f.send("form.txt", "_self", "get");
        var x = new XML("<a>b&amp;</a>");
        x.contentType = "text/xml";
        x.send("xml.txt");
        x.send("xmlget.txt", "", "GET");
        var r = new XML();
        r.onLoad = function(ok) { trace("reply " + ok + " " + this.toString()); };
        x.sendAndLoad("reply.xml", r);
    )",
                          "content/menu.swf", 2);
    EXPECT_EQ(t, (Traces{"reply true <r />"}));

    const Sent& post = sent["content/post.txt"];
    EXPECT_TRUE(post.post);
    EXPECT_EQ(post.body, "a=1&b=x%26y");
    EXPECT_EQ(post.headers,
              (std::vector<std::string>{"X-Tag: two", "Content-Type: application/x-www-form-urlencoded"}));

    const Sent& get = sent["content/get.txt"];
    EXPECT_FALSE(get.post);
    EXPECT_EQ(get.body, "q=a+b");  // the query text a network layer would append
    EXPECT_TRUE(get.headers.empty());

    // A "file://" variable makes a form whatever the method, with every variable as text: the
    // file it names is not read.
    const Sent& form = sent["content/form.txt"];
    EXPECT_TRUE(form.post && form.multipart);
    ASSERT_EQ(form.headers.size(), 1u);
    const std::string type = "Content-Type: multipart/form-data; boundary=";
    ASSERT_EQ(form.headers[0].rfind(type, 0), 0u);
    const std::string boundary = form.headers[0].substr(type.size());
    EXPECT_EQ(form.body, "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"up\"\r\n\r\nfile://secret.txt\r\n" + "--" +
                             boundary + "\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nme\r\n" + "--" +
                             boundary + "--\r\n");
    EXPECT_EQ(std::count(store_.opened.begin(), store_.opened.end(), "content/secret.txt"), 0);

    const Sent& xml = sent["content/xml.txt"];
    EXPECT_TRUE(xml.post);
    EXPECT_EQ(xml.body, "<a>b&amp;</a>");
    EXPECT_EQ(xml.headers, (std::vector<std::string>{"Content-Type: text/xml"}));
    const Sent& xml_get = sent["content/xmlget.txt"];
    EXPECT_FALSE(xml_get.post);
    EXPECT_EQ(xml_get.body, "%3Ca%3Eb%26amp%3B%3C/a%3E");
    const Sent& reply = sent["content/reply.xml"];
    EXPECT_TRUE(reply.post);
    EXPECT_EQ(reply.body, "<a>b&amp;</a>");
}

// Long header lists keep the rules of short ones: a request holds its headers newest first, a
// name met again (in any case) keeps its first place and takes the newer value, and a name a
// script may not set is never held. Each object sends its own list; the expected lists are
// worked out here from those rules.
TEST_F(SendTest, LongHeaderListsKeepTheirOrderAndNamesakes) {
    struct Case {
        const char* url;
        int headers;  // names X-0 ... X-(n-1), added as pairs, then namesakes of every third
    };
    const Case cases[] = {{"few.txt", 3}, {"some.txt", 9}, {"many.txt", 300}};
    std::string source;
    for (const Case& c : cases) {
        const std::string n = std::to_string(c.headers);
        source += std::string("var lv = new LoadVars();\nlv.a = 1;\n") + "for (var i = 0; i < " + n +
                  "; i++) lv.addRequestHeader(\"X-\" + i, \"v\" + i);\n"
                  "lv.addRequestHeader([\"Host\", \"elsewhere\", \"user-AGENT\", \"me\"]);\n"
                  "for (var j = 0; j < " +
                  n + "; j += 3) lv.addRequestHeader(\"x-\" + j, \"again\" + j);\n" + "lv.send(\"" + c.url + "\");\n";
    }
    record_sent();
    play(source, "content/menu.swf", 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // The names in the order they were first held, each with its last value: the body's type
        // comes before the object's headers.
        std::vector<std::string> held{"Content-Type: application/x-www-form-urlencoded"};
        for (int i = 0; i < c.headers; ++i) {
            held.push_back("X-" + std::to_string(i) + ": " + (i % 3 == 0 ? "again" : "v") + std::to_string(i));
        }
        std::reverse(held.begin(), held.end());
        EXPECT_EQ(sent["content/" + std::string(c.url)].headers, held);
    }
}

// A form's parts are written from the variables as they stood when the send began, whatever a
// value's toString deletes on the way.
TEST_F(SendTest, FormPartsSurviveAToStringThatDeletesVariables) {
    record_sent();
    play(R"(
        var f = new LoadVars();
        f.up = "file://x.txt";
        f.k = {toString: function() { delete f.up; delete f.k; return "K"; }};
        f.send("form.txt");
    )",
         "content/menu.swf", 2);
    const std::string& body = sent["content/form.txt"].body;
    EXPECT_NE(body.find("name=\"k\"\r\n\r\nK\r\n"), std::string::npos) << body;
    EXPECT_NE(body.find("name=\"up\"\r\n\r\nfile://x.txt\r\n"), std::string::npos) << body;
}

// A value's toString run while a request's body is made may cancel the oldest request, which is
// the one being made: it is cancelled (its load fails once served), not freed under the send.
TEST_F(SendTest, CancellingTheRequestBeingFilledFailsItLater) {
    store_.files["content/reply.txt"] = Bytes{'a', '=', '1'};
    record_sent();
    const Traces t = play(R"(
        var r = new LoadVars();
        r.onLoad = function(ok) { trace("loaded " + ok); };
        var lv = new LoadVars();
        lv.k = {toString: function() { fscommand("cancelDownload"); trace("in toString"); return "v"; }};
        lv.sendAndLoad("reply.txt", r);
        trace("sent");
        var x = new XML("<a/>");
        x.firstChild.toString = function() { fscommand("cancelDownload"); trace("node"); return "<a/>"; };
        x.send("xml.txt");
        trace("xml sent");
    )",
                          "content/menu.swf", 2);
    // The XML's cancel finds the LoadVars request, no longer being filled, oldest: it fails there.
    EXPECT_EQ(t, (Traces{"in toString", "sent", "loaded false", "node", "xml sent"}));
}

// A movie load cancelled while its variables are made into the body is not opened: the clip
// keeps what it holds and the file is not read or played.
TEST_F(SendTest, AMovieLoadCancelledWhileFilledLeavesTheClipAlone) {
    store_.files["content/child.swf"] = movie_of("trace('child frame');");
    const Traces t = play(R"(
        createEmptyMovieClip("c", 1);
        c.createEmptyMovieClip("kid", 1);
        c.v = {toString: function() { fscommand("cancelDownload"); return "v"; }};
        c.loadMovie("child.swf", "POST");
        _root.onEnterFrame = function() { trace("kid " + typeof c.kid); };
    )",
                          "content/menu.swf", 3);
    EXPECT_EQ(t, (Traces{"kid movieclip", "kid movieclip"}));
}

// Clips send their own variables with loadMovie, loadVariables and the GetURL2 action.
TEST_F(SendTest, ClipLoadsSendTheClipsVariables) {
    record_sent();
    play(R"(
        createEmptyMovieClip("c", 1);
        c.v = "x y";
        c.loadVariables("query.txt", "GET");
        c.loadVariables("posted.txt", "POSTED");
        c.loadMovie("movie.swf", "POST");
        createEmptyMovieClip("d", 2);
        d.loadMovie("plain.swf");
        var r = 1;
        loadVariables("action.txt", c, "POST");
        loadVariables("query2.txt", c, "GET");
    )",
         "content/menu.swf", 2);
    EXPECT_EQ(sent["content/query.txt"].body, "v=x+y");
    EXPECT_FALSE(sent["content/query.txt"].post);
    EXPECT_TRUE(sent["content/posted.txt"].post);
    EXPECT_EQ(sent["content/movie.swf"].body, "v=x+y");
    EXPECT_TRUE(sent["content/movie.swf"].post);
    EXPECT_EQ(sent["content/plain.swf"].body, "");
    // The action sends the variables of the clip that runs it (the root, with its $version).
    EXPECT_EQ(sent["content/action.txt"].body.rfind("r=1&%24version=", 0), 0u);
    EXPECT_TRUE(sent["content/action.txt"].post);
    EXPECT_EQ(sent["content/query2.txt"].body, sent["content/action.txt"].body);
    EXPECT_FALSE(sent["content/query2.txt"].post);
}

}  // namespace

namespace {

std::vector<std::string>* g_played = nullptr;

int32_t record_play(lqCore*, const void* record) {
    const auto* s = static_cast<const HostSoundPlay*>(record);
    const auto* bytes = static_cast<const uint8_t*>(s->data);
    g_played->push_back("play " + std::to_string(s->sound_id) + " first " + std::to_string(s->first) + " loops " +
                        std::to_string(s->loops) + " " + std::to_string(s->sample_rate) + "Hz " +
                        std::to_string(s->bytes_per_sample) + "B " + (s->stereo ? "stereo" : "mono") + " codec " +
                        std::to_string(s->codec) + " size " + std::to_string(s->size) + " starts " +
                        std::to_string(bytes[0]));
    return 0;
}

// An ID3v2.3 tag holding the frames given (id, text with its leading encoding byte).
Bytes id3v2(const std::vector<std::pair<std::string, std::string>>& frames) {
    Bytes body;
    for (const auto& [id, text] : frames) {
        body.insert(body.end(), id.begin(), id.end());
        const uint32_t n = static_cast<uint32_t>(text.size());
        body.insert(body.end(), {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                                 static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), 0, 0});
        body.insert(body.end(), text.begin(), text.end());
    }
    const auto n = static_cast<uint32_t>(body.size());
    Bytes tag = {'I',
                 'D',
                 '3',
                 3,
                 0,
                 0,
                 static_cast<uint8_t>(n >> 21 & 0x7F),
                 static_cast<uint8_t>(n >> 14 & 0x7F),
                 static_cast<uint8_t>(n >> 7 & 0x7F),
                 static_cast<uint8_t>(n & 0x7F)};
    tag.insert(tag.end(), body.begin(), body.end());
    return tag;
}

// `count` MPEG audio frames with the header bytes b1..b3 after the sync byte, each `size` long.
Bytes mp3_frames(uint8_t b1, uint8_t b2, uint8_t b3, size_t size, int count) {
    Bytes out;
    for (int i = 0; i < count; ++i) {
        Bytes f(size, 0);
        f[0] = 0xFF;
        f[1] = b1;
        f[2] = b2;
        f[3] = b3;
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

TEST_F(LoadersTest, LoadSoundReadsTheFileAtOnceAndPlaysItThroughTheHost) {
    // MPEG-2 layer III at 64 kbit/s, 22050 Hz, stereo: 208-byte frames of 576 samples.
    Bytes song = id3v2({{"TIT2", std::string("\0Song", 5)},
                        {"TPE1", std::string("\0Artist\0", 8)},
                        {"COMM", std::string("\0eng\0Nice", 9)}});
    const Bytes frames = mp3_frames(0xF3, 0x80, 0x00, 208, 2);
    song.insert(song.end(), frames.begin(), frames.end());
    store_.files["content/song.mp3"] = song;
    // ID3v1 with a track number after the comment, over an MPEG-1 stream at 48000 Hz, which is
    // not taken for MP3: the host judges the data.
    Bytes v1 = mp3_frames(0xFB, 0x94, 0xC0, 100, 1);
    Bytes tag(128, 0);
    std::memcpy(tag.data(), "TAGTitle", 8);
    std::memset(tag.data() + 33, ' ', 30);  // an artist of blanks is left out
    tag[125] = 0;
    tag[126] = 7;
    tag[127] = 12;
    v1.insert(v1.end(), tag.begin(), tag.end());
    store_.files["content/v1.mp3"] = v1;

    std::vector<std::string> played;
    g_played = &played;
    before_steps_ = [this] { player_->player()->callbacks.play_sound = record_play; };
    const Traces t = play(R"(
        var s = new Sound();
        s.onID3 = function() { trace("id3 " + this.id3.songname + "|" + this.id3.TPE1 + "|" + (this.id3.comment instanceof Array) + this.id3.comment[0].substr(0, 3) + "|" + this.id3.album + "|"); };
        s.onLoad = function(ok) { trace("load " + ok + " " + this.duration + " " + this.getBytesLoaded() + "/" + this.getBytesTotal()); };
        s.loadSound("song.mp3", true);
        trace("after");
        var q = new Sound();
        q.onID3 = function() { trace("v1 " + this.id3.songname + " " + this.id3.artist + " " + this.id3.track + " " + this.id3.genre); };
        q.loadSound("v1.mp3");
        q.start(0, 3);
        var m = new Sound();
        m.onLoad = function(ok) { trace("missing " + ok + " " + this.duration); };
        m.loadSound("none.mp3");
        var n = new Sound();
        n.onLoad = function(ok) { trace("net " + ok); };
        n.loadSound("http://example.invalid/a.mp3");
        trace("end of frame");
    )",
                          "content/menu.swf", 2);
    g_played = nullptr;
    const std::string total = std::to_string(song.size());
    EXPECT_EQ(t, (Traces{"id3 Song|Artist|trueeng||", "load true 52 " + total + "/" + total, "after",
                         "v1 Title undefined 7 12", "missing false 0", "end of frame", "net false"}));
    EXPECT_EQ(played, (std::vector<std::string>{
                          "play 0 first 255 loops 1 22050Hz 2B stereo codec 32 size " + total + " starts 73",
                          "play 0 first 255 loops 3 5500Hz 1B mono codec 1073741824 size 228 starts 255"}));
}

// Tags that claim more than the file holds, frames that run past their tag, and a tag with
// nothing after it: read as far as the data go, and nothing is played.
TEST_F(LoadersTest, MalformedSoundFilesLoadWithoutPlaying) {
    Bytes huge = {'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F, 'T', 'I', 'T', '2', 0, 0, 0, 3, 0, 0, 0, 'H', 'i'};
    store_.files["content/huge.mp3"] = huge;
    Bytes past = id3v2({{"TIT2", std::string("\0Ok", 3)}});
    const Bytes bad_frame = {'T', 'P', 'E', '1', 0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 'x'};
    past.insert(past.end(), bad_frame.begin(), bad_frame.end());
    past[9] = static_cast<uint8_t>(past[9] + bad_frame.size());
    store_.files["content/past.mp3"] = past;
    store_.files["content/tiny.mp3"] = Bytes{'I', 'D'};
    std::vector<std::string> played;
    g_played = &played;
    before_steps_ = [this] { player_->player()->callbacks.play_sound = record_play; };
    const Traces t = play(R"(
        var s = new Sound();
        s.onID3 = function() { trace("id3 [" + this.id3.songname + "] [" + this.id3.artist + "]"); };
        s.onLoad = function(ok) { trace("load " + ok + " " + this.duration); };
        s.loadSound("huge.mp3", true);
        s.loadSound("past.mp3", true);
        s.loadSound("tiny.mp3", true);
        s.start();
    )");
    g_played = nullptr;
    EXPECT_EQ(t, (Traces{"id3 [Hi] []", "load true 0", "id3 [Ok] []", "load true 0", "load true 0"}));
    EXPECT_TRUE(played.empty());
    // Each load let the previous sound's stream go: one sound stream is left on the stage.
    int live = 0;
    for (MovieStream* m = player_->stage()->streams; m != nullptr; m = m->next) {
        if (m->kind == STREAM_KIND_SOUND && m->level != LEVEL_UNLOADED) ++live;
    }
    EXPECT_EQ(live, 1);
}

TEST(SoundData, Mp3HeaderTable) {
    struct Case {
        uint8_t b1, b2, b3;
        int ok;
        uint8_t format;
        uint32_t frame_size, samples;
    };
    const Case cases[] = {
        {0xFB, 0x90, 0x00, 1, 0x0F, 417, 1152},  // MPEG-1 layer III 128 kbit/s 44100 stereo
        {0xFB, 0x92, 0xC0, 1, 0x0E, 418, 1152},  // padded, mono
        {0xF3, 0x80, 0x00, 1, 0x0B, 208, 576},   // MPEG-2 layer III 64 kbit/s 22050
        {0xE3, 0x80, 0x00, 1, 0x07, 417, 576},   // MPEG-2.5 layer III 64 kbit/s 11025
        {0xFF, 0x90, 0x00, 1, 0x0F, 312, 384},   // MPEG-1 layer I 288 kbit/s
        {0xFD, 0x90, 0x00, 1, 0x0F, 522, 1152},  // MPEG-1 layer II 160 kbit/s
        {0xFB, 0x94, 0x00, 0, 0, 0, 0},          // 48000 Hz
        {0xFB, 0xF0, 0x00, 0, 0, 0, 0},          // bit-rate index 15
        {0xEB, 0x90, 0x00, 0, 0, 0, 0},          // reserved version
        {0xF9, 0x90, 0x00, 0, 0, 0, 0},          // reserved layer
    };
    for (const Case& c : cases) {
        const uint8_t header[4] = {0xFF, c.b1, c.b2, c.b3};
        Mp3Frame f{};
        ASSERT_EQ(mp3_header_parse(header, 4, &f), c.ok) << std::hex << int{c.b1} << " " << int{c.b2};
        if (c.ok == 0) continue;
        EXPECT_EQ(f.format, c.format) << std::hex << int{c.b1} << " " << int{c.b2};
        EXPECT_EQ(f.frame_size, c.frame_size) << std::hex << int{c.b1} << " " << int{c.b2};
        EXPECT_EQ(f.samples, c.samples);
    }
    const uint8_t short_header[3] = {0xFF, 0xFB, 0x90};
    Mp3Frame f{};
    EXPECT_EQ(mp3_header_parse(short_header, 3, &f), 0);
}

}  // namespace

namespace {

// While a load into a clip runs, the clip reports the load's counts; afterwards its movie's.
// A clip that a movie was loaded into drops that movie when another load into it starts: it shows
// an empty one-frame timeline from then on, even when the new load fails, and the first movie
// leaves the stage.
TEST_F(LoadersTest, LoadIntoAClipEmptiesItAndUnloadsTheMovieItShowed) {
    fixture::SwfHeader h;
    h.version = 8;
    h.frame_count = 3;
    fixture::SwfWriter w(h);
    // A child with an unload handler leaves only after its handler ran, after the movie unloaded.
    w.define_sprite(5, 1, fixture::TagWriter(8).show_frame().end());
    fixture::PlaceObject2 kid;
    kid.character = 5;
    kid.name = "kid";
    w.place_object2(kid);
    const ascript::CompileResult code =
        ascript::compile_script("kid.onUnload = function() { trace('kid unload'); };", "t.as");
    ASSERT_TRUE(code.ok);
    w.do_action(code.code);
    w.show_frame();
    w.show_frame();
    w.show_frame();
    w.end();
    store_.files["content/three.swf"] = w.finish();
    for (const char* second : {"box.loadMovie('none.swf');", "box.unloadMovie();"}) {
        SCOPED_TRACE(second);
        const Traces t = play(std::string(R"(
            createEmptyMovieClip("box", 1);
            box.loadMovie("three.swf");
            var n = 0;
            this.onEnterFrame = function() {
                ++n;
                if (n == 2) { trace("shown " + box._totalframes); )") +
                                  second + R"( }
                if (n == 4) { trace("after " + box._totalframes + " " + box._currentframe); delete this.onEnterFrame; }
            };
        )",
                              "content/menu.swf", 5);
        EXPECT_EQ(t, (Traces{"shown 3", "kid unload", "after 1 1"}));
        int movies = 0;
        for (MovieStream* s = player_->player()->stage->streams; s != nullptr; s = s->next) {
            if (s->kind == STREAM_KIND_MOVIE) ++movies;
        }
        EXPECT_EQ(movies, 1);  // the root movie only
    }
}

// Removing a clip that shows a loaded movie, itself or with the clip that holds it, takes the
// movie off the stage: nothing is left that refers to the freed clip.
TEST_F(LoadersTest, RemovingAClipUnloadsTheMovieLoadedIntoIt) {
    store_.files["content/child.swf"] = movie_of("var inside = 1;");
    for (const char* remove : {"holder.box.removeMovieClip();", "holder.removeMovieClip();"}) {
        SCOPED_TRACE(remove);
        const Traces t = play(std::string(R"(
            createEmptyMovieClip("holder", 1);
            holder.createEmptyMovieClip("box", 1);
            holder.box.loadMovie("child.swf");
            var n = 0;
            this.onEnterFrame = function() {
                ++n;
                if (n == 2) { trace("loaded " + holder.box.inside); )") +
                                  remove + R"( }
                if (n == 3) { trace("gone " + typeof(holder.box)); delete this.onEnterFrame; }
            };
        )",
                              "content/menu.swf", 4);
        EXPECT_EQ(t, (Traces{"loaded 1", "gone undefined"}));
        int movies = 0;
        for (MovieStream* s = player_->player()->stage->streams; s != nullptr; s = s->next) {
            if (s->kind == STREAM_KIND_MOVIE) ++movies;
        }
        EXPECT_EQ(movies, 1);  // the root movie only
    }
}

// A movie loaded into a clip runs its init actions on that clip, before its first frame.
TEST_F(LoadersTest, AMovieLoadedIntoAClipRunsItsInitActionsThere) {
    const ascript::CompileResult init = ascript::compile_script("trace('init ' + this._name); inited = 7;", "i.as");
    const ascript::CompileResult frame = ascript::compile_script("trace('frame ' + inited);", "f.as");
    ASSERT_TRUE(init.ok && frame.ok);
    fixture::SwfHeader h;
    h.version = 8;
    fixture::SwfWriter w(h);
    w.define_sprite(5, 1, fixture::TagWriter(8).show_frame().end());
    w.raw(fixture::TagWriter(8).do_init_action(5, init.code).bytes());
    w.do_action(frame.code);
    w.show_frame();
    w.end();
    store_.files["content/child.swf"] = w.finish();
    const Traces t = play(R"(
        createEmptyMovieClip("box", 1);
        box.loadMovie("child.swf");
        var n = 0;
        this.onEnterFrame = function() { if (++n == 2) { trace("box " + box.inited); delete this.onEnterFrame; } };
    )",
                          "content/menu.swf", 3);
    EXPECT_EQ(t, (Traces{"init box", "frame 7", "box 7"}));
}

TEST_F(LoadersTest, ClipByteCountsFollowTheirLoad) {
    const Bytes child = movie_of("var inside = 1;");
    store_.files["content/child.swf"] = child;
    const Traces t = play(R"(
        var mcl = new MovieClipLoader();
        var l = {};
        l.onLoadProgress = function(c, loaded, total) {
            var p = mcl.getProgress(c);
            trace("progress " + p.bytesLoaded + "/" + p.bytesTotal + " " + c.getBytesLoaded() + " " + loaded + "/" + total);
        };
        l.onLoadInit = function(c) { trace("init " + c.getBytesLoaded() + "/" + c.getBytesTotal()); };
        mcl.addListener(l);
        createEmptyMovieClip("box", 1);
        trace("empty " + box.getBytesLoaded() + "/" + box.getBytesTotal());
        mcl.loadClip("child.swf", box);
    )",
                          "content/menu.swf", 3);
    const std::string n = std::to_string(child.size());
    EXPECT_EQ(t, (Traces{"empty 0/0", "progress " + n + "/" + n + " " + n + " " + n + "/" + n, "init " + n + "/" + n}));
}

}  // namespace

namespace {

// Variables requested for a clip that is removed before the request is served are neither read
// nor stored.
TEST_F(LoadersTest, VariablesOfARemovedClipAreNotLoaded) {
    store_.files["content/vars.txt"] = Bytes{'a', '=', '1'};
    const Traces t = play(R"(
        createEmptyMovieClip("gone", 1);
        gone.loadVariables("vars.txt");
        gone.loadVariables("file://kept?x=1");
        gone.removeMovieClip();
        createEmptyMovieClip("here", 2);
        here.onData = function() { trace("here " + this.a); };
        here.loadVariables("vars.txt");
    )",
                          "content/menu.swf", 2);
    EXPECT_EQ(t, (Traces{"here 1"}));
    EXPECT_EQ(std::count(store_.opened.begin(), store_.opened.end(), "content/vars.txt"), 1);
    EXPECT_EQ(store_.data.count("kept"), 0u);
}

}  // namespace
