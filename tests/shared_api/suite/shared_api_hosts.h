// Hosts of the exported API for the tests that call it through the shared library: a host of
// the function API (PlayerCallbacks) and one of the host-class kind (CLumiqHal), both drawing
// into a small RGB565 canvas, and the small movie they play.
#pragma once

#include <lumiq/lumiq.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "contentwriter/action_assembler.h"
#include "contentwriter/swf_writer.h"

namespace shared_api_test {

using swfout::ActionAssembler;
using swfout::PushValue;

constexpr int kWidth = 64, kHeight = 48;
constexpr uint16_t kRed = 0xF800, kWhite = 0xFFFF;

// A 64 x 48 movie at 12 frames per second, version 8, white stage: a red rectangle over its left
// half, then the frame's actions.
// A path for a scratch file of this process: CTest runs each test alone and the whole program
// shuffled at the same time, and the two must not share files.
inline std::string scratch_path(const std::string& name) {
    return std::string(::testing::TempDir()) + "/shared-api-" + std::to_string(getpid()) + "-" + name;
}

inline std::vector<uint8_t> movie(const std::vector<uint8_t>& actions = {}) {
    swfout::SwfHeader h;
    h.version = 8;
    h.frame = {0, kWidth * 20, 0, kHeight * 20};
    swfout::SwfWriter w(h);
    w.set_background_color(255, 255, 255);
    w.define_shape_rect(1, {0, kWidth / 2 * 20, 0, kHeight * 20}, 255, 0, 0);
    swfout::PlaceObject2 p;
    p.character = 1;
    w.place_object2(p);
    if (!actions.empty()) w.do_action(actions);
    w.show_frame().end();
    return w.finish();
}

// Actions that count to 150,000 in a variable, some 1.6 million actions (inside a run's budget),
// then trace "done".
inline std::vector<uint8_t> long_loop_actions() {
    ActionAssembler a;
    const auto top = a.new_label();
    const auto out = a.new_label();
    a.push({PushValue::string("i"), PushValue::integer(0)}).op("SetVariable");
    a.bind(top).push({PushValue::string("i")}).op("GetVariable").push({PushValue::integer(150000)}).op("Less2");
    a.op("Not").branch_if(out);
    a.push({PushValue::string("i"), PushValue::string("i")}).op("GetVariable").op("Increment").op("SetVariable");
    a.jump(top);
    a.bind(out).push({PushValue::string("done")}).op("Trace").end();
    return a.bytes();
}

// A two-frame movie whose frames trace their number: the playhead functions move it.
inline std::vector<uint8_t> two_frame_movie() {
    swfout::SwfHeader h;
    h.version = 8;
    h.frame_count = 2;
    h.frame = {0, kWidth * 20, 0, kHeight * 20};
    swfout::SwfWriter w(h);
    for (const char* text : {"one", "two"}) {
        ActionAssembler a;
        a.push({PushValue::string(text)}).op("Trace").end();
        w.do_action(a.bytes()).show_frame();
    }
    w.end();
    return w.finish();
}

// A member that is an object, with a reference for the caller (null otherwise).
inline PXSObject* member_object(PXSObject* object, const char* name) {
    PXSValue v{};
    PXSObject_getProperty(object, name, &v);
    PXSObject* found = PXSValue_getObject(&v);
    if (found != nullptr) PXSObject_ref(found);
    PXSValue_setUndefined(&v);
    return found;
}

// A host of the function API: memory it lends and takes back, a clock, an RGB565 canvas, files
// from disk, and the traces.
struct FunctionHost;
// Callbacks that get only the player reach the host of the test that runs (one at a time).
inline FunctionHost* g_host = nullptr;

struct FunctionHost {
    std::map<void*, uint32_t> live;
    uint32_t now = 1000;
    std::vector<uint16_t> pixels = std::vector<uint16_t>(kWidth * kHeight, 0);
    std::vector<std::string> traces;
    std::vector<std::string> events;
    lqCore* player = nullptr;

