// Progress bars: labels, rules, layers as pixel probes, metrics and fill patterns.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "documents/quorl_ui_progress.h"
#include "tests/documents/render_support.h"

namespace {

// Track, fill and label are pure blue, red and green, so a single colour channel of a pixel tells
// which of them is on top.
const std::string kTrack = flat_style("[0,0,1,1]");
const std::string kFill = flat_style("[1,0,0,1]");
const std::string kText = flat_style("[0,1,0,1]");

// A one-bar document: the bar at (10, 10, 200, 24) in a 220 x 44 document.
std::string bar(const std::string &keys) {
  // Always puts a comma before keys, so they must not be empty. No inset is set here, which leaves
  // the default of 4 unless a test gives its own.
  return document(220, 44, "{\"type\":\"progressBar\",\"x\":10,\"y\":10,\"width\":200,\"height\":24,\"radius\":4,"
                           "\"trackStyle\":" + kTrack + ",\"fillStyle\":" + kFill + ",\"textStyle\":" + kText +
                           "," + keys + "}");
}

// Owns the image of one layer call and frees it at the end of the scope. The image starts empty,
// so this also works when the call was refused and drew nothing.
struct Layer {
  QuorlImage image = {nullptr, 0, 0, 0};
  char err[256] = "";
  int ok = 0;
  ~Layer() { ynk_text_image_free(&image); }
};

// Fills a Layer made by the caller, so the image is not copied and has a single owner. Layer 1 is
// the fill and layer 2 the label.
void layer(Layer &l, const std::string &doc, int which, double scale = 1) {
  l.ok = quorl_ui_progress_layer(doc.data(), doc.size(), which, block_raster, &l.image, l.err, scale);
}

TEST(ProgressBar, Labels) {
  // A maximum of 0 has no fraction to show and reads "MAX". The last row has both a decimal point,
  // which a locale could change, and a number long enough to be printed with an exponent.
  static const struct {
    const char *keys;
    const char *label;
  } cases[] = {
      {"\"current\":3,\"maximum\":4", "3 / 4"},
      {"\"current\":3,\"maximum\":4,\"labelMode\":\"percent\"", "75%"},
      {"\"current\":0,\"maximum\":0", "MAX"},
      {"\"current\":0.5,\"maximum\":1000000000000", "0.5 / 1e+12"},
  };
  // Labels print in the C locale whatever the process's own.
  const char *before = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the string it returned.
  std::string saved = before ? before : "C";
  // German writes a decimal comma, so a label that followed the process would read "0,5". Where
  // this locale is not installed the call changes nothing and the labels are checked in the locale
  // already set.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.keys);
    // The list of drawn texts is shared between calls, so it is emptied to make the count of 1
    // below mean this label alone.
    raster_texts().clear();
    Layer l;
    layer(l, bar(c.keys), 2);
    ASSERT_TRUE(l.ok) << l.err;
    ASSERT_EQ(raster_texts().size(), 1u);
    EXPECT_EQ(raster_texts()[0], c.label);
  }
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(ProgressBar, Rules) {
  // An inset of 12 fails because twice it is 24, equal to the bar's height and not below it. A
  // null message marks the accepted row, where an inset of 0 is allowed.
  static const struct {
    const char *keys;
    const char *message;
  } cases[] = {
      {"\"current\":5,\"maximum\":4", "current is at most maximum"},
      {"\"current\":1,\"maximum\":0", "current is 0 when maximum is 0"},
      {"\"current\":-1,\"maximum\":4", "a progressBar needs current and maximum, each 0 to 1e12"},
      {"\"maximum\":4", "a progressBar needs current and maximum, each 0 to 1e12"},
      {"\"current\":1,\"maximum\":4,\"inset\":12", "inset is at least 0, and twice it below the shorter side"},
      {"\"current\":1,\"maximum\":4,\"labelMode\":\"all\"", "labelMode is \"fraction\", \"percent\" or \"none\""},
      {"\"current\":1,\"maximum\":4,\"inset\":0", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.keys);
    Layer l;
    // Asks for layer 0, yet the labelMode row is refused too: the rules cover the whole bar, not
    // only the layer being drawn.
    layer(l, bar(c.keys), 0);
    EXPECT_EQ(l.ok, c.message ? 0 : 1);
    EXPECT_STREQ(l.err, c.message ? c.message : "");
    // Inside a document the same rule reaches the caller with the component's index.
    QuorlUiHooks h = block_hooks();
    QuorlImage out;
    char err[256];
    std::string doc = bar(c.keys);
    int ok = quorl_ui_draw(doc.data(), doc.size(), &h, &out, err, 1);
    EXPECT_EQ(ok, c.message ? 0 : 1);
    if (c.message) {
      EXPECT_EQ(std::string(err), std::string("Component 0 (unnamed): ") + c.message);
    }
    // Freed on both outcomes, so a refused draw has to leave an image that can be freed.
    ynk_text_image_free(&out);
  }
}

// Faults in the call or in the document as a whole share one general message, unlike the bar's own
// rules. The size limit applies after scaling: 1100 points at scale 2 are 2200 pixels, over 2048.
TEST(ProgressBar, LayerEntryRules) {
  static const struct {
    const char *name;
    std::string doc;
    int layer;
    double scale;
  } cases[] = {
      {"layer 3", bar("\"current\":1,\"maximum\":2"), 3, 1},
      {"two components", document(10, 10, "{\"type\":\"progressBar\"},{\"type\":\"progressBar\"}"), 0, 1},
      {"over 2048 pixels", document(1100, 44, "{\"type\":\"progressBar\",\"x\":0,\"y\":0,\"width\":200,\"height\":24,"
                                              "\"current\":1,\"maximum\":2,\"radius\":0,\"trackStyle\":{},\"fillStyle\":{},"
                                              "\"textStyle\":{}}"),
       0, 2},
      {"scale", bar("\"current\":1,\"maximum\":2"), 0, 3.5},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Layer l;
    layer(l, c.doc, c.layer, c.scale);
    EXPECT_FALSE(l.ok);
    EXPECT_STREQ(l.err, "Invalid progress layer");
    EXPECT_EQ(l.image.pixels, nullptr);
  }
}

TEST(ProgressBar, LayersAsPixels) {
  const std::string doc = bar("\"current\":1,\"maximum\":4,\"fillPattern\":{\"type\":\"solid\",\"strength\":1,"
                              "\"color\":[0,0,0]}");
  // The inner box is (14, 14, 192, 16); a quarter of it reaches x = 62.
  Layer fill;
  layer(fill, doc, 1);
  ASSERT_TRUE(fill.ok) << fill.err;
  EXPECT_EQ(fill.image.width, 220u);
  EXPECT_EQ(fill.image.height, 44u);
  // At x = 200 this is far past the quarter that ends at 62. The fill layer is drawn at full
  // length whatever the values, and without its pattern, so cutting it to the fraction is left to
  // whoever combines the layers.
  EXPECT_EQ(pixel(fill.image, 200, 22)[0], 255) << "layer 1 alone is full";
  EXPECT_EQ(pixel(fill.image, 20, 22)[0], 255) << "layer 1 alone has no pattern";
  // x = 12 is inside the bar, which starts at 10, but outside the inner box that starts at 14.
  EXPECT_EQ(pixel(fill.image, 12, 22)[3], 0);

  {
    QuorlUiHooks h = block_hooks();
    QuorlImage out;
    char err[256];
    ASSERT_TRUE(quorl_ui_draw(doc.data(), doc.size(), &h, &out, err, 1)) << err;
    const uint8_t *filled = pixel(out, 20, 14);  // fill, under the pattern, above the label
    // The pattern is solid black at full strength, so it takes the red of the fill to 0 while the
    // pixel stays opaque.
    EXPECT_EQ(filled[0], 0);
    EXPECT_EQ(filled[3], 255);
    const uint8_t *track = pixel(out, 200, 14);  // past the fraction: the track shows
    EXPECT_EQ(track[2], 255);
    EXPECT_EQ(track[0], 0);
    EXPECT_EQ(pixel(out, 5, 5)[3], 0);
    ynk_text_image_free(&out);
  }

  Layer none;
  layer(none, bar("\"current\":1,\"maximum\":4,\"labelMode\":\"none\""), 2);
  ASSERT_TRUE(none.ok) << none.err;
  // A label mode of "none" still succeeds and gives a full-sized image, with each pixel
  // transparent. Alpha is the fourth byte of each pixel.
  for (size_t k = 0; k < (size_t)none.image.width * none.image.height; k++) ASSERT_EQ(none.image.pixels[4 * k + 3], 0);
}

TEST(ProgressBar, Metrics) {
  QuorlProgressMetrics m = {};
  std::string doc = bar("\"current\":1,\"maximum\":2");
  ASSERT_TRUE(quorl_ui_progress_metrics(doc.data(), doc.size(), &m));
  EXPECT_EQ(m.document_width, 220);
  EXPECT_EQ(m.document_height, 44);
  // The default inset of 4 moves the origin from 10 to 14 and takes 8 off each side: 200 - 8 = 192
  // and 24 - 8 = 16.
  EXPECT_EQ(m.x, 14);
  EXPECT_EQ(m.y, 14);
  EXPECT_EQ(m.width, 192);
  EXPECT_EQ(m.height, 16);
  std::string wide = bar("\"current\":1,\"maximum\":2,\"inset\":12");
  EXPECT_FALSE(quorl_ui_progress_metrics(wide.data(), wide.size(), &m));
}

TEST(ProgressBar, FillPatterns) {
  QuorlFill fill = {};
  std::string absent = bar("\"current\":1,\"maximum\":2");
  ASSERT_TRUE(quorl_ui_progress_fill(absent.data(), absent.size(), &fill));
  // A bar without a pattern is not an error: the call succeeds and reports the pattern as off.
  EXPECT_EQ(fill.enabled, 0);
  std::string present = bar("\"current\":1,\"maximum\":2,\"fillPattern\":{\"type\":\"checkerboard\",\"period\":8}");
  QuorlFill a = {}, b = {};
  ASSERT_TRUE(quorl_ui_progress_fill(present.data(), present.size(), &a));
  ASSERT_TRUE(quorl_ui_progress_stripes(present.data(), present.size(), &b));
  EXPECT_EQ(a.type, QUORL_FILL_CHECKERBOARD);
  EXPECT_EQ(a.period, 8);
  // Both entry points have to give the same result for the same bar. The two structures start
  // zeroed, so they can be compared byte by byte.
  EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
  std::string bad = bar("\"current\":1,\"maximum\":2,\"fillPattern\":{\"period\":1}");
  EXPECT_FALSE(quorl_ui_progress_fill(bad.data(), bad.size(), &a));
  // The component here is a panel, so there is no progress bar to read a pattern from and the call
  // is refused.
  std::string panel_first = document(10, 10, "{\"type\":\"panel\"}");
  EXPECT_FALSE(quorl_ui_progress_fill(panel_first.data(), panel_first.size(), &a));
}

}  // namespace
