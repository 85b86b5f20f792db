// The "FSCommand:" and "sms://" URLs of GetURL: device commands the engine runs itself (volume,
// vibration, date, quality, the default button, the call log, the host's data store, download
// cancel), the rest handed to the host.
#pragma once

#include <cstddef>
#include <cstdint>

struct ScriptObject;
struct lqCore;

// Longest "sms://" text read, in bytes.
constexpr size_t FSC_SMS_TEXT_MAX = 511;

// Bytes of each phone number text of the call log.
constexpr size_t FSC_CALL_NUMBER_SIZE = 36;

// What the host's get_call entry fills for "getCall": the last sent and received numbers (zero-ended
// unless they fill every byte) and the sent and received call counts. The engine zeroes it first.
struct FscCallLog {
    char sent_number[FSC_CALL_NUMBER_SIZE];
    char received_number[FSC_CALL_NUMBER_SIZE];
    uint16_t sent_count;
    uint16_t received_count;
};

// `clip` is the running action's target; `arguments` the GetURL target text.
void fscommand_dispatch(ScriptObject* clip, const char* command, const char* arguments, lqCore* player);
// The name of the i-th "FSCommand:" command the engine runs itself, in the order they are tried;
// null past the last.
const char* fscommand_engine_command(size_t i);
// "NUMBER?to=RECIPIENT&data=TEXT" (the text after "sms://") to the host's messaging; nothing
// unless all three parts are there.
void sms_dispatch(lqCore* player, const char* text);
