// Action files, programs, easing curves and the player. Reading checks the text once where it
// enters (size, UTF-8, JSON's lexical rules that cJSON does not hold, structure through cJSON,
// duplicate names, then the format's own rules); the player trusts a program that passed its
// play check and indexes without re-checking.
#include "ui_scene/ynk_action.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "flow/quorl_value.h"

namespace {

// Turns a JSON action file into a flat array of nodes and plays that array on a node's numeric
// channels. ynk_action_load checks the text, lets cJSON build a tree and compiles it bottom-up, so
// children get lower indexes than their parents. ynk_action_play ties program, node and player
// together; ynk_action_step then hands a time span to the root, and a sequence passes on what its
// first child leaves unused. Progress lives in the player's runs, one per node index, so playing
// does not change the program. Event ids collect in the caller's YNKActionEvents.
constexpr const char *INVALID = "Invalid action JSON";
constexpr double CHANNEL_LIMIT = 100000;  // largest channel magnitude a file may give
constexpr double DURATION_LIMIT = 600;    // longest leaf, seconds
constexpr double PERIOD_MIN = 0.01, PERIOD_MAX = 10, PERIOD_DEFAULT = 0.3;
constexpr double HEIGHT_LIMIT = 10000;    // largest jump height, points
constexpr double JUMPS_MAX = 100;
constexpr double EVENT_ID_MAX = 65535;
constexpr double FRAME_MAX = 65535;
// Summed steps rarely hit a duration exactly: ten steps of 0.1 add up to slightly less than 1, and
// without the slack the leaf would need one more step to finish.
constexpr double DONE_SLACK = 1e-10;      // a leaf this close to its duration is done
// Keeps a repeat from starting another pass for a mere rounding remainder of the step.
constexpr double REPEAT_SLACK = 1e-12;    // a repeat that used this close to the step stops

// Raising a limit without widening the array stops the build here instead of writing past its end
// at run time.
static_assert(YNK_ACTION_MAX_FRAMES <= int(sizeof(YNKActionNode{}.values) / sizeof(double)),
              "frame numbers live in a node's values");
static_assert(YNK_NODE_CHANNELS <= int(sizeof(YNKActionNode{}.values) / sizeof(double)),
              "channel targets live in a node's values");
static_assert(YNK_NODE_CHANNELS <= 32, "channel masks are 32 bits");

// The channels by index, as the node's fields and as Action files name them.
double YNKNode::*const CHANNELS[YNK_NODE_CHANNELS] = {
    &YNKNode::x,     &YNKNode::y,   &YNKNode::scaleX, &YNKNode::scaleY, &YNKNode::rotation, &YNKNode::alpha,
    &YNKNode::red,   &YNKNode::green, &YNKNode::blue, &YNKNode::progress, &YNKNode::frame};
// Must keep the order of CHANNELS: channel_index returns a position in this list, and that
// position picks the member pointer there and the bit in the masks.
const char *const CHANNEL_NAMES[YNK_NODE_CHANNELS] = {
    "x", "y", "scaleX", "scaleY", "rotation", "alpha", "red", "green", "blue", "progress", "frame"};

// The position of a name is stored as the node's ease and later cast to YNKActionEase, so the
// order has to follow that enum.
const char *const EASE_NAMES[YNK_EASE_COUNT] = {
    "linear",     "in",      "out",    "inOut",     "elasticOut", "cubicIn",
    "cubicOut",   "cubicInOut", "backIn", "backOut", "bounceOut",  "sineInOut"};

// Every member a node may hold; members its op does not use are ignored.
const char *const NODE_MEMBERS[] = {"op",    "duration", "ease",  "period", "by", "values", "children",
                                    "child", "count",    "id",    "frames", "height", "jumps"};

// --- Reading the text -------------------------------------------------------------------------

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Holds the lexical rules of JSON that cJSON relaxes: outside strings only JSON whitespace,
// structural bytes, the three literals and numbers in JSON's grammar (no leading zero, no bare
// '.', no BOM); inside strings no raw control byte and no escaped NUL (which cJSON would turn
// into a string cut short). The structure itself is left to cJSON.
bool lexically_json(const unsigned char *p, size_t n) {
  // A single pass over tokens, without recursion or nesting checks: "} 1 ," gets through here and
  // is left for cJSON to refuse.
  size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c == '"') {
      i++;
      for (;;) {
        if (i >= n) return false;
        c = p[i];
        if (c == '"') break;
        if (c < 0x20) return false;
        if (c == '\\') {
          if (i + 1 >= n) return false;
          if (p[i + 1] == 'u' && n - i >= 6 && std::memcmp(p + i + 2, "0000", 4) == 0) return false;
          // Steps over the backslash and the byte after it, so an escaped quote does not end the
          // string.
          i += 2;
          continue;
        }
        i++;
      }
      i++;
      continue;
    }
    if (c == '-' || is_digit(c)) {
      if (c == '-') i++;
      if (i >= n || !is_digit(p[i])) return false;
      // A zero ends the whole part: 0.5 and 0e1 pass, while 01 consumes the 0 and is stopped by
      // the digit check at the end.
      if (p[i] == '0') {
        i++;
      } else {
        while (i < n && is_digit(p[i])) i++;
      }
      if (i < n && p[i] == '.') {
        i++;
        if (i >= n || !is_digit(p[i])) return false;
        while (i < n && is_digit(p[i])) i++;
      }
      if (i < n && (p[i] == 'e' || p[i] == 'E')) {
        i++;
        if (i < n && (p[i] == '+' || p[i] == '-')) i++;
        if (i >= n || !is_digit(p[i])) return false;
        while (i < n && is_digit(p[i])) i++;
      }
      if (i < n && is_digit(p[i])) return false;  // a digit after a leading zero
      continue;
    }
    if (is_space(c) || c == '{' || c == '}' || c == '[' || c == ']' || c == ':' || c == ',') {
      i++;
      continue;
    }
    static const char *const literals[] = {"true", "false", "null"};
    bool matched = false;
    for (const char *lit : literals) {
      size_t len = std::strlen(lit);
      // The length test comes first so that a text ending in "tru" is not read past its end.
      if (n - i >= len && std::memcmp(p + i, lit, len) == 0) {
        i += len;
        matched = true;
        break;
      }
    }
    if (!matched) return false;
  }
  return true;
}

