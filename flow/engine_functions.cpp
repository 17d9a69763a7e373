// Function and event lists within their capacities, and the capabilities description built with
// cJSON from the copies of a registry prepared from the list (so only a valid list is described).
#include "flow/engine_functions.h"

#include <cJSON.h>

#include <cstdint>
#include <cstring>

#include "common/quorl_message.h"
#include "flow/quorl_registry.h"

namespace {

constexpr size_t kRegistryRoom = QUORL_HOST_REGISTRY_MAX;  // a list must fit one registry

void clear(char *err) {
  if (err) err[0] = '\0';
}

// Reports how full the list is, how much was asked for and which bound stopped it; callers return
// its result directly as their failure value.
int limit_message(char *err, size_t count, const char *what, size_t more, size_t room,
                  const char *bound) {
  return quorl_message_plain(err, QUORL_MESSAGE_SIZE,
                             "E_LIMIT: %zu %s and %zu more do not fit in %zu (%s)", count, what,
                             more, room, bound);
}

// Every number other than pure and reads falls through to "write", so a function is never
// described as milder than those two cases allow.
const char *effect_name(int effect) {
  switch (effect) {
    case QUORL_EFFECT_PURE: return "pure";
    case QUORL_EFFECT_READS: return "read";
    default: return "write";
  }
}

// One function's member of "verbs": args, summary, result, effect. Null when out of memory.
cJSON *describe_function(const QuorlHostFunction *f, const QuorlHostDomain *domains, int effect) {
  cJSON *verb = cJSON_CreateObject();
  // cJSON returns null when asked to add to a null object, so this one check covers a failed verb
  // as well as a failed array.
  cJSON *args = cJSON_AddArrayToObject(verb, "args");
  if (!args) {
    cJSON_Delete(verb);
    return nullptr;
  }
  for (uint32_t i = 0; i < f->parameter_count && i < QUORL_HOST_MAX_ARGS; i++) {
    cJSON *arg = cJSON_CreateObject();
    // The argument joins args before it is filled: from here on, deleting verb frees it too. Only
    // when this step fails is it still unowned and deleted separately.
    if (!arg || !cJSON_AddItemToArray(args, arg)) {
      cJSON_Delete(arg);
      cJSON_Delete(verb);
      return nullptr;
    }
    const char *type = quorl_value_type_name(f->parameter_types[i]);
    bool ok = cJSON_AddStringToObject(arg, "name", f->parameter_names[i]) &&
              cJSON_AddStringToObject(arg, "type", type ? type : "");
    const QuorlHostDomain &d = domains[i];
    if (ok && d.measure && d.measure[0]) ok = cJSON_AddStringToObject(arg, "measure", d.measure);
    // Equal bounds mean no range is written: low 0 and high 0 leave "range" out, while 0 and 10
    // give [0,10].
    if (ok && d.low != d.high) {
      const double bounds[2] = {d.low, d.high};
      cJSON *range = cJSON_CreateDoubleArray(bounds, 2);
      ok = range && cJSON_AddItemToObject(arg, "range", range);
      // On failure range was never attached, so it is freed here; it may also be null, which
      // cJSON_Delete ignores.
      if (!ok) cJSON_Delete(range);
    }
    if (!ok) {
      cJSON_Delete(verb);
      return nullptr;
    }
  }
  const char *result = quorl_value_type_name(f->result_type);
  if (!cJSON_AddStringToObject(verb, "summary", f->description ? f->description : "") ||
      !cJSON_AddStringToObject(verb, "result", result ? result : "") ||
      !cJSON_AddStringToObject(verb, "effect", effect_name(effect))) {
    cJSON_Delete(verb);
    return nullptr;
  }
  return verb;
}

}  // namespace

int engine_functions_fit(size_t n, char *err) {
  if (n <= QUORL_HOST_REGISTRY_MAX) return 1;
  return quorl_message_plain(err, QUORL_MESSAGE_SIZE,
                             "E_LIMIT: %zu functions exceed the registry limit of %u", n,
                             QUORL_HOST_REGISTRY_MAX);
}

int engine_functions_append(QuorlHostFunction *array, size_t *count, size_t capacity,
                            const QuorlHostFunction *additions, size_t n, char *err) {
  clear(err);
  if (!array || !count || (!additions && n > 0)) {
    return quorl_message_plain(err, QUORL_MESSAGE_SIZE,
                               "E_CONFIG: function list, count and additions are required");
  }
  // Picks the tighter bound and names it in the message: capacity 100 gives room 100 and "the
  // host's array", while capacity 256 or 300 gives room 256 and "the registry limit".
  const bool host_bound = capacity < kRegistryRoom;
  const size_t room = host_bound ? capacity : kRegistryRoom;
  // Testing *count > room first keeps the unsigned subtraction from wrapping, and subtracting
  // avoids an overflow in *count + n. With 250 held and room 256, 10 more are refused because 6 <
  // 10.
  if (*count > room || room - *count < n) {
    return limit_message(err, *count, "functions", n, room,
                         host_bound ? "the host's array" : "the registry limit");
  }
  // Additions may be null when n is 0, so the copy is skipped then. The source must not overlap
  // the destination slots, as memcpy requires.
  if (n > 0) std::memcpy(array + *count, additions, n * sizeof *additions);
  *count += n;
  return 1;
}

