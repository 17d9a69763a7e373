// The design JSON reader: every refusal with its message word for word, the presets, the
// overrides in document order and the density-dependent bounds.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "text/ynk_text_design_json.h"

namespace {

// Returns the reader's own result, 1 for a design read and 0 for a refusal. The capacity is fixed
// at 256, so each err passed here must be an array of at least 256 bytes. The length comes from
// size(), not from a terminator, which lets the padded 1 MiB text below go through unchanged.
// Tests that need a null pointer, an embedded NUL or another capacity call ynk_text_design_parse
// directly.
int parse(const std::string &json, YNKTextDesign *out, char *err, double density = 1) {
  return ynk_text_design_parse(json.data(), json.size(), out, err, 256, density);
}

// Wraps bare members, written without braces or a leading comma, in a document that is valid by
// itself, so a refusal comes from the members or from the density. An empty string adds no comma:
// with("") gives the 30 characters {"version":1,"preset":"plain"}.
std::string with(const std::string &members) {
  return "{\"version\":1,\"preset\":\"plain\"" + (members.empty() ? "" : "," + members) + "}";
}

// Runs each table row through the reader and checks three things: the result 0, the message
// compared in full, and an output record left untouched. The density is part of a row because
// several bounds shrink as it grows: rounding_radius goes up to 8 at density 1 but to 8 / 3 =
// 2.66667 at density 3.
TEST(DesignJson, Refusals) {
  static const struct {
    const char *name;
    const char *json;  // null: built with with()
    // Read only when json is null, so a row fills one of the two. An empty string is still a row
    // of its own: "density 5" uses it to send a valid document whose only fault is the density
    // argument.
    const char *members;
    double density;
    // Compared with EXPECT_STREQ, so rewording a message in the reader means editing its rows
    // here. Messages that begin with "style: " carry the text that design_test.cpp expects from
    // ynk_art_style_problem without that prefix, and need changing in both places.
    const char *message;
  } cases[] = {
      {"array", "[1]", nullptr, 1, "JSON: expected a complete object"},
      {"trailing text", "{\"version\":1,\"preset\":\"plain\"} x", nullptr, 1, "JSON: expected a complete object"},
      {"broken", "{\"version\":", nullptr, 1, "JSON: expected a complete object"},
      {"no version", "{\"preset\":\"plain\"}", nullptr, 1,
       "version/preset: require version 1 and preset perfect, heading or plain"},
      {"version 2", "{\"version\":2,\"preset\":\"plain\"}", nullptr, 1,
       "version/preset: require version 1 and preset perfect, heading or plain"},
      {"version string", "{\"version\":\"1\",\"preset\":\"plain\"}", nullptr, 1,
       "version/preset: require version 1 and preset perfect, heading or plain"},
      {"unknown preset", "{\"version\":1,\"preset\":\"fancy\"}", nullptr, 1,
       "version/preset: require version 1 and preset perfect, heading or plain"},
      {"duplicate top level", nullptr, "\"outline\":1,\"outline\":2", 1, "outline: duplicate field"},
      {"duplicate version", "{\"version\":1,\"preset\":\"plain\",\"version\":1}", nullptr, 1,
       "version: duplicate field"},
      {"unknown key", nullptr, "\"Outline\":1", 1, "Outline: unknown field"},
      {"number as string", nullptr, "\"outline\":\"1\"", 1, "outline: expected finite number"},
      {"infinite number", nullptr, "\"slant\":1e999", 1, "slant: expected finite number"},
      {"colour of three", nullptr, "\"top\":[1,1,1]", 1, "top: expected RGBA array, each value 0..1"},
      {"colour above 1", nullptr, "\"edge\":[1,1,1,1.5]", 1, "edge: expected RGBA array, each value 0..1"},
      {"gradient type", nullptr, "\"gradient_type\":\"conic\"", 1,
       "gradient_type: expected \"vertical\", \"linear\" or \"radial\""},
      {"centre of one", nullptr, "\"gradient_center\":[0.5]", 1,
       "gradient_center: expected [x, y], each 0..1 of the ink box"},
      {"centre out of box", nullptr, "\"gradient_center\":[2,0]", 1,
       "style: gradient_center is [x, y], each 0..1 of the ink box"},
      {"empty font", nullptr, "\"font\":\"\"", 1, "font: expected font name shorter than 128 bytes"},
      {"font number", nullptr, "\"font\":3", 1, "font: expected font name shorter than 128 bytes"},
      {"face", nullptr, "\"face\":\"bold\"", 1, "face: expected \"regular\", \"emphasized\" or \"mono\""},
      {"gradient one stop", nullptr, "\"gradient\":[{\"position\":0,\"color\":[1,1,1,1]}]", 1,
       "gradient: expected 0 or 2..8 stops"},
      {"gradient not array", nullptr, "\"gradient\":{}", 1, "gradient: expected 0 or 2..8 stops"},
      {"stop extra member", nullptr,
       "\"gradient\":[{\"position\":0,\"color\":[1,1,1,1],\"x\":1},{\"position\":1,\"color\":[1,1,1,1]}]", 1,
       "gradient: each stop needs position and RGBA color only"},
      {"stop repeated member", nullptr,
       "\"gradient\":[{\"position\":0,\"position\":1},{\"position\":1,\"color\":[1,1,1,1]}]", 1,
       "gradient: each stop needs position and RGBA color only"},
      {"stops at 0.5", nullptr,
       "\"gradient\":[{\"position\":0.5,\"color\":[1,1,1,1]},{\"position\":0.5,\"color\":[1,1,1,1]}]", 1,
       "style: gradient is 2 to 8 stops, positions 0..1 rising, colours 0..1"},
      {"font size 3", nullptr, "\"font_size\":3", 1, "style: font_size is 4..512"},
      {"density 5", nullptr, "", 5, "style: the density is 1..4"},
      {"radial radius 0", nullptr, "\"gradient_type\":\"radial\",\"gradient_radius\":0", 1,
       "style: gradient_radius is above 0 and at most 4 (1 reaches the farthest corner)"},
      {"height scale", nullptr, "\"height_scale\":0.4", 1, "height_scale: expected 0.5..2"},
      {"height scale 0 given", nullptr, "\"height_scale\":0", 1, "height_scale: expected 0.5..2"},
      {"rounding at density 3", nullptr, "\"rounding_radius\":3", 3, "rounding_radius: 0..2.66667 at this density"},
      {"rounding negative", nullptr, "\"rounding_radius\":-1", 1, "rounding_radius: 0..8 at this density"},
      {"width scale", nullptr, "\"width_scale\":1.6", 1, "width_scale: expected 0.5..1.5"},
      {"weight", nullptr, "\"weight\":2.5", 1, "weight: expected 0..2"},
      {"weight plus outline", nullptr, "\"weight\":2,\"outline\":31", 2,
       "outline: weight plus outline is at most 32 at this density"},
      {"shadow blur at density 3", nullptr, "\"shadow_blur\":6", 3, "shadow_blur: at most 4 at this density"},
      {"inner shadow disabled out of range", nullptr, "\"inner_shadow\":{\"enabled\":false,\"blur\":20}", 1,
       "inner_shadow: parameter out of range"},
      {"inner shadow blur at density 2", nullptr, "\"inner_shadow\":{\"blur\":7}", 2,
       "inner_shadow: its blur is at most 6 at this density"},
      {"inner shadow not object", nullptr, "\"inner_shadow\":true", 1, "inner_shadow: expected object"},
      {"inner shadow colour", nullptr, "\"inner_shadow\":{\"color\":[1,1]}", 1, "inner_shadow.color: expected RGBA"},
      {"extrusion enabled type", nullptr, "\"extrusion\":{\"enabled\":1}", 1, "extrusion.enabled: expected boolean"},
      {"extrusion unknown", nullptr, "\"extrusion\":{\"z\":1}", 1, "extrusion: unknown field or non-number"},
      {"extrusion non-number", nullptr, "\"extrusion\":{\"x\":\"1\"}", 1, "extrusion: unknown field or non-number"},
      {"extrusion duplicate", nullptr, "\"extrusion\":{\"x\":1,\"x\":2}", 1, "extrusion: duplicate field"},
      {"extrusion disabled out of range", nullptr, "\"extrusion\":{\"enabled\":false,\"x\":17}", 1,
       "extrusion: parameter out of range"},
      {"glow spread", nullptr, "\"outer_glow\":{\"spread\":9}", 1, "outer_glow.spread: expected 0..8"},
      {"glow blur", nullptr, "\"outer_glow\":{\"blur\":-1}", 1, "outer_glow.blur: expected 0..4"},
      {"glow colour range", nullptr, "\"outer_glow\":{\"color\":[1,1,1,2]}", 1, "outer_glow.color: expected RGBA"},
      {"band width 0", nullptr, "\"inner_band\":{\"width\":0}", 1, "inner_band: parameter out of range"},
      {"jelly not object", nullptr, "\"jelly\":[]", 1, "jelly: expected object"},
      {"jelly unknown", nullptr, "\"jelly\":{\"glossy\":1}", 1, "jelly: unknown field"},
      {"jelly string", nullptr, "\"jelly\":{\"gloss\":\"a\"}", 1, "jelly: expected finite number"},
      {"jelly light", nullptr, "\"jelly\":{\"light\":0}", 1, "jelly.light: expected RGBA"},
      {"jelly enabled", nullptr, "\"jelly\":{\"enabled\":null}", 1, "jelly.enabled: expected boolean"},
      {"jelly duplicate", nullptr, "\"jelly\":{\"rim\":1,\"rim\":1}", 1, "jelly: duplicate field"},
      {"jelly range", nullptr, "\"jelly\":{\"gloss\":0.5}", 1, "jelly: parameter out of range"},
      {"transforms not array", nullptr, "\"letterTransforms\":{}", 1,
       "letterTransforms: expected array, at most 64 entries"},
      {"transform not object", nullptr, "\"letterTransforms\":[1]", 1, "letterTransforms: expected object"},
      {"transform without index", nullptr, "\"letterTransforms\":[{\"x\":1}]", 1, "letterTransforms: index required"},
      {"transform empty", nullptr, "\"letterTransforms\":[{}]", 1, "letterTransforms: index required"},
      {"transform index 2.5", nullptr, "\"letterTransforms\":[{\"index\":2.5}]", 1,
       "letterTransforms.index: expected integer 0..255"},
      {"transform index 256", nullptr, "\"letterTransforms\":[{\"index\":256}]", 1,
       "letterTransforms.index: expected integer 0..255"},
      {"transform unknown", nullptr, "\"letterTransforms\":[{\"index\":1,\"z\":1}]", 1,
       "letterTransforms: unknown field"},
      {"transform string", nullptr, "\"letterTransforms\":[{\"index\":1,\"x\":\"a\"}]", 1,
       "letterTransforms: expected finite number"},
      {"transform duplicate member", nullptr, "\"letterTransforms\":[{\"index\":1,\"index\":2}]", 1,
       "letterTransforms: duplicate field"},
      {"transform duplicate index", nullptr, "\"letterTransforms\":[{\"index\":3},{\"index\":3}]", 1,
       "letterTransforms: duplicate index or out of range"},
      {"transform offset range", nullptr, "\"letterTransforms\":[{\"index\":3,\"x\":300}]", 1,
       "letterTransforms: duplicate index or out of range"},
      {"transform judges an earlier rotation", nullptr, "\"rotationDegrees\":400,\"letterTransforms\":[]", 1,
       "letterTransforms: duplicate index or out of range"},
      {"curve not object", nullptr, "\"curve\":1", 1, "curve: expected object"},
      {"curve type", nullptr, "\"curve\":{\"type\":\"spline\"}", 1, "curve.type: expected bezier or hermite"},
      {"curve without type", nullptr, "\"curve\":{\"points\":[0,0,0,0]}", 1, "curve.type: expected bezier or hermite"},
      {"curve duplicate", nullptr, "\"curve\":{\"type\":\"bezier\",\"type\":\"bezier\"}", 1, "curve: duplicate field"},
      {"curve enabled", nullptr, "\"curve\":{\"type\":\"bezier\",\"enabled\":0}", 1, "curve.enabled: expected boolean"},
      {"bezier takes no endpoints", nullptr, "\"curve\":{\"type\":\"bezier\",\"endpoints\":[0,0]}", 1,
       "curve: unexpected field or array length"},
      {"bezier three points", nullptr, "\"curve\":{\"type\":\"bezier\",\"points\":[0,0,0]}", 1,
       "curve: unexpected field or array length"},
      {"curve string element", nullptr, "\"curve\":{\"type\":\"bezier\",\"points\":[0,0,\"a\",0]}", 1,
       "curve: expected finite numbers"},
      {"hermite without tangents", nullptr, "\"curve\":{\"type\":\"hermite\",\"endpoints\":[0,0]}", 1,
       "curve: missing control heights or tangents"},
      {"bezier without points", nullptr, "\"curve\":{\"type\":\"bezier\"}", 1,
       "curve: missing control heights or tangents"},
      {"bezier height 2", nullptr, "\"curve\":{\"type\":\"bezier\",\"points\":[0,2,0,0]}", 1,
       "curve: height must be -1..1; Hermite tangents -4..4"},
      {"hermite tangent 4.5", nullptr, "\"curve\":{\"type\":\"hermite\",\"endpoints\":[0,0],\"tangents\":[4.5,0]}",
       1, "curve: height must be -1..1; Hermite tangents -4..4"},
      {"warp not object", nullptr, "\"warp\":[]", 1, "warp: expected object"},
      {"warp corner name", nullptr, "\"warp\":{\"middle\":[0,0]}", 1, "warp: expected corner [dx,dy]"},
      {"warp corner length", nullptr, "\"warp\":{\"top_left\":[0]}", 1, "warp: expected corner [dx,dy]"},
      {"warp element", nullptr, "\"warp\":{\"top_left\":[0,true]}", 1, "warp: expected number"},
      {"warp enabled", nullptr, "\"warp\":{\"enabled\":\"yes\"}", 1, "warp.enabled: expected boolean"},
      {"warp duplicate", nullptr, "\"warp\":{\"top_left\":[0,0],\"top_left\":[0,0]}", 1, "warp: duplicate field"},
      {"warp 0.31", nullptr, "\"warp\":{\"top_left\":[0.31,0]}", 1, "warp: offset out of range or non-convex quad"},
      {"inner shadow x 25", nullptr, "\"inner_shadow\":{\"x\":25}", 1, "inner_shadow: parameter out of range"},
      {"glow enabled type", nullptr, "\"outer_glow\":{\"enabled\":\"no\"}", 1, "outer_glow.enabled: expected boolean"},
      {"band colour", nullptr, "\"inner_band\":{\"color\":[1,1,1,-1]}", 1, "inner_band.color: expected RGBA"},
      {"blur 40 at density 3", nullptr, "\"blur\":40", 3, "style: blur is 0..48 points, at most 96 pixels at its density"},
  };
  // Lists one entry past their bounds: 65 letter transforms, nine gradient stops.
  std::string transforms = "\"letterTransforms\":[", stops = "\"gradient\":[";
  // The indices 0 to 64 are distinct and below 256, so no entry has a fault of its own and the
  // length of the list is the only reason to refuse it.
  for (int i = 0; i < 65; i++) {
    transforms += i ? ",{\"index\":" : "{\"index\":";
    transforms += std::to_string(i);
    transforms += "}";
  }
  // Nine stops at 0.1, 0.2 up to 0.9 rise as the position rule asks, which leaves the count as the
  // only fault.
  for (int i = 0; i < 9; i++) {
    stops += i ? ",{\"position\":0." : "{\"position\":0.";
    // The number is glued on after "0.", which works for one digit only: a tenth stop would read
    // 0.10, equal to 0.1, and the positions would stop rising.
    stops += std::to_string(i + 1);
    stops += ",\"color\":[1,1,1,1]}";
  }
  // Each pair holds the members and the expected message. These rows live outside the table above
  // because their text is built at run time, while the table holds pointers to string literals.
  // The closing bracket of each list is added here.
  const std::string long_lists[2][2] = {
      {transforms + "]", "letterTransforms: expected array, at most 64 entries"},
      {stops + "]", "gradient: expected 0 or 2..8 stops"},
  };
  // Only the result and the message are checked for the long lists; out starts uninitialised here
  // and is not looked at afterwards.
  for (const auto &l : long_lists) {
    SCOPED_TRACE(l[1]);
    YNKTextDesign out;
    char err[256];
    EXPECT_EQ(parse(with(l[0]), &out, err), 0);
    EXPECT_STREQ(err, l[1].c_str());
  }
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A row with its own json is sent as it stands, which the rows about version, preset and
    // broken syntax need because with() would supply a correct version and preset.
    std::string json = c.json ? c.json : with(c.members);
    YNKTextDesign out;
    // A non-zero pattern in every byte makes a field that was zeroed or given its preset value
    // show up as a difference. With a zeroed record, a reader that cleared out before failing
    // would go unnoticed.
    std::memset(&out, 0x5a, sizeof out);
    YNKTextDesign before = out;
    // Text left from before must be replaced by the new message, so a reader that refused without
    // writing one would fail the comparison below.
    char err[256] = "stale";
    EXPECT_EQ(parse(json, &out, err, c.density), 0);
    EXPECT_STREQ(err, c.message);
    // Callers can keep using the design they had after a refusal. This covers rows that fail late
    // too, such as the second of two duplicate members, where the first one had already been
    // accepted.
    EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0) << "out was written on failure";
  }
}

