// The FSCommand2 device commands: a sorted table of command names and handlers through which
// content queries and drives the device (battery, signal, volume, network, locale texts, date and
// time, soft keys, back light, the host's key/value store, URL escaping). Most handlers forward to
// the player's FlCallbacks; a command whose callback the host left empty answers -1.
#pragma once

#include <cstdint>

struct ExecContext;
struct ScriptObject;
struct ScriptString;
struct lqCore;

// `count` includes the command name; `arguments[0]` is the command, then the arguments (any slot
// may be null: a missing argument). `clip` receives text answers; it may be null (then nothing is
// stored). Borrows everything.
using Fscommand2Handler = int32_t (*)(lqCore* player, int32_t count, ScriptString** arguments, ScriptObject* clip);

struct Fscommand2Entry {
    const char* name;
    Fscommand2Handler handler;
};

// The table in ascending case-insensitive order, and its length.
const Fscommand2Entry* fscommand2_table(uint32_t* count);

// The entry of a command name (case-insensitive), or null.
const Fscommand2Entry* fscommand2_find(const char* name);

// Runs one command over prepared arguments. 1 with the handler's answer in *answer; 0 when the
// command is not in the table (the content then sees undefined).
int fscommand2_call(lqCore* player, int32_t count, ScriptString** arguments, ScriptObject* clip, int32_t* answer);

// The FSCommand2 action: pops the argument count, the command name and its arguments, runs the
// command and pushes its answer (undefined for an unknown command). A count below 1 pops and
// pushes nothing. The player is the one that embeds x's runtime.
void fscommand2_dispatch(ExecContext* x, ScriptObject* clip);
