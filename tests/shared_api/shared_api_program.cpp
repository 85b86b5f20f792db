// A host as an application writes one: it includes only the public umbrella header and links only
// the engine's shared library. It plays a SWF file from disk through the function API with its
// own callbacks, and checks what a host sees: pixels and dirty rectangles, pointer and key input,
// variables, flashvars, a second player inside the first one's heap, the library's codecs lent
// to a host, an fscommand2 callback, an event a listener takes (0) and one nobody takes (3), the
// player deleted from inside a callback, and at the end every block it lent the engine returned.
#include <lumiq/lumiq.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

struct Host {
    // Each block cb_alloc handed out and not yet freed, with its requested size; cb_free erases
    // entries, so an empty map at the end means every block lent to the engine, the codecs or the
    // strings read back was returned.
    std::map<void*, uint32_t> live;
    // The clock cb_time answers; main adds 100 before each px_player_process call, so each call
    // sees time move on.
    uint32_t now = 1000;
    // The canvas cb_canvas reports: 64 by 48 RGB565 values, so each row is 64 × 2 = 128 bytes, the
    // stride given there.
    uint16_t pixels[64 * 48] = {};
    std::vector<std::string> traces;
    int refreshes = 0;
    // Kept so that cb_trace can delete the player from inside a trace callback.
    lqCore* player = nullptr;
    bool deleted_in_callback = false;
};

Host g_host;
int g_failures = 0;

// A failed check is printed and counted, but the run goes on; main's exit code depends on
// g_failures.
void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++g_failures;
    }
}

// A request for 0 bytes is served as 1 byte, so even an empty block gets a real, distinct pointer
// that can be tracked in live and freed.
void* cb_alloc(void* data, uint32_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p != nullptr) static_cast<Host*>(data)->live[p] = size;
    return p;
}
// A null block is ignored. A block the host never handed out is counted as a failure but still
// passed to free.
void cb_free(void* data, void* block) {
    if (block == nullptr) return;
    if (static_cast<Host*>(data)->live.erase(block) != 1) check(false, "the engine freed a block the host never gave");
    std::free(block);
}
uint32_t cb_time(lqCore*) { return g_host.now; }
void cb_canvas(lqCore*, _lqCanvas* canvas) { *canvas = _lqCanvas{64, 48, g_host.pixels, 128, LQ_CANVAS_RGB565}; }
void cb_refresh(lqCore*, const _lqRect*) { ++g_host.refreshes; }
// The mode argument is ignored: every file is opened for binary reading, and a failed fopen
// returns null.
void* cb_open(lqCore*, const char* path, int32_t) { return std::fopen(path, "rb"); }
// The size is found by seeking to the end, which leaves the file position there. A negative ftell
// becomes 0.
uint32_t cb_size(lqCore*, void* file) {
    auto* f = static_cast<std::FILE*>(file);
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    return size < 0 ? 0 : static_cast<uint32_t>(size);
}
// The offset and origin are ignored: every seek rewinds to the start, answering 1 on success and 0
// on failure.
int32_t cb_seek(lqCore*, void* file, int32_t, int32_t) {
    return std::fseek(static_cast<std::FILE*>(file), 0, SEEK_SET) == 0 ? 1 : 0;
}
uint32_t cb_read(lqCore*, void* file, uint8_t* buffer, uint32_t count) {
    return static_cast<uint32_t>(std::fread(buffer, 1, count, static_cast<std::FILE*>(file)));
}
void cb_close(lqCore*, void* file) { std::fclose(static_cast<std::FILE*>(file)); }
// Timers are no-ops; frames advance only when main calls px_player_process.
void cb_timer(lqCore*, int32_t, uint32_t) {}
void cb_kill(lqCore*, int32_t) {}
int32_t cb_notify(void*, _lqNotify, int32_t) { return 1; }
// Only messages with the format "<Trace> %s" are kept, with a0 carrying the traced text; all other
// engine messages are dropped. The fixture's listener traces "delete me" for the argument DELETE,
// and the player is then deleted while the engine is still inside px_player_send_event.
void cb_trace(void*, uint8_t, const char* format, uintptr_t a0, uintptr_t, uintptr_t, uintptr_t) {
    if (std::strcmp(format, "<Trace> %s") != 0) return;
    const std::string line = reinterpret_cast<const char*>(a0);
    g_host.traces.push_back(line);
    if (line == "delete me") {
        px_player_delete(g_host.player);
        g_host.deleted_in_callback = true;
    }
}
// The converted count, or 0 when the conversion answers a negative number, is written back through
// capacity.
void cb_native_to_ucs2(lqCore*, const char* source, uint32_t length, char16_t* destination, uint32_t* capacity) {
    const int n = MultiByte2WideChar(source, static_cast<int>(length), destination, static_cast<int>(*capacity) + 1);
    *capacity = n < 0 ? 0 : static_cast<uint32_t>(n);
}
void cb_ucs2_to_native(lqCore*, const char16_t* source, uint32_t length, char* destination, uint32_t* capacity) {
    const int n = WideChar2MultiByte(source, static_cast<int>(length), destination, static_cast<int>(*capacity) + 1);
    *capacity = n < 0 ? 0 : static_cast<uint32_t>(n);
}
// The fixture's first frame joins "battery " with this answer, so the trace "battery 42" proves
// the fscommand2 callback was reached.
int32_t fl_battery(lqCore*) { return 42; }

