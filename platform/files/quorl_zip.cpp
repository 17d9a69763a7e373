// Zip reader and extraction. The archive's end records and central directory are checked once at
// open (every entry's fixed fields, name, extra field and comment lie inside the directory); entries
// are then streamed through zlib's raw inflate with their size and CRC checked. Extraction refuses
// names that could leave its folder before writing anything, never follows a link inside the
// folder, and creates each file afresh.
#include "platform/files/quorl_zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/quorl_checked.h"
#include "common/quorl_message.h"

// Keeps one open archive as a file handle and a table of entries filled from the central directory
// when it is opened. Counting, lookup and search use only that table; streaming an entry goes back
// to the file for its local header and data and hands the bytes in pieces to a sink. Reading into
// memory and extracting to disk are two sinks on that one streaming path, so both get its size and
// CRC checks. Streaming moves the shared file position, so a sink must not start another stream on
// the same handle. The table owns the names, so entry pointers last until close.
struct QuorlZip {
  FILE *file;
  uint64_t size;
  uint64_t directory_offset;
  QuorlZipEntry *entries;
  uint64_t count;
};

namespace {

constexpr uint64_t END_RECORD = 22;          // fixed part of the end-of-directory record
// 22 + 65535: the comment's length is a 16-bit field, so a record whose comment ends the file
// starts within this many bytes of the end.
constexpr uint64_t END_SEARCH = 65557;       // end record plus the longest comment
constexpr uint64_t CENTRAL_RECORD = 46;      // fixed part of a central directory record
constexpr uint64_t LOCAL_RECORD = 30;        // fixed part of a local header
constexpr uint64_t ZIP64_END = 56;           // zip64 end-of-directory record
constexpr uint64_t ZIP64_LOCATOR = 20;
constexpr size_t PATH_BYTES = 4096;          // extraction targets
// With the longest accepted folder of 2046 bytes, about half of PATH_BYTES is left for an entry's
// own path.
constexpr size_t FOLDER_BYTES = 2047;        // the extraction folder must be shorter
// The test against this is "more than", so a call falls due once 1048576 bytes have gathered.
constexpr uint64_t PROGRESS_STEP = 1048575;  // bytes between progress calls inside one file

// These build values byte by byte, so neither the pointer's alignment nor the machine's byte order
// matters: 50 4B 03 04 reads as 0x04034b50.
uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t *p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
uint64_t le64(const uint8_t *p) { return uint64_t(le32(p)) | (uint64_t(le32(p + 4)) << 32); }

// Offsets are absolute, and a short read counts as failure. An offset above INT64_MAX would turn
// negative as a signed off_t, so it is refused before the seek.
int read_at(FILE *file, uint64_t offset, void *buffer, size_t length) {
  if (offset > uint64_t(INT64_MAX)) return 0;
  if (fseeko(file, off_t(offset), SEEK_SET) != 0) return 0;
  return std::fread(buffer, 1, length, file) == length;
}

// Code page 437, bytes 0x80..0xFF, as Unicode code points.
const uint16_t CP437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Lead bytes 0xC2..0xF7 each followed by as many continuation bytes as they say.
bool valid_utf8(const uint8_t *s, size_t n) {
  for (size_t i = 0; i < n;) {
    uint8_t c = s[i];
    if (c < 0x80) {
      i++;
      continue;
    }
    // Bytes 0x80 to 0xC1 and 0xF8 to 0xFF cannot lead a sequence and leave more at 0. As i < n
    // here, n - i - 1 cannot wrap; a lone C3 at the end has 0 bytes after it, needs 1 and fails.
    size_t more = (c >= 0xC2 && c <= 0xDF) ? 1 : (c >= 0xE0 && c <= 0xEF) ? 2 : (c >= 0xF0 && c <= 0xF7) ? 3 : 0;
    if (more == 0 || n - i - 1 < more) return false;
    for (size_t k = 1; k <= more; k++)
      if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
    i += 1 + more;
  }
  return true;
}

char *copy_bytes(const uint8_t *raw, size_t length) {
  char *s = static_cast<char *>(std::malloc(length + 1));
  if (!s) return nullptr;
  if (length) std::memcpy(s, raw, length);
  s[length] = 0;
  return s;
}

// The entry's name as UTF-8: unchanged when flagged UTF-8 or already valid, else from code page 437.
char *name_of(const uint8_t *raw, size_t length, bool utf8_flag) {
  // Plain ASCII passes valid_utf8 as well, so only unflagged names with high bytes that do not
  // form UTF-8 reach the conversion below.
  if (utf8_flag || valid_utf8(raw, length)) return copy_bytes(raw, length);
  char *s = static_cast<char *>(std::malloc(3 * length + 1));  // each byte becomes at most 3
  if (!s) return nullptr;
  size_t o = 0;
  for (size_t i = 0; i < length; i++) {
    // Byte 0x82 takes table slot 2, U+00E9, and is written as the two bytes C3 A9; byte 0xB0 takes
    // slot 48, U+2591, and is written as E2 96 91.
    uint32_t c = raw[i] < 0x80 ? raw[i] : CP437[raw[i] - 0x80];
    if (c < 0x80) {
      s[o++] = char(c);
    } else if (c < 0x800) {
      s[o++] = char(0xC0 | (c >> 6));
      s[o++] = char(0x80 | (c & 0x3F));
    } else {
      s[o++] = char(0xE0 | (c >> 12));
      s[o++] = char(0x80 | ((c >> 6) & 0x3F));
      s[o++] = char(0x80 | (c & 0x3F));
    }
  }
  s[o] = 0;
  return s;
}

// The date packs years since 1980, month and day in 7, 4 and 5 bits; the time packs hours, minutes
// and two-second steps in 5, 6 and 5. Date 0x5821 gives 44, 1 and 1, which is 1 January 2024.
// mktime reads the fields as local time, and -1 lets it work out daylight saving. A failure gives
// 0, which extraction takes as no time to set.
int64_t dos_time(uint16_t date, uint16_t time) {
  struct tm t = {};
  t.tm_year = 80 + (date >> 9);
  t.tm_mon = ((date >> 5) & 15) - 1;
  t.tm_mday = date & 31;
  t.tm_hour = time >> 11;
  t.tm_min = (time >> 5) & 63;
  t.tm_sec = (time & 31) * 2;
  t.tm_isdst = -1;
  time_t v = mktime(&t);
  return v == time_t(-1) ? 0 : int64_t(v);
}

// Works on a half-filled table too: the entries start zeroed, and count covers only those whose
// parsing has begun, so a name not yet made is null and free ignores it.
void free_entries(QuorlZip *zip) {
  for (uint64_t i = 0; i < zip->count; i++) std::free(zip->entries[i].name);
  std::free(zip->entries);
  zip->entries = nullptr;
  zip->count = 0;
}

// Fills one entry from the central record at p (its variable parts already known to lie inside).
bool parse_entry(const uint8_t *p, QuorlZipEntry *e) {
  uint16_t made_by = le16(p + 4);
  e->flags = le16(p + 8);
  e->method = le16(p + 10);
  uint16_t time = le16(p + 12), date = le16(p + 14);
  e->crc32 = le32(p + 16);
  e->compressed_size = le32(p + 20);
  e->size = le32(p + 24);
  uint16_t name_length = le16(p + 28), extra_length = le16(p + 30);
  uint32_t external = le32(p + 38);
  e->local_offset = le32(p + 42);
  e->encrypted = (e->flags & 1) ? 1 : 0;
  // A zero date means none was stored; month 0 and day 0 would otherwise be normalised into a
  // wrong but plausible time.
  e->modified = date != 0 ? dos_time(date, time) : 0;
  const uint8_t *raw_name = p + CENTRAL_RECORD;
  const uint8_t *extra = raw_name + name_length;
  const uint8_t *unicode = nullptr;
  size_t unicode_length = 0;
  // Each extra field is a 2-byte id, a 2-byte length and its data. A field claiming more than is
  // left ends the scan, and the entry keeps what was found before it.
  for (size_t i = 0; i + 4 <= extra_length;) {
    uint16_t id = le16(extra + i), n = le16(extra + i + 2);
    const uint8_t *d = extra + i + 4;
    if (i + 4 + n > extra_length) break;
    if (id == 0x0001) {
      // The zip64 field holds 8-byte values only for those fields that are saturated in the fixed
      // record, in this order, so k advances only when one is taken. With size and offset
      // saturated but not the compressed size, bytes 0 to 7 are the size and bytes 8 to 15 the
      // offset.
      size_t k = 0;
      if (e->size == 0xffffffffu && k + 8 <= n) e->size = le64(d + k), k += 8;
      if (e->compressed_size == 0xffffffffu && k + 8 <= n) e->compressed_size = le64(d + k), k += 8;
      if (e->local_offset == 0xffffffffu && k + 8 <= n) e->local_offset = le64(d + k), k += 8;
    } else if (id == 0x5455 && n >= 5 && (d[0] & 1)) {
      // Unix seconds replace the DOS time, which depends on the local zone and has two-second
      // steps. Reading them unsigned carries the range past 2038.
      e->modified = int64_t(le32(d + 1));
    } else if (id == 0x7075 && n >= 5 && d[0] == 1) {
      // The field carries a CRC of the plain name it was made for. If the entry was renamed by a
      // tool that left this field alone, the CRC differs and the stale Unicode name is ignored.
      uint32_t name_crc = uint32_t(crc32(0, raw_name, name_length));
      if (le32(d + 1) == name_crc && valid_utf8(d + 5, n - 5)) {
        unicode = d + 5;
        unicode_length = n - 5;
      }
    }
    i += 4 + size_t(n);
  }
  // A matching Unicode field wins over both the UTF-8 flag and the code page. Null here can only
  // mean that memory ran out, which is how the caller reports it.
  e->name = unicode ? copy_bytes(unicode, unicode_length) : name_of(raw_name, name_length, (e->flags & 0x0800) != 0);
  if (!e->name) return false;
  size_t len = std::strlen(e->name);
  int host = made_by >> 8;
  uint32_t mode = external >> 16;
  e->folder = (len > 0 && (e->name[len - 1] == '/' || e->name[len - 1] == '\\')) ? 1 : 0;
  if (host == 3 || host == 19) {
    // On these hosts the upper half of the external attributes is a Unix file mode. A regular
    // file's type is 0x8000, which shares no bit with 0x7000; a symbolic link (0xA000), device,
    // pipe or socket does and is marked skipped. A folder (0x4000) would match as well, so it is
    // tested first. A mode of 0 counts as a file.
    if ((mode & 0170000) == 0040000) e->folder = 1;
    else if (mode & 0x7000) e->skipped = 1;
  } else if (host == 0) {
    // Bit 0x10 is the DOS directory attribute.
    if (external & 0x10) e->folder = 1;
  }
  return true;
}

// A stream buffer for n bytes: at least 64, at most one piece.
size_t buffer_size(uint64_t n) { return n < 64 ? 64 : n > QUORL_ZIP_PIECE ? QUORL_ZIP_PIECE : size_t(n); }

// Takes over the half-built archive and frees all it owns, so the caller must already have freed
// its own buffers. text must not point into the entries, which are gone before the message is
// made.
QuorlZip *open_fail(QuorlZip *zip, char *err, const char *text) {
  if (zip) {
    free_entries(zip);
    if (zip->file) std::fclose(zip->file);
    std::free(zip);
  }
  quorl_message_fail(err, "%s", text);
  return nullptr;
}

}  // namespace

