// The one writer of the 256-byte message buffers every fallible call fills. Two forms exist:
// the cut form (text that does not fit ends at a character boundary at or before byte 252 and
// "..." follows) and the plain form (truncated to the buffer, never splitting a character).
#pragma once

#include <cstdarg>
#include <cstddef>

constexpr size_t QUORL_MESSAGE_SIZE = 256;  // every caller-owned message buffer

// Formats into err[QUORL_MESSAGE_SIZE]; an overlong text is cut at or before byte 252 on the
// start of a UTF-8 character and "..." appended. A null err is ignored. Returns 0 always, so a
// failing function can `return quorl_message_cut(err, ...)`.
int quorl_message_cut(char *err, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int quorl_message_vcut(char *err, const char *fmt, va_list ap);

// Formats into err of the given size, truncating to it on a character boundary. Null or size 0
// is ignored. Returns 0 always.
int quorl_message_plain(char *err, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
int quorl_message_vplain(char *err, size_t size, const char *fmt, va_list ap);

// The plain form into a QUORL_MESSAGE_SIZE buffer; returns 0 so a failing function can
// `return quorl_message_fail(err, ...)`. A null err is ignored.
int quorl_message_fail(char *err, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Cuts an already written NUL-terminated text in place the way quorl_message_cut does
// (used when a message is built from parts). The buffer must hold QUORL_MESSAGE_SIZE bytes.
void quorl_message_fit(char *err, size_t length);

// Length of the longest prefix of bytes[0..length) that ends on a UTF-8 character boundary and
// is at most limit bytes long (moves back over continuation bytes 0x80..0xBF).
size_t quorl_utf8_cut(const char *bytes, size_t length, size_t limit);
