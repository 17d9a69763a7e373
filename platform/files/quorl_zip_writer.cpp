// Zip writer. Each entry's local header is written with its CRC and sizes as 0 and filled in after
// its data; the central directory and end records follow at finish. Names are checked against the
// shared zip name rule and against earlier names through a hash set, so large archives stay linear.
#include "platform/files/quorl_zip_writer.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/quorl_checked.h"
#include "common/quorl_message.h"
#include "platform/files/quorl_deflate.h"
#include "platform/files/quorl_temp_file.h"
#include "platform/files/quorl_zip.h"

namespace {

constexpr uint64_t FIRST_ENTRIES = 64;            // entry table, doubling
constexpr uint64_t CRC_PIECE = 1073741824;        // crc32 takes a 32-bit length
// Sits 65536 below the largest 32-bit value. The choice must be made before an entry's data is
// written, because the 20-byte zip64 extra field goes between the name and the data and cannot be
// inserted afterwards.
constexpr uint64_t LOCAL_ZIP64_FROM = 0xfffeffffull;  // sizes past this get a zip64 local header
// One below 0xffffffff, which in a zip record is no size but the mark that the real value stands
// in a zip64 field.
constexpr uint64_t FIELD_MAX = 0xfffffffeull;     // largest size or offset a 32-bit field holds
constexpr size_t NAME_LIMIT = 65536;              // a name's 16-bit length field
constexpr size_t PIECE = 262144;                  // file entries are read in these

// What the central directory needs to know about an entry once its data is on disk. zip64
// describes the local header only; quorl_zip_finish decides separately for the central record.
struct Entry {
  char *name;
  uint64_t size, compressed_size, offset;
  uint32_t crc, method, dos_date, dos_time;
  bool folder, zip64;
};

}  // namespace

// Made by quorl_zip_create, filled by the add functions, and freed by either quorl_zip_finish or
// quorl_zip_abandon. Entries are written strictly one after another, so written is both the
// archive's length and the file position between calls.
struct QuorlZipWriter {
  char *final_path;
  QuorlTempFile temp;   // the archive while it is written, put at final_path when finished
  FILE *file;           // temp's file
  Entry *entries;
  uint64_t count, capacity;
  uint64_t written;     // bytes written so far: the next record's offset
  int force_zip64;
  // Set when an entry is already in the table but its bytes are incomplete. It is never cleared:
  // later adds are refused and finish discards the archive, since the directory would describe a
  // broken entry.
  int failed;
  uint32_t *names;      // hash set of entry index + 1 (0 empty), open addressing
  uint64_t names_capacity;
  // The raw deflate stream of file entries, kept between entries of one level: setting one up
  // costs more than compressing a small file.
  z_stream stream;
  int stream_level;
  int stream_open;
};

