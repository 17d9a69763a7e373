// The UI host's ten flow functions run from flows: their descriptors, each function's answers,
// and every refusal answering false (or "") without raising.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host_support.h"
#include "tests/packages/flow_host.h"
#include "ui_host/engine_ui_host_fields.h"
#include "ui_host/engine_ui_host_functions.h"
#include "ui_host/engine_ui_host_glass.h"
#include "ui_host/engine_ui_host_pinned.h"
#include "ui_host/engine_ui_host_route.h"
#include "ui_scene/engine_ui_order.h"

namespace {

using flowhost::boolean;
using flowhost::i64;
using flowhost::invoke;
using flowhost::num;
using flowhost::str;

// Collects what the host reports back, so that a test can also show that something was not
// reported. Commands are kept in the order they arrive.
struct Heard {
  int changed = 0;
  std::vector<std::string> commands;
};

void heard_changed(void *user, EngineUiHost *, EngineUiHandle) { static_cast<Heard *>(user)->changed++; }
void heard_command(void *user, EngineUiHost *, EngineUiHandle, const char *name) {
  static_cast<Heard *>(user)->commands.push_back(name);
}
// Fills in the host's configuration while the rig is being made. The host hands the same user
// pointer to both callbacks, so the Heard behind it has to live until rig_free.
void listen(EngineUiHostConfig *config, void *user) {
  config->user = user;
  config->changed = heard_changed;
  config->command = heard_command;
}

// The two nodes differ in what they can become: "entry" is plain text, while "notes" has a
// scrolling paragraph, which ui.reader asks for and the ui.area tests use.
const char *kText =
    R"({"type":"text","name":"entry","x":0,"y":0,"width":100,"height":20,"text":"hi"})";
const char *kParagraph =
    R"({"type":"text","name":"notes","x":0,"y":20,"width":100,"height":60,"text":"a",)"
    R"("paragraph":{"scroll":true}})";

// A test calls answer() or run(), which builds a flow with one invoke step and runs it against the
// descriptor table filled in SetUp. The step's result lands in a flow variable and is read back
// from there. The table points at the host as its context, so both are made anew for every test.
class HostFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_make(&rig, 200, 100, 0, 0, listen, &heard);
    host = rig.host;
    ASSERT_NE(host, nullptr);
    // The caller owns the table and must give it room for all descriptors before the host writes
    // them.
    functions.resize(ENGINE_UI_HOST_FUNCTIONS);
    ASSERT_EQ(engine_ui_host_functions(host, functions.data()), ENGINE_UI_HOST_FUNCTIONS);
    std::string doc = doc_of(std::string(kText) + "," + kParagraph, 100, 80);
    handle = engine_ui_host_load_json(host, doc.c_str(), err);
    ASSERT_NE(handle, 0) << err;
  }
  void TearDown() override { rig_free(&rig); }

  // Runs one call storing into var and expects the run to raise nothing.
  void run(const char *call, const std::vector<std::string> &args, const char *var) {
    std::string e = flow.go({invoke(call, args, var)}, functions);
    EXPECT_EQ(e, "") << call;
  }
  // Reads the result back from the flow variable "b". As run() fails the test on any error, a
  // false from here is an answer of the function and not a call that broke off.
  bool answer(const char *call, const std::vector<std::string> &args) {
    run(call, args, "b");
    return flow.b();
  }

  HostRig rig;
  Heard heard;
  EngineUiHost *host = nullptr;
  std::vector<QuorlHostFunction> functions;
  EngineUiHandle handle = 0;
  flowhost::Flow flow;
  char err[QUORL_MESSAGE_SIZE] = "";
};

