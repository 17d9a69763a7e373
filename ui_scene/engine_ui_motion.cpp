// Motion on instances: one action program per instance's node, the scene's motion policy, poses
// set at once, the ended-motion queue and replay. Moved callbacks are collected while the scene
// changes and made only once an operation's own work is done.
#include "ui_scene/engine_ui_motion.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "ui_scene/engine_ui_internal.h"

namespace {

constexpr const char *UNKNOWN = "unknown or released UI instance";
constexpr const char *NO_TRANSFORMS = "backend lacks transforms";
constexpr uint32_t POSE_MASK = 0x3F;  // x, y, scaleX, scaleY, rotation, alpha
constexpr uint32_t ALPHA_MASK = 1u << YNK_CHANNEL_ALPHA;
// Index c here means the same channel as in channel(), in a node's values and in bit c of every
// channel mask, so the order x, y, scaleX, scaleY, rotation, alpha must stay the same in all of
// them.
constexpr double REST[6] = {0, 0, 1, 1, 0, 1};
constexpr double SETTLED = 1e-6;   // a pose channel this close to rest is at rest
constexpr int LAND_STEPS = 4096;   // one-second steps a landing may take
// Pieces of at most the player's 10-second step one tick may split a motion's time into; a
// smaller pace than that can represent loses the rest of the tick.
constexpr int TICK_PIECES = 4096;

double *channel(YNKNode *node, int c) {
  double *channels[6] = {&node->x, &node->y, &node->scaleX, &node->scaleY, &node->rotation,
                         &node->alpha};
  return channels[c];
}

void read_pose(YNKNode *node, double out[6]) {
  for (int c = 0; c < 6; c++) out[c] = *channel(node, c);
}

void write_pose(YNKNode *node, const double in[6]) {
  for (int c = 0; c < 6; c++) *channel(node, c) = in[c];
}

// Returns 0 so that callers can write return fail(...) for any refusal; a null err drops the
// message but still refuses.
int fail(char *err, const char *message) {
  if (err) quorl_message_fail(err, "%s", message);
  return 0;
}

// Cuts to 63 bytes and ends with a zero; null becomes "". It uses memcpy, so out and name must not
// overlap, which is why engine_ui_motion_replay copies the stored name out before playing it
// again.
void copy_name(char out[64], const char *name) {
  size_t n = name ? strnlen(name, 63) : 0;
  memcpy(out, name ? name : "", n);
  out[n] = 0;
}

// Appends an end record, so the queue runs from oldest to newest. When it is full the oldest
// record is dropped to make room. Callers queue only for a nonzero owner, which leaves 0 free to
// mean "any owner" in the lookups.
void queue_end(EngineUi *ui, int64_t owner, EngineUiHandle handle, int32_t reason,
               const char *name) {
  if (ui->ended_count >= ENGINE_UI_MOTION_ENDS) {
    memmove(&ui->ended[0], &ui->ended[1], sizeof ui->ended[0] * (ENGINE_UI_MOTION_ENDS - 1));
    ui->ended_count = ENGINE_UI_MOTION_ENDS - 1;
  }
  EngineUiMotionEnd *end = &ui->ended[ui->ended_count++];
  end->owner = owner;
  end->handle = handle;
  end->reason = reason;
  copy_name(end->name, name);
}

// The duration stored at the root stands for the whole program; an infinite one marks an endless
// program.
double root_duration(const YNKActionProgram *program) {
  return program->nodes[program->root].duration;
}

// Steps the running player to its end in one-second steps; a motion that cannot get there
// (endless, too long or failing) goes back to its start pose.
void land(EngineUiInstance *instance) {
  YNKActionPlayer *player = &instance->motion_player;
  // An endless program is never stepped: ok is 0 at once and the node goes back to start_pose. For
  // a finite one the loop allows 4096 seconds, about 68 minutes, before it gives up the same way.
  int ok = std::isfinite(root_duration(&instance->motion_program));
  for (int step = 0; ok && !player->finished && step < LAND_STEPS; step++) {
    YNKActionEvents events = {};
    ok = ynk_action_step(player, &events, 1.0);
  }
  if (!ok || !player->finished || player->failed) write_pose(&instance->transform, instance->start_pose);
}

// The instance's tree below it (a parented instance has none); the count written.
int descendants(const EngineUi *ui, const EngineUiInstance *instance,
                EngineUiHandle out[ENGINE_UI_SLOTS]) {
  return engine_ui_tree(ui, instance->handle, out, ENGINE_UI_SLOTS);
}

// Gives every descendant the instance's x, y and alpha; marks them carried when mark is set,
// settles them otherwise.
void carry(EngineUi *ui, EngineUiInstance *instance, int mark) {
  EngineUiHandle tree[ENGINE_UI_SLOTS];
  int n = descendants(ui, instance, tree);
  // Starts at 1 because entry 0 is taken to be the instance itself. Only x, y and alpha are
  // copied, so descendants keep their own scale and rotation.
  for (int i = 1; i < n; i++) {
    EngineUiInstance *child = engine_ui_find(ui, tree[i]);
    child->transform.x = instance->transform.x;
    child->transform.y = instance->transform.y;
    child->transform.alpha = instance->transform.alpha;
    if (mark) child->carried_by = instance->handle;
    else engine_ui_settle(child);
  }
}

// Returns the refusal message, or null when the program can be played. It runs before anything in
// the instance is touched, so a refused program leaves a running motion undisturbed.
const char *check_program(const YNKActionProgram *program) {
  if (!program || program->node_count < 1 || program->node_count > YNK_ACTION_MAX_NODES ||
      program->root < 0 || program->root >= program->node_count)
    return "not an action program";
  if (program->initial_mask & ~POSE_MASK) return "unsupported initial property";
  for (int i = 0; i < program->node_count; i++) {
    const YNKActionNode *node = &program->nodes[i];
    if ((node->channel_mask & ~POSE_MASK) || node->kind == YNK_ACTION_EVENT ||
        node->kind == YNK_ACTION_FRAMES)
      return "unsupported animation track";
    // Children must have lower indices than their parent, which rules out cycles: a spawn at index
    // 2 may name 0 and 1, but naming 2 or 3 is refused.
    if (((node->kind == YNK_ACTION_SEQUENCE || node->kind == YNK_ACTION_SPAWN) &&
         (node->first >= i || node->second >= i)) ||
        (node->kind == YNK_ACTION_REPEAT && node->first >= i))
      return "a child after its parent";
    // Infinity passes on purpose here, as endless motions are allowed; only NaN and negative
    // durations are refused.
    if (std::isnan(node->duration) || node->duration < 0) return "a negative duration";
  }
  return nullptr;
}

// Reduce mode: only alpha animates; a tween without alpha and every jump wait as long.
void reduce(YNKActionProgram *program) {
  program->initial_mask &= ALPHA_MASK;
  for (int i = 0; i < program->node_count; i++) {
    YNKActionNode *node = &program->nodes[i];
    if (node->kind == YNK_ACTION_TWEEN) {
      // A tween of x and alpha keeps its alpha part, while one of x alone ends up with an empty
      // mask and becomes a wait. The duration is untouched, so what follows in a sequence still
      // starts at the same moment.
      node->channel_mask &= ALPHA_MASK;
      if (!node->channel_mask) node->kind = YNK_ACTION_WAIT;
    } else if (node->kind == YNK_ACTION_JUMP) {
      node->kind = YNK_ACTION_WAIT;
      node->channel_mask = 0;
    }
  }
}

// Alpha only has to be finite, since pose_channels clamps it; the other values are refused when
// out of range rather than clamped.
bool pose_valid(const EngineUiPose *pose) {
  const double values[5] = {pose->x, pose->y, pose->scale, pose->alpha, pose->rotation};
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return std::fabs(pose->x) <= ENGINE_UI_POSE_PLACE && std::fabs(pose->y) <= ENGINE_UI_POSE_PLACE &&
         pose->scale >= 0 && pose->scale <= ENGINE_UI_POSE_SCALE &&
         std::fabs(pose->rotation) <= ENGINE_UI_POSE_PLACE;
}

double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// The pose as node channel values (y up, alpha clamped).
void pose_channels(const EngineUiPose *pose, double out[6]) {
  // A pose y of 5, five points down, becomes -5 on the node; engine_ui_pose_of negates it again on
  // the way out. The single pose scale fills both scale channels.
  out[0] = pose->x;
  out[1] = -pose->y;
  out[2] = out[3] = pose->scale;
  out[4] = pose->rotation;
  out[5] = clamp01(pose->alpha);
}

}  // namespace

