// ui_app: the command line and its modes, the start-up that wires the text service, the asset
// store, the window, the UI host and the packages together, the callbacks the UI host and the
// host call, the event filter that hands host events to the packages, the change watch that
// reloads the package, and the shut-down.
#include "examples/ui_app/ui_app.h"

#include <cjson/cJSON.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "examples/ui_app/ui_app_documents.h"
#include "examples/ui_app/ui_app_internal.h"
#include "examples/ui_app/ui_app_script.h"
#include "flow/quorl_sha256.h"
#include "packages/engine_ui_packages.h"
#include "packages/engine_ui_packages_app.h"
#include "packages/engine_ui_packages_input.h"
#include "platform/files/quorl_assets.h"
#include "platform/files/quorl_image_decode.h"
#include "platform/linux/quorl_host.h"
#include "text/service/quorl_text_config.h"
#include "text/service/quorl_text_hooks.h"
#include "ui_host/engine_ui_host.h"
#include "ui_host/engine_ui_host_functions.h"
#include "ui_host/engine_ui_host_pinned.h"
#include "ui_host/engine_ui_host_route.h"
#include "ui_scene/engine_ui_cache.h"

namespace {

constexpr size_t kTextureBudget = 268435456;  // the raster cache's textures: 256 MiB
constexpr double kWatchSeconds = 0.25;        // how often the package's files are looked at
constexpr size_t kPathSize = 1400;
constexpr size_t kDataNameSize = 100;         // bytes of the package folder's name in its data folder

// The package's own folder under QUORL_UI_APP_DATA, where its database lives.
char package_data[kPathSize];

// The UI host's own host functions, offered to every layer.
QuorlHostFunction verbs[ENGINE_UI_HOST_FUNCTIONS];

// fmt has to hold a single string conversion, because what is the one argument passed for it.
void fail_start(const char *fmt, const char *what) {
  char message[QUORL_MESSAGE_SIZE];
  quorl_message_plain(message, sizeof message, fmt, what);
  start_failed(message);
}

// Two packages must never share a database, and the packages object names a database from the
// manifest's path inside its folder alone ("manifest.json" for most). So each package gets a
// folder of its own under data: the package folder's name (at most 100 bytes, cut at a character
// boundary), "-" and the first 16 hex digits of the SHA-256 of its canonical path; made with mode
// 0700 when missing. 0 with the message in err.
int make_package_data(const char *data, char *err) {
  char canonical[PATH_MAX];
  // The hash below is taken over the resolved path, so a relative path, a path with ".." and a
  // symbolic link to the same folder all lead to the same database.
  if (!realpath(app.folder, canonical)) {
    quorl_message_plain(err, QUORL_MESSAGE_SIZE, "the package folder could not be resolved: %.200s", app.folder);
    return 0;
  }
  // 64 hex digits and the NUL; the formats below take the first 16 of them.
  char hex[65];
  quorl_sha256_hex(canonical, std::strlen(canonical), hex);
  const char *slash = std::strrchr(canonical, '/');
  const char *name = slash ? slash + 1 : canonical;
  const size_t length = quorl_utf8_cut(name, std::strlen(name), kDataNameSize);
  // For a canonical path of /srv/demo the last part is "demo-" and 16 digits, 21 bytes in all. The
  // root folder has nothing after its last slash, so length is 0 and the digits stand alone.
  const int written = length ? std::snprintf(package_data, sizeof package_data, "%s/%.*s-%.16s", data,
                                             static_cast<int>(length), name, hex)
                             : std::snprintf(package_data, sizeof package_data, "%s/%.16s", data, hex);
  // A truncated path would lose part of the hash, and with it what keeps two packages apart, so it
  // is refused rather than used.
  if (written < 0 || static_cast<size_t>(written) >= sizeof package_data) {
    quorl_message_plain(err, QUORL_MESSAGE_SIZE, "the data folder's path is too long: %.200s", data);
    return 0;
  }
  struct stat st = {};
  // mkdir makes the last part only, so the data folder itself has to exist already. A folder left
  // by an earlier run is accepted, also through a symbolic link, as stat follows links; a plain
  // file of that name is not.
  if (mkdir(package_data, 0700) != 0 && !(errno == EEXIST && stat(package_data, &st) == 0 && S_ISDIR(st.st_mode))) {
    // Taken before any further call, since later calls may overwrite errno.
    const int error = errno;
    quorl_message_plain(err, QUORL_MESSAGE_SIZE, "the package's data folder could not be made: %.200s (%s)",
                        package_data, std::strerror(error));
    return 0;
  }
  return 1;
}

// --- UI host callbacks ---------------------------------------------------------------------------

void keep_field_error(const char *err) {
  std::fprintf(stderr, "[ui_app] %s\n", err);
  // The first error wins until someone empties the buffer, which the script run does before each
  // press that types or sends a command.
  if (!app.field_error[0]) quorl_message_plain(app.field_error, sizeof app.field_error, "%s", err);
}

void changed(void *, EngineUiHost *, EngineUiHandle field) {
  char err[QUORL_MESSAGE_SIZE] = "";
  if (!engine_ui_packages_change(app.packages, field, err)) keep_field_error(err);
}

void command(void *, EngineUiHost *, EngineUiHandle field, const char *name) {
  char err[QUORL_MESSAGE_SIZE] = "";
  if (!engine_ui_packages_submit(app.packages, field, name, err)) keep_field_error(err);
  // A frame is asked for even when the packages refuse the command.
  quorl_host_request_frame(app.host, app.window);
}

int draw(void *, EngineUiHost *, char *err) { return engine_ui_packages_draw(app.packages, err); }

// --- The event filter ----------------------------------------------------------------------------

void print_refusal(const char *err) { std::fprintf(stderr, "[ui_app] %s\n", err); }

// Returns whether the event was taken. A refusal is printed and does not change the result, which
// then rests on what the packages wrote to taken, 0 to begin with.
int event(void *, EngineUiEvent *e) {
  // start attaches this filter before it creates the packages, and closing clears the pointer, so
  // events on either side of their lifetime end here.
  if (!app.packages) return 0;
  char err[QUORL_MESSAGE_SIZE] = "";
  int taken = 0;
  switch (e->kind) {
    case ENGINE_UI_EVENT_POINTER:
      // A move goes to the packages as a hover and is reported as not taken whatever they make of
      // it; the other phases report the packages' own answer.
      if (e->phase == ENGINE_UI_MOVE) {
        if (!engine_ui_packages_hover(app.packages, err, e->x, e->y)) print_refusal(err);
      } else if (!engine_ui_packages_pointer(app.packages, e->phase, &taken, err, e->x, e->y)) {
        print_refusal(err);
      }
      quorl_host_request_frame(app.host, app.window);
      return e->phase == ENGINE_UI_MOVE ? 0 : taken;
    case ENGINE_UI_EVENT_WHEEL:
      if (!engine_ui_packages_wheel(app.packages, &taken, err, e->x, e->y, e->dy)) print_refusal(err);
      if (taken) quorl_host_request_frame(app.host, app.window);
      return taken;
    case ENGINE_UI_EVENT_KEY:
      if (!engine_ui_packages_key(app.packages, e->key, e->bits, &taken, err)) print_refusal(err);
      if (taken) quorl_host_request_frame(app.host, app.window);
      return taken;
    case ENGINE_UI_EVENT_FRAME:
      // Under a script the frame's size is left alone, because run_script gives the layer its size
      // itself. A width or height below 1 is skipped, so the layer keeps the size it had.
      if (app.fills && !app.script && e->width >= 1 && e->height >= 1 &&
          !engine_ui_package_resize(app.packages, app.layer, err, e->width, e->height)) {
        std::fprintf(stderr, "[ui_app] resize: %s\n", err);
      }
      if (!engine_ui_packages_update(app.packages, err, e->dt)) std::fprintf(stderr, "[ui_app] update: %s\n", err);
      // The counter makes sure a test is posted once, at the first frame event and after the first
      // update. It is posted rather than called, so it does not run inside this filter.
      if (app.frames_seen++ == 0) {
        if (app.script) {
          quorl_host_post(app.host, run_script, nullptr);
        } else if (app.check) {
          quorl_host_post(app.host, check, nullptr);
        }
      }
      // In a script run the filter claims the frame event, as run_script draws its own frames
      // offscreen.
      return app.script != nullptr;
    default:
      return 0;
  }
}

// --- The change watch ----------------------------------------------------------------------------

void watch(void *) {
  if (!app.packages) return;
  const uint64_t stamp = engine_ui_packages_stamp(app.packages);
  if (stamp == app.stamp) return;
  // Stored before the reloads, so a package whose new files are refused is not tried again every
  // quarter of a second, but when the stamp next changes.
  app.stamp = stamp;
  const size_t count = engine_ui_packages_count(app.packages);
  // The stamp is one value for all the packages and does not say which of them changed, so the
  // loop goes through every open layer.
  for (size_t i = 0; i < count; i++) {
    const int64_t id = engine_ui_packages_nth(app.packages, i);
    char err[QUORL_MESSAGE_SIZE] = "";
    if (engine_ui_package_reload(app.packages, id, err)) {
      std::fprintf(stderr, "[ui_app] reloaded layer %lld\n", static_cast<long long>(id));
      if (err[0]) std::fprintf(stderr, "[ui_app] %s\n", err);  // the new flow runs, with this fault
    } else {
      std::fprintf(stderr, "[ui_app] reload refused, the running flow stays: %s\n", err);
    }
  }
  quorl_host_request_frame(app.host, app.window);
}

// --- Start-up and shut-down ----------------------------------------------------------------------

void start(void *, QuorlHost *host) {
  // Has to come first: start_failed quits through app.host, and the steps below may end there.
  app.host = host;
  const char *resources = quorl_host_directory(host, QUORL_HOST_RESOURCES);
  if (!resources) resources = ".";
  char err[QUORL_MESSAGE_SIZE] = "";

  char face[kPathSize];
  const char *face_env = std::getenv("QUORL_UI_APP_FACE");
  // The variable counts as soon as it is present, while the fonts variable further down must also
  // be non-empty.
  if (face_env) {
    std::snprintf(face, sizeof face, "%s", face_env);
  } else {
    std::snprintf(face, sizeof face, "%s/NotoSansCJKtc-Bold.otf", resources);
  }
  QuorlTextConfig text = {};
  text.face_path = face;
  text.use_system = 1;
  if (!quorl_text_configure(&text, err)) return start_failed(err);

  char fonts[kPathSize];
  const char *fonts_env = std::getenv("QUORL_ENGINE_FONTS");
  if (fonts_env && fonts_env[0]) {
    std::snprintf(fonts, sizeof fonts, "%s", fonts_env);
  } else {
    std::snprintf(fonts, sizeof fonts, "%s/fonts", resources);
  }
  // Not fatal: without the engine fonts the message is printed and the start goes on.
  if (!quorl_text_use_engine_fonts(fonts, err)) std::fprintf(stderr, "[ui_app] %s\n", err);

  app.assets = quorl_assets_create();
  if (!app.assets || !quorl_assets_add_root(app.assets, app.folder)) {
    return fail_start("not a directory: %.200s", app.folder);
  }

  // The document check needs the text service and the asset store for its hooks but no window, so
  // it runs here and quits before one is opened. done is set even when it failed; ui_app_main
  // looks at both.
  if (app.documents) {
    app.failed = !ui_app_check_documents();
    app.done = 1;
    quorl_host_quit(host);
    return;
  }

  if (!engine_ui_package_canvas(app.assets, app.manifest, &app.canvas_width, &app.canvas_height, err)) {
    return start_failed(err);
  }
  engine_ui_package_background(app.assets, app.manifest, backdrop);
  app.fills = engine_ui_package_fills(app.assets, app.manifest);

  app.window = quorl_host_window_open(host, app.manifest, app.fills ? QUORL_HOST_WINDOW_RESIZABLE : 0,
                                      app.canvas_width, app.canvas_height);
  if (!app.window) return start_failed("the window could not be opened");
  QuorlPaint *painter = quorl_host_window_paint(host, app.window);
  app.raster_cache = engine_ui_raster_cache_create(kTextureBudget);

  EngineUiHostConfig config = {};
  config.painter = painter;
  config.target = 0;
  config.assets = app.assets;
  config.text_raster = quorl_text_raster;
  config.paragraph = quorl_text_paragraph;
  config.image = quorl_assets_image;
  config.hook_user = app.assets;
  config.user = nullptr;
  config.press = nullptr;
  config.wheel = nullptr;
  config.changed = changed;
  config.command = command;
  config.draw = draw;
  config.caret_at_point = nullptr;
  config.paragraph_measure = nullptr;
  config.reserved = nullptr;
  config.raster_cache = app.raster_cache;
  config.text_revision = quorl_text_revision;
  app.ui_host = engine_ui_host_create(&config, err);
  if (!app.ui_host) return start_failed(err);

  engine_ui_host_backdrop(app.ui_host, backdrop);
  if (!engine_ui_host_attach(app.ui_host, host, app.window, event, nullptr)) {
    return start_failed("the window could not be routed");
  }
  EngineUi *scene = engine_ui_host_ui(app.ui_host);
  // The motion policy and the held clock are in place before the package opens, so its flow starts
  // under the script's settings.
  if (app.script) script_motion(scene);

  const size_t count = engine_ui_host_functions(app.ui_host, verbs);
  EngineUiPackagesConfig packages = {};
  packages.scene = scene;
  packages.assets = app.assets;
  // verbs and package_data have static storage, so the pointers handed over here stay valid for
  // the whole run.
  packages.host_functions = verbs;
  packages.function_count = count;
  packages.events = nullptr;
  packages.event_count = 0;
  packages.sysapp = nullptr;
  packages.program_cache = nullptr;
  const char *data = std::getenv("QUORL_UI_APP_DATA");
  packages.data_folder = nullptr;  // unset or empty: the databases are in memory
  if (data && data[0]) {
    if (!make_package_data(data, err)) return start_failed(err);
    packages.data_folder = package_data;
  }
  app.packages = engine_ui_packages_create(&packages, err);
  if (!app.packages) return start_failed(err);

  app.layer = engine_ui_package_open(app.packages, app.manifest, err);
  if (!app.layer) return start_failed(err);

  // Taken after the open, so the first call of watch finds an equal stamp and does not reload what
  // was just loaded.
  app.stamp = engine_ui_packages_stamp(app.packages);
  quorl_host_timer(host, 1, watch, nullptr, kWatchSeconds);
}

// Frees the packages first, since they run over the UI host's scene and use its functions. The
// cleared pointer also turns later calls of event and watch into no-ops.
void closing(void *, uint64_t window) {
  engine_ui_packages_free(app.packages);
  app.packages = nullptr;
  engine_ui_host_free(app.ui_host);
  app.ui_host = nullptr;
  // The cached textures belong to this window's painter, so they are dropped while it can still be
  // named; the cache itself stays until stop.
  engine_ui_raster_cache_forget_textures(app.raster_cache, quorl_host_window_paint(app.host, window));
}

// The assets go here and not in closing because the UI host holds them as the user pointer of its
// hooks, so they must outlive it.
void stop(void *) {
  engine_ui_raster_cache_free(app.raster_cache);
  app.raster_cache = nullptr;
  quorl_assets_free(app.assets);
  app.assets = nullptr;
  quorl_text_release();
}

}  // namespace

