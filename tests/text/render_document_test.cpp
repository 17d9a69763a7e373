// Documents drawn with the real one-line text raster as the renderer's raster hook: a text, a
// button's label and a progress bar's label over shapes, kept as pixel goldens.
#include <gtest/gtest.h>

#include <string>

#include "documents/quorl_ui_render.h"
#include "tests/common/golden.h"
#include "text/ynk_text_art_image.h"

namespace {

// Draws one fixed JSON document at scale 1 and at scale 2 and compares each picture with a stored
// golden. The text, button and progress bar labels go through the raster hook, while the panel and
// bars exercise the shapes beneath them. Both passes share the document and hooks, but each gets
// its own image, freed before the next scale.
const char kDocument[] =
    "{\"version\":1,\"width\":96,\"height\":48,\"components\":["
    "{\"type\":\"panel\",\"x\":0,\"y\":0,\"width\":96,\"height\":48,\"radius\":6,"
    "\"style\":{\"version\":1,\"preset\":\"plain\",\"top\":[0.1,0.2,0.3,1],\"bottom\":[0.2,0.3,0.5,1]}},"
    "{\"type\":\"text\",\"x\":4,\"y\":2,\"width\":60,\"height\":14,\"text\":\"Quorl\",\"align\":[0,0.5],"
    "\"style\":{\"version\":1,\"preset\":\"plain\",\"font\":\"DejaVuSans\",\"font_size\":11}},"
    "{\"type\":\"button\",\"x\":64,\"y\":2,\"width\":30,\"height\":14,\"radius\":4,\"text\":\"Go\","
    "\"style\":{\"version\":1,\"preset\":\"plain\",\"top\":[0.9,0.4,0.1,1],\"bottom\":[0.9,0.4,0.1,1]},"
    "\"labelStyle\":{\"version\":1,\"preset\":\"plain\",\"font\":\"DejaVuSans-Bold\",\"font_size\":9}},"
    "{\"type\":\"progressBar\",\"x\":4,\"y\":22,\"width\":88,\"height\":20,\"radius\":5,\"current\":2,\"maximum\":3,"
    "\"labelMode\":\"percent\",\"inset\":3,"
    "\"trackStyle\":{\"version\":1,\"preset\":\"plain\",\"top\":[0,0,0,0.5],\"bottom\":[0,0,0,0.5]},"
    "\"fillStyle\":{\"version\":1,\"preset\":\"plain\",\"top\":[0.3,0.8,0.4,1],\"bottom\":[0.1,0.5,0.2,1]},"
    "\"textStyle\":{\"version\":1,\"preset\":\"plain\",\"font\":\"DejaVuSans\",\"font_size\":9}}]}";

TEST(RenderDocument, RealTextRasterGoldens) {
  // Zeroing the whole struct leaves every hook except the raster unset.
  QuorlUiHooks hooks = {};
  hooks.raster = ynk_text_render_linux;
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    QuorlImage picture;
    // Printed only when the draw fails, as the message of the assertion.
    char err[256];
    // The length is passed without the array's terminating zero, so the parser sees exactly the
    // JSON text.
    ASSERT_TRUE(quorl_ui_draw(kDocument, sizeof kDocument - 1, &hooks, &picture, err, scale)) << err;
    // Each scale has its own golden because its pixels differ.
    EXPECT_TRUE(golden_match(scale == 1 ? "render_document_d1" : "render_document_d2", picture));
    ynk_text_image_free(&picture);
  }
}

}  // namespace
