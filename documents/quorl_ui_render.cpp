// The document renderer: one body shared by the picture and parts entries. It reads and checks
// the document, resolves an authoring one once, then checks and draws each component by type
// into the placer (the canvas or the part list).
#include "documents/quorl_ui_render.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <initializer_list>

#include "common/quorl_message.h"
#include "documents/quorl_ui_document_json.h"
#include "documents/quorl_ui_fill.h"
#include "documents/quorl_ui_paragraph.h"
#include "documents/quorl_ui_progress.h"
#include "documents/quorl_ui_render_internal.h"
#include "documents/quorl_ui_resolve.h"
#include "documents/quorl_ui_scroll.h"
#include "documents/quorl_ui_shapes_internal.h"
#include "text/ynk_art_compose.h"
#include "text/ynk_text_design_json.h"
#include "text/ynk_text_ink.h"


namespace {

// The fallback messages: body() starts with kInvalid, so a failure that writes nothing more
// specific still leaves a reason, and kGeneric stands in for a component's failure that has no
// better one.
const char kInvalid[] = "Invalid UI document";
const char kGeneric[] = "invalid or cannot render";
const char kClipPath[] =
    "clipPath is an SVG path of absolute M, L, Q, C and Z, each contour closed by Z, in its viewBox";

const char kNoParagraph[] = "paragraph needs a host that lays one out; this host supplied none";

// These two limits only fill in the refusal text of shape_output(). The decision is made by
// ynk_text_composed_fits(), so changing a number here changes the wording and not what is
// accepted.
constexpr unsigned kShapeSide = 4096;           // a composed shape's side, pixels
constexpr double kShapeMpx = 4;                 // a composed shape's pixels, Mpx

// The reason goes in as an argument to "%s" and not as the format, so a percent sign in a message
// prints as it is. The result is the 0 that callers return as their own failure.
int fail(char *err, const char *reason) { return quorl_message_fail(err, "%s", reason); }

// A null type compares as false, so callers can pass the result of quorl_ui_str() for an absent
// key, as the blend lookup in components() does.
bool is(const char *type, const char *name) { return type && std::strcmp(type, name) == 0; }

// One render call: the hooks, the outputs and the mode.
struct Call {
  // Exactly one output is set: picture by picture_entry(), parts and count by parts_entry(). A
  // null picture is how body() tells that it is in parts mode.
  QuorlUiHooks hooks;
  QuorlImage *picture;  // picture mode
  QuorlUiPart **parts;  // parts mode
  size_t *count;
  uint32_t *canvas_width, *canvas_height;
  // Component indexes to draw, read only when use_only is set. With use_only set and only_count 0,
  // nothing is drawn.
  const int32_t *only;
  size_t only_count;
  int use_only;
  char *err;
  double scale;
  int resolve;  // 0 for the re-entry with a resolved text
};

// ---- Check hooks ------------------------------------------------------------------------------

int hook_scroll(void *, const cJSON *scroll) { return qu_scroll_design(scroll, nullptr); }

// The context is the scale pointer that render_checks() stored, and a missing one means scale 1.
// The parsed design is thrown away: this only finds out whether it parses, and drawing parses it
// again.
int hook_design(void *context, const cJSON *style, char *err) {
  const double *scale = static_cast<const double *>(context);
  YNKTextDesign design;
  return qu_design(style, "style", scale ? *scale : 1, &design, err);
}

// Draws the path in member (in the component's viewBox, at its box size) into a scratch mask,
// so the check refuses exactly what drawing would.
int check_path_member(const cJSON *component, const char *member, char *err) {
  // The mask is made at one pixel per point, whatever scale the document is later drawn at.
  double vb[4];
  qu_four(quorl_ui_member(component, "viewBox"), vb);
  double w = std::ceil(quorl_ui_num(component, "width")), h = std::ceil(quorl_ui_num(component, "height"));
  // Written as a negated condition so that a NaN size fails too. It also keeps the product within
  // the canvas limit before it becomes an allocation size.
  if (!(w >= 1 && h >= 1 && w * h <= QUORL_UI_CANVAS_PIXELS)) return fail(err, kGeneric);
  uint8_t *mask = static_cast<uint8_t *>(malloc((size_t)(w * h)));
  if (!mask) return fail(err, kGeneric);
  const char *why = nullptr;
  int ok = qu_svg_mask_why(quorl_ui_str(component, member), vb, (uint32_t)w, (uint32_t)h, mask, &why);
  free(mask);
  if (!ok) fail(err, why ? why : kGeneric);
  return ok;
}

int hook_svg_path(void *, const cJSON *component, char *err) { return check_path_member(component, "d", err); }

int hook_clip_path(void *, const cJSON *component, char *err) {
  return check_path_member(component, "clipPath", err);
}

int hook_brush(void *, const cJSON *component, char *err) {
  char buffer[QUORL_MESSAGE_SIZE];
  const char *why = qu_brush_why(component, buffer);
  if (why) return fail(err, why);
  return 1;
}

// Renders the field at 1 by 1 pixel and drops the picture, so the ranges accepted here are those
// of the drawing code itself and no second list of them has to be kept in step.
int hook_spectral(void *, const cJSON *component, char *err) {
  QuorlImage probe = {nullptr, 0, 0, 0};
  if (!qu_spectral_field(quorl_ui_member(component, "field"), 1, 1, &probe)) {
    return fail(err, "field is {\"basisWidth\", \"basisHeight\", \"terms\", \"gain\", \"softness\"} "
                     "within their ranges");
  }
  ynk_text_image_free(&probe);
  return 1;
}

int hook_progress(void *, const cJSON *component, double width, double height, char *err) {
  return qu_progress_rules(component, width, height, err);
}

// The renderer's own checks: the ones it does not make again while drawing.
QuorlUiCheckHooks render_checks(double *scale) {
  // svg_path and clip_path stay null here because shape_mask() meets the same refusals when it
  // builds the real mask. quorl_ui_render_check_hooks() fills them in for callers that check
  // without drawing.
  QuorlUiCheckHooks h = {};
  // The hooks keep this pointer and not the number, so the double has to outlive every use of the
  // returned struct.
  h.context = scale;
  h.scroll = hook_scroll;
  h.design = hook_design;
  h.brush = hook_brush;
  h.spectral_field = hook_spectral;
  h.progress_bar = hook_progress;
  h.paragraph = quorl_ui_paragraph_check;
  return h;
}

// ---- Resolution -------------------------------------------------------------------------------

bool holds_reference(const cJSON *node) {
  // Walks the siblings in a loop and recurses only into children, so the recursion depth follows
  // the nesting of the document and not the length of its arrays.
  for (; node; node = node->next) {
    if (node->string && (std::strcmp(node->string, "colorRef") == 0 || std::strcmp(node->string, "valueRef") == 0))
      return true;
    // A string value equal to a reference key counts as well, which matches the byte search in
    // needs_resolution(): that one cannot tell a key from a value either. A false hit only costs a
    // needless resolution.
    if (cJSON_IsString(node) &&
        (std::strcmp(node->valuestring, "colorRef") == 0 || std::strcmp(node->valuestring, "valueRef") == 0))
      return true;
    if (node->child && holds_reference(node->child)) return true;
  }
  return false;
}

// Whether the document uses an authoring feature. The reference keys are found by their bytes;
// with a backslash in the text a key may be written with escapes, so the parsed tree decides.
bool needs_resolution(const cJSON *root, const char *text, size_t length) {
  // The presence of one of these root keys is enough, whatever its value.
  for (const char *key : {"themes", "theme", "templates", "palette", "styles", "preview"}) {
    if (quorl_ui_member(root, key)) return true;
  }
  if (std::memchr(text, '\\', length)) {
    if (holds_reference(root->child)) return true;
  } else {
    for (const char *key : {"\"colorRef\"", "\"valueRef\""}) {
      if (memmem(text, length, key, std::strlen(key))) return true;
    }
  }
  const cJSON *components = quorl_ui_member(root, "components");
  // A missing or malformed list is not reported here. Answering false sends the document on to the
  // ordinary checks in body().
  if (!cJSON_IsArray(components)) return false;
  for (const cJSON *c = components->child; c; c = c->next) {
    const char *type = quorl_ui_str(c, "type");
    // These three types need resolving even when they use none of the keys below, since
    // draw_component() has no branch of its own for them.
    if (is(type, "checkbox") || is(type, "toggle") || is(type, "slider")) return true;
    for (const char *key : {"layout", "states", "styleRef", "trackStyleRef", "fillStyleRef", "textStyleRef",
                            "labelStyleRef"}) {
      if (quorl_ui_member(c, key)) return true;
    }
  }
  return false;
}

// ---- Shapes -----------------------------------------------------------------------------------

// The rounded box coverage of a panel, button or progress shape. Pixels a whole pixel inside
// the straight edges and within the fill are fully covered, so they skip the distance.
int rounded_mask(uint8_t *mask, uint32_t bw, uint32_t bh, double width, double height, double r, double value,
                 double scale) {
  // The horizontal distance and the fill depend only on the column, so they are worked out once
  // and reused for each row.
  double *dx = static_cast<double *>(malloc(sizeof(double) * bw));
  double *fill = static_cast<double *>(malloc(sizeof(double) * bw));
  if (!dx || !fill) {
    free(dx);
    free(fill);
    return 0;
  }
  for (uint32_t j = 0; j < bw; j++) {
    // Distance of the pixel's centre, in points, past the line where the corner arc begins. With
    // width 10, radius 2 and scale 1, column 0 has its centre at 0.5 and gives 2 - 5 + 4.5 = 1.5.
    dx[j] = r - width / 2 + std::fabs((j + 0.5) / scale - width / 2);
    // Share of the column that lies left of the fill's edge. With width 10, value 0.55 and scale 1
    // the edge is at 5.5, so columns 0 to 4 get 1, column 5 gets 0.5 and the rest get 0.
    fill[j] = std::fmin(std::fmax(scale * width * value - j, 0), 1);
  }
  // For a radius of at least one pixel the limit is 0, where the distance is already -r or less.
  // For a smaller radius it moves inward, down to -1 / scale for square corners, so that the
  // softened edge pixels still take the full calculation.
  const double inner = std::fmin(0, r - 1 / scale);
  for (uint32_t i = 0; i < bh; i++) {
    const double dy = r - height / 2 + std::fabs((i + 0.5) / scale - height / 2);
    uint8_t *row = mask + (size_t)i * bw;
    for (uint32_t j = 0; j < bw; j++) {
      if (dy <= inner && dx[j] <= inner && fill[j] == 1) {
        row[j] = 255;
        continue;
      }
      // Signed distance to the rounded outline, negative inside. In a 10 by 10 box with radius 2
      // at scale 1, the corner pixel has dx and dy of 1.5, so d is hypot(1.5, 1.5) - 2, about
      // 0.12.
      const double d = std::fmin(std::fmax(dx[j], dy), 0) + std::hypot(std::fmax(dx[j], 0), std::fmax(dy, 0)) - r;
      // Turns the distance into an edge one pixel wide, centred on the outline. The corner pixel
      // with d of 0.12 gets a coverage of 0.38, stored as 97 when the fill is 1.
      const double c = std::fmin(std::fmax(0.5 - scale * d, 0), 1);
      row[j] = (uint8_t)std::lround(fill[j] * c * 255);
    }
  }
  free(dx);
  free(fill);
  return 1;
}

// True when the design comes down to its top and bottom colours, which is all that a QuShapeBlock
// without ink carries. A design feature that changes the look has to be tested here too, or panels
// using it would lose it in parts mode.
bool plain_fill(const YNKTextDesign &d) {
  const YNKArtStyle &s = d.style;
  return d.weight == 0 && s.outline == 0 && s.blur == 0 && s.gradient_count == 0 && s.edge.a == 0 &&
         s.shadow.a == 0 && s.gradient_type == 0 && !d.jelly.enabled && !d.inner_shadow.enabled &&
         !d.inner_band.enabled && !d.warp.enabled && !d.outer_glow.enabled && !d.extrusion.enabled &&
         !d.curve.enabled && d.rounding_radius == 0 && d.width_scale == 1 &&
         (d.height_scale == 0 || d.height_scale == 1);
}

void color4(float out[4], const YNKColor &c) {
  out[0] = (float)c.r;
  out[1] = (float)c.g;
  out[2] = (float)c.b;
  out[3] = (float)c.a;
}

// Multiplies the colour channels of the picture by the fill pattern sampled at each pixel's
// point; (px, py) is the box origin within the picture.
void tint(QuorlImage *picture, const QuorlFill &fill, int64_t px, int64_t py, double scale) {
  for (uint32_t i = 0; i < picture->height; i++) {
    uint8_t *row = picture->pixels + (size_t)i * picture->stride;
    // Points are measured from the box's corner and not the picture's, so the pattern stays put
    // when effects grow the picture. Pixels in the margin left of or above the box sample negative
    // coordinates.
    double y = ((double)i - (double)py + 0.5) / scale;
    for (uint32_t j = 0; j < picture->width; j++) {
      double v = quorl_fill_sample(&fill, ((double)j - (double)px + 0.5) / scale, y);
      if (v == 0) continue;
      for (int k = 0; k < 3; k++) {
        double c = row[4 * j + k];
        // Blends between leaving the channel alone and multiplying it by the pattern colour. With
        // v 0.5, colour 0 and channel 200 the result is 0.5 * 200 = 100. Alpha is not touched.
        row[4 * j + k] = (uint8_t)std::lround((1 - v + v * fill.color[k]) * c);
      }
    }
  }
}

// What drawing one component needs besides the component.
struct Draw {
  // The call and the placer are shared by all components of one render and outlive this struct,
  // which components() builds afresh for each component.
  Call *call;
  QuPlacer *placer;
  const cJSON *c;
  const char *type;
  // The box as the document gives it, in points. Everything below down to the rotation origin is
  // in canvas pixels, apart from the angle, which is in degrees.
  double x, y, w, h, scale;
  int64_t X, Y;
  uint32_t bw, bh;
  double rotation, origin_x, origin_y;
  // Points at the buffer in components(), which puts the component's index and name of the failure
  // around it through quorl_ui_component_message().
  char *reason;
};

// The key names the member that holds the design and is also the name used in error messages. The
// label is fitted into the whole box of the component and turned about the same origin as the
// shape beneath it.
int draw_label(Draw &d, const char *key) {
  YNKTextDesign design;
  if (!qu_design(quorl_ui_member(d.c, key), key, d.scale, &design, d.reason)) return 0;
  QuorlImage line = {nullptr, 0, 0, 0};
  const char *text = quorl_ui_str(d.c, "text");
  if (!d.call->hooks.raster(text, design.font_key, &design, &line)) return fail(d.reason, kGeneric);
  int ok = qu_place_in_box(d.placer, d.c, &line, d.x, d.y, d.w, d.h, d.scale, ynk_text_effect_pad(&design), 0,
                           d.rotation, d.origin_x, d.origin_y, d.reason);
  ynk_text_image_free(&line);
  return ok;
}

// The shape's coverage mask; 0 with the reason.
int shape_mask(Draw &d, uint8_t *mask) {
  if (is(d.type, "panel") || is(d.type, "button") || is(d.type, "progress")) {
    // Only a progress shape is cut at its value. Panels and buttons pass 1, which leaves the whole
    // width filled.
    double value = is(d.type, "progress") ? quorl_ui_num(d.c, "value") : 1;
    if (rounded_mask(mask, d.bw, d.bh, d.w, d.h, quorl_ui_num(d.c, "radius"), value, d.scale)) return 1;
    return fail(d.reason, kGeneric);
  }
  double vb[4];
  // Panels, buttons and progress shapes have already returned, so a viewBox is needed only by
  // brushes and paths.
  if (!qu_four(quorl_ui_member(d.c, "viewBox"), vb)) return fail(d.reason, kGeneric);
  if (is(d.type, "brush")) {
    std::memset(mask, 0, (size_t)d.bw * d.bh);
    const char *why = nullptr;
    if (qu_brush_mask_at(d.c, d.bw, d.bh, mask, &why, d.scale)) return 1;
    char buffer[QUORL_MESSAGE_SIZE];
    // The settings are examined only after the stroke has failed. A fault in them is the more
    // useful message, so it goes before the reason from the mask, and the fixed sentence is the
    // last resort.
    const char *settings = qu_brush_why(d.c, buffer);
    return fail(d.reason, settings ? settings : why ? why : "the brush stroke cannot be drawn in its box");
  }
  const char *why = nullptr;
  if (!qu_svg_mask_why(quorl_ui_str(d.c, "d"), vb, d.bw, d.bh, mask, &why)) return fail(d.reason, why ? why : kGeneric);
  const char *clip = quorl_ui_str(d.c, "clipPath");
  if (!clip) return 1;
  // The clip is drawn as a mask of its own, in the same viewBox and at the same size, so the two
  // can be multiplied pixel by pixel.
  uint8_t *second = static_cast<uint8_t *>(malloc((size_t)d.bw * d.bh));
  if (!second) return fail(d.reason, kGeneric);
  why = nullptr;
  if (!qu_svg_mask_why(clip, vb, d.bw, d.bh, second, &why)) {
    free(second);
    // A reason that begins this way states the general rule for a path. It is replaced with the
    // message that names clipPath, so the reader does not look for the mistake in "d".
    if (!why || std::strncmp(why, "a path is", 9) == 0) return fail(d.reason, kClipPath);
    return fail(d.reason, why);
  }
  // Adding 127 before the division rounds to the nearest value: 200 and 128 give 25727 / 255 =
  // 100. A clip of 255 keeps the mask as it is and a clip of 0 clears it.
  for (size_t k = 0, n = (size_t)d.bw * d.bh; k < n; k++) mask[k] = (uint8_t)((mask[k] * second[k] + 127) / 255);
  free(second);
  return 1;
}

// Tries the lightest output first: a plain block, a block with ink, a coverage mask with ink, and
// last a composed picture. The first three exist only in parts mode and only when the host asked
// for them; a picture render always composes.
int shape_output(Draw &d) {
  YNKTextDesign design;
  if (!qu_design(quorl_ui_member(d.c, "style"), "style", d.scale, &design, d.reason)) return 0;
  const bool parts = d.placer->target == nullptr;
  const bool unturned = d.rotation == 0;
  const bool pattern = quorl_ui_member(d.c, "fillPattern") != nullptr;
  const bool panel = is(d.type, "panel");
  const double r = quorl_ui_num(d.c, "radius");
  // A block has no fields for an angle or a pattern, so a rotated or patterned panel has to take
  // one of the later ways.
  if (parts && d.placer->shapes && panel && unturned && !pattern) {
    QuShapeBlock block = {1, (float)(d.scale * d.w), (float)(d.scale * d.h), 0, {}, {}};
    block.radius = (float)(d.scale * r);
    if (plain_fill(design)) {
      color4(block.top, design.style.top);
      color4(block.bottom, design.style.bottom);
      place_shape(d.placer, d.X, d.Y, &block, nullptr);
      return 1;
    }
    YNKTextDesign box = design;
    // The changed width_scale applies to this attempt only. A panel that falls through is still
    // drawn with the untouched design.
    box.width_scale = 1;
    YNKTextInk ink;
    if (d.placer->inked_boxes && ynk_text_ink_box(&box, d.bw, d.bh, &ink)) {
      color4(block.top, ink.colors[0]);
      // The last colour stop becomes the bottom colour: three stops give index 2. Testing
      // stop_count first keeps a count of 0 from going down to -1.
      color4(block.bottom, ink.colors[ink.stop_count ? ink.stop_count - 1 : 0]);
      place_shape(d.placer, d.X, d.Y, &block, &ink);
      return 1;
    }
  }
  uint8_t *mask = static_cast<uint8_t *>(malloc((size_t)d.bw * d.bh));
  if (!mask) return fail(d.reason, kGeneric);
  if (!shape_mask(d, mask)) {
    free(mask);
    return 0;
  }
  bool inked = false;
  // Stops at the first covered pixel, so only an empty mask is read to its end.
  for (size_t k = 0, n = (size_t)d.bw * d.bh; k < n && !inked; k++) inked = mask[k] != 0;
  QuorlImage m = {mask, d.bw, d.bh, d.bw};
  YNKTextInk ink;
  // A turned shape can leave as ink only if the host keeps the rotation for itself. An empty mask
  // is kept out so that it reaches the early return below and produces no part.
  if (parts && d.placer->inked_boxes && inked && (unturned || d.placer->keep_rotation) && !pattern &&
      ynk_text_ink(&m, &design, &ink)) {
    if (ink.blur_px > 0) {
      unsigned gw = 0, gh = 0;
      uint8_t *grown = ynk_text_ink_blurred(&m, ink.blur_px, &gw, &gh);
      free(mask);
      if (!grown) return fail(d.reason, kGeneric);
      // The mask has grown to gw by gh, and the pad of 3 * blur_px tells how far it reaches beyond
      // the box, 6 pixels for a blur of 2. X and Y remain the corner of the box itself.
      place_ink(d.placer, grown, gw, gh, 3 * ink.blur_px, &ink, d.X, d.Y, d.rotation, d.origin_x, d.origin_y);
      free(grown);
    } else {
      place_ink(d.placer, mask, d.bw, d.bh, 0, &ink, d.X, d.Y, d.rotation, d.origin_x, d.origin_y);
      free(mask);
    }
    return 1;
  }
  if (!inked) {  // nothing to compose: a shape without ink draws nothing
    free(mask);
    return 1;
  }
  int cw = 0, ch = 0;
  // The size is worked out before composing, so an oversized shape is refused with its numbers and
  // without allocating the picture.
  ynk_text_composed_size(d.bw, d.bh, &design, &cw, &ch);
  // The bare mask and the composed size each have to fit. The sign tests come before the casts,
  // since a negative int would turn into a huge unsigned value.
  if (!ynk_text_composed_fits(d.bw, d.bh) || cw <= 0 || ch <= 0 || !ynk_text_composed_fits((unsigned)cw, (unsigned)ch)) {
    free(mask);
    return quorl_message_cut(d.reason,
                             "at scale %g this %s is %ux%u pixels with its effects (%.1f Mpx), and a shape "
                             "is at most %u a side and %.0f Mpx: split it into smaller components",
                             d.scale, d.type, (unsigned)(cw > 0 ? cw : 0), (unsigned)(ch > 0 ? ch : 0),
                             (double)cw * (double)ch / 1048576.0, kShapeSide, kShapeMpx);
  }
  QuorlImage out = {nullptr, 0, 0, 0};
  int composed = ynk_text_compose(&m, &design, &out);
  free(mask);
  if (!composed) return fail(d.reason, kGeneric);
  QuorlFill fill = {};
  const cJSON *fp = quorl_ui_member(d.c, "fillPattern");
  if (fp) {
    // The fill parser reads text, so the member is printed back to JSON first. A failed print
    // leaves text null, which the test on the next line turns into the same refusal.
    char *text = cJSON_PrintUnformatted(fp);
    int ok = text && quorl_fill_parse(text, std::strlen(text), &fill);
    cJSON_free(text);
    if (!ok) {
      ynk_text_image_free(&out);
      return fail(d.reason, "fillPattern is a stripes, checkerboard or solid pattern within its ranges");
    }
  }
  // The growth of each axis is centred on the box on its own.
  const int64_t px = ((int64_t)out.width - (int64_t)d.bw) / 2;
  const int64_t py = ((int64_t)out.height - (int64_t)d.bh) / 2;
  if (fill.enabled) tint(&out, fill, px, py, d.scale);
  place(d.placer, &out, d.X - px, d.Y - py, d.rotation, d.origin_x, d.origin_y);
  ynk_text_image_free(&out);
  return 1;
}

// A shape, then a button's label over it.
int draw_shape(Draw &d) {
  if (!shape_output(d)) return 0;
  if (is(d.type, "button") && quorl_ui_str(d.c, "text")) {
    // A button without a labelStyle has its text drawn in the design of its box.
    return draw_label(d, quorl_ui_member(d.c, "labelStyle") ? "labelStyle" : "style");
  }
  return 1;
}

// Recognises space, tab, the no-break space (C2 A0) and the ideographic space (E3 80 80) in UTF-8.
// The comparisons stop at the first mismatch, so a sequence cut short by the terminator is not
// read past. An empty string is blank; a line break is not.
bool blank(const char *text) {
  for (const unsigned char *p = (const unsigned char *)text; *p;) {
    if (*p == ' ' || *p == '\t') {
      p++;
    } else if (p[0] == 0xC2 && p[1] == 0xA0) {
      p += 2;
    } else if (p[0] == 0xE3 && p[1] == 0x80 && p[2] == 0x80) {
      p += 3;
    } else {
      return false;
    }
  }
  return true;
}

int draw_paragraph(Draw &d, const cJSON *paragraph) {
  // Tested before the design and the layout request, so a host that cannot lay paragraphs out gets
  // this reason first.
  if (!d.call->hooks.paragraph) return fail(d.reason, kNoParagraph);
  YNKTextDesign design;
  if (!qu_design(quorl_ui_member(d.c, "style"), "style", d.scale, &design, d.reason)) return 0;
  const char *text = quorl_ui_str(d.c, "text");
  QuorlParagraphPlan plan;
  if (!qu_paragraph_request(paragraph, d.c, &design, &plan, d.w, d.h) || !qu_runs(d.c, text, &plan) ||
      !qu_editing(d.c, text, &plan.request)) {
    return fail(d.reason, kGeneric);
  }
  // The request carries its own copy of the font key, which the requests built above do not
  // receive from the design.
  std::memcpy(plan.request.font_key, design.font_key, sizeof plan.request.font_key);
  QuorlImage picture = {nullptr, 0, 0, 0};
  double ox = 0, oy = 0;
  char message[QUORL_MESSAGE_SIZE] = "";
  if (!d.call->hooks.paragraph(d.call->hooks.context, text, design.font_key, &design, &plan.request, &picture, &ox,
                               &oy, message, d.scale)) {
    // Freed on failure too, in case the hook allocated pixels before it gave up.
    ynk_text_image_free(&picture);
    if (message[0]) return quorl_message_fail(d.reason, "the host could not lay this paragraph out: %s", message);
    return fail(d.reason, "the host could not lay this paragraph out");
  }
  // The layout places the picture itself: no fitting, only its reported origin.
  if (picture.pixels && std::isfinite(ox) && std::isfinite(oy)) {
    // Rounding comes once, after all offsets are added in points. At scale 2, x 10, an inset of 4
    // and an origin of -0.5 give 2 * 13.5 = 27.
    place(d.placer, &picture, (int64_t)std::round(d.scale * (d.x + plan.inset_x + ox)),
          (int64_t)std::round(d.scale * (d.y + plan.inset_y + oy)), d.rotation, d.origin_x, d.origin_y);
  }
  ynk_text_image_free(&picture);
  return 1;
}

int draw_text(Draw &d) {
  const cJSON *paragraph = quorl_ui_member(d.c, "paragraph");
  if (paragraph) return draw_paragraph(d, paragraph);
  YNKTextDesign design;
  if (!qu_design(quorl_ui_member(d.c, "style"), "style", d.scale, &design, d.reason)) return 0;
  const char *text = quorl_ui_str(d.c, "text");
  // This comes after the design is parsed, so a bad style is refused even when there is no text to
  // show. The raster hook is not called for a blank line.
  if (!text || blank(text)) return 1;
  QuorlImage line = {nullptr, 0, 0, 0};
  if (!d.call->hooks.raster(text, design.font_key, &design, &line)) {
    ynk_text_image_free(&line);
    return fail(d.reason, "the host could not raster this line; it may be longer than the shaper or the text "
                          "raster (4096px a side, 4 Mpx) allows");
  }
  int ok = qu_place_in_box(d.placer, d.c, &line, d.x, d.y, d.w, d.h, d.scale, ynk_text_effect_pad(&design), 0,
                           d.rotation, d.origin_x, d.origin_y, d.reason);
  ynk_text_image_free(&line);
  return ok;
}

// Checks a picture that came from the host. The 4ull makes the row size 64-bit, and the pixel test
// stands last because it relies on the pointer, the size and the stride having passed.
bool valid_picture(const QuorlImage &p) {
  return p.pixels && p.width >= 1 && p.height >= 1 && p.width <= QUORL_UI_IMAGE_SIDE &&
         p.height <= QUORL_UI_IMAGE_SIDE && p.stride >= 4ull * p.width && qu_picture_premultiplied(&p);
}

int draw_image(Draw &d) {
  if (!d.call->hooks.image) return fail(d.reason, "image needs a host image loader; this host supplied none");
  QuorlImage source = {nullptr, 0, 0, 0};
  if (!d.call->hooks.image(d.call->hooks.context, quorl_ui_str(d.c, "src"), &source)) {
    ynk_text_image_free(&source);
    return fail(d.reason, "the host refused this src");
  }
  if (!valid_picture(source)) {
    ynk_text_image_free(&source);
    return fail(d.reason, kGeneric);
  }
  const cJSON *slice = quorl_ui_member(d.c, "slice");
  // With a slice, the picture is rebuilt at the box's pixel size and clipped here before placing.
  // Without one, qu_place_in_box() takes care of fitting it into the box.
  int ok;
  if (slice) {
    QuorlImage out = {nullptr, 0, 0, 0};
    ok = qu_nine_slice(&source, slice, d.bw, d.bh, &out, d.reason, d.scale) &&
         qu_clip(d.c, &out, 0, 0, d.reason, d.w, d.h, d.scale);
    if (ok) place(d.placer, &out, d.X, d.Y, d.rotation, d.origin_x, d.origin_y);
    ynk_text_image_free(&out);
  } else {
    ok = qu_place_in_box(d.placer, d.c, &source, d.x, d.y, d.w, d.h, d.scale, 0, 1, d.rotation, d.origin_x,
                         d.origin_y, d.reason);
  }
  ynk_text_image_free(&source);
  return ok;
}

int draw_spectral(Draw &d) {
  QuorlImage out = {nullptr, 0, 0, 0};
  if (!qu_spectral_field(quorl_ui_member(d.c, "field"), d.bw, d.bh, &out)) return fail(d.reason, kGeneric);
  int ok = qu_place_in_box(d.placer, d.c, &out, d.x, d.y, d.w, d.h, d.scale, 0, 0, d.rotation, d.origin_x,
                           d.origin_y, d.reason);
  ynk_text_image_free(&out);
  return ok;
}

// Prints the inner document back to text and renders it through the public entry, so it is
// checked, resolved and limited like a document of its own. In parts mode the whole group
// therefore becomes a single picture.
int draw_group(Draw &d) {
  char *text = cJSON_PrintUnformatted(quorl_ui_member(d.c, "document"));
  if (!text) return fail(d.reason, kGeneric);
  QuorlImage picture = {nullptr, 0, 0, 0};
  const QuorlUiHooks &h = d.call->hooks;
  int ok = quorl_ui_render_documents(text, std::strlen(text), h.raster, &picture, d.reason, d.scale, h.image,
                                     h.paragraph, h.context);
  cJSON_free(text);
  // The inner render was given d.reason as its error buffer, so the message is already there.
  if (!ok) return 0;
  const cJSON *backdrops = quorl_ui_member(d.c, "backdrops");
  if (backdrops) {
    char *json = cJSON_PrintUnformatted(backdrops);
    QuorlImage backed = {nullptr, 0, 0, 0};
    ok = json && quorl_ui_apply_backdrops(&picture, json, std::strlen(json), &backed, d.reason, d.scale);
    if (!json) fail(d.reason, kGeneric);
    cJSON_free(json);
    ynk_text_image_free(&picture);
    if (!ok) return 0;
    // Ownership moves to the new picture. The old one was freed above whether or not the backdrops
    // succeeded, so one free at the end is enough.
    picture = backed;
  }
  ok = qu_clip(d.c, &picture, 0, 0, d.reason, d.w, d.h, d.scale);
  if (ok) place(d.placer, &picture, d.X, d.Y, d.rotation, d.origin_x, d.origin_y);
  ynk_text_image_free(&picture);
  return ok;
}

int draw_progress_bar(Draw &d, double doc_w, double doc_h) {
  QuorlImage picture = {nullptr, 0, 0, 0};
  if (!qu_progress_bar(d.c, -1, d.call->hooks.raster, &picture, d.reason, doc_w, doc_h, d.scale)) return 0;
  // Only the drawn window of the document-sized picture is placed: the rest is transparent.
  // Alpha is tested two pixels at a time.
  uint32_t x0 = picture.width, y0 = picture.height, x1 = 0, y1 = 0;
  // Picks the alpha bytes of two neighbouring pixels, bytes 3 and 7 of the eight loaded, which
  // holds for little-endian byte order.
  const uint64_t alphas = 0xFF000000FF000000ull;
  for (uint32_t i = 0; i < picture.height; i++) {
    const uint8_t *row = picture.pixels + (size_t)i * picture.stride;
    uint32_t first = picture.width, last = 0;
    uint32_t j = 0;
    for (; j + 2 <= picture.width; j += 2) {
      uint64_t pair;
      std::memcpy(&pair, row + 4 * j, 8);
      if (!(pair & alphas)) continue;
      // At least one of the two pixels has alpha here. For a pair at column 6 with only the second
      // visible, k is 7 and last becomes 8, since last is one past the final visible column.
      const uint32_t k = row[4 * j + 3] ? j : j + 1;
      first = std::min(first, k);
      last = std::max(last, row[4 * j + 7] ? j + 2 : j + 1);
    }
    // The pair loop leaves one pixel over when the width is odd, and this handles it.
    if (j < picture.width && row[4 * j + 3]) {
      first = std::min(first, j);
      last = j + 1;
    }
    if (first >= last) continue;
    x0 = std::min(x0, first);
    x1 = std::max(x1, last);
    y0 = std::min(y0, i);
    y1 = i + 1;
  }
  if (x1 > x0 && y1 > y0) {
    // A view into the picture that keeps the original stride and owns nothing, so only the picture
    // is freed. As the picture covers the whole document, x0 and y0 are already canvas positions.
    QuorlImage window = {picture.pixels + (size_t)y0 * picture.stride + 4ull * x0, x1 - x0, y1 - y0, picture.stride};
    place(d.placer, &window, x0, y0, d.rotation, d.origin_x, d.origin_y);
  }
  ynk_text_image_free(&picture);
  return 1;
}

int draw_component(Draw &d, double doc_w, double doc_h) {
  if (is(d.type, "group")) return draw_group(d);
  if (is(d.type, "progressBar")) return draw_progress_bar(d, doc_w, doc_h);
  if (is(d.type, "spectralField")) return draw_spectral(d);
  if (is(d.type, "image")) return draw_image(d);
  if (is(d.type, "text")) return draw_text(d);
  // The remaining types go here. shape_mask() treats one that is not a panel, button, progress or
  // brush as a path in "d".
  return draw_shape(d);
}

bool listed(const Call &call, int index) {
  if (!call.use_only) return true;
  for (size_t k = 0; k < call.only_count; k++) {
    if (call.only[k] == index) return true;
  }
  return false;
}

// Declared ahead because body() and render_resolved() call each other.
int body(const char *text, size_t length, Call &call);

// Resolves the authoring document and renders the result once, without resolving it again: a
// resolved text may still hold the reference bytes (a string equal to a reference key).
int render_resolved(const char *text, size_t length, Call &call) {
  char *resolved = qu_resolve(text, length, call.hooks.raster, call.err);
  if (!resolved) return 0;
  // The copy keeps the same output and error pointers, so the second pass writes straight into the
  // caller's results. With resolve at 0 the recursion ends after one step.
  Call again = call;
  again.resolve = 0;
  int ok = body(resolved, std::strlen(resolved), again);
  free(resolved);
  return ok;
}

int components(const cJSON *root, Call &call, QuPlacer &placer, double W, double H) {
  double scale = call.scale;
  QuorlUiCheckHooks checks = render_checks(&scale);
  if (!call.hooks.paragraph) checks.paragraph = nullptr;  // refused when drawn, for want of a host
  const cJSON *list = quorl_ui_member(root, "components");
  int index = 0;
  char reason[QUORL_MESSAGE_SIZE];
  // The index counts positions in the components array, including those skipped or hidden, so it
  // agrees with the host's list and with the parts.
  for (const cJSON *c = list->child; c; c = c->next, index++) {
    // An unlisted component is not checked either, so a mistake in it does not fail a partial
    // render.
    if (!listed(call, index)) continue;
    reason[0] = 0;
    if (!quorl_ui_component_check(c, W, H, &checks, reason)) {
      // A paragraph without a host to lay it out is refused for that first, whatever its keys.
      if (!call.hooks.paragraph && is(quorl_ui_str(c, "type"), "text") && quorl_ui_member(c, "paragraph") &&
          std::strcmp(reason, "paragraph must be an object") == 0) {
        fail(reason, kNoParagraph);
      }
      return quorl_ui_component_message(call.err, index, c, reason);
    }
    // Comes after the check, so a hidden component still has to be valid.
    if (cJSON_IsTrue(quorl_ui_member(c, "hidden"))) continue;
    Draw d = {};
    d.call = &call;
    d.placer = &placer;
    d.c = c;
    d.type = quorl_ui_str(c, "type");
    d.x = quorl_ui_num(c, "x");
    d.y = quorl_ui_num(c, "y");
    d.w = quorl_ui_num(c, "width");
    d.h = quorl_ui_num(c, "height");
    d.scale = scale;
    // The corner is rounded but the size is rounded up, so a thin box keeps at least one pixel. At
    // scale 1.5, x 10.3 becomes 15 and a width of 10.3 becomes 16.
    d.X = (int64_t)std::round(scale * d.x);
    d.Y = (int64_t)std::round(scale * d.y);
    d.bw = (uint32_t)std::ceil(scale * d.w);
    d.bh = (uint32_t)std::ceil(scale * d.h);
    const cJSON *degrees = quorl_ui_member(c, "rotationDegrees");
    d.rotation = degrees ? degrees->valuedouble : 0;
    double ox = 0.5, oy = 0.5;
    const cJSON *origin = quorl_ui_member(c, "rotationOrigin");
    if (origin) {
      // Reads two array entries without testing them, so it depends on the component check above
      // to refuse any other form of rotationOrigin.
      ox = origin->child->valuedouble;
      oy = origin->child->next->valuedouble;
    }
    // The origin is a fraction of the box. With x 10, width 40, scale 2 and the default 0.5 the
    // turning point is at 2 * (10 + 20) = 60 pixels.
    d.origin_x = scale * (d.x + d.w * ox);
    d.origin_y = scale * (d.y + d.h * oy);
    d.reason = reason;
    const char *blend = quorl_ui_str(c, "blend");
    // The blend is set on the shared placer for each component, with 0 for a missing or unlisted
    // name, so it does not carry over to the next one.
    placer.blend = is(blend, "multiply") ? 1 : is(blend, "screen") ? 2 : is(blend, "add") ? 3 : 0;
    placer.component = index;
    if (!draw_component(d, W, H)) return quorl_ui_component_message(call.err, index, c, reason);
    // The place functions return nothing and record trouble in the placer, so it has to be looked
    // at after each component.
    if (placer.failed) return fail(call.err, kInvalid);
  }
  return 1;
}

int body(const char *text, size_t length, Call &call) {
  // Writes the default message first, so each early return below already has a reason. Success
  // clears it at the end.
  fail(call.err, kInvalid);
  if (!text || length == 0 || length > QUORL_UI_DOCUMENT_MAX || !call.hooks.raster ||
      !std::isfinite(call.scale) || call.scale < 1 || call.scale > 3) {
    return 0;
  }
  cJSON *root = quorl_ui_document_read(text, length);
  if (!root) return 0;
  int ok = 0;
  double W = 0, H = 0;
  const cJSON *scroll = quorl_ui_member(root, "scroll");
  // Checked before resolving, so a bad scroll design is reported without spending time on the
  // rest.
  if (scroll && !qu_scroll_design(scroll, nullptr)) {
    fail(call.err, "Invalid scroll design");
  } else if (call.resolve && needs_resolution(root, text, length)) {
    // The tree is released first because the resolved text is parsed again from the start, and two
    // trees need not be held at once.
    cJSON_Delete(root);
    return render_resolved(text, length, call);
  } else if (!quorl_ui_document_host_keys(root, text, length, call.err)) {
    // the refusal is written
  } else if (!quorl_ui_document_head(root, &W, &H)) {
    fail(call.err, kInvalid);
  } else {
    // n is the pixel area, since scale * pw * H equals pw * ph. A 1000 by 500 document at scale 2
    // gives 2 * 2000 * 500 = 2,000,000 pixels.
    const double pw = call.scale * W, ph = call.scale * H, n = call.scale * pw * H;
    const cJSON *hand = quorl_ui_member(root, "handPaint");
    if (pw > QUORL_UI_CANVAS_SIDE || ph > QUORL_UI_CANVAS_SIDE || n > QUORL_UI_CANVAS_PIXELS) {
      quorl_message_fail(call.err,
                         "Document is %.0fx%.0f at scale %g, which is %.0fx%.0f pixels (%.1f Mpx); the limits "
                         "are %d a side and %.0f Mpx",
                         W, H, call.scale, pw, ph, n / 1048576.0, (int)QUORL_UI_CANVAS_SIDE,
                         QUORL_UI_CANVAS_PIXELS / 1048576.0);
    } else if (!call.picture && hand) {
      fail(call.err, "handPaint paints the whole picture, which parts cannot carry");
    } else {
      const uint32_t cw = (uint32_t)std::ceil(pw), ch = (uint32_t)std::ceil(ph);
      QuPlacer placer = {};
      placer.only = call.only;
      placer.only_count = call.only_count;
      QuorlImage canvas = {nullptr, 0, 0, 0};
      if (call.picture) {
        // The zeroed memory is a fully transparent canvas, which components then draw onto in
        // document order.
        canvas.pixels = static_cast<uint8_t *>(calloc((size_t)cw * ch, 4));
        canvas.width = cw;
        canvas.height = ch;
        canvas.stride = 4ull * cw;
        placer.target = &canvas;
      } else {
        placer.shapes = call.hooks.shapes;
        placer.keep_rotation = call.hooks.keep_rotation;
        placer.inked_boxes = call.hooks.inked_boxes;
      }
      if (call.picture && !canvas.pixels) {
        fail(call.err, kInvalid);
      } else if (components(root, call, placer, W, H)) {
        if (call.picture) {
          if (!qu_postprocess(&canvas, hand, call.scale)) {
            fail(call.err, "Invalid handPaint or out of memory");
          } else {
            *call.picture = canvas;
            // The caller now owns the pixels. Emptying the local copy keeps the shared cleanup
            // below from freeing them; the parts branch does the same with its list.
            canvas = QuorlImage{nullptr, 0, 0, 0};
            ok = 1;
          }
        } else {
          *call.parts = placer.parts;
          *call.count = placer.count;
          placer.parts = nullptr;
          placer.count = 0;
          ok = 1;
        }
        if (ok) {
          // The canvas size is written only on success, so after a failure it stays at the zeros
          // set by the entry.
          if (call.canvas_width) *call.canvas_width = cw;
          if (call.canvas_height) *call.canvas_height = ch;
        }
      }
      ynk_text_image_free(&canvas);
      qu_placer_release(&placer);
    }
  }
  cJSON_Delete(root);
  if (ok) call.err[0] = 0;
  return ok;
}

int picture_entry(const char *document, size_t length, const QuorlUiHooks &hooks, QuorlImage *out, char *err,
                  double scale) {
  // Without an error buffer the call is refused, because body() writes to it from its first line.
  // The output is emptied next, so a caller can release it after any failure.
  if (!out || !err) return 0;
  *out = QuorlImage{nullptr, 0, 0, 0};
  Call call = {};
  call.hooks = hooks;
  call.picture = out;
  call.err = err;
  call.scale = scale;
  call.resolve = 1;
  return body(document, length, call);
}

int parts_entry(const char *document, size_t length, const QuorlUiHooks &hooks, const int32_t *only,
                size_t only_count, int use_only, QuorlUiPart **parts, size_t *count, uint32_t *cw, uint32_t *ch,
                char *err, double scale) {
  if (!parts || !count || !err) return 0;
  *parts = nullptr;
  *count = 0;
  if (cw) *cw = 0;
  if (ch) *ch = 0;
  Call call = {};
  call.hooks = hooks;
  call.parts = parts;
  call.count = count;
  call.canvas_width = cw;
  call.canvas_height = ch;
  call.only = only;
  // A null list counts as empty. If use_only is set as well, the render succeeds with no parts.
  call.only_count = only ? only_count : 0;
  call.use_only = use_only;
  call.err = err;
  call.scale = scale;
  call.resolve = 1;
  return body(document, length, call);
}

QuorlUiHooks plain_hooks(QuorlTextRasterHook raster, QuorlImageLoadHook image, QuorlParagraphHook paragraph,
                         void *context) {
  // The fields not set here (shapes, keep_rotation and inked_boxes) stay zero, so hosts using the
  // older style of entry get panels as composed pictures and not as blocks or ink.
  QuorlUiHooks h = {};
  h.raster = raster;
  h.image = image;
  h.paragraph = paragraph;
  h.context = context;
  return h;
}

}  // namespace

