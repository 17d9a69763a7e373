// Image decoding, measuring and cover resampling. Each format's header is read first and its
// pixel count checked against QUORL_IMAGE_MAX_PIXELS (libjpeg's memory is held to the same bound);
// then the picture is decoded (JPEG at the subsample factor, WebP straight to the reduced size),
// premultiplied, box-reduced row by row to the reduced size, and turned upright by its EXIF
// orientation (JPEG and WebP).
//
// Sections: EXIF orientation; byte sources and format sniffing; row reducer and orientation;
// JPEG; WebP; PNG; GIF and BMP (stb_image); decode; asset hook; measure; cover.
#include "platform/files/quorl_image_decode.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>  // needs size_t and FILE declared first
#include <jerror.h>   // the message codes of its errors and warnings
#include <webp/decode.h>

#include "common/quorl_checked.h"
#include "common/quorl_message.h"
#include "platform/files/quorl_assets.h"
#include "platform/files/quorl_image_decode_internal.h"
#include "platform/files/quorl_png.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_FAILURE_STRINGS
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "stb_image.h"
#pragma GCC diagnostic pop

namespace {

constexpr size_t EXIF_READ_MAX = 1048576;  // bytes of a WebP EXIF chunk searched for the orientation
constexpr int JPEG_MAX_SCANS = 500;        // real progressive files have about ten scans
constexpr int WEBP_MAX_CHUNKS = 4096;      // chunks walked looking for EXIF
constexpr size_t PREFIX_SIZE = 256;        // bytes enough for every header read from a prefix

static_assert(QUORL_IMAGE_MAX_PIXELS <= QUORL_PNG_DECODE_MAX_PIXELS, "our limit is within the PNG codec's");

enum Status { OK, NOT_IMAGE, FAILED, TOO_LARGE, NO_MEMORY, ENDS_EARLY, CORRUPT, OVER_MEMORY };

// Most memory a decoder library may take for one picture: as much as the largest picture's RGBA.
constexpr uint64_t DECODE_MEMORY_MAX = QUORL_IMAGE_MAX_PIXELS * 4;

enum Format { FORMAT_NONE, FORMAT_PNG, FORMAT_JPEG, FORMAT_WEBP, FORMAT_GIF, FORMAT_BMP };

// A picture being made: premultiplied RGBA, 4 x width bytes a row, malloc'd.
struct Picture {
  uint8_t *pixels;
  uint32_t width;
  uint32_t height;
};

// What a header says, and for a too-large picture its claimed size.
struct Header {
  uint32_t width;
  uint32_t height;
  int orientation;  // EXIF 1..8; 1 when absent
};

uint32_t be32(const uint8_t *p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint32_t le32(const uint8_t *p) {
  return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

// ---- EXIF orientation ----

// The orientation tag (0x0112) of IFD0 in a TIFF block (an EXIF payload after "Exif\0\0").
// 1 when the block is not TIFF, the tag is absent, or its value is outside 1..8.
int tiff_orientation(const uint8_t *p, size_t n) {
  if (n < 8) return 1;
  int little;
  if (p[0] == 'I' && p[1] == 'I') {
    little = 1;
  } else if (p[0] == 'M' && p[1] == 'M') {
    little = 0;
  } else {
    return 1;
  }
  auto u16 = [&](uint64_t at) -> uint32_t { return little ? p[at] | (p[at + 1] << 8) : (p[at] << 8) | p[at + 1]; };
  auto u32 = [&](uint64_t at) -> uint32_t { return little ? le32(p + at) : be32(p + at); };
  if (u16(2) != 42) return 1;
  uint64_t ifd = u32(4);
  if (ifd + 2 > n) return 1;
  uint32_t count = u16(ifd);
  for (uint32_t i = 0; i < count; i++) {
    uint64_t entry = ifd + 2 + 12ull * i;
    if (entry + 12 > n) break;
    if (u16(entry) != 0x0112) continue;
    uint32_t type = u16(entry + 2);
    if (type != 3 || u32(entry + 4) < 1) return 1;  // SHORT, one value held in the entry
    uint32_t v = u16(entry + 8);
    return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
  }
  return 1;
}

// An EXIF payload, with or without its "Exif\0\0" lead.
int exif_orientation(const uint8_t *p, size_t n) {
  if (n >= 6 && std::memcmp(p, "Exif\0\0", 6) == 0) return tiff_orientation(p + 6, n - 6);
  return tiff_orientation(p, n);
}

// ---- byte sources and format sniffing ----

// Bytes in memory or an open file, read at offsets.
struct Source {
  const uint8_t *bytes;
  uint64_t length;
  FILE *file;
};

int source_read(const Source *s, uint64_t offset, uint8_t *buf, size_t n) {
  if (s->file) {
    if (offset > INT64_MAX || fseeko(s->file, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
    return std::fread(buf, 1, n, s->file) == n;
  }
  if (offset > s->length || n > s->length - offset) return 0;
  std::memcpy(buf, s->bytes + offset, n);
  return 1;
}

Format sniff(const uint8_t *p, size_t n) {
  static const uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
  if (n >= 8 && std::memcmp(p, png, 8) == 0) return FORMAT_PNG;
  if (n >= 3 && p[0] == 0xff && p[1] == 0xd8 && p[2] == 0xff) return FORMAT_JPEG;
  if (n >= 12 && std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "WEBP", 4) == 0) return FORMAT_WEBP;
  if (n >= 6 && (std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0)) return FORMAT_GIF;
  if (n >= 2 && p[0] == 'B' && p[1] == 'M') return FORMAT_BMP;
  return FORMAT_NONE;
}

Status check_size(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return FAILED;
  return uint64_t(width) * height > QUORL_IMAGE_MAX_PIXELS ? TOO_LARGE : OK;
}

// ---- row reducer and orientation ----

// Box-reduces premultiplied RGBA rows of src_width x src_height, pushed top to bottom, into a
// dst_width x dst_height picture (each no larger than the source's side). Target row i gathers
// source rows [i * src_height / dst_height, (i + 1) * src_height / dst_height), columns alike;
// each byte is the box mean rounded half away from zero.
struct Reducer {
  uint32_t src_width, src_height, dst_width, dst_height;
  uint32_t *column;   // target column of each source column
  uint32_t *columns;  // source columns gathered by each target column
  uint64_t *sums;     // 4 per target column
  uint32_t row;       // source rows pushed
  uint32_t out_row;   // target row being gathered
  uint32_t rows;      // source rows gathered into it
  uint8_t *out;       // dst_width x dst_height x 4
};

void reducer_free(Reducer *r) {
  std::free(r->column);
  std::free(r->columns);
  std::free(r->sums);
  std::free(r->out);
  std::memset(r, 0, sizeof *r);
}

int reducer_init(Reducer *r, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh) {
  std::memset(r, 0, sizeof *r);
  r->src_width = sw;
  r->src_height = sh;
  r->dst_width = dw;
  r->dst_height = dh;
  r->column = static_cast<uint32_t *>(std::malloc(sizeof(uint32_t) * sw));
  r->columns = static_cast<uint32_t *>(std::calloc(dw, sizeof(uint32_t)));
  r->sums = static_cast<uint64_t *>(std::calloc(size_t(dw) * 4, sizeof(uint64_t)));
  r->out = static_cast<uint8_t *>(std::malloc(size_t(dw) * dh * 4));
  if (!r->column || !r->columns || !r->sums || !r->out) {
    reducer_free(r);
    return 0;
  }
  for (uint32_t j = 0; j < dw; j++) {
    uint32_t from = uint32_t(uint64_t(j) * sw / dw), to = uint32_t(uint64_t(j + 1) * sw / dw);
    for (uint32_t x = from; x < to; x++) r->column[x] = j;
    r->columns[j] = to - from;
  }
  return 1;
}

void reducer_push(Reducer *r, const uint8_t *row) {
  if (r->out_row >= r->dst_height) return;
  uint64_t *sums = r->sums;
  for (uint32_t x = 0; x < r->src_width; x++) {
    uint64_t *s = sums + 4 * size_t(r->column[x]);
    s[0] += row[4 * x];
    s[1] += row[4 * x + 1];
    s[2] += row[4 * x + 2];
    s[3] += row[4 * x + 3];
  }
  r->row++;
  r->rows++;
  uint32_t end = uint32_t(uint64_t(r->out_row + 1) * r->src_height / r->dst_height);
  if (r->row < end) return;
  uint8_t *out = r->out + size_t(r->out_row) * r->dst_width * 4;
  for (uint32_t j = 0; j < r->dst_width; j++) {
    uint64_t n = uint64_t(r->columns[j]) * r->rows;
    for (int k = 0; k < 4; k++) {
      out[4 * j + k] = n ? uint8_t((sums[4 * j + k] + n / 2) / n) : 0;
      sums[4 * j + k] = 0;
    }
  }
  r->out_row++;
  r->rows = 0;
}

// Hands the finished picture over (rows never pushed stay as allocated: callers push them all).
void reducer_take(Reducer *r, Picture *pic) {
  pic->pixels = r->out;
  pic->width = r->dst_width;
  pic->height = r->dst_height;
  r->out = nullptr;
  reducer_free(r);
}

void premultiply(uint8_t *row, uint32_t width) {
  for (uint32_t x = 0; x < width; x++) {
    uint32_t a = row[4 * x + 3];
    if (a == 255) continue;
    for (int k = 0; k < 3; k++) row[4 * x + k] = uint8_t((row[4 * x + k] * a + 127) / 255);
  }
}

// Reduces a whole straight-alpha RGBA block (premultiplying it in place) to dst; takes the
// block over when no reduction is needed, else frees it.
Status reduce_block(uint8_t *block, uint32_t w, uint32_t h, uint32_t dw, uint32_t dh, Picture *pic) {
  for (uint32_t y = 0; y < h; y++) premultiply(block + size_t(y) * w * 4, w);
  if (dw == w && dh == h) {
    pic->pixels = block;
    pic->width = w;
    pic->height = h;
    return OK;
  }
  Reducer r;
  if (!reducer_init(&r, w, h, dw, dh)) {
    std::free(block);
    return NO_MEMORY;
  }
  for (uint32_t y = 0; y < h; y++) reducer_push(&r, block + size_t(y) * w * 4);
  std::free(block);
  reducer_take(&r, pic);
  return OK;
}

// Turns a picture upright for its EXIF orientation (2..8; 5..8 exchange width and height).
Status orient(Picture *pic, int orientation) {
  if (orientation < 2 || orientation > 8) return OK;
  uint32_t W = pic->width, H = pic->height;
  int swap = orientation >= 5;
  uint32_t ow = swap ? H : W, oh = swap ? W : H;
  uint32_t *dst = static_cast<uint32_t *>(std::malloc(size_t(ow) * oh * 4));
  if (!dst) return NO_MEMORY;
  const uint8_t *src = pic->pixels;
  for (uint32_t oy = 0; oy < oh; oy++) {
    for (uint32_t ox = 0; ox < ow; ox++) {
      uint32_t ix = 0, iy = 0;
      switch (orientation) {
        case 2: ix = W - 1 - ox; iy = oy; break;
        case 3: ix = W - 1 - ox; iy = H - 1 - oy; break;
        case 4: ix = ox; iy = H - 1 - oy; break;
        case 5: ix = oy; iy = ox; break;
        case 6: ix = oy; iy = H - 1 - ox; break;
        case 7: ix = W - 1 - oy; iy = H - 1 - ox; break;
        default: ix = W - 1 - oy; iy = ox; break;  // 8
      }
      std::memcpy(dst + size_t(oy) * ow + ox, src + (size_t(iy) * W + ix) * 4, 4);
    }
  }
  std::free(pic->pixels);
  pic->pixels = reinterpret_cast<uint8_t *>(dst);
  pic->width = ow;
  pic->height = oh;
  return OK;
}

// ---- JPEG (libjpeg-turbo) ----

// libjpeg reports fatal errors through error_exit, which must not return: it jumps back to the
// one setjmp in jpeg_run, noting why. Its warnings are mostly about data it cannot use and would
// paint grey: data that end early and corrupt entropy-coded data end the decode as errors; the
// benign ones (extraneous bytes before a marker, an unknown JFIF revision, ...) are counted.
struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  Status reason;  // FAILED unless a cause is known
  int in_data;    // the header has been read: what fails now is the picture's data
};

void jpeg_error_exit(j_common_ptr cinfo) {
  JpegError *e = reinterpret_cast<JpegError *>(cinfo->err);
  int code = e->mgr.msg_code;
  if (e->reason == FAILED && (code == JERR_NO_BACKING_STORE || code == JERR_OUT_OF_MEMORY)) e->reason = OVER_MEMORY;
  longjmp(e->jump, 1);
}
void jpeg_emit(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  JpegError *e = reinterpret_cast<JpegError *>(cinfo->err);
  e->mgr.num_warnings++;
  switch (e->mgr.msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER: e->reason = ENDS_EARLY; break;  // the file, or a scan's data, ended
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC: e->reason = CORRUPT; break;
    default: return;
  }
  longjmp(e->jump, 1);
}
void jpeg_output(j_common_ptr) {}

void jpeg_progress(j_common_ptr cinfo) {
  j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > JPEG_MAX_SCANS) jpeg_error_exit(cinfo);
}

// Everything the decode touches lives here, outside jpeg_run's frame, so it is intact after a
// jump back from libjpeg.
struct JpegJob {
  jpeg_decompress_struct cinfo;
  JpegError err;
  jpeg_progress_mgr progress;
  const uint8_t *bytes;
  uint64_t length;
  FILE *file;         // measure: read the header from the file instead
  uint32_t max_side;  // 0: read the header only
  Header header;
  Status status;
  uint8_t *row;
  Reducer reducer;
  Picture pic;
};

int jpeg_exif(j_decompress_ptr cinfo) {
  for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
      return exif_orientation(m->data, m->data_length);
    }
  }
  return 1;
}

