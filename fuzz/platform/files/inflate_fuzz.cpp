// Fuzz target: inflate of arbitrary bytes in each kind (chosen by the first byte) under a small
// cap, then a deflate round trip of whatever came out.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/files/quorl_deflate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  int kind = 1 + data[0] % 4;
  uint8_t *out = nullptr;
  uint64_t length = 0;
  char err[256];
  if (!quorl_inflate(data + 1, size - 1, kind, 1 << 20, &out, &length, err)) {
    if (out || length) std::abort();
    return 0;
  }
  if (out[length] != 0) std::abort();
  int pack_kind = kind == 4 ? 1 : kind;
  uint8_t *packed = nullptr, *back = nullptr;
  uint64_t packed_length = 0, back_length = 0;
  if (!quorl_deflate(out, length, pack_kind, 6, &packed, &packed_length, err)) std::abort();
  if (!quorl_inflate(packed, packed_length, pack_kind, 1 << 20, &back, &back_length, err)) std::abort();
  if (back_length != length || std::memcmp(back, out, length) != 0) std::abort();
  std::free(out);
  std::free(packed);
  std::free(back);
  return 0;
}
