// The paragraph renderer. Drawing runs twice over the same steps: the first pass only gathers
// the band of the canvas that boxes and cluster pictures reach, the second paints into a canvas
// of just that band; the crop to the ink is then the same as over the whole canvas. Cluster
// pictures come from the glyph-mask cache, so the second pass finds them there (a picture the
// cache refused or lost is drawn again, with the same bytes).
#include "text/quorl_paragraph_render.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/quorl_checked.h"
#include "common/quorl_message.h"
#include "text/quorl_paragraph_render_internal.h"
#include "text/ynk_art_compose.h"
#include "text/ynk_glyph_cache.h"
#include "text/ynk_text_raster.h"

namespace {

const char kAllocation[] = "Paragraph image allocation or rendering failed";
const double kTolerance = 0.000000001;

// The last cluster design hashed and its hash, so a run of clusters with one design (and
// repeated renders of one paragraph) hash it once.
struct RecipeHash {
  int set;
  YNKTextDesign design;
  uint64_t hash;
} recipe_hash;

// The picture of a cluster the glyph cache refused, kept until the next one replaces it.
struct GlyphFor {
  QuorlImage transient;
} glyph_for;

uint64_t canvas_bytes = 0;

uint8_t byte_of(double v) {
  double r = std::round(v);
  if (!(r > 0)) return 0;
  return r > 255 ? 255 : (uint8_t)r;
}

// "Over" one premultiplied pixel onto another.
void over(uint8_t *dst, const uint8_t *src) {
  unsigned keep = 255u - src[3];
  for (int k = 0; k < 4; k++) dst[k] = (uint8_t)(src[k] + (keep * dst[k] + 127) / 255);
}

// The canvas, or while measuring only the band of it that painting reaches. Coordinates are
// canvas pixels; the band is [x0, x1) x [y0, y1).
struct Canvas {
  int painting;
  int64_t width, height;     // the whole canvas: (W + 2P) x (H + 2P)
  int64_t inner_w, inner_h;  // W x H, where boxes go, at (P, P)
  int64_t pad;
  int64_t x0, y0, x1, y1;
  uint8_t *pixels;  // the band's, rows of 4 x (x1 - x0) bytes, while painting
};

// Clips [x0, x1) x [y0, y1) to the canvas and, while measuring, joins it to the band.
void reach(Canvas *c, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 > c->width) x1 = c->width;
  if (y1 > c->height) y1 = c->height;
  if (x0 >= x1 || y0 >= y1) return;
  if (c->x0 >= c->x1) {
    c->x0 = x0, c->y0 = y0, c->x1 = x1, c->y1 = y1;
    return;
  }
  if (x0 < c->x0) c->x0 = x0;
  if (y0 < c->y0) c->y0 = y0;
  if (x1 > c->x1) c->x1 = x1;
  if (y1 > c->y1) c->y1 = y1;
}

uint8_t *pixel(Canvas *c, int64_t x, int64_t y) {
  if (x < c->x0 || x >= c->x1 || y < c->y0 || y >= c->y1) return nullptr;
  return c->pixels + ((size_t)(y - c->y0) * (size_t)(c->x1 - c->x0) + (size_t)(x - c->x0)) * 4;
}

struct Render {
  YNKFreetypeFont *face;
  const char *text;
  const char *language;
  const QuorlParagraphOptions *o;
  const YNKTextDesign *design;
  double d, F, L, oy;
  YNKFreetypeParagraph p;
  YNKTextDesign cluster_design;  // the design's style alone, at the chosen size and density
  YNKTextDesign current;         // the design of the cluster being drawn
  uint64_t current_tag, current_hash;
  int have_current;
  char *cluster;  // room for the longest cluster and a NUL
  Canvas canvas;
  char *err;
};

