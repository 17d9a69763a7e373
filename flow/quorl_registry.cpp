// The host-function registry. A base registry owns copies of its descriptors' strings inside its
// entries; a bound registry holds, per position, a copy of the parent's descriptor with one
// instance's callback. Each registry is one allocation; the reference count is a plain counter.
#include "flow/quorl_registry.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/quorl_locale.h"

namespace {

constexpr char kMemoryMessage[] = "E_MEMORY: registry allocation";
constexpr size_t kLimitText = 128;    // the room message's own text
constexpr size_t kBindingText = 160;  // the contract message's own text

// Tested in this order; a name is reserved when it is one of these or starts with one and '.'.
constexpr const char *kReserved[] = {"math", "compare", "string", "convert", "format", "number"};

// A base registry's entry: the descriptor with its string pointers redirected to the storage
// beside it.
struct HostEntry {
  QuorlHostFunction function;
  char name[QUORL_HOST_NAME_MAX + 1];
  char description[QUORL_HOST_DESCRIPTION_MAX + 1];
  char parameter_names[QUORL_HOST_MAX_ARGS][QUORL_HOST_NAME_MAX + 1];
  char measures[QUORL_HOST_MAX_ARGS][QUORL_HOST_MEASURE_MAX + 1];
};

static_assert(offsetof(HostEntry, function) == 0, "an entry's address is its descriptor's");

}  // namespace

struct QuorlHostRegistry {
  int32_t references;   // starts at 1
  uint32_t count;       // functions held
  uint32_t capacity;    // at most QUORL_HOST_REGISTRY_MAX
  uint32_t frozen;      // always 1 in a bound registry
  QuorlHostRegistry *parent;  // null in a base registry; one reference held in a bound one
  HostEntry *entries;         // base registry: capacity entries; else null
  QuorlHostFunction *bound;   // bound registry: capacity copies of the parent's descriptors
};

