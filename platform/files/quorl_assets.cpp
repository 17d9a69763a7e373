// Asset store. Names are checked by one rule before any file is touched; in folder mode a name is
// joined to each root in turn, resolved with realpath (links followed) and accepted only when the
// result still lies under that root and is a regular file. Streams enforce that a read yields
// exactly the size fixed at open.
#include "platform/files/quorl_assets.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/quorl_checked.h"
#include "common/quorl_message.h"

// Serves named assets from folders or from a caller's open, read and close callbacks; a store
// works in one mode, told by whether source.open is set. A name passes name_allowed first, and in
// folder mode resolve then searches the roots in the order they were added. Opening yields a
// QuorlAsset with its own read and close functions, so quorl_asset_read treats both modes alike,
// and quorl_assets_read drains such a stream into one buffer. The stamp functions hash names,
// sizes and times without reading contents.
struct QuorlAssets {
  char *roots[QUORL_ASSETS_MAX_ROOTS];  // real paths without a trailing '/' ("" for the file system root)
  int32_t count;
  QuorlAssetSource source;
};

// Carries copies of the functions it needs and no pointer back to the store, so a folder stream
// stays usable after the store is freed. In folder mode user and open stay null.
struct QuorlAsset {
  void *user;
  void *(*open)(void *, const char *, uint64_t *, char *);
  int64_t (*read)(void *, void *, uint64_t, char *);
  void (*close)(void *);
  void *handle;
  uint64_t size;
  // Bytes still owed to the reader. Reaching 0 does not yet prove the end; one more read has to
  // find nothing.
  uint64_t remaining;
  // Once set, it stays set and later reads are refused.
  int32_t failed;
};

namespace {

bool source_mode(const QuorlAssets *assets) { return assets->source.open != nullptr; }

int name_allowed(const char *name, char *err) {
  if (!name || !name[0]) return quorl_message_fail(err, "an empty name%s", "");
  size_t n = std::strlen(name);
  if (n > QUORL_ASSETS_MAX_NAME) return quorl_message_fail(err, "a name over 1024 bytes%s", "");
  // Reading name[1] is in bounds because name[0] is not the terminator; in a one-character name it
  // is the terminator itself.
  if (name[0] == '/' || name[0] == '~' || name[1] == ':') return quorl_message_fail(err, "an absolute name: %s", name);
  for (const char *p = name; *p;) {
    const char *slash = std::strchr(p, '/');
    size_t len = slash ? size_t(slash - p) : std::strlen(p);
    // Only a segment of exactly two dots is refused: "a/../b" fails at its second segment, while
    // "..a" has length 3 and passes.
    if (len == 2 && p[0] == '.' && p[1] == '.') return quorl_message_fail(err, "a name that climbs out of its root: %s", name);
    if (len == 0 && slash) return quorl_message_fail(err, "an empty segment in %s", name);
    if (!slash) break;
    p = slash + 1;
  }
  return 1;
}

// The real path of name under the first root that has it as a regular file, or null; *left tells
// whether some root's resolution left that root.
char *resolve(const QuorlAssets *assets, const char *name, bool *left) {
  *left = false;
  // The first root with a regular file wins. A root that lacks the name, or has a folder there,
  // passes the search on.
  for (int i = 0; i < assets->count; i++) {
    std::string joined = std::string(assets->roots[i]) + "/" + name;
    char *real = realpath(joined.c_str(), nullptr);
    if (!real) continue;
    size_t n = std::strlen(assets->roots[i]);
    // The slash test stops a sibling with the same prefix: for root "/data/a", the path
    // "/data/ab/x" matches 7 characters but has 'b' next.
    if (std::strncmp(real, assets->roots[i], n) != 0 || real[n] != '/') {
      *left = true;
      std::free(real);
      continue;
    }
    struct stat st;
    // Ownership of the realpath string goes to the caller. *left may already be true from an
    // earlier root, so it matters only when the result is null.
    if (stat(real, &st) == 0 && S_ISREG(st.st_mode)) return real;
    std::free(real);
  }
  return nullptr;
}

// Folder-mode streams read an unbuffered descriptor, so a file that changes after it was opened
// is seen as it is now. The handle holds the descriptor plus one (never null).
void *fd_handle(int fd) { return reinterpret_cast<void *>(intptr_t(fd) + 1); }
// Undoes fd_handle: descriptor 0 is held as 1 and comes back as 0, which keeps null free to mean
// no handle.
int handle_fd(void *handle) { return int(reinterpret_cast<intptr_t>(handle) - 1); }

int64_t file_read(void *handle, void *buffer, uint64_t length, char *err) {
  // The count has to fit the signed return type of read. A shorter read is fine, as callers loop.
  if (length > uint64_t(SSIZE_MAX)) length = uint64_t(SSIZE_MAX);
  for (;;) {
    ssize_t n = read(handle_fd(handle), buffer, size_t(length));
    if (n >= 0) return int64_t(n);
    // A signal that interrupts the read before any data arrives is no failure, so the read is
    // tried again.
    if (errno == EINTR) continue;
    quorl_message_fail(err, "cannot read asset%s", "");
    return -1;
  }
}

void file_close(void *handle) { close(handle_fd(handle)); }

// Mixes a whole 64-bit value in one round; the product wraps, and the order of the steps affects
// the result.
uint64_t step(uint64_t h, uint64_t value) { return (h ^ value) * QUORL_FNV64_PRIME; }

// Steps 1 and 2 of a stamp: the bytes of text, then size, seconds and nanoseconds of the time.
uint64_t stamp_of(const char *text, const struct stat &st) {
  uint64_t h = quorl_fnv64(QUORL_FNV64_BASIS, text, std::strlen(text));
  h = step(h, uint64_t(st.st_size));
  h = step(h, uint64_t(st.st_mtim.tv_sec));
  return step(h, uint64_t(st.st_mtim.tv_nsec));
}

}  // namespace