// A host of its own kind borrows the library's codecs: a PNG made from two pixels decodes back to
// them, and a zlib stream inflates.
struct CodecHost : CLumiqHal {
    // The codecs allocate through the same functions and the same g_host, so their blocks are
    // counted in live like the engine's.
    void* memory_alloc(uint32_t size) override { return cb_alloc(&g_host, size); }
    void memory_free(void* block) override { cb_free(&g_host, block); }
};

// Passed as DecodeImage's allocator, with the request's allocator_context (&g_host) as context.
void* decoder_alloc(void* context, uint32_t size) { return cb_alloc(context, size); }

// This runs before any player exists, so the codec blocks come and go through live on their own.
void check_host_services() {
    CodecHost codecs;
    uint32_t pixels[2] = {0xFF102030u, 0x80FFFFFFu};
    _lqDecodedImage record{};
    record.format = 1;
    record.width = 2;
    record.height = 1;
    record.pixels = pixels;
    record.size = sizeof pixels;
    uint8_t* png = nullptr;
    uint32_t png_size = 0;
    check(lqHostServices::EncodePng(&codecs, &record, &png, &png_size) == 1 && png != nullptr, "PNG encoding");
    _lqImageData request{};
    request.output_format = 1;
    request.data = png;
    request.size = png_size;
    request.allocator_context = &g_host;
    request.allocator = decoder_alloc;
    _lqDecodedImage decoded{};
    // The decoded pixels are compared byte for byte with the source pixels, so the round trip must
    // keep both values exactly.
    check(lqHostServices::DecodeImage(&request, &decoded) == 1 && decoded.width == 2 && decoded.height == 1 &&
              decoded.pixels != nullptr && std::memcmp(decoded.pixels, pixels, sizeof pixels) == 0,
          "the PNG decodes to its pixels");
    // Both blocks were obtained through g_host's allocator, so they must be freed through cb_free;
    // otherwise the final live.empty() check fails.
    cb_free(&g_host, decoded.pixels);
    cb_free(&g_host, png);
    const uint8_t stream[] = {0x78, 0x9c, 0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0x07, 0x00, 0x06, 0x2c, 0x02, 0x15};
    uint8_t text[8] = {};
    // Goes in as the buffer's capacity of 8 and must come back as the 5 bytes written.
    uint32_t length = sizeof text;
    check(lqHostServices::DecodeZlib(&codecs, stream, sizeof stream, text, &length) == 1 && length == 5 &&
              std::memcmp(text, "hello", 5) == 0,
          "zlib inflate");
}

