// Event routing between the platform host and whoever handles a window: the routers fill a host
// application record's empty event slots, turn each callback into one EngineUiEvent and hand it
// to the window's route (its filter first, then its hand). A UI host attaches itself to a window
// as that hand, drawing its frames, answering its pointer and wheel events, setting its cursor
// and opening links clicked in it. The route table is process-wide (16 windows) and unlocked:
// main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/engine_host_state.h"

struct QuorlHost;
struct EngineUi;
struct EngineUiHost;

// Event kinds.
constexpr int32_t ENGINE_UI_EVENT_POINTER = 1;
constexpr int32_t ENGINE_UI_EVENT_WHEEL = 2;
constexpr int32_t ENGINE_UI_EVENT_KEY = 3;
constexpr int32_t ENGINE_UI_EVENT_RESIZED = 4;
constexpr int32_t ENGINE_UI_EVENT_FRAME = 5;
constexpr int32_t ENGINE_UI_EVENT_CLOSING = 6;

// Pointer phases.
constexpr int32_t ENGINE_UI_PRESS = 1;
constexpr int32_t ENGINE_UI_DRAG = 2;
constexpr int32_t ENGINE_UI_RELEASE = 3;
constexpr int32_t ENGINE_UI_MOVE = 4;  // hover, no button down
constexpr int32_t ENGINE_UI_CANCEL = 5;

// Event bits: modifiers, the press bit that lets scroll-view content be dragged, buttons.
constexpr int32_t ENGINE_UI_BIT_SHIFT = 1;
constexpr int32_t ENGINE_UI_BIT_CONTROL = 2;
constexpr int32_t ENGINE_UI_BIT_OPTION = 4;
constexpr int32_t ENGINE_UI_BIT_COMMAND = 8;
constexpr int32_t ENGINE_UI_BIT_DRAG_CONTENT = 16;
constexpr int32_t ENGINE_UI_BIT_RIGHT = 32;
constexpr int32_t ENGINE_UI_BIT_MIDDLE = 64;

constexpr int ENGINE_UI_ROUTES = 16;             // windows routed at once
constexpr double ENGINE_UI_FRAME_DT_MAX = 0.1;   // seconds one frame event may report
constexpr double ENGINE_UI_LINK_SLOP = 8.0;      // points a link click may move on each axis

// One host event as the routers pass it on; every field is zero unless its kind sets it.
struct EngineUiEvent {
  int32_t kind;       // ENGINE_UI_EVENT_*
  QuorlHost *host;    // set from the route when routed
  uint64_t window;    // set from the route when routed
  int32_t phase;      // pointer events: ENGINE_UI_PRESS .. ENGINE_UI_CANCEL
  double x, y;        // pointer and wheel: window points, origin top-left
  double dx, dy;      // wheel deltas as the host reports them; only dy is acted on
  int32_t bits;       // pointer and key events: ENGINE_UI_BIT_*
  const char *key;    // key events: the key name
  double width, height;  // resized and frame events: the window's size in points
  double scale;          // resized and frame events: pixels per point
  double dt;             // frame events: seconds since the previous one, 0..0.1
};

// A route's hand or filter: nonzero when it took the event. The filter may change the event's
// window to send it on to that window's hand.
typedef int (*EngineUiEventHand)(void *user, EngineUiEvent *event);

// One entry of the route table; window 0 marks a free entry.
struct EngineUiRoute {
  uint64_t window;
  QuorlHost *host;          // may be null at attach; the first frame event fills it
  EngineUiEventHand hand;   // never null in a used entry
  EngineUiEventHand filter; // offered every event first; may be null
  void *hand_user;          // the EngineUiHost for routes a UI host made
  void *filter_user;
  double last_frame_time;   // wall-clock seconds of the previous frame event; 0 none yet
  EngineUi *scene;          // whose wish for frames asks for the next one; null until attached
};

// --- Routing -------------------------------------------------------------------------------------

// Fills only the empty event slots of app with the routers (the pointer slot only when neither
// it nor the input slot is set) and returns app; null for null.
QuorlHostApp *engine_ui_route(QuorlHostApp *app);
// Routes window to hand behind filter; an existing route of the window is overwritten (its frame
// clock and scene cleared). 0 for window 0, a null hand, or a new window with all 16 taken.
int engine_ui_attach(QuorlHost *host, uint64_t window, EngineUiEventHand hand, void *hand_user,
                     EngineUiEventHand filter, void *filter_user);
// Clears the window's route; 0 and unrouted windows are ignored.
void engine_ui_detach(uint64_t window);
// The window's route or null (always null for 0).
EngineUiRoute *engine_ui_route_of(uint64_t window);
// Sets the event's host and window from route, offers it to the filter, then to the hand of the
// window the event names afterwards. 1 when either took it.
int engine_ui_route_hand(EngineUiRoute *route, EngineUiEvent *event);
// Routes a copy of event through its window's route; 0 for null, window 0 or no route.
int engine_ui_deliver(const EngineUiEvent *event);

// --- The UI host as a window's hand ----------------------------------------------------------------

// Makes the UI host the window's hand behind filter: records the window, installs the platform's
// URL opener and link reporter, chooses the scene's motion policy and takes the window's input
// object. 0 for a missing UI host, host or window, or a refused route.
int engine_ui_host_attach(EngineUiHost *ui_host, QuorlHost *host, uint64_t window,
                          EngineUiEventHand filter, void *filter_user);
// The UI host's handling of one event: 1 when it acted on it (frames always, pointer presses,
// drags, releases and cancels always, wheel turns it took); 0 for keys, resizes, closing, hovers
// and null arguments.
int engine_ui_host_event(EngineUiHost *ui_host, const EngineUiEvent *event);
// The cursor kind for the point, told to the platform only when it changed and host and window
// are given.
int engine_ui_host_hover(EngineUiHost *ui_host, QuorlHost *host, uint64_t window, double x, double y);
// Store the attached window, the URL opener and the link reporter; a null UI host is ignored.
// The linker keeps its context only with a reporter and forgets the last reported link set.
void engine_ui_host_attached(EngineUiHost *ui_host, uint64_t window);
void engine_ui_host_opener(EngineUiHost *ui_host, int (*opener)(void *context, const char *url),
                           void *context);
struct QuorlHostLink;
void engine_ui_host_linker(EngineUiHost *ui_host,
                           int (*reporter)(void *context, uint64_t window, const QuorlHostLink *links,
                                           size_t count),
                           void *context);
// One pointer phase (window points) for the link press: a press over a link arms it, a release
// within 8 points on both axes over the same link returns it (and lists it as opened), a cancel
// disarms. Links the platform opener would refuse (not http, https or mailto, outside 8..4096
// bytes, a control byte, space, DEL or one of " < > \ `) are neither returned nor listed. Null
// when the platform handles link clicks itself.
const char *engine_ui_host_link_press(EngineUiHost *ui_host, int phase, double x, double y);
// The index-th opened link, oldest first (at most 8 kept); null past the count or for null.
const char *engine_ui_host_opened(const EngineUiHost *ui_host, int index);
// 1 when kind differs from the cursor last told, which it becomes; 0 when the same or null.
int engine_ui_host_cursor_told(EngineUiHost *ui_host, int kind);
// The cursor kind last told (0 none, also for null).
int engine_ui_host_shown_cursor(const EngineUiHost *ui_host);
