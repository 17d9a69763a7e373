// Drives an in-memory package database with lines of arbitrary bytes: "t", "i", "n" and "b" lines
// bind a text, whole number, number or bool under the name before the first '=', "e" lines run SQL,
// "q" lines keep a query's rows, and "r" lines read the named column of every kept row. Inputs
// that could make tables or loop (CREATE, INSERT, WITH) are skipped, so each statement works on
// literals and bound values only. Nothing may crash or leak; a refusal must leave an "E_DB: "
// message, and a kept cell must be a NUL-terminated text.
#include <sqlite3.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "packages/engine_db.h"

namespace {

constexpr size_t INPUT_MAX = 4096;

bool has_word(const std::string &text, const char *word) {
  std::string lower = text;
  for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find(word) != std::string::npos;
}

void check_refusal(int ok, const char *err) {
  if (ok) return;
  if (strnlen(err, QUORL_MESSAGE_SIZE) >= QUORL_MESSAGE_SIZE || std::strncmp(err, "E_DB: ", 6) != 0) std::abort();
}

void bind_line(EngineDb *db, char kind, const std::string &rest) {
  size_t eq = rest.find('=');
  std::string name = rest.substr(0, eq);
  std::string text = eq == std::string::npos ? "" : rest.substr(eq + 1);
  QuorlValue v = {};
  switch (kind) {
    case 't':
      v.type = QUORL_TYPE_STRING;
      v.payload.string = text.data();
      v.length = text.size();
      break;
    case 'i':
      v.type = QUORL_TYPE_INT64;
      v.payload.int64 = std::strtoll(text.c_str(), nullptr, 10);
      break;
    case 'n':
      v.type = QUORL_TYPE_NUMBER;
      v.payload.number = static_cast<double>(std::strtoll(text.c_str(), nullptr, 10)) / 8.0;
      break;
    default:
      v.type = QUORL_TYPE_BOOL;
      v.payload.boolean = !text.empty();
      break;
  }
  char err[QUORL_MESSAGE_SIZE] = "";
  check_refusal(engine_db_bind(db, name.c_str(), &v, err), err);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool limited = [] {
    sqlite3_hard_heap_limit64(64 << 20);  // a literal may ask for a huge blob
    return true;
  }();
  (void)limited;
  if (size > INPUT_MAX) return 0;
  std::string input(reinterpret_cast<const char *>(data), size);
  if (has_word(input, "create") || has_word(input, "insert") || has_word(input, "with")) return 0;
  EngineDb *db = engine_db_create(nullptr, nullptr);
  if (!db) return 0;
  int rows = 0;
  size_t start = 0;
  while (start < input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    std::string line = input.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    // The bytes up to a NUL are what a C caller hands over.
    std::string rest = std::string(line.c_str() + 1);
    char err[QUORL_MESSAGE_SIZE] = "";
    switch (line[0]) {
      case 't':
      case 'i':
      case 'n':
      case 'b':
        bind_line(db, line[0], rest);
        break;
      case 'e': {
        int64_t changes = -1;
        int ok = engine_db_exec(db, rest.c_str(), &changes, err);
        check_refusal(ok, err);
        if (ok && changes < 0) std::abort();
        break;
      }
      case 'q': {
        int ok = engine_db_query(db, rest.c_str(), &rows, err);
        check_refusal(ok, err);
        if (!ok) rows = 0;
        if (rows < 0 || rows > ENGINE_DB_MAX_ROWS) std::abort();
        break;
      }
      case 'r':
        for (int64_t r = -1; r <= rows; r++) {
          const char *text = engine_db_text(db, r, rest.c_str(), err);
          if (text) {
            if (r < 0 || r >= rows) std::abort();
            (void)std::strlen(text);
          } else {
            check_refusal(0, err);
          }
        }
        break;
      default:
        break;
    }
  }
  engine_db_free(db);
  return 0;
}
