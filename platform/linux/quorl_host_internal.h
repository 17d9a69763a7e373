// The host's records, shared by its files (application and loop, windows and frames, view
// events, services) and by the tests, which read the fields and run the host on a test clock.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/linux/quorl_host.h"
#include "platform/linux/quorl_loop.h"

struct SDL_Window;
struct SDL_Cursor;
union SDL_Event;
struct QuorlInputLinux;

constexpr int QUORL_HOST_CURSOR_KINDS = 8;  // arrow .. invisible

// One window: its SDL window (none headless), painter, input object and frame bookkeeping.
struct HostRecord {
  uint64_t id;
  SDL_Window *window;     // null headless
  uint32_t sdl_id;        // SDL's window id, 0 headless
  QuorlPaint *paint;      // owned: destroyed when the window goes
  QuorlInput *input;      // owned likewise, or null
  QuorlInputLinux *ime;   // the text-input bridge of input, or null
  int frame_pending;      // a frame job is scheduled and has not run
  int frame_held;         // a request was held back while frames are held
  int frame_again;        // headless: a request arrived while a frame was pending
  int forgetting;         // being forgotten: a close from its own closing callback does nothing
  int cursor;             // cursor kind, 1 at open
  double width, height;   // headless size in points
  double vblank;          // headless: the time of the last frame slot given out
  unsigned pressing;      // the button holding the current press: 0, 1 left, 32 right, 64 middle
  int shown;              // window events: mapped,
  int minimized;          //   minimised,
  int focused;            //   has the keyboard focus
  int fullscreen;         // full screen was asked for and entered
  int dropping;           // between SDL_DROPBEGIN and SDL_DROPCOMPLETE
  std::vector<std::string> drops;  // paths collected for the drop in progress
  int choosing;           // a file chooser of this window is open
};

struct HostTimer {
  QuorlHost *host;
  uint64_t id;
  uint64_t handle;        // the loop's entry
  int repeat;
  void (*fn)(void *user);
  void *user;
  double last_tick;       // the time of the last repeating tick that ran, 0 at first
};

// A job on the loop that must know its host: frame jobs and capture deliveries. Owned by the
// host's job set so that jobs still queued at the end are freed with it.
struct HostJob {
  QuorlHost *host;
  uint64_t window;
  void (*capture_done)(void *user, const uint8_t *rgba, uint32_t width, uint32_t height, size_t stride,
                       const char *error);
  void *user;
  uint8_t *pixels;        // capture: malloc'd RGBA, or null
  uint32_t width, height;
  char error[256];
};

// A running file chooser: its child, the pipe of its standard output and what it wrote so far.
struct HostChooser {
  pid_t pid;
  int fd;
  uint64_t window;
  std::string out;
  void (*done)(void *user, const char **paths, size_t count);
  void *user;
};

struct QuorlHost {
  QuorlHostApp app;                 // copy of the application record
  QuorlLoop *loop;
  QuorlLoopClock clock;             // the loop's clock, kept for sleeping
  std::vector<HostRecord *> windows;                   // the windows table, in open order
  std::unordered_map<uint64_t, HostTimer *> timers;    // timer id -> timer
  std::unordered_set<HostJob *> jobs;                  // jobs queued on the loop
  uint64_t next_id;                 // shared by windows and timers; ids start at 1
  char *folders[4];                 // cached paths by kind; 0 unused
  int quit;                         // set once, never cleared
  int headless;
  double density;                   // pixels per point of headless windows
  double rate;                      // headless frame rate in Hz; 0 unpaced
  char *clipboard;                  // the private clipboard of a headless host
  EngineHostState *state;
  int running;                      // from start until closing down: windows may open
  int video;                        // SDL video is initialised
  int app_active;                   // some window of ours has the keyboard focus
  int text_on;                      // SDL text input is started
  SDL_Cursor *cursors[QUORL_HOST_CURSOR_KINDS + 1];  // made on first use, by kind
  std::vector<pid_t> children;      // xdg-open children not yet reaped
  std::vector<HostChooser *> choosers;
};

// Runs the application on the given clock (null: the monotonic clock); quorl_host_run is this
// with null. Same results as quorl_host_run.
int quorl_host_linux_run(const QuorlHostApp *app, const QuorlLoopClock *clock);

// The host's clock.
double host_now(QuorlHost *host);
// The record of a window id, or of an SDL window id; null when not in the table.
HostRecord *host_find(QuorlHost *host, uint64_t id);
HostRecord *host_find_sdl(QuorlHost *host, uint32_t sdl_id);
// Frees a job and removes it from the host's set.
void host_job_free(QuorlHost *host, HostJob *job);

// Windows (quorl_host_window.cpp).
void host_notice_visibility(QuorlHost *host);
void host_fit_drawable(QuorlHost *host, HostRecord *record);
void host_forget(QuorlHost *host, uint64_t id);
void host_present_last(HostRecord *record);
void host_push_caret(QuorlHost *host, HostRecord *record);

// The loop that quorl_host_post uses: the running host's, else the given host's.
QuorlLoop *host_main_loop(QuorlHost *host);

// View events (quorl_host_view.cpp): every pending SDL event, then the application's active
// notice when it changed.
void host_pump_events(QuorlHost *host);
void host_handle_event(QuorlHost *host, const SDL_Event *event);
void host_sync_text_input(QuorlHost *host);
void host_apply_cursor(QuorlHost *host, HostRecord *record);
void host_cursors_free(QuorlHost *host);

// Services (quorl_host_services.cpp): reaping children and reading choosers each turn, and
// cancelling the choosers still open when the run ends. busy: something needs polling.
int host_services_poll(QuorlHost *host);
void host_services_shutdown(QuorlHost *host);
