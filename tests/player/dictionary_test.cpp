/*
 * Checks the character dictionary: lookups by id, where later records hide earlier ones and import
 * proxies resolve to their targets. It also covers export-name hashing and replacement, export
 * searches across displayed child movies, and imports loaded through a hook. ImportTest swaps
 * hooks_.import_load for serve, which records each requested URL and feeds stored file bytes back
 * through import_source_loaded at once. g_server is how that static hook reaches the test's state,
 * so it is set in SetUp and cleared in TearDown.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "parse_fixture.h"

namespace {

using fixture::TagWriter;
using parse_fixture::Bytes;

class DictionaryTest : public parse_fixture::ParseTest {
protected:
    // An opened movie without tags of interest: its dictionary holds the root sprite only.
    void open_empty() { ASSERT_EQ(open(file_of(TagWriter(6).show_frame().end())), 0); }

    // Registers a zeroed record on the movie's heap with only type, id and owner set, enough for
    // lookup tests.
    CharacterRecord* add(uint16_t id, uint16_t type = CHARACTER_SHAPE) {
        auto* c = static_cast<CharacterRecord*>(heap_alloc_zeroed(stream_->heap, sizeof(CharacterRecord)));
        c->type = type;
        c->id = id;
        c->owner = stream_;
        dict_add(stream_, c);
        return c;
    }
};

TEST_F(DictionaryTest, LookupFindsTheLatestRecordOfAnIdAndFollowsProxies) {
    open_empty();
    CharacterRecord* first = add(1);
    CharacterRecord* same_bucket = add(65);  // 65 & 63 == 1
    // Ids sharing a bucket still resolve to their own records.
    EXPECT_EQ(dict_lookup(stream_, 1), first);
    EXPECT_EQ(dict_lookup(stream_, 65), same_bucket);
    // A second record for id 1 hides the first.
    CharacterRecord* later = add(1);
    EXPECT_EQ(dict_lookup(stream_, 1), later);
    EXPECT_EQ(dict_lookup(stream_, 2), nullptr);
    // The root sprite answers CHARACTER_ID_ROOT.
    EXPECT_EQ(dict_lookup(stream_, CHARACTER_ID_ROOT), &root()->header);

    // A proxy stands for its target; a proxy whose target is missing hides nothing behind it.
    auto* proxy = static_cast<ImportProxy*>(heap_alloc_zeroed(stream_->heap, sizeof(ImportProxy)));
    proxy->header = {CHARACTER_IMPORT_PROXY, 7, stream_, nullptr};
    proxy->target = same_bucket;
    dict_add(stream_, &proxy->header);
    // Looking up the proxy's id returns its target, not the proxy.
    EXPECT_EQ(dict_lookup(stream_, 7), same_bucket);
    // Shape 9 goes in first, so the targetless proxy below has a record to hide.
    add(9);
    auto* empty = static_cast<ImportProxy*>(heap_alloc_zeroed(stream_->heap, sizeof(ImportProxy)));
    empty->header = {CHARACTER_IMPORT_PROXY, 9, stream_, nullptr};
    dict_add(stream_, &empty->header);
    // A proxy with a null target hides shape 9 instead of falling through to it.
    EXPECT_EQ(dict_lookup(stream_, 9), nullptr);
}

TEST_F(DictionaryTest, ExportNameBuckets) {
    // The one-at-a-time hash over upper-cased bytes, then (h * 9) folded to 16 buckets.
    const std::pair<const char*, uint32_t> cases[] = {{"a", 0},      {"A", 0},  {"hello", 0}, {"Lib", 11}, {"LIB", 11},
                                                      {"Button", 4}, {"x1", 7}, {"x6", 2},    {"", 0}};
    // Case is folded before hashing, so "a" and "A" land together, as do "Lib" and "LIB"; the
    // empty name lands in bucket 0.
    for (const auto& [name, bucket] : cases) EXPECT_EQ(export_name_bucket(name), bucket) << name;
}

TEST_F(DictionaryTest, ExportingANameAgainReplacesItsId) {
    open_empty();
    export_add(stream_, 1, "Clip", player_);
    export_add(stream_, 2, "CLIP", player_);
    export_add(stream_, 3, "clip", player_);
    // "a" and "hello" share a bucket and stay two entries.
    export_add(stream_, 4, "a", player_);
    export_add(stream_, 5, "hello", player_);
    const auto* table = static_cast<const ExportTable*>(stream_->export_table);
    ASSERT_NE(table, nullptr);
    // Three exports used this name, yet the bucket holds one entry.
    EXPECT_EQ(table->counts[export_name_bucket("clip")], 1);
    EXPECT_STREQ(table->names[export_name_bucket("clip")][0], "Clip");  // the first spelling stays
    // "a" and "hello" both fall in bucket 0.
    EXPECT_EQ(table->counts[0], 2);
    std::map<std::string, uint16_t> expected{{"cLiP", 3}, {"A", 4}, {"HELLO", 5}};
    for (const auto& [name, id] : expected) {
        uint16_t found = 0;
        EXPECT_TRUE(export_lookup(stream_, name.c_str(), &found)) << name;
        EXPECT_EQ(found, id) << name;
    }
    uint16_t unused = 0;
    // Lookups match whole names, not prefixes.
    EXPECT_FALSE(export_lookup(stream_, "hell", &unused));
}

TEST_F(DictionaryTest, FindExportSearchesOwnTableThenDisplayedChildren) {
    open_empty();
    CharacterRecord* shape = add(10);
    export_add(stream_, 10, "own", player_);
    export_add(stream_, 11, "dangling", player_);  // no character 11

    // Makes a child movie whose sound record 1 is exported under name, linked at the front of the
    // parent's child_movies list and torn down with movie_destroy.
    auto child_with = [&](int32_t level, const char* name) {
        MovieStream* c = stream_alloc(sizeof(MovieStream), player_->stage, level, nullptr, 0, 0);
        c->kind = STREAM_KIND_MOVIE;
        c->teardown = movie_destroy;
        auto* r = static_cast<CharacterRecord*>(heap_alloc_zeroed(c->heap, sizeof(CharacterRecord)));
        r->type = CHARACTER_SOUND;
        r->id = 1;
        r->owner = c;
        dict_add(c, r);
        export_add(c, 1, name, player_);
        c->next = stream_->child_movies;
        stream_->child_movies = c;
        return r;
    };
    CharacterRecord* in_child = child_with(LEVEL_ASSET, "deep");
    child_with(LEVEL_UNLOADED, "gone")->owner->level = LEVEL_UNLOADED;
    child_with(LEVEL_ASSET, "dangling");

    // Own exports are found regardless of case.
    EXPECT_EQ(movie_find_export(stream_, "OWN"), shape);
    EXPECT_EQ(movie_find_export(stream_, "deep"), in_child);
    EXPECT_EQ(movie_find_export(stream_, "gone"), nullptr);      // unloaded children are not searched
    EXPECT_EQ(movie_find_export(stream_, "dangling"), nullptr);  // the own entry ends the search
    EXPECT_EQ(movie_find_export(stream_, "none"), nullptr);
    // The stage search also reaches exports held by child movies.
    EXPECT_EQ(stage_find_export(player_->stage, nullptr, "deep"), in_child);
}

// The stand-in for the loaders: serves import URLs from a map of files, at once.
struct ImportServer {
    // URL to file bytes served for it.
    std::map<std::string, Bytes> files;
    // Every URL requested, in order, including those with no file.
    std::vector<std::string> loads;
    // Fixture whose host_copy supplies the buffer passed to import_source_loaded.
    parse_fixture::ParseTest* test = nullptr;
};
// The static hook reaches the server only through this global.
ImportServer* g_server = nullptr;

class ImportTest : public DictionaryTest {
protected:
    void SetUp() override {
        DictionaryTest::SetUp();
        hooks_.import_load = serve;
        server_.test = this;
        g_server = &server_;
    }
    void TearDown() override {
        DictionaryTest::TearDown();
        g_server = nullptr;
    }
    // Records the URL before the lookup, so absent files still count as loads; known files are
    // delivered at once with the movie's root script.
    static void serve(MovieStream* movie, const char* url, const ImportList* list, lqCore* player) {
        g_server->loads.push_back(url);
        auto it = g_server->files.find(url);
        if (it == g_server->files.end()) return;
        auto* self = static_cast<ImportTest*>(g_server->test);
        import_source_loaded(movie, list, self->host_copy(it->second), static_cast<int32_t>(it->second.size()), url,
                             movie->root_script, player);
    }

    // Import tag body: URL, two bytes 1 and 0 for the second variant, then the count and each id
    // with its name.
    static std::vector<uint8_t> import_data(const char* url, const std::vector<std::pair<uint16_t, std::string>>& list,
                                            bool variant2 = false) {
        fixture::BitWriter w;
        w.cstring(url);
        if (variant2) w.u8(1).u8(0);
        w.u16(static_cast<uint16_t>(list.size()));
        for (const auto& [id, name] : list) w.u16(id).cstring(name);
        return w.data();
    }

    ImportServer server_;
};

TEST_F(ImportTest, ImportedCharactersAreSeenThroughProxiesAndTheSourceLoadsOnce) {
    // The source exports its root timeline (id 0) as "Lib".
    server_.files["lib.swf"] = file_of(TagWriter(6).export_assets({{0, "Lib"}}).show_frame().end());
    TagWriter t(6);
    // Both import tags name lib.swf, yet the source loads once and both ids resolve in it.
    t.tag(TAG_IMPORT_ASSETS, import_data("lib.swf", {{5, "lib"}, {6, "missing"}}))
        .tag(TAG_IMPORT_ASSETS2, import_data("lib.swf", {{7, "LIB"}}, true))
        .show_frame()
        .end();
    ASSERT_EQ(open(file_of(t)), 0);
    EXPECT_EQ(server_.loads, std::vector<std::string>{"lib.swf"});
    MovieStream* source = stream_->child_movies;
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->next, nullptr);
    EXPECT_EQ(source->level, LEVEL_ASSET);
    EXPECT_EQ(source->load_kind, MOVIE_LOAD_IMPORT);
    EXPECT_EQ(source->root_instance, nullptr);
    EXPECT_STREQ(source->url, "lib.swf");

    CharacterRecord* lib = dict_lookup(stream_, 5);
    ASSERT_NE(lib, nullptr);
    // The source exports its root sprite as "Lib", and the names "lib" and "LIB" match it.
    EXPECT_EQ(lib, &source->root_sprite->header);
    EXPECT_EQ(lib->owner, source);
    EXPECT_EQ(dict_lookup(stream_, 7), lib);
    EXPECT_EQ(dict_lookup(stream_, 6), nullptr);
    // The imported names are exported by the importing movie too, "missing" included.
    uint16_t id = 0;
    EXPECT_TRUE(export_lookup(stream_, "missing", &id));
    EXPECT_EQ(id, 6);
    EXPECT_EQ(movie_find_export(stream_, "lib"), lib);
    EXPECT_EQ(root()->frames_loaded, 1);
}

TEST_F(ImportTest, ABrokenOrMissingSourceLeavesIdsUnresolvedAndThePlayerRunning) {
    server_.files["bad.swf"] = file_of(TagWriter(6).export_assets({{0, "x"}}).tag(60, {}).end());  // refused tag
    server_.files["cut.swf"] = file_of(TagWriter(6).export_assets({{0, "x"}}));                    // no End tag
    server_.files["junk.swf"] = Bytes{'F', 'W', 'S', 6, 1, 0};
    TagWriter t(6);
    for (const char* url : {"bad.swf", "cut.swf", "junk.swf", "absent.swf"}) {
        t.tag(TAG_IMPORT_ASSETS, import_data(url, {{5, "x"}}));
    }
    t.tag(TAG_IMPORT_ASSETS, {'n', 'o', 'z', 'e', 'r', 'o'});  // URL without its terminator
    t.show_frame().end();
    ASSERT_EQ(open(file_of(t)), 0);
    // Four loads: the URL without its terminator is never requested.
    EXPECT_EQ(server_.loads.size(), 4u);
    // No failing source is kept as a child movie.
    EXPECT_EQ(stream_->child_movies, nullptr);
    EXPECT_EQ(dict_lookup(stream_, 5), nullptr);
    EXPECT_EQ(root()->frames_loaded, 1);
    // A failed source neither notifies the host of an abort nor leaves notifications suppressed.
    EXPECT_EQ(notifications_of(HOST_NOTIFY_ABORTED), 0u);
    EXPECT_EQ(player_->runtime.abort_notify_suppressed, 0);
}

// A source that imports itself would load itself for ever: the chain stops at the nesting limit.
TEST_F(ImportTest, SelfImportIsBounded) {
    server_.files["self.swf"] = file_of(
        TagWriter(6).tag(TAG_IMPORT_ASSETS, import_data("self.swf", {{1, "x"}})).export_assets({{0, "x"}}).end());
    TagWriter t(6);
    t.tag(TAG_IMPORT_ASSETS, import_data("self.swf", {{3, "x"}})).end();
    ASSERT_EQ(open(file_of(t)), 0);
    // Each nested load requests self.swf again until the nesting limit, giving IMPORT_MAX_NESTING
    // + 1 loads.
    EXPECT_EQ(server_.loads.size(), IMPORT_MAX_NESTING + 1u);
    ASSERT_NE(stream_->child_movies, nullptr);
    // The top movie's id 3 still resolves to its direct child's root sprite.
    EXPECT_EQ(dict_lookup(stream_, 3), &stream_->child_movies->root_sprite->header);
}

}  // namespace