// The position in the table matters as well as the content, since row i is compared with
// descriptor i. Parameter names are joined with spaces, so one string comparison covers their
// number, order and spelling.
TEST_F(HostFunctions, TenDescriptorsInOrderWithTheHostAsContext) {
  static const struct {
    const char *name;
    uint32_t count;
    const char *parameters;
    uint32_t result;
    uint32_t effect;
  } cases[] = {
      {"ui.field", 4, "handle node placeholder secret", QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES},
      {"ui.value", 1, "field", QUORL_TYPE_STRING, QUORL_EFFECT_READS},
      {"ui.set_value", 2, "field value", QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES},
      {"ui.focus", 1, "field", QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES},
      {"ui.reader", 2, "handle node", QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES},
      {"ui.open_url", 1, "url", QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES},
      {"ui.pin", 2, "handle pinned", QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES},
      {"ui.glass", 3, "handle node radius", QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES},
      {"ui.veil", 3, "handle radius dim", QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES},
      {"ui.area", 4, "handle node placeholder breaks", QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES},
  };
  for (size_t i = 0; i < ENGINE_UI_HOST_FUNCTIONS; i++) {
    SCOPED_TRACE(cases[i].name);
    const QuorlHostFunction &f = functions[i];
    EXPECT_STREQ(f.name, cases[i].name);
    EXPECT_EQ(f.parameter_count, cases[i].count);
    std::string names;
    for (uint32_t p = 0; p < f.parameter_count; p++) {
      if (p) names += ' ';
      names += f.parameter_names[p];
    }
    EXPECT_EQ(names, cases[i].parameters);
    EXPECT_EQ(f.result_type, cases[i].result);
    EXPECT_EQ(f.effect, cases[i].effect);
    EXPECT_EQ(f.user_data, host);
    // Equal bounds are expected in every slot, also in those past parameter_count, so no
    // descriptor carries a range of its own. A radius of 65 is then answered with false by the
    // function, as the glass test shows.
    for (uint32_t p = 0; p < QUORL_HOST_MAX_ARGS; p++) EXPECT_EQ(f.domains[p].low, f.domains[p].high);
  }
  EXPECT_STREQ(functions[1].description, "What a field holds; \"\" for no such field");
  EXPECT_NE(std::strstr(functions[9].description, "(\"paragraph\":{\"scroll\":true})"), nullptr);
  EXPECT_NE(std::strstr(functions[7].description, "`radius` points (0..64; 0 takes it off)"), nullptr);

  // The table starts zeroed, so a name that is still null proves that a refused call wrote nothing
  // into it.
  QuorlHostFunction out[ENGINE_UI_HOST_FUNCTIONS] = {};
  EXPECT_EQ(engine_ui_host_functions(nullptr, out), 0u);
  EXPECT_EQ(out[0].name, nullptr);
  EXPECT_EQ(engine_ui_host_functions(host, nullptr), 0u);
}

// A value exists only once ui.field has turned the node into a field. Before that, a missing node
// and handle 0 are both refused.
TEST_F(HostFunctions, FieldValueAndSetValue) {
  EXPECT_FALSE(answer("ui.field", {i64(handle), str("missing"), str(""), boolean(false)}));
  EXPECT_FALSE(answer("ui.field", {i64(0), str("entry"), str(""), boolean(false)}));
  EXPECT_TRUE(answer("ui.field", {i64(handle), str("entry"), str("name"), boolean(false)}));

  run("ui.value", {i64(handle)}, "s");
  // The node's own text is "hi", but a new field starts out empty; the text is not taken as its
  // value.
  EXPECT_EQ(flow.s(), "");
  EXPECT_TRUE(answer("ui.set_value", {i64(handle), str("Ada")}));
  // Setting a value puts the caret at its end, which is 3 after "Ada".
  EXPECT_EQ(engine_ui_host_caret(host, handle), 3);
  EXPECT_EQ(heard.changed, 0) << "setting a value raises no change";
  run("ui.value", {i64(handle)}, "s");
  EXPECT_EQ(flow.s(), "Ada");

  // Making the field again keeps its value.
  EXPECT_TRUE(answer("ui.field", {i64(handle), str("entry"), str(""), boolean(true)}));
  EXPECT_STREQ(engine_ui_host_value(host, handle), "Ada");

  // No instance has this handle. Writing to it answers false and reading from it gives "", the
  // same as for handle 0.
  EXPECT_FALSE(answer("ui.set_value", {i64(handle + 100), str("x")}));
  EXPECT_FALSE(answer("ui.set_value", {i64(0), str("x")}));
  run("ui.value", {i64(handle + 100)}, "s");
  EXPECT_EQ(flow.s(), "");
  run("ui.value", {i64(0)}, "s");
  EXPECT_EQ(flow.s(), "");
}

