// Zip archive reader (the published zip format with its zip64 extension): lists entries with
// UTF-8 names, streams or reads one entry with its CRC checked, and extracts a whole archive into
// a folder under limits, never writing outside that folder. Stored and deflate entries only;
// encrypted entries and split archives are refused. Messages are plain sentences.
#pragma once

#include <cstddef>
#include <cstdint>

struct QuorlZip;  // an open archive: the file (open until close), its directory and entries

struct QuorlZipEntry {
  char *name;                // UTF-8, owned by the archive record
  uint64_t size;             // uncompressed bytes
  uint64_t compressed_size;
  uint32_t crc32;
  uint32_t method;           // 0 stored, 8 deflate; others are listed but not read
  int32_t folder;
  int32_t skipped;           // a Unix special file (link, device, pipe, socket): never written
  int32_t encrypted;
  int64_t modified;          // seconds since 1970; 0 when the archive gives none
  uint64_t local_offset;     // of the local header
  uint16_t flags;            // general-purpose bits
};

// Progress callback of extraction: bytes written so far and the total to write; 0 stops.
typedef int (*QuorlZipProgress)(void *user, uint64_t written, uint64_t total);

struct QuorlZipLimits {
  uint64_t max_bytes;        // unpacked bytes of all files; 0 no limit
  uint64_t max_entries;      // entries of the archive; 0 no limit
  QuorlZipProgress progress; // may be null
  void *user;
};

struct QuorlZipStats {
  uint64_t files;
  uint64_t folders;
  uint64_t skipped;
  uint64_t bytes;
};

// Receives an entry's bytes in pieces of at most QUORL_ZIP_PIECE bytes; 0 stops the stream.
typedef int (*QuorlZipSink)(void *user, const uint8_t *bytes, size_t length);

constexpr size_t QUORL_ZIP_PIECE = 262144;               // read and inflate buffers
constexpr uint64_t QUORL_ZIP_MAX_DIRECTORY = 1073741824;  // central directory bytes we load

// Opens the archive at path and reads its central directory. Null with a message on failure.
QuorlZip *quorl_zip_open(const char *path, char *err);
// Frees the entries and the record and closes the file; null allowed.
void quorl_zip_close(QuorlZip *zip);

uint64_t quorl_zip_count(const QuorlZip *zip);                            // 0 for null
const QuorlZipEntry *quorl_zip_entry(const QuorlZip *zip, uint64_t index); // null past the end
// Index of the first entry whose name equals name byte for byte, or -1.
int64_t quorl_zip_find(const QuorlZip *zip, const char *name);

// Hands the entry's bytes to sink in pieces, checking the count and the CRC at the end. A folder
// succeeds at once. 0 with a message on failure (also when sink stops: "stopped").
int quorl_zip_stream(QuorlZip *zip, uint64_t index, QuorlZipSink sink, void *user, char *err);

// The whole entry in a new malloc'd buffer followed by a NUL; refused when its declared size
// exceeds maximum. *length_out (may be null) is 0 until success.
uint8_t *quorl_zip_read(QuorlZip *zip, uint64_t index, uint64_t maximum, uint64_t *length_out, char *err);

// Extracts every entry under folder (made if missing). Names, encryption, methods and limits are
// checked before anything is written; nothing is ever written outside folder, and special files
// are skipped. stats (may be null) holds what was done, also on failure. 0 with a message.
int quorl_zip_extract(QuorlZip *zip, const char *folder, const QuorlZipLimits *limits, QuorlZipStats *stats,
                      char *err);

// The entry-name rule: splits at '/' and '\', drops empty and "." segments, refuses "..", control
// bytes and drive names, joins with '/' into buffer. 1 only for a non-empty result that fits.
int quorl_zip_safe_path(const char *name, char *buffer, size_t size);
