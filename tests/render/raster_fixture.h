// A heap, runtime context and rasterizer for render tests, with helpers that build solid paints
// and straight edges the way the path geometry will.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "render/raster_paint.h"
#include "render/rasterizer.h"
#include "render/render_pools.h"
#include "runtime/heap.h"
#include "runtime/runtime_context.h"

class RasterFixture {
public:
    explicit RasterFixture(size_t heap_bytes = 8u << 20) : block_(heap_bytes + 16) {
        auto addr = reinterpret_cast<uintptr_t>(block_.data());
        void* aligned = reinterpret_cast<void*>((addr + 15) & ~uintptr_t{15});
        heap_ = heap_init(aligned, heap_bytes);
        runtime_context_init(&context_, heap_);
        raster_ = raster_create_with_runtime(nullptr, &context_);
    }
    ~RasterFixture() {
        paint_nodes_free(&paints_);
        edges_recycle(&edges_);
        raster_destroy(raster_);
        pools_free(&context_);
    }
    RasterFixture(const RasterFixture&) = delete;
    RasterFixture& operator=(const RasterFixture&) = delete;

    Rasterizer* r() { return raster_; }
    RuntimeContext* cx() { return &context_; }
    Edge*& edges() { return edges_; }
    RasterPaint*& paints() { return paints_; }
    // Adds the fixture's edges with its paints, unclipped, and runs the pass.
    void draw() {
        raster_add_edges(r(), edges_, paints_, nullptr);
        rasterize_pass(r());
    }

    // A solid paint with a straight colour, on the fixture's paint list.
    RasterPaint* solid(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha = 255, uint16_t order = 1) {
        RasterPaint* p = paint_node_new(&paints_, &context_, raster_, order);
        if (p == nullptr) return nullptr;
        p->color = Color16{red, green, blue, alpha};
        paint_setup_solid(p, nullptr);
        return p;
    }

    // One straight edge from a to b (sub-pixels), oriented top to bottom; nothing when flat.
    void line(Edge** list, int32_t ax, int32_t ay, int32_t bx, int32_t by, RasterPaint* paint,
              uint8_t kind = EDGE_KIND_WINDING, RasterPaint* second = nullptr) {
        if (ay == by) return;
        int8_t dir = 1;
        if (ay > by) {
            std::swap(ax, bx);
            std::swap(ay, by);
            dir = -1;
        }
        Edge* e = edge_new(list, &context_);
        ASSERT_NE(e, nullptr);
        edge_set_curve(e, ax, ay, (ax + bx) / 2, (ay + by) / 2, bx, by, 1);
        e->first_fill = paint != nullptr ? paint->index : 0;
        e->second_fill = second != nullptr ? second->index : 0;
        e->kind = kind;
        e->direction = dir;
    }
    // Rectangle outline, clockwise on screen, as path_add_rect builds it.
    void rect(Edge** list, int32_t x0, int32_t y0, int32_t x1, int32_t y1, RasterPaint* paint,
              uint8_t kind = EDGE_KIND_WINDING) {
        line(list, x0, y0, x1, y0, paint, kind);
        line(list, x1, y0, x1, y1, paint, kind);
        line(list, x1, y1, x0, y1, paint, kind);
        line(list, x0, y1, x0, y0, paint, kind);
    }

private:
    std::vector<uint8_t> block_;
    EngineHeap* heap_ = nullptr;
    RuntimeContext context_{};
    Rasterizer* raster_ = nullptr;
    Edge* edges_ = nullptr;
    RasterPaint* paints_ = nullptr;
};
