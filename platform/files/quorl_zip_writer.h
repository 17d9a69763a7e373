// Zip archive writer: entries from memory or from files, UTF-8 names, DOS times in local time,
// stored or deflate, zip64 records where sizes, offsets or counts need them (or always, when
// asked). The archive is written into a temporary file in the target's folder (no name another
// process can plant or share) and put in place, synced, only when complete. Messages are plain
// sentences.
#pragma once

#include <cstdint>

struct QuorlZipWriter;

// Opens the archive's temporary file beside final_path for writing. force_zip64 writes zip64 records for every entry and
// the zip64 end records. Null with "no path", "out of memory" or "cannot write %s".
QuorlZipWriter *quorl_zip_create(const char *final_path, int force_zip64, char *err);

// Adds one entry from memory at level -1..9 (0 stores; others deflate when that is smaller),
// dated time (seconds since 1970; 0 means now). A name ending in '/' is a folder and holds no
// bytes. Refused arguments and names leave the writer usable; a write failure poisons it.
int quorl_zip_add(QuorlZipWriter *writer, const char *name, const uint8_t *bytes, uint64_t length, int level,
                  int64_t time, char *err);

// Adds one regular file, streamed once (deflate at a non-zero level, else stored), dated with its
// modification time. Failures as for quorl_zip_add.
int quorl_zip_add_file(QuorlZipWriter *writer, const char *name, const char *path, int level, char *err);

// Writes the central directory and end records, closes and renames the archive into place. The
// writer is freed in every case; on failure no partial file remains.
int quorl_zip_finish(QuorlZipWriter *writer, char *err);

// Closes and removes the temporary file and frees the writer; null allowed.
void quorl_zip_abandon(QuorlZipWriter *writer);
