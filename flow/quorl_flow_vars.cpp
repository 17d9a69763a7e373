// A runner's variables as one JSON object (written all or nothing, exported in declaration
// order) and snapshots of its whole execution state. Snapshots copy into memory they already
// hold and allocate only when strings outgrow it.
#include "flow/quorl_flow_vars.h"

#include <cjson/cJSON.h>

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "common/quorl_locale.h"
#include "common/quorl_message.h"
#include "flow/quorl_flow_internal.h"
#include "flow/quorl_object.h"

// Moves a runner's variables and execution state in bulk, either as JSON text or as an in-memory
// copy. Incoming JSON is parsed into a tree, checked member by member into temporary candidates,
// and copied into the runner only after the last check. Export goes the other way, building a tree
// from the values and printing it. A snapshot is created for one program, filled by a capture and
// then put back by a restore, as often as needed. Entry points that touch a runner refuse it while
// it is busy, and JSON writes also require READY.
struct QuorlFlowSnapshot {
  QuorlFlowProgram *program;       // one reference; fits runners of this program only
  uint32_t status;                 // QUORL_FLOW_*, as captured
  uint32_t pc;
  double remaining;
  char error[QUORL_MESSAGE_SIZE];
  // Only ever grows: a capture enlarges the block when the strings need more and keeps the larger
  // size.
  size_t string_capacity;          // bytes of the string block
  uint32_t captured;               // set by the first successful capture
  char *strings;                   // captured strings, each followed by a NUL, in variable order
  QuorlValue *values;              // one per variable, inside this allocation; strings point into `strings`
};

namespace {

// Callers assign the result straight to ok or return it, so it has to be 0.
int fail(char *err, const char *code, const char *path, const char *text) {
  return quorl_message_cut(err, "%s %s: %s", code, path, text);
}

// Checks every member of the object against the runner's variables and, only when all pass,
// stores them. replace: the object must name every variable.
int write_json(QuorlFlowRunner *r, const char *text, size_t length, bool replace, char *err) {
  if (err) err[0] = 0;
  if (!r || r->busy || r->status != QUORL_FLOW_READY) {
    return fail(err, "E_STATE", "/variables", "JSON writes require idle READY runner");
  }
  // The tree must outlive the candidates, since string candidates borrow their bytes from it. On
  // failure err already holds the parser's own message.
  QuorlObject *object = quorl_object_create(text, length, err);
  if (!object) return 0;
  const QuorlFlowProgram *p = r->program;
  const cJSON *root = quorl_object_tree(object);
  uint32_t n = p->variable_count;
  // One candidate per variable, and whether the object named it.
  QuorlValue *candidates = static_cast<QuorlValue *>(std::calloc(n ? n : 1, sizeof(QuorlValue)));
  // At least one element is requested because calloc of zero bytes may return null, which would
  // look like exhausted memory for a program without variables.
  unsigned char *named = static_cast<unsigned char *>(std::calloc(n ? n : 1, 1));
  int ok = 1;
  if (!candidates || !named) {
    ok = fail(err, "E_MEMORY", "/variables", "candidate allocation");
  }
  // Comparing counts is enough: the parser rejects duplicate members and the loop below rejects
  // unknown names. With variables a, b and c, an object naming a, b and x passes here but fails at
  // x.
  if (ok && replace && static_cast<size_t>(cJSON_GetArraySize(root)) != n) {
    ok = fail(err, "E_VARIABLE", "/variables", "replace requires every declared variable");
  }
  for (const cJSON *m = ok ? root->child : nullptr; m && ok; m = m->next) {
    int32_t i = quorl_flow_program_find(p, m->string);
    if (i < 0) {
      ok = fail(err, "E_VARIABLE", "/variables", "unknown variable in JSON");
      break;
    }
    char path[QUORL_FLOW_NAME_MAX + 16];
    // Built only after the lookup, so the name is a declared one. The 16 extra bytes cover the 11
    // of "/variables/" and the NUL.
    quorl_message_plain(path, sizeof path, "/variables/%s", m->string);
    QuorlValue *c = &candidates[i];
    // The declaration decides the type and the JSON must match it. A bare JSON number fits none of
    // the cases: 5 is refused where "5" is expected.
    c->type = p->variables[i].type;
    switch (c->type) {
      case QUORL_TYPE_BOOL:
        if (!cJSON_IsBool(m)) ok = fail(err, "E_TYPE", path, "expected JSON bool");
        else c->payload.boolean = cJSON_IsTrue(m) ? 1 : 0;
        break;
      case QUORL_TYPE_NUMBER:
        if (!cJSON_IsString(m) ||
            !quorl_value_parse_number(m->valuestring, std::strlen(m->valuestring), &c->payload.number)) {
          ok = fail(err, "E_TYPE", path, "expected finite decimal number string");
        }
        break;
      case QUORL_TYPE_INT64:
        if (!cJSON_IsString(m) ||
            !quorl_value_parse_int64(m->valuestring, std::strlen(m->valuestring), &c->payload.int64)) {
          ok = fail(err, "E_TYPE", path, "expected in-range decimal int64 string");
        }
        break;
      default:  // string
        if (!cJSON_IsString(m)) {
          ok = fail(err, "E_TYPE", path, "expected JSON string");
        } else if (std::strlen(m->valuestring) > QUORL_VALUE_STRING_MAX) {
          ok = fail(err, "E_LIMIT", path, "string bytes");
        } else {
          c->payload.string = m->valuestring;  // strict UTF-8 without NUL: the reader checked
          c->length = std::strlen(m->valuestring);
        }
        break;
    }
    named[i] = 1;
  }
  // Members left out of the object are skipped and keep their values. Growing a string room is the
  // one step that can still fail here.
  for (uint32_t i = 0; ok && i < n; i++) {
    if (!named[i]) continue;
    const QuorlValue *c = &candidates[i];
    if (c->type == QUORL_TYPE_STRING) {
      // The bytes must move into the runner's own room, because the tree they point into is freed
      // below.
      if (!quorl_flow_room_store(r, i, c->payload.string, c->length)) {
        ok = fail(err, "E_MEMORY", "/variables", "string room");
      }
    } else {
      r->values[i] = *c;
    }
  }
  // Every path after the parse ends here, including a failed allocation, as free accepts null.
  std::free(named);
  std::free(candidates);
  quorl_object_free(object);
  return ok;
}

// The JSON form of one variable's value; null when out of memory.
cJSON *export_value(const QuorlValue *v) {
  // Large enough for both formats: the longest int64 takes 20 characters and the longest %.17g
  // double, such as -1.7976931348623157e+308, takes 24, plus the NUL.
  char digits[32];
  switch (v->type) {
    case QUORL_TYPE_BOOL:
      return cJSON_CreateBool(v->payload.boolean != 0);
    case QUORL_TYPE_INT64:
      quorl_snprintf_c(digits, sizeof digits, "%" PRId64, v->payload.int64);
      return cJSON_CreateString(digits);
    case QUORL_TYPE_NUMBER:
      // Seventeen significant digits bring back the identical double when parsed, at the price of
      // longer text: 0.1 is written as 0.10000000000000001.
      quorl_snprintf_c(digits, sizeof digits, "%.17g", v->payload.number);
      return cJSON_CreateString(digits);
    default:  // a runner's string is NUL-terminated in its room
      return cJSON_CreateString(v->payload.string ? v->payload.string : "");
  }
}

}  // namespace

