// The application record of ui_app and what its modules share: the one window, the objects the
// program wires together (asset store, UI host, packages, raster cache), the modes of the run and
// their outcome. One process-wide record, as the program has one window and one package.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/quorl_message.h"

struct cJSON;
struct QuorlHost;
struct QuorlAssets;
struct EngineUiHost;
struct EngineUiPackages;
struct EngineUiRasterCache;

constexpr size_t UI_APP_FOLDER_SIZE = 1024;  // the manifest's folder, with its NUL
constexpr size_t UI_APP_NAME_SIZE = 256;     // the manifest's name, with its NUL

struct UiApp {
  QuorlHost *host;                      // set when start is called
  uint64_t window;                      // the one window's id (0 none)
  QuorlAssets *assets;                  // rooted at the manifest's folder
  EngineUiHost *ui_host;                // the UI host of the window
  EngineUiPackages *packages;           // the packages running over the UI host's scene
  EngineUiRasterCache *raster_cache;    // shared by the scene, textures of the window's painter
  int64_t layer;                        // the layer opened from the command line
  char folder[UI_APP_FOLDER_SIZE];      // the manifest path up to its last "/"
  char manifest[UI_APP_NAME_SIZE];      // the manifest path after its last "/"
  const char *script;                   // the script path, or null
  cJSON *script_json;                   // the script parsed once, or null (unreadable, no object)
  double canvas_width, canvas_height;   // points, from the manifest
  uint64_t stamp;                       // the packages' last change stamp
  int check;                            // QUORL_EXAMPLE_CHECK is present
  uint64_t frames_seen;                 // frame events the filter has seen
  int done;                             // a test mode finished
  int failed;                           // a test mode failed
  int documents;                        // "--documents" was given
  int fills;                            // the manifest asks to fill the window
  int motion_stepped;                   // the script steps motion itself
  const char *motion_error;             // null, or the script's motion refusal
  char field_error[QUORL_MESSAGE_SIZE];  // first error of the changed/command callbacks
};

extern UiApp app;
// The clear colour of every frame; the manifest's background replaces it.
extern float backdrop[4];

// The whole file at path when it is at most max bytes long (malloc'd with a NUL after it;
// *length its size); null when path is null or the file cannot be opened, read whole or is longer.
char *ui_app_read_file(const char *path, size_t max, size_t *length);
// The member's value when it is a finite JSON number, else fallback.
double number(const cJSON *object, const char *key, double fallback);

// One pointer event to the packages and, when they do not take it, to the UI host. The first
// refusal is kept in err (left as it is when it already holds one); *taken (may be null) gets
// whether the packages took it. 1 when the packages accepted the event, 0 when they refused it.
int ui_app_pointer(int phase, const double at[2], int *taken, char *err);

// The start failure: prints "[ui_app] %s", marks the run failed, writes the failure report of a
// script run and quits the host.
void start_failed(const char *message);