// --- Ending ------------------------------------------------------------------------------------

void engine_ui_settle(EngineUiInstance *instance) {
  YNKNode *node = &instance->transform;
  for (int c = 0; c < 6; c++) {
    // Written as a negated <= so that a NaN channel counts as off rest too. With the 1e-6
    // tolerance a scale of 1.0000001 is at rest, while 1.001 is not.
    if (!(std::fabs(*channel(node, c) - REST[c]) <= SETTLED)) {
      instance->off_rest = 1;
      return;
    }
  }
  // Reached only when all six channels are near rest; writing the exact values removes the tiny
  // remainders a tween can leave behind.
  write_pose(node, REST);
  instance->off_rest = 0;
}

void engine_ui_moved_call(const EngineUiMovedCall *call) {
  if (call->moved) call->moved(call->user, call->handle, call->reason);
}

// Does all the bookkeeping of an ending but hands the moved callback back instead of making it.
// The caller must make the call once its own work is done, because the callback may release this
// instance or start another motion.
EngineUiMovedCall engine_ui_end_motion(EngineUi *ui, EngineUiInstance *instance, int32_t reason) {
  // Taken before the fields are cleared below; afterwards the callback and its user pointer are
  // gone from the instance.
  EngineUiMovedCall call = {instance->moved, instance->moved_user, instance->handle, reason};
  if (instance->motion_owner) {
    queue_end(ui, instance->motion_owner, instance->handle, reason, instance->motion_name);
    instance->motion_owner = 0;
  }
  ynk_action_cancel(&instance->motion_player);
  instance->moving = 0;
  instance->moved = nullptr;
  instance->moved_user = nullptr;
  if (instance->carries_tree) {
    // Frees the descendants marked by carry() and settles them where they now stand. Callers that
    // have just moved the instance must therefore run carry() first, or the tree would be left at
    // the previous pose.
    for (int i = 0; i < ENGINE_UI_SLOTS; i++) {
      EngineUiInstance *other = &ui->slots[i];
      if (!other->document || other->carried_by != instance->handle) continue;
      other->carried_by = 0;
      engine_ui_settle(other);
    }
    instance->carries_tree = 0;
  }
  engine_ui_settle(instance);
  return call;
}

