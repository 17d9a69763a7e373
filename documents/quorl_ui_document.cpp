// Plain UI document checks: reading, host keys, the head and each component, in the renderer's
// order and with its messages.
#include "documents/quorl_ui_document.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "common/quorl_message.h"
#include "documents/quorl_ui_document_json.h"
#include "documents/quorl_ui_links.h"

// The count is fixed in the header. If it were raised without a new name here, the spare entry
// would be null and quorl_ui_component_key_known would hand it to strcmp. The lookup is linear, so
// the alphabetical order is for readers.
const char *const quorl_ui_component_keys[QUORL_UI_COMPONENT_KEY_COUNT] = {
    "align",        "backdrops",     "blend",        "brush",         "caret",
    "checked",      "clipPath",      "composing",    "contentInset",  "current",
    "cursor",       "d",             "document",     "enabled",       "field",
    "fillPattern",  "fillStyle",     "fillStyleRef", "fit",           "ghost",
    "height",       "hidden",        "href",         "inset",         "labelMode",
    "labelStyle",   "labelStyleRef", "layout",       "locked",        "max",
    "maximum",      "min",           "name",         "newTab",        "paragraph",
    "params",       "passive",       "radius",       "rotationDegrees", "rotationOrigin",
    "runs",         "selection",     "src",          "states",        "slice",
    "step",         "style",         "styleRef",     "text",          "textStyle",
    "textStyleRef", "trackStyle",    "trackStyleRef", "type",         "value",
    "viewBox",      "width",         "x",            "y",
};

namespace {

const char kInvalidDocument[] = "Invalid UI document";
const char kGeneric[] = "invalid or cannot render";
const char kClipPath[] =
    "clipPath is an SVG path of absolute M, L, Q, C and Z, each contour closed by Z, in its viewBox";

// The reason goes in as an argument rather than as the format, so a percent sign in it is printed
// as it stands. The checks return this result as their failure value.
int fail(char *err, const char *reason) { return quorl_message_fail(err, "%s", reason); }

bool has(const cJSON *object, const char *key) { return quorl_ui_member(object, key) != nullptr; }

bool is_type(const char *type, const char *name) { return std::strcmp(type, name) == 0; }

// The size is tested first, so a longer or shorter array fails even when its members are numbers.
bool four_numbers(const cJSON *value) {
  if (!cJSON_IsArray(value) || cJSON_GetArraySize(value) != 4) return false;
  for (const cJSON *c = value->child; c; c = c->next) {
    if (!cJSON_IsNumber(c)) return false;
  }
  return true;
}

// Runs one hook; its failure leaves the hook's reason, else the generic one.
int run_hook(int ok, char *err) {
  // Callers empty err before they call the hook; that is how an err still empty afterwards shows
  // that the hook gave no reason.
  if (ok) return 1;
  if (err && !err[0]) fail(err, kGeneric);
  return 0;
}

// The style must be present even without hooks; its content is judged by the design hook alone.
int check_design(const cJSON *component, const QuorlUiCheckHooks *hooks, char *err) {
  const cJSON *style = quorl_ui_member(component, "style");
  if (!style) return fail(err, "needs a \"style\", a text-art design");
  if (!hooks || !hooks->design) return 1;
  if (err) err[0] = 0;
  return run_hook(hooks->design(hooks->context, style, err), err);
}

int check_box(const cJSON *component, double doc_width, double doc_height, char *err) {
  const char *type = quorl_ui_str(component, "type");
  double x = quorl_ui_num(component, "x");
  double y = quorl_ui_num(component, "y");
  double w = quorl_ui_num(component, "width");
  double h = quorl_ui_num(component, "height");
  if (!type || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h) ||
      w < 1 || h < 1) {
    return fail(err, "needs a type and a box of at least 1x1 inside the canvas");
  }
  // The largest overhang on the four sides, negative when the box lies inside. A 50 by 20 box at
  // -2,5 in a 100 by 40 document gives 2 on the left and -15 for the far sides, so past is 2. Up
  // to QUORL_UI_OVERHANG is tolerated.
  double past = std::fmax(-std::fmin(x, y), std::fmax(x + w - doc_width, y + h - doc_height));
  if (past > QUORL_UI_OVERHANG) {
    return quorl_message_fail(err,
                              "its box %g,%g %gx%g lies %.2f points past the %gx%g document; a "
                              "component lies inside its document",
                              x, y, w, h, past, doc_width, doc_height);
  }
  return 1;
}

