// Shape and picture costs of the document renderer:
// - a set of 50 icon paths (24-unit viewBox) to coverage masks at density 2, against FreeType's
//   gray rasterizer filling the same flattened outlines even-odd;
// - the fill's worst case, 8192 full-height edges on 4096 rows, where the row buckets are dropped;
// - a long brush stroke at density 2;
// - the nine-slice of a 64 x 64 panel to 1920 x 1080, against pixman's nearest-neighbour scaling
//   of the same nine regions.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <pixman.h>

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "documents/quorl_ui_shapes_internal.h"

namespace {

// Fifty icon-like paths: stars, rings, rounded boxes, leaves and waves in a 24-unit box.
std::vector<std::string> icon_paths() {
  std::vector<std::string> out;
  char buf[512];
  for (int i = 0; i < 50; i++) {
    std::string p;
    double k = i * 0.37;
    switch (i % 5) {
      case 0: {  // star of 5..9 points
        int n = 5 + i % 5;
        for (int j = 0; j < 2 * n; j++) {
          double r = j % 2 ? 4.5 : 11, a = j * M_PI / n + k;
          snprintf(buf, sizeof buf, "%c%.3f %.3f ", j ? 'L' : 'M', 12 + r * cos(a), 12 + r * sin(a));
          p += buf;
        }
        p += "Z";
        break;
      }
      case 1:  // ring: two circles of arcs
        snprintf(buf, sizeof buf,
                 "M2 12 A10 10 0 0 1 22 12 A10 10 0 0 1 2 12 Z M%.3f 12 A%.3f %.3f 0 0 1 %.3f 12 A%.3f %.3f 0 0 1 %.3f 12 Z",
                 12 - 5 - k / 10, 5 + k / 10, 5 + k / 10, 12 + 5 + k / 10, 5 + k / 10, 5 + k / 10, 12 - 5 - k / 10);
        p = buf;
        break;
      case 2:  // rounded box with a hole
        snprintf(buf, sizeof buf,
                 "M6 2 H18 Q22 2 22 6 V18 Q22 22 18 22 H6 Q2 22 2 18 V6 Q2 2 6 2 Z M8 8 L16 8 L16 %.3f L8 16 Z", 12 + k / 5);
        p = buf;
        break;
      case 3:  // leaf of cubics
        snprintf(buf, sizeof buf, "M3 21 C3 %.3f 10 3 21 3 C21 14 14 21 3 21 Z", 8 + k);
        p = buf;
        break;
      default:  // wave band
        p = "M1 10";
        for (int j = 0; j < 4; j++) {
          snprintf(buf, sizeof buf, " Q%.3f %.3f %.3f 10", 1 + j * 5.5 + 2.75, j % 2 ? 6 - k / 10 : 14 + k / 10, 1 + (j + 1) * 5.5);
          p += buf;
        }
        p += " L23 16 L1 16 Z";
    }
    out.push_back(p);
  }
  return out;
}

const double kIconBox[4] = {0, 0, 24, 24};

void BM_SvgIcons(benchmark::State &state) {
  std::vector<std::string> paths = icon_paths();
  std::vector<uint8_t> mask(48 * 48);
  for (auto _ : state) {
    for (const std::string &p : paths) {
      const char *why;
      if (!qu_svg_mask_why(p.c_str(), kIconBox, 48, 48, mask.data(), &why)) state.SkipWithError(why);
      benchmark::DoNotOptimize(mask.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_SvgIcons)->Unit(benchmark::kMicrosecond);

// The peer: the same flattened contours (edges chained into closed polygons) filled by
// FreeType's gray rasterizer with the even-odd rule. Flattening is done once, outside the loop.
void BM_SvgIconsFreeTypePeer(benchmark::State &state) {
  FT_Library lib;
  if (FT_Init_FreeType(&lib)) {
    state.SkipWithError("no FreeType");
    return;
  }
  std::vector<std::string> paths = icon_paths();
  std::vector<std::vector<FT_Vector>> points(paths.size());
  std::vector<std::vector<short>> ends(paths.size());
  std::vector<QuEdge> edges(QU_PATH_EDGES);
  const QuPathRules rules = {0, 1e7, 0};
  for (size_t i = 0; i < paths.size(); i++) {
    int count = 0;
    const char *why;
    qu_path_edges(paths[i].c_str(), kIconBox, 2, 2, &rules, edges.data(), &count, &why);
    for (int e = 0; e < count; e++) {
      // A new contour begins where an edge does not start at the previous edge's end.
      if (e > 0 && (edges[e].x0 != edges[e - 1].x1 || edges[e].y0 != edges[e - 1].y1))
        ends[i].push_back((short)(points[i].size() - 1));
      points[i].push_back({(FT_Pos)std::lround(edges[e].x0 * 64), (FT_Pos)std::lround((48 - edges[e].y0) * 64)});
    }
    ends[i].push_back((short)(points[i].size() - 1));
  }
  std::vector<uint8_t> pixels(48 * 48);
  for (auto _ : state) {
    for (size_t i = 0; i < paths.size(); i++) {
      std::vector<char> tags(points[i].size(), FT_CURVE_TAG_ON);
      FT_Outline outline = {};
      outline.n_points = (short)points[i].size();
      outline.n_contours = (short)ends[i].size();
      outline.points = points[i].data();
      outline.tags = tags.data();
      outline.contours = ends[i].data();
      outline.flags = FT_OUTLINE_EVEN_ODD_FILL;
      FT_Bitmap bm = {};
      bm.rows = 48;
      bm.width = 48;
      bm.pitch = 48;
      bm.buffer = pixels.data();
      bm.num_grays = 256;
      bm.pixel_mode = FT_PIXEL_MODE_GRAY;
      std::fill(pixels.begin(), pixels.end(), 0);
      FT_Outline_Get_Bitmap(lib, &outline, &bm);
      benchmark::DoNotOptimize(pixels.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * 50);
  FT_Done_FreeType(lib);
}
BENCHMARK(BM_SvgIconsFreeTypePeer)->Unit(benchmark::kMicrosecond);

// 8192 edges that each span all 4096 rows: 8192 x 4096 bucket entries, far above 256 x 4096,
// so every sample line tests every edge.
void BM_SvgBucketDrop(benchmark::State &state) {
  std::string p = "M0 0";
  char buf[64];
  for (int i = 1; i < 8191; i++) {
    snprintf(buf, sizeof buf, " L%.4f %d", i * 4096.0 / 8191, i % 2 ? 4096 : 0);
    p += buf;
  }
  p += " L4096 4096 Z";
  std::vector<uint8_t> mask(4096 * 4096);
  const double box[4] = {0, 0, 4096, 4096};
  for (auto _ : state) {
    const char *why;
    if (!qu_svg_mask_why(p.c_str(), box, 4096, 4096, mask.data(), &why)) state.SkipWithError(why);
    benchmark::DoNotOptimize(mask.data());
  }
}
BENCHMARK(BM_SvgBucketDrop)->Unit(benchmark::kMillisecond);

// A 600-unit wave stroked at density 2 into 1200 x 240 pixels: about 1,900 soft dabs with
// jitter, grain and a width wobble.
void BM_BrushLongStroke(benchmark::State &state) {
  std::string d = "M5 60";
  char buf[96];
  for (int i = 0; i < 24; i++) {
    snprintf(buf, sizeof buf, " C%d %d %d %d %d 60", 5 + i * 25 + 8, i % 2 ? 10 : 110, 5 + i * 25 + 17, i % 2 ? 10 : 110, 5 + (i + 1) * 25);
    d += buf;
  }
  std::string text = "{\"d\":\"" + d +
                     "\",\"viewBox\":[0,0,610,120],\"brush\":{\"width\":6,\"widthEnd\":2,\"jitter\":0.3,\"grain\":0.5,"
                     "\"widthVariation\":0.3,\"smoothRadius\":0.5}}";
  cJSON *component = cJSON_Parse(text.c_str());
  std::vector<uint8_t> mask(1220 * 240);
  for (auto _ : state) {
    std::fill(mask.begin(), mask.end(), 0);
    const char *why;
    if (!qu_brush_mask_at(component, 1220, 240, mask.data(), &why, 2)) state.SkipWithError("stroke refused");
    benchmark::DoNotOptimize(mask.data());
  }
  cJSON_Delete(component);
}
BENCHMARK(BM_BrushLongStroke)->Unit(benchmark::kMillisecond);

struct Panel {
  std::vector<uint8_t> bytes;
  QuorlImage img;
  Panel() : bytes(64 * 64 * 4) {
    for (uint32_t i = 0; i < 64 * 64; i++) {
      uint8_t a = (uint8_t)(200 + i % 56);
      bytes[4 * i] = (uint8_t)(i % a);
      bytes[4 * i + 1] = (uint8_t)(i / 64 % a);
      bytes[4 * i + 2] = 30;
      bytes[4 * i + 3] = a;
    }
    img = {bytes.data(), 64, 64, 256};
  }
};

void BM_NineSlice1080p(benchmark::State &state) {
  Panel panel;
  cJSON *slice = cJSON_Parse("{\"left\":16,\"top\":16,\"right\":16,\"bottom\":16}");
  char msg[256];
  for (auto _ : state) {
    QuorlImage out = {nullptr, 0, 0, 0};
    if (!qu_nine_slice(&panel.img, slice, 1920, 1080, &out, msg, 2)) state.SkipWithError(msg);
    benchmark::DoNotOptimize(out.pixels);
    ynk_text_image_free(&out);
  }
  cJSON_Delete(slice);
}
BENCHMARK(BM_NineSlice1080p)->Unit(benchmark::kMillisecond);

// The peer: pixman scales each of the nine regions with a nearest filter into a new picture.
void BM_NineSlice1080pPixmanPeer(benchmark::State &state) {
  Panel panel;
  pixman_image_t *src = pixman_image_create_bits(PIXMAN_a8b8g8r8, 64, 64, reinterpret_cast<uint32_t *>(panel.bytes.data()), 256);
  const int sx[4] = {0, 16, 48, 64}, dx[4] = {0, 32, 1888, 1920}, dy[4] = {0, 32, 1048, 1080};
  for (auto _ : state) {
    uint32_t *bits = static_cast<uint32_t *>(malloc(1920 * 1080 * 4));
    pixman_image_t *dst = pixman_image_create_bits(PIXMAN_a8b8g8r8, 1920, 1080, bits, 1920 * 4);
    pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
    for (int r = 0; r < 3; r++)
      for (int c = 0; c < 3; c++) {
        int dw = dx[c + 1] - dx[c], dh = dy[r + 1] - dy[r], sw = sx[c + 1] - sx[c], sh = sx[r + 1] - sx[r];
        pixman_transform_t t;
        pixman_transform_init_scale(&t, pixman_double_to_fixed((double)sw / dw), pixman_double_to_fixed((double)sh / dh));
        pixman_transform_translate(nullptr, &t, pixman_int_to_fixed(sx[c]), pixman_int_to_fixed(sx[r]));
        pixman_image_set_transform(src, &t);
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, dx[c], dy[r], dw, dh);
      }
    benchmark::DoNotOptimize(bits);
    pixman_image_unref(dst);
    free(bits);
  }
  pixman_image_unref(src);
}
BENCHMARK(BM_NineSlice1080pPixmanPeer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
