// Reads arbitrary bytes as a flow artifact against a registry of five host functions, as they are
// and with the header's length and checksum stamped again (so mutations reach the records past
// the checksum); reads them as a run of expression records too. A program that loads must pack,
// load and pack again to the same bytes, and is run to an end. Nothing may crash, leak or abort.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "flow/quorl_artifact.h"
#include "flow/quorl_artifact_expression.h"
#include "flow/quorl_expression.h"
#include "flow/quorl_flow_artifact.h"
#include "tests/flow/artifact_fixture.h"

namespace {

constexpr int RECORD_READS = 64;  // expression records read from one input

void load_and_run(const uint8_t *data, size_t size, QuorlHostRegistry *registry, std::string *log) {
  char err[QUORL_MESSAGE_SIZE];
  QuorlFlowProgram *p = quorl_flow_load(data, size, registry, err);
  if (!p) return;
  std::vector<uint8_t> once = artifact_fixture::pack(p);
  if (once.empty()) __builtin_trap();  // what loaded always fits again
  QuorlFlowProgram *again = quorl_flow_load(once.data(), once.size(), registry, err);
  if (!again) __builtin_trap();  // a packed program always loads
  if (artifact_fixture::pack(again) != once) __builtin_trap();
  if (artifact_fixture::run_transcript(p, log) != artifact_fixture::run_transcript(again, log)) __builtin_trap();
  quorl_flow_program_free(again);
  quorl_flow_program_free(p);
}

void read_records(const uint8_t *data, size_t size, QuorlHostRegistry *registry) {
  QuorlReader r;
  char err[QUORL_MESSAGE_SIZE];
  uint32_t counts[3];
  if (!quorl_reader_open(&r, data, size, counts, QUORL_ARTIFACT_FLOW, err)) return;
  for (int i = 0; i < RECORD_READS; i++) {
    QuorlExpression *e = quorl_expression_unpack(&r, registry);
    if (!e) break;
    quorl_expression_free(e);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string log;
  QuorlHostRegistry *registry = artifact_fixture::make_registry(&log);
  if (!registry) return 0;
  load_and_run(data, size, registry, &log);
  load_and_run(data, size, nullptr, &log);
  if (size >= QUORL_ARTIFACT_HEADER_BYTES && size <= QUORL_ARTIFACT_MAX_BYTES) {
    std::vector<uint8_t> stamped(data, data + size);
    artifact_fixture::restamp(&stamped);
    load_and_run(stamped.data(), stamped.size(), registry, &log);
    read_records(stamped.data(), stamped.size(), registry);
  }
  quorl_host_registry_free(registry);
  return 0;
}
