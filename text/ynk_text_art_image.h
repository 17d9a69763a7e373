// Art images: pictures drawn straight from an art style with a face, through the 2-D
// rasteriser: the text's glyph outlines placed with the style's letter motion, filled with the
// vertical colour ramp, outlined in the edge colour and shadowed; a rounded button picture; and
// one line of text art with a named face, drawn as a white coverage mask and composed with a
// whole design. Pictures are premultiplied sRGB RGBA (QuorlImage, released with
// ynk_text_image_free); an empty record means no picture. Main thread only.
#pragma once

#include "platform/files/quorl_image.h"
#include "text/quorl_raster.h"
#include "text/ynk_freetype_font.h"
#include "text/ynk_text_design.h"

constexpr uint32_t YNK_ART_IMAGE_UNITS_MAX = 256;     // UTF-16 units of an art text
constexpr uint32_t YNK_ART_IMAGE_RUN_GLYPHS_MAX = 256; // glyphs of one run of its line
constexpr uint32_t YNK_ART_IMAGE_SIDE_MAX = 4096;     // picture side, pixels
constexpr uint64_t YNK_ART_IMAGE_PIXELS_MAX = 4194304;

// The UTF-8 text (1..256 UTF-16 units, no line break: U+000A..U+000D, U+0085, U+2028, U+2029)
// in face at size points (the glyphs' size; the style's font_size scales only the letter
// motion), placed with the style's motion, shadowed, outlined and filled top to bottom, at the
// style's density. bounds, when given and a picture is made, gets the outline box in points
// (y up, from the line's origin, before the margin). An empty picture for a null argument, a
// bad size, a refused style or text, a glyph no face has, a run of more than 256 glyphs, no
// outline, a picture over 4096 a side or 4,194,304 pixels, or no memory.
QuorlImage YNKArtTextCreateWithFont(const char *text, YNKFreetypeFont *face, double size, const YNKArtStyle *style,
                                    QuorlRect *bounds);

// The same with the installed face whose PostScript name is font_name, at the style's
// font_size. Empty for a null name, a refused style or a face that cannot be found.
QuorlImage YNKArtTextCreate(const char *text, const char *font_name, const YNKArtStyle *style);

// A rounded button of 68 x 64 points at scale (finite, 1..4) pixels a point; flag 0 and non-zero
// give the raised and the pressed look. Empty for a bad scale or no memory.
QuorlImage YNKArtButtonCreate(int flag, double scale);

// One line of text art in the face named font_name: the text drawn as a white coverage mask
// with the design's letter motion, composed with the design into *out (emptied first). 0 for a
// null argument, a refused style, no picture from YNKArtTextCreate, or the compositor's refusal.
int ynk_text_render_linux(const char *text, const char *font_name, const YNKTextDesign *design, QuorlImage *out);
