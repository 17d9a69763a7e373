// One-shot deflate and inflate over zlib. Inflate grows its buffer from a guess based on the input
// length up to the caller's cap, so only data that really expands costs memory.
#include "platform/files/quorl_deflate.h"

#include <zlib.h>

#include <cstdarg>
#include <cstdlib>

#include "common/quorl_message.h"

namespace {

// Both entry points validate their arguments, run a zlib stream over the whole input and give the
// caller a malloc'd buffer only on success; each failure after the stream is set up ends the
// stream and frees any buffer first. Compression sizes its output once from zlib's bound and makes
// a single call, while expansion loops, enlarging its buffer as output arrives.
constexpr uint64_t ZLIB_CALL_MAX = 4294967295ull;  // avail_out is a 32-bit counter

// The sign and offset pick the wrapper around a 32 KiB window: 15 is zlib, 15 + 16 gzip, -15 no
// header, 15 + 32 detection. quorl_deflate rejects kinds above raw, so only inflate reaches the
// default.
int window_bits(int kind) {
  switch (kind) {
    case QUORL_DEFLATE_ZLIB: return 15;
    case QUORL_DEFLATE_GZIP: return 31;
    case QUORL_DEFLATE_RAW: return -15;
    default: return 47;  // 15 plus automatic zlib/gzip header detection
  }
}

}  // namespace

int quorl_deflate(const uint8_t *bytes, uint64_t length, int kind, int level, uint8_t **out,
                  uint64_t *out_length, char *err) {
  if (out) *out = nullptr;
  if (out_length) *out_length = 0;
  if (!out || !out_length || length > QUORL_DEFLATE_MAX_INPUT || level < -1 || level > 9 ||
      kind < QUORL_DEFLATE_ZLIB || kind > QUORL_DEFLATE_RAW || (!bytes && length != 0))
    return quorl_message_fail(err, "deflate: invalid arguments");
  z_stream z = {};
  if (deflateInit2(&z, level, Z_DEFLATED, window_bits(kind), 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return quorl_message_fail(err, "deflate: zlib refused");
  uint64_t bound = deflateBound(&z, static_cast<uLong>(length));
  // malloc(0) may return null, which would look like running out of memory.
  if (bound == 0) bound = 1;
  uint8_t *buffer = static_cast<uint8_t *>(std::malloc(bound));
  if (!buffer) {
    deflateEnd(&z);
    return quorl_message_fail(err, "deflate: out of memory");
  }
  z.next_in = const_cast<Bytef *>(bytes);
  z.avail_in = static_cast<uInt>(length);
  z.next_out = buffer;
  z.avail_out = static_cast<uInt>(bound > ZLIB_CALL_MAX ? ZLIB_CALL_MAX : bound);
  // Z_FINISH asks for the whole stream in one call, so any result but Z_STREAM_END, even Z_OK,
  // means it is incomplete.
  int rc = deflate(&z, Z_FINISH);
  if (rc != Z_STREAM_END) {
    std::free(buffer);
    deflateEnd(&z);
    return quorl_message_fail(err, "deflate: zlib stopped (%d)", rc);
  }
  *out = buffer;
  *out_length = z.total_out;
  deflateEnd(&z);
  return 1;
}

int quorl_inflate(const uint8_t *bytes, uint64_t length, int kind, uint64_t cap, uint8_t **out,
                  uint64_t *out_length, char *err) {
  if (out) *out = nullptr;
  if (out_length) *out_length = 0;
  if (!out || !out_length || length > QUORL_DEFLATE_MAX_INPUT || kind < QUORL_DEFLATE_ZLIB ||
      kind > QUORL_DEFLATE_AUTO || (!bytes && length != 0))
    return quorl_message_fail(err, "inflate: invalid arguments");
  if (cap == 0) cap = QUORL_INFLATE_DEFAULT_CAP;
  z_stream z = {};
  if (inflateInit2(&z, window_bits(kind)) != Z_OK) return quorl_message_fail(err, "inflate: zlib refused");
  // length < 2^32, so 4 x length + 64 cannot overflow.
  uint64_t capacity = (length < cap / 4 && 4 * length + 64 < cap) ? 4 * length + 64 : cap;
  // One byte beyond capacity is kept for the final NUL; a capacity of UINT64_MAX would wrap that
  // sum to 0.
  uint8_t *buffer = capacity < UINT64_MAX ? static_cast<uint8_t *>(std::malloc(capacity + 1)) : nullptr;
  if (!buffer) {
    inflateEnd(&z);
    return quorl_message_fail(err, "inflate: out of memory");
  }
  static const uint8_t empty = 0;
  z.next_in = const_cast<Bytef *>(bytes ? bytes : &empty);
  z.avail_in = static_cast<uInt>(length);
  uint64_t used = 0;
  for (;;) {
    if (used == capacity) {
      if (capacity == cap) {
        // Full at the cap: the stream may still end here without another byte of output.
        z.next_out = buffer + used;
        z.avail_out = 0;
        if (inflate(&z, Z_NO_FLUSH) == Z_STREAM_END) break;
        std::free(buffer);
        inflateEnd(&z);
        return quorl_message_fail(err, "inflate: more than %zu bytes", static_cast<size_t>(cap));
      }
      // Comparing with cap / 2 keeps doubling from overflowing or passing cap: with length 100 and
      // cap 1000, capacity goes 464, 928, 1000.
      uint64_t grown = capacity > cap / 2 ? cap : 2 * capacity;
      // A failed realloc leaves the old block allocated, so buffer must keep its pointer to be
      // freed.
      uint8_t *bigger = static_cast<uint8_t *>(std::realloc(buffer, grown + 1));
      if (!bigger) {
        std::free(buffer);
        inflateEnd(&z);
        return quorl_message_fail(err, "inflate: out of memory");
      }
      buffer = bigger;
      capacity = grown;
    }
    uint64_t room = capacity - used;
    if (room > ZLIB_CALL_MAX) room = ZLIB_CALL_MAX;
    z.next_out = buffer + used;
    z.avail_out = static_cast<uInt>(room);
    int rc = inflate(&z, Z_NO_FLUSH);
    used += room - z.avail_out;
    if (rc == Z_STREAM_END) break;
    bool ended_early = rc == Z_OK && z.avail_in == 0 && used < capacity;
    // Z_BUF_ERROR with a full buffer only means more room is needed, so the loop goes on to grow
    // it. With room left it means input ran out, as it does for empty input.
    if ((rc != Z_OK && rc != Z_BUF_ERROR) || (rc == Z_BUF_ERROR && used < capacity) || ended_early) {
      std::free(buffer);
      inflateEnd(&z);
      return quorl_message_fail(err, "inflate: not valid compressed data");
    }
  }
  inflateEnd(&z);
  buffer[used] = 0;
  *out = buffer;
  *out_length = used;
  return 1;
}
