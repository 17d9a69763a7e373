// The document renderer: step messages in order, pictures as pixel probes and goldens, parts
// records, composed placement and the check hooks.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <string>

#include "documents/quorl_ui_document.h"
#include "documents/quorl_ui_render.h"
#include "tests/common/golden.h"
#include "tests/documents/render_support.h"

namespace {

// Draws JSON documents with stub host hooks and checks what comes back: the error text, pixels of
// the picture, or the list of parts. Documents are assembled as strings from panel, document and
// flat_style, then go through draw or draw_parts into a Picture or Parts, which keep the result
// and free it at the end of the scope. In the tables of messages a null stands for any non-empty
// error. The last test sends its documents to the checker first and then to the renderer, as both
// must refuse them.
const std::string kRed = flat_style("[1,0,0,1]");
const std::string kBlue = flat_style("[0,0,1,1]");

// box and more are pasted in as raw JSON: box carries its keys without a trailing comma, and more,
// when given, starts with one. A stray comma would turn a drawing test into a parse failure.
std::string panel(const char *box, const std::string &style, const std::string &more = "") {
  return std::string("{\"type\":\"panel\",") + box + ",\"radius\":0,\"style\":" + style + more + "}";
}

// Starts as an empty image, so the destructor has a null pointer to hand over after a refused
// draw. Use one Picture for one draw: a second would overwrite the pointer that is to be freed.
struct Picture {
  QuorlImage image = {nullptr, 0, 0, 0};
  char err[256] = "";
  int ok = 0;
  ~Picture() { ynk_text_image_free(&image); }
};

// Null hooks select the stub set and so do not reach the renderer from here; the test for missing
// hooks calls quorl_ui_draw itself.
void draw(Picture &p, const std::string &doc, double scale = 1, const QuorlUiHooks *hooks = nullptr) {
  QuorlUiHooks h = block_hooks();
  p.ok = quorl_ui_draw(doc.data(), doc.size(), hooks ? hooks : &h, &p.image, p.err, scale);
}

// Keeps the part array with its count, as freeing needs both. w and h receive the size of the
// whole picture in pixels, 40 by 40 for a 20 by 20 document at scale 2.
struct Parts {
  QuorlUiPart *parts = nullptr;
  size_t count = 0;
  uint32_t w = 0, h = 0;
  char err[256] = "";
  int ok = 0;
  ~Parts() { quorl_ui_parts_free(parts, count); }
};

// The hooks come by value, so a test can set another option between two calls. A null only draws
// all components, while a non-null pointer with n = 0 draws none.
void draw_parts(Parts &p, const std::string &doc, QuorlUiHooks h, const int32_t *only = nullptr, size_t n = 0,
                double scale = 1) {
  p.ok = quorl_ui_draw_parts(doc.data(), doc.size(), &h, only, n, &p.parts, &p.count, &p.w, &p.h, p.err, scale);
}

// Ink rows and columns of a picture: first and one past the last with alpha.
void ink_span(const QuorlImage &p, int *top, int *bottom, int *left, int *right) {
  *top = *left = 1 << 30;
  *bottom = *right = -1;
  // The bounds start inverted so that the first pixel with ink replaces all four. A picture
  // without ink keeps them, top and left at 1 << 30 and bottom and right at -1, which makes a
  // height or width taken from them negative.
  for (uint32_t y = 0; y < p.height; y++)
    for (uint32_t x = 0; x < p.width; x++)
      if (pixel(p, x, y)[3]) {
        *top = std::min(*top, (int)y);
        *bottom = std::max(*bottom, (int)y + 1);
        *left = std::min(*left, (int)x);
        *right = std::max(*right, (int)x + 1);
      }
}

// Some cases break more than one rule, which fixes the order of the steps: a bad scroll is
// reported although the version is wrong too. A megapixel is 2^20 pixels here: 8400 x 8400 /
// 1048576 gives 67.3. The 4000x3000 case keeps both sides under 8192 and fails on its 11.4 Mpx
// alone.
TEST(RenderMessages, StepsInOrder) {
  // Valid in itself and filling the 4x4 canvas, this panel stands before or inside a failing
  // component to show how errors count: the component after it is number 1, and a panel nested in
  // a group does not move the numbers outside the group.
  const std::string ok_panel = panel("\"x\":0,\"y\":0,\"width\":4,\"height\":4", kRed);
  static const struct {
    const char *name;
    std::string doc;
    double scale;
    const char *message;
  } cases[] = {
      {"scale below 1", document(4, 4, ok_panel), 0.5, "Invalid UI document"},
      {"not JSON", "{", 1, "Invalid UI document"},
      {"scroll before everything", "{\"scroll\":{\"x\":0.5},\"version\":2}", 1, "Invalid scroll design"},
      {"host keys before the head",
       "{\"version\":2,\"components\":[{\"type\":\"panel\",\"name\":\"p\",\"href\":5}]}", 1, nullptr},
      {"version", "{\"version\":2,\"width\":4,\"height\":4,\"components\":[]}", 1, "Invalid UI document"},
      {"per-side limit", document(2800, 2800, ""), 3,
       "Document is 2800x2800 at scale 3, which is 8400x8400 pixels (67.3 Mpx); the limits are 8192 a side and 8 Mpx"},
      {"pixel limit", document(2000, 1500, ""), 2,
       "Document is 2000x1500 at scale 2, which is 4000x3000 pixels (11.4 Mpx); the limits are 8192 a side and 8 Mpx"},
      {"box", document(4, 4, "{\"type\":\"panel\",\"name\":\"p\",\"x\":0,\"y\":0,\"width\":4}"), 1,
       "Component 0 (p): needs a type and a box of at least 1x1 inside the canvas"},
      {"overhang", document(4, 4, panel("\"x\":0.51,\"y\":0,\"width\":4,\"height\":4", kRed)), 1,
       "Component 0 (unnamed): its box 0.51,0 4x4 lies 0.51 points past the 4x4 document; a component lies inside "
       "its document"},
      {"style missing", document(4, 4, ok_panel + ",{\"type\":\"panel\",\"x\":0,\"y\":0,\"width\":4,\"height\":4,\"radius\":0}"), 1,
       "Component 1 (unnamed): needs a \"style\", a text-art design"},
      {"design parser", document(4, 4, panel("\"x\":0,\"y\":0,\"width\":4,\"height\":4", "{\"version\":1}")), 1,
       nullptr},
      {"image without loader", document(4, 4, "{\"type\":\"image\",\"src\":\"red\",\"x\":0,\"y\":0,\"width\":4,\"height\":4}"),
       1, "Component 0 (unnamed): image needs a host image loader; this host supplied none"},
      {"paragraph without layout",
       document(40, 40, "{\"type\":\"text\",\"text\":\"a\",\"paragraph\":{},\"x\":0,\"y\":0,\"width\":40,\"height\":40,"
                        "\"style\":" + kRed + "}"),
       1, "Component 0 (unnamed): paragraph needs a host that lays one out; this host supplied none"},
      {"raster refusal",
       document(40, 40, "{\"type\":\"text\",\"text\":\"FAIL\",\"x\":0,\"y\":0,\"width\":40,\"height\":40,\"style\":" + kRed + "}"),
       1,
       "Component 0 (unnamed): the host could not raster this line; it may be longer than the shaper or the text "
       "raster (4096px a side, 4 Mpx) allows"},
      {"progress bar rule after a group",
       document(40, 40, "{\"type\":\"group\",\"x\":0,\"y\":0,\"width\":4,\"height\":4,\"document\":" +
                            document(4, 4, ok_panel) + "},{\"type\":\"progressBar\",\"x\":0,\"y\":0,\"width\":40,"
                            "\"height\":20,\"current\":5,\"maximum\":4,\"radius\":0,\"trackStyle\":" + kRed +
                            ",\"fillStyle\":" + kRed + ",\"textStyle\":" + kRed + "}"),
       1, "Component 1 (unnamed): current is at most maximum"},
      {"brush viewBox",
       document(8, 8, "{\"type\":\"brush\",\"d\":\"M0 0 L1 1\",\"brush\":{},\"x\":0,\"y\":0,\"width\":8,\"height\":8,"
                      "\"style\":" + kRed + "}"),
       1, "Component 0 (unnamed): a brush's viewBox is [x, y, width, height]"},
      {"nested failure",
       document(8, 8, "{\"type\":\"group\",\"name\":\"g\",\"x\":0,\"y\":0,\"width\":4,\"height\":4,\"document\":" +
                          document(4, 4, "{\"type\":\"panel\",\"x\":0,\"y\":0,\"width\":4,\"height\":4,\"radius\":9,"
                                         "\"style\":" + kRed + "}") + "}"),
       1, "Component 0 (g): Component 0 (unnamed): radius is 0 to half the shorter side"},
  };
  // Taking the loader away lets the image case reach its message. block_hooks sets no paragraph
  // hook either, which the paragraph case depends on.
  QuorlUiHooks no_images = block_hooks();
  no_images.image = nullptr;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Picture p;
    draw(p, c.doc, c.scale, &no_images);
    EXPECT_EQ(p.ok, 0);
    EXPECT_EQ(p.image.pixels, nullptr);
    EXPECT_NE(p.err[0], 0);
    if (c.message) {
      EXPECT_STREQ(p.err, c.message);
    }
  }
}

