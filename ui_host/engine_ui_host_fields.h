// Host fields and areas: text components of scene instances made editable. Each field binds one
// instance and one text component to a text field model; the host shows the model's text, caret,
// composition and selection through the scene's edit view, a placeholder at half ink while the
// field is empty and unfocused, the instance's "focused" state while it has the keys, and keeps an
// area's caret in view. Keys arrive only through the window's input object and the sink made
// here. At most 32 fields; main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/quorl_input.h"
#include "ui_scene/engine_ui.h"

struct EngineUiHost;

constexpr size_t ENGINE_UI_HOST_FIELD_CAPACITY = 4096;   // bytes of a field's value
constexpr size_t ENGINE_UI_HOST_AREA_CAPACITY = 16384;   // bytes of an area's value by default

// Makes (or remakes, keeping its value and capacity) a single-line field over the instance's
// text component, secure when asked. 0 with "a field needs a text component name", "field
// capacity", "out of memory" or the scene's message when the component takes no text.
int engine_ui_host_field(EngineUiHost *host, EngineUiHandle instance, const char *component,
                         const char *placeholder, int secure, char *err);
// The same for an area of capacity bytes (0: 16384), never secure; breaks makes "commit.line"
// insert a line break instead of going to the command callback.
int engine_ui_host_area(EngineUiHost *host, EngineUiHandle instance, const char *component,
                        const char *placeholder, size_t capacity, int breaks, char *err);
// The field's value; null when the instance has no field.
const char *engine_ui_host_value(EngineUiHost *host, EngineUiHandle instance);
// Replaces the value (no changed callback): 1, or 0 for no field, text that is not UTF-8 or too
// long for the field.
int engine_ui_host_set_value(EngineUiHost *host, EngineUiHandle instance, const char *text);
// The caret's byte offset, -1 when the instance has no field.
int32_t engine_ui_host_caret(EngineUiHost *host, EngineUiHandle instance);
// A malloc'd copy of the selected text; null for no field, a secure or composing field, an empty
// selection or no memory.
char *engine_ui_host_selected_text(EngineUiHost *host, EngineUiHandle instance);
// Pastes text into the focused field as a commit: 1 when it changed the field.
int engine_ui_host_paste(EngineUiHost *host, const char *text);
// Gives the keys to the instance's field (0 or an instance without a field: to none).
void engine_ui_host_focus(EngineUiHost *host, EngineUiHandle instance);
// The instance whose field has the keys; 0 when none or for null.
EngineUiHandle engine_ui_host_focused(const EngineUiHost *host);
// The sink the window's input object edits the focused field through (user = host).
QuorlInputSink engine_ui_host_input_sink(EngineUiHost *host);
// Keeps the window's input object (not owned) and tells it the focused field.
void engine_ui_host_set_input(EngineUiHost *host, QuorlInput *input);
// Frees the fields whose instances are gone (dropping the keys and a drag of them).
void engine_ui_host_prune_fields(EngineUiHost *host);
