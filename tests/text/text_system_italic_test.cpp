// Italic runs on the system text path under a font configuration that holds DejaVu Sans
// Oblique (and no bold oblique): a run of the regular role is drawn in the oblique face; a bold
// italic run keeps the bold face, since fontconfig's nearest answer (the regular oblique) is
// of another weight. The main system-path tests cover a configuration without any italic.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "tests/text/art_support.h"
#include "text/ynk_freetype_font.h"
#include "text/ynk_text_system.h"

namespace {

class SystemItalic : public ::testing::Test {
 protected:
  // Runs before this program's first fontconfig call, so this configuration is the one read.
  static void SetUpTestSuite() { setenv("FONTCONFIG_FILE", QUORL_TEST_DATA "/fonts_italic.conf", 1); }
  static void TearDownTestSuite() {
    ynk_text_system_release();
    ynk_freetype_cluster_faces_release();
  }
  static int draw(const char *text, uint32_t flags, int has_run, Picture *p) {
    YNKTextDesign d = ynk_text_recipe(0, 20, 1);
    d.style.top = d.style.bottom = YNKColor{0, 0, 0, 1};
    d.style.outline = d.style.shadow_x = d.style.shadow_y = d.style.shadow_blur = d.style.blur = 0;
    d.face_regular = 1;
    QuorlParagraphRun run = {0, (uint32_t)std::strlen(text), flags};
    QuorlParagraphMetrics m;
    return ynk_text_paragraph_system(text, &d, 0, -1, nullptr, nullptr, has_run ? &run : nullptr, has_run ? 1 : 0,
                                     300, 100, 0, 0, 0, &p->img, &m);
  }
};

TEST_F(SystemItalic, ItalicOnlyWhereFontconfigHasOne) {
  Picture upright, italic, bold, bold_italic;
  ASSERT_TRUE(draw("Hil", 0, 0, &upright));
  ASSERT_TRUE(draw("Hil", QUORL_RUN_ITALIC, 1, &italic));
  EXPECT_FALSE(art_same_bytes(upright.img, italic.img));
  ASSERT_TRUE(draw("Hil", QUORL_RUN_BOLD, 1, &bold));
  ASSERT_TRUE(draw("Hil", QUORL_RUN_BOLD | QUORL_RUN_ITALIC, 1, &bold_italic));
  EXPECT_TRUE(art_same_bytes(bold.img, bold_italic.img));
  EXPECT_FALSE(art_same_bytes(bold.img, italic.img));
}

}  // namespace
