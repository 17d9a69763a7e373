// Plain UI document checks: text limits, the order of the document-level checks, every component
// rule with its message, and the hooks through which the other readers are asked.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cstring>
#include <string>
#include <vector>

#include "documents/quorl_ui_document.h"

namespace {

// Builds small JSON documents from string helpers, runs them through quorl_ui_document_check and
// compares the message that comes back, with an empty string standing for acceptance. doc() wraps
// component text in a valid head, while panel(), text(), image() and group() supply components
// that a case bends in one place. Most tests are tables of name, input and wanted message, walked
// by a loop. Messages are compared whole, so when one input breaks two rules, the wanted text also
// fixes which rule is asked first. Recorder and recording_hooks() stand in for the hooks, so that
// the order of calls can be compared too.
const char kInvalid[] = "Invalid UI document";

// The components go in as raw text, without a parse, so a case can pass a bare 7 or an unknown
// type as a component. The box cases rely on the default size of 100x100.
std::string doc(const std::string &components, int width = 100, int height = 100) {
  return "{\"version\":1,\"width\":" + std::to_string(width) + ",\"height\":" +
         std::to_string(height) + ",\"components\":[" + components + "]}";
}

// A bare member without braces or a comma, to be spliced into a component. An empty object is
// enough here: without hooks nothing looks inside the style.
const char kStyle[] = "\"style\":{}";

// The extra members come first, so that they win over the defaults (the first member of a name
// is the one read).
std::string panel(const std::string &extra) {
  // The comma is added only when there are extra members, because "{," would not be JSON. An extra
  // "type":"button" leaves two type members in the object, and the leading one turns the panel
  // into a button with the same box. The box is 100x40, so the radius may go up to 40 / 2 = 20.
  return "{" + (extra.empty() ? "" : extra + ",") +
         "\"type\":\"panel\",\"x\":0,\"y\":0,\"width\":100,\"height\":40," + kStyle +
         ",\"radius\":4}";
}

// Holds no "text" member of its own, so a case that wants an accepted component has to pass one
// in.
std::string text(const std::string &extra) {
  return "{" + (extra.empty() ? "" : extra + ",") +
         "\"type\":\"text\",\"x\":0,\"y\":0,\"width\":50,\"height\":20," + kStyle + "}";
}

// Gives the message, or an empty string for an accepted document. Passing no hooks leaves only the
// checker's own rules to answer.
std::string check(const std::string &document, const QuorlUiCheckHooks *hooks = nullptr) {
  char err[256];
  // Filled with a letter so that a checker that never writes to the buffer cannot pass for one
  // that left an empty message.
  std::memset(err, 'z', sizeof err);
  // The length is passed along with the pointer, so a nul byte inside the text reaches the checker
  // instead of ending the document there.
  int ok = quorl_ui_document_check(document.data(), document.size(), hooks, err);
  std::string message(err);
  // The result must be exactly 1 with an empty message and exactly 0 with any other. A
  // disagreement comes back as text that no case wants, so it fails in accepting and refusing
  // cases alike.
  if (ok != (message.empty() ? 1 : 0)) return "<result and message disagree: " + message + ">";
  return message;
}

TEST(DocumentCheck, TextLimits) {
  const std::string small = doc("");
  // Spaces after a JSON value are allowed, so padding brings the text to the limit without
  // changing its meaning. One more space then differs by length alone: QUORL_UI_DOCUMENT_MAX bytes
  // pass and one byte above is refused.
  std::string exact = small + std::string(QUORL_UI_DOCUMENT_MAX - small.size(), ' ');
  EXPECT_EQ(check(exact), "");
  EXPECT_EQ(check(exact + " "), kInvalid);
  // The nul case gives its length by hand, 13 characters and the nul making 14, since a plain
  // literal would end before the nul. In the control byte case the literal is split after \x01,
  // because a hex escape takes every hex digit that follows and would swallow the 1.
  static const struct {
    const char *name;
    std::string text;
    const char *want;
  } cases[] = {
      {"empty", "", kInvalid},
      {"nul inside", std::string("{\"version\":1}\0", 14), kInvalid},
      {"control byte after", small + "\x01", kInvalid},
      {"control byte between tokens", "{\"version\":\x01" "1,\"width\":1,\"height\":1,\"components\":[]}",
       kInvalid},
      {"byte-order mark", "\xef\xbb\xbf" + small, kInvalid},
      {"trailing content", small + "x", kInvalid},
      {"two values", small + small, kInvalid},
      {"whitespace around", "\r\n\t " + small + " \n", ""},
      {"not JSON", "{", kInvalid},
  };
  for (const auto &c : cases) {
    // Adds the case's name to a failure. EXPECT lets the loop go on, so one run reports all
    // failing rows.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check(c.text), c.want);
  }
}

// Host key messages begin with a small "component" and give a name only if there is one, unlike
// the "Component 0 (unnamed)" of the component rules. The host keys are looked at before both the
// head and the component rules: version 7 with a bad href reports the href, and a component 0 of
// type 5 is passed over for the cursor of component 1. Inside a group the outer component is
// blamed, so the nested panel is reported as component 1 (g).
TEST(DocumentCheck, HeadAndHostKeys) {
  static const struct {
    const char *name;
    std::string text;
    const char *want;
  } cases[] = {
      {"version 2", "{\"version\":2,\"width\":10,\"height\":10,\"components\":[]}", kInvalid},
      {"version text", "{\"version\":\"1\",\"width\":10,\"height\":10,\"components\":[]}", kInvalid},
      {"width below 1", "{\"version\":1,\"width\":0.5,\"height\":10,\"components\":[]}", kInvalid},
      {"height infinite", "{\"version\":1,\"width\":10,\"height\":1e999,\"components\":[]}", kInvalid},
      {"components object", "{\"version\":1,\"width\":10,\"height\":10,\"components\":{}}", kInvalid},
      {"root array", "[1]", kInvalid},
      {"named host key", doc(panel("") + "," + panel("\"name\":\"b\",\"cursor\":\"pointer\"")),
       "component 1 (b): cursor must be default, text, hand, ew-resize, ns-resize, nwse-resize, "
       "nesw-resize or none"},
      {"unnamed host key", doc(panel("\"ghost\":0")), "component 0: ghost must be true or false"},
      {"escaped key", doc(panel("\"\\u0063ursor\":\"pointer\"")),
       "component 0: cursor must be default, text, hand, ew-resize, ns-resize, nwse-resize, "
       "nesw-resize or none"},
      {"escaped href", doc(panel("\"h\\u0072ef\":\"ftp://x\"")),
       "component 0: href must be an http, https or mailto address, or one on this site without a "
       "scheme"},
      {"inside a group's document",
       doc(panel("") + ",{\"type\":\"group\",\"name\":\"g\",\"x\":0,\"y\":0,\"width\":10,\"height\":10,"
                       "\"document\":{\"version\":1,\"width\":10,\"height\":10,\"components\":[" +
           panel("\"newTab\":true") + "]}}"),
       "component 1 (g): newTab is for a component with an href"},
      {"host keys before the head",
       "{\"version\":7,\"width\":10,\"height\":10,\"components\":[{\"href\":\" \"}]}",
       "component 0: href must hold no space or control character"},
      {"host keys before components", doc("{\"type\":5}," + panel("\"cursor\":1")),
       "component 1: cursor must be default, text, hand, ew-resize, ns-resize, nwse-resize, "
       "nesw-resize or none"},
      {"acceptable host keys", doc(panel("\"href\":\"https://x.org\",\"newTab\":true,\"ghost\":false")),
       ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check(c.text), c.want);
  }
}

// Uses the default 100x100 document, which the box messages quote.
std::string component_message(const std::string &components) {
  return check(doc(components));
}

TEST(DocumentCheck, CommonComponentRules) {
  // A box may hang over by up to half a point: 100.5 on a width of 100 passes, while 100.51 is
  // refused with 100.51 - 100 = 0.51 in the message.
  const std::string box = "its box 0,0 100.51x10 lies 0.51 points past the 100x100 document; a "
                          "component lies inside its document";
  static const struct {
    const char *name;
    // rotationOrigin has two messages: a wrong shape such as [0.5] or a text member gets the short
    // one, and two numbers outside 0..1 get the one that names the range. In the duplicate key row
    // the leading type makes the component an image, so it is asked for src although a later
    // member says panel.
    std::string components;
    std::string want;
  } cases[] = {
      {"no type", "{\"x\":0,\"y\":0,\"width\":1,\"height\":1}",
       "Component 0 (unnamed): needs a type and a box of at least 1x1 inside the canvas"},
      {"not an object", "7",
       "Component 0 (unnamed): needs a type and a box of at least 1x1 inside the canvas"},
      {"thin box", "{\"type\":\"panel\",\"name\":\"p\",\"x\":0,\"y\":0,\"width\":0.9,\"height\":1}",
       "Component 0 (p): needs a type and a box of at least 1x1 inside the canvas"},
      {"x as text", "{\"type\":\"panel\",\"x\":\"0\",\"y\":0,\"width\":1,\"height\":1}",
       "Component 0 (unnamed): needs a type and a box of at least 1x1 inside the canvas"},
      {"overhang 0.5", "{\"type\":\"panel\",\"x\":0,\"y\":0,\"width\":100.5,\"height\":10," +
                           std::string(kStyle) + ",\"radius\":0}",
       ""},
      {"overhang 0.51", "{\"type\":\"panel\",\"x\":0,\"y\":0,\"width\":100.51,\"height\":10}",
       "Component 0 (unnamed): " + box},
      {"above the top", "{\"type\":\"panel\",\"x\":3,\"y\":-0.75,\"width\":5,\"height\":5}",
       "Component 0 (unnamed): its box 3,-0.75 5x5 lies 0.75 points past the 100x100 document; a "
       "component lies inside its document"},
      {"turn 360", panel("\"rotationDegrees\":360"), ""},
      {"turn -360", panel("\"rotationDegrees\":-360"), ""},
      {"turn 360.5", panel("\"rotationDegrees\":360.5"),
       "Component 0 (unnamed): rotationDegrees is a finite number from -360 to 360"},
      {"turn text", panel("\"rotationDegrees\":\"9\""),
       "Component 0 (unnamed): rotationDegrees is a finite number from -360 to 360"},
      {"origin one number", panel("\"rotationOrigin\":[0.5]"),
       "Component 0 (unnamed): rotationOrigin is two numbers"},
      {"origin with text", panel("\"rotationOrigin\":[0.5,\"1\"]"),
       "Component 0 (unnamed): rotationOrigin is two numbers"},
      {"origin outside", panel("\"rotationOrigin\":[0.5,1.5]"),
       "Component 0 (unnamed): rotationOrigin is two numbers 0..1, fractions of the box"},
      {"origin ends", panel("\"rotationOrigin\":[0,1]"), ""},
      {"hidden text", panel("\"hidden\":\"yes\""),
       "Component 0 (unnamed): hidden, locked and enabled are booleans"},
      {"locked number", panel("\"locked\":1"),
       "Component 0 (unnamed): hidden, locked and enabled are booleans"},
      {"enabled null", panel("\"enabled\":null"),
       "Component 0 (unnamed): hidden, locked and enabled are booleans"},
      {"hidden ends the rules", "{\"type\":\"nothing\",\"hidden\":true,\"x\":0,\"y\":0,\"width\":1,"
                                "\"height\":1,\"blend\":7}",
       ""},
      {"hidden still turns", "{\"type\":\"nothing\",\"hidden\":true,\"x\":0,\"y\":0,\"width\":1,"
                             "\"height\":1,\"rotationDegrees\":400}",
       "Component 0 (unnamed): rotationDegrees is a finite number from -360 to 360"},
      {"blend number", panel("\"blend\":1"),
       "Component 0 (unnamed): blend is \"normal\", \"multiply\", \"screen\" or \"add\""},
      {"blend overlay", panel("\"blend\":\"overlay\""),
       "Component 0 (unnamed): blend is \"normal\", \"multiply\", \"screen\" or \"add\""},
      {"blend add", panel("\"blend\":\"add\""), ""},
      {"fit on text", text("\"text\":\"a\",\"fit\":\"contain\""),
       "Component 0 (unnamed): fit is \"contain\" or \"cover\", on an image"},
      {"unknown keys", panel("\"template\":1,\"bind\":[],\"Type\":\"x\",\"zzz\":{}"), ""},
      {"first of duplicate keys", panel("\"type\":\"image\""),
       "Component 0 (unnamed): image needs src"},
      {"unknown type", "{\"type\":\"checkbox\",\"x\":0,\"y\":0,\"width\":1,\"height\":1}",
       "Component 0 (unnamed): unknown component type"},
      {"second component named", panel("") + "," + panel("\"name\":\"two\",\"radius\":-1"),
       "Component 1 (two): radius is 0 to half the shorter side"},
      {"name not a string", panel("\"name\":3,\"radius\":-1"),
       "Component 0 (unnamed): radius is 0 to half the shorter side"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(component_message(c.components), c.want);
  }
}

// The width and height given here size only the inner document; the group's own box stays 20x10.
// Passing 20.5 therefore makes the two differ, and the half point allowed for an overhanging box
// does not apply to this comparison.
std::string group(const std::string &inner, double width = 20, double height = 10) {
  char size[64];
  // %g prints 20 as 20 and 20.5 as 20.5. It needs at most 13 characters for a finite double, so
  // both numbers and their keys fit in 64 bytes.
  std::snprintf(size, sizeof size, "\"width\":%g,\"height\":%g", width, height);
  return std::string("{\"type\":\"group\",\"name\":\"g\",\"x\":0,\"y\":0,\"width\":20,\"height\":10,"
                     "\"document\":{\"version\":1,") +
         size + ",\"components\":[" + inner + "]}}";
}

// The extra members come last here, so they can add to the image but not override its type or box:
// the first member of a name is the one read. No style is given, as an image is accepted without
// one.
std::string image(const std::string &extra) {
  return "{\"type\":\"image\",\"x\":0,\"y\":0,\"width\":10,\"height\":10" +
         (extra.empty() ? "" : "," + extra) + "}";
}

// A failure inside a group carries both prefixes, and the inner index counts within the group's
// own document: "Component 0 (g): Component 1 (unnamed): ...". This differs from the host keys,
// where only the outer component is named.
TEST(DocumentCheck, TypeRules) {
  // One byte over the limit for text that does not scroll; substr(1) below gives the 1024 bytes
  // that still pass. The message counts three bytes to a Han character: 1024 / 3 is about 341.
  const std::string one_k(1025, 'a');
  // One byte over the limit for scrolling text, 16384, which at three bytes each is about 5461 Han
  // characters.
  const std::string sixteen_k(16385, 'a');
  // Small enough to lie inside the 20x10 document of group(); the 100x40 box of panel() would hang
  // over its edge.
  const std::string inner_panel =
      std::string("{\"type\":\"panel\",\"x\":0,\"y\":0,\"width\":5,\"height\":5,") + kStyle +
      ",\"radius\":1}";
  // A caret lifts this refusal, but then the caret's own rule applies: empty text with a caret
  // passes with a paragraph and gets kCaret without one.
  const char kEmpty[] = "Component 0 (unnamed): text cannot be empty; a component with no ink is "
                        "refused, and only a caret counts as ink in an empty one";
  // A selection without a paragraph gets this same message, though the words name only caret and
  // composing.
  const char kCaret[] = "Component 0 (unnamed): caret and composing need a paragraph; a single "
                        "line reports no cluster positions to place them at";
  static const struct {
    const char *name;
    // The radius rows use the 100x40 panel, where 20 is exactly half the shorter side and passes,
    // while 20.5 does not. The progress rows override the type of the same panel, so its radius
    // and style are already in place and only value is left to fail.
    std::string components;
    std::string want;
  } cases[] = {
      {"group", group(inner_panel), ""},
      {"group in a group", group(group("")),
       "Component 0 (g): a group's document holds typed components, not groups or template "
       "placements"},
      {"placement in a group", group("{\"type\":\"component\"}"),
       "Component 0 (g): a group's document holds typed components, not groups or template "
       "placements"},
      {"untyped in a group", group("{}"),
       "Component 0 (g): a group's document holds typed components, not groups or template "
       "placements"},
      {"group half a point wider", group("", 20.5, 10),
       "Component 0 (g): a group's document must be exactly the size of its box"},
      {"group without document",
       "{\"type\":\"group\",\"x\":0,\"y\":0,\"width\":20,\"height\":10}",
       "Component 0 (unnamed): a group's document must be exactly the size of its box"},
      {"failure inside a group", group(inner_panel + "," + image("")),
       "Component 0 (g): Component 1 (unnamed): image needs src"},
      {"image", image("\"src\":\"a.png\",\"fit\":\"cover\",\"align\":[0,1]"), ""},
      {"image without src", image("\"src\":4"), "Component 0 (unnamed): image needs src"},
      {"sliced image with align", image("\"src\":\"a\",\"slice\":{},\"align\":[0,0]"),
       "Component 0 (unnamed): a sliced image fills its box, so align has nothing to place"},
      {"image fit fill", image("\"src\":\"a\",\"fit\":\"fill\""),
       "Component 0 (unnamed): fit is \"contain\" or \"cover\", on an image"},
      {"text", text("\"text\":\"hi\""), ""},
      {"text without style",
       "{\"type\":\"text\",\"x\":0,\"y\":0,\"width\":5,\"height\":5,\"text\":\"a\"}",
       "Component 0 (unnamed): needs a \"style\", a text-art design"},
      {"text not a string", text("\"text\":3"), "Component 0 (unnamed): text needs a string"},
      {"empty text", text("\"text\":\"\""), kEmpty},
      {"empty text with caret, no paragraph", text("\"text\":\"\",\"caret\":0"), kCaret},
      {"empty text with caret in a paragraph", text("\"text\":\"\",\"caret\":0,\"paragraph\":{}"), ""},
      {"composing without paragraph", text("\"text\":\"a\",\"composing\":[0,1]"), kCaret},
      {"selection without paragraph", text("\"text\":\"a\",\"selection\":[0,1]"), kCaret},
      {"1024 bytes", text("\"text\":\"" + one_k.substr(1) + "\""), ""},
      {"1025 bytes in a paragraph", text("\"text\":\"" + one_k + "\",\"paragraph\":{}"),
       "Component 0 (unnamed): text is over 1024 bytes, which is about 341 Han characters"},
      {"1025 bytes scrolling", text("\"text\":\"" + one_k + "\",\"paragraph\":{\"scroll\":true}"), ""},
      {"16385 bytes scrolling",
       text("\"text\":\"" + sixteen_k + "\",\"paragraph\":{\"scroll\":true}"),
       "Component 0 (unnamed): scrolling text is over 16384 bytes, which is about 5461 Han "
       "characters"},
      {"paragraph not an object", text("\"text\":\"a\",\"paragraph\":[]"),
       "Component 0 (unnamed): paragraph must be an object"},
      {"panel without radius",
       std::string("{\"type\":\"panel\",\"x\":0,\"y\":0,\"width\":5,\"height\":5,") + kStyle + "}",
       "Component 0 (unnamed): a panel needs \"radius\": 0 for square corners, up to half the "
       "shorter side"},
      {"radius half the shorter side", panel("\"radius\":20"), ""},
      {"radius past half", panel("\"radius\":20.5"),
       "Component 0 (unnamed): radius is 0 to half the shorter side"},
      {"radius as text", panel("\"radius\":\"2\""),
       "Component 0 (unnamed): radius is 0 to half the shorter side"},
      {"button", panel("\"type\":\"button\",\"text\":\"OK\""), ""},
      {"progress without value", panel("\"type\":\"progress\""),
       "Component 0 (unnamed): value is 0 to 1"},
      {"progress value 1", panel("\"type\":\"progress\",\"value\":1"), ""},
      {"progress value 1.1", panel("\"type\":\"progress\",\"value\":1.1"),
       "Component 0 (unnamed): value is 0 to 1"},
      {"svgPath", std::string("{\"type\":\"svgPath\",\"x\":0,\"y\":0,\"width\":5,\"height\":5,") +
                      kStyle + ",\"viewBox\":[0,0,1,1],\"d\":\"M0 0 L1 1 Z\",\"clipPath\":\"M0 0Z\"}",
       ""},
      {"svgPath three numbers", std::string("{\"type\":\"svgPath\",\"x\":0,\"y\":0,\"width\":5,"
                                            "\"height\":5,") +
                                    kStyle + ",\"viewBox\":[0,0,1],\"d\":\"M0 0\"}",
       "Component 0 (unnamed): viewBox is [x, y, width, height]"},
      {"svgPath without d", std::string("{\"type\":\"svgPath\",\"x\":0,\"y\":0,\"width\":5,"
                                        "\"height\":5,") +
                                kStyle + ",\"viewBox\":[0,0,1,1]}",
       "Component 0 (unnamed): an svgPath's path is its \"d\": absolute M, L, H, V, Q, C, A and Z"},
      {"svgPath clip number", std::string("{\"type\":\"svgPath\",\"x\":0,\"y\":0,\"width\":5,"
                                          "\"height\":5,") +
                                  kStyle + ",\"viewBox\":[0,0,1,1],\"d\":\"M0 0\",\"clipPath\":5}",
       "Component 0 (unnamed): clipPath is an SVG path of absolute M, L, Q, C and Z, each contour "
       "closed by Z, in its viewBox"},
      {"brush without viewBox", std::string("{\"type\":\"brush\",\"x\":0,\"y\":0,\"width\":5,"
                                            "\"height\":5,") +
                                    kStyle + ",\"d\":\"M0 0\"}",
       "Component 0 (unnamed): a brush's viewBox is [x, y, width, height]"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(component_message(c.components), c.want);
  }
}

TEST(DocumentCheck, LongMessageIsCutOnACharacter) {
  std::string name;
  for (int i = 0; i < 150; i++) name += "\xc3\xa9";  // 300 bytes of two-byte letters
  // The radius of -1 is there only to raise a message that quotes the name. With 13 bytes ahead of
  // the name, 119 whole letters end at 13 + 238 = 251 and one more would end at 253, past 252. The
  // message is then 251 + 3 = 254 bytes long.
  std::string message = component_message(panel("\"name\":\"" + name + "\",\"radius\":-1"));
  ASSERT_LE(message.size(), 255u);
  EXPECT_EQ(message.substr(message.size() - 3), "...");
  // Searching backwards from position 0 can match only at the start, so this asks whether the
  // message begins with the prefix.
  EXPECT_EQ(message.rfind("Component 0 (", 0), 0u);
  // "Component 0 (" is 13 bytes, so the letters start at an odd offset and the cut at or before
  // byte 252 must land on an odd offset too.
  EXPECT_EQ((message.size() - 3) % 2, 1u);
}

// Hooks that record every call and refuse what a test tells them to.
struct Recorder {
  // Slot names in the order asked, the refused one included.
  std::vector<std::string> calls;
  // Left empty, it matches no slot and everything is accepted.
  std::string refuse;       // slot name to refuse
  std::string reason;       // its reason ("" leaves none)
  // The size last handed to the progress_bar hook; it stays 0 until that hook is asked.
  double seen_width = 0;
  double seen_height = 0;

  // Records the call before deciding, and gives 1 to accept or 0 to refuse. A refusal without a
  // reason leaves err untouched, so whatever message the test then sees was supplied by the
  // checker. The buffer must have room for 256 bytes.
  int answer(const char *slot, char *err) {
    calls.push_back(slot);
    if (refuse != slot) return 1;
    if (!reason.empty()) std::snprintf(err, 256, "%s", reason.c_str());
    return 0;
  }
};

// The context must be the Recorder given to recording_hooks(), since the cast cannot check it.
Recorder *rec(void *context) { return static_cast<Recorder *>(context); }

// The hooks keep a plain pointer to the recorder, so it must outlive them. The lambdas capture
// nothing, which lets them become C function pointers; the recorder reaches them only through the
// context argument.
QuorlUiCheckHooks recording_hooks(Recorder *r) {
  QuorlUiCheckHooks h{};
  h.context = r;
  h.scroll = [](void *c, const cJSON *) {
    // This hook has no message argument, so the reason goes into a local buffer and is dropped. A
    // refused scroll can therefore be reported only in the checker's own words, "Invalid scroll
    // design".
    char err[256];
    return rec(c)->answer("scroll", err);
  };
  h.design = [](void *c, const cJSON *, char *err) { return rec(c)->answer("design", err); };
  h.paragraph = [](void *c, const cJSON *, char *err) { return rec(c)->answer("paragraph", err); };
  h.svg_path = [](void *c, const cJSON *, char *err) { return rec(c)->answer("svg_path", err); };
  h.clip_path = [](void *c, const cJSON *, char *err) { return rec(c)->answer("clip_path", err); };
  h.brush = [](void *c, const cJSON *, char *err) { return rec(c)->answer("brush", err); };
  h.spectral_field = [](void *c, const cJSON *, char *err) {
    return rec(c)->answer("spectral_field", err);
  };
  h.progress_bar = [](void *c, const cJSON *, double w, double hgt, char *err) {
    rec(c)->seen_width = w;
    rec(c)->seen_height = hgt;
    return rec(c)->answer("progress_bar", err);
  };
  return h;
}

// The wanted calls also show where checking stops: nothing is asked after a refusal. A text
// component whose text is the number 3 reports the design's reason, so the style is asked about
// before the text itself. The row that refuses the paragraph hook passes, because a text without a
// paragraph never reaches it.
TEST(DocumentCheck, HooksAreAskedInOrderAndTheirReasonsStand) {
  // The clipPath "M" is no complete path, yet the document passes when the hook accepts it:
  // judging the path is left to the hook.
  const std::string svg = std::string("{\"type\":\"svgPath\",\"x\":0,\"y\":0,\"width\":5,"
                                      "\"height\":5,") +
                          kStyle + ",\"viewBox\":[0,0,1,1],\"d\":\"M0 0\",\"clipPath\":\"M\"}";
  const std::string brush = std::string("{\"type\":\"brush\",\"x\":0,\"y\":0,\"width\":5,"
                                        "\"height\":5,") +
                            kStyle + ",\"viewBox\":[0,0,1,1],\"d\":\"M0 0\",\"brush\":{}}";
  // Neither this nor the progress bar has a style, so the design hook is not asked for them.
  const std::string field = "{\"type\":\"spectralField\",\"x\":0,\"y\":0,\"width\":5,\"height\":5}";
  const std::string bar = "{\"type\":\"progressBar\",\"x\":0,\"y\":0,\"width\":5,\"height\":5}";
  // Holds a bad cursor beside the scroll member. With scroll refused the scroll message wins; with
  // scroll accepted the cursor is reported, and the design hook is still not asked.
  const std::string with_scroll =
      "{\"version\":1,\"width\":60,\"height\":30,\"scroll\":{},\"components\":[" +
      text("\"text\":\"a\",\"paragraph\":{},\"cursor\":\"bad\"") + "]}";
  // Stands in when the clip hook refuses without a reason, and also in place of the reason "a path
  // is absolute M...". A reason about the clip itself, such as "the clip has no contour", is kept.
  const char kClip[] = "Component 0 (unnamed): clipPath is an SVG path of absolute M, L, Q, C and "
                       "Z, each contour closed by Z, in its viewBox";
  static const struct {
    const char *name;
    std::string document;
    const char *refuse;
    const char *reason;
    std::string want;
    // Slot names joined by single spaces, in the order the hooks are asked.
    const char *calls;
  } cases[] = {
      {"all pass", doc(svg + "," + brush + "," + field + "," + bar), "", "", "",
       "design svg_path clip_path design brush spectral_field progress_bar"},
      {"scroll first", with_scroll, "scroll", "", "Invalid scroll design", "scroll"},
      {"then host keys", with_scroll, "", "",
       "component 0: cursor must be default, text, hand, ew-resize, ns-resize, nwse-resize, "
       "nesw-resize or none",
       "scroll"},
      {"design reason", doc(text("\"text\":\"a\"")), "design", "fill: expected a colour",
       "Component 0 (unnamed): fill: expected a colour", "design"},
      {"design before text checks", doc(text("\"text\":3")), "design", "bad design",
       "Component 0 (unnamed): bad design", "design"},
      {"paragraph reason", doc(text("\"text\":\"a\",\"paragraph\":{}")), "paragraph", "runs bad",
       "Component 0 (unnamed): runs bad", "design paragraph"},
      {"no paragraph, no hook", doc(text("\"text\":\"a\"")), "paragraph", "x", "", "design"},
      {"path reason", doc(svg), "svg_path", "the path ends early",
       "Component 0 (unnamed): the path ends early", "design svg_path"},
      {"clip reason kept", doc(svg), "clip_path", "the clip has no contour",
       "Component 0 (unnamed): the clip has no contour", "design svg_path clip_path"},
      {"clip reason replaced", doc(svg), "clip_path", "a path is absolute M...", kClip,
       "design svg_path clip_path"},
      {"clip without reason", doc(svg), "clip_path", "", kClip, "design svg_path clip_path"},
      {"brush without reason", doc(brush), "brush", "",
       "Component 0 (unnamed): invalid or cannot render", "design brush"},
      {"field reason", doc(field), "spectral_field", "field needs terms",
       "Component 0 (unnamed): field needs terms", "spectral_field"},
      {"bar reason", doc(bar), "progress_bar", "maximum must be above 0",
       "Component 0 (unnamed): maximum must be above 0", "progress_bar"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A new recorder for each row, so calls from one document do not show up in the next.
    Recorder r;
    r.refuse = c.refuse;
    r.reason = c.reason;
    QuorlUiCheckHooks hooks = recording_hooks(&r);
    EXPECT_EQ(check(c.document, &hooks), c.want);
    std::string calls;
    for (const std::string &s : r.calls) calls += (calls.empty() ? "" : " ") + s;
    EXPECT_EQ(calls, c.calls);
  }
  Recorder r;
  QuorlUiCheckHooks hooks = recording_hooks(&r);
  // The bar's own box is 5x5, so seeing 60 and 30 shows that the hook is given the size of the
  // document and not that of the component.
  EXPECT_EQ(check(doc(bar, 60, 30), &hooks), "");
  EXPECT_EQ(r.seen_width, 60);
  EXPECT_EQ(r.seen_height, 30);
}

// Names are matched by exact case, so "align" is known and "Align" is not. Being absent from the
// table does not make a key an error: a panel with template and bind members passes the document
// check above.
TEST(DocumentCheck, ComponentKeysTable) {
  EXPECT_EQ(quorl_ui_component_key_known("align"), 1);
  EXPECT_EQ(quorl_ui_component_key_known("y"), 1);
  EXPECT_EQ(quorl_ui_component_key_known("slice"), 1);
  for (const char *absent : {"template", "bind", "transition", "controlType", "textKey", "Align", ""}) {
    SCOPED_TRACE(absent);
    EXPECT_EQ(quorl_ui_component_key_known(absent), 0);
  }
  // A null name is answered with 0, like an unknown one.
  EXPECT_EQ(quorl_ui_component_key_known(nullptr), 0);
  // Compares each pair once by content, so a key entered twice in the table fails here.
  for (size_t i = 0; i < QUORL_UI_COMPONENT_KEY_COUNT; i++) {
    for (size_t j = i + 1; j < QUORL_UI_COMPONENT_KEY_COUNT; j++) {
      EXPECT_STRNE(quorl_ui_component_keys[i], quorl_ui_component_keys[j]);
    }
  }
}

}  // namespace
