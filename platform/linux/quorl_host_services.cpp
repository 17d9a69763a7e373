// Host services: timers under the runtime policy, posted calls, URLs through xdg-open, the
// clipboard, a file chooser through zenity, window captures from the window's own last frame,
// the language, reduce motion, the clock, cursors and the link reporter.
#include <SDL2/SDL.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common/quorl_checked.h"
#include "platform/linux/quorl_host_internal.h"
#include "platform/paint/quorl_paint.h"

extern char **environ;

namespace {

constexpr size_t URL_MIN = 8;           // the shortest address with one of the prefixes
constexpr size_t URL_MAX = 4096;        // longer addresses are refused
constexpr double TIMER_MIN_INTERVAL = 0.0001;  // a repeating timer fires at most this often
constexpr size_t LANGUAGE_SIZE = 64;    // the language buffer; longer tags are cut to 63 bytes

void timer_job(void *user) {
  HostTimer *t = static_cast<HostTimer *>(user);
  QuorlHost *host = t->host;
  if (!t->repeat) {
    // A one-shot timer is forgotten before it runs, so its id is no longer cancellable.
    void (*fn)(void *) = t->fn;
    void *fn_user = t->user;
    host->timers.erase(t->id);
    delete t;
    fn(fn_user);
    return;
  }
  if (!engine_host_state_tick(host->state, &t->last_tick, host_now(host))) return;
  t->fn(t->user);  // may cancel the timer: t is not touched after this
}

int url_acceptable(const char *url) {
  if (!url) return 0;
  size_t n = strnlen(url, URL_MAX + 1);
  if (n < URL_MIN || n > URL_MAX) return 0;
  int prefixed = (n >= 9 && strncmp(url, "https://", 8) == 0) || strncmp(url, "http://", 7) == 0 ||
                 strncmp(url, "mailto:", 7) == 0;
  if (!prefixed) return 0;
  for (size_t i = 0; i < n; i++) {
    unsigned char b = static_cast<unsigned char>(url[i]);
    if (b <= 32 || b == 127 || b == '"' || b == '<' || b == '>' || b == '\\' || b == '`') return 0;
  }
  return 1;
}

void capture_job(void *user) {
  HostJob *job = static_cast<HostJob *>(user);
  QuorlHost *host = job->host;
  const uint8_t *pixels = job->pixels;
  job->capture_done(job->user, pixels, pixels ? job->width : 0, pixels ? job->height : 0,
                    pixels ? size_t(job->width) * 4 : 0, pixels ? nullptr : job->error);
  host_job_free(host, job);
}

// A finished chooser: its paths when zenity exited 0, else a cancel.
void chooser_finish(QuorlHost *host, HostChooser *c, int status) {
  std::vector<std::string> paths;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    size_t start = 0;
    while (start < c->out.size()) {
      size_t end = c->out.find('\n', start);
      if (end == std::string::npos) end = c->out.size();
      if (end > start) paths.push_back(c->out.substr(start, end - start));
      start = end + 1;
    }
  }
  HostRecord *r = host_find(host, c->window);
  if (r) r->choosing = 0;
  auto done = c->done;
  void *user = c->user;
  close(c->fd);
  delete c;
  std::vector<const char *> list;
  for (const std::string &p : paths) list.push_back(p.c_str());
  if (list.empty())
    done(user, nullptr, 0);
  else
    done(user, list.data(), list.size());
}

