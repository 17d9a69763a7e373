// Pinned and resizable instances, cursors, closing, widget slots and the readers widget class.
// The lists hold handles; entries of instances released through the scene match nothing (a
// handle is never reused) and are cleared before a new entry is taken.
#include "ui_host/engine_ui_host_pinned.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "ui_host/engine_ui_host_fields_internal.h"
#include "ui_host/engine_ui_host_internal.h"
#include "ui_host/engine_ui_host_pointer.h"
#include "ui_scene/engine_ui_hit.h"
#include "ui_scene/engine_ui_load.h"
#include "ui_scene/engine_ui_order.h"
#include "ui_scene/engine_ui_text.h"

namespace {

// Gives scene instances window behaviour through fixed lists in the host, where handle 0 marks a
// free entry. The resizable list yields the edge flags that both the cursor choice here and a
// press in the pointer code act on, and a pin suppresses those flags. Closing ends what the host
// is doing with an instance, releases it in the scene, then clears its entries and tells the
// attached widget classes. Readers are built as one such class: registering attaches its state on
// first use, a wheel turn looks up the hit instance and component, and closing frees the entries.
constexpr int ARROW = 1;
constexpr int I_BEAM = 2;
constexpr int LEFT_RIGHT = 4;
constexpr int UP_DOWN = 5;
constexpr int DIAGONAL_DOWN = 6;  // top-left to bottom-right
constexpr int DIAGONAL_UP = 7;    // top-right to bottom-left

void prune_pinned(EngineUiHost *host) {
  for (EngineUiHandle &h : host->pinned) {
    if (h != 0 && !engine_ui_exists(host->scene, h)) h = 0;
  }
}

void prune_resizable(EngineUiHost *host) {
  for (EngineUiHostResizable &r : host->resizable) {
    if (r.instance != 0 && !engine_ui_exists(host->scene, r.instance)) r = {};
  }
}

// Instance 0 is refused because free entries also hold 0 and would match. The const_cast lets the
// const minimum query share this lookup with callers that write; a caller holding a const host
// must only read the result.
EngineUiHostResizable *resizable_of(const EngineUiHost *host, EngineUiHandle instance) {
  for (const EngineUiHostResizable &r : host->resizable) {
    if (instance != 0 && r.instance == instance) return const_cast<EngineUiHostResizable *>(&r);
  }
  return nullptr;
}

void drop_resizable(EngineUiHost *host, EngineUiHandle instance) {
  for (EngineUiHostResizable &r : host->resizable) {
    if (r.instance == instance) r = {};
  }
  // Without this a resize under way would outlive its entry until the next move found no minimum.
  if (host->resize_instance == instance) host->resize_instance = 0;
}

// --- Readers -------------------------------------------------------------------------------

struct Reader {
  EngineUiHandle instance;  // 0 = free
  char component[ENGINE_UI_HOST_NAME];
};

struct Readers {
  Reader readers[ENGINE_UI_HOST_READERS];
};

void readers_closed(EngineUiHost *, void *state, EngineUiHandle instance) {
  for (Reader &r : static_cast<Readers *>(state)->readers) {
    // An instance can have several readers, one per component, so the loop goes on after a match.
    if (r.instance == instance) r = {};
  }
}

int readers_wheel(EngineUiHost *host, void *state, EngineUiHandle hit, const char *name,
                  double dy) {
  if (hit == 0 || !name) return 0;
  for (const Reader &r : static_cast<Readers *>(state)->readers) {
    // The component must match too, so a wheel turn over another part of the same instance is left
    // alone. The result is 0 when the paragraph is already at its end, which lets the turn pass on
    // to the next taker.
    if (r.instance == hit && std::strcmp(r.component, name) == 0) {
      return engine_ui_host_scroll_paragraph(host, hit, r.component, dy);
    }
  }
  return 0;
}

// The address of this object is the key its slot is found by, so there must be one instance of it.
// Callers test a callback for null before using it.
const EngineUiHostWidgetClass readers_class = {
    "readers", sizeof(Readers), readers_closed, nullptr, nullptr, nullptr, nullptr, readers_wheel,
};

}  // namespace

// --- Scene and opening ---------------------------------------------------------------------

EngineUi *engine_ui_host_ui(EngineUiHost *host) { return host ? host->scene : nullptr; }

EngineUiHandle engine_ui_host_open(EngineUiHost *host, const char *asset, char *err, double x,
                                   double y) {
  if (!host) return 0;
  EngineUiHandle handle = engine_ui_load(host->scene, asset, err);
  if (handle == 0) return 0;
  if (!engine_ui_place(host->scene, handle, err, x, y)) {
    // The release gets no message buffer, so err keeps the reason the placement failed.
    engine_ui_release(host->scene, handle, nullptr);
    return 0;
  }
  return handle;
}

// --- Pinned and resizable ------------------------------------------------------------------

