#include "player/host_command_shims.h"

#include <cstring>

#include "player/host_shims.h"
#include "player/player.h"
#include "runtime/heap.h"
#include "runtime/script_string.h"
#include "runtime/version_profile.h"

namespace {

// Native text room of an SMS or call request field, closing zero included.
constexpr uint32_t kRequestTextBytes = 256;

bool utf8_strings(const lqCore* player) { return (player->context.profile.flags & PROFILE_UTF8) != 0; }

uint32_t length_of(const char* text) { return text != nullptr ? static_cast<uint32_t>(std::strlen(text)) : 0; }

}  // namespace

void host_set_pending_content(lqCore* player, const char* script_path) {
    if (player == nullptr) return;
    char* path = nullptr;
    if (script_path != nullptr) {
        // Both encodings share ASCII: only a path with other characters needs the host's conversion.
        bool ascii = true;
        for (const char* c = script_path; *c != 0 && ascii; ++c) ascii = static_cast<uint8_t>(*c) < 0x80;
        if (utf8_strings(player) && !ascii) {
            uint32_t capacity = 0;
            host_utf8_to_native(player, script_path, length_of(script_path), &path, &capacity);
        } else {
            path = cstr_dup(script_path, player_heap(player));
        }
    }
    heap_free_block(player->pending_content_path);
    player->pending_content_path = path;
}

namespace {

// A request field as native text in a 256-byte buffer of the call.
void request_text(lqCore* player, const char* text, char (&out)[kRequestTextBytes]) {
    out[0] = 0;
    if (text == nullptr) return;
    if (!utf8_strings(player)) {
        std::strncpy(out, text, kRequestTextBytes - 1);
        out[kRequestTextBytes - 1] = 0;
        return;
    }
    // Every character the host writes takes a byte or more and no more than four bytes of UTF-8:
    // the text's first 1,020 bytes hold all that the 255 bytes of the field keep.
    const auto length = static_cast<uint32_t>(strnlen(text, 4 * (kRequestTextBytes - 1)));
    const uint32_t n = host_utf8_start_to_native(player, text, length, out, kRequestTextBytes - 1);
    out[n] = 0;
    // A host without a code-page conversion gets the text as the movie has it.
    if (n == 0 && text[0] != 0) {
        std::strncpy(out, text, kRequestTextBytes - 1);
        out[kRequestTextBytes - 1] = 0;
    }
}

}  // namespace

void host_send_sms(lqCore* player, int32_t number, const char* recipient, const char* text) {
    if (player == nullptr || player->callbacks.send_sms == nullptr) return;
    char r[kRequestTextBytes];
    char t[kRequestTextBytes];
    request_text(player, recipient, r);
    request_text(player, text, t);
    player->callbacks.send_sms(player, number, r, t);
}

void host_place_call(lqCore* player, const char* number) {
    if (player == nullptr || player->callbacks.place_call == nullptr) return;
    char n[kRequestTextBytes];
    request_text(player, number, n);
    player->callbacks.place_call(player, n);
}