    FunctionHost() {
        g_host = this;
        PlayerCallbacks cb{};
        cb.alloc = [](void* host, uint32_t size) {
            void* p = std::malloc(size == 0 ? 1 : size);
            static_cast<FunctionHost*>(host)->live[p] = size;
            return p;
        };
        cb.free = [](void* host, void* block) {
            if (block == nullptr) return;
            static_cast<FunctionHost*>(host)->live.erase(block);
            std::free(block);
        };
        cb.get_time = [](lqCore* p) { return self(p)->now; };
        cb.get_canvas = [](lqCore* p, _lqCanvas* c) {
            *c = _lqCanvas{kWidth, kHeight, self(p)->pixels.data(), kWidth * 2, LQ_CANVAS_RGB565};
        };
        cb.refresh_canvas = [](lqCore*, const _lqRect*) {};
        cb.open_file = [](lqCore*, const char* path, int32_t mode) -> void* {
            return std::fopen(path, mode == LQ_FILE_READ ? "rb" : "wb");
        };
        cb.get_file_size = [](lqCore*, void* file) {
            auto* f = static_cast<std::FILE*>(file);
            std::fseek(f, 0, SEEK_END);
            const long size = std::ftell(f);
            std::fseek(f, 0, SEEK_SET);
            return size < 0 ? 0u : static_cast<uint32_t>(size);
        };
        cb.seek_file = [](lqCore*, void* file, int32_t, int32_t) {
            return std::fseek(static_cast<std::FILE*>(file), 0, SEEK_SET) == 0 ? 1 : 0;
        };
        cb.read_file = [](lqCore*, void* file, uint8_t* buffer, uint32_t count) {
            return static_cast<uint32_t>(std::fread(buffer, 1, count, static_cast<std::FILE*>(file)));
        };
        cb.write_file = [](lqCore*, void* file, const uint8_t* buffer, uint32_t count) {
            return static_cast<uint32_t>(std::fwrite(buffer, 1, count, static_cast<std::FILE*>(file)));
        };
        cb.close_file = [](lqCore*, void* file) { std::fclose(static_cast<std::FILE*>(file)); };
        cb.set_timer = [](lqCore*, int32_t, uint32_t) {};
        cb.kill_timer = [](lqCore*, int32_t) {};
        cb.trace = [](void* host, uint8_t, const char* format, uintptr_t a0, uintptr_t, uintptr_t, uintptr_t) {
            if (std::strcmp(format, "<Trace> %s") == 0) {
                static_cast<FunctionHost*>(host)->traces.emplace_back(reinterpret_cast<const char*>(a0));
            }
        };
        // Code-page conversion through the library's own tables, as the program's host does.
        cb.native_to_ucs2 = [](lqCore*, const char* source, uint32_t length, char16_t* destination,
                               uint32_t* capacity) {
            const int n =
                MultiByte2WideChar(source, static_cast<int>(length), destination, static_cast<int>(*capacity) + 1);
            *capacity = n < 0 ? 0 : static_cast<uint32_t>(n);
        };
        cb.ucs2_to_native = [](lqCore*, const char16_t* source, uint32_t length, char* destination,
                               uint32_t* capacity) {
            const int n =
                WideChar2MultiByte(source, static_cast<int>(length), destination, static_cast<int>(*capacity) + 1);
            *capacity = n < 0 ? 0 : static_cast<uint32_t>(n);
        };
        // Images and zlib streams through the library's own codecs, as the program's host does.
        cb.decode_image = [](lqCore*, const _lqImageData* request, _lqDecodedImage* image) -> int32_t {
            return lqHostServices::DecodeImage(request, image);
        };
        cb.inflate = [](lqCore*, const uint8_t* source, uint32_t source_length, uint8_t* destination,
                        uint32_t* length) -> int32_t {
            return lqHostServices::DecodeZlib(nullptr, source, source_length, destination, length);
        };
        callbacks = cb;
        player = px_player_new(this, 8u << 20, &callbacks);
        EXPECT_NE(player, nullptr);
    }
    ~FunctionHost() {
        if (player != nullptr) px_player_delete(player);
        EXPECT_TRUE(live.empty()) << live.size() << " blocks the engine kept";
        g_host = nullptr;
    }
    static FunctionHost* self(lqCore*) { return g_host; }

