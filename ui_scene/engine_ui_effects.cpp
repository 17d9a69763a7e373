// Named effects: the fixed table, the recipes that build each effect's action program from the
// seconds S and amount A in force, and the host bodies that play an effect or a glide. A recipe
// step that finds the program full, the build failed or a letter unknown fails the build once;
// later steps do nothing and the build is judged at the end.
#include "ui_scene/engine_ui_effects.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "common/quorl_message.h"
#include "flow/quorl_value.h"
#include "ui_scene/engine_ui_call.h"
#include "ui_scene/engine_ui_internal.h"
#include "ui_scene/engine_ui_motion.h"

namespace {

// Turns a named effect into an action program, a small tree of tween, jump, sequence and spawn
// nodes that refer to each other by index. A recipe builds its nodes children first and returns
// the root index; engine_ui_effect_program then picks defaults, wraps the root in a repeat and a
// delay where needed, and copies the program out. The recipes share one Build, whose failed flag
// sticks, so they can nest calls without testing each result. The two host bodies at the end check
// the scene handle first and pass failures on as script errors. REST holds the values of a
// component at rest, which entrances start from before their own channels are overridden.
constexpr double REST[6] = {0, 0, 1, 1, 0, 1};
constexpr double PERIOD = 0.3;
constexpr double GLIDE_OFFSET = 8192;  // points a glide may travel
constexpr double GLIDE_SECONDS = 60;

// Must be zeroed before a recipe runs: node_count and failed start from 0, and a recipe that never
// calls from leaves initial_mask at 0.
struct Build {
  YNKActionProgram program;
  bool failed;
  // Already resolved from parameters and defaults, so S is above 0 and A is never 0, though A may
  // be negative, which mirrors most movements.
  double S, A;
};

// Returns the index of the root node, or -1 when the build failed.
typedef int (*EffectBuilder)(Build *b);

struct EngineUiEffect {
  const char *name;
  // Compared as text when the program is built: "attention" and "loop" effects honour a repeat
  // count, and the other kinds ignore it.
  const char *kind;
  double seconds;  // default
  int32_t times;   // default: 1 once, -1 for ever
  EffectBuilder builder;
};

// Writes the lettered channels' values into values (y negated, "s" both scales); the mask, or
// 0 for an unknown letter or a count that differs.
uint32_t lettered(const char *letters, std::initializer_list<double> given, double values[]) {
  // Each letter takes one value, "s" included although it fills two channels. An unknown letter
  // found later may leave values partly written, so callers must treat 0 as a failed build.
  if (strlen(letters) != given.size()) return 0;
  uint32_t mask = 0;
  const double *v = given.begin();
  for (const char *l = letters; *l; l++, v++) {
    switch (*l) {
      case 'x': values[YNK_CHANNEL_X] = *v; mask |= 1u << YNK_CHANNEL_X; break;
      // Recipes give y with the opposite sign to the channel: the 16 in rise_in is stored as -16.
      case 'y': values[YNK_CHANNEL_Y] = -*v; mask |= 1u << YNK_CHANNEL_Y; break;
      case 's':
        values[YNK_CHANNEL_SCALE_X] = values[YNK_CHANNEL_SCALE_Y] = *v;
        // Sets two neighbouring bits at once, which relies on the scale Y channel directly
        // following scale X.
        mask |= 3u << YNK_CHANNEL_SCALE_X;
        break;
      case 'X': values[YNK_CHANNEL_SCALE_X] = *v; mask |= 1u << YNK_CHANNEL_SCALE_X; break;
      case 'Y': values[YNK_CHANNEL_SCALE_Y] = *v; mask |= 1u << YNK_CHANNEL_SCALE_Y; break;
      case 'r': values[YNK_CHANNEL_ROTATION] = *v; mask |= 1u << YNK_CHANNEL_ROTATION; break;
      case 'a': values[YNK_CHANNEL_ALPHA] = *v; mask |= 1u << YNK_CHANNEL_ALPHA; break;
      default: return 0;
    }
  }
  return mask;
}

// A new zeroed node, or null (build failed) when there is no room.
YNKActionNode *add(Build *b, int *index) {
  // Setting failed here as well as testing it means that one overflow stops every later node, even
  // when the caller drops the returned null.
  if (b->failed || b->program.node_count >= YNK_ACTION_MAX_NODES) {
    b->failed = true;
    return nullptr;
  }
  *index = b->program.node_count++;
  YNKActionNode *node = &b->program.nodes[*index];
  memset(node, 0, sizeof *node);
  // Zero is a valid node index, so the cleared links have to become -1 to mean no child.
  node->first = node->second = -1;
  node->period = PERIOD;
  return node;
}

void from(Build *b, const char *letters, std::initializer_list<double> values) {
  // All six channels get a start value, not just the lettered ones; for fade_in that is alpha 0
  // with position, scale and rotation at REST.
  b->program.initial_mask = 0x3F;
  memcpy(b->program.initial, REST, sizeof REST);
  uint32_t mask = lettered(letters, values, b->program.initial);
  if (!mask) b->failed = true;
}

int tween(Build *b, int relative, YNKActionEase ease, const char *letters, double seconds,
          std::initializer_list<double> values) {
  int index;
  YNKActionNode *node = add(b, &index);
  if (!node) return -1;
  node->kind = YNK_ACTION_TWEEN;
  node->ease = ease;
  node->relative = relative;
  node->duration = seconds;
  // The letters choose both the values and the mask, so channels that are not named stay out of
  // this tween and can be driven by another one in the same spawn.
  node->channel_mask = lettered(letters, values, node->values);
  if (!node->channel_mask) {
    b->failed = true;
    return -1;
  }
  return index;
}

int to(Build *b, YNKActionEase ease, const char *letters, double seconds,
       std::initializer_list<double> values) {
  return tween(b, 0, ease, letters, seconds, values);
}

int by(Build *b, YNKActionEase ease, const char *letters, double seconds,
       std::initializer_list<double> values) {
  return tween(b, 1, ease, letters, seconds, values);
}

// A sequence (kind SEQUENCE) or spawn of two nodes.
int pair(Build *b, int kind, int p, int q) {
  // Passes on a failed child, which lets recipes feed the result of one step straight into the
  // next.
  if (p < 0 || q < 0) {
    b->failed = true;
    return -1;
  }
  int index;
  YNKActionNode *node = add(b, &index);
  if (!node) return -1;
  double dp = b->program.nodes[p].duration, dq = b->program.nodes[q].duration;
  node->kind = kind;
  node->first = p;
  node->second = q;
  // A sequence lasts the sum and a spawn the longer of the two: in tada, 0.1 S beside 0.7 S gives
  // 0.7 S. The children's durations must therefore be final before they are paired.
  node->duration = kind == YNK_ACTION_SEQUENCE ? dp + dq : (dp > dq ? dp : dq);
  return index;
}

// C++ does not fix the order in which the two arguments are built, so node numbers may differ
// between builds; only the stored links may be relied on.
int spawn(Build *b, int p, int q) { return pair(b, YNK_ACTION_SPAWN, p, q); }

// Chains the nodes from the left: ((a, b), c), d.
int then(Build *b, std::initializer_list<int> nodes) {
  // The list must hold at least one node, since the first is read without a test. Each further
  // node costs one extra sequence node against the program's limit.
  const int *n = nodes.begin();
  int chain = *n;
  for (n++; n != nodes.end(); n++) chain = pair(b, YNK_ACTION_SEQUENCE, chain, *n);
  return chain;
}

// A decaying oscillation of amplitude amp over T that ends where it began.
int swings(Build *b, const char *letters, double T, double amp) {
  // The steps are relative and add up to 0. With amp 8 the positions reached are 8, -8, 6, -4, 2
  // and 0, so a repeat starts where the last pass began. Changing one factor needs a matching
  // change in another.
  static const double factors[6] = {1, -2, 1.75, -1.25, 0.75, -0.25};
  int chain = -1;
  for (int i = 0; i < 6; i++) {
    int t = by(b, YNK_EASE_SINE_IN_OUT, letters, T / 6, {factors[i] * amp});
    chain = i == 0 ? t : pair(b, YNK_ACTION_SEQUENCE, chain, t);
  }
  return chain;
}

// Keeps a large amount from turning a scale negative, which would mirror the component: zoom_in at
// amount 20 would otherwise start at 1 - 8 = -7.
double at_least0(double v) { return v > 0 ? v : 0; }

// --- Recipes -------------------------------------------------------------------------------------

constexpr YNKActionEase LINEAR = YNK_EASE_LINEAR, CUBIC_IN = YNK_EASE_CUBIC_IN,
                        CUBIC_OUT = YNK_EASE_CUBIC_OUT, CUBIC_IN_OUT = YNK_EASE_CUBIC_IN_OUT,
                        BACK_IN = YNK_EASE_BACK_IN, BACK_OUT = YNK_EASE_BACK_OUT,
                        BOUNCE_OUT = YNK_EASE_BOUNCE_OUT, ELASTIC_OUT = YNK_EASE_ELASTIC_OUT,
                        SINE = YNK_EASE_SINE_IN_OUT;

int fade_in(Build *b) {
  from(b, "a", {0});
  return to(b, CUBIC_OUT, "a", b->S, {1});
}
int rise_in(Build *b) {
  from(b, "ya", {16 * b->A, 0});
  return to(b, CUBIC_OUT, "ya", b->S, {0, 1});
}
int drop_in(Build *b) {
  from(b, "ya", {-48 * b->A, 0});
  // The fade ends at 0.3 S so the bounces are seen at full alpha, while the spawn still lasts S.
  return spawn(b, to(b, BOUNCE_OUT, "y", b->S, {0}), to(b, LINEAR, "a", 0.3 * b->S, {1}));
}
int slide_in_left(Build *b) {
  from(b, "xa", {-48 * b->A, 0});
  return to(b, CUBIC_OUT, "xa", b->S, {0, 1});
}
int slide_in_right(Build *b) {
  from(b, "xa", {48 * b->A, 0});
  return to(b, CUBIC_OUT, "xa", b->S, {0, 1});
}
int zoom_in(Build *b) {
  from(b, "sa", {at_least0(1 - 0.4 * b->A), 0});
  return to(b, CUBIC_OUT, "sa", b->S, {1, 1});
}
int pop_in(Build *b) {
  from(b, "sa", {at_least0(1 - 0.7 * b->A), 0});
  return spawn(b, to(b, BACK_OUT, "s", b->S, {1}), to(b, LINEAR, "a", 0.5 * b->S, {1}));
}
int bounce_in(Build *b) {
  from(b, "sa", {at_least0(1 - 0.7 * b->A), 0});
  return spawn(b, to(b, ELASTIC_OUT, "s", b->S, {1}), to(b, LINEAR, "a", 0.3 * b->S, {1}));
}
int spin_in(Build *b) {
  from(b, "rsa", {-180 * b->A, 0.5, 0});
  // The turn is relative but still lands on 0, because it adds back exactly the -180 A set as the
  // start.
  return spawn(b, by(b, CUBIC_OUT, "r", b->S, {180 * b->A}), to(b, CUBIC_OUT, "sa", b->S, {1, 1}));
}
int flip_in(Build *b) {
  from(b, "Xa", {at_least0(1 - b->A), 0});
  return spawn(b, to(b, BACK_OUT, "X", b->S, {1}), to(b, LINEAR, "a", 0.5 * b->S, {1}));
}
int fade_out(Build *b) { return to(b, CUBIC_IN, "a", b->S, {0}); }
// Exits set no start values and move by relative offsets, while alpha goes to an absolute 0.
int sink_out(Build *b) {
  return spawn(b, by(b, CUBIC_IN, "y", b->S, {16 * b->A}), to(b, CUBIC_IN, "a", b->S, {0}));
}
int fall_out(Build *b) {
  return spawn(b, by(b, CUBIC_IN, "yr", b->S, {64 * b->A, 12 * b->A}),
               to(b, CUBIC_IN, "a", b->S, {0}));
}
int slide_out_left(Build *b) {
  return spawn(b, by(b, CUBIC_IN, "x", b->S, {-48 * b->A}), to(b, CUBIC_IN, "a", b->S, {0}));
}
int slide_out_right(Build *b) {
  return spawn(b, by(b, CUBIC_IN, "x", b->S, {48 * b->A}), to(b, CUBIC_IN, "a", b->S, {0}));
}
int zoom_out(Build *b) { return to(b, CUBIC_IN, "sa", b->S, {at_least0(1 - 0.4 * b->A), 0}); }
int pop_out(Build *b) {
  return spawn(b, to(b, BACK_IN, "s", b->S, {at_least0(1 - 0.7 * b->A)}),
               to(b, CUBIC_IN, "a", b->S, {0}));
}
int spin_out(Build *b) {
  return spawn(b, by(b, CUBIC_IN, "r", b->S, {180 * b->A}), to(b, CUBIC_IN, "sa", b->S, {0.5, 0}));
}
int pulse(Build *b) {
  // The two halves cancel, so the scale returns to its starting value and repeats do not drift.
  return then(b, {by(b, SINE, "s", 0.5 * b->S, {0.08 * b->A}),
                  by(b, SINE, "s", 0.5 * b->S, {-0.08 * b->A})});
}
int heartbeat(Build *b) {
  double S = b->S, A = b->A;
  // Two beats, the second weaker, then a long settle: the times 0.14 + 0.14 + 0.14 + 0.58 make 1
  // S, and the scale steps sum to 0.
  return then(b, {by(b, CUBIC_OUT, "s", 0.14 * S, {0.14 * A}),
                  by(b, CUBIC_IN, "s", 0.14 * S, {-0.14 * A}),
                  by(b, CUBIC_OUT, "s", 0.14 * S, {0.1 * A}),
                  by(b, CUBIC_IN_OUT, "s", 0.58 * S, {-0.1 * A})});
}
int shake(Build *b) { return swings(b, "x", b->S, 8 * b->A); }
int wiggle(Build *b) { return swings(b, "r", b->S, 10 * b->A); }
int jump(Build *b) {
  int hop;
  YNKActionNode *node = add(b, &hop);
  if (!node) return -1;
  // Built by hand because tween has no jump fields. The x and y values stay 0 from add, so the hop
  // has height but no travel.
  node->kind = YNK_ACTION_JUMP;
  node->relative = 1;
  node->ease = LINEAR;
  node->channel_mask = (1u << YNK_CHANNEL_X) | (1u << YNK_CHANNEL_Y);
  node->jump_height = 18 * b->A;
  node->jumps = 1;
  node->duration = 0.7 * b->S;
  // The landing squash widens X as it flattens Y, then undoes both. The three parts take 0.7, 0.1
  // and 0.2 of S.
  return then(b, {hop, by(b, CUBIC_OUT, "XY", 0.1 * b->S, {0.12 * b->A, -0.12 * b->A}),
                  by(b, CUBIC_IN_OUT, "XY", 0.2 * b->S, {-0.12 * b->A, 0.12 * b->A})});
}
int flash(Build *b) {
  // The absolute value makes a negative amount dim as well, and the cap limits the drop in alpha
  // to 0.95: amount 1 gives 0.8, amount 2 would give 1.6 and is cut.
  double k = std::fmin(0.8 * std::fabs(b->A), 0.95), t = 0.25 * b->S;
  return then(b, {by(b, SINE, "a", t, {-k}), by(b, SINE, "a", t, {k}), by(b, SINE, "a", t, {-k}),
                  by(b, SINE, "a", t, {k})});
}
int tada(Build *b) {
  double S = b->S, A = b->A;
  int first = by(b, CUBIC_OUT, "s", 0.1 * S, {-0.1 * A});
  // The growth takes 0.1 S while the swings run for 0.7 S, so the larger size is held until the
  // last step. The scale steps -0.1, 0.2 and -0.1 cancel.
  int middle = spawn(b, by(b, CUBIC_OUT, "s", 0.1 * S, {0.2 * A}), swings(b, "r", 0.7 * S, 4 * A));
  return then(b, {first, middle, by(b, CUBIC_IN_OUT, "s", 0.2 * S, {-0.1 * A})});
}
int jello(Build *b) {
  // These also sum to 0, passing through 0.25, -0.15, 0.1 and -0.05. X and Y get opposite signs,
  // so one stretches as the other shrinks.
  static const double steps[5] = {0.25, -0.4, 0.25, -0.15, 0.05};
  int chain = -1;
  for (int i = 0; i < 5; i++) {
    double v = steps[i] * b->A;
    int t = by(b, SINE, "XY", b->S / 5, {v, -v});
    chain = i == 0 ? t : then(b, {chain, t});
  }
  return chain;
}
int nudge(Build *b) {
  return then(b, {by(b, CUBIC_OUT, "x", 0.3 * b->S, {8 * b->A}),
                  by(b, BACK_OUT, "x", 0.7 * b->S, {-8 * b->A})});
}
int breathe(Build *b) {
  return then(b, {by(b, SINE, "s", 0.5 * b->S, {0.04 * b->A}),
                  by(b, SINE, "s", 0.5 * b->S, {-0.04 * b->A})});
}
// The trailing underscore is needed because float is a C++ keyword; the table still lists the
// effect as "float".
int float_(Build *b) {
  return then(b, {by(b, SINE, "y", 0.5 * b->S, {-6 * b->A}), by(b, SINE, "y", 0.5 * b->S, {6 * b->A})});
}
// Linear easing keeps the speed even across the seam between two passes; an eased turn would slow
// down at each one.
int spin(Build *b) { return by(b, LINEAR, "r", b->S, {360 * b->A}); }
int blink(Build *b) {
  double k = std::fmin(0.7 * std::fabs(b->A), 0.95);
  return then(b, {by(b, SINE, "a", 0.5 * b->S, {-k}), by(b, SINE, "a", 0.5 * b->S, {k})});
}
int sway(Build *b) {
  // Goes to 6, across to -6 and back to 0. The middle step covers twice the distance in twice the
  // time, which keeps the average speed equal.
  return then(b, {by(b, SINE, "r", 0.25 * b->S, {6 * b->A}), by(b, SINE, "r", 0.5 * b->S, {-12 * b->A}),
                  by(b, SINE, "r", 0.25 * b->S, {6 * b->A})});
}

// The order is visible outside, as engine_ui_effect_name and engine_ui_effect_kind take an index
// into this table.
const EngineUiEffect effects[] = {
    {"fade-in", "entrance", 0.35, 1, fade_in},
    {"rise-in", "entrance", 0.45, 1, rise_in},
    {"drop-in", "entrance", 0.7, 1, drop_in},
    {"slide-in-left", "entrance", 0.45, 1, slide_in_left},
    {"slide-in-right", "entrance", 0.45, 1, slide_in_right},
    {"zoom-in", "entrance", 0.4, 1, zoom_in},
    {"pop-in", "entrance", 0.45, 1, pop_in},
    {"bounce-in", "entrance", 0.8, 1, bounce_in},
    {"spin-in", "entrance", 0.55, 1, spin_in},
    {"flip-in", "entrance", 0.45, 1, flip_in},
    {"fade-out", "exit", 0.3, 1, fade_out},
    {"sink-out", "exit", 0.35, 1, sink_out},
    {"fall-out", "exit", 0.5, 1, fall_out},
    {"slide-out-left", "exit", 0.35, 1, slide_out_left},
    {"slide-out-right", "exit", 0.35, 1, slide_out_right},
    {"zoom-out", "exit", 0.3, 1, zoom_out},
    {"pop-out", "exit", 0.35, 1, pop_out},
    {"spin-out", "exit", 0.45, 1, spin_out},
    {"pulse", "attention", 0.5, 1, pulse},
    {"heartbeat", "attention", 0.8, 1, heartbeat},
    {"shake", "attention", 0.5, 1, shake},
    {"wiggle", "attention", 0.6, 1, wiggle},
    {"jump", "attention", 0.55, 1, jump},
    {"flash", "attention", 0.8, 1, flash},
    {"tada", "attention", 1.0, 1, tada},
    {"jello", "attention", 0.8, 1, jello},
    {"nudge", "attention", 0.45, 1, nudge},
    {"breathe", "loop", 2.4, -1, breathe},
    {"float", "loop", 2.6, -1, float_},
    {"spin", "loop", 1.2, -1, spin},
    {"blink", "loop", 1.4, -1, blink},
    {"sway", "loop", 2.0, -1, sway},
};
// The loops and the index checks use ENGINE_UI_EFFECTS as their bound, so a row added or removed
// without changing it must not compile.
static_assert(sizeof effects / sizeof effects[0] == ENGINE_UI_EFFECTS, "thirty-two effects");

const EngineUiEffect *find_effect(const char *name) {
  // Names match exactly, including case; a null name matches nothing.
  for (const EngineUiEffect &e : effects)
    if (name && strcmp(e.name, name) == 0) return &e;
  return nullptr;
}

// `no effect "NAME" (` and the names, cut to 255 bytes; ")" only when two bytes of room are left.
void unknown_effect(const char *name, char *err) {
  size_t n = static_cast<size_t>(snprintf(err, QUORL_MESSAGE_SIZE, "no effect \"%.40s\" (", name ? name : ""));
  // snprintf returns the length it wanted to write, so n is held inside the buffer before it is
  // used as an index.
  if (n >= QUORL_MESSAGE_SIZE) n = QUORL_MESSAGE_SIZE - 1;
  for (int i = 0; i < ENGINE_UI_EFFECTS; i++) {
    const char *parts[2] = {i ? " " : "", effects[i].name};
    for (const char *part : parts)
      for (const char *c = part; *c && n < QUORL_MESSAGE_SIZE - 1; c++) err[n++] = *c;
  }
  // One byte is for the bracket and one for the terminator, so a list that fills the buffer ends
  // without a bracket.
  if (n + 2 <= QUORL_MESSAGE_SIZE) err[n++] = ')';
  err[n] = 0;
}

bool params_valid(const EngineUiEffectParams *p) {
  // Zero seconds passes because it asks for the effect's default; 0.04 is refused. The finite
  // tests come first, so NaN and infinity are rejected too.
  return std::isfinite(p->seconds) && (p->seconds == 0 || (p->seconds >= 0.05 && p->seconds <= 60)) &&
         std::isfinite(p->amount) && std::fabs(p->amount) <= 20 && std::isfinite(p->delay) &&
         p->delay >= 0 && p->delay <= 60 && p->times >= -1 && p->times <= 1000;
}

}  // namespace

