// The names of the content's data files in `Subway --headless`: every shared object and every
// download has a file of its own, named by its name in UTF-8 (Hangul readable in the folder), and
// the next run reads each back; a file stored before names had files of their own (their UTF-8
// bytes read as code page text, which lost or merged names) is still read while the name has no
// file of its own, and is kept when the name is stored again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "content_input.h"
#include "program_fixtures.h"

using namespace program_test;

namespace {

// The names, the shared objects' among them differing only before an "_" or by a syllable
// dropped, which the old naming merged into one file or no file at all.
const std::vector<std::string> kObjects = {"한_글", "_글", "한"};
struct Download {
    const char* source;  // a file of the program's folder, holding v=from_SOURCE
    const char* name;
};
const std::vector<Download> kDownloads = {{"a", "한글_파일.bin"}, {"b", "글_파일.bin"}, {"c", "한.bin"}, {"d", ".bin"}};

// A script literal of `items`: ["x", "y"].
std::string Literal(const std::vector<std::string>& items) {
    std::string out = "[";
    for (const std::string& item : items) out += (out.size() > 1 ? ", \"" : "\"") + item + "\"";
    return out + "]";
}

std::vector<std::string> DownloadNames() {
    std::vector<std::string> names;
    for (const Download& d : kDownloads) names.push_back(d.name);
    return names;
}

// The first run stores object i with v = "so i" and downloads one file a frame; the traces name
// each by its index (the names themselves are not what the trace shows).
std::string StoringScript() {
    std::vector<std::string> sources;
    for (const Download& d : kDownloads) sources.push_back(d.source);
    return "var objects = " + Literal(kObjects) + ";\nvar names = " + Literal(DownloadNames()) +
           ";\nvar sources = " + Literal(sources) + R"(;
for (var i = 0; i < objects.length; i++) {
    var so = SharedObject.getLocal(objects[i]);
    so.data.v = "so " + i;
    trace("object " + i + " " + so.flush());
}
var l = {};
l.onComplete = function(f) { trace("stored " + f.index); };
l.onIOError = function(f) { trace("refused " + f.index); };
var next = 0;
this.onEnterFrame = function() {
    if (next >= names.length) return;
    var f = new flash.net.FileReference();
    f.index = next;
    f.addListener(l);
    f.download(sources[next] + ".txt", names[next]);
    next++;
};
)";
}

// A later run traces each object's v, then what "file://" variables of each download's name hold.
std::string ReadingScript(const std::vector<std::string>& objects, const std::vector<std::string>& names) {
    return "var objects = " + Literal(objects) + ";\nvar names = " + Literal(names) + R"(;
for (var i = 0; i < objects.length; i++) trace("object " + i + " " + SharedObject.getLocal(objects[i]).data.v);
for (var j = 0; j < names.length; j++) createEmptyMovieClip("c" + j, j + 1).loadVariables("file://" + names[j]);
var frames = 0;
this.onEnterFrame = function() {
    if (++frames != 3) return;
    for (var k = 0; k < names.length; k++) trace("file " + k + " " + this["c" + k].v);
};
)";
}

TEST(DataFileNamesProcess, EachNameKeepsAFileOfItsOwnReadBackNextRun) {
    TempFolder work;
    const std::filesystem::path data = work.path() / "data";
    std::filesystem::create_directories(data);
    for (const Download& d : kDownloads)
        WriteFile(work.path() / (std::string(d.source) + ".txt"), "v=from_" + std::string(d.source));

    std::vector<std::string> stored;
    for (std::size_t i = 0; i < kObjects.size(); ++i) stored.push_back("object " + std::to_string(i) + " true");
    for (std::size_t i = 0; i < kDownloads.size(); ++i) stored.push_back("stored " + std::to_string(i));
    EXPECT_EQ(PlayScriptMovie(work.path(), data, StoringScript(), 5), stored);

    // Each name is its file's name, in UTF-8.
    for (const std::string& name : kObjects) EXPECT_TRUE(std::filesystem::exists(data / (name + ".dat"))) << name;
    for (const Download& d : kDownloads) {
        EXPECT_EQ(ReadFile(data / (std::string(d.name) + ".dat")), "v=from_" + std::string(d.source)) << d.name;
    }

    std::vector<std::string> read;
    for (std::size_t i = 0; i < kObjects.size(); ++i)
        read.push_back("object " + std::to_string(i) + " so " + std::to_string(i));
    for (std::size_t i = 0; i < kDownloads.size(); ++i)
        read.push_back("file " + std::to_string(i) + " from_" + kDownloads[i].source);
    EXPECT_EQ(PlayScriptMovie(work.path(), data, ReadingScript(kObjects, DownloadNames()), 3), read);
}

// The value-store form of an object whose one member v holds `text`.
std::string StoredObject(const std::string& text) {
    std::string blob("PXS\x01\x02\0\0\0", 8);        // header: version 1, one object record
    blob += std::string("\x05\x00\x00\x01\x00", 5);  // root object, plain, one member
    return blob + "v" + std::string(1, '\0') + "\x02" + text + std::string(1, '\0');
}

TEST(DataFileNamesProcess, AFileOfTheOldNamingIsStillReadAndKept) {
    TempFolder work;
    const std::filesystem::path data = work.path() / "data";
    std::filesystem::create_directories(data);
    // What the old naming made of the UTF-8 bytes of "한_글" and "_글" (both) and of "한글_파일.bin".
    const std::filesystem::path old_object = data / "_湲.dat";
    const std::filesystem::path old_download = data / "쒓_뚯씪.bin.dat";
    WriteFile(old_object, StoredObject("old"));
    WriteFile(old_download, "v=old_download");
    WriteFile(work.path() / "a.txt", "v=from_a");

    EXPECT_EQ(PlayScriptMovie(work.path(), data, ReadingScript({"한_글", "_글"}, {"한글_파일.bin"}), 3),
              (std::vector<std::string>{"object 0 old", "object 1 old", "file 0 old_download"}));

    // Stored again, a name takes a file of its own; the old file stays for the other name it held,
    // and a download does not hide what the old file of its name holds.
    const std::string storing = R"(
var so = SharedObject.getLocal("한_글");
so.data.v = "new";
trace(so.flush());
var l = {};
l.onComplete = function(f) { trace("stored"); };
l.onIOError = function(f) { trace("refused"); };
var f = new flash.net.FileReference();
f.addListener(l);
f.download("a.txt", "한글_파일.bin");
)";
    EXPECT_EQ(PlayScriptMovie(work.path(), data, storing, 2), (std::vector<std::string>{"true", "refused"}));
    EXPECT_EQ(PlayScriptMovie(work.path(), data, ReadingScript({"한_글", "_글"}, {"한글_파일.bin"}), 3),
              (std::vector<std::string>{"object 0 new", "object 1 old", "file 0 old_download"}));
    EXPECT_EQ(ReadFile(old_object), StoredObject("old"));
    EXPECT_TRUE(std::filesystem::exists(data / "한_글.dat"));
}

}  // namespace
