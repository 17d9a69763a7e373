/*
 * Checks a byte-limited UTF-8 text editing model through its C interface: value, caret, selection,
 * an input method's held composition, and the text it displays. Most tests are tables whose rows
 * run on a fresh field: put() loads a starting state, one call is made, and its answer and the
 * resulting state() or view are compared. An edit or caret call answers 1 when it changed
 * something and 0 when it did not. Two offset systems meet here: value offsets count the stored
 * bytes, display offsets count the bytes shown, and the two differ once bullets or a composition
 * are on show.
 */
#include "ui_host/quorl_textfield.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Field states are written as their value with '|' at the caret and '^' at the anchor when it
// differs from the caret: "a^bc|d" holds "abcd" with bytes 1..3 selected, the caret at 3.
struct Field {
  QuorlTextfield *f = nullptr;
  // Capacity 0 asks for the default limit, 4096 bytes, as the first test proves; any other number
  // is the limit in bytes, not characters.
  explicit Field(size_t capacity = 0) : f(quorl_textfield_create(capacity)) {}
  // Runs also when creation failed, because freeing null is allowed.
  ~Field() { quorl_textfield_free(f); }
  // The struct owns its handle, so a copy would free the same field twice.
  Field(const Field &) = delete;
  Field &operator=(const Field &) = delete;
};

// Turns the notation into a live state: "a^bc|d" gives the value "abcd", anchor 1 and caret 3. The
// two marks cannot be escaped, so a value holding '|' or '^' can't be placed this way. The offsets
// found are value offsets but are passed on as display offsets, which is right only while the
// field is not secure; call this before turning bullets on.
void put(QuorlTextfield *f, const char *notation) {
  std::string value;
  // npos means that no '^' was seen; 0 would not do, since an anchor at the very start is a real
  // position.
  size_t caret = 0, anchor = std::string::npos;
  for (const char *p = notation; *p; p++) {
    if (*p == '|') {
      // Marks are not copied into the value, so its size so far is the byte offset of the mark.
      caret = value.size();
    } else if (*p == '^') {
      anchor = value.size();
    } else {
      value += *p;
    }
  }
  if (anchor == std::string::npos) anchor = caret;
  // Set answers 1 for an accepted text even when the value stays the same, as with "|" on a new
  // field. It also ends a held composition, which would make the two caret calls below refuse. A
  // failed assertion here leaves only this helper, not the test that called it.
  ASSERT_EQ(quorl_textfield_set(f, value.c_str()), 1);
  // The order matters: this call puts caret and anchor together at the anchor, then the next moves
  // the caret alone. The other way round, the selection would be dropped.
  quorl_textfield_caret_at(f, static_cast<int32_t>(anchor));
  quorl_textfield_select_to(f, static_cast<int32_t>(caret));
}

// The inverse of put(), built from the value, the ordered selection and the caret. A held
// composition does not appear, because it is not part of the value.
std::string state(const QuorlTextfield *f) {
  std::string value = quorl_textfield_value(f);
  size_t low, high;
  quorl_textfield_selection(f, &low, &high);
  size_t caret = quorl_textfield_caret(f);
  // The selection comes back as low and high with its direction lost, so the anchor is whichever
  // end the caret is not at. For "a|bc^d" the ends are 1 and 3 and the caret is 1, hence anchor 3.
  // With nothing selected all three are equal and no '^' is written.
  size_t anchor = caret == low ? high : low;
  std::string out;
  // Runs one step past the last byte so that a mark at the very end is still written; the check on
  // the last line of the body keeps that step from reading a character.
  for (size_t i = 0; i <= value.size(); i++) {
    if (i == anchor && anchor != caret) out += '^';
    if (i == caret) out += '|';
    if (i < value.size()) out += value[i];
  }
  return out;
}

// A copy of what the field displays, in the order the tables list it: text, caret, composition
// start and end, selection start and end. All five numbers are byte offsets into the displayed
// text. The text is copied into a string so that it outlives the next view of the same field.
struct View {
  std::string text;
  int32_t caret, comp_start, comp_end, sel_start, sel_end;
};

View view_of(QuorlTextfield *f) {
  QuorlTextfieldView v;
  quorl_textfield_view(f, &v);
  return {v.text, v.view.caret, v.view.composing_start, v.view.composing_end, v.view.selection_start,
          v.view.selection_end};
}

// Uses expectations that do not stop, so one run reports each part that differs.
void expect_view(QuorlTextfield *f, const View &want) {
  View got = view_of(f);
  EXPECT_EQ(got.text, want.text);
  EXPECT_EQ(got.caret, want.caret);
  EXPECT_EQ(got.comp_start, want.comp_start);
  EXPECT_EQ(got.comp_end, want.comp_end);
  EXPECT_EQ(got.sel_start, want.sel_start);
  EXPECT_EQ(got.sel_end, want.sel_end);
}

// Each bullet takes three bytes of displayed text, which is why the secure tables count in steps
// of 3.
std::string bullets(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; i++) s += QUORL_TEXTFIELD_BULLET;
  return s;
}

