// Drives one text field through an arbitrary sequence of commits, compositions, commands, sets,
// caret placements, flag changes and views, checking after each step that the value is valid
// UTF-8 within the capacity, every offset lies on a character boundary, a selection and a
// composition never coexist, a composition fits the room left, a refused step changes nothing and a command that answers 1 changed
// something. Input: one byte of capacity and flags, then steps of an opcode and its operands.
#include <cstdint>
#include <cstring>
#include <string>

#include "ui_host/quorl_textfield.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// An independent strict UTF-8 check: decode each sequence, then test the code point's range.
bool utf8(const std::string &s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || b == 0 || i + n > s.size()) return false;
    uint32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (size_t k = 1; k < n; k++) {
      unsigned char c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    static const uint32_t lowest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < lowest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

bool boundary(const std::string &s, int64_t offset) {
  if (offset < 0 || offset > static_cast<int64_t>(s.size())) return false;
  return offset == static_cast<int64_t>(s.size()) || (static_cast<unsigned char>(s[offset]) & 0xC0) != 0x80;
}

struct Snapshot {
  std::string value;
  size_t caret, low, high;
  int composing;
  bool operator==(const Snapshot &o) const {
    return value == o.value && caret == o.caret && low == o.low && high == o.high && composing == o.composing;
  }
};

Snapshot snap(const QuorlTextfield *f) {
  Snapshot s;
  s.value = quorl_textfield_value(f);
  s.caret = quorl_textfield_caret(f);
  quorl_textfield_selection(f, &s.low, &s.high);
  s.composing = quorl_textfield_composing(f);
  return s;
}

void check_view(QuorlTextfield *f, const Snapshot &s) {
  QuorlTextfieldView v;
  quorl_textfield_view(f, &v);
  std::string text = v.text;
  const EngineUiTextView &o = v.view;
  check(utf8(text));
  for (int32_t offset : {o.caret, o.composing_start, o.composing_end, o.selection_start, o.selection_end}) {
    check(boundary(text, offset));
  }
  check(o.composing_start <= o.caret && o.caret <= o.composing_end);
  check(o.selection_start <= o.selection_end);
  check((o.composing_end > o.composing_start) == (s.composing == 1));
  if (quorl_textfield_secure(f)) {
    check(text.size() % QUORL_TEXTFIELD_BULLET_SIZE == 0);
    for (size_t i = 0; i < text.size(); i += QUORL_TEXTFIELD_BULLET_SIZE) {
      check(text.compare(i, QUORL_TEXTFIELD_BULLET_SIZE, QUORL_TEXTFIELD_BULLET) == 0);
    }
  } else {
    // The value around the composition, the selection in value offsets.
    check(text.compare(0, o.composing_start, s.value, 0, s.caret) == 0);
    check(static_cast<size_t>(o.composing_start) == s.caret);
    check(text.substr(o.composing_end) == s.value.substr(s.caret));
    check(static_cast<size_t>(o.selection_start) == s.low && static_cast<size_t>(o.selection_end) == s.high);
  }
}

const char *const commands[] = {
    "move.left",   "move.right",   "move.start",   "move.end",      "move.up",        "move.down",
    "select.left", "select.right", "select.start", "select.end",    "select.up",      "select.down",
    "select.all",  "commit.line",  "insert.line",  "delete.backward", "delete.forward", "focus.next",
    "move.",       "select.",      "",             "focus.dismiss",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  size_t capacity = data[0] & 0x1F;  // 0 gives the default 4096
  QuorlTextfield *f = quorl_textfield_create(capacity);
  check(f != nullptr);
  if (capacity == 0) capacity = QUORL_TEXTFIELD_DEFAULT_CAPACITY;
  quorl_textfield_set_multiline(f, data[0] & 0x20);
  quorl_textfield_set_secure(f, data[0] & 0x40);
  size_t i = 1;
  auto take = [&](size_t n) {
    std::string s;
    while (n-- > 0 && i < size) s += static_cast<char>(data[i++]);
    return s;
  };
  while (i < size) {
    uint8_t op = data[i++];
    Snapshot before = snap(f);
    int result = -1;       // -1: the step answers nothing
    bool exact = false;    // the step answers 1 exactly when it changes the snapshot
    switch (op % 10) {
      case 0: {
        std::string text = take(i < size ? data[i++] % 16 : 0);
        result = quorl_textfield_commit(f, text.data(), text.size());
        if (!utf8(text)) check(result == 0);
        break;
      }
      case 1: {
        int32_t caret = i < size ? static_cast<int8_t>(data[i++]) : -1;
        std::string text = take(i < size ? data[i++] % 16 : 0);
        result = quorl_textfield_compose(f, text.data(), text.size(), caret);
        if (!text.empty() && !utf8(text)) check(result == 0);
        if (result == 1 && text.empty()) check(!quorl_textfield_composing(f));
        if (quorl_textfield_composing(f)) {
          // The composition is held to the room left, so committing it never cuts it.
          check(!text.empty());
          QuorlTextfieldView v;
          quorl_textfield_view(f, &v);
          size_t held = static_cast<size_t>(v.view.composing_end - v.view.composing_start);
          if (!quorl_textfield_secure(f)) check(held <= capacity - snap(f).value.size());
        }
        break;
      }
      case 2:
        result = quorl_textfield_command(f, commands[(i < size ? data[i++] : 0) % (sizeof commands / sizeof *commands)]);
        exact = true;
        if (before.composing) check(result == 0);
        break;
      case 3: {
        std::string text = take(i < size ? data[i++] % 40 : 0);
        text = text.substr(0, text.find('\0'));
        result = quorl_textfield_set(f, text.c_str());
        check(result == (utf8(text) && text.size() <= capacity ? 1 : 0));
        if (result) check(snap(f).value == text && !quorl_textfield_composing(f));
        break;
      }
      case 4:
      case 5: {
        int32_t offset = i < size ? static_cast<int8_t>(data[i++]) : 0;
        result = op % 10 == 4 ? quorl_textfield_caret_at(f, offset) : quorl_textfield_select_to(f, offset);
        exact = true;
        if (before.composing) check(result == 0);
        break;
      }
      case 6:
        quorl_textfield_set_secure(f, op & 0x10);
        break;
      case 7:
        quorl_textfield_set_multiline(f, op & 0x10);
        break;
      case 8:
        check(quorl_textfield_compose(f, nullptr, 1, 0) == 0 && quorl_textfield_commit(f, nullptr, 1) == 0);
        result = 0;
        break;
      default:
        break;  // views are checked after every step
    }
    Snapshot after = snap(f);
    if (result == 0) check(after == before);
    if (exact && result == 1) check(!(after == before));
    check(utf8(after.value) && after.value.size() <= capacity);
    check(boundary(after.value, after.caret) && boundary(after.value, after.low) && boundary(after.value, after.high));
    check(after.low <= after.caret && after.caret <= after.high);
    check(!(after.composing && after.low < after.high));
    check(!(quorl_textfield_secure(f) && quorl_textfield_multiline(f)));
    check_view(f, after);
  }
  quorl_textfield_free(f);
  return 0;
}
