// Reading large bounded JSON objects: a flat object of n members (the duplicate search dominates
// there) and a UI-document-like tree, at the UI loader's limits. Time should grow linearly in n.
#include <benchmark/benchmark.h>

#include <string>

#include "common/quorl_message.h"
#include "flow/quorl_object.h"

namespace {

std::string flat(int members) {
  std::string s = "{";
  for (int i = 0; i < members; i++) {
    if (i) s += ",";
    s += "\"member";
    s += std::to_string(i);
    s += "\":";
    s += std::to_string(i);
  }
  return s + "}";
}

std::string document(int components) {
  std::string s = "{\"version\":1,\"components\":[";
  for (int i = 0; i < components; i++) {
    if (i) s += ",";
    s += "{\"id\":\"c";
    s += std::to_string(i);
    s += "\",\"kind\":\"text\",\"frame\":{\"x\":10,\"y\":20.5,\"w\":300,\"h\":40},\"style\":{\"color\":\"#fff\"}}";
  }
  return s + "]}";
}

void read(benchmark::State &state, const std::string &text) {
  char err[QUORL_MESSAGE_SIZE];
  for (auto _ : state) {
    QuorlObject *o = quorl_object_create_within(text.data(), text.size(), 1048576, 65536, 16, err);
    if (!o) state.SkipWithError(err);
    quorl_object_free(o);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_ObjectReadFlat(benchmark::State &state) { read(state, flat(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_ObjectReadFlat)->Arg(1000)->Arg(8000)->Arg(32000);

void BM_ObjectReadDocument(benchmark::State &state) { read(state, document(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_ObjectReadDocument)->Arg(100)->Arg(1000)->Arg(5000);

}  // namespace

BENCHMARK_MAIN();
