// The byte-by-byte zip builder of the reader's tests.
#include <zlib.h>

#include "zip_fixture.h"

// Assembles a zip in memory from little-endian pieces. This function writes a value low byte first
// and drops whatever exceeds count bytes, so 70000 in two bytes becomes 4464. zip_fixture lays
// down local headers with their payloads, then the central directory, then the end record.
// Overrides reach the central and end records, while the local headers keep the true CRC and
// sizes.
std::string le_bytes(uint64_t value, int count) {
  std::string s;
  for (int i = 0; i < count; i++) s.push_back(char((value >> (8 * i)) & 0xff));
  return s;
}

std::string extra_field(uint16_t id, const std::string &data) {
  return le_bytes(id, 2) + le_bytes(data.size(), 2) + data;
}

static std::string raw_deflate(const std::string &in) {
  z_stream z = {};
  // Negative window bits give a raw deflate stream without zlib's header and trailer, which is the
  // form zip stores.
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound leaves room for the whole stream, so a single Z_FINISH call can complete it.
  std::string out(deflateBound(&z, uLong(in.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
  z.avail_in = uInt(in.size());
  z.next_out = reinterpret_cast<Bytef *>(&out[0]);
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::vector<uint8_t> zip_fixture(const std::vector<FixtureEntry> &entries, const FixtureOptions &options) {
  std::string file, directory;
  for (const FixtureEntry &e : entries) {
    std::string payload = e.method == 8 ? raw_deflate(e.data) : e.data;
    if (!e.payload_override.empty()) payload = e.payload_override;
    // The CRC covers the unpacked data, so replacing the payload leaves it unchanged.
    uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef *>(e.data.data()), uInt(e.data.size())));
    // Taken before the local header is appended, so it is where this entry starts.
    uint64_t offset = file.size();
    std::string local = le_bytes(e.bad_local_signature ? 0x04034b51 : 0x04034b50, 4) + le_bytes(20, 2) +
                        le_bytes(e.flags, 2) + le_bytes(e.method, 2) + le_bytes(e.dos_time, 2) +
                        le_bytes(e.dos_date, 2) + le_bytes(crc, 4) + le_bytes(payload.size(), 4) +
                        le_bytes(e.data.size(), 4) + le_bytes(e.name.size(), 2) + le_bytes(0, 2) + e.name;
    file += local + payload;
    directory += le_bytes(0x02014b50, 4) + le_bytes(e.made_by, 2) + le_bytes(20, 2) + le_bytes(e.flags, 2) +
                 le_bytes(e.method, 2) + le_bytes(e.dos_time, 2) + le_bytes(e.dos_date, 2) +
                 le_bytes(e.crc >= 0 ? uint64_t(e.crc) : crc, 4) +
                 le_bytes(e.compressed_size >= 0 ? uint64_t(e.compressed_size) : payload.size(), 4) +
                 le_bytes(e.size >= 0 ? uint64_t(e.size) : e.data.size(), 4) + le_bytes(e.name.size(), 2) +
                 le_bytes(e.extra.size(), 2) + le_bytes(0, 2) + le_bytes(0, 2) + le_bytes(0, 2) +
                 le_bytes(e.external, 4) + le_bytes(e.offset >= 0 ? uint64_t(e.offset) : offset, 4) + e.name +
                 e.extra;
  }
  // Until the directory is appended, the size of file is the directory's start.
  uint64_t directory_offset = options.directory_offset >= 0 ? uint64_t(options.directory_offset) : file.size();
  file += directory;
  file += le_bytes(0x06054b50, 4) + le_bytes(options.disk, 2) + le_bytes(options.disk, 2) +
          le_bytes(entries.size(), 2) + le_bytes(entries.size(), 2) + le_bytes(directory.size(), 4) +
          le_bytes(directory_offset, 4) +
          le_bytes(options.comment_length >= 0 ? uint64_t(options.comment_length) : options.comment.size(), 2) +
          options.comment + options.after_comment;
  return std::vector<uint8_t>(file.begin(), file.end());
}