// Adobe CMYK JPEGs store inverted ink; others plain ink.
void cmyk_to_rgba(uint8_t *row, uint32_t width, int inverted) {
  for (uint32_t x = 0; x < width; x++) {
    uint8_t *p = row + 4 * x;
    uint32_t c = p[0], m = p[1], y = p[2], k = p[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    p[0] = uint8_t((c * k + 127) / 255);
    p[1] = uint8_t((m * k + 127) / 255);
    p[2] = uint8_t((y * k + 127) / 255);
    p[3] = 255;
  }
}

void jpeg_run(JpegJob *job) {
  jpeg_decompress_struct *cinfo = &job->cinfo;
  job->status = FAILED;
  job->err.reason = FAILED;
  if (setjmp(job->err.jump)) {
    // A file that stops or breaks in its header is one that could not be decoded at all.
    job->status = job->err.in_data || job->err.reason == OVER_MEMORY ? job->err.reason : FAILED;
    jpeg_destroy_decompress(cinfo);
    return;
  }
  jpeg_create_decompress(cinfo);
  // libjpeg's large buffers (a progressive file's whole coefficient image) are held to the bound;
  // with no backing store, more is an error before it is allocated.
  cinfo->mem->max_memory_to_use = long(DECODE_MEMORY_MAX);
  job->progress.progress_monitor = jpeg_progress;
  cinfo->progress = &job->progress;
  if (job->file) {
    jpeg_stdio_src(cinfo, job->file);
  } else {
    jpeg_mem_src(cinfo, job->bytes, static_cast<unsigned long>(job->length));
  }
  jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xffff);
  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) longjmp(job->err.jump, 1);
  job->err.in_data = 1;
  job->header.width = cinfo->image_width;
  job->header.height = cinfo->image_height;
  job->header.orientation = jpeg_exif(cinfo);
  if (job->max_side == 0) {
    job->status = OK;
    jpeg_destroy_decompress(cinfo);
    return;
  }
  Status size = check_size(cinfo->image_width, cinfo->image_height);
  if (size != OK) {
    job->status = size;
    jpeg_destroy_decompress(cinfo);
    return;
  }
  uint32_t larger = cinfo->image_width > cinfo->image_height ? cinfo->image_width : cinfo->image_height;
  uint32_t dw, dh;
  quorl_image_reduced_size(cinfo->image_width, cinfo->image_height, job->max_side, &dw, &dh);
  cinfo->scale_num = 1;
  cinfo->scale_denom = quorl_image_subsample(larger, job->max_side);
  int cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(cinfo);
  uint32_t ow = cinfo->output_width, oh = cinfo->output_height;
  if (cinfo->output_components != 4 || ow == 0 || oh == 0) longjmp(job->err.jump, 1);
  if (dw > ow) dw = ow;  // the factor never leaves less than the reduced size; kept safe anyway
  if (dh > oh) dh = oh;
  job->row = static_cast<uint8_t *>(std::malloc(size_t(ow) * 4));
  if (!job->row || !reducer_init(&job->reducer, ow, oh, dw, dh)) {
    job->status = NO_MEMORY;
    jpeg_destroy_decompress(cinfo);
    return;
  }
  while (cinfo->output_scanline < oh) {
    JSAMPROW rows[1] = {job->row};
    if (jpeg_read_scanlines(cinfo, rows, 1) != 1) longjmp(job->err.jump, 1);
    if (cmyk) cmyk_to_rgba(job->row, ow, cinfo->saw_Adobe_marker);
    reducer_push(&job->reducer, job->row);
  }
  jpeg_finish_decompress(cinfo);
  jpeg_destroy_decompress(cinfo);
  reducer_take(&job->reducer, &job->pic);
  job->status = OK;
}

