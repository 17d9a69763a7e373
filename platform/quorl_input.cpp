// The text-input object: a sink copy, the focused field and three flags.
#include "platform/quorl_input.h"

#include <cstdlib>

#include "common/quorl_message.h"

struct QuorlInput {
  // Held by value, so the caller's struct may go away after create, but whatever user points to
  // must outlive the last callback.
  QuorlInputSink sink;
  void *focused;  // the field that has the keys; null none
  int composing;  // a non-empty composition is open
  int consumed;   // the last key offered to the text input was taken
  int touched;    // a press placed the caret since the flag was last taken
};

QuorlInput *quorl_input_create(const QuorlInputSink *sink, char *err) {
  if (err) err[0] = 0;
  if (!sink || !sink->commit || !sink->compose) {
    quorl_message_cut(err, "E_INPUT: a sink needs commit and compose");
    return nullptr;
  }
  // Zeroed memory already means no focused field and clear flags, so only the sink is filled in.
  QuorlInput *input = static_cast<QuorlInput *>(calloc(1, sizeof(QuorlInput)));
  if (!input) {
    quorl_message_cut(err, "E_MEMORY: input allocation");
    return nullptr;
  }
  input->sink = *sink;
  return input;
}

void quorl_input_destroy(QuorlInput *input) { free(input); }

static void end_composition(QuorlInput *input) {
  // Cleared before the callback, so a sink that calls back into abandon or focus does not end the
  // same composition twice.
  input->composing = 0;
  input->sink.compose(input->sink.user, "", 0, -1);
}

void quorl_input_focus(QuorlInput *input, void *field) {
  if (!input || field == input->focused) return;
  // Must come before the assignment: during this compose call quorl_input_focused still returns
  // the old field, whose marked text is being removed.
  if (input->composing) end_composition(input);
  input->focused = field;
}

void *quorl_input_focused(QuorlInput *input) { return input ? input->focused : nullptr; }

int quorl_input_composing(QuorlInput *input) { return input ? input->composing : 0; }

void quorl_input_abandon(QuorlInput *input) {
  if (input && input->composing) end_composition(input);
}

void quorl_input_touched(QuorlInput *input) {
  if (input) input->touched = 1;
}

int quorl_input_take_touched(QuorlInput *input) {
  if (!input) return 0;
  // Several presses between two takes count as one.
  int touched = input->touched;
  input->touched = 0;
  return touched;
}

void quorl_input_deliver_commit(QuorlInput *input, const char *text, size_t length) {
  if (!input || !text || !input->focused) return;
  // No empty compose is sent here; the sink hears of the end through commit alone.
  input->composing = 0;
  input->sink.commit(input->sink.user, text, length);
}

void quorl_input_deliver_compose(QuorlInput *input, const char *text, size_t length, int caret) {
  if (!input || !text || !input->focused) return;
  // A length of 3 sets 1; a following length of 0 sets 0 and is still forwarded, so the sink can
  // drop its marked text.
  input->composing = length != 0;
  input->sink.compose(input->sink.user, text, length, caret);
}

void quorl_input_deliver_command(QuorlInput *input, const char *name) {
  // Create does not insist on command, so it is tested here, unlike commit and compose.
  if (!input || !name || !input->focused || !input->sink.command) return;
  input->sink.command(input->sink.user, name);
}

int quorl_input_deliver_key(QuorlInput *input, int taken) {
  // Overwritten by each key: an untaken one clears an earlier 1 that nobody read.
  if (input) input->consumed = taken != 0;
  return taken != 0;
}

int quorl_input_take_consumed(QuorlInput *input) {
  if (!input) return 0;
  int consumed = input->consumed;
  input->consumed = 0;
  return consumed;
}

int quorl_input_ask_caret(QuorlInput *input, double rect[4]) {
  // On this early return rect is left unwritten.
  if (!input || !rect || !input->focused || !input->sink.caret) return 0;
  return input->sink.caret(input->sink.user, rect);
}
