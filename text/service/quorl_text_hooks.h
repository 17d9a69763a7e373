// The text service's hooks: the one-line raster that the document renderer, the resolver and
// the scene draw single lines with, and the revision number that keys every cache of drawn
// text. Faces are chosen as the configuration module says (registry face by locale, system text
// path, role face, pinned face). Pictures are new premultiplied RGBA owned by the caller
// (ynk_text_image_free). Main thread only.
#pragma once

#include <cstdint>

#include "platform/files/quorl_image.h"
#include "text/ynk_text_design.h"

// Draws one line of text art for font_key (null allowed) into a new picture *out: 1 when a
// line was drawn. A line that fails on a glyph its faces lack is drawn once more with every
// character no face can draw made a space. 0 (no message) for a null text, design or out, a
// missing pinned face where it is needed, or a failed draw.
int quorl_text_raster(const char *text, const char *font_key, const YNKTextDesign *design, QuorlImage *out);

// The revision: the service's counter times 0x9e3779b97f4a7c15, XOR (the attached locale's
// revision times 0xbf58476d1ce4e5b9, plus 1) when a locale is attached; modulo 2^64.
uint64_t quorl_text_revision(void);
