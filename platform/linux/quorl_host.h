// The host: the program's only contact with the window system. An application fills a
// QuorlHostApp (platform/engine_host_state.h) and hands it to quorl_host_run, which runs the
// main loop until the application quits or its last window closes. Windowed it stands on SDL2
// (windows, events, text input, clipboard); headless it needs no display library: windows are
// records with an offscreen painter and frames are paced to a fixed rate. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/engine_host_state.h"
#include "platform/quorl_runtime_config.h"

struct QuorlHost;
struct QuorlPaint;
struct QuorlInput;
struct QuorlInputSink;

// One link of a frame as the UI host reports it to its window.
struct QuorlHostLink {
  double x, y;           // window points of the link's top left corner
  double width, height;  // window points, both > 0
  const char *href;      // the link's address, owned by the scene
  const char *words;     // the link's text, owned by the scene
  int32_t new_tab;       // flag
  int32_t reserved;      // 0
};

// Folder kinds of quorl_host_directory.
constexpr int QUORL_HOST_RESOURCES = 1;
constexpr int QUORL_HOST_CACHES = 2;
constexpr int QUORL_HOST_SUPPORT = 3;

// Window open flags.
constexpr unsigned QUORL_HOST_WINDOW_RESIZABLE = 1;
constexpr unsigned QUORL_HOST_WINDOW_FULLSCREEN = 2;

// ---- Application record and run loop ------------------------------------------------------

// The whole application run: builds the host, calls start, runs the loop until quit, closes the
// remaining windows (closing for each), calls stop, tears down. 0 after a run; 1 for a null app,
// a host that cannot be made, or no display when windowed (a "[quorl-host]" line says so).
// argc and argv are not read.
int quorl_host_run(const QuorlHostApp *app, int argc, char **argv);

// Builds the host (copy of app, mode, density, rate, state, runtime policy from the resources
// folder). Null for a null app, no memory, or a state that cannot be made.
QuorlHost *quorl_host_linux_create(const QuorlHostApp *app);
// Cancels the timers still set, frees folders, state, private clipboard and the host. Null ok.
void quorl_host_linux_destroy(QuorlHost *host);
// 1 when app's headless flag is set or QUORL_HOST_HEADLESS is set, not empty and not "0".
int quorl_host_linux_wants_headless(const QuorlHostApp *app);

// Asks the loop to end; nothing for null or once quitting has begun.
void quorl_host_quit(QuorlHost *host);
// 1 for a headless host; 0 for null.
int quorl_host_headless(QuorlHost *host);
// The folder of kind 1 (resources: the executable's folder), 2 (caches) or 3 (application
// support), owned by the host. Null for a null host, another kind, or a folder that cannot be
// found or made (tried again on the next call).
const char *quorl_host_directory(QuorlHost *host, int kind);
// The host state, the policy in force and where it came from; null for null.
EngineHostState *quorl_host_state(QuorlHost *host);
const QuorlRuntimeConfig *quorl_host_runtime(QuorlHost *host);
const char *quorl_host_runtime_source(QuorlHost *host);
// 1 when the policy was valid and is now in force ("set by the application"); 0 otherwise.
int quorl_host_set_runtime(QuorlHost *host, const QuorlRuntimeConfig *config);
// The state's hidden flag and a window's state bits; 0 for null or unknown windows.
int quorl_host_hidden(QuorlHost *host);
unsigned quorl_host_window_state(QuorlHost *host, uint64_t window);

// ---- Windows and frames -------------------------------------------------------------------

// Opens a window of width x height points (both > 0), flags QUORL_HOST_WINDOW_*. Returns its id
// (from 1), 0 on failure (outside a run, bad size, no painter: the last logged).
uint64_t quorl_host_window_open(QuorlHost *host, const char *title, unsigned flags, double width,
                                double height);
// Closes a window without asking should_close; its closing callback runs at once. When no
// window is left the loop stops.
void quorl_host_window_close(QuorlHost *host, uint64_t window);
// Enters or leaves full screen; nothing headless, when quiet, or already in that state.
void quorl_host_window_fullscreen(QuorlHost *host, uint64_t window, int on);
// Sets the title from UTF-8; null sets the empty title.
void quorl_host_window_set_title(QuorlHost *host, uint64_t window, const char *title);
// 1 and four zeros (outputs may be null) for an open window; 0 otherwise, outputs untouched.
int quorl_host_window_insets(QuorlHost *host, uint64_t window, double *top, double *left, double *bottom,
                             double *right);