    void open(const std::vector<uint8_t>& file) {
        content = file;
        ASSERT_EQ(px_player_open_buffer(player, content.data(), static_cast<uint32_t>(content.size()), 1), PX_OK);
    }
    void step() {
        now += 100;
        EXPECT_EQ(px_player_process(player), PX_OK);
    }
    uint16_t at(int x, int y) const { return pixels[static_cast<size_t>(y * kWidth + x)]; }
    void clear() { std::fill(pixels.begin(), pixels.end(), uint16_t{0}); }

    PlayerCallbacks callbacks{};
    std::vector<uint8_t> content;
};

// A host of the host-class kind over the same canvas: memory from the C heap, files from disk,
// code-page conversion through the library's own tables.
struct TableHost : CLumiqHal {
    std::vector<uint16_t> pixels = std::vector<uint16_t>(kWidth * kHeight, 0);
    uint32_t now = 1000;
    void canvas_get(_lqCanvas* canvas) override {
        *canvas = _lqCanvas{kWidth, kHeight, pixels.data(), kWidth * 2, LQ_CANVAS_RGB565};
    }
    uint32_t time_getTime() override { return now += 100; }
    void* memory_alloc(uint32_t size) override { return std::malloc(size == 0 ? 1 : size); }
    void memory_free(void* block) override { std::free(block); }
    // Paths arrive as the engine gives them: ASCII test paths read the same in every encoding.
    void* file_open(_lqString* path, _lqHALFileOpenMode mode) override {
        if (path == nullptr || path->text == nullptr) return nullptr;
        std::string name;
        if (path->encoding == LQ_STRING_UTF16) {
            for (const char16_t* c = static_cast<const char16_t*>(path->text); *c != 0; ++c) {
                name += static_cast<char>(*c);
            }
        } else {
            name = static_cast<const char*>(path->text);
        }
        return std::fopen(name.c_str(), mode == LQ_FILE_READ ? "rb" : "wb");
    }
    uint32_t file_getSize(void* file) override {
        auto* f = static_cast<std::FILE*>(file);
        std::fseek(f, 0, SEEK_END);
        const long size = std::ftell(f);
        std::fseek(f, 0, SEEK_SET);
        return size < 0 ? 0u : static_cast<uint32_t>(size);
    }
    uint8_t file_seek(void* file, _lqHALFileOrigin, int32_t offset) override {
        return std::fseek(static_cast<std::FILE*>(file), offset, SEEK_SET) == 0 ? 1 : 0;
    }
    uint32_t file_read(void* file, uint8_t* buffer, uint32_t count) override {
        return static_cast<uint32_t>(std::fread(buffer, 1, count, static_cast<std::FILE*>(file)));
    }
    void file_close(void* file) override { std::fclose(static_cast<std::FILE*>(file)); }
    // Code-page conversion through the library's own tables. The engine's capacity leaves out the
    // closing zero, which the library's conversions count.
    void unicode_convertNativeToUTF16(const char* source, uint32_t source_length, char16_t* destination,
                                      uint32_t* length) override {
        const int n =
            MultiByte2WideChar(source, static_cast<int>(source_length), destination, static_cast<int>(*length) + 1);
        *length = n < 0 ? 0 : static_cast<uint32_t>(n);
    }
    void unicode_convertUTF16ToNative(const char16_t* source, uint32_t source_length, char* destination,
                                      uint32_t* length) override {
        const int n =
            WideChar2MultiByte(source, static_cast<int>(source_length), destination, static_cast<int>(*length) + 1);
        *length = n < 0 ? 0 : static_cast<uint32_t>(n);
    }
};

}  // namespace shared_api_test
