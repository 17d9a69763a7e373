// The paragraph request of a named text component, through the resolver and the paragraph
// bridge. The plan is static: the request's runs alias it until the next call.
#include "documents/quorl_ui_paragraph_request.h"

#include <cjson/cJSON.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "documents/quorl_ui_document_json.h"
#include "documents/quorl_ui_paragraph.h"
#include "documents/quorl_ui_resolve.h"
#include "text/ynk_text_design_json.h"

namespace {

const char kInvalid[] = "Invalid UI document";

QuorlParagraphPlan plan;

// The first component whose "name" is the string name; null when none.
const cJSON *named_component(const cJSON *root, const char *name) {
  const cJSON *components = quorl_ui_member(root, "components");
  if (!cJSON_IsArray(components)) return nullptr;
  for (const cJSON *c = components->child; c != nullptr; c = c->next) {
    const char *own = quorl_ui_str(c, "name");
    if (own != nullptr && std::strcmp(own, name) == 0) return c;
  }
  return nullptr;
}

// Steps after the resolve: the component, its design and its plan. 1 with the request filled.
int fill(const cJSON *root, const char *name, QuorlParagraphRequest *out, double *x, double *y,
         YNKTextDesign *design_out, char *err) {
  const cJSON *c = named_component(root, name);
  if (c == nullptr) return quorl_message_fail(err, "no component named %s", name);
  const char *type = quorl_ui_str(c, "type");
  const cJSON *paragraph = quorl_ui_member(c, "paragraph");
  if (type == nullptr || std::strcmp(type, "text") != 0 || !cJSON_IsObject(paragraph))
    return quorl_message_fail(err, "%s is not a text component with a paragraph", name);

  // A missing style leaves the resolver's (empty) message.
  const cJSON *style = quorl_ui_member(c, "style");
  if (style == nullptr) return 0;
  char *style_json = cJSON_PrintUnformatted(style);
  if (style_json == nullptr) return quorl_message_fail(err, "%s", kInvalid);
  YNKTextDesign design;
  int parsed = ynk_text_design_parse(style_json, std::strlen(style_json), &design, err, QUORL_MESSAGE_SIZE, 1);
  cJSON_free(style_json);
  if (!parsed) return 0;

  std::memset(&plan, 0, sizeof plan);
  const char *text = quorl_ui_str(c, "text");
  if (!qu_paragraph_request(paragraph, c, &design, &plan, quorl_ui_num(c, "width"), quorl_ui_num(c, "height")))
    return quorl_message_fail(err, "%s has a paragraph this document cannot lay out", name);
  if (!qu_runs(c, text, &plan))
    return quorl_message_fail(err, "%s has runs that are not [start,end,flags] within its text", name);
  if (!qu_editing(c, text, &plan.request))
    return quorl_message_fail(err, "%s has a caret or composing run that is not on a boundary", name);

  *out = plan.request;
  size_t key = strnlen(design.font_key, sizeof design.font_key);
  if (key > QUORL_PARAGRAPH_FONT_KEY_SIZE - 1) key = QUORL_PARAGRAPH_FONT_KEY_SIZE - 1;
  std::memcpy(out->font_key, design.font_key, key);
  out->font_key[key] = '\0';
  // The request carries the font key; the caller's design keeps its own.
  if (design_out != nullptr) std::memcpy(design_out, &design, offsetof(YNKTextDesign, font_key));
  if (x != nullptr) *x = quorl_ui_num(c, "x") + plan.inset_x;
  if (y != nullptr) *y = quorl_ui_num(c, "y") + plan.inset_y;
  err[0] = '\0';
  return 1;
}

}  // namespace

int quorl_ui_paragraph_request(const char *document, size_t length, const char *name,
                               QuorlTextRasterHook raster, QuorlParagraphRequest *out, double *x,
                               double *y, YNKTextDesign *design, char *err) {
  if (err == nullptr) return 0;
  quorl_message_fail(err, "%s", kInvalid);
  if (document == nullptr || length < 1 || length > QUORL_UI_REQUEST_DOCUMENT_MAX ||
      std::memchr(document, 0, length) != nullptr || out == nullptr || name == nullptr || raster == nullptr)
    return 0;
  char *resolved = quorl_ui_resolve(document, length, nullptr, raster, err);
  if (resolved == nullptr) return 0;
  cJSON *root = cJSON_Parse(resolved);
  std::free(resolved);
  if (root == nullptr) return quorl_message_fail(err, "%s", kInvalid);
  int ok = fill(root, name, out, x, y, design, err);
  cJSON_Delete(root);
  return ok;
}
