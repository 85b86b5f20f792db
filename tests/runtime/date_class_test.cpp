/*
 * Tests the script Date class through a ScriptFixture that builds dates by calling the class with
 * arguments pushed on a fresh exec context, then calls each native member directly and compares
 * its text result. A stub host seam, attached to the context in the fixture constructor, supplies
 * the current date and locale texts and counts the text blocks the engine gives back; tests
 * reinstall it to switch those capabilities on. The runtime's timezone_offset is set before a date
 * is made or printed, in minutes east of universal time. The last test checks the day/field
 * conversions of the date math against an independent era-arithmetic oracle.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/date_class.h"
#include "runtime/date_math.h"
#include "runtime/exec_context.h"
#include "runtime/host_seam.h"
#include "runtime/member_access.h"
#include "runtime/script_function.h"
#include "support/script_fixture.h"

namespace {

// An argument to push: a fixed-point number, or a marker that pushes undefined instead.
struct Arg {
    enum Kind { NUM, UNDEF } kind;
    Fixed32 number;
};
// Wraps a whole number as a fixed-point argument.
Arg N(int32_t n) { return Arg{Arg::NUM, fixed_from_int(n)}; }
const Arg kNaN{Arg::NUM, kFixedNaN};
const Arg kInf{Arg::NUM, kFixedPosInfinity};
// Pushes undefined; its number field is never read because push_args checks the kind first.
const Arg kUndef{Arg::UNDEF, kFixedZero};

// A host with a settable local date, locale callbacks that answer fixed texts, and a count of
// the blocks the engine gives back.
struct DateHost {
    // The seam the context points at; each callback gets this DateHost back as its context
    // pointer.
    HostSeam seam{};
    HostDate now{};
    bool has_date = false;
    // The last HostDate handed to either locale callback, so tests can check how script fields map
    // to host fields.
    HostDate seen{};
    // Stays -1 until locale_date runs, then holds the long-form flag it was given.
    int32_t seen_long_form = -1;
    // Incremented by memory_free, so a test can check that each locale text was given back exactly
    // once.
    int frees = 0;

    static DateHost* self(void* c) { return static_cast<DateHost*>(c); }
    static void get_date(void* c, HostDate* d) { *d = self(c)->now; }
    // Texts are allocated with malloc because memory_free releases them with free.
    static char* dup(const char* text) {
        char* p = static_cast<char*>(std::malloc(std::strlen(text) + 1));
        std::strcpy(p, text);
        return p;
    }
    // Answers a fixed text chosen by long_form and returns 0 after setting it.
    static int32_t locale_date(void* c, const HostDate* d, int32_t long_form, char** text) {
        self(c)->seen = *d;
        self(c)->seen_long_form = long_form;
        *text = dup(long_form != 0 ? "long date" : "short date");
        return 0;
    }
    static int32_t locale_time(void* c, const HostDate* d, char** text) {
        self(c)->seen = *d;
        *text = dup("time of day");
        return 0;
    }
    static void memory_free(void* c, void* block) {
        self(c)->frees += 1;
        std::free(block);
    }
    // Context and free callback are set every time; the date and locale callbacks are null unless
    // asked for, which is how tests exercise the engine without them. It may be called again
    // mid-test to switch capabilities.
    void install(bool with_date, bool with_locale) {
        seam.context = this;
        seam.memory_free = memory_free;
        seam.time_get_date = with_date ? get_date : nullptr;
        seam.locale_date = with_locale ? locale_date : nullptr;
        seam.locale_time = with_locale ? locale_time : nullptr;
    }
};

class DateClassTest : public ::testing::Test {
protected:
    // Core classes and the global object must exist before the Date class registers; the host
    // starts with no date or locale operation.
    DateClassTest() {
        fx.install_core_classes();
        fx.make_global();
        date_class = register_date_class(fx.rt());
        host.install(false, false);
        fx.cx()->host = &host.seam;
    }
    ~DateClassTest() override { object_release(date_class); }

    // Pushes the arguments last to first, so the first argument ends on top of the stack.
    void push_args(ExecContext* x, const std::vector<Arg>& args) {
        for (auto it = args.rbegin(); it != args.rend(); ++it) {
            if (it->kind == Arg::UNDEF)
                vm_push_undefined(x);
            else {
                ScriptValue v = value_undefined();
                value_set_number(&v, it->number);
                vm_push_value(x, &v);
            }
        }
    }

    // new Date(args...); one reference.
    ScriptObject* make(const std::vector<Arg>& args) {
        ExecContextScope x(fx.rt());
        push_args(x.get(), args);
        ScriptValue r = value_undefined();
        // The final 1 asks for construction; CurrentDateComesFromTheHost passes 0 to call Date as
        // a plain function and gets text back.
        const int32_t left = function_call(date_class, nullptr, static_cast<int32_t>(args.size()), &r, x.get(), 1);
        // The depth the call returns must equal the context's depth afterwards.
        EXPECT_EQ(left, x.get()->depth);
        EXPECT_EQ(r.tag, static_cast<uint32_t>(VALUE_OBJECT));
        // Returns null when the call did not answer an object, after the EXPECT above has recorded
        // the failure.
        return r.tag == VALUE_OBJECT ? r.object : nullptr;
    }

    // Calls a native member and gives the result as text ("undefined" for none); checks that the
    // native popped what it says it used.
    std::string call(ScriptObject* self, const char* name, const std::vector<Arg>& args = {}) {
        // The lookup also finds methods through the prototype, which
        // MethodsOnOtherObjectsDoNothing relies on.
        ScriptValue method = fx.get(self, name);
        EXPECT_EQ(method.tag, VALUE_NATIVE) << name;
        if (method.tag != VALUE_NATIVE) return "no method";
        ExecContextScope x(fx.rt());
        push_args(x.get(), args);
        ScriptValue r = value_undefined();
        // The native runs with self as its receiver and reads its arguments from the context's
        // stack.
        const int32_t left = method.native(self, static_cast<int32_t>(args.size()), &r, x.get());
        EXPECT_EQ(left, x.get()->depth) << name;
        std::string out = r.tag == VALUE_UNDEFINED ? "undefined" : fx.text(r);
        // The result is released only after it has been turned into text.
        value_release(&r);
        return out;
    }

    // Makes a date, prints it and drops the reference in one step, for rows that need only the
    // text.
    std::string text_of(const std::vector<Arg>& args) {
        ScriptObject* d = make(args);
        std::string out = call(d, "toString");
        object_release(d);
        return out;
    }

    ScriptFixture fx{7};
    DateHost host;
    ScriptObject* date_class = nullptr;
};

// Local fields are stored as given; getTime is seconds since 1970 in universal time, not
// milliseconds. With offset 540 the local 16:15:31 is 07:15:31 universal time.
TEST_F(DateClassTest, PrintsLocalFieldsWithTheTimeZoneOffset) {
    // 540 minutes east prints as GMT+0900, and getTimezoneOffset answers it negated, -540.
    fx.rt()->timezone_offset = 540;
    ScriptObject* d = make({N(2009), N(8), N(9), N(16), N(15), N(31)});
    EXPECT_EQ(call(d, "toString"), "Wed Sep 9 16:15:31 GMT+0900 2009");
    EXPECT_EQ(call(d, "getTimezoneOffset"), "-540");
    EXPECT_EQ(call(d, "getUTCHours"), "7");
    EXPECT_EQ(call(d, "getTime"), "1252480531");
    EXPECT_EQ(call(d, "valueOf"), "1252480531");
    EXPECT_EQ(call(d, "getDay"), "3");
    // Changing the offset afterwards keeps the printed local fields at 16:15:31; only the GMT
    // label and getTimezoneOffset follow the new offset.
    fx.rt()->timezone_offset = -330;
    EXPECT_EQ(call(d, "toString"), "Wed Sep 9 16:15:31 GMT-0530 2009");
    EXPECT_EQ(call(d, "getTimezoneOffset"), "330");
    object_release(d);
}

TEST_F(DateClassTest, ConstructorReadsAndNormalisesItsArguments) {
    struct Row {
        std::vector<Arg> args;
        const char* expected;
    };
    // One argument is seconds since 1970. Otherwise the arguments are year, month from 0, day and
    // time fields, and out-of-range values carry: years below 100 count from 1900 (99 gives 1999,
    // -5 gives 1895, 100 stays 100), month 12 of 2009 is January 2010, and day 29 of February 2009
    // is 1 March. Day 0, or an undefined day, is the last day of the previous month. A millisecond
    // of -1 borrows a whole second. Carries are worked out beyond 32 bits.
    const std::vector<Row> rows = {
        {{N(0)}, "Thu Jan 1 00:00:00 GMT+0000 1970"},
        {{N(86400)}, "Fri Jan 2 00:00:00 GMT+0000 1970"},
        {{N(-1)}, "Wed Dec 31 23:59:59 GMT+0000 1969"},
        {{kNaN}, "Invalid Date"},
        {{kInf}, "Invalid Date"},
        {{kUndef}, "Invalid Date"},
        {{N(99), N(0)}, "Fri Jan 1 00:00:00 GMT+0000 1999"},
        {{N(100), N(0)}, "Fri Jan 1 00:00:00 GMT+0000 100"},
        {{N(-5), N(0)}, "Tue Jan 1 00:00:00 GMT+0000 1895"},
        {{kNaN, kNaN}, "Mon Jan 1 00:00:00 GMT+0000 1900"},
        {{N(2009), N(12), N(1)}, "Fri Jan 1 00:00:00 GMT+0000 2010"},
        {{N(2009), N(1), N(29)}, "Sun Mar 1 00:00:00 GMT+0000 2009"},
        {{N(2008), N(1), N(29)}, "Fri Feb 29 00:00:00 GMT+0000 2008"},
        {{N(2009), N(0), N(0)}, "Wed Dec 31 00:00:00 GMT+0000 2008"},
        {{N(2009), N(0), kUndef}, "Wed Dec 31 00:00:00 GMT+0000 2008"},
        {{N(2009), N(-1)}, "Mon Dec 1 00:00:00 GMT+0000 2008"},
        {{N(2009), N(-12)}, "Tue Jan 1 00:00:00 GMT+0000 2008"},
        {{N(2009), N(-25), N(1)}, "Fri Dec 1 00:00:00 GMT+0000 2006"},
        {{N(2009), N(0), N(1), N(25)}, "Fri Jan 2 01:00:00 GMT+0000 2009"},
        {{N(2009), N(0), N(1), N(0), N(0), N(-1)}, "Wed Dec 31 23:59:59 GMT+0000 2008"},
        {{N(2009), N(0), N(1), N(0), N(0), N(0), N(-1)}, "Wed Dec 31 23:59:59 GMT+0000 2008"},
        // Carries that overflow 32 bits.
        {{N(2009), N(0), N(1), N(2147483647)}, "Tue Oct 9 07:00:00 GMT+0000 246992"},
        {{N(2009), N(0), N(1), N(0), N(2147483647), N(2147483647), N(2147483647)}, "Sat Mar 8 01:52:30 GMT+0000 6160"},
        // An infinite day counts as 1 and stops the reading of the time fields.
        {{N(2009), N(0), kInf, N(5)}, "Thu Jan 1 00:00:00 GMT+0000 2009"},
        {{N(2009), N(0), N(2), kInf, N(5)}, "Fri Jan 2 00:00:00 GMT+0000 2009"},
        {{N(2009), N(0), kNaN}, "Invalid Date"},
        {{N(2009), N(0), N(1), N(3), kNaN}, "Invalid Date"},
    };
    // Each row gets a fresh date through text_of; the message names the argument count and the
    // expected text.
    for (const Row& r : rows) EXPECT_EQ(text_of(r.args), r.expected) << r.args.size() << " args, " << r.expected;
}

// Each setter carries out-of-range values into the larger fields the way the constructor does. A
// missing argument acts differently per setter: setHours, setDate, setSeconds, setMilliseconds and
// setTime invalidate the date, setMinutes sets minutes to 0, and setMonth leaves the date
// unchanged. setMilliseconds(-1) borrows a second, as in the constructor.
TEST_F(DateClassTest, SettersCarryOutOfRangeValuesOrInvalidate) {
    struct Row {
        const char* method;
        std::vector<Arg> args;
        const char* expected;
    };
    // Each row starts from Thu Jan 15 2009 10:30:45.
    const std::vector<Row> rows = {
        {"setHours", {N(25)}, "Fri Jan 16 01:30:45 GMT+0000 2009"},
        {"setHours", {N(1), N(2), N(3)}, "Thu Jan 15 01:02:03 GMT+0000 2009"},
        {"setHours", {}, "Invalid Date"},
        {"setHours", {kNaN}, "Invalid Date"},
        {"setHours", {kUndef}, "Invalid Date"},
        {"setMinutes", {N(-1)}, "Thu Jan 15 09:59:45 GMT+0000 2009"},
        {"setMinutes", {}, "Thu Jan 15 10:00:45 GMT+0000 2009"},
        {"setMinutes", {N(5), N(6)}, "Thu Jan 15 10:05:06 GMT+0000 2009"},
        {"setDate", {}, "Invalid Date"},
        {"setDate", {N(0)}, "Wed Dec 31 10:30:45 GMT+0000 2008"},
        {"setDate", {kNaN}, "Invalid Date"},
        {"setDate", {kInf}, "Invalid Date"},
        {"setMonth", {N(-12)}, "Tue Jan 15 10:30:45 GMT+0000 2008"},
        {"setMonth", {N(1), N(30)}, "Mon Mar 2 10:30:45 GMT+0000 2009"},
        {"setMonth", {}, "Thu Jan 15 10:30:45 GMT+0000 2009"},
        {"setMonth", {kInf}, "Sat Jan 15 10:30:45 GMT+0000 0"},
        {"setFullYear", {N(2008), N(1), N(29)}, "Fri Feb 29 10:30:45 GMT+0000 2008"},
        {"setFullYear", {N(2008), kUndef}, "Tue Jan 15 10:30:45 GMT+0000 2008"},
        {"setFullYear", {}, "Sat Jan 15 10:30:45 GMT+0000 0"},
        {"setYear", {N(99)}, "Fri Jan 15 10:30:45 GMT+0000 1999"},
        {"setYear", {kNaN}, "Sat Jan 15 10:30:45 GMT+0000 0"},
        {"setSeconds", {N(75)}, "Thu Jan 15 10:31:15 GMT+0000 2009"},
        {"setSeconds", {}, "Invalid Date"},
        {"setSeconds", {N(10), kNaN}, "Invalid Date"},
        {"setMilliseconds", {N(-1)}, "Thu Jan 15 10:30:44 GMT+0000 2009"},
        {"setMilliseconds", {}, "Invalid Date"},
        {"setTime", {N(-1)}, "Wed Dec 31 23:59:59 GMT+0000 1969"},
        {"setTime", {}, "Invalid Date"},
    };
    // A fresh date per row, so no setter sees the effect of an earlier one.
    for (const Row& r : rows) {
        ScriptObject* d = make({N(2009), N(0), N(15), N(10), N(30), N(45)});
        // The setter's own answer is kept and compared with getTime afterwards.
        const std::string result = call(d, r.method, r.args);
        const std::string text = call(d, "toString");
        EXPECT_EQ(text, r.expected) << r.method << " with " << r.args.size() << " args";
        // Every setter answers what getTime gives afterwards.
        EXPECT_EQ(result, call(d, "getTime")) << r.method;
        object_release(d);
    }
}

// setDate with no argument invalidates the date; from then on getters answer NaN and setters other
// than setTime also answer NaN and leave it invalid. setTime replaces the whole value and makes
// the date valid again.
TEST_F(DateClassTest, InvalidDateStaysInvalidUntilSetTime) {
    ScriptObject* d = make({N(2009), N(0), N(15)});
    EXPECT_EQ(call(d, "setDate"), "NaN");
    EXPECT_EQ(call(d, "getTime"), "NaN");
    EXPECT_EQ(call(d, "getHours"), "NaN");
    EXPECT_EQ(call(d, "getUTCFullYear"), "NaN");
    EXPECT_EQ(call(d, "setFullYear", {N(2000)}), "NaN");
    EXPECT_EQ(call(d, "setHours", {N(3)}), "NaN");
    EXPECT_EQ(call(d, "toString"), "Invalid Date");
    EXPECT_EQ(call(d, "setTime", {N(0)}), "0");
    EXPECT_EQ(call(d, "toString"), "Thu Jan 1 00:00:00 GMT+0000 1970");
    object_release(d);
}

// The limit is in days, not in 32 bits: 24801 days is 2142806400 seconds, which still fits in a
// signed 32-bit integer, yet answers Infinity. The fields still hold the date, so getFullYear
// reads 2037. 1900 lies 25567 days before 1970, past the limit on the other side.
TEST_F(DateClassTest, TimeValuesBeyond24800DaysAreInfinite) {
    ScriptObject* d = make({N(0)});
    EXPECT_EQ(call(d, "setTime", {N(24800 * 86400)}), "2142720000");
    EXPECT_EQ(call(d, "setTime", {N(24801 * 86400)}), "Infinity");
    EXPECT_EQ(call(d, "getFullYear"), "2037");
    EXPECT_EQ(call(d, "setFullYear", {N(1900)}), "-Infinity");
    object_release(d);
}

// getYear answers the year minus 1900. setHours(24) carries into 1 January of the following year,
// which no longer fits in 32 bits, so the date becomes invalid.
TEST_F(DateClassTest, YearBeyondThirtyTwoBitsBecomesInvalidInsteadOfWrapping) {
    ScriptObject* d = make({N(2009), N(0)});
    call(d, "setFullYear", {N(2147483647), N(11), N(31)});
    EXPECT_EQ(call(d, "getFullYear"), "2147483647");
    EXPECT_EQ(call(d, "getYear"), "2147481747");
    call(d, "setHours", {N(24)});
    EXPECT_EQ(call(d, "toString"), "Invalid Date");
    object_release(d);
}

// With offset 540, universal fields are local fields minus nine hours. For example setUTCHours(23)
// on universal 31 Dec 20:00 gives 31 Dec 23:00 universal, which prints locally as 1 Jan 08:00.
// getUTCYear and getYear both count from 1900, from their own year.
TEST_F(DateClassTest, UniversalTimeGettersAndSettersShiftByTheOffset) {
    fx.rt()->timezone_offset = 540;
    struct Row {
        const char* method;
        std::vector<Arg> args;
        const char* expected;
    };
    // Local Thu Jan 1 2009 05:00 is Wed Dec 31 2008 20:00 in universal time.
    const std::vector<Row> getters = {
        {"getUTCFullYear", {}, "2008"},  {"getUTCMonth", {}, "11"}, {"getUTCDate", {}, "31"},
        {"getUTCDay", {}, "3"},          {"getUTCHours", {}, "20"}, {"getUTCMinutes", {}, "0"},
        {"getUTCYear", {}, "108"},       {"getYear", {}, "109"},    {"getUTCSeconds", {}, "7"},
        {"getUTCMilliseconds", {}, "0"},
    };
    const std::vector<Row> setters = {
        {"setUTCHours", {N(23)}, "Thu Jan 1 08:00:07 GMT+0900 2009"},
        {"setUTCDate", {N(15)}, "Tue Dec 16 05:00:07 GMT+0900 2008"},
        {"setUTCMonth", {N(5)}, "Wed Jul 2 05:00:07 GMT+0900 2008"},
        {"setUTCFullYear", {N(2010)}, "Sat Jan 1 05:00:07 GMT+0900 2011"},
        {"setUTCMinutes", {N(-30)}, "Thu Jan 1 04:30:07 GMT+0900 2009"},
        {"setUTCSeconds", {N(60)}, "Thu Jan 1 05:01:00 GMT+0900 2009"},
        {"setUTCHours", {kNaN}, "Invalid Date"},
    };
    // Getters leave the date unchanged, so they all share one date; each setter gets a fresh one
    // below.
    ScriptObject* d = make({N(2009), N(0), N(1), N(5), N(0), N(7)});
    for (const Row& r : getters) EXPECT_EQ(call(d, r.method), r.expected) << r.method;
    object_release(d);
    for (const Row& r : setters) {
        d = make({N(2009), N(0), N(1), N(5), N(0), N(7)});
        call(d, r.method, r.args);
        EXPECT_EQ(call(d, "toString"), r.expected) << r.method;
        object_release(d);
    }
}

// Weekdays before year 1 of the proleptic Gregorian calendar lie in 0..6 like any other: 400 years
// are a whole number of weeks, so each row's weekday is that of the same day 400 years on (and
// the day of Julian day 0, 24 November 4714 BC, is a Monday).
TEST_F(DateClassTest, WeekdaysBeforeYearOneStayInTheWeek) {
    fx.rt()->timezone_offset = 540;
    struct Row {
        int32_t year, month, day;
        const char* weekday;
    };
    // Months count from 0, so {-4713, 10, 24} is 24 November of astronomical year -4713, that is
    // 4714 BC.
    const Row rows[] = {
        {-1, 0, 1, "5"},    {0, 2, 1, "3"},       {-100, 5, 15, "5"},
        {-1000, 6, 4, "5"}, {-4713, 10, 24, "1"}, {-400, 11, 31, "0"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.year);
        // Noon local time is 03:00 universal time of the same day.
        ScriptObject* d = make({N(2000), N(0), N(1), N(12)});
        // Only year, month and day change; the noon hour set at construction stays.
        call(d, "setFullYear", {N(r.year), N(r.month), N(r.day)});
        EXPECT_EQ(call(d, "getFullYear"), std::to_string(r.year));
        EXPECT_EQ(call(d, "getDay"), r.weekday);
        EXPECT_EQ(call(d, "getUTCDay"), r.weekday);
        object_release(d);
    }
}

// Answers seconds since 1970 for universal-time fields and ignores the offset of 540. It needs a
// year and a month: fewer arguments, an undefined year or month, or a NaN field answer undefined
// rather than an invalid date. An undefined or infinite day counts as 1, as in the constructor.
// Values past 24800 days from 1970 answer Infinity or -Infinity.
TEST_F(DateClassTest, UtcCountsSecondsWithoutTheOffset) {
    fx.rt()->timezone_offset = 540;
    struct Row {
        std::vector<Arg> args;
        const char* expected;
    };
    const std::vector<Row> rows = {
        {{N(2009), N(0)}, "1230768000"},
        {{N(2009), N(0), N(2), N(3), N(4), N(5)}, "1230865445"},
        {{N(9), N(0)}, "-1924992000"},  // years below 100 count from 1900
        {{N(2009), N(0), kUndef, N(5)}, "1230768000"},
        {{N(2009), N(0), kInf, N(5)}, "1230768000"},
        {{N(2050), N(0)}, "Infinity"},
        {{N(1900), N(0)}, "-Infinity"},
        {{N(2009)}, "undefined"},
        {{}, "undefined"},
        {{kUndef, N(0)}, "undefined"},
        {{N(2009), kUndef}, "undefined"},
        {{N(2009), N(0), N(1), kNaN}, "undefined"},
    };
    // UTC is called with the class object itself as receiver.
    for (const Row& r : rows) EXPECT_EQ(call(date_class, "UTC", r.args), r.expected) << r.expected;
}

// The host counts months from 1, so its month 9 reads back from getMonth as 8.
TEST_F(DateClassTest, CurrentDateComesFromTheHost) {
    fx.rt()->timezone_offset = 540;
    host.install(true, false);
    host.now = HostDate{2009, 9, 9, 3, 16, 15, 31, 250};
    ScriptObject* d = make({});
    EXPECT_EQ(call(d, "toString"), "Wed Sep 9 16:15:31 GMT+0900 2009");
    EXPECT_EQ(call(d, "getMonth"), "8");
    EXPECT_EQ(call(d, "getMilliseconds"), "250");
    object_release(d);

    // Called as a function: the text, not a Date.
    ExecContextScope x(fx.rt());
    vm_push_int(x.get(), 5);
    ScriptValue r = value_undefined();
    // Passing 0 instead of 1 calls Date as a function: the pushed argument has no effect on the
    // answer, which is the current date as a string.
    EXPECT_EQ(function_call(date_class, nullptr, 1, &r, x.get(), 0), 1);
    ASSERT_EQ(r.tag, static_cast<uint32_t>(VALUE_STRING));
    EXPECT_EQ(fx.text(r), "Wed Sep 9 16:15:31 GMT+0900 2009");
    value_release(&r);

    // Without a date operation the clock reads the start of 1970.
    fx.rt()->timezone_offset = 0;
    host.install(false, false);
    EXPECT_EQ(text_of({}), "Thu Jan 1 00:00:00 GMT+0000 1970");
}

// Without locale callbacks the methods answer undefined; with them the engine passes host-form
// fields (month from 1) and gives each returned text back through memory_free.
TEST_F(DateClassTest, LocaleTextsComeFromTheHostAndAreGivenBack) {
    ScriptObject* d = make({N(2009), N(8), N(9), N(16), N(15), N(31)});
    EXPECT_EQ(call(d, "getLocaleLongDate"), "undefined");
    EXPECT_EQ(call(d, "getLocaleTime"), "undefined");

    host.install(false, true);
    EXPECT_EQ(call(d, "getLocaleLongDate"), "long date");
    EXPECT_EQ(host.seen_long_form, 1);
    EXPECT_EQ(host.seen.year, 2009);
    EXPECT_EQ(host.seen.month, 9);  // the host counts months from 1
    EXPECT_EQ(host.seen.day, 9);
    EXPECT_EQ(host.seen.day_of_week, 3);
    EXPECT_EQ(host.seen.hour, 16);
    EXPECT_EQ(call(d, "getLocaleShortDate"), "short date");
    EXPECT_EQ(host.seen_long_form, 0);
    EXPECT_EQ(call(d, "getLocaleTime"), "time of day");
    // Three texts were returned by the host, and each was freed once.
    EXPECT_EQ(host.frees, 3);
    object_release(d);
}

// The methods are found through the Date prototype but answer undefined, and change nothing, on an
// object that is not a date.
TEST_F(DateClassTest, MethodsOnOtherObjectsDoNothing) {
    ScriptObject* plain = new_plain_object(fx.rt());
    object_set_proto(plain, fx.rt()->builtins.date_prototype);
    EXPECT_EQ(call(plain, "getTime"), "undefined");
    EXPECT_EQ(call(plain, "getHours"), "undefined");
    EXPECT_EQ(call(plain, "setHours", {N(3)}), "undefined");
    EXPECT_EQ(call(plain, "setTime", {N(3)}), "undefined");
    EXPECT_EQ(call(plain, "toString"), "undefined");
    object_release(plain);
}

// Fields are year, month from 0, day, weekday, hours, minutes, seconds and milliseconds. Month 13
// of 2009 is normalised to February 2010, and the weekday given as 6 is recomputed as 1, the
// Monday of 1 February 2010.
TEST_F(DateClassTest, StoredFieldsRoundTripThroughTheValueStoreEntries) {
    ScriptHooks hooks{};
    date_install_hooks(&hooks);
    const int32_t fields[DATE_FIELD_COUNT] = {2009, 13, 1, 6, 10, 20, 30, 400};
    ScriptObject* d = hooks.date_from_fields(fx.rt(), fields);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->proto, fx.rt()->builtins.date_prototype);
    int32_t out[DATE_FIELD_COUNT];
    hooks.date_get_fields(d, out);
    const int32_t expected[DATE_FIELD_COUNT] = {2010, 1, 1, 1, 10, 20, 30, 400};
    for (int i = 0; i < DATE_FIELD_COUNT; ++i) EXPECT_EQ(out[i], expected[i]) << "field " << i;

    // setDate with no argument makes the date invalid, so date_set_fields is shown making it valid
    // again.
    call(d, "setDate");  // Invalid Date
    date_set_fields(d, fields);
    EXPECT_EQ(call(d, "toString"), "Mon Feb 1 10:20:30 GMT+0000 2010");
    object_release(d);
}

// Days since 1970 of a proleptic Gregorian date (month 1 .. 12), by era arithmetic: an oracle
// written independently of the calendar code.
int64_t oracle_days(int64_t y, int64_t m, int64_t d) {
    // Counts years from March, so February's leap day falls at the end of its year.
    y -= m <= 2 ? 1 : 0;
    // Floor division, so negative years land in the era below: year -1 is in era -1.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    // Year within the 400-year era, 0 to 399.
    const int64_t yoe = y - era * 400;
    // Day of the March-based year: for 1 January, m + 9 = 10 and (1530 + 2) / 5 = 306.
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    // Day within the era, adding the leap days of the whole years before it.
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 146097 days; 719468 is the oracle's count for 1 January 1970, e.g. (1970, 1, 1)
    // gives era 4, yoe 369, doe 135080 and 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// Steps of 997 days span about 3285 years each side of 1970, reaching years well before year 1.
TEST(DateMathTest, DaysAndFieldsAgreeWithTheProlepticCalendarForEveryEra) {
    // Negative years included: their leap days must be counted the same way both directions.
    for (int64_t days = -1200000; days <= 1200000; days += 997) {
        DateFields f{};
        // Fields are counted from base year 1970; month comes back from 0.
        date_from_days(&f, 1970, days);
        ASSERT_GE(f.month, 0);
        ASSERT_LE(f.month, 11);
        ASSERT_GE(f.day, 1);
        ASSERT_EQ(date_days_from_civil(f.year, f.month, f.day, 1970), days) << f.year << "-" << f.month << "-" << f.day;
        // The oracle takes months from 1.
        ASSERT_EQ(oracle_days(f.year, f.month + 1, f.day), days) << f.year << "-" << f.month << "-" << f.day;
    }
    // Year -4 is a leap year, so 31 December must survive normalisation unchanged.
    DateFields f{-4, 11, 31, 0, 0, 0, 0};
    date_normalise(&f);
    EXPECT_EQ(f.year, -4);
    EXPECT_EQ(f.month, 11);
    EXPECT_EQ(f.day, 31);
}

}  // namespace
