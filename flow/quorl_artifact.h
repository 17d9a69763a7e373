// The artifact container shared by flows and rule packs: a 40-byte little-endian header ("QOFL",
// version 1, total length, FNV-1a 32-bit checksum over bytes 16 to the end, three counts, pool
// offset and size, kind), a record area and an interned string pool, at most 8 MiB. The packer
// fails once and then ignores further writes; the reader checks every length and offset in 64 bits
// against the caller's bytes, keeps its first failure and answers 0 or null after it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flow/quorl_value.h"

constexpr uint32_t QUORL_ARTIFACT_FLOW = 0;   // kind 0: a flow (counts: variables, instructions, expressions)
constexpr uint32_t QUORL_ARTIFACT_RULES = 1;  // kind 1: a rule pack (counts: facts, rules, instance fields)
constexpr uint32_t QUORL_ARTIFACT_VERSION = 1;
constexpr uint64_t QUORL_ARTIFACT_MAX_BYTES = 8388608;  // a whole artifact, header included
constexpr uint64_t QUORL_ARTIFACT_HEADER_BYTES = 40;
constexpr uint64_t QUORL_ARTIFACT_STRING_MAX = 4096;    // one pool string: a string value's bound
static_assert(QUORL_ARTIFACT_STRING_MAX == QUORL_VALUE_STRING_MAX, "pool strings hold whole string values");
static_assert(QUORL_ARTIFACT_MAX_BYTES < 0x100000000ull, "offsets and lengths fit the header's u32 fields");

// One growing byte buffer of the packer.
struct QuorlPackBuffer {
  uint8_t *bytes;
  size_t length;
  size_t capacity;  // 0, or 4096 doubled up to at most 8 MiB
};

// One interned string: where it lies in the pool; hash 0 marks an empty slot.
struct QuorlInternEntry {
  uint32_t offset;
  uint32_t length;
  uint32_t hash;
};

// Writer state: the caller zeroes it before the first use and sets kind.
struct QuorlPacker {
  QuorlPackBuffer records;
  QuorlPackBuffer pool;
  QuorlInternEntry *entries;  // open addressing, at most half full
  size_t entry_count;
  size_t entry_capacity;      // 0, 1024, 2048, ...
  int failed;                 // sticky; quorl_packer_finish then gives null
  uint32_t kind;              // QUORL_ARTIFACT_*
};

// Reader state, on the caller's stack; filled by quorl_reader_open.
struct QuorlReader {
  const uint8_t *data;  // the caller's artifact, read in place
  uint64_t size;
  uint64_t position;    // next record byte, 40 <= position <= record_end
  uint64_t record_end;  // the pool offset
  uint64_t pool_size;
  int failed;
  char *err;            // 256 bytes, or null
};

// --- Writing ----------------------------------------------------------------------------------
// Every writer does nothing once the packer has failed.

void quorl_pack_u32(QuorlPacker *packer, uint32_t value);
void quorl_pack_i32(QuorlPacker *packer, int32_t value);
void quorl_pack_u64(QuorlPacker *packer, uint64_t value);  // the low, then the high 32 bits

// Interns bytes[0..length) and returns their pool offset; the caller writes offset and length as
// two u32. Null bytes or length 0 give 0 and store nothing; a length over 4096 fails the packer.
uint32_t quorl_pack_string(QuorlPacker *packer, const char *bytes, size_t length);

// Writes a reference to the interned string: its offset and its length (offset 0, length 0 for an
// empty or null string).
void quorl_pack_string_ref(QuorlPacker *packer, const char *bytes, size_t length);

// The 16-byte value encoding (type, length, payload); a string is interned first. A bool writes
// 0 when its low 32 bits are 0, else 1. A string with null bytes and a length fails the packer.
void quorl_pack_value(QuorlPacker *packer, const QuorlValue *value);

// Appends raw bytes to the record area; nothing for length 0.
void quorl_pack_bytes(QuorlPacker *packer, const void *bytes, size_t length);

// Builds the artifact in one new heap buffer owned by the caller (standard free, or its user's
// free function) and its size in *size. Null when the packer failed, the artifact would exceed
// 8 MiB or no memory; the packer is left for quorl_packer_free either way.
uint8_t *quorl_packer_finish(QuorlPacker *packer, uint32_t first, uint32_t second, uint32_t third,
                             size_t *size);

// Frees the packer's buffers and zeroes it; null is ignored.
void quorl_packer_free(QuorlPacker *packer);

// --- Reading ----------------------------------------------------------------------------------
// Every failure writes "E_ARTIFACT: <message>" into err (the first failure only) and marks the
// reader failed; after that every read returns 0 or null and writes nothing.

// Checks the header of data[0..size) in the documented order ("not a flow artifact", version,
// length, pool, checksum, kind) and prepares reading at byte 40; on success the three counts go
// to counts[0..2] and the result is 1. err (256 bytes, may be null) is emptied first.
int quorl_reader_open(QuorlReader *reader, const void *data, size_t size, uint32_t counts[3],
                      uint32_t expected_kind, char *err);

uint32_t quorl_read_u32(QuorlReader *reader);  // past the record end: "artifact ends inside a record"
int32_t quorl_read_i32(QuorlReader *reader);
uint64_t quorl_read_u64(QuorlReader *reader);

// The pool string at offset with length bytes, in place and not terminated (an empty text for
// length 0); null when it leaves the pool or carries a NUL.
const char *quorl_read_string(QuorlReader *reader, uint32_t offset, uint32_t length);

// Reads a string reference from the records and copies the string and a NUL into
// destination[capacity]; a string of capacity bytes or more fails. 1, or 0 with nothing written.
int quorl_read_string_into(QuorlReader *reader, char *destination, size_t capacity);

// Reads one 16-byte value into *out. A string (at most 4096 bytes) is copied into a new heap
// buffer of length + 1 bytes with a NUL, owned by the caller. 1, or 0 with *out untouched.
int quorl_read_value(QuorlReader *reader, QuorlValue *out);

// The next length bytes of the record area, in place; null when fewer remain.
const uint8_t *quorl_read_bytes(QuorlReader *reader, uint64_t length);

// Records a failure of the caller's own checks as "E_ARTIFACT: <message>" (unless the reader had
// already failed) and marks the reader failed. Returns 0.
int quorl_reader_fail(QuorlReader *reader, const char *message);

// 1 when the reader stands exactly at the end of the record area (and has not failed).
int quorl_reader_at_end(const QuorlReader *reader);
