// PNG encoding of a decoded-image record for a host's compression_encodeImage.
#pragma once

#include <cstdint>

#include "lumiq/hal.h"

// 1 with the PNG in *data (a block from host->memory_alloc, the engine frees it) and its length
// in *size; 0 when the record's pixels do not match its size or encoding failed.
uint8_t hostimage_encode_png(CLumiqHal* host, const _lqDecodedImage* image, uint8_t** data, uint32_t* size);
