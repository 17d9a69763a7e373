// The animation ui.* host functions: Action files, named effects, replays, glides and scrubbing.
// ui.effect's description lists the effects table and is built once per process; ui.scrub keeps
// the Action programs it loaded in the scene's cache of eight, keyed by asset folder and name.
#include "ui_scene/engine_ui_animation_functions.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "ui_scene/engine_ui_call.h"
#include "ui_scene/engine_ui_effects.h"
#include "ui_scene/engine_ui_internal.h"
#include "ui_scene/engine_ui_motion.h"

namespace {

// Gives flows the ui.* calls that move instances: playing, stopping, replaying and scrubbing.
// engine_ui_animation_functions copies the ROWS table into host records that carry the scene as
// user data, and each callback then finds its scene and instance through the call. Most callbacks
// hand over to the motion and effects code, while scrubbing steps an Action on a scratch node and
// copies the result. Where a callback here ends a running motion, it reports the moved event last,
// because the listener may release the instance.
constexpr size_t SUMMARY_BYTES = 512;    // the ui.effect description, NUL included
constexpr double STAGGER_MAX = 10.0;     // seconds between two entries of ui.effect_tree
constexpr double SCRUB_SECONDS = 600.0;  // latest time ui.scrub holds an instance at

static_assert(ENGINE_UI_ACTION_NAME == 128, "an Action file's name is shorter than 128 bytes");

// Process-wide: written once, during the first table build, before any flow can read it.
char effect_summary[SUMMARY_BYTES];

// Appends to the summary within its bytes; 0 once it is full.
int summary_add(size_t *at, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int summary_add(size_t *at, const char *fmt, ...) {
  // Once the buffer is full, each further call does nothing.
  if (*at >= SUMMARY_BYTES) return 0;
  va_list ap;
  va_start(ap, fmt);
  // vsnprintf returns the length the whole text needs, so a cut text pushes the position past the
  // end. At 500 a text of 20 bytes stores 11 and a NUL and moves the position to 520, which reads
  // as full from then on.
  int n = vsnprintf(effect_summary + *at, SUMMARY_BYTES - *at, fmt, ap);
  va_end(ap);
  // A formatting error also marks the summary as full, so nothing is appended after a doubtful
  // piece.
  if (n < 0) {
    *at = SUMMARY_BYTES;
    return 0;
  }
  *at += static_cast<size_t>(n);
  return *at < SUMMARY_BYTES;
}

// "Play a named effect -", then per kind in table order " kind:" and its names, each after a
// blank, the kinds separated by ";".
void build_summary() {
  // A non-empty first byte means an earlier scene's table already built the text, and records
  // handed out before point at this same buffer.
  if (effect_summary[0]) return;
  size_t at = 0;
  summary_add(&at, "%s", "Play a named effect -");
  const char *kind = nullptr;
  for (int i = 0; i < engine_ui_effect_count(); i++) {
    const char *k = engine_ui_effect_kind(i);
    // A heading is written only when the kind differs from the entry before, so the effects table
    // has to keep the entries of a kind together or its heading appears twice.
    if (!kind || strcmp(k, kind) != 0) {
      if (!summary_add(&at, "%s %s:", kind ? ";" : "", k)) break;
      kind = k;
    }
    if (!summary_add(&at, " %s", engine_ui_effect_name(i))) break;
  }
}

// --- Callbacks -----------------------------------------------------------------------------------

int animate_call(QuorlHostCall *call) {
  EngineUi *ui = engine_ui_call_scene(call);
  EngineUiInstance *instance = engine_ui_call_instance(call);
  const char *action = engine_ui_call_text(call, 1);
  if (!instance) return engine_ui_call_unknown(call);
  char err[QUORL_MESSAGE_SIZE] = "";
  if (!engine_ui_animate_asset(ui, instance, action, ui->current_owner, err))
    return quorl_host_error(call, "E_UI_ANIMATION", err);
  return quorl_host_return_bool(call, 1);
}

int stop_call(QuorlHostCall *call) {
  EngineUi *ui = engine_ui_call_scene(call);
  EngineUiInstance *instance = engine_ui_call_instance(call);
  if (!instance) return engine_ui_call_unknown(call);
  // An instance at rest is not an error: the call still returns true.
  if (instance->moving) {
    // Ending the motion only hands back the moved event. It is sent once the motion is over, and
    // the instance is not touched again afterwards, since the listener may release it.
    EngineUiMovedCall moved = engine_ui_end_motion(ui, instance, 0);
    engine_ui_moved_call(&moved);
  }
  return quorl_host_return_bool(call, 1);
}

int animating_call(QuorlHostCall *call) {
  EngineUiInstance *instance = engine_ui_call_instance(call);
  if (!instance) return engine_ui_call_unknown(call);
  return quorl_host_return_bool(call, instance->moving ? 1 : 0);
}

int effect_call(QuorlHostCall *call) { return engine_ui_effect_play(call, nullptr); }

int effect_with_call(QuorlHostCall *call) {
  // Starts zeroed, so the field not filled in below stays 0, as it does in ui.effect_tree.
  EngineUiEffectParams params = {};
  params.seconds = quorl_host_arg_number(call, 2);
  params.amount = quorl_host_arg_number(call, 3);
  params.delay = quorl_host_arg_number(call, 4);
  return engine_ui_effect_play(call, &params);
}

// The named effect on the instance and everything under it, in the order the root's tree lists
// them, each stagger seconds after the one before.
int effect_tree_call(QuorlHostCall *call) {
  EngineUi *ui = engine_ui_call_scene(call);
  EngineUiInstance *instance = engine_ui_call_instance(call);
  const char *name = engine_ui_call_text(call, 1);
  double stagger = quorl_host_arg_number(call, 2);
  if (!instance) return engine_ui_call_unknown(call);
  if (!std::isfinite(stagger) || stagger < 0 || stagger > STAGGER_MAX)
    return quorl_host_error(call, "E_UI_EFFECT", "a stagger of 0..10 seconds");
  EngineUiHandle listed[ENGINE_UI_SLOTS];
  // Lists the whole tree from the root and filters it below, so a branch plays in the same order
  // as it has within the full tree.
  int count = engine_ui_tree(ui, engine_ui_root(ui, instance->handle), listed, ENGINE_UI_SLOTS);
  int c = 0;
  for (int i = 0; i < count; i++) {
    // An earlier entry's effect may have ended a motion whose callback let this one go.
    const EngineUiInstance *entry = engine_ui_find(ui, listed[i]);
    if (!entry || !engine_ui_reaches(ui, entry, instance)) continue;
    // The delay counts entries played rather than entries listed, so skipped ones leave no gap.
    // With a stagger of 0.1 the third one played starts after 0.2 seconds.
    EngineUiEffectParams params = {0, 0, stagger * c, 0};
    EngineUiMotionOptions options = {};
    options.owner = ui->current_owner;
    char err[QUORL_MESSAGE_SIZE] = "";
    // The first refusal ends the loop with an error, and effects already started on earlier
    // entries keep running.
    if (!engine_ui_effect(ui, listed[i], name, &params, &options, err))
      return quorl_host_error(call, "E_UI_EFFECT", err);
    c++;
  }
  return quorl_host_return_bool(call, 1);
}

int replay_call(QuorlHostCall *call) {
  EngineUi *ui = engine_ui_call_scene(call);
  EngineUiHandle handle = quorl_host_arg_int64(call, 0);
  EngineUiInstance *instance = engine_ui_call_instance(call);
  if (!instance) return engine_ui_call_unknown(call);
  // Having nothing to replay is an ordinary answer, false, and is kept apart from a replay that
  // fails with an error.
  if (instance->replay_kind == 0) return quorl_host_return_bool(call, 0);
  char err[QUORL_MESSAGE_SIZE] = "";
  if (!engine_ui_motion_replay(ui, handle, err)) return quorl_host_error(call, "E_UI_EFFECT", err);
  return quorl_host_return_bool(call, 1);
}

int glide_in_call(QuorlHostCall *call) { return engine_ui_glide(call, 1); }
int glide_out_call(QuorlHostCall *call) { return engine_ui_glide(call, 0); }

// --- Scrubbing -----------------------------------------------------------------------------------

// The entry holding the program of name read under the scene's current folder, loading it into
// the least recently used entry on a miss. Null with the code's message in err.
EngineUiActionEntry *cached_program(EngineUi *ui, const char *name, char *err) {
  EngineUiActionCache *cache = &ui->action_cache;
  EngineUiActionEntry *oldest = nullptr;
  for (int i = 0; i < ENGINE_UI_ACTION_CACHE; i++) {
    EngineUiActionEntry *entry = &cache->entries[i];
    // The folder has to match as well, since one file name can mean a different Action in another
    // folder. The name test also skips entries blanked by a failed load.
    if (entry->program && entry->name[0] && strcmp(entry->name, name) == 0 &&
        strcmp(entry->folder, ui->folder) == 0)
      return entry;
    // The lowest stamp is the entry used longest ago. An entry with stamp 0 is picked before any
    // that has been used.
    if (!oldest || entry->stamp < oldest->stamp) oldest = entry;
  }
  // The program's memory is allocated the first time an entry is needed and then reused by each
  // later load into it.
  if (!oldest->program) {
    oldest->program = static_cast<YNKActionProgram *>(malloc(sizeof(YNKActionProgram)));
    if (!oldest->program) {
      quorl_message_fail(err, "%s", "allocation");
      return nullptr;
    }
  }
  // Blanked before loading because a failed load may leave the program half written. The entry
  // then matches no name, and its stamp of 0 makes it the next to be reused.
  oldest->name[0] = 0;
  oldest->folder[0] = 0;
  oldest->stamp = 0;
  if (!engine_ui_load_action(ui, name, oldest->program, err)) return nullptr;
  memcpy(oldest->name, name, strlen(name) + 1);
  memcpy(oldest->folder, ui->folder, sizeof oldest->folder);
  return oldest;
}

// Holds the instance where the Action file has it seconds after it starts from rest; no motion
// runs and no moved event is heard for the scrub itself.
int scrub_call(QuorlHostCall *call) {
  EngineUi *ui = engine_ui_call_scene(call);
  const char *action = engine_ui_call_text(call, 1);
  double seconds = quorl_host_arg_number(call, 2);
  EngineUiInstance *instance = engine_ui_call_instance(call);
  if (!instance) return engine_ui_call_unknown(call);
  char err[QUORL_MESSAGE_SIZE] = "";
  if (!ui->backend.transforms)
    return quorl_host_error(call, "E_UI_ANIMATION", "backend lacks transforms");
  if (!std::isfinite(seconds) || seconds < 0 || seconds > SCRUB_SECONDS)
    return quorl_host_error(call, "E_UI_ANIMATION", "scrub seconds are 0..600");
  // Checked before the cache is searched, because a miss copies the name with its NUL into the
  // entry.
  size_t name_length = strlen(action);
  if (name_length == 0 || name_length >= ENGINE_UI_ACTION_NAME)
    return quorl_host_error(call, "E_UI_ANIMATION", "an Action file's name");
  EngineUiActionEntry *entry = cached_program(ui, action, err);
  if (!entry) return quorl_host_error(call, "E_UI_ANIMATION", err);
  // Stamped on hits and fresh loads alike, which is what makes the cache drop the entry that has
  // gone unused longest.
  entry->stamp = ++ui->action_cache.uses;

  // The Action runs on a scratch node, so the instance stays as it was until the whole run has
  // succeeded.
  YNKNode node;
  ynk_node_init(&node);
  YNKActionPlayer player;
  ynk_action_play(&player, entry->program, &node);
  YNKActionEvents events = {};
  // A first step of 0 seconds makes a scrub to 0 show the Action's starting values.
  int ok = ynk_action_step(&player, &events, 0);
  // Time is fed in pieces no longer than the player's largest step, the last being what remains:
  // with a limit of 0.25, 0.6 seconds would run as 0.25, 0.25 and 0.1. An Action that finishes
  // early ends the loop. The events are cleared for each step and never passed on.
  for (double left = seconds; ok && left > 0 && !player.finished; left -= YNK_ACTION_MAX_STEP) {
    events = {};
    ok = ynk_action_step(&player, &events, fmin(left, YNK_ACTION_MAX_STEP));
  }
  if (!ok) return quorl_host_error(call, "E_UI_ANIMATION", "the Action ran past its work budget");

  EngineUiMovedCall moved = {};
  // A running motion is ended only now, so a refused scrub leaves it playing. It has to end before
  // the transform is written, or it would go on moving the instance away from the scrubbed place.
  if (instance->moving) moved = engine_ui_end_motion(ui, instance, 0);
  YNKNode *t = &instance->transform;
  t->x = node.x;
  t->y = node.y;
  t->scaleX = node.scaleX;
  t->scaleY = node.scaleY;
  t->rotation = node.rotation;
  t->alpha = node.alpha;
  engine_ui_settle(instance);
  // Sent after the last write through t, because the listener may release the instance. It
  // concerns only the motion that was cut short.
  engine_ui_moved_call(&moved);
  return quorl_host_return_bool(call, 1);
}

// --- The table -----------------------------------------------------------------------------------

struct Row {
  const char *name;
  const char *description;  // null: the effect summary
  uint32_t effect;
  QuorlHostCallback callback;
  // How many of the five names and types below are in use.
  uint32_t count;
  const char *names[5];
  uint32_t types[5];
};

constexpr uint32_t I = QUORL_TYPE_INT64, S = QUORL_TYPE_STRING, N = QUORL_TYPE_NUMBER;
constexpr uint32_t W = QUORL_EFFECT_WRITES;

// The array's size is the count the table function returns. A surplus row fails to compile, but a
// missing one would leave a zeroed record with a null name, so the constant and the rows change
// together.
const Row ROWS[ENGINE_UI_ANIMATION_FUNCTIONS] = {
    {"ui.animate",
     "Play an Action file on an instance (x, y, scaleX, scaleY, rotation, alpha tracks)", W,
     animate_call, 2, {"handle", "action"}, {I, S}},
    {"ui.stop", "Stop an instance's motion where it is", W, stop_call, 1, {"handle"}, {I}},
    {"ui.animating", "Whether an instance's motion is still running", QUORL_EFFECT_READS,
     animating_call, 1, {"handle"}, {I}},
    {"ui.effect", nullptr, W, effect_call, 2, {"handle", "name"}, {I, S}},
    {"ui.effect_with",
     "A named effect taking `seconds` (0: its own), `amount` (distance and turn times this; 0: "
     "1), after `delay` seconds",
     W, effect_with_call, 5, {"handle", "name", "seconds", "amount", "delay"}, {I, S, N, N, N}},
    {"ui.effect_tree",
     "A named effect on an instance and everything under it, each `stagger` seconds after the "
     "one before",
     W, effect_tree_call, 3, {"handle", "name", "stagger"}, {I, S, N}},
    {"ui.replay",
     "An instance's last effect or Action again, from where that one began (an exit comes back "
     "to leave again); false when it has played none",
     W, replay_call, 1, {"handle"}, {I}},
    {"ui.glide_in",
     "Slide an instance in from an offset (points from where it is placed, y down) to where it "
     "is placed over `seconds`, eased out, without fading: a drawer from the right is "
     "ui.glide_in(h, 420, 0, 0.35); the flow hears moved, item \\\"glide-in\\\"",
     W, glide_in_call, 4, {"handle", "from_x", "from_y", "seconds"}, {I, N, N, N}},
    {"ui.glide_out",
     "Slide an instance from where it is to an offset from where it is placed over `seconds`, "
     "eased in, without fading (it stays there: release it on moved, item \\\"glide-out\\\")",
     W, glide_out_call, 4, {"handle", "to_x", "to_y", "seconds"}, {I, N, N, N}},
    {"ui.scrub",
     "Hold an instance where an Action file has it `seconds` after it starts (from rest; no "
     "motion runs and moved is not heard): a motion tied to the page - on scroll, ui.scrub(card, "
     "\"rise.json\", progress * 0.6) with progress from ui.scroll_y()",
     W, scrub_call, 3, {"handle", "action", "seconds"}, {I, S, N}},
};

}  // namespace

// Fills out with one record per row and returns their number. A backend without transforms gets 0
// and no records, so flows there never see these functions.
int engine_ui_animation_functions(EngineUi *ui,
                                  QuorlHostFunction out[ENGINE_UI_ANIMATION_FUNCTIONS]) {
  if (!ui || !out || !ui->backend.transforms) return 0;
  // Has to run before the loop, so that the text is complete by the time the ui.effect record
  // points at it.
  build_summary();
  for (int i = 0; i < ENGINE_UI_ANIMATION_FUNCTIONS; i++) {
    const Row *row = &ROWS[i];
    // Starts zeroed, so parameter slots past the row's count stay empty.
    QuorlHostFunction f = {};
    f.name = row->name;
    f.description = row->description ? row->description : effect_summary;
    f.parameter_count = row->count;
    for (uint32_t p = 0; p < row->count; p++) {
      f.parameter_names[p] = row->names[p];
      f.parameter_types[p] = row->types[p];
    }
    // The same for each row, which is why Row has no result field.
    f.result_type = QUORL_TYPE_BOOL;
    f.effect = row->effect;
    f.callback = row->callback;
    // Ties the record to this scene, so the records must not be used after the scene is gone.
    f.user_data = ui;
    out[i] = f;
  }
  return ENGINE_UI_ANIMATION_FUNCTIONS;
}
