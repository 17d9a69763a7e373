// The packages object: layers in drawing order over one scene; the manifest reader (the one check
// of a package's manifest text); a layer's open, reload, close and resize; stamps, queries and the
// UI host's submit and changed callbacks. A layer that fails to open or to reload releases the
// instances its runs made and the running flow does not hold.
#include "packages/engine_ui_packages.h"

#include <cJSON.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "packages/engine_component.h"
#include "packages/engine_component_internal.h"
#include "packages/engine_db.h"
#include "packages/engine_ui_packages_internal.h"
#include "platform/files/quorl_assets.h"
#include "ui_scene/engine_ui.h"
#include "ui_scene/engine_ui_internal.h"
#include "ui_scene/engine_ui_motion.h"
#include "ui_scene/engine_ui_order.h"

namespace {

constexpr uint64_t STAMP_BASIS = 0x14650fb0739d0383ull;
// The 64-bit FNV prime, the multiplier stamp_step applies after mixing in each byte.
constexpr uint64_t STAMP_PRIME = 0x100000001b3ull;
constexpr const char *BINDING_TYPE = "a binding must name an int64 state variable holding an instance handle";
constexpr const char *DATABASE_FORM =
    "database is {\"seed\": \"file.sql\"}, the SQL run when the package's database is made, beside the manifest";
constexpr const char *PAGE_FORM = "page is {\"height\": points}, at least the canvas's height and at most 32768";
constexpr const char *BACKGROUND_FORM = "the manifest's background is [r, g, b] or [r, g, b, a], each 0..1";

// Writes the refusal under the package prefix and hands back quorl_message_cut's result, which the
// checks below return directly as their own failure value. Functions that return an id or a
// pointer discard it and give 0 or null instead.
int say(char *err, const char *text) { return quorl_message_cut(err, "E_UI_PACKAGE: %s", text); }

void clear(char *err) {
  if (err) err[0] = '\0';
}

// Cuts text that does not fit, so out always ends in a zero byte. The room must be at least 1,
// since room - 1 is computed on an unsigned size.
void copy_text(char *out, size_t room, const char *text) {
  size_t n = std::strlen(text);
  if (n >= room) n = room - 1;
  std::memcpy(out, text, n);
  out[n] = '\0';
}

// The length of the manifest name's folder with its final "/" (0 at the root).
size_t folder_prefix(const char *name) {
  // For "ui/main.json" the slash is at index 2, so the result is 3 and covers "ui/"; "main.json"
  // gives 0.
  const char *slash = std::strrchr(name, '/');
  return slash ? static_cast<size_t>(slash - name) + 1 : 0;
}

// A JSON string of 1..max bytes, or null.
const char *name_of(const cJSON *item, size_t max) {
  if (!cJSON_IsString(item) || !item->valuestring) return nullptr;
  size_t n = std::strlen(item->valuestring);
  return n >= 1 && n <= max ? item->valuestring : nullptr;
}

// Both ends are included. A missing item is refused as well, because cJSON_IsNumber is false for
// null, so callers can pass a lookup's result without testing it first.
bool number_within(const cJSON *item, double low, double high) {
  return cJSON_IsNumber(item) && item->valuedouble >= low && item->valuedouble <= high;
}

// folder prefix of manifest + name into out (1024 bytes): 0 when it would be 1024 bytes or longer.
int beside(const char *manifest, const char *name, char *out) {
  // The name is always taken relative to the manifest's own folder: "ui/main.json" with "main.fl"
  // gives "ui/main.fl". Copying n + 1 bytes brings the terminator along.
  size_t prefix = folder_prefix(manifest);
  size_t n = std::strlen(name);
  if (prefix + n >= ENGINE_UI_PATH_MAX) return 0;
  std::memcpy(out, manifest, prefix);
  std::memcpy(out + prefix, name, n + 1);
  return 1;
}

// Reads the bindings array of a checked manifest; 0 with its message.
int check_bindings(const cJSON *list, EngineUiManifest *out, char *err) {
  // Bindings are optional; without the key binding_count stays at the 0 that
  // engine_ui_manifest_check set. Entries are written to out as they pass, so a later refusal
  // leaves some behind, and the caller wipes them.
  if (!list) return 1;
  if (!cJSON_IsArray(list) || cJSON_GetArraySize(list) > static_cast<int>(ENGINE_UI_MAX_BINDINGS)) {
    return say(err, "bindings must be an array of at most 128");
  }
  const cJSON *item = nullptr;
  cJSON_ArrayForEach(item, list) {
    const char *state = cJSON_IsObject(item) ? name_of(cJSON_GetObjectItemCaseSensitive(item, "state"), ENGINE_UI_BINDING_STATE_MAX) : nullptr;
    const char *event = cJSON_IsObject(item) ? name_of(cJSON_GetObjectItemCaseSensitive(item, "event"), ENGINE_UI_BINDING_EVENT_MAX) : nullptr;
    if (!state || !event) return say(err, "a binding needs a state name and an event of at most 50 bytes");
    const cJSON *component = cJSON_GetObjectItemCaseSensitive(item, "component");
    // An empty component stands for a binding that names none. It takes part in the duplicate
    // check like any other name, so one state may have one binding without a component and others
    // with different components.
    const char *part = "";
    if (component) {
      part = name_of(component, ENGINE_UI_HIT_NAME_MAX);
      if (!part) return say(err, "a binding's component is a name of at most 63 bytes");
    }
    // Events with these beginnings are refused here, so a manifest that passes never holds a
    // binding whose event is, for example, "down.left", while "download" is accepted because the
    // dot is part of the test.
    if (std::strncmp(event, "down.", 5) == 0 || std::strncmp(event, "up.", 3) == 0 ||
        std::strncmp(event, "drag.", 5) == 0) {
      return say(err, "a binding's event may not begin with down., up. or drag.");
    }
    // Compares with the bindings accepted so far. The pair has to match: state "panel" with
    // component "ok" and state "panel" with component "cancel" can stand together, but a second
    // "panel" with "ok" is refused.
    for (size_t i = 0; i < out->binding_count; i++) {
      if (std::strcmp(out->bindings[i].state, state) == 0 && std::strcmp(out->bindings[i].component, part) == 0) {
        return say(err, "two bindings name the same state and component");
      }
    }
    EngineUiBinding &b = out->bindings[out->binding_count++];
    copy_text(b.state, sizeof b.state, state);
    copy_text(b.event, sizeof b.event, event);
    copy_text(b.component, sizeof b.component, part);
    // No component exists yet while a manifest is read. The slot stays -1 until resolve_bindings
    // looks the state up in the compiled flow.
    b.slot = -1;
  }
  return 1;
}

// Fills out field by field in an order that matters in one place: the page check uses out->height
// as its lower limit, so the canvas must be read before it. Expects out to be zeroed, since an
// absent optional key leaves its field untouched.
int check_manifest(const char *name, const cJSON *root, EngineUiManifest *out, char *err) {
  if (!cJSON_IsObject(root)) return say(err, "manifest is not a JSON object");
  const cJSON *version = cJSON_GetObjectItemCaseSensitive(root, "version");
  if (!cJSON_IsNumber(version) || version->valuedouble != 1.0) return say(err, "manifest version must be 1");
  const cJSON *width = cJSON_GetObjectItemCaseSensitive(root, "width");
  const cJSON *height = cJSON_GetObjectItemCaseSensitive(root, "height");
  if (!number_within(width, 1.0, ENGINE_UI_CANVAS_MAX) || !number_within(height, 1.0, ENGINE_UI_CANVAS_MAX)) {
    return say(err, "width and height must be 1..2048");
  }
  out->width = width->valuedouble;
  out->height = height->valuedouble;
  const cJSON *script = cJSON_GetObjectItemCaseSensitive(root, "script");
  // The script may also be given as component.script; the top-level key wins when both exist.
  // cJSON returns null for a lookup in a null object, so a manifest without "component" ends in
  // the refusal below.
  if (!script) script = cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(root, "component"), "script");
  const char *script_name = name_of(script, ENGINE_UI_PATH_MAX);
  if (!script_name || !beside(name, script_name, out->script_path)) {
    return say(err, "script must name a file beside the manifest");
  }
  if (!check_bindings(cJSON_GetObjectItemCaseSensitive(root, "bindings"), out, err)) return 0;
  const cJSON *database = cJSON_GetObjectItemCaseSensitive(root, "database");
  if (database) {
    // A database object without a seed passes and leaves seed_path empty, which
    // engine_ui_layer_open takes to mean that there is no seed text to read.
    if (!cJSON_IsObject(database)) return say(err, DATABASE_FORM);
    const cJSON *seed = cJSON_GetObjectItemCaseSensitive(database, "seed");
    if (seed) {
      const char *seed_name = name_of(seed, ENGINE_UI_PATH_MAX);
      if (!seed_name || !beside(name, seed_name, out->seed_path)) return say(err, DATABASE_FORM);
    }
  }
  const cJSON *page = cJSON_GetObjectItemCaseSensitive(root, "page");
  if (page) {
    const cJSON *tall = cJSON_GetObjectItemCaseSensitive(page, "height");
    // With a canvas 600 high, a page of 600 or 1500 passes and 599 is refused. An absent page
    // leaves page_height at 0, and opening a layer creates a page only when that value is above 0.
    if (!cJSON_IsObject(page) || !number_within(tall, out->height, ENGINE_UI_PAGE_MAX)) return say(err, PAGE_FORM);
    out->page_height = tall->valuedouble;
  }
  copy_text(out->manifest_path, sizeof out->manifest_path, name);
  return 1;
}

