// Flow programs as artifacts of kind 0: variables, instructions and one expression record per
// instruction that carries an expression, in the shared container. Loading treats the artifact as
// outside input: it re-checks what the flow and expression compilers decide, relinks host calls
// by name against a frozen registry, and recomputes the node total and the workspace need.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flow/quorl_flow.h"
#include "flow/quorl_registry.h"

// Packs a compiled (or loaded) program; the same program always gives the same bytes. err (256
// bytes, may be null) is emptied; a null program or size gives null without a message; a program
// that does not fit gives null with "E_ARTIFACT: program did not fit an artifact". The bytes
// belong to the caller and are released with quorl_flow_pack_free.
uint8_t *quorl_flow_pack(const QuorlFlowProgram *program, size_t *size, char *err);

// Releases packed bytes; null is ignored.
void quorl_flow_pack_free(uint8_t *artifact);

// Loads data[0..size) as a flow program with one reference, holding registry (frozen, retained;
// or null: then no host call can be relinked). err (256 bytes, may be null) is emptied; on
// failure null with "E_ARTIFACT: ..." (or "E_REGISTRY /: registry must be frozen") and nothing
// left behind.
QuorlFlowProgram *quorl_flow_load(const void *data, size_t size, QuorlHostRegistry *registry, char *err);