int check_turn_and_flags(const cJSON *component, char *err) {
  const cJSON *degrees = quorl_ui_member(component, "rotationDegrees");
  if (degrees && (!cJSON_IsNumber(degrees) || !std::isfinite(degrees->valuedouble) ||
                  std::fabs(degrees->valuedouble) > 360)) {
    return fail(err, "rotationDegrees is a finite number from -360 to 360");
  }
  const cJSON *origin = quorl_ui_member(component, "rotationOrigin");
  if (origin) {
    // The size test comes first, so the second child is known to exist when it is read.
    if (!cJSON_IsArray(origin) || cJSON_GetArraySize(origin) != 2 ||
        !cJSON_IsNumber(origin->child) || !cJSON_IsNumber(origin->child->next)) {
      return fail(err, "rotationOrigin is two numbers");
    }
    for (const cJSON *c = origin->child; c; c = c->next) {
      if (!std::isfinite(c->valuedouble) || c->valuedouble < 0 || c->valuedouble > 1) {
        return fail(err, "rotationOrigin is two numbers 0..1, fractions of the box");
      }
    }
  }
  // A flag that is present must be a boolean, so 0, 1 and "true" are refused. This runs before the
  // hidden shortcut in quorl_ui_component_check, which depends on that value.
  for (const char *flag : {"hidden", "locked", "enabled"}) {
    if (has(component, flag) && !quorl_ui_is_bool(component, flag)) {
      return fail(err, "hidden, locked and enabled are booleans");
    }
  }
  return 1;
}

int check_blend_and_fit(const cJSON *component, const char *type, char *err) {
  const cJSON *blend = quorl_ui_member(component, "blend");
  if (blend) {
    bool known = false;
    if (cJSON_IsString(blend)) {
      for (const char *name : {"normal", "multiply", "screen", "add"}) {
        known = known || std::strcmp(blend->valuestring, name) == 0;
      }
    }
    if (!known) return fail(err, "blend is \"normal\", \"multiply\", \"screen\" or \"add\"");
  }
  // Other types are refused for having the key, whatever its value. On an image the value is
  // judged in check_image.
  if (has(component, "fit") && !is_type(type, "image")) {
    return fail(err, "fit is \"contain\" or \"cover\", on an image");
  }
  return 1;
}

// The nested document must have exactly the size of its box, so no scaling is involved, and must
// hold no groups. That second rule also bounds the recursion through quorl_ui_document_check to
// one level.
int check_group(const cJSON *component, const QuorlUiCheckHooks *hooks, char *err) {
  const cJSON *document = quorl_ui_member(component, "document");
  const cJSON *components = quorl_ui_member(document, "components");
  if (cJSON_IsArray(components)) {
    for (const cJSON *c = components->child; c; c = c->next) {
      const char *type = quorl_ui_str(c, "type");
      // A nested component without a type gets the same refusal as a nested group.
      if (!type || is_type(type, "group") || is_type(type, "component")) {
        return fail(err, "a group's document holds typed components, not groups or template "
                         "placements");
      }
    }
  }
  if (quorl_ui_num(document, "width") != quorl_ui_num(component, "width") ||
      quorl_ui_num(document, "height") != quorl_ui_num(component, "height")) {
    return fail(err, "a group's document must be exactly the size of its box");
  }
  // The nested document goes through the whole check as its own text, as the renderer renders it.
  char *text = cJSON_PrintUnformatted(document);
  // Printing fails when memory runs out, which is reported in generic words because the document
  // itself is not at fault.
  if (!text) return fail(err, kGeneric);
  // The nested check writes its own "Component 0 (name): reason" into err, and the outer check
  // then puts the group's number and name before it, so the message shows the way down.
  int ok = quorl_ui_document_check(text, std::strlen(text), hooks, err);
  cJSON_free(text);
  return ok;
}

