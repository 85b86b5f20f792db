// The script function "pellux_DataInterface": content reads, writes and deletes the host
// application's data through the FlashDataInterfaceCallbacks its host installed, by dotted paths.
//
// Arguments, in order: read mode, path, field names joined by "^", type letters, record count,
// first record number, operation letter ("R" read, "A" write, "D" delete), then up to ten values.
// Every text the content passes or a callback returns is bounded here: a callback that leaves its
// value without a closing zero, a path of "*" alone or an over-long text never make the native
// read or write past its buffers.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "api/data_interface_native.h"
#include "player/host_shims.h"
#include "lumiq/codepage.h"
#include "lumiq/hal_win32.h"
#include "lumiq/pxs.h"
#include "player/player.h"
#include "runtime/array_storage.h"
#include "runtime/heap.h"
#include "runtime/member_access.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/script_value.h"
#include "runtime/version_profile.h"

namespace {

constexpr int32_t kArgumentCount = 17;
constexpr int32_t kFirstValueArgument = 7;
constexpr size_t kPathBytes = 512;
constexpr size_t kNamesBytes = 512;
constexpr size_t kTypesBytes = 40;
constexpr int32_t kValueSlots = 10;
constexpr size_t kValueSlotBytes = 1024;
constexpr int32_t kMaxFields = 40;
constexpr size_t kFieldNameBytes = 32;
// UTF-16 units a written value may have, and code page bytes it may become.
constexpr uint32_t kWriteUnits = 524;
constexpr int32_t kWriteNativeBytes = 1046;
// Records one read may ask for: far above any list the application keeps, low enough that a
// broken count cannot keep the player busy for long.
constexpr int32_t kMaxRecords = 4096;

constexpr char kCountSuffix[] = ".*.count";

struct Request {
    char read_mode = 0;
    char path[kPathBytes] = {};
    char names[kNamesBytes] = {};
    char types[kTypesBytes] = {};
    char values[kValueSlots][kValueSlotBytes] = {};
    bool value_is_number[kValueSlots] = {};
    int32_t value_number[kValueSlots] = {};
    int32_t record_count = 0;
    int32_t first_record = 0;
    char operation = 0;
    bool list = false;
    bool count = false;
    char fields[kMaxFields][kFieldNameBytes] = {};
    int32_t field_count = 0;
};

// Copies a string value's bytes into `out` (cut to fit, always zero-ended); false for other types.
bool copy_string(const ScriptValue& v, char* out, size_t capacity) {
    if (v.tag != VALUE_STRING || v.string == nullptr) return false;
    const size_t n = std::min<size_t>(v.string->length, capacity - 1);
    std::memcpy(out, string_bytes(v.string), n);
    out[n] = 0;
    return true;
}

void split_fields(Request* r) {
    r->field_count = 0;
    const char* p = r->names;
    while (r->field_count < kMaxFields) {
        const char* end = std::strchr(p, '^');
        const size_t length = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
        const size_t n = std::min(length, kFieldNameBytes - 1);
        std::memcpy(r->fields[r->field_count], p, n);
        r->fields[r->field_count][n] = 0;
        ++r->field_count;
        if (end == nullptr) break;
        p = end + 1;
    }
}

void read_arguments(Request* r, int32_t argc, const ScriptValue* args, RuntimeContext* context) {
    const int32_t n = std::min(argc, kArgumentCount);
    for (int32_t i = 0; i < n; ++i) {
        const ScriptValue& v = args[i];
        char one[2] = {};
        switch (i) {
            case 0:
                if (copy_string(v, one, sizeof(one))) r->read_mode = one[0];
                break;
            case 1:
                copy_string(v, r->path, sizeof(r->path));
                break;
            case 2:
                copy_string(v, r->names, sizeof(r->names));
                break;
            case 3:
                copy_string(v, r->types, sizeof(r->types));
                break;
            case 4:
                if (v.tag == VALUE_NUMBER) r->record_count = value_to_int(&v, context);
                break;
            case 5:
                if (v.tag == VALUE_NUMBER) r->first_record = value_to_int(&v, context);
                break;
            case 6:
                if (copy_string(v, one, sizeof(one))) r->operation = one[0];
                break;
            default: {
                const int32_t slot = i - kFirstValueArgument;
                if (v.tag == VALUE_NUMBER) {
                    r->value_is_number[slot] = true;
                    r->value_number[slot] = value_to_int(&v, context);
                } else {
                    copy_string(v, r->values[slot], kValueSlotBytes);
                }
            }
        }
    }
    // The path's list and count forms: ".*.count" (8 characters) or a trailing ".*" (2) dropped,
    // never more than the path holds.
    const size_t length = std::strlen(r->path);
    if (std::strstr(r->path, kCountSuffix) != nullptr) {
        r->count = true;
        r->path[length >= 8 ? length - 8 : 0] = 0;
    } else if (std::strchr(r->path, '*') != nullptr) {
        r->list = true;
        r->path[length >= 2 ? length - 2 : 0] = 0;
    }
    r->record_count = std::clamp(r->record_count, 0, kMaxRecords);
}

struct Session {
    lqCore* player;
    const FlashDataInterfaceCallbacks* callbacks;
    bool utf8;  // script strings are UTF-8 (else the device code page)
};

// A script string value of a UTF-16 text in the script encoding.
void set_utf16_value(const Session& s, ScriptValue* out, const char16_t* text, uint32_t units) {
    char* converted = nullptr;
    uint32_t capacity = 0;
    if (s.utf8) {
        engine_utf16_to_utf8(s.player, text, units, &converted, &capacity);
    } else {
        host_utf16_to_native(s.player, text, units, &converted, &capacity);
    }
    value_set_cstring(out, converted != nullptr ? converted : "", &s.player->context);
    heap_free_block(converted);
}

// Calls get for `path` and turns the answer into a value by the type letter.
void read_value(const Session& s, const char* path, char type, ScriptValue* out) {
    // Room for the callback's capacity and a zero the native adds whatever the callback wrote.
    alignas(char16_t) uint8_t bytes[kFlashDataValueCapacity + 2] = {};
    char16_t wide[kFlashDataWideCapacity / 2 + 1] = {};
    FlashDataRelease release{nullptr, nullptr};
    if (s.callbacks->get != nullptr) {
        if (type == '2') {
            s.callbacks->get(s.player, path, wide, kFlashDataWideCapacity, &release);
        } else {
            s.callbacks->get(s.player, path, bytes, kFlashDataValueCapacity, &release);
        }
    }
    if (release.release != nullptr) release.release(release.argument);
    bytes[kFlashDataValueCapacity] = 0;
    wide[kFlashDataWideCapacity / 2] = 0;
    if (type == '2') {
        uint32_t n = 0;
        while (wide[n] != 0) ++n;
        set_utf16_value(s, out, wide, n);
    } else if (type == '1') {
        char16_t converted[kFlashDataValueCapacity + 1];
        const int n =
            MultiByte2WideChar(reinterpret_cast<const char*>(bytes), -1, converted, kFlashDataValueCapacity + 1);
        set_utf16_value(s, out, converted, n > 0 ? static_cast<uint32_t>(n) : 0);
    } else {
        int32_t number = 0;
        std::memcpy(&number, bytes, sizeof(number));
        value_set_int(out, number);
    }
}

// Stores a value under `name` in `object` and lets go of the value.
void put(ScriptObject* object, const char* name, ScriptValue* value) {
    object_set_member(object, name, value);
    value_release(value);
}

ScriptObject* read_count(const Session& s, const Request& r) {
    ScriptObject* object = new_plain_object(&s.player->runtime);
    if (object == nullptr) return nullptr;
    const int32_t count =
        s.callbacks != nullptr && s.callbacks->count != nullptr ? s.callbacks->count(s.player, r.path) : 0;
    ScriptValue value = value_undefined();
    value_set_int(&value, count);
    put(object, r.names, &value);
    return object;
}

ScriptObject* read_list(const Session& s, const Request& r) {
    ScriptObject* array = array_new(&s.player->runtime, static_cast<uint32_t>(r.record_count));
    if (array == nullptr) return nullptr;
    char path[kPathBytes + kFieldNameBytes + 16];
    for (int32_t record = 0; record < r.record_count; ++record) {
        ScriptObject* object = new_plain_object(&s.player->runtime);
        if (object == nullptr) break;
        for (int32_t f = 0; f < r.field_count; ++f) {
            if (r.list) {
                std::snprintf(path, sizeof(path), "%s.%lld.%s", r.path, static_cast<long long>(r.first_record) + record,
                              r.fields[f]);
            } else {
                std::snprintf(path, sizeof(path), "%s.%s", r.path, r.fields[f]);
            }
            const char type = static_cast<size_t>(f) < std::strlen(r.types) ? r.types[f] : 0;
            ScriptValue value = value_undefined();
            if (type == '0' || type == '1' || type == '2') {
                read_value(s, path, type, &value);
                put(object, r.fields[f], &value);
            } else if (s.callbacks->get != nullptr) {
                // Any other letter still asks (the application may count on the call) but sets nothing.
                read_value(s, path, '0', &value);
                value_release(&value);
            }
        }
        if (ScriptValue* slot = array_element(array, static_cast<uint32_t>(record))) value_set_object(slot, object);
        object_release(object);
    }
    return array;
}

ScriptObject* read_single(const Session& s, const Request& r) {
    ScriptObject* object = new_plain_object(&s.player->runtime);
    if (object == nullptr) return nullptr;
    ScriptValue value = value_undefined();
    read_value(s, r.path, r.types[0] == '1' || r.types[0] == '2' ? r.types[0] : '0', &value);
    put(object, "", &value);
    return object;
}

void write_fields(const Session& s, const Request& r) {
    if (s.callbacks->set == nullptr || s.callbacks->kind == nullptr) return;
    char path[kPathBytes + kFieldNameBytes + 4];
    // Values come from the ten value arguments: fields past them have nothing to write.
    const int32_t fields = std::min(r.field_count, kValueSlots);
    for (int32_t f = 0; f < fields; ++f) {
        std::snprintf(path, sizeof(path), "%s.%s", r.path, r.fields[f]);
        char number[16];
        const char* text = r.values[f];
        if (r.value_is_number[f]) {
            // A number is written as its decimal text.
            std::snprintf(number, sizeof(number), "%d", r.value_number[f]);
            text = number;
        }
        char16_t* wide = nullptr;
        uint32_t capacity = 0;
        uint32_t units = 0;
        if (s.utf8) {
            units = engine_utf8_to_utf16(s.player, text, static_cast<uint32_t>(std::strlen(text)), &wide, &capacity);
        } else {
            units = host_native_to_utf16(s.player, text, static_cast<uint32_t>(std::strlen(text)), &wide, &capacity);
        }
        char native[kWriteNativeBytes + 1] = {};
        const int n = wide != nullptr ? WideChar2MultiByte(wide, static_cast<int>(std::min(units, kWriteUnits)), native,
                                                           kWriteNativeBytes + 1)
                                      : 0;
        heap_free_block(wide);
        int32_t kind = -1;
        s.callbacks->kind(s.player, path, &kind);
        if (kind == 0 || kind == 1) s.callbacks->set(s.player, path, native, n > 0 ? n : 0);
    }
}

}  // namespace