int compare_names(const void *a, const void *b) {
  return std::strcmp(*static_cast<const char *const *>(a), *static_cast<const char *const *>(b));
}

// 1 when no object in the tree holds two members of the same name (compared case-sensitively).
bool unique_members(const cJSON *item) {
  // Nested objects and arrays are checked first. Duplicates are refused because a lookup by name
  // would find the first member and silently ignore the second.
  for (const cJSON *m = item->child; m; m = m->next)
    if ((cJSON_IsObject(m) || cJSON_IsArray(m)) && !unique_members(m)) return false;
  if (!cJSON_IsObject(item)) return true;
  size_t count = 0;
  for (const cJSON *m = item->child; m; m = m->next) {
    if (!m->string) return false;
    count++;
  }
  // Up to 16 members the pairwise compare takes at most 120 calls of strcmp and needs no memory.
  if (count <= 16) {
    for (const cJSON *m = item->child; m; m = m->next)
      for (const cJSON *k = m->next; k; k = k->next)
        if (std::strcmp(m->string, k->string) == 0) return false;
    return true;
  }
  // Large objects: sort the names and compare neighbours.
  const char **names = static_cast<const char **>(std::malloc(count * sizeof *names));
  // Without memory the names cannot be checked, so the text is refused.
  if (!names) return false;
  size_t i = 0;
  for (const cJSON *m = item->child; m; m = m->next) names[i++] = m->string;
  std::qsort(names, count, sizeof *names, compare_names);
  bool ok = true;
  for (i = 1; i < count && ok; i++) ok = std::strcmp(names[i - 1], names[i]) != 0;
  std::free(names);
  return ok;
}

// --- Compiling nodes --------------------------------------------------------------------------

bool number_in(const cJSON *v, double lo, double hi, double *out) {
  // Both ends of the range are allowed, and *out is written on success alone.
  if (!cJSON_IsNumber(v)) return false;
  double d = v->valuedouble;
  if (!(d >= lo && d <= hi)) return false;  // NaN and infinities fall out here
  *out = d + 0.0;                           // no negative zero
  return true;
}

// Judges the value and not its spelling: 2.0 passes and 2.5 does not. After a refusal for a
// fraction *out already holds the number, so callers must not use it.
bool whole_in(const cJSON *v, double lo, double hi, double *out) {
  return number_in(v, lo, hi, out) && *out == std::floor(*out);
}