// The manifest's text through the asset store (its message on failure), parsed; null root with
// the parse refusal.
char *read_text(const QuorlAssets *assets, const char *name, size_t *length, char *err) {
  // The asset store reports a 64-bit length, so it goes through a local before being narrowed to
  // size_t. The text belongs to the caller, who releases it with free.
  uint64_t n = 0;
  char *text = quorl_assets_read(assets, name, ENGINE_UI_MANIFEST_MAX, &n, err);
  *length = static_cast<size_t>(n);
  return text;
}

// Reads and checks the named manifest; *text (malloc'd) is handed to the compile. 0 with the
// message and *text null.
int read_manifest(const QuorlAssets *assets, const char *name, EngineUiManifest *out, char **text,
                  size_t *length, char *err) {
  *text = nullptr;
  // Tested before the store is asked, so an overlong name gets this message and not one about a
  // file.
  if (std::strlen(name) >= ENGINE_UI_PATH_MAX) return say(err, "manifest name too long");
  char *bytes = read_text(assets, name, length, err);
  if (!bytes) return 0;
  if (!engine_ui_manifest_check(name, bytes, *length, out, err)) {
    std::free(bytes);
    return 0;
  }
  *text = bytes;
  return 1;
}

EngineUi *scene_of(const EngineUiLayer *layer) { return layer->packages->config.scene; }

// The handles of the live instances loaded while the layer was the scene's motion owner.
size_t made_by(const EngineUi *ui, int64_t id, int64_t *out) {
  // The array out needs room for ENGINE_UI_SLOTS handles, as every slot may match. A slot without
  // a document is not live and is passed over even if its loaded_by still equals id.
  size_t n = 0;
  for (size_t i = 0; i < ENGINE_UI_SLOTS; i++) {
    const EngineUiInstance &slot = ui->slots[i];
    if (slot.document && slot.loaded_by == id) out[n++] = slot.handle;
  }
  return n;
}

