// Frame steps of a movie with 100 scripted clips (each runs a small action block every frame),
// through px_player_process as the host drives it; and the engine heap after loading and after
// 1,000 frames of a looping movie that makes objects every frame, as counters that must not grow.
#include <benchmark/benchmark.h>

#include <string>

#include "player/player.h"
#include "player/stage_context.h"
#include "player_host.h"
#include "runtime/heap.h"
#include "support/action_assembler.h"
#include "support/swf_writer.h"

namespace {

using fixture::ActionAssembler;
using fixture::PushValue;
using fixture::SwfHeader;
using fixture::SwfWriter;
using fixture::TagWriter;

constexpr uint32_t kHeapBytes = 16u << 20;
constexpr uint16_t kClipCount = 100;

// n = n + 1 on the clip the block runs on.
std::vector<uint8_t> count_up() {
    ActionAssembler a;
    a.push({PushValue::string("n"), PushValue::string("n")}).op("GetVariable");
    a.push({PushValue::integer(1)}).op("Add2").op("SetVariable").end();
    return a.bytes();
}

std::vector<uint8_t> scripted_clips_movie() {
    SwfHeader h;
    h.version = 8;
    h.frame_count = 1;
    SwfWriter w(h);
    TagWriter body(8);
    body.do_action(count_up()).show_frame().do_action(count_up()).show_frame().end();
    w.define_sprite(1, 2, body);
    for (uint16_t i = 0; i < kClipCount; ++i) {
        fixture::PlaceObject2 p;
        p.depth = static_cast<uint16_t>(i + 1);
        p.character = 1;
        p.name = "c" + std::to_string(i);
        w.place_object2(p);
    }
    w.show_frame().end();
    return w.finish();
}

// Two frames that make an object, an array and a string every frame, drop the previous ones and
// trace the string.
std::vector<uint8_t> churning_movie() {
    SwfHeader h;
    h.version = 8;
    h.frame_count = 2;
    SwfWriter w(h);
    for (int f = 0; f < 2; ++f) {
        ActionAssembler a;
        a.push({PushValue::string("o"), PushValue::integer(0), PushValue::string("Object")}).op("NewObject");
        a.op("SetVariable");
        a.push({PushValue::string("a"), PushValue::integer(3), PushValue::integer(2), PushValue::integer(1),
                PushValue::integer(3)})
            .op("InitArray")
            .op("SetVariable");
        a.push({PushValue::string("s"), PushValue::string("frame "), PushValue::string("n")}).op("GetVariable");
        a.op("Add2").op("SetVariable");
        a.push({PushValue::string("s")}).op("GetVariable").op("Trace").end();
        w.do_action(a.bytes()).show_frame();
    }
    w.end();
    return w.finish();
}

void BM_StepHundredScriptedClips(benchmark::State& state) {
    BenchHost host;
    lqCore* player = host.open(scripted_clips_movie(), kHeapBytes);
    if (player == nullptr) {
        state.SkipWithError("the movie did not open");
        return;
    }
    for (auto _ : state) {
        host.now += 100;
        benchmark::DoNotOptimize(px_player_process(player));
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StepHundredScriptedClips);

uint32_t heap_free(lqCore* player) {
    uint32_t free_bytes = 0;
    heap_free_bytes(player_heap(player), &free_bytes);
    return free_bytes;
}

void BM_HeapAfterThousandFrames(benchmark::State& state) {
    for (auto _ : state) {
        BenchHost host;
        lqCore* player = host.open(churning_movie(), kHeapBytes);
        if (player == nullptr) {
            state.SkipWithError("the movie did not open");
            return;
        }
        px_player_process(player);
        const uint32_t free_after_load = heap_free(player);
        const uint32_t objects_after_load = player->runtime.object_count;
        for (int i = 0; i < 1000; ++i) {
            host.now += 100;
            px_player_process(player);
        }
        state.counters["heap_free_after_load"] = free_after_load;
        state.counters["heap_free_after_1000_frames"] = heap_free(player);
        state.counters["heap_footprint"] = static_cast<double>(player_heap(player)->footprint);
        state.counters["objects_after_load"] = objects_after_load;
        state.counters["objects_after_1000_frames"] = player->runtime.object_count;
        state.counters["frames_traced"] = static_cast<double>(host.traces);
    }
}
BENCHMARK(BM_HeapAfterThousandFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