// Besides the starting state, this pins the difference between the two ways in: set refuses a text
// that is too long as a whole, while commit inserts what fits and answers 0 only when nothing
// does.
TEST(TextfieldCreate, DefaultCapacityIs4096Bytes) {
  Field field;
  ASSERT_NE(field.f, nullptr);
  EXPECT_STREQ(quorl_textfield_value(field.f), "");
  EXPECT_EQ(quorl_textfield_caret(field.f), 0u);
  EXPECT_EQ(quorl_textfield_composing(field.f), 0);
  EXPECT_EQ(quorl_textfield_secure(field.f), 0);
  EXPECT_EQ(quorl_textfield_multiline(field.f), 0);
  std::string exact(4096, 'x');
  EXPECT_EQ(quorl_textfield_set(field.f, exact.c_str()), 1);
  EXPECT_EQ(quorl_textfield_caret(field.f), 4096u);
  // 4097 bytes, one over the limit; the old value must survive the refusal.
  EXPECT_EQ(quorl_textfield_set(field.f, (exact + "y").c_str()), 0);
  EXPECT_EQ(quorl_textfield_value(field.f), exact);
  EXPECT_EQ(quorl_textfield_commit(field.f, "z", 1), 0);  // full: nothing fits
  EXPECT_EQ(quorl_textfield_value(field.f), exact);
}

// Adding anything to SIZE_MAX wraps round to a small number, so creation has to answer null
// instead of handing back a field with too little memory.
TEST(TextfieldCreate, ImpossibleCapacityFails) {
  EXPECT_EQ(quorl_textfield_create(SIZE_MAX), nullptr);
}

TEST(TextfieldNull, EveryCallAnswersNothing) {
  // The output starts with text and nonzero numbers, so the empty view checked below must have
  // been written by the call and cannot be left over.
  QuorlTextfieldView v = {"stale", {9, 9, 9, 9, 9}};
  // Nonzero for the same reason: the selection call must clear both even though it answers 0.
  size_t start = 7, end = 7;
  quorl_textfield_free(nullptr);
  quorl_textfield_set_secure(nullptr, 1);
  quorl_textfield_set_multiline(nullptr, 1);
  EXPECT_EQ(quorl_textfield_secure(nullptr), 0);
  EXPECT_EQ(quorl_textfield_multiline(nullptr), 0);
  EXPECT_STREQ(quorl_textfield_value(nullptr), "");
  EXPECT_EQ(quorl_textfield_caret(nullptr), 0u);
  EXPECT_EQ(quorl_textfield_composing(nullptr), 0);
  EXPECT_EQ(quorl_textfield_selection(nullptr, &start, &end), 0);
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 0u);
  EXPECT_EQ(quorl_textfield_set(nullptr, "a"), 0);
  EXPECT_EQ(quorl_textfield_commit(nullptr, "a", 1), 0);
  EXPECT_EQ(quorl_textfield_compose(nullptr, "a", 1, -1), 0);
  EXPECT_EQ(quorl_textfield_command(nullptr, "select.all"), 0);
  EXPECT_EQ(quorl_textfield_caret_at(nullptr, 0), 0);
  EXPECT_EQ(quorl_textfield_select_to(nullptr, 0), 0);
  quorl_textfield_view(nullptr, &v);
  EXPECT_STREQ(v.text, "");
  EXPECT_EQ(v.view.caret, 0);
  EXPECT_EQ(v.view.selection_end, 0);
  // No output to write to either; the test passes here by returning.
  quorl_textfield_view(nullptr, nullptr);
}

TEST(TextfieldNull, NullTextsAndNames) {
  Field field;
  put(field.f, "ab|");
  EXPECT_EQ(quorl_textfield_set(field.f, nullptr), 0);
  // Null with a length is refused, whereas null with length 0 counts as the empty text. Both
  // answer 0 here, since the empty text has no selection to remove and no composition to end.
  EXPECT_EQ(quorl_textfield_commit(field.f, nullptr, 2), 0);
  EXPECT_EQ(quorl_textfield_commit(field.f, nullptr, 0), 0);  // the empty text: nothing to change
  EXPECT_EQ(quorl_textfield_compose(field.f, nullptr, 2, 0), 0);
  EXPECT_EQ(quorl_textfield_compose(field.f, nullptr, 0, 0), 0);  // no composition to end
  EXPECT_EQ(quorl_textfield_command(field.f, nullptr), 0);
  EXPECT_EQ(state(field.f), "ab|");
}

