// Checks on the asset names flows hand to host families. A basename names one file beside the
// package's others; an asset path may also name folders but stays inside the package's store.
#pragma once

#include <cstddef>

constexpr size_t ENGINE_ASSET_BASENAME_MAX = 255;  // bytes of an asset basename

// 1 when bytes[0..length) is 1..255 bytes with no NUL, '/' or '\', and neither "." nor "..";
// else 0 (also for null bytes).
int engine_asset_basename(const char *bytes, size_t length);

// 1 when bytes[0..length) holds no NUL, does not begin with '/' and has no ".." segment between
// '/' separators (folder names, "." and names such as "a..b" are allowed); else 0 (also for null
// bytes with a length above 0).
int engine_asset_path(const char *bytes, size_t length);
