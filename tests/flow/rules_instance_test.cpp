// Rule-pack instances: fire order and matching, facts and instance fields, the refusals of fire
// and set (value invariants included), strings handed back into a later fire, re-entry from a
// host callback, reset and snapshots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "flow/quorl_registry.h"
#include "flow/quorl_rules.h"
#include "flow/quorl_rules_instance.h"
#include "flow/quorl_rules_internal.h"

namespace {

// Builds a whole rule pack as JSON text. The arguments are comma-joined JSON objects pasted in
// unescaped, so callers must supply valid fragments. An empty instance leaves the "instance" key
// out instead of writing an empty array.
std::string doc(const std::string &facts, const std::string &rules, const std::string &instance = "") {
  std::string text = R"({"version":2,"kind":"rules","name":"test.pack","facts":[)" + facts + "],";
  if (!instance.empty()) text += R"("instance":[)" + instance + "],";
  return text + R"("rules":[)" + rules + "]}";
}

// The caller joins the steps with commas. "parameters" is written only when given, so rule("go",
// kAddOne) makes a rule whose event carries no values.
std::string rule(const std::string &on, const std::string &steps, const std::string &parameters = "") {
  std::string text = R"({"on":")" + on + "\",";
  if (!parameters.empty()) text += R"("parameters":[)" + parameters + "],";
  return text + R"("steps":[)" + steps + "]}";
}

std::string var(const std::string &name) { return R"({"var":")" + name + "\"}"; }
// The number travels as JSON text: int_lit(5) gives {"literal":{"type":"int64","value":"5"}}.
std::string int_lit(long v) { return R"({"literal":{"type":"int64","value":")" + std::to_string(v) + "\"}}"; }
// The text goes between the quotes as it is, so it must hold no quote, backslash or control
// character.
std::string str_lit(const std::string &s) { return R"({"literal":{"type":"string","value":")" + s + "\"}}"; }
// Takes exactly two arguments, each already a JSON expression, so calls can nest.
std::string call(const std::string &fn, const std::string &a, const std::string &b) {
  return R"({"call":")" + fn + R"(","args":[)" + a + "," + b + "]}";
}
// Unlike var and call this yields a step, so it belongs in the steps of a rule and not among the
// arguments of a call.
std::string set(const std::string &name, const std::string &value) {
  return R"({"op":"set","var":")" + name + R"(","value":)" + value + "}";
}

QuorlValue int_value(int64_t v) {
  QuorlValue x = {};
  x.type = QUORL_TYPE_INT64;
  x.payload.int64 = v;
  return x;
}
// Takes a uint32_t instead of a bool so that the refusal tests can build the invalid value 2.
QuorlValue bool_value(uint32_t v) {
  QuorlValue x = {};
  x.type = QUORL_TYPE_BOOL;
  x.payload.boolean = v;
  return x;
}
QuorlValue number_value(double v) {
  QuorlValue x = {};
  x.type = QUORL_TYPE_NUMBER;
  x.payload.number = v;
  return x;
}
// Borrows the bytes: the value is only a pointer and a length, so s must outlive it. Nothing is
// checked here, which lets tests claim a length over null or over bytes that are not UTF-8.
QuorlValue string_value(const char *s, size_t length) {
  QuorlValue x = {};
  x.type = QUORL_TYPE_STRING;
  x.payload.string = s;
  x.length = length;
  return x;
}
// Pass a named string that lives as long as the value; a temporary would leave the pointer
// dangling.
QuorlValue string_value(const std::string &s) { return string_value(s.data(), s.size()); }
QuorlValue string_value(const char *s) { return string_value(s, std::strlen(s)); }

// Copies by length, not up to a NUL, and must run while the storage behind v is still valid.
std::string text_of(const QuorlValue &v) { return std::string(v.payload.string, static_cast<size_t>(v.length)); }

// --- A host function that reaches back into the instance that is firing -----------------------

struct Reentry {
  // Filled in by make after compiling, because the registry needs the address of this struct
  // before the rules exist.
  QuorlRules *rules = nullptr;
  QuorlValue seen = {};           // fact n as read during the fire
  std::string fire_err, set_err;  // what a nested fire and set answered
  bool snapshot_refused = false;
  // Stays at 1 when the nested fire is refused; an accepted one would run poke again.
  int calls = 0;
};

// Calls back into the firing instance and records the answers for the test to check once the fire
// is over. It returns true whatever happened, so the refusals it collects do not fail the outer
// fire.
int poke(QuorlHostCall *call) {
  Reentry *r = static_cast<Reentry *>(quorl_host_user_data(call));
  r->calls++;
  char err[QUORL_MESSAGE_SIZE];
  // An int64 sits in the value itself, so seen stays good after the fire.
  quorl_rules_read(r->rules, "n", &r->seen, err);
  quorl_rules_fire(r->rules, "go", nullptr, 0, err);
  // Copied out at once, because the set below writes its message into the same buffer.
  r->fire_err = err;
  QuorlValue v = int_value(99);
  quorl_rules_set(r->rules, "n", &v, err);
  r->set_err = err;
  quorl_rules_reset(r->rules);
  quorl_rules_free(r->rules);  // ignored while busy
  QuorlRulesSnapshot *s = quorl_rules_snapshot_create(r->rules);
  r->snapshot_refused = s == nullptr;
  quorl_rules_snapshot_free(s);
  return quorl_host_return_bool(call, 1);
}