int check_image(const cJSON *component, char *err) {
  if (!quorl_ui_str(component, "src")) return fail(err, "image needs src");
  // A sliced image is stretched over its whole box, which leaves no free room in which align could
  // move it.
  if (has(component, "slice") && has(component, "align")) {
    return fail(err, "a sliced image fills its box, so align has nothing to place");
  }
  // The renderer judges the fit when it places the picture; nothing here depends on the picture.
  const char *fit = quorl_ui_str(component, "fit");
  if (fit && std::strcmp(fit, "contain") != 0 && std::strcmp(fit, "cover") != 0) {
    return fail(err, "fit is \"contain\" or \"cover\", on an image");
  }
  return 1;
}

int check_text(const cJSON *component, const QuorlUiCheckHooks *hooks, char *err) {
  if (!check_design(component, hooks, err)) return 0;
  const char *text = quorl_ui_str(component, "text");
  if (!text) return fail(err, "text needs a string");
  size_t length = std::strlen(text);
  // With a caret an empty string is accepted here, but the caret then needs a paragraph, which is
  // tested further down.
  if (length == 0 && !has(component, "caret")) {
    return fail(err, "text cannot be empty; a component with no ink is refused, and only a caret "
                     "counts as ink in an empty one");
  }
  const cJSON *paragraph = quorl_ui_member(component, "paragraph");
  bool scrolling = cJSON_IsObject(paragraph) && cJSON_IsTrue(quorl_ui_member(paragraph, "scroll"));
  // Lengths are in UTF-8 bytes, not characters. A Han character commonly takes three, hence 1024 /
  // 3, about 341, in the message.
  if (!scrolling && length > QUORL_UI_TEXT_MAX) {
    return fail(err, "text is over 1024 bytes, which is about 341 Han characters");
  }
  if (scrolling && length > QUORL_UI_SCROLL_TEXT_MAX) {
    return fail(err, "scrolling text is over 16384 bytes, which is about 5461 Han characters");
  }
  if (!paragraph) {
    // The three keys place marks between clusters of a laid out paragraph, so they are refused on
    // a single line.
    if (has(component, "caret") || has(component, "composing") || has(component, "selection")) {
      return fail(err, "caret and composing need a paragraph; a single line reports no cluster "
                       "positions to place them at");
    }
    return 1;
  }
  if (!cJSON_IsObject(paragraph)) return fail(err, "paragraph must be an object");
  // The hook receives the whole component rather than the paragraph alone, so it can look at the
  // text and the marks too.
  if (!hooks || !hooks->paragraph) return 1;
  if (err) err[0] = 0;
  return run_hook(hooks->paragraph(hooks->context, component, err), err);
}

// Shared by panels, buttons and progress; only progress needs a value as well.
int check_panel(const cJSON *component, const char *type, const QuorlUiCheckHooks *hooks,
                char *err) {
  if (!check_design(component, hooks, err)) return 0;
  if (!has(component, "radius")) {
    return fail(err, "a panel needs \"radius\": 0 for square corners, up to half the shorter side");
  }
  double radius = quorl_ui_num(component, "radius");
  double shorter = std::fmin(quorl_ui_num(component, "width"), quorl_ui_num(component, "height"));
  // check_box has already held both sides to finite numbers of at least 1, so the limit is usable:
  // a 40 by 20 box allows a radius up to 10.
  if (!std::isfinite(radius) || radius < 0 || radius > shorter / 2) {
    return fail(err, "radius is 0 to half the shorter side");
  }
  if (is_type(type, "progress")) {
    double value = quorl_ui_num(component, "value");
    if (!std::isfinite(value) || value < 0 || value > 1) return fail(err, "value is 0 to 1");
  }
  return 1;
}

