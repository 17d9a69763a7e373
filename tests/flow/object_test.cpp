/*
 * Checks the JSON object store through its public calls: reading a text within limits, reading a
 * value by key path, merging an update and replacing the whole. Small helpers turn each outcome
 * into a string, either JSON text or an error message, so most tests are tables of inputs and
 * expected strings. Changes run on a fixture object whose printed text is compared before and
 * after, because a failed change must leave it as it was. Limits apply to the input text and again
 * to the resulting tree. Two tests alter process-wide state, the locale and cJSON's allocator, and
 * put it back before they check the results.
 */
#include "flow/quorl_object.h"

#include <gtest/gtest.h>

#include <cJSON.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/quorl_message.h"

namespace {

// Limits for one read, in the order that the tables use: text bytes, number of values, nesting
// depth. An empty {} in a table means the defaults.
struct Limits {
  size_t bytes = QUORL_OBJECT_DEFAULT_BYTES;
  size_t values = QUORL_OBJECT_DEFAULT_VALUES;
  unsigned depth = QUORL_OBJECT_DEFAULT_DEPTH;
};

// The message of reading text (empty on success; the object is freed).
std::string read_message(const std::string &text, Limits l = {}) {
  // Starts with text so that a successful read has to clear the buffer; a message left untouched
  // would count as a failure below.
  char err[QUORL_MESSAGE_SIZE] = "stale";
  QuorlObject *o = quorl_object_create_within(text.data(), text.size(), l.bytes, l.values, l.depth, err);
  // Null and a message must go together: an object with a message, or null without one, is wrong
  // in either direction.
  EXPECT_EQ(o == nullptr, err[0] != '\0') << err;
  quorl_object_free(o);
  return err;
}

// The unformatted text of the value at keys, or "!" and the message.
std::string read_at(const QuorlObject *o, std::vector<const char *> keys) {
  char err[QUORL_MESSAGE_SIZE];
  // A marker value: the call has to overwrite it with 0 on failure and with the text length on
  // success.
  size_t length = 99;
  char *text = quorl_object_read(o, keys.data(), keys.size(), &length, err);
  if (!text) {
    EXPECT_EQ(length, 0u);
    // No JSON text begins with "!", so a failure cannot be mistaken for a value in the
    // comparisons.
    return std::string("!") + err;
  }
  EXPECT_EQ(err[0], '\0');
  std::string s(text, length);
  EXPECT_EQ(std::strlen(text), length);
  quorl_object_json_free(text);
  return s;
}

// A path without keys names the root, so this prints the complete object; tests use it to compare
// states.
std::string whole(const QuorlObject *o) { return read_at(o, {}); }

// Wraps inner in the given number of levels: "[", "]", 2 and "1" give [[1]]. If inner is itself a
// container, the total depth is one more than levels.
std::string nested(const char *open, const char *close, int levels, const char *inner) {
  std::string s;
  for (int i = 0; i < levels; i++) s += open;
  s += inner;
  for (int i = 0; i < levels; i++) s += close;
  return s;
}

TEST(ObjectRead, RefusalsAndAcceptances) {
  // The rows fix the exact message as well as the refusal, since several faults could apply to one
  // text. Integers are accepted up to 2^53 - 1 in size, where a double still tells neighbours
  // apart; 1e300 is refused because it is a whole number too, while 1e-300 is a fraction and
  // passes.
  static const struct {
    const char *name;
    // A std::string and not a C string, because the NUL row must carry its eighth byte: the text
    // before it is 7 bytes long and would be valid alone.
    std::string text;
    const char *message;  // "" when accepted
  } cases[] = {
      {"empty text", "", "E_LIMIT: missing or oversized JSON"},
      {"overlong form", "{\"a\":\"\xC0\x80\"}", "E_UTF8: invalid UTF-8 or NUL"},
      {"encoded surrogate", "{\"a\":\"\xED\xA0\x80\"}", "E_UTF8: invalid UTF-8 or NUL"},
      {"NUL byte", std::string("{\"a\":1}\0", 8), "E_UTF8: invalid UTF-8 or NUL"},
      {"form feed between tokens", "{\f\"a\":1}", "E_JSON: invalid whitespace"},
      {"vertical tab between tokens", "{\"a\":\v1}", "E_JSON: invalid whitespace"},
      {"vertical tab after a number", "{\"a\":1\v}", "E_JSON: invalid number suffix"},
      {"form feed in a string", "{\"a\":\"x\fy\"}", "E_JSON: unescaped control character"},
      {"line feed in a string", "{\"a\":\"x\ny\"}", "E_JSON: unescaped control character"},
      {"JSON whitespace", " \t\r\n{ \"a\" :\t1\r\n}\n", ""},
      {"leading zero", "{\"a\":01}", "E_JSON: invalid number suffix"},
      {"negative leading zero", "{\"a\":-01}", "E_JSON: invalid number suffix"},
      {"no fraction digits", "{\"a\":1.}", "E_JSON: missing fraction digits"},
      {"no integer part", "{\"a\":.5}", "E_JSON: invalid JSON"},
      {"no exponent digits", "{\"a\":1e}", "E_JSON: missing exponent digits"},
      {"signed exponent without digits", "{\"a\":2E+}", "E_JSON: missing exponent digits"},
      {"minus without digit", "{\"a\":-x}", "E_JSON: invalid number"},
      {"minus at the end", "{\"a\":-", "E_JSON: invalid number"},
      {"letter after number", "{\"a\":12x}", "E_JSON: invalid number suffix"},
      {"hexadecimal", "{\"a\":0x10}", "E_JSON: invalid number suffix"},
      {"plus sign", "{\"a\":+1}", "E_JSON: invalid JSON"},
      {"good numbers", "{\"a\":0,\"b\":-0,\"c\":1.5e-3,\"d\":2E+8,\"e\":[1,2]}", ""},
      {"escaped U+0000", "{\"a\":\"x\\u0000y\"}", "E_STRING: U+0000 is unsupported"},
      {"escaped U+0001", "{\"a\":\"x\\u0001y\"}", ""},
      {"escaped backslash before u0000", "{\"a\":\"\\\\u0000\"}", ""},
      {"escaped quote keeps the string open", "{\"a\":\"\\\"}\"}", ""},
      {"closing without opening", "{}}", "E_JSON: unmatched closing delimiter"},
      {"lone bracket", "]", "E_JSON: unmatched closing delimiter"},
      {"missing value", "{\"a\":}", "E_JSON: invalid JSON"},
      {"text after the value", "{} x", "E_JSON: invalid JSON"},
      {"two values", "{}{}", "E_JSON: invalid JSON"},
      {"unterminated", "{\"a\":1", "E_JSON: invalid JSON"},
      {"root array", "[1]", "E_TYPE: root must be an object"},
      {"root string", "\"x\"", "E_TYPE: root must be an object"},
      {"largest safe integer", "{\"a\":9007199254740991,\"b\":-9007199254740991}", ""},
      {"2^53", "{\"a\":9007199254740992}", "E_NUMBER: nonfinite or unsafe integer; use a string for int64"},
      {"-2^53", "{\"a\":-9007199254740992}", "E_NUMBER: nonfinite or unsafe integer; use a string for int64"},
      {"1e300", "{\"a\":1e300}", "E_NUMBER: nonfinite or unsafe integer; use a string for int64"},
      {"overflows to infinity", "{\"a\":1e400}", "E_NUMBER: nonfinite or unsafe integer; use a string for int64"},
      {"fractions", "{\"a\":0.5,\"b\":123.25,\"c\":1e-300}", ""},
      {"duplicate member", "{\"a\":1,\"a\":2}", "E_KEY: duplicate object member"},
      {"duplicate differing in case only", "{\"a\":1,\"A\":2}", ""},
      {"same name in two objects", "{\"x\":{\"a\":1},\"y\":{\"a\":1}}", ""},
      {"duplicate in a nested object", "{\"x\":[{\"a\":1,\"b\":2,\"a\":3}]}", "E_KEY: duplicate object member"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_message(c.text), c.message);
  }
}

TEST(ObjectRead, NullTextAndNestingBound) {
  char err[QUORL_MESSAGE_SIZE];
  // The stated length of 2 does not help a null text; it is refused with the same message as an
  // empty or oversized one.
  EXPECT_EQ(quorl_object_create(nullptr, 2, err), nullptr);
  EXPECT_STREQ(err, "E_LIMIT: missing or oversized JSON");
  // The values just outside the permitted depth setting of 1 to 80. The setting is refused
  // although the text "{}" is fine, and with a message different from that for a text nested too
  // deeply.
  for (unsigned depth : {0u, 81u}) {
    SCOPED_TRACE(depth);
    EXPECT_EQ(quorl_object_create_within("{}", 2, 100, 100, depth, err), nullptr);
    EXPECT_STREQ(err, "E_LIMIT: nesting bound");
  }
  Limits deepest{QUORL_OBJECT_DEFAULT_BYTES, QUORL_OBJECT_DEFAULT_VALUES, 80};
  // 79 wrappers and the inner {} make exactly 80 levels; the next line makes 81.
  EXPECT_EQ(read_message(nested("{\"a\":", "}", 79, "{}"), deepest), "");
  EXPECT_EQ(read_message(nested("{\"a\":", "}", 80, "{}"), deepest), "E_LIMIT: nesting depth");
}

TEST(ObjectRead, Limits) {
  // The rows come in pairs on either side of a limit. The value count includes the root: {"a":[1]}
  // has the object, the array and the number, so 3. Depth counts containers and not scalars, so
  // numbers inside the sixteenth level pass. Size is checked on the printed form too: {"a":1e-7}
  // is 10 bytes as input and 11 when printed.
  static const struct {
    const char *name;
    std::string text;
    Limits limits;
    const char *message;
  } cases[] = {
      {"text at the byte limit", "{\"a\":1}", {7, 100, 16}, ""},
      {"one byte over", "{\"a\":1} ", {7, 100, 16}, "E_LIMIT: missing or oversized JSON"},
      {"values at the limit", "{\"a\":[1]}", {100, 3, 16}, ""},
      {"one value over", "{\"a\":[1,2]}", {100, 3, 16}, "E_LIMIT: node count"},
      {"sixteen objects", nested("{\"a\":", "}", 15, "{}"), {}, ""},
      {"seventeen objects", nested("{\"a\":", "}", 16, "{}"), {}, "E_LIMIT: nesting depth"},
      {"scalars in the deepest level", nested("{\"a\":", "}", 15, "[1,\"x\",true,null]"), {}, ""},
      {"seventeen arrays", "{\"a\":" + nested("[", "]", 16, "") + "}", {}, "E_LIMIT: nesting depth"},
      // Printed as 1e-07: one byte longer than the text.
      {"re-serialised size", "{\"a\":1e-7}", {10, 100, 16}, "E_LIMIT: serialized JSON size"},
      {"re-serialised size with room", "{\"a\":1e-7}", {11, 100, 16}, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_message(c.text, c.limits), c.message);
  }
}

// The walk visits members in order and, at each member, looks for a later member of the same
// name before walking its value; the first failure in that order is the one reported.
TEST(ObjectRead, FirstFailureFollowsDocumentOrder) {
  const char *unsafe = "E_NUMBER: nonfinite or unsafe integer; use a string for int64";
  const char *dup = "E_KEY: duplicate object member";
  std::string many;  // ten distinct members: large enough for the hashed search
  // The values are harmless and the text ends in a comma, so each row can append the members it is
  // about.
  for (int i = 0; i < 10; i++) many += "\"k" + std::to_string(i) + "\":0,";
  // In the k3 row the duplicate wins although 1e300 stands before the repeat: the search made at
  // the first k3 looks ahead to the end of the object, and the walk meets that k3 before it
  // reaches y.
  static const struct {
    const char *name;
    std::string text;
    const char *message;
  } cases[] = {
      {"bad value before a later duplicate pair", "{\"y\":1e300,\"z\":1,\"z\":2}", unsafe},
      {"duplicate found before its own bad value", "{\"z\":1e300,\"z\":2}", dup},
      {"many: bad value before a duplicate pair", "{" + many + "\"y\":1e300,\"z\":1,\"z\":2}", unsafe},
      {"many: early name repeated after a bad value", "{" + many + "\"y\":1e300,\"k3\":1}", dup},
      {"many: duplicate nested below a later member", "{" + many + "\"n\":{\"q\":1,\"q\":1},\"k0\":1}", dup},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_message(c.text), c.message);
  }
}