namespace {

void put16(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t *p, uint32_t v) {
  put16(p, v & 0xffff);
  put16(p + 2, v >> 16);
}
void put64(uint8_t *p, uint64_t v) {
  put32(p, uint32_t(v));
  put32(p + 4, uint32_t(v >> 32));
}

// Appends at the end of the archive. written advances only after a full write, so offsets taken
// from it stay right; a length of 0 succeeds without touching bytes, which may then be null.
bool emit(QuorlZipWriter *w, const void *bytes, size_t length) {
  if (length && std::fwrite(bytes, 1, length, w->file) != length) return false;
  w->written += length;
  return true;
}

uint64_t hash_name(const char *name) { return quorl_fnv64(QUORL_FNV64_BASIS, name, std::strlen(name)); }

// Slot of name in the set: its entry or the empty slot where it would go.
uint64_t slot_of(const QuorlZipWriter *w, const char *name) {
  uint64_t mask = w->names_capacity - 1;
  for (uint64_t i = hash_name(name) & mask;; i = (i + 1) & mask) {
    uint32_t v = w->names[i];
    if (v == 0 || std::strcmp(w->entries[v - 1].name, name) == 0) return i;
  }
}

bool grow_names(QuorlZipWriter *w) {
  uint64_t capacity = w->names_capacity ? 2 * w->names_capacity : 2 * FIRST_ENTRIES;
  uint32_t *table = static_cast<uint32_t *>(std::calloc(capacity, sizeof(uint32_t)));
  if (!table) return false;
  std::free(w->names);
  w->names = table;
  w->names_capacity = capacity;
  // Positions depend on the capacity, so every entry is placed again. The old table can be freed
  // first because the names live in entries, not in the table.
  for (uint64_t i = 0; i < w->count; i++) w->names[slot_of(w, w->entries[i].name)] = uint32_t(i + 1);
  return true;
}

void dos_stamp(int64_t seconds, uint32_t *date, uint32_t *time_of_day) {
  time_t t = seconds == 0 ? std::time(nullptr) : time_t(seconds);
  struct tm tm;
  // The DOS date counts years from 1980 in 7 bits, so an earlier or unconvertible time becomes the
  // first day it can express, and 2107 (1980 + 127) is the last year.
  if (!localtime_r(&t, &tm) || tm.tm_year + 1900 < 1980) {
    *date = 33;  // 1 January 1980
    *time_of_day = 0;
    return;
  }
  // Day, month and year are packed from the low bits up: 15 March 2024 gives 15 + 3 * 32 + 44 *
  // 512 = 22639. The time keeps seconds in steps of two.
  int year = tm.tm_year + 1900;
  if (year > 2107) year = 2107;
  *date = uint32_t(tm.tm_mday | ((tm.tm_mon + 1) << 5) | ((year - 1980) << 9));
  *time_of_day = uint32_t((tm.tm_sec / 2) | (tm.tm_min << 5) | (tm.tm_hour << 11));
}

// The name rule for a new entry: the safe form must equal the name (apart from one trailing '/').
int check_name(QuorlZipWriter *w, const char *name, char *err) {
  size_t n = name ? std::strlen(name) : 0;
  bool ok = name && n > 0 && n < NAME_LIMIT;
  if (ok) {
    char *safe = static_cast<char *>(std::malloc(n + 1));
    if (!safe) return quorl_message_fail(err, "out of memory");
    size_t body = (name[n - 1] == '/') ? n - 1 : n;
    // Comparing with the safe form refuses a name instead of silently changing it. "docs/" has a
    // body of 4 bytes and matches "docs"; "a//b" becomes "a/b", 3 bytes against 4, and is refused.
    // "/" alone fails because its safe form is empty.
    ok = quorl_zip_safe_path(name, safe, n + 1) && std::strlen(safe) == body && std::memcmp(safe, name, body) == 0;
    std::free(safe);
  }
  if (!ok) return quorl_message_fail(err, "not a name a zip can hold safely: %.200s", name ? name : "(null)");
  // Before the first entry there is no table to probe, hence the capacity test. The comparison is
  // byte for byte and includes the trailing slash, so "a" and "a/" count as different names.
  if (w->names_capacity && w->names[slot_of(w, name)] != 0) return quorl_message_fail(err, "two entries named %.200s", name);
  return 1;
}

// Appends an entry for an already checked name.
Entry *new_entry(QuorlZipWriter *w, const char *name, int64_t time, char *err) {
  if (w->count == w->capacity) {
    uint64_t capacity = w->capacity ? 2 * w->capacity : FIRST_ENTRIES;
    // The set stores index + 1 in 32 bits, so the table may not grow to where that sum would no
    // longer fit. A failed realloc leaves the old array in place for abandon to free.
    Entry *bigger = capacity <= UINT32_MAX - 1 ? static_cast<Entry *>(std::realloc(w->entries, capacity * sizeof(Entry))) : nullptr;
    if (!bigger) {
      quorl_message_fail(err, "out of memory");
      return nullptr;
    }
    w->entries = bigger;
    w->capacity = capacity;
  }
  // Grows before the entry is added, so that at least half the slots stay empty: with 128 slots
  // the 64th entry still fits, and the 65th doubles the table to 256.
  if ((w->count + 1) * 2 > w->names_capacity && !grow_names(w)) {
    quorl_message_fail(err, "out of memory");
    return nullptr;
  }
  Entry *e = &w->entries[w->count];
  *e = Entry{};
  e->name = strdup(name);
  if (!e->name) {
    quorl_message_fail(err, "out of memory");
    return nullptr;
  }
  size_t n = std::strlen(name);
  e->folder = name[n - 1] == '/';
  dos_stamp(time, &e->dos_date, &e->dos_time);
  // The slot is looked up again because grow_names may have moved everything since check_name. It
  // must be filled before count rises, and with index + 1, since 0 means empty.
  w->names[slot_of(w, name)] = uint32_t(w->count + 1);
  w->count++;
  return e;
}

// Writes the 30-byte fixed header, the name and, for zip64, the extra field. The method, name and
// zip64 choice must be final here: end_entry patches only the CRC and the sizes.
bool begin_entry(QuorlZipWriter *w, Entry *e) {
  size_t n = std::strlen(e->name);
  uint8_t h[30];
  e->offset = w->written;
  put32(h, 0x04034b50u);
  put16(h + 4, e->zip64 ? 45 : 20);
  // Bit 11 of the general-purpose flags declares the name to be UTF-8; the central record must
  // carry the same flag.
  put16(h + 6, 0x0800);
  put16(h + 8, e->method);
  put16(h + 10, e->dos_time);
  put16(h + 12, e->dos_date);
  put32(h + 14, 0);
  put32(h + 18, e->zip64 ? 0xffffffffu : 0);
  put32(h + 22, e->zip64 ? 0xffffffffu : 0);
  put16(h + 26, uint32_t(n));
  put16(h + 28, e->zip64 ? 20 : 0);
  uint8_t extra[20];
  put16(extra, 0x0001);
  put16(extra + 2, 16);
  put64(extra + 4, 0);
  put64(extra + 12, 0);
  return emit(w, h, sizeof h) && emit(w, e->name, n) && (!e->zip64 || emit(w, extra, sizeof extra));
}

// Goes back to fill in the fields begin_entry left open. It uses fwrite rather than emit because
// overwriting must not advance written, and the last seek returns to the end so that the next
// record follows the data.
bool end_entry(QuorlZipWriter *w, const Entry *e) {
  uint8_t f[12];
  put32(f, e->crc);
  put32(f + 4, e->zip64 ? 0xffffffffu : uint32_t(e->compressed_size));
  put32(f + 8, e->zip64 ? 0xffffffffu : uint32_t(e->size));
  if (fseeko(w->file, off_t(e->offset + 14), SEEK_SET) != 0 || std::fwrite(f, 1, 12, w->file) != 12) return false;
  if (e->zip64) {
    uint8_t sizes[16];
    put64(sizes, e->size);
    put64(sizes + 8, e->compressed_size);
    // The sizes lie past the 30-byte header, the name and the extra field's own 4-byte tag and
    // length. For a 5-byte name that is offset + 39. The uncompressed size comes first.
    if (fseeko(w->file, off_t(e->offset + 30 + std::strlen(e->name) + 4), SEEK_SET) != 0 ||
        std::fwrite(sizes, 1, 16, w->file) != 16)
      return false;
  }
  return fseeko(w->file, off_t(w->written), SEEK_SET) == 0;
}

uint32_t crc_of(const uint8_t *bytes, uint64_t length) {
  uint32_t c = uint32_t(crc32(0, nullptr, 0));
  for (uint64_t done = 0; done < length;) {
    uint64_t n = length - done < CRC_PIECE ? length - done : CRC_PIECE;
    c = uint32_t(crc32(c, bytes + done, uInt(n)));
    done += n;
  }
  return c;
}

}  // namespace

