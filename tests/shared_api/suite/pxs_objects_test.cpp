// The native-extension functions for values, objects, native functions and clips, called through
// the shared library: what content and the host see of each call.
#include <lumiq/lumiq.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared_api_hosts.h"

using namespace shared_api_test;

namespace {

// A member of an object as text: strings as they are, numbers by value, other types by name.
std::string member_text(PXSObject* object, const char* name, lqCore* player) {
    PXSValue v{};
    // getProperty returns 0 for a member that is absent, which is reported as "<missing>" rather
    // than "undefined".
    if (PXSObject_getProperty(object, name, &v) == 0) return "<missing>";
    std::string text;
    switch (PXSValue_getType(&v)) {
        case PXS_STRING:
            text = PXSValue_getString(&v);
            break;
        case PXS_NUMBER:
            // Numbers go through std::to_string, which prints six decimals, so the tests write
            // their expected numbers the same way: 12 becomes "12.000000".
            text = std::to_string(PXSValue_getNumber(&v, player));
            break;
        case PXS_BOOLEAN:
            text = PXSValue_getBoolean(&v, player) ? "true" : "false";
            break;
        case PXS_OBJECT:
            text = "<object>";
            break;
        case PXS_NULL:
            text = "null";
            break;
        default:
            text = "undefined";
            break;
    }
    // The value is set back to undefined before returning, so nothing it held outlives the read.
    PXSValue_setUndefined(&v);
    return text;
}

// Records each finalizer run: "marked" when the object still had private data, "plain" otherwise.
std::vector<std::string> g_finalized;

// Fresh values of each kind, read back as a number and a type.
TEST(ExportedPxs, NewValuesReadBackByKind) {
    FunctionHost h;
    h.open(movie());
    h.step();
    lqCore* p = h.player;
    struct Case {
        // Each value is made when the array is initialised, and deleted in the loop after its
        // checks.
        const char* name;
        PXSValue* value;
        uint32_t type;
        // true converts to 1, and the string "12" converts to 12.
        double number;  // ToNumber
    } cases[] = {
        {"PXSValue_newNumber 2.5", PXSValue_newNumber(2.5, p), PXS_NUMBER, 2.5},
        {"PXSValue_newNumber -0.25", PXSValue_newNumber(-0.25, p), PXS_NUMBER, -0.25},
        {"PXSValue_newInt32 -7", PXSValue_newInt32(-7, p), PXS_NUMBER, -7},
        {"PXSValue_newBoolean true", PXSValue_newBoolean(true, p), PXS_BOOLEAN, 1},
        {"PXSValue_newString \"12\"", PXSValue_newString("12", p), PXS_STRING, 12},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_NE(k.value, nullptr);
        EXPECT_EQ(PXSValue_getType(k.value), k.type);
        EXPECT_DOUBLE_EQ(PXSValue_getNumber(k.value, p), k.number);
        PXSValue_delete(k.value);
    }
    PXSValue* undefined = PXSValue_new(p);
    ASSERT_NE(undefined, nullptr);
    EXPECT_EQ(PXSValue_getType(undefined), PXS_UNDEFINED);
    PXSValue_delete(undefined);
    // Without a player no value is made. getType of null is PXS_UNDEFINED.
    EXPECT_EQ(PXSValue_new(nullptr), nullptr);
    EXPECT_EQ(PXSValue_newNumber(1, nullptr), nullptr);
    EXPECT_EQ(PXSValue_getType(nullptr), PXS_UNDEFINED);
}

// References: an object lives while a reference is held (the host's own, or a value's); the
// finalizer runs once, when the last one goes. Deleting a value array releases what its values held.
TEST(ExportedPxs, ReferencesValueArraysAndFinalizers) {
    FunctionHost h;
    h.open(movie());
    h.step();
    lqCore* p = h.player;
    g_finalized.clear();
    // Creation leaves the host holding one reference.
    PXSObject* object = PXS_NewObject(p, nullptr, 0, nullptr);
    ASSERT_NE(object, nullptr);
    PXSObject_setFinalizeFunction(object, [](lqCore*, PXSObject* o) {
        g_finalized.push_back(PXSObject_getPrivateData(o) != nullptr ? "marked" : "plain");
    });
    // The private data is set after the finalizer; that order is fine because the finalizer only
    // reads it when the object goes.
    PXSObject_setPrivateData(object, &g_finalized);
    PXSObject_ref(object);
    // ref and unref cancel out, leaving the creation reference, so the finalizer must not run yet.
    PXSObject_unref(object);
    EXPECT_TRUE(g_finalized.empty()) << "one reference is still held";

    PXSValue* values = PXSValue_newArray(3, p);
    ASSERT_NE(values, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(PXSValue_getType(&values[i]), PXS_UNDEFINED);
    // The value takes its own reference to the object, which is why dropping the host's reference
    // next finalizes nothing.
    PXSValue_setObject(&values[0], object);
    PXSValue_setString(&values[1], "held", p);
    PXSValue_setNumber(&values[2], 3);
    PXSObject_unref(object);
    EXPECT_TRUE(g_finalized.empty()) << "the value holds the object";
    // Deleting the array drops the last reference, and the finalizer runs exactly once.
    PXSValue_deleteArray(values);
    EXPECT_EQ(g_finalized, std::vector<std::string>{"marked"});

    // A finalizer taken away again does not run.
    PXSObject* quiet = PXS_NewObject(p, nullptr, 0, nullptr);
    PXSObject_setFinalizeFunction(quiet, [](lqCore*, PXSObject*) { g_finalized.push_back("quiet"); });
    // Clearing the finalizer before the last release means nothing is recorded for this object.
    PXSObject_setFinalizeFunction(quiet, nullptr);
    PXSObject_unref(quiet);
    EXPECT_EQ(g_finalized, std::vector<std::string>{"marked"});
    PXSValue_deleteArray(nullptr);
    PXSObject_ref(nullptr);
}

// new Pair(a, b) from the host: arguments arrive in order, the constructed object comes back; without a
// constructor a plain Object whose prototype is Object.prototype.
void pair_constructor(lqCore* player, PXSObject* self, int32_t count, PXSValue* values, PXSValue*) {
    // With two arguments the member is first * 10 + second, so 1 and 2 give 12. Any other count
    // gives -1, which would show arguments lost on the way.
    PXSValue* v = PXSValue_newInt32(
        count == 2 ? PXSValue_getInt32(&values[0], player) * 10 + PXSValue_getInt32(&values[1], player) : -1, player);
    PXSObject_setProperty(self, "v", v);
    // The member still reads 12 after the temporary is deleted, as the test checks.
    PXSValue_delete(v);
}

TEST(ExportedPxs, NewObjectsWithAndWithoutAConstructor) {
    FunctionHost h;
    h.open(movie());
    h.step();
    lqCore* p = h.player;
    PXSObject* global = PXS_GetGlobalObject(p);
    PXSObject* pair = PXS_DefineClass(p, global, "Pair", pair_constructor);
    ASSERT_NE(pair, nullptr);
    PXSValue* args = PXSValue_newArray(2, p);
    PXSValue_setInt32(&args[0], 1, p);
    PXSValue_setInt32(&args[1], 2, p);
    PXSObject* made = PXS_NewObject(p, pair, 2, args);
    ASSERT_NE(made, nullptr);
    // 12 reads back as std::to_string(12.0), that is "12.000000".
    EXPECT_EQ(member_text(made, "v", p), std::to_string(12.0));
    PXSObject* pair_prototype = member_object(pair, "prototype");
    // The constructed object's prototype is the class's own prototype member.
    EXPECT_EQ(PXSObject_getProto(made), pair_prototype);

    PXSObject* plain = PXS_NewObject(p, nullptr, 0, nullptr);
    ASSERT_NE(plain, nullptr);
    PXSObject* object_class = member_object(global, "Object");
    PXSObject* object_prototype = member_object(object_class, "prototype");
    EXPECT_EQ(PXSObject_getProto(plain), object_prototype);
    EXPECT_STREQ(PXSObject_getClass(plain), "Object");

    // Each of these holds a reference taken in this test, from creation or from member_object.
    for (PXSObject* o : {made, plain, pair, pair_prototype, object_class, object_prototype, global}) {
        PXSObject_unref(o);
    }
    PXSValue_deleteArray(args);
    EXPECT_EQ(PXS_NewObject(nullptr, nullptr, 0, nullptr), nullptr);
}

// Members: found when own or inherited; deleted only when own; a deleted "on" handler stops its event.
int g_enter_frames = 0;

TEST(ExportedPxs, PropertiesFoundDeletedAndHandlersStopped) {
    FunctionHost h;
    h.open(movie());
    h.step();
    lqCore* p = h.player;
    PXSObject* object = PXS_NewObject(p, nullptr, 0, nullptr);
    PXSValue* one = PXSValue_newInt32(1, p);
    PXSObject_setProperty(object, "x", one);
    PXSValue_delete(one);
    struct Case {
        const char* name;
        bool has_before;
        int32_t deleted;
        bool has_after;
    } cases[] = {
        {"x", true, 1, false},
        {"toString", true, 0, true},  // inherited from Object.prototype
        {"absent", false, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(PXSObject_hasProperty(object, k.name) != 0, k.has_before);
        EXPECT_EQ(PXSObject_deleteProperty(object, k.name), k.deleted);
        EXPECT_EQ(PXSObject_hasProperty(object, k.name) != 0, k.has_after);
    }
    PXSObject_unref(object);

    PXSObject* root = PXS_GetRootMovieClip(p);
    g_enter_frames = 0;
    PXSObject* handler = PXS_DefineFunction(
        p, root, "onEnterFrame", [](lqCore*, PXSObject*, int32_t, PXSValue*, PXSValue*) { g_enter_frames += 1; });
    ASSERT_NE(handler, nullptr);
    // The root's member keeps the handler after this release; the two steps that follow still call
    // it.
    PXSObject_unref(handler);
    h.step();
    h.step();
    EXPECT_EQ(g_enter_frames, 2) << "a handler the host defines hears every frame";
    // Deleting the member returns 1, and the next step no longer calls the handler.
    EXPECT_EQ(PXSObject_deleteProperty(root, "onEnterFrame"), 1);
    h.step();
    EXPECT_EQ(g_enter_frames, 2);
    PXSObject_unref(root);
    EXPECT_EQ(PXSObject_hasProperty(nullptr, "x"), 0);
    EXPECT_EQ(PXSObject_deleteProperty(nullptr, "x"), 0);
}

// The class name a host reads of each kind of object.
TEST(ExportedPxs, ClassNamesAndKindTests) {
    FunctionHost h;
    h.open(movie());
    h.step();
    lqCore* p = h.player;
    const int32_t xy[2] = {1, 2};
    struct Case {
        const char* name;
        PXSObject* object;
        const char* cls;
        int32_t point;
    } cases[] = {
        {"BitmapData", PXS_NewBitmapData(p, 2, 2, false, 0), "BitmapData", 0},
        {"root clip", PXS_GetRootMovieClip(p), "MovieClip", 0},
        {"Array", PXS_NewArray(p, 1), "Array", 0},
        {"Object", PXS_NewObject(p, nullptr, 0, nullptr), "Object", 0},
        {"Point", PXS_NewPoint(p, xy), "Object", 1},
        {"Rectangle", PXS_NewRect(p, nullptr), "Object", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_NE(k.object, nullptr);
        EXPECT_STREQ(PXSObject_getClass(k.object), k.cls);
        EXPECT_EQ(PXS_IsObjectPoint(k.object), k.point);
        PXSObject_unref(k.object);
    }
    EXPECT_EQ(PXS_IsObjectPoint(nullptr), 0);
    // A disposed BitmapData has no pixels any more: a plain object to the host.
    PXSObject* bitmap = PXS_NewBitmapData(p, 2, 2, false, 0);
    PXSBitmapData_dispose(bitmap);
    EXPECT_STREQ(PXSObject_getClass(bitmap), "Object");
    PXSObject_unref(bitmap);
}

// A native function hears its arguments in order; with the pass-self flag the function object
// comes first. A flag on an object that is no native function changes nothing.
void count_arguments(lqCore* player, PXSObject*, int32_t count, PXSValue* values, PXSValue* result) {
    std::string text = std::to_string(count);
    for (int32_t i = 0; i < count; ++i) {
        // Object arguments are written as " fn" and all others by their int32 value, so the result
        // shows both the count and the order.
        text += PXSValue_getType(&values[i]) == PXS_OBJECT
                    ? " fn"
                    : " " + std::to_string(PXSValue_getInt32(&values[i], player));
    }
    PXSValue_setString(result, text.c_str(), player);
}

TEST(ExportedPxs, NativeFunctionFlags) {
    FunctionHost h;
    h.open(movie());
    h.step();
    lqCore* p = h.player;
    PXSObject* host = PXS_NewObject(p, nullptr, 0, nullptr);
    PXSObject* f = PXS_DefineFunction(p, host, "f", count_arguments);
    ASSERT_NE(f, nullptr);
    PXSValue* args = PXSValue_newArray(2, p);
    PXSValue_setInt32(&args[0], 4, p);
    PXSValue_setInt32(&args[1], 5, p);
    struct Case {
        const char* name;
        void (*set)(PXSObject* f);
        const char* heard;
    } cases[] = {
        {"no flag", [](PXSObject*) {}, "2 4 5"},
        {"pass self", [](PXSObject* fn) { PXSFunction_setFlag(fn, PXS_FUNCTION_PASS_SELF, 1); }, "3 fn 4 5"},
        {"pass self off again", [](PXSObject* fn) { PXSFunction_setFlag(fn, PXS_FUNCTION_PASS_SELF, 0); }, "2 4 5"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        k.set(f);
        PXSValue result{};
        // callMethod returns 1 when the call was made.
        ASSERT_EQ(PXSObject_callMethod(host, "f", 2, args, &result), 1);
        ASSERT_EQ(PXSValue_getType(&result), PXS_STRING);
        EXPECT_STREQ(PXSValue_getString(&result), k.heard);
        PXSValue_setUndefined(&result);
    }
    PXSObject* array = PXS_NewArray(p, 2);
    // The flag on an array changes nothing: its length is still 2. On null it is ignored.
    PXSFunction_setFlag(array, PXS_FUNCTION_PASS_SELF, 1);
    EXPECT_EQ(PXSArray_getLength(array), 2);
    PXSFunction_setFlag(nullptr, PXS_FUNCTION_PASS_SELF, 1);
    PXSObject_unref(array);
    PXSValue_deleteArray(args);
    PXSObject_unref(f);
    PXSObject_unref(host);
}

// Clips and text fields the host places on the stage: depths, what content reads of them, removal.
TEST(ExportedPxs, ClipsAndTextFieldsTheHostPlaces) {
    FunctionHost h;
    h.open(movie());
    h.step();
    lqCore* p = h.player;
    PXSObject* root = PXS_GetRootMovieClip(p);
    ASSERT_NE(root, nullptr);
    // The root's next highest depth is 0 even though the stage rectangle is present, because that
    // rectangle lies below the script depths.
    EXPECT_EQ(PXSMovieClip_getNextHighestDepth(root), 0) << "the rectangle lies below the script depths";
    PXSObject* a = PXSMovieClip_createEmptyMovieClip(root, "a", -1);
    ASSERT_NE(a, nullptr);
    // Asking for depth -1 places the clip at the next highest depth, which was 0.
    EXPECT_EQ(PXSMovieClip_getDepth(a), 0) << "the next highest of a clip without script children";
    PXSObject* b = PXSMovieClip_createEmptyMovieClip(root, "b", 7);
    // Depth 7 makes the next highest 8. Clip "a" has no children, so its own next highest stays 0.
    EXPECT_EQ(PXSMovieClip_getNextHighestDepth(root), 8);
    EXPECT_EQ(PXSMovieClip_getNextHighestDepth(a), 0);

    // Depth 9, at (3, 4), 40 x 10, with the text "Hi".
    PXSObject* field = PXSMovieClip_createTextField(root, "label", 9, 3, 4, 40, 10, "Hi");
    ASSERT_NE(field, nullptr);
    struct Member {
        const char* name;
        std::string value;
    } members[] = {
        {"text", "Hi"},
        {"_x", std::to_string(3.0)},
        {"_y", std::to_string(4.0)},
        {"textColor", std::to_string(double{0xFFFFFF})},  // the field's; its characters are grey
        {"autoSize", "left"},
        {"_name", "label"},
    };
    for (const Member& m : members) EXPECT_EQ(member_text(field, m.name, p), m.value) << m.name;
    PXSValue format{};
    ASSERT_EQ(PXSObject_callMethod(field, "getTextFormat", 0, nullptr, &format), 1);
    PXSObject* format_object = PXSValue_getObject(&format);
    ASSERT_NE(format_object, nullptr);
    // The text format carries the characters' colour, 0xCCCCCC, and size 20. This differs from the
    // field's textColor, which is 0xFFFFFF.
    EXPECT_EQ(member_text(format_object, "color", p), std::to_string(double{0xCCCCCC}));
    EXPECT_EQ(member_text(format_object, "size", p), std::to_string(20.0));
    PXSValue_setUndefined(&format);
    // The field is reachable by name as a member of the root.
    EXPECT_EQ(member_text(root, "label", p), "<object>");
    EXPECT_EQ(PXSMovieClip_getNextHighestDepth(root), 10);

    PXSObject* plain = PXSMovieClip_createTextField(root, "blank", 11, 0, 0, 20, 30, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(member_text(plain, "text", p), "");
    // A null text gives an empty field, and the height given at creation is kept.
    EXPECT_EQ(member_text(plain, "_height", p), std::to_string(30.0));

    // Only clips a script placed go; the root stays.
    PXSMovieClip_removeMovieClip(b);
    EXPECT_EQ(member_text(root, "b", p), "<missing>");
    // After "b" at depth 7 is removed, the next highest comes from "blank" at depth 11, which
    // gives 12.
    EXPECT_EQ(PXSMovieClip_getNextHighestDepth(root), 12);
    PXSMovieClip_removeMovieClip(root);
    // Removing the root leaves it a clip with its children in place.
    EXPECT_EQ(PXS_IsObjectMovieClip(root), 1);
    EXPECT_EQ(member_text(root, "a", p), "<object>");
    PXSMovieClip_removeMovieClip(nullptr);
    EXPECT_EQ(PXSMovieClip_createTextField(nullptr, "x", 1, 0, 0, 1, 1, "x"), nullptr);
    EXPECT_EQ(PXSMovieClip_getNextHighestDepth(nullptr), 0);
    for (PXSObject* o : {a, b, field, plain, root}) PXSObject_unref(o);
}

// ExternalInterface: content may register callbacks once the host enabled the table, and the host
// calls them by name with arguments and reads the answer.
void add_numbers(lqCore* player, PXSObject*, int32_t count, PXSValue* values, PXSValue* result) {
    int32_t sum = 0;
    for (int32_t i = 0; i < count; ++i) sum += PXSValue_getInt32(&values[i], player);
    PXSValue_setInt32(result, sum, player);
}

TEST(ExportedPxs, ExternalInterfaceCallbacks) {
    FunctionHost h;
    h.open(movie());
    h.step();
    lqCore* p = h.player;
    PXSObject* global = PXS_GetGlobalObject(p);
    PXSObject* flash = member_object(global, "flash");
    PXSObject* external = member_object(flash, "external");
    // The path is flash.external.ExternalInterface, taken from the global object one member at a
    // time.
    PXSObject* ei = member_object(external, "ExternalInterface");
    ASSERT_NE(ei, nullptr);
    PXSObject* holder = PXS_NewObject(p, nullptr, 0, nullptr);
    PXSObject* add = PXS_DefineFunction(p, holder, "add", add_numbers);
    PXSValue* args = PXSValue_newArray(3, p);
    PXSValue_setString(&args[0], "add", p);
    PXSValue_setNull(&args[1]);
    // The addCallback arguments are the name "add", a null instance and the native function.
    PXSValue_setObject(&args[2], add);
    struct Case {
        const char* name;
        bool enable;
        const char* registered;
    } cases[] = {
        {"before the host enabled the table", false, "false"},
        {"after", true, "true"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        if (k.enable) PXS_EnableEICallback(p);
        PXSValue result{};
        ASSERT_EQ(PXSObject_callMethod(ei, "addCallback", 3, args, &result), 1);
        EXPECT_EQ(PXSValue_getType(&result), PXS_BOOLEAN);
        // addCallback returns false until the host has enabled the table, and true afterwards.
        EXPECT_EQ(PXSValue_getBoolean(&result, p) ? "true" : "false", std::string(k.registered));
        PXSValue_setUndefined(&result);
    }
    PXSValue* numbers = PXSValue_newArray(2, p);
    PXSValue_setInt32(&numbers[0], 40, p);
    PXSValue_setInt32(&numbers[1], 2, p);
    PXSValue* answer = PXSValue_new(p);
    // The host calls by the registered name: 40 + 2 gives 42.
    PXS_InvokeCallback(p, "add", 2, numbers, answer);
    EXPECT_EQ(PXSValue_getInt32(answer, p), 42);
    PXSValue_setUndefined(answer);
    // An unknown name leaves the answer undefined.
    PXS_InvokeCallback(p, "missing", 2, numbers, answer);
    EXPECT_EQ(PXSValue_getType(answer), PXS_UNDEFINED);
    PXS_InvokeCallback(nullptr, "add", 2, numbers, answer);
    PXS_EnableEICallback(nullptr);
    PXSValue_delete(answer);
    PXSValue_deleteArray(numbers);
    PXSValue_deleteArray(args);
    for (PXSObject* o : {add, holder, ei, external, flash, global}) PXSObject_unref(o);
}

// Engine services: the last key, a full redraw on request, the code-page and load settings as
// content reads them, and a renderer of the host's in place of the engine's drawing.
TEST(ExportedPxs, LastKeyAndSettingsContentReads) {
    FunctionHost h;
    // 255 is what is reported when no key has been pressed, and also for a null player.
    EXPECT_EQ(PXS_GetLastPressedKey(h.player), 255u);
    EXPECT_EQ(PXS_GetLastPressedKey(nullptr), 255u);
    h.open(movie());
    h.step();
    lqCore* p = h.player;
    ASSERT_EQ(px_player_key_down(p, 'Q') >= 0, true);
    px_player_key_up(p, 'Q');
    // The last key stays reported after it is released.
    EXPECT_EQ(PXS_GetLastPressedKey(p), uint32_t{'Q'});

    PXSObject* global = PXS_GetGlobalObject(p);
    PXSObject* system = member_object(global, "System");
    PXSObject* pxext = member_object(global, "PXExt");
    ASSERT_NE(system, nullptr);
    ASSERT_NE(pxext, nullptr);
    struct Case {
        const char* name;
        void (*set)(lqCore*, int32_t);
        PXSObject* object;
        const char* member;
    } cases[] = {
        {"PXS_SetUseCodePage", PXS_SetUseCodePage, system, "useCodepage"},
        {"PXS_SetNoDelayLoadMovie", PXS_SetNoDelayLoadMovie, pxext, "noDelayLoadMovie"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each setting starts off as false, follows the host's 1 and 0, and is readable by content
        // as a member. A null player is ignored.
        EXPECT_EQ(member_text(k.object, k.member, p), "false");
        k.set(p, 1);
        EXPECT_EQ(member_text(k.object, k.member, p), "true");
        k.set(p, 0);
        EXPECT_EQ(member_text(k.object, k.member, p), "false");
        k.set(nullptr, 1);
    }
    for (PXSObject* o : {system, pxext, global}) PXSObject_unref(o);
}

TEST(ExportedPxs, FullRedrawsAndTheHostsRenderer) {
    FunctionHost h;
    h.open(movie());
    h.step();
    lqCore* p = h.player;
    // Nothing changed: a step draws nothing; asked for, it draws the whole stage.
    h.clear();
    // After clearing, a step with nothing changed draws nothing, so the pixel stays 0.
    h.step();
    EXPECT_EQ(h.at(2, 2), 0);
    PXS_InvalidateCanvas(p);
    h.step();
    EXPECT_EQ(h.at(2, 2), kRed);
    // The requested redraw covers the whole stage: the red rectangle and the white far corner both
    // come back.
    EXPECT_EQ(h.at(kWidth - 2, kHeight - 2), kWhite);

    int renders = 0;
    PXS_SetRenderer(
        p, [](lqCore*, void* data) { *static_cast<int*>(data) += 1; }, &renders);
    h.clear();
    PXS_InvalidateCanvas(p);
    h.step();
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(h.at(2, 2), 0) << "the host's renderer draws instead of the engine";
    // With the renderer removed, the engine draws again, and the count stays at 1.
    PXS_SetRenderer(p, nullptr, nullptr);
    PXS_InvalidateCanvas(p);
    h.step();
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(h.at(2, 2), kRed);
    PXS_InvalidateCanvas(nullptr);
}

}  // namespace
