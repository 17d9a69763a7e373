// The ten UI host functions. Each callback reads the host from its user data and its arguments
// through the host-call accessors and answers one result of its declared type; the host's own
// error texts stay here and never reach the flow.
#include "ui_host/engine_ui_host_functions.h"

#include <cstring>

#include "common/quorl_message.h"
#include "flow/engine_functions.h"
#include "ui_host/engine_ui_host_fields.h"
#include "ui_host/engine_ui_host_glass.h"
#include "ui_host/engine_ui_host_internal.h"
#include "ui_host/engine_ui_host_pinned.h"

namespace {

// Lets a flow drive the UI host through a table of callbacks bound to one host. A callback that
// changes something fetches its host and arguments first, then tests for a null host and for
// call->failed, and only then acts, so a failure recorded while fetching stops the change. A
// refusal is an ordinary answer, not a raised error. The host pointer given to
// engine_ui_host_functions comes back through host_of as user data, so the host must live as long
// as the bound records can be called.
EngineUiHost *host_of(QuorlHostCall *call) { return static_cast<EngineUiHost *>(quorl_host_user_data(call)); }

// A string argument as a NUL-terminated text, or null when it is empty.
const char *optional(const QuorlString &s) { return s.length ? s.bytes : nullptr; }
// Tests the pointer where optional tests the length: node names and field values go on as a text
// and never as null, while an absent placeholder goes on as null.
const char *text_of(const QuorlString &s) { return s.bytes ? s.bytes : ""; }

int field_call(QuorlHostCall *call) {
  EngineUiHost *host = host_of(call);
  EngineUiHandle handle = quorl_host_arg_int64(call, 0);
  QuorlString node = quorl_host_arg_string(call, 1);
  QuorlString placeholder = quorl_host_arg_string(call, 2);
  int secret = quorl_host_arg_bool(call, 3);
  // Receives the host's wording of a refusal; it is dropped on return, since the declared result
  // is a bool.
  char err[QUORL_MESSAGE_SIZE];
  int ok = host && !call->failed &&
           engine_ui_host_field(host, handle, text_of(node), optional(placeholder), secret, err);
  return quorl_host_return_bool(call, ok);
}

// Does not look at call->failed, as reading changes nothing. A null host, handle 0 and an unknown
// field take the same path to "", so a flow cannot tell an unknown field from an empty one by this
// answer.
int value_call(QuorlHostCall *call) {
  EngineUiHost *host = host_of(call);
  EngineUiHandle handle = quorl_host_arg_int64(call, 0);
  const char *value = host && handle ? engine_ui_host_value(host, handle) : nullptr;
  if (!value) value = "";
  // An area holds more than a flow string does: the answer is the value's first 4096 bytes,
  // cut at a character.
  size_t length = quorl_utf8_cut(value, std::strlen(value), QUORL_VALUE_STRING_MAX);
  return quorl_host_return_string(call, value, length);
}

// Handle 0 is refused here before the host is asked, unlike in focus_call, where 0 has a meaning
// of its own. An empty value is passed on as "".
int set_value_call(QuorlHostCall *call) {
  EngineUiHost *host = host_of(call);
  EngineUiHandle handle = quorl_host_arg_int64(call, 0);
  QuorlString value = quorl_host_arg_string(call, 1);
  int ok = host && !call->failed && handle && engine_ui_host_set_value(host, handle, text_of(value));
  return quorl_host_return_bool(call, ok);
}

int focus_call(QuorlHostCall *call) {
  EngineUiHost *host = host_of(call);
  EngineUiHandle handle = quorl_host_arg_int64(call, 0);
  if (!host || call->failed) return quorl_host_return_bool(call, 0);
  // Zero is a request to clear the focus, so it must be handled before the lookup below, which
  // would treat it as a field to find.
  if (handle == 0) {
    engine_ui_host_focus(host, 0);
    return quorl_host_return_bool(call, 1);
  }
  // The value is fetched only as a test that the handle names a field: null means it does not. The
  // result of engine_ui_host_focus is not used, so this test decides the answer.
  if (!engine_ui_host_value(host, handle)) return quorl_host_return_bool(call, 0);
  engine_ui_host_focus(host, handle);
  return quorl_host_return_bool(call, 1);
}

int reader_call(QuorlHostCall *call) {
  EngineUiHost *host = host_of(call);
  EngineUiHandle handle = quorl_host_arg_int64(call, 0);
  QuorlString node = quorl_host_arg_string(call, 1);
  char err[QUORL_MESSAGE_SIZE];
  int ok = host && !call->failed && engine_ui_host_reader(host, handle, text_of(node), err);
  return quorl_host_return_bool(call, ok);
}

// 1 when the URL is one ui.open_url may hand on: 1..2047 bytes, http, https or mailto with
// something after the scheme, and no control byte, space or DEL.
int url_acceptable(const QuorlString &url) {
  if (!url.bytes || url.length < 1 || url.length > ENGINE_UI_HOST_URL_MAX) return 0;
  static const char *const schemes[] = {"http://", "https://", "mailto:"};
  size_t prefix = 0;
  for (const char *scheme : schemes) {
    size_t n = std::strlen(scheme);
    if (url.length >= n && std::memcmp(url.bytes, scheme, n) == 0) prefix = n;
  }
  if (prefix == 0) return 0;
  for (size_t i = 0; i < url.length; i++) {
    // The unsigned cast matters where char is signed: bytes of 128 and up would turn negative and
    // fail the test meant for control bytes. As it stands they pass, so UTF-8 text is accepted. An
    // embedded NUL is refused, so the opener cannot see a shorter URL than the one checked.
    unsigned char c = static_cast<unsigned char>(url.bytes[i]);
    if (c <= 32 || c == 127) return 0;
  }
  return url.length > prefix;
}

int open_url_call(QuorlHostCall *call) {
  EngineUiHost *host = host_of(call);
  QuorlString url = quorl_host_arg_string(call, 0);
  int ok = host && !call->failed && url_acceptable(url);
  // Without an opener ok keeps its 1, which is how a headless host reports success. With one, its
  // zero result becomes the answer false.
  if (ok && host->opener) ok = host->opener(host->opener_user, url.bytes) != 0;
  // Runs after the opener, so a URL it turned down is not remembered; one accepted by a headless
  // host is.
  if (ok) engine_ui_host_remember_opened(host, url.bytes, url.length);
  return quorl_host_return_bool(call, ok);
}

int pin_call(QuorlHostCall *call) {
  EngineUiHost *host = host_of(call);
  EngineUiHandle handle = quorl_host_arg_int64(call, 0);
  int pinned = quorl_host_arg_bool(call, 1);
  // The instance is looked up in the scene first, so a stale handle answers false without reaching
  // engine_ui_host_pin.
  int ok = host && !call->failed && engine_ui_exists(host->scene, handle) &&
           engine_ui_host_pin(host, handle, pinned);
  return quorl_host_return_bool(call, ok);
}

int glass_call(QuorlHostCall *call) {
  EngineUiHost *host = host_of(call);
  EngineUiHandle handle = quorl_host_arg_int64(call, 0);
  QuorlString node = quorl_host_arg_string(call, 1);
  double radius = quorl_host_arg_number(call, 2);
  // A NaN radius fails both comparisons and is refused. Zero passes, because it is the request to
  // take the glass off.
  int ok = host && !call->failed && radius >= 0 && radius <= ENGINE_UI_HOST_FLOW_RADIUS &&
           engine_ui_host_glass(host, handle, text_of(node), radius);
  return quorl_host_return_bool(call, ok);
}

int veil_call(QuorlHostCall *call) {
  EngineUiHost *host = host_of(call);
  EngineUiHandle handle = quorl_host_arg_int64(call, 0);
  double radius = quorl_host_arg_number(call, 1);
  double dim = quorl_host_arg_number(call, 2);
  // Only the radius is limited here; engine_ui_host_veil refuses a dim outside 0..1, NaN included.
  int ok = host && !call->failed && radius >= 0 && radius <= ENGINE_UI_HOST_FLOW_RADIUS &&
           engine_ui_host_veil(host, handle, radius, dim);
  return quorl_host_return_bool(call, ok);
}

int area_call(QuorlHostCall *call) {
  EngineUiHost *host = host_of(call);
  EngineUiHandle handle = quorl_host_arg_int64(call, 0);
  QuorlString node = quorl_host_arg_string(call, 1);
  QuorlString placeholder = quorl_host_arg_string(call, 2);
  int breaks = quorl_host_arg_bool(call, 3);
  char err[QUORL_MESSAGE_SIZE];
  // The capacity is the host's constant and not an argument, so a flow cannot choose how much an
  // area holds.
  int ok = host && !call->failed &&
           engine_ui_host_area(host, handle, text_of(node), optional(placeholder),
                               ENGINE_UI_HOST_AREA_CAPACITY, breaks, err);
  return quorl_host_return_bool(call, ok);
}

// Short names for the table's type columns: the braced list gives the argument types in the order
// of the argument names, and the single letter after it is the result type, which must agree with
// the quorl_host_return call the callback makes.
constexpr uint32_t B = QUORL_TYPE_BOOL;
constexpr uint32_t I = QUORL_TYPE_INT64;
constexpr uint32_t S = QUORL_TYPE_STRING;
constexpr uint32_t N = QUORL_TYPE_NUMBER;

// Each entry is a whole descriptor but for its context, which engine_ui_host_functions fills in.
const QuorlHostFunction ENTRIES[] = {
    {"ui.field",
     "Make an instance a typed field over its text component `node`: the placeholder at half ink "
     "while it is empty and unfocused, secret shows dots; ui.area for several lines",
     4, {"handle", "node", "placeholder", "secret"}, {I, S, S, B}, B, QUORL_EFFECT_WRITES, field_call},
    {"ui.value", "What a field holds; \"\" for no such field", 1, {"field"}, {I}, S,
     QUORL_EFFECT_READS, value_call},
    {"ui.set_value", "Put words in a field", 2, {"field", "value"}, {I, S}, B, QUORL_EFFECT_WRITES,
     set_value_call},
    {"ui.focus", "Give a field the keys; 0 takes them from every field", 1, {"field"}, {I}, B,
     QUORL_EFFECT_WRITES, focus_call},
    {"ui.reader", "Make a scrolling paragraph `node` of an instance a reader the wheel scrolls", 2,
     {"handle", "node"}, {I, S}, B, QUORL_EFFECT_WRITES, reader_call},
    {"ui.open_url",
     "Open an http, https or mailto address in the person's browser or mail, outside the "
     "application; false for any other. Headless (a preview) opens nothing and reports it as opened",
     1, {"url"}, {S}, B, QUORL_EFFECT_WRITES, open_url_call},
    {"ui.pin",
     "Pin an instance (true) so a press on it never drags it, as a page under the windows is; "
     "false lets it drag again",
     2, {"handle", "pinned"}, {I, B}, B, QUORL_EFFECT_WRITES, pin_call},
    {"ui.glass",
     "Frosted glass: the named component of an instance shows what lies beneath it blurred by "
     "`radius` points (0..64; 0 takes it off) - a header over a page, a translucent card; up to 9 "
     "at once with veils",
     3, {"handle", "node", "radius"}, {I, S, N}, B, QUORL_EFFECT_WRITES, glass_call},
    {"ui.veil",
     "A veil under an instance: the whole frame drawn before it, blurred by `radius` points (0..64; "
     "0 takes it off) and darkened by `dim` (0..1) - a sheet or drawer set apart from the page it "
     "opened over; it fades with the instance",
     3, {"handle", "radius", "dim"}, {I, N, N}, B, QUORL_EFFECT_WRITES, veil_call},
    {"ui.area",
     "Make an instance a field of several lines over its scrolling paragraph `node` "
     "(\"paragraph\":{\"scroll\":true}): words wrap and scroll, Shift+Return is a line break, and "
     "Return is one too when `breaks` - else it raises submit, as a message box sends",
     4, {"handle", "node", "placeholder", "breaks"}, {I, S, S, B}, B, QUORL_EFFECT_WRITES, area_call},
};
// The binding below is told this count rather than the table's own size, so a row added or removed
// without changing the constant has to stop the build.
static_assert(sizeof(ENTRIES) / sizeof(ENTRIES[0]) == ENGINE_UI_HOST_FUNCTIONS, "one entry per function");

}  // namespace

// out must have room for ENGINE_UI_HOST_FUNCTIONS records. The table itself holds no host, so
// several hosts can be bound from it, each into its own array.
size_t engine_ui_host_functions(EngineUiHost *host, QuorlHostFunction *out) {
  if (!host || !out) return 0;
  return engine_functions_bind(out, ENTRIES, ENGINE_UI_HOST_FUNCTIONS, host);
}
