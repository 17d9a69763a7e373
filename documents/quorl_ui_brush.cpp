// Brush strokes: round dabs stamped along a path into a coverage mask, with tapering width and
// opacity, pressure, width wobble, jitter and paper grain from integer hashes, then a tent blur
// and an optional clip path.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "documents/quorl_ui_shapes_internal.h"

namespace {

constexpr size_t kPathBytes = 16384;     // "d" of a brush
constexpr int kDabs = 8192;              // dabs of one stroke
constexpr double kPathPoints = 100000;   // path length in points (x density in pixels)
constexpr double kDabArea = 32000000;    // summed dab boxes in points (x density squared)
// The two passes of the blur each read 2R + 1 taps per pixel, so the cost counted against this
// limit is w * h * (4R + 2). At R = 1 that is 6 taps a pixel.
constexpr double kSmoothTaps = 32000000; // weighted taps of the blur
// The weight table in qu_brush_smooth is sized for this radius, 2 * 16 + 1 entries, so the two
// numbers change together.
constexpr double kSmoothRadius = 16;     // blur radius in pixels

const char *const kWide = "the brush is wider than 4096 points with its variation and pressure";
const char *const kLong = "the path is longer than 100000 points";
const char *const kManyDabs = "the stroke takes more than 8192 dabs: a wider spacing, a shorter path or a second component";
const char *const kArea = "the dabs cover more than 32 million points' worth of pixels: a wider spacing or a thinner stroke";

// The values index kRows and BrushSettings::v, so their order must match the table. A start
// setting stands before its End, because read_settings takes the missing End from the value just
// stored, and kPressure stays last because that loop stops at it.
enum Setting {
  kWidth, kWidthEnd, kOpacity, kOpacityEnd, kSoftness, kSpacing, kJitter, kGrain, kSeed, kWidthVariation,
  kVariationPeriod, kSmooth, kPressure, kSettings
};

// The fallback of widthEnd and opacityEnd is NAN as a placeholder: read_settings puts the start
// value in its place, so a stroke without an End does not taper.
struct SettingRow {
  const char *name;
  double fallback, min, max;
  const char *suffix;
};

// width and widthEnd are above 0: the explanation holds them to 1e-9 and prints 0.
const SettingRow kRows[kSettings] = {
    {"width", 4, 1e-9, 512, ", above 0"},
    {"widthEnd", NAN, 1e-9, 512, ", above 0"},
    {"opacity", 1, 0, 1, ""},
    {"opacityEnd", NAN, 0, 1, ""},
    {"softness", 0.5, 0, 1, ""},
    {"spacing", 0.2, 0.05, 2, ""},
    {"jitter", 0, 0, 1, ""},
    {"grain", 0, 0, 1, ""},
    {"seed", 1, 0, 4294967295.0, ", whole"},
    {"widthVariation", 0, 0, 1, ""},
    {"variationPeriod", 16, 0.25, 4096, ""},
    {"smoothRadius", 0, 0, 4, ""},
    {"pressure", 0, 0, 0, ""},
};

int setting_of(const char *key) {
  if (!key) return -1;
  for (int i = 0; i < kSettings; i++)
    if (strcmp(kRows[i].name, key) == 0) return i;
  return -1;
}

// Absent gives the default, a number its value, anything else not-a-number.
double brush_number(const cJSON *brush, const char *key, double fallback) {
  const cJSON *v = cJSON_GetObjectItemCaseSensitive(brush, key);
  if (!v) return fallback;
  if (!cJSON_IsNumber(v)) return NAN;
  return v->valuedouble;
}

// The result fits in 24 bits, because the low 24 bits are mixed with a value of at most 16 bits.
// Callers divide by 16777215, the largest result, to get 0 to 1 with both ends possible. The
// multiplications wrap at 32 bits by design of unsigned arithmetic.
uint32_t hash_steps(uint32_t x) {
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  return (x & 0xffffffu) ^ (x >> 16);
}

double clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Round halves away from zero, for values known to lie in 0..255.
uint8_t round_byte(double v) { return (uint8_t)std::round(v); }

// Indexed by Setting. The kPressure slot is not filled, since pressure is a table of points that
// travels beside this struct.
struct BrushSettings {
  double v[kSettings];
};

// The lower bound is a parameter because the explanation and the rasterizer hold widths to
// different minimums; the upper bound comes from the row in both cases. Not-a-number fails here,
// which is how a value of the wrong JSON type is refused.
int in_range(int row, double v, double min) {
  if (!std::isfinite(v) || v < min || v > kRows[row].max) return 0;
  if (row == kSeed && v != std::floor(v)) return 0;
  return 1;
}

}  // namespace

