// The three tables through which the engine calls its host, and how a player receives them.
//
// - HalFunctionTable: 65 entries in 16 groups, each entry taking the host object first. The
//   engine library supplies one constant table whose entries forward to CLumiqHal's operations
//   (CLumiqHal::FunctionTable()); a host written in C may fill its own.
// - PlayerCallbacks: the older flat table of 60 callbacks.
// - FlCallbacks: 39 callbacks for the fscommand2 device commands.
//
// For every operation the engine uses the HalFunctionTable entry when the player's copy has it,
// else the matching PlayerCallbacks (or FlCallbacks) entry, else it does without. Every entry of
// every table may be null.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lumiq/export.h"
#include "lumiq/hal.h"

// An entry of a group array. Each slot has its own signature (HalSlotFn below); entries are
// stored untyped and called only through their slot's type.
typedef void (*HalEntry)(void);

constexpr uint16_t HAL_TABLE_VERSION = 1;
// The table's declared size: on the device the header's own bytes, two 16-bit words and 16
// four-byte group pointers (4 + 16 x 4 = 68). On this 64-bit build the header is larger
// (sizeof(HalFunctionTable) is 136: the words, padding, 16 eight-byte pointers); the field keeps
// the value 68 as the contract's identification of this layout, and the engine accepts any value.
constexpr uint16_t HAL_TABLE_DECLARED_SIZE = 68;
constexpr int HAL_GROUP_COUNT = 16;
constexpr int HAL_ENTRY_COUNT = 65;
// Entries per group, in group order.
constexpr uint8_t HAL_GROUP_SIZES[HAL_GROUP_COUNT] = {4, 2, 8, 2, 5, 6, 3, 2, 3, 9, 3, 2, 5, 2, 6, 3};

struct HalFunctionTable {
    uint16_t version;  // HAL_TABLE_VERSION
    uint16_t size;     // HAL_TABLE_DECLARED_SIZE
    // Group g holds HAL_GROUP_SIZES[g] entries; null when the host offers none of them.
    const HalEntry* groups[HAL_GROUP_COUNT];
};

// The slots in table order: slot k is entry (k - first slot of its group) of its group. The same
// list binds each slot to its CLumiqHal operation.
// clang-format off
#define LUMIQ_HAL_SLOTS(X)              \
    X(1, time_getTime)                  \
    X(2, time_setTimer)                 \
    X(3, time_killTimer)                \
    X(4, time_getDate)                  \
    X(5, memory_alloc)                  \
    X(6, memory_free)                   \
    X(7, file_open)                     \
    X(8, file_getSize)                  \
    X(9, file_seek)                     \
    X(10, file_read)                    \
    X(11, file_write)                   \
    X(12, file_close)                   \
    X(13, file_loadData)                \
    X(14, file_saveData)                \
    X(15, canvas_get)                   \
    X(16, canvas_refresh)               \
    X(17, reserved17)                   \
    X(18, reserved18)                   \
    X(19, reserved19)                   \
    X(20, reserved20)                   \
    X(21, reserved21)                   \
    X(22, text_createFont)              \
    X(23, text_deleteFont)              \
    X(24, text_getFontMetrics)          \
    X(25, text_getTextWidth)            \
    X(26, text_drawText)                \
    X(27, text_drawTextCanvas)          \
    X(28, inputtext_begin)              \
    X(29, inputtext_end)                \
    X(30, inputtext_setSelection)       \
    X(31, unicode_convertNativeToUTF16) \
    X(32, unicode_convertUTF16ToNative) \
    X(33, compression_decodeZlib)       \
    X(34, compression_decodeImage)      \
    X(35, compression_encodeImage)      \
    X(36, sound_reserved36)             \
    X(37, sound_reserved37)             \
    X(38, sound_reserved38)             \
    X(39, sound_reserved39)             \
    X(40, sound_reserved40)             \
    X(41, sound_reserved41)             \
    X(42, sound_reserved42)             \
    X(43, sound_startSound)             \
    X(44, sound_stopSound)              \
    X(45, reserved45)                   \
    X(46, reserved46)                   \
    X(47, reserved47)                   \
    X(48, command_fscommand)            \
    X(49, command_call)                 \
    X(50, fscommand2_get)               \
    X(51, fscommand2_set)               \
    X(52, fscommand2_getVars)           \
    X(53, fscommand2_setVars)           \
    X(54, fscommand2_send)              \
    X(55, misc_notify)                  \
    X(56, misc_debugOut)                \
    X(57, reserved57)                   \
    X(58, reserved58)                   \
    X(59, reserved59)                   \
    X(60, reserved60)                   \
    X(61, reserved61)                   \
    X(62, reserved62)                   \
    X(63, url_open)                     \
    X(64, url_reserved64)               \
    X(65, url_reserved65)
