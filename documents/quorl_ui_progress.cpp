// Progress bars: the rules of a "progressBar", its three-layer document and the entries for hosts
// that draw a bar layer by layer.
#include "documents/quorl_ui_progress.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "common/quorl_locale.h"
#include "common/quorl_message.h"
#include "documents/quorl_ui_document.h"
#include "documents/quorl_ui_document_json.h"

namespace {

// Draws a progress bar by rewriting it as a small document of a panel, a progress fill and a text
// label, which the ordinary document renderer then paints. qu_progress_bar checks the rules,
// builds that document, prints it to text and renders it, for the whole bar or a single layer. The
// layer entry reads a one-bar document and goes through the same path, while the metrics and fill
// entries only report the fill's box and pattern to a host that composes the bar itself. No state
// is kept between calls, and each entry frees the tree it parsed.
const char kLayer[] = "Invalid progress layer";

// The reason travels as an argument, never as the format, so a percent sign in it would be printed
// as it stands.
int fail(char *err, const char *reason) { return quorl_message_fail(err, "%s", reason); }

// An absent inset is 4 points. One that is not a number becomes NAN, which the callers' isfinite
// tests refuse, so a wrong type is not mistaken for the default.
double inset_of(const cJSON *bar) {
  const cJSON *inset = quorl_ui_member(bar, "inset");
  return inset ? (cJSON_IsNumber(inset) ? inset->valuedouble : NAN) : 4;
}

// Returns the object it was given, so creating and placing a component fit in one expression.
cJSON *box(cJSON *object, double x, double y, double w, double h) {
  cJSON_AddNumberToObject(object, "x", x);
  cJSON_AddNumberToObject(object, "y", y);
  cJSON_AddNumberToObject(object, "width", w);
  cJSON_AddNumberToObject(object, "height", h);
  return object;
}

// The document a bar is drawn as; null when memory runs out.
cJSON *bar_document(const cJSON *bar, int layer, double canvas_w, double canvas_h) {
  // Expects a bar that has passed qu_progress_rules. A negative layer builds the whole bar; 0, 1
  // and 2 build only the track, the fill or the label.
  const double current = quorl_ui_num(bar, "current"), maximum = quorl_ui_num(bar, "maximum");
  // A maximum of 0 stands for a bar with nothing left to gain: it is drawn full and labelled MAX,
  // and the division is avoided.
  const double fraction = maximum > 0 ? current / maximum : 1;
  const char *mode = quorl_ui_str(bar, "labelMode");
  char label[96];
  if (maximum == 0) {
    std::strcpy(label, "MAX");
  } else if (mode && std::strcmp(mode, "percent") == 0) {
    quorl_snprintf_c(label, sizeof label, "%.0f%%", fraction * 100);
  } else {
    // Without a labelMode this fraction form is used. 30 of 120 reads "30 / 120", or "25%" in
    // percent mode. Ten significant digits are kept, so 1e12 prints as 1e+12.
    quorl_snprintf_c(label, sizeof label, "%.10g / %.10g", current, maximum);
  }
  const double x = quorl_ui_num(bar, "x"), y = quorl_ui_num(bar, "y");
  const double w = quorl_ui_num(bar, "width"), h = quorl_ui_num(bar, "height");
  const double r = quorl_ui_num(bar, "radius"), inset = inset_of(bar);
  cJSON *doc = cJSON_CreateObject();
  cJSON_AddNumberToObject(doc, "version", 1);
  cJSON_AddNumberToObject(doc, "width", canvas_w);
  cJSON_AddNumberToObject(doc, "height", canvas_h);
  cJSON *list = cJSON_AddArrayToObject(doc, "components");
  // The components are added in painting order: track, then fill, then label on top.
  if (layer < 0 || layer == 0) {
    cJSON *track = box(cJSON_CreateObject(), x, y, w, h);
    cJSON_AddStringToObject(track, "type", "panel");
    // Styles are duplicated because the new document frees its children on deletion, while the
    // originals still belong to the caller's tree.
    cJSON_AddItemToObject(track, "style", cJSON_Duplicate(quorl_ui_member(bar, "trackStyle"), 1));
    cJSON_AddNumberToObject(track, "radius", r);
    cJSON_AddItemToArray(list, track);
  }
  if (layer < 0 || layer == 1) {
    cJSON *fill = box(cJSON_CreateObject(), x + inset, y + inset, w - 2 * inset, h - 2 * inset);
    cJSON_AddStringToObject(fill, "type", "progress");
    cJSON_AddItemToObject(fill, "style", cJSON_Duplicate(quorl_ui_member(bar, "fillStyle"), 1));
    // Taking the inset off the radius keeps the fill's corners parallel to the track's: 10 with an
    // inset of 4 gives 6. An inset beyond the radius gives square corners.
    cJSON_AddNumberToObject(fill, "radius", std::fmax(r - inset, 0));
    // The fill as a single layer is drawn at full length whatever the current value, and without
    // its pattern; the host gets the pattern through quorl_ui_progress_fill.
    cJSON_AddNumberToObject(fill, "value", layer == 1 ? 1 : fraction);
    const cJSON *pattern = quorl_ui_member(bar, "fillPattern");
    if (pattern && layer < 0) cJSON_AddItemToObject(fill, "fillPattern", cJSON_Duplicate(pattern, 1));
    cJSON_AddItemToArray(list, fill);
  }
  // With labelMode "none", asking for layer 2 gives a document without components, not an error.
  if ((layer < 0 || layer == 2) && !(mode && std::strcmp(mode, "none") == 0)) {
    cJSON *text = box(cJSON_CreateObject(), x + inset, y + inset, w - 2 * inset, h - 2 * inset);
    cJSON_AddStringToObject(text, "type", "text");
    cJSON_AddItemToObject(text, "style", cJSON_Duplicate(quorl_ui_member(bar, "textStyle"), 1));
    cJSON_AddStringToObject(text, "text", label);
    cJSON_AddItemToArray(list, text);
  }
  return doc;
}

// The one-bar document rules of the layer entries; the bar in *bar. max_side bounds each side in
// pixels at scale (or in points with scale 1).
int one_bar(const cJSON *root, double max_side, double scale, const cJSON **bar, double *W, double *H) {
  // The outputs are written only on success, and *bar points into root, so it is valid until root
  // is deleted.
  const cJSON *version = quorl_ui_member(root, "version");
  if (!cJSON_IsNumber(version) || version->valuedouble != 1) return 0;
  const cJSON *list = quorl_ui_member(root, "components");
  if (!cJSON_IsArray(list) || cJSON_GetArraySize(list) != 1) return 0;
  const cJSON *b = list->child;
  const char *type = quorl_ui_str(b, "type");
  if (!type || std::strcmp(type, "progressBar") != 0) return 0;
  const double w = quorl_ui_num(root, "width"), h = quorl_ui_num(root, "height");
  // The limit applies to the scaled size: a 300-point side at scale 3 counts as 900 pixels.
  if (!std::isfinite(w) || !std::isfinite(h) || w < 1 || h < 1 || scale * w > max_side || scale * h > max_side)
    return 0;
  const double bx = quorl_ui_num(b, "x"), by = quorl_ui_num(b, "y");
  const double bw = quorl_ui_num(b, "width"), bh = quorl_ui_num(b, "height");
  // The bar has to lie wholly inside the canvas. The negated comparisons also refuse a size that
  // is not a number.
  if (!std::isfinite(bx) || !std::isfinite(by) || !(bx >= 0) || !(by >= 0) || !(bw >= 1) || !(bh >= 1) ||
      !(bx + bw <= w) || !(by + bh <= h))
    return 0;
  *bar = b;
  *W = w;
  *H = h;
  return 1;
}

}  // namespace