QuorlZip *quorl_zip_open(const char *path, char *err) {
  FILE *file = path ? std::fopen(path, "rbe") : nullptr;
  if (!file) {
    quorl_message_fail(err, "cannot open %s", path ? path : "(null)");
    return nullptr;
  }
  // Zeroed memory lets open_fail run at any later step: null entries with a count of 0 free
  // nothing.
  QuorlZip *zip = static_cast<QuorlZip *>(std::calloc(1, sizeof(QuorlZip)));
  if (!zip) {
    std::fclose(file);
    return open_fail(nullptr, err, "out of memory");
  }
  zip->file = file;
  off_t end = -1;
  if (fseeko(file, 0, SEEK_END) == 0) end = ftello(file);
  if (end < 0) return open_fail(zip, err, "cannot read the zip");
  zip->size = uint64_t(end);
  // At least 22 bytes from here on, so tail_length - END_RECORD below cannot wrap.
  if (zip->size <= 21) return open_fail(zip, err, "not a zip (too short)");

  uint64_t tail_length = zip->size < END_SEARCH ? zip->size : END_SEARCH;
  uint64_t tail_start = zip->size - tail_length;
  uint8_t *tail = static_cast<uint8_t *>(std::malloc(tail_length));
  if (!tail) return open_fail(zip, err, "out of memory");
  if (!read_at(file, tail_start, tail, tail_length)) {
    std::free(tail);
    return open_fail(zip, err, "not a zip (unreadable end)");
  }
  int64_t found = -1;
  // Searches backwards so that the last record wins; in a 100-byte file without a comment the
  // first try, at 78, matches. Requiring the stated comment to fit drops chance signatures whose
  // length runs off the end. i is signed so that the loop can pass 0 and stop.
  for (int64_t i = int64_t(tail_length - END_RECORD); i >= 0; i--) {
    const uint8_t *p = tail + i;
    if (le32(p) == 0x06054b50u && uint64_t(i) + END_RECORD + le16(p + 20) <= tail_length) {
      found = i;
      break;
    }
  }
  if (found < 0) {
    std::free(tail);
    return open_fail(zip, err, "not a zip (no end of directory)");
  }
  // A copy of the fixed part lets the tail be freed here, before the many failing returns below.
  uint8_t end_record[END_RECORD];
  std::memcpy(end_record, tail + found, END_RECORD);
  std::free(tail);
  uint64_t end_position = tail_start + uint64_t(found);
  if (le16(end_record + 4) != 0 || le16(end_record + 6) != 0)
    return open_fail(zip, err, "a part of a split zip; join the parts first");
  uint64_t count = le16(end_record + 10);
  uint64_t directory_size = le32(end_record + 12);
  uint64_t directory_offset = le32(end_record + 16);
  uint64_t directory_limit = end_position;  // the directory lies before its end record
  // One saturated field is enough to send the reader to the zip64 record, and all three values are
  // then taken from there.
  if (count == 0xffff || directory_size == 0xffffffffu || directory_offset == 0xffffffffu) {
    uint8_t locator[ZIP64_LOCATOR];
    // The locator sits directly before the end record. The position is compared first so that the
    // subtraction cannot wrap.
    if (end_position < ZIP64_LOCATOR || !read_at(file, end_position - ZIP64_LOCATOR, locator, ZIP64_LOCATOR) ||
        le32(locator) != 0x07064b50u)
      return open_fail(zip, err, "zip64 without its locator");
    uint64_t record_offset = le64(locator + 8);
    uint8_t record[ZIP64_END];
    uint64_t record_end;
    if (!quorl_size_add(record_offset, ZIP64_END, &record_end) || record_end > end_position - ZIP64_LOCATOR ||
        !read_at(file, record_offset, record, ZIP64_END) || le32(record) != 0x06064b50u)
      return open_fail(zip, err, "zip64 end of directory damaged");
    if (le32(locator + 4) != 0 || le32(record + 16) != 0 || le32(record + 20) != 0)
      return open_fail(zip, err, "a part of a split zip; join the parts first");
    count = le64(record + 32);
    directory_size = le64(record + 40);
    directory_offset = le64(record + 48);
    // The zip64 record now comes before the locator and the end record, so the directory has to
    // end by its start.
    directory_limit = record_offset;
  }
  uint64_t directory_end;
  if (!quorl_size_add(directory_offset, directory_size, &directory_end) || directory_end > directory_limit)
    return open_fail(zip, err, "zip directory outside the file");
  // A record takes at least 46 bytes, so the count is held to what the directory could contain,
  // which keeps a false count from driving a huge allocation. 460 bytes let a count of 11 through
  // here; the loop below then fails at the eleventh.
  if (directory_size > QUORL_ZIP_MAX_DIRECTORY || count > directory_size / CENTRAL_RECORD + 1)
    return open_fail(zip, err, "zip directory too large");
  // Kept as the upper bound for entry data, which quorl_zip_stream checks.
  zip->directory_offset = directory_offset;
  uint8_t *directory = static_cast<uint8_t *>(std::malloc(directory_size ? directory_size : 1));
  if (!directory) return open_fail(zip, err, "out of memory");
  if (directory_size && !read_at(file, directory_offset, directory, directory_size)) {
    std::free(directory);
    return open_fail(zip, err, "cannot read the zip's directory");
  }
  // parse_entry only ever raises folder and skipped to 1, so it relies on these zeros.
  zip->entries = static_cast<QuorlZipEntry *>(std::calloc(count ? count : 1, sizeof(QuorlZipEntry)));
  if (!zip->entries) {
    std::free(directory);
    return open_fail(zip, err, "out of memory");
  }
  uint64_t pos = 0;
  for (uint64_t i = 0; i < count; i++) {
    const uint8_t *p = directory + pos;
    // pos never exceeds directory_size, so the subtractions cannot wrap. The order matters: the 46
    // fixed bytes must be there before the signature and the three lengths are read, and those
    // lengths must fit before parse_entry follows them.
    bool inside = directory_size - pos >= CENTRAL_RECORD && le32(p) == 0x02014b50u &&
                  directory_size - pos - CENTRAL_RECORD >= uint64_t(le16(p + 28)) + le16(p + 30) + le16(p + 32);
    if (!inside) {
      std::free(directory);
      char text[QUORL_MESSAGE_SIZE];
      quorl_message_plain(text, sizeof text, "zip directory damaged at entry %llu", (unsigned long long)i);
      return open_fail(zip, err, text);
    }
    zip->count = i + 1;  // so a failure frees this entry's name too
    if (!parse_entry(p, &zip->entries[i])) {
      std::free(directory);
      return open_fail(zip, err, "out of memory");
    }
    pos += CENTRAL_RECORD + le16(p + 28) + le16(p + 30) + le16(p + 32);
  }
  std::free(directory);
  zip->count = count;
  return zip;
}

