// Array.prototype.sort on 10,000 elements: numbers and strings, by the built-in comparisons and by
// a compare function written in bytecode (one interpreted call per comparison).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "runtime/array_class.h"
#include "runtime/array_storage.h"
#include "runtime/function_class.h"
#include "runtime/heap.h"
#include "runtime/member_access.h"
#include "runtime/object_class.h"
#include "runtime/runtime_context.h"
#include "runtime/script_function.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/version_profile.h"
#include "runtime/vm.h"

namespace {

// Element count of every sorted array, and the number of items each iteration reports.
constexpr uint32_t kElements = 10000;
// Both are bits of sort's options argument; is_ordered tests kNumeric to choose numeric order and
// kCaseless to choose case-blind string order.
constexpr int32_t kNumeric = 16;
constexpr int32_t kCaseless = 1;

// A runtime with Object, Function and Array registered and the interpreter as the body runner.
class SortRuntime {
public:
    SortRuntime() {
        block_ = std::malloc(kHeapBytes);
        // The engine heap lives inside block_, so block_ must outlive every runtime object and is
        // freed last in the destructor.
        EngineHeap* heap = heap_init(block_, kHeapBytes);
        runtime_context_init(&context_, heap);
        version_profile_select(&context_, 8);
        // The array hooks are filled in first and run_actions is pointed at the interpreter after
        // them, so script_runtime_init receives the finished hook table.
        array_install_hooks(&hooks_);
        hooks_.run_actions = vm_run_hook;
        // A compare function is called with a null this and takes the root timeline instead.
        hooks_.lowest_level_root = [](ScriptRuntime* rt) { return rt->global; };
        script_runtime_init(&runtime_, &context_, nullptr, &hooks_);
        object_release(register_object_class(&runtime_));
        object_release(function_class_create(&runtime_));
        // Held in array_class_ until the destructor; ok() reports whether registration returned a
        // class, and run_sort skips the benchmark when it did not.
        array_class_ = register_array_class(&runtime_);
        ScriptObject* global = new_plain_object(&runtime_);
        // The global object is set on the runtime before this reference is released;
        // lowest_level_root above hands it back.
        script_runtime_set_global(&runtime_, global);
        object_release(global);
    }
    // Teardown runs in reverse of setup: the held Array class, the built-ins, a collection, the
    // functions list, and last the block that holds the heap.
    ~SortRuntime() {
        object_release(array_class_);
        script_runtime_clear_builtins(&runtime_);
        gc_collect(&runtime_);
        ptr_array_free(&runtime_.functions);
        std::free(block_);
    }
    SortRuntime(const SortRuntime&) = delete;
    SortRuntime& operator=(const SortRuntime&) = delete;

    ScriptRuntime* rt() { return &runtime_; }
    RuntimeContext* cx() { return &context_; }
    bool ok() const { return array_class_ != nullptr; }

    // function (r1, r2) { <code> } with both parameters in registers.
    ScriptObject* function(const std::vector<uint8_t>& code) {
        // code_ holds the bytes the created function is given a pointer to, so they stay in place
        // while the function is used.
        code_ = code;
        ScriptValue params[2] = {value_undefined(), value_undefined()};
        // The parameter values 1 and 2 are the register numbers r1 and r2 that the bodies read.
        value_set_int(&params[0], 1);
        value_set_int(&params[1], 2);
        return script_function_create(FUNC_SUPPRESS_THIS | FUNC_SUPPRESS_ARGUMENTS | FUNC_SUPPRESS_SUPER, params, 2,
                                      code_.data(), static_cast<uint32_t>(code_.size()), nullptr, nullptr, nullptr,
                                      &runtime_);
    }

private:
    static constexpr size_t kHeapBytes = 64u << 20;
    void* block_ = nullptr;
    RuntimeContext context_{};
    ScriptHooks hooks_{};
    ScriptRuntime runtime_{};
    ScriptObject* array_class_ = nullptr;
    std::vector<uint8_t> code_;
};

// return r1 - r2;
std::vector<uint8_t> subtract_body() { return {0x96, 0x04, 0x00, 0x04, 0x01, 0x04, 0x02, 0x0B, 0x3E}; }

// return r1 < r2 ? -1 : (r2 < r1 ? 1 : 0);
std::vector<uint8_t> order_body() {
    // push_int emits a fixed four-byte prefix and then the value's four bytes, lowest first, so
    // every pushed integer takes 8 bytes.
    auto push_int = [](std::vector<uint8_t>& c, int32_t v) {
        c.insert(c.end(), {0x96, 0x05, 0x00, 0x07});
        const auto u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i) c.push_back(static_cast<uint8_t>(u >> (8 * i)));
    };
    std::vector<uint8_t> tail_less;  // Push -1, Return
    push_int(tail_less, -1);
    tail_less.push_back(0x3E);
    std::vector<uint8_t> tail_greater;  // Push 1, Return
    push_int(tail_greater, 1);
    tail_greater.push_back(0x3E);
    std::vector<uint8_t> equal;  // Push 0, Return
    push_int(equal, 0);
    equal.push_back(0x3E);