TEST(RenderMessages, HooksAndArguments) {
  std::string doc = document(4, 4, "");
  QuorlImage out = {nullptr, 0, 0, 0};
  char err[256] = "x";
  EXPECT_EQ(quorl_ui_draw(doc.data(), doc.size(), nullptr, &out, err, 1), 0);
  EXPECT_STREQ(err, "no host hooks");
  // Rubbish values show that the call clears both outputs even when it refuses; a caller that
  // frees them afterwards would otherwise follow a wild pointer.
  QuorlUiPart *parts = reinterpret_cast<QuorlUiPart *>(1);
  size_t count = 7;
  EXPECT_EQ(quorl_ui_draw_parts(doc.data(), doc.size(), nullptr, nullptr, 0, &parts, &count, nullptr, nullptr, err, 1), 0);
  EXPECT_STREQ(err, "no host hooks");
  EXPECT_EQ(parts, nullptr);
  EXPECT_EQ(count, 0u);
  // This entry point takes a bare raster function instead of a hook set, and answers a null one
  // with the general message.
  EXPECT_EQ(quorl_ui_render(doc.data(), doc.size(), nullptr, &out, err, 1), 0);
  EXPECT_STREQ(err, "Invalid UI document");
  // A null array must be accepted whatever the count says, without reading an element.
  quorl_ui_parts_free(nullptr, 3);
  // A long name is cut on a character boundary with "...".
  std::string name;
  // Two bytes a character make the name 200 bytes long. With 13 bytes before it and 59 after it
  // the full message would need 272, more than the 256-byte buffer holds.
  for (int k = 0; k < 100; k++) name += "\xC3\xA9";
  std::string bad = document(4, 4, "{\"type\":\"panel\",\"name\":\"" + name + "\",\"x\":0,\"y\":0,\"width\":4}");
  EXPECT_EQ(quorl_ui_render(bad.data(), bad.size(), block_raster, &out, err, 1), 0);
  size_t n = std::strlen(err);
  ASSERT_LE(n, 255u);
  EXPECT_EQ(std::string(err + n - 3), "...");
  EXPECT_NE((unsigned char)err[n - 4] & 0xC0, 0x80u) << "a cut inside a character";
}

