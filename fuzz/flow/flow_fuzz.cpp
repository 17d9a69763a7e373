// Compiles arbitrary bytes as a flow document against a small registry and, when it compiles,
// checks the program's limits and layout, then drives a runner through run, ticks, events (the
// awaited one and another), JSON export and replace, snapshots, cancel and reset. Host callbacks
// reach back into the running runner. Nothing may crash, leak or abort; a broken limit traps.
#include <cstdint>
#include <cstring>
#include <string>

#include "flow/quorl_flow.h"
#include "flow/quorl_flow_internal.h"
#include "flow/quorl_flow_runner.h"
#include "flow/quorl_flow_vars.h"
#include "flow/quorl_registry.h"

namespace {

QuorlFlowRunner *g_runner = nullptr;  // the runner being driven, for the re-entering callback

// Doubling is done in uint64_t because the document can pass any int64 and signed overflow is
// undefined. Here it wraps: 2^62 becomes 2^63, which casts back to the lowest int64.
int fz_twice(QuorlHostCall *call) {  // fz.twice(int64) -> int64, pure
  int64_t v = quorl_host_arg_int64(call, 0);
  return quorl_host_return_int64(call, static_cast<int64_t>(static_cast<uint64_t>(v) * 2u));
}
int fz_fetch(QuorlHostCall *call) { return quorl_host_return_int64(call, 42); }  // reads
int fz_emit(QuorlHostCall *call) {  // fz.emit(string) -> bool, writes
  QuorlString s = quorl_host_arg_string(call, 0);
  return quorl_host_return_bool(call, s.length > 3);
}
int fz_refuse(QuorlHostCall *call) { return quorl_host_error(call, "E_FUZZ", "refused"); }
int fz_text(QuorlHostCall *call) {  // fz.text(int64 0..5000) -> string, writes; over 4096 fails
  static char bytes[5000];
  int64_t n = quorl_host_arg_int64(call, 0);
  // The clamp keeps the returned length inside bytes whatever the document passes: -1 gives an
  // empty string, 9000 gives 5000.
  if (n < 0) n = 0;
  if (n > 5000) n = 5000;
  std::memset(bytes, 'q', sizeof bytes);
  return quorl_host_return_string(call, bytes, static_cast<size_t>(n));
}
// The run, reset and free results are ignored. drive goes on using the same runner after this
// callback returns, so the free made here must leave it alive.
int fz_poke(QuorlHostCall *call) {  // fz.poke() -> bool, reads: reaches into its own runner
  QuorlValue v;
  char err[256];
  int read = quorl_flow_read_at(g_runner, 0, &v, err);
  quorl_flow_run(g_runner);
  quorl_flow_reset(g_runner);
  quorl_flow_runner_free(g_runner);
  return quorl_host_return_bool(call, read);
}

QuorlHostFunction fn(const char *name, uint32_t params, uint32_t type, uint32_t result,
                     uint32_t effect, QuorlHostCallback cb) {
  QuorlHostFunction f;
  std::memset(&f, 0, sizeof f);
  f.name = name;
  f.description = "fuzz";
  f.parameter_count = params;
  f.parameter_names[0] = "value";
  f.parameter_types[0] = type;
  f.result_type = result;
  f.effect = effect;
  f.callback = cb;
  return f;
}

QuorlHostRegistry *make_registry() {
  QuorlHostFunction f[6] = {
      fn("fz.twice", 1, QUORL_TYPE_INT64, QUORL_TYPE_INT64, QUORL_EFFECT_PURE, fz_twice),
      fn("fz.fetch", 0, 0, QUORL_TYPE_INT64, QUORL_EFFECT_READS, fz_fetch),
      fn("fz.emit", 1, QUORL_TYPE_STRING, QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES, fz_emit),
      fn("fz.refuse", 0, 0, QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES, fz_refuse),
      fn("fz.text", 1, QUORL_TYPE_INT64, QUORL_TYPE_STRING, QUORL_EFFECT_WRITES, fz_text),
      fn("fz.poke", 0, 0, QUORL_TYPE_BOOL, QUORL_EFFECT_READS, fz_poke),
  };
  // fn fills parameter slot 0 whatever the count, so entries that take no parameters get it
  // cleared again before the registry sees them.
  for (QuorlHostFunction &x : f) {
    if (x.parameter_count == 0) x.parameter_names[0] = nullptr, x.parameter_types[0] = 0;
  }
  char err[256];
  return quorl_host_registry_prepare(f, 6, err);
}

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// The limits and layout every compiled program keeps.
void check_program(const QuorlFlowProgram *p) {
  // Holds only before the runners are created, so this check has to come straight after compiling.
  check(p->references == 1);
  check(p->variable_count <= QUORL_FLOW_MAX_VARIABLES);
  check(p->instruction_count <= QUORL_FLOW_MAX_INSTRUCTIONS);
  check(p->node_total <= QUORL_FLOW_MAX_NODES);
  for (uint32_t i = 0; i < p->instruction_count; i++) {
    const QuorlFlowInstruction &ins = p->instructions[i];
    check(ins.kind < QUORL_STEP_KIND_COUNT);
    check(std::strlen(ins.path) <= QUORL_FLOW_PATH_MAX);
    // Targets lie strictly ahead, so control never goes backwards and a run cannot loop. The
    // target may equal the count, which is just past the last instruction: with 5 instructions,
    // number 2 may go to 3, 4 or 5.
    if (ins.kind == QUORL_STEP_IF || ins.kind == QUORL_STEP_JUMP) {
      check(ins.target > i && ins.target <= p->instruction_count);
    }
    size_t event = std::strlen(ins.event);
    check(ins.kind == QUORL_STEP_WAIT_EVENT ? event >= 1 && event <= QUORL_FLOW_EVENT_MAX : event == 0);
    // Compares two truth values: the expression is null for jumps and event waits, and present for
    // every other kind.
    check((ins.expression == nullptr) == (ins.kind == QUORL_STEP_JUMP || ins.kind == QUORL_STEP_WAIT_EVENT));
    // A negative index means no variable is set, so it is tested before the cast to unsigned.
    if (ins.variable >= 0) {
      check(static_cast<uint32_t>(ins.variable) < p->variable_count);
      check(quorl_expression_type(ins.expression) == p->variables[ins.variable].type);
    }
  }
}

void check_status(uint32_t s) { check(s <= QUORL_FLOW_WAITING_EVENT); }

// Drives a runner until it stops for good or the budget runs out.
void drive(QuorlFlowRunner *r, uint32_t seed) {
  // Set before the run because fz_poke may be called during it, and set on each call because r and
  // its twin take turns.
  g_runner = r;
  uint32_t s = quorl_flow_run(r);
  check_status(s);
  for (int step = 0; step < 256 && (s == QUORL_FLOW_WAITING || s == QUORL_FLOW_WAITING_EVENT); step++) {
    if (s == QUORL_FLOW_WAITING) {
      double before = quorl_flow_remaining(r);
      check(before > 0 && before <= 86400.0);
      // One seed bit per step picks a long or a short tick, repeating after 24 steps. Seed 5 has
      // bits 0 and 2 set, so steps 0 and 2 tick by 10.0 and the rest by 0.25.
      s = quorl_flow_tick(r, (seed >> (step % 24)) & 1 ? 10.0 : 0.25);
    } else {
      const char *awaited = quorl_flow_waiting_event(r);
      check(awaited != nullptr);
      // Copied first, so the name stays usable whatever the events below do to the runner's own
      // text.
      std::string name(awaited);
      check(quorl_flow_event(r, "not an event name") == QUORL_FLOW_WAITING_EVENT);
      s = quorl_flow_event(r, name.c_str());
    }
    check_status(s);
  }
  // Reached while still waiting only when the 256 steps ran out; a waiting runner must accept the
  // cancel.
  if (s == QUORL_FLOW_WAITING || s == QUORL_FLOW_WAITING_EVENT) check(quorl_flow_cancel(r) == 1);
  if (quorl_flow_status(r) != QUORL_FLOW_ERROR) check(quorl_flow_error(r)[0] == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Built on the first input and kept for all later ones.
  static QuorlHostRegistry *registry = make_registry();
  char err[256];
  QuorlFlowProgram *p = quorl_flow_compile(reinterpret_cast<const char *>(data), size, registry, err);
  check(std::strlen(err) < 256);
  if (!p) {
    check(err[0] != 0);
    return 0;
  }
  check(err[0] == 0);
  check_program(p);
  // Also bounds the walk: a list that never ended would trap once the index reached the
  // instruction count.
  for (size_t i = 0; quorl_flow_program_event(p, i); i++) check(i < p->instruction_count);

  QuorlFlowRunner *r = quorl_flow_runner_create(p, err);
  QuorlFlowRunner *twin = quorl_flow_runner_create(p, err);
  if (r && twin) {
    // Taken before the first drive, so it holds the state of a runner that has not run yet.
    QuorlFlowSnapshot *snap = quorl_flow_snapshot_create(r);
    if (snap) check(quorl_flow_snapshot_capture(snap, r) == 1);
    uint32_t seed = size ? data[size / 2] : 0;
    drive(r, seed);
    size_t length = 0;
    char *text = quorl_flow_export_json(r, &length, err);
    if (text) {
      check(std::strlen(text) == length && length <= QUORL_FLOW_JSON_BYTES);
      // The twin takes the exported values and must export the same bytes, which shows that
      // nothing was lost or reordered on the way.
      check(quorl_flow_replace_json(twin, text, length, err) == 1);
      size_t again_length = 0;
      char *again = quorl_flow_export_json(twin, &again_length, err);
      check(again && again_length == length && std::memcmp(again, text, length) == 0);
      quorl_flow_json_free(again);
      quorl_flow_json_free(text);
    }
    if (snap) {
      // Puts the twin back to the state before any run, over the values just replaced. The
      // inverted seed then swaps long and short ticks.
      check(quorl_flow_snapshot_restore(twin, snap) == 1);
      drive(twin, ~seed);
      // The same snapshot now carries state the other way, from the driven twin to r, and the
      // statuses must agree.
      check(quorl_flow_snapshot_capture(snap, twin) == 1);
      check(quorl_flow_snapshot_restore(r, snap) == 1);
      check(quorl_flow_status(r) == quorl_flow_status(twin));
    }
    check(quorl_flow_reset(r) == 1);
    drive(r, seed ^ 0x5a5a5a5a);
    quorl_flow_snapshot_free(snap);
  }
  // Cleared before the runners are freed, so no stale pointer is left for the next input.
  g_runner = nullptr;
  quorl_flow_runner_free(twin);
  quorl_flow_runner_free(r);
  quorl_flow_program_free(p);
  return 0;
}
