// Glyph outlines into the 2-D rasteriser: a font path's elements appended to a raster path, so
// every text path that draws outlines builds its raster paths alike.
#pragma once

#include "text/quorl_raster.h"
#include "text/ynk_font_path.h"

// Appends every element of src (move, line, quadratic, cubic, close) to path. A failure of the
// path (no memory, a coordinate that is not finite) is the path's, as for its builders.
void ynk_outline_add(QuorlPath *path, const YNKFontPath *src);
