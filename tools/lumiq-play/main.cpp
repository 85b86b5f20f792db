// lumiq-play: plays a SWF or KPX file headless on a virtual clock and writes each trace as one
// line on standard output.
//
//   lumiq-play FILE [--frames N] [--input EVENTS.json] [--png OUT.png] [--png-every DIR]
//                   [--canvas rgb565|argb32] [--product] [--cpu-limit MS] [--work-limit N]
//
// The canvas has the movie's stage size. Each frame: the clock moves on by one frame interval
// (not before the first), the player runs one step, then the input events up to and including the
// next "Wait" are applied: pointer and key events go to the player; typed text (TextInput, the
// TextControl keys Enter and Backspace, ImePreedit and ImeCommit) goes into the edit control the
// host opens when content focuses an input field, which reports to the player as the program's
// host does. The run ends after N frames (default: the movie's frame count) or when
// the content calls fscommand("quit"). --png writes the last frame, --png-every every frame as
// DIR/frame-NNNN.png. The host answers as a desktop test host unless --product asks for the
// phone's answers (content of version 9 and later, unknown tags and unknown actions refused).
// --cpu-limit sets the CPU time in milliseconds that one host call (a step, an event) may use
// before the player stops its script (-19; default 10000, a backstop under which the work bound
// decides; 0 for no limit), --work-limit the work it may do, in actions' worth (default the
// engine's). Standard error names the limit that stopped a script.
//
// Exit status: 0 when the run ended; 2 when the player aborted (code on standard error); 1 for an
// unreadable file or bad arguments.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "headless_host.h"
#include "host_call_limits.h"
#include "platform/headless/input_script.h"
#include "lumiq/lumiq.h"
#include "platform/files.h"
#include "platform/utf.h"

namespace {

constexpr uint64_t kMaxFileBytes = 256u << 20;
constexpr uint32_t kHeapBytes = 64u << 20;
constexpr int kMaxFrames = 1000000;
// The smallest content the program's host opens (a file header and its stage rectangle).
constexpr size_t kMinContentBytes = 10;

struct Options {
    std::string file;
    int frames = -1;
    std::string input;
    std::string png;
    std::string png_every;
    bool argb32 = false;
    bool product = false;
    HostCallLimits limits;
};

int usage(const char* why) {
    std::fprintf(stderr, "lumiq-play: %s\n", why);
    std::fprintf(stderr,
                 "usage: lumiq-play FILE [--frames N] [--input EVENTS.json] [--png OUT.png] [--png-every DIR] "
                 "[--canvas rgb565|argb32] [--product] [--cpu-limit MS] [--work-limit N]\n");
    return 1;
}

bool parse_args(int argc, char** argv, Options* o, std::string* error) {
    std::set<std::string> seen;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        // A second copy of an option would silently win over the first: neither is taken.
        if (a.size() > 2 && a.compare(0, 2, "--") == 0 && !seen.insert(a).second) {
            *error = a + " given twice";
            return false;
        }
        if (a == "--frames" && has_value) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || n < 0 || n > kMaxFrames) {
                *error = "--frames takes a number from 0 to 1000000";
                return false;
            }
            o->frames = static_cast<int>(n);
        } else if (a == "--input" && has_value) {
            o->input = argv[++i];
        } else if (a == "--png" && has_value) {
            o->png = argv[++i];
        } else if (a == "--png-every" && has_value) {
            o->png_every = argv[++i];
        } else if (a == "--canvas" && has_value) {
            const std::string c = argv[++i];
            if (c != "rgb565" && c != "argb32") {
                *error = "--canvas takes rgb565 or argb32";
                return false;
            }
            o->argb32 = c == "argb32";
        } else if (a == "--product") {
            o->product = true;
        } else if (bool ok = true; has_value && parse_host_call_limit(a, argv[i + 1], &o->limits, &ok, error)) {
            ++i;
            if (!ok) return false;
        } else if (!a.empty() && a[0] != '-') {
            if (!o->file.empty()) {
                *error = "more than one content file (" + o->file + ", " + a + ")";
                return false;
            }
            o->file = a;
        } else {
            *error = "unexpected argument " + a;
            return false;
        }
    }
    if (o->file.empty()) {
        *error = "no content file";
        return false;
    }
    return true;
}

