// Work that must grow linearly with its size, measured on a real player (action blocks as frame
// actions of a movie, timeline tags as content): each benchmark times one small and one large size
// (the best of a few runs, in processor time) and reports the time per item of both and their
// ratio, which stays near 1 for linear work (quadratic work multiplies it by the size ratio).
//   - string building: s = s + "ab", 5,000 and 120,000 appends;
//   - clips: createEmptyMovieClip for N names, then each found by name, 500 and 8,000 clips;
//   - one timeline placing N sprites in ascending depths, 10,000 and 40,000 placements;
//   - one timeline placing N sprites at depths scattered over 1..N, 10,000 and 40,000 placements;
//   - removeMovieClip of N script clips in a scattered order (the removals alone), 500 and 8,000
//     clips;
//   - one frame drawing a stroked path of N segments between points spread over the stage
//     (lineTo and curveTo, the actions and the render), 2,000 and 10,000 segments.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "action_movie.h"
#include "lumiq/lq_core.h"
#include "player_host.h"
#include "support/action_assembler.h"
#include "support/swf_writer.h"

namespace {

using fixture::ActionAssembler;
using fixture::PushValue;

constexpr uint32_t kHeapBytes = 64u << 20;

// Processor seconds to play the first frame of `movie` on a fresh player; negative when the movie
// did not open or the frame did not trace exactly `traces_expected` lines (a wrong answer).
double play_first_frame(const std::vector<uint8_t>& movie, uint64_t traces_expected) {
    BenchHost host;
    lqCore* player = host.open(movie, kHeapBytes);
    if (player == nullptr) return -1;
    const double start = thread_seconds();
    px_player_process(player);
    const double spent = thread_seconds() - start;
    if (px_player_get_aborted_reason(player) != 0 || host.traces != traces_expected) return -1;
    return spent;
}

// while (i < n) { ... ; i = i + 1 } around `body`, with the counter variable `counter`.
void counted_loop(ActionAssembler& a, const std::string& counter, uint32_t n,
                  const std::function<void(ActionAssembler&)>& body) {
    a.push({PushValue::string(counter), PushValue::integer(0)}).op("SetVariable");
    auto top = a.new_label();
    auto done = a.new_label();
    a.bind(top);
    a.push({PushValue::string(counter)}).op("GetVariable");
    a.push({PushValue::integer(static_cast<int32_t>(n))}).op("Less2").op("Not").branch_if(done);
    body(a);
    a.push({PushValue::string(counter), PushValue::string(counter)}).op("GetVariable").op("Increment");
    a.op("SetVariable").jump(top);
    a.bind(done);
}

// Traces one line when the value on the stack is true.
void trace_if_true(ActionAssembler& a) {
    auto skip = a.new_label();
    a.op("Not").branch_if(skip);
    a.push({PushValue::string("ok")}).op("Trace");
    a.bind(skip);
}

// Traces one line when the value on the stack equals `expected`.
void trace_if_equal(ActionAssembler& a, int32_t expected) {
    a.push({PushValue::integer(expected)}).op("Equals2");
    trace_if_true(a);
}

std::vector<uint8_t> string_building_movie(uint32_t appends) {
    ActionAssembler a;
    a.push({PushValue::string("s"), PushValue::string("")}).op("SetVariable");
    // Two appends a round keep the block within the action budget at the large size.
    counted_loop(a, "i", appends / 2, [](ActionAssembler& b) {
        for (int k = 0; k < 2; ++k) {
            b.push({PushValue::string("s"), PushValue::string("s")}).op("GetVariable");
            b.push({PushValue::string("ab")}).op("Add2").op("SetVariable");
        }
    });
    a.push({PushValue::string("s")}).op("GetVariable").push({PushValue::string("length")}).op("GetMember");
    trace_if_equal(a, static_cast<int32_t>(appends / 2 * 4));
    a.end();
    return action_movie(a.bytes().data(), a.bytes().size(), 8);
}

void BM_StringBuildingGrowth(benchmark::State& state) {
    report_growth(state, 5000, 120000, 5, [](uint32_t n) { return play_first_frame(string_building_movie(n), 1); });
}
BENCHMARK(BM_StringBuildingGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

// "c" + i on the stack.
void push_clip_name(ActionAssembler& a, const char* counter) {
    a.push({PushValue::string("c"), PushValue::string(counter)}).op("GetVariable").op("Add2");
}

// Clips c0 .. c(N-1) at depths 1 .. N: this.createEmptyMovieClip("c" + i, i + 1).
void create_clips(ActionAssembler& a, uint32_t clips) {
    counted_loop(a, "i", clips, [](ActionAssembler& b) {
        b.push({PushValue::string("i")}).op("GetVariable").op("Increment");
        push_clip_name(b, "i");
        b.push({PushValue::integer(2), PushValue::string("this")}).op("GetVariable");
        b.push({PushValue::string("createEmptyMovieClip")}).op("CallMethod").op("Pop");
    });
}

std::vector<uint8_t> clips_movie(uint32_t clips, int32_t version) {
    ActionAssembler a;
    create_clips(a, clips);
    a.push({PushValue::string("found"), PushValue::integer(0)}).op("SetVariable");
    counted_loop(a, "j", clips, [](ActionAssembler& b) {
        // if (this["c" + j]._name == "c" + j) found = found + 1
        auto skip = b.new_label();
        b.push({PushValue::string("this")}).op("GetVariable");
        push_clip_name(b, "j");
        b.op("GetMember").push({PushValue::string("_name")}).op("GetMember");
        push_clip_name(b, "j");
        b.op("Equals2").op("Not").branch_if(skip);
        b.push({PushValue::string("found"), PushValue::string("found")}).op("GetVariable").op("Increment");
        b.op("SetVariable");
        b.bind(skip);
    });
    a.push({PushValue::string("found")}).op("GetVariable");
    trace_if_equal(a, static_cast<int32_t>(clips));
    a.end();
    return action_movie(a.bytes().data(), a.bytes().size(), static_cast<uint8_t>(version));
}

// Version 8 compares names exactly, version 6 without case.
void BM_ClipCreateFindGrowth(benchmark::State& state) {
    const auto version = static_cast<int32_t>(state.range(0));
    report_growth(state, 500, 8000, 5, [version](uint32_t n) { return play_first_frame(clips_movie(n, version), 1); });
}
BENCHMARK(BM_ClipCreateFindGrowth)->Arg(8)->Arg(6)->Iterations(1)->Unit(benchmark::kMillisecond);

// One frame placing `placements` instances of an empty sprite, the i-th (from 0) at depth
// (i * stride) mod placements + 1: 1, 2, ... for stride 1; every depth once for a stride prime to
// the count.
std::vector<uint8_t> placements_movie(uint32_t placements, uint32_t stride) {
    fixture::SwfHeader h;
    h.version = 8;
    fixture::SwfWriter w(h);
    fixture::TagWriter body(8);
    body.show_frame().end();
    w.define_sprite(1, 1, body);
    uint32_t last_depth = 0;
    for (uint32_t i = 0; i < placements; ++i) {
        fixture::PlaceObject2 p;
        last_depth = static_cast<uint32_t>((uint64_t{i} * stride) % placements) + 1;
        p.depth = static_cast<uint16_t>(last_depth);
        p.character = 1;
        w.place_object2(p);
    }
    ActionAssembler a;
    // The last instance is there under its default name.
    const std::string last_name = "mc1_" + std::to_string(last_depth);
    a.push({PushValue::string(last_name)}).op("GetVariable");
    a.push({PushValue::string("_name")}).op("GetMember").push({PushValue::string(last_name)});
    a.op("Equals2");
    trace_if_true(a);
    a.end();
    w.do_action(a.bytes()).show_frame().end();
    return w.finish();
}

void BM_TimelinePlacementGrowth(benchmark::State& state) {
    report_growth(state, 10000, 40000, 2, [](uint32_t n) { return play_first_frame(placements_movie(n, 1), 1); });
}
BENCHMARK(BM_TimelinePlacementGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same timeline placing at depth (i * 7919) mod N + 1: every depth of 1..N once, each
// placement landing between instances placed before.
void BM_ScatteredPlacementGrowth(benchmark::State& state) {
    report_growth(state, 10000, 40000, 2, [](uint32_t n) { return play_first_frame(placements_movie(n, 7919), 1); });
}
BENCHMARK(BM_ScatteredPlacementGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

// A frame that makes clips c0 .. c(N-1) (createEmptyMovieClip at depths 1 .. N) and listens to
// the host event "REMOVE", whose handler removes them in the order (j * 7919) mod N and traces when
// neither the first nor the last one removed is left. (Removing in a second frame would time the
// stepping of the N clips too.)
std::vector<uint8_t> removal_movie(uint32_t clips) {
    ActionAssembler a;
    create_clips(a, clips);
    // l = new Object(); l.onEvent = function () { ... }; ExtendedEvents.REMOVE.addListener(l)
    a.push({PushValue::string("l"), PushValue::integer(0), PushValue::string("Object")}).op("NewObject");
    a.op("SetVariable");
    a.push({PushValue::string("l")}).op("GetVariable").push({PushValue::string("onEvent")});
    a.define_function("", {});
    counted_loop(a, "j", clips, [clips](ActionAssembler& b) {
        // _root["c" + (j * 7919) % N].removeMovieClip()
        b.push({PushValue::string("k"), PushValue::string("j")}).op("GetVariable");
        b.push({PushValue::integer(7919)}).op("Multiply");
        b.push({PushValue::integer(static_cast<int32_t>(clips))}).op("Modulo").op("SetVariable");
        b.push({PushValue::integer(0), PushValue::string("_root")}).op("GetVariable");
        push_clip_name(b, "k");
        b.op("GetMember").push({PushValue::string("removeMovieClip")}).op("CallMethod").op("Pop");
    });
    // typeof _root.c0 + typeof _root["c" + last] == "undefinedundefined"
    const uint32_t last = static_cast<uint32_t>((uint64_t{clips - 1} * 7919) % clips);
    std::string last_name = "c";
    last_name += std::to_string(last);
    for (const std::string& name : {std::string("c0"), last_name}) {
        a.push({PushValue::string("_root")}).op("GetVariable").push({PushValue::string(name)}).op("GetMember");
        a.op("TypeOf");
    }
    a.op("Add2").push({PushValue::string("undefinedundefined")}).op("Equals2");
    trace_if_true(a);
    a.end_function().op("SetMember");
    a.push({PushValue::string("l")}).op("GetVariable").push({PushValue::integer(1)});
    a.push({PushValue::string("ExtendedEvents")}).op("GetVariable").push({PushValue::string("REMOVE")}).op("GetMember");
    a.push({PushValue::string("addListener")}).op("CallMethod").op("Pop");
    a.end();
    return action_movie(a.bytes().data(), a.bytes().size(), 8);
}

// Processor seconds of the host event "REMOVE" after the first frame of the removal movie;
// negative when it did not trace exactly once.
double remove_on_event(const std::vector<uint8_t>& movie) {
    BenchHost host;
    lqCore* player = host.open(movie, kHeapBytes);
    if (player == nullptr) return -1;
    px_player_process(player);
    const char16_t* const event[] = {u"REMOVE"};
    const double start = thread_seconds();
    px_player_send_event_w(player, 1, event);
    const double spent = thread_seconds() - start;
    if (px_player_get_aborted_reason(player) != 0 || host.traces != 1) return -1;
    return spent;
}

// The removals of 500 clips take well under a millisecond, so a few more rounds than elsewhere
// let the best of them stand clear of a shared machine's noise.
void BM_ClipRemovalGrowth(benchmark::State& state) {
    report_growth(state, 500, 8000, 9, [](uint32_t n) { return remove_on_event(removal_movie(n)); });
}
BENCHMARK(BM_ClipRemovalGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

// One frame that strokes a path of `segments` segments on the root clip, every second one a
// curve, between points spread over the stage by r = (75 r + 74) mod 65537 (x = 10 + r mod 220,
// y = 10 + r div 220): long segments that cross one another as a scribble across the screen
// does; the frame then renders it.
std::vector<uint8_t> path_movie(uint32_t segments) {
    ActionAssembler a;
    auto call_on_this = [](ActionAssembler& b, const char* method, std::initializer_list<PushValue> args) {
        std::vector<PushValue> reversed(args);
        std::reverse(reversed.begin(), reversed.end());
        b.push(reversed).push({PushValue::integer(static_cast<int32_t>(args.size())), PushValue::string("this")});
        b.op("GetVariable").push({PushValue::string(method)}).op("CallMethod").op("Pop");
    };
    call_on_this(a, "lineStyle", {PushValue::integer(1), PushValue::integer(0xCC2200), PushValue::integer(100)});
    call_on_this(a, "moveTo", {PushValue::integer(10), PushValue::integer(20)});
    a.push({PushValue::string("r"), PushValue::integer(1)}).op("SetVariable");
    counted_loop(a, "i", segments, [](ActionAssembler& b) {
        // r = (r * 75 + 74) % 65537; x = 10 + r % 220; y = 10 + (r - r % 220) / 220
        b.push({PushValue::string("r"), PushValue::string("r")}).op("GetVariable");
        b.push({PushValue::integer(75)}).op("Multiply").push({PushValue::integer(74)}).op("Add2");
        b.push({PushValue::integer(65537)}).op("Modulo").op("SetVariable");
        b.push({PushValue::string("x"), PushValue::string("r")}).op("GetVariable");
        b.push({PushValue::integer(220)}).op("Modulo").push({PushValue::integer(10)}).op("Add2").op("SetVariable");
        b.push({PushValue::string("y"), PushValue::string("r")}).op("GetVariable");
        b.push({PushValue::string("r")}).op("GetVariable").push({PushValue::integer(220)}).op("Modulo");
        b.op("Subtract").push({PushValue::integer(220)}).op("Divide").push({PushValue::integer(10)}).op("Add2");
        b.op("SetVariable");
        auto line = b.new_label();
        auto next = b.new_label();
        b.push({PushValue::string("i")}).op("GetVariable").push({PushValue::integer(2)}).op("Modulo");
        b.push({PushValue::integer(0)}).op("Equals2").branch_if(line);
        // this.curveTo(x - 2, y - 8, x, y)
        b.push({PushValue::string("y")}).op("GetVariable").push({PushValue::string("x")}).op("GetVariable");
        b.push({PushValue::string("y")}).op("GetVariable").push({PushValue::integer(8)}).op("Subtract");
        b.push({PushValue::string("x")}).op("GetVariable").push({PushValue::integer(2)}).op("Subtract");
        b.push({PushValue::integer(4), PushValue::string("this")}).op("GetVariable");
        b.push({PushValue::string("curveTo")}).op("CallMethod").op("Pop").jump(next);
        b.bind(line);
        // this.lineTo(x, y)
        b.push({PushValue::string("y")}).op("GetVariable").push({PushValue::string("x")}).op("GetVariable");
        b.push({PushValue::integer(2), PushValue::string("this")}).op("GetVariable");
        b.push({PushValue::string("lineTo")}).op("CallMethod").op("Pop");
        b.bind(next);
    });
    a.push({PushValue::string("i")}).op("GetVariable");
    trace_if_equal(a, static_cast<int32_t>(segments));
    a.end();
    fixture::SwfHeader h;
    h.version = 8;
    fixture::SwfWriter w(h);
    w.do_action(a.bytes()).show_frame().end();
    return w.finish();
}

void BM_PathLengthGrowth(benchmark::State& state) {
    report_growth(state, 2000, 10000, 2, [](uint32_t n) { return play_first_frame(path_movie(n), 1); });
}
BENCHMARK(BM_PathLengthGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