// A box of (x, y, w, h) points inside the W x H area, with the design's ramp from t0 to t1 and
// its alpha scaled by alpha.
void paint_box(Render *r, double x, double y, double w, double h, double t0, double t1, double alpha) {
  Canvas *c = &r->canvas;
  const double d = r->d;
  int64_t y0 = std::llround(d * y), y1 = std::llround(d * (y + h));
  int64_t x0 = std::llround(d * x), x1 = std::llround(d * (x + w));
  if (y1 < y0 + 1) y1 = y0 + 1;
  if (x1 < x0 + 1) x1 = x0 + 1;
  int64_t ry0 = y0 < 0 ? 0 : y0, ry1 = y1 > c->inner_h ? c->inner_h : y1;
  int64_t cx0 = x0 < 0 ? 0 : x0, cx1 = x1 > c->inner_w ? c->inner_w : x1;
  if (ry0 >= ry1 || cx0 >= cx1) return;
  if (!c->painting) {
    reach(c, cx0 + c->pad, ry0 + c->pad, cx1 + c->pad, ry1 + c->pad);
    return;
  }
  const YNKColor &top = r->design->style.top, &bottom = r->design->style.bottom;
  for (int64_t row = ry0; row < ry1; row++) {
    double t = t1 <= t0 ? t0 : t0 + (t1 - t0) * ((double)(row - y0) + 0.5) / (double)(y1 - y0);
    double a = (top.a + (bottom.a - top.a) * t) * alpha;
    double cr = top.r + (bottom.r - top.r) * t, cg = top.g + (bottom.g - top.g) * t,
           cb = top.b + (bottom.b - top.b) * t;
    uint8_t src[4] = {byte_of(255 * cr * a), byte_of(255 * cg * a), byte_of(255 * cb * a), byte_of(255 * a)};
    for (int64_t col = cx0; col < cx1; col++) {
      uint8_t *px = pixel(c, col + c->pad, row + c->pad);
      if (px != nullptr) over(px, src);
    }
  }
}

// A premultiplied RGBA picture with its top-left corner at canvas pixel (left, top).
void paint_picture(Render *r, const uint8_t *pixels, uint32_t w, uint32_t h, size_t stride, int64_t left,
                   int64_t top) {
  Canvas *c = &r->canvas;
  if (!c->painting) {
    reach(c, left, top, left + w, top + h);
    return;
  }
  // The part of the picture inside the band, then row by row. A clear source pixel leaves the
  // canvas as it is and an opaque one replaces it, exactly as "over" would.
  int64_t x0 = left > c->x0 ? left : c->x0, x1 = left + w < c->x1 ? left + w : c->x1;
  int64_t y0 = top > c->y0 ? top : c->y0, y1 = top + h < c->y1 ? top + h : c->y1;
  if (x0 >= x1 || y0 >= y1) return;
  for (int64_t y = y0; y < y1; y++) {
    const uint8_t *src = pixels + (size_t)(y - top) * stride + (size_t)(x0 - left) * 4;
    uint8_t *dst = pixel(c, x0, y);
    for (int64_t x = x0; x < x1; x++, src += 4, dst += 4) {
      if (src[3] == 0) continue;
      if (src[3] == 255) std::memcpy(dst, src, 4);
      else over(dst, src);
    }
  }
}

uint32_t run_flags(const QuorlParagraphOptions *o, uint32_t at, uint32_t *colour) {
  uint32_t flags = 0;
  for (uint32_t i = 0; i < o->run_count; i++) {
    const QuorlParagraphRun &run = o->runs[i];
    if (run.start <= at && at < run.end) {
      flags |= run.flags & 0xF;
      if (run.flags & QUORL_RUN_COLOR) *colour = run.flags;
    }
  }
  return flags;
}

uint64_t design_hash(const YNKTextDesign *design) {
  if (!recipe_hash.set || std::memcmp(&recipe_hash.design, design, sizeof *design) != 0) {
    std::memcpy(&recipe_hash.design, design, sizeof *design);
    recipe_hash.hash = ynk_glyph_key(QUORL_FNV64_BASIS, design, sizeof *design);
    recipe_hash.set = 1;
  }
  return recipe_hash.hash;
}

