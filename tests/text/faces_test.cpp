// Faces: opening and its refusals, collections by index, exact PostScript names, coverage,
// the system's face for a text, per-cluster faces past the first 16, face lists and
// descriptions, all over the fixture faces and the fixture font configuration.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/text/face_support.h"
#include "text/ynk_font_backend.h"
#include "text/ynk_font_system.h"
#include "text/ynk_freetype_font.h"
#include "text/ynk_glyph_cache.h"

namespace {

// The refusals of create, open, adopt and named are compared with this text exactly, so rewording
// the message in the library means changing it here too.
const char kRefused[] = "Invalid or unsupported scalable font";

// Identifies which face a lookup picked, since a pointer alone does not tell. It reads
// face->backend, so callers check for null first.
std::string ps_name(const YNKFreetypeFont *face) { return ynk_font_backend_postscript_name(face->backend); }

struct FaceFree {
  void operator()(YNKFreetypeFont *f) const { ynk_freetype_font_free(f); }
};

TEST(Faces, OpenRefusalsAndMessages) {
  std::vector<unsigned char> dejavu = face_file_bytes(FACE_DEJAVU);
  ASSERT_FALSE(dejavu.empty());
  std::string bdf = face_bdf_text();
  // The BDF fixture is a face FreeType reads, so its refusal is the scalable-SFNT check's.
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face raw;
  // FreeType reads a memory face from the caller's buffer without copying it, so bdf has to stay
  // alive and unchanged until FT_Done_Face.
  ASSERT_EQ(FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte *>(bdf.data()), (FT_Long)bdf.size(), 0, &raw), 0);
  EXPECT_FALSE(FT_IS_SFNT(raw));
  FT_Done_Face(raw);
  FT_Done_FreeType(lib);