namespace {

int fail(char *err, const char *code, const char *message) {
  return quorl_message_cut(err, "%s /registry: %s", code, message);
}

// Length of a NUL-terminated text when it is at most max bytes, else max + 1.
size_t bounded_length(const char *text, size_t max) {
  size_t n = 0;
  while (n <= max && text[n]) n++;
  return n;
}

int is_value_type(uint32_t type) { return type >= QUORL_TYPE_BOOL && type <= QUORL_TYPE_NUMBER; }

int is_reserved(const char *name) {
  for (const char *word : kReserved) {
    size_t n = std::strlen(word);
    if (std::strncmp(name, word, n) == 0 && (name[n] == 0 || name[n] == '.')) return 1;
  }
  return 0;
}

// A domain is present unless low equals high; NaN bounds count as present and out of order.
int has_domain(const QuorlHostDomain &d) { return d.measure != nullptr || !(d.low == d.high); }

const QuorlHostFunction *entry_at(const QuorlHostRegistry *registry, size_t index) {
  return registry->entries ? &registry->entries[index].function : &registry->bound[index];
}

int holds_name(const QuorlHostRegistry *registry, const char *name) {
  for (uint32_t i = 0; i < registry->count; i++) {
    if (std::strcmp(entry_at(registry, i)->name, name) == 0) return 1;
  }
  return 0;
}

// Steps 3 to 7 for one descriptor; `earlier` are the descriptors before it in the same array.
int check_descriptor(const QuorlHostRegistry *registry, const QuorlHostFunction *f,
                     const QuorlHostFunction *earlier, size_t earlier_count, char *err) {
  bool description_ok = f->description &&
                        bounded_length(f->description, QUORL_HOST_DESCRIPTION_MAX) <=
                            QUORL_HOST_DESCRIPTION_MAX &&
                        quorl_json_utf8(f->description, std::strlen(f->description));
  if (!quorl_value_identifier(f->name, QUORL_HOST_NAME_MAX) || !description_ok ||
      f->parameter_count > QUORL_HOST_MAX_ARGS || !is_value_type(f->result_type) || !f->callback ||
      f->effect > QUORL_EFFECT_WRITES) {
    return fail(err, "E_SIGNATURE", "invalid name, description, types, callback or effect");
  }
  if (is_reserved(f->name)) return fail(err, "E_RESERVED", f->name);
  bool duplicate = holds_name(registry, f->name);
  for (size_t i = 0; i < earlier_count && !duplicate; i++) {
    duplicate = std::strcmp(earlier[i].name, f->name) == 0;
  }
  if (duplicate) return fail(err, "E_DUPLICATE", f->name);
  for (uint32_t k = 0; k < f->parameter_count; k++) {
    const char *pname = f->parameter_names[k];
    uint32_t type = f->parameter_types[k];
    if (!quorl_value_identifier(pname, QUORL_HOST_NAME_MAX) || !is_value_type(type)) {
      return fail(err, "E_SIGNATURE", "invalid parameter name/type");
    }
    for (uint32_t j = 0; j < k; j++) {
      if (std::strcmp(f->parameter_names[j], pname) == 0) {
        return fail(err, "E_DUPLICATE", "parameter name");
      }
    }
    const QuorlHostDomain &d = f->domains[k];
    if (d.measure && !quorl_value_identifier(d.measure, QUORL_HOST_MEASURE_MAX)) {
      return fail(err, "E_SIGNATURE", "a measure is a short identifier");
    }
    if ((type == QUORL_TYPE_BOOL || type == QUORL_TYPE_STRING) && has_domain(d)) {
      return fail(err, "E_SIGNATURE", "only a number argument has a measure or a domain");
    }
    if (!(d.low <= d.high)) return fail(err, "E_SIGNATURE", "a domain runs low to high");
  }
  for (uint32_t k = f->parameter_count; k < QUORL_HOST_MAX_ARGS; k++) {
    if (has_domain(f->domains[k])) {
      return fail(err, "E_SIGNATURE", "a domain for an argument this function does not take");
    }
  }
  return 1;
}

// Copies a validated text (its length already bounded) into storage of max + 1 bytes.
const char *copy_text(char *storage, const char *text) {
  size_t n = std::strlen(text);
  std::memcpy(storage, text, n + 1);
  return storage;
}

void copy_entry(HostEntry *entry, const QuorlHostFunction *f) {
  entry->function = *f;
  QuorlHostFunction &g = entry->function;
  g.name = copy_text(entry->name, f->name);
  g.description = copy_text(entry->description, f->description);
  for (uint32_t k = 0; k < QUORL_HOST_MAX_ARGS; k++) {
    if (k < f->parameter_count) {
      g.parameter_names[k] = copy_text(entry->parameter_names[k], f->parameter_names[k]);
    } else {
      g.parameter_names[k] = nullptr;
      g.parameter_types[k] = 0;
    }
    g.domains[k].measure =
        f->domains[k].measure ? copy_text(entry->measures[k], f->domains[k].measure) : nullptr;
  }
}

QuorlHostRegistry *allocate(uint32_t capacity, bool base) {
  size_t head = sizeof(QuorlHostRegistry);
  size_t item = base ? sizeof(HostEntry) : sizeof(QuorlHostFunction);
  void *block = std::calloc(1, head + static_cast<size_t>(capacity) * item);
  if (!block) return nullptr;
  QuorlHostRegistry *registry = static_cast<QuorlHostRegistry *>(block);
  registry->references = 1;
  registry->capacity = capacity;
  char *items = static_cast<char *>(block) + head;
  if (base) {
    registry->entries = reinterpret_cast<HostEntry *>(items);
  } else {
    registry->bound = reinterpret_cast<QuorlHostFunction *>(items);
  }
  return registry;
}

int same_measure(const char *a, const char *b) {
  if (!a || !b) return a == b;
  return std::strcmp(a, b) == 0;
}

// The position of a descriptor pointer among a base registry's entries, or -1.
long entry_index(const QuorlHostRegistry *registry, const QuorlHostFunction *function) {
  if (!registry->entries) return -1;
  uintptr_t p = reinterpret_cast<uintptr_t>(function);
  uintptr_t first = reinterpret_cast<uintptr_t>(registry->entries);
  uintptr_t end = first + static_cast<uintptr_t>(registry->count) * sizeof(HostEntry);
  if (p < first || p >= end || (p - first) % sizeof(HostEntry) != 0) return -1;
  return static_cast<long>((p - first) / sizeof(HostEntry));
}

}  // namespace