// The field itself takes all 5100 bytes; only the string handed to the flow is shortened. A euro
// sign has 3 bytes, so the 4095 bytes that come back are 1365 whole characters, with none split at
// the end.
TEST_F(HostFunctions, ValueOfAnAreaLongerThanAFlowStringIsCutAtACharacter) {
  ASSERT_TRUE(answer("ui.area", {i64(handle), str("notes"), str(""), boolean(false)}));
  std::string euros;
  for (int i = 0; i < 1700; i++) euros += "\xE2\x82\xAC";  // 5100 bytes
  ASSERT_EQ(engine_ui_host_set_value(host, handle, euros.c_str()), 1);
  run("ui.value", {i64(handle)}, "s");
  EXPECT_EQ(flow.s(), euros.substr(0, 4095));
}

TEST_F(HostFunctions, FocusGivesAndTakesTheKeys) {
  EXPECT_TRUE(answer("ui.focus", {i64(0)})) << "0 answers true with no field focused";
  ASSERT_TRUE(answer("ui.field", {i64(handle), str("entry"), str(""), boolean(false)}));
  EXPECT_TRUE(answer("ui.focus", {i64(handle)}));
  EXPECT_EQ(engine_ui_host_focused(host), handle);

  std::string doc = doc_of(kText, 100, 20);
  // This second instance has the same node, but ui.field is never called for it, so there is
  // nothing in it to focus.
  EngineUiHandle plain = engine_ui_host_load_json(host, doc.c_str(), err);
  ASSERT_NE(plain, 0) << err;
  EXPECT_FALSE(answer("ui.focus", {i64(plain)}));
  EXPECT_EQ(engine_ui_host_focused(host), handle) << "a refused focus leaves the keys where they were";
  EXPECT_TRUE(answer("ui.focus", {i64(0)}));
  EXPECT_EQ(engine_ui_host_focused(host), 0);
}

// With breaks off, "commit.line" goes to the command callback and leaves the text alone, while
// "insert.line" adds a newline. With breaks on, "commit.line" adds the newline itself and the
// callback hears nothing.
TEST_F(HostFunctions, AreaBreaksDecideWhatReturnDoes) {
  ASSERT_TRUE(answer("ui.area", {i64(handle), str("notes"), str("say"), boolean(false)}));
  ASSERT_TRUE(answer("ui.focus", {i64(handle)}));
  // Input goes to the focused field, so the area has to be focused before the sink is used.
  QuorlInputSink sink = engine_ui_host_input_sink(host);
  sink.commit(sink.user, "ab", 2);
  sink.command(sink.user, "commit.line");
  ASSERT_EQ(heard.commands.size(), 1u);
  EXPECT_EQ(heard.commands[0], "commit.line") << "Return submits";
  EXPECT_STREQ(engine_ui_host_value(host, handle), "ab");
  sink.command(sink.user, "insert.line");
  EXPECT_STREQ(engine_ui_host_value(host, handle), "ab\n") << "Shift+Return breaks the line";

  // Making the area again changes only how it treats Return. The text and the focus stay, so the
  // next command adds its newline to the "ab\n" already there without another ui.focus.
  ASSERT_TRUE(answer("ui.area", {i64(handle), str("notes"), str(""), boolean(true)}));
  sink.command(sink.user, "commit.line");
  EXPECT_STREQ(engine_ui_host_value(host, handle), "ab\n\n");
  EXPECT_EQ(heard.commands.size(), 1u);
  EXPECT_FALSE(answer("ui.area", {i64(handle), str("missing"), str(""), boolean(true)}));
}