void release(EngineUi *ui, int64_t handle) {
  // Does nothing for 0 or for a handle that is no longer live. The cleanup paths depend on this,
  // because the same instance can turn up as a bound handle, as one the layer made and as the page
  // root.
  if (handle && engine_ui_exists(ui, handle)) engine_ui_release(ui, handle, nullptr);
}

// Releases the instances the layer made that were not live before (the handles in before[0..n)).
void release_made_since(EngineUi *ui, int64_t id, const int64_t *before, size_t n) {
  int64_t now[ENGINE_UI_SLOTS];
  // The list is gathered before anything is released, so the walk does not run over slots that
  // change under it. With 3 and 5 in before and 3, 5 and 8 live now, only 8 is released.
  size_t count = made_by(ui, id, now);
  for (size_t i = 0; i < count; i++) {
    bool kept = false;
    for (size_t j = 0; j < n && !kept; j++) kept = before[j] == now[i];
    if (!kept) release(ui, now[i]);
  }
}

void discard_ended(EngineUi *ui, int64_t id) {
  EngineUiMotionEnd end;
  // The call in the condition does the work: each one takes a finished motion of this owner until
  // none is left, and the results are thrown away because no flow remains to hear of them.
  while (engine_ui_motion_ended(ui, id, &end)) {
  }
}

// Releases every live instance a binding variable of the layer holds.
void release_bound(EngineUiLayer *layer) {
  // Reads the handles out of the flow's variables, so the component must still exist when this
  // runs; free_layer comes later in both open and close.
  for (size_t i = 0; i < layer->binding_count; i++) {
    int64_t handle = 0;
    if (engine_ui_layer_binding_handle(layer, i, &handle)) release(scene_of(layer), handle);
  }
}

// The packages object keeps bare pointers to layers for the press, the page drag and the offer.
// They must be cleared before free_layer, or the next input would follow a pointer to freed
// memory.
void forget_references(EngineUiPackages *packages, const EngineUiLayer *layer) {
  if (packages->pressed == layer) {
    packages->pressed = nullptr;
    packages->pressed_binding = -1;
    packages->pressed_name[0] = '\0';
  }
  if (packages->page_drag == layer) packages->page_drag = nullptr;
  if (packages->offered == layer) packages->offered = nullptr;
}

// Frees only what the layer itself owns. Scene instances, the entry in the layers array and the
// pointers cleared by forget_references have to be dealt with first. After a failed compile it is
// called with a null component.
void free_layer(EngineUiLayer *layer) {
  engine_component_free(layer->component);
  engine_db_free(layer->database);
  std::free(layer);
}

// Resolves every binding's slot in the component and checks that each reads as an int64.
int resolve_bindings(EngineComponent *component, EngineUiBinding *bindings, size_t count, char *err) {
  // Runs after the flow's mount or adoption, so the type test sees the value those left in the
  // variable. Reload passes the new manifest's bindings with the new component, leaving the
  // running layer's own slots as they were until the switch.
  for (size_t i = 0; i < count; i++) {
    bindings[i].slot = engine_component_slot(component, bindings[i].state);
    QuorlValue value;
    char message[QUORL_MESSAGE_SIZE];
    if (!engine_component_read_slot(component, bindings[i].slot, &value, message) ||
        value.type != QUORL_TYPE_INT64) {
      return say(err, BINDING_TYPE);
    }
  }
  return 1;
}

// The seed file's text (1 MiB at most) or null with the asset store's message.
char *read_seed(const QuorlAssets *assets, const char *seed_path, char *err) {
  uint64_t n = 0;
  return quorl_assets_read(assets, seed_path, ENGINE_UI_SOURCE_MAX, &n, err);
}

// Mixes the eight bytes in from the lowest up, xor first and then multiply as in FNV-1a. Taking
// bytes by shifting keeps the result independent of the machine's byte order.
uint64_t stamp_step(uint64_t hash, uint64_t value) {
  for (int i = 0; i < 8; i++) {
    hash ^= (value >> (8 * i)) & 0xffu;
    hash *= STAMP_PRIME;
  }
  return hash;
}

// Built from the asset store's stamps of the two files the flow is compiled from. Feeding them in
// one after the other makes their order count, so swapping the two values gives a different
// result.
uint64_t layer_stamp(const EngineUiPackages *packages, const EngineUiLayer *layer) {
  uint64_t h = stamp_step(STAMP_BASIS, quorl_assets_stamp(packages->config.assets, layer->manifest_path));
  return stamp_step(h, quorl_assets_stamp(packages->config.assets, layer->script_path));
}

// A manifest read before any layer exists: its parsed root, or null with the store's message
// (or "" when it does not parse).
cJSON *parse_named(const QuorlAssets *assets, const char *name, char *err) {
  // The caller owns the returned root and ends it with cJSON_Delete. The text can be freed at once
  // because cJSON copies the strings it keeps.
  size_t n = 0;
  char *text = read_text(assets, name, &n, err);
  if (!text) return nullptr;
  cJSON *root = cJSON_ParseWithLength(text, n);
  std::free(text);
  return root;
}

// 1 and the colour when item is [r, g, b] or [r, g, b, a] of numbers 0..1.
int read_colour(const cJSON *item, float rgba[4]) {
  // Anything but an array counts as 0 entries and is refused with the wrong lengths.
  int n = cJSON_IsArray(item) ? cJSON_GetArraySize(item) : 0;
  if (n != 3 && n != 4) return 0;
  // Collected in a local first, so a bad entry in the middle leaves rgba unwritten. Alpha starts
  // at 1: [0.2, 0.4, 0.6] gives 0.2, 0.4, 0.6, 1.
  float colour[4] = {0, 0, 0, 1};
  for (int i = 0; i < n; i++) {
    const cJSON *c = cJSON_GetArrayItem(item, i);
    if (!number_within(c, 0.0, 1.0)) return 0;
    colour[i] = static_cast<float>(c->valuedouble);
  }
  std::memcpy(rgba, colour, sizeof colour);
  return 1;
}

}  // namespace

