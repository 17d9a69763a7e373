// Loading a flow from its artifact against compiling its JSON, and packing it: the sample flows
// of the artifact tests, and a 64-pass unrolled repeat (hundreds of instructions sharing their
// step paths in the pool). Loading should cost a fraction of compiling.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "flow/quorl_flow.h"
#include "flow/quorl_flow_artifact.h"
#include "tests/flow/artifact_fixture.h"

namespace {

// Each pass adds the index i to n and, once n is above 100, multiplies x by 1.5. The helpers only
// splice JSON text, so the final "}]}]}" has to close the inner set, the then list, the if, the
// steps list and the repeat, in that order.
std::string repeat_flow() {
  using namespace artifact_fixture;
  return flow_text(variables_text(),
                   R"({"op":"repeat","times":64,"index":"i","steps":[)"
                   R"({"op":"set","var":"n","value":)" + call("math.add", var("n") + "," + var("i")) + "},"
                   R"({"op":"if","condition":)" + call("compare.gt", var("n") + "," + int_lit("100")) +
                   R"(,"then":[{"op":"set","var":"x","value":)" + call("number.mul", var("x") + "," + num_lit("1.5")) + "}]}]}");
}

// The repeat flow is built here and is not looked up among the samples. A name that matches
// nothing gives an empty text, not an error, so the names registered below must match exactly.
std::string text_of(const char *name) {
  if (std::string(name) == "repeat64") return repeat_flow();
  for (const auto &s : artifact_fixture::sample_flows()) {
    if (std::string(s.name) == name) return s.text;
  }
  return "";
}

void compile_flow(benchmark::State &state, const char *name) {
  std::string log;
  // log is declared before the registry and outlives it, so the address handed over here stays
  // valid until the registry is freed.
  QuorlHostRegistry *registry = artifact_fixture::make_registry(&log);
  std::string text = text_of(name);
  char err[QUORL_MESSAGE_SIZE];
  for (auto _ : state) {
    QuorlFlowProgram *p = quorl_flow_compile(text.data(), text.size(), registry, err);
    if (!p) state.SkipWithError(err);
    quorl_flow_program_free(p);
  }
  quorl_host_registry_free(registry);
}

void load_flow(benchmark::State &state, const char *name) {
  std::string log;
  QuorlHostRegistry *registry = artifact_fixture::make_registry(&log);
  std::string text = text_of(name);
  char err[QUORL_MESSAGE_SIZE];
  QuorlFlowProgram *compiled = quorl_flow_compile(text.data(), text.size(), registry, err);
  std::vector<uint8_t> bytes = artifact_fixture::pack(compiled);
  // Freed before timing starts: the loop works from the packed bytes and the registry alone.
  quorl_flow_program_free(compiled);
  for (auto _ : state) {
    QuorlFlowProgram *p = quorl_flow_load(bytes.data(), bytes.size(), registry, err);
    if (!p) state.SkipWithError(err);
    quorl_flow_program_free(p);
  }
  // Adds a bytes-per-second figure: 1,000 loads of a 2,000-byte artifact count as 2,000,000 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  quorl_host_registry_free(registry);
}

// Compiles once outside the loop and packs that same program on each pass, so the time covers
// packing and releasing the buffer.
void pack_flow(benchmark::State &state, const char *name) {
  std::string log;
  QuorlHostRegistry *registry = artifact_fixture::make_registry(&log);
  std::string text = text_of(name);
  char err[QUORL_MESSAGE_SIZE];
  QuorlFlowProgram *p = quorl_flow_compile(text.data(), text.size(), registry, err);
  for (auto _ : state) {
    size_t size = 0;
    uint8_t *bytes = quorl_flow_pack(p, &size, err);
    if (!bytes) state.SkipWithError(err);
    quorl_flow_pack_free(bytes);
  }
  quorl_flow_program_free(p);
  quorl_host_registry_free(registry);
}

// The second argument is the label in the report, as in compile_flow/counter; the third is the
// name passed to text_of.
BENCHMARK_CAPTURE(compile_flow, counter, "counter");
BENCHMARK_CAPTURE(load_flow, counter, "counter");
BENCHMARK_CAPTURE(pack_flow, counter, "counter");
BENCHMARK_CAPTURE(compile_flow, host, "host");
BENCHMARK_CAPTURE(load_flow, host, "host");
BENCHMARK_CAPTURE(compile_flow, repeat64, "repeat64");
BENCHMARK_CAPTURE(load_flow, repeat64, "repeat64");
BENCHMARK_CAPTURE(pack_flow, repeat64, "repeat64");

}  // namespace

BENCHMARK_MAIN();