// Accepts exactly four numbers. On a failure partway through, the first entries of out may already
// be overwritten, so callers should not use it then.
int qu_four(const cJSON *value, double out[4]) {
  if (!cJSON_IsArray(value) || cJSON_GetArraySize(value) != 4) return 0;
  int k = 0;
  for (const cJSON *c = value->child; c; c = c->next, k++) {
    if (!cJSON_IsNumber(c)) return 0;
    out[k] = c->valuedouble;
  }
  return 1;
}

int qu_design(const cJSON *style, const char *key, double scale, YNKTextDesign *out, char *err) {
  if (!style) return quorl_message_fail(err, "needs a \"%s\", a text-art design", key);
  char *json = cJSON_PrintUnformatted(style);
  if (!json) return fail(err, kGeneric);
  // Starts empty, so a parser that fails without a message is noticed and the generic reason is
  // used.
  char message[QUORL_MESSAGE_SIZE] = "";
  int ok = ynk_text_design_parse(json, std::strlen(json), out, message, sizeof message, scale);
  cJSON_free(json);
  if (!ok) return fail(err, message[0] ? message : kGeneric);
  return 1;
}

// The caller owns the returned text and releases it with free(), as render_resolved() does.
char *qu_resolve(const char *text, size_t length, QuorlTextRasterHook raster, char *err) {
  return quorl_ui_resolve(text, length, nullptr, raster, err);
}