QuorlAssets *quorl_assets_create(void) { return static_cast<QuorlAssets *>(std::calloc(1, sizeof(QuorlAssets))); }

QuorlAssets *quorl_assets_from_source(const QuorlAssetSource *source) {
  // All three are required here because the stream code later calls them without checking.
  if (!source || !source->open || !source->read || !source->close) return nullptr;
  QuorlAssets *assets = quorl_assets_create();
  if (assets) assets->source = *source;
  return assets;
}

void quorl_assets_free(QuorlAssets *assets) {
  if (!assets) return;
  // The roots are realpath allocations owned by the store. The source's user pointer is left to
  // its owner.
  for (int i = 0; i < assets->count; i++) std::free(assets->roots[i]);
  std::free(assets);
}

int quorl_assets_add_root(QuorlAssets *assets, const char *folder) {
  if (!assets || !folder || source_mode(assets) || assets->count >= QUORL_ASSETS_MAX_ROOTS) return 0;
  // Resolving the root's own links matters: resolve compares it with fully resolved paths, and a
  // root kept as a link would never match.
  char *real = realpath(folder, nullptr);
  if (!real) return 0;
  struct stat st;
  if (stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::free(real);
    return 0;
  }
  size_t n = std::strlen(real);
  // With "" the check in resolve looks at real[0], which is '/' in an absolute path. Keeping "/"
  // would make it look at real[1] and refuse ordinary files.
  if (n > 0 && real[n - 1] == '/') real[n - 1] = 0;  // only "/" itself ends in one
  assets->roots[assets->count++] = real;
  return 1;
}

int quorl_assets_root_count(const QuorlAssets *assets) { return assets ? assets->count : 0; }

