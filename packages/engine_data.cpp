// The data family: one callback body for the four readers, each with the JSON type it wants.
#include "packages/engine_data.h"

#include <cJSON.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "flow/engine_functions.h"
#include "flow/quorl_object.h"
#include "packages/engine_asset.h"

namespace {

// Each of the four callbacks passes its wanted type to one shared reader, which checks both
// arguments, loads the asset through the host's record, parses it, looks the key up and converts
// the member. A step that fails records an error on the call and ends it, so no default value is
// ever returned. No state is kept between calls; the parsed object lives only until the result has
// been set.
enum Want { WANT_INT, WANT_STRING, WANT_BOOL, WANT_NUMBER };

constexpr double INT64_BOUND = 9223372036854775808.0;  // 2^63: whole numbers below it fit int64

// The member's value as the wanted type: 1 when the result was set, else 0 (error recorded).
int answer(QuorlHostCall *call, const cJSON *item, Want want) {
  constexpr const char *TYPE = "Missing key or incompatible JSON scalar type";
  switch (want) {
    case WANT_INT: {
      if (!item || !cJSON_IsNumber(item)) break;
      double v = item->valuedouble;
      // Takes 3.0 but not 3.5. The upper test is >= because 2^63 itself has no int64 value and
      // casting it would be undefined, while -2^63 fits exactly.
      if (std::floor(v) != v || v < -INT64_BOUND || v >= INT64_BOUND) break;
      return quorl_host_return_int64(call, static_cast<int64_t>(v));
    }
    case WANT_NUMBER:
      if (!item || !cJSON_IsNumber(item)) break;
      return quorl_host_return_number(call, item->valuedouble);
    case WANT_BOOL:
      if (!item || !cJSON_IsBool(item)) break;
      return quorl_host_return_bool(call, cJSON_IsTrue(item) ? 1 : 0);
    case WANT_STRING:
      if (!item || !cJSON_IsString(item) || !item->valuestring) break;
      return quorl_host_return_string(call, item->valuestring, std::strlen(item->valuestring));
  }
  // Every break lands here, so an absent key and a value of another type give the same error.
  // Nothing is coerced: the string "5" is refused as a number.
  return quorl_host_error(call, "E_DATA_TYPE", TYPE);
}

int read_value(QuorlHostCall *call, Want want) {
  constexpr const char *JSON = "Missing or invalid JSON object";
  EngineData *d = static_cast<EngineData *>(quorl_host_user_data(call));
  QuorlString asset = quorl_host_arg_string(call, 0);
  QuorlString key = quorl_host_arg_string(call, 1);
  // A key with an inner NUL is refused because the lookup below compares C strings and would stop
  // at it, matching a shorter name.
  if (!engine_asset_basename(asset.bytes, asset.length) || (key.length && std::memchr(key.bytes, '\0', key.length))) {
    return quorl_host_error(call, "E_DATA_PATH", "Expected asset basename and literal key");
  }
  if (!d->load) return quorl_host_error(call, "E_DATA_JSON", JSON);
  size_t length = 0;
  char *bytes = d->load(d->user, asset.bytes, &length);
  if (!bytes) return quorl_host_error(call, "E_DATA_JSON", JSON);
  QuorlObject *object = nullptr;
  char err[QUORL_MESSAGE_SIZE] = "";
  // Exactly 65536 bytes still parse; one more leaves object null, which is reported like broken
  // JSON. The parser's own text in err is not passed on.
  if (length <= ENGINE_DATA_FILE_MAX) object = quorl_object_create(bytes, length, err);
  std::free(bytes);
  if (!object) return quorl_host_error(call, "E_DATA_JSON", JSON);
  // Member names hold no NUL (an escaped U+0000 is refused), so a C comparison is exact.
  const cJSON *item = cJSON_GetObjectItemCaseSensitive(quorl_object_tree(object), key.bytes ? key.bytes : "");
  // item points into the object's tree, so the answer has to be given before the object is freed.
  int status = answer(call, item, want);
  quorl_object_free(object);
  return status;
}

int data_int(QuorlHostCall *call) { return read_value(call, WANT_INT); }
int data_string(QuorlHostCall *call) { return read_value(call, WANT_STRING); }
int data_bool(QuorlHostCall *call) { return read_value(call, WANT_BOOL); }
int data_number(QuorlHostCall *call) { return read_value(call, WANT_NUMBER); }

// An entry's declared result type must agree with the type its callback asks read_value for.
const QuorlHostFunction ENTRIES[] = {
    {"data.int", "A whole number from a JSON asset's top-level key", 2, {"asset", "key"},
     {QUORL_TYPE_STRING, QUORL_TYPE_STRING}, QUORL_TYPE_INT64, QUORL_EFFECT_READS, data_int},
    {"data.string", "Words from a JSON asset's top-level key", 2, {"asset", "key"},
     {QUORL_TYPE_STRING, QUORL_TYPE_STRING}, QUORL_TYPE_STRING, QUORL_EFFECT_READS, data_string},
    {"data.bool", "A boolean from a JSON asset's top-level key", 2, {"asset", "key"},
     {QUORL_TYPE_STRING, QUORL_TYPE_STRING}, QUORL_TYPE_BOOL, QUORL_EFFECT_READS, data_bool},
    {"data.number", "A number from a JSON asset's top-level key", 2, {"asset", "key"},
     {QUORL_TYPE_STRING, QUORL_TYPE_STRING}, QUORL_TYPE_NUMBER, QUORL_EFFECT_READS, data_number},
};
static_assert(sizeof(ENTRIES) / sizeof(ENTRIES[0]) == ENGINE_DATA_FUNCTIONS, "one entry per function");

}  // namespace

size_t engine_data_functions(EngineData *data, QuorlHostFunction *out) {
  if (!data || !out) return 0;
  return engine_functions_bind(out, ENTRIES, ENGINE_DATA_FUNCTIONS, data);
}
