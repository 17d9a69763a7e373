// The compiled-program cache: what its key covers (contracts, not descriptions or callbacks),
// hits and misses, least recently used replacement, failed compilations, and the event list:
// a null list (no check) and a given empty list (refuse every wait) never share a program.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "flow/engine.h"
#include "flow/engine_cache.h"

namespace {

// Exercises the cache through configurations built by Host, each borrowing its host's source text
// and function records. Tests request programs and compare the returned pointers: the same pointer
// means a hit, while the compiled count confirms that a miss really ran the compiler. Both
// callbacks append a label to the vector passed as user data, so the instance test can tell whose
// callback ran. Tests that depend on capacity or on a count starting from zero create their own
// cache; the others share the fixture's.
int show_cb(QuorlHostCall *call) {
  auto *seen = static_cast<std::vector<std::string> *>(quorl_host_user_data(call));
  seen->push_back("show");
  return quorl_host_return_bool(call, 1);
}

int other_cb(QuorlHostCall *call) {
  auto *seen = static_cast<std::vector<std::string> *>(quorl_host_user_data(call));
  seen->push_back("other");
  return quorl_host_return_bool(call, 1);
}

// Name and steps are spliced in unescaped, so the steps must already be JSON objects, separated by
// commas if there are several. The variable n starts at 0, which lies inside the 0 to 100 domain
// that Host gives ui.show.
std::string flow(const char *name, const std::string &steps) {
  return std::string(R"({"version":2,"kind":"flow","name":")") + name +
         R"(","variables":[{"name":"n","type":"number","initial":"0"}],"steps":[)" + steps + "]}";
}

const char *kShow = R"({"op":"invoke","call":"ui.show","args":[{"var":"n"}]})";
const char *kWaitTap = R"({"op":"wait_event","event":"tap"})";

// A configuration that owns its texts and functions.
struct Host {
  // Each host starts with equal text in its own buffer, so two unedited hosts agree in content but
  // not in address.
  std::string source = flow("t", kShow);
  std::vector<QuorlHostFunction> functions;
  std::vector<const char *> events;
  // Tells a list that was never given from one given with no entries; the size of the vector is 0
  // in both cases.
  bool events_given = false;
  std::vector<std::string> *seen;

  explicit Host(std::vector<std::string> *s) : seen(s) {
    QuorlHostFunction show = {};
    show.name = "ui.show";
    show.description = "shows n";
    show.parameter_count = 1;
    show.parameter_names[0] = "amount";
    show.parameter_types[0] = QUORL_TYPE_NUMBER;
    show.domains[0] = QuorlHostDomain{"px", 0.0, 100.0};
    show.result_type = QUORL_TYPE_BOOL;
    show.effect = QUORL_EFFECT_WRITES;
    show.callback = show_cb;
    show.user_data = s;
    // The copy takes over the result type, effect, callback and user data. Since hide has no
    // parameters, the name and domain it would inherit in slot 0 are cleared.
    QuorlHostFunction hide = show;
    hide.name = "ui.hide";
    hide.parameter_count = 0;
    hide.parameter_names[0] = nullptr;
    hide.domains[0] = QuorlHostDomain{nullptr, 0.0, 0.0};
    functions = {show, hide};
  }

  // The result points into this host, so the host must outlive it, and an edit that reallocates
  // the source or a vector leaves it dangling. Tests therefore edit first and call this
  // afterwards.
  EngineConfig config() const {
    EngineConfig c = {};
    c.source = source.c_str();
    c.source_length = source.size();
    c.functions = functions.data();
    c.function_count = functions.size();
    static const char *const kNoEvents[1] = {nullptr};  // a given list, even when empty
    // An empty vector may return a null data(), which would read as no list, so a given empty list
    // points at kNoEvents instead. Its count stays 0, so the null entry is not an event. The count
    // comes from the vector whatever the flag says, so set events_given whenever events is filled.
    c.events = !events_given ? nullptr : events.empty() ? kNoEvents : events.data();
    c.event_count = events.size();
    return c;
  }
};

class Cache : public ::testing::Test {
 protected:
  // Four slots are more than the three programs that the busiest test on this cache compiles, so
  // no replacement disturbs those tests.
  void SetUp() override { cache_ = engine_program_cache_create(4); }
  void TearDown() override { engine_program_cache_free(cache_); }

