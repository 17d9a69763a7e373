// Host fields and areas through the input object and its sink: placeholders, focus and the
// "focused" state, typing and compositions, commands, the changed and command callbacks, the
// field limit, secure fields, pruning, the scene taking the keys, and the caret rectangle.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/quorl_message.h"
#include "host_support.h"
#include "input_support.h"
#include "platform/quorl_input.h"
#include "ui_host/engine_ui_host_fields.h"
#include "ui_scene/engine_ui_internal.h"
#include "ui_scene/engine_ui_order.h"
#include "ui_scene/engine_ui_palette.h"
#include "ui_scene/engine_ui_poses.h"

namespace {

// Each test runs a host wired to a real input object: text and commands go into the input object,
// which passes them through the host's sink to the field that has the focus. What the field then
// holds and shows is read back from the host and the scene, and what reaches the application is
// collected in the rig's changed and commands lists. Those lists keep growing through a test, so
// the expected counts are running totals. Some tests call the sink directly to see the host's own
// answer.
class Fields : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_open(&rig);
    h = rig.host;
    QuorlInputSink sink = engine_ui_host_input_sink(h);
    input = quorl_input_create(&sink, nullptr);
    ASSERT_NE(input, nullptr);
    // The link runs both ways: the input object reaches the host through the sink, and the host
    // needs this pointer to tell it which field has the focus and to end a composition.
    engine_ui_host_set_input(h, input);
  }
  void TearDown() override {
    // The host was handed a pointer to the input object, so the rig closes while that object still
    // exists.
    rig_close(&rig);
    quorl_input_destroy(input);
  }
  // An instance with one text component "t" (and a "focused" state when asked).
  EngineUiHandle page(bool focused_state = false, double x = 0, double y = 0) {
    // The focused state changes only the font size, so a test can tell that it was entered by the
    // state's name without the text changing.
    std::string more = std::string("\"paragraph\":{}") +
                       (focused_state ? ",\"states\":{\"focused\":{\"style\":{\"font_size\":18}}}" : "");
    return rig_place(&rig, doc_of(text_line("t", "", 10, 10, 200, 30, more), 300, 100), x, y);
  }
  EngineUiHandle field(const char *placeholder = "Name", int secure = 0) {
    EngineUiHandle f = page();
    char err[QUORL_MESSAGE_SIZE] = "";
    // This check is not fatal: the handle is returned even when the field was refused, and the
    // test goes on.
    EXPECT_EQ(engine_ui_host_field(h, f, "t", placeholder, secure, err), 1) << err;
    return f;
  }
  double alpha(EngineUiHandle f) {
    double pose[6] = {};
    // -1 lies outside the range of an alpha, so a part without a pose fails a comparison with 0.5
    // or 1.0.
    if (!engine_ui_part_pose(h->scene, f, "t", pose)) return -1;
    return pose[5];
  }
  void type(const char *text) { quorl_input_deliver_commit(input, text, std::strlen(text)); }
  void command(const char *name) { quorl_input_deliver_command(input, name); }
  std::string value(EngineUiHandle f) {
    const char *v = engine_ui_host_value(h, f);
    return v ? v : "<none>";
  }
  InputRig rig;
  EngineUiHost *h = nullptr;
  QuorlInput *input = nullptr;
};

