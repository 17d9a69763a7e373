// Host fields: slots of text models bound to text components, their refresh into the scene,
// focus with the "focused" state, pruning, and the input sink that edits the focused field.
#include "ui_host/engine_ui_host_fields.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "ui_host/engine_ui_host_fields_internal.h"
#include "ui_scene/engine_ui_load.h"
#include "ui_scene/engine_ui_order.h"
#include "ui_scene/engine_ui_palette.h"
#include "ui_scene/engine_ui_poses.h"
#include "ui_scene/engine_ui_text.h"

namespace {

// The alpha of a placeholder standing in for an empty value. A value, or the single space shown
// when there is no placeholder, is drawn at 1.0.
constexpr double PLACEHOLDER_ALPHA = 0.5;

// The handle itself, widened to a pointer that is never dereferenced here. Handle 0 becomes null,
// the same token pruning passes when the keys belong to no field.
void *token_of(EngineUiHandle instance) {
  return reinterpret_cast<void *>(static_cast<intptr_t>(instance));
}

// Bytes, not characters. The edit paths compare it before and after, so replacing "a" with "b" (1
// and 1) does not reach the changed callback.
size_t value_length(const EngineUiHostField *f) { return std::strlen(quorl_textfield_value(f->model)); }

// The component's ink; a component that cannot be posed keeps its own. Setting a pose finds its
// component in the resolved document again, so an unchanged alpha is left alone.
void set_alpha(EngineUiHost *h, const EngineUiHostField *f, double alpha) {
  double pose[6];
  // The exact comparison holds because only 0.5 and 1.0 are set from here, and both are exact in
  // binary.
  if (engine_ui_part_pose(h->scene, f->instance, f->component, pose) && pose[5] == alpha) return;
  engine_ui_part(h->scene, f->instance, f->component, "alpha", nullptr, alpha);
}

// The scroll that keeps the caret box (top, height) inside the visible part of the paragraph.
double follow_caret(const double box[7]) {
  double caret_top = box[3], caret_height = box[2], content = box[4], visible = box[5];
  double scroll = box[6];
  double s = scroll;
  // The caret above the visible part becomes its first row; below it, its last. With scroll 100,
  // visible 100, caret top 190 and height 20, the caret ends at 210, past 200, so the scroll
  // becomes 110.
  if (caret_top < scroll) {
    s = caret_top;
  } else if (caret_top + caret_height > scroll + visible) {
    s = caret_top + caret_height - visible;
  }
  // Content shorter than the visible part gives a range of 0. In the example above, content of 205
  // allows at most 105, so 110 is cut to 105.
  double most = content > visible ? content - visible : 0;
  if (s > most) s = most;
  if (s < 0) s = 0;
  return s;
}

// The focused area's scroll follows its caret; any failure leaves it where it is.
void scroll_to_caret(EngineUiHost *h, const EngineUiHostField *f, const QuorlTextfieldView &view) {
  char *doc = engine_ui_resolved(h->scene, f->instance);
  if (!doc) return;
  double box[7];
  char err[QUORL_MESSAGE_SIZE];
  // A negative caret is measured as 0; cast straight to size_t it would turn into a huge offset.
  int ok = h->config.paragraph_measure(doc, std::strlen(doc), f->component, view.text,
                                       static_cast<size_t>(view.view.caret < 0 ? 0 : view.view.caret),
                                       box, err);
  // The resolved document is a copy this function must free. The box holds only numbers, so it
  // outlives the document.
  std::free(doc);
  if (!ok) return;
  double s = follow_caret(box);
  if (s != box[6]) engine_ui_scroll_text(h->scene, f->instance, f->component, err, s);
}

// Binds an instance to a slot for both one-line fields and areas. Binding the same instance again
// reuses its slot and model, so capacity counts only for a new one. Each step that can fail comes
// before the slot is written, so a failure leaves the slot as it was, though the component may
// already show the trial text.
int make_field(EngineUiHost *h, EngineUiHandle instance, const char *component,
               const char *placeholder, int secure, int multiline, size_t capacity, char *err) {
  if (!h) return 0;
  // The length must stay below the limit, not reach it, because the terminating zero is copied
  // with the name further down.
  if (!component || !component[0] || std::strlen(component) >= ENGINE_UI_HOST_NAME)
    return quorl_message_fail(err, "a field needs a text component name");
  // Slots of instances that are gone are emptied first, so the search below can hand them out
  // again.
  engine_ui_host_prune_fields(h);
  EngineUiHostField *f = engine_ui_host_field_of(h, instance);
  bool fresh = f == nullptr;
  // A slot without a model is free. An instance that already has a slot skips this search.
  for (int i = 0; !f && i < ENGINE_UI_HOST_FIELDS; i++)
    if (!h->fields[i].model) f = &h->fields[i];
  if (!f) return quorl_message_fail(err, "field capacity");
  // The first text proves that the component takes text; the refresh below replaces it.
  const char *value = fresh ? "" : quorl_textfield_value(f->model);
  bool has_placeholder = placeholder && placeholder[0];
  // A secure field's value is not used as the trial text: the placeholder or a space goes to the
  // scene instead.
  const char *first = (secure || !value[0]) ? (has_placeholder ? placeholder : " ") : value;
  if (!engine_ui_text(h->scene, instance, component, first, err)) return 0;
  char *copy = nullptr;
  if (has_placeholder) {
    // Copied before the old placeholder is freed, so a caller may even pass the text the slot
    // holds now.
    copy = strdup(placeholder);
    if (!copy) return quorl_message_fail(err, "out of memory");
  }
  if (fresh) {
    f->model = quorl_textfield_create(capacity);
    if (!f->model) {
      std::free(copy);
      return quorl_message_fail(err, "out of memory");
    }
  }
  f->instance = instance;
  engine_ui_mark_field(h->scene, instance, 1);
  std::memcpy(f->component, component, std::strlen(component) + 1);
  std::free(f->placeholder);
  f->placeholder = copy;
  f->multiline = multiline ? 1 : 0;
  f->preferred_x = NAN;
  quorl_textfield_set_multiline(f->model, multiline);
  // An area is never secure, whatever the caller asked for.
  quorl_textfield_set_secure(f->model, secure && !multiline);
  engine_ui_host_field_refresh(h, f);
  return 1;
}

// Resetting the whole slot also drops its model pointer, which is what marks it as free. Focus and
// drag are not cleared here; pruning does that before calling.
void field_free(EngineUiHostField *f) {
  quorl_textfield_free(f->model);
  std::free(f->placeholder);
  *f = EngineUiHostField{};
}

// Applies text to the field as a commit; the changed callback hears of a new byte length.
int commit_into(EngineUiHost *h, EngineUiHostField *f, const char *text, size_t length) {
  // NAN means that no x is remembered, so the next vertical move starts from the caret's own x.
  f->preferred_x = NAN;
  size_t before = value_length(f);
  if (!quorl_textfield_commit(f->model, text, length)) return 0;
  engine_ui_host_field_refresh(h, f);
  // Told after the refresh, when the scene has already been handed the new value. The slot is not
  // read again after the call.
  if (value_length(f) != before && h->config.changed) h->config.changed(h->config.user, h, f->instance);
  return 1;
}

// The focused field after checking that the scene still lets it have the keys (blurring it when
// not); null when no field has them.
EngineUiHostField *keyed_field(EngineUiHost *h) {
  if (h->focused && !engine_ui_field_has_keys(h->scene, h->focused)) engine_ui_host_focus(h, 0);
  return h->focused ? engine_ui_host_field_of(h, h->focused) : nullptr;
}

void tell_command(EngineUiHost *h, EngineUiHandle instance, const char *name) {
  if (h->config.command) h->config.command(h->config.user, h, instance, name);
}

// "move.up", "move.down", "select.up", "select.down" in an area with both layout hooks: the caret
// goes to the line above or below at the preferred x. 0 when the caret box cannot be measured
// (the command then goes on as any other).
int vertical_move(EngineUiHost *h, EngineUiHostField *f, bool up, bool select) {
  QuorlTextfieldView view;
  quorl_textfield_view(f->model, &view);
  char *doc = engine_ui_resolved(h->scene, f->instance);
  if (!doc) return 0;
  size_t doc_length = std::strlen(doc);
  char err[QUORL_MESSAGE_SIZE];
  double box[7];
  size_t caret = static_cast<size_t>(view.view.caret < 0 ? 0 : view.view.caret);
  if (!h->config.paragraph_measure(doc, doc_length, f->component, view.text, caret, box, err)) {
    std::free(doc);
    return 0;
  }
  // The first of a run of vertical moves takes the caret's x and later ones keep it. From x 120,
  // passing through a line that ends at 40, the caret aims for 120 again on the line after.
  double px = std::isnan(f->preferred_x) ? box[0] : f->preferred_x;
  double caret_y = box[1], caret_height = box[2], caret_top = box[3], content = box[4];
  int target = -1;
  if (up) {
    // Less than half a caret height above the caret means it is on the first line, so moving up
    // goes to the start of the text.
    if (caret_top < 0.5 * caret_height) {
      target = 0;
    } else {
      int at = 0;
      // Aims half a caret height above the caret box, inside the line above: with y 40 and height
      // 20 that is y 30. If the hook fails, target stays -1 and the caret stays put, yet the
      // command counts as handled.
      if (h->config.caret_at_point(doc, doc_length, f->component, view.text, &at, err, px,
                                   caret_y - 0.5 * caret_height))
        target = at;
    }
  } else {
    // The same test for the last line. With content 60 and height 20, a caret top of 40 gives 60 >
    // 50 and goes to the end of the text; a top of 20 gives 40 and looks for a line below.
    if (caret_top + caret_height > content - 0.5 * caret_height) {
      target = static_cast<int>(std::strlen(view.text));
    } else {
      int at = 0;
      // One and a half heights from the caret's top is the middle of an equally tall next line: y
      // 40 and height 20 give 70.
      if (h->config.caret_at_point(doc, doc_length, f->component, view.text, &at, err, px,
                                   caret_y + 1.5 * caret_height))
        target = at;
    }
  }
  std::free(doc);
  if (target >= 0) {
    int moved = select ? quorl_textfield_select_to(f->model, target) : quorl_textfield_caret_at(f->model, target);
    if (moved) engine_ui_host_field_refresh(h, f);
  }
  // Stored even when the caret did not move, so a run of moves keeps its column at either end of
  // the text.
  f->preferred_x = px;
  return 1;
}

int sink_commit(void *user, const char *text, size_t length) {
  EngineUiHost *h = static_cast<EngineUiHost *>(user);
  EngineUiHostField *f = keyed_field(h);
  return f ? commit_into(h, f, text, length) : 0;
}

// A composition only redraws the field; the changed callback is not called from here.
void sink_compose(void *user, const char *text, size_t length, int caret) {
  EngineUiHost *h = static_cast<EngineUiHost *>(user);
  EngineUiHostField *f = keyed_field(h);
  if (f && quorl_textfield_compose(f->model, text, length, caret)) engine_ui_host_field_refresh(h, f);
}

// Answers the bounds of the whole focused instance, in view points. It returns 0 and leaves rect
// alone when nothing is focused or the scene has no bounds for it.
int sink_caret(void *user, double rect[4]) {
  EngineUiHost *h = static_cast<EngineUiHost *>(user);
  if (!h->focused) return 0;
  double x, y, width, height;
  if (!engine_ui_bounds(h->scene, h->focused, &x, &y, &width, &height)) return 0;
  // Scene points become view points. With scale 2 and view x 10, a box at x 30 and width 100
  // becomes x 70 and width 200.
  if (h->view_set) {
    x = h->view_x + x * h->view_scale;
    y = h->view_y + y * h->view_scale;
    width *= h->view_scale;
    height *= h->view_scale;
  }
  rect[0] = x;
  rect[1] = y;
  rect[2] = width;
  rect[3] = height;
  return 1;
}

// Commands are tried in a fixed order: dismissal, no focused field, vertical moves in an area, a
// line commit kept from the model, then the model itself. What the model refuses goes to the
// application.
void sink_command(void *user, const char *name) {
  EngineUiHost *h = static_cast<EngineUiHost *>(user);
  if (std::strcmp(name, "focus.dismiss") == 0) {
    engine_ui_host_focus(h, 0);
    return;
  }
  EngineUiHostField *f = keyed_field(h);
  if (!f) {
    tell_command(h, h->focused, name);
    return;
  }
  bool up = std::strcmp(name, "move.up") == 0 || std::strcmp(name, "select.up") == 0;
  bool down = std::strcmp(name, "move.down") == 0 || std::strcmp(name, "select.down") == 0;
  // Needs both layout hooks and no open composition. When the move cannot be measured, the command
  // carries on to the model below.
  if (f->multiline && (up || down) && h->config.caret_at_point && h->config.paragraph_measure &&
      !quorl_textfield_composing(f->model) &&
      vertical_move(h, f, up, std::strncmp(name, "select.", 7) == 0))
    return;
  // Commands that get this far, such as a sideways move, end the run of vertical moves and its
  // remembered x.
  f->preferred_x = NAN;
  // An area made without breaks hands its line commit to the application; one with breaks lets the
  // model try it first.
  if (f->multiline && !f->breaks && std::strcmp(name, "commit.line") == 0) {
    tell_command(h, f->instance, name);
    return;
  }
  size_t before = value_length(f);
  if (!quorl_textfield_command(f->model, name)) {
    tell_command(h, f->instance, name);
    return;
  }
  engine_ui_host_field_refresh(h, f);
  if (value_length(f) != before && h->config.changed) h->config.changed(h->config.user, h, f->instance);
}

}  // namespace

