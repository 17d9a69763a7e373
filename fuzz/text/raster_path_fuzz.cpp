// Fuzz target: arbitrary path element streams filled, stroked and clipped into a 64 x 64 RGBA
// picture under a transform, a line width and a shadow taken from the first bytes. It must
// never crash, leak or run long; a refused path must say why, a drawn one must say nothing.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "text/quorl_raster.h"

namespace {

// Once the input runs out, byte() answers 0 and leaves p alone, so an element cut short still gets
// all its operands and no caller needs a length check.
struct Reader {
  const uint8_t *p;
  size_t n;
  uint8_t byte() {
    if (n == 0) return 0;
    n--;
    return *p++;
  }
  // Mostly small coordinates (1/16 pixel steps around the picture); a raw double when asked.
  double coord(bool raw) {
    if (raw) {
      double v = 0;
      uint8_t b[8];
      for (uint8_t &c : b) c = byte();
      std::memcpy(&v, b, 8);
      return v;
    }
    // Two bytes make a signed value, so these coordinates run from -2048 to 2047.9375; a value of
    // 24 becomes 1.5.
    int16_t v = (int16_t)(byte() | byte() << 8);
    return v / 16.0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Reader in{data, size};
  static const double widths[] = {0, 0.5, 1, 2, 3.5, 8, 40, -1};
  static const double scales[] = {1, 2, 0.25, -1, 0, 1e-6, 37.5, 4};
  // The header bytes are reused: look gives the line width (bits 0-2), the x scale (bits 3-5) and
  // the shadow switch (bit 6); turn gives the angle and, in its top three bits, the y scale.
  uint8_t mode = in.byte(), look = in.byte(), turn = in.byte();
  QuorlImage image{static_cast<uint8_t *>(std::calloc(64 * 64, 4)), 64, 64, 256};
  QuorlRaster *r = quorl_raster_create(&image, QUORL_RASTER_RGBA, nullptr);
  if (!r) std::abort();
  quorl_raster_set_line_width(r, widths[look & 7]);
  quorl_raster_translate(r, 32, 32);
  quorl_raster_rotate(r, turn * 0.0245);
  quorl_raster_scale(r, scales[(look >> 3) & 7], scales[(turn >> 5) & 7]);
  quorl_raster_set_fill(r, {0.2, 0.4, 0.9, 0.7});
  quorl_raster_set_stroke(r, {0.9, 0.1, 0.1, 1});
  // The first number runs from -8 to 7 and the third is 0, 1.5, 3 or 4.5: mode 0x9C gives 1 and
  // 4.5.
  if (look & 0x40) quorl_raster_set_shadow(r, (mode >> 4) - 8, 3, (mode >> 2) & 3 ? ((mode >> 2) & 3) * 1.5 : 0, {0, 0, 0, 0.6});
  QuorlPath path{};
  for (int i = 0; i < 4096 && in.n > 0; i++) {
    uint8_t op = in.byte();
    bool raw = (op & 0x80) != 0;
    switch (op & 7) {
      case 0: {
        // Read into locals first, because C++ leaves the order of argument evaluation open; this
        // way x takes the earlier bytes.
        double x = in.coord(raw), y = in.coord(raw);
        quorl_raster_path_move_to(&path, x, y);
        break;
      }
      case 1:
      case 5: {
        double x = in.coord(raw), y = in.coord(raw);
        quorl_raster_path_line_to(&path, x, y);
        break;
      }
      case 2: {
        double c[4];
        for (double &v : c) v = in.coord(raw);
        quorl_raster_path_quad_to(&path, c[0], c[1], c[2], c[3]);
        break;
      }
      case 3: {
        double c[6];
        for (double &v : c) v = in.coord(raw);
        quorl_raster_path_cubic_to(&path, c[0], c[1], c[2], c[3], c[4], c[5]);
        break;
      }
      case 4: quorl_raster_path_close(&path); break;
      case 6: {
        double c[6];
        for (double &v : c) v = in.coord(raw);
        quorl_raster_path_add_rounded_rect(&path, c[0], c[1], c[2], c[3], c[4], c[5]);
        break;
      }
      default: break;
    }
  }
  char err[256];
  err[0] = '\0';
  QuorlRect box;
  quorl_raster_path_bounds(&path, &box);
  int ok = quorl_raster_path_ok(&path, nullptr);
  if (mode & 1) {
    if (!quorl_raster_save(r, err)) std::abort();
    if (!quorl_raster_clip(r, &path, err) && ok && std::strcmp(err, "path coordinate out of range") != 0) std::abort();
  }
  // A refused clip may have left its reason here, and the check after the draw treats any text
  // beside a success as a failure.
  err[0] = '\0';
  // The result is 1, 2 or 3: mode 0x0B gives 1 + 5 % 3 = 3.
  QuorlRasterDraw how = (QuorlRasterDraw)(1 + (mode >> 1) % 3);
  int drawn = quorl_raster_draw_path(r, &path, how, err);
  if (drawn ? err[0] != '\0' : (err[0] == '\0' || std::memchr(err, 0, sizeof err) == nullptr)) std::abort();
  // A path that passed quorl_raster_path_ok may still be refused here, but only with the range
  // message.
  if (ok && !drawn && std::strcmp(err, "path coordinate out of range") != 0) std::abort();
  const QuorlRasterStop stops[] = {{0, {1, 1, 0, 1}}, {1, {0, 1, 1, 0.5}}};
  quorl_raster_linear_gradient(r, stops, 2, box.x, box.y, box.x + box.width, box.y + box.height, mode >> 6, err);
  quorl_raster_path_free(&path);
  quorl_raster_destroy(r);
  std::free(image.pixels);
  return 0;
}