TEST_F(Fields, PlaceholderUntilFocusedThenTheEditView) {
  EngineUiHandle f = field("Your name");
  EXPECT_EQ(text_of(h, f, "t"), "Your name");
  // The placeholder is drawn at half ink; the field's own text, and the empty edit view, are at
  // 1.0.
  EXPECT_EQ(alpha(f), 0.5);
  engine_ui_host_focus(h, f);
  EXPECT_EQ(engine_ui_host_focused(h), f);
  // The input object knows a field by its handle cast to a pointer, so handle 0, no focus, becomes
  // the null pointer expected after the blur below.
  EXPECT_EQ(quorl_input_focused(input), reinterpret_cast<void *>(static_cast<intptr_t>(f)));
  EXPECT_EQ(text_of(h, f, "t"), "");
  EXPECT_EQ(alpha(f), 1.0);
  type("ab");
  EXPECT_EQ(value(f), "ab");
  EXPECT_EQ(text_of(h, f, "t"), "ab");
  engine_ui_host_focus(h, 0);
  EXPECT_EQ(quorl_input_focused(input), nullptr);
  EXPECT_EQ(text_of(h, f, "t"), "ab");
  EXPECT_EQ(alpha(f), 1.0);
  // Setting the value needs no focus, and emptying an unfocused field brings its placeholder back.
  ASSERT_EQ(engine_ui_host_set_value(h, f, ""), 1);
  EXPECT_EQ(text_of(h, f, "t"), "Your name");

  // Without a placeholder an empty field shows a space at full ink.
  EngineUiHandle g = field(nullptr);
  EXPECT_EQ(text_of(h, g, "t"), " ");
  EXPECT_EQ(alpha(g), 1.0);
}

TEST_F(Fields, TypingTellsTheApplicationOfLengthChangesOnly) {
  EngineUiHandle f = field();
  engine_ui_host_focus(h, f);
  type("a");
  ASSERT_EQ(rig.changed.size(), 1u);
  EXPECT_EQ(rig.changed[0], f);
  // Selecting the one letter makes the next commit a replacement. The length stays 1, so the
  // application is not told although the value changed from a to b.
  command("select.left");
  type("b");  // one byte for one byte
  EXPECT_EQ(value(f), "b");
  EXPECT_EQ(rig.changed.size(), 1u);
  command("select.left");
  type("\xC3\xA9");  // two bytes for one
  EXPECT_EQ(rig.changed.size(), 2u);
  // One deletion removes the whole two-byte character, taking the length from 2 to 0, which is the
  // third change reported.
  command("delete.backward");
  EXPECT_EQ(value(f), "");
  EXPECT_EQ(rig.changed.size(), 3u);
  command("move.left");  // nothing to move over: the application hears of it
  ASSERT_EQ(rig.commands.size(), 1u);
  EXPECT_EQ(rig.commands[0], std::to_string(f) + " move.left");
  EXPECT_EQ(engine_ui_host_caret(h, f), 0);
  // A handle with no field gives -1, since 0 is a real caret position.
  EXPECT_EQ(engine_ui_host_caret(h, 12345), -1);
}

TEST_F(Fields, CompositionsShowInTheFieldAndEndWhenTheFocusMoves) {
  EngineUiHandle f = field(), g = field();
  engine_ui_host_focus(h, f);
  type("ab");
  // The composition is shown at the caret but stays out of the value until it is committed.
  quorl_input_deliver_compose(input, "xy", 2, 1);
  EXPECT_EQ(value(f), "ab");
  EXPECT_EQ(text_of(h, f, "t"), "abxy");
  EXPECT_EQ(engine_ui_host_selected_text(h, f), nullptr);  // composing
  // Moving the focus drops the pending xy instead of committing it, so neither field's value
  // receives it.
  engine_ui_host_focus(h, g);
  EXPECT_EQ(quorl_input_composing(input), 0);
  EXPECT_EQ(text_of(h, f, "t"), "ab");  // the composition ended in the old field
  type("c");
  EXPECT_EQ(value(g), "c");
  EXPECT_EQ(value(f), "ab");
}

// The composition is held to the room the field has left.
TEST_F(Fields, CompositionsAreHeldToTheRoomLeft) {
  EngineUiHandle a = page();
  char err[QUORL_MESSAGE_SIZE] = "";
  // The limit of 5 counts bytes. After abc 2 bytes are left, so of two characters of 2 bytes each
  // only the first fits, and none is cut in half. The commit below is held to the same room.
  ASSERT_EQ(engine_ui_host_area(h, a, "t", nullptr, 5, 0, err), 1) << err;
  engine_ui_host_focus(h, a);
  type("abc");
  quorl_input_deliver_compose(input, "\xC3\xA9\xC3\xA9", 4, 4);
  EXPECT_EQ(text_of(h, a, "t"), "abc\xC3\xA9");
  type("\xC3\xA9\xC3\xA9");
  EXPECT_EQ(value(a), "abc\xC3\xA9");
}