// The values are proved finite before they are compared with each other, and the radius and inset
// before they are used for drawing. The first broken rule gives the message. The canvas size plays
// no part here.
int qu_progress_rules(const cJSON *bar, double width, double height, char *err) {
  (void)width;
  (void)height;
  const double current = quorl_ui_num(bar, "current"), maximum = quorl_ui_num(bar, "maximum");
  for (double v : {current, maximum}) {
    if (!std::isfinite(v) || v < 0 || v > QUORL_PROGRESS_VALUE_MAX)
      return fail(err, "a progressBar needs current and maximum, each 0 to 1e12");
  }
  if (maximum > 0 && current > maximum) return fail(err, "current is at most maximum");
  if (maximum == 0 && current != 0) return fail(err, "current is 0 when maximum is 0");
  const double shorter = std::fmin(quorl_ui_num(bar, "width"), quorl_ui_num(bar, "height"));
  // A missing radius is caught apart from a bad one so that its message can explain the choice.
  if (!quorl_ui_member(bar, "radius"))
    return fail(err, "a progressBar needs \"radius\": 0 for square corners, up to half the shorter side");
  const double r = quorl_ui_num(bar, "radius");
  if (!std::isfinite(r) || r < 0 || r > shorter / 2) return fail(err, "radius is 0 to half the shorter side");
  const double inset = inset_of(bar);
  // This keeps the fill box larger than nothing: a 200 x 20 bar takes an inset below 10. A bar
  // whose width and height are both missing is refused here too, as the comparison is then false.
  if (!std::isfinite(inset) || inset < 0 || !(2 * inset < shorter))
    return fail(err, "inset is at least 0, and twice it below the shorter side");
  const cJSON *mode = quorl_ui_member(bar, "labelMode");
  if (mode && (!cJSON_IsString(mode) || (std::strcmp(mode->valuestring, "fraction") != 0 &&
                                         std::strcmp(mode->valuestring, "percent") != 0 &&
                                         std::strcmp(mode->valuestring, "none") != 0)))
    return fail(err, "labelMode is \"fraction\", \"percent\" or \"none\"");
  // The three designs are required even when labelMode hides the text or only one layer is drawn.
  // Their contents are not looked into here.
  for (const char *key : {"trackStyle", "fillStyle", "textStyle"}) {
    if (!cJSON_IsObject(quorl_ui_member(bar, key)))
      return fail(err, "a progressBar needs trackStyle, fillStyle and textStyle designs");
  }
  return 1;
}

