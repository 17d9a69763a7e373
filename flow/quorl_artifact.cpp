// The artifact container: the packer's two growing buffers and its intern table, the assembly of
// header, records and pool, and the reader's header checks and bounded reads. Every length and
// offset that comes from an artifact is compared in 64 bits against what is left, so none wraps.
#include "flow/quorl_artifact.h"

#include <cstdlib>
#include <cstring>

#include "common/quorl_checked.h"
#include "common/quorl_message.h"

namespace {

constexpr size_t BUFFER_FIRST = 4096;        // first capacity of the record and pool buffers
// The power of two lets a slot be found with a mask, and doubling in grow_table keeps it one.
constexpr size_t INTERN_FIRST = 1024;        // first intern table: entries, a power of two
// Four bytes of type, four of length and eight of payload, in the order quorl_pack_value writes
// them; the two must change together.
constexpr uint64_t VALUE_BYTES = 16;         // type, length, payload
const uint8_t MAGIC[4] = {'Q', 'O', 'F', 'L'};

// Written byte by byte, lowest first, so artifacts are the same on every host: 0x01020304 is
// stored as 04 03 02 01.
void put_u32(uint8_t *at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
  at[2] = static_cast<uint8_t>(v >> 16);
  at[3] = static_cast<uint8_t>(v >> 24);
}

// Each byte is widened to uint32_t before it is shifted; left as an int, a top byte of 0x80 or
// more would be shifted into the sign bit.
uint32_t get_u32(const uint8_t *at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// Makes room for `more` bytes: capacity from 4096, doubled until it fits; over 8 MiB or without
// memory the packer fails. 1 when the room is there.
int reserve(QuorlPacker *p, QuorlPackBuffer *b, size_t more) {
  // A failure is final: once set, no later write adds anything, so callers can pack a whole record
  // without checks and learn the outcome from quorl_packer_finish.
  if (p->failed) return 0;
  uint64_t need;
  // The limit is tested before the doubling below, which therefore always ends and cannot
  // overflow.
  if (!quorl_size_add(b->length, more, &need) || need > QUORL_ARTIFACT_MAX_BYTES) {
    p->failed = 1;
    return 0;
  }
  if (need <= b->capacity) return 1;
  // A need of 9000 bytes in an empty buffer goes from 4096 over 8192 to 16384.
  uint64_t capacity = b->capacity ? b->capacity : BUFFER_FIRST;
  while (capacity < need) capacity *= 2;
  // Doubling from 4096 lands exactly on 8 MiB, so this test matters only if one of the two
  // constants changes.
  if (capacity > QUORL_ARTIFACT_MAX_BYTES) {
    p->failed = 1;
    return 0;
  }
  uint8_t *grown = static_cast<uint8_t *>(std::realloc(b->bytes, static_cast<size_t>(capacity)));
  // A failed realloc leaves the old block in b->bytes, where quorl_packer_free still finds it.
  if (!grown) {
    p->failed = 1;
    return 0;
  }
  b->bytes = grown;
  b->capacity = static_cast<size_t>(capacity);
  return 1;
}

void append(QuorlPacker *p, QuorlPackBuffer *b, const void *bytes, size_t n) {
  if (n == 0 || !reserve(p, b, n)) return;
  std::memcpy(b->bytes + b->length, bytes, n);
  b->length += n;
}

// Grows the intern table so it stays at most half full; entries move by their stored hash.
int grow_table(QuorlPacker *p) {
  size_t capacity = p->entry_capacity ? p->entry_capacity * 2 : INTERN_FIRST;
  // Zeroed memory is an empty table, because hash 0 marks a free slot.
  QuorlInternEntry *table = static_cast<QuorlInternEntry *>(std::calloc(capacity, sizeof(QuorlInternEntry)));
  if (!table) {
    p->failed = 1;
    return 0;
  }
  for (size_t i = 0; i < p->entry_capacity; i++) {
    const QuorlInternEntry *e = &p->entries[i];
    if (e->hash == 0) continue;
    // The entries are distinct already, so moving one needs only the next free slot and no
    // comparison of strings.
    size_t slot = e->hash & (capacity - 1);
    while (table[slot].hash != 0) slot = (slot + 1) & (capacity - 1);
    table[slot] = *e;
  }
  std::free(p->entries);
  p->entries = table;
  p->entry_capacity = capacity;
  return 1;
}

int fail(QuorlReader *r, const char *message) {
  // Only the first failure writes its message, so the cause is not covered by errors that follow
  // from it. The 0 lets callers return this call directly.
  if (!r->failed) {
    r->failed = 1;
    quorl_message_cut(r->err, "E_ARTIFACT: %s", message);
  }
  return 0;
}

// The next n record bytes, or null (and the reader failed) when fewer remain.
const uint8_t *take(QuorlReader *r, uint64_t n) {
  if (r->failed) return nullptr;
  // The position never passes record_end, so the subtraction cannot wrap, whereas position + n
  // could for a huge n.
  if (n > r->record_end - r->position) {
    fail(r, "artifact ends inside a record");
    return nullptr;
  }
  const uint8_t *at = r->data + r->position;
  r->position += n;
  return at;
}

}  // namespace

// --- Writing ----------------------------------------------------------------------------------

void quorl_pack_u32(QuorlPacker *packer, uint32_t value) {
  if (!packer) return;
  uint8_t b[4];
  put_u32(b, value);
  append(packer, &packer->records, b, 4);
}

void quorl_pack_i32(QuorlPacker *packer, int32_t value) { quorl_pack_u32(packer, static_cast<uint32_t>(value)); }

// The low half goes first, the order in which quorl_read_u64 joins the halves.
void quorl_pack_u64(QuorlPacker *packer, uint64_t value) {
  quorl_pack_u32(packer, static_cast<uint32_t>(value));
  quorl_pack_u32(packer, static_cast<uint32_t>(value >> 32));
}

uint32_t quorl_pack_string(QuorlPacker *packer, const char *bytes, size_t length) {
  // Offset 0 has three meanings: an empty string, a failure, or the first string in the pool. The
  // length stored beside it and the failed flag tell them apart.
  if (!packer || packer->failed || !bytes || length == 0) return 0;
  if (length > QUORL_ARTIFACT_STRING_MAX) {
    packer->failed = 1;
    return 0;
  }
  // Room is made for the entry about to be added. At 511 entries, 1024 slots are enough; at 512
  // the test asks for 1026 and the table doubles. A free slot thus always remains, which is what
  // ends the probing below.
  if (packer->entry_capacity < 2 * packer->entry_count + 2 && !grow_table(packer)) return 0;
  uint32_t hash = quorl_fnv32(QUORL_FNV32_BASIS, bytes, length);
  // Hash 0 is reserved for free slots. A string moved to 1 may share that hash with another, which
  // the byte comparison settles.
  if (hash == 0) hash = 1;
  size_t mask = packer->entry_capacity - 1;
  size_t slot = hash & mask;
  while (packer->entries[slot].hash != 0) {
    const QuorlInternEntry *e = &packer->entries[slot];
    // The length is compared before the bytes, so memcmp stays within what the pool holds for that
    // entry.
    if (e->hash == hash && e->length == length && std::memcmp(packer->pool.bytes + e->offset, bytes, length) == 0)
      return e->offset;
    slot = (slot + 1) & mask;
  }
  // Taken before the append moves the pool's end; the pool's size limit keeps it within 32 bits.
  uint32_t offset = static_cast<uint32_t>(packer->pool.length);
  append(packer, &packer->pool, bytes, length);
  // The entry is stored only once its bytes are in the pool, so no entry points at text that was
  // never written.
  if (packer->failed) return 0;
  packer->entries[slot] = QuorlInternEntry{offset, static_cast<uint32_t>(length), hash};
  packer->entry_count++;
  return offset;
}

void quorl_pack_string_ref(QuorlPacker *packer, const char *bytes, size_t length) {
  if (!bytes) length = 0;
  // The string goes in first because its offset is part of the reference. If it is too long the
  // packer has failed by now, so the narrowed length below is never written.
  uint32_t offset = quorl_pack_string(packer, bytes, length);
  quorl_pack_u32(packer, offset);
  quorl_pack_u32(packer, static_cast<uint32_t>(length));
}

void quorl_pack_value(QuorlPacker *packer, const QuorlValue *value) {
  if (!packer || packer->failed) return;
  if (!value) {
    packer->failed = 1;
    return;
  }
  uint64_t payload = 0;
  uint64_t length = 0;
  switch (value->type) {
    case QUORL_TYPE_BOOL:
      // Any nonzero bool becomes 1, because quorl_read_value refuses a payload above 1.
      payload = value->payload.boolean != 0 ? 1 : 0;
      break;
    case QUORL_TYPE_INT64:
    case QUORL_TYPE_NUMBER:
      // The eight bytes are taken as they are, so a number keeps its exact bits without
      // conversion.
      std::memcpy(&payload, &value->payload, sizeof payload);
      break;
    case QUORL_TYPE_STRING:
      // A null string with a length must be caught here: quorl_pack_string would return 0 for it
      // without failing, and the record would claim text that the pool lacks.
      if (value->length > QUORL_ARTIFACT_STRING_MAX || (!value->payload.string && value->length != 0)) {
        packer->failed = 1;
        return;
      }
      length = value->length;
      payload = quorl_pack_string(packer, value->payload.string, static_cast<size_t>(length));
      break;
    default:
      packer->failed = 1;
      return;
  }
  quorl_pack_u32(packer, value->type);
  quorl_pack_u32(packer, static_cast<uint32_t>(length));
  quorl_pack_u64(packer, payload);
}

// No length is written with the bytes, so the reader has to know it from elsewhere in the records.
// A length of 0 is fine even with null bytes.
void quorl_pack_bytes(QuorlPacker *packer, const void *bytes, size_t length) {
  if (!packer || length == 0) return;
  if (!bytes) {
    packer->failed = 1;
    return;
  }
  append(packer, &packer->records, bytes, length);
}

// Gives the caller a new malloc block and leaves the packer as it was, so quorl_packer_free is
// still due afterwards, on failure too.
uint8_t *quorl_packer_finish(QuorlPacker *packer, uint32_t first, uint32_t second, uint32_t third,
                             size_t *size) {
  if (!packer || packer->failed) return nullptr;
  uint64_t total = QUORL_ARTIFACT_HEADER_BYTES + packer->records.length + packer->pool.length;
  // Each buffer obeys the limit alone, but the two together may not: 5 MiB of records and 4 MiB of
  // pool are refused here.
  if (total > QUORL_ARTIFACT_MAX_BYTES) return nullptr;
  uint8_t *out = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(total)));
  if (!out) return nullptr;
  std::memcpy(out, MAGIC, 4);
  put_u32(out + 4, QUORL_ARTIFACT_VERSION);
  put_u32(out + 8, static_cast<uint32_t>(total));
  put_u32(out + 16, first);
  put_u32(out + 20, second);
  put_u32(out + 24, third);
  // The pool's offset also marks the end of the records, whose size is not stored separately.
  put_u32(out + 28, static_cast<uint32_t>(QUORL_ARTIFACT_HEADER_BYTES + packer->records.length));
  put_u32(out + 32, static_cast<uint32_t>(packer->pool.length));
  put_u32(out + 36, packer->kind);
  uint8_t *at = out + QUORL_ARTIFACT_HEADER_BYTES;
  if (packer->records.length) std::memcpy(at, packer->records.bytes, packer->records.length);
  at += packer->records.length;
  if (packer->pool.length) std::memcpy(at, packer->pool.bytes, packer->pool.length);
  // Written last, since it covers everything from byte 16 on, counts and kind included. The 16
  // bytes before it hold the magic, version, length and the checksum itself, which the reader
  // compares one by one.
  put_u32(out + 12, quorl_fnv32(QUORL_FNV32_BASIS, out + 16, static_cast<size_t>(total - 16)));
  if (size) *size = static_cast<size_t>(total);
  return out;
}

