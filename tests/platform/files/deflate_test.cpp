// One-shot deflate and inflate: round trips in every kind, the output cap at its boundary,
// header detection, argument refusals and damaged streams.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files/quorl_deflate.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Compresses and returns a copy, freeing the block the codec allocated. It checks with EXPECT
// because a fatal gtest assertion can only be used in a function returning void.
Bytes pack(const Bytes &in, int kind, int level = 6) {
  uint8_t *out = nullptr;
  uint64_t n = 0;
  char err[256] = "";
  EXPECT_EQ(quorl_deflate(in.data(), in.size(), kind, level, &out, &n, err), 1) << err;
  Bytes b(out, out + n);
  std::free(out);
  return b;
}

// Runs the inflate in its constructor and owns the output, so a test can look at the result,
// length and message together and leave freeing to the scope. The length starts at 99 to show that
// a failure really writes 0.
struct Inflated {
  int ok;
  uint8_t *out = nullptr;
  uint64_t length = 99;
  char err[256] = "";
  Inflated(const Bytes &in, int kind, uint64_t cap) {
    // Empty input goes in as null with length 0. That counts as a damaged stream, whereas null
    // with length 1 is an invalid argument.
    ok = quorl_inflate(in.empty() ? nullptr : in.data(), in.size(), kind, cap, &out, &length, err);
  }
  ~Inflated() { std::free(out); }
  Bytes bytes() const { return out ? Bytes(out, out + length) : Bytes(); }
};

// Repeats a 20-byte phrase, so the data is predictable at any size and packs very tightly, which
// the buffer growth cases rely on.
Bytes text_bytes(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = uint8_t("the quick brown fox "[i % 20]);
  return b;
}

}  // namespace

