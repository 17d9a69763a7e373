// A layer's scrolling page: the invisible root its flow parents scrolling content to, the scroll
// bar, the eased and following scrolls of the update step, the wheel, key and drag scrolls of
// input routing, the six page functions and the two clock functions with their process-wide
// holds. Every offset and target is kept within 0..max(page height - canvas height, 0).
#include "packages/engine_ui_packages_page.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

#include "common/quorl_locale.h"
#include "common/quorl_message.h"
#include "flow/engine_functions.h"
#include "packages/engine_component.h"
#include "packages/engine_time.h"
#include "packages/engine_ui_packages_internal.h"
#include "packages/engine_ui_packages_page_internal.h"
#include "ui_scene/engine_ui.h"
#include "ui_scene/engine_ui_hit.h"
#include "ui_scene/engine_ui_load.h"
#include "ui_scene/engine_ui_motion.h"
#include "ui_scene/engine_ui_order.h"

namespace {

// The bar document in remake_bar writes this width as a literal 5 with a corner radius of 2.5, so
// a change here has to be made there too.
constexpr double BAR_WIDTH = 5.0;         // points
constexpr double BAR_INSET = 4.0;         // points kept free above and below the bar
constexpr double BAR_MIN = 32.0;          // shortest bar, points
constexpr double BAR_SECONDS = 1.0;       // the bar stays this long after the page moved
// Without this landing the exponential approach would keep closing on its target in ever smaller
// steps and keep asking for frames.
constexpr double SNAP = 0.5;              // a following scroll this close lands on its target
constexpr double EASE_MAX = 10.0;         // longest ui.scroll_to, seconds
constexpr double ZONE_MAX = 50400.0;      // largest held zone offset, seconds
constexpr double KEY_PAGE = 0.9;          // a page key scrolls this much of the canvas
constexpr double KEY_LINE = 48.0;         // an arrow key scrolls this many points
constexpr size_t DOCUMENT_ROOM = 512;     // a printed page document

// The process-wide clock holds; not-a-number is not held.
double held_wall = std::numeric_limits<double>::quiet_NaN();
// Both holds are shared by every packages object in the process, and each is set and released
// independently of the other.
double held_zone = std::numeric_limits<double>::quiet_NaN();

EngineUi *scene(const EngineUiLayer *layer) { return layer->packages->config.scene; }

// The furthest the page can scroll: a page of 2000 on a canvas of 800 gives 1200, while a page of
// 600 gives 0 and so cannot move.
double largest(const EngineUiLayer *layer) {
  double m = layer->page_height - layer->height;
  return m > 0 ? m : 0;
}

// Not-a-number and both infinities become 0, so an infinite target means the top, not the end of
// the page.
double clamp(const EngineUiLayer *layer, double v) {
  if (!std::isfinite(v) || v < 0) return 0;
  double m = largest(layer);
  return v > m ? m : v;
}

// The bar takes the share of its track (canvas less both insets) that the canvas has of the page.
// Canvas 800 and page 2000 give 800 * 792 / 2000 = 316.8; page 32768 gives about 19.3, raised to
// 32. The page height must be above 0, which holds because callers come here only for a page that
// has or is getting a bar.
double bar_height(const EngineUiLayer *layer) {
  double ch = layer->height;
  double bh = ch * (ch - 2 * BAR_INSET) / layer->page_height;
  return bh > BAR_MIN ? bh : BAR_MIN;
}

bool motion_off(const EngineUiLayer *layer) { return engine_ui_motion_mode(scene(layer)) == ENGINE_UI_MOTION_OFF; }

// Places the root at the offset snapped to the device pixel grid, and the bar beside it.
int place(EngineUiLayer *layer, char *err) {
  double d = engine_ui_density(scene(layer));
  double y = layer->page_offset;
  // Only the placed position is rounded, never page_offset, so small movements still add up. At
  // density 2 an offset of 10.3 is placed at 21 / 2 = 10.5.
  if (d > 0) y = std::round(y * d) / d;
  if (!engine_ui_place(scene(layer), layer->page_root, err, 0, -y)) return 0;
  if (!layer->bar) return 1;
  double m = largest(layer);
  // The fraction scrolled, from 0 to 1; the test avoids dividing by zero when the page fits its
  // canvas.
  double f = m > 0 ? layer->page_offset / m : 0;
  double bh = bar_height(layer);
  // The bar travels over the track left free by its own height. With canvas 800 and bar 316.8
  // there are 475.2 points of travel: its top is at 4 when the page is at the top and at 479.2 at
  // the end, which leaves 4 points below it.
  return engine_ui_place(scene(layer), layer->bar, err, layer->width - BAR_WIDTH - BAR_INSET,
                         (layer->height - 2 * BAR_INSET - bh) * f + BAR_INSET);
}

// The offset takes the clamped target: 1 when it moved (the bar shows, the page is placed).
int jump(EngineUiLayer *layer, char *err, int *moved) {
  *moved = 0;
  // The clamped value is written back as the target too, so that page_step finds offset and target
  // equal and does not start a following scroll.
  double v = clamp(layer, layer->page_target);
  layer->page_target = v;
  if (v == layer->page_offset) return 1;
  layer->page_offset = v;
  layer->bar_time = BAR_SECONDS;
  *moved = 1;
  engine_ui_want_frame(scene(layer));
  return place(layer, err);
}

// Raises "scroll" at once when the flow hears it; the notice's own pending flag waits meanwhile.
int tell_scroll(EngineUiLayer *layer, char *err) {
  // A flow without a "scroll" handler costs nothing here, and the last event stays as it was.
  if (!engine_component_hears(layer->component, "scroll")) return 1;
  EngineUiPackages *p = layer->packages;
  engine_ui_packages_set_last(p, "scroll");
  // Raising ends with the pending scroll notice, which holds back while this flag is set. A
  // handler that scrolls the page therefore leaves scroll_changed pending instead of raising
  // "scroll" inside itself. The old value is restored, not zeroed, so a nested call does not end
  // the outer one's guard.
  uint32_t was = layer->raising_scroll;
  layer->raising_scroll = 1;
  int ok = engine_ui_packages_raise(layer, "scroll", nullptr, nullptr, nullptr, 0, err);
  layer->raising_scroll = was;
  return ok;
}

// Releases the bar and, for a page taller than its canvas, loads a new one of the right height.
int remake_bar(EngineUiLayer *layer, char *err) {
  EngineUi *ui = scene(layer);
  // The handle is cleared before a new bar is loaded, so a failed load leaves the layer with no
  // bar, which place accepts, and not with a released handle.
  if (layer->bar) {
    if (engine_ui_exists(ui, layer->bar)) engine_ui_release(ui, layer->bar, nullptr);
    layer->bar = 0;
  }
  if (layer->page_height <= layer->height) return 1;
  double bh = bar_height(layer);
  char doc[DOCUMENT_ROOM];
  // The height is printed in whole points, so 316.8 becomes 317, while place goes on using the
  // unrounded height; the two differ by half a point at most.
  quorl_snprintf_c(doc, sizeof doc,
                   "{\"version\":1,\"width\":5,\"height\":%.0f,\"components\":[{\"type\":\"panel\",\"x\":0,"
                   "\"y\":0,\"width\":5,\"height\":%.0f,\"radius\":2.5,\"style\":{\"version\":1,\"preset\":"
                   "\"plain\",\"top\":[0.5,0.5,0.5,0.6],\"bottom\":[0.5,0.5,0.5,0.6]}}]}",
                   bh, bh);
  EngineUiHandle bar = engine_ui_load_text(ui, "page-bar", doc, err);
  if (!bar) return 0;
  engine_ui_ghost(ui, bar, 1);
  layer->bar = bar;
  return 1;
}

// The user data is the layer given to engine_ui_packages_page_functions, so that layer must
// outlive the component that holds these functions.
EngineUiLayer *caller(QuorlHostCall *call) { return static_cast<EngineUiLayer *>(quorl_host_user_data(call)); }

int ui_page(QuorlHostCall *call) { return quorl_host_return_int64(call, caller(call)->page_root); }

int ui_scroll_to(QuorlHostCall *call) {
  EngineUiLayer *layer = caller(call);
  double y = quorl_host_arg_number(call, 0);
  double seconds = quorl_host_arg_number(call, 1);
  // A refused call changes nothing: a scroll already under way keeps its target and its easing.
  if (!layer->page_root || !std::isfinite(y) || !std::isfinite(seconds) || seconds < 0 || seconds > EASE_MAX) {
    return quorl_host_return_bool(call, 0);
  }
  layer->page_target = clamp(layer, y);
  if (seconds > 0 && !motion_off(layer)) {
    // Easing starts from where the page is now, so a call made in the middle of another scroll
    // carries on without a jump.
    layer->ease_start = layer->page_offset;
    layer->ease_elapsed = 0;
    layer->ease_duration = seconds;
    engine_ui_want_frame(scene(layer));
    return quorl_host_return_bool(call, 1);
  }
  // An easing still under way must end here, or the next page_step would put the page back on the
  // old curve.
  layer->ease_duration = 0;
  int moved = 0;
  jump(layer, nullptr, &moved);
  // The flow is itself running at this point, so the move is only flagged and the pending scroll
  // notice raises the event later.
  if (moved) layer->scroll_changed = 1;  // told after the run
  return quorl_host_return_bool(call, 1);
}

int ui_scroll_y(QuorlHostCall *call) { return quorl_host_return_number(call, caller(call)->page_offset); }

int ui_page_height(QuorlHostCall *call) {
  EngineUiLayer *layer = caller(call);
  double points = quorl_host_arg_number(call, 0);
  // A layer opened without a page cannot gain one here, since only page_open makes the root.
  if (!layer->page_root || !std::isfinite(points) || points < 1 || points > ENGINE_UI_PAGE_MAX) {
    return quorl_host_return_bool(call, 0);
  }
  layer->page_height = points;
  // The result is also false when the bar or the placing fails, but the new height is kept then.
  return quorl_host_return_bool(call, engine_ui_packages_page_fit(layer, nullptr));
}

int ui_page_lock(QuorlHostCall *call) {
  EngineUiLayer *layer = caller(call);
  int locked = quorl_host_arg_bool(call, 0) ? 1 : 0;
  if (!layer->page_root) return quorl_host_return_bool(call, 0);
  layer->page_locked = static_cast<uint32_t>(locked);
  if (locked) {
    // Bringing the target back to the offset stops a following scroll where it stands; clearing
    // the ease duration below does the same for an eased one. Unlocking resumes neither.
    layer->page_target = layer->page_offset;
    layer->bar_time = 0;
    layer->ease_duration = 0;
  }
  return quorl_host_return_bool(call, 1);
}

int ui_pass(QuorlHostCall *call) {
  EngineUiLayer *layer = caller(call);
  // The offered layer is compared, not just tested for null, so a flow that runs during another
  // layer's offer cannot pass that layer's key or wheel turn.
  if (!layer->packages || layer->packages->offered != layer) return quorl_host_return_bool(call, 0);
  layer->passed = 1;
  return quorl_host_return_bool(call, 1);
}

int clock_wall(QuorlHostCall *call) {
  if (!std::isnan(held_wall)) return quorl_host_return_number(call, held_wall);
  timespec now = {};
  // timespec_get returns the base it was given on success and 0 on failure.
  if (timespec_get(&now, TIME_UTC) != TIME_UTC) {
    return quorl_host_error(call, "E_CLOCK", "the calendar time is not available");
  }
  return quorl_host_return_number(call, static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9);
}

int clock_zone(QuorlHostCall *call) {
  if (!std::isnan(held_zone)) return quorl_host_return_number(call, held_zone);
  double seconds = 0;
  if (!quorl_clock_zone(&seconds)) return quorl_host_error(call, "E_CLOCK", "the local time is not available");
  return quorl_host_return_number(call, seconds);
}

constexpr uint32_t N = QUORL_TYPE_NUMBER;

// Each row gives name, help text, argument count, argument names and types, result type, effect
// and function. The rows carry no layer; engine_ui_packages_page_functions binds one to them for
// each compile.
const QuorlHostFunction PAGE[] = {
    {"ui.page",
     "The page's root, when the manifest has a \"page\" taller than the canvas: parent what scrolls to it "
     "(ui.parent) and leave what stays - a header, a drawer - unparented. 0 without a page",
     0, {}, {}, QUORL_TYPE_INT64, QUORL_EFFECT_READS, ui_page},
    {"ui.scroll_to",
     "Scroll the page to y (0 is the top), eased over `seconds` (0: at once); the wheel, the keys no flow keeps "
     "(ui.pass) and a drag on nothing bound scroll it too, and the flow hears \"scroll\" (after its run, when at "
     "once)",
     2, {"y", "seconds"}, {N, N}, QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES, ui_scroll_to},
    {"ui.scroll_y", "How far down the page is scrolled, in points (0 without a page)", 0, {}, {}, N,
     QUORL_EFFECT_READS, ui_scroll_y},
    {"ui.page_height",
     "Make the page `points` tall while it runs (1..32768; the canvas's height or less: it no longer scrolls) - a "
     "filter that leaves fewer cards ends the page at the footer; the bar is sized again and a scroll past the new "
     "end comes back to it (the flow hears \"scroll\"). false without a page",
     1, {"points"}, {N}, QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES, ui_page_height},
    {"ui.page_lock",
     "true: the wheel, keys and drags leave the page where it is and its bar hides - while a sheet or drawer is "
     "open over it; false lets them scroll it again. ui.scroll_to still moves it. false without a page",
     1, {"locked"}, {QUORL_TYPE_BOOL}, QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES, ui_page_lock},
    {"ui.pass",
     "In onKey or onWheel: this key or wheel was not the flow's - it goes on to the page (Page Down, space, the "
     "arrows, Home, End scroll it) and to the layers under it. An onKey that takes Escape calls ui.pass() for every "
     "other key. false outside those",
     0, {}, {}, QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES, ui_pass},
};
// The constant, not the table, sets how many rows are bound, so a row added without raising it has
// to stop the build.
static_assert(sizeof(PAGE) / sizeof(PAGE[0]) == ENGINE_UI_PAGE_FUNCTIONS, "one entry per page function");

const QuorlHostFunction CLOCK[] = {
    {"clock.wall",
     "Read the calendar time: Unix seconds (UTC) with their fraction - how long ago a message was sent or a plant "
     "watered; never scaled or paused",
     0, {}, {}, N, QUORL_EFFECT_READS, clock_wall},
    {"clock.zone",
     "Read the person's time zone: seconds east of UTC now, daylight saving included; clock.wall plus it is the "
     "local wall clock (a clock in a bar, today's date)",
     0, {}, {}, N, QUORL_EFFECT_READS, clock_zone},
};
static_assert(sizeof(CLOCK) / sizeof(CLOCK[0]) == ENGINE_UI_CLOCK_FUNCTIONS, "one entry per clock function");

}  // namespace