// Decodes (max_side > 0) or only reads the header (max_side 0) of a JPEG in memory or a file.
Status jpeg_decode(const uint8_t *bytes, uint64_t length, FILE *file, uint32_t max_side, Header *header,
                   Picture *pic) {
  JpegJob *job = static_cast<JpegJob *>(std::calloc(1, sizeof(JpegJob)));
  if (!job) return NO_MEMORY;
  job->cinfo.err = jpeg_std_error(&job->err.mgr);
  job->err.mgr.error_exit = jpeg_error_exit;
  job->err.mgr.emit_message = jpeg_emit;
  job->err.mgr.output_message = jpeg_output;
  job->bytes = bytes;
  job->length = length;
  job->file = file;
  job->max_side = max_side;
  job->header.orientation = 1;
  jpeg_run(job);
  Status status = job->status;
  *header = job->header;
  if (status == OK) *pic = job->pic;
  std::free(job->row);
  reducer_free(&job->reducer);
  std::free(job);
  return status;
}

// ---- WebP (libwebp) ----

// The orientation in a WebP's EXIF chunk (extended files only); 1 when there is none.
int webp_orientation(const Source *s) {
  uint8_t head[30];
  if (!source_read(s, 0, head, sizeof head)) return 1;
  if (std::memcmp(head + 12, "VP8X", 4) != 0 || !(head[20] & 0x08)) return 1;
  uint64_t end = 8 + uint64_t(le32(head + 4));
  uint64_t at = 12;
  for (int i = 0; i < WEBP_MAX_CHUNKS && at + 8 <= end; i++) {
    uint8_t chunk[8];
    if (!source_read(s, at, chunk, 8)) return 1;
    uint64_t size = le32(chunk + 4);
    if (std::memcmp(chunk, "EXIF", 4) == 0) {
      size_t take = size < EXIF_READ_MAX ? size_t(size) : EXIF_READ_MAX;
      uint8_t *exif = static_cast<uint8_t *>(std::malloc(take ? take : 1));
      int o = 1;
      if (exif && source_read(s, at + 8, exif, take)) o = exif_orientation(exif, take);
      std::free(exif);
      return o;
    }
    at += 8 + size + (size & 1);
  }
  return 1;
}

