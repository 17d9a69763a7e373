// Runs host-function families from flow documents: builds a flow over a fixed set of result
// variables, compiles it through the engine with the family's descriptors (and an allowed-event
// list when given), dispatches it and reads the variables back.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "flow/engine.h"

namespace flowhost {

// A JSON string literal of text (quotes, backslashes and control bytes escaped).
inline std::string quote(const std::string &text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Expression literals.
inline std::string str(const std::string &text) { return R"({"literal":{"type":"string","value":)" + quote(text) + "}}"; }
inline std::string i64(long long v) { return R"({"literal":{"type":"int64","value":")" + std::to_string(v) + "\"}}"; }
inline std::string boolean(bool v) { return std::string(R"({"literal":{"type":"bool","value":)") + (v ? "true" : "false") + "}}"; }
inline std::string var(const char *name) { return std::string(R"({"var":")") + name + "\"}"; }
// A number literal written as text (as the flow document holds it).
inline std::string num(const char *text) {
  return std::string(R"({"literal":{"type":"number","value":")") + text + "\"}}";
}

// One invoke step of call(args...), its result stored in store (none when null).
inline std::string invoke(const char *call, const std::vector<std::string> &args, const char *store = nullptr) {
  std::string s = std::string(R"({"op":"invoke","call":")") + call + R"(","args":[)";
  for (size_t i = 0; i < args.size(); i++) s += (i ? "," : "") + args[i];
  s += "]";
  if (store) s += std::string(R"(,"store":")") + store + "\"";
  return s + "}";
}

inline std::string wait_event(const char *event) { return std::string(R"({"op":"wait_event","event":")") + event + "\"}"; }

// A flow whose variables are b, b2, b3 (bool), i, i2 (int64), s, s2 (string) and x (number).
inline std::string flow(const std::vector<std::string> &steps) {
  std::string doc = R"({"version":2,"kind":"flow","name":"t","variables":[)"
                    R"({"name":"b","type":"bool","initial":false},{"name":"b2","type":"bool","initial":false},)"
                    R"({"name":"b3","type":"bool","initial":false},)"
                    R"({"name":"i","type":"int64","initial":"-1"},{"name":"i2","type":"int64","initial":"-1"},)"
                    R"({"name":"s","type":"string","initial":"unset"},{"name":"s2","type":"string","initial":"unset"},)"
                    R"({"name":"x","type":"number","initial":"0"}],"steps":[)";
  for (size_t i = 0; i < steps.size(); i++) doc += (i ? "," : "") + steps[i];
  return doc + "]}";
}

// The run error a host function's failure gives at step index step.
inline std::string failure(int step, const char *code, const std::string &message) {
  return "E_EXECUTION /steps/" + std::to_string(step) + ": " + code + " /expression: " + message;
}

// One compiled flow and its instance; the instance is shut down with the record.
struct Flow {
  EngineInstance *instance = nullptr;
  std::string source;
  char err[QUORL_MESSAGE_SIZE] = "";

  Flow() = default;
  Flow(const Flow &) = delete;
  Flow &operator=(const Flow &) = delete;
  ~Flow() { engine_shutdown(instance); }

  // Compiles steps against functions; 1, or 0 with the message in err.
  int compile(const std::vector<std::string> &steps, const std::vector<QuorlHostFunction> &functions,
              const std::vector<const char *> *events = nullptr) {
    engine_shutdown(instance);
    source = flow(steps);
    EngineConfig c = {};
    c.source = source.c_str();
    c.source_length = source.size();
    c.functions = functions.data();
    c.function_count = functions.size();
    if (events) {
      c.events = events->data();
      c.event_count = events->size();
    }
    instance = engine_init(&c, err);
    return instance != nullptr;
  }

  // One fresh run with no inputs: 1, or 0 with the run's error in err.
  int run() { return engine_dispatch(instance, nullptr, 0, err); }

  // Compiles and runs; the run's error text ("" on success). A compile failure fails the test.
  std::string go(const std::vector<std::string> &steps, const std::vector<QuorlHostFunction> &functions) {
    if (!compile(steps, functions)) {
      ADD_FAILURE() << "compile: " << err;
      return err;
    }
    return run() ? "" : err;
  }

  bool b(const char *name = "b") { return read(name).payload.boolean != 0; }
  long long i(const char *name = "i") { return read(name).payload.int64; }
  double x(const char *name = "x") { return read(name).payload.number; }
  std::string s(const char *name = "s") {
    QuorlValue v = read(name);
    return std::string(v.payload.string ? v.payload.string : "", v.length);
  }

  QuorlValue read(const char *name) {
    QuorlValue v = {};
    char e[QUORL_MESSAGE_SIZE];
    if (!engine_read(instance, name, &v, e)) ADD_FAILURE() << "read " << name << ": " << e;
    return v;
  }
};

}  // namespace flowhost