// Checks the limits on the arguments themselves: text pointer, length, output pointer and error
// buffer. The first four refusals share one message, so they are told apart here only by the call
// that causes them.
TEST(DesignJson, InputBounds) {
  YNKTextDesign out;
  char err[256];
  // Without the NUL between the members this would be a valid document, so the NUL alone is what
  // gets it refused.
  static const char nul_inside[] = "{\"version\":1,\0\"preset\":\"plain\"}";
  // sizeof counts the terminator that the compiler adds to a literal; taking 1 off leaves the
  // embedded NUL as the only one inside the given length.
  EXPECT_EQ(ynk_text_design_parse(nul_inside, sizeof nul_inside - 1, &out, err, 256, 1), 0);
  EXPECT_STREQ(err, "JSON: invalid input or exceeds 1 MiB");
  EXPECT_EQ(ynk_text_design_parse("", 0, &out, err, 256, 1), 0);
  EXPECT_STREQ(err, "JSON: invalid input or exceeds 1 MiB");
  // The length is not zero, so this reaches the test of the pointer and not the one for empty
  // input.
  EXPECT_EQ(ynk_text_design_parse(nullptr, 5, &out, err, 256, 1), 0);
  EXPECT_STREQ(err, "JSON: invalid input or exceeds 1 MiB");
  // A null output is refused with the input message and not with the one about version and preset,
  // although {} has neither. So the arguments are judged before the members, and err is still
  // filled in.
  EXPECT_EQ(ynk_text_design_parse("{}", 2, nullptr, err, 256, 1), 0);
  EXPECT_STREQ(err, "JSON: invalid input or exceeds 1 MiB");

  // Exactly 1 MiB with white space padding is read; one byte more is refused.
  std::string big = with("");
  // The document takes 30 bytes, so 1048546 spaces are added. White space after the closing brace
  // is accepted, unlike the x in the "trailing text" row.
  big.append(YNK_TEXT_DESIGN_JSON_MAX - big.size(), ' ');
  // Ties the constant to the figure in the message: if YNK_TEXT_DESIGN_JSON_MAX changed, the words
  // "1 MiB" would no longer hold.
  ASSERT_EQ(big.size(), 1048576u);
  EXPECT_EQ(parse(big, &out, err), 1) << err;
  // err still held the refusal from the calls above, so this shows that a success empties the
  // buffer.
  EXPECT_STREQ(err, "");
  big.push_back(' ');
  EXPECT_EQ(parse(big, &out, err), 0);
  EXPECT_STREQ(err, "JSON: invalid input or exceeds 1 MiB");

  // A null or empty error buffer is never written; a small one holds a cut message.
  EXPECT_EQ(ynk_text_design_parse("[1]", 3, &out, nullptr, 256, 1), 0);
  // Seven letters and the terminator fill the buffer exactly, so a write by the call with capacity
  // 0 would be seen, even a lone terminator at the front.
  char small[8] = "xxxxxxx";
  EXPECT_EQ(ynk_text_design_parse("[1]", 3, &out, small, 0, 1), 0);
  EXPECT_STREQ(small, "xxxxxxx");
  EXPECT_EQ(ynk_text_design_parse("[1]", 3, &out, small, sizeof small, 1), 0);
  // A capacity of 8 leaves room for seven characters and the terminator, so "JSON: expected a
  // complete object" is cut after its first e and still ends in a NUL.
  EXPECT_STREQ(small, "JSON: e");
}

