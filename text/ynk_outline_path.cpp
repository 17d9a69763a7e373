// Glyph outlines into raster paths: one element at a time, by verb.
#include "text/ynk_outline_path.h"

// Replays the font path onto the raster path in source order, reading as many points as each verb
// needs: one for a move or line, two for a quadratic, three for a cubic, none for a close.
void ynk_outline_add(QuorlPath *path, const YNKFontPath *src) {
  for (uint32_t i = 0; i < src->count; i++) {
    const YNKPathElement &e = src->elements[i];
    const YNKPoint *p = e.points;
    switch (e.verb) {
      case YNK_PATH_MOVE: quorl_raster_path_move_to(path, p[0].x, p[0].y); break;
      case YNK_PATH_LINE: quorl_raster_path_line_to(path, p[0].x, p[0].y); break;
      case YNK_PATH_QUAD: quorl_raster_path_quad_to(path, p[0].x, p[0].y, p[1].x, p[1].y); break;
      case YNK_PATH_CUBIC: quorl_raster_path_cubic_to(path, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y); break;
      case YNK_PATH_CLOSE: quorl_raster_path_close(path); break;
    }
  }
}
