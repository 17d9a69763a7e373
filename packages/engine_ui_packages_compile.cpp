// A layer's flow compiled against a function list assembled afresh for that layer: the
// application-service families (the scene always in the ui slot), the host's own list, the page
// functions, the layer's database, the clock unless the host brings its own, and the app requests.
// Every append goes through the registry's limit of 256; the list lives on the stack.
#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "flow/engine.h"
#include "flow/engine_cache.h"
#include "flow/engine_functions.h"
#include "packages/engine_component.h"
#include "packages/engine_db.h"
#include "packages/engine_sysapp.h"
#include "packages/engine_ui_packages_app.h"
#include "packages/engine_ui_packages_internal.h"
#include "platform/files/quorl_assets.h"

namespace {

bool has_function(const QuorlHostFunction *list, size_t count, const char *name) {
  for (size_t i = 0; i < count; i++) {
    if (list[i].name && std::strcmp(list[i].name, name) == 0) return true;
  }
  return false;
}

// Appends n descriptors unless an earlier append failed; a batch of none changes nothing.
int append(int ok, QuorlHostFunction *list, size_t *count, const QuorlHostFunction *more, size_t n, char *err) {
  if (!ok) return 0;
  if (n == 0) return 1;
  return engine_functions_append(list, count, ENGINE_UI_FUNCTION_ROOM, more, n, err);
}

}  // namespace

EngineComponent *engine_ui_packages_compile(EngineUiPackages *packages, EngineUiLayer *layer, const char *manifest,
                                            size_t length, const char *script_path, char *err) {
  uint64_t source_length = 0;
  char *source = quorl_assets_read(packages->config.assets, script_path, ENGINE_UI_SOURCE_MAX, &source_length, err);
  if (!source) return nullptr;

  QuorlHostFunction list[ENGINE_UI_FUNCTION_ROOM];
  EngineSysapp contexts = packages->config.sysapp ? *packages->config.sysapp : EngineSysapp{};
  contexts.ui = packages->config.scene;
  size_t count = engine_sysapp_functions(&contexts, list);

  int ok = append(1, list, &count, packages->config.host_functions, packages->config.function_count, err);
  QuorlHostFunction block[ENGINE_UI_APP_FUNCTIONS];
  size_t n = engine_ui_packages_page_functions(layer, block);
  ok = append(ok, list, &count, block, n, err);
  QuorlHostFunction database[ENGINE_DB_FUNCTIONS];
  n = layer->database ? engine_db_functions(layer->database, database) : 0;
  ok = append(ok, list, &count, database, n, err);
  if (ok && !has_function(list, count, "clock.wall")) {
    n = engine_ui_packages_clock_functions(block);
    ok = append(ok, list, &count, block, n, err);
  }
  n = engine_ui_packages_app_functions(layer, block);
  ok = append(ok, list, &count, block, n, err);
  if (!ok) {
    std::free(source);
    return nullptr;
  }

  // A host's list of allowed events also allows the events its families raise (actor.finished).
  const char *family_events[ENGINE_SYSAPP_EVENTS_MAX];
  size_t family_count = packages->config.events ? engine_sysapp_events(&contexts, family_events) : 0;
  const char **events = nullptr;
  if (family_count) {
    events = static_cast<const char **>(std::malloc((packages->config.event_count + family_count) * sizeof *events));
    if (!events) {
      std::free(source);
      quorl_message_fail(err, "E_UI_PACKAGE: %s", "allocation");
      return nullptr;
    }
    for (size_t i = 0; i < packages->config.event_count; i++) events[i] = packages->config.events[i];
    for (size_t i = 0; i < family_count; i++) events[packages->config.event_count + i] = family_events[i];
  }

  EngineConfig config = {};
  config.source = source;
  config.source_length = source_length;
  config.functions = list;
  config.function_count = count;
  config.events = events ? events : packages->config.events;
  config.event_count = packages->config.event_count + family_count;
  EngineComponent *component = nullptr;
  if (packages->config.program_cache) {
    EngineProgram *program = engine_program_cache_get(packages->config.program_cache, &config, err);
    if (program) component = engine_component_create_from(manifest, length, program, &config, err);
  } else {
    component = engine_component_create(manifest, length, &config, err);
  }
  std::free(events);
  std::free(source);
  return component;
}
