// What the paragraph renderer's tests look at besides pictures.
#pragma once

#include <cstdint>

// Bytes of the working canvas the last successful or failed render allocated (0 when it drew
// no ink, or failed before drawing).
uint64_t quorl_paragraph_render_canvas_bytes(void);
