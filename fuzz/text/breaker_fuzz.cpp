// Fuzz target: the paragraph breaker and the system line layer over arbitrary text. The first
// four bytes pick the size, width, line height and tracking; the rest is the text. A laid-out
// paragraph must keep its clusters in text order inside the text and on its lines; the
// typesetter's lines must cover the text (as UTF-16, or the raw bytes read as UTF-16 units when
// they are not UTF-8) exactly, each at least one unit long.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "text/ynk_freetype_shape.h"
#include "text/ynk_system_line.h"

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
  if (face == nullptr || size < 4 || size > 4096 + 4) return 0;
  double S = 4 + data[0] % 60, W = 1 + data[1] * 2, h = (data[2] % 9) * 0.5, e = ((int)(data[3] % 11) - 5) * 0.1;
  std::string text(reinterpret_cast<const char *>(data + 4), size - 4);
  if (std::memchr(text.data(), 0, text.size()) != nullptr) text.resize(std::strlen(text.c_str()));
  YNKFreetypeParagraph p;
  if (ynk_freetype_paragraph_spaced(face, text.c_str(), nullptr, &p, S, W, h, e)) {
    uint32_t end = 0;
    for (uint32_t i = 0; i < p.count; i++) {
      const YNKParagraphCluster &c = p.clusters[i];
      if (c.start < end || c.length == 0 || c.start + c.length > text.size() || c.line >= p.lines ||
          !std::isfinite(c.x) || (i > 0 && c.line < p.clusters[i - 1].line))
        std::abort();
      end = c.start + c.length;
    }
    if (p.height != p.lines * p.line_height) std::abort();
    ynk_freetype_paragraph_free(&p);
  }
  uint16_t *units = nullptr;
  uint32_t n = 0;
  if (!ynk_utf16_from_utf8(text.data(), text.size(), &units, &n)) {
    // Not UTF-8: the bytes as UTF-16 units, lone surrogates and all.
    n = (uint32_t)((size - 4) / 2);
    units = static_cast<uint16_t *>(std::malloc(sizeof(uint16_t) * (n + 1)));
    if (units == nullptr) return 0;
    for (uint32_t i = 0; i < n; i++) units[i] = (uint16_t)(data[4 + 2 * i] | data[5 + 2 * i] << 8);
  }
  YNKLineStyle st = {0, n, face, S, e, {0, 0, 0, 1}};
  YNKSystemTypesetter *ts = ynk_system_typesetter_create(units, n, &st, 1);
  if (ts != nullptr) {
    for (uint32_t at = 0; at < n;) {
      uint32_t take = ynk_system_typesetter_suggest(ts, at, W);
      if (take == 0 || take > n - at) std::abort();
      YNKSystemLine line;
      if (!ynk_system_typesetter_line(ts, at, take, &line)) break;
      uint32_t i = ynk_system_line_index_at(&line, W / 2);
      if (i < line.start || i > line.end) std::abort();
      ynk_system_line_free(&line);
      at += take;
    }
    ynk_system_typesetter_free(ts);
  }
  std::free(units);
  return 0;
}
