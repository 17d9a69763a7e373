// The paragraph bridge: requests from text components, the installed text-service hooks, the
// document check of paragraphs, and the memoised content height and natural width.
#include "documents/quorl_ui_paragraph.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/quorl_checked.h"
#include "common/quorl_message.h"
#include "documents/quorl_ui_document_json.h"
#include "documents/quorl_ui_layout.h"
#include "text/ynk_text_design.h"
#include "text/ynk_text_design_json.h"

namespace {

// Compared after the insets are taken off and the density multiplied in: at density 2 the inner
// box may be at most 2048 points a side.
const double kBoxPixelsMax = 4096;   // a paragraph box side at its density
// At density 1 and without insets this sits exactly on kBoxPixelsMax. A larger value would make
// qu_paragraph_request refuse such measures.
const double kProbeHeight = 4096;    // the box height a content measure lays out in
// An upper bound only, since the search also ends once its span is 0.5 or less: from 1..4096 that
// takes 13 halvings.
const uint32_t kNaturalSteps = 24;   // halvings of a natural-width search

// The key picks the slot and both hashes must match on lookup, so two inputs that collide in one
// hash are not mistaken for each other. A zeroed entry has valid 0 and counts as empty.
struct MemoEntry {
  uint64_t key;
  uint64_t check;
  double value;
  uint32_t valid;
};

QuorlParagraphHeightHook paragraph_height = nullptr;
QuorlRevisionHook paragraph_revision = nullptr;
// Each key has exactly one slot, and a store replaces whatever was there. The slot is taken by
// masking with the size minus one, so the size must be a power of two.
MemoEntry paragraph_memo[QUORL_UI_PARAGRAPH_MEMO];

void memo_clear() { std::memset(paragraph_memo, 0, sizeof paragraph_memo); }

bool finite_in(double v, double low, double high) { return std::isfinite(v) && v >= low && v <= high; }

// The finite test matters because infinity equals its own floor. Negative whole numbers pass, so
// callers check the sign themselves.
bool whole(double v) { return std::isfinite(v) && v == std::floor(v); }

// Two hashes over the same bytes: the FNV-1a key and an independent check.
struct MemoHash {
  uint64_t key = QUORL_FNV64_BASIS;
  uint64_t check = 0x243f6a8885a308d3ull;
  void feed(const void *bytes, size_t n) {
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    for (size_t i = 0; i < n; i++) {
      key = (key ^ p[i]) * QUORL_FNV64_PRIME;
      // Multiplying, rotating by 27 bits and multiplying again mixes differently from the key's
      // single xor and multiply, so a collision in one hash is unlikely to repeat in the other.
      uint64_t c = (check ^ p[i]) * 0x9e3779b97f4a7c15ull;
      check = ((c << 27) | (c >> 37)) * 0xbf58476d1ce4e5b9ull;
    }
  }
  void u32(uint32_t v) {
    unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16), (unsigned char)(v >> 24)};
    feed(b, 4);
  }
  void u64(uint64_t v) {
    unsigned char b[8];
    for (int i = 0; i < 8; i++) b[i] = (unsigned char)(v >> (8 * i));
    feed(b, 8);
  }
  // Hashes the bit pattern, so 0.0 and -0.0 give different keys; that costs a second measure, not
  // a wrong answer.
  void number(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    u64(bits);
  }
};

// Walks the tree depth first, feeding type, name, value and finally the child count, so that
// nesting counts: [1,[2]] and [1,2] feed different bytes. An absent member feeds a single marker
// byte, which keeps its place in the sequence.
void memo_json(MemoHash *h, const cJSON *node) {
  if (node == nullptr) {
    h->feed("-", 1);
    return;
  }
  // The low byte holds the cJSON type; the bits above it are ownership flags that do not change
  // the value.
  h->u32((uint32_t)(node->type & 0xFF));
  // Feeding the terminator as well separates neighbouring strings: "ab" then "c" would otherwise
  // feed the same bytes as "a" then "bc".
  if (node->string != nullptr) h->feed(node->string, std::strlen(node->string) + 1);
  if (cJSON_IsString(node)) h->feed(node->valuestring, std::strlen(node->valuestring) + 1);
  if (cJSON_IsNumber(node)) h->number(node->valuedouble);
  uint32_t children = 0;
  for (const cJSON *c = node->child; c != nullptr; c = c->next, children++) memo_json(h, c);
  h->u32(children);
}

