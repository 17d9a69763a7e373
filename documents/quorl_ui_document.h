// The UI document format: the reading rules of a document text, the table of known component
// keys, and the checks of a plain document in the renderer's order with the renderer's messages.
// Checks that rest on other readers (scroll designs, text-art designs, paragraph settings, SVG and
// clip paths, brush strokes, spectral fields, progress bars) are made through QuorlUiCheckHooks;
// a null hook leaves that check to the caller, which makes it when it draws the component.
#pragma once

#include <cstddef>

struct cJSON;

constexpr size_t QUORL_UI_DOCUMENT_MAX = 1048576;     // bytes of a document text
constexpr size_t QUORL_UI_COMPONENT_KEY_COUNT = 59;   // entries of quorl_ui_component_keys
constexpr size_t QUORL_UI_TEXT_MAX = 1024;            // one-line and non-scrolling text bytes
constexpr size_t QUORL_UI_SCROLL_TEXT_MAX = 16384;    // text bytes of a scrolling paragraph
constexpr double QUORL_UI_OVERHANG = 0.5;             // points a box may lie past its document

// The component keys the format knows, in their table order. A key outside it is never refused.
extern const char *const quorl_ui_component_keys[QUORL_UI_COMPONENT_KEY_COUNT];

// 1 when key is one of quorl_ui_component_keys (case-sensitive); 0 otherwise or for null.
int quorl_ui_component_key_known(const char *key);

// Checks that rest on other readers. Each returns 1 when the value is acceptable; on 0 it may
// write its reason into err (256 bytes), else "invalid or cannot render" stands. Every slot may
// be null, and context is handed to each.
struct QuorlUiCheckHooks {
  void *context;
  // The document's "scroll" member; 0 refuses the document with "Invalid scroll design".
  int (*scroll)(void *context, const cJSON *scroll);
  // A component's "style" member: a text-art design; the design parser's message.
  int (*design)(void *context, const cJSON *style, char *err);
  // A text component's "paragraph" object with its editing keys and "runs", for the text.
  int (*paragraph)(void *context, const cJSON *component, char *err);
  // An svgPath's "d" (a string) in its "viewBox" (an array of four numbers).
  int (*svg_path)(void *context, const cJSON *component, char *err);
  // An svgPath's "clipPath" (a string). A reason beginning with "a path is" is replaced by the
  // clipPath sentence.
  int (*clip_path)(void *context, const cJSON *component, char *err);
  // A brush's stroke: "d", "brush" and "viewBox" (an array of four numbers).
  int (*brush)(void *context, const cJSON *component, char *err);
  // A spectralField component's own keys.
  int (*spectral_field)(void *context, const cJSON *component, char *err);
  // A progressBar component's own keys, in a document of width by height points.
  int (*progress_bar)(void *context, const cJSON *component, double width, double height,
                      char *err);
};

// Reads a document text: 1..1 MiB, no NUL within length, one JSON value with only whitespace
// after it. Null when refused or out of memory; freed with cJSON_Delete.
cJSON *quorl_ui_document_read(const char *text, size_t length);

// Checks the host keys of every top-level component and every component of a group's document,
// deciding on the parsed keys (a key written with escapes is still the key). text is the raw
// document, used only to skip the walk when no key can be there. 1, or 0 with
// "component %d%s%s%s: %s" in err (the top-level index, " (name)" when named, the refusal).
int quorl_ui_document_host_keys(const cJSON *root, const char *text, size_t length, char *err);

// The head: "version" 1, "width" and "height" finite and at least 1, "components" an array.
// 1 with the size in *width and *height (either may be null); 0 otherwise, nothing written.
int quorl_ui_document_head(const cJSON *root, double *width, double *height);

// The rules of one component of a document of width by height points, in order: its box, its
// rotation, flags, blend and fit, then its type's own keys (a group's nested document is checked
// in full by quorl_ui_document_check). 1, or 0 with the bare reason in err (not yet wrapped).
int quorl_ui_component_check(const cJSON *component, double width, double height,
                             const QuorlUiCheckHooks *hooks, char *err);

// Wraps a component's reason as "Component %d (%s): %s" (its "name" or "unnamed"), cut at a
// character boundary with "..." when longer than 255 bytes. reason may be err itself. Returns 0.
int quorl_ui_component_message(char *err, int index, const cJSON *component, const char *reason);

// The whole check of a plain document in order: reading ("Invalid UI document"), the scroll
// design ("Invalid scroll design"), host keys, the head ("Invalid UI document"), then each
// component ("Component %d (%s): %s"). 1 with err cleared, else 0 with the first refusal.
int quorl_ui_document_check(const char *text, size_t length, const QuorlUiCheckHooks *hooks,
                            char *err);