// Reads what a chooser wrote; 1 when it has ended (status set).
int chooser_read(HostChooser *c, int *status) {
  char buf[4096];
  for (;;) {
    ssize_t n = read(c->fd, buf, sizeof buf);
    if (n > 0) {
      c->out.append(buf, size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return 0;
    break;  // end of output (or a broken pipe): the child is ending
  }
  pid_t got = waitpid(c->pid, status, WNOHANG);
  if (got == 0) return 0;
  if (got < 0) *status = 1 << 8;  // lost: a cancel
  return 1;
}

}  // namespace

int host_services_poll(QuorlHost *host) {
  for (size_t i = 0; i < host->children.size();) {
    int status;
    pid_t got = waitpid(host->children[i], &status, WNOHANG);
    if (got == 0) {
      i++;
      continue;
    }
    host->children.erase(host->children.begin() + long(i));
  }
  for (size_t i = 0; i < host->choosers.size() && !host->quit;) {
    HostChooser *c = host->choosers[i];
    int status = 0;
    if (!chooser_read(c, &status)) {
      i++;
      continue;
    }
    host->choosers.erase(host->choosers.begin() + long(i));
    chooser_finish(host, c, status);  // done may open another chooser: it is appended
  }
  return !host->children.empty() || !host->choosers.empty();
}

void host_services_shutdown(QuorlHost *host) {
  while (!host->choosers.empty()) {
    HostChooser *c = host->choosers.front();
    host->choosers.erase(host->choosers.begin());
    kill(c->pid, SIGTERM);
    int status = 0;
    while (waitpid(c->pid, &status, 0) < 0 && errno == EINTR) {
    }
    chooser_finish(host, c, 1 << 8);
  }
  for (pid_t pid : host->children) {
    int status;
    waitpid(pid, &status, WNOHANG);
  }
  host->children.clear();
}

uint64_t quorl_host_timer(QuorlHost *host, int repeat, void (*fn)(void *user), void *user, double seconds) {
  if (!host || !fn || !(seconds >= 0)) return 0;
  HostTimer *t = new (std::nothrow) HostTimer();
  if (!t) return 0;
  t->host = host;
  t->id = ++host->next_id;
  t->repeat = repeat != 0;
  t->fn = fn;
  t->user = user;
  double now = host_now(host);
  double at = now + seconds;
  if (host->headless && repeat && host->rate > 0) {
    // An interval of whole frame periods first fires in the middle of the next slot, so ticks
    // never coincide with frame boundaries.
    double period = 1 / host->rate;
    double k = seconds * host->rate;
    if (k >= 1 && std::fabs(k - std::round(k)) < 0.000001) at = period * (std::floor(now / period) + 1.5);
  }
  // An endless interval never fires: the entry waits at infinity, cancellable like any other.
  double interval = repeat && !std::isinf(seconds) ? std::fmax(seconds, TIMER_MIN_INTERVAL) : 0;
  t->handle = quorl_loop_timer(host->loop, at, interval, timer_job, t);
  if (!t->handle) {
    delete t;
    return 0;
  }
  host->timers[t->id] = t;
  return t->id;
}

void quorl_host_timer_cancel(QuorlHost *host, uint64_t id) {
  if (!host) return;
  auto it = host->timers.find(id);
  if (it == host->timers.end()) return;
  HostTimer *t = it->second;
  host->timers.erase(it);
  quorl_loop_cancel(host->loop, t->handle);
  delete t;
}

void quorl_host_post(QuorlHost *host, void (*fn)(void *user), void *user) {
  if (fn) quorl_loop_post(host_main_loop(host), fn, user);
}

int quorl_host_open_url(QuorlHost *host, const char *url) {
  if (!host || !url_acceptable(url)) return 0;
  if (host->headless) return 1;
  // An argument list, never a shell: the address cannot become a command.
  char *argv[] = {const_cast<char *>("xdg-open"), const_cast<char *>(url), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return 0;
  host->children.push_back(pid);  // reaped by the loop
  return 1;
}

int quorl_host_linux_clip_set(QuorlHost *host, const char *text) {
  if (!host || !text) return 0;
  char *copy = strdup(text);
  if (!copy) return 0;
  free(host->clipboard);
  host->clipboard = copy;
  return 1;
}

char *quorl_host_linux_clip_get(QuorlHost *host) {
  if (!host || !host->clipboard) return nullptr;
  return strdup(host->clipboard);
}

int quorl_host_clipboard_set(QuorlHost *host, const char *text) {
  if (!text) return 0;
  if (host && host->headless) return quorl_host_linux_clip_set(host, text);
  return SDL_SetClipboardText(text) == 0;
}

char *quorl_host_clipboard_get(QuorlHost *host) {
  if (host && host->headless) return quorl_host_linux_clip_get(host);
  if (!SDL_WasInit(SDL_INIT_VIDEO) || !SDL_HasClipboardText()) return nullptr;
  char *text = SDL_GetClipboardText();
  char *copy = text && text[0] ? strdup(text) : nullptr;
  SDL_free(text);
  return copy;
}

int quorl_host_choose_files(QuorlHost *host, uint64_t window, unsigned flags,
                            void (*done)(void *user, const char **paths, size_t count), void *user) {
  // Once quitting, open choosers are answered with a cancel: a new one would never be answered
  // before stop (or, opened from that cancel, make the close-down loop).
  if (!host || host->headless || host->quit || !done) return 0;
  HostRecord *r = host_find(host, window);
  if (!r || !r->window || r->choosing) return 0;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  const char *argv[6];
  int n = 0;
  argv[n++] = "zenity";
  argv[n++] = "--file-selection";
  if (flags & 1) argv[n++] = "--multiple";
  argv[n++] = "--separator=\n";
  argv[n] = nullptr;
  pid_t pid;
  int spawned = posix_spawnp(&pid, "zenity", &actions, nullptr, const_cast<char **>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return 0;  // no chooser installed
  }
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  HostChooser *c = new (std::nothrow) HostChooser();
  if (!c) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(fds[0]);
    return 0;
  }
  c->pid = pid;
  c->fd = fds[0];
  c->window = window;
  c->done = done;
  c->user = user;
  host->choosers.push_back(c);
  r->choosing = 1;
  return 1;
}

int quorl_host_capture_access(QuorlHost *host, int ask) {
  (void)ask;
  if (!host || host->headless) return -1;
  return 1;
}

int quorl_host_capture_window(QuorlHost *host, uint64_t window,
                              void (*done)(void *user, const uint8_t *rgba, uint32_t width, uint32_t height,
                                           size_t stride, const char *error),
                              void *user, double margin) {
  if (!host || !(margin >= 0) || !done || host->headless) return 0;
  HostRecord *r = host_find(host, window);
  if (!r) return 0;
  HostJob *job = new (std::nothrow) HostJob();
  if (!job) return 0;
  job->host = host;
  job->window = window;
  job->capture_done = done;
  job->user = user;
  // Only the window's own pixels can be read: the area grown by the margin is cut to them.
  QuorlPaintFrame frame;
  uint64_t bytes = 0;
  if (!quorl_paint_cpu_frame(r->paint, &frame) || frame.width <= 0 || frame.height <= 0) {
    snprintf(job->error, sizeof job->error, "no picture");
  } else if (!quorl_size_mul(size_t(frame.width) * 4, size_t(frame.height), &bytes) ||
             !(job->pixels = static_cast<uint8_t *>(malloc(bytes)))) {
    snprintf(job->error, sizeof job->error, "no memory for the capture");
  } else {
    job->width = uint32_t(frame.width);
    job->height = uint32_t(frame.height);
    for (int32_t y = 0; y < frame.height; y++) {
      const uint8_t *src = frame.pixels + size_t(y) * size_t(frame.stride);
      uint8_t *dst = job->pixels + size_t(y) * size_t(frame.width) * 4;
      for (int32_t x = 0; x < frame.width; x++, src += 4, dst += 4) {
        dst[0] = frame.bgra ? src[2] : src[0];
        dst[1] = src[1];
        dst[2] = frame.bgra ? src[0] : src[2];
        dst[3] = src[3];
      }
    }
  }
  host->jobs.insert(job);
  if (!quorl_loop_post(host->loop, capture_job, job)) {
    host_job_free(host, job);
    return 0;
  }
  return 1;
}

const char *quorl_host_language(void) {
  static char language[LANGUAGE_SIZE];
  static const char *const variables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  for (const char *name : variables) {
    const char *value = getenv(name);
    if (!value || !value[0]) continue;
    std::string tag(value);
    size_t colon;
    while ((colon = tag.find(':')) == 0) tag.erase(0, 1);  // LANGUAGE is a list: its first entry
    if (colon != std::string::npos) tag.resize(colon);
    size_t cut = tag.find_first_of(".@");
    if (cut != std::string::npos) tag.resize(cut);
    if (tag.empty()) continue;
    if (tag == "C" || tag == "POSIX") return nullptr;
    for (char &c : tag)
      if (c == '_') c = '-';
    snprintf(language, sizeof language, "%s", tag.c_str());
    return language;
  }
  return nullptr;
}

int quorl_host_reduce_motion(QuorlHost *host) {
  (void)host;
  return 0;
}

double quorl_host_time(void) { return quorl_loop_monotonic(); }

void quorl_host_cursor(QuorlHost *host, uint64_t window, int kind) {
  if (kind < 1 || kind > QUORL_HOST_CURSOR_KINDS) return;
  HostRecord *r = host_find(host, window);
  if (!r) return;
  r->cursor = kind;
  host_apply_cursor(host, r);
}

int quorl_host_window_links(QuorlHost *host, uint64_t window, const QuorlHostLink *links, size_t count) {
  (void)host;
  (void)window;
  (void)links;
  (void)count;
  return 0;
}