// Makes r->current the design for a cluster: synthetic italic and a run colour over the
// cluster design. tag names the variant, so neighbours with the same one keep it.
void choose_design(Render *r, int slanted, uint32_t colour) {
  uint64_t tag = (uint64_t)slanted | (uint64_t)colour << 1;
  if (r->have_current && tag == r->current_tag) return;
  std::memcpy(&r->current, &r->cluster_design, sizeof r->current);
  if (slanted) r->current.style.slant += 0.18;
  if (colour & QUORL_RUN_COLOR) {
    double a = r->design->style.top.a;
    YNKColor c = {(colour >> 24 & 0xFF) / 255.0, (colour >> 16 & 0xFF) / 255.0, (colour >> 8 & 0xFF) / 255.0, a};
    r->current.style.top = c;
    r->current.style.bottom = c;
    r->current.style.gradient_count = 0;
  }
  r->current_tag = tag;
  r->current_hash = design_hash(&r->current);
  r->have_current = 1;
}

bool blank(const char *s, uint32_t n) {
  for (uint32_t i = 0; i < n; i++)
    if (s[i] != ' ' && s[i] != '\t' && s[i] != '\r' && s[i] != '\n') return false;
  return true;
}

// The picture of one cluster: from the cache, else drawn (and stored, or kept as the transient
// picture). 1 with *entry set; 1 with *entry null to skip the cluster; 0 to fail the render.
int cluster_picture(Render *r, YNKFreetypeFont *dface, const char *cluster, uint32_t n, YNKGlyphEntry *entry,
                    int *have) {
  *have = 0;
  uint64_t id = (uint64_t)(uintptr_t)dface;
  const char *language = r->language != nullptr ? r->language : "";
  uint64_t key = ynk_glyph_key(QUORL_FNV64_BASIS, "cluster", 8);
  key = ynk_glyph_key(key, cluster, (size_t)n + 1);
  key = ynk_glyph_key(key, language, std::strlen(language) + 1);
  key = ynk_glyph_key(key, &r->current_hash, 8);
  key = ynk_glyph_key(key, &id, 8);
  const YNKGlyphEntry *hit = ynk_glyph_cache_get(key);
  if (hit != nullptr) {
    *entry = *hit;
    *have = 1;
    return 1;
  }
  YNKTextMetrics m;
  QuorlImage pic = {};
  const char *problem = nullptr;
  if (!ynk_freetype_measure(dface, cluster, r->language, &m, r->F)) {
    problem = "Paragraph glyph measurement failed";
  } else if (m.ink_width == 0 && m.ink_height == 0) {
    pic.pixels = static_cast<uint8_t *>(std::calloc(1, 4));
    if (pic.pixels == nullptr) problem = "Paragraph blank glyph allocation failed";
    pic.width = pic.height = 1;
    pic.stride = 4;
  } else {
    YNKTextMetrics drawn;
    if (!ynk_text_render_cluster(dface, cluster, r->language, &r->current, &pic, &drawn, r->err)) {
      problem = "";  // the raster's own message stands
    } else if (r->current.style.slant != 0 && drawn.ink_width > 0) {
      m.ink_x = drawn.ink_x;
      m.ink_width = drawn.ink_width;
    }
  }
  if (problem != nullptr) {
    if (problem[0] != '\0') quorl_message_fail(r->err, "%s", problem);
    if (dface == r->face && ynk_freetype_covers(r->face, cluster)) return 0;
    if (r->err != nullptr) r->err[0] = '\0';
    return 1;
  }
  YNKGlyphEntry value = {pic.pixels, pic.width, pic.height, 4, 0, 0, m, dface};
  const YNKGlyphEntry *stored = pic.stride == (uint64_t)pic.width * 4 ? ynk_glyph_cache_put(key, &value) : nullptr;
  if (stored != nullptr) {
    *entry = *stored;
  } else {
    ynk_text_image_free(&glyph_for.transient);
    glyph_for.transient = pic;
    *entry = value;
    entry->pixels = nullptr;  // read through the transient picture's stride below
  }
  *have = 1;
  return 1;
}

