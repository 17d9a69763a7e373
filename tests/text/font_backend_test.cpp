// The font backend: tables byte for byte as stored, HarfBuzz faces built from them shaping as
// a blob face does, glyph outlines (one close per contour) under a double matrix, glyph boxes,
// and the face lists of collections.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/text/face_support.h"
#include "text/ynk_font_backend.h"

namespace {

// Each test opens its own face through this owner, whose destructor frees the font when the test
// body ends, even when an ASSERT leaves early. The open can yield null, so the tests check the
// pointer before anything else. Expected values come from a second route to the same data: the raw
// bytes of the file, a HarfBuzz face over the whole file, or an untransformed outline put through
// the matrix by hand. Tables and paths handed out by the font belong to the test, which releases
// them itself.
struct Backend {
  YNKFontBackend *font;
  explicit Backend(const char *path, long index = 0) : font(ynk_font_backend_open_file(path, index, nullptr)) {}
  ~Backend() { ynk_font_backend_free(font); }
};

TEST(FontBackend, TablesAsStored) {
  Backend b(FACE_DEJAVU);
  ASSERT_NE(b.font, nullptr);
  std::vector<unsigned char> file = face_file_bytes(FACE_DEJAVU);
  size_t length = 0;
  void *head = ynk_font_backend_table(b.font, HB_TAG('h', 'e', 'a', 'd'), &length);
  ASSERT_NE(head, nullptr);
  // The OpenType head table has a fixed size of 54 bytes, which is also the length compared below.
  EXPECT_EQ(length, 54u);
  // Find the head record in the file's table directory and compare the bytes.
  unsigned tables = (unsigned)file[4] << 8 | file[5];
  // Proves that the loop met a head record; without it a directory lacking one would pass
  // unnoticed.
  bool compared = false;
  for (unsigned i = 0; i < tables; i++) {
    // The directory follows a 12-byte header in records of 16 bytes, so record 3 starts at byte
    // 60. The tag is at 0 and the big-endian file offset at 8. This holds for a single-face file;
    // a collection starts with another header.
    const unsigned char *rec = &file[12 + 16 * i];
    if (std::memcmp(rec, "head", 4) != 0) continue;
    unsigned off = (unsigned)rec[8] << 24 | (unsigned)rec[9] << 16 | (unsigned)rec[10] << 8 | rec[11];
    EXPECT_EQ(0, std::memcmp(head, &file[off], 54));
    compared = true;
  }
  EXPECT_TRUE(compared);
  std::free(head);
  EXPECT_EQ(ynk_font_backend_table(b.font, HB_TAG('z', 'z', 'z', 'z'), &length), nullptr);
  // Tag 0 asks for the whole file instead of one table.
  void *whole = ynk_font_backend_table(b.font, 0, &length);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(length, file.size());
  std::free(whole);
}

TEST(FontBackend, TableFacesShapeAsBlobFaces) {
  Backend b(FACE_WQY, 1);
  ASSERT_NE(b.font, nullptr);
  hb_face_t *ours = ynk_font_backend_hb_face(b.font);
  ASSERT_NE(ours, nullptr);
  hb_blob_t *blob = hb_blob_create_from_file(FACE_WQY);
  // The same index as the backend's, so both sides are the same member of the collection.
  hb_face_t *peer = hb_face_create(blob, 1);
  hb_font_t *fonts[2] = {hb_font_create(ours), hb_font_create(peer)};
  const char *text = "Mono \xe4\xb8\xad\xe6\x96\x87 fi";
  std::vector<hb_codepoint_t> glyphs[2];
  std::vector<hb_position_t> advances[2];
  for (int k = 0; k < 2; k++) {
    hb_buffer_t *buf = hb_buffer_create();
    hb_buffer_add_utf8(buf, text, -1, 0, -1);
    // HarfBuzz needs direction and script set before shaping; they are guessed from the text.
    hb_buffer_guess_segment_properties(buf);
    hb_shape(fonts[k], buf, nullptr, 0);
    unsigned n;
    hb_glyph_info_t *info = hb_buffer_get_glyph_infos(buf, &n);
    hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(buf, &n);
    for (unsigned i = 0; i < n; i++) {
      // After shaping, codepoint holds a glyph index and no longer a character.
      glyphs[k].push_back(info[i].codepoint);
      advances[k].push_back(pos[i].x_advance);
    }
    hb_buffer_destroy(buf);
  }
  EXPECT_EQ(glyphs[0], glyphs[1]);
  EXPECT_EQ(advances[0], advances[1]);
  EXPECT_EQ(hb_face_get_upem(ours), hb_face_get_upem(peer));
  EXPECT_EQ(hb_face_get_glyph_count(ours), hb_face_get_glyph_count(peer));
  for (hb_font_t *f : fonts) hb_font_destroy(f);
  hb_face_destroy(ours);
  hb_face_destroy(peer);
  hb_blob_destroy(blob);
}

TEST(FontBackend, OutlinesUnderAMatrix) {
  Backend b(FACE_DEJAVU);
  ASSERT_NE(b.font, nullptr);
  const struct {
    uint32_t cp;
    uint32_t contours;
  } cases[] = {{'o', 2}, {'l', 1}, {'B', 3}, {' ', 0}, {'%', 5}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.cp);
    uint32_t g = ynk_font_backend_glyph(b.font, c.cp);
    // Glyph 0 means the face has no glyph for the character.
    ASSERT_NE(g, 0u);
    YNKFontPath path = {};
    ASSERT_TRUE(ynk_font_backend_glyph_path(b.font, g, nullptr, &path));
    uint32_t moves = 0, closes = 0;
    for (uint32_t i = 0; i < path.count; i++) {
      moves += path.elements[i].verb == YNK_PATH_MOVE;
      closes += path.elements[i].verb == YNK_PATH_CLOSE;
    }
    EXPECT_EQ(moves, c.contours);
    EXPECT_EQ(closes, c.contours);
    if (c.contours > 0) {
      EXPECT_EQ(path.elements[0].verb, YNK_PATH_MOVE);
      EXPECT_EQ(path.elements[path.count - 1].verb, YNK_PATH_CLOSE);
      // Doubled, mirrored in y and moved: every point goes through the matrix.
      YNKMatrix m = {2, 0, 0, -2, 10, 20};
      YNKFontPath moved = {};
      ASSERT_TRUE(ynk_font_backend_glyph_path(b.font, g, &m, &moved));
      // Must stop here on a mismatch, since the loop indexes both paths with one counter.
      ASSERT_EQ(moved.count, path.count);
      // Indexed by verb value, so its order must follow that of the verb constants.
      static const int used[] = {1, 1, 2, 3, 0};  // points each verb carries
      for (uint32_t i = 0; i < path.count; i++)
        for (int k = 0; k < used[path.elements[i].verb]; k++) {
          EXPECT_EQ(moved.elements[i].verb, path.elements[i].verb);
          YNKPoint want = ynk_matrix_apply(&m, path.elements[i].points[k]);
          EXPECT_DOUBLE_EQ(moved.elements[i].points[k].x, want.x);
          EXPECT_DOUBLE_EQ(moved.elements[i].points[k].y, want.y);
        }
      double box[4], x0, y0, x1, y1;
      // The box is x, y, width, height, while the path bounds are two corners; hence the sums for
      // the far edges.
      ASSERT_TRUE(ynk_font_backend_glyph_box(b.font, g, box));
      ASSERT_TRUE(ynk_font_path_bounds(&path, &x0, &y0, &x1, &y1));
      // The exact box lies inside the control box.
      EXPECT_GE(box[0], x0);
      EXPECT_LE(box[0] + box[2], x1);
      EXPECT_GE(box[1], y0);
      EXPECT_LE(box[1] + box[3], y1);
      ynk_font_path_free(&moved);
    } else {
      double box[4];
      EXPECT_FALSE(ynk_font_backend_glyph_box(b.font, g, box));
    }
    ynk_font_path_free(&path);
  }
  YNKFontPath path = {};
  // Glyph indices in a font of this format have 16 bits, so 1048576 is out of range.
  EXPECT_FALSE(ynk_font_backend_glyph_path(b.font, 1u << 20, nullptr, &path));
  EXPECT_EQ(ynk_font_backend_glyph(b.font, 0x4E2D), 0u);
}

TEST(FontBackend, MatrixConcatenation) {
  YNKMatrix scale = {2, 0, 0, 3, 0, 0}, move = {1, 0, 0, 1, 5, -1};
  // The first matrix acts first: (1, 1) is scaled to (2, 3), then moved to (7, 2). The other order
  // would give (12, 0).
  YNKMatrix both = ynk_matrix_concat(&scale, &move);
  YNKPoint p = ynk_matrix_apply(&both, YNKPoint{1, 1});
  EXPECT_EQ(p.x, 7);
  EXPECT_EQ(p.y, 2);
}

}  // namespace
