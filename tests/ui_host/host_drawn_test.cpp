// What the host takes as one instance's items: a document a flow draws without an instance
// (ui.document) moves the instance mark past its items, so the instance drawn next finds its
// glass, veil and widget hooks over its own items only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_support.h"
#include "tests/packages/flow_host.h"
#include "ui_host/engine_ui_host_glass.h"
#include "ui_host/engine_ui_host_pinned.h"
#include "ui_scene/engine_ui_functions.h"

namespace {

using flowhost::i64;
using flowhost::invoke;
using flowhost::str;

// What a widget's drawn hook saw, one entry per call.
struct Heard {
  std::vector<EngineUiHandle> handles;
  std::vector<uint32_t> marks;    // the host's instance mark then
  std::vector<int32_t> last;      // the drawn instance's last item then
  std::vector<uint32_t> counts;   // the list's item count then
};

void heard_drawn(EngineUiHost *host, void *state, EngineUiHandle instance, double, double) {
  Heard *heard = *static_cast<Heard **>(state);
  heard->handles.push_back(instance);
  heard->marks.push_back(host->mark);
  heard->last.push_back(host->widget_item);
  heard->counts.push_back(host->item_count);
}

const EngineUiHostWidgetClass kHearer = {"hearer", sizeof(Heard *), nullptr, nullptr,
                                         heard_drawn, nullptr, nullptr, nullptr};

// The frame's drawing: a flow draws the badge document, then another shows the card.
struct Script {
  flowhost::Flow badge, card;
  uint32_t after_badge = 0;    // items once the badge was drawn
  uint32_t mark_after_badge = 0;
  uint32_t end = 0;            // items once the card was drawn
  int32_t glass_index = -2, veil_index = -2;
  EngineUiHandle card_handle = 0;
  std::string errors;
};

int script_draw(void *user, EngineUiHost *host, char *) {
  Script *s = static_cast<Script *>(user);
  if (!s->badge.run()) s->errors += std::string("badge: ") + s->badge.err + "\n";
  s->after_badge = host->item_count;
  s->mark_after_badge = host->mark;
  if (!s->card.run()) s->errors += std::string("card: ") + s->card.err + "\n";
  s->end = host->item_count;
  for (const EngineUiGlass &g : host->glass) {
    if (g.handle != s->card_handle) continue;
    if (g.veil) {
      s->veil_index = g.index;
    } else {
      s->glass_index = g.index;
    }
  }
  return 1;
}

void use_script_draw(EngineUiHostConfig *config, void *user) {
  config->user = user;
  config->draw = script_draw;
}

class DrawnMark : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_make(&rig, 96, 64, 0, 0, use_script_draw, &script);
    host = rig.host;
    ASSERT_NE(host, nullptr);
    // The badge lies over the whole of the card's pane, so its picture would hold the pane's
    // box if it were counted as the card's.
    std::string doc = doc_of(panel("badge", 0, 0, 40, 30, "[0,1,0,1]"), 40, 30);
    ASSERT_NO_FATAL_FAILURE(asset_folder_make(&badge, &rig, "badge.json", doc));
  }
  void TearDown() override { rig_free(&rig); }

  // Compiles the two flows against the scene's ui.* table: the badge at 10,10, the card at 10,10.
  void flows(EngineUiHandle card) {
    script.card_handle = card;
    std::vector<QuorlHostFunction> functions(ENGINE_UI_FUNCTIONS);
    ASSERT_EQ(engine_ui_functions(engine_ui_host_ui(host), functions.data()), ENGINE_UI_FUNCTIONS);
    ASSERT_EQ(script.badge.compile({invoke("ui.document", {str("badge"), i64(10), i64(10)}, "b")},
                                   functions),
              1)
        << script.badge.err;
    ASSERT_EQ(script.card.compile({invoke("ui.show", {i64(card), i64(10), i64(10)}, "b")},
                                  functions),
              1)
        << script.card.err;
  }
  void frame() {
    const float backdrop[4] = {0, 0, 0, 1};
    ASSERT_EQ(engine_ui_host_frame(host, backdrop, err, 96, 64, 1), 1) << err;
    ASSERT_EQ(script.errors, "");
    ASSERT_TRUE(script.badge.b());
    ASSERT_TRUE(script.card.b());
  }

  HostRig rig;
  Script script;
  EngineUiHost *host = nullptr;
  AssetFolder badge;  // the folder serving badge.json
  char err[256] = "";
};

TEST_F(DrawnMark, ADocumentDrawnWithoutAnInstanceIsNoInstancesItems) {
  // The card: a backing panel and, inside it, the pane that is glass.
  std::string card_doc = doc_of(panel("back", 0, 0, 60, 40, "[0,0,1,1]") + "," +
                                    panel("pane", 8, 6, 20, 12, "[1,0,0,1]"),
                                60, 40);
  EngineUiHandle card = engine_ui_host_load_json(host, card_doc.c_str(), err);
  ASSERT_NE(card, 0) << err;
  ASSERT_EQ(engine_ui_host_glass(host, card, "pane", 4), 1);
  ASSERT_EQ(engine_ui_host_veil(host, card, 4, 0.5), 1);
  Heard heard;
  void *state = engine_ui_host_widget(host, &kHearer);
  ASSERT_NE(state, nullptr);
  *static_cast<Heard **>(state) = &heard;
  flows(card);

  for (int f = 0; f < 2; f++) {
    SCOPED_TRACE(testing::Message() << "frame " << f);
    heard = Heard();
    frame();
    ASSERT_GT(script.after_badge, 0u) << "the badge drew";
    EXPECT_EQ(script.mark_after_badge, script.after_badge) << "the mark moved past the badge";
    ASSERT_GE(script.end, script.after_badge + 2) << "the card drew its two panels";

    // The widget hears the card once, with the card's items only.
    ASSERT_EQ(heard.handles, std::vector<EngineUiHandle>{card});
    EXPECT_EQ(heard.marks[0], script.end);
    EXPECT_EQ(heard.last[0], static_cast<int32_t>(script.end) - 1);
    EXPECT_EQ(heard.counts[0], script.end);

    // The veil starts at the card's first item; the glass is the first of the card's items that
    // holds the pane, never the badge under it.
    EXPECT_EQ(script.veil_index, static_cast<int32_t>(script.after_badge));
    ASSERT_GE(script.glass_index, static_cast<int32_t>(script.after_badge));
    ASSERT_LT(script.glass_index, static_cast<int32_t>(script.end));
  }
}

}  // namespace