// Builds the memo key, or returns 0 when no revision hook is installed and results must not be
// kept. The kind keeps content heights (1) apart from natural widths (2) for the same component
// and width. The revision is read on each call, so a font or locale change makes older entries
// miss.
int memo_key(const cJSON *component, uint32_t kind, MemoHash *h, double width) {
  if (paragraph_revision == nullptr) return 0;
  h->u32(kind);
  h->number(width);
  h->u64(paragraph_revision());
  // These are the members the measures read. If a measure comes to depend on another one, it must
  // be added here, or a change to it would return a stale size.
  static const char *const members[] = {"text", "style", "paragraph", "runs", "contentInset"};
  for (const char *m : members) memo_json(h, quorl_ui_member(component, m));
  return 1;
}

int memo_find(const MemoHash &h, double *value) {
  const MemoEntry &e = paragraph_memo[h.key & (QUORL_UI_PARAGRAPH_MEMO - 1)];
  if (!e.valid || e.key != h.key || e.check != h.check) return 0;
  *value = e.value;
  return 1;
}

void memo_store(const MemoHash &h, double value) {
  paragraph_memo[h.key & (QUORL_UI_PARAGRAPH_MEMO - 1)] = {h.key, h.check, value, 1};
}

// The component's "style" at density 1.
int component_design(const cJSON *component, YNKTextDesign *design, char *err) {
  const cJSON *style = quorl_ui_member(component, "style");
  // No message is written here or when printing fails; quorl_ui_paragraph_check fills in its
  // general text when err is still empty.
  if (style == nullptr) return 0;
  // The design parser takes JSON text, so the parsed style is printed back first. The buffer
  // belongs to this function and goes back through cJSON_free.
  char *json = cJSON_PrintUnformatted(style);
  if (json == nullptr) return 0;
  int ok = ynk_text_design_parse(json, std::strlen(json), design, err, err != nullptr ? QUORL_MESSAGE_SIZE : 0, 1);
  cJSON_free(json);
  return ok;
}

// Checks both offsets but not their order, which is left to the caller. The size test comes first
// so that a and a->next exist.
int boundary_pair(const cJSON *item, const char *text, uint32_t *start, uint32_t *end) {
  if (!cJSON_IsArray(item) || cJSON_GetArraySize(item) != 2) return 0;
  const cJSON *a = item->child, *b = a->next;
  if (!cJSON_IsNumber(a) || !cJSON_IsNumber(b)) return 0;
  return qu_text_boundary(text, start, a->valuedouble) && qu_text_boundary(text, end, b->valuedouble);
}

}  // namespace

void quorl_ui_paragraph_height_hook(QuorlParagraphHeightHook hook) {
  // Sizes measured through another hook no longer hold. Installing the same hook again keeps the
  // memo.
  if (hook != paragraph_height) memo_clear();
  paragraph_height = hook;
  // The layout measures paragraphs through this bridge while a height hook is installed.
  const QuorlUiParagraphMeasures measures = {quorl_ui_paragraph_content, quorl_ui_paragraph_natural_width};
  quorl_ui_layout_paragraph_measures(hook != nullptr ? &measures : nullptr);
}

void quorl_ui_paragraph_revision_hook(QuorlRevisionHook hook) {
  if (hook != paragraph_revision) memo_clear();
  paragraph_revision = hook;
  // The layout's single-line cache keys on the same revision, so both caches go stale together.
  quorl_ui_layout_revision_hook(hook);
}

