// The route table and the routers, and the UI host's side of routing: its hand, the hover
// cursor, the link press state machine and the list of opened links.
#include "ui_host/engine_ui_host_route.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/quorl_message.h"
#include "platform/linux/quorl_host.h"
#include "platform/quorl_input.h"
#include "ui_host/engine_ui_host.h"
#include "ui_host/engine_ui_host_fields.h"
#include "ui_host/engine_ui_host_internal.h"
#include "ui_host/engine_ui_host_pinned.h"
#include "ui_host/engine_ui_host_pointer.h"
#include "ui_scene/engine_ui_links.h"
#include "ui_scene/engine_ui_motion.h"

namespace {

// Turns host callbacks into EngineUiEvent records, looks up the window's entry in this table and
// offers the record to the entry's filter, then to the hand. For a UI host the hand is
// attached_event, which updates the hover cursor and passes the event to engine_ui_host_event for
// drawing, scrolling or pressing. Link clicks run beside that path, ahead of the filter. A handler
// may clear or replace an entry while an event is in flight, so code that needs the entry after a
// hand-off looks it up again by window id. engine_ui_attach has to come before events can reach a
// window.
EngineUiRoute routes[ENGINE_UI_ROUTES];

// The platform opener's own checks: "https://", "http://" or "mailto:", 8..4096 bytes, no byte
// at or below space, no DEL and none of " < > \ `.
constexpr size_t URL_MIN = 8;
constexpr size_t URL_MAX = 4096;

int url_openable(const char *url) {
  size_t n = std::strlen(url);
  if (n < URL_MIN || n > URL_MAX) return 0;
  if (std::strncmp(url, "https://", 8) != 0 && std::strncmp(url, "http://", 7) != 0 &&
      std::strncmp(url, "mailto:", 7) != 0)
    return 0;
  for (size_t i = 0; i < n; i++) {
    // Unsigned, so UTF-8 bytes from 0x80 up compare as large values; as negative chars they would
    // fall under the b <= 32 test and be refused.
    unsigned char b = static_cast<unsigned char>(url[i]);
    if (b <= 32 || b == 127 || std::strchr("\"<>\\`", b)) return 0;
  }
  return 1;
}

// Returns 0 when the clock cannot be read. route_frame stores that as "no previous frame", so the
// following frame reports dt 0. Being wall time it may also jump backwards, which route_frame
// checks for.
double wall_seconds() {
  timespec ts;
  if (timespec_get(&ts, TIME_UTC) != TIME_UTC) return 0;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

int route_event(uint64_t window, EngineUiEvent *event) {
  EngineUiRoute *route = engine_ui_route_of(window);
  return route ? engine_ui_route_hand(route, event) : 0;
}

void route_frame(void *user, QuorlHost *host, uint64_t window) {
  (void)user;
  EngineUiRoute *route = engine_ui_route_of(window);
  if (!route) return;
  // Filled before the size query and the frame request below, which both need a host.
  if (!route->host) route->host = host;
  EngineUiEvent event = {};
  event.kind = ENGINE_UI_EVENT_FRAME;
  // These defaults stand when the size query fails: the frame then goes out as 0 by 0 points at
  // scale 1.
  event.scale = 1.0;
  double width = 0, height = 0, scale = 1.0;
  if (quorl_host_window_size(route->host, window, &width, &height, &scale)) {
    event.width = width;
    event.height = height;
    event.scale = scale;
  }
  double now = wall_seconds();
  double dt = 0;
  // A first frame or a clock that stood still or went back leaves dt at 0. From 100.000 to 100.016
  // gives 0.016; a pause up to 103 gives 3, which the next line holds to 0.1 so animation does not
  // leap.
  if (route->last_frame_time > 0 && now > route->last_frame_time) dt = now - route->last_frame_time;
  if (dt > ENGINE_UI_FRAME_DT_MAX) dt = ENGINE_UI_FRAME_DT_MAX;
  event.dt = dt;
  // Stored before the hand-off, because afterwards this entry may be free or belong to another
  // window.
  route->last_frame_time = now;
  engine_ui_route_hand(route, &event);
  // A handler may have detached the window.
  route = engine_ui_route_of(window);
  if (!route || !route->scene) return;
  // The scene is asked after the handler ran, so changes made while handling this frame count.
  // Separate variables keep || from skipping a call.
  int wanted = engine_ui_frame_wanted(route->scene);  // clears the wish: always asked
  int moving = engine_ui_moving(route->scene);
  int ends = engine_ui_motion_ends(route->scene, 0);
  // When none of the three is set, no further frame is requested here, and the redraw loop rests
  // until something else asks for one.
  if (wanted || moving || ends) quorl_host_request_frame(route->host, window);
}

// Declared early because route_pointer compares a route's hand with this function; a match proves
// that hand_user is an EngineUiHost and makes its cast valid.
int attached_event(void *user, EngineUiEvent *event);

void route_pointer(void *user, uint64_t window, int phase, unsigned bits, double x, double y) {
  (void)user;
  EngineUiRoute *route = engine_ui_route_of(window);
  if (!route) return;
  if (route->hand == attached_event) {
    // Before the filter: a link opens whether or not the filter takes the press and release.
    const char *link =
        engine_ui_host_link_press(static_cast<EngineUiHost *>(route->hand_user), phase, x, y);
    // The link points into the UI host's last_click buffer and is used at once. The pointer event
    // still goes through the route below, whether or not a link was opened.
    if (link && route->host) quorl_host_open_url(route->host, link);
  }
  EngineUiEvent event = {};
  event.kind = ENGINE_UI_EVENT_POINTER;
  event.phase = phase;
  event.bits = static_cast<int32_t>(bits);
  event.x = x;
  event.y = y;
  route_event(window, &event);
}

void route_scroll(void *user, uint64_t window, double x, double y, double dx, double dy) {
  (void)user;
  EngineUiEvent event = {};
  event.kind = ENGINE_UI_EVENT_WHEEL;
  event.x = x;
  event.y = y;
  event.dx = dx;
  event.dy = dy;
  route_event(window, &event);
}

void route_key(void *user, uint64_t window, const char *name, unsigned mods) {
  (void)user;
  EngineUiEvent event = {};
  event.kind = ENGINE_UI_EVENT_KEY;
  event.bits = static_cast<int32_t>(mods);
  // Borrows the caller's string without copying it.
  event.key = name;
  route_event(window, &event);
}

void route_resized(void *user, uint64_t window, double width, double height, double scale) {
  (void)user;
  EngineUiEvent event = {};
  event.kind = ENGINE_UI_EVENT_RESIZED;
  event.width = width;
  event.height = height;
  event.scale = scale;
  route_event(window, &event);
}

void route_closing(void *user, uint64_t window) {
  (void)user;
  if (!engine_ui_route_of(window)) return;
  EngineUiEvent event = {};
  event.kind = ENGINE_UI_EVENT_CLOSING;
  // Sent while the route still exists, so the filter and hand can be found. The detach then uses
  // the callback's own window, even if the filter redirected the event elsewhere.
  route_event(window, &event);
  engine_ui_detach(window);
}

// Runs after the filter, so a move the filter takes leaves the cursor as it was. A hover is still
// passed on, but engine_ui_host_event answers 0 for it.
int attached_event(void *user, EngineUiEvent *event) {
  EngineUiHost *h = static_cast<EngineUiHost *>(user);
  if (event->kind == ENGINE_UI_EVENT_POINTER && event->phase == ENGINE_UI_MOVE) {
    engine_ui_host_hover(h, event->host, event->window, event->x, event->y);
  }
  return engine_ui_host_event(h, event);
}

// engine_ui_host_attach installs this and links_to with the QuorlHost as context, which is what
// makes their casts valid.
int open_with(void *context, const char *url) {
  return quorl_host_open_url(static_cast<QuorlHost *>(context), url);
}

int links_to(void *context, uint64_t window, const QuorlHostLink *links, size_t count) {
  return quorl_host_window_links(static_cast<QuorlHost *>(context), window, links, count);
}

// An empty pressed_link means no link is armed; the release branch tests its first byte.
void forget_press(EngineUiHost *h) { h->pressed_link[0] = '\0'; }

}  // namespace

// --- Routing -------------------------------------------------------------------------------------

QuorlHostApp *engine_ui_route(QuorlHostApp *app) {
  if (!app) return nullptr;
  // A slot the application filled is left alone, so the matching router does not see that kind of
  // event for this record.
  if (!app->frame) app->frame = route_frame;
  if (!app->pointer && !app->input) app->pointer = route_pointer;
  if (!app->wheel) app->wheel = route_scroll;
  if (!app->key) app->key = route_key;
  if (!app->resized) app->resized = route_resized;
  if (!app->closing) app->closing = route_closing;
  return app;
}

int engine_ui_attach(QuorlHost *host, uint64_t window, EngineUiEventHand hand, void *hand_user,
                     EngineUiEventHand filter, void *filter_user) {
  if (window == 0 || !hand) return 0;
  EngineUiRoute *route = engine_ui_route_of(window);
  // The !route test skips the search when the window already has an entry, which is then reused,
  // and otherwise stops it at the first free one.
  for (int i = 0; !route && i < ENGINE_UI_ROUTES; i++)
    if (routes[i].window == 0) route = &routes[i];
  if (!route) return 0;
  *route = EngineUiRoute{window, host, hand, filter, hand_user, filter_user, 0, nullptr};
  return 1;
}

void engine_ui_detach(uint64_t window) {
  EngineUiRoute *route = engine_ui_route_of(window);
  if (route) *route = EngineUiRoute{};
}

EngineUiRoute *engine_ui_route_of(uint64_t window) {
  // Free entries hold window 0, so without this test a lookup of 0 would return a free entry as if
  // it were a route.
  if (window == 0) return nullptr;
  for (EngineUiRoute &route : routes)
    if (route.window == window) return &route;
  return nullptr;
}

// The filter may detach the window, so route is not used after it; the target is looked up from
// event->window. On a redirect the target's own filter is not asked, and the host set here is not
// replaced by the target's.
int engine_ui_route_hand(EngineUiRoute *route, EngineUiEvent *event) {
  if (!route || !event) return 0;
  event->host = route->host;
  event->window = route->window;
  if (route->filter && route->filter(route->filter_user, event)) return 1;
  // A filter that declined may have sent the event on to another window.
  EngineUiRoute *to = engine_ui_route_of(event->window);
  if (!to || !to->hand) return 0;
  return to->hand(to->hand_user, event) ? 1 : 0;
}

int engine_ui_deliver(const EngineUiEvent *event) {
  if (!event) return 0;
  EngineUiRoute *route = engine_ui_route_of(event->window);
  if (!route) return 0;
  // Routing writes host and window and a filter may change more, so the caller's const event is
  // copied. The copy is shallow: key still points to the same string.
  EngineUiEvent copy = *event;
  return engine_ui_route_hand(route, &copy);
}

// --- The UI host as a window's hand ----------------------------------------------------------------

int engine_ui_host_attach(EngineUiHost *ui_host, QuorlHost *host, uint64_t window,
                          EngineUiEventHand filter, void *filter_user) {
  if (!ui_host || !host || window == 0) return 0;
  // Comes first so that a refused route leaves the UI host's opener, linker, motion policy and
  // input unchanged.
  if (!engine_ui_attach(host, window, attached_event, ui_host, filter, filter_user)) return 0;
  engine_ui_host_attached(ui_host, window);
  engine_ui_host_opener(ui_host, open_with, host);
  engine_ui_host_linker(ui_host, links_to, host);
  double pace = 1.0;
  EngineUiMotionMode mode =
      engine_ui_motion_chosen(quorl_host_headless(host), quorl_host_reduce_motion(host), &pace);
  engine_ui_motion_policy(ui_host->scene, static_cast<int>(mode), pace);
  // engine_ui_attach left the scene null, which makes route_frame stop before requesting frames;
  // setting it lets this scene keep its own animation going.
  engine_ui_route_of(window)->scene = ui_host->scene;
  QuorlInputSink sink = engine_ui_host_input_sink(ui_host);
  engine_ui_host_set_input(ui_host, quorl_host_window_input(host, window, &sink));
  return 1;
}

int engine_ui_host_event(EngineUiHost *ui_host, const EngineUiEvent *event) {
  if (!ui_host || !event) return 0;
  EngineUiHost *h = ui_host;
  switch (event->kind) {
    case ENGINE_UI_EVENT_FRAME: {
      // The scene is advanced before it is drawn, so the frame shows the state for this moment.
      engine_ui_tick(h->scene, engine_ui_frame_seconds(h->scene, event->dt));
      char err[QUORL_MESSAGE_SIZE] = "";
      // A failed draw is reported on stderr and the event still counts as taken.
      if (!engine_ui_host_frame(h, h->backdrop, err, event->width, event->height, event->scale))
        std::fprintf(stderr, "[quorl-ui-host] frame: %s\n", err);
      return 1;
    }
    case ENGINE_UI_EVENT_WHEEL:
      if (engine_ui_host_scroll_inner(h, event->x, event->y, event->dy)) return 1;
      // The callback's effect is not known here, so the turn is reported as not taken even when
      // the application used it.
      if (h->config.wheel) h->config.wheel(h->config.user, h, event->x, event->y, event->dy);
      return 0;
    case ENGINE_UI_EVENT_POINTER:
      if (event->phase == ENGINE_UI_MOVE) return 0;
      engine_ui_host_pointer_mods(h, event->phase, event->bits, event->x, event->y);
      return 1;
    default:
      return 0;
  }
}

int engine_ui_host_hover(EngineUiHost *ui_host, QuorlHost *host, uint64_t window, double x, double y) {
  int kind = engine_ui_host_cursor(ui_host, x, y);
  // engine_ui_host_cursor_told stores the kind, so a run of moves with the same cursor makes one
  // platform call.
  if (engine_ui_host_cursor_told(ui_host, kind) && host && window) quorl_host_cursor(host, window, kind);
  return kind;
}

void engine_ui_host_attached(EngineUiHost *ui_host, uint64_t window) {
  if (ui_host) ui_host->window = window;
}

void engine_ui_host_opener(EngineUiHost *ui_host, int (*opener)(void *context, const char *url),
                           void *context) {
  if (!ui_host) return;
  ui_host->opener = opener;
  ui_host->opener_user = context;
}

void engine_ui_host_linker(EngineUiHost *ui_host,
                           int (*reporter)(void *context, uint64_t window, const QuorlHostLink *links,
                                           size_t count),
                           void *context) {
  if (!ui_host) return;
  ui_host->linker = reporter;
  if (reporter) ui_host->linker_user = context;
  // With links_handled back at 0, engine_ui_host_link_press answers clicks itself again.
  ui_host->link_hash = 0;
  ui_host->links_handled = 0;
}

void engine_ui_host_remember_opened(EngineUiHost *host, const char *url, size_t length) {
  // When the list is full, the entries move down one place and the oldest is lost: with 8 held,
  // the count drops to 7 and the new link takes index 7. The caller must pass a length that leaves
  // room for the terminator.
  if (host->opened_count >= ENGINE_UI_HOST_OPENED) {
    std::memmove(host->opened[0], host->opened[1],
                 sizeof host->opened[0] * (ENGINE_UI_HOST_OPENED - 1));
    host->opened_count = ENGINE_UI_HOST_OPENED - 1;
  }
  char *slot = host->opened[host->opened_count++];
  std::memcpy(slot, url, length);
  slot[length] = '\0';
}

const char *engine_ui_host_link_press(EngineUiHost *ui_host, int phase, double x, double y) {
  EngineUiHost *h = ui_host;
  if (!h || h->links_handled) return nullptr;
  // Undoes the view transform: with view_x 100 and scale 2, window x 300 becomes 100. Press and
  // release are compared after this step, so at scale 2 the slop of 8 spans 16 window points.
  if (h->view_set) {
    double scale = h->view_scale > 0 ? h->view_scale : 1.0;
    x = (x - h->view_x) / scale;
    y = (y - h->view_y) / scale;
  }
  switch (phase) {
    case ENGINE_UI_PRESS: {
      const char *link = engine_ui_link_at(h->scene, x, y);
      size_t n = link ? std::strlen(link) : 0;
      // A link that does not fit with its terminator is not armed, rather than cut to a different
      // URL.
      if (link && n < sizeof h->pressed_link) {
        std::memcpy(h->pressed_link, link, n + 1);
      } else {
        forget_press(h);
      }
      h->link_press_x = x;
      h->link_press_y = y;
      return nullptr;
    }
    case ENGINE_UI_RELEASE: {
      const char *opened = nullptr;
      if (h->pressed_link[0] && std::fabs(x - h->link_press_x) <= ENGINE_UI_LINK_SLOP &&
          std::fabs(y - h->link_press_y) <= ENGINE_UI_LINK_SLOP) {
        const char *link = engine_ui_link_at(h->scene, x, y);
        // Compared by text, so press and release may fall on two places that carry the same URL.
        if (link && std::strcmp(link, h->pressed_link) == 0 && url_openable(link)) {
          // The returned pointer must outlive forget_press below, which empties pressed_link;
          // hence the copy into last_click.
          std::memcpy(h->last_click, h->pressed_link, std::strlen(h->pressed_link) + 1);
          engine_ui_host_remember_opened(h, h->last_click, std::strlen(h->last_click));
          opened = h->last_click;
        }
      }
      // Disarms after a failed match too, so a later release without a new press opens nothing.
      forget_press(h);
      return opened;
    }
    case ENGINE_UI_CANCEL:
      forget_press(h);
      return nullptr;
    // Drags and moves leave the link armed; only the release position decides, so the pointer may
    // wander off and come back.
    default:
      return nullptr;
  }
}

const char *engine_ui_host_opened(const EngineUiHost *ui_host, int index) {
  if (!ui_host || index < 0 || index >= static_cast<int>(ui_host->opened_count)) return nullptr;
  return ui_host->opened[index];
}

int engine_ui_host_cursor_told(EngineUiHost *ui_host, int kind) {
  if (!ui_host || kind == ui_host->told_cursor) return 0;
  ui_host->told_cursor = kind;
  return 1;
}

int engine_ui_host_shown_cursor(const EngineUiHost *ui_host) { return ui_host ? ui_host->told_cursor : 0; }