// "entry" exists but has no paragraph, so it is refused just like an empty node name or an unknown
// handle.
TEST_F(HostFunctions, ReaderNeedsAScrollingParagraph) {
  EXPECT_TRUE(answer("ui.reader", {i64(handle), str("notes")}));
  EXPECT_FALSE(answer("ui.reader", {i64(handle), str("entry")}));
  EXPECT_FALSE(answer("ui.reader", {i64(handle), str("")}));
  EXPECT_FALSE(answer("ui.reader", {i64(handle + 100), str("notes")}));
}

int refuse_ftp_opener_calls = 0;
// Counts every call, whatever the URL, and answers 0 only for addresses that contain "blocked".
// The count shows which URLs got as far as the opener.
int picky_opener(void *, const char *url) {
  refuse_ftp_opener_calls++;
  return std::strstr(url, "blocked") == nullptr;
}

TEST_F(HostFunctions, OpenUrlChecksTheAddressAndListsWhatItOpened) {
  static const struct {
    const char *name;
    std::string url;
    bool want;
  } cases[] = {
      {"https", "https://example.org/a?b=c", true},
      {"http", "http://x", true},
      {"mailto", "mailto:someone@example.org", true},
      {"other scheme", "ftp://example.org", false},
      {"https alone", "https://", false},
      {"mailto alone", "mailto:", false},
      {"space", "https://example.org/a b", false},
      {"control byte", "https://example.org/\x01", false},
      {"delete", "https://example.org/\x7f", false},
      {"empty", "", false},
      {"2047 bytes", "https://" + std::string(2047 - 8, 'a'), true},
      {"2048 bytes", "https://" + std::string(2048 - 8, 'a'), false},
      {"scheme case", "HTTPS://example.org", false},
  };
  int opened = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(answer("ui.open_url", {str(c.url)}), c.want);
    if (c.want) {
      opened++;
      ASSERT_NE(engine_ui_host_opened(host, opened - 1), nullptr);
      EXPECT_EQ(engine_ui_host_opened(host, opened - 1), c.url);
    }
    // The list runs from oldest to newest, so the index just past the last success must be empty.
    // After a refused row this shows that nothing was added. Only four rows succeed, so the list
    // does not yet drop any.
    EXPECT_EQ(engine_ui_host_opened(host, opened), nullptr);
  }

  // The opener has the last word; what it refuses is not listed.
  engine_ui_host_opener(host, picky_opener, nullptr);
  // This address passes the host's own check and is turned down by the opener. The ftp one below
  // fails the check first, so the opener's count stays at 1.
  EXPECT_FALSE(answer("ui.open_url", {str("https://blocked.example")}));
  EXPECT_EQ(engine_ui_host_opened(host, opened), nullptr);
  EXPECT_FALSE(answer("ui.open_url", {str("ftp://x")}));
  EXPECT_EQ(refuse_ftp_opener_calls, 1) << "the opener only sees URLs that passed";

  // Eight are kept, the oldest dropped.
  for (int i = 0; i < 9; i++) {
    // The picky opener is still set, and these addresses get past it. Of n0 to n8 the last eight
    // remain, which pushes out n0 and everything opened earlier in the test.
    std::string url = "https://n";
    url += std::to_string(i);
    EXPECT_TRUE(answer("ui.open_url", {str(url)}));
  }
  EXPECT_STREQ(engine_ui_host_opened(host, 0), "https://n1");
  EXPECT_STREQ(engine_ui_host_opened(host, 7), "https://n8");
  EXPECT_EQ(engine_ui_host_opened(host, 8), nullptr);
}

// The answer tells whether the instance now is in the state asked for, not whether the call
// changed something. Pinning twice is therefore true both times, while handle 0 and a released
// handle can never be pinned.
TEST_F(HostFunctions, PinAnswersWhetherTheInstanceIsAsAsked) {
  EXPECT_TRUE(answer("ui.pin", {i64(handle), boolean(true)}));
  EXPECT_TRUE(engine_ui_host_is_pinned(host, handle));
  EXPECT_TRUE(answer("ui.pin", {i64(handle), boolean(true)})) << "already pinned";
  EXPECT_TRUE(answer("ui.pin", {i64(handle), boolean(false)}));
  EXPECT_FALSE(engine_ui_host_is_pinned(host, handle));
  EXPECT_FALSE(answer("ui.pin", {i64(0), boolean(true)}));

  ASSERT_EQ(engine_ui_release(engine_ui_host_ui(host), handle, err), 1);
  EXPECT_FALSE(answer("ui.pin", {i64(handle), boolean(true)})) << "a released handle";
}

