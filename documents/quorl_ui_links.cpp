// Link and host-key checks of document components.
#include "documents/quorl_ui_links.h"

#include <cjson/cJSON.h>

#include <cstring>

#include "documents/quorl_ui_document_json.h"

namespace {

// The refusal text in quorl_ui_host_keys_refused spells out the same names, so a change here must
// be made there too.
const char *const kCursors[] = {"default",     "text",        "hand", "ew-resize", "ns-resize",
                                "nwse-resize", "nesw-resize", "none"};

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The scheme bytes equal the lower-case word, letters folded as ASCII only.
bool scheme_is(const char *text, size_t length, const char *word) {
  // Equal lengths keep word[i] inside the word. The scheme in text ends at a delimiter, not at a
  // terminator, so its length has to be passed in.
  if (std::strlen(word) != length) return false;
  for (size_t i = 0; i < length; i++) {
    if (ascii_lower(text[i]) != word[i]) return false;
  }
  return true;
}

}  // namespace

const char *quorl_ui_link_refused(const cJSON *component) {
  const cJSON *new_tab = quorl_ui_member(component, "newTab");
  if (new_tab && !cJSON_IsBool(new_tab)) return "newTab must be true or false";
  const cJSON *href = quorl_ui_member(component, "href");
  // The test is on presence, so "newTab": false without an href is refused as well.
  if (!href) return new_tab ? "newTab is for a component with an href" : nullptr;
  const char *text = cJSON_IsString(href) ? href->valuestring : nullptr;
  size_t length = text ? std::strlen(text) : 0;
  // An href that is not a string has length 0 and stops here, so text is non-null below.
  if (length < 1 || length > QUORL_UI_HREF_MAX) return "href must be an address of 1 to 2000 bytes";
  for (size_t i = 0; i < length; i++) {
    // As signed chars, the bytes of UTF-8 letters would be negative and fail the test against
    // 0x21.
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x21 || c == 0x7f) return "href must hold no space or control character";
  }
  // The first of these four bytes decides: "docs/a:b" stops at the slash, so its later colon
  // starts no scheme.
  size_t stop = std::strcspn(text, ":/?#");
  if (stop == length || text[stop] != ':') return nullptr;  // no scheme: a link on this site
  const char *rest = text + stop + 1;
  size_t rest_length = length - stop - 1;
  if (scheme_is(text, stop, "http") || scheme_is(text, stop, "https")) {
    if (rest_length > 2 && rest[0] == '/' && rest[1] == '/') return nullptr;
  } else if (scheme_is(text, stop, "mailto")) {
    if (rest_length > 0) return nullptr;
  }
  return "href must be an http, https or mailto address, or one on this site without a scheme";
}

const char *quorl_ui_host_keys_refused(const cJSON *component) {
  const cJSON *ghost = quorl_ui_member(component, "ghost");
  if (ghost && !cJSON_IsBool(ghost)) return "ghost must be true or false";
  const cJSON *cursor = quorl_ui_member(component, "cursor");
  if (cursor) {
    bool known = false;
    if (cJSON_IsString(cursor)) {
      for (const char *name : kCursors) known = known || std::strcmp(cursor->valuestring, name) == 0;
    }
    if (!known) {
      return "cursor must be default, text, hand, ew-resize, ns-resize, nwse-resize, nesw-resize or "
             "none";
    }
  }
  return quorl_ui_link_refused(component);
}