// The caller frees the returned path. The name is checked before the mode, so a bad name gets its
// own message even with a content source.
char *quorl_assets_path(const QuorlAssets *assets, const char *name, char *err) {
  if (err) err[0] = 0;
  if (!assets) {
    quorl_message_fail(err, "no assets%s", "");
    return nullptr;
  }
  if (!name_allowed(name, err)) return nullptr;
  if (source_mode(assets)) {
    quorl_message_fail(err, "content source has no filesystem path: %s", name);
    return nullptr;
  }
  bool left = false;
  char *real = resolve(assets, name, &left);
  if (!real) quorl_message_fail(err, left ? "a link that leaves its root: %s" : "no root has %s", name);
  return real;
}

QuorlAsset *quorl_assets_open(const QuorlAssets *assets, const char *name, uint64_t cap, char *err) {
  if (err) err[0] = 0;
  if (!assets) {
    quorl_message_fail(err, "no assets%s", "");
    return nullptr;
  }
  if (!name_allowed(name, err)) return nullptr;
  QuorlAsset *asset = static_cast<QuorlAsset *>(std::calloc(1, sizeof(QuorlAsset)));
  if (!asset) {
    quorl_message_fail(err, "out of memory for %s", name);
    return nullptr;
  }
  uint64_t size = 0;
  if (source_mode(assets)) {
    asset->user = assets->source.user;
    asset->open = assets->source.open;
    asset->read = assets->source.read;
    asset->close = assets->source.close;
    asset->handle = asset->open(asset->user, name, &size, err);
    if (!asset->handle) {
      // A message written by the source is kept; the general one only fills in when there is none.
      if (!err || !err[0]) quorl_message_fail(err, "cannot open %s", name);
      std::free(asset);
      return nullptr;
    }
  } else {
    char *path = quorl_assets_path(assets, name, err);
    if (!path) {
      std::free(asset);
      return nullptr;
    }
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    std::free(path);
    if (fd < 0) {
      if (!err || !err[0]) quorl_message_fail(err, "cannot open %s", name);
      std::free(asset);
      return nullptr;
    }
    // The size comes from the open descriptor and not from the path, so it belongs to the file
    // that will be read. The second seek is needed because reads start at the current offset.
    off_t end = lseek(fd, 0, SEEK_END);
    if (end < 0 || lseek(fd, 0, SEEK_SET) != 0) {
      close(fd);
      std::free(asset);
      quorl_message_fail(err, "cannot size %s", name);
      return nullptr;
    }
    size = uint64_t(end);
    asset->read = file_read;
    asset->close = file_close;
    asset->handle = fd_handle(fd);
  }
  uint64_t limit = cap ? cap : QUORL_ASSETS_DEFAULT_CAP;
  // A size equal to the limit passes. UINT64_MAX is refused under any cap, since quorl_assets_read
  // allocates size + 1, which would wrap to 0.
  if (size > limit || size == UINT64_MAX) {
    asset->close(asset->handle);
    std::free(asset);
    quorl_message_fail(err, "%s is over its size cap", name);
    return nullptr;
  }
  asset->size = size;
  asset->remaining = size;
  return asset;
}

uint64_t quorl_asset_size(const QuorlAsset *asset) { return asset ? asset->size : 0; }

int64_t quorl_asset_read(QuorlAsset *asset, void *buffer, uint64_t length, char *err) {
  if (!asset || asset->failed || (!buffer && length != 0)) {
    quorl_message_fail(err, "invalid asset stream%s", "");
    return -1;
  }
  if (length == 0) return 0;
  uint8_t probe;
  // Never asks past the fixed size: with 4 bytes left and a length of 16 it asks for 4. With none
  // left it asks for one byte into probe, leaving the caller's buffer untouched.
  uint64_t asked = asset->remaining == 0 ? 1 : (length < asset->remaining ? length : asset->remaining);
  int64_t n = asset->read(asset->handle, asset->remaining == 0 ? &probe : buffer, asked, err);
  if (n < 0) {
    asset->failed = 1;
    if (!err || !err[0]) quorl_message_fail(err, "asset source read failed%s", "");
    return -1;
  }
  // Rejects a count larger than the request before it is subtracted, as remaining would otherwise
  // wrap.
  if (uint64_t(n) > asked) {
    asset->failed = 1;
    quorl_message_fail(err, asset->remaining == 0 ? "trailing data in asset stream%s" : "short or invalid read of asset stream%s", "");
    return -1;
  }
  // Nothing read is the proper end only when no bytes are owed; earlier it means the content is
  // shorter than its size at open.
  if (n == 0) {
    if (asset->remaining == 0) return 0;
    asset->failed = 1;
    quorl_message_fail(err, "short or invalid read of asset stream%s", "");
    return -1;
  }
  // The probe found a byte, so the content runs beyond the size fixed at open.
  if (asset->remaining == 0) {
    asset->failed = 1;
    quorl_message_fail(err, "trailing data in asset stream%s", "");
    return -1;
  }
  asset->remaining -= uint64_t(n);
  return n;
}