// Strict UTF-8, applied alike by set, commit and compose.
TEST(TextfieldUtf8, SetCommitAndComposeShareTheCheck) {
  // Rows hold std::string because the last one contains a NUL, which needs an explicit length of
  // 3. Valid rows sit at the edges of each encoded length and on both sides of the surrogates; the
  // refused ones lie just beyond those edges, are cut short, or carry a wrong byte.
  static const struct {
    const char *name;
    std::string bytes;
    bool valid;
  } cases[] = {
      {"ascii", "az~", true},
      {"two bytes", "\xC3\xA9", true},
      {"three bytes", "\xE2\x82\xAC", true},
      {"four bytes", "\xF0\x9F\x98\x80", true},
      {"lowest three-byte", "\xE0\xA0\x80", true},
      {"before surrogates", "\xED\x9F\xBF", true},
      {"after surrogates", "\xEE\x80\x80", true},
      {"highest code point", "\xF4\x8F\xBF\xBF", true},
      {"overlong pair C0 80", "\xC0\x80", false},
      {"overlong pair C1", "\xC1\xBF", false},
      {"overlong three-byte", "\xE0\x9F\xBF", false},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", false},
      {"surrogate D800", "\xED\xA0\x80", false},
      {"surrogate DFFF", "\xED\xBF\xBF", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"lead F5", "\xF5\x80\x80\x80", false},
      {"byte FF", "a\xFF", false},
      {"lone continuation", "\x80", false},
      {"cut two-byte", "a\xC3", false},
      {"cut three-byte", "\xE2\x82", false},
      {"cut four-byte", "\xF0\x9F\x98", false},
      {"bad continuation", "\xC3(", false},
      {"NUL inside", std::string("a\0b", 3), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Set takes a C string and would see only "a" of the row with the NUL, which is valid, so that
    // row goes to the two calls that take a length.
    if (c.bytes.find('\0') == std::string::npos) {
      Field field;
      put(field.f, "keep|");
      EXPECT_EQ(quorl_textfield_set(field.f, c.bytes.c_str()), c.valid ? 1 : 0);
      // A refusal is total: none of the leading valid bytes get in, so "a" followed by FF still
      // leaves "keep".
      EXPECT_EQ(quorl_textfield_value(field.f), c.valid ? c.bytes : std::string("keep"));
    }
    {
      Field field;
      // The caret in the middle shows that accepted bytes go in at the caret, which then stands
      // behind them, and that a refusal moves nothing.
      put(field.f, "ke|ep");
      EXPECT_EQ(quorl_textfield_commit(field.f, c.bytes.data(), c.bytes.size()), c.valid ? 1 : 0);
      EXPECT_EQ(state(field.f), c.valid ? "ke" + c.bytes + "|ep" : std::string("ke|ep"));
    }
    {
      Field field;
      // Starts with "ee" selected, because starting a composition takes the selected bytes out of
      // the value at once. The text must therefore be checked before the selection is removed.
      put(field.f, "k^ee|p");
      EXPECT_EQ(quorl_textfield_compose(field.f, c.bytes.data(), c.bytes.size(), -1), c.valid ? 1 : 0);
      EXPECT_EQ(quorl_textfield_composing(field.f), c.valid ? 1 : 0);
      EXPECT_EQ(state(field.f), c.valid ? "k|p" : "k^ee|p");  // a refused text keeps the selection
    }
  }
}

// A commit removes the selection, turns each CR LF, CR or LF into one break (a space, or '\n' in
// an area), cuts to the room left at a character boundary and inserts. Folding comes before
// cutting: with 3 bytes of room "a\r\nbc" becomes "a bc" and then "a b", where cutting first would
// have left "a ". The room counts the bytes the selection frees: capacity 4 and "ab^cd|" leave 2,
// so "xyz" goes in as "xy".
TEST(TextfieldCommit, FoldsLineBreaksAndCutsToTheRoom) {
  static const struct {
    const char *name;
    const char *before;
    bool multiline;
    size_t capacity;
    std::string text;
    const char *after;
    // 1 when the value changed, even if the text was cut or was empty and only removed the
    // selection; 0 when nothing happened.
    int result;
  } cases[] = {
      {"breaks in one line", "|", false, 0, "a\r\nb\rc\n", "a b c |", 1},
      {"breaks in an area", "|", true, 0, "a\r\nb\rc\n", "a\nb\nc\n|", 1},
      {"lone CR at the end", "x|", true, 0, "\r", "x\n|", 1},
      {"CR then CR LF", "|", false, 0, "\r\r\n", "  |", 1},
      {"LF then CR are two", "|", true, 0, "\n\r", "\n\n|", 1},
      {"at the start", "|ab", false, 0, "xy", "xy|ab", 1},
      {"in the middle", "a|b", false, 0, "\xE2\x82\xAC", "a\xE2\x82\xAC|b", 1},
      {"at the end", "ab|", false, 0, "xy", "abxy|", 1},
      {"replaces the selection", "a^bc|d", false, 0, "X", "aX|d", 1},
      {"replaces a backward selection", "a|bc^d", false, 0, "XYZ", "aXYZ|d", 1},
      {"empty text, nothing selected", "ab|", false, 0, "", "ab|", 0},
      {"empty text removes the selection", "a^bcd|", false, 0, "", "a|", 1},
      {"four two-byte characters into 5 bytes", "|", false, 5, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
       "\xC3\xA9\xC3\xA9|", 1},
      {"three-byte character into 2 bytes", "abcd|", false, 6, "\xE2\x82\xAC", "abcd|", 0},
      {"no room", "abcd|", false, 4, "x", "abcd|", 0},
      {"no room but a selection", "ab^cd|", false, 4, "xyz", "abxy|", 1},
      {"cut after folding", "|", false, 3, "a\r\nbc", "a b|", 1},
      {"cut in the middle", "a|d", false, 4, "bcXYZ", "abc|d", 1},
      {"exactly the room", "ab|", false, 4, "cd", "abcd|", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Field field(c.capacity);
    // The mode must be set before the commit, since it decides what a line break turns into.
    quorl_textfield_set_multiline(field.f, c.multiline);
    put(field.f, c.before);
    EXPECT_EQ(quorl_textfield_commit(field.f, c.text.data(), c.text.size()), c.result);
    EXPECT_EQ(state(field.f), c.after);
  }
}

// Each command at the text's start, middle and end, over one-, two- and three-byte characters.
TEST(TextfieldCommand, EveryCommand) {
  // The rows fix these rules. A left or right move with a selection only collapses it to that
  // side, so "a^bc|d" goes to 1 or 3. A select command moves the caret and leaves the anchor.
  // Start and end stop at the caret's own line in an area. Up and down act as start and end in a
  // single line but answer 0 in an area. Line commands insert only in an area.
  static const struct {
    const char *command;
    const char *before;
    bool multiline;
    const char *after;
    // 0 covers both a command that has nothing to do, such as a left move at the start, and a name
    // the field does not handle, such as "focus.next".
    int result;
  } cases[] = {
      {"move.left", "|ab", false, "|ab", 0},
      {"move.left", "a|b", false, "|ab", 1},
      {"move.left", "ab|", false, "a|b", 1},
      {"move.left", "a\xC3\xA9|", false, "a|\xC3\xA9", 1},
      {"move.left", "a\xE2\x82\xAC|b", false, "a|\xE2\x82\xAC" "b", 1},
      {"move.left", "a^bc|d", false, "a|bcd", 1},
      {"move.left", "a|bc^d", false, "a|bcd", 1},
      {"move.right", "|ab", false, "a|b", 1},
      {"move.right", "a|b", false, "ab|", 1},
      {"move.right", "ab|", false, "ab|", 0},
      {"move.right", "|\xE2\x82\xAC" "b", false, "\xE2\x82\xAC|b", 1},
      {"move.right", "a|bc^d", false, "abc|d", 1},
      {"move.right", "a^bc|d", false, "abc|d", 1},
      {"move.start", "|abc", false, "|abc", 0},
      {"move.start", "ab|c", false, "|abc", 1},
      {"move.start", "a^bc|d", false, "|abcd", 1},
      {"move.end", "a|bc", false, "abc|", 1},
      {"move.end", "abc|", false, "abc|", 0},
      {"move.end", "a|bc^d", false, "abcd|", 1},
      {"move.up", "ab|c", false, "|abc", 1},
      {"move.down", "a|bc", false, "abc|", 1},
      {"move.up", "ab\nc|d", true, "ab\nc|d", 0},
      {"move.down", "a|b\ncd", true, "a|b\ncd", 0},
      {"move.start", "|ab\ncd", true, "|ab\ncd", 0},
      {"move.start", "a|b\ncd", true, "|ab\ncd", 1},
      {"move.start", "ab\n|cd", true, "ab\n|cd", 0},
      {"move.start", "ab\ncd|", true, "ab\n|cd", 1},
      {"move.end", "a|b\ncd", true, "ab|\ncd", 1},
      {"move.end", "ab|\ncd", true, "ab|\ncd", 0},
      {"move.end", "ab\n|cd", true, "ab\ncd|", 1},
      {"move.left", "ab\n|cd", true, "ab|\ncd", 1},
      {"move.sideways", "a|b", false, "a|b", 0},
      {"move.", "a|b", false, "a|b", 0},
      {"select.left", "|ab", false, "|ab", 0},
      {"select.left", "a|b", false, "|a^b", 1},
      {"select.left", "ab\xC3\xA9|", false, "ab|\xC3\xA9^", 1},
      {"select.left", "^abc|", false, "^ab|c", 1},
      {"select.right", "|\xE2\x82\xAC" "b", false, "^\xE2\x82\xAC|b", 1},
      {"select.right", "a|b", false, "a^b|", 1},
      {"select.right", "ab|", false, "ab|", 0},
      {"select.right", "a|bc^d", false, "ab|c^d", 1},
      {"select.start", "ab|c", false, "|ab^c", 1},
      {"select.start", "|abc", false, "|abc", 0},
      {"select.end", "a|bc", false, "a^bc|", 1},
      {"select.end", "ab\n|cd\nef", true, "ab\n^cd|\nef", 1},
      {"select.start", "ab\ncd|", true, "ab\n|cd^", 1},
      {"select.up", "ab|c", false, "|ab^c", 1},
      {"select.down", "a|bc", false, "a^bc|", 1},
      {"select.up", "ab\nc|d", true, "ab\nc|d", 0},
      {"select.down", "a|b\ncd", true, "a|b\ncd", 0},
      {"select.", "a|b", false, "a|b", 0},
      {"select.all", "a|bc", false, "^abc|", 1},
      {"select.all", "^abc|", false, "^abc|", 0},
      {"select.all", "|", false, "|", 0},
      {"select.all", "ab\n|cd", true, "^ab\ncd|", 1},
      {"delete.backward", "|ab", false, "|ab", 0},
      {"delete.backward", "a|b", false, "|b", 1},
      {"delete.backward", "ab|", false, "a|", 1},
      {"delete.backward", "a\xE2\x82\xAC|", false, "a|", 1},
      {"delete.backward", "\xF0\x9F\x98\x80|x", false, "|x", 1},
      {"delete.backward", "a^bc|d", false, "a|d", 1},
      {"delete.backward", "a|bc^d", false, "a|d", 1},
      {"delete.backward", "ab\n|cd", true, "ab|cd", 1},
      {"delete.forward", "|ab", false, "|b", 1},
      {"delete.forward", "a|\xE2\x82\xAC" "b", false, "a|b", 1},
      {"delete.forward", "ab|", false, "ab|", 0},
      {"delete.forward", "a^bc|d", false, "a|d", 1},
      {"delete.forward", "^abcd|", false, "|", 1},
      {"commit.line", "ab|", false, "ab|", 0},
      {"insert.line", "a|b", false, "a|b", 0},
      {"commit.line", "|ab", true, "\n|ab", 1},
      {"commit.line", "a|b", true, "a\n|b", 1},
      {"insert.line", "ab|", true, "ab\n|", 1},
      {"insert.line", "a^bc|d", true, "a\n|d", 1},
      {"focus.next", "a|b", false, "a|b", 0},
      {"focus.dismiss", "a|b", false, "a|b", 0},
      {"", "a|b", false, "a|b", 0},
      {"delete", "a|b", false, "a|b", 0},
  };
  for (const auto &c : cases) {
    // Many rows share a command, so the failure message names the command, the starting state and
    // the mode together.
    SCOPED_TRACE(std::string(c.command) + " on \"" + c.before + "\"" + (c.multiline ? " (area)" : ""));
    Field field;
    // Goes first so that rows with '\n' in their starting state are loaded into an area.
    quorl_textfield_set_multiline(field.f, c.multiline);
    put(field.f, c.before);
    EXPECT_EQ(quorl_textfield_command(field.f, c.command), c.result);
    EXPECT_EQ(state(field.f), c.after);
  }
}

// A line break costs one byte like any other character. The full field refuses it, but with "b"
// selected that byte is freed first and the break takes its place.
TEST(TextfieldCommand, CommitLineStopsAtTheCapacity) {
  Field field(2);
  quorl_textfield_set_multiline(field.f, 1);
  put(field.f, "ab|");
  EXPECT_EQ(quorl_textfield_command(field.f, "commit.line"), 0);
  EXPECT_EQ(state(field.f), "ab|");
  put(field.f, "a^b|");
  EXPECT_EQ(quorl_textfield_command(field.f, "insert.line"), 1);
  EXPECT_EQ(state(field.f), "a\n|");
}

// An offset is clamped to the text and then rounded down to the start of the character it falls
// in. In "a\xE2\x82\xACb" the middle character covers bytes 1 to 3, so offset 3 lands on 1.
TEST(TextfieldCaret, DisplayOffsetsMapToCharacterStarts) {
  static const struct {
    const char *name;
    const char *before;
    // True goes through the call that keeps the anchor, false through the one that drops the
    // selection.
    bool extend;
    int32_t offset;
    const char *after;
    // Dropping a selection counts as a change even when the caret stays: "a^b|" with offset 2
    // answers 1, while "a|b" with offset 1 answers 0.
    int result;
  } cases[] = {
      {"to the start", "ab|", false, 0, "|ab", 1},
      {"same place", "a|b", false, 1, "a|b", 0},
      {"drops the selection in place", "a^b|", false, 2, "ab|", 1},
      {"inside a character", "a\xE2\x82\xAC" "b|", false, 3, "a|\xE2\x82\xAC" "b", 1},
      {"past the end", "|ab", false, 99, "ab|", 1},
      {"negative", "ab|", false, -4, "|ab", 1},
      {"extend", "a|bc", true, 3, "a^bc|", 1},
      {"extend back past the anchor", "a^bc|", true, 0, "|a^bc", 1},
      {"extend to the caret", "a^bc|", true, 3, "a^bc|", 0},
      {"extend inside a character", "|\xC3\xA9x", true, 1, "|\xC3\xA9x", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Field field;
    put(field.f, c.before);
    EXPECT_EQ(c.extend ? quorl_textfield_select_to(field.f, c.offset) : quorl_textfield_caret_at(field.f, c.offset),
              c.result);
    EXPECT_EQ(state(field.f), c.after);
  }
}

TEST(TextfieldView, PlainTextShowsCaretAndSelection) {
  Field field;
  put(field.f, "a^b\xC3\xA9|c");
  // The two-byte character covers bytes 2 and 3, so the caret is at 4 and the selection runs from
  // 1 to 4. With no composition held, both composition offsets equal the caret.
  expect_view(field.f, {"ab\xC3\xA9" "c", 4, 4, 4, 1, 4});
  put(field.f, "");
  expect_view(field.f, {"", 0, 0, 0, 0, 0});
}

// A view's text is checked before the next view is taken and not read afterwards, because a later
// view of the same field replaces it. Copy the text, as view_of() does, to keep it longer.
TEST(TextfieldView, EachViewReplacesTheLast) {
  Field field;
  put(field.f, "one|");
  QuorlTextfieldView first;
  quorl_textfield_view(field.f, &first);
  EXPECT_STREQ(first.text, "one");
  put(field.f, "two|");
  QuorlTextfieldView second;
  quorl_textfield_view(field.f, &second);
  EXPECT_STREQ(second.text, "two");
  EXPECT_STREQ(quorl_textfield_value(field.f), "two");
}

// The composition is shown at the caret but kept out of the value. For "a|b" with "xy" and caret
// 1, the view is "axyb" with the composition at 1 to 3 and the caret at 1 + 1 = 2, while the value
// stays "ab". The displayed selection is empty and sits where the composition begins.
TEST(TextfieldCompose, ShownAtTheCaretApartFromTheValue) {
  static const struct {
    const char *name;
    const char *before;
    std::string text;
    // A byte offset within the composition. Negative, too large, or inside a character all mean
    // its end: offset 4 of two three-byte characters gives 6, not 3, unlike the rounding down used
    // when placing the caret.
    int32_t caret;
    const char *value_after;  // the value, with the caret where the composition sits
    View view;
  } cases[] = {
      {"caret inside", "a|b", "xy", 1, "a|b", {"axyb", 2, 1, 3, 1, 1}},
      {"caret at its length", "a|b", "xy", 2, "a|b", {"axyb", 3, 1, 3, 1, 1}},
      {"caret past its end", "a|b", "xy", 7, "a|b", {"axyb", 3, 1, 3, 1, 1}},
      {"no caret", "a|b", "xy", -1, "a|b", {"axyb", 3, 1, 3, 1, 1}},
      {"caret at its start", "a|b", "xy", 0, "a|b", {"axyb", 1, 1, 3, 1, 1}},
      {"caret inside a character", "|", "\xE3\x81\x8B\xE3\x81\x8D", 4, "|", {"\xE3\x81\x8B\xE3\x81\x8D", 6, 0, 6, 0, 0}},
      {"caret between characters", "|", "\xE3\x81\x8B\xE3\x81\x8D", 3, "|", {"\xE3\x81\x8B\xE3\x81\x8D", 3, 0, 6, 0, 0}},
      {"replaces the selection", "a^bc|d", "X", -1, "a|d", {"aXd", 2, 1, 2, 1, 1}},
      {"replaces a backward selection", "a|bc^d", "XY", 1, "a|d", {"aXYd", 2, 1, 3, 1, 1}},
      {"at the end", "ab|", "\xC3\xA9", -1, "ab|", {"ab\xC3\xA9", 4, 2, 4, 2, 2}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Field field;
    put(field.f, c.before);
    EXPECT_EQ(quorl_textfield_compose(field.f, c.text.data(), c.text.size(), c.caret), 1);
    EXPECT_EQ(quorl_textfield_composing(field.f), 1);
    EXPECT_EQ(state(field.f), c.value_after);
    expect_view(field.f, c.view);
  }
}

// Walks one field through each way a composition can end, so every block starts from the state the
// one before it left.
TEST(TextfieldCompose, ReplacedAndEndedByComposeCommitAndSet) {
  Field field;
  put(field.f, "a|b");
  EXPECT_EQ(quorl_textfield_compose(field.f, "xy", 2, -1), 1);
  EXPECT_EQ(quorl_textfield_compose(field.f, "z", 1, 0), 1);  // the whole marked text replaces the last
  expect_view(field.f, {"azb", 1, 1, 2, 1, 1});
  // An empty composition ends the held one, which is a change; the same call again finds nothing
  // held and answers 0.
  EXPECT_EQ(quorl_textfield_compose(field.f, "", 0, -1), 1);
  EXPECT_EQ(quorl_textfield_composing(field.f), 0);
  EXPECT_EQ(quorl_textfield_compose(field.f, "", 0, -1), 0);  // nothing held any more
  expect_view(field.f, {"ab", 1, 1, 1, 1, 1});

  EXPECT_EQ(quorl_textfield_compose(field.f, "xy", 2, -1), 1);
  EXPECT_EQ(quorl_textfield_commit(field.f, "", 0), 1);  // ending the composition is a change
  EXPECT_EQ(state(field.f), "a|b");
  EXPECT_EQ(quorl_textfield_composing(field.f), 0);

  EXPECT_EQ(quorl_textfield_compose(field.f, "xy", 2, -1), 1);
  // The value must be free of "xy" here: a commit throws the held text away and inserts its own at
  // the same place.
  EXPECT_EQ(quorl_textfield_commit(field.f, "XY", 2), 1);  // the final text goes in, not the marked
  EXPECT_EQ(state(field.f), "aXY|b");

  EXPECT_EQ(quorl_textfield_compose(field.f, "xy", 2, -1), 1);
  // Set drops the composition along with the value, so the view shows "new" alone.
  EXPECT_EQ(quorl_textfield_set(field.f, "new"), 1);
  EXPECT_EQ(quorl_textfield_composing(field.f), 0);
  expect_view(field.f, {"new", 3, 3, 3, 3, 3});
}

// A composition is held to the room its commit would have, cut at a character boundary; a caret
// past the cut sits at its end.
TEST(TextfieldCompose, HeldToTheRoomLeft) {
  // The room is the capacity minus the value once the selection is out. Capacity 6 with "abcd"
  // leaves 2, so "xyz" is held as "xy"; a caret of 3 then falls past the cut and shows at 2 + 2 =
  // 4.
  static const struct {
    const char *name;
    size_t capacity;
    const char *before;
    std::string text;
    int32_t caret;
    // Also the expected composing state: when not even one character fits, the call answers 0 and
    // nothing is held.
    int result;
    View view;
  } cases[] = {
      {"cut to two bytes", 6, "ab|cd", "xyz", 1, 1, {"abxycd", 3, 2, 4, 2, 2}},
      {"caret past the cut", 6, "ab|cd", "xyz", 3, 1, {"abxycd", 4, 2, 4, 2, 2}},
      {"cut before a character", 5, "ab|", "\xC3\xA9\xC3\xA9", -1, 1, {"ab\xC3\xA9", 4, 2, 4, 2, 2}},
      {"the selection makes room", 4, "a^bc|d", "XYZ", -1, 1, {"aXYd", 3, 1, 3, 1, 1}},
      {"fits exactly", 4, "ab|", "xy", 0, 1, {"abxy", 2, 2, 4, 2, 2}},
      {"no room", 2, "ab|", "x", -1, 0, {"ab", 2, 2, 2, 2, 2}},
      {"no room for the character", 3, "ab|", "\xC3\xA9", -1, 0, {"ab", 2, 2, 2, 2, 2}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Field field(c.capacity);
    put(field.f, c.before);
    EXPECT_EQ(quorl_textfield_compose(field.f, c.text.data(), c.text.size(), c.caret), c.result);
    EXPECT_EQ(quorl_textfield_composing(field.f), c.result);
    expect_view(field.f, c.view);
  }
  // A held composition that no longer fits ends, and ending it is a change.
  Field field(3);
  put(field.f, "ab|");
  ASSERT_EQ(quorl_textfield_compose(field.f, "x", 1, -1), 1);
  // Fills the third and last byte with "abx", so the two compositions that follow have no room and
  // no earlier one to end; both answer 0.
  ASSERT_EQ(quorl_textfield_commit(field.f, "x", 1), 1);
  ASSERT_EQ(quorl_textfield_compose(field.f, "y", 1, -1), 0);
  ASSERT_EQ(quorl_textfield_compose(field.f, "x", 1, -1), 0);
  EXPECT_EQ(state(field.f), "abx|");
}

TEST(TextfieldCompose, EditingIsRefusedWhileComposing) {
  // Each of these would change "ab|cd" if nothing were being composed, so an answer of 0 shows a
  // refusal and not a command with nothing to do.
  static const char *const commands[] = {"move.left", "move.start", "select.all", "select.left", "delete.backward",
                                         "delete.forward"};
  Field field;
  // In an area the line command would otherwise insert a break, so its refusal below is also due
  // to the composition.
  quorl_textfield_set_multiline(field.f, 1);
  put(field.f, "ab|cd");
  ASSERT_EQ(quorl_textfield_compose(field.f, "x", 1, -1), 1);
  for (const char *command : commands) {
    SCOPED_TRACE(command);
    EXPECT_EQ(quorl_textfield_command(field.f, command), 0);
  }
  EXPECT_EQ(quorl_textfield_command(field.f, "commit.line"), 0);
  EXPECT_EQ(quorl_textfield_caret_at(field.f, 0), 0);
  EXPECT_EQ(quorl_textfield_select_to(field.f, 0), 0);
  EXPECT_EQ(state(field.f), "ab|cd");
  // The held text is still on show at 2 to 3 with the caret behind it, so the refused calls
  // disturbed neither value nor composition.
  expect_view(field.f, {"abxcd", 3, 2, 3, 2, 2});
}

// Offsets in the view count three bytes per character, whatever the character's own length. In the
// row that composes a two-byte letter and "x" after "a", the caret at byte 2 is one character in,
// so it shows at 3 + 3 = 6 and the composition covers 3 to 9.
TEST(TextfieldSecure, BulletsPerCharacter) {
  static const struct {
    const char *name;
    const char *before;
    std::string compose;  // empty: none
    int32_t compose_caret;
    View view;
  } cases[] = {
      {"two letters", "ab|", "", -1, {bullets(2), 6, 6, 6, 6, 6}},
      {"multi-byte characters", "a\xE2\x82\xAC|\xF0\x9F\x98\x80", "", -1, {bullets(3), 6, 6, 6, 6, 6}},
      {"selection", "a^\xE2\x82\xAC" "b|", "", -1, {bullets(3), 9, 9, 9, 3, 9}},
      {"backward selection", "|a\xE2\x82\xAC^b", "", -1, {bullets(3), 0, 0, 0, 0, 6}},
      {"composition", "a|b", "\xC3\xA9x", 2, {bullets(4), 6, 3, 9, 3, 3}},
      {"composition, caret at its end", "a|b", "\xC3\xA9x", -1, {bullets(4), 9, 3, 9, 3, 3}},
      {"empty", "|", "", -1, {"", 0, 0, 0, 0, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Field field;
    put(field.f, c.before);  // placed by value offsets, before bullets are shown
    quorl_textfield_set_secure(field.f, 1);
    if (!c.compose.empty()) {
      ASSERT_EQ(quorl_textfield_compose(field.f, c.compose.data(), c.compose.size(), c.compose_caret), 1);
    }
    expect_view(field.f, c.view);
  }
}

// A display offset is divided by 3 to find the character, whose start in the value becomes the
// caret. Offset 8 falls in the third bullet, and the third character starts at byte 4. Offsets
// outside the text are clamped to its ends.
TEST(TextfieldSecure, DisplayOffsetsCountBullets) {
  static const struct {
    int32_t offset;
    size_t caret;
  } cases[] = {{0, 0}, {2, 0}, {3, 1}, {4, 1}, {6, 4}, {8, 4}, {9, 5}, {12, 5}, {1000, 5}, {-3, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.offset);
    Field field;
    put(field.f, "a\xE2\x82\xAC" "b|");  // bytes 0, 1..3, 4; end 5
    quorl_textfield_set_secure(field.f, 1);
    // The answer is not checked, because it varies: the caret starts at 5, so rows that end at 5
    // do not move it.
    quorl_textfield_caret_at(field.f, c.offset);
    EXPECT_EQ(quorl_textfield_caret(field.f), c.caret);
  }
  Field field;
  put(field.f, "ab|");
  quorl_textfield_set_secure(field.f, 1);
  // Offset 4 lies inside the second bullet and gives byte 1; offset 6 is the end of both bullets
  // and gives byte 2. That selects "b" alone.
  EXPECT_EQ(quorl_textfield_caret_at(field.f, 4), 1);
  EXPECT_EQ(quorl_textfield_select_to(field.f, 6), 1);
  EXPECT_EQ(state(field.f), "a^b|");
}

// Multiline wins: turning it on clears secure, and turning secure on while it is set has no
// effect. The order of the calls is what is tested, so they share one field.
TEST(TextfieldFlags, SecureAndMultilineExcludeEachOther) {
  Field field;
  quorl_textfield_set_secure(field.f, 1);
  EXPECT_EQ(quorl_textfield_secure(field.f), 1);
  quorl_textfield_set_multiline(field.f, 1);
  EXPECT_EQ(quorl_textfield_multiline(field.f), 1);
  EXPECT_EQ(quorl_textfield_secure(field.f), 0);
  quorl_textfield_set_secure(field.f, 1);
  EXPECT_EQ(quorl_textfield_secure(field.f), 0);
  quorl_textfield_set_multiline(field.f, 0);
  EXPECT_EQ(quorl_textfield_multiline(field.f), 0);
  EXPECT_EQ(quorl_textfield_secure(field.f), 0);  // clearing multiline does not bring secure back
  quorl_textfield_set_secure(field.f, 1);
  EXPECT_EQ(quorl_textfield_secure(field.f), 1);
  quorl_textfield_set_secure(field.f, 0);
  EXPECT_EQ(quorl_textfield_secure(field.f), 0);
}

// The limit of 8 is in bytes: the three characters set first take 5, the nine digits are refused,
// and the empty text is accepted as a value.
TEST(TextfieldSet, PutsTheCaretAtTheEnd) {
  Field field(8);
  put(field.f, "a^bc|d");
  EXPECT_EQ(quorl_textfield_set(field.f, "\xC3\xA9t\xC3\xA9"), 1);
  EXPECT_EQ(state(field.f), "\xC3\xA9t\xC3\xA9|");
  EXPECT_EQ(quorl_textfield_set(field.f, "123456789"), 0);
  EXPECT_EQ(quorl_textfield_set(field.f, ""), 1);
  EXPECT_EQ(state(field.f), "|");
}

}  // namespace
