// The application service families from flows: a host that fills every context, the assembled
// list and its order, the allowed events, and each small family's functions with good and bad
// arguments (the texts the host saw, the results the flow stored, the failures it stopped with).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "documents/engine_locale.h"
#include "packages/engine_actor.h"
#include "packages/engine_asset.h"
#include "packages/engine_audio.h"
#include "packages/engine_data.h"
#include "packages/engine_display.h"
#include "packages/engine_element_query.h"
#include "packages/engine_field.h"
#include "packages/engine_model.h"
#include "packages/engine_pause.h"
#include "packages/engine_regions.h"
#include "packages/engine_rulebook.h"
#include "packages/engine_scroll.h"
#include "packages/engine_sysapp.h"
#include "tests/packages/flow_host.h"
#include "tests/packages/quiet_backend.h"
#include "ui_scene/engine_ui.h"
#include "ui_scene/engine_ui_anchors.h"
#include "ui_scene/engine_ui_load.h"

namespace {

using flowhost::boolean;
using flowhost::failure;
using flowhost::i64;
using flowhost::invoke;
using flowhost::num;
using flowhost::str;

// The backend of every family: it logs each call as one line and answers with `answer`.
struct Host {
  // Callbacks that write here do so before deciding their answer, so a refused call is logged too.
  // An empty log means the family stopped the call itself.
  std::vector<std::string> log;
  // Set to 0, it makes the display, audio, model and field binding callbacks refuse. The loader,
  // lookup, field set and field focus decide from the maps instead.
  int answer = 1;
  std::map<std::string, std::string> files;  // data assets by basename
  std::map<std::string, std::string> fields;  // field texts by handle
  // By element id: x, y, width and height, in that order.
  std::map<std::string, std::vector<float>> boxes;
};

// Each context using these callbacks must carry a Host as its user pointer, since the cast is
// unchecked.
Host *host(void *user) { return static_cast<Host *>(user); }

// The text comes with a length, so the string is built from both and does not rely on a
// terminator.
int display_text(void *user, const char *bytes, size_t length, int64_t x, int64_t y) {
  host(user)->log.push_back("text " + std::string(bytes, length) + " " + std::to_string(x) + "," + std::to_string(y));
  return host(user)->answer;
}
int display_image(void *user, const char *bytes, size_t length, int64_t x, int64_t y) {
  host(user)->log.push_back("image " + std::string(bytes, length) + " " + std::to_string(x) + "," + std::to_string(y));
  return host(user)->answer;
}
// The Audio test ties the numbers to calls: 0 music, 1 effect, 2 music enabled, 3 sound enabled, 4
// stop, 5 active. Commands without an asset pass an empty string, which the quotes keep visible in
// the log.
int audio_command(void *user, int command, const char *asset, int flag) {
  host(user)->log.push_back("audio " + std::to_string(command) + " '" + asset + "' " + std::to_string(flag));
  return host(user)->answer;
}
// Logs each request, which lets the Data test see that a call reached the loader even when the
// file is missing or its contents are refused.
char *load(void *user, const char *asset, size_t *length) {
  host(user)->log.push_back(std::string("load ") + asset);
  auto it = host(user)->files.find(asset);
  if (it == host(user)->files.end()) return nullptr;
  char *bytes = static_cast<char *>(std::malloc(it->second.size() + 1));
  std::memcpy(bytes, it->second.data(), it->second.size());
  *length = it->second.size();
  return bytes;
}
// Leaves box untouched for an unknown id. A known one must hold at least four floats, as that many
// are copied.
int lookup(void *user, const char *id, float box[4]) {
  host(user)->log.push_back(std::string("lookup ") + id);
  auto it = host(user)->boxes.find(id);
  if (it == host(user)->boxes.end()) return 0;
  std::memcpy(box, it->second.data(), 4 * sizeof(float));
  return 1;
}
// A refused bind creates no field. A successful one starts with empty text, also when the handle
// was bound before.
int field_bind(void *user, int64_t handle, const char *component, const char *placeholder) {
  host(user)->log.push_back("bind " + std::to_string(handle) + " " + component + " '" + placeholder + "'");
  if (!host(user)->answer) return 0;
  host(user)->fields[std::to_string(handle)] = "";
  return 1;
}
// The one field callback that does not log, so cases that read a value expect an empty log. The
// pointer leads into the map and holds only until that field's text changes.
const char *field_value(void *user, int64_t handle) {
  auto it = host(user)->fields.find(std::to_string(handle));
  return it == host(user)->fields.end() ? nullptr : it->second.c_str();
}
// Only a bound handle can be set; an unknown one is logged and then refused, without being
// created.
int field_set(void *user, int64_t handle, const char *text) {
  host(user)->log.push_back("set " + std::to_string(handle) + " '" + text + "'");
  auto it = host(user)->fields.find(std::to_string(handle));
  if (it == host(user)->fields.end()) return 0;
  it->second = text;
  return 1;
}
// Handle 0 is accepted without a field, as it stands for focus on nothing; any other handle must
// have been bound.
int field_focus(void *user, int64_t handle) {
  host(user)->log.push_back("focus " + std::to_string(handle));
  return handle == 0 || host(user)->fields.count(std::to_string(handle)) ? 1 : 0;
}
int model_show(void *user, const char *bytes, size_t length, double x, double y, double size, double spin) {
  char buf[128];
  // %g drops trailing zeros, so 64 and 0.5 appear in the expected lines as written there.
  std::snprintf(buf, sizeof buf, " %g,%g %g %g", x, y, size, spin);
  host(user)->log.push_back("model " + std::string(bytes, length) + buf);
  return host(user)->answer;
}
// The scroll and actor callbacks give fixed answers; they are here so that the two contexts count
// as usable and offer their functions.
int scroll_clip(void *, int, int, int, int, int, double) { return 1; }
int actor_start(void *, uint32_t, const char *, const char *, char *) { return 1; }
int actor_poll(void *, char *) { return ENGINE_ACTOR_RUNNING; }
void actor_cancel(void *) {}
// The rulebook in this fixture is only listed, so its loader never has to find a pack.
char *no_pack(void *, const char *, size_t *) { return nullptr; }


// Finds no anchor, yet having a hook at all is what makes the scene offer its six following
// functions.
int no_anchor(void *, const char *, double[3], double[2]) { return 0; }

// The scene's tables: core 18, animation 10, number 4, document 8, locale key 1 and anchors 6;
// without the backend's transforms the animation table and three number functions go.
constexpr size_t kScene = 18 + 10 + 4 + 8 + 1 + 6;
// The ten animation functions and three of the four number functions.
constexpr size_t kTransformed = 10 + 3;
// One term for each family in slot order: 2 + 47 + 7 + 5 + 4 + 10 + 2 + 2 + 4 + 4 + 1 + 5 + 3 =
// 96. A family that gains or loses a function needs its term changed here and its row changed in
// the slot order test.
constexpr size_t kAll = 2 + kScene + 7 + 5 + 4 + 10 + 2 + 2 + 4 + 4 + 1 + 5 + 3;

// A small valid catalog: one locale, which is also the default, with one string.
const char kCatalog[] = R"({"version":1,"defaultLocale":"en","locales":{"en":{"strings":{"k":"v"}}}})";

// A host with every context filled but the scene's.
class Sysapp : public ::testing::Test {
 public:
  // The locale has to exist before the scene, because MakeScene hands it over, and both before
  // sys_, which copies the pointers. The contexts are members of the fixture, so a test can change
  // one later and the next listing sees it.
  void SetUp() override {
    display_ = {&host_, display_text, display_image};
    scroll_ = {};
    scroll_.clip = scroll_clip;
    audio_ = {&host_, audio_command};
    data_ = {&host_, load};
    actor_ = {};
    // Must not be zero, or the channel offers no functions.
    actor_.kinds = 0x3f;
    actor_.start = actor_start;
    actor_.poll = actor_poll;
    actor_.cancel = actor_cancel;
    actor_.timeout = 5;
    pause_ = {};
    regions_ = {};
    // Here the callback comes first and the user pointer second, the reverse of the display, audio
    // and data contexts.
    element_ = {lookup, &host_};
    field_ = {&host_, field_bind, field_value, field_set, field_focus};
    model_ = {&host_, model_show};
    rulebook_ = engine_rulebook_create(no_pack, nullptr);
    char err[QUORL_MESSAGE_SIZE];
    locale_ = engine_locale_create(kCatalog, std::strlen(kCatalog), err);
    // Fatal, as the scene made next needs the locale for its ui.key function.
    ASSERT_NE(locale_, nullptr) << err;
    ui_ = MakeScene(1);
    ASSERT_NE(ui_, nullptr);
    // Filled by position, so the order must be that of the fields in EngineSysapp; the slot order
    // test repeats it in its contexts array.
    sys_ = {&display_, ui_,      &scroll_, &audio_, &data_,     &actor_, &pause_,
            &regions_, &element_, &field_,  &model_, rulebook_, locale_};
  }
  // The scene goes first because it was given the locale, which is freed last.
  void TearDown() override {
    engine_ui_free(ui_);
    engine_rulebook_free(rulebook_);
    engine_locale_free(locale_);
  }

