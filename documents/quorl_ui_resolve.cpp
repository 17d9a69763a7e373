// The resolver's entry: parsing, then bindings, themes, the palette and its references, the state
// request, the pose and printing, in that order; plus the document editing helpers the steps
// share. Messages of the steps go to a 200-byte buffer that the caller's buffer receives.
#include "documents/quorl_ui_resolve.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/quorl_checked.h"
#include "common/quorl_message.h"
#include "documents/quorl_ui_document.h"
#include "documents/quorl_ui_document_json.h"
#include "documents/quorl_ui_resolve_internal.h"

// Turns an authoring document into one with its references replaced, as newly printed JSON text.
// One cJSON tree, edited in place, passes through a chain of steps that stops at the first
// failure, and each later step relies on what the earlier ones left in the tree. Name tables and
// the state request borrow pointers from that tree, so a member may be freed only once nothing
// reads it any more. A step that fails without writing its own message leaves this general text in
// place for the caller.
const char qu_resolve_preset[] =
    "Invalid static state or layout; animation time/from are unsupported";

namespace {

constexpr int kPreviewComponentMax = 63;  // highest component index a preview may ask for
constexpr size_t kThemeNameShown = 80;    // bytes of a theme name in its message
constexpr size_t kTokenNameShown = 60;    // bytes of a palette token name in its message

const char kThemesPaired[] =
    "themes is an object of themes and theme names one of them; a document with one needs both";
const char kPaletteObject[] = "palette is an object";
const char kSubstitution[] =
    "a colorRef or valueRef names no palette entry, or is not alone in its object; a colour is "
    "reached with colorRef and a number with valueRef";

// Returns 0 so that a failing step can write its message and give its result in one statement.
int say(char *message, const char *text) {
  quorl_message_plain(message, QU_RESOLVE_MESSAGE, "%s", text);
  return 0;
}

// Writes fmt with one name cut on a character boundary to at most shown bytes.
int say_named(char *message, const char *fmt, const char *name, size_t shown) {
  // The cut length fills the precision of "%.*s", so fmt must hold exactly one such conversion,
  // taking the int and then the name.
  int cut = static_cast<int>(quorl_utf8_cut(name, std::strlen(name), shown));
  quorl_message_plain(message, QU_RESOLVE_MESSAGE, fmt, cut, name);
  return 0;
}

// --- Colours and references -------------------------------------------------------------------

bool colour_array(const cJSON *item) {
  // Accepts three or four numbers from 0 to 1. The range test is written as a negation so that
  // NaN, which fails both comparisons, is refused too.
  if (!cJSON_IsArray(item)) return false;
  int n = cJSON_GetArraySize(item);
  if (n != 3 && n != 4) return false;
  for (const cJSON *c = item->child; c; c = c->next) {
    if (!cJSON_IsNumber(c) || !(c->valuedouble >= 0 && c->valuedouble <= 1)) return false;
  }
  return true;
}

// The token name of an object whose one member is key, a string; else null.
const char *lone_reference(const cJSON *item, const char *key) {
  // A second member makes the object no reference at all: {"colorRef":"ink"} gives "ink", while
  // {"colorRef":"ink","x":1} gives null.
  if (!cJSON_IsObject(item) || !item->child || item->child->next) return nullptr;
  if (!item->child->string || std::strcmp(item->child->string, key) != 0) return nullptr;
  return cJSON_IsString(item->child) ? item->child->valuestring : nullptr;
}

// The colour an entry gives, following at most lookups - 1 colorRef steps; null when none.
const cJSON *colour_of(const QuTable *palette, const cJSON *entry, int lookups) {
  // The step limit is what ends a circular chain such as a to b to a. With lookups 2, an entry
  // that refers to a colour array resolves on the second pass, but one that needs a further
  // reference returns null. An unknown name makes entry null and ends the loop.
  for (int i = 1; entry; i++) {
    if (colour_array(entry)) return entry;
    const char *next = lone_reference(entry, "colorRef");
    if (!next || i >= lookups) return nullptr;
    entry = qu_table_find(palette, next);
  }
  return nullptr;
}

const char *reference_key(QuSubstitution kind) {
  switch (kind) {
    case QU_COLOUR_REF: return "colorRef";
    case QU_VALUE_REF: return "valueRef";
    case QU_PARAM_REF: return "param";
  }
  return "";
}

// What a reference object is replaced by; null when refused or out of memory.
cJSON *replacement(const QuTable *table, const cJSON *reference, QuSubstitution kind) {
  const char *key = reference_key(kind);
  const char *name = lone_reference(reference, key);
  if (!name) return nullptr;
  // A colour reference is followed through the palette to its final array, so the copy holds no
  // reference. A name that stands for a number gives null here.
  if (kind == QU_COLOUR_REF) return qu_color_value(table, name);
  const cJSON *entry = qu_table_find(table, name);
  // A value reference to a colour written as a reference would keep that reference after the
  // palette is gone; it is refused here instead.
  if (!entry || (kind == QU_VALUE_REF && cJSON_IsObject(entry))) return nullptr;
  // The copy is deep and belongs to the caller, because the table only borrows its entries. An
  // array passes through a value reference unchanged, so a colour written as numbers can be
  // reached that way.
  return cJSON_Duplicate(entry, 1);
}

// The first string "colorRef" or "valueRef" member in document order, or null.
const char *first_ref(const cJSON *node) {
  // Searches depth first, a member before its siblings' contents, so the message names the first
  // token a reader of the document would meet. A reference whose value is not a string is passed
  // over.
  for (const cJSON *c = node->child; c; c = c->next) {
    if (c->string && cJSON_IsString(c) &&
        (std::strcmp(c->string, "colorRef") == 0 || std::strcmp(c->string, "valueRef") == 0)) {
      return c->valuestring;
    }
    if (cJSON_IsObject(c) || cJSON_IsArray(c)) {
      const char *found = first_ref(c);
      if (found) return found;
    }
  }
  return nullptr;
}

// --- Steps ------------------------------------------------------------------------------------

// Step 3: the chosen theme's palette under the document's, its style overrides over the styles.
int apply_theme(cJSON *root, char *message) {
  const cJSON *themes = quorl_ui_member(root, "themes");
  const cJSON *theme = quorl_ui_member(root, "theme");
  // A document that uses neither member is left as it is; one with only one of them is refused by
  // the next check.
  if (!themes && !theme) return 1;
  if (!cJSON_IsObject(themes) || !cJSON_IsString(theme)) return say(message, kThemesPaired);
  const cJSON *chosen = quorl_ui_member(themes, theme->valuestring);
  const cJSON *theme_palette = quorl_ui_member(chosen, "palette");
  if (!cJSON_IsObject(chosen) || !cJSON_IsObject(theme_palette)) {
    return say_named(message, "theme \"%.*s\" is not among the themes, or has no palette object",
                     theme->valuestring, kThemeNameShown);
  }
  // Works on a copy of the theme's palette, so the document's own entries can be merged over it
  // and win. If the theme sets ink to black and the document sets it to red, red remains.
  cJSON *palette = cJSON_Duplicate(theme_palette, 1);
  if (!palette) return 0;
  const cJSON *own = quorl_ui_member(root, "palette");
  if (own && !cJSON_IsObject(own)) {
    cJSON_Delete(palette);
    return say(message, kPaletteObject);
  }
  if (own && !qu_merge(palette, own)) {
    cJSON_Delete(palette);
    return 0;
  }
  // Takes ownership of the merged palette even on failure, so there is nothing to free here. The
  // document's old palette is deleted by the replacement, and own must not be read after this.
  if (!qu_put(root, "palette", palette)) return 0;
  const cJSON *overrides = quorl_ui_member(chosen, "styleOverrides");
  if (overrides) {
    // Overrides need a styles object to merge into, so an empty one is added for a document
    // without styles.
    if (!quorl_ui_member(root, "styles") && !qu_put(root, "styles", cJSON_CreateObject())) {
      return 0;
    }
    cJSON *styles = const_cast<cJSON *>(quorl_ui_member(root, "styles"));
    if (!cJSON_IsObject(overrides) || !cJSON_IsObject(styles)) {
      return say(message, "a theme's styleOverrides and a document's styles are objects of styles");
    }
    // The direction is the reverse of the palette's: here the theme is the source and wins over
    // the document's styles. Nested objects merge member by member, so an override can change one
    // property and keep the rest.
    if (!qu_merge(styles, overrides)) return 0;
  }
  // Dropped last, since chosen, overrides and the theme's name all point into these members.
  qu_drop(root, "themes");
  qu_drop(root, "theme");
  return 1;
}

// Step 4: every token checked, then every colorRef and valueRef replaced, and the palette dropped.
int apply_palette(cJSON *root, char *message) {
  cJSON *palette = const_cast<cJSON *>(quorl_ui_member(root, "palette"));
  // Without a palette the document passes only if it holds no reference; otherwise the first one
  // found is named in the message.
  if (!palette) {
    const char *token = first_ref(root);
    if (token) {
      return say_named(message,
                       "\"%.*s\" is a palette token, and the document has no palette (nor a theme "
                       "with one) to take it from",
                       token, kTokenNameShown);
    }
    return 1;
  }
  if (!cJSON_IsObject(palette)) return say(message, kPaletteObject);
  QuTable table{};
  if (!qu_table_build(&table, palette)) return 0;
  int ok = 1;
  for (const cJSON *token = palette->child; token && ok; token = token->next) {
    if (cJSON_IsNumber(token)) {
      // A number that is not finite fails without its own message, so the general one is reported.
      if (!std::isfinite(token->valuedouble)) ok = 0;
    } else if (!colour_of(&table, token, QU_COLOR_LOOKUPS_MAX)) {
      ok = say_named(message,
                     "palette entry \"%.*s\" is a number, a colour [r,g,b] or [r,g,b,a] from 0 to "
                     "1, or {\"colorRef\": another entry}",
                     token->string, kTokenNameShown);
    }
  }
  if (ok) {
    // The palette leaves the tree before the walk, so its own references are not rewritten while
    // the table points at them. It stays allocated until both passes are done, because the table
    // borrows its members.
    cJSON_DetachItemViaPointer(root, palette);
    if (!qu_substitute(root, &table, QU_COLOUR_REF, 0) ||
        !qu_substitute(root, &table, QU_VALUE_REF, 0)) {
      ok = say(message, kSubstitution);
    }
    qu_table_free(&table);
    cJSON_Delete(palette);
    // Detaching took only the first palette member; this removes later ones of the same name.
    qu_drop(root, "palette");
    return ok;
  }
  qu_table_free(&table);
  return 0;
}

// The finite test is needed because infinity equals its own floor.
bool whole(double v) { return std::isfinite(v) && v == std::floor(v); }

// Step 5: the caller's request, else the document's preview, else every component in "normal".
int state_request(const cJSON *root, const QuorlUiState *caller, QuorlUiState *out) {
  const cJSON *preview = quorl_ui_member(root, "preview");
  // Checked before the caller's request is looked at, so a preview with time or from is refused
  // even when the caller supplies a state.
  if (quorl_ui_member(preview, "time") || quorl_ui_member(preview, "from")) return 0;
  // Component -1 stands for every component, and a width or height of 0 is what remains when none
  // is given.
  QuorlUiState request{-1, nullptr, 0, 0};
  if (caller) {
    request = *caller;
  } else if (preview) {
    if (!cJSON_IsObject(preview)) return 0;
    const cJSON *component = quorl_ui_member(preview, "component");
    const cJSON *state = quorl_ui_member(preview, "state");
    const cJSON *width = quorl_ui_member(preview, "width");
    const cJSON *height = quorl_ui_member(preview, "height");
    if (component) {
      // The range is checked before the cast to int32_t. So -1 and 63 are accepted here, while 2.5
      // and 64 are refused.
      if (!cJSON_IsNumber(component) || !whole(component->valuedouble) ||
          component->valuedouble < -1 || component->valuedouble > kPreviewComponentMax) {
        return 0;
      }
      request.component = static_cast<int32_t>(component->valuedouble);
    }
    if (state) {
      if (!cJSON_IsString(state)) return 0;
      // Borrowed from the tree, not copied, so the request must not be used after the preview is
      // deleted.
      request.state = state->valuestring;
    }
    if ((width && !cJSON_IsNumber(width)) || (height && !cJSON_IsNumber(height))) return 0;
    if (width) request.width = width->valuedouble;
    if (height) request.height = height->valuedouble;
  }
  if (!request.state) request.state = "normal";
  const cJSON *components = quorl_ui_member(root, "components");
  int count = cJSON_IsArray(components) ? cJSON_GetArraySize(components) : 0;
  // Applies to the caller's request as well as the preview's. With three components, -1 to 2 pass;
  // with none, or when components is not an array, only -1 does.
  if (request.component < -1 || request.component >= count) return 0;
  if (!std::isfinite(request.width) || !std::isfinite(request.height) || request.width < 0 ||
      request.height < 0) {
    return 0;
  }
  *out = request;
  return 1;
}

}  // namespace