// 1 with the size in points and the pixels per point (outputs may be null); 0 for no window.
int quorl_host_window_size(QuorlHost *host, uint64_t window, double *width, double *height, double *density);
// The window's painter, owned by the host; null for no window.
QuorlPaint *quorl_host_window_paint(QuorlHost *host, uint64_t window);
// The window's input object: the existing one whatever the sink, else one made from the sink
// with its text-input bridge. Null without a window, without a sink, or when making fails
// ("[quorl-host] input: <message>" on standard error).
QuorlInput *quorl_host_window_input(QuorlHost *host, uint64_t window, const QuorlInputSink *sink);
// The window's SDL_Window; null headless or for no window.
void *quorl_host_window_native(QuorlHost *host, uint64_t window);
// Asks for one call of frame for the window: merged while one is pending, held while hidden
// with a render rate of 0, headless paced to slots of 1 / rate. Unknown windows are ignored.
void quorl_host_request_frame(QuorlHost *host, uint64_t window);

// ---- Services -----------------------------------------------------------------------------

// A timer calling fn(user) after seconds, and every seconds after that when repeat is nonzero
// (repeating ticks obey the runtime policy while hidden). 0 for a null host or fn, or seconds
// negative or not a number.
uint64_t quorl_host_timer(QuorlHost *host, int repeat, void (*fn)(void *user), void *user, double seconds);
// Stops and forgets a timer; unknown ids and a null host are ignored.
void quorl_host_timer_cancel(QuorlHost *host, uint64_t id);
// fn(user) runs later on the main loop, after the current work; null fn: nothing. The loop is
// the one of the host being run (the given host's own loop when none is running).
void quorl_host_post(QuorlHost *host, void (*fn)(void *user), void *user);
// 1 when the URL passes the checks (8..4096 bytes, "https://", "http://" or "mailto:", no byte
// <= 32, no 127, none of " < > \ `) and was handed to xdg-open as one argument, never through a
// shell (headless: accepted, nothing opened); 0 for a null host, when refused, or when xdg-open
// cannot be started. The child is reaped by the loop.
int quorl_host_open_url(QuorlHost *host, const char *url);
// Windowed: the system clipboard (1 on success); headless: a private copy (0 when it cannot be
// made). 0 for null text.
int quorl_host_clipboard_set(QuorlHost *host, const char *text);
// A malloc'd copy of the clipboard's text (headless: the private one); null when there is none.
// A null host reads the system clipboard.
char *quorl_host_clipboard_get(QuorlHost *host);
// The private clipboard itself; the host must be given.
int quorl_host_linux_clip_set(QuorlHost *host, const char *text);
char *quorl_host_linux_clip_get(QuorlHost *host);
// Shows a file chooser (zenity --file-selection) for the window; flags bit 0: several files
// (bit 1 is not offered: zenity chooses files or folders, not both). 1 when shown: done then
// runs exactly once, from the loop, with the chosen paths, or (null, 0) on cancel or when the
// run ends first. 0 headless, without done, for no window, while another chooser of the window
// is open, once quitting has begun, or when zenity is not on the PATH.
int quorl_host_choose_files(QuorlHost *host, uint64_t window, unsigned flags,
                            void (*done)(void *user, const char **paths, size_t count), void *user);
// -1 headless (or null); else 1: a window's own frames can always be read back.
int quorl_host_capture_access(QuorlHost *host, int ask);
// Starts a capture of the window's last frame. 1 when started: done runs once later on the main
// loop with RGBA premultiplied pixels, or null pixels and an error text. 0 when margin < 0,
// done is null, the window is unknown or the host is headless.
int quorl_host_capture_window(QuorlHost *host, uint64_t window,
                              void (*done)(void *user, const uint8_t *rgba, uint32_t width, uint32_t height,
                                           size_t stride, const char *error),
                              void *user, double margin);
// The user's language as a tag ("de-DE") from LANGUAGE, LC_ALL, LC_MESSAGES or LANG, in a
// static 64-byte buffer the next call overwrites; null when none is set, or "C" / "POSIX".
const char *quorl_host_language(void);
// 0: Linux has no portable reduce-motion setting.
int quorl_host_reduce_motion(QuorlHost *host);
// Seconds of the monotonic clock.
double quorl_host_time(void);
// Sets a window's cursor kind 1..8 (arrow, I-beam, hand, left-right, up-down, the two
// diagonals, none); other kinds and unknown windows are ignored.
void quorl_host_cursor(QuorlHost *host, uint64_t window, int kind);
// This host presents no links of its own: 0, so the UI host resolves link presses itself.
int quorl_host_window_links(QuorlHost *host, uint64_t window, const QuorlHostLink *links, size_t count);