// --- The manifest ---------------------------------------------------------------------------------

int engine_ui_manifest_check(const char *name, const char *text, size_t length, EngineUiManifest *out,
                             char *err) {
  clear(err);
  // Clearing first gives check_manifest its zeroed start, and clearing again after a refusal means
  // a caller never sees a half-filled manifest. The pointer out must not be null.
  std::memset(out, 0, sizeof *out);
  if (!name || !name[0] || std::strlen(name) >= ENGINE_UI_PATH_MAX) return say(err, "manifest name too long");
  // Null text and text that does not parse both leave root null, which check_manifest refuses as
  // not being a JSON object. cJSON_Delete accepts that null too.
  cJSON *root = text ? cJSON_ParseWithLength(text, length) : nullptr;
  int ok = check_manifest(name, root, out, err);
  cJSON_Delete(root);
  if (!ok) std::memset(out, 0, sizeof *out);
  return ok;
}

// Turns a manifest name into one flat file name in data_folder. Slashes become "_", and the name's
// own "_" and "%" are escaped, so "a/b" and "a_b" get different files: "ui/my_app.json" gives
// "ui_my%5Fapp.sqlite".
int engine_ui_package_database_path(const char *data_folder, const char *manifest, char *out, size_t room) {
  if (!data_folder || !data_folder[0] || !manifest || !manifest[0] || !out || room == 0) return 0;
  size_t n = std::strlen(manifest);
  // The ending is dropped only when something precedes it, so a manifest named just ".json" keeps
  // its whole name and does not end up empty.
  if (n > 5 && std::strcmp(manifest + n - 5, ".json") == 0) n -= 5;
  int written = std::snprintf(out, room, "%s/", data_folder);
  if (written < 0 || static_cast<size_t>(written) >= room) return 0;
  size_t at = static_cast<size_t>(written);
  for (size_t i = 0; i < n; i++) {
    const char *piece = manifest[i] == '%' ? "%25" : manifest[i] == '_' ? "%5F" : manifest[i] == '/' ? "_" : nullptr;
    char one[2] = {manifest[i], '\0'};
    if (!piece) piece = one;
    size_t k = std::strlen(piece);
    if (at + k >= room) return 0;
    std::memcpy(out + at, piece, k);
    at += k;
  }
  static const char suffix[] = ".sqlite";
  // The size of suffix counts its terminator, so this test and the copy below cover the closing
  // zero byte as well.
  if (at + sizeof suffix > room) return 0;
  std::memcpy(out + at, suffix, sizeof suffix);
  return 1;
}

// --- The object -----------------------------------------------------------------------------------

EngineUiPackages *engine_ui_packages_create(const EngineUiPackagesConfig *config, char *err) {
  clear(err);
  if (!config || !config->scene || !config->assets) {
    say(err, "a scene and asset roots are required");
    return nullptr;
  }
  if (config->function_count && !config->host_functions) {
    say(err, "functions without a list");
    return nullptr;
  }
  EngineUiPackages *packages = static_cast<EngineUiPackages *>(std::calloc(1, sizeof(EngineUiPackages)));
  if (!packages) {
    say(err, "allocation");
    return nullptr;
  }
  // The config is copied, but the scene, the asset store, the data folder string and the function
  // list are still only pointed to; they must outlive the packages object.
  packages->config = *config;
  // Ids start at 1, which leaves 0 free to mean no layer, no opener and a failed open.
  packages->next_id = 1;
  packages->pressed_binding = -1;
  packages->hovered_binding = -1;
  return packages;
}

void engine_ui_packages_free(EngineUiPackages *packages) {
  if (!packages) return;
  // Closes from the top of the drawing order. The last entry is looked up afresh each round
  // because closing a layer also closes those it opened, so the count may fall by more than one.
  while (packages->layer_count) {
    engine_ui_package_close(packages, packages->layers[packages->layer_count - 1]->id, nullptr);
  }
  std::free(packages);
}

// A linear search over the open layers. A layer still being opened is not found, because
// engine_ui_layer_open adds it to the array only after its mount has succeeded.
EngineUiLayer *engine_ui_packages_layer(const EngineUiPackages *packages, int64_t id) {
  if (!packages || id <= 0) return nullptr;
  for (size_t i = 0; i < packages->layer_count; i++) {
    if (packages->layers[i]->id == id) return packages->layers[i];
  }
  return nullptr;
}

int engine_ui_packages_index(const EngineUiPackages *packages, const EngineUiLayer *layer) {
  if (!packages || !layer) return -1;
  for (size_t i = 0; i < packages->layer_count; i++) {
    if (packages->layers[i] == layer) return static_cast<int>(i);
  }
  return -1;
}

void engine_ui_packages_to_top(EngineUiPackages *packages, EngineUiLayer *layer) {
  int at = engine_ui_packages_index(packages, layer);
  if (at < 0) return;
  // Moves each layer above it down by one place and puts this one last, so the others keep their
  // order: A, B, C, D with B raised becomes A, C, D, B.
  for (size_t i = static_cast<size_t>(at); i + 1 < packages->layer_count; i++) packages->layers[i] = packages->layers[i + 1];
  packages->layers[packages->layer_count - 1] = layer;
}

// --- Layer calls ------------------------------------------------------------------------------------

void engine_ui_layer_enter(EngineUiLayer *layer) {
  EngineUi *ui = scene_of(layer);
  engine_ui_motion_owner(ui, layer->id);
  engine_ui_set_folder(ui, layer->folder);
}

