// Shared by the resolver and layout tests: a deterministic text raster, running the resolver
// into a parsed tree or its message, and comparing JSON as trees.
#pragma once

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <string>

#include "documents/quorl_ui_resolve.h"

// A design every test can parse (the plain preset at 20 points).
extern const char kTestDesign[];

// Draws a picture 8 points a byte wide and 1.5 times the font size high (rounded), with the
// design's effect pad on every side, so a measured single line is 8 x bytes by 1.5 x size.
// "unrasterable" is refused. Counts its calls in test_raster_calls.
int test_raster(const char *text, const char *font_key, const YNKTextDesign *design,
                QuorlImage *out);
extern int test_raster_calls;

// The resolved text, or "error: " and the message.
std::string resolve_text(const std::string &document, const QuorlUiState *state = nullptr,
                         QuorlTextRasterHook raster = test_raster);

// True when both texts parse and are equal as JSON trees; otherwise false with both printed.
::testing::AssertionResult same_json(const std::string &actual, const std::string &expected);

// The member at a dotted path of the resolved text ("components.0.x"); null-safe, owned by tree.
const cJSON *json_at(const cJSON *tree, const std::string &path);
