// Artifact container: the header layout, interning, the packer's limits and sticky failure, every
// refusal of the reader with its message, and lengths and offsets that would wrap in 32 bits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "flow/quorl_artifact.h"
#include "tests/flow/artifact_fixture.h"

namespace {

using artifact_fixture::restamp;

uint32_t u32_at(const std::vector<uint8_t> &b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(b[at + 3]) << 24;
}

void set_u32(std::vector<uint8_t> *b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

struct Packer {
  QuorlPacker p;
  explicit Packer(uint32_t kind = QUORL_ARTIFACT_FLOW) {
    std::memset(&p, 0, sizeof p);
    p.kind = kind;
  }
  ~Packer() { quorl_packer_free(&p); }
  std::vector<uint8_t> finish(uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
    size_t size = 0;
    uint8_t *bytes = quorl_packer_finish(&p, a, b, c, &size);
    std::vector<uint8_t> out;
    if (bytes) out.assign(bytes, bytes + size);
    std::free(bytes);
    return out;
  }
};

// A reader opened over bytes kept alive by the caller; the open must succeed.
struct Reader {
  QuorlReader r;
  char err[QUORL_MESSAGE_SIZE];
  uint32_t counts[3] = {0, 0, 0};
  explicit Reader(const std::vector<uint8_t> &bytes, uint32_t kind = QUORL_ARTIFACT_FLOW) {
    EXPECT_EQ(quorl_reader_open(&r, bytes.data(), bytes.size(), counts, kind, err), 1) << err;
  }
};

std::string open_error(const std::vector<uint8_t> &bytes, uint32_t kind = QUORL_ARTIFACT_FLOW) {
  QuorlReader r;
  char err[QUORL_MESSAGE_SIZE];
  uint32_t counts[3];
  if (quorl_reader_open(&r, bytes.empty() ? nullptr : bytes.data(), bytes.size(), counts, kind, err)) return "";
  return err;
}

// Records: a u32, a string reference to "name", a string value "text" and a bool; pool: the strings.
std::vector<uint8_t> small_artifact(uint32_t kind = QUORL_ARTIFACT_FLOW) {
  Packer p(kind);
  quorl_pack_u32(&p.p, 0xA1B2C3D4u);
  quorl_pack_string_ref(&p.p, "name", 4);
  QuorlValue s = {QUORL_TYPE_STRING, {}, 4};
  s.payload.string = "text";
  quorl_pack_value(&p.p, &s);
  return p.finish(7, 8, 9);
}

TEST(ArtifactContainer, HeaderLayoutAndChecksum) {
  std::vector<uint8_t> a = small_artifact(QUORL_ARTIFACT_RULES);
  ASSERT_EQ(a.size(), 40u + 4 + 8 + 16 + 8);
  EXPECT_EQ(std::memcmp(a.data(), "QOFL", 4), 0);
  EXPECT_EQ(u32_at(a, 4), 1u);
  EXPECT_EQ(u32_at(a, 8), a.size());
  EXPECT_EQ(u32_at(a, 16), 7u);
  EXPECT_EQ(u32_at(a, 20), 8u);
  EXPECT_EQ(u32_at(a, 24), 9u);
  EXPECT_EQ(u32_at(a, 28), 40u + 28);
  EXPECT_EQ(u32_at(a, 32), 8u);
  EXPECT_EQ(u32_at(a, 36), QUORL_ARTIFACT_RULES);
  EXPECT_EQ(std::string(a.end() - 8, a.end()), "nametext");
  uint32_t h = 0x811c9dc5u;
  for (size_t i = 16; i < a.size(); i++) h = (h ^ a[i]) * 16777619u;
  EXPECT_EQ(u32_at(a, 12), h);
  EXPECT_EQ(a, small_artifact(QUORL_ARTIFACT_RULES));  // deterministic
  EXPECT_EQ(u32_at(a, 40), 0xA1B2C3D4u);              // little-endian records
}

TEST(ArtifactContainer, ReadsBackEveryEncoding) {
  Packer p;
  quorl_pack_u32(&p.p, 4000000000u);
  quorl_pack_i32(&p.p, -7);
  quorl_pack_u64(&p.p, 0x0123456789ABCDEFull);
  QuorlValue values[4] = {{QUORL_TYPE_BOOL, {}, 0}, {QUORL_TYPE_INT64, {}, 0}, {QUORL_TYPE_NUMBER, {}, 0},
                          {QUORL_TYPE_STRING, {}, 5}};
  values[0].payload.boolean = 7;  // any non-zero low half packs as true
  values[1].payload.int64 = INT64_MIN;
  values[2].payload.number = -0.125;
  values[3].payload.string = "h\xC3\xA9ll";
  for (const QuorlValue &v : values) quorl_pack_value(&p.p, &v);
  quorl_pack_bytes(&p.p, "raw!", 4);
  quorl_pack_bytes(&p.p, nullptr, 0);  // nothing
  std::vector<uint8_t> a = p.finish();
  ASSERT_FALSE(a.empty());

  Reader r(a);
  EXPECT_EQ(quorl_read_u32(&r.r), 4000000000u);
  EXPECT_EQ(quorl_read_i32(&r.r), -7);
  EXPECT_EQ(quorl_read_u64(&r.r), 0x0123456789ABCDEFull);
  QuorlValue v;
  ASSERT_TRUE(quorl_read_value(&r.r, &v));
  EXPECT_EQ(v.type, QUORL_TYPE_BOOL);
  EXPECT_EQ(v.payload.boolean, 1u);
  ASSERT_TRUE(quorl_read_value(&r.r, &v));
  EXPECT_EQ(v.payload.int64, INT64_MIN);
  ASSERT_TRUE(quorl_read_value(&r.r, &v));
  EXPECT_EQ(v.payload.number, -0.125);
  ASSERT_TRUE(quorl_read_value(&r.r, &v));
  ASSERT_EQ(v.type, QUORL_TYPE_STRING);
  EXPECT_EQ(std::string(v.payload.string), "h\xC3\xA9ll");  // NUL-terminated copy
  EXPECT_EQ(v.length, 5u);
  const uint8_t *copy = reinterpret_cast<const uint8_t *>(v.payload.string);
  EXPECT_TRUE(copy < a.data() || copy >= a.data() + a.size());  // a copy of its own, not in place
  std::free(const_cast<char *>(v.payload.string));
  const uint8_t *raw = quorl_read_bytes(&r.r, 4);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(std::memcmp(raw, "raw!", 4), 0);
  EXPECT_TRUE(quorl_reader_at_end(&r.r));
  EXPECT_EQ(quorl_read_u32(&r.r), 0u);
  EXPECT_STREQ(r.err, "E_ARTIFACT: artifact ends inside a record");
}

TEST(ArtifactContainer, InterningSharesOffsetsAndSurvivesGrowth) {
  Packer p;
  EXPECT_EQ(quorl_pack_string(&p.p, "alpha", 5), 0u);
  EXPECT_EQ(quorl_pack_string(&p.p, "beta", 4), 5u);
  EXPECT_EQ(quorl_pack_string(&p.p, "alpha", 5), 0u);
  EXPECT_EQ(quorl_pack_string(&p.p, "alp", 3), 9u);  // a prefix is its own string
  size_t pool = p.p.pool.length;
  EXPECT_EQ(quorl_pack_string(&p.p, "", 0), 0u);
  EXPECT_EQ(quorl_pack_string(&p.p, nullptr, 3), 0u);
  EXPECT_EQ(p.p.pool.length, pool);
  EXPECT_EQ(p.p.failed, 0);
  // Past 512 strings the 1024-entry table grows; every string still finds its first offset.
  std::vector<uint32_t> first;
  for (int i = 0; i < 3000; i++) {
    std::string s = "path/" + std::to_string(i);
    first.push_back(quorl_pack_string(&p.p, s.data(), s.size()));
  }
  EXPECT_GE(p.p.entry_capacity, 8192u);
  EXPECT_LE(2 * p.p.entry_count, p.p.entry_capacity);
  size_t grown = p.p.pool.length;
  for (int i = 0; i < 3000; i++) {
    std::string s = "path/" + std::to_string(i);
    ASSERT_EQ(quorl_pack_string(&p.p, s.data(), s.size()), first[i]) << s;
  }
  EXPECT_EQ(p.p.pool.length, grown);
}

TEST(ArtifactContainer, EmptyStringReference) {
  Packer p;
  quorl_pack_string_ref(&p.p, "", 0);
  std::vector<uint8_t> a = p.finish();
  EXPECT_EQ(u32_at(a, 32), 0u);  // pool size
  Reader r(a);
  char field[4] = {'x', 'x', 'x', 'x'};
  ASSERT_TRUE(quorl_read_string_into(&r.r, field, sizeof field));
  EXPECT_STREQ(field, "");
}

TEST(ArtifactContainer, StringAndArtifactLimits) {
  std::string max(4096, 'a');
  {
    Packer p;
    quorl_pack_string_ref(&p.p, max.data(), max.size());
    EXPECT_FALSE(p.finish().empty());
  }
  {
    Packer p;
    std::string over(4097, 'a');
    EXPECT_EQ(quorl_pack_string(&p.p, over.data(), over.size()), 0u);
    EXPECT_EQ(p.p.failed, 1);
    quorl_pack_u32(&p.p, 1);  // ignored once failed
    EXPECT_EQ(p.p.records.length, 0u);
    EXPECT_TRUE(p.finish().empty());
  }
  {
    Packer p;
    QuorlValue bad = {QUORL_TYPE_STRING, {}, 3};  // null bytes with a length
    quorl_pack_value(&p.p, &bad);
    EXPECT_TRUE(p.finish().empty());
  }
  // The whole artifact may be 8 MiB: records and pool together with the header.
  std::vector<uint8_t> big(8388608 - 40 - 4, 'r');
  {
    Packer p;
    quorl_pack_bytes(&p.p, big.data(), big.size());
    quorl_pack_string(&p.p, "pool", 4);
    std::vector<uint8_t> a = p.finish();
    EXPECT_EQ(a.size(), 8388608u);
    Reader r(a);
    EXPECT_NE(quorl_read_bytes(&r.r, big.size()), nullptr);
  }
  {
    Packer p;
    quorl_pack_bytes(&p.p, big.data(), big.size());
    quorl_pack_string(&p.p, "pool!", 5);
    EXPECT_EQ(p.p.failed, 0);
    EXPECT_TRUE(p.finish().empty());  // one byte over
  }
}

TEST(ArtifactContainer, OpenRefusals) {
  const std::vector<uint8_t> good = small_artifact();
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    uint32_t kind;
    const char *message;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, QUORL_ARTIFACT_FLOW, "not a flow artifact"});
  cases.push_back({"39 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 39), QUORL_ARTIFACT_FLOW, "not a flow artifact"});
  std::vector<uint8_t> b = good;
  b[0] = 'X';
  cases.push_back({"magic, flow expected", b, QUORL_ARTIFACT_FLOW, "not a flow artifact"});
  cases.push_back({"magic, rules expected", b, QUORL_ARTIFACT_RULES, "not a flow artifact"});
  std::vector<uint8_t> over(8388609, 0);
  std::memcpy(over.data(), good.data(), good.size());
  cases.push_back({"over 8 MiB", over, QUORL_ARTIFACT_FLOW, "not a flow artifact"});
  b = good;
  set_u32(&b, 4, 2);
  cases.push_back({"version", b, QUORL_ARTIFACT_FLOW, "artifact version this build does not read"});
  cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.end() - 1), QUORL_ARTIFACT_FLOW,
                   "artifact length disagrees with its header"});
  b = good;
  set_u32(&b, 28, 39);
  cases.push_back({"pool before the records", b, QUORL_ARTIFACT_FLOW, "string pool outside the artifact"});
  b = good;
  set_u32(&b, 28, static_cast<uint32_t>(good.size() + 1));
  cases.push_back({"pool after the end", b, QUORL_ARTIFACT_FLOW, "string pool outside the artifact"});
  b = good;
  set_u32(&b, 32, 9);
  cases.push_back({"pool one byte too long", b, QUORL_ARTIFACT_FLOW, "string pool outside the artifact"});
  b = good;
  set_u32(&b, 28, static_cast<uint32_t>(good.size() - 1));
  set_u32(&b, 32, 0xFFFFFFFFu);  // offset + size would wrap in 32 bits
  cases.push_back({"pool size wrapping", b, QUORL_ARTIFACT_FLOW, "string pool outside the artifact"});
  b = good;
  b[good.size() - 1] ^= 1;
  cases.push_back({"damaged", b, QUORL_ARTIFACT_FLOW, "artifact is damaged"});
  cases.push_back({"flow where rules expected", good, QUORL_ARTIFACT_RULES,
                   "a flow artifact where a rule pack was expected"});
  cases.push_back({"rules where flow expected", small_artifact(QUORL_ARTIFACT_RULES), QUORL_ARTIFACT_FLOW,
                   "a rule pack where a flow artifact was expected"});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(open_error(c.bytes, c.kind), std::string("E_ARTIFACT: ") + c.message);
  }
  EXPECT_EQ(open_error(good), "");
}

