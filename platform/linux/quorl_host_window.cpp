// Windows and frames on demand: opening (an SDL window with a CPU painter presenting into its
// surface, or headless a record with an offscreen painter), frame requests merged while pending,
// held while hidden and paced to slots headless, the frame job, visibility and the close road.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "platform/linux/quorl_host_internal.h"
#include "platform/linux/quorl_input_linux.h"
#include "platform/paint/quorl_paint.h"
#include "platform/quorl_input.h"

namespace {

constexpr int WINDOW_POINTS_MAX = 16384;  // SDL and X11 refuse larger windows

// Sizes round up, so 799.2 becomes 800. The cap is applied before the cast because converting a
// huge or infinite double to int is undefined.
int window_points(double v) { return static_cast<int>(std::min(std::ceil(v), double(WINDOW_POINTS_MAX))); }

// The window's state bits, one of 0, 1, 2, 4. X11 tells no occlusion, so covered means unmapped.
unsigned record_bits(const HostRecord *r) {
  // The order of the tests is the priority: minimized wins over hidden, and hidden over focused. A
  // headless record has no SDL window and always counts as focused; 0 means shown without focus.
  if (!r->window) return ENGINE_WINDOW_FOCUSED;
  if (r->minimized) return ENGINE_WINDOW_MINIMIZED;
  if (!r->shown) return ENGINE_WINDOW_COVERED;
  if (r->focused) return ENGINE_WINDOW_FOCUSED;
  return 0;
}

// The CPU painter's end on target 0: copy the frame into the window's surface and show it.
void present_frame(void *user, const QuorlPaintFrame *frame) {
  HostRecord *r = static_cast<HostRecord *>(user);
  if (!r->window || !frame || !frame->pixels) return;
  SDL_Surface *surface = SDL_GetWindowSurface(r->window);
  if (!surface) return;
  // Frame and surface can differ in size around a resize, so just the common part is copied: an
  // 800 wide frame on a 1024 wide surface fills the first 800 columns.
  int w = std::min(frame->width, surface->w);
  int h = std::min(frame->height, surface->h);
  if (w <= 0 || h <= 0) return;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  // The conversion handles the channel order and the two row strides, which need not be equal.
  SDL_ConvertPixels(w, h, frame->bgra ? SDL_PIXELFORMAT_BGRA32 : SDL_PIXELFORMAT_RGBA32, frame->pixels,
                    frame->stride, surface->format->format, surface->pixels, surface->pitch);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  SDL_UpdateWindowSurface(r->window);
}

void frame_job(void *user) {
  HostJob *job = static_cast<HostJob *>(user);
  QuorlHost *host = job->host;
  // The id is copied out before the job is freed, and the record is looked up by it, because the
  // window may have closed while the job was queued.
  uint64_t id = job->window;
  host_job_free(host, job);
  HostRecord *r = host_find(host, id);
  if (!r) return;  // the window was forgotten
  // Cleared before the callback so that a request made while drawing queues a new frame instead of
  // being merged into this one.
  r->frame_pending = 0;
  engine_host_state_drew(host->state, host_now(host));
  if (host->app.frame) host->app.frame(host->app.user, host, id);
  r = host_find(host, id);  // the frame may have closed it
  if (!r) return;
  host_push_caret(host, r);
  // Set when a request came in while a paced frame was already pending; it earns one more frame
  // after this one.
  if (r->frame_again) {
    r->frame_again = 0;
    quorl_host_request_frame(host, id);
  }
}

void destroy_parts(HostRecord *r) {
  // The bridge was created on top of the input, so it is destroyed before it. The pointers are
  // cleared because both input parts may be absent and the record outlives this call.
  quorl_input_linux_destroy(r->ime);
  r->ime = nullptr;
  quorl_input_destroy(r->input);
  r->input = nullptr;
  if (r->paint) r->paint->api->destroy(r->paint);
  r->paint = nullptr;
}

uint64_t open_headless(QuorlHost *host, double width, double height) {
  char err[256] = "";
  QuorlPaint *inner = quorl_paint_cpu_create(nullptr, 1, err);
  QuorlPaint *paint = inner ? quorl_paint_screen_create(inner) : nullptr;
  if (!paint) {
    if (inner) snprintf(err, sizeof err, "E_MEMORY: paint allocation");
    fprintf(stderr, "[quorl-host] no offscreen painter: %s\n", err);
    return 0;
  }
  HostRecord *r = new (std::nothrow) HostRecord();
  if (!r) {
    paint->api->destroy(paint);
    return 0;
  }
  r->id = ++host->next_id;
  r->cursor = 1;
  r->width = width;
  r->height = height;
  r->paint = paint;
  r->shown = 1;
  // Headless windows receive no SDL window events, so shown and focused are set here by hand.
  r->focused = 1;
  host->windows.push_back(r);
  // The id is kept apart from the record because resized may close the window and free r. The
  // request below then finds no window and does nothing.
  uint64_t id = r->id;
  // The state must know the window before a frame is requested, since the request asks it how long
  // to wait.
  engine_host_state_open(host->state, id, ENGINE_WINDOW_FOCUSED, host_now(host));
  if (host->app.resized) host->app.resized(host->app.user, id, width, height, host->density);
  quorl_host_request_frame(host, id);
  return id;
}

uint64_t open_windowed(QuorlHost *host, const char *title, unsigned flags, double width, double height) {
  uint64_t id = ++host->next_id;  // taken even when the open fails below
  Uint32 sdl_flags = SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_SHOWN;
  if (flags & (QUORL_HOST_WINDOW_RESIZABLE | QUORL_HOST_WINDOW_FULLSCREEN)) sdl_flags |= SDL_WINDOW_RESIZABLE;
  SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, host->app.quiet ? "1" : "0");
  // Only an application that takes files makes windows that accept drops.
  Uint8 drops = host->app.files ? SDL_ENABLE : SDL_DISABLE;
  // These switches hold for the whole process, not for one window, and are set again at each open.
  SDL_EventState(SDL_DROPFILE, drops);
  SDL_EventState(SDL_DROPBEGIN, drops);
  SDL_EventState(SDL_DROPCOMPLETE, drops);
  SDL_Window *window = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        window_points(width), window_points(height), sdl_flags);
  if (!window) {
    fprintf(stderr, "[quorl-host] no window: %s\n", SDL_GetError());
    return 0;
  }
  HostRecord *r = new (std::nothrow) HostRecord();
  if (!r) {
    SDL_DestroyWindow(window);
    return 0;
  }
  r->id = id;
  r->window = window;
  // SDL events carry this id, and host_find_sdl uses it to get from an event to the record.
  r->sdl_id = SDL_GetWindowID(window);
  r->cursor = 1;
  char err[256] = "";
  // The record is passed as the callback's user pointer, so it has to exist before the painter and
  // must outlive it; destroy_parts runs before the record is deleted.
  QuorlPaintLayer layer = {1, present_frame, r};
  r->paint = quorl_paint_cpu_create(&layer, 1, err);
  if (!r->paint) {
    fprintf(stderr, "[quorl-host] no painter for the window: %s\n", err);
    // The record is not in host->windows yet, so freeing the window and the record is all the
    // cleanup needed.
    SDL_DestroyWindow(window);
    delete r;
    return 0;
  }
  // The flags are read back from SDL because the window's first events have not been handled yet
  // and the result may differ from what was asked.
  Uint32 now_flags = SDL_GetWindowFlags(window);
  r->shown = !(now_flags & SDL_WINDOW_HIDDEN);
  r->minimized = (now_flags & SDL_WINDOW_MINIMIZED) != 0;
  r->focused = (now_flags & SDL_WINDOW_INPUT_FOCUS) != 0;
  host->windows.push_back(r);
  if (!host->app.quiet) SDL_RaiseWindow(window);
  engine_host_state_open(host->state, id, record_bits(r), host_now(host));
  host_fit_drawable(host, r);
  r = host_find(host, id);  // resized may have closed it
  if (r && (flags & QUORL_HOST_WINDOW_FULLSCREEN) && !host->app.quiet) quorl_host_window_fullscreen(host, id, 1);
  host_notice_visibility(host);
  // The id is returned even if a callback has already closed the window; later calls with it find
  // no record.
  return id;
}

}  // namespace