void quorl_zip_close(QuorlZip *zip) {
  if (!zip) return;
  free_entries(zip);
  if (zip->file) std::fclose(zip->file);
  std::free(zip);
}

uint64_t quorl_zip_count(const QuorlZip *zip) { return zip ? zip->count : 0; }

// The pointer leads into the archive's own table; the caller must not free it or use it after
// close.
const QuorlZipEntry *quorl_zip_entry(const QuorlZip *zip, uint64_t index) {
  return (zip && index < zip->count) ? &zip->entries[index] : nullptr;
}

// A linear search for the exact bytes of the converted name, so a folder stored as "a/" is not
// found as "a". With duplicate names the first one is returned.
int64_t quorl_zip_find(const QuorlZip *zip, const char *name) {
  if (!zip || !name) return -1;
  for (uint64_t i = 0; i < zip->count; i++)
    if (std::strcmp(zip->entries[i].name, name) == 0) return int64_t(i);
  return -1;
}

// The sink receives bytes before the size and CRC are known to be right, so after a 0 the caller
// must throw away what it was given. A folder entry succeeds without the sink being called.
int quorl_zip_stream(QuorlZip *zip, uint64_t index, QuorlZipSink sink, void *user, char *err) {
  if (!zip || !sink || index >= zip->count) return quorl_message_fail(err, "no such entry");
  const QuorlZipEntry *e = &zip->entries[index];
  if (e->encrypted) return quorl_message_fail(err, "%s: encrypted", e->name);
  if (e->method != 0 && e->method != 8)
    return quorl_message_fail(err, "%s: packed by method %d (only stored and deflate are read)", e->name, int(e->method));
  if (e->folder) return 1;
  // The local header is read for its name and extra lengths, which may differ from the
  // directory's. Sizes and CRC come from the directory, since a local header may leave them at
  // zero when they follow the data.
  uint8_t local[LOCAL_RECORD];
  if (!read_at(zip->file, e->local_offset, local, LOCAL_RECORD) || le32(local) != 0x04034b50u)
    return quorl_message_fail(err, "%s: local header damaged", e->name);
  uint64_t data_start = e->local_offset + LOCAL_RECORD + le16(local + 26) + le16(local + 28);
  uint64_t data_end;
  // The first addition cannot wrap, because read_at accepted the offset; the compressed size can
  // be any 64-bit value, so its sum is checked. Data has to end by the start of the directory.
  if (!quorl_size_add(data_start, e->compressed_size, &data_end) || data_end > zip->directory_offset)
    return quorl_message_fail(err, "%s: data outside the file", e->name);
  if (fseeko(zip->file, off_t(data_start), SEEK_SET) != 0) return quorl_message_fail(err, "%s: cannot seek", e->name);
  // Buffers no larger than the entry needs: most entries are small, and 256 KiB blocks would be
  // mapped and unmapped for each one.
  size_t in_size = buffer_size(e->compressed_size), out_size = buffer_size(e->size);
  uint8_t *in = static_cast<uint8_t *>(std::malloc(in_size));
  uint8_t *out = static_cast<uint8_t *>(std::malloc(out_size));
  if (!in || !out) {
    std::free(in);
    std::free(out);
    return quorl_message_fail(err, "out of memory");
  }
  z_stream z = {};
  bool deflated = e->method == 8;
  // Negative window bits select raw deflate without a zlib header or trailer, as zip stores it; 15
  // allows the full 32 KiB window. The zeroed z gives zlib its default allocator.
  if (deflated && inflateInit2(&z, -15) != Z_OK) {
    std::free(in);
    std::free(out);
    return quorl_message_fail(err, "zlib refused");
  }
  // remaining counts compressed bytes not yet read from the file, count the unpacked bytes
  // accepted so far.
  uint64_t remaining = e->compressed_size, count = 0;
  uint32_t crc = uint32_t(crc32(0, nullptr, 0));
  int ok = 1;
  if (!deflated) {
    while (ok && remaining > 0) {
      size_t n = remaining < in_size ? size_t(remaining) : in_size;
      // The size is compared before the sink is called, so a sink is never given more than e->size
      // bytes in total.
      if (std::fread(in, 1, n, zip->file) != n) ok = quorl_message_fail(err, "%s: cut short", e->name);
      else if (count + n > e->size) ok = quorl_message_fail(err, "%s: more bytes than it says", e->name);
      else {
        remaining -= n;
        count += n;
        crc = uint32_t(crc32(crc, in, uInt(n)));
        if (!sink(user, in, n)) ok = quorl_message_fail(err, "stopped");
      }
    }
  } else {
    for (;;) {
      // New input is read only when zlib has used up the last piece, since it still points into
      // that buffer. The output buffer is offered whole each round, as the sink has finished with
      // it.
      if (z.avail_in == 0 && remaining > 0) {
        size_t n = remaining < in_size ? size_t(remaining) : in_size;
        if (std::fread(in, 1, n, zip->file) != n) {
          ok = quorl_message_fail(err, "%s: cut short", e->name);
          break;
        }
        remaining -= n;
        z.next_in = in;
        z.avail_in = uInt(n);
      }
      z.next_out = out;
      z.avail_out = uInt(out_size);
      int rc = inflate(&z, Z_NO_FLUSH);
      // Z_BUF_ERROR only says that this call could make no progress; the test at the end of the
      // loop decides whether the data has really run out.
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
        ok = quorl_message_fail(err, "%s: not valid deflate data", e->name);
        break;
      }
      size_t made = out_size - z.avail_out;
      if (count + made > e->size) {
        ok = quorl_message_fail(err, "%s: more bytes than it says", e->name);
        break;
      }
      if (made > 0) {
        count += made;
        crc = uint32_t(crc32(crc, out, uInt(made)));
        if (!sink(user, out, made)) {
          ok = quorl_message_fail(err, "stopped");
          break;
        }
      }
      if (rc == Z_STREAM_END) break;
      // Nothing was produced and nothing is left to feed, yet the stream has not ended. Without
      // this test a truncated stream would loop forever.
      if (made == 0 && z.avail_in == 0 && remaining == 0) {
        ok = quorl_message_fail(err, "%s: cut short", e->name);
        break;
      }
    }
    inflateEnd(&z);
  }
  std::free(in);
  std::free(out);
  if (!ok) return 0;
  // Too many bytes were caught on the way, so this finds too few, as when a stored entry of 100
  // bytes holds only 90.
  if (count != e->size)
    return quorl_message_fail(err, "%s: %llu bytes, it says %llu", e->name, (unsigned long long)count, (unsigned long long)e->size);
  if (crc != e->crc32) return quorl_message_fail(err, "%s: damaged (CRC differs)", e->name);
  return 1;
}

