// The native-extension API: a host extends the script world with native functions and classes,
// and creates and inspects values, objects and arrays of a player, and reaches a few engine
// services. No function takes the engine lock: call them from inside native callbacks or while
// holding the host's lock. Objects handed out "with a reference" are released with
// PXSObject_unref; objects read out of values or other objects carry none.
#pragma once

#include <cstdint>

#include "lumiq/export.h"
#include "lumiq/hal.h"

struct PXSObject;  // a script object of the player

enum PXSValueType : uint32_t {
    PXS_UNDEFINED = 0,
    PXS_NULL = 1,
    PXS_STRING = 2,
    PXS_NUMBER = 3,
    PXS_BOOLEAN = 4,
    PXS_OBJECT = 5,
};

// A script value: the type and 8 bytes of payload (a string or object value holds one reference).
// Read it through the PXSValue_get* functions.
struct PXSValue {
    uint32_t type;
    uint64_t payload;
};

// The pixels of a BitmapData as a host reads them.
struct _PXSBitmap {
    uint16_t width;
    uint16_t height;
    void* pixels;
    uint8_t format;  // 0 32-bit, 1 32-bit with transparency, 2 RGB565
};

// A native body: `self` the this object, `values` the `count` arguments (the function object
// first when its flag bit 0 is set); set *result with PXSValue_set*, undefined when left alone.
typedef void (*PXSCallback)(lqCore* player, PXSObject* self, int32_t count, PXSValue* values, PXSValue* result);

// Flag of PXSFunction_setFlag: the function object itself comes as value 0.
constexpr uint32_t PXS_FUNCTION_PASS_SELF = 1;