// --- Starting and stopping ----------------------------------------------------------------------

int engine_ui_motion_play(EngineUi *ui, EngineUiHandle handle, const YNKActionProgram *program,
                          const EngineUiMotionOptions *options, char *err) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!instance) return fail(err, UNKNOWN);
  if (!ui->backend.transforms) return fail(err, NO_TRANSFORMS);
  if (const char *refused = check_program(program)) return fail(err, refused);
  const EngineUiMotionOptions none = {};
  if (!options) options = &none;

  // Ends of earlier motions on this handle that nobody has taken yet are turned to stopped, now
  // that a new motion takes over. This comes after all checks, so a refused play does not alter
  // the queue.
  for (int i = 0; i < ui->ended_count; i++)
    if (ui->ended[i].handle == handle) ui->ended[i].reason = 0;
  EngineUiMovedCall replaced = {};
  if (instance->moving) replaced = engine_ui_end_motion(ui, instance, 0);
  // An endless program has no end to land on, so in off mode it is not started and the node stays
  // where it is. The play still counts as a success, but its own moved callback is not made and no
  // end is queued for it.
  if (ui->motion_mode == ENGINE_UI_MOTION_OFF && !std::isfinite(root_duration(program))) {
    engine_ui_moved_call(&replaced);
    return 1;
  }

  // Read after the replaced motion has ended, so a motion that cuts another starts from where the
  // other was stopped. land() and engine_ui_motion_replay go back to this pose.
  read_pose(&instance->transform, instance->start_pose);
  // The player runs on the instance's own copy, so the caller's program may be a local, as in
  // engine_ui_motion_to, and reduce() can edit the copy without changing the caller's.
  instance->motion_program = *program;
  if (ui->motion_mode == ENGINE_UI_MOTION_REDUCE) reduce(&instance->motion_program);
  ynk_action_play(&instance->motion_player, &instance->motion_program, &instance->transform);

  if (ui->motion_mode != ENGINE_UI_MOTION_OFF) {
    instance->moving = 1;
    instance->carries_tree = options->carry != 0;
    instance->motion_owner = options->owner;
    copy_name(instance->motion_name, options->name);
    instance->moved = options->moved;
    instance->moved_user = options->user;
    if (instance->carries_tree) carry(ui, instance, 1);
    // Comes last because the callback may release the instance; nothing after it touches instance.
    engine_ui_moved_call(&replaced);
    return 1;
  }

  // Off mode plays and lands within this call. moving and motion_owner are never set, so
  // engine_ui_end_motion is not used; the steps below settle the tree and the node and queue the
  // end directly.
  land(instance);
  ynk_action_cancel(&instance->motion_player);
  if (options->carry) carry(ui, instance, 0);
  engine_ui_settle(instance);
  if (options->owner) queue_end(ui, options->owner, handle, 1, options->name);
  // The replaced motion is told first with reason 0, then the new one with 1, so listeners hear
  // the two ends in the order they happened.
  engine_ui_moved_call(&replaced);
  EngineUiMovedCall own = {options->moved, options->user, handle, 1};
  engine_ui_moved_call(&own);
  return 1;
}

