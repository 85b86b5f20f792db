// The "FSCommand:" and "sms://" URLs of GetURL: device commands the engine runs itself (volume,
// vibration, date, quality, the host's data store), the rest handed to the host.
#pragma once

#include <cstddef>

struct ScriptObject;
struct lqCore;

// Longest "sms://" text read, in bytes.
constexpr size_t FSC_SMS_TEXT_MAX = 511;

// `clip` is the running action's target; `arguments` the GetURL target text.
void fscommand_dispatch(ScriptObject* clip, const char* command, const char* arguments, lqCore* player);
// "NUMBER?to=RECIPIENT&data=TEXT" (the text after "sms://") to the host's messaging; nothing
// unless all three parts are there.
void sms_dispatch(lqCore* player, const char* text);
