// Link and host-key checks: href lengths, bytes and schemes, newTab, cursor and ghost.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <string>

#include "documents/quorl_ui_links.h"

namespace {

// The href table expects this message for any value that is not a string too: the number 5 and
// null get the same answer as the empty string.
const char kLength[] = "href must be an address of 1 to 2000 bytes";
const char kBytes[] = "href must hold no space or control character";
const char kScheme[] =
    "href must be an http, https or mailto address, or one on this site without a scheme";
// The names match by exact case: "hand" is accepted while "Hand" and "pointer" get this message,
// and so does a value that is not a string.
const char kCursor[] =
    "cursor must be default, text, hand, ew-resize, ns-resize, nwse-resize, nesw-resize or none";

// Runs a check on the component parsed from json; "" stands for acceptance.
std::string refusal(const std::string &json, bool host_keys) {
  // A typo in a table's JSON yields a marker that equals no expected value, so it fails the case
  // instead of passing as an acceptance.
  cJSON *c = cJSON_Parse(json.c_str());
  if (!c) return "<bad test json>";
  const char *r = host_keys ? quorl_ui_host_keys_refused(c) : quorl_ui_link_refused(c);
  // The tree is freed before r is read, so the returned message has to outlive the component it
  // was about.
  cJSON_Delete(c);
  return r ? r : "";
}

// The value is pasted between the quotes without escaping. "a\\tb" therefore reaches the parser as
// a JSON escape and turns into a real tab, while a bare quote or backslash in value would break
// the JSON.
std::string href(const std::string &value) { return "{\"href\":\"" + value + "\"}"; }

// A colon makes a scheme only when it comes before any slash, question mark or hash: "/a:b",
// "x?y:z" and "#a:b" pass as addresses on this site, while ":x" and "mailtox:a" are refused.
TEST(Links, HrefRules) {
  static const struct {
    const char *name;
    std::string json;
    const char *want;
  } cases[] = {
      {"no keys", "{}", ""},
      {"2000 bytes", href(std::string(2000, 'a')), ""},
      {"2001 bytes", href(std::string(2001, 'a')), kLength},
      {"empty", href(""), kLength},
      {"number", "{\"href\":5}", kLength},
      {"null", "{\"href\":null}", kLength},
      {"space", href("a b"), kBytes},
      {"tab", href("a\\tb"), kBytes},
      {"delete byte", href("a\x7f"), kBytes},
      {"utf-8 letters", href("/caf\xc3\xa9/\xe4\xb8\xad"), ""},
      {"relative", href("page.html"), ""},
      {"root relative", href("/a:b"), ""},
      {"colon after query", href("x?y:z"), ""},
      {"colon after fragment", href("#a:b"), ""},
      {"http", href("http://example.org"), ""},
      {"https upper", href("HTTPS://example.org"), ""},
      {"mixed case", href("HtTp://x"), ""},
      {"mailto", href("mailto:someone@example.org"), ""},
      {"mailto upper", href("MAILTO:x"), ""},
      {"mailto bare", href("mailto:"), kScheme},
      {"ftp", href("ftp://example.org"), kScheme},
      {"javascript", href("javascript:alert(1)"), kScheme},
      {"http one slash", href("http:/x"), kScheme},
      {"http no slashes", href("http:example.org"), kScheme},
      {"https nothing after", href("https://"), kScheme},
      {"empty scheme", href(":x"), kScheme},
      {"long scheme", href("mailtox:a"), kScheme},
      {"newTab true", "{\"href\":\"/a\",\"newTab\":true}", ""},
      {"newTab 1", "{\"href\":\"/a\",\"newTab\":1}", "newTab must be true or false"},
      {"newTab alone false", "{\"newTab\":false}", "newTab is for a component with an href"},
      {"newTab checked before href", "{\"href\":\"\",\"newTab\":\"y\"}", "newTab must be true or false"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs through both checks, because the host-key check has to give the link check's
    // answer when cursor and ghost are absent.
    EXPECT_EQ(refusal(c.json, false), c.want);
    EXPECT_EQ(refusal(c.json, true), c.want);
  }
}

// Some cases break two rules at once to pin the order: ghost is reported before cursor, and a bad
// href is reported once cursor has passed.
TEST(Links, CursorAndGhost) {
  static const struct {
    const char *name;
    const char *json;
    const char *want;
  } cases[] = {
      {"hand", "{\"cursor\":\"hand\"}", ""},
      {"none", "{\"cursor\":\"none\"}", ""},
      {"nesw", "{\"cursor\":\"nesw-resize\",\"ghost\":true}", ""},
      {"pointer", "{\"cursor\":\"pointer\"}", kCursor},
      {"Hand", "{\"cursor\":\"Hand\"}", kCursor},
      {"number", "{\"cursor\":1}", kCursor},
      {"ghost yes before cursor", "{\"cursor\":\"pointer\",\"ghost\":\"yes\"}",
       "ghost must be true or false"},
      {"then the link", "{\"cursor\":\"text\",\"href\":\"ftp://x\"}", kScheme},
      {"escaped key is the key", "{\"\\u0063ursor\":\"pointer\"}", kCursor},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal(c.json, true), c.want);
  }
  // The link check alone looks at neither key.
  EXPECT_EQ(refusal("{\"cursor\":\"pointer\",\"ghost\":2}", false), "");
  // No component at all counts as accepted. This call bypasses refusal(), which always has a
  // parsed object to pass.
  EXPECT_EQ(quorl_ui_host_keys_refused(nullptr), nullptr);
}

}  // namespace
