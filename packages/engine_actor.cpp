// The actor channel's state machine and its host functions. Refusals are results with the reason
// left in the channel's error text; the only host-call error is "E_ACTOR_ARGUMENT".
#include "packages/engine_actor.h"

#include <cmath>
#include <cstring>

#include "common/quorl_message.h"

namespace {

constexpr const char *SHARED = "Read or cancel the shared actor action channel";
constexpr const char *KIND_DESCRIPTION =
    "Start a serialized asynchronous actor action; wait for actor.finished only when accepted";

// Indexed by kind, like KIND_CALLBACKS; both must keep the order of the ENGINE_ACTOR_ kind values,
// or a script name would start another action.
const char *const KIND_NAMES[ENGINE_ACTOR_KINDS] = {"actor.pickup", "actor.move_to", "actor.place",
                                                     "actor.jump",   "actor.sit",     "actor.stand"};

// The ready hook is optional, the other three are not. A NaN timeout would end an action at its
// first running poll and an infinite one would never end it, so both are refused.
bool usable(const EngineActorChannel *c) {
  return c && c->start && c->poll && c->cancel && std::isfinite(c->timeout) && c->timeout > 0;
}

void set_error(EngineActorChannel *c, const char *text) {
  quorl_message_plain(c->error, sizeof c->error, "%s", text);
}

// Without a hook the channel counts as ready. When the hook answers 0, start and cancel return 0
// and leave the error text as it was.
bool ready(EngineActorChannel *c) { return !c->ready || c->ready(c->user) != 0; }

// While in_callback is set, start, update, cancel and take_completion all answer 0, so a backend
// cannot re-enter the state machine from inside its own hook.
void call_cancel(EngineActorChannel *c) {
  c->in_callback = 1;
  c->cancel(c->user);
  c->in_callback = 0;
}

// Ends the running action with a completion for the host to take.
void finish(EngineActorChannel *c, uint32_t state, const char *text) {
  c->state = state;
  // The flag keeps the channel busy until engine_actor_take_completion clears it, even though the
  // action is over.
  c->completion = 1;
  set_error(c, text);
}

EngineActorChannel *channel_of(QuorlHostCall *call) {
  return static_cast<EngineActorChannel *>(quorl_host_user_data(call));
}

// A kind function: checks and copies its two names, then answers whether the start was accepted.
int start_kind(QuorlHostCall *call, uint32_t kind) {
  QuorlString actor = quorl_host_arg_string(call, 0);
  QuorlString target = quorl_host_arg_string(call, 1);
  // The actor must be named but the target may be empty. An inner NUL is refused because the C
  // strings passed on would end there and name something else.
  bool fits = actor.bytes && actor.length >= 1 && actor.length < ENGINE_ACTOR_NAME_SIZE &&
              !std::memchr(actor.bytes, '\0', actor.length) && target.length < ENGINE_ACTOR_NAME_SIZE &&
              (target.length == 0 || (target.bytes && !std::memchr(target.bytes, '\0', target.length)));
  if (!fits) return quorl_host_error(call, "E_ACTOR_ARGUMENT", "Actor/target must fit 63 bytes and contain no NUL");
  // Both buffers start zeroed, which supplies the terminators: the copies below take only the
  // counted bytes.
  char a[ENGINE_ACTOR_NAME_SIZE] = "", t[ENGINE_ACTOR_NAME_SIZE] = "";
  std::memcpy(a, actor.bytes, actor.length);
  if (target.length) std::memcpy(t, target.bytes, target.length);
  return quorl_host_return_bool(call, engine_actor_start(channel_of(call), kind, a, t));
}

int pickup(QuorlHostCall *call) { return start_kind(call, ENGINE_ACTOR_PICKUP); }
int move_to(QuorlHostCall *call) { return start_kind(call, ENGINE_ACTOR_MOVE_TO); }
int place(QuorlHostCall *call) { return start_kind(call, ENGINE_ACTOR_PLACE); }
int jump(QuorlHostCall *call) { return start_kind(call, ENGINE_ACTOR_JUMP); }
int sit(QuorlHostCall *call) { return start_kind(call, ENGINE_ACTOR_SIT); }
int stand(QuorlHostCall *call) { return start_kind(call, ENGINE_ACTOR_STAND); }

const QuorlHostCallback KIND_CALLBACKS[ENGINE_ACTOR_KINDS] = {pickup, move_to, place, jump, sit, stand};

// Stays true after the completion is taken, until another start gets as far as changing the state.
int read_succeeded(QuorlHostCall *call) {
  return quorl_host_return_bool(call, channel_of(call)->state == ENGINE_ACTOR_SUCCEEDED);
}

int read_state(QuorlHostCall *call) {
  const char *name = engine_actor_state_name(channel_of(call)->state);
  return quorl_host_return_string(call, name, std::strlen(name));
}

// The error text up to its NUL, as far as it is valid UTF-8: a backend's text cut at the buffer's
// last byte may end inside a character, and a string result must be whole UTF-8.
int read_error(QuorlHostCall *call) {
  const EngineActorChannel *c = channel_of(call);
  size_t n = strnlen(c->error, sizeof c->error - 1);
  while (n > 0 && !quorl_json_utf8(c->error, n)) n--;
  return quorl_host_return_string(call, c->error, n);
}

int do_cancel(QuorlHostCall *call) { return quorl_host_return_bool(call, engine_actor_cancel(channel_of(call))); }

QuorlHostFunction reader(EngineActorChannel *c, const char *name, uint32_t result, uint32_t effect,
                         QuorlHostCallback callback) {
  QuorlHostFunction f = {};
  f.name = name;
  f.description = SHARED;
  f.result_type = result;
  f.effect = effect;
  f.callback = callback;
  // The raw channel pointer is stored, so the channel must outlive the functions made from it.
  f.user_data = c;
  return f;
}

}  // namespace

