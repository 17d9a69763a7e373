// The manifest component over real compiled flows: descriptor refusals, mount and the other hooks
// with the mounted and paused states, state kept between runs, injected event variables, waits
// resumed and abandoned, runs undone, the broken state, adopt on reload and heard events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "flow/engine_cache.h"
#include "packages/engine_component.h"
#include "tests/flow/host_function.h"

namespace {

// --- Flow and manifest text -------------------------------------------------------------------

// A declaration; a bool's initial value is a JSON boolean, the others' a text.
std::string var(const char *name, const char *type, const char *initial) {
  // The text starts with a comma because flow() always places the event declaration before it.
  // var("b", "bool", "false") gives ,{"name":"b","type":"bool","initial":false}, while an int64 of
  // 0 is written as "initial":"0".
  const bool raw = std::strcmp(type, "bool") == 0;
  return std::string(R"(,{"name":")") + name + R"(","type":")" + type + R"(","initial":)" + (raw ? "" : "\"") +
         initial + (raw ? "" : "\"") + "}";
}

// A flow declaring event (string) and dt_us (int64) besides vars; with no steps it gets one that
// changes nothing, since a flow needs a step.
std::string flow(const std::string &vars, const std::string &steps) {
  const std::string body = steps.empty() ? R"({"op":"set","var":"dt_us","value":{"var":"dt_us"}})" : steps;
  // event is written here without a leading comma and everything after it brings its own, so vars
  // may be empty. Callers must not declare event or dt_us again, and they join several steps with
  // commas themselves.
  return R"({"version":2,"kind":"flow","name":"t","variables":[{"name":"event","type":"string","initial":""})" +
         var("dt_us", "int64", "0") + vars + R"(],"steps":[)" + body + "]}";
}

// The value is pasted in without JSON escaping, so s must hold no quote, backslash or control
// character.
std::string text(const std::string &s) { return R"({"literal":{"type":"string","value":")" + s + "\"}}"; }
// An int64 literal travels as decimal text: integer(10) carries "value":"10" rather than a bare
// JSON number.
std::string integer(int64_t v) { return R"({"literal":{"type":"int64","value":")" + std::to_string(v) + "\"}}"; }
std::string ref(const char *name) { return std::string(R"({"var":")") + name + "\"}"; }
// Takes exactly two arguments, each already JSON; longer expressions are nested, as the log flow
// does to append the event and then ";".
std::string call(const char *fn, const std::string &a, const std::string &b) {
  return std::string(R"({"call":")") + fn + R"(","args":[)" + a + "," + b + "]}";
}
std::string set(const char *name, const std::string &value) {
  return std::string(R"({"op":"set","var":")") + name + R"(","value":)" + value + "}";
}
// Wraps steps in a test of the event variable. A flow is a row of these blocks, so a run with an
// event that no block names passes through them all and changes nothing. Empty steps give
// "then":[], which the heard-event tests rely on.
std::string on(const std::string &event, const std::string &steps) {
  return R"({"op":"if","condition":)" + call("compare.eq", ref("event"), text(event)) + R"(,"then":[)" + steps + "]}";
}
std::string wait_for(const char *event) { return std::string(R"({"op":"wait_event","event":")") + event + "\"}"; }
// Reaches fail_cb, which turns the call into an error. Steps placed before it have already run,
// which lets a test see whether their effect is undone.
const char *const kFail = R"({"op":"invoke","call":"test.fail","args":[]})";
// Passes the flow's own n to note_cb, so a flow that uses this step has to declare n as an int64.
const char *const kNote = R"({"op":"invoke","call":"test.note","args":[{"var":"n"}]})";
// No test lets this second pass; the step serves to leave a run asleep when the next event
// arrives.
const char *const kSleep = R"({"op":"wait","seconds":{"literal":{"type":"number","value":"1"}}})";

const char *const kHooks =
    R"({"mount":"mount","update":"update","draw":"draw","pause":"pause","resume":"resume","unmount":"unmount"})";
// Each event differs from its hook's name, so a log of "start;tick;" shows that the flow hears the
// manifest's word and not the hook's.
const char *const kRenamedHooks =
    R"({"mount":"start","update":"tick","draw":"paint","pause":"sleep","resume":"wake","unmount":"stop"})";

// state is the inside of the JSON list, quotes included, as in R"("a","b")"; an empty string gives
// an empty list. lifecycle is pasted as raw JSON, which lets a test put a value of the wrong type
// there.
std::string manifest(const std::string &state, const char *lifecycle = kHooks) {
  return R"({"version":1,"width":100,"height":100,"script":"f.json","component":{"state":[)" + state +
         R"(],"lifecycle":)" + lifecycle + "}}";
}

// Every run appends its event and ";" to the kept string log.
const std::string kLogFlow = flow(var("log", "string", ""), set("log", call("string.concat", ref("log"), call("string.concat", ref("event"), text(";")))));

// --- Host and fixture -------------------------------------------------------------------------

struct Host {
  std::string message = "no luck";  // what test.fail reports
  std::vector<int64_t> notes;       // test.note arguments
};

// The user data is the Host given to writer() for this function, so the error carries whatever
// message the test has put there by the time of the call.
int fail_cb(QuorlHostCall *call) {
  Host *h = static_cast<Host *>(quorl_host_user_data(call));
  return quorl_host_error(call, "E_TEST", h->message.c_str());
}

// Records the argument before answering true, so notes holds the values in the order the runs
// passed them.
int note_cb(QuorlHostCall *call) {
  Host *h = static_cast<Host *>(quorl_host_user_data(call));
  h->notes.push_back(quorl_host_arg_int64(call, 0));
  return quorl_host_return_bool(call, 1);
}

using host_function::writer;

class Component : public ::testing::Test {
 protected:
  // Components go before the cache because some are created from a program the cache handed out.
  // cache_ is still null here in the tests that never create one.
  void TearDown() override {
    for (EngineComponent *c : made_) engine_component_free(c);
    engine_program_cache_free(cache_);
  }

  // The config holds bare pointers, so the source text and the function table are stored in the
  // fixture instead of in locals. Each call refills the table with the same two functions, both
  // bound to host_.
  EngineConfig Config(const std::string &source) {
    sources_.push_back(source);
    functions_ = {writer("test.fail", 0, fail_cb, &host_), writer("test.note", 1, note_cb, &host_)};
    EngineConfig c = {};
    c.source = sources_.back().c_str();
    c.source_length = sources_.back().size();
    c.functions = functions_.data();
    c.function_count = functions_.size();
    return c;
  }

  // Passes null straight through, so it can wrap a creation that is expected to fail as well as
  // one that must succeed.
  EngineComponent *Keep(EngineComponent *c) {
    if (c) made_.push_back(c);
    return c;
  }

  EngineComponent *Make(const std::string &state, const std::string &source, const char *lifecycle = kHooks) {
    std::string m = manifest(state, lifecycle);
    EngineConfig config = Config(source);
    EngineComponent *c = Keep(engine_component_create(m.data(), m.size(), &config, err_));
    // An ASSERT cannot be used in a function that returns a value, so a failure is recorded here
    // and null is returned; callers have to check the result before using it.
    EXPECT_NE(c, nullptr) << err_;
    return c;
  }

  // Calls the hook by its fixed name "mount" whatever event the manifest gives it, and with a dt
  // of 0. The effects of the flow's mount block are therefore already in place when the test gets
  // the component.
  EngineComponent *Mounted(const std::string &state, const std::string &source, const char *lifecycle = kHooks) {
    EngineComponent *c = Make(state, source, lifecycle);
    if (c) {
      EXPECT_EQ(engine_component_lifecycle(c, "mount", err_, 0), 1) << err_;
    }
    return c;
  }

  QuorlValue Read(EngineComponent *c, const char *name) {
    // Zeroed first, so a refused read hands back a defined value after the expectation has been
    // recorded as failed.
    QuorlValue v = {};
    EXPECT_EQ(engine_component_read(c, name, &v, err_), 1) << name << ": " << err_;
    return v;
  }
  // Takes the payload member without looking at the value's type, as Number does below; the caller
  // has to name a variable declared with that type.
  int64_t Int(EngineComponent *c, const char *name) { return Read(c, name).payload.int64; }
  double Number(EngineComponent *c, const char *name) { return Read(c, name).payload.number; }
  std::string Text(EngineComponent *c, const char *name) {
    QuorlValue v = Read(c, name);
    EXPECT_EQ(v.type, QUORL_TYPE_STRING);
    // The string is built from pointer and length, not up to a terminator. A value of another type
    // gives "" so that the payload is not followed as a pointer.
    return v.type == QUORL_TYPE_STRING ? std::string(v.payload.string, v.length) : "";
  }

  // User data of the two test functions; changing its message between calls changes what the next
  // failing run reports.
  Host host_;
  std::vector<std::string> sources_;
  std::vector<QuorlHostFunction> functions_;
  // Every component passed through Keep, including ones whose creation a table case expects to
  // succeed; TearDown frees them.
  std::vector<EngineComponent *> made_;
  EngineProgramCache *cache_ = nullptr;
  // Starts with a text no call produces, so an expected "" proves that a successful call clears
  // the buffer.
  char err_[QUORL_MESSAGE_SIZE] = "stale";
};

// Builds the inside of a state list with n distinct names: names(2) gives "v0","v1" with the
// quotes.
std::string names(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; i++) s += (i ? ",\"v" : "\"v") + std::to_string(i) + "\"";
  return s;
}

// Appended to the message of a run that was rolled back while the component stays usable. Its
// absence matters as much: the tests look for it to be missing where the component has broken.
const char kUndone[] = " (that run was undone; the flow goes on)";

bool ends_with(const std::string &s, const std::string &tail) {
  // The length test comes first because the subtraction is unsigned and would wrap round for a
  // string shorter than the tail.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// --- The descriptor ---------------------------------------------------------------------------

TEST_F(Component, DescriptorRefusalsAndAcceptedForms) {
  const std::string hooks_without_draw =
      R"({"mount":"mount","update":"update","pause":"pause","resume":"resume","unmount":"unmount"})";
  // One byte over the 64 allowed, used both as a hook's event and as a state name.
  const std::string long_name(65, 'n');
  const std::string hooks_long_mount = R"({"mount":")" + long_name +
                                       R"(","update":"u","draw":"d","pause":"p","resume":"r","unmount":"x"})";
  const std::string hooks_empty_resume =
      R"({"mount":"m","update":"u","draw":"d","pause":"p","resume":"","unmount":"x"})";
  // The seventh key takes no part in the refusal: the message is about unmount, whose value is a
  // number and not a string.
  const std::string hooks_unmount_number =
      R"({"mount":"m","update":"u","draw":"d","pause":"p","resume":"r","unmount":1,"extra":2})";
  std::string with_nul = manifest("");
  // The size passed on still covers the whole text, so the zero byte sits inside the descriptor
  // and does not merely end it early. It is refused as an invalid descriptor, before the
  // complaints about the manifest's shape.
  with_nul[3] = '\0';
  // Trailing spaces are valid after a JSON value, so the two padded manifests differ in length
  // alone: 65537 bytes are refused and 65536 accepted.
  const std::string too_long = manifest("") + std::string(65536 - manifest("").size() + 1, ' ');
  const std::string longest = manifest("") + std::string(65536 - manifest("").size(), ' ');
  static const char *const kHas = "E_COMPONENT: component.lifecycle has no \"";
  static const char *const kHasTail =
      "\": it names all six hooks (mount, update, draw, pause, resume, unmount), each as the event its flow "
      "hears, usually the same word";
  // Each refusal is compared whole, so the table also fixes the index or name a message quotes: in
  // "a",2 the bad entry is component.state[1]. The 128 accepted names are not variables of
  // kLogFlow, which shows that creation does not look them up in the flow.
  const struct {
    const char *name;
    std::string manifest;
    std::string message;  // "" accepted
  } cases[] = {
      {"empty text", "", "E_COMPONENT: invalid descriptor"},
      {"NUL inside", with_nul, "E_COMPONENT: invalid descriptor"},
      {"65537 bytes", too_long, "E_COMPONENT: invalid descriptor"},
      {"65536 bytes", longest, ""},
      {"not JSON", "{\"component\":", "E_COMPONENT: the manifest needs \"component\": {\"state\": [...], \"lifecycle\": {...}}"},
      {"trailing text", manifest("") + " x", "E_COMPONENT: the manifest needs \"component\": {\"state\": [...], \"lifecycle\": {...}}"},
      {"root an array", "[1]", "E_COMPONENT: the manifest needs \"component\": {\"state\": [...], \"lifecycle\": {...}}"},
      {"component a string", R"({"component":"x"})", "E_COMPONENT: the manifest needs \"component\": {\"state\": [...], \"lifecycle\": {...}}"},
      {"no state", R"({"component":{"lifecycle":{}}})", "E_COMPONENT: component.state is a list of at most 128 variable names"},
      {"state an object", R"({"component":{"state":{},"lifecycle":{}}})", "E_COMPONENT: component.state is a list of at most 128 variable names"},
      {"129 states", manifest(names(129)), "E_COMPONENT: component.state is a list of at most 128 variable names"},
      {"128 states", manifest(names(128)), ""},
      {"lifecycle a string", manifest("", "\"mount\""), "E_COMPONENT: component.lifecycle names the event each of mount, update, draw, pause, resume and unmount is"},
      {"lifecycle without draw", manifest("", hooks_without_draw.c_str()), std::string(kHas) + "draw" + kHasTail},
      {"mount event of 65 bytes", manifest("", hooks_long_mount.c_str()), std::string(kHas) + "mount" + kHasTail},
      {"empty resume event", manifest("", hooks_empty_resume.c_str()), std::string(kHas) + "resume" + kHasTail},
      {"unmount a number", manifest("", hooks_unmount_number.c_str()), std::string(kHas) + "unmount" + kHasTail},
      {"state not a string", manifest(R"("a",2)"), "E_COMPONENT: component.state[1] is not a name of 1..64 characters"},
      {"empty state name", manifest(R"("")"), "E_COMPONENT: component.state[0] is not a name of 1..64 characters"},
      {"state name of 65 bytes", manifest("\"" + long_name + "\""), "E_COMPONENT: component.state[0] is not a name of 1..64 characters"},
      {"state name of 64 bytes", manifest("\"" + std::string(64, 'n') + "\""), ""},
      {"keeps dt_us", manifest(R"("a","dt_us")"), "E_COMPONENT: component.state cannot keep \"dt_us\": the engine sets it on every call"},
      {"keeps event", manifest(R"("event")"), "E_COMPONENT: component.state cannot keep \"event\": the engine sets it on every call"},
      {"a twice", manifest(R"("a","b","a")"), "E_COMPONENT: component.state names \"a\" twice"},
      {"empty state list", manifest(""), ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EngineConfig config = Config(kLogFlow);
    // Reset for each case, since the accepted ones must leave an empty message and a leftover from
    // the case before could hide a missing write.
    std::strcpy(err_, "stale");
    EngineComponent *made = Keep(engine_component_create(c.manifest.data(), c.manifest.size(), &config, err_));
    EXPECT_EQ(made != nullptr, c.message.empty());
    EXPECT_EQ(err_, c.message);
  }
  EngineConfig config = Config(kLogFlow);
  // A null text with a length that claims ten bytes must be refused like an empty one, without
  // being read.
  EXPECT_EQ(engine_component_create(nullptr, 10, &config, err_), nullptr);
  EXPECT_STREQ(err_, "E_COMPONENT: invalid descriptor");
}

