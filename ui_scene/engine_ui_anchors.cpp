// Following world anchors: the hooks, the follow state operations, the once-a-frame placement of
// a follower (kept in the view, out of keep-clear boxes and earlier followers' bubbles, sized by
// the anchor, its tail pointed at the speaker) and the anchor ui.* host functions.
#include "ui_scene/engine_ui_anchors.h"

#include <cmath>
#include <cstring>

#include "common/quorl_message.h"
#include "flow/engine_functions.h"
#include "flow/quorl_value.h"
#include "ui_scene/engine_ui_call.h"
#include "ui_scene/engine_ui_internal.h"
#include "ui_scene/engine_ui_order.h"

namespace {

// Turns a request to follow a world anchor into a fresh position each frame. The public operations
// only check and store follow state on the instance: anchor name, point, scale limits and tail
// names. engine_ui_follow_placed later reads that state, asks the anchors hook where the anchor
// is, scores candidate positions and writes the place, the occupied box and the seen flag.
// Followers placed later in the same frame read those boxes as obstacles, so the order of
// placement decides who gives way. The host functions at the end resolve a handle, call the
// matching operation and turn a refusal into an E_UI_FOLLOW error.
constexpr const char *UNKNOWN = "unknown or released UI instance";
constexpr double PI = 3.14159265358979323846;
constexpr double POINT_MAX = 4;     // magnitude of the point put on the anchor, size fractions
constexpr double MARGIN = 8;        // points a follower keeps inside the view
constexpr double GAP = 6;           // points between a follower and what it moves away from
constexpr double METRE = 100;       // view points a metre spans when the hook gives none
// Must stay at or above ENGINE_UI_KEEP_CLEAR_MAX, because the keep-clear boxes are copied in
// without a check of their own. With 32 of those, 16 entries remain, enough for eight followers at
// two boxes each.
constexpr int OBSTACLES = 48;       // boxes one placement avoids
// Each obstacle offers two left edges and two top edges, next to three fixed lefts and two fixed
// tops: 3 + 96 = 99 lefts and 98 tops at most. Another fixed candidate needs this number raised.
constexpr int CANDIDATES = 3 + 2 * OBSTACLES;  // left edges; top edges are one fewer
// Used both as bit positions in transform_mask and as indices into transform_base.
constexpr int SCALE_X = 2, SCALE_Y = 3;        // pose channels of the flow-set scales

struct Box {
  double x, y, width, height;
};

double clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// v clamped to lo..hi, or the middle of the two when the range is empty.
double clamp_or_middle(double v, double lo, double hi) {
  // With lo 50 and hi 30 the result is 40 whatever v is, so a tail on a body too narrow for it
  // stands in the middle.
  return lo > hi ? (lo + hi) / 2 : clamp(v, lo, hi);
}

// An edge of a box of size side kept inside a view of size view with the margin, when it fits.
double inside_view(double edge, double side, double view) {
  // In a view of 400 a box 100 wide with its edge at 350 moves to 292. A view too small for the
  // box and both margins, or one of unknown size 0, leaves the edge as it is.
  return view > side + 2 * MARGIN ? fmin(fmax(edge, MARGIN), view - side - MARGIN) : edge;
}

// The scale the flow set on this channel, or 1 when its mask bit is clear. The anchor's scale is
// multiplied onto this value rather than onto the current transform, so repeated frames do not
// compound it.
double flow_scale(const EngineUiInstance *instance, int channel) {
  return instance->transform_mask & (1 << channel) ? instance->transform_base[channel] : 1;
}

// Boxes that merely touch count as no overlap, since both the width and the height of the shared
// part must be above 0.
double overlap_area(const Box &a, const Box &b) {
  double w = fmin(a.x + a.width, b.x + b.width) - fmax(a.x, b.x);
  double h = fmin(a.y + a.height, b.y + b.height) - fmax(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

// Points the tail (and seam) of a placed follower at its anchor, in document points.
void point_tail(EngineUi *ui, EngineUiInstance *h, double adx, double ady) {
  char scratch[QUORL_MESSAGE_SIZE];
  // Without part poses there is nothing to turn. The message stays in scratch, and the follower is
  // still placed.
  if (!engine_ui_part_poses_found(ui, h, scratch)) return;
  EngineUiPartPose *t = engine_ui_pose_named(h, h->tail);
  EngineUiPartPose *b = engine_ui_pose_named(h, h->body);
  EngineUiPartPose *seam = h->seam[0] ? engine_ui_pose_named(h, h->seam) : nullptr;
  // Written as a negated comparison so that a NaN height is turned away too; the height is a
  // divisor further down.
  if (!t || !b || !(t->box_height > 0)) return;
  const double bl = b->box_x, br = b->box_x + b->box_width;
  const double bt = b->box_y, bb = b->box_y + b->box_height;
  // How deep the tail's top sits inside the body at rest, at most half the tail. A body ending at
  // 100 with a tail starting at 94 gives 6, and the same depth is kept on whichever edge the tail
  // moves to.
  const double inset = fmin(fmax(bb - t->box_y, 0), t->box_height / 2);
  // Keeps the tail's root half its width plus 12 points away from the body's corners.
  const double m = t->box_width / 2 + 12;
  double root_x, root_y;
  // y grows downward, so an anchor at or past bb is below the body and the tail leaves through the
  // bottom edge. Above and below are tested before the sides, so an anchor diagonally off a corner
  // gets the top or bottom edge.
  if (ady >= bb) {
    root_y = bb - inset;
    root_x = clamp_or_middle(adx, bl + m, br - m);
  } else if (ady <= bt) {
    root_y = bt + inset;
    root_x = clamp_or_middle(adx, bl + m, br - m);
  } else if (adx >= bl && adx <= br) {
    // The speaker is inside the body's box: nothing to point with.
    t->alpha = 0;
    if (seam) seam->alpha = 0;
    return;
  } else {
    // Capped at half the body's height, so on a low body the range for root_y shrinks to its
    // middle instead of turning inside out.
    const double m2 = fmin(m, b->box_height / 2);
    root_y = clamp_or_middle(ady, bt + m2, bb - m2);
    root_x = adx < bl ? bl + inset : br - inset;
  }
  // The tail's middle across. The pose is an offset from the rest box, so x is the distance from
  // here to the root.
  const double tip_x = t->box_x + t->box_width / 2;
  t->x = root_x - tip_x;
  // Subtracted the other way round from x, because a pose's y counts upward while boxes count
  // downward: from a rest top of 94 to a root at 6 is a pose y of 88.
  t->y = t->box_y - root_y;
  // Zero means pointing straight down, the way the tail is drawn. An anchor level with the root
  // gives -90 degrees on the right and 90 on the left.
  t->rotation = atan2(-(adx - root_x), ady - root_y) * 180 / PI;
  t->scale_x = 1;
  // Stretches the tail toward the anchor within limits: a tail 20 high whose anchor is 50 away
  // would need 2.5 and gets 1.5, so it may stop short of the speaker.
  t->scale_y = clamp(hypot(adx - root_x, ady - root_y) / t->box_height, 0.7, 1.5);
  t->alpha = 1;
  // Turning and stretching happen about the top middle, which keeps the root fixed on the body's
  // edge.
  t->origin_x = 0.5;
  t->origin_y = 0;
  if (seam && seam->box_width > 0 && seam->box_height > 0) {
    seam->x = t->x;
    seam->y = t->y;
    seam->rotation = t->rotation;
    seam->scale_x = seam->scale_y = 1;
    seam->alpha = 1;
    // Expresses the tail's root in fractions of the seam's own box, so both parts turn about the
    // same point. A root at 60 over a seam starting at 50 and 20 wide gives 0.5.
    seam->origin_x = clamp((tip_x - seam->box_x) / seam->box_width, -ENGINE_UI_PART_ORIGIN,
                           ENGINE_UI_PART_ORIGIN);
    seam->origin_y = clamp((t->box_y - seam->box_y) / seam->box_height, -ENGINE_UI_PART_ORIGIN,
                           ENGINE_UI_PART_ORIGIN);
  }
}

// Puts a part pose back to rest; its origin stays.
void rest_pose(EngineUiPartPose *pose) {
  pose->x = pose->y = pose->rotation = 0;
  pose->scale_x = pose->scale_y = pose->alpha = 1;
}

}  // namespace

// An instance that follows nothing is never unseen. A follower is unseen until a placement finds
// its anchor in view.
int engine_ui_unseen(const EngineUiInstance *instance) {
  return instance->anchor[0] && !instance->seen;
}

// Finds this frame's place for a follower and returns whether it can be seen; an instance without
// an anchor returns 1 untouched. Later calls in the same frame return the stored answer, so the
// hook and the search run once. A placed_frame of 0 stands for not placed and forces the work to
// be done again.
int engine_ui_follow_placed(EngineUi *ui, EngineUiInstance *h) {
  if (!h->anchor[0]) return 1;
  if (h->placed_frame && h->placed_frame == ui->frame_counter) return h->seen;
  h->placed_frame = ui->frame_counter;
  // Cleared before the hook is asked, so each early return below leaves the follower unseen and
  // out of the obstacles of the others.
  h->seen = 0;
  if (!ui->anchors) return 0;
  double point[3] = {0, 0, 0}, view[2] = {0, 0};
  if (!ui->anchors(ui->anchors_user, h->anchor, point, view) || !std::isfinite(point[0]) ||
      !std::isfinite(point[1]))
    return 0;

  engine_ui_instance_names(ui, h);
  // A width or height under 1 counts as not set, and the content's own size stands in.
  const double w = h->width >= 1 ? h->width : h->content_width;
  const double hh = h->height >= 1 ? h->height : h->content_height;
  const double ax = point[0], ay = point[1];
  const double metre = point[2] > 0 ? point[2] : METRE;
  const double vw = view[0], vh = view[1];

  // Stays 1 when no scaling was asked for or the hook gives no metre. With scale_points 80 and a
  // metre spanning 40 the ratio is 0.5, and a scale_smallest of 0.6 raises it to 0.6.
  double t = 1;
  if (h->scale_points > 0 && point[2] > 0)
    t = fmin(fmax(h->scale_smallest, point[2] / h->scale_points), 1);
  // The transform is written only when the scale changes. While a motion runs it is left to the
  // motion, and only follow_scale records the new value.
  if (t != h->follow_scale) {
    h->follow_scale = t;
    if (!h->moving) {
      h->transform.scaleX = t * flow_scale(h, SCALE_X);
      h->transform.scaleY = t * flow_scale(h, SCALE_Y);
      engine_ui_settle(h);
    }
  }
  // A negative flow scale mirrors the instance but covers the same area, so sizes use the absolute
  // value.
  const double sx = t * fabs(flow_scale(h, SCALE_X)), sy = t * fabs(flow_scale(h, SCALE_Y));
  const double sw = w * sx, sh = hh * sy;
  // Distance from the unscaled left edge to the scaled one, because scaling happens about the
  // pivot, or the middle without one. A width of 200 at scale 0.5 about the middle gives 50.
  const double ox = h->pivot_on ? (1 - sx) * h->pivot[0] : (1 - sx) * w / 2;
  const double oy = h->pivot_on ? (1 - sy) * h->pivot[1] : (1 - sy) * hh / 2;

  // x and y are the corner of the unscaled box. The offset is added before the view clamp and
  // taken off after it, so the margin is measured from the box as drawn.
  double x = ax - w * h->follow_point[0], y = ay - hh * h->follow_point[1];
  if (vw > sw + 2 * MARGIN) x = fmin(fmax(x + ox, MARGIN), vw - sw - MARGIN) - ox;
  if (vh > sh + 2 * MARGIN) y = fmin(fmax(y + oy, MARGIN), vh - sh - MARGIN) - oy;
  // The wanted corner of the scaled box. The search below measures distance from here.
  const double x0 = x + ox, y0 = y + oy;
  // An estimate of the speaker's outline, hanging down from the anchor. With a metre of 100 and
  // the anchor at 200, 100 it covers 170 to 230 across and 100 to 185 down.
  const Box body = {ax - 0.3 * metre, ay, 0.6 * metre, 0.85 * metre};

  Box obstacles[OBSTACLES];
  int count = 0, kept_clear = 0;
  if (ui->keep_clear) {
    EngineUiKeepClearBox boxes[ENGINE_UI_KEEP_CLEAR_MAX] = {};
    int n = ui->keep_clear(ui->keep_clear_user, boxes, ENGINE_UI_KEEP_CLEAR_MAX);
    n = n < 0 ? 0 : (n > ENGINE_UI_KEEP_CLEAR_MAX ? ENGINE_UI_KEEP_CLEAR_MAX : n);
    for (int i = 0; i < n; i++)
      obstacles[count++] = {boxes[i].x, boxes[i].y, boxes[i].width, boxes[i].height};
    // Splits the array: entries before this index are host boxes, weighed as k, and entries from
    // it on belong to other followers, weighed as f.
    kept_clear = count;
  }
  for (int i = 0; i < ENGINE_UI_SLOTS && count < OBSTACLES; i++) {
    const EngineUiInstance *other = &ui->slots[i];
    // Only a follower seen and stamped with this same frame has a current bubble and body. One
    // still to be placed is passed over here and will avoid this instance instead.
    if (other == h || !other->document || !other->anchor[0] || !other->seen ||
        other->placed_frame != h->placed_frame)
      continue;
    obstacles[count++] = {other->bubble[0], other->bubble[1], other->bubble[2], other->bubble[3]};
    if (count < OBSTACLES)
      obstacles[count++] = {other->anchor_body[0], other->anchor_body[1], other->anchor_body[2],
                            other->anchor_body[3]};
  }

  // A good free spot lies right beside something, so only edges next to the speaker or an obstacle
  // are tried, along with the wanted ones. Each left is paired with each top, at most 99 * 98 =
  // 9702 pairs.
  double lefts[CANDIDATES], tops[CANDIDATES];
  int nl = 0, nt = 0;
  lefts[nl++] = x0;
  lefts[nl++] = body.x + body.width + GAP;
  lefts[nl++] = body.x - sw - GAP;
  tops[nt++] = y0;
  // Centres the bubble on the speaker's height for a place at their side; 0.425 is half of the
  // 0.85 metre body.
  tops[nt++] = ay + 0.425 * metre - sh / 2;
  for (int i = 0; i < count; i++) {
    const Box &o = obstacles[i];
    lefts[nl++] = o.x + o.width + GAP;
    lefts[nl++] = o.x - sw - GAP;
    tops[nt++] = o.y + o.height + GAP;
    tops[nt++] = o.y - sh - GAP;
  }
  // Pulling a candidate back into the view can push it onto an obstacle again, which the scoring
  // then catches.
  for (int i = 0; i < nl; i++) lefts[i] = inside_view(lefts[i], sw, vw);
  for (int i = 0; i < nt; i++) tops[i] = inside_view(tops[i], sh, vh);

  // Keep-clear boxes are tested against a slightly smaller bubble, so a graze along its rim costs
  // nothing. The limit of a quarter of the shorter side keeps a tiny bubble from shrinking away.
  const double shrink = fmin(GAP * sx, 0.25 * fmin(sw, sh));
  double best = INFINITY, best_x = x0, best_y = y0;
  for (int i = 0; i < nl; i++) {
    const double cx = lefts[i];
    for (int j = 0; j < nt; j++) {
      const double cy = tops[j];
      double k = 0, f = 0;
      for (int o = 0; o < kept_clear; o++) {
        const Box &b = obstacles[o];
        double left = fmax(cx + shrink, b.x), right = fmin(cx + sw - shrink, b.x + b.width);
        double top = fmax(cy + shrink, b.y), bottom = fmin(cy + sh - shrink, b.y + b.height);
        if (right <= left || bottom <= top) continue;
        // The part within the top 45% of the bubble, where its words are, counts four times.
        double r = fmax(fmin(bottom, cy + 0.45 * sh) - top, 0);
        // Overlap area with the upper part weighted. For a bubble 100 high at top 0, an overlap 10
        // wide from 30 to 60 has r = 15 and adds 10 * (60 + 15) = 750.
        k += (right - left) * (4 * r + (bottom - top - r));
      }
      const Box candidate = {cx, cy, sw, sh};
      for (int o = kept_clear; o < count; o++) {
        const Box &b = obstacles[o];
        // Other followers' boxes grow by 4 points on each side, so near misses count as overlap.
        // Candidates set GAP, 6 points, away still pass.
        f += overlap_area(candidate, {b.x - 4, b.y - 4, b.width + 8, b.height + 8});
      }
      // Covering the speaker's own body is penalised, except at the wanted place, and the bubble
      // may dip up to 4 points below the anchor.
      const int penalty = !(cx == x0 && cy == y0) && cx < body.x + body.width &&
                          cx + sw > body.x && cy < body.y + body.height && cy + sh > ay + 4;
      // The large constants rank the faults: covering the speaker is worst, then another follower,
      // then a keep-clear box, and distance decides among equals. A free place 300 points away
      // scores 300 and beats the wanted place overlapping a keep-clear box by 50, at 1e9 + 50.
      // When no place is free, the least bad one still wins.
      const double score = fabs(cx - x0) + fabs(cy - y0) + (k > 0 ? k + 1e9 : 0) +
                           (f > 0 ? f + 1e11 : 0) + (penalty ? 1e13 : 0);
      // The strict comparison keeps the earlier of two equal candidates, and the wanted place is
      // tried first.
      if (score < best) {
        best = score;
        best_x = cx;
        best_y = cy;
      }
    }
  }

  // Stored in view points for the followers placed after this one.
  h->bubble[0] = best_x;
  h->bubble[1] = best_y;
  h->bubble[2] = sw;
  h->bubble[3] = sh;
  h->anchor_body[0] = body.x;
  h->anchor_body[1] = body.y;
  h->anchor_body[2] = body.width;
  h->anchor_body[3] = body.height;

  // Converts the anchor from view points to the document's unscaled points. For a 200 wide
  // document drawn 100 wide, an anchor 50 points from the left edge becomes 100.
  if (h->tail[0] && sh > 0 && w > 0 && hh > 0 && sw > 0)
    point_tail(ui, h, w * (ax - best_x) / sw, hh * (ay - best_y) / sh);

  // The place is what makes the scene position the chosen one, whatever the ancestors add.
  double px = 0, py = 0;
  const EngineUiInstance *parent = engine_ui_parent_of(ui, h);
  if (parent && !engine_ui_scene_position(ui, parent, &px, &py)) px = py = 0;
  // Undoes the scale offset and the parent's scene position, since the place is the unscaled
  // corner relative to the parent.
  h->place_x = best_x - ox - px;
  h->place_y = best_y - oy - py;
  h->seen = 1;
  return 1;
}

// --- Public operations ---------------------------------------------------------------------------

void engine_ui_set_anchors(EngineUi *ui, EngineUiAnchorsHook hook, void *user) {
  if (!ui) return;
  ui->anchors = hook;
  ui->anchors_user = hook ? user : nullptr;
  for (int i = 0; i < ENGINE_UI_SLOTS; i++) ui->slots[i].placed_frame = 0;
}

void engine_ui_set_keep_clear(EngineUi *ui, EngineUiKeepClearHook hook, void *user) {
  if (!ui) return;
  ui->keep_clear = hook;
  ui->keep_clear_user = hook ? user : nullptr;
}

int engine_ui_follow(EngineUi *ui, EngineUiHandle handle, const char *anchor, char *err,
                     double x, double y) {
  EngineUiInstance *instance = ui ? engine_ui_find(ui, handle) : nullptr;
  if (!instance) return quorl_message_fail(err, "%s", UNKNOWN);
  if (!ui->anchors)
    return quorl_message_fail(err, "%s", "this scene is drawn over no world: nothing to follow");
  if (!anchor || strlen(anchor) >= sizeof instance->anchor)
    return quorl_message_fail(err, "%s", "an anchor is a name of at most 63 bytes");
  // Values outside 0..1 are allowed and put the point off the instance: a y of 1.2 leaves a fifth
  // of the height between its bottom and the anchor.
  if (!std::isfinite(x) || !std::isfinite(y) || fabs(x) > POINT_MAX || fabs(y) > POINT_MAX)
    return quorl_message_fail(err, "%s",
                              "the point on the anchor is fractions of the instance's size, -4..4");
  // Entering the scene order can be refused, so it happens before the first write to the follow
  // state. Stopping with an empty anchor skips it.
  if (anchor[0] && engine_ui_order_index(ui, instance) < 0 &&
      !engine_ui_place(ui, handle, err, instance->place_x, instance->place_y))
    return 0;
  memcpy(instance->anchor, anchor, strlen(anchor) + 1);
  instance->follow_point[0] = x;
  instance->follow_point[1] = y;
  // Makes the new anchor count even when the instance was already placed this frame.
  instance->placed_frame = 0;
  if (!anchor[0]) instance->seen = 0;
  return 1;
}

int engine_ui_following(const EngineUi *ui, EngineUiHandle handle) {
  const EngineUiInstance *instance = ui ? engine_ui_find_const(ui, handle) : nullptr;
  return instance && instance->anchor[0] && instance->seen;
}

int engine_ui_keep_clear(EngineUi *ui, EngineUiHandle handle, int on) {
  EngineUiInstance *instance = ui ? engine_ui_find(ui, handle) : nullptr;
  if (!instance) return 0;
  instance->keep_clear = on != 0;
  return 1;
}

int engine_ui_keep_clear_boxes(const EngineUi *ui, EngineUiKeepClearBox boxes[], int max) {
  if (!ui || !boxes || max < 1) return 0;
  int written = 0;
  for (int i = 0; i < ENGINE_UI_SLOTS && written < max; i++) {
    const EngineUiInstance *s = &ui->slots[i];
    // Followers are left out, as they avoid one another through their bubbles and would otherwise
    // have to avoid their own box. The previous frame is accepted because this frame's draw may
    // not have reached the instance yet: at frame 10 a box drawn in 9 counts, one from 8 does not.
    if (!s->document || !s->keep_clear || s->anchor[0] || !s->drawn_frame ||
        ui->frame_counter - s->drawn_frame > 1 || s->drawn_width == 0 || s->drawn_height == 0)
      continue;
    double box[4];
    engine_ui_drawn_box(ui, s, box);
    boxes[written++] = {box[0], box[1], box[2], box[3]};
  }
  return written;
}

int engine_ui_follow_scale(EngineUi *ui, EngineUiHandle handle, double points, double smallest) {
  EngineUiInstance *instance = ui ? engine_ui_find(ui, handle) : nullptr;
  if (!instance || !std::isfinite(points) || points < 0 || points > ENGINE_UI_FOLLOW_POINTS ||
      !std::isfinite(smallest) || !(smallest > 0) || smallest > 1)
    return 0;
  instance->scale_points = points;
  instance->scale_smallest = smallest;
  // A computed scale is always above 0, so this value makes the next placement apply the new
  // limits.
  instance->follow_scale = 0;
  // Switching scaling off restores the flow's own scale at once, which also covers an instance
  // that is not following and so gets no placement.
  if (points == 0 && !instance->moving) {
    instance->transform.scaleX = flow_scale(instance, SCALE_X);
    instance->transform.scaleY = flow_scale(instance, SCALE_Y);
    engine_ui_settle(instance);
  }
  return 1;
}

int engine_ui_follow_tail(EngineUi *ui, EngineUiHandle handle, const char *tail,
                          const char *body, const char *seam, char *err) {
  EngineUiInstance *instance = ui ? engine_ui_find(ui, handle) : nullptr;
  if (!instance) return quorl_message_fail(err, "%s", UNKNOWN);
  if (!body) body = "";
  if (!seam) seam = "";
  if (tail && tail[0]) {
    if (!body[0])
      return quorl_message_fail(err, "%s", "follow_tail names the body the tail stands on");
    if (strlen(tail) >= sizeof instance->tail || strlen(body) >= sizeof instance->body ||
        strlen(seam) >= sizeof instance->seam)
      return quorl_message_fail(err, "%s", "a component's name is under 64 bytes");
    const char *names[3] = {tail, body, seam};
    // Setting alpha to 1 doubles as the check that each component can be posed. The names are
    // stored only after all of them pass, so a refusal leaves the previous tail in force.
    for (const char *name : names)
      if (name[0] && !engine_ui_part(ui, handle, name, "alpha", err, 1)) return 0;
    memcpy(instance->tail, tail, strlen(tail) + 1);
    memcpy(instance->body, body, strlen(body) + 1);
    memcpy(instance->seam, seam, strlen(seam) + 1);
    return 1;
  }
  // The poses are found by the stored names, so they go back to rest before the names are cleared.
  // The body needs nothing, as pointing the tail never changes its pose.
  for (int32_t i = 0; i < instance->pose_count; i++) {
    EngineUiPartPose *pose = &instance->part_poses[i];
    if (strcmp(pose->name, instance->tail) == 0 ||
        (instance->seam[0] && strcmp(pose->name, instance->seam) == 0))
      rest_pose(pose);
  }
  instance->tail[0] = instance->body[0] = instance->seam[0] = 0;
  return 1;
}

// --- Host functions ------------------------------------------------------------------------------

namespace {

int follow_call(QuorlHostCall *call) {
  EngineUiInstance *instance = engine_ui_call_instance(call);
  if (!instance) return engine_ui_call_unknown(call);
  char err[QUORL_MESSAGE_SIZE] = "";
  if (engine_ui_follow(engine_ui_call_scene(call), instance->handle, engine_ui_call_text(call, 1),
                       err, quorl_host_arg_number(call, 2), quorl_host_arg_number(call, 3)))
    return quorl_host_return_bool(call, 1);
  return quorl_host_error(call, "E_UI_FOLLOW", err);
}

int seen_call(QuorlHostCall *call) {
  EngineUiInstance *instance = engine_ui_call_instance(call);
  if (!instance) return engine_ui_call_unknown(call);
  return quorl_host_return_bool(call,
                                engine_ui_following(engine_ui_call_scene(call), instance->handle));
}

// Takes no handle, so the word is argument 0. The number is 0 as long as engine_ui_view has no
// view to report.
int view_call(QuorlHostCall *call) {
  const char *which = engine_ui_call_text(call, 0);
  int side = strcmp(which, "width") == 0 ? 0 : strcmp(which, "height") == 0 ? 1 : -1;
  if (side < 0)
    return quorl_host_error(call, "E_UI_FOLLOW", "ui.view takes \"width\" or \"height\"");
  double view[2];
  return quorl_host_return_number(
      call, engine_ui_view(engine_ui_call_scene(call), view) ? view[side] : 0);
}

int keep_clear_call(QuorlHostCall *call) {
  EngineUiInstance *instance = engine_ui_call_instance(call);
  if (!instance) return engine_ui_call_unknown(call);
  engine_ui_keep_clear(engine_ui_call_scene(call), instance->handle, quorl_host_arg_bool(call, 1));
  return quorl_host_return_bool(call, 1);
}

int follow_scale_call(QuorlHostCall *call) {
  EngineUiInstance *instance = engine_ui_call_instance(call);
  if (!instance) return engine_ui_call_unknown(call);
  if (engine_ui_follow_scale(engine_ui_call_scene(call), instance->handle,
                             quorl_host_arg_number(call, 1), quorl_host_arg_number(call, 2)))
    return quorl_host_return_bool(call, 1);
  return quorl_host_error(call, "E_UI_FOLLOW",
                          "follow_scale takes points 0..10000 and a smallest fraction in (0, 1]");
}

int follow_tail_call(QuorlHostCall *call) {
  EngineUiInstance *instance = engine_ui_call_instance(call);
  if (!instance) return engine_ui_call_unknown(call);
  char err[QUORL_MESSAGE_SIZE] = "";
  if (engine_ui_follow_tail(engine_ui_call_scene(call), instance->handle,
                            engine_ui_call_text(call, 1), engine_ui_call_text(call, 2),
                            engine_ui_call_text(call, 3), err))
    return quorl_host_return_bool(call, 1);
  return quorl_host_error(call, "E_UI_FOLLOW", err);
}

constexpr uint32_t I = QUORL_TYPE_INT64;
constexpr uint32_t S = QUORL_TYPE_STRING;
constexpr uint32_t B = QUORL_TYPE_BOOL;
constexpr uint32_t N = QUORL_TYPE_NUMBER;
constexpr uint32_t W = QUORL_EFFECT_WRITES;
constexpr uint32_t R = QUORL_EFFECT_READS;

// Each entry is a whole record but for its user data, which the table function fills in.
const QuorlHostFunction ANCHORS[ENGINE_UI_ANCHOR_FUNCTIONS] = {
    {"ui.follow",
     "Keep the instance over something in the world, every frame: `anchor` an actor's or "
     "object's id (over its head, for an actor), x, y the point of the instance put there in "
     "fractions of its size (0.5, 1: its bottom middle, a speech bubble's tail), kept inside the "
     "view; not drawn nor pressed while the anchor is off the view or behind something. \"\" "
     "stops",
     4, {"handle", "anchor", "x", "y"}, {I, S, N, N}, B, W, follow_call, nullptr, {}},
    {"ui.seen",
     "Whether the instance follows an anchor (ui.follow) that was in view, not behind anything, "
     "when it was last drawn",
     1, {"handle"}, {I}, B, R, seen_call, nullptr, {}},
    {"ui.view",
     "The \"width\" or \"height\" of the view of the world the scene is drawn over, in its points "
     "(the window's shape: much taller than wide on a phone held upright, where a bubble may grow "
     "to stay readable); 0 before the host has drawn one",
     1, {"which"}, {S}, N, R, view_call, nullptr, {}},
    {"ui.keep_clear",
     "Keep what follows the world (ui.follow, in any layer) out of the instance's drawn box - a "
     "quest card, a row of buttons; a bubble moves beside or below it - true, or false to let "
     "them over it; a document's root \"keepClear\": true says the same",
     2, {"handle", "on"}, {I, B}, B, W, keep_clear_call, nullptr, {}},
    {"ui.follow_scale",
     "Size what follows (ui.follow) by how big its anchor looks: full size while a metre there "
     "spans `points` of the scene or more, smaller in proportion as the camera pulls back, never "
     "under `smallest` (a fraction, the readable least); on top of the scale the flow holds. 0 "
     "points: always full size",
     3, {"handle", "points", "smallest"}, {I, N, N}, B, W, follow_scale_call, nullptr, {}},
    {"ui.follow_tail",
     "Point a component of what follows (ui.follow) at its anchor every frame: `tail` slides "
     "along the edge of `body` that faces the speaker - under, over or beside it - and turns and "
     "stretches to point at them however the bubble was moved; `seam` (\"\" for none) moves with "
     "it to hide the join. Draw the tail pointing down from the body's bottom edge and list it "
     "before the body (its root hides under it), the seam after; \"\" tail stops",
     4, {"handle", "tail", "body", "seam"}, {I, S, S, S}, B, W, follow_tail_call, nullptr, {}},
};

}  // namespace

// The anchors hook has to be installed before this is called. A scene over no world gets no
// records at all, so out stays untouched.
int engine_ui_anchor_functions(EngineUi *ui, QuorlHostFunction *out) {
  if (!ui || !out || !ui->anchors) return 0;
  return static_cast<int>(engine_functions_bind(out, ANCHORS, ENGINE_UI_ANCHOR_FUNCTIONS, ui));
}
