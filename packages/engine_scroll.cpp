// The scroll viewport: the seven `ui.scroll.*` host functions over an EngineScroll, its pointer
// handling and its edge fades. Every host-function failure is "E_SCROLL" with a fixed message.
// While a clip is open the box, axis and fade are frozen, so a clip never changes under the host.
#include "packages/engine_scroll.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "flow/engine_functions.h"

// Keeps one scrolled viewport whose offset lasts from one clip to the next. The flow sets the box,
// opens a clip, draws and ends the clip, while the host's pointer events move the offset and leave
// behind a tap position that the flow can test against rows. A viewport can be opened from given
// sizes or from a loaded design, and both paths clamp the offset before asking the host to clip.
// Changing the axis resets the offset and pointer state, since both are measured along the old
// axis.
static_assert(ENGINE_SCROLL_SIDE == QUORL_SCROLL_SIDE, "a design's box fits the viewport's limits");
static_assert(ENGINE_SCROLL_FADE == QUORL_SCROLL_FADE, "a design's fade fits the viewport's limit");

namespace {

constexpr const char *CODE = "E_SCROLL";

EngineScroll *record(QuorlHostCall *call) { return static_cast<EngineScroll *>(quorl_host_user_data(call)); }

bool within(int64_t v, int64_t low, int64_t high) { return v >= low && v <= high; }

// The viewport's size along the axis: its height down, its width across.
double extent(const EngineScroll *s) { return s->axis == 0 ? s->viewport_height : s->viewport_width; }

// Brings the offset into 0..max(content - extent, 0): capped first, then raised to 0.
void clamp(EngineScroll *s) {
  // Content 1000 long in an extent of 300 allows offsets up to 700; content of 200 gives 0, so
  // short content cannot scroll.
  double most = std::fmax(s->content_length - extent(s), 0.0);
  // The negated comparisons are also true for NaN, so an offset that is not a number becomes the
  // largest allowed one instead of slipping through.
  if (!(s->offset <= most)) s->offset = most;
  if (!(s->offset >= 0)) s->offset = 0;
}

// The far edges are excluded: x 10 and width 20 take 10 up to but not including 30. A box still at
// size zero contains no point.
bool inside(const EngineScroll *s, double x, double y) {
  return x >= s->viewport_x && x < static_cast<double>(s->viewport_x) + s->viewport_width && y >= s->viewport_y &&
         y < static_cast<double>(s->viewport_y) + s->viewport_height;
}

void forget_pointer(EngineScroll *s) {
  s->dragging = 0;
  s->tapped = 0;
}

// Asks the host to clip to the viewport: opens it and answers true, or "clip failed".
int start_clip(QuorlHostCall *call, EngineScroll *s) {
  // The open flag is set only after the host succeeds, so a failed clip needs no matching end and
  // the next open is not refused.
  if (!s->clip(s->clip_user, 1, s->viewport_x, s->viewport_y, s->viewport_width, s->viewport_height, s->offset)) {
    return quorl_host_error(call, CODE, "clip failed");
  }
  s->open = 1;
  return quorl_host_return_bool(call, 1);
}

int scroll_position(QuorlHostCall *call) {
  EngineScroll *s = record(call);
  int64_t x = quorl_host_arg_int64(call, 0), y = quorl_host_arg_int64(call, 1);
  // Checked as 64-bit values before the narrowing casts below, so a huge argument is refused
  // rather than wrapped into range.
  if (s->open || !within(x, 0, ENGINE_SCROLL_SIDE) || !within(y, 0, ENGINE_SCROLL_SIDE)) {
    return quorl_host_error(call, CODE, "invalid position");
  }
  s->viewport_x = static_cast<int32_t>(x);
  s->viewport_y = static_cast<int32_t>(y);
  return quorl_host_return_bool(call, 1);
}

int scroll_begin(QuorlHostCall *call) {
  EngineScroll *s = record(call);
  int64_t width = quorl_host_arg_int64(call, 0), height = quorl_host_arg_int64(call, 1);
  int64_t content = quorl_host_arg_int64(call, 2);
  if (s->open || !within(width, 1, ENGINE_SCROLL_SIDE) || !within(height, 1, ENGINE_SCROLL_SIDE) ||
      !within(content, 0, ENGINE_SCROLL_CONTENT)) {
    return quorl_host_error(call, CODE, "invalid viewport");
  }
  s->viewport_width = static_cast<int32_t>(width);
  s->viewport_height = static_cast<int32_t>(height);
  s->content_length = static_cast<int32_t>(content);
  // The offset is kept from the previous clip, so it has to be refitted here in case the content
  // shrank or the viewport grew.
  clamp(s);
  return start_clip(call, s);
}

int scroll_end(QuorlHostCall *call) {
  EngineScroll *s = record(call);
  if (!s->open) return quorl_host_error(call, CODE, "unbalanced end");
  s->open = 0;  // closed even when the host cannot restore its drawing
  if (!s->clip(s->clip_user, 0, 0, 0, 0, 0, 0)) return quorl_host_error(call, CODE, "restore failed");
  return quorl_host_return_bool(call, 1);
}

int scroll_offset(QuorlHostCall *call) {
  // The cast drops the fraction: an offset of 12.7 is reported as 12, while the clip callback
  // receives the full value.
  return quorl_host_return_int64(call, static_cast<int64_t>(record(call)->offset));
}

int scroll_hit(QuorlHostCall *call) {
  EngineScroll *s = record(call);
  int64_t row = quorl_host_arg_int64(call, 0), stride = quorl_host_arg_int64(call, 1);
  int64_t height = quorl_host_arg_int64(call, 2);
  // A height may not exceed the stride, so rows never overlap and a tap lands on one row at most.
  if (!within(row, 0, ENGINE_SCROLL_ROWS) || !within(stride, 1, ENGINE_SCROLL_SIDE) || !within(height, 1, stride)) {
    return quorl_host_error(call, CODE, "invalid row");
  }
  if (!s->tapped) return quorl_host_return_bool(call, 0);
  const double top = static_cast<double>(row * stride);  // at most about 1.6e10: exact in a double
  const double p = s->tap_position;
  // With stride 50 and height 40, row 1 covers 50 up to but not including 90. A tap at 70 hits it;
  // a tap at 95 falls in the gap and hits no row.
  return quorl_host_return_bool(call, p >= top && p < top + static_cast<double>(height));
}

int scroll_style(QuorlHostCall *call) {
  EngineScroll *s = record(call);
  int64_t axis = quorl_host_arg_int64(call, 0), fade = quorl_host_arg_int64(call, 1);
  if (s->open || !within(axis, 0, 1) || !within(fade, 0, ENGINE_SCROLL_FADE)) {
    return quorl_host_error(call, CODE, "invalid axis or fade");
  }
  // Setting the same axis again keeps the offset and any drag, so a flow can repeat its style
  // before each clip.
  if (static_cast<uint32_t>(axis) != s->axis) {
    s->offset = 0;
    forget_pointer(s);
  }
  s->axis = static_cast<uint32_t>(axis);
  s->fade = static_cast<int32_t>(fade);
  return quorl_host_return_bool(call, 1);
}

int scroll_open(QuorlHostCall *call) {
  EngineScroll *s = record(call);
  QuorlString name = quorl_host_arg_string(call, 0);
  int64_t content = quorl_host_arg_int64(call, 1);
  if (s->open || !s->load_design || !name.bytes || name.length == 0 || name.length >= ENGINE_SCROLL_NAME_SIZE ||
      std::memchr(name.bytes, '\0', name.length) || !within(content, 0, ENGINE_SCROLL_CONTENT)) {
    return quorl_host_error(call, CODE, "invalid design request");
  }
  const bool remembered =
      std::strlen(s->design_name) == name.length && std::memcmp(s->design_name, name.bytes, name.length) == 0;
  // The loader and parser run only when the name differs from the remembered one; otherwise the
  // stored design is used again.
  if (!remembered) {
    size_t length = 0;
    char *bytes = s->load_design(s->loader_user, name.bytes, &length);
    QuorlScrollDesign design = {};
    const int ok = bytes && quorl_ui_scroll_design(bytes, length, &design);
    // Freed on success and failure alike; free accepts the null of a missing document.
    std::free(bytes);
    if (!ok) return quorl_host_error(call, CODE, "invalid Dravel scroll design");
    // The design and its name are stored only after a successful parse, so a failed load leaves
    // the previous pair and the current box as they were.
    s->design = design;
    std::memcpy(s->design_name, name.bytes, name.length);
    s->design_name[name.length] = '\0';
  }
  const uint32_t axis = s->design.horizontal ? 1 : 0;
  if (axis != s->axis) {
    forget_pointer(s);
    s->offset = 0;
  }
  s->viewport_x = s->design.x;
  s->viewport_y = s->design.y;
  s->viewport_width = s->design.width;
  s->viewport_height = s->design.height;
  s->axis = axis;
  s->fade = s->design.edge_fade;
  s->content_length = static_cast<int32_t>(content);
  clamp(s);
  return start_clip(call, s);
}

// Each entry is a whole descriptor but for its context, which the functions call fills in.
using Entry = QuorlHostFunction;

constexpr uint32_t I = QUORL_TYPE_INT64;

const Entry ENTRIES[] = {
    {"ui.scroll.position", "Where the viewport's top left is, before begin", 2, {"x", "y"}, {I, I}, QUORL_TYPE_BOOL,
     QUORL_EFFECT_WRITES, scroll_position},
    {"ui.scroll.begin",
     "Clip to a viewport width x height over content that long, scrolled where it was; end closes it", 3,
     {"width", "height", "content"}, {I, I, I}, QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES, scroll_begin},
    {"ui.scroll.end", "Stop clipping (after begin or open)", 0, {}, {}, QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES,
     scroll_end},
    {"ui.scroll.offset", "How far the content is scrolled", 0, {}, {}, QUORL_TYPE_INT64, QUORL_EFFECT_READS,
     scroll_offset},
    {"ui.scroll.hit", "Whether the last tap landed on row `row` of rows `stride` apart and `height` tall", 3,
     {"row", "stride", "height"}, {I, I, I}, QUORL_TYPE_BOOL, QUORL_EFFECT_READS, scroll_hit},
    {"ui.scroll.style", "Scroll along axis 0 (down) or 1 (across), the edges fading over `fade` points", 2,
     {"axis", "fade"}, {I, I}, QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES, scroll_style},
    {"ui.scroll.open", "Clip to the viewport a Dravel scroll design names, over content of this length", 2,
     {"asset", "contentLength"}, {QUORL_TYPE_STRING, I}, QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES, scroll_open},
};
static_assert(sizeof(ENTRIES) / sizeof(ENTRIES[0]) == ENGINE_SCROLL_FUNCTIONS, "one entry per function");

}  // namespace