TEST(ArtifactContainer, EveryByteFromSixteenIsChecksummed) {
  const std::vector<uint8_t> good = small_artifact();
  for (size_t i = 16; i < good.size(); i++) {
    std::vector<uint8_t> b = good;
    b[i] ^= 0x40;
    std::string e = open_error(b);
    // Bytes of the length and pool fields meet their own checks first; every other change is damage.
    if (i >= 28 && i < 36) {
      EXPECT_NE(e, "") << i;
    } else {
      EXPECT_EQ(e, "E_ARTIFACT: artifact is damaged") << i;
    }
  }
}

// Records holding whatever a test writes, for the reader's own refusals.
std::vector<uint8_t> records(void (*write)(QuorlPacker *)) {
  Packer p;
  write(&p.p);
  return p.finish();
}

TEST(ArtifactContainer, ReadRefusals) {
  struct Case {
    const char *name;
    void (*write)(QuorlPacker *);
    int (*read)(QuorlReader *);
    const char *message;  // null: the read succeeds
  };
  static const Case cases[] = {
      {"u64 past the end", [](QuorlPacker *p) { quorl_pack_u32(p, 1); },
       [](QuorlReader *r) { return static_cast<int>(quorl_read_u64(r) != 0); }, "artifact ends inside a record"},
      {"string outside the pool",
       [](QuorlPacker *p) {
         quorl_pack_string(p, "abc", 3);
         quorl_pack_u32(p, 1);
         quorl_pack_u32(p, 3);
       },
       [](QuorlReader *r) {
         char f[8];
         return quorl_read_string_into(r, f, sizeof f);
       },
       "string outside the pool"},
      {"string wrapping in 32 bits",
       [](QuorlPacker *p) {
         quorl_pack_string(p, "abc", 3);
         quorl_pack_u32(p, 0xFFFFFFFFu);
         quorl_pack_u32(p, 2);
       },
       [](QuorlReader *r) {
         char f[8];
         return quorl_read_string_into(r, f, sizeof f);
       },
       "string outside the pool"},
      {"string with a NUL",
       [](QuorlPacker *p) {
         quorl_pack_string_ref(p, "a\0b", 3);
       },
       [](QuorlReader *r) {
         char f[8];
         return quorl_read_string_into(r, f, sizeof f);
       },
       "string carries a NUL"},
      {"string filling its field", [](QuorlPacker *p) { quorl_pack_string_ref(p, "abcdefgh", 8); },
       [](QuorlReader *r) {
         char f[8];
         return quorl_read_string_into(r, f, sizeof f);
       },
       "string longer than the field that holds it"},
      {"string one short of its field", [](QuorlPacker *p) { quorl_pack_string_ref(p, "abcdefg", 7); },
       [](QuorlReader *r) {
         char f[8];
         return static_cast<int>(quorl_read_string_into(r, f, sizeof f) && std::strcmp(f, "abcdefg") == 0);
       },
       nullptr},
      {"value of type 5",
       [](QuorlPacker *p) {
         quorl_pack_u32(p, 5);
         quorl_pack_u32(p, 0);
         quorl_pack_u64(p, 0);
       },
       [](QuorlReader *r) {
         QuorlValue v;
         return quorl_read_value(r, &v);
       },
       "value of an unknown type"},
      {"value of type 0",
       [](QuorlPacker *p) {
         quorl_pack_u32(p, 0);
         quorl_pack_u32(p, 0);
         quorl_pack_u64(p, 0);
       },
       [](QuorlReader *r) {
         QuorlValue v;
         return quorl_read_value(r, &v);
       },
       "value of an unknown type"},
      {"value cut short",
       [](QuorlPacker *p) {
         quorl_pack_u32(p, QUORL_TYPE_INT64);
         quorl_pack_u32(p, 0);
         quorl_pack_u32(p, 0);
       },
       [](QuorlReader *r) {
         QuorlValue v;
         return quorl_read_value(r, &v);
       },
       "artifact ends inside a record"},
      {"length on an int64",
       [](QuorlPacker *p) {
         quorl_pack_u32(p, QUORL_TYPE_INT64);
         quorl_pack_u32(p, 1);
         quorl_pack_u64(p, 0);
       },
       [](QuorlReader *r) {
         QuorlValue v;
         return quorl_read_value(r, &v);
       },
       "length on a value that is not a string"},
      {"bool of 2",
       [](QuorlPacker *p) {
         quorl_pack_u32(p, QUORL_TYPE_BOOL);
         quorl_pack_u32(p, 0);
         quorl_pack_u64(p, 2);
       },
       [](QuorlReader *r) {
         QuorlValue v;
         return quorl_read_value(r, &v);
       },
       "bool that is neither true nor false"},
      {"bool with high bits",
       [](QuorlPacker *p) {
         quorl_pack_u32(p, QUORL_TYPE_BOOL);
         quorl_pack_u32(p, 0);
         quorl_pack_u64(p, 0x100000001ull);
       },
       [](QuorlReader *r) {
         QuorlValue v;
         return quorl_read_value(r, &v);
       },
       "bool that is neither true nor false"},
      {"string value over 4096 bytes",
       [](QuorlPacker *p) {
         std::string s(4096, 'a');
         quorl_pack_string(p, s.data(), s.size());
         quorl_pack_string(p, "b", 1);
         quorl_pack_u32(p, QUORL_TYPE_STRING);
         quorl_pack_u32(p, 4097);
         quorl_pack_u64(p, 0);
       },
       [](QuorlReader *r) {
         QuorlValue v;
         return quorl_read_value(r, &v);
       },
       "string value longer than this build allows"},
      {"string value with its offset in the high half also",
       [](QuorlPacker *p) {
         quorl_pack_string(p, "xy", 2);
         quorl_pack_u32(p, QUORL_TYPE_STRING);
         quorl_pack_u32(p, 1);
         quorl_pack_u64(p, 0x0000000700000001ull);  // the low 32 bits: offset 1
       },
       [](QuorlReader *r) {
         QuorlValue v;
         int ok = quorl_read_value(r, &v) && std::strcmp(v.payload.string, "y") == 0;
         if (ok) std::free(const_cast<char *>(v.payload.string));
         return ok;
       },
       nullptr},
      {"raw bytes wrapping in 64 bits", [](QuorlPacker *p) { quorl_pack_u32(p, 1); },
       [](QuorlReader *r) {
         quorl_read_u32(r);
         return static_cast<int>(quorl_read_bytes(r, UINT64_MAX) != nullptr);
       },
       "artifact ends inside a record"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> a = records(c.write);
    ASSERT_FALSE(a.empty());
    Reader r(a);
    int ok = c.read(&r.r);
    if (!c.message) {
      EXPECT_EQ(ok, 1) << r.err;
      EXPECT_STREQ(r.err, "");
      continue;
    }
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(r.r.failed, 1);
    EXPECT_EQ(std::string(r.err), std::string("E_ARTIFACT: ") + c.message);
  }
}

TEST(ArtifactContainer, FirstFailureStays) {
  std::vector<uint8_t> a = small_artifact();
  Reader r(a);
  EXPECT_EQ(quorl_reader_fail(&r.r, "own check"), 0);
  EXPECT_STREQ(r.err, "E_ARTIFACT: own check");
  EXPECT_EQ(quorl_read_u32(&r.r), 0u);  // the record holds 0xA1B2C3D4, but the reader has failed
  QuorlValue v = {QUORL_TYPE_INT64, {}, 0};
  v.payload.int64 = 5;
  EXPECT_EQ(quorl_read_value(&r.r, &v), 0);
  EXPECT_EQ(v.payload.int64, 5);
  EXPECT_EQ(quorl_read_string(&r.r, 0, 0), nullptr);
  quorl_reader_fail(&r.r, "second");
  EXPECT_STREQ(r.err, "E_ARTIFACT: own check");
  EXPECT_FALSE(quorl_reader_at_end(&r.r));
}

}  // namespace
