#include "render/diagnostic_overlay.h"

#include <cstdio>
#include <cstring>

#include "player/content_header.h"
#include "player/host_shims.h"
#include "player/player.h"
#include "render/stage_view.h"
#include "render/text_format.h"

namespace {

// The overlays' device font: the host's default face at 35 pixels, bold.
constexpr char kOverlayFace[] = "Unknown";
constexpr int16_t kOverlaySize = 35;
constexpr uint8_t kOverlayBold = 1;
// The version band reaches this far above and below the middle row; the frame-rate band is the
// top of the canvas.
constexpr int32_t kVersionHalfBand = 20;
constexpr int32_t kFpsBand = 50;

void draw_band(lqCore* player, void* font, const char* text, int32_t width, int32_t top, int32_t bottom) {
    HostTextDrawRequest request{};
    request.font = font;
    // The legacy callbacks take native text; the request carries its bytes.
    request.text = reinterpret_cast<const char16_t*>(text);
    request.length = static_cast<uint32_t>(std::strlen(text));
    request.x = 0;
    request.y = top;
    request.right = width;
    request.bottom = bottom;
    request.clip_left = 0;
    request.clip_top = top;
    request.clip_right = width;
    request.clip_bottom = bottom;
    // Opaque red stands out over the usual light and dark screens alike.
    request.red = 255;
    request.alpha = 255;
    host_draw_text_legacy(player, &request);
}

}  // namespace

void render_diagnostic_overlays(RenderView* view) {
    lqCore* player = view != nullptr ? view->player : nullptr;
    if (player == nullptr || (player->version_overlay == 0 && player->fps_overlay == 0)) return;
    // Only the older text callbacks draw the overlays: a host without them is not asked for a font.
    if (player->callbacks.draw_text == nullptr && player->callbacks.draw_text_w == nullptr) return;
    DeviceFontCache* cache = text_font_cache(player);
    const uint32_t slot = font_cache_get(cache, kOverlayFace, kOverlaySize, kOverlayBold, 0);
    void* font = font_cache_handle(cache, slot);
    if (font != nullptr) {
        const int32_t width = view->canvas.width;
        const int32_t middle = view->canvas.height / 2;
        if (player->version_overlay != 0) {
            draw_band(player, font, ENGINE_VERSION_TEXT, width, middle - kVersionHalfBand, middle + kVersionHalfBand);
        }
        if (player->fps_overlay != 0) {
            char rate[48];
            std::snprintf(rate, sizeof rate, "%.2f", static_cast<double>(host_frame_rate(player)));
            draw_band(player, font, rate, width, 0, kFpsBand);
        }
    }
    font_cache_release(cache, slot);
}