    std::vector<uint8_t> c;
    // r2 < r1 -> greater; else equal; then the greater tail.
    std::vector<uint8_t> second = {0x96, 0x04, 0x00, 0x04, 0x02, 0x04, 0x01, 0x48, 0x9D, 0x02, 0x00, 0x00, 0x00};
    // equal is 8 + 1 = 9 bytes, so skip_equal is 9 and a taken branch at the end of second passes
    // over the equal tail onto the greater tail.
    const auto skip_equal = static_cast<uint16_t>(equal.size());
    // The offset is the last two bytes of the branch and is copied in host byte order.
    std::memcpy(&second[second.size() - 2], &skip_equal, 2);
    // rest is second (13 bytes) + equal (9) + tail_greater (9) = 31 bytes.
    std::vector<uint8_t> rest = second;
    rest.insert(rest.end(), equal.begin(), equal.end());
    rest.insert(rest.end(), tail_greater.begin(), tail_greater.end());
    // r1 < r2 -> less (placed after the rest).
    c = {0x96, 0x04, 0x00, 0x04, 0x01, 0x04, 0x02, 0x48, 0x9D, 0x02, 0x00, 0x00, 0x00};
    // skip_rest is 31: a taken first branch passes over all of rest and lands on tail_less, which
    // is appended last; the whole body is 13 + 31 + 9 = 53 bytes.
    const auto skip_rest = static_cast<uint16_t>(rest.size());
    std::memcpy(&c[c.size() - 2], &skip_rest, 2);
    c.insert(c.end(), rest.begin(), rest.end());
    c.insert(c.end(), tail_less.begin(), tail_less.end());
    return c;
}

// Deterministic pseudo-random source values.
std::vector<uint32_t> random_words() {
    std::vector<uint32_t> out(kElements);
    // A fixed seed and linear congruential step give every run and every iteration the same
    // values; shifting out the low 8 bits leaves values below 2^24.
    uint32_t state = 0x12345678u;
    for (uint32_t& w : out) {
        state = state * 1664525u + 1013904223u;
        w = state >> 8;
    }
    return out;
}

ScriptObject* number_array(SortRuntime& r, const std::vector<uint32_t>& words) {
    ScriptObject* a = array_new(r.rt(), kElements);
    for (uint32_t i = 0; i < kElements && a != nullptr; ++i)
        array_set_int(a, i, static_cast<int32_t>(words[i] % 1000000));
    return a;
}

ScriptObject* string_array(SortRuntime& r, const std::vector<uint32_t>& words) {
    ScriptObject* a = array_new(r.rt(), kElements);
    for (uint32_t i = 0; i < kElements && a != nullptr; ++i) {
        std::string text = "Station";
        // Five base-26 digits of the word, lowest first, uppercase at even positions and lowercase
        // at odd ones; a word of 0 gives "StationAaAaA". The mixed case makes byte order and
        // caseless order differ.
        for (uint32_t w = words[i], k = 0; k < 5; ++k, w /= 26)
            text.push_back(static_cast<char>((k % 2 ? 'a' : 'A') + w % 26));
        // Writes the string straight into element i of the new array.
        value_set_cstring(array_element(a, i), text.c_str(), r.cx());
    }
    return a;
}

