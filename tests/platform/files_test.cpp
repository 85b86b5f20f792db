/*
 * Tests the platform file layer: mapping content names onto paths below a program folder, a
 * movable File handle with read, write and seek, whole-file reads bounded by a byte limit,
 * directory listings filtered by pattern, wildcard matching, and a debug sink that records lines.
 * Most tests are tables that pair each input with its expected result, or null for a refusal. The
 * tests that touch the disk work inside a TempFolder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/debug_output.h"
#include "platform/files.h"
#include "temp_folder.h"

using namespace platform;

// Backslashes count as separators, "." and empty segments are dropped, and "..." is an ordinary
// name. Absolute or drive-lettered names, any "..", an empty name and an embedded NUL are refused.
TEST(ContentPaths, StayInsideTheProgramFolder) {
    const FileSystem files("/opt/tramwise");
    struct Case {
        std::string name;
        const char* resolved;  // null: refused
    };
    const Case cases[] = {
        {"sub/file.dat", "/opt/tramwise/sub/file.dat"},
        {"sub\\file.dat", "/opt/tramwise/sub/file.dat"},
        {"./V_Tramwise.kpx", "/opt/tramwise/V_Tramwise.kpx"},
        {"a//b", "/opt/tramwise/a/b"},
        {"...", "/opt/tramwise/..."},
        {"/etc/passwd", nullptr},
        {"\\Windows\\Notiq2.exe", nullptr},
        {"C:\\x", nullptr},
        {"c:x", nullptr},
        {"../x", nullptr},
        {"a/../../x", nullptr},
        {"a/..", nullptr},
        {"a\\..\\b", nullptr},
        {"", nullptr},
        {std::string("a\0b", 3), nullptr},
    };
    for (const Case& c : cases) {
        const auto resolved = files.resolve_content_path(std::string_view(c.name));
        if (c.resolved == nullptr) {
            EXPECT_FALSE(resolved.has_value()) << c.name;
        } else {
            ASSERT_TRUE(resolved.has_value()) << c.name;
            EXPECT_EQ(*resolved, std::filesystem::path(c.resolved)) << c.name;
        }
    }
    // The UTF-16 overload converts to a UTF-8 path, with backslashes again as separators; a lone
    // surrogate refuses the whole name.
    EXPECT_EQ(files.resolve_content_path(std::u16string_view(u"역\\정보.dat")),
              std::filesystem::path("/opt/tramwise/역/정보.dat"));
    EXPECT_FALSE(files.resolve_content_path(std::u16string_view(u"..\\x")).has_value());
    EXPECT_FALSE(files.resolve_content_path(std::u16string_view(u"a\xD800.dat")).has_value());
}

TEST(Files, ReadWriteSeekAndSize) {
    TempFolder folder;
    const auto path = folder.path() / "data.dat";
    File file;
    ASSERT_TRUE(file.open(path, FileMode::write));
    EXPECT_EQ(file.write("hello world", 11), 11);
    file.close();
    ASSERT_TRUE(file.open(path, FileMode::read));
    EXPECT_EQ(file.size(), 11);
    // seek returns the new position from the start, so reading at 6 in an 11-byte file yields 5
    // bytes.
    EXPECT_EQ(file.seek(6, SeekOrigin::begin), 6);
    char buffer[16] = {};
    EXPECT_EQ(file.read(buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), "world");
    // From the end: 11 - 3 = 8.
    EXPECT_EQ(file.seek(-3, SeekOrigin::end), 8);
    // 8 - 100 would fall before the start, so seek reports -1.
    EXPECT_EQ(file.seek(-100, SeekOrigin::current), -1);
    EXPECT_EQ(file.write("x", 1), -1);  // opened for reading
    // The moved-from File is closed, and its later open calls work on it afresh.
    File moved = std::move(file);
    EXPECT_FALSE(file.is_open());
    EXPECT_TRUE(moved.is_open());

    int error = 0;
    // The optional third argument receives the errno value of a failed open.
    EXPECT_FALSE(file.open(folder.path() / "missing.dat", FileMode::read, &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(file.open(folder.path(), FileMode::read, &error));
    EXPECT_EQ(error, EISDIR);
    // The failed opens left the handle closed, so reads return -1.
    EXPECT_EQ(file.read(buffer, 1), -1);
}

// What the tools read whole (content, input scripts, action blocks): a regular file up to the
// limit, and nothing for anything else, a pipe included, whose opening would wait for a writer.
TEST(Files, ReadWholeFileTakesRegularFilesUpToTheLimit) {
    TempFolder folder;
    // Writes the text and returns the new file's path.
    const auto write = [&](const char* name, const std::string& text) {
        File file;
        EXPECT_TRUE(file.open(folder.path() / name, FileMode::write));
        EXPECT_EQ(file.write(text.data(), text.size()), static_cast<int64_t>(text.size()));
        return folder.path() / name;
    };
    const auto text = write("text.dat", "hello");
    const auto empty = write("empty.dat", "");
    const auto pipe = folder.path() / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        std::filesystem::path path;
        uint64_t limit;
        const char* expected;  // null: nothing
    };
    // A limit equal to the size is accepted and one byte less is not. An empty file under limit 0
    // gives an empty value, which is distinct from nothing.
    const Case cases[] = {
        {text, 5, "hello"},
        {text, 4, nullptr},
        {empty, 0, ""},
        {folder.path(), 1 << 20, nullptr},
        {folder.path() / "missing.dat", 1 << 20, nullptr},
        {pipe, 1 << 20, nullptr},
    };
    for (const Case& c : cases) {
        const auto bytes = read_whole_file(c.path, c.limit);
        if (c.expected == nullptr) {
            EXPECT_FALSE(bytes.has_value()) << c.path << " " << c.limit;
        } else {
            ASSERT_TRUE(bytes.has_value()) << c.path;
            EXPECT_EQ(std::string(bytes->begin(), bytes->end()), c.expected);
        }
    }
}

TEST(Files, DirectoryListingIsSortedAndFiltered) {
    TempFolder folder;
    // The directory sub.mp3 is listed too, flagged is_directory; A.MP3 holds the 2 bytes written
    // below.
    for (const char* name : {"b.mp3", "A.MP3", "c.txt", "bell.mp3.bak"}) {
        File file;
        ASSERT_TRUE(file.open(folder.path() / name, FileMode::write));
        file.write("12", 2);
    }
    std::filesystem::create_directory(folder.path() / "sub.mp3");
    const auto all = list_directory(folder.path());
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 5u);
    EXPECT_EQ((*all)[0].name, "A.MP3");
    EXPECT_EQ((*all)[0].size, 2u);
    // "*.mp3" matches A.MP3, so the filter ignores case; bell.mp3.bak fails because the pattern
    // must cover the whole name.
    const auto mp3 = list_directory(folder.path(), "*.mp3");
    ASSERT_TRUE(mp3.has_value());
    std::vector<std::string> names;
    for (const auto& entry : *mp3) names.push_back(entry.name + (entry.is_directory ? "/" : ""));
    EXPECT_EQ(names, (std::vector<std::string>{"A.MP3", "b.mp3", "sub.mp3/"}));
    EXPECT_FALSE(list_directory(folder.path() / "missing").has_value());
}

TEST(Files, WildcardMatching) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // "*" matches nothing, "?" exactly one character, and a match must reach the end of the name,
    // as "a*b*c" against "aXbYbZ" shows.
    const Case cases[] = {
        {"*", "", true},  {"*.mp3", "Bell.MP3", true}, {"*.mp3", "bell.mp3.bak", false}, {"b?ll*", "bell.mp3", true},
        {"?", "", false}, {"a*b*c", "aXbYbZc", true},  {"a*b*c", "aXbYbZ", false},       {"**", "x", true},
    };
    for (const Case& c : cases) EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
    // Long names against many stars stay linear rather than exponential.
    EXPECT_FALSE(wildcard_match(std::string(40, '*') + "b", std::string(5000, 'a')));
}

TEST(DebugOutput, RecordsLinesVerbatimFromBothEncodings) {
    RecordingDebugOutput debug;
    // Format directives pass through untouched, and a trailing "\n" or "\r\n" is dropped from each
    // line.
    debug.write(std::string_view("WM_SIZE = %s %n\n"));
    debug.write(std::u16string_view(u"역 정보\r\n"));
    // A lone surrogate is recorded as the three bytes expected below rather than refused.
    debug.write(std::u16string_view(u"bad \xDC00"));
    EXPECT_EQ(debug.lines(), (std::vector<std::string>{"WM_SIZE = %s %n", "역 정보", "bad \xEF\xBF\xBD"}));
}