// A slow, plainly correct reading of the rule above, over flat objects: compare every member
// with the later ones, then look at its value.
std::string reference_flat(const std::vector<std::pair<std::string, bool>> &members) {
  // The bool marks a member whose value is unsafe. For b (unsafe), a, a the answer is the number
  // error, as b comes first; for a (unsafe), a it is the duplicate error, as the name is searched
  // before the value is read.
  for (size_t i = 0; i < members.size(); i++) {
    // Starting after i is enough: a pair with an earlier member would have ended the function when
    // that member was visited.
    for (size_t j = i + 1; j < members.size(); j++)
      if (members[i].first == members[j].first) return "E_KEY: duplicate object member";
    if (members[i].second) return "E_NUMBER: nonfinite or unsafe integer; use a string for int64";
  }
  return "";
}

TEST(ObjectRead, DuplicateSearchMatchesPairwiseReference) {
  // A fixed seed makes each run of the test produce the same 400 texts.
  std::mt19937 rng(12345);
  for (int round = 0; round < 400; round++) {
    // Sizes from 1 to 40 fall on both sides of the point where the hashed search takes over, so
    // both ways of searching are compared with the reference.
    size_t count = 1 + rng() % 40;
    // Between 2 and 61 possible names. With 2 names, three members are certain to repeat one; with
    // 61, many objects have no duplicate at all.
    unsigned alphabet = 2 + rng() % 60;  // few names: many repeats; many names: few
    std::vector<std::pair<std::string, bool>> members;
    std::string text = "{";
    for (size_t i = 0; i < count; i++) {
      std::string key = "m";
      key += std::to_string(rng() % alphabet);
      // About one value in 25 is unsafe, so that either error can come first and some texts are
      // accepted.
      bool bad = rng() % 25 == 0;
      members.push_back({key, bad});
      if (i) text += ",";
      text += "\"" + key + "\":" + (bad ? "1e300" : "1");
    }
    text += "}";
    // Puts the generated text in the failure output, as the round number alone would not show what
    // was read.
    SCOPED_TRACE(text);
    EXPECT_EQ(read_message(text), reference_flat(members));
  }
}

