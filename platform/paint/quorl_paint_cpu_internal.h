// What the painter's tests see of the CPU painter beyond its table: a switch that turns every
// fast path off (so the same drawing can be made both ways and compared byte for byte) and the
// counts of how often each fast path ran.
#pragma once

#include <cstdint>

#include "platform/paint/quorl_paint.h"

struct QuorlPaintCpuCounters {
  uint64_t rect_quads;   // quads scanned as one rectangle
  uint64_t texel_spans;  // spans drawn as texel-exact copies
  uint64_t int_spans;    // of those, blended with the integer normal blend
  uint64_t solid_spans;  // spans of one constant source colour
  uint64_t table_draws;  // draws whose constant source was blended through byte tables
  uint64_t affine_draws; // of those, tables replaced by equal affine forms
  uint64_t box_runs;     // rows of a rounded box whose fully covered run was one source colour
  uint64_t combined_fills;  // fills composed onto the held fill of the same rectangle
  uint64_t mask_spans;   // texel-exact spans of coverage (A8) textures through the mask loops
};

// Turns the fast paths on (the default) or off; ignored for other painters.
void quorl_paint_cpu_set_fast(QuorlPaint *paint, int on);

// Runs the span loops of a processor level (QuorlSpanLevel) from now on: 1, or 0 with nothing
// changed when this processor does not run that level or the painter is not the CPU painter.
int quorl_paint_cpu_set_level(QuorlPaint *paint, int level);

// Copies the fast-path counts (zeros for other painters).
void quorl_paint_cpu_counters(QuorlPaint *paint, QuorlPaintCpuCounters *out);