void engine_ui_layer_leave(EngineUiLayer *layer) {
  EngineUi *ui = scene_of(layer);
  // Clears the owner and the folder and does not bring back earlier values, so code that needs a
  // layer's context after this has to enter it again.
  engine_ui_motion_owner(ui, 0);
  engine_ui_set_folder(ui, nullptr);
}

int engine_ui_layer_hook(EngineUiLayer *layer, const char *hook, double dt, char *err) {
  engine_ui_layer_enter(layer);
  int ok = engine_component_lifecycle(layer->component, hook, err, dt);
  engine_ui_layer_leave(layer);
  // Any hook but draw may have marked a scroll change, which is reported only after the layer has
  // been left and only if the hook succeeded. After draw the mark stays set for a later call.
  if (ok && std::strcmp(hook, "draw") != 0) ok = engine_ui_layer_scroll_notice(layer, err);
  return ok;
}

int engine_ui_layer_scroll_notice(EngineUiLayer *layer, char *err) {
  if (!layer->scroll_changed || layer->raising_scroll) return 1;
  // Cleared before the event is raised, so a change the handler itself causes sets it again and is
  // kept for the next notice. The raising_scroll test stops such a change from raising the event
  // inside its own handler.
  layer->scroll_changed = 0;
  if (!engine_component_hears(layer->component, "scroll")) return 1;
  EngineUiPackages *packages = layer->packages;
  // Fills in the last event only when none is recorded, so a scroll that follows from another
  // event does not hide the name of its cause.
  if (!packages->last_event[0]) engine_ui_packages_set_last(packages, "scroll");
  layer->raising_scroll = 1;
  int ok = engine_ui_packages_raise(layer, "scroll", nullptr, nullptr, nullptr, 0, err);
  layer->raising_scroll = 0;
  return ok;
}

// Reads the variable afresh on each call, so the answer follows whatever the flow last stored
// there. A result of 1 with handle 0 means that the variable is readable but holds no instance.
// The pointer handle must not be null.
int engine_ui_layer_binding_handle(const EngineUiLayer *layer, size_t index, int64_t *handle) {
  *handle = 0;
  if (!layer || index >= layer->binding_count) return 0;
  QuorlValue value;
  char message[QUORL_MESSAGE_SIZE];
  if (!engine_component_read_slot(layer->component, layer->bindings[index].slot, &value, message) ||
      value.type != QUORL_TYPE_INT64) {
    return 0;
  }
  *handle = value.payload.int64;
  return 1;
}

// --- Open, reload, close ------------------------------------------------------------------------------

int64_t engine_ui_layer_open(EngineUiPackages *packages, const char *manifest, int64_t reserved, int64_t opener,
                             const double *frame, char *err) {
  clear(err);
  if (!packages || !manifest || !manifest[0]) return say(err, "no manifest"), 0;
  if (packages->layer_count >= ENGINE_UI_MAX_LAYERS) return say(err, "layer limit reached"), 0;
  EngineUiLayer *layer = static_cast<EngineUiLayer *>(std::calloc(1, sizeof(EngineUiLayer)));
  EngineUiManifest *read = static_cast<EngineUiManifest *>(std::calloc(1, sizeof(EngineUiManifest)));
  if (!layer || !read) {
    std::free(layer);
    std::free(read);
    return say(err, "allocation"), 0;
  }
  const QuorlAssets *assets = packages->config.assets;
  char *text = nullptr;
  size_t length = 0;
  if (!read_manifest(assets, manifest, read, &text, &length, err)) {
    std::free(read);
    std::free(layer);
    return 0;
  }
  layer->packages = packages;
  layer->opener = opener;
  // A frame marks the layer as an application window and gives its window's first place; without
  // one both fields keep the zeros of calloc.
  if (frame) {
    layer->app_window = 1;
    std::memcpy(layer->window_frame, frame, sizeof layer->window_frame);
  }
  size_t prefix = folder_prefix(manifest);
  // The folder is stored without its final slash: "ui/shop/main.json" has a prefix of 8, so the 7
  // bytes "ui/shop" are copied. At the root it stays empty.
  if (prefix > 0) {
    std::memcpy(layer->folder, manifest, prefix - 1);
    layer->folder[prefix - 1] = '\0';
  }
  layer->width = read->width;
  layer->height = read->height;
  layer->page_height = read->page_height;
  layer->binding_count = read->binding_count;
  std::memcpy(layer->bindings, read->bindings, sizeof layer->bindings);
  std::memcpy(layer->script_path, read->script_path, sizeof layer->script_path);
  std::memcpy(layer->seed_path, read->seed_path, sizeof layer->seed_path);
  std::memcpy(layer->manifest_path, read->manifest_path, sizeof layer->manifest_path);
  std::free(read);

  char path[4096];
  int in_file = engine_ui_package_database_path(packages->config.data_folder, manifest, path, sizeof path);
  // The path function gives 0 both when there is no data folder and when the path does not fit.
  // Only the second is an error; without a folder the database is created with a null path.
  if (!in_file && packages->config.data_folder && packages->config.data_folder[0]) {
    std::free(text);
    std::free(layer);
    return say(err, "the database's path is too long"), 0;
  }
  char *seed = nullptr;
  if (layer->seed_path[0]) {
    seed = read_seed(assets, layer->seed_path, err);
    if (!seed) {
      std::free(text);
      std::free(layer);
      return 0;
    }
  }
  layer->database = engine_db_create(in_file ? path : nullptr, seed);
  std::free(seed);
  if (!layer->database) {
    std::free(text);
    std::free(layer);
    return say(err, "allocation"), 0;
  }
  // Done before the compile and the mount, so the database knows the scene before any of the
  // flow's code runs.
  engine_db_set_ui(layer->database, packages->config.scene);

  layer->component = engine_ui_packages_compile(packages, layer, text, length, layer->script_path, err);
  std::free(text);
  if (!layer->component) {
    free_layer(layer);
    return 0;
  }
  // The id must be set before the page and the mount, because engine_ui_layer_enter uses it to tag
  // what they load. A reserved id is used as given and does not move next_id; a failed compile
  // uses none up.
  layer->id = reserved > 0 ? reserved : packages->next_id++;

  EngineUi *ui = packages->config.scene;
  int ok = 1;
  if (layer->page_height > 0) {
    ok = engine_ui_packages_page_open(layer, err);
    // Marks a scroll change in advance, so a flow that hears "scroll" gets its first event
    // straight after mount.
    if (ok && layer->page_root) layer->scroll_changed = 1;
  }
  if (ok) ok = engine_ui_layer_hook(layer, "mount", 0.0, err);
  // Checked after the mount because a binding variable has to hold an int64 by the time mounting
  // is done.
  if (ok) ok = resolve_bindings(layer->component, layer->bindings, layer->binding_count, err);
  if (!ok) {
    // Undoes the open while the component still exists, since release_bound reads its variables.
    // The instances go first, then the pointers to the layer, then the layer itself.
    discard_ended(ui, layer->id);
    release_bound(layer);
    release_made_since(ui, layer->id, nullptr, 0);  // also what a failed mount loaded
    release(ui, layer->page_root);
    release(ui, layer->bar);
    forget_references(packages, layer);
    free_layer(layer);
    return 0;
  }
  packages->layers[packages->layer_count++] = layer;
  if (engine_component_hears(layer->component, "update")) engine_ui_want_frame(ui);
  return layer->id;
}