extern "C" {

// --- Values (new values live in the engine heap; delete them) -------------------------------------------
LUMIQ_API PXSValue* PXSValue_new(lqCore* player);
LUMIQ_API PXSValue* PXSValue_newNull(lqCore* player);
LUMIQ_API PXSValue* PXSValue_newBoolean(bool value, lqCore* player);
LUMIQ_API PXSValue* PXSValue_newInt32(int32_t value, lqCore* player);
LUMIQ_API PXSValue* PXSValue_newNumber(double value, lqCore* player);
// Undefined for a null object.
LUMIQ_API PXSValue* PXSValue_newObject(PXSObject* object, lqCore* player);
// The text in the content's string encoding.
LUMIQ_API PXSValue* PXSValue_newString(const char* text, lqCore* player);
// `count` undefined values in one block (free with PXSValue_deleteArray).
LUMIQ_API PXSValue* PXSValue_newArray(int32_t count, lqCore* player);
LUMIQ_API void PXSValue_delete(PXSValue* value);
LUMIQ_API void PXSValue_deleteArray(PXSValue* values);
LUMIQ_API uint32_t PXSValue_getType(const PXSValue* value);
LUMIQ_API bool PXSValue_getBoolean(const PXSValue* value, lqCore* player);
LUMIQ_API int32_t PXSValue_getInt32(const PXSValue* value, lqCore* player);
LUMIQ_API double PXSValue_getNumber(const PXSValue* value, lqCore* player);
LUMIQ_API PXSObject* PXSValue_getObject(const PXSValue* value);
LUMIQ_API const char* PXSValue_getString(const PXSValue* value);
// 16.16 fixed point of a number (saturating); 0 for other types.
LUMIQ_API int32_t PXSValue_getFixed(const PXSValue* value);
LUMIQ_API void PXSValue_setBoolean(PXSValue* value, bool b);
LUMIQ_API void PXSValue_setInt32(PXSValue* value, int32_t n, lqCore* player);
LUMIQ_API void PXSValue_setNumber(PXSValue* value, double n);
LUMIQ_API void PXSValue_setNull(PXSValue* value);
LUMIQ_API void PXSValue_setUndefined(PXSValue* value);
LUMIQ_API void PXSValue_setObject(PXSValue* value, PXSObject* object);
LUMIQ_API void PXSValue_setString(PXSValue* value, const char* text, lqCore* player);

// --- Objects ------------------------------------------------------------------------------------------
// _global with a reference; null without content.
LUMIQ_API PXSObject* PXS_GetGlobalObject(lqCore* player);
// With a constructor: `new constructor(args...)`, the result when it is an object; without one a
// plain Object. With a reference; null on failure.
LUMIQ_API PXSObject* PXS_NewObject(lqCore* player, PXSObject* constructor, int32_t count, const PXSValue* args);
LUMIQ_API void PXSObject_ref(PXSObject* object);
LUMIQ_API void PXSObject_unref(PXSObject* object);
LUMIQ_API void PXSObject_setPrivateData(PXSObject* object, void* data);
LUMIQ_API void* PXSObject_getPrivateData(PXSObject* object);
LUMIQ_API int32_t PXSObject_hasProperty(PXSObject* object, const char* name);
// *out receives a copy with its own reference (release it with PXSValue_setUndefined).
LUMIQ_API int32_t PXSObject_getProperty(PXSObject* object, const char* name, PXSValue* out);
LUMIQ_API void PXSObject_setProperty(PXSObject* object, const char* name, const PXSValue* value);
// An own member; a name beginning "on" also clears that handler's event. 1 when deleted.
LUMIQ_API int32_t PXSObject_deleteProperty(PXSObject* object, const char* name);
LUMIQ_API int32_t PXSObject_callMethod(PXSObject* object, const char* name, int32_t count, const PXSValue* args,
                                       PXSValue* result);
LUMIQ_API PXSObject* PXSObject_getProto(PXSObject* object);
// "BitmapData", "MovieClip", "Array" or "Object".
LUMIQ_API const char* PXSObject_getClass(PXSObject* object);

// Called as the object's last reference goes (null removes it).
typedef void (*PXSFinalizeCallback)(lqCore* player, PXSObject* object);
LUMIQ_API void PXSObject_setFinalizeFunction(PXSObject* object, PXSFinalizeCallback callback);

// --- Functions and classes ------------------------------------------------------------------------------
// A native function stored as member `name` of `object` (a name beginning "on" also turns that
// event on); the function object with a reference, or null.
LUMIQ_API PXSObject* PXS_DefineFunction(lqCore* player, PXSObject* object, const char* name, PXSCallback callback);
// The same whose body runs for `new` only.
LUMIQ_API PXSObject* PXS_DefineClass(lqCore* player, PXSObject* object, const char* name, PXSCallback constructor);
LUMIQ_API void PXSFunction_setFlag(PXSObject* function, uint32_t bits, int32_t on);

// --- Arrays ---------------------------------------------------------------------------------------------
// At most 16384 elements; with a reference.
LUMIQ_API PXSObject* PXS_NewArray(lqCore* player, int32_t length);
LUMIQ_API int32_t PXS_IsObjectArray(PXSObject* object);
LUMIQ_API int32_t PXSArray_getLength(PXSObject* array);
LUMIQ_API void PXSArray_setLength(PXSObject* array, int32_t length);
// A new value (undefined past the end) the caller deletes; null for a non-array.
LUMIQ_API PXSValue* PXSArray_getValue(PXSObject* array, int32_t index);
// Into an existing element only.
LUMIQ_API void PXSArray_setValue(PXSObject* array, int32_t index, const PXSValue* value);

// --- Point and Rectangle (flash.geom, in pixels; twips inside, so values truncate toward zero) ----------
// {x, y} or null for (0, 0); with a reference.
LUMIQ_API PXSObject* PXS_NewPoint(lqCore* player, const int32_t* xy);
LUMIQ_API int32_t PXS_IsObjectPoint(PXSObject* object);
// {0, 0} for anything but a Point.
LUMIQ_API void PXSPoint_getPoint(PXSObject* point, int32_t* xy);
LUMIQ_API void PXSPoint_setPoint(PXSObject* point, const int32_t* xy);
// {x, y, width, height} or null for an empty rectangle at (0, 0); with a reference.
LUMIQ_API PXSObject* PXS_NewRect(lqCore* player, const int32_t* xywh);
LUMIQ_API int32_t PXS_IsObjectRect(PXSObject* object);
// Four zeros for anything but a Rectangle.
LUMIQ_API void PXSRect_getRect(PXSObject* rect, int32_t* xywh);
LUMIQ_API void PXSRect_setRect(PXSObject* rect, const int32_t* xywh);

// --- BitmapData ----------------------------------------------------------------------------------------
// New BitmapData objects, each with a reference (null without content or memory). A size that
// gives no pixel buffer (negative, wider than 65535, or over 2^31 bytes) gives an object without
// pixels, which every function below treats as nothing.
// 32-bit pixels 0xAARRGGBB: transparent keeps the fill's alpha (0 when its alpha byte is 0);
// opaque gives every pixel alpha 255.
LUMIQ_API PXSObject* PXS_NewBitmapData(lqCore* player, int32_t width, int32_t height, bool transparent, uint32_t fill);
// RGB565 pixels filled with 0xRRGGBB reduced to 5-6-5 bits; with a key, pixels of that RGB565
// value are drawn transparent.
LUMIQ_API PXSObject* PXS_NewBitmapData16(lqCore* player, int32_t width, int32_t height, uint32_t fill);
LUMIQ_API PXSObject* PXS_NewBitmapData16WithTransparentColor(lqCore* player, int32_t width, int32_t height,
                                                             uint32_t fill, uint16_t key);
// A BitmapData over the caller's pixels (rows directly after one another; format 2 RGB565, 1
// transparent and 0 opaque 32-bit), which the caller keeps alive and unchanged in place for as
// long as the object lives (tell changes with PXSBitmapData_invalidate). The key variant is for
// format 2 only.
LUMIQ_API PXSObject* PXS_NewBitmapDataFromBitmap(lqCore* player, const _PXSBitmap* bitmap);
LUMIQ_API PXSObject* PXS_NewBitmapDataFromBitmapWithTransparentColor(lqCore* player, const _PXSBitmap* bitmap,
                                                                     uint16_t key);
// A BitmapData with pixels.
LUMIQ_API int32_t PXS_IsObjectBitmapData(PXSObject* object);
// Its size, pixels and format; all fields 0 for anything else.
LUMIQ_API void PXSBitmapData_getBitmap(PXSObject* bitmap, _PXSBitmap* out);
// Size in pixels; 0 for anything else.
LUMIQ_API int32_t PXSBitmapData_getWidth(PXSObject* bitmap);
LUMIQ_API int32_t PXSBitmapData_getHeight(PXSObject* bitmap);
// The host changed the pixels (all, or {left, top, right, bottom}): clips showing them are redrawn.
LUMIQ_API void PXSBitmapData_invalidate(PXSObject* bitmap);
LUMIQ_API void PXSBitmapData_invalidateRect(PXSObject* bitmap, const int32_t* ltrb);
// Frees the pixels; clips stop showing them.
LUMIQ_API void PXSBitmapData_dispose(PXSObject* bitmap);
// Renders a BitmapData or a movie clip into the bitmap; `matrix` is {a, b, c, d, tx, ty} with the
// translation in pixels, or null for none.
LUMIQ_API void PXSBitmapData_draw(PXSObject* bitmap, PXSObject* source, const double* matrix);
// 0xRRGGBB (0 outside); setPixel keeps the pixel's alpha.
LUMIQ_API uint32_t PXSBitmapData_getPixel(PXSObject* bitmap, int32_t x, int32_t y);
LUMIQ_API void PXSBitmapData_setPixel(PXSObject* bitmap, int32_t x, int32_t y, uint32_t colour);
// A new BitmapData with a copy of the pixels, with a reference; null for anything else.
LUMIQ_API PXSObject* PXSBitmapData_clone(PXSObject* bitmap);
// Decodes the image file (native path) into the existing pixels, keeping size and format. 1 when
// pixels were copied.
LUMIQ_API int32_t PXSBitmapData_loadImage(PXSObject* bitmap, const char* native_path);
// Kept for hosts written against the device's engine; they do nothing here.
LUMIQ_API void PXSBitmapData_makeGLTexture(PXSObject* bitmap);
LUMIQ_API void PXSBitmapData_renderGL(PXSObject* bitmap);
// The bitmap shown as a new child of the clip at the script depth (negative: the next highest).
LUMIQ_API void PXSMovieClip_attachBitmap(PXSObject* clip, PXSObject* bitmap, int32_t depth);

// --- Movie clips and engine services ---------------------------------------------------------------------
// The root clip of a loaded movie with a reference, else null.
LUMIQ_API PXSObject* PXS_GetRootMovieClip(lqCore* player);
LUMIQ_API int32_t PXS_IsObjectMovieClip(PXSObject* object);
// Script depths (display depth less 16384); 0 for anything but a clip.
LUMIQ_API int32_t PXSMovieClip_getDepth(PXSObject* clip);
// One above the deepest child's script depth; 0 without children or below the script depths.
LUMIQ_API int32_t PXSMovieClip_getNextHighestDepth(PXSObject* clip);
// With the other clip, or to the script depth when `other` is null.
LUMIQ_API void PXSMovieClip_swapDepths(PXSObject* clip, PXSObject* other, int32_t depth);
// An empty child clip named `name` at the script depth (negative: the next highest); with a
// reference, or null.
LUMIQ_API PXSObject* PXSMovieClip_createEmptyMovieClip(PXSObject* clip, const char* name, int32_t depth);
// A text field named `name` at the script depth, its top-left corner at (x, y) and its size
// width x height, in pixels; with a text: that plain text in grey (204, 204, 204) of size 20,
// the field sized to it from the left. With a reference, or null.
LUMIQ_API PXSObject* PXSMovieClip_createTextField(PXSObject* clip, const char* name, int32_t depth, int32_t x,
                                                  int32_t y, int32_t width, int32_t height, const char* text);
// Only a clip a script placed (a parent clip and a script depth); others stay.
LUMIQ_API void PXSMovieClip_removeMovieClip(PXSObject* clip);
// _global.flash.external.ExternalInterface._enableEICallback(); and the function registered under
// `name` in its _callbacks, called with the arguments. Nothing when a step of the path is missing.
LUMIQ_API void PXS_EnableEICallback(lqCore* player);
LUMIQ_API void PXS_InvokeCallback(lqCore* player, const char* name, int32_t count, const PXSValue* args,
                                  PXSValue* result);
// The last key pressed; 255 without a loaded movie.
LUMIQ_API uint32_t PXS_GetLastPressedKey(lqCore* player);
LUMIQ_API uint32_t PXS_GetTickCount(lqCore* player);
LUMIQ_API void PXS_GetCanvas(lqCore* player, _lqCanvas* canvas);
// The whole stage is redrawn at the next render.
LUMIQ_API void PXS_InvalidateCanvas(lqCore* player);
// A whole file through the host's file operations, in a block from the host's allocator (free it
// with PXS_FreeFileContent); outputs 0 when it cannot be read.
LUMIQ_API void PXS_GetFileContent(lqCore* player, const char* native_path, uint8_t** data, uint32_t* size);
LUMIQ_API int32_t PXS_SetFileContent(lqCore* player, const char* native_path, const uint8_t* data, uint32_t size);
LUMIQ_API void PXS_FreeFileContent(lqCore* player, uint8_t* data, uint32_t size);
// Loaded texts are taken in the device code page (and converted for content of version 6 on).
LUMIQ_API void PXS_SetUseCodePage(lqCore* player, int32_t flag);
// Requests whose data can be read at once are served when they are made, not on a later step.
LUMIQ_API void PXS_SetNoDelayLoadMovie(lqCore* player, int32_t flag);
// A renderer of the host's, called with `data` in place of the engine's drawing whenever the
// stage changed; the whole canvas is then reported. Null removes it. Needs loaded content; the
// next content starts without one.
typedef void (*PXSRenderer)(lqCore* player, void* data);
LUMIQ_API void PXS_SetRenderer(lqCore* player, PXSRenderer renderer, void* data);
// The engine heap (for hosts that allocate from it), null without a player.
LUMIQ_API void* PXS_GetMemoryMgr(lqCore* player);

}  // extern "C"
