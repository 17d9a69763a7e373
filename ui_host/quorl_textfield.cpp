// The text field model: the value buffer is allocated once at its capacity, the composition and
// the display text separately. Every text that enters (set, commit, compose) is checked as strict
// UTF-8 first, so the code behind the checks may step over characters by their lead bytes.
#include "ui_host/quorl_textfield.h"

#include <cstdlib>
#include <cstring>

#include "common/quorl_checked.h"
#include "common/quorl_message.h"
#include "flow/quorl_value.h"

// Keeps the committed value, its selection and the marked composition apart, and joins them into
// display text when a view is asked for. Text from commit or compose is checked first, then
// replaces the selection; commit inserts it into value, while compose holds it aside, shown at the
// caret until a commit, a set or an empty compose ends it. During a composition commands and caret
// placement are refused, so anchor equals caret for as long as it lasts. Both offsets stay within
// 0..length and on character boundaries, which the deletions and steps depend on.
struct QuorlTextfield {
  char *value;                // capacity + 1 bytes: valid UTF-8, NUL-terminated, no NUL inside
  char *composition;          // the marked text, NUL-terminated; null when none
  char *view_buffer;          // the last display text; null until the first view
  size_t length;              // bytes in value, 0..capacity
  size_t caret;               // byte offset in value
  size_t composition_length;  // bytes in composition; nonzero means composing
  size_t capacity;
  size_t anchor;              // the other end of the selection
  int32_t composition_caret;  // byte offset in composition; -1 at its end
  int32_t secure;
  int32_t multiline;
  // Its text is "" or view_buffer, so it stays valid until the next successful view or the free.
  QuorlTextfieldView last;    // the last view's text and offsets
};