enum class Kind { kNumbers, kStrings };

// Whether the array came out in the order asked for (numbers by value, strings by their bytes).
bool is_ordered(ScriptObject* a, Kind kind, int32_t flags, bool by_function) {
    for (uint32_t i = 1; i < array_length(a); ++i) {
        const ScriptValue* p = array_element(a, i - 1);
        const ScriptValue* q = array_element(a, i);
        if (kind == Kind::kNumbers) {
            // Without the numeric flag or a compare function the sort orders numbers as text, so
            // that case is accepted without a check.
            if ((flags & kNumeric) != 0 || by_function) {
                if (p->number.integer > q->number.integer) return false;
            }
            continue;
        }
        const char* s = string_bytes(p->string);
        const char* t = string_bytes(q->string);
        // The compare-function cases pass flags 0, so their strings are checked by strcmp.
        if (((flags & kCaseless) != 0 ? strcasecmp(s, t) : std::strcmp(s, t)) > 0) return false;
    }
    return true;
}

void run_sort(benchmark::State& state, Kind kind, int32_t flags, std::vector<uint8_t> (*body)()) {
    SortRuntime r;
    if (!r.ok()) {
        state.SkipWithError("no Array class");
        return;
    }
    const std::vector<uint32_t> words = random_words();
    // The compare function is made once and reused for every iteration; body is null for the
    // built-in comparisons.
    ScriptObject* compare = body != nullptr ? r.function(body()) : nullptr;
    bool sorted = true;
    for (auto _ : state) {
        // Building the array and its argument list is kept out of the timing; only the sort call
        // below is timed.
        state.PauseTiming();
        ScriptObject* a = kind == Kind::kNumbers ? number_array(r, words) : string_array(r, words);
        ScriptValue args[2] = {value_undefined(), value_undefined()};
        int32_t argc = 0;
        // Arguments are packed from the front, the compare function first and the options next, so
        // argc is 0, 1 or 2.
        if (compare != nullptr) value_set_object(&args[argc++], compare);
        if (flags != 0) value_set_int(&args[argc++], flags);
        ScriptValue result = value_undefined();
        state.ResumeTiming();
        object_call_method_args(a, "sort", argc, args, &result);
        state.PauseTiming();
        // The result must be the very array sorted, and it must check as ordered; one bad
        // iteration marks the whole run as failed.
        sorted = sorted && result.tag == VALUE_OBJECT && result.object == a &&
                 is_ordered(a, kind, flags, compare != nullptr);
        value_release(&result);
        for (ScriptValue& v : args) value_release(&v);
        object_release(a);
        state.ResumeTiming();
    }
    // Checked after the loop, so a run that sorted wrongly reports an error instead of its
    // timings.
    if (!sorted) state.SkipWithError("the array did not come out sorted");
    object_release(compare);
    // One item per element per iteration: 10,000 items each.
    state.SetItemsProcessed(state.iterations() * kElements);
}

// Numbers go through numeric, as-text and subtract-body sorts; strings through byte, caseless and
// order-body sorts.
void BM_SortNumbersNumeric(benchmark::State& state) { run_sort(state, Kind::kNumbers, kNumeric, nullptr); }
void BM_SortNumbersAsText(benchmark::State& state) { run_sort(state, Kind::kNumbers, 0, nullptr); }
void BM_SortNumbersCompareFunction(benchmark::State& state) { run_sort(state, Kind::kNumbers, 0, subtract_body); }
void BM_SortStrings(benchmark::State& state) { run_sort(state, Kind::kStrings, 0, nullptr); }
void BM_SortStringsCaseless(benchmark::State& state) { run_sort(state, Kind::kStrings, kCaseless, nullptr); }
void BM_SortStringsCompareFunction(benchmark::State& state) { run_sort(state, Kind::kStrings, 0, order_body); }

// Each result is reported in milliseconds.
BENCHMARK(BM_SortNumbersNumeric)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortNumbersAsText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortNumbersCompareFunction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortStrings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortStringsCaseless)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortStringsCompareFunction)->Unit(benchmark::kMillisecond);

}  // namespace