int64_t engine_ui_package_open(EngineUiPackages *packages, const char *manifest, char *err) {
  return engine_ui_layer_open(packages, manifest, 0, 0, nullptr, err);
}

// Prepares the new flow completely beside the old one. Until the new flow has adopted the old
// one's state and its bindings are resolved, any failure frees the new parts and returns with the
// old component still in place.
int engine_ui_package_reload(EngineUiPackages *packages, int64_t id, char *err) {
  clear(err);
  EngineUiLayer *layer = engine_ui_packages_layer(packages, id);
  if (!layer) return say(err, "no such layer");
  EngineUiManifest *read = static_cast<EngineUiManifest *>(std::calloc(1, sizeof(EngineUiManifest)));
  if (!read) return say(err, "allocation");
  char *text = nullptr;
  size_t length = 0;
  if (!read_manifest(packages->config.assets, layer->manifest_path, read, &text, &length, err)) {
    std::free(read);
    return 0;
  }
  EngineComponent *fresh = engine_ui_packages_compile(packages, layer, text, length, read->script_path, err);
  std::free(text);
  if (!fresh) {
    std::free(read);
    return 0;
  }
  EngineUi *ui = packages->config.scene;
  int64_t before[ENGINE_UI_SLOTS];
  // Records what the layer had made before the new flow runs, so a failed reload can tell the
  // running flow's instances from those the new one has just loaded.
  size_t before_count = made_by(ui, layer->id, before);
  engine_ui_layer_enter(layer);
  // Runs inside enter and leave so that anything the new flow loads is tagged with this layer's
  // id, which the cleanup below relies on.
  int ok = engine_component_adopt(fresh, layer->component, "reload", err);
  engine_ui_layer_leave(layer);
  if (ok) ok = resolve_bindings(fresh, read->bindings, read->binding_count, err);
  if (!ok) {
    // The new flow's run may have loaded instances; the running flow holds none of them.
    release_made_since(ui, layer->id, before, before_count);
    engine_component_free(fresh);
    std::free(read);
    return 0;
  }
  // Compares each old binding with the variable of the same name in the new flow. If "panel" held
  // 7 and still holds 7, the instance stays; if it now holds 9 or is gone, 7 is released. Needs
  // the old component and the old bindings, so both are replaced only later.
  for (size_t i = 0; i < layer->binding_count; i++) {
    int64_t held = 0;
    if (!engine_ui_layer_binding_handle(layer, i, &held) || !held || !engine_ui_exists(ui, held)) continue;
    QuorlValue now;
    char message[QUORL_MESSAGE_SIZE];
    int32_t slot = engine_component_slot(fresh, layer->bindings[i].state);
    bool same = engine_component_read_slot(fresh, slot, &now, message) && now.type == QUORL_TYPE_INT64 &&
                now.payload.int64 == held;
    if (!same) release(ui, held);
  }
  if (packages->pressed == layer) {  // the press belonged to the old flow
    packages->pressed = nullptr;
    packages->pressed_binding = -1;
    packages->pressed_name[0] = '\0';
  }
  engine_component_free(layer->component);
  layer->component = fresh;
  // Once the host has resized the layer, its size stands and the manifest's canvas no longer
  // changes it.
  if (!layer->sized) {
    layer->width = read->width;
    layer->height = read->height;
  }
  // From here the new flow runs: every step is finished and a page failure reported with it.
  int page_ok = 1;
  char page_message[QUORL_MESSAGE_SIZE] = "";
  // Refits a page that exists already; the new height is used only when the layer was opened with
  // a page and the manifest still asks for one.
  if (layer->page_root && read->page_height > 0) {
    layer->page_height = read->page_height;
    page_ok = engine_ui_packages_page_fit(layer, page_message);
  }
  layer->binding_count = read->binding_count;
  std::memcpy(layer->bindings, read->bindings, sizeof layer->bindings);
  std::memcpy(layer->script_path, read->script_path, sizeof layer->script_path);
  std::free(read);
  if (!page_ok) {
    // The result is still 1 here, so a caller that wants to know of the page failure has to look
    // at err as well as at the result.
    quorl_message_cut(err, "E_UI_PACKAGE: the new flow runs; its page bar failed: %.180s", page_message);
  }
  return 1;
}

