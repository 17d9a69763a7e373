// The Action file reader: a table of accepted and refused files (every refusal one message),
// the required arguments, the program each form compiles to, the size, depth, child and node
// limits at their boundaries, and the output left untouched on refusal.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>

#include "ui_scene/ynk_action.h"

namespace {

// Refusals do not say what was wrong; the tests compare against this single text.
const char *const INVALID = "Invalid action JSON";

// Runs the reader once on construction and keeps its three results: the answer, the message and
// the compiled program.
struct Loaded {
  YNKActionProgram program{};
  // Holds a word the reader does not write, so a call that left the buffer alone would fail both
  // the empty and the error comparison.
  char err[256] = "unset";
  int ok = 0;
  // Passes the length explicitly, so a NUL inside the text reaches the reader instead of ending
  // it.
  explicit Loaded(const std::string &text) { ok = ynk_action_load(text.data(), text.size(), &program, err); }
};

// Prints with %g, which uses the current locale's decimal point and six significant digits. Under
// a decimal comma 0.5 would come out as "0,5", which is not JSON, so the locale test writes its
// document by hand.
std::string wait_node(double seconds) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "{\"op\":\"wait\",\"duration\":%g}", seconds);
  return buf;
}

// Repeats the same child; a comma goes before each one but the first. With 0 children it would
// give an empty list, which the reader refuses.
std::string group(const char *op, int children, const std::string &child) {
  std::string s = std::string("{\"op\":\"") + op + "\",\"children\":[";
  for (int i = 0; i < children; i++) s += (i ? "," : "") + child;
  return s + "]}";
}

std::string file(const std::string &action) { return "{\"action\":" + action + "}"; }

// A chain of single-child sequences with the wait at the given depth.
std::string nested(int depth) {
  // The wait alone is depth 0 and each turn wraps it once more, so nested(16) has 16 sequences
  // around it.
  std::string s = wait_node(1);
  for (int i = 0; i < depth; i++) s = "{\"op\":\"sequence\",\"children\":[" + s + "]}";
  return s;
}

