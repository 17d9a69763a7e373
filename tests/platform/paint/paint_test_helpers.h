// Small helpers for the painter tests: painters, effects that map pixels, quads as the UI host
// builds them, whole-target reads and their byte comparison.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/paint/quorl_paint.h"
#include "platform/paint/quorl_paint_cpu_internal.h"

// An effect mapping pass pixels (bottom-left origin) to clip space, tint (1, 1, 1, 1).
inline QuorlPaintEffect pixel_effect(int w, int h) {
  QuorlPaintEffect e;
  std::memset(&e, 0, sizeof e);
  e.view[0] = 2.0f / static_cast<float>(w);
  e.view[1] = 2.0f / static_cast<float>(h);
  e.view[2] = -1.0f;
  e.view[3] = -1.0f;
  for (float &t : e.tint) t = 1.0f;
  return e;
}

// Six sprite vertices over [x0, x1] x [y0, y1] (bottom-left pixels), uv (u0, v0) at the top
// left and (u1, v1) at the bottom right, in the UI host's triangle order.
inline std::vector<float> quad(float x0, float y0, float x1, float y1, float u0 = 0, float v0 = 0,
                               float u1 = 1, float v1 = 1) {
  const float c[4][4] = {{x0, y1, u0, v0}, {x1, y1, u1, v0}, {x1, y0, u1, v1}, {x0, y0, u0, v1}};
  const int order[6] = {3, 2, 1, 3, 1, 0};
  std::vector<float> out;
  for (int i : order) out.insert(out.end(), c[i], c[i] + 4);
  return out;
}

// The same quad as coloured vertices with one colour per corner (top left, top right, bottom
// right, bottom left).
inline std::vector<float> colored_quad(float x0, float y0, float x1, float y1, const float col[4][4]) {
  const float c[4][4] = {{x0, y1, 0, 0}, {x1, y1, 1, 0}, {x1, y0, 1, 1}, {x0, y0, 0, 1}};
  const int order[6] = {3, 2, 1, 3, 1, 0};
  std::vector<float> out;
  for (int i : order) {
    out.insert(out.end(), c[i], c[i] + 4);
    out.insert(out.end(), col[i], col[i] + 4);
  }
  return out;
}

inline void draw_sprites(QuorlPaint *p, uint32_t texture, const std::vector<float> &v) {
  p->api->draw(p, texture, QUORL_PAINT_VERTEX_SPRITE, v.data(), static_cast<uint32_t>(v.size() / 4));
}

inline void draw_colored(QuorlPaint *p, uint32_t texture, const std::vector<float> &v) {
  p->api->draw(p, texture, QUORL_PAINT_VERTEX_COLORED, v.data(), static_cast<uint32_t>(v.size() / 8));
}

// The whole target, RGBA order.
inline std::vector<uint8_t> read_all(QuorlPaint *p, uint32_t target, int w, int h, int bgra = 0) {
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4, 0xEE);
  if (!p->api->read(p, target, 0, 0, w, h, 0, bgra, out.data())) out.clear();
  return out;
}

// Success when got holds want's bytes (got is at least as long); otherwise the first pixel and
// channel where they differ.
inline ::testing::AssertionResult same_bytes(const std::vector<uint8_t> &want,
                                             const std::vector<uint8_t> &got) {
  size_t first = 0;
  while (first < want.size() && want[first] == got[first]) first++;
  if (first == want.size()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "first difference at pixel " << first / 4 << " channel " << first % 4;
}

// One pixel of a read, by column and row from the top.
inline const uint8_t *px_at(const std::vector<uint8_t> &img, int w, int x, int y) {
  return img.data() + (static_cast<size_t>(y) * w + x) * 4;
}

// A texture of one colour.
inline uint32_t solid_texture(QuorlPaint *p, int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
    px[i + 3] = a;
  }
  return p->api->texture_create(p, w, h, 0, px.data());
}
