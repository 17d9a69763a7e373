// Zip writer: archives that unzip tests and lists, that our reader reads back, the method and
// zip64 choices, name refusals, duplicate names in a large archive, and the partial-file rule.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "files_support.h"
#include "platform/files/quorl_zip.h"
#include "platform/files/quorl_zip_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each step is a linear congruential generator modulo 2^32; unsigned overflow is the intended
// wrap. The byte is taken from bits 24 to 31 because the low bits of such a generator repeat after
// short periods, and a short repeat would let deflate shrink the data. The same seed gives the
// same bytes, so a failure can be repeated.
std::string noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) {
    seed = seed * 1103515245u + 12345u;
    s[i] = char(seed >> 24);
  }
  return s;
}

int add(QuorlZipWriter *w, const char *name, const std::string &data, int level, char *err, int64_t time = 0) {
  return quorl_zip_add(w, name, reinterpret_cast<const uint8_t *>(data.data()), data.size(), level, time, err);
}

// Has unzip itself list the archive, one name per line, in directory order. A failed run gives an
// empty list, so the caller's comparison fails instead of reading half an answer.
std::vector<std::string> unzip_names(const std::string &archive) {
  std::string out;
  std::vector<std::string> names;
  if (run_tool({"unzip", "-Z1", archive}, "", &out) != 0) return names;
  // A name counts once its newline is found, so text after the last newline is dropped. For
  // "a\nb\n" the loop takes 0 to 1, then 2 to 3, then finds no newline from 4 and stops.
  for (size_t p = 0, q; (q = out.find('\n', p)) != std::string::npos; p = q + 1) names.push_back(out.substr(p, q - p));
  return names;
}

// Zip integers are little-endian: the bytes 50 4b 05 06 give 0x06054b50. There is no bounds check,
// so at + 3 must lie inside b.
uint32_t le32_at(const Bytes &b, size_t at) {
  return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}

}  // namespace

