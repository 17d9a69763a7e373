// Reads arbitrary bytes as a package's manifest.json under one of a few asset names (the first
// byte picks it) and checks what the manifest check promises: a refusal leaves an "E_UI_PACKAGE: "
// message and a zeroed record; an acceptance leaves a canvas of 1..2048, a page of 0 or from the
// canvas height to 32768, at most 128 bindings each of legal names with no state and component
// twice, and a script and seed beside the manifest that fit their buffers. A broken rule aborts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "packages/engine_ui_packages_internal.h"

namespace {

void need(bool rule) {
  if (!rule) std::abort();
}

size_t bounded(const char *text, size_t room) {
  size_t n = strnlen(text, room);
  need(n < room);
  return n;
}

bool zeroed(const EngineUiManifest &m) {
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&m);
  for (size_t i = 0; i < sizeof m; i++) {
    if (bytes[i]) return false;
  }
  return true;
}

void check_accepted(const char *name, const EngineUiManifest &m) {
  need(m.width >= 1 && m.width <= 2048 && m.height >= 1 && m.height <= 2048);
  need(m.page_height == 0 || (m.page_height >= m.height && m.page_height <= 32768));
  need(m.binding_count <= ENGINE_UI_MAX_BINDINGS);
  for (size_t i = 0; i < m.binding_count; i++) {
    const EngineUiBinding &b = m.bindings[i];
    size_t s = bounded(b.state, sizeof b.state), e = bounded(b.event, sizeof b.event);
    bounded(b.component, sizeof b.component);
    need(s >= 1 && e >= 1 && b.slot == -1);
    need(std::strncmp(b.event, "down.", 5) && std::strncmp(b.event, "up.", 3) && std::strncmp(b.event, "drag.", 5));
    for (size_t j = 0; j < i; j++) {
      need(std::strcmp(m.bindings[j].state, b.state) || std::strcmp(m.bindings[j].component, b.component));
    }
  }
  const char *slash = std::strrchr(name, '/');
  size_t prefix = slash ? static_cast<size_t>(slash - name) + 1 : 0;
  need(bounded(m.script_path, sizeof m.script_path) > prefix);
  need(std::strncmp(m.script_path, name, prefix) == 0);
  size_t seed = bounded(m.seed_path, sizeof m.seed_path);
  need(seed == 0 || (seed > prefix && std::strncmp(m.seed_path, name, prefix) == 0));
  need(std::strcmp(m.manifest_path, name) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string names[] = {"manifest.json", "apps/notes/manifest.json",
                                      std::string(1000, 'f') + "/manifest.json"};
  const std::string &name = names[size ? data[0] % 3 : 0];
  const char *text = size > 1 ? reinterpret_cast<const char *>(data + 1) : "";
  size_t length = size > 1 ? size - 1 : 0;
  static EngineUiManifest m;
  char err[QUORL_MESSAGE_SIZE];
  int ok = engine_ui_manifest_check(name.c_str(), text, length, &m, err);
  bounded(err, sizeof err);
  if (ok) {
    need(err[0] == '\0');
    check_accepted(name.c_str(), m);
  } else {
    need(std::strncmp(err, "E_UI_PACKAGE: ", 14) == 0);
    need(zeroed(m));
  }
  return 0;
}
