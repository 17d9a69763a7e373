// Scroll designs, group backdrops and the geometry and ignored-keys reports.
#include "documents/quorl_ui_scroll.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "documents/quorl_ui_document.h"
#include "documents/quorl_ui_document_json.h"
#include "documents/quorl_ui_render_internal.h"
#include "documents/quorl_ui_shapes_internal.h"
#include "text/ynk_art_compose.h"

namespace {

const char kBackdrops[] = "Invalid group backdrops";
const char kInvalid[] = "Invalid UI document";

// The reason goes through "%s", so it is printed as plain text whatever it contains.
int fail(char *err, const char *reason) { return quorl_message_fail(err, "%s", reason); }

// Accepts 12 but not 12.5, NaN or an infinity. Callers must pass bounds that fit int32_t, and out
// is left alone on refusal.
bool whole_in(const cJSON *v, double low, double high, int32_t *out) {
  if (!cJSON_IsNumber(v)) return false;
  double d = v->valuedouble;
  if (!std::isfinite(d) || d != std::floor(d) || d < low || d > high) return false;
  *out = (int32_t)d;
  return true;
}

// Adds the box rows of one list of components; 0 when a component lacks its type or box, or a
// group nests in a group.
int geometry_rows(cJSON *rows, const cJSON *list, double dx, double dy, const char *group, int nested) {
  // Rows follow document order, with a group's row directly before those of its members. dx and dy
  // carry the group's origin, so a member at (8, 4) in a group at (100, 50) is reported at (108,
  // 54).
  for (const cJSON *c = list->child; c; c = c->next) {
    const char *type = quorl_ui_str(c, "type");
    const double x = quorl_ui_num(c, "x"), y = quorl_ui_num(c, "y");
    const double w = quorl_ui_num(c, "width"), h = quorl_ui_num(c, "height");
    if (!type || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h)) return 0;
    const bool is_group = std::strcmp(type, "group") == 0;
    if (is_group && nested) return 0;
    cJSON *row = cJSON_CreateObject();
    if (!row) return 0;
    // The row joins the report before it is filled, so deleting the report on any later failure
    // frees it too.
    cJSON_AddItemToArray(rows, row);
    cJSON_AddStringToObject(row, "type", type);
    const char *name = quorl_ui_str(c, "name");
    if (name) cJSON_AddStringToObject(row, "name", name);
    if (group) cJSON_AddStringToObject(row, "group", group);
    const char *text = quorl_ui_str(c, "text");
    if (text) cJSON_AddStringToObject(row, "text", text);
    cJSON_AddNumberToObject(row, "x", x + dx);
    cJSON_AddNumberToObject(row, "y", y + dy);
    cJSON_AddNumberToObject(row, "width", w);
    cJSON_AddNumberToObject(row, "height", h);
    if (is_group) {
      const cJSON *inner = quorl_ui_member(quorl_ui_member(c, "document"), "components");
      // A group without a component array is reported as a plain box. Members of an unnamed group
      // get no "group" entry, because name is then null.
      if (cJSON_IsArray(inner) && !geometry_rows(rows, inner, dx + x, dy + y, name, 1)) return 0;
    }
  }
  return 1;
}

// Adds one component's unknown keys; 0 when it is not an object.
int ignored_rows(cJSON *rows, const cJSON *c, int number, const char *group) {
  if (!cJSON_IsObject(c)) return 0;
  const char *name = quorl_ui_str(c, "name");
  for (const cJSON *m = c->child; m; m = m->next) {
    // An unknown key that occurs twice in a component gives two rows.
    if (quorl_ui_component_key_known(m->string)) continue;
    cJSON *row = cJSON_CreateObject();
    if (!row) return 0;
    cJSON_AddItemToArray(rows, row);
    cJSON_AddNumberToObject(row, "component", number);
    if (name) cJSON_AddStringToObject(row, "name", name);
    if (group) cJSON_AddStringToObject(row, "group", group);
    cJSON_AddStringToObject(row, "key", m->string);
  }
  return 1;
}

