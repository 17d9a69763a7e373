// The actor channel: its descriptors, a whole action from a flow that waits for actor.finished,
// the busy and refusal texts, time-outs and poll outcomes, cancelling, update's dt checks and the
// guard against a backend that calls the channel from inside its own callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "flow/engine.h"
#include "packages/engine_actor.h"
#include "tests/packages/flow_host.h"

namespace {

using flowhost::failure;
using flowhost::invoke;
using flowhost::str;
using flowhost::var;

// A scripted backend; it counts its calls and can reach back into the channel from them.
struct Backend {
  // By default the backend is ready, accepts a start and reports the action as still running.
  // Tests change these members between calls to script the next answer.
  int ready = 1, accept = 1, poll_result = ENGINE_ACTOR_RUNNING;
  // An empty text leaves the error buffer untouched, which lets a test see the channel's own
  // default message.
  std::string start_text, poll_text;
  int readies = 0, starts = 0, polls = 0, cancels = 0;
  // 99 is no action kind (they run from 0 to 5), so a test that expects a kind fails if start was
  // not called.
  uint32_t last_kind = 99;
  std::string last_actor, last_target;
  bool reenter = false;
  std::vector<int> reentered;  // results of the channel calls made from inside a callback
  EngineActorChannel *channel = nullptr;

  // Appends four results per callback, in the order start, update, cancel, take. If the channel
  // let these calls through, an update from inside poll would poll again and nest.
  void Reenter() {
    if (!reenter) return;
    reentered.push_back(engine_actor_start(channel, 0, "x", ""));
    reentered.push_back(engine_actor_update(channel, 0.1));
    reentered.push_back(engine_actor_cancel(channel));
    reentered.push_back(engine_actor_take_completion(channel));
  }
};

// Does not call back into the channel, so the re-entry test collects results from start, poll and
// cancel alone.
int ready_cb(void *user) {
  Backend *b = static_cast<Backend *>(user);
  b->readies++;
  return b->ready;
}

int start_cb(void *user, uint32_t kind, const char *actor, const char *target, char *error) {
  Backend *b = static_cast<Backend *>(user);
  b->starts++;
  b->last_kind = kind;
  b->last_actor = actor;
  b->last_target = target;
  // Copies at most 128 bytes and adds no NUL. A shorter text therefore ends properly only if the
  // buffer was zeroed before the call, and a text of 128 bytes or more fills the buffer and leaves
  // the ending to the channel.
  if (!b->start_text.empty()) std::memcpy(error, b->start_text.data(), std::min<size_t>(b->start_text.size(), 128));
  b->Reenter();
  return b->accept;
}

// The result is passed on as a plain int, so tests can also return numbers that are no valid
// outcome, such as 7 or -1.
int poll_cb(void *user, char *error) {
  Backend *b = static_cast<Backend *>(user);
  b->polls++;
  if (!b->poll_text.empty()) std::memcpy(error, b->poll_text.data(), std::min<size_t>(b->poll_text.size(), 128));
  b->Reenter();
  return b->poll_result;
}

void cancel_cb(void *user) {
  Backend *b = static_cast<Backend *>(user);
  b->cancels++;
  b->Reenter();
}

// The allowed event list handed to compile; without this name in it, a flow that waits for the
// event is rejected.
const std::vector<const char *> kFinished = {ENGINE_ACTOR_FINISHED};

class Actor : public ::testing::Test {
 protected:
  // Table tests also call this by hand at the start of each row, so it must reset the backend and
  // the whole channel. It does not reset flow_, which is compiled anew by the next Run.
  void SetUp() override {
    backend_ = Backend{};
    ch_ = {};
    ch_.user = &backend_;
    // Bits 0 to 5 are set, one for each of the six kinds.
    ch_.kinds = 0x3f;
    ch_.ready = ready_cb;
    ch_.start = start_cb;
    ch_.poll = poll_cb;
    ch_.cancel = cancel_cb;
    // Long enough for the small steps of 0.1 to 0.5 seconds used in most tests; those about
    // time-outs set their own value or pass 5 on purpose.
    ch_.timeout = 5;
    // Must come after the reset of backend_ above, which clears this pointer.
    backend_.channel = &ch_;
  }

