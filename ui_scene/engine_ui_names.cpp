// An instance's named boxes, built lazily from the geometry report of its document resolved at
// its state and size: one box per named laid-out component, in document points, with whether it
// is hidden, its cursor and link; the boxes that catch the pointer; the link texts. Rows read
// them for the extent of their clones, hits and links for what lies under a point.
#include <cjson/cJSON.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "documents/quorl_ui_links.h"
#include "ui_scene/engine_ui_internal.h"

namespace {

// Bits of the first component of that name, depth-first through nested documents: 1 hidden
// (itself or a component it is nested in), 2 passive, cursor kind in bits 2..5, 64 ghost; -1 when
// there is none. found is set to that component (left as it is when there is none).
int named_flags(const cJSON *components, const char *name, int hidden, const cJSON **found) {
  // A cursor is stored as its index here plus one, so 0 can mean that no known cursor was named.
  // The eight names give 1 to 8, which fit bits 2..5: "hand" has index 2 and becomes 3 << 2 = 12,
  // and the last name reaches 32, just below the ghost bit. Reordering the table changes the
  // cursor numbers that end up in the boxes.
  static const char *const cursors[] = {"default", "text", "hand", "ew-resize",
                                        "ns-resize", "nwse-resize", "nesw-resize", "none"};
  const cJSON *item = nullptr;
  cJSON_ArrayForEach(item, components) {
    // Hiddenness is handed down the recursion, so a component in a nested document counts as
    // hidden when an enclosing one is.
    int own = hidden || cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(item, "hidden"));
    const cJSON *n = cJSON_GetObjectItemCaseSensitive(item, "name");
    if (cJSON_IsString(n) && strcmp(n->valuestring, name) == 0) {
      int flags = own ? 1 : 0;
      if (cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(item, "passive"))) flags |= 2;
      if (cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(item, "ghost"))) flags |= 64;
      const cJSON *cursor = cJSON_GetObjectItemCaseSensitive(item, "cursor");
      for (int k = 0; cJSON_IsString(cursor) && k < 8; k++)
        if (strcmp(cursor->valuestring, cursors[k]) == 0) flags |= (k + 1) << 2;
      *found = item;
      return flags;
    }
    // A component without a nested document yields null here, and the recursion then loops over
    // nothing and returns -1. The component's own name was tested first, so an outer component
    // wins over a nested one of the same name.
    const cJSON *nested = cJSON_GetObjectItemCaseSensitive(item, "document");
    int flags =
        named_flags(cJSON_GetObjectItemCaseSensitive(nested, "components"), name, own, found);
    if (flags >= 0) return flags;
  }
  return -1;
}

// An empty string counts as blank as well.
int blank(const char *text) {
  for (; *text; text++)
    if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r' && *text != '\f' &&
        *text != '\v')
      return 0;
  return 1;
}

// The words a link reads as: its text, a group's members' texts, else its name.
void link_words(const cJSON *entries, const cJSON *entry, const char *name, char buf[512]) {
  // The buffer starts empty so that the steps below can tell from its first byte whether any words
  // were found.
  buf[0] = 0;
  const cJSON *text = cJSON_GetObjectItemCaseSensitive(entry, "text");
  if (cJSON_IsString(text)) snprintf(buf, 512, "%s", text->valuestring);
  const cJSON *type = cJSON_GetObjectItemCaseSensitive(entry, "type");
  if (cJSON_IsString(type) && strcmp(type->valuestring, "group") == 0) {
    const cJSON *other = nullptr;
    cJSON_ArrayForEach(other, entries) {
      const cJSON *g = cJSON_GetObjectItemCaseSensitive(other, "group");
      const cJSON *t = cJSON_GetObjectItemCaseSensitive(other, "text");
      // Members are the entries whose "group" equals this entry's name. They are joined in report
      // order, and those without text are skipped so they add no stray spaces.
      if (!cJSON_IsString(g) || strcmp(g->valuestring, name) != 0 || !cJSON_IsString(t) ||
          !t->valuestring[0])
        continue;
      size_t n = strlen(buf);
      // At 511 characters only the terminator is left, so the loop ends. At 510 the separating
      // space still fits and snprintf cuts off the rest.
      if (n > 510) break;
      snprintf(buf + n, 512 - n, "%s%s", n ? " " : "", t->valuestring);
    }
  }
  if (!buf[0]) snprintf(buf, 512, "%s", name);
  // Control characters such as line breaks become spaces. The unsigned cast keeps UTF-8 bytes
  // above 127 from comparing as negative where char is signed.
  for (char *c = buf; *c; c++)
    if (static_cast<unsigned char>(*c) < 32) *c = ' ';
  // Text made up of whitespace alone passes the test for an empty buffer, so it is caught here and
  // replaced by the name.
  if (blank(buf)) snprintf(buf, 512, "%s", name);
}