void quorl_packer_free(QuorlPacker *packer) {
  if (!packer) return;
  std::free(packer->records.bytes);
  std::free(packer->pool.bytes);
  std::free(packer->entries);
  // Zeroing makes a second free harmless, but it also clears the kind, which must be set again
  // before the packer is reused.
  std::memset(packer, 0, sizeof *packer);
}

// --- Reading ----------------------------------------------------------------------------------

int quorl_reader_open(QuorlReader *reader, const void *data, size_t size, uint32_t counts[3],
                      uint32_t expected_kind, char *err) {
  if (err) err[0] = 0;
  if (!reader) return quorl_message_cut(err, "E_ARTIFACT: %s", "not a flow artifact");
  std::memset(reader, 0, sizeof *reader);
  reader->err = err;
  const uint8_t *d = static_cast<const uint8_t *>(data);
  uint64_t n = size;
  // The size is tested before any header field is read, and the magic only once four bytes are
  // known to exist.
  if (!d || n < QUORL_ARTIFACT_HEADER_BYTES || n > QUORL_ARTIFACT_MAX_BYTES || std::memcmp(d, MAGIC, 4) != 0)
    return fail(reader, "not a flow artifact");
  // The version comes before the other fields, because their positions are only known for this
  // version.
  if (get_u32(d + 4) != QUORL_ARTIFACT_VERSION) return fail(reader, "artifact version this build does not read");
  if (get_u32(d + 8) != n) return fail(reader, "artifact length disagrees with its header");
  uint64_t pool_offset = get_u32(d + 28);
  uint64_t pool_size = get_u32(d + 32);
  // The offset is compared with n before the subtraction, which therefore cannot wrap. In 1000
  // bytes with the pool at 900, a pool of up to 100 is accepted.
  if (pool_offset < QUORL_ARTIFACT_HEADER_BYTES || pool_offset > n || pool_size > n - pool_offset)
    return fail(reader, "string pool outside the artifact");
  if (quorl_fnv32(QUORL_FNV32_BASIS, d + 16, static_cast<size_t>(n - 16)) != get_u32(d + 12))
    return fail(reader, "artifact is damaged");
  // Tested after the checksum, so a damaged kind field is reported as damage and not as the wrong
  // sort of artifact.
  if (get_u32(d + 36) != expected_kind)
    return fail(reader, expected_kind == QUORL_ARTIFACT_RULES ? "a flow artifact where a rule pack was expected"
                                                              : "a rule pack where a flow artifact was expected");
  // The data is borrowed, not copied: it must outlive the reader and every pointer got from
  // quorl_read_string or quorl_read_bytes. After a refusal above, the failed flag makes all later
  // reads return nothing.
  reader->data = d;
  reader->size = n;
  reader->position = QUORL_ARTIFACT_HEADER_BYTES;
  reader->record_end = pool_offset;
  reader->pool_size = pool_size;
  if (counts) {
    counts[0] = get_u32(d + 16);
    counts[1] = get_u32(d + 20);
    counts[2] = get_u32(d + 24);
  }
  return 1;
}

