// The host object and the application run: creation from the environment, the main loop
// (timers and posted jobs, then window events, then a sleep to the next deadline), quitting,
// closing down, folders and the host state's accessors.
#include "platform/linux/quorl_host_internal.h"

#include <SDL2/SDL.h>
#include <errno.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/quorl_locale.h"
#include "platform/linux/quorl_input_linux.h"
#include "platform/paint/quorl_paint.h"
#include "platform/quorl_input.h"

namespace {

constexpr double DENSITY_DEFAULT = 2;   // headless pixels per point unless QUORL_DENSITY says
constexpr double RATE_DEFAULT = 60;     // headless frames a second unless QUORL_HOST_HEADLESS_HZ says
constexpr double BUSY_POLL = 0.05;      // longest sleep while a chooser or child needs polling
constexpr double IDLE_SLEEP = 1.0;      // headless sleep slice when nothing is scheduled

// The host being run: the main loop that quorl_host_post reaches without a host.
QuorlHost *running_host = nullptr;

// Ignores the user pointer, which is there only to fit the clock's now callback.
double monotonic_now(void *) { return quorl_loop_monotonic(); }

int env_headless(void) {
  const char *v = getenv("QUORL_HOST_HEADLESS");
  return v && v[0] && strcmp(v, "0") != 0;
}

// set tells an unset or empty variable apart from a real number, since the returned value alone
// may be 0 in both cases. A caller whose accepted range excludes 0 can ignore it.
double env_number(const char *name, int *set) {
  const char *v = getenv(name);
  *set = v && v[0];
  if (!v) return 0;
  return quorl_strtod_c(v, nullptr);
}

// mkdir -p with mode 0700 for what it makes; 1 when path is a folder afterwards.
int make_folders(const std::string &path) {
  // Cuts the path at every '/' and at its end, parents first: "/a/b" makes "/a" at i = 2 and
  // "/a/b" at i = 4. Starting at 1 skips the empty piece before a leading '/'.
  for (size_t i = 1; i <= path.size(); i++) {
    if (i < path.size() && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return 0;
  }
  // EEXIST also passes when a plain file has the name, so only this check proves that the path is
  // a folder.
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A relative HOME is passed over for the password database entry. The result is a std::string
// because pw_dir points into buf, which dies on return. Empty means no home was found.
std::string home_folder(void) {
  const char *home = getenv("HOME");
  if (home && home[0] == '/') return home;
  struct passwd pw, *found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir) return found->pw_dir;
  return std::string();
}

// An XDG base folder: the variable when it holds an absolute path, else home + fallback.
std::string xdg_folder(const char *variable, const char *fallback) {
  const char *v = getenv(variable);
  if (v && v[0] == '/') return v;
  std::string home = home_folder();
  // Without this test an unknown home would turn the fallback into a folder at the file system
  // root, such as "/.cache".
  if (home.empty()) return home;
  return home + fallback;
}

std::string executable_folder(void) {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  // readlink writes no terminator; the byte held back from its size leaves room for this one.
  buf[n] = 0;
  char *slash = strrchr(buf, '/');
  if (!slash) return std::string();
  // For a program directly in the root, cutting at the slash would leave an empty string, which
  // the caller takes as failure.
  if (slash == buf) return "/";
  *slash = 0;
  return buf;
}

// Builds a host that is ready but not yet running. A clock without now gets monotonic time but
// keeps its own sleep and user. The parentheses after new zero the plain fields, so quit, video,
// running and the owned pointers start cleared.
QuorlHost *create_on(const QuorlHostApp *app, const QuorlLoopClock *clock) {
  if (!app) return nullptr;
  QuorlHost *host = new (std::nothrow) QuorlHost();
  if (!host) return nullptr;
  host->app = *app;
  if (clock && clock->now) {
    host->clock = *clock;
  } else {
    host->clock.now = monotonic_now;
    host->clock.sleep = clock ? clock->sleep : nullptr;
    host->clock.user = clock ? clock->user : nullptr;
  }
  host->headless = quorl_host_linux_wants_headless(app);
  int set = 0;
  double density = env_number("QUORL_DENSITY", &set);
  // An unset variable reads as 0, falls outside 1..3 and so gives the default; a value that is not
  // a number fails both comparisons and does the same.
  host->density = density >= 1 && density <= 3 ? density : DENSITY_DEFAULT;
  double rate = env_number("QUORL_HOST_HEADLESS_HZ", &set);
  if (!set) rate = RATE_DEFAULT;
  // Out of range means unpaced, not the default: unset gives 60, 120 stays 120, and 300 or 0.5
  // gives 0.
  host->rate = rate >= 1 && rate <= 240 ? rate : 0;
  host->loop = quorl_loop_create(&host->clock);
  host->state = engine_host_state_create(&host->app, host->headless);
  if (!host->loop || !host->state) {
    quorl_host_linux_destroy(host);
    return nullptr;
  }
  engine_host_state_load(host->state, quorl_host_directory(host, QUORL_HOST_RESOURCES));
  return host;
}

int start_video(QuorlHost *host) {
  // By default SDL posts a quit event when its last window closes; this leaves ending the run to
  // the host. The other hints deliver long compositions as SDL_TEXTEDITING_EXT events, whose text
  // the receiver must free, and pass on the click that focuses a window.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 0;
  host->video = 1;
  SDL_StopTextInput();  // on until a field has the keys
  host->text_on = 0;
  return 1;
}

void stop_video(QuorlHost *host) {
  if (!host->video) return;
  // Events left after the quit are dropped; the ones that own text give it back.
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT) SDL_free(event.drop.file);
    if (event.type == SDL_TEXTEDITING_EXT) SDL_free(event.editExt.text);
  }
  // Cursors belong to SDL's video side, so they go before it is shut down.
  host_cursors_free(host);
  SDL_StopTextInput();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
  host->video = 0;
}

