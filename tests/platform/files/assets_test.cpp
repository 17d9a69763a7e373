// Asset store: the name rules, roots and links, caps, whole reads of files and content sources
// that deliver too much or too little, and change stamps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files_support.h"
#include "platform/files/quorl_assets.h"

namespace {

// Owns one store for the length of a test, so an ASSERT that returns early still frees it. Tests
// declare it after their ScratchDir, and reverse destruction order then frees the store before its
// folder is deleted.
struct Store {
  QuorlAssets *assets = quorl_assets_create();
  ~Store() { quorl_assets_free(assets); }
};

// Folds a whole read into one string so that tests compare a single value; "<failed>" stands for a
// null result. The bytes are copied out and the block, which belongs to the caller, is freed here.
// Starting n at 99 makes a length of 0 proof that the call wrote it.
std::string read_all(const QuorlAssets *assets, const char *name, uint64_t cap, char *err, uint64_t *length = nullptr) {
  uint64_t n = 99;
  char *bytes = quorl_assets_read(assets, name, cap, &n, err);
  // Passed on before the null check, because a failed read must also report its length as 0.
  if (length) *length = n;
  if (!bytes) return "<failed>";
  std::string s(bytes, n);
  // Index n is one past the content: a read must allocate a terminating zero that its length does
  // not count.
  EXPECT_EQ(bytes[n], 0);
  std::free(bytes);
  return s;
}

// A content source over one text, reporting a chosen size and delivering a chosen number of bytes
// in pieces of at most `piece`.
struct FakeContent {
  std::string text;
  // Independent of text.size(), which is how a source lies: 10 declared over 11 bytes of text
  // delivers too much, over 9 bytes too little.
  uint64_t declared;
  // Must be above 0, or a read would return 0 and look like the end of the content.
  size_t piece;
  bool fail_read;
  const char *read_message;  // written by a failing read, or null
  const char *open_message;  // non-null: open fails with this message ("" for none)
  size_t at = 0;
  int closes = 0;
};

// The FakeContent passed as user doubles as the handle, so reads and closes act on the same object
// that the test inspects afterwards. Each successful open rewinds it.
void *fake_open(void *user, const char *name, uint64_t *size, char *err) {
  FakeContent *c = static_cast<FakeContent *>(user);
  if (c->open_message) {
    // An empty message leaves err untouched, so the store has to supply its own "cannot open
    // content".
    if (c->open_message[0]) std::snprintf(err, 256, "%s", c->open_message);
    return nullptr;
  }
  if (std::strcmp(name, "content") != 0) return nullptr;
  c->at = 0;
  *size = c->declared;
  return c;
}

int64_t fake_read(void *handle, void *buffer, uint64_t length, char *err) {
  FakeContent *c = static_cast<FakeContent *>(handle);
  if (c->fail_read) {
    if (c->read_message) std::snprintf(err, 256, "%s", c->read_message);
    return -1;
  }
  // Takes the smallest of the request, the piece size and what is left. Ten bytes of text with a
  // piece of 3 arrive as 3, 3, 3 and 1 when enough is asked for, and then 0 marks the end. The
  // offset never passes the text size, so the subtraction cannot wrap.
  size_t n = std::min<size_t>({size_t(length), c->piece, c->text.size() - c->at});
  std::memcpy(buffer, c->text.data() + c->at, n);
  c->at += n;
  return int64_t(n);
}

void fake_close(void *handle) { static_cast<FakeContent *>(handle)->closes++; }

}  // namespace

