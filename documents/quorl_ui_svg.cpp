// SVG path masks: absolute path text flattened into straight edges, filled by the even-odd rule
// with four sample lines a row and exact horizontal coverage.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/quorl_locale.h"
#include "documents/quorl_ui_shapes_internal.h"

// Turns path text into a coverage mask in two stages: the text becomes one flat list of edges in
// mask pixels, then that list is scanned four sample lines a row, pairing crossings from left to
// right. The parser carries a pen position in pixels from command to command, and the arc routine
// moves the same pen. The edge list is a fixed array with a running count shared by every step
// that adds to it. A failure returns 0 and may leave a static message in *why, which starts as the
// general refusal and is replaced where a more exact reason is known.
const char *const QU_PATH_GENERAL =
    "a path is absolute M, L, H, V, Q, C, A and Z, each contour closed by Z, numbers within a million";

namespace {

const char *const kSide = "a path is drawn at most 4096 pixels a side at its density: split it, or draw it at 1x";
const char *const kViewNumbers = "viewBox is four numbers within a million";
const char *const kViewSize = "viewBox's width and height are above 0";
const char *const kMemory = "out of memory for the path";
const char *const kEdges = "the path flattens to more than 8192 edges: split it into components";
// Curves and arcs have their own texts because one command can use up many edges: at 256 each, 32
// of them fill the list of 8192.
const char *const kCurveEdges = "the path flattens to more than 8192 edges (a curve is up to 256): split it into components";
const char *const kArcEdges = "the path flattens to more than 8192 edges (an arc is up to 256): split it into components";
const char *const kBrushEdges =
    "the path flattens to more than 8192 edges (a curve or arc is up to 512): split it into components";

constexpr double kPi = 3.14159265358979323846;

// A double clamped into [lo, hi] before it becomes an integer (NaN gives lo).
long long clamp_to_int(double v, double lo, double hi) {
  // Written as a negated test because every comparison with NaN is false; converting NaN or a
  // value outside the integer's range would be undefined behaviour.
  if (!(v > lo)) return (long long)lo;
  if (v > hi) return (long long)hi;
  return (long long)v;
}

int add_edge(QuEdge *edges, int *count, double x0, double y0, double x1, double y1) {
  // A full list is left as it is, with the count at the capacity, so a caller can tell this
  // failure from others by looking at the count.
  if (*count >= QU_PATH_EDGES) return 0;
  edges[*count] = {x0, y0, x1, y1};
  (*count)++;
  return 1;
}

int point_ok(double x, double y, double limit) {
  // The limit applies to mapped pixels, not to the numbers in the text: 1000000 in a viewBox 1
  // wide on a mask 4096 wide maps to 4.096e9, which is over the mask's limit of 1e7.
  return std::isfinite(x) && std::isfinite(y) && std::fabs(x) <= limit && std::fabs(y) <= limit;
}

// How many numbers follow a command letter. Lower-case letters give -1, so relative commands are
// refused, and so does a digit: each group of numbers needs its own letter.
int numbers_of(char c) {
  switch (c) {
    case 'M': case 'L': return 2;
    case 'H': case 'V': return 1;
    case 'Q': return 4;
    case 'C': return 6;
    case 'A': return 7;
    case 'Z': return 0;
    default: return -1;
  }
}

// One crossing of a sample line: its x in pixels and the edge that made it.
struct Crossing {
  double x;
  // Kept so that the sorted order can be handed on to the next sample line.
  int32_t edge;
};

// Where the edge crosses the sample line; a crossing that is not a number (edges near the
// double range) is taken as 0 so that the order stays strict.
double crossing_at(const QuEdge &e, double line) {
  // The division needs y0 and y1 to differ. Both callers ensure it with lo <= line < hi, which no
  // horizontal edge can meet.
  double x = e.x0 + (line - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0);
  return std::isnan(x) ? 0 : x;
}

// Ascending by x: an insertion sort for nearly sorted input, a full sort once the insertion
// has moved more than a few places per crossing.
void sort_crossings(Crossing *c, int n) {
  // With 10 crossings the budget is 144 moves; past that, the insertion sort is heading for
  // quadratic time.
  long long budget = 8LL * n + 64;
  for (int i = 1; i < n; i++) {
    Crossing v = c[i];
    int j = i;
    while (j > 0 && c[j - 1].x > v.x) {
      c[j] = c[j - 1];
      j--;
      if (--budget < 0) {
        // The lifted crossing must go back into its gap before the full sort, or it would be lost
        // and its neighbour would appear twice.
        c[j] = v;
        std::sort(c, c + n, [](const Crossing &a, const Crossing &b) { return a.x < b.x; });
        return;
      }
    }
    c[j] = v;
  }
}

}  // namespace

