// The window's text-input object: sits between the platform's text input (input methods,
// compositions, editing keys) and whichever field has the keys. The UI host makes it with a
// sink whose callbacks edit the focused field; the platform bridge and the test driver deliver
// commits, compositions and editing commands into it. Platform-neutral; main thread only.
#pragma once

#include <cstddef>

// Filled by the object's user and copied into the input object.
struct QuorlInputSink {
  void *user;
  // Final UTF-8 text to insert (required). The result is not used.
  int (*commit)(void *user, const char *text, size_t length);
  // The whole marked text, replacing any earlier one; caret is a byte offset into it or -1.
  // An empty text ends the composition (required).
  void (*compose)(void *user, const char *text, size_t length, int caret);
  // An editing command such as "move.left" or "commit.line" (may be null).
  void (*command)(void *user, const char *name);
  // Writes the caret rectangle x, y, width, height in window points (top-left origin) and
  // returns 1, or returns 0 when there is none (may be null).
  int (*caret)(void *user, double rect[4]);
};

struct QuorlInput;

// A new input object with no focused field and every flag clear; err (256 bytes, may be null)
// is cleared first. Fails with "E_INPUT: a sink needs commit and compose" or
// "E_MEMORY: input allocation".
QuorlInput *quorl_input_create(const QuorlInputSink *sink, char *err);
// Frees it. Null is ignored.
void quorl_input_destroy(QuorlInput *input);

// Every call below does nothing and returns 0 or null for a null input.

// Gives the keys to field (null: none). A change during a composition first ends it with
// compose("", 0, -1). The same field again does nothing.
void quorl_input_focus(QuorlInput *input, void *field);
void *quorl_input_focused(QuorlInput *input);
// 1 while a non-empty composition is open.
int quorl_input_composing(QuorlInput *input);
// Ends an open composition with compose("", 0, -1).
void quorl_input_abandon(QuorlInput *input);
// Marks that a pointer press placed the caret in a field; take_touched reads and clears it.
void quorl_input_touched(QuorlInput *input);
int quorl_input_take_touched(QuorlInput *input);

// Only with text and a focused field: ends the composition and hands text to commit.
void quorl_input_deliver_commit(QuorlInput *input, const char *text, size_t length);
// Only with text and a focused field: composing = (length != 0), then compose.
void quorl_input_deliver_compose(QuorlInput *input, const char *text, size_t length, int caret);
// Only with a name, a focused field and a command callback: hands the command over.
void quorl_input_deliver_command(QuorlInput *input, const char *name);
// Records whether the text input took the last key offered; returns (taken != 0), for a null
// input too.
int quorl_input_deliver_key(QuorlInput *input, int taken);
// The consumed flag, which is cleared.
int quorl_input_take_consumed(QuorlInput *input);
// With a rectangle, a focused field and a caret callback: the callback's answer; else 0.
int quorl_input_ask_caret(QuorlInput *input, double rect[4]);
