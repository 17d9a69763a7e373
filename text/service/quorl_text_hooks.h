// The text service's hooks: the one-line raster that the document renderer, the resolver and
// the scene draw single lines with, the paragraph hook that draws paragraph requests (held to
// their maxLines), and the revision number that keys every cache of drawn text. The paragraph
// height hook the documents measure with is installed by quorl_text_configure. Faces are chosen as the configuration module says (registry face by locale, system text
// path, role face, pinned face). Pictures are new premultiplied RGBA owned by the caller
// (ynk_text_image_free). Main thread only.
#pragma once

#include <cstddef>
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

// The byte offset of text nearest to the document point (x, y) in the paragraph of the text
// component named name in a resolved UI document: the component's box origin is subtracted and
// its paragraph scroll added. 0 with "an offset needs a document, a name, a text and somewhere
// to put it", the pinned face's, the paragraph request's or the layout's message, or "the point
// could not be placed in %s" in err (256 bytes, may be null; emptied on success).
int quorl_text_offset(const char *document, size_t length, const char *name, const char *text, int *offset,
                      char *err, double x, double y);

// The caret box of byte offset of text (null: the component's own "text") in the paragraph of
// the component named name: x, y (document points, y after the paragraph's scroll), caret
// height, caret top in the content, content height, view height and scroll in box[0..6]. 0 with
// "a caret needs a document, a name and somewhere to put it", the pinned face's, the request's
// or the layout's message, "%s has no text", or "byte %u of %s is not where a caret can be" in
// err (256 bytes, may be null; emptied on success).
int quorl_text_caret(const char *document, size_t length, const char *name, const char *text, size_t offset,
                     double box[7], char *err);

// The revision: the service's counter times 0x9e3779b97f4a7c15, XOR (the attached locale's
// revision times 0xbf58476d1ce4e5b9, plus 1) when a locale is attached; modulo 2^64.
uint64_t quorl_text_revision(void);
