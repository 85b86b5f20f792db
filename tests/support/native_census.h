// The census of the natives: one row for every native of every member table a production-wired
// player installs (each class's prototype and static members, the global functions,
// ExternalInterface, PXExt, ...) and for every host command the engine answers (the fscommand2
// table, the commands PXExt.command and fscommand pass on). A row says what the native's cost grows
// with and how that work is charged to the host call's bound, or why its cost does not grow.
//
// The census test (tests/classes/native_census_test.cpp) holds the table to the member tables
// (every native has a row, no row names a native that is not there) and, for each row with data,
// plays its call on data of size N and of size 4N and requires the work charged at 4N to be at
// least three times the work at N (charged units counted, never time). The rows are split by the
// part of the engine they cover; Rows() is all of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace census {

struct Row {
    // The native as content reaches it: "String.prototype.indexOf", "escape" (a global function),
    // "TextField.prototype.htmlText" (a property: its getter and setter alike), "Array" (a
    // built-in class's constructor), "fscommand2 GetBatteryLevel" (a host command). A native that
    // several paths reach is named by the first a breadth-first walk from _global finds, members
    // in their table's order (Key, not ExtendedKey). The host commands are "fscommand2 NAME" (the
    // fscommand2 table), "fscommand NAME" (the "FSCommand:" commands the engine runs itself),
    // "PXExt.command RunKPXViewer", "getURL sms://" and "getURL tel://".
    std::string native;
    // What its cost grows with ("text length", "array length", "children", "edges", "members",
    // "queued requests", "bytes", ...). Empty: the cost does not grow with any data, and `reason`
    // says why.
    std::string grows_with;
    // How that work is charged (where the WorkMeter steps and by what), or, for a row without data,
    // why its cost does not grow ("reads one field", "a constant").
    std::string charge_or_reason;
    // Rows with data: script source. `setup` makes the data, with every "{N}" replaced by the size;
    // it runs in a frame of its own. `call` is the one call whose charged work is counted, run in
    // the next frame on its own.
    std::string setup;
    std::string call;
    uint32_t n = 0;  // the size N; the test plays N and 4N
};

std::vector<Row> CoreRows();     // runtime: Object, Function, Array, String, Number, Boolean, Math,
                                 // Date, Error, AsBroadcaster, the global functions, ExternalInterface
std::vector<Row> DisplayRows();  // MovieClip, Button, TextField, TextFormat, TextSnapshot, BitmapData,
                                 // geometry, Color, Stage, Selection, Key, Mouse, WaterRipple
std::vector<Row> DataRows();     // LoadVars, XML, XMLNode, SharedObject, MovieClipLoader,
                                 // FileReference(List), Sound, System, PXExt, fscommand2 and the
                                 // other host commands

inline std::vector<Row> Rows() {
    std::vector<Row> all = CoreRows();
    for (auto part : {DisplayRows(), DataRows()}) all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace census
