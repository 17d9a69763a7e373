// Rows and fills: prototypes, pitch and height, chaining, pairs, sizes, the fast fill path with
// its growth bound, restores and lit fills, and the flush that never loses a fill.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "scene_support.h"
#include "ui_scene/engine_ui_load.h"
#include "ui_scene/engine_ui_rows.h"
#include "ui_scene/engine_ui_text.h"

namespace {

// The root of the prototype, spanning 10 to 30 in y. The gradientAngle is there to show whether a
// fill replaces the whole style or only the colour.
const std::string kRow =
    "{\"type\":\"panel\",\"name\":\"row\",\"x\":0,\"y\":10,\"width\":100,\"height\":20,\"radius\":0,"
    "\"style\":{\"top\":[1,1,1],\"gradientAngle\":3}}";
// Belongs to the row through the prefix in its name. Its box, 14 to 26, lies within the root's, so
// the root alone decides the height of a row.
const std::string kLabel =
    "{\"type\":\"text\",\"name\":\"row.label\",\"x\":4,\"y\":14,\"width\":50,\"height\":12,"
    "\"text\":\"-\"}";
// Its name doesn't start with the row prefix, so it has to survive each rows call unchanged and in
// its place.
const std::string kHeader =
    "{\"type\":\"panel\",\"name\":\"head\",\"x\":0,\"y\":0,\"width\":100,\"height\":8,\"radius\":0}";

class Rows : public ::testing::Test {
 protected:
  void SetUp() override { ui = fake_scene(&fake); }
  void TearDown() override { engine_ui_free(ui); }
  EngineUiHandle load(const std::string &doc) {
    EngineUiHandle h = engine_ui_load_text(ui, "ui/list.json", doc.c_str(), err);
    EXPECT_NE(h, 0) << err;
    return h;
  }
  // The named component's member as printed JSON, "<none>" when absent.
  std::string member(EngineUiHandle h, const char *name, const char *key) {
    return member_json(ui, h, name, key);
  }
  std::string names(EngineUiHandle h) {
    return component_names(ui, h);
  }
  FakeBackend fake;
  EngineUi *ui = nullptr;
  char err[256] = "";
};

// Everything not set here is zero: no text, no sizes, no progress. The row only points at the name
// and the pairs, so the caller must keep both alive until the rows call is done.
EngineUiRow row(const char *name, const char *const *pairs = nullptr) {
  EngineUiRow r = {};
  r.name = name;
  r.pairs = pairs;
  return r;
}

// Clones stand 28 apart, 8 more than the root's height of 20, which gives 10, 38 and 66. The other
// members keep their offset from the root, so the label of c is at 66 + 4 = 70.
TEST_F(Rows, PitchHeightAndOrder) {
  EngineUiHandle h = load(doc_of(kHeader + "," + kRow + "," + kLabel));
  const char *pairs[] = {"label", "first", nullptr};
  EngineUiRow rows[3] = {row("a", pairs), row("b"), row("c")};
  rows[1].text = "root text ignored: the root panel has no text";
  ASSERT_EQ(engine_ui_rows(ui, h, "row", rows, 3, err), 1) << err;
  EXPECT_EQ(names(h), "head a a.label b b.label c c.label");
  EXPECT_EQ(member(h, "a", "y"), "10");
  EXPECT_EQ(member(h, "b", "y"), "38");
  EXPECT_EQ(member(h, "c", "y"), "66");
  EXPECT_EQ(member(h, "c.label", "y"), "70");
  EXPECT_EQ(member(h, "a.label", "text"), "\"first\"");
  // No pairs were given for b, so its label keeps the prototype's text.
  EXPECT_EQ(member(h, "b.label", "text"), "\"-\"");
  EXPECT_EQ(member(h, "b", "text"), "<none>");
  cJSON *doc = cJSON_Parse(document_of(ui, h).c_str());
  EXPECT_EQ(engine_ui_number_of(doc, "height", 0), 126);  // ceil(30 + 28 x 2 + 40)
  cJSON_Delete(doc);
  double top = 0, bottom = 0;
  ASSERT_EQ(engine_ui_rows_extent(ui, h, "row", &top, &bottom), 1);
  EXPECT_EQ(top, 10);
  // The bottom edge of the last clone, 66 + 20.
  EXPECT_EQ(bottom, 86);
  EXPECT_EQ(engine_ui_rows_extent(ui, h, "nope", &top, &bottom), 0);
  EXPECT_EQ(engine_ui_rows_extent(ui, h, "", &top, &bottom), 0);
  // Again with other data: only these clones, where the first ones were.
  EngineUiRow again[1] = {row("z")};
  // The document no longer holds a component named row, so this call has to work from the
  // prototypes the instance stored at the first one.
  ASSERT_EQ(engine_ui_rows(ui, h, "row", again, 1, err), 1) << err;
  EXPECT_EQ(names(h), "head z z.label");
  // No rows is a valid request, and the array may then be null. A null array with a count above
  // zero is refused, as a later test shows.
  ASSERT_EQ(engine_ui_rows(ui, h, "row", nullptr, 0, err), 1) << err;
  EXPECT_EQ(names(h), "head");
  EXPECT_EQ(engine_ui_rows_extent(ui, h, "row", &top, &bottom), 0);  // no clone has a box
}

// Rows with an empty name or one of 49 characters are left out without an error. They take no
// space either: c is the fifth row given but stands where a third one would.
TEST_F(Rows, RecordedHeightAndSkippedNames) {
  EngineUiHandle h = load(doc_of(kRow + "," + kLabel, "", 200, 500));
  std::string long_name(49, 'n');
  EngineUiRow rows[5] = {row(""), row(long_name.c_str()), row("a"), row("b"), row("c")};
  ASSERT_EQ(engine_ui_rows(ui, h, "row", rows, 5, err), 1) << err;
  EXPECT_EQ(names(h), "a a.label b b.label c c.label");
  EXPECT_EQ(member(h, "c", "y"), "66");  // skipped rows do not count for the pitch
  cJSON *doc = cJSON_Parse(document_of(ui, h).c_str());
  // Three rows need 30 + 28 x 2 + 40 = 126, which is less than the authored 500, so the height
  // stays.
  EXPECT_EQ(engine_ui_number_of(doc, "height", 0), 500);
  cJSON_Delete(doc);
  std::vector<EngineUiRow> many;
  std::vector<std::string> many_names;
  for (int i = 0; i < 20; i++) many_names.push_back(numbered("r", i));
  // Runs after all names are in place, because a growing vector moves its strings and the pointers
  // taken from them would dangle.
  for (auto &n : many_names) many.push_back(row(n.c_str()));
  ASSERT_EQ(engine_ui_rows(ui, h, "row", many.data(), 20, err), 1) << err;
  doc = cJSON_Parse(document_of(ui, h).c_str());
  EXPECT_EQ(engine_ui_number_of(doc, "height", 0), 602);  // ceil(30 + 28 x 19 + 40)
  cJSON_Delete(doc);
  ASSERT_EQ(engine_ui_rows(ui, h, "row", nullptr, 0, err), 1) << err;
  doc = cJSON_Parse(document_of(ui, h).c_str());
  // The height returns from 602 to the authored 500, so the authored value must be remembered and
  // not derived from the height the last call left.
  EXPECT_EQ(engine_ui_number_of(doc, "height", 0), 500);
  cJSON_Delete(doc);
}

TEST_F(Rows, PairsFillsHiddenProgressAndSizes) {
  std::string label_hidden = kLabel;
  // Inserts before the closing brace, so the label is hidden in the prototype and a row has to
  // show it explicitly.
  label_hidden.insert(label_hidden.size() - 1, ",\"hidden\":true");
  EngineUiHandle h = load(doc_of(kRow + "," + label_hidden, "\"palette\":{\"accent\":[1,0,0]}"));
  // A key with nothing before the colon addresses the root of the row. The value "false" removes
  // the hidden member instead of writing it as false.
  const char *shown[] = {"label:hidden", "false", ":fill", "@accent", nullptr};
  // Any null key ends the list, so the string after it is not taken as a pair.
  const char *hidden[] = {"label:hidden", "yes", nullptr, "ignored"};
  EngineUiRowSize sizes[1] = {{"label", 60, 0}};
  EngineUiRow rows[2] = {row("a", shown), row("b", hidden)};
  rows[0].sizes = sizes;
  rows[0].size_count = 1;
  ASSERT_EQ(engine_ui_rows(ui, h, "row", rows, 2, err), 1) << err;
  EXPECT_EQ(member(h, "a.label", "hidden"), "<none>");
  EXPECT_EQ(member(h, "b.label", "hidden"), "true");
  // A fill replaces the style as a whole: top and bottom both refer to the token, the gradient is
  // emptied and the gradientAngle is gone.
  EXPECT_EQ(member(h, "a", "style"),
            "{\"top\":{\"colorRef\":\"accent\"},\"bottom\":{\"colorRef\":\"accent\"},\"gradient\":[]}");
  // Row b was cloned from the same prototype as the filled row a and still has the authored style,
  // so filling a clone must not write into the prototype.
  EXPECT_EQ(member(h, "b", "style"), "{\"top\":[1,1,1],\"gradientAngle\":3}");
  EXPECT_EQ(member(h, "a.label", "width"), "60");
  // A bad size refuses the whole call.
  const std::string before = document_of(ui, h);
  const std::string prototypes = instance_of(ui, h)->row_prototypes;
  EngineUiRowSize bad[1] = {{"", NAN, 0}};
  rows[1].sizes = bad;
  rows[1].size_count = 1;
  // The first row is valid and only the second has the NAN width, yet nothing of the call may
  // stick: neither the document nor the stored prototypes change.
  EXPECT_EQ(engine_ui_rows(ui, h, "row", rows, 2, err), 0);
  EXPECT_STREQ(err, "a row's sizes are finite, up to 16384");
  EXPECT_EQ(document_of(ui, h), before);
  EXPECT_EQ(prototypes, instance_of(ui, h)->row_prototypes);
  EXPECT_EQ(engine_ui_rows(ui, h, "nothing", rows, 1, err), 0);
  EXPECT_STREQ(err, "no prototype of that name in the document");
  EXPECT_EQ(engine_ui_rows(ui, h, "row", nullptr, 2, err), 0);
  EXPECT_STREQ(err, "a prefix and rows");
  EXPECT_EQ(engine_ui_rows(ui, 99, "row", rows, 1, err), 0);
  EXPECT_STREQ(err, "unknown or released UI instance");
  EXPECT_EQ(document_of(ui, h), before);
}

TEST_F(Rows, Chained) {
  std::string chained = kRow;
  // The 13 characters replaced are the x and y members with their commas. The row then gets its
  // place from the layout alone.
  chained.replace(chained.find("\"x\":0,\"y\":10,"), 13, "\"layout\":{\"below\":\"head\"},");
  EngineUiHandle h = load(doc_of(kHeader + "," + chained));
  EngineUiRow rows[3] = {row("a"), row("b"), row("c")};
  ASSERT_EQ(engine_ui_rows(ui, h, "row", rows, 3, err), 1) << err;
  // The first clone keeps the authored anchor and each later one hangs below the clone before it.
  EXPECT_EQ(member(h, "a", "layout"), "{\"below\":\"head\"}");
  EXPECT_EQ(member(h, "b", "layout"), "{\"below\":\"a\"}");
  EXPECT_EQ(member(h, "c", "layout"), "{\"below\":\"b\"}");
  cJSON *doc = cJSON_Parse(document_of(ui, h).c_str());
  EXPECT_EQ(engine_ui_number_of(doc, "height", 0), 100);  // no height change when chained
  cJSON_Delete(doc);
}

// Rows keep their committed tree for the next edit. The same calls on a twin instance that is
// made to parse its text before every call (as if no tree were kept) must give the same results,
// messages, documents, revisions and prototypes, through fills, refusals, values that print only
// near themselves (no tree kept) and a non-finite progress value printed as null.
TEST_F(Rows, KeptTreeGivesTheSameResultsAsParsingTheText) {
  const std::string bar =
      "{\"type\":\"panel\",\"name\":\"row.bar\",\"x\":60,\"y\":12,\"width\":30,\"height\":4,"
      "\"radius\":0,\"current\":0,\"maximum\":1}";
  const std::string doc = doc_of(kHeader + "," + kRow + "," + kLabel + "," + bar,
                                 "\"palette\":{\"accent\":[1,0,0],\"dim\":[0,0,1]}");
  EngineUiHandle ours = load(doc), twin = load(doc);
  const char *accent[] = {"label", "first", ":fill", "@accent", "bar:hidden", "1", nullptr};
  const char *plain[] = {"label", "second", "bar:hidden", "false", nullptr};
  // As doubles, 0.1 + 0.2 is slightly above 0.3. Its printed form reads back as a neighbouring
  // value, so the tree and the text would disagree if the tree were kept.
  EngineUiRowSize near_size[1] = {{"label", 0.1 + 0.2, 0}};
  EngineUiRowSize bad_size[1] = {{"", 20000, 0}};
  struct Step {
    const char *name;
    int kind;  // 0 rows, 1 fill of a clone, 2 unfill
    int rows;
    double current;
    const EngineUiRowSize *sizes;
  };
  static const char *const names[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
  // The order matters, as each step starts from the state the previous one left. The fill steps
  // act on clone b, so they need a rows step with at least two rows before them.
  const Step steps[] = {
      {"first rows", 0, 3, 0, nullptr},
      {"again, fewer", 0, 2, 0, nullptr},
      {"fill a clone on the kept tree", 1, 0, 0, nullptr},
      {"rows over a dirty tree", 0, 4, 0, nullptr},
      {"progress", 0, 5, 0.25, nullptr},
      {"a size that prints near itself", 0, 3, 0, near_size},
      {"rows after no tree was kept", 0, 6, 0, nullptr},
      {"a refused size", 0, 2, 0, bad_size},
      {"non-finite progress", 0, 2, NAN, nullptr},
      {"fill then unfill", 1, 0, 0, nullptr},
      {"unfill", 2, 0, 0, nullptr},
      {"no rows", 0, 0, 0, nullptr},
      {"many rows", 0, 8, 0.5, nullptr},
  };
  int committed = 0, kept = 0;
  for (const Step &step : steps) {
    SCOPED_TRACE(step.name);
    EngineUiInstance *twin_in = instance_of(ui, twin);
    engine_ui_flush(twin_in);
    // The flush above moves a pending fill into the text first. Forgetting a tree that is still
    // dirty would lose that fill, so a failed flush leaves the tree alone.
    if (!twin_in->tree_dirty) engine_ui_forget_tree(twin_in);
    std::vector<EngineUiRow> rows;
    for (int r = 0; r < step.rows; r++) {
      rows.push_back(row(names[r], r % 2 ? plain : accent));
      rows.back().text = names[r];
      rows.back().progress = step.current != 0;
      // NAN differs from 0, so the non-finite step does turn progress on. With 0.25 the rows get
      // 0, 0.25, 0.5 and so on, out of 4.
      rows.back().current = step.current * r;
      rows.back().maximum = 4;
      rows.back().sizes = step.sizes;
      rows.back().size_count = step.sizes ? 1 : 0;
    }
    // The twin's message starts empty at each step while err carries over. The comparison
    // therefore also checks that a successful call clears the message of a refused one before it.
    char twin_err[256] = "";
    int a = 0, b = 0;
    if (step.kind == 0) {
      a = engine_ui_rows(ui, ours, "row", rows.data(), step.rows, err);
      b = engine_ui_rows(ui, twin, "row", rows.data(), step.rows, twin_err);
    } else {
      const char *token = step.kind == 1 ? "dim" : nullptr;
      a = engine_ui_fill(ui, ours, "b", token, err);
      b = engine_ui_fill(ui, twin, "b", token, twin_err);
    }
    EXPECT_EQ(a, b);
    EXPECT_STREQ(err, twin_err);
    committed += a && step.kind == 0;
    kept += a && step.kind == 0 && instance_of(ui, ours)->tree != nullptr;
    EngineUiInstance *in = instance_of(ui, ours);
    // Compared before the flush below, so the revisions have to agree while a fill may still be
    // waiting in the tree.
    EXPECT_EQ(in->revision, twin_in->revision);
    EXPECT_EQ(engine_ui_flush(in), engine_ui_flush(twin_in));
    EXPECT_EQ(document_of(ui, ours), document_of(ui, twin));
    EXPECT_STREQ(in->row_prototypes ? in->row_prototypes : "", twin_in->row_prototypes ? twin_in->row_prototypes : "");
  }
  // Ten steps are rows calls and one of them is refused, so nine can commit. The lower bound on
  // kept makes sure that the kept tree was really put to use and the comparison isn't empty.
  EXPECT_GE(committed, 8);
  EXPECT_GE(kept, 4);
  EXPECT_LT(kept, committed);  // the near size and the null progress keep no tree
}

// Has a style of its own and another in its hover state, so an unfill has to bring back both.
const std::string kBox =
    "{\"type\":\"panel\",\"name\":\"box\",\"x\":0,\"y\":0,\"width\":10,\"height\":10,\"radius\":0,"
    "\"style\":{\"top\":[1,1,1]},\"states\":{\"hover\":{\"style\":{\"top\":[0,0,0]}}}}";

TEST_F(Rows, FillsAndRestores) {
  EngineUiHandle h = load(doc_of(kBox, "\"palette\":{\"accent\":[1,0,0],\"ink\":{\"colorRef\":\"accent\"}}"));
  const std::string authored_style = member(h, "box", "style");
  const std::string authored_states = member(h, "box", "states");
  uint64_t resolves = engine_ui_resolves(ui);
  ASSERT_EQ(engine_ui_fill(ui, h, "box", "@accent", err), 1) << err;
  EXPECT_EQ(engine_ui_resolves(ui), resolves);  // the fast path neither prints nor resolves
  // The fill so far exists only in the tree. The document text is brought up to date by the next
  // flush.
  EXPECT_EQ(instance_of(ui, h)->tree_dirty, 1);
  EXPECT_EQ(member(h, "box", "style"),
            "{\"top\":{\"colorRef\":\"accent\"},\"bottom\":{\"colorRef\":\"accent\"},\"gradient\":[]}");
  ASSERT_EQ(engine_ui_fill(ui, h, "box", nullptr, err), 1) << err;
  EXPECT_EQ(member(h, "box", "style"), authored_style);
  EXPECT_EQ(member(h, "box", "states"), authored_states);
  // A lit fill, then an unfill without lit: back to the lit token.
  ASSERT_EQ(engine_ui_fill_do(ui, instance_of(ui, h), "box", "ink", 1, err), nullptr) << err;
  // A failed unfill in between must not disturb the lit token recorded for the box.
  ASSERT_EQ(engine_ui_fill(ui, h, "accent-less", nullptr, err), 0);
  EXPECT_STREQ(err, "no component named \"accent-less\"");
  ASSERT_EQ(engine_ui_fill(ui, h, "box", nullptr, err), 1) << err;
  EXPECT_EQ(member(h, "box", "style"),
            "{\"top\":{\"colorRef\":\"ink\"},\"bottom\":{\"colorRef\":\"ink\"},\"gradient\":[]}");
  // A token the palette does not define takes the slow path and is refused when it does not
  // resolve; document and authored record stay.
  engine_ui_flush(instance_of(ui, h));
  const std::string before = document_of(ui, h);
  const std::string authored = instance_of(ui, h)->authored;
  EXPECT_EQ(engine_ui_fill(ui, h, "box", "nowhere", err), 0);
  EXPECT_STREQ(err, "a colorRef or valueRef names no palette entry, or is not alone in its object; "
                    "a colour is reached with colorRef and a number with valueRef");
  EXPECT_EQ(document_of(ui, h), before);
  EXPECT_EQ(authored, instance_of(ui, h)->authored);
  // The leading @ is not part of the token, so "@" alone is an empty one. The long token has 64
  // characters; the growth test below fills with 63, which is accepted.
  static const struct {
    const char *name, *component, *token, *expected;
  } cases[] = {
      {"empty token", "box", "@", "token length"},
      {"long token", "box", "0123456789012345678901234567890123456789012345678901234567890123",
       "token length"},
      {"unstyled", "plain", "accent", "no styled component of that name"},
  };
  EngineUiHandle plain = load(doc_of(kBox + ",{\"type\":\"panel\",\"name\":\"plain\",\"x\":0,\"y\":0,"
                                     "\"width\":10,\"height\":10,\"radius\":0}",
                                     "\"palette\":{\"accent\":[1,0,0]}"));
  const std::string plain_before = document_of(ui, plain);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(engine_ui_fill(ui, plain, c.component, c.token, err), 0);
    EXPECT_STREQ(err, c.expected);
    EXPECT_EQ(document_of(ui, plain), plain_before);
  }
  EXPECT_EQ(engine_ui_fill(ui, 99, "box", "accent", err), 0);
  EXPECT_STREQ(err, "unknown or released UI instance");
}

// Allocation failures on request, for the flush's print.
int fail_after = -1;
// A negative count lets each allocation through, 0 refuses each one, and a positive n lets n
// succeed before the refusals begin.
void *failing_malloc(size_t size) {
  if (fail_after == 0) return nullptr;
  if (fail_after > 0) fail_after--;
  return malloc(size);
}

TEST_F(Rows, AFlushThatCannotPrintKeepsTheFill) {
  EngineUiHandle h = load(doc_of(kBox, "\"palette\":{\"accent\":[1,0,0]}"));
  ASSERT_EQ(engine_ui_fill(ui, h, "box", "accent", err), 1) << err;
  EngineUiInstance *in = instance_of(ui, h);
  const std::string stale = in->document;
  // The hooks apply to cJSON as a whole, so they are installed just around the one flush and taken
  // out again before anything else prints or parses.
  cJSON_Hooks hooks = {failing_malloc, free};
  cJSON_InitHooks(&hooks);
  fail_after = 0;
  EXPECT_EQ(engine_ui_flush(in), 0);
  fail_after = -1;
  cJSON_InitHooks(nullptr);
  EXPECT_EQ(in->tree_dirty, 1);  // still to be printed
  EXPECT_EQ(std::string(in->document), stale);
  // The same fill is printed once memory is available again, which works only because the failed
  // flush left both the tree and its dirty mark in place.
  ASSERT_EQ(engine_ui_flush(in), 1);
  EXPECT_EQ(in->tree_dirty, 0);
  EXPECT_NE(std::string(in->document).find("\"colorRef\":\"accent\""), std::string::npos);
}

TEST_F(Rows, FastFillsNeverGrowPastTheLimit) {
  // A component with 200 state styles: its first fill adds about 40 KB to the printed document.
  // Every fast fill counts an upper bound of that, so the unprinted tree never prints past
  // 1 MiB; near the limit the fill takes the checked slow path and is refused.
  std::string states;
  for (int i = 0; i < 200; i++) {
    if (i) states += ',';
    states += '"';
    states += numbered("s", i);
    states += "\":{\"style\":{}}";
  }
  // A filled style names its token twice, so with 63 characters it prints as 188 bytes where "{}"
  // took 2. Over 200 states that is 200 x 186 = 37,200 bytes, well above the 20,000 left in the
  // second case.
  std::string token(63, 't'), other(63, 'u');
  static const struct {
    const char *name;
    size_t room;  // bytes left under the limit
    bool fast;
  } cases[] = {{"far from the limit", 600000, true}, {"near the limit", 20000, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto make = [&](size_t pad) {
      return doc_of("{\"type\":\"panel\",\"name\":\"box\",\"x\":0,\"y\":0,\"width\":10,"
                    "\"height\":10,\"radius\":0,\"style\":{},\"states\":{" + states + "}}",
                    "\"pad\":\"" + std::string(pad, 'p') + "\",\"palette\":{\"" + token +
                        "\":[1,0,0],\"" + other + "\":[0,1,0]}");
    };
    size_t base = make(0).size();
    // Each pad character adds one byte, so the loaded document is exactly c.room bytes short of
    // the limit.
    EngineUiHandle h = load(make(ENGINE_UI_DOCUMENT_MAX - c.room - base));
    EngineUiInstance *in = instance_of(ui, h);
    const std::string before = in->document;
    int fast_fills = 0;
    for (int i = 0; i < 12; i++) {
      SCOPED_TRACE(i);
      // The tokens alternate, so each fill really changes the component instead of repeating the
      // last one.
      int ok = engine_ui_fill(ui, h, "box", (i % 2 ? token : other).c_str(), err);
      if (!c.fast) {
        EXPECT_EQ(ok, 0);
        EXPECT_STREQ(err, "document over its size limit");
        EXPECT_EQ(std::string(in->document), before);
        continue;
      }
      ASSERT_EQ(ok, 1) << err;
      // The tree is dirty only after a fast fill, so this counts those and skips the ones that
      // were committed at once.
      fast_fills += in->tree_dirty;
      // A slow fill commits and forgets the tree; the document is then the whole truth.
      char *printed = in->tree ? cJSON_PrintUnformatted(in->tree) : nullptr;
      size_t n = printed ? strlen(printed) : strlen(in->document);
      cJSON_free(printed);
      // The rule behind the fast path: the text plus pending_bytes is never less than what the
      // tree would print. Comparing that sum with the limit is therefore enough, without printing.
      EXPECT_LE(n, strlen(in->document) + in->pending_bytes);
      EXPECT_LE(n, ENGINE_UI_DOCUMENT_MAX);
    }
    if (c.fast) {
      // At least one fill must be fast, but not all twelve: the bounds add up, and a fill may then
      // take the slow path although the real size is still small.
      EXPECT_GT(fast_fills, 0);
    }
    EXPECT_EQ(engine_ui_flush(in), 1);
    EXPECT_LE(strlen(in->document), ENGINE_UI_DOCUMENT_MAX);
    release_instance(ui, h);
  }
}

}  // namespace