double qu_brush_hash(uint32_t x) { return hash_steps(x) / 16777215.0; }

// The hash depends on the pixel and the seed but not on the dab, so overlapping dabs see the same
// grain at a pixel and do not fill in each other's holes.
uint32_t qu_brush_grain(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t w = (x * 73856093u) ^ (y * 19349663u) ^ seed;
  w ^= w >> 16;
  return hash_steps(w);
}

// Smooth noise along p: the hashes of the two whole numbers around p are blended with an eased
// weight. At p = 2.5 the result is the mean of the values for 2 and 3. The fmod keeps the whole
// part at 4294967294 or less, so the cast and i + 1 both fit in 32 bits.
double qu_brush_flow(uint32_t seed, double p) {
  double q = std::fmod(p, 4294967295.0);
  double f = std::floor(q);
  uint32_t i = f > 0 ? (uint32_t)f : 0;
  double w = q - f;
  w = w * w * (3 - 2 * w);
  uint32_t a = seed ^ i, b = seed ^ (i + 1);
  double na = hash_steps(a ^ (a >> 16)) / 16777215.0, nb = hash_steps(b ^ (b >> 16)) / 16777215.0;
  return (1 - w) * na + w * nb;
}

// Returns the number of points, 0 when pressure is absent and -1 when it is malformed. The table
// may be partly written when the result is -1.
int qu_brush_pressure_read(const cJSON *brush, QuPressurePoint table[QU_BRUSH_PRESSURE]) {
  const cJSON *p = cJSON_GetObjectItemCaseSensitive(brush, "pressure");
  if (!p) return 0;
  if (!cJSON_IsArray(p)) return -1;
  int n = cJSON_GetArraySize(p);
  if (n < 2 || n > QU_BRUSH_PRESSURE) return -1;
  int i = 0;
  for (const cJSON *pt = p->child; pt; pt = pt->next, i++) {
    if (!cJSON_IsArray(pt) || cJSON_GetArraySize(pt) != 2) return -1;
    const cJSON *t = pt->child, *s = t->next;
    if (!cJSON_IsNumber(t) || !cJSON_IsNumber(s)) return -1;
    double tv = t->valuedouble, sv = s->valuedouble;
    if (!std::isfinite(tv) || !std::isfinite(sv) || tv < 0 || tv > 1 || sv < 0.05 || sv > 2) return -1;
    // Strictly rising positions keep the segment length in qu_brush_pressure_value above zero, so
    // its division is defined.
    if (i > 0 && !(tv > table[i - 1].t)) return -1;
    table[i] = {tv, sv};
  }
  if (table[0].t != 0 || table[n - 1].t != 1) return -1;
  return n;
}

// Finds the segment that holds t and eases between its two scales. With points (0, 0.5) and (1,
// 1.5), t = 0.25 gives an eased weight of 0.15625 and a scale of 0.65625. Fewer than two points
// means no pressure, a scale of 1.
double qu_brush_pressure_value(const QuPressurePoint *table, int count, double t) {
  if (!table || count < 2) return 1;
  for (int i = 0; i + 1 < count; i++) {
    if (t <= table[i + 1].t) {
      double u = clamp01((t - table[i].t) / (table[i + 1].t - table[i].t));
      return table[i].scale + (table[i + 1].scale - table[i].scale) * u * u * (3 - 2 * u);
    }
  }
  return table[count - 1].scale;
}

