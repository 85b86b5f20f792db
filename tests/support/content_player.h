// A player made ready for content by the engine's production wiring, opening a content file built in code as
// its main movie, and stepped by the test on a clock the test owns. Traces come back as the host's
// debug lines ("<Trace> ..."). Every suite that plays whole content uses this one helper.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/fake_host.h"

struct MovieStream;
struct ScriptObject;
struct StageContext;
struct lqCore;

namespace fixture {

class ContentPlayer {
public:
    explicit ContentPlayer(size_t heap_bytes = size_t{8} << 20);
    ~ContentPlayer();
    ContentPlayer(const ContentPlayer&) = delete;
    ContentPlayer& operator=(const ContentPlayer&) = delete;

    // Opens the file as the main movie; the abort reason, 0 when the player runs on. A URL, when
    // given, is the movie's own before its tags are read (as a host's open gives it).
    int32_t open(const std::vector<uint8_t>& file, const char* url = nullptr);
    // Moves the clock on by `advance_ms` and runs one frame step.
    void step(uint32_t advance_ms = 1000);

    lqCore* player() const { return player_; }
    StageContext* stage() const;
    MovieStream* root_movie() const;
    ScriptObject* root_clip() const;
    FakeHost& host() { return host_; }
    uint32_t now() const { return now_; }

    // The trace texts (without the "<Trace> " prefix) since the last call.
    std::vector<std::string> take_traces();

private:
    FakeHost host_;
    void* block_ = nullptr;
    lqCore* player_ = nullptr;
    uint32_t now_ = 1000;
    size_t traces_seen_ = 0;
};

}  // namespace fixture