// Steps 8a to 8j for every cluster.
int draw_clusters(Render *r) {
  const QuorlParagraphOptions *o = r->o;
  const double F = r->F, d = r->d;
  for (uint32_t i = 0; i < r->p.count; i++) {
    const YNKParagraphCluster &cl = r->p.clusters[i];
    double base = r->oy + cl.baseline;
    if (o->scroll && (base < -F || base - 2 * F > o->height)) continue;
    if (blank(r->text + cl.start, cl.length)) continue;
    uint32_t colour = 0;
    uint32_t flags = o->run_count > 0 ? run_flags(o, cl.start, &colour) : 0;
    YNKFreetypeFont *chosen = r->face;
    if ((flags & QUORL_RUN_CODE) && o->mono_face != nullptr) chosen = o->mono_face;
    else if ((flags & QUORL_RUN_BOLD) && o->bold_face != nullptr) chosen = o->bold_face;
    else if ((flags & QUORL_RUN_ITALIC) && o->italic_face != nullptr) chosen = o->italic_face;
    choose_design(r, (flags & QUORL_RUN_ITALIC) && chosen != o->italic_face, colour);
    if (flags & QUORL_RUN_STRIKE) paint_box(r, cl.x, base - 0.35 * F, cl.advance, std::fmax(0.07 * F, 1), 0, 1, 0.8);
    std::memcpy(r->cluster, r->text + cl.start, cl.length);
    r->cluster[cl.length] = '\0';
    YNKFreetypeFont *dface = ynk_freetype_cluster_face(chosen, r->cluster);
    if (dface == nullptr) continue;
    YNKGlyphEntry e;
    int have = 0;
    if (!cluster_picture(r, dface, r->cluster, cl.length, &e, &have)) return 0;
    if (!have) continue;
    const uint8_t *pixels = e.pixels;
    size_t stride = (size_t)e.width * 4;
    if (pixels == nullptr) {
      pixels = glyph_for.transient.pixels;
      stride = (size_t)glyph_for.transient.stride;
    }
    double gx, gy;
    quorl_paragraph_glyph_origin(&cl, &e.metrics, &gx, &gy, e.width / d, e.height / d);
    int64_t left = r->canvas.pad + std::llround(d * gx), top = r->canvas.pad + std::llround(d * (r->oy + gy));
    paint_picture(r, pixels, e.width, e.height, stride, left, top);
  }
  return 1;
}

// Boxes over the lines from one caret to another (selection and composing run).
struct Span {
  double sx, sy, ex, ey, h;
};

int span_of(Render *r, uint32_t start, uint32_t end, Span *s) {
  return quorl_paragraph_caret_box(&r->p, r->text, start, &s->sx, &s->sy, &s->h, r->F) &&
         quorl_paragraph_caret_box(&r->p, r->text, end, &s->ex, &s->ey, &s->h, r->F);
}

int paint_all(Render *r) {
  const QuorlParagraphOptions *o = r->o;
  const double F = r->F;
  size_t length = std::strlen(r->text);
  if (o->editing && o->selection_start < o->selection_end) {
    if (o->selection_end > length) return quorl_message_fail(r->err, "Selection runs past the text");
    Span s;
    if (!span_of(r, o->selection_start, o->selection_end, &s))
      return quorl_message_fail(r->err, "Selection does not land on cluster boundaries");
    for (double y = s.sy; y <= s.ey + kTolerance && s.h > 0; y += s.h) {
      double left = y <= s.sy + kTolerance ? s.sx : 0;
      double right = y >= s.ey - kTolerance ? s.ex : o->width;
      if (right <= left) right = left + 0.25 * F;
      paint_box(r, left, r->oy + y, right - left, s.h, 0, 0, 0.32);
    }
  }
  for (uint32_t i = 0; i < r->p.count && o->run_count > 0; i++) {
    const YNKParagraphCluster &cl = r->p.clusters[i];
    uint32_t colour = 0;
    if (run_flags(o, cl.start, &colour) & QUORL_RUN_CODE)
      paint_box(r, cl.x, r->oy + cl.baseline - F, cl.advance, r->L, 0, 1, 0.1);
  }
  if (!draw_clusters(r)) return 0;
  if (!o->editing) return 1;
  const double T = std::fmax(1 / r->d, 0.06 * F);
  if (o->composing_start < o->composing_end) {
    if (o->composing_end > length) return quorl_message_fail(r->err, "Composing run runs past the text");
    Span s;
    if (!span_of(r, o->composing_start, o->composing_end, &s))
      return quorl_message_fail(r->err, "Composing run does not land on cluster boundaries");
    for (double y = s.sy; y <= s.ey + kTolerance && s.h > 0; y += s.h) {
      double left = y <= s.sy + kTolerance ? s.sx : 0;
      double right = y >= s.ey - kTolerance ? s.ex : o->width;
      if (right > left) paint_box(r, left, r->oy + y + s.h - T, right - left, T, 1, 1, 1);
    }
  }
  if (!o->caret_hidden) {
    double x, y, h;
    if (!quorl_paragraph_caret_box(&r->p, r->text, o->caret, &x, &y, &h, F))
      return quorl_message_fail(r->err, "Caret does not land on a cluster boundary");
    paint_box(r, x, r->oy + y, T, h, 0, 1, 1);
  }
  return 1;
}

