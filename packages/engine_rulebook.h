// The rulebook family: one rule pack in use at a time, loaded from a pack file by its basename
// with `rules.use`, fired into with `rules.fire` and `rules.fire_int`, and read with `rules.int`
// and `rules.bool`. The pack is compiled with no host functions and no event list, so it sees only
// the standard functions and can never call back into the flow that fires it.
#pragma once

#include <cstddef>

#include "flow/quorl_value.h"

constexpr size_t ENGINE_RULEBOOK_FUNCTIONS = 5;  // rules.use, fire, fire_int, int, bool

// Reads a pack file by its NUL-terminated basename: bytes allocated with malloc (the rulebook
// frees them) and their count in *length, or null when the file is missing.
typedef char *(*EngineRulebookLoader)(void *user, const char *asset, size_t *length);

struct EngineRulebook;  // the loader, its user pointer and the pack in use (owned)

// A rulebook with no pack in use; null when loader is null or memory runs out.
EngineRulebook *engine_rulebook_create(EngineRulebookLoader loader, void *user);

// Shuts the pack in use down and frees the record; null is ignored.
void engine_rulebook_free(EngineRulebook *rulebook);

// Fills out[0..5) with the five descriptors, the rulebook as their user data: 5; 0 when either
// argument is null.
size_t engine_rulebook_functions(EngineRulebook *rulebook, QuorlHostFunction *out);
