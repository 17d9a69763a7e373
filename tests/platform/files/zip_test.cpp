// Zip reader and extraction: the name rule, archives made by zip, hand-built archives for every
// refusal and naming rule, and extraction's limits, progress and traversal refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files_support.h"
#include "platform/files/quorl_zip.h"
#include "platform/files/quorl_zip_writer.h"
#include "zip_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs the zip reader against real and hand-built archives and compares its results and exact
// error texts. Most tests build bytes, write them into a ScratchDir, open them through this
// holder, then read or extract. The holder keeps the open error beside the handle so a failed
// assertion can print it, and closes the handle at the end of its scope, also after a refused open
// left it null. Keep it a plain local, since a copy would close the same handle twice.
struct OpenZip {
  QuorlZip *zip;
  char err[256] = "";
  explicit OpenZip(const std::string &path) { zip = quorl_zip_open(path.c_str(), err); }
  ~OpenZip() { quorl_zip_close(zip); }
};

// Failures come back as marker strings, so a caller can compare the result with the expected
// content in one step and print err when they differ. The cap of 1 << 24 is 16 MiB, well above the
// 2,000,000 bytes of the largest entry read this way.
std::string read_entry(QuorlZip *zip, const char *name, char *err) {
  int64_t i = quorl_zip_find(zip, name);
  if (i < 0) return "<missing>";
  uint64_t n = 0;
  uint8_t *bytes = quorl_zip_read(zip, uint64_t(i), 1 << 24, &n, err);
  if (!bytes) return "<failed>";
  // Built from the length, not up to a NUL, because the noise data contains zero bytes.
  std::string s(reinterpret_cast<char *>(bytes), n);
  std::free(bytes);
  return s;
}

std::string text_of(const Bytes &b) { return std::string(b.begin(), b.end()); }

// A linear congruential generator: the same seed gives the same bytes, so failures repeat. The
// multiplication wraps modulo 2^32 by design, and the top byte is used because the low bits of
// such a generator repeat after short cycles.
std::string noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) {
    seed = seed * 1103515245u + 12345u;
    s[i] = char(seed >> 24);
  }
  return s;
}

}  // namespace