int engine_ui_effect_count() { return ENGINE_UI_EFFECTS; }

const char *engine_ui_effect_name(int index) {
  return index >= 0 && index < ENGINE_UI_EFFECTS ? effects[index].name : nullptr;
}

const char *engine_ui_effect_kind(int index) {
  return index >= 0 && index < ENGINE_UI_EFFECTS ? effects[index].kind : nullptr;
}

// Returns 1 with the program in out, or 0 with a message in err and out untouched. A null out just
// checks the request, a null params means all defaults, and a null err drops the message.
int engine_ui_effect_program(const char *name, const EngineUiEffectParams *params,
                             YNKActionProgram *out, char *err) {
  char local[QUORL_MESSAGE_SIZE];
  if (!err) err = local;
  err[0] = 0;
  const EngineUiEffect *effect = find_effect(name);
  if (!effect) {
    unknown_effect(name, err);
    return 0;
  }
  const EngineUiEffectParams given = params ? *params : EngineUiEffectParams{};
  if (!params_valid(&given))
    return quorl_message_fail(err, "an effect takes seconds 0 or 0.05..60, an amount within 20, "
                                   "a delay of 0..60 and times -1..1000");
  Build b;
  memset(&b, 0, sizeof b);
  b.S = given.seconds > 0 ? given.seconds : effect->seconds;
  // Zero stands for the default in amount and times as well, so an amount of exactly 0 cannot be
  // asked for.
  b.A = given.amount != 0 ? given.amount : 1;
  int root = effect->builder(&b);
  int times = given.times != 0 ? given.times : effect->times;
  bool repeats = strcmp(effect->kind, "attention") == 0 || strcmp(effect->kind, "loop") == 0;
  // One pass needs no wrapper. A count given for an entrance or exit is accepted but has no
  // effect.
  if (!b.failed && root >= 0 && repeats && times != 1) {
    double d = b.program.nodes[root].duration;
    int index;
    // A repeat of something without a positive finite length is refused, as its total length would
    // be meaningless.
    YNKActionNode *node = std::isfinite(d) && d > 0 ? add(&b, &index) : nullptr;
    if (!node) {
      b.failed = true;
    } else {
      node->kind = YNK_ACTION_REPEAT;
      node->first = root;
      node->repeat_count = times;
      // Pulse with times 3 lasts 3 * 0.5 = 1.5 seconds; -1 runs for ever, and a delay added to
      // infinity stays infinite.
      node->duration = times == -1 ? INFINITY : times * d;
      root = index;
    }
  }
  // Added outside the repeat, so the delay is waited once and not before every pass.
  if (!b.failed && root >= 0 && given.delay > 0) {
    int index;
    YNKActionNode *wait = add(&b, &index);
    if (wait) {
      wait->kind = YNK_ACTION_WAIT;
      wait->duration = given.delay;
      root = pair(&b, YNK_ACTION_SEQUENCE, index, root);
    }
  }
  // The single point where the build is judged; any failure in the recipe or the wrappers above
  // ends up here.
  if (b.failed || root < 0)
    return quorl_message_fail(err, "effect %s does not fit an action program", effect->name);
  b.program.root = root;
  if (out) *out = b.program;
  return 1;
}

