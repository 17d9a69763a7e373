// Fuzz target: the Action file reader on arbitrary bytes, then the player over what it accepts.
// The reader must never crash or leak and must answer with its one message; an accepted program
// must be playable (children before parents, root in range) and a few steps of it must keep the
// events record within its 32 ids.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ui_scene/ynk_action.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  YNKActionProgram program;
  std::memset(&program, 0x5C, sizeof program);
  YNKActionProgram before = program;
  char err[256];
  int ok = ynk_action_load(reinterpret_cast<const char *>(data), size, &program, err);
  if (!ok) {
    if (std::strcmp(err, "Invalid action JSON") != 0) std::abort();
    if (std::memcmp(&program, &before, sizeof program) != 0) std::abort();
    return 0;
  }
  if (err[0] != '\0') std::abort();
  if (program.node_count < 1 || program.node_count > YNK_ACTION_MAX_NODES) std::abort();
  if (program.root != program.node_count - 1) std::abort();  // the root is made last
  for (int i = 0; i < program.node_count; i++) {
    const YNKActionNode &n = program.nodes[i];
    if (n.first >= i || n.second >= i) std::abort();
  }
  YNKNode node;
  ynk_node_init(&node);
  YNKActionPlayer player;
  ynk_action_play(&player, &program, &node);
  if (player.failed) std::abort();
  static const double steps[] = {0, 1.0 / 60, 0.5, 10, 10, 3.25};
  for (double s : steps) {
    YNKActionEvents events{};
    int r = ynk_action_step(&player, &events, s);
    if (r != 0 && r != 1) std::abort();
    if (events.count > YNK_ACTION_MAX_EVENTS) std::abort();
    if (events.overflow && (r != 0 || !player.failed)) std::abort();
    if (r == 0 && !player.failed) std::abort();
  }
  YNKNodeWorld world;
  ynk_node_world(&node, &world);
  ynk_node_hit(&node, 0, 0);
  return 0;
}