TEST_F(Component, StateNamesAreListedInManifestOrder) {
  // The flow declares a before b and the manifest lists b before a, so the order found below can
  // come from the manifest alone.
  EngineComponent *c = Make(R"("b","a")", flow(var("a", "int64", "0") + var("b", "int64", "0"), ""));
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(engine_component_states(c), 2u);
  EXPECT_STREQ(engine_component_state_name(c, 0), "b");
  EXPECT_STREQ(engine_component_state_name(c, 1), "a");
  // An index equal to the count gives null, so a caller can also walk the names until the first
  // null.
  EXPECT_EQ(engine_component_state_name(c, 2), nullptr);
  EXPECT_EQ(engine_component_states(nullptr), 0u);
  EXPECT_EQ(engine_component_state_name(nullptr, 0), nullptr);
}

TEST_F(Component, EngineMessagesPassThrough) {
  const std::string m = manifest("");
  // Valid JSON but no flow: the failure has to come from the engine, with its own code in front
  // instead of E_COMPONENT.
  EngineConfig bad = Config("{\"version\":2}");
  EXPECT_EQ(engine_component_create(m.data(), m.size(), &bad, err_), nullptr);
  // rfind with position 0 can match at the very start alone, which makes this a prefix test.
  EXPECT_NE(std::string(err_).rfind("E_", 0), std::string::npos);
  EXPECT_EQ(std::string(err_).find("E_COMPONENT"), std::string::npos) << err_;

  EngineConfig waits = Config(flow("", on("go", wait_for("later"))));
  const char *const allowed[] = {"go"};
  // With a list of allowed events, a flow that waits for a name outside it is refused at creation.
  // "go" is on the list and "later" is not, and the engine's message arrives unchanged.
  waits.events = allowed;
  waits.event_count = 1;
  EXPECT_EQ(engine_component_create(m.data(), m.size(), &waits, err_), nullptr);
  EXPECT_STREQ(err_, "E_EVENT: Unknown event: later");

  EngineConfig none = Config(kLogFlow);
  // The manifest is good here, so the missing program is what gets refused.
  EXPECT_EQ(engine_component_create_from(m.data(), m.size(), nullptr, &none, err_), nullptr);
  EXPECT_STREQ(err_, "E_COMPONENT: no program");
}

