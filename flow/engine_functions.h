// Function lists and events for one flow, assembled from several families into caller-owned
// arrays within their capacity and the registry's limit of 256, and the capabilities description:
// a JSON text telling tools every function's arguments, summary, result and effect.
#pragma once

#include <cstddef>

#include "flow/quorl_value.h"

// Every err below is a 256-byte buffer or null.

// 1 when n functions fit a registry (at most 256), err untouched; else 0 with
// "E_LIMIT: <n> functions exceed the registry limit of 256".
int engine_functions_fit(size_t n, char *err);

// Copies the n descriptor records (not their strings or callbacks, no validation) to
// array[*count] onward and grows *count: 1. 0 with an "E_CONFIG" or "E_LIMIT" message and nothing
// changed when an argument is missing or the room (the smaller of capacity and 256) lacks space.
int engine_functions_append(QuorlHostFunction *array, size_t *count, size_t capacity,
                            const QuorlHostFunction *additions, size_t n, char *err);

// Copies a family's n descriptor records to out with user_data set on each and returns n: the
// list a family hands its host. No checks; out holds n records.
size_t engine_functions_bind(QuorlHostFunction *out, const QuorlHostFunction *table, size_t n,
                             void *user_data);

// Appends the names among additions that are in neither the array nor earlier additions (the
// pointers, in order) and grows *count: 1. 0 with an "E_CONFIG" or "E_LIMIT" message and nothing
// changed for a missing argument, an empty or null name, or too little room.
int engine_events_append(const char **array, size_t *count, size_t capacity,
                         const char *const *additions, size_t n, char *err);

// The capabilities description of the list as unformatted JSON, released with
// engine_capabilities_free. The list is validated by preparing a registry from it; null with
// that message (or "E_MEMORY: capabilities description") on failure.
char *engine_capabilities_describe(const QuorlHostFunction *functions, size_t n, char *err);

// Releases a description; null is ignored.
void engine_capabilities_free(char *text);
