// The resolver: entry and refusals, themes, the palette with its references, the state request,
// slider bindings, states, styles, templates and controls. Output is compared as JSON trees.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "resolve_support.h"

namespace {

// The general refusal, expected for bad texts, previews, bindings and states alike. The "error: "
// at its front is what resolve_text puts before a message.
const char kPreset[] = "error: Invalid static state or layout; animation time/from are unsupported";
const char kPaired[] =
    "error: themes is an object of themes and theme names one of them; a document with one needs "
    "both";
const char kSubstitution[] =
    "error: a colorRef or valueRef names no palette entry, or is not alone in its object; a colour "
    "is reached with colorRef and a number with valueRef";
// This and kPart carry no "error: ", because the tests put "error: component 0: " before them, or
// "error: component 0 (p): " when the component has a name.
const char kStyleRef[] =
    "a styleRef names no style in the catalog, or an override is not an object";
const char kPart[] = "a part could not be prepared (its style, control or slider)";

// A 400 by 300 document of the given components, with more top-level members before them.
std::string doc(const std::string &components, const std::string &top = "") {
  // top is raw member text and gets its comma here, so it must not end with one. It may hold
  // several members; an empty top adds nothing, not even the comma.
  return "{\"version\":1,\"width\":400,\"height\":300," + (top.empty() ? "" : top + ",") +
         "\"components\":[" + components + "]}";
}

// The object base with the members of more put over its own (a member of the same name is
// replaced in place), printed.
std::string with(const std::string &base, const std::string &more) {
  cJSON *b = cJSON_Parse(base.c_str());
  cJSON *m = cJSON_Parse(("{" + more + "}").c_str());
  // Broken test text gives a string that is itself not JSON, so a case that expects a document
  // from it fails. cJSON_Delete takes null, so the one that did parse is still freed.
  if (!b || !m) {
    cJSON_Delete(b);
    cJSON_Delete(m);
    return "<bad test json>";
  }
  for (cJSON *c = m->child; c; c = c->next) {
    // The member is copied because c still belongs to m, which is freed below, and the walk still
    // needs c->next. A name given twice in more ends with its last value, since the second copy
    // replaces the first.
    cJSON *copy = cJSON_Duplicate(c, 1);
    if (cJSON_GetObjectItemCaseSensitive(b, c->string)) {
      cJSON_ReplaceItemInObjectCaseSensitive(b, c->string, copy);
    } else {
      cJSON_AddItemToObject(b, c->string, copy);
    }
  }
  char *text = cJSON_PrintUnformatted(b);
  std::string out = text ? text : "";
  std::free(text);
  cJSON_Delete(b);
  cJSON_Delete(m);
  return out;
}

// A panel of box 0,0 10x10 with more members.
std::string panel(const std::string &more = "") {
  return with("{\"type\":\"panel\",\"x\":0,\"y\":0,\"width\":10,\"height\":10,\"radius\":0}",
              more);
}

std::string palette_entry_message(const std::string &name) {
  return "error: palette entry \"" + name +
         "\" is a number, a colour [r,g,b] or [r,g,b,a] from 0 to 1, or {\"colorRef\": another "
         "entry}";
}

struct Case {
  const char *name;
  std::string document;
  std::string want;  // a JSON document, or "error: " and the message
};

// Resolves each case with the same state. A wanted error must match to the byte; a wanted document
// is compared as a tree, so the order of members does not matter but an extra or missing member
// fails.
void run(const Case *cases, size_t n, const QuorlUiState *state = nullptr) {
  for (size_t i = 0; i < n; i++) {
    const Case &c = cases[i];
    SCOPED_TRACE(c.name);
    std::string got = resolve_text(c.document, state);
    // Searching backwards from position 0 can match at the start only, so this is a starts-with
    // test.
    if (c.want.rfind("error: ", 0) == 0) {
      EXPECT_EQ(got, c.want);
    } else {
      EXPECT_TRUE(same_json(got, c.want));
    }
  }
}

// A wrong type or a missing member ends in the general message, while a numeric size out of range
// has its own message with the numbers in it: 4097 by 4 is printed as 4097x4.
TEST(ResolveEntry, PlainDocumentsPassAndBadTextsAreRefused) {
  // The padding alone is 1048576 bytes, so the members around it push the text past 1 MiB.
  std::string big = doc(panel(), "\"pad\":\"" + std::string(1048576, 'a') + "\"");
  std::string exact = doc(panel(), "\"pad\":\"\"");
  // Spaces go in before the closing brace until the text is 1048576 bytes long; the count is taken
  // before the insert. They lie between tokens, so the tree is unchanged, and a text of exactly
  // this length is still accepted.
  exact.insert(exact.size() - 1, std::string(1048576 - exact.size(), ' '));
  const Case cases[] = {
      {"plain panel", doc(panel()), doc(panel())},
      {"absent x and y become 0",
       doc("{\"type\":\"panel\",\"width\":5,\"height\":6,\"radius\":0}"),
       doc("{\"type\":\"panel\",\"x\":0,\"y\":0,\"width\":5,\"height\":6,\"radius\":0}")},
      {"exactly 1 MiB", exact, doc(panel(), "\"pad\":\"\"")},
      {"over 1 MiB", big, kPreset},
      {"not JSON", "{\"version\":1", kPreset},
      {"trailing text", doc(panel()) + " x", kPreset},
      {"array root", std::string("[").append(doc(panel())).append("]"), kPreset},
      {"version 2", "{\"version\":2,\"width\":4,\"height\":4,\"components\":[]}", kPreset},
      {"no components", "{\"version\":1,\"width\":4,\"height\":4}", kPreset},
      {"width a string", "{\"version\":1,\"width\":\"4\",\"height\":4,\"components\":[]}", kPreset},
      {"too wide", "{\"version\":1,\"width\":4097,\"height\":4,\"components\":[]}",
       "error: the document is 4097x4; 1x1 to 4096x4096"},
      {"too small", "{\"version\":1,\"width\":0.5,\"height\":4,\"components\":[]}",
       "error: the document is 0.5x4; 1x1 to 4096x4096"},
  };
  run(cases, std::size(cases));
  char err[256];
  // The literal ends in a written NUL and its own terminator, and sizeof counts both. The document
  // before them is complete, so the refusal comes from the bytes after it.
  const char with_nul[] = "{\"version\":1,\"width\":4,\"height\":4,\"components\":[]}\0";
  EXPECT_EQ(quorl_ui_resolve(with_nul, sizeof with_nul, nullptr, nullptr, err), nullptr);
  // The resolver is called directly here, so err has no "error: "; the 7 skips those seven
  // characters of kPreset.
  EXPECT_STREQ(err, kPreset + 7);
}

TEST(ResolveThemes, Rules) {
  std::string long_name(100, 't');
  // The name is 81 bytes. Eighty of them would end in C3, half of the letter, so the message is
  // expected to keep 79 and stay valid UTF-8; long_name, of one-byte letters, keeps the full 80.
  std::string cut_name = std::string(79, 't') + "\xC3\xA9";  // the 2-byte letter crosses byte 80
  const Case cases[] = {
      {"theme without themes", doc(panel(), "\"theme\":\"dark\""), kPaired},
      {"themes without theme", doc(panel(), "\"themes\":{}"), kPaired},
      {"themes an array", doc(panel(), "\"themes\":[],\"theme\":\"dark\""), kPaired},
      {"theme a number", doc(panel(), "\"themes\":{},\"theme\":1"), kPaired},
      {"unknown theme", doc(panel(), "\"themes\":{\"light\":{\"palette\":{}}},\"theme\":\"dark\""),
       "error: theme \"dark\" is not among the themes, or has no palette object"},
      {"theme without palette", doc(panel(), "\"themes\":{\"dark\":{}},\"theme\":\"dark\""),
       "error: theme \"dark\" is not among the themes, or has no palette object"},
      {"palette an array", doc(panel(), "\"themes\":{\"dark\":{\"palette\":[]}},\"theme\":\"dark\""),
       "error: theme \"dark\" is not among the themes, or has no palette object"},
      {"name cut to 80 bytes", doc(panel(), "\"themes\":{},\"theme\":\"" + long_name + "\""),
       "error: theme \"" + long_name.substr(0, 80) +
           "\" is not among the themes, or has no palette object"},
      {"cut before a split letter", doc(panel(), "\"themes\":{},\"theme\":\"" + cut_name + "\""),
       "error: theme \"" + cut_name.substr(0, 79) +
           "\" is not among the themes, or has no palette object"},
      {"document palette not an object",
       doc(panel(), "\"themes\":{\"dark\":{\"palette\":{}}},\"theme\":\"dark\",\"palette\":1"),
       "error: palette is an object"},
      {"overrides not an object",
       doc(panel(), "\"themes\":{\"dark\":{\"palette\":{},\"styleOverrides\":1}},\"theme\":\"dark\""),
       "error: a theme's styleOverrides and a document's styles are objects of styles"},
      {"styles not an object",
       doc(panel(),
           "\"themes\":{\"dark\":{\"palette\":{},\"styleOverrides\":{}}},\"theme\":\"dark\","
           "\"styles\":[]"),
       "error: a theme's styleOverrides and a document's styles are objects of styles"},
      {"document tokens win, theme styles win",
       doc(panel("\"styleRef\":\"card\",\"style\":{\"fill\":{\"colorRef\":\"ink\"},"
                 "\"size\":{\"valueRef\":\"size\"}}"),
           "\"themes\":{\"dark\":{\"palette\":{\"ink\":[0,0,0],\"size\":3},"
           "\"styleOverrides\":{\"card\":{\"outline\":2}}}},\"theme\":\"dark\","
           "\"palette\":{\"size\":5},\"styles\":{\"card\":{\"outline\":1,\"shadow_y\":4}}"),
       doc(panel("\"style\":{\"outline\":2,\"shadow_y\":4,\"fill\":[0,0,0],\"size\":5}"))},
      {"overrides create the styles",
       doc(panel("\"styleRef\":\"card\""),
           "\"themes\":{\"dark\":{\"palette\":{},\"styleOverrides\":{\"card\":{\"outline\":2}}}},"
           "\"theme\":\"dark\""),
       doc(panel("\"style\":{\"outline\":2}"))},
  };
  // Where both sides define things, size is 3 in the theme and 5 in the document and comes out as
  // 5, while the card's outline is 1 in the document and 2 in the theme and comes out as 2.
  // shadow_y is set by the document alone and survives, so the styles are merged, not replaced.
  // themes, theme, palette and styles are absent from the expected text.
  run(cases, std::size(cases));
}

// A palette chain t0 -> t1 -> ... -> t<steps> (a colour), and a panel taking t0.
std::string chain(int steps) {
  std::string palette;
  for (int i = 0; i < steps; i++) {
    palette += "\"t" + std::to_string(i) + "\":{\"colorRef\":\"t" + std::to_string(i + 1) + "\"},";
  }
  palette += "\"t" + std::to_string(steps) + "\":[1,0,0]";
  return doc(panel("\"style\":{\"fill\":{\"colorRef\":\"t0\"}}"), "\"palette\":{" + palette + "}");
}

// Nested arrays below a top-level member, with a palette so that the reference walk runs.
std::string nested(int levels) {
  // levels counts the brackets of the deep member: nested(2) holds [[]]. 48 pass and come back
  // unchanged; 49 are refused with the substitution message although no reference is in them.
  return doc(panel(), "\"palette\":{},\"deep\":" + std::string(levels, '[') +
                          std::string(levels, ']'));
}

TEST(ResolvePalette, TokensAndChains) {
  std::string long_token(70, 'k');
  // Sixteen references are followed and a seventeenth is not. In chain(17) the message names t0,
  // whose own walk is too long; t1 is 16 steps from the colour. In the cycle neither entry reaches
  // a value, and a, the first, is named.
  const Case cases[] = {
      {"a chain of 16 steps", chain(16), doc(panel("\"style\":{\"fill\":[1,0,0]}"))},
      {"a chain of 17 steps", chain(17), palette_entry_message("t0")},
      {"a cycle", doc(panel(), "\"palette\":{\"a\":{\"colorRef\":\"b\"},\"b\":{\"colorRef\":\"a\"}}"),
       palette_entry_message("a")},
      {"a string token", doc(panel(), "\"palette\":{\"s\":\"red\"}"), palette_entry_message("s")},
      {"two numbers", doc(panel(), "\"palette\":{\"c\":[1,0]}"), palette_entry_message("c")},
      {"channel above 1", doc(panel(), "\"palette\":{\"c\":[1,0,1.5]}"), palette_entry_message("c")},
      {"five numbers", doc(panel(), "\"palette\":{\"c\":[1,0,0,1,1]}"), palette_entry_message("c")},
      {"reference with company",
       doc(panel(), "\"palette\":{\"c\":{\"colorRef\":\"d\",\"x\":1},\"d\":[0,0,0]}"),
       palette_entry_message("c")},
      {"missing target", doc(panel(), "\"palette\":{\"c\":{\"colorRef\":\"gone\"}}"),
       palette_entry_message("c")},
      {"name cut to 60 bytes", doc(panel(), "\"palette\":{\"" + long_token + "\":true}"),
       palette_entry_message(long_token.substr(0, 60))},
      {"an infinite number", doc(panel(), "\"palette\":{\"n\":1e999}"), kPreset},
      {"palette not an object", doc(panel(), "\"palette\":[]"), "error: palette is an object"},
      {"48 levels below the root", nested(48), doc(panel(), "\"deep\":" + std::string(48, '[') +
                                                                std::string(48, ']'))},
      {"49 levels below the root", nested(49), kSubstitution},
  };
  // 1e999 overflows a double and parses as infinity, which gets the general refusal, not the
  // palette one.
  run(cases, std::size(cases));
}

TEST(ResolvePalette, References) {
  const std::string palette =
      "\"palette\":{\"red\":[1,0,0],\"glass\":[1,1,1,0.5],\"alias\":{\"colorRef\":\"red\"},"
      "\"gap\":6}";
  // colorRef follows alias to red and gives [1,0,0]; valueRef takes the number gap or the array
  // red but refuses alias, whose entry is itself a reference. A reference must be alone in its
  // object: an alpha beside colorRef is refused.
  const Case cases[] = {
      {"colorRef in members and items",
       doc(panel("\"style\":{\"fill\":{\"colorRef\":\"alias\"},\"stops\":[{\"colorRef\":\"glass\"},2]}"),
           palette),
       doc(panel("\"style\":{\"fill\":[1,0,0],\"stops\":[[1,1,1,0.5],2]}"))},
      {"valueRef to a number", doc(panel("\"style\":{\"outline\":{\"valueRef\":\"gap\"}}"), palette),
       doc(panel("\"style\":{\"outline\":6}"))},
      {"valueRef to a colour array", doc(panel("\"style\":{\"fill\":{\"valueRef\":\"red\"}}"), palette),
       doc(panel("\"style\":{\"fill\":[1,0,0]}"))},
      {"valueRef to a colour reference",
       doc(panel("\"style\":{\"fill\":{\"valueRef\":\"alias\"}}"), palette), kSubstitution},
      {"colorRef to a number", doc(panel("\"style\":{\"fill\":{\"colorRef\":\"gap\"}}"), palette),
       kSubstitution},
      {"colorRef not alone",
       doc(panel("\"style\":{\"fill\":{\"colorRef\":\"red\",\"alpha\":1}}"), palette), kSubstitution},
      {"colorRef not a string", doc(panel("\"style\":{\"fill\":{\"colorRef\":1}}"), palette),
       kSubstitution},
      {"unknown token", doc(panel("\"style\":{\"fill\":{\"colorRef\":\"blue\"}}"), palette),
       kSubstitution},
      {"the word in a string stays", doc(panel("\"name\":\"colorRef\""), palette),
       doc(panel("\"name\":\"colorRef\""))},
      {"styles and templates are substituted",
       doc(panel("\"styleRef\":\"s\""),
           palette + ",\"styles\":{\"s\":{\"fill\":{\"colorRef\":\"red\"}}},"
                     "\"templates\":{\"t\":{\"components\":[],\"defaults\":{\"c\":{\"colorRef\":\"red\"}}}}"),
       doc(panel("\"style\":{\"fill\":[1,0,0]}"))},
      {"no palette", doc(panel("\"style\":{\"fill\":{\"colorRef\":\"accent\"}}")),
       "error: \"accent\" is a palette token, and the document has no palette (nor a theme with "
       "one) to take it from"},
      {"no palette: first in document order",
       doc(panel("\"style\":{\"a\":[{\"valueRef\":\"first\"}],\"b\":{\"colorRef\":\"second\"}}")),
       "error: \"first\" is a palette token, and the document has no palette (nor a theme with "
       "one) to take it from"},
      {"no palette: token cut to 60 bytes",
       doc(panel("\"style\":{\"b\":{\"colorRef\":\"" + std::string(61, 'z') + "\"}}")),
       "error: \"" + std::string(60, 'z') +
           "\" is a palette token, and the document has no palette (nor a theme with one) to take "
           "it from"},
      {"no palette: a number reference is not a token",
       doc(panel("\"style\":{\"b\":{\"colorRef\":3}}")),
       doc(panel("\"style\":{\"b\":{\"colorRef\":3}}"))},
  };
  // A colorRef that holds a number is refused when there is a palette, yet stays in the output as
  // it is when there is none. Without a palette the first token met is named: the valueRef in a
  // comes before the colorRef in b, so "first" is reported.
  run(cases, std::size(cases));
}

TEST(ResolveState, RequestsAndPreviews) {
  std::string states = "\"states\":{\"hover\":{\"radius\":2}}";
  // Components 0 and 2 have a hover state and 1 and 3 have no states, so the tests can tell a
  // component that lacks the asked state from one that has no states at all.
  std::string four = panel(states) + "," + panel() + "," + panel(states) + "," + panel();
  // A missing state is refused when a component with states is asked for it by index: pressed on
  // component 0 fails, x on component 1 is ignored, and pressed asked of the whole document
  // changes nothing. -1 and an absent component both mean the whole document; -2 and 64 are
  // refused.
  const Case previews[] = {
      {"time", doc(panel(), "\"preview\":{\"time\":1}"), kPreset},
      {"from", doc(panel(), "\"preview\":{\"from\":\"a\"}"), kPreset},
      {"component 64", doc(panel(), "\"preview\":{\"component\":64}"), kPreset},
      {"component -2", doc(panel(), "\"preview\":{\"component\":-2}"), kPreset},
      {"component 0.5", doc(panel(), "\"preview\":{\"component\":0.5}"), kPreset},
      {"component past the list", doc(panel(), "\"preview\":{\"component\":1}"), kPreset},
      {"state a number", doc(panel(), "\"preview\":{\"state\":1}"), kPreset},
      {"width a string", doc(panel(), "\"preview\":{\"width\":\"1\"}"), kPreset},
      {"negative height", doc(panel(), "\"preview\":{\"height\":-1}"), kPreset},
      {"not an object", doc(panel(), "\"preview\":1"), kPreset},
      {"every component in its state", doc(four, "\"preview\":{\"component\":-1,\"state\":\"hover\"}"),
       doc(panel("\"radius\":2") + "," + panel() + "," + panel("\"radius\":2") + "," + panel())},
      {"one component", doc(four, "\"preview\":{\"component\":2,\"state\":\"hover\"}"),
       doc(panel() + "," + panel() + "," + panel("\"radius\":2") + "," + panel())},
      {"missing state of the asked component", doc(four, "\"preview\":{\"component\":1,\"state\":\"x\"}"),
       doc(panel() + "," + panel() + "," + panel() + "," + panel())},
      {"missing state of a component with states",
       doc(four, "\"preview\":{\"component\":0,\"state\":\"pressed\"}"), kPreset},
      {"every component, state missing somewhere",
       doc(four, "\"preview\":{\"state\":\"pressed\"}"),
       doc(panel() + "," + panel() + "," + panel() + "," + panel())},
      {"size", doc(panel(), "\"preview\":{\"width\":100,\"height\":50}"),
       "{\"version\":1,\"width\":100,\"height\":50,\"components\":[" + panel() + "]}"},
  };
  run(previews, std::size(previews));

  // This preview is out of range and would be refused if it were used. The hover call succeeds
  // with it, so a state passed by the caller takes the place of the preview. The pressed call is
  // refused because component 2 has states but no pressed among them.
  std::string bad_preview = doc(four, "\"preview\":{\"component\":64}");
  QuorlUiState pressed{2, "pressed", 0, 0};
  EXPECT_EQ(resolve_text(bad_preview, &pressed), kPreset);
  QuorlUiState hover{2, "hover", 0, 0};
  EXPECT_TRUE(same_json(resolve_text(bad_preview, &hover),
                        doc(panel() + "," + panel() + "," + panel("\"radius\":2") + "," + panel())));
  static const struct {
    const char *name;
    QuorlUiState state;
  } refused[] = {
      {"component 4 of four", {4, nullptr, 0, 0}},
      {"component -2", {-2, nullptr, 0, 0}},
      {"negative width", {-1, nullptr, -1, 0}},
      {"infinite height", {-1, nullptr, 0, 1.0 / 0.0}},
      {"width past 4096", {-1, nullptr, 5000, 0}},
  };
  for (const auto &r : refused) {
    SCOPED_TRACE(r.name);
    // The search gives 0 for a text that starts with "error: " and npos for another, so this asks
    // for a refusal without fixing its message.
    EXPECT_NE(resolve_text(doc(four), &r.state).rfind("error: ", 0), std::string::npos);
  }
  // The height 0 leaves the document's 300, so the message reads 5000x300: the range is checked on
  // the size after the state is applied.
  QuorlUiState wide{-1, nullptr, 5000, 0};
  EXPECT_EQ(resolve_text(doc(four), &wide), "error: the document is 5000x300; 1x1 to 4096x4096");
  // -1 with no name and no sizes asks for no change, and the states members still leave the
  // resolved text.
  QuorlUiState normal{-1, nullptr, 0, 0};
  EXPECT_TRUE(same_json(resolve_text(doc(four), &normal),
                        doc(panel() + "," + panel() + "," + panel() + "," + panel())));
}

// A slider bound to a property of the component named "target", with its value.
std::string slider(const std::string &property, const std::string &value = "\"value\":0.25",
                   const std::string &target = "target") {
  // value is raw member text, not just a number: "min":0.5 in its place gives a slider without a
  // value of its own.
  return "{\"type\":\"slider\",\"x\":0,\"y\":0,\"width\":100,\"height\":50," + value +
         ",\"style\":{},\"fillStyle\":{},\"labelStyle\":{},\"bind\":{\"target\":\"" + target +
         "\",\"property\":\"" + property + "\"}}";
}

TEST(ResolveBindings, PropertiesAndRefusals) {
  std::string target = panel("\"name\":\"target\",\"radius\":4");
  std::string gradient =
      panel("\"name\":\"target\",\"style\":{\"gradient\":[{\"position\":0},{\"position\":1}]}");
  // Object members missing on the way are made, as in style.jelly.highlight, but a gradient stop
  // is not: with one stop, index 1 is refused. In "radius before states" the slider writes 0.25
  // first and the normal state then puts 2 over it. Without a value the slider passes on min, and
  // 0 without either.
  static const struct {
    const char *name;
    std::string document;
    const char *path;   // member of the resolved first component; null: refused
    double value;
  } cases[] = {
      {"radius", doc(target + "," + slider("radius")), "radius", 0.25},
      {"radius before states",
       doc(panel("\"name\":\"target\",\"states\":{\"normal\":{\"radius\":2}}") + "," +
           slider("radius")),
       "radius", 2},
      {"second gradient stop", doc(gradient + "," + slider("style.gradient.1.position")),
       "style.gradient.1.position", 0.25},
      {"first stop untouched", doc(gradient + "," + slider("style.gradient.1.position")),
       "style.gradient.0.position", 0},
      {"missing members are made", doc(target + "," + slider("style.jelly.highlight")),
       "style.jelly.highlight", 0.25},
      {"value defaults to min", doc(target + "," + slider("style.outline", "\"min\":0.5")),
       "style.outline", 0.5},
      {"and min to 0", doc(target + "," + slider("style.shadow_y", "\"max\":2")), "style.shadow_y",
       0},
      {"value not a number", doc(target + "," + slider("radius", "\"value\":\"1\"")), nullptr, 0},
      {"unknown property", doc(target + "," + slider("style.fill")), nullptr, 0},
      {"name borne twice", doc(target + "," + target + "," + slider("radius")), nullptr, 0},
      {"nobody bears it", doc(panel() + "," + slider("radius")), nullptr, 0},
      {"bound to itself",
       doc(panel() + ",{\"type\":\"slider\",\"name\":\"me\",\"x\":0,\"y\":0,\"width\":100,"
                     "\"height\":50,\"style\":{},\"fillStyle\":{},\"labelStyle\":{},"
                     "\"bind\":{\"target\":\"me\",\"property\":\"radius\"}}"),
       nullptr, 0},
      {"bound twice", doc(target + "," + slider("radius") + "," + slider("radius")), nullptr, 0},
      {"a panel binding", doc(target + "," + panel("\"bind\":{\"target\":\"target\",\"property\":\"radius\"}")),
       nullptr, 0},
      {"gradient too short",
       doc(panel("\"name\":\"target\",\"style\":{\"gradient\":[{\"position\":0}]}") + "," +
           slider("style.gradient.1.position")),
       nullptr, 0},
      {"style a number", doc(panel("\"name\":\"target\",\"style\":5") + "," + slider("style.outline")),
       nullptr, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string got = resolve_text(c.document);
    if (!c.path) {
      EXPECT_EQ(got, kPreset);
      continue;
    }
    cJSON *tree = cJSON_Parse(got.c_str());
    ASSERT_NE(tree, nullptr) << got;
    // In the accepted cases the target is component 0 and the slider component 1. The numbers
    // 0.25, 0.5, 2 and 0 have exact doubles, so plain equality is enough.
    const cJSON *v = json_at(tree, std::string("components.0.") + c.path);
    ASSERT_TRUE(cJSON_IsNumber(v)) << got;
    EXPECT_EQ(v->valuedouble, c.value);
    // The slider's bind has been carried out by now and must not remain; json_at gives null for a
    // missing member.
    EXPECT_EQ(json_at(tree, "components.1.bind"), nullptr);
    cJSON_Delete(tree);
  }
}

TEST(ResolveStates, MergeOrderAndRefusals) {
  // The normal state sets checked to true, which in turn brings in the checked state: the order is
  // normal, checked, then the asked state.
  std::string states =
      "\"states\":{\"normal\":{\"style\":{\"a\":1,\"b\":1},\"checked\":true},"
      "\"checked\":{\"style\":{\"b\":2,\"c\":2}},\"pressed\":{\"style\":{\"c\":3}}},"
      "\"transition\":{\"ms\":100}";
  QuorlUiState pressed{0, "pressed", 0, 0};
  // For c, normal leaves it unset, checked makes it 2 and pressed makes it 3. a stays 1 from
  // normal and b is 2 from checked, so the styles of the states are merged member by member.
  // states and transition are gone from the result.
  EXPECT_TRUE(same_json(resolve_text(doc(panel(states)), &pressed),
                        doc(panel("\"checked\":true,\"style\":{\"a\":1,\"b\":2,\"c\":3}"))));
  // With no state asked for, normal and checked still apply and c stays at 2.
  EXPECT_TRUE(same_json(resolve_text(doc(panel(states))),
                        doc(panel("\"checked\":true,\"style\":{\"a\":1,\"b\":2,\"c\":2}"))));
  // A bad states or passive member is refused with the component's index; a bad state inside
  // states gets the general message. A state may not hold name, type, states or transition, and
  // this is checked even though no case here asks for hover.
  const Case cases[] = {
      {"states not an object", doc(panel() + "," + panel("\"states\":[]")),
       "error: component 1: states must be an object"},
      {"passive not a boolean", doc(panel("\"passive\":1")),
       "error: component 0: passive must be true or false"},
      {"passive kept", doc(panel("\"passive\":true")), doc(panel("\"passive\":true"))},
      {"a state holding name", doc(panel("\"states\":{\"hover\":{\"name\":\"x\"}}")), kPreset},
      {"a state holding type", doc(panel("\"states\":{\"hover\":{\"type\":\"x\"}}")), kPreset},
      {"a state holding states", doc(panel("\"states\":{\"hover\":{\"states\":{}}}")), kPreset},
      {"a state holding transition", doc(panel("\"states\":{\"hover\":{\"transition\":{}}}")),
       kPreset},
      {"a state not an object", doc(panel("\"states\":{\"hover\":1}")), kPreset},
      {"checked false keeps the checked state out",
       doc(panel("\"checked\":false,\"states\":{\"checked\":{\"radius\":3}}")),
       doc(panel("\"checked\":false"))},
  };
  run(cases, std::size(cases));
}

// A document with a style catalog of base <- mid <- top and a self-extending loop.
std::string styled(const std::string &component) {
  // loop, bad and flat are broken, yet documents with this catalog resolve as long as no component
  // uses them: such a style is refused when a reference reaches it.
  return doc(component,
             "\"styles\":{\"base\":{\"outline\":1,\"fill\":{\"r\":1,\"g\":1}},"
             "\"mid\":{\"extends\":\"base\",\"fill\":{\"g\":0}},"
             "\"top\":{\"extends\":\"mid\",\"shadow_y\":2},\"loop\":{\"extends\":\"loop\"},"
             "\"bad\":{\"extends\":1},\"flat\":3}");
}

// A catalog chain s0 extends s1 ... extends s<steps>.
std::string extends_chain(int steps) {
  std::string styles;
  // steps counts the links, not the styles: extends_chain(16) has 17 styles, and the outline at
  // the far end must reach s0.
  for (int i = 0; i < steps; i++) {
    styles += "\"s" + std::to_string(i) + "\":{\"extends\":\"s" + std::to_string(i + 1) + "\"},";
  }
  styles += "\"s" + std::to_string(steps) + "\":{\"outline\":1}";
  return doc(panel("\"styleRef\":\"s0\""), "\"styles\":{" + styles + "}");
}

TEST(ResolveStyles, ReferencesAndExtends) {
  // top is built from the far end: base gives outline 1 and fill r 1, g 1; mid changes g to 0 and
  // keeps r; top adds shadow_y 2; the panel's own style then sets outline to 3. A reference key is
  // replaced by the style member it is named after, trackStyleRef by trackStyle.
  const Case cases[] = {
      {"chain with own override",
       styled(panel("\"styleRef\":\"top\",\"style\":{\"outline\":3}")),
       doc(panel("\"style\":{\"outline\":3,\"fill\":{\"r\":1,\"g\":0},\"shadow_y\":2}"))},
      {"every reference key",
       styled(panel("\"trackStyleRef\":\"base\",\"fillStyleRef\":\"mid\",\"textStyleRef\":\"base\","
                    "\"labelStyleRef\":\"top\"")),
       doc(panel("\"trackStyle\":{\"outline\":1,\"fill\":{\"r\":1,\"g\":1}},"
                 "\"fillStyle\":{\"outline\":1,\"fill\":{\"r\":1,\"g\":0}},"
                 "\"textStyle\":{\"outline\":1,\"fill\":{\"r\":1,\"g\":1}},"
                 "\"labelStyle\":{\"outline\":1,\"fill\":{\"r\":1,\"g\":0},\"shadow_y\":2}"))},
      {"16 extends steps", extends_chain(16), doc(panel("\"style\":{\"outline\":1}"))},
      {"17 extends steps", extends_chain(17), std::string("error: component 0: ") + kStyleRef},
      {"extends itself", styled(panel("\"name\":\"p\",\"styleRef\":\"loop\"")),
       std::string("error: component 0 (p): ") + kStyleRef},
      {"unknown style", styled(panel("\"styleRef\":\"none\"")),
       std::string("error: component 0: ") + kStyleRef},
      {"style not an object", styled(panel("\"styleRef\":\"flat\"")),
       std::string("error: component 0: ") + kStyleRef},
      {"extends not a string", styled(panel("\"styleRef\":\"bad\"")),
       std::string("error: component 0: ") + kStyleRef},
      {"override not an object", styled(panel("\"styleRef\":\"base\",\"style\":1")),
       std::string("error: component 0: ") + kStyleRef},
      {"reference not a string", styled(panel("\"styleRef\":1")),
       std::string("error: component 0: ") + kStyleRef},
      {"no catalog", doc(panel("\"styleRef\":\"base\"")),
       std::string("error: component 0: ") + kStyleRef},
      {"host keys", doc(panel() + "," + panel("\"name\":\"l\",\"href\":\"javascript:x\"")),
       "error: component 1 (l): href must be an http, https or mailto address, or one on this site "
       "without a scheme"},
  };
  run(cases, std::size(cases));
}

// A placement of template "t" with more members, in a document with the given templates.
std::string placed(const std::string &templates, const std::string &more = "") {
  // The placement is 50 by 40, which becomes the size of the inner document. The ink style stands
  // in the outer document's catalog, so a template part that uses it shows that this catalog is
  // reached from inside.
  return doc("{\"type\":\"component\",\"template\":\"t\",\"x\":10,\"y\":20,\"width\":50,"
             "\"height\":40" + (more.empty() ? "" : "," + more) + "}",
             "\"templates\":{" + templates + "},\"styles\":{\"ink\":{\"outline\":1}}");
}

std::string template_of(const std::string &components, const std::string &defaults = "{}") {
  return "\"t\":{\"components\":[" + components + "],\"defaults\":" + defaults + "}";
}

TEST(ResolveTemplates, PlacementsBecomeGroups) {
  std::string part =
      "{\"type\":\"panel\",\"x\":0,\"y\":0,\"width\":{\"param\":\"w\"},\"height\":10,"
      "\"radius\":{\"param\":\"r\"},\"styleRef\":\"ink\",\"states\":{\"hover\":{\"radius\":1}}}";
  // The lambda is called at once with "2", the radius given in params. The width of 30 also comes
  // from params: the defaults 20 and 5 lose to them. The param objects, styleRef and states are
  // gone from the inner panel.
  std::string group_doc = [](const std::string &radius) {
    return "{\"type\":\"group\",\"x\":10,\"y\":20,\"width\":50,\"height\":40,\"document\":"
           "{\"version\":1,\"width\":50,\"height\":40,\"components\":[{\"type\":\"panel\",\"x\":0,"
           "\"y\":0,\"width\":30,\"height\":10,\"radius\":" + radius +
           ",\"style\":{\"outline\":1}}]}}";
  }("2");
  std::string many;
  // The empty string for i = 0 keeps a comma from leading the list; that would be bad JSON and end
  // in the general refusal instead of the one under test.
  for (int i = 0; i < 33; i++) many += std::string(i ? "," : "") + panel();
  // In "missing parameter" r has neither a default nor a value in the placement. In "the inner
  // document refused" a panel at x 45 and 10 wide ends at 55, past the placement's width of 50.
  // The message names the placement, component 0, and not the part inside it.
  const Case cases[] = {
      {"defaults and params", placed(template_of(part, "{\"w\":20,\"r\":5}"), "\"params\":{\"w\":30,\"r\":2}"),
       doc(group_doc)},
      {"33 components", placed(template_of(many)), std::string("error: component 0: ") + kPart},
      {"missing parameter", placed(template_of(part, "{\"w\":20}")),
       std::string("error: component 0: ") + kPart},
      {"param not alone", placed(template_of(panel("\"radius\":{\"param\":\"r\",\"x\":1}"), "{\"r\":1}")),
       std::string("error: component 0: ") + kPart},
      {"a group inside", placed(template_of("{\"type\":\"group\"}")),
       std::string("error: component 0: ") + kPart},
      {"a placement inside", placed(template_of("{\"type\":\"component\"}")),
       std::string("error: component 0: ") + kPart},
      {"unknown template", placed("\"u\":{\"components\":[]}"),
       std::string("error: component 0: ") + kPart},
      {"params not an object", placed(template_of(panel()), "\"params\":1"),
       std::string("error: component 0: ") + kPart},
      {"the inner document refused", placed(template_of(panel("\"x\":45"))),
       std::string("error: component 0: ") + kPart},
  };
  run(cases, std::size(cases));
  std::string with_states = placed(template_of(part, "{\"w\":30,\"r\":5}"));
  // The state is asked of component 0, the placement, and reaches the panel inside it: the hover
  // radius 1 replaces the default 5.
  QuorlUiState hover{0, "hover", 0, 0};
  cJSON *tree = cJSON_Parse(resolve_text(with_states, &hover).c_str());
  ASSERT_NE(tree, nullptr);
  const cJSON *radius = json_at(tree, "components.0.document.components.0.radius");
  ASSERT_TRUE(cJSON_IsNumber(radius));
  EXPECT_EQ(radius->valuedouble, 1);
  // The template name and both catalogs are used up once the group is built and must not remain.
  EXPECT_EQ(json_at(tree, "components.0.template"), nullptr);
  EXPECT_EQ(json_at(tree, "styles"), nullptr);
  EXPECT_EQ(json_at(tree, "templates"), nullptr);
  cJSON_Delete(tree);
}

std::string control(const std::string &type, double w, double h, const std::string &more = "") {
  // std::to_string writes six decimals, 96.4 as 96.400000, and takes its decimal point from the C
  // locale, so a control must be built while that locale writes a point.
  return with("{\"type\":\"" + type + "\",\"x\":0,\"y\":0,\"width\":" + std::to_string(w) +
                  ",\"height\":" + std::to_string(h) +
                  ",\"text\":\"Go\",\"style\":{\"s\":1},\"labelStyle\":{\"l\":1},"
                  "\"fillStyle\":{\"f\":1}}",
              more);
}

TEST(ResolveControls, CheckboxesAndToggles) {
  // Each style has one member of its own, so the expected parts show where their style came from:
  // s from style for the box or track, l from labelStyle for the mark and the text, f from
  // fillStyle for the knob.
  std::string s = "\"style\":{\"s\":1}", l = "\"style\":{\"l\":1}", f = "\"style\":{\"f\":1}";
  auto group = [](const std::string &type, double w, double h, const std::string &parts,
                  const std::string &more) {
    // The group keeps the control's own members, moves its type to controlType and gains a
    // document of the same size with the drawn parts.
    return "{\"type\":\"group\",\"controlType\":\"" + type + "\",\"x\":0,\"y\":0,\"width\":" +
           std::to_string(w) + ",\"height\":" + std::to_string(h) +
           ",\"text\":\"Go\",\"style\":{\"s\":1},\"labelStyle\":{\"l\":1},\"fillStyle\":{\"f\":1}" +
           more + ",\"document\":{\"version\":1,\"width\":" + std::to_string(w) + ",\"height\":" +
           std::to_string(h) + ",\"components\":[" + parts + "]}}";
  };
  // At 100 by 40 the box starts 6 in and its side is 40 - 12 = 28; the mark sits 4 inside it, 28 -
  // 8 = 20. The text starts 16 after the box, 6 + 28 + 16 = 50, and is 100 - 50 - 6 = 44 wide. At
  // 25 high the side is 13, and the radius drops from 7 to half the side, 6.5.
  const Case cases[] = {
      {"checkbox 40 high, checked", doc(control("checkbox", 100, 40, "\"checked\":true")),
       doc(group("checkbox", 100, 40,
                 "{\"type\":\"panel\",\"x\":6,\"y\":6,\"width\":28,\"height\":28,\"radius\":7," + s +
                     "},{\"type\":\"text\",\"text\":\"\xE2\x9C\x93\",\"x\":10,\"y\":10,\"width\":20,"
                     "\"height\":20,\"radius\":10," + l +
                     "},{\"type\":\"text\",\"text\":\"Go\",\"x\":50,\"y\":8,\"width\":44,\"height\":24," + l + "}",
                 ",\"checked\":true"))},
      {"checkbox unchecked has no mark", doc(control("checkbox", 100, 40)),
       doc(group("checkbox", 100, 40,
                 "{\"type\":\"panel\",\"x\":6,\"y\":6,\"width\":28,\"height\":28,\"radius\":7," + s +
                     "},{\"type\":\"text\",\"text\":\"Go\",\"x\":50,\"y\":8,\"width\":44,\"height\":24," + l + "}",
                 ""))},
      {"checkbox corners stay within half the side", doc(control("checkbox", 100, 25)),
       doc(group("checkbox", 100, 25,
                 "{\"type\":\"panel\",\"x\":6,\"y\":6,\"width\":13,\"height\":13,\"radius\":6.5," + s +
                     "},{\"type\":\"text\",\"text\":\"Go\",\"x\":35,\"y\":8,\"width\":59,\"height\":9," + l + "}",
                 ""))},
      // 1.9 x 36 is 68.39999999999999 in doubles; the expected numbers are those doubles.
      {"toggle 48 high, checked", doc(control("toggle", 120, 48, "\"checked\":true")),
       doc(group("toggle", 120, 48,
                 "{\"type\":\"panel\",\"x\":6,\"y\":6,\"width\":68.39999999999999,\"height\":36,\"radius\":18," + s +
                     "},{\"type\":\"panel\",\"x\":42.39999999999999,\"y\":10,\"width\":28,\"height\":28,\"radius\":14," + f +
                     "},{\"type\":\"text\",\"text\":\"Go\",\"x\":90.39999999999999,\"y\":8,\"width\":23.60000000000001,\"height\":32," + l + "}",
                 ",\"checked\":true"))},
      {"toggle unchecked knob on the left", doc(control("toggle", 120, 48)),
       doc(group("toggle", 120, 48,
                 "{\"type\":\"panel\",\"x\":6,\"y\":6,\"width\":68.39999999999999,\"height\":36,\"radius\":18," + s +
                     "},{\"type\":\"panel\",\"x\":10,\"y\":10,\"width\":28,\"height\":28,\"radius\":14," + f +
                     "},{\"type\":\"text\",\"text\":\"Go\",\"x\":90.39999999999999,\"y\":8,\"width\":23.60000000000001,\"height\":32," + l + "}",
                 ""))},
      {"toggle at its narrowest", doc(control("toggle", 96.4, 48)),
       doc(group("toggle", 96.4, 48,
                 "{\"type\":\"panel\",\"x\":6,\"y\":6,\"width\":68.39999999999999,\"height\":36,\"radius\":18," + s +
                     "},{\"type\":\"panel\",\"x\":10,\"y\":10,\"width\":28,\"height\":28,\"radius\":14," + f +
                     "},{\"type\":\"text\",\"text\":\"Go\",\"x\":90.39999999999999,\"y\":8,\"width\":1.4210854715202004e-14,\"height\":32," + l + "}",
                 ""))},
      {"toggle too narrow", doc(control("toggle", 96.3, 48)), std::string("error: component 0: ") + kPart},
      {"checkbox 23 high", doc(control("checkbox", 100, 23)), std::string("error: component 0: ") + kPart},
      {"checked not a boolean", doc(control("checkbox", 100, 40, "\"checked\":1")),
       std::string("error: component 0: ") + kPart},
      {"text not a string", doc(control("checkbox", 100, 40, "\"text\":1")),
       std::string("error: component 0: ") + kPart},
      {"no fill style",
       doc("{\"type\":\"checkbox\",\"name\":\"c\",\"x\":0,\"y\":0,\"width\":100,\"height\":40,"
           "\"text\":\"Go\",\"style\":{},\"labelStyle\":{}}"),
       std::string("error: component 0 (c): ") + kPart},
  };
  // The toggle track is 48 - 12 = 36 high and 1.9 times as wide, 68.4. Checked, the knob of 28
  // ends 4 before the track does: 6 + 68.4 - 4 - 28 = 42.4. The text starts at 90.4 and leaves 6
  // after it, so a width of 96.4 gives it just over 0 and passes while 96.3 is refused. A checkbox
  // needs its fillStyle although none of its parts is drawn with it.
  run(cases, std::size(cases));
}

TEST(ResolveControls, Sliders) {
  std::string good = control("slider", 100, 50, "\"text\":\"Volume\",\"value\":0.5");
  // The track is 100 - 24 = 76 wide from x 12, so its middle is 50; at value 0.5 of the default
  // range 0 to 1 the knob of 16 is centred there, at x 42. Knob and track share the centre line y
  // 30: 22 + 8 and 27 + 3. The label is the text, two spaces and the value.
  std::string want =
      "{\"type\":\"group\",\"controlType\":\"slider\",\"x\":0,\"y\":0,\"width\":100,\"height\":50,"
      "\"text\":\"Volume\",\"value\":0.5,\"style\":{\"s\":1},\"labelStyle\":{\"l\":1},"
      "\"fillStyle\":{\"f\":1},\"document\":{\"version\":1,\"width\":100,\"height\":50,"
      "\"components\":[{\"type\":\"panel\",\"x\":12,\"y\":27,\"width\":76,\"height\":6,\"radius\":3,"
      "\"style\":{\"s\":1}},{\"type\":\"panel\",\"x\":42,\"y\":22,\"width\":16,\"height\":16,"
      "\"radius\":8,\"style\":{\"f\":1}},{\"type\":\"text\",\"text\":\"Volume  0.5\",\"x\":8,"
      "\"y\":2,\"width\":84,\"height\":16,\"style\":{\"l\":1}}]}}";
  EXPECT_TRUE(same_json(resolve_text(doc(good)), doc(want)));

  // Labels and messages print numbers the same way whatever the process locale says.
  const char *comma = std::setlocale(LC_ALL, "de_DE.UTF-8");
  // setlocale returns null when the system lacks this locale, and the check is then skipped. good
  // and want were built before the switch, so their numbers already have points.
  if (comma) {
    EXPECT_TRUE(same_json(resolve_text(doc(good)), doc(want)));
    EXPECT_EQ(resolve_text("{\"version\":1,\"width\":0.5,\"height\":4,\"components\":[]}"),
              "error: the document is 0.5x4; 1x1 to 4096x4096");
    // The locale belongs to the whole process. The cases below build sliders through
    // std::to_string, which would write 100,000000 under the German one and break the JSON.
    std::setlocale(LC_ALL, "C");
  }

  // The value is printed with three significant digits, so 123.456 becomes 123 and 1e9 becomes
  // 1e+09. A text that is not a string counts as empty here, leaving two spaces and the number,
  // while the checkbox refuses it. A max of 1e9 is accepted, a min of -2e9 is not.
  static const struct {
    const char *name;
    std::string more;
    double w, h;
    const char *label;  // null: refused
  } cases[] = {
      {"default range and value", "", 100, 50, "Go  0"},
      {"three digits", "\"min\":0,\"max\":1000,\"value\":123.456", 100, 50, "Go  123"},
      {"exponent", "\"min\":0,\"max\":1e9,\"value\":1e9", 100, 50, "Go  1e+09"},
      {"no text", "\"text\":5,\"value\":0.25", 100, 50, "  0.25"},
      {"width 59", "", 59, 50, nullptr},
      {"height 47", "", 100, 47, nullptr},
      {"max not above min", "\"min\":1,\"max\":1", 100, 50, nullptr},
      {"value below min", "\"min\":1,\"max\":2,\"value\":0", 100, 50, nullptr},
      {"min past 1e9", "\"min\":-2e9,\"max\":0", 100, 50, nullptr},
      {"step past the range", "\"step\":1.5", 100, 50, nullptr},
      {"negative step", "\"step\":-1", 100, 50, nullptr},
      {"min a string", "\"min\":\"0\"", 100, 50, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string got = resolve_text(doc(control("slider", c.w, c.h, c.more)));
    if (!c.label) {
      EXPECT_EQ(got, std::string("error: component 0: ") + kPart);
      continue;
    }
    cJSON *tree = cJSON_Parse(got.c_str());
    // Item 2 of the parts is the label, after track and knob. json_at gives null for a tree that
    // did not parse, so the assertion below then fails and prints got.
    const cJSON *label = json_at(tree, "components.0.document.components.2.text");
    ASSERT_TRUE(cJSON_IsString(label)) << got;
    EXPECT_STREQ(label->valuestring, c.label);
    cJSON_Delete(tree);
  }
}

}  // namespace
