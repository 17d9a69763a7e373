// Line letters: the one-line check's bounds and refusals, and letter numbering with marks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/ynk_text_metrics.h"

namespace {

// The count is in copies, not bytes: 256 copies of a three-byte character make 768 bytes.
std::string repeat(const std::string &s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

// The limit is 256 UTF-16 units, not bytes or letters. A character above U+FFFF takes two units,
// so 128 of them fill the line exactly and 129 come to 258 and are refused.
TEST(LineLetters, Bounds) {
  const struct {
    const char *name;
    std::string text;
    int ok;
  } cases[] = {
      {"256 three-byte characters", repeat("\xe4\xb8\xad", 256), 1},
      {"257 ASCII characters", std::string(257, 'a'), 0},
      {"256 ASCII characters", std::string(256, 'a'), 1},
      {"128 characters above U+FFFF", repeat("\xf0\x9f\x98\x80", 128), 1},
      {"129 characters above U+FFFF", repeat("\xf0\x9f\x98\x80", 129), 0},
      {"a letter and 255 marks (256 units)", std::string("a").append(repeat("\xcc\x81", 255)), 1},
      {"empty", "", 0},
      {"line feed", "a\nb", 0},
      {"carriage return", "a\rb", 0},
      {"vertical tab", "a\x0b", 0},
      {"next line U+0085", "a\xc2\x85", 0},
      {"line separator", "a\xe2\x80\xa8", 0},
      {"paragraph separator", "a\xe2\x80\xa9", 0},
      {"tab", "a\tb", 1},
      {"lone continuation byte", "\x80", 0},
      {"truncated sequence", "a\xe4\xb8", 0},
      {"overlong slash", "\xc0\xaf", 0},
      {"overlong three bytes", "\xe0\x80\xaf", 0},
      {"surrogate", "\xed\xa0\x80", 0},
      {"above U+10FFFF", "\xf4\x90\x80\x80", 0},
      {"U+10FFFF", "\xf4\x8f\xbf\xbf", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Both outputs are null here, so the call serves purely as a check of the text.
    EXPECT_EQ(characters(c.text.data(), c.text.size(), nullptr, nullptr), c.ok);
  }
  EXPECT_EQ(characters(nullptr, 1, nullptr, nullptr), 0);
}

// A mark takes the number of the letter before it. A leading mark has none, so it opens letter 0
// and the "a" after it joins that letter, leaving "b" as letter 1.
TEST(LineLetters, MarksShareTheLetterBefore) {
  const struct {
    const char *name;
    const char *text;
    // Each byte of a character repeats its letter's number: "e" with two two-byte marks gives five
    // zeros before the 1 of "x".
    std::vector<uint32_t> letters;  // per byte
    uint32_t count;
  } cases[] = {
      {"plain", "ab", {0, 1}, 2},
      {"letter and two marks", "e\xcc\x81\xcc\xa3x", {0, 0, 0, 0, 0, 1}, 2},
      {"leading mark", "\xcc\x81" "ab", {0, 0, 0, 1}, 2},
      {"only a mark", "\xcc\x81", {0, 0}, 1},
      {"spacing mark (Mc)", "\xe0\xa4\x95\xe0\xa4\xbe", {0, 0, 0, 0, 0, 0}, 1},
      {"enclosing mark (Me)", "1\xe2\x83\x9d", {0, 0, 0, 0}, 1},
      {"CJK and a supplementary character", "\xe4\xb8\xad\xf0\x9f\x98\x80", {0, 0, 0, 1, 1, 1, 1}, 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string t = c.text;
    // No case expects 99, so a byte the call leaves unnumbered shows up in the comparison.
    std::vector<uint32_t> got(t.size(), 99);
    uint32_t count = 0;
    ASSERT_EQ(characters(t.data(), t.size(), got.data(), &count), 1);
    EXPECT_EQ(got, c.letters);
    EXPECT_EQ(count, c.count);
  }
}

}  // namespace