QuorlZipWriter *quorl_zip_create(const char *final_path, int force_zip64, char *err) {
  if (!final_path || !final_path[0]) {
    quorl_message_fail(err, "no path");
    return nullptr;
  }
  // Zeroed memory matters: abandon must be able to free a writer that has no entries, name table
  // or deflate stream yet.
  QuorlZipWriter *w = static_cast<QuorlZipWriter *>(std::calloc(1, sizeof(QuorlZipWriter)));
  if (w) w->final_path = strdup(final_path);
  if (!w || !w->final_path) {
    std::free(w);
    quorl_message_fail(err, "out of memory");
    return nullptr;
  }
  w->force_zip64 = force_zip64 ? 1 : 0;
  w->file = quorl_temp_file_create(&w->temp, final_path);
  if (!w->file) {
    quorl_message_fail(err, "cannot write %s", final_path);
    quorl_zip_abandon(w);
    return nullptr;
  }
  return w;
}

int quorl_zip_add(QuorlZipWriter *w, const char *name, const uint8_t *bytes, uint64_t length, int level,
                  int64_t time, char *err) {
  if (!w || (length && !bytes) || level < -1 || level > 9) return quorl_message_fail(err, "zip add: invalid arguments");
  if (w->failed) return quorl_message_fail(err, "an earlier entry failed; abandon this zip");
  if (!check_name(w, name, err)) return 0;
  if (name[std::strlen(name) - 1] == '/' && length) return quorl_message_fail(err, "%s: a folder holds no bytes", name);
  uint8_t *packed = nullptr;
  uint64_t packed_length = 0;
  // Deflate is kept only when it makes the entry smaller. A failed attempt, an incompressible
  // entry, an empty one, or one of 4 GiB and more is stored as it is, so compressed_size never
  // exceeds length here.
  if (level != 0 && length < 4294967296ull &&
      !(quorl_deflate(bytes, length, QUORL_DEFLATE_RAW, level, &packed, &packed_length, nullptr) &&
        packed_length < length)) {
    std::free(packed);
    packed = nullptr;
  }
  Entry *e = new_entry(w, name, time, err);
  if (!e) {
    std::free(packed);
    return 0;
  }
  e->crc = crc_of(bytes, length);
  e->size = length;
  e->method = packed ? 8 : 0;
  e->compressed_size = packed ? packed_length : length;
  e->zip64 = w->force_zip64 || length > LOCAL_ZIP64_FROM;
  bool ok = begin_entry(w, e) && emit(w, packed ? packed : bytes, size_t(e->compressed_size)) && end_entry(w, e);
  std::free(packed);
  // The entry is already in the table and part of it may be on disk, so the writer cannot go on.
  // The failures above leave it usable because nothing was recorded.
  if (!ok) {
    w->failed = 1;
    return quorl_message_fail(err, "cannot write the zip");
  }
  return 1;
}