void host_present_last(HostRecord *r) {
  QuorlPaintFrame frame;
  if (r->paint && quorl_paint_cpu_frame(r->paint, &frame)) present_frame(r, &frame);
}

void host_push_caret(QuorlHost *host, HostRecord *r) {
  // The bridge and the input are set together, so a present r->ime also means r->input can be
  // used.
  if (!host->video || !r->ime || !quorl_input_focused(r->input)) return;
  // With several windows just the focused one may place the rectangle; a single window may do so
  // without focus.
  if (!r->focused && host->windows.size() > 1) return;  // SDL has one text-input rectangle
  int rect[4];
  if (!quorl_input_linux_caret(r->ime, rect)) return;
  SDL_Rect sdl_rect = {rect[0], rect[1], rect[2], rect[3]};
  SDL_SetTextInputRect(&sdl_rect);
}

void host_notice_visibility(QuorlHost *host) {
  if (host->headless) return;
  // Read before the reports below, which can change it: held frames are released just on the step
  // from hidden to visible.
  int was_hidden = engine_host_state_hidden(host->state);
  double now = host_now(host);
  // A snapshot of the ids: the state's callbacks may open or close windows meanwhile.
  std::vector<uint64_t> ids;
  for (HostRecord *r : host->windows) ids.push_back(r->id);
  for (uint64_t id : ids) {
    HostRecord *r = host_find(host, id);
    if (r) engine_host_state_report(host->state, id, record_bits(r), now);
  }
  if (!was_hidden || engine_host_state_hidden(host->state)) return;
  // Visible again: held requests are released, and only here.
  std::vector<uint64_t> held;
  for (HostRecord *r : host->windows)
    if (r->frame_held) held.push_back(r->id);
  for (uint64_t id : held) {
    HostRecord *r = host_find(host, id);
    // Looked up again for each id, since a request released earlier in the loop may have changed
    // the windows or their flags.
    if (!r || !r->frame_held) continue;
    // Cleared before the request, which sets it again if the state still refuses to draw.
    r->frame_held = 0;
    quorl_host_request_frame(host, id);
  }
}