  // Both limits are tested from each side: 15 is refused and 16 opens, 16384 opens and 16385 is
  // refused. The vectors are named locals because the table below keeps raw pointers into them.
  std::vector<unsigned char> upem8 = face_with_upem(FACE_DEJAVU, 8), upem15 = face_with_upem(FACE_DEJAVU, 15),
                             upem16 = face_with_upem(FACE_DEJAVU, 16), upem16384 = face_with_upem(FACE_DEJAVU, 16384),
                             upem16385 = face_with_upem(FACE_DEJAVU, 16385);
  std::vector<unsigned char> garbage(4096, 0x5A);
  static const unsigned char tiny[1] = {0};
  // Only the low 16 bits of an index choose the face, so 65536 (0x10000) opens face 0 while 1 is
  // past the end of this single-face file. The oversized case claims more bytes than the vector
  // holds, so moving the size check after the first read would run past the buffer.
  const struct {
    const char *name;
    const void *bytes;
    size_t size;
    long index;
    bool opens;
  } cases[] = {
      {"DejaVu", dejavu.data(), dejavu.size(), 0, true},
      {"index past the faces", dejavu.data(), dejavu.size(), 1, false},
      {"index 65536 reads as 0", dejavu.data(), dejavu.size(), 65536, true},
      {"bitmap face", bdf.data(), bdf.size(), 0, false},
      {"not a font", garbage.data(), garbage.size(), 0, false},
      {"one byte", tiny, 1, 0, false},
      {"no bytes", nullptr, 10, 0, false},
      {"size 0", dejavu.data(), 0, 0, false},
      {"size past 128 MiB (refused before reading)", dejavu.data(), YNK_FONT_BYTES_MAX + 1, 0, false},
      {"units per em 8", upem8.data(), upem8.size(), 0, false},
      {"units per em 15", upem15.data(), upem15.size(), 0, false},
      {"units per em 16", upem16.data(), upem16.size(), 0, true},
      {"units per em 16384", upem16384.data(), upem16384.size(), 0, true},
      {"units per em 16385", upem16385.data(), upem16385.size(), 0, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The buffer starts with other text so that both outcomes prove a write: success has to clear
    // it to an empty string and a refusal has to replace it.
    char err[256] = "stale";
    YNKFreetypeFont *face = ynk_freetype_font_create(c.bytes, c.size, c.index, err);
    EXPECT_EQ(face != nullptr, c.opens);
    EXPECT_STREQ(err, c.opens ? "" : kRefused);
    if (face != nullptr) {
      EXPECT_GE(face->upem, 16);
      EXPECT_EQ(face->fallback, nullptr);
    }
    // Refused cases arrive here with null, so the free function has to accept null.
    ynk_freetype_font_free(face);
  }

  // The same refusal message is expected when the path itself is the problem, so a caller cannot
  // tell a missing file from a bad font by the text.
  const struct {
    const char *name;
    const char *path;
    long index;
    bool opens;
  } files[] = {
      {"file", FACE_DEJAVU, 0, true},
      {"null path", nullptr, 0, false},
      {"empty path", "", 0, false},
      {"missing file", "/nonexistent/face.ttf", 0, false},
      {"a folder", "/usr/share/fonts", 0, false},
  };
  for (const auto &c : files) {
    SCOPED_TRACE(c.name);
    char err[256] = "stale";
    YNKFreetypeFont *face = ynk_freetype_font_open(c.path, c.index, err);
    EXPECT_EQ(face != nullptr, c.opens);
    EXPECT_STREQ(err, c.opens ? "" : kRefused);
    ynk_freetype_font_free(face);
  }
}

TEST(Faces, MetricsComeFromHhea) {
  YNKFreetypeFont *face = ynk_freetype_font_open(FACE_DEJAVU, 0, nullptr);
  ASSERT_NE(face, nullptr);
  // DejaVu Sans: hhea ascender 1901, descender -483 (its OS/2 typo metrics differ: 1556/-492).
  EXPECT_EQ(face->upem, 2048);
  EXPECT_EQ(face->ascent, 1901);
  // Descent keeps the sign of the font file, negative below the baseline, so line height is ascent
  // minus descent: 1901 + 483 = 2384 units.
  EXPECT_EQ(face->descent, -483);
  // HarfBuzz must work in the same units per em as the face, or shaped advances and these metrics
  // would be on different scales.
  EXPECT_EQ(hb_face_get_upem(face->hb_face), 2048u);
  ynk_freetype_font_free(face);
}

// Ownership of the bytes passes with the call, not with its success. The test frees none of its
// three buffers itself, so a refusal that forgot to release one would be reported as a leak.
TEST(Faces, AdoptOwnsTheBytesEitherWay) {
  std::vector<unsigned char> dejavu = face_file_bytes(FACE_DEJAVU);
  void *good = std::malloc(dejavu.size());
  std::memcpy(good, dejavu.data(), dejavu.size());
  YNKFreetypeFont *face = ynk_freetype_font_adopt(good, dejavu.size(), 0, nullptr);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(ps_name(face), "DejaVuSans");
  ynk_freetype_font_free(face);  // frees the adopted bytes (the leak check sees it)
  char err[256];
  void *bad = std::malloc(16);
  std::memset(bad, 1, 16);
  EXPECT_EQ(ynk_freetype_font_adopt(bad, 16, 0, err), nullptr);
  EXPECT_STREQ(err, kRefused);
  // A size of 0 is refused although the pointer is real, and the 16 bytes behind it still have to
  // be released.
  void *big = std::malloc(16);
  EXPECT_EQ(ynk_freetype_font_adopt(big, 0, 0, err), nullptr);
}

TEST(Faces, CollectionsByIndex) {
  std::vector<unsigned char> wqy = face_file_bytes(FACE_WQY);
  ASSERT_FALSE(wqy.empty());
  const struct {
    long index;
    const char *name;  // null: refused
  } cases[] = {{0, "WenQuanYiMicroHei"}, {1, "WenQuanYiMicroHeiMono"}, {2, nullptr}, {65537, "WenQuanYiMicroHeiMono"}};
  // Opening from the file and from memory must agree for each index. Index 65537 is 65536 + 1, so
  // it selects face 1, and index 2 is past the last face.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.index);
    YNKFreetypeFont *from_file = ynk_freetype_font_open(FACE_WQY, c.index, nullptr);
    YNKFreetypeFont *from_bytes = ynk_freetype_font_create(wqy.data(), wqy.size(), c.index, nullptr);
    if (c.name == nullptr) {
      EXPECT_EQ(from_file, nullptr);
      EXPECT_EQ(from_bytes, nullptr);
      continue;
    }
    ASSERT_NE(from_file, nullptr);
    ASSERT_NE(from_bytes, nullptr);
    EXPECT_EQ(ps_name(from_file), c.name);
    EXPECT_EQ(ps_name(from_bytes), c.name);
    long found = -1;
    // The lookup runs the other way, from name to index, and answers the plain index: for the
    // 65537 case it finds 1, hence the remainder below.
    EXPECT_TRUE(ynk_freetype_face_index(wqy.data(), wqy.size(), c.name, &found));
    EXPECT_EQ(found, c.index % 65536);
    ynk_freetype_font_free(from_file);
    ynk_freetype_font_free(from_bytes);
  }
  // The 7 is a marker that the refused lookups must leave alone. "WenQuanYi" is the start of both
  // names in the collection, so it shows that a prefix is not a match.
  long found = 7;
  EXPECT_FALSE(ynk_freetype_face_index(wqy.data(), wqy.size(), "WenQuanYi", &found));
  EXPECT_FALSE(ynk_freetype_face_index(wqy.data(), wqy.size(), "", &found));
  EXPECT_FALSE(ynk_freetype_face_index(wqy.data(), wqy.size(), nullptr, &found));
  EXPECT_FALSE(ynk_freetype_face_index(wqy.data(), wqy.size(), "WenQuanYiMicroHei", nullptr));
  EXPECT_EQ(found, 7);
}

