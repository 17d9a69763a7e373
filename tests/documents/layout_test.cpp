// Layout relations through the resolver: every rule with its message and the order of checks,
// placed boxes, content measures through the raster hook and the paragraph measures, names that
// two components bear, cycles, the depth bound, and the measure cache.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "resolve_support.h"
#include "text/ynk_art_compose.h"
#include "text/ynk_text_design_json.h"

namespace {

// A missing or non-numeric member becomes NAN, which prints as nan in the box text and so fails
// the comparison, where 0 could pass for a real coordinate.
double num(const cJSON *object, const char *key) {
  const cJSON *v = cJSON_GetObjectItemCaseSensitive(object, key);
  return cJSON_IsNumber(v) ? v->valuedouble : NAN;
}

// The effect pad of the test design: a paragraph's measure keeps it, a single line's loses it.
double test_pad() {
  // NAN marks a design that did not parse; ParagraphMeasures asserts that the pad is finite before
  // it builds expected sizes from it.
  YNKTextDesign design;
  char err[256];
  if (!ynk_text_design_parse(kTestDesign, std::strlen(kTestDesign), &design, err, sizeof err, 1)) {
    return NAN;
  }
  return ynk_text_effect_pad(&design);
}

// %g keeps six significant digits, so boxes compare equal when they differ by less than that: a
// width of 10.00000001 reads as 10, while 99.5 stays 99.5.
std::string box_text(double x, double y, double w, double h) {
  char text[200];
  std::snprintf(text, sizeof text, "%g,%g %gx%g", x, y, w, h);
  return text;
}

// The components go in as raw JSON text, already joined by commas, and their order gives the
// indexes that the error messages name.
std::string doc(const std::string &components, double width = 400, double height = 300) {
  return "{\"version\":1,\"width\":" + std::to_string(width) + ",\"height\":" +
         std::to_string(height) + ",\"components\":[" + components + "]}";
}

// A component with a layout object and more members (a box of 10 x 10 unless more says).
std::string laid(const std::string &layout, const std::string &more = "\"width\":10,\"height\":10") {
  // Passing more replaces the default size entirely, so a case that passes just a height has no
  // width at all. The component has no name unless more gives one, and its messages then read
  // "component 0:" without a name in brackets.
  return "{\"type\":\"panel\",\"radius\":0," + more + ",\"layout\":{" + layout + "}}";
}

std::string named(const std::string &name, double x, double y, double w, double h) {
  return "{\"type\":\"panel\",\"radius\":0,\"name\":\"" + name + "\",\"x\":" + std::to_string(x) +
         ",\"y\":" + std::to_string(y) + ",\"width\":" + std::to_string(w) + ",\"height\":" +
         std::to_string(h) + "}";
}

// The box of component index as "x,y wxh", or the error text.
std::string box(const std::string &document, int index = 0, QuorlTextRasterHook raster = test_raster) {
  // An error comes back whole, whichever component it concerns; index matters for a document that
  // resolves. Passing a null raster tests layout with no means of drawing a line.
  std::string got = resolve_text(document, nullptr, raster);
  if (got.rfind("error: ", 0) == 0) return got;
  cJSON *tree = cJSON_Parse(got.c_str());
  const cJSON *c = json_at(tree, "components." + std::to_string(index));
  std::string text = box_text(num(c, "x"), num(c, "y"), num(c, "width"), num(c, "height"));
  cJSON_Delete(tree);
  return text;
}

// The document is an owned string because it is put together at run time, while name and want are
// literals or outlive the table.
struct Case {
  const char *name;
  std::string document;
  const char *want;  // "x,y wxh" of the last component, or "error: " and the message
};

// Parsing the document here first finds the last component's index and also catches a malformed
// test document, which would otherwise look like a refusal by the resolver. A failed ASSERT leaves
// this function, so the cases after it are not run.
void run(const Case *cases, size_t n) {
  for (size_t i = 0; i < n; i++) {
    SCOPED_TRACE(cases[i].name);
    cJSON *tree = cJSON_Parse(cases[i].document.c_str());
    ASSERT_NE(tree, nullptr) << cases[i].document;
    int last = cJSON_GetArraySize(cJSON_GetObjectItemCaseSensitive(tree, "components")) - 1;
    cJSON_Delete(tree);
    EXPECT_EQ(box(cases[i].document, last), cases[i].want);
  }
}

TEST(Layout, PlacedBoxes) {
  // The reference box covers x from 100 to 180 and y from 50 to 90, and the relations below are
  // measured from these four edges.
  std::string a = named("a", 100, 50, 80, 40);
  // Insets shrink the area first and alignment then works inside it: left 5 and right 15 leave 400
  // - 20 = 380 across. With relativeTo the area is a's box, so inset 5 leaves 105,55 70x30, and
  // centring a height of 10 gives y = 55 + (30 - 10) / 2 = 65. A width is clamped last: half of
  // 300 is 150, which minWidth raises to 200.
  const Case cases[] = {
      {"stretch inside an inset", doc(laid("\"inset\":10,\"width\":\"stretch\",\"height\":\"stretch\"")),
       "10,10 380x280"},
      {"insets move and shrink",
       doc(laid("\"insets\":{\"left\":5,\"top\":7,\"right\":15},\"width\":\"stretch\",\"height\":\"stretch\"")),
       "5,7 380x293"},
      {"center and bottom", doc(laid("\"alignX\":\"center\",\"alignY\":\"bottom\"")), "195,290 10x10"},
      {"right and offsets", doc(laid("\"alignX\":\"right\",\"x\":-5,\"y\":3")), "385,3 10x10"},
      {"explicit left and top", doc(laid("\"alignX\":\"left\",\"alignY\":\"top\"")), "0,0 10x10"},
      {"widthFraction with minWidth", doc(laid("\"widthFraction\":0.5,\"minWidth\":200"), 300), "0,0 200x10"},
      {"widthFraction", doc(laid("\"widthFraction\":0.25")), "0,0 100x10"},
      {"maxWidth clamps a stretch", doc(laid("\"width\":\"stretch\",\"maxWidth\":50")), "0,0 50x10"},
      {"minHeight raises", doc(laid("\"minHeight\":30")), "0,0 10x30"},
      {"relativeTo", doc(a + "," + laid("\"relativeTo\":\"a\",\"inset\":5,\"width\":\"stretch\",\"alignY\":\"center\"")),
       "105,65 70x10"},
      {"below with a gap", doc(a + "," + laid("\"below\":\"a\",\"gap\":4,\"y\":1")), "0,95 10x10"},
      {"rightOf with gapX over gap", doc(a + "," + laid("\"rightOf\":\"a\",\"gap\":4,\"gapX\":2")),
       "182,0 10x10"},
      {"before decides x over rightOf", doc(a + "," + laid("\"rightOf\":\"a\",\"before\":\"a\",\"gapX\":3")),
       "87,0 10x10"},
      {"leftOf sets the width", doc(a + "," + laid("\"x\":20,\"leftOf\":\"a\",\"gapX\":10")), "20,0 70x10"},
      {"above sets the height", doc(a + "," + laid("\"y\":5,\"above\":\"a\",\"gapY\":5")), "0,5 10x40"},
      {"alignWith takes its position", doc(a + "," + laid("\"alignWith\":\"a\",\"x\":2,\"alignX\":\"right\"")),
       "102,50 10x10"},
      {"stretch after rightOf reaches the edge",
       doc(a + "," + laid("\"rightOf\":\"a\",\"width\":\"stretch\"")), "180,0 220x10"},
      {"stretch below reaches the bottom", doc(a + "," + laid("\"below\":\"a\",\"height\":\"stretch\"")),
       "0,90 10x210"},
      {"leftOf too close is clamped to minWidth", doc(a + "," + laid("\"x\":99.5,\"leftOf\":\"a\"")),
       "99.5,0 1x10"},
      {"referenced later in the list", doc(laid("\"below\":\"a\"") + "," + a), "100,50 80x40"},
      {"own x and y without a layout", doc(named("b", 3, 4, 5, 6)), "3,4 5x6"},
      {"right edge within 1e-7", doc("{\"type\":\"panel\",\"radius\":0,\"x\":390,\"y\":0,"
                                     "\"width\":10.00000001,\"height\":1}"),
       "390,0 10x1"},
  };
  // In the relation cases below and rightOf set the start, as in 50 + 40 + gap 4 + y 1 = 95, and
  // before sets it from the far side, 100 - 3 - 10 = 87. leftOf and above keep the start and move
  // the end: from x = 20 to 100 - 10 leaves a width of 70. With x = 99.5 that leaves 0.5, which is
  // raised to 1. alignWith overrides alignX, and x is added as an offset.
  run(cases, std::size(cases));
  // The table checks the last component, which in the case "referenced later in the list" is a
  // itself. This looks at component 0, whose y of 50 + 40 = 90 needs a to be laid out before its
  // turn in the list.
  EXPECT_EQ(box(doc(laid("\"below\":\"a\"") + "," + named("a", 100, 50, 80, 40)), 0), "0,90 10x10");
}

// Many documents break two rules at once, and the expected message tells which check comes first.
// Moving a check in the resolver changes these messages even when the same documents are still
// refused.
TEST(Layout, RefusalsInTheirOrder) {
  std::string a = named("a", 100, 50, 80, 40);
  // relativeTo is looked up before inset is read, inset comes before padding and padding before
  // insets. Room means at least 1 point in the last of these: 200 + 199.5 leaves 0.5 of 400 and is
  // refused. An inset of 150 uses up the height of 300, although 100 points of width remain.
  const Case cases[] = {
      {"layout not an object", doc("{\"type\":\"panel\",\"width\":1,\"height\":1,\"layout\":1}"),
       "error: component 0: layout must be an object"},
      {"relativeTo a number", doc(laid("\"relativeTo\":1")),
       "error: component 0: relativeTo must name a component"},
      {"relativeTo nobody", doc(laid("\"relativeTo\":\"zz\",\"inset\":-1")),
       "error: component 0: relativeTo names no component, or two"},
      {"negative inset before padding", doc(laid("\"inset\":-1,\"padding\":\"x\"")),
       "error: component 0: inset must be 0 or more and leave room inside the box"},
      {"inset leaving no room", doc(laid("\"inset\":150")),
       "error: component 0: inset must be 0 or more and leave room inside the box"},
      {"inset a string", doc(laid("\"inset\":\"1\"")),
       "error: component 0: inset must be 0 or more and leave room inside the box"},
      {"padding of three", doc(laid("\"padding\":[1,2,3]")),
       "error: component 0: padding is a number, or [across, down]"},
      {"negative padding", doc(laid("\"padding\":[1,-2],\"insets\":1")),
       "error: component 0: padding must be 0 or more"},
      {"insets a number", doc(laid("\"insets\":1,\"width\":1")),
       "error: component 0: insets must be an object of left, right, top, bottom"},
      {"an inset a string", doc(laid("\"insets\":{\"left\":\"1\"}")),
       "error: component 0: each inset must be 0 or more"},
      {"insets leaving no room", doc(laid("\"insets\":{\"left\":200,\"right\":199.5}")),
       "error: component 0: the insets leave no room inside the box"},
      {"layout width a number", doc(laid("\"width\":10,\"widthFraction\":2")),
       "error: component 0: layout width and height must be \"stretch\" or \"content\""},
      {"layout width a word", doc(laid("\"width\":\"wide\"")),
       "error: component 0: layout width must be \"stretch\" or \"content\""},
      {"layout height a word", doc(laid("\"height\":\"tall\"")),
       "error: component 0: layout height must be \"stretch\" or \"content\""},
      {"no width at all", doc(laid("\"alignX\":1", "\"height\":10")),
       "error: component 0: width and height must be numbers, or set by the layout"},
      {"widthFraction 0", doc(laid("\"widthFraction\":0")),
       "error: component 0: widthFraction must be above 0 and at most 1"},
      {"widthFraction above 1", doc(laid("\"widthFraction\":1.01,\"minWidth\":0")),
       "error: component 0: widthFraction must be above 0 and at most 1"},
      {"minWidth 0", doc(laid("\"minWidth\":0")),
       "error: component 0: minWidth/minHeight must be 1 or more and at most the max"},
      {"maxHeight under minHeight", doc(laid("\"minHeight\":20,\"maxHeight\":10")),
       "error: component 0: minWidth/minHeight must be 1 or more and at most the max"},
      {"minWidth past the box", doc(laid("\"minWidth\":401,\"maxWidth\":500")),
       "error: component 0: the box is smaller than minWidth/minHeight"},
      {"alignX a number", doc(laid("\"alignX\":1,\"alignY\":\"middle\"")),
       "error: component 0: alignX/alignY must be strings"},
      {"alignX a word", doc(laid("\"alignX\":\"middle\",\"alignY\":\"middle\"")),
       "error: component 0: alignX must be left, center or right"},
      {"alignY a word", doc(laid("\"alignY\":\"middle\"")),
       "error: component 0: alignY must be top, center or bottom"},
      {"alignWith a number", doc(laid("\"alignWith\":1")),
       "error: component 0: alignWith must name a component"},
      {"alignWith nobody", doc(laid("\"alignWith\":\"zz\",\"gap\":-1")),
       "error: component 0: alignWith names no component, or two"},
      {"negative gap before names", doc(laid("\"gap\":-1,\"below\":1")),
       "error: component 0: gap, gapX and gapY must be 0 or more"},
      {"gapY a string", doc(laid("\"gapY\":\"1\"")),
       "error: component 0: gap, gapX and gapY must be 0 or more"},
      {"below a number before rightOf", doc(laid("\"below\":1,\"rightOf\":1")),
       "error: component 0: below must name a component"},
      {"above a number", doc(laid("\"above\":true,\"below\":\"zz\"")),
       "error: component 0: rightOf, before, leftOf and above must name a component"},
      {"below nobody", doc(laid("\"below\":\"zz\"")),
       "error: component 0: below names no component, or two"},
      {"rightOf nobody", doc(a + "," + laid("\"below\":\"a\",\"rightOf\":\"zz\",\"leftOf\":\"yy\"")),
       "error: component 1: rightOf names no component, or two"},
      {"before nobody", doc(laid("\"before\":\"zz\",\"leftOf\":\"yy\"")),
       "error: component 0: before names no component, or two"},
      {"leftOf nobody", doc(laid("\"leftOf\":\"zz\",\"above\":\"yy\"")),
       "error: component 0: leftOf names no component, or two"},
      {"above nobody", doc(laid("\"above\":\"zz\"")),
       "error: component 0: above names no component, or two"},
      {"no layout, no width", doc("{\"type\":\"panel\",\"name\":\"p\",\"x\":0,\"y\":0,\"height\":10}"),
       "error: component 0 (p): size nanx10 is not at least 1x1"},
      {"past the right edge by 1e-6", doc("{\"type\":\"panel\",\"x\":390,\"y\":0,\"width\":10.000001,\"height\":1}"),
       "error: component 0: box 390,0 10x1 leaves the 400x300 document"},
      {"negative x", doc(laid("\"x\":-0.5")),
       "error: component 0: box -0.5,0 10x10 leaves the 400x300 document"},
      {"a referenced component's refusal stays its own",
       doc(laid("\"below\":\"b\"") + ",{\"type\":\"panel\",\"name\":\"b\",\"x\":0,\"y\":0,\"width\":0,\"height\":5}"),
       "error: component 1 (b): size 0x5 is not at least 1x1"},
  };
  // For the relations, the gaps are checked first, then the types of the names, then the lookups
  // in the order below, rightOf, before, leftOf, above. So "above":true is reported ahead of a
  // below that names nobody. A box may pass the document's edge by a tiny amount: 1e-8 is accepted
  // in PlacedBoxes and 1e-6 is refused here, though the message prints both widths as 10. The last
  // case lays out component 0 first, yet the error names component 1, whose own size is wrong.
  run(cases, std::size(cases));
}

TEST(Layout, NamesBorneOnceCyclesAndSelf) {
  // A name borne twice is refused like one that is missing, since either choice would be a guess.
  // The equal pair stands at the start, in the middle and at the end, and once with other names
  // between, so a lookup that checks one neighbour or stops at the first match fails some row.
  // "ta" must not count as "t".
  static const struct {
    const char *name;
    std::vector<std::string> names;  // names of the components before the referring one
    bool found;
  } cases[] = {
      {"alone", {"t"}, true},
      {"two equal", {"t", "t"}, false},
      {"equal pair at the start", {"t", "t", "u", "v", "w"}, false},
      {"equal pair in the middle", {"a", "b", "t", "t", "z"}, false},
      {"equal pair at the end", {"a", "b", "c", "t", "t"}, false},
      {"three equal", {"t", "a", "t", "b", "t"}, false},
      {"neighbours of one", {"s", "t", "ta", "u"}, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string list;
    for (const std::string &n : c.names) list += named(n, 0, 0, 5, 5) + ",";
    // The referring component comes after the listed ones, so its index equals the number of
    // names.
    std::string got = box(doc(list + laid("\"below\":\"t\"")), static_cast<int>(c.names.size()));
    if (c.found) {
      // Each named box is 5 points high at y = 0, so a component below t starts at y = 5 whichever
      // position t has.
      EXPECT_EQ(got, "0,5 10x10");
    } else {
      EXPECT_EQ(got, "error: component " + std::to_string(c.names.size()) +
                         ": below names no component, or two");
    }
  }
  const char kCycle[] =
      "its layout refers to itself through relativeTo, alignWith, below, above, leftOf, rightOf or "
      "before";
  // The cycle is reported on component 0, where the layout began, and not on b, which closes it.
  EXPECT_EQ(box(doc(laid("\"below\":\"b\"", "\"name\":\"a\",\"width\":5,\"height\":5") + "," +
                    laid("\"below\":\"a\"", "\"name\":\"b\",\"width\":5,\"height\":5"))),
            std::string("error: component 0 (a): ") + kCycle);
  // A component that names itself is a cycle of one, reached here through relativeTo. The plain
  // box before it shows that the message carries the index of the component at fault.
  EXPECT_EQ(box(doc(named("x", 0, 0, 5, 5) + "," +
                    laid("\"relativeTo\":\"me\"", "\"name\":\"me\",\"width\":5,\"height\":5"))),
            std::string("error: component 1 (me): ") + kCycle);
}

// A chain of count components: each takes the position of the next one (alignWith), the last
// has its own box. forward: component i names i + 1, so laying out 0 reaches the whole chain.
std::string chain(int count, bool forward) {
  // Going forward, each component needs one that is not laid out yet; going backward, each needs
  // one that is already done. The two directions give the same number of links and very different
  // depths.
  std::string list;
  list.reserve(static_cast<size_t>(count) * 64);
  for (int i = 0; i < count; i++) {
    if (i) list += ",";
    int next = forward ? i + 1 : i - 1;
    // The end of the chain has no layout and sits at 0,0. Each alignWith passes that position on,
    // so a chain that resolves gives 0,0 1x1 for every component.
    bool end = forward ? i == count - 1 : i == 0;
    list += "{\"name\":\"c" + std::to_string(i) + "\",\"width\":1,\"height\":1";
    list += end ? "}" : ",\"layout\":{\"alignWith\":\"c" + std::to_string(next) + "\"}}";
  }
  return doc(list);
}

TEST(Layout, DepthBound) {
  // The bound counts components, not links: a chain of exactly QUORL_UI_LAYOUT_DEPTH_MAX resolves.
  // One more is refused, and the error names the component at that index, the first one past the
  // bound, rather than component 0, where the chain was entered.
  EXPECT_EQ(box(chain(QUORL_UI_LAYOUT_DEPTH_MAX, true)), "0,0 1x1");
  std::string over = "error: component " + std::to_string(QUORL_UI_LAYOUT_DEPTH_MAX) + " (c" +
                     std::to_string(QUORL_UI_LAYOUT_DEPTH_MAX) +
                     "): its layout relations chain through more than " +
                     std::to_string(QUORL_UI_LAYOUT_DEPTH_MAX) + " components";
  EXPECT_EQ(box(chain(QUORL_UI_LAYOUT_DEPTH_MAX + 1, true)), over);
  // The error is the same for 14000 components as for one too many, so the layout stops at the
  // bound and does not first follow the whole chain, which could exhaust the stack.
  std::string long_chain = chain(14000, true);
  // Keeps the document within 1 MiB, so the refusal expected next is about depth and not about the
  // length of the text.
  ASSERT_LE(long_chain.size(), 1048576u);
  EXPECT_EQ(box(long_chain), over);
  // The same number of links in list order never goes deep.
  EXPECT_EQ(box(chain(14000, false), 13999), "0,0 1x1");
}

// Paragraph measures for the tests: content height 12 per 100 bytes of text at any width (at
// least one line), natural width 5 points a byte up to the available width.
int paragraph_content(const cJSON *component, double *height, double) {
  // The division by 100 is in whole numbers and comes before the product: 250 bytes give 12 * (1 +
  // 2) = 36 and 5 bytes give 12. Without a text string the function returns 0 and leaves *height
  // unwritten, which means that it has no measure.
  const cJSON *text = cJSON_GetObjectItemCaseSensitive(component, "text");
  if (!cJSON_IsString(text)) return 0;
  *height = 12.0 * (1 + std::strlen(text->valuestring) / 100);
  return 1;
}
// "Hello" gives 5 * 5 = 25, and 250 bytes give 1250, which is cut to the available width.
int paragraph_natural(const cJSON *component, double *width, double available) {
  const cJSON *text = cJSON_GetObjectItemCaseSensitive(component, "text");
  if (!cJSON_IsString(text)) return 0;
  *width = std::fmin(available, 5.0 * std::strlen(text->valuestring));
  return 1;
}

// The text is placed in the JSON unescaped, so a caller writes a tab as backslash and t, and a raw
// control character would make the document invalid.
std::string text_component(const std::string &text, const std::string &layout,
                           const std::string &more = "") {
  return "{\"type\":\"text\",\"text\":\"" + text + "\",\"style\":" + kTestDesign +
         (more.empty() ? "" : "," + more) + ",\"layout\":{" + layout + "}}";
}

TEST(Layout, ContentMeasures) {
  const std::string big = std::string("{\"version\":1,\"preset\":\"plain\",\"font_size\":40}");
  const std::string both = "\"width\":\"content\",\"height\":\"content\"";
  // The expected widths follow 8 points a byte: "Hello" is 40, and the no-break space, two bytes
  // in UTF-8, is 16. Padding counts on both sides, so [4,2] turns 40x30 into 48x34. Text of spaces
  // alone keeps the height of a line but has no width of its own: padding of 4 gives 8, and with
  // no padding the width is raised to 1. A padding of 0 is still given, so contentInset is not
  // consulted.
  const Case cases[] = {
      {"a line", doc(text_component("Hello", both)), "0,0 40x30"},
      {"padding around it", doc(text_component("Hello", both + ",\"padding\":[4,2]")), "0,0 48x34"},
      {"padding one number", doc(text_component("Hello", both + ",\"padding\":3")), "0,0 46x36"},
      {"contentInset stands for padding", doc(text_component("Hello", both + ",\"contentInset\":[4,2]")),
       "0,0 48x34"},
      {"padding before contentInset",
       doc(text_component("Hello", both + ",\"padding\":0,\"contentInset\":[4,2]")), "0,0 40x30"},
      {"labelStyle first", doc(text_component("Hi", both, "\"labelStyle\":" + big)), "0,0 16x60"},
      {"spaces measure M, width from padding",
       doc(text_component("   ", both + ",\"padding\":[4,0]")), "0,0 8x30"},
      {"tabs only, no padding", doc(text_component("\\t", both)), "0,0 1x30"},
      {"a no-break space is ink", doc(text_component("\xC2\xA0", both)), "0,0 16x30"},
      {"height only", doc(text_component("Hello", "\"height\":\"content\"", "\"width\":7")), "0,0 7x30"},
      {"clamped by maxWidth", doc(text_component("Hello", both + ",\"maxWidth\":20")), "0,0 20x30"},
      {"a refused line", doc(text_component("unrasterable", both)),
       "error: component 0: \"content\" needs text and a style the raster can draw"},
      {"no text", doc("{\"type\":\"text\",\"style\":{},\"layout\":{" + both + "}}"),
       "error: component 0: \"content\" needs text and a style the raster can draw"},
      {"a bad design", doc("{\"type\":\"text\",\"text\":\"a\",\"style\":{\"version\":2},\"layout\":{" + both + "}}"),
       "error: component 0: \"content\" needs text and a style the raster can draw"},
      {"stretch needs no measure", doc(text_component("unrasterable", "\"width\":\"stretch\"", "\"height\":5")),
       "0,0 400x5"},
  };
  run(cases, std::size(cases));
  // A missing raster hook is refused with the same message as a line that the hook cannot draw.
  EXPECT_EQ(box(doc(text_component("Hello", both)), 0, nullptr),
            "error: component 0: \"content\" needs text and a style the raster can draw");
  // The padding has to survive layout, because whoever draws the text needs it to place the line
  // inside the larger box. It is handed on as contentInset, and the layout object is removed once
  // its values have become plain numbers.
  std::string padded = resolve_text(doc(text_component("Hello", both + ",\"padding\":[4,2]")));
  cJSON *tree = cJSON_Parse(padded.c_str());
  char *inset = cJSON_PrintUnformatted(json_at(tree, "components.0.contentInset"));
  // The printed text is null when contentInset is missing; the empty string then makes the
  // comparison fail instead of crashing the test.
  EXPECT_TRUE(same_json(inset ? inset : "", "[4,2]"));
  std::free(inset);
  EXPECT_EQ(json_at(tree, "components.0.layout"), nullptr);
  cJSON_Delete(tree);
}

TEST(Layout, ParagraphMeasures) {
  std::string paragraph = "\"paragraph\":{}";
  std::string scrolling = "\"paragraph\":{\"scroll\":true}";
  const std::string long_text(250, 'w');
  // The three documents differ in which side is measured and whether the paragraph scrolls. The
  // 250-byte text fills three steps of the test's height measure, so its expected height cannot be
  // confused with that of a single line.
  std::string fixed_height = text_component(long_text, "\"width\":\"stretch\",\"height\":\"content\"",
                                            paragraph);
  std::string fixed_width = text_component("Hello", "\"width\":\"content\"", paragraph + ",\"height\":9");
  std::string scroll_height = text_component("Hello", "\"width\":\"stretch\",\"height\":\"content\"",
                                             scrolling);
  // Without the measures a fixed paragraph's content height is refused, not guessed.
  EXPECT_EQ(box(doc(fixed_height)),
            "error: component 0: \"content\" needs text and a style the raster can draw");
  // With neither a raster nor a natural width there is nothing to measure the width from, so it is
  // refused as well.
  EXPECT_EQ(box(doc(fixed_width), 0, nullptr),
            "error: component 0: \"content\" needs text and a style the raster can draw");
  double pad = test_pad();
  ASSERT_TRUE(std::isfinite(pad));
  // A paragraph's line keeps its effect pad: 30 high plus the pad on both sides.
  EXPECT_EQ(box(doc(scroll_height)), box_text(0, 0, 400, 30 + 2 * pad));
  // The measures are set for the whole process, not for one call, so the checks that need them
  // absent have to come before this point.
  QuorlUiParagraphMeasures measures{paragraph_content, paragraph_natural};
  quorl_ui_layout_paragraph_measures(&measures);
  EXPECT_EQ(box(doc(fixed_height)), "0,0 400x36");
  // Natural width when no line can be drawn; the larger of the line and the natural width else.
  EXPECT_EQ(box(doc(fixed_width), 0, nullptr), "0,0 25x9");
  EXPECT_EQ(box(doc(fixed_width)), box_text(0, 0, 40 + 2 * pad, 9));
  EXPECT_EQ(box(doc(text_component(long_text, "\"width\":\"content\"", paragraph + ",\"height\":9"))),
            "0,0 400x9");
  // The paragraph measure answers for the scrolling one too here, and then decides.
  EXPECT_EQ(box(doc(scroll_height)), "0,0 400x12");
  // Later tests must not inherit the measures, which would change what they expect of paragraphs.
  quorl_ui_layout_paragraph_measures(nullptr);
}

// Stands for the state of the fonts or styles behind the measures: changing it must make kept
// measures stale even though the hook and the texts stay the same.
uint64_t revision_value = 1;
uint64_t test_revision() { return revision_value; }
uint64_t other_revision() { return 7; }

// Draws exactly what test_raster draws and adds to the same counter, but has another address, so a
// repeated measure can be put down to the change of hook alone.
int other_raster(const char *text, const char *key, const YNKTextDesign *design, QuorlImage *out) {
  return test_raster(text, key, design, out);
}

// The cache is seen through two things: the resolved document, which must stay equal to the
// uncached one, and the count of raster calls. The steps build on each other, since what is kept
// after one decides the count in the next.
TEST(Layout, MeasureCacheChangesNoResult) {
  std::string list;
  // Twenty components carry five different labels, i % 5, so a cache can save 15 of the 20 calls.
  // Their y differs, which must not matter to the measure.
  for (int i = 0; i < 20; i++) {
    list += std::string(i ? "," : "") +
            text_component("Label " + std::to_string(i % 5), "\"width\":\"content\",\"height\":\"content\",\"y\":" +
                                                             std::to_string(i * 10));
  }
  std::string document = doc(list);
  test_raster_calls = 0;
  std::string cold = resolve_text(document);
  EXPECT_EQ(test_raster_calls, 20);  // no revision hook: nothing kept

  // Supplying a revision is what turns keeping on. The first pass draws the repeated labels once,
  // and the second draws nothing.
  quorl_ui_layout_revision_hook(test_revision);
  test_raster_calls = 0;
  EXPECT_TRUE(same_json(resolve_text(document), cold));
  EXPECT_EQ(test_raster_calls, 5);  // five distinct lines
  test_raster_calls = 0;
  EXPECT_TRUE(same_json(resolve_text(document), cold));
  EXPECT_EQ(test_raster_calls, 0);
  // Another hook, another revision, another design: measured again.
  EXPECT_TRUE(same_json(resolve_text(document, nullptr, other_raster), cold));
  // The counter still stood at 0 after the pass before, so these 5 calls come from the other
  // raster: measures kept for one hook are not used for another.
  EXPECT_EQ(test_raster_calls, 5);
  // The same texts and the same raster are drawn again because the revision moved from 1 to 2.
  revision_value = 2;
  test_raster_calls = 0;
  resolve_text(document);
  EXPECT_EQ(test_raster_calls, 5);
  // A failed line is never kept.
  std::string refused = doc(text_component("unrasterable", "\"width\":\"content\""));
  // Two passes over one line that cannot be drawn make two calls. Keeping the failure would leave
  // the component refused even if a later attempt could succeed.
  test_raster_calls = 0;
  resolve_text(refused);
  resolve_text(refused);
  EXPECT_EQ(test_raster_calls, 2);
  // Changing the hook empties the cache; removing it stops keeping.
  quorl_ui_layout_revision_hook(other_revision);
  // The new hook reports 7, a revision under which nothing has been measured yet, so the five
  // labels are drawn again.
  test_raster_calls = 0;
  resolve_text(document);
  EXPECT_EQ(test_raster_calls, 5);
  // Removing the hook brings back the 20 calls of the first pass and leaves no revision hook
  // behind for other tests.
  quorl_ui_layout_revision_hook(nullptr);
  test_raster_calls = 0;
  EXPECT_TRUE(same_json(resolve_text(document), cold));
  EXPECT_EQ(test_raster_calls, 20);
}

}  // namespace
