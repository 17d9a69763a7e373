// Fill-pattern parsing and sampling.
#include "documents/quorl_ui_fill.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstring>

#include "documents/quorl_ui_document_json.h"

namespace {

// Turns a pattern's JSON text into a range-checked record and computes the pattern's strength at a
// point. Parsing starts from defaults and overlays the members present, with the plain numbers
// driven by one table of keys, fields and inclusive limits. Sampling does not check the ranges
// again: it divides by the period and the softness, so a record filled by other means must keep
// both above zero.
struct Range {
  const char *key;
  double QuorlFill::*field;
  double low;
  double high;
};

// The duty and softness limits depend on each other. The narrowest half-width, 0.05, exceeds the
// largest softness, 0.049, so a stripe's centre reaches full strength; the widest, 0.45 + 0.049,
// stays under 0.5, so the gap still falls to 0.
const Range kRanges[] = {
    {"period", &QuorlFill::period, 4, 256},        {"angle", &QuorlFill::angle, -180, 180},
    {"speed", &QuorlFill::speed, -200, 200},       {"duty", &QuorlFill::duty, 0.1, 0.9},
    {"softness", &QuorlFill::softness, 0.001, 0.049}, {"strength", &QuorlFill::strength, 0, 1},
    {"phase", &QuorlFill::phase, 0, 1},
};

bool parse_object(const cJSON *root, QuorlFill *fill) {
  if (!cJSON_IsObject(root)) return false;
  *fill = QuorlFill{1, 24, 45, 14, 0.5, 0.04, 0.28, 0, {1, 0.62, 0.18}, QUORL_FILL_STRIPES};
  const cJSON *type = quorl_ui_member(root, "type");
  if (type) {
    if (!cJSON_IsString(type)) return false;
    if (std::strcmp(type->valuestring, "checkerboard") == 0) {
      fill->type = QUORL_FILL_CHECKERBOARD;
      // Replaces the default of 45 before the range table is applied, so an explicit "angle" still
      // wins.
      fill->angle = 0;
    } else if (std::strcmp(type->valuestring, "solid") == 0) {
      fill->type = QUORL_FILL_SOLID;
    } else if (std::strcmp(type->valuestring, "stripes") != 0) {
      return false;
    }
  }
  const cJSON *enabled = quorl_ui_member(root, "enabled");
  if (enabled) {
    if (!cJSON_IsBool(enabled)) return false;
    fill->enabled = cJSON_IsTrue(enabled) ? 1 : 0;
  }
  for (const Range &r : kRanges) {
    const cJSON *m = quorl_ui_member(root, r.key);
    if (!m) continue;
    // NaN would pass both range comparisons below, hence the finite test. Values out of range are
    // refused, not clamped.
    if (!cJSON_IsNumber(m) || !std::isfinite(m->valuedouble)) return false;
    if (m->valuedouble < r.low || m->valuedouble > r.high) return false;
    fill->*r.field = m->valuedouble;
  }
  const cJSON *color = quorl_ui_member(root, "color");
  if (color) {
    // The size of exactly 3 keeps i inside fill->color in the loop below.
    if (!cJSON_IsArray(color) || cJSON_GetArraySize(color) != 3) return false;
    int i = 0;
    for (const cJSON *c = color->child; c; c = c->next, i++) {
      if (!cJSON_IsNumber(c) || !std::isfinite(c->valuedouble)) return false;
      if (c->valuedouble < 0 || c->valuedouble > 1) return false;
      fill->color[i] = c->valuedouble;
    }
  }
  return true;
}

double clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// 1 in the middle of a stripe of half-width g (periods), 0 between stripes, with a smooth edge
// 2h periods wide; d is the distance from the stripe centre in periods.
double stripe(double d, double g, double h) {
  // With g 0.25 and h 0.04, the result is 1 up to d 0.21, 0.5 at 0.25 and 0 from 0.29.
  double f = clamp01((d - (g - h)) / (2 * h));
  return 1 - f * f * (3 - 2 * f);
}

double centre_distance(double u) {
  if (!std::isfinite(u)) return 0.5;
  return std::fabs(u - std::floor(u) - 0.5);
}

}  // namespace

int quorl_fill_parse(const char *text, size_t length, QuorlFill *out) {
  if (!text || !out) return 0;
  cJSON *root = quorl_ui_json_read(text, length, QUORL_FILL_TEXT_MAX);
  if (!root) return 0;
  QuorlFill fill;
  bool ok = parse_object(root, &fill);
  // The record holds no pointers into the tree, so the tree can go before the copy.
  cJSON_Delete(root);
  if (!ok) return 0;
  *out = fill;
  return 1;
}

double quorl_fill_sample(const QuorlFill *fill, double x, double y) {
  if (!fill || !fill->enabled) return 0;
  if (fill->type == QUORL_FILL_SOLID) return fill->strength;
  double radians = fill->angle * 0.017453292519943295;
  double s = std::sin(radians);
  double c = std::cos(radians);
  double p = fill->period;
  double h = fill->softness;
  double g = fill->type == QUORL_FILL_CHECKERBOARD ? 0.25 : fill->duty / 2;
  double f = stripe(centre_distance((x * c + y * s) / p - fill->phase), g, h);
  if (fill->type != QUORL_FILL_CHECKERBOARD) return f * fill->strength;
  // The second set of stripes runs at right angles to the first and ignores the phase, which
  // shifts the checkerboard along one axis only.
  double b = stripe(centre_distance((y * c - x * s) / p), 0.25, h);
  // A soft exclusive-or: 1 and 0 give 1, 1 and 1 give 0, and 0.5 with anything gives 0.5.
  return (f + b - 2 * f * b) * fill->strength;
}