// The viewBox and d are tested before the svg_path hook runs, so the hook can count on four
// numbers and a string.
int check_svg_path(const cJSON *component, const QuorlUiCheckHooks *hooks, char *err) {
  if (!check_design(component, hooks, err)) return 0;
  if (!four_numbers(quorl_ui_member(component, "viewBox"))) {
    return fail(err, "viewBox is [x, y, width, height]");
  }
  if (!quorl_ui_str(component, "d")) {
    return fail(err, "an svgPath's path is its \"d\": absolute M, L, H, V, Q, C, A and Z");
  }
  if (hooks && hooks->svg_path) {
    if (err) err[0] = 0;
    if (!run_hook(hooks->svg_path(hooks->context, component, err), err)) return 0;
  }
  const cJSON *clip = quorl_ui_member(component, "clipPath");
  if (!clip) return 1;
  if (!cJSON_IsString(clip)) return fail(err, kClipPath);
  if (!hooks || !hooks->clip_path) return 1;
  if (err) err[0] = 0;
  // run_hook is not used here because an empty reason, or one that starts with "a path is", is
  // replaced by the sentence that names clipPath. Any other reason from the hook stays.
  if (hooks->clip_path(hooks->context, component, err)) return 1;
  if (!err) return 0;
  if (!err[0] || std::strncmp(err, "a path is", 9) == 0) return fail(err, kClipPath);
  return 0;
}

// Covers the design and the shape of the viewBox; the path and the stroke settings are left to the
// brush hook.
int check_brush(const cJSON *component, const QuorlUiCheckHooks *hooks, char *err) {
  if (!check_design(component, hooks, err)) return 0;
  if (!four_numbers(quorl_ui_member(component, "viewBox"))) {
    return fail(err, "a brush's viewBox is [x, y, width, height]");
  }
  if (!hooks || !hooks->brush) return 1;
  if (err) err[0] = 0;
  return run_hook(hooks->brush(hooks->context, component, err), err);
}

}  // namespace

// The comparison is exact and case-sensitive, and null counts as unknown.
int quorl_ui_component_key_known(const char *key) {
  if (!key) return 0;
  for (const char *known : quorl_ui_component_keys) {
    if (std::strcmp(known, key) == 0) return 1;
  }
  return 0;
}

// The caller owns the returned tree and releases it with cJSON_Delete; null means the text was
// refused.
cJSON *quorl_ui_document_read(const char *text, size_t length) {
  return quorl_ui_json_read(text, length, QUORL_UI_DOCUMENT_MAX);
}

int quorl_ui_document_host_keys(const cJSON *root, const char *text, size_t length, char *err) {
  // Without a backslash the keys can only be written plainly, so their bytes must be there.
  if (text && !std::memchr(text, '\\', length)) {
    bool present = false;
    for (const char *key : {"\"href\"", "\"newTab\"", "\"cursor\"", "\"ghost\""}) {
      present = present || memmem(text, length, key, std::strlen(key)) != nullptr;
    }
    if (!present) return 1;
  }
  const cJSON *components = quorl_ui_member(root, "components");
  if (!cJSON_IsArray(components)) return 1;
  int index = 0;
  for (const cJSON *c = components->child; c; c = c->next, index++) {
    const char *refusal = quorl_ui_host_keys_refused(c);
    const char *type = quorl_ui_str(c, "type");
    // Looks one level into a group, which is as deep as groups may go. A refusal found inside is
    // reported under the index and name of the group.
    if (!refusal && type && is_type(type, "group")) {
      const cJSON *inner = quorl_ui_member(quorl_ui_member(c, "document"), "components");
      if (cJSON_IsArray(inner)) {
        for (const cJSON *n = inner->child; n && !refusal; n = n->next) {
          refusal = quorl_ui_host_keys_refused(n);
        }
      }
    }
    if (refusal) {
      const char *name = quorl_ui_str(c, "name");
      // The name appears only when there is one: "component 2 (logo): reason" or "component 2:
      // reason". Counting starts at 0.
      quorl_message_cut(err, "component %d%s%s%s: %s", index, name ? " (" : "", name ? name : "",
                        name ? ")" : "", refusal);
      return 0;
    }
  }
  return 1;
}

// Success promises that components is an array, which quorl_ui_document_check relies on when it
// walks the list. The outputs are optional and are written only on success.
int quorl_ui_document_head(const cJSON *root, double *width, double *height) {
  const cJSON *version = quorl_ui_member(root, "version");
  double w = quorl_ui_num(root, "width");
  double h = quorl_ui_num(root, "height");
  // The version must be the number 1; the string "1" is refused.
  if (!cJSON_IsNumber(version) || version->valuedouble != 1) return 0;
  if (!std::isfinite(w) || !std::isfinite(h) || w < 1 || h < 1) return 0;
  if (!cJSON_IsArray(quorl_ui_member(root, "components"))) return 0;
  if (width) *width = w;
  if (height) *height = h;
  return 1;
}