// Separable tent blur in place. A radius of 0 succeeds and changes nothing. The failures come
// before the first write to mask, so a refused blur leaves it as it was.
int qu_brush_smooth(uint8_t *mask, uint32_t w, uint32_t h, double rho) {
  if (rho == 0) return 1;
  if (w == 0 || h == 0 || !std::isfinite(rho) || !(rho > 0) || rho > kSmoothRadius) return 0;
  int R = (int)std::ceil(rho);
  if ((double)w * (double)h * (4.0 * R + 2) > kSmoothTaps) return 0;
  double weight[2 * 16 + 1], sum = 0;
  for (int j = -R; j <= R; j++) {
    // At rho = 1 the weights are 1, 2, 1 with sum 4, so a lone 255 becomes 64, 128, 64 in one
    // pass. A fractional radius such as 0.5 gives 0.5, 1.5, 0.5, which lets the blur grow smoothly
    // from nothing.
    weight[j + R] = std::fmax(rho + 1 - std::abs(j), 0);
    sum += weight[j + R];
  }
  size_t n = (size_t)w * h;
  uint8_t *work = static_cast<uint8_t *>(malloc(n));
  uint32_t *live = static_cast<uint32_t *>(calloc(w, sizeof(uint32_t)));
  if (!work || !live) {
    free(work);
    free(live);
    return 0;
  }
  // Horizontal pass into work, keeping a running count of non-zero pixels in the window.
  for (uint32_t y = 0; y < h; y++) {
    const uint8_t *row = mask + (size_t)y * w;
    uint8_t *out = work + (size_t)y * w;
    uint32_t nonzero = 0;
    for (int64_t k = 0; k <= R && k < (int64_t)w; k++) nonzero += row[k] != 0;
    for (int64_t x = 0; x < (int64_t)w; x++) {
      // An empty window can only produce 0, so the weighted sum is skipped; the count changes the
      // cost, not the result.
      if (nonzero == 0) {
        out[x] = 0;
      } else {
        double acc = 0;
        for (int j = -R; j <= R; j++) {
          int64_t xx = x + j;
          // Taps outside the row add nothing, yet the division still uses the full sum, so
          // coverage fades towards the mask's border as if zeros lay beyond it.
          if (xx >= 0 && xx < (int64_t)w) acc += weight[j + R] * row[xx];
        }
        out[x] = round_byte(acc / sum);
      }
      // The window slides after the pixel is written: column x - R drops out and x + R + 1 comes
      // in, ready for x + 1.
      int64_t leave = x - R, enter = x + R + 1;
      if (leave >= 0) nonzero -= row[leave] != 0;
      if (enter < (int64_t)w) nonzero += row[enter] != 0;
    }
  }
  // Vertical pass back into the mask, with per-column counts over the row window.
  for (int64_t k = 0; k <= R && k < (int64_t)h; k++)
    for (uint32_t x = 0; x < w; x++) live[x] += work[(size_t)k * w + x] != 0;
  for (int64_t y = 0; y < (int64_t)h; y++) {
    // Writing into mask is possible here because this pass reads its input from work; later rows
    // still need the unblurred columns of earlier ones.
    uint8_t *out = mask + (size_t)y * w;
    for (uint32_t x = 0; x < w; x++) {
      if (live[x] == 0) {
        out[x] = 0;
        continue;
      }
      double acc = 0;
      for (int j = -R; j <= R; j++) {
        int64_t yy = y + j;
        if (yy >= 0 && yy < (int64_t)h) acc += weight[j + R] * work[(size_t)yy * w + x];
      }
      out[x] = round_byte(acc / sum);
    }
    int64_t leave = y - R, enter = y + R + 1;
    for (uint32_t x = 0; x < w; x++) {
      if (leave >= 0) live[x] -= work[(size_t)leave * w + x] != 0;
      if (enter < (int64_t)h) live[x] += work[(size_t)enter * w + x] != 0;
    }
  }
  free(work);
  free(live);
  return 1;
}