int quorl_ui_render(const char *document, size_t length, QuorlTextRasterHook raster, QuorlImage *out, char *err,
                    double scale) {
  return picture_entry(document, length, plain_hooks(raster, nullptr, nullptr, nullptr), out, err, scale);
}

int quorl_ui_render_assets(const char *document, size_t length, QuorlTextRasterHook raster, QuorlImage *out,
                           char *err, double scale, QuorlImageLoadHook image, void *context) {
  return picture_entry(document, length, plain_hooks(raster, image, nullptr, context), out, err, scale);
}

int quorl_ui_render_documents(const char *document, size_t length, QuorlTextRasterHook raster, QuorlImage *out,
                              char *err, double scale, QuorlImageLoadHook image, QuorlParagraphHook paragraph,
                              void *context) {
  return picture_entry(document, length, plain_hooks(raster, image, paragraph, context), out, err, scale);
}

int quorl_ui_draw(const char *document, size_t length, const QuorlUiHooks *hooks, QuorlImage *out, char *err,
                  double scale) {
  if (!out || !err) return 0;
  *out = QuorlImage{nullptr, 0, 0, 0};
  if (!hooks) return fail(err, "no host hooks");
  return picture_entry(document, length, *hooks, out, err, scale);
}

int quorl_ui_render_parts(const char *document, size_t length, QuorlTextRasterHook raster, QuorlImageLoadHook image,
                          QuorlParagraphHook paragraph, void *context, QuorlUiPart **parts, size_t *count,
                          uint32_t *canvas_width, uint32_t *canvas_height, char *err, double scale) {
  return parts_entry(document, length, plain_hooks(raster, image, paragraph, context), nullptr, 0, 0, parts, count,
                     canvas_width, canvas_height, err, scale);
}

