// Content requests the engine keeps for itself or hands to the older callback table only: the
// content file "RunKPXViewer" names, and the phone's SMS and call requests. Texts arrive in the
// player's script encoding (UTF-8 for content of version 6 and later, else the device code page).
#pragma once

#include <cstdint>

struct lqCore;

// Stores the file a "RunKPXViewer" command names as the content the next step opens, replacing
// one stored before. The path is kept in the device code page, the form px_player_open_file
// takes: a UTF-8 script's text is converted. A path that cannot be converted stores nothing.
void host_set_pending_content(lqCore* player, const char* script_path);

// "sms://" and "tel://" requests: the older table only, with native texts (cut to 255 bytes).
void host_send_sms(lqCore* player, int32_t number, const char* recipient, const char* text);
void host_place_call(lqCore* player, const char* number);
