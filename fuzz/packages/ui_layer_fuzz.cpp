// Opens a package made of arbitrary bytes: a manifest, then after the first 0xFF its flow script,
// then after the next 0xFF its seed SQL, served from memory as p/manifest.json, any other name
// ending in ".sql" and every other name. The layer is compiled against the whole function list,
// mounted, updated, drawn, resized, reloaded and closed. Nothing may crash or leak; a refusal
// must leave a message, and the object holds at most the layers it opened. A broken rule aborts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "packages/engine_ui_packages.h"
#include "packages/engine_ui_packages_app.h"
#include "platform/files/quorl_assets.h"
#include "tests/packages/quiet_backend.h"
#include "ui_scene/engine_ui.h"

namespace {

struct Files {
  std::string manifest, flow, seed;
};

struct Stream {
  const std::string *text;
  size_t at;
};

bool ends_with(const char *name, const char *suffix) {
  size_t n = std::strlen(name), k = std::strlen(suffix);
  return n >= k && std::strcmp(name + n - k, suffix) == 0;
}

void *open_file(void *user, const char *name, uint64_t *size, char *) {
  const Files *files = static_cast<const Files *>(user);
  const std::string *text = std::strcmp(name, "p/manifest.json") == 0 ? &files->manifest
                            : ends_with(name, ".sql")                 ? &files->seed
                                                                      : &files->flow;
  *size = text->size();
  return new Stream{text, 0};
}

int64_t read_file(void *handle, void *buffer, uint64_t length, char *) {
  Stream *s = static_cast<Stream *>(handle);
  size_t n = s->text->size() - s->at;
  if (n > length) n = static_cast<size_t>(length);
  std::memcpy(buffer, s->text->data() + s->at, n);
  s->at += n;
  return static_cast<int64_t>(n);
}

void close_file(void *handle) { delete static_cast<Stream *>(handle); }


void check(const char *err, int ok) {
  size_t n = strnlen(err, QUORL_MESSAGE_SIZE);
  if (n >= QUORL_MESSAGE_SIZE || (!ok && n == 0)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Files files;
  std::string all(reinterpret_cast<const char *>(data), size);
  size_t first = all.find('\xff');
  files.manifest = all.substr(0, first);
  if (first != std::string::npos) {
    size_t second = all.find('\xff', first + 1);
    files.flow = all.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    if (second != std::string::npos) files.seed = all.substr(second + 1);
  }
  QuorlAssetSource source = {&files, open_file, read_file, close_file};
  QuorlAssets *assets = quorl_assets_from_source(&source);
  EngineUiBackend table = quiet::backend();
  EngineUi *ui = engine_ui_create(&table);
  if (!assets || !ui) std::abort();
  EngineUiPackagesConfig config = {};
  config.scene = ui;
  config.assets = assets;
  char err[QUORL_MESSAGE_SIZE];
  EngineUiPackages *packages = engine_ui_packages_create(&config, err);
  if (!packages) std::abort();
  int64_t id = engine_ui_package_open(packages, "p/manifest.json", err);
  check(err, id != 0);
  if (engine_ui_packages_count(packages) != (id ? 1u : 0u)) std::abort();
  if (id) {
    check(err, engine_ui_packages_update(packages, err, 0.016));
    check(err, engine_ui_packages_draw(packages, err));
    check(err, engine_ui_package_resize(packages, id, err, 320, 240));
    int reloaded = engine_ui_package_reload(packages, id, err);
    if (!reloaded) check(err, 0);
    check(err, engine_ui_packages_update(packages, err, 0.5));  // serves what the flow asked
    check(err, engine_ui_packages_draw(packages, err));
    if (engine_ui_packages_count(packages) > 32) std::abort();
    check(err, engine_ui_package_close(packages, id, err));
  }
  engine_ui_packages_free(packages);
  engine_ui_free(ui);
  quorl_assets_free(assets);
  return 0;
}