void* host_alloc_callback(void* host, uint32_t size) { return static_cast<HeadlessHost*>(host)->memory_alloc(size); }
void host_free_callback(void* host, void* block) { static_cast<HeadlessHost*>(host)->memory_free(block); }
// The fscommand callback names the player only; this program has one host.
HeadlessHost* g_host = nullptr;
void host_fscommand_callback(lqCore*, const char* command, const char* arguments) {
    if (g_host != nullptr) g_host->fscommand(command, arguments);
}

const char* reason_text(int32_t reason) {
    switch (reason) {
        case PX_FAILURE:
            return "failure, such as a display tree nested too deeply";
        case PX_NO_PLAYER:
            return "no player";
        case PX_NO_CONTENT:
            return "no content";
        case PX_BAD_ARGUMENT:
            return "bad argument or file error";
        case PX_BAD_CONTENT:
            return "bad content data";
        case PX_VERSION_REFUSED:
            return "content version refused";
        case PX_TAG_REFUSED:
            return "unknown tag refused";
        case PX_ACTION_REFUSED:
            return "unknown action refused, or ActionScript 3 content";
        case PX_OUT_OF_MEMORY:
            return "out of memory";
        case PX_ACTION_LIMIT:
            return "action limit exceeded";
        case PX_NEEDS_NEWER_ENGINE:
            return "content needs a newer engine";
        default:
            return "engine error";
    }
}

int aborted(lqCore* player, int32_t code) {
    const int32_t reason = px_player_get_aborted_reason(player) != 0 ? px_player_get_aborted_reason(player) : code;
    std::fflush(stdout);
    const char* limit = stop_limit_text(player);
    std::fprintf(stderr, "lumiq-play: player aborted with reason %d (%s%s%s)\n", reason, reason_text(reason),
                 limit[0] != '\0' ? ", stopped by " : "", limit);
    return 2;
}

