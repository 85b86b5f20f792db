// Masking of one cached bitmap by another (setMask between two cacheAsBitmap instances): the
// target's render copy becomes its pixels with the mask's alpha multiplied in.
#pragma once

#include <cstdint>

#include "player/bitmap_character.h"
#include "player/record_reader.h"
#include "runtime/geometry.h"

struct lqCore;

// Both bitmaps hold 0xAARRGGBB words with straight alpha in their data; positions are canvas
// pixels. The target's render copy becomes a premultiplied 32-bit copy where pixels outside the
// mask are transparent. mask_cx scales and offsets the mask's alpha. cx is the target's colour
// transform (not applied to the stored pixels). 1 done; 0 when the copy cannot be allocated or
// either bitmap is not a 32-bit bitmap with pixels.
int bitmap_apply_alpha_mask(BitmapCharacter* target, const BitmapCharacter* mask, Point32 target_pos, Point32 mask_pos,
                            const CxForm* cx, const CxForm* mask_cx, lqCore* player);