int engine_ui_motion_to(EngineUi *ui, EngineUiHandle handle, const EngineUiPose *from,
                        const EngineUiPose *to, YNKActionEase ease,
                        const EngineUiMotionOptions *options, char *err, double seconds) {
  if (!ui) return fail(err, "no scene");
  if (!to || !pose_valid(to) || (from && !pose_valid(from)) || !std::isfinite(seconds) ||
      seconds < 0 || seconds > ENGINE_UI_MOTION_SECONDS)
    return fail(err, "invalid motion");
  YNKActionProgram program = {};
  YNKActionNode *node = &program.nodes[0];
  node->kind = YNK_ACTION_TWEEN;
  // -1 stands for no child; the program is this single tween.
  node->first = node->second = -1;
  node->ease = ease >= 0 && ease < YNK_EASE_COUNT ? ease : YNK_EASE_LINEAR;
  node->period = 0.3;
  node->channel_mask = POSE_MASK;
  node->duration = seconds == 0 ? 0.0 : seconds;  // -0 counts as 0
  pose_channels(to, node->values);
  // Without from the initial mask stays 0, so the tween starts from the node's current pose.
  if (from) {
    program.initial_mask = POSE_MASK;
    pose_channels(from, program.initial);
  }
  program.node_count = 1;
  program.root = 0;
  return engine_ui_motion_play(ui, handle, &program, options, err);
}