// clang-format on

// Slot numbers by operation name: HAL_SLOT_time_getTime = 1 ... HAL_SLOT_url_reserved65 = 65.
enum HalSlot : int {
#define LUMIQ_HAL_SLOT_ENUM(slot, name) HAL_SLOT_##name = slot,
    LUMIQ_HAL_SLOTS(LUMIQ_HAL_SLOT_ENUM)
#undef LUMIQ_HAL_SLOT_ENUM
};

// Entry signature of an operation: the host object, then the operation's own arguments.
template <typename Method>
struct HalEntryOf;
template <typename R, typename... A>
struct HalEntryOf<R (CLumiqHal::*)(A...)> {
    using type = R (*)(void* host, A...);
};

template <int Slot>
struct HalSlotInfo;
#define LUMIQ_HAL_SLOT_INFO(slot, name)                                   \
    template <>                                                           \
    struct HalSlotInfo<slot> {                                            \
        static constexpr auto method = &CLumiqHal::name;                  \
        using Fn = typename HalEntryOf<decltype(&CLumiqHal::name)>::type; \
        static constexpr const char* name_text = #name;                   \
    };
LUMIQ_HAL_SLOTS(LUMIQ_HAL_SLOT_INFO)
#undef LUMIQ_HAL_SLOT_INFO

template <int Slot>
using HalSlotFn = typename HalSlotInfo<Slot>::Fn;

// Group of a slot and its index inside the group; false for a slot outside 1-65.
inline bool hal_slot_position(int slot, int* group, int* index) {
    int first = 1;
    for (int g = 0; g < HAL_GROUP_COUNT; ++g) {
        if (slot < first + HAL_GROUP_SIZES[g]) {
            if (slot < first) return false;
            *group = g;
            *index = slot - first;
            return true;
        }
        first += HAL_GROUP_SIZES[g];
    }
    return false;
}

