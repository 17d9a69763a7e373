// The runtime power policy: how much work the program does while none of its windows can be
// seen. Read once from `runtime.json` (format "quorl.runtime", version 1) in the resources folder
// or from the file QUORL_RUNTIME_CONFIG names, strictly validated; plus the two pure decisions
// built on it (how long to wait before a frame, whether a timer tick may run). Rests on cJSON.
#pragma once

#include <cstddef>
#include <cstdint>

struct cJSON;

// A plain record passed by value or pointer. Valid when power is 0 or 1, render_fps is finite in
// 0..60, logic is 0, 1 or 2 and logic_hz is finite in 0.1..60.
struct QuorlRuntimeConfig {
  int32_t power;      // 1: apply the hidden policy; 0: never throttle
  double render_fps;  // frames a second while hidden, 0..60; 0 holds frames until visible
  int32_t logic;      // repeating timers while hidden: 0 pause, 1 slow, 2 keep
  double logic_hz;    // tick rate while hidden under "slow", 0.1..60
};

constexpr size_t QUORL_RUNTIME_CONFIG_MAX_BYTES = 4096;  // a policy file is a few lines
constexpr size_t QUORL_RUNTIME_CONFIG_PATH_MAX = 1024;   // the source text the host keeps

// The defaults: power 1, render_fps 1, logic 0 (pause), logic_hz 1.
QuorlRuntimeConfig quorl_runtime_config_default(void);

// 1 when the record is valid (see above); 0 for null or an invalid record.
int quorl_runtime_config_valid(const QuorlRuntimeConfig *config);

// Validates a parsed JSON value against the file format. out is written only on success.
// 0 with "E_RUNTIME_CONFIG: <place>: <problem>" in err (256 bytes, may be null) on any fault.
int quorl_runtime_config_parse(const cJSON *root, QuorlRuntimeConfig *out, char *err);

// Checks the bytes (1..4096, no NUL, no escaped NUL), parses them as one JSON value with nothing
// after it, then validates it as parse does. 0 with a message on any fault; out unchanged.
int quorl_runtime_config_decode(const char *bytes, size_t length, QuorlRuntimeConfig *out, char *err);

// The file form of a valid record, members in file order; the caller deletes it with
// cJSON_Delete. Null for null, an invalid record or no memory.
cJSON *quorl_runtime_config_json(const QuorlRuntimeConfig *config);

// Sets out to the policy in force and source (cut to source_size; may be null) to where it came
// from: "defaults" or the file's path. The file is QUORL_RUNTIME_CONFIG when set and not empty,
// else folder/runtime.json when folder is given; a missing folder file is normal (1, defaults).
// 0 with a message when a file exists but cannot be used, when the file QUORL_RUNTIME_CONFIG
// names cannot be read, or when that path is 1024 bytes or longer; out then holds the defaults.
int quorl_runtime_config_load(const char *folder, QuorlRuntimeConfig *out, char *source, size_t source_size,
                              char *err);

// Seconds to wait before the next frame: 0 when not throttled (null, not hidden or power 0),
// -1 to hold frames until visible (render_fps 0), else what is left of 1 / render_fps since
// last_frame (0 once it has passed).
double quorl_runtime_frame_wait(const QuorlRuntimeConfig *config, int hidden, double last_frame, double now);

// 1 when a repeating timer's tick may run now, storing now in *last_tick (may be null); 0 when
// the policy holds it back, changing nothing. "slow" runs a tick once 1 / logic_hz has passed
// since *last_tick (with 1 microsecond of slack).
int quorl_runtime_tick(const QuorlRuntimeConfig *config, int hidden, double *last_tick, double now);