void sleep_until_next(QuorlHost *host, int busy) {
  double wait = quorl_loop_wait(host->loop);
  if (busy && (wait < 0 || wait > BUSY_POLL)) wait = BUSY_POLL;
  // A clock with its own sleep replaces both other ways of waiting, even with windows, and is
  // handed negative waits unchanged.
  if (host->clock.sleep) {
    host->clock.sleep(host->clock.user, wait);
    return;
  }
  if (host->video) {
    int ms = -1;
    // Rounding up keeps a wait of 0.0004 s at 1 ms instead of 0, which would spin until the
    // deadline. The cap of one day keeps the milliseconds within an int.
    if (wait >= 0) ms = static_cast<int>(std::ceil(std::fmin(wait, 86400.0) * 1000));
    if (ms == 0) return;
    // A null event leaves whatever arrived in SDL's queue, for host_pump_events to take on the
    // next turn.
    if (ms < 0)
      SDL_WaitEvent(nullptr);
    else
      SDL_WaitEventTimeout(nullptr, ms);
    return;
  }
  quorl_loop_sleep(wait < 0 ? IDLE_SLEEP : wait);
}

// Application callbacks can quit during a step, so quit is tested again between steps and above
// all before sleeping, where it could otherwise go unnoticed until the next wake-up. Text input is
// synced after the events.
void run_loop(QuorlHost *host) {
  while (!host->quit) {
    quorl_loop_turn(host->loop);
    if (host->quit) break;
    if (host->video) host_pump_events(host);
    if (host->quit) break;
    int busy = host_services_poll(host);
    if (host->video) host_sync_text_input(host);
    if (host->quit) break;
    sleep_until_next(host, busy);
  }
}