bool traced(const std::string& line) {
    for (const auto& t : g_host.traces) {
        if (t == line) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: shared_api_program CONTENT.swf\n");
        return 2;
    }
    // Value-initialised, so every callback not assigned below stays null.
    PlayerCallbacks callbacks{};
    callbacks.alloc = cb_alloc;
    callbacks.free = cb_free;
    callbacks.get_time = cb_time;
    callbacks.get_canvas = cb_canvas;
    callbacks.refresh_canvas = cb_refresh;
    callbacks.open_file = cb_open;
    callbacks.get_file_size = cb_size;
    callbacks.seek_file = cb_seek;
    callbacks.read_file = cb_read;
    callbacks.close_file = cb_close;
    callbacks.set_timer = cb_timer;
    callbacks.kill_timer = cb_kill;
    callbacks.notify = cb_notify;
    callbacks.trace = cb_trace;
    callbacks.native_to_ucs2 = cb_native_to_ucs2;
    callbacks.ucs2_to_native = cb_ucs2_to_native;

    check_host_services();

    // The size argument is 8u << 20 = 8,388,608. &g_host is the data pointer cb_alloc and cb_free
    // receive.
    lqCore* player = px_player_new(&g_host, 8u << 20, &callbacks);
    check(player != nullptr, "px_player_new");
    if (player == nullptr) return 1;
    g_host.player = player;
    FlCallbacks fl{};
    fl.fl_getbatterylevel = fl_battery;
    // Set before the first px_player_process, so the first frame's FSCommand2 finds fl_battery.
    px_player_set_fl_callbacks(player, &fl);

    check(px_player_open_file(player, argv[1]) == PX_OK, "px_player_open_file");
    check(px_player_get_movie_version(player) == 8, "the movie's version");
    g_host.now += 100;
    check(px_player_process(player) == PX_OK, "px_player_process");
    check(traced("battery 42"), "the fscommand2 callback's answer reaches the script");
    // 0xF800 is pure red in RGB565. The first and last pixels together show the whole 64 × 48
    // stage was painted.
    check(g_host.pixels[0] == 0xF800 && g_host.pixels[64 * 48 - 1] == 0xF800, "the stage is drawn in red");
    check(g_host.refreshes > 0, "the host hears of the changed canvas");
    uint32_t count = 0;
    const _lqRect* rects = nullptr;
    // The check accepts between one and four rectangles.
    check(px_player_get_dirty_rect(player, &count, &rects) == PX_OK && count >= 1 && count <= 4 && rects != nullptr,
          "the dirty rectangles of the frame");

    check(px_player_mouse_move(player, 10, 10) == PX_OK, "pointer move");
    check(px_player_mouse_press(player, 10, 10) == PX_OK, "pointer press");
    check(px_player_mouse_release(player, 10, 10) == PX_OK, "pointer release");
    const int32_t key = px_player_key_down(player, 'A');
    check(key == PX_OK || key == PX_KEY_UNUSED, "key down");
    check(px_player_key_up(player, 'A') == PX_OK, "key up");

    char* initial = px_player_get_variable(player, "v");
    check(initial != nullptr && std::strcmp(initial, "initial") == 0, "a variable the content set");
    // Strings read back come from the host's allocator, so they are freed with cb_free to keep
    // live balanced.
    cb_free(&g_host, initial);
    check(px_player_set_variable(player, "v", "changed") == PX_OK, "setting a variable");
    char* changed = px_player_get_variable(player, "v");
    check(changed != nullptr && std::strcmp(changed, "changed") == 0, "the variable as set");
    cb_free(&g_host, changed);

    // %41 must arrive at the root timeline decoded, as "A".
    check(px_player_set_flashvars(player, "fv=one&n=%41") == PX_OK, "flashvars");
    char* decoded = px_player_get_variable(player, "n");
    check(decoded != nullptr && std::strcmp(decoded, "A") == 0, "flashvars reach the root timeline decoded");
    cb_free(&g_host, decoded);
    check(px_player_set_base_url(nullptr, "http://example.com/") == PX_NO_PLAYER, "base URL without a player");
    check(px_player_set_base_url(player, "http://example.com/app/start.swf") == PX_OK, "a base URL");
    check(px_player_set_base_url(player, nullptr) == PX_OK, "the base URL removed");
    int handle = 0;
    // Even with a live player, both finish entries are expected to answer PX_NO_PLAYER.
    check(px_player_net_finish(player, &handle) == PX_NO_PLAYER &&
              lqCore_finishURLStream(player, &handle) == PX_NO_PLAYER,
          "no request waits for a host network layer");

    // A second player inside the first one's engine heap plays the same file and leaves that heap
    // to its owner when it goes.
    check(px_player_new_with_mm(&g_host, nullptr, &callbacks) == nullptr, "no heap, no player");
    // The guest shares the owner's memory manager; it is deleted before the owner is used again.
    lqCore* guest = px_player_new_with_mm(&g_host, PXS_GetMemoryMgr(player), &callbacks);
    check(guest != nullptr, "px_player_new_with_mm");
    if (guest != nullptr) {
        // Clearing first means a "battery 42" found afterwards can only come from the guest.
        g_host.traces.clear();
        px_player_set_fl_callbacks(guest, &fl);
        check(px_player_open_file(guest, argv[1]) == PX_OK, "the guest opens the file");
        g_host.now += 100;
        check(px_player_process(guest) == PX_OK && traced("battery 42"), "the guest plays");
        px_player_delete(guest);
    }
    g_host.now += 100;
    check(px_player_process(player) == PX_OK && px_player_get_aborted_reason(player) == 0,
          "the heap's owner plays on after the guest went");

    const char* taken[] = {"SUBWAY", "HELLO"};
    // The first string is the event name and the rest are its arguments; the fixture's listener
    // traces "event " plus the argument.
    check(px_player_send_event(player, 2, taken) == PX_OK, "an event a listener takes answers 0");
    check(traced("event HELLO"), "the listener heard the event's argument");
    const char* nobody[] = {"NOBODY"};
    check(px_player_send_event(player, 1, nobody) == PX_EVENT_NOT_TAKEN, "an event nobody takes answers 3");

    const char* remove[] = {"SUBWAY", "DELETE"};
    // This call runs the listener, which traces "delete me", and cb_trace then deletes the player
    // before the call returns.
    const int32_t result = px_player_send_event(player, 2, remove);
    check(g_host.deleted_in_callback, "the listener asked for the deletion");
    check(result == 2, "the call during which the player was deleted answers the abort reason 2");
    // The player is gone now; the host must not use it again.

    check(g_host.live.empty(), "every block the host lent the engine came back");
    // The process exits 0 only when no check failed, and 1 otherwise.
    if (g_failures == 0) std::printf("shared API host: all checks passed\n");
    return g_failures == 0 ? 0 : 1;
}