// The crop of the band to its ink into *out; the 1 x 1 corner of the canvas when it has none.
int crop(Render *r, QuorlImage *out, QuorlParagraphMetrics *metrics) {
  Canvas *c = &r->canvas;
  int64_t bx0 = c->x1, by0 = c->y1, bx1 = c->x0, by1 = c->y0;
  for (int64_t y = c->y0; y < c->y1; y++) {
    const uint8_t *row = pixel(c, c->x0, y);
    int64_t first = -1, last = -1;
    for (int64_t x = c->x0; x < c->x1; x++, row += 4) {
      if (row[3] == 0) continue;
      if (first < 0) first = x;
      last = x;
    }
    if (first < 0) continue;
    if (first < bx0) bx0 = first;
    if (last + 1 > bx1) bx1 = last + 1;
    if (y < by0) by0 = y;
    by1 = y + 1;
  }
  QuorlImage img = {};
  if (bx0 >= bx1) {
    bx0 = by0 = 0;
    bx1 = by1 = 1;
    img.pixels = static_cast<uint8_t *>(std::calloc(1, 4));
  } else {
    size_t w = (size_t)(bx1 - bx0), h = (size_t)(by1 - by0);
    img.pixels = static_cast<uint8_t *>(std::malloc(w * h * 4));
    for (size_t y = 0; img.pixels != nullptr && y < h; y++)
      std::memcpy(img.pixels + y * w * 4, pixel(c, bx0, by0 + (int64_t)y), w * 4);
  }
  if (img.pixels == nullptr) return quorl_message_fail(r->err, kAllocation);
  img.width = (uint32_t)(bx1 - bx0);
  img.height = (uint32_t)(by1 - by0);
  img.stride = (uint64_t)img.width * 4;
  *out = img;
  metrics->ink_x = (double)(bx0 - c->pad) / r->d;
  metrics->ink_y = (double)(by0 - c->pad) / r->d;
  metrics->ink_width = (double)img.width / r->d;
  metrics->ink_height = (double)img.height / r->d;
  return 1;
}