int engine_ui_packages_page_open(EngineUiLayer *layer, char *err) {
  // page_root stays 0 here, and that is what the other page functions test to tell that a layer
  // has no page.
  if (layer->page_height <= 0) return 1;
  EngineUi *ui = scene(layer);
  char doc[DOCUMENT_ROOM];
  quorl_snprintf_c(doc, sizeof doc, "{\"version\":1,\"width\":%.0f,\"height\":1,\"components\":[]}",
                   layer->width > 1 ? layer->width : 1.0);
  EngineUiHandle root = engine_ui_load_text(ui, "page", doc, err);
  if (!root) return 0;
  // The root is recorded before the bar is made, so a later failure leaves its handle in the layer
  // and does not lose it.
  layer->page_root = root;
  if (!remake_bar(layer, err)) return 0;
  engine_ui_ghost(ui, root, 1);
  layer->page_offset = 0;
  layer->page_target = 0;
  return place(layer, err);
}

int engine_ui_packages_page_fit(EngineUiLayer *layer, char *err) {
  if (!layer->page_root) return 1;
  // A bar that cannot be made leaves the page without one, still clamped and placed.
  int bar_ok = remake_bar(layer, err);
  double was = layer->page_offset;
  layer->page_offset = clamp(layer, layer->page_offset);
  layer->page_target = clamp(layer, layer->page_target);
  if (layer->page_offset != was) layer->scroll_changed = 1;
  // When the bar has failed, the placing writes to a buffer of its own so that the bar's message
  // in err is not overwritten.
  char placing[QUORL_MESSAGE_SIZE];
  int placed = place(layer, bar_ok ? err : placing);
  return bar_ok && placed;
}

