// The manifest component: the descriptor reading, the scans of the flow source made once at
// creation (declared variables, heard events), one run per hook or event with its inputs and the
// collection of the kept state, signalling a waiting flow, and adopting a running component.
// One fixed record, allocated once; a run allocates nothing of its own.
#include "packages/engine_component.h"

#include <cJSON.h>

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "flow/engine_internal.h"
#include "packages/engine_component_internal.h"

namespace {

enum Hook : uint32_t { HOOK_MOUNT, HOOK_UPDATE, HOOK_DRAW, HOOK_PAUSE, HOOK_RESUME, HOOK_UNMOUNT, HOOK_COUNT };

// The hooks' words, as the manifest's "lifecycle" members and the lifecycle call name them.
const char *const HOOK_NAMES[] = {"mount", "update", "draw", "pause", "resume", "unmount"};
static_assert(sizeof HOOK_NAMES / sizeof HOOK_NAMES[0] == HOOK_COUNT, "one word per hook");

constexpr size_t MAX_INJECTED = 8;        // event, dt_us, pointer_x, pointer_y, subject, item, target, wheel
constexpr size_t MAX_INPUTS = MAX_INJECTED + ENGINE_COMPONENT_MAX_STATES;
static_assert(MAX_INPUTS <= ENGINE_MAX_INPUTS, "a run's inputs fit one dispatch");
constexpr unsigned HEARD_DEPTH = 64;      // bounds the walk of the flow's steps
constexpr size_t UNDONE_ROOM = 190;       // a failed run's message shorter than this says it was undone
constexpr size_t BROKEN_QUOTE = 200;      // bytes of the failure text quoted by later refusals

const char UNDONE[] = " (that run was undone; the flow goes on)";
static_assert(UNDONE_ROOM + sizeof UNDONE <= QUORL_MESSAGE_SIZE, "the note fits after a short message");

}  // namespace

struct EngineComponent {
  EngineInstance *instance;  // owned; shut down on free
  uint32_t mounted;          // a mount (or adopt) succeeded and no unmount since
  uint32_t paused;           // a pause hook succeeded and no resume since
  uint32_t broken;           // a mount, resumed run or adopt failed; final
  uint64_t state_count;      // 0..128
  char state_names[ENGINE_COMPONENT_MAX_STATES][ENGINE_COMPONENT_NAME_MAX + 1];
  char kept_strings[ENGINE_COMPONENT_MAX_STATES][ENGINE_COMPONENT_KEPT_STRING_MAX + 1];
  char hook_events[HOOK_COUNT][ENGINE_COMPONENT_NAME_MAX + 1];
  QuorlValue kept[ENGINE_COMPONENT_MAX_STATES];  // type 0 before the first collection
  uint32_t declared[ENGINE_COMPONENT_MAX_STATES];  // QUORL_TYPE_* the flow declares, or 0
  int32_t state_slots[ENGINE_COMPONENT_MAX_STATES];  // each state's slot in the flow, or -1
  uint32_t takes_pointer;    // pointer_x and pointer_y are numbers and no state
  uint32_t takes_subject;    // subject is a string and no state
  uint32_t takes_item;       // item is a string and no state
  uint32_t takes_target;     // target is an int64 and no state
  uint32_t takes_wheel;      // wheel is a number and no state
  char heard[ENGINE_COMPONENT_MAX_HEARD][ENGINE_COMPONENT_NAME_MAX + 1];
  uint64_t heard_count;      // 0..64
  char failure[QUORL_MESSAGE_SIZE];  // what broke the component
  EngineInput inputs[MAX_INPUTS];    // the current run's inputs
  QuorlValue collected[ENGINE_COMPONENT_MAX_STATES];  // a collection's reads, stored only when all passed
};