// Takes report in every case. A null report or failed print leaves the message the caller already
// put in err, which must not be null here.
char *print_report(cJSON *report, char *err) {
  char *text = report ? cJSON_PrintUnformatted(report) : nullptr;
  cJSON_Delete(report);
  if (!text) return nullptr;
  // cJSON's allocator is the standard one, so the caller frees the text with free.
  err[0] = 0;
  return text;
}

}  // namespace

int qu_scroll_design(const cJSON *scroll, QuorlScrollDesign *out) {
  if (!cJSON_IsObject(scroll)) return 0;
  static const char *const keys[6] = {"x", "y", "width", "height", "direction", "edgeFade"};
  int seen[6] = {};
  for (const cJSON *m = scroll->child; m; m = m->next) {
    // An unnamed or unknown member runs k up to 6 and is refused before seen is indexed. The count
    // in seen refuses a repeated key.
    int k = 0;
    while (k < 6 && (!m->string || std::strcmp(m->string, keys[k]) != 0)) k++;
    if (k == 6 || seen[k]++) return 0;
  }
  QuorlScrollDesign d = {};
  // The four box members are required, and a width or height of 0 is refused while x and y may be
  // 0.
  if (!whole_in(quorl_ui_member(scroll, "x"), 0, QUORL_SCROLL_SIDE, &d.x) ||
      !whole_in(quorl_ui_member(scroll, "y"), 0, QUORL_SCROLL_SIDE, &d.y) ||
      !whole_in(quorl_ui_member(scroll, "width"), 1, QUORL_SCROLL_SIDE, &d.width) ||
      !whole_in(quorl_ui_member(scroll, "height"), 1, QUORL_SCROLL_SIDE, &d.height))
    return 0;
  // An absent fade leaves the zero from the initialiser.
  const cJSON *fade = quorl_ui_member(scroll, "edgeFade");
  if (fade && !whole_in(fade, 0, QUORL_SCROLL_FADE, &d.edge_fade)) return 0;
  const cJSON *direction = quorl_ui_member(scroll, "direction");
  // An absent direction means vertical, as the zeroed horizontal flag already says; any other word
  // is refused.
  if (direction) {
    if (!cJSON_IsString(direction)) return 0;
    if (std::strcmp(direction->valuestring, "horizontal") == 0) {
      d.horizontal = 1;
    } else if (std::strcmp(direction->valuestring, "vertical") != 0) {
      return 0;
    }
  }
  // Written only after every check passed, so a refusal leaves the caller's design unchanged. A
  // null out just validates.
  if (out) *out = d;
  return 1;
}

int quorl_ui_scroll_design(const char *document, size_t length, QuorlScrollDesign *out) {
  cJSON *root = quorl_ui_document_read(document, length);
  if (!root) return 0;
  QuorlScrollDesign d;
  // A document without a scroll member gives a null here, which is refused like a malformed one.
  int ok = qu_scroll_design(quorl_ui_member(root, "scroll"), &d);
  cJSON_Delete(root);
  if (ok && out) *out = d;
  return ok;
}

