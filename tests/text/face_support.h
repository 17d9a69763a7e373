// Fixtures shared by the face, shaping and line tests: the fixture faces' files, their bytes,
// and the fixture font configuration, which every text test program selects before
// fontconfig first reads its configuration.
#pragma once

#include <string>
#include <vector>

#define FACE_DEJAVU "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
#define FACE_DEJAVU_BOLD "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
#define FACE_DEJAVU_MONO "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
#define FACE_WQY "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"

// The whole file (empty when it cannot be read).
std::vector<unsigned char> face_file_bytes(const char *path);

// A copy of a font file's bytes with the head table's units per em set to upem.
std::vector<unsigned char> face_with_upem(const char *path, unsigned upem);

// The bytes of a face with glyphs for "a" and "b" only: the face-bytes fuzz seed without the
// index byte the fuzz target reads first.
std::vector<unsigned char> face_tiny_bytes();

// A tiny bitmap (BDF) font: a face FreeType opens that is not scalable SFNT.
std::string face_bdf_text();
