// Fuzz target: arbitrary bytes read as a paragraph document and, when one parses, laid out and
// hit-tested in DejaVu Sans and rendered at density 1 when the text is short. A parse must
// agree with its message; a layout's clusters must lie in the text on their lines; every offset
// answered at a point must be a caret position; a picture must match its ink box.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "text/quorl_paragraph_render.h"

namespace {

struct SelectFixtureFonts {
  SelectFixtureFonts() { setenv("FONTCONFIG_FILE", QUORL_SOURCE_ROOT "/tests/text/data/fonts.conf", 1); }
} select_fixture_fonts;

YNKFreetypeFont *fixture_face() {
  static YNKFreetypeFont *face = ynk_freetype_font_open("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, nullptr);
  return face;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  YNKFreetypeFont *face = fixture_face();
  if (face == nullptr) return 0;
  static QuorlParagraphDocument doc;
  char err[256];
  int ok = quorl_paragraph_parse(reinterpret_cast<const char *>(data), size, &doc, err);
  if (ok != (err[0] == '\0')) __builtin_trap();
  if (!ok) {
    if (std::strcmp(err, "Invalid paragraph document") != 0 && std::strcmp(err, "Invalid paragraph input") != 0)
      __builtin_trap();
    return 0;
  }
  YNKFreetypeParagraph p;
  QuorlParagraphMetrics m;
  if (!quorl_paragraph_layout(face, doc.text, doc.language, &doc.options, &p, &m, err)) return 0;
  size_t length = std::strlen(doc.text);
  uint32_t end = 0;
  for (uint32_t i = 0; i < p.count; i++) {
    const YNKParagraphCluster &c = p.clusters[i];
    if (c.start < end || c.length == 0 || c.start + c.length > length || c.line >= p.lines) __builtin_trap();
    end = c.start + c.length;
  }
  if (m.font_size < doc.options.min_font_size || m.font_size > doc.options.font_size) __builtin_trap();
  for (int k = 0; k < 8; k++) {
    double x = (k * 37 % 11) * doc.options.width / 10, y = (k * 53 % 13) * m.height / 12 - 1;
    int offset = -1;
    double cx, cy, ch;
    if (!quorl_paragraph_offset_at(&p, doc.text, &offset, x, y, m.font_size)) __builtin_trap();
    if (offset < 0 || (size_t)offset > length) __builtin_trap();
    if (!quorl_paragraph_caret_box(&p, doc.text, (uint32_t)offset, &cx, &cy, &ch, m.font_size)) __builtin_trap();
  }
  ynk_freetype_paragraph_free(&p);
  if (length <= 64 && doc.options.width * doc.options.height <= 512 * 512) {
    QuorlImage img;
    if (quorl_paragraph_render_document(face, &doc, &img, &m, err, 1)) {
      if (img.width == 0 || img.height == 0 || std::fabs(m.ink_width - img.width) > 1e-9) __builtin_trap();
      ynk_text_image_free(&img);
    } else if (err[0] == '\0') {
      __builtin_trap();
    }
  }
  return 0;
}
