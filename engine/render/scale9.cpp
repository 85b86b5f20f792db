#include "render/scale9.h"

#include "render/clip_properties.h"
#include "render/drawing_state.h"

namespace {

// Scales from content-sized ratios are kept inside the 16.16 range.
Fixed16 to_fixed(double v) {
    if (!(v < 2.0e9)) return static_cast<Fixed16>(2000000000);
    if (!(v > -2.0e9)) return static_cast<Fixed16>(-2000000000);
    return static_cast<Fixed16>(v);
}

// a x b (16.16) computed wide enough for any two 33-bit factors, saturated to 32 bits.
int32_t mul_wide(int64_t a, int64_t b) {
    const __int128 p = (static_cast<__int128>(a) * b) >> 16;
    return p > INT32_MAX ? INT32_MAX : p < INT32_MIN ? INT32_MIN : static_cast<int32_t>(p);
}

// One axis. lo, hi: the grid's edges; total: the content's extent along the axis; screen: the
// on-screen scale relative to 1:1 (16.16); u: 1:1 in sub-pixels per twip (16.16).
void prepare_axis(int32_t lo, int32_t hi, int32_t total, Fixed16 screen, Fixed16 u, Fixed16 scale[3], int32_t offset[3],
                  uint8_t* mapped) {
    const int64_t G = static_cast<int64_t>(hi) - lo;
    // A grid without extent along the axis has no centre to stretch: the axis keeps the plain
    // scale of the matrix (the caller's), instead of dividing by zero.
    if (G <= 0 || total <= 0) {
        *mapped = 0;
        return;
    }
    *mapped = 1;
    const int64_t Ts = (static_cast<int64_t>(total) * screen) >> 16;
    const double k = static_cast<double>(G - total + Ts) / static_cast<double>(G);
    if (k >= 0) {
        const Fixed16 ku = to_fixed(k * u);
        scale[0] = u;
        scale[1] = ku;
        scale[2] = u;
        offset[0] = 0;
        offset[1] = mul_wide(lo, int64_t{u} - ku);
        offset[2] = mul_wide(G, int64_t{ku} - u);
    } else {
        const int64_t border = static_cast<int64_t>(total) - G;
        const double kb = border > 0 ? static_cast<double>(Ts) / static_cast<double>(border) : 0.0;
        const Fixed16 kbu = to_fixed(kb * u);
        scale[0] = kbu;
        scale[1] = 0;
        scale[2] = kbu;
        offset[0] = 0;
        offset[1] = mul_wide(lo, kbu);
        offset[2] = mul_wide(-G, kbu);
    }
}

}  // namespace

bool scale9_prepare(const DisplayObject* obj, const AffineMatrix& matrix, uint8_t quality, Scale9Map* map) {
    if (obj == nullptr || obj->drawing_state == nullptr || obj->drawing_state->grid_set == 0) return false;
    const uint8_t q = quality > 2 ? 2 : quality;
    map->grid = obj->drawing_state->scale9_grid;
    map->matrix = matrix;
    const Fixed16 u = static_cast<Fixed16>(3276u << q);
    BoundsRect b;
    if (!clip_subtree_bounds(obj, false, &b)) b = BoundsRect{0, 0, 0, 0};
    const Fixed16 sx = to_fixed(static_cast<double>(obj->device_matrix.a >> q) * 20);
    const Fixed16 sy = to_fixed(static_cast<double>(obj->device_matrix.d >> q) * 20);
    // The content's extent (the grid's formulas take the total as a width).
    const int64_t w = static_cast<int64_t>(b.xmax) - b.xmin;
    const int64_t h = static_cast<int64_t>(b.ymax) - b.ymin;
    prepare_axis(map->grid.xmin, map->grid.xmax, w > INT32_MAX ? INT32_MAX : static_cast<int32_t>(w), sx, u,
                 map->scale_x, map->offset_x, &map->mapped_x);
    prepare_axis(map->grid.ymin, map->grid.ymax, h > INT32_MAX ? INT32_MAX : static_cast<int32_t>(h), sy, u,
                 map->scale_y, map->offset_y, &map->mapped_y);
    return true;
}

uint32_t scale9_map_point(const Scale9Map* map, Point32 p, AffineMatrix* zone) {
    *zone = map->matrix;
    const int zx = p.x <= map->grid.xmin ? 0 : p.x < map->grid.xmax ? 1 : 2;
    const int zy = p.y <= map->grid.ymin ? 0 : p.y < map->grid.ymax ? 1 : 2;
    if (map->mapped_x != 0) {
        zone->a = map->scale_x[zx];
        zone->b = 0;
        zone->tx = static_cast<int32_t>(static_cast<uint32_t>(zone->tx) + static_cast<uint32_t>(map->offset_x[zx]));
    }
    if (map->mapped_y != 0) {
        zone->d = map->scale_y[zy];
        zone->c = 0;
        zone->ty = static_cast<int32_t>(static_cast<uint32_t>(zone->ty) + static_cast<uint32_t>(map->offset_y[zy]));
    }
    return (SCALE9_LEFT << zx) | (SCALE9_TOP << zy);
}

uint32_t scale9_shape_hook(void*, const void* grid, Point32 point, AffineMatrix* zone_matrix) {
    return scale9_map_point(static_cast<const Scale9Map*>(grid), point, zone_matrix);
}