namespace {

constexpr size_t MAX_VIEW_BYTES = 0x7fffffff;  // display offsets are int32

// UTF-8 continuation bytes have the form 10xxxxxx: in C3 A9, A9 & C0 is 80 and matches, while the
// lead byte C3 gives C0 and does not.
bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Characters (lead bytes) in bytes[0..length).
size_t characters(const char *bytes, size_t length) {
  size_t n = 0;
  for (size_t i = 0; i < length; i++) n += !continuation(static_cast<unsigned char>(bytes[i]));
  return n;
}

// The start of the character holding offset (offset itself on a boundary or at the end).
size_t boundary_at_or_before(const char *bytes, size_t offset) {
  while (offset > 0 && continuation(static_cast<unsigned char>(bytes[offset]))) offset--;
  // In the bytes 61 C3 A9, offset 2 goes back to 1. With offset at the end the loop reads the
  // terminator, which is no continuation byte, so the end stays put.
  return offset;
}

// The start of the character after the one at offset (offset < length), or length.
size_t next_boundary(const char *bytes, size_t length, size_t offset) {
  // Steps off the lead byte unconditionally; the loop then skips only its continuation bytes.
  offset++;
  while (offset < length && continuation(static_cast<unsigned char>(bytes[offset]))) offset++;
  return offset;
}

// The byte offset after count characters, or length when there are fewer.
size_t offset_after_characters(const char *bytes, size_t length, size_t count) {
  size_t i = 0;
  // For 61 C3 A9 62 and count 2, i goes 0, 1, 3.
  for (; i < length && count > 0; count--) i = next_boundary(bytes, length, i);
  return i;
}

void clear_composition(QuorlTextfield *f) {
  std::free(f->composition);
  f->composition = nullptr;
  f->composition_length = 0;
  f->composition_caret = -1;
}

size_t selection_low(const QuorlTextfield *f) { return f->anchor < f->caret ? f->anchor : f->caret; }
size_t selection_high(const QuorlTextfield *f) { return f->anchor < f->caret ? f->caret : f->anchor; }

// Removes the bytes between anchor and caret; both end at the low end.
void remove_selection(QuorlTextfield *f) {
  if (f->anchor == f->caret) return;
  size_t low = selection_low(f), high = selection_high(f);
  // The extra byte carries the terminator along. Removing 2..4 from "abcdef" moves the three bytes
  // of "ef" and its NUL to offset 2, leaving length 4.
  std::memmove(f->value + low, f->value + high, f->length - high + 1);
  f->length -= high - low;
  f->caret = f->anchor = low;
}

// The caret position a direction gives, computed from the caret; false when refused.
bool moved_to(const QuorlTextfield *f, const char *direction, size_t *out) {
  const char *v = f->value;
  size_t c = f->caret;
  // c - 1 is the last byte of the previous character, so going back from it finds that character's
  // lead byte.
  if (std::strcmp(direction, "left") == 0) {
    *out = c == 0 ? 0 : boundary_at_or_before(v, c - 1);
    return true;
  }
  if (std::strcmp(direction, "right") == 0) {
    *out = c >= f->length ? f->length : next_boundary(v, f->length, c);
    return true;
  }
  bool start = std::strcmp(direction, "start") == 0, end = std::strcmp(direction, "end") == 0;
  bool up = std::strcmp(direction, "up") == 0, down = std::strcmp(direction, "down") == 0;
  if (f->multiline) {
    // Start and end stop at the line breaks around the caret: in "ab\ncd" with the caret at 4 they
    // give 3 and 5. Byte-wise search is enough, since '\n' cannot occur inside a multi-byte UTF-8
    // character.
    if (start) {
      while (c > 0 && v[c - 1] != '\n') c--;
      *out = c;
      return true;
    }
    if (end) {
      while (c < f->length && v[c] != '\n') c++;
      *out = c;
      return true;
    }
    return false;  // up and down move between laid-out lines, which the host knows
  }
  // A single-line field has no line above or below, so up acts as start and down as end.
  if (start || up) {
    *out = 0;
    return true;
  }
  if (end || down) {
    *out = f->length;
    return true;
  }
  return false;
}

// The value position a display offset shows.
size_t value_offset(const QuorlTextfield *f, int32_t display_offset) {
  size_t d = display_offset < 0 ? 0 : static_cast<size_t>(display_offset);
  // Each character is displayed as one bullet, so the division counts whole bullets: an offset
  // inside the second bullet gives 1, the position after the first character. Both callers refuse
  // while composing, so no marked text has to be subtracted.
  if (f->secure) return offset_after_characters(f->value, f->length, d / QUORL_TEXTFIELD_BULLET_SIZE);
  if (d > f->length) d = f->length;
  return boundary_at_or_before(f->value, d);
}

// Inserts bytes at the caret, cut to the room at a character boundary; the bytes inserted.
size_t insert_at_caret(QuorlTextfield *f, const char *bytes, size_t size) {
  // Callers remove the selection first, which both frees its room and leaves one insertion point.
  // Text beyond the room is dropped without an error.
  size_t room = f->capacity - f->length;
  size = quorl_utf8_cut(bytes, size, room);
  if (size == 0) return 0;
  // The tail and its terminator must move before the new bytes are written over their place.
  // Putting "bc" at offset 1 of "ad" moves "d" and the NUL to 3, giving "abcd" with the caret at
  // 3.
  std::memmove(f->value + f->caret + size, f->value + f->caret, f->length - f->caret + 1);
  std::memcpy(f->value + f->caret, bytes, size);
  f->length += size;
  f->caret += size;
  f->anchor = f->caret;
  return size;
}

}  // namespace

QuorlTextfield *quorl_textfield_create(size_t capacity) {
  if (capacity == 0) capacity = QUORL_TEXTFIELD_DEFAULT_CAPACITY;
  uint64_t bytes;
  // The terminator needs one byte more than the capacity, and that sum must neither overflow nor
  // exceed size_t.
  if (!quorl_size_add(capacity, 1, &bytes) || bytes > SIZE_MAX) return nullptr;
  // Zeroed memory gives an empty, single-line, non-secure field without composition or view
  // buffer; the lines below set what must not be zero.
  QuorlTextfield *f = static_cast<QuorlTextfield *>(std::calloc(1, sizeof(QuorlTextfield)));
  if (!f) return nullptr;
  f->value = static_cast<char *>(std::malloc(static_cast<size_t>(bytes)));
  if (!f->value) {
    std::free(f);
    return nullptr;
  }
  f->value[0] = '\0';
  f->capacity = capacity;
  f->composition_caret = -1;
  f->last.text = "";
  return f;
}