// Returns a sentence for the first problem found, either a constant or text written to buffer,
// which must hold QUORL_MESSAGE_SIZE bytes. Null means these checks found nothing; the pressure
// points, the viewBox numbers and repeated keys are judged in read_settings.
const char *qu_brush_why(const cJSON *component, char *buffer) {
  const cJSON *brush = cJSON_GetObjectItemCaseSensitive(component, "brush");
  if (!cJSON_IsObject(brush)) return "brush is an object of stroke settings";
  const cJSON *d = cJSON_GetObjectItemCaseSensitive(component, "d");
  if (!cJSON_IsString(d) || strlen(d->valuestring) > kPathBytes) return "a brush needs a path d of at most 16384 characters";
  const cJSON *vb = cJSON_GetObjectItemCaseSensitive(component, "viewBox");
  if (!cJSON_IsArray(vb) || cJSON_GetArraySize(vb) != 4) return "a brush needs a viewBox [x, y, width, height]";
  for (const cJSON *m = brush->child; m; m = m->next) {
    int row = setting_of(m->string);
    if (row == kPressure) continue;
    if (row < 0) {
      quorl_message_plain(buffer, QUORL_MESSAGE_SIZE,
                       "brush has no \"%.40s\": it takes width, widthEnd, opacity, opacityEnd, softness, spacing, "
                       "jitter, grain, seed, widthVariation, variationPeriod, smoothRadius and pressure",
                       m->string ? m->string : "");
      return buffer;
    }
    double v = cJSON_IsNumber(m) ? m->valuedouble : NAN;
    if (!in_range(row, v, kRows[row].min)) {
      // A spacing of 3 is answered with "brush spacing is 0.05..2", and a width of 0 with "brush
      // width is 0..512, above 0".
      double shown = (row == kWidth || row == kWidthEnd) ? 0 : kRows[row].min;
      quorl_message_plain(buffer, QUORL_MESSAGE_SIZE, "brush %s is %g..%g%s", kRows[row].name, shown, kRows[row].max,
                       kRows[row].suffix);
      return buffer;
    }
  }
  return nullptr;
}

namespace {

// The validated settings of a component, or 0.
int read_settings(const cJSON *component, BrushSettings *set, QuPressurePoint *table, int *points, double vb[4],
                  const char **d) {
  const cJSON *brush = cJSON_GetObjectItemCaseSensitive(component, "brush");
  if (!cJSON_IsObject(brush)) return 0;
  const cJSON *path = cJSON_GetObjectItemCaseSensitive(component, "d");
  if (!cJSON_IsString(path) || strlen(path->valuestring) > kPathBytes) return 0;
  const cJSON *box = cJSON_GetObjectItemCaseSensitive(component, "viewBox");
  if (!cJSON_IsArray(box) || cJSON_GetArraySize(box) != 4) return 0;
  int seen[kSettings] = {0};
  for (const cJSON *m = brush->child; m; m = m->next) {
    int row = setting_of(m->string);
    // A repeated key is refused because the lookup by name further down would silently use just
    // one of the two values.
    if (row < 0 || seen[row]) return 0;
    seen[row] = 1;
  }
  int i = 0;
  for (const cJSON *v = box->child; v; v = v->next, i++) {
    if (!cJSON_IsNumber(v) || !std::isfinite(v->valuedouble) || std::fabs(v->valuedouble) > QU_PATH_NUMBER) return 0;
    vb[i] = v->valuedouble;
  }
  // Both sizes are divisors in qu_brush_mask_at, so zero, negative and not-a-number end here.
  if (!(vb[2] > 0) || !(vb[3] > 0)) return 0;
  for (int row = 0; row < kPressure; row++) {
    double fallback = kRows[row].fallback;
    if (row == kWidthEnd) fallback = set->v[kWidth];
    if (row == kOpacityEnd) fallback = set->v[kOpacity];
    double v = brush_number(brush, kRows[row].name, fallback);
    // The rasterizer takes any width above 0.
    double min = (row == kWidth || row == kWidthEnd) ? 0 : kRows[row].min;
    if (!in_range(row, v, min) || ((row == kWidth || row == kWidthEnd) && !(v > 0))) return 0;
    set->v[row] = v;
  }
  *points = qu_brush_pressure_read(brush, table);
  if (*points < 0) return 0;
  *d = path->valuestring;
  return 1;
}

}  // namespace

