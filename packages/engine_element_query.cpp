// The element query family: one callback body for the four readers, each with the box value it
// wants (0 centre x, 1 centre y, 2 width, 3 height).
#include "packages/engine_element_query.h"

#include <cstring>

#include "flow/engine_functions.h"

namespace {

// Answers the four element readers from one lookup of the laid-out box. Each wrapper passes the
// index of the value it wants; the shared body copies the id, has the host's lookup fill all four
// values and returns that one as a number. The lookup and its user pointer are read from the
// EngineElementQuery record at each call, so binding another lookup after the descriptors are
// filled takes effect at the next call.
int read_box(QuorlHostCall *call, int which) {
  EngineElementQuery *q = static_cast<EngineElementQuery *>(quorl_host_user_data(call));
  QuorlString id = quorl_host_arg_string(call, 0);
  if (!id.bytes || id.length == 0 || id.length > ENGINE_ELEMENT_ID_MAX) {
    return quorl_host_error(call, "E_RANGE", "an element id is 1 to 64 bytes");
  }
  // The lookup wants a NUL-terminated id, but the argument is bytes and a length. With the longest
  // id, 64 bytes, name[0] to name[63] are filled and the NUL goes into name[64].
  char name[ENGINE_ELEMENT_ID_MAX + 1];
  std::memcpy(name, id.bytes, id.length);
  name[id.length] = '\0';
  float box[4] = {0, 0, 0, 0};
  // A record without a lookup gives the same error as an unknown id.
  if (!q->lookup || !q->lookup(q->user, name, box)) {
    return quorl_host_error(call, "E_RANGE", "nothing of that name is laid out here");
  }
  return quorl_host_return_number(call, box[which]);
}

int element_x(QuorlHostCall *call) { return read_box(call, 0); }
int element_y(QuorlHostCall *call) { return read_box(call, 1); }
int element_width(QuorlHostCall *call) { return read_box(call, 2); }
int element_height(QuorlHostCall *call) { return read_box(call, 3); }

const QuorlHostFunction ENTRIES[] = {
    {"element.x", "The centre of a laid-out element on the host x axis", 1, {"id"}, {QUORL_TYPE_STRING},
     QUORL_TYPE_NUMBER, QUORL_EFFECT_READS, element_x},
    {"element.y", "The centre of a laid-out element on the host y axis", 1, {"id"}, {QUORL_TYPE_STRING},
     QUORL_TYPE_NUMBER, QUORL_EFFECT_READS, element_y},
    {"element.width", "How wide it is drawn", 1, {"id"}, {QUORL_TYPE_STRING}, QUORL_TYPE_NUMBER, QUORL_EFFECT_READS,
     element_width},
    {"element.height", "How tall it is drawn", 1, {"id"}, {QUORL_TYPE_STRING}, QUORL_TYPE_NUMBER, QUORL_EFFECT_READS,
     element_height},
};
static_assert(sizeof(ENTRIES) / sizeof(ENTRIES[0]) == ENGINE_ELEMENT_FUNCTIONS, "one entry per function");

}  // namespace

size_t engine_element_query_functions(EngineElementQuery *query, QuorlHostFunction *out) {
  if (!query || !out) return 0;
  return engine_functions_bind(out, ENTRIES, ENGINE_ELEMENT_FUNCTIONS, query);
}

// A null lookup is accepted and unbinds: later reads fail with E_RANGE.
void engine_element_query_bind(EngineElementQuery *query, EngineElementLookup lookup, void *user) {
  if (!query) return;
  query->lookup = lookup;
  query->user = user;
}
