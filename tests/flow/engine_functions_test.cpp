// Function and event lists: room, limit messages and what is appended; the capabilities
// description read back as JSON (member order, optional measure and range, validation).
#include <gtest/gtest.h>

#include <cJSON.h>

#include <cstring>
#include <string>
#include <vector>

#include "flow/engine_functions.h"
#include "flow/quorl_registry.h"

namespace {

// Checks the helpers that grow a host's function and event arrays in place, then the JSON text
// that describes a function list. The append tests pass an array, a count and a capacity, and look
// at all that a call may change: the return value, the message, the count and the entries around
// the insertion point. A refused append must leave the count and the entries they check as they
// were. The description tests build records with Function, parse the text with cJSON and compare
// members in order. This callback only completes the records; no test here runs a flow that would
// call it.
int callback(QuorlHostCall *) { return 1; }

// A pure function without parameters that returns a bool; the other fields are zeroed, and tests
// fill in what they need. The name is stored as a pointer, so it must outlive the record.
QuorlHostFunction Function(const char *name) {
  QuorlHostFunction f{};
  f.name = name;
  f.description = "does a thing";
  f.result_type = QUORL_TYPE_BOOL;
  f.effect = QUORL_EFFECT_PURE;
  f.callback = callback;
  return f;
}

// On success the buffer is left alone, unlike the append functions, which empty it. The limit is
// inclusive: 256 fits and 257 does not. A null buffer is accepted even when there is a message to
// give.
TEST(EngineFunctions, FitLeavesTheBufferOnSuccess) {
  char err[QUORL_MESSAGE_SIZE] = "stale";
  EXPECT_EQ(engine_functions_fit(0, err), 1);
  EXPECT_EQ(engine_functions_fit(256, err), 1);
  EXPECT_STREQ(err, "stale");
  EXPECT_EQ(engine_functions_fit(257, err), 0);
  EXPECT_STREQ(err, "E_LIMIT: 257 functions exceed the registry limit of 256");
  EXPECT_EQ(engine_functions_fit(257, nullptr), 0);
}

// The room is the smaller of the capacity and 256, and the message names whichever bound applied.
// With a capacity of 300, 250 + 10 = 260 is refused by the registry limit while 250 + 6 = 256 just
// fits. At a capacity of exactly 256 the registry is the one named. A count already past the room
// is refused even with nothing to add.
TEST(EngineFunctions, AppendRoom) {
  static const struct {
    const char *name;
    size_t count, capacity, n;
    const char *error;  // null when it fits
  } cases[] = {
      {"registry bounds the room", 250, 300, 10,
       "E_LIMIT: 250 functions and 10 more do not fit in 256 (the registry limit)"},
      {"host's array bounds the room", 250, 255, 10,
       "E_LIMIT: 250 functions and 10 more do not fit in 255 (the host's array)"},
      {"fills the registry exactly", 250, 300, 6, nullptr},
      {"capacity 256 is the registry's", 256, 256, 1,
       "E_LIMIT: 256 functions and 1 more do not fit in 256 (the registry limit)"},
      {"count already past the room", 257, 300, 0,
       "E_LIMIT: 257 functions and 0 more do not fit in 256 (the registry limit)"},
      {"nothing to add", 3, 3, 0, nullptr},
      {"empty host array", 0, 0, 1, "E_LIMIT: 0 functions and 1 more do not fit in 0 (the host's array)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The array really has 300 entries whatever capacity a row claims, so the checks can look
    // beyond the claimed end.
    std::vector<QuorlHostFunction> array(300, Function("old.one"));
    std::vector<QuorlHostFunction> additions(c.n, Function("new.one"));
    // The additions share one name, so each carries its own address as a mark that shows which
    // record landed in which slot.
    for (size_t i = 0; i < c.n; i++) additions[i].user_data = &additions[i];
    size_t count = c.count;
    char err[QUORL_MESSAGE_SIZE] = "stale";
    int ok = engine_functions_append(array.data(), &count, c.capacity, additions.data(), c.n, err);
    if (!c.error) {
      EXPECT_EQ(ok, 1);
      EXPECT_STREQ(err, "");
      ASSERT_EQ(count, c.count + c.n);
      for (size_t i = 0; i < c.n; i++) {
        EXPECT_EQ(array[c.count + i].user_data, &additions[i]);  // the record, as it was
        EXPECT_EQ(array[c.count + i].name, additions[i].name);   // the pointer, not a copy
      }
      // The slot just after the last addition must be untouched; for 250 + 6 that is index 256.
      if (c.count + c.n < array.size()) {
        EXPECT_STREQ(array[c.count + c.n].name, "old.one");
      }
    } else {
      EXPECT_EQ(ok, 0);
      EXPECT_STREQ(err, c.error);
      EXPECT_EQ(count, c.count);
      // All 300 entries are compared, so a refusal that had first copied the additions that fit
      // would show up here.
      for (const QuorlHostFunction &f : array) EXPECT_STREQ(f.name, "old.one");
    }
  }
}

// One pointer is missing at a time, and the three cases share one message.
TEST(EngineFunctions, AppendMissingArguments) {
  QuorlHostFunction array[4];
  QuorlHostFunction one = Function("a.b");
  size_t count = 0;
  char err[QUORL_MESSAGE_SIZE];
  const char *expected = "E_CONFIG: function list, count and additions are required";
  EXPECT_EQ(engine_functions_append(nullptr, &count, 4, &one, 1, err), 0);
  EXPECT_STREQ(err, expected);
  EXPECT_EQ(engine_functions_append(array, nullptr, 4, &one, 1, err), 0);
  EXPECT_STREQ(err, expected);
  EXPECT_EQ(engine_functions_append(array, &count, 4, nullptr, 1, err), 0);
  EXPECT_STREQ(err, expected);
  // Null additions are accepted when there are none to add. The count is still 0 afterwards, so
  // none of the refused calls changed it either.
  EXPECT_EQ(engine_functions_append(array, &count, 4, nullptr, 0, err), 1);
  EXPECT_STREQ(err, "");
  EXPECT_EQ(count, 0u);
}

// Only open and close are new, so 1 + 2 = 3 fills the capacity exactly. Counting the four
// additions as given would come to 5 and be refused.
TEST(EngineEvents, AppendsEachNewNameOnce) {
  const char *array[8] = {"tap"};
  size_t count = 1;
  char err[QUORL_MESSAGE_SIZE] = "stale";
  const char *additions[] = {"open", "tap", "open", "close"};
  ASSERT_EQ(engine_events_append(array, &count, 3, additions, 4, err), 1) << err;
  EXPECT_STREQ(err, "");
  ASSERT_EQ(count, 3u);
  EXPECT_STREQ(array[0], "tap");
  // The list keeps the caller's pointers, so the event names must outlive it. For the repeated
  // open, the first occurrence is the one stored.
  EXPECT_EQ(array[1], additions[0]);  // the pointers are stored
  EXPECT_EQ(array[2], additions[3]);
  // Names compare byte for byte, so a copy of a present name is not new.
  std::string copy = "close";
  // The same bytes at another address. The list is already full, yet the call succeeds because a
  // name already present needs no room.
  const char *again[] = {copy.c_str()};
  EXPECT_EQ(engine_events_append(array, &count, 3, again, 1, err), 1);
  EXPECT_EQ(count, 3u);
}

// The names are checked before anything is stored: a and b are valid and come before the empty
// name at index 2, yet neither is added. In the third row a counts once and tap is already
// present, so 2 names are new and 1 + 2 = 3 exceeds the capacity of 2.
TEST(EngineEvents, Refusals) {
  static const struct {
    const char *name;
    size_t count, capacity;
    std::vector<const char *> additions;
    const char *error;
  } cases[] = {
      {"empty name at index 2", 1, 8, {"a", "b", "", "c"}, "E_CONFIG: event 2 has no name"},
      {"null name at index 0", 1, 8, {nullptr}, "E_CONFIG: event 0 has no name"},
      {"new names do not fit", 1, 2, {"a", "b", "a", "tap"},
       "E_LIMIT: 1 events and 2 more do not fit in 2 (the host's array)"},
      {"count past capacity with nothing to add", 3, 2, {},
       "E_LIMIT: 3 events and 0 more do not fit in 2 (the host's array)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // When the count is 1, x and y lie beyond the list and act as markers: a write to slot 1 would
    // replace x. In the last row they are entries themselves, as the count is 3.
    const char *array[8] = {"tap", "x", "y"};
    size_t count = c.count;
    char err[QUORL_MESSAGE_SIZE];
    EXPECT_EQ(engine_events_append(array, &count, c.capacity, c.additions.data(), c.additions.size(), err), 0);
    EXPECT_STREQ(err, c.error);
    EXPECT_EQ(count, c.count);
    EXPECT_STREQ(array[1], "x");
  }
  const char *array[2];
  size_t count = 0;
  char err[QUORL_MESSAGE_SIZE];
  const char *expected = "E_CONFIG: event list, count and additions are required";
  // The unfilled array also serves as a non-null additions pointer; with a length of 0, none of
  // its entries is an addition.
  EXPECT_EQ(engine_events_append(nullptr, &count, 2, array, 0, err), 0);
  EXPECT_STREQ(err, expected);
  EXPECT_EQ(engine_events_append(array, nullptr, 2, array, 0, err), 0);
  EXPECT_STREQ(err, expected);
  // Null additions are refused only when the length says there are some; with length 0, two lines
  // down, the call succeeds.
  EXPECT_EQ(engine_events_append(array, &count, 2, nullptr, 1, err), 0);
  EXPECT_STREQ(err, expected);
  EXPECT_EQ(engine_events_append(array, &count, 2, nullptr, 0, err), 1);
}

// Owns a parsed description.
struct Parsed {
  cJSON *root = nullptr;
  // Also runs when an ASSERT leaves the test early, and cJSON_Delete accepts the null of a failed
  // parse. A copy would delete the same tree twice, so this must not be copied.
  ~Parsed() { cJSON_Delete(root); }
};

// cJSON links members in the order of the text, so the result shows order as well as presence. A
// null object gives an empty list, so a missing member fails the comparison instead of crashing.
// Array elements have no key, so pass only objects.
std::vector<std::string> MemberNames(const cJSON *object) {
  std::vector<std::string> names;
  for (const cJSON *m = object ? object->child : nullptr; m; m = m->next) names.push_back(m->string);
  return names;
}

// The three functions cover between them the three effects and the four combinations of measure
// and range: measure only, range only, both, and neither.
TEST(EngineCapabilities, DescribesEveryFunctionInOrder) {
  QuorlHostFunction move = Function("pen.move");
  move.description = "Moves the pen";
  move.parameter_count = 3;
  move.parameter_names[0] = "x";
  move.parameter_names[1] = "speed";
  move.parameter_names[2] = "label";
  move.parameter_types[0] = QUORL_TYPE_NUMBER;
  move.parameter_types[1] = QUORL_TYPE_NUMBER;
  move.parameter_types[2] = QUORL_TYPE_STRING;
  move.domains[0] = QuorlHostDomain{"px", 0.0, 0.0};       // measure, no domain
  move.domains[1] = QuorlHostDomain{nullptr, 0.0, 1000.0};  // domain, no measure
  move.result_type = QUORL_TYPE_INT64;
  move.effect = QUORL_EFFECT_WRITES;
  QuorlHostFunction fraction = Function("pen.alpha");
  fraction.parameter_count = 1;
  fraction.parameter_names[0] = "a";
  fraction.parameter_types[0] = QUORL_TYPE_NUMBER;
  // 0.1 has no exact binary form, so it tests whether enough digits are written; 0.25 is exact.
  fraction.domains[0] = QuorlHostDomain{"unit", 0.1, 0.25};
  fraction.result_type = QUORL_TYPE_NUMBER;
  fraction.effect = QUORL_EFFECT_READS;
  // Keeps the bool result and pure effect set by Function, which are the values not used by the
  // other two.
  QuorlHostFunction flag = Function("pen.down");
  flag.parameter_count = 1;
  flag.parameter_names[0] = "on";
  flag.parameter_types[0] = QUORL_TYPE_BOOL;
  const QuorlHostFunction list[] = {move, fraction, flag};

  char err[QUORL_MESSAGE_SIZE] = "stale";
  char *text = engine_capabilities_describe(list, 3, err);
  ASSERT_NE(text, nullptr) << err;
  EXPECT_STREQ(err, "");
  EXPECT_NE(std::strstr(text, R"("range":[0,1000])"), nullptr) << text;  // integers as integers
  EXPECT_EQ(std::strchr(text, '\n'), nullptr);                           // unformatted
  Parsed p;
  // The last argument makes cJSON reject any text that follows the JSON value.
  p.root = cJSON_ParseWithOpts(text, nullptr, 1);
  // cJSON copies the strings it parses, so the text can go now, before an assertion could leave
  // the test and leak it.
  engine_capabilities_free(text);
  ASSERT_NE(p.root, nullptr);
  EXPECT_EQ(MemberNames(p.root), (std::vector<std::string>{"verbs", "count"}));
  EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(p.root, "count")->valuedouble, 3.0);
  const cJSON *verbs = cJSON_GetObjectItemCaseSensitive(p.root, "verbs");
  // This is the order of the list and not the alphabetical one, in which pen.alpha would come
  // first.
  EXPECT_EQ(MemberNames(verbs), (std::vector<std::string>{"pen.move", "pen.alpha", "pen.down"}));

  const cJSON *m = cJSON_GetObjectItemCaseSensitive(verbs, "pen.move");
  EXPECT_EQ(MemberNames(m), (std::vector<std::string>{"args", "summary", "result", "effect"}));
  EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(m, "summary")->valuestring, "Moves the pen");
  EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(m, "result")->valuestring, "int64");
  EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(m, "effect")->valuestring, "write");
  const cJSON *args = cJSON_GetObjectItemCaseSensitive(m, "args");
  ASSERT_EQ(cJSON_GetArraySize(args), 3);
  const cJSON *x = cJSON_GetArrayItem(args, 0);
  // Bounds of 0 and 0 count as no domain, so there is no range member at all, rather than a range
  // of [0,0].
  EXPECT_EQ(MemberNames(x), (std::vector<std::string>{"name", "type", "measure"}));
  EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(x, "measure")->valuestring, "px");
  const cJSON *speed = cJSON_GetArrayItem(args, 1);
  // A null measure is likewise left out and not written as null.
  EXPECT_EQ(MemberNames(speed), (std::vector<std::string>{"name", "type", "range"}));
  EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(speed, "name")->valuestring, "speed");
  EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(speed, "type")->valuestring, "number");
  const cJSON *label = cJSON_GetArrayItem(args, 2);
  EXPECT_EQ(MemberNames(label), (std::vector<std::string>{"name", "type"}));
  EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(label, "type")->valuestring, "string");

  const cJSON *a = cJSON_GetObjectItemCaseSensitive(verbs, "pen.alpha");
  EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(a, "effect")->valuestring, "read");
  EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(a, "result")->valuestring, "number");
  const cJSON *alpha = cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(a, "args"), 0);
  EXPECT_EQ(MemberNames(alpha), (std::vector<std::string>{"name", "type", "measure", "range"}));
  const cJSON *range = cJSON_GetObjectItemCaseSensitive(alpha, "range");
  ASSERT_EQ(cJSON_GetArraySize(range), 2);
  // Compared exactly, with no tolerance: the parsed value must be the very double that was given.
  EXPECT_EQ(cJSON_GetArrayItem(range, 0)->valuedouble, 0.1);  // round-trips
  EXPECT_EQ(cJSON_GetArrayItem(range, 1)->valuedouble, 0.25);

  const cJSON *d = cJSON_GetObjectItemCaseSensitive(verbs, "pen.down");
  EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(d, "effect")->valuestring, "pure");
  EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(d, "args"), 0), "type")->valuestring,
               "bool");
}

