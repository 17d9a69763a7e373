// View input events on SDL2: pointer presses, drags, releases and moves (one button at a time),
// the wheel, keys (the text input first, then named keys), text input and compositions, file
// drops, window notices (size, visibility, focus, close) and the cursor of each window.
#include <SDL2/SDL.h>

#include <cstring>
#include <vector>

#include "platform/linux/quorl_host_internal.h"
#include "platform/linux/quorl_input_linux.h"
#include "platform/quorl_input.h"

namespace {

// The modifier bits and the button bits below share one word without overlapping, so
// report_pointer can OR them: Shift with the right button is 1 | 32 = 33.
constexpr unsigned MOD_SHIFT = 1;
constexpr unsigned MOD_OPTION = 4;
constexpr unsigned MOD_COMMAND = 8;  // Ctrl does on Linux what Command does on macOS
constexpr unsigned BUTTON_RIGHT = 32;
constexpr unsigned BUTTON_MIDDLE = 64;
constexpr double WHEEL_SCALE = 16;   // SDL's precise deltas are lines

unsigned mod_bits(Uint16 mod) {
  unsigned bits = 0;
  if (mod & KMOD_SHIFT) bits |= MOD_SHIFT;
  if (mod & KMOD_ALT) bits |= MOD_OPTION;
  if (mod & KMOD_CTRL) bits |= MOD_COMMAND;
  return bits;
}

// The button bits of a non-left button, or 0 when it is left to the default handling (nothing).
unsigned other_button(QuorlHost *host, Uint8 button) {
  // An application that has not set app.buttons gets 0 for each non-left button, and both callers
  // drop the event on 0.
  if (!host->app.buttons) return 0;
  if (button == SDL_BUTTON_RIGHT) return BUTTON_RIGHT;
  if (button == SDL_BUTTON_MIDDLE) return BUTTON_MIDDLE;
  return 0;
}

// Phases are 1 press, 2 drag, 3 release and 4 plain move. r->pressing holds the button that owns
// the gesture: after a left press it is 1, so a right press is ignored and the right release (32)
// does not match and is dropped too.
void report_pointer(QuorlHost *host, HostRecord *r, int phase, unsigned button_bits, double x, double y) {
  if (phase <= 3) {
    // The left button arrives as 0 and is tracked as 1, which leaves 0 in r->pressing free to mean
    // that no button is held.
    unsigned button = button_bits >= 2 ? button_bits : 1;
    if (phase == 1) {
      if (r->pressing) return;  // one button at a time
      r->pressing = button;
    } else {
      // This also drops a drag or release whose press was never accepted, because r->pressing is
      // then 0 and button is at least 1.
      if (button != r->pressing) return;
      if (phase == 3) r->pressing = 0;
    }
  }
  // The raw button_bits go out, not the tracking value: a left press without modifiers reports 0.
  // Sending the 1 would read as MOD_SHIFT.
  unsigned bits = button_bits | mod_bits(SDL_GetModState());
  // app.input takes precedence, and app.pointer is called just when it is absent. The callback
  // comes last because it may close the window; r is not used after it.
  if (host->app.input)
    host->app.input(host->app.user, r->id, 1, phase, bits, x, y);
  else if (host->app.pointer)
    host->app.pointer(host->app.user, r->id, phase, bits, x, y);
}

void mouse_button(QuorlHost *host, const SDL_MouseButtonEvent &e) {
  HostRecord *r = host_find_sdl(host, e.windowID);
  if (!r) return;
  unsigned bits = 0;
  if (e.button != SDL_BUTTON_LEFT) {
    bits = other_button(host, e.button);
    if (!bits) return;
  }
  report_pointer(host, r, e.type == SDL_MOUSEBUTTONDOWN ? 1 : 3, bits, e.x, e.y);
}

void mouse_motion(QuorlHost *host, const SDL_MouseMotionEvent &e) {
  HostRecord *r = host_find_sdl(host, e.windowID);
  if (!r) return;
  if (e.state & SDL_BUTTON_LMASK) {
    report_pointer(host, r, 2, 0, e.x, e.y);
  } else if (e.state & (SDL_BUTTON_RMASK | SDL_BUTTON_MMASK)) {
    unsigned bits = other_button(host, (e.state & SDL_BUTTON_RMASK) ? SDL_BUTTON_RIGHT : SDL_BUTTON_MIDDLE);
    if (bits) report_pointer(host, r, 2, bits, e.x, e.y);
  } else {
    // Phase 4 skips the r->pressing check, so plain moves neither need nor change a gesture.
    report_pointer(host, r, 4, 0, e.x, e.y);
  }
}

void mouse_wheel(QuorlHost *host, const SDL_MouseWheelEvent &e) {
  HostRecord *r = host_find_sdl(host, e.windowID);
  if (!r || !host->app.wheel) return;
  // With natural scrolling SDL marks the deltas as flipped; the factor turns them back to the
  // unflipped direction. A preciseY of 1.5 unflipped gives dy = -16 * 1 * 1.5 = -24.
  double flip = e.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
  double dx = WHEEL_SCALE * flip * e.preciseX;   // SDL's x is the negated macOS delta already
  double dy = -WHEEL_SCALE * flip * e.preciseY;
  // Adding 0.0 turns a negative zero into a plain one: preciseY 0 makes dy -0.0, and -0.0 + 0.0 is
  // 0.0.
  host->app.wheel(host->app.user, r->id, e.mouseX, e.mouseY, dx + 0.0, dy + 0.0);
}

// The name a key is reported with, or null for keys that have none.
const char *key_name(SDL_Keycode key, unsigned mods, char one[2]) {
  // Named keys return string literals. Character keys are written into the caller's two-byte
  // buffer, so that result lives no longer than the buffer does.
  switch (key) {
    case SDLK_RETURN: case SDLK_KP_ENTER: return "return";
    case SDLK_TAB: return "tab";
    case SDLK_BACKSPACE: return "backspace";
    case SDLK_ESCAPE: return "escape";
    case SDLK_HOME: return "home";
    case SDLK_PAGEUP: return "pageup";
    case SDLK_DELETE: return "delete";
    case SDLK_END: return "end";
    case SDLK_PAGEDOWN: return "pagedown";
    case SDLK_LEFT: return "left";
    case SDLK_RIGHT: return "right";
    case SDLK_DOWN: return "down";
    case SDLK_UP: return "up";
    default: break;
  }
  int c = -1;
  // SDL numbers the keypad 1 to 9 in a row with 0 after 9, so 0 needs its own case. Keypad 3 gives
  // '1' + 2 = '3', the same name as the key in the top row.
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9) c = '1' + (key - SDLK_KP_1);
  else if (key == SDLK_KP_0) c = '0';
  else if ((key >= 'a' && key <= 'z') || (key >= '0' && key <= '9') || key == ',') c = key;
  else if (key == ' ' && !(mods & MOD_COMMAND)) c = ' ';
  if (c < 0) return nullptr;
  one[0] = static_cast<char>(c);
  one[1] = 0;
  return one;
}