// Reads the three presets without overrides. Doubles are compared exactly, so each expected number
// has to be the same literal as the one the preset yields, with no rounding allowance. The record
// d is reused, and each parse that succeeds replaces its contents.
TEST(DesignJson, Presets) {
  YNKTextDesign d;
  char err[256];
  // The version is compared as a number, so 1.0 counts as 1, while the string "1" is refused in
  // the table above. The density 2 is not in the JSON; it comes from the argument and must turn up
  // in style.density.
  ASSERT_EQ(parse("{\"version\":1.0,\"preset\":\"plain\"}", &d, err, 2), 1) << err;
  EXPECT_STREQ(d.font_key, "PingFangTC-Regular");
  EXPECT_EQ(d.style.font_size, 20);
  EXPECT_EQ(d.style.density, 2);
  EXPECT_EQ(d.style.outline, 0);
  EXPECT_EQ(d.style.shadow_y, 0);
  EXPECT_EQ(d.style.edge.a, 0);
  EXPECT_EQ(d.style.top.b, 1);
  EXPECT_EQ(d.style.tracking, -0.015);
  EXPECT_EQ(d.style.bounce, 0.008);
  EXPECT_EQ(d.style.slant, 0);
  EXPECT_EQ(d.width_scale, 1);
  EXPECT_EQ(d.weight, 0);
  // The centre 0.5, 0.5 and radius 1 are usable for a radial gradient as they stand.
  // ynk_text_recipe by itself can leave the radius at 0, as design_test.cpp checks, and a radial
  // gradient with that radius is refused.
  EXPECT_EQ(d.style.gradient_center[0], 0.5);
  EXPECT_EQ(d.style.gradient_radius, 1);
  EXPECT_EQ(d.jelly.enabled, 0u);

  // The preset stands before the version here, so the order of these two members must not matter.
  // Outline, slant and width scale match recipe 0 in design_test.cpp, where "plain" has 0, 0 and
  // 1.
  ASSERT_EQ(parse("{\"preset\":\"heading\",\"version\":1}", &d, err), 1) << err;
  EXPECT_STREQ(d.font_key, "PingFangTC-Regular");
  EXPECT_EQ(d.style.outline, 2.15);
  EXPECT_EQ(d.style.slant, 0.14);
  EXPECT_EQ(d.width_scale, 0.98);

  ASSERT_EQ(parse("{\"version\":1,\"preset\":\"perfect\"}", &d, err), 1) << err;
  EXPECT_STREQ(d.font_key, "PingFangTC-Semibold");
  EXPECT_EQ(d.style.font_size, 22);
  EXPECT_EQ(d.style.gradient_count, 6u);
  EXPECT_EQ(d.style.gradient_radius, 1);
  // Both flags at 0 mean that no "face" member was read; "regular" and "mono" each set their own
  // flag, as the next test shows.
  EXPECT_EQ(d.face_regular, 0u);
  EXPECT_EQ(d.face_mono, 0u);
  // 0 stands for a height scale that was not given, and the composing check accepts it. A document
  // can't write it out: "height_scale":0 is refused with the range 0.5..2.
  EXPECT_EQ(d.height_scale, 0);
}

