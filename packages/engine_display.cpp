// The display family. Both functions share one callback body with a kind: 0 text, 1 image.
#include "packages/engine_display.h"

#include <cstdint>

#include "flow/engine_functions.h"
#include "packages/engine_asset.h"

namespace {

// Checks the arguments of the two display calls and passes them to the host's callbacks, answering
// true or a coded error. The table at the end gives each function its argument types and a thin
// wrapper; the wrappers add the kind and enter one shared body, which gets the EngineDisplay
// record back from the call's user data. Coordinates are tested before the kind is looked at, so
// neither callback sees one outside the 32-bit range.
bool fits_int32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

int show(QuorlHostCall *call, int kind) {
  EngineDisplay *d = static_cast<EngineDisplay *>(quorl_host_user_data(call));
  QuorlString s = quorl_host_arg_string(call, 0);
  int64_t x = quorl_host_arg_int64(call, 1);
  int64_t y = quorl_host_arg_int64(call, 2);
  // Both ends are allowed: 2147483647 passes, 2147483648 is refused.
  if (!fits_int32(x) || !fits_int32(y)) {
    return quorl_host_error(call, "E_COORDINATE", "coordinates exceed backend integer range");
  }
  // Gives the callbacks a readable pointer even when the string has no bytes.
  const char *bytes = s.bytes ? s.bytes : "";
  if (kind == 0) {
    if (!d->text(d->user, bytes, s.length, x, y)) return quorl_host_error(call, "E_DISPLAY", "text could not be displayed");
  } else {
    // The host resolves the asset itself, so it must stay inside the package's store.
    if (!engine_asset_path(bytes, s.length)) {
      return quorl_host_error(call, "E_DISPLAY_ASSET", "Expected a local asset path");
    }
    if (!d->image(d->user, bytes, s.length, x, y)) {
      return quorl_host_error(call, "E_DISPLAY", "image asset could not be displayed");
    }
  }
  return quorl_host_return_bool(call, 1);
}

int display_text(QuorlHostCall *call) { return show(call, 0); }
int display_image(QuorlHostCall *call) { return show(call, 1); }

const QuorlHostFunction ENTRIES[] = {
    {"display.text", "Display UTF-8 text at logical x,y", 3, {"text", "x", "y"},
     {QUORL_TYPE_STRING, QUORL_TYPE_INT64, QUORL_TYPE_INT64}, QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES, display_text},
    {"display.image", "Load and display an image asset at logical x,y", 3, {"asset", "x", "y"},
     {QUORL_TYPE_STRING, QUORL_TYPE_INT64, QUORL_TYPE_INT64}, QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES, display_image},
};
static_assert(sizeof(ENTRIES) / sizeof(ENTRIES[0]) == ENGINE_DISPLAY_FUNCTIONS, "one entry per function");

}  // namespace

size_t engine_display_functions(EngineDisplay *display, QuorlHostFunction *out) {
  // Both callbacks are required up front because show calls them without a null test; on 0 nothing
  // is written to out.
  if (!display || !out || !display->text || !display->image) return 0;
  return engine_functions_bind(out, ENTRIES, ENGINE_DISPLAY_FUNCTIONS, display);
}
