// The rulebook family from flows: descriptors, loading packs by basename, firing events with and
// without a value, reading facts, replacing the pack, and every refusal's text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "flow/engine.h"
#include "packages/engine_rulebook.h"
#include "tests/packages/flow_host.h"

namespace {

using flowhost::boolean;
using flowhost::failure;
using flowhost::i64;
using flowhost::invoke;
using flowhost::str;

// score (int64 10) and open (bool false); "add" adds its int64 to score, "flip" sets open, and
// "step" adds 1 twice through two rules on the same event.
const char *kScore = R"({"version":2,"kind":"rules","name":"score",
  "facts":[{"name":"score","type":"int64","initial":"10"},{"name":"open","type":"bool","initial":false}],
  "rules":[
    {"on":"add","parameters":[{"name":"by","type":"int64"}],"steps":[
      {"op":"set","var":"score","value":{"call":"math.add","args":[{"var":"score"},{"var":"by"}]}}]},
    {"on":"flip","steps":[{"op":"set","var":"open","value":{"literal":{"type":"bool","value":true}}}]},
    {"on":"step","steps":[
      {"op":"set","var":"score","value":{"call":"math.add","args":[{"var":"score"},{"literal":{"type":"int64","value":"1"}}]}}]},
    {"on":"step","steps":[
      {"op":"set","var":"score","value":{"call":"math.mul","args":[{"var":"score"},{"literal":{"type":"int64","value":"2"}}]}}]}]})";

// A second pack with its own score, starting at 500.
const char *kOther = R"({"version":2,"kind":"rules","name":"other",
  "facts":[{"name":"score","type":"int64","initial":"500"}],
  "rules":[{"on":"tick","steps":[{"op":"set","var":"score","value":{"literal":{"type":"int64","value":"1"}}}]}]})";

// A pack that answers for instances (it has instance fields).
const char *kUnits = R"({"version":2,"kind":"rules","name":"units","facts":[{"name":"turn","type":"int64","initial":"0"}],
  "instance":[{"name":"hp","type":"int64","initial":"10"}],
  "rules":[{"on":"hit","steps":[{"op":"set","var":"turn","value":{"literal":{"type":"int64","value":"1"}}}]}]})";

// A pack whose rule calls a host function: packs are compiled without any.
const char *kCalls = R"({"version":2,"kind":"rules","name":"calls","facts":[{"name":"n","type":"bool","initial":false}],
  "rules":[{"on":"go","steps":[{"op":"invoke","call":"rules.use","args":[{"literal":{"type":"string","value":"score"}}],"store":"n"}]}]})";

// The store behind the loader: a name that is not in the map counts as a missing file.
struct Files {
  std::map<std::string, std::string> files;
  std::vector<std::string> asked;  // every name the loader was given
};

// Hands out a malloc'd copy, so the map keeps its own text and a pack can be loaded again later in
// the same test.
char *load(void *user, const char *asset, size_t *length) {
  Files *f = static_cast<Files *>(user);
  // Noted before the lookup, so a name that finds nothing is listed too; AssetNames counts on this
  // to tell a refused name from a missing file.
  f->asked.push_back(asset);
  auto it = f->files.find(asset);
  if (it == f->files.end()) return nullptr;
  // The extra byte keeps the allocation non-zero for an empty text. It is not set, so the length
  // is what bounds the bytes.
  char *bytes = static_cast<char *>(std::malloc(it->second.size() + 1));
  std::memcpy(bytes, it->second.data(), it->second.size());
  *length = it->second.size();
  return bytes;
}

// Each test gets its own rulebook and flow, so facts changed in one test cannot show up in
// another.
class Rulebook : public ::testing::Test {
 protected:
  void SetUp() override {
    // broken.json stops after its first member, so it fails as JSON before any rule is looked at.
    files_.files = {{"score.json", kScore}, {"other.json", kOther}, {"units.json", kUnits},
                    {"calls.json", kCalls}, {"broken.json", "{\"version\":2"}};
    // The rulebook is given the address of files_, which therefore has to stay in place until
    // TearDown has freed the book.
    book_ = engine_rulebook_create(load, &files_);
    ASSERT_NE(book_, nullptr);
    // Sized before the call because the function writes straight into the array; the count it
    // returns must fill the array exactly.
    functions_.resize(ENGINE_RULEBOOK_FUNCTIONS);
    ASSERT_EQ(engine_rulebook_functions(book_, functions_.data()), ENGINE_RULEBOOK_FUNCTIONS);
  }
  // Runs even when an assertion in SetUp failed, so book_ may still be null here, which the free
  // accepts.
  void TearDown() override { engine_rulebook_free(book_); }