// Checks that members replace preset values, that effect objects fill in what they leave out, and
// that bounds hold at their exact edges. Where a bound depends on the density, the density goes in
// as the last argument of parse.
TEST(DesignJson, Overrides) {
  YNKTextDesign d;
  char err[256];
  // Starts from the preset with six gradient stops so that the empty gradient has something to
  // remove. At density 4 the rounding radius may reach 8 / 4 = 2, so the 2 given here sits right
  // on the limit, as does the height scale of 2.
  ASSERT_EQ(parse("{\"version\":1,\"preset\":\"perfect\",\"gradient\":[],\"face\":\"mono\",\"font\":\"Menlo\","
                  "\"gradient_type\":\"radial\",\"gradient_center\":[0.25,1],\"top\":[0,0.5,1,1],"
                  "\"letterTransforms\":[{\"index\":2,\"x\":1.5,\"rotationDegrees\":-30},{\"index\":0}],"
                  "\"height_scale\":2,\"rounding_radius\":2}",
                  &d, err, 4),
            1)
      << err;
  EXPECT_EQ(d.style.gradient_count, 0u);
  EXPECT_EQ(d.face_mono, 1u);
  EXPECT_EQ(d.face_regular, 0u);
  EXPECT_STREQ(d.font_key, "Menlo");
  // "radial" is stored as 2, the same number that design_test.cpp uses for its radial cases.
  EXPECT_EQ(d.style.gradient_type, 2u);
  EXPECT_EQ(d.style.gradient_center[0], 0.25);
  EXPECT_EQ(d.style.top.g, 0.5);
  // Entries keep the order of the document and are not sorted by index: 2 comes first, then 0.
  // Members left out are 0, such as the y of the first entry.
  ASSERT_EQ(d.style.transform_count, 2u);
  EXPECT_EQ(d.style.transforms[0].index, 2u);
  EXPECT_EQ(d.style.transforms[0].x, 1.5);
  EXPECT_EQ(d.style.transforms[0].y, 0);
  EXPECT_EQ(d.style.transforms[0].rotation_degrees, -30);
  EXPECT_EQ(d.style.transforms[1].index, 0u);
  EXPECT_EQ(d.height_scale, 2);
  EXPECT_EQ(d.rounding_radius, 2);

  // Effects: defaults of the object, enabled unless it says otherwise; jelly from the preset.
  ASSERT_EQ(parse(with("\"extrusion\":{},\"outer_glow\":{\"enabled\":false},\"inner_band\":{\"strength\":1},"
                       "\"inner_shadow\":{\"x\":1},\"jelly\":{\"rim\":0.2},"
                       "\"curve\":{\"type\":\"hermite\",\"endpoints\":[0.5,-0.5],\"tangents\":[4,-4]},"
                       "\"warp\":{\"top_left\":[-0.3,-0.3],\"top_right\":[0.3,-0.3],"
                       "\"bottom_right\":[0.3,0.3],\"bottom_left\":[-0.3,0.3]}"),
                  &d, err),
            1)
      << err;
  // An empty object is enough to switch an effect on, with its default offset and colour.
  EXPECT_EQ(d.extrusion.enabled, 1u);
  EXPECT_EQ(d.extrusion.y, 3);
  EXPECT_EQ(d.extrusion.color.r, 0.55);
  // Switching the glow off does not clear it: spread and colour still get their defaults.
  EXPECT_EQ(d.outer_glow.enabled, 0u);
  EXPECT_EQ(d.outer_glow.spread, 1);
  EXPECT_EQ(d.outer_glow.color.a, 0.8);
  EXPECT_EQ(d.inner_band.inset, 2);
  EXPECT_EQ(d.inner_band.strength, 1);
  EXPECT_EQ(d.inner_shadow.enabled, 1u);
  EXPECT_EQ(d.inner_shadow.x, 1);
  EXPECT_EQ(d.inner_shadow.y, 2);
  EXPECT_EQ(d.inner_shadow.color.a, 0.55);
  EXPECT_EQ(d.jelly.enabled, 1u);
  EXPECT_EQ(d.jelly.rim, 0.2);
  // Only the rim was given, so the azimuth has to come from the jelly values of the preset, which
  // are there even though the preset leaves jelly disabled.
  EXPECT_EQ(d.jelly.azimuth, 118);
  EXPECT_EQ(d.curve.enabled, 1u);
  EXPECT_EQ(d.curve.hermite, 1u);
  // One array serves both curve types. For hermite, values 0 and 1 are the endpoints and 2 and 3
  // the tangents, so index 1 is the second endpoint and index 3 the second tangent, here at its
  // limit of -4.
  EXPECT_EQ(d.curve.values[1], -0.5);
  EXPECT_EQ(d.curve.values[3], -4);
  EXPECT_EQ(d.warp.enabled, 1u);
  EXPECT_EQ(d.warp.bottom_left.dy, 0.3);

  // Density-dependent bounds at their edges.
  EXPECT_EQ(parse(with("\"shadow_blur\":6"), &d, err, 2), 1) << err;
  // 2 + 30 = 32 is exactly the limit at density 2; the same weight with an outline of 31 makes 33
  // and is refused in the table above.
  EXPECT_EQ(parse(with("\"weight\":2,\"outline\":30"), &d, err, 2), 1) << err;
  // Refused at density 2, where the limit is 6, and accepted at density 1.
  EXPECT_EQ(parse(with("\"inner_shadow\":{\"blur\":7}"), &d, err, 1), 1) << err;
  // The radius only counts for a radial gradient. The preset's type is another one, so 0 passes
  // here.
  EXPECT_EQ(parse(with("\"gradient_radius\":0"), &d, err, 1), 1) << err;
  // Both values are valid, so the repeated name alone is refused. The reader does not let the
  // second one win.
  EXPECT_EQ(parse(with("\"face\":\"regular\",\"face\":\"mono\""), &d, err), 0);
  EXPECT_EQ(parse(with("\"face\":\"regular\""), &d, err), 1);
  EXPECT_EQ(d.face_regular, 1u);
  // 127 letters and the terminator fill the 128 bytes a name may take. One letter more is refused
  // and not cut short.
  std::string font127 = "\"font\":\"" + std::string(127, 'f') + "\"";
  EXPECT_EQ(parse(with(font127), &d, err), 1) << err;
  EXPECT_EQ(std::strlen(d.font_key), 127u);
  EXPECT_EQ(parse(with("\"font\":\"" + std::string(128, 'f') + "\""), &d, err), 0);
  EXPECT_STREQ(err, "font: expected font name shorter than 128 bytes");
  // A later member overrides what the preset or an earlier member set; "gradient" replaces whole.
  EXPECT_EQ(parse(with("\"gradient\":[{\"position\":0,\"color\":[1,0,0,1]},{\"position\":1,\"color\":[0,0,1,1]}]"),
                  &d, err),
            1)
      << err;
  EXPECT_EQ(d.style.gradient_count, 2u);
  EXPECT_EQ(d.style.gradient[1].color.b, 1);

  // The longest lists: 64 letter transforms and eight stops are read whole.
  std::string transforms = "\"letterTransforms\":[", stops = "\"gradient\":[";
  // Counting down from 63 puts index 0 in the last entry, so a list sorted by index would show 63
  // at that place.
  for (int i = 0; i < 64; i++) {
    transforms += i ? ",{\"index\":" : "{\"index\":";
    transforms += std::to_string(63 - i);
    transforms += "}";
  }
  for (int i = 0; i < 8; i++) {
    stops += i ? ",{\"position\":0." : "{\"position\":0.";
    stops += std::to_string(i + 1);
    stops += ",\"color\":[1,1,1,1]}";
  }
  // Both lists go into one document, so each is read at full length beside the other. The stops
  // run from 0.1 to 0.8: they need not begin at 0 or end at 1.
  ASSERT_EQ(parse(with(transforms + "]," + stops + "]"), &d, err), 1) << err;
  EXPECT_EQ(d.style.transform_count, 64u);
  EXPECT_EQ(d.style.transforms[63].index, 0u);
  EXPECT_EQ(d.style.gradient_count, 8u);
}