void host_fit_drawable(QuorlHost *host, HostRecord *r) {
  // Saved because resized may close the window; r is not touched after that callback.
  uint64_t id = r->id;
  double width = r->width, height = r->height, density = host->density;
  if (r->window) {
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(r->window, &w, &h);
    SDL_GetWindowSizeInPixels(r->window, &pw, &ph);
    width = w;
    height = h;
    // Density is pixels per point: 1600 pixels over 800 points is 2. A size of zero falls back to
    // 1, which avoids dividing by zero.
    density = w > 0 && pw > 0 ? double(pw) / double(w) : 1;
  }
  if (host->app.resized) host->app.resized(host->app.user, id, width, height, density);
  quorl_host_request_frame(host, id);
}

void host_forget(QuorlHost *host, uint64_t id) {
  HostRecord *r = host_find(host, id);
  if (!r || r->forgetting) return;
  r->forgetting = 1;  // a close from its own closing callback does nothing
  // The application is told while the painter and input still exist, so it can use them one last
  // time.
  if (host->app.closing) host->app.closing(host->app.user, id);
  // The painter goes before the SDL window it presents into. The record then leaves the list
  // before the state is told, so callbacks from there no longer find it.
  destroy_parts(r);
  host->windows.erase(std::find(host->windows.begin(), host->windows.end(), r));
  engine_host_state_close(host->state, id, host_now(host));
  if (r->window) SDL_DestroyWindow(r->window);
  delete r;
  // Closing the last window ends the host.
  if (host->windows.empty()) {
    quorl_host_quit(host);
    return;
  }
  host_notice_visibility(host);
}

uint64_t quorl_host_window_open(QuorlHost *host, const char *title, unsigned flags, double width, double height) {
  // Written as negated comparisons so that NaN is refused along with zero and negative sizes.
  if (!host || !host->running || !(width > 0) || !(height > 0)) return 0;
  if (host->headless) return open_headless(host, width, height);
  if (!host->video) return 0;
  return open_windowed(host, title, flags, width, height);
}

void quorl_host_window_close(QuorlHost *host, uint64_t window) {
  if (host) host_forget(host, window);
}

