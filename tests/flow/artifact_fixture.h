// Shared by the artifact tests and the artifact fuzz target: a registry of five host functions,
// representative flows (the fuzz seeds are their packed forms), a driver that runs a program to
// its end and writes a transcript, and a model of a flow artifact that decodes packed bytes into
// editable fields and encodes them again, so tests can craft artifacts a packer never writes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "flow/quorl_artifact.h"
#include "flow/quorl_flow.h"
#include "flow/quorl_flow_artifact.h"
#include "flow/quorl_flow_runner.h"
#include "flow/quorl_registry.h"

namespace artifact_fixture {

// --- Host functions ---------------------------------------------------------------------------
// Every callback appends "name(args);" to the std::string its user data points at.

inline std::string *log_of(QuorlHostCall *call) { return static_cast<std::string *>(quorl_host_user_data(call)); }

// The fixed 41 makes a run's results predictable: the host sample stores it in n, emits it, and
// then multiplies 12.5 by it to get 512.5.
inline int fetch_cb(QuorlHostCall *call) {
  log_of(call)->append("fetch;");
  return quorl_host_return_int64(call, 41);
}
// Logs the argument as well as the name, so a transcript shows both the order of the calls and the
// value that reached the host. The result is true for any argument.
inline int emit_cb(QuorlHostCall *call) {
  log_of(call)->append("emit(" + std::to_string(quorl_host_arg_int64(call, 0)) + ");");
  return quorl_host_return_bool(call, 1);
}
// Multiplies the number by the int64 after converting it to double, so 12.5 and 41 give 512.5. The
// arguments stay out of the log; the product shows up in the variable it is stored in.
inline int scale_cb(QuorlHostCall *call) {
  log_of(call)->append("scale;");
  return quorl_host_return_number(call, quorl_host_arg_number(call, 0) * static_cast<double>(quorl_host_arg_int64(call, 1)));
}
inline int upper_cb(QuorlHostCall *call) {
  QuorlString s = quorl_host_arg_string(call, 0);
  // The length is given explicitly, so the text needs no terminating zero. A null pointer becomes
  // the empty literal, which goes with a length of 0.
  std::string out(s.bytes ? s.bytes : "", s.length);
  // Changes ASCII a..z only, where upper case lies 32 below. The bytes of a multi-byte UTF-8
  // character fall outside that range and pass through, so "héllo" becomes "HéLLO" and remains
  // valid UTF-8.
  for (char &c : out) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  log_of(call)->append("upper(" + out + ");");
  return quorl_host_return_string(call, out.data(), out.size());
}
// Fails on every call, and its code and text end up in the run's error. The log entry proves that
// the call happened: the refusal sample shows it, while the logic sample must not, because there
// the call stands behind a short-circuit.
inline int refuse_cb(QuorlHostCall *call) {
  log_of(call)->append("refuse;");
  return quorl_host_error(call, "E_TEST", "refused on purpose");
}

// Fills one descriptor. params may be at most 5, the size of the names table, and types must hold
// that many entries; it may be null when params is 0, because the loop then reads nothing. user is
// what the callbacks get back as their log.
inline QuorlHostFunction host_fn(const char *name, uint32_t params, const uint32_t *types, uint32_t result,
                                 uint32_t effect, QuorlHostCallback cb, void *user) {
  static const char *const names[] = {"a", "b", "c", "d", "e"};
  // Value-initialised, so the fields not assigned below, such as the parameter domains, start out
  // as zero or null.
  QuorlHostFunction f = {};
  f.name = name;
  f.description = "artifact test function";
  f.parameter_count = params;
  for (uint32_t i = 0; i < params; i++) {
    f.parameter_names[i] = names[i];
    f.parameter_types[i] = types[i];
  }
  f.result_type = result;
  f.effect = effect;
  f.callback = cb;
  f.user_data = user;
  return f;
}

// The five functions: app.fetch() -> int64 reads; app.emit(int64) -> bool writes;
// app.scale(number 0..1000 px, int64) -> number; app.upper(string) -> string; app.refuse() -> bool.
inline std::vector<QuorlHostFunction> host_functions(std::string *log) {
  static const uint32_t I[] = {QUORL_TYPE_INT64};
  static const uint32_t NI[] = {QUORL_TYPE_NUMBER, QUORL_TYPE_INT64};
  static const uint32_t S[] = {QUORL_TYPE_STRING};
  std::vector<QuorlHostFunction> fs = {
      host_fn("app.fetch", 0, nullptr, QUORL_TYPE_INT64, QUORL_EFFECT_READS, fetch_cb, log),
      host_fn("app.emit", 1, I, QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES, emit_cb, log),
      host_fn("app.scale", 2, NI, QUORL_TYPE_NUMBER, QUORL_EFFECT_PURE, scale_cb, log),
      host_fn("app.upper", 1, S, QUORL_TYPE_STRING, QUORL_EFFECT_PURE, upper_cb, log),
      host_fn("app.refuse", 0, nullptr, QUORL_TYPE_BOOL, QUORL_EFFECT_PURE, refuse_cb, log),
  };
  // Restricts the first parameter of app.scale. The index 2 is its place in the list above, so
  // reordering the list would put the domain on another function; RegistriesOnLoading also counts
  // on the order when it erases entry 3 to drop app.upper.
  fs[2].domains[0] = {"px", 0.0, 1000.0};
  return fs;
}

// A frozen registry of the five functions (null when preparing fails: the caller checks).
inline QuorlHostRegistry *make_registry(std::string *log) {
  // The vector is gone once this returns, but the string behind log has to live for as long as a
  // callback can run, since each function carries its address.
  std::vector<QuorlHostFunction> fs = host_functions(log);
  char err[QUORL_MESSAGE_SIZE];
  return quorl_host_registry_prepare(fs.data(), fs.size(), err);
}

// --- Representative flows ---------------------------------------------------------------------

inline std::string flow_text(const std::string &variables, const std::string &steps) {
  // Both arguments are pasted between the brackets unchanged, so they must be comma-separated JSON
  // objects. An empty string gives an empty array, which is how novars declares no variables.
  return R"({"version":2,"kind":"flow","name":"artifact.test","variables":[)" + variables + R"(],"steps":[)" +
         steps + "]}";
}

inline const char *variables_text() {
  return R"({"name":"n","type":"int64","initial":"1"},{"name":"x","type":"number","initial":"2.5"},)"
         R"({"name":"s","type":"string","initial":"h\u00e9llo"},{"name":"b","type":"bool","initial":false},)"
         R"({"name":"i","type":"int64","initial":"0"})";
}

// The name is also the key by which tests look a flow up and the base name of its fuzz seed file,
// so it must be unique and fit for a file name.
struct SampleFlow {
  const char *name;
  std::string text;
};

// The value is written as a quoted string, also for numbers: "7" gives
// {"literal":{"type":"int64","value":"7"}}.
inline std::string int_lit(const char *v) { return std::string(R"({"literal":{"type":"int64","value":")") + v + "\"}}"; }
inline std::string num_lit(const char *v) { return std::string(R"({"literal":{"type":"number","value":")") + v + "\"}}"; }
// Pastes the text in without escaping it, so quotes, backslashes and other characters that JSON
// reserves must arrive already escaped.
inline std::string str_lit(const char *v) { return std::string(R"({"literal":{"type":"string","value":")") + v + "\"}}"; }
inline std::string var(const char *v) { return std::string(R"({"var":")") + v + "\"}"; }
// args is the finished list, already joined with commas, and is empty for a function without
// parameters. The result is itself an expression, so calls nest.
inline std::string call(const char *f, const std::string &args) {
  return std::string(R"({"call":")") + f + R"(","args":[)" + args + "]}";
}

// Flows that together use every step kind, every node kind, every value type, short-circuits,
// host calls of each effect, waits, events, run-time failures and a program of no instructions.
inline std::vector<SampleFlow> sample_flows() {
  // Every flow except novars declares these five variables, so edits can use the same indices in
  // each and can move expressions from one flow to another. counter must stay first: tests take
  // element 0 as a flow that compiles without a registry.
  const std::string v = variables_text();
  // Two flows need tracing. counter adds i = 0, 1, 2 to n = 1, giving 1, 2, 4; only 4 is above 2,
  // so the first two passes set b and the last appends "!" to s. In logic, n > 0 already decides
  // the first "or", so the division by 0 is skipped, and the true b then skips app.refuse.
  return {
      {"counter", flow_text(v, R"({"op":"repeat","times":3,"index":"i","steps":[)"
                                   R"({"op":"set","var":"n","value":)" + call("math.add", var("n") + "," + var("i")) + "},"
                                   R"({"op":"if","condition":)" + call("compare.gt", var("n") + "," + int_lit("2")) +
                                   R"(,"then":[{"op":"set","var":"s","value":)" + call("string.concat", var("s") + "," + str_lit("!")) +
                                   R"(}],"else":[{"op":"set","var":"b","value":{"literal":{"type":"bool","value":true}}}]})"
                                   "]}")},
      {"host", flow_text(v, R"({"op":"invoke","call":"app.fetch","args":[],"store":"n"},)"
                                R"({"op":"invoke","call":"app.emit","args":[)" + var("n") + R"(],"store":"b"},)"
                                R"({"op":"invoke","call":"app.emit","args":[)" + int_lit("7") + R"(]},)"
                                R"({"op":"set","var":"x","value":)" + call("app.scale", num_lit("12.5") + "," + var("n")) + "},"
                                R"({"op":"set","var":"s","value":)" + call("app.upper", var("s")) + "}")},
      {"waits", flow_text(v, R"({"op":"wait","seconds":)" + num_lit("1.25") + "},"
                                 R"({"op":"wait_event","event":"go"},)"
                                 R"({"op":"set","var":"n","value":)" + int_lit("-9") + "},"
                                 R"({"op":"wait","seconds":)" + var("x") + "},"
                                 R"({"op":"if","condition":)" + var("b") + R"(,"then":[{"op":"wait_event","event":"never"}]},)"
                                 R"({"op":"set","var":"x","value":)" + call("number.add", var("x") + "," + num_lit("0.5")) + "}")},
      {"logic", flow_text(v, R"({"op":"set","var":"b","value":)" +
                                 call("logic.or", call("compare.gt", var("n") + "," + int_lit("0")) + "," +
                                                      call("compare.eq", call("math.div", var("n") + "," + int_lit("0")) + "," + int_lit("1"))) +
                                 "},"
                                 R"({"op":"set","var":"b","value":)" +
                                 call("logic.and", call("logic.or", var("b") + "," + call("app.refuse", "")) + "," +
                                                       call("compare.eq", var("s") + "," + str_lit("h\\u00e9llo"))) +
                                 "}")},
      {"division", flow_text(v, R"({"op":"set","var":"i","value":)" + int_lit("5") + "},"
                                    R"({"op":"set","var":"n","value":)" + call("math.div", var("n") + "," + call("math.sub", var("i") + "," + int_lit("5"))) + "}")},
      {"refusal", flow_text(v, R"({"op":"set","var":"n","value":)" + int_lit("3") + "},"
                                   R"({"op":"if","condition":)" + call("app.refuse", "") + R"(,"then":[]})")},
      {"range", flow_text(v, R"({"op":"wait","seconds":)" + call("number.sub", var("x") + "," + num_lit("100")) + "}")},
      {"empty", flow_text(v, R"({"op":"repeat","times":0,"steps":[{"op":"set","var":"n","value":)" + int_lit("1") + "}]}")},
      {"novars", flow_text("", R"({"op":"wait_event","event":"tap"},{"op":"wait","seconds":)" + num_lit("0") + "}")},
  };
}

// --- Running ----------------------------------------------------------------------------------

// Creates a runner, runs the program to an end (ticks of 0.5 s through waits, the awaited event
// at each event wait, at most 64 rounds) and describes what happened: every status, the error
// text, every variable's final value and the host log.
inline std::string run_transcript(QuorlFlowProgram *program, std::string *log) {
  char err[QUORL_MESSAGE_SIZE];
  // Cleared so that the transcript holds this run's calls alone, even when several runs share one
  // log. log may be null, and the transcript then has no log part.
  if (log) log->clear();
  QuorlFlowRunner *r = quorl_flow_runner_create(program, err);
  if (!r) return std::string("create failed: ") + err;
  std::string t;
  uint32_t status = quorl_flow_run(r);
  // Each round records the current status and then moves the run on, so the final status is
  // recorded once. The limit of 64 keeps a flow that goes on waiting from hanging the test.
  for (int round = 0; round < 64; round++) {
    t += std::to_string(status) + ",";
    if (status == QUORL_FLOW_WAITING) {
      // The fixed step decides how many statuses a wait leaves behind: 1.25 s is over on the third
      // tick, at 1.5 s, and 2.5 s on the fifth.
      status = quorl_flow_tick(r, 0.5);
    } else if (status == QUORL_FLOW_WAITING_EVENT) {
      const char *awaited = quorl_flow_waiting_event(r);
      // An event called "never" is not delivered: the run stops here and its last recorded status
      // is the event wait. In the waits sample this wait sits in a branch that b = false skips.
      if (std::strcmp(awaited, "never") == 0) break;
      status = quorl_flow_event(r, awaited);
    } else {
      break;
    }
  }
  t += std::string(" error=") + quorl_flow_error(r);
  // Has no count of the variables; it reads by index until the first index that fails, which ends
  // the list. A flow without variables ends at index 0.
  for (size_t i = 0;; i++) {
    QuorlValue v;
    if (!quorl_flow_read_at(r, i, &v, err)) break;
    // The letter gives the type and the text its value. std::to_string prints a double with six
    // decimals, so 2.5 appears as n2.500000. Strings are taken by length, not up to a zero byte.
    switch (v.type) {
      case QUORL_TYPE_BOOL: t += " b" + std::to_string(v.payload.boolean); break;
      case QUORL_TYPE_INT64: t += " i" + std::to_string(v.payload.int64); break;
      case QUORL_TYPE_NUMBER: t += " n" + std::to_string(v.payload.number); break;
      default: t += " s" + std::string(v.payload.string, static_cast<size_t>(v.length)); break;
    }
  }
  if (log) t += " log=" + *log;
  // Comes after the values were copied into t. The program still belongs to the caller.
  quorl_flow_runner_free(r);
  return t;
}

// --- A flow artifact as editable fields ------------------------------------------------------

struct ArtValue {
  uint32_t type = 0;
  // Used on encoding for other types and for raw strings; for an ordinary string the size of text
  // is written instead, so an edit needs to change text alone.
  uint32_t length = 0;
  uint64_t payload = 0;  // for a string: the pool offset, rewritten on encoding unless raw
  std::string text;      // a string's bytes
  bool raw = false;      // encode payload and length as they stand, interning nothing
};

// kind() decides which fields are encoded: 1 writes input, 2 and 3 write name, call_word and args,
// and any other kind writes literal. The remaining fields keep their defaults and do not reach the
// bytes.
struct ArtNode {
  uint32_t word = 0;       // kind in bits 0..7, type in bits 8..15
  std::string path;
  int32_t input = 0;       // input nodes
  std::string name;        // call nodes
  uint32_t call_word = 0;  // parameter count in bits 0..15, result type in bits 16..31
  // Every entry is encoded, but a reader takes as many as the low 16 bits of call_word say.
  // Changing one without the other shifts everything read after this node.
  std::vector<int32_t> args;
  ArtValue literal;        // literal nodes
  uint32_t kind() const { return word & 0xFFu; }
};

// The two counts are kept apart from the vectors and encoded as they stand, so an edit that adds
// or removes an entry has to adjust its count too, unless the mismatch is the point.
struct ArtExpression {
  uint32_t node_count = 0;
  uint32_t input_count = 0;
  int32_t root = 0;
  // Zero marks a plain expression, and any other value one compiled for an invoke step.
  int32_t invocation = 0;
  std::vector<ArtNode> nodes;
  std::vector<std::pair<std::string, uint32_t>> inputs;
};

// The type is held twice, here and in initial, and both are encoded, so an edit can make them
// disagree.
struct ArtVariable {
  std::string name;
  uint32_t type = 0;
  ArtValue initial;
};

struct ArtInstruction {
  int32_t kind = 0;
  // An index into the variables; a negative value means that the step assigns none.
  int32_t variable = -1;
  uint32_t target = 0;
  // Negative for a step without an expression. Otherwise one expression record belongs to the
  // step.
  int32_t ordinal = -1;
  std::string event;
  std::string path;
};

struct ArtFlow {
  // The header's counts of variables, instructions and expressions, in that order. The encoder
  // writes these and not the sizes of the vectors.
  uint32_t counts[3] = {0, 0, 0};
  std::vector<ArtVariable> variables;
  std::vector<ArtInstruction> instructions;
  // Ordered like the instructions that have an expression. The records carry no number of their
  // own, so position is what ties them to their steps.
  std::vector<ArtExpression> expressions;
  std::vector<uint32_t> trailing;  // extra u32s after the last record
};

inline std::string read_ref(QuorlReader *r) {
  // Offset and length are read in separate statements because C++ does not fix the order in which
  // function arguments are evaluated, and the reader moves on with each read.
  uint32_t offset = quorl_read_u32(r);
  uint32_t length = quorl_read_u32(r);
  const char *s = quorl_read_string(r, offset, length);
  return s ? std::string(s, length) : std::string();
}

inline ArtValue read_art_value(QuorlReader *r) {
  ArtValue v;
  v.type = quorl_read_u32(r);
  v.length = quorl_read_u32(r);
  v.payload = quorl_read_u64(r);
  if (v.type == QUORL_TYPE_STRING) {
    // The low 32 bits of a string's payload are its offset in the pool. The bytes are copied, so
    // the value no longer depends on the buffer it came from.
    const char *s = quorl_read_string(r, static_cast<uint32_t>(v.payload), v.length);
    if (s) v.text.assign(s, v.length);
  }
  return v;
}

inline ArtExpression read_art_expression(QuorlReader *r) {
  ArtExpression e;
  e.node_count = quorl_read_u32(r);
  e.input_count = quorl_read_u32(r);
  e.root = quorl_read_i32(r);
  e.invocation = quorl_read_i32(r);
  // The count comes from the bytes and may be any 32-bit value; testing failed ends the loop soon
  // after the data runs out. A half-read node may still be added, which does no harm because
  // decode_flow then returns false.
  for (uint32_t i = 0; i < e.node_count && !r->failed; i++) {
    ArtNode n;
    n.word = quorl_read_u32(r);
    n.path = read_ref(r);
    if (n.kind() == 1) {
      n.input = quorl_read_i32(r);
    } else if (n.kind() == 2 || n.kind() == 3) {
      n.name = read_ref(r);
      n.call_word = quorl_read_u32(r);
      // Only bits 0..15 count the arguments. The result type above them stays in call_word and is
      // written back unchanged.
      for (uint32_t j = 0; j < (n.call_word & 0xFFFFu) && !r->failed; j++) n.args.push_back(quorl_read_i32(r));
    } else {
      n.literal = read_art_value(r);
    }
    e.nodes.push_back(n);
  }
  for (uint32_t i = 0; i < e.input_count && !r->failed; i++) {
    std::string name = read_ref(r);
    uint32_t type = quorl_read_u32(r);
    e.inputs.emplace_back(name, type);
  }
  return e;
}

// Decodes a packed flow written by quorl_flow_pack; false when the bytes do not read as one.
inline bool decode_flow(const std::vector<uint8_t> &bytes, ArtFlow *out) {
  QuorlReader r;
  char err[QUORL_MESSAGE_SIZE];
  ArtFlow f;
  if (!quorl_reader_open(&r, bytes.data(), bytes.size(), f.counts, QUORL_ARTIFACT_FLOW, err)) return false;
  for (uint32_t i = 0; i < f.counts[0] && !r.failed; i++) {
    ArtVariable v;
    v.name = read_ref(&r);
    v.type = quorl_read_u32(&r);
    v.initial = read_art_value(&r);
    f.variables.push_back(v);
  }
  // Counts the steps whose ordinal is not negative, since each of them has one expression record
  // behind the instructions. The header's expression count is not used for this: it may be larger
  // than the number of records.
  uint32_t with_expression = 0;
  for (uint32_t i = 0; i < f.counts[1] && !r.failed; i++) {
    ArtInstruction ins;
    ins.kind = quorl_read_i32(&r);
    ins.variable = quorl_read_i32(&r);
    ins.target = quorl_read_u32(&r);
    ins.ordinal = quorl_read_i32(&r);
    ins.event = read_ref(&r);
    ins.path = read_ref(&r);
    if (ins.ordinal >= 0) with_expression++;
    f.instructions.push_back(ins);
  }
  for (uint32_t i = 0; i < with_expression && !r.failed; i++) f.expressions.push_back(read_art_expression(&r));
  while (!r.failed && r.position < r.record_end) f.trailing.push_back(quorl_read_u32(&r));
  *out = f;
  // When the header is refused, out is left untouched; when a later read fails, it has already
  // received the fields read so far.
  return !r.failed;
}

inline void write_ref(QuorlPacker *p, const std::string &s) { quorl_pack_string_ref(p, s.data(), s.size()); }

inline void write_art_value(QuorlPacker *p, const ArtValue &v) {
  uint64_t payload = v.payload;
  // A string goes into the pool first, because its offset is the payload written below. The offset
  // it had when decoded is dropped, as the new pool may be laid out differently.
  if (v.type == QUORL_TYPE_STRING && !v.raw) payload = quorl_pack_string(p, v.text.data(), v.text.size());
  quorl_pack_u32(p, v.type);
  quorl_pack_u32(p, v.type == QUORL_TYPE_STRING && !v.raw ? static_cast<uint32_t>(v.text.size()) : v.length);
  quorl_pack_u64(p, payload);
}

// Writes the fields in the order read_art_expression reads them. The loops follow the vectors and
// ignore the two counts.
inline void write_art_expression(QuorlPacker *p, const ArtExpression &e) {
  quorl_pack_u32(p, e.node_count);
  quorl_pack_u32(p, e.input_count);
  quorl_pack_i32(p, e.root);
  quorl_pack_i32(p, e.invocation);
  for (const ArtNode &n : e.nodes) {
    quorl_pack_u32(p, n.word);
    write_ref(p, n.path);
    if (n.kind() == 1) {
      quorl_pack_i32(p, n.input);
    } else if (n.kind() == 2 || n.kind() == 3) {
      write_ref(p, n.name);
      quorl_pack_u32(p, n.call_word);
      for (int32_t a : n.args) quorl_pack_i32(p, a);
    } else {
      write_art_value(p, n.literal);
    }
  }
  for (const auto &d : e.inputs) {
    write_ref(p, d.first);
    quorl_pack_u32(p, d.second);
  }
}

// Encodes the fields as they stand (counts included, however they disagree with the vectors).
inline std::vector<uint8_t> encode_flow(const ArtFlow &f, uint32_t kind = QUORL_ARTIFACT_FLOW) {
  QuorlPacker p;
  // The packer starts from all zero bytes; there is no other set-up before the first write.
  std::memset(&p, 0, sizeof p);
  p.kind = kind;
  // Variables, instructions, expressions and trailing words must follow each other in this order,
  // the one decode_flow reads.
  for (const ArtVariable &v : f.variables) {
    write_ref(&p, v.name);
    quorl_pack_u32(&p, v.type);
    write_art_value(&p, v.initial);
  }
  for (const ArtInstruction &ins : f.instructions) {
    quorl_pack_i32(&p, ins.kind);
    quorl_pack_i32(&p, ins.variable);
    quorl_pack_u32(&p, ins.target);
    quorl_pack_i32(&p, ins.ordinal);
    write_ref(&p, ins.event);
    write_ref(&p, ins.path);
  }
  for (const ArtExpression &e : f.expressions) write_art_expression(&p, e);
  for (uint32_t u : f.trailing) quorl_pack_u32(&p, u);
  size_t size = 0;
  uint8_t *bytes = quorl_packer_finish(&p, f.counts[0], f.counts[1], f.counts[2], &size);
  // The finished bytes are an allocation of their own, so the packer can go before they are
  // copied. They may be null when packing failed, which gives an empty vector.
  quorl_packer_free(&p);
  std::vector<uint8_t> out;
  if (bytes) out.assign(bytes, bytes + size);
  std::free(bytes);
  return out;
}

// Writes the total length and the checksum of bytes that were edited in place.
inline void restamp(std::vector<uint8_t> *bytes) {
  // Shorter input is left as it is, which keeps the writes at offsets 8..15 inside the buffer.
  if (bytes->size() < 40) return;
  uint8_t *d = bytes->data();
  uint32_t total = static_cast<uint32_t>(bytes->size());
  std::memcpy(d + 8, &total, 4);  // the build is little-endian, as the format
  // The 32-bit FNV-1a hash: exclusive-or with the byte, then multiply, wrapping modulo 2^32. It
  // starts at offset 16, behind the length and the checksum itself, so neither field influences
  // the result.
  uint32_t h = 0x811c9dc5u;
  for (size_t i = 16; i < bytes->size(); i++) h = (h ^ d[i]) * 16777619u;
  std::memcpy(d + 12, &h, 4);
}

// Packs a program into a vector (empty when packing fails).
inline std::vector<uint8_t> pack(const QuorlFlowProgram *program) {
  size_t size = 0;
  char err[QUORL_MESSAGE_SIZE];
  uint8_t *bytes = quorl_flow_pack(program, &size, err);
  std::vector<uint8_t> out;
  if (bytes) out.assign(bytes, bytes + size);
  // Reached with null as well when packing fails, which the function accepts.
  quorl_flow_pack_free(bytes);
  return out;
}

}  // namespace artifact_fixture
