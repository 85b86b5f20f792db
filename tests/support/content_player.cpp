/*
 * Owns a fake host, a heap block taken with malloc and a player built over both, and drives the
 * player for a test. `open` copies the file into host memory and makes it the root movie's stage;
 * `step` moves the test's clock, then runs one frame step. `take_traces` reads back the host's
 * debug lines. The destructor ends the stage before the player is deleted, and frees the block
 * last.
 */
#include "support/content_player.h"

#include <cstdlib>
#include <cstring>

#include "api/player_wiring.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/frame_step.h"
#include "player/stage_context.h"

namespace fixture {

namespace {

// Its length without the terminator is 8, so `sizeof kTracePrefix - 1` strips "<Trace> " and a
// line "<Trace> hi" yields "hi".
constexpr char kTracePrefix[] = "<Trace> ";

}  // namespace

ContentPlayer::ContentPlayer(size_t heap_bytes) {
    // The clock is set before the player exists, so any time read while it is created is `now_`,
    // 1000 at first.
    host_.set_time(now_);
    block_ = std::malloc(heap_bytes);
    player_ = player_create(nullptr, heap_bytes, block_, 1, host_.seam());
    if (player_ != nullptr) {
        player_wiring_install(player_);
        // Content plays with the CPU-time net off: where it stops a script follows the machine's
        // speed, so no verdict may rest on it; the work bound still stops a runaway, and the net's
        // own tests set one.
        player_->runtime.host_cpu_limit_ms = 0;
    }
}

ContentPlayer::~ContentPlayer() {
    if (player_ != nullptr) {
        if (player_->stage != nullptr) stage_destroy(player_->stage);
        player_delete(player_);
    }
    // Freed after `player_delete`, since the player's heap lives in this block.
    std::free(block_);
}

int32_t ContentPlayer::open(const std::vector<uint8_t>& file, const char* url) {
    // -1 marks a player that could not be created, unlike any abort reason.
    if (player_ == nullptr) return -1;
    const HostSeam* seam = host_.seam();
    auto* data = static_cast<uint8_t*>(seam->memory_alloc(seam->context, file.size() + 1));
    // An empty file copies nothing; the one spare byte is still allocated.
    if (!file.empty()) std::memcpy(data, file.data(), file.size());
    StageContext* stage = stage_create_with_root(data, static_cast<int32_t>(file.size()), 1, player_);
    player_->stage = stage;
    player_->content_load_time = player_time_ms(player_);
    if (stage != nullptr && stage->streams != nullptr) {
        MovieStream* root = stage->streams;
        if (url != nullptr) movie_set_url(root, url, player_);
        root->data_complete(root, 1);
        // Playback starts now: the first step advances at once.
        root->next_frame_time = player_time_ms(player_);
    }
    return player_is_aborted(player_) ? player_abort_reason(player_) : 0;
}

void ContentPlayer::step(uint32_t advance_ms) {
    now_ += advance_ms;
    host_.set_time(now_);
    if (player_ != nullptr && player_->stage != nullptr) stage_step(player_->stage);
}

StageContext* ContentPlayer::stage() const { return player_ != nullptr ? player_->stage : nullptr; }

MovieStream* ContentPlayer::root_movie() const {
    StageContext* s = stage();
    return s != nullptr ? s->streams : nullptr;
}

ScriptObject* ContentPlayer::root_clip() const {
    MovieStream* m = root_movie();
    return m != nullptr ? m->root_script : nullptr;
}

std::vector<std::string> ContentPlayer::take_traces() {
    std::vector<std::string> out;
    const auto& lines = host_.debug_lines();
    // `traces_seen_` counts every debug line read, traced or not, so each line is looked at only
    // once across calls.
    for (; traces_seen_ < lines.size(); ++traces_seen_) {
        const std::string& line = lines[traces_seen_];
        const size_t prefix = sizeof kTracePrefix - 1;
        if (line.compare(0, prefix, kTracePrefix) == 0) out.push_back(line.substr(prefix));
    }
    return out;
}

}  // namespace fixture