namespace {

// capacity is the entry's stated size, one less than the bytes allocated, which keeps room for the
// closing zero. length stays at or below it.
struct MemorySink {
  uint8_t *buffer;
  uint64_t capacity, length;
};

int to_memory(void *user, const uint8_t *bytes, size_t length) {
  MemorySink *m = static_cast<MemorySink *>(user);
  // Comparing with the room left avoids a sum that could overflow.
  if (length > m->capacity - m->length) return 0;
  std::memcpy(m->buffer + m->length, bytes, length);
  m->length += length;
  return 1;
}

}  // namespace

// The caller frees the result. A zero byte follows the data so that text can be used as a string;
// length_out does not count it and stays 0 on failure. A folder entry gives an empty buffer.
uint8_t *quorl_zip_read(QuorlZip *zip, uint64_t index, uint64_t maximum, uint64_t *length_out, char *err) {
  if (length_out) *length_out = 0;
  const QuorlZipEntry *e = quorl_zip_entry(zip, index);
  if (!e) {
    quorl_message_fail(err, "no such entry");
    return nullptr;
  }
  // The size is judged before allocation. UINT64_MAX is refused whatever the maximum, since adding
  // 1 for the zero byte would wrap to 0.
  if (e->size > maximum || e->size == UINT64_MAX) {
    quorl_message_fail(err, "%s: larger than %zu bytes", e->name, size_t(maximum));
    return nullptr;
  }
  MemorySink m = {static_cast<uint8_t *>(std::malloc(e->size + 1)), e->size, 0};
  if (!m.buffer) {
    quorl_message_fail(err, "out of memory");
    return nullptr;
  }
  if (!quorl_zip_stream(zip, index, to_memory, &m, err)) {
    std::free(m.buffer);
    return nullptr;
  }
  m.buffer[m.length] = 0;
  if (length_out) *length_out = m.length;
  return m.buffer;
}