// Numbers and bounds read and print the same under a locale whose decimal point is a comma.
TEST(DesignJson, ProcessLocaleDoesNotMatter) {
  // With a null name setlocale only reports the current locale. The text it returns may be
  // overwritten by a later call, so it is copied before the locale is changed.
  const char *was = std::setlocale(LC_ALL, nullptr);
  std::string saved = was ? was : "C";
  // The second name is tried only if the first fails. A failed setlocale leaves the locale as it
  // was, so skipping here needs no restore.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "fr_FR.UTF-8"))
    GTEST_SKIP() << "no locale with a decimal comma installed";
  YNKTextDesign d;
  char err[256];
  // A conversion that followed the locale would stop at the point and read 1 instead of 1.25.
  int ok = parse(with("\"outline\":1.25"), &d, err, 1);
  double outline = d.style.outline;
  // Checks the printing side: 8 / 3 formatted under this locale would come out as 2,66667.
  int refused = parse(with("\"rounding_radius\":3"), &d, err, 3);
  // The locale belongs to the whole process, so it is put back before the checks, and their
  // results are kept in variables until then. Tests that run later then see the locale they
  // expect.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(outline, 1.25);
  EXPECT_EQ(refused, 0);
  EXPECT_STREQ(err, "rounding_radius: 0..2.66667 at this density");
}

}  // namespace
