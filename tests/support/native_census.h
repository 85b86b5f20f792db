// The census of the natives: one row for every native of every member table a production-wired
// player installs (each class's prototype and static members, the global functions,
// ExternalInterface, PXExt, the broadcaster methods, ...), for the data-interface function the
// host class installs, and for every host command the engine answers (the fscommand2 table, the
// commands fscommand and GetURL run or hand on, PXExt.command's). A row says what the native's
// cost grows with (every argument and every piece of data) and how that work is charged to the
// host call's bound, at what weight, or why its cost does not grow.
//
// The census test (tests/classes/native_census_test.cpp) holds the table to the member tables
// (every native has a row, no row names a native that is not there), plays each row's call with
// the native swapped for a counting trampoline (the call must reach it), requires the work charged
// between data of size N and 4N to be the weight the row declares, and plays every row without
// data with long arguments, whose charged work must not grow. Charged units are counted, never
// time. The rows are split by the part of the engine they cover; Rows() is all of them.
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
    // "queued requests", "bytes", ...). Empty: the cost does not grow with any data, and `reason`
    // says why.
    std::string grows_with;
    // How that work is charged (where the WorkMeter steps and by what), or, for a row without data,
    // why its cost does not grow ("reads one field", "a constant").
    std::string charge_or_reason;
    // Script source. `setup` makes the data, with every "{N}" replaced by the size; it runs in a
    // frame of its own. `call` is the one call whose charged work is counted, run in the next frame
    // on its own. Without `call`, the test builds one from the name: a method called with texts of
    // N bytes, an array and an object of N / 16 elements as its arguments, a property read and set
    // to such a text, a host command given such a text.
    std::string setup;
    std::string call;
    uint32_t n = 0;  // the size N; the test plays N and 4N
    // Rows with data: the work charged for each unit of N (runtime_charge_work's units, an action's
    // worth being 256), as the charge text says it. The test measures it between N and 4N.
    double weight = 0;
    // Rows whose cost grows with data no charge weighs: what runs uncharged, which only the
    // CPU-time net stops. Empty for every other row.
    std::string net;
};

// `row` with what its cost also grows with that no charge weighs yet, which only the CPU-time net
// stops: `what`, the argument or data and the walk over it.
inline Row KnownToStopByTheNet(Row row, std::string what) {
    row.net = std::move(what);
    return row;
}

// `row`, a native played with the call the test builds from its name, whose cost grows with the
// long arguments of that call: `grows_with` names them, `charge` says how they are charged
// (before the row's own reason), `weight` the work units a byte of them (of N).
inline Row GrowsWithArguments(Row row, const std::string& grows_with, const std::string& charge, double weight) {
    row.grows_with = grows_with;
    row.charge_or_reason = charge + "; then " + row.charge_or_reason;
    row.n = 16384;
    row.weight = weight;
    return row;
}

// `row`, a native that reads `texts` of its arguments as numbers: each byte the conversion reads
// of such a text is charged. Its long text is made of digits, which are read to the end (a text
// of no number stops the read at its first byte).
inline Row ReadsNumbers(Row row, int texts) {
    row.setup += "s = \"1\"; while (s.length < {N}) s = s + s;";
    return GrowsWithArguments(
        std::move(row), "the texts of its arguments read as numbers",
        "each byte the conversion reads of a text read as a number, kNumberTextWorkPerByte a byte", 3.0 * texts);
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