  // The configuration is a local that ends with this call, while the program is used afterwards.
  // ASSERT_NE cannot be used in a function that returns a value, so a failure is recorded and null
  // still reaches the caller.
  EngineProgram *Get(const Host &s) {
    EngineConfig c = s.config();
    EngineProgram *p = engine_program_cache_get(cache_, &c, err_);
    EXPECT_NE(p, nullptr) << err_;
    return p;
  }

  EngineProgramCache *cache_ = nullptr;
  std::vector<std::string> seen_;
  // Starts with text so that finding it empty later proves a call cleared it.
  char err_[QUORL_MESSAGE_SIZE] = "stale";
};

// Tries both ends of the accepted range, 1 and 256, and the first value outside each end, 0 and
// 257.
TEST(CacheCreate, CapacityBounds) {
  static const struct {
    size_t capacity;
    bool made;
  } cases[] = {{0, false}, {1, true}, {256, true}, {257, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.capacity);
    EngineProgramCache *cache = engine_program_cache_create(c.capacity);
    EXPECT_EQ(cache != nullptr, c.made);
    // Runs for refused capacities too, so it also requires that a null cache counts 0 compilations
    // and, on the next line, can be freed.
    EXPECT_EQ(engine_program_cache_compiled(cache), 0u);
    engine_program_cache_free(cache);
  }
  engine_program_cache_free(nullptr);
}

TEST_F(Cache, SameConfigurationCompilesOnce) {
  ASSERT_NE(cache_, nullptr);
  Host s(&seen_);
  EngineProgram *first = Get(s);
  EngineProgram *second = Get(s);
  // Each Get builds a new configuration struct, so the hit cannot come from the struct's address.
  EXPECT_EQ(first, second);
  EXPECT_STREQ(err_, "");
  EXPECT_EQ(engine_program_cache_compiled(cache_), 1u);
}