TEST_F(Fields, CommitLineBySortOfField) {
  EngineUiHandle f = field();
  EngineUiHandle quiet = page(), breaking = page();
  char err[QUORL_MESSAGE_SIZE] = "";
  // The last number says whether commit.line breaks the line. With 0 the command goes to the
  // application, as it does for a field; with 1 the area inserts the break and keeps the command
  // to itself.
  ASSERT_EQ(engine_ui_host_area(h, quiet, "t", nullptr, 0, 0, err), 1) << err;
  ASSERT_EQ(engine_ui_host_area(h, breaking, "t", nullptr, 0, 1, err), 1) << err;
  engine_ui_host_focus(h, f);
  type("a");
  command("commit.line");
  engine_ui_host_focus(h, quiet);
  type("a");
  command("commit.line");
  EXPECT_EQ(value(quiet), "a");
  engine_ui_host_focus(h, breaking);
  type("a");
  command("commit.line");
  EXPECT_EQ(value(breaking), "a\n");
  // The breaking area is absent here because it used up its commit.line.
  std::vector<std::string> want = {std::to_string(f) + " commit.line", std::to_string(quiet) + " commit.line"};
  EXPECT_EQ(rig.commands, want);
  EXPECT_EQ(rig.changed.size(), 4u);  // three letters and the line break
  command("focus.next");              // not the field's: the application's
  EXPECT_EQ(rig.commands.back(), std::to_string(breaking) + " focus.next");
}

TEST_F(Fields, DismissTakesTheKeys) {
  EngineUiHandle f = field();
  engine_ui_host_focus(h, f);
  command("focus.dismiss");
  EXPECT_EQ(engine_ui_host_focused(h), 0);
  EXPECT_TRUE(rig.commands.empty());
  // Calling the sink directly gives the host's own answer with no focused field: a commit returns
  // 0, meaning not taken.
  QuorlInputSink sink = engine_ui_host_input_sink(h);
  EXPECT_EQ(sink.commit(sink.user, "x", 1), 0);
  EXPECT_EQ(value(f), "");
  sink.command(sink.user, "move.left");  // no field has the keys: the application's, with 0
  EXPECT_EQ(rig.commands.back(), "0 move.left");
}

TEST_F(Fields, TheFocusedStateComesAndGoes) {
  EngineUiHandle f = page(true), plain = page(false);
  char err[QUORL_MESSAGE_SIZE] = "";
  ASSERT_EQ(engine_ui_host_field(h, f, "t", nullptr, 0, err), 1) << err;
  ASSERT_EQ(engine_ui_host_field(h, plain, "t", nullptr, 0, err), 1) << err;
  engine_ui_host_focus(h, f);
  EXPECT_STREQ(engine_ui_state_name(h->scene, f), "focused");
  // Moving the focus must return the old field to normal as well as try the focused state on the
  // new one, which has none and stays as it is.
  engine_ui_host_focus(h, plain);
  EXPECT_STREQ(engine_ui_state_name(h->scene, f), "normal");
  EXPECT_STREQ(engine_ui_state_name(h->scene, plain), "normal");  // no such state: kept
  engine_ui_host_focus(h, 0);
  EXPECT_STREQ(engine_ui_state_name(h->scene, plain), "normal");
}

TEST_F(Fields, ThirtyThreeFieldsDoNotFit) {
  char err[QUORL_MESSAGE_SIZE] = "";
  EngineUiHandle first = 0;
  for (int i = 0; i < ENGINE_UI_HOST_FIELDS; i++) {
    EngineUiHandle f = page();
    if (!first) first = f;
    ASSERT_EQ(engine_ui_host_field(h, f, "t", nullptr, 0, err), 1) << err;
  }
  EngineUiHandle extra = page();
  EXPECT_EQ(engine_ui_host_field(h, extra, "t", nullptr, 0, err), 0);
  EXPECT_STREQ(err, "field capacity");
  ASSERT_EQ(engine_ui_host_set_value(h, first, "kept"), 1);
  // Naming an instance that already has a field reuses its slot, so this succeeds even with the
  // table full, and the value typed or set so far survives.
  ASSERT_EQ(engine_ui_host_field(h, first, "t", "new", 0, err), 1) << err;
  EXPECT_EQ(value(first), "kept");
  // A released instance's slot is pruned and taken again.
  ASSERT_EQ(engine_ui_release(h->scene, first, err), 1) << err;
  // Nothing here calls the prune function: asking for a new field is enough to reclaim the
  // released slot.
  EXPECT_EQ(engine_ui_host_field(h, extra, "t", nullptr, 0, err), 1) << err;
}

