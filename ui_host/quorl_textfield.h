// The editable text behind every host field and area: a UTF-8 value of bounded size with a caret,
// a selection anchor and an input-method composition held apart from the value. It applies
// committed text, compositions and the input object's editing commands ("move.left",
// "select.end", "delete.backward", "commit.line", ...) and builds the display text with byte
// offsets for the scene. Knows nothing of drawing or windows; main thread only.
//
// Every position is a UTF-8 byte offset on a character boundary (the start of a character or the
// end of the text). Secure fields show U+2022 (three bytes) per character; multiline fields keep
// line breaks, single-line fields turn them into spaces. Every call accepts a null field and then
// changes nothing and answers 0 ("" for the value).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui_scene/engine_ui_text.h"  // EngineUiTextView, the editing view handed to the scene

struct QuorlTextfield;  // the value, composition and last display buffers (owned by the field)

// What quorl_textfield_view fills.
struct QuorlTextfieldView {
  const char *text;           // owned by the field; valid until its next view or its free
  EngineUiTextView view;      // offsets into text
};

constexpr size_t QUORL_TEXTFIELD_DEFAULT_CAPACITY = 4096;  // bytes of value when created with 0
// The bullet a secure field shows per character (U+2022).
constexpr char QUORL_TEXTFIELD_BULLET[] = "\xE2\x80\xA2";
constexpr size_t QUORL_TEXTFIELD_BULLET_SIZE = 3;

// A new empty field whose value holds at most capacity bytes (0: 4096), not secure, single-line,
// with no composition. Null when memory fails.
QuorlTextfield *quorl_textfield_create(size_t capacity);
// Frees the value, composition and display buffers and the field. Null is ignored.
void quorl_textfield_free(QuorlTextfield *field);

// Secure and multiline exclude each other: secure is set only while the field is single-line,
// and setting multiline clears secure.
void quorl_textfield_set_secure(QuorlTextfield *field, int flag);
int quorl_textfield_secure(const QuorlTextfield *field);
void quorl_textfield_set_multiline(QuorlTextfield *field, int flag);
int quorl_textfield_multiline(const QuorlTextfield *field);

// The value, NUL-terminated ("" for null); valid until the next edit.
const char *quorl_textfield_value(const QuorlTextfield *field);
// The caret's byte offset in the value.
size_t quorl_textfield_caret(const QuorlTextfield *field);
// 1 while a composition is held.
int quorl_textfield_composing(const QuorlTextfield *field);
// 1 when the selection is not empty. start and end (either may be null) get its low and high
// ends in the value (both the caret when empty, both 0 for a null field).
int quorl_textfield_selection(const QuorlTextfield *field, size_t *start, size_t *end);

// Replaces the value with text, puts caret and anchor at its end and drops any composition.
// 0 and nothing changed for a null text, a text longer than the capacity or not valid UTF-8.
int quorl_textfield_set(QuorlTextfield *field, const char *text);

// Inserts length bytes of final text at the caret, replacing the selection and ending any
// composition. Line breaks (CR LF, CR, LF) become one line feed in a multiline field, one space
// otherwise; text beyond the room left is cut at a character boundary. 1 when the value, the
// selection or the composition changed; 0 and nothing changed for a null text with a nonzero
// length or a text that is not valid UTF-8 (NUL included).
int quorl_textfield_commit(QuorlTextfield *field, const char *text, size_t length);

// Sets the composition to length bytes of marked text, replacing the selection; caret is a byte
// offset into it (negative, at or past its end, or inside a character: at its end). Length 0
// ends the composition. 1 when a composition was set or an existing one ended; 0 and nothing
// changed for a null text with a nonzero length, invalid UTF-8 or a failed allocation. The
// composition is cut at a character boundary to the room left once the selection is gone
// (capacity minus length); a caret past the cut is at its end, and a composition with no room
// left ends (1 when one was held or a selection went).
int quorl_textfield_compose(QuorlTextfield *field, const char *text, size_t length, int32_t caret);

// Applies a named editing command: "select.all"; "move.<d>" and "select.<d>" with d one of left,
// right, start, end, up, down (up and down are the host's in a multiline field);
// "delete.backward", "delete.forward"; "commit.line" and "insert.line" (a line feed, multiline
// only). 1 when the caret, the anchor or the length changed; 0 when nothing changed, the name is
// unknown, the command is refused, or a composition is held.
int quorl_textfield_command(QuorlTextfield *field, const char *name);

// Builds the display text (the value with the composition at the caret, or bullets) and its
// offsets into the field's display buffer and out. out is first reset to text "" and zero
// offsets and stays so for a null field, when memory fails, or when the display text would not
// fit int32 offsets.
void quorl_textfield_view(QuorlTextfield *field, QuorlTextfieldView *out);

// Puts caret and anchor at the value position shown at a display offset (negative offsets count
// as 0). 1 when the caret moved or a selection was dropped; 0 while composing.
int quorl_textfield_caret_at(QuorlTextfield *field, int32_t display_offset);
// Moves only the caret to the value position shown at a display offset, extending the
// selection. 1 when the caret moved; 0 while composing.
int quorl_textfield_select_to(QuorlTextfield *field, int32_t display_offset);
