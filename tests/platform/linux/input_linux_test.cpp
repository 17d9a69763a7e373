/*
 * Tests the layer between SDL's keys and editing events and the shared input object. The fixture
 * creates an input on a sink that records its calls as text lines, then a bridge on that input; a
 * test feeds the bridge and compares the recorded lines. Without a focused field keys are not
 * taken and there is no caret rectangle, so the fixture's tests focus the address of a dummy
 * member.
 */
#include "platform/linux/quorl_input_linux.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/quorl_input.h"

namespace {

struct Recorder {
  std::vector<std::string> calls;
  static int commit(void *u, const char *text, size_t length) {
    static_cast<Recorder *>(u)->calls.push_back("commit " + std::string(text, length));
    return 1;
  }
  static void compose(void *u, const char *text, size_t length, int caret) {
    // The line holds the text, its length in bytes and the caret, so an empty text leaves two
    // spaces after "compose".
    static_cast<Recorder *>(u)->calls.push_back("compose " + std::string(text, length) + " " +
                                                std::to_string(length) + " " + std::to_string(caret));
  }
  static void command(void *u, const char *name) {
    static_cast<Recorder *>(u)->calls.push_back(std::string("command ") + name);
  }
  static int caret(void *, double rect[4]) {
    rect[0] = 10.5, rect[1] = 4.25, rect[2] = 1, rect[3] = 15.5;
    return 1;
  }
};

struct Bridge : ::testing::Test {
  Recorder rec;
  QuorlInput *input = nullptr;
  QuorlInputLinux *bridge = nullptr;
  int field = 0;
  void SetUp() override {
    QuorlInputSink sink = {&rec, Recorder::commit, Recorder::compose, Recorder::command, Recorder::caret};
    input = quorl_input_create(&sink, nullptr);
    bridge = quorl_input_linux_create(input);
    ASSERT_NE(bridge, nullptr);
  }
  void TearDown() override {
    // The bridge was made on the input, so it goes first.
    quorl_input_linux_destroy(bridge);
    quorl_input_destroy(input);
  }
};

TEST(KeyCommands, EditingKeysMapToCommandNames) {
  // In the modifier bits 1 is shift, 4 alt and 8 control, as the row names show. Shift turns a
  // move into a selection but changes nothing for backspace. Control with A selects all only
  // without shift: 8 + 1 = 9 gives no command.
  static const struct {
    const char *name;
    SDL_Keycode key;
    unsigned mods;
    const char *command;  // null: not an editing key
  } cases[] = {
      {"return", SDLK_RETURN, 0, "commit.line"},
      {"shift return", SDLK_RETURN, 1, "insert.line"},
      {"keypad enter", SDLK_KP_ENTER, 0, "commit.line"},
      {"backspace", SDLK_BACKSPACE, 0, "delete.backward"},
      {"shift backspace", SDLK_BACKSPACE, 1, "delete.backward"},
      {"delete", SDLK_DELETE, 0, "delete.forward"},
      {"tab", SDLK_TAB, 0, "focus.next"},
      {"shift tab", SDLK_TAB, 1, "focus.previous"},
      {"escape", SDLK_ESCAPE, 0, "focus.dismiss"},
      {"left", SDLK_LEFT, 0, "move.left"},
      {"shift right", SDLK_RIGHT, 1, "select.right"},
      {"up", SDLK_UP, 0, "move.up"},
      {"shift down", SDLK_DOWN, 1, "select.down"},
      {"home", SDLK_HOME, 0, "move.start"},
      {"shift home", SDLK_HOME, 1, "select.start"},
      {"end", SDLK_END, 0, "move.end"},
      {"shift end", SDLK_END, 1, "select.end"},
      {"ctrl a", SDLK_a, 8, "select.all"},
      {"ctrl shift a", SDLK_a, 9, nullptr},
      {"plain a", SDLK_a, 0, nullptr},
      {"ctrl left", SDLK_LEFT, 8, nullptr},
      {"alt left", SDLK_LEFT, 4, nullptr},
      {"f1", SDLK_F1, 0, nullptr},
      {"page down", SDLK_PAGEDOWN, 0, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const char *got = quorl_input_linux_command(c.key, c.mods);
    if (c.command)
      EXPECT_STREQ(got, c.command);
    else
      EXPECT_EQ(got, nullptr);
  }
}

TEST_F(Bridge, KeysAreTakenOnlyWithAFocusedField) {
  EXPECT_EQ(quorl_input_linux_key(bridge, SDLK_LEFT, 0), 0);
  EXPECT_EQ(quorl_input_take_consumed(input), 0);
  quorl_input_focus(input, &field);
  static const struct {
    const char *name;
    SDL_Keycode key;
    unsigned mods;
    int taken;
  } cases[] = {
      {"editing key", SDLK_LEFT, 0, 1},
      {"letter types text", SDLK_a, 0, 1},
      {"keypad digit types text", SDLK_KP_5, 0, 1},
      {"ctrl letter", SDLK_s, 8, 0},
      {"function key", SDLK_F1, 0, 0},
      {"page up", SDLK_PAGEUP, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quorl_input_linux_key(bridge, c.key, c.mods), c.taken);
    // A refused key must read 0 even after a taken one, so the mark does not carry over from row
    // to row.
    EXPECT_EQ(quorl_input_take_consumed(input), c.taken);
  }
  // One command for three taken keys: the letter and the digit are only claimed here, as their
  // text arrives through a separate call.
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"command move.left"}));
}