// The pointer leads into the host's own slot array, so it stays meaningful only until the slot is
// pruned and perhaps given to another instance.
EngineUiHostField *engine_ui_host_field_of(EngineUiHost *host, EngineUiHandle instance) {
  if (!host || instance == 0) return nullptr;
  for (EngineUiHostField &f : host->fields)
    if (f.model && f.instance == instance) return &f;
  return nullptr;
}

void engine_ui_host_field_refresh(EngineUiHost *host, EngineUiHostField *field) {
  EngineUiHost *h = host;
  EngineUiHostField *f = field;
  QuorlTextfieldView view;
  quorl_textfield_view(f->model, &view);
  char err[QUORL_MESSAGE_SIZE];
  // The focused field gets the edit view, with its caret, at full ink. If the scene refuses that
  // view, the field falls through to the plain text path below.
  if (h->focused == f->instance) {
    set_alpha(h, f, 1.0);
    if (engine_ui_edit_view(h->scene, f->instance, f->component, view.text, &view.view, err)) {
      if (f->multiline && h->config.paragraph_measure) scroll_to_caret(h, f, view);
      return;
    }
  }
  const char *text = view.text;
  double alpha = 1.0;
  if (!text[0]) {
    if (f->placeholder) {
      text = f->placeholder;
      alpha = PLACEHOLDER_ALPHA;
    } else {
      text = " ";
    }
  }
  set_alpha(h, f, alpha);
  if (!engine_ui_text(h->scene, f->instance, f->component, text, err)) {
    std::fprintf(stderr, "[quorl-ui-host] field %lld: %s\n", static_cast<long long>(f->instance), err);
    return;
  }
  // An emptied area goes back to the top; otherwise the placeholder would be shown at the scroll
  // of the text that was there.
  if (f->multiline && !view.text[0]) engine_ui_scroll_text(h->scene, f->instance, f->component, err, 0);
}

