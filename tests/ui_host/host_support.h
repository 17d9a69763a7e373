// The UI host tests' harness: a host over the CPU painter drawing into an offscreen target, a
// recording painter that forwards to the CPU painter (so pixels stay real) and can claim that
// its targets are stored bottom up, small document builders, showing a document and serving one
// from a temporary asset folder.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/paint/quorl_paint.h"
#include "ui_host/engine_ui_host.h"
#include "ui_host/engine_ui_host_internal.h"

// One recorded painter call.
struct PaintCall {
  std::string op;  // "blend", "clip", "effect", "draw", "fill", "begin", "end", "clear", ...
  uint32_t id = 0;          // texture or target
  uint32_t args[4] = {};    // blend factors
  int32_t rect[4] = {};     // clip or fill rectangle
  int on = 0;               // clip on
  QuorlPaintEffect effect = {};
  std::vector<float> vertices;
  uint32_t kind = 0;        // vertex kind of a draw
};

// A painter whose every call is recorded, then done by a CPU painter inside it.
struct RecordingPaint {
  QuorlPaint base;     // first: the table
  QuorlPaint *inner;   // the CPU painter
  int v_down = 1;      // what target_v_down answers
  int refuse_begin = 0;       // begin answers 0 while set
  int refuse_targets = 0;     // target_create answers 0 while set
  std::vector<PaintCall> calls;
  std::set<uint32_t> live;    // textures and targets made and not destroyed
  std::vector<uint32_t> made; // every texture id made, in order
  int destroyed = 0;
};

// A new recording painter over a new RGBA CPU painter; free with recording_paint_free.
RecordingPaint *recording_paint_create();
void recording_paint_free(RecordingPaint *paint);
// The calls of one op, in order.
std::vector<PaintCall> calls_of(const RecordingPaint *paint, const std::string &op);

// A host over a painter, its own asset store and an offscreen target of width x height.
struct HostRig {
  QuorlPaint *paint = nullptr;     // the painter the host uses
  RecordingPaint *recorder = nullptr;  // when the painter is a recorder
  struct QuorlAssets *assets = nullptr;
  uint32_t target = 0;
  int width = 0, height = 0;
  EngineUiHost *host = nullptr;
  EngineUiRasterCache *cache = nullptr;
};

// Makes the rig; recorded = 1 puts a recording painter in front of the CPU painter; with_cache
// hands the host a raster cache. config_edit (may be null) changes the configuration first.
void rig_make(HostRig *rig, int width, int height, int recorded, int with_cache,
              void (*config_edit)(EngineUiHostConfig *config, void *user) = nullptr,
              void *user = nullptr);
void rig_free(HostRig *rig);
// The target's pixels, RGBA rows from the top.
std::vector<uint8_t> rig_pixels(const HostRig *rig);
// The pixel at x, y (from the top left) as 0xRRGGBBAA.
uint32_t pixel_at(const std::vector<uint8_t> &pixels, int width, int x, int y);

// Loads doc into a new instance of the host and places it at x, y, failing the test (with err)
// when either refuses.
EngineUiHandle host_show(EngineUiHost *host, const std::string &doc, double x, double y,
                         char *err);

// A folder under /tmp serving one document to a rig's assets; the file and the folder are
// removed with it.
struct AssetFolder {
  std::string folder;  // empty until made
  std::string path;    // the document's file
  AssetFolder() = default;
  ~AssetFolder();
  AssetFolder(const AssetFolder &) = delete;
  AssetFolder &operator=(const AssetFolder &) = delete;
};
// Makes a fresh folder holding doc as the file name and adds it as an asset root of the rig; a
// step that fails fails the test.
void asset_folder_make(AssetFolder *out, HostRig *rig, const char *name, const std::string &doc);

// {"version":1,"width":W,"height":H,"components":[...]}
std::string doc_of(const std::string &components, int width, int height);
// A plain rectangle panel of one colour (RGBA 0..1).
std::string panel(const char *name, int x, int y, int w, int h, const char *colour,
                  const std::string &more = "");
// A text component: its lines come out as opaque white boxes 4 pixels a byte wide, 8 high.
std::string text_box(const char *name, int x, int y, const char *text);
// A solid premultiplied RGBA picture of w x h (malloc'd pixels).
QuorlImage solid_picture(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
// A line raster and paragraph hook drawing blank (transparent) pictures, so that text components
// draw and catch the pointer: lines 8 points per byte and 16 tall, paragraphs the size of their
// box at the density with origin 0, 0; at least 1 x 1.
int blank_line(const char *text, const char *font, const YNKTextDesign *design, QuorlImage *out);
int blank_paragraph(void *user, const char *text, const char *font, const YNKTextDesign *design,
                    const QuorlParagraphRequest *request, QuorlImage *out, double *origin_x,
                    double *origin_y, char *err, double density);

// Runs fn as the frame's draw callback: the rig's host draws what fn appends.
struct DrawScript {
  void (*fn)(EngineUiHost *host, void *user) = nullptr;
  void *user = nullptr;
  int answer = 1;         // what the callback answers
  const char *message = "";  // written to the frame's buffer
  int calls = 0;
};
// A configuration edit that installs script (a DrawScript) as the draw callback.
void use_script(EngineUiHostConfig *config, void *script);
// The scene's backend table as the host filled it.
const EngineUiBackend *backend_of(const EngineUiHost *host);
// Replaces the rig's target with one of width x height, which the host then draws into.
void rig_retarget(HostRig *rig, int width, int height);