// --- Hooks, states and kept values ------------------------------------------------------------

TEST_F(Component, HooksRunWithTheManifestsEventsAndKeepTheLog) {
  EngineComponent *c = Make(R"("log")", kLogFlow, kRenamedHooks);
  ASSERT_NE(c, nullptr);
  // The rows share one component and run in order, each starting from the state the row before
  // left. A call that returns 1 may still run nothing, which the unchanged log shows. The "start"
  // row is refused because the argument is a hook name, not the event the hook sends.
  const struct {
    const char *hook;
    int ok;
    const char *log;  // after the call (null: not readable)
    const char *message;
  } steps[] = {
      {"update", 0, nullptr, "E_COMPONENT: invalid mount state"},
      {"draw", 0, nullptr, "E_COMPONENT: invalid mount state"},
      {"unmount", 0, nullptr, "E_COMPONENT: invalid mount state"},
      {"mount", 1, "start;", ""},
      {"mount", 0, "start;", "E_COMPONENT: invalid mount state"},
      {"update", 1, "start;tick;", ""},
      {"resume", 1, "start;tick;", ""},           // not paused: nothing runs
      {"pause", 1, "start;tick;sleep;", ""},
      {"pause", 1, "start;tick;sleep;", ""},      // already paused
      {"update", 1, "start;tick;sleep;", ""},     // paused: nothing runs
      {"draw", 1, "start;tick;sleep;paint;", ""},  // draw runs while paused
      {"resume", 1, "start;tick;sleep;paint;wake;", ""},
      {"start", 0, "start;tick;sleep;paint;wake;", "E_COMPONENT: invalid lifecycle call"},
      {"unmount", 1, "start;tick;sleep;paint;wake;stop;", ""},
      {"draw", 0, "start;tick;sleep;paint;wake;stop;", "E_COMPONENT: invalid mount state"},
      {"mount", 1, "start;", ""},  // a mount starts from the initial values
  };
  for (const auto &s : steps) {
    SCOPED_TRACE(std::string(s.hook) + " -> " + (s.log ? s.log : "-"));
    EXPECT_EQ(engine_component_lifecycle(c, s.hook, err_, 0.01), s.ok);
    EXPECT_STREQ(err_, s.message);
    // The log stays readable after unmount, so the rows after it can check it too; before the
    // first mount there is nothing to read.
    if (s.log) {
      EXPECT_EQ(Text(c, "log"), s.log);
    }
  }
  EXPECT_EQ(engine_component_lifecycle(nullptr, "mount", err_, 0), 0);
  EXPECT_STREQ(err_, "E_COMPONENT: missing component");
  EXPECT_EQ(engine_component_lifecycle(c, nullptr, err_, 0), 0);
  EXPECT_STREQ(err_, "E_COMPONENT: missing component");
}

TEST_F(Component, UnmountAndEventsWhilePaused) {
  EngineComponent *c = Mounted(R"("log")", kLogFlow);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(engine_component_lifecycle(c, "pause", err_, 0), 1);
  // Returns 1 although the flow does not run: an event during a pause is a success without effect,
  // unlike the refusal after unmount below.
  EXPECT_EQ(engine_component_event(c, "tap", err_), 1);  // dropped
  EXPECT_EQ(Text(c, "log"), "mount;pause;");
  // A paused component can be unmounted without a resume first, and the flow still hears the
  // event.
  EXPECT_EQ(engine_component_lifecycle(c, "unmount", err_, 0), 1) << err_;
  EXPECT_EQ(Text(c, "log"), "mount;pause;unmount;");
  EXPECT_EQ(engine_component_event(c, "tap", err_), 0);
  EXPECT_STREQ(err_, "E_COMPONENT: invalid event");
}

TEST_F(Component, UpdateGetsDtInMicrosecondsRoundedHalfAway) {
  // Every run copies dt_us into t, so t shows what the last hook call injected.
  EngineComponent *c = Mounted(R"("t")", flow(var("t", "int64", "0"), set("t", ref("dt_us"))));
  ASSERT_NE(c, nullptr);
  // dt is in seconds. 1/60 s is 16666.67 microseconds and becomes 16667; 0.0000025 s is 2.5 and
  // becomes 3. The accepted range runs from 0 to 10 seconds with both ends included, and values
  // that are not finite are refused.
  const struct {
    double dt;
    int ok;
    int64_t dt_us;
  } cases[] = {
      {1.0 / 60.0, 1, 16667}, {0.0000025, 1, 3}, {0.0, 1, 0}, {10.0, 1, 10000000},
      {-0.001, 0, 0}, {10.000001, 0, 0}, {NAN, 0, 0}, {INFINITY, 0, 0},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.dt);
    EXPECT_EQ(engine_component_lifecycle(c, "update", err_, k.dt), k.ok);
    if (k.ok) {
      EXPECT_EQ(Int(c, "t"), k.dt_us);
    } else {
      EXPECT_STREQ(err_, "E_COMPONENT: invalid lifecycle call");
    }
  }
  EXPECT_EQ(engine_component_lifecycle(c, "draw", err_, -1), 0);  // dt is checked for every hook
  EXPECT_STREQ(err_, "E_COMPONENT: invalid lifecycle call");
}

