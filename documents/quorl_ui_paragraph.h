// The paragraph bridge: a text component's "paragraph" object, "contentInset", "runs" and
// editing keys ("caret", "composing", "selection") turned into a QuorlParagraphRequest; the two
// hooks through which the documents reach the text service (a height hook and a revision hook),
// installed here and nowhere else; the check hook of QuorlUiCheckHooks for paragraphs; and the
// content height and natural width the layout measures, memoised by the text revision.
// Main thread only; the hooks and the memo are process-wide.
#pragma once

#include <cstdint>

#include "text/quorl_paragraph_types.h"

struct cJSON;

constexpr uint32_t QUORL_UI_PARAGRAPH_MEMO = 4096;  // memo entries, indexed by a key's low 12 bits

// The documents' working record: a request whose runs point into the plan's own run room.
struct QuorlParagraphPlan {
  QuorlParagraphRequest request;
  double inset_x, inset_y;  // the content inset, points
  QuorlParagraphRun runs[QUORL_PARAGRAPH_RUNS_MAX];
};

// The two installers the text service calls; everything of the documents that rests on the
// text service is installed through them.
// Installs the height hook (null removes it); a hook other than the installed one clears the
// memo. With a hook, the layout's paragraph measures are this bridge's content height and
// natural width; without one the layout has none.
void quorl_ui_paragraph_height_hook(QuorlParagraphHeightHook hook);
// Installs the revision hook (null removes it, and with it every memo lookup) here and as the
// layout's measure-cache revision; a hook other than the installed one clears the memo.
void quorl_ui_paragraph_revision_hook(QuorlRevisionHook hook);

// Fills plan->request (runs and editing cleared) from the "paragraph" object of component,
// whose design says the font size and density, for a component box of width by height points.
// 0 on any refusal (no message): an unknown member, "scroll" not a boolean, "minFontSize" or
// "shrinkStep" with scroll, "scrollY" without it, a bad inset, a box under 1 point or over 4096
// pixels, a font size outside 1..512 or below "minFontSize", a value out of range, "maxLines"
// not whole or with scroll.
int qu_paragraph_request(const cJSON *paragraph, const cJSON *component, const YNKTextDesign *design,
                         QuorlParagraphPlan *plan, double width, double height);
// The component's "runs" within text, into the plan's run room (none: null, 0). 0 when they are
// not an array of at most 256 [start, end, flags] or [start, end, flags, [r, g, b]] with whole
// offsets, start < end <= the text's bytes, flags <= 15 and colour channels 0..1.
int qu_runs(const cJSON *component, const char *text, QuorlParagraphPlan *plan);
// The component's "caret", "composing" and "selection" within text, into request. 0 when one is
// not a whole byte offset on a character boundary of text, a composing run is not [start, end]
// around the caret or has no caret, or a selection runs backwards.
int qu_editing(const cJSON *component, const char *text, QuorlParagraphRequest *request);
// The component's "contentInset": a number for both axes or [across, down], finite and >= 0;
// 0 0 when absent. 0 for anything else.
int content_inset(const cJSON *component, double *across, double *down);
// A member that, when present, must be a finite number in low..high (stored); absent leaves
// *value and answers 1.
int qu_paragraph_key(const cJSON *object, const char *name, double *value, double low, double high);
// A byte offset of text: finite, whole, 0..the text's bytes, not on a continuation byte.
int qu_text_boundary(const char *text, uint32_t *offset, double value);

// The check hook for QuorlUiCheckHooks::paragraph: a text component's paragraph keys, editing
// keys and runs, for its "text", "style" (at density 1), "width" and "height". context is not
// read. 0 with one of the document format's three sentences in err.
int quorl_ui_paragraph_check(void *context, const cJSON *component, char *err);

// The height of a non-scrolling paragraph component laid out at width points, through the
// height hook: ceil(height) plus twice the inset down. 0 without a height hook, a paragraph
// object, a string text, a parsable style or a request, when scrolling, or when the hook fails.
int quorl_ui_paragraph_content(const cJSON *component, double *height, double width);
// The narrowest width, at most available, at which the paragraph is no taller than at the
// available width, plus 2% and 2 points, rounded up. 0 when available is under 1 or a measure
// fails.
int quorl_ui_paragraph_natural_width(const cJSON *component, double *width, double available);