void quorl_textfield_free(QuorlTextfield *field) {
  if (!field) return;
  std::free(field->value);
  std::free(field->composition);
  std::free(field->view_buffer);
  std::free(field);
}

void quorl_textfield_set_secure(QuorlTextfield *field, int flag) {
  // Secure is refused on a multiline field, and turning multiline on clears it, so the two are not
  // set together.
  if (field) field->secure = flag && !field->multiline;
}

int quorl_textfield_secure(const QuorlTextfield *field) { return field && field->secure ? 1 : 0; }

void quorl_textfield_set_multiline(QuorlTextfield *field, int flag) {
  if (!field) return;
  field->multiline = flag ? 1 : 0;
  if (flag) field->secure = 0;
}

int quorl_textfield_multiline(const QuorlTextfield *field) { return field && field->multiline ? 1 : 0; }

const char *quorl_textfield_value(const QuorlTextfield *field) { return field ? field->value : ""; }

size_t quorl_textfield_caret(const QuorlTextfield *field) { return field ? field->caret : 0; }

int quorl_textfield_composing(const QuorlTextfield *field) {
  return field && field->composition_length > 0 ? 1 : 0;
}

int quorl_textfield_selection(const QuorlTextfield *field, size_t *start, size_t *end) {
  size_t low = field ? selection_low(field) : 0, high = field ? selection_high(field) : 0;
  if (start) *start = low;
  if (end) *end = high;
  return low < high ? 1 : 0;
}

int quorl_textfield_set(QuorlTextfield *field, const char *text) {
  if (!field || !text) return 0;
  size_t size = std::strlen(text);
  // Text that is too long is refused whole here, unlike in commit, and the old value, selection
  // and composition remain.
  if (size > field->capacity || !quorl_json_utf8(text, size)) return 0;
  std::memcpy(field->value, text, size + 1);
  field->length = size;
  field->caret = field->anchor = size;
  clear_composition(field);
  return 1;
}

int quorl_textfield_commit(QuorlTextfield *field, const char *text, size_t length) {
  if (!field || (!text && length > 0)) return 0;
  // Gives the calls below a valid pointer for an empty commit, which still ends the composition
  // and deletes the selection.
  if (!text) text = "";
  if (!quorl_json_utf8(text, length)) return 0;
  char *folded = nullptr;
  if (std::memchr(text, '\r', length) || std::memchr(text, '\n', length)) {
    // Folding turns one or two bytes into one, so the result fits in length bytes. A failed
    // allocation returns before the field is touched.
    folded = static_cast<char *>(std::malloc(length));
    if (!folded) return 0;
    char brk = field->multiline ? '\n' : ' ';
    size_t n = 0;
    for (size_t i = 0; i < length; i++) {
      char b = text[i];
      // Skips the second half of a CR LF pair while b still holds the CR, so the pair yields one
      // break: "a\r\nb" becomes "a b" in a single-line field.
      if (b == '\r' && i + 1 < length && text[i + 1] == '\n') i++;
      folded[n++] = (b == '\r' || b == '\n') ? brk : b;
    }
    text = folded;
    length = n;
  }
  // Taken before the two calls below erase what it looks at; a commit with no room for its text
  // still reports 1 when it ended a composition or removed a selection.
  int changed = field->composition_length > 0 || field->anchor != field->caret;
  clear_composition(field);
  remove_selection(field);
  if (insert_at_caret(field, text, length) > 0) changed = 1;
  std::free(folded);
  return changed;
}

