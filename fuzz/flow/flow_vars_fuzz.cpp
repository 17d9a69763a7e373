// Sets a runner's variables from arbitrary JSON text, by update and by replace, over a program
// with a variable of every type. A refused text must leave every variable as it was; an accepted
// one must export as text that replace takes back unchanged. Nothing may crash, leak or abort.
#include <cstdint>
#include <cstring>
#include <string>

#include "flow/quorl_flow.h"
#include "flow/quorl_flow_runner.h"
#include "flow/quorl_flow_vars.h"
#include "flow/quorl_registry.h"

namespace {

const char DOCUMENT[] =
    R"({"version":2,"kind":"flow","name":"vars","variables":[)"
    R"({"name":"on","type":"bool","initial":false},{"name":"count","type":"int64","initial":"7"},)"
    R"({"name":"x","type":"number","initial":"0.5"},{"name":"s","type":"string","initial":"abc"},)"
    R"({"name":"t","type":"string","initial":""}],"steps":[{"op":"set","var":"count","value":{"var":"count"}}]})";

void check(bool ok) {
  if (!ok) __builtin_trap();
}

std::string exported(QuorlFlowRunner *r) {
  char err[256];
  size_t length = 0;
  char *text = quorl_flow_export_json(r, &length, err);
  check(text != nullptr && std::strlen(text) == length);
  std::string copy(text, length);
  quorl_flow_json_free(text);
  return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static QuorlHostRegistry *registry = quorl_host_registry_prepare(nullptr, 0, nullptr);
  static QuorlFlowProgram *program = quorl_flow_compile(DOCUMENT, sizeof DOCUMENT - 1, registry, nullptr);
  check(program != nullptr);
  char err[256];
  QuorlFlowRunner *r = quorl_flow_runner_create(program, err);
  check(r != nullptr);
  const char *text = reinterpret_cast<const char *>(data);
  for (int replace = 0; replace < 2; replace++) {
    std::string before = exported(r);
    err[0] = 0;
    int ok = replace ? quorl_flow_replace_json(r, text, size, err) : quorl_flow_update_json(r, text, size, err);
    check(std::strlen(err) < 256);
    std::string after = exported(r);
    if (!ok) {
      check(err[0] != 0);
      check(after == before);  // a refusal changes nothing
      continue;
    }
    check(err[0] == 0);
    check(quorl_flow_replace_json(r, after.data(), after.size(), err) == 1);
    check(exported(r) == after);
  }
  quorl_flow_runner_free(r);
  return 0;
}