// Two kinds of failure differ here: a src that the loader turns down, and a picture that it
// delivers but the renderer rejects. big is 2049 pixels wide, and raw has a red of 200 above its
// alpha of 100, which premultiplied pixels cannot have.
TEST(RenderMessages, ImagesFromTheLoader) {
  static const struct {
    const char *src;
    const char *message;
  } cases[] = {
      {"nothing", "Component 0 (unnamed): the host refused this src"},
      {"big", "Component 0 (unnamed): invalid or cannot render"},
      {"raw", "Component 0 (unnamed): invalid or cannot render"},
      {"red", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.src);
    Picture p;
    draw(p, document(8, 8, std::string("{\"type\":\"image\",\"src\":\"") + c.src + "\",\"x\":0,\"y\":0,\"width\":8,\"height\":8}"));
    EXPECT_STREQ(p.err, c.message);
    if (p.ok) {
      EXPECT_EQ(pixel(p.image, 7, 7)[0], 255);  // 4x4 scaled up to fill the box
      EXPECT_EQ(pixel(p.image, 7, 7)[3], 255);
    }
  }
}

// The stub hook draws a block of 2 by 3 points and records its request, so the test can check both
// directions: what the renderer asks for and where it puts the answer.
TEST(RenderPicture, ParagraphsThroughTheHook) {
  auto text = [](const char *t, const std::string &more) {
    return document(40, 20, std::string("{\"type\":\"text\",\"text\":\"") + t +
                                "\",\"x\":4,\"y\":2,\"width\":30,\"height\":16,\"contentInset\":[3,1],\"style\":" +
                                kRed + more + "}");
  };
  QuorlUiHooks h = block_hooks();
  h.paragraph = block_paragraph;
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    Picture p;
    draw(p, text("hello", ",\"paragraph\":{\"align\":\"center\"},\"caret\":2"), scale, &h);
    ASSERT_TRUE(p.ok) << p.err;
    // Placed at the box origin plus the inset plus the reported origin: (8, 5) points.
    int top, bottom, left, right;
    ink_span(p.image, &top, &bottom, &left, &right);
    EXPECT_EQ(left, (int)(8 * scale));
    EXPECT_EQ(top, (int)(5 * scale));
    EXPECT_EQ(right - left, (int)(2 * scale));
    const QuorlParagraphRequest &r = last_request();
    // The box is 30 by 16, and the inset takes 3 from the left and right and 1 from the top and
    // bottom, which leaves 24 by 14. These are points, so they stay the same at scale 2 while the
    // ink doubles.
    EXPECT_EQ(r.width, 24);
    EXPECT_EQ(r.height, 14);
    EXPECT_EQ(r.align, 1u);
    // The document has no editing key: its caret is what turns editing on.
    EXPECT_EQ(r.editing, 1u);
    EXPECT_EQ(r.caret, 2u);
    EXPECT_STREQ(r.font_key, "PingFangTC-Regular");
  }
  static const struct {
    const char *name;
    const char *text;
    std::string more;
    bool hook;
    const char *message;
  } cases[] = {
      {"reason", "FAIL", ",\"paragraph\":{}", true, "Component 0 (unnamed): the host could not lay this paragraph out: no room"},
      {"no reason", "QUIET", ",\"paragraph\":{}", true, "Component 0 (unnamed): the host could not lay this paragraph out"},
      {"no host before the object rule", "a", ",\"paragraph\":5", false,
       "Component 0 (unnamed): paragraph needs a host that lays one out; this host supplied none"},
      {"object rule with a host", "a", ",\"paragraph\":5", true, "Component 0 (unnamed): paragraph must be an object"},
      {"paragraph keys", "a", ",\"paragraph\":{\"scrollY\":3}", true, nullptr},
  };
  // The value 5 breaks the object rule in two cases, yet without a hook the missing host is
  // reported first. When the hook fails with a reason, that text is added after a colon; when it
  // fails silently, the message ends before the colon.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QuorlUiHooks hooks = block_hooks();
    if (c.hook) hooks.paragraph = block_paragraph;
    Picture p;
    draw(p, text(c.text, c.more), 1, &hooks);
    EXPECT_FALSE(p.ok);
    if (c.message) {
      EXPECT_STREQ(p.err, c.message);
    } else {
      EXPECT_NE(p.err[0], 0);
    }
  }
}

