// Message buffers: formatting with the cut form and the plain form.
#include "common/quorl_message.h"

#include <cstdio>
#include <cstring>

#include "common/quorl_locale.h"

size_t quorl_utf8_cut(const char *bytes, size_t length, size_t limit) {
  if (length <= limit) return length;
  size_t at = limit;
  while (at > 0 && (static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80) at--;
  return at;
}

void quorl_message_fit(char *err, size_t length) {
  if (length <= QUORL_MESSAGE_SIZE - 1) return;
  size_t at = quorl_utf8_cut(err, length, 252);
  std::memcpy(err + at, "...", 4);
}

int quorl_message_vcut(char *err, const char *fmt, va_list ap) {
  if (!err) return 0;
  // Format in full first so the cut can look at the byte at 252 and the true length.
  char big[4096 + 1024];
  int n = quorl_vsnprintf_c(big, sizeof big, fmt, ap);
  if (n < 0) {
    err[0] = 0;
    return 0;
  }
  size_t len = static_cast<size_t>(n) < sizeof big ? static_cast<size_t>(n) : sizeof big - 1;
  if (len <= QUORL_MESSAGE_SIZE - 1) {
    std::memcpy(err, big, len + 1);
    return 0;
  }
  size_t at = quorl_utf8_cut(big, len, 252);
  std::memcpy(err, big, at);
  std::memcpy(err + at, "...", 4);
  return 0;
}

int quorl_message_cut(char *err, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  quorl_message_vcut(err, fmt, ap);
  va_end(ap);
  return 0;
}

int quorl_message_vplain(char *err, size_t size, const char *fmt, va_list ap) {
  if (!err || size == 0) return 0;
  char big[4096 + 1024];
  int n = quorl_vsnprintf_c(big, sizeof big, fmt, ap);
  if (n < 0) {
    err[0] = 0;
    return 0;
  }
  size_t len = static_cast<size_t>(n) < sizeof big ? static_cast<size_t>(n) : sizeof big - 1;
  size_t at = quorl_utf8_cut(big, len, size - 1);
  // A character is at most four bytes: more continuation bytes than three before the limit are
  // not text, and backing over all of them would leave no message; cut at the limit instead.
  if (size - 1 - at > 3) at = len < size - 1 ? len : size - 1;
  std::memcpy(err, big, at);
  err[at] = 0;
  return 0;
}

int quorl_message_plain(char *err, size_t size, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  quorl_message_vplain(err, size, fmt, ap);
  va_end(ap);
  return 0;
}

int quorl_message_fail(char *err, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  quorl_message_vplain(err, QUORL_MESSAGE_SIZE, fmt, ap);
  va_end(ap);
  return 0;
}