int channel_index(const char *name) {
  for (int i = 0; i < YNK_NODE_CHANNELS; i++)
    if (std::strcmp(name, CHANNEL_NAMES[i]) == 0) return i;
  return -1;
}

// A channel object: at least one member, each a channel name with a finite number within
// ±100000. Sets the mask bits and values of the channels it names.
bool values(const cJSON *object, uint32_t *mask, double *out) {
  // Bits are or-ed in, so the caller starts with a mask of 0: x and alpha set bits 0 and 5, giving
  // 33. A refusal can leave mask and out partly filled; the callers then give up the whole file.
  if (!cJSON_IsObject(object) || !object->child) return false;
  for (const cJSON *m = object->child; m; m = m->next) {
    int c = channel_index(m->string);
    double v;
    if (c < 0 || !number_in(m, -CHANNEL_LIMIT, CHANNEL_LIMIT, &v)) return false;
    *mask |= 1u << c;
    out[c] = v;
  }
  return true;
}

// A new node with the defaults at the end of the program, or -1 when the program is full.
int add_node(YNKActionProgram *p, int32_t kind) {
  // Nodes are appended, so one added after its children has a higher index than theirs, which
  // playable demands.
  if (p->node_count >= YNK_ACTION_MAX_NODES) return -1;
  int index = p->node_count++;
  YNKActionNode *n = &p->nodes[index];
  *n = YNKActionNode{};
  n->kind = kind;
  n->first = -1;
  n->second = -1;
  n->ease = YNK_EASE_LINEAR;
  n->period = PERIOD_DEFAULT;
  return index;
}

bool known_member(const char *name) {
  for (const char *m : NODE_MEMBERS)
    if (std::strcmp(name, m) == 0) return true;
  return false;
}

bool parse(YNKActionProgram *p, const cJSON *item, int depth, int *index);

// "sequence" and "spawn": children fold from the left into nodes of two.
bool parse_group(YNKActionProgram *p, const cJSON *item, int depth, int32_t kind, int *index) {
  // In an empty program, three leaves A, B and C become ((A B) C): A is node 0, B 1, their pair 2,
  // C 3 and the outer pair 4. A lone child is returned as it is, without a group node.
  const cJSON *children = cJSON_GetObjectItemCaseSensitive(item, "children");
  if (!cJSON_IsArray(children)) return false;
  int count = cJSON_GetArraySize(children);
  if (count < 1 || count > YNK_ACTION_MAX_CHILDREN) return false;
  int acc = -1;
  for (const cJSON *c = children->child; c; c = c->next) {
    int right;
    if (!parse(p, c, depth + 1, &right)) return false;
    if (acc < 0) {
      acc = right;
      continue;
    }
    int joined = add_node(p, kind);
    if (joined < 0) return false;
    YNKActionNode *n = &p->nodes[joined];
    n->first = acc;
    n->second = right;
    double a = p->nodes[acc].duration, b = p->nodes[right].duration;
    // Durations 1, 2 and 3 give 3 and then 6 in a sequence, but 3 in a spawn. An endless repeat
    // inside makes the result infinite.
    n->duration = kind == YNK_ACTION_SEQUENCE ? a + b : std::max(a, b);
    acc = joined;
  }
  *index = acc;
  return true;
}

bool parse_repeat(YNKActionProgram *p, const cJSON *item, int depth, int *index) {
  double count;
  // A count of -1 means endless; 0 lies within the range and has to be refused separately.
  if (!whole_in(cJSON_GetObjectItemCaseSensitive(item, "count"), -1, YNK_ACTION_MAX_REPEAT, &count) ||
      count == 0)
    return false;
  int child;
  if (!parse(p, cJSON_GetObjectItemCaseSensitive(item, "child"), depth + 1, &child)) return false;
  double d = p->nodes[child].duration;
  // A child without duration, such as a lone event, would let the repeat go round without using up
  // time, and an endless child would never finish its first pass.
  if (!(std::isfinite(d) && d > 0)) return false;
  int r = add_node(p, YNK_ACTION_REPEAT);
  if (r < 0) return false;
  YNKActionNode *n = &p->nodes[r];
  n->first = child;
  n->repeat_count = int32_t(count);
  // Three passes of 0.5 seconds last 1.5. HUGE_VAL is infinity, so the check above refuses an
  // endless repeat inside another repeat.
  n->duration = count < 0 ? HUGE_VAL : count * d;
  *index = r;
  return true;
}