static_assert(alignof(HostEntry) <= alignof(QuorlHostRegistry) &&
                  sizeof(QuorlHostRegistry) % alignof(HostEntry) == 0,
              "entries follow the record directly");

QuorlHostRegistry *quorl_host_registry_create() { return allocate(QUORL_HOST_REGISTRY_MAX, true); }

int quorl_host_register_many(QuorlHostRegistry *registry, const QuorlHostFunction *functions,
                             size_t n, char *err) {
  if (err) err[0] = 0;
  if (!registry) return fail(err, "E_REGISTRY", "missing registry");
  if (registry->frozen) return fail(err, "E_FROZEN", "registry is immutable");
  if (!functions && n > 0) return fail(err, "E_LIMIT", "missing function list");
  if (registry->capacity - registry->count < n) {
    char text[kLimitText];
    quorl_snprintf_c(text, sizeof text, "%zu functions do not fit: %u registered, limit %u", n,
                     registry->count, registry->capacity);
    return fail(err, "E_LIMIT", text);
  }
  for (size_t i = 0; i < n; i++) {
    if (!check_descriptor(registry, &functions[i], functions, i, err)) return 0;
  }
  for (size_t i = 0; i < n; i++) copy_entry(&registry->entries[registry->count + i], &functions[i]);
  registry->count += static_cast<uint32_t>(n);
  return 1;
}

QuorlHostRegistry *quorl_host_registry_prepare(const QuorlHostFunction *functions, size_t n,
                                               char *err) {
  if (err) err[0] = 0;
  if (n > QUORL_HOST_REGISTRY_MAX) {
    char text[kLimitText];
    quorl_snprintf_c(text, sizeof text, "%zu functions do not fit: 0 registered, limit %u", n,
                     QUORL_HOST_REGISTRY_MAX);
    fail(err, "E_LIMIT", text);
    return nullptr;
  }
  QuorlHostRegistry *registry = allocate(static_cast<uint32_t>(n), true);
  if (!registry) {
    quorl_message_plain(err, QUORL_MESSAGE_SIZE, "%s", kMemoryMessage);
    return nullptr;
  }
  if (!quorl_host_register_many(registry, functions, n, err)) {
    quorl_host_registry_free(registry);
    return nullptr;
  }
  registry->frozen = 1;
  return registry;
}

int quorl_host_registry_freeze(QuorlHostRegistry *registry, char *err) {
  if (err) err[0] = 0;
  if (!registry) return fail(err, "E_REGISTRY", "missing registry");
  registry->frozen = 1;
  return 1;
}

int quorl_host_is_frozen(const QuorlHostRegistry *registry) {
  return registry && registry->frozen ? 1 : 0;
}

int quorl_host_same_contract(const QuorlHostFunction *a, const QuorlHostFunction *b) {
  if (!a || !b) return 0;
  if (a->parameter_count != b->parameter_count || a->result_type != b->result_type ||
      a->effect != b->effect || a->parameter_count > QUORL_HOST_MAX_ARGS) {
    return 0;
  }
  for (uint32_t k = 0; k < a->parameter_count; k++) {
    const char *an = a->parameter_names[k];
    const char *bn = b->parameter_names[k];
    const QuorlHostDomain &ad = a->domains[k];
    const QuorlHostDomain &bd = b->domains[k];
    if (a->parameter_types[k] != b->parameter_types[k] || !an || !bn || std::strcmp(an, bn) != 0 ||
        !same_measure(ad.measure, bd.measure) ||
        std::memcmp(&ad.low, &bd.low, sizeof ad.low) != 0 ||
        std::memcmp(&ad.high, &bd.high, sizeof ad.high) != 0) {
      return 0;
    }
  }
  return 1;
}