TEST_F(Fields, RefusedFields) {
  EngineUiHandle f = page();
  char err[QUORL_MESSAGE_SIZE] = "";
  std::string long_name(64, 'n');
  static const struct {
    const char *name;
    const char *component;
    const char *message;
  } cases[] = {
      {"no name", nullptr, "a field needs a text component name"},
      {"empty name", "", "a field needs a text component name"},
      {"64 bytes", long_name.c_str(), "a field needs a text component name"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(engine_ui_host_field(h, f, c.component, nullptr, 0, err), 0);
    EXPECT_STREQ(err, c.message);
  }
  EXPECT_EQ(engine_ui_host_field(h, 999, "t", nullptr, 0, err), 0);  // the scene's refusal
  EXPECT_STRNE(err, "");
  EXPECT_EQ(engine_ui_host_field(h, f, "missing", nullptr, 0, err), 0);
  // This handle was refused for three bad names and one missing component, and a null value shows
  // that none of those attempts left a slot behind.
  EXPECT_EQ(engine_ui_host_value(h, f), nullptr);  // nothing was made
  EXPECT_EQ(engine_ui_host_set_value(h, 999, "x"), 0);
}

TEST_F(Fields, SecureFieldsShowBulletsAndGiveNoSelection) {
  EngineUiHandle f = field("Password", 1);
  EXPECT_EQ(text_of(h, f, "t"), "Password");
  ASSERT_EQ(engine_ui_host_set_value(h, f, "ab\xC3\xA9"), 1);
  // There is one bullet for each character, not for each byte: the 4 bytes of the value are 3
  // characters and show as 3 bullets. Focusing the field must not reveal the text either.
  EXPECT_EQ(text_of(h, f, "t"), "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
  engine_ui_host_focus(h, f);
  EXPECT_EQ(text_of(h, f, "t"), "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
  command("select.all");
  // Even with everything selected a secure field returns null, so its text cannot be copied out.
  EXPECT_EQ(engine_ui_host_selected_text(h, f), nullptr);
  EngineUiHandle plain = field();
  ASSERT_EQ(engine_ui_host_set_value(h, plain, "hello"), 1);
  engine_ui_host_focus(h, plain);
  // Setting the value left the caret at the end, offset 5, so two steps left select bytes 3 to 5,
  // "lo".
  command("select.left");
  command("select.left");
  // The returned string belongs to the caller, who must free it.
  char *picked = engine_ui_host_selected_text(h, plain);
  ASSERT_NE(picked, nullptr);
  EXPECT_STREQ(picked, "lo");
  std::free(picked);
  // C0 80 is an overlong form of U+0000, which UTF-8 forbids.
  EXPECT_EQ(engine_ui_host_set_value(h, plain, "\xC0\x80"), 0);  // not UTF-8: unchanged
  EXPECT_EQ(value(plain), "hello");
}

TEST_F(Fields, PasteGoesToTheFocusedFieldUnlessComposing) {
  EngineUiHandle f = field();
  EXPECT_EQ(engine_ui_host_paste(h, "x"), 0);  // no field has the keys
  engine_ui_host_focus(h, f);
  EXPECT_EQ(engine_ui_host_paste(h, ""), 0);
  EXPECT_EQ(engine_ui_host_paste(h, "one\ntwo"), 1);
  // A field holds one line, so the pasted line break becomes a space. The whole paste is reported
  // as one change.
  EXPECT_EQ(value(f), "one two");
  EXPECT_EQ(rig.changed.size(), 1u);
  quorl_input_deliver_compose(input, "k", 1, -1);
  // A paste during a composition is refused outright and leaves the value as it was.
  EXPECT_EQ(engine_ui_host_paste(h, "z"), 0);
  EXPECT_EQ(value(f), "one two");
}

TEST_F(Fields, AGoneInstanceTakesItsFieldAndTheKeys) {
  EngineUiHandle f = field();
  engine_ui_host_focus(h, f);
  char err[QUORL_MESSAGE_SIZE] = "";
  ASSERT_EQ(engine_ui_release(h->scene, f, err), 1) << err;
  EXPECT_STREQ(engine_ui_host_value(h, f), "");  // kept until the next prune
  // Releasing the instance does not touch the host's field. The prune removes it and also clears
  // the focus in both the host and the input object, so neither keeps a handle to a gone instance.
  engine_ui_host_prune_fields(h);
  EXPECT_EQ(engine_ui_host_value(h, f), nullptr);
  EXPECT_EQ(engine_ui_host_focused(h), 0);
  EXPECT_EQ(quorl_input_focused(input), nullptr);
}

TEST_F(Fields, TheSceneTakingTheKeysBlursTheField) {
  EngineUiHandle f = field();
  engine_ui_host_focus(h, f);
  // The field's instance is marked as loaded by 7 while the scene gives the keys to 3. The
  // mismatch makes the host turn the commit away and drop the focus.
  engine_ui_find(h->scene, f)->loaded_by = 7;
  engine_ui_set_keys(h->scene, 3);
  QuorlInputSink sink = engine_ui_host_input_sink(h);
  EXPECT_EQ(sink.commit(sink.user, "x", 1), 0);
  EXPECT_EQ(engine_ui_host_focused(h), 0);
  EXPECT_EQ(value(f), "");
  // Focusing again does not help while 3 has the keys: the command goes to the application with
  // handle 0. Once the keys are given to 7, the same steps succeed.
  engine_ui_host_focus(h, f);
  sink.command(sink.user, "delete.backward");
  EXPECT_EQ(rig.commands.back(), "0 delete.backward");
  engine_ui_set_keys(h->scene, 7);
  engine_ui_host_focus(h, f);
  EXPECT_EQ(sink.commit(sink.user, "x", 1), 1);
}

TEST_F(Fields, TheCaretRectangleIsTheFieldsBoundsInWindowPoints) {
  EngineUiHandle f = rig_place(
      &rig, doc_of(text_line("t", "", 10, 10, 200, 30, "\"paragraph\":{}"), 300, 100), 20, 40);
  char err[QUORL_MESSAGE_SIZE] = "";
  ASSERT_EQ(engine_ui_host_field(h, f, "t", nullptr, 0, err), 1) << err;
  QuorlInputSink sink = engine_ui_host_input_sink(h);
  double rect[4] = {};
  EXPECT_EQ(sink.caret(sink.user, rect), 0);  // no field has the keys
  engine_ui_host_focus(h, f);
  // The rectangle comes from where the instance was last drawn, so focus alone is not enough
  // before the first frame.
  EXPECT_EQ(sink.caret(sink.user, rect), 0);  // never drawn
  rig_draw(&rig);
  ASSERT_EQ(quorl_input_ask_caret(input, rect), 1);
  // The result is x, y, width and height of the whole 300 by 100 document placed at 20,40, not of
  // the text component at 10,10 inside it.
  EXPECT_EQ(rect[0], 20);
  EXPECT_EQ(rect[1], 40);
  EXPECT_EQ(rect[2], 300);
  EXPECT_EQ(rect[3], 100);
  // The view is applied when the rectangle is asked for, with no new drawing: x is 20 * 2 + 5 =
  // 45, y is 40 * 2 + 6 = 86, and the size is only scaled, to 600 by 200.
  h->view_set = 1;
  h->view_scale = 2;
  h->view_x = 5;
  h->view_y = 6;
  ASSERT_EQ(sink.caret(sink.user, rect), 1);
  EXPECT_EQ(rect[0], 45);
  EXPECT_EQ(rect[1], 86);
  EXPECT_EQ(rect[2], 600);
  EXPECT_EQ(rect[3], 200);
}

}  // namespace