// An eased scroll takes precedence over a following one, and with neither the value rests on the
// target. The bar's time runs down even in a step that moves nothing.
int engine_ui_packages_page_step(EngineUiLayer *layer, double dt, char *err) {
  if (!layer->page_root) return 1;
  double value;
  if (layer->ease_duration > 0) {
    layer->ease_elapsed += dt;
    double p = layer->ease_elapsed / layer->ease_duration;
    if (p >= 1) {
      layer->ease_duration = 0;
      value = layer->page_target;
    } else {
      // A cubic ease in and out. From 0 to 1200, a quarter of the time gives 4 * 0.25^3 = 0.0625,
      // or 75 points, and three quarters gives 1 - 0.5^3 / 2 = 0.9375, or 1125 points.
      double q = 2 - 2 * p;
      double f = p < 0.5 ? 4 * p * p * p : 1 - q * q * q / 2;
      value = layer->ease_start + f * (layer->page_target - layer->ease_start);
    }
  } else if (std::fabs(layer->page_target - layer->page_offset) >= SNAP) {
    // The exponential covers the same distance however the time is cut into steps, and it cannot
    // overshoot. At rate 10 and dt 0.016 it closes about 14.8 percent of the gap, so 14.8 of 100
    // points.
    value = layer->page_offset + (layer->page_target - layer->page_offset) * (1 - std::exp(-layer->page_rate * dt));
  } else {
    value = layer->page_target;
  }
  value = clamp(layer, value);
  int ok = 1;
  if (value != layer->page_offset) {
    layer->page_offset = value;
    layer->bar_time = BAR_SECONDS;
    // The "scroll" handler may scroll, resize or lock the page, so the lines below read the
    // layer's fields again and rely on nothing worked out before it ran.
    ok = place(layer, err) && tell_scroll(layer, err);
  }
  layer->bar_time = layer->bar_time > dt ? layer->bar_time - dt : 0;
  // Frames are asked for until the page has arrived and the bar's time is used up; stopping sooner
  // would leave a scroll unfinished or the bar showing.
  if (layer->ease_duration > 0 || layer->page_offset != layer->page_target || layer->bar_time > 0) {
    engine_ui_want_frame(scene(layer));
  }
  return ok;
}