void engine_ui_motion_stop(EngineUi *ui, EngineUiHandle handle, int land_it) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!instance || !instance->moving) return;
  EngineUiMovedCall call;
  if (land_it) {
    land(instance);
    // Passes the landed pose to the tree before engine_ui_end_motion settles and frees the
    // descendants.
    if (instance->carries_tree) carry(ui, instance, 1);
    call = engine_ui_end_motion(ui, instance, 1);
  } else {
    call = engine_ui_end_motion(ui, instance, 0);
  }
  engine_ui_moved_call(&call);
}

int engine_ui_pose(EngineUi *ui, EngineUiHandle handle, const EngineUiPose *pose, char *err) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!instance) return fail(err, UNKNOWN);
  if (!ui->backend.transforms) return fail(err, NO_TRANSFORMS);
  if (!pose) pose = &QUORL_POSE_REST;
  if (!pose_valid(pose)) return fail(err, "invalid pose");
  EngineUiMovedCall call = {};
  // The motion is ended before the pose is written, so its player is already cancelled and cannot
  // overwrite the new values on a later tick.
  if (instance->moving) call = engine_ui_end_motion(ui, instance, 0);
  double channels[6];
  pose_channels(pose, channels);
  write_pose(&instance->transform, channels);
  engine_ui_settle(instance);
  engine_ui_moved_call(&call);
  return 1;
}

int engine_ui_pose_of(const EngineUi *ui, EngineUiHandle handle, EngineUiPose *out) {
  // out is filled with rest before the lookup, so it holds a usable pose even when 0 is returned.
  // The scale is read from scaleX alone, so a differing scaleY does not show.
  if (out) *out = QUORL_POSE_REST;
  const EngineUiInstance *instance = engine_ui_find_const(ui, handle);
  if (!instance) return 0;
  if (out) {
    const YNKNode *node = &instance->transform;
    *out = {node->x, -node->y, node->scaleX, node->alpha, node->rotation};
  }
  return 1;
}

int engine_ui_effect(EngineUi *ui, EngineUiHandle handle, const char *name,
                     const EngineUiEffectParams *params, const EngineUiMotionOptions *options,
                     char *err) {
  YNKActionProgram program;
  if (!engine_ui_effect_program(name, params, &program, err)) return 0;
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (instance) {
    // Effects are built around the rest pose; this moves them to the base set through
    // engine_ui_transform_do. If alpha was set to 0.5, a tween ending at alpha 1 now ends at 0.5,
    // while one ending at 0 is unchanged. Relative tweens are skipped because their values are
    // offsets, not places.
    for (int c = 0; c < 6; c++) {
      if (!(instance->transform_mask & (1 << c))) continue;
      double base = instance->transform_base[c];
      if ((program.initial_mask & (1u << c)) && std::fabs(program.initial[c] - REST[c]) <= 1e-9)
        program.initial[c] = base;
      for (int i = 0; i < program.node_count; i++) {
        YNKActionNode *node = &program.nodes[i];
        if (node->kind == YNK_ACTION_TWEEN && !node->relative && (node->channel_mask & (1u << c)) &&
            std::fabs(node->values[c] - REST[c]) <= 1e-9)
          node->values[c] = base;
      }
    }
  }
  EngineUiMotionOptions chosen = {};
  if (options) chosen = *options;
  if (!chosen.name) chosen.name = name;
  if (!engine_ui_motion_play(ui, handle, &program, &chosen, err)) return 0;
  instance = engine_ui_find(ui, handle);  // a replaced motion's callback may have released it
  if (!instance) return 1;
  // Recorded only after a successful play. engine_ui_motion_to records nothing, so a replay after
  // it repeats the earlier effect or Action file, though from the start pose of the later motion.
  instance->replay_kind = 1;
  copy_name(instance->replay_name, name);
  instance->replay_params = params ? *params : EngineUiEffectParams{};
  return 1;
}

