// Fields and areas laid out by the text service: the offset and caret functions installed as the
// host's caret_at_point and paragraph_measure hooks place the caret under a press, extend the
// selection on drags, move it between lines at one column, keep it in view, and let the wheel
// scroll an area.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/quorl_message.h"
#include "host_support.h"
#include "input_support.h"
#include "platform/quorl_input.h"
#include "text/service/quorl_text_config.h"
#include "text/service/quorl_text_hooks.h"
#include "ui_host/engine_ui_host_fields.h"
#include "ui_host/engine_ui_host_pointer.h"
#include "ui_scene/engine_ui_load.h"

namespace {

const char kMono[] = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

void laid_out(EngineUiHostConfig *config) {
  config->text_raster = quorl_text_raster;
  config->paragraph = quorl_text_paragraph;
  config->caret_at_point = quorl_text_offset;
  config->paragraph_measure = quorl_text_caret;
}

class Areas : public ::testing::Test {
 protected:
  void SetUp() override {
    QuorlTextConfig config = {};
    config.face_path = kMono;
    char err[QUORL_MESSAGE_SIZE] = "";
    ASSERT_EQ(quorl_text_configure(&config, err), 1) << err;
    rig_open(&rig, laid_out);
    h = rig.host;
    QuorlInputSink sink = engine_ui_host_input_sink(h);
    input = quorl_input_create(&sink, nullptr);
    engine_ui_host_set_input(h, input);
  }
  void TearDown() override {
    rig_close(&rig);
    quorl_input_destroy(input);
    quorl_text_release();
  }
  // A page with one text component "t" of the given height, a scrolling paragraph.
  EngineUiHandle page(int height) {
    return rig_place(
        &rig,
        doc_of(text_line("t", " ", 0, 0, 300, height, "\"paragraph\":{\"scroll\":true}"), 300, 200),
        0, 0);
  }
  EngineUiHandle area(int height, const char *value) {
    EngineUiHandle a = page(height);
    char err[QUORL_MESSAGE_SIZE] = "";
    EXPECT_EQ(engine_ui_host_area(h, a, "t", nullptr, 0, 1, err), 1) << err;
    EXPECT_EQ(engine_ui_host_set_value(h, a, value), 1);
    return a;
  }
  // The caret box of a byte offset of the field's display text.
  void caret_box(EngineUiHandle f, const char *text, size_t offset, double box[7]) {
    char *doc = engine_ui_resolved(h->scene, f);
    ASSERT_NE(doc, nullptr);
    char err[QUORL_MESSAGE_SIZE] = "";
    EXPECT_EQ(quorl_text_caret(doc, std::strlen(doc), "t", text, offset, box, err), 1) << err;
    std::free(doc);
  }
  std::string selected(EngineUiHandle f) {
    char *s = engine_ui_host_selected_text(h, f);
    std::string out = s ? s : "";
    std::free(s);
    return out;
  }
  void command(const char *name) { quorl_input_deliver_command(input, name); }
  InputRig rig;
  EngineUiHost *h = nullptr;
  QuorlInput *input = nullptr;
};

TEST_F(Areas, VerticalMovesKeepToOneColumn) {
  EngineUiHandle a = area(150, "abcd\nef\nghij");
  engine_ui_host_focus(h, a);
  ASSERT_EQ(engine_ui_host_caret(h, a), 12);
  static const struct {
    const char *command;
    int32_t caret;
  } steps[] = {
      {"move.up", 7},     // the short line's end
      {"move.up", 4},     // back at column 4 of the first line
      {"move.up", 0},     // the top line goes to the start
      {"move.down", 7},   // column 4 kept from the first move: the short line's end
      {"move.down", 12},
      {"move.down", 12},  // the last line goes to the end
  };
  for (const auto &s : steps) {
    SCOPED_TRACE(s.command);
    command(s.command);
    EXPECT_EQ(engine_ui_host_caret(h, a), s.caret);
  }
  command("select.up");
  EXPECT_EQ(selected(a), "\nghij");
  command("move.left");  // any other command forgets the column
  EXPECT_TRUE(rig.commands.empty());
  EXPECT_TRUE(rig.changed.empty());
}

TEST_F(Areas, AFocusedAreaKeepsItsCaretInView) {
  EngineUiHandle a = area(40, "1\n2\n3\n4\n5\n6\n7\n8");
  double scroll = -1, range = -1;
  ASSERT_EQ(engine_ui_host_text_view(h, a, "t", &scroll, &range), 1);
  EXPECT_EQ(scroll, 0);
  ASSERT_GT(range, 0);
  engine_ui_host_focus(h, a);  // the caret at the end, below the box
  ASSERT_EQ(engine_ui_host_text_view(h, a, "t", &scroll, &range), 1);
  EXPECT_GT(scroll, 0);
  EXPECT_LE(scroll, range);
  double box[7];
  caret_box(a, "1\n2\n3\n4\n5\n6\n7\n8", 15, box);
  EXPECT_LE(box[3] + box[2], box[6] + box[5] + 1e-9);  // the caret's bottom is shown
  quorl_input_deliver_commit(input, "\n9", 2);
  double later = -1;
  ASSERT_EQ(engine_ui_host_text_view(h, a, "t", &later, &range), 1);
  EXPECT_GT(later, scroll);
  ASSERT_EQ(engine_ui_host_set_value(h, a, ""), 1);
  ASSERT_EQ(engine_ui_host_text_view(h, a, "t", &scroll, &range), 1);
  EXPECT_EQ(scroll, 0);
}

TEST_F(Areas, APressPlacesTheCaretAndADragSelects) {
  EngineUiHandle f = page(30);
  char err[QUORL_MESSAGE_SIZE] = "";
  ASSERT_EQ(engine_ui_host_field(h, f, "t", nullptr, 0, err), 1) << err;
  ASSERT_EQ(engine_ui_host_set_value(h, f, "hello world"), 1);
  rig_draw(&rig);
  double at5[7], at11[7];
  caret_box(f, "hello world", 5, at5);
  caret_box(f, "hello world", 11, at11);
  engine_ui_host_pointer(h, 1, at5[0] + 1, at5[1] + at5[2] / 2);
  EXPECT_EQ(engine_ui_host_focused(h), f);
  EXPECT_EQ(engine_ui_host_caret(h, f), 5);
  engine_ui_host_pointer(h, 2, at11[0] + 20, at11[1] + at11[2] / 2);
  EXPECT_EQ(selected(f), " world");
  engine_ui_host_pointer(h, 3, at11[0] + 20, at11[1] + at11[2] / 2);
  engine_ui_host_pointer(h, 2, at5[0], at5[1]);  // released: drags select nothing more
  EXPECT_EQ(selected(f), " world");
}

TEST_F(Areas, TheWheelScrollsAnAreaToItsEndThenPassesOn) {
  EngineUiHandle a = area(40, "1\n2\n3\n4\n5\n6\n7\n8");
  rig_draw(&rig);
  double scroll = -1, range = -1;
  ASSERT_EQ(engine_ui_host_text_view(h, a, "t", &scroll, &range), 1);
  ASSERT_GT(range, 10);
  EXPECT_EQ(engine_ui_host_scroll(h, 20, 20, 10), 1);
  ASSERT_EQ(engine_ui_host_text_view(h, a, "t", &scroll, &range), 1);
  EXPECT_EQ(scroll, 10);
  EXPECT_EQ(engine_ui_host_scroll(h, 20, 20, 1000), 1);
  ASSERT_EQ(engine_ui_host_text_view(h, a, "t", &scroll, &range), 1);
  EXPECT_EQ(scroll, range);
  EXPECT_TRUE(rig.wheels.empty());
  EXPECT_EQ(engine_ui_host_scroll(h, 20, 20, 5), 0);
  EXPECT_EQ(rig.wheels.size(), 1u);
}

}  // namespace