void data_interface_call(lqCore* player, PXSObject*, int32_t argc, PXSValue* values, PXSValue* result_value) {
    if (player == nullptr || (values == nullptr && argc > 0)) return;
    auto* host = static_cast<CLumiqHal*>(player->host_data);
    auto* win32 = dynamic_cast<CLumiqHalWin32*>(host);
    const FlashDataInterfaceCallbacks* callbacks = win32 != nullptr ? win32->GetFlashDataInterfaceCBs() : nullptr;

    auto* request = static_cast<Request*>(heap_alloc(player_heap(player), sizeof(Request)));
    if (request == nullptr || player->stage == nullptr) {
        heap_free_block(request);
        return;
    }
    new (request) Request();
    read_arguments(request, argc, reinterpret_cast<const ScriptValue*>(values), &player->context);
    split_fields(request);

    const Session session{player, callbacks, (player->context.profile.flags & PROFILE_UTF8) != 0};
    ScriptObject* answer = nullptr;
    if (callbacks != nullptr) {
        switch (request->operation) {
            case 'R':
                if (request->count) {
                    answer = read_count(session, *request);
                } else if (request->read_mode == 'R') {
                    answer = read_list(session, *request);
                } else {
                    answer = read_single(session, *request);
                }
                break;
            case 'A':
                write_fields(session, *request);
                break;
            case 'D':
                if (callbacks->remove != nullptr) callbacks->remove(player, request->path);
                break;
            default:
                break;
        }
    } else if (request->operation == 'R' && request->count) {
        // Without callbacks a count reads 0.
        answer = read_count(session, *request);
    }
    heap_free_block(request);
    if (answer != nullptr) {
        PXSValue_setObject(result_value, reinterpret_cast<PXSObject*>(answer));
        object_release(answer);
    }
}
