// Locale-independent number formatting and parsing: every printf-style format and decimal
// conversion of the system goes through the "C" locale, whatever the process locale is.
#pragma once

#include <cstdarg>
#include <cstddef>

// snprintf/vsnprintf with '.' as the decimal point and no grouping, whatever setlocale said.
int quorl_snprintf_c(char *buf, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
int quorl_vsnprintf_c(char *buf, size_t size, const char *fmt, va_list ap);

// strtod in the "C" locale. text must be NUL-terminated; end receives the stop position.
double quorl_strtod_c(const char *text, char **end);