bool parse_event(YNKActionProgram *p, const cJSON *item, int *index) {
  double id;
  if (!whole_in(cJSON_GetObjectItemCaseSensitive(item, "id"), 1, EVENT_ID_MAX, &id)) return false;
  int e = add_node(p, YNK_ACTION_EVENT);
  if (e < 0) return false;
  p->nodes[e].event_id = int32_t(id);
  *index = e;
  return true;
}

// "wait", "tween", "jump" and "frames": a duration, an optional ease, period and "by".
bool parse_leaf(YNKActionProgram *p, const cJSON *item, int32_t kind, int *index) {
  // Built on the stack and copied into the program at the end, so a refused leaf takes no slot.
  // The copy overwrites add_node's defaults, which is why those that matter are set here as well.
  YNKActionNode n = YNKActionNode{};
  n.kind = kind;
  n.first = -1;
  n.second = -1;
  n.period = PERIOD_DEFAULT;
  if (!number_in(cJSON_GetObjectItemCaseSensitive(item, "duration"), 0, DURATION_LIMIT, &n.duration))
    return false;
  const cJSON *ease = cJSON_GetObjectItemCaseSensitive(item, "ease");
  if (ease) {
    if (!cJSON_IsString(ease)) return false;
    // -1 marks a name not found yet, so an unknown ease is refused and does not fall back to
    // linear.
    n.ease = -1;
    for (int i = 0; i < YNK_EASE_COUNT; i++)
      if (std::strcmp(ease->valuestring, EASE_NAMES[i]) == 0) n.ease = i;
    if (n.ease < 0) return false;
  }
  const cJSON *period = cJSON_GetObjectItemCaseSensitive(item, "period");
  if (period && !number_in(period, PERIOD_MIN, PERIOD_MAX, &n.period)) return false;
  const cJSON *by = cJSON_GetObjectItemCaseSensitive(item, "by");
  if (by && !cJSON_IsBool(by)) return false;
  n.relative = cJSON_IsTrue(by) ? 1 : 0;

  if (kind == YNK_ACTION_TWEEN) {
    if (!values(cJSON_GetObjectItemCaseSensitive(item, "values"), &n.channel_mask, n.values)) return false;
  } else if (kind == YNK_ACTION_JUMP) {
    // A jump must name exactly x and y and be relative, because advance_leaf adds its arc to y as
    // differences between steps.
    const uint32_t xy = (1u << YNK_CHANNEL_X) | (1u << YNK_CHANNEL_Y);
    if (!values(cJSON_GetObjectItemCaseSensitive(item, "values"), &n.channel_mask, n.values) ||
        n.channel_mask != xy || !n.relative)
      return false;
    if (!number_in(cJSON_GetObjectItemCaseSensitive(item, "height"), -HEIGHT_LIMIT, HEIGHT_LIMIT,
                   &n.jump_height) ||
        !whole_in(cJSON_GetObjectItemCaseSensitive(item, "jumps"), 1, JUMPS_MAX, &n.jumps))
      return false;
  } else if (kind == YNK_ACTION_FRAMES) {
    const cJSON *frames = cJSON_GetObjectItemCaseSensitive(item, "frames");
    if (!cJSON_IsArray(frames)) return false;
    // values holds frame numbers here, not channel targets. The count is checked before the loop
    // because the loop writes one entry per array item.
    int count = cJSON_GetArraySize(frames);
    if (count < 1 || count > YNK_ACTION_MAX_FRAMES) return false;
    int i = 0;
    for (const cJSON *f = frames->child; f; f = f->next)
      if (!whole_in(f, 0, FRAME_MAX, &n.values[i++])) return false;
    n.frame_count = count;
    n.channel_mask = 1u << YNK_CHANNEL_FRAME;
  }
  int at = add_node(p, kind);
  if (at < 0) return false;
  p->nodes[at] = n;
  *index = at;
  return true;
}