TEST(Faces, FaceNamesAndDescriptions) {
  std::vector<unsigned char> wqy = face_file_bytes(FACE_WQY);
  char text[256];
  EXPECT_TRUE(ynk_freetype_face_names(wqy.data(), wqy.size(), text, sizeof text));
  EXPECT_STREQ(text, "WenQuanYiMicroHei, WenQuanYiMicroHeiMono");
  // Room for the first name and its NUL only: the second is left out whole.
  char small[19];
  // The first name has 17 characters, 18 bytes with its NUL. Adding the separator and the
  // 21-character second name would take 41, so the list stops at a whole name and the call still
  // succeeds.
  EXPECT_TRUE(ynk_freetype_face_names(wqy.data(), wqy.size(), small, sizeof small));
  EXPECT_STREQ(small, "WenQuanYiMicroHei");
  char tiny[5] = "xxxx";
  // When not even the first name fits, the call fails and empties the buffer, so no caller sees a
  // cut-off name.
  EXPECT_FALSE(ynk_freetype_face_names(wqy.data(), wqy.size(), tiny, sizeof tiny));
  EXPECT_STREQ(tiny, "");
  EXPECT_FALSE(ynk_freetype_face_names(wqy.data(), wqy.size(), tiny, 1));

  std::string bdf = face_bdf_text();
  const unsigned char two[2] = {0x00, 0x41};
  // The description shows the first four bytes in hex and then as characters. Missing bytes print
  // as "--", and a dot stands for a missing or unprintable one, so 00 41 becomes ".A..". The BDF
  // font counts as 0 faces although FreeType can open it. A null pointer is reported as no bytes
  // whatever the size says.
  const struct {
    const char *name;
    const void *bytes;
    size_t size;
    std::string want;
  } cases[] = {
      {"collection", wqy.data(), wqy.size(),
       std::to_string(wqy.size()) + " bytes, starts 74 74 63 66 (ttcf), FreeType read 2 faces"},
      {"bitmap face", bdf.data(), bdf.size(),
       std::to_string(bdf.size()) + " bytes, starts 53 54 41 52 (STAR), FreeType read 0 faces"},
      {"two bytes", two, 2, "2 bytes, starts 00 41 -- -- (.A..), FreeType read 0 faces"},
      {"no bytes", nullptr, 0, "no bytes (0)"},
      {"size without bytes", nullptr, 12, "no bytes (12)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    char out[256];
    ynk_freetype_describe(c.bytes, c.size, out, sizeof out);
    EXPECT_EQ(std::string(out), c.want);
  }
  // With room for one byte the call writes nothing, not even a NUL, so a caller with such a buffer
  // must not read it as a string.
  char one[1] = {'q'};
  ynk_freetype_describe(wqy.data(), wqy.size(), one, 1);
  EXPECT_EQ(one[0], 'q');
}

TEST(Faces, NamedMatchesPostScriptNamesExactly) {
  const struct {
    const char *name;
    bool found;
  } cases[] = {
      {"DejaVuSans", true},
      {"DejaVuSans-Bold", true},
      {"WenQuanYiMicroHeiMono", true},
      {"dejavusans", false},    // fontconfig matches this loosely; we do not
      {"DejaVu Sans", false},   // a family name, not a PostScript name
      {"DejaVuSans-Oblique", false},  // not in the fixture configuration
      {"NoSuchFace", false},
      {"", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    char err[256] = "stale";
    YNKFreetypeFont *face = ynk_freetype_font_named(c.name, err);
    EXPECT_EQ(face != nullptr, c.found);
    if (face != nullptr) {
      // The name is read back from the opened face, so a near match offered by fontconfig would
      // fail here even though a face was returned.
      EXPECT_EQ(ps_name(face), c.name);
      EXPECT_STREQ(err, "");
    } else {
      EXPECT_STREQ(err, kRefused);
    }
    ynk_freetype_font_free(face);
  }
  // An overlong name has to be a plain miss, and null is accepted as a name that matches nothing.
  std::string long_name(160, 'A');
  EXPECT_EQ(ynk_freetype_font_named(long_name.c_str(), nullptr), nullptr);
  EXPECT_EQ(ynk_freetype_font_named(nullptr, nullptr), nullptr);
}

TEST(Faces, Coverage) {
  YNKFreetypeFont *dejavu = ynk_freetype_font_open(FACE_DEJAVU, 0, nullptr);
  YNKFreetypeFont *wqy = ynk_freetype_font_open(FACE_WQY, 0, nullptr);
  ASSERT_NE(dejavu, nullptr);
  ASSERT_NE(wqy, nullptr);
  // Both strings repeat a letter the face has, so only the length can make the answers differ.
  std::string limit(16384, 'a'), over(16385, 'a');
  // Coverage is all or nothing: one missing character makes the answer 0, while empty text has
  // nothing missing and gives 1. Tab, line feed and carriage return must not make a face fail. The
  // bytes F0 90 8E 80 are U+10380, which DejaVu Sans lacks.
  const struct {
    const char *name;
    const YNKFreetypeFont *face;
    const char *text;
    int covers;
  } cases[] = {
      {"letters, tab and line feed", dejavu, "a\tb\n", 1},
      {"carriage return", dejavu, "a\r\nb", 1},
      {"a CJK character", dejavu, "a\xe4\xb8\xad", 0},
      {"CJK in the CJK face", wqy, "\xe4\xb8\xad\xe6\x96\x87 abc", 1},
      {"above U+FFFF", dejavu, "\xf0\x90\x8e\x80", 0},
      {"malformed bytes read as U+FFFD", dejavu, "a\xff", 1},
      {"empty", dejavu, "", 1},
      {"16,384 bytes", dejavu, limit.c_str(), 1},
      {"16,385 bytes", dejavu, over.c_str(), 0},
      {"null text", dejavu, nullptr, 0},
      {"null face", nullptr, "a", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ynk_freetype_covers(c.face, c.text), c.covers);
  }
  ynk_freetype_font_free(dejavu);
  ynk_freetype_font_free(wqy);
}

TEST(Faces, SystemFaceForText) {
  // One face is chosen for the whole text, so the Latin letter in the mixed case comes from the
  // CJK face too. Malformed input is refused here, unlike in the coverage check, which reads it as
  // U+FFFD: C3 lacks its second byte, and ED A0 80 would encode the surrogate U+D800.
  const struct {
    const char *name;
    const char *text;
    const char *face;  // PostScript name, or the message when null is answered
    bool opens;
  } cases[] = {
      {"Latin", "Hello", "DejaVuSans-Bold", true},
      {"CJK", "\xe4\xb8\xad\xe6\x96\x87", "WenQuanYiMicroHei", true},
      {"mixed, one face covers it", "a\xe4\xb8\xad", "WenQuanYiMicroHei", true},
      {"mixed, none covers it: the first candidate", "\xe4\xb8\xad\xf0\x90\x8e\x80", "DejaVuSans-Bold", true},
      {"empty", "", "no text to resolve a face for", false},
      {"null", nullptr, "no text to resolve a face for", false},
      {"malformed", "a\xc3", "text is not UTF-8", false},
      {"surrogate", "\xed\xa0\x80", "text is not UTF-8", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    char err[256] = "stale";
    YNKFreetypeFont *face = ynk_freetype_font_for_text(c.text, err);
    // A mismatch stops the test here because the branches below depend on it: c.face is a face
    // name in one and an error message in the other.
    ASSERT_EQ(face != nullptr, c.opens);
    if (face != nullptr) {
      EXPECT_EQ(ps_name(face), c.face);
      EXPECT_STREQ(err, "");
    } else {
      EXPECT_STREQ(err, c.face);
    }
    ynk_freetype_font_free(face);
  }
}

TEST(Faces, SystemRoles) {
  const struct {
    int role;
    const char *text;
    // An answer of 2 still fills in a file and index, so callers that need real coverage must
    // compare with 1 and not just test for nonzero.
    int answer;        // 1 covered, 2 first candidate only, 0 none
    const char *face;  // PostScript name of the file and index answered
  } cases[] = {
      {YNK_FONT_ROLE_UI, "abc", 1, "DejaVuSans"},
      {YNK_FONT_ROLE_UI_BOLD, "abc", 1, "DejaVuSans-Bold"},
      {YNK_FONT_ROLE_MONO, "abc", 1, "DejaVuSansMono"},
      {YNK_FONT_ROLE_MONO, "\xe4\xb8\xad", 1, "WenQuanYiMicroHeiMono"},
      {YNK_FONT_ROLE_UI, "\xe4\xb8\xad", 1, "WenQuanYiMicroHei"},
      {YNK_FONT_ROLE_UI, "\xf0\x90\x8e\x80", 2, "DejaVuSans"},
      {YNK_FONT_ROLE_UI, "a\tb\n", 1, "DejaVuSans"},
      {YNK_FONT_ROLE_UI, "\xc3", 0, nullptr},
      {3, "abc", 0, nullptr},
      {-1, "abc", 0, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.role << " " << c.text);
    YNKSystemFace where;
    ASSERT_EQ(ynk_font_system_for_text(c.role, c.text, std::strlen(c.text), &where), c.answer);
    // With answer 0 there is nothing to open, so the location is not read.
    if (c.face == nullptr) continue;
    // The answer is a location, not an open face. Opening it checks file and index together, which
    // matters for the two WenQuanYi faces: they share one file and differ only by index.
    YNKFreetypeFont *face = ynk_freetype_font_open(where.file, where.index, nullptr);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(ps_name(face), c.face);
    ynk_freetype_font_free(face);
  }
  // The array is indexed by role value, so its order must follow the role constants. A new role
  // needs a name here, and the literal 3 used in this test as an invalid role would then have to
  // change.
  const char *role_faces[YNK_FONT_ROLE_COUNT] = {"DejaVuSans", "DejaVuSans-Bold", "DejaVuSansMono"};
  for (int role = 0; role < YNK_FONT_ROLE_COUNT; role++) {
    YNKSystemFace where;
    ASSERT_TRUE(ynk_font_system_role(role, &where));
    YNKFreetypeFont *face = ynk_freetype_font_open(where.file, where.index, nullptr);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(ps_name(face), role_faces[role]);
    ynk_freetype_font_free(face);
  }
  YNKSystemFace where;
  EXPECT_FALSE(ynk_font_system_role(YNK_FONT_ROLE_COUNT, &where));
  EXPECT_STREQ(ynk_font_system_role_name(YNK_FONT_ROLE_UI_BOLD), "system-ui:weight=bold");
  EXPECT_EQ(ynk_font_system_role_name(3), nullptr);
}

TEST(Faces, FallbackAndDerive) {
  YNKFreetypeFont *a = ynk_freetype_font_open(FACE_DEJAVU, 0, nullptr);
  YNKFreetypeFont *b = ynk_freetype_font_open(FACE_WQY, 0, nullptr);
  ynk_freetype_font_set_fallback(a, b);
  EXPECT_EQ(a->fallback, b);
  // Making a face its own fallback clears the link instead of storing it, so following fallbacks
  // from this face cannot loop.
  ynk_freetype_font_set_fallback(a, a);
  EXPECT_EQ(a->fallback, nullptr);
  ynk_freetype_font_set_fallback(nullptr, b);
  // The cast gives the list a single element type; a bare nullptr beside two pointers would not
  // compile.
  for (const YNKFreetypeFont *f : {a, b, static_cast<YNKFreetypeFont *>(nullptr)}) {
    char err[256] = "";
    EXPECT_EQ(ynk_freetype_font_derive(f, err), nullptr);
    EXPECT_STREQ(err, "a synthetic weight is drawn on the FreeType path only");
  }
  // The index passed in comes back unchanged: asking for weight 700 with index 3 answers 3.
  EXPECT_EQ(ynk_freetype_weight_index(FACE_DEJAVU, 700, 3), 3);
  ynk_freetype_font_free(a);
  ynk_freetype_font_free(b);
}

// The i-th CJK ideograph from U+4E00 as UTF-8.
std::string ideograph(int i) {
  unsigned cp = 0x4E00 + (unsigned)i;
  // This three-byte form holds for U+0800 to U+FFFF. For i = 0, U+4E00 splits into 4, 38 and 00
  // (hex) and gives E4 B8 80. The last element ends the string, because the array is converted to
  // std::string through a char pointer.
  char s[4] = {(char)(0xE0 | (cp >> 12)), (char)(0x80 | ((cp >> 6) & 0x3F)), (char)(0x80 | (cp & 0x3F)), 0};
  return s;
}

TEST(ClusterFaces, AnswersAndRefusals) {
  // Remembered clusters and their faces outlive a single test, so each cluster test starts by
  // releasing them.
  ynk_freetype_cluster_faces_release();
  YNKFreetypeFont *dejavu = ynk_freetype_font_open(FACE_DEJAVU, 0, nullptr);
  ASSERT_NE(dejavu, nullptr);
  // A face that covers the cluster is answered as itself, and so it is for empty or null text,
  // where nothing needs another face.
  EXPECT_EQ(ynk_freetype_cluster_face(dejavu, "a"), dejavu);
  EXPECT_EQ(ynk_freetype_cluster_face(dejavu, ""), dejavu);
  EXPECT_EQ(ynk_freetype_cluster_face(dejavu, nullptr), dejavu);
  YNKFreetypeFont *cjk = ynk_freetype_cluster_face(dejavu, "\xe4\xb8\xad");
  ASSERT_NE(cjk, nullptr);
  EXPECT_NE(cjk, dejavu);
  EXPECT_EQ(ps_name(cjk), "WenQuanYiMicroHei");
  // Asking again must give the same pointer, and so must asking without a base face, so the opened
  // system face is shared between callers.
  EXPECT_EQ(ynk_freetype_cluster_face(dejavu, "\xe4\xb8\xad"), cjk);
  EXPECT_EQ(ynk_freetype_cluster_face(nullptr, "\xe4\xb8\xad"), cjk);
  // No fixture face has U+10380; asked twice, answered null twice (the second from memory).
  EXPECT_EQ(ynk_freetype_cluster_face(dejavu, "\xf0\x90\x8e\x80"), nullptr);
  EXPECT_EQ(ynk_freetype_cluster_face(dejavu, "\xf0\x90\x8e\x80"), nullptr);
  // 16 bytes: over the cluster limit.
  std::string sixteen = ideograph(1) + ideograph(2) + ideograph(3) + ideograph(4) + ideograph(5) + "x";
  // Five ideographs of three bytes each plus one letter make 16 bytes. The length alone is the
  // reason for null.
  EXPECT_EQ(ynk_freetype_cluster_face(dejavu, sixteen.c_str()), nullptr);
  // This frees the system faces, so cjk must not be used afterwards. The caller's own face was
  // answered for "a" but still belongs to the test, which frees it next.
  ynk_freetype_cluster_faces_release();
  ynk_freetype_font_free(dejavu);
}

// Past the first 16 clusters every cluster still gets a covering face. Clusters one system face
// covers share it; a face no cluster names any more is freed with its glyph masks, unless held.
TEST(ClusterFaces, PastTheFirstSixteen) {
  ynk_freetype_cluster_faces_release();
  ynk_glyph_cache_clear();
  std::vector<unsigned char> tiny_bytes = face_tiny_bytes();
  YNKFreetypeFont *tiny = ynk_freetype_font_create(tiny_bytes.data(), tiny_bytes.size(), 0, nullptr);
  ASSERT_NE(tiny, nullptr);
  // The test depends on these two facts: the small face lacks "c" and the ideographs, so those
  // clusters have to be answered by a system face.
  ASSERT_TRUE(ynk_freetype_covers(tiny, "ab"));
  ASSERT_FALSE(ynk_freetype_covers(tiny, "c"));
  std::vector<YNKFreetypeFont *> first;
  for (int i = 0; i < (int)YNK_CLUSTER_FACES; i++) first.push_back(ynk_freetype_cluster_face(tiny, ideograph(i).c_str()));
  // Without this check the comparison below would also pass if all the answers were null.
  ASSERT_NE(first[0], nullptr);
  for (YNKFreetypeFont *f : first) EXPECT_EQ(f, first[0]);  // one face opened for all of them
  YNKFreetypeFont *latin = ynk_freetype_cluster_face(tiny, "c");
  ASSERT_NE(latin, nullptr);
  EXPECT_EQ(ps_name(latin), "DejaVuSans-Bold");
  // The cached mask is a probe. Freeing a face drops its masks, so looking up key 99 tells whether
  // latin is still alive without touching a pointer that may be dead. The 2 by 2 mask with one
  // channel needs 4 bytes, and the test does not free them after handing the entry over.
  YNKGlyphEntry entry = {};
  entry.pixels = static_cast<uint8_t *>(std::malloc(4));
  entry.width = entry.height = 2;
  entry.channels = 1;
  entry.face = latin;
  ASSERT_NE(ynk_glyph_cache_put(99, &entry), nullptr);
  // Counting goes on from the first batch and across calls, so each request is a cluster not seen
  // before and needs a slot of its own.
  int next = (int)YNK_CLUSTER_FACES;
  auto more_clusters = [&](int count) {
    for (int k = 0; k < count; k++, next++) {
      std::string c = ideograph(next);
      YNKFreetypeFont *f = ynk_freetype_cluster_face(tiny, c.c_str());
      // A failed ASSERT leaves only this lambda, not the test, and needs it to return void.
      ASSERT_NE(f, nullptr) << next;
      EXPECT_TRUE(ynk_freetype_covers(f, c.c_str()));
    }
  };
  // Held, the face outlives its cluster's slot.
  ASSERT_TRUE(ynk_freetype_cluster_face_hold(latin));
  more_clusters(2 * (int)YNK_CLUSTER_SPARE_FACES);
  EXPECT_NE(ynk_glyph_cache_get(99), nullptr);
  EXPECT_EQ(ps_name(latin), "DejaVuSans-Bold");  // still a live face
  ynk_freetype_cluster_face_unhold(latin);       // named by no slot and unheld: freed now
  EXPECT_EQ(ynk_glyph_cache_get(99), nullptr);
  // Unheld, it goes as soon as its cluster's slot is taken.
  latin = ynk_freetype_cluster_face(tiny, "c");
  ASSERT_NE(latin, nullptr);
  // The first buffer went with its cache entry, so a new one is needed. The new key keeps this
  // probe apart from the earlier one.
  entry.pixels = static_cast<uint8_t *>(std::malloc(4));
  entry.face = latin;
  ASSERT_NE(ynk_glyph_cache_put(98, &entry), nullptr);
  // "c" took its slot last, so as many new clusters as there are spare slots are enough to reach
  // it.
  more_clusters((int)YNK_CLUSTER_SPARE_FACES);
  EXPECT_EQ(ynk_glyph_cache_get(98), nullptr);
  // The first clusters keep their face through all this turnover: only the spare slots are reused,
  // and the pointer is still the one from the start.
  for (int i = 0; i < (int)YNK_CLUSTER_FACES; i++)
    EXPECT_EQ(ynk_freetype_cluster_face(tiny, ideograph(i).c_str()), first[0]);
  // A cluster whose face was freed is not lost, because asking again finds a covering face.
  YNKFreetypeFont *again = ynk_freetype_cluster_face(tiny, "c");
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(ynk_freetype_covers(again, "c"));
  ynk_freetype_cluster_faces_release();
  ynk_freetype_font_free(tiny);
}

}  // namespace