int quorl_zip_add_file(QuorlZipWriter *w, const char *name, const char *path, int level, char *err) {
  if (!w || level < -1 || level > 9) return quorl_message_fail(err, "zip add: invalid arguments");
  struct stat st;
  if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return quorl_message_fail(err, "not a file: %s", path ? path : "(null)");
  if (w->failed) return quorl_message_fail(err, "an earlier entry failed; abandon this zip");
  FILE *in = std::fopen(path, "rbe");
  if (!in) return quorl_message_fail(err, "cannot read %s", path);
  if (!check_name(w, name, err)) {
    std::fclose(in);
    return 0;
  }
  if (name[std::strlen(name) - 1] == '/') {
    std::fclose(in);
    return quorl_message_fail(err, "%s: a file is not a folder", name);
  }
  Entry *e = new_entry(w, name, int64_t(st.st_mtime), err);
  if (!e) {
    std::fclose(in);
    return 0;
  }
  // Unlike quorl_zip_add, this cannot fall back to storing when deflate does not help: the method
  // goes into the header before the file is read.
  e->method = level != 0 ? 8 : 0;
  e->zip64 = w->force_zip64 || uint64_t(st.st_size) > LOCAL_ZIP64_FROM;
  // Pieces no larger than the file needs (one byte more, so its end is a short piece): most files
  // are small, and 256 KiB blocks would be mapped and unmapped for each one.
  uint64_t expected = uint64_t(st.st_size) + 1;
  // A file of 1000 bytes gets a piece of 1001, so the first read is short and ends the loop. One
  // of exactly 262144 bytes fills a whole piece, and a second read of 0 bytes ends it.
  size_t piece_size = expected < 64 ? 64 : expected > PIECE ? PIECE : size_t(expected);
  size_t out_size = piece_size + 64;
  uint8_t *piece = static_cast<uint8_t *>(std::malloc(piece_size));
  uint8_t *out = static_cast<uint8_t *>(std::malloc(out_size));
  z_stream &z = w->stream;
  const char *problem = nullptr;
  if (!piece || !out) problem = "out of memory";
  else if (e->method == 8) {
    // A stream of the same level is only reset; another level or a failed reset closes it so that
    // it is set up anew below.
    if (w->stream_open && (w->stream_level != level || deflateReset(&z) != Z_OK)) {
      deflateEnd(&z);
      w->stream_open = 0;
    }
    if (!w->stream_open) {
      z = z_stream{};
      // Negative window bits make zlib emit raw deflate data without its own header and checksum,
      // as a zip entry requires.
      if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) problem = "zlib refused";
      else w->stream_open = 1, w->stream_level = level;
    }
  }
  if (!problem && !begin_entry(w, e)) problem = "cannot write the zip";
  uint32_t crc = uint32_t(crc32(0, nullptr, 0));
  bool read_failed = false;
  while (!problem) {
    size_t n = std::fread(piece, 1, piece_size, in);
    if (n < piece_size && std::ferror(in)) {
      read_failed = true;
      break;
    }
    crc = uint32_t(crc32(crc, piece, uInt(n)));
    e->size += n;
    // A short read without an error is the end of the file. Even a piece of 0 bytes must go
    // through deflate once more, because Z_FINISH writes the closing block.
    bool last = n < piece_size;
    if (e->method == 0) {
      if (!emit(w, piece, n)) problem = "cannot write the zip";
      e->compressed_size += n;
    } else {
      z.next_in = piece;
      z.avail_in = uInt(n);
      int rc;
      do {
        z.next_out = out;
        z.avail_out = uInt(out_size);
        rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        size_t made = out_size - z.avail_out;
        e->compressed_size += made;
        // Z_BUF_ERROR is not a failure here. It means no progress was possible, as when the
        // previous call filled the output exactly and nothing was left.
        if (rc == Z_STREAM_ERROR || !emit(w, out, made)) {
          problem = "cannot write the zip";
          break;
        }
      } while (z.avail_out == 0 || (last && rc != Z_STREAM_END));
    }
    if (last) break;
  }
  std::free(piece);
  std::free(out);
  std::fclose(in);
  e->crc = crc;
  if (!problem && !read_failed && !end_entry(w, e)) problem = "cannot write the zip";
  // Even running out of memory before the first byte marks the writer failed, since new_entry has
  // already recorded the entry.
  if (read_failed || problem) {
    w->failed = 1;
    if (read_failed) return quorl_message_fail(err, "cannot read %s", path);
    return quorl_message_fail(err, "%s", problem);
  }
  // The local header's form was chosen from the size stat reported. If the data actually read, or
  // its packed form, no longer fits the 32-bit fields, the header just patched is wrong and the
  // archive cannot be kept.
  if (!e->zip64 && (e->size > FIELD_MAX || e->compressed_size >= 0xffffffffull)) {
    w->failed = 1;
    return quorl_message_fail(err, "%s: grew past 4 GiB while it was read", name);
  }
  return 1;
}

