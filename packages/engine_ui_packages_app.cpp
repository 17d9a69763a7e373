// The app.* host functions (each queues one request and answers at once), the update that serves
// the queue and then runs every layer's page step, ended motions and update hook, and the draw:
// layers in no window, then app windows in their boxes, then "over". A failing layer is
// recorded and the others still have their turn.
#include "packages/engine_ui_packages_app.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/quorl_message.h"
#include "flow/engine_functions.h"
#include "packages/engine_component.h"
#include "packages/engine_ui_packages_internal.h"
#include "ui_scene/engine_ui.h"
#include "ui_scene/engine_ui_motion.h"
#include "ui_scene/engine_ui_render.h"

namespace {

// One-letter value types that let a row of APP_FUNCTIONS read like a signature: {I, N, N, N, N}, B
// is app.frame taking a layer and four numbers and answering a bool.
constexpr uint32_t S = QUORL_TYPE_STRING, I = QUORL_TYPE_INT64, N = QUORL_TYPE_NUMBER, B = QUORL_TYPE_BOOL;

int say(char *err, const char *text) { return quorl_message_cut(err, "E_UI_PACKAGE: %s", text); }

// Copies at most room - 1 bytes and ends the text itself, so the source needs no terminator: with
// room 8, ten bytes become seven plus the zero. room must be at least 1, since room - 1 would wrap
// at 0, and bytes must not be null.
void copy_text(char *out, size_t room, const char *bytes, size_t n) {
  if (n >= room) n = room - 1;
  std::memcpy(out, bytes, n);
  out[n] = '\0';
}

// --- The app functions -------------------------------------------------------------------------

// The calling layer's next request record, zeroed, or null when it has no packages or the queue
// is full.
EngineAppRequest *queue(EngineUiLayer *layer, uint32_t kind) {
  EngineUiPackages *packages = layer ? layer->packages : nullptr;
  if (!packages || packages->request_count >= ENGINE_UI_MAX_REQUESTS) return nullptr;
  EngineAppRequest *r = &packages->requests[packages->request_count];
  // The slot is not counted until commit, so a host function that refuses after this point just
  // returns, and the next call wipes whatever it had half filled. Zeroing also makes every text
  // that is not set an empty string.
  std::memset(r, 0, sizeof *r);
  r->kind = kind;
  // The asker is taken from the bound layer and not from an argument, so a flow cannot ask in
  // another layer's name; the checks made when the request is served rest on this.
  r->from = layer->id;
  return r;
}

// Takes a queued record: the caller has filled it.
int commit(EngineUiLayer *layer) {
  // Counting the record is the last step, after all its fields are set. The result 1 doubles as
  // the "true" that most app functions hand back to the flow.
  layer->packages->request_count++;
  return 1;
}

EngineUiLayer *caller(QuorlHostCall *call) { return static_cast<EngineUiLayer *>(quorl_host_user_data(call)); }

int host_open(QuorlHostCall *call) {
  EngineUiLayer *layer = caller(call);
  QuorlString manifest = quorl_host_arg_string(call, 0);
  EngineAppRequest *r = queue(layer, ENGINE_APP_OPEN);
  // The null test comes before the bytes are read. A leading "/" or a ".." is refused to keep the
  // path relative to the asset roots; the test is for the two characters anywhere, so
  // "a..b/manifest.json" is refused as well.
  if (!r || !manifest.bytes || manifest.length < 1 || manifest.length >= ENGINE_UI_PATH_MAX ||
      manifest.bytes[0] == '/' || std::strstr(manifest.bytes, "..")) {
    return quorl_host_return_int64(call, 0);
  }
  // The id is given out before the layer exists, so the same run can already name it in app.frame,
  // app.chrome or app.send; those requests stand later in the queue and find the layer open.
  // Taking it after the checks means a refused call uses up no id.
  r->target = layer->packages->next_id++;
  copy_text(r->manifest, sizeof r->manifest, manifest.bytes, manifest.length);
  commit(layer);
  return quorl_host_return_int64(call, r->target);
}

// app.close, app.raise, app.focus: the target only.
int host_target(QuorlHostCall *call, uint32_t kind) {
  EngineUiLayer *layer = caller(call);
  EngineAppRequest *r = queue(layer, kind);
  if (!r) return quorl_host_return_bool(call, 0);
  // The target is not checked here: a true answer means the request was queued, not that it will
  // be obeyed. Whether the layer is open and the asker may touch it is decided when it is served,
  // and for app.focus a target of 0 has a meaning of its own.
  r->target = quorl_host_arg_int64(call, 0);
  return quorl_host_return_bool(call, commit(layer));
}
int host_close(QuorlHostCall *call) { return host_target(call, ENGINE_APP_CLOSE); }
int host_raise(QuorlHostCall *call) { return host_target(call, ENGINE_APP_RAISE); }
int host_focus(QuorlHostCall *call) { return host_target(call, ENGINE_APP_FOCUS); }

int host_frame(QuorlHostCall *call) {
  EngineUiLayer *layer = caller(call);
  double x = quorl_host_arg_number(call, 1), y = quorl_host_arg_number(call, 2);
  double w = quorl_host_arg_number(call, 3), h = quorl_host_arg_number(call, 4);
  EngineAppRequest *r = queue(layer, ENGINE_APP_FRAME);
  // Width and height need no finite test of their own: NaN fails the >= 1.0 comparison and
  // infinity fails the upper limit. A width of 0.5 is refused, 1.0 is the smallest that passes.
  bool box = std::isfinite(x) && std::isfinite(y) && std::fabs(x) <= ENGINE_UI_FRAME_REACH &&
             std::fabs(y) <= ENGINE_UI_FRAME_REACH && w >= 1.0 && w <= ENGINE_UI_WINDOW_MAX && h >= 1.0 &&
             h <= ENGINE_UI_WINDOW_MAX;
  if (!r || !box) return quorl_host_return_bool(call, 0);
  r->target = quorl_host_arg_int64(call, 0);
  r->x = x;
  r->y = y;
  r->width = w;
  r->height = h;
  return quorl_host_return_bool(call, commit(layer));
}

int host_chrome(QuorlHostCall *call) {
  EngineUiLayer *layer = caller(call);
  EngineAppRequest *r = queue(layer, ENGINE_APP_CHROME);
  if (!r) return quorl_host_return_bool(call, 0);
  r->target = quorl_host_arg_int64(call, 0);
  // The handle is stored as given, 0 meaning no chrome. It is tested at every draw instead,
  // because the instance can go away long after this call.
  r->value = quorl_host_arg_int64(call, 1);
  return quorl_host_return_bool(call, commit(layer));
}

int host_hide(QuorlHostCall *call) {
  EngineUiLayer *layer = caller(call);
  EngineAppRequest *r = queue(layer, ENGINE_APP_HIDE);
  if (!r) return quorl_host_return_bool(call, 0);
  r->target = quorl_host_arg_int64(call, 0);
  // Reduced to exactly 0 or 1 because serve_hide compares it with the layer's flag to drop
  // repeated requests.
  r->value = quorl_host_arg_bool(call, 1) ? 1 : 0;
  return quorl_host_return_bool(call, commit(layer));
}

// The words of app.send and app.post (arguments from first on: event, subject, item) into r: 0
// when the event is not 1..50 letters, digits, "_" and ".", or the subject or item is too long.
int words(QuorlHostCall *call, size_t first, EngineAppRequest *r) {
  QuorlString event = quorl_host_arg_string(call, first);
  QuorlString subject = quorl_host_arg_string(call, first + 1);
  QuorlString item = quorl_host_arg_string(call, first + 2);
  if (!event.bytes || event.length < 1 || event.length > ENGINE_UI_BINDING_EVENT_MAX) return 0;
  for (size_t i = 0; i < event.length; i++) {
    char c = event.bytes[i];
    // Plain byte ranges, so the outcome does not depend on the locale and bytes beyond ASCII are
    // refused: "file.open_2" passes, "file-open" does not.
    bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    if (!fits) return 0;
  }
  // Too long a text is refused as a whole; copy_text alone would cut it and deliver, say, a
  // different path from the one the flow sent.
  if (subject.length > ENGINE_UI_SUBJECT_MAX || item.length > ENGINE_UI_ITEM_MAX) return 0;
  copy_text(r->event, sizeof r->event, event.bytes, event.length);
  // A null subject or item is skipped and stays the empty string that queue left in the record.
  if (subject.bytes) copy_text(r->subject, sizeof r->subject, subject.bytes, subject.length);
  if (item.bytes) copy_text(r->item, sizeof r->item, item.bytes, item.length);
  return 1;
}

int host_send(QuorlHostCall *call) {
  EngineUiLayer *layer = caller(call);
  int64_t target = quorl_host_arg_int64(call, 0);
  EngineAppRequest *r = queue(layer, ENGINE_APP_EVENT);
  // The record is tested first because words writes through it. Target 0 is refused at once, as it
  // names no layer.
  if (!r || target == 0 || !words(call, 1, r)) return quorl_host_return_bool(call, 0);
  r->target = target;
  return quorl_host_return_bool(call, commit(layer));
}

int host_post(QuorlHostCall *call) {
  EngineUiLayer *layer = caller(call);
  EngineAppRequest *r = queue(layer, ENGINE_APP_EVENT);
  // The order matters: queue answers null for a null layer, so testing r first is what allows
  // layer->opener to be read. An opener of 0 marks a layer that no app opened, which has nobody to
  // post to.
  if (!r || layer->opener == 0 || !words(call, 0, r)) return quorl_host_return_bool(call, 0);
  r->target = layer->opener;
  return quorl_host_return_bool(call, commit(layer));
}

int host_self(QuorlHostCall *call) {
  EngineUiLayer *layer = caller(call);
  return quorl_host_return_int64(call, layer ? layer->id : 0);
}

int host_width(QuorlHostCall *call) {
  EngineUiLayer *layer = caller(call);
  if (!layer) return quorl_host_return_number(call, 0.0);
  // Element 2 of the window box is its width, element 3 its height. An app.frame request shows
  // here only once it has been served, not in the rest of the run that asked for it.
  return quorl_host_return_number(call, layer->app_window ? layer->window_frame[2] : layer->width);
}

int host_height(QuorlHostCall *call) {
  EngineUiLayer *layer = caller(call);
  if (!layer) return quorl_host_return_number(call, 0.0);
  return quorl_host_return_number(call, layer->app_window ? layer->window_frame[3] : layer->height);
}

// One table serves all layers and names none of them; engine_ui_packages_app_functions binds a
// copy to each layer. In a row the argument count must agree with the lists of names and types
// beside it, and the handler must read its arguments by those positions and types.
const QuorlHostFunction APP_FUNCTIONS[] = {
    {"app.open",
     "Open an app - a package of its own: its manifest's path under the roots, its flow, its documents in its "
     "folder, its database - as a layer over this one; its layer at once, opened at the next update, when this flow "
     "hears event app (subject opened, or failed) with target the layer. 0 when it cannot be asked",
     1, {"manifest"}, {S}, I, QUORL_EFFECT_WRITES, host_open, nullptr, {}},
    {"app.close",
     "Close an app this flow opened, or this one (app.self()); the apps it opened close with it, and its opener "
     "hears app (subject closed)",
     1, {"layer"}, {I}, B, QUORL_EFFECT_WRITES, host_close, nullptr, {}},
    {"app.frame",
     "Put an app this flow opened in a window: its canvas at x, y of the screen, cut to width x height and drawn "
     "over the layers in no window; presses, moves and the wheel over it reach it in its own points (a press brings "
     "it in front with the keys, and this flow hears app with subject front), and it hears resized when the size "
     "changes (app.width, app.height) - framed in the run that opened it, its mount has the size already",
     5, {"layer", "x", "y", "width", "height"}, {I, N, N, N, N}, B, QUORL_EFFECT_WRITES, host_frame, nullptr, {}},
    {"app.chrome",
     "The window's chrome: an instance of this flow's (its title bar and edges, placed by this flow) drawn right "
     "under the app, so a window in front covers the chrome behind it; this flow's draw leaves it out. 0 for none",
     2, {"layer", "handle"}, {I, I}, B, QUORL_EFFECT_WRITES, host_chrome, nullptr, {}},
    {"app.raise", "Bring an app's window in front of the other windows: drawn last and pressed first", 1,
     {"layer"}, {I}, B, QUORL_EFFECT_WRITES, host_raise, nullptr, {}},
    {"app.focus",
     "Give an app's window the keys: its flow hears them first and passes on (ui.pass) what it does not use, and "
     "hears window (subject focus; blur when they go elsewhere, a press in another window too); 0 gives them back "
     "to the layers in no window",
     1, {"layer"}, {I}, B, QUORL_EFFECT_WRITES, host_focus, nullptr, {}},
    {"app.send",
     "Raise an event (letters, digits, _ and .) in an app with its subject and item; it hears it with target this "
     "layer",
     4, {"layer", "event", "subject", "item"}, {I, S, S, S}, B, QUORL_EFFECT_WRITES, host_send, nullptr, {}},
    {"app.post",
     "Raise an event in the desktop that opened this app - a notification, a title, a file to open in another app "
     "- with its subject and item; it hears it with target this app's layer. False for a layer no app opened",
     3, {"event", "subject", "item"}, {S, S, S}, B, QUORL_EFFECT_WRITES, host_post, nullptr, {}},
    {"app.self", "This flow's own layer", 0, {}, {}, I, QUORL_EFFECT_READS, host_self, nullptr, {}},
    {"app.width", "How wide this app's window is (its canvas's width when it is in none)", 0, {}, {}, N,
     QUORL_EFFECT_READS, host_width, nullptr, {}},
    {"app.height", "How tall this app's window is (its canvas's height when it is in none)", 0, {}, {}, N,
     QUORL_EFFECT_READS, host_height, nullptr, {}},
    {"app.hide",
     "Put an app's window away (true) - minimised: not drawn or pressed, the keys it had with the layers in no "
     "window until it is shown again (false); its flow hears window (subject hidden or shown) and runs on, so a "
     "timer in it keeps time",
     2, {"layer", "hidden"}, {I, B}, B, QUORL_EFFECT_WRITES, host_hide, nullptr, {}},
};
// The same constant is the number of rows bound below, so a row added or removed without changing
// it must not compile.
static_assert(sizeof APP_FUNCTIONS / sizeof APP_FUNCTIONS[0] == ENGINE_UI_APP_FUNCTIONS, "the twelve app.* functions");

// --- Requests ---------------------------------------------------------------------------------------

// The target of a request when it is open and the asker is the target or its opener; else null.
EngineUiLayer *allowed(EngineUiPackages *packages, const EngineAppRequest &r) {
  EngineUiLayer *target = engine_ui_packages_layer(packages, r.target);
  // Only the direct opener counts. If layer 1 opens 2 and 2 opens 3, then 1 may act on 2, and 2 on
  // itself and on 3, but a request from 1 about 3 is dropped.
  if (!target || (target->id != r.from && target->opener != r.from)) return nullptr;
  return target;
}

void keep_app_error(EngineUiPackages *packages, const char *manifest, const char *message) {
  std::fprintf(stderr, "[quorl-ui-package] app %s: %s\n", manifest, message);
  if (packages->app_error_count == ENGINE_UI_APP_ERRORS) {
    // When the list is full the oldest entry is shifted out, which keeps the rest oldest first and
    // leaves the last slot free for the new one.
    std::memmove(packages->app_errors[0], packages->app_errors[1], sizeof packages->app_errors[0] * (ENGINE_UI_APP_ERRORS - 1));
    packages->app_error_count--;
  }
  // Both parts are cut to 120 bytes, so an entry is at most 4 + 120 + 2 + 120 = 246 bytes and a
  // long manifest path cannot push the message out.
  std::snprintf(packages->app_errors[packages->app_error_count++], sizeof packages->app_errors[0], "app %.120s: %.120s",
                manifest, message);
}

int serve_open(EngineUiPackages *packages, const EngineAppRequest &r, char *err) {
  // An asker that closed after queueing gets no app: it could not hear the result or own the new
  // layer.
  if (!engine_ui_packages_layer(packages, r.from)) return 1;
  const double *frame = nullptr;
  double box[4];
  // Looks ahead for the first frame the asker queued for this same id, so that the mount run
  // already sees its window's size. The request stays in the queue; served later with the same
  // width and height, it finds nothing resized and raises no second event.
  for (size_t i = 0; i < packages->request_count; i++) {
    const EngineAppRequest &q = packages->requests[i];
    if (q.kind == ENGINE_APP_FRAME && q.from == r.from && q.target == r.target) {
      box[0] = q.x;
      box[1] = q.y;
      box[2] = q.width;
      box[3] = q.height;
      frame = box;
      break;
    }
  }
  char message[QUORL_MESSAGE_SIZE] = "";
  int64_t id = engine_ui_layer_open(packages, r.manifest, r.target, r.from, frame, message);
  // A failed open is not a failure of the update: it is kept for the application and told to the
  // asker as "failed".
  if (!id) keep_app_error(packages, r.manifest, message);
  EngineUiLayer *asker = engine_ui_packages_layer(packages, r.from);
  if (!asker) return 1;
  engine_ui_packages_set_last(packages, "app");
  // The target is the id app.open answered, also after a failure, so the flow can match the event
  // to its call. Only a failure of this run makes the result 0.
  return engine_ui_packages_raise(asker, "app", id ? "opened" : "failed", r.manifest, nullptr, r.target, err);
}

int serve_close(EngineUiPackages *packages, const EngineAppRequest &r, char *err) {
  EngineUiLayer *target = allowed(packages, r);
  if (!target) return 1;
  // Read before the close, which ends the layer's life; after it only this copy and r.target may
  // be used.
  int64_t opener = target->opener;
  char ignored[QUORL_MESSAGE_SIZE];
  engine_ui_package_close(packages, target->id, ignored);  // the layer is gone whatever its unmount said
  // The opener hears "closed" whether it asked for the close or the app closed itself. A layer
  // without an opener, or whose opener is gone, closes silently.
  EngineUiLayer *heard = engine_ui_packages_layer(packages, opener);
  if (!heard) return 1;
  engine_ui_packages_set_last(packages, "app");
  return engine_ui_packages_raise(heard, "app", "closed", "", nullptr, r.target, err);
}

int serve_frame(EngineUiPackages *packages, const EngineAppRequest &r, char *err) {
  EngineUiLayer *target = allowed(packages, r);
  if (!target) return 1;
  // Worked out before the box is overwritten. The first frame counts as a resize even at the
  // canvas's own size; afterwards a move from 10, 20 to 50, 20 with the size unchanged asks for a
  // new frame but raises nothing.
  bool resized = !target->app_window || target->window_frame[2] != r.width || target->window_frame[3] != r.height;
  target->app_window = 1;
  target->window_frame[0] = r.x;
  target->window_frame[1] = r.y;
  target->window_frame[2] = r.width;
  target->window_frame[3] = r.height;
  engine_ui_want_frame(packages->config.scene);
  if (!resized || !engine_component_hears(target->component, "resized")) return 1;
  engine_ui_packages_set_last(packages, "resized");
  return engine_ui_packages_raise(target, "resized", "", "", nullptr, 0, err);
}

// A request's event (1..50 bytes, from words) always fits an event name.
static_assert(sizeof EngineAppRequest::event - 1 <= ENGINE_UI_EVENT_MAX, "a requested event fits");

int serve_event(EngineUiPackages *packages, const EngineAppRequest &r, char *err) {
  EngineUiLayer *asker = engine_ui_packages_layer(packages, r.from);
  EngineUiLayer *target = engine_ui_packages_layer(packages, r.target);
  if (!asker || !target) return 1;
  // Events pass only between an app and its direct opener, in either direction. Two apps opened by
  // the same layer cannot reach each other, and a layer cannot send to itself; such requests are
  // dropped without an error.
  if (target->opener != asker->id && asker->opener != target->id) return 1;
  if (!engine_component_hears(target->component, r.event)) return 1;
  engine_ui_packages_set_last(packages, r.event);
  // The asker's id goes along as the target, which tells the receiver who sent the event and lets
  // it answer with app.send.
  return engine_ui_packages_raise(target, r.event, r.subject, r.item, nullptr, asker->id, err);
}

int serve_hide(EngineUiPackages *packages, const EngineAppRequest &r, char *err) {
  EngineUiLayer *target = allowed(packages, r);
  // Hiding a hidden layer or showing a shown one ends here, so the flow hears one "window" event
  // per real change.
  if (!target || target->hidden == static_cast<uint32_t>(r.value)) return 1;
  target->hidden = static_cast<uint32_t>(r.value);
  engine_ui_want_frame(packages->config.scene);
  if (!engine_component_hears(target->component, "window")) return 1;
  engine_ui_packages_set_last(packages, "window");
  return engine_ui_packages_raise(target, "window", r.value ? "hidden" : "shown", "", nullptr, 0, err);
}

// Acts on one request; 0 only when a flow run it caused failed (its message in err).
int serve(EngineUiPackages *packages, const EngineAppRequest &r, char *err) {
  switch (r.kind) {
    case ENGINE_APP_OPEN:
      return serve_open(packages, r, err);
    case ENGINE_APP_CLOSE:
      return serve_close(packages, r, err);
    case ENGINE_APP_FRAME:
      return serve_frame(packages, r, err);
    case ENGINE_APP_CHROME: {
      EngineUiLayer *target = allowed(packages, r);
      // Neither the handle nor its owner is checked when it is stored; the draw looks the instance
      // up each time.
      if (target) target->chrome = r.value;
      return 1;
    }
    case ENGINE_APP_RAISE: {
      EngineUiLayer *target = allowed(packages, r);
      if (!target) return 1;
      // Changes the drawing order only; moving the keys is a separate app.focus request.
      engine_ui_packages_to_top(packages, target);
      engine_ui_want_frame(packages->config.scene);
      return 1;
    }
    case ENGINE_APP_FOCUS:
      // Giving the keys back names no layer, so there is no target to check and any flow may ask
      // for it.
      if (r.target == 0) return engine_ui_packages_keys_to(packages, 0, err);
      if (!allowed(packages, r)) return 1;
      return engine_ui_packages_keys_to(packages, r.target, err);
    case ENGINE_APP_EVENT:
      return serve_event(packages, r, err);
    case ENGINE_APP_HIDE:
      return serve_hide(packages, r, err);
    default:
      return 1;
  }
}

// --- Layer turns --------------------------------------------------------------------------------------

// The first failure of a pass over the layers, and how many followed it.
struct Failures {
  char first[QUORL_MESSAGE_SIZE];
  // Includes the first failure: three failures in a pass leave 3 here but only one message. A
  // layer can add more than one, as its draw hook and its scroll bar are recorded separately.
  size_t count;
};

void record(Failures *f, const EngineUiLayer *layer, const char *message) {
  if (f->count++ > 0) return;
  // A layer opened by an app gets its manifest path in front, so the message tells which app
  // failed; 100 + 2 + 150 bytes leave room for the terminator in a 256-byte message.
  if (layer->opener) {
    std::snprintf(f->first, sizeof f->first, "%.100s: %.150s", layer->manifest_path, message);
  } else {
    std::snprintf(f->first, sizeof f->first, "%s", message);
  }
}

int report(const Failures &f, char *err) {
  if (f.count == 0) return 1;
  return quorl_message_cut(err, "E_UI_PACKAGE: %s", f.first);
}

// The layer's ended motions as "moved", as many as were queued when the step began.
int moved(EngineUiLayer *layer, char *err) {
  EngineUi *ui = layer->packages->config.scene;
  // The number is fixed before any flow runs, since a "moved" handler may start motions that end
  // at once; taking those in the same step could keep the loop going.
  int ends = engine_ui_motion_ends(ui, layer->id);
  for (int i = 0; i < ends; i++) {
    EngineUiMotionEnd end;
    // A run may have left fewer ended motions than were counted, so an empty answer ends the loop
    // without being an error.
    if (!engine_ui_motion_ended(ui, layer->id, &end)) break;
    engine_ui_packages_set_last(layer->packages, "moved");
    if (!engine_ui_packages_raise(layer, "moved", end.reason ? "done" : "stopped", end.name, nullptr, end.handle, err)) {
      return 0;
    }
  }
  return 1;
}

int update_layer(EngineUiLayer *layer, double dt, char *err) {
  // Ended motions are told before the update hook, which can therefore build on what "moved" set.
  // If one of those runs fails, the hook is left out for this step.
  if (!moved(layer, err)) return 0;
  if (!engine_ui_layer_hook(layer, "update", dt, err)) return 0;
  // A flow that hears "update" asks for another frame after each step and so keeps the scene
  // drawing; layers without the hook let it come to rest.
  if (engine_component_hears(layer->component, "update")) engine_ui_want_frame(layer->packages->config.scene);
  return 1;
}

bool dt_fits(double dt) { return std::isfinite(dt) && dt >= 0.0 && dt <= 10.0; }

// The scroll bar over a layer's draw while it exists, its page is not locked and it moved lately
// or is being dragged.
int draw_bar(EngineUiLayer *layer, char *err) {
  if (!layer->bar || layer->page_locked || !(layer->bar_time > 0.0 || layer->dragging)) return 1;
  return engine_ui_show_placed(layer->packages->config.scene, layer->bar, err);
}

// A snapshot of the drawing order: runs never change the layer list (app.* only queues).
size_t snapshot(const EngineUiPackages *packages, EngineUiLayer **out) {
  // Copies the pointers, not the layers, so out needs room for layer_count entries; both callers
  // give it ENGINE_UI_MAX_LAYERS. The pointers hold only as long as nothing closes a layer during
  // the pass.
  std::memcpy(out, packages->layers, sizeof(EngineUiLayer *) * packages->layer_count);
  return packages->layer_count;
}

}  // namespace

