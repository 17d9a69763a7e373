// The self-check of the example package in its window: for the counter, two presses on its
// button, the count in the flow, a reload that keeps it, and an offscreen frame whose pixels are
// probed; for "note.json", words typed through the window's input reaching the flow's field.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "examples/ui_app/ui_app.h"
#include "examples/ui_app/ui_app_internal.h"
#include "packages/engine_ui_packages.h"
#include "packages/engine_ui_packages_app.h"
#include "platform/linux/quorl_host.h"
#include "platform/paint/quorl_paint.h"
#include "platform/quorl_input.h"
#include "ui_host/engine_ui_host.h"
#include "ui_host/engine_ui_host_fields.h"
#include "ui_host/engine_ui_host_pinned.h"
#include "ui_scene/engine_ui.h"

namespace {

// Button and probes of the counter package, in points from its window instance.
constexpr double kPressX = 71, kPressY = 106;
// The point where the button's own colour is probed, apart from the point that is pressed.
constexpr double kButtonX = 22, kButtonY = 90;
// At scale 1 the box covers 90 x 36 = 3240 pixels, of which 20 bright ones are enough.
constexpr double kInkX = 150, kInkY = 88, kInkWidth = 90, kInkHeight = 36;
constexpr unsigned kInkMin = 20;  // pixels of the count's light digits

// Returns 0 so that a caller can write ok = fail(...) and go on to the next probe, which lets one
// run print several failures.
int fail(const char *reason) {
  std::printf("FAIL ui_app: %s\n", reason);
  app.failed = 1;
  return 0;
}

// A variable of another type counts as unreadable, and *out is then left as it was.
int read_int64(const char *name, int64_t *out) {
  QuorlValue value = {};
  char err[QUORL_MESSAGE_SIZE] = "";
  if (!engine_ui_package_read(app.packages, app.layer, name, &value, err) || value.type != QUORL_TYPE_INT64) return 0;
  *out = value.payload.int64;
  return 1;
}

// Commits the words through the window's input with the UI host's own sink, the same way the
// script run types. No field is given the keys here, so the package has to focus one itself.
void typing_check() {
  const QuorlInputSink sink = engine_ui_host_input_sink(app.ui_host);
  QuorlInput *input = quorl_host_window_input(app.host, app.window, &sink);
  quorl_input_deliver_commit(input, "hi", 2);
  char err[QUORL_MESSAGE_SIZE] = "";
  // An update by 0 s gives the flow its turn before the field is read, without letting time pass.
  if (!engine_ui_packages_update(app.packages, err, 0)) {
    fail(err);
    return;
  }
  QuorlValue typed = {};
  // The length is compared before the bytes, so memcmp does not read past a shorter string.
  if (!engine_ui_package_read(app.packages, app.layer, "typed", &typed, err) || typed.type != QUORL_TYPE_STRING ||
      typed.length != 2 || std::memcmp(typed.payload.string, "hi", 2) != 0) {
    fail("words typed through the window did not reach the flow's field");
    return;
  }
  std::printf("PASS ui_app: %s - words typed through the window's input reached the field the flow made\n",
              app.manifest);
}

// One pointer event as ui_app_pointer sends it; a refusal is printed, and a frame is asked for.
void press_event(int phase, double x, double y) {
  char err[QUORL_MESSAGE_SIZE] = "";
  const double at[2] = {x, y};
  if (!ui_app_pointer(phase, at, nullptr, err)) std::fprintf(stderr, "[ui_app] %s\n", err);
  quorl_host_request_frame(app.host, app.window);
}

// Writes a binary PPM: three bytes of each four-byte pixel are kept and the fourth is dropped, so
// pixel 1 starts at byte 4 in memory and at byte 3 of the picture data. A file that does not open
// is passed over, as the dump does not decide the check.
void write_dump(const char *path, const uint8_t *pixels, int width, int height) {
  FILE *f = std::fopen(path, "we");
  if (!f) return;
  std::fprintf(f, "P6\n%d %d\n255\n", width, height);
  for (size_t i = 0; i < static_cast<size_t>(width) * static_cast<size_t>(height); i++) std::fwrite(pixels + 4 * i, 1, 3, f);
  std::fclose(f);
}

void counter_check() {
  EngineUi *scene = engine_ui_host_ui(app.ui_host);
  int64_t window = 0;
  double x = 0, y = 0;
  // Every probe is relative to this position: with the window at (100, 50) the press lands at
  // (171, 156).
  if (!read_int64("window", &window) || !engine_ui_position(scene, window, &x, &y)) {
    fail("the package's window is not in the scene");
    return;
  }
  for (int i = 0; i < 2; i++) {
    press_event(1, x + kPressX, y + kPressY);
    press_event(3, x + kPressX, y + kPressY);
  }
  int ok = 1;
  int64_t count = 0;
  if (!read_int64("count", &count) || count != 2) ok = fail("two presses on the button did not count two in the flow");
  char err[QUORL_MESSAGE_SIZE] = "";
  // The reload comes after the count is 2, so a flow that started afresh would show up as a
  // different count.
  if (!engine_ui_package_reload(app.packages, app.layer, err)) {
    ok = fail(err);
  } else {
    int64_t after = 0, kept = 0;
    if (!read_int64("count", &after) || after != 2) ok = fail("the reload did not keep the count");
    // Both are needed: the same handle in the flow, and an instance behind it in the scene.
    if (!read_int64("window", &kept) || kept != window || !engine_ui_exists(scene, window)) {
      ok = fail("the reload did not keep the window instance");
    }
  }

  double width = 0, height = 0;
  quorl_host_window_size(app.host, app.window, &width, &height, nullptr);
  // The frame is drawn at scale 1, so a point is a pixel and the window's rounded size is the
  // target's size.
  const int w = static_cast<int>(std::lround(width)), h = static_cast<int>(std::lround(height));
  QuorlPaint *painter = quorl_host_window_paint(app.host, app.window);
  const uint32_t target = painter && w >= 1 && h >= 1 ? painter->api->target_create(painter, w, h) : 0;
  uint8_t *pixels = target ? static_cast<uint8_t *>(std::malloc(4 * static_cast<size_t>(w) * static_cast<size_t>(h))) : nullptr;
  err[0] = '\0';
  int drawn = 0;
  if (target && pixels) {
    engine_ui_host_set_target(app.ui_host, target);
    drawn = engine_ui_host_frame(app.ui_host, backdrop, err, w, h, 1);
    // Target 0 is put back at once, before the results are judged, so no failure path leaves the
    // UI host drawing into a target that is destroyed below.
    engine_ui_host_set_target(app.ui_host, 0);
  }
  if (!drawn) {
    fail(err[0] ? err : "the offscreen frame did not draw");
  } else if (!painter->api->read(painter, target, 0, 0, w, h, 0, 0, pixels)) {
    fail("the frame could not be read back");
  } else {
    if (const char *dump = std::getenv("QUORL_EXAMPLE_DUMP")) write_dump(dump, pixels, w, h);
    // The first byte of the pixel under a point, with the fraction cut off. A point outside the
    // frame reads as four zeros instead of memory beyond the buffer, so it fails the button probe
    // and adds no ink.
    auto at = [&](double px, double py) -> const uint8_t * {
      const int cx = static_cast<int>(px), cy = static_cast<int>(py);
      static const uint8_t none[4] = {0, 0, 0, 0};
      if (cx < 0 || cy < 0 || cx >= w || cy >= h) return none;
      return pixels + (static_cast<size_t>(cy) * static_cast<size_t>(w) + static_cast<size_t>(cx)) * 4;
    };
    const uint8_t *button = at(x + kButtonX, y + kButtonY);
    // The blue byte must be at least 201 and the red byte from 121 to 159, a range and not one
    // value.
    if (button[2] < 201 || button[0] < 121 || button[0] > 159) ok = fail("the button is not drawn where the flow placed it");
    // Four pixels in from the bottom right corner, where the package is expected to draw nothing.
    const uint8_t *corner = at(w - 4, h - 4);
    if (corner[0] > 19 || corner[2] > 24) ok = fail("the backdrop is not where nothing is drawn");
    unsigned ink = 0;
    for (int row = 0; row < kInkHeight; row++) {
      for (int col = 0; col < kInkWidth; col++) ink += at(x + kInkX + col, y + kInkY + row)[0] > 200;
    }
    if (ink < kInkMin) {
      fail("the count shows no ink");
    } else if (ok) {
      // Printed when no earlier probe has cleared ok, so a PASS line stands for the whole
      // sequence.
      std::printf("PASS ui_app on %s: %s ran from its manifest, two presses counted in the flow, frame read back (count ink %u)\n",
                  painter->api->name, app.manifest, ink);
    }
  }
  if (target) painter->api->target_destroy(painter, target);
  std::free(pixels);
}

}  // namespace

void check(void *) {
  if (std::strcmp(app.manifest, "note.json") == 0) {
    typing_check();
  } else {
    counter_check();
  }
  // Says that the check ran to its end, not that it passed; a failure is in app.failed.
  app.done = 1;
  quorl_host_window_close(app.host, app.window);
}