// Each load gives a new instance, even from the same document, so the loop fills every place in
// the list. The fixture's own instance is then one too many and has to stay unpinned.
TEST_F(HostFunctions, PinAnswersFalseWhenTheListIsFull) {
  std::string doc = doc_of("", 10, 10);
  for (int i = 0; i < ENGINE_UI_HOST_PINNED; i++) {
    EngineUiHandle h = engine_ui_host_load_json(host, doc.c_str(), err);
    ASSERT_TRUE(answer("ui.pin", {i64(h), boolean(true)})) << i;
  }
  EXPECT_FALSE(answer("ui.pin", {i64(handle), boolean(true)}));
  EXPECT_FALSE(engine_ui_host_is_pinned(host, handle));
}

TEST_F(HostFunctions, GlassAndVeilKeepToTheirRanges) {
  static const struct {
    const char *name;
    const char *radius;
    bool want;
  } cases[] = {{"above 64", "65", false}, {"below 0", "-1", false}, {"64", "64", true}, {"12.5", "12.5", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(answer("ui.glass", {i64(handle), str("entry"), num(c.radius)}), c.want);
  }
  // All rows name the same handle and node, so 64 and then 12.5 go into one slot, the later
  // replacing the earlier. The slot after it stays free.
  EngineUiGlass *slot = &host->glass[0];
  EXPECT_EQ(slot->handle, handle);
  EXPECT_EQ(slot->radius, 12.5) << "out-of-range radii touch no slot";
  EXPECT_EQ(host->glass[1].handle, 0);
  EXPECT_TRUE(answer("ui.glass", {i64(handle), str("entry"), num("0")}));
  EXPECT_EQ(slot->handle, 0) << "0 takes the glass off";
  EXPECT_FALSE(answer("ui.glass", {i64(0), str("entry"), num("4")}));
  EXPECT_FALSE(answer("ui.glass", {i64(handle), str(""), num("4")}));

  // A veil has the same radius limits as glass, and its dim has to lie within 0 to 1. A bad value
  // in either is refused before a slot is taken, so the slot freed above is still empty.
  EXPECT_FALSE(answer("ui.veil", {i64(handle), num("65"), num("0.5")}));
  EXPECT_FALSE(answer("ui.veil", {i64(handle), num("8"), num("1.5")}));
  EXPECT_FALSE(answer("ui.veil", {i64(handle), num("8"), num("-0.1")}));
  EXPECT_EQ(slot->handle, 0);
  // Glass and veils share one list of slots. The veil lands in the place the glass left, and the
  // veil flag tells the two apart.
  EXPECT_TRUE(answer("ui.veil", {i64(handle), num("8"), num("0.25")}));
  EXPECT_EQ(slot->veil, 1u);
  EXPECT_FLOAT_EQ(slot->dim, 0.25f);
  EXPECT_TRUE(answer("ui.veil", {i64(handle), num("0"), num("0")}));
  EXPECT_EQ(slot->handle, 0);

  // Names that differ take separate slots even on one handle. The document has no nodes called g0,
  // g1 and so on, so ui.glass does not require the node to exist. Once these fill the list, there
  // is no room for a veil either.
  for (int i = 0; i < ENGINE_UI_HOST_GLASS; i++) {
    std::string name = "g";
    name += std::to_string(i);
    ASSERT_TRUE(answer("ui.glass", {i64(handle), str(name), num("3")}));
  }
  EXPECT_FALSE(answer("ui.veil", {i64(handle), num("3"), num("0")})) << "ten slots";
}

}  // namespace
