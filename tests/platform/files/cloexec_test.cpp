// Every file the codecs and the zip reader and writer open is closed on exec, so a helper the host
// starts meanwhile (a URL opener, a file chooser) inherits none of them. Checked at each close by
// a wrapped fclose, and for files held open by a child process that lists what it inherited.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "files_support.h"
#include "platform/files/quorl_image_decode.h"
#include "platform/files/quorl_png.h"
#include "platform/files/quorl_zip.h"
#include "platform/files/quorl_zip_writer.h"
#include "tests/common/fclose_wrap.h"


namespace {

// What a child started now sees of the files under folder: the entries of its /proc/self/fd that
// lead into folder.
std::string inherited_into(const std::string &folder) {
  std::string script = "for f in /proc/self/fd/*; do t=$(readlink \"$f\"); case \"$t\" in " + folder +
                       "/*) echo \"$t\";; esac; done";
  std::string out;
  EXPECT_EQ(run_tool({"/bin/sh", "-c", script}, "", &out), 0);
  return out;
}

struct Counted {
  int closed_before = fclose_wrap::closed, inherited_before = fclose_wrap::inherited;
  int closed() const { return fclose_wrap::closed - closed_before; }
  int inherited() const { return fclose_wrap::inherited - inherited_before; }
};

TEST(CloseOnExec, EveryFileOpenedIsClosedOnExec) {
  ScratchDir dir;
  char err[256] = "";
  uint8_t px[16] = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255};
  const std::string png = dir / "p.png", archive = dir / "a.zip";
  {
    SCOPED_TRACE("png write and read");
    Counted c;
    ASSERT_EQ(quorl_png_write_rgba(png.c_str(), px, 2, 2, 4, err), 1) << err;
    QuorlPngImage image = {};
    ASSERT_EQ(quorl_png_read(png.c_str(), &image, err), 1) << err;
    std::free(image.pixels);
    EXPECT_EQ(c.closed(), 2);
    EXPECT_EQ(c.inherited(), 0);
  }
  {
    SCOPED_TRACE("picture size from a file");
    Counted c;
    int w = 0, h = 0;
    ASSERT_EQ(quorl_image_measure_file(png.c_str(), &w, &h, err), 1) << err;
    EXPECT_GE(c.closed(), 1);
    EXPECT_EQ(c.inherited(), 0);
  }
  {
    SCOPED_TRACE("zip writer and its file entries");
    Counted c;
    QuorlZipWriter *w = quorl_zip_create(archive.c_str(), 0, err);
    ASSERT_NE(w, nullptr) << err;
    ASSERT_EQ(quorl_zip_add_file(w, "p.png", png.c_str(), 6, err), 1) << err;
    EXPECT_EQ(inherited_into(dir.path), "");  // the archive being written is open here
    ASSERT_EQ(quorl_zip_finish(w, err), 1) << err;
    EXPECT_EQ(c.closed(), 2);
    EXPECT_EQ(c.inherited(), 0);
  }
  {
    SCOPED_TRACE("zip reader");
    Counted c;
    QuorlZip *z = quorl_zip_open(archive.c_str(), err);
    ASSERT_NE(z, nullptr) << err;
    EXPECT_EQ(inherited_into(dir.path), "");
    quorl_zip_close(z);
    EXPECT_EQ(c.closed(), 1);
    EXPECT_EQ(c.inherited(), 0);
  }
}

}  // namespace