// An absent key succeeds and leaves *value alone, so whatever the caller put there is the default:
// a missing shrinkStep stays 1. The range includes both ends.
int qu_paragraph_key(const cJSON *object, const char *name, double *value, double low, double high) {
  const cJSON *item = quorl_ui_member(object, name);
  if (item == nullptr) return 1;
  if (!cJSON_IsNumber(item) || !finite_in(item->valuedouble, low, high)) return 0;
  *value = item->valuedouble;
  return 1;
}

int qu_text_boundary(const char *text, uint32_t *offset, double value) {
  if (text == nullptr || offset == nullptr || !whole(value) || value < 0) return 0;
  size_t length = std::strlen(text);
  // Compared as doubles before the cast, so a huge value cannot wrap into range. The length itself
  // is allowed: it is the position after the last character.
  if (value > (double)length) return 0;
  size_t at = (size_t)value;
  // A byte of the form 10xxxxxx continues a UTF-8 character. In a text holding one two-byte
  // letter, offsets 0 and 2 pass and 1 is refused.
  if (at < length && ((unsigned char)text[at] & 0xC0) == 0x80) return 0;
  *offset = (uint32_t)at;
  return 1;
}

// Accepts one number for both axes or a pair [across, down]; absent means 0 for both. The outputs
// are written only when everything is valid.
int content_inset(const cJSON *component, double *across, double *down) {
  if (across == nullptr || down == nullptr) return 0;
  const cJSON *inset = quorl_ui_member(component, "contentInset");
  double x = 0, y = 0;
  if (cJSON_IsNumber(inset)) {
    x = y = inset->valuedouble;
  } else if (cJSON_IsArray(inset) && cJSON_GetArraySize(inset) == 2 && cJSON_IsNumber(inset->child) &&
             cJSON_IsNumber(inset->child->next)) {
    x = inset->child->valuedouble;
    y = inset->child->next->valuedouble;
  } else if (inset != nullptr) {
    return 0;
  }
  if (!std::isfinite(x) || !std::isfinite(y) || x < 0 || y < 0) return 0;
  *across = x;
  *down = y;
  return 1;
}

