// The data-interface native with content-chosen arguments and callbacks that answer anything: the
// input is cut at zero bytes into the native's arguments (the first piece's bytes choose which
// arguments are numbers and what the callbacks do); a one-frame movie calls "pellux_DataInterface"
// with them through the production host class. Get fills the whole value buffer without a
// closing zero, so a read past it is caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "contentwriter/action_assembler.h"
#include "contentwriter/swf_writer.h"
#include "lumiq/hal_win32.h"
#include "lumiq/player_api.h"
#include "platform/headless/headless_platform.h"

namespace {

uint8_t g_fill = 'x';
int32_t g_count = 0;
int32_t g_kind = 0;

int fuzz_get(lqCore*, const char*, void* buffer, int capacity, FlashDataRelease*) {
    std::memset(buffer, g_fill, static_cast<size_t>(capacity));
    return 0;
}
int fuzz_set(lqCore*, const char* path, const char* value, int length) {
    // Both texts must be readable to their ends.
    volatile size_t n = std::strlen(path);
    for (int i = 0; i < length; ++i) n = n + static_cast<uint8_t>(value[i]);
    return 0;
}
int fuzz_count(lqCore*, const char* path) { return static_cast<int>(std::strlen(path)) + g_count; }
int fuzz_kind(lqCore*, const char*, int* kind) {
    *kind = g_kind;
    return 0;
}
int fuzz_remove(lqCore*, const char* path) { return static_cast<int>(std::strlen(path)); }

const FlashDataInterfaceCallbacks kCallbacks{fuzz_get, fuzz_set, fuzz_count, fuzz_remove, fuzz_kind};

std::vector<uint8_t> movie_calling(const std::vector<std::string>& args, uint32_t number_mask) {
    using swfout::PushValue;
    swfout::SwfHeader h;
    h.version = 8;
    swfout::SwfWriter w(h);
    swfout::ActionAssembler a;
    a.push({PushValue::string("r")});
    for (size_t i = args.size(); i-- > 0;) {
        if ((number_mask >> i) & 1u) {
            a.push({PushValue::integer(static_cast<int32_t>(std::strtol(args[i].c_str(), nullptr, 10)))});
        } else {
            a.push({PushValue::string(args[i])});
        }
    }
    a.push({PushValue::integer(static_cast<int32_t>(args.size())), PushValue::string("pellux_DataInterface")});
    a.op("CallFunction").op("SetVariable");
    a.end();
    w.do_action(a.bytes()).show_frame().end();
    return w.finish();
}

platform::HeadlessPlatform* g_platform = nullptr;
platform::WindowHandle g_window{};

intptr_t ignore_messages(void*, platform::WindowHandle, uint32_t, uintptr_t, intptr_t) { return 0; }

}  // namespace

// The platform is made once, before the first input, so it is not taken for a leak of one.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_platform = new platform::HeadlessPlatform();
    // The host's timers live on this window; the clock never moves, so none fires.
    g_window = g_platform->windows().create_window(platform::WindowParams{u"fuzz", 16, 16, ignore_messages, nullptr});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    platform::HeadlessPlatform* platform = g_platform;
    const platform::WindowHandle window = g_window;
    const uint32_t number_mask =
        uint32_t{data[0]} | uint32_t{data[1]} << 8 | static_cast<uint32_t>(data[2] & 0x01) << 16;
    g_fill = data[2] & 0x80 ? 0xB0 : 'x';
    g_count = static_cast<int8_t>(data[3]);
    g_kind = data[3] & 0x03;
    std::vector<std::string> args;
    std::string piece;
    for (size_t i = 4; i < size && args.size() < 20; ++i) {
        if (data[i] == 0) {
            args.push_back(piece);
            piece.clear();
        } else {
            piece.push_back(static_cast<char>(data[i]));
        }
    }
    args.push_back(piece);
    const std::vector<uint8_t> movie = movie_calling(args, number_mask);
    const _lqRect canvas{0, 0, 16, 16};
    auto host = std::make_unique<CLumiqHalWin32>(platform->platform(), window, &canvas, 1u << 20, 4u << 20);
    host->SetFlashDataInterfaceCBs(&kCallbacks);
    if (host->OpenBuffer(movie.data(), static_cast<int32_t>(movie.size()), 1, nullptr) == 0) {
        if (host->GetAccessRightToEngine(0) == 1) {
            px_player_process(host->GetEngine());
            host->ReleaseAccessRightToEngine();
        }
    }
    return 0;
}
