// The UI host attached to a headless window of the platform host: routed frames drawn at the
// window's size, hovers that tell the window its cursor only on change, link clicks opened
// through the platform, the window's input object and its text-input bridge typing into fields,
// and the route's end with the UI host.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <string>

#include "host_support.h"
#include "input_support.h"
#include "platform/linux/quorl_host_internal.h"
#include "platform/linux/quorl_input_linux.h"
#include "platform/quorl_input.h"
#include "ui_host/engine_ui_host_fields.h"
#include "ui_host/engine_ui_host_pinned.h"
#include "ui_host/engine_ui_host_route.h"
#include "ui_scene/engine_ui_motion.h"

namespace {

struct WindowRun {
  QuorlHostApp app = {};
  void (*steps)(WindowRun *run, QuorlHost *host, uint64_t window) = nullptr;
};

void start(void *user, QuorlHost *host) {
  WindowRun *run = static_cast<WindowRun *>(user);
  uint64_t window = quorl_host_window_open(host, "input", 0, 320, 200);
  EXPECT_NE(window, 0u);
  if (window) run->steps(run, host, window);
  quorl_host_quit(host);
}

void run_headless(void (*steps)(WindowRun *, QuorlHost *, uint64_t)) {
  WindowRun run;
  run.steps = steps;
  run.app.user = &run;
  run.app.start = start;
  run.app.headless = 1;
  engine_ui_route(&run.app);
  EXPECT_EQ(quorl_host_run(&run.app, 0, nullptr), 0);
}

std::string value_of(EngineUiHost *h, EngineUiHandle f) {
  const char *v = engine_ui_host_value(h, f);
  return v ? v : "<none>";
}

TEST(HostWindow, FramesHoversLinksAndTyping) {
  run_headless([](WindowRun *run, QuorlHost *host, uint64_t window) {
    InputRig rig;
    rig_open(&rig, nullptr, quorl_host_window_paint(host, window));
    EngineUiHost *h = rig.host;
    ASSERT_EQ(engine_ui_host_attach(h, host, window, nullptr, nullptr), 1);
    EXPECT_EQ(engine_ui_host_attach(h, nullptr, window, nullptr, nullptr), 0);
    EngineUiRoute *route = engine_ui_route_of(window);
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->scene, h->scene);
    HostRecord *record = host_find(host, window);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(h->input, record->input);
    EXPECT_EQ(engine_ui_motion_mode(h->scene), ENGINE_UI_MOTION_OFF);  // headless

    EngineUiHandle box =
        rig_place(&rig, doc_of(panel("body", 0, 0, 100, 60, "[0,0,1,1]"), 100, 60), 50, 50);
    engine_ui_host_resizable(h, box, 40, 40);
    EngineUiHandle f = rig_place(
        &rig, doc_of(text_line("t", " ", 0, 0, 100, 30, "\"paragraph\":{}"), 100, 30), 200, 10);
    char err[QUORL_MESSAGE_SIZE] = "";
    ASSERT_EQ(engine_ui_host_field(h, f, "t", "Name", 0, err), 1) << err;
    std::string go = panel("go", 0, 0, 60, 20, "[0,0,1,1]", "\"href\":\"https://example.org/go\"");
    EngineUiHandle link = rig_place(&rig, doc_of(go, 60, 20), 200, 150);
    ASSERT_NE(link, 0);

    // A frame event draws at the window's size and, with the scene wanting more, asks again.
    double width = 0, height = 0, density = 0;
    ASSERT_EQ(quorl_host_window_size(host, window, &width, &height, &density), 1);
    engine_ui_want_frame(h->scene);
    record->frame_pending = 0;
    run->app.frame(nullptr, host, window);
    int fw = 0, fh = 0;
    engine_ui_host_last_frame(h, &fw, &fh, nullptr, nullptr);
    EXPECT_EQ(fw, static_cast<int>(width * density));
    EXPECT_EQ(fh, static_cast<int>(height * density));
    EXPECT_EQ(record->frame_pending, 1);

    // Hovers: the resize cursor on the box's left edge, told once.
    run->app.pointer(nullptr, window, ENGINE_UI_MOVE, 0, 52, 80);
    EXPECT_EQ(record->cursor, 4);
    record->cursor = 1;
    run->app.pointer(nullptr, window, ENGINE_UI_MOVE, 0, 53, 70);  // the same kind: not told
    EXPECT_EQ(record->cursor, 1);
    run->app.pointer(nullptr, window, ENGINE_UI_MOVE, 0, 210, 15);  // the field's I-beam
    EXPECT_EQ(record->cursor, 2);
    EXPECT_EQ(engine_ui_host_hover(h, host, window, 300, 190), 1);
    EXPECT_EQ(record->cursor, 1);

    // A link click is opened through the platform (headless: accepted, nothing runs).
    run->app.pointer(nullptr, window, ENGINE_UI_PRESS, 0, 210, 160);
    run->app.pointer(nullptr, window, ENGINE_UI_RELEASE, 0, 212, 161);
    EXPECT_STREQ(engine_ui_host_opened(h, 0), "https://example.org/go");

    // A press on the field gives it the keys; the window's bridge types into it.
    run->app.pointer(nullptr, window, ENGINE_UI_PRESS, 0, 210, 15);
    run->app.pointer(nullptr, window, ENGINE_UI_RELEASE, 0, 210, 15);
    EXPECT_EQ(engine_ui_host_focused(h), f);
    ASSERT_NE(record->ime, nullptr);
    quorl_input_linux_text(record->ime, "hi");
    EXPECT_EQ(value_of(h, f), "hi");
    quorl_input_linux_editing(record->ime, "xy", 1);
    EXPECT_EQ(quorl_input_linux_marked(record->ime), 1);
    EXPECT_EQ(text_of(h, f, "t"), "hixy");
    quorl_input_linux_text(record->ime, "Z");
    EXPECT_EQ(value_of(h, f), "hiZ");
    EXPECT_EQ(quorl_input_linux_key(record->ime, SDLK_LEFT, 1), 1);  // shift: select.left
    EXPECT_EQ(quorl_input_linux_key(record->ime, SDLK_BACKSPACE, 0), 1);
    EXPECT_EQ(value_of(h, f), "hi");
    int rect[4] = {};
    EXPECT_EQ(quorl_input_linux_caret(record->ime, rect), 1);
    EXPECT_EQ(rect[0], 200);
    EXPECT_EQ(rect[1], 10);
    EXPECT_EQ(quorl_input_linux_key(record->ime, SDLK_ESCAPE, 0), 1);  // focus.dismiss
    EXPECT_EQ(engine_ui_host_focused(h), 0);

    // Wheel turns nothing takes go to the application; keys are never the host's.
    run->app.wheel(nullptr, window, 10, 10, 0, 3);
    ASSERT_EQ(rig.wheels.size(), 1u);
    EXPECT_EQ(rig.wheels[0], 3);
    EngineUiEvent key = {};
    key.kind = ENGINE_UI_EVENT_KEY;
    key.window = window;
    EXPECT_EQ(engine_ui_deliver(&key), 0);

    rig_close(&rig);  // freeing the UI host ends its route
    EXPECT_EQ(engine_ui_route_of(window), nullptr);
  });
}

}  // namespace