// The end of a run: every window still open gets closing once (a snapshot of the ids, since a
// closing callback may close other windows), then its input and painter go.
void close_down(QuorlHost *host, const QuorlHostApp *app) {
  std::vector<uint64_t> ids;
  for (HostRecord *r : host->windows) ids.push_back(r->id);
  for (uint64_t id : ids) {
    // Looked up afresh, since an earlier closing callback may have removed this window.
    HostRecord *r = host_find(host, id);
    if (!r || r->forgetting) continue;
    // Set before the callback, so that closing the same window from inside it does nothing.
    r->forgetting = 1;
    if (app->closing) app->closing(app->user, id);
    quorl_input_linux_destroy(r->ime);
    r->ime = nullptr;
    quorl_input_destroy(r->input);
    r->input = nullptr;
    if (r->paint) r->paint->api->destroy(r->paint);
    r->paint = nullptr;
    if (r->window) SDL_DestroyWindow(r->window);
    r->window = nullptr;
  }
  // Records are deleted only after the last closing callback, so until then a callback can still
  // look up a window closed earlier in this pass. This also releases the parts of records skipped
  // above because they were already being forgotten.
  for (HostRecord *r : host->windows) {
    quorl_input_linux_destroy(r->ime);
    quorl_input_destroy(r->input);
    if (r->paint) r->paint->api->destroy(r->paint);
    if (r->window) SDL_DestroyWindow(r->window);
    delete r;
  }
  host->windows.clear();
}

}  // namespace

double host_now(QuorlHost *host) { return host->clock.now(host->clock.user); }

HostRecord *host_find(QuorlHost *host, uint64_t id) {
  if (!host || id == 0) return nullptr;
  for (HostRecord *r : host->windows)
    if (r->id == id) return r;
  return nullptr;
}

// Headless records all carry SDL id 0, so without the zero test an event that names no window
// could match one of them.
HostRecord *host_find_sdl(QuorlHost *host, uint32_t sdl_id) {
  if (!host || sdl_id == 0) return nullptr;
  for (HostRecord *r : host->windows)
    if (r->sdl_id == sdl_id) return r;
  return nullptr;
}

void host_job_free(QuorlHost *host, HostJob *job) {
  host->jobs.erase(job);
  free(job->pixels);
  delete job;
}

int quorl_host_linux_wants_headless(const QuorlHostApp *app) {
  if (app && app->headless) return 1;
  return env_headless();
}

QuorlHost *quorl_host_linux_create(const QuorlHostApp *app) { return create_on(app, nullptr); }

// Also clears up a host that create_on could not complete. Timers are cancelled while the loop
// still exists, because their handles are entries in it; queued jobs are freed once it is gone.
void quorl_host_linux_destroy(QuorlHost *host) {
  if (!host) return;
  host_services_shutdown(host);
  for (auto &kv : host->timers) {
    quorl_loop_cancel(host->loop, kv.second->handle);
    delete kv.second;
  }
  host->timers.clear();
  for (HostRecord *r : host->windows) {
    quorl_input_linux_destroy(r->ime);
    quorl_input_destroy(r->input);
    if (r->paint) r->paint->api->destroy(r->paint);
    if (r->window) SDL_DestroyWindow(r->window);
    delete r;
  }
  host->windows.clear();
  quorl_loop_destroy(host->loop);
  // host_job_free would erase from the set being walked, so the jobs are freed directly and the
  // set is cleared afterwards.
  for (HostJob *job : host->jobs) {
    free(job->pixels);
    delete job;
  }
  host->jobs.clear();
  for (char *f : host->folders) free(f);
  engine_host_state_destroy(host->state);
  free(host->clipboard);
  if (running_host == host) running_host = nullptr;
  delete host;
}