// The built document contains only panel, progress and text components, never another progressBar,
// so rendering it does not lead back here.
int qu_progress_bar(const cJSON *bar, int layer, QuorlTextRasterHook raster, QuorlImage *out, char *err,
                    double canvas_width, double canvas_height, double scale) {
  if (!qu_progress_rules(bar, canvas_width, canvas_height, err)) return 0;
  cJSON *doc = bar_document(bar, layer, canvas_width, canvas_height);
  char *text = doc ? cJSON_PrintUnformatted(doc) : nullptr;
  cJSON_Delete(doc);
  if (!text) return fail(err, "invalid or cannot render");
  int ok = quorl_ui_render_assets(text, std::strlen(text), raster, out, err, scale, nullptr, nullptr);
  cJSON_free(text);
  return ok;
}

int quorl_ui_progress_layer(const char *document, size_t length, int layer, QuorlTextRasterHook raster,
                            QuorlImage *out, char *err, double scale) {
  if (!out || !err) return 0;
  *out = QuorlImage{nullptr, 0, 0, 0};
  // The message is set in advance, so the refusals up to and including one_bar can return without
  // writing one.
  fail(err, kLayer);
  if (!raster || layer < 0 || layer > 2 || !std::isfinite(scale) || scale < 1 || scale > 3) return 0;
  cJSON *root = quorl_ui_document_read(document, length);
  if (!root) return 0;
  const cJSON *bar = nullptr;
  double W = 0, H = 0;
  int ok = one_bar(root, QUORL_PROGRESS_SIDE, scale, &bar, &W, &H);
  if (ok) {
    ok = qu_progress_bar(bar, layer, raster, out, err, W, H, scale);
    // A rendering that failed without a message still gets the general one.
    if (!ok && !err[0]) fail(err, kLayer);
  }
  cJSON_Delete(root);
  return ok;
}

// Checks only the layout, not the values or styles. A 200 x 20 bar at (10, 10) with an inset of 4
// reports a fill box at (14, 14) of 192 x 12. *out is untouched on failure.
int quorl_ui_progress_metrics(const char *document, size_t length, QuorlProgressMetrics *out) {
  if (!out) return 0;
  cJSON *root = quorl_ui_document_read(document, length);
  if (!root) return 0;
  const cJSON *bar = nullptr;
  double W = 0, H = 0;
  int ok = one_bar(root, QUORL_PROGRESS_SIDE, 1, &bar, &W, &H);
  if (ok) {
    const double inset = inset_of(bar);
    const double w = quorl_ui_num(bar, "width"), h = quorl_ui_num(bar, "height");
    ok = std::isfinite(inset) && inset >= 0 && 2 * inset < std::fmin(w, h);
    if (ok) {
      *out = QuorlProgressMetrics{W, H, quorl_ui_num(bar, "x") + inset, quorl_ui_num(bar, "y") + inset,
                                  w - 2 * inset, h - 2 * inset};
    }
  }
  cJSON_Delete(root);
  return ok;
}

// Looser than the other entries: the first component must be a progressBar, but version, sizes and
// the number of components are not checked.
int quorl_ui_progress_fill(const char *document, size_t length, QuorlFill *out) {
  if (!out) return 0;
  cJSON *root = quorl_ui_document_read(document, length);
  if (!root) return 0;
  const cJSON *list = quorl_ui_member(root, "components");
  const cJSON *bar = cJSON_IsArray(list) ? list->child : nullptr;
  const char *type = quorl_ui_str(bar, "type");
  int ok = type && std::strcmp(type, "progressBar") == 0;
  if (ok) {
    const cJSON *pattern = quorl_ui_member(bar, "fillPattern");
    if (!pattern) {
      // The record's defaults: an empty pattern object parses to them; only enabled is cleared.
      QuorlFill fill;
      // Parsed into a local record so that *out is not touched if this fails.
      ok = quorl_fill_parse("{}", 2, &fill);
      if (ok) {
        fill.enabled = 0;
        *out = fill;
      }
    } else {
      char *text = cJSON_PrintUnformatted(pattern);
      // A failed print leaves text null and skips the parser; cJSON_free accepts the null.
      ok = text && quorl_fill_parse(text, std::strlen(text), out);
      cJSON_free(text);
    }
  }
  cJSON_Delete(root);
  return ok;
}

// Another name for quorl_ui_progress_fill with the same answers, including a record with enabled
// cleared when the bar has no pattern.
int quorl_ui_progress_stripes(const char *document, size_t length, QuorlFill *out) {
  return quorl_ui_progress_fill(document, length, out);
}