size_t engine_scroll_functions(EngineScroll *scroll, QuorlHostFunction *out) {
  // The clip callback is required here because opening and ending a clip call it without a check;
  // the optional design loader is tested at its own call.
  if (!scroll || !out || !scroll->clip) return 0;
  return engine_functions_bind(out, ENTRIES, ENGINE_SCROLL_FUNCTIONS, scroll);
}

int engine_scroll_pointer(EngineScroll *s, uint32_t phase, double x, double y) {
  if (!s || !std::isfinite(x) || !std::isfinite(y)) return 0;
  if (phase != ENGINE_SCROLL_PRESS && phase != ENGINE_SCROLL_DRAG && phase != ENGINE_SCROLL_RELEASE &&
      phase != ENGINE_SCROLL_CANCEL) {
    return 0;
  }
  // Any valid event forgets the earlier tap, so a tap can be read only until the next pointer
  // event.
  s->tapped = 0;
  if (phase == ENGINE_SCROLL_PRESS) {
    // A press outside starts no drag, and the moves and release that follow it are then ignored.
    s->dragging = inside(s, x, y) ? 1 : 0;
    s->drag_distance = 0;
    s->last_x = x;
    s->last_y = y;
    return 0;
  }
  if (phase == ENGINE_SCROLL_CANCEL) {
    s->dragging = 0;
    return 0;
  }
  if (!s->dragging) return 0;
  const double dx = x - s->last_x, dy = y - s->last_y;
  // This adds up the path, not the net displacement: 4 points out and 4 back make 8, which is too
  // far for a tap.
  s->drag_distance += std::hypot(dx, dy);
  // Content follows the pointer: moving up from y 200 to 150 gives dy -50 and raises the offset by
  // 50.
  s->offset -= s->axis == 0 ? dy : dx;
  clamp(s);
  s->last_x = x;
  s->last_y = y;
  if (phase == ENGINE_SCROLL_DRAG) return 0;
  s->dragging = 0;
  // Computed after the clamp, so it uses the final offset. With offset 40, viewport y 100 and a
  // release at y 130, the position is 70.
  s->tap_position = s->offset + (s->axis == 0 ? y - s->viewport_y : x - s->viewport_x);
  s->tapped = s->drag_distance < ENGINE_SCROLL_TAP && inside(s, x, y) ? 1 : 0;
  return static_cast<int>(s->tapped);
}

void engine_scroll_fades(const EngineScroll *s, double *leading, double *trailing) {
  if (!s || !leading || !trailing) return;
  const double e = extent(s);
  // Each fade is at most half the extent, so the two never overlap. With fade 40, extent 60,
  // content 200 and offset 10, the limit is 30, leading is 10 and trailing is 30.
  const double f = std::fmax(std::fmin(static_cast<double>(s->fade), e / 2), 0.0);
  *leading = std::fmin(f, std::fmax(s->offset, 0.0));
  *trailing = std::fmin(f, std::fmax(s->content_length - e - s->offset, 0.0));
}

void engine_scroll_cancel(EngineScroll *s) {
  if (s) forget_pointer(s);
}

int engine_scroll_invalidate_design(EngineScroll *s) {
  // Refused while a clip is open. Otherwise emptying the name is enough, because ui.scroll.open
  // rejects empty names and so can never match it.
  if (!s || s->open) return 0;
  s->design_name[0] = '\0';
  return 1;
}
