// Face fixtures: file bytes, a units-per-em patch of the head table, a BDF font, and the
// fixture font configuration set before any test runs.
#include "tests/text/face_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Runs before main, so fontconfig reads only the fixture configuration.
struct SelectFixtureFonts {
  // The final 1 makes setenv replace a FONTCONFIG_FILE inherited from the environment, so a value
  // set in the caller's shell cannot change which faces the tests see.
  SelectFixtureFonts() { setenv("FONTCONFIG_FILE", QUORL_TEST_DATA "/fonts.conf", 1); }
} select_fixture_fonts;

// Font files store numbers big-endian: 00 00 01 2C reads as 300. The casts come before the shifts
// because a first byte of 0x80 or more would overflow a signed int.
unsigned be32(const unsigned char *p) { return (unsigned)p[0] << 24 | (unsigned)p[1] << 16 | (unsigned)p[2] << 8 | p[3]; }

}  // namespace

std::vector<unsigned char> face_file_bytes(const char *path) {
  std::vector<unsigned char> out;
  FILE *f = std::fopen(path, "rb");
  // An unreadable file gives an empty vector, which callers test for instead of an error code.
  if (f == nullptr) return out;
  unsigned char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

std::vector<unsigned char> face_with_upem(const char *path, unsigned upem) {
  std::vector<unsigned char> b = face_file_bytes(path);
  if (b.size() < 12) return {};
  unsigned tables = (unsigned)b[4] << 8 | b[5];
  // The second condition keeps each 16-byte table record inside the file: record 0 needs 28 bytes,
  // the 12-byte header included.
  for (unsigned i = 0; i < tables && 12 + 16 * (i + 1) <= b.size(); i++) {
    const unsigned char *rec = &b[12 + 16 * i];
    if (std::memcmp(rec, "head", 4) == 0) {
      unsigned off = be32(rec + 8);
      // Units per em sits 18 bytes into head, high byte first, so 16384 is written as 40 00.
      b[off + 18] = (unsigned char)(upem >> 8);
      b[off + 19] = (unsigned char)upem;
      return b;
    }
  }
  return {};
}

std::vector<unsigned char> face_tiny_bytes() {
  std::vector<unsigned char> seed = face_file_bytes(QUORL_SOURCE_ROOT "/fuzz/text/corpus/face_open_fuzz/tiny.ttf");
  // Erasing from an empty vector is undefined, so an unreadable seed is returned empty.
  if (!seed.empty()) seed.erase(seed.begin());
  return seed;
}

std::string face_bdf_text() {
  return "STARTFONT 2.1\n"
         "FONT -test-fixed-medium-r-normal--8-80-75-75-c-80-iso10646-1\n"
         "SIZE 8 75 75\n"
         "FONTBOUNDINGBOX 8 8 0 0\n"
         "STARTPROPERTIES 2\nFONT_ASCENT 8\nFONT_DESCENT 0\nENDPROPERTIES\n"
         "CHARS 1\n"
         "STARTCHAR A\nENCODING 65\nSWIDTH 500 0\nDWIDTH 8 0\nBBX 8 8 0 0\nBITMAP\n"
         "FF\n81\n81\n81\n81\n81\n81\nFF\nENDCHAR\n"
         "ENDFONT\n";
}