// This code and text come back inside the message of the fire, after the path of the step that
// made the call.
int refuse(QuorlHostCall *call) { return quorl_host_error(call, "E_TEST", "refused on purpose"); }

// Fields not assigned here stay zero. The bool result type matches what poke returns through
// quorl_host_return_bool.
QuorlHostFunction host_function(const char *name, QuorlHostCallback cb, void *user) {
  QuorlHostFunction f = {};
  f.name = name;
  f.description = "test";
  f.result_type = QUORL_TYPE_BOOL;
  f.effect = QUORL_EFFECT_WRITES;
  f.callback = cb;
  f.user_data = user;
  return f;
}

// --- Fixture: a pack of facts n (int64 1), label (string "") and flag (bool) --------------------

class RulesInstance : public ::testing::Test {
 protected:
  // The rules go before the registry they were compiled against. rules_ may be null here, as when
  // a test has freed the instance itself.
  void TearDown() override {
    quorl_rules_free(rules_);
    quorl_host_registry_free(registry_);
  }

  // Compiles the rules into a pack with both host functions and keeps the instance and registry
  // for TearDown. Call it once per test, since a second call would overwrite both pointers. Its
  // own checks are EXPECTs, so a failed compile still returns null, and callers wrap the call in
  // ASSERT_NE to stop there.
  QuorlRules *make(const std::string &rules, const std::string &instance = "") {
    // Tests rely on this order: label is fact 1, which is why they look at rooms[1], and x is fact
    // 3.
    const std::string facts =
        R"({"name":"n","type":"int64","initial":"1"},{"name":"label","type":"string","initial":""},)"
        R"({"name":"flag","type":"bool","initial":false},{"name":"x","type":"number","initial":"0.5"})";
    QuorlHostFunction f[2] = {host_function("host.poke", poke, &reentry_),
                              host_function("host.refuse", refuse, nullptr)};
    registry_ = quorl_host_registry_prepare(f, 2, err_);
    EXPECT_NE(registry_, nullptr) << err_;
    const std::string text = doc(facts, rules, instance);
    rules_ = quorl_rules_compile(text.data(), text.size(), registry_, err_);
    EXPECT_NE(rules_, nullptr) << err_;
    reentry_.rules = rules_;
    return rules_;
  }

  int64_t n() {
    QuorlValue v;
    EXPECT_EQ(quorl_rules_read(rules_, "n", &v, err_), 1) << err_;
    return v.payload.int64;
  }
  // Returns a copy, so the result does not depend on what later happens to the fact.
  std::string label() {
    QuorlValue v;
    EXPECT_EQ(quorl_rules_read(rules_, "label", &v, err_), 1) << err_;
    return text_of(v);
  }

  QuorlRules *rules_ = nullptr;
  QuorlHostRegistry *registry_ = nullptr;
  Reentry reentry_;
  char err_[QUORL_MESSAGE_SIZE] = "";
};

// The order of these two steps shows in the result: from 1, adding then doubling gives 4, doubling
// then adding gives 3.
const std::string kAddOne = set("n", call("math.add", var("n"), int_lit(1)));
const std::string kDouble = set("n", call("math.mul", var("n"), int_lit(2)));

TEST_F(RulesInstance, RulesAnsweringTheEventRunInOrderFromEachOthersFacts) {
  // The rule for "other" sits between the two "go" rules, so a fire that wrongly ran it would end
  // at 200.
  ASSERT_NE(make(rule("go", kAddOne) + "," + rule("other", set("n", int_lit(100))) + "," + rule("go", kDouble)), nullptr);
  EXPECT_EQ(quorl_rules_fire(rules_, "go", nullptr, 0, err_), 1) << err_;
  // 1 + 1 = 2, then 2 * 2 = 4: the second rule reads what the first one wrote.
  EXPECT_EQ(n(), 4);
  EXPECT_EQ(quorl_rules_fire(rules_, "go", nullptr, 0, err_), 1) << err_;
  EXPECT_EQ(n(), 10);  // facts persist between fires
  // An event that no rule answers is a success that changes nothing.
  EXPECT_EQ(quorl_rules_fire(rules_, "unanswered", nullptr, 0, err_), 1) << err_;
  EXPECT_EQ(n(), 10);
  // Goes back to the initial value declared in the pack, not to zero.
  quorl_rules_reset(rules_);
  EXPECT_EQ(n(), 1);
}