int quorl_flow_update_json(QuorlFlowRunner *runner, const char *text, size_t length, char *err) {
  return write_json(runner, text, length, false, err);
}

int quorl_flow_replace_json(QuorlFlowRunner *runner, const char *text, size_t length, char *err) {
  return write_json(runner, text, length, true, err);
}

char *quorl_flow_export_json(QuorlFlowRunner *runner, size_t *length, char *err) {
  if (err) err[0] = 0;
  if (length) *length = 0;
  if (!runner || runner->busy) {
    fail(err, "E_STATE", "/variables", "JSON export requires idle runner");
    return nullptr;
  }
  cJSON *object = cJSON_CreateObject();
  if (!object) {
    fail(err, "E_MEMORY", "/variables", "snapshot allocation");
    return nullptr;
  }
  const QuorlFlowProgram *p = runner->program;
  for (uint32_t i = 0; i < p->variable_count; i++) {
    cJSON *item = export_value(&runner->values[i]);
    // The object owns the item only once the add succeeds, so a failed add must delete it
    // separately. cJSON_Delete ignores null, which covers a failed export_value too.
    if (!item || !cJSON_AddItemToObject(object, p->names[i], item)) {
      cJSON_Delete(item);
      cJSON_Delete(object);
      fail(err, "E_MEMORY", "/variables", "snapshot value allocation");
      return nullptr;
    }
  }
  char *text = cJSON_PrintUnformatted(object);
  cJSON_Delete(object);
  if (!text) {
    fail(err, "E_MEMORY", "/variables", "snapshot serialization");
    return nullptr;
  }
  size_t n = std::strlen(text);
  // Measured after printing because escaping lengthens strings: a newline byte becomes two
  // characters. Exactly the limit is still accepted.
  if (n > QUORL_FLOW_JSON_BYTES) {
    cJSON_free(text);
    fail(err, "E_LIMIT", "/variables", "snapshot JSON bytes");
    return nullptr;
  }
  if (length) *length = n;
  return text;
}

void quorl_flow_json_free(char *text) {
  // The text came from cJSON's printer, so it must go back through cJSON's allocator, which may
  // not be malloc's.
  if (text) cJSON_free(text);
}

