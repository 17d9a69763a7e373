// A scene backend that serves no documents and makes no pictures (picture draws succeed), for
// the package tests, fuzzers and benchmarks that run flows and scenes without a screen, and its
// variant serving documents from a folder. Callers set the slots they need (load, context,
// adopt, transforms) on the table it gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "text/ynk_text_raster.h"
#include "ui_scene/engine_ui.h"

namespace quiet {

inline char *no_document(void *, const char *, size_t *) { return nullptr; }
inline int no_raster(const char *, const char *, const YNKTextDesign *, QuorlImage *) { return 0; }
inline uint64_t no_adopt(void *, QuorlImage *) { return 0; }
inline void no_release(void *, uint64_t) {}
inline int no_draw(void *, uint64_t, const EngineUiPlacement *) { return 1; }

// load, text_raster, adopt, release and draw_picture set to the above; every other slot empty.
inline EngineUiBackend backend() {
  EngineUiBackend table = {};
  table.load = no_document;
  table.text_raster = no_raster;
  table.adopt = no_adopt;
  table.release = no_release;
  table.draw_picture = no_draw;
  return table;
}

// Serves the file name below the folder user (a std::filesystem::path) as a document.
inline char *read_file(void *user, const char *name, size_t *length) {
  std::ifstream in(*static_cast<const std::filesystem::path *>(user) / name, std::ios::binary);
  if (!in) return nullptr;
  std::stringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  char *bytes = static_cast<char *>(std::malloc(s.size() + 1));
  std::memcpy(bytes, s.data(), s.size() + 1);
  *length = s.size();
  return bytes;
}
// Takes a picture and frees it at once.
inline uint64_t take_picture(void *, QuorlImage *picture) {
  ynk_text_image_free(picture);
  return 1;
}

// The quiet backend serving documents from folder, which must outlive the scene; pictures are
// taken and dropped.
inline EngineUiBackend folder_backend(std::filesystem::path *folder) {
  EngineUiBackend table = backend();
  table.context = folder;
  table.load = read_file;
  table.adopt = take_picture;
  return table;
}

}  // namespace quiet