void quorl_host_window_fullscreen(QuorlHost *host, uint64_t window, int on) {
  HostRecord *r = host_find(host, window);
  if (!r || host->headless || host->app.quiet || !r->window) return;
  int current = (SDL_GetWindowFlags(r->window) & SDL_WINDOW_FULLSCREEN) != 0;
  if (current == (on != 0)) return;
  // The record's flag follows just a successful change, so a refusal by SDL leaves it as it was.
  if (SDL_SetWindowFullscreen(r->window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0) r->fullscreen = on != 0;
}

void quorl_host_window_set_title(QuorlHost *host, uint64_t window, const char *title) {
  HostRecord *r = host_find(host, window);
  if (r && r->window) SDL_SetWindowTitle(r->window, title ? title : "");
}

int quorl_host_window_insets(QuorlHost *host, uint64_t window, double *top, double *left, double *bottom,
                             double *right) {
  if (!host_find(host, window)) return 0;
  for (double *out : {top, left, bottom, right})
    if (out) *out = 0;
  return 1;
}

int quorl_host_window_size(QuorlHost *host, uint64_t window, double *width, double *height, double *density) {
  HostRecord *r = host_find(host, window);
  if (!r) return 0;
  double w = r->width, h = r->height, d = host->density;
  // A real window is measured afresh through SDL, because open_windowed does not store its size in
  // the record; the stored size serves headless windows.
  if (r->window) {
    int iw = 0, ih = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(r->window, &iw, &ih);
    SDL_GetWindowSizeInPixels(r->window, &pw, &ph);
    w = iw;
    h = ih;
    d = iw > 0 && pw > 0 ? double(pw) / double(iw) : 1;
  }
  if (width) *width = w;
  if (height) *height = h;
  if (density) *density = d;
  return 1;
}

QuorlPaint *quorl_host_window_paint(QuorlHost *host, uint64_t window) {
  HostRecord *r = host_find(host, window);
  return r ? r->paint : nullptr;
}

QuorlInput *quorl_host_window_input(QuorlHost *host, uint64_t window, const QuorlInputSink *sink) {
  HostRecord *r = host_find(host, window);
  if (!r) return nullptr;
  // Each window has at most one input: later calls return the existing one and ignore their sink,
  // and a null sink merely asks whether there is one.
  if (r->input) return r->input;
  if (!sink) return nullptr;
  char err[256] = "";
  QuorlInput *input = quorl_input_create(sink, err);
  QuorlInputLinux *bridge = input ? quorl_input_linux_create(input) : nullptr;
  if (!bridge) {
    if (input) snprintf(err, sizeof err, "E_MEMORY: input allocation");
    quorl_input_destroy(input);
    fprintf(stderr, "[quorl-host] input: %s\n", err);
    return nullptr;
  }
  r->input = input;
  r->ime = bridge;
  return input;
}

void *quorl_host_window_native(QuorlHost *host, uint64_t window) {
  HostRecord *r = host_find(host, window);
  return r ? r->window : nullptr;
}

void quorl_host_request_frame(QuorlHost *host, uint64_t window) {
  HostRecord *r = host_find(host, window);
  if (!r) return;
  int paced = host->headless && host->rate > 0;
  if (r->frame_pending) {
    if (paced) r->frame_again = 1;
    return;  // merged into the pending frame
  }
  double now = host_now(host);
  // A negative wait means no frame may be drawn now. The request is kept as frame_held until
  // host_notice_visibility sees the host become visible again.
  double wait = engine_host_state_frame_wait(host->state, now);
  if (wait < 0) {
    r->frame_held = 1;
    return;
  }
  double due = now + wait;
  if (paced) {
    double period = 1 / host->rate;
    // The next slot boundary at or after now: at rate 4 the period is 0.25, so now = 0.6 gives
    // ceil(2.4) = 3 and slot 0.75.
    double slot = period * std::ceil(now / period);
    // A request at exactly 0.75 with the last slot also 0.75 would get 0.75 again; that is below
    // 0.875, so it moves to 1.0.
    if (slot < r->vblank + period / 2) slot = r->vblank + period;  // never two frames within half a period
    r->vblank = slot;
    // The slot applies unless the state asks for a longer wait, in which case the state's due time
    // stands.
    if (slot - now >= wait) {
      wait = slot - now;
      due = slot;
    }
  }
  HostJob *job = new (std::nothrow) HostJob();
  if (!job) return;
  job->host = host;
  job->window = window;
  host->jobs.insert(job);
  // With no wait the job is posted to the loop instead of being run here, so a request never draws
  // inside its caller.
  int queued = wait > 0 ? quorl_loop_timer(host->loop, due, 0, frame_job, job) != 0
                        : quorl_loop_post(host->loop, frame_job, job);
  if (!queued) {
    host_job_free(host, job);
    return;
  }
  // Set just after queuing succeeded. Were it set on a failure, later requests would merge into a
  // frame that never comes.
  r->frame_pending = 1;
}