// Leaves out as it was when the key is missing or not a number, so callers set their default
// beforehand.
int number(const cJSON *entry, const char *key, double *out) {
  const cJSON *v = cJSON_GetObjectItemCaseSensitive(entry, key);
  if (!cJSON_IsNumber(v)) return 0;
  *out = v->valuedouble;
  return 1;
}

}  // namespace

// Returns 1 when the boxes are ready and 0 when the document can't be resolved, measured or
// parsed. On failure the instance keeps its former arrays and the flag stays clear, so the next
// call tries again.
int engine_ui_instance_names(EngineUi *ui, EngineUiInstance *instance) {
  if (instance->names_computed) return 1;
  engine_ui_flush(instance);
  char err[QUORL_MESSAGE_SIZE];
  char *resolved = engine_ui_resolve_instance(ui, instance, instance->document, nullptr, err);
  if (!resolved) return 0;
  char *report = quorl_ui_geometry(resolved, strlen(resolved), ui->backend.text_raster, err);
  cJSON *doc = cJSON_Parse(resolved);
  // A cheap text search that must run before resolved is freed. When the key appears nowhere, the
  // href look-up is skipped for each entry below.
  const int mentions_href = strstr(resolved, "\"href\"") != nullptr;
  free(resolved);
  cJSON *geometry = report ? cJSON_Parse(report) : nullptr;
  free(report);
  // The instance's own document is parsed besides the resolved one because the template test below
  // looks groups up in it.
  cJSON *own = cJSON_Parse(instance->document);
  const cJSON *entries = cJSON_GetObjectItemCaseSensitive(geometry, "geometry");
  int count = cJSON_GetArraySize(entries);
  // An entry yields at most one named box and one hit box, so count bounds both arrays and neither
  // has to grow. Zeroed memory makes link and new_tab start as none.
  EngineUiNamedBox *boxes =
      count ? static_cast<EngineUiNamedBox *>(calloc(static_cast<size_t>(count), sizeof *boxes))
            : nullptr;
  EngineUiHitBox *hits =
      count ? static_cast<EngineUiHitBox *>(calloc(static_cast<size_t>(count), sizeof *hits))
            : nullptr;
  // An empty report is valid: with a count of 0 both arrays stay null and the call still succeeds.
  if (!doc || !geometry || (count && (!boxes || !hits))) {
    free(boxes);
    free(hits);
    cJSON_Delete(doc);
    cJSON_Delete(geometry);
    cJSON_Delete(own);
    return 0;
  }
  const cJSON *components = cJSON_GetObjectItemCaseSensitive(doc, "components");
  double content_w = engine_ui_number_of(doc, "width", 0);
  double content_h = engine_ui_number_of(doc, "height", 0);
  int named = 0, hit_count = 0;
  char *links = nullptr;
  size_t links_length = 0;
  const cJSON *entry = nullptr;
  cJSON_ArrayForEach(entry, entries) {
    double x = 0, y = 0, w = 0, h = 0;
    // The single & is deliberate, since && would stop at the first missing number and leave the
    // later ones unread. Whatever could be read still widens the content extent below.
    int whole = number(entry, "x", &x) & number(entry, "y", &y) & number(entry, "width", &w) &
                number(entry, "height", &h);
    // The extent starts at the document's size and can only grow: a document 200 wide with an
    // entry at x 180 and width 40 gives 220.
    if (x + w > content_w) content_w = x + w;
    if (y + h > content_h) content_h = y + h;
    const cJSON *name = cJSON_GetObjectItemCaseSensitive(entry, "name");
    const cJSON *component = nullptr;
    int flags =
        cJSON_IsString(name) ? named_flags(components, name->valuestring, 0, &component) : -1;
    // Entries without a name or without a matching component also catch the pointer; hidden and
    // ghost ones do not. Passive ones are kept here and marked quiet on their named box instead.
    if (whole && (!cJSON_IsString(name) || flags < 0 || !(flags & (1 | 64))))
      hits[hit_count++] = {x, y, w, h};
    if (!whole || !cJSON_IsString(name) || !name->valuestring[0] ||
        strlen(name->valuestring) >= sizeof boxes[0].name)
      continue;
    EngineUiNamedBox *box = &boxes[named];
    const cJSON *group = cJSON_GetObjectItemCaseSensitive(entry, "group");
    // Members of a group that has a template are stored under a qualified name, so "title" in
    // group "row" becomes "row.title".
    const cJSON *owner = cJSON_IsString(group) ? engine_ui_component(own, group->valuestring) : nullptr;
    if (owner && cJSON_IsString(cJSON_GetObjectItemCaseSensitive(owner, "template"))) {
      size_t g = strlen(group->valuestring), n = strlen(name->valuestring);
      // The dot and the terminator must fit too. Skipping here leaves the slot untouched for the
      // next entry, because named has not advanced yet.
      if (g + n + 1 > sizeof box->name - 1) continue;
      memcpy(box->name, group->valuestring, g);
      box->name[g] = '.';
      memcpy(box->name + g + 1, name->valuestring, n + 1);
    } else {
      memcpy(box->name, name->valuestring, strlen(name->valuestring) + 1);
    }
    box->x = x;
    box->y = y;
    box->width = w;
    box->height = h;
    const cJSON *type = cJSON_GetObjectItemCaseSensitive(entry, "type");
    const cJSON *text = cJSON_GetObjectItemCaseSensitive(entry, "text");
    box->group = cJSON_IsString(type) && strcmp(type->valuestring, "group") == 0;
    box->quiet = (cJSON_IsString(type) && strcmp(type->valuestring, "text") == 0 &&
                  cJSON_IsString(text) && blank(text->valuestring)) ||
                 (flags >= 0 && (flags & 2));
    // Each flag read tests for -1 first, because -1 has every bit set and would otherwise read as
    // hidden, passive and ghost at once.
    box->cursor = flags >= 0 ? (flags >> 2) & 15 : 0;
    box->hidden = flags >= 0 && (flags & 1);
    box->ghost = flags >= 0 && (flags & 64);
    const cJSON *href =
        mentions_href ? cJSON_GetObjectItemCaseSensitive(component, "href") : nullptr;
    if (cJSON_IsString(href) && !quorl_ui_link_refused(component)) {
      char words[512];
      link_words(entries, entry, name->valuestring, words);
      // Both lengths include their terminators, so a link is stored as two strings in a row, the
      // href and then its words.
      size_t a = strlen(href->valuestring) + 1, b = strlen(words) + 1;
      char *grown = static_cast<char *>(realloc(links, links_length + a + b));
      // The limit keeps the offset within the int32_t link field. When it is exceeded or memory
      // runs out, the box stays without a link and the rest of the work goes on.
      if (grown && links_length + a < 0x7fffffff) {
        links = grown;
        memcpy(links + links_length, href->valuestring, a);
        memcpy(links + links_length + a, words, b);
        // The offset is stored plus one so that 0 means no link. With href "/a" and words "Go" the
        // first link is 1 and takes 6 bytes, so the next one is 7.
        box->link = static_cast<int32_t>(links_length) + 1;
        box->new_tab = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(component, "newTab"));
        links_length += a + b;
      } else if (grown) {
        // realloc may have moved the block, so the new pointer must be kept even though nothing
        // was added.
        links = grown;
      }
    }
    named++;
  }
  // Names, hrefs and components point into these trees, so they can go only after the loop has
  // copied what it needs.
  cJSON_Delete(doc);
  cJSON_Delete(geometry);
  cJSON_Delete(own);
  // The former arrays are freed only once the new ones are complete, which is why an early return
  // above leaves the instance usable.
  free(instance->names);
  free(instance->hit_boxes);
  free(instance->link_texts);
  instance->names = boxes;
  instance->hit_boxes = hits;
  instance->hit_count = hit_count;
  instance->link_texts = links;
  instance->name_count = named;
  instance->content_width = content_w;
  instance->content_height = content_h;
  instance->names_computed = 1;
  return 1;
}
