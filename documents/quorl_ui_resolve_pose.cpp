// The resolver's per-component steps: slider bindings (before themes), then the pose: states,
// style references, host keys, the document size, layout, and the expansion of template
// placements and controls into groups.
#include <cjson/cJSON.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/quorl_locale.h"
#include "common/quorl_message.h"
#include "documents/quorl_ui_document.h"
#include "documents/quorl_ui_document_json.h"
#include "documents/quorl_ui_links.h"
#include "documents/quorl_ui_resolve_internal.h"

namespace {

constexpr size_t kBindPathSegments = 4;  // the longest bindable property has four segments
constexpr double kSliderValueMax = 1e9;  // magnitude of a slider's min and max
// Nodes a template's substituted components may hold: every node prints at least one byte, so
// more could never pass the 1 MiB limit of the placement's own resolve.
constexpr size_t kTemplateNodesMax = QUORL_UI_DOCUMENT_MAX;

// The only properties a slider may drive. set_path copies each segment into a fixed buffer without
// measuring it, so an entry must keep to four segments of at most 31 bytes.
const char *const kBindable[] = {
    "radius",          "style.outline",         "style.shadow_blur",
    "style.shadow_y",  "style.jelly.highlight", "style.gradient.1.position",
};

// A null text, as from a missing member, equals nothing; name itself must not be null.
bool is(const char *text, const char *name) { return text && std::strcmp(text, name) == 0; }

bool has(const cJSON *object, const char *key) { return quorl_ui_member(object, key) != nullptr; }

// The tree is the resolver's own copy, so casting const away to edit it leaves the caller's input
// alone.
cJSON *member(cJSON *object, const char *key) {
  return const_cast<cJSON *>(quorl_ui_member(object, key));
}

// The fallback stands in for an absent member only. One that is present goes through quorl_ui_num
// whatever its type, so a wrong value is not quietly replaced by the default.
double num_or(const cJSON *object, const char *key, double fallback) {
  return has(object, key) ? quorl_ui_num(object, key) : fallback;
}

// "component %d%s%s%s: %s" for component c at index.
int say_component(char *message, int index, const cJSON *c, const char *reason) {
  const char *name = quorl_ui_str(c, "name");
  quorl_message_plain(message, QU_RESOLVE_MESSAGE, "component %d%s%s%s: %s", index,
                      name ? " (" : "", name ? name : "", name ? ")" : "", reason);
  // The constant 0 lets a caller word the failure and refuse in one return statement.
  return 0;
}

// --- Bindings ---------------------------------------------------------------------------------

// Sets the dotted property path below target to value: missing members become objects, an array
// is entered only by "1" (its second item).
int set_path(cJSON *target, const char *path, double value) {
  // "style.gradient.1.position" splits into "style", "gradient", "1" and "position", giving a
  // count of 4. The first three are walked below and the last is the member that is set.
  char segments[kBindPathSegments][32];
  size_t count = 0;
  for (const char *p = path; count < kBindPathSegments; count++) {
    const char *dot = std::strchr(p, '.');
    size_t n = dot ? static_cast<size_t>(dot - p) : std::strlen(p);
    std::memcpy(segments[count], p, n);
    segments[count][n] = 0;
    if (!dot) {
      // The break skips the loop's own increment, so the last segment is counted here.
      count++;
      break;
    }
    p = dot + 1;
  }
  cJSON *at = target;
  for (size_t i = 0; i + 1 < count; i++) {
    cJSON *next = nullptr;
    if (cJSON_IsObject(at)) {
      next = member(at, segments[i]);
      if (!next) {
        next = cJSON_CreateObject();
        // qu_put owns next from here on, even when it fails, so there is nothing to delete on the
        // way out. On success next still points at the object now inside the tree.
        if (!qu_put(at, segments[i], next)) return 0;
      }
    } else if (cJSON_IsArray(at) && is(segments[i], "1")) {
      next = cJSON_GetArrayItem(at, 1);
    }
    // Catches a scalar in the middle of the path, an array without a second item, and an array
    // entered by any other segment. Containers added before the refusal stay in the tree, which is
    // acceptable because a refused binding refuses the whole document.
    if (!cJSON_IsObject(next) && !cJSON_IsArray(next)) return 0;
    at = next;
  }
  return cJSON_IsObject(at) && qu_put_number(at, segments[count - 1], value);
}

// One binding of slider (at index): the property of the one component bearing the target name.
int bind_one(const QuorlUiLayout *names, cJSON *slider, size_t index) {
  const cJSON *bind = quorl_ui_member(slider, "bind");
  const char *target = quorl_ui_str(bind, "target");
  const char *property = quorl_ui_str(bind, "property");
  // Only a slider may carry a bind, and both of its strings are required.
  if (!is(quorl_ui_str(slider, "type"), "slider") || !target || !property) return 0;
  bool known = false;
  for (const char *p : kBindable) known = known || is(property, p);
  if (!known) return 0;
  int32_t bearer = quorl_ui_layout_locate(names, target);
  // The sign is tested before the cast, since a negative index would turn into a huge size_t. A
  // slider may not bind to itself.
  if (bearer < 0 || static_cast<size_t>(bearer) == index) return 0;
  // Uses the same defaults as expand_slider: the value, else min, else 0. A slider with min 2 and
  // no value therefore writes 2. The value is read before the pose, so one that a state sets later
  // does not reach the target.
  double value = has(slider, "value") ? quorl_ui_num(slider, "value") : num_or(slider, "min", 0);
  if (!std::isfinite(value)) return 0;
  return set_path(names->components[bearer], property, value);
}

// Both pointers borrow strings from the document tree, so a Binding is usable only while that tree
// is unchanged.
struct Binding {
  const char *target, *property;
};

// Orders by target, then property. std::sort needs this strict order, and bindings_distinct also
// uses it as its equality test.
bool binding_less(const Binding &a, const Binding &b) {
  int order = std::strcmp(a.target, b.target);
  return order != 0 ? order < 0 : std::strcmp(a.property, b.property) < 0;
}

// 1 when no two components bind the same target and property.
bool bindings_distinct(const cJSON *components, size_t count) {
  // count is the number of components with a bind, which bounds the entries stored below. Running
  // out of memory is reported like a duplicate, as a refusal.
  Binding *all = static_cast<Binding *>(std::malloc(count * sizeof(Binding)));
  if (!all) return false;
  size_t n = 0;
  for (const cJSON *c = components->child; c; c = c->next) {
    const cJSON *bind = quorl_ui_member(c, "bind");
    const char *target = quorl_ui_str(bind, "target");
    const char *property = quorl_ui_str(bind, "property");
    // A bind lacking either string is left out here; bind_one refuses it later.
    if (target && property) all[n++] = Binding{target, property};
  }
  std::sort(all, all + n, binding_less);
  bool distinct = true;
  for (size_t i = 1; i < n && distinct; i++) {
    // After sorting, equal pairs are neighbours, and a neighbour that is not strictly greater must
    // be equal. Two entries of "knob" and "radius" end up side by side, compare as not less, and
    // make the result false.
    distinct = binding_less(all[i - 1], all[i]);
  }
  std::free(all);
  return distinct;
}

// --- States and styles ------------------------------------------------------------------------

// The style name resolves to: its "extends" base (resolved first) with its own members merged
// over it, "extends" removed. Null above depth 16, for a missing or non-object style, a
// non-string "extends" or memory running out.
cJSON *style_of(const cJSON *catalog, const char *name, int depth) {
  // Depth starts at 0, so a chain of 16 "extends" steps passes and the 17th is refused. This also
  // ends a cycle such as a style that extends itself.
  if (depth > QU_STYLE_DEPTH_MAX) return nullptr;
  const cJSON *style = quorl_ui_member(catalog, name);
  if (!cJSON_IsObject(style)) return nullptr;
  const cJSON *extends = quorl_ui_member(style, "extends");
  cJSON *base = nullptr;
  if (extends) {
    if (!cJSON_IsString(extends)) return nullptr;
    // The base is resolved first so that the nearer style wins. With a base of radius 4 and
    // outline 1, a style that extends it with radius 8 gives radius 8 and outline 1.
    base = style_of(catalog, extends->valuestring, depth + 1);
  } else {
    base = cJSON_CreateObject();
  }
  if (!base) return nullptr;
  if (!qu_merge(base, style)) {
    cJSON_Delete(base);
    return nullptr;
  }
  // The merge copied the style's own "extends" along with its other members, so it has to be
  // removed from the result.
  qu_drop(base, "extends");
  return base;
}

// Each style reference replaced by its resolved style, with the component's own value over it.
int apply_styles(cJSON *c, const cJSON *catalog) {
  // Each pair is the member that receives the style and the member that names it in the catalog.
  static const char *const keys[][2] = {{"style", "styleRef"},
                                        {"trackStyle", "trackStyleRef"},
                                        {"fillStyle", "fillStyleRef"},
                                        {"textStyle", "textStyleRef"},
                                        {"labelStyle", "labelStyleRef"}};
  for (const auto &k : keys) {
    const cJSON *ref = quorl_ui_member(c, k[1]);
    // Without a reference the component's own style object stays as it is, and nothing from the
    // catalog is added.
    if (!ref) continue;
    if (!cJSON_IsString(ref)) return 0;
    cJSON *resolved = style_of(catalog, ref->valuestring, 0);
    if (!resolved) return 0;
    const cJSON *own = quorl_ui_member(c, k[0]);
    // Merging the component's own object second lets it override single members of the catalog
    // style. An own value that is not an object cannot be merged and refuses the component.
    if (own && (!cJSON_IsObject(own) || !qu_merge(resolved, own))) {
      cJSON_Delete(resolved);
      return 0;
    }
    // This replaces the object own points to, so own must not be read afterwards. qu_put takes
    // resolved even when it fails.
    if (!qu_put(c, k[0], resolved)) return 0;
    qu_drop(c, k[1]);
  }
  return 1;
}

// A request for one index leaves the other components in "normal"; -1 applies the state to all of
// them.
const char *state_name(const QuorlUiState *request, int index) {
  return request->component == index || request->component == -1 ? request->state : "normal";
}

// Step 2 for one component: states merged, styles resolved, host keys checked.
int pose_component(cJSON *c, int index, const QuorlUiState *request, const cJSON *catalog,
                   char *message) {
  const cJSON *states = quorl_ui_member(c, "states");
  const cJSON *passive = quorl_ui_member(c, "passive");
  if (states && !cJSON_IsObject(states)) {
    quorl_message_plain(message, QU_RESOLVE_MESSAGE, "component %d: states must be an object",
                        index);
    return 0;
  }
  if (passive && !cJSON_IsBool(passive)) {
    quorl_message_plain(message, QU_RESOLVE_MESSAGE,
                        "component %d: passive must be true or false", index);
    return 0;
  }
  const char *name = state_name(request, index);
  if (states) {
    bool normal = is(name, "normal");
    // A state asked for by index must exist on that component. With -1, a component that lacks the
    // state keeps its normal look, and a component without a states object accepts any name.
    if (request->component == index && !normal && !quorl_ui_member(states, name)) return 0;
    // Each state is checked, not just the ones merged below. A nested "states" would change the
    // very tree that base, checked and named point into, and a state may not rename or retype its
    // component.
    for (const cJSON *s = states->child; s; s = s->next) {
      if (!cJSON_IsObject(s) || has(s, "states") || has(s, "name") || has(s, "type") ||
          has(s, "transition")) {
        return 0;
      }
    }
    const cJSON *base = quorl_ui_member(states, "normal");
    // Later merges win: own members, then "normal", then "checked", then the named state. A radius
    // of 4 on the component, 6 in "normal" and 8 in the named state ends as 8.
    if (base && !qu_merge(c, base)) return 0;
    const cJSON *checked = quorl_ui_member(states, "checked");
    // The flag is read after "normal" was merged, so "normal" can switch it on. A named state that
    // sets it comes too late to bring in the "checked" state.
    if (checked && cJSON_IsTrue(quorl_ui_member(c, "checked")) && !qu_merge(c, checked)) return 0;
    const cJSON *named = normal ? nullptr : quorl_ui_member(states, name);
    if (named && !qu_merge(c, named)) return 0;
  }
  // Styles follow the states because a state may bring its own styleRef or override members of the
  // style.
  if (!apply_styles(c, catalog)) {
    return say_component(message, index, c,
                         "a styleRef names no style in the catalog, or an override is not an "
                         "object");
  }
  // base, checked and named point into this member, so it can go only after the last merge.
  qu_drop(c, "states");
  qu_drop(c, "transition");
  // Checked last so that keys brought in by a state or a resolved style are covered as well as the
  // authored ones.
  const char *refusal = quorl_ui_host_keys_refused(c);
  if (refusal) return say_component(message, index, c, refusal);
  return 1;
}

// --- Templates --------------------------------------------------------------------------------

size_t node_count(const cJSON *item) {
  // Counts the item itself and everything below it: an array holding one object with one string
  // member gives 3.
  size_t n = 1;
  for (const cJSON *c = item->child; c; c = c->next) n += node_count(c);
  return n;
}

// Copies the chosen template, fills in the parameters, and runs the result as a document of its
// own through quorl_ui_resolve. The placement then becomes a group holding that resolved document.
// The template is only read, so several components can place it.
int place_template(cJSON *root, cJSON *c, const char *state, QuorlTextRasterHook raster) {
  const cJSON *templates = quorl_ui_member(root, "templates");
  const char *name = quorl_ui_str(c, "template");
  const cJSON *chosen = name ? quorl_ui_member(templates, name) : nullptr;
  if (!cJSON_IsObject(templates) || !cJSON_IsObject(chosen)) return 0;
  const cJSON *defaults = quorl_ui_member(chosen, "defaults");
  const cJSON *params = quorl_ui_member(c, "params");
  if ((defaults && !cJSON_IsObject(defaults)) || (params && !cJSON_IsObject(params))) return 0;
  const cJSON *list = quorl_ui_member(chosen, "components");
  if (!cJSON_IsArray(list) || cJSON_GetArraySize(list) > static_cast<int>(QU_TEMPLATE_COMPONENTS_MAX)) {
    return 0;
  }
  // The defaults are copied and the placement's params merged over them, so a parameter missing
  // from both has no table entry and makes the substitution fail.
  cJSON *values = defaults ? cJSON_Duplicate(defaults, 1) : cJSON_CreateObject();
  cJSON *components = cJSON_Duplicate(list, 1);
  QuTable table{};
  // The order matters: the table is built once values is complete, and nodes are counted after
  // substitution because one large parameter used many times multiplies its size.
  bool ok = values && components && (!params || qu_merge(values, params)) &&
            qu_table_build(&table, values) && qu_substitute(components, &table, QU_PARAM_REF, 0) &&
            node_count(components) <= kTemplateNodesMax;
  // The table holds pointers to members of values, so it is released first. Its zeroed start lets
  // this call run even when the build was not reached.
  qu_table_free(&table);
  cJSON_Delete(values);
  for (const cJSON *m = ok ? components->child : nullptr; m; m = m->next) {
    const char *type = quorl_ui_str(m, "type");
    // Refusing placements inside a template rules out templates that place each other without end,
    // and refusing groups keeps a group from holding another. Checking after substitution also
    // covers a type supplied by a parameter.
    ok = ok && type && !is(type, "component") && !is(type, "group");
  }
  cJSON *sub = ok ? cJSON_CreateObject() : nullptr;
  if (!sub) {
    cJSON_Delete(components);
    return 0;
  }
  const cJSON *catalog = quorl_ui_member(root, "styles");
  // The placement's laid-out size becomes the size of the nested document. A missing width or
  // height becomes 0, which the nested size check refuses.
  ok = qu_put_number(sub, "version", 1) && qu_put_number(sub, "width", num_or(c, "width", 0)) &&
       qu_put_number(sub, "height", num_or(c, "height", 0)) &&
       qu_put(sub, "components", components) &&
       (!catalog || qu_put(sub, "styles", cJSON_Duplicate(catalog, 1)));
  char *text = ok ? cJSON_PrintUnformatted(sub) : nullptr;
  cJSON_Delete(sub);
  if (!text) return 0;
  // The placement's own resolve keeps its message to itself; the caller words the failure.
  char inner[QUORL_MESSAGE_SIZE];
  // The -1 hands the placement's state to every inner component, and the zero sizes keep the width
  // and height just written.
  QuorlUiState request{-1, state, 0, 0};
  char *resolved = quorl_ui_resolve(text, std::strlen(text), &request, raster, inner);
  std::free(text);
  cJSON *document = resolved ? cJSON_Parse(resolved) : nullptr;
  std::free(resolved);
  if (!document || !qu_put_string(c, "type", "group") || !qu_put(c, "document", document)) {
    return 0;
  }
  // name and params point into these members, so they are removed only once the group is in place.
  qu_drop(c, "template");
  qu_drop(c, "params");
  return 1;
}

// --- Controls ---------------------------------------------------------------------------------

// One drawn part of a control's group document (a radius below 0: none); null when memory runs
// out.
cJSON *part(const char *type, double x, double y, double width, double height, double radius,
            const cJSON *style) {
  // If creation fails, the first put refuses the null object and cJSON_Delete accepts it, so no
  // separate test is needed. The style is copied because a node has one owner and several parts
  // may share a style.
  cJSON *p = cJSON_CreateObject();
  if (!qu_put_string(p, "type", type) || !qu_put_number(p, "x", x) || !qu_put_number(p, "y", y) ||
      !qu_put_number(p, "width", width) || !qu_put_number(p, "height", height) ||
      (radius >= 0 && !qu_put_number(p, "radius", radius)) ||
      !qu_put(p, "style", cJSON_Duplicate(style, 1))) {
    cJSON_Delete(p);
    return nullptr;
  }
  return p;
}

// Adds p to the array; false (p deleted) when either is missing.
bool add(cJSON *array, cJSON *p) {
  // Takes p in either case, so callers can pass a fresh part straight in and test only the result.
  if (!array || !p) {
    cJSON_Delete(p);
    return false;
  }
  return cJSON_AddItemToArray(array, p);
}

// The group's document {"version": 1, "width", "height", "components"} put on c as a control.
int become_group(cJSON *c, const char *control, double width, double height, cJSON *parts) {
  cJSON *document = cJSON_CreateObject();
  if (!qu_put_number(document, "version", 1) || !qu_put_number(document, "width", width) ||
      !qu_put_number(document, "height", height) || !qu_put(document, "components", parts)) {
    cJSON_Delete(document);
    return 0;
  }
  // controlType is written before type because expand_check passes a control string that lives in
  // the component's own type member, which the second put replaces.
  return qu_put_string(c, "controlType", control) && qu_put_string(c, "type", "group") &&
         qu_put(c, "document", document);
}

int expand_check(cJSON *c, const char *type) {
  bool toggle = is(type, "toggle");
  double w = num_or(c, "width", 0), h = num_or(c, "height", 0);
  const cJSON *checked_member = quorl_ui_member(c, "checked");
  if (checked_member && !cJSON_IsBool(checked_member)) return 0;
  bool checked = cJSON_IsTrue(checked_member);
  // The box leaves 12 points of the height free and stops growing at 36. A height of 40 gives t =
  // 28, and heights below 24 are refused. A toggle of that size is 1.9 * 28 = 53.2 wide.
  double t = std::fmin(h - 12, 36);
  if (!(t >= 12)) return 0;
  double tw = toggle ? 1.9 * t : t;
  const cJSON *text = quorl_ui_member(c, "text");
  const cJSON *style = quorl_ui_member(c, "style");
  const cJSON *label_style = quorl_ui_member(c, "labelStyle");
  const cJSON *fill_style = quorl_ui_member(c, "fillStyle");
  // The label starts at tw + 22 and ends 6 points before the right edge, so this width keeps its
  // size from going negative. The negated comparison also refuses a NaN width.
  if (!(w >= tw + 28) || !cJSON_IsString(text) || !style || !label_style || !fill_style) return 0;
  // A checkbox's corners are 7 points round, but never past half its side, where a panel's
  // radius ends.
  double radius = toggle ? t / 2 : std::fmin(7, t / 2);
  cJSON *parts = cJSON_CreateArray();
  bool ok = add(parts, part("panel", 6, (h - t) / 2, tw, t, radius, style));
  // The mark sits 4 points inside the box on each side: a box of 28 holds a mark of 20.
  double m = t - 8;
  double mark_y = (h - t) / 2 + 4;
  if (ok && toggle) {
    // The box spans 6 to 6 + tw. With t = 28 and tw = 53.2, a checked knob starts at 35.2 and ends
    // at 55.2, 4 points short of the box's end at 59.2; unchecked, it starts at 10.
    ok = add(parts, part("panel", checked ? tw - t + 10 : 10, mark_y, m, m, m / 2, fill_style));
  } else if (ok && checked) {
    cJSON *mark = part("text", 10, mark_y, m, m, m / 2, label_style);
    // Once add succeeds the array owns mark, and the pointer stays usable for setting its text. If
    // add fails, mark is already deleted and the && stops before touching it. An unchecked
    // checkbox gets no mark.
    ok = add(parts, mark) && qu_put_string(mark, "text", "\xE2\x9C\x93");
  }
  cJSON *label = ok ? part("text", tw + 22, 8, w - tw - 28, h - 16, -1, label_style) : nullptr;
  ok = ok && add(parts, label) && qu_put(label, "text", cJSON_Duplicate(text, 1));
  if (!ok) {
    cJSON_Delete(parts);
    return 0;
  }
  return become_group(c, type, w, h, parts);
}

int expand_slider(cJSON *c) {
  double w = num_or(c, "width", 0), h = num_or(c, "height", 0);
  double low = num_or(c, "min", 0), high = num_or(c, "max", 1);
  double value = num_or(c, "value", low), step = num_or(c, "step", 0);
  const cJSON *style = quorl_ui_member(c, "style");
  const cJSON *fill_style = quorl_ui_member(c, "fillStyle");
  const cJSON *label_style = quorl_ui_member(c, "labelStyle");
  // A value outside min to max is refused, not clamped. The step is only range-checked; the value
  // is not rounded to it. Strict high > low keeps the knob's division from dividing by zero, and
  // the minimum size leaves the label at least 14 points high.
  if (!(w >= 60 && h >= 48) || !std::isfinite(low) || !std::isfinite(high) ||
      std::fabs(low) > kSliderValueMax || std::fabs(high) > kSliderValueMax || !(high > low) ||
      !std::isfinite(value) || value < low || value > high || !std::isfinite(step) || step < 0 ||
      step > high - low || !style || !fill_style || !label_style) {
    return 0;
  }
  const char *text = quorl_ui_str(c, "text");
  // Unlike a checkbox or toggle, a slider may go without text; its label then shows just the
  // spaces and the value.
  if (!text) text = "";
  // The extra 48 bytes hold the two spaces, the three-digit number and the terminator. "Volume" at
  // 0.5 becomes "Volume  0.5".
  size_t size = std::strlen(text) + 48;
  char *label_text = static_cast<char *>(std::malloc(size));
  if (!label_text) return 0;
  quorl_snprintf_c(label_text, size, "%s  %.3g", text, value);
  cJSON *parts = cJSON_CreateArray();
  cJSON *label = part("text", 8, 2, w - 16, h - 34, -1, label_style);
  // The track runs from 12 to w - 12, and the 16-point knob is centred on it in both directions.
  // For w = 224 and a value halfway, the knob starts at 200 * 0.5 + 4 = 104, so its centre is at
  // 112, the middle.
  bool ok = add(parts, part("panel", 12, h - 23, w - 24, 6, 3, style)) &&
            add(parts, part("panel", (w - 24) * (value - low) / (high - low) + 4, h - 28, 16, 16,
                            8, fill_style)) &&
            add(parts, label) && qu_put_string(label, "text", label_text);
  std::free(label_text);
  if (!ok) {
    cJSON_Delete(parts);
    return 0;
  }
  if (!become_group(c, "slider", w, h, parts)) return 0;
  // The binding was applied by qu_resolve_bindings before the pose, and a group has no use for it.
  qu_drop(c, "bind");
  return 1;
}

}  // namespace

