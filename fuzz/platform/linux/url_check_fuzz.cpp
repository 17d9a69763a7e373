// The check in front of the URL opener, over arbitrary text handed to a headless host (which opens
// nothing): an address is accepted exactly when it has 8 to 4096 bytes, begins "https://",
// "http://" or "mailto:" with at least one byte after it, and holds no byte up to 32, no 127 and
// none of " < > \ `. Nothing may crash or abort.
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/linux/quorl_host.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

bool acceptable(const std::string &url) {
  if (url.size() < 8 || url.size() > 4096) return false;
  bool prefixed = false;
  for (const char *prefix : {"https://", "http://", "mailto:"}) {
    prefixed |= url.size() > std::strlen(prefix) && url.rfind(prefix, 0) == 0;
  }
  if (!prefixed) return false;
  for (unsigned char b : url) {
    if (b <= 32 || b == 127 || std::strchr("\"<>\\`", b)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static QuorlHost *host = [] {
    QuorlHostApp app = {};
    app.headless = 1;
    return quorl_host_linux_create(&app);
  }();
  check(host != nullptr && quorl_host_headless(host) == 1);
  std::string text(reinterpret_cast<const char *>(data), size);
  std::string url = text.substr(0, text.find('\0'));  // the opener sees the text up to a NUL
  check(quorl_host_open_url(host, url.c_str()) == (acceptable(url) ? 1 : 0));
  check(quorl_host_open_url(host, nullptr) == 0);
  return 0;
}