uint32_t quorl_read_u32(QuorlReader *reader) {
  if (!reader) return 0;
  const uint8_t *at = take(reader, 4);
  // A stored 0 and a failed read look alike here; the failed flag or quorl_reader_at_end tells
  // which it was.
  return at ? get_u32(at) : 0;
}

int32_t quorl_read_i32(QuorlReader *reader) { return static_cast<int32_t>(quorl_read_u32(reader)); }

uint64_t quorl_read_u64(QuorlReader *reader) {
  if (!reader) return 0;
  const uint8_t *at = take(reader, 8);
  return at ? static_cast<uint64_t>(get_u32(at)) | static_cast<uint64_t>(get_u32(at + 4)) << 32 : 0;
}

const char *quorl_read_string(QuorlReader *reader, uint32_t offset, uint32_t length) {
  // The failed test must precede the one for length 0, as a failed quorl_read_u32 yields a length
  // of 0 that would otherwise pass for an empty string.
  if (!reader || reader->failed) return nullptr;
  if (length == 0) return "";
  // Both halves are u32, so their sum cannot wrap in 64 bits.
  if (static_cast<uint64_t>(offset) + length > reader->pool_size) {
    fail(reader, "string outside the pool");
    return nullptr;
  }
  // The pool starts where the records end. The text has no terminator of its own, so callers must
  // use the length or copy it.
  const char *s = reinterpret_cast<const char *>(reader->data + reader->record_end + offset);
  // Callers end their copies with a NUL, so one inside the text would silently shorten it for C
  // string functions.
  if (std::memchr(s, 0, length)) {
    fail(reader, "string carries a NUL");
    return nullptr;
  }
  return s;
}

