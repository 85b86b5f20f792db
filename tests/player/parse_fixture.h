// A player made ready by the production wiring, opening content built with the SwfWriter as the
// stage's main movie.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "api/player_wiring.h"
#include "player/content_header.h"
#include "player/dictionary.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/sprite_definition.h"
#include "player/stage_context.h"
#include "player/tag_loop.h"
#include "runtime/heap.h"
#include "support/fake_host.h"
#include "support/swf_writer.h"

namespace parse_fixture {

using Bytes = std::vector<uint8_t>;

inline SpriteDefinition* make_sprite(MovieStream* stream, uint16_t id, uint16_t frame_count) {
    auto* s = static_cast<SpriteDefinition*>(heap_alloc_zeroed(stream->heap, sizeof(SpriteDefinition)));
    if (s == nullptr) return nullptr;
    s->header.type = CHARACTER_SPRITE;
    s->header.id = id;
    s->header.owner = stream;
    s->frame_count = frame_count;
    dict_add(stream, &s->header);
    return s;
}

class ParseTest : public ::testing::Test {
protected:
    static constexpr size_t kHeapBytes = 8u << 20;

    void SetUp() override {
        block_ = std::malloc(kHeapBytes);
        player_ = player_create(nullptr, kHeapBytes, block_, 1, host_.seam());
        ASSERT_NE(player_, nullptr);
        // The production wiring; suites change their copy of its content hooks where a test
        // serves what lies outside the engine (import sources).
        player_wiring_install(player_);
        hooks_ = *player_->content_hooks;
        player_->content_hooks = &hooks_;
    }
    void TearDown() override {
        if (player_->stage != nullptr) stage_destroy(player_->stage);
        player_delete(player_);
        std::free(block_);
        EXPECT_EQ(host_.live_blocks(), 0u);
    }

    // Host memory holding a copy of the bytes, as a loader hands content over.
    uint8_t* host_copy(const Bytes& bytes) {
        auto* data = static_cast<uint8_t*>(host_.seam()->memory_alloc(host_.seam()->context, bytes.size() + 1));
        if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
        return data;
    }

    // Opens the file as the stage's main movie; the abort reason, 0 when the player runs on.
    int32_t open(const Bytes& file) {
        notify_base_ = host_.notifications().size();
        StageContext* stage = stage_create_with_root(host_copy(file), static_cast<int32_t>(file.size()), 1, player_);
        player_->stage = stage;
        stream_ = stage->streams;
        stream_->data_complete(stream_, 1);
        return player_is_aborted(player_) ? player_abort_reason(player_) : 0;
    }

    // A version-6 SWF with the given tags after the header.
    static Bytes file_of(const fixture::TagWriter& tags, uint8_t version = 6) {
        fixture::SwfHeader h;
        h.version = version;
        h.frame_count = 3;
        fixture::SwfWriter w(h);
        w.raw(tags.bytes());
        return w.finish();
    }

    SpriteDefinition* root() const { return stream_->root_sprite; }
    // Notifications with the code since the last open().
    uint32_t notifications_of(int32_t code) const {
        uint32_t n = 0;
        const auto& all = host_.notifications();
        for (size_t i = notify_base_; i < all.size(); ++i) n += all[i].first == code ? 1 : 0;
        return n;
    }

    FakeHost host_;
    void* block_ = nullptr;
    lqCore* player_ = nullptr;
    MovieStream* stream_ = nullptr;
    PlayerContentHooks hooks_{};
    size_t notify_base_ = 0;
};

}  // namespace parse_fixture
