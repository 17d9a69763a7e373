// System faces through fontconfig: a face by exact PostScript name (fontconfig substitutes
// silently, so its answer is checked), and the face for a text under one of the UI roles: the
// first of the role's sorted candidates whose character set covers the text. Each role's
// sorted list is made once and kept until ynk_font_system_release. Main thread only; the
// configuration is fontconfig's default one (FONTCONFIG_FILE decides it, read on first use).
#pragma once

#include <cstddef>

enum YNKFontRole {
  YNK_FONT_ROLE_UI = 0,       // "system-ui"
  YNK_FONT_ROLE_UI_BOLD = 1,  // "system-ui:weight=bold", the emphasized UI face
  YNK_FONT_ROLE_MONO = 2,     // "monospace"
};
constexpr int YNK_FONT_ROLE_COUNT = 3;

constexpr size_t YNK_FONT_FILE_MAX = 4096;  // bytes of a face's file path, NUL included

// Where one system face lives: its file and its index in that file.
struct YNKSystemFace {
  char file[YNK_FONT_FILE_MAX];
  int index;
};

// The fontconfig pattern text of a role ("system-ui", "system-ui:weight=bold", "monospace");
// null for a role outside the three.
const char *ynk_font_system_role_name(int role);

// The installed face whose PostScript name is exactly name. 0 when fontconfig knows no such
// face (its nearest substitute has another name) or name is null or empty.
int ynk_font_system_named(const char *name, YNKSystemFace *out);

// The face for text[0..length) (UTF-8; tab, LF and CR need no glyph) under role: 1 with the
// first candidate whose character set covers every character; 2 with the first candidate when
// none covers it all (callers re-check coverage); 0 for bad arguments, malformed UTF-8, or
// no candidates at all.
int ynk_font_system_for_text(int role, const char *text, size_t length, YNKSystemFace *out);

// The role's own face: its first candidate. 0 for a role outside the three or no candidates.
int ynk_font_system_role(int role, YNKSystemFace *out);

// Frees the kept candidate lists (they are made again on the next use).
void ynk_font_system_release(void);
