// The host run windowed in process on SDL's dummy video driver, with SDL events pushed into its
// queue: pointer, wheel, key, text, drop and window events mapped as tables, and the windowed
// services that need no real display.
#include <SDL2/SDL.h>
#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "host_support.h"
#include "platform/paint/quorl_paint.h"
#include "platform/quorl_input.h"

namespace {

// The attribute makes the compiler check the arguments against the format. fmt cuts its result at
// 255 characters, so it suits short log lines.
std::string fmt(const char *f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char *f, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, f);
  vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

TestApp *current = nullptr;  // the app of the running test (callbacks carry no test pointer)

// Phase 1 is a press, 2 a move with the button held, 3 a release and 4 a move without one. In
// bits, 32 is the right button and 64 the middle one.
void on_pointer(void *u, uint64_t w, int phase, unsigned bits, double x, double y) {
  static_cast<TestApp *>(u)->note(fmt("pointer %llu %d %u %g %g", (unsigned long long)w, phase, bits, x, y));
}
void on_input(void *u, uint64_t w, int one, int phase, unsigned bits, double x, double y) {
  static_cast<TestApp *>(u)->note(fmt("input %llu %d %d %u %g %g", (unsigned long long)w, one, phase, bits, x, y));
}
void on_wheel(void *u, uint64_t, double x, double y, double dx, double dy) {
  static_cast<TestApp *>(u)->note(fmt("wheel %g %g %g %g", x, y, dx, dy));
}
// The quotes make the space key visible in the log. In mods, 1 is shift, 4 is alt and 8 is
// control.
void on_key(void *u, uint64_t, const char *name, unsigned mods) {
  static_cast<TestApp *>(u)->note(fmt("key '%s' %u", name, mods));
}
void on_files(void *u, uint64_t, const char **paths, size_t count, double, double) {
  std::string line = "files";
  for (size_t i = 0; i < count; i++) line += std::string(" ") + paths[i];
  static_cast<TestApp *>(u)->note(line);
}
void on_active(void *u, int active) { static_cast<TestApp *>(u)->note(fmt("active %d", active)); }
void on_state(void *u, uint64_t, unsigned bits) { static_cast<TestApp *>(u)->note(fmt("state %u", bits)); }
void on_hidden(void *u, int hidden) { static_cast<TestApp *>(u)->note(fmt("hidden %d", hidden)); }

// The sink of a window's input object: logs what the text input delivers.
int sink_commit(void *u, const char *t, size_t n) {
  static_cast<TestApp *>(u)->note("commit " + std::string(t, n));
  return 1;
}
void sink_compose(void *u, const char *t, size_t n, int caret) {
  static_cast<TestApp *>(u)->note(fmt("compose %.*s %d", int(n), t, caret));
}
void sink_command(void *u, const char *name) { static_cast<TestApp *>(u)->note(std::string("command ") + name); }

// Stands for a text field; its address is the focus identity and its value is not used.
int field_token;

// A test fills in events and after, then calls run_events(). The callbacks are plain function
// pointers, so they find their way back through the TestApp they receive and its extra pointer.
struct Windowed : ::testing::Test {
  EnvScope env;
  TestApp a;
  uint64_t window = 0;
  uint32_t sdl_window = 0;
  std::vector<SDL_Event> events;  // pushed once the window is open
  bool focus_field = false;
  void (*command)(void *, const char *) = sink_command;  // the focused field's command callback
  std::function<void(Windowed *)> after;  // runs on the turn after the events
  bool keep_running = false;               // after `after`, the test's own callbacks quit

  // A fresh application for another row of a table.
  void reset() {
    a = TestApp();
    // The assignment copied app.user from a temporary that is gone, so it must point at this
    // object again before a callback casts it.
    a.app.user = &a;
    after = nullptr;
    keep_running = false;
    focus_field = false;
    command = sink_command;
    events.clear();
    // The new TestApp has none of the callbacks, so SetUp has to install them again. Settings a
    // test makes on a.app must therefore follow reset().
    SetUp();
  }

  void SetUp() override {
    // The host must take its windowed path, with SDL's dummy driver standing in for a display, and
    // without a policy from the environment.
    env.set("QUORL_HOST_HEADLESS", nullptr);
    env.set("SDL_VIDEODRIVER", "dummy");
    env.set("QUORL_RUNTIME_CONFIG", nullptr);
    a.app.pointer = on_pointer;
    a.app.wheel = on_wheel;
    a.app.key = on_key;
    a.app.files = on_files;
    a.app.active = on_active;
    a.app.window_state = on_state;
    a.app.hidden = on_hidden;
    a.extra = this;
    current = &a;
  }

  static Windowed *self(TestApp *x) { return static_cast<Windowed *>(x->extra); }

  // Opens the window, pushes the events from a posted job, runs `after` on the next turn, quits.
  int run_events() {
    // The stages are start, a posted job that pushes the events, and a second posted job for
    // after. Each runs on a later turn of the loop, so the host has handled the events before
    // after looks at the result.
    a.on_start = [](TestApp *x) {
      Windowed *t = self(x);
      t->window = quorl_host_window_open(x->host, "events", QUORL_HOST_WINDOW_RESIZABLE, 200, 100);
      ASSERT_NE(t->window, 0u);
      // The host numbers windows its own way, while SDL events carry SDL's window id, so both are
      // kept.
      t->sdl_window = SDL_GetWindowID(static_cast<SDL_Window *>(quorl_host_window_native(x->host, t->window)));
      // The focus is set before any event is pushed, so the first key already meets a focused
      // field.
      if (t->focus_field) {
        QuorlInputSink sink = {x, sink_commit, sink_compose, t->command, nullptr};
        quorl_input_focus(quorl_host_window_input(x->host, t->window, &sink), &field_token);
      }
      quorl_host_post(x->host, [](void *u) {
        TestApp *y = static_cast<TestApp *>(u);
        Windowed *s = self(y);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);  // what SDL queued at open
        // Opening the window has logged lines of its own; after this the log holds just what the
        // pushed events cause.
        y->log.clear();
        // Each event is copied, because the window id is known only now and the test's list was
        // built before the run.
        for (SDL_Event e : s->events) {
          // Drop events keep their window id after the file; the others after type and time.
          if (e.type >= SDL_DROPFILE && e.type <= SDL_DROPCOMPLETE)
            e.drop.windowID = s->sdl_window;
          else
            e.window.windowID = s->sdl_window;
          SDL_PushEvent(&e);
        }
        // Posted after the events were queued. A test whose events end the run relies on this job
        // not reaching after.
        quorl_host_post(y->host, [](void *v) {
          TestApp *z = static_cast<TestApp *>(v);
          Windowed *s2 = self(z);
          if (s2->after) s2->after(s2);
          if (!s2->keep_running) quorl_host_quit(z->host);
        }, y);
      }, x);
    };
    return a.run();
  }

