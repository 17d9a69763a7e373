// The host-function registry: descriptor refusals with their exact texts, reserved namespaces,
// all-or-nothing registration, room, prepare, freeze, binding with its contract comparison,
// lookups through base and bound registries, and reference counting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "flow/quorl_registry.h"

namespace {

// Callbacks are compared by address in these tests, and no test body calls one. Two functions with
// different results let an assertion tell which of them an entry carries.
int callback_a(QuorlHostCall *) { return 1; }
int callback_b(QuorlHostCall *) { return 2; }

// A valid pure function "fam.name" taking (count int64 in "px" 0..100, label string) -> bool.
QuorlHostFunction Valid(const char *name = "fam.name") {
  // Value-initialisation clears the slots past the two parameters. Tests depend on that: an unused
  // slot has no name, type or measure, and its bounds are equal (0 and 0), which counts as no
  // domain. The name pointer is stored as given, so the caller's text must stay alive until the
  // descriptor has been used.
  QuorlHostFunction f{};
  f.name = name;
  // The three escaped bytes are one UTF-8 character, so a description with non-ASCII text goes
  // through the accepted path too.
  f.description = "Counts things \xE2\x80\x94 quickly.";
  f.parameter_count = 2;
  f.parameter_names[0] = "count";
  f.parameter_names[1] = "label";
  f.parameter_types[0] = QUORL_TYPE_INT64;
  f.parameter_types[1] = QUORL_TYPE_STRING;
  f.result_type = QUORL_TYPE_BOOL;
  f.effect = QUORL_EFFECT_PURE;
  f.callback = callback_a;
  // Slot 0 is the int64 parameter. Slot 1 is a string and must stay without a measure or range, or
  // the whole descriptor is refused.
  f.domains[0] = QuorlHostDomain{"px", 0.0, 100.0};
  return f;
}

// Owns registries made in a test and releases them at the end.
class Registry : public ::testing::Test {
 protected:
  // The order of release is free: a base registry usually comes before its bound registry in the
  // list, and its storage stays until the bound one drops its own reference.
  void TearDown() override {
    for (QuorlHostRegistry *r : owned_) quorl_host_registry_free(r);
  }
  // Takes over one reference and returns its argument, so it can wrap the call that made the
  // registry. Null is ignored, which lets a failed creation reach the assertion that follows. A
  // registry handed over here must not also be freed by the test, unless the test retained it
  // again.
  QuorlHostRegistry *Keep(QuorlHostRegistry *r) {
    if (r) owned_.push_back(r);
    return r;
  }
  // Gives an empty registry that still accepts functions. The check is an EXPECT because the fatal
  // ASSERT form can be used only in functions that return void.
  QuorlHostRegistry *Fresh() {
    QuorlHostRegistry *r = Keep(quorl_host_registry_create());
    EXPECT_NE(r, nullptr);
    return r;
  }
  // A frozen registry of the given descriptors; fails the test when refused.
  QuorlHostRegistry *Frozen(const std::vector<QuorlHostFunction> &fs) {
    // A local buffer leaves err_ untouched, so setting up a registry cannot change the text a test
    // is about to check.
    char err[QUORL_MESSAGE_SIZE];
    QuorlHostRegistry *r = Keep(quorl_host_registry_prepare(fs.data(), fs.size(), err));
    EXPECT_NE(r, nullptr) << err;
    return r;
  }
  std::vector<QuorlHostRegistry *> owned_;
  // Starts with text in it so that a call that succeeds without clearing the buffer is noticed
  // when a test expects "".
  char err_[QUORL_MESSAGE_SIZE] = "stale";
};

// Each case edits one valid descriptor, registers it alone and compares the complete error text.
// Cases with two faults fix the order of the checks: the general signature first, then the
// reserved name, then the parameters.
TEST_F(Registry, DescriptorRefusals) {
  // Each limit is tested from both sides: 64 bytes pass and 65 fail for a name, 512 and 513 for a
  // description, 32 and 33 for a measure. The lambdas capture these strings by reference and put
  // their c_str() pointers in the descriptor, so they have to outlive the loop at the end of the
  // test.
  const std::string long_name(65, 'n');
  const std::string longest_name(64, 'n');
  const std::string long_description(513, 'd');
  const std::string longest_description(512, 'd');
  const std::string long_measure(33, 'm');
  const std::string longest_measure(32, 'm');
  const double nan = std::nan("");
  static const char *const kSignature =
      "E_SIGNATURE /registry: invalid name, description, types, callback or effect";
  const struct {
    const char *name;
    // A std::function is needed because some edits capture the long strings or the NaN, and a
    // plain function pointer cannot hold a capturing lambda.
    std::function<void(QuorlHostFunction &)> edit;
    std::string error;  // "" when accepted
  } cases[] = {
      {"valid", [](QuorlHostFunction &) {}, ""},
      {"64-byte name", [&](QuorlHostFunction &f) { f.name = longest_name.c_str(); }, ""},
      {"every name character", [](QuorlHostFunction &f) { f.name = "Az09._-x"; }, ""},
      {"512-byte description",
       [&](QuorlHostFunction &f) { f.description = longest_description.c_str(); }, ""},
      {"empty description", [](QuorlHostFunction &f) { f.description = ""; }, ""},
      {"null name", [](QuorlHostFunction &f) { f.name = nullptr; }, kSignature},
      {"empty name", [](QuorlHostFunction &f) { f.name = ""; }, kSignature},
      {"65-byte name", [&](QuorlHostFunction &f) { f.name = long_name.c_str(); }, kSignature},
      {"blank in name", [](QuorlHostFunction &f) { f.name = "fam name"; }, kSignature},
      {"slash in name", [](QuorlHostFunction &f) { f.name = "fam/name"; }, kSignature},
      {"null description", [](QuorlHostFunction &f) { f.description = nullptr; }, kSignature},
      {"513-byte description",
       [&](QuorlHostFunction &f) { f.description = long_description.c_str(); }, kSignature},
      {"description not UTF-8", [](QuorlHostFunction &f) { f.description = "bad \xC0\x80"; },
       kSignature},
      {"six parameters", [](QuorlHostFunction &f) { f.parameter_count = 6; }, kSignature},
      {"result type 0", [](QuorlHostFunction &f) { f.result_type = 0; }, kSignature},
      {"result type 5", [](QuorlHostFunction &f) { f.result_type = 5; }, kSignature},
      {"no callback", [](QuorlHostFunction &f) { f.callback = nullptr; }, kSignature},
      {"effect 3", [](QuorlHostFunction &f) { f.effect = 3; }, kSignature},
      {"signature fault before reserved name",
       [](QuorlHostFunction &f) {
         // The name alone would give E_RESERVED. Getting the signature text instead shows that the
         // missing callback is reported first.
         f.name = "math.add";
         f.callback = nullptr;
       },
       kSignature},
      {"reserved before parameter fault",
       [](QuorlHostFunction &f) {
         // Type 0 alone would give the parameter error, so this result places the reserved-name
         // check before the parameter checks.
         f.name = "format.width";
         f.parameter_types[0] = 0;
       },
       "E_RESERVED /registry: format.width"},
      {"fifth parameter type 0",
       [](QuorlHostFunction &f) {
         // Slots 2 and 3 get distinct names and a valid type, which leaves the type of slot 4 as
         // the sole fault. This shows that the check reaches the fifth and last parameter.
         f.parameter_count = 5;
         f.parameter_names[2] = "c";
         f.parameter_names[3] = "d";
         f.parameter_names[4] = "e";
         f.parameter_types[2] = f.parameter_types[3] = QUORL_TYPE_NUMBER;
         f.parameter_types[4] = 0;
       },
       "E_SIGNATURE /registry: invalid parameter name/type"},
      {"null parameter name", [](QuorlHostFunction &f) { f.parameter_names[1] = nullptr; },
       "E_SIGNATURE /registry: invalid parameter name/type"},
      {"parameter name with colon", [](QuorlHostFunction &f) { f.parameter_names[1] = "a:b"; },
       "E_SIGNATURE /registry: invalid parameter name/type"},
      {"repeated parameter name", [](QuorlHostFunction &f) { f.parameter_names[1] = "count"; },
       "E_DUPLICATE /registry: parameter name"},
      {"empty measure", [](QuorlHostFunction &f) { f.domains[0].measure = ""; },
       "E_SIGNATURE /registry: a measure is a short identifier"},
      {"33-byte measure", [&](QuorlHostFunction &f) { f.domains[0].measure = long_measure.c_str(); },
       "E_SIGNATURE /registry: a measure is a short identifier"},
      {"32-byte measure",
       [&](QuorlHostFunction &f) { f.domains[0].measure = longest_measure.c_str(); }, ""},
      {"measure on a string",
       [](QuorlHostFunction &f) { f.domains[1] = QuorlHostDomain{"px", 3.0, 3.0}; },
       "E_SIGNATURE /registry: only a number argument has a measure or a domain"},
      {"domain on a bool",
       [](QuorlHostFunction &f) {
         f.parameter_types[1] = QUORL_TYPE_BOOL;
         // A slot without a measure still has a domain when its bounds differ, as 0 and 1 do here.
         // Without a measure and with equal bounds, such as 7 and 7 in a later case, it counts as
         // empty.
         f.domains[1] = QuorlHostDomain{nullptr, 0.0, 1.0};
       },
       "E_SIGNATURE /registry: only a number argument has a measure or a domain"},
      {"unit without range on int64",
       [](QuorlHostFunction &f) { f.domains[0] = QuorlHostDomain{"px", 4.0, 4.0}; }, ""},
      {"domain on a number",
       [](QuorlHostFunction &f) {
         // The replaced domain has no measure, so this also shows that a range may stand alone and
         // may have negative and fractional bounds.
         f.parameter_types[0] = QUORL_TYPE_NUMBER;
         f.domains[0] = QuorlHostDomain{nullptr, -1.5, 1.5};
       },
       ""},
      {"domain high to low",
       [](QuorlHostFunction &f) { f.domains[0] = QuorlHostDomain{nullptr, 2.0, 1.0}; },
       "E_SIGNATURE /registry: a domain runs low to high"},
      {"domain with NaN bound",
       [nan](QuorlHostFunction &f) { f.domains[0] = QuorlHostDomain{nullptr, 0.0, nan}; },
       "E_SIGNATURE /registry: a domain runs low to high"},
      {"measure in an unused slot",
       [](QuorlHostFunction &f) { f.domains[2].measure = "px"; },
       "E_SIGNATURE /registry: a domain for an argument this function does not take"},
      {"domain in the last unused slot",
       [](QuorlHostFunction &f) { f.domains[4] = QuorlHostDomain{nullptr, 0.0, 1.0}; },
       "E_SIGNATURE /registry: a domain for an argument this function does not take"},
      {"equal bounds in an unused slot",
       [](QuorlHostFunction &f) { f.domains[3] = QuorlHostDomain{nullptr, 7.0, 7.0}; }, ""},
      {"garbage names and types in unused slots",
       [](QuorlHostFunction &f) {
         // Names and types past parameter_count are not examined: an invalid name, a repeat of
         // "count" and unknown types all pass. Domains differ, since a measure or a real range in
         // an unused slot is refused.
         f.parameter_names[2] = "not an identifier!";
         f.parameter_names[3] = "count";
         f.parameter_types[2] = 99;
         f.parameter_types[4] = 7;
       },
       ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A new registry for each case keeps the cases independent. The name "fam.name" would
    // otherwise be a duplicate from the second accepted case on, and the final count could not be
    // a plain 0 or 1.
    QuorlHostRegistry *r = Fresh();
    QuorlHostFunction f = Valid();
    c.edit(f);
    // Refilled before each call, so the "" expected on success proves that this call cleared the
    // buffer.
    std::strcpy(err_, "stale");
    int ok = quorl_host_register_many(r, &f, 1, err_);
    EXPECT_EQ(ok, c.error.empty() ? 1 : 0);
    EXPECT_EQ(std::string(err_), c.error);
    // The count is checked as well as the result, so a refused descriptor that was stored anyway
    // would fail here.
    EXPECT_EQ(quorl_host_function_count(r), c.error.empty() ? 1u : 0u);
  }
}

// A family is reserved as a complete name or when a dot follows it: "math" and "math.add" are
// refused, while "mathx.y" and "math_x" pass. The match is case-sensitive and starts at the first
// character, so "Math.add" and "my.math" are free.
TEST_F(Registry, ReservedNamespaces) {
  static const struct {
    const char *name;
    bool reserved;
  } cases[] = {
      {"math", true},          {"math.add", true},     {"compare.eq", true},
      {"string", true},        {"string.length", true}, {"convert.to", true},
      {"format", true},        {"format.width", true}, {"number", true},
      {"number.parse", true},  {"mathx.y", false},     {"numbers.z", false},
      {"Math.add", false},     {"my.math", false},     {"logic.xor", false},
      {"logic.and", false},    {"math_x", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QuorlHostRegistry *r = Fresh();
    QuorlHostFunction f = Valid(c.name);
    EXPECT_EQ(quorl_host_register_many(r, &f, 1, err_), c.reserved ? 0 : 1);
    EXPECT_EQ(std::string(err_), c.reserved ? std::string("E_RESERVED /registry: ") + c.name : "");
  }
}

// The texts are writable arrays instead of literals because the test overwrites them after
// registration. An entry that had kept the caller's pointers would then show the overwritten text.
TEST_F(Registry, EntriesOwnTheirStrings) {
  QuorlHostRegistry *r = Fresh();
  char name[] = "fam.copy";
  char description[] = "kept";
  char p0[] = "first";
  char p1[] = "second";
  char measure[] = "pt";
  int user = 0;
  QuorlHostFunction f = Valid();
  f.name = name;
  f.description = description;
  f.parameter_names[0] = p0;
  f.parameter_names[1] = p1;
  // Slot 2 lies past the two parameters. The leftover name and type are accepted, and the stored
  // entry must not carry them along.
  f.parameter_names[2] = "ignored";
  f.parameter_types[2] = 9;
  f.domains[0].measure = measure;
  f.user_data = &user;
  f.effect = QUORL_EFFECT_WRITES;
  ASSERT_EQ(quorl_host_register_many(r, &f, 1, err_), 1) << err_;
  // The caller's texts may change or go away after the call.
  std::memset(name, 'X', sizeof name - 1);
  // The size minus one spares the terminating zero. A borrowed pointer would then read as a row of
  // X and fail the comparison, instead of running past the array.
  std::memset(description, 'X', sizeof description - 1);
  std::memset(p0, 'X', sizeof p0 - 1);
  std::memset(p1, 'X', sizeof p1 - 1);
  std::memset(measure, 'X', sizeof measure - 1);
  // Starts at a value that is not the expected effect, so the check below proves that the call
  // wrote it.
  int effect = -1;
  const QuorlHostFunction *e = quorl_host_function(r, 0, &effect);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(effect, static_cast<int>(QUORL_EFFECT_WRITES));
  EXPECT_STREQ(e->name, "fam.copy");
  EXPECT_STREQ(e->description, "kept");
  EXPECT_STREQ(e->parameter_names[0], "first");
  EXPECT_STREQ(e->parameter_names[1], "second");
  // The stored entry has cleared slots past the count: the name "ignored" reads back as null and
  // type 9 as 0.
  EXPECT_EQ(e->parameter_names[2], nullptr);
  EXPECT_EQ(e->parameter_types[2], 0u);
  EXPECT_EQ(e->parameter_names[4], nullptr);
  EXPECT_EQ(e->parameter_types[1], QUORL_TYPE_STRING);
  EXPECT_EQ(e->callback, &callback_a);
  // Unlike the texts, user_data is kept as the same pointer, so the object behind it stays the
  // caller's to keep alive.
  EXPECT_EQ(e->user_data, &user);
  const QuorlHostDomain *d = quorl_host_domains(r, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d[0].measure, "pt");
  EXPECT_EQ(d[0].low, 0.0);
  EXPECT_EQ(d[0].high, 100.0);
  EXPECT_EQ(d[1].measure, nullptr);
  // Lookup returns the stored entry itself, at the same address as access by index.
  EXPECT_EQ(quorl_host_lookup(r, "fam.copy"), e);
}

// One registry goes through the entire test, so each refusal is judged against what earlier calls
// left in it. The count must stay at 1 until the last batch succeeds.
TEST_F(Registry, AllOrNothing) {
  QuorlHostRegistry *r = Fresh();
  QuorlHostFunction first = Valid("fam.first");
  ASSERT_EQ(quorl_host_register_many(r, &first, 1, err_), 1);

  // A fault in the third descriptor leaves the first two unregistered too.
  QuorlHostFunction batch[3] = {Valid("fam.a"), Valid("fam.b"), Valid("fam.c")};
  // Just the last descriptor is broken, so the two before it have nothing wrong with them when the
  // call fails.
  batch[2].effect = 9;
  EXPECT_EQ(quorl_host_register_many(r, batch, 3, err_), 0);
  EXPECT_STREQ(err_, "E_SIGNATURE /registry: invalid name, description, types, callback or effect");
  EXPECT_EQ(quorl_host_function_count(r), 1u);
  EXPECT_EQ(quorl_host_lookup(r, "fam.a"), nullptr);

  // Two descriptors of one array with the same name.
  QuorlHostFunction twins[2] = {Valid("fam.twin"), Valid("fam.twin")};
  // Neither name is in the registry yet, so the duplicate has to be found within the array itself.
  EXPECT_EQ(quorl_host_register_many(r, twins, 2, err_), 0);
  EXPECT_STREQ(err_, "E_DUPLICATE /registry: fam.twin");
  EXPECT_EQ(quorl_host_function_count(r), 1u);

  // A name the registry already holds.
  QuorlHostFunction again = Valid("fam.first");
  EXPECT_EQ(quorl_host_register_many(r, &again, 1, err_), 0);
  EXPECT_STREQ(err_, "E_DUPLICATE /registry: fam.first");

  // A later call appends in order; success clears the buffer.
  batch[2].effect = QUORL_EFFECT_READS;
  // The same three names are used again. Had the failed call left "fam.a" behind, this one would
  // end in E_DUPLICATE.
  EXPECT_EQ(quorl_host_register_many(r, batch, 3, err_), 1);
  EXPECT_STREQ(err_, "");
  ASSERT_EQ(quorl_host_function_count(r), 4u);
  const char *expected[] = {"fam.first", "fam.a", "fam.b", "fam.c"};
  for (size_t i = 0; i < 4; i++) EXPECT_STREQ(quorl_host_function(r, i, nullptr)->name, expected[i]);
  // An arbitrary marker. Index 4 is one past the last of four entries, and a failed access must
  // leave the caller's effect variable as it was.
  int effect = 77;
  EXPECT_EQ(quorl_host_function(r, 4, &effect), nullptr);
  EXPECT_EQ(effect, 77);
  EXPECT_EQ(quorl_host_domains(r, 4), nullptr);
}

// Covers faults of the call itself, as opposed to faults in a descriptor, and the order in which
// they are tested.
TEST_F(Registry, CallRefusals) {
  QuorlHostFunction f = Valid();
  EXPECT_EQ(quorl_host_register_many(nullptr, &f, 1, err_), 0);
  EXPECT_STREQ(err_, "E_REGISTRY /registry: missing registry");

  QuorlHostRegistry *r = Fresh();
  EXPECT_EQ(quorl_host_register_many(r, nullptr, 2, err_), 0);
  EXPECT_STREQ(err_, "E_LIMIT /registry: missing function list");
  // A null list is an error only when n is above zero. With n = 0 the call succeeds and still
  // clears the buffer.
  EXPECT_EQ(quorl_host_register_many(r, nullptr, 0, err_), 1);
  EXPECT_STREQ(err_, "");
  // The error buffer is optional, so passing null for it must not disturb a successful call.
  EXPECT_EQ(quorl_host_register_many(r, nullptr, 0, nullptr), 1);

  EXPECT_EQ(quorl_host_is_frozen(r), 0);
  EXPECT_EQ(quorl_host_registry_freeze(r, err_), 1);
  EXPECT_EQ(quorl_host_is_frozen(r), 1);
  EXPECT_EQ(quorl_host_register_many(r, &f, 1, err_), 0);
  EXPECT_STREQ(err_, "E_FROZEN /registry: registry is immutable");
  // Frozen is tested before the list, and n = 0 still meets the tests.
  EXPECT_EQ(quorl_host_register_many(r, nullptr, 0, err_), 0);
  EXPECT_STREQ(err_, "E_FROZEN /registry: registry is immutable");

  EXPECT_EQ(quorl_host_registry_freeze(nullptr, err_), 0);
  EXPECT_STREQ(err_, "E_REGISTRY /registry: missing registry");
  EXPECT_EQ(quorl_host_is_frozen(nullptr), 0);
}

// Owns the texts that descriptors point to. Callers keep the result in a named variable, because
// the descriptors hold bare pointers into these strings.
std::vector<std::string> Names(size_t n, const char *prefix) {
  std::vector<std::string> names;
  for (size_t i = 0; i < n; i++) names.push_back(prefix + std::to_string(i));
  return names;
}

// Borrows from names: the vector must outlive the descriptors and must not be changed meanwhile.
// Passing a temporary would leave each name pointer dangling once the full expression ends.
std::vector<QuorlHostFunction> Descriptors(const std::vector<std::string> &names) {
  std::vector<QuorlHostFunction> fs;
  for (const std::string &n : names) fs.push_back(Valid(n.c_str()));
  return fs;
}

// The limit applies to the call as a whole. With 250 registered, 7 more would make 257, so none is
// taken, not even the 6 that would fit. A batch of 6 then fills the registry to exactly 256.
TEST_F(Registry, Room) {
  QuorlHostRegistry *r = Fresh();
  std::vector<std::string> base = Names(250, "fam.f");
  std::vector<QuorlHostFunction> fs = Descriptors(base);
  ASSERT_EQ(quorl_host_register_many(r, fs.data(), fs.size(), err_), 1) << err_;
  std::vector<std::string> more = Names(7, "more.f");
  std::vector<QuorlHostFunction> extra = Descriptors(more);
  EXPECT_EQ(quorl_host_register_many(r, extra.data(), 7, err_), 0);
  EXPECT_STREQ(err_, "E_LIMIT /registry: 7 functions do not fit: 250 registered, limit 256");
  EXPECT_EQ(quorl_host_function_count(r), 250u);
  EXPECT_EQ(quorl_host_register_many(r, extra.data(), 6, err_), 1);
  EXPECT_EQ(quorl_host_function_count(r), 256u);
  // Room is judged before the descriptors: a full registry refuses even a broken one that way.
  QuorlHostFunction broken{};
  EXPECT_EQ(quorl_host_register_many(r, &broken, 1, err_), 0);
  EXPECT_STREQ(err_, "E_LIMIT /registry: 1 functions do not fit: 256 registered, limit 256");
}

// Prepare creates, fills and freezes a registry in one call. It reports the same texts as
// registration, with 0 as the registered count, and returns null on failure.
TEST_F(Registry, Prepare) {
  // 257 descriptors are refused without being examined (these are all invalid).
  std::vector<QuorlHostFunction> junk(257);
  EXPECT_EQ(quorl_host_registry_prepare(junk.data(), junk.size(), err_), nullptr);
  EXPECT_STREQ(err_, "E_LIMIT /registry: 257 functions do not fit: 0 registered, limit 256");

  // A registration fault is reported and nothing is kept (the sanitizer build checks the free).
  QuorlHostFunction pair[2] = {Valid("fam.a"), Valid("math.b")};
  EXPECT_EQ(quorl_host_registry_prepare(pair, 2, err_), nullptr);
  EXPECT_STREQ(err_, "E_RESERVED /registry: math.b");
  EXPECT_EQ(quorl_host_registry_prepare(nullptr, 1, err_), nullptr);
  EXPECT_STREQ(err_, "E_LIMIT /registry: missing function list");

  // Capacity is exactly n: the prepared registry is full and frozen.
  pair[1].name = "fam.b";
  QuorlHostRegistry *r = Keep(quorl_host_registry_prepare(pair, 2, err_));
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(err_, "");
  EXPECT_EQ(quorl_host_is_frozen(r), 1);
  EXPECT_EQ(quorl_host_function_count(r), 2u);

  std::vector<std::string> names = Names(256, "fam.g");
  std::vector<QuorlHostFunction> all = Descriptors(names);
  QuorlHostRegistry *full = Keep(quorl_host_registry_prepare(all.data(), all.size(), err_));
  ASSERT_NE(full, nullptr) << err_;
  EXPECT_EQ(quorl_host_function_count(full), 256u);
  // Names count from 0, so "fam.g255" is the last of the 256 and shows that the end of a full
  // registry can be found.
  EXPECT_NE(quorl_host_lookup(full, "fam.g255"), nullptr);

  // No functions is a valid request: the result is an empty frozen registry, which a caller can
  // tell from the null of a failure.
  QuorlHostRegistry *empty = Keep(quorl_host_registry_prepare(nullptr, 0, err_));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(quorl_host_function_count(empty), 0u);
  EXPECT_EQ(quorl_host_is_frozen(empty), 1);
}

// Names match in full and by case. "fam.tw" is a prefix of a registered name and "fam.two."
// extends one, so a comparison that stopped at the shorter length would wrongly find them. The
// accessors answer null or 0 for a null registry.
TEST_F(Registry, Lookup) {
  QuorlHostRegistry *r = Frozen({Valid("fam.one"), Valid("fam.two")});
  EXPECT_EQ(quorl_host_lookup(r, "fam.two"), quorl_host_function(r, 1, nullptr));
  EXPECT_EQ(quorl_host_lookup(r, "fam.tw"), nullptr);
  EXPECT_EQ(quorl_host_lookup(r, "fam.two."), nullptr);
  EXPECT_EQ(quorl_host_lookup(r, "FAM.TWO"), nullptr);
  EXPECT_EQ(quorl_host_lookup(r, nullptr), nullptr);
  EXPECT_EQ(quorl_host_lookup(nullptr, "fam.two"), nullptr);
  EXPECT_EQ(quorl_host_function_count(nullptr), 0u);
  EXPECT_EQ(quorl_host_function(nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(quorl_host_domains(nullptr, 0), nullptr);
}

TEST_F(Registry, BindRefusals) {
  QuorlHostRegistry *open = Fresh();
  QuorlHostRegistry *frozen = Frozen({Valid("fam.one"), Valid("fam.two")});
  char bound_err[QUORL_MESSAGE_SIZE];
  // An empty binding list is accepted and gives a registry with nothing bound. It is needed below
  // as the kind of registry that cannot be bound again.
  QuorlHostRegistry *bound = Keep(quorl_host_registry_bind(frozen, nullptr, 0, bound_err));
  ASSERT_NE(bound, nullptr);

  // Matches the registered "fam.one" in full, so a case fails through its own edit or through its
  // choice of registry, list or n.
  const QuorlHostFunction good = Valid("fam.one");
  static const char *const kNeedsFrozen =
      "E_REGISTRY /registry: bindings need a frozen registry that owns its functions";
  const struct {
    const char *name;
    QuorlHostRegistry *registry;
    // Passes null as the list while n keeps its value. The vector is still built, so the edit has
    // something to work on.
    bool null_list;
    size_t n;
    std::function<void(std::vector<QuorlHostFunction> &)> edit;
    std::string error;
  } cases[] = {
      {"null registry", nullptr, false, 1, [](auto &) {}, kNeedsFrozen},
      {"registry not frozen", open, false, 1, [](auto &) {}, kNeedsFrozen},
      {"bound registry", bound, false, 1, [](auto &) {}, kNeedsFrozen},
      {"null list", frozen, true, 1, [](auto &) {}, "E_LIMIT /registry: missing function list"},
      {"null name", frozen, false, 1, [](auto &b) { b[0].name = nullptr; },
       "E_SIGNATURE /registry: a binding needs a name and a callback"},
      {"null callback", frozen, false, 1, [](auto &b) { b[0].callback = nullptr; },
       "E_SIGNATURE /registry: a binding needs a name and a callback"},
      {"null callback of an unknown name", frozen, false, 1,
       [](auto &b) {
         // An unknown name with a callback is skipped and the bind succeeds. The refusal here
         // therefore shows that the callback is tested before the name is looked up.
         b[0].name = "fam.none";
         b[0].callback = nullptr;
       },
       "E_SIGNATURE /registry: a binding needs a name and a callback"},
      {"same name twice", frozen, false, 2, [](auto &) {}, "E_DUPLICATE /registry: fam.one"},
      {"parameter count", frozen, false, 1, [](auto &b) { b[0].parameter_count = 1; },
       "E_BINDING /registry: fam.one: bound parameters/types/domains differ from compiled contract"},
      {"result type", frozen, false, 1, [](auto &b) { b[0].result_type = QUORL_TYPE_INT64; },
       "E_BINDING /registry: fam.one: bound parameters/types/domains differ from compiled contract"},
      {"effect", frozen, false, 1, [](auto &b) { b[0].effect = QUORL_EFFECT_READS; },
       "E_BINDING /registry: fam.one: bound parameters/types/domains differ from compiled contract"},
      {"parameter type", frozen, false, 1,
       [](auto &b) { b[0].parameter_types[1] = QUORL_TYPE_NUMBER; },
       "E_BINDING /registry: fam.one: bound parameters/types/domains differ from compiled contract"},
      {"parameter name", frozen, false, 1, [](auto &b) { b[0].parameter_names[1] = "title"; },
       "E_BINDING /registry: fam.one: bound parameters/types/domains differ from compiled contract"},
      {"null parameter name", frozen, false, 1, [](auto &b) { b[0].parameter_names[0] = nullptr; },
       "E_BINDING /registry: fam.one: bound parameters/types/domains differ from compiled contract"},
      {"null measure where one is registered", frozen, false, 1,
       [](auto &b) { b[0].domains[0].measure = nullptr; },
       "E_BINDING /registry: fam.one: bound parameters/types/domains differ from compiled contract"},
      {"other measure", frozen, false, 1, [](auto &b) { b[0].domains[0].measure = "pt"; },
       "E_BINDING /registry: fam.one: bound parameters/types/domains differ from compiled contract"},
      {"other high", frozen, false, 1, [](auto &b) { b[0].domains[0].high = 100.5; },
       "E_BINDING /registry: fam.one: bound parameters/types/domains differ from compiled contract"},
      {"negative zero low", frozen, false, 1, [](auto &b) { b[0].domains[0].low = -0.0; },
       "E_BINDING /registry: fam.one: bound parameters/types/domains differ from compiled contract"},
      {"unknown name is skipped", frozen, false, 1, [](auto &b) { b[0].name = "fam.none"; }, ""},
      {"slots past the count are not compared", frozen, false, 1,
       [](auto &b) {
         // The binding takes two parameters, so what stands in slots 3 and 4 is ignored. This
         // includes a complete domain, which registration would refuse in an unused slot.
         b[0].parameter_names[3] = "anything";
         b[0].parameter_types[3] = 42;
         b[0].domains[4] = QuorlHostDomain{"zz", 1.0, 2.0};
       },
       ""},
      {"description and user data may differ", frozen, false, 1,
       [](auto &b) {
         b[0].description = "other";
         // Neither the description nor the callback belongs to the compared contract, so a binding
         // may bring its own.
         b[0].callback = callback_b;
       },
       ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from n equal copies, so the case with n = 2 is a duplicate binding without any edit.
    std::vector<QuorlHostFunction> bindings(c.n, good);
    c.edit(bindings);
    std::strcpy(err_, "stale");
    QuorlHostRegistry *b =
        quorl_host_registry_bind(c.registry, c.null_list ? nullptr : bindings.data(), c.n, err_);
    EXPECT_EQ(b != nullptr, c.error.empty());
    EXPECT_EQ(std::string(err_), c.error);
    // The result is freed here and not handed to Keep. Freeing null is allowed, so refused cases
    // need no branch, and the shared frozen registry can serve the next case.
    quorl_host_registry_free(b);
  }
}

// A bound registry has the same entries in the same positions as its base, but takes callback and
// user data from the bindings. One of three functions is bound here, so the other two show how
// unbound entries look.
TEST_F(Registry, BoundRegistry) {
  int user_one = 1;
  QuorlHostRegistry *base = Frozen({Valid("fam.one"), Valid("fam.two"), Valid("fam.three")});
  QuorlHostFunction binding = Valid("fam.two");
  binding.callback = callback_b;
  binding.user_data = &user_one;
  binding.description = "the instance's";
  // The unknown name comes first, so skipping it must not stop the binding after it from being
  // applied.
  QuorlHostFunction bindings[2] = {Valid("fam.none"), binding};
  QuorlHostRegistry *bound = Keep(quorl_host_registry_bind(base, bindings, 2, err_));
  ASSERT_NE(bound, nullptr) << err_;
  EXPECT_STREQ(err_, "");
  EXPECT_EQ(quorl_host_is_frozen(bound), 1);
  ASSERT_EQ(quorl_host_function_count(bound), 3u);

  // Lookup finds only the bound function; the listing shows all, unbound ones without callback.
  const QuorlHostFunction *two = quorl_host_lookup(bound, "fam.two");
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->callback, &callback_b);
  EXPECT_EQ(two->user_data, &user_one);
  // Compares addresses, not texts: the entry uses the base's description and drops the one given
  // in the binding. This is why the base has to outlive the bound registry.
  EXPECT_EQ(two->description, quorl_host_function(base, 1, nullptr)->description);
  EXPECT_EQ(quorl_host_lookup(bound, "fam.one"), nullptr);
  EXPECT_EQ(quorl_host_lookup(bound, "fam.none"), nullptr);
  EXPECT_EQ(quorl_host_function(bound, 1, nullptr), two);
  const QuorlHostFunction *one = quorl_host_function(bound, 0, nullptr);
  ASSERT_NE(one, nullptr);
  EXPECT_STREQ(one->name, "fam.one");
  // A listed function may lack a callback in a bound registry, so code that walks the listing must
  // check for null before calling.
  EXPECT_EQ(one->callback, nullptr);
  EXPECT_EQ(one->user_data, nullptr);
  EXPECT_EQ(quorl_host_domains(bound, 1), two->domains);
  // The base registry keeps its own callbacks.
  EXPECT_EQ(quorl_host_lookup(base, "fam.one")->callback, &callback_a);

  // Binding a bound registry again is refused; nothing can be added to it.
  EXPECT_EQ(quorl_host_registry_bind(bound, nullptr, 0, err_), nullptr);
  EXPECT_EQ(quorl_host_register_many(bound, bindings, 1, err_), 0);
  EXPECT_STREQ(err_, "E_FROZEN /registry: registry is immutable");
}

// Turns a descriptor from one registry into the matching entry of a bound one, or null when that
// function is unbound or unknown.
TEST_F(Registry, BoundAnswersForACompiledDescriptor) {
  QuorlHostRegistry *base = Frozen({Valid("fam.one"), Valid("fam.two")});
  // Holds the same names in reverse order. Its entry 0 is "fam.two", and using that index in the
  // bound registry would hit the unbound "fam.one" and give null, so the expected match can come
  // only from the name.
  QuorlHostRegistry *other = Frozen({Valid("fam.two"), Valid("fam.one")});
  QuorlHostFunction binding = Valid("fam.two");
  binding.callback = callback_b;
  QuorlHostRegistry *bound = Keep(quorl_host_registry_bind(base, &binding, 1, err_));
  ASSERT_NE(bound, nullptr) << err_;
  const QuorlHostFunction *base_one = quorl_host_function(base, 0, nullptr);
  const QuorlHostFunction *base_two = quorl_host_function(base, 1, nullptr);

  // By position for the parent's own entries.
  EXPECT_EQ(quorl_host_bound(bound, base_two), quorl_host_function(bound, 1, nullptr));
  EXPECT_EQ(quorl_host_bound(bound, base_one), nullptr);  // unbound
  // By name for a descriptor of another registry, and for a loose copy.
  EXPECT_EQ(quorl_host_bound(bound, quorl_host_function(other, 0, nullptr)),
            quorl_host_function(bound, 1, nullptr));
  EXPECT_EQ(quorl_host_bound(bound, quorl_host_function(other, 1, nullptr)), nullptr);
  QuorlHostFunction loose = Valid("fam.two");
  EXPECT_EQ(quorl_host_bound(bound, &loose), quorl_host_function(bound, 1, nullptr));
  // A name that the base does not have at all gives the same null as a function that is known but
  // unbound.
  loose.name = "fam.three";
  EXPECT_EQ(quorl_host_bound(bound, &loose), nullptr);
  // A base registry serves as its own bindings.
  EXPECT_EQ(quorl_host_bound(base, base_one), base_one);
  // Entry 0 of the other registry is "fam.two", which is entry 1 in the base. Here too a foreign
  // descriptor is matched by its name.
  EXPECT_EQ(quorl_host_bound(base, quorl_host_function(other, 0, nullptr)), base_two);
  EXPECT_EQ(quorl_host_bound(nullptr, base_one), nullptr);
  EXPECT_EQ(quorl_host_bound(bound, nullptr), nullptr);
}

// Tests directly the comparison of types, parameter names and domains. The descriptors start with
// different names and callbacks and still count as equal.
TEST_F(Registry, SameContract) {
  QuorlHostFunction a = Valid("fam.a");
  QuorlHostFunction b = Valid("fam.b");  // names are not part of the contract
  b.callback = callback_b;
  EXPECT_EQ(quorl_host_same_contract(&a, &b), 1);
  char copy[] = "px";
  b.domains[0].measure = copy;  // equal texts at different addresses
  EXPECT_EQ(quorl_host_same_contract(&a, &b), 1);
  // In C++ -0.0 == 0.0 is true, so a plain comparison of the bounds would miss this change. The
  // expected 0 shows that the sign of zero is part of the contract.
  b.domains[0].low = -0.0;
  EXPECT_EQ(quorl_host_same_contract(&a, &b), 0);
  // A null on either side means not the same, and the call must not read through it.
  EXPECT_EQ(quorl_host_same_contract(&a, nullptr), 0);
  EXPECT_EQ(quorl_host_same_contract(nullptr, &a), 0);
}

TEST_F(Registry, ReferenceCounts) {
  // The base registry lives as long as a bound registry refers to it.
  char err[QUORL_MESSAGE_SIZE];
  QuorlHostFunction f = Valid("fam.one");
  // These registries bypass Keep because the test counts the references by hand. Prepare gives the
  // base one reference and bind adds a second, so the first free below brings it to one and the
  // base stays alive.
  QuorlHostRegistry *base = quorl_host_registry_prepare(&f, 1, err);
  ASSERT_NE(base, nullptr);
  QuorlHostRegistry *bound = quorl_host_registry_bind(base, &f, 1, err);
  ASSERT_NE(bound, nullptr);
  quorl_host_registry_free(base);
  // Still readable through the bound registry: its strings are the base's (the sanitizer build
  // reports a use after free if the base went too early).
  EXPECT_STREQ(quorl_host_lookup(bound, "fam.one")->name, "fam.one");
  EXPECT_STREQ(quorl_host_function(bound, 0, nullptr)->parameter_names[1], "label");

  // Retain returns the same pointer and adds a reference, making two. The next free leaves one, so
  // the bound registry and the base's description behind it must still be readable.
  EXPECT_EQ(quorl_host_retain(bound), bound);
  quorl_host_registry_free(bound);
  EXPECT_STREQ(quorl_host_function(bound, 0, nullptr)->description,
               "Counts things \xE2\x80\x94 quickly.");
  quorl_host_registry_free(bound);  // frees the bound registry, then its base (no leak reported)

  // Null passes through retain and is ignored by free, so callers need no check of their own.
  EXPECT_EQ(quorl_host_retain(nullptr), nullptr);
  quorl_host_registry_free(nullptr);

  // A failed bind releases its partial registry and its parent keeps one reference only.
  QuorlHostRegistry *again = quorl_host_registry_prepare(&f, 1, err);
  ASSERT_NE(again, nullptr);
  QuorlHostFunction wrong = f;
  // The name and callback are fine, so the bind is refused by the contract comparison. It has to
  // give back any reference it took on the parent, or the last free below would not release it.
  wrong.result_type = QUORL_TYPE_NUMBER;
  EXPECT_EQ(quorl_host_registry_bind(again, &wrong, 1, err), nullptr);
  quorl_host_registry_free(again);  // the last reference: a leak would show here
}

}  // namespace