TEST_F(Component, StateOfEveryTypeIsKeptBetweenRuns) {
  const std::string vars = var("n", "int64", "0") + var("s", "string", "") + var("x", "number", "0.5") +
                           var("b", "bool", "false") + var("scratch", "int64", "0");
  // Each tap changes all five variables. Over three taps n goes 0, 1, 2, 3; x doubles from 0.5 to
  // 1, 2 and 4; b, compared with false, flips to true, false and true; s gains a two-byte
  // character each time.
  const std::string tap = set("n", call("math.add", ref("n"), integer(1))) +
                          "," + set("s", call("string.concat", ref("s"), text("é"))) +
                          "," + set("x", call("number.mul", ref("x"), R"({"literal":{"type":"number","value":"2"}})")) +
                          "," + set("b", call("compare.eq", ref("b"), R"({"literal":{"type":"bool","value":false}})")) +
                          "," + set("scratch", call("math.add", ref("scratch"), integer(1)));
  // scratch is declared by the flow but missing from the state list, and that alone makes it start
  // again at 0 in each run.
  EngineComponent *c = Mounted(R"("n","s","x","b")", flow(vars, on("tap", tap)));
  ASSERT_NE(c, nullptr);
  for (int i = 0; i < 3; i++) ASSERT_EQ(engine_component_event(c, "tap", err_), 1) << err_;
  EXPECT_EQ(Int(c, "n"), 3);
  EXPECT_EQ(Text(c, "s"), "ééé");
  EXPECT_EQ(Number(c, "x"), 4.0);
  EXPECT_EQ(Read(c, "b").payload.boolean, 1u);
  EXPECT_EQ(Int(c, "scratch"), 1);  // not kept: every run starts it afresh
  // No block of this flow matches draw, so the kept values go through one more run that does not
  // write them and must come out the same.
  ASSERT_EQ(engine_component_lifecycle(c, "draw", err_, 0), 1);
  EXPECT_EQ(Int(c, "n"), 3);
  EXPECT_EQ(Text(c, "s"), "ééé");
}

TEST_F(Component, KeptStringsUpTo1023Bytes) {
  // Each "grow" doubles s; 1023 bytes are kept, 1024 bytes fail the run.
  const std::string vars = var("s", "string", "") + var("n", "int64", "0");
  // "fill" sets s to exactly the limit and "more" appends a single byte, which makes 1024. "tap"
  // leaves s alone and shows that later runs still work.
  const std::string steps = on("fill", set("s", text(std::string(1023, 'a')))) + "," +
                            on("more", set("s", call("string.concat", ref("s"), text("b")))) + "," +
                            on("tap", set("n", call("math.add", ref("n"), integer(1))));
  EngineComponent *c = Mounted(R"("s","n")", flow(vars, steps));
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(engine_component_event(c, "fill", err_), 1) << err_;
  EXPECT_EQ(Text(c, "s").size(), 1023u);
  // The flow's own steps succeed here; it is keeping the result that fails, and the whole run is
  // undone for it.
  EXPECT_EQ(engine_component_event(c, "more", err_), 0);
  EXPECT_EQ(std::string(err_), std::string("E_COMPONENT: persistent string exceeds 1023 bytes") + kUndone);
  ASSERT_EQ(engine_component_event(c, "tap", err_), 1) << err_;
  // Still the 1023 bytes from "fill": the string that was too long was neither kept nor cut to
  // fit.
  EXPECT_EQ(Text(c, "s"), std::string(1023, 'a'));
  EXPECT_EQ(Int(c, "n"), 1);
}

// --- Failed runs and the broken state ---------------------------------------------------------

TEST_F(Component, FailedEventRunIsUndoneAndTheFlowGoesOn) {
  // "boom" writes 99 before it fails, so a run that was not undone would show in n.
  const std::string steps = on("tap", set("n", call("math.add", ref("n"), integer(1)))) + "," +
                            on("boom", set("n", integer(99)) + "," + kFail);
  EngineComponent *c = Mounted(R"("n")", flow(var("n", "int64", "0"), steps));
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(engine_component_event(c, "tap", err_), 1);
  // noted says whether the note about the undone run is expected at the end of the message. With a
  // host message of 230 bytes it is left out, yet the run is undone all the same.
  const struct {
    const char *name;
    std::string host_message;
    bool noted;
  } cases[] = {
      {"short message", "no luck", true},
      {"message of 190 bytes or more", std::string(230, 'm'), false},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    host_.message = k.host_message;
    EXPECT_EQ(engine_component_event(c, "boom", err_), 0);
    const std::string got = err_;
    // Compares the first 20 bytes of the host's message, because a long one may be cut before it
    // reaches err_.
    EXPECT_NE(got.find("E_TEST /expression: " + k.host_message.substr(0, 20)), std::string::npos) << got;
    EXPECT_EQ(ends_with(got, kUndone), k.noted) << got;
    EXPECT_LT(got.size(), QUORL_MESSAGE_SIZE);
    ASSERT_EQ(engine_component_event(c, "tap", err_), 1) << err_;
  }
  EXPECT_EQ(Int(c, "n"), 3);  // 1, then each tap after a failed boom adds to the kept 1 and 2
  host_.message = "no luck";
  // Hooks still run after both failures, so the missing note on the long message does not mean
  // that the component has broken.
  ASSERT_EQ(engine_component_lifecycle(c, "pause", err_, 0), 1);
  ASSERT_EQ(engine_component_lifecycle(c, "resume", err_, 0), 1);
}

TEST_F(Component, FailedPauseAndUnmountKeepTheState) {
  // A hook takes effect on the component's own state after its run succeeds. Failing these two
  // must therefore leave it unpaused and then still mounted.
  const std::string steps = on("pause", kFail) + "," + on("unmount", kFail);
  EngineComponent *c = Mounted(R"("log")", flow(var("log", "string", "kept"), steps));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(engine_component_lifecycle(c, "pause", err_, 0), 0);
  EXPECT_TRUE(ends_with(err_, kUndone)) << err_;
  EXPECT_EQ(engine_component_lifecycle(c, "unmount", err_, 0), 0);
  // Still mounted and not paused: update runs, mount is refused.
  EXPECT_EQ(engine_component_lifecycle(c, "update", err_, 0), 1) << err_;
  // The refusal to mount again is what proves that the failed unmount left the component mounted.
  EXPECT_EQ(engine_component_lifecycle(c, "mount", err_, 0), 0);
  EXPECT_STREQ(err_, "E_COMPONENT: invalid mount state");
  EXPECT_EQ(Text(c, "log"), "kept");
}

TEST_F(Component, FailedMountBreaksTheComponentForGood) {
  const std::string vars = var("n", "int64", "0") + var("big", "string", "");
  // Two bytes a character, so a limit counted in bytes can fall in the middle of one.
  std::string accents;
  for (int i = 0; i < 120; i++) accents += "é";  // 240 bytes
  // Failures at mount come from three places: a step of the flow, a state name the flow does not
  // declare, and a value too long to keep. The leading "a" in the last row moves every accent by
  // one byte, so whether byte 200 of the failure is odd or even within the accents, one of the two
  // long rows splits a character there.
  const struct {
    const char *name;
    std::string state;
    std::string steps;
    std::string host_message;
    std::string mount_message;  // the failure a later call quotes (a prefix when long)
  } cases[] = {
      {"a failing host call", R"("n")", on("mount", kFail), "no luck", ""},
      {"a state the flow lacks", R"("n","missing")", "", "", "E_VARIABLE /variables: unknown variable"},
      {"a kept string too long", R"("big")", on("mount", set("big", text(std::string(1024, 'b')))), "",
       "E_COMPONENT: persistent string exceeds 1023 bytes"},
      {"a long message", R"("n")", on("mount", kFail), accents, ""},
      {"a long message a byte on", R"("n")", on("mount", kFail), "a" + accents, ""},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    host_.message = k.host_message;
    EngineComponent *c = Make(k.state, flow(vars, k.steps));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(engine_component_lifecycle(c, "mount", err_, 0), 0);
    // Copied at once, because each later call writes its own message into err_.
    const std::string failure = err_;
    if (!k.mount_message.empty()) {
      EXPECT_EQ(failure, k.mount_message);
    }
    // A failed mount has no earlier good state to go back to, so it is not reported as undone.
    EXPECT_FALSE(ends_with(failure, kUndone));
    // Later refusals quote at most 200 bytes, cut before a character that would not fit.
    size_t cut = std::min<size_t>(failure.size(), 200);
    while (cut > 0 && cut < failure.size() && (static_cast<unsigned char>(failure[cut]) & 0xC0) == 0x80) cut--;
    // For a failure over 200 bytes the loop above steps back while the byte at the cut is a UTF-8
    // continuation byte, 10xxxxxx. If byte 200 is the second half of an accent, cut becomes 199
    // and the whole character is left out.
    const std::string quoted = failure.substr(0, cut);
    const std::string refusal = "E_COMPONENT: the flow stopped at an earlier error: " + quoted;
    EngineComponent *fresh = Make(k.state, flow(vars, ""));
    const double point[2] = {1, 2};
    // Even another mount is refused, so a broken component stays broken and has to be replaced by
    // a new one.
    EXPECT_EQ(engine_component_lifecycle(c, "mount", err_, 0), 0);
    EXPECT_EQ(err_, refusal);
    EXPECT_EQ(engine_component_lifecycle(c, "update", err_, 0), 0);
    EXPECT_EQ(err_, refusal);
    EXPECT_EQ(engine_component_lifecycle(c, "unmount", err_, 0), 0);
    EXPECT_EQ(err_, refusal);
    EXPECT_EQ(engine_component_event(c, "tap", err_), 0);
    EXPECT_EQ(err_, refusal);
    // The point and amount are finite, so the refusal comes from the broken state and not from the
    // argument checks.
    EXPECT_EQ(engine_component_wheel(c, "wheel", point, err_, 1), 0);
    EXPECT_EQ(err_, refusal);
    // fresh was never mounted, so there is nothing to take over from; adopt answers with its own
    // refusal and does not quote the earlier failure.
    EXPECT_EQ(engine_component_adopt(c, fresh, "reload", err_), 0);
    EXPECT_STREQ(err_, "E_COMPONENT: adopt needs an unmounted component and a mounted one to take over from");
  }
}

