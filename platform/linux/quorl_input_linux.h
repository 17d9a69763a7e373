// The text-input bridge of a window on SDL2: offered key presses go through our key-to-command
// table (editing keys straight to the command names the input object delivers), SDL's text
// events become commits and its editing events compositions, and the caret rectangle is read
// for SDL_SetTextInputRect. Main thread only.
#pragma once

#include <cstdint>

struct QuorlInput;

// One member: the input object it serves (not owned; the host destroys both together).
struct QuorlInputLinux {
  QuorlInput *input;
};

// Null for a null input or when memory runs out.
QuorlInputLinux *quorl_input_linux_create(QuorlInput *input);
void quorl_input_linux_destroy(QuorlInputLinux *bridge);

// The editing command of a key: SDL keycode and the host's modifier bits (1 shift, 4 option,
// 8 command, which Ctrl gives). Null for keys that are not editing keys.
const char *quorl_input_linux_command(int32_t keycode, unsigned mods);

// Offers a key press. With a focused field: an editing key is delivered as its command and a
// key that types text is taken (its text comes as a commit); the answer is recorded with
// quorl_input_deliver_key (before the command, whose field may close the window and free the
// bridge) and returned. Without a focused field (or bridge): 0, nothing recorded.
int quorl_input_linux_key(QuorlInputLinux *bridge, int32_t keycode, unsigned mods);
// SDL_TEXTINPUT: the UTF-8 text as a commit.
void quorl_input_linux_text(QuorlInputLinux *bridge, const char *text);
// SDL_TEXTEDITING: the whole marked text; start, in characters, becomes a UTF-8 byte offset
// (-1 when negative, past the end, or the text is empty). An empty text ends the composition.
void quorl_input_linux_editing(QuorlInputLinux *bridge, const char *text, int32_t start);
// 1 while the bridge's input is composing.
int quorl_input_linux_marked(QuorlInputLinux *bridge);
// The caret rectangle x, y, width, height in whole window points (top-left origin): 1, or 0
// when there is none.
int quorl_input_linux_caret(QuorlInputLinux *bridge, int rect[4]);