int engine_ui_host_field(EngineUiHost *host, EngineUiHandle instance, const char *component,
                         const char *placeholder, int secure, char *err) {
  return make_field(host, instance, component, placeholder, secure, 0, ENGINE_UI_HOST_FIELD_CAPACITY, err);
}

int engine_ui_host_area(EngineUiHost *host, EngineUiHandle instance, const char *component,
                        const char *placeholder, size_t capacity, int breaks, char *err) {
  if (capacity == 0) capacity = ENGINE_UI_HOST_AREA_CAPACITY;
  if (!make_field(host, instance, component, placeholder, 0, 1, capacity, err)) return 0;
  // Set after binding because make_field leaves it alone, so binding an area again replaces the
  // earlier choice.
  engine_ui_host_field_of(host, instance)->breaks = breaks ? 1 : 0;
  return 1;
}

const char *engine_ui_host_value(EngineUiHost *host, EngineUiHandle instance) {
  EngineUiHostField *f = engine_ui_host_field_of(host, instance);
  return f ? quorl_textfield_value(f->model) : nullptr;
}

// A value set by the application is shown at once but not reported through the changed callback.
int engine_ui_host_set_value(EngineUiHost *host, EngineUiHandle instance, const char *text) {
  EngineUiHostField *f = engine_ui_host_field_of(host, instance);
  if (!f || !quorl_textfield_set(f->model, text)) return 0;
  engine_ui_host_field_refresh(host, f);
  return 1;
}