int engine_actor_start(EngineActorChannel *channel, uint32_t kind, const char *actor, const char *target) {
  EngineActorChannel *c = channel;
  if (!usable(c) || c->in_callback) return 0;
  if (!ready(c)) return 0;
  if (c->state == ENGINE_ACTOR_RUNNING || c->completion) {
    set_error(c, "action channel busy");
    return 0;
  }
  // The bounded scan stops at ENGINE_ACTOR_NAME_SIZE, so a name without a NUL in that range is
  // refused as too long and not read further.
  size_t actor_length = actor ? strnlen(actor, ENGINE_ACTOR_NAME_SIZE) : 0;
  size_t target_length = target ? strnlen(target, ENGINE_ACTOR_NAME_SIZE) : 0;
  // The range test comes before the shift, which keeps the shift count below ENGINE_ACTOR_KINDS. A
  // kinds mask of 5 allows kinds 0 and 2 only.
  if (kind >= ENGINE_ACTOR_KINDS || !(c->kinds & (1u << kind)) || !actor || !target || actor_length == 0 ||
      actor_length >= ENGINE_ACTOR_NAME_SIZE || target_length >= ENGINE_ACTOR_NAME_SIZE) {
    set_error(c, "invalid or unavailable actor action");
    return 0;
  }
  std::memcpy(c->actor, actor, actor_length + 1);
  std::memcpy(c->target, target, target_length + 1);
  c->elapsed = 0;
  // Counts attempts handed to the backend, including those it then rejects.
  c->sequence++;
  std::memset(c->error, 0, sizeof c->error);  // a backend text without a NUL ends in zeros
  c->state = ENGINE_ACTOR_RUNNING;
  c->kind = kind;
  c->in_callback = 1;
  int accepted = c->start(c->user, kind, c->actor, c->target, c->error);
  c->in_callback = 0;
  c->error[sizeof c->error - 1] = '\0';
  if (accepted) return 1;
  // A rejected start sets no completion, so the channel can be started again at once and a script
  // must not wait for one.
  c->state = ENGINE_ACTOR_FAILED;
  if (!c->error[0]) set_error(c, "action rejected");
  return 0;
}