namespace {

void clear(char *err) {
  if (err) err[0] = '\0';
}

// "E_COMPONENT: <text>" with printf arguments; returns 0.
int fail(char *err, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int fail(char *err, const char *fmt, ...) {
  if (!err) return 0;
  char text[QUORL_MESSAGE_SIZE];
  va_list ap;
  va_start(ap, fmt);
  quorl_message_vplain(text, sizeof text, fmt, ap);
  va_end(ap);
  return quorl_message_fail(err, "E_COMPONENT: %s", text);
}

int refuse_broken(const EngineComponent *c, char *err) {
  size_t quoted = quorl_utf8_cut(c->failure, std::strlen(c->failure), BROKEN_QUOTE);
  return fail(err, "the flow stopped at an earlier error: %.*s", static_cast<int>(quoted), c->failure);
}

// Enters the final broken state with the run's message (kept in err as well).
int break_with(EngineComponent *c, const char *err) {
  c->broken = 1;
  quorl_message_plain(c->failure, sizeof c->failure, "%s", err[0] ? err : "an error");
  return 0;
}

// Length of a NUL-terminated name when it is 1..max bytes, else 0 (reads at most max + 1 bytes).
size_t name_length(const char *name, size_t max) {
  if (!name) return 0;
  size_t n = strnlen(name, max + 1);
  return n <= max ? n : 0;
}

// The member's string when it is a string of 1..64 bytes, else null.
const char *short_name(const cJSON *item) {
  if (!cJSON_IsString(item) || !item->valuestring) return nullptr;
  return name_length(item->valuestring, ENGINE_COMPONENT_NAME_MAX) ? item->valuestring : nullptr;
}

int state_index(const EngineComponent *c, const char *name) {
  for (uint64_t i = 0; i < c->state_count; i++) {
    if (std::strcmp(c->state_names[i], name) == 0) return static_cast<int>(i);
  }
  return -1;
}

// --- The descriptor ---------------------------------------------------------------------------

// Reads the manifest's "component" member into the record: six hook events and the state names.
// On success every name is 1..64 bytes, no state is "event" or "dt_us" and none comes twice.
int read_descriptor(EngineComponent *c, const cJSON *root, char *err) {
  const cJSON *component = cJSON_IsObject(root) ? cJSON_GetObjectItemCaseSensitive(root, "component") : nullptr;
  if (!cJSON_IsObject(component)) {
    return fail(err, "the manifest needs \"component\": {\"state\": [...], \"lifecycle\": {...}}");
  }
  const cJSON *state = cJSON_GetObjectItemCaseSensitive(component, "state");
  if (!cJSON_IsArray(state) || static_cast<size_t>(cJSON_GetArraySize(state)) > ENGINE_COMPONENT_MAX_STATES) {
    return fail(err, "component.state is a list of at most %zu variable names", ENGINE_COMPONENT_MAX_STATES);
  }
  const cJSON *lifecycle = cJSON_GetObjectItemCaseSensitive(component, "lifecycle");
  if (!cJSON_IsObject(lifecycle)) {
    return fail(err, "component.lifecycle names the event each of mount, update, draw, pause, resume "
                     "and unmount is");
  }
  for (uint32_t h = 0; h < HOOK_COUNT; h++) {
    const char *event = short_name(cJSON_GetObjectItemCaseSensitive(lifecycle, HOOK_NAMES[h]));
    if (!event) {
      return fail(err, "component.lifecycle has no \"%s\": it names all six hooks (mount, update, draw, "
                       "pause, resume, unmount), each as the event its flow hears, usually the same word",
                  HOOK_NAMES[h]);
    }
    std::memcpy(c->hook_events[h], event, std::strlen(event) + 1);
  }
  size_t index = 0;
  for (const cJSON *item = state->child; item; item = item->next, index++) {
    const char *name = short_name(item);
    if (!name) return fail(err, "component.state[%zu] is not a name of 1..64 characters", index);
    if (std::strcmp(name, "event") == 0 || std::strcmp(name, "dt_us") == 0) {
      return fail(err, "component.state cannot keep \"%s\": the engine sets it on every call", name);
    }
    if (state_index(c, name) >= 0) return fail(err, "component.state names \"%s\" twice", name);
    std::memcpy(c->state_names[c->state_count++], name, std::strlen(name) + 1);
  }
  return 1;
}

// --- Scans of the flow source -----------------------------------------------------------------

// Declared types of the state variables and the takes flags, from the flow's "variables".
void scan_variables(EngineComponent *c, const cJSON *root) {
  const cJSON *variables = cJSON_GetObjectItemCaseSensitive(root, "variables");
  if (!cJSON_IsArray(variables)) return;
  int pointer = 0;
  bool subject = false, item = false, target = false, wheel = false;
  for (const cJSON *v = variables->child; v; v = v->next) {
    const cJSON *name_item = cJSON_GetObjectItemCaseSensitive(v, "name");
    const cJSON *type_item = cJSON_GetObjectItemCaseSensitive(v, "type");
    if (!cJSON_IsString(name_item) || !cJSON_IsString(type_item)) continue;
    const char *name = name_item->valuestring;
    uint32_t type = quorl_value_type_from_name(type_item->valuestring, std::strlen(type_item->valuestring));
    if (type == QUORL_TYPE_NUMBER && (std::strcmp(name, "pointer_x") == 0 || std::strcmp(name, "pointer_y") == 0)) {
      pointer++;
    }
    if (type == QUORL_TYPE_STRING && std::strcmp(name, "subject") == 0) subject = true;
    if (type == QUORL_TYPE_STRING && std::strcmp(name, "item") == 0) item = true;
    if (type == QUORL_TYPE_INT64 && std::strcmp(name, "target") == 0) target = true;
    if (type == QUORL_TYPE_NUMBER && std::strcmp(name, "wheel") == 0) wheel = true;
    int s = state_index(c, name);
    if (s >= 0) c->declared[s] = type;
  }
  c->takes_pointer = pointer == 2 && state_index(c, "pointer_x") < 0 && state_index(c, "pointer_y") < 0;
  c->takes_subject = subject && state_index(c, "subject") < 0;
  c->takes_item = item && state_index(c, "item") < 0;
  c->takes_target = target && state_index(c, "target") < 0;
  c->takes_wheel = wheel && state_index(c, "wheel") < 0;
}

// The text of a string literal expression {"literal": {"type": "string", "value": text}}, or null.
const char *string_literal(const cJSON *e) {
  const cJSON *literal = cJSON_IsObject(e) ? cJSON_GetObjectItemCaseSensitive(e, "literal") : nullptr;
  if (!cJSON_IsObject(literal)) return nullptr;
  const cJSON *type = cJSON_GetObjectItemCaseSensitive(literal, "type");
  const cJSON *value = cJSON_GetObjectItemCaseSensitive(literal, "value");
  if (!cJSON_IsString(type) || std::strcmp(type->valuestring, "string") != 0 || !cJSON_IsString(value)) {
    return nullptr;
  }
  return value->valuestring;
}

bool is_event_variable(const cJSON *e) {
  const cJSON *var = cJSON_IsObject(e) ? cJSON_GetObjectItemCaseSensitive(e, "var") : nullptr;
  return cJSON_IsString(var) && std::strcmp(var->valuestring, "event") == 0;
}

void hear(EngineComponent *c, const char *name) {
  size_t n = std::strlen(name);
  if (n > ENGINE_COMPONENT_NAME_MAX || c->heard_count >= ENGINE_COMPONENT_MAX_HEARD) return;
  for (uint64_t i = 0; i < c->heard_count; i++) {
    if (std::strcmp(c->heard[i], name) == 0) return;
  }
  std::memcpy(c->heard[c->heard_count++], name, n + 1);
}

// Every compare.eq of event with a string literal, in document order, to HEARD_DEPTH levels.
void scan_heard(EngineComponent *c, const cJSON *node, unsigned depth) {
  if (depth > HEARD_DEPTH || !(cJSON_IsObject(node) || cJSON_IsArray(node))) return;
  if (cJSON_IsObject(node)) {
    const cJSON *call = cJSON_GetObjectItemCaseSensitive(node, "call");
    const cJSON *args = cJSON_GetObjectItemCaseSensitive(node, "args");
    if (cJSON_IsString(call) && std::strcmp(call->valuestring, "compare.eq") == 0 && cJSON_IsArray(args) &&
        cJSON_GetArraySize(args) == 2) {
      const cJSON *first = args->child;
      const cJSON *second = first->next;
      const cJSON *taken = is_event_variable(first) ? second : is_event_variable(second) ? first : nullptr;
      const char *text = string_literal(taken);
      if (text) hear(c, text);
    }
  }
  for (const cJSON *child = node->child; child; child = child->next) scan_heard(c, child, depth + 1);
}

// Both scans over the flow source; one that does not parse (a packed flow) leaves them empty.
void scan_source(EngineComponent *c, const EngineConfig *config) {
  if (!config || !config->source || config->source_length == 0) return;
  cJSON *root = cJSON_ParseWithLength(config->source, static_cast<size_t>(config->source_length));
  if (cJSON_IsObject(root)) {
    scan_variables(c, root);
    const cJSON *steps = cJSON_GetObjectItemCaseSensitive(root, "steps");
    if (steps) scan_heard(c, steps, 0);
  }
  cJSON_Delete(root);
}

EngineComponent *create(const char *manifest, size_t length, bool from_program, EngineProgram *program,
                        const EngineConfig *config, char *err) {
  clear(err);
  if (!manifest || length == 0 || length > ENGINE_COMPONENT_DESCRIPTOR_MAX || std::memchr(manifest, 0, length)) {
    fail(err, "invalid descriptor");
    return nullptr;
  }
  char *copy = static_cast<char *>(std::malloc(length + 1));
  EngineComponent *c = copy ? static_cast<EngineComponent *>(std::calloc(1, sizeof(EngineComponent))) : nullptr;
  if (!c) {
    std::free(copy);
    fail(err, "allocation");
    return nullptr;
  }
  std::memcpy(copy, manifest, length);
  copy[length] = '\0';
  const char *end = nullptr;
  cJSON *root = cJSON_ParseWithLengthOpts(copy, length + 1, &end, 1);
  int ok = read_descriptor(c, root, err);
  cJSON_Delete(root);
  std::free(copy);
  if (ok) {
    if (!from_program) {
      c->instance = engine_init(config, err);
    } else if (!program) {
      fail(err, "no program");
    } else if (!config) {
      quorl_message_fail(err, "E_CONFIG: invalid engine configuration");
    } else {
      c->instance = engine_instance_create(program, config->functions,
                                           static_cast<size_t>(config->function_count), err);
    }
    ok = c->instance != nullptr;
  }
  if (!ok) {
    std::free(c);
    return nullptr;
  }
  // The instance and its program stay the component's for its life, so each slot is fixed.
  for (uint64_t i = 0; i < c->state_count; i++) {
    c->state_slots[i] = engine_variable_slot(c->instance, c->state_names[i]);
  }
  scan_source(c, config);
  return c;
}

// --- Runs -------------------------------------------------------------------------------------

// What an event or hook brings besides its name; absent parts are not injected.
struct Extras {
  const double *pointer;  // two coordinates, or null
  const char *subject;    // or null
  const char *item;       // or null
  int64_t target;         // 0 = none
  bool has_wheel;
  double wheel;
  bool has_dt;
  int64_t dt_us;
};

EngineInput string_input(const char *name, const char *text) {
  EngineInput in = {name, {QUORL_TYPE_STRING, {}, std::strlen(text)}};
  in.value.payload.string = text;
  return in;
}

EngineInput int_input(const char *name, int64_t v) {
  EngineInput in = {name, {QUORL_TYPE_INT64, {}, 0}};
  in.value.payload.int64 = v;
  return in;
}

EngineInput number_input(const char *name, double v) {
  EngineInput in = {name, {QUORL_TYPE_NUMBER, {}, 0}};
  in.value.payload.number = v;
  return in;
}

// Reads every state variable; only when all reads pass are they kept (strings copied into the
// record). 0 with the engine's or the component's message, the kept state untouched.
int collect(EngineComponent *c, char *err) {
  for (uint64_t i = 0; i < c->state_count; i++) {
    QuorlValue &v = c->collected[i];
    if (!engine_read(c->instance, c->state_names[i], &v, err)) return 0;
    if (v.type < QUORL_TYPE_BOOL || v.type > QUORL_TYPE_NUMBER) return fail(err, "unsupported persistent value");
    if (v.type == QUORL_TYPE_STRING && v.length > ENGINE_COMPONENT_KEPT_STRING_MAX) {
      return fail(err, "persistent string exceeds %zu bytes", ENGINE_COMPONENT_KEPT_STRING_MAX);
    }
  }
  for (uint64_t i = 0; i < c->state_count; i++) {
    c->kept[i] = c->collected[i];
    if (c->kept[i].type != QUORL_TYPE_STRING) continue;
    size_t n = static_cast<size_t>(c->kept[i].length);
    if (n) std::memcpy(c->kept_strings[i], c->kept[i].payload.string, n);
    c->kept_strings[i][n] = '\0';
    c->kept[i].payload.string = c->kept_strings[i];
  }
  return 1;
}

// One fresh run: event, the extras the flow takes, then (except for mount) the kept state. A
// failed mount breaks the component; any other failure keeps the state and says the run was
// undone. err is never null here.
int run(EngineComponent *c, const char *event, const Extras &x, bool mount, char *err) {
  EngineInput *in = c->inputs;
  size_t n = 0;
  in[n++] = string_input("event", event);
  if (x.has_dt) in[n++] = int_input("dt_us", x.dt_us);
  if (x.pointer && c->takes_pointer) {
    in[n++] = number_input("pointer_x", x.pointer[0]);
    in[n++] = number_input("pointer_y", x.pointer[1]);
  }
  if (x.subject && c->takes_subject) in[n++] = string_input("subject", x.subject);
  if (x.item && c->takes_item) in[n++] = string_input("item", x.item);
  if (x.target != 0 && c->takes_target) in[n++] = int_input("target", x.target);
  if (x.has_wheel && c->takes_wheel) in[n++] = number_input("wheel", x.wheel);
  if (!mount) {
    for (uint64_t i = 0; i < c->state_count; i++) in[n++] = {c->state_names[i], c->kept[i]};
  }
  if (engine_dispatch(c->instance, in, n, err) && collect(c, err)) return 1;
  if (mount) return break_with(c, err);
  size_t length = std::strlen(err);
  if (length < UNDONE_ROOM) std::memcpy(err + length, UNDONE, sizeof UNDONE);
  return 0;
}

int hook_index(const char *hook) {
  for (uint32_t h = 0; h < HOOK_COUNT; h++) {
    if (std::strcmp(hook, HOOK_NAMES[h]) == 0) return static_cast<int>(h);
  }
  return -1;
}

// Delivery shared by every event entry, after its own argument checks.
int deliver(EngineComponent *c, const char *event, const Extras &x, char *err) {
  if (!c) return fail(err, "invalid event");
  if (c->broken) return refuse_broken(c, err);
  if (!name_length(event, ENGINE_COMPONENT_NAME_MAX) || !c->mounted) return fail(err, "invalid event");
  if (c->paused) return 1;
  if (engine_status(c->instance) == ENGINE_STATUS_WAITING_EVENT) {
    if (engine_signal(c->instance, event, err) && collect(c, err)) return 1;
    return break_with(c, err);
  }
  return run(c, event, x, false, err);
}

bool words_fit(const char *text) {
  return !text || strnlen(text, ENGINE_COMPONENT_WORDS_MAX + 1) <= ENGINE_COMPONENT_WORDS_MAX;
}

}  // namespace

// --- Public calls -----------------------------------------------------------------------------

EngineComponent *engine_component_create(const char *manifest, size_t length, const EngineConfig *config,
                                         char *err) {
  return create(manifest, length, false, nullptr, config, err);
}

EngineComponent *engine_component_create_from(const char *manifest, size_t length, EngineProgram *program,
                                              const EngineConfig *config, char *err) {
  return create(manifest, length, true, program, config, err);
}

void engine_component_free(EngineComponent *component) {
  if (!component) return;
  engine_shutdown(component->instance);
  std::free(component);
}

int engine_component_lifecycle(EngineComponent *c, const char *hook, char *err, double dt) {
  char own[QUORL_MESSAGE_SIZE];
  char *e = err ? err : own;
  clear(e);
  if (!c || !hook) return fail(e, "missing component");
  if (c->broken) return refuse_broken(c, e);
  int h = hook_index(hook);
  if (h < 0 || !(dt >= 0.0 && dt <= ENGINE_COMPONENT_DT_MAX)) return fail(e, "invalid lifecycle call");
  Extras x = {};
  if (h == HOOK_MOUNT) {
    if (c->mounted) return fail(e, "invalid mount state");
    if (!run(c, c->hook_events[h], x, true, e)) return 0;
    c->mounted = 1;
    return 1;
  }
  if (!c->mounted) return fail(e, "invalid mount state");
  switch (h) {
    case HOOK_UPDATE:
      if (c->paused) return 1;
      x.has_dt = true;
      x.dt_us = std::llround(dt * 1000000.0);  // halves away from zero
      return run(c, c->hook_events[h], x, false, e);
    case HOOK_DRAW:
      return run(c, c->hook_events[h], x, false, e);
    case HOOK_PAUSE:
      if (c->paused) return 1;
      if (!run(c, c->hook_events[h], x, false, e)) return 0;
      c->paused = 1;
      return 1;
    case HOOK_RESUME:
      if (!c->paused) return 1;
      if (!run(c, c->hook_events[h], x, false, e)) return 0;
      c->paused = 0;
      return 1;
    default:  // HOOK_UNMOUNT
      if (!run(c, c->hook_events[h], x, false, e)) return 0;
      c->mounted = 0;
      return 1;
  }
}

int engine_component_about(EngineComponent *c, const char *event, const char *subject, const char *item,
                           const double *pointer, int64_t target, char *err) {
  char own[QUORL_MESSAGE_SIZE];
  char *e = err ? err : own;
  clear(e);
  if (pointer && !(std::isfinite(pointer[0]) && std::isfinite(pointer[1]))) {
    return fail(e, "pointer coordinates must be finite");
  }
  if (!words_fit(subject) || !words_fit(item)) return fail(e, "an event's words are at most 1023 bytes");
  Extras x = {};
  x.pointer = pointer;
  x.subject = subject;
  x.item = item;
  x.target = target;
  return deliver(c, event, x, e);
}

int engine_component_subject(EngineComponent *c, const char *event, const char *subject, const char *item,
                             const double *pointer, char *err) {
  return engine_component_about(c, event, subject, item, pointer, 0, err);
}

int engine_component_event(EngineComponent *c, const char *event, char *err) {
  return engine_component_about(c, event, nullptr, nullptr, nullptr, 0, err);
}

int engine_component_pointer(EngineComponent *c, const char *event, char *err, double x, double y) {
  const double point[2] = {x, y};
  return engine_component_about(c, event, nullptr, nullptr, point, 0, err);
}

int engine_component_wheel(EngineComponent *c, const char *event, const double *pointer, char *err,
                           double amount) {
  char own[QUORL_MESSAGE_SIZE];
  char *e = err ? err : own;
  clear(e);
  if (!pointer || !std::isfinite(pointer[0]) || !std::isfinite(pointer[1]) || !std::isfinite(amount)) {
    return fail(e, "a wheel needs a finite point and amount");
  }
  Extras x = {};
  x.pointer = pointer;
  x.has_wheel = true;
  x.wheel = amount;
  return deliver(c, event, x, e);
}

int engine_component_adopt(EngineComponent *c, EngineComponent *running, const char *event, char *err) {
  char own[QUORL_MESSAGE_SIZE];
  char *e = err ? err : own;
  clear(e);
  if (!c || !running || c->broken || c->mounted || !running->mounted || running->broken) {
    return fail(e, "adopt needs an unmounted component and a mounted one to take over from");
  }
  if (!name_length(event, ENGINE_COMPONENT_NAME_MAX)) return fail(e, "invalid event");
  EngineInput *in = c->inputs;
  size_t n = 0;
  in[n++] = string_input("event", event);
  for (uint64_t i = 0; i < c->state_count; i++) {
    int from = state_index(running, c->state_names[i]);
    if (from < 0 || c->declared[i] == 0 || c->declared[i] != running->kept[from].type) continue;
    in[n++] = {c->state_names[i], running->kept[from]};
  }
  if (!engine_dispatch(c->instance, in, n, e) || !collect(c, e)) return break_with(c, e);
  c->mounted = 1;
  c->paused = running->paused;
  return 1;
}

int engine_component_read(EngineComponent *c, const char *name, QuorlValue *out, char *err) {
  clear(err);
  if (!c) return fail(err, "missing component");
  return engine_read(c->instance, name, out, err);
}

int32_t engine_component_slot(const EngineComponent *c, const char *name) {
  return c ? engine_variable_slot(c->instance, name) : -1;
}

int engine_component_read_slot(EngineComponent *c, int32_t slot, QuorlValue *out, char *err) {
  clear(err);
  if (!c) return fail(err, "missing component");
  if (engine_read_slot(c->instance, slot, out, err)) return 1;
  // After a run that failed the engine has no completed dispatch; a state variable's kept value
  // is what the next run starts from.
  for (uint64_t i = 0; i < c->state_count && slot >= 0; i++) {
    if (c->kept[i].type != 0 && c->state_slots[i] == slot) {
      *out = c->kept[i];
      clear(err);
      return 1;
    }
  }
  return 0;
}

int engine_component_hears(const EngineComponent *c, const char *name) {
  if (!c || !name) return 0;
  for (uint64_t i = 0; i < c->heard_count; i++) {
    if (std::strcmp(c->heard[i], name) == 0) return 1;
  }
  return 0;
}

int engine_component_takes_subject(const EngineComponent *c) { return c ? static_cast<int>(c->takes_subject) : 0; }

size_t engine_component_states(const EngineComponent *c) { return c ? static_cast<size_t>(c->state_count) : 0; }

const char *engine_component_state_name(const EngineComponent *c, size_t index) {
  if (!c || index >= c->state_count) return nullptr;
  return c->state_names[index];
}
