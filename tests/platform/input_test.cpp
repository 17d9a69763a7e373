/*
 * Checks the object that stands between a platform's text input and the focused field: commits,
 * compositions, commands and caret questions go to a sink of callbacks while a field has the
 * focus, and are dropped otherwise. A recorder serves as the sink and writes commits, compositions
 * and commands as lines, so a test delivers input and compares the list. A composition is state
 * kept between calls: a commit, a focus change, an abandon or an empty composition ends it. The
 * consumed and touched flags are cleared by reading them. Calls on a null input do nothing or
 * return 0, null or the plain default.
 */
#include "platform/quorl_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records every sink call as one line.
struct Recorder {
  std::vector<std::string> calls;
  // What the caret callback returns; a test sets it to 0 to play a field that has no caret to
  // give.
  int caret_answer = 1;
  static int commit(void *u, const char *text, size_t length) {
    static_cast<Recorder *>(u)->calls.push_back("commit " + std::string(text, length));
    return 1;
  }
  // The byte length is logged beside the text, so an empty composition shows as "compose  0 -1",
  // with two spaces.
  static void compose(void *u, const char *text, size_t length, int caret) {
    static_cast<Recorder *>(u)->calls.push_back("compose " + std::string(text, length) + " " +
                                                std::to_string(length) + " " + std::to_string(caret));
  }
  static void command(void *u, const char *name) {
    static_cast<Recorder *>(u)->calls.push_back(std::string("command ") + name);
  }
  static int caret(void *u, double rect[4]) {
    Recorder *r = static_cast<Recorder *>(u);
    // The rectangle is filled without a null check and whatever the answer is, so a null one has
    // to be stopped before it gets here.
    rect[0] = 10, rect[1] = 20, rect[2] = 1, rect[3] = 14;
    return r->caret_answer;
  }
};

struct Input : ::testing::Test {
  Recorder rec;
  QuorlInput *input = nullptr;
  // Just the addresses matter: they are the identities of two fields, and the values are not read.
  int field_a = 0, field_b = 0;
  void SetUp() override {
    QuorlInputSink sink = {&rec, Recorder::commit, Recorder::compose, Recorder::command, Recorder::caret};
    char err[256];
    input = quorl_input_create(&sink, err);
    ASSERT_NE(input, nullptr);
    EXPECT_STREQ(err, "");
  }
  void TearDown() override { quorl_input_destroy(input); }
};

TEST(InputCreate, RefusesSinksWithoutCommitOrCompose) {
  Recorder rec;
  static const struct {
    const char *name;
    bool null_sink, commit, compose;
  } cases[] = {
      {"no sink", true, true, true},
      {"no commit", false, false, true},
      {"no compose", false, true, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QuorlInputSink sink = {&rec, c.commit ? Recorder::commit : nullptr, c.compose ? Recorder::compose : nullptr,
                           nullptr, nullptr};
    // Text put in beforehand shows that a refusal really overwrites the buffer.
    char err[256] = "stale";
    EXPECT_EQ(quorl_input_create(c.null_sink ? nullptr : &sink, err), nullptr);
    EXPECT_STREQ(err, "E_INPUT: a sink needs commit and compose");
  }
}

TEST_F(Input, NothingReachesTheSinkWithoutAFocusedField) {
  quorl_input_deliver_commit(input, "abc", 3);
  quorl_input_deliver_compose(input, "ab", 2, 1);
  quorl_input_deliver_command(input, "move.left");
  double rect[4];
  // The caret callback is set and would answer 1, so the 0 comes from the missing focus.
  EXPECT_EQ(quorl_input_ask_caret(input, rect), 0);
  EXPECT_TRUE(rec.calls.empty());
  EXPECT_EQ(quorl_input_composing(input), 0);
}

TEST_F(Input, CompositionsEndByCommitFocusChangeAndAbandon) {
  quorl_input_focus(input, &field_a);
  EXPECT_EQ(quorl_input_focused(input), &field_a);
  quorl_input_deliver_compose(input, "ni", 2, 2);
  EXPECT_EQ(quorl_input_composing(input), 1);
  // The length is in bytes: this one character takes three in UTF-8. The commit closes the
  // composition without an extra empty compose line.
  quorl_input_deliver_commit(input, "你", 3);
  EXPECT_EQ(quorl_input_composing(input), 0);

  quorl_input_deliver_compose(input, "x", 1, -1);
  quorl_input_focus(input, &field_a);  // the same field: nothing
  quorl_input_focus(input, &field_b);  // ends the composition first, once
  EXPECT_EQ(quorl_input_focused(input), &field_b);
  EXPECT_EQ(quorl_input_composing(input), 0);
  quorl_input_focus(input, &field_a);  // nothing open: no empty composition

  quorl_input_deliver_compose(input, "y", 1, 0);
  quorl_input_abandon(input);
  quorl_input_abandon(input);  // already ended
  // With nothing open this is still passed on, unlike the second abandon above. That is why the
  // expected list ends with two empty compositions.
  quorl_input_deliver_compose(input, "", 0, -1);  // an empty composition closes it too
  EXPECT_EQ(quorl_input_composing(input), 0);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"compose ni 2 2", "commit 你", "compose x 1 -1", "compose  0 -1",
                                                 "compose y 1 0", "compose  0 -1", "compose  0 -1"}));
}

