// The asset store: the one way the runtime reads a package's files by name, from up to 16 root
// folders or from a host-supplied content source. Every name passes the same rules (relative,
// '/'-separated, never climbing out of its root), every read has a size cap, and change stamps
// tell when a file was replaced or touched. Messages are plain sentences.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int QUORL_ASSETS_MAX_ROOTS = 16;                   // roots searched in order
constexpr size_t QUORL_ASSETS_MAX_NAME = 1024;               // bytes of an asset name
constexpr uint64_t QUORL_ASSETS_DEFAULT_CAP = 67108864ull;   // cap 0: 64 MiB

// A content source the host supplies; copied by value into the store.
struct QuorlAssetSource {
  void *user;  // handed to open
  // Opens the named content and writes its exact size; null on failure (may write err).
  void *(*open)(void *user, const char *name, uint64_t *size_out, char *err);
  // Places up to length bytes in buffer: the count (0 at the end) or -1 on failure (may write err).
  int64_t (*read)(void *handle, void *buffer, uint64_t length, char *err);
  void (*close)(void *handle);
};

struct QuorlAssets;  // the store
struct QuorlAsset;   // one open stream

// An empty store in folder mode with no roots; null when memory runs out.
QuorlAssets *quorl_assets_create(void);
// A store in source mode; null when source or one of open, read, close is null.
QuorlAssets *quorl_assets_from_source(const QuorlAssetSource *source);
// Frees the roots and the store (the source's user is not touched); null allowed.
void quorl_assets_free(QuorlAssets *assets);

// Adds a root folder (resolved to its real path). 0, nothing changed, for a null store or folder,
// a source-mode store, a 17th root, or a path that does not resolve to a folder. No message.
int quorl_assets_add_root(QuorlAssets *assets, const char *folder);
int quorl_assets_root_count(const QuorlAssets *assets);  // 0 for null

// The real path of the named regular file under the first root that has it (malloc'd; the caller
// frees it), or null with a message.
char *quorl_assets_path(const QuorlAssets *assets, const char *name, char *err);

// Opens the named asset if its size is at most cap (0: 64 MiB). Null with a message.
QuorlAsset *quorl_assets_open(const QuorlAssets *assets, const char *name, uint64_t cap, char *err);
uint64_t quorl_asset_size(const QuorlAsset *asset);  // fixed at open; 0 for null
// Reads at most length bytes (and at most what remains): the count, 0 at the exact end, -1 on
// failure (short data, trailing data, a failed source read); once failed, always -1. err is not
// cleared first.
int64_t quorl_asset_read(QuorlAsset *asset, void *buffer, uint64_t length, char *err);
void quorl_asset_close(QuorlAsset *asset);  // null allowed

// The whole asset followed by one NUL (malloc'd; free it), *length_out (may be null) its size; null
// with a message on failure, *length_out then 0.
char *quorl_assets_read(const QuorlAssets *assets, const char *name, uint64_t cap, uint64_t *length_out,
                        char *err);

// Change stamp of the named file (its real path, size and modification time): never 0 for a
// present regular file; 0 when the name is refused or missing, or in source mode.
uint64_t quorl_assets_stamp(const QuorlAssets *assets, const char *name);
// One stamp over the plain files of folder whose names end in suffix (null: every file), hidden
// names skipped: 1 for none, 0 for a folder that cannot be opened.
uint64_t quorl_assets_directory_stamp(const char *folder, const char *suffix);