int quorl_read_string_into(QuorlReader *reader, char *destination, size_t capacity) {
  if (!reader) return 0;
  uint32_t offset = quorl_read_u32(reader);
  uint32_t length = quorl_read_u32(reader);
  const char *s = quorl_read_string(reader, offset, length);
  if (!s) return 0;
  // Equality is refused too, to keep a byte for the terminator: a field of 32 holds at most 31
  // characters.
  if (!destination || static_cast<uint64_t>(length) >= capacity)
    return fail(reader, "string longer than the field that holds it");
  std::memcpy(destination, s, length);
  destination[length] = 0;
  return 1;
}

int quorl_read_value(QuorlReader *reader, QuorlValue *out) {
  if (!reader) return 0;
  const uint8_t *at = take(reader, VALUE_BYTES);
  if (!at) return 0;
  uint32_t type = get_u32(at);
  uint32_t length = get_u32(at + 4);
  uint64_t payload = static_cast<uint64_t>(get_u32(at + 8)) | static_cast<uint64_t>(get_u32(at + 12)) << 32;
  if (type < QUORL_TYPE_BOOL || type > QUORL_TYPE_NUMBER) return fail(reader, "value of an unknown type");
  QuorlValue v;
  std::memset(&v, 0, sizeof v);
  v.type = type;
  if (type == QUORL_TYPE_STRING) {
    if (length > QUORL_ARTIFACT_STRING_MAX) return fail(reader, "string value longer than this build allows");
    const char *s = quorl_read_string(reader, static_cast<uint32_t>(payload), length);
    if (!s) return 0;
    // The copy belongs to whoever receives the value. An empty string gets a one-byte block as
    // well, so all strings read here are freed in the same way.
    char *copy = static_cast<char *>(std::malloc(static_cast<size_t>(length) + 1));
    if (!copy) return fail(reader, "out of memory for a string");
    if (length) std::memcpy(copy, s, length);
    copy[length] = 0;
    v.payload.string = copy;
    v.length = length;
  } else {
    if (length != 0) return fail(reader, "length on a value that is not a string");
    if (type == QUORL_TYPE_BOOL) {
      if (payload > 1) return fail(reader, "bool that is neither true nor false");
      v.payload.boolean = static_cast<uint32_t>(payload);
    } else {
      std::memcpy(&v.payload, &payload, sizeof payload);
    }
  }
  // Found out only after the record was read, so the string copy just made has to be released
  // before the refusal.
  if (!out) {
    if (type == QUORL_TYPE_STRING) std::free(const_cast<char *>(v.payload.string));
    return fail(reader, "value read without a place to go");
  }
  *out = v;
  return 1;
}

const uint8_t *quorl_read_bytes(QuorlReader *reader, uint64_t length) {
  if (!reader) return nullptr;
  // Returns a pointer into the artifact with no alignment promised, so wider fields should be
  // taken out of it byte by byte or with memcpy.
  return take(reader, length);
}

// Lets the code that decodes records reject a value through the same flag and buffer, so an
// earlier failure still keeps its message.
int quorl_reader_fail(QuorlReader *reader, const char *message) {
  if (!reader) return 0;
  return fail(reader, message ? message : "artifact refused");
}

int quorl_reader_at_end(const QuorlReader *reader) {
  // One call after the last record covers every read before it: it gives 0 if any of them failed
  // and also if record bytes are left over.
  return reader && !reader->failed && reader->position == reader->record_end;
}