Status webp_header(const uint8_t *p, size_t n, Header *header) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(p, n, &features) != VP8_STATUS_OK) return FAILED;
  if (features.width <= 0 || features.height <= 0) return FAILED;
  header->width = uint32_t(features.width);
  header->height = uint32_t(features.height);
  return OK;
}

Status webp_decode(const uint8_t *bytes, uint64_t length, uint32_t max_side, Header *header, Picture *pic) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return FAILED;
  if (WebPGetFeatures(bytes, length, &config.input) != VP8_STATUS_OK) return FAILED;
  if (config.input.width <= 0 || config.input.height <= 0) return FAILED;
  header->width = uint32_t(config.input.width);
  header->height = uint32_t(config.input.height);
  Status size = check_size(header->width, header->height);
  if (size != OK) return size;
  uint32_t dw, dh;
  quorl_image_reduced_size(header->width, header->height, max_side, &dw, &dh);
  uint8_t *block = static_cast<uint8_t *>(std::malloc(size_t(dw) * dh * 4));
  if (!block) return NO_MEMORY;
  if (dw != header->width || dh != header->height) {
    config.options.use_scaling = 1;
    config.options.scaled_width = int(dw);
    config.options.scaled_height = int(dh);
  }
  config.output.colorspace = MODE_rgbA;  // premultiplied by the decoder, scaled or not
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = block;
  config.output.u.RGBA.stride = int(dw * 4);
  config.output.u.RGBA.size = size_t(dw) * dh * 4;
  VP8StatusCode code = WebPDecode(bytes, length, &config);
  WebPFreeDecBuffer(&config.output);
  if (code != VP8_STATUS_OK) {
    std::free(block);
    return code == VP8_STATUS_OUT_OF_MEMORY ? NO_MEMORY : FAILED;
  }
  Source s = {bytes, length, nullptr};
  header->orientation = webp_orientation(&s);
  pic->pixels = block;
  pic->width = dw;
  pic->height = dh;
  return OK;
}