// --- Waits ------------------------------------------------------------------------------------

const std::string kWaitSteps =
    on("start", set("n", integer(1)) + "," + wait_for("done") + "," + set("n", call("math.add", ref("n"), integer(10)))) +
    "," + on("tap", set("n", call("math.add", ref("n"), integer(100)))) + "," +
    on("crash", set("n", integer(5)) + "," + wait_for("done") + "," + kFail) + "," +
    on("nap", set("n", integer(7)) + "," + kSleep + "," + set("n", integer(8)));

TEST_F(Component, AWaitingFlowIsResumedByItsEventOnly) {
  // One flow serves the three wait tests: "start" waits and then adds 10, "tap" adds 100, "crash"
  // waits and then fails, "nap" sleeps and then sets 8. The amounts are far enough apart for n to
  // tell which steps ran.
  EngineComponent *c = Mounted(R"("n")", flow(var("n", "int64", "0"), kWaitSteps));
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(engine_component_event(c, "start", err_), 1) << err_;
  // The value set before the wait can be read while the run is suspended.
  EXPECT_EQ(Int(c, "n"), 1);
  // Succeeds without starting a run of its own: n would be 101 if the tap block had run.
  EXPECT_EQ(engine_component_event(c, "tap", err_), 1);  // another name: ignored
  EXPECT_EQ(Int(c, "n"), 1);
  ASSERT_EQ(engine_component_lifecycle(c, "pause", err_, 0), 1);  // a hook abandons the wait
  ASSERT_EQ(engine_component_lifecycle(c, "resume", err_, 0), 1);
  ASSERT_EQ(engine_component_event(c, "start", err_), 1);
  ASSERT_EQ(engine_component_lifecycle(c, "pause", err_, 0), 1);
  // Had this resumed the run that "start" left waiting, n would be 11 at the check below.
  EXPECT_EQ(engine_component_event(c, "done", err_), 1);  // dropped while paused
  ASSERT_EQ(engine_component_lifecycle(c, "resume", err_, 0), 1);
  EXPECT_EQ(Int(c, "n"), 1);
  // The resume hook started a fresh run, so the wait is gone: "done" now runs afresh.
  ASSERT_EQ(engine_component_event(c, "start", err_), 1);
  ASSERT_EQ(engine_component_event(c, "done", err_), 1) << err_;
  // 1 from before the wait plus the 10 after it. Both halves belong to the same run, so the second
  // sees what the first set.
  EXPECT_EQ(Int(c, "n"), 11);
  ASSERT_EQ(engine_component_event(c, "tap", err_), 1);  // the resumed run's state was kept
  // 11 kept from the resumed run plus 100, from a fresh run now that nothing is waiting.
  EXPECT_EQ(Int(c, "n"), 111);
}

TEST_F(Component, ASleepingRunIsAbandonedByTheNextEvent) {
  EngineComponent *c = Mounted(R"("n")", flow(var("n", "int64", "0"), kWaitSteps));
  ASSERT_NE(c, nullptr);
  // A run that falls asleep counts as a success, and its 7 is already kept.
  ASSERT_EQ(engine_component_event(c, "nap", err_), 1) << err_;
  EXPECT_EQ(Int(c, "n"), 7);
  ASSERT_EQ(engine_component_event(c, "tap", err_), 1) << err_;
  // 7 plus 100. Unlike a wait for an event, a sleep does not hold the flow back from other events;
  // the step that sets 8 is lost with the abandoned run.
  EXPECT_EQ(Int(c, "n"), 107);
}

TEST_F(Component, AResumedRunThatFailsBreaksTheComponent) {
  EngineComponent *c = Mounted(R"("n")", flow(var("n", "int64", "0"), kWaitSteps));
  ASSERT_NE(c, nullptr);
  // The first half ends at the wait and succeeds; the failing step lies behind it and is reached
  // when "done" arrives.
  ASSERT_EQ(engine_component_event(c, "crash", err_), 1) << err_;
  EXPECT_EQ(engine_component_event(c, "done", err_), 0);
  const std::string failure = err_;
  EXPECT_NE(failure.find("E_TEST /expression: no luck"), std::string::npos) << failure;
  // An event run that fails in one go is undone and the flow goes on, but one that fails after
  // being resumed leaves the component broken, so the note must be missing.
  EXPECT_FALSE(ends_with(failure, kUndone));
  EXPECT_EQ(engine_component_lifecycle(c, "draw", err_, 0), 0);
  // The failure can be expected whole because it is well under the 200 bytes a refusal quotes.
  EXPECT_EQ(std::string(err_), "E_COMPONENT: the flow stopped at an earlier error: " + failure);
}

// --- Injected variables -----------------------------------------------------------------------

const std::string kInjectedVars = var("pointer_x", "number", "-1") + var("pointer_y", "number", "-1") +
                                  var("subject", "string", "none") + var("item", "string", "none") +
                                  var("target", "int64", "-1") + var("wheel", "number", "-1");

