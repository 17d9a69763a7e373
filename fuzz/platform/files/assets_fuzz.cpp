// Asset names and lookup: each input line is a name looked up in a store over a scratch tree
// (two roots, a file, a subfolder, a link inside a root and a link out of it) and in a store over
// a content source. Whatever the name, a found path lies inside a root, a read stays within its
// cap and says what it read, and the content source is only ever asked for names that are
// relative, have no empty segment and never climb. Nothing may crash, leak or abort.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files/quorl_assets.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void put(const std::string &path, const char *text) {
  FILE *f = std::fopen(path.c_str(), "wbe");
  check(f != nullptr);
  std::fputs(text, f);
  std::fclose(f);
}

struct Tree {
  std::string top, first, second;  // the roots' real paths
  Tree() {
    char tmpl[] = "/tmp/quorl-assets-fuzz-XXXXXX";
    check(mkdtemp(tmpl) != nullptr);
    char *real = realpath(tmpl, nullptr);
    top = real;
    free(real);
    first = top + "/one";
    second = top + "/two";
    check(mkdir(first.c_str(), 0755) == 0 && mkdir(second.c_str(), 0755) == 0);
    check(mkdir((first + "/sub").c_str(), 0755) == 0);
    put(first + "/a.txt", "alpha");
    put(first + "/sub/b.txt", "beta beta");
    put(second + "/c.txt", "gamma");
    put(top + "/secret", "outside");
    check(symlink("sub/b.txt", (first + "/inside").c_str()) == 0);
    check(symlink("../secret", (first + "/outside").c_str()) == 0);
  }
  ~Tree() {
    const char *names[] = {"/one/a.txt", "/one/sub/b.txt", "/one/inside", "/one/outside", "/two/c.txt", "/secret"};
    for (const char *n : names) unlink((top + n).c_str());
    rmdir((first + "/sub").c_str());
    rmdir(first.c_str());
    rmdir(second.c_str());
    rmdir(top.c_str());
  }
};

bool under(const std::string &path, const std::string &root) {
  return path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

// A content source answering every name it is asked with the name's own bytes.
struct Served {
  std::string text;
  size_t at;
};

void *source_open(void *user, const char *name, uint64_t *size, char *) {
  check(name != nullptr && name[0] != '/' && name[0] != '~' && name[0] != 0 && name[1] != ':');
  std::string n = std::string("/") + name;
  check((n + "/").find("/../") == std::string::npos && n.find("//") == std::string::npos);
  Served *s = static_cast<Served *>(user);
  s->text = name;
  s->at = 0;
  *size = s->text.size();
  return s;
}

int64_t source_read(void *handle, void *buffer, uint64_t length, char *) {
  Served *s = static_cast<Served *>(handle);
  uint64_t n = s->text.size() - s->at < length ? s->text.size() - s->at : length;
  std::memcpy(buffer, s->text.data() + s->at, n);
  s->at += n;
  return int64_t(n);
}

void source_close(void *) {}

void look_up(QuorlAssets *files, QuorlAssets *served, const Tree &tree, const std::string &name) {
  char err[256];
  const char *n = name.c_str();
  char *path = quorl_assets_path(files, n, err);
  if (path) {
    check(under(path, tree.first) || under(path, tree.second));
    free(path);
  } else {
    check(err[0] != 0);
  }
  for (QuorlAssets *store : {files, served}) {
    uint64_t length = 0;
    char *bytes = quorl_assets_read(store, n, 6, &length, err);
    if (bytes) {
      check(length <= 6 && bytes[length] == 0);
      free(bytes);
    } else {
      check(length == 0 && err[0] != 0);
    }
    QuorlAsset *asset = quorl_assets_open(store, n, 0, err);
    if (asset) {
      char buffer[16];
      uint64_t total = 0;
      int64_t got;
      while ((got = quorl_asset_read(asset, buffer, 3, err)) > 0) total += uint64_t(got);
      check(got == 0 && total == quorl_asset_size(asset));
      quorl_asset_close(asset);
    }
    quorl_assets_stamp(store, n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Tree tree;
  static Served served_state;
  QuorlAssets *files = quorl_assets_create();
  check(files != nullptr);
  check(quorl_assets_add_root(files, tree.first.c_str()) == 1);
  check(quorl_assets_add_root(files, tree.second.c_str()) == 1);
  QuorlAssetSource source = {&served_state, source_open, source_read, source_close};
  QuorlAssets *served = quorl_assets_from_source(&source);
  check(served != nullptr);
  std::string text(reinterpret_cast<const char *>(data), size);
  for (size_t start = 0, lines = 0; start <= text.size() && lines < 64; lines++) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    look_up(files, served, tree, text.substr(start, end - start));
    start = end + 1;
  }
  quorl_assets_free(served);
  quorl_assets_free(files);
  return 0;
}
