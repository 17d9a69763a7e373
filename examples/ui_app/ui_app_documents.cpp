// The document check: a depth-limited walk of the package's folder that renders every document
// at scale 1 and 2 and lists the refusals.
#include "examples/ui_app/ui_app_documents.h"

#include <cjson/cJSON.h>
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "documents/quorl_ui_render.h"
#include "examples/ui_app/ui_app_internal.h"
#include "platform/files/quorl_image.h"
#include "platform/files/quorl_image_decode.h"
#include "text/service/quorl_text_hooks.h"

namespace {

// Finds the UI documents by content, not by name alone. ui_app_check_documents starts check_folder
// at the top, which calls itself for subfolders and hands every .json file to check_document; the
// two counters travel down by pointer and decide the result. The text hooks and app.assets have to
// be set up before the walk.
constexpr size_t kPathSize = 4096;

int ends_in_json(const char *name) {
  size_t n = std::strlen(name);
  // At least one character must come before the ending: "a.json" has 6 and passes, ".json" has 5
  // and does not.
  return n >= 6 && std::strcmp(name + n - 5, ".json") == 0;
}

// Renders one document at scale 1 and 2; a refusal prints its line and counts.
void check_document(const char *relative, const char *full, int *checked, int *refusals) {
  size_t length = 0;
  char *text = ui_app_read_file(full, UI_APP_DOCUMENT_MAX, &length);
  // A file that is unreadable or over the size limit is left out of both counts.
  if (!text) return;
  // An empty file does not parse, so it is not counted.
  cJSON *root = cJSON_ParseWithLength(text, length);
  // Other JSON files, such as manifests or scripts without a "components" array, are passed over
  // in silence.
  const int counted = root && cJSON_IsArray(cJSON_GetObjectItemCaseSensitive(root, "components"));
  const int whole = counted && cJSON_GetObjectItemCaseSensitive(root, "handPaint") != nullptr;
  // The tree served to tell the kind; the renderers below are given the text itself.
  cJSON_Delete(root);
  if (!counted) {
    std::free(text);
    return;
  }
  *checked += 1;
  QuorlUiHooks hooks = {};
  hooks.raster = quorl_text_raster;
  hooks.image = quorl_assets_image;
  hooks.paragraph = quorl_text_paragraph;
  hooks.context = app.assets;
  hooks.shapes = 1;
  hooks.keep_rotation = 1;
  hooks.inked_boxes = 1;
  for (int scale = 1; scale <= 2; scale++) {
    char err[QUORL_MESSAGE_SIZE] = "";
    int ok;
    // A document with "handPaint" is drawn as one image, the others as a list of parts.
    if (whole) {
      QuorlImage image = {};
      ok = quorl_ui_draw(text, length, &hooks, &image, err, scale);
      ynk_text_image_free(&image);
    } else {
      QuorlUiPart *parts = nullptr;
      size_t count = 0;
      uint32_t width = 0, height = 0;
      ok = quorl_ui_draw_parts(text, length, &hooks, nullptr, 0, &parts, &count, &width, &height, err, scale);
      // Called after a refusal too; parts and count start as null and 0 for that case.
      quorl_ui_parts_free(parts, count);
    }
    if (!ok) {
      std::printf("refused %s at %dx: %s\n", relative, scale, err);
      *refusals += 1;
    }
  }
  std::free(text);
}

}  // namespace

void check_folder(const char *relative, int depth, int *checked, int *refusals) {
  char folder[kPathSize];
  if (relative[0]) {
    std::snprintf(folder, sizeof folder, "%s/%s", app.folder, relative);
  } else {
    std::snprintf(folder, sizeof folder, "%s", app.folder);
  }
  DIR *dir = opendir(folder);
  if (!dir) return;
  while (const dirent *entry = readdir(dir)) {
    // Leaves out hidden entries, and with them "." and "..", which would send the walk round in
    // circles.
    if (entry->d_name[0] == '.') continue;
    char rel[kPathSize], full[kPathSize];
    int n = relative[0] ? std::snprintf(rel, sizeof rel, "%s/%s", relative, entry->d_name)
                        : std::snprintf(rel, sizeof rel, "%s", entry->d_name);
    // A cut-off path could name a different file, so the entry is skipped.
    if (n < 0 || static_cast<size_t>(n) >= sizeof rel) continue;
    n = std::snprintf(full, sizeof full, "%s/%s", app.folder, rel);
    if (n < 0 || static_cast<size_t>(n) >= sizeof full) continue;
    struct stat st;
    if (stat(full, &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // The top has depth 0, so a/b/c/d is still entered from depth 3 and walked at depth 4, while
      // a folder inside it is not.
      if (depth <= UI_APP_DOCUMENT_DEPTH) check_folder(rel, depth + 1, checked, refusals);
    } else if (ends_in_json(entry->d_name)) {
      check_document(rel, full, checked, refusals);
    }
  }
  closedir(dir);
}

int ui_app_check_documents(void) {
  // Opened just to see that it can be: check_folder skips such a folder silently, and the check
  // would then pass with 0 documents.
  DIR *dir = opendir(app.folder);
  if (!dir) {
    std::printf("FAIL documents: no folder %s\n", app.folder);
    return 0;
  }
  closedir(dir);
  int checked = 0, refusals = 0;
  check_folder("", 0, &checked, &refusals);
  std::printf("%s documents: %d checked at 1x and 2x, %d refusals\n", refusals ? "FAIL" : "PASS", checked,
              refusals);
  return refusals == 0;
}
