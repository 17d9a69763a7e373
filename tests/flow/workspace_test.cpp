// Evaluation workspaces: the size limits of creation, release while executing, and the string
// copy into the byte area with its two limits and the NUL after every string.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "flow/quorl_workspace.h"

namespace {

// Both limits are inclusive: 256 values and 65536 bytes are granted, while 257 values or 65537
// bytes return null. One number over its limit is enough, so 300 values with a modest 1024 bytes
// is refused. Zero of both is a valid request that still yields a workspace to free.
TEST(Workspace, CreateSizes) {
  static const struct {
    const char *name;
    unsigned values;
    size_t bytes;
    bool made;
  } cases[] = {
      {"nothing at all", 0, 0, true},
      {"largest", 256, 65536, true},
      {"one value too many", 257, 0, false},
      {"300 values", 300, 1024, false},
      {"one byte too many", 1, 65537, false},
      {"70000 bytes", 16, 70000, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QuorlExpressionWorkspace *w = quorl_expression_workspace_create_sized(c.values, c.bytes);
    EXPECT_EQ(w != nullptr, c.made);
    // A refused row has nothing to inspect or free.
    if (!w) continue;
    EXPECT_EQ(w->value_capacity, c.values);
    EXPECT_EQ(w->byte_capacity, c.bytes);
    EXPECT_EQ(w->used, 0u);
    EXPECT_EQ(w->executing, 0u);
    EXPECT_EQ(w->bindings, nullptr);
    // Every slot and byte is usable (the sanitizer build checks the bounds).
    for (unsigned i = 0; i < w->value_capacity; i++) w->values[i].type = QUORL_TYPE_INT64;
    // With a byte capacity of zero there is nothing to fill, and the test assumes nothing about
    // where bytes points then.
    if (c.bytes) std::memset(w->bytes, 'x', c.bytes);
    quorl_expression_workspace_free(w);
  }
}

TEST(Workspace, DefaultCreateIsTheLargest) {
  QuorlExpressionWorkspace *w = quorl_expression_workspace_create();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->value_capacity, QUORL_WORKSPACE_MAX_VALUES);
  EXPECT_EQ(w->byte_capacity, QUORL_WORKSPACE_MAX_BYTES);
  // Value slots and the byte area do not overlap.
  EXPECT_LE(reinterpret_cast<char *>(w->values + w->value_capacity), w->bytes);
  quorl_expression_workspace_free(w);
}

TEST(Workspace, FreeIgnoresNullAndAnExecutingWorkspace) {
  quorl_expression_workspace_free(nullptr);
  QuorlExpressionWorkspace *w = quorl_expression_workspace_create_sized(2, 16);
  ASSERT_NE(w, nullptr);
  // Setting the flag by hand plays the part of a running evaluation. It has to go back to 0 before
  // the second free, because a free that is ignored would leak the workspace.
  w->executing = 1;
  quorl_expression_workspace_free(w);
  // Still alive: the sanitizer build would report a use after free here.
  EXPECT_EQ(w->byte_capacity, 16u);
  w->executing = 0;
  quorl_expression_workspace_free(w);
}

// The expected offsets follow from one NUL per string: "abc" takes bytes 0 to 3, the two-byte
// string 4 to 6 and the empty string byte 7, so used ends at 8 of 32.
TEST(Workspace, CopyAppendsWithANul) {
  QuorlExpressionWorkspace *w = quorl_expression_workspace_create_sized(0, 32);
  ASSERT_NE(w, nullptr);
  const char *a = nullptr;
  const char *b = nullptr;
  const char *e = nullptr;
  char err[QUORL_MESSAGE_SIZE] = "untouched";
  ASSERT_EQ(quorl_expression_workspace_copy_string(w, "abc", 3, "/expression", &a, err), 1);
  // The length decides, not the source's own NUL: 2 takes just the two bytes of one UTF-8
  // character, and "xyz" must not follow into the copy.
  ASSERT_EQ(quorl_expression_workspace_copy_string(w, "\xC3\xA9xyz", 2, "/expression", &b, err),
            1);
  // A null source is accepted when the length is 0, and still costs one byte for the NUL.
  ASSERT_EQ(quorl_expression_workspace_copy_string(w, nullptr, 0, "/expression", &e, err), 1);
  EXPECT_STREQ(err, "untouched");  // written only on failure
  EXPECT_EQ(a, w->bytes);
  EXPECT_STREQ(a, "abc");
  EXPECT_EQ(b, w->bytes + 4);
  EXPECT_STREQ(b, "\xC3\xA9");
  EXPECT_EQ(e, w->bytes + 7);
  EXPECT_STREQ(e, "");
  EXPECT_EQ(w->used, 8u);
  // Emptying the area (as each evaluation does) makes the room available again.
  w->used = 0;
  // The copy lands on byte 0 again and overwrites "abc", so strings handed out before a reset must
  // not be read after it. The error buffer may be null here because the copy succeeds.
  ASSERT_EQ(quorl_expression_workspace_copy_string(w, "z", 1, "/expression", &a, nullptr), 1);
  EXPECT_EQ(a, w->bytes);
  quorl_expression_workspace_free(w);
}

// A copy needs its length plus one byte free, and a length of at most 4096. With capacity 5000 and
// 903 used, 4097 bytes are free and 4096 fit with their NUL; with 904 used they do not. A string
// of 4097 bytes reports "string bytes" even when the area is full, so the length limit takes
// precedence over the room.
TEST(Workspace, CopyLimits) {
  const std::string big(4097, 'b');
  const std::string full(4096, 'f');
  static const struct {
    const char *name;
    size_t capacity;
    size_t used;
    size_t length;
    const char *error;  // "" when the copy succeeds
  } cases[] = {
      {"4096 bytes with 4097 free", 4097, 0, 4096, ""},
      {"4096 bytes with 4096 free", 4096, 0, 4096, "E_LIMIT /expression/args/0: workspace bytes"},
      {"4096 bytes with 4097 free after use", 5000, 903, 4096, ""},
      {"4096 bytes with 4096 free after use", 5000, 904, 4096,
       "E_LIMIT /expression/args/0: workspace bytes"},
      {"4097 bytes with all the room", 65536, 0, 4097, "E_LIMIT /expression/args/0: string bytes"},
      {"4097 bytes with no room", 10, 10, 4097, "E_LIMIT /expression/args/0: string bytes"},
      {"empty string in a full area", 10, 10, 0, "E_LIMIT /expression/args/0: workspace bytes"},
      {"empty string with one byte free", 10, 9, 0, ""},
      {"zero capacity", 0, 0, 0, "E_LIMIT /expression/args/0: workspace bytes"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QuorlExpressionWorkspace *w = quorl_expression_workspace_create_sized(0, c.capacity);
    ASSERT_NE(w, nullptr);
    // Earlier copies are imitated by moving used forward, which lets a row choose its exact free
    // room.
    w->used = c.used;
    // The source must really hold the requested length: the 4097-byte rows need the longer string,
    // the rest fit in the 4096-byte one.
    const char *source = c.length > 4096 ? big.data() : full.data();
    const char *copy = nullptr;
    char err[QUORL_MESSAGE_SIZE] = "";
    int ok = quorl_expression_workspace_copy_string(w, source, c.length, "/expression/args/0",
                                                    &copy, err);
    EXPECT_EQ(ok, c.error[0] == 0);
    EXPECT_STREQ(err, c.error);
    if (ok) {
      EXPECT_EQ(copy, w->bytes + c.used);
      EXPECT_EQ(std::memcmp(copy, source, c.length), 0);
      EXPECT_EQ(copy[c.length], '\0');
      EXPECT_EQ(w->used, c.used + c.length + 1);
    } else {
      // A refusal changes neither the out pointer nor used, so a caller can go on with the
      // workspace as it was.
      EXPECT_EQ(copy, nullptr);
      EXPECT_EQ(w->used, c.used);
    }
    quorl_expression_workspace_free(w);
  }
}

// The two kinds of misuse reuse the limit texts: a null workspace counts as having no room, and a
// null source with a length other than 0 counts as a bad string. The out pointer is null in both
// calls, so the refusal must come without a need for it.
TEST(Workspace, CopyRefusesMisuse) {
  char err[QUORL_MESSAGE_SIZE] = "";
  EXPECT_EQ(quorl_expression_workspace_copy_string(nullptr, "a", 1, "/expression", nullptr, err),
            0);
  EXPECT_STREQ(err, "E_LIMIT /expression: workspace bytes");
  QuorlExpressionWorkspace *w = quorl_expression_workspace_create_sized(0, 16);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(quorl_expression_workspace_copy_string(w, nullptr, 2, "/expression", nullptr, err), 0);
  EXPECT_STREQ(err, "E_LIMIT /expression: string bytes");
  EXPECT_EQ(w->used, 0u);
  quorl_expression_workspace_free(w);
}

}  // namespace