void start_failed(const char *message) {
  std::fprintf(stderr, "[ui_app] %s\n", message);
  app.failed = 1;
  // The parsed script is still alive here, as ui_app_main deletes it after quorl_host_run has
  // returned. A report that cannot be written adds a second line and nothing else, as the run has
  // already failed.
  if (app.script && !ui_app_failure_report(app.script, app.script_json, message)) {
    std::fprintf(stderr, "[ui_app] the report could not be written\n");
  }
  quorl_host_quit(app.host);
}

int ui_app_main(int argc, char **argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s manifest.json [script.json | --documents]\n", argc > 0 ? argv[0] : "ui_app");
    return 2;
  }
  app = UiApp{};
  const char *manifest = argv[1];
  if (argc == 3) {
    if (std::strcmp(argv[2], "--documents") == 0) {
      app.documents = 1;
    } else {
      app.script = argv[2];
    }
  }
  const char *slash = std::strrchr(manifest, '/');
  const char *name = slash ? slash + 1 : manifest;
  // "a/b/m.json" gives 3 for "a/b"; "/m.json" and "m.json" both give 1, for "/" and ".".
  const size_t folder_length = !slash ? 1 : slash == manifest ? 1 : static_cast<size_t>(slash - manifest);
  // Both limits count the NUL: a folder of 1023 bytes and a name of 255 bytes fit, one byte more
  // is refused before anything is copied.
  if (folder_length >= UI_APP_FOLDER_SIZE || std::strlen(name) >= UI_APP_NAME_SIZE) {
    std::fprintf(stderr, "[ui_app] path too long\n");
    return 2;
  }
  if (!slash) {
    std::memcpy(app.folder, ".", 2);
  } else if (slash == manifest) {
    std::memcpy(app.folder, "/", 2);
  } else {
    std::memcpy(app.folder, manifest, folder_length);
    app.folder[folder_length] = '\0';
  }
  std::memcpy(app.manifest, name, std::strlen(name) + 1);
  // Presence is enough, whatever the value.
  app.check = std::getenv("QUORL_EXAMPLE_CHECK") != nullptr;

  const int testing = app.script || app.documents || app.check;
  QuorlHostApp record = {};
  record.user = nullptr;
  record.start = start;
  record.stop = stop;
  record.closing = closing;
  // A script or the document check takes precedence over the self-check, which keeps its window
  // and is not headless.
  record.quiet = app.check && !app.script && !app.documents;
  record.headless = app.script || app.documents;
  engine_ui_route(&record);
  // The script is read and parsed once; the start-up, the run and a failure report share it.
  if (app.script) app.script_json = ui_app_script_load(app.script);
  const int status = quorl_host_run(&record, argc, argv);
  cJSON_Delete(app.script_json);
  app.script_json = nullptr;
  if (!testing) return app.failed ? 1 : status;
  // A test that never got to its end, for instance because the window was closed first, has done
  // still at 0 and so counts as failed even with a host status of 0.
  return status == 0 && app.done && !app.failed ? 0 : 1;
}