// Returns 0 only for an unusable channel, a call from inside a hook or a bad dt; with nothing
// running it returns 1 and does not poll.
int engine_actor_update(EngineActorChannel *channel, double dt) {
  EngineActorChannel *c = channel;
  if (!usable(c) || c->in_callback || !std::isfinite(dt) || dt < 0 || dt > ENGINE_ACTOR_DT_MAX) return 0;
  if (c->state != ENGINE_ACTOR_RUNNING) return 1;
  c->elapsed += dt;
  char text[ENGINE_ACTOR_ERROR_SIZE] = {};
  c->in_callback = 1;
  int result = c->poll(c->user, text);
  c->in_callback = 0;
  text[sizeof text - 1] = '\0';
  switch (result) {
    case ENGINE_ACTOR_RUNNING:
      // The poll comes before the time check, so an action that finishes on the last tick still
      // counts. With a timeout of 5 and 4.9 elapsed, a dt of 0.2 gives 5.1: success is kept, but a
      // running answer is cancelled and fails.
      if (c->elapsed < c->timeout) return 1;
      call_cancel(c);
      finish(c, ENGINE_ACTOR_FAILED, "action timed out");
      break;
    case ENGINE_ACTOR_SUCCEEDED:
    case ENGINE_ACTOR_CANCELLED:
      finish(c, static_cast<uint32_t>(result), text);
      break;
    case ENGINE_ACTOR_FAILED:
      finish(c, ENGINE_ACTOR_FAILED, text[0] ? text : "action failed");
      break;
    default:
      finish(c, ENGINE_ACTOR_FAILED, "invalid backend action state");
      break;
  }
  return 1;
}

// Returns 0 and leaves the action running if the ready hook declines. An accepted cancel also
// raises a completion, so the host sees it end like any other action.
int engine_actor_cancel(EngineActorChannel *channel) {
  EngineActorChannel *c = channel;
  if (!usable(c) || c->in_callback || c->state != ENGINE_ACTOR_RUNNING) return 0;
  if (!ready(c)) return 0;
  call_cancel(c);
  finish(c, ENGINE_ACTOR_CANCELLED, "action cancelled");
  return 1;
}

// Hands out each completion once. Only the flag is cleared; the state and error text remain
// readable until a later call changes them.
int engine_actor_take_completion(EngineActorChannel *channel) {
  if (!channel || channel->in_callback || !channel->completion) return 0;
  channel->completion = 0;
  return 1;
}

const char *engine_actor_state_name(uint32_t state) {
  static const char *const names[] = {"idle", "running", "succeeded", "failed", "cancelled"};
  return state < sizeof names / sizeof names[0] ? names[state] : "invalid";
}

// Fills out without a size check, so it needs room for one entry per enabled kind plus four, at
// most ENGINE_ACTOR_KINDS + 4. A mask of 5 writes 6 entries; a mask with no known kind writes
// none.
size_t engine_actor_functions(EngineActorChannel *channel, QuorlHostFunction *out) {
  if (!usable(channel) || !out || !(channel->kinds & ((1u << ENGINE_ACTOR_KINDS) - 1))) return 0;
  size_t n = 0;
  for (uint32_t k = 0; k < ENGINE_ACTOR_KINDS; k++) {
    if (!(channel->kinds & (1u << k))) continue;
    QuorlHostFunction f = {};
    f.name = KIND_NAMES[k];
    f.description = KIND_DESCRIPTION;
    f.parameter_count = 2;
    f.parameter_names[0] = "actor";
    f.parameter_names[1] = "target";
    f.parameter_types[0] = QUORL_TYPE_STRING;
    f.parameter_types[1] = QUORL_TYPE_STRING;
    f.result_type = QUORL_TYPE_BOOL;
    f.effect = QUORL_EFFECT_WRITES;
    f.callback = KIND_CALLBACKS[k];
    f.user_data = channel;
    out[n++] = f;
  }
  out[n++] = reader(channel, "actor.succeeded", QUORL_TYPE_BOOL, QUORL_EFFECT_READS, read_succeeded);
  out[n++] = reader(channel, "actor.state", QUORL_TYPE_STRING, QUORL_EFFECT_READS, read_state);
  out[n++] = reader(channel, "actor.error", QUORL_TYPE_STRING, QUORL_EFFECT_READS, read_error);
  out[n++] = reader(channel, "actor.cancel", QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES, do_cancel);
  return n;
}
