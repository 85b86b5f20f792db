// The shims of content commands: PXExt.command's command call (and the "RunKPXViewer" command the
// engine keeps for itself), fscommands the engine does not handle, and the phone's SMS and call
// requests. Texts arrive in the player's script encoding (UTF-8 for content of version 6 and
// later, else the device code page); each shim converts or labels them for the host route it takes.
#pragma once

#include <cstdint>

struct lqCore;

// The command of PXExt.command. "RunKPXViewer" stores its argument (in the device code page, the
// form px_player_open_file takes) as the content the next step opens, replacing one stored before,
// and calls no host. Any other command goes to the host's command_call (else the older table's
// call_command entries); the answer, when the host gives one, is a new zero-ended engine-heap
// text in the script encoding in *result (the caller frees it); otherwise *result is untouched.
void host_command_call(lqCore* player, const char* command, const char* argument, char** result);

// An fscommand the engine does not handle itself, to the host's command_fscommand (else the
// older table's send_fscommand entries).
void host_fscommand(lqCore* player, const char* command, const char* arguments);

// "sms://" and "tel://" requests: the older table only, with native texts (cut to 255 bytes).
void host_send_sms(lqCore* player, int32_t number, const char* recipient, const char* text);
void host_place_call(lqCore* player, const char* number);