int engine_ui_load_action(EngineUi *ui, const char *name, YNKActionProgram *out, char *err) {
  // err is cleared so that an empty message after a failure shows that neither the read nor the
  // compiler gave a reason; the general one is then used. err must not be null here, which is why
  // callers supply a local buffer.
  err[0] = 0;
  size_t length = 0;
  char *text = engine_ui_read_asset(ui, name, &length);
  int compiled = text && ynk_action_load(text, length, out, err);
  free(text);
  if (!compiled && !err[0]) fail(err, "action unavailable");
  return compiled;
}

int engine_ui_animate_asset(EngineUi *ui, EngineUiInstance *instance, const char *name,
                            int64_t owner, char *err) {
  if (!ui->backend.transforms) return fail(err, NO_TRANSFORMS);
  char local[QUORL_MESSAGE_SIZE];
  if (!err) err = local;
  YNKActionProgram program;
  if (!engine_ui_load_action(ui, name, &program, err)) return 0;
  EngineUiMotionOptions options = {0, nullptr, nullptr, name, owner};
  // Kept aside because the instance pointer may be stale after the play, while the handle can be
  // looked up again.
  EngineUiHandle handle = instance->handle;
  if (!engine_ui_motion_play(ui, handle, &program, &options, err)) return 0;
  instance = engine_ui_find(ui, handle);  // a replaced motion's callback may have released it
  if (!instance) return 1;
  instance->replay_kind = 2;
  copy_name(instance->replay_name, name);
  return 1;
}

int engine_ui_motion_replay(EngineUi *ui, EngineUiHandle handle, char *err) {
  char local[QUORL_MESSAGE_SIZE];
  if (!err) err = local;
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!instance) return fail(err, UNKNOWN);
  if (instance->replay_kind == 0) return fail(err, "it has played nothing to play again");
  EngineUiMovedCall call = {};
  if (instance->moving) call = engine_ui_end_motion(ui, instance, 0);
  // Puts the node back first, so the play that follows records the same start pose and repeated
  // replays do not drift.
  write_pose(&instance->transform, instance->start_pose);
  engine_ui_settle(instance);
  engine_ui_moved_call(&call);
  // The callback may have released the instance.
  instance = engine_ui_find(ui, handle);
  if (!instance) return fail(err, UNKNOWN);
  char name[64];
  // A copy on the stack, since the play writes replay_name again and a callback may release the
  // instance meanwhile.
  memcpy(name, instance->replay_name, sizeof name);
  if (instance->replay_kind == 1) {
    EngineUiEffectParams params = instance->replay_params;
    // A replay belongs to the current owner and carries neither the earlier motion's callback nor
    // its carry setting.
    EngineUiMotionOptions options = {};
    options.owner = ui->current_owner;
    return engine_ui_effect(ui, handle, name, &params, &options, err);
  }
  return engine_ui_animate_asset(ui, instance, name, ui->current_owner, err);
}

// Sets one channel of the node and returns null, or an error code with the message in err. The
// value is stored as given, so a positive y goes up here, unlike in EngineUiPose.
const char *engine_ui_transform_do(EngineUi *ui, EngineUiInstance *instance, const char *property,
                                   double value, char *err) {
  static const char *const names[6] = {"x", "y", "scaleX", "scaleY", "rotation", "alpha"};
  int c = 0;
  while (c < 6 && !(property && strcmp(property, names[c]) == 0)) c++;
  if (!ui->backend.transforms || c == 6 || !std::isfinite(value) ||
      std::fabs(value) > ENGINE_UI_POSE_PLACE ||
      (c == YNK_CHANNEL_ALPHA && (value < 0 || value > 1))) {
    fail(err, "invalid property/value or missing transform backend");
    return "E_UI_TRANSFORM";
  }
  EngineUiMovedCall call = {};
  if (instance->moving) call = engine_ui_end_motion(ui, instance, 0);
  *channel(&instance->transform, c) = value;
  engine_ui_settle(instance);
  // Remembered with its mask bit so that later effects treat this value as the channel's rest; see
  // engine_ui_effect.
  instance->transform_base[c] = value;
  instance->transform_mask |= 1 << c;
  engine_ui_moved_call(&call);
  return nullptr;
}