void key_down(QuorlHost *host, const SDL_KeyboardEvent &e) {
  HostRecord *r = host_find_sdl(host, e.windowID);
  if (!r) return;
  SDL_Keycode key = e.keysym.sym;
  unsigned mods = mod_bits(e.keysym.mod);
  // The modifiers must be Ctrl alone: Ctrl+Shift+Q and Ctrl+Alt+Q go on as ordinary keys.
  if (key == SDLK_q && (mods & (MOD_COMMAND | MOD_OPTION | MOD_SHIFT)) == MOD_COMMAND) {
    quorl_host_quit(host);  // the Quit key
    return;
  }
  // Escape passes by the text input unless a composition is open there to receive it, and Ctrl
  // combinations pass by so that they reach the application as shortcuts.
  int skip = (key == SDLK_ESCAPE && !quorl_input_linux_marked(r->ime)) || (mods & MOD_COMMAND);
  // A Ctrl combination that the text input knows as a command is given back to it. Escape without
  // Ctrl stays skipped whatever the command lookup says.
  if (skip && quorl_input_linux_command(key, mods) && (mods & MOD_COMMAND)) skip = 0;  // Ctrl+A
  // A nonzero result means the text input has used the key, so the application does not see it a
  // second time.
  if (!skip && r->ime && quorl_input_linux_key(r->ime, key, mods)) return;
  r = host_find_sdl(host, e.windowID);  // a command may have closed the window
  if (!r || !host->app.key) return;
  char one[2];
  const char *name = key_name(key, mods, one);
  if (name) host->app.key(host->app.user, r->id, name, mods);
}