// The order matters: check_box establishes that there is a type, which the string comparisons
// below need, and the flags are known to be booleans before hidden is read.
int quorl_ui_component_check(const cJSON *component, double width, double height,
                             const QuorlUiCheckHooks *hooks, char *err) {
  if (!check_box(component, width, height, err)) return 0;
  if (!check_turn_and_flags(component, err)) return 0;
  // A hidden component needs only a valid box, turn and flags. The rest, even an unknown type, is
  // not examined.
  if (cJSON_IsTrue(quorl_ui_member(component, "hidden"))) return 1;
  const char *type = quorl_ui_str(component, "type");
  if (!check_blend_and_fit(component, type, err)) return 0;
  if (is_type(type, "group")) return check_group(component, hooks, err);
  if (is_type(type, "image")) return check_image(component, err);
  if (is_type(type, "text")) return check_text(component, hooks, err);
  if (is_type(type, "panel") || is_type(type, "button") || is_type(type, "progress")) {
    return check_panel(component, type, hooks, err);
  }
  if (is_type(type, "svgPath")) return check_svg_path(component, hooks, err);
  if (is_type(type, "brush")) return check_brush(component, hooks, err);
  // These two types have no checks of their own here, so without their hook they pass. The
  // progress bar's hook also gets the document size.
  if (is_type(type, "spectralField") || is_type(type, "progressBar")) {
    if (!hooks) return 1;
    if (err) err[0] = 0;
    if (is_type(type, "spectralField")) {
      return !hooks->spectral_field ||
             run_hook(hooks->spectral_field(hooks->context, component, err), err);
    }
    return !hooks->progress_bar ||
           run_hook(hooks->progress_bar(hooks->context, component, width, height, err), err);
  }
  return fail(err, "unknown component type");
}

int quorl_ui_component_message(char *err, int index, const cJSON *component, const char *reason) {
  if (!err) return 0;
  char copy[QUORL_MESSAGE_SIZE];
  // The reason is copied before err is written, so a reason that lies in err itself is not
  // overwritten while it is being read. An empty or null reason becomes the generic one.
  quorl_message_fail(copy, "%s", reason && reason[0] ? reason : kGeneric);
  const char *name = quorl_ui_str(component, "name");
  return quorl_message_cut(err, "Component %d (%s): %s", index, name ? name : "unnamed", copy);
}

// err starts out with the general refusal, so a text that cannot be read needs no message of its
// own, and it is emptied again on success. The tests run in a fixed order, scroll, host keys,
// head, components, and the first refusal is the one reported.
int quorl_ui_document_check(const char *text, size_t length, const QuorlUiCheckHooks *hooks,
                            char *err) {
  fail(err, kInvalidDocument);
  cJSON *root = quorl_ui_document_read(text, length);
  if (!root) return 0;
  int ok = 1;
  const cJSON *scroll = quorl_ui_member(root, "scroll");
  double width = 0;
  double height = 0;
  // A scroll design is judged only when the hook for it is set; otherwise it is passed over.
  if (scroll && hooks && hooks->scroll && !hooks->scroll(hooks->context, scroll)) {
    ok = fail(err, "Invalid scroll design");
  } else if (!quorl_ui_document_host_keys(root, text, length, err)) {
    ok = 0;
  } else if (!quorl_ui_document_head(root, &width, &height)) {
    ok = fail(err, kInvalidDocument);
  } else {
    const cJSON *components = quorl_ui_member(root, "components");
    int index = 0;
    char reason[QUORL_MESSAGE_SIZE];
    for (const cJSON *c = components->child; c && ok; c = c->next, index++) {
      // Cleared for each component, so an empty reason after a failure means none was given and
      // the generic wording applies.
      reason[0] = 0;
      if (!quorl_ui_component_check(c, width, height, hooks, reason)) {
        // The result becomes ok, which ends the loop, so the message names the first component
        // that failed.
        ok = quorl_ui_component_message(err, index, c, reason);
      }
    }
  }
  // Every path after a successful read comes through here, so the tree is released whatever the
  // verdict.
  cJSON_Delete(root);
  if (ok && err) err[0] = 0;
  return ok;
}