TEST_F(Component, EventDetailsAreInjectedWhereTheFlowTakesThem) {
  // The variables start at -1 or "none", values the calls below do not inject, so anything left
  // out is visible. The state list is empty, so each run starts from those values again and no
  // case sees what the one before injected.
  EngineComponent *c = Mounted("", flow(kInjectedVars, ""));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(engine_component_takes_subject(c), 1);
  const double point[2] = {3.5, -4.25};
  // Null words leave the variable at "none" while empty ones are injected as "". A target of 0
  // means no target and leaves -1. The wheel amount is set by the wheel call alone, which also
  // injects its point.
  const struct {
    const char *name;
    int which;  // 0 about, 1 subject, 2 event, 3 pointer, 4 wheel
    const char *subject, *item;
    const double *pointer;
    int64_t target;
    double x, y, wheel;
    const char *got_subject, *got_item;
    int64_t got_target;
  } cases[] = {
      {"about with everything", 0, "s", "i", point, 42, 3.5, -4.25, -1, "s", "i", 42},
      {"about with empty words and no target", 0, "", "", nullptr, 0, -1, -1, -1, "", "", -1},
      {"subject", 1, "only", nullptr, point, 0, 3.5, -4.25, -1, "only", "none", -1},
      {"bare event", 2, nullptr, nullptr, nullptr, 0, -1, -1, -1, "none", "none", -1},
      {"pointer", 3, nullptr, nullptr, point, 0, 3.5, -4.25, -1, "none", "none", -1},
      {"wheel", 4, nullptr, nullptr, point, 0, 3.5, -4.25, -2.5, "none", "none", -1},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    int ok = 0;
    switch (k.which) {
      case 0: ok = engine_component_about(c, "e", k.subject, k.item, k.pointer, k.target, err_); break;
      case 1: ok = engine_component_subject(c, "e", k.subject, k.item, k.pointer, err_); break;
      case 2: ok = engine_component_event(c, "e", err_); break;
      // This call takes the error buffer before the two coordinates, where the calls around it
      // take a pointer to both.
      case 3: ok = engine_component_pointer(c, "e", err_, point[0], point[1]); break;
      default: ok = engine_component_wheel(c, "e", point, err_, -2.5); break;
    }
    ASSERT_EQ(ok, 1) << err_;
    EXPECT_EQ(Number(c, "pointer_x"), k.x);
    EXPECT_EQ(Number(c, "pointer_y"), k.y);
    EXPECT_EQ(Text(c, "subject"), k.got_subject);
    EXPECT_EQ(Text(c, "item"), k.got_item);
    EXPECT_EQ(Int(c, "target"), k.got_target);
    EXPECT_EQ(Number(c, "wheel"), k.wheel);
    EXPECT_EQ(Text(c, "event"), "e");
  }
}

TEST_F(Component, DetailsTheFlowDoesNotTakeAreLeftOut) {
  // No such variables at all, pointer_x of another type, and subject kept as state.
  const std::string odd = var("pointer_x", "int64", "0") + var("pointer_y", "number", "0") +
                          var("subject", "string", "start") + var("target", "string", "t") +
                          var("wheel", "int64", "0");
  // The flow appends to subject itself. Because subject is also kept as state, the event's own
  // word must not replace it.
  const std::string grow = on("e", set("subject", call("string.concat", ref("subject"), text("+"))));
  // Declares event and dt_us alone, so every detail offered to it has nowhere to go.
  EngineComponent *none = Mounted("", flow("", ""));
  EngineComponent *mixed = Mounted(R"("subject")", flow(odd, grow));
  ASSERT_NE(none, nullptr);
  ASSERT_NE(mixed, nullptr);
  EXPECT_EQ(engine_component_takes_subject(none), 0);
  // Being declared as a string is not enough: a subject that the manifest keeps as state does not
  // count as taken.
  EXPECT_EQ(engine_component_takes_subject(mixed), 0);
  EXPECT_EQ(engine_component_takes_subject(nullptr), 0);
  const double point[2] = {1, 2};
  for (EngineComponent *c : {none, mixed}) {
    // Details that do not fit are skipped without failing the run, even where a variable of the
    // same name has another type, as target does in mixed.
    ASSERT_EQ(engine_component_about(c, "e", "given", "given", point, 9, err_), 1) << err_;
    ASSERT_EQ(engine_component_wheel(c, "e", point, err_, 3), 1) << err_;
  }
  // One "+" for each of the two calls. An injected "given" would have replaced the kept text.
  EXPECT_EQ(Text(mixed, "subject"), "start++");
}

TEST_F(Component, EventArgumentRefusals) {
  EngineComponent *c = Mounted("", flow(kInjectedVars, ""));
  // Never mounted, so that a good event sent to it is refused for that reason alone.
  EngineComponent *unmounted = Make("", flow(kInjectedVars, ""));
  ASSERT_NE(c, nullptr);
  const double point[2] = {1, 2};
  const double bad_x[2] = {NAN, 2};
  const double bad_y[2] = {1, INFINITY};
  const std::string words(1023, 'w');
  const std::string too_many(1024, 'w');
  const std::string event64(64, 'e');
  const std::string event65(65, 'e');
  static const char *const kPointer = "E_COMPONENT: pointer coordinates must be finite";
  static const char *const kWords = "E_COMPONENT: an event's words are at most 1023 bytes";
  static const char *const kWheel = "E_COMPONENT: a wheel needs a finite point and amount";
  static const char *const kEvent = "E_COMPONENT: invalid event";
  // The calls are stored as functions so that they run inside the loop, after err_ has been reset,
  // and not while the table is built. They capture by reference, so each sees the current buffer.
  const struct {
    const char *name;
    std::function<int()> call;
    const char *message;
  } cases[] = {
      {"x not finite", [&] { return engine_component_about(c, "e", nullptr, nullptr, bad_x, 0, err_); }, kPointer},
      {"y not finite", [&] { return engine_component_subject(c, "e", nullptr, nullptr, bad_y, err_); }, kPointer},
      {"pointer not finite", [&] { return engine_component_pointer(c, "e", err_, 1, NAN); }, kPointer},
      {"point checked before the component", [&] { return engine_component_pointer(nullptr, "e", err_, NAN, 1); }, kPointer},
      {"subject of 1024 bytes", [&] { return engine_component_about(c, "e", too_many.c_str(), nullptr, nullptr, 0, err_); }, kWords},
      {"item of 1024 bytes", [&] { return engine_component_about(c, "e", nullptr, too_many.c_str(), nullptr, 0, err_); }, kWords},
      {"words of 1023 bytes", [&] { return engine_component_about(c, "e", words.c_str(), words.c_str(), nullptr, 0, err_); }, ""},
      {"wheel without a point", [&] { return engine_component_wheel(c, "e", nullptr, err_, 1); }, kWheel},
      {"wheel point not finite", [&] { return engine_component_wheel(c, "e", bad_x, err_, 1); }, kWheel},
      {"wheel amount not finite", [&] { return engine_component_wheel(c, "e", point, err_, NAN); }, kWheel},
      {"null component", [&] { return engine_component_event(nullptr, "e", err_); }, kEvent},
      {"null event", [&] { return engine_component_event(c, nullptr, err_); }, kEvent},
      {"empty event", [&] { return engine_component_event(c, "", err_); }, kEvent},
      {"event of 65 bytes", [&] { return engine_component_event(c, event65.c_str(), err_); }, kEvent},
      {"event of 64 bytes", [&] { return engine_component_event(c, event64.c_str(), err_); }, ""},
      {"not mounted", [&] { return engine_component_event(unmounted, "e", err_); }, kEvent},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    std::strcpy(err_, "stale");
    // A row with an empty message is one that must succeed, so the expected result follows from
    // the text.
    EXPECT_EQ(k.call(), k.message[0] ? 0 : 1);
    EXPECT_STREQ(err_, k.message);
  }
  // The point is judged before the words, the words before the component.
  EXPECT_EQ(engine_component_about(c, "e", too_many.c_str(), nullptr, bad_x, 0, err_), 0);
  EXPECT_STREQ(err_, kPointer);
  EXPECT_EQ(engine_component_about(nullptr, "e", too_many.c_str(), nullptr, nullptr, 0, err_), 0);
  EXPECT_STREQ(err_, kWords);
  ASSERT_EQ(engine_component_event(c, event64.c_str(), err_), 1);
  // The longest event name allowed reaches the flow whole, not cut.
  EXPECT_EQ(Text(c, "event"), event64);
  QuorlValue v;
  EXPECT_EQ(engine_component_read(nullptr, "event", &v, err_), 0);
  EXPECT_STREQ(err_, "E_COMPONENT: missing component");
}

// --- Adopt ------------------------------------------------------------------------------------