int qu_resolve_bindings(cJSON *root) {
  cJSON *components = member(root, "components");
  // A missing or wrong component list is not refused here; qu_resolve_pose does that.
  if (!cJSON_IsArray(components)) return 1;
  size_t binders = 0;
  for (const cJSON *c = components->child; c; c = c->next) binders += has(c, "bind") ? 1 : 0;
  if (binders == 0) return 1;
  // Every refused binding refuses the document with the same message, so a target and property
  // bound twice can be found before any binding is applied. Bindings change no name.
  if (!bindings_distinct(components, binders)) return 0;
  QuorlUiLayout names;
  // Only the name lookup is used here, so no size or raster hook is needed.
  int ok = quorl_ui_layout_begin(&names, components, 0, 0, nullptr);
  for (size_t i = 0; ok && i < names.count; i++) {
    cJSON *c = names.components[i];
    // No bindable property is a slider's value or min, so one binding cannot change what another
    // reads and their order does not affect the result.
    if (has(c, "bind")) ok = bind_one(&names, c, i);
  }
  quorl_ui_layout_end(&names);
  return ok;
}

int qu_resolve_pose(cJSON *root, const QuorlUiState *request, QuorlTextRasterHook raster,
                    char *message) {
  const cJSON *version = quorl_ui_member(root, "version");
  cJSON *components = member(root, "components");
  double width = quorl_ui_num(root, "width");
  double height = quorl_ui_num(root, "height");
  // The document's own size must be finite even when the request is about to replace it. This
  // refusal leaves message untouched, so the preset one applies.
  if (!cJSON_IsNumber(version) || version->valuedouble != 1 || !cJSON_IsArray(components) ||
      !std::isfinite(width) || !std::isfinite(height)) {
    return 0;
  }
  if (request->width > 0) width = request->width;
  if (request->height > 0) height = request->height;
  if (!qu_put_number(root, "width", width) || !qu_put_number(root, "height", height)) return 0;

  const cJSON *catalog = quorl_ui_member(root, "styles");
  int index = 0;
  for (cJSON *c = components->child; c; c = c->next, index++) {
    // The first refused component ends the pose, and its message is the one reported.
    if (!pose_component(c, index, request, catalog, message)) return 0;
  }

  // Coming after the components, this lets a component's refusal be reported ahead of a bad
  // document size.
  if (!(width >= 1 && width <= QU_DOCUMENT_SIDE_MAX && height >= 1 &&
        height <= QU_DOCUMENT_SIDE_MAX)) {
    quorl_message_plain(message, QU_RESOLVE_MESSAGE, "the document is %gx%g; 1x1 to %dx%d", width,
                        height, static_cast<int>(QU_DOCUMENT_SIDE_MAX),
                        static_cast<int>(QU_DOCUMENT_SIDE_MAX));
    return 0;
  }

  QuorlUiLayout layout;
  // Layout runs after the states, which may change positions and sizes, and finishes for all
  // components before any is expanded, because the expansions read each component's width and
  // height.
  int ok = quorl_ui_layout_begin(&layout, components, width, height, raster);
  for (size_t i = 0; ok && i < layout.count; i++) {
    if (!quorl_ui_layout(&layout, i)) {
      // The text is copied before quorl_ui_layout_end, and passed through "%s" so that a percent
      // sign in it stays plain text.
      quorl_message_plain(message, QU_RESOLVE_MESSAGE, "%s",
                          layout.message[0] ? layout.message : "a layout could not be resolved");
      ok = 0;
    }
  }
  quorl_ui_layout_end(&layout);
  if (!ok) return 0;

  index = 0;
  for (cJSON *c = components->child; c; c = c->next, index++) {
    const char *type = quorl_ui_str(c, "type");
    bool done = true;
    // Each expansion edits c in place, so the list and c->next stay valid. Other types, groups
    // included, pass through unchanged.
    if (is(type, "component")) {
      done = place_template(root, c, state_name(request, index), raster);
    } else if (is(type, "checkbox") || is(type, "toggle")) {
      done = expand_check(c, type);
    } else if (is(type, "slider")) {
      done = expand_slider(c);
    }
    if (!done) {
      return say_component(message, index, c,
                           "a part could not be prepared (its style, control or slider)");
    }
  }
  // Each placement reads the templates and styles from root, so they can be removed only after the
  // loop.
  qu_drop(root, "templates");
  qu_drop(root, "styles");
  qu_drop(root, "preview");
  return 1;
}
