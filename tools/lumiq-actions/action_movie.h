// One action block as a movie: a SWF of the given version whose only frame runs the block
// (DoAction), so a block plays on a real player through the production wiring, with a real root
// clip "_level0".
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The whole file: header (stage 0 x 0, 12 frames per second, one frame), DoAction with `code`,
// ShowFrame, End. Empty when the block is too long for one tag.
std::vector<uint8_t> action_movie(const uint8_t* code, size_t size, uint8_t version);