// --- Queries and policy -------------------------------------------------------------------------

int engine_ui_motion_running(const EngineUi *ui, EngineUiHandle handle) {
  const EngineUiInstance *instance = engine_ui_find_const(ui, handle);
  return instance ? instance->moving : 0;
}

int engine_ui_moving(const EngineUi *ui) {
  if (!ui) return 0;
  int n = 0;
  for (int i = 0; i < ENGINE_UI_SLOTS; i++)
    if (ui->slots[i].document && ui->slots[i].moving) n++;
  return n;
}

void engine_ui_motion_policy(EngineUi *ui, int mode, double pace) {
  if (!ui) return;
  ui->motion_mode = mode == 1 || mode == 2 ? mode : 0;
  // NaN fails pace > 0 and infinity fails isfinite, so the stored pace is always positive and
  // finite and the tick can divide by it.
  ui->pace = pace > 0 && std::isfinite(pace) ? pace : 1.0;
  if (ui->motion_mode != ENGINE_UI_MOTION_OFF) return;
  // One entry per slot is enough, as a slot runs at most one motion. The calls wait until every
  // motion has landed, so no callback sees the scene half changed or releases a slot during the
  // loop.
  EngineUiMovedCall calls[ENGINE_UI_SLOTS];
  int n = 0;
  for (int i = 0; i < ENGINE_UI_SLOTS; i++) {
    EngineUiInstance *instance = &ui->slots[i];
    if (!instance->document || !instance->moving) continue;
    land(instance);
    if (instance->carries_tree) carry(ui, instance, 1);
    calls[n++] = engine_ui_end_motion(ui, instance, 1);
  }
  ui->idle = 1;
  for (int i = 0; i < n; i++) engine_ui_moved_call(&calls[i]);
}

EngineUiMotionMode engine_ui_motion_mode(const EngineUi *ui) {
  return ui ? static_cast<EngineUiMotionMode>(ui->motion_mode) : ENGINE_UI_MOTION_OFF;
}

double engine_ui_motion_pace(const EngineUi *ui) { return ui ? ui->pace : 1.0; }

EngineUiMotionMode engine_ui_motion_chosen(int headless, int reduce_motion, double *pace) {
  const char *asked = getenv("QUORL_UI_MOTION");
  double chosen_pace = 1.0;
  EngineUiMotionMode mode;
  // A set variable wins over both arguments, so a headless run can still animate when it asks to.
  // Only "slow" changes the pace.
  if (asked && asked[0]) {
    if (strcmp(asked, "0") == 0 || strcmp(asked, "off") == 0) {
      mode = ENGINE_UI_MOTION_OFF;
    } else if (strcmp(asked, "reduce") == 0) {
      mode = ENGINE_UI_MOTION_REDUCE;
    } else {
      mode = ENGINE_UI_MOTION_FULL;
      if (strcmp(asked, "slow") == 0) chosen_pace = 6.0;
    }
  } else {
    mode = headless ? ENGINE_UI_MOTION_OFF
                    : reduce_motion ? ENGINE_UI_MOTION_REDUCE : ENGINE_UI_MOTION_FULL;
  }
  if (pace) *pace = chosen_pace;
  return mode;
}

void engine_ui_motion_hold(EngineUi *ui, int on) {
  if (ui) ui->motion_held = on != 0;
}

