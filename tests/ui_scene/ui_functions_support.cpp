/*
 * Supplies the recording backend and the flow text that the ui.* tests share. The backend starts
 * as the base fake's table; two callbacks are then replaced by ones that find the UiFake behind
 * the context and write to its lists. The remaining helpers build documents, expressions and the
 * joined function list.
 */
#include "ui_functions_support.h"

#include "ui_scene/engine_ui_animation_functions.h"
#include "ui_scene/engine_ui_functions.h"
#include "ui_scene/engine_ui_render.h"

namespace {

// fake_table hands the fake on as its FakeBackend, so the cast back goes through that type.
UiFake *of(void *context) { return static_cast<UiFake *>(static_cast<FakeBackend *>(context)); }

int draw_picture(void *context, uint64_t, const EngineUiPlacement *placement) {
  UiFake *fake = of(context);
  // A queued refusal is used up before anything is recorded, so draws lists only pictures that
  // succeeded.
  if (fake->fail_draws > 0) {
    fake->fail_draws--;
    return 0;
  }
  fake->draws.push_back(placement->x);
  return 1;
}

void drawn(void *context, EngineUiHandle handle, double x, double y) {
  of(context)->drawn.push_back({handle, x, y});
}

}  // namespace

EngineUiBackend ui_fake_table(UiFake *fake, int transforms) {
  EngineUiBackend table = fake_table(fake);
  table.drawn = drawn;
  table.draw_picture = draw_picture;
  table.transforms = transforms;
  return table;
}

std::string ui_panel_document(const char *name, int width, int height) {
  return doc_of(panel_component(name, 0, 0, width, height), "", width, height);
}

std::string ui_number(const char *text) { return flowhost::num(text); }

std::string ui_call(const char *name, const std::vector<std::string> &args) {
  std::string s = std::string(R"({"call":")") + name + R"(","args":[)";
  for (size_t i = 0; i < args.size(); i++) s += (i ? "," : "") + args[i];
  return s + "]}";
}

std::vector<QuorlHostFunction> ui_functions_of(EngineUi *ui) {
  // Sized for both tables, since the second is written right behind the first; the resize then
  // drops entries that were not filled.
  std::vector<QuorlHostFunction> out(ENGINE_UI_FUNCTIONS + ENGINE_UI_ANIMATION_FUNCTIONS);
  int core = engine_ui_functions(ui, out.data());
  int animation = engine_ui_animation_functions(ui, out.data() + core);
  out.resize(static_cast<size_t>(core + animation));
  return out;
}
