// The station-information archive reader: header walk, names, lookups and bounded copies, over
// archives written by the same writer that packs StationInfo.zip.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "app/route/StationArchive.h"
#include "tools/zipwriter/zip_writer.h"

namespace {

namespace fs = std::filesystem;

class StationArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name joins the process id and the test name, so each test, and each
        // concurrent run of the suite, gets a folder of its own that TearDown removes.
        dir_ = fs::temp_directory_path() / ("station_archive_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes the bytes as StationInfo.zip in this test's folder, replacing any earlier archive,
    // and returns the path as the UTF-16 string the loader takes.
    std::u16string Write(const std::string& bytes) {
        fs::path path = dir_ / "StationInfo.zip";
        EXPECT_TRUE(ZipWriter::WriteFile(path.string(), bytes));
        std::string s = path.string();
        return std::u16string(s.begin(), s.end());  // temp paths are ASCII
    }

    std::string Read(CStationZip& zip, const char* name, size_t ask) {
        ZipEntry* e = zip.FindEntry(name);
        if (!e) return "<none>";
        std::string out(ask, '\0');
        out.resize(SzTrans(zip, e, out.data(), ask));
        return out;
    }

    fs::path dir_;
};

TEST_F(StationArchiveTest, WalksStoredEntriesWithExtraFieldsAndLeadingSlash) {
    ZipWriter w;
    w.Add("a/one.xml", "first");
    ZipWriter::EntryOptions extra;
    extra.extra = std::string("\x55\x54\x05\x00\x01\x00\x00\x00\x00", 9);
    w.Add("a/two.xml", "second!", extra);
    w.Add("/a/three.xml", "third");
    CStationZip zip;
    ASSERT_EQ(0, CPelluxExt_LoadZipHeaderFromFont(zip, Write(w.Finish()).c_str()));
    ASSERT_EQ(3, zip.EntryCount());

    // Consecutive headers: each data offset follows its header, name and extra field.
    const ZipEntry* e0 = zip.Entry(0);
    const ZipEntry* e1 = zip.Entry(1);
    const ZipEntry* e2 = zip.Entry(2);
    // The local header is 30 bytes: a/one.xml has a 9-byte name and no extra field, so its data
    // starts at 39; a/two.xml starts after one's 5 data bytes, a header, its 9-byte name and
    // 9-byte extra field; /a/three.xml starts after two's 7 bytes, a header and its 12-byte name.
    EXPECT_EQ(30u + 9, e0->dataOffset);
    EXPECT_EQ(e0->dataOffset + 5 + 30 + 9 + 9, e1->dataOffset);
    EXPECT_EQ(9, e1->extraLength);
    EXPECT_EQ(e1->dataOffset + 7 + 30 + 12, e2->dataOffset);
    EXPECT_EQ(12, e2->nameLength);
    EXPECT_STREQ("a/three.xml", e2->name);

    EXPECT_EQ("first", Read(zip, "a/one.xml", 5));
    EXPECT_EQ("second!", Read(zip, "a/two.xml", 7));
    EXPECT_EQ("third", Read(zip, "a/three.xml", 5));
    // The stored name lost its leading slash although its length stays 12, and a lookup only tests
    // the query as a prefix of a name, so neither query finds anything.
    EXPECT_EQ(nullptr, zip.FindEntry("/a/three.xml"));
    EXPECT_EQ(nullptr, zip.FindEntry("a/one.xml.bak"));
}

TEST_F(StationArchiveTest, LookupIsAPrefixMatchInArchiveOrder) {
    ZipWriter w;
    w.Add("x/ab.xml", "1");
    w.Add("x/a.xml", "2");
    w.Add("x/abc.xml", "3");
    CStationZip zip;
    ASSERT_EQ(0, CPelluxExt_LoadZipHeaderFromFont(zip, Write(w.Finish()).c_str()));
    // x/a is a prefix of all three names and x/ab.xml comes first in the archive, so it wins;
    // x/abc is a prefix only of x/abc.xml.
    EXPECT_EQ("1", Read(zip, "x/a", 1));
    EXPECT_EQ("2", Read(zip, "x/a.xml", 1));
    EXPECT_EQ("3", Read(zip, "x/abc", 1));
}

TEST_F(StationArchiveTest, KnowsOnlyTheFirstThousandEntries) {
    ZipWriter w;
    // e999 and e1000 are prefixes of no other name here, so the entry limit is the only reason
    // e1000 is not found.
    for (int i = 0; i < 1005; ++i) w.Add("e" + std::to_string(i), "d");
    CStationZip zip;
    ASSERT_EQ(0, CPelluxExt_LoadZipHeaderFromFont(zip, Write(w.Finish()).c_str()));
    EXPECT_EQ(1000, zip.EntryCount());
    EXPECT_NE(nullptr, zip.FindEntry("e999"));
    EXPECT_EQ(nullptr, zip.FindEntry("e1000"));
}

TEST_F(StationArchiveTest, CopiesContinueAndStopAtTheEndOfTheEntry) {
    ZipWriter w;
    w.Add("a", "0123456789");
    w.Add("b", "NEXT");
    CStationZip zip;
    ASSERT_EQ(0, CPelluxExt_LoadZipHeaderFromFont(zip, Write(w.Finish()).c_str()));
    ZipEntry* e = zip.FindEntry("a");
    ASSERT_NE(nullptr, e);
    char buf[64] = {};
    // Four bytes, then the six that remain of ten although 60 were asked, then nothing: the copy
    // position persists between calls.
    EXPECT_EQ(4u, SzTrans(zip, e, buf, 4));
    EXPECT_EQ(6u, SzTrans(zip, e, buf + 4, 60));  // never into the next header
    EXPECT_EQ("0123456789", std::string(buf));
    EXPECT_EQ(0u, SzTrans(zip, e, buf, 4));

    // An entry that is not one of this archive's, and an archive that never loaded, both yield
    // zero bytes.
    ZipEntry foreign;
    EXPECT_EQ(0u, SzTrans(zip, &foreign, buf, 4));
    CStationZip other;
    EXPECT_EQ(0u, SzTrans(other, e, buf, 4));
}

// Archives that lie about themselves: the walk keeps what lies wholly inside the file and stops
// at the first header that does not.
TEST_F(StationArchiveTest, DamagedArchivesKeepTheEntriesBeforeTheDamage) {
    struct Case {
        const char* what;
        std::string bytes;
        int entries;
    };
    ZipWriter good;
    good.Add("a", "alpha");
    good.Add("b", "bravo");
    const std::string whole = good.Finish(false);  // no central directory: the file ends after b

    ZipWriter hugeSize;
    hugeSize.Add("a", "alpha");
    ZipWriter::EntryOptions lies;
    lies.sizeField = 0xFFFFFFFFu;
    hugeSize.Add("b", "bravo", lies);
    hugeSize.Add("c", "charlie");

    ZipWriter hugeName;
    hugeName.Add("a", "alpha");
    ZipWriter::EntryOptions longName;
    longName.nameLengthField = 0xFFFF;
    hugeName.Add("b", "bravo", longName);

    ZipWriter oversize;
    oversize.Add("a", std::string(200000, 'x'));
    oversize.Add("b", "bravo");

    // Each entry here takes 30 + 1 + 5 = 36 bytes, so the whole file is 72: cutting 2 bytes leaves
    // b's data short, 56 bytes stop 20 bytes into b's header, and 66 end just before b's one-byte
    // name. The 200000-byte entry shows that size alone is no reason to stop.
    std::vector<Case> cases = {
        {"complete, no central directory", whole, 2},
        {"cut inside the last entry's data", whole.substr(0, whole.size() - 2), 1},
        {"cut inside the last header", whole.substr(0, 30 + 1 + 5 + 20), 1},
        {"cut inside the last name", whole.substr(0, 30 + 1 + 5 + 30), 1},
        {"size field past the end", hugeSize.Finish(), 1},
        {"name length past the end", hugeName.Finish(), 1},
        {"large entry", oversize.Finish(), 2},
        {"empty file", "", 0},
        {"not an archive", "PK\x05\x06 this is no local header", 0},
    };
    for (const Case& c : cases) {
        CStationZip zip;
        // Damage is no load failure: the loader still returns 0 and keeps the entries it walked.
        EXPECT_EQ(0, CPelluxExt_LoadZipHeaderFromFont(zip, Write(c.bytes).c_str())) << c.what;
        EXPECT_EQ(c.entries, zip.EntryCount()) << c.what;
        if (c.entries > 0) {
            EXPECT_NE(nullptr, zip.FindEntry("a")) << c.what;
        }
    }
}

TEST_F(StationArchiveTest, NamesLongerThanTheHeaderBlockAreCut) {
    ZipWriter w;
    std::string longName(300, 'n');
    w.Add(longName, "data");
    w.Add("after", "ok");
    CStationZip zip;
    ASSERT_EQ(0, CPelluxExt_LoadZipHeaderFromFont(zip, Write(w.Finish()).c_str()));
    ASSERT_EQ(2, zip.EntryCount());
    // The kept name is cut at 256 characters, yet the entry after it is still found, so the walk
    // steps over the full 300-byte stored name.
    EXPECT_EQ(256u, std::string(zip.Entry(0)->name).size());
    EXPECT_EQ("data", Read(zip, std::string(256, 'n').c_str(), 4));
    EXPECT_EQ("ok", Read(zip, "after", 2));
}

TEST_F(StationArchiveTest, MissingArchiveOrOverlongPathIsRefused) {
    CStationZip zip;
    std::string missing = (dir_ / "none.zip").string();
    // A missing file returns 1 and leaves no entries, so even an empty query, a prefix of every
    // name, finds nothing.
    EXPECT_EQ(1, CPelluxExt_LoadZipHeaderFromFont(zip, std::u16string(missing.begin(), missing.end()).c_str()));
    EXPECT_EQ(0, zip.EntryCount());
    EXPECT_EQ(nullptr, zip.FindEntry(""));
    EXPECT_EQ(1, CPelluxExt_LoadZipHeaderFromFont(zip, std::u16string(300, u'a').c_str()));
    EXPECT_EQ(1, CPelluxExt_LoadZipHeaderFromFont(zip, u""));
}

}  // namespace
