// One-shot zlib inflate for the host: the body of the Windows CE host's compression_decodeZlib
// operation, which the engine uses for compressed content bodies and zlib-coded bitmap data.
#pragma once

#include <cstdint>

class CLumiqHal;

// Inflates one zlib-wrapped stream (window bits 15) from `source` into `destination`.
// `*length` is the destination's capacity on entry; on success it becomes the number of bytes
// produced and the answer is 1. Data that needs more room than the capacity, a truncated or
// damaged stream, or a failed allocation answers 0 and leaves `*length` untouched (the bytes
// already written to `destination` are then meaningless).
// The inflater's working memory comes from `host`'s memory_alloc and memory_free; with a null
// host, from zlib's own allocator.
uint8_t hostzlib_inflate(CLumiqHal* host, const uint8_t* source, uint32_t source_length, uint8_t* destination,
                         uint32_t* length);