// One node of the file at the given depth; its program index in *index.
bool parse(YNKActionProgram *p, const cJSON *item, int depth, int *index) {
  // The action itself is at depth 0 and each group or repeat around a node adds one, which bounds
  // the recursion. A missing "child" arrives as null and is refused here as no object.
  if (depth > YNK_ACTION_MAX_DEPTH || !cJSON_IsObject(item)) return false;
  for (const cJSON *m = item->child; m; m = m->next)
    if (!known_member(m->string)) return false;
  const cJSON *op = cJSON_GetObjectItemCaseSensitive(item, "op");
  if (!cJSON_IsString(op)) return false;
  const char *name = op->valuestring;
  if (std::strcmp(name, "sequence") == 0) return parse_group(p, item, depth, YNK_ACTION_SEQUENCE, index);
  if (std::strcmp(name, "spawn") == 0) return parse_group(p, item, depth, YNK_ACTION_SPAWN, index);
  if (std::strcmp(name, "repeat") == 0) return parse_repeat(p, item, depth, index);
  if (std::strcmp(name, "event") == 0) return parse_event(p, item, index);
  if (std::strcmp(name, "wait") == 0) return parse_leaf(p, item, YNK_ACTION_WAIT, index);
  if (std::strcmp(name, "tween") == 0) return parse_leaf(p, item, YNK_ACTION_TWEEN, index);
  if (std::strcmp(name, "jump") == 0) return parse_leaf(p, item, YNK_ACTION_JUMP, index);
  if (std::strcmp(name, "frames") == 0) return parse_leaf(p, item, YNK_ACTION_FRAMES, index);
  return false;
}

// The root object: "initial" (optional) and "action" (required), nothing else.
bool compile(const cJSON *root, YNKActionProgram *p) {
  if (!cJSON_IsObject(root)) return false;
  const cJSON *initial = nullptr, *action = nullptr;
  // m->string can be compared without a null test because unique_members has already refused
  // members without a name.
  for (const cJSON *m = root->child; m; m = m->next) {
    if (std::strcmp(m->string, "initial") == 0) {
      initial = m;
    } else if (std::strcmp(m->string, "action") == 0) {
      action = m;
    } else {
      return false;
    }
  }
  if (!action) return false;
  if (initial && !values(initial, &p->initial_mask, p->initial)) return false;
  int index;
  if (!parse(p, action, 0, &index)) return false;
  p->root = index;
  return true;
}

// --- Playing ----------------------------------------------------------------------------------

struct Step {
  YNKActionPlayer *player;
  YNKActionEvents *events;
  int visits;  // node visits of this step
};

// What the player relies on: a count and root in range, known kinds, children stored before
// their parents (so advancing recurses at most 64 deep) and frame counts that index values.
bool playable(const YNKActionProgram *p) {
  // A program can also be built by hand, so this runs when playing begins. Child indexes below the
  // parent's rule out loops: node 3 may point at 0, 1 or 2 but not at itself.
  if (p->node_count < 1 || p->node_count > YNK_ACTION_MAX_NODES) return false;
  if (p->root < 0 || p->root >= p->node_count) return false;
  for (int i = 0; i < p->node_count; i++) {
    const YNKActionNode *n = &p->nodes[i];
    switch (n->kind) {
      case YNK_ACTION_SEQUENCE:
      case YNK_ACTION_SPAWN:
        if (n->first < 0 || n->first >= i || n->second < 0 || n->second >= i) return false;
        break;
      case YNK_ACTION_REPEAT:
        if (n->first < 0 || n->first >= i) return false;
        break;
      case YNK_ACTION_FRAMES:
        if (n->frame_count < 1 || n->frame_count > YNK_ACTION_MAX_FRAMES) return false;
        break;
      case YNK_ACTION_WAIT:
      case YNK_ACTION_TWEEN:
      case YNK_ACTION_EVENT:
      case YNK_ACTION_JUMP:
        break;
      default:
        return false;
    }
  }
  return true;
}

// Clears the run state of node i and its subtree.
void reset(YNKActionPlayer *pl, int i) {
  // Clearing started matters as much as clearing done, since the leaf then takes its start values
  // from the node again. A relative tween of x by 10 repeated three times moves 30, while an
  // absolute one to 100 begins its second pass at 100 and stays there.
  pl->runs[i] = YNKActionRun{};
  const YNKActionNode *n = &pl->program->nodes[i];
  if (n->kind == YNK_ACTION_SEQUENCE || n->kind == YNK_ACTION_SPAWN) {
    reset(pl, n->first);
    reset(pl, n->second);
  } else if (n->kind == YNK_ACTION_REPEAT) {
    reset(pl, n->first);
  }
}

// Uses floor and not truncation, so values below 0 also land between 0 and 1: -0.25 gives 0.75.
// Eases that dip below 0, such as backIn, lead to such values.
double fraction(double v) { return v - std::floor(v); }