void quorl_asset_close(QuorlAsset *asset) {
  if (!asset) return;
  if (asset->close && asset->handle) asset->close(asset->handle);
  std::free(asset);
}

char *quorl_assets_read(const QuorlAssets *assets, const char *name, uint64_t cap, uint64_t *length_out,
                        char *err) {
  if (length_out) *length_out = 0;
  QuorlAsset *asset = quorl_assets_open(assets, name, cap, err);
  if (!asset) return nullptr;
  uint64_t size = asset->size;
  // The extra byte holds the terminator and keeps the allocation nonzero for an empty asset.
  char *buffer = static_cast<char *>(std::malloc(size + 1));
  if (!buffer) {
    quorl_asset_close(asset);
    quorl_message_fail(err, "out of memory for %s", name);
    return nullptr;
  }
  uint64_t offset = 0;
  for (;;) {
    // After the last byte it asks once more, which makes quorl_asset_read confirm the end. A size
    // of 5 delivered as 3 and 2 gives asks of 5, 2 and 1.
    uint64_t ask = offset < size ? size - offset : 1;
    int64_t n = quorl_asset_read(asset, buffer + offset, ask, err);
    if (n < 0) {
      std::free(buffer);
      quorl_asset_close(asset);
      return nullptr;
    }
    if (n == 0) break;
    offset += uint64_t(n);
  }
  quorl_asset_close(asset);
  // The terminator is not counted in the length, and the content may hold zero bytes itself, so
  // binary data needs length_out.
  buffer[size] = 0;
  if (length_out) *length_out = size;
  return buffer;
}

uint64_t quorl_assets_stamp(const QuorlAssets *assets, const char *name) {
  if (!assets || source_mode(assets) || !name_allowed(name, nullptr)) return 0;
  bool left;
  char *real = resolve(assets, name, &left);
  if (!real) return 0;
  struct stat st;
  uint64_t h = 0;
  if (stat(real, &st) == 0) {
    // The resolved path is part of the hash, so the stamp also changes when an earlier root starts
    // to supply the name.
    h = stamp_of(real, st);
    // 0 is kept for "no stamp", so a hash that happens to be 0 becomes 1.
    if (h == 0) h = 1;
  }
  std::free(real);
  return h;
}

uint64_t quorl_assets_directory_stamp(const char *folder, const char *suffix) {
  if (!folder || !folder[0]) return 0;
  DIR *d = opendir(folder);
  if (!d) return 0;
  size_t suffix_length = suffix ? std::strlen(suffix) : 0;
  // Starting at 1 tells a readable folder without matches from one that cannot be opened, which
  // gives 0.
  uint64_t total = 1;
  while (struct dirent *e = readdir(d)) {
    const char *name = e->d_name;
    if (name[0] == '.') continue;
    size_t n = std::strlen(name);
    // The length test comes first so the comparison never starts before the name. For "a.png" and
    // ".png" it compares from index 1.
    if (suffix && (n < suffix_length || std::strcmp(name + n - suffix_length, suffix) != 0)) continue;
    std::string path = std::string(folder) + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // A wrapping sum does not depend on the order of entries, which readdir leaves open.
    total += stamp_of(name, st);
  }
  closedir(d);
  return total;
}