TEST_F(Input, CommandsNeedACommandCallback) {
  quorl_input_focus(input, &field_a);
  quorl_input_deliver_command(input, "commit.line");
  // A null name is dropped before the callback, which would build a string from it.
  quorl_input_deliver_command(input, nullptr);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"command commit.line"}));

  Recorder bare;
  QuorlInputSink sink = {&bare, Recorder::commit, Recorder::compose, nullptr, nullptr};
  // A null error buffer is accepted.
  QuorlInput *plain = quorl_input_create(&sink, nullptr);
  ASSERT_NE(plain, nullptr);
  quorl_input_focus(plain, &field_a);
  quorl_input_deliver_command(plain, "commit.line");
  double rect[4];
  EXPECT_EQ(quorl_input_ask_caret(plain, rect), 0);
  EXPECT_TRUE(bare.calls.empty());
  quorl_input_destroy(plain);
}

TEST_F(Input, FlagsAreTakenOnce) {
  // A nonzero count means the key was used: the call returns 1 and raises the flag, which the
  // first take clears.
  EXPECT_EQ(quorl_input_deliver_key(input, 5), 1);
  EXPECT_EQ(quorl_input_take_consumed(input), 1);
  EXPECT_EQ(quorl_input_take_consumed(input), 0);
  EXPECT_EQ(quorl_input_deliver_key(input, 0), 0);
  EXPECT_EQ(quorl_input_take_consumed(input), 0);
  // The answer follows from the second argument, so it is right even without an input object to
  // keep the flag.
  EXPECT_EQ(quorl_input_deliver_key(nullptr, 3), 1);

  quorl_input_touched(input);
  EXPECT_EQ(quorl_input_take_touched(input), 1);
  EXPECT_EQ(quorl_input_take_touched(input), 0);
}

TEST_F(Input, CaretComesFromTheSinkWhileFocused) {
  quorl_input_focus(input, &field_a);
  double rect[4] = {0, 0, 0, 0};
  EXPECT_EQ(quorl_input_ask_caret(input, rect), 1);
  EXPECT_EQ(rect[1], 20);
  rec.caret_answer = 0;
  EXPECT_EQ(quorl_input_ask_caret(input, rect), 0);
  EXPECT_EQ(quorl_input_ask_caret(input, nullptr), 0);
}

TEST(InputNull, EveryCallToleratesANullInput) {
  quorl_input_destroy(nullptr);
  quorl_input_focus(nullptr, nullptr);
  quorl_input_abandon(nullptr);
  quorl_input_touched(nullptr);
  quorl_input_deliver_commit(nullptr, "a", 1);
  quorl_input_deliver_compose(nullptr, "a", 1, 0);
  quorl_input_deliver_command(nullptr, "x");
  double rect[4];
  EXPECT_EQ(quorl_input_focused(nullptr), nullptr);
  EXPECT_EQ(quorl_input_composing(nullptr), 0);
  EXPECT_EQ(quorl_input_take_touched(nullptr), 0);
  EXPECT_EQ(quorl_input_take_consumed(nullptr), 0);
  EXPECT_EQ(quorl_input_ask_caret(nullptr, rect), 0);
}

}  // namespace