// ui.scroll_to does not ask this, which is how a flow can still move a page it has locked.
int engine_ui_packages_page_scrolls(const EngineUiLayer *layer) {
  return layer->page_root && layer->page_height > layer->height && !layer->page_locked;
}

// Ending any easing hands the page to the following branch of page_step, which uses the rate given
// here. With motion off the page jumps and the flow is told within this call.
int engine_ui_packages_page_aim(EngineUiLayer *layer, double target, double rate, char *err) {
  layer->page_target = clamp(layer, target);
  layer->page_rate = rate;
  layer->ease_duration = 0;
  if (!motion_off(layer)) {
    engine_ui_want_frame(scene(layer));
    return 1;
  }
  int moved = 0;
  if (!jump(layer, err, &moved)) return 0;
  return moved ? tell_scroll(layer, err) : 1;
}

int engine_ui_packages_page_key(const EngineUiLayer *layer, const char *key, int modifiers, double *target) {
  // Steps count from the target, not the offset, so quick presses add up: on a canvas of 800, two
  // page-downs from the top aim at 720 and then 1440 even while the page is still moving. The
  // result is not clamped here; page_aim does that.
  double t = layer->page_target, page = KEY_PAGE * layer->height;
  // Bit 1 is ENGINE_UI_KEY_SHIFT; a space with it held fails the first test below and is taken as
  // page up by the second.
  bool shift = (modifiers & 1) != 0;
  if (std::strcmp(key, "pagedown") == 0 || (std::strcmp(key, " ") == 0 && !shift)) {
    *target = t + page;
  } else if (std::strcmp(key, "pageup") == 0 || std::strcmp(key, " ") == 0) {
    *target = t - page;
  } else if (std::strcmp(key, "down") == 0) {
    *target = t + KEY_LINE;
  } else if (std::strcmp(key, "up") == 0) {
    *target = t - KEY_LINE;
  } else if (std::strcmp(key, "home") == 0) {
    *target = 0;
  } else if (std::strcmp(key, "end") == 0) {
    *target = layer->page_height - layer->height;
  } else {
    // For any other key the target is left unwritten, so it may be read only after a result of 1.
    return 0;
  }
  return 1;
}

