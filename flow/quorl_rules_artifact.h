// Rule packs as artifacts of kind 1: the facts' and instance fields' names and types, and per rule
// its event, its parameters and its flow as a whole embedded flow artifact. Loading treats the
// bytes as outside input and checks everything the rule-pack compiler guarantees.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flow/quorl_registry.h"
#include "flow/quorl_rules.h"

// Packs a compiled or loaded pack; the same pack always gives the same bytes. err (256 bytes, may
// be null) is emptied; a null program or size gives null without a message; a rule whose flow does
// not fit gives null with the flow packer's message; a pack that does not fit gives null with
// "E_ARTIFACT /: a rule pack that will not fit an artifact". Released with quorl_rules_pack_free.
uint8_t *quorl_rules_program_pack(const QuorlRulesProgram *program, size_t *size, char *err);

// Releases packed bytes; null is ignored.
void quorl_rules_pack_free(uint8_t *artifact);

// Loads data[0..size) as a pack with one reference; every rule's flow is loaded against registry
// (frozen, or null). err (256 bytes, may be null) is emptied; on failure null with one
// "E_ARTIFACT: ..." message (or an embedded flow's own) and nothing left behind.
QuorlRulesProgram *quorl_rules_program_load(const void *data, size_t size, QuorlHostRegistry *registry,
                                            char *err);
