// Asset name checks, shared by the families that take assets.
#include "packages/engine_asset.h"

#include <cstring>

int engine_asset_basename(const char *bytes, size_t length) {
  if (!bytes || length == 0 || length > ENGINE_ASSET_BASENAME_MAX) return 0;
  if (std::memchr(bytes, '\0', length) || std::memchr(bytes, '/', length) || std::memchr(bytes, '\\', length)) {
    return 0;
  }
  if (length == 1 && bytes[0] == '.') return 0;
  if (length == 2 && bytes[0] == '.' && bytes[1] == '.') return 0;
  return 1;
}

int engine_asset_path(const char *bytes, size_t length) {
  // Tested before the null check, so null bytes with length 0 pass as the empty path.
  if (length == 0) return 1;
  if (!bytes || std::memchr(bytes, '\0', length) || bytes[0] == '/') return 0;
  size_t start = 0;
  // Runs one step past the last byte so the final segment is checked too: for "a/..", start is 2
  // and i reaches 4, which exposes the trailing "..".
  for (size_t i = 0; i <= length; i++) {
    if (i < length && bytes[i] != '/') continue;
    if (i - start == 2 && bytes[start] == '.' && bytes[start + 1] == '.') return 0;
    start = i + 1;
  }
  return 1;
}