TEST_F(RulesInstance, ParametersCarryTheEventsValues) {
  const std::string params = R"({"name":"by","type":"int64"},{"name":"tag","type":"string"})";
  // Parameters are read through var just as facts are, and the fired values fill them by position.
  ASSERT_NE(make(rule("add", set("n", call("math.add", var("n"), var("by"))) + "," +
                                     set("label", call("string.concat", var("label"), var("tag"))),
                                 params)),
            nullptr);
  QuorlValue args[2] = {int_value(41), string_value("ab")};
  ASSERT_EQ(quorl_rules_fire(rules_, "add", args, 2, err_), 1) << err_;
  ASSERT_EQ(quorl_rules_fire(rules_, "add", args, 2, err_), 1) << err_;
  // 1 + 41 + 41, while label grows from "" to "ab" to "abab".
  EXPECT_EQ(n(), 83);
  EXPECT_EQ(label(), "abab");
}

// Each bad call must return 0, replace the message and leave n at 1, which shows that the name,
// the count and the values are checked before a rule changes a fact.
TEST_F(RulesInstance, FireRefusals) {
  const std::string params = R"({"name":"flag2","type":"bool"},{"name":"w","type":"number"},{"name":"s","type":"string"})";
  // The typed rule does not read its parameters, so a refusal comes from checking the values of
  // the event and not from evaluating an expression.
  ASSERT_NE(make(rule("go", kAddOne) + "," + rule("typed", kAddOne, params)), nullptr);
  // 0xC3 opens a two-byte sequence and 0x28 cannot continue it. The 4097-byte case borrows this
  // same three-byte array, so its length has to be refused without walking that far.
  const char bad_utf8[] = "\xC3\x28";
  const QuorlValue good[3] = {bool_value(1), number_value(1.5), string_value("ok")};
  struct Case {
    const char *name;
    const char *event;
    QuorlValue args[3];
    size_t count;
    // Needed because args is an array inside the struct and can never itself be null.
    bool null_args;
    const char *message;
  };
  // Arity errors name the event and type errors name the parameter, while bad contents are
  // reported under /variables.
  const Case cases[] = {
      {"null args with a count", "go", {}, 1, true, "E_INPUT /: invalid argument list"},
      {"null event", nullptr, {}, 0, false, "E_NAME /: an event needs a name"},
      {"empty event", "", {}, 0, false, "E_NAME /: an event needs a name"},
      {"event that is no identifier", "go now", {}, 0, false, "E_NAME /: an event needs a name"},
      {"event of 65 bytes", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", {}, 0, false,
       "E_NAME /: an event needs a name"},
      {"one value for a rule that takes none", "go", {int_value(1)}, 1, false,
       "E_ARITY go: the event carries a different number of values"},
      {"a value of another type", "typed", {int_value(1), good[1], good[2]}, 3, false,
       "E_TYPE flag2: the event carries a different type"},
      {"a bool of 2", "typed", {bool_value(2), good[1], good[2]}, 3, false, "E_TYPE /variables: bool must be 0 or 1"},
      {"a number that is not finite", "typed", {good[0], number_value(std::nan("")), good[2]}, 3, false,
       "E_TYPE /variables: number must be finite"},
      {"a string that is not UTF-8", "typed", {good[0], good[1], string_value(bad_utf8, 2)}, 3, false,
       "E_STRING /variables: invalid bounded UTF-8"},
      {"a string without its bytes", "typed", {good[0], good[1], string_value(nullptr, 3)}, 3, false,
       "E_STRING /variables: invalid bounded UTF-8"},
      {"a string over 4096 bytes", "typed", {good[0], good[1], string_value(bad_utf8, 4097)}, 3, false,
       "E_STRING /variables: invalid bounded UTF-8"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Preloaded so that a refusal which wrote no message would fail the comparison.
    char err[QUORL_MESSAGE_SIZE] = "stale";
    EXPECT_EQ(quorl_rules_fire(rules_, c.event, c.null_args ? nullptr : c.args, c.count, err), 0);
    EXPECT_STREQ(err, c.message);
    EXPECT_EQ(n(), 1);
  }
  EXPECT_EQ(quorl_rules_fire(rules_, "typed", good, 3, err_), 1) << err_;  // and the instance stays usable
  EXPECT_EQ(n(), 2);
  // A null instance gets the same answer as a busy one.
  EXPECT_EQ(quorl_rules_fire(nullptr, "go", nullptr, 0, err_), 0);
  EXPECT_STREQ(err_, "E_STATE /: rules missing or busy");
}

// Each rule commits on its own. The first takes n from 1 to 2; the second reaches 4 in its own
// run, but its next step is refused, so the 4 is dropped. The third rule does not run, or n would
// be 3.
TEST_F(RulesInstance, AFailingRuleKeepsWhatEarlierRulesDid) {
  ASSERT_NE(make(rule("go", kAddOne) + "," +
                 rule("go", kDouble + R"(,{"op":"invoke","call":"host.refuse","args":[]})") + "," + rule("go", kAddOne)),
            nullptr);
  EXPECT_EQ(quorl_rules_fire(rules_, "go", nullptr, 0, err_), 0);
  // Steps count from 0, so /steps/1 is the invoke that follows the set.
  EXPECT_STREQ(err_, "E_EXECUTION /steps/1: E_TEST /expression: refused on purpose");
  EXPECT_EQ(n(), 2);  // the first rule's change stays; the failing one doubled nothing
}

TEST_F(RulesInstance, ReentryDuringAFireIsRefusedAndReadsSeeTheFactsBeforeTheRunningRule) {
  // The set comes before the invoke, so the running rule has already doubled n to 4 when poke
  // reads it, yet poke still gets 2: the changes of a rule reach the facts only once the rule has
  // succeeded.
  ASSERT_NE(make(rule("go", kAddOne) + "," + rule("go", kDouble + R"(,{"op":"invoke","call":"host.poke","args":[]})")),
            nullptr);
  ASSERT_EQ(quorl_rules_fire(rules_, "go", nullptr, 0, err_), 1) << err_;
  EXPECT_EQ(reentry_.calls, 1);
  EXPECT_EQ(reentry_.seen.payload.int64, 2);  // after the first rule, before the doubling one
  EXPECT_EQ(reentry_.fire_err, "E_STATE /: rules missing or busy");
  EXPECT_EQ(reentry_.set_err, "E_STATE /facts: rules are busy");
  EXPECT_TRUE(reentry_.snapshot_refused);
  EXPECT_EQ(n(), 4);  // neither the nested set, reset nor free took effect
}

// A fire for an instance takes the fields as an array in declaration order and writes the new
// values into that same array. Facts belong to the rules and not to the array, so n carries on
// between the fires.
TEST_F(RulesInstance, InstanceFieldsAreReadAndWrittenBack) {
  const std::string fields = R"({"name":"hp","type":"int64","initial":"10"},{"name":"name","type":"string","initial":"x"})";
  const std::string heal = set("hp", call("math.add", var("hp"), int_lit(5)));
  // hp loses n before n grows, so the first hit takes 1 and the second takes 2.
  const std::string hit = set("hp", call("math.sub", var("hp"), var("n"))) + "," + kAddOne + "," +
                          set("name", call("string.concat", var("name"), str_lit("!")));
  const std::string twice = set("hp", call("math.mul", var("hp"), int_lit(2)));
  ASSERT_NE(make(rule("hit", hit) + "," + rule("heal", heal) + "," + rule("heal", twice), fields), nullptr);
  EXPECT_EQ(quorl_rules_instance_count(rules_), 2u);
  QuorlValue values[2];
  ASSERT_EQ(quorl_rules_instance_initial(rules_, 0, &values[0]), 1);
  ASSERT_EQ(quorl_rules_instance_initial(rules_, 1, &values[1]), 1);
  ASSERT_EQ(quorl_rules_fire_for(rules_, "hit", values, 2, nullptr, 0, err_), 1) << err_;
  // 10 - 1, with n still at its initial value.
  EXPECT_EQ(values[0].payload.int64, 9);
  EXPECT_EQ(text_of(values[1]), "x!");
  // The values handed back point into the rules' runners; fed back, they are copied before any
  // runner is reset.
  ASSERT_EQ(quorl_rules_fire_for(rules_, "hit", values, 2, nullptr, 0, err_), 1) << err_;
  // 9 - 2, since the first hit left n at 2.
  EXPECT_EQ(values[0].payload.int64, 7);
  EXPECT_EQ(text_of(values[1]), "x!!");
  EXPECT_EQ(n(), 3);
  ASSERT_EQ(quorl_rules_fire_for(rules_, "heal", values, 2, nullptr, 0, err_), 1) << err_;
  // (7 + 5) * 2 = 24; doubling first would give 19.
  EXPECT_EQ(values[0].payload.int64, 24);  // the second rule starts from the first one's field
  // Neither heal rule sets name, yet its value must come through the fire readable.
  EXPECT_EQ(text_of(values[1]), "x!!");
}

// A failed fire must neither write to the caller's array nor disturb the string it points to. n
// selects the outcome: at 1 the if branch is skipped, at 2 it is entered and ends in host.refuse.
TEST_F(RulesInstance, AFailedFireLeavesTheCallersValuesReadable) {
  // The rule's second run grows the room its first run handed back, then fails.
  const std::string grow = set("tag", call("string.concat", var("tag"), str_lit("x"))) + "," +
                           R"({"op":"if","condition":{"call":"compare.gt","args":[{"var":"n"},{"literal":{"type":"int64","value":"1"}}]},"then":[)" +
                           set("tag", call("string.concat", var("tag"), str_lit(std::string(200, 'y')))) +
                           R"(,{"op":"invoke","call":"host.refuse","args":[]}]})";
  ASSERT_NE(make(rule("grow", grow), R"({"name":"tag","type":"string","initial":"u"})"), nullptr);
  QuorlValue tag;
  ASSERT_EQ(quorl_rules_instance_initial(rules_, 0, &tag), 1);
  ASSERT_EQ(quorl_rules_fire_for(rules_, "grow", &tag, 1, nullptr, 0, err_), 1) << err_;
  EXPECT_EQ(text_of(tag), "ux");
  QuorlValue two = int_value(2);
  ASSERT_EQ(quorl_rules_set(rules_, "n", &two, err_), 1) << err_;
  // This run builds "uxx" plus 200 y's, 203 bytes in all, before it is refused, while tag still
  // refers to the two bytes of the earlier run.
  EXPECT_EQ(quorl_rules_fire_for(rules_, "grow", &tag, 1, nullptr, 0, err_), 0);
  EXPECT_EQ(text_of(tag), "ux");  // as before the failed fire, and readable
  // Repeated because a later failed run could reuse storage that the first one left alone.
  for (int i = 0; i < 2; i++) EXPECT_EQ(quorl_rules_fire_for(rules_, "grow", &tag, 1, nullptr, 0, err_), 0);
  EXPECT_EQ(text_of(tag), "ux");
  QuorlValue one = int_value(1);
  ASSERT_EQ(quorl_rules_set(rules_, "n", &one, err_), 1) << err_;
  ASSERT_EQ(quorl_rules_fire_for(rules_, "grow", &tag, 1, nullptr, 0, err_), 1) << err_;
  // Built on the "ux" that was kept through three failures, so none of their text has leaked in.
  EXPECT_EQ(text_of(tag), "uxx");
}

TEST_F(RulesInstance, InstanceRefusals) {
  const std::string fields = R"({"name":"hp","type":"int64","initial":"10"},{"name":"alive","type":"bool","initial":true})";
  ASSERT_NE(make(rule("hit", kAddOne), fields), nullptr);
  // One entry more than the pack has fields, so the same array serves both the count of 1 and the
  // count of 3.
  QuorlValue good[3] = {int_value(1), bool_value(1), int_value(0)};
  QuorlValue wrong_type[2] = {bool_value(0), bool_value(1)};
  QuorlValue bad_bool[2] = {int_value(1), bool_value(2)};
  // The three-value case has a null event as well and still reports the instance, so the field
  // count is checked before the event name. With no name to show, the path is just /.
  const struct {
    const char *name;
    const char *event;
    QuorlValue *values;
    size_t count;
    const char *message;
  } cases[] = {
      {"no values", "hit", nullptr, 2, "E_INSTANCE /: these rules answer for an instance, and none was given"},
      {"one value of two", "hit", good, 1, "E_INSTANCE hit: the pack declares 2 instance fields and this caller handed it 1"},
      {"three values of two", nullptr, good, 3, "E_INSTANCE /: the pack declares 2 instance fields and this caller handed it 3"},
      {"a value of another type", "hit", wrong_type, 2, "E_TYPE hp: the instance carries a different type"},
      {"a bool of 2", "hit", bad_bool, 2, "E_TYPE /variables: bool must be 0 or 1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    char err[QUORL_MESSAGE_SIZE] = "stale";
    EXPECT_EQ(quorl_rules_fire_for(rules_, c.event, c.values, c.count, nullptr, 0, err), 0);
    EXPECT_STREQ(err, c.message);
  }
  // A plain fire has no way to pass fields, so a pack that declares them refuses it.
  EXPECT_EQ(quorl_rules_fire(rules_, "hit", nullptr, 0, err_), 0);
  EXPECT_STREQ(err_, "E_INSTANCE /: these rules answer for an instance, and none was given");
  EXPECT_EQ(n(), 1);
}

TEST_F(RulesInstance, CountsAreWordedForOneField) {
  ASSERT_NE(make(rule("hit", kAddOne), R"({"name":"hp","type":"int64","initial":"10"})"), nullptr);
  // With a null array and a count of 0 it is the count that gets reported; the "none was given"
  // answer to a null array needs a count that matches.
  EXPECT_EQ(quorl_rules_fire_for(rules_, "hit", nullptr, 0, nullptr, 0, err_), 0);
  EXPECT_STREQ(err_, "E_INSTANCE hit: the pack declares 1 instance field and this caller handed it 0");
}

TEST_F(RulesInstance, AFireWithValuesForAPackWithoutFieldsIsRefused) {
  ASSERT_NE(make(rule("go", kAddOne)), nullptr);
  // Left uninitialised because only its address matters: with a count of 0 there is no element to
  // read.
  QuorlValue none[1];
  // The pointer decides, not the count: a non-null array is refused even at 0, while null with 0
  // works as a plain fire.
  EXPECT_EQ(quorl_rules_fire_for(rules_, "go", none, 0, nullptr, 0, err_), 0);
  EXPECT_STREQ(err_, "E_INSTANCE /: these rules declare no instance to answer for");
  EXPECT_EQ(quorl_rules_fire_for(rules_, "go", nullptr, 0, nullptr, 0, err_), 1) << err_;
  EXPECT_EQ(n(), 2);
}

TEST_F(RulesInstance, ArgumentsPointingIntoTheFactsSurviveTheFireThatChangesThem) {
  // Rule one grows label's room (freeing the old one); rule two stores the argument, read from
  // label before the fire, into another fact.
  const std::string long_text(300, 'z');
  // Both rules receive the same fired value as s and both write label, so label already holds 300
  // z's when the second rule reads s.
  ASSERT_NE(make(rule("copy", set("label", str_lit(long_text)), R"({"name":"s","type":"string"})") + "," +
                     rule("copy", set("label", call("string.concat", var("s"), str_lit("+"))), R"({"name":"s","type":"string"})")),
            nullptr);
  const std::string start = "from before";
  QuorlValue v = string_value(start);
  ASSERT_EQ(quorl_rules_set(rules_, "label", &v, err_), 1) << err_;
  QuorlValue arg;
  // arg now refers to the storage of label, not to start.
  ASSERT_EQ(quorl_rules_read(rules_, "label", &arg, err_), 1);
  ASSERT_EQ(quorl_rules_fire(rules_, "copy", &arg, 1, err_), 1) << err_;
  // Holds only if the fire copies its arguments before the first rule commits; otherwise s would
  // show z's or freed memory.
  EXPECT_EQ(label(), "from before+");
}

TEST_F(RulesInstance, SetRefusals) {
  ASSERT_NE(make(rule("go", kAddOne)), nullptr);
  // A named string, since its case below keeps only a pointer to the bytes.
  const std::string too_long(4097, 'a');
  // U+D800 written as three bytes: the lead and continuation bits look right, but UTF-8 excludes
  // surrogates, so a check of the bit patterns alone would let it through.
  const char bad_utf8[] = "\xED\xA0\x80";  // a surrogate
  // A null instance, a null name and an unknown name share E_NAME. The messages carry the name
  // that was asked for, or (none) when it is null.
  const struct {
    const char *name;
    bool null_instance;
    const char *fact;
    QuorlValue value;
    const char *message;
  } cases[] = {
      {"null instance", true, "n", int_value(1), "E_NAME /facts: n"},
      {"null instance and name", true, nullptr, int_value(1), "E_NAME /facts: (none)"},
      {"null name", false, nullptr, int_value(1), "E_NAME /facts: (none)"},
      {"unknown fact", false, "m", int_value(1), "E_NAME /facts: m"},
      {"another type", false, "n", bool_value(1), "E_TYPE /facts: n"},
      {"a string of 4097 bytes", false, "label", string_value(too_long), "E_STRING /facts: label"},
      {"a string without bytes", false, "label", string_value(nullptr, 2), "E_STRING /facts: label"},
      {"a string that is not UTF-8", false, "label", string_value(bad_utf8, 3), "E_STRING /facts: label"},
      {"a bool of 2", false, "flag", bool_value(2), "E_TYPE /facts: flag: bool must be 0 or 1"},
      {"an infinite number", false, "x", number_value(std::numeric_limits<double>::infinity()),
       "E_TYPE /facts: x: number must be finite"},
      {"a NaN", false, "x", number_value(std::nan("")), "E_TYPE /facts: x: number must be finite"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    char err[QUORL_MESSAGE_SIZE] = "stale";
    EXPECT_EQ(quorl_rules_set(c.null_instance ? nullptr : rules_, c.fact, &c.value, err), 0);
    EXPECT_STREQ(err, c.message);
  }
  QuorlValue v;
  ASSERT_EQ(quorl_rules_read(rules_, "flag", &v, err_), 1);
  EXPECT_EQ(v.payload.boolean, 0u);  // the refused bool was not stored...
  EXPECT_EQ(quorl_rules_fire(rules_, "go", nullptr, 0, err_), 1) << err_;  // ...so fires go on
  EXPECT_EQ(n(), 2);
}

TEST_F(RulesInstance, SetStoresCopiesInGrowingRooms) {
  ASSERT_NE(make(rule("go", set("label", call("string.concat", var("label"), str_lit("!"))))), nullptr);
  std::string text(100, 'q');
  QuorlValue v = string_value(text);
  ASSERT_EQ(quorl_rules_set(rules_, "label", &v, err_), 1) << err_;
  // The same length fits the existing buffer, so the bytes change in place and a fact that had
  // kept the pointer would now read w's.
  text.assign(100, 'w');  // the fact holds its own copy
  EXPECT_EQ(label(), std::string(100, 'q'));
  // label is fact 1, hence rooms[1]. Its 100 bytes sit in a room of 128, so capacity is not cut to
  // the length.
  EXPECT_EQ(rules_->rooms[1].capacity, 128u);
  // A value that points into the fact's own room, shifted by one byte.
  QuorlValue self;
  ASSERT_EQ(quorl_rules_read(rules_, "label", &self, err_), 1);
  // Source and destination overlap here, so set has to cope with a value lying in the very room it
  // writes to.
  QuorlValue tail = string_value(self.payload.string + 1, static_cast<size_t>(self.length) - 1);
  ASSERT_EQ(quorl_rules_set(rules_, "label", &tail, err_), 1) << err_;
  EXPECT_EQ(label(), std::string(99, 'q'));
  const std::string longest(4096, 'm');
  v = string_value(longest);
  ASSERT_EQ(quorl_rules_set(rules_, "label", &v, err_), 1) << err_;
  // One byte more than the longest string allowed, not the next power of two.
  EXPECT_EQ(rules_->rooms[1].capacity, 4097u);
  EXPECT_EQ(quorl_rules_fire(rules_, "go", nullptr, 0, err_), 0);  // the rule's string would pass 4096 bytes
  // The refused rule leaves the fact whole, with no truncated text stored.
  EXPECT_EQ(label(), longest);
  QuorlValue one = int_value(5);
  // The instance still accepts a set after a failed fire.
  ASSERT_EQ(quorl_rules_set(rules_, "n", &one, err_), 1) << err_;
  EXPECT_EQ(n(), 5);
}

TEST_F(RulesInstance, ReadRefusals) {
  ASSERT_NE(make(rule("go", kAddOne)), nullptr);
  QuorlValue v;
  EXPECT_EQ(quorl_rules_read(rules_, "nope", &v, err_), 0);
  EXPECT_STREQ(err_, "E_NAME /facts: nope");
  EXPECT_EQ(quorl_rules_read(rules_, nullptr, &v, err_), 0);
  EXPECT_STREQ(err_, "E_NAME /facts: (none)");
  // A missing output gets the same error as an unknown name, although n exists.
  EXPECT_EQ(quorl_rules_read(rules_, "n", nullptr, err_), 0);
  EXPECT_STREQ(err_, "E_NAME /facts: n");
  EXPECT_EQ(quorl_rules_read(nullptr, "n", &v, err_), 0);
  EXPECT_STREQ(err_, "E_NAME /facts: n");
}

TEST_F(RulesInstance, SnapshotsCarryTheFacts) {
  ASSERT_NE(make(rule("go", kAddOne + "," + set("label", call("string.concat", var("label"), str_lit("abcdefghij"))))),
            nullptr);
  ASSERT_EQ(quorl_rules_fire(rules_, "go", nullptr, 0, err_), 1) << err_;
  QuorlRulesSnapshot *s = quorl_rules_snapshot_create(rules_);
  ASSERT_NE(s, nullptr);
  // Twenty more fires take n from 2 to 22 and label from 10 to 210 bytes.
  for (int i = 0; i < 20; i++) ASSERT_EQ(quorl_rules_fire(rules_, "go", nullptr, 0, err_), 1) << err_;
  EXPECT_EQ(n(), 22);
  EXPECT_EQ(label().size(), 210u);
  // label shrinks from 210 bytes to 10, so its length has to be restored along with its bytes.
  ASSERT_EQ(quorl_rules_snapshot_restore(rules_, s), 1);
  EXPECT_EQ(n(), 2);
  EXPECT_EQ(label(), "abcdefghij");
  // Captured again after the strings grew, restored into a second instance of the same pack.
  for (int i = 0; i < 20; i++) ASSERT_EQ(quorl_rules_fire(rules_, "go", nullptr, 0, err_), 1) << err_;
  // s was made when label held 10 bytes, so this capture has to find room for 210.
  ASSERT_EQ(quorl_rules_snapshot_capture(s, rules_), 1);
  // The twin has its own facts but shares the program, which is what lets the snapshot fit. Null
  // bindings are enough because this rule calls no host function.
  QuorlRules *twin = quorl_rules_instance_create(quorl_rules_instance_program(rules_), nullptr, err_);
  ASSERT_NE(twin, nullptr) << err_;
  ASSERT_EQ(quorl_rules_snapshot_restore(twin, s), 1);
  QuorlValue v;
  ASSERT_EQ(quorl_rules_read(twin, "label", &v, err_), 1);
  EXPECT_EQ(v.length, 210u);
  EXPECT_EQ(rules_->rooms[1].capacity, 256u);

  // Another pack's instance is refused both ways.
  const std::string other = doc(R"({"name":"n","type":"int64","initial":"1"})", rule("go", kAddOne));
  // The fact n and the rule are the same as before, but the program is another one and lacks the
  // other three facts.
  QuorlRules *stranger = quorl_rules_compile(other.data(), other.size(), nullptr, err_);
  ASSERT_NE(stranger, nullptr) << err_;
  EXPECT_EQ(quorl_rules_snapshot_restore(stranger, s), 0);
  EXPECT_EQ(quorl_rules_snapshot_capture(s, stranger), 0);
  EXPECT_EQ(quorl_rules_snapshot_create(nullptr), nullptr);
  EXPECT_EQ(quorl_rules_snapshot_restore(nullptr, s), 0);
  EXPECT_EQ(quorl_rules_snapshot_restore(rules_, nullptr), 0);
  quorl_rules_free(stranger);
  quorl_rules_free(twin);
  quorl_rules_snapshot_free(s);
}

TEST_F(RulesInstance, SnapshotKeepsItsProgramAlive) {
  ASSERT_NE(make(rule("go", kAddOne)), nullptr);
  QuorlRulesSnapshot *s = quorl_rules_snapshot_create(rules_);
  ASSERT_NE(s, nullptr);
  QuorlRulesProgram *program = quorl_rules_instance_program(rules_);
  // One reference is held by the instance and one by the snapshot.
  EXPECT_EQ(program->references, 2u);
  quorl_rules_free(rules_);
  // Keeps TearDown from freeing the instance a second time.
  rules_ = nullptr;
  // program can still be read only because the snapshot holds it; after the next call nothing may
  // touch it.
  EXPECT_EQ(program->references, 1u);
  quorl_rules_snapshot_free(s);
}

TEST_F(RulesInstance, CreateRefusals) {
  char err[QUORL_MESSAGE_SIZE];
  EXPECT_EQ(quorl_rules_instance_create(nullptr, nullptr, err), nullptr);
  EXPECT_STREQ(err, "E_PROGRAM /: missing rules or reference limit");
  ASSERT_NE(make(rule("go", R"({"op":"invoke","call":"host.refuse","args":[]})")), nullptr);
  QuorlRulesProgram *program = quorl_rules_instance_program(rules_);
  const uint32_t held = program->references;
  // Sets the count directly to stand at the limit without creating that many instances. The true
  // count must be back before a reference is next taken or released.
  program->references = QUORL_RULES_REFERENCE_MAX;
  EXPECT_EQ(quorl_rules_instance_create(program, nullptr, err), nullptr);
  EXPECT_STREQ(err, "E_PROGRAM /: missing rules or reference limit");
  program->references = held;
  // Bindings that leave the rule's host call unserved: the runner's check speaks.
  QuorlHostFunction other = host_function("host.poke", poke, &reentry_);
  QuorlHostRegistry *bindings = quorl_host_registry_bind(registry_, &other, 1, err);
  ASSERT_NE(bindings, nullptr) << err;
  EXPECT_EQ(quorl_rules_instance_create(program, bindings, err), nullptr);
  EXPECT_NE(std::string(err).find("host.refuse"), std::string::npos) << err;
  quorl_host_registry_free(bindings);
  // A creation that fails must leave the count as it found it, or the program would never be
  // freed.
  EXPECT_EQ(program->references, held);
}

TEST_F(RulesInstance, InstanceAccessorsAnswerTheProgramsAnswers) {
  ASSERT_NE(make(rule("b", kAddOne) + "," + rule("a", kAddOne) + "," + rule("b", kAddOne),
                 R"({"name":"w","type":"number","initial":"1"})"),
            nullptr);
  // Events are listed once each, in order of first appearance: b at 0, a at 1, and nothing at 2
  // for the repeated b.
  EXPECT_STREQ(quorl_rules_event(rules_, 1), "a");
  EXPECT_EQ(quorl_rules_event(rules_, 2), nullptr);
  // The instance field w is not counted among the facts.
  EXPECT_EQ(quorl_rules_fact_count(rules_), 4u);
  EXPECT_STREQ(quorl_rules_fact_name(rules_, 3), "x");
  EXPECT_EQ(quorl_rules_fact_name(rules_, 4), nullptr);
  EXPECT_STREQ(quorl_rules_instance_name(rules_, 0), "w");
  EXPECT_EQ(quorl_rules_instance_type(rules_, 0), QUORL_TYPE_NUMBER);
  // Past the end the type is 0, where the name accessors give null.
  EXPECT_EQ(quorl_rules_instance_type(rules_, 1), 0u);
  QuorlValue v;
  // From here on a null instance must yield 0 or null.
  EXPECT_EQ(quorl_rules_instance_initial(nullptr, 0, &v), 0);
  EXPECT_EQ(quorl_rules_event(nullptr, 0), nullptr);
  EXPECT_EQ(quorl_rules_fact_count(nullptr), 0u);
  EXPECT_EQ(quorl_rules_instance_count(nullptr), 0u);
  EXPECT_EQ(quorl_rules_instance_program(nullptr), nullptr);
}

}  // namespace
