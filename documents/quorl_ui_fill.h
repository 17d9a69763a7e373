// Fill patterns: moving stripes, a checkerboard or a flat colour that tint a picture. A pattern is
// a JSON object parsed into QuorlFill; the sampler gives its strength at a point in points. The
// renderer multiplies each colour byte c by (1 - v + v * channel) for a sample v.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t QUORL_FILL_TEXT_MAX = 4096;  // bytes of one pattern object's JSON text

enum : int32_t {
  QUORL_FILL_STRIPES = 0,
  QUORL_FILL_CHECKERBOARD = 1,
  QUORL_FILL_SOLID = 2,
};

struct QuorlFill {
  int32_t enabled;   // 1 draws the pattern, 0 leaves pictures unchanged
  double period;     // repeat in points, 4..256
  double angle;      // degrees, -180..180
  double speed;      // points a second for callers that animate it, -200..200; unused here
  double duty;       // share of the period a stripe covers, 0.1..0.9
  double softness;   // width of a stripe's soft edge in periods, 0.001..0.049
  double strength;   // 0..1
  double phase;      // offset in periods, 0..1
  double color[3];   // r, g, b, each 0..1
  int32_t type;      // QUORL_FILL_*
};

// Parses the JSON text of one pattern object (1..4096 bytes, no NUL, one object and nothing but
// whitespace after it). 1 with the whole record in *out; 0 with *out untouched when the text or a
// member is refused (a type other than the three names, a non-boolean "enabled", a number outside
// its range, a "color" that is not three numbers 0..1). Other members are ignored.
int quorl_fill_parse(const char *text, size_t length, QuorlFill *out);

// The pattern's strength at (x, y) points, 0..strength: 0 when disabled, strength when solid.
double quorl_fill_sample(const QuorlFill *fill, double x, double y);
