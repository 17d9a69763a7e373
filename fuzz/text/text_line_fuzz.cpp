// Fuzz target: the one-line text-art raster and the system paragraph path over arbitrary text.
// The first four bytes pick the letter motion, density and size; the rest is the text. A drawn
// line must be a whole picture; a refused one must leave no picture and one of the two
// messages. A paragraph's offset at any point must lie on a character boundary of the text,
// and the caret of that offset must answer.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/quorl_message.h"
#include "text/ynk_text_raster.h"
#include "text/ynk_text_system.h"

namespace {

struct SelectFixtureFonts {
  SelectFixtureFonts() { setenv("FONTCONFIG_FILE", QUORL_SOURCE_ROOT "/tests/text/data/fonts.conf", 1); }
} select_fixture_fonts;

YNKFreetypeFont *face(int cjk) {
  static YNKFreetypeFont *latin = ynk_freetype_font_open("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, nullptr);
  static YNKFreetypeFont *wqy = ynk_freetype_font_open("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 0, nullptr);
  return cjk ? wqy : latin;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (face(0) == nullptr || face(1) == nullptr || size < 4 || size > 1024 + 4) return 0;
  YNKTextDesign d = ynk_text_recipe(data[0] & 1, 4 + data[1] % 24, 1 + (data[0] >> 1) % 2);
  d.style.rotation_degrees = ((int)data[2] - 128) * 2.0;
  d.style.taper = ((int)(data[3] % 13) - 6) * 0.1;
  d.style.slant = ((int)(data[3] / 13 % 11) - 5) * 0.1;
  std::string text(reinterpret_cast<const char *>(data + 4), size - 4);
  if (std::memchr(text.data(), 0, text.size()) != nullptr) text.resize(std::strlen(text.c_str()));

  QuorlImage out;
  char err[QUORL_MESSAGE_SIZE];
  if (ynk_text_render_freetype_fallback(face(0), face(1), text.c_str(), nullptr, &d, &out, nullptr, err)) {
    if (out.pixels == nullptr || out.width == 0 || out.height == 0 || out.stride != 4ull * out.width || err[0] != 0)
      std::abort();
    ynk_text_image_free(&out);
  } else if (out.pixels != nullptr || (std::strcmp(err, "Invalid single-line text or recipe") != 0 &&
                                       std::strncmp(err, "Missing glyph at UTF-8 byte ", 28) != 0)) {
    std::abort();
  }

  YNKTextDesign p = ynk_text_recipe(0, 6 + data[1] % 10, 1);
  p.style.top = p.style.bottom = YNKColor{0, 0, 0, 1};
  p.style.outline = p.style.shadow_x = p.style.shadow_y = p.style.shadow_blur = p.style.blur = 0;
  double bw = 20 + data[2] % 100, bh = 10 + data[3] % 60;
  int64_t offset = -1;
  if (ynk_text_paragraph_system_offset_at(text.c_str(), &p, data[0] % 3, nullptr, 0, &offset, bw, bh, 4, 1,
                                          data[2] % 50, data[3] % 40)) {
    if (offset < 0 || (size_t)offset > text.size()) std::abort();
    if (offset > 0 && offset < (int64_t)text.size() && ((unsigned char)text[offset] & 0xC0) == 0x80) std::abort();
    double x, y, h;
    if (!ynk_text_paragraph_system_caret(text.c_str(), &p, data[0] % 3, nullptr, 0, offset, &x, &y, bw, bh, 4, 1, &h))
      std::abort();
    if (!std::isfinite(x) || !std::isfinite(y) || !(h > 0)) std::abort();
  }
  return 0;
}