// A wait, tween, jump or frames node: moves its elapsed time on and writes its channels.
double advance_leaf(YNKActionPlayer *pl, int i, double seconds) {
  const YNKActionNode *n = &pl->program->nodes[i];
  YNKActionRun *run = &pl->runs[i];
  YNKNode *node = pl->node;
  // Start values are taken at the first advance and not at play, so a leaf in a sequence begins
  // where the one before it left the node.
  if (!run->started) {
    run->started = 1;
    for (int c = 0; c < YNK_NODE_CHANNELS; c++) {
      run->start[c] = node->*CHANNELS[c];
      run->delta[c] = n->relative ? n->values[c] : n->values[c] - run->start[c];
    }
    if (n->kind == YNK_ACTION_TWEEN && !n->relative && (n->channel_mask & (1u << YNK_CHANNEL_ROTATION))) {
      // The short way round: the turn lies within -180..180 degrees.
      double turn = std::fmod(run->delta[YNK_CHANNEL_ROTATION], 360.0);
      // From 350 to 10 the plain difference is -340; adding 360 gives 20, so the node ends at 370,
      // the same direction as 10. Relative turns skip this and may go round several times.
      if (turn > 180) turn -= 360;
      if (turn < -180) turn += 360;
      run->delta[YNK_CHANNEL_ROTATION] = turn;
    }
  }
  // With D 0.5, E 0.4 and 0.3 seconds offered, 0.1 is used, p0 is 0.8 and p1 is 1; the unused 0.2
  // is left to the caller. A zero duration goes from 0 to 1 at once, which avoids dividing by it.
  double D = n->duration;
  double E = run->elapsed;
  double p0 = D == 0 ? 0 : std::min(E / D, 1.0);
  double used = std::min(seconds, std::max(D - E, 0.0));
  E += used;
  run->elapsed = E;
  double p1 = D == 0 ? 1 : std::min(E / D, 1.0);
  // Raising p1 to 1 makes a leaf that finished within the slack land on its end value, not just
  // short of it.
  if (E + DONE_SLACK >= D) {
    run->done = 1;
    p1 = 1;
  }
  YNKActionEase ease = static_cast<YNKActionEase>(n->ease);
  double e0 = ynk_action_ease(ease, p0, n->period);
  double e1 = ynk_action_ease(ease, p1, n->period);
  if (n->kind == YNK_ACTION_TWEEN || n->kind == YNK_ACTION_JUMP) {
    for (int c = 0; c < YNK_NODE_CHANNELS; c++) {
      if (!(n->channel_mask & (1u << c))) continue;
      // Relative leaves add the change since their last step, so two of them in a spawn can move
      // one channel and both count. Absolute leaves write start plus eased delta and override what
      // the channel held.
      if (n->relative) {
        node->*CHANNELS[c] += (e1 - e0) * run->delta[c];
      } else {
        node->*CHANNELS[c] = run->start[c] + e1 * run->delta[c];
      }
    }
  }
  if (n->kind == YNK_ACTION_JUMP) {
    // 4 f (1 - f) is 0 at both ends of a hop and 1 in its middle. With linear ease, height 40 and
    // 2 jumps, progress 0.25 gives f 0.5 and 40 points, and progress 0.5 gives f 0 and no lift.
    // The difference from the last step is added on top of the y travel above.
    double f0 = fraction(e0 * n->jumps), f1 = fraction(e1 * n->jumps);
    node->y += 4 * n->jump_height * (f1 * (1 - f1) - f0 * (1 - f0));
  }
  if (n->kind == YNK_ACTION_FRAMES) {
    // Uses the progress without the ease. With 4 frames, 0.5 picks index 2, while 1 would give 4
    // and is held at 3.
    double at = std::floor(p1 * n->frame_count);
    if (!(at >= 0)) at = 0;  // a program built by hand may hold a negative or NaN duration
    if (at > n->frame_count - 1) at = n->frame_count - 1;
    node->frame = n->values[int(at)];
  }
  return used;
}