// Turns the group's alpha into a mask, composes each backdrop design from that mask, and draws the
// results with the group on top into a new image of the same size. A refusal leaves out empty and
// a reason in err.
int quorl_ui_apply_backdrops(const QuorlImage *group, const char *backdrops, size_t length, QuorlImage *out,
                             char *err, double scale) {
  if (!out || !err) return 0;
  *out = QuorlImage{nullptr, 0, 0, 0};
  // Set up front so that each plain return below already carries a reason; more specific failures
  // overwrite it.
  fail(err, kBackdrops);
  if (!group || !group->pixels || group->width < 1 || group->height < 1 || group->width > 2048 ||
      group->height > 2048 || group->stride < 4ull * group->width || !std::isfinite(scale) || scale < 1 ||
      scale > 3)
    return 0;
  cJSON *list = quorl_ui_json_read(backdrops, length, QUORL_UI_DOCUMENT_MAX);
  if (!list) return 0;
  YNKTextDesign designs[QUORL_BACKDROPS_MAX];
  int count = 0;
  // The length is checked before the loop, which keeps count inside the fixed designs array.
  int ok = cJSON_IsArray(list) && cJSON_GetArraySize(list) <= QUORL_BACKDROPS_MAX;
  for (const cJSON *e = ok ? list->child : nullptr; e && ok; e = e->next, count++) {
    ok = qu_design(e, "backdrop", scale, &designs[count], err);
    const YNKTextDesign &d = designs[count];
    // Both 0 and 1 pass as a height scale. The design is examined only when qu_design accepted it.
    if (ok && (d.width_scale != 1 || (d.height_scale != 0 && d.height_scale != 1) || d.warp.enabled ||
               d.curve.enabled)) {
      ok = fail(err, "Backdrops require width/height scale 1 and no warp/curve; transform group elements instead");
    }
  }
  cJSON_Delete(list);
  if (!ok) return 0;
  const uint32_t w = group->width, h = group->height;
  // The mask holds one byte per pixel, the result four, cleared to transparent so that the
  // backdrops start on an empty canvas.
  QuorlImage mask = {static_cast<uint8_t *>(malloc((size_t)w * h)), w, h, w};
  QuorlImage result = {static_cast<uint8_t *>(calloc((size_t)w * h, 4)), w, h, 4ull * w};
  if (!mask.pixels || !result.pixels) {
    free(mask.pixels);
    free(result.pixels);
    return 0;
  }
  bool inked = false;
  for (uint32_t i = 0; i < h; i++) {
    const uint8_t *row = group->pixels + (size_t)i * group->stride;
    for (uint32_t j = 0; j < w; j++) {
      mask.pixels[(size_t)i * w + j] = row[4 * j + 3];
      // A fully transparent group has no shape to compose from, so the backdrop loop is skipped
      // for it.
      inked = inked || row[4 * j + 3] != 0;
    }
  }
  for (int k = 0; k < count && inked && ok; k++) {
    QuorlImage composed = {nullptr, 0, 0, 0};
    ok = ynk_text_compose(&mask, &designs[k], &composed);
    if (!ok) break;
    // The composed image is centred on the canvas. If it is 120 wide for a canvas of 100, px is 10
    // and its columns 10 to 109 land on 0 to 99. Signed 64-bit arithmetic keeps the offset correct
    // when the composed side is the smaller one.
    const int64_t px = ((int64_t)composed.width - w) / 2, py = ((int64_t)composed.height - h) / 2;
    for (uint32_t i = 0; i < composed.height && ok; i++) {
      const uint8_t *row = composed.pixels + (size_t)i * composed.stride;
      const bool inside_row = (int64_t)i >= py && (int64_t)i < py + h;
      for (uint32_t j = 0; j < composed.width; j++) {
        // Transparent pixels may fall outside the canvas; a single one with any alpha there
        // refuses the whole call, so a backdrop is not cut off at the edge.
        if (row[4 * j + 3] == 0) continue;
        if (!inside_row || (int64_t)j < px || (int64_t)j >= px + w) {
          ok = fail(err, "Group backdrop exceeds canvas; increase transparent gutters");
          // This leaves the column loop only; the cleared ok ends the row loop and the design
          // loop.
          break;
        }
      }
    }
    if (ok) blit(&result, &composed, -px, -py);
    ynk_text_image_free(&composed);
  }
  free(mask.pixels);
  if (!ok) {
    free(result.pixels);
    return 0;
  }
  // The group goes in last, after the backdrops in list order, so that they lie behind it.
  blit(&result, group, 0, 0);
  *out = result;
  err[0] = 0;
  return 1;
}