// The second panel is hidden and covers the bottom right corner, which the visible one does not
// reach, so an empty last pixel shows that it was skipped.
TEST(RenderPicture, PanelsAtEachScale) {
  const std::string doc = document(8, 6, panel("\"x\":2,\"y\":1,\"width\":4,\"height\":4", kRed) + "," +
                                             panel("\"x\":4,\"y\":3,\"width\":4,\"height\":3", kBlue, ",\"hidden\":true"));
  // A scale of 1.5 puts edges between pixels: the visible panel then spans 3 to 9 across and 1.5
  // to 7.5 down. The inner probe, cut to whole pixels at (4,3), still lies inside.
  for (double scale : {1.0, 2.0, 3.0, 1.5}) {
    SCOPED_TRACE(scale);
    Picture p;
    draw(p, doc, scale);
    ASSERT_TRUE(p.ok) << p.err;
    EXPECT_EQ(p.err[0], 0);
    EXPECT_EQ(p.image.width, (uint32_t)std::ceil(8 * scale));
    EXPECT_EQ(p.image.height, (uint32_t)std::ceil(6 * scale));
    const uint8_t *inside = pixel(p.image, (uint32_t)(3 * scale), (uint32_t)(2 * scale));
    EXPECT_EQ(inside[0], 255);
    EXPECT_EQ(inside[3], 255);
    EXPECT_EQ(pixel(p.image, 0, 0)[3], 0);
    EXPECT_EQ(pixel(p.image, p.image.width - 1, p.image.height - 1)[3], 0) << "a hidden panel is drawn";
  }
}

// A bar without length is a valid drawing and not an error: the call succeeds, and the 8 x 8
// pixels stay at alpha 0.
TEST(RenderPicture, ProgressAtZeroDrawsNothing) {
  Picture p;
  draw(p, document(8, 8, "{\"type\":\"progress\",\"x\":0,\"y\":0,\"width\":8,\"height\":8,\"radius\":2,\"value\":0,"
                         "\"style\":" + kRed + "}"));
  ASSERT_TRUE(p.ok) << p.err;
  for (uint32_t k = 0; k < 64; k++) ASSERT_EQ(p.image.pixels[4 * k + 3], 0);
}