TEST(ObjectRead, LargeObjectWithLateDuplicate) {
  // 20000 members through the hashed search; the repeat of member 5 at the end is found.
  std::string text = "{";
  // Ends with a comma so that each check below can add its own last member. The text is roughly
  // 378000 bytes long.
  for (int i = 0; i < 20000; i++) text += "\"member" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // Both the text and the number of members are beyond the default limits, which would refuse the
  // object before the duplicate search mattered.
  Limits big{1048576, 65536, 16};
  EXPECT_EQ(read_message(text + "\"last\":0}", big), "");
  // The first member5 is near the start and its repeat is at the very end, so the search must
  // cover the whole object and not just neighbours.
  EXPECT_EQ(read_message(text + "\"member5\":0}", big), "E_KEY: duplicate object member");
}

TEST(ObjectPath, Reading) {
  const std::string doc = "{\"a\":{\"b\":[1,{\"c\":\"x\"}],\"n\":null},\"s\":\"h\\u00e9\",\"A\":2}";
  char err[QUORL_MESSAGE_SIZE];
  QuorlObject *o = quorl_object_create(doc.data(), doc.size(), err);
  ASSERT_NE(o, nullptr) << err;
  // One key more than a path may have. The names are ordinary ones, so the refusal below is due to
  // the count.
  const char *seventeen[17];
  for (auto &k : seventeen) k = "a";
  // A missing name reports its position in the path, counted from 0. Steps work on objects only:
  // neither a string nor an array can be entered, and a null key gets the same message as those.
  static const struct {
    const char *name;
    std::vector<const char *> keys;
    const char *result;
  } cases[] = {
      {"whole object", {}, "{\"a\":{\"b\":[1,{\"c\":\"x\"}],\"n\":null},\"s\":\"h\xC3\xA9\",\"A\":2}"},
      {"one step", {"a"}, "{\"b\":[1,{\"c\":\"x\"}],\"n\":null}"},
      {"two steps", {"a", "b"}, "[1,{\"c\":\"x\"}]"},
      {"null member", {"a", "n"}, "null"},
      {"case-sensitive names", {"A"}, "2"},
      {"missing at index 0 (case differs)", {"S"}, "!E_PATH: missing member at index 0"},
      {"missing at index 1", {"a", "z"}, "!E_PATH: missing member at index 1"},
      {"step from a string", {"s", "x"}, "!E_PATH: expected object and member name"},
      {"step from an array", {"a", "b", "c"}, "!E_PATH: expected object and member name"},
      {"null key", {"a", nullptr}, "!E_PATH: expected object and member name"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_at(o, c.keys), c.result);
  }
  size_t length = 7;
  // The length is set to 0 on refusal, even though the path is rejected before the object is
  // searched.
  EXPECT_EQ(quorl_object_read(o, seventeen, 17, &length, err), nullptr);
  EXPECT_STREQ(err, "E_PATH: invalid object or key path");
  EXPECT_EQ(length, 0u);
  // A null key array is wrong when the count is 1; a null object is wrong even with no keys, as
  // the call after this one shows.
  EXPECT_EQ(quorl_object_read(o, nullptr, 1, &length, err), nullptr);
  EXPECT_STREQ(err, "E_PATH: invalid object or key path");
  EXPECT_EQ(quorl_object_read(nullptr, nullptr, 0, &length, err), nullptr);
  EXPECT_STREQ(err, "E_PATH: invalid object or key path");
  // Sixteen keys are allowed: the path fails on the data, not on its length.
  EXPECT_EQ(read_at(o, std::vector<const char *>(seventeen, seventeen + 16)), "!E_PATH: missing member at index 1");
  quorl_object_free(o);
  quorl_object_free(nullptr);
  quorl_object_json_free(nullptr);
}

