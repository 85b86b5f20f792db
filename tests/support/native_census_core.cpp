// The census rows of the runtime's core classes (Object, Function, Array, String, Number, Boolean,
// Math, Date, Error, AsBroadcaster and the methods it gives an object), the global functions,
// ExternalInterface and the flash package objects that only hold classes.
#include "support/native_census.h"

#include <string>
#include <utility>

namespace census {

namespace {

// Set-ups the rows share. `s`: a text of {N} bytes (N a power of two), all "x" or all digits.
constexpr char kText[] = "var s = \"x\"; while (s.length < {N}) s = s + s;";
// `s`: a text of {N} characters of two bytes each, whose characters are counted.
constexpr char kWideText[] = "var s = String.fromCharCode(233); while (s.length < {N}) s = s + s;";
constexpr char kDigits[] = "var s = \"1\"; while (s.length < {N}) s = s + s;";
// How a text of digits is charged when read as a number: the parse reads each digit.
constexpr char kDigitsRead[] =
    "the bytes of the text the number parse reads, all of its digits: kNumberTextWorkPerByte a byte";
// `a`: an array of {N} numbers in no order. Arrays hold at most 16,384 elements, so 4N stays below.
constexpr char kNumbers[] = "var a = []; for (var i = 0; i < {N}; i++) a.push((i * 7919) % 10007);";
// `o`: an object of {N} members.
constexpr char kMembers[] = "var o = {}; for (var i = 0; i < {N}; i++) o[\"k\" + i] = i;";
// `n`: a member name of {N} bytes, and `o` an object holding it.
constexpr char kLongName[] =
    "var n = \"x\"; while (n.length < {N}) n = n + n; var o = {}; o[n] = 1; var f = function() { return 1; };";

// `o`: AsBroadcaster, initialised, with {N} listeners that have no methods.
constexpr char kListeners[] = "var o = AsBroadcaster; for (var i = 0; i < {N}; i++) o.addListener({});";

// A native whose cost does not grow with any data.
Row Fixed(const char* native, const char* reason) { return {native, "", reason, "", "", 0, 0, ""}; }

// A native that reads `texts` of its arguments as numbers; beyond them, `reason`.
Row Numeric(const char* native, int texts, const char* reason) { return ReadsNumbers(Fixed(native, reason), texts); }

// A native whose cost grows with the data `setup` makes, charged `weight` work units a unit of N.
Row Grows(std::string native, std::string grows_with, std::string charge, std::string setup, std::string call,
          uint32_t n, double weight = 0) {
    return {
        std::move(native), std::move(grows_with), std::move(charge), std::move(setup), std::move(call), n, weight, ""};
}

}  // namespace

std::vector<Row> CoreRows() {
    return {
        // --- The global functions
        Grows("ASSetPropFlags", "members, or the names of a list argument and their bytes",
              "a step a member or named element set, charged as the walk of a value (24 units); a list's names each "
              "made text and looked up, 192 units (three quarters of a member lookup) and the name's bytes as any "
              "long name (runtime_name_work) beside the 24, a text list one name of its whole length: no list is the "
              "cheapest",
              kMembers, "ASSetPropFlags(o, null, 1);", 2000, 24),
        Fixed("clearInterval",
              "a binary search of the timers by their numbers: at most 32 steps, each charged (only records the "
              "index could not take, when memory ran out, are walked on the list, each step charged too)"),
        Fixed("clearTimeout", "the native of clearInterval"),
        Grows("escape", "text length", "a byte read and its encoding written, charged after the walk", kText,
              "escape(s);", 65536, 12),
        Grows("unescape", "text length", "a byte decoded, charged before the walk", kText, "unescape(s);", 65536, 8),
        Grows("isFinite", "text length", kDigitsRead, kDigits, "isFinite(s);", 65536, 3),
        Grows("isNaN", "text length", kDigitsRead, kDigits, "isNaN(s);", 65536, 3),
        Grows("parseFloat", "text length", kDigitsRead, kDigits, "parseFloat(s);", 65536, 3),
        Grows("parseInt", "text length", kDigitsRead, kDigits, "parseInt(s);", 65536, 3),
        Fixed("setInterval",
              "a record appended to the timer list; its arguments were pushed by as many actions, which paid for "
              "them"),
        Fixed("setTimeout", "as setInterval"),
        Fixed("toString", "a constant text"),
        Fixed("updateAfterEvent", "sets a flag"),

        // --- Object
        Fixed("Object", "a new object, or its argument boxed"),
        Grows("Object.prototype.addProperty", "name length", "the name hashed and looked up, charged as a long name",
              kLongName, "o.addProperty(n, f, null);", 65536, 16),
        Grows("Object.prototype.hasOwnProperty", "name length", "the name hashed and looked up, charged as a long name",
              kLongName, "o.hasOwnProperty(n);", 65536, 16),
        Grows("Object.prototype.isPropertyEnumerable", "name length",
              "the name hashed and looked up, charged as a long name", kLongName, "o.isPropertyEnumerable(n);", 65536,
              16),
        Grows(
            "Object.prototype.isPrototypeOf", "prototype chain", "a link stepped, RUNTIME_WORK_PER_LINK",
            "var o = {}; var p = o; for (var i = 0; i < {N}; i++) { var q = {}; q.__proto__ = p; p = q; } var q = {};",
            "q.isPrototypeOf(p);", 4000, 24),
        Fixed("Object.prototype.toString", "a constant text"),
        Grows("Object.prototype.unwatch", "name length",
              "the watcher found by the name's hash and bytes, charged as a long name", kLongName, "o.unwatch(n);",
              65536, 16),
        Fixed("Object.prototype.valueOf",
              "this object itself; for a clip its dot path, one name a level of the clip's nesting, each level "
              "made by an action of its own"),
        Grows("Object.prototype.watch", "name length",
              "the watcher found by the name's hash and bytes, charged as a long name", kLongName, "o.watch(n, f);",
              65536, 16),
        Grows("Object.registerClass", "name length",
              "the symbol's name looked up among the exports, charged as a long name", kLongName,
              "Object.registerClass(n, f);", 65536, 16),

        // --- Function
        Fixed("Function", "a new function object"),
        Grows("Function.prototype.apply", "array length", "an element pushed as an argument, charged as a value walked",
              kNumbers + std::string(" function g() { return 0; }"), "g.apply(null, a);", 4000, 64),
        Fixed("Function.prototype.call", "its arguments were pushed by as many actions, which paid for them"),
        Fixed("Function.prototype.toString", "a constant text"),

        // --- Array
        Grows("Array", "length asked", "a slot made, charged as a value stored", "", "var a = new Array({N});", 4000,
              4),
        Grows("Array.prototype.concat", "elements", "an element copied, charged as a value walked", kNumbers,
              "var b = a.concat(a);", 2000, 96),
        Grows("Array.prototype.join", "elements", "an element written as text and appended", kNumbers, "a.join(\",\");",
              4000, 467.6),
        Fixed("Array.prototype.pop", "the last element taken"),
        Fixed("Array.prototype.push", "its values were pushed by as many actions, which paid for them"),
        Grows("Array.prototype.reverse", "elements", "an element swapped, charged as a value walked", kNumbers,
              "a.reverse();", 4000, 16),
        Grows("Array.prototype.shift", "elements", "an element moved down, charged as a value walked", kNumbers,
              "a.shift();", 4000, 16),
        Grows("Array.prototype.slice", "elements", "an element copied, charged as a value walked", kNumbers,
              "var b = a.slice(0);", 4000, 16),
        Grows("Array.prototype.sort", "elements", "a comparison and an element placed in each pass of the merge sort",
              kNumbers, "a.sort(Array.NUMERIC);", 4000, 618.2),
        Grows("Array.prototype.sortOn", "elements", "a comparison of two fields and an element placed in each pass",
              "var a = []; for (var i = 0; i < {N}; i++) a.push({k: (i * 7919) % 10007});", "a.sortOn(\"k\");", 2000,
              38595.9),
        Grows("Array.prototype.splice", "elements", "an element moved, charged as a value walked", kNumbers,
              "a.splice(0, 1);", 4000, 16),
        Grows("Array.prototype.toString", "elements", "as join", kNumbers, "a.toString();", 4000, 467.6),
        Grows("Array.prototype.unshift", "elements", "an element moved up, charged as a value walked", kNumbers,
              "a.unshift(1);", 4000, 16),

        // --- String
        Fixed("String", "its argument's text kept, or an object's toString called (charged there)"),
        Grows("String.prototype.charAt", "text length",
              "the characters stepped to the position from the nearest one the text knows (a text all ASCII knows "
              "them all)",
              kWideText, "s.charAt({N} / 2);", 65536, 1),
        Grows("String.prototype.charCodeAt", "text length", "as charAt", kWideText, "s.charCodeAt({N} / 2);", 65536, 1),
        Grows("String.prototype.concat", "text length", "the bytes copied into the result", kText, "s.concat(s);",
              65536, 1),
        Grows("String.prototype.indexOf", "text length",
              "a position tried, 48 units, and the bytes compared there up to the first that differs, a unit per "
              "four (SearchMeter): a needle that differs at its first byte compares one",
              kText, "s.indexOf(\"y\");", 65536, 48.25),
        Grows("String.prototype.lastIndexOf", "text length", "as indexOf, from the end", kText, "s.lastIndexOf(\"y\");",
              65536, 48.25),
        Grows("String.prototype.slice", "text length", "the characters stepped and the bytes copied", kText,
              "s.slice(1);", 65536, 4),
        Grows("String.prototype.split", "text length",
              "an element made, 60 units (kSplitElementWork); a separator's split charges, as indexOf, the positions "
              "it reads up to its limit and their compared bytes, not the text's length; split by characters reads "
              "the count the text keeps",
              kText, "s.split(\"\");", 16384, 60),
        Grows("String.prototype.substr", "text length", "the characters stepped and the bytes copied", kText,
              "s.substr(1);", 65536, 4),
        Grows("String.prototype.substring", "text length", "the characters stepped and the bytes copied", kText,
              "s.substring(1);", 65536, 4),
        Grows("String.prototype.toLowerCase", "text length", "a byte copied and folded", kText, "s.toLowerCase();",
              65536, 4),
        Grows("String.prototype.toUpperCase", "text length", "a byte copied and folded", kText, "s.toUpperCase();",
              65536, 4),
        Fixed("String.prototype.toString", "the text itself"),
        Fixed("String.prototype.valueOf", "the text itself"),
        Grows("String.prototype.length", "text length", "the characters counted once, then kept with the text",
              kText + std::string(" var t = s + \"!\";"), "var k = t.length;", 65536, 1),
        Grows("String.fromCharCode", "codes", "a character made and appended",
              "var a = []; for (var i = 0; i < {N}; i++) a.push(65);", "String.fromCharCode.apply(null, a);", 4000,
              304),

        // --- Number and Boolean
        Grows("Number", "text length", kDigitsRead, kDigits, "Number(s);", 65536, 3),
        Fixed("Number.prototype.toString", "a number written in a radix: at most 32 digits"),
        Fixed("Number.prototype.valueOf", "the number itself"),
        Fixed("Boolean", "a value's truth"),
        Fixed("Boolean.prototype.toString", "a constant text"),
        Fixed("Boolean.prototype.valueOf", "the value itself"),

        // --- Math: numbers in, a number out
        Numeric("Math.abs", 1, "a number"),
        Numeric("Math.acos", 1, "a number"),
        Numeric("Math.asin", 1, "a number"),
        Numeric("Math.atan", 1, "a number"),
        Numeric("Math.atan2", 1, "a number"),
        Numeric("Math.ceil", 1, "a number"),
        Numeric("Math.cos", 1, "a number"),
        Numeric("Math.exp", 1, "a number"),
        Numeric("Math.floor", 1, "a number"),
        Numeric("Math.log", 1, "a number"),
        Numeric("Math.max", 1, "two numbers (further arguments are left; they were pushed by as many actions)"),
        Numeric("Math.min", 1, "two numbers (further arguments are left; they were pushed by as many actions)"),
        Numeric("Math.pow", 1, "a number"),
        Fixed("Math.random", "a number"),
        Numeric("Math.round", 1, "a number"),
        Numeric("Math.sin", 1, "a number"),
        Numeric("Math.sqrt", 1, "a number"),
        Numeric("Math.tan", 1, "a number"),

        // --- Date: fields of one time value
        // Played with a long text of digits and short texts of no number after it: the first
        // argument is read, the second ends the fields.
        Numeric("Date", 1, "a time value (constructed; called, the current date's text, reading nothing)"),
        Numeric("Date.UTC", 1, "a time value"),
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
        Numeric("Date.prototype.setDate", 1, "a field"),
        Numeric("Date.prototype.setFullYear", 1, "a field"),
        Numeric("Date.prototype.setHours", 1, "a field"),
        Numeric("Date.prototype.setMilliseconds", 1, "a field"),
        Numeric("Date.prototype.setMinutes", 1, "a field"),
        Numeric("Date.prototype.setMonth", 1, "a field"),
        Numeric("Date.prototype.setSeconds", 1, "a field"),
        Numeric("Date.prototype.setTime", 1, "a field"),
        Numeric("Date.prototype.setUTCDate", 1, "a field"),
        Numeric("Date.prototype.setUTCFullYear", 1, "a field"),
        Numeric("Date.prototype.setUTCHours", 1, "a field"),
        Numeric("Date.prototype.setUTCMilliseconds", 1, "a field"),
        Numeric("Date.prototype.setUTCMinutes", 1, "a field"),
        Numeric("Date.prototype.setUTCMonth", 1, "a field"),
        Numeric("Date.prototype.setUTCSeconds", 1, "a field"),
        Numeric("Date.prototype.setYear", 1, "a field"),
        Fixed("Date.prototype.toString", "a text of fixed form"),
        Fixed("Date.prototype.valueOf", "a field"),
        Fixed("Date.prototype.getLocaleLongDate", "a text of fixed form"),
        Fixed("Date.prototype.getLocaleShortDate", "a text of fixed form"),
        Fixed("Date.prototype.getLocaleTime", "a text of fixed form"),

        // --- Error and AsBroadcaster
        Fixed("Error", "a new object holding its message"),
        Fixed("Error.prototype.toString", "the message itself"),
        Fixed("AsBroadcaster", "does nothing"),
        Fixed("AsBroadcaster.initialize", "three methods added to the object's own table, each a new entry"),
        // The methods AsBroadcaster.initialize copies onto an object, and every ExtendedEvents
        // object carries (the census initialises AsBroadcaster itself to reach them).
        Grows("AsBroadcaster.addListener", "listeners, once script changed the listener array",
              "the array's index of its objects answers at once while only these methods changed it; after a change "
              "made elsewhere it is made again, each listener charged as one compared (kListenerSearchWork, half a "
              "walked value)",
              kListeners + std::string(" o._listeners[0] = o._listeners[0];"), "o.addListener({});", 2000, 8),
        Grows("AsBroadcaster.removeListener", "listeners after the one taken out",
              "each listener looked at charged as one compared, each one after it as one moved (kListenerMoveWork, a "
              "quarter of a walked value): the first listener taken out is the cheapest",
              "var first = {}; AsBroadcaster.addListener(first); " + std::string(kListeners),
              "o.removeListener(first);", 2000, 4),
        Grows("AsBroadcaster.broadcastMessage", "listeners, and the message's name",
              "each listener charged as one compared and as four actions for the method looked up and called "
              "(kListenerCallWork), as the loop goes: listeners without the method are the cheapest",
              kListeners, "o.broadcastMessage(\"census\");", 1000, 1032),

        Grows("ExtendedEvents.__resolve", "name length",
              "the event's name hashed once more: the member read that reached it charged the name as a long one",
              "var n = \"x\"; while (n.length < {N}) n = n + n;", "var b = ExtendedEvents[n];", 65536, 16),

        // --- ExternalInterface
        Grows("flash.external.ExternalInterface.__resolve", "name length",
              "the name asked for hashed and looked up, charged as a long name; the class's own block runs once, "
              "then the member is gone: the block's actions pay for it",
              "var n = \"x\"; while (n.length < {N}) n = n + n;", "flash.external.ExternalInterface.__resolve(n);",
              16384, 16),
        Grows("flash.external.ExternalInterface._jsQuoteString", "text length", "a byte read and written", kText,
              "flash.external.ExternalInterface._jsQuoteString(s);", 65536, 10),
        Grows("flash.external.ExternalInterface._escapeXML", "text length", "a byte read and written", kText,
              "flash.external.ExternalInterface._escapeXML(s);", 65536, 22),
        Grows("flash.external.ExternalInterface._unescapeXML", "text length", "a byte read and written", kText,
              "flash.external.ExternalInterface._unescapeXML(s);", 65536, 3),
    };
}

}  // namespace census