int engine_ui_host_pin(EngineUiHost *host, EngineUiHandle instance, int pinned) {
  if (!host || instance == 0) return 0;
  if (!pinned) {
    for (EngineUiHandle &h : host->pinned) {
      if (h == instance) h = 0;
    }
    return 1;
  }
  // Checked before looking for room, so pinning twice adds no duplicate and still succeeds when
  // the list is full.
  if (engine_ui_host_is_pinned(host, instance)) return 1;
  prune_pinned(host);
  for (EngineUiHandle &h : host->pinned) {
    if (h == 0) {
      h = instance;
      return 1;
    }
  }
  return 0;
}

int engine_ui_host_is_pinned(const EngineUiHost *host, EngineUiHandle instance) {
  // Free entries hold 0, so instance 0 would otherwise count as pinned whenever the list has room.
  if (!host || instance == 0) return 0;
  for (EngineUiHandle h : host->pinned) {
    if (h == instance) return 1;
  }
  return 0;
}

void engine_ui_host_resizable(EngineUiHost *host, EngineUiHandle instance, double min_width,
                              double min_height) {
  if (!host || instance == 0) return;
  // The negated form makes a NaN minimum count as not positive.
  if (!(min_width > 0) && !(min_height > 0)) {
    drop_resizable(host, instance);
    return;
  }
  // One positive minimum is enough: 200 and 0 are stored as 200 by 40.
  double w = min_width > 0 ? min_width : ENGINE_UI_HOST_MIN_SIDE;
  double h = min_height > 0 ? min_height : ENGINE_UI_HOST_MIN_SIDE;
  // An existing entry is updated in place, which works on a full list and keeps an instance from
  // being listed twice.
  EngineUiHostResizable *entry = resizable_of(host, instance);
  if (!entry) {
    prune_resizable(host);
    for (EngineUiHostResizable &r : host->resizable) {
      if (r.instance == 0) {
        entry = &r;
        break;
      }
    }
    if (!entry) return;
  }
  entry->instance = instance;
  entry->min_width = w;
  entry->min_height = h;
}

int engine_ui_host_resize_minimum(const EngineUiHost *host, EngineUiHandle instance,
                                  double *min_width, double *min_height) {
  // Also serves as the test for being resizable: a resize drag stops when this returns 0. Either
  // output pointer may be null.
  const EngineUiHostResizable *entry = host ? resizable_of(host, instance) : nullptr;
  if (!entry) return 0;
  if (min_width) *min_width = entry->min_width;
  if (min_height) *min_height = entry->min_height;
  return 1;
}

int engine_ui_host_edges_at(EngineUiHost *host, EngineUiHandle instance, double bounds[4],
                            double x, double y) {
  // A pinned instance keeps its resizable entry, so unpinning brings its edges back.
  if (!host || !resizable_of(host, instance) || engine_ui_host_is_pinned(host, instance)) return 0;
  double bx, by, bw, bh;
  if (!engine_ui_bounds(host->scene, instance, &bx, &by, &bw, &bh) || !(bw > 0) || !(bh > 0)) {
    return 0;
  }
  if (bounds) {
    bounds[0] = bx;
    bounds[1] = by;
    bounds[2] = bw;
    bounds[3] = bh;
  }
  const double band = ENGINE_UI_HOST_EDGE_BAND;
  int flags = 0;
  // With bounds 100, 50, 300, 200 the point 104, 246 gives left (104 <= 106) and bottom (246 >=
  // 244), so 9. The tests have no outer limit, so callers pass a point that already hit the
  // instance. On one narrower than 12 points, left and right can both be set.
  if (x <= bx + band) flags |= ENGINE_UI_HOST_EDGE_LEFT;
  if (x >= bx + bw - band) flags |= ENGINE_UI_HOST_EDGE_RIGHT;
  if (y <= by + band) flags |= ENGINE_UI_HOST_EDGE_TOP;
  if (y >= by + bh - band) flags |= ENGINE_UI_HOST_EDGE_BOTTOM;
  return flags;
}

// --- Cursor --------------------------------------------------------------------------------

