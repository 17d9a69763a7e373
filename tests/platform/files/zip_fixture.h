// Builds small zip archives byte by byte for the reader's tests, so each damaged or unusual
// field can be set on its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FixtureEntry {
  std::string name;
  std::string data;               // the uncompressed bytes
  int method = 0;                 // 0 stored, 8 deflate (packed here); others stored as given
  uint16_t flags = 0;
  uint16_t made_by = 0x0314;      // Unix host, version 20
  uint32_t external = 0x81A40000; // regular file, mode 0644
  std::string extra;              // central extra field
  uint16_t dos_time = 0, dos_date = 0;
  // Overrides of what the central record says (-1: the true value).
  int64_t crc = -1, size = -1, compressed_size = -1, offset = -1;
  std::string payload_override;   // replaces the packed data when not empty
  bool bad_local_signature = false;
};

struct FixtureOptions {
  std::string comment;
  std::string after_comment;      // bytes after the end record
  int64_t comment_length = -1;    // overrides the end record's comment length
  uint16_t disk = 0;
  int64_t directory_offset = -1;  // overrides
};

std::vector<uint8_t> zip_fixture(const std::vector<FixtureEntry> &entries, const FixtureOptions &options = {});
std::string extra_field(uint16_t id, const std::string &data);
std::string le_bytes(uint64_t value, int count);