int quorl_host_linux_run(const QuorlHostApp *app, const QuorlLoopClock *clock) {
  if (!app) return 1;
  QuorlHost *host = create_on(app, clock);
  if (!host) return 1;
  if (!host->headless && !start_video(host)) {
    fprintf(stderr,
            "[quorl-host] no display could be opened (%s); set QUORL_HOST_HEADLESS=1 to run without "
            "windows\n",
            SDL_GetError());
    quorl_host_linux_destroy(host);
    return 1;
  }
  // Kept so that a run started inside another hands posting back to the outer host when it ends.
  QuorlHost *outer = running_host;
  running_host = host;
  host->running = 1;
  // running is already set and running_host points here, so start may open windows and post jobs.
  if (host->app.start) host->app.start(host->app.user, host);
  run_loop(host);
  // Open choosers are cancelled while the windows and the application are still there, so their
  // done callbacks run before any closing or stop.
  host_services_shutdown(host);
  // No window opens from here on: one opened by a closing callback would miss its own closing.
  host->running = 0;
  close_down(host, app);
  if (app->stop) app->stop(app->user);
  // By now close_down has destroyed the windows and emptied the table, so the later destroy makes
  // no SDL window calls after SDL has shut down.
  stop_video(host);
  running_host = outer;
  quorl_host_linux_destroy(host);
  return 0;
}

int quorl_host_run(const QuorlHostApp *app, int argc, char **argv) {
  (void)argc;
  (void)argv;
  return quorl_host_linux_run(app, nullptr);
}

// The running host wins even when a different host is given, so posted work lands on the loop that
// is turning.
QuorlLoop *host_main_loop(QuorlHost *host) {
  if (running_host) return running_host->loop;
  return host ? host->loop : nullptr;
}

void quorl_host_quit(QuorlHost *host) {
  if (!host || host->quit) return;
  host->quit = 1;
  quorl_loop_break(host->loop);  // the loop stops after the callback that is running
}

int quorl_host_headless(QuorlHost *host) { return host ? host->headless : 0; }

const char *quorl_host_directory(QuorlHost *host, int kind) {
  // The range check also keeps kind a valid index into folders, whose slot 0 is unused.
  if (!host || kind < QUORL_HOST_RESOURCES || kind > QUORL_HOST_SUPPORT) return nullptr;
  if (host->folders[kind]) return host->folders[kind];
  std::string path;
  if (kind == QUORL_HOST_RESOURCES) {
    path = executable_folder();
    if (path.empty()) return nullptr;
  } else {
    // With XDG_CACHE_HOME unset, home "/home/u" and the application name "demo", the caches folder
    // becomes "/home/u/.cache/demo". Without an application name, the executable's own name is
    // used.
    std::string base = kind == QUORL_HOST_CACHES ? xdg_folder("XDG_CACHE_HOME", "/.cache")
                                                 : xdg_folder("XDG_DATA_HOME", "/.local/share");
    if (base.empty()) return nullptr;
    const char *name = host->app.name && host->app.name[0] ? host->app.name : program_invocation_short_name;
    if (!name || !name[0]) return nullptr;
    path = base + "/" + name;
    if (!make_folders(path)) return nullptr;
  }
  // Only a success is stored, and the same pointer is then returned until the host is destroyed,
  // even if the environment changes.
  host->folders[kind] = strdup(path.c_str());
  return host->folders[kind];
}

EngineHostState *quorl_host_state(QuorlHost *host) { return host ? host->state : nullptr; }

const QuorlRuntimeConfig *quorl_host_runtime(QuorlHost *host) {
  return host ? engine_host_state_runtime(host->state) : nullptr;
}

const char *quorl_host_runtime_source(QuorlHost *host) {
  return host ? engine_host_state_source(host->state) : nullptr;
}

int quorl_host_set_runtime(QuorlHost *host, const QuorlRuntimeConfig *config) {
  return host ? engine_host_state_set_runtime(host->state, config) : 0;
}

int quorl_host_hidden(QuorlHost *host) { return host ? engine_host_state_hidden(host->state) : 0; }

unsigned quorl_host_window_state(QuorlHost *host, uint64_t window) {
  if (!host || window == 0) return 0;
  return engine_host_state_window(host->state, window);
}