int render(Render *r, QuorlImage *out, QuorlParagraphMetrics *metrics) {
  const QuorlParagraphOptions *o = r->o;
  QuorlParagraphMetrics m;
  if (!quorl_paragraph_layout(r->face, r->text, r->language, o, &r->p, &m, r->err)) return 0;
  r->F = m.font_size;
  r->L = r->p.line_height;
  if (m.overflow && !o->scroll) return quorl_message_fail(r->err, "Paragraph exceeds box at minimum font size");
  r->oy = o->scroll ? -o->scroll_y : 0;

  std::memset(&r->cluster_design, 0, sizeof r->cluster_design);
  r->cluster_design.style = r->design->style;
  r->cluster_design.width_scale = 1;
  r->cluster_design.style.font_size = r->F;
  r->cluster_design.style.density = r->d;
  const YNKArtStyle &st = r->design->style;
  unsigned pad = 0;
  if (!o->scroll && (st.blur > 0 || st.shadow.a > 0 || st.shadow_blur > 0))
    pad = ynk_text_effect_pad(&r->cluster_design);

  uint32_t longest = 0;
  for (uint32_t i = 0; i < r->p.count; i++)
    if (r->p.clusters[i].length > longest) longest = r->p.clusters[i].length;
  r->cluster = static_cast<char *>(std::malloc((size_t)longest + 1));
  if (r->cluster == nullptr) return quorl_message_fail(r->err, kAllocation);

  Canvas *c = &r->canvas;
  c->inner_w = (int64_t)std::ceil(r->d * o->width);
  c->inner_h = (int64_t)std::ceil(r->d * o->height);
  c->pad = pad;
  c->width = c->inner_w + 2 * (int64_t)pad;
  c->height = c->inner_h + 2 * (int64_t)pad;
  if (!paint_all(r)) return 0;
  if (c->x0 < c->x1) {
    uint64_t bytes = 0;
    if (!quorl_size_mul((uint64_t)(c->x1 - c->x0) * (uint64_t)(c->y1 - c->y0), 4, &bytes))
      return quorl_message_fail(r->err, kAllocation);
    c->pixels = static_cast<uint8_t *>(std::calloc((size_t)bytes, 1));
    if (c->pixels == nullptr) return quorl_message_fail(r->err, kAllocation);
    canvas_bytes = bytes;
    c->painting = 1;
    if (!paint_all(r)) return 0;
  }
  if (!crop(r, out, &m)) return 0;
  *metrics = m;
  return 1;
}

}  // namespace

void quorl_paragraph_glyph_origin(const YNKParagraphCluster *cluster, const YNKTextMetrics *metrics, double *x,
                                  double *y, double w, double h) {
  if (cluster == nullptr || metrics == nullptr || x == nullptr || y == nullptr) return;
  *x = cluster->x + metrics->ink_x - (w - metrics->ink_width) / 2;
  *y = cluster->baseline - metrics->ink_y + (h - metrics->ink_height) / 2 - h;
}

int quorl_paragraph_render(YNKFreetypeFont *face, const char *text, const char *language,
                           const QuorlParagraphOptions *options, const YNKTextDesign *design, QuorlImage *out,
                           QuorlParagraphMetrics *metrics, char *err, double d) {
  if (design == nullptr || out == nullptr || metrics == nullptr || !std::isfinite(d) ||
      d < QUORL_PARAGRAPH_DENSITY_MIN || d > QUORL_PARAGRAPH_DENSITY_MAX)
    return quorl_message_fail(err, "Invalid paragraph render");
  char own[QUORL_MESSAGE_SIZE];
  Render *r = static_cast<Render *>(std::calloc(1, sizeof(Render)));
  if (r == nullptr) return quorl_message_fail(err, kAllocation);
  r->face = face;
  r->text = text;
  r->language = language;
  r->o = options;
  r->design = design;
  r->d = d;
  r->err = err != nullptr ? err : own;
  r->err[0] = '\0';
  canvas_bytes = 0;
  int ok = render(r, out, metrics);
  if (!ok && r->err[0] == '\0') quorl_message_fail(r->err, kAllocation);
  if (ok) r->err[0] = '\0';
  ynk_freetype_paragraph_free(&r->p);
  std::free(r->cluster);
  std::free(r->canvas.pixels);
  std::free(r);
  return ok;
}

int quorl_paragraph_render_document(YNKFreetypeFont *face, const QuorlParagraphDocument *document, QuorlImage *out,
                                    QuorlParagraphMetrics *metrics, char *err, double d) {
  if (document == nullptr) return quorl_message_fail(err, "Missing paragraph document");
  return quorl_paragraph_render(face, document->text, document->language, &document->options, &document->design,
                                out, metrics, err, d);
}

uint64_t quorl_paragraph_render_canvas_bytes(void) { return canvas_bytes; }
