// The rulebook family over the engine's rule packs. Every failure goes through quorl_host_error
// with an "E_RULES_*" code; a message from the rule-pack engine is passed on as the message, or a
// fixed sentence stands in when the engine gave none.
#include "packages/engine_rulebook.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "common/quorl_message.h"
#include "flow/engine_functions.h"
#include "flow/engine_rules.h"

struct EngineRulebook {
  EngineRulebookLoader loader;  // required
  void *user;                   // handed to the loader
  EngineRulesInstance *pack;    // the pack in use, owned; null until the first rules.use
};

namespace {

constexpr size_t ASSET_MAX = 255;  // bytes of a pack file's basename
constexpr size_t NAME_LIMIT = 64;    // bytes of an event or fact name

constexpr const char *NO_PACK = "No rule pack is in use; rules.use one first";

// 1 when bytes[0..length) is 1..max bytes with no NUL, '/' or '\', and neither "." nor "..".
bool plain_name(QuorlString s, size_t max) {
  if (!s.bytes || s.length == 0 || s.length > max) return false;
  if (std::memchr(s.bytes, '\0', s.length) || std::memchr(s.bytes, '/', s.length) ||
      std::memchr(s.bytes, '\\', s.length)) {
    return false;
  }
  if (s.length == 1 && s.bytes[0] == '.') return false;
  if (s.length == 2 && s.bytes[0] == '.' && s.bytes[1] == '.') return false;
  return true;
}

EngineRulebook *book(QuorlHostCall *call) { return static_cast<EngineRulebook *>(quorl_host_user_data(call)); }

// The engine's message when it gave one, else the fallback.
const char *or_else(const char *err, const char *fallback) { return err[0] ? err : fallback; }

int rules_use(QuorlHostCall *call) {
  EngineRulebook *r = book(call);
  QuorlString asset = quorl_host_arg_string(call, 0);
  if (!plain_name(asset, ASSET_MAX)) return quorl_host_error(call, "E_RULES_ASSET", "Expected a local asset basename");
  size_t length = 0;
  char *bytes = r->loader(r->user, asset.bytes, &length);
  if (!bytes) return quorl_host_error(call, "E_RULES_ASSET", "The rule pack is missing");
  EngineConfig config = {};
  config.source = bytes;
  config.source_length = length;
  char err[QUORL_MESSAGE_SIZE] = "";
  EngineRulesInstance *pack = engine_rules_init(&config, err);
  std::free(bytes);
  if (!pack) return quorl_host_error(call, "E_RULES_PACK", or_else(err, "The rule pack will not compile"));
  engine_rules_shutdown(r->pack);  // a pack calls no host function, so it is never busy here
  r->pack = pack;
  return quorl_host_return_bool(call, 1);
}

// rules.fire (carries nothing) and rules.fire_int (carries its second argument).
int fire(QuorlHostCall *call, bool with_value) {
  EngineRulebook *r = book(call);
  QuorlString event = quorl_host_arg_string(call, 0);
  QuorlValue value = {};
  value.type = QUORL_TYPE_INT64;
  if (with_value) value.payload.int64 = quorl_host_arg_int64(call, 1);
  if (!r->pack) return quorl_host_error(call, "E_RULES_NONE", NO_PACK);
  if (!plain_name(event, NAME_LIMIT)) return quorl_host_error(call, "E_RULES_EVENT", "Expected an event name");
  char err[QUORL_MESSAGE_SIZE] = "";
  if (!engine_rules_fire(r->pack, event.bytes, with_value ? &value : nullptr, with_value ? 1 : 0, err)) {
    return quorl_host_error(call, "E_RULES_FIRE", or_else(err, "The rule refused the event"));
  }
  return quorl_host_return_bool(call, 1);
}

int rules_fire(QuorlHostCall *call) { return fire(call, false); }
int rules_fire_int(QuorlHostCall *call) { return fire(call, true); }

// rules.int and rules.bool: the fact's current value, which must have the wanted type.
int read_fact(QuorlHostCall *call, uint32_t type) {
  EngineRulebook *r = book(call);
  QuorlString fact = quorl_host_arg_string(call, 0);
  if (!r->pack) return quorl_host_error(call, "E_RULES_NONE", NO_PACK);
  if (!plain_name(fact, NAME_LIMIT)) return quorl_host_error(call, "E_RULES_FACT", "Expected a fact name");
  char err[QUORL_MESSAGE_SIZE] = "";
  QuorlValue value = {};
  if (!engine_rules_read(r->pack, fact.bytes, &value, err)) {
    return quorl_host_error(call, "E_RULES_FACT", or_else(err, "There is no such fact"));
  }
  if (value.type != type) return quorl_host_error(call, "E_RULES_FACT", "The fact is not of the type asked for");
  if (type == QUORL_TYPE_INT64) return quorl_host_return_int64(call, value.payload.int64);
  return quorl_host_return_bool(call, value.payload.boolean ? 1 : 0);
}

int rules_int(QuorlHostCall *call) { return read_fact(call, QUORL_TYPE_INT64); }
int rules_bool(QuorlHostCall *call) { return read_fact(call, QUORL_TYPE_BOOL); }

// Each entry is a whole descriptor but for its context, which the functions call fills in.
using Entry = QuorlHostFunction;

const Entry ENTRIES[] = {
    {"rules.use", "Compile a rule pack and make it the one in use", 1, {"asset"}, {QUORL_TYPE_STRING},
     QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES, rules_use},
    {"rules.fire", "Fire an event that carries nothing", 1, {"event"}, {QUORL_TYPE_STRING}, QUORL_TYPE_BOOL,
     QUORL_EFFECT_WRITES, rules_fire},
    {"rules.fire_int", "Fire an event that carries one int64", 2, {"event", "value"},
     {QUORL_TYPE_STRING, QUORL_TYPE_INT64}, QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES, rules_fire_int},
    {"rules.int", "Read an int64 fact of the pack in use", 1, {"fact"}, {QUORL_TYPE_STRING}, QUORL_TYPE_INT64,
     QUORL_EFFECT_READS, rules_int},
    {"rules.bool", "Read a bool fact of the pack in use", 1, {"fact"}, {QUORL_TYPE_STRING}, QUORL_TYPE_BOOL,
     QUORL_EFFECT_READS, rules_bool},
};
static_assert(sizeof(ENTRIES) / sizeof(ENTRIES[0]) == ENGINE_RULEBOOK_FUNCTIONS, "one entry per function");

}  // namespace

EngineRulebook *engine_rulebook_create(EngineRulebookLoader loader, void *user) {
  if (!loader) return nullptr;
  EngineRulebook *r = new (std::nothrow) EngineRulebook{};
  if (!r) return nullptr;
  r->loader = loader;
  r->user = user;
  return r;
}

void engine_rulebook_free(EngineRulebook *rulebook) {
  if (!rulebook) return;
  engine_rules_shutdown(rulebook->pack);
  delete rulebook;
}

size_t engine_rulebook_functions(EngineRulebook *rulebook, QuorlHostFunction *out) {
  if (!rulebook || !out) return 0;
  return engine_functions_bind(out, ENTRIES, ENGINE_RULEBOOK_FUNCTIONS, rulebook);
}