TEST(Deflate, RoundTripsInEveryKindAndLevel) {
  static const struct {
    const char *name;
    int kind, inflate_kind, level;
    size_t size;
  } cases[] = {
      {"zlib default", QUORL_DEFLATE_ZLIB, QUORL_DEFLATE_ZLIB, -1, 5000},
      {"zlib stored", QUORL_DEFLATE_ZLIB, QUORL_DEFLATE_ZLIB, 0, 5000},
      {"zlib best", QUORL_DEFLATE_ZLIB, QUORL_DEFLATE_ZLIB, 9, 5000},
      {"gzip", QUORL_DEFLATE_GZIP, QUORL_DEFLATE_GZIP, 6, 5000},
      {"raw", QUORL_DEFLATE_RAW, QUORL_DEFLATE_RAW, 1, 5000},
      {"auto reads zlib", QUORL_DEFLATE_ZLIB, QUORL_DEFLATE_AUTO, 6, 777},
      {"auto reads gzip", QUORL_DEFLATE_GZIP, QUORL_DEFLATE_AUTO, 6, 777},
      {"empty zlib", QUORL_DEFLATE_ZLIB, QUORL_DEFLATE_ZLIB, 6, 0},
      {"empty raw", QUORL_DEFLATE_RAW, QUORL_DEFLATE_RAW, 6, 0},
      // Expands far past the first guess (4 x input + 64), so the buffer must grow.
      {"grows", QUORL_DEFLATE_ZLIB, QUORL_DEFLATE_ZLIB, 9, 3000000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // For size 0 the vector's data pointer may be null, so deflating must accept null with no
    // bytes.
    Bytes in = text_bytes(c.size);
    Bytes packed = pack(in, c.kind, c.level);
    // A cap of 0 does not mean zero bytes: the 3000000-byte case passes under it.
    Inflated got(packed, c.inflate_kind, 0);
    ASSERT_EQ(got.ok, 1) << got.err;
    EXPECT_EQ(got.bytes(), in);
    EXPECT_EQ(got.out[got.length], 0) << "a NUL follows the output";
  }
}

// Uses zlib's own uncompress as an independent reader, since a mistake shared by both of our
// directions would survive a round trip.
TEST(Deflate, ZlibReadsOurStreams) {
  Bytes in = text_bytes(10000);
  Bytes packed = pack(in, QUORL_DEFLATE_ZLIB, 6);
  Bytes back(in.size());
  // Holds the room available going in and the bytes written coming out.
  uLongf n = uLongf(back.size());
  ASSERT_EQ(uncompress(back.data(), &n, packed.data(), uLong(packed.size())), Z_OK);
  EXPECT_EQ(back, in);
}

// The cap is inclusive: 1000 bytes fit a cap of 1000 and fail at 999. A refusal hands over no
// partial output.
TEST(Inflate, OutputCap) {
  Bytes in = text_bytes(1000);
  Bytes packed = pack(in, QUORL_DEFLATE_ZLIB);
  Inflated exact(packed, QUORL_DEFLATE_ZLIB, 1000);
  EXPECT_EQ(exact.ok, 1) << exact.err;
  EXPECT_EQ(exact.length, 1000u);
  Inflated over(packed, QUORL_DEFLATE_ZLIB, 999);
  EXPECT_EQ(over.ok, 0);
  EXPECT_STREQ(over.err, "inflate: more than 999 bytes");
  EXPECT_EQ(over.out, nullptr);
  EXPECT_EQ(over.length, 0u);
  // The cap reached by growing the buffer rather than by the first guess.
  Bytes big = text_bytes(200000);
  // Level 9 shrinks the repeated text so far that four times its packed size plus 64 is well below
  // 200000, so the limit is met while growing.
  Bytes big_packed = pack(big, QUORL_DEFLATE_RAW, 9);
  Inflated grown_exact(big_packed, QUORL_DEFLATE_RAW, 200000);
  EXPECT_EQ(grown_exact.ok, 1) << grown_exact.err;
  Inflated grown_over(big_packed, QUORL_DEFLATE_RAW, 199999);
  EXPECT_STREQ(grown_over.err, "inflate: more than 199999 bytes");
}

TEST(Inflate, DamagedAndMismatchedStreams) {
  Bytes in = text_bytes(3000);
  Bytes zlib = pack(in, QUORL_DEFLATE_ZLIB);
  Bytes gzip = pack(in, QUORL_DEFLATE_GZIP);
  // Half the stream loses both the end of the data and the check value.
  Bytes cut(zlib.begin(), zlib.begin() + zlib.size() / 2);
  Bytes bad_check = zlib;
  // The last byte of a zlib stream belongs to its checksum, so flipping a bit there leaves the
  // compressed data intact and only the final comparison can fail.
  bad_check.back() ^= 1;
  Bytes trailing = zlib;
  trailing.insert(trailing.end(), {1, 2, 3});
  static const Bytes empty;
  const struct {
    const char *name;
    // A reference, so the vectors above must outlive the table.
    const Bytes &bytes;
    int kind;
    int ok;
  } cases[] = {
      {"empty input", empty, QUORL_DEFLATE_ZLIB, 0},
      {"zlib refuses gzip", gzip, QUORL_DEFLATE_ZLIB, 0},
      {"gzip refuses zlib", zlib, QUORL_DEFLATE_GZIP, 0},
      {"cut short", cut, QUORL_DEFLATE_ZLIB, 0},
      {"check value", bad_check, QUORL_DEFLATE_ZLIB, 0},
      {"bytes after the end are ignored", trailing, QUORL_DEFLATE_ZLIB, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Inflated got(c.bytes, c.kind, 0);
    EXPECT_EQ(got.ok, c.ok);
    if (!c.ok) {
      EXPECT_STREQ(got.err, "inflate: not valid compressed data");
      EXPECT_EQ(got.out, nullptr);
      EXPECT_EQ(got.length, 0u);
    } else {
      EXPECT_EQ(got.bytes(), in);
    }
  }
}

TEST(Deflate, ArgumentRefusals) {
  uint8_t byte = 1, *out = reinterpret_cast<uint8_t *>(&byte);
  // Not 0, so that the first refusal has to write the 0 expected below.
  uint64_t n = 5;
  char err[256];
  const struct {
    const char *name;
    const uint8_t *bytes;
    uint64_t length;
    int kind, level;
    bool with_out;
  } packs[] = {
      {"level 10", &byte, 1, 1, 10, true},   {"level -2", &byte, 1, 1, -2, true},
      {"kind 0", &byte, 1, 0, 6, true},      {"kind 4", &byte, 1, 4, 6, true},
      {"null bytes", nullptr, 1, 1, 6, true}, {"no output", &byte, 1, 1, 6, false},
      {"over 4 GiB", &byte, 4294967296ull, 1, 6, true},
  };
  // The 4 GiB row claims 2^32 bytes but points at one, so the refusal must come before the input
  // is touched.
  for (const auto &c : packs) {
    SCOPED_TRACE(c.name);
    // Cleared so that a message from the previous case cannot pass for this one.
    err[0] = 0;
    EXPECT_EQ(quorl_deflate(c.bytes, c.length, c.kind, c.level, c.with_out ? &out : nullptr, &n, err), 0);
    EXPECT_STREQ(err, "deflate: invalid arguments");
    EXPECT_EQ(n, 0u);
  }
  const struct {
    const char *name;
    const uint8_t *bytes;
    uint64_t length;
    int kind;
  } unpacks[] = {
      {"kind 0", &byte, 1, 0}, {"kind 5", &byte, 1, 5}, {"null bytes", nullptr, 1, 1}, {"over 4 GiB", &byte, 4294967296ull, 1}};
  for (const auto &c : unpacks) {
    SCOPED_TRACE(c.name);
    err[0] = 0;
    EXPECT_EQ(quorl_inflate(c.bytes, c.length, c.kind, 0, &out, &n, err), 0);
    EXPECT_STREQ(err, "inflate: invalid arguments");
    EXPECT_EQ(out, nullptr);
  }
}