  // Runs steps in a fresh flow; the run's error ("" on success).
  std::string Run(const std::vector<std::string> &steps) { return flow_.go(steps, functions_); }

  Files files_;
  EngineRulebook *book_ = nullptr;
  // These descriptors carry book_ as their user data, so they are of use only while the book
  // lives.
  std::vector<QuorlHostFunction> functions_;
  flowhost::Flow flow_;
};

// The rows stand in table order, since row k is compared with descriptor k.
TEST_F(Rulebook, DescriptorsAsDeclared) {
  static const struct {
    const char *name, *description;
    uint32_t count;
    const char *p0, *p1;
    uint32_t t0, t1, result, effect;
  } cases[] = {
      {"rules.use", "Compile a rule pack and make it the one in use", 1, "asset", nullptr, QUORL_TYPE_STRING, 0,
       QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES},
      {"rules.fire", "Fire an event that carries nothing", 1, "event", nullptr, QUORL_TYPE_STRING, 0,
       QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES},
      {"rules.fire_int", "Fire an event that carries one int64", 2, "event", "value", QUORL_TYPE_STRING,
       QUORL_TYPE_INT64, QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES},
      {"rules.int", "Read an int64 fact of the pack in use", 1, "fact", nullptr, QUORL_TYPE_STRING, 0,
       QUORL_TYPE_INT64, QUORL_EFFECT_READS},
      {"rules.bool", "Read a bool fact of the pack in use", 1, "fact", nullptr, QUORL_TYPE_STRING, 0,
       QUORL_TYPE_BOOL, QUORL_EFFECT_READS},
  };
  // Fatal on a mismatch, because the loop below indexes both lists with the same k.
  ASSERT_EQ(std::size(cases), functions_.size());
  for (size_t k = 0; k < std::size(cases); k++) {
    const auto &c = cases[k];
    const QuorlHostFunction &f = functions_[k];
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(f.name, c.name);
    EXPECT_STREQ(f.description, c.description);
    ASSERT_EQ(f.parameter_count, c.count);
    EXPECT_STREQ(f.parameter_names[0], c.p0);
    EXPECT_EQ(f.parameter_types[0], c.t0);
    // The second name and type are compared only where a second parameter is declared; the other
    // rows hold null and 0 there as fillers.
    if (c.count > 1) {
      EXPECT_STREQ(f.parameter_names[1], c.p1);
      EXPECT_EQ(f.parameter_types[1], c.t1);
    }
    EXPECT_EQ(f.result_type, c.result);
    EXPECT_EQ(f.effect, c.effect);
    EXPECT_EQ(f.user_data, book_);
    for (const QuorlHostDomain &d : f.domains) EXPECT_EQ(d.measure, nullptr);
  }
  QuorlHostFunction out[ENGINE_RULEBOOK_FUNCTIONS];
  // A missing book or output array gives a count of 0, and a rulebook cannot be made without a
  // loader.
  EXPECT_EQ(engine_rulebook_functions(nullptr, out), 0u);
  EXPECT_EQ(engine_rulebook_functions(book_, nullptr), 0u);
  EXPECT_EQ(engine_rulebook_create(nullptr, &files_), nullptr);
  engine_rulebook_free(nullptr);
}

TEST_F(Rulebook, FiresAndReadsThePackInUse) {
  // The score goes from 10 to 15 with the event's value of 5. The step event then adds 1 to make
  // 16 and doubles it to 32.
  EXPECT_EQ(Run({invoke("rules.use", {str("score.json")}, "b"),
                 invoke("rules.fire_int", {str("add"), i64(5)}, "b2"),
                 invoke("rules.int", {str("score")}, "i"),
                 invoke("rules.fire", {str("step")}, "b3"),  // both rules on "step", in order
                 invoke("rules.int", {str("score")}, "i2"),
                 invoke("rules.fire", {str("flip")}),
                 invoke("rules.bool", {str("open")}, "b")}),
            "");
  EXPECT_TRUE(flow_.b("b"));
  EXPECT_TRUE(flow_.b("b2"));
  EXPECT_TRUE(flow_.b("b3"));
  EXPECT_EQ(flow_.i("i"), 15);
  // The order of the two rules shows in the number: doubling first would give 15 * 2 + 1 = 31.
  EXPECT_EQ(flow_.i("i2"), 32);
  // One load for the whole run: firing and reading work on the compiled pack and do not go back to
  // the file.
  EXPECT_EQ(files_.asked, std::vector<std::string>{"score.json"});

  // Facts stay in the pack from one flow run to the next; an event no rule answers changes none.
  EXPECT_EQ(Run({invoke("rules.fire", {str("nobody")}, "b"), invoke("rules.int", {str("score")}, "i")}), "");
  // An event without a rule is still a success and answers true.
  EXPECT_TRUE(flow_.b("b"));
  EXPECT_EQ(flow_.i("i"), 32);
}