// Validates the whole paragraph object before writing, so a refusal leaves the plan untouched.
// Success clears the request, which is why qu_editing and qu_runs must come after it.
int qu_paragraph_request(const cJSON *paragraph, const cJSON *component, const YNKTextDesign *design,
                         QuorlParagraphPlan *plan, double width, double height) {
  static const char *const names[] = {"align",     "minFontSize", "shrinkStep", "scroll",
                                      "scrollY",   "lineHeight",  "tracking",   "maxLines"};
  if (!cJSON_IsObject(paragraph) || design == nullptr || plan == nullptr) return 0;
  // An unknown or misspelt key refuses the paragraph instead of being ignored, so a new key must
  // also be entered in names.
  for (const cJSON *m = paragraph->child; m != nullptr; m = m->next) {
    int known = 0;
    for (const char *n : names) known |= m->string != nullptr && std::strcmp(m->string, n) == 0;
    if (!known) return 0;
  }
  const cJSON *scroll_item = quorl_ui_member(paragraph, "scroll");
  if (scroll_item != nullptr && !cJSON_IsBool(scroll_item)) return 0;
  const int scroll = cJSON_IsTrue(scroll_item);
  // Scrolling and shrinking exclude each other, and presence alone counts: minFontSize beside
  // "scroll": true is refused whatever its value.
  if (scroll && (quorl_ui_member(paragraph, "minFontSize") || quorl_ui_member(paragraph, "shrinkStep"))) return 0;
  if (!scroll && quorl_ui_member(paragraph, "scrollY")) return 0;
  double scroll_y = 0;
  if (!qu_paragraph_key(paragraph, "scrollY", &scroll_y, 0, 1000000)) return 0;
  double ix = 0, iy = 0;
  if (!content_inset(component, &ix, &iy)) return 0;
  // Written as negated comparisons so that a NaN size is refused too.
  if (!(width > 2 * ix) || !(height > 2 * iy)) return 0;
  double bw = width - 2 * ix, bh = height - 2 * iy;
  double density = design->style.density > 0 ? design->style.density : 1;
  // With width 2100, an inset of 30 and density 2, the inner width is 2040 points or 4080 pixels
  // and fits; without the inset it would be 4200 and be refused.
  if (!(bw >= 1 && bh >= 1 && bw * density <= kBoxPixelsMax && bh * density <= kBoxPixelsMax)) return 0;
  const double size = design->style.font_size;
  if (!finite_in(size, 1, 512)) return 0;
  double min_size = 0, step = 1;
  // An absent minFontSize leaves min_size at 0, which no font size falls below.
  if (!qu_paragraph_key(paragraph, "minFontSize", &min_size, 1, 256) ||
      !qu_paragraph_key(paragraph, "shrinkStep", &step, 0.25, 256) || size < min_size)
    return 0;
  uint32_t align = 0;
  const cJSON *align_item = quorl_ui_member(paragraph, "align");
  if (align_item != nullptr) {
    if (!cJSON_IsString(align_item)) return 0;
    static const char *const aligns[] = {"left", "center", "right"};
    // 3 marks "no match", so an unknown word is told apart from "left", which is 0.
    align = 3;
    for (uint32_t i = 0; i < 3; i++)
      if (std::strcmp(align_item->valuestring, aligns[i]) == 0) align = i;
    if (align == 3) return 0;
  }
  // For lineHeight and maxLines a 0 in the request can only mean absent, because their ranges
  // start at 0.5 and 1.
  double line_height = 0, tracking = 0, max_lines = 0;
  if (!qu_paragraph_key(paragraph, "lineHeight", &line_height, 0.5, 4) ||
      !qu_paragraph_key(paragraph, "tracking", &tracking, -0.5, 0.5) ||
      !qu_paragraph_key(paragraph, "maxLines", &max_lines, 1, 1000) || !whole(max_lines) ||
      (scroll && quorl_ui_member(paragraph, "maxLines")))
    return 0;
  QuorlParagraphRequest &r = plan->request;
  std::memset(&r, 0, sizeof r);
  plan->inset_x = ix;
  plan->inset_y = iy;
  r.width = bw;
  r.height = bh;
  r.font_size = size;
  // A scrolling paragraph gets its own size as the minimum, leaving no room to shrink.
  r.min_font_size = scroll ? size : min_size;
  r.shrink_step = step;
  r.align = align;
  r.scroll = (uint32_t)scroll;
  r.scroll_y = scroll_y;
  r.line_height = line_height;
  r.tracking = tracking;
  r.max_lines = (uint32_t)max_lines;
  return 1;
}