// Closes the layers this one opened first, then lets it unmount, and only then takes its instances
// and memory. A failing unmount does not stop the close: its message is kept and 0 is returned,
// but the layer is gone all the same.
int engine_ui_package_close(EngineUiPackages *packages, int64_t id, char *err) {
  char own[QUORL_MESSAGE_SIZE];
  if (!err) err = own;
  clear(err);
  EngineUiLayer *layer = engine_ui_packages_layer(packages, id);
  if (!layer) return say(err, "no such layer");
  // Each close may remove several layers and shift the array, so the search starts again from the
  // top after every one and ends when a full pass finds no layer with this opener. Their messages
  // go to a separate buffer and leave err alone.
  for (bool found = true; found;) {
    found = false;
    for (size_t i = packages->layer_count; i-- > 0;) {
      if (packages->layers[i]->opener == id) {
        char ignored[QUORL_MESSAGE_SIZE];
        engine_ui_package_close(packages, packages->layers[i]->id, ignored);
        found = true;
        break;
      }
    }
  }
  EngineUi *ui = packages->config.scene;
  if (packages->key_window == id) {
    packages->key_window = 0;
    engine_ui_set_keys(ui, 0);
  }
  // Comes before the releases so that the unmount code can still use the layer's instances and
  // database.
  int ok = engine_ui_layer_hook(layer, "unmount", 0.0, err);
  release_bound(layer);
  release(ui, layer->bar);
  release(ui, layer->page_root);
  discard_ended(ui, id);
  // The position is looked up only now, because closing the opened layers and running the unmount
  // hook can both have moved this one.
  int at = engine_ui_packages_index(packages, layer);
  for (size_t i = static_cast<size_t>(at); i + 1 < packages->layer_count; i++) packages->layers[i] = packages->layers[i + 1];
  packages->layers[--packages->layer_count] = nullptr;
  forget_references(packages, layer);
  free_layer(layer);
  return ok;
}

int engine_ui_package_resize(EngineUiPackages *packages, int64_t id, char *err, double width, double height) {
  clear(err);
  EngineUiLayer *layer = engine_ui_packages_layer(packages, id);
  if (!layer) return say(err, "no such layer");
  // Written as a negated range so that NaN, which fails every comparison, is refused along with
  // sizes out of range.
  if (!(width >= 1.0 && width <= ENGINE_UI_WINDOW_MAX && height >= 1.0 && height <= ENGINE_UI_WINDOW_MAX)) {
    return say(err, "a window of 1 to 16384 points a side");
  }
  bool changed = width != layer->width || height != layer->height;
  // The first call goes on even with an unchanged size: a 400 by 300 layer resized to 400 by 300
  // becomes sized and has its page fitted, but gets no "resized" event. The same call again
  // returns here.
  if (layer->sized && !changed) return 1;
  layer->sized = 1;
  layer->width = width;
  layer->height = height;
  if (layer->page_root && !engine_ui_packages_page_fit(layer, err)) return 0;
  engine_ui_want_frame(packages->config.scene);
  if (!changed || !engine_component_hears(layer->component, "resized")) return 1;
  engine_ui_packages_set_last(packages, "resized");
  if (!engine_ui_packages_raise(layer, "resized", "", "", nullptr, 0, err)) return 0;
  return engine_ui_layer_scroll_notice(layer, err);
}

// --- Queries ----------------------------------------------------------------------------------------

uint64_t engine_ui_package_stamp(const EngineUiPackages *packages, int64_t id) {
  const EngineUiLayer *layer = engine_ui_packages_layer(packages, id);
  return layer ? layer_stamp(packages, layer) : 0;
}

uint64_t engine_ui_packages_stamp(const EngineUiPackages *packages) {
  if (!packages || !packages->layer_count) return 0;
  // Starts from the basis and mixes in the layers in drawing order, so bringing a layer to the top
  // changes the result even when no file did.
  uint64_t h = STAMP_BASIS;
  for (size_t i = 0; i < packages->layer_count; i++) h = stamp_step(h, layer_stamp(packages, packages->layers[i]));
  return h;
}

int engine_ui_package_state(const EngineUiPackages *packages, int64_t id, size_t index, char name[65]) {
  const EngineUiLayer *layer = engine_ui_packages_layer(packages, id);
  const char *state = layer ? engine_component_state_name(layer->component, index) : nullptr;
  if (!state) return 0;
  // A null name only asks whether the index exists. The room passed matches the 65 bytes of the
  // parameter, and a longer state name is cut.
  if (name) copy_text(name, ENGINE_UI_EVENT_MAX + 1, state);
  return 1;
}

int engine_ui_package_read(EngineUiPackages *packages, int64_t id, const char *name, QuorlValue *out, char *err) {
  clear(err);
  EngineUiLayer *layer = engine_ui_packages_layer(packages, id);
  if (!layer) return say(err, "no such layer");
  return engine_component_read(layer->component, name, out, err);
}

int engine_ui_package_pause(EngineUiPackages *packages, int64_t id, int pause, char *err) {
  clear(err);
  EngineUiLayer *layer = engine_ui_packages_layer(packages, id);
  if (!layer) return say(err, "no such layer");
  // No paused flag is kept here, so each call is handed to the component, including a second pause
  // in a row.
  return engine_ui_layer_hook(layer, pause ? "pause" : "resume", 0.0, err);
}

// The pointer leads into the layer itself and must not be used after the layer is closed.
const char *engine_ui_package_manifest(const EngineUiPackages *packages, int64_t id) {
  const EngineUiLayer *layer = engine_ui_packages_layer(packages, id);
  return layer ? layer->manifest_path : nullptr;
}

int engine_ui_package_window(const EngineUiPackages *packages, int64_t id, double frame[4], int *hidden) {
  const EngineUiLayer *layer = engine_ui_packages_layer(packages, id);
  if (!layer) return 0;
  // The frame and the hidden flag are written for any layer that exists, even one that is not an
  // application window and makes the result 0.
  if (frame) std::memcpy(frame, layer->window_frame, sizeof layer->window_frame);
  if (hidden) *hidden = layer->hidden ? 1 : 0;
  return layer->app_window ? 1 : 0;
}

