// Text service fixtures (see text_service_support.h).
#include "tests/text/text_service_support.h"

#include "common/quorl_message.h"
#include "tests/text/face_support.h"
#include "text/ynk_text_system.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

// Builds the inputs and reference answers for text service tests and puts the process-wide service
// into a known state around each test. SetUp clears locale and registry, configure then installs a
// face and the fixture fonts, and TearDown clears both again before releasing. The request and
// option builders feed the reference caret, which lays the words out directly so a test has
// something to compare with.
std::string service_default_face() {
#ifdef QUORL_RESOURCES_DIR
  return QUORL_RESOURCES_DIR "/NotoSansCJKtc-Bold.otf";
#else
  return "";
#endif
}

QuorlTextConfig service_config(const char *face_path) {
  QuorlTextConfig c = {};
  c.face_path = face_path;
  return c;
}

std::string service_scratch(const char *name) {
  const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string test = t != nullptr ? t->name() : "none";
  // Parameterized test names hold a slash, so "Caret/0" becomes "Caret_0"; left in, it would name
  // a directory that does not exist.
  for (char &ch : test)
    if (ch == '/') ch = '_';
  return std::string(QUORL_BINARY_DIR) + "/service_" + std::to_string(getpid()) + "_" + test + "_" + name;
}

int service_write(const std::string &path, const std::string &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  size_t n = std::fwrite(bytes.data(), 1, bytes.size(), f);
  // fclose comes first so the file is closed even after a short write, and because buffered bytes
  // may fail only when flushed there.
  return std::fclose(f) == 0 && n == bytes.size();
}

void TextServiceTest::SetUp() {
  quorl_text_set_locale(nullptr);
  ASSERT_EQ(quorl_text_set_fonts(nullptr, 0, nullptr), 1);
}

void TextServiceTest::TearDown() {
  quorl_text_set_fonts(nullptr, 0, nullptr);
  quorl_text_set_locale(nullptr);
  quorl_text_release();
}

void TextServiceTest::configure(uint32_t use_system, uint32_t verbose, const char *regular_path) {
  // The config holds a bare pointer, so the path lives in the fixture member to stay valid after
  // this method returns.
  face_ = service_default_face();
  QuorlTextConfig config = service_config(face_.c_str());
  config.use_system = use_system;
  config.verbose = verbose;
  config.regular_path = regular_path;
  config.mono_path = FACE_DEJAVU_MONO;
  char err[QUORL_MESSAGE_SIZE];
  ASSERT_EQ(quorl_text_configure(&config, err), 1) << err;
  ASSERT_EQ(quorl_text_use_engine_fonts(SERVICE_FONTS, err), 1) << err;
}

QuorlParagraphRequest service_request(double width, double height, double size) {
  QuorlParagraphRequest r = {};
  r.width = width;
  r.height = height;
  r.font_size = size;
  return r;
}

QuorlParagraphOptions service_options(const QuorlParagraphRequest &r) {
  QuorlParagraphOptions o = {};
  o.width = r.width;
  o.height = r.height;
  o.font_size = r.font_size;
  // An unset minimum reads as 8 and never exceeds the size: size 20 gives 8, size 6 gives 6.
  o.min_font_size = std::fmin(r.font_size, r.min_font_size > 0 ? r.min_font_size : 8);
  o.shrink_step = r.shrink_step > 0 ? r.shrink_step : 1;
  o.align = r.align;
  o.line_height = r.line_height;
  o.tracking = r.tracking;
  return o;
}

int service_reference_caret(const char *words, const YNKTextDesign &design,
                            const QuorlParagraphRequest &r, uint32_t use_system, size_t offset,
                            double *x, double *y, double *h, char *err) {
  // The size comes from design here, while alignment 0, minimum 8 and step 1 are fixed, so both
  // branches describe the same layout only for requests leaving those three unset.
  if (use_system) {
    YNKTextDesign d = design;
    d.line_height = r.line_height;
    d.tracking_em = r.tracking;
    return ynk_text_paragraph_system_caret(words, &d, 0, nullptr, 0, (int64_t)offset, x, y,
                                           r.width, r.height, 8, 1, h);
  }
  QuorlParagraphOptions o = service_options(r);
  YNKFreetypeParagraph p = {};
  QuorlParagraphMetrics m = {};
  if (!quorl_paragraph_layout(quorl_text_face(), words, "zh-Hant", &o, &p, &m, err)) return 0;
  int ok = quorl_paragraph_caret_box(&p, words, (uint32_t)offset, x, y, h, m.font_size);
  ynk_freetype_paragraph_free(&p);
  return ok;
}

int service_register_base_and_fillers() {
  std::vector<QuorlTextFontEntry> entries = {
      {"base", SERVICE_FONTS "/latin.ttf", nullptr, "base-bold", "base-italic", "base-mono"},
      {"base-bold", SERVICE_FONTS "/latin-bold.ttf"},
      {"base-italic", SERVICE_FONTS "/latin.ttf"},
      {"base-mono", SERVICE_FONTS "/code.ttf"},
  };
  std::vector<std::string> fill;
  for (int i = 0; i < 7; i++) {
    char id[16];
    std::snprintf(id, sizeof id, "x%d", i);
    fill.push_back(id);
  }
  // Entries point into the strings of fill, so this waits until fill has stopped growing; a
  // reallocation would move short strings and leave the pointers dangling.
  for (const auto &id : fill) entries.push_back({id.c_str(), SERVICE_FONTS "/latin.ttf"});
  return quorl_text_set_fonts(entries.data(), entries.size(), nullptr);
}