// Checking happens on two levels. JSON's own rules, valid UTF-8 and unique member names hold
// everywhere, even in members the op does not use. The meaning of a member is checked only where
// the op uses it: an event with "duration":"long" is accepted, but a repeated name inside its
// unused "values" is refused. A repeat also needs a child that takes time, since one of length 0
// would never move on.
TEST(ActionLoad, AcceptsAndRefuses) {
  static const struct {
    const char *name;
    const char *text;
    int ok;
  } cases[] = {
      // The root object
      {"a wait", R"({"action":{"op":"wait","duration":1}})", 1},
      {"initial and action", R"({"initial":{"x":1},"action":{"op":"wait","duration":0}})", 1},
      {"trailing JSON whitespace", "{\"action\":{\"op\":\"wait\",\"duration\":1}} \t\r\n", 1},
      {"escaped member name", R"({"action":{"\u006fp":"wait","duration":1}})", 1},
      {"no action", R"({"initial":{"x":1}})", 0},
      {"another root member", R"({"action":{"op":"wait","duration":1},"name":"x"})", 0},
      {"root is an array", R"([{"action":{"op":"wait","duration":1}}])", 0},
      {"root is a string", R"("action")", 0},
      {"two actions", R"({"action":{"op":"wait","duration":1},"action":{"op":"wait","duration":2}})", 0},
      {"text after the root", R"({"action":{"op":"wait","duration":1}} x)", 0},
      {"a second root", R"({"action":{"op":"wait","duration":1}}{})", 0},
      {"form feed after the root", "{\"action\":{\"op\":\"wait\",\"duration\":1}}\f", 0},
      {"vertical tab inside", "{\"action\":\v{\"op\":\"wait\",\"duration\":1}}", 0},
      {"byte order mark", "\xEF\xBB\xBF{\"action\":{\"op\":\"wait\",\"duration\":1}}", 0},
      {"broken JSON", R"({"action":{"op":"wait","duration":1})", 0},
      {"initial empty", R"({"initial":{},"action":{"op":"wait","duration":1}})", 0},
      {"initial unknown channel", R"({"initial":{"z":1},"action":{"op":"wait","duration":1}})", 0},
      {"initial beyond the limit", R"({"initial":{"x":100000.5},"action":{"op":"wait","duration":1}})", 0},
      {"initial not a number", R"({"initial":{"x":"1"},"action":{"op":"wait","duration":1}})", 0},
      // JSON's own rules
      {"leading zero", R"({"action":{"op":"wait","duration":01}})", 0},
      {"bare decimal point", R"({"action":{"op":"wait","duration":1.}})", 0},
      {"plus sign", R"({"action":{"op":"wait","duration":+1}})", 0},
      {"exponent", R"({"action":{"op":"wait","duration":1e2}})", 1},
      {"huge exponent", R"({"action":{"op":"wait","duration":1e999}})", 0},
      {"escaped NUL in an op", R"({"action":{"op":"wait\u0000x","duration":1}})", 0},
      {"escaped NUL in a name", R"({"action":{"op":"wait","duration\u0000x":1}})", 0},
      {"escaped backslash before u0000", R"({"action":{"op":"event","id":1,"ease":"\\u0000"}})", 1},
      {"raw tab in a string", "{\"action\":{\"op\":\"wa\tit\",\"duration\":1}}", 0},
      {"bad UTF-8 in an ignored string", "{\"action\":{\"op\":\"event\",\"id\":1,\"ease\":\"\xC3\x28\"}}", 0},
      {"UTF-8 in an ignored string", "{\"action\":{\"op\":\"event\",\"id\":1,\"ease\":\"\xC3\xA9\"}}", 1},
      {"duplicate in an ignored member", R"({"action":{"op":"event","id":1,"values":{"a":1,"a":2}}})", 0},
      {"duplicate deep in an array", R"({"action":{"op":"event","id":1,"frames":[[{"k":1,"k":1}]]}})", 0},
      {"names differ by case", R"({"action":{"op":"event","id":1,"values":{"a":1,"A":2}}})", 1},
      {"many members, one repeated",
       R"({"action":{"op":"event","id":1,"values":{"a":1,"b":1,"c":1,"d":1,"e":1,"f":1,"g":1,"h":1,"i":1,"j":1,"k":1,"l":1,"m":1,"n":1,"o":1,"p":1,"q":1,"c":2}}})",
       0},
      {"many members, all different",
       R"({"action":{"op":"event","id":1,"values":{"a":1,"b":1,"c":1,"d":1,"e":1,"f":1,"g":1,"h":1,"i":1,"j":1,"k":1,"l":1,"m":1,"n":1,"o":1,"p":1,"q":1,"r":2}}})",
       1},
      {"duplicate op", R"({"action":{"op":"wait","op":"wait","duration":1}})", 0},
      // Nodes
      {"unknown member", R"({"action":{"op":"wait","duration":1,"speed":2}})", 0},
      {"member names are case-sensitive", R"({"action":{"Op":"wait","duration":1}})", 0},
      {"unknown op", R"({"action":{"op":"Wait","duration":1}})", 0},
      {"no op", R"({"action":{"duration":1}})", 0},
      {"op not a string", R"({"action":{"op":1,"duration":1}})", 0},
      {"node not an object", R"({"action":["wait"]})", 0},
      {"unused members are ignored", R"({"action":{"op":"event","id":3,"duration":"long","count":0}})", 1},
      // Leaves
      {"duration 600", R"({"action":{"op":"wait","duration":600}})", 1},
      {"duration above 600", R"({"action":{"op":"wait","duration":600.001}})", 0},
      {"negative duration", R"({"action":{"op":"wait","duration":-0.5}})", 0},
      {"negative zero duration", R"({"action":{"op":"wait","duration":-0}})", 1},
      {"no duration", R"({"action":{"op":"wait"}})", 0},
      {"duration a string", R"({"action":{"op":"wait","duration":"1"}})", 0},
      {"unknown ease", R"({"action":{"op":"wait","duration":1,"ease":"Linear"}})", 0},
      {"ease a number", R"({"action":{"op":"wait","duration":1,"ease":1}})", 0},
      {"period 0.01", R"({"action":{"op":"wait","duration":1,"period":0.01}})", 1},
      {"period below 0.01", R"({"action":{"op":"wait","duration":1,"period":0.0099}})", 0},
      {"period 10", R"({"action":{"op":"wait","duration":1,"period":10}})", 1},
      {"period above 10", R"({"action":{"op":"wait","duration":1,"period":10.5}})", 0},
      {"by a string", R"({"action":{"op":"wait","duration":1,"by":"true"}})", 0},
      {"by on a wait", R"({"action":{"op":"wait","duration":1,"by":true}})", 1},
      {"tween", R"({"action":{"op":"tween","duration":1,"values":{"x":1,"rotation":-100000}}})", 1},
      {"tween with every channel",
       R"({"action":{"op":"tween","duration":1,"values":{"x":1,"y":1,"scaleX":1,"scaleY":1,"rotation":1,"alpha":1,"red":1,"green":1,"blue":1,"progress":1,"frame":1}}})",
       1},
      {"tween without values", R"({"action":{"op":"tween","duration":1}})", 0},
      {"tween empty values", R"({"action":{"op":"tween","duration":1,"values":{}}})", 0},
      {"tween unknown channel", R"({"action":{"op":"tween","duration":1,"values":{"X":1}}})", 0},
      {"tween value beyond the limit", R"({"action":{"op":"tween","duration":1,"values":{"x":-100001}}})", 0},
      {"tween values an array", R"({"action":{"op":"tween","duration":1,"values":[1]}})", 0},
      {"jump", R"({"action":{"op":"jump","duration":1,"by":true,"values":{"x":10,"y":0},"height":-10000,"jumps":100}})", 1},
      {"jump without by", R"({"action":{"op":"jump","duration":1,"values":{"x":10,"y":0},"height":5,"jumps":1}})", 0},
      {"jump by false", R"({"action":{"op":"jump","duration":1,"by":false,"values":{"x":10,"y":0},"height":5,"jumps":1}})", 0},
      {"jump only y", R"({"action":{"op":"jump","duration":1,"by":true,"values":{"y":0},"height":5,"jumps":1}})", 0},
      {"jump x, y and alpha",
       R"({"action":{"op":"jump","duration":1,"by":true,"values":{"x":1,"y":0,"alpha":1},"height":5,"jumps":1}})", 0},
      {"jump too high", R"({"action":{"op":"jump","duration":1,"by":true,"values":{"x":1,"y":0},"height":10001,"jumps":1}})", 0},
      {"jump no height", R"({"action":{"op":"jump","duration":1,"by":true,"values":{"x":1,"y":0},"jumps":1}})", 0},
      {"jump 0 jumps", R"({"action":{"op":"jump","duration":1,"by":true,"values":{"x":1,"y":0},"height":1,"jumps":0}})", 0},
      {"jump 101 jumps", R"({"action":{"op":"jump","duration":1,"by":true,"values":{"x":1,"y":0},"height":1,"jumps":101}})", 0},
      {"jump 1.5 jumps", R"({"action":{"op":"jump","duration":1,"by":true,"values":{"x":1,"y":0},"height":1,"jumps":1.5}})", 0},
      {"frames", R"({"action":{"op":"frames","duration":1,"frames":[0,65535,2.0]}})", 1},
      {"frames 16", R"({"action":{"op":"frames","duration":1,"frames":[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15]}})", 1},
      {"frames 17", R"({"action":{"op":"frames","duration":1,"frames":[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]}})", 0},
      {"frames empty", R"({"action":{"op":"frames","duration":1,"frames":[]}})", 0},
      {"frame above 65535", R"({"action":{"op":"frames","duration":1,"frames":[65536]}})", 0},
      {"negative frame", R"({"action":{"op":"frames","duration":1,"frames":[-1]}})", 0},
      {"fractional frame", R"({"action":{"op":"frames","duration":1,"frames":[1.5]}})", 0},
      {"frames not an array", R"({"action":{"op":"frames","duration":1,"frames":3}})", 0},
      // Events
      {"event 65535", R"({"action":{"op":"event","id":65535}})", 1},
      {"event 0", R"({"action":{"op":"event","id":0}})", 0},
      {"event 65536", R"({"action":{"op":"event","id":65536}})", 0},
      {"event 1.5", R"({"action":{"op":"event","id":1.5}})", 0},
      {"event without id", R"({"action":{"op":"event"}})", 0},
      // Groups
      {"sequence", R"({"action":{"op":"sequence","children":[{"op":"event","id":1},{"op":"wait","duration":1}]}})", 1},
      {"sequence without children", R"({"action":{"op":"sequence"}})", 0},
      {"sequence empty", R"({"action":{"op":"sequence","children":[]}})", 0},
      {"spawn with a bad child", R"({"action":{"op":"spawn","children":[{"op":"wait","duration":1},{"op":"nap"}]}})", 0},
      {"children an object", R"({"action":{"op":"spawn","children":{"op":"wait","duration":1}}})", 0},
      // Repeats
      {"repeat 1", R"({"action":{"op":"repeat","count":1,"child":{"op":"wait","duration":1}}})", 1},
      {"repeat 10000", R"({"action":{"op":"repeat","count":10000,"child":{"op":"wait","duration":1}}})", 1},
      {"repeat for ever", R"({"action":{"op":"repeat","count":-1,"child":{"op":"wait","duration":1}}})", 1},
      {"repeat 0", R"({"action":{"op":"repeat","count":0,"child":{"op":"wait","duration":1}}})", 0},
      {"repeat 1.5", R"({"action":{"op":"repeat","count":1.5,"child":{"op":"wait","duration":1}}})", 0},
      {"repeat 10001", R"({"action":{"op":"repeat","count":10001,"child":{"op":"wait","duration":1}}})", 0},
      {"repeat -2", R"({"action":{"op":"repeat","count":-2,"child":{"op":"wait","duration":1}}})", 0},
      {"repeat without count", R"({"action":{"op":"repeat","child":{"op":"wait","duration":1}}})", 0},
      {"repeat without child", R"({"action":{"op":"repeat","count":2}})", 0},
      {"repeat of a repeat for ever",
       R"({"action":{"op":"repeat","count":2,"child":{"op":"repeat","count":-1,"child":{"op":"wait","duration":1}}}})", 0},
      {"repeat of a finite repeat",
       R"({"action":{"op":"repeat","count":2,"child":{"op":"repeat","count":3,"child":{"op":"wait","duration":1}}}})", 1},
      {"repeat of an event", R"({"action":{"op":"repeat","count":2,"child":{"op":"event","id":1}}})", 0},
      {"repeat of a zero wait", R"({"action":{"op":"repeat","count":-1,"child":{"op":"wait","duration":0}}})", 0},
      {"repeat of an event and a wait",
       R"({"action":{"op":"repeat","count":-1,"child":{"op":"sequence","children":[{"op":"event","id":1},{"op":"wait","duration":0.01}]}}})",
       1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Loaded l(c.text);
    EXPECT_EQ(l.ok, c.ok);
    // Success must clear the message, so it is checked on both outcomes.
    EXPECT_STREQ(l.err, c.ok ? "" : INVALID);
  }
}

TEST(ActionLoad, EveryEaseNameByNumber) {
  // The position in this list is the number the program must store, so it has to keep the order of
  // the enum and have exactly YNK_EASE_COUNT entries for the loop below.
  static const char *const names[] = {"linear",   "in",         "out",    "inOut",   "elasticOut", "cubicIn",
                                      "cubicOut", "cubicInOut", "backIn", "backOut", "bounceOut",  "sineInOut"};
  for (int i = 0; i < YNK_EASE_COUNT; i++) {
    SCOPED_TRACE(names[i]);
    Loaded l(file(std::string("{\"op\":\"tween\",\"duration\":1,\"ease\":\"") + names[i] + "\",\"values\":{\"x\":1}}"));
    ASSERT_EQ(l.ok, 1);
    EXPECT_EQ(l.program.nodes[l.program.root].ease, i);
  }
}

// A group of n children folds into n - 1 joins, so nodes add up as leaves plus joins. The last row
// has 32 waits and 31 joins, one more wait and the join that adds it: 65. The nested rows test
// depth alone, because a group with a single child adds no node.
TEST(ActionLoad, Limits) {
  static const struct {
    const char *name;
    std::string text;
    int ok;
  } cases[] = {
      {"depth 16", file(nested(16)), 1},
      {"depth 17", file(nested(17)), 0},
      {"32 children", file(group("sequence", 32, wait_node(1))), 1},
      {"33 children", file(group("spawn", 33, wait_node(1))), 0},
      // 32 waits fold into 31 more nodes: 63; a repeat of them makes 64.
      {"64 nodes", file("{\"op\":\"repeat\",\"count\":2,\"child\":" + group("sequence", 32, wait_node(1)) + "}"), 1},
      {"65 nodes", file("{\"op\":\"spawn\",\"children\":[" + group("sequence", 32, wait_node(1)) + "," + wait_node(1) + "]}"), 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Loaded l(c.text);
    EXPECT_EQ(l.ok, c.ok);
  }
  // Picks the 64 node row by its position, so a row inserted above it would change what is checked
  // here.
  Loaded sixty_four(cases[4].text);
  // The program holds exactly the most nodes allowed, so neither the last node nor the root was
  // dropped at the limit.
  EXPECT_EQ(sixty_four.program.node_count, 64);

  // 1..65536 bytes: trailing spaces pad a file to the limit.
  std::string base = file(wait_node(1));
  std::string at_limit = base + std::string(YNK_ACTION_MAX_BYTES - base.size(), ' ');
  EXPECT_EQ(Loaded(at_limit).ok, 1);
  EXPECT_EQ(Loaded(at_limit + " ").ok, 0);
  // Built from a count because a literal would end at the NUL. Within the given length a NUL is
  // text after the root, not an end mark, so the file is refused.
  std::string with_nul = base + std::string(1, '\0');
  EXPECT_EQ(Loaded(with_nul).ok, 0);
}

// Each call leaves out one thing while the others are good, so a refusal can only come from the
// missing one. The buffer is reset to "unset" before each call, or a message from an earlier
// refusal would pass for a new one.
TEST(ActionLoad, RequiredArgumentsAndUntouchedOutput) {
  std::string text = file(wait_node(1));
  YNKActionProgram p;
  char err[256];
  // With no buffer for the message the load fails even though the text is valid.
  EXPECT_EQ(ynk_action_load(text.data(), text.size(), &p, nullptr), 0);
  std::strcpy(err, "unset");
  EXPECT_EQ(ynk_action_load(nullptr, 10, &p, err), 0);
  EXPECT_STREQ(err, INVALID);
  std::strcpy(err, "unset");
  EXPECT_EQ(ynk_action_load(text.data(), text.size(), nullptr, err), 0);
  EXPECT_STREQ(err, INVALID);
  std::strcpy(err, "unset");
  EXPECT_EQ(ynk_action_load(text.data(), 0, &p, err), 0);
  EXPECT_STREQ(err, INVALID);

  // A refusal leaves the program as it was, even when the refusal comes late in the file.
  std::memset(&p, 0xAB, sizeof p);
  // A byte copy of the filled struct; comparing all its bytes afterwards also catches writes to
  // fields no test names.
  YNKActionProgram before;
  std::memcpy(&before, &p, sizeof p);
  // The extra text lands after the finished action, giving a second root member "x". By then all
  // three waits have been read, so a reader that compiled straight into the output would already
  // have changed it.
  std::string late = file(group("sequence", 3, wait_node(1)) + ",\"x\":1");
  EXPECT_EQ(ynk_action_load(late.data(), late.size(), &p, err), 0);
  EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0);
  // The length bounds the text: what follows it is not read.
  std::string longer = text + "garbage";
  // Gives the length of the valid part only; reading on into "garbage" would make this a refusal.
  EXPECT_EQ(ynk_action_load(longer.data(), text.size(), &p, err), 1);
  EXPECT_STREQ(err, "");
}

TEST(ActionLoad, GroupsFoldFromTheLeft) {
  // One child stands for the group.
  Loaded one(file(group("spawn", 1, wait_node(2))));
  ASSERT_EQ(one.ok, 1);
  // No join is made for a single child, so the root is the wait itself, and the group's kind
  // leaves no trace in the program.
  EXPECT_EQ(one.program.node_count, 1);
  EXPECT_EQ(one.program.nodes[one.program.root].kind, YNK_ACTION_WAIT);
  EXPECT_EQ(one.program.nodes[one.program.root].duration, 2);

  // Three children: c0, c1, (c0 c1), c2, ((c0 c1) c2); each join made once its right child is read.
  Loaded seq(file("{\"op\":\"sequence\",\"children\":[" + wait_node(1) + "," + wait_node(2) + "," + wait_node(4) + "]}"));
  ASSERT_EQ(seq.ok, 1);
  const YNKActionProgram &p = seq.program;
  // Three leaves and two joins. Children are stored before the node that joins them, which puts
  // the root last, at 4.
  ASSERT_EQ(p.node_count, 5);
  EXPECT_EQ(p.root, 4);
  EXPECT_EQ(p.nodes[2].kind, YNK_ACTION_SEQUENCE);
  EXPECT_EQ(p.nodes[2].first, 0);
  EXPECT_EQ(p.nodes[2].second, 1);
  // Durations add up along a sequence: 1 + 2 = 3 for the inner join, then 3 + 4 = 7 for the root.
  EXPECT_EQ(p.nodes[2].duration, 3);
  EXPECT_EQ(p.nodes[4].first, 2);
  EXPECT_EQ(p.nodes[4].second, 3);
  EXPECT_EQ(p.nodes[4].duration, 7);
  EXPECT_EQ(p.nodes[3].duration, 4);

  Loaded spawn(file("{\"op\":\"spawn\",\"children\":[" + wait_node(1) + "," + wait_node(5) + "," + wait_node(2) + "]}"));
  ASSERT_EQ(spawn.ok, 1);
  EXPECT_EQ(spawn.program.nodes[spawn.program.root].kind, YNK_ACTION_SPAWN);
  // Children of a spawn run side by side, so the longest one, 5, sets the length instead of the
  // sum of 8.
  EXPECT_EQ(spawn.program.nodes[spawn.program.root].duration, 5);
}

// Loads one program for each form and checks the fields a player of it would read, including the
// defaults for members the file left out.
TEST(ActionLoad, CompiledFields) {
  Loaded r(file(R"({"op":"repeat","count":3,"child":{"op":"sequence","children":[{"op":"event","id":9},)" + wait_node(0.5) + "]}}"));
  ASSERT_EQ(r.ok, 1);
  const YNKActionNode &rep = r.program.nodes[r.program.root];
  EXPECT_EQ(rep.kind, YNK_ACTION_REPEAT);
  EXPECT_EQ(rep.repeat_count, 3);
  // The event takes no time, so one round is 0 + 0.5 and three rounds are 1.5.
  EXPECT_EQ(rep.duration, 1.5);
  EXPECT_EQ(r.program.nodes[rep.first].kind, YNK_ACTION_SEQUENCE);
  // Index 0 is the first leaf in the text: the order is event, wait, sequence, repeat.
  EXPECT_EQ(r.program.nodes[0].kind, YNK_ACTION_EVENT);
  EXPECT_EQ(r.program.nodes[0].event_id, 9);
  EXPECT_EQ(r.program.nodes[0].duration, 0);

  Loaded forever(file("{\"op\":\"repeat\",\"count\":-1,\"child\":" + wait_node(1) + "}"));
  ASSERT_EQ(forever.ok, 1);
  EXPECT_EQ(forever.program.nodes[forever.program.root].repeat_count, -1);
  // Count -1 is kept as it stands and the duration becomes infinite; multiplying the two would
  // have given -1.
  EXPECT_TRUE(std::isinf(forever.program.nodes[forever.program.root].duration));

  // Written out in full because file() can't add the "initial" member.
  Loaded t(R"({"initial":{"alpha":0,"frame":3},"action":{"op":"tween","duration":2,"by":true,"ease":"backOut","values":{"y":-5,"blue":0.5}}})");
  ASSERT_EQ(t.ok, 1);
  // One bit per channel given. The mask is what tells "alpha":0 apart from a channel that is
  // absent, since both leave a zero value.
  EXPECT_EQ(t.program.initial_mask, (1u << YNK_CHANNEL_ALPHA) | (1u << YNK_CHANNEL_FRAME));
  EXPECT_EQ(t.program.initial[YNK_CHANNEL_ALPHA], 0);
  EXPECT_EQ(t.program.initial[YNK_CHANNEL_FRAME], 3);
  const YNKActionNode &tw = t.program.nodes[t.program.root];
  EXPECT_EQ(tw.kind, YNK_ACTION_TWEEN);
  EXPECT_EQ(tw.relative, 1);
  EXPECT_EQ(tw.ease, YNK_EASE_BACK_OUT);
  // The file names no period, so this is the default.
  EXPECT_EQ(tw.period, 0.3);
  EXPECT_EQ(tw.channel_mask, (1u << YNK_CHANNEL_Y) | (1u << YNK_CHANNEL_BLUE));
  EXPECT_EQ(tw.values[YNK_CHANNEL_Y], -5);
  EXPECT_EQ(tw.values[YNK_CHANNEL_BLUE], 0.5);
  EXPECT_EQ(tw.duration, 2);
  // Leaves have no children; -1 marks that, because 0 is a valid node index.
  EXPECT_EQ(tw.first, -1);
  EXPECT_EQ(tw.second, -1);

  Loaded j(file(R"({"op":"jump","duration":1,"by":true,"period":2,"values":{"x":10,"y":-2},"height":30,"jumps":3})"));
  ASSERT_EQ(j.ok, 1);
  const YNKActionNode &jn = j.program.nodes[j.program.root];
  EXPECT_EQ(jn.kind, YNK_ACTION_JUMP);
  EXPECT_EQ(jn.jump_height, 30);
  EXPECT_EQ(jn.jumps, 3);
  // The period is stored even though this action names no ease that would use it.
  EXPECT_EQ(jn.period, 2);
  // Bits 0 and 1, the x and y channels, the only pair a jump accepts.
  EXPECT_EQ(jn.channel_mask, 3u);

  Loaded f(file(R"({"op":"frames","duration":1,"frames":[4,0,7]})"));
  ASSERT_EQ(f.ok, 1);
  const YNKActionNode &fn = f.program.nodes[f.program.root];
  EXPECT_EQ(fn.frame_count, 3);
  // The frame numbers go in file order into the same array that holds channel targets for a tween,
  // so here the index is a position in the list, not a channel.
  EXPECT_EQ(fn.values[0], 4);
  EXPECT_EQ(fn.values[2], 7);
}

// cJSON reads numbers through the process locale's decimal point; the reader must not care.
TEST(ActionLoad, DecimalCommaLocale) {
  // The pointer refers to storage that a later setlocale call may overwrite, so the name is copied
  // into a string before the locale changes.
  const char *old = std::setlocale(LC_NUMERIC, nullptr);
  std::string saved = old ? old : "C";
  // A failed setlocale leaves the locale as it was, so skipping here needs no restore.
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  Loaded l(file(R"({"op":"tween","duration":1.5,"values":{"x":2.25}})"));
  // Put back before the first assertion. The locale belongs to the whole process, and an ASSERT
  // that failed earlier would leave the test with the decimal comma still set for the tests after
  // it.
  std::setlocale(LC_NUMERIC, saved.c_str());
  ASSERT_EQ(l.ok, 1);
  // A parse that stopped at the point would give 1 and 2, so both numbers have a fraction.
  EXPECT_EQ(l.program.nodes[0].duration, 1.5);
  EXPECT_EQ(l.program.nodes[0].values[YNK_CHANNEL_X], 2.25);
}

}  // namespace
