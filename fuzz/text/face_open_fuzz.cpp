// Fuzz target: the face-bytes open path. The first byte picks the face index, the rest are the
// font bytes. An opened face must answer its metrics, coverage, a measure, a paragraph and its
// glyph outlines without crashing or leaking; a refusal must say "Invalid or unsupported
// scalable font". The face lists and the description run over every input.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "text/ynk_freetype_shape.h"

namespace {

// Only the fixture faces are offered as system faces, so runs are repeatable.
struct SelectFixtureFonts {
  SelectFixtureFonts() { setenv("FONTCONFIG_FILE", QUORL_SOURCE_ROOT "/tests/text/data/fonts.conf", 1); }
} select_fixture_fonts;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  long index = size > 0 ? data[0] : 0;
  const uint8_t *bytes = size > 0 ? data + 1 : data;
  size_t length = size > 0 ? size - 1 : 0;
  char text[256];
  ynk_freetype_describe(bytes, length, text, sizeof text);
  if (std::memchr(text, 0, sizeof text) == nullptr) std::abort();
  ynk_freetype_face_names(bytes, length, text, sizeof text);
  long found;
  ynk_freetype_face_index(bytes, length, "Tiny-Regular", &found);

  char err[256];
  YNKFreetypeFont *face = ynk_freetype_font_create(bytes, length, index, err);
  if (face == nullptr) {
    if (std::strcmp(err, "Invalid or unsupported scalable font") != 0) std::abort();
    return 0;
  }
  if (err[0] != '\0' || face->upem < 16 || face->upem > 16384) std::abort();
  ynk_freetype_covers(face, "ab\xe4\xb8\xad");
  YNKTextMetrics m;
  ynk_freetype_measure(face, "ab fi", nullptr, &m, 12);
  YNKFreetypeParagraph p;
  if (ynk_freetype_paragraph(face, "ab ba\nab", nullptr, &p, 10, 15)) ynk_freetype_paragraph_free(&p);
  YNKFontPath path = {};
  YNKMatrix flip = {0.01, 0, 0, -0.01, 3, 4};
  YNKFontBackendMetrics metrics;
  ynk_font_backend_metrics(face->backend, &metrics);
  for (uint32_t g = 0; g < metrics.glyph_count && g < 8; g++) {
    double box[4];
    ynk_font_backend_glyph_box(face->backend, g, box);
    ynk_font_backend_glyph_path(face->backend, g, &flip, &path);
  }
  ynk_font_path_free(&path);
  ynk_freetype_font_free(face);
  return 0;
}
