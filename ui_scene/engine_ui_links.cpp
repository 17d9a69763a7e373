// Named boxes shown on the screen: pane scroll, then the drawing transform of each corner.
#include "ui_scene/engine_ui_links.h"

#include <cmath>
#include <cstring>

#include "ui_scene/engine_ui_hit.h"
#include "ui_scene/engine_ui_internal.h"

namespace {

// Answers where named boxes and links sit on the screen. Lookups by name and by link both go
// through shown_box, which takes a box from document coordinates through pane scroll and the
// instance transform into view coordinates. An instance's names must be built by
// engine_ui_instance_names before its boxes are walked, and link queries first ask mentions_links
// so that documents without links skip that step. Functions that search several instances rely on
// the drawn list running from bottom to top.
constexpr double FLAT = 1e-9;

// The smallest view box holding the named box as drawn; 0 when it cannot be shown.
int shown_box(const EngineUi *ui, const EngineUiInstance *instance, const EngineUiNamedBox *box,
              double out[4]) {
  const YNKNode *n = &instance->transform;
  // A scale this near zero collapses the box to a line or point, so it has no usable centre to
  // press.
  if (fabs(n->scaleX) <= FLAT || fabs(n->scaleY) <= FLAT) return 0;
  double cx = box->x + box->width / 2, cy = box->y + box->height / 2, s = 0;
  for (int i = 0; i < instance->pane_count; i++) {
    const EngineUiPane *p = &instance->panes[i];
    if (!p->laid_out || cx < p->x || cx >= p->x + p->width || cy < p->y) continue;
    // The pane is chosen by the box's centre. With y 100, height 200 and offset 50, a centre at
    // 320 lands at 270 and takes the offset; one at 120 lands at 70, above the pane, and the test
    // below ends with 0.
    if (cy - p->offset >= p->y && cy - p->offset < p->y + p->height) {
      s = p->offset;
      break;
    }
    if (cy < p->y + p->height && p->offset > 0) return 0;
  }
  const double corners[4][2] = {{box->x, box->y - s},
                                {box->x + box->width, box->y - s},
                                {box->x, box->y - s + box->height},
                                {box->x + box->width, box->y - s + box->height}};
  // The transform may turn or flip the box, so no fixed corner can be taken as top left. Starting
  // from infinities lets the first corner set all four edges.
  double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
  for (const auto &c : corners) {
    double x, y;
    engine_ui_shown_point(ui, instance, c[0], c[1], &x, &y);
    left = fmin(left, x);
    right = fmax(right, x);
    top = fmin(top, y);
    bottom = fmax(bottom, y);
  }
  out[0] = left;
  out[1] = top;
  out[2] = right - left;
  out[3] = bottom - top;
  return 1;
}

int shows(const EngineUiInstance *instance) {
  return instance->document && instance->drawn_frame && instance->drawn_width > 0 &&
         instance->drawn_height > 0 && !engine_ui_unseen(instance);
}

// Whether the document text mentions "href", looked at again only after a document change.
int mentions_links(EngineUiInstance *instance) {
  // link_scan holds revision + 1, so a zeroed slot never matches and is scanned once even at
  // revision 0. The flush comes before both the search and the stored revision, so the two
  // describe the same text.
  if (instance->link_scan != instance->revision + 1) {
    engine_ui_flush(instance);
    instance->has_links = strstr(instance->document, "\"href\"") != nullptr;
    instance->link_scan = instance->revision + 1;
  }
  return instance->has_links;
}

// Right and bottom edges are excluded, so boxes that touch never both claim a point: x 5 with
// width 10 covers 5 up to but not including 15.
int in_box(const double b[4], double x, double y) {
  return x >= b[0] && x < b[0] + b[2] && y >= b[1] && y < b[1] + b[3];
}

struct Candidate {
  EngineUiHandle handle;
  double x, y;
};

int centre_of(EngineUi *ui, EngineUiHandle handle, const char *name, double *x, double *y) {
  double b[4];
  if (!engine_ui_name_box(ui, handle, name, &b[0], &b[1], &b[2], &b[3])) return 0;
  *x = b[0] + b[2] / 2;
  *y = b[1] + b[3] / 2;
  return 1;
}

}  // namespace

int engine_ui_name_box(EngineUi *ui, EngineUiHandle handle, const char *name, double *x,
                       double *y, double *width, double *height) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!x || !y || !width || !height || !name || !name[0] || !instance || !shows(instance) ||
      !engine_ui_instance_names(ui, instance))
    return 0;
  for (int i = 0; i < instance->name_count; i++) {
    const EngineUiNamedBox *box = &instance->names[i];
    if (box->hidden || strcmp(box->name, name) != 0) continue;
    double b[4];
    // The first non-hidden match decides. If it cannot be shown, later boxes of the same name are
    // not tried, and the outputs stay untouched.
    if (!shown_box(ui, instance, box, b)) return 0;
    *x = b[0];
    *y = b[1];
    *width = b[2];
    *height = b[3];
    return 1;
  }
  return 0;
}