// All resolving names are spellings of the one file root/sub/file.txt, so a single expected path
// serves them. The refusals pin the exact message, which tells a name rejected by its form from
// one that was merely not found.
TEST(Assets, NameRules) {
  ScratchDir dir;
  ASSERT_TRUE(make_dirs(dir / "root/sub"));
  ASSERT_TRUE(spit(dir / "root/sub/file.txt", "x"));
  Store s;
  ASSERT_EQ(quorl_assets_add_root(s.assets, (dir / "root").c_str()), 1);
  // One byte past the limit of 1024. Its message leaves out the name, unlike the other refusals of
  // a malformed name.
  std::string long_name(1025, 'a');
  static const struct {
    const char *name;
    const char *asset;
    const char *message;  // null: resolves
  } cases[] = {
      {"plain", "sub/file.txt", nullptr},
      {"leading dot segment", "./sub/file.txt", nullptr},
      {"inner dot segment", "sub/./file.txt", nullptr},
      {"null", nullptr, "an empty name"},
      {"empty", "", "an empty name"},
      {"absolute", "/etc/passwd", "an absolute name: /etc/passwd"},
      {"home", "~/x", "an absolute name: ~/x"},
      {"drive", "c:x", "an absolute name: c:x"},
      {"climbs in the middle", "sub/../sub/file.txt", "a name that climbs out of its root: sub/../sub/file.txt"},
      {"climbs at the end", "sub/..", "a name that climbs out of its root: sub/.."},
      {"two slashes", "sub//file.txt", "an empty segment in sub//file.txt"},
      {"trailing slash passes, then a folder", "sub/", "no root has sub/"},
      {"folder", "sub", "no root has sub"},
      {"missing", "sub/none.txt", "no root has sub/none.txt"},
      {"dotted but not climbing", "sub/..x", "no root has sub/..x"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Filled beforehand so that a success must clear the message, not just leave it alone.
    char err[256] = "stale";
    char *path = quorl_assets_path(s.assets, c.asset, err);
    if (c.message) {
      EXPECT_EQ(path, nullptr);
      EXPECT_STREQ(err, c.message);
    } else {
      ASSERT_NE(path, nullptr) << err;
      // The store answers with a resolved path, so the expected one goes through realpath too;
      // comparing with the scratch path as written would fail if the build tree lay behind a link.
      char *expected = realpath((dir / "root/sub/file.txt").c_str(), nullptr);
      EXPECT_STREQ(path, expected);
      EXPECT_STREQ(err, "");
      std::free(expected);
    }
    // Reached by refused names as well, where path is null and free does nothing.
    std::free(path);
  }
  char err[256];
  EXPECT_EQ(quorl_assets_path(s.assets, long_name.c_str(), err), nullptr);
  EXPECT_STREQ(err, "a name over 1024 bytes");
  EXPECT_EQ(quorl_assets_path(nullptr, "x", err), nullptr);
  EXPECT_STREQ(err, "no assets");
  // Reading applies the same name rules as resolving, and a null length pointer is accepted.
  EXPECT_EQ(quorl_assets_read(s.assets, "../x", 0, nullptr, err), nullptr);
  EXPECT_STREQ(err, "a name that climbs out of its root: ../x");
  Store empty;
  EXPECT_EQ(quorl_assets_path(empty.assets, "x", err), nullptr);
  EXPECT_STREQ(err, "no root has x");
}

TEST(Assets, RootsAndLinks) {
  ScratchDir dir;
  ASSERT_TRUE(make_dirs(dir / "first"));
  ASSERT_TRUE(make_dirs(dir / "second"));
  ASSERT_TRUE(spit(dir / "secret.txt", "outside"));
  ASSERT_TRUE(spit(dir / "second/shared.txt", "second"));
  ASSERT_TRUE(spit(dir / "first/inner.txt", "inner"));
  ASSERT_EQ(symlink((dir / "secret.txt").c_str(), (dir / "first/leak.txt").c_str()), 0);
  // The first root holds this name only as a link to the outside, while the second holds a plain
  // file. The search must go on past the refused link instead of stopping there.
  ASSERT_EQ(symlink((dir / "secret.txt").c_str(), (dir / "first/shared.txt").c_str()), 0);
  // A relative target is resolved from the link's own folder, so this one leads to first/inner.txt
  // and stays inside the root.
  ASSERT_EQ(symlink("inner.txt", (dir / "first/alias.txt").c_str()), 0);
  Store s;
  ASSERT_EQ(quorl_assets_add_root(s.assets, (dir / "first").c_str()), 1);
  ASSERT_EQ(quorl_assets_add_root(s.assets, (dir / "second/").c_str()), 1);
  char err[256];
  EXPECT_EQ(read_all(s.assets, "leak.txt", 0, err), "<failed>");
  EXPECT_STREQ(err, "a link that leaves its root: leak.txt");
  EXPECT_EQ(read_all(s.assets, "shared.txt", 0, err), "second") << "the second root's plain file answers";
  EXPECT_EQ(read_all(s.assets, "alias.txt", 0, err), "inner") << "a link inside its root is followed";
  // Stamps have no message to give, so a link that leaves its root simply yields 0.
  EXPECT_EQ(quorl_assets_stamp(s.assets, "leak.txt"), 0u);

  // Roots: up to 16 folders; files, missing paths and source-mode stores are refused.
  Store many;
  // The same folder is added each time: repeats are not merged, and each takes one of the 16
  // places.
  for (int i = 0; i < 16; i++) ASSERT_EQ(quorl_assets_add_root(many.assets, dir.path.c_str()), 1);
  EXPECT_EQ(quorl_assets_add_root(many.assets, dir.path.c_str()), 0);
  EXPECT_EQ(quorl_assets_root_count(many.assets), 16);
  Store refusing;
  EXPECT_EQ(quorl_assets_add_root(refusing.assets, (dir / "secret.txt").c_str()), 0);
  EXPECT_EQ(quorl_assets_add_root(refusing.assets, (dir / "missing").c_str()), 0);
  EXPECT_EQ(quorl_assets_add_root(refusing.assets, nullptr), 0);
  EXPECT_EQ(quorl_assets_add_root(nullptr, dir.path.c_str()), 0);
  EXPECT_EQ(quorl_assets_root_count(refusing.assets), 0);
  EXPECT_EQ(quorl_assets_root_count(nullptr), 0);
  FakeContent content = {"abc", 3, 100, false, nullptr, nullptr};
  QuorlAssetSource source = {&content, fake_open, fake_read, fake_close};
  QuorlAssets *from_source = quorl_assets_from_source(&source);
  ASSERT_NE(from_source, nullptr);
  EXPECT_EQ(quorl_assets_add_root(from_source, dir.path.c_str()), 0);
  quorl_assets_free(from_source);
}

TEST(Assets, SizeCaps) {
  ScratchDir dir;
  ASSERT_TRUE(make_dirs(dir / "root"));
  ASSERT_TRUE(spit(dir / "root/empty", ""));
  ASSERT_TRUE(spit(dir / "root/ten", "0123456789"));
  // Sparse files of exactly the default cap and one byte more.
  for (auto [name, size] : {std::pair<const char *, off_t>{"at-cap", 67108864}, {"over-cap", 67108865}}) {
    std::string p = dir / (std::string("root/") + name);
    ASSERT_TRUE(spit(p, ""));
    // Lengthening the empty file leaves a hole, so 64 x 1024 x 1024 = 67108864 bytes need not be
    // written.
    ASSERT_EQ(truncate(p.c_str(), size), 0);
  }
  Store s;
  ASSERT_EQ(quorl_assets_add_root(s.assets, (dir / "root").c_str()), 1);
  char err[256];
  // A cap of 0 selects the default. Opening is enough to test the limit, since the size is checked
  // there, and it avoids loading 64 MiB.
  QuorlAsset *at = quorl_assets_open(s.assets, "at-cap", 0, err);
  ASSERT_NE(at, nullptr) << err;
  EXPECT_EQ(quorl_asset_size(at), 67108864u);
  quorl_asset_close(at);
  EXPECT_EQ(quorl_assets_open(s.assets, "over-cap", 0, err), nullptr);
  EXPECT_STREQ(err, "over-cap is over its size cap");
  EXPECT_EQ(read_all(s.assets, "ten", 10, err), "0123456789") << "a size equal to the cap is accepted";
  uint64_t length = 99;
  EXPECT_EQ(read_all(s.assets, "ten", 9, err, &length), "<failed>");
  EXPECT_STREQ(err, "ten is over its size cap");
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(read_all(s.assets, "empty", 0, err, &length), "");
  EXPECT_EQ(length, 0u);
}

TEST(Assets, FilesThatChangeWhileRead) {
  ScratchDir dir;
  ASSERT_TRUE(make_dirs(dir / "root"));
  Store s;
  ASSERT_EQ(quorl_assets_add_root(s.assets, (dir / "root").c_str()), 1);
  static const struct {
    const char *name;
    const char *after;
    const char *message;
  } cases[] = {
      {"grew", "0123456789+", "trailing data in asset stream"},
      {"shrank", "012345678", "short or invalid read of asset stream"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(spit(dir / "root/f", "0123456789"));
    char err[256] = "";
    QuorlAsset *a = quorl_assets_open(s.assets, "f", 0, err);
    ASSERT_NE(a, nullptr) << err;
    // spit truncates and rewrites the same file, so the stream already open sees the new content
    // while still expecting the ten bytes it found at opening.
    ASSERT_TRUE(spit(dir / "root/f", c.after));
    char buffer[32];
    // The loop asks for what remains of the ten bytes, then for a single byte to probe the end. A
    // grown file hands over ten bytes and fails on the probe, which finds the "+". A result of 0
    // would also end the loop, hence the check for -1 after it.
    int64_t n = 0, total = 0;
    while ((n = quorl_asset_read(a, buffer, total < 10 ? 10 - total : 1, err)) > 0) total += n;
    EXPECT_EQ(n, -1);
    EXPECT_STREQ(err, c.message);
    // The specific cause is reported once; later reads get only the general message.
    EXPECT_EQ(quorl_asset_read(a, buffer, 1, err), -1) << "a failed stream stays failed";
    EXPECT_STREQ(err, "invalid asset stream");
    quorl_asset_close(a);
  }
  char err[256];
  EXPECT_EQ(quorl_asset_read(nullptr, nullptr, 0, err), -1);
  EXPECT_STREQ(err, "invalid asset stream");
}

TEST(Assets, ContentSources) {
  static const struct {
    const char *name;
    FakeContent content;
    const char *expected;  // null: fails
    const char *message;
  } cases[] = {
      {"whole", {"0123456789", 10, 100, false, nullptr, nullptr}, "0123456789", ""},
      {"in small pieces", {"0123456789", 10, 3, false, nullptr, nullptr}, "0123456789", ""},
      {"one byte more", {"0123456789X", 10, 100, false, nullptr, nullptr}, nullptr, "trailing data in asset stream"},
      {"one byte less", {"012345678", 10, 100, false, nullptr, nullptr}, nullptr, "short or invalid read of asset stream"},
      {"read fails", {"x", 1, 100, true, nullptr, nullptr}, nullptr, "asset source read failed"},
      {"read fails with its own message", {"x", 1, 100, true, "disk on fire", nullptr}, nullptr, "disk on fire"},
      {"open fails", {"x", 1, 100, false, nullptr, ""}, nullptr, "cannot open content"},
      {"open fails with its own message", {"x", 1, 100, false, nullptr, "no such pack"}, nullptr, "no such pack"},
      {"over the cap", {"x", 1ull << 40, 100, false, nullptr, nullptr}, nullptr, "content is over its size cap"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The callbacks change the offset and the close count, so each case works on its own copy of
    // the constant row.
    FakeContent content = c.content;
    QuorlAssetSource source = {&content, fake_open, fake_read, fake_close};
    QuorlAssets *assets = quorl_assets_from_source(&source);
    ASSERT_NE(assets, nullptr);
    char err[256] = "stale";
    std::string got = read_all(assets, "content", 0, err);
    EXPECT_EQ(got, c.expected ? c.expected : "<failed>");
    EXPECT_STREQ(err, c.message);
    // Includes the case over the cap: the size is known only after the source has been opened, so
    // the refusal must still close the handle. A failed open returns no handle and must not be
    // followed by a close.
    EXPECT_EQ(content.closes, c.content.open_message ? 0 : 1) << "every opened handle is closed once";
    EXPECT_EQ(quorl_assets_stamp(assets, "content"), 0u);
    EXPECT_EQ(quorl_assets_path(assets, "content", err), nullptr);
    EXPECT_STREQ(err, "content source has no filesystem path: content");
    quorl_assets_free(assets);
  }
  QuorlAssetSource partial = {nullptr, fake_open, nullptr, fake_close};
  // A source without its read callback is refused at creation, not at the first read.
  EXPECT_EQ(quorl_assets_from_source(&partial), nullptr);
  EXPECT_EQ(quorl_assets_from_source(nullptr), nullptr);
}

// A stamp is derived from size and modification time, not from content. Each step therefore sets
// the time explicitly after writing, which isolates one change and keeps the clock out of the
// result.
TEST(Assets, ChangeStamps) {
  ScratchDir dir;
  ASSERT_TRUE(make_dirs(dir / "root"));
  Store s;
  ASSERT_EQ(quorl_assets_add_root(s.assets, (dir / "root").c_str()), 1);
  std::string file = dir / "root/flow.json";
  ASSERT_TRUE(spit(file, "{\"a\":1}"));
  // The pair is access time, then modification time.
  struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), old_times, 0), 0);
  uint64_t first = quorl_assets_stamp(s.assets, "flow.json");
  EXPECT_NE(first, 0u);
  EXPECT_EQ(quorl_assets_stamp(s.assets, "flow.json"), first) << "stable while nothing changes";
  ASSERT_TRUE(spit(file, "{\"a\":2}"));  // same size, new time
  // Undoes the new time left by the rewrite, so only the content differs, and the stamp does not
  // notice that.
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), old_times, 0), 0);
  EXPECT_EQ(quorl_assets_stamp(s.assets, "flow.json"), first) << "same size and time, same stamp";
  // Only 500 nanoseconds later within the same second, which a stamp built from whole seconds
  // would miss.
  struct timespec touched[2] = {{1000000000, 500}, {1000000000, 500}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), touched, 0), 0);
  uint64_t second = quorl_assets_stamp(s.assets, "flow.json");
  EXPECT_NE(second, first) << "nanoseconds count";
  // Grows the file from 7 to 8 bytes; the time is then put back so that size is the only
  // difference.
  ASSERT_TRUE(spit(file, "{\"a\":22}"));
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), touched, 0), 0);
  EXPECT_NE(quorl_assets_stamp(s.assets, "flow.json"), second) << "a new size changes it";
  EXPECT_EQ(quorl_assets_stamp(s.assets, "missing.json"), 0u);
  // Followed literally, this name would reach the existing file, but the climbing rule applies to
  // stamps too.
  EXPECT_EQ(quorl_assets_stamp(s.assets, "../root/flow.json"), 0u);
  EXPECT_EQ(quorl_assets_stamp(nullptr, "flow.json"), 0u);
}