// --- Editing helpers --------------------------------------------------------------------------

int qu_put(cJSON *object, const char *key, cJSON *value) {
  // The value is consumed on every path, added or deleted, so callers never free it. A null value,
  // as from a failed cJSON create or duplicate call, simply returns 0, which lets those calls be
  // passed in directly.
  if (!value) return 0;
  if (!cJSON_IsObject(object)) {
    cJSON_Delete(value);
    return 0;
  }
  cJSON *first = nullptr;
  for (cJSON *c = object->child; c; c = c->next) {
    if (c->string && std::strcmp(c->string, key) == 0) {
      first = c;
      break;
    }
  }
  if (!first) {
    if (cJSON_AddItemToObject(object, key, value)) return 1;
    cJSON_Delete(value);
    return 0;
  }
  // Later members of that name go first, so that the replaced one stays the first match.
  for (cJSON *c = first->next; c;) {
    cJSON *next = c->next;
    if (c->string && std::strcmp(c->string, key) == 0) cJSON_Delete(cJSON_DetachItemViaPointer(object, c));
    c = next;
  }
  // Replacing through a pointer does not set the member's name, so the value gets its own copy of
  // key first. A name it already carries, for instance from cJSON_Duplicate, is freed unless it is
  // marked constant, and the mark is cleared so that cJSON_Delete later frees the new copy.
  char *name = static_cast<char *>(std::malloc(std::strlen(key) + 1));
  if (!name) {
    cJSON_Delete(value);
    return 0;
  }
  std::strcpy(name, key);
  if (value->string && !(value->type & cJSON_StringIsConst)) std::free(value->string);
  value->string = name;
  value->type &= ~cJSON_StringIsConst;
  return cJSON_ReplaceItemViaPointer(object, first, value) ? 1 : 0;
}