int engine_ui_host_cursor(EngineUiHost *host, double x, double y) {
  if (!host) return ARROW;
  char name[ENGINE_UI_HOST_NAME] = "";
  EngineUiHandle hit = engine_ui_hit_name(host->scene, name, x, y);
  if (hit == 0) return ARROW;
  // A field is tested first, as in a press, so one that reaches into the edge band shows the
  // I-beam and takes the click.
  if (engine_ui_host_field_of(host, hit)) return I_BEAM;
  int named = engine_ui_hit_cursor(host->scene, x, y);
  if (named > 0) return named;
  // The hit may be a child, while resizing acts on its root; a press picks its target the same
  // way.
  EngineUiHandle root = engine_ui_root(host->scene, hit);
  int edges = engine_ui_host_edges_at(host, root ? root : hit, nullptr, x, y);
  const int lt = ENGINE_UI_HOST_EDGE_LEFT | ENGINE_UI_HOST_EDGE_TOP;
  const int rb = ENGINE_UI_HOST_EDGE_RIGHT | ENGINE_UI_HOST_EDGE_BOTTOM;
  const int rt = ENGINE_UI_HOST_EDGE_RIGHT | ENGINE_UI_HOST_EDGE_TOP;
  const int lb = ENGINE_UI_HOST_EDGE_LEFT | ENGINE_UI_HOST_EDGE_BOTTOM;
  if (edges == 0) return ARROW;
  if (edges == lt || edges == rb) return DIAGONAL_DOWN;
  if (edges == rt || edges == lb) return DIAGONAL_UP;
  // Exact corners are gone by now, so what is left is a single side or opposite sides of a small
  // instance.
  if (edges & (ENGINE_UI_HOST_EDGE_LEFT | ENGINE_UI_HOST_EDGE_RIGHT)) return LEFT_RIGHT;
  return UP_DOWN;
}

// --- Closing -------------------------------------------------------------------------------

int engine_ui_host_close(EngineUiHost *host, EngineUiHandle instance, char *err) {
  if (!host) return 0;
  // These steps come before the release, while the handle still exists in the scene.
  if (instance != 0 && host->focused == instance) engine_ui_host_focus(host, 0);
  if (instance != 0 && host->dragged == instance) host->dragged = 0;
  if (instance != 0) drop_resizable(host, instance);
  // A refused release returns here, so the instance keeps its pin, glass and readers.
  if (!engine_ui_release(host->scene, instance, err)) return 0;
  engine_ui_host_prune_fields(host);
  for (EngineUiHandle &h : host->pinned) {
    if (h == instance) h = 0;
  }
  for (EngineUiGlass &slot : host->glass) {
    if (slot.handle != instance) continue;
    slot = {};
    // Must follow the reset, which leaves index at 0.
    slot.index = -1;
    host->blur_key = 0;
  }
  for (EngineUiHostWidget &w : host->widgets) {
    // Each class hears of the closing, whether or not it knew the instance, so a callback has to
    // compare handles itself.
    if (w.widget_class && w.widget_class->closed) w.widget_class->closed(host, w.state, instance);
  }
  return 1;
}

// --- Widgets and readers -------------------------------------------------------------------

void *engine_ui_host_widget(EngineUiHost *host, const EngineUiHostWidgetClass *widget_class) {
  // A size of 0 is refused because calloc may then return null or a pointer that cannot be used.
  if (!host || !widget_class || widget_class->state_size == 0) return nullptr;
  // The whole table is searched for the class before a free slot is taken; otherwise a gap ahead
  // of its slot would give the class a second state.
  for (EngineUiHostWidget &w : host->widgets) {
    if (w.widget_class == widget_class) return w.state;
  }
  for (EngineUiHostWidget &w : host->widgets) {
    if (w.widget_class) continue;
    void *state = calloc(1, widget_class->state_size);
    if (!state) return nullptr;
    // The slot is filled only after the allocation succeeded, so a failure leaves it free. The
    // slot keeps the state, and callers must not free the pointer they get.
    w.widget_class = widget_class;
    w.state = state;
    return state;
  }
  return nullptr;
}

int engine_ui_host_reader(EngineUiHost *host, EngineUiHandle instance, const char *component,
                          char *err) {
  if (!host) return quorl_message_fail(err, "%s", "a reader needs a UI host");
  // A name that does not fit with its terminator is refused, since a cut one would never match the
  // hit name in the wheel callback.
  if (!component || !component[0] || std::strlen(component) >= ENGINE_UI_HOST_NAME) {
    return quorl_message_fail(err, "%s", "a reader needs a text component name");
  }
  Readers *readers = static_cast<Readers *>(engine_ui_host_widget(host, &readers_class));
  if (!readers) return quorl_message_fail(err, "%s", "out of memory");
  for (Reader &r : readers->readers) {
    if (r.instance != 0 && !engine_ui_exists(host->scene, r.instance)) r = {};
  }
  // Runs before an entry is taken, so a component the scene refuses never occupies one. It also
  // resets the scroll when the reader is already registered.
  if (!engine_ui_scroll_text(host->scene, instance, component, err, 0)) return 0;
  Reader *free_reader = nullptr;
  for (Reader &r : readers->readers) {
    if (r.instance == instance && std::strcmp(r.component, component) == 0) return 1;
    // The first gap is only remembered, because the same reader may sit further on: with entry 0
    // free and the reader in entry 5, the call returns 1 and adds nothing.
    if (!free_reader && r.instance == 0) free_reader = &r;
  }
  if (!free_reader) return quorl_message_fail(err, "%s", "reader capacity");
  free_reader->instance = instance;
  std::snprintf(free_reader->component, sizeof free_reader->component, "%s", component);
  return 1;
}