QuorlFlowSnapshot *quorl_flow_snapshot_create(QuorlFlowRunner *runner) {
  if (!runner || runner->busy) return nullptr;
  QuorlFlowProgram *p = runner->program;
  if (p->references >= QUORL_FLOW_REFERENCE_MAX) return nullptr;
  // One zeroed block holds the record and the values behind it. Zeroing leaves captured at 0, so a
  // restore is refused until a capture has succeeded.
  size_t bytes = sizeof(QuorlFlowSnapshot) + p->variable_count * sizeof(QuorlValue);
  QuorlFlowSnapshot *s = static_cast<QuorlFlowSnapshot *>(std::calloc(1, bytes));
  if (!s) return nullptr;
  s->values = reinterpret_cast<QuorlValue *>(s + 1);
  size_t capacity = 0;
  // Sums what the rooms can hold, not what they hold now, so that later captures of longer strings
  // seldom need to reallocate.
  for (uint32_t i = 0; i < runner->room_count; i++) capacity += runner->rooms[i].capacity;
  if (capacity) {
    s->strings = static_cast<char *>(std::malloc(capacity));
    if (!s->strings) {
      std::free(s);
      return nullptr;
    }
  }
  s->string_capacity = capacity;
  // Taken after the last allocation, so the failure returns above have no reference to give back.
  quorl_flow_program_retain(p);
  s->program = p;
  return s;
}

int quorl_flow_snapshot_capture(QuorlFlowSnapshot *snapshot, QuorlFlowRunner *runner) {
  // Programs are compared by address; a second compilation of the same flow does not match.
  if (!snapshot || !runner || runner->busy || runner->program != snapshot->program) return 0;
  const QuorlFlowProgram *p = runner->program;
  size_t need = 0;
  for (uint32_t i = 0; i < p->variable_count; i++) {
    if (runner->values[i].type == QUORL_TYPE_STRING) need += runner->values[i].length + 1;
  }
  if (need > snapshot->string_capacity) {
    // Done before anything is overwritten: if realloc fails, the old block and the earlier capture
    // stay intact. After a move the old string pointers are stale until the loop below rewrites
    // them. A null block is simply allocated.
    char *grown = static_cast<char *>(std::realloc(snapshot->strings, need));
    if (!grown) return 0;
    snapshot->strings = grown;
    snapshot->string_capacity = need;
  }
  size_t at = 0;
  for (uint32_t i = 0; i < p->variable_count; i++) {
    QuorlValue v = runner->values[i];
    if (v.type == QUORL_TYPE_STRING) {
      // Strings are packed end to end: "ab" goes to offset 0 and moves at to 3, an empty string
      // then takes one byte and moves it to 4, the total counted in need.
      char *copy = snapshot->strings + at;
      if (v.length) std::memcpy(copy, v.payload.string, v.length);
      copy[v.length] = 0;
      // v is a local copy, so redirecting its pointer leaves the runner's value alone.
      v.payload.string = copy;
      at += v.length + 1;
    }
    snapshot->values[i] = v;
  }
  snapshot->status = runner->status;
  snapshot->pc = runner->pc;
  snapshot->remaining = runner->remaining;
  std::memcpy(snapshot->error, runner->error, sizeof snapshot->error);
  snapshot->captured = 1;
  return 1;
}

int quorl_flow_snapshot_restore(QuorlFlowRunner *runner, const QuorlFlowSnapshot *snapshot) {
  if (!runner || !snapshot || !snapshot->captured || runner->busy ||
      runner->program != snapshot->program) {
    return 0;
  }
  const QuorlFlowProgram *p = runner->program;
  // Grow every room first: a failure then leaves the runner's values and state as they were.
  for (uint32_t i = 0; i < p->variable_count; i++) {
    const QuorlValue *v = &snapshot->values[i];
    if (v->type == QUORL_TYPE_STRING && !quorl_flow_room_reserve(runner, i, v->length)) return 0;
  }
  for (uint32_t i = 0; i < p->variable_count; i++) {
    const QuorlValue *v = &snapshot->values[i];
    if (v->type == QUORL_TYPE_STRING) {
      quorl_flow_room_store(runner, i, v->payload.string, v->length);  // fits: reserved above
    } else {
      runner->values[i] = *v;
    }
  }
  // The runner's present status is not tested: one that is DONE or in ERROR can return to a
  // captured WAITING with 2.5 seconds left, and ticks continue from there.
  runner->status = snapshot->status;
  runner->pc = snapshot->pc;
  runner->remaining = snapshot->remaining;
  std::memcpy(runner->error, snapshot->error, sizeof runner->error);
  return 1;
}

size_t quorl_flow_snapshot_bytes(const QuorlFlowSnapshot *snapshot) {
  if (!snapshot) return 0;
  // Counts the string block's full capacity, not the bytes in use. Reading the program is valid
  // because the snapshot holds a reference to it.
  return sizeof(QuorlFlowSnapshot) + snapshot->program->variable_count * sizeof(QuorlValue) +
         snapshot->string_capacity;
}

void quorl_flow_snapshot_free(QuorlFlowSnapshot *snapshot) {
  if (!snapshot) return;
  quorl_flow_program_free(snapshot->program);
  std::free(snapshot->strings);
  // Frees the values as well, since they lie in the same block.
  std::free(snapshot);
}
