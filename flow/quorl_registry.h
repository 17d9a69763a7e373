// The host-function registry: validates descriptors all or nothing, keeps its own copies of their
// strings, freezes, and is shared by reference counting. A frozen base registry can be bound: a
// bound registry gives one instance's callbacks for the same functions after checking that each
// binding has exactly the registered contract. At most 256 functions; one thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flow/quorl_value.h"

// Opaque: reference count, function count, capacity, frozen flag, parent and entries.
struct QuorlHostRegistry;

constexpr uint32_t QUORL_HOST_REGISTRY_MAX = 256;  // functions in any registry

// Errors below are written into err (256 bytes, may be null) as "CODE /registry: text"; every
// operation that can fail clears err first.

// An empty registry of capacity 256, not frozen, one reference; null when out of memory.
QuorlHostRegistry *quorl_host_registry_create();

// Validates all n descriptors and, only if every one passes, copies them (strings included) after
// the registry's functions. 1 on success; else 0 with the first refusal ("E_REGISTRY",
// "E_FROZEN", "E_LIMIT", "E_SIGNATURE", "E_RESERVED", "E_DUPLICATE") and nothing registered.
int quorl_host_register_many(QuorlHostRegistry *registry, const QuorlHostFunction *functions,
                             size_t n, char *err);

// A frozen registry of capacity exactly n holding the n functions; null with the refusal in err
// (more than 256: "E_LIMIT" "... 0 registered, limit 256"; else the registration's message).
QuorlHostRegistry *quorl_host_registry_prepare(const QuorlHostFunction *functions, size_t n,
                                               char *err);

// Sets the frozen flag: 1; a null registry: "E_REGISTRY" "missing registry", 0.
int quorl_host_registry_freeze(QuorlHostRegistry *registry, char *err);

// 1 when the registry exists and is frozen (a bound registry always is).
int quorl_host_is_frozen(const QuorlHostRegistry *registry);

// A bound registry over a frozen base registry: every function of it, with the callback and user
// data of the binding of the same name, or none. It holds one reference on registry. Null with
// the refusal in err ("E_REGISTRY", "E_LIMIT", "E_SIGNATURE", "E_DUPLICATE", "E_BINDING").
QuorlHostRegistry *quorl_host_registry_bind(QuorlHostRegistry *registry,
                                            const QuorlHostFunction *bindings, size_t n,
                                            char *err);

// The bound descriptor answering for `function` of the compiled registry: by position when
// bindings binds the registry that holds it, else by name among bindings' entries. Null when
// nothing matches or the match has no callback.
const QuorlHostFunction *quorl_host_bound(const QuorlHostRegistry *bindings,
                                          const QuorlHostFunction *function);

// 1 when two descriptors have the same contract: parameter count, result type, effect, and per
// parameter the type, equal non-null names, both measures null or equal, low and high equal bit
// for bit. 0 otherwise or when either is null. Names, callbacks and user data are not compared.
int quorl_host_same_contract(const QuorlHostFunction *a, const QuorlHostFunction *b);

// The entry with exactly this name, if it has a callback; null for a null registry or name.
const QuorlHostFunction *quorl_host_lookup(const QuorlHostRegistry *registry, const char *name);

// One more reference (null ignored); returns registry.
QuorlHostRegistry *quorl_host_retain(QuorlHostRegistry *registry);

// One reference less; at zero the registry is freed, and a bound registry releases its parent.
void quorl_host_registry_free(QuorlHostRegistry *registry);

// The function count; 0 for null.
size_t quorl_host_function_count(const QuorlHostRegistry *registry);

// The entry at index in registration order (a bound registry's own copy, possibly without
// callback) and its effect in *effect when given; null (effect untouched) past the count.
const QuorlHostFunction *quorl_host_function(const QuorlHostRegistry *registry, size_t index,
                                             int *effect);

// The entry's five parameter domains; null as for quorl_host_function.
const QuorlHostDomain *quorl_host_domains(const QuorlHostRegistry *registry, size_t index);