int qu_put_number(cJSON *object, const char *key, double value) {
  return qu_put(object, key, cJSON_CreateNumber(value));
}

int qu_put_string(cJSON *object, const char *key, const char *value) {
  return qu_put(object, key, cJSON_CreateString(value));
}

void qu_drop(cJSON *object, const char *key) {
  if (!cJSON_IsObject(object)) return;
  // Removes every member of that name, since deleting only the first would expose the next one to
  // lookups. The next pointer is saved before the member is freed.
  for (cJSON *c = object->child; c;) {
    cJSON *next = c->next;
    if (c->string && std::strcmp(c->string, key) == 0) cJSON_Delete(cJSON_DetachItemViaPointer(object, c));
    c = next;
  }
}

// Source wins, except that two objects under one name are merged recursively. Merging
// {"a":{"x":2}} into {"a":{"x":1,"y":3}} gives x 2 and y 3. A failure midway leaves the target
// partly merged.
int qu_merge(cJSON *target, const cJSON *source) {
  if (!cJSON_IsObject(target) || !cJSON_IsObject(source)) return 0;
  QuTable seen{};
  // Finding the first member of each name by a linear search costs quadratic time, so a source of
  // more than 8 members gets a sorted table instead. For smaller ones the table stays empty, and
  // freeing it is harmless.
  bool big = cJSON_GetArraySize(source) > 8;
  if (big && !qu_table_build(&seen, source)) return 0;
  int ok = 1;
  for (const cJSON *m = source->child; m && ok; m = m->next) {
    if (!m->string) continue;
    // Only the first member of a name counts, as every lookup takes the first.
    const cJSON *first = big ? qu_table_find(&seen, m->string) : quorl_ui_member(source, m->string);
    if (first != m) continue;
    cJSON *mine = const_cast<cJSON *>(quorl_ui_member(target, m->string));
    if (cJSON_IsObject(mine) && cJSON_IsObject(m)) {
      ok = qu_merge(mine, m);
    } else {
      ok = qu_put(target, m->string, cJSON_Duplicate(m, 1));
    }
  }
  qu_table_free(&seen);
  return ok;
}

