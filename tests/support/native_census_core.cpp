// The census rows of the runtime's core classes (Object, Function, Array, String, Number, Boolean,
// Math, Date, Error, AsBroadcaster and the methods it gives an object), the global functions,
// ExternalInterface and the flash package objects that only hold classes.
#include "support/native_census.h"

#include <string>
#include <utility>

namespace census {

namespace {

// The size of a row's text: 16 MB, which no machine walks in a millisecond.
constexpr uint32_t kBigText = 1u << 24;
// Arrays hold at most 16,384 elements (the array's limit): a walk that does a fixed amount of work
// for each of them is done in well under a millisecond, so such a native's cost does not grow
// past that; its row says so. A row whose elements bring work of their own (texts written,
// comparisons) plays the most.
constexpr uint32_t kMostElements = 16384;
constexpr char kBoundedByTheArrayLimit[] =
    "at most 16,384 elements (the array's limit), a fixed amount of work each: well under a millisecond";

// Set-ups the rows share. `s`: a text of {N} bytes (N a power of two), all "x" or all digits.
constexpr char kText[] = "var s = \"x\"; while (s.length < {N}) s = s + s;";
// `s`: a text of {N} characters of two bytes each, whose characters are counted.
constexpr char kWideText[] = "var s = String.fromCharCode(233); while (s.length < {N}) s = s + s;";
constexpr char kDigits[] = "var s = \"1\"; while (s.length < {N}) s = s + s;";
// A text of digits read as a number: the parse reads each digit.
constexpr char kDigitsRead[] = "the number parse's walk of the digits";
// `a`: {N} references to one array of 64 numbers in no order: each element written as text or
// compared as text is a join of its own.
constexpr char kNested[] =
    "var inner = []; for (var i = 0; i < 64; i++) inner.push((i * 7919) % 10007); var a = [];"
    "for (var i = 0; i < {N}; i++) a.push(inner);";
// `n`: a member name of {N} bytes, and `o` an object holding it.
constexpr char kLongName[] =
    "var n = \"x\"; while (n.length < {N}) n = n + n; var o = {}; o[n] = 1; var f = function() { return 1; };";

// A long name looked up by a native: its key, hashed and compared with the member's (copied too
// when the native makes the member) a piece of 4 KB at a time, each a step of its WorkMeter.
constexpr char kNameKey[] =
    "the name's key: its hash and its compare with the member's (its copy into a member made), a piece of 4 KB a "
    "step of its WorkMeter";
constexpr char kWatcherKey[] =
    "the name's key: its hash and its compare with the watcher's, a piece of 4 KB a step of its WorkMeter";

// The substring natives: the text's characters counted once (then kept with it), the walk to the
// start from the nearest position it knows, and the copy, a piece of 4 KB a step.
constexpr char kCharsThenCopy[] =
    "the count of the characters (once, then kept with the text), the walk to the start from the nearest position "
    "the text knows, and the copy, a piece of 4 KB a step each";
// The case folds: the text's bytes counted (kept with it), copied, then the first byte of each
// character folded, a piece of 4 KB a step each.
constexpr char kCountCopyFold[] =
    "the count of the text's bytes (kept with it), its copy, then the fold of the first byte of each character, a "
    "piece of 4 KB a step each";

// `o`: AsBroadcaster, initialised, with {N} listeners that have no methods.
constexpr char kListeners[] = "var o = AsBroadcaster; for (var i = 0; i < {N}; i++) o.addListener({});";

// A native whose cost does not grow with any data.
Row Fixed(const char* native, const char* reason) { return {native, "", reason, "", "", 0}; }

// A native that reads `texts` of its arguments as numbers; beyond them, `reason`.
Row Numeric(const char* native, const char* reason) { return ReadsNumbers(Fixed(native, reason)); }

// A native whose cost grows with the data `setup` makes, shown stopped on data of size `n`.
Row Grows(std::string native, std::string grows_with, std::string looks, std::string setup, std::string call,
          uint32_t n) {
    return {std::move(native), std::move(grows_with), std::move(looks), std::move(setup), std::move(call), n};
}

}  // namespace

std::vector<Row> CoreRows() {
    return {
        // --- The global functions
        Looping(
            Grows("ASSetPropFlags", "members, or the names of a list argument and their bytes",
                  "the name's key (its hash and compares, a piece of 4 KB a step of its WorkMeter), or the walk of the "
                  "members or of the list's names, each made text and looked up by its key, each a step; nothing "
                  "changes until every member is found",
                  "var s = \"a,\"; while (s.length < {N}) s = s + s; var o = {a: 1};", "ASSetPropFlags(o, s, 1);",
                  kBigText),
            "member.key_hash"),
        Fixed("clearInterval",
              "a binary search of the timers by their numbers: at most 32 steps (only records the index could not "
              "take, when memory ran out, are walked on the list)"),
        Fixed("clearTimeout", "the native of clearInterval"),
        Looping(Grows("escape", "text length", "the encoding walk of the bytes", kText, "escape(s);", kBigText),
                "url.encode"),
        Looping(Grows("unescape", "text length", "the decoding walk of the bytes", kText, "unescape(s);", kBigText),
                "url.decode"),
        Looping(Grows("isFinite", "text length", kDigitsRead, kDigits, "isFinite(s);", kBigText), "number.decimal"),
        Looping(Grows("isNaN", "text length", kDigitsRead, kDigits, "isNaN(s);", kBigText), "number.decimal"),
        Looping(Grows("parseFloat", "text length", kDigitsRead, kDigits, "parseFloat(s);", kBigText), "number.decimal"),
        Looping(Grows("parseInt", "text length", kDigitsRead, kDigits, "parseInt(s);", kBigText), "number.integer"),
        Fixed("setInterval",
              "a record appended to the timer list; its arguments were pushed by as many actions, which paid for "
              "them"),
        Fixed("setTimeout", "as setInterval"),
        Fixed("toString", "a constant text"),
        Fixed("updateAfterEvent", "sets a flag"),

        // --- Object
        Fixed("Object", "a new object, or its argument boxed"),
        Looping(Grows("Object.prototype.addProperty", "name length", kNameKey, kLongName, "o.addProperty(n, f, null);",
                      kBigText),
                "member.key_hash"),
        Looping(Grows("Object.prototype.hasOwnProperty", "name length", kNameKey, kLongName, "o.hasOwnProperty(n);",
                      kBigText),
                "member.key_hash"),
        Looping(Grows("Object.prototype.isPropertyEnumerable", "name length", kNameKey, kLongName,
                      "o.isPropertyEnumerable(n);", kBigText),
                "member.key_hash"),
        Looping(Grows("Object.prototype.isPrototypeOf", "prototype chain",
                      "the walk of the chain, each link stepping its WorkMeter",
                      "var o = {}; var p = o; function grow() { for (var i = 0; i < 16384; i++) { var q = {}; "
                      "q.__proto__ = p;"
                      " p = q; } } for (var j = 0; j < {N} / 16384; j++) grow(); var q = {};",
                      "q.isPrototypeOf(p);", 262144),
                "object.prototype_chain"),
        Fixed("Object.prototype.toString", "a constant text"),
        Looping(Grows("Object.prototype.unwatch", "name length", kWatcherKey,
                      kLongName + std::string(" o.watch(n, f);"), "o.unwatch(n);", kBigText),
                "member.key_hash"),
        Fixed("Object.prototype.valueOf",
              "this object itself; for a clip its dot path, one name a level of the clip's nesting, each level "
              "made by an action of its own"),
        Looping(Grows("Object.prototype.watch", "name length", kWatcherKey, kLongName, "o.watch(n, f);", kBigText),
                "member.key_hash"),
        // Only a movie that exports symbols hashes the name: a content file's tags make it.
        Grows("Object.registerClass", "name length, in each movie that exports symbols",
              "the name's hash and compare in each table of exports", "", "", 0),

        // --- Function
        Fixed("Function", "a new function object"),
        Fixed("Function.prototype.apply", kBoundedByTheArrayLimit),
        Fixed("Function.prototype.call", "its arguments were pushed by as many actions, which paid for them"),
        Fixed("Function.prototype.toString", "a constant text"),

        // --- Array
        Fixed("Array", kBoundedByTheArrayLimit),
        Fixed("Array.prototype.concat", kBoundedByTheArrayLimit),
        Looping(Grows("Array.prototype.join", "elements and their texts",
                      "each element written as text (an array's own join among them) steps the join's WorkMeter",
                      kNested, "a.join(\",\");", kMostElements),
                "array.join"),
        Fixed("Array.prototype.pop", "the last element taken"),
        Fixed("Array.prototype.push", "its values were pushed by as many actions, which paid for them"),
        Fixed("Array.prototype.reverse", kBoundedByTheArrayLimit),
        Fixed("Array.prototype.shift", kBoundedByTheArrayLimit),
        Fixed("Array.prototype.slice", kBoundedByTheArrayLimit),
        Looping(Grows("Array.prototype.sort", "elements and their texts",
                      "a comparison and an element placed in each pass of the merge sort, each a step of its "
                      "WorkMeter, the texts compared a piece of 4 KB a step",
                      kNested, "a.sort();", kMostElements),
                "array.sort_merge"),
        Looping(Grows("Array.prototype.sortOn", "elements, and the field names' bytes",
                      "the field names' keys, each hashed once a piece of 4 KB a step; a comparison of two fields "
                      "(each read by its key, a link of the element's chain a step, a long name compared a piece a "
                      "step) and an element placed in each pass of the merge sort, each a step of its WorkMeter",
                      "var a = []; for (var i = 0; i < {N}; i++) a.push({k: (i * 7919) % 10007});", "a.sortOn(\"k\");",
                      kMostElements),
                "array.sort_merge"),
        Fixed("Array.prototype.splice", kBoundedByTheArrayLimit),
        Looping(Grows("Array.prototype.toString", "elements and their texts", "as join", kNested, "a.toString();",
                      kMostElements),
                "array.join"),
        Fixed("Array.prototype.unshift", kBoundedByTheArrayLimit),

        // --- String
        Fixed("String", "its argument's text kept, or an object's toString called (a row of its own)"),
        Looping(
            Grows("String.prototype.charAt", "text length",
                  "the characters stepped to the position from the nearest one the text knows (a text all ASCII knows "
                  "them all)",
                  kWideText, "s.charAt({N} / 2);", kBigText),
            "string.char_walk"),
        Looping(Grows("String.prototype.charCodeAt", "text length", "as charAt", kWideText, "s.charCodeAt({N} / 2);",
                      kBigText),
                "string.char_walk"),
        Looping(Grows("String.prototype.concat", "text length", "the bytes copied into the result", kText,
                      "s.concat(s);", kBigText),
                "string.concat"),
        Looping(Grows("String.prototype.indexOf", "text length",
                      "each position tried steps the search's WorkMeter (SearchMeter), with the bytes compared there",
                      kText, "s.indexOf(\"y\");", kBigText),
                "string.search"),
        Looping(Grows("String.prototype.lastIndexOf", "text length", "as indexOf, from the end", kText,
                      "s.lastIndexOf(\"y\");", kBigText),
                "string.search"),
        Looping(Grows("String.prototype.slice", "text length", kCharsThenCopy, kText, "s.slice(1);", kBigText),
                "string.substring_copy"),
        Looping(
            Grows("String.prototype.split", "text length",
                  "each element made; a separator's split walks, as indexOf, the positions it reads up to its limit",
                  kText, "s.split(\"\");", 1u << 18),
            "string.split"),
        Looping(Grows("String.prototype.substr", "text length", kCharsThenCopy, kText, "s.substr(1);", kBigText),
                "string.substring_copy"),
        Looping(Grows("String.prototype.substring", "text length", kCharsThenCopy, kText, "s.substring(1);", kBigText),
                "string.substring_copy"),
        Looping(
            Grows("String.prototype.toLowerCase", "text length", kCountCopyFold, kText, "s.toLowerCase();", kBigText),
            "string.case_fold"),
        Looping(
            Grows("String.prototype.toUpperCase", "text length", kCountCopyFold, kText, "s.toUpperCase();", kBigText),
            "string.case_fold"),
        Fixed("String.prototype.toString", "the text itself"),
        Fixed("String.prototype.valueOf", "the text itself"),
        Looping(Grows("String.prototype.length", "text length", "the characters counted once, then kept with the text",
                      kText + std::string(" var t = s + \"!\";"), "var k = t.length;", kBigText),
                "string.char_count"),
        Fixed("String.fromCharCode",
              "one character a code, its codes at most 16,384 arguments (the array's limit on apply)"),

        // --- Number and Boolean
        Looping(Grows("Number", "text length", kDigitsRead, kDigits, "Number(s);", kBigText), "number.decimal"),
        Fixed("Number.prototype.toString", "a number written in a radix: at most 32 digits"),
        Fixed("Number.prototype.valueOf", "the number itself"),
        Fixed("Boolean", "a value's truth"),
        Fixed("Boolean.prototype.toString", "a constant text"),
        Fixed("Boolean.prototype.valueOf", "the value itself"),

        // --- Math: numbers in, a number out
        Numeric("Math.abs", "a number"),
        Numeric("Math.acos", "a number"),
        Numeric("Math.asin", "a number"),
        Numeric("Math.atan", "a number"),
        Numeric("Math.atan2", "a number"),
        Numeric("Math.ceil", "a number"),
        Numeric("Math.cos", "a number"),
        Numeric("Math.exp", "a number"),
        Numeric("Math.floor", "a number"),
        Numeric("Math.log", "a number"),
        Numeric("Math.max", "two numbers (further arguments are left; they were pushed by as many actions)"),
        Numeric("Math.min", "two numbers (further arguments are left; they were pushed by as many actions)"),
        Numeric("Math.pow", "a number"),
        Fixed("Math.random", "a number"),
        Numeric("Math.round", "a number"),
        Numeric("Math.sin", "a number"),
        Numeric("Math.sqrt", "a number"),
        Numeric("Math.tan", "a number"),

        // --- Date: fields of one time value
        // Played with a long text of digits and short texts of no number after it: the first
        // argument is read, the second ends the fields.
        Numeric("Date", "a time value (constructed; called, the current date's text, reading nothing)"),
        Numeric("Date.UTC", "a time value"),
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
        Numeric("Date.prototype.setDate", "a field"),
        Numeric("Date.prototype.setFullYear", "a field"),
        Numeric("Date.prototype.setHours", "a field"),
        Numeric("Date.prototype.setMilliseconds", "a field"),
        Numeric("Date.prototype.setMinutes", "a field"),
        Numeric("Date.prototype.setMonth", "a field"),
        Numeric("Date.prototype.setSeconds", "a field"),
        Numeric("Date.prototype.setTime", "a field"),
        Numeric("Date.prototype.setUTCDate", "a field"),
        Numeric("Date.prototype.setUTCFullYear", "a field"),
        Numeric("Date.prototype.setUTCHours", "a field"),
        Numeric("Date.prototype.setUTCMilliseconds", "a field"),
        Numeric("Date.prototype.setUTCMinutes", "a field"),
        Numeric("Date.prototype.setUTCMonth", "a field"),
        Numeric("Date.prototype.setUTCSeconds", "a field"),
        Numeric("Date.prototype.setYear", "a field"),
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
        Fixed("AsBroadcaster.addListener", kBoundedByTheArrayLimit),
        Fixed("AsBroadcaster.removeListener", kBoundedByTheArrayLimit),
        Looping(
            Grows("AsBroadcaster.broadcastMessage", "listeners, and the message's name",
                  "the name's key, hashed once a piece of 4 KB a step of the broadcast's WorkMeter; each listener "
                  "told a step, each link of its chain asked another, and a long name compared there a piece a step",
                  kListeners, "o.broadcastMessage(\"census\");", kMostElements),
            "broadcast.listeners"),

        Looping(
            Grows(
                "ExtendedEvents.__resolve", "name length",
                "the event's name as a key, hashed, compared and copied into its new member a piece of 4 KB a step of "
                "its WorkMeter (the member read that reached it hashed it too, an action's work)",
                "var n = \"x\"; while (n.length < {N}) n = n + n;", "var b = ExtendedEvents[n];", kBigText),
            "member.key_hash"),

        // --- ExternalInterface
        Looping(
            Grows("flash.external.ExternalInterface.__resolve", "name length",
                  "the name asked for as a key, hashed before anything changes, then looked up a table of the chain "
                  "and a piece of 4 KB a step of its WorkMeter; the class's own block runs once, then the member is "
                  "gone",
                  "var n = \"x\"; while (n.length < {N}) n = n + n;", "flash.external.ExternalInterface.__resolve(n);",
                  kBigText),
            "member.key_hash"),
        Looping(Grows("flash.external.ExternalInterface._jsQuoteString", "text length",
                      "two passes over the bytes, a piece of 4 KB a step: the count of those to escape, then the copy "
                      "that escapes them",
                      kText, "flash.external.ExternalInterface._jsQuoteString(s);", kBigText),
                "externalinterface.quote_count"),
        Looping(Grows("flash.external.ExternalInterface._escapeXML", "text length",
                      "the walk of the bytes, each read and written", kText,
                      "flash.external.ExternalInterface._escapeXML(s);", kBigText),
                "xml.escape"),
        Looping(Grows("flash.external.ExternalInterface._unescapeXML", "text length",
                      "the walk of the bytes, each read and written", kText,
                      "flash.external.ExternalInterface._unescapeXML(s);", kBigText),
                "xml.unescape"),
    };
}

}  // namespace census