// Rebuilds the name as a relative path with single forward slashes: "/a\./b" becomes "a/b". Parts
// of ".." are refused, not resolved. The zero byte is written only at the end, so the buffer holds
// no usable string after a 0.
int quorl_zip_safe_path(const char *name, char *buffer, size_t size) {
  if (!name || !buffer || size == 0) return 0;
  size_t o = 0;
  bool first = true;
  for (const char *p = name; *p;) {
    while (*p == '/' || *p == '\\') p++;
    if (!*p) break;
    const char *start = p;
    while (*p && *p != '/' && *p != '\\') {
      unsigned char c = static_cast<unsigned char>(*p);
      if (c < 0x20 || c == 0x7f) return 0;
      p++;
    }
    size_t n = size_t(p - start);
    if (n == 1 && start[0] == '.') {
      first = false;
      continue;
    }
    if (n == 2 && start[0] == '.' && start[1] == '.') return 0;
    // A first part such as "C:" reads as a drive, so the name is refused.
    if (first && n >= 2 && start[1] == ':') return 0;
    first = false;
    size_t need = (o ? 1 : 0) + n;
    // With size 8, "abc" leaves 5 bytes; "/defg" needs 5 and is refused, because the closing zero
    // would be a ninth.
    if (need >= size - o) return 0;  // room for the NUL too
    if (o) buffer[o++] = '/';
    std::memcpy(buffer + o, start, n);
    o += n;
  }
  buffer[o] = 0;
  return o > 0 ? 1 : 0;
}