// The older flat table. The first argument is the player, except for alloc, free, trace and
// notify, which receive the host-data word given at creation. Pairs marked native / UTF-16 take
// code page 949 or UTF-16 texts. Requests typed `const void*` are the engine's own records
// (current sound, font, text drawing, text entry), described where the engine builds them.
// Texts a callback returns are the host's allocation, released with `free`.
struct PlayerCallbacks {
    void* (*alloc)(void* host_data, uint32_t size);                                             // 0
    void (*free)(void* host_data, void* block);                                                 // 1
    uint32_t (*get_time)(lqCore* player);                                                       // 2
    void (*get_canvas)(lqCore* player, _lqCanvas* canvas);                                      // 3
    void (*refresh_canvas)(lqCore* player, const _lqRect* rect);                                // 4
    void* (*open_file)(lqCore* player, const char* native_path, int32_t mode);                  // 5
    uint32_t (*get_file_size)(lqCore* player, void* file);                                      // 6
    int32_t (*seek_file)(lqCore* player, void* file, int32_t origin, int32_t offset);           // 7: only (0, 0)
    uint32_t (*read_file)(lqCore* player, void* file, uint8_t* buffer, uint32_t count);         // 8
    uint32_t (*write_file)(lqCore* player, void* file, const uint8_t* buffer, uint32_t count);  // 9
    void (*close_file)(lqCore* player, void* file);                                             // 10
    void (*set_timer)(lqCore* player, int32_t timer, uint32_t delay_ms);                        // 11: timer 0
    void (*kill_timer)(lqCore* player, int32_t timer);                                          // 12: timer 0
    void (*load_data)(lqCore* player, const char* key, _lqHALFileDataType type, uint8_t** data,
                      int32_t* size);  // 13
    void (*save_data)(lqCore* player, const char* key, _lqHALFileDataType type, const uint8_t* data,
                      int32_t size);  // 14
    void (*reserved_cb15)(void);      // 15-18: no caller
    void (*reserved_cb16)(void);
    void (*reserved_cb17)(void);
    void (*reserved_cb18)(void);
    int32_t (*play_sound)(lqCore* player, const void* sound);                     // 19
    void (*stop_sound)(lqCore* player, int32_t sound_id, int32_t channel);        // 20: (-1, 0x7fffffff) all
    void (*set_volume)(lqCore* player, int32_t volume);                           // 21
    void (*get_volume)(lqCore* player, int32_t argc, void* result);               // 22
    void (*start_vibration)(lqCore* player, int32_t strength, int32_t duration);  // 23
    void (*stop_vibration)(lqCore* player);                                       // 24
    void (*reserved_cb25)(void);                                                  // 25-26: no caller
    void (*reserved_cb26)(void);
    void (*send_sms)(lqCore* player, int32_t number, const char* recipient, const char* text);  // 27
    void (*place_call)(lqCore* player, const char* number);                                     // 28
    void (*open_url)(lqCore* player, const char* url, const char* target);                      // 29
    void (*get_date)(lqCore* player, _lqDate* date);                                            // 30
    void (*get_smf)(lqCore* player, const char* request, char** answer);                        // 31
    // 32: *answer points to a zeroed record the host fills: { char sent[36]; char received[36];
    // uint16_t sent_count; uint16_t received_count; } (numbers zero-ended unless they fill the field).
    void (*get_call)(lqCore* player, char** answer);
    void (*send_fscommand)(lqCore* player, const char* command, const char* arguments);              // 33
    void (*send_fscommand_w)(lqCore* player, const char16_t* command, const char16_t* arguments);    // 34
    void (*call_command)(lqCore* player, const char* command, const char* argument, char** result);  // 35
    void (*call_command_w)(lqCore* player, const char16_t* command, const char16_t* argument,
                           char16_t** result);  // 36
    void (*trace)(void* host_data, uint8_t level, const char* format, uintptr_t a0, uintptr_t a1, uintptr_t a2,
                  uintptr_t a3);  // 37
    int32_t (*inflate)(lqCore* player, const uint8_t* source, uint32_t source_length, uint8_t* destination,
                       uint32_t* length);                                                          // 38
    int32_t (*decode_image)(lqCore* player, const _lqImageData* request, _lqDecodedImage* image);  // 39
    int32_t (*encode_image)(lqCore* player, lqWord bitmap, lqWord data_out, lqWord size_out);      // 40
    void* (*create_font)(lqCore* player, const void* font_request);                                // 41
    void (*delete_font)(lqCore* player, void* font);                                               // 42
    void (*measure_text)(lqCore* player, void* font, const char* text, int32_t size[2]);           // 43
    void (*measure_text_w)(lqCore* player, void* font, const char16_t* text, int32_t length,
                           int32_t size[2]);                                   // 44
    void (*draw_text)(lqCore* player, const void* draw_request);               // 45: native text
    void (*draw_text_w)(lqCore* player, const void* draw_request);             // 46: UTF-16 text
    int32_t (*input_text_begin)(lqCore* player, const void* input_request);    // 47: native text
    int32_t (*input_text_begin_w)(lqCore* player, const void* input_request);  // 48: UTF-16 text
    void (*input_text_end)(lqCore* player, uint8_t flag);                      // 49
    void (*native_to_ucs2)(lqCore* player, const char* source, uint32_t source_length, char16_t* destination,
                           uint32_t* length);  // 50
    void (*ucs2_to_native)(lqCore* player, const char16_t* source, uint32_t source_length, char* destination,
                           uint32_t* length);                            // 51
    int32_t (*notify)(void* host_data, _lqNotify code, int32_t detail);  // 52
    void (*reserved_cb53)(void);                                         // 53-58: no caller
    void (*reserved_cb54)(void);
    void (*reserved_cb55)(void);
    void (*reserved_cb56)(void);
    void (*reserved_cb57)(void);
    void (*reserved_cb58)(void);
    void (*has_audio)(void);  // 59: never called, only tested (System.capabilities.hasAudio)
};
constexpr int PLAYER_CALLBACK_COUNT = 60;
static_assert(sizeof(PlayerCallbacks) == PLAYER_CALLBACK_COUNT * sizeof(void*), "60 entries, no padding");

