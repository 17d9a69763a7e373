// Scroll designs, group backdrops, and the geometry and ignored-keys reports as JSON.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "documents/quorl_ui_scroll.h"
#include "tests/documents/render_support.h"

namespace {

// Feeds small JSON documents to the scroll reader, the backdrop painter and two report writers,
// and compares what comes back with a value written beside the input. Most tests walk a static
// table under SCOPED_TRACE, so a failure in the loop names its case. Pictures come from
// group_picture or from a document drawn through block_hooks, and the test that made one frees it
// after its last pixel probe. The reports return an allocated string, which a Report holds and
// frees at the end of its scope.
TEST(ScrollDesign, Rules) {
  static const struct {
    const char *scroll;
    int ok;
    QuorlScrollDesign want;
  } cases[] = {
      {"{\"x\":0,\"y\":10,\"width\":100,\"height\":50}", 1, {0, 10, 100, 50, 0, 0}},
      {"{\"x\":0,\"y\":0,\"width\":1,\"height\":16384,\"direction\":\"horizontal\",\"edgeFade\":4096}", 1,
       {0, 0, 1, 16384, 1, 4096}},
      {"{\"x\":0,\"y\":0,\"width\":1,\"height\":1,\"direction\":\"vertical\"}", 1, {0, 0, 1, 1, 0, 0}},
      {"{\"x\":0.5,\"y\":0,\"width\":1,\"height\":1}", 0, {}},
      {"{\"x\":0,\"x\":1,\"y\":0,\"width\":1,\"height\":1}", 0, {}},
      {"{\"x\":0,\"y\":0,\"width\":1,\"height\":1,\"edgeFade\":4097}", 0, {}},
      {"{\"x\":0,\"y\":0,\"width\":0,\"height\":1}", 0, {}},
      {"{\"x\":0,\"y\":0,\"width\":1}", 0, {}},
      {"{\"x\":0,\"y\":0,\"width\":1,\"height\":1,\"direction\":\"diagonal\"}", 0, {}},
      {"{\"x\":0,\"y\":0,\"width\":1,\"height\":1,\"speed\":2}", 0, {}},
      {"{\"x\":\"0\",\"y\":0,\"width\":1,\"height\":1}", 0, {}},
      {"[]", 0, {}},
  };
  // Accepted and refused neighbours mark the limits: an edgeFade of 4096 passes and 4097 fails, a
  // width of 1 passes and 0 fails. A repeated key, an unknown key, a fraction and a number given
  // as a string are refused rather than merged, skipped, rounded or converted.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.scroll);
    std::string doc = std::string("{\"scroll\":") + c.scroll + "}";
    // The sevens reveal what the reader wrote. A refusal must leave all six in place, which is why
    // the expected value switches to them below, while an accepted design without direction or
    // edgeFade must turn those two into 0.
    QuorlScrollDesign got = {7, 7, 7, 7, 7, 7};
    EXPECT_EQ(quorl_ui_scroll_design(doc.data(), doc.size(), &got), c.ok);
    const QuorlScrollDesign want = c.ok ? c.want : QuorlScrollDesign{7, 7, 7, 7, 7, 7};
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_EQ(got.horizontal, want.horizontal);
    EXPECT_EQ(got.edge_fade, want.edge_fade);
  }
  // Just the return values count here: a document without a scroll key and one that ends right
  // after the colon both give 0.
  QuorlScrollDesign got;
  EXPECT_EQ(quorl_ui_scroll_design("{}", 2, &got), 0);
  EXPECT_EQ(quorl_ui_scroll_design("{\"scroll\":", 10, &got), 0);
}

// A group picture of w x h with an opaque square inside a transparent gutter.
QuorlImage group_picture(uint32_t w, uint32_t h, uint32_t gutter) {
  static const uint8_t clear[4] = {0, 0, 0, 0};
  QuorlImage p = block_picture(w, h, clear);
  // The bound is y + gutter < h because h - gutter would wrap round for a gutter larger than the
  // picture. With 24 and a gutter of 8 the square covers 8 to 15. With 8 and a gutter of 4 the
  // condition 4 + 4 < 8 is false at once, and the picture stays transparent.
  for (uint32_t y = gutter; y + gutter < h; y++)
    for (uint32_t x = gutter; x + gutter < w; x++) {
      uint8_t *o = p.pixels + y * p.stride + 4 * x;
      o[0] = 255;
      o[3] = 255;
    }
  return p;
}