  std::vector<std::string> lines(const char *prefix) const {
    std::vector<std::string> out;
    for (const std::string &l : a.log)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
};

// The window id is left 0 in these builders; run_events() fills it in. An event pushed by a test
// itself must set it.
SDL_Event button(Uint32 type, Uint8 b, int x, int y) {
  SDL_Event e = {};
  e.button.type = type;
  e.button.button = b;
  e.button.x = x;
  e.button.y = y;
  return e;
}
SDL_Event press(Uint8 b, int x, int y) { return button(SDL_MOUSEBUTTONDOWN, b, x, y); }
SDL_Event release(Uint8 b, int x, int y) { return button(SDL_MOUSEBUTTONUP, b, x, y); }
// state is the mask of buttons held during the move, which is how a drag differs from a plain
// move.
SDL_Event motion(Uint32 state, int x, int y) {
  SDL_Event e = {};
  e.motion.type = SDL_MOUSEMOTION;
  e.motion.state = state;
  e.motion.x = x;
  e.motion.y = y;
  return e;
}
SDL_Event keydown(SDL_Keycode sym, Uint16 mod) {
  SDL_Event e = {};
  e.key.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  return e;
}
SDL_Event window_event(Uint8 what, int d1 = 0, int d2 = 0) {
  SDL_Event e = {};
  e.window.type = SDL_WINDOWEVENT;
  e.window.event = what;
  e.window.data1 = d1;
  e.window.data2 = d2;
  return e;
}

TEST_F(Windowed, PointerEventsFollowThePressRules) {
  // The last row shows the press rule: while the left button is down, a right press and release
  // are ignored, and a second left release without a press gives nothing.
  static const struct {
    const char *name;
    int buttons;
    std::vector<SDL_Event> events;
    std::vector<std::string> want;
  } cases[] = {
      {"left press, drag, release, move", 0,
       {press(SDL_BUTTON_LEFT, 10, 20), motion(SDL_BUTTON_LMASK, 11, 21), release(SDL_BUTTON_LEFT, 12, 22),
        motion(0, 13, 23)},
       {"pointer 1 1 0 10 20", "pointer 1 2 0 11 21", "pointer 1 3 0 12 22", "pointer 1 4 0 13 23"}},
      {"right without buttons", 0,
       {press(SDL_BUTTON_RIGHT, 5, 5), motion(SDL_BUTTON_RMASK, 6, 6), release(SDL_BUTTON_RIGHT, 7, 7)},
       {}},
      {"right and middle with buttons", 1,
       {press(SDL_BUTTON_RIGHT, 5, 5), motion(SDL_BUTTON_RMASK, 6, 6), release(SDL_BUTTON_RIGHT, 7, 7),
        press(SDL_BUTTON_MIDDLE, 8, 8), release(SDL_BUTTON_MIDDLE, 9, 9), press(SDL_BUTTON_X1, 1, 1)},
       {"pointer 1 1 32 5 5", "pointer 1 2 32 6 6", "pointer 1 3 32 7 7", "pointer 1 1 64 8 8",
        "pointer 1 3 64 9 9"}},
      {"one button at a time", 1,
       {press(SDL_BUTTON_LEFT, 1, 1), press(SDL_BUTTON_RIGHT, 2, 2), release(SDL_BUTTON_RIGHT, 3, 3),
        release(SDL_BUTTON_LEFT, 4, 4), release(SDL_BUTTON_LEFT, 5, 5)},
       {"pointer 1 1 0 1 1", "pointer 1 3 0 4 4"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    // Set after reset(), which replaces the whole application record.
    a.app.buttons = c.buttons;
    events = c.events;
    EXPECT_EQ(run_events(), 0);
    EXPECT_EQ(lines("pointer"), c.want);
  }
}

TEST_F(Windowed, InputSlotIsPreferredAndCarriesModifiers) {
  a.app.input = on_input;
  events = {press(SDL_BUTTON_LEFT, 3, 4), release(SDL_BUTTON_LEFT, 3, 4)};
  // SDL keeps the modifier state for the whole process, so it is cleared to make the expected bits
  // 0.
  SDL_SetModState(KMOD_NONE);
  EXPECT_EQ(run_events(), 0);
  EXPECT_EQ(lines("pointer"), std::vector<std::string>{});
  EXPECT_EQ(lines("input"), (std::vector<std::string>{"input 1 1 1 0 3 4", "input 1 1 3 0 3 4"}));
}

TEST_F(Windowed, WheelDeltasAreNegatedLinesTimesSixteen) {
  // Vertical lines change sign and horizontal ones do not: y of 1 gives -16, x of 1 gives 16. A
  // flipped direction turns the sign once more.
  static const struct {
    const char *name;
    float x, y;
    Uint32 direction;
    const char *want;
  } cases[] = {
      {"one line away", 0, 1, SDL_MOUSEWHEEL_NORMAL, "wheel 30 40 0 -16"},
      {"one line toward", 0, -1, SDL_MOUSEWHEEL_NORMAL, "wheel 30 40 0 16"},
      {"flipped", 0, 1, SDL_MOUSEWHEEL_FLIPPED, "wheel 30 40 0 16"},
      {"half a line", 0, 0.5f, SDL_MOUSEWHEEL_NORMAL, "wheel 30 40 0 -8"},
      {"to the right", 1, 0, SDL_MOUSEWHEEL_NORMAL, "wheel 30 40 16 0"},
  };
  std::vector<std::string> want;
  for (const auto &c : cases) {
    SDL_Event e = {};
    e.wheel.type = SDL_MOUSEWHEEL;
    e.wheel.preciseX = c.x;
    e.wheel.preciseY = c.y;
    // Half a line becomes 0 in the integer fields, so the expected -8 can come only from the
    // precise ones.
    e.wheel.x = int(c.x);
    e.wheel.y = int(c.y);
    e.wheel.direction = c.direction;
    e.wheel.mouseX = 30;
    e.wheel.mouseY = 40;
    events.push_back(e);
    want.push_back(c.want);
  }
  EXPECT_EQ(run_events(), 0);
  EXPECT_EQ(lines("wheel"), want);
}

struct KeyCase {
  const char *name;
  SDL_Keycode sym;
  Uint16 mod;
  // An empty list means the key is reported nowhere. Such a row still has effect, since a stray
  // line would break the joined comparison.
  std::vector<std::string> want;  // key and command lines
};

TEST_F(Windowed, KeysWithoutAFocusedFieldAreNamed) {
  static const KeyCase cases[] = {
      {"shift a", SDLK_a, KMOD_LSHIFT, {"key 'a' 1"}},
      {"ctrl s", SDLK_s, KMOD_LCTRL, {"key 's' 8"}},
      {"alt x", SDLK_x, KMOD_LALT, {"key 'x' 4"}},
      {"space", SDLK_SPACE, 0, {"key ' ' 0"}},
      {"ctrl space", SDLK_SPACE, KMOD_LCTRL, {}},
      {"f1", SDLK_F1, 0, {}},
      {"question mark", SDLK_QUESTION, 0, {}},
      {"digit", SDLK_7, 0, {"key '7' 0"}},
      {"keypad digit", SDLK_KP_3, 0, {"key '3' 0"}},
      {"comma", SDLK_COMMA, 0, {"key ',' 0"}},
      {"return", SDLK_RETURN, 0, {"key 'return' 0"}},
      {"keypad enter", SDLK_KP_ENTER, 0, {"key 'return' 0"}},
      {"escape", SDLK_ESCAPE, 0, {"key 'escape' 0"}},
      {"tab", SDLK_TAB, 0, {"key 'tab' 0"}},
      {"backspace", SDLK_BACKSPACE, 0, {"key 'backspace' 0"}},
      {"delete", SDLK_DELETE, 0, {"key 'delete' 0"}},
      {"home", SDLK_HOME, 0, {"key 'home' 0"}},
      {"end", SDLK_END, 0, {"key 'end' 0"}},
      {"page up", SDLK_PAGEUP, 0, {"key 'pageup' 0"}},
      {"page down", SDLK_PAGEDOWN, 0, {"key 'pagedown' 0"}},
      {"shift left", SDLK_LEFT, KMOD_RSHIFT, {"key 'left' 1"}},
      {"right", SDLK_RIGHT, 0, {"key 'right' 0"}},
      {"up", SDLK_UP, 0, {"key 'up' 0"}},
      {"down", SDLK_DOWN, 0, {"key 'down' 0"}},
      {"ctrl a without a field", SDLK_a, KMOD_LCTRL, {"key 'a' 8"}},
  };
  std::vector<std::string> want;
  // All rows go through one run. Events are handled in the order they were pushed, so the expected
  // lines are joined in that order.
  for (const auto &c : cases) {
    events.push_back(keydown(c.sym, c.mod));
    want.insert(want.end(), c.want.begin(), c.want.end());
  }
  EXPECT_EQ(run_events(), 0);
  EXPECT_EQ(lines("key"), want);
}

TEST_F(Windowed, KeysGoToTheFocusedFieldFirst) {
  // Without a modifier, a letter gives no line because its text arrives as a separate text event.
  // Keys the field has no command for fall through to the key callback, such as page down.
  static const KeyCase cases[] = {
      {"letter typed into the field", SDLK_a, 0, {}},
      {"left", SDLK_LEFT, 0, {"command move.left"}},
      {"shift right", SDLK_RIGHT, KMOD_LSHIFT, {"command select.right"}},
      {"return", SDLK_RETURN, 0, {"command commit.line"}},
      {"shift return", SDLK_RETURN, KMOD_LSHIFT, {"command insert.line"}},
      {"home", SDLK_HOME, 0, {"command move.start"}},
      {"backspace", SDLK_BACKSPACE, 0, {"command delete.backward"}},
      {"tab", SDLK_TAB, 0, {"command focus.next"}},
      {"ctrl a", SDLK_a, KMOD_LCTRL, {"command select.all"}},
      {"ctrl s skips the field", SDLK_s, KMOD_LCTRL, {"key 's' 8"}},
      {"escape without a composition", SDLK_ESCAPE, 0, {"key 'escape' 0"}},
      {"page down is not taken", SDLK_PAGEDOWN, 0, {"key 'pagedown' 0"}},
      {"f2 is neither", SDLK_F2, 0, {}},
  };
  focus_field = true;
  std::vector<std::string> want;
  for (const auto &c : cases) {
    events.push_back(keydown(c.sym, c.mod));
    want.insert(want.end(), c.want.begin(), c.want.end());
  }
  // Escape during a composition goes to the field.
  SDL_Event edit = {};
  edit.edit.type = SDL_TEXTEDITING;
  strcpy(edit.edit.text, "\xe4\xbd\xa0\xe5\xa5\xbd");  // two characters of three bytes
  // SDL counts the start in characters and the sink gets bytes: after one character of three bytes
  // the caret is at 3.
  edit.edit.start = 1;
  events.push_back(edit);
  // The same key gave "key 'escape' 0" in the table above; with a composition open it becomes a
  // command for the field instead.
  events.push_back(keydown(SDLK_ESCAPE, 0));
  want.push_back("command focus.dismiss");
  SDL_Event text = {};
  text.text.type = SDL_TEXTINPUT;
  strcpy(text.text.text, "h\xc3\xa9");
  events.push_back(text);
  after = [](Windowed *t) {
    EXPECT_EQ(SDL_IsTextInputActive(), SDL_TRUE);  // started while a field has the keys
    // Takes the focus away while the window still exists. The text event has already closed the
    // composition, so no empty compose line follows.
    quorl_input_focus(quorl_host_window_input(t->a.host, t->window, nullptr), nullptr);
  };
  EXPECT_EQ(run_events(), 0);
  // Key and command lines are collected together, so the order between the two kinds is checked as
  // well.
  std::vector<std::string> got;
  for (const std::string &l : a.log)
    if (l.rfind("key", 0) == 0 || l.rfind("command", 0) == 0) got.push_back(l);
  EXPECT_EQ(got, want);
  EXPECT_EQ(lines("compose"), (std::vector<std::string>{"compose 你好 3"}));
  EXPECT_EQ(lines("commit"), (std::vector<std::string>{"commit hé"}));
}

// A command whose field closes the window (a dialog's return key): the key ends there, and the
// input object that delivered it, freed with the window, is not touched again.
TEST_F(Windowed, ACommandThatClosesItsWindowEndsTheKey) {
  focus_field = true;
  // Replaces sink_command, so it has to log the name itself before it closes the window.
  command = [](void *u, const char *name) {
    TestApp *x = static_cast<TestApp *>(u);
    x->note(std::string("command ") + name);
    quorl_host_window_close(x->host, self(x)->window);
  };
  // The second key shows that nothing is delivered after the window has gone.
  events = {keydown(SDLK_RETURN, 0), keydown(SDLK_b, 0)};
  after = [](Windowed *) { ADD_FAILURE() << "the run should have ended with its window"; };
  EXPECT_EQ(run_events(), 0);
  // The whole log is compared: one command, one closing and the stop, with no key line for return
  // or b.
  EXPECT_EQ(a.log, (std::vector<std::string>{"command commit.line", "closing 1", "stop"}));
}

TEST_F(Windowed, ControlQQuitsAndStopFollows) {
  events = {keydown(SDLK_q, KMOD_LCTRL), keydown(SDLK_b, 0)};
  EXPECT_EQ(run_events(), 0);
  EXPECT_EQ(lines("key"), std::vector<std::string>{});  // nothing after the quit key
  EXPECT_EQ(a.log.back(), "stop");
  // Quitting closes the open window exactly once.
  EXPECT_EQ(lines("closing"), (std::vector<std::string>{"closing 1"}));
}

SDL_Event drop(Uint32 type, const char *file) {
  SDL_Event e = {};
  e.drop.type = type;
  // SDL leaves the file string of a drop event to whoever takes the event, who frees it with
  // SDL_free, so it must come from SDL's allocator. Copies of the event share the pointer; push
  // each one once.
  e.drop.file = file ? SDL_strdup(file) : nullptr;
  return e;
}

TEST_F(Windowed, DroppedFilesArriveTogetherAndTextIsRefused) {
  // Two begin and complete pairs: the first collects two files into one call, the second holds
  // text and must give no call at all.
  events = {drop(SDL_DROPBEGIN, nullptr), drop(SDL_DROPFILE, "/tmp/a b.png"), drop(SDL_DROPFILE, "/tmp/c"),
            drop(SDL_DROPCOMPLETE, nullptr), drop(SDL_DROPBEGIN, nullptr), drop(SDL_DROPTEXT, "just text"),
            drop(SDL_DROPCOMPLETE, nullptr)};
  EXPECT_EQ(run_events(), 0);
  EXPECT_EQ(lines("files"), (std::vector<std::string>{"files /tmp/a b.png /tmp/c"}));
}

TEST_F(Windowed, WindowNoticesMapToStatesAndFrames) {
  // The restored window returns to 4, not 0, because the focus it had before being minimized is
  // kept. A hidden window is reported as covered, bit 2.
  events = {window_event(SDL_WINDOWEVENT_FOCUS_GAINED), window_event(SDL_WINDOWEVENT_MINIMIZED),
            window_event(SDL_WINDOWEVENT_RESTORED), window_event(SDL_WINDOWEVENT_FOCUS_LOST),
            window_event(SDL_WINDOWEVENT_HIDDEN), window_event(SDL_WINDOWEVENT_SHOWN)};
  EXPECT_EQ(run_events(), 0);
  std::vector<std::string> got;
  for (const std::string &l : a.log)
    if (l.rfind("state", 0) == 0 || l.rfind("hidden", 0) == 0 || l.rfind("active", 0) == 0) got.push_back(l);
  // Focus came and went within one batch of events: the application's activity did not change.
  EXPECT_EQ(got, (std::vector<std::string>{"state 4", "state 1", "hidden 1", "state 4", "hidden 0", "state 0",
                                           "state 2", "hidden 1", "state 0", "hidden 0"}));
}

TEST_F(Windowed, ActivityFollowsTheFocusOfOurWindows) {
  events = {window_event(SDL_WINDOWEVENT_FOCUS_GAINED)};
  keep_running = true;
  after = [](Windowed *t) {
    // The loss is pushed a turn after the gain. In one batch the two would cancel out and no
    // activity change would be told.
    SDL_Event e = window_event(SDL_WINDOWEVENT_FOCUS_LOST);
    e.window.windowID = t->sdl_window;
    SDL_PushEvent(&e);
    // The short wait gives the loop time to handle the pushed event before the run ends.
    quorl_host_timer(t->a.host, 0, [](void *u) { quorl_host_quit(static_cast<TestApp *>(u)->host); }, &t->a, 0.1);
  };
  EXPECT_EQ(run_events(), 0);
  EXPECT_EQ(lines("active"), (std::vector<std::string>{"active 1", "active 0"}));
}

// A state callback that closes another window while the host walks its windows to report them.
TEST_F(Windowed, AStateCallbackMayCloseAnotherWindow) {
  a.app.window_state = [](void *u, uint64_t w, unsigned bits) {
    TestApp *x = static_cast<TestApp *>(u);
    x->note(fmt("state %llu %u", (unsigned long long)w, bits));
    // The close happens inside the callback, while the host is still going through its windows;
    // window 2 may not be visited after that.
    if (w == 1 && bits == ENGINE_WINDOW_MINIMIZED) quorl_host_window_close(x->host, 2);
  };
  a.on_start = [](TestApp *x) {
    ASSERT_EQ(quorl_host_window_open(x->host, "one", 0, 50, 50), 1u);
    ASSERT_EQ(quorl_host_window_open(x->host, "two", 0, 50, 50), 2u);
    quorl_host_post(x->host, [](void *u) {
      TestApp *y = static_cast<TestApp *>(u);
      SDL_Event e = window_event(SDL_WINDOWEVENT_MINIMIZED);
      e.window.windowID = SDL_GetWindowID(static_cast<SDL_Window *>(quorl_host_window_native(y->host, 1)));
      y->log.clear();
      // The handler is called directly instead of through the queue, so the whole walk is over
      // when the checks below run.
      host_handle_event(y->host, &e);
      EXPECT_EQ(host_find(y->host, 2), nullptr);
      EXPECT_NE(host_find(y->host, 1), nullptr);
      quorl_host_quit(y->host);
    }, x);
  };
  EXPECT_EQ(a.run(), 0);
  // Stops here if the log is too short for the indexes below. The lines between the first two and
  // the last two are left open.
  ASSERT_GE(a.log.size(), 4u);
  EXPECT_EQ(a.log[0], "state 1 1");
  EXPECT_EQ(a.log[1], "closing 2");
  EXPECT_EQ(std::vector<std::string>(a.log.end() - 2, a.log.end()), (std::vector<std::string>{"closing 1", "stop"}));
}

TEST_F(Windowed, HeldFramesRunWhenVisibleAgain) {
  events = {window_event(SDL_WINDOWEVENT_MINIMIZED)};
  after = [](Windowed *t) {
    QuorlRuntimeConfig hold = quorl_runtime_config_default();
    // 0 frames a second means that no frame is drawn while hidden; requests are held instead.
    hold.render_fps = 0;
    quorl_host_set_runtime(t->a.host, &hold);
    int before = t->a.frames;
    quorl_host_request_frame(t->a.host, t->window);
    EXPECT_TRUE(host_find(t->a.host, t->window)->frame_held);
    SDL_Event e = window_event(SDL_WINDOWEVENT_RESTORED);
    e.window.windowID = t->sdl_window;
    host_handle_event(t->a.host, &e);
    EXPECT_FALSE(host_find(t->a.host, t->window)->frame_held);
    // The held request becomes a pending one and is drawn later by the loop; the unchanged frame
    // count shows that nothing is drawn inside the event handler.
    EXPECT_TRUE(host_find(t->a.host, t->window)->frame_pending);
    EXPECT_EQ(t->a.frames, before);
  };
  EXPECT_EQ(run_events(), 0);
}

TEST_F(Windowed, HiddenFramesComeAtMostOnceASecond) {
  events = {window_event(SDL_WINDOWEVENT_MINIMIZED)};
  a.on_frame = [](TestApp *x, uint64_t w, int count) {
    // Each hidden frame asks for the next, so just the policy slows them down. The limit of 40
    // ends the chain if it does not.
    if (quorl_host_hidden(x->host) && count < 40) quorl_host_request_frame(x->host, w);
  };
  after = [](Windowed *t) {
    // Frames drawn while the window was visible are dropped, since the spacing applies to hidden
    // ones.
    t->a.frame_times.clear();
    quorl_host_request_frame(t->a.host, t->window);
    // At one frame a second, 3.5 seconds leave room for the three frames the check needs.
    quorl_host_timer(t->a.host, 0, [](void *u) { quorl_host_quit(static_cast<TestApp *>(u)->host); }, &t->a, 3.5);
  };
  keep_running = true;  // the timer ends the run
  EXPECT_EQ(run_events(), 0);
  ASSERT_GE(a.frame_times.size(), 3u);
  // The tiny allowance covers rounding in the subtraction of two times.
  for (size_t i = 1; i < a.frame_times.size(); i++) EXPECT_GE(a.frame_times[i] - a.frame_times[i - 1], 1.0 - 1e-9);
}

TEST_F(Windowed, ShouldCloseDecides) {
  // Static because the callback is a plain function pointer and cannot capture; it reads the value
  // at the time of the call.
  static int answer;
  a.app.should_close = [](void *, uint64_t) { return answer; };
  answer = 0;
  events = {window_event(SDL_WINDOWEVENT_CLOSE)};
  EXPECT_EQ(run_events(), 0);
  EXPECT_EQ(lines("closing"), (std::vector<std::string>{"closing 1"}));  // only at the end of the run
  EXPECT_EQ(a.log.back(), "stop");

  reset();
  // reset() has removed the callback, so it is installed again for the second half.
  a.app.should_close = [](void *, uint64_t) { return answer; };
  answer = 1;
  events = {window_event(SDL_WINDOWEVENT_CLOSE)};
  // With an answer of 1 the last window closes and the run ends, so the job that would call after
  // must not get there.
  after = [](Windowed *) { ADD_FAILURE() << "the run should have ended with its last window"; };
  EXPECT_EQ(run_events(), 0);
  EXPECT_EQ(lines("closing"), (std::vector<std::string>{"closing 1"}));
}

TEST_F(Windowed, ResizeReportsTheNewSizeAndAsksAFrame) {
  keep_running = true;
  after = [](Windowed *t) {
    SDL_Window *w = static_cast<SDL_Window *>(quorl_host_window_native(t->a.host, t->window));
    SDL_SetWindowSize(w, 300, 150);  // SDL queues the size change
    double width = 0, height = 0, density = 0;
    // The size is already the new one here, before the loop has handled the queued change.
    EXPECT_EQ(quorl_host_window_size(t->a.host, t->window, &width, &height, &density), 1);
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 150);
    EXPECT_EQ(density, 1);
  };
  a.on_frame = [](TestApp *x, uint64_t, int count) {
    x->note("frame");
    // Frame 1 belongs to the opening and is cleared from the log with the rest; frame 2 answers
    // the resize and ends the run.
    if (count == 2) quorl_host_quit(x->host);
  };
  EXPECT_EQ(run_events(), 0);
  std::vector<std::string> got;
  for (const std::string &l : a.log)
    if (l.rfind("resized", 0) == 0 || l == "frame") got.push_back(l);
  EXPECT_EQ(got, (std::vector<std::string>{"resized 1 300 150 1", "frame"}));
}

TEST_F(Windowed, TerminationRequestQuits) {
  SDL_Event quit = {};
  quit.type = SDL_QUIT;
  events = {quit};
  after = [](Windowed *) { ADD_FAILURE() << "the run should have ended"; };
  EXPECT_EQ(run_events(), 0);
  // A request from SDL to quit takes the same path out as quorl_host_quit: the window closes, then
  // stop.
  EXPECT_EQ(a.log, (std::vector<std::string>{"closing 1", "stop"}));
}

TEST_F(Windowed, TenRequestsInOneEventGiveOneFrame) {
  keep_running = true;
  after = [](Windowed *t) {
    // The frames drawn at opening are discounted; the count then covers just the ten requests
    // below.
    t->a.frames = 0;
    for (int i = 0; i < 10; i++) quorl_host_request_frame(t->a.host, t->window);
    // Half a second is long enough for extra frames to show up if the requests were not merged.
    quorl_host_timer(t->a.host, 0, [](void *u) { quorl_host_quit(static_cast<TestApp *>(u)->host); }, &t->a, 0.5);
  };
  EXPECT_EQ(run_events(), 0);
  EXPECT_EQ(a.frames, 1);
}

TEST_F(Windowed, QuietApplicationsNeverGoFullScreen) {
  a.app.quiet = 1;
  after = [](Windowed *t) {
    SDL_Window *w = static_cast<SDL_Window *>(quorl_host_window_native(t->a.host, t->window));
    quorl_host_window_fullscreen(t->a.host, t->window, 1);
    // The request is ignored without an error, so the window's own flags are what shows it.
    EXPECT_EQ(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN, 0u);
  };
  EXPECT_EQ(run_events(), 0);
}

// Repeating timers while every window is minimised, under each logic of the policy.
struct TimerRow {
  const char *name;
  int logic;
  double logic_hz;
  int repeat;
  double seconds;
  int min_runs, max_runs;
  bool skips;
};

// A global, because the timers are started with a null user pointer; each row sets it back to 0.
int timer_runs;
void count_tick(void *) { timer_runs++; }

TEST_F(Windowed, RepeatingTimersFollowThePolicyWhileHidden) {
  // Logic 0 is pause, 1 is slow and 2 is keep. A timer of 0.5 seconds fits 8 times into 4.1, so
  // keep allows 7 or 8; slow at 1 Hz lets 3 or 4 of the quarter-second ticks through.
  static const TimerRow rows[] = {
      {"pause stops repeating ticks", 0, 1, 1, 0.5, 0, 0, true},
      {"slow lets one a second through", 1, 1, 1, 0.25, 3, 4, true},
      {"keep changes nothing", 2, 1, 1, 0.5, 7, 8, false},
      {"one-shot runs under pause", 0, 1, 0, 0.5, 1, 1, false},
  };
  for (const TimerRow &row : rows) {
    SCOPED_TRACE(row.name);
    reset();
    // Static so that the lambdas, which cannot capture, can read the row; it is set anew on each
    // pass.
    static const TimerRow *current_row;
    current_row = &row;
    timer_runs = 0;
    keep_running = true;
    events = {window_event(SDL_WINDOWEVENT_MINIMIZED)};
    after = [](Windowed *t) {
      QuorlRuntimeConfig policy = quorl_runtime_config_default();
      policy.logic = current_row->logic;
      policy.logic_hz = current_row->logic_hz;
      ASSERT_EQ(quorl_host_set_runtime(t->a.host, &policy), 1);
      // The policy applies while hidden, so without this the row would prove nothing.
      ASSERT_EQ(quorl_host_hidden(t->a.host), 1);
      quorl_host_timer(t->a.host, current_row->repeat, count_tick, nullptr, current_row->seconds);
      // This one-shot timer ends the run even under pause, because the policy holds back repeating
      // timers only.
      quorl_host_timer(t->a.host, 0, [](void *u) {
        TestApp *x = static_cast<TestApp *>(u);
        // The report is read before quitting, while the host and its state still exist. It belongs
        // to the caller and is deleted below.
        cJSON *report = engine_host_state_json(quorl_host_state(x->host), host_now(x->host));
        double skipped = cJSON_GetNumberValue(cJSON_GetObjectItem(report, "ticks_skipped"));
        EXPECT_EQ(skipped > 0, current_row->skips) << skipped;
        cJSON_Delete(report);
        quorl_host_quit(x->host);
      }, &t->a, 4.1);
    };
    EXPECT_EQ(run_events(), 0);
    EXPECT_GE(timer_runs, row.min_runs);
    EXPECT_LE(timer_runs, row.max_runs);
  }
}

TEST(HostNoDisplay, RunSaysSoAndReturnsOne) {
  EnvScope env;
  env.set("QUORL_HOST_HEADLESS", nullptr);
  // SDL finds no driver of this name, so its video start fails as it would without a display.
  env.set("SDL_VIDEODRIVER", "no-such-driver");
  TestApp a;
  testing::internal::CaptureStderr();
  int status = a.run();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  // A match at position 0 means the message starts with the host's prefix. The next check wants it
  // to name the variable that selects the headless mode.
  EXPECT_EQ(err.rfind("[quorl-host] ", 0), 0u) << err;
  EXPECT_NE(err.find("QUORL_HOST_HEADLESS"), std::string::npos);
  EXPECT_TRUE(a.log.empty());  // no callback ran
}

// ---- Windowed services -------------------------------------------------------------------

struct Capture {
  int calls = 0;
  std::string error;
  uint32_t width = 0, height = 0;
  size_t stride = 0;
  std::vector<uint8_t> first_pixel;
};

void capture_done(void *u, const uint8_t *rgba, uint32_t w, uint32_t h, size_t stride, const char *error) {
  Capture *c = static_cast<Capture *>(u);
  c->calls++;
  // error is null on success, and a string cannot be built from null.
  c->error = error ? error : "";
  c->width = w;
  c->height = h;
  c->stride = stride;
  // The first pixel is copied during the call, so nothing here depends on how long the buffer
  // lives afterwards.
  if (rgba) c->first_pixel.assign(rgba, rgba + 4);
}

TEST_F(Windowed, CaptureReadsTheWindowsLastFrame) {
  // Static so that the lambda can reach it without a capture.
  static Capture shot;
  a.on_frame = [](TestApp *x, uint64_t w, int count) {
    QuorlPaint *p = quorl_host_window_paint(x->host, w);
    ASSERT_TRUE(p->api->begin(p, 0, 200, 100));
    p->api->clear(p, 1.0f, 0.5f, 0.0f, 1.0f);
    p->api->end(p);
    // Asks once, on the first frame. The three refused requests must return 0 without ever calling
    // back, which the final count of one call confirms.
    if (count == 1) {
      EXPECT_EQ(quorl_host_capture_window(x->host, w, capture_done, &shot, -1), 0);
      EXPECT_EQ(quorl_host_capture_window(x->host, w, nullptr, &shot, 0), 0);
      EXPECT_EQ(quorl_host_capture_window(x->host, 99, capture_done, &shot, 0), 0);
      EXPECT_EQ(quorl_host_capture_window(x->host, w, capture_done, &shot, 4), 1);
      // An accepted request does not answer inside the call; the frame being drawn is finished
      // first.
      EXPECT_EQ(shot.calls, 0);  // later, on the loop
    }
  };
  after = [](Windowed *t) {
    EXPECT_EQ(quorl_host_capture_access(t->a.host, 0), 1);
    // The frame was presented into the window's surface too.
    SDL_Surface *surface =
        SDL_GetWindowSurface(static_cast<SDL_Window *>(quorl_host_window_native(t->a.host, t->window)));
    ASSERT_NE(surface, nullptr);
    Uint8 r = 0, g = 0, b = 0;
    // Reads the pixel as one 32-bit value, so the surface must have four bytes per pixel;
    // SDL_GetRGB then sorts out the channel order.
    SDL_GetRGB(*static_cast<Uint32 *>(surface->pixels), surface->format, &r, &g, &b);
    EXPECT_EQ(r, 255);
    // Green was 0.5, and 0.5 * 255 is 127.5, which rounds to 128.
    EXPECT_EQ(g, 128);
    EXPECT_EQ(b, 0);
  };
  EXPECT_EQ(run_events(), 0);
  EXPECT_EQ(shot.calls, 1);
  EXPECT_EQ(shot.error, "");
  EXPECT_EQ(shot.width, 200u);
  EXPECT_EQ(shot.height, 100u);
  // 200 pixels of 4 bytes make 800, so the rows have no padding.
  EXPECT_EQ(shot.stride, 800u);
  EXPECT_EQ(shot.first_pixel, (std::vector<uint8_t>{255, 128, 0, 255}));
}

TEST_F(Windowed, ClipboardAndFullScreen) {
  after = [](Windowed *t) {
    QuorlHost *h = t->a.host;
    EXPECT_EQ(quorl_host_clipboard_set(h, "from the host"), 1);
    char *text = quorl_host_clipboard_get(h);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "from the host");
    // The text is a copy owned by the caller and is released with free.
    free(text);
    SDL_Window *w = static_cast<SDL_Window *>(quorl_host_window_native(h, t->window));
    quorl_host_window_fullscreen(h, t->window, 1);
    EXPECT_NE(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN, 0u);
    quorl_host_window_fullscreen(h, t->window, 0);
    EXPECT_EQ(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN, 0u);
    quorl_host_window_set_title(h, t->window, "T\xc3\xaftle");
    // The title passes through as UTF-8, with its two-byte character unchanged.
    EXPECT_STREQ(SDL_GetWindowTitle(w), "T\xc3\xaftle");
    quorl_host_cursor(h, t->window, 8);
    EXPECT_EQ(host_find(h, t->window)->cursor, 8);
  };
  EXPECT_EQ(run_events(), 0);
}

// A scratch folder holding fake xdg-open and zenity programs on PATH.
struct FakeTools {
  std::string dir;
  explicit FakeTools(const char *name) {
    // The process id keeps parallel runs from replacing each other's scripts.
    dir = std::string(QUORL_BINARY_DIR) + "/" + name + "_" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
  }
  ~FakeTools() {
    // The overload with an error code does not throw, which matters in a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  void tool(const char *name, const std::string &body) {
    std::string path = dir + "/" + name;
    // The stream is a temporary, so the script is written out and closed at the end of this
    // statement, before it is made executable.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0700);
  }
  std::string read(const char *name) const {
    std::ifstream in(dir + "/" + name);
    // A file that does not exist reads as an empty string; the wait for "args" below uses that.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

TEST_F(Windowed, UrlsGoToXdgOpenAsOneArgument) {
  static FakeTools tools("host_urls");
  // The fake program writes down how many arguments it got and then the first one, so a URL split
  // into pieces would be noticed.
  tools.tool("xdg-open", "printf '%s\\n' \"$#\" \"$1\" > \"" + tools.dir + "/args\"");
  // The folder comes first, so the fake is found before a real xdg-open, while the usual tools
  // stay available.
  env.set("PATH", (tools.dir + ":/usr/bin:/bin").c_str());
  after = [](Windowed *t) {
    // The URL is full of shell syntax. It must arrive as literal text, which shows that no shell
    // has read it on the way.
    EXPECT_EQ(quorl_host_open_url(t->a.host, "https://example.org/$(touch${IFS}pwned);x"), 1);
    EXPECT_EQ(quorl_host_open_url(t->a.host, "https://a b"), 0);
    // Just the accepted URL started a child; the one with a space was refused before that.
    EXPECT_EQ(t->a.host->children.size(), 1u);
    // Looks every 10 milliseconds and quits once the host has collected the finished child and
    // emptied its list.
    quorl_host_timer(t->a.host, 1, [](void *u) {
      TestApp *x = static_cast<TestApp *>(u);
      if (x->host->children.empty()) quorl_host_quit(x->host);  // reaped
    }, &t->a, 0.01);
  };
  keep_running = true;  // the reaping timer ends the run
  EXPECT_EQ(run_events(), 0);
  // Waits at most 200 times 10 milliseconds, or 2 seconds, for the script's output.
  for (int i = 0; i < 200 && tools.read("args").empty(); i++) usleep(10000);
  EXPECT_EQ(tools.read("args"), "1\nhttps://example.org/$(touch${IFS}pwned);x\n");
  struct stat st;
  EXPECT_NE(stat((tools.dir + "/pwned").c_str(), &st), 0);

  unlink((tools.dir + "/xdg-open").c_str());
  reset();
  // With the fake removed and no other folder on PATH, there is no xdg-open to find, and the call
  // must return 0.
  env.set("PATH", tools.dir.c_str());
  after = [](Windowed *t) { EXPECT_EQ(quorl_host_open_url(t->a.host, "https://example.org"), 0); };
  EXPECT_EQ(run_events(), 0);
}

struct Chosen {
  int calls = 0;
  std::vector<std::string> paths;
  // Tells a cancel, which passes a null list, from an answer that merely holds no paths.
  bool null_list = false;
};

void chosen(void *u, const char **paths, size_t count) {
  Chosen *c = static_cast<Chosen *>(u);
  c->calls++;
  c->null_list = paths == nullptr;
  for (size_t i = 0; i < count; i++) c->paths.push_back(paths[i]);
  // The answer ends the run, which is why the chooser test sets keep_running.
  if (current) quorl_host_quit(current->host);
}

TEST_F(Windowed, FileChooserRunsZenityAndAnswersOnce) {
  static const struct {
    const char *name;
    const char *script;
    unsigned flags;
    std::vector<std::string> paths;
    bool cancelled;
  } cases[] = {
      {"two files", "printf '%s\\n%s\\n' '/tmp/a b' '/tmp/c'; exit 0", 1, {"/tmp/a b", "/tmp/c"}, false},
      {"cancel", "exit 1", 0, {}, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    static FakeTools tools("host_chooser");
    // Each row rewrites the script: it records its arguments first, then prints paths or exits
    // with 1, which is how zenity reports a cancel.
    tools.tool("zenity", std::string("echo \"$@\" > \"") + tools.dir + "/args\"\n" + c.script);
    reset();
    keep_running = true;
    env.set("PATH", (tools.dir + ":/usr/bin:/bin").c_str());
    // The lambda cannot capture, so the result and the flags are static and are set again for each
    // row.
    static Chosen result;
    result = Chosen();
    static unsigned flags;
    flags = c.flags;
    after = [](Windowed *t) {
      // The first call must succeed for the second to be refused as a chooser already open. All
      // the refused calls together must add nothing to the count of one answer.
      EXPECT_EQ(quorl_host_choose_files(t->a.host, t->window, flags, chosen, &result), 1);
      EXPECT_EQ(quorl_host_choose_files(t->a.host, t->window, flags, chosen, &result), 0);  // one open
      EXPECT_EQ(quorl_host_choose_files(t->a.host, t->window, flags, nullptr, &result), 0);
    };
    // chosen() ends the run.
    EXPECT_EQ(run_events(), 0);
    EXPECT_EQ(result.calls, 1);
    EXPECT_EQ(result.paths, c.paths);
    EXPECT_EQ(result.null_list, c.cancelled);
    std::string args = tools.read("args");
    EXPECT_NE(args.find("--file-selection"), std::string::npos);
    // Bit 1 of the flags asks for several files and must turn into zenity's option; without it the
    // option must be absent.
    EXPECT_EQ(args.find("--multiple") != std::string::npos, (c.flags & 1) != 0);
  }
}


// Choosers still open at the end are answered with a cancel; a done callback that opens another
// then is refused, so the close-down neither loops nor leaves a chooser to answer after stop.
int reopened = 0;

void reopen_on_cancel(void *u, const char **, size_t) {
  Chosen *c = static_cast<Chosen *>(u);
  c->calls++;
  if (c->calls > 20) return;  // the old behaviour would go on for ever
  // windows[0] is read without a check, so this relies on the cancel arriving while the window
  // still exists.
  if (quorl_host_choose_files(current->host, current->host->windows[0]->id, 0, reopen_on_cancel, u)) reopened++;
}

TEST_F(Windowed, NoChooserOpensOnceQuitting) {
  static FakeTools tools("host_chooser_quit");
  // exec replaces the shell, so the child the host started is the sleep itself. It lasts far
  // longer than the run, so the chooser is still open at the end.
  tools.tool("zenity", "exec sleep 30");
  env.set("PATH", (tools.dir + ":/usr/bin:/bin").c_str());
  static Chosen result;
  result = Chosen();
  reopened = 0;
  after = [](Windowed *t) {
    EXPECT_EQ(quorl_host_choose_files(t->a.host, t->window, 0, reopen_on_cancel, &result), 1);
    // Quits in the same callback that opened the chooser, so the answer can come only from the
    // close-down.
    quorl_host_quit(t->a.host);
  };
  EXPECT_EQ(run_events(), 0);
  EXPECT_EQ(result.calls, 1);
  EXPECT_EQ(reopened, 0);
}

}  // namespace
