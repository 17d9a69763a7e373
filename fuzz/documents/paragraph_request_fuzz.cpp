// Fuzz target: arbitrary bytes read as a text component and turned into a paragraph request
// through the check hook and the plan functions. The check and its message must agree; a plan
// that fills must describe a box within its limits, runs within the text and editing offsets on
// character boundaries.
#include <cjson/cJSON.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "documents/quorl_ui_document_json.h"
#include "documents/quorl_ui_paragraph.h"
#include "text/ynk_text_design.h"

namespace {

bool boundary(const char *text, uint32_t at) {
  size_t n = std::strlen(text);
  return at <= n && (at == n || ((unsigned char)text[at] & 0xC0) != 0x80);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  cJSON *c = quorl_ui_json_read(reinterpret_cast<const char *>(data), size, 65536);
  if (c == nullptr) return 0;
  char err[256] = "";
  int ok = quorl_ui_paragraph_check(nullptr, c, err);
  if (ok != (err[0] == '\0') || strnlen(err, 256) == 256) __builtin_trap();
  static QuorlParagraphPlan plan;
  YNKTextDesign design = ynk_text_recipe(0, 16, 1);
  const char *text = quorl_ui_str(c, "text");
  if (qu_paragraph_request(quorl_ui_member(c, "paragraph"), c, &design, &plan, quorl_ui_num(c, "width"),
                           quorl_ui_num(c, "height"))) {
    const QuorlParagraphRequest &r = plan.request;
    if (!(r.width >= 1 && r.width <= 4096 && r.height >= 1 && r.height <= 4096) || r.max_lines > 1000 ||
        (r.min_font_size != 0 && r.min_font_size > r.font_size))
      __builtin_trap();
    if (text != nullptr && qu_runs(c, text, &plan)) {
      for (uint32_t i = 0; i < plan.request.run_count; i++)
        if (plan.runs[i].start >= plan.runs[i].end || plan.runs[i].end > std::strlen(text)) __builtin_trap();
    }
    if (text != nullptr && qu_editing(c, text, &plan.request)) {
      bool selected = r.selection_start < r.selection_end;
      if (r.editing && ((!r.caret_hidden && !boundary(text, r.caret)) || r.selection_end < r.selection_start ||
                        (selected && (!boundary(text, r.selection_start) || !boundary(text, r.selection_end)))))
        __builtin_trap();
    }
  }
  cJSON_Delete(c);
  return 0;
}
