// The element query family: `element.x`, `element.y`, `element.width` and `element.height` read
// the laid-out box of an element by its id from the host's lookup.
#pragma once

#include <cstddef>

#include "flow/quorl_value.h"

constexpr size_t ENGINE_ELEMENT_FUNCTIONS = 4;  // x, y, width, height
constexpr size_t ENGINE_ELEMENT_ID_MAX = 64;    // bytes of an element id

// Fills box with the element's centre x, centre y, width and height in host coordinates and
// returns 1 when an element with the NUL-terminated id is laid out; else 0.
typedef int (*EngineElementLookup)(void *user, const char *id, float box[4]);

// A plain record the host fills (or binds) and owns.
struct EngineElementQuery {
  EngineElementLookup lookup;  // null: nothing is laid out
  void *user;                  // handed first to lookup
};

// Fills out[0..4) with the element descriptors, the record as their user data: 4; 0 when either
// argument is null.
size_t engine_element_query_functions(EngineElementQuery *query, QuorlHostFunction *out);

// Sets the lookup and its user pointer; a null record is ignored.
void engine_element_query_bind(EngineElementQuery *query, EngineElementLookup lookup, void *user);
