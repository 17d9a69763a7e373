// Temporary files put in place whole: the target takes the new bytes only at commit, a discard or
// a failed commit leaves it as it was with nothing left over, links at the target are replaced
// rather than followed, and the open file is closed on exec.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "files_support.h"
#include "platform/files/quorl_temp_file.h"

namespace {

std::string text_of(const std::string &path) {
  std::vector<uint8_t> b = slurp(path);
  return std::string(b.begin(), b.end());
}

TEST(TempFile, CommitReplacesDiscardKeeps) {
  ScratchDir dir;
  const std::string target = dir / "t.txt";
  ASSERT_TRUE(spit(target, "old"));
  QuorlTempFile temp;
  FILE *f = quorl_temp_file_create(&temp, target.c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_NE(fcntl(fileno(f), F_GETFD) & FD_CLOEXEC, 0);
  std::fputs("new", f);
  EXPECT_EQ(text_of(target), "old");  // nothing reaches the target before commit
  quorl_temp_file_discard(&temp);
  EXPECT_EQ(text_of(target), "old");
  EXPECT_EQ(temporaries(dir), 0);

  f = quorl_temp_file_create(&temp, target.c_str());
  ASSERT_NE(f, nullptr);
  std::fputs("new", f);
  ASSERT_EQ(quorl_temp_file_commit(&temp), 1);
  EXPECT_EQ(text_of(target), "new");
  EXPECT_EQ(temporaries(dir), 0);
  quorl_temp_file_discard(&temp);  // a closed record is allowed
  QuorlTempFile zeroed = {};
  quorl_temp_file_discard(&zeroed);
  EXPECT_EQ(quorl_temp_file_commit(&zeroed), 0);
}

TEST(TempFile, ALinkAtTheTargetIsReplacedNotFollowed) {
  ScratchDir dir;
  const std::string victim = dir / "victim", target = dir / "t.txt";
  ASSERT_TRUE(spit(victim, "keep"));
  ASSERT_EQ(symlink(victim.c_str(), target.c_str()), 0);
  QuorlTempFile temp;
  FILE *f = quorl_temp_file_create(&temp, target.c_str());
  ASSERT_NE(f, nullptr);
  std::fputs("mine", f);
  ASSERT_EQ(quorl_temp_file_commit(&temp), 1);
  struct stat st;
  ASSERT_EQ(lstat(target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(text_of(target), "mine");
  EXPECT_EQ(text_of(victim), "keep");
}

TEST(TempFile, Refusals) {
  ScratchDir dir;
  const struct {
    const char *name;
    std::string target;
    int error;
  } cases[] = {
      {"missing folder", dir / "missing/t.txt", ENOENT},
      {"a folder name", dir.path + "/", EINVAL},
      {"a name too long for the folder", dir / std::string(300, 'n'), ENAMETOOLONG},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QuorlTempFile temp;
    errno = 0;
    EXPECT_EQ(quorl_temp_file_create(&temp, c.target.c_str()), nullptr);
    EXPECT_EQ(errno, c.error);
    quorl_temp_file_discard(&temp);
  }
  // A commit whose rename cannot happen (a folder holds the target) removes the temporary file.
  const std::string busy = dir / "busy";
  ASSERT_TRUE(make_dirs(busy + "/inside"));
  QuorlTempFile temp;
  ASSERT_NE(quorl_temp_file_create(&temp, busy.c_str()), nullptr);
  EXPECT_EQ(quorl_temp_file_commit(&temp), 0);
  EXPECT_EQ(temporaries(dir), 0);
  EXPECT_TRUE(exists(busy + "/inside"));
}

}  // namespace
