// The compression and image libraries the engine decodes with: zlib (compressed movies and
// lossless bitmaps), libpng and libjpeg (image data), LZO and UCL (the "LO" and "UC" bitmap
// containers). Each is opened on the first content that needs it rather than by the program's
// loader: most movies hold none of these, and every library mapped and relocated before main
// costs each start of a player program, whatever it plays.
//
// This file is their one owner: a library is opened once per process, its entries bound by name,
// and closed when the process ends. A library that cannot be opened, or lacks an entry, gives
// null; the decoder that needed it fails as it does for data it cannot read, and the reason is
// written once to standard error.
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <lzo/lzo1x.h>
#include <png.h>
#include <ucl/ucl.h>
#include <zlib.h>

#define LUMIQ_ZLIB_ENTRIES(X) \
    X(inflateInit2_)          \
    X(inflate)                \
    X(inflateEnd)             \
    X(crc32)

#define LUMIQ_PNG_ENTRIES(X)            \
    X(png_image_begin_read_from_memory) \
    X(png_image_finish_read)            \
    X(png_image_free)                   \
    X(png_create_write_struct)          \
    X(png_create_info_struct)           \
    X(png_destroy_write_struct)         \
    X(png_set_longjmp_fn)               \
    X(png_set_write_fn)                 \
    X(png_get_io_ptr)                   \
    X(png_set_IHDR)                     \
    X(png_write_info)                   \
    X(png_write_row)                    \
    X(png_write_end)

#define LUMIQ_JPEG_ENTRIES(X)      \
    X(jpeg_std_error)              \
    X(jpeg_CreateDecompress)       \
    X(jpeg_destroy_decompress)     \
    X(jpeg_abort_decompress)       \
    X(jpeg_read_header)            \
    X(jpeg_calc_output_dimensions) \
    X(jpeg_start_decompress)       \
    X(jpeg_read_scanlines)         \
    X(jpeg_finish_decompress)      \
    X(jpeg_resync_to_restart)

#define LUMIQ_LZO_ENTRIES(X) \
    X(__lzo_init_v2)         \
    X(lzo1x_decompress_safe)

#define LUMIQ_UCL_ENTRIES(X) \
    X(__ucl_init2)           \
    X(ucl_nrv2e_decompress_safe_8)

#define LUMIQ_CODEC_ENTRY(name) decltype(&::name) name = nullptr;
struct ZlibEntries {
    LUMIQ_ZLIB_ENTRIES(LUMIQ_CODEC_ENTRY)
};
struct PngEntries {
    LUMIQ_PNG_ENTRIES(LUMIQ_CODEC_ENTRY)
};
struct JpegEntries {
    LUMIQ_JPEG_ENTRIES(LUMIQ_CODEC_ENTRY)
};
// LZO and UCL come with their start-up check passed (lzo_init, ucl_init).
struct LzoEntries {
    LUMIQ_LZO_ENTRIES(LUMIQ_CODEC_ENTRY)
};
struct UclEntries {
    LUMIQ_UCL_ENTRIES(LUMIQ_CODEC_ENTRY)
};
#undef LUMIQ_CODEC_ENTRY

// Each opens its library on the first call (any thread) and returns the same entries ever after;
// null when the library cannot be used.
const ZlibEntries* codec_zlib();
const PngEntries* codec_png();
const JpegEntries* codec_jpeg();
const LzoEntries* codec_lzo();
const UclEntries* codec_ucl();