int engine_ui_package_size(const EngineUiPackages *packages, int64_t id, double *width, double *height) {
  const EngineUiLayer *layer = engine_ui_packages_layer(packages, id);
  if (!layer) return 0;
  if (width) *width = layer->width;
  if (height) *height = layer->height;
  return 1;
}

int engine_ui_package_canvas(const QuorlAssets *assets, const char *manifest, double *width, double *height,
                             char *err) {
  clear(err);
  if (!assets || !manifest || !manifest[0]) return say(err, "no manifest");
  char message[QUORL_MESSAGE_SIZE] = "";
  cJSON *root = parse_named(assets, manifest, message);
  // An empty message with a null root means the file was read but did not parse. That case goes on
  // to the canvas check, which refuses it, since cJSON lookups accept a null root.
  if (!root && message[0]) return quorl_message_cut(err, "%s", message);
  const cJSON *w = cJSON_GetObjectItemCaseSensitive(root, "width");
  const cJSON *h = cJSON_GetObjectItemCaseSensitive(root, "height");
  int ok = 1;
  if (!cJSON_IsObject(root) || !number_within(w, 1.0, ENGINE_UI_CANVAS_MAX) ||
      !number_within(h, 1.0, ENGINE_UI_CANVAS_MAX)) {
    ok = say(err, "manifest has no canvas of 1..2048 points");
  } else {
    const cJSON *background = cJSON_GetObjectItemCaseSensitive(root, "background");
    float rgba[4];
    // A malformed background fails the canvas query too, so width and height are written only when
    // both parts are sound.
    if (background && !read_colour(background, rgba)) ok = say(err, BACKGROUND_FORM);
  }
  if (ok) {
    if (width) *width = w->valuedouble;
    if (height) *height = h->valuedouble;
  }
  cJSON_Delete(root);
  return ok;
}

int engine_ui_package_background(const QuorlAssets *assets, const char *manifest, float rgba[4]) {
  if (!assets || !manifest || !manifest[0] || !rgba) return 0;
  // No message is wanted, so err is null, and a missing file, bad JSON and an absent or malformed
  // background all give the same 0.
  cJSON *root = parse_named(assets, manifest, nullptr);
  int ok = cJSON_IsObject(root) && read_colour(cJSON_GetObjectItemCaseSensitive(root, "background"), rgba);
  cJSON_Delete(root);
  return ok;
}

int engine_ui_package_fills(const QuorlAssets *assets, const char *manifest) {
  if (!assets || !manifest || !manifest[0]) return 0;
  cJSON *root = parse_named(assets, manifest, nullptr);
  const cJSON *window = cJSON_IsObject(root) ? cJSON_GetObjectItemCaseSensitive(root, "window") : nullptr;
  // Only the exact string "fill" counts; any other value, or no "window" key, gives 0.
  int ok = cJSON_IsString(window) && window->valuestring && std::strcmp(window->valuestring, "fill") == 0;
  cJSON_Delete(root);
  return ok;
}

size_t engine_ui_packages_count(const EngineUiPackages *packages) { return packages ? packages->layer_count : 0; }

int64_t engine_ui_packages_nth(const EngineUiPackages *packages, size_t index) {
  return packages && index < packages->layer_count ? packages->layers[index]->id : 0;
}

const char *engine_ui_packages_app_error(const EngineUiPackages *packages, size_t index) {
  return packages && index < packages->app_error_count ? packages->app_errors[index] : nullptr;
}

// Finds the layer an event on an instance belongs to. A binding that holds the handle decides
// first, searched from the lowest layer up, then the layer that made the instance if it is still
// open. With neither, a sole open layer gets it; among several the answer is 0.
int64_t engine_ui_packages_holder(const EngineUiPackages *packages, int64_t handle) {
  if (!packages || !handle) return 0;
  for (size_t i = 0; i < packages->layer_count; i++) {
    const EngineUiLayer *layer = packages->layers[i];
    for (size_t b = 0; b < layer->binding_count; b++) {
      int64_t held = 0;
      if (engine_ui_layer_binding_handle(layer, b, &held) && held == handle) return layer->id;
    }
  }
  int64_t maker = engine_ui_maker(packages->config.scene, handle);
  if (maker && engine_ui_packages_layer(packages, maker)) return maker;
  return packages->layer_count == 1 ? packages->layers[0]->id : 0;
}

namespace {

int raise_on_holder(EngineUiPackages *packages, int64_t handle, const char *event, char *err) {
  EngineUiLayer *layer = engine_ui_packages_layer(packages, engine_ui_packages_holder(packages, handle));
  // An instance that no layer answers for is not an error: nothing is raised, and the last event's
  // name stays as it was.
  if (!layer) return 1;
  engine_ui_packages_set_last(packages, event);
  return engine_ui_packages_raise(layer, event, nullptr, nullptr, nullptr, handle, err);
}

}  // namespace

int engine_ui_packages_submit(EngineUiPackages *packages, int64_t handle, const char *command, char *err) {
  clear(err);
  // Only "commit.line" becomes a "submit" event. Other commands return 1, as do null arguments, so
  // the result 0 is left for an event that was raised and failed.
  if (!packages || !handle || !command || std::strcmp(command, "commit.line") != 0) return 1;
  return raise_on_holder(packages, handle, "submit", err);
}

int engine_ui_packages_change(EngineUiPackages *packages, int64_t handle, char *err) {
  clear(err);
  if (!packages || !handle) return 1;
  // Takes the same route as a submit, so a bound layer hears of the change before the layer that
  // made the instance.
  return raise_on_holder(packages, handle, "change", err);
}