// Two low values are distinct answers: 1 is a readable folder with nothing to count, 0 a folder
// that cannot be stamped. The nested folder exists from the start, so the 1 also shows that a
// subfolder is not counted.
TEST(Assets, DirectoryStamps) {
  ScratchDir dir;
  std::string f = dir / "docs";
  ASSERT_TRUE(make_dirs(f + "/nested"));
  EXPECT_EQ(quorl_assets_directory_stamp(f.c_str(), nullptr), 1u) << "no files";
  EXPECT_EQ(quorl_assets_directory_stamp((dir / "missing").c_str(), nullptr), 0u);
  EXPECT_EQ(quorl_assets_directory_stamp("", nullptr), 0u);
  EXPECT_EQ(quorl_assets_directory_stamp(nullptr, nullptr), 0u);
  ASSERT_TRUE(spit(f + "/a.json", "{}"));
  // Baseline with a.json as the only match; the files added next must leave it unchanged.
  uint64_t with_json = quorl_assets_directory_stamp(f.c_str(), ".json");
  EXPECT_NE(with_json, 1u);
  ASSERT_TRUE(spit(f + "/notes.txt", "x"));
  // Has the right suffix, so only the rule on hidden names can keep it out.
  ASSERT_TRUE(spit(f + "/.hidden.json", "x"));
  ASSERT_TRUE(spit(f + "/nested/b.json", "x"));
  EXPECT_EQ(quorl_assets_directory_stamp(f.c_str(), ".json"), with_json)
      << "other suffixes, hidden names and subfolders do not count";
  EXPECT_NE(quorl_assets_directory_stamp(f.c_str(), nullptr), with_json) << "without a suffix every file counts";
  ASSERT_TRUE(spit(f + "/c.json", "{}"));
  EXPECT_NE(quorl_assets_directory_stamp(f.c_str(), ".json"), with_json);
}