HostRecord *text_record(QuorlHost *host, uint32_t sdl_id) {
  HostRecord *r = host_find_sdl(host, sdl_id);
  if (r) return r;
  // A text event whose window id matches no record goes to the first focused window that has an
  // input bridge; without one it is dropped by the caller.
  for (HostRecord *w : host->windows)
    if (w->focused && w->ime) return w;
  return nullptr;
}

void drop_event(QuorlHost *host, const SDL_DropEvent &e) {
  HostRecord *r = host_find_sdl(host, e.windowID);
  // SDL sends a begin, one event per item and then a complete. Paths gather in r->drops in
  // between, and dropped text is released without being reported.
  if (e.type == SDL_DROPFILE || e.type == SDL_DROPTEXT) {
    if (r && e.type == SDL_DROPFILE && e.file) r->drops.push_back(e.file);
    // The string belongs to the receiver of the event, so it is freed even when no window matches;
    // the path was copied into r->drops before.
    SDL_free(e.file);
    return;
  }
  if (!r) return;
  if (e.type == SDL_DROPBEGIN) {
    r->dropping = 1;
    r->drops.clear();
    return;
  }
  // SDL_DROPCOMPLETE: hand over the paths at the pointer's position in the window.
  std::vector<std::string> paths;
  // The swap empties the record before the callback runs, so the paths survive in this function
  // even if the application closes the window.
  paths.swap(r->drops);
  r->dropping = 0;
  if (!host->app.files || paths.empty()) return;
  // SDL2's drop event carries no position, so it is worked out from the screen: pointer x 500 with
  // the window at 420 gives 80.
  int gx = 0, gy = 0, wx = 0, wy = 0;
  SDL_GetGlobalMouseState(&gx, &gy);
  if (r->window) SDL_GetWindowPosition(r->window, &wx, &wy);
  std::vector<const char *> list;
  for (const std::string &p : paths) list.push_back(p.c_str());
  host->app.files(host->app.user, r->id, list.data(), list.size(), gx - wx, gy - wy);
}

void window_event(QuorlHost *host, const SDL_WindowEvent &e) {
  HostRecord *r = host_find_sdl(host, e.windowID);
  if (!r) return;
  // The state cases change the record's flag first and then call host_notice_visibility, which
  // computes the window's state bits from those flags; the other order would report the old state.
  switch (e.event) {
    case SDL_WINDOWEVENT_SHOWN: r->shown = 1; host_notice_visibility(host); break;
    case SDL_WINDOWEVENT_HIDDEN: r->shown = 0; host_notice_visibility(host); break;
    // The last finished frame is copied again, with no new frame asked of the application.
    case SDL_WINDOWEVENT_EXPOSED: host_present_last(r); break;
    case SDL_WINDOWEVENT_MINIMIZED: r->minimized = 1; host_notice_visibility(host); break;
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED: r->minimized = 0; host_notice_visibility(host); break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    // Moving to another display can change the pixel density while the size in points stays the
    // same, so it is handled like a resize.
    case SDL_WINDOWEVENT_DISPLAY_CHANGED: host_fit_drawable(host, r); break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: r->focused = 1; host_notice_visibility(host); break;
    case SDL_WINDOWEVENT_FOCUS_LOST: r->focused = 0; host_notice_visibility(host); break;
    // SDL has one current cursor for the whole process, so the entered window has to put its own
    // kind back.
    case SDL_WINDOWEVENT_ENTER: host_apply_cursor(host, r); break;
    case SDL_WINDOWEVENT_CLOSE: {
      // The id is copied because should_close may itself close the window and free r; host_forget
      // then finds nothing and returns.
      uint64_t id = r->id;
      if (!host->app.should_close || host->app.should_close(host->app.user, id)) host_forget(host, id);
      break;
    }
    default: break;
  }
}

}  // namespace

