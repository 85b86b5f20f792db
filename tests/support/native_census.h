// The census of the natives: one row for every native of every member table a production-wired
// player installs (each class's prototype and static members, the global functions,
// ExternalInterface, PXExt, the broadcaster methods, ...), for the data-interface function the
// host class installs, and for every host command the engine answers (the fscommand2 table, the
// commands fscommand and GetURL run or hand on, PXExt.command's). A row says what the native's
// cost grows with (every argument and every piece of data) and the loop over that data that looks
// at the host call's CPU-time net, or why its cost does not grow. No native charges the host
// call's work bound, which counts the interpreter's actions alone: the net is what stops a native
// whose data is huge, and it must do so inside the call.
//
// The census test (tests/classes/native_census_test.cpp) holds the table to the member tables
// (every native has a row, no row names a native that is not there), plays each row's call with
// the native swapped for a counting trampoline (the call must reach it), and plays each row with
// data with the net falling due at the first look of the loop the row names (or, for a row that
// names none, spent as the native is entered): the call must be stopped (-19, the net named as the
// stop) while the native runs, at that loop, and the statement after it must never run; what a
// capped row's stopped call left is checked after it. No verdict depends on the machine's speed.
// Each row's call is also played on data of two sizes with no net: the host call's work bound
// must count the same for both, as it counts the interpreter's actions alone. The rows are split
// by the part of the engine they cover; Rows() is all of them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace census {

struct Row {
    // The native as content reaches it: "String.prototype.indexOf", "escape" (a global function),
    // "TextField.prototype.htmlText" (a property: its getter and setter alike), "Array" (a
    // built-in class's constructor), "fscommand2 GetBatteryLevel" (a host command). A native that
    // several paths reach is named by the first a breadth-first walk from _global finds, members
    // in their table's order (Key, not ExtendedKey); the methods AsBroadcaster.initialize copies
    // onto an object are named on AsBroadcaster itself, which the census initialises. The host
    // commands are "fscommand2 NAME" (the fscommand2 table), "fscommand NAME" (the "FSCommand:"
    // commands the engine runs itself), "fscommand *" (any other, handed to the host),
    // "PXExt.command RunKPXViewer", "getURL sms://", "getURL tel://", "getURL *" (a load of any
    // other URL, its variables sent by GET or POST) and "getURL javascript:" (a URL that loads
    // nothing, handed to the host's URL opening).
    std::string native;
    // What its cost grows with ("text length", "array length", "children", "edges", "members",
    // "queued requests", "bytes", ...). Empty: the cost does not grow with any data, and `looks`
    // says why.
    std::string grows_with;
    // The loop over that data that looks at the CPU-time net as it goes (a WorkMeter stepped by
    // each item, the tokenizer's, the layout's, the rasterizer's), or, for a row without data, why
    // its cost does not grow ("reads one field", "a constant").
    std::string looks;
    // Script source. `setup` makes the data, with every "{N}" replaced by the size; it runs in a
    // frame of its own, with no net. `call` is the call the net must stop, run in the next frame
    // on its own. Without `call`, the test builds one from the name: a method called with texts of
    // N bytes, an array and an object of N / 16 elements as its arguments, a property read and set
    // to such a text, a host command given such a text.
    std::string setup;
    std::string call;
    // The size N of the data the call is stopped on: large enough that the call walks the row's
    // loop. 0 for a row whose data only a content file's tags or the program's host make (its loop
    // is shown by a test of its own).
    uint32_t n = 0;
    // A row whose change the stop must leave whole: after the stopped call, `left`, script run in
    // a frame of its own with no net, must trace "whole": what the stopped call left is whole, and
    // the change it was making undone.
    bool capped = false;
    std::string left = "";
    // The name of the loop over the data (WorkMeter::Loop) whose look stops the call; every row
    // with data names one. The census has the net fall due at that loop's first look, so the row
    // is shown to say what its code does, on any machine and in any build.
    std::string loop = "";
};

// `row`, whose data the loop named `loop` walks, looking at the net (Row::loop).
inline Row Looping(Row row, std::string loop) {
    row.loop = std::move(loop);
    return row;
}

// `row`, a native played with the call the test builds from its name, whose cost grows with the
// long arguments of that call: `grows_with` names them, `looks` the loop over them (before the
// row's own reason).
inline Row GrowsWithArguments(Row row, const std::string& grows_with, const std::string& looks) {
    row.grows_with = grows_with;
    row.looks = looks + "; then " + row.looks;
    row.n = 1u << 24;
    return row;
}

// `row`, a native that reads `texts` of its arguments as numbers: the number parse's loop over
// the digits looks at the net. Its long text is made of digits, which are read to the end (a text
// of no number stops the read at its first byte).
inline Row ReadsNumbers(Row row) {
    row.setup += "s = \"1\"; while (s.length < {N}) s = s + s;";
    return Looping(GrowsWithArguments(std::move(row), "the texts of its arguments read as numbers",
                                      "the number parse's walk of the digits (number_from_text's meter)"),
                   "number.decimal");
}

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