// ---- PNG (our codec) ----

Status png_header(const uint8_t *p, size_t n, Header *header) {
  if (n < 24 || std::memcmp(p + 12, "IHDR", 4) != 0) return FAILED;
  header->width = be32(p + 16);
  header->height = be32(p + 20);
  return OK;
}

Status png_decode(const uint8_t *bytes, uint64_t length, uint32_t max_side, Header *header, Picture *pic) {
  Status st = png_header(bytes, size_t(length < PREFIX_SIZE ? length : PREFIX_SIZE), header);
  if (st != OK) return st;
  st = check_size(header->width, header->height);
  if (st != OK) return st;
  QuorlPngImage png;
  if (!quorl_png_decode(bytes, length, &png, nullptr)) {
    return FAILED;
  }
  uint32_t dw, dh;
  quorl_image_reduced_size(png.width, png.height, max_side, &dw, &dh);
  return reduce_block(png.pixels, png.width, png.height, dw, dh, pic);
}

// ---- GIF and BMP (stb_image) ----

Status stb_header(const uint8_t *p, size_t n, Header *header) {
  int w = 0, h = 0, comp = 0;
  int len = n > size_t(INT32_MAX) ? INT32_MAX : int(n);
  if (!stbi_info_from_memory(p, len, &w, &h, &comp) || w <= 0 || h <= 0) return FAILED;
  header->width = uint32_t(w);
  header->height = uint32_t(h);
  return OK;
}

