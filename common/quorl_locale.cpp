// The process-wide "C" locale object, made once, used for formatting and conversion.
#include "common/quorl_locale.h"

#include <locale.h>
#include <stdio.h>
#include <stdlib.h>

namespace {

locale_t c_locale() {
  // A process-wide singleton: created on first use and kept for the life of the process.
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

}  // namespace

int quorl_vsnprintf_c(char *buf, size_t size, const char *fmt, va_list ap) {
  locale_t loc = c_locale();
  locale_t old = loc ? uselocale(loc) : static_cast<locale_t>(0);
  int n = vsnprintf(buf, size, fmt, ap);
  if (loc) uselocale(old);
  return n;
}

int quorl_snprintf_c(char *buf, size_t size, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = quorl_vsnprintf_c(buf, size, fmt, ap);
  va_end(ap);
  return n;
}

double quorl_strtod_c(const char *text, char **end) {
  locale_t loc = c_locale();
  if (loc) return strtod_l(text, end, loc);
  return strtod(text, end);
}