// Advances node i by seconds; returns the seconds it used.
double advance(Step *s, int i, double seconds) {
  YNKActionPlayer *pl = s->player;
  if (pl->failed) return 0;  // a failed step changes nothing more
  // Visits to the same node count again, so a repeat with a very short child ends in a failed step
  // instead of a long stall.
  if (++s->visits > YNK_ACTION_MAX_VISITS) {
    pl->failed = 1;
    return 0;
  }
  YNKActionRun *run = &pl->runs[i];
  // A finished node uses no time, so a sequence can call it again and still give the whole span to
  // what follows.
  if (run->done) return 0;
  const YNKActionNode *n = &pl->program->nodes[i];
  switch (n->kind) {
    case YNK_ACTION_SEQUENCE: {
      // The second child gets the first one's leftover within the same step, even a leftover of 0,
      // so an event after a tween fires in the step that ends the tween.
      double used = advance(s, n->first, seconds);
      if (pl->runs[n->first].done && !pl->failed) used += advance(s, n->second, std::max(seconds - used, 0.0));
      run->done = pl->runs[n->second].done;
      return used;
    }
    case YNK_ACTION_SPAWN: {
      // Both children get the full span and the longer use counts: with 0.1 and 0.3 seconds to go
      // and 0.5 offered, 0.3 is used and 0.2 remains.
      double a = advance(s, n->first, seconds);
      double b = advance(s, n->second, seconds);
      run->done = pl->runs[n->first].done && pl->runs[n->second].done;
      return std::max(a, b);
    }
    case YNK_ACTION_REPEAT: {
      // With a child of 0.2 seconds, a count of 3 and a step of 0.5, two passes use 0.4 and the
      // third takes the last 0.1 and returns unfinished.
      double used = 0;
      while (!pl->failed) {
        used += advance(s, n->first, std::max(seconds - used, 0.0));
        if (!pl->runs[n->first].done) return used;
        // The count stops at its largest value, since an endless repeat would otherwise overflow
        // it.
        if (run->repetitions < INT32_MAX) run->repetitions++;
        if (n->repeat_count != -1 && run->repetitions >= n->repeat_count) {
          run->done = 1;
          return used;
        }
        // Stands before the time test so that the next step finds a fresh child even when this one
        // ends exactly with the pass.
        reset(pl, n->first);
        if (used >= seconds - REPEAT_SLACK) return used;
      }
      return used;
    }
    case YNK_ACTION_EVENT: {
      YNKActionEvents *ev = s->events;
      // A full list fails the player instead of dropping an id unnoticed.
      if (ev->count >= uint32_t(YNK_ACTION_MAX_EVENTS)) {
        ev->overflow = 1;
        pl->failed = 1;
        return 0;
      }
      ev->ids[ev->count++] = uint32_t(n->event_id);
      run->done = 1;
      return 0;
    }
    default:
      return advance_leaf(pl, i, seconds);
  }
}

}  // namespace

double ynk_action_ease(YNKActionEase kind, double t, double period) {
  // t is not clamped except in bounceOut, and results may leave 0 to 1: backIn gives about -0.088
  // at 0.5. An unknown kind runs as linear.
  switch (kind) {
    case YNK_EASE_IN:
      return t * t;
    case YNK_EASE_OUT:
      return 1 - (1 - t) * (1 - t);
    case YNK_EASE_IN_OUT:
      return t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
    case YNK_EASE_ELASTIC_OUT:
      // At t = 1 the formula can leave a small remnant of the swing, so both ends are returned
      // exactly.
      if (t == 0 || t == 1) return t;
      return std::pow(2.0, -10 * t) * std::sin((t - period / 4) * 2 * M_PI / period) + 1;
    case YNK_EASE_CUBIC_IN:
      return t * t * t;
    case YNK_EASE_CUBIC_OUT:
      return 1 - (1 - t) * (1 - t) * (1 - t);
    case YNK_EASE_CUBIC_IN_OUT: {
      if (t < 0.5) return 4 * t * t * t;
      // Over the second half u falls from 1 to 0: t = 0.75 gives u 0.5 and a result of 1 - 0.125 /
      // 2 = 0.9375.
      double u = 2 - 2 * t;
      return 1 - u * u * u / 2;
    }
    case YNK_EASE_BACK_IN:
      return 2.70158 * t * t * t - 1.70158 * t * t;
    case YNK_EASE_BACK_OUT: {
      // backIn mirrored, so it passes 1, with about 1.088 at 0.5, and then comes back to it.
      double u = t - 1;
      return 1 + 2.70158 * u * u * u + 1.70158 * u * u;
    }
    case YNK_EASE_BOUNCE_OUT: {
      // k is w squared, so the first arc reaches 1 at t = 1 / w. The later arcs have their lowest
      // points at 0.75, 0.9375 and 0.984375, and neighbouring arcs meet at 1.
      const double k = 7.5625, w = 2.75;
      if (t <= 0) return 0;
      if (t >= 1) return 1;
      if (t < 1 / w) return k * t * t;
      if (t < 2 / w) {
        double u = t - 1.5 / w;
        return k * u * u + 0.75;
      }
      if (t < 2.5 / w) {
        double u = t - 2.25 / w;
        return k * u * u + 0.9375;
      }
      double u = t - 2.625 / w;
      return k * u * u + 0.984375;
    }
    case YNK_EASE_SINE_IN_OUT:
      return (1 - std::cos(M_PI * t)) / 2;
    case YNK_EASE_LINEAR:
    default:
      return t;
  }
}