void apply(lqCore* player, HeadlessHost* host, const InputStep& s) {
    switch (s.kind) {
        case InputKind::TextInput:
            host->type_text(platform::utf8_to_utf16(s.text));
            break;
        case InputKind::Compose:
            host->compose_text(platform::utf8_to_utf16(s.text));
            break;
        case InputKind::MouseMove:
            px_player_mouse_move(player, s.x, s.y);
            break;
        case InputKind::MouseDown:
            px_player_mouse_press(player, s.x, s.y);
            break;
        case InputKind::MouseUp:
            px_player_mouse_release(player, s.x, s.y);
            break;
        case InputKind::KeyDown:
            px_player_key_down(player, s.key);
            break;
        case InputKind::KeyUp:
            px_player_key_up(player, s.key);
            break;
        case InputKind::Wait:
            break;
        case InputKind::SetClock:  // the player keeps no wall clock of its own to set
        case InputKind::Unsupported:
            std::fprintf(stderr, "lumiq-play: skipped input event %s (no counterpart in the player)\n", s.name.c_str());
            break;
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    std::string error;
    if (!parse_args(argc, argv, &o, &error)) return usage(error.c_str());

    const std::optional<std::vector<uint8_t>> read = platform::read_whole_file(o.file, kMaxFileBytes);
    if (!read) {
        std::fprintf(stderr, "lumiq-play: cannot read %s\n", o.file.c_str());
        return 1;
    }
    const std::vector<uint8_t>& content = *read;
    // The program's host refuses content shorter than this before the engine sees it.
    if (content.size() < kMinContentBytes) {
        std::fprintf(stderr, "lumiq-play: %s is no content (%zu bytes)\n", o.file.c_str(), content.size());
        return 1;
    }
    std::vector<InputStep> steps;
    if (!o.input.empty()) {
        const std::optional<std::vector<uint8_t>> text = platform::read_whole_file(o.input, kMaxFileBytes);
        if (!text) {
            std::fprintf(stderr, "lumiq-play: cannot read %s\n", o.input.c_str());
            return 1;
        }
        if (!parse_input_script(std::string(text->begin(), text->end()), &steps, &error)) {
            std::fprintf(stderr, "lumiq-play: %s: %s\n", o.input.c_str(), error.c_str());
            return 1;
        }
    }
    if (!o.png_every.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(o.png_every, ec);
        if (ec) return usage(("cannot create " + o.png_every).c_str());
    }

    HeadlessHost host(o.product, o.argb32, std::filesystem::path(o.file).parent_path());
    host.limit_blocks(kHeapBytes);
    g_host = &host;
    // The host function table serves everything it has an operation for; fscommands reach a host
    // through the older callback table, so the player gets both.
    PlayerCallbacks callbacks{};
    callbacks.alloc = host_alloc_callback;
    callbacks.free = host_free_callback;
    callbacks.send_fscommand = host_fscommand_callback;
    lqCore* player = px_player_new(&host, kHeapBytes, &callbacks);
    if (player != nullptr) lqCore_setHAL(player, CLumiqHal::FunctionTable());
    if (player == nullptr) {
        std::fprintf(stderr, "lumiq-play: no player could be created\n");
        return 1;
    }
    host.adopt(player);
    px_player_set_host_call_limits(player, o.limits.work_limit, o.limits.cpu_limit_ms);

    // The content's URL is its name in the host's folder: relative URLs in it then resolve to
    // names the host serves (the host refuses absolute paths), as on the device, where content
    // lies in the program's folder.
    const std::string url = std::filesystem::path(o.file).filename().string();
    const int32_t opened =
        px_player_open_buffer_with_url(player, content.data(), static_cast<uint32_t>(content.size()), 0, url.c_str());
    if (opened < 0) return aborted(player, opened);

    // Opened as the device's host opens content files: the root timeline loops.
    px_player_set_loop(player, 1);
    // The canvas takes the stage's size once the header is read.
    const lqSize size = px_player_get_movie_size(player);
    host.resize_canvas(size.width, size.height);
    px_player_reset_canvas(player);
    // One frame per step: the clock moves on by the interval of the whole frames per second
    // (never shorter than the movie's own interval, so every step finds a frame due).
    const int32_t rate = px_player_get_movie_rate(player);
    const uint32_t interval = rate > 0 ? 1000u / static_cast<uint32_t>(rate) : 1000u;
    int frames = o.frames;
    if (frames < 0) frames = std::max(1, static_cast<int>(px_player_get_main_frame_count(player)));

    size_t next_step = 0;
    int status = 0;
    for (int frame = 0; frame < frames && !host.quit_requested(); ++frame) {
        if (frame > 0) host.advance(interval);
        const int32_t rc = px_player_process(player);
        if (rc < 0 || px_player_get_aborted_reason(player) != 0) {
            status = aborted(player, rc);
            break;
        }
        while (next_step < steps.size()) {
            const InputStep& s = steps[next_step++];
            apply(player, &host, s);
            if (s.kind == InputKind::Wait) break;
        }
        if (!o.png_every.empty()) {
            char name[32];
            std::snprintf(name, sizeof name, "frame-%04d.png", frame);
            if (!host.write_png(std::filesystem::path(o.png_every) / name, &error)) {
                std::fprintf(stderr, "lumiq-play: %s\n", error.c_str());
            }
        }
    }
    std::fflush(stdout);
    if (!o.png.empty() && !host.write_png(o.png, &error)) {
        std::fprintf(stderr, "lumiq-play: %s\n", error.c_str());
        if (status == 0) status = 1;
    }
    return status;
}