size_t engine_functions_bind(QuorlHostFunction *out, const QuorlHostFunction *table, size_t n,
                             void *user_data) {
  for (size_t i = 0; i < n; i++) {
    out[i] = table[i];
    // Must follow the record copy, which would otherwise overwrite it with the table's own
    // user_data.
    out[i].user_data = user_data;
  }
  return n;
}

int engine_events_append(const char **array, size_t *count, size_t capacity,
                         const char *const *additions, size_t n, char *err) {
  clear(err);
  if (!array || !count || (!additions && n > 0)) {
    return quorl_message_plain(err, QUORL_MESSAGE_SIZE,
                               "E_CONFIG: event list, count and additions are required");
  }
  // All names are checked before any comparison, because is_new passes them to strcmp, and before
  // any write, so a refusal changes nothing.
  for (size_t i = 0; i < n; i++) {
    if (!additions[i] || !additions[i][0]) {
      return quorl_message_plain(err, QUORL_MESSAGE_SIZE, "E_CONFIG: event %zu has no name", i);
    }
  }
  // A name is new when neither the array nor an earlier addition holds it.
  auto is_new = [&](size_t i) {
    for (size_t k = 0; k < *count; k++) {
      // Null entries already in the array are skipped and match no name.
      if (array[k] && std::strcmp(array[k], additions[i]) == 0) return false;
    }
    for (size_t k = 0; k < i; k++) {
      if (std::strcmp(additions[k], additions[i]) == 0) return false;
    }
    return true;
  };
  // Counts the names that will really be added, so duplicates need no room: an array holding "a"
  // with additions "b", "a", "b" needs one slot.
  size_t fresh = 0;
  for (size_t i = 0; i < n; i++) fresh += is_new(i) ? 1 : 0;
  if (*count > capacity || capacity - *count < fresh) {
    return limit_message(err, *count, "events", fresh, capacity, "the host's array");
  }
  // Appending one at a time keeps is_new right: a name appended is in the array from then on,
  // and an earlier addition equal to it was appended or already present.
  size_t at = *count;
  // *count keeps its old value until the loop ends, so a repeat within the additions is caught by
  // is_new's second loop, not by its scan of the array.
  for (size_t i = 0; i < n; i++) {
    if (is_new(i)) array[at++] = additions[i];
  }
  *count = at;
  return 1;
}

char *engine_capabilities_describe(const QuorlHostFunction *functions, size_t n, char *err) {
  clear(err);
  // Names and domains are read from this registry below, so it must outlive the loop; a refused
  // list leaves the registry's message in err.
  QuorlHostRegistry *registry = quorl_host_registry_prepare(functions, n, err);
  if (!registry) return nullptr;
  cJSON *root = cJSON_CreateObject();
  cJSON *verbs = cJSON_AddObjectToObject(root, "verbs");
  bool ok = verbs != nullptr;
  const size_t total = quorl_host_function_count(registry);
  for (size_t i = 0; ok && i < total; i++) {
    int effect = 0;
    const QuorlHostFunction *f = quorl_host_function(registry, i, &effect);
    const QuorlHostDomain *domains = quorl_host_domains(registry, i);
    cJSON *verb = f && domains ? describe_function(f, domains, effect) : nullptr;
    // Once added, verb belongs to verbs and is freed with root; if adding fails it is deleted
    // here. f->name is read only when verb exists, which implies f is not null.
    ok = verb && cJSON_AddItemToObject(verbs, f->name, verb);
    if (!ok) cJSON_Delete(verb);
  }
  ok = ok && cJSON_AddNumberToObject(root, "count", static_cast<double>(total));
  // The text is a separate allocation, so root and the registry can both be released before it is
  // returned.
  char *text = ok ? cJSON_PrintUnformatted(root) : nullptr;
  cJSON_Delete(root);
  quorl_host_registry_free(registry);
  if (!text) quorl_message_plain(err, QUORL_MESSAGE_SIZE, "E_MEMORY: capabilities description");
  return text;
}

void engine_capabilities_free(char *text) {
  // Releases through cJSON because cJSON_PrintUnformatted allocated the text with cJSON's own
  // allocator, which a host can replace.
  if (text) cJSON_free(text);
}
