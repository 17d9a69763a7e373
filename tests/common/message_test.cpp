#include "common/quorl_message.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <string>

#include "common/quorl_locale.h"

namespace {

TEST(Message, ShortTextIsCopied) {
  char err[QUORL_MESSAGE_SIZE];
  quorl_message_cut(err, "%s %s: %s", "E_X", "root", "bad");
  EXPECT_STREQ(err, "E_X root: bad");
}

TEST(Message, CutsMultiByteTextOnCharacterBoundary) {
  // 100 three-byte characters: 300 bytes. The cut keeps whole characters ending at or before 252.
  std::string text;
  for (int i = 0; i < 100; i++) text += "\xE2\x82\xAC";
  char err[QUORL_MESSAGE_SIZE];
  quorl_message_cut(err, "%s", text.c_str());
  std::string got(err);
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got.substr(got.size() - 3), "...");
  EXPECT_EQ(got.size(), 252u + 3u);  // 84 characters end exactly at byte 252
  std::string ascii(300, 'a');
  quorl_message_cut(err, "%s", ascii.c_str());
  EXPECT_EQ(std::string(err), std::string(252, 'a') + "...");
  // Exactly 255 bytes fit without a cut.
  std::string fits(255, 'b');
  quorl_message_cut(err, "%s", fits.c_str());
  EXPECT_EQ(std::string(err), fits);
  // Two-byte characters offset by one: the byte at 252 is a continuation byte.
  std::string two = "x";
  for (int i = 0; i < 150; i++) two += "\xC3\xA9";
  quorl_message_cut(err, "%s", two.c_str());
  got = err;
  EXPECT_EQ(got.size(), 251u + 3u);
}

TEST(Message, PlainTruncatesToBufferOnBoundary) {
  char small[6];
  quorl_message_plain(small, sizeof small, "%s", "ab\xE2\x82\xAC" "cd");
  EXPECT_STREQ(small, "ab\xE2\x82\xAC");
  quorl_message_plain(small, sizeof small, "%s", "abcd\xE2\x82\xAC");
  EXPECT_STREQ(small, "abcd");
  // A long run of stray continuation bytes (a damaged name quoted in a message) is cut at the
  // buffer's end, not backed over to nothing.
  char err[QUORL_MESSAGE_SIZE];
  std::string stray = "unknown key " + std::string(300, '\x80');
  quorl_message_fail(err, "%s", stray.c_str());
  EXPECT_EQ(std::string(err), stray.substr(0, QUORL_MESSAGE_SIZE - 1));
}

TEST(Locale, FormattingIgnoresProcessLocale) {
  const char *had = setlocale(LC_NUMERIC, "de_DE.UTF-8");
  char buf[32];
  quorl_snprintf_c(buf, sizeof buf, "%.2f", 1.5);
  EXPECT_STREQ(buf, "1.50");
  char *end = nullptr;
  EXPECT_EQ(quorl_strtod_c("2.25", &end), 2.25);
  EXPECT_EQ(*end, 0);
  if (had) setlocale(LC_NUMERIC, "C");
}

}  // namespace