// Fills plan->runs and points the request at that array inside the plan, so the plan must outlive
// any use of the request. Absent or empty runs give a null pointer and count 0.
int qu_runs(const cJSON *component, const char *text, QuorlParagraphPlan *plan) {
  if (plan == nullptr) return 0;
  plan->request.runs = nullptr;
  plan->request.run_count = 0;
  const cJSON *runs = quorl_ui_member(component, "runs");
  if (runs == nullptr) return 1;
  // The cap is checked before the loop, which writes one slot of plan->runs per run without a
  // further test.
  if (text == nullptr || !cJSON_IsArray(runs) || cJSON_GetArraySize(runs) > (int)QUORL_PARAGRAPH_RUNS_MAX) return 0;
  const double length = (double)std::strlen(text);
  uint32_t count = 0;
  for (const cJSON *run = runs->child; run != nullptr; run = run->next) {
    int n = cJSON_GetArraySize(run);
    if (!cJSON_IsArray(run) || (n != 3 && n != 4)) return 0;
    const cJSON *a = run->child, *b = a->next, *f = b->next;
    if (!cJSON_IsNumber(a) || !cJSON_IsNumber(b) || !cJSON_IsNumber(f)) return 0;
    double start = a->valuedouble, end = b->valuedouble, flags = f->valuedouble;
    if (!whole(start) || !whole(end) || !whole(flags) || start < 0 || !(start < end) || end > length ||
        flags < 0 || flags > 15)
      return 0;
    uint32_t bits = (uint32_t)flags;
    if (n == 4) {
      const cJSON *colour = f->next;
      int channels = cJSON_GetArraySize(colour);
      if (!cJSON_IsArray(colour) || (channels != 3 && channels != 4)) return 0;
      double v[4];
      int i = 0;
      for (const cJSON *c = colour->child; c != nullptr; c = c->next, i++) {
        if (!cJSON_IsNumber(c)) return 0;
        v[i] = c->valuedouble;
      }
      for (i = 0; i < 3; i++)
        if (!finite_in(v[i], 0, 1)) return 0;
      // Red, green and blue go into the top three bytes, above the style flags of at most 15.
      // [1,0.5,0] becomes 255, 128 and 0, that is 0xFF800000, before the flags and QUORL_RUN_COLOR
      // are added.
      bits |= QUORL_RUN_COLOR | (uint32_t)std::round(v[0] * 255) << 24 | (uint32_t)std::round(v[1] * 255) << 16 |
              (uint32_t)std::round(v[2] * 255) << 8;
    }
    plan->runs[count++] = {(uint32_t)start, (uint32_t)end, bits};
  }
  plan->request.runs = count > 0 ? plan->runs : nullptr;
  plan->request.run_count = count;
  return 1;
}

// Accepts a caret with optional composing and selection, or a selection alone, which hides the
// caret. With none of the three the request stays as it was.
int qu_editing(const cJSON *component, const char *text, QuorlParagraphRequest *request) {
  if (request == nullptr) return 0;
  const cJSON *caret = quorl_ui_member(component, "caret");
  const cJSON *composing = quorl_ui_member(component, "composing");
  const cJSON *selection = quorl_ui_member(component, "selection");
  if (caret == nullptr && composing == nullptr && selection == nullptr) return 1;
  if (text == nullptr) return 0;
  if (caret != nullptr) {
    uint32_t at = 0;
    if (!cJSON_IsNumber(caret) || !qu_text_boundary(text, &at, caret->valuedouble)) return 0;
    request->editing = 1;
    request->caret = at;
    if (composing != nullptr) {
      uint32_t start = 0, end = 0;
      // The caret may sit on either end: composing [2,5] takes a caret from 2 to 5 and refuses 6.
      if (!boundary_pair(composing, text, &start, &end) || start > end || start > at || at > end) return 0;
      request->composing_start = start;
      request->composing_end = end;
    }
  } else {
    if (composing != nullptr || selection == nullptr) return 0;
    request->editing = 1;
    request->caret_hidden = 1;
  }
  if (selection != nullptr) {
    uint32_t start = 0, end = 0;
    // Equal ends are accepted as an empty selection.
    if (!boundary_pair(selection, text, &start, &end) || end < start) return 0;
    request->selection_start = start;
    request->selection_end = end;
  }
  return 1;
}