Status stb_decode(const uint8_t *bytes, uint64_t length, uint32_t max_side, Header *header, Picture *pic) {
  if (length > uint64_t(INT32_MAX)) return FAILED;
  Status st = stb_header(bytes, size_t(length), header);
  if (st != OK) return st;
  st = check_size(header->width, header->height);
  if (st != OK) return st;
  int w = 0, h = 0, comp = 0;
  uint8_t *block = stbi_load_from_memory(bytes, int(length), &w, &h, &comp, 4);
  if (!block) return FAILED;
  if (w <= 0 || h <= 0 || uint64_t(w) * uint64_t(h) > QUORL_IMAGE_MAX_PIXELS) {
    stbi_image_free(block);
    return FAILED;
  }
  uint32_t dw, dh;
  quorl_image_reduced_size(uint32_t(w), uint32_t(h), max_side, &dw, &dh);
  return reduce_block(block, uint32_t(w), uint32_t(h), dw, dh, pic);
}

}  // namespace

uint32_t quorl_image_subsample(uint32_t larger, uint32_t max_side) {
  if (larger / 2 < max_side) return 1;
  if (larger / 4 < max_side) return 2;
  if (larger / 8 < max_side) return 4;
  return 8;
}

void quorl_image_reduced_size(uint32_t width, uint32_t height, uint32_t max_side, uint32_t *out_width,
                              uint32_t *out_height) {
  uint32_t larger = width > height ? width : height;
  if (larger <= max_side || max_side == 0) {
    *out_width = width;
    *out_height = height;
    return;
  }
  // other * max_side / larger, half away from zero: (2 * other * max_side + larger) / (2 * larger).
  auto scale = [&](uint32_t side) -> uint32_t {
    if (side == larger) return max_side;
    uint64_t v = (2 * uint64_t(side) * max_side + larger) / (2 * uint64_t(larger));
    return v < 1 ? 1 : uint32_t(v);
  };
  *out_width = scale(width);
  *out_height = scale(height);
}