  std::vector<QuorlHostFunction> Functions() {
    // Given the largest size first, since the call writes into the array, and then cut to the
    // count returned. The list is built anew at each call and so follows changes to the contexts.
    std::vector<QuorlHostFunction> f(ENGINE_SYSAPP_FUNCTIONS_MAX);
    f.resize(engine_sysapp_functions(&sys_, f.data()));
    return f;
  }

  // Runs the steps against the whole list and the families' events: the run's error, "" on success.
  std::string Run(const std::vector<std::string> &steps) {
    const char *events[ENGINE_SYSAPP_EVENTS_MAX + 1] = {};
    // The inner call fills events and returns how many there are, which gives the end of the range
    // to copy.
    std::vector<const char *> list(events, events + engine_sysapp_events(&sys_, events));
    std::vector<QuorlHostFunction> f = Functions();
    if (!flow_.compile(steps, f, &list)) {
      // A list that does not compile is reported as a test failure of its own, so it cannot pass
      // for a refusal that a case expects at run time. The text is returned as well, for the
      // caller's comparison.
      ADD_FAILURE() << "compile: " << flow_.err;
      return flow_.err;
    }
    return flow_.run() ? "" : flow_.err;
  }

  // A scene over a backend that serves no documents, with the fixture's locale.
  EngineUi *MakeScene(intptr_t transforms) {
    EngineUiBackend table = quiet::backend();
    table.transforms = transforms;
    EngineUi *ui = engine_ui_create(&table);
    engine_ui_set_locale(ui, locale_);
    // The locale and this hook each add functions to the scene's list, so both are set for the
    // full count.
    engine_ui_set_anchors(ui, no_anchor, nullptr);
    return ui;
  }

