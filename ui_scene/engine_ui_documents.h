// What the scene uses of the documents half: the resolver's state record and call, and the hook
// types the backend hands in. The resolver's own header is used when it is in the tree; until
// then the same declarations stand here so the scene builds on its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files/quorl_image.h"

struct YNKTextDesign;
struct QuorlParagraphRequest;

#if __has_include("documents/quorl_ui_resolve.h")
#include "documents/quorl_ui_resolve.h"
#else
typedef int (*QuorlTextRasterHook)(const char *text, const char *font_key,
                                   const YNKTextDesign *design, QuorlImage *out);
typedef uint64_t (*QuorlRevisionHook)(void);
struct QuorlUiState {
  int32_t component;  // -1: every component
  const char *state;  // null means "normal"
  double width;       // points; above 0 replaces the document's width
  double height;
};
char *quorl_ui_resolve(const char *document, size_t length, const QuorlUiState *state,
                       QuorlTextRasterHook raster, char *err);
#endif

typedef int (*QuorlImageLoadHook)(void *context, const char *name, QuorlImage *out);
typedef int (*QuorlParagraphHook)(void *context, const char *text, const char *font_key,
                                  const YNKTextDesign *design,
                                  const QuorlParagraphRequest *request, QuorlImage *out,
                                  double *origin_x, double *origin_y, char *err, double density);