int32_t engine_ui_host_caret(EngineUiHost *host, EngineUiHandle instance) {
  EngineUiHostField *f = engine_ui_host_field_of(host, instance);
  return f ? static_cast<int32_t>(quorl_textfield_caret(f->model)) : -1;
}

// Returns a malloc copy that the caller frees. Null when there is no field, no selection, no
// memory, an open composition or a secure field, whose text is not handed out.
char *engine_ui_host_selected_text(EngineUiHost *host, EngineUiHandle instance) {
  EngineUiHostField *f = engine_ui_host_field_of(host, instance);
  if (!f || quorl_textfield_secure(f->model) || quorl_textfield_composing(f->model)) return nullptr;
  size_t start, end;
  if (!quorl_textfield_selection(f->model, &start, &end)) return nullptr;
  char *copy = static_cast<char *>(std::malloc(end - start + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, quorl_textfield_value(f->model) + start, end - start);
  copy[end - start] = '\0';
  return copy;
}

// Takes the same path as typed text, so changed is told of a new length. A paste during a
// composition is refused.
int engine_ui_host_paste(EngineUiHost *host, const char *text) {
  if (!host || !text || !text[0]) return 0;
  EngineUiHostField *f = keyed_field(host);
  if (!f || quorl_textfield_composing(f->model)) return 0;
  return commit_into(host, f, text, std::strlen(text));
}

// An instance without a field counts as 0, so focusing it blurs the current one. Focusing the
// field that already has the keys does nothing.
void engine_ui_host_focus(EngineUiHost *host, EngineUiHandle instance) {
  EngineUiHost *h = host;
  if (!h) return;
  engine_ui_host_prune_fields(h);
  EngineUiHandle next = engine_ui_host_field_of(h, instance) ? instance : 0;
  if (next == h->focused) return;
  // Told while the old field still has the keys, so an open composition ends in it.
  if (h->input) quorl_input_focus(h->input, token_of(next));
  // Read only after the input call, because that call can commit through the sink, and the sink
  // may itself blur the field.
  EngineUiHandle old = h->focused;
  if (old == next) return;  // a blur inside that call did the work already
  // Set before either refresh, since a refresh compares it with the instance to choose between
  // edit view and plain text.
  h->focused = next;
  char err[QUORL_MESSAGE_SIZE];
  if (EngineUiHostField *f = engine_ui_host_field_of(h, old)) {
    const char *state = engine_ui_state_name(h->scene, old);
    // The old state comes back only if focusing set "focused" and it is still in place; a state
    // chosen by someone else in the meantime is kept.
    if (f->focused_state_set && state && std::strcmp(state, "focused") == 0)
      engine_ui_state(h->scene, old, f->prior_state, err);
    f->focused_state_set = 0;
    engine_ui_host_field_refresh(h, f);
  }
  if (EngineUiHostField *f = engine_ui_host_field_of(h, next)) {
    const char *state = engine_ui_state_name(h->scene, next);
    if (!state) state = "normal";
    std::snprintf(f->prior_state, sizeof f->prior_state, "%s", state);
    // A component already in "focused" is not marked, so the later blur leaves its state alone.
    if (std::strcmp(f->prior_state, "focused") != 0 && engine_ui_state(h->scene, next, "focused", err))
      f->focused_state_set = 1;
    engine_ui_host_field_refresh(h, f);
  }
}

EngineUiHandle engine_ui_host_focused(const EngineUiHost *host) { return host ? host->focused : 0; }

QuorlInputSink engine_ui_host_input_sink(EngineUiHost *host) {
  return QuorlInputSink{host, sink_commit, sink_compose, sink_command, sink_caret};
}

// A newly attached input learns the current focus at once, null token included. Passing null
// detaches it.
void engine_ui_host_set_input(EngineUiHost *host, QuorlInput *input) {
  if (!host) return;
  host->input = input;
  if (input) quorl_input_focus(input, token_of(host->focused));
}

void engine_ui_host_prune_fields(EngineUiHost *host) {
  if (!host) return;
  for (EngineUiHostField &f : host->fields) {
    if (!f.model || engine_ui_exists(host->scene, f.instance)) continue;
    if (host->focused == f.instance) {
      // Cleared before the input is told, so a sink call made during that call finds no focused
      // field instead of the vanished one.
      host->focused = 0;  // no state to restore: the instance is gone
      if (host->input) quorl_input_focus(host->input, nullptr);
    }
    if (host->dragged == f.instance) host->dragged = 0;
    // Last, because the focus and drag checks above still need the slot's instance.
    field_free(&f);
  }
}
