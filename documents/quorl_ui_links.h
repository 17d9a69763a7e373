// Checks of the four keys that only the host acts on: "href" and "newTab" (a link and whether it
// opens in a new tab), "cursor" (the pointer shape over the component) and "ghost" (the pointer
// passes through). Each check returns a static refusal text, or null when the keys are acceptable.
#pragma once

#include <cstddef>

struct cJSON;

constexpr size_t QUORL_UI_HREF_MAX = 2000;  // link bytes; longer addresses are refused

// Null when "href" and "newTab" are absent or acceptable: "newTab" true or false and only beside
// an "href"; the href 1..2000 bytes with no byte below 0x21 nor 0x7f, either without a scheme (a
// link on this site) or an http/https address with "//" and more, or a mailto address with more.
// A null or non-object component has no keys and is accepted. Never fails otherwise.
const char *quorl_ui_link_refused(const cJSON *component);

// Checks "ghost" (true or false) and "cursor" (one of the eight cursor names, case-sensitive),
// then returns what quorl_ui_link_refused returns.
const char *quorl_ui_host_keys_refused(const cJSON *component);
