/*
 * Checks SHA-256 digests by three routes: one call over a buffer, pieces fed to a context, and a
 * file read from disk. Results are held against published vectors, against each other and against
 * the sha256sum tool. The fixture tests repeat their work for each compression the processor
 * offers, selecting it before hashing. That selection lives outside the context and outlasts a
 * test, so the fixture restores it afterwards.
 */
#include "flow/quorl_sha256.h"
#include "flow/quorl_sha256_internal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The buffer holds 64 hex digits and the closing NUL, at which the conversion to a string stops.
std::string hex_of(const std::string &s) {
  char out[65];
  quorl_sha256_hex(s.data(), s.size(), out);
  return out;
}

// The compressions this processor can run: the portable rounds always, the SHA instructions
// where present. Each test runs on every one and leaves the automatic choice behind it.
struct Compression {
  const char *name;
  // Passed to quorl_sha256_use_instructions, and also used as an index into digests below, so it
  // must be 0 or 1.
  int instructions;
};

std::vector<Compression> compressions() {
  std::vector<Compression> out = {{"portable", 0}};
  if (quorl_sha256_instructions_available()) out.push_back({"sha instructions", 1});
  return out;
}

class Sha256Paths : public testing::Test {
 protected:
  // Runs even when an ASSERT has ended the test early, so a forced choice does not leak into later
  // tests.
  void TearDown() override { quorl_sha256_use_instructions(quorl_sha256_instructions_available()); }
};

// The lengths exercise padding, which needs 9 bytes after the message: 56 bytes spill into a
// second block, 112 bytes still fit in two, and 1000000 is exactly 15625 blocks, so the padding
// fills one of its own.
TEST_F(Sha256Paths, StandardVectors) {
  static const struct {
    const char *name;
    std::string input;
    const char *digest;
  } cases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"896 bits",
       "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {"million a", std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Compression &path : compressions()) {
    SCOPED_TRACE(path.name);
    ASSERT_EQ(quorl_sha256_use_instructions(path.instructions), 1);
    for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(hex_of(c.input), c.digest);
    }
  }
}

TEST_F(Sha256Paths, PiecesGiveTheSameDigest) {
  // Block-boundary lengths, fed whole and one byte at a time with empty pieces between.
  for (const Compression &path : compressions()) {
    SCOPED_TRACE(path.name);
    ASSERT_EQ(quorl_sha256_use_instructions(path.instructions), 1);
    // 55 bytes plus 9 of padding fill one block and 56 need two; 119 and 120 repeat that edge one
    // block later.
    for (size_t len : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000}) {
      SCOPED_TRACE(len);
      std::string s;
      for (size_t i = 0; i < len; i++) s.push_back(static_cast<char>('a' + i * 7 % 26));
      QuorlSha256 ctx;
      quorl_sha256_start(&ctx);
      for (char ch : s) {
        quorl_sha256_add(&ctx, &ch, 1);
        // A null pointer with length 0 must change nothing, wherever in a block it falls.
        quorl_sha256_add(&ctx, nullptr, 0);
      }
      char out[65];
      quorl_sha256_end_hex(&ctx, out);
      EXPECT_EQ(std::string(out), hex_of(s));
    }
  }
}

// Uneven pieces, many holding several whole blocks that the block loop takes in one call: the
// two compressions give one digest.
TEST_F(Sha256Paths, BothCompressionsAgreeOnLongInputs) {
  std::vector<unsigned char> bytes(300000);
  uint32_t r = 7;
  // The seed is fixed, so each run hashes the same bytes. Unsigned arithmetic wraps, and the top
  // byte is taken because the low bits of such a generator repeat quickly.
  for (unsigned char &b : bytes) b = static_cast<unsigned char>((r = r * 1664525u + 1013904223u) >> 24);
  for (size_t len : {size_t{64 * 17}, size_t{4099}, size_t{300000}}) {
    SCOPED_TRACE(len);
    // Without the instructions slot 1 stays empty, which is why the comparison below is
    // conditional.
    std::string digests[2];
    for (const Compression &path : compressions()) {
      ASSERT_EQ(quorl_sha256_use_instructions(path.instructions), 1);
      QuorlSha256 ctx;
      quorl_sha256_start(&ctx);
      // Pieces run 3, 16, 81, 406, 2031, and the + 1 keeps them from reaching 0, which would stall
      // the loop. The last is clipped: for 1088 bytes, 506 are taken after four pieces and the
      // fifth is cut to 582.
      for (size_t at = 0, piece = 3; at < len; at += piece, piece = piece * 5 % 9001 + 1)
        quorl_sha256_add(&ctx, bytes.data() + at, piece < len - at ? piece : len - at);
      char out[65];
      quorl_sha256_end_hex(&ctx, out);
      digests[path.instructions] = out;
    }
    if (quorl_sha256_instructions_available()) {
      EXPECT_EQ(digests[0], digests[1]);
    }
  }
}

// The file helper against coreutils' sha256sum, on sizes around the 32768-byte read piece.
TEST(Sha256, FileMatchesSha256sum) {
  // The process id keeps runs that happen at the same time out of each other's files.
  std::string dir = std::string(QUORL_BINARY_DIR) + "/sha256_files_" + std::to_string(getpid());
  std::string mk = "mkdir -p '" + dir + "'";
  ASSERT_EQ(std::system(mk.c_str()), 0);
  for (size_t size : {0, 1, 32767, 32768, 32769, 200000}) {
    SCOPED_TRACE(size);
    std::string path = dir + "/f" + std::to_string(size);
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; i++) bytes[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // An empty vector may have a null data pointer, so nothing is written for size 0.
    if (size) {
      ASSERT_EQ(std::fwrite(bytes.data(), 1, size, f), size);
    }
    // Closing flushes the buffered bytes, which must reach the file before it is hashed.
    std::fclose(f);

    char ours[65] = {0};
    ASSERT_EQ(quorl_sha256_file(path.c_str(), ours), 1);
    char direct[65];
    quorl_sha256_hex(bytes.data(), size, direct);
    EXPECT_STREQ(ours, direct);

    std::string cmd = "sha256sum '" + path + "'";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[256] = {0};
    ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
    pclose(p);
    // sha256sum prints the digest first and then the file name, so only the first 64 characters
    // count.
    EXPECT_EQ(std::string(line, 64), std::string(ours));
    unlink(path.c_str());
  }
}

TEST(Sha256, FileRefusals) {
  char out[65] = "untouched";
  EXPECT_EQ(quorl_sha256_file(nullptr, out), 0);
  EXPECT_EQ(quorl_sha256_file("/nonexistent/quorl/file", out), 0);
  EXPECT_STREQ(out, "untouched");
  // A folder opens but cannot be read.
  EXPECT_EQ(quorl_sha256_file("/", out), 0);
  // If the read error were ignored, the folder would pass for an empty file and out would hold the
  // digest of no bytes.
  EXPECT_STREQ(out, "untouched");
}

}  // namespace
