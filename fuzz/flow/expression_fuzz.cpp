// Compiles arbitrary bytes as an expression document against a small registry and three inputs,
// plainly and as an invocation, and evaluates whatever compiles in the default workspace and in
// one of the measured need, which must agree. Nothing may crash, leak or abort.
#include <cstdint>
#include <cstring>

#include "flow/quorl_expression.h"
#include "flow/quorl_registry.h"
#include "flow/quorl_workspace.h"

namespace {

int fz_length(QuorlHostCall *call) {  // text.size(string) -> int64
  return quorl_host_return_int64(call, static_cast<int64_t>(quorl_host_arg_string(call, 0).length));
}
int fz_scale(QuorlHostCall *call) {  // ui.scale(number 0..1000 px, int64) -> number
  return quorl_host_return_number(call, quorl_host_arg_number(call, 0) * static_cast<double>(quorl_host_arg_int64(call, 1)));
}
int fz_upper(QuorlHostCall *call) {  // text.upper(string) -> string, ASCII letters only
  QuorlString s = quorl_host_arg_string(call, 0);
  char buf[4096];
  if (!s.bytes) return quorl_host_error(call, nullptr, nullptr);
  for (size_t i = 0; i < s.length; i++) buf[i] = (s.bytes[i] >= 'a' && s.bytes[i] <= 'z') ? s.bytes[i] - 32 : s.bytes[i];
  return quorl_host_return_string(call, buf, s.length);
}
int fz_refuse(QuorlHostCall *call) { return quorl_host_error(call, "E_FUZZ", "refused"); }
int fz_read(QuorlHostCall *call) { return quorl_host_return_bool(call, quorl_host_arg_int64(call, 0) > 0); }

QuorlHostRegistry *make_registry() {
  QuorlHostFunction f[5];
  std::memset(f, 0, sizeof f);
  f[0] = {"text.size", "", 1, {"text"}, {QUORL_TYPE_STRING}, QUORL_TYPE_INT64, QUORL_EFFECT_PURE, fz_length, nullptr, {}};
  f[1] = {"ui.scale", "", 2, {"size", "steps"}, {QUORL_TYPE_NUMBER, QUORL_TYPE_INT64}, QUORL_TYPE_NUMBER,
          QUORL_EFFECT_PURE, fz_scale, nullptr, {}};
  f[1].domains[0] = {"px", 0.0, 1000.0};
  f[2] = {"text.upper", "", 1, {"text"}, {QUORL_TYPE_STRING}, QUORL_TYPE_STRING, QUORL_EFFECT_PURE, fz_upper, nullptr, {}};
  f[3] = {"app.refuse", "", 0, {}, {}, QUORL_TYPE_BOOL, QUORL_EFFECT_PURE, fz_refuse, nullptr, {}};
  f[4] = {"db.read", "", 1, {"key"}, {QUORL_TYPE_INT64}, QUORL_TYPE_BOOL, QUORL_EFFECT_READS, fz_read, nullptr, {}};
  char err[256];
  return quorl_host_registry_prepare(f, 5, err);
}

const QuorlExpressionInput kInputs[] = {{"n", QUORL_TYPE_INT64}, {"s", QUORL_TYPE_STRING}, {"x", QUORL_TYPE_NUMBER}};

void evaluate(QuorlExpression *e, QuorlExpressionWorkspace *shared) {
  QuorlValue in[3];
  std::memset(in, 0, sizeof in);
  in[0].type = QUORL_TYPE_INT64;
  in[0].payload.int64 = -7;
  in[1].type = QUORL_TYPE_STRING;
  in[1].payload.string = "fuzz \xC3\xA9t\xC3\xA9";
  in[1].length = std::strlen(in[1].payload.string);
  in[2].type = QUORL_TYPE_NUMBER;
  in[2].payload.number = 2.5;
  char err[256];
  QuorlValue out;
  unsigned values = 0;
  size_t bytes = 0;
  quorl_expression_workspace_need(e, &values, &bytes);
  int shared_ok = quorl_expression_evaluate(e, in, 3, shared, &out, err);
  if (shared_ok && out.type == QUORL_TYPE_STRING && out.length > 4096) __builtin_trap();
  char shared_err[256];
  std::memcpy(shared_err, err, sizeof err);
  // A workspace of the measured need must behave as the full one whenever the need did not
  // saturate: same verdict, same message.
  QuorlExpressionWorkspace *sized = quorl_expression_workspace_create_sized(values, bytes);
  if (!sized) return;
  int sized_ok = quorl_expression_evaluate(e, in, 3, sized, &out, err);
  if (bytes < 65536 && (sized_ok != shared_ok || std::strcmp(err, shared_err) != 0)) __builtin_trap();
  quorl_expression_workspace_free(sized);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static QuorlHostRegistry *registry = make_registry();
  static QuorlExpressionWorkspace *workspace = quorl_expression_workspace_create();
  if (!registry || !workspace) return 0;
  const char *text = reinterpret_cast<const char *>(data);
  char err[256];
  QuorlExpression *plain = quorl_expression_compile_with_host(text, size, kInputs, 3, registry, err);
  if (plain) {
    evaluate(plain, workspace);
    quorl_expression_free(plain);
  }
  QuorlExpression *invoke = quorl_expression_compile_invocation(text, size, kInputs, 3, registry, err);
  if (invoke) {
    evaluate(invoke, workspace);
    quorl_expression_free(invoke);
  }
  return 0;
}