size_t engine_ui_packages_app_functions(EngineUiLayer *layer, QuorlHostFunction *out) {
  if (!out) return 0;
  // The bound functions carry this layer pointer and caller hands it back on each call, so the
  // layer must stay at its address for as long as its flow can run.
  return engine_functions_bind(out, APP_FUNCTIONS, ENGINE_UI_APP_FUNCTIONS, layer);
}

int engine_ui_packages_update(EngineUiPackages *packages, char *err, double dt) {
  if (err) err[0] = '\0';
  if (!packages) return say(err, "no packages");
  if (!dt_fits(dt)) return say(err, "dt must be 0..10 seconds");
  // Requests come first so that a layer opened now gets its turn in this same update. Serving runs
  // flows that may queue more, for instance a mount that calls app.open, so the count is read anew
  // each time and the limit stops flows that keep asking; what is left waits for the next update.
  for (size_t served = 0; packages->request_count > 0 && served < ENGINE_UI_REQUESTS_PER_UPDATE; served++) {
    // The request is copied and taken out before it is served, because the runs it causes append
    // to the same array. Shifting the others down keeps the order of asking, on which an open
    // followed by its frame or event depends.
    EngineAppRequest r = packages->requests[0];
    packages->request_count--;
    std::memmove(&packages->requests[0], &packages->requests[1], sizeof r * packages->request_count);
    // A failed run ends the update here, before the layers' turns. The failed request is already
    // out of the queue and will not be tried again; later ones stay in it.
    if (!serve(packages, r, err)) return 0;
  }
  Failures failures = {};
  EngineUiLayer *layers[ENGINE_UI_MAX_LAYERS];
  // Taken after the queue is served, so it holds the layers just opened and none of those just
  // closed.
  size_t count = snapshot(packages, layers);
  for (size_t i = 0; i < count; i++) {
    EngineUiLayer *layer = layers[i];
    char message[QUORL_MESSAGE_SIZE] = "";
    // A layer without a page goes straight to its motions and hook. A failed page step skips both
    // for this layer only, and the loop goes on with the next.
    int ok = !layer->page_root || engine_ui_packages_page_step(layer, dt, message);
    if (ok) ok = update_layer(layer, dt, message);
    if (!ok) record(&failures, layer, message);
  }
  return report(failures, err);
}