// --- Name tables ------------------------------------------------------------------------------

namespace {

// Keeps a member's place in the document beside it, for ordering equal names during the sort.
struct Named {
  const cJSON *member;
  size_t position;
};

}  // namespace

int qu_table_build(QuTable *table, const cJSON *object) {
  *table = QuTable{};
  size_t count = 0;
  for (const cJSON *c = object ? object->child : nullptr; c; c = c->next) {
    if (c->string) count++;
  }
  // A null object, or one without named members, gives an empty table and success, and a search in
  // it finds nothing.
  if (count == 0) return 1;
  uint64_t bytes = 0;
  if (!quorl_size_mul(count, sizeof(Named), &bytes)) return 0;
  Named *named = static_cast<Named *>(std::malloc(bytes));
  // This product cannot overflow once the one above is accepted, as a pointer is smaller than a
  // Named.
  const cJSON **members = static_cast<const cJSON **>(std::malloc(count * sizeof(cJSON *)));
  if (!named || !members) {
    std::free(named);
    std::free(members);
    return 0;
  }
  size_t n = 0;
  for (const cJSON *c = object->child; c; c = c->next) {
    if (c->string) named[n] = Named{c, n}, n++;
  }
  // std::sort does not keep equal items in order, so the position breaks ties. Duplicates then
  // stay in document order, and the search lands on the first, as a plain lookup would.
  std::sort(named, named + n, [](const Named &a, const Named &b) {
    int order = std::strcmp(a.member->string, b.member->string);
    return order != 0 ? order < 0 : a.position < b.position;
  });
  for (size_t i = 0; i < n; i++) members[i] = named[i].member;
  std::free(named);
  // The table owns this array but not the members in it, so the object must outlive the table and
  // keep its members.
  table->members = members;
  table->count = n;
  return 1;
}

