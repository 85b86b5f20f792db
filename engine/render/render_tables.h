// The renderer's entries in the display list's tables: how shapes, morph shapes, bitmaps and
// static text are drawn, how an instance's drawing-API state is freed and bounded, and the canvas
// query of the bitmap decoder's direct path. The tables are process-wide and constant once
// installed; the production wiring calls this once, and calling it again changes nothing.
#pragma once

void render_install_draw_tables();
