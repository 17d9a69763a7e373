// The document and locale ui.* host functions of a scene: fills with palette tokens, lit
// segments of a segmented control, laid-out boxes of named components, rows built from a
// prototype out of a per-scene pending list, template parameters, scene-wide palette tokens and
// translation keys. Each record carries the scene as its user data and no argument domains: the
// callbacks test every bound at run time. Main thread only.
#pragma once

#include "ui_scene/engine_ui.h"

struct QuorlHostFunction;

constexpr int ENGINE_UI_DOCUMENT_FUNCTIONS = 8;  // ui.fill .. ui.palette
constexpr int ENGINE_UI_LOCALE_FUNCTIONS = 1;    // ui.key

// Writes the eight document records (ui.fill, ui.choose, ui.box, ui.row, ui.row_field, ui.rows,
// ui.param, ui.palette) into out[0..8) and returns 8; 0 and nothing written when either is null.
int engine_ui_document_functions(EngineUi *ui, QuorlHostFunction *out);
// Writes ui.key into out[0] and returns 1 when the scene has a locale; 0 when it has none or
// either argument is null.
int engine_ui_locale_functions(EngineUi *ui, QuorlHostFunction *out);
// Lights the segment chosen of the segmented control group (components group.<x>, with or
// without a group.<x>.label) in the document's "choose" colours and puts the other segments back
// to their authored look. 1 when some segment took part; 0 with "E_UI_HANDLE: ..." for an unknown
// instance or no group, "E_UI_CHOOSE: ... no palette colour ..." (nothing changed) when a colour
// is missing from the palette, or "E_UI_CHOOSE: ... has no segments ..." when none exists.
int engine_ui_choose(EngineUi *ui, EngineUiHandle handle, const char *group, const char *chosen,
                     char *err);