QuorlHostRegistry *quorl_host_registry_bind(QuorlHostRegistry *registry,
                                            const QuorlHostFunction *bindings, size_t n,
                                            char *err) {
  if (err) err[0] = 0;
  if (!registry || !registry->frozen || registry->parent || !registry->entries) {
    fail(err, "E_REGISTRY", "bindings need a frozen registry that owns its functions");
    return nullptr;
  }
  if (!bindings && n > 0) {
    fail(err, "E_LIMIT", "missing function list");
    return nullptr;
  }
  QuorlHostRegistry *bound = allocate(registry->count, false);
  if (!bound) {
    quorl_message_plain(err, QUORL_MESSAGE_SIZE, "%s", kMemoryMessage);
    return nullptr;
  }
  bound->count = registry->count;
  bound->frozen = 1;
  for (uint32_t i = 0; i < registry->count; i++) {
    bound->bound[i] = registry->entries[i].function;
    bound->bound[i].callback = nullptr;
    bound->bound[i].user_data = nullptr;
  }
  for (size_t b = 0; b < n; b++) {
    const QuorlHostFunction &binding = bindings[b];
    if (!binding.name || !binding.callback) {
      fail(err, "E_SIGNATURE", "a binding needs a name and a callback");
      quorl_host_registry_free(bound);
      return nullptr;
    }
    QuorlHostFunction *target = nullptr;
    for (uint32_t i = 0; i < bound->count && !target; i++) {
      if (std::strcmp(bound->bound[i].name, binding.name) == 0) target = &bound->bound[i];
    }
    if (!target) continue;  // a binding for a function this registry does not hold
    // Every binding callback is non-null, so a set callback means an earlier binding of this call.
    if (target->callback) {
      fail(err, "E_DUPLICATE", target->name);
      quorl_host_registry_free(bound);
      return nullptr;
    }
    if (!quorl_host_same_contract(target, &binding)) {
      char text[kBindingText];
      quorl_snprintf_c(text, sizeof text, "%s: bound parameters/types/domains differ from compiled contract",
                       target->name);
      fail(err, "E_BINDING", text);
      quorl_host_registry_free(bound);
      return nullptr;
    }
    target->callback = binding.callback;
    target->user_data = binding.user_data;
  }
  bound->parent = quorl_host_retain(registry);
  return bound;
}

const QuorlHostFunction *quorl_host_bound(const QuorlHostRegistry *bindings,
                                          const QuorlHostFunction *function) {
  if (!bindings || !function) return nullptr;
  const QuorlHostFunction *answer = nullptr;
  long at = bindings->parent ? entry_index(bindings->parent, function) : -1;
  if (at >= 0 && static_cast<uint32_t>(at) < bindings->count) {
    answer = entry_at(bindings, static_cast<size_t>(at));
  } else if (function->name) {
    for (uint32_t i = 0; i < bindings->count && !answer; i++) {
      const QuorlHostFunction *e = entry_at(bindings, i);
      if (std::strcmp(e->name, function->name) == 0) answer = e;
    }
  }
  return answer && answer->callback ? answer : nullptr;
}

const QuorlHostFunction *quorl_host_lookup(const QuorlHostRegistry *registry, const char *name) {
  if (!registry || !name) return nullptr;
  for (uint32_t i = 0; i < registry->count; i++) {
    const QuorlHostFunction *e = entry_at(registry, i);
    if (std::strcmp(e->name, name) == 0) return e->callback ? e : nullptr;
  }
  return nullptr;
}

QuorlHostRegistry *quorl_host_retain(QuorlHostRegistry *registry) {
  if (registry) registry->references++;
  return registry;
}

void quorl_host_registry_free(QuorlHostRegistry *registry) {
  while (registry) {
    if (--registry->references > 0) return;
    QuorlHostRegistry *parent = registry->parent;
    std::free(registry);
    registry = parent;  // a bound registry's reference on its parent goes the same way
  }
}

size_t quorl_host_function_count(const QuorlHostRegistry *registry) {
  return registry ? registry->count : 0;
}

const QuorlHostFunction *quorl_host_function(const QuorlHostRegistry *registry, size_t index,
                                             int *effect) {
  if (!registry || index >= registry->count) return nullptr;
  const QuorlHostFunction *e = entry_at(registry, index);
  if (effect) *effect = static_cast<int>(e->effect);
  return e;
}

const QuorlHostDomain *quorl_host_domains(const QuorlHostRegistry *registry, size_t index) {
  const QuorlHostFunction *e = quorl_host_function(registry, index, nullptr);
  return e ? e->domains : nullptr;
}
