// Content bytes opened by the engine as the stage's main movie with the production tag loop
// (header parser, tag dispatch, dictionary), over a FakeHost, for tests that read built files back.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "player/dictionary.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "player/tag_loop.h"
#include "support/fake_host.h"

// Opens a byte vector as the stage's root movie so tests can read built files back through the
// production tag loop. A FakeHost supplies the seam, an 8 MiB malloc'd block backs the player, and
// the tag loop's content hooks are attached to the player. The file's bytes are copied into host
// memory and the stage is created over them. Tests then look characters up by id in the root
// stream's dictionary.
class OpenedContent {
public:
    // The hooks are attached before the stage is created over the data, and the root stream is
    // marked complete only after the player points at that stage.
    explicit OpenedContent(const std::vector<uint8_t>& file) {
        block_ = std::malloc(kHeapBytes);
        player_ = player_create(nullptr, kHeapBytes, block_, 1, host_.seam());
        tag_loop_fill_content_hooks(&hooks_);
        player_->content_hooks = &hooks_;
        auto* data = static_cast<uint8_t*>(host_.seam()->memory_alloc(host_.seam()->context, file.size()));
        std::memcpy(data, file.data(), file.size());
        stage_ = stage_create_with_root(data, static_cast<int32_t>(file.size()), 1, player_);
        player_->stage = stage_;
        stream_ = stage_->streams;
        stream_->data_complete(stream_, 1);
    }
    // Teardown runs in reverse: stage, then player, then the block the player was created over, so
    // the block outlives every user of it.
    ~OpenedContent() {
        stage_destroy(stage_);
        player_delete(player_);
        std::free(block_);
    }
    // A copy would destroy the same stage and player twice.
    OpenedContent(const OpenedContent&) = delete;
    OpenedContent& operator=(const OpenedContent&) = delete;

    int32_t abort_reason() const { return player_is_aborted(player_) ? player_abort_reason(player_) : 0; }
    template <typename T>
    T* character(uint16_t id, uint32_t type) {
        CharacterRecord* c = dict_lookup(stream_, id);
        // Returns nullptr both when the id is absent and when its record has another type.
        return c != nullptr && c->type == type ? reinterpret_cast<T*>(c) : nullptr;
    }
    MovieStream* stream() { return stream_; }
    StageContext* stage() { return stage_; }
    lqCore* player() { return player_; }

private:
    static constexpr size_t kHeapBytes = 8u << 20;
    FakeHost host_;
    void* block_ = nullptr;
    lqCore* player_ = nullptr;
    PlayerContentHooks hooks_{};
    StageContext* stage_ = nullptr;
    MovieStream* stream_ = nullptr;
};
