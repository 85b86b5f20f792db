// A movie the player stops as it plays its first frame: a sprite that places itself, so its
// display tree grows past the deepest nesting the player keeps.
#pragma once

#include <string>
#include <vector>

#include "contentwriter/swf_writer.h"

namespace program_test {

inline std::string SelfNestingMovie() {
    constexpr std::uint16_t kSprite = 1;
    swfout::SwfHeader header;
    header.version = 8;
    header.frame = {0, 480 * 20, 0, 640 * 20};
    swfout::TagWriter body(header.version);
    swfout::PlaceObject2 inner;
    inner.depth = 1;
    inner.character = kSprite;
    body.place_object2(inner).show_frame().end();
    swfout::SwfWriter movie(header);
    movie.set_background_color(255, 255, 255);
    movie.define_sprite(kSprite, 1, body);
    swfout::PlaceObject2 outer;
    outer.depth = 1;
    outer.character = kSprite;
    movie.place_object2(outer).show_frame().end();
    const std::vector<std::uint8_t> bytes = movie.finish();
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace program_test
