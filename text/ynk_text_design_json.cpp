// The design JSON reader over cJSON: a bounded copy of the input, one complete object, the preset
// defaults, a walk of the members in document order with one reader per structured key, and the
// checks that need the whole design. Bounds in messages are printed in the "C" locale.
#include "text/ynk_text_design_json.h"

#include <cJSON.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/quorl_locale.h"
#include "common/quorl_message.h"
#include "text/ynk_art_internal.h"

namespace {

// Where the message goes. buf may be null or size 0; failures are then reported by the return
// value alone.
struct Err {
  char *buf;
  size_t size;
};

// Returns 0 so that a reader can report and leave in one statement. path may be a key taken from
// the input, so it is passed as an argument and never as the format.
int fail(const Err &e, const char *path, const char *problem) {
  if (e.buf && e.size > 0) quorl_message_plain(e.buf, e.size, "%s: %s", path, problem);
  return 0;
}

// Fails with a problem holding one number printed with fmt ("%g") in the "C" locale.
int fail_bound(const Err &e, const char *path, const char *fmt, double bound) {
  // The sentence is built here first and then handed to fail as plain text, so fmt must take
  // exactly one double.
  char problem[128];
  quorl_snprintf_c(problem, sizeof problem, fmt, bound);
  return fail(e, path, problem);
}

// The finite test matters because a JSON literal such as 1e999 is a valid number that overflows to
// infinity when converted.
bool is_finite_number(const cJSON *item) {
  return cJSON_IsNumber(item) && std::isfinite(item->valuedouble);
}

// Whether an earlier member of the object bears this member's name (names are case-sensitive).
bool repeats_in(const cJSON *object, const cJSON *member) {
  // Only the members before this one are scanned, so the second of two equal names is the one that
  // fails. The scan is quadratic, but the object walks that use it stop at the first unknown or
  // repeated name, which keeps the list as short as the set of known keys.
  for (const cJSON *p = object->child; p && p != member; p = p->next)
    if (p->string && member->string && std::strcmp(p->string, member->string) == 0) return true;
  return false;
}

// Gives no message, because only the caller knows the path to name. *out is written after all four
// components have passed, so a failure leaves it as it was.
int color(const cJSON *item, YNKColor *out) {
  // The exact length is settled before the loop, which keeps i inside v.
  if (!cJSON_IsArray(item) || cJSON_GetArraySize(item) != 4) return 0;
  double v[4];
  int i = 0;
  for (const cJSON *c = item->child; c; c = c->next, i++) {
    if (!is_finite_number(c) || c->valuedouble < 0 || c->valuedouble > 1) return 0;
    v[i] = c->valuedouble;
  }
  *out = {v[0], v[1], v[2], v[3]};
  return 1;
}

int letter_transforms(const cJSON *item, YNKArtStyle *style, const Err &e) {
  // The size limit is what keeps the append at the end of the loop inside style->transforms.
  if (!cJSON_IsArray(item) || cJSON_GetArraySize(item) > (int)YNK_ART_TRANSFORMS_MAX)
    return fail(e, "letterTransforms", "expected array, at most 64 entries");
  // Entries go straight into the caller's style, so a failure part-way leaves it half filled. That
  // is harmless because parse_copy works on a local design and drops it on any failure.
  style->transform_count = 0;
  for (const cJSON *el = item->child; el; el = el->next) {
    if (!cJSON_IsObject(el)) return fail(e, "letterTransforms", "expected object");
    // Only index is required; offsets and rotation that are not named stay 0.
    YNKLetterTransform t = {0, 0, 0, 0};
    bool has_index = false;
    for (const cJSON *m = el->child; m; m = m->next) {
      if (repeats_in(el, m)) return fail(e, "letterTransforms", "duplicate field");
      if (!is_finite_number(m)) return fail(e, "letterTransforms", "expected finite number");
      double v = m->valuedouble;
      if (std::strcmp(m->string, "index") == 0) {
        // The range is tested first so that the conversion to an unsigned integer is always
        // defined. 3 and 3.0 are both accepted, 3.5 is not.
        if (!(v >= 0 && v <= 255) || v != std::floor(v))
          return fail(e, "letterTransforms.index", "expected integer 0..255");
        t.index = (uint32_t)v;
        has_index = true;
      } else if (std::strcmp(m->string, "x") == 0) {
        t.x = v;
      } else if (std::strcmp(m->string, "y") == 0) {
        t.y = v;
      } else if (std::strcmp(m->string, "rotationDegrees") == 0) {
        t.rotation_degrees = v;
      } else {
        return fail(e, "letterTransforms", "unknown field");
      }
    }
    if (!has_index) return fail(e, "letterTransforms", "index required");
    style->transforms[style->transform_count++] = t;
  }
  // The ranges of x, y and rotation, and two entries with the same index, are caught here once the
  // whole list is in place.
  if (!ynk_art_letter_overrides_valid(style))
    return fail(e, "letterTransforms", "duplicate index or out of range");
  return 1;
}

// Reads an array of exactly n finite numbers; 0 for a wrong shape, -1 for a bad element.
int numbers(const cJSON *item, double *out, int n) {
  if (!cJSON_IsArray(item) || cJSON_GetArraySize(item) != n) return 0;
  int i = 0;
  for (const cJSON *c = item->child; c; c = c->next, i++) {
    if (!is_finite_number(c)) return -1;
    out[i] = c->valuedouble;
  }
  return 1;
}

int curve(const cJSON *item, YNKCurve *out, const Err &e) {
  if (!cJSON_IsObject(item)) return fail(e, "curve", "expected object");
  // Naming the curve switches it on; "enabled": false keeps the values but turns it off.
  YNKCurve c = {1, 0, {0, 0, 0, 0}};
  // The type is looked up ahead of the walk because it decides which keys are allowed, and it may
  // stand after them in the document. A missing or non-string type leaves name null and is refused
  // below.
  const cJSON *type = cJSON_GetObjectItemCaseSensitive(item, "type");
  const char *name = cJSON_IsString(type) ? type->valuestring : nullptr;
  if (name && std::strcmp(name, "hermite") == 0) {
    c.hermite = 1;
  } else if (!name || std::strcmp(name, "bezier") != 0) {
    return fail(e, "curve.type", "expected bezier or hermite");
  }
  bool points = false, endpoints = false, tangents = false;
  for (const cJSON *m = item->child; m; m = m->next) {
    if (repeats_in(item, m)) return fail(e, "curve", "duplicate field");
    // Already read above, but still subject to the duplicate test before this line.
    if (std::strcmp(m->string, "type") == 0) continue;
    if (std::strcmp(m->string, "enabled") == 0) {
      if (!cJSON_IsBool(m)) return fail(e, "curve.enabled", "expected boolean");
      c.enabled = cJSON_IsTrue(m) ? 1 : 0;
      continue;
    }
    double *dest = nullptr;
    int n = 0;
    if (c.hermite && std::strcmp(m->string, "endpoints") == 0) {
      // Both kinds share values: a Hermite curve with endpoints [0, 0.2] and tangents [1, -3] is
      // stored as {0, 0.2, 1, -3}, which matches the split limits in ynk_text_curve_valid. A
      // Bezier curve fills all four slots from points.
      dest = c.values, n = 2, endpoints = true;
    } else if (c.hermite && std::strcmp(m->string, "tangents") == 0) {
      dest = c.values + 2, n = 2, tangents = true;
    } else if (!c.hermite && std::strcmp(m->string, "points") == 0) {
      dest = c.values, n = 4, points = true;
    }
    // A key that does not belong to this type leaves dest null and counts as a wrong shape, so
    // points in a Hermite curve fails here.
    int got = dest ? numbers(m, dest, n) : 0;
    if (got == 0) return fail(e, "curve", "unexpected field or array length");
    if (got < 0) return fail(e, "curve", "expected finite numbers");
  }
  // The control values are required even when the curve is disabled; there are no defaults for
  // them.
  if (c.hermite ? !(endpoints && tangents) : !points)
    return fail(e, "curve", "missing control heights or tangents");
  if (!ynk_text_curve_valid(&c)) return fail(e, "curve", "height must be -1..1; Hermite tangents -4..4");
  *out = c;
  return 1;
}

int warp(const cJSON *item, YNKWarp *out, const Err &e) {
  if (!cJSON_IsObject(item)) return fail(e, "warp", "expected object");
  YNKWarp w;
  std::memset(&w, 0, sizeof w);
  // Corners that are not named keep offset 0 and so stay where they are.
  w.enabled = 1;
  for (const cJSON *m = item->child; m; m = m->next) {
    if (repeats_in(item, m)) return fail(e, "warp", "duplicate field");
    if (std::strcmp(m->string, "enabled") == 0) {
      if (!cJSON_IsBool(m)) return fail(e, "warp.enabled", "expected boolean");
      w.enabled = cJSON_IsTrue(m) ? 1 : 0;
      continue;
    }
    YNKWarpOffset *corner = nullptr;
    if (std::strcmp(m->string, "top_left") == 0) corner = &w.top_left;
    else if (std::strcmp(m->string, "top_right") == 0) corner = &w.top_right;
    else if (std::strcmp(m->string, "bottom_right") == 0) corner = &w.bottom_right;
    else if (std::strcmp(m->string, "bottom_left") == 0) corner = &w.bottom_left;
    if (!corner || !cJSON_IsArray(m) || cJSON_GetArraySize(m) != 2)
      return fail(e, "warp", "expected corner [dx,dy]");
    // The length test above guarantees both elements, so a->next can be read without a null check.
    const cJSON *a = m->child, *b = a->next;
    // Only the kind is tested here; an infinite offset is refused by ynk_text_warp_valid below.
    if (!cJSON_IsNumber(a) || !cJSON_IsNumber(b)) return fail(e, "warp", "expected number");
    corner->dx = a->valuedouble;
    corner->dy = b->valuedouble;
  }
  // Tested on the complete quad, since whether it is convex depends on all four corners together.
  // It applies to a disabled warp too.
  if (!ynk_text_warp_valid(&w)) return fail(e, "warp", "offset out of range or non-convex quad");
  *out = w;
  return 1;
}

// One numeric member of a simple effect object: its name and where it goes.
struct NumberSlot {
  const char *name;
  double *field;
};

// The common walk of extrusion, outer glow, inner band and inner shadow.
int effect_members(const cJSON *item, const char *key, uint32_t *enabled, YNKColor *col,
                   const NumberSlot *slots, int slot_count, const Err &e) {
  char path[64];
  // Values are written through the caller's pointers as they are met, so the caller passes fields
  // of a local record and copies it out only after its own range check. Members that are not named
  // keep the defaults the caller put there.
  for (const cJSON *m = item->child; m; m = m->next) {
    if (repeats_in(item, m)) return fail(e, key, "duplicate field");
    if (std::strcmp(m->string, "enabled") == 0) {
      if (!cJSON_IsBool(m)) {
        quorl_snprintf_c(path, sizeof path, "%s.enabled", key);
        return fail(e, path, "expected boolean");
      }
      *enabled = cJSON_IsTrue(m) ? 1 : 0;
      continue;
    }
    if (std::strcmp(m->string, "color") == 0) {
      if (!color(m, col)) {
        quorl_snprintf_c(path, sizeof path, "%s.color", key);
        return fail(e, path, "expected RGBA");
      }
      continue;
    }
    int i = 0;
    while (i < slot_count && std::strcmp(m->string, slots[i].name) != 0) i++;
    // Infinity passes this test; the range checks in the four callers refuse it.
    if (i == slot_count || !cJSON_IsNumber(m)) return fail(e, key, "unknown field or non-number");
    *slots[i].field = m->valuedouble;
  }
  return 1;
}

int extrusion(const cJSON *item, YNKExtrusion *out, const Err &e) {
  if (!cJSON_IsObject(item)) return fail(e, "extrusion", "expected object");
  // An empty object gives an enabled extrusion with these defaults, x 0 and y 3.
  YNKExtrusion x = {1, 0, 3, {0.55, 0.19, 0.02, 1}};
  const NumberSlot slots[] = {{"x", &x.x}, {"y", &x.y}};
  if (!effect_members(item, "extrusion", &x.enabled, &x.color, slots, 2, e)) return 0;
  // ynk_text_extrusion_valid skips the numbers of a disabled record. Checking an enabled copy
  // makes {"enabled": false, "x": 99} an error too, while x keeps the flag as written.
  YNKExtrusion check = x;
  check.enabled = 1;
  if (!ynk_text_extrusion_valid(&check)) return fail(e, "extrusion", "parameter out of range");
  *out = x;
  return 1;
}

int outer_glow(const cJSON *item, YNKOuterGlow *out, const Err &e) {
  if (!cJSON_IsObject(item)) return fail(e, "outer_glow", "expected object");
  YNKOuterGlow g = {1, 1, 3, {0.3, 0.02, 0.15, 0.8}};
  const NumberSlot slots[] = {{"spread", &g.spread}, {"blur", &g.blur}};
  if (!effect_members(item, "outer_glow", &g.enabled, &g.color, slots, 2, e)) return 0;
  // Spread and blur get their own messages; the full check that follows is then left with the
  // colour. It tests disabled records as well, so no enabled copy is needed here.
  if (!(g.spread >= 0 && g.spread <= 8)) return fail(e, "outer_glow.spread", "expected 0..8");
  if (!(g.blur >= 0 && g.blur <= 4)) return fail(e, "outer_glow.blur", "expected 0..4");
  if (!ynk_outer_glow_valid(&g)) return fail(e, "outer_glow", "parameter out of range (color is 0..1)");
  *out = g;
  return 1;
}

int inner_band(const cJSON *item, YNKInnerBand *out, const Err &e) {
  if (!cJSON_IsObject(item)) return fail(e, "inner_band", "expected object");
  // The initialiser follows the field order of the struct: enabled, inset, width, strength,
  // colour. Reordering the fields would silently move these defaults.
  YNKInnerBand b = {1, 2, 1.5, 0.5, {1, 1, 1, 1}};
  const NumberSlot slots[] = {{"inset", &b.inset}, {"width", &b.width}, {"strength", &b.strength}};
  if (!effect_members(item, "inner_band", &b.enabled, &b.color, slots, 3, e)) return 0;
  // An enabled copy again, because the band check accepts any numbers while the band is off.
  YNKInnerBand check = b;
  check.enabled = 1;
  if (!ynk_inner_band_valid(&check)) return fail(e, "inner_band", "parameter out of range");
  *out = b;
  return 1;
}

int inner_shadow(const cJSON *item, YNKInnerShadow *out, const Err &e) {
  if (!cJSON_IsObject(item)) return fail(e, "inner_shadow", "expected object");
  YNKInnerShadow s = {1, 0, 2, 2, {0.2, 0.07, 0.015, 0.55}};
  const NumberSlot slots[] = {{"x", &s.x}, {"y", &s.y}, {"blur", &s.blur}};
  if (!effect_members(item, "inner_shadow", &s.enabled, &s.color, slots, 3, e)) return 0;
  // Only the limits in points are tested here. The blur limit in pixels needs the density and
  // follows in parse_copy.
  if (!ynk_inner_shadow_valid(&s)) return fail(e, "inner_shadow", "parameter out of range");
  *out = s;
  return 1;
}

int jelly(const cJSON *item, YNKJelly *out, const Err &e) {
  if (!cJSON_IsObject(item)) return fail(e, "jelly", "expected object");
  // Unlike the other effects, the starting values come from the design itself, that is from the
  // recipe: {"rim": 0.2} changes the rim and keeps width 2.2 and gloss 60.
  YNKJelly j = *out;
  j.enabled = 1;
  const NumberSlot slots[] = {
      {"smoothness", &j.smoothness}, {"body_roundness", &j.body_roundness}, {"width", &j.width},
      {"height", &j.height},         {"azimuth", &j.azimuth},               {"elevation", &j.elevation},
      {"highlight", &j.highlight},   {"shadow", &j.shadow},                 {"gloss", &j.gloss},
      {"rim", &j.rim},
  };
  constexpr int slot_count = sizeof slots / sizeof slots[0];
  for (const cJSON *m = item->child; m; m = m->next) {
    if (repeats_in(item, m)) return fail(e, "jelly", "duplicate field");
    if (std::strcmp(m->string, "enabled") == 0) {
      if (!cJSON_IsBool(m)) return fail(e, "jelly.enabled", "expected boolean");
      j.enabled = cJSON_IsTrue(m) ? 1 : 0;
      continue;
    }
    if (std::strcmp(m->string, "light") == 0) {
      if (!color(m, &j.light)) return fail(e, "jelly.light", "expected RGBA");
      continue;
    }
    int i = 0;
    while (i < slot_count && std::strcmp(m->string, slots[i].name) != 0) i++;
    if (i == slot_count) return fail(e, "jelly", "unknown field");
    // Kept apart from the name test so that an unknown key and a bad value give different
    // messages.
    if (!is_finite_number(m)) return fail(e, "jelly", "expected finite number");
    *slots[i].field = m->valuedouble;
  }
  // As for the extrusion, an enabled copy makes the ranges count for a disabled jelly too.
  YNKJelly check = j;
  check.enabled = 1;
  if (!ynk_text_jelly_valid(&check)) return fail(e, "jelly", "parameter out of range");
  *out = j;
  return 1;
}

// The numeric top-level keys and the field each sets.
double *number_field(YNKTextDesign *d, const char *name) {
  // Returns null for a name that is not numeric, which tells member to try the next kind of key.
  // Values stored through the result are not range-checked at that point; parse_copy does it after
  // the walk.
  YNKArtStyle &s = d->style;
  // Each number is a position in fields below: "weight" has 4 and selects &d->weight. The table of
  // names is constant and shared, while the pointers are rebuilt on each call because they point
  // into this design.
  static const struct {
    const char *name;
    int which;
  } keys[] = {
      {"font_size", 0},  {"rounding_radius", 1}, {"height_scale", 2}, {"width_scale", 3},
      {"weight", 4},     {"outline", 5},         {"shadow_x", 6},     {"shadow_y", 7},
      {"shadow_blur", 8}, {"rotationDegrees", 9}, {"tracking", 10},   {"slant", 11},
      {"bounce", 12},    {"rotation", 13},       {"taper", 14},       {"spacing_rhythm", 15},
      {"gradient_angle", 16}, {"gradient_radius", 17}, {"blur", 18},
  };
  double *fields[] = {
      &s.font_size, &d->rounding_radius, &d->height_scale, &d->width_scale, &d->weight,
      &s.outline,   &s.shadow_x,         &s.shadow_y,      &s.shadow_blur,  &s.rotation_degrees,
      &s.tracking,  &s.slant,            &s.bounce,        &s.rotation,     &s.taper,
      &s.spacing_rhythm, &s.gradient_angle, &s.gradient_radius, &s.blur,
  };
  // Catches a key added without a field, but not two entries in the wrong order; that has to be
  // kept by hand.
  static_assert(sizeof keys / sizeof keys[0] == sizeof fields / sizeof fields[0], "one field a key");
  for (const auto &k : keys)
    if (std::strcmp(k.name, name) == 0) return fields[k.which];
  return nullptr;
}

YNKColor *color_field(YNKTextDesign *d, const char *name) {
  if (std::strcmp(name, "top") == 0) return &d->style.top;
  if (std::strcmp(name, "bottom") == 0) return &d->style.bottom;
  if (std::strcmp(name, "edge") == 0) return &d->style.edge;
  if (std::strcmp(name, "shadow") == 0) return &d->style.shadow;
  return nullptr;
}

int gradient_stops(const cJSON *m, YNKArtStyle *s, const Err &e) {
  // -1 marks a value that is no array, so that it is not mistaken for the empty list, which is
  // allowed.
  int n = cJSON_IsArray(m) ? cJSON_GetArraySize(m) : -1;
  // An empty list is a way to drop the preset's ramp: with "perfect" it removes the six stops and
  // top and bottom define the fill again. A single stop is refused.
  if (n < 0 || n == 1 || n > (int)YNK_ART_GRADIENT_STOPS_MAX)
    return fail(e, "gradient", "expected 0 or 2..8 stops");
  YNKGradientStop stops[YNK_ART_GRADIENT_STOPS_MAX];
  int i = 0;
  for (const cJSON *el = m->child; el; el = el->next, i++) {
    const cJSON *pos = nullptr, *col = nullptr;
    // Counting every member catches extras and repeats alike. Two positions and a colour count 3;
    // two positions alone count 2 but leave col null.
    int members = 0;
    if (cJSON_IsObject(el)) {
      for (const cJSON *c = el->child; c; c = c->next) {
        members++;
        if (std::strcmp(c->string, "position") == 0 && !pos) pos = c;
        else if (std::strcmp(c->string, "color") == 0 && !col) col = c;
      }
    }
    // Order and range of the positions are left to ynk_art_gradient_valid, which parse_copy
    // reaches through the style check.
    if (members != 2 || !pos || !col || !cJSON_IsNumber(pos) || !color(col, &stops[i].color))
      return fail(e, "gradient", "each stop needs position and RGBA color only");
    stops[i].position = pos->valuedouble;
  }
  s->gradient_count = (uint32_t)n;
  // Clears the preset's stops first; otherwise two new stops over the six of "perfect" would leave
  // four old ones behind the count.
  std::memset(s->gradient, 0, sizeof s->gradient);
  for (int k = 0; k < n; k++) s->gradient[k] = stops[k];
  return 1;
}

// Stores one top-level member in the design. Each kind of key is tried in turn, and the name alone
// picks the reader, so the order of members in the document does not affect the result.
int member(const cJSON *root, const cJSON *m, YNKTextDesign *d, const Err &e) {
  const char *name = m->string;
  if (repeats_in(root, m)) return fail(e, name, "duplicate field");
  // parse_copy has already used these two. They are accepted here so that they do not count as
  // unknown, but only after the duplicate test, so a second "version" is still refused.
  if (std::strcmp(name, "version") == 0 || std::strcmp(name, "preset") == 0) return 1;
  if (double *field = number_field(d, name)) {
    if (!is_finite_number(m)) return fail(e, name, "expected finite number");
    *field = m->valuedouble;
    return 1;
  }
  if (YNKColor *c = color_field(d, name)) {
    if (!color(m, c)) return fail(e, name, "expected RGBA array, each value 0..1");
    return 1;
  }
  if (std::strcmp(name, "gradient_type") == 0) {
    static const char *types[3] = {"vertical", "linear", "radial"};
    for (uint32_t i = 0; i < 3; i++)
      if (cJSON_IsString(m) && std::strcmp(m->valuestring, types[i]) == 0) {
        d->style.gradient_type = i;
        return 1;
      }
    return fail(e, name, "expected \"vertical\", \"linear\" or \"radial\"");
  }
  if (std::strcmp(name, "gradient_center") == 0) {
    // The length test comes before the elements are touched, so child and child->next both exist.
    // Range and finiteness are left to the style check.
    if (!cJSON_IsArray(m) || cJSON_GetArraySize(m) != 2 || !cJSON_IsNumber(m->child) ||
        !cJSON_IsNumber(m->child->next))
      return fail(e, name, "expected [x, y], each 0..1 of the ink box");
    d->style.gradient_center[0] = m->child->valuedouble;
    d->style.gradient_center[1] = m->child->next->valuedouble;
    return 1;
  }
  if (std::strcmp(name, "font") == 0) {
    size_t n = cJSON_IsString(m) ? std::strlen(m->valuestring) : 0;
    // The longest name accepted is 127 bytes, which leaves room for the closing NUL.
    if (n == 0 || n >= YNK_TEXT_FONT_KEY_SIZE)
      return fail(e, name, "expected font name shorter than 128 bytes");
    // The copy below brings no NUL of its own. Clearing the field supplies it and removes the
    // preset's font name, whose tail would otherwise follow a shorter name.
    std::memset(d->font_key, 0, sizeof d->font_key);
    std::memcpy(d->font_key, m->valuestring, n);
    return 1;
  }
  if (std::strcmp(name, "face") == 0) {
    const char *v = cJSON_IsString(m) ? m->valuestring : "";
    // The recipe leaves both flags 0, which is the emphasized role, and the key can appear only
    // once, so at most one flag ends up 1.
    if (std::strcmp(v, "regular") == 0) {
      d->face_regular = 1;
    } else if (std::strcmp(v, "emphasized") == 0) {
      d->face_regular = 0;
    } else if (std::strcmp(v, "mono") == 0) {
      d->face_mono = 1;
    } else {
      return fail(e, name, "expected \"regular\", \"emphasized\" or \"mono\"");
    }
    return 1;
  }
  if (std::strcmp(name, "gradient") == 0) return gradient_stops(m, &d->style, e);
  if (std::strcmp(name, "letterTransforms") == 0) return letter_transforms(m, &d->style, e);
  if (std::strcmp(name, "curve") == 0) return curve(m, &d->curve, e);
  if (std::strcmp(name, "warp") == 0) return warp(m, &d->warp, e);
  if (std::strcmp(name, "extrusion") == 0) return extrusion(m, &d->extrusion, e);
  if (std::strcmp(name, "outer_glow") == 0) return outer_glow(m, &d->outer_glow, e);
  if (std::strcmp(name, "inner_band") == 0) return inner_band(m, &d->inner_band, e);
  if (std::strcmp(name, "inner_shadow") == 0) return inner_shadow(m, &d->inner_shadow, e);
  if (std::strcmp(name, "jelly") == 0) return jelly(m, &d->jelly, e);
  // Unknown keys are errors, so a misspelt name is reported and does not quietly leave the
  // preset's value in force.
  return fail(e, name, "unknown field");
}

// The preset's whole design: the recipe, the font key, the plain overrides and the ramp centre.
void preset(YNKTextDesign *d, const char *name, double density) {
  // "perfect" takes the emphasized recipe at 22 points; "heading" and "plain" both start from the
  // regular one at 20.
  bool perfect = std::strcmp(name, "perfect") == 0;
  *d = ynk_text_recipe(perfect ? 1 : 0, perfect ? 22 : 20, density);
  const char *font = perfect ? "PingFangTC-Semibold" : "PingFangTC-Regular";
  std::memcpy(d->font_key, font, std::strlen(font) + 1);
  // Removes the outline, shadow, slant and extra weight the regular recipe sets and makes the fill
  // plain white. Its tracking of -0.015 and bounce of 0.008 stay.
  if (std::strcmp(name, "plain") == 0) {
    YNKArtStyle &s = d->style;
    s.outline = 0;
    s.shadow_x = 0;
    s.shadow_y = 0;
    s.shadow_blur = 0;
    s.top = {1, 1, 1, 1};
    s.bottom = {1, 1, 1, 1};
    s.edge = {0, 0, 0, 0};
    s.shadow = {0, 0, 0, 0};
    s.slant = 0;
    d->width_scale = 1;
    d->weight = 0;
  }
  // The recipe leaves these at 0. With a radius of 1 and a centred ramp, a design can ask for
  // "radial" without giving a radius, which would fail the style check at 0.
  d->style.gradient_center[0] = 0.5;
  d->style.gradient_center[1] = 0.5;
  d->style.gradient_radius = 1;
}

// Accepts only the names preset knows, and only strings, so valuestring can be compared there
// without another test.
bool preset_name(const cJSON *p) {
  if (!cJSON_IsString(p)) return false;
  const char *v = p->valuestring;
  return std::strcmp(v, "perfect") == 0 || std::strcmp(v, "heading") == 0 || std::strcmp(v, "plain") == 0;
}

// Everything after the copy: parse, walk and the whole-design checks. Frees nothing it did not make.
int parse_copy(const char *text, YNKTextDesign *out, const Err &e, double density) {
  // The last argument makes the parser demand the end of the text after the object, so {...}
  // followed by anything but white space is refused. It relies on the NUL that
  // ynk_text_design_parse appends.
  cJSON *root = cJSON_ParseWithOpts(text, nullptr, 1);
  if (!root || !cJSON_IsObject(root)) {
    // root may be null or some other JSON value here; cJSON_Delete accepts null.
    cJSON_Delete(root);
    return fail(e, "JSON", "expected a complete object");
  }
  const cJSON *version = cJSON_GetObjectItemCaseSensitive(root, "version");
  const cJSON *preset_item = cJSON_GetObjectItemCaseSensitive(root, "preset");
  // Settled before the walk, because the preset supplies the values that the members then
  // override.
  if (!cJSON_IsNumber(version) || version->valuedouble != 1 || !preset_name(preset_item)) {
    cJSON_Delete(root);
    return fail(e, "version/preset", "require version 1 and preset perfect, heading or plain");
  }
  // All work happens on this local design. *out is written only after every check has passed, so a
  // failed parse leaves the caller's record unchanged.
  YNKTextDesign d;
  preset(&d, preset_item->valuestring, density);
  for (const cJSON *m = root->child; m; m = m->next) {
    if (!member(root, m, &d, e)) {
      // The tree is released after member has written its message, since the path in that message
      // may point to a name inside the tree.
      cJSON_Delete(root);
      return 0;
    }
  }
  // Read while the tree still exists. The design alone cannot tell a missing height_scale from one
  // written as 0, because 0 stands for 1; only the missing one is allowed to stay 0.
  bool has_height_scale = cJSON_GetObjectItemCaseSensitive(root, "height_scale") != nullptr;
  cJSON_Delete(root);

  const YNKArtStyle &s = d.style;
  if (has_height_scale && !(d.height_scale >= 0.5 && d.height_scale <= 2))
    return fail(e, "height_scale", "expected 0.5..2");
  // At density 4 a blur of 3.5 points makes 14 pixels and is refused with a stated limit of 3.
  if (d.inner_shadow.enabled && std::ceil(density * d.inner_shadow.blur) > 12)
    return fail_bound(e, "inner_shadow", "its blur is at most %g at this density", std::floor(12 / density));
  // The limit is 8 points and also 8 pixels, so density 2 allows 4 points and density 4 allows 2.
  if (d.rounding_radius < 0 || d.rounding_radius > 8 || density * d.rounding_radius > 8)
    return fail_bound(e, "rounding_radius", "0..%g at this density", 8 / density);
  // Density itself is checked here as part of the style, so the tests below can rely on 1..4. The
  // scalar fields number_field stored without a range test get theirs here as well.
  if (const char *problem = ynk_art_style_problem(&s)) return fail(e, "style", problem);
  if (!std::isfinite(d.width_scale) || d.width_scale < 0.5 || d.width_scale > 1.5)
    return fail(e, "width_scale", "expected 0.5..1.5");
  if (!std::isfinite(d.weight) || d.weight < 0 || d.weight > 2) return fail(e, "weight", "expected 0..2");
  // Weight and outline are each in range by now, but their sum is limited to 64 pixels: 16 points
  // at density 4.
  if (density * (d.weight + s.outline) > 64)
    return fail_bound(e, "outline", "weight plus outline is at most %g at this density", 64 / density);
  // The style check allows 32 points of shadow blur; this is the tighter limit. At density 2, 6.5
  // points makes 13 pixels and is refused with a stated limit of 6.
  if (std::ceil(density * s.shadow_blur) > 12)
    return fail_bound(e, "shadow_blur", "at most %g at this density", std::floor(12 / density));
  *out = d;
  return 1;
}

}  // namespace

int ynk_text_design_parse(const char *json, size_t length, YNKTextDesign *out, char *err,
                          size_t err_size, double density) {
  Err e = {err, err_size};
  // Cleared first, so the message is empty after a success and after a call that fails before
  // anything is written.
  if (err && err_size > 0) err[0] = '\0';
  // The length is tested before memchr reads the bytes. A NUL inside the input is refused because
  // the parser would stop there and never see the rest.
  if (!json || !out || length < 1 || length > YNK_TEXT_DESIGN_JSON_MAX || std::memchr(json, 0, length))
    return fail(e, "JSON", "invalid input or exceeds 1 MiB");
  // The input need not end in a NUL, so a terminated copy is made, one byte longer. It is released
  // with std::free below, and the allocator has to stay compatible with that.
  char *copy = static_cast<char *>(ynk_art::alloc(length + 1));
  if (!copy) return fail(e, "JSON", "out of memory");
  std::memcpy(copy, json, length);
  copy[length] = '\0';
  int ok = parse_copy(copy, out, e, density);
  std::free(copy);
  return ok;
}