TEST(ZipWriter, UnzipAcceptsWhatWeWrite) {
  ScratchDir dir;
  std::string text;
  for (int i = 0; i < 500; i++) text += "row " + std::to_string(i) + "\n";
  // The rows above compress well and this noise does not. The method checks further down depend on
  // that contrast.
  std::string binary = noise(70000, 3);
  ASSERT_TRUE(spit(dir / "disk.txt", text + text));
  ASSERT_TRUE(spit(dir / "big.bin", noise(600000, 9)));  // several 256 KiB pieces
  // Both passes add the same ten entries, so the names, contents and methods expected below are
  // shared; the force flag may change only the zip64 records.
  for (int force : {0, 1}) {
    SCOPED_TRACE(force ? "zip64 forced" : "plain");
    std::string archive = dir / (force ? "z64.zip" : "plain.zip");
    char err[256] = "";
    QuorlZipWriter *w = quorl_zip_create(archive.c_str(), force, err);
    ASSERT_NE(w, nullptr) << err;
    // Entries go to a temporary file, and the final path must stay absent until finish puts the
    // complete archive there.
    EXPECT_FALSE(exists(archive));
    ASSERT_EQ(add(w, "docs/", "", 6, err), 1) << err;
    // The time is an even number of seconds, so it survives the two-second step of DOS times and
    // can be compared exactly below.
    ASSERT_EQ(add(w, "docs/text.txt", text, 6, err, 1600000000), 1) << err;
    ASSERT_EQ(add(w, "noise.bin", binary, 6, err), 1) << err;
    ASSERT_EQ(add(w, "stored.txt", text, 0, err), 1) << err;
    ASSERT_EQ(add(w, "empty", "", 9, err), 1) << err;
    ASSERT_EQ(add(w, "caf\xc3\xa9.txt", "utf8", -1, err), 1) << err;
    ASSERT_EQ(quorl_zip_add_file(w, "from/disk.txt", (dir / "disk.txt").c_str(), 6, err), 1) << err;
    ASSERT_EQ(quorl_zip_add_file(w, "from/big.bin", (dir / "big.bin").c_str(), 6, err), 1) << err;
    ASSERT_EQ(quorl_zip_add_file(w, "from/stored.bin", (dir / "big.bin").c_str(), 0, err), 1) << err;
    ASSERT_EQ(quorl_zip_add_file(w, "from/fast.txt", (dir / "disk.txt").c_str(), 1, err), 1) << err;
    ASSERT_EQ(quorl_zip_finish(w, err), 1) << err;
    EXPECT_EQ(temporaries(dir), 0);

    std::string output;
    EXPECT_EQ(run_tool({"unzip", "-tq", archive}, "", &output), 0) << output;
    std::vector<std::string> expected = {"docs/", "docs/text.txt", "noise.bin", "stored.txt", "empty", "caf\xc3\xa9.txt",
                                         "from/disk.txt", "from/big.bin", "from/stored.bin", "from/fast.txt"};
    EXPECT_EQ(unzip_names(archive), expected);
    std::string out_dir = dir / (force ? "unz64" : "unz");
    // Each pass extracts into a folder of its own, so unzip does not meet files left by the
    // earlier pass.
    ASSERT_EQ(run_tool({"unzip", "-q", archive, "-d", out_dir}, "", nullptr), 0);
    EXPECT_EQ(slurp(out_dir + "/from/big.bin"), slurp(dir / "big.bin"));

    char rerr[256] = "";
    QuorlZip *z = quorl_zip_open(archive.c_str(), rerr);
    ASSERT_NE(z, nullptr) << rerr;
    ASSERT_EQ(quorl_zip_count(z), expected.size());
    // Looks up by name, then dereferences the entry unchecked, so use it just with names that were
    // added above. In the zip format method 8 is deflate and 0 is stored.
    auto method_of = [&](const char *name) { return quorl_zip_entry(z, uint64_t(quorl_zip_find(z, name)))->method; };
    EXPECT_EQ(method_of("docs/text.txt"), 8u) << "text is deflated";
    EXPECT_EQ(method_of("noise.bin"), 0u) << "incompressible bytes are stored";
    EXPECT_EQ(method_of("stored.txt"), 0u) << "level 0 stores";
    EXPECT_EQ(method_of("from/stored.bin"), 0u);
    // This file is noise too, yet it keeps method 8. The switch to stored that noise.bin shows for
    // bytes in memory does not happen for this entry added from disk at level 6.
    EXPECT_EQ(method_of("from/big.bin"), 8u);
    EXPECT_EQ(quorl_zip_entry(z, 0)->folder, 1);
    // DOS time keeps even seconds in local time.
    EXPECT_EQ(quorl_zip_entry(z, 1)->modified, 1600000000);
    struct stat st;
    ASSERT_EQ(stat((dir / "disk.txt").c_str(), &st), 0);
    // Entry 6 is from/disk.txt, counting docs/ as 0. Integer division drops the odd second:
    // 1600000001 / 2 * 2 is 1600000000.
    EXPECT_EQ(quorl_zip_entry(z, 6)->modified, int64_t(st.st_mtime) / 2 * 2);
    for (uint64_t i = 0; i < quorl_zip_count(z); i++) {
      uint64_t n = 0;
      // The limit of 1 << 24, or 16777216, is far above the largest entry of 600000 bytes. The
      // returned buffer belongs to the caller, hence the free at the end of the loop.
      uint8_t *bytes = quorl_zip_read(z, i, 1 << 24, &n, rerr);
      ASSERT_NE(bytes, nullptr) << rerr;
      Bytes theirs = slurp(out_dir + "/" + quorl_zip_entry(z, i)->name);
      // For docs/ there is no extracted file to compare with; reading it must still give a
      // non-null buffer.
      if (!quorl_zip_entry(z, i)->folder) {
        EXPECT_EQ(Bytes(bytes, bytes + n), theirs) << quorl_zip_entry(z, i)->name;
      }
      std::free(bytes);
    }
    quorl_zip_close(z);
    // The forced writer marks every record zip64: the end record's counts are 0xffff.
    Bytes file = slurp(archive);
    // The end record is 22 bytes long when the archive carries no comment, so it starts 22 bytes
    // before the end. The signature check confirms this before its fields are read.
    size_t end = file.size() - 22;
    ASSERT_EQ(le32_at(file, end), 0x06054b50u);
    // The two bytes at offset 10 hold the total number of entries: 10 for the ten added above, or
    // 0xffff to send readers to the zip64 record.
    EXPECT_EQ(file[end + 10] | (file[end + 11] << 8), force ? 0xffff : 10);
    // The zip64 locator is 20 bytes long and sits directly before the end record. Comparing two
    // truth values also requires that the plain archive has no locator.
    EXPECT_EQ(le32_at(file, end - 20) == 0x07064b50u, force == 1);
  }
}

