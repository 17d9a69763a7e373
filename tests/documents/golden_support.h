// Pixel goldens of the documents tests: a picture is compared byte for byte with
// data/goldens/<name>.png (the picture's bytes stored as they are: premultiplied RGBA, or a
// mask as grey). A missing golden fails. A mismatch writes <name>.actual.png and
// <name>.diff.png into golden-out/ under the test's working folder and names the first
// differing pixel. With QUORL_GOLDEN_UPDATE=1 the golden is written instead (review its diff
// before committing); scripts/render-goldens does that for every documents test.
#pragma once

#include <gtest/gtest.h>

#include "platform/files/quorl_image.h"

::testing::AssertionResult golden_match(const char *name, const QuorlImage &picture);
