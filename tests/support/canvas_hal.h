// A host whose canvas is the test's own: the production wiring makes the stage's view on it, so a
// test reads the pixels a frame left.
#pragma once

#include <cstdint>

#include "lumiq/hal.h"
#include "platform/canvas.h"

template <class Hal>
class CanvasHalOf : public Hal {
public:
    void canvas_get(_lqCanvas* canvas) override {
        const platform::Canvas565& c = buffer.canvas();
        canvas->width = static_cast<uint16_t>(c.width);
        canvas->height = static_cast<uint16_t>(c.height);
        canvas->pixels = c.pixels;
        canvas->stride = static_cast<uint16_t>(c.stride);
        canvas->format = LQ_CANVAS_RGB565;
    }
    platform::CanvasBuffer565 buffer;
};