// These refusals happen before the entry is begun, so the same writer must still take a good entry
// and finish. Contrast AFailedEntryPoisonsTheWriter, where reading has already started.
TEST(ZipWriter, NameRefusalsLeaveTheWriterUsable) {
  ScratchDir dir;
  std::string archive = dir / "n.zip";
  char err[256] = "";
  QuorlZipWriter *w = quorl_zip_create(archive.c_str(), 0, err);
  ASSERT_NE(w, nullptr) << err;
  ASSERT_EQ(add(w, "taken", "x", 6, err), 1);
  // Zip stores a name's length in 16 bits, so 65535 is the largest possible and this name is one
  // byte too long.
  std::string too_long(65536, 'n');
  static const struct {
    const char *name;
    const char *entry;
    const char *message;
  } cases[] = {
      {"backslash", "a\\b", "not a name a zip can hold safely: a\\b"},
      {"dot segment", "a/./b", "not a name a zip can hold safely: a/./b"},
      {"leading slash", "/a", "not a name a zip can hold safely: /a"},
      {"doubled slash", "a//b", "not a name a zip can hold safely: a//b"},
      {"two trailing slashes", "a//", "not a name a zip can hold safely: a//"},
      {"climbs", "../a", "not a name a zip can hold safely: ../a"},
      {"control byte", "a\x01", "not a name a zip can hold safely: a\x01"},
      {"drive", "c:/a", "not a name a zip can hold safely: c:/a"},
      {"empty", "", "not a name a zip can hold safely: "},
      {"null", nullptr, "not a name a zip can hold safely: (null)"},
      {"duplicate", "taken", "two entries named taken"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Null data with length 0 is a valid empty entry, so the name is the one thing that can be
    // refused here.
    EXPECT_EQ(quorl_zip_add(w, c.entry, nullptr, 0, 6, 0, err), 0);
    EXPECT_STREQ(err, c.message);
  }
  EXPECT_EQ(add(w, too_long.c_str(), "", 6, err), 0);
  // The message quotes just the first 200 bytes of the name. With the 34 bytes of text before it
  // and the final zero that makes 235, which fits the 256-byte buffer.
  EXPECT_EQ(std::string(err), "not a name a zip can hold safely: " + std::string(200, 'n'));
  EXPECT_EQ(add(w, "folder/", "bytes", 6, err), 0);
  EXPECT_STREQ(err, "folder/: a folder holds no bytes");
  // Level 10 is one past the highest level, 9.
  EXPECT_EQ(add(w, "x", "bytes", 10, err), 0);
  EXPECT_STREQ(err, "zip add: invalid arguments");
  // Null data is refused once the length is not zero; compare the table loop, where null with
  // length 0 gets as far as the name check.
  EXPECT_EQ(quorl_zip_add(w, "x", nullptr, 3, 6, 0, err), 0);
  EXPECT_STREQ(err, "zip add: invalid arguments");
  ASSERT_TRUE(spit(dir / "f", "file"));
  // A trailing slash makes the name a folder's, and a folder entry cannot carry the bytes of a
  // file.
  EXPECT_EQ(quorl_zip_add_file(w, "f/", (dir / "f").c_str(), 6, err), 0);
  EXPECT_STREQ(err, "f/: a file is not a folder");
  EXPECT_EQ(quorl_zip_add_file(w, "d", dir.path.c_str(), 6, err), 0);
  EXPECT_EQ(std::string(err), "not a file: " + dir.path);
  EXPECT_EQ(quorl_zip_add_file(w, "taken", (dir / "f").c_str(), 6, err), 0);
  EXPECT_STREQ(err, "two entries named taken");
  ASSERT_EQ(quorl_zip_add_file(w, "f", (dir / "f").c_str(), 6, err), 1) << err;
  ASSERT_EQ(quorl_zip_finish(w, err), 1) << err;
  // Just the two accepted entries are listed: the refused ones left nothing in the directory.
  EXPECT_EQ(unzip_names(archive), (std::vector<std::string>{"taken", "f"}));
  EXPECT_EQ(run_tool({"unzip", "-tq", archive}, "", nullptr), 0);
}

TEST(ZipWriter, SeventyThousandEntries) {
  // More than 65,534 entries need the zip64 end record; the duplicate check must stay linear.
  ScratchDir dir;
  std::string archive = dir / "many.zip";
  char err[256] = "";
  QuorlZipWriter *w = quorl_zip_create(archive.c_str(), 0, err);
  ASSERT_NE(w, nullptr) << err;
  char name[32];
  // Five digits cover 0 to 69999 without two names being equal, so no add in the loop may be
  // refused as a duplicate.
  for (int i = 0; i < 70000; i++) {
    std::snprintf(name, sizeof name, "e%05d", i);
    ASSERT_EQ(quorl_zip_add(w, name, nullptr, 0, 6, 1600000000, err), 1) << err;
  }
  // Index 12345 used this name long ago. The check must look at the whole archive, not just at
  // recent entries, and the refusal must not stop finish from working.
  EXPECT_EQ(quorl_zip_add(w, "e12345", nullptr, 0, 6, 0, err), 0);
  EXPECT_STREQ(err, "two entries named e12345");
  ASSERT_EQ(quorl_zip_finish(w, err), 1) << err;
  Bytes file = slurp(archive);
  size_t end = file.size() - 22;
  // Offset 8 holds the entries on this disk and offset 10 the total. Both are 16 bits wide, so
  // both carry the 0xffff marker.
  EXPECT_EQ(file[end + 8] | (file[end + 9] << 8), 0xffff);
  EXPECT_EQ(file[end + 10] | (file[end + 11] << 8), 0xffff);
  EXPECT_EQ(le32_at(file, end - 20), 0x07064b50u);
  QuorlZip *z = quorl_zip_open(archive.c_str(), err);
  ASSERT_NE(z, nullptr) << err;
  // A reader that relied on the 16-bit fields could not get this number: 70000 cut to 16 bits
  // would be 4464.
  EXPECT_EQ(quorl_zip_count(z), 70000u);
  EXPECT_STREQ(quorl_zip_entry(z, 69999)->name, "e69999");
  quorl_zip_close(z);
  EXPECT_EQ(run_tool({"unzip", "-tq", archive}, "", nullptr), 0);
}

TEST(ZipWriter, PartialFileRules) {
  ScratchDir dir;
  char err[256] = "";
  std::string archive = dir / "a.zip";
  QuorlZipWriter *w = quorl_zip_create(archive.c_str(), 0, err);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(add(w, "x", "x", 6, err), 1);
  // Abandoning removes the temporary file and ends the writer; w is not used again until it holds
  // a new one.
  quorl_zip_abandon(w);
  EXPECT_FALSE(exists(archive));
  EXPECT_EQ(temporaries(dir), 0);
  quorl_zip_abandon(nullptr);

  EXPECT_EQ(quorl_zip_create(nullptr, 0, err), nullptr);
  EXPECT_STREQ(err, "no path");
  // The parent folder does not exist, so the temporary file cannot be made and the failure shows
  // at create, not at finish.
  std::string nowhere = dir / "missing/a.zip";
  EXPECT_EQ(quorl_zip_create(nowhere.c_str(), 0, err), nullptr);
  EXPECT_EQ(std::string(err), "cannot write " + nowhere);
  EXPECT_EQ(quorl_zip_finish(nullptr, err), 0);
  EXPECT_STREQ(err, "no zip");

  // A rename that cannot happen (a non-empty folder holds the final path) removes the temporary file.
  ASSERT_TRUE(make_dirs(archive + "/inside"));
  w = quorl_zip_create(archive.c_str(), 0, err);
  // Create succeeds although the final path is blocked, because that path is first claimed at
  // finish.
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(quorl_zip_finish(w, err), 0);
  // The message names the path the caller asked for, not the temporary file.
  EXPECT_EQ(std::string(err), "cannot write " + archive);
  EXPECT_EQ(temporaries(dir), 0);

  // An empty archive is still a valid one.
  std::string empty = dir / "empty.zip";
  w = quorl_zip_create(empty.c_str(), 0, err);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(quorl_zip_finish(w, err), 1) << err;
  QuorlZip *z = quorl_zip_open(empty.c_str(), err);
  ASSERT_NE(z, nullptr) << err;
  EXPECT_EQ(quorl_zip_count(z), 0u);
  quorl_zip_close(z);
}

TEST(ZipWriter, DosTimeRange) {
  ScratchDir dir;
  std::string archive = dir / "t.zip";
  char err[256] = "";
  QuorlZipWriter *w = quorl_zip_create(archive.c_str(), 0, err);
  ASSERT_NE(w, nullptr);
  // 100 seconds after the start of 1970 is before the first date a DOS time can hold, so it is
  // raised to the start of 1980.
  ASSERT_EQ(add(w, "before 1980", "x", 6, err, 100), 1);
  // A time of 0 stands for the current time, not for 1970.
  ASSERT_EQ(add(w, "now", "x", 6, err, 0), 1);
  ASSERT_EQ(quorl_zip_finish(w, err), 1);
  QuorlZip *z = quorl_zip_open(archive.c_str(), err);
  ASSERT_NE(z, nullptr);
  struct tm t = {};
  // tm_year counts from 1900, the month stays 0 for January, and tm_isdst of -1 lets mktime work
  // out daylight saving. Local time is used because DOS times carry no zone.
  t.tm_year = 80;
  t.tm_mday = 1;
  t.tm_isdst = -1;
  EXPECT_EQ(quorl_zip_entry(z, 0)->modified, int64_t(mktime(&t))) << "1 January 1980";
  int64_t now = int64_t(std::time(nullptr));
  // Rounding to even seconds can lose one second, and the clock moves on between the add and this
  // check; 4 leaves room for both.
  EXPECT_LE(std::llabs(quorl_zip_entry(z, 1)->modified - now), 4);
  quorl_zip_close(z);
}

TEST(ZipWriter, AFailedEntryPoisonsTheWriter) {
  // /proc/self/mem is a regular file whose first page cannot be read: the entry fails mid-way.
  ScratchDir dir;
  std::string archive = dir / "p.zip";
  char err[256] = "";
  QuorlZipWriter *w = quorl_zip_create(archive.c_str(), 0, err);
  ASSERT_NE(w, nullptr);
  // One good entry goes in first, to show that the later failure gives up the whole archive and
  // not just the broken entry.
  ASSERT_EQ(add(w, "fine", "fine", 6, err), 1);
  ASSERT_EQ(quorl_zip_add_file(w, "mem", "/proc/self/mem", 6, err), 0);
  EXPECT_STREQ(err, "cannot read /proc/self/mem");
  EXPECT_EQ(add(w, "later", "x", 6, err), 0);
  EXPECT_STREQ(err, "an earlier entry failed; abandon this zip");
  ASSERT_TRUE(spit(dir / "later.txt", "later"));
  EXPECT_EQ(quorl_zip_add_file(w, "later", (dir / "later.txt").c_str(), 6, err), 0);
  EXPECT_STREQ(err, "an earlier entry failed; abandon this zip");
  // Finish on a failed writer returns 0 but still disposes of it: the temporary file is gone, and
  // the test does not call abandon afterwards.
  EXPECT_EQ(quorl_zip_finish(w, err), 0);
  EXPECT_STREQ(err, "an entry failed; the zip was abandoned");
  EXPECT_FALSE(exists(archive));
  EXPECT_EQ(temporaries(dir), 0);
}

TEST(ZipWriter, TemporaryFilesCannotBePlantedOrShared) {
  ScratchDir dir;
  char err[256] = "";
  const std::string victim = dir / "victim", archive = dir / "a.zip";
  ASSERT_TRUE(spit(victim, "keep"));
  // A link where the partial file once was is neither followed nor removed.
  ASSERT_EQ(symlink(victim.c_str(), (archive + ".partial").c_str()), 0);
  // Two writers of one path each write their own file; the last to finish holds the path.
  QuorlZipWriter *first = quorl_zip_create(archive.c_str(), 0, err);
  QuorlZipWriter *second = quorl_zip_create(archive.c_str(), 0, err);
  ASSERT_NE(first, nullptr) << err;
  ASSERT_NE(second, nullptr) << err;
  std::string one(300000, 'a'), two = noise(300000, 5);
  ASSERT_EQ(add(first, "one", one, 6, err), 1) << err;
  ASSERT_EQ(add(second, "two", two, 6, err), 1) << err;
  // The second writer has added its data by now. If the two shared a temporary file, this entry
  // would land among the other's bytes.
  ASSERT_EQ(add(first, "one more", one, 0, err), 1) << err;
  ASSERT_EQ(quorl_zip_finish(first, err), 1) << err;
  // The first archive is complete at the path while the second writer is still open; its finish
  // then replaces the archive as a whole.
  EXPECT_EQ(unzip_names(archive), (std::vector<std::string>{"one", "one more"}));
  ASSERT_EQ(add(second, "two more", two, 0, err), 1) << err;
  ASSERT_EQ(quorl_zip_finish(second, err), 1) << err;
  EXPECT_EQ(unzip_names(archive), (std::vector<std::string>{"two", "two more"}));
  EXPECT_EQ(run_tool({"unzip", "-tq", archive}, "", nullptr), 0);
  EXPECT_EQ(slurp(victim), (Bytes{'k', 'e', 'e', 'p'}));
  struct stat st;
  // lstat looks at the link itself; stat would follow it to the victim file and hide whether the
  // link is still there.
  ASSERT_EQ(lstat((archive + ".partial").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(temporaries(dir), 0);
}