// fscommand2 device commands; the first argument is always the player. A text getter stores a
// host-allocated zero-ended text in its out pointer, which the engine releases through the
// host's free. A command whose entry is null answers -1 to the content.
struct FlCallbacks {
    int32_t (*fl_get)(lqCore* player, int32_t count, const char** arguments, char** result);                // 0
    int32_t (*fl_get_w)(lqCore* player, int32_t count, const char16_t** arguments, char16_t** result);      // 1
    int32_t (*fl_set)(lqCore* player, int32_t count, const char** arguments);                               // 2
    int32_t (*fl_set_w)(lqCore* player, int32_t count, const char16_t** arguments);                         // 3
    int32_t (*fl_getvars)(lqCore* player, int32_t count, const char** arguments, char** result);            // 4
    int32_t (*fl_getvars_w)(lqCore* player, int32_t count, const char16_t** arguments, char16_t** result);  // 5
    int32_t (*fl_setvars)(lqCore* player, int32_t count, const char** arguments);                           // 6
    int32_t (*fl_setvars_w)(lqCore* player, int32_t count, const char16_t** arguments);                     // 7
    int32_t (*fl_quit)(lqCore* player);                                                                     // 8
    int32_t (*fl_getbatterylevel)(lqCore* player);                                                          // 9
    int32_t (*fl_getmaxbatterylevel)(lqCore* player);                                                       // 10
    int32_t (*fl_getsignallevel)(lqCore* player);                                                           // 11
    int32_t (*fl_getmaxsignallevel)(lqCore* player);                                                        // 12
    int32_t (*fl_getvolumelevel)(lqCore* player);                                                           // 13
    int32_t (*fl_getmaxvolumelevel)(lqCore* player);                                                        // 14
    int32_t (*fl_getpowersource)(lqCore* player);                                                           // 15
    int32_t (*fl_getdevice)(lqCore* player, char** text, int32_t zero);                                     // 16
    int32_t (*fl_getdeviceid)(lqCore* player, char** text, int32_t zero);                                   // 17
    int32_t (*fl_getplatform)(lqCore* player, char** text, int32_t zero);                                   // 18
    int32_t (*fl_extendbacklightduration)(lqCore* player, int32_t seconds);                                 // 19
    int32_t (*fl_fullscreen)(lqCore* player, int32_t zero, int32_t state);                                  // 20
    int32_t (*fl_getlocaledate)(lqCore* player, _lqDate* date, int32_t long_form, char** text);             // 21
    int32_t (*fl_getlocaletime)(lqCore* player, _lqDate* date, char** text);                                // 22
    int32_t (*fl_getcallerinfo)(lqCore* player, char** text, char** second_text);                           // 23
    int32_t (*fl_getlanguage)(lqCore* player, char** text);                                                 // 24
    int32_t (*fl_getnetworkconnectionname)(lqCore* player, char** text);                                    // 25
    int32_t (*fl_getnetworkconnectstatus)(lqCore* player);                                                  // 26
    int32_t (*fl_getnetworkgeneration)(lqCore* player);                                                     // 27
    int32_t (*fl_getnetworkname)(lqCore* player, char** text);                                              // 28
    int32_t (*fl_getnetworkrequeststatus)(lqCore* player);                                                  // 29
    int32_t (*fl_getnetworkstatus)(lqCore* player);                                                         // 30
    int32_t (*fl_softkeycount)(lqCore* player);                                                             // 31
    int32_t (*fl_resetsoftkeys)(lqCore* player);                                                            // 32
    int32_t (*fl_setsoftkeys)(lqCore* player, int32_t count, const char** arguments);                       // 33
    int32_t (*fl_setsoftkeys_w)(lqCore* player, int32_t count, const char16_t** arguments);                 // 34
    void (*fl_pausesound)(lqCore* player);                                                                  // 35
    void (*fl_resumesound)(lqCore* player);                                                                 // 36
    int32_t (*fl_send)(lqCore* player, int32_t count, const char** arguments);                              // 37
    int32_t (*fl_send_w)(lqCore* player, int32_t count, const char16_t** arguments);                        // 38
};
constexpr int FL_CALLBACK_COUNT = 39;
static_assert(sizeof(FlCallbacks) == FL_CALLBACK_COUNT * sizeof(void*), "39 entries, no padding");

// Copies a host function table into the player: the version and size words, and the entries of
// every group whose pointer is not null (groups with a null pointer stay empty). A null table
// empties the player's copy. The player's host routes are refreshed at once.
LUMIQ_API void lqCore_setHAL(lqCore* player, const HalFunctionTable* table);
