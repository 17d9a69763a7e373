// Temporary files through openat, linkat and renameat on a descriptor of the target's folder, so
// the folder cannot change under a writer between the steps.
#include "platform/files/quorl_temp_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <cstring>

namespace {

constexpr int NAME_TRIES = 16;

// A fresh name ".quorl-<16 hex digits>.tmp" from the kernel's random bytes.
void random_name(char *name, size_t size) {
  unsigned char bytes[8] = {};
  if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
    // Without random bytes fall back to the clock and the process: the exclusive create still
    // refuses any name that exists.
    struct timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long long mix = (unsigned long long)now.tv_nsec ^ ((unsigned long long)getpid() << 32) ^
                             (unsigned long long)now.tv_sec;
    std::memcpy(bytes, &mix, sizeof bytes);
  }
  static const char hex[] = "0123456789abcdef";
  char digits[17];
  for (int i = 0; i < 8; i++) {
    digits[2 * i] = hex[bytes[i] >> 4];
    digits[2 * i + 1] = hex[bytes[i] & 15];
  }
  digits[16] = 0;
  std::snprintf(name, size, ".quorl-%s.tmp", digits);
}

void close_folder(QuorlTempFile *t) {
  if (t->folder_open) close(t->folder);
  t->folder_open = 0;
}

// Gives the unnamed file a fresh name in the folder; 0 with errno set when it cannot.
int link_unnamed(QuorlTempFile *t, int fd) {
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  for (int i = 0; i < NAME_TRIES; i++) {
    random_name(t->name, sizeof t->name);
    int r = linkat(AT_FDCWD, proc, t->folder, t->name, AT_SYMLINK_FOLLOW);
    if (r != 0 && errno == ENOENT) r = linkat(fd, "", t->folder, t->name, AT_EMPTY_PATH);  // no /proc
    if (r == 0) {
      t->named = 1;
      return 1;
    }
    if (errno != EEXIST) return 0;
  }
  return 0;
}

}  // namespace

FILE *quorl_temp_file_create(QuorlTempFile *t, const char *target) {
  *t = QuorlTempFile{};
  const char *slash = target ? std::strrchr(target, '/') : nullptr;
  const char *base = slash ? slash + 1 : target;
  size_t folder_length = slash ? size_t(slash - target) : 0;
  if (!target || !base[0] || std::strlen(base) >= sizeof t->base || folder_length >= 4096) {
    errno = target && base[0] ? ENAMETOOLONG : EINVAL;
    return nullptr;
  }
  std::memcpy(t->base, base, std::strlen(base) + 1);
  char folder[4096];
  if (!slash) {
    std::memcpy(folder, ".", 2);
  } else if (folder_length == 0) {
    std::memcpy(folder, "/", 2);
  } else {
    std::memcpy(folder, target, folder_length);
    folder[folder_length] = 0;
  }
  t->folder = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (t->folder < 0) return nullptr;
  t->folder_open = 1;
  int fd = openat(t->folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  for (int i = 0; fd < 0 && i < NAME_TRIES; i++) {
    // No unnamed files here (older kernels, some file systems): a fresh name, created exclusively,
    // which also refuses a link planted at that name.
    random_name(t->name, sizeof t->name);
    fd = openat(t->folder, t->name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) t->named = 1;
    else if (errno != EEXIST) break;
  }
  if (fd >= 0) t->file = fdopen(fd, "wb");
  if (!t->file) {
    int saved = errno;
    if (fd >= 0) close(fd);
    if (t->named) unlinkat(t->folder, t->name, 0);
    t->named = 0;
    close_folder(t);
    errno = saved;
    return nullptr;
  }
  return t->file;
}

int quorl_temp_file_commit(QuorlTempFile *t) {
  if (!t->file) return 0;
  int fd = fileno(t->file);
  bool ok = std::fflush(t->file) == 0 && !std::ferror(t->file) && fsync(fd) == 0;
  if (ok && !t->named) ok = link_unnamed(t, fd);  // an unnamed file is named while still open
  if (std::fclose(t->file) != 0) ok = false;
  t->file = nullptr;
  if (ok) ok = renameat(t->folder, t->name, t->folder, t->base) == 0;
  if (ok) t->named = 0;  // the name is the target's now
  if (t->named) unlinkat(t->folder, t->name, 0);
  t->named = 0;
  // The rename lasts through a power cut once the folder is synced. Some file systems cannot sync
  // a folder; the file is in place either way.
  if (ok) fsync(t->folder);
  close_folder(t);
  return ok ? 1 : 0;
}

void quorl_temp_file_discard(QuorlTempFile *t) {
  if (t->file) std::fclose(t->file);
  t->file = nullptr;
  if (t->named && t->folder_open) unlinkat(t->folder, t->name, 0);
  t->named = 0;
  close_folder(t);
}