TEST(ZipSafePath, NameRule) {
  // The table pins several rules together. Backslashes count as separators, empty and "." parts
  // disappear, and a part that is exactly ".." is refused while "..." and "a..b" are ordinary
  // names. A letter and colon are refused at the very start, so "c:x" fails but "a/c:x" passes. A
  // name with nothing left, such as "./", is refused too.
  static const struct {
    const char *name;
    const char *expected;  // null: refused
  } cases[] = {
      {"a/b.txt", "a/b.txt"},
      {"a\\b\\c.txt", "a/b/c.txt"},
      {"//a///b//", "a/b"},
      {"/etc/passwd", "etc/passwd"},
      {"./a/./b", "a/b"},
      {"...", "..."},
      {"a..b/c", "a..b/c"},
      {"../x", nullptr},
      {"a/../../x", nullptr},
      {"a\\..\\x", nullptr},
      {"..", nullptr},
      {"C:\\Windows\\x", nullptr},
      {"c:x", nullptr},
      {"a/c:x", "a/c:x"},
      {"x:", nullptr},
      {":", ":"},
      {"a\tb", nullptr},
      {"a\x7f", nullptr},
      {"a\nb/c", nullptr},
      {"", nullptr},
      {"./", nullptr},
      {"/", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[64];
    int ok = quorl_zip_safe_path(c.name, buffer, sizeof buffer);
    EXPECT_EQ(ok, c.expected ? 1 : 0);
    // The text is compared just when both sides accept, since buffer starts uninitialised and a
    // refusal promises nothing about its content.
    if (ok && c.expected) {
      EXPECT_STREQ(buffer, c.expected);
    }
  }
  // Four bytes hold "abc" and its NUL exactly. "abcd" and "a/bc" are both four characters long and
  // need five.
  char small[4];
  EXPECT_EQ(quorl_zip_safe_path("abc", small, sizeof small), 1);
  EXPECT_EQ(quorl_zip_safe_path("abcd", small, sizeof small), 0) << "the NUL must fit too";
  EXPECT_EQ(quorl_zip_safe_path("a/bc", small, sizeof small), 0);
  EXPECT_EQ(quorl_zip_safe_path(nullptr, small, sizeof small), 0);
}

TEST(ZipRead, ArchivesMadeByZip) {
  ScratchDir dir;
  std::string src = dir / "src";
  ASSERT_TRUE(make_dirs(src + "/sub/deeper"));
  std::string text;
  for (int i = 0; i < 2000; i++) text += "line " + std::to_string(i) + "\n";
  // The fixed seed makes this the same data on every run, and as it hardly shrinks, the packed
  // input is large as well as the output.
  std::string binary = noise(300000, 7);  // more than one 256 KiB piece, incompressible
  ASSERT_TRUE(spit(src + "/text.txt", text));
  ASSERT_TRUE(spit(src + "/sub/noise.bin", binary));
  ASSERT_TRUE(spit(src + "/sub/deeper/empty", ""));
  ASSERT_TRUE(spit(src + "/big.txt", std::string(2000000, 'z')));  // expands far past one piece
  static const struct {
    const char *name;
    const char *level;
  } cases[] = {{"deflate", "-6"}, {"stored", "-0"}, {"zip64 records", "-fz"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string archive = dir / (std::string(c.name) + ".zip");
    // zip runs inside src, so the stored names are relative to it, such as "sub/noise.bin", and
    // match the lookups below.
    ASSERT_EQ(run_tool({"zip", "-q", "-r", c.level, archive, "."}, src, nullptr), 0);
    OpenZip z(archive);
    ASSERT_NE(z.zip, nullptr) << z.err;
    std::string listing;
    // unzip acts as an independent reader here: it prints one name per line in directory order, so
    // comparing the two lists checks the count, the names and their order together.
    ASSERT_EQ(run_tool({"unzip", "-Z1", archive}, "", &listing), 0);
    std::vector<std::string> theirs, ours;
    // Each name ends at a newline, and q - p leaves that newline out. This works because none of
    // the source names contains one.
    for (size_t p = 0, q; (q = listing.find('\n', p)) != std::string::npos; p = q + 1) theirs.push_back(listing.substr(p, q - p));
    for (uint64_t i = 0; i < quorl_zip_count(z.zip); i++) ours.push_back(quorl_zip_entry(z.zip, i)->name);
    EXPECT_EQ(ours, theirs);
    char err[256] = "";
    EXPECT_EQ(read_entry(z.zip, "text.txt", err), text) << err;
    EXPECT_EQ(read_entry(z.zip, "sub/noise.bin", err), binary) << err;
    EXPECT_EQ(read_entry(z.zip, "sub/deeper/empty", err), "") << err;
    EXPECT_EQ(read_entry(z.zip, "big.txt", err), std::string(2000000, 'z')) << err;
    // A failed find gives -1, which the cast turns into a huge index. The null check on the next
    // line is there to stop the test before folder is used.
    const QuorlZipEntry *folder = quorl_zip_entry(z.zip, uint64_t(quorl_zip_find(z.zip, "sub/")));
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->folder, 1);
    struct stat st;
    ASSERT_EQ(stat((src + "/text.txt").c_str(), &st), 0);
    // DOS times count in steps of two seconds, so matching an odd modification time exactly
    // depends on the Unix timestamp that zip puts in the extra field.
    EXPECT_EQ(quorl_zip_entry(z.zip, uint64_t(quorl_zip_find(z.zip, "text.txt")))->modified, int64_t(st.st_mtime));

    // A separate output folder for each case keeps files of an earlier round from satisfying the
    // checks.
    std::string out = dir / (std::string(c.name) + "-out");
    QuorlZipStats stats;
    ASSERT_EQ(quorl_zip_extract(z.zip, out.c_str(), nullptr, &stats, err), 1) << err;
    EXPECT_EQ(text_of(slurp(out + "/text.txt")), text);
    EXPECT_EQ(text_of(slurp(out + "/sub/noise.bin")), binary);
    EXPECT_TRUE(exists(out + "/sub/deeper/empty"));
    // The files are text.txt, noise.bin, empty and big.txt; the folders are sub and sub/deeper.
    // The output folder itself is not counted.
    EXPECT_EQ(stats.files, 4u);
    EXPECT_EQ(stats.folders, 2u);
    EXPECT_EQ(stats.skipped, 0u);
    // Unpacked sizes are summed, so the total is the same for all three ways of packing. The empty
    // file adds nothing.
    EXPECT_EQ(stats.bytes, text.size() + binary.size() + 2000000);
    struct stat copied;
    ASSERT_EQ(stat((out + "/text.txt").c_str(), &copied), 0);
    EXPECT_EQ(copied.st_mtime, st.st_mtime);
  }
}

TEST(ZipRead, LinksFromZipAreSkipped) {
  ScratchDir dir;
  std::string src = dir / "src";
  ASSERT_TRUE(make_dirs(src));
  ASSERT_TRUE(spit(src + "/real.txt", "real"));
  ASSERT_EQ(symlink("/etc/passwd", (src + "/link").c_str()), 0);
  std::string archive = dir / "links.zip";
  // With -y zip stores the link itself; without it, the content of the link's target would be
  // archived as a regular file.
  ASSERT_EQ(run_tool({"zip", "-q", "-y", archive, "real.txt", "link"}, src, nullptr), 0);
  OpenZip z(archive);
  ASSERT_NE(z.zip, nullptr) << z.err;
  const QuorlZipEntry *link = quorl_zip_entry(z.zip, uint64_t(quorl_zip_find(z.zip, "link")));
  ASSERT_NE(link, nullptr);
  // A link remains visible as an entry marked skipped, and extraction still succeeds without it,
  // counting it apart from the files.
  EXPECT_EQ(link->skipped, 1);
  QuorlZipStats stats;
  char err[256] = "";
  std::string out = dir / "out";
  ASSERT_EQ(quorl_zip_extract(z.zip, out.c_str(), nullptr, &stats, err), 1) << err;
  EXPECT_FALSE(exists(out + "/link"));
  EXPECT_EQ(stats.skipped, 1u);
  EXPECT_EQ(stats.files, 1u);
}

TEST(ZipRead, OpenRefusals) {
  ScratchDir dir;
  FixtureEntry one;
  one.name = "a.txt";
  one.data = "hello";
  FixtureOptions split;
  split.disk = 1;
  FixtureOptions outside;
  // The whole archive is 113 bytes: 40 for the local entry, 51 for the directory and 22 for the
  // end record. An offset of 1000 therefore lies far outside.
  outside.directory_offset = 1000;
  FixtureOptions long_comment;
  long_comment.comment = "hi";
  long_comment.comment_length = 50;
  FixtureEntry damaged = one;
  damaged.extra = std::string(3, 'x');  // fine on its own...
  Bytes damaged_zip = zip_fixture({one, damaged});
  // ...then the second record's name length is pushed past the directory's end.
  size_t second = 0;
  // Looks for the central record signature PK\1\2. The && chain raises seen on a full match alone,
  // so second receives the position of the second record, and stays 0 if there is none.
  for (size_t i = 0, seen = 0; i + 4 <= damaged_zip.size(); i++)
    if (damaged_zip[i] == 'P' && damaged_zip[i + 1] == 'K' && damaged_zip[i + 2] == 1 && damaged_zip[i + 3] == 2 && ++seen == 2) second = i;
  ASSERT_GT(second, 0u);
  // Byte 28 of a central record is the low byte of the name length, here raised from 5 to 255. The
  // record would then need 46 + 255 + 3 bytes, while 54 are left in the directory.
  damaged_zip[second + 28] = 0xff;
  // An end record claiming zip64 without a locator before it.
  Bytes no_locator = zip_fixture({one});
  // With no comment, the end record is the last 22 bytes, and its directory offset is at byte 16.
  // All ones there means that the real value is in a zip64 record.
  for (int i = 0; i < 4; i++) no_locator[no_locator.size() - 22 + 16 + i] = 0xff;
  // A directory claiming more entries than its size can hold.
  Bytes too_many = zip_fixture({one});
  // Bytes 8 and 10 hold the two entry counts, changed together so that they still agree. Nine
  // records need at least 9 * 46 = 414 bytes, but the directory has 51.
  too_many[too_many.size() - 22 + 8] = 9;
  too_many[too_many.size() - 22 + 10] = 9;
  // Expected texts are compared whole. 21 bytes is one short of the smallest end record, and
  // "entry 1" is the second record because entries count from zero.
  const struct {
    const char *name;
    Bytes bytes;
    const char *message;
  } cases[] = {
      {"too short", Bytes(21, 0), "not a zip (too short)"},
      {"no end record", Bytes(100, 'x'), "not a zip (no end of directory)"},
      {"comment past the end", zip_fixture({one}, long_comment), "not a zip (no end of directory)"},
      {"split", zip_fixture({one}, split), "a part of a split zip; join the parts first"},
      {"directory outside", zip_fixture({one}, outside), "zip directory outside the file"},
      {"damaged entry", damaged_zip, "zip directory damaged at entry 1"},
      {"zip64 without locator", no_locator, "zip64 without its locator"},
      {"too many entries", too_many, "zip directory too large"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir / "bad.zip";
    ASSERT_TRUE(spit(path, c.bytes.data(), c.bytes.size()));
    OpenZip z(path);
    EXPECT_EQ(z.zip, nullptr);
    EXPECT_STREQ(z.err, c.message);
  }
  OpenZip missing(dir / "missing.zip");
  EXPECT_EQ(missing.zip, nullptr);
  EXPECT_EQ(std::string(missing.err), "cannot open " + (dir / "missing.zip"));
  // Left uninitialised on purpose of the check: the expected text can appear just by the call
  // writing it, even for a null path.
  char err[256];
  EXPECT_EQ(quorl_zip_open(nullptr, err), nullptr);
  EXPECT_STREQ(err, "cannot open (null)");
}

TEST(ZipRead, CommentsAndTrailingBytes) {
  ScratchDir dir;
  FixtureEntry one;
  one.name = "a.txt";
  one.data = "hello";
  FixtureOptions options;
  options.comment = "a comment";
  // The end record states 9 comment bytes, yet 22 bytes follow it. The reader must accept a
  // comment that ends before the file does, unlike one that claims to run past the end.
  options.after_comment = "trailing junk";
  Bytes b = zip_fixture({one}, options);
  std::string path = dir / "c.zip";
  ASSERT_TRUE(spit(path, b.data(), b.size()));
  OpenZip z(path);
  ASSERT_NE(z.zip, nullptr) << z.err;
  char err[256] = "";
  EXPECT_EQ(read_entry(z.zip, "a.txt", err), "hello") << err;
  // An empty archive (the end record alone) opens with no entries.
  Bytes empty = zip_fixture({});
  // This reuses the path while z still has it open, so z must not be read from here on.
  ASSERT_TRUE(spit(path, empty.data(), empty.size()));
  OpenZip e(path);
  ASSERT_NE(e.zip, nullptr) << e.err;
  EXPECT_EQ(quorl_zip_count(e.zip), 0u);
  EXPECT_EQ(quorl_zip_entry(e.zip, 0), nullptr);
}

TEST(ZipRead, NamesTimesAndKinds) {
  ScratchDir dir;
  std::string cp437 = "caf\x82 \x8e";  // "café Ä" in code page 437
  std::string utf8 = "caf\xc3\xa9";    // valid UTF-8, no flag
  std::vector<FixtureEntry> entries(7);
  entries[0].name = cp437;
  entries[1].name = utf8;
  entries[2].name = "raw\x82";
  // The field holds a version byte, the CRC of the raw name and a UTF-8 name. With a CRC that does
  // not match, the raw name is decoded from code page 437 instead.
  entries[2].extra = extra_field(0x7075, std::string("\x01", 1) + le_bytes(0x2b5e4f0d, 4) + "ignored");
  entries[3].name = "dos folder";
  // A zero high byte means a DOS host, so the low byte of external holds the attributes, and 0x10
  // marks a directory. The name has no trailing slash, which leaves the attribute as the sole sign
  // of a folder.
  entries[3].made_by = 0x0014;
  entries[3].external = 0x10;
  entries[4].name = "dated";
  // A DOS date packs the years since 1980 from bit 9, the month from bit 5 and the day below:
  // 2020-06-15 becomes 40 << 9 | 6 << 5 | 15 = 20687.
  entries[4].dos_date = uint16_t(((2020 - 1980) << 9) | (6 << 5) | 15);
  // Seconds are stored halved, so 10 here means 20, the value given to tm_sec below.
  entries[4].dos_time = uint16_t((13 << 11) | (45 << 5) | 10);
  entries[5].name = "stamped";
  entries[5].dos_date = entries[4].dos_date;
  // The flag byte 1 says a modification time follows, as Unix seconds. The entry also has a DOS
  // date, so the test shows which of the two wins.
  entries[5].extra = extra_field(0x5455, std::string("\x01", 1) + le_bytes(1234567890, 4));
  entries[6].name = "unix dir";
  // The host is Unix by default, so the high 16 bits are the file mode: 0x41ED is a directory with
  // mode 0755.
  entries[6].external = 0x41ED0000;
  // A Unicode path field whose CRC matches the raw name replaces it.
  FixtureEntry unicode;
  unicode.name = "old\x82";
  std::string crc_source = unicode.name;
  // The CRC covers the four raw bytes of "old\x82", not the UTF-8 name that replaces them.
  uint32_t name_crc = uint32_t(crc32(0, reinterpret_cast<const Bytef *>(crc_source.data()), 4));
  unicode.extra = extra_field(0x7075, std::string("\x01", 1) + le_bytes(name_crc, 4) + "new\xc3\xa9");
  entries.push_back(unicode);
  Bytes b = zip_fixture(entries);
  std::string path = dir / "n.zip";
  ASSERT_TRUE(spit(path, b.data(), b.size()));
  OpenZip z(path);
  ASSERT_NE(z.zip, nullptr) << z.err;
  ASSERT_EQ(quorl_zip_count(z.zip), 8u);
  EXPECT_STREQ(quorl_zip_entry(z.zip, 0)->name, "caf\xc3\xa9 \xc3\x84");
  EXPECT_STREQ(quorl_zip_entry(z.zip, 1)->name, utf8.c_str());
  EXPECT_STREQ(quorl_zip_entry(z.zip, 2)->name, "raw\xc3\xa9") << "a Unicode field with the wrong CRC is ignored";
  EXPECT_EQ(quorl_zip_entry(z.zip, 3)->folder, 1);
  // struct tm counts years from 1900 and months from 0, so 120 and 5 mean June 2020. DOS times
  // carry no zone; mktime reads them as local time, and tm_isdst = -1 lets it work out daylight
  // saving.
  struct tm t = {};
  t.tm_year = 120;
  t.tm_mon = 5;
  t.tm_mday = 15;
  t.tm_hour = 13;
  t.tm_min = 45;
  t.tm_sec = 20;
  t.tm_isdst = -1;
  EXPECT_EQ(quorl_zip_entry(z.zip, 4)->modified, int64_t(mktime(&t)));
  EXPECT_EQ(quorl_zip_entry(z.zip, 5)->modified, 1234567890);
  EXPECT_EQ(quorl_zip_entry(z.zip, 0)->modified, 0) << "no date, no time";
  EXPECT_EQ(quorl_zip_entry(z.zip, 6)->folder, 1);
  EXPECT_EQ(quorl_zip_entry(z.zip, 6)->skipped, 0);
  EXPECT_STREQ(quorl_zip_entry(z.zip, 7)->name, "new\xc3\xa9");
  EXPECT_EQ(quorl_zip_find(z.zip, "dated"), 4);
  EXPECT_EQ(quorl_zip_find(z.zip, "nothing"), -1);
}

TEST(ZipRead, EntryRefusals) {
  ScratchDir dir;
  auto entry = [](const char *name, const std::string &data, int method) {
    FixtureEntry e;
    e.name = name;
    e.data = data;
    e.method = method;
    return e;
  };
  std::string text(5000, 'q');
  FixtureEntry encrypted = entry("secret", "x", 0);
  encrypted.flags = 1;
  FixtureEntry bzip = entry("bzip", "x", 12);
  FixtureEntry local = entry("local", "x", 0);
  local.bad_local_signature = true;
  FixtureEntry cut = entry("cut", "abcdef", 0);
  // Both sizes stay below the 1 << 20 limit passed to the read, so the refusal comes from the
  // data's position and not from the size limit.
  cut.compressed_size = 1000000;  // runs past the start of the directory
  cut.size = 1000000;
  FixtureEntry crc = entry("crc", text, 8);
  crc.crc = 12345;
  FixtureEntry more = entry("more", text, 8);
  // The stream unpacks to 5000 bytes against a stated 10, so the reader has to stop on the
  // output's length before it gets to the CRC.
  more.size = 10;
  FixtureEntry stored_more = entry("stored more", "abcdef", 0);
  stored_more.size = 3;
  FixtureEntry fewer = entry("fewer", "abc", 8);
  fewer.size = 10;
  FixtureEntry garbage = entry("garbage", "abc", 8);
  // In the first byte the low three bits are all set: a last block of type 3, which deflate
  // reserves, so inflating fails at once.
  garbage.payload_override = std::string("\xff\xff\xff\xff", 4);
  // Not part of the archive below, because its payload must be cut from a packed stream that is
  // built at the end of this test.
  FixtureEntry truncated = entry("truncated", text, 8);
  FixtureEntry good = entry("good", "fine", 0);
  std::vector<FixtureEntry> entries = {encrypted, bzip, local, cut, crc, more, stored_more, fewer, garbage, good};
  Bytes b = zip_fixture(entries);
  std::string path = dir / "e.zip";
  ASSERT_TRUE(spit(path, b.data(), b.size()));
  OpenZip z(path);
  // Opening succeeds although nine of the ten entries cannot be read: these faults are reported
  // when an entry is read, so one bad entry does not block the others.
  ASSERT_NE(z.zip, nullptr) << z.err;
  static const struct {
    const char *name;
    const char *message;
  } cases[] = {
      {"secret", "secret: encrypted"},
      {"bzip", "bzip: packed by method 12 (only stored and deflate are read)"},
      {"local", "local: local header damaged"},
      {"cut", "cut: data outside the file"},
      {"crc", "crc: damaged (CRC differs)"},
      {"more", "more: more bytes than it says"},
      {"stored more", "stored more: more bytes than it says"},
      {"fewer", "fewer: 3 bytes, it says 10"},
      {"garbage", "garbage: not valid deflate data"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    char err[256] = "";
    // Starts at 7 so that the later check proves a failed read resets the length to 0.
    uint64_t n = 7;
    EXPECT_EQ(quorl_zip_read(z.zip, uint64_t(quorl_zip_find(z.zip, c.name)), 1 << 20, &n, err), nullptr);
    EXPECT_STREQ(err, c.message);
    EXPECT_EQ(n, 0u);
  }
  char err[256] = "";
  EXPECT_EQ(quorl_zip_read(z.zip, 99, 100, nullptr, err), nullptr);
  EXPECT_STREQ(err, "no such entry");
  // The entry has 4 bytes, so a limit of 3 refuses it and the limit of 4 further down accepts it:
  // the limit is inclusive.
  EXPECT_EQ(quorl_zip_read(z.zip, uint64_t(quorl_zip_find(z.zip, "good")), 3, nullptr, err), nullptr);
  EXPECT_STREQ(err, "good: larger than 3 bytes");
  uint64_t n = 0;
  uint8_t *fine = quorl_zip_read(z.zip, uint64_t(quorl_zip_find(z.zip, "good")), 4, &n, err);
  ASSERT_NE(fine, nullptr) << err;
  EXPECT_EQ(n, 4u);
  // One byte past the reported length is a zero, so the result can also be used as a C string.
  EXPECT_EQ(fine[4], 0);
  std::free(fine);
  // A sink that stops.
  EXPECT_EQ(quorl_zip_stream(z.zip, uint64_t(quorl_zip_find(z.zip, "good")), [](void *, const uint8_t *, size_t) { return 0; }, nullptr, err), 0);
  EXPECT_STREQ(err, "stopped");

  // A deflate stream cut in half: the input runs out before the stream ends.
  Bytes packed = zip_fixture({entry("t", text, 8)});
  // The stream of "t" starts after its 30-byte local header and 1-byte name.
  uint32_t packed_size = packed[18] | (packed[19] << 8);
  // The override's length goes into both headers as the packed size, so the records agree with the
  // bytes present and the incomplete deflate stream is the fault that remains. Two size bytes were
  // enough, as 5000 equal letters pack into far less than 64 KiB.
  truncated.payload_override = std::string(packed.begin() + 31, packed.begin() + 31 + packed_size / 2);
  Bytes b2 = zip_fixture({truncated});
  std::string path2 = dir / "t.zip";
  ASSERT_TRUE(spit(path2, b2.data(), b2.size()));
  OpenZip z2(path2);
  ASSERT_NE(z2.zip, nullptr) << z2.err;
  EXPECT_EQ(quorl_zip_read(z2.zip, 0, 1 << 20, nullptr, err), nullptr);
  EXPECT_STREQ(err, "truncated: cut short");
}

TEST(ZipExtract, RefusesBeforeWritingAnything) {
  ScratchDir dir;
  auto entry = [](const char *name) {
    FixtureEntry e;
    e.name = name;
    e.data = "data";
    return e;
  };
  FixtureEntry encrypted = entry("secret");
  encrypted.flags = 1;
  FixtureEntry method = entry("odd");
  method.method = 14;
  static const struct {
    const char *name;
    const char *bad_name;
    const char *message;
  } names[] = {
      {"climbs", "../escape.txt", "an entry's name leaves the folder: ../escape.txt"},
      {"climbs deeper", "a/../../escape.txt", "an entry's name leaves the folder: a/../../escape.txt"},
      {"backslash climbs", "a\\..\\..\\escape.txt", "an entry's name leaves the folder: a\\..\\..\\escape.txt"},
      {"drive", "C:\\escape.txt", "an entry's name leaves the folder: C:\\escape.txt"},
      {"control byte", "bad\x01name", "an entry's name leaves the folder: bad\x01name"},
  };
  for (const auto &c : names) {
    SCOPED_TRACE(c.name);
    // The good entry comes first, so an extractor that checked names while writing would already
    // have created first.txt and failed the test.
    Bytes b = zip_fixture({entry("first.txt"), entry(c.bad_name)});
    std::string path = dir / "bad.zip";
    ASSERT_TRUE(spit(path, b.data(), b.size()));
    OpenZip z(path);
    ASSERT_NE(z.zip, nullptr) << z.err;
    std::string out = dir / "out";
    // Left unset, so the zero file count below shows that a refused extraction fills the stats
    // too.
    QuorlZipStats stats;
    char err[256] = "";
    EXPECT_EQ(quorl_zip_extract(z.zip, out.c_str(), nullptr, &stats, err), 0);
    EXPECT_STREQ(err, c.message);
    EXPECT_FALSE(exists(out)) << "nothing is made before the checks pass";
    // This is where "../escape.txt" would land when resolved from the output folder.
    EXPECT_FALSE(exists(dir / "escape.txt"));
    EXPECT_EQ(stats.files, 0u);
  }
  static const struct {
    const char *name;
    FixtureEntry bad;
    const char *message;
  } kinds[] = {
      {"encrypted", encrypted, "secret: encrypted"},
      {"method", method, "odd: packed by method 14 (only stored and deflate are read)"},
  };
  for (const auto &c : kinds) {
    SCOPED_TRACE(c.name);
    Bytes b = zip_fixture({entry("first.txt"), c.bad});
    std::string path = dir / "bad.zip";
    ASSERT_TRUE(spit(path, b.data(), b.size()));
    OpenZip z(path);
    ASSERT_NE(z.zip, nullptr);
    char err[256] = "";
    // Here stats is null as well as the limits, since both are optional. The refusals use the same
    // texts as a read of such an entry.
    EXPECT_EQ(quorl_zip_extract(z.zip, (dir / "out").c_str(), nullptr, nullptr, err), 0);
    EXPECT_STREQ(err, c.message);
    EXPECT_FALSE(exists(dir / "out"));
  }
}

TEST(ZipExtract, NamesFoldersAndLinksInTheTarget) {
  ScratchDir dir;
  auto entry = [](const char *name, const char *data = "data") {
    FixtureEntry e;
    e.name = name;
    e.data = data;
    return e;
  };
  FixtureEntry dots = entry("./", "");
  // "./" reduces to an empty name, which the name rule refuses on its own. As a folder entry it
  // stands for the target itself, so it must pass here and is not counted.
  dots.external = 0x41ED0000;
  // The mode is still the default of a regular file, so it is the trailing slash that makes this a
  // folder.
  FixtureEntry folder = entry("empty/", "");
  FixtureEntry link_entry = entry("skipped-link", "/etc/passwd");
  // 0xA1FF in the high half is a Unix symbolic link with mode 0777; the data would be the link's
  // target.
  link_entry.external = 0xA1FF0000;
  Bytes b = zip_fixture({dots, entry("win\\style\\file.txt", "win"), entry("/rooted.txt", "rooted"), folder, link_entry,
                         entry("./here.txt", "here")});
  std::string path = dir / "ok.zip";
  ASSERT_TRUE(spit(path, b.data(), b.size()));
  OpenZip z(path);
  ASSERT_NE(z.zip, nullptr) << z.err;
  // Neither a nor a/b exists yet, so extraction has to make the parents too.
  std::string out = dir / "a/b/out";
  QuorlZipStats stats;
  char err[256] = "";
  ASSERT_EQ(quorl_zip_extract(z.zip, out.c_str(), nullptr, &stats, err), 1) << err;
  EXPECT_EQ(text_of(slurp(out + "/win/style/file.txt")), "win");
  EXPECT_EQ(text_of(slurp(out + "/rooted.txt")), "rooted");
  EXPECT_EQ(text_of(slurp(out + "/here.txt")), "here");
  struct stat st;
  EXPECT_TRUE(stat((out + "/empty").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  EXPECT_FALSE(exists(out + "/skipped-link"));
  EXPECT_EQ(stats.files, 3u);
  EXPECT_EQ(stats.folders, 1u);
  EXPECT_EQ(stats.skipped, 1u);
  // "win", "rooted" and "here" give 3 + 6 + 4 = 13. The skipped link's data is left out.
  EXPECT_EQ(stats.bytes, 13u);

  // Links already in the target folder are never followed out of it.
  std::string outside = dir / "outside";
  ASSERT_TRUE(make_dirs(outside));
  ASSERT_TRUE(spit(outside + "/victim.txt", "untouched"));
  std::string target = dir / "target";
  ASSERT_TRUE(make_dirs(target));
  // Two positions of a link are set up: via stands in the middle of an entry's path and must be
  // refused, while victim.txt is the final name and must be replaced without writing through it.
  ASSERT_EQ(symlink(outside.c_str(), (target + "/via").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/victim.txt").c_str(), (target + "/victim.txt").c_str()), 0);
  Bytes through = zip_fixture({entry("via/victim.txt", "overwritten")});
  ASSERT_TRUE(spit(path, through.data(), through.size()));
  {
    OpenZip t(path);
    ASSERT_NE(t.zip, nullptr);
    EXPECT_EQ(quorl_zip_extract(t.zip, target.c_str(), nullptr, &stats, err), 0);
    EXPECT_STREQ(err, "cannot make the folders of via/victim.txt");
  }
  Bytes over = zip_fixture({entry("victim.txt", "replaced")});
  ASSERT_TRUE(spit(path, over.data(), over.size()));
  {
    OpenZip t(path);
    ASSERT_NE(t.zip, nullptr);
    ASSERT_EQ(quorl_zip_extract(t.zip, target.c_str(), nullptr, &stats, err), 1) << err;
  }
  EXPECT_EQ(text_of(slurp(outside + "/victim.txt")), "untouched");
  // lstat looks at the name itself; stat would follow a surviving link and report a regular file
  // either way.
  ASSERT_EQ(lstat((target + "/victim.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link was replaced by a file";
  EXPECT_EQ(text_of(slurp(target + "/victim.txt")), "replaced");

  // The folder itself must be a folder (a link to one is fine); a file there is refused.
  ASSERT_TRUE(spit(dir / "plain", "x"));
  EXPECT_EQ(quorl_zip_extract(z.zip, (dir / "plain").c_str(), nullptr, nullptr, err), 0);
  EXPECT_EQ(std::string(err), "cannot make " + (dir / "plain"));
  EXPECT_EQ(quorl_zip_extract(z.zip, "", nullptr, nullptr, err), 0);
  EXPECT_STREQ(err, "no zip or no folder");
  EXPECT_EQ(quorl_zip_extract(z.zip, std::string(2047, 'f').c_str(), nullptr, nullptr, err), 0);
  EXPECT_STREQ(err, "folder path too long");
}

TEST(ZipExtract, LimitsAndProgress) {
  ScratchDir dir;
  std::vector<FixtureEntry> entries(3);
  entries[0].name = "one";
  entries[0].data = std::string(1500000, 'a');  // passes the 1 MiB in-file progress step
  entries[0].method = 8;
  entries[1].name = "two";
  entries[1].data = "bb";
  entries[2].name = "three";
  entries[2].data = "ccc";
  Bytes b = zip_fixture(entries);
  std::string path = dir / "l.zip";
  ASSERT_TRUE(spit(path, b.data(), b.size()));
  OpenZip z(path);
  ASSERT_NE(z.zip, nullptr) << z.err;
  // 1500000 + 2 + 3, the unpacked sizes, though the first entry is much smaller in the archive.
  const uint64_t total = 1500005;
  static const struct {
    const char *name;
    uint64_t max_bytes, max_entries;
    const char *message;
  } limits[] = {
      {"entries", 0, 2, "3 entries, more than 2"},
      {"bytes", total - 1, 0, "1500005 bytes unpacked, more than 1500004"},
  };
  for (const auto &c : limits) {
    SCOPED_TRACE(c.name);
    // A zero limit means no limit, which lets each case test one bound alone. Both cases fail
    // before the output folder is made.
    QuorlZipLimits l = {c.max_bytes, c.max_entries, nullptr, nullptr};
    char err[256] = "";
    EXPECT_EQ(quorl_zip_extract(z.zip, (dir / "out").c_str(), &l, nullptr, err), 0);
    EXPECT_STREQ(err, c.message);
    EXPECT_FALSE(exists(dir / "out"));
  }
  // stop_at is the number, counted from 1, of the call that answers 0 and so stops the extraction.
  // With 0 it runs to the end, because seen already has one item at the first comparison.
  struct Calls {
    std::vector<std::pair<uint64_t, uint64_t>> seen;
    size_t stop_at;
  };
  auto progress = [](void *user, uint64_t written, uint64_t all) {
    Calls *c = static_cast<Calls *>(user);
    c->seen.push_back({written, all});
    return c->seen.size() == c->stop_at ? 0 : 1;
  };
  Calls all_calls = {{}, 0};
  // Both limits equal the archive's real totals, so this run shows that reaching a limit is
  // allowed.
  QuorlZipLimits exact = {total, 3, progress, &all_calls};
  char err[256] = "";
  QuorlZipStats stats;
  ASSERT_EQ(quorl_zip_extract(z.zip, (dir / "out").c_str(), &exact, &stats, err), 1) << err;
  ASSERT_EQ(all_calls.seen.size(), 4u);  // once inside the first file, then after each file
  // The exact position depends on the size of the pieces written, so the test asks just for at
  // least 1 MiB.
  EXPECT_GT(all_calls.seen[0].first, 1048575u);
  EXPECT_EQ(all_calls.seen[1], std::make_pair(uint64_t(1500000), total));
  EXPECT_EQ(all_calls.seen[3], std::make_pair(total, total));
  // Stopping after the second file keeps what was written and reports it.
  Calls stop = {{}, 3};
  // Call 1 comes inside "one", call 2 after it and call 3 after "two", so stopping at 3 leaves two
  // finished files and no "three".
  QuorlZipLimits stopping = {0, 0, progress, &stop};
  ASSERT_EQ(quorl_zip_extract(z.zip, (dir / "out2").c_str(), &stopping, &stats, err), 0);
  EXPECT_STREQ(err, "stopped");
  EXPECT_EQ(stats.files, 2u);
  EXPECT_TRUE(exists(dir / "out2/two"));
  EXPECT_FALSE(exists(dir / "out2/three"));
  // Stopping inside a file removes that file.
  Calls early = {{}, 1};
  // The first call arrives while "one" is partly written, so it is not counted and must not be
  // left behind.
  QuorlZipLimits inside = {0, 0, progress, &early};
  ASSERT_EQ(quorl_zip_extract(z.zip, (dir / "out3").c_str(), &inside, &stats, err), 0);
  EXPECT_STREQ(err, "stopped");
  EXPECT_EQ(stats.files, 0u);
  EXPECT_FALSE(exists(dir / "out3/one"));
}

TEST(ZipRead, Zip64EndRecords) {
  // A forced-zip64 archive from our writer, then its locator and zip64 record damaged in turn.
  ScratchDir dir;
  std::string path = dir / "z64.zip";
  char err[256] = "";
  QuorlZipWriter *w = quorl_zip_create(path.c_str(), 1, err);
  ASSERT_NE(w, nullptr) << err;
  ASSERT_EQ(quorl_zip_add(w, "a.txt", reinterpret_cast<const uint8_t *>("hello"), 5, 6, 0, err), 1) << err;
  ASSERT_EQ(quorl_zip_finish(w, err), 1) << err;
  Bytes good = slurp(path);
  // Counted back from the end: a 22-byte end record without comment, the 20-byte locator before
  // it, and the 56-byte zip64 record before that.
  size_t locator = good.size() - 22 - 20, record = locator - 56;
  // The two signature checks confirm that layout first. If the writer's output changed, the
  // patches below would hit the wrong bytes and test something else.
  ASSERT_EQ(good[locator], 'P');
  ASSERT_EQ(good[record + 3], 6);
  Bytes bad_record = good;
  bad_record[record] = 'X';
  Bytes record_after = good;  // the locator points past itself
  // Bytes 8 to 15 of the locator hold the record's offset. Patching the low two is enough while
  // the archive is smaller than 64 KiB.
  record_after[locator + 8] = uint8_t(locator + 1);
  record_after[locator + 9] = uint8_t((locator + 1) >> 8);
  Bytes split = good;
  // Byte 16 of the zip64 record begins the number of this disk, and anything but 0 means a split
  // archive.
  split[record + 16] = 1;
  Bytes outside = good;  // directory offset in the zip64 record pushed past the record
  // Byte 48 begins the directory's offset. Starting at the record itself, a directory of nonzero
  // size must run past the record's start.
  outside[record + 48] = uint8_t(record);
  outside[record + 49] = uint8_t(record >> 8);
  const struct {
    const char *name;
    Bytes bytes;
    const char *message;  // null: opens
  } cases[] = {
      {"intact", good, nullptr},
      {"record signature", bad_record, "zip64 end of directory damaged"},
      {"record after the locator", record_after, "zip64 end of directory damaged"},
      {"record on another disk", split, "a part of a split zip; join the parts first"},
      {"directory past the record", outside, "zip directory outside the file"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Every case overwrites the same file from a copy in memory, and z is closed at the end of the
    // round before the next write.
    ASSERT_TRUE(spit(path, c.bytes.data(), c.bytes.size()));
    OpenZip z(path);
    if (!c.message) {
      ASSERT_NE(z.zip, nullptr) << z.err;
      EXPECT_EQ(read_entry(z.zip, "a.txt", z.err), "hello") << z.err;
    } else {
      EXPECT_EQ(z.zip, nullptr);
      EXPECT_STREQ(z.err, c.message);
    }
  }
}
