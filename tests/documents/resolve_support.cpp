// Shared helpers of the resolver and layout tests.
#include <gtest/gtest.h>

#include "resolve_support.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "text/ynk_art_compose.h"

const char kTestDesign[] = "{\"version\":1,\"preset\":\"plain\",\"font_size\":20}";

int test_raster_calls = 0;

int test_raster(const char *text, const char *, const YNKTextDesign *design, QuorlImage *out) {
  test_raster_calls++;
  if (std::strcmp(text, "unrasterable") == 0) return 0;
  unsigned pad = ynk_text_effect_pad(design);
  // A text of 2 bytes at font size 20 gives 16 by 30 before the pad, which is added twice, once
  // for each side.
  uint32_t w = static_cast<uint32_t>(8 * std::strlen(text)) + 2 * pad;
  uint32_t h = static_cast<uint32_t>(std::lround(1.5 * design->style.font_size)) + 2 * pad;
  out->pixels = static_cast<uint8_t *>(std::calloc(static_cast<size_t>(w) * h, 4));
  if (!out->pixels) return 0;
  out->width = w;
  out->height = h;
  out->stride = 4ull * w;
  return 1;
}

std::string resolve_text(const std::string &document, const QuorlUiState *state,
                         QuorlTextRasterHook raster) {
  char err[256];
  // The buffer starts non-zero so that the check of err[0] after a success can tell a cleared
  // message from one never touched.
  std::memset(err, 'x', sizeof err);
  char *out = quorl_ui_resolve(document.data(), document.size(), state, raster, err);
  if (!out) return std::string("error: ") + err;
  std::string text = out;
  std::free(out);
  if (err[0] != 0) return "error: the message was not cleared on success";
  return text;
}

::testing::AssertionResult same_json(const std::string &actual, const std::string &expected) {
  cJSON *a = cJSON_Parse(actual.c_str());
  cJSON *b = cJSON_Parse(expected.c_str());
  // A text that does not parse is never equal, even to another such text. Member names are
  // compared with case; the order of members does not matter, the order of array items does.
  bool same = a && b && cJSON_Compare(a, b, 1);
  cJSON_Delete(a);
  cJSON_Delete(b);
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\n  actual:   " << actual << "\n  expected: " << expected;
}

const cJSON *json_at(const cJSON *tree, const std::string &path) {
  const cJSON *at = tree;
  size_t start = 0;
  while (at && start <= path.size()) {
    size_t dot = path.find('.', start);
    std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    // An array takes the part as an index through atoi, so a part that is not a number means item
    // 0. A missing step makes at null and ends the loop.
    if (cJSON_IsArray(at)) {
      at = cJSON_GetArrayItem(at, std::atoi(part.c_str()));
    } else {
      at = cJSON_GetObjectItemCaseSensitive(at, part.c_str());
    }
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return at;
}