namespace {

// Makes every folder of path[0..length): the parts before inside (the caller's folder) may be
// links to folders; parts from inside on must be real folders, never links.
bool make_folders(const char *path, size_t length, size_t inside) {
  char part[PATH_BYTES];
  if (length >= sizeof part) return false;
  // Each pass ends at a separator or at the end of the path, so parents are made before children.
  // For "out/a/b" with inside 3, "out" is checked by stat, then "out/a" and "out/a/b" by lstat.
  // Doubled, leading and trailing slashes name no new folder and are passed over.
  for (size_t i = 1; i <= length; i++) {
    if (i < length && path[i] != '/') continue;
    if (path[i - 1] == '/') continue;
    std::memcpy(part, path, i);
    part[i] = 0;
    struct stat st;
    int found = i > inside ? lstat(part, &st) : stat(part, &st);
    if (found == 0) {
      if (!S_ISDIR(st.st_mode)) return false;
      continue;
    }
    if (errno != ENOENT) return false;
    // EEXIST is accepted because another process may have made the name since the check above; the
    // lstat that follows then confirms that it is a folder and not a link.
    if (mkdir(part, 0755) != 0 && errno != EEXIST) return false;
    if (lstat(part, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  }
  return true;
}

// A folder entry's name of only separators and dots, without "..": nothing to make.
bool only_dots(const char *name) {
  // A name like "../" has to go on to the caller's refusal, while "./" or "/" only means the
  // extraction folder itself.
  if (std::strstr(name, "..")) return false;
  for (const char *p = name; *p; p++)
    if (*p != '/' && *p != '\\' && *p != '.') return false;
  return true;
}

// One record serves one file. written points to the running total of the whole extraction, while
// since_progress starts again with each file. write_failed lets the caller tell a disk error from
// a stop asked for by the progress call.
struct FileSink {
  int fd;
  bool write_failed;
  uint64_t *written;         // bytes of the whole extraction so far
  uint64_t since_progress;
  uint64_t total;
  const QuorlZipLimits *limits;
};

int to_file(void *user, const uint8_t *bytes, size_t length) {
  FileSink *s = static_cast<FileSink *>(user);
  // write may take only part of the bytes, so it is repeated from where it stopped, and an
  // interrupted call is tried again. A result of 0 counts as failure, or the loop might not end.
  for (size_t done = 0; done < length;) {
    ssize_t n = write(s->fd, bytes + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      s->write_failed = true;
      return 0;
    }
    done += size_t(n);
  }
  *s->written += length;
  s->since_progress += length;
  if (s->limits && s->limits->progress && s->since_progress > PROGRESS_STEP) {
    s->since_progress = 0;
    if (!s->limits->progress(s->limits->user, *s->written, s->total)) return 0;
  }
  return 1;
}

// Whether the resolved parent folder of target lies in root (a resolved path).
bool inside_root(const char *target, const char *root) {
  // Only the parent is resolved, since the target itself need not exist yet. A folder's target
  // ends in a slash, so its parent here is that folder.
  char parent[PATH_BYTES];
  std::snprintf(parent, sizeof parent, "%s", target);
  char *slash = std::strrchr(parent, '/');
  if (!slash) return false;
  *slash = 0;
  char *real = realpath(parent, nullptr);
  if (!real) return false;
  size_t n = std::strlen(root);
  // The match must end at a separator or at the end: root "/tmp/out" accepts "/tmp/out/a" but not
  // "/tmp/outer".
  bool ok = std::strncmp(real, root, n) == 0 && (real[n] == 0 || real[n] == '/');
  std::free(real);
  return ok;
}

}  // namespace

// Makes two passes over the entries: the first checks names, encryption, methods and totals
// without touching the disk, the second writes. A failure in the second pass removes the file in
// progress but leaves the files and folders already finished, which the statistics count.
int quorl_zip_extract(QuorlZip *zip, const char *folder, const QuorlZipLimits *limits, QuorlZipStats *stats,
                      char *err) {
  QuorlZipStats local = {};
  QuorlZipStats *st = stats ? stats : &local;
  *st = QuorlZipStats{};
  if (!zip || !folder || !folder[0]) return quorl_message_fail(err, "no zip or no folder");
  char safe[PATH_BYTES];
  uint64_t total = 0;
  for (uint64_t i = 0; i < zip->count; i++) {
    const QuorlZipEntry *e = &zip->entries[i];
    if (e->skipped) continue;
    if (!quorl_zip_safe_path(e->name, safe, sizeof safe)) {
      if (e->folder && only_dots(e->name)) continue;
      return quorl_message_fail(err, "an entry's name leaves the folder: %.200s", e->name);
    }
    if (e->folder) continue;
    if (e->encrypted) return quorl_message_fail(err, "%.200s: encrypted", e->name);
    if (e->method != 0 && e->method != 8)
      return quorl_message_fail(err, "%.200s: packed by method %d (only stored and deflate are read)", e->name, int(e->method));
    // A sum that overflows sticks at the largest value, so it exceeds any lower byte limit instead
    // of wrapping to a small total.
    if (!quorl_size_add(total, e->size, &total)) total = UINT64_MAX;
  }
  // A limit of 0 means none. The count includes folders and skipped entries.
  if (limits && limits->max_entries && zip->count > limits->max_entries)
    return quorl_message_fail(err, "%zu entries, more than %zu", size_t(zip->count), size_t(limits->max_entries));
  if (limits && limits->max_bytes && total > limits->max_bytes)
    return quorl_message_fail(err, "%llu bytes unpacked, more than %llu", (unsigned long long)total,
                (unsigned long long)limits->max_bytes);
  size_t folder_length = std::strlen(folder);
  if (folder_length >= FOLDER_BYTES) return quorl_message_fail(err, "folder path too long");
  // Passing the full length as inside lets links be followed throughout the caller's own path,
  // even at the folder itself.
  if (!make_folders(folder, folder_length, folder_length)) return quorl_message_fail(err, "cannot make %s", folder);
  char *root = realpath(folder, nullptr);
  if (!root) return quorl_message_fail(err, "cannot make %s", folder);

  uint64_t written = 0;
  int ok = 1;
  char target[PATH_BYTES];
  for (uint64_t i = 0; ok && i < zip->count; i++) {
    const QuorlZipEntry *e = &zip->entries[i];
    if (e->skipped) {
      st->skipped++;
      continue;
    }
    if (!quorl_zip_safe_path(e->name, safe, sizeof safe)) continue;  // the passed-over folders
    int n = std::snprintf(target, sizeof target, "%s/%s%s", folder, safe, e->folder ? "/" : "");
    // A long folder and a long entry name can each be accepted and still not fit together.
    if (n < 0 || size_t(n) >= sizeof target) {
      ok = quorl_message_fail(err, "cannot make the folders of %.200s", safe);
      break;
    }
    // For "out/a/b.txt" this is 5, the length of "out/a", so the file's own name is not made as a
    // folder.
    size_t made_up_to = e->folder ? size_t(n) : size_t(std::strrchr(target, '/') - target);
    if (!make_folders(target, made_up_to, folder_length) || !inside_root(target, root)) {
      ok = quorl_message_fail(err, "cannot make the folders of %.200s", safe);
      break;
    }
    if (e->folder) {
      st->folders++;
      continue;
    }
    struct stat old;
    // lstat sees a link itself, so unlink removes the link and not what it points to. rmdir takes
    // only an empty folder. Neither result is tested: if something remains, the exclusive open
    // below fails. A later entry with the same name replaces the earlier file in this way.
    if (lstat(target, &old) == 0) {
      if (S_ISDIR(old.st_mode)) rmdir(target);
      else unlink(target);
    }
    int fd = open(target, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      ok = quorl_message_fail(err, "cannot write %.200s", safe);
      break;
    }
    FileSink sink = {fd, false, &written, 0, total, limits};
    uint64_t before = written;
    int streamed = quorl_zip_stream(zip, i, to_file, &sink, err);
    // Set after the last write, which would otherwise move the modification time again. A failure
    // here is ignored and the file is kept.
    if (streamed && e->modified > 0) {
      struct timespec times[2] = {{time_t(e->modified), 0}, {time_t(e->modified), 0}};
      futimens(fd, times);
    }
    // close can be the first call to report a write error, so its result decides whether the file
    // counts as written.
    int closed = close(fd) == 0;
    if (!streamed || !closed) {
      unlink(target);
      // The stream reports a refusing sink as "stopped"; a disk error gets its own message in its
      // place. Other stream errors keep theirs.
      if (sink.write_failed || (streamed && !closed)) quorl_message_fail(err, "cannot write %.200s", safe);
      written = before;
      ok = 0;
      break;
    }
    st->files++;
    st->bytes += written - before;
    // Called after each file, so small files report progress too. A stop here fails the extraction
    // but keeps the file just finished.
    if (limits && limits->progress && !limits->progress(limits->user, written, total)) ok = quorl_message_fail(err, "stopped");
  }
  std::free(root);
  return ok;
}