int engine_ui_packages_page_drag(EngineUiLayer *layer, double y, char *err) {
  if (layer->page_locked) return 1;  // a sheet over the page holds it
  // The offset is worked out from the start of the drag, not from the last move, so no error
  // builds up. With the press at y 500 and offset 100, a pointer at 440 gives 100 - (440 - 500) =
  // 160. The drag_start fields must be set before the first call.
  layer->page_target = clamp(layer, layer->drag_start_offset - (y - layer->drag_start_y));
  layer->ease_duration = 0;
  int moved = 0;
  if (!jump(layer, err, &moved)) return 0;
  return moved ? tell_scroll(layer, err) : 1;
}

// The array needs room for ENGINE_UI_PAGE_FUNCTIONS entries; the count returned tells the compile
// how many it was given.
size_t engine_ui_packages_page_functions(EngineUiLayer *layer, QuorlHostFunction *out) {
  if (!layer || !out) return 0;
  return engine_functions_bind(out, PAGE, ENGINE_UI_PAGE_FUNCTIONS, layer);
}

size_t engine_ui_packages_clock_functions(QuorlHostFunction *out) {
  if (!out) return 0;
  // The rows are copied without user data, as the clock functions read only the process-wide holds
  // and the system clock.
  for (size_t i = 0; i < ENGINE_UI_CLOCK_FUNCTIONS; i++) out[i] = CLOCK[i];
  return ENGINE_UI_CLOCK_FUNCTIONS;
}

// A value out of range releases its hold, so passing not-a-number for both returns to the real
// clocks. With 1000 and 3600, clock.wall stays at 1000 and clock.zone at one hour east; a wall of
// -1 releases the wall alone.
void engine_ui_packages_hold_clock(double wall, double zone) {
  constexpr double NOT_HELD = std::numeric_limits<double>::quiet_NaN();
  held_wall = std::isfinite(wall) && wall >= 0 ? wall : NOT_HELD;
  held_zone = std::isfinite(zone) && zone >= -ZONE_MAX && zone <= ZONE_MAX ? zone : NOT_HELD;
}
