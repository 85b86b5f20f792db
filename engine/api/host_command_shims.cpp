/*
 * Routes script commands, fscommands and phone requests to the host. The command and fscommand
 * entries first try a HAL slot and pass it texts labelled in the script encoding. Without that
 * slot they fall back to the older callback table, choosing its UTF-16 or native entry and passing
 * engine-heap copies converted to match. Answers come back as new engine-heap text in the script
 * encoding, and temporary copies and host answers are released before returning. The SMS and call
 * requests use only the callback table, with native texts held in fixed stack buffers.
 */
#include "api/host_command_shims.h"

#include <cstring>

#include "api/host_shims.h"
#include "lumiq/lq_core.h"
#include "player/player.h"
#include "runtime/heap.h"
#include "runtime/script_string.h"
#include "runtime/version_profile.h"

namespace {

// Matched with an exact, case-sensitive strcmp in host_command_call; a matching command never
// reaches the host.
constexpr char kRunViewerCommand[] = "RunKPXViewer";
// Native text room of an SMS or call request field, closing zero included.
constexpr uint32_t kRequestTextBytes = 256;

// Read from the profile flags at every call, so each conversion follows the profile the player has
// at that moment.
bool utf8_strings(const lqCore* player) { return (player->context.profile.flags & PROFILE_UTF8) != 0; }

template <int Slot>
HalSlotFn<Slot> hal_fn(lqCore* player) {
    // Slots are numbered from 1 but stored from index 0, so slot N sits at hal[N - 1]; a null
    // entry makes the callers fall back to the callback table.
    return reinterpret_cast<HalSlotFn<Slot>>(player->hal[Slot - 1]);
}

// A null text counts as empty, so the converters get length 0 instead of a strlen of null.
uint32_t length_of(const char* text) { return text != nullptr ? static_cast<uint32_t>(std::strlen(text)) : 0; }

// A text in the script encoding as a record labelled with it (not copied).
void wrap_script_text(lqCore* player, _lqString* record, const char* text) {
    if (utf8_strings(player)) {
        lqCore_initUTF8String(player, record, text != nullptr ? text : "");
    } else {
        lqCore_initNativeString(player, record, text != nullptr ? text : "");
    }
}

// A new engine-heap copy of a script text in the device code page (converted from UTF-8 when
// the script encoding is UTF-8); null when memory ran out.
char* native_copy(lqCore* player, const char* text) {
    // Native scripts need no conversion, but a heap duplicate is still made so that every caller
    // can free the result with heap_free_block.
    if (!utf8_strings(player)) return cstr_dup(text, player_heap(player));
    char* out = nullptr;
    uint32_t capacity = 0;
    // Unlike request_text, which hands over a fixed buffer, this passes a null buffer with zero
    // room, and the result is a fresh block the caller must free.
    host_utf8_to_native(player, text, length_of(text), &out, &capacity);
    return out;
}

// A new engine-heap UTF-16 copy of a script text.
char16_t* utf16_copy(lqCore* player, const char* text) {
    char16_t* out = nullptr;
    uint32_t capacity = 0;
    if (utf8_strings(player)) {
        engine_utf8_to_utf16(player, text, length_of(text), &out, &capacity);
    } else {
        host_native_to_utf16(player, text, length_of(text), &out, &capacity);
    }
    return out;
}

// A script-encoding engine-heap copy of a host answer given in UTF-16 / native.
char* script_copy_of_utf16(lqCore* player, const char16_t* text) {
    // The length is counted by hand because std::strlen does not take char16_t text, so the host's
    // answer must be zero-ended.
    uint32_t n = 0;
    while (text[n] != 0) ++n;
    char* out = nullptr;
    uint32_t capacity = 0;
    if (utf8_strings(player)) {
        engine_utf16_to_utf8(player, text, n, &out, &capacity);
    } else {
        host_utf16_to_native(player, text, n, &out, &capacity);
    }
    return out;
}

// The reverse of native_copy: a native host answer is duplicated as is for native scripts and
// converted to UTF-8 for UTF-8 scripts.
char* script_copy_of_native(lqCore* player, const char* text) {
    if (!utf8_strings(player)) return cstr_dup(text, player_heap(player));
    char* out = nullptr;
    uint32_t capacity = 0;
    host_native_to_utf8(player, text, length_of(text), &out, &capacity);
    return out;
}

void call_through_table(lqCore* player, const char* command, const char* argument, char** result) {
    PlayerCallbacks& cb = player->callbacks;
    // The UTF-16 entry is preferred for UTF-8 scripts, the native one for native scripts.
    const bool wide_first = utf8_strings(player);
    // For example, a native script whose table has only call_command_w still takes the wide entry,
    // and a UTF-8 script with both entries takes the wide one.
    const bool use_wide = cb.call_command_w != nullptr && (wide_first || cb.call_command == nullptr);
    if (use_wide) {
        char16_t* c = utf16_copy(player, command);
        char16_t* a = utf16_copy(player, argument);
        char16_t* answer = nullptr;
        // If either conversion failed, the host is not called and *result stays untouched, but the
        // copy that did succeed is still freed.
        if (c != nullptr && a != nullptr) cb.call_command_w(player, c, a, &answer);
        heap_free_block(c);
        heap_free_block(a);
        if (answer != nullptr) {
            // *result is replaced only when the copy succeeds, so an earlier value survives a
            // failed conversion; the answer is given back through host_free, not heap_free_block.
            if (char* copy = script_copy_of_utf16(player, answer)) *result = copy;
            host_free(player, answer);
        }
        return;
    }
    // With no entry of either kind, the command is dropped and *result is left untouched.
    if (cb.call_command == nullptr) return;
    char* c = native_copy(player, command);
    char* a = native_copy(player, argument);
    char* answer = nullptr;
    if (c != nullptr && a != nullptr) cb.call_command(player, c, a, &answer);
    heap_free_block(c);
    heap_free_block(a);
    if (answer != nullptr) {
        if (char* copy = script_copy_of_native(player, answer)) *result = copy;
        host_free(player, answer);
    }
}

}  // namespace