void host_handle_event(QuorlHost *host, const SDL_Event *event) {
  switch (event->type) {
    case SDL_QUIT: quorl_host_quit(host); break;
    case SDL_WINDOWEVENT: window_event(host, event->window); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: mouse_button(host, event->button); break;
    case SDL_MOUSEMOTION: mouse_motion(host, event->motion); break;
    case SDL_MOUSEWHEEL: mouse_wheel(host, event->wheel); break;
    case SDL_KEYDOWN: key_down(host, event->key); break;
    case SDL_TEXTINPUT: {
      HostRecord *r = text_record(host, event->text.windowID);
      if (r) quorl_input_linux_text(r->ime, event->text.text);
      break;
    }
    case SDL_TEXTEDITING: {
      HostRecord *r = text_record(host, event->edit.windowID);
      if (r) quorl_input_linux_editing(r->ime, event->edit.text, event->edit.start);
      break;
    }
    case SDL_TEXTEDITING_EXT: {
      HostRecord *r = text_record(host, event->editExt.windowID);
      if (r) quorl_input_linux_editing(r->ime, event->editExt.text, event->editExt.start);
      // SDL allocates the text of the extended event for the receiver, so it is freed even when no
      // window took it.
      SDL_free(event->editExt.text);
      break;
    }
    case SDL_DROPBEGIN:
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPCOMPLETE: drop_event(host, event->drop); break;
    default: break;
  }
}

void host_pump_events(QuorlHost *host) {
  SDL_Event event;
  while (!host->quit && SDL_PollEvent(&event)) host_handle_event(host, &event);
  // Focus is summed up after the queue is drained. When focus moves between two of the host's
  // windows, the loss and the gain handled in one pass cancel out and the application gets no
  // false inactive notice.
  int active = 0;
  for (HostRecord *r : host->windows) active |= r->focused;
  if (active == host->app_active) return;
  host->app_active = active;
  if (host->app.active) host->app.active(host->app.user, active);
  host_notice_visibility(host);
}

// SDL text input is one switch for the whole process, so it is on while at least one window's
// input is focused. host->text_on remembers the last setting, and SDL is called just when it
// changes.
void host_sync_text_input(QuorlHost *host) {
  int want = 0;
  for (HostRecord *r : host->windows) {
    if (!r->input) continue;
    // The take call stands first in the condition so that it runs for each input even while text
    // input is off.
    if (quorl_input_take_touched(r->input) && host->text_on) SDL_ClearComposition();
    if (quorl_input_focused(r->input)) want = 1;
  }
  if (want == host->text_on) return;
  if (want)
    SDL_StartTextInput();
  else
    SDL_StopTextInput();
  host->text_on = want;
}

void host_apply_cursor(QuorlHost *host, HostRecord *r) {
  if (!host->video || !r->window) return;
  SDL_Window *over = SDL_GetMouseFocus();
  // Another of the process's windows is under the pointer, so its cursor stays. The kind kept in
  // r->cursor is applied when the pointer enters this window.
  if (over && over != r->window) return;
  int kind = r->cursor >= 1 && r->cursor <= QUORL_HOST_CURSOR_KINDS ? r->cursor : 1;
  // Cursors are created on first use and shared by all windows through host->cursors until
  // host_cursors_free. A failed creation leaves null, so the next call tries again.
  if (!host->cursors[kind]) {
    static const SDL_SystemCursor system[] = {SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_ARROW,
                                              SDL_SYSTEM_CURSOR_IBEAM,    SDL_SYSTEM_CURSOR_HAND,
                                              SDL_SYSTEM_CURSOR_SIZEWE,   SDL_SYSTEM_CURSOR_SIZENS,
                                              SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_SIZENESW};
    static_assert(sizeof system / sizeof system[0] == QUORL_HOST_CURSOR_KINDS, "kinds 1..7 and a spare 0");
    // Kind 8 has no entry in the table, which ends at index 7, and must be caught before the
    // lookup.
    if (kind == 8) {
      static const Uint8 empty[1] = {0};  // one transparent row of 8 pixels
      host->cursors[kind] = SDL_CreateCursor(empty, empty, 8, 1, 0, 0);
    } else {
      host->cursors[kind] = SDL_CreateSystemCursor(system[kind]);
    }
  }
  if (host->cursors[kind]) SDL_SetCursor(host->cursors[kind]);
}

void host_cursors_free(QuorlHost *host) {
  // The loop variable is a reference to the slot, so clearing it makes a second call harmless and
  // lets host_apply_cursor create the cursor again.
  for (SDL_Cursor *&c : host->cursors) {
    if (c) SDL_FreeCursor(c);
    c = nullptr;
  }
}