int qu_path_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int qu_path_cmp(const void *a, const void *b) {
  // Compared rather than subtracted: a difference cut to an int would make 0.1 and 0.3 look equal.
  double x = *static_cast<const double *>(a), y = *static_cast<const double *>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// On failure neither the cursor nor the value changes. A run of commas counts as one separator, so
// "1,,2" reads as 1 and 2.
int qu_path_number(const char **cursor, double *value) {
  const char *p = *cursor;
  while (*p == ',' || qu_path_space((unsigned char)*p)) p++;
  // strtod would skip spaces of its own; they are already gone, so a read starts at p.
  char *end = nullptr;
  double v = quorl_strtod_c(p, &end);
  if (end == p || !std::isfinite(v) || std::fabs(v) > QU_PATH_NUMBER) return 0;
  *value = v;
  *cursor = end;
  return 1;
}

// Finds the ellipse's centre and angles in path units and maps each point to pixels only at the
// end, so differing x and y scales stretch the arc correctly. On failure, edges already added stay
// in the list and cur stays at the last of them.
int qu_path_arc(QuEdge *edges, int *count, double cur[2], const double n[7], double vbx, double vby, double sx,
                double sy, double tolerance) {
  // Undoes the pixel mapping to get the start in path units, so sx and sy must not be zero.
  double x1 = vbx + cur[0] / sx, y1 = vby + cur[1] / sy;
  double x2 = n[5], y2 = n[6];
  // Equal ends fix no single centre, so such an arc draws nothing; a full circle takes two arcs.
  if (x1 == x2 && y1 == y2) return 1;
  double ex = sx * (x2 - vbx), ey = sy * (y2 - vby);
  double rx = n[0], ry = n[1];
  // A zero radius gives a straight line, which also keeps the divisions by the radii below from
  // dividing by zero.
  if (rx == 0 || ry == 0) {
    if (!std::isfinite(ex) || !std::isfinite(ey)) return 0;
    if (!add_edge(edges, count, cur[0], cur[1], ex, ey)) return 0;
    cur[0] = ex;
    cur[1] = ey;
    return 1;
  }
  double phi = n[2] * kPi / 180, cp = std::cos(phi), sp = std::sin(phi);
  double hx = (x1 - x2) / 2, hy = (y1 - y2) / 2;
  // Half the chord, turned into the ellipse's own axes.
  double x1p = cp * hx + sp * hy, y1p = cp * hy - sp * hx;
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  double lambda = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
  // Radii too small to reach both ends are enlarged until they just do. From (0, 0) to (10, 0)
  // with radius 1, lambda is 25, both radii become 5 and the centre falls on the chord's middle.
  if (lambda > 1) {
    double k = std::sqrt(lambda);
    rx *= k;
    ry *= k;
  }
  double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
  double c = 0;
  // After that enlargement rounding can leave the numerator slightly below zero, and its square
  // root would be NaN without the floor at 0.
  if (den > 0) c = std::sqrt(std::fmax((rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p) / den, 0));
  int large = n[3] != 0, sweep = n[4] != 0;
  // Two ellipses of this size pass through both ends; the sign picks the centre that suits the
  // large-arc and sweep flags.
  if (large == sweep) c = -c;
  double cxp = c * rx * y1p / ry, cyp = -c * ry * x1p / rx;
  double cx = cp * cxp - sp * cyp + (x1 + x2) / 2, cy = sp * cxp + cp * cyp + (y1 + y2) / 2;
  double ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry;
  double vx = (-x1p - cxp) / rx, vy = (-y1p - cyp) / ry;
  double theta1 = std::atan2(uy, ux);
  double dtheta = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  // atan2 gives the turn within half a circle either way, so the sweep flag decides whether to go
  // round the other way: 90 degrees with sweep 0 becomes -270.
  if (!sweep && dtheta > 0) dtheta -= 2 * kPi;
  if (sweep && dtheta < 0) dtheta += 2 * kPi;
  double m = std::fmax(std::fabs(sx) * rx, std::fabs(sy) * ry) * std::fabs(dtheta);
  long long segs;
  // Brush edges are about 0.75 of the tolerance long. Mask edges grow only with the square root of
  // the size: a quarter circle of radius 50 pixels has m = 78.5 and gets 18.
  if (tolerance > 0)
    segs = clamp_to_int(std::ceil(m / (0.75 * tolerance)), 2, 512);
  else
    segs = clamp_to_int(std::ceil(2 * std::sqrt(m)), 8, 256);
  for (long long k = 1; k <= segs; k++) {
    double px, py;
    // The last point is the mapped end itself, not one computed from the angle, so rounding leaves
    // no gap before the next command.
    if (k == segs) {
      px = ex;
      py = ey;
    } else {
      double th = theta1 + dtheta * (double)k / (double)segs, ct = std::cos(th), st = std::sin(th);
      px = sx * (cx + cp * rx * ct - sp * ry * st - vbx);
      py = sy * (cy + sp * rx * ct + cp * ry * st - vby);
    }
    if (!std::isfinite(px) || !std::isfinite(py)) return 0;
    if (!add_edge(edges, count, cur[0], cur[1], px, py)) return 0;
    cur[0] = px;
    cur[1] = py;
  }
  return 1;
}

// Each turn of the loop reads one letter and its numbers, then draws from the pen. When it returns
// 0, the list and count may hold part of the path and must not be used.
int qu_path_edges(const char *path, const double vb[4], double sx, double sy, const QuPathRules *rules, QuEdge *edges,
                  int *count, const char **why) {
  const char *general = rules->brush ? nullptr : QU_PATH_GENERAL;
  const char *full = rules->brush ? kBrushEdges : kEdges;
  const char *curve_full = rules->brush ? kBrushEdges : kCurveEdges;
  const char *arc_full = rules->brush ? kBrushEdges : kArcEdges;
  *count = 0;
  *why = general;
  int open = 0;
  double cur[2] = {0, 0}, start[2] = {0, 0};
  const char *p = path;
  for (;;) {
    while (qu_path_space((unsigned char)*p)) p++;
    if (*p == '\0') break;
    char cmd = *p++;
    int want = numbers_of(cmd);
    if (want < 0) return 0;
    double n[7];
    for (int i = 0; i < want; i++)
      if (!qu_path_number(&p, &n[i])) return 0;
    if (cmd == 'M') {
      // A mask contour must be closed before the next M. A brush may start a new one, and the open
      // contour gets no closing edge.
      if (open && !rules->brush) return 0;
      double x = (n[0] - vb[0]) * sx, y = (n[1] - vb[1]) * sy;
      if (!point_ok(x, y, rules->point_limit)) return 0;
      cur[0] = start[0] = x;
      cur[1] = start[1] = y;
      open = 1;
      continue;
    }
    if (!open) return 0;
    if (cmd == 'Z') {
      if (*count >= QU_PATH_EDGES) {
        *why = rules->brush ? full : general;
        return 0;
      }
      // Room was checked above, so this cannot fail. The edge is added even when the pen is
      // already at the start; it then has no height and covers nothing, but it counts towards the
      // limit.
      add_edge(edges, count, cur[0], cur[1], start[0], start[1]);
      cur[0] = start[0];
      cur[1] = start[1];
      open = 0;
      continue;
    }
    if (cmd == 'L' || cmd == 'H' || cmd == 'V') {
      double x, y;
      if (cmd == 'L') {
        x = (n[0] - vb[0]) * sx;
        y = (n[1] - vb[1]) * sy;
      } else if (cmd == 'H') {
        x = (n[0] - vb[0]) * sx;
        y = ((cur[1] / sy + vb[1]) - vb[1]) * sy;
      } else {
        x = ((cur[0] / sx + vb[0]) - vb[0]) * sx;
        y = (n[0] - vb[1]) * sy;
      }
      if (!point_ok(x, y, rules->point_limit)) return 0;
      if (!add_edge(edges, count, cur[0], cur[1], x, y)) {
        *why = full;
        return 0;
      }
      cur[0] = x;
      cur[1] = y;
      continue;
    }
    if (cmd == 'Q' || cmd == 'C') {
      double pt[4][2];
      int pts = cmd == 'Q' ? 3 : 4;
      pt[0][0] = cur[0];
      pt[0][1] = cur[1];
      for (int i = 1; i < pts; i++) {
        pt[i][0] = (n[2 * (i - 1)] - vb[0]) * sx;
        pt[i][1] = (n[2 * (i - 1) + 1] - vb[1]) * sy;
        // Control points are limited as well as ends. Curve points are weighted averages of them,
        // so the points computed below need no check of their own.
        if (!point_ok(pt[i][0], pt[i][1], rules->point_limit)) return 0;
      }
      double lc = 0;
      // The length of the control polygon, never shorter than the curve. At 100 pixels a mask gets
      // 20 edges, and a brush of density 2 gets 67.
      for (int i = 1; i < pts; i++) lc += std::hypot(pt[i][0] - pt[i - 1][0], pt[i][1] - pt[i - 1][1]);
      long long segs = rules->brush ? clamp_to_int(std::ceil(lc / (0.75 * rules->density)), 2, 512)
                                    : clamp_to_int(std::ceil(2 * std::sqrt(lc)), 8, 256);
      for (long long k = 1; k <= segs; k++) {
        double t = (double)k / (double)segs, u = 1 - t, x, y;
        if (pts == 3) {
          x = u * u * pt[0][0] + 2 * t * u * pt[1][0] + t * t * pt[2][0];
          y = u * u * pt[0][1] + 2 * t * u * pt[1][1] + t * t * pt[2][1];
        } else {
          x = u * u * u * pt[0][0] + 3 * t * u * u * pt[1][0] + 3 * t * t * u * pt[2][0] + t * t * t * pt[3][0];
          y = u * u * u * pt[0][1] + 3 * t * u * u * pt[1][1] + 3 * t * t * u * pt[2][1] + t * t * t * pt[3][1];
        }
        if (!add_edge(edges, count, cur[0], cur[1], x, y)) {
          *why = curve_full;
          return 0;
        }
        cur[0] = x;
        cur[1] = y;
      }
      continue;
    }
    // A: the arc's own points need only be finite.
    if (!qu_path_arc(edges, count, cur, n, vb[0], vb[1], sx, sy, rules->brush ? rules->density : 0)) {
      *why = rules->brush ? (*count >= QU_PATH_EDGES ? arc_full : nullptr) : arc_full;
      return 0;
    }
  }
  if (open && !rules->brush) return 0;
  // Moves alone add no edges, so a text with nothing else is refused, as is an empty one.
  if (*count == 0) return 0;
  *why = nullptr;
  return 1;
}

// Width and height are scaled separately, so the viewBox is stretched to fill the mask: 24 x 24
// onto 48 x 96 scales by 2 and 4. Every refusal comes before the first row is written, so a
// failure leaves the mask untouched.
int qu_svg_mask_why(const char *path, const double viewbox[4], uint32_t width, uint32_t height, uint8_t *mask,
                    const char **why) {
  const char *dummy;
  if (!why) why = &dummy;
  *why = QU_PATH_GENERAL;
  if (!path || !viewbox || !mask || width == 0 || height == 0) return 0;
  if (width > QU_PATH_SIDE || height > QU_PATH_SIDE) {
    *why = kSide;
    return 0;
  }
  for (int i = 0; i < 4; i++)
    if (!std::isfinite(viewbox[i]) || std::fabs(viewbox[i]) > QU_PATH_NUMBER) {
      *why = kViewNumbers;
      return 0;
    }
  if (!(viewbox[2] > 0) || !(viewbox[3] > 0)) {
    *why = kViewSize;
    return 0;
  }
  QuEdge *edges = static_cast<QuEdge *>(malloc(sizeof(QuEdge) * QU_PATH_EDGES));
  // An edge crosses a sample line at most once, so one place per edge is enough here and in order.
  Crossing *cross = static_cast<Crossing *>(malloc(sizeof(Crossing) * QU_PATH_EDGES));
  int32_t *order = static_cast<int32_t *>(malloc(sizeof(int32_t) * QU_PATH_EDGES));
  // Holds the number of the last sample line on which an edge was carried over. Line numbers start
  // at 1, so the zeros mean not yet.
  uint32_t *seen = static_cast<uint32_t *>(calloc(QU_PATH_EDGES, sizeof(uint32_t)));
  int previous = 0;
  uint32_t line_id = 0;
  double *cover = static_cast<double *>(malloc(sizeof(double) * width));
  // The extra entry takes the closing -1 of a span that reaches the right border.
  int32_t *whole = static_cast<int32_t *>(malloc(sizeof(int32_t) * ((size_t)width + 1)));
  // Null from the start because the cleanup frees them on every path, including those that never
  // allocate them.
  uint32_t *bucket_count = nullptr, *bucket_start = nullptr;
  int32_t *bucket_edges = nullptr;
  int result = 0;
  int count = 0;
  const QuPathRules rules = {0, 1e7, 0};
  if (!edges || !cross || !order || !seen || !cover || !whole) {
    *why = kMemory;
    goto done;
  }
  if (!qu_path_edges(path, viewbox, width / viewbox[2], height / viewbox[3], &rules, edges, &count, why)) goto done;
  {
    const double H = height, W = width;
    // Row buckets: each edge listed for the rows it can cross, one row of margin each side.
    uint64_t entries = 0;
    for (int e = 0; e < count; e++) {
      double lo = std::fmin(edges[e].y0, edges[e].y1), hi = std::fmax(edges[e].y0, edges[e].y1);
      if (!(hi > 0 && lo < H)) continue;
      // An edge from y 2.3 to 5.6 in a mask 10 rows high is listed for rows 1 to 6.
      long long r0 = clamp_to_int(std::floor(lo) - 1, 0, H - 1), r1 = clamp_to_int(std::floor(hi) + 1, 0, H - 1);
      entries += (uint64_t)(r1 - r0 + 1);
    }
    int bucketed = 0;
    // Many tall edges would make the lists too large. Then, or when an allocation here fails, each
    // row tests all edges instead: slower, but with the same crossings.
    if (entries <= (uint64_t)QU_BUCKET_FACTOR * height) {
      bucket_count = static_cast<uint32_t *>(calloc(height, sizeof(uint32_t)));
      bucket_start = static_cast<uint32_t *>(malloc(sizeof(uint32_t) * ((size_t)height + 1)));
      bucket_edges = static_cast<int32_t *>(malloc(sizeof(int32_t) * (entries ? entries : 1)));
      bucketed = bucket_count && bucket_start && bucket_edges;
    }
    if (bucketed) {
      for (int e = 0; e < count; e++) {
        double lo = std::fmin(edges[e].y0, edges[e].y1), hi = std::fmax(edges[e].y0, edges[e].y1);
        if (!(hi > 0 && lo < H)) continue;
        // The row range must be worked out exactly as in the other two passes, or the filling
        // would run past the space counted for a row.
        long long r0 = clamp_to_int(std::floor(lo) - 1, 0, H - 1), r1 = clamp_to_int(std::floor(hi) + 1, 0, H - 1);
        for (long long r = r0; r <= r1; r++) bucket_count[r]++;
      }
      bucket_start[0] = 0;
      // Running totals: counts of 2, 0 and 3 give starts 0, 2, 2 and 5, and row r owns the entries
      // from start r up to start r + 1.
      for (uint32_t r = 0; r < height; r++) bucket_start[r + 1] = bucket_start[r] + bucket_count[r];
      // The counts are used again as the fill position within each row.
      memset(bucket_count, 0, sizeof(uint32_t) * height);
      for (int e = 0; e < count; e++) {
        double lo = std::fmin(edges[e].y0, edges[e].y1), hi = std::fmax(edges[e].y0, edges[e].y1);
        if (!(hi > 0 && lo < H)) continue;
        long long r0 = clamp_to_int(std::floor(lo) - 1, 0, H - 1), r1 = clamp_to_int(std::floor(hi) + 1, 0, H - 1);
        for (long long r = r0; r <= r1; r++) bucket_edges[bucket_start[r] + bucket_count[r]++] = e;
      }
    }
    for (uint32_t y = 0; y < height; y++) {
      for (uint32_t x = 0; x <= width; x++) whole[x] = 0;
      for (uint32_t x = 0; x < width; x++) cover[x] = 0;
      uint32_t first = bucketed ? bucket_start[y] : 0;
      uint32_t last = bucketed ? bucket_start[y + 1] : (uint32_t)count;
      for (int s = 0; s < 4; s++) {
        double line = y + (s + 0.5) / 4;
        // Crossings in ascending order (the order qu_path_cmp gives). The edges that crossed the
        // previous sample line come first, in the order they sorted to there, then the edges new
        // to this line: neighbouring lines mostly cross the same edges in the same order, so an
        // insertion sort costs little; when the order has changed a lot a full sort takes over.
        int n = 0;
        line_id++;
        for (int i = 0; i < previous; i++) {
          int32_t id = order[i];
          const QuEdge &e = edges[id];
          double lo = e.y0 < e.y1 ? e.y0 : e.y1, hi = e.y0 < e.y1 ? e.y1 : e.y0;
          // The upper end is excluded, so a vertex lying exactly on the line counts once when the
          // outline passes through it, and closed contours give an even number of crossings.
          if (lo <= line && line < hi) {
            seen[id] = line_id;
            cross[n++] = {crossing_at(e, line), id};
          }
        }
        for (uint32_t k = first; k < last; k++) {
          int32_t id = bucketed ? bucket_edges[k] : (int32_t)k;
          // An edge carried over from the previous line is not taken again; a duplicate would
          // shift the pairing of all later crossings.
          if (seen[id] == line_id) continue;
          const QuEdge &e = edges[id];
          double lo = e.y0 < e.y1 ? e.y0 : e.y1, hi = e.y0 < e.y1 ? e.y1 : e.y0;
          if (lo <= line && line < hi) cross[n++] = {crossing_at(e, line), id};
        }
        sort_crossings(cross, n);
        for (int i = 0; i < n; i++) order[i] = cross[i].edge;
        previous = n;
        // Even-odd rule: the fill lies between crossings 0 and 1, 2 and 3, and so on, whichever
        // contour each belongs to.
        for (int i = 0; i + 1 < n; i += 2) {
          double a = cross[i].x, b = cross[i + 1].x;
          // Parts outside the mask are cut off only after pairing; dropping outside crossings
          // earlier would swap inside and outside.
          if (!(a > 0)) a = 0;
          if (!(a < W)) a = W;
          if (!(b > 0)) b = 0;
          if (!(b < W)) b = W;
          // Columns a pair covers wholly each get exactly 0.25: they go through a running
          // difference row; only the two end columns take a fraction.
          if (!(b > a)) continue;
          // For a = 1.25 and b = 4.5, column 1 gets 0.1875, columns 2 and 3 get 0.25 each through
          // the difference row, and column 4 gets 0.125: 0.8125 in all, a quarter of the width
          // 3.25.
          long long c0 = (long long)std::floor(a), c1 = (long long)std::floor(b);
          if (c0 >= (long long)width) continue;
          if (c0 == c1) {
            cover[c0] += 0.25 * (b - a);
            continue;
          }
          cover[c0] += 0.25 * ((double)c0 + 1 - a);
          if (c0 + 1 < c1) {
            whole[c0 + 1] += 1;
            whole[c1] -= 1;
          }
          // When b is the right border, c1 equals the width and there is no such column to write.
          if (c1 < (long long)width && b > (double)c1) cover[c1] += 0.25 * (b - (double)c1);
        }
      }
      uint8_t *row = mask + (size_t)y * width;
      int32_t run = 0;
      for (uint32_t x = 0; x < width; x++) {
        // The running sum is the number of sample lines that cover this column wholly; at 4 the
        // column is full.
        run += whole[x];
        cover[x] += 0.25 * run;
      }
      for (uint32_t x = 0; x < width; x++) {
        // round(min(coverage, 1) x 255), halves away from zero (v - r is exact here).
        double v = (cover[x] < 1 ? cover[x] : 1) * 255;
        // Half coverage is 127.5 and gives 128. Without the cap at 1, a sum that went over could
        // pass 255 and wrap to a small byte.
        int r = (int)v;
        row[x] = (uint8_t)(v - r >= 0.5 ? r + 1 : r);
      }
    }
    *why = nullptr;
    result = 1;
  }
done:
  free(edges);
  free(cross);
  free(order);
  free(seen);
  free(cover);
  free(whole);
  free(bucket_count);
  free(bucket_start);
  free(bucket_edges);
  return result;
}