char *quorl_ui_geometry(const char *document, size_t length, QuorlTextRasterHook raster, char *err) {
  char scratch[QUORL_MESSAGE_SIZE];
  // With a local buffer in place of a null err, the code below can write messages without testing.
  if (!err) err = scratch;
  fail(err, kInvalid);
  if (!document || length == 0 || length > QUORL_UI_DOCUMENT_MAX || std::memchr(document, 0, length) || !raster)
    return nullptr;
  // Sizes and positions are reported for the resolved document, so layout relations and states are
  // already worked out.
  char *resolved = qu_resolve(document, length, raster, err);
  if (!resolved) return nullptr;
  cJSON *root = quorl_ui_document_read(resolved, std::strlen(resolved));
  free(resolved);
  // Restores the general message after the resolve has used err, so the failures below do not
  // return with stale or empty text.
  fail(err, kInvalid);
  if (!root) return nullptr;
  const cJSON *version = quorl_ui_member(root, "version");
  const cJSON *list = quorl_ui_member(root, "components");
  const double W = quorl_ui_num(root, "width"), H = quorl_ui_num(root, "height");
  cJSON *report = nullptr;
  if (cJSON_IsNumber(version) && version->valuedouble == 1 && cJSON_IsArray(list) && std::isfinite(W) &&
      std::isfinite(H)) {
    report = cJSON_CreateObject();
    cJSON *rows = cJSON_AddArrayToObject(report, "geometry");
    // A report that could not be created gives null rows, so this one test covers both
    // allocations.
    if (!rows || !geometry_rows(rows, list, 0, 0, nullptr, 0)) {
      cJSON_Delete(report);
      report = nullptr;
    } else {
      cJSON_AddStringToObject(report, "geometry_units", "logical_top_left");
      cJSON_AddNumberToObject(report, "width", W);
      cJSON_AddNumberToObject(report, "height", H);
    }
  }
  cJSON_Delete(root);
  return print_report(report, err);
}

// Reads the document as authored, without resolving it, so the rows name keys the author actually
// wrote.
char *quorl_ui_ignored_keys(const char *document, size_t length, char *err) {
  char scratch[QUORL_MESSAGE_SIZE];
  if (!err) err = scratch;
  fail(err, kInvalid);
  cJSON *root = quorl_ui_document_read(document, length);
  if (!root) return nullptr;
  const cJSON *version = quorl_ui_member(root, "version");
  const cJSON *list = quorl_ui_member(root, "components");
  cJSON *report = nullptr;
  if (cJSON_IsNumber(version) && version->valuedouble == 1 && cJSON_IsArray(list)) {
    report = cJSON_CreateObject();
    cJSON *rows = cJSON_AddArrayToObject(report, "ignored");
    int ok = rows != nullptr;
    int number = 0;
    for (const cJSON *c = list->child; c && ok; c = c->next) {
      // One running number covers components and group members alike: a group numbered 1 with two
      // members gives them 2 and 3, and the next component gets 4.
      ok = ignored_rows(rows, c, number++, nullptr);
      const char *type = quorl_ui_str(c, "type");
      if (!ok || !type || std::strcmp(type, "group") != 0) continue;
      const cJSON *inner = quorl_ui_member(quorl_ui_member(c, "document"), "components");
      const char *group = quorl_ui_str(c, "name");
      // Goes one level down only; a group found among these members has its own keys checked but
      // not those of its contents.
      for (const cJSON *m = cJSON_IsArray(inner) ? inner->child : nullptr; m && ok; m = m->next) {
        ok = ignored_rows(rows, m, number++, group);
      }
    }
    if (ok) {
      // Counts the rows, that is the ignored keys, not the components that hold them.
      cJSON_AddNumberToObject(report, "count", cJSON_GetArraySize(rows));
    } else {
      cJSON_Delete(report);
      report = nullptr;
    }
  }
  cJSON_Delete(root);
  return print_report(report, err);
}
