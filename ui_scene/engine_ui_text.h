// Document edits: a text component's text (with or without caret, composition and selection),
// template parameters, image sources, component sizes, a paragraph's scroll offset and a layout
// relation. Every edit is made on a parsed copy, printed, bounded to 1 MiB and resolved; only
// then does the instance's document change, so a refused edit leaves it exactly as it was.
#pragma once

#include <cstdint>

#include "ui_scene/engine_ui.h"

constexpr size_t ENGINE_UI_TEXT_MAX = 262144;  // bytes of one edited text
constexpr int ENGINE_UI_RESIZE_MAX = 256;      // components of one resize request
constexpr double ENGINE_UI_SIDE_MAX = 16384;   // points of a resized side

// The editing view of a text: byte offsets; a negative caret is no caret. A composing range
// counts only with a caret and start < end, a selection only with start < end.
struct EngineUiTextView {
  int32_t caret;
  int32_t composing_start, composing_end;
  int32_t selection_start, selection_end;
};

// One item of a resize request: a side above 0 replaces the component's, else it stays.
struct EngineUiResize {
  const char *name;
  double width, height;
};

// Each call answers 1 on success, 0 with a message ("unknown or released UI instance" for an
// unknown handle; the edit's refusal otherwise) and the instance unchanged.

// Sets a text component's text without caret; repeated unchanged texts cost one compare.
// A null name or text: 0 without a message.
int engine_ui_text(EngineUi *ui, EngineUiHandle handle, const char *name, const char *text,
                   char *err);
// The same with a caret and a composing range, no selection.
int engine_ui_edit(EngineUi *ui, EngineUiHandle handle, const char *name, const char *text,
                   int caret, int composing_start, int composing_end, char *err);
// The same with a whole view (null: no caret).
int engine_ui_edit_view(EngineUi *ui, EngineUiHandle handle, const char *name, const char *text,
                        const EngineUiTextView *view, char *err);
// Sets one string parameter of a template instance component.
int engine_ui_param(EngineUi *ui, EngineUiHandle handle, const char *name, const char *param,
                    const char *words, char *err);
// Sets a component's "src", or with null puts back the authored one.
int engine_ui_source(EngineUi *ui, EngineUiHandle handle, const char *name, const char *src,
                     char *err);
// Sets component widths and heights in one commit.
int engine_ui_resize(EngineUi *ui, EngineUiHandle handle, const EngineUiResize items[], int count,
                     char *err);
// Sets a scrolling paragraph's offset in points.
int engine_ui_scroll_text(EngineUi *ui, EngineUiHandle handle, const char *name, char *err,
                          double offset);
// Makes a component with an authored layout.below go below another component.
int engine_ui_anchor(EngineUi *ui, EngineUiHandle handle, const char *name, const char *other,
                     char *err);
// Sets the document's height to the bottom of its laid-out content, rounded up to a point.
int engine_ui_fit_height(EngineUi *ui, EngineUiHandle handle, char *err);
// Edits engine_ui_text had to make (remembered texts not counted); 0 for null.
uint64_t engine_ui_text_reads(const EngineUi *ui);
// Document resolutions that really ran (memo misses and uncached); 0 for null.
uint64_t engine_ui_resolves(const EngineUi *ui);