int quorl_ui_paragraph_check(void *, const cJSON *component, char *err) {
  static const char kParagraph[] =
      "paragraph takes align with minFontSize and shrinkStep, or scroll with scrollY, lineHeight 0.5..4 times "
      "the size and tracking -0.5..0.5 ems, and lays out within the raster at its density (4096 pixels a side)";
  static const char kEditing[] =
      "caret is a byte offset landing on a character boundary, composing is [start,end] on boundaries with the "
      "caret inside it, and a selection [start,end] on boundaries runs forward";
  static const char kRuns[] =
      "runs is a list of [start,end,flags] or [start,end,flags,[r,g,b]]: byte ranges within the text, start "
      "before end, flags 1 bold, 2 italic, 4 code, 8 strike, a colour 0..1";
  YNKTextDesign design;
  if (!component_design(component, &design, err)) {
    // The parser's own message, if any, is kept, so the caller must pass err in as an empty
    // string.
    if (err != nullptr && err[0] == '\0') quorl_message_fail(err, "%s", kParagraph);
    return 0;
  }
  QuorlParagraphPlan *plan = static_cast<QuorlParagraphPlan *>(std::malloc(sizeof(QuorlParagraphPlan)));
  if (plan == nullptr) return quorl_message_fail(err, "%s", kParagraph);
  const char *text = quorl_ui_str(component, "text");
  const char *problem = nullptr;
  // The order matters twice: the request step clears what the later steps fill in, and the first
  // failing step chooses the message.
  if (!qu_paragraph_request(quorl_ui_member(component, "paragraph"), component, &design, plan,
                            quorl_ui_num(component, "width"), quorl_ui_num(component, "height")))
    problem = kParagraph;
  else if (!qu_editing(component, text, &plan->request))
    problem = kEditing;
  else if (!qu_runs(component, text, plan))
    problem = kRuns;
  std::free(plan);
  if (problem != nullptr) return quorl_message_fail(err, "%s", problem);
  return 1;
}

int quorl_ui_paragraph_content(const cJSON *component, double *height, double width) {
  MemoHash h;
  // Without a key the height is still measured, just not looked up or stored.
  int keyed = height != nullptr && memo_key(component, 1, &h, width);
  if (keyed && memo_find(h, height)) return 1;
  const cJSON *paragraph = quorl_ui_member(component, "paragraph");
  const char *text = quorl_ui_str(component, "text");
  // A scrolling paragraph is refused, so it has no content height to lay out with.
  if (paragraph_height == nullptr || !cJSON_IsObject(paragraph) || cJSON_IsTrue(quorl_ui_member(paragraph, "scroll")) ||
      height == nullptr || text == nullptr)
    return 0;
  YNKTextDesign design;
  if (!component_design(component, &design, nullptr)) return 0;
  QuorlParagraphPlan *plan = static_cast<QuorlParagraphPlan *>(std::calloc(1, sizeof(QuorlParagraphPlan)));
  if (plan == nullptr) return 0;
  double measured = 0;
  int ok = qu_paragraph_request(paragraph, component, &design, plan, width, kProbeHeight) &&
           qu_runs(component, text, plan) &&
           paragraph_height(text, design.font_key, &design, &plan->request, &measured) && std::isfinite(measured) &&
           measured > 0;
  // Read before the plan is freed; calloc makes it 0 if the request was refused. The result rounds
  // the text height up and adds both insets: 41.2 with an inset of 6 gives 42 + 12 = 54. Failures
  // are not stored and are tried again next time.
  double inset_y = plan->inset_y;
  std::free(plan);
  if (!ok) return 0;
  *height = std::ceil(measured) + 2 * inset_y;
  if (keyed) memo_store(h, *height);
  return 1;
}

int quorl_ui_paragraph_natural_width(const cJSON *component, double *width, double available) {
  if (!(available >= 1) || width == nullptr) return 0;
  MemoHash h;
  int keyed = memo_key(component, 2, &h, available);
  if (keyed && memo_find(h, width)) return 1;
  double full = 0;
  if (!quorl_ui_paragraph_content(component, &full, available)) return 0;
  // hi is at every step a width whose height does not exceed the full one, starting from available
  // itself. The result adds 2 percent and 2 points to hi, rounds up and caps at available: 100.3
  // becomes 104.306, then 105.
  double lo = 1, hi = available;
  if (available - 1 > 0.5) {
    for (uint32_t i = 0; i < kNaturalSteps && hi - lo > 0.5; i++) {
      // A failed measure, such as a width the insets use up, counts as too narrow and raises lo.
      // Each trial goes through the content memo under its own width.
      double mid = (lo + hi) / 2, at = 0;
      if (quorl_ui_paragraph_content(component, &at, mid) && at <= full) hi = mid;
      else lo = mid;
    }
  }
  *width = std::fmin(available, std::ceil(hi * 1.02 + 2));
  if (keyed) memo_store(h, *width);
  return 1;
}