TEST_F(Bridge, EditingStartBecomesAByteOffset) {
  quorl_input_focus(input, &field);
  // Two characters of three bytes each.
  static const struct {
    const char *name;
    const char *text;
    int start;
    const char *call;
  } cases[] = {
      {"after the first", "你好", 1, "compose 你好 6 3"},
      {"at the end", "你好", 2, "compose 你好 6 6"},
      {"past the end", "你好", 5, "compose 你好 6 -1"},
      {"negative", "你好", -1, "compose 你好 6 -1"},
      {"at the start", "ab", 0, "compose ab 2 0"},
      {"empty ends it", "", 0, "compose  0 -1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    rec.calls.clear();
    quorl_input_linux_editing(bridge, c.text, c.start);
    // The start counts characters and the recorded caret counts bytes: start 1 lies after one
    // three-byte character, hence 3. A start outside the text gives -1, and so does an empty text,
    // which has no caret to show.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{c.call}));
  }
  EXPECT_EQ(quorl_input_linux_marked(bridge), 0);
  quorl_input_linux_editing(bridge, "a", 1);
  EXPECT_EQ(quorl_input_linux_marked(bridge), 1);
  quorl_input_linux_text(bridge, "é");
  EXPECT_EQ(quorl_input_linux_marked(bridge), 0);
  EXPECT_EQ(rec.calls.back(), "commit é");
}

TEST_F(Bridge, CaretRectangleCoversTheCaretInWholePoints) {
  int rect[4] = {0, 0, 0, 0};
  EXPECT_EQ(quorl_input_linux_caret(bridge, rect), 0);  // no focused field
  quorl_input_focus(input, &field);
  ASSERT_EQ(quorl_input_linux_caret(bridge, rect), 1);
  // The left and top edges round down and the far edges round up: the width runs from 10 to 12,
  // the height from 4 to 20. Keeping the width of 1 from the rounded left edge would cut off the
  // caret's right half.
  EXPECT_EQ(rect[0], 10);
  EXPECT_EQ(rect[1], 4);   // near the top stays near the top: y grows downward
  EXPECT_EQ(rect[2], 2);   // 10.5 .. 11.5
  EXPECT_EQ(rect[3], 16);  // 4.25 .. 19.75
}

}  // namespace