int quorl_image_decode(const uint8_t *bytes, uint64_t length, int max_side, QuorlImage *out, char *err) {
  if (err) err[0] = 0;
  if (!out) return 0;
  std::memset(out, 0, sizeof *out);
  if (!bytes || length == 0) return quorl_message_plain(err, QUORL_MESSAGE_SIZE, "no bytes");
  uint32_t M = max_side > 0 ? uint32_t(max_side) : uint32_t(QUORL_IMAGE_MAX_SIDE);

  Format format = sniff(bytes, size_t(length < PREFIX_SIZE ? length : PREFIX_SIZE));
  Header header = {0, 0, 1};
  Picture pic = {nullptr, 0, 0};
  Status st;
  switch (format) {
    case FORMAT_JPEG: st = jpeg_decode(bytes, length, nullptr, M, &header, &pic); break;
    case FORMAT_WEBP: st = webp_decode(bytes, length, M, &header, &pic); break;
    case FORMAT_PNG: st = png_decode(bytes, length, M, &header, &pic); break;
    case FORMAT_GIF:
    case FORMAT_BMP: st = stb_decode(bytes, length, M, &header, &pic); break;
    default: st = NOT_IMAGE; break;
  }
  if (st == OK) {
    st = orient(&pic, header.orientation);
    if (st != OK) std::free(pic.pixels);  // orient keeps the picture when it fails
  }
  switch (st) {
    case OK: break;
    case NOT_IMAGE: return quorl_message_plain(err, QUORL_MESSAGE_SIZE, "not an image this platform can decode");
    case TOO_LARGE:
      return quorl_message_plain(err, QUORL_MESSAGE_SIZE, "the image is %ux%u pixels, over the limit of %llu",
                                 header.width, header.height,
                                 static_cast<unsigned long long>(QUORL_IMAGE_MAX_PIXELS));
    case NO_MEMORY: return quorl_message_plain(err, QUORL_MESSAGE_SIZE, "out of memory");
    case ENDS_EARLY: return quorl_message_plain(err, QUORL_MESSAGE_SIZE, "the image data end early");
    case CORRUPT: return quorl_message_plain(err, QUORL_MESSAGE_SIZE, "the image data are corrupt");
    case OVER_MEMORY:
      return quorl_message_plain(err, QUORL_MESSAGE_SIZE, "the image needs more than %llu bytes to decode",
                                 static_cast<unsigned long long>(DECODE_MEMORY_MAX));
    default: return quorl_message_plain(err, QUORL_MESSAGE_SIZE, "the image could not be decoded");
  }
  if (pic.width < 1 || pic.width > M || pic.height < 1 || pic.height > M) {
    std::free(pic.pixels);
    return quorl_message_plain(err, QUORL_MESSAGE_SIZE, "decoded to %zux%zu, outside 1..%u", size_t(pic.width),
                               size_t(pic.height), M);
  }
  out->pixels = pic.pixels;
  out->width = pic.width;
  out->height = pic.height;
  out->stride = uint64_t(pic.width) * 4;
  return 1;
}

[[maybe_unused]] constexpr QuorlImageLoadHook ASSET_HOOK = quorl_assets_image;  // the hook has the hook's type

int quorl_assets_image(void *assets, const char *name, QuorlImage *out) {
  if (!out) return 0;
  std::memset(out, 0, sizeof *out);
  char err[QUORL_MESSAGE_SIZE];
  uint64_t length = 0;
  char *bytes = quorl_assets_read(static_cast<const QuorlAssets *>(assets), name, QUORL_IMAGE_ASSET_CAP, &length, err);
  if (!bytes) {
    std::fprintf(stderr, "[quorl-image] %s\n", err);
    return 0;
  }
  int ok = quorl_image_decode(reinterpret_cast<const uint8_t *>(bytes), length, 0, out, err);
  std::free(bytes);
  if (!ok) {
    std::fprintf(stderr, "[quorl-image] %s: %s\n", name, err);
    return 0;
  }
  return 1;
}

int quorl_image_measure_file(const char *path, int *width, int *height, char *err) {
  if (err) err[0] = 0;
  if (width) *width = 0;
  if (height) *height = 0;
  const char *unreadable = "not a picture this platform reads";
  FILE *f = path && path[0] ? std::fopen(path, "rbe") : nullptr;
  if (!f) return quorl_message_plain(err, QUORL_MESSAGE_SIZE, "%s", unreadable);
  uint8_t prefix[PREFIX_SIZE];
  size_t n = std::fread(prefix, 1, sizeof prefix, f);
  Header header = {0, 0, 1};
  Status st = FAILED;
  Source source = {nullptr, 0, f};
  switch (sniff(prefix, n)) {
    case FORMAT_JPEG: {
      Picture none = {nullptr, 0, 0};
      st = std::fseek(f, 0, SEEK_SET) == 0 ? jpeg_decode(nullptr, 0, f, 0, &header, &none) : FAILED;
      break;
    }
    case FORMAT_WEBP:
      st = webp_header(prefix, n, &header);
      if (st == OK) header.orientation = webp_orientation(&source);
      break;
    case FORMAT_PNG: st = png_header(prefix, n, &header); break;
    case FORMAT_GIF:
    case FORMAT_BMP: st = stb_header(prefix, n, &header); break;
    default: break;
  }
  std::fclose(f);
  if (st != OK) return quorl_message_plain(err, QUORL_MESSAGE_SIZE, "%s", unreadable);
  if (header.width < 1 || header.height < 1 || header.width > INT32_MAX || header.height > INT32_MAX) {
    return quorl_message_plain(err, QUORL_MESSAGE_SIZE, "a picture with no size");
  }
  int swap = header.orientation >= 5;
  if (width) *width = int(swap ? header.height : header.width);
  if (height) *height = int(swap ? header.width : header.height);
  return 1;
}

