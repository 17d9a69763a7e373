// The SDL2 text-input bridge and the key-to-command table.
#include "platform/linux/quorl_input_linux.h"

#include <SDL2/SDL.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/quorl_input.h"

namespace {

// These bits are tested by mask, so a modifier bit outside the three, such as 2, has no effect on
// which command is chosen.
constexpr unsigned MOD_SHIFT = 1;
constexpr unsigned MOD_OPTION = 4;
constexpr unsigned MOD_COMMAND = 8;

// Editing keys without Ctrl or Alt; the shifted command when Shift is held (null: the same).
struct KeyCommand {
  SDL_Keycode key;
  const char *plain;
  const char *shifted;
};

const KeyCommand KNOWN[] = {
    {SDLK_RETURN, "commit.line", "insert.line"},
    {SDLK_KP_ENTER, "commit.line", "insert.line"},
    {SDLK_BACKSPACE, "delete.backward", nullptr},
    {SDLK_DELETE, "delete.forward", nullptr},
    {SDLK_TAB, "focus.next", "focus.previous"},
    {SDLK_ESCAPE, "focus.dismiss", nullptr},
    {SDLK_LEFT, "move.left", "select.left"},
    {SDLK_RIGHT, "move.right", "select.right"},
    {SDLK_UP, "move.up", "select.up"},
    {SDLK_DOWN, "move.down", "select.down"},
    {SDLK_HOME, "move.start", "select.start"},
    {SDLK_END, "move.end", "select.end"},
};

// Keys whose press types text (SDL sends the text as SDL_TEXTINPUT).
int types_text(SDL_Keycode key) {
  // Without the scancode bit a keycode is a character value: SDLK_a is 97 and types, Tab is 9 and
  // does not, and Delete is 127, so it needs its own exclusion. Keypad keys carry the bit and must
  // be listed.
  if (!(key & SDLK_SCANCODE_MASK)) return key >= 32 && key != SDLK_DELETE;
  switch (key) {
    case SDLK_KP_0: case SDLK_KP_1: case SDLK_KP_2: case SDLK_KP_3: case SDLK_KP_4:
    case SDLK_KP_5: case SDLK_KP_6: case SDLK_KP_7: case SDLK_KP_8: case SDLK_KP_9:
    case SDLK_KP_PERIOD: case SDLK_KP_DIVIDE: case SDLK_KP_MULTIPLY: case SDLK_KP_MINUS:
    case SDLK_KP_PLUS: case SDLK_KP_EQUALS: case SDLK_KP_COMMA:
      return 1;
    default:
      return 0;
  }
}

}  // namespace

QuorlInputLinux *quorl_input_linux_create(QuorlInput *input) {
  if (!input) return nullptr;
  QuorlInputLinux *bridge = static_cast<QuorlInputLinux *>(calloc(1, sizeof(QuorlInputLinux)));
  if (bridge) bridge->input = input;
  return bridge;
}

void quorl_input_linux_destroy(QuorlInputLinux *bridge) { free(bridge); }

const char *quorl_input_linux_command(int32_t keycode, unsigned mods) {
  // Needs Command alone: mods 8 matches, while 9 (with Shift) falls through to the null below.
  if ((mods & (MOD_COMMAND | MOD_OPTION | MOD_SHIFT)) == MOD_COMMAND && keycode == SDLK_a) return "select.all";
  // Must come before the table search, or Ctrl+Left would act as a plain move.left.
  if (mods & (MOD_COMMAND | MOD_OPTION)) return nullptr;
  for (const KeyCommand &k : KNOWN) {
    if (k.key != keycode) continue;
    if ((mods & MOD_SHIFT) && k.shifted) return k.shifted;
    return k.plain;
  }
  return nullptr;
}

int quorl_input_linux_key(QuorlInputLinux *bridge, int32_t keycode, unsigned mods) {
  if (!bridge || !quorl_input_focused(bridge->input)) return 0;
  const char *command = quorl_input_linux_command(keycode, mods);
  if (command) {
    // Recorded before the command: the field may close its window, which frees the input
    // object and this bridge with it.
    quorl_input_deliver_key(bridge->input, 1);
    // The bridge may be gone once this returns, so nothing after it may read bridge.
    quorl_input_deliver_command(bridge->input, command);
    return 1;
  }
  // Command chords are answered 0 even on letter keys; Option is not excluded, so Option+A is
  // still taken as typing.
  return quorl_input_deliver_key(bridge->input, !(mods & MOD_COMMAND) && types_text(keycode));
}

void quorl_input_linux_text(QuorlInputLinux *bridge, const char *text) {
  if (!bridge) return;
  if (!text) text = "";
  quorl_input_deliver_commit(bridge->input, text, strlen(text));
}

void quorl_input_linux_editing(QuorlInputLinux *bridge, const char *text, int32_t start) {
  if (!bridge) return;
  if (!text) text = "";
  size_t length = strlen(text);
  int caret = -1;
  if (length > 0 && start >= 0) {
    // Walk start characters (UTF-8 lead bytes) into the text.
    size_t i = 0;
    int32_t seen = 0;
    // For the bytes C3 A9 61 and start 1, i steps past C3, skips the continuation byte A9 and
    // stops at 2. With start 3 the text ends at seen 2, so caret stays -1.
    while (i < length && seen < start) {
      i++;
      while (i < length && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) i++;
      seen++;
    }
    if (seen == start) caret = static_cast<int>(i);
  }
  quorl_input_deliver_compose(bridge->input, text, length, caret);
}

int quorl_input_linux_marked(QuorlInputLinux *bridge) { return bridge ? quorl_input_composing(bridge->input) : 0; }

int quorl_input_linux_caret(QuorlInputLinux *bridge, int rect[4]) {
  // Filled locally so that rect stays untouched whenever 0 is returned.
  double r[4] = {0, 0, 0, 0};
  if (!bridge || !rect || !quorl_input_ask_caret(bridge->input, r)) return 0;
  // Converting an out-of-range double to int is undefined. With each value within 1e9, the far
  // edge is at most 2e9, which still fits.
  for (double v : r)
    if (!std::isfinite(v) || std::fabs(v) > 1e9) return 0;
  rect[0] = static_cast<int>(std::floor(r[0]));
  rect[1] = static_cast<int>(std::floor(r[1]));
  // Sizes come from the outward-rounded edges: x 10.6 and width 1 span 10 to 12, giving 2, where
  // rounding the width alone would give 1 and cut the caret off.
  rect[2] = static_cast<int>(std::ceil(r[0] + r[2])) - rect[0];
  rect[3] = static_cast<int>(std::ceil(r[1] + r[3])) - rect[1];
  // A zero-width caret on a whole coordinate would otherwise come out as an empty rectangle.
  if (rect[2] < 1) rect[2] = 1;
  if (rect[3] < 1) rect[3] = 1;
  return 1;
}
