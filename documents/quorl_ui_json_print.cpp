// The documents' JSON printer. Numbers follow cJSON's rule (15 significant digits when they read
// back within one epsilon, else 17; non-finite ones print null); an integral value below 10^15
// prints as its digits, which is what "%1.15g" gives for it, so most numbers skip printf and scanf.
// The buffer grows by doubling and fails once; the print is checked at the end.
#include "documents/quorl_ui_json_print.h"

#include <cjson/cJSON.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t FIRST_ROOM = 4096;       // bytes of a fresh buffer
constexpr double PLAIN_INTEGER = 1e15;    // integers below this print without an exponent

struct Printer {
  char *bytes;
  size_t length, room;
  int failed;
};

int grow(Printer *p, size_t more) {
  if (p->failed) return 0;
  if (p->length + more < p->room) return 1;
  size_t room = p->room ? p->room : FIRST_ROOM;
  while (p->length + more >= room) {
    if (room > SIZE_MAX / 2) {
      p->failed = 1;
      return 0;
    }
    room *= 2;
  }
  char *bytes = static_cast<char *>(realloc(p->bytes, room));
  if (!bytes) {
    p->failed = 1;
    return 0;
  }
  p->bytes = bytes;
  p->room = room;
  return 1;
}

void put(Printer *p, const char *text, size_t n) {
  if (!grow(p, n)) return;
  memcpy(p->bytes + p->length, text, n);
  p->length += n;
}

void put_char(Printer *p, char c) {
  if (!grow(p, 1)) return;
  p->bytes[p->length++] = c;
}

// cJSON's equality of a read-back number: within one epsilon of the larger magnitude.
int near(double a, double b) {
  double larger = fabs(a) > fabs(b) ? fabs(a) : fabs(b);
  return fabs(a - b) <= larger * DBL_EPSILON;
}

// The text of a finite number as cJSON prints it (decimal point already '.'); its length.
int plain_integer(double d) { return d == floor(d) && fabs(d) < PLAIN_INTEGER; }

// The digits of a plain integer (the sign of a negative zero kept).
int integer_text(double d, char out[32]) {
  char digits[24];
  int n = 0;
  uint64_t v = static_cast<uint64_t>(fabs(d));
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  int length = 0;
  if (std::signbit(d)) out[length++] = '-';
  while (n) out[length++] = digits[--n];
  out[length] = 0;
  return length;
}

int number_text(double d, char out[32]) {
  if (plain_integer(d)) return integer_text(d, out);
  int n = snprintf(out, 32, "%1.15g", d);
  double back = 0;
  if (sscanf(out, "%lg", &back) != 1 || !near(back, d)) n = snprintf(out, 32, "%1.17g", d);
  if (n < 0 || n > 25) return -1;
  char point = localeconv()->decimal_point[0];
  for (int i = 0; i < n; i++)
    if (out[i] == point) out[i] = '.';
  return n;
}

void put_number(Printer *p, double d) {
  if (std::isnan(d) || std::isinf(d)) {
    put(p, "null", 4);
    return;
  }
  char text[32];
  int n = number_text(d, text);
  if (n < 0) {
    p->failed = 1;
    return;
  }
  put(p, text, static_cast<size_t>(n));
}

void put_string(Printer *p, const char *s) {
  if (!s) {
    put(p, "\"\"", 2);
    return;
  }
  size_t n = strlen(s);
  if (!grow(p, n + 2)) return;
  put_char(p, '"');
  const char *run = s;
  for (const char *c = s;; c++) {
    unsigned char u = static_cast<unsigned char>(*c);
    if (u >= 32 && u != '"' && u != '\\') continue;
    put(p, run, static_cast<size_t>(c - run));
    if (!u) break;
    char escape[8];
    switch (u) {
      case '"': put(p, "\\\"", 2); break;
      case '\\': put(p, "\\\\", 2); break;
      case '\b': put(p, "\\b", 2); break;
      case '\f': put(p, "\\f", 2); break;
      case '\n': put(p, "\\n", 2); break;
      case '\r': put(p, "\\r", 2); break;
      case '\t': put(p, "\\t", 2); break;
      default:
        snprintf(escape, sizeof escape, "\\u%04x", u);
        put(p, escape, 6);
    }
    run = c + 1;
  }
  put_char(p, '"');
}

void put_value(Printer *p, const cJSON *item) {
  if (p->failed) return;
  switch (item->type & 0xFF) {
    case cJSON_NULL: put(p, "null", 4); return;
    case cJSON_False: put(p, "false", 5); return;
    case cJSON_True: put(p, "true", 4); return;
    case cJSON_Number: put_number(p, item->valuedouble); return;
    case cJSON_Raw:
      if (!item->valuestring) {
        p->failed = 1;
        return;
      }
      put(p, item->valuestring, strlen(item->valuestring));
      return;
    case cJSON_String: put_string(p, item->valuestring); return;
    case cJSON_Array:
      put_char(p, '[');
      for (const cJSON *child = item->child; child && !p->failed; child = child->next) {
        put_value(p, child);
        if (child->next) put_char(p, ',');
      }
      put_char(p, ']');
      return;
    case cJSON_Object:
      put_char(p, '{');
      for (const cJSON *child = item->child; child && !p->failed; child = child->next) {
        put_string(p, child->string);
        put_char(p, ':');
        put_value(p, child);
        if (child->next) put_char(p, ',');
      }
      put_char(p, '}');
      return;
    default: p->failed = 1;
  }
}

}  // namespace

char *quorl_ui_json_print(const cJSON *item, size_t *length) {
  if (!item) return nullptr;
  Printer p = {nullptr, 0, 0, 0};
  put_value(&p, item);
  put_char(&p, 0);
  if (p.failed) {
    free(p.bytes);
    return nullptr;
  }
  if (length) *length = p.length - 1;
  return p.bytes;
}

int quorl_ui_json_exact(double value) {
  if (!std::isfinite(value)) return 0;
  if (plain_integer(value)) return 1;
  char text[32];
  if (number_text(value, text) < 0) return 0;
  char point = localeconv()->decimal_point[0];
  for (char *c = text; *c; c++)
    if (*c == '.') *c = point;
  double back = 0;
  return sscanf(text, "%lg", &back) == 1 && back == value && std::signbit(back) == std::signbit(value);
}