void qu_table_free(QuTable *table) {
  std::free(table->members);
  *table = QuTable{};
}

const cJSON *qu_table_find(const QuTable *table, const char *name) {
  // The binary search must compare with strcmp, as the sort does. It yields the first name not
  // less than the one wanted, so equality still has to be tested.
  const cJSON **end = table->members + table->count;
  const cJSON **at = std::lower_bound(table->members, end, name, [](const cJSON *m, const char *n) {
    return std::strcmp(m->string, n) < 0;
  });
  return at != end && std::strcmp((*at)->string, name) == 0 ? *at : nullptr;
}

cJSON *qu_color_value(const QuTable *palette, const char *name) {
  const cJSON *colour = colour_of(palette, qu_table_find(palette, name), QU_COLOR_LOOKUPS_MAX);
  return colour ? cJSON_Duplicate(colour, 1) : nullptr;
}

int qu_substitute(cJSON *node, const QuTable *table, QuSubstitution kind, int depth) {
  // Bounds the recursion on deeply nested documents; going past the limit fails the whole
  // substitution.
  if (depth > QU_SUBSTITUTE_DEPTH_MAX) return 0;
  const char *key = reference_key(kind);
  // Only children are replaced, never node itself. The next sibling is saved first because c is
  // freed on replacement, and the walk moves on to it, so a value just put in is not searched for
  // references.
  for (cJSON *c = node->child; c;) {
    cJSON *next = c->next;
    // An object that merely contains the key counts as a reference. If it has other members or the
    // key's value is not a string, replacement refuses it and the whole call fails, leaving
    // earlier replacements in the tree.
    if (cJSON_IsObject(c) && quorl_ui_member(c, key)) {
      cJSON *value = replacement(table, c, kind);
      if (!value) return 0;
      // The replacement takes the member's name (none for an array item), not the entry's.
      if (value->string && !(value->type & cJSON_StringIsConst)) std::free(value->string);
      // The name moves from the old item together with its constant mark. Clearing the old pointer
      // keeps the deletion of c from freeing a name the new item now owns.
      value->string = c->string;
      value->type = (value->type & ~cJSON_StringIsConst) | (c->type & cJSON_StringIsConst);
      c->string = nullptr;
      if (!cJSON_ReplaceItemViaPointer(node, c, value)) return 0;
    } else if (cJSON_IsObject(c) || cJSON_IsArray(c)) {
      if (!qu_substitute(c, table, kind, depth + 1)) return 0;
    }
    c = next;
  }
  return 1;
}

// --- Entry ------------------------------------------------------------------------------------

char *quorl_ui_resolve(const char *document, size_t length, const QuorlUiState *state,
                       QuorlTextRasterHook raster, char *err) {
  char message[QU_RESOLVE_MESSAGE];
  // Set before anything can fail, so that unreadable input or a step returning 0 silently still
  // gives a message.
  quorl_message_plain(message, sizeof message, "%s", qu_resolve_preset);
  char *out = nullptr;
  cJSON *root = document ? quorl_ui_document_read(document, length) : nullptr;
  QuorlUiState request{};
  // Themes go before the palette because they merge into it. The state request comes after, so a
  // preview width written as {"valueRef":"w"} is already a number when it is read.
  if (cJSON_IsObject(root) && qu_resolve_bindings(root) && apply_theme(root, message) &&
      apply_palette(root, message) && state_request(root, state, &request) &&
      qu_resolve_pose(root, &request, raster, message)) {
    out = cJSON_PrintUnformatted(root);
    if (!out) quorl_message_plain(message, sizeof message, "%s", qu_resolve_preset);
  }
  // The tree can go only now, as request.state may point into it. The message is formatted text in
  // a local buffer, so it remains usable below.
  cJSON_Delete(root);
  if (err) {
    if (out) {
      err[0] = 0;
    } else {
      quorl_message_fail(err, "%s", message);
    }
  }
  return out;
}
