// Reads arbitrary bytes as a package's manifest and, after the first 0xFF (never part of UTF-8),
// its flow source; then drives what was made through every hook, events and an adopt. The flow
// source is also scanned beside a fixed compiled program, so the declared-variable and heard
// scans see any text. Nothing may crash or leak; a refusal must leave a message, a made
// component must list 0..128 state names of 1..64 bytes: a broken rule aborts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "flow/engine.h"
#include "packages/engine_component.h"

namespace {

const char kFlow[] =
    R"({"version":2,"kind":"flow","name":"f","variables":[)"
    R"({"name":"event","type":"string","initial":""},{"name":"dt_us","type":"int64","initial":"0"},)"
    R"({"name":"n","type":"int64","initial":"0"},{"name":"s","type":"string","initial":""},)"
    R"({"name":"subject","type":"string","initial":""},{"name":"pointer_x","type":"number","initial":"0"},)"
    R"({"name":"pointer_y","type":"number","initial":"0"},{"name":"wheel","type":"number","initial":"0"}],)"
    R"("steps":[{"op":"if","condition":{"call":"compare.eq","args":[{"var":"event"},)"
    R"({"literal":{"type":"string","value":"tap"}}]},"then":[{"op":"set","var":"n","value":)"
    R"({"call":"math.add","args":[{"var":"n"},{"literal":{"type":"int64","value":"1"}}]}},)"
    R"({"op":"wait_event","event":"done"}]}]})";

void check_message(const char *err, int ok) {
  size_t n = strnlen(err, QUORL_MESSAGE_SIZE);
  if (n >= QUORL_MESSAGE_SIZE) std::abort();
  if (!ok && n == 0) std::abort();
}

void check_component(const EngineComponent *c) {
  size_t count = engine_component_states(c);
  if (count > ENGINE_COMPONENT_MAX_STATES) std::abort();
  for (size_t i = 0; i < count; i++) {
    const char *name = engine_component_state_name(c, i);
    size_t n = name ? strnlen(name, ENGINE_COMPONENT_NAME_MAX + 1) : 0;
    if (n == 0 || n > ENGINE_COMPONENT_NAME_MAX) std::abort();
  }
  if (engine_component_state_name(c, count)) std::abort();
}

void drive(EngineComponent *c, EngineComponent *next) {
  char err[QUORL_MESSAGE_SIZE];
  static const char *const hooks[] = {"mount", "update", "draw", "pause", "update", "resume", "draw"};
  const double point[2] = {1.5, -2};
  for (const char *hook : hooks) check_message(err, engine_component_lifecycle(c, hook, err, 0.016));
  check_message(err, engine_component_about(c, "tap", "s", "i", point, 7, err));
  check_message(err, engine_component_event(c, "other", err));
  check_message(err, engine_component_wheel(c, "wheel", point, err, 3));
  check_message(err, engine_component_event(c, "done", err));
  check_message(err, engine_component_adopt(next, c, "reload", err));
  check_message(err, engine_component_event(next, "tap", err));
  check_message(err, engine_component_lifecycle(next, "unmount", err, 0));
  check_message(err, engine_component_lifecycle(c, "unmount", err, 0));
  QuorlValue v;
  for (size_t i = 0; i < engine_component_states(c); i++) {
    check_message(err, engine_component_read(c, engine_component_state_name(c, i), &v, err));
  }
}

EngineConfig config_of(const char *source, size_t length) {
  EngineConfig config = {};
  config.source = source;
  config.source_length = length;
  return config;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static EngineProgram *fixed = [] {
    EngineConfig config = config_of(kFlow, sizeof kFlow - 1);
    return engine_program_compile(&config, nullptr);
  }();
  if (!fixed) std::abort();
  const uint8_t *split = size ? static_cast<const uint8_t *>(std::memchr(data, 0xFF, size)) : nullptr;
  const size_t manifest_length = split ? static_cast<size_t>(split - data) : size;
  const std::string manifest(reinterpret_cast<const char *>(data), manifest_length);
  const std::string source = split ? std::string(reinterpret_cast<const char *>(split + 1), size - manifest_length - 1)
                                   : std::string(kFlow);
  char err[QUORL_MESSAGE_SIZE];

  // The flow as given, compiled by the component.
  EngineConfig given = config_of(source.data(), source.size());
  EngineComponent *a = engine_component_create(manifest.data(), manifest.size(), &given, err);
  check_message(err, a != nullptr);
  EngineComponent *b = engine_component_create(manifest.data(), manifest.size(), &given, err);
  check_message(err, b != nullptr);
  if (a) check_component(a);
  if (a && b) drive(a, b);
  engine_component_free(a);
  engine_component_free(b);

  // The fixed program with the given text read for its variables and heard names.
  EngineComponent *c = engine_component_create_from(manifest.data(), manifest.size(), fixed, &given, err);
  check_message(err, c != nullptr);
  EngineComponent *d = engine_component_create_from(manifest.data(), manifest.size(), fixed, &given, err);
  check_message(err, d != nullptr);
  if (c) {
    check_component(c);
    (void)engine_component_hears(c, "tap");
    (void)engine_component_takes_subject(c);
  }
  if (c && d) drive(c, d);
  engine_component_free(c);
  engine_component_free(d);
  return 0;
}