// Frees w whether it succeeds or fails, so the caller must not use it or abandon it afterwards.
int quorl_zip_finish(QuorlZipWriter *w, char *err) {
  if (!w) return quorl_message_fail(err, "no zip");
  if (w->failed) {
    quorl_zip_abandon(w);
    return quorl_message_fail(err, "an entry failed; the zip was abandoned");
  }
  uint64_t directory_offset = w->written;
  bool ok = true;
  for (uint64_t i = 0; ok && i < w->count; i++) {
    const Entry *e = &w->entries[i];
    // One value too large moves both sizes and the offset into the extra field. The three are then
    // marked together and their order in the 24 bytes is fixed.
    bool zip64 = w->force_zip64 || e->size > FIELD_MAX || e->compressed_size > FIELD_MAX || e->offset > FIELD_MAX;
    size_t n = std::strlen(e->name);
    uint8_t c[46];
    put32(c, 0x02014b50u);
    put16(c + 4, 0x032D);
    // Asks for version 4.5 when either header uses zip64, even if the values in this record fit 32
    // bits.
    put16(c + 6, (zip64 || e->zip64) ? 45 : 20);
    put16(c + 8, 0x0800);
    put16(c + 10, e->method);
    put16(c + 12, e->dos_time);
    put16(c + 14, e->dos_date);
    put32(c + 16, e->crc);
    put32(c + 20, zip64 ? 0xffffffffu : uint32_t(e->compressed_size));
    put32(c + 24, zip64 ? 0xffffffffu : uint32_t(e->size));
    put16(c + 28, uint32_t(n));
    put16(c + 30, zip64 ? 28 : 0);
    put16(c + 32, 0);
    put16(c + 34, 0);
    put16(c + 36, 0);
    // The upper 16 bits hold the Unix mode, 040755 for a folder and 0100644 for a file; the low
    // 0x10 is the DOS directory attribute.
    put32(c + 38, e->folder ? 0x41ED0010u : 0x81A40000u);
    put32(c + 42, zip64 ? 0xffffffffu : uint32_t(e->offset));
    uint8_t extra[28];
    put16(extra, 0x0001);
    put16(extra + 2, 24);
    put64(extra + 4, e->size);
    put64(extra + 12, e->compressed_size);
    put64(extra + 20, e->offset);
    ok = emit(w, c, sizeof c) && emit(w, e->name, n) && (!zip64 || emit(w, extra, sizeof extra));
  }
  uint64_t directory_size = w->written - directory_offset;
  // 65535 entries already need the zip64 record, because 0xffff in the 16-bit count is the mark
  // for it.
  bool zip64_end = w->force_zip64 || w->count > 65534 || directory_offset > FIELD_MAX || directory_size > FIELD_MAX;
  if (ok && zip64_end) {
    uint64_t record_offset = w->written;
    // The 56-byte zip64 end record and its 20-byte locator, written together. The record states
    // its size as 44, leaving out its first 12 bytes; the locator points back to record_offset.
    uint8_t r[56 + 20];
    put32(r, 0x06064b50u);
    put64(r + 4, 44);
    put16(r + 12, 0x032D);
    put16(r + 14, 45);
    put32(r + 16, 0);
    put32(r + 20, 0);
    put64(r + 24, w->count);
    put64(r + 32, w->count);
    put64(r + 40, directory_size);
    put64(r + 48, directory_offset);
    put32(r + 56, 0x07064b50u);
    put32(r + 60, 0);
    put64(r + 64, record_offset);
    put32(r + 72, 1);
    ok = emit(w, r, sizeof r);
  }
  if (ok) {
    uint8_t end[22];
    put32(end, 0x06054b50u);
    put16(end + 4, 0);
    put16(end + 6, 0);
    put16(end + 8, zip64_end ? 0xffff : uint32_t(w->count));
    put16(end + 10, zip64_end ? 0xffff : uint32_t(w->count));
    put32(end + 12, zip64_end ? 0xffffffffu : uint32_t(directory_size));
    put32(end + 16, zip64_end ? 0xffffffffu : uint32_t(directory_offset));
    put16(end + 20, 0);
    ok = emit(w, end, sizeof end);
  }
  // Synced and put in place whole; on failure the temporary file is gone and the target unchanged.
  if (ok) ok = quorl_temp_file_commit(&w->temp);
  w->file = nullptr;
  // The message must be made before abandon, which frees final_path.
  if (!ok) quorl_message_fail(err, "cannot write %s", w->final_path);
  quorl_zip_abandon(w);
  return ok ? 1 : 0;
}

void quorl_zip_abandon(QuorlZipWriter *w) {
  if (!w) return;
  // Also reached after a commit and after a failed quorl_temp_file_create, so the discard has to
  // accept both states.
  quorl_temp_file_discard(&w->temp);
  if (w->stream_open) deflateEnd(&w->stream);
  for (uint64_t i = 0; i < w->count; i++) std::free(w->entries[i].name);
  std::free(w->entries);
  std::free(w->names);
  std::free(w->final_path);
  std::free(w);
}