// The box spans 20 to 40 across and 20 to 30 down, so its centre is (30,25), and growing or
// shrinking must keep the ink around that point. With height_scale 2 the ink is 20 high and runs
// from 15 to 35, past the box at both ends.
TEST(RenderPicture, ComposedGrowthIsCentredOnEachAxis) {
  static const struct {
    const char *name;
    const char *scales;
    double ink_w, ink_h;  // ink size in box units
  } cases[] = {
      {"taller", ",\"height_scale\":2", 1, 2},
      {"narrower and shorter", ",\"width_scale\":0.5,\"height_scale\":0.5", 0.5, 0.5},
      {"wider", ",\"width_scale\":1.5", 1.5, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string style = std::string("{\"version\":1,\"preset\":\"plain\",\"top\":[1,0,0,1],\"bottom\":[1,0,0,1]") +
                        c.scales + "}";
    Picture p;
    draw(p, document(60, 60, panel("\"x\":20,\"y\":20,\"width\":20,\"height\":10", style)));
    ASSERT_TRUE(p.ok) << p.err;
    int top, bottom, left, right;
    ink_span(p.image, &top, &bottom, &left, &right);
    EXPECT_NEAR((left + right) / 2.0, 30, 1);
    EXPECT_NEAR((top + bottom) / 2.0, 25, 1);
    EXPECT_NEAR(bottom - top, 10 * c.ink_h, 1);
    EXPECT_NEAR(right - left, 20 * c.ink_w, 1);
  }
}

// Full strength leaves none of the white fill's red: it drops from 255 to 0, while green and alpha
// stay at 255.
TEST(RenderPicture, FillPatternTintsTheShape) {
  const std::string pattern = ",\"fillPattern\":{\"type\":\"solid\",\"strength\":1,\"color\":[0,1,0]}";
  Picture p;
  draw(p, document(8, 8, panel("\"x\":0,\"y\":0,\"width\":8,\"height\":8", flat_style("[1,1,1,1]"), pattern)));
  ASSERT_TRUE(p.ok) << p.err;
  const uint8_t *c = pixel(p.image, 4, 4);
  EXPECT_EQ(c[0], 0);
  EXPECT_EQ(c[1], 255);
  EXPECT_EQ(c[3], 255);
  Picture bad;
  draw(bad, document(8, 8, panel("\"x\":0,\"y\":0,\"width\":8,\"height\":8", kRed, ",\"fillPattern\":{\"type\":\"dots\"}")));
  EXPECT_FALSE(bad.ok);
  EXPECT_STREQ(bad.err, "Component 0 (unnamed): fillPattern is a stripes, checkerboard or solid pattern within its ranges");
}

TEST(RenderPicture, ReferenceBytesLeftInPlaceAreRenderedOnce) {
  // Resolution leaves these in place (a string equal to a reference key, a reference that is not
  // a string without a palette); the resolved text is rendered without resolving it again.
  static const struct {
    const char *name;
    const char *component;
  } cases[] = {
      {"a colorRef string", "{\"type\":\"text\",\"text\":\"colorRef\","},
      {"a valueRef string", "{\"type\":\"text\",\"text\":\"valueRef\","},
      {"an escaped key", "{\"type\":\"text\",\"text\":\"x\",\"note\":{\"\\u0063olorRef\":[1]},"},
      {"a number reference", "{\"type\":\"text\",\"text\":\"x\",\"top\":{\"colorRef\":5},"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Picture p;
    draw(p, document(40, 20, std::string(c.component) + "\"x\":0,\"y\":0,\"width\":40,\"height\":20,\"style\":" +
                                 kRed + "}"));
    EXPECT_TRUE(p.ok) << p.err;
    // block_raster makes a one-letter text just 4 by 8 points, so the probe sits at the centre of
    // the 40x20 box.
    EXPECT_EQ(pixel(p.image, 20, 10)[0], 255);
  }
  // A group document is a new text and resolves on its own.
  Picture group;
  draw(group, document(40, 20, "{\"type\":\"group\",\"x\":0,\"y\":0,\"width\":40,\"height\":20,\"document\":" +
                                   document(40, 20, "{\"type\":\"text\",\"text\":\"valueRef\",\"x\":0,\"y\":0,"
                                                    "\"width\":40,\"height\":20,\"style\":" + kRed + "}") + "}"));
  EXPECT_TRUE(group.ok) << group.err;
}

// Three components give four parts, because a button yields its shape and its label as separate
// records. Both carry the button's index, so parts must be matched to components by that field and
// not by their position in the array.
TEST(RenderParts, RecordsUnderTheOptions) {
  const std::string doc =
      document(20, 20, panel("\"x\":0,\"y\":0,\"width\":10,\"height\":10", kRed) + "," +
                           panel("\"x\":10,\"y\":0,\"width\":10,\"height\":10", kBlue, ",\"rotationDegrees\":10") +
                           ",{\"type\":\"button\",\"x\":0,\"y\":10,\"width\":20,\"height\":10,\"radius\":2,\"text\":\"ok\","
                           "\"style\":" + kRed + ",\"labelStyle\":" + kBlue + ",\"blend\":\"add\"}");
  QuorlUiHooks h = block_hooks();
  h.shapes = 1;
  Parts p;
  draw_parts(p, doc, h, nullptr, 0, 2);
  ASSERT_TRUE(p.ok) << p.err;
  EXPECT_EQ(p.w, 40u);
  EXPECT_EQ(p.h, 40u);
  ASSERT_EQ(p.count, 4u);
  // A flat panel becomes a GPU shape without picture.
  EXPECT_EQ(p.parts[0].component, 0);
  EXPECT_EQ(p.parts[0].shape_kind, 1);
  EXPECT_EQ(p.parts[0].picture.pixels, nullptr);
  // Ten points at scale 2 make 20: shape sizes are in pixels.
  EXPECT_FLOAT_EQ(p.parts[0].shape_width, 20);
  EXPECT_FLOAT_EQ(p.parts[0].top_color[0], 1);
  EXPECT_FLOAT_EQ(p.parts[0].bottom_color[2], 0);
  // A turned panel without kept rotation is composed and pre-turned.
  EXPECT_EQ(p.parts[1].component, 1);
  EXPECT_EQ(p.parts[1].shape_kind, 0);
  EXPECT_NE(p.parts[1].picture.pixels, nullptr);
  EXPECT_EQ(p.parts[1].rotation, 0);
  // A button's shape and label share its index and its blend.
  EXPECT_EQ(p.parts[2].component, 2);
  EXPECT_EQ(p.parts[3].component, 2);
  EXPECT_EQ(p.parts[2].blend, 3);
  EXPECT_EQ(p.parts[3].blend, 3);
  EXPECT_EQ(pixel(p.parts[3].picture, 0, 0)[2], 255) << "the label is drawn with labelStyle";

  // keep_rotation leaves the turning to whoever receives the parts, so the record now holds 10
  // where it held 0. The options add up, as h still has shapes set.
  h.keep_rotation = 1;
  h.inked_boxes = 1;
  Parts kept;
  draw_parts(kept, doc, h);
  ASSERT_TRUE(kept.ok) << kept.err;
  ASSERT_EQ(kept.count, 4u);
  EXPECT_FLOAT_EQ(kept.parts[1].rotation, 10);
  // A plain button mask keeps one byte a pixel with its ink.
  EXPECT_NE(kept.parts[2].ink_kind, 0);
  // A colour picture takes four bytes a pixel, so a shorter row means the mask form; code that
  // reads such a part must not step by 4.
  EXPECT_LT(kept.parts[2].picture.stride, 4ull * kept.parts[2].picture.width);
}

// The same two-stop gradient is drawn twice: with shapes alone it needs a picture, and with
// inked_boxes added it becomes a shape that carries its stops.
TEST(RenderParts, InkedBoxesAndComposedLimits) {
  const std::string ramp = "{\"version\":1,\"preset\":\"plain\",\"gradient\":[{\"position\":0,\"color\":[1,0,0,1]},"
                           "{\"position\":1,\"color\":[0,0,1,1]}]}";
  const std::string doc = document(20, 10, panel("\"x\":0,\"y\":0,\"width\":20,\"height\":10", ramp));
  QuorlUiHooks h = block_hooks();
  h.shapes = 1;
  Parts plain;
  draw_parts(plain, doc, h);
  ASSERT_TRUE(plain.ok) << plain.err;
  ASSERT_EQ(plain.count, 1u);
  EXPECT_EQ(plain.parts[0].shape_kind, 0) << "a ramp is no flat panel";
  EXPECT_NE(plain.parts[0].picture.pixels, nullptr);
  h.inked_boxes = 1;
  Parts inked;
  draw_parts(inked, doc, h);
  ASSERT_TRUE(inked.ok) << inked.err;
  ASSERT_EQ(inked.count, 1u);
  EXPECT_EQ(inked.parts[0].shape_kind, 1);
  EXPECT_EQ(inked.parts[0].picture.pixels, nullptr);
  EXPECT_EQ(inked.parts[0].stop_count, 2);
  EXPECT_FLOAT_EQ(inked.parts[0].top_color[0], 1);
  EXPECT_FLOAT_EQ(inked.parts[0].bottom_color[2], 1);

  // A shape past the compositor's limits is refused with its size; one without ink is not.
  Picture wide;
  // At scale 2 the document is 4200 by 20 pixels, within the document limits of 8192 a side and 8
  // Mpx, so the shape limit is what stops it. The message counts 3 more pixels on each side: 4200
  // + 6 = 4206 and 20 + 6 = 26.
  draw(wide, document(2100, 10, panel("\"x\":0,\"y\":0,\"width\":2100,\"height\":10", kRed)), 2);
  EXPECT_FALSE(wide.ok);
  EXPECT_STREQ(wide.err, "Component 0 (unnamed): at scale 2 this panel is 4206x26 pixels with its effects (0.1 Mpx), "
                         "and a shape is at most 4096 a side and 4 Mpx: split it into smaller components");
  // The same box passes when nothing in it has ink, so the limit applies to what is drawn and not
  // to the box.
  Picture empty;
  draw(empty, document(2100, 10, "{\"type\":\"progress\",\"x\":0,\"y\":0,\"width\":2100,\"height\":10,\"radius\":0,"
                                 "\"value\":0,\"style\":" + kRed + "}"), 2);
  EXPECT_TRUE(empty.ok) << empty.err;
}

// The third component is invalid on purpose: lists that leave it out succeed, so its missing box
// matters just when it is asked for. An index past the end gives no part and no error.
TEST(RenderParts, IndexLists) {
  const std::string doc = document(20, 10, panel("\"x\":0,\"y\":0,\"width\":10,\"height\":10", kRed) + "," +
                                               panel("\"x\":10,\"y\":0,\"width\":10,\"height\":10", kBlue) +
                                               ",{\"type\":\"nonsense\"}");
  static const struct {
    const char *name;
    std::vector<int32_t> only;
    size_t parts;
  } cases[] = {
      {"second only", {1}, 1},
      {"an index that does not exist", {99}, 0},
      {"empty list", {}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Parts p;
    // An empty vector may return a null data pointer, which would mean all components, so the
    // empty list passes the address of this dummy with a count of 0.
    static const int32_t none = 0;
    draw_parts(p, doc, block_hooks(), c.only.empty() ? &none : c.only.data(), c.only.size());
    ASSERT_TRUE(p.ok) << p.err;
    ASSERT_EQ(p.count, c.parts);
    if (c.parts) {
      EXPECT_EQ(p.parts[0].component, 1);
    }
  }
  // Without a list the third component is reached, and its failure leaves no parts at all, not
  // even those of the two valid panels.
  Parts all;
  draw_parts(all, doc, block_hooks());
  EXPECT_FALSE(all.ok);
  EXPECT_STREQ(all.err, "Component 2 (unnamed): needs a type and a box of at least 1x1 inside the canvas");
  EXPECT_EQ(all.parts, nullptr);
  EXPECT_EQ(all.count, 0u);
  Parts hand;
  draw_parts(hand, document(4, 4, "", "\"handPaint\":{},"), block_hooks());
  EXPECT_STREQ(hand.err, "handPaint paints the whole picture, which parts cannot carry");
}

// Different kinds of drawing overlap here: a rounded gradient, a multiplied path, text, and a
// turned bar that is partly transparent. Their order and values are part of the stored pictures,
// so a change to the document needs new ones at both scales.
TEST(RenderGoldens, SmallDocuments) {
  const std::string style = "{\"version\":1,\"preset\":\"plain\",\"top\":[1,0.5,0,1],\"bottom\":[0,0.5,1,1]}";
  const std::string doc = document(
      24, 16,
      "{\"type\":\"panel\",\"x\":1,\"y\":1,\"width\":22,\"height\":14,\"radius\":4,\"style\":" + style + "}," +
          "{\"type\":\"svgPath\",\"x\":2,\"y\":2,\"width\":8,\"height\":8,\"viewBox\":[0,0,8,8],"
          "\"d\":\"M0 8 L4 0 L8 8 Z\",\"style\":" + kBlue + ",\"blend\":\"multiply\"}," +
          "{\"type\":\"text\",\"x\":10,\"y\":8,\"width\":12,\"height\":6,\"text\":\"ab\",\"style\":" + kRed + "}," +
          "{\"type\":\"progress\",\"x\":2,\"y\":12,\"width\":20,\"height\":3,\"radius\":1.5,\"value\":0.4,"
          "\"rotationDegrees\":5,\"style\":" + flat_style("[0,1,0,0.75]") + "}");
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    Picture p;
    draw(p, doc, scale);
    ASSERT_TRUE(p.ok) << p.err;
    EXPECT_TRUE(golden_match(scale == 1 ? "render_mixed_1" : "render_mixed_2", p.image));
  }
}

// The checker leaves part of the rules to hooks that the renderer supplies. Each document is
// refused with them and, apart from the scroll case, must be accepted without them, which shows
// that the refusal came from a hook. In the progress bar case twice the inset of 10 equals the
// shorter side of 20, but it has to be below it.
TEST(RenderChecks, HooksCompleteTheDocumentCheck) {
  QuorlUiCheckHooks hooks;
  quorl_ui_render_check_hooks(&hooks);
  static const struct {
    const char *name;
    std::string doc;
    const char *message;  // null: any message
  } cases[] = {
      {"scroll", document(8, 8, "", "\"scroll\":{\"x\":0,\"y\":0,\"width\":8,\"height\":8,\"direction\":\"up\"},"),
       "Invalid scroll design"},
      {"design", document(8, 8, panel("\"x\":0,\"y\":0,\"width\":8,\"height\":8", "{\"version\":1,\"preset\":\"x\"}")),
       "Component 0 (unnamed): version/preset: require version 1 and preset perfect, heading or plain"},
      {"paragraph", document(40, 20, "{\"type\":\"text\",\"text\":\"a\",\"paragraph\":{\"scrollY\":3},\"x\":0,"
                                     "\"y\":0,\"width\":40,\"height\":20,\"style\":" + kRed + "}"),
       "Component 0 (unnamed): paragraph takes align with minFontSize and shrinkStep, or scroll with scrollY, "
       "lineHeight 0.5..4 times the size and tracking -0.5..0.5 ems, and lays out within the raster at its density "
       "(4096 pixels a side)"},
      {"svg path", document(8, 8, "{\"type\":\"svgPath\",\"x\":0,\"y\":0,\"width\":8,\"height\":8,\"viewBox\":[0,0,8,8],"
                                  "\"d\":\"M0 0 L8 8\",\"style\":" + kRed + "}"),
       nullptr},
      {"clip path", document(8, 8, "{\"type\":\"svgPath\",\"x\":0,\"y\":0,\"width\":8,\"height\":8,\"viewBox\":[0,0,8,8],"
                                   "\"d\":\"M0 0 L8 8 L0 8 Z\",\"clipPath\":\"M0 0 L8 8\",\"style\":" + kRed + "}"),
       nullptr},
      {"brush", document(8, 8, "{\"type\":\"brush\",\"x\":0,\"y\":0,\"width\":8,\"height\":8,\"viewBox\":[0,0,8,8],"
                               "\"d\":\"M0 0 L8 8\",\"brush\":{\"size\":-1},\"style\":" + kRed + "}"),
       nullptr},
      {"spectral field", document(8, 8, "{\"type\":\"spectralField\",\"x\":0,\"y\":0,\"width\":8,\"height\":8,"
                                        "\"field\":{\"basisWidth\":0}}"),
       "Component 0 (unnamed): field is {\"basisWidth\", \"basisHeight\", \"terms\", \"gain\", \"softness\"} within "
       "their ranges"},
      {"progress bar", document(40, 20, "{\"type\":\"progressBar\",\"x\":0,\"y\":0,\"width\":40,\"height\":20,"
                                        "\"current\":1,\"maximum\":2,\"radius\":0,\"inset\":10,\"trackStyle\":{},"
                                        "\"fillStyle\":{},\"textStyle\":{}}"),
       "Component 0 (unnamed): inset is at least 0, and twice it below the shorter side"},
  };
  // In the clip path case d is a closed triangle, so the error has to come from clipPath, which
  // repeats the two-point line of the svg path case.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    char err[256] = "";
    EXPECT_EQ(quorl_ui_document_check(c.doc.data(), c.doc.size(), &hooks, err), 0);
    EXPECT_NE(err[0], 0);
    if (c.message) {
      EXPECT_STREQ(err, c.message);
    }
    // Without hooks the document passes the checks that rest on no reader.
    if (std::string(c.name) != "scroll") {
      EXPECT_EQ(quorl_ui_document_check(c.doc.data(), c.doc.size(), nullptr, err), 1) << err;
    }
    // The renderer refuses it too.
    Picture p;
    // block_hooks has no paragraph hook, so the paragraph case is refused here for that and not
    // for its keys. The loop therefore asks for a refusal and does not compare the message again.
    draw(p, c.doc);
    EXPECT_FALSE(p.ok);
  }
}

}  // namespace
