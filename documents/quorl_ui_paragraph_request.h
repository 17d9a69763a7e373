// The paragraph request of one named text component: the document is resolved (its preview
// state), the component found by name, its style parsed at density 1 and its paragraph, runs
// and editing keys turned into a QuorlParagraphRequest by the paragraph bridge. The scene uses
// it to validate an edit; the text service to place offsets and carets. Main thread only.
#pragma once

#include <cstddef>

#include "documents/quorl_ui_layout.h"
#include "text/quorl_paragraph_types.h"
#include "text/ynk_text_design.h"

constexpr size_t QUORL_UI_REQUEST_DOCUMENT_MAX = 1048576;  // document bytes, as the resolver takes

// Lays out the paragraph request of the first component of document[0..length) named name.
// out gets the request with the design's font key (runs point into a static plan, valid until
// the next call); x and y (may be null) the paragraph box origin, the component's "x" and "y"
// plus its content inset (not-a-number when absent); design (may be null) the parsed style
// without its font key. 1 with err cleared; 0 with the failing step's message in err (256
// bytes): "Invalid UI document", the resolver's or the style parser's message, "no component
// named %s", "%s is not a text component with a paragraph" or a refusal of its paragraph, runs
// or editing keys. A null err answers 0 at once.
int quorl_ui_paragraph_request(const char *document, size_t length, const char *name,
                               QuorlTextRasterHook raster, QuorlParagraphRequest *out, double *x,
                               double *y, YNKTextDesign *design, char *err);