int engine_ui_package_update(EngineUiPackages *packages, int64_t id, char *err, double dt) {
  if (err) err[0] = '\0';
  if (!dt_fits(dt)) return say(err, "dt must be 0..10 seconds");
  // Steps one layer alone: the request queue is not served and the page step is not run, so apps
  // asked for by this flow wait for engine_ui_packages_update.
  EngineUiLayer *layer = engine_ui_packages_layer(packages, id);
  if (!layer) return say(err, "no such layer");
  return update_layer(layer, dt, err);
}

int engine_ui_packages_draw(EngineUiPackages *packages, char *err) {
  if (err) err[0] = '\0';
  if (!packages) return say(err, "no packages");
  EngineUi *ui = packages->config.scene;
  Failures failures = {};
  EngineUiLayer *layers[ENGINE_UI_MAX_LAYERS];
  size_t count = snapshot(packages, layers);
  char message[QUORL_MESSAGE_SIZE];
  for (size_t i = 0; i < count; i++) {
    EngineUiLayer *layer = layers[i];
    if (layer->app_window || layer->hidden) continue;
    if (!engine_ui_layer_hook(layer, "draw", 0.0, message)) record(&failures, layer, message);
    // Tried even when the draw hook failed, so a broken flow does not take the scroll bar away
    // with it.
    if (!draw_bar(layer, message)) record(&failures, layer, message);
  }
  engine_ui_set_frame(ui, nullptr);
  for (size_t i = 0; i < count; i++) {
    EngineUiLayer *layer = layers[i];
    if (!layer->app_window || layer->hidden) continue;
    // The chrome belongs to the opener and may have been released since it was set, hence the
    // look-up at each draw. It is shown while no frame is set, so it is placed in screen points
    // and not cut to the app's box; a failure is recorded and the app is drawn all the same.
    if (layer->chrome && engine_ui_exists(ui, layer->chrome) && !engine_ui_show_placed(ui, layer->chrome, message)) {
      record(&failures, layer, message);
    }
    engine_ui_set_frame(ui, layer->window_frame);
    if (!engine_ui_layer_hook(layer, "draw", 0.0, message)) record(&failures, layer, message);
    if (!draw_bar(layer, message)) record(&failures, layer, message);
    // Cleared after each window, or the next window's chrome and the "over" pass would be drawn
    // inside this box.
    engine_ui_set_frame(ui, nullptr);
  }
  for (size_t i = 0; i < count; i++) {
    EngineUiLayer *layer = layers[i];
    // Runs after the last window, so a layer in no window can put something on top of the apps.
    // Layers in windows are left out, even when they hear "over".
    if (layer->app_window || layer->hidden || !engine_component_hears(layer->component, "over")) continue;
    engine_ui_layer_enter(layer);
    int ok = engine_component_about(layer->component, "over", nullptr, nullptr, nullptr, 0, message);
    // Enter and leave must pair up, so the result is held back and the layer left before a failure
    // is looked at.
    engine_ui_layer_leave(layer);
    if (!ok) record(&failures, layer, message);
  }
  return report(failures, err);
}

int engine_ui_package_draw(EngineUiPackages *packages, int64_t id, char *err) {
  if (err) err[0] = '\0';
  EngineUiLayer *layer = engine_ui_packages_layer(packages, id);
  if (!layer) return say(err, "no such layer");
  // Runs the draw hook alone: no scroll bar, no chrome, no window box and no "over", which belong
  // to engine_ui_packages_draw.
  return engine_ui_layer_hook(layer, "draw", 0.0, err);
}