// A null message accepts any non-empty error, an empty one expects success, and other texts must
// match exactly. The glow reaches 2 pixels out: a gutter of 8 has room for it, while without a
// gutter the square touches the edge and the glow is refused.
TEST(GroupBackdrops, Designs) {
  const std::string glow = "{\"version\":1,\"preset\":\"plain\",\"top\":[0,0,1,1],\"bottom\":[0,0,1,1],"
                           "\"outer_glow\":{\"spread\":2,\"blur\":0,\"color\":[0,1,0,1]}}";
  static const struct {
    const char *name;
    uint32_t gutter;
    std::string backdrops;
    const char *message;
  } cases[] = {
      {"glow inside the gutter", 8, "[" + glow + "]", ""},
      {"glow past the gutter", 0, "[" + glow + "]", "Group backdrop exceeds canvas; increase transparent gutters"},
      {"scaled", 8, "[{\"version\":1,\"preset\":\"plain\",\"width_scale\":1.2}]",
       "Backdrops require width/height scale 1 and no warp/curve; transform group elements instead"},
      {"five", 8, "[{},{},{},{},{}]", "Invalid group backdrops"},
      {"parser", 8, "[{\"version\":2}]", nullptr},
      {"not an array", 8, "{}", "Invalid group backdrops"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QuorlImage group = group_picture(24, 24, c.gutter);
    QuorlImage out = {nullptr, 0, 0, 0};
    char err[256];
    int ok = quorl_ui_apply_backdrops(&group, c.backdrops.data(), c.backdrops.size(), &out, err, 1);
    if (c.message) {
      EXPECT_STREQ(err, c.message);
    } else {
      EXPECT_NE(err[0], 0);
    }
    EXPECT_EQ(ok, c.message && !c.message[0] ? 1 : 0);
    if (ok) {
      ASSERT_EQ(out.width, 24u);
      EXPECT_EQ(pixel(out, 12, 12)[0], 255) << "the group sits on top";
      // The square covers 8 to 15, so x = 7 is one pixel outside it and within the glow's 2. The
      // group has no green of its own, so this value comes from the backdrop.
      EXPECT_GT(pixel(out, 7, 12)[1], 0) << "the glow shows around it";
      EXPECT_EQ(pixel(out, 0, 0)[3], 0);
    }
    ynk_text_image_free(&group);
    ynk_text_image_free(&out);
  }
}

// A gutter of 4 in a picture of 8 leaves no opaque pixel. A shadow moved by 40 would fall outside
// the canvas, yet the call succeeds, because a group without ink casts none.
TEST(GroupBackdrops, TransparentGroupStaysTransparent) {
  QuorlImage group = group_picture(8, 8, 4);
  const std::string shadow = "[{\"version\":1,\"preset\":\"plain\",\"shadow\":[0,0,0,1],\"shadow_x\":40}]";
  QuorlImage out = {nullptr, 0, 0, 0};
  char err[256];
  ASSERT_TRUE(quorl_ui_apply_backdrops(&group, shadow.data(), shadow.size(), &out, err, 1)) << err;
  for (size_t k = 0; k < 64; k++) ASSERT_EQ(out.pixels[4 * k + 3], 0);
  ynk_text_image_free(&group);
  ynk_text_image_free(&out);
}

// The group at 3 and its panel at 8 put the red square at 11 to 18 of the outer document. So
// (15,15) hits the panel, and (10,15) lies one pixel to its left, in the glow.
TEST(GroupBackdrops, InADocument) {
  const std::string red = flat_style("[1,0,0,1]");
  const std::string glow = "{\"version\":1,\"preset\":\"plain\",\"top\":[0,0,1,1],\"bottom\":[0,0,1,1],"
                           "\"outer_glow\":{\"spread\":2,\"blur\":0,\"color\":[0,1,0,1]}}";
  std::string doc = document(
      30, 30, "{\"type\":\"group\",\"x\":3,\"y\":3,\"width\":24,\"height\":24,\"backdrops\":[" + glow +
                  "],\"document\":" +
                  document(24, 24, "{\"type\":\"panel\",\"x\":8,\"y\":8,\"width\":8,\"height\":8,\"radius\":0,\"style\":" +
                                       red + "}") + "}");
  QuorlUiHooks h = block_hooks();
  QuorlImage out;
  char err[256];
  ASSERT_TRUE(quorl_ui_draw(doc.data(), doc.size(), &h, &out, err, 1)) << err;
  EXPECT_EQ(pixel(out, 15, 15)[0], 255);
  EXPECT_GT(pixel(out, 10, 15)[1], 0);
  ynk_text_image_free(&out);
}

// Owns one report text, which is released with free; the null left by a refusal is fine there. A
// copy would release the same text twice, so keep it a local variable.
struct Report {
  char *text = nullptr;
  char err[256] = "";
  ~Report() { free(text); }
};

// A group's children follow it in the list with its origin added: the text at 1,2 in a group at
// 50,20 is reported at 51,22. Their group key repeats the group's name and is left out when it has
// none. Whole strings are compared, so key order and number format count too.
TEST(DocumentReports, Geometry) {
  const std::string inner = document(40, 20, "{\"type\":\"text\",\"name\":\"t\",\"text\":\"hi\",\"x\":1,\"y\":2,\"width\":30,"
                                             "\"height\":10},{\"type\":\"panel\",\"x\":0,\"y\":0,\"width\":5,\"height\":5}");
  static const struct {
    const char *name;
    std::string doc;
    const char *report;  // null: refused
  } cases[] = {
      {"named group", document(100, 50, "{\"type\":\"panel\",\"x\":0,\"y\":0,\"width\":10,\"height\":10},"
                                        "{\"type\":\"group\",\"name\":\"g\",\"x\":50,\"y\":20,\"width\":40,\"height\":20,"
                                        "\"document\":" + inner + "}"),
       "{\"geometry\":[{\"type\":\"panel\",\"x\":0,\"y\":0,\"width\":10,\"height\":10},"
       "{\"type\":\"group\",\"name\":\"g\",\"x\":50,\"y\":20,\"width\":40,\"height\":20},"
       "{\"type\":\"text\",\"name\":\"t\",\"group\":\"g\",\"text\":\"hi\",\"x\":51,\"y\":22,\"width\":30,\"height\":10},"
       "{\"type\":\"panel\",\"group\":\"g\",\"x\":50,\"y\":20,\"width\":5,\"height\":5}],"
       "\"geometry_units\":\"logical_top_left\",\"width\":100,\"height\":50}"},
      {"unnamed group", document(100, 50, "{\"type\":\"group\",\"x\":50,\"y\":20,\"width\":40,\"height\":20,\"document\":" +
                                              inner + "}"),
       "{\"geometry\":[{\"type\":\"group\",\"x\":50,\"y\":20,\"width\":40,\"height\":20},"
       "{\"type\":\"text\",\"name\":\"t\",\"text\":\"hi\",\"x\":51,\"y\":22,\"width\":30,\"height\":10},"
       "{\"type\":\"panel\",\"x\":50,\"y\":20,\"width\":5,\"height\":5}],"
       "\"geometry_units\":\"logical_top_left\",\"width\":100,\"height\":50}"},
      {"a box without height", document(10, 10, "{\"type\":\"panel\",\"x\":0,\"y\":0,\"width\":1}"), nullptr},
      {"no version", "{\"width\":10,\"height\":10,\"components\":[]}", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Report r;
    r.text = quorl_ui_geometry(c.doc.data(), c.doc.size(), block_raster, r.err);
    if (c.report) {
      ASSERT_NE(r.text, nullptr) << r.err;
      EXPECT_STREQ(r.text, c.report);
      EXPECT_STREQ(r.err, "");
    } else {
      EXPECT_EQ(r.text, nullptr);
      EXPECT_NE(r.err[0], 0);
    }
  }
  // The same document succeeds in the loop above, so this refusal comes from the missing raster
  // hook alone.
  Report no_hook;
  no_hook.text = quorl_ui_geometry(cases[0].doc.data(), cases[0].doc.size(), nullptr, no_hook.err);
  EXPECT_EQ(no_hook.text, nullptr);
  EXPECT_STREQ(no_hook.err, "Invalid UI document");
}

// Components are numbered in one run through nested documents: the group is 1, its two texts are 2
// and 3, and the panel after it is 4. The nested document has no version or size and the
// components have no boxes, which does not stop this report.
TEST(DocumentReports, IgnoredKeys) {
  static const struct {
    const char *name;
    std::string doc;
    const char *report;
  } cases[] = {
      {"numbering through a group",
       document(10, 10, "{\"type\":\"panel\",\"colour\":1},{\"type\":\"group\",\"name\":\"g\",\"extra\":2,\"document\":{"
                        "\"components\":[{\"type\":\"text\",\"name\":\"a\",\"size\":3},{\"type\":\"text\",\"z\":4}]}},"
                        "{\"type\":\"panel\",\"last\":5}"),
       "{\"ignored\":[{\"component\":0,\"key\":\"colour\"},{\"component\":1,\"name\":\"g\",\"key\":\"extra\"},"
       "{\"component\":2,\"name\":\"a\",\"group\":\"g\",\"key\":\"size\"},{\"component\":3,\"group\":\"g\",\"key\":\"z\"},"
       "{\"component\":4,\"key\":\"last\"}],\"count\":5}"},
      {"template placement",
       document(10, 10, "{\"type\":\"component\",\"template\":\"card\",\"params\":{}}"),
       "{\"ignored\":[{\"component\":0,\"key\":\"template\"}],\"count\":1}"},
      {"nothing unknown", document(10, 10, "{\"type\":\"panel\",\"x\":0}"), "{\"ignored\":[],\"count\":0}"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Report r;
    r.text = quorl_ui_ignored_keys(c.doc.data(), c.doc.size(), r.err);
    ASSERT_NE(r.text, nullptr) << r.err;
    EXPECT_STREQ(r.text, c.report);
  }
  Report bad;
  // A component that is not an object fails the whole report instead of being passed over.
  std::string doc = document(10, 10, "5");
  bad.text = quorl_ui_ignored_keys(doc.data(), doc.size(), bad.err);
  EXPECT_EQ(bad.text, nullptr);
  EXPECT_STREQ(bad.err, "Invalid UI document");
}

}  // namespace
