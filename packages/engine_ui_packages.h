// The packages object: runs packages over one scene. A package is a folder in the asset store with
// a manifest.json, a flow script, its documents and an optional database seed; opening one makes a
// layer (manifest read and checked, database made, flow compiled into a manifest component, page
// built, mount run, bindings checked). Layers are stacked in drawing order, at most 32; apps that
// flows open are further layers. Main thread only, no locks. Messages are "E_UI_PACKAGE: <sentence>";
// those of the asset store, engine, database, scene and component pass through unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flow/quorl_value.h"

struct EngineUi;
struct QuorlAssets;
struct EngineSysapp;
struct EngineProgramCache;
struct EngineUiPackages;

// Filled by the application and copied at create (the slots themselves; the arrays and texts
// they point to must outlive the object).
struct EngineUiPackagesConfig {
  EngineUi *scene;                          // the scene every layer loads into and draws (required)
  QuorlAssets *assets;                      // manifests, scripts, seeds and documents (required)
  const QuorlHostFunction *host_functions;  // appended to every layer's list; null only with count 0
  size_t function_count;
  const char *const *events;                // allowed events of every flow compile; null: no check
  size_t event_count;
  EngineSysapp *sysapp;                     // family contexts; null: no optional families
  EngineProgramCache *program_cache;        // null: each layer compiles its flow itself
  const char *data_folder;                  // package databases; null or "": all in memory
};

// Every err is a 256-byte buffer (may be null), emptied on entry. Layers are named by their int64
// id; an id that is no open layer gives "no such layer" (or 0 from the queries).

// Copies the configuration; no layer yet. Null with "a scene and asset roots are required",
// "functions without a list" or "allocation".
EngineUiPackages *engine_ui_packages_create(const EngineUiPackagesConfig *config, char *err);

// Closes every layer, the top one first, then frees the object; null is ignored.
void engine_ui_packages_free(EngineUiPackages *packages);

// Opens the package whose manifest has that asset name as the new top layer: its id, or 0 with
// the manifest's refusal, the database, compile, page, mount or binding message. A failed open
// keeps nothing and its id is never handed out again.
int64_t engine_ui_package_open(EngineUiPackages *packages, const char *manifest, char *err);

// Re-reads the manifest and the script and hands the running flow's state to a new component
// (event "reload"); 1 when the new flow runs. A page bar that cannot be made again once the new
// flow is in place still answers 1, every step finished, with "E_UI_PACKAGE: the new flow runs;
// its page bar failed: ..." in err. 0 with the message and the running flow, bindings and page as
// they were (what the new flow's run loaded is released).
int engine_ui_package_reload(EngineUiPackages *packages, int64_t id, char *err);

// Closes a layer and the apps it opened (theirs first); the result is the layer's unmount hook's,
// and the layer is gone either way. A null err uses a buffer of its own.
int engine_ui_package_close(EngineUiPackages *packages, int64_t id, char *err);

// Change stamps from the manifest's and script's asset stamps: one layer's (0 for none), and all
// layers' in drawing order (0 without layers). The application reloads when the latter changes.
uint64_t engine_ui_package_stamp(const EngineUiPackages *packages, int64_t id);
uint64_t engine_ui_packages_stamp(const EngineUiPackages *packages);

// 1 and the index-th name of the manifest's component state list (name may be null); 0 past the
// end or for no such layer.
int engine_ui_package_state(const EngineUiPackages *packages, int64_t id, size_t index, char name[65]);

// The layer's flow variable as its last run left it (engine_component_read); 0 with its message
// or "no such layer".
int engine_ui_package_read(EngineUiPackages *packages, int64_t id, const char *name, QuorlValue *out,
                           char *err);

// Runs the layer's pause hook (pause nonzero) or its resume hook; 0 with the run's message.
int engine_ui_package_pause(EngineUiPackages *packages, int64_t id, int pause, char *err);

// The layer's manifest asset name; null for no such layer.
const char *engine_ui_package_manifest(const EngineUiPackages *packages, int64_t id);

// 1 when app.frame placed the layer in a window, with the box (x, y, width, height) and the hidden
// flag (either output may be null); 0 for no such layer or a layer in no window.
int engine_ui_package_window(const EngineUiPackages *packages, int64_t id, double frame[4], int *hidden);

// 1 and the canvas size in points (outputs may be null); 0 for no such layer.
int engine_ui_package_size(const EngineUiPackages *packages, int64_t id, double *width, double *height);

// Resizes the layer's canvas (1..16384 points a side); a layer sized to the same size before does
// nothing. Raises "resized" when the size changed and the flow hears it. 0 with "a window of 1 to
// 16384 points a side", the page's or the run's message.
int engine_ui_package_resize(EngineUiPackages *packages, int64_t id, char *err, double width, double height);

// Reads a manifest before any layer exists: its canvas (1..2048 points a side). 0 with "no
// manifest", the asset store's message, "manifest has no canvas of 1..2048 points" or, for a
// malformed "background", "the manifest's background is [r, g, b] or [r, g, b, a], each 0..1".
int engine_ui_package_canvas(const QuorlAssets *assets, const char *manifest, double *width,
                             double *height, char *err);

// 1 and the manifest's "background" colour (alpha 1 when absent) when present and valid; else 0
// with rgba untouched.
int engine_ui_package_background(const QuorlAssets *assets, const char *manifest, float rgba[4]);

// 1 when the manifest's "window" is the string "fill" (the application resizes the layer to it).
int engine_ui_package_fills(const QuorlAssets *assets, const char *manifest);

// The database file of a manifest under a data folder: "<folder>/<name>.sqlite", name being the
// manifest's asset name without a final ".json" (when longer than 5 bytes), each "%" written
// "%25", each "_" "%5F" and then each "/" "_", so two manifests never share a file. 1 with the
// path in out (room bytes); 0 when the folder or name is missing or empty, or the path does not
// fit.
int engine_ui_package_database_path(const char *data_folder, const char *manifest, char *out, size_t room);

// The number of open layers (0 for null) and the id of the index-th in drawing order (0 past the end).
size_t engine_ui_packages_count(const EngineUiPackages *packages);
int64_t engine_ui_packages_nth(const EngineUiPackages *packages, size_t index);

// The index-th kept app-opening error, oldest first; null past the end.
const char *engine_ui_packages_app_error(const EngineUiPackages *packages, size_t index);

// The layer that holds an instance: the first in drawing order one of whose binding variables
// holds it, else the open layer whose flow loaded it, else the only open layer; 0 otherwise.
int64_t engine_ui_packages_holder(const EngineUiPackages *packages, int64_t handle);

// The UI host's command callback: "commit.line" raises "submit" with target = handle on the
// holding layer; any other command, a null handle or no holder answers 1 doing nothing. 0 with
// the run's message.
int engine_ui_packages_submit(EngineUiPackages *packages, int64_t handle, const char *command, char *err);

// The UI host's changed callback: raises "change" with target = handle on the holding layer; no
// holder or a null handle answers 1. 0 with the run's message.
int engine_ui_packages_change(EngineUiPackages *packages, int64_t handle, char *err);
