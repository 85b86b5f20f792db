// The built-in classes and objects offer content exactly the members their descriptions list, in
// registration order, on the object they belong to (a class's prototype, or the class or object
// itself for its static members and constants): nothing more, nothing missing. The member tables
// are those of a production-wired player after its first frame; members that are made on first
// use (System.capabilities, ExtendedEvents' broadcasters) are not there yet.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "classes/script_content.h"
#include "lumiq/lq_core.h"
#include "player/player.h"
#include "runtime/member_table.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "support/content_player.h"

namespace {

using Names = std::vector<std::string>;

// The object a dotted path names from _global: "prototype" steps to a class's prototype, any other
// name to an own member holding an object. Null when a step finds nothing.
ScriptObject* resolve(ScriptObject* global, const std::string& path) {
    // Starts the walk at _global and takes one dotted step at a time. For
    // "flash.geom.Point.prototype" the walk goes from _global to the member flash, then geom, then
    // Point, and ends at Point's prototype. The loop condition stops reading steps as soon as `o`
    // becomes null, so one missing step makes the whole path resolve to null instead of looking
    // further from nothing.
    ScriptObject* o = global;
    std::istringstream steps(path);
    for (std::string step; o != nullptr && std::getline(steps, step, '.');) {
        // A "prototype" step follows the object's own prototype field rather than looking up a
        // member of that name.
        if (step == "prototype") {
            o = o->prototype;
            continue;
        }
        // Looks the step up among the object's own members only; the prototype chain is not
        // searched here.
        MemberEntry* e = member_lookup_cstr(o->members, step.c_str(), false);
        // A member that exists but holds a number, string or other non-object value also yields
        // null, since no further step can be taken from it.
        o = e != nullptr && e->value.tag == VALUE_OBJECT ? e->value.object : nullptr;
    }
    return o;
}

// Collects the names of `o`'s own members by following the member table's linked list from `first`
// through `next`, so the result keeps the table's own order, which the test compares against
// registration order. Each name is built from its bytes and stored length, so it is not cut short
// at an embedded zero byte. Members reached only through the prototype chain are not included. `o`
// must not be null; the test asserts this before calling.
Names own_member_names(ScriptObject* o) {
    Names out;
    for (MemberEntry* e = o->members->first; e != nullptr; e = e->next) {
        out.emplace_back(string_bytes(e->name), e->name->length);
    }
    return out;
}

// One object to check: the dotted path `resolve` follows from _global, and the exact own member
// names expected on that object, in order.
struct Case {
    const char* path;
    // A single string that the test splits on whitespace, so a run of spaces or a line break
    // between names counts as one separator.
    const char* names;  // separated by spaces
};

// Key, Mouse, Stage and Selection have tests of their own members (key_mouse_test,
// system_objects_test).
const Case kCases[] = {
    {"Object.prototype",
     "addProperty hasOwnProperty isPropertyEnumerable isPrototypeOf toString unwatch valueOf watch"},
    {"Object", "registerClass"},
    {"Function.prototype", "apply call toString"},
    {"Array.prototype", "concat join pop push reverse shift slice sort sortOn splice toString unshift"},
    {"Array", "CASEINSENSITIVE DESCENDING UNIQUESORT RETURNINDEXEDARRAY NUMERIC"},
    {"Boolean.prototype", "toString valueOf"},
    {"Number.prototype", "toString valueOf"},
    {"Number", "MAX_VALUE MIN_VALUE NaN NEGATIVE_INFINITY POSITIVE_INFINITY"},
    {"String.prototype",
     "charAt charCodeAt concat indexOf lastIndexOf slice split substr substring toLowerCase toString toUpperCase "
     "valueOf length"},
    {"String", "fromCharCode"},
    {"Date.prototype",
     "getDate getDay getFullYear getHours getMilliseconds getMinutes getMonth getSeconds getTime getTimezoneOffset "
     "getUTCDate getUTCDay getUTCFullYear getUTCHours getUTCMilliseconds getUTCMinutes getUTCMonth getUTCSeconds "
     "getUTCYear getYear setDate setFullYear setHours setMilliseconds setMinutes setMonth setSeconds setTime "
     "setUTCDate setUTCFullYear setUTCHours setUTCMilliseconds setUTCMinutes setUTCMonth setUTCSeconds setYear "
     "toString valueOf getLocaleLongDate getLocaleShortDate getLocaleTime"},
    {"Date", "UTC"},
    {"Error.prototype", "toString name message"},
    {"AsBroadcaster", "initialize"},
    {"Math",
     "abs acos asin atan atan2 ceil cos exp floor log max min pow random round sin sqrt tan E LN2 LN10 LOG2E LOG10E PI "
     "SQRT1_2 SQRT2"},
    {"TextFormat.prototype",
     "getTextExtent align blockIndent bold bullet color font indent italic kerning leading leftMargin letterSpacing "
     "rightMargin size target underline url"},
    {"TextField.prototype",
     "getDepth getTextFormat getNewTextFormat setTextFormat setNewTextFormat removeTextField addListener "
     "removeListener replaceText _listeners wordWrapUnit autoSize background backgroundColor border borderColor "
     "clipMethod condenseWhite embedFonts hscroll length maxhscroll maxscroll multiline scroll selectable text "
     "textColor type valign variable wordWrap maxChars password restrict textHeight textWidth html htmlText "
     "getTotalLines getLineCharsCount getCharXPos getLinesMetrics getCharBoundaries spaceAsNormal getLocationOfChar "
     "getLineOffset"},
    {"TextSnapshot.prototype",
     "findText getCount getSelected getSelectedText getText getTextRunInfo hitTestTextNearPos setSelectColor "
     "setSelected"},
    {"MovieClip.prototype",
     "attachBitmap attachMovie createEmptyMovieClip createTextField duplicateMovieClip getBounds getBytesLoaded "
     "getBytesTotal getDepth getInstanceAtDepth getNextHighestDepth getSWFVersion getTextSnapshot getURL globalToLocal "
     "gotoAndPlay gotoAndStop hitTest loadMovie loadVariables localToGlobal nextFrame play prevFrame removeMovieClip "
     "setMask stop swapDepths unloadMovie startDrag stopDrag clear endFill beginFill beginGradientFill lineStyle "
     "moveTo lineTo curveTo beginBitmapFill lineGradientStyle cacheAsBitmap scale9Grid scrollRect transform "
     "losingFocusDisabled"},
    {"Button.prototype", "getDepth losingFocusDisabled"},
    {"Color.prototype", "getRGB getTransform setRGB setTransform"},
    {"LoadVars.prototype",
     "addRequestHeader decode getBytesLoaded getBytesTotal load send sendAndLoad toString onData contentType"},
    {"MovieClipLoader.prototype", "addListener getProgress loadClip removeListener unloadClip _listeners"},
    {"Sound.prototype",
     "attachSound getBytesLoaded getBytesTotal getPan getTransform getVolume loadSound setPan setTransform setVolume "
     "start stop duration position"},
    {"SharedObject.prototype", "clear flush getSize data"},
    {"SharedObject", "getLocal"},
    {"flash", "display geom net external"},
    {"flash.display", "BitmapData"},
    {"flash.geom", "ColorTransform Matrix Point Rectangle Transform"},
    {"flash.net", "FileReference FileReferenceList"},
    {"flash.external", "ExternalInterface"},
    {"flash.geom.Point.prototype", "add clone equals normalize offset subtract toString length x y"},
    {"flash.geom.Point", "distance interpolate polar"},
    {"flash.geom.Rectangle.prototype",
     "clone contains containsPoint containsRectangle equals inflate inflatePoint intersection intersects isEmpty "
     "offset offsetPoint setEmpty toString union bottom bottomRight height left right size top topLeft width x y"},
    {"flash.geom.Matrix.prototype",
     "clone concat createBox createGradientBox deltaTransformPoint identity invert rotate scale toString "
     "transformPoint translate a b c d tx ty"},
    {"flash.geom.ColorTransform.prototype",
     "concat toString alphaMultiplier alphaOffset blueMultiplier blueOffset greenMultiplier greenOffset redMultiplier "
     "redOffset rgb"},
    {"flash.geom.Transform.prototype",
     "colorTransform concatenatedColorTransform concatenatedMatrix matrix pixelBounds"},
    {"flash.display.BitmapData.prototype",
     "clone copyChannel copyPixels dispose draw getColorBoundsRect fillRect floodFill getPixel getPixel32 setPixel "
     "setPixel32 merge noise height transparent width rectangle"},
    {"flash.display.BitmapData", "loadBitmap"},
    {"flash.net.FileReference.prototype",
     "addListener removeListener browse upload download cancel name size creationDate creator modificationDate type"},
    {"flash.net.FileReferenceList.prototype", "addListener removeListener browse fileList"},
    {"flash.external.ExternalInterface", "__resolve _jsQuoteString _escapeXML _unescapeXML"},
    {"PXExt",
     "__resolve command addAsset loadBitmapData saveBitmapData createBitmapData16 createBitmapDataFromFile "
     "setLoadImageSize doGC setClipRect disableFocusMoveByKey breakByWord clearThinLine bitmapDataDrawQuality "
     "noDelayLoadMovie cursorBlinkRate showCursorOfDynamicText frameRate cacheAsBitmapType WaterRipple"},
    {"PXExt.WaterRipple",
     "initParams setParam getParam begin end pause applyOnce stop oneRipple attenuation shape shapeLevel reflection "
     "extraCellsX extraCellsY speed heightmapShift heightmapMinX heightmapMinY heightmapMaxX heightmapMaxY "
     "refractionQuality maskable maskShape maskX maskY maskWidth maskHeight maskRadius"},
    {"XMLNode.prototype",
     "appendChild cloneNode getNamespaceForPrefix getPrefixForNamespace hasChildNodes insertBefore removeNode toString "
     "attributes childNodes firstChild lastChild localName namespaceURI nextSibling nodeName nodeType nodeValue "
     "parentNode prefix previousSibling"},
    {"XML.prototype",
     "addRequestHeader createElement createTextNode getBytesLoaded getBytesTotal load parseXML send sendAndLoad "
     "toString onData idMap status type xmlDecl docTypeDecl contentType ignoreWhite"},
    {"System", "__resolve useCodepage"},
    {"ExtendedEvents", "__resolve"},
};

// Plays an empty movie for one step, so the member tables are those built for the first frame.
// Each case then resolves its path, splits its expected names and compares them with the object's
// own names.
TEST(ClassMembersTest, EachClassHasTheMembersItsDescriptionListsAndNoOthers) {
    fixture::ContentPlayer p;
    // An empty script gives the player nothing to add or remove, so only the built-in members are
    // present.
    ASSERT_EQ(p.open(script_content::movie("")), 0);
    p.step();
    // Every path in the table is resolved from this global object.
    ScriptObject* global = p.player()->runtime.global;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        ScriptObject* o = resolve(global, c.path);
        // ASSERT here ends the whole test at the first path that does not resolve, so the cases
        // after it go unchecked until that one passes.
        ASSERT_NE(o, nullptr);
        Names expected;
        std::istringstream names(c.names);
        // Extraction with `>>` skips whitespace, so only the names themselves go into `expected`.
        for (std::string name; names >> name;) expected.push_back(name);
        // Vector equality checks the count, each name and the order. One extra member, one missing
        // member, or the same names in a different registration order all fail the case.
        EXPECT_EQ(own_member_names(o), expected);
    }
}

}  // namespace
