// The documents' JSON printer against cJSON's own unformatted print, byte for byte: numbers at
// every precision boundary, escapes, empty and nested containers, null names and the failures; and
// the exactness check that decides whether a tree reads back as itself.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "documents/quorl_ui_json_print.h"

namespace {

std::string cjson_print(const cJSON *item) {
  char *p = cJSON_PrintUnformatted(item);
  std::string out = p ? p : "<failed>";
  cJSON_free(p);
  return out;
}

std::string our_print(const cJSON *item) {
  size_t n = 0;
  char *p = quorl_ui_json_print(item, &n);
  std::string out = p ? p : "<failed>";
  if (p) {
    EXPECT_EQ(n, strlen(p));
  }
  free(p);
  return out;
}

TEST(JsonPrint, NumbersPrintAsCjsonPrintsThem) {
  static const double values[] = {
      0, -0.0, 1, -1, 7, 10, 200, 16384, 1048576, 2147483647.0, 2147483648.0, -2147483649.0,
      999999999999999.0, 1e15, -1e15, 1e15 + 1, 123456789012345678.0, 1e21, 1e300, -1e300,
      DBL_MAX, DBL_MIN, 5e-324, 0.1, 0.2, 0.1 + 0.2, 0.30000000000000004, 1.0 / 3, -2.5, 28.5,
      1e-7, 123.456, 3.14159265358979, 2.0 / 3 * 1e10, 4503599627370496.5, 0.5, 1e-300,
      NAN, INFINITY, -INFINITY};
  for (double v : values) {
    SCOPED_TRACE(v);
    cJSON *n = cJSON_CreateNumber(v);
    EXPECT_EQ(our_print(n), cjson_print(n));
    cJSON_Delete(n);
  }
  // A sweep of quotients and products that land on both sides of the 15-digit rule.
  uint64_t seed = 12345;
  for (int i = 0; i < 20000; i++) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    double v = static_cast<double>(seed >> 11) / static_cast<double>(1 + (seed & 0xFFFF));
    if (i % 3 == 0) v = std::round(v);
    if (i % 5 == 0) v = -v;
    if (i % 7 == 0) v *= 1e-9;
    cJSON *n = cJSON_CreateNumber(v);
    ASSERT_EQ(our_print(n), cjson_print(n)) << v;
    cJSON_Delete(n);
  }
}

TEST(JsonPrint, TreesPrintAsCjsonPrintsThem) {
  static const char *const texts[] = {
      "{}", "[]", "[[],{},[[]]]", "null", "true", "false", "\"\"",
      R"({"a":1,"b":[1,2.5,"x"],"c":{"d":null,"e":true,"f":false},"a":2})",
      R"({"s":"quote \" back \\ slash / tab \t nl \n cr \r ff \f bs \b"})",
      R"({"u":"\u0001\u001f\u007f é 中 \ud83d\ude00","":"empty key"})",
      R"({"version":1,"width":200,"components":[{"type":"text","name":"item","x":0,"y":0,)"
      R"("width":200,"height":20,"text":"proto"}]})",
  };
  for (const char *text : texts) {
    SCOPED_TRACE(text);
    cJSON *tree = cJSON_Parse(text);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(our_print(tree), cjson_print(tree));
    cJSON_Delete(tree);
  }
  cJSON *built = cJSON_CreateObject();
  cJSON_AddItemToObject(built, "raw", cJSON_CreateRaw("{\"kept\":1}"));
  cJSON_AddItemToObject(built, "nan", cJSON_CreateNumber(NAN));
  cJSON *nameless = cJSON_CreateString("v");
  cJSON_AddItemToArray(cJSON_AddArrayToObject(built, "list"), nameless);
  cJSON *keyless = cJSON_CreateNumber(3);
  cJSON_AddItemToArray(built, keyless);  // an object member without a name prints with ""
  cJSON *empty = cJSON_CreateString("x");
  free(empty->valuestring);
  empty->valuestring = nullptr;  // a string without text prints as ""
  cJSON_AddItemToObject(built, "none", empty);
  EXPECT_EQ(our_print(built), cjson_print(built));
  cJSON_Delete(built);
}

TEST(JsonPrint, FailsWhereCjsonFails) {
  cJSON *raw = cJSON_CreateObject();
  cJSON *bad = cJSON_CreateRaw("x");
  free(bad->valuestring);
  bad->valuestring = nullptr;
  cJSON_AddItemToObject(raw, "raw", bad);
  cJSON *invalid = cJSON_CreateArray();
  cJSON *item = cJSON_CreateNull();
  item->type = cJSON_Invalid;
  cJSON_AddItemToArray(invalid, item);
  for (const cJSON *tree : {static_cast<const cJSON *>(raw), static_cast<const cJSON *>(invalid)}) {
    char *ours = quorl_ui_json_print(tree, nullptr);
    char *theirs = cJSON_PrintUnformatted(tree);
    EXPECT_EQ(ours, nullptr);
    EXPECT_EQ(theirs, nullptr);
    free(ours);
    cJSON_free(theirs);
  }
  EXPECT_EQ(quorl_ui_json_print(nullptr, nullptr), nullptr);
  cJSON_Delete(raw);
  cJSON_Delete(invalid);
}

TEST(JsonPrint, ExactWhenThePrintReadsBackAsTheValue) {
  // Exact exactly when cJSON reads cJSON's print back as the same value (sign of zero included);
  // non-finite values print as null and are never exact.
  static const double values[] = {0,    -0.0,   126,    -3,     1e15,  0.1,        0.1 + 0.2,
                                  1.0 / 3, 1e300, 5e-324, 0.30000000000000004, NAN, INFINITY};
  for (double v : values) {
    SCOPED_TRACE(v);
    cJSON *n = cJSON_CreateNumber(v);
    cJSON *back = cJSON_Parse(cjson_print(n).c_str());
    int same = cJSON_IsNumber(back) && back->valuedouble == v &&
               std::signbit(back->valuedouble) == std::signbit(v);
    EXPECT_EQ(quorl_ui_json_exact(v), same);
    if (!std::isfinite(v)) {
      EXPECT_EQ(same, 0);
    }
    cJSON_Delete(back);
    cJSON_Delete(n);
  }
  // Some value must print near but not exactly itself, or the check is never exercised.
  int near_only = 0;
  for (double v = 0.1; v < 1000 && !near_only; v = v * 1.37 + 0.013) {
    cJSON *n = cJSON_CreateNumber(v);
    cJSON *back = cJSON_Parse(cjson_print(n).c_str());
    if (back->valuedouble != v) {
      near_only = 1;
      EXPECT_EQ(quorl_ui_json_exact(v), 0) << v;
    }
    cJSON_Delete(back);
    cJSON_Delete(n);
  }
  EXPECT_EQ(near_only, 1);
}

}  // namespace