TEST_F(Component, AdoptCarriesSameNamedSameTypedState) {
  const std::string old_vars = var("n", "int64", "0") + var("x", "number", "0") + var("y", "number", "0") +
                               var("s", "string", "") + var("gone", "bool", "false");
  // The old flow gives every variable a value different from its initial one at mount, so what was
  // carried over can be told from what started afresh.
  const std::string old_steps =
      on("mount", set("n", integer(3)) + "," + set("x", R"({"literal":{"type":"number","value":"2.5"}})") + "," +
                      set("y", R"({"literal":{"type":"number","value":"2.5"}})") + "," +
                      set("s", text("abc")) + "," + set("gone", R"({"literal":{"type":"bool","value":true}})"));
  EngineComponent *running = Mounted(R"("n","x","y","s","gone")", flow(old_vars, old_steps));
  const std::string new_vars = var("n", "int64", "0") + var("x", "int64", "7") + var("y", "number", "0") +
                               var("s", "string", "") +
                               var("added", "int64", "5") + var("seen", "string", "") + var("loose", "int64", "1");
  // The new list has another order, drops "gone" and adds "added" and "seen", so values must be
  // matched by name and not by position. Its single step stores the event of the run, which shows
  // what adopt sent.
  EngineComponent *fresh = Make(R"("s","x","added","n","y","seen")", flow(new_vars, set("seen", ref("event"))));
  ASSERT_NE(running, nullptr);
  ASSERT_NE(fresh, nullptr);
  // The new component comes first and the one it takes over from second. Adopting runs the new
  // flow once with the given event, in place of a mount.
  ASSERT_EQ(engine_component_adopt(fresh, running, "reload", err_), 1) << err_;
  EXPECT_EQ(Int(fresh, "n"), 3);
  EXPECT_EQ(Int(fresh, "x"), 7);  // declared int64 now: starts from its initial value
  EXPECT_EQ(Number(fresh, "y"), 2.5);
  EXPECT_EQ(Text(fresh, "s"), "abc");
  // There is no value of this name to take over, so it keeps the 5 it was declared with.
  EXPECT_EQ(Int(fresh, "added"), 5);
  EXPECT_EQ(Text(fresh, "seen"), "reload");
  // Mounted now, and its own kept state goes on from there.
  EXPECT_EQ(engine_component_lifecycle(fresh, "mount", err_, 0), 0);
  EXPECT_STREQ(err_, "E_COMPONENT: invalid mount state");
  // A run after the adoption starts from the values that were carried over, which shows they were
  // stored and not just used for the first run.
  ASSERT_EQ(engine_component_event(fresh, "tap", err_), 1) << err_;
  EXPECT_EQ(Text(fresh, "s"), "abc");
  EXPECT_EQ(Text(fresh, "seen"), "tap");
  // The running component is untouched.
  EXPECT_EQ(Number(running, "x"), 2.5);
  // The old component stays mounted and goes on working, so the caller still has both and has to
  // free both.
  ASSERT_EQ(engine_component_event(running, "tap", err_), 1) << err_;
  EXPECT_EQ(Int(running, "n"), 3);
}

TEST_F(Component, AdoptTakesThePausedFlag) {
  EngineComponent *running = Mounted(R"("log")", kLogFlow);
  ASSERT_NE(running, nullptr);
  ASSERT_EQ(engine_component_lifecycle(running, "pause", err_, 0), 1);
  EngineComponent *fresh = Make(R"("log")", kLogFlow);
  ASSERT_EQ(engine_component_adopt(fresh, running, "reload", err_), 1) << err_;
  // The adoption's own run takes place although the component it takes over from is paused; the
  // flag holds back what comes after.
  EXPECT_EQ(Text(fresh, "log"), "mount;pause;reload;");
  ASSERT_EQ(engine_component_lifecycle(fresh, "update", err_, 0), 1);
  EXPECT_EQ(Text(fresh, "log"), "mount;pause;reload;");
  // resume runs nothing on a component that is not paused, so the appended "resume;" confirms that
  // the flag was carried over.
  ASSERT_EQ(engine_component_lifecycle(fresh, "resume", err_, 0), 1);
  EXPECT_EQ(Text(fresh, "log"), "mount;pause;reload;resume;");
}

TEST_F(Component, AdoptRefusalsAndFailure) {
  EngineComponent *running = Mounted(R"("log")", kLogFlow);
  EngineComponent *unmounted = Make(R"("log")", kLogFlow);
  EngineComponent *mounted = Mounted(R"("log")", kLogFlow);
  ASSERT_NE(running, nullptr);
  static const char *const kNeeds =
      "E_COMPONENT: adopt needs an unmounted component and a mounted one to take over from";
  const std::string event65(65, 'e');
  // Every row is refused, and a refused adoption leaves its components as they were. That is why
  // the same unmounted and running ones can serve several rows.
  const struct {
    const char *name;
    EngineComponent *fresh, *from;
    const char *event;
    const char *message;
  } cases[] = {
      {"new one mounted", mounted, running, "reload", kNeeds},
      {"running one unmounted", unmounted, unmounted, "reload", kNeeds},
      {"itself", running, running, "reload", kNeeds},
      {"null new", nullptr, running, "reload", kNeeds},
      {"null running", unmounted, nullptr, "reload", kNeeds},
      {"empty event", unmounted, running, "", "E_COMPONENT: invalid event"},
      {"null event", unmounted, running, nullptr, "E_COMPONENT: invalid event"},
      {"event of 65 bytes", unmounted, running, event65.c_str(), "E_COMPONENT: invalid event"},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(engine_component_adopt(k.fresh, k.from, k.event, err_), 0);
    EXPECT_STREQ(err_, k.message);
  }
  // A new flow that fails its first run breaks; the running one goes on.
  EngineComponent *failing = Make(R"("log")", flow(var("log", "string", ""), on("reload", kFail)));
  EXPECT_EQ(engine_component_adopt(failing, running, "reload", err_), 0);
  const std::string failure = err_;
  EXPECT_NE(failure.find("E_TEST /expression: no luck"), std::string::npos) << failure;
  EXPECT_EQ(engine_component_event(failing, "tap", err_), 0);
  EXPECT_EQ(std::string(err_), "E_COMPONENT: the flow stopped at an earlier error: " + failure);
  ASSERT_EQ(engine_component_event(running, "tap", err_), 1) << err_;
  // The failed adoption left no trace in the old log, which holds its own two runs and nothing of
  // "reload".
  EXPECT_EQ(Text(running, "log"), "mount;tap;");
  // An unmounted running component that was mounted once is refused too.
  ASSERT_EQ(engine_component_lifecycle(mounted, "unmount", err_, 0), 1);
  EXPECT_EQ(engine_component_adopt(unmounted, mounted, "reload", err_), 0);
  EXPECT_STREQ(err_, kNeeds);
}

// --- Programs from a cache and packed flows ---------------------------------------------------