TEST_F(Cache, KeyCoversContractsOnly) {
  // Static, so the lambda below can take its address without capturing it.
  static std::vector<std::string> elsewhere;
  const struct {
    const char *name;
    // Changes one aspect of a host that is otherwise equal to the base.
    std::function<void(Host &)> edit;
    bool hit;
  } cases[] = {
      {"description", [](Host &s) { s.functions[0].description = "another text"; }, true},
      {"callback and user data",
       [](Host &s) {
         s.functions[0].callback = other_cb;
         s.functions[0].user_data = &elsewhere;
       },
       true},
      {"equal source in another buffer", [](Host &s) { s.source = std::string(s.source); }, true},
      {"source", [](Host &s) { s.source = flow("u", kShow); }, false},
      {"parameter name", [](Host &s) { s.functions[0].parameter_names[0] = "size"; }, false},
      {"domain low bound", [](Host &s) { s.functions[0].domains[0].low = 1.0; }, false},
      {"domain high bound", [](Host &s) { s.functions[0].domains[0].high = 99.0; }, false},
      {"measure", [](Host &s) { s.functions[0].domains[0].measure = "pt"; }, false},
      {"effect", [](Host &s) { s.functions[1].effect = QUORL_EFFECT_READS; }, false},
      {"result type", [](Host &s) { s.functions[1].result_type = QUORL_TYPE_INT64; }, false},
      {"function order", [](Host &s) { std::swap(s.functions[0], s.functions[1]); }, false},
      {"function name", [](Host &s) { s.functions[1].name = "ui.conceal"; }, false},
      {"one function fewer", [](Host &s) { s.functions.pop_back(); }, false},
      {"an event list", [](Host &s) {
         // The flow never waits for tap, so both programs compile; the list alone keeps them
         // apart.
         s.events = {"tap"};
         s.events_given = true;
       }, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A new cache for each row starts the count at 0, and two slots hold both programs, so a miss
    // can only come from the key and not from replacement.
    EngineProgramCache *cache = engine_program_cache_create(2);
    Host base(&seen_);
    Host edited(&seen_);
    c.edit(edited);
    EngineConfig a = base.config();
    EngineConfig b = edited.config();
    EngineProgram *pa = engine_program_cache_get(cache, &a, err_);
    ASSERT_NE(pa, nullptr) << err_;
    EngineProgram *pb = engine_program_cache_get(cache, &b, err_);
    ASSERT_NE(pb, nullptr) << err_;
    // Both programs are still cached here, so different pointers really mean different programs
    // and not a reused address.
    EXPECT_EQ(pa == pb, c.hit);
    EXPECT_EQ(engine_program_cache_compiled(cache), c.hit ? 1u : 2u);
    engine_program_cache_free(cache);
  }
}

// A program compiled with no event check must not be served to a configuration whose given empty
// list refuses every wait, nor the other way round.
TEST_F(Cache, NullAndEmptyEventListsDoNotShareAProgram) {
  Host unchecked(&seen_);
  unchecked.source = flow("t", kWaitTap);
  // The copy has its own source and function vectors, so its configuration points to other buffers
  // with the same contents.
  Host refusing = unchecked;
  refusing.events_given = true;  // a given list with no entries
  ASSERT_NE(Get(unchecked), nullptr);
  EngineConfig c = refusing.config();
  // The cached program for the null list would accept the wait on tap. Getting null here shows it
  // was not served, and the count stays at 1 because a failed compilation is not counted.
  EXPECT_EQ(engine_program_cache_get(cache_, &c, err_), nullptr);
  EXPECT_STREQ(err_, "E_EVENT: Unknown event: tap");
  EXPECT_EQ(engine_program_cache_compiled(cache_), 1u);

  // The opposite order in a new cache: the refusal comes first and must not be remembered against
  // the null list.
  EngineProgramCache *reversed = engine_program_cache_create(4);
  EXPECT_EQ(engine_program_cache_get(reversed, &c, err_), nullptr);
  EngineConfig u = unchecked.config();
  EXPECT_NE(engine_program_cache_get(reversed, &u, err_), nullptr) << err_;
  engine_program_cache_free(reversed);

  // Without a wait both compile, as two programs.
  unchecked.source = refusing.source = flow("t", kShow);
  // Assigning the sources may have freed the texts that c and u point to, so neither is used from
  // here on. The count reaches 3: the earlier tap program plus these two.
  EngineProgram *a = Get(unchecked);
  EngineProgram *b = Get(refusing);
  EXPECT_NE(a, b);
  EXPECT_EQ(engine_program_cache_compiled(cache_), 3u);
}

TEST_F(Cache, ReplacesTheLeastRecentlyUsed) {
  EngineProgramCache *cache = engine_program_cache_create(2);
  Host p(&seen_), q(&seen_), r(&seen_);
  q.source = flow("q", kShow);
  r.source = flow("r", kShow);
  EngineConfig cp = p.config(), cq = q.config(), cr = r.config();
  // Kept to compare later hits against. The count is checked as well, because a program compiled
  // anew could land at the address of a freed one.
  EngineProgram *first = engine_program_cache_get(cache, &cp, err_);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(engine_program_cache_get(cache, &cq, err_), nullptr);
  EXPECT_EQ(engine_program_cache_get(cache, &cp, err_), first);  // a hit makes P recent
  ASSERT_NE(engine_program_cache_get(cache, &cr, err_), nullptr);  // replaces Q
  EXPECT_EQ(engine_program_cache_compiled(cache), 3u);
  // Shows that P survived the arrival of R, and makes P the more recent again, so R is the next to
  // go.
  EXPECT_EQ(engine_program_cache_get(cache, &cp, err_), first);
  EXPECT_EQ(engine_program_cache_compiled(cache), 3u);
  ASSERT_NE(engine_program_cache_get(cache, &cq, err_), nullptr);  // Q again: replaces R
  EXPECT_EQ(engine_program_cache_compiled(cache), 4u);
  EXPECT_EQ(engine_program_cache_get(cache, &cp, err_), first);
  // P was used last, so this request replaces Q. The count going from 4 to 5 proves that R had
  // really been dropped when Q came back.
  ASSERT_NE(engine_program_cache_get(cache, &cr, err_), nullptr);
  EXPECT_EQ(engine_program_cache_compiled(cache), 5u);
  engine_program_cache_free(cache);
}

TEST_F(Cache, FailedCompilationLeavesTheCacheAsItWas) {
  // With a single slot, making room before the compilation had succeeded would already drop the
  // good program.
  EngineProgramCache *cache = engine_program_cache_create(1);
  Host good(&seen_);
  Host bad(&seen_);
  // No function of the host has this name, so the compilation fails although the JSON is well
  // formed.
  bad.source = flow("t", R"({"op":"invoke","call":"ui.missing","args":[]})");
  EngineConfig cg = good.config(), cb = bad.config();
  EngineProgram *kept = engine_program_cache_get(cache, &cg, err_);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(engine_program_cache_get(cache, &cb, err_), nullptr);
  EXPECT_NE(err_[0], '\0');
  // Compiling the same configuration without the cache supplies the expected message, so the test
  // does not depend on its wording.
  char direct[QUORL_MESSAGE_SIZE];
  EXPECT_EQ(engine_program_compile(&cb, direct), nullptr);
  EXPECT_STREQ(err_, direct);  // the compiler's message passes through
  EXPECT_EQ(engine_program_cache_compiled(cache), 1u);
  EXPECT_EQ(engine_program_cache_get(cache, &cg, err_), kept);  // still there
  EXPECT_EQ(engine_program_cache_compiled(cache), 1u);
  engine_program_cache_free(cache);
}

TEST_F(Cache, ArgumentRefusals) {
  Host s(&seen_);
  // Each row spoils one field of a valid configuration. In the last one the function count stays
  // at 2 while the pointer becomes null.
  const struct {
    const char *name;
    std::function<void(EngineConfig &)> edit;
  } cases[] = {
      {"no source", [](EngineConfig &c) { c.source = nullptr; }},
      {"zero length", [](EngineConfig &c) { c.source_length = 0; }},
      {"null functions with a count", [](EngineConfig &c) { c.functions = nullptr; }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each row so that one edit does not carry over into the next.
    EngineConfig config = s.config();
    c.edit(config);
    EXPECT_EQ(engine_program_cache_get(cache_, &config, err_), nullptr);
    EXPECT_STREQ(err_, "E_CONFIG: a cache and a config");
  }
  EngineConfig config = s.config();
  EXPECT_EQ(engine_program_cache_get(nullptr, &config, err_), nullptr);
  EXPECT_STREQ(err_, "E_CONFIG: a cache and a config");
  EXPECT_EQ(engine_program_cache_get(cache_, nullptr, err_), nullptr);
  EXPECT_STREQ(err_, "E_CONFIG: a cache and a config");
  // This gets past the cache's own argument check, which is why the message differs from the ones
  // above.
  config.events = nullptr;
  config.event_count = 2;  // refused by the compile, not read by the key
  EXPECT_EQ(engine_program_cache_get(cache_, &config, err_), nullptr);
  EXPECT_STREQ(err_, "E_CONFIG: invalid engine configuration");
  EXPECT_EQ(engine_program_cache_compiled(cache_), 0u);
}

// Instances bind their own callbacks to a shared program and outlive its replacement and the
// cache itself.
TEST_F(Cache, InstancesOutliveTheirCachedProgram) {
  // One slot, so the request for another source further down must replace p.
  EngineProgramCache *cache = engine_program_cache_create(1);
  Host first(&seen_);
  std::vector<std::string> second_seen;
  Host second(&second_seen);
  second.functions[0].callback = other_cb;
  EngineConfig c1 = first.config(), c2 = second.config();
  EngineProgram *p = engine_program_cache_get(cache, &c1, err_);
  ASSERT_NE(p, nullptr);
  // The two configurations differ only in callback and user data, so the second is served the
  // program compiled for the first.
  ASSERT_EQ(engine_program_cache_get(cache, &c2, err_), p);
  // Supplies its own function records, while plain below passes none and falls back on those the
  // program was compiled with. Both are created before p is replaced, since p must not be used
  // after that.
  EngineInstance *mine = engine_instance_create(p, second.functions.data(), second.functions.size(), err_);
  ASSERT_NE(mine, nullptr) << err_;
  EngineInstance *plain = engine_instance_create(p, nullptr, 0, err_);
  ASSERT_NE(plain, nullptr) << err_;
  Host replacing(&seen_);
  replacing.source = flow("r", kShow);
  EngineConfig c3 = replacing.config();
  ASSERT_NE(engine_program_cache_get(cache, &c3, err_), nullptr);  // frees p's record
  engine_program_cache_free(cache);
  ASSERT_EQ(engine_dispatch(mine, nullptr, 0, err_), 1) << err_;
  ASSERT_EQ(engine_dispatch(plain, nullptr, 0, err_), 1) << err_;
  // One entry in each vector: mine ran other_cb and plain ran show_cb. Had mine used the compiled
  // callbacks, seen_ would hold show twice and second_seen nothing.
  EXPECT_EQ(second_seen, (std::vector<std::string>{"other"}));
  EXPECT_EQ(seen_, (std::vector<std::string>{"show"}));  // the first compiler's callback
  EXPECT_EQ(engine_shutdown(mine), 1);
  EXPECT_EQ(engine_shutdown(plain), 1);
}

}  // namespace