double engine_ui_frame_seconds(EngineUi *ui, double seconds) {
  // Idle is not cleared by starting a motion here; engine_ui_tick recounts it. A 0-second tick is
  // therefore still worth making, as it wakes the scene for the next frame.
  if (!ui || ui->motion_held || ui->idle || !std::isfinite(seconds) || seconds < 0) return 0;
  // A frame that took 0.2 seconds advances motion by only 0.05, so a stall slows a motion instead
  // of making it jump.
  return seconds < ENGINE_UI_FRAME_MAX ? seconds : ENGINE_UI_FRAME_MAX;
}

void engine_ui_want_frame(EngineUi *ui) {
  if (ui) ui->frame_wanted = 1;
}

// Reading clears the flag, so several wishes between two reads count as one.
int engine_ui_frame_wanted(EngineUi *ui) {
  if (!ui) return 0;
  int wanted = ui->frame_wanted;
  ui->frame_wanted = 0;
  return wanted;
}

void engine_ui_motion_owner(EngineUi *ui, int64_t owner) {
  if (ui) ui->current_owner = owner < 0 ? 0 : owner;
}

int engine_ui_motion_ended(EngineUi *ui, int64_t owner, EngineUiMotionEnd *out) {
  if (!ui) return 0;
  for (int i = 0; i < ui->ended_count; i++) {
    // Owner 0 skips the filter and takes the oldest end of all. The gap is closed by moving the
    // later records down, which keeps the order; a null out simply drops the record.
    if (owner != 0 && ui->ended[i].owner != owner) continue;
    if (out) *out = ui->ended[i];
    memmove(&ui->ended[i], &ui->ended[i + 1], sizeof ui->ended[0] * (ui->ended_count - i - 1));
    ui->ended_count--;
    return 1;
  }
  return 0;
}

int engine_ui_motion_ends(const EngineUi *ui, int64_t owner) {
  if (!ui) return 0;
  int n = 0;
  for (int i = 0; i < ui->ended_count; i++)
    if (owner == 0 || ui->ended[i].owner == owner) n++;
  return n;
}

int engine_ui_tick(EngineUi *ui, double seconds) {
  if (!ui || !std::isfinite(seconds) || seconds < 0 || seconds > ENGINE_UI_TICK_MAX) return 0;
  double pace = ui->pace > 0 ? ui->pace : 1.0;
  // Pace stretches time: at pace 6 a tick of 0.6 seconds advances motion by 0.1, while pace 0.25
  // turns 10 seconds into 40, which goes to the player in several pieces.
  double motion_seconds = seconds / pace;
  int result = 1;
  EngineUiMovedCall calls[ENGINE_UI_SLOTS];
  int n = 0;
  for (int i = 0; i < ENGINE_UI_SLOTS; i++) {
    EngineUiInstance *instance = &ui->slots[i];
    if (!instance->document || !instance->moving) continue;
    // The player takes at most 10 seconds a step: a slow pace's longer time goes in pieces,
    // and a failed piece ends the motion before the rest runs.
    double left = motion_seconds;
    for (int piece = 0; piece < TICK_PIECES; piece++) {
      // The first piece always runs, even with 0 seconds, so a zero-length tick still reaches the
      // player and can finish a motion of no duration.
      if (piece > 0 && (left <= 0 || instance->motion_player.finished)) break;
      double step = left < YNK_ACTION_MAX_STEP ? left : YNK_ACTION_MAX_STEP;
      left -= step;
      YNKActionEvents events = {};
      if (!ynk_action_step(&instance->motion_player, &events, step)) {
        result = 0;
        break;
      }
    }
    // Must come before the ending below, which settles the descendants at whatever pose they were
    // last given.
    if (instance->carries_tree) carry(ui, instance, 1);
    if (instance->motion_player.finished)
      calls[n++] = engine_ui_end_motion(ui, instance, instance->motion_player.failed ? 0 : 1);
  }
  // Set before the callbacks, which may start motions of their own; those are counted at the next
  // tick.
  ui->idle = engine_ui_moving(ui) == 0;
  for (int i = 0; i < n; i++) engine_ui_moved_call(&calls[i]);
  return result;
}