// Stamps the stroke into mask, w * h bytes, then blurs and clips it. Dabs raise pixels by maximum,
// so what the mask holds beforehand takes part in the result. A return of 0 may come with *why
// still null, and the mask may then be partly stamped.
int qu_brush_mask_at(const cJSON *component, uint32_t w, uint32_t h, uint8_t *mask, const char **why,
                     double density) {
  const char *dummy;
  if (!why) why = &dummy;
  *why = nullptr;
  if (!component || !mask) return 0;
  if (!std::isfinite(density) || !(density > 1)) density = 1;
  BrushSettings set;
  QuPressurePoint table[QU_BRUSH_PRESSURE];
  int points = 0;
  double vb[4];
  const char *d = nullptr;
  if (!read_settings(component, &set, table, &points, vb, &d)) return 0;
  const double *v = set.v;
  // Starting at 1 means that pressure below 1 does not relax the width limit.
  double pmax = 1;
  for (int i = 0; i < points; i++) pmax = std::fmax(pmax, table[i].scale);
  // The path is stretched by sx and sy separately, while dab sizes use the smaller scale so that
  // dabs stay round. A 100 by 50 viewBox on 200 by 200 pixels gives sx = 2, sy = 4, and a width of
  // 4 becomes 8 pixels.
  double sx = w / vb[2], sy = h / vb[3], s = std::fmin(sx, sy);
  if (!std::isfinite(s) || !std::isfinite(s * v[kWidth]) || !std::isfinite(s * v[kWidthEnd])) return 0;
  if (s * std::fmax(v[kWidth], v[kWidthEnd]) * (1 + v[kWidthVariation]) * pmax > density * 4096) {
    *why = kWide;
    return 0;
  }
  // Owned by this function up to the free after the stamping loop; each return in between has to
  // free it.
  QuEdge *edges = static_cast<QuEdge *>(malloc(sizeof(QuEdge) * QU_PATH_EDGES));
  if (!edges) return 0;
  int count = 0;
  const QuPathRules rules = {1, 1e6, density};
  if (!qu_path_edges(d, vb, sx, sy, &rules, edges, &count, why)) {
    free(edges);
    return 0;
  }
  double total = 0;
  for (int e = 0; e < count; e++) total += std::hypot(edges[e].x1 - edges[e].x0, edges[e].y1 - edges[e].y0);
  if (total > density * kPathPoints) {
    free(edges);
    *why = kLong;
    return 0;
  }
  // The distance between dabs follows the thinner end, so the thin part does not break into dots.
  // Widths 10 to 4 with spacing 0.2 at scale 1 give 0.8 pixels. The floor of half a pixel times
  // density keeps the step above zero and the loop finite.
  const double step = std::fmax(0.5 * density, s * std::fmin(v[kWidth], v[kWidthEnd]) * v[kSpacing]);
  // Keeps t defined for a path of zero length, such as a single point.
  const double lnorm = std::fmax(total, 1e-9);
  const uint32_t seed = (uint32_t)v[kSeed], mix = seed ^ (seed >> 16);
  const double area_limit = kDabArea * density * density;
  // carry is the distance from the start of the current edge to its next dab; offset is the length
  // of the edges already walked.
  double area = 0, carry = 0, offset = 0;
  uint32_t dab = 0;
  for (int e = 0; e < count; e++) {
    const QuEdge &ed = edges[e];
    // A gap between two edges means a new contour, which begins with a dab on its own first point
    // instead of continuing the old rhythm.
    if (e > 0 && (std::fabs(ed.x0 - edges[e - 1].x1) > 1e-6 || std::fabs(ed.y0 - edges[e - 1].y1) > 1e-6)) carry = 0;
    double dx = ed.x1 - ed.x0, dy = ed.y1 - ed.y0, len = std::hypot(dx, dy);
    for (double dd = carry; dd <= len; dd += step) {
      // Dabs that fall outside the mask count too, and the running number also feeds the jitter
      // hash, so skipping the count for them would shift the jitter of later dabs.
      if (++dab > (uint32_t)kDabs) {
        free(edges);
        *why = kManyDabs;
        return 0;
      }
      double p = offset + dd, t = p / lnorm;
      double r = s * (v[kWidth] + (v[kWidthEnd] - v[kWidth]) * t) * 0.5 * qu_brush_pressure_value(table, points, t);
      // The noise is mapped from 0..1 to -1..1, so a variation of 0.25 scales the radius by 0.75
      // to 1.25. Multiplying the period by s keeps the wobble at the same places of the path at
      // any output size.
      if (v[kWidthVariation] > 0)
        r *= v[kWidthVariation] * (2 * qu_brush_flow(seed ^ 0x9e3779b9u, p / (s * v[kVariationPeriod])) - 1) + 1;
      double u = len > 0 ? dd / len : 0;
      // Two neighbouring hash inputs per dab, even for x and odd for y: dab 3 uses 6 and 7. The
      // modulo keeps the doubling within 32 bits.
      uint32_t k2 = 2 * (dab % (1u << 30));
      double cx = ed.x0 + dx * u + (2 * qu_brush_hash(k2 ^ mix) - 1) * v[kJitter] * r;
      double cy = ed.y0 + dy * u + (2 * qu_brush_hash((k2 + 1) ^ mix) - 1) * v[kJitter] * r;
      // The extra pixel around r covers the fade, which reaches to r + 0.5. Clamping to the mask
      // happens before the casts below and also bounds the row index.
      double fx0 = std::fmax(std::floor(cx - r - 1), 0), fx1 = std::fmin((double)w, std::ceil(cx + r + 1));
      double fy0 = std::fmax(std::floor(cy - r - 1), 0), fy1 = std::fmin((double)h, std::ceil(cy + r + 1));
      if (!(fx0 < fx1) || !(fy0 < fy1)) continue;
      area += (fx1 - fx0) * (fy1 - fy0);
      if (area > area_limit) {
        free(edges);
        *why = kArea;
        return 0;
      }
      // At least half a pixel, so a softness of 0 still has an antialiased rim and the division by
      // edge is defined.
      double edge = std::fmax(v[kSoftness] * r, 0.5);
      double alpha = (v[kOpacity] + (v[kOpacityEnd] - v[kOpacity]) * t) * 255;
      uint32_t x0 = (uint32_t)fx0, x1 = (uint32_t)fx1, y0 = (uint32_t)fy0, y1 = (uint32_t)fy1;
      // Pixels clearly beyond r + 0.5 get 0 and pixels clearly within r + 0.5 - e get 1 without
      // the distance; the margins are far wider than the squares' rounding.
      const double outer = r + 0.5, inner = r + 0.5 - edge;
      const double outer2 = outer * outer * (1 + 1e-9), inner2 = inner > 0 ? inner * inner * (1 - 1e-9) : -1;
      for (uint32_t y = y0; y < y1; y++) {
        uint8_t *row = mask + (size_t)y * w;
        const double ddy = y + 0.5 - cy;
        for (uint32_t x = x0; x < x1; x++) {
          const double ddx = x + 0.5 - cx, d2 = ddx * ddx + ddy * ddy;
          if (d2 > outer2) continue;
          double f = 1;
          if (!(d2 < inner2)) {
            double delta = std::hypot(ddx, ddy);
            // With r = 10 and softness 0.5 the edge is 5 wide: coverage is 1 at distance 5.5, 0.5
            // at 8 and 0 at 10.5.
            f = clamp01((r - delta + 0.5) / edge);
            if (v[kSoftness] > 0) f = f * f * (3 - 2 * f);
          }
          // Grain values up to 0.55 count as holes. With grain 0.4, a pixel at 0.3 keeps 0.6 of
          // the opacity and one at 0.8 keeps 0.6 + 0.32 = 0.92.
          double q = qu_brush_grain(x, y, seed) / 16777215.0;
          double value = std::round(alpha * ((1 - v[kGrain]) + v[kGrain] * (q > 0.55 ? q : 0)) * f);
          // Taking the maximum instead of adding keeps a stroke at its own opacity however closely
          // the dabs overlap.
          if (value > row[x]) row[x] = (uint8_t)value;
        }
      }
    }
    // Carries the rhythm over the corner. With step 3 and length 10 the dabs sit at 0, 3, 6 and 9;
    // the remainder is -1, which becomes 2, so the next dab is again 3 further along.
    carry = std::fmod(carry - len, step);
    if (carry < 0) carry += step;
    offset += len;
  }
  free(edges);
  // The blur runs before the clip so that the clip path's edge stays sharp.
  if (!qu_brush_smooth(mask, w, h, s * v[kSmooth])) return 0;
  const cJSON *clip = cJSON_GetObjectItemCaseSensitive(component, "clipPath");
  if (clip) {
    if (!cJSON_IsString(clip)) return 0;
    // The extra byte avoids a zero-size allocation, whose null result would look like a lack of
    // memory.
    uint8_t *cm = static_cast<uint8_t *>(calloc((size_t)w * h + 1, 1));
    if (!cm) return 0;
    const char *reason = nullptr;
    int ok = qu_svg_mask_why(clip->valuestring, vb, w, h, cm, &reason);
    if (ok)
      for (size_t i = 0; i < (size_t)w * h; i++) mask[i] = (uint8_t)((mask[i] * cm[i] + 127) / 255);
    free(cm);
    if (!ok) return 0;
  }
  return 1;
}
