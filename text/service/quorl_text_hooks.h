// The text service's hooks: the one-line raster that the document renderer, the resolver and
// the scene draw single lines with, the paragraph hook that draws paragraph requests (held to
// their maxLines), and the revision number that keys every cache of drawn text. The paragraph
// height hook the documents measure with is installed by quorl_text_configure. Faces are chosen as the configuration module says (registry face by locale, system text
// path, role face, pinned face). Pictures are new premultiplied RGBA owned by the caller
// (ynk_text_image_free). Main thread only.
#pragma once

#include <cstdint>

#include "platform/files/quorl_image.h"
#include "text/quorl_paragraph_types.h"
#include "text/ynk_text_design.h"

// Draws one line of text art for font_key (null allowed) into a new picture *out: 1 when a
// line was drawn. A line that fails on a glyph its faces lack is drawn once more with every
// character no face can draw made a space. 0 (no message) for a null text, design or out, a
// missing pinned face where it is needed, or a failed draw.
int quorl_text_raster(const char *text, const char *font_key, const YNKTextDesign *design, QuorlImage *out);

// Draws a paragraph request (QuorlParagraphHook; context is not read) into a new picture *out,
// its top-left corner relative to the paragraph box in *origin_x, *origin_y (points; either may
// be null). A request with maxLines that is not being edited is cut to the longest prefix that
// fits them, with "…". 0 with "a paragraph needs a text, a design and a request", the pinned
// face's message, "a paragraph held to maxLines could not be laid out", or the layout's or the
// renderer's message in err (256 bytes, may be null; emptied on success).
int quorl_text_paragraph(void *context, const char *text, const char *font_key, const YNKTextDesign *design,
                         const QuorlParagraphRequest *request, QuorlImage *out, double *origin_x, double *origin_y,
                         char *err, double density);

// The revision: the service's counter times 0x9e3779b97f4a7c15, XOR (the attached locale's
// revision times 0xbf58476d1ce4e5b9, plus 1) when a locale is attached; modulo 2^64.
uint64_t quorl_text_revision(void);