int ynk_action_load(const char *text, size_t length, YNKActionProgram *out, char *err) {
  // err is required even for a valid text. The message is put in first so that each later refusal
  // already carries it, and it is cleared on success.
  if (!err) return 0;
  quorl_message_fail(err, "%s", INVALID);
  if (!text || !out) return 0;
  if (length < 1 || length > YNK_ACTION_MAX_BYTES) return 0;
  if (!quorl_json_utf8(text, length)) return 0;  // also refuses a NUL byte
  if (!lexically_json(reinterpret_cast<const unsigned char *>(text), length)) return 0;
  // text need not end in a NUL, so cJSON gets a terminated copy whose length counts the
  // terminator.
  char *copy = static_cast<char *>(std::malloc(length + 1));
  if (!copy) return 0;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  const char *end = nullptr;
  cJSON *root = cJSON_ParseWithLengthOpts(copy, length + 1, &end, 0);
  bool ok = root != nullptr && end != nullptr;
  if (ok) {
    // cJSON stops after the first value, so the rest has to be whitespace; "{} {}" is refused
    // here.
    for (const char *q = end; q < copy + length && ok; q++) ok = is_space(static_cast<unsigned char>(*q));
  }
  ok = ok && cJSON_IsObject(root) && unique_members(root);
  // Compiled into a local program first, so a refused text leaves *out as it was.
  YNKActionProgram program{};
  ok = ok && compile(root, &program);
  cJSON_Delete(root);
  std::free(copy);
  if (!ok) return 0;
  *out = program;
  err[0] = '\0';
  return 1;
}

void ynk_action_play(YNKActionPlayer *player, const YNKActionProgram *program, YNKNode *node) {
  if (!player) return;
  *player = YNKActionPlayer{};
  // Both pointers are kept without a copy, so program and node must stay alive until the last step
  // or ynk_action_cancel.
  player->program = program;
  player->node = node;
  if (!program || !node || !playable(program)) {
    player->finished = 1;
    player->failed = 1;
    return;
  }
  // Written before the first step, so the start values that leaves take later already include
  // them.
  for (int c = 0; c < YNK_NODE_CHANNELS; c++)
    if (program->initial_mask & (1u << c)) node->*CHANNELS[c] = program->initial[c];
}

void ynk_action_cancel(YNKActionPlayer *player) {
  if (!player) return;
  // The node keeps the values it had reached. A later step answers 1 without touching program or
  // node, or 0 if the player had failed before.
  player->finished = 1;
  player->cancelled = 1;
  player->program = nullptr;
  player->node = nullptr;
}

int ynk_action_step(YNKActionPlayer *player, YNKActionEvents *events, double seconds) {
  if (!player || !events) return 0;
  // A refused span leaves the player as it was. Zero is accepted and still runs events and
  // zero-length leaves that are due.
  if (!std::isfinite(seconds) || seconds < 0 || seconds > YNK_ACTION_MAX_STEP) return 0;
  // Tested before finished because a failed step sets both flags and must go on answering 0.
  if (player->failed) return 0;
  if (player->finished || player->cancelled) return 1;
  if (!player->program || !player->node) return 0;  // never played
  // The visit count starts again with each step. events is not emptied: new ids go after those it
  // holds, so the caller resets its count between steps.
  Step s{player, events, 0};
  int root = player->program->root;
  advance(&s, root, seconds + 0.0);
  // Channels written before the failure keep their new values; nothing is rolled back.
  if (player->failed) {
    player->finished = 1;
    return 0;
  }
  player->finished = player->runs[root].done;
  return 1;
}
