// The census rows of the runtime's core classes (Object, Function, Array, String, Number, Boolean,
// Math, Date, Error, AsBroadcaster), the global functions, ExternalInterface and the flash package
// objects that only hold classes. The broadcaster methods AsBroadcaster.initialize gives an object
// are counted where the player installs them (Key, Mouse, Stage, Selection: the display rows).
#include "support/native_census.h"

namespace census {

namespace {

// Set-ups the rows share. `s`: a text of {N} bytes (N a power of two), all "x" or all digits.
constexpr char kText[] = "var s = \"x\"; while (s.length < {N}) s = s + s;";
// `s`: a text of {N} characters of two bytes each, whose characters are counted.
constexpr char kWideText[] = "var s = String.fromCharCode(233); while (s.length < {N}) s = s + s;";
constexpr char kDigits[] = "var s = \"1\"; while (s.length < {N}) s = s + s;";
// `a`: an array of {N} numbers in no order. Arrays hold at most 16,384 elements, so 4N stays below.
constexpr char kNumbers[] = "var a = []; for (var i = 0; i < {N}; i++) a.push((i * 7919) % 10007);";
// `o`: an object of {N} members.
constexpr char kMembers[] = "var o = {}; for (var i = 0; i < {N}; i++) o[\"k\" + i] = i;";
// `n`: a member name of {N} bytes, and `o` an object holding it.
constexpr char kLongName[] =
    "var n = \"x\"; while (n.length < {N}) n = n + n; var o = {}; o[n] = 1; var f = function() { return 1; };";

// A native whose cost does not grow with any data.
Row Fixed(const char* native, const char* reason) { return {native, "", reason, "", "", 0}; }

}  // namespace

std::vector<Row> CoreRows() {
    return {
        // --- The global functions
        {"ASSetPropFlags", "members", "a step a member or named element set, charged as the walk of a value", kMembers,
         "ASSetPropFlags(o, null, 1);", 2000},
        Fixed("clearInterval",
              "a binary search of the timers by their numbers: at most 32 steps, each charged (only records the "
              "index could not take, when memory ran out, are walked on the list, each step charged too)"),
        Fixed("clearTimeout", "the native of clearInterval"),
        {"escape", "text length", "a byte read and its encoding written, charged after the walk", kText, "escape(s);",
         65536},
        {"unescape", "text length", "a byte decoded, charged before the walk", kText, "unescape(s);", 65536},
        {"isFinite", "text length", "the text read as a number: kNumberTextWorkPerByte a byte", kDigits, "isFinite(s);",
         65536},
        {"isNaN", "text length", "the text read as a number: kNumberTextWorkPerByte a byte", kDigits, "isNaN(s);",
         65536},
        {"parseFloat", "text length", "the text read as a number: kNumberTextWorkPerByte a byte", kDigits,
         "parseFloat(s);", 65536},
        {"parseInt", "text length", "the text read as a number: kNumberTextWorkPerByte a byte", kDigits, "parseInt(s);",
         65536},
        Fixed("setInterval",
              "a record appended to the timer list; its arguments were pushed by as many actions, which paid for "
              "them"),
        Fixed("setTimeout", "as setInterval"),
        Fixed("toString", "a constant text"),
        Fixed("updateAfterEvent", "sets a flag"),

        // --- Object
        Fixed("Object", "a new object, or its argument boxed"),
        {"Object.prototype.addProperty", "name length", "the name hashed and looked up, charged as a long name",
         kLongName, "o.addProperty(n, f, null);", 65536},
        {"Object.prototype.hasOwnProperty", "name length", "the name hashed and looked up, charged as a long name",
         kLongName, "o.hasOwnProperty(n);", 65536},
        {"Object.prototype.isPropertyEnumerable", "name length",
         "the name hashed and looked up, charged as a long name", kLongName, "o.isPropertyEnumerable(n);", 65536},
        {"Object.prototype.isPrototypeOf", "prototype chain", "a link stepped, RUNTIME_WORK_PER_LINK",
         "var o = {}; var p = o; for (var i = 0; i < {N}; i++) { var q = {}; q.__proto__ = p; p = q; } var q = {};",
         "q.isPrototypeOf(p);", 4000},
        Fixed("Object.prototype.toString", "a constant text"),
        {"Object.prototype.unwatch", "name length",
         "the watcher found by the name's hash and bytes, charged as a long name", kLongName, "o.unwatch(n);", 65536},
        Fixed("Object.prototype.valueOf",
              "this object itself; for a clip its dot path, one name a level of the clip's nesting, each level "
              "made by an action of its own"),
        {"Object.prototype.watch", "name length",
         "the watcher found by the name's hash and bytes, charged as a long name", kLongName, "o.watch(n, f);", 65536},
        {"Object.registerClass", "name length", "the symbol's name looked up among the exports, charged as a long name",
         kLongName, "Object.registerClass(n, f);", 65536},

        // --- Function
        Fixed("Function", "a new function object"),
        {"Function.prototype.apply", "array length", "an element pushed as an argument, charged as a value walked",
         kNumbers + std::string(" function g() { return 0; }"), "g.apply(null, a);", 4000},
        Fixed("Function.prototype.call", "its arguments were pushed by as many actions, which paid for them"),
        Fixed("Function.prototype.toString", "a constant text"),

        // --- Array
        {"Array", "length asked", "a slot made, charged as a value stored", "", "var a = new Array({N});", 4000},
        {"Array.prototype.concat", "elements", "an element copied, charged as a value walked", kNumbers,
         "var b = a.concat(a);", 2000},
        {"Array.prototype.join", "elements", "an element written as text and appended", kNumbers, "a.join(\",\");",
         4000},
        Fixed("Array.prototype.pop", "the last element taken"),
        Fixed("Array.prototype.push", "its values were pushed by as many actions, which paid for them"),
        {"Array.prototype.reverse", "elements", "an element swapped, charged as a value walked", kNumbers,
         "a.reverse();", 4000},
        {"Array.prototype.shift", "elements", "an element moved down, charged as a value walked", kNumbers,
         "a.shift();", 4000},
        {"Array.prototype.slice", "elements", "an element copied, charged as a value walked", kNumbers,
         "var b = a.slice(0);", 4000},
        {"Array.prototype.sort", "elements", "a comparison and an element placed in each pass of the merge sort",
         kNumbers, "a.sort(Array.NUMERIC);", 4000},
        {"Array.prototype.sortOn", "elements", "a comparison of two fields and an element placed in each pass",
         "var a = []; for (var i = 0; i < {N}; i++) a.push({k: (i * 7919) % 10007});", "a.sortOn(\"k\");", 2000},
        {"Array.prototype.splice", "elements", "an element moved, charged as a value walked", kNumbers,
         "a.splice(0, 1);", 4000},
        {"Array.prototype.toString", "elements", "as join", kNumbers, "a.toString();", 4000},
        {"Array.prototype.unshift", "elements", "an element moved up, charged as a value walked", kNumbers,
         "a.unshift(1);", 4000},

        // --- String
        Fixed("String", "its argument's text kept, or an object's toString called (charged there)"),
        {"String.prototype.charAt", "text length",
         "the characters stepped to the position from the nearest one the text knows (a text all ASCII knows "
         "them all)",
         kWideText, "s.charAt({N} / 2);", 65536},
        {"String.prototype.charCodeAt", "text length", "as charAt", kWideText, "s.charCodeAt({N} / 2);", 65536},
        {"String.prototype.concat", "text length", "the bytes copied into the result", kText, "s.concat(s);", 65536},
        {"String.prototype.indexOf", "text length", "a position tried and the bytes compared there", kText,
         "s.indexOf(\"y\");", 65536},
        {"String.prototype.lastIndexOf", "text length", "a position tried and the bytes compared there", kText,
         "s.lastIndexOf(\"y\");", 65536},
        {"String.prototype.slice", "text length", "the characters stepped and the bytes copied", kText, "s.slice(1);",
         65536},
        {"String.prototype.split", "text length", "a position tried, and an element made", kText, "s.split(\"\");",
         16384},
        {"String.prototype.substr", "text length", "the characters stepped and the bytes copied", kText, "s.substr(1);",
         65536},
        {"String.prototype.substring", "text length", "the characters stepped and the bytes copied", kText,
         "s.substring(1);", 65536},
        {"String.prototype.toLowerCase", "text length", "a byte copied and folded", kText, "s.toLowerCase();", 65536},
        {"String.prototype.toUpperCase", "text length", "a byte copied and folded", kText, "s.toUpperCase();", 65536},
        Fixed("String.prototype.toString", "the text itself"),
        Fixed("String.prototype.valueOf", "the text itself"),
        {"String.prototype.length", "text length", "the characters counted once, then kept with the text",
         kText + std::string(" var t = s + \"!\";"), "var k = t.length;", 65536},
        {"String.fromCharCode", "codes", "a character made and appended",
         "var a = []; for (var i = 0; i < {N}; i++) a.push(65);", "String.fromCharCode.apply(null, a);", 4000},

        // --- Number and Boolean
        {"Number", "text length", "the text read as a number: kNumberTextWorkPerByte a byte", kDigits, "Number(s);",
         65536},
        Fixed("Number.prototype.toString", "a number written in a radix: at most 32 digits"),
        Fixed("Number.prototype.valueOf", "the number itself"),
        Fixed("Boolean", "a value's truth"),
        Fixed("Boolean.prototype.toString", "a constant text"),
        Fixed("Boolean.prototype.valueOf", "the value itself"),

        // --- Math: numbers in, a number out
        Fixed("Math.abs", "a number"),
        Fixed("Math.acos", "a number"),
        Fixed("Math.asin", "a number"),
        Fixed("Math.atan", "a number"),
        Fixed("Math.atan2", "a number"),
        Fixed("Math.ceil", "a number"),
        Fixed("Math.cos", "a number"),
        Fixed("Math.exp", "a number"),
        Fixed("Math.floor", "a number"),
        Fixed("Math.log", "a number"),
        Fixed("Math.max", "two numbers (further arguments are left; they were pushed by as many actions)"),
        Fixed("Math.min", "two numbers (further arguments are left; they were pushed by as many actions)"),
        Fixed("Math.pow", "a number"),
        Fixed("Math.random", "a number"),
        Fixed("Math.round", "a number"),
        Fixed("Math.sin", "a number"),
        Fixed("Math.sqrt", "a number"),
        Fixed("Math.tan", "a number"),

        // --- Date: fields of one time value
        Fixed("Date", "a time value"),
        Fixed("Date.UTC", "a time value"),
        Fixed("Date.prototype.getDate", "a field"),
        Fixed("Date.prototype.getDay", "a field"),
        Fixed("Date.prototype.getFullYear", "a field"),
        Fixed("Date.prototype.getHours", "a field"),
        Fixed("Date.prototype.getMilliseconds", "a field"),
        Fixed("Date.prototype.getMinutes", "a field"),
        Fixed("Date.prototype.getMonth", "a field"),
        Fixed("Date.prototype.getSeconds", "a field"),
        Fixed("Date.prototype.getTime", "a field"),
        Fixed("Date.prototype.getTimezoneOffset", "a field"),
        Fixed("Date.prototype.getUTCDate", "a field"),
        Fixed("Date.prototype.getUTCDay", "a field"),
        Fixed("Date.prototype.getUTCFullYear", "a field"),
        Fixed("Date.prototype.getUTCHours", "a field"),
        Fixed("Date.prototype.getUTCMilliseconds", "a field"),
        Fixed("Date.prototype.getUTCMinutes", "a field"),
        Fixed("Date.prototype.getUTCMonth", "a field"),
        Fixed("Date.prototype.getUTCSeconds", "a field"),
        Fixed("Date.prototype.getUTCYear", "a field"),
        Fixed("Date.prototype.getYear", "a field"),
        Fixed("Date.prototype.setDate", "a field"),
        Fixed("Date.prototype.setFullYear", "a field"),
        Fixed("Date.prototype.setHours", "a field"),
        Fixed("Date.prototype.setMilliseconds", "a field"),
        Fixed("Date.prototype.setMinutes", "a field"),
        Fixed("Date.prototype.setMonth", "a field"),
        Fixed("Date.prototype.setSeconds", "a field"),
        Fixed("Date.prototype.setTime", "a field"),
        Fixed("Date.prototype.setUTCDate", "a field"),
        Fixed("Date.prototype.setUTCFullYear", "a field"),
        Fixed("Date.prototype.setUTCHours", "a field"),
        Fixed("Date.prototype.setUTCMilliseconds", "a field"),
        Fixed("Date.prototype.setUTCMinutes", "a field"),
        Fixed("Date.prototype.setUTCMonth", "a field"),
        Fixed("Date.prototype.setUTCSeconds", "a field"),
        Fixed("Date.prototype.setYear", "a field"),
        Fixed("Date.prototype.toString", "a text of fixed form"),
        Fixed("Date.prototype.valueOf", "a field"),
        Fixed("Date.prototype.getLocaleLongDate", "a text of fixed form"),
        Fixed("Date.prototype.getLocaleShortDate", "a text of fixed form"),
        Fixed("Date.prototype.getLocaleTime", "a text of fixed form"),

        // --- Error and AsBroadcaster
        Fixed("Error", "a new object holding its message"),
        Fixed("Error.prototype.toString", "the message itself"),
        Fixed("AsBroadcaster", "does nothing"),
        Fixed("AsBroadcaster.initialize", "three methods and an empty listener array installed"),

        {"ExtendedEvents.__resolve", "name length",
         "the event's name hashed once more: the member read that reached it charged the name as a long one",
         "var n = \"x\"; while (n.length < {N}) n = n + n;", "var b = ExtendedEvents[n];", 65536},

        // --- ExternalInterface
        Fixed("flash.external.ExternalInterface.__resolve",
              "runs the class's own block once, then is gone: the block's actions pay for it"),
        {"flash.external.ExternalInterface._jsQuoteString", "text length", "a byte read and written", kText,
         "flash.external.ExternalInterface._jsQuoteString(s);", 65536},
        {"flash.external.ExternalInterface._escapeXML", "text length", "a byte read and written", kText,
         "flash.external.ExternalInterface._escapeXML(s);", 65536},
        {"flash.external.ExternalInterface._unescapeXML", "text length", "a byte read and written", kText,
         "flash.external.ExternalInterface._unescapeXML(s);", 65536},
    };
}

}  // namespace census