int quorl_textfield_compose(QuorlTextfield *field, const char *text, size_t length, int32_t caret) {
  if (!field || (!text && length > 0)) return 0;
  // An empty composition ends the marked text without committing it and leaves value alone.
  if (length == 0) {
    int held = field->composition_length > 0;
    clear_composition(field);
    return held;
  }
  if (!quorl_json_utf8(text, length)) return 0;
  // The composition is held to the room its commit would have (the selection goes first), cut
  // at a character boundary; nothing left of it ends the composition.
  size_t room = field->capacity - (field->length - (selection_high(field) - selection_low(field)));
  length = quorl_utf8_cut(text, length, room);
  if (length == 0) {
    int changed = field->composition_length > 0 || field->anchor != field->caret;
    clear_composition(field);
    remove_selection(field);
    return changed;
  }
  uint64_t bytes;
  if (!quorl_size_add(length, 1, &bytes) || bytes > SIZE_MAX) return 0;
  // The allocation comes before any change, so a failure leaves the selection and the previous
  // composition in place.
  char *copy = static_cast<char *>(std::malloc(static_cast<size_t>(bytes)));
  if (!copy) return 0;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  remove_selection(field);
  std::free(field->composition);
  field->composition = copy;
  field->composition_length = length;
  // Checked against the cut length. A caret at or past the end, or within a character, is stored
  // as -1: for the two bytes of one character, caret 1 becomes -1 and shows at the end.
  bool inside = caret >= 0 && static_cast<size_t>(caret) < length &&
                continuation(static_cast<unsigned char>(copy[caret]));
  field->composition_caret = (caret < 0 || static_cast<size_t>(caret) >= length || inside) ? -1 : caret;
  return 1;
}

int quorl_textfield_command(QuorlTextfield *field, const char *name) {
  if (!field || !name || field->composition_length > 0) return 0;
  if (std::strcmp(name, "commit.line") == 0 || std::strcmp(name, "insert.line") == 0) {
    return field->multiline ? quorl_textfield_commit(field, "\n", 1) : 0;
  }
  // Remembered so the return value can tell a real change from a command that had no effect, such
  // as move.left at offset 0.
  size_t caret = field->caret, anchor = field->anchor, length = field->length;
  if (std::strcmp(name, "select.all") == 0) {
    field->anchor = 0;
    field->caret = field->length;
  } else if (std::strncmp(name, "select.", 7) == 0) {
    size_t to;
    if (!moved_to(field, name + 7, &to)) return 0;
    // The anchor stays, so repeated select commands grow or shrink the selection from the same
    // end.
    field->caret = to;
  } else if (std::strncmp(name, "move.", 5) == 0) {
    const char *direction = name + 5;
    size_t to;
    // With a selection, left and right collapse it to its edge instead of stepping: for 2..5, left
    // gives 2 and right gives 5. Other directions start from the caret.
    if (field->anchor != field->caret && std::strcmp(direction, "left") == 0) {
      to = selection_low(field);
    } else if (field->anchor != field->caret && std::strcmp(direction, "right") == 0) {
      to = selection_high(field);
    } else if (!moved_to(field, direction, &to)) {
      return 0;
    }
    field->caret = field->anchor = to;
  } else if (std::strcmp(name, "delete.backward") == 0) {
    if (field->anchor != field->caret) {
      remove_selection(field);
    } else if (field->caret > 0) {
      // Selects the previous character and removes it through the same path as a selection, so a
      // multi-byte character goes as a whole.
      field->anchor = boundary_at_or_before(field->value, field->caret - 1);
      remove_selection(field);
    }
  } else if (std::strcmp(name, "delete.forward") == 0) {
    if (field->anchor != field->caret) {
      remove_selection(field);
    } else if (field->caret < field->length) {
      field->anchor = next_boundary(field->value, field->length, field->caret);
      remove_selection(field);
    }
  } else {
    return 0;
  }
  // The anchor is compared too, since a move may collapse a selection while the caret stays where
  // it was.
  return field->caret != caret || field->anchor != anchor || field->length != length ? 1 : 0;
}