TEST_F(Component, ComponentsOverACachedProgramBindTheirOwnFunctions) {
  cache_ = engine_program_cache_create(4);
  ASSERT_NE(cache_, nullptr);
  // n is raised before it is noted, so the first tap of a component notes 1.
  const std::string source = flow(var("n", "int64", "0"), on("tap", set("n", call("math.add", ref("n"), integer(1))) + "," + kNote));
  const std::string m = manifest(R"("n")");
  Host other;
  other.message = "other";
  EngineConfig config = Config(source);
  // The program belongs to the cache, so the test does not free it; TearDown frees the cache after
  // the components.
  EngineProgram *program = engine_program_cache_get(cache_, &config, err_);
  ASSERT_NE(program, nullptr) << err_;
  EngineComponent *a = Keep(engine_component_create_from(m.data(), m.size(), program, &config, err_));
  ASSERT_NE(a, nullptr) << err_;
  std::vector<QuorlHostFunction> others = {writer("test.fail", 0, fail_cb, &other),
                                           writer("test.note", 1, note_cb, &other)};
  // The same source and the same function names, but bound to another Host: the difference has to
  // live in the component and not in the shared program.
  EngineConfig second = config;
  second.functions = others.data();
  program = engine_program_cache_get(cache_, &second, err_);
  ASSERT_NE(program, nullptr) << err_;
  EngineComponent *b = Keep(engine_component_create_from(m.data(), m.size(), program, &second, err_));
  ASSERT_NE(b, nullptr) << err_;
  // The second request was answered with the program compiled for the first, although its function
  // table is a different one.
  EXPECT_EQ(engine_program_cache_compiled(cache_), 1u);
  EXPECT_EQ(engine_component_hears(b, "tap"), 1);
  for (EngineComponent *c : {a, b}) ASSERT_EQ(engine_component_lifecycle(c, "mount", err_, 0), 1) << err_;
  ASSERT_EQ(engine_component_event(a, "tap", err_), 1) << err_;
  ASSERT_EQ(engine_component_event(a, "tap", err_), 1) << err_;
  ASSERT_EQ(engine_component_event(b, "tap", err_), 1) << err_;
  // Two taps on a and one on b. Each component counts its own n and calls its own functions, so
  // neither list holds a note of the other.
  EXPECT_EQ(host_.notes, (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(other.notes, (std::vector<int64_t>{1}));
}

TEST_F(Component, APackedFlowRunsButDeclaresAndHearsNothing) {
  const std::string source = flow(var("n", "int64", "0"), on("tap", set("n", call("math.add", ref("n"), integer(1)))));
  EngineConfig config = Config(source);
  EngineProgram *compiled = engine_program_compile(&config, err_);
  ASSERT_NE(compiled, nullptr) << err_;
  size_t length = 0;
  uint8_t *packed = engine_program_pack(compiled, &length, err_);
  // Freed before the result is checked, since the packed bytes stand on their own and the compiled
  // program is not needed again.
  engine_program_free(compiled);
  ASSERT_NE(packed, nullptr) << err_;
  EngineProgram *loaded = engine_program_load(&config, packed, length, err_);
  ASSERT_NE(loaded, nullptr) << err_;
  // The source now points at the packed bytes instead of JSON text. The declared types and the
  // heard names come from the text, so this component has neither.
  EngineConfig packed_config = config;
  packed_config.source = reinterpret_cast<const char *>(packed);
  packed_config.source_length = length;
  const std::string m = manifest(R"("n")");
  EngineComponent *running = Mounted(R"("n")", source);
  EngineComponent *c = Keep(engine_component_create_from(m.data(), m.size(), loaded, &packed_config, err_));
  engine_program_free(loaded);  // the instance holds the flow
  // The buffer is released while the component lives on, so the runs below must not depend on it.
  engine_program_pack_free(packed);
  ASSERT_NE(c, nullptr) << err_;
  EXPECT_EQ(engine_component_hears(c, "tap"), 0);
  // Raises the old component's n to 1, so a value carried over by the adoption would show as 1 and
  // not 0.
  ASSERT_EQ(engine_component_event(running, "tap", err_), 1);
  ASSERT_EQ(engine_component_adopt(c, running, "reload", err_), 1) << err_;
  EXPECT_EQ(Int(c, "n"), 0);  // no declared type: nothing carried over
  // The kept state itself works without the declarations: n goes from 0 to 1.
  ASSERT_EQ(engine_component_event(c, "tap", err_), 1) << err_;
  EXPECT_EQ(Int(c, "n"), 1);
}

// --- Heard events -----------------------------------------------------------------------------

std::string compare(const char *fn, const std::string &a, const std::string &b) {
  // Like on(), but with a free choice of function and argument order, and with an empty branch
  // because the heard tests never run the flow.
  return R"({"op":"if","condition":)" + call(fn, a, b) + R"(,"then":[]})";
}

TEST_F(Component, HeardEventsAreTheStringsEventIsComparedWith) {
  // The condition is always true, so the else branch could never run; its event is still heard,
  // because the names are collected from the flow's text and not from what a run does.
  const std::string nested = R"({"op":"if","condition":{"literal":{"type":"bool","value":true}},"then":[)" +
                             on("tap", "") + R"(],"else":[)" + on("else", "") + "]}";
  const std::string long_event(65, 'l');
  // A name counts when compare.eq sets the event variable against a string literal of at most 64
  // bytes, in either order and also inside an expression. "mount" is not heard in the first row
  // although it is a hook's event, since the flow does not compare with it.
  const struct {
    const char *name;
    std::string steps;
    std::vector<std::string> heard, not_heard;
  } cases[] = {
      {"nested in if then and else", nested, {"tap", "else"}, {"mount"}},
      {"literal first", compare("compare.eq", text("first"), ref("event")), {"first"}, {}},
      {"compare.ne does not count", compare("compare.ne", ref("event"), text("ne")), {}, {"ne"}},
      {"another variable", compare("compare.eq", ref("s"), text("s")), {}, {"s"}},
      {"inside a set's value", set("b", call("compare.eq", ref("event"), text("in.set"))), {"in.set"}, {}},
      {"over 64 bytes", compare("compare.eq", ref("event"), text(long_event)), {}, {long_event}},
      {"64 bytes", compare("compare.eq", ref("event"), text(std::string(64, 'h'))), {std::string(64, 'h')}, {}},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    // Never mounted: the heard names are known from creation on. s and b are declared for the rows
    // that use them.
    EngineComponent *c = Make("", flow(var("s", "string", "") + var("b", "bool", "false"), k.steps));
    ASSERT_NE(c, nullptr);
    for (const auto &h : k.heard) EXPECT_EQ(engine_component_hears(c, h.c_str()), 1) << h;
    for (const auto &h : k.not_heard) EXPECT_EQ(engine_component_hears(c, h.c_str()), 0) << h;
  }
  EXPECT_EQ(engine_component_hears(nullptr, "tap"), 0);
}

std::string numbered(int i) {
  // Room for "e", any int with its sign, and the terminator.
  char name[16];
  std::snprintf(name, sizeof name, "e%d", i);
  return name;
}

TEST_F(Component, HeardListHoldsTheFirst64DistinctNames) {
  std::string steps;
  for (int i = 0; i < 70; i++) {
    if (i) steps += ",";
    // e0 is repeated after every name. If repeats took a place in the list, 64 places would be
    // used up by e31, and the names from e32 on would be missing.
    steps += on(numbered(i), "") + "," + on("e0", "");
  }
  EngineComponent *c = Make("", flow("", steps));
  ASSERT_NE(c, nullptr);
  for (int i = 0; i < 64; i++) EXPECT_EQ(engine_component_hears(c, numbered(i).c_str()), 1) << i;
  // e0 to e63 fill the list; the later names are left out without making the creation fail.
  for (int i = 64; i < 70; i++) EXPECT_EQ(engine_component_hears(c, numbered(i).c_str()), 0) << i;
}

TEST_F(Component, TheHeardWalkStopsBelowDepth64) {
  // The source read for heard names need not be the compiled program's (a cached program); here
  // it nests the comparison in arrays: depth 64 is visited, 65 is not.
  const std::string plain = flow("", "");
  // A flow that compiles, so the components below can be created from its program while their
  // source is something else.
  EngineConfig config = Config(plain);
  EngineProgram *program = engine_program_compile(&config, err_);
  ASSERT_NE(program, nullptr) << err_;
  const std::string m = manifest("");
  const struct {
    int depth;
    int heard;
  } cases[] = {{64, 1}, {65, 0}, {1, 1}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.depth);
    std::string steps = R"({"call":"compare.eq","args":[{"var":"event"},)" + text("deep") + "]}";
    // The comparison sits directly in the steps list at depth 1 and each pass adds one array
    // around it, so depth 64 takes 63 passes.
    for (int d = 1; d < k.depth; d++) steps = "[" + steps + "]";
    std::string source = R"({"steps":[)" + steps + "]}";
    // A copy with the source alone replaced; the functions stay the ones the program was compiled
    // with.
    EngineConfig deep = config;
    deep.source = source.c_str();
    deep.source_length = source.size();
    EngineComponent *c = Keep(engine_component_create_from(m.data(), m.size(), program, &deep, err_));
    ASSERT_NE(c, nullptr) << err_;
    EXPECT_EQ(engine_component_hears(c, "deep"), k.heard);
  }
  // Compiled here and not taken from a cache, so the test frees it itself; the components made
  // from it are freed later, in TearDown.
  engine_program_free(program);
}

}  // namespace