TEST_F(Rulebook, AnotherPackStartsAfresh) {
  // The first pack reaches 10 + 7 = 17 before it is replaced. The same fact name then reads 500
  // from the other pack, and 10 after the return, so using a pack again starts from its initial
  // values rather than from 17.
  EXPECT_EQ(Run({invoke("rules.use", {str("score.json")}), invoke("rules.fire_int", {str("add"), i64(7)}),
                 invoke("rules.use", {str("other.json")}), invoke("rules.int", {str("score")}, "i"),
                 invoke("rules.use", {str("score.json")}), invoke("rules.int", {str("score")}, "i2")}),
            "");
  EXPECT_EQ(flow_.i("i"), 500);
  EXPECT_EQ(flow_.i("i2"), 10);
}

// The name given to each call is itself unacceptable, so an E_RULES_NONE answer shows that the
// check for a pack comes before the check of the name.
TEST_F(Rulebook, NothingWorksBeforeAPackIsInUse) {
  const std::string none = "No rule pack is in use; rules.use one first";
  static const struct {
    const char *name, *call;
    bool with_value;
  } cases[] = {
      {"fire with a bad name", "rules.fire", false},
      {"fire_int with a bad name", "rules.fire_int", true},
      {"int with a bad name", "rules.int", false},
      {"bool with a bad name", "rules.bool", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {str("../")};
    // fire_int declares two parameters, so its step needs the value as well.
    if (c.with_value) args.push_back(i64(1));
    EXPECT_EQ(Run({invoke(c.call, args)}), failure(0, "E_RULES_NONE", none));
  }
  // A failed rules.use leaves the rulebook without a pack.
  EXPECT_EQ(Run({invoke("rules.use", {str("broken.json")})}).rfind(failure(0, "E_RULES_PACK", "E_"), 0), 0u);
  // Still the answer for having no pack, so the failed compile left nothing half loaded.
  EXPECT_EQ(Run({invoke("rules.int", {str("score")})}), failure(0, "E_RULES_NONE", none));
}

// Both outcomes share the code E_RULES_ASSET; the message and the loader's list tell them apart.
// Only the exact names of one or two dots are refused, so three dots and a leading dot pass, and
// the length limit lies between 255 and 256 bytes.
TEST_F(Rulebook, AssetNames) {
  const std::string basename = "Expected a local asset basename";
  const std::string missing = "The rule pack is missing";
  static const struct {
    const char *name;
    std::string asset;
    bool passes;  // reaches the loader (which finds nothing)
  } cases[] = {
      {"empty", "", false},
      {"dot", ".", false},
      {"dot dot", "..", false},
      {"slash", "packs/score.json", false},
      {"backslash", "packs\\score.json", false},
      {"256 bytes", std::string(256, 'a'), false},
      {"255 bytes", std::string(255, 'a'), true},
      {"three dots", "...", true},
      {"leading dot", ".hidden", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The list grows over the whole test, so it is emptied to count this case alone.
    files_.asked.clear();
    std::string err = Run({invoke("rules.use", {str(c.asset)})});
    EXPECT_EQ(err, failure(0, "E_RULES_ASSET", c.passes ? missing : basename));
    // A refused name must not reach the loader at all.
    EXPECT_EQ(files_.asked.size(), c.passes ? 1u : 0u);
    if (c.passes) {
      EXPECT_EQ(files_.asked[0], c.asset);
    }
  }
}

TEST_F(Rulebook, ABadPackLeavesTheOldOneInUse) {
  // Leaves the score at 10 + 1 = 11, a value that a freshly compiled pack would not have.
  ASSERT_EQ(Run({invoke("rules.use", {str("score.json")}), invoke("rules.fire_int", {str("add"), i64(1)})}), "");

  // The compiler's own text is passed on as the message.
  std::string err = Run({invoke("rules.use", {str("broken.json")})});
  // rfind with position 0 matches only at the start, so this is a prefix test; the rest of the
  // compiler's text is left open.
  EXPECT_EQ(err.rfind(failure(0, "E_RULES_PACK", "E_JSON"), 0), 0u) << err;
  // A rule calling a host function does not compile: packs see only the standard functions.
  err = Run({invoke("rules.use", {str("calls.json")})});
  EXPECT_EQ(err.rfind(failure(0, "E_RULES_PACK", "E_"), 0), 0u) << err;
  // The message has to name the function that the pack could not find.
  EXPECT_NE(err.find("rules.use"), std::string::npos) << err;

  EXPECT_EQ(Run({invoke("rules.int", {str("score")}, "i")}), "");
  // 11 shows that the old pack kept its facts through two failed loads; a reload would read 10.
  EXPECT_EQ(flow_.i(), 11);
}

// Refusals come from two places: the family's own check of the name, with code E_RULES_EVENT, and
// the pack when it is fired, with code E_RULES_FIRE and the pack's text passed on.
TEST_F(Rulebook, FireRefusals) {
  ASSERT_EQ(Run({invoke("rules.use", {str("score.json")})}), "");
  const std::string event = "Expected an event name";
  static const struct {
    const char *name, *call;
    std::string event;
    const char *code;  // null: succeeds
    // Null beside a code means the whole failure must equal the shared event text; otherwise this
    // is only the start of the passed-on message.
    const char *message;
  } cases[] = {
      {"empty", "rules.fire", "", "E_RULES_EVENT", nullptr},
      {"dot", "rules.fire", ".", "E_RULES_EVENT", nullptr},
      {"dot dot", "rules.fire_int", "..", "E_RULES_EVENT", nullptr},
      {"slash", "rules.fire", "a/b", "E_RULES_EVENT", nullptr},
      {"backslash", "rules.fire", "a\\b", "E_RULES_EVENT", nullptr},
      {"65 bytes", "rules.fire", std::string(65, 'e'), "E_RULES_EVENT", nullptr},
      {"64 bytes, unanswered", "rules.fire", std::string(64, 'e'), nullptr, nullptr},
      // Passes the family's check but not the pack's own name rule.
      {"space", "rules.fire", "a b", "E_RULES_FIRE", "E_NAME"},
      // The rule on "add" takes one int64; without a value the event carries a different number.
      {"add without a value", "rules.fire", "add", "E_RULES_FIRE", "E_ARITY"},
      {"flip with a value", "rules.fire_int", "flip", "E_RULES_FIRE", "E_ARITY"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {str(c.event)};
    // Only fire_int takes a value; 3 would show up in the score if a refused call had still been
    // applied.
    if (std::strcmp(c.call, "rules.fire_int") == 0) args.push_back(i64(3));
    std::string err = Run({invoke(c.call, args, "b")});
    if (!c.code) {
      EXPECT_EQ(err, "");
      EXPECT_TRUE(flow_.b());
    } else if (!c.message) {
      EXPECT_EQ(err, failure(0, c.code, event));
    } else {
      EXPECT_EQ(err.rfind(failure(0, c.code, c.message), 0), 0u) << err;
    }
  }
  // None of the refusals changed a fact.
  EXPECT_EQ(Run({invoke("rules.int", {str("score")}, "i")}), "");
  EXPECT_EQ(flow_.i(), 10);

  // A pack with instance fields is refused by these functions, which never give an instance.
  ASSERT_EQ(Run({invoke("rules.use", {str("units.json")})}), "");
  EXPECT_EQ(Run({invoke("rules.fire", {str("hit")})}),
            failure(0, "E_RULES_FIRE", "E_INSTANCE /: these rules answer for an instance, and none was given"));
}

// Three refusals share one code: a name of the wrong form, a fact of the other type, and a name
// the pack does not have. The last reaches the pack, whose own text comes back, so a name of 64
// f's passes the form check while one of 65 does not.
TEST_F(Rulebook, FactRefusals) {
  ASSERT_EQ(Run({invoke("rules.use", {str("score.json")})}), "");
  const std::string bad = "Expected a fact name";
  const std::string type = "The fact is not of the type asked for";
  static const struct {
    const char *name, *call;
    std::string fact;
    std::string message;
  } cases[] = {
      {"empty", "rules.int", "", "Expected a fact name"},
      {"dot", "rules.bool", ".", "Expected a fact name"},
      {"dot dot", "rules.int", "..", "Expected a fact name"},
      {"slash", "rules.int", "a/score", "Expected a fact name"},
      {"65 bytes", "rules.int", std::string(65, 'f'), "Expected a fact name"},
      {"int of a bool", "rules.int", "open", "The fact is not of the type asked for"},
      {"bool of an int", "rules.bool", "score", "The fact is not of the type asked for"},
      {"unknown", "rules.int", "nope", "E_NAME /facts: nope"},
      {"unknown, 64 bytes", "rules.bool", std::string(64, 'f'), "E_NAME /facts: " + std::string(64, 'f')},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Compared in full rather than by prefix, since each of these messages is known to its end.
    EXPECT_EQ(Run({invoke(c.call, {str(c.fact)})}), failure(0, "E_RULES_FACT", c.message));
  }
}

}  // namespace
