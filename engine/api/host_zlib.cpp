#include "api/host_zlib.h"

#include "lumiq/hal.h"
#include "player/codec_libraries.h"

namespace {

// zlib asks for items x size bytes; the host's allocator takes a 32-bit count, so a product that
// does not fit is refused instead of wrapping to a smaller block.
voidpf hostzlib_alloc(voidpf opaque, uInt items, uInt size) {
    const uint64_t bytes = uint64_t{items} * size;
    if (bytes == 0 || bytes > UINT32_MAX) return Z_NULL;
    return static_cast<CLumiqHal*>(opaque)->memory_alloc(static_cast<uint32_t>(bytes));
}

void hostzlib_free(voidpf opaque, voidpf block) { static_cast<CLumiqHal*>(opaque)->memory_free(block); }

}  // namespace

uint8_t hostzlib_inflate(CLumiqHal* host, const uint8_t* source, uint32_t source_length, uint8_t* destination,
                         uint32_t* length) {
    if (source == nullptr || length == nullptr || (destination == nullptr && *length != 0)) return 0;
    const ZlibEntries* zlib = codec_zlib();
    if (zlib == nullptr) return 0;
    z_stream stream{};
    if (host != nullptr) {
        stream.zalloc = hostzlib_alloc;
        stream.zfree = hostzlib_free;
        stream.opaque = host;
    }
    if (zlib->inflateInit2_(&stream, 15, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK) return 0;
    stream.next_in = const_cast<Bytef*>(source);
    stream.avail_in = source_length;
    stream.next_out = destination;
    stream.avail_out = *length;
    const int result = zlib->inflate(&stream, Z_FINISH);
    const uLong produced = stream.total_out;
    zlib->inflateEnd(&stream);
    // With Z_FINISH, anything short of the stream's end (output full, input cut short) comes back
    // as an error, so only the end of the stream is a complete result.
    if (result != Z_STREAM_END) return 0;
    *length = static_cast<uint32_t>(produced);
    return 1;
}
