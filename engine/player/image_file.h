// Image files: a whole file read through the host's file operations, decoded by the host's image
// decoder (JPEG, PNG or BMP, recognised by the host from the signature) into a BitmapData pixel
// store, and a store saved as PNG through the host's encoder with one script object in a pxSo
// chunk (player/png_chunk.h). Reading a file with a target object restores the object stored in
// its pxSo chunk into that target.
//
// Paths are the script's text: UTF-8 when the active version profile says so (converted to the
// device code page before the host sees them), else native text.
//
// Results follow the callers' script natives: 1 done, 0 not done; nothing here aborts the player.
#pragma once

#include <cstdint>

struct BitmapDataStore;
struct ScriptObject;
struct lqCore;

// Reads the whole file at `path` into a block from the host's memory_alloc (*buffer, *size; the
// caller frees it with host_free). 1 when the file was opened and read whole, else 0 with
// *buffer null. With `object`, every sound pxSo chunk of the data that holds a readable value
// store replaces the object's properties in turn (the last readable one wins); a chunk that does
// not read leaves them as they are.
int image_file_read(const char* path, uint8_t** buffer, uint32_t* size, ScriptObject* object, lqCore* player);

// Decodes the file into an existing store of format 18, 100 or 101, copying the overlap of the
// image and the store from the top left; the store's other pixels keep their values. 1 when
// pixels were copied. The caller marks the store changed. `decoded` and `written`, when given,
// receive the pixels the host decoded and those copied into the store (what the load cost).
int bitmap_load_image_into(BitmapDataStore* store, const char* path, ScriptObject* object, lqCore* player,
                           uint64_t* decoded = nullptr, uint64_t* written = nullptr);

// Makes the decoded image the pixels of an empty store of format 18, 100, 101 or 255 (automatic:
// 100 for an opaque image, else 101). 1 on success; on failure the store stays empty.
int bitmap_create_from_file(BitmapDataStore* store, const char* path, lqCore* player);

// Encodes the store through the host's compression_encodeImage and writes the PNG with `object`
// in a pxSo chunk. The encoder's first word points at an _lqDecodedImage describing the store
// (format 1 for 32-bit 0xAARRGGBB words, 0 for RGB565; width, height, pixels, byte size); the
// second at a uint8_t* and the third at a uint32_t that receive the PNG block, allocated with the
// host's memory_alloc, and its length. 1 when the file was written, 0 when the store has no
// pixels, encoding failed, or the file could not be written.
int bitmap_save_png(const BitmapDataStore* store, const char* path, ScriptObject* object, lqCore* player);

// Writes the PNG block to `path`, with `object` (when given and storable) serialised into a pxSo
// chunk placed before the first IEND; every other byte is written as given. An object whose
// store is empty writes the block unchanged, as does a block without an IEND the walk reaches.
// 1 when the whole file was written; 0 when it could not be opened, a write fell short, or the
// object measured non-empty but could not be serialised (nothing is created then).
int write_png_with_object(const char* path, const uint8_t* png, uint32_t png_size, ScriptObject* object,
                          lqCore* player);
