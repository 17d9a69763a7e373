// Fixtures shared by the text service's tests: the default face the build extracts, the fixture
// fonts folder with its registry, a configuration over fixture faces, scratch files named for
// the process and the test, and a fixture that leaves the service unconfigured.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "text/quorl_paragraph.h"
#include "text/service/quorl_text_config.h"
#include "text/ynk_text_design.h"

#define SERVICE_FONTS QUORL_TEST_DATA "/engine_fonts"

// The pinned face most tests draw with: the Traditional Chinese default face.
std::string service_default_face();

// A configuration pinning face_path, everything else empty.
QuorlTextConfig service_config(const char *face_path);

// A scratch path for this process and test, ending in name.
std::string service_scratch(const char *name);

// Writes bytes to path (1 on success).
int service_write(const std::string &path, const std::string &bytes);

// A request for a width x height box at size points, everything else 0.
QuorlParagraphRequest service_request(double width, double height, double size);

// The options the service makes of a request without runs.
QuorlParagraphOptions service_options(const QuorlParagraphRequest &r);

// The caret a paragraph path gives for words at offset in the request's box with its pitch:
// with use_system, the system paragraph path on design carrying the request's line height and
// tracking; otherwise the service's own layout of service_options(r) on the pinned face. 1 on
// success; err (may be null) gets the own layout's message.
int service_reference_caret(const char *words, const YNKTextDesign &design,
                            const QuorlParagraphRequest &r, uint32_t use_system, size_t offset,
                            double *x, double *y, double *h, char *err = nullptr);

// Registers "base" (latin.ttf) with its bold, italic and mono siblings, then seven filler faces
// x0..x6, so that loading them all fills the ring of eight registry faces and the next load reuses
// the base's slot. 1 when the registry takes them.
int service_register_base_and_fillers();

// Starts each test without a registry or a locale and ends it released.
class TextServiceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Configures the default face pinned, DejaVu Sans Mono as the mono face, use_system and
  // verbose as given, regular_path as the regular role face (none when null), and the fixture
  // fonts folder as the registry.
  void configure(uint32_t use_system, uint32_t verbose = 0, const char *regular_path = nullptr);
  std::string face_;
};