// Numbers read and print with '.' under a locale whose decimal point is a comma, in a created
// object and in an updated one.
TEST(ObjectRead, NumbersIgnoreTheProcessLocale) {
  const char *chosen = nullptr;
  // Locale names differ between systems, so several are tried. A successful setlocale has already
  // switched the process, and the loop stops at the first one that works.
  for (const char *name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"})
    if ((chosen = std::setlocale(LC_ALL, name)) != nullptr) break;
  // The skip happens with the locale unchanged, since a failed setlocale alters nothing.
  if (!chosen) GTEST_SKIP() << "no locale with a decimal comma is installed";
  const std::string doc = "{\"a\":0.5,\"b\":[1.25e-3,-2.75]}";
  const std::string patch = "{\"c\":123.125}";
  char err[QUORL_MESSAGE_SIZE] = "";
  QuorlObject *o = quorl_object_create(doc.data(), doc.size(), err);
  // Results are collected into variables while the comma locale is active, and a failed create is
  // kept as "!" and its message, so that nothing returns from the test before the locale is reset.
  std::string created = o ? whole(o) : std::string("!") + err;
  int updated = o ? quorl_object_update(o, patch.data(), patch.size(), err) : 0;
  std::string merged = o ? whole(o) : std::string();
  // Looks at the stored double directly. Text alone could hide a reading fault that the printing
  // happened to match.
  double a = o ? cJSON_GetObjectItemCaseSensitive(quorl_object_tree(o), "a")->valuedouble : 0.0;
  // Back to the locale a C program starts with, before any check, so that later tests do not run
  // with a decimal comma.
  std::setlocale(LC_ALL, "C");
  quorl_object_free(o);
  EXPECT_EQ(created, "{\"a\":0.5,\"b\":[0.00125,-2.75]}");
  EXPECT_EQ(updated, 1) << err;
  EXPECT_EQ(merged, "{\"a\":0.5,\"b\":[0.00125,-2.75],\"c\":123.125}");
  EXPECT_EQ(a, 0.5);
}

// Holds a document with a nested object, an array and a scalar, the three kinds that a merge
// treats differently. err receives the message of the latest call.
class ObjectChange : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *doc = "{\"a\":{\"x\":1,\"y\":{\"z\":2}},\"list\":[1,2],\"s\":\"t\"}";
    object = quorl_object_create(doc, std::strlen(doc), err);
    ASSERT_NE(object, nullptr) << err;
  }
  void TearDown() override { quorl_object_free(object); }
  int update(const std::string &patch) { return quorl_object_update(object, patch.data(), patch.size(), err); }
  int replace(const std::string &text) { return quorl_object_replace(object, text.data(), text.size(), err); }
  QuorlObject *object = nullptr;
  char err[QUORL_MESSAGE_SIZE];
};

