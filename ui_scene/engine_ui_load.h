// Loading UI documents into scene instances: reading through the backend with the scene's
// asset folder, the document bounds, a themes file beside the document, the scene palette, the
// resolve check and the document memo that lets a repeated load skip all of it. Also the
// memoised resolution of an instance and the scene's locale attachment.
#pragma once

#include "ui_scene/engine_ui.h"

// Loads the named asset into a new instance. 0 with a message on failure ("no asset" for a null
// scene or name, "UI instance capacity", the read, bounds, themes or resolver message).
EngineUiHandle engine_ui_load(EngineUi *ui, const char *name, char *err);
// The same with the document text given; the name serves for messages and the instance's name.
// A null scene, name or text gives "no document".
EngineUiHandle engine_ui_load_text(EngineUi *ui, const char *name, const char *text, char *err);
// The instance's document resolved at its state and size (malloc'd, the caller frees it); null
// for an unknown handle or a document that does not resolve.
char *engine_ui_resolved(EngineUi *ui, EngineUiHandle handle);
// The attached locale (not owned); null for none.
EngineLocale *engine_ui_locale(const EngineUi *ui);
// Attaches a locale or none; text keys are applied again at each instance's next draw.
void engine_ui_set_locale(EngineUi *ui, EngineLocale *locale);