void quorl_textfield_view(QuorlTextfield *field, QuorlTextfieldView *out) {
  if (!out) return;
  *out = QuorlTextfieldView{"", {0, 0, 0, 0, 0}};
  if (!field) return;
  const char *comp = field->composition ? field->composition : "";
  size_t comp_length = field->composition_length;
  // A stored -1 becomes the end of the composition, or 0 when there is none.
  size_t comp_caret = field->composition_caret < 0 ? comp_length : static_cast<size_t>(field->composition_caret);
  size_t low = selection_low(field), high = selection_high(field);
  size_t size, caret, comp_start, comp_end, sel_start, sel_end;
  if (field->secure) {
    size_t value_chars = characters(field->value, field->length);
    size_t comp_chars = characters(comp, comp_length);
    uint64_t total;
    // Dividing the limit instead of multiplying the total keeps total times bullet size within
    // int32. On this return, as on the others before the copy, the caller has the empty view set
    // above.
    if (!quorl_size_add(value_chars, comp_chars, &total) || total > MAX_VIEW_BYTES / QUORL_TEXTFIELD_BULLET_SIZE) {
      return;
    }
    const size_t b = QUORL_TEXTFIELD_BULLET_SIZE;
    size = static_cast<size_t>(total) * b;
    // Offsets count characters times the bullet size b: value "abc" with the caret at 2 and two
    // marked characters gives comp_start 2b, caret and comp_end 4b (marked caret at its end), size
    // 5b.
    comp_start = characters(field->value, field->caret) * b;
    caret = comp_start + characters(comp, comp_caret) * b;
    comp_end = comp_start + comp_chars * b;
    sel_start = characters(field->value, low) * b;
    sel_end = characters(field->value, high) * b;
  } else {
    uint64_t total;
    if (!quorl_size_add(field->length, comp_length, &total) || total > MAX_VIEW_BYTES) return;
    size = static_cast<size_t>(total);
    comp_start = field->caret;
    caret = field->caret + comp_caret;
    comp_end = field->caret + comp_length;
    // No shift for the marked text is needed: while composing the selection is empty and sits at
    // the caret, where the composition begins.
    sel_start = low;
    sel_end = high;
  }
  char *text = static_cast<char *>(std::malloc(size + 1));
  if (!text) return;
  if (field->secure) {
    for (size_t i = 0; i < size; i += QUORL_TEXTFIELD_BULLET_SIZE) {
      std::memcpy(text + i, QUORL_TEXTFIELD_BULLET, QUORL_TEXTFIELD_BULLET_SIZE);
    }
  } else {
    // The composition is spliced in at the caret: "abc" with the caret at 2 and "xy" marked shows
    // "abxyc".
    std::memcpy(text, field->value, field->caret);
    std::memcpy(text + field->caret, comp, comp_length);
    std::memcpy(text + field->caret + comp_length, field->value + field->caret, field->length - field->caret);
  }
  text[size] = '\0';
  // Freed only after the new text is complete. Text pointers from an earlier view of this field
  // become invalid here, so a caller must not keep them across views.
  std::free(field->view_buffer);
  field->view_buffer = text;
  field->last.text = text;
  field->last.view = EngineUiTextView{static_cast<int32_t>(caret), static_cast<int32_t>(comp_start),
                                      static_cast<int32_t>(comp_end), static_cast<int32_t>(sel_start),
                                      static_cast<int32_t>(sel_end)};
  *out = field->last;
}

int quorl_textfield_caret_at(QuorlTextfield *field, int32_t display_offset) {
  if (!field || field->composition_length > 0) return 0;
  size_t to = value_offset(field, display_offset);
  // Also 1 when the caret stays but a selection collapses onto it.
  int changed = to != field->caret || field->anchor != field->caret;
  field->caret = field->anchor = to;
  return changed;
}

int quorl_textfield_select_to(QuorlTextfield *field, int32_t display_offset) {
  if (!field || field->composition_length > 0) return 0;
  size_t to = value_offset(field, display_offset);
  int changed = to != field->caret;
  // Only the caret moves; the anchor set by an earlier caret_at stays as the fixed end of the
  // drag.
  field->caret = to;
  return changed;
}