TEST_F(ObjectChange, UpdateMerges) {
  // Two objects under the same name are merged at any depth; in other cases the patch value takes
  // the place of the old one. A null in the patch is stored as null and does not remove the
  // member, unlike in JSON Merge Patch. Replaced members keep their position and new ones go to
  // the end.
  static const struct {
    const char *name;
    const char *patch;
    const char *result;
  } cases[] = {
      {"scalar replaces an object member", "{\"a\":1}", "{\"a\":1,\"list\":[1,2],\"s\":\"t\"}"},
      {"objects merge member by member", "{\"a\":{\"y\":{\"w\":3},\"x\":5}}",
       "{\"a\":{\"x\":5,\"y\":{\"z\":2,\"w\":3}},\"list\":[1,2],\"s\":\"t\"}"},
      {"null sets null", "{\"s\":null}", "{\"a\":{\"x\":1,\"y\":{\"z\":2}},\"list\":[1,2],\"s\":null}"},
      {"arrays are replaced whole", "{\"list\":[3]}", "{\"a\":{\"x\":1,\"y\":{\"z\":2}},\"list\":[3],\"s\":\"t\"}"},
      {"object replaces a scalar", "{\"s\":{\"k\":[]}}",
       "{\"a\":{\"x\":1,\"y\":{\"z\":2}},\"list\":[1,2],\"s\":{\"k\":[]}}"},
      {"new members come last", "{\"new\":true,\"a\":{\"q\":0}}",
       "{\"a\":{\"x\":1,\"y\":{\"z\":2},\"q\":0},\"list\":[1,2],\"s\":\"t\",\"new\":true}"},
      {"names are case-sensitive", "{\"S\":1}", "{\"a\":{\"x\":1,\"y\":{\"z\":2}},\"list\":[1,2],\"s\":\"t\",\"S\":1}"},
      {"empty patch", "{}", "{\"a\":{\"x\":1,\"y\":{\"z\":2}},\"list\":[1,2],\"s\":\"t\"}"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture methods are called by hand to give each row a fresh document; otherwise the
    // patches would pile up. The last object is freed by the framework's own TearDown.
    TearDown();
    SetUp();
    // A successful update must empty the message buffer, not just leave it as it was.
    strcpy(err, "stale");
    EXPECT_EQ(update(c.patch), 1) << err;
    EXPECT_STREQ(err, "");
    EXPECT_EQ(whole(object), c.result);
  }
}

TEST_F(ObjectChange, FailedChangesLeaveTheObject) {
  const std::string before = whole(object);
  std::string zeros = "0";
  // Makes 4000 zeros in all, counting the one that zeros starts with.
  for (int i = 1; i < 4000; i++) zeros += ",0";
  const std::string big_list = "{\"big\":[" + zeros + "]}";
  // use_update chooses the call, as both must give the same guarantee. The texts fail at different
  // stages: size, syntax, root type, duplicate names and number range.
  static const struct {
    const char *name;
    bool use_update;
    std::string text;
    const char *message;
  } cases[] = {
      {"update with invalid JSON", true, "{\"a\":", "E_JSON: invalid JSON"},
      {"update with a duplicate", true, "{\"a\":1,\"a\":2}", "E_KEY: duplicate object member"},
      {"update with a root array", true, "[]", "E_TYPE: root must be an object"},
      {"replace with an unsafe number", false, "{\"a\":1e300}",
       "E_NUMBER: nonfinite or unsafe integer; use a string for int64"},
      {"replace with an empty text", false, "", "E_LIMIT: missing or oversized JSON"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.use_update ? update(c.text) : replace(c.text), 0);
    EXPECT_STREQ(err, c.message);
    EXPECT_EQ(whole(object), before);
  }
  // The merged tree is validated again: each part within 4096 values, together not.
  ASSERT_EQ(replace(big_list), 1) << err;
  // big_list has 4002 values: the root, the array and 4000 numbers. The patch is as large, and
  // merging them would give 8003, so the limit is met only in the result.
  EXPECT_EQ(update("{\"more\":[" + zeros + "]}"), 0);
  EXPECT_STREQ(err, "E_LIMIT: node count");
  // The large object printed at its old length, so the second list was not kept.
  EXPECT_EQ(whole(object).size(), big_list.size());

  EXPECT_EQ(quorl_object_update(nullptr, "{}", 2, err), 0);
  EXPECT_STREQ(err, "E_OBJECT: missing object");
  EXPECT_EQ(quorl_object_replace(nullptr, "{}", 2, err), 0);
  EXPECT_STREQ(err, "E_OBJECT: missing object");
}

TEST_F(ObjectChange, MergedSizeIsChecked) {
  // Two halves of 40000 bytes each: every text is within 65536 bytes, the merged tree is not.
  std::string half(40000 - 10, 'x');
  // With the 8 bytes of braces, quotes, name and colon, this text is 39998 bytes; the merged one
  // would be 79995.
  ASSERT_EQ(replace("{\"p\":\"" + half + "\"}"), 1) << err;
  EXPECT_EQ(update("{\"q\":\"" + half + "\"}"), 0);
  EXPECT_STREQ(err, "E_LIMIT: serialized JSON size");
  // The refused member is absent, so the merge was not left half done in the object.
  EXPECT_EQ(read_at(object, {"q"}), "!E_PATH: missing member at index 0");
}

TEST_F(ObjectChange, ReplaceUsesDefaultLimits) {
  // An object read within a larger limit is replaced only within the default 65536 bytes.
  std::string text = "{\"p\":\"" + std::string(70000, 'y') + "\"}";
  // The limits given here serve this one read; the object does not carry them over to later
  // changes.
  QuorlObject *big = quorl_object_create_within(text.data(), text.size(), 1048576, 65536, 16, err);
  ASSERT_NE(big, nullptr) << err;
  // The same text that was just accepted is now too large, because replace takes no limits from
  // the caller.
  EXPECT_EQ(quorl_object_replace(big, text.data(), text.size(), err), 0);
  EXPECT_STREQ(err, "E_LIMIT: missing or oversized JSON");
  // The failed replace has left the object usable, and a small text is accepted.
  EXPECT_EQ(quorl_object_replace(big, "{\"k\":[]}", 8, err), 1) << err;
  EXPECT_EQ(whole(big), "{\"k\":[]}");
  quorl_object_free(big);
}

// cJSON's allocations fail from the nth on: every run must fail with a message of its own and
// leave the object as it was (and, under ASan, leak nothing).
int alloc_calls = 0;
// The number of the first allocation to fail, counted from 1; 0 turns failures off.
int alloc_fail_at = 0;
void *failing_malloc(size_t n) {
  // Calls are counted only while failures are on. The >= makes all later allocations fail as well,
  // so code that retries or carries on after a failure gets no memory either.
  if (alloc_fail_at > 0 && ++alloc_calls >= alloc_fail_at) return nullptr;
  return std::malloc(n);
}

TEST_F(ObjectChange, AllocationFailuresLeaveTheObject) {
  const std::string before = whole(object);
  // Touches many paths of the merge at once: a nested object, an array added inside it, a scalar
  // that becomes a string, an array that becomes an object and a new null member.
  const std::string patch = "{\"a\":{\"y\":{\"w\":[1,2]},\"x\":\"s\"},\"list\":{},\"new\":null}";
  const std::set<std::string> allowed = {
      "E_JSON: invalid JSON",  // cJSON reports a failed allocation as a failed parse
      "E_MEMORY: serialization failed", "E_MEMORY: update allocation failed", "E_MEMORY: update copy failed",
      "E_MEMORY: update failed"};
  std::set<std::string> seen;
  // With an allocator other than malloc, cJSON does not use realloc for growing its print buffer,
  // so those allocations pass through the counter too. Freeing stays std::free, which also suits
  // blocks made before the hooks were set.
  cJSON_Hooks hooks = {failing_malloc, std::free};
  bool succeeded = false;
  // Moves the failing allocation one place later each time until the update needs fewer than n
  // allocations and succeeds. The bound of 1000 keeps a fault from looping forever.
  for (int n = 1; n < 1000 && !succeeded; n++) {
    SCOPED_TRACE(n);
    cJSON_InitHooks(&hooks);
    alloc_calls = 0;
    alloc_fail_at = n;
    int ok = update(patch);
    // Failures are turned off and the normal allocator is restored before the checks, because
    // whole() prints through cJSON and would fail too.
    alloc_fail_at = 0;
    cJSON_InitHooks(nullptr);
    if (ok) {
      succeeded = true;
      EXPECT_EQ(whole(object), "{\"a\":{\"x\":\"s\",\"y\":{\"z\":2,\"w\":[1,2]}},\"list\":{},\"s\":\"t\",\"new\":null}");
      break;
    }
    // An unexpected or empty message fails here at the value of n that caused it.
    EXPECT_EQ(allowed.count(err), 1u) << err;
    seen.insert(err);
    EXPECT_EQ(whole(object), before);
  }
  // Without this, reaching the bound of 1000 with failures alone would go unnoticed.
  EXPECT_TRUE(succeeded);
  // Equality in both directions: no message outside the set, and each one in it must have
  // occurred. A change in the update's allocation steps that makes one of them unreachable will
  // therefore show up here.
  EXPECT_EQ(seen, allowed);

  // Reading prints through cJSON too.
  cJSON_InitHooks(&hooks);
  // The counter still holds the value from the last update and must start again, so that the first
  // allocation of the read is the one to fail.
  alloc_calls = 0;
  alloc_fail_at = 1;
  size_t length = 5;
  char *text = quorl_object_read(object, nullptr, 0, &length, err);
  alloc_fail_at = 0;
  cJSON_InitHooks(nullptr);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_STREQ(err, "E_MEMORY: read serialization failed");
}

}  // namespace