  // Sizes the table for the maximum first and then cuts it to the count returned. The list
  // reflects ch_.kinds at the time of the call, so a test that changes the mask has to call this
  // again. The descriptors point to ch_ as their user data.
  std::vector<QuorlHostFunction> Functions() {
    std::vector<QuorlHostFunction> f(ENGINE_ACTOR_FUNCTIONS_MAX);
    f.resize(engine_actor_functions(&ch_, f.data()));
    return f;
  }

  // Runs steps to their end (they wait for nothing); the run's error, "" on success.
  std::string Run(const std::vector<std::string> &steps) { return flow_.go(steps, Functions()); }

  // Starts a pickup from C and checks it was accepted.
  void StartPickup() { ASSERT_EQ(engine_actor_start(&ch_, ENGINE_ACTOR_PICKUP, "ann", "cup"), 1); }

  Backend backend_;
  EngineActorChannel ch_;
  flowhost::Flow flow_;
};

// Kind functions come first, in the order of their kind numbers, followed by four shared ones. Two
// allowed kinds give 2 + 4 = 6 entries, and all six give 10. A channel without any valid kind,
// without a needed callback or with an unusable time-out gives 0 entries, not just the shared
// ones.
TEST_F(Actor, DescriptorsFollowTheAllowedKinds) {
  ch_.kinds = (1u << ENGINE_ACTOR_PICKUP) | (1u << ENGINE_ACTOR_PLACE) | (1u << 6);  // bit 6 counts for nothing
  std::vector<QuorlHostFunction> f = Functions();
  static const struct {
    const char *name;
    uint32_t count, result, effect;
  } cases[] = {
      {"actor.pickup", 2, QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES}, {"actor.place", 2, QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES},
      {"actor.succeeded", 0, QUORL_TYPE_BOOL, QUORL_EFFECT_READS}, {"actor.state", 0, QUORL_TYPE_STRING, QUORL_EFFECT_READS},
      {"actor.error", 0, QUORL_TYPE_STRING, QUORL_EFFECT_READS},   {"actor.cancel", 0, QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES},
  };
  // Stops the test on a wrong count, because the loop below uses the same index for both tables.
  ASSERT_EQ(f.size(), std::size(cases));
  for (size_t k = 0; k < f.size(); k++) {
    SCOPED_TRACE(cases[k].name);
    EXPECT_STREQ(f[k].name, cases[k].name);
    ASSERT_EQ(f[k].parameter_count, cases[k].count);
    // The two parameters, actor and target, mark a function that starts an action; the shared
    // functions take none.
    if (cases[k].count) {
      EXPECT_STREQ(f[k].description,
                   "Start a serialized asynchronous actor action; wait for actor.finished only when accepted");
      EXPECT_STREQ(f[k].parameter_names[0], "actor");
      EXPECT_STREQ(f[k].parameter_names[1], "target");
      EXPECT_EQ(f[k].parameter_types[0], QUORL_TYPE_STRING);
      EXPECT_EQ(f[k].parameter_types[1], QUORL_TYPE_STRING);
    } else {
      EXPECT_STREQ(f[k].description, "Read or cancel the shared actor action channel");
    }
    EXPECT_EQ(f[k].result_type, cases[k].result);
    EXPECT_EQ(f[k].effect, cases[k].effect);
    // The channel travels as user data, so it has to outlive any flow that was compiled with these
    // descriptors.
    EXPECT_EQ(f[k].user_data, &ch_);
  }

  ch_.kinds = 0x3f;
  f = Functions();
  ASSERT_EQ(f.size(), 10u);
  const char *all[] = {"actor.pickup", "actor.move_to", "actor.place", "actor.jump", "actor.sit", "actor.stand"};
  for (size_t k = 0; k < 6; k++) EXPECT_STREQ(f[k].name, all[k]);

  // Channels that give nothing.
  static const struct {
    const char *name;
    // Breaks one property of a channel. The lambdas capture nothing, which is what lets them
    // convert to a plain function pointer.
    void (*spoil)(EngineActorChannel *);
    bool unusable;  // the channel functions refuse it too
  } none[] = {
      {"no kind", [](EngineActorChannel *c) { c->kinds = 0; }, false},
      {"only bits above 5", [](EngineActorChannel *c) { c->kinds = 0xc0; }, false},
      {"no poll", [](EngineActorChannel *c) { c->poll = nullptr; }, true},
      {"no start", [](EngineActorChannel *c) { c->start = nullptr; }, true},
      {"no cancel", [](EngineActorChannel *c) { c->cancel = nullptr; }, true},
      {"time-out 0", [](EngineActorChannel *c) { c->timeout = 0; }, true},
      {"time-out negative", [](EngineActorChannel *c) { c->timeout = -1; }, true},
      {"time-out infinite", [](EngineActorChannel *c) { c->timeout = INFINITY; }, true},
      {"time-out NaN", [](EngineActorChannel *c) { c->timeout = NAN; }, true},
  };
  for (const auto &c : none) {
    SCOPED_TRACE(c.name);
    // Works on a copy, so ch_ stays usable for the next row and for the compile at the end.
    EngineActorChannel spoilt = ch_;
    c.spoil(&spoilt);
    QuorlHostFunction out[ENGINE_ACTOR_FUNCTIONS_MAX];
    EXPECT_EQ(engine_actor_functions(&spoilt, out), 0u);
    // Restoring all kinds makes sure that the refusal comes from the callback or the time-out and
    // not from the mask. The two rows about kinds are left out because this would turn them into
    // working channels.
    if (c.unusable) {
      spoilt.kinds = 0x3f;
      EXPECT_EQ(engine_actor_start(&spoilt, 0, "ann", ""), 0);
      EXPECT_EQ(engine_actor_update(&spoilt, 0.1), 0);
      EXPECT_EQ(spoilt.state, ENGINE_ACTOR_IDLE);
    }
  }
  QuorlHostFunction out[ENGINE_ACTOR_FUNCTIONS_MAX];
  EXPECT_EQ(engine_actor_functions(nullptr, out), 0u);
  EXPECT_EQ(engine_actor_functions(&ch_, nullptr), 0u);
  // The registry takes the full table.
  EXPECT_TRUE(flow_.compile({invoke("actor.stand", {str("ann"), str("")})}, Functions())) << flow_.err;
}

// Numbers 0 to 4 have names; 5 and everything tried above it read "invalid", so an unknown state
// still yields a printable string.
TEST_F(Actor, StateNames) {
  const char *names[] = {"idle", "running", "succeeded", "failed", "cancelled", "invalid", "invalid"};
  for (uint32_t s = 0; s < 7; s++) EXPECT_STREQ(engine_actor_state_name(s), names[s]);
  EXPECT_STREQ(engine_actor_state_name(UINT32_MAX), "invalid");
}

// Reading and cancelling need no earlier action. A cancel on an idle channel gives false, is no
// error for the run, and does not reach the backend.
TEST_F(Actor, AFreshChannelReadsIdle) {
  EXPECT_EQ(Run({invoke("actor.state", {}, "s"), invoke("actor.succeeded", {}, "b"), invoke("actor.error", {}, "s2"),
                 invoke("actor.cancel", {}, "b2")}),
            "");
  EXPECT_EQ(flow_.s(), "idle");
  EXPECT_FALSE(flow_.b());
  EXPECT_EQ(flow_.s("s2"), "");
  EXPECT_FALSE(flow_.b("b2"));
  EXPECT_EQ(backend_.cancels, 0);
}

// A flow starts an action, waits for actor.finished only when accepted, then reads the outcome.
TEST_F(Actor, AFlowWaitsForTheActionToFinish) {
  // The wait sits inside the "then" branch, so it is reached only if the start returned true. A
  // wait outside it would hang after a refusal, since no completion follows one.
  std::vector<std::string> steps = {
      invoke("actor.move_to", {str("ann"), str("door")}, "b"),
      R"({"op":"if","condition":)" + var("b") + R"(,"then":[)" + flowhost::wait_event(ENGINE_ACTOR_FINISHED) + "]}",
      invoke("actor.succeeded", {}, "b2"), invoke("actor.state", {}, "s"), invoke("actor.error", {}, "s2")};
  std::vector<QuorlHostFunction> functions = Functions();

  // A host whose allowed events leave out actor.finished cannot compile the flow.
  std::vector<const char *> other = {"tap"};
  ASSERT_FALSE(flow_.compile(steps, functions, &other));
  EXPECT_STREQ(flow_.err, "E_EVENT: Unknown event: actor.finished");

  ASSERT_TRUE(flow_.compile(steps, functions, &kFinished)) << flow_.err;
  // run returns 1 although the flow has merely paused; the status tells waiting from done.
  ASSERT_EQ(flow_.run(), 1) << flow_.err;
  EXPECT_EQ(engine_status(flow_.instance), ENGINE_STATUS_WAITING_EVENT);
  EXPECT_EQ(backend_.last_kind, ENGINE_ACTOR_MOVE_TO);
  EXPECT_EQ(backend_.last_actor, "ann");
  EXPECT_EQ(backend_.last_target, "door");
  EXPECT_STREQ(ch_.actor, "ann");
  EXPECT_STREQ(ch_.target, "door");
  EXPECT_EQ(ch_.sequence, 1u);

  // Still running: nothing to take.
  EXPECT_EQ(engine_actor_update(&ch_, 0.5), 1);
  EXPECT_EQ(engine_actor_take_completion(&ch_), 0);
  EXPECT_DOUBLE_EQ(ch_.elapsed, 0.5);

  backend_.poll_result = ENGINE_ACTOR_SUCCEEDED;
  backend_.poll_text = "at the door";
  // Update returns 1 both while the action runs and when it ends, so the end has to be learned
  // from the state or from take_completion. The total of 0.75 seconds is well under the time-out
  // of 5.
  EXPECT_EQ(engine_actor_update(&ch_, 0.25), 1);
  EXPECT_EQ(backend_.polls, 2);
  // This 1 is the host's cue to signal the event. The channel does not wake the flow itself: the
  // host updates, takes the completion and then signals.
  ASSERT_EQ(engine_actor_take_completion(&ch_), 1);
  EXPECT_EQ(engine_actor_take_completion(&ch_), 0);  // once per action
  char err[QUORL_MESSAGE_SIZE];
  // The signal resumes the flow inside the call, so it has already read the outcome and finished
  // when this returns.
  ASSERT_EQ(engine_signal(flow_.instance, ENGINE_ACTOR_FINISHED, err), 1) << err;
  EXPECT_EQ(engine_status(flow_.instance), ENGINE_STATUS_DONE);
  EXPECT_TRUE(flow_.b("b2"));
  EXPECT_EQ(flow_.s(), "succeeded");
  EXPECT_EQ(flow_.s("s2"), "at the door");

  // A refused start does not wait: the flow runs to its end at once and reads the refusal.
  backend_.accept = 0;
  // The compiled flow starts again from its first step. The earlier completion has been taken by
  // now; otherwise the start would be refused as busy before the backend could reject it.
  ASSERT_EQ(flow_.run(), 1) << flow_.err;
  EXPECT_EQ(engine_status(flow_.instance), ENGINE_STATUS_DONE);
  EXPECT_FALSE(flow_.b("b"));
  EXPECT_EQ(flow_.s(), "failed");
  EXPECT_EQ(flow_.s("s2"), "action rejected");
  EXPECT_EQ(engine_actor_take_completion(&ch_), 0);  // a refused start sets no completion
}

// A second start is refused while an action runs and also after it has ended, until the completion
// is taken. The refusal writes its text into the shared error buffer but leaves the state and the
// first action's names alone.
TEST_F(Actor, OneActionAtATime) {
  EXPECT_EQ(Run({invoke("actor.pickup", {str("ann"), str("cup")}, "b"), invoke("actor.jump", {str("bo"), str("")}, "b2"),
                 invoke("actor.error", {}, "s"), invoke("actor.state", {}, "s2")}),
            "");
  EXPECT_TRUE(flow_.b("b"));
  EXPECT_FALSE(flow_.b("b2"));
  EXPECT_EQ(flow_.s(), "action channel busy");
  EXPECT_EQ(flow_.s("s2"), "running");
  // The busy check comes before the backend is asked.
  EXPECT_EQ(backend_.starts, 1);
  EXPECT_STREQ(ch_.actor, "ann");  // the first action is untouched

  // The first action can still succeed, and the channel stays busy until its completion is taken.
  backend_.poll_result = ENGINE_ACTOR_SUCCEEDED;
  EXPECT_EQ(engine_actor_update(&ch_, 0.1), 1);
  EXPECT_EQ(ch_.state, ENGINE_ACTOR_SUCCEEDED);
  // The busy text left by the refused jump must not show up as the outcome of the pickup, so
  // finishing replaces it, here with an empty text.
  EXPECT_EQ(ch_.error[0], '\0');
  // The action has succeeded, but its completion is still pending. Starting now would let a new
  // action replace an outcome that the host has not yet seen.
  EXPECT_EQ(engine_actor_start(&ch_, ENGINE_ACTOR_SIT, "ann", ""), 0);
  EXPECT_STREQ(ch_.error, "action channel busy");
  EXPECT_EQ(ch_.state, ENGINE_ACTOR_SUCCEEDED);
  EXPECT_EQ(engine_actor_take_completion(&ch_), 1);
  EXPECT_EQ(engine_actor_start(&ch_, ENGINE_ACTOR_SIT, "ann", ""), 1);
  EXPECT_EQ(ch_.state, ENGINE_ACTOR_RUNNING);
  EXPECT_EQ(ch_.error[0], '\0');
  // Pickup was 1 and sit is 2; the two busy refusals in between did not count.
  EXPECT_EQ(ch_.sequence, 2u);
}

// There are three levels of refusal. Bad arguments leave a text but keep the channel idle and
// uncounted; a rejection by the backend counts as an action and sets the failed state; a ready
// check that says no changes nothing. Kind 6 is refused even with its bit set in 0x7f, because
// kinds end at 5.
TEST_F(Actor, StartRefusals) {
  static const struct {
    const char *name;
    uint32_t kinds, kind;
    const char *actor, *target;
    const char *error;  // what the refusal leaves
  } cases[] = {
      {"kind not allowed", 0x01, ENGINE_ACTOR_PLACE, "ann", "", "invalid or unavailable actor action"},
      {"kind 6", 0x7f, 6, "ann", "", "invalid or unavailable actor action"},
      {"null actor", 0x3f, 0, nullptr, "", "invalid or unavailable actor action"},
      {"null target", 0x3f, 0, "ann", nullptr, "invalid or unavailable actor action"},
      {"empty actor", 0x3f, 0, "", "", "invalid or unavailable actor action"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh channel for each row, so that idle and sequence 0 are results of that row alone.
    SetUp();
    ch_.kinds = c.kinds;
    EXPECT_EQ(engine_actor_start(&ch_, c.kind, c.actor, c.target), 0);
    EXPECT_STREQ(ch_.error, c.error);
    EXPECT_EQ(ch_.state, ENGINE_ACTOR_IDLE);
    EXPECT_EQ(ch_.sequence, 0u);
  }
  // One byte more than the 63 that fit beside a NUL. Actor and target are tried separately, and
  // the start count of 0 shows that the backend was not asked.
  std::string long_name(64, 'a');
  EXPECT_EQ(engine_actor_start(&ch_, 0, long_name.c_str(), ""), 0);
  EXPECT_EQ(engine_actor_start(&ch_, 0, "ann", long_name.c_str()), 0);
  EXPECT_EQ(backend_.starts, 0);

  // Refused by the backend: its own text, or "action rejected"; state failed, no completion.
  backend_.accept = 0;
  backend_.start_text = "no arms";
  EXPECT_EQ(engine_actor_start(&ch_, 0, "ann", "cup"), 0);
  EXPECT_EQ(ch_.state, ENGINE_ACTOR_FAILED);
  EXPECT_STREQ(ch_.error, "no arms");
  // With no completion pending the channel is free at once, which is why the next start gets as
  // far as the backend instead of being refused as busy.
  EXPECT_EQ(ch_.completion, 0u);
  // Unlike the refusals above, a start that reached the backend takes a sequence number even
  // though it was rejected.
  EXPECT_EQ(ch_.sequence, 1u);
  // The backend's text is ended at the buffer's last byte.
  backend_.start_text = std::string(200, 'z');
  EXPECT_EQ(engine_actor_start(&ch_, 0, "ann", "cup"), 0);
  // The callback copies 128 of the 200 bytes, and the channel turns the last one into the NUL,
  // which leaves 127.
  EXPECT_EQ(std::string(ch_.error), std::string(127, 'z'));

  // A ready check that refuses: silent, nothing written, the backend not asked.
  backend_.ready = 0;
  int starts = backend_.starts;
  EXPECT_EQ(engine_actor_start(&ch_, 0, "ann", "cup"), 0);
  EXPECT_EQ(backend_.starts, starts);
  // The text of the previous refusal is still there, so after a silent refusal the error does not
  // describe the latest call.
  EXPECT_EQ(std::string(ch_.error), std::string(127, 'z'));
  EXPECT_EQ(engine_actor_start(nullptr, 0, "ann", ""), 0);
}

// From a flow, a name of the wrong length ends the run with E_ACTOR_ARGUMENT, whereas the C call
// just returns 0. The limit is 63 bytes for both names; the target may be empty, the actor may
// not.
TEST_F(Actor, KindFunctionArguments) {
  const std::string bad = "Actor/target must fit 63 bytes and contain no NUL";
  static const struct {
    const char *name;
    std::string actor, target;
    bool accepted;  // else E_ACTOR_ARGUMENT
  } cases[] = {
      {"63-byte actor, empty target", std::string(63, 'a'), "", true},
      {"63-byte target", "ann", std::string(63, 't'), true},
      {"64-byte actor", std::string(64, 'a'), "", false},
      {"empty actor", "", "cup", false},
      {"64-byte target", "ann", std::string(64, 't'), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::string err = Run({invoke("actor.place", {str(c.actor), str(c.target)}, "b")});
    if (c.accepted) {
      EXPECT_EQ(err, "");
      EXPECT_TRUE(flow_.b());
      EXPECT_EQ(backend_.last_actor, c.actor);
      EXPECT_EQ(backend_.last_target, c.target);
      EXPECT_EQ(backend_.last_kind, ENGINE_ACTOR_PLACE);
    } else {
      EXPECT_EQ(err, failure(0, "E_ACTOR_ARGUMENT", bad));
      // The arguments are checked before the backend hears of the action.
      EXPECT_EQ(backend_.starts, 0);
    }
  }
}

TEST_F(Actor, EachKindFunctionStartsItsKind) {
  // The index is the kind number, so this order must match that of the kind constants.
  const char *names[] = {"actor.pickup", "actor.move_to", "actor.place", "actor.jump", "actor.sit", "actor.stand"};
  for (uint32_t kind = 0; kind < ENGINE_ACTOR_KINDS; kind++) {
    SCOPED_TRACE(names[kind]);
    SetUp();
    // With a single bit set, a function that started some other kind would be refused instead of
    // passing unnoticed.
    ch_.kinds = 1u << kind;
    EXPECT_EQ(Run({invoke(names[kind], {str("ann"), str("spot")}, "b"), invoke("actor.state", {}, "s")}), "");
    EXPECT_TRUE(flow_.b());
    EXPECT_EQ(flow_.s(), "running");
    EXPECT_EQ(backend_.last_kind, kind);
    EXPECT_EQ(ch_.kind, kind);
    // A kind that is not allowed is not offered: the flow does not compile.
    ch_.kinds = 0x3f & ~(1u << kind);
    // Functions() has to be called again after the mask changed; the new table lacks this one
    // name, so the flow cannot refer to it.
    EXPECT_FALSE(flow_.compile({invoke(names[kind], {str("ann"), str("")})}, Functions()));
  }
}

// Results 2, 3 and 4 become the final state, and a text from the backend is kept, even on success.
// A failure without a text gets "action failed". The other numbers tried count as failures with a
// fixed message, which replaces the backend's own: the row "0" sends "ignored" and it does not
// appear.
TEST_F(Actor, PollOutcomes) {
  static const struct {
    const char *name;
    int result;
    const char *text;
    uint32_t state;
    const char *error;
  } cases[] = {
      {"succeeded", 2, "", ENGINE_ACTOR_SUCCEEDED, ""},
      {"succeeded with text", 2, "fine", ENGINE_ACTOR_SUCCEEDED, "fine"},
      {"failed", 3, "", ENGINE_ACTOR_FAILED, "action failed"},
      {"failed with text", 3, "dropped it", ENGINE_ACTOR_FAILED, "dropped it"},
      {"cancelled", 4, "", ENGINE_ACTOR_CANCELLED, ""},
      {"7", 7, "", ENGINE_ACTOR_FAILED, "invalid backend action state"},
      {"0", 0, "ignored", ENGINE_ACTOR_FAILED, "invalid backend action state"},
      {"-1", -1, "", ENGINE_ACTOR_FAILED, "invalid backend action state"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    StartPickup();
    backend_.poll_result = c.result;
    backend_.poll_text = c.text;
    EXPECT_EQ(engine_actor_update(&ch_, 0.1), 1);
    EXPECT_EQ(ch_.state, c.state);
    EXPECT_STREQ(ch_.error, c.error);
    // An outcome reported by poll ends the action without a cancel call, since the backend already
    // knows that it is over.
    EXPECT_EQ(backend_.cancels, 0);
    // Even an invalid result sets the completion, so a flow waiting for the event can still be
    // woken.
    EXPECT_EQ(engine_actor_take_completion(&ch_), 1);
    // Nothing runs any more: an update calls nothing.
    EXPECT_EQ(engine_actor_update(&ch_, 0.1), 1);
    EXPECT_EQ(backend_.polls, 1);
  }
}

// Reaching the limit is enough: after two updates elapsed is 1 + 1 = 2, equal to the time-out, and
// the action fails. The backend is told through its cancel callback, once, and the completion is
// set as for other endings.
TEST_F(Actor, TimeOut) {
  ch_.timeout = 2;
  StartPickup();
  EXPECT_EQ(engine_actor_update(&ch_, 1), 1);
  EXPECT_EQ(ch_.state, ENGINE_ACTOR_RUNNING);
  EXPECT_EQ(backend_.cancels, 0);
  EXPECT_EQ(engine_actor_update(&ch_, 1), 1);
  EXPECT_EQ(backend_.cancels, 1);
  EXPECT_EQ(ch_.state, ENGINE_ACTOR_FAILED);
  EXPECT_STREQ(ch_.error, "action timed out");
  EXPECT_EQ(engine_actor_take_completion(&ch_), 1);
  EXPECT_EQ(engine_actor_take_completion(&ch_), 0);
}

// The accepted range is 0 to 10 seconds, both ends included. The rows share one running action, so
// their order matters: the refused values come first, negative zero adds no time, and 10 must be
// last because it passes the time-out of 5 and ends the action.
TEST_F(Actor, UpdateSeconds) {
  EXPECT_EQ(engine_actor_update(&ch_, 0.1), 1);  // idle: nothing is called
  EXPECT_EQ(backend_.polls, 0);
  StartPickup();
  static const struct {
    const char *name;
    double dt;
    int result;
  } cases[] = {
      {"11", 11, 0}, {"-1", -1, 0}, {"NaN", NAN, 0}, {"infinity", INFINITY, 0}, {"just above 10", 10.000001, 0},
      {"negative zero", -0.0, 1}, {"10", 10, 1},  // the time-out of 5 is then reached
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    int polls = backend_.polls;
    double elapsed = ch_.elapsed;
    EXPECT_EQ(engine_actor_update(&ch_, c.dt), c.result);
    if (!c.result) {
      EXPECT_EQ(backend_.polls, polls);
      // Exact equality is meant here: a refused step must leave the time as it was, and adding NaN
      // would spoil it for good.
      EXPECT_EQ(ch_.elapsed, elapsed);
      EXPECT_EQ(ch_.state, ENGINE_ACTOR_RUNNING);
    }
  }
  EXPECT_EQ(ch_.state, ENGINE_ACTOR_FAILED);
  EXPECT_STREQ(ch_.error, "action timed out");
  EXPECT_EQ(engine_actor_update(nullptr, 0.1), 0);
}

// Cancelling works on a running action and needs the ready check to agree. It sets the state and a
// text, and the completion too, so a waiting flow can learn of it.
TEST_F(Actor, Cancel) {
  EXPECT_EQ(engine_actor_cancel(&ch_), 0);
  StartPickup();
  backend_.ready = 0;  // the ready check refuses cancels too
  // A cancel that is refused gives the flow the value false; the run itself succeeds.
  EXPECT_EQ(Run({invoke("actor.cancel", {}, "b")}), "");
  EXPECT_FALSE(flow_.b());
  EXPECT_EQ(backend_.cancels, 0);
  EXPECT_EQ(ch_.state, ENGINE_ACTOR_RUNNING);

  backend_.ready = 1;
  EXPECT_EQ(Run({invoke("actor.cancel", {}, "b"), invoke("actor.state", {}, "s"), invoke("actor.error", {}, "s2"),
                 invoke("actor.cancel", {}, "b2")}),
            "");
  EXPECT_TRUE(flow_.b());
  EXPECT_EQ(flow_.s(), "cancelled");
  EXPECT_EQ(flow_.s("s2"), "action cancelled");
  // The second cancel finds nothing running, so the backend's count stays at 1.
  EXPECT_FALSE(flow_.b("b2"));
  EXPECT_EQ(backend_.cancels, 1);
  EXPECT_EQ(engine_actor_take_completion(&ch_), 1);
  EXPECT_EQ(engine_actor_cancel(nullptr), 0);
  EXPECT_EQ(engine_actor_take_completion(nullptr), 0);
}

// A backend that calls the channel from its start, poll or cancel callback is refused every time.
TEST_F(Actor, CallbacksCannotReenter) {
  backend_.reenter = true;
  StartPickup();
  EXPECT_EQ(engine_actor_update(&ch_, 0.1), 1);
  // The default poll result kept the action running through the update, so there is still
  // something to cancel and the third callback gets its turn.
  EXPECT_EQ(engine_actor_cancel(&ch_), 1);
  // Three callbacks with four attempts each make 12 results.
  ASSERT_EQ(backend_.reentered.size(), 12u);
  for (int r : backend_.reentered) EXPECT_EQ(r, 0);
  EXPECT_EQ(backend_.starts, 1);
  EXPECT_EQ(backend_.polls, 1);
  EXPECT_EQ(backend_.cancels, 1);
  // The guard has to be cleared after each callback; left set, it would refuse the host's own
  // later calls as well.
  EXPECT_EQ(ch_.in_callback, 0u);
  // The same call that was refused inside the callbacks works once they have returned.
  EXPECT_EQ(engine_actor_take_completion(&ch_), 1);
}

// A backend text cut at the buffer's last byte inside a character still reads as whole UTF-8.
TEST_F(Actor, ErrorTextCutInsideACharacter) {
  backend_.accept = 0;
  // The text fills all 128 bytes. The final NUL overwrites the second byte of the character and
  // leaves a lone 0xC3 at 126, which actor.error has to drop, so 126 letters remain.
  backend_.start_text = std::string(126, 'e') + "\xC3\xA9";  // the two bytes of U+00E9 at 126 and 127
  ASSERT_EQ(Run({invoke("actor.pickup", {str("ann"), str("")}, "b"), invoke("actor.error", {}, "s")}), "");
  EXPECT_FALSE(flow_.b());
  EXPECT_EQ(flow_.s(), std::string(126, 'e'));

  // The counterpart: a complete character at the end of a short text must be kept, so trimming may
  // not simply remove trailing non-ASCII bytes.
  backend_.start_text = "caf\xC3\xA9";
  ASSERT_EQ(Run({invoke("actor.pickup", {str("ann"), str("")}), invoke("actor.error", {}, "s")}), "");
  EXPECT_EQ(flow_.s(), "caf\xC3\xA9");
}

}  // namespace