// --- Host bodies ---------------------------------------------------------------------------------

int engine_ui_effect_play(QuorlHostCall *call, const EngineUiEffectParams *params) {
  EngineUi *ui = engine_ui_call_scene(call);
  EngineUiHandle handle = quorl_host_arg_int64(call, 0);
  const char *name = engine_ui_call_text(call, 1);
  // Tested before the effect is started, so an unknown instance is reported as such and not as an
  // effect error.
  if (!engine_ui_find(ui, handle)) return engine_ui_call_unknown(call);
  char err[QUORL_MESSAGE_SIZE];
  EngineUiMotionOptions options = {};
  options.owner = ui->current_owner;
  if (!engine_ui_effect(ui, handle, name, params, &options, err))
    return quorl_host_error(call, "E_UI_EFFECT", err);
  return quorl_host_return_bool(call, 1);
}

// A non-zero in glides from the offset to rest, and 0 glides out to the offset. Unlike the
// lettered recipes, dx and dy go into the pose with their signs unchanged.
int engine_ui_glide(QuorlHostCall *call, int in) {
  EngineUi *ui = engine_ui_call_scene(call);
  EngineUiHandle handle = quorl_host_arg_int64(call, 0);
  double dx = quorl_host_arg_number(call, 1), dy = quorl_host_arg_number(call, 2);
  double seconds = quorl_host_arg_number(call, 3);
  if (!engine_ui_find(ui, handle)) return engine_ui_call_unknown(call);
  if (!std::isfinite(dx) || !std::isfinite(dy) || std::fabs(dx) > GLIDE_OFFSET ||
      std::fabs(dy) > GLIDE_OFFSET)
    return quorl_host_error(call, "E_UI_EFFECT", "a glide's offset is points within 8192");
  // Zero is a real duration here, not a request for a default as it is for effects.
  if (!std::isfinite(seconds) || seconds < 0 || seconds > GLIDE_SECONDS)
    return quorl_host_error(call, "E_UI_EFFECT", "a glide takes 0..60 seconds");
  const EngineUiPose offset = {dx, dy, 1, 1, 0};
  EngineUiMotionOptions options = {};
  options.name = in ? "glide-in" : "glide-out";
  options.owner = ui->current_owner;
  char err[QUORL_MESSAGE_SIZE];
  // Arriving slows down at the end and leaving speeds up. Only the glide in names a start pose;
  // the glide out passes null for it.
  int ok = in ? engine_ui_motion_to(ui, handle, &offset, &QUORL_POSE_REST, YNK_EASE_CUBIC_OUT,
                                    &options, err, seconds)
              : engine_ui_motion_to(ui, handle, nullptr, &offset, YNK_EASE_CUBIC_IN, &options,
                                    err, seconds);
  if (!ok) return quorl_host_error(call, "E_UI_EFFECT", err);
  return quorl_host_return_bool(call, 1);
}