void host_command_call(lqCore* player, const char* command, const char* argument, char** result) {
    if (player == nullptr || command == nullptr || result == nullptr) return;
    if (std::strcmp(command, kRunViewerCommand) == 0) {
        // The path is opened as a native file name: a UTF-8 script's text is converted first.
        char* path = argument != nullptr ? native_copy(player, argument) : nullptr;
        // The earlier pending path is freed before it is replaced, so only the last RunKPXViewer
        // before the next step counts; a null argument or a failed conversion clears it.
        heap_free_block(player->pending_content_path);
        player->pending_content_path = path;
        return;
    }
    if (auto fn = hal_fn<HAL_SLOT_command_call>(player)) {
        _lqString c{};
        _lqString a{};
        _lqString answer{};
        wrap_script_text(player, &c, command);
        wrap_script_text(player, &a, argument);
        fn(player->host_data, &c, &a, &answer);
        lqCore_freeString(player, &c);
        lqCore_freeString(player, &a);
        // The answer is converted in place to the script encoding and copied only if it has an
        // encoding, the conversion succeeded and text exists, so an empty answer leaves *result
        // untouched.
        const int32_t converted = utf8_strings(player) ? lqCore_convertStringToUTF8(player, &answer)
                                                       : lqCore_convertStringToNative(player, &answer);
        if (answer.encoding != LQ_STRING_NONE && converted != 0 && answer.text != nullptr) {
            if (char* copy = cstr_dup(static_cast<const char*>(answer.text), player_heap(player))) *result = copy;
        }
        // A result the host wrapped without copying is only read; a buffer the conversion made is ours.
        lqCore_freeString(player, &answer);
        return;
    }
    call_through_table(player, command, argument, result);
}

void host_fscommand(lqCore* player, const char* command, const char* arguments) {
    if (player == nullptr || command == nullptr) return;
    if (auto fn = hal_fn<HAL_SLOT_command_fscommand>(player)) {
        _lqString c{};
        _lqString a{};
        wrap_script_text(player, &c, command);
        wrap_script_text(player, &a, arguments);
        fn(player->host_data, &c, &a);
        lqCore_freeString(player, &c);
        lqCore_freeString(player, &a);
        return;
    }
    PlayerCallbacks& cb = player->callbacks;
    const bool utf8 = utf8_strings(player);
    // This is the same choice as in call_through_table: UTF-8 scripts prefer the wide entry, and
    // native scripts use it only when send_fscommand is missing.
    if ((utf8 && cb.send_fscommand_w != nullptr) || (!utf8 && cb.send_fscommand == nullptr && cb.send_fscommand_w != nullptr)) {
        char16_t* c = utf16_copy(player, command);
        char16_t* a = utf16_copy(player, arguments);
        if (c != nullptr && a != nullptr) cb.send_fscommand_w(player, c, a);
        heap_free_block(c);
        heap_free_block(a);
        return;
    }
    if (cb.send_fscommand == nullptr) return;
    if (!utf8) {
        // Native script texts already suit this entry and are passed without copying; only a null
        // argument list becomes an empty string.
        cb.send_fscommand(player, command, arguments != nullptr ? arguments : "");
        return;
    }
    char* c = native_copy(player, command);
    char* a = native_copy(player, arguments != nullptr ? arguments : "");
    if (c != nullptr && a != nullptr) cb.send_fscommand(player, c, a);
    heap_free_block(c);
    heap_free_block(a);
}

namespace {

// A request field as native text in a 256-byte buffer of the call.
void request_text(lqCore* player, const char* text, char (&out)[kRequestTextBytes]) {
    // The buffer is emptied first, so a null field still reaches the host as a zero-ended empty
    // string.
    out[0] = 0;
    if (text == nullptr) return;
    if (!utf8_strings(player)) {
        // strncpy leaves a text of 255 bytes or more unterminated, which is why the last byte is
        // zeroed; longer texts are cut at 255 bytes.
        std::strncpy(out, text, kRequestTextBytes - 1);
        out[kRequestTextBytes - 1] = 0;
        return;
    }
    char* buffer = out;
    uint32_t capacity = kRequestTextBytes;
    // The converter is given this call's own buffer and its 256-byte room, so the native text ends
    // up in out for the caller.
    host_utf8_to_native(player, text, length_of(text), &buffer, &capacity);
}

}  // namespace

void host_send_sms(lqCore* player, int32_t number, const char* recipient, const char* text) {
    // SMS requests never use a HAL slot; without a send_sms entry the request is silently dropped.
    if (player == nullptr || player->callbacks.send_sms == nullptr) return;
    char r[kRequestTextBytes];
    char t[kRequestTextBytes];
    request_text(player, recipient, r);
    request_text(player, text, t);
    player->callbacks.send_sms(player, number, r, t);
}

void host_place_call(lqCore* player, const char* number) {
    // As with SMS, only the callback table is used, and the number is cut to 255 native bytes.
    if (player == nullptr || player->callbacks.place_call == nullptr) return;
    char n[kRequestTextBytes];
    request_text(player, number, n);
    player->callbacks.place_call(player, n);
}
