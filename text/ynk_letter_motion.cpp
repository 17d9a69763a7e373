// Letter motion: phase 2.1 k, the wave's angle, the taper's scale and the offsets, with the first
// letter transform (among those in use) that names the letter.
#include "text/ynk_letter_motion.h"

#include <cmath>

YNKLetterMotion ynk_letter_motion(const YNKArtStyle *style, uint32_t k, uint32_t n) {
  YNKLetterMotion m = {0, 1, 0, 0};
  if (style == nullptr) return m;
  const YNKLetterTransform *t = nullptr;
  uint32_t count = style->transform_count < YNK_ART_TRANSFORMS_MAX ? style->transform_count : YNK_ART_TRANSFORMS_MAX;
  for (uint32_t i = 0; i < count && t == nullptr; i++)
    if (style->transforms[i].index == k) t = &style->transforms[i];
  double p = 2.1 * k;
  double size = style->font_size;
  m.angle = style->rotation * std::sin(p + 0.4) + (t != nullptr ? t->rotation_degrees * M_PI / 180 : 0);
  double along = n < 2 ? 0.5 : (double)k / (double)(n - 1);
  m.scale = 1 + style->taper * (0.5 - along);
  m.ox = (t != nullptr ? t->x : 0) + size * (style->tracking * k + style->spacing_rhythm * std::sin(p));
  m.oy = -(t != nullptr ? t->y : 0) + size * style->bounce * std::sin(p);
  return m;
}