// A null list is valid when the count is 0. Comparing the whole text also fixes the member order
// and the absence of spaces.
TEST(EngineCapabilities, EmptyList) {
  char err[QUORL_MESSAGE_SIZE];
  char *text = engine_capabilities_describe(nullptr, 0, err);
  ASSERT_NE(text, nullptr) << err;
  EXPECT_STREQ(text, R"({"verbs":{},"count":0})");
  engine_capabilities_free(text);
  engine_capabilities_free(nullptr);
}

TEST(EngineCapabilities, InvalidListGivesTheRegistryMessage) {
  // The first function is valid, so this shows that one refused name rejects the whole list.
  const QuorlHostFunction list[] = {Function("pen.move"), Function("math.fast")};
  char expected[QUORL_MESSAGE_SIZE];
  // Preparing the registry directly from the same list gives the expected message, so the
  // comparison below holds whatever its exact wording.
  QuorlHostRegistry *r = quorl_host_registry_prepare(list, 2, expected);
  ASSERT_EQ(r, nullptr);
  ASSERT_NE(expected[0], '\0');
  char err[QUORL_MESSAGE_SIZE];
  EXPECT_EQ(engine_capabilities_describe(list, 2, err), nullptr);
  EXPECT_STREQ(err, expected);
  EXPECT_NE(std::strstr(err, "E_RESERVED"), nullptr) << err;
  // These records also share one name, yet the message is about the limit, so the size of the list
  // is judged before repeated names are.
  std::vector<QuorlHostFunction> many(257, Function("pen.move"));
  EXPECT_EQ(engine_capabilities_describe(many.data(), many.size(), err), nullptr);
  EXPECT_NE(std::strstr(err, "E_LIMIT"), nullptr) << err;
}

}  // namespace