  // The contexts point at this host, so a change to its answer or maps takes effect at the next
  // call.
  Host host_;
  EngineUi *ui_ = nullptr;
  EngineDisplay display_;
  EngineScroll scroll_;
  EngineAudio audio_;
  EngineData data_;
  EngineActorChannel actor_;
  EnginePause pause_;
  EngineRegions regions_;
  EngineElementQuery element_;
  EngineField field_;
  EngineModel model_;
  EngineRulebook *rulebook_ = nullptr;
  EngineLocale *locale_ = nullptr;
  EngineSysapp sys_;
  flowhost::Flow flow_;
};

// One call of a table: the invoke step, the failure it must stop with (code null: none) and the
// line the host must have logged last ("" : no call reached the host).
struct Call {
  const char *name;
  const char *function;
  std::vector<std::string> args;
  // The flow variable that takes the result: b for a bool, i for an int64, x for a number and s
  // for a string.
  const char *store;
  const char *code;
  const char *message;
  // A plain pointer, so a built string must live until RunCalls returns; a temporary inside the
  // call's own argument list does.
  const char *logged;
};

// The cases run in order against the same host, so a later one may depend on what an earlier one
// left behind, as the field cases do.
void RunCalls(Sysapp *t, Host *h, const std::vector<Call> &cases,
              std::string (Sysapp::*run)(const std::vector<std::string> &)) {
  for (const Call &c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each case, so a line left by the case before cannot satisfy this one.
    h->log.clear();
    std::string got = (t->*run)({invoke(c.function, c.args, c.store)});
    EXPECT_EQ(got, c.code ? failure(0, c.code, c.message) : "");
    // Only the last line is compared, with an empty string standing for no line at all.
    EXPECT_EQ(h->log.empty() ? "" : h->log.back(), c.logged);
    // This also covers calls that read a bool, so a case that stores in b and succeeds must expect
    // true.
    if (!c.code && std::strcmp(c.store, "b") == 0) {
      EXPECT_TRUE(t->flow_.b());  // writers answer true
    }
  }
}

TEST_F(Sysapp, AssemblesTheFamiliesInSlotOrder) {
  std::vector<QuorlHostFunction> f = Functions();
  // Fatal, as the walk below and the front and back checks rely on the list having its full size.
  ASSERT_EQ(f.size(), kAll);
  // With every context filled the list takes up the whole maximum, so the arrays sized by it have
  // no spare room.
  ASSERT_EQ(kAll, ENGINE_SYSAPP_FUNCTIONS_MAX);
  static const struct {
    const char *prefix;
    size_t count;
    size_t slot;  // index into the contexts, in EngineSysapp's order
  } families[] = {
      {"display.", 2, 0}, {"ui.", kScene, 1}, {"ui.scroll.", 7, 2}, {"audio.", 5, 3},   {"data.", 4, 4},
      {"actor.", 10, 5},  {"pause.", 2, 6},   {"regions.", 2, 7},   {"element.", 4, 8}, {"field.", 4, 9},
      {"model.", 1, 10},  {"rules.", 5, 11},  {"locale.", 3, 12},
  };
  void *const contexts[] = {&display_, ui_,      &scroll_, &audio_, &data_,  &actor_,  &pause_,
                            &regions_, &element_, &field_,  &model_, rulebook_, locale_};
  // Runs on across the families, so a wrong count in one row shifts all later rows onto the wrong
  // prefix.
  size_t at = 0;
  for (const auto &fam : families) {
    SCOPED_TRACE(fam.prefix);
    for (size_t k = 0; k < fam.count; k++, at++) {
      ASSERT_LT(at, f.size());
      EXPECT_EQ(std::strncmp(f[at].name, fam.prefix, std::strlen(fam.prefix)), 0) << f[at].name;
      // The prefix of the scene also matches the scroll family, so the border between the two
      // needs this extra check.
      if (fam.slot == 1) {
        EXPECT_NE(std::strncmp(f[at].name, "ui.scroll.", 10), 0) << f[at].name;
      }
      // Each function must carry the context of its own family, because that is what its callback
      // will receive.
      EXPECT_EQ(f[at].user_data, contexts[fam.slot]) << f[at].name;
    }
  }
  EXPECT_STREQ(f.front().name, "display.text");
  EXPECT_STREQ(f.back().name, "locale.text");
  // The whole list compiles: names distinct, descriptors well formed.
  EXPECT_EQ(Run({invoke("pause.held", {}, "b")}), "");
  // Without the scene's transforms its animation table and all but one number function go.
  engine_ui_free(ui_);
  ui_ = MakeScene(0);
  // sys_ holds its own copy of the pointer and would otherwise still name the freed scene.
  // TearDown frees the new one through ui_.
  sys_.ui = ui_;
  // 96 - 13 = 83.
  EXPECT_EQ(Functions().size(), kAll - kTransformed);
  // Without a locale the scene offers no ui.key; without an anchors hook no following.
  engine_ui_set_locale(ui_, nullptr);
  // Without ui.key one fewer, 82.
  EXPECT_EQ(Functions().size(), kAll - kTransformed - 1);
  engine_ui_set_anchors(ui_, nullptr, nullptr);
  // Without the six following functions, 76.
  EXPECT_EQ(Functions().size(), kAll - kTransformed - 1 - 6);
}

TEST_F(Sysapp, SlotsThatAreEmptyOrUnusableWriteNothing) {
  QuorlHostFunction out[ENGINE_SYSAPP_FUNCTIONS_MAX];
  // A display that can show text but not images counts as unusable as a whole, so not even
  // display.text is offered.
  EngineDisplay half = {&host_, display_text, nullptr};
  EngineSysapp only_display = {};
  only_display.display = &half;
  EXPECT_EQ(engine_sysapp_functions(&only_display, out), 0u);
  EngineSysapp none = {};
  EXPECT_EQ(engine_sysapp_functions(&none, out), 0u);
  // A missing set of contexts or a missing output array gives 0 as well.
  EXPECT_EQ(engine_sysapp_functions(nullptr, out), 0u);
  EXPECT_EQ(engine_sysapp_functions(&sys_, nullptr), 0u);
  // The actor channel without kinds offers nothing; the rest is unchanged.
  actor_.kinds = 0;
  // The whole actor table drops out, though its callbacks are still set.
  EXPECT_EQ(Functions().size(), kAll - ENGINE_ACTOR_FUNCTIONS_MAX);
  static const struct {
    const char *name;
    // Lambdas without captures convert to this pointer type, which gives families with different
    // context types one signature.
    size_t (*fill)(Sysapp *, QuorlHostFunction *);
    size_t count;
  } families[] = {
      {"display", [](Sysapp *s, QuorlHostFunction *o) { return engine_display_functions(&s->display_, o); }, 2},
      {"audio", [](Sysapp *s, QuorlHostFunction *o) { return engine_audio_functions(&s->audio_, o); }, 5},
      {"data", [](Sysapp *s, QuorlHostFunction *o) { return engine_data_functions(&s->data_, o); }, 4},
      {"pause", [](Sysapp *s, QuorlHostFunction *o) { return engine_pause_functions(&s->pause_, o); }, 2},
      {"regions", [](Sysapp *s, QuorlHostFunction *o) { return engine_regions_functions(&s->regions_, o); }, 2},
      {"element", [](Sysapp *s, QuorlHostFunction *o) { return engine_element_query_functions(&s->element_, o); }, 4},
      {"field", [](Sysapp *s, QuorlHostFunction *o) { return engine_field_functions(&s->field_, o); }, 4},
      {"model", [](Sysapp *s, QuorlHostFunction *o) { return engine_model_functions(&s->model_, o); }, 1},
  };
  for (const auto &fam : families) {
    SCOPED_TRACE(fam.name);
    EXPECT_EQ(fam.fill(this, out), fam.count);
    // Without an output array a family returns 0 rather than the count it would have written.
    EXPECT_EQ(fam.fill(this, nullptr), 0u);
  }
  EXPECT_EQ(engine_display_functions(nullptr, out), 0u);
  EXPECT_EQ(engine_model_functions(nullptr, out), 0u);
}

TEST_F(Sysapp, TheActorEventIsAllowedWhenTheChannelIsThere) {
  // One slot more than the single event expected.
  const char *events[2] = {};
  EXPECT_EQ(engine_sysapp_events(&sys_, events), 1u);
  EXPECT_STREQ(events[0], "actor.finished");
  EXPECT_EQ(engine_sysapp_events(nullptr, events), 0u);
  EXPECT_EQ(engine_sysapp_events(&sys_, nullptr), 0u);
  // A flow that waits for the channel compiles against the list; another event is refused.
  EXPECT_EQ(Run({flowhost::wait_event("actor.finished")}), "");
  std::vector<const char *> list = {events[0]};
  // The same list that allowed actor.finished must refuse another name when the flow is compiled,
  // so nothing is run here.
  EXPECT_FALSE(flow_.compile({flowhost::wait_event("other")}, Functions(), &list));
  sys_.actor = nullptr;
  // Without the channel its event is no longer offered, so a flow could not wait for it.
  EXPECT_EQ(engine_sysapp_events(&sys_, events), 0u);
}

TEST_F(Sysapp, Display) {
  // Coordinates arrive as int64 and must fit in 32 bits: -2147483648 passes, while 2147483648 and
  // -2147483649 are refused before the host is called. Image names may contain folders but may not
  // start at the root or step up with a parent segment.
  RunCalls(this, &host_,
           {
               {"text", "display.text", {str("héllo"), i64(3), i64(-4)}, "b", nullptr, nullptr, "text héllo 3,-4"},
               {"lowest x", "display.text", {str("a"), i64(-2147483648LL), i64(0)}, "b", nullptr, nullptr,
                "text a -2147483648,0"},
               {"x past int32", "display.text", {str("a"), i64(2147483648LL), i64(0)}, "b", "E_COORDINATE",
                "coordinates exceed backend integer range", ""},
               {"y past int32", "display.image", {str("a.png"), i64(0), i64(-2147483649LL)}, "b", "E_COORDINATE",
                "coordinates exceed backend integer range", ""},
               {"image in a folder", "display.image", {str("art/cards/a.png"), i64(1), i64(2)}, "b", nullptr, nullptr,
                "image art/cards/a.png 1,2"},
               {"absolute image", "display.image", {str("/etc/passwd"), i64(1), i64(2)}, "b", "E_DISPLAY_ASSET",
                "Expected a local asset path", ""},
               {"image above the store", "display.image", {str("art/../../x.png"), i64(1), i64(2)}, "b",
                "E_DISPLAY_ASSET", "Expected a local asset path", ""},
           },
           &Sysapp::Run);
  // Holds for the rest of the test. The calls below pass the family's checks and are refused by
  // the host, which is why they do leave a line in the log.
  host_.answer = 0;
  RunCalls(this, &host_,
           {
               {"text refused", "display.text", {str("a"), i64(0), i64(0)}, "b", "E_DISPLAY",
                "text could not be displayed", "text a 0,0"},
               {"image refused", "display.image", {str("a.png"), i64(0), i64(0)}, "b", "E_DISPLAY",
                "image asset could not be displayed", "image a.png 0,0"},
           },
           &Sysapp::Run);
}

TEST(AssetNames, PathsStayInsideTheStore) {
  // The same strings go through both checks. A basename has no separators and at most 255 bytes; a
  // path may have folders and be longer, but not start with a slash or contain a segment of
  // exactly two dots. An empty string and a single dot pass as paths and fail as basenames.
  static const struct {
    const char *name;
    std::string path;
    int basename, path_ok;
  } cases[] = {
      {"plain", "a.png", 1, 1},
      {"folders", "art/a.png", 0, 1},
      {"dots inside a name", "a..b/c..", 0, 1},
      {"dot segment", "./a.png", 0, 1},
      {"parent first", "../a.png", 0, 0},
      {"parent inside", "a/../b", 0, 0},
      {"parent last", "a/..", 0, 0},
      {"absolute", "/a.png", 0, 0},
      {"NUL", std::string("a\0b", 3), 0, 0},
      {"dot", ".", 0, 1},
      {"dot dot", "..", 0, 0},
      {"backslash", "a\\b", 0, 1},
      {"empty", "", 0, 1},
      {"longest basename", std::string(255, 'a'), 1, 1},
      {"basename too long", std::string(256, 'a'), 0, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The size is passed on its own, so the string with a NUL inside is judged by all three bytes
    // and not cut at the first.
    EXPECT_EQ(engine_asset_basename(c.path.data(), c.path.size()), c.basename);
    EXPECT_EQ(engine_asset_path(c.path.data(), c.path.size()), c.path_ok);
  }
}

TEST_F(Sysapp, Audio) {
  const char *basename = "Expected a local asset basename";
  // The two enabling calls carry their bool as the last number, and the other commands log 0
  // there. Bad names stop before the host, so their log stays empty.
  RunCalls(this, &host_,
           {
               {"music", "audio.music", {str("theme.ogg")}, "b", nullptr, nullptr, "audio 0 'theme.ogg' 0"},
               {"effect", "audio.effect", {str("pop.wav")}, "b", nullptr, nullptr, "audio 1 'pop.wav' 0"},
               {"music on", "audio.music_enabled", {boolean(true)}, "b", nullptr, nullptr, "audio 2 '' 1"},
               {"sound off", "audio.sound_enabled", {boolean(false)}, "b", nullptr, nullptr, "audio 3 '' 0"},
               {"stop", "audio.stop", {}, "b", nullptr, nullptr, "audio 4 '' 0"},
               {"music in a folder", "audio.music", {str("a/theme.ogg")}, "b", "E_AUDIO_ASSET", basename, ""},
               {"effect dot dot", "audio.effect", {str("..")}, "b", "E_AUDIO_ASSET", basename, ""},
               {"effect empty", "audio.effect", {str("")}, "b", "E_AUDIO_ASSET", basename, ""},
           },
           &Sysapp::Run);
  // Called by the host program and not by a flow; any non-zero value is passed on as 1, so 7 is
  // logged as 1.
  EXPECT_EQ(engine_audio_active(&audio_, 7), 1);
  EXPECT_EQ(host_.log.back(), "audio 5 '' 1");
  host_.answer = 0;
  // The host's refusal comes back as the result here, where a flow would stop with a failure.
  EXPECT_EQ(engine_audio_active(&audio_, 0), 0);
  EXPECT_EQ(host_.log.back(), "audio 5 '' 0");
  const char *backend = "Audio command failed or backend unavailable";
  RunCalls(this, &host_, {{"refused", "audio.music", {str("a")}, "b", "E_AUDIO_BACKEND", backend, "audio 0 'a' 0"}},
           &Sysapp::Run);
  // With no callback the flow functions are still offered and fail when called, with the same text
  // as a refusal but nothing logged.
  audio_.command = nullptr;
  RunCalls(this, &host_, {{"no callback", "audio.stop", {}, "b", "E_AUDIO_BACKEND", backend, ""}}, &Sysapp::Run);
  // Unlike the flow functions, this reports success when there is no callback or no context at
  // all.
  EXPECT_EQ(engine_audio_active(&audio_, 1), 1);
  EXPECT_EQ(engine_audio_active(nullptr, 1), 1);
}

TEST_F(Sysapp, Data) {
  // huge.json has 8 bytes around its x's, so 65537 - 8 of them make 65537 in all, one more than 64
  // KiB. bad.json repeats a key.
  host_.files = {
      {"d.json", R"({"whole":2.0,"half":2.5,"n":-7,"name":"ann","on":true,"list":[1]})"},
      {"big.json", R"({"big":1e300})"},
      {"array.json", "[1,2]"},
      {"bad.json", R"({"a":1,"a":2})"},
      {"huge.json", "{\"k\":\"" + std::string(65537 - 8, 'x') + "\"}"},
      {"fits.json", "{\"k\":\"" + std::string(4000, 'x') + "\"}"},
  };
  const char *type = "Missing key or incompatible JSON scalar type";
  const char *json = "Missing or invalid JSON object";
  const char *path = "Expected asset basename and literal key";
  // An int64 may be written as 2.0 but not as 2.5, and keys match by exact case, so Name does not
  // find name. A number as large as 1e300 makes the whole file invalid, not just that one value.
  // Bad names are refused before the loader is asked.
  std::vector<Call> cases = {
      {"whole 2.0", "data.int", {str("d.json"), str("whole")}, "i", nullptr, nullptr, "load d.json"},
      {"half", "data.int", {str("d.json"), str("half")}, "i", "E_DATA_TYPE", type, "load d.json"},
      {"whole past 2^53", "data.int", {str("big.json"), str("big")}, "i", "E_DATA_JSON", json, "load big.json"},
      {"string as int", "data.int", {str("d.json"), str("name")}, "i", "E_DATA_TYPE", type, "load d.json"},
      {"missing key", "data.number", {str("d.json"), str("Name")}, "x", "E_DATA_TYPE", type, "load d.json"},
      {"nested is not scalar", "data.number", {str("d.json"), str("list")}, "x", "E_DATA_TYPE", type, "load d.json"},
      {"number", "data.number", {str("d.json"), str("half")}, "x", nullptr, nullptr, "load d.json"},
      {"bool", "data.bool", {str("d.json"), str("on")}, "b", nullptr, nullptr, "load d.json"},
      {"string", "data.string", {str("d.json"), str("name")}, "s", nullptr, nullptr, "load d.json"},
      {"int as bool", "data.bool", {str("d.json"), str("n")}, "b", "E_DATA_TYPE", type, "load d.json"},
      {"root array", "data.int", {str("array.json"), str("k")}, "i", "E_DATA_JSON", json, "load array.json"},
      {"duplicate", "data.int", {str("bad.json"), str("a")}, "i", "E_DATA_JSON", json, "load bad.json"},
      {"65537 bytes", "data.string", {str("huge.json"), str("k")}, "s", "E_DATA_JSON", json, "load huge.json"},
      {"missing file", "data.int", {str("none.json"), str("k")}, "i", "E_DATA_JSON", json, "load none.json"},
      {"folder", "data.int", {str("a/d.json"), str("k")}, "i", "E_DATA_PATH", path, ""},
      {"dot", "data.int", {str("."), str("k")}, "i", "E_DATA_PATH", path, ""},
  };
  // Checks the arithmetic behind the file's size, so that the refusal below is about that size.
  ASSERT_EQ(host_.files["huge.json"].size(), 65537u);
  RunCalls(this, &host_, cases, &Sysapp::Run);
  // The values the good calls stored, read again one at a time.
  EXPECT_EQ(Run({invoke("data.int", {str("d.json"), str("whole")}, "i"),
                 invoke("data.int", {str("d.json"), str("n")}, "i2"),
                 invoke("data.number", {str("d.json"), str("half")}, "x"),
                 invoke("data.bool", {str("d.json"), str("on")}, "b"),
                 invoke("data.string", {str("fits.json"), str("k")}, "s")}),
            "");
  EXPECT_EQ(flow_.i(), 2);
  EXPECT_EQ(flow_.i("i2"), -7);
  EXPECT_EQ(flow_.x(), 2.5);
  EXPECT_TRUE(flow_.b());
  // Compared inside EXPECT_TRUE so that a failure does not print two strings of 4000 bytes.
  EXPECT_TRUE(flow_.s() == std::string(4000, 'x'));
  // Read afresh on every call: a changed file is seen at once.
  host_.files["d.json"] = R"({"n":5})";
  // The first value for n was -7; 5 shows that nothing was kept from the earlier reads.
  EXPECT_EQ(Run({invoke("data.int", {str("d.json"), str("n")}, "i")}), "");
  EXPECT_EQ(flow_.i(), 5);
  data_.load = nullptr;
  // A missing loader gives the same failure as a missing file.
  EXPECT_EQ(Run({invoke("data.int", {str("d.json"), str("n")}, "i")}), failure(0, "E_DATA_JSON", json));
}

TEST_F(Sysapp, PauseAndRegions) {
  // The flag starts clear, is set by the flow, and is read back as set in the same run.
  EXPECT_EQ(Run({invoke("pause.held", {}, "b"), invoke("pause.set", {boolean(true)}, "b2"),
                 invoke("pause.held", {}, "b3")}),
            "");
  EXPECT_FALSE(flow_.b());
  EXPECT_TRUE(flow_.b("b2"));
  EXPECT_TRUE(flow_.b("b3"));
  // The flow's setting lives in the context, so the host program sees it after the run and can
  // clear it.
  EXPECT_EQ(engine_pause_held(&pause_), 1);
  engine_pause_release(&pause_);
  EXPECT_EQ(engine_pause_held(&pause_), 0);
  EXPECT_EQ(engine_pause_held(nullptr), 0);
  engine_pause_release(nullptr);

  // Declaring the same id twice succeeds both times and takes one place. Until a press is recorded
  // the pressed id is empty.
  EXPECT_EQ(Run({invoke("regions.declare", {str("play")}, "b"), invoke("regions.declare", {str("play")}, "b2"),
                 invoke("regions.pressed", {}, "s")}),
            "");
  EXPECT_TRUE(flow_.b("b2"));
  EXPECT_EQ(flow_.s(), "");
  EXPECT_EQ(engine_regions_count(&regions_), 1);
  // A press on an id that was not declared returns 0 and leaves the recorded one alone, so the
  // flow below still reads play after quit was tried again.
  EXPECT_EQ(engine_regions_record(&regions_, "quit"), 0);
  EXPECT_EQ(engine_regions_record(&regions_, "play"), 1);
  EXPECT_EQ(engine_regions_record(&regions_, "quit"), 0);
  EXPECT_EQ(Run({invoke("regions.pressed", {}, "s")}), "");
  EXPECT_EQ(flow_.s(), "play");
  EXPECT_EQ(Run({invoke("regions.declare", {str(std::string(64, 'r'))}, "b")}),
            failure(0, "E_RANGE", "a region id is 1 to 63 bytes"));
  EXPECT_EQ(Run({invoke("regions.declare", {str("")}, "b")}), failure(0, "E_RANGE", "a region id is 1 to 63 bytes"));
  // Starts at 1 because play already holds the first place. Each id is one letter repeated 63
  // times, the longest allowed, and the loop fills the places that are left.
  for (int k = 1; k < ENGINE_REGIONS_MAX; k++) {
    EXPECT_EQ(engine_regions_declare(&regions_, std::string(63, 'a' + k).c_str(), 63), 1);
  }
  EXPECT_EQ(Run({invoke("regions.declare", {str("ninth")}, "b")}), failure(0, "E_CAPACITY", "no free region"));
  // The direct call tells the causes apart: -2 for no free place, -1 for a bad id or a missing
  // argument.
  EXPECT_EQ(engine_regions_declare(&regions_, "ninth", 5), -2);
  // An id that is already declared needs no new place, so it succeeds even when the table is full.
  EXPECT_EQ(engine_regions_declare(&regions_, "play", 4), 1);  // declared already
  // Places keep the order of declaration: play is at 0, and k = 7 put the letter h at 7. Index 8
  // is past the end and gives null.
  EXPECT_STREQ(engine_regions_id(&regions_, 7), std::string(63, 'h').c_str());
  EXPECT_EQ(engine_regions_id(&regions_, 8), nullptr);
  // The length of 3 takes in the NUL, and an id containing one is refused.
  EXPECT_EQ(engine_regions_declare(&regions_, "a\0b", 3), -1);
  EXPECT_EQ(engine_regions_declare(nullptr, "a", 1), -1);
  EXPECT_EQ(engine_regions_declare(&regions_, nullptr, 1), -1);
  // Clears both the declared ids and the recorded press.
  engine_regions_forget(&regions_);
  EXPECT_EQ(engine_regions_count(&regions_), 0);
  EXPECT_STREQ(regions_.pressed, "");
  for (int k = 0; k < ENGINE_REGIONS_MAX; k++) {
    // The full number of places is free again, this time with ids of the shortest length.
    EXPECT_EQ(engine_regions_declare(&regions_, std::string(1, 'a' + k).c_str(), 1), 1);
  }
  EXPECT_EQ(engine_regions_count(nullptr), 0);
  EXPECT_EQ(engine_regions_id(nullptr, 0), nullptr);
  engine_regions_forget(nullptr);
}

TEST_F(Sysapp, ElementQuery) {
  // 10.5 is exact as a float, so it can be compared for equality after widening to a double.
  host_.boxes["card"] = {10.5f, 20, 30, 40};
  const char *length = "an element id is 1 to 64 bytes";
  const char *absent = "nothing of that name is laid out here";
  // Both failures use E_RANGE and differ in their text: a bad length is refused before the lookup,
  // while an unknown id of up to 64 bytes gets there and is logged.
  RunCalls(this, &host_,
           {
               {"x", "element.x", {str("card")}, "x", nullptr, nullptr, "lookup card"},
               {"unknown", "element.y", {str("deck")}, "x", "E_RANGE", absent, "lookup deck"},
               {"65 bytes", "element.width", {str(std::string(65, 'e'))}, "x", "E_RANGE", length, ""},
               {"empty", "element.height", {str("")}, "x", "E_RANGE", length, ""},
               {"64 bytes", "element.height", {str(std::string(64, 'e'))}, "x", "E_RANGE", absent,
                ("lookup " + std::string(64, 'e')).c_str()},
           },
           &Sysapp::Run);
  // The table above checks only that the call succeeds; the value itself is read here.
  EXPECT_EQ(Run({invoke("element.x", {str("card")}, "x")}), "");
  EXPECT_EQ(flow_.x(), 10.5);
  static const struct {
    const char *function;
    // Three different values, so a function that returned the wrong side of the box would show.
    double value;
  } reads[] = {{"element.y", 20}, {"element.width", 30}, {"element.height", 40}};
  for (const auto &r : reads) {
    SCOPED_TRACE(r.function);
    EXPECT_EQ(Run({invoke(r.function, {str("card")}, "x")}), "");
    EXPECT_EQ(flow_.x(), r.value);
  }
  // Unbinding leaves the functions in place and makes each element count as not laid out; binding
  // again restores them.
  engine_element_query_bind(&element_, nullptr, nullptr);
  EXPECT_EQ(Run({invoke("element.x", {str("card")}, "x")}), failure(0, "E_RANGE", absent));
  engine_element_query_bind(&element_, lookup, &host_);
  EXPECT_EQ(Run({invoke("element.x", {str("card")}, "x")}), "");
  // A missing query is accepted and nothing happens.
  engine_element_query_bind(nullptr, lookup, &host_);
}

TEST_F(Sysapp, Field) {
  const char *node = "Expected the name of a text component";
  const char *not_field = "The instance is not a field";
  // The order matters: the first case binds handle 7, and the set and focus after it need that.
  // Handle 8 is never bound, so the host refuses it, while the checks on the component name stop
  // before the host.
  RunCalls(this, &host_,
           {
               {"bind", "field.bind", {i64(7), str("name"), str("Your name")}, "b", nullptr, nullptr,
                "bind 7 name 'Your name'"},
               {"set", "field.set", {i64(7), str("Ann")}, "b", nullptr, nullptr, "set 7 'Ann'"},
               {"focus", "field.focus", {i64(7)}, "b", nullptr, nullptr, "focus 7"},
               {"focus nowhere", "field.focus", {i64(0)}, "b", nullptr, nullptr, "focus 0"},
               {"empty node", "field.bind", {i64(7), str(""), str("")}, "b", "E_FIELD_NODE", node, ""},
               {"node of 65 bytes", "field.bind", {i64(7), str(std::string(65, 'n')), str("")}, "b", "E_FIELD_NODE",
                node, ""},
               {"set on no field", "field.set", {i64(8), str("x")}, "b", "E_FIELD_BACKEND", not_field, "set 8 'x'"},
               {"value of no field", "field.value", {i64(8)}, "s", "E_FIELD_BACKEND", not_field, ""},
               {"focus on no field", "field.focus", {i64(8)}, "b", "E_FIELD_BACKEND", not_field, "focus 8"},
           },
           &Sysapp::Run);
  EXPECT_EQ(Run({invoke("field.value", {i64(7)}, "s")}), "");
  // The text from the set case, still held by the host after the refused calls that followed.
  EXPECT_EQ(flow_.s(), "Ann");
  host_.answer = 0;
  // A refused bind has a text of its own, unlike the other calls, since the instance may lack the
  // component or the host may be unable to edit it.
  EXPECT_EQ(Run({invoke("field.bind", {i64(9), str("name"), str("")}, "b")}),
            failure(0, "E_FIELD_BACKEND", "The instance has no such text component, or the host cannot edit it"));
  // sys_ points at this context, so clearing it removes the callbacks from the functions the next
  // run lists. They stay in the list and fail as if the handle were no field.
  field_ = {};
  static const char *const calls[] = {"field.value", "field.focus"};
  for (const char *c : calls) {
    SCOPED_TRACE(c);
    // Index 6 is the first letter after "field.", so v picks the string variable for field.value
    // and f the bool one for field.focus.
    EXPECT_EQ(Run({invoke(c, {i64(7)}, c[6] == 'v' ? "s" : "b")}), failure(0, "E_FIELD_BACKEND", not_field));
  }
  EXPECT_EQ(Run({invoke("field.set", {i64(7), str("x")}, "b")}), failure(0, "E_FIELD_BACKEND", not_field));
}

TEST_F(Sysapp, Model) {
  const char *asset = "Expected a local asset basename";
  const char *argument = "Expected a positive size and a finite spin";
  // The position and size are whole numbers in the flow and reach the host as doubles. A size of 0
  // or less is refused before the host is asked, and so is a name with a slash or a lone dot.
  RunCalls(this, &host_,
           {
               {"show", "model.show", {str("ship.glb"), i64(10), i64(-20), i64(64), num("0.5")}, "b", nullptr,
                nullptr, "model ship.glb 10,-20 64 0.5"},
               {"dot", "model.show", {str("."), i64(0), i64(0), i64(1), num("0")}, "b", "E_MODEL_ASSET", asset, ""},
               {"slash", "model.show", {str("a/b.glb"), i64(0), i64(0), i64(1), num("0")}, "b", "E_MODEL_ASSET",
                asset, ""},
               {"size 0", "model.show", {str("a.glb"), i64(0), i64(0), i64(0), num("0")}, "b", "E_MODEL_ARGUMENT",
                argument, ""},
               {"negative size", "model.show", {str("a.glb"), i64(0), i64(0), i64(-3), num("1")}, "b",
                "E_MODEL_ARGUMENT", argument, ""},
           },
           &Sysapp::Run);
  host_.answer = 0;
  const char *backend = "The model could not be drawn or the host has no 3D";
  // The same failure as for the missing callback below; only the log shows that the host was asked
  // here and not there.
  RunCalls(this, &host_,
           {{"refused", "model.show", {str("a.glb"), i64(1), i64(2), i64(3), num("4")}, "b", "E_MODEL_BACKEND",
             backend, "model a.glb 1,2 3 4"}},
           &Sysapp::Run);
  model_.show = nullptr;
  RunCalls(this, &host_,
           {{"no callback", "model.show", {str("a.glb"), i64(1), i64(2), i64(3), num("4")}, "b", "E_MODEL_BACKEND",
             backend, ""}},
           &Sysapp::Run);
}

}  // namespace