int quorl_ui_render_parts_only(const char *document, size_t length, QuorlTextRasterHook raster,
                               QuorlImageLoadHook image, QuorlParagraphHook paragraph, void *context,
                               QuorlUiPart **parts, size_t *count, uint32_t *canvas_width, uint32_t *canvas_height,
                               char *err, double scale, const int32_t *only, size_t only_count) {
  // Passes use_only as 1 even for a null list, so null here means no components. In
  // quorl_ui_draw_parts() a null list means all of them.
  return parts_entry(document, length, plain_hooks(raster, image, paragraph, context), only, only_count, 1, parts,
                     count, canvas_width, canvas_height, err, scale);
}

int quorl_ui_draw_parts(const char *document, size_t length, const QuorlUiHooks *hooks, const int32_t *only,
                        size_t only_count, QuorlUiPart **parts, size_t *count, uint32_t *canvas_width,
                        uint32_t *canvas_height, char *err, double scale) {
  if (!parts || !count || !err) return 0;
  // The outputs are cleared here because parts_entry(), which normally does it, is not reached
  // without hooks.
  if (!hooks) {
    *parts = nullptr;
    *count = 0;
    if (canvas_width) *canvas_width = 0;
    if (canvas_height) *canvas_height = 0;
    return fail(err, "no host hooks");
  }
  return parts_entry(document, length, *hooks, only, only_count, only != nullptr, parts, count, canvas_width,
                     canvas_height, err, scale);
}

void quorl_ui_render_check_hooks(QuorlUiCheckHooks *out) {
  if (!out) return;
  // Static because the hooks keep a pointer to it after this function returns. The value stays 1,
  // so designs are checked at scale 1.
  static double unit_scale = 1;
  *out = render_checks(&unit_scale);
  out->svg_path = hook_svg_path;
  out->clip_path = hook_clip_path;
}