int quorl_image_cover(const QuorlImage *source, uint32_t width, uint32_t height, QuorlImage *out) {
  if (!out) return 0;
  std::memset(out, 0, sizeof *out);
  if (!source || !source->pixels || source->width == 0 || source->height == 0) return 0;
  if (source->stride < uint64_t(source->width) * 4) return 0;
  if (width == 0 || height == 0 || width > QUORL_IMAGE_COVER_MAX || height > QUORL_IMAGE_COVER_MAX) return 0;
  uint8_t *dst = static_cast<uint8_t *>(std::malloc(size_t(width) * height * 4));
  if (!dst) return 0;

  const double W = source->width, H = source->height, w = width, h = height;
  const double t = w / h, s = W / H;
  double cw, ch;
  if (s <= t) {
    cw = W;
    ch = W / t;
  } else {
    ch = H;
    cw = t * H;
  }
  const double x0 = (W - cw) / 2, y0 = (H - ch) / 2, sx = cw / w, sy = ch / h;
  const uint8_t *src = source->pixels;
  const uint64_t stride = source->stride;
  auto px = [&](uint32_t r, uint32_t c) { return src + r * stride + uint64_t(c) * 4; };
  auto store = [](double v) { return uint8_t(v + 0.5 < 255 ? v + 0.5 : 255); };

  if ((sx > sy ? sx : sy) > 1) {
    for (uint32_t i = 0; i < height; i++) {
      double r0d = y0 + sy * i, r1d = y0 + sy * (i + 1);
      uint32_t r0 = uint32_t(r0d);
      double r1m = r1d > r0 + 1.0 ? r1d : r0 + 1.0;
      uint32_t r1 = uint32_t(r1m) < source->height ? uint32_t(r1m) : source->height;
      for (uint32_t j = 0; j < width; j++) {
        double c0d = x0 + sx * j, c1d = x0 + sx * (j + 1);
        uint32_t c0 = uint32_t(c0d);
        double c1m = c1d > c0 + 1.0 ? c1d : c0 + 1.0;
        uint32_t c1 = uint32_t(c1m) < source->width ? uint32_t(c1m) : source->width;
        double sum[4] = {0, 0, 0, 0};
        double count = 0;
        for (uint32_t r = r0; r < r1; r++) {
          for (uint32_t c = c0; c < c1; c++) {
            const uint8_t *p = px(r, c);
            for (int k = 0; k < 4; k++) sum[k] += p[k];
            count++;
          }
        }
        uint8_t *o = dst + (size_t(i) * width + j) * 4;
        for (int k = 0; k < 4; k++) o[k] = count > 0 ? store(sum[k] / count) : 0;
      }
    }
  } else {
    for (uint32_t i = 0; i < height; i++) {
      double fy = y0 + sy * (i + 0.5) - 0.5;
      fy = fy < 0 ? 0 : (fy > H - 1 ? H - 1 : fy);
      uint32_t r = uint32_t(fy), r2 = r + 1 < source->height ? r + 1 : r;
      double wy = fy - r;
      for (uint32_t j = 0; j < width; j++) {
        double fx = x0 + sx * (j + 0.5) - 0.5;
        fx = fx < 0 ? 0 : (fx > W - 1 ? W - 1 : fx);
        uint32_t c = uint32_t(fx), c2 = c + 1 < source->width ? c + 1 : c;
        double wx = fx - c;
        const uint8_t *a = px(r, c), *b = px(r, c2), *d = px(r2, c), *e = px(r2, c2);
        uint8_t *o = dst + (size_t(i) * width + j) * 4;
        for (int k = 0; k < 4; k++) {
          double v = (1 - wy) * (1 - wx) * a[k] + (1 - wy) * wx * b[k] + wy * (1 - wx) * d[k] + wy * wx * e[k];
          o[k] = store(v);
        }
      }
    }
  }
  out->pixels = dst;
  out->width = width;
  out->height = height;
  out->stride = uint64_t(width) * 4;
  return 1;
}