EngineUiHandle engine_ui_named_point(EngineUi *ui, const char *name, double *x, double *y,
                                     double view_width, double view_height) {
  if (!ui || !x || !y) return 0;
  EngineUiHandle handles[ENGINE_UI_SLOTS];
  int count = engine_ui_drawn(ui, handles, ENGINE_UI_SLOTS);
  // The first pass accepts centres inside the view and the second accepts any centre, so a box in
  // view on a lower instance beats one out of view on a higher instance.
  for (int pass = 0; pass < 2; pass++) {
    for (int i = count - 1; i >= 0; i--) {
      double cx, cy;
      if (!centre_of(ui, handles[i], name, &cx, &cy)) continue;
      if (pass == 0 && !(cx >= 0 && cx < view_width && cy >= 0 && cy < view_height)) continue;
      *x = cx;
      *y = cy;
      return handles[i];
    }
  }
  return 0;
}

EngineUiHandle engine_ui_named_point_nth(EngineUi *ui, const char *name, int nth, double *x,
                                         double *y, double view_width, double view_height) {
  if (nth < 1) return engine_ui_named_point(ui, name, x, y, view_width, view_height);
  if (!ui || !x || !y) return 0;
  EngineUiHandle handles[ENGINE_UI_SLOTS];
  int count = engine_ui_drawn(ui, handles, ENGINE_UI_SLOTS);
  Candidate kept[ENGINE_UI_SLOTS];
  int n = 0;
  for (int i = 0; i < count; i++) {
    double cx, cy;
    if (!centre_of(ui, handles[i], name, &cx, &cy)) continue;
    if (!(cx >= 0 && cx < view_width && cy >= 0 && cy < view_height)) continue;
    // Insertion keeps equal keys in bottom-first order.
    int at = n;
    // Sorts by y, then x: centres (50,10), (20,10) and (5,40) come out as (20,10), (50,10),
    // (5,40). Rows match on exact y only. Each instance adds at most one candidate, so kept cannot
    // overflow.
    while (at > 0 && (kept[at - 1].y > cy || (kept[at - 1].y == cy && kept[at - 1].x > cx))) {
      kept[at] = kept[at - 1];
      at--;
    }
    kept[at] = {handles[i], cx, cy};
    n++;
  }
  // Unlike engine_ui_named_point, there is no second try with centres outside the view.
  if (nth > n) return 0;
  *x = kept[nth - 1].x;
  *y = kept[nth - 1].y;
  return kept[nth - 1].handle;
}

size_t engine_ui_links(EngineUi *ui, EngineUiLink out[], size_t max) {
  if (!ui) return 0;
  size_t count = 0, written = 0;
  for (int32_t i = 0; i < ui->drawn_count; i++) {
    EngineUiInstance *instance = &ui->slots[ui->drawn[i]];
    // The cheap flag tests and the cached text scan run before the names are asked for. Writing
    // the alpha test as a negation also turns away NaN.
    if (!shows(instance) || instance->ghost || instance->transform.hidden ||
        !(instance->transform.alpha > 0) || !mentions_links(instance) ||
        !engine_ui_instance_names(ui, instance) || !instance->link_texts ||
        !instance->name_count)
      continue;
    double clip[4];
    int clipped = engine_ui_clip_box(ui, instance, clip);
    for (int k = 0; k < instance->name_count; k++) {
      const EngineUiNamedBox *box = &instance->names[k];
      double b[4];
      if (!box->link || box->hidden || !shown_box(ui, instance, box, b)) continue;
      // Cuts the link to the clip box: x 10 to 60 against a clip ending at 40 leaves width 30.
      // Boxes that do not overlap get a negative size and are dropped below.
      if (clipped) {
        double left = fmax(b[0], clip[0]), top = fmax(b[1], clip[1]);
        double right = fmin(b[0] + b[2], clip[0] + clip[2]);
        double bottom = fmin(b[1] + b[3], clip[1] + clip[3]);
        b[0] = left;
        b[1] = top;
        b[2] = right - left;
        b[3] = bottom - top;
      }
      if (!(b[2] > 0 && b[3] > 0)) continue;
      // Tests the centre of the visible part, not of the whole box, which may lie outside the
      // clip. A link covered at that point by another instance is not counted.
      if (engine_ui_hit(ui, b[0] + b[2] / 2, b[1] + b[3] / 2) != instance->handle) continue;
      if (out && written < max) {
        // link is an offset plus one, so 0 can mean no link. The words begin right after the
        // href's terminating NUL.
        const char *href = instance->link_texts + box->link - 1;
        out[written++] = {b[0], b[1], b[2], b[3], href, href + strlen(href) + 1, box->new_tab, 0,
                          instance->handle};
      }
      // Counts past max and with a null out, so a caller can ask for the total first.
      count++;
    }
  }
  return count;
}

const char *engine_ui_link_at(EngineUi *ui, double x, double y) {
  EngineUiInstance *instance = engine_ui_find(ui, engine_ui_hit(ui, x, y));
  if (!instance || !instance->drawn_frame || !mentions_links(instance) ||
      !engine_ui_instance_names(ui, instance) || !instance->link_texts)
    return nullptr;
  const char *found = nullptr;
  // The loop runs to the end, so where link boxes overlap the last one in name order wins.
  for (int k = 0; k < instance->name_count; k++) {
    const EngineUiNamedBox *box = &instance->names[k];
    double b[4];
    if (box->link && !box->hidden && shown_box(ui, instance, box, b) && in_box(b, x, y))
      found = instance->link_texts + box->link - 1;
  }
  return found;
}
