// The audio family: each function sends one command to the host's callback.
#include "packages/engine_audio.h"

#include "flow/engine_functions.h"
#include "packages/engine_asset.h"

namespace {

constexpr const char *BACKEND = "Audio command failed or backend unavailable";

// Takes the record from the call's user data and treats a missing callback and a zero result
// alike, as E_AUDIO_BACKEND. A flow therefore gets true or an error, never false.
int send(QuorlHostCall *call, int command, const char *asset, int flag) {
  EngineAudio *a = static_cast<EngineAudio *>(quorl_host_user_data(call));
  if (!a->command || !a->command(a->user, command, asset, flag)) return quorl_host_error(call, "E_AUDIO_BACKEND", BACKEND);
  return quorl_host_return_bool(call, 1);
}

// audio.music and audio.effect: the asset must be a basename.
int play(QuorlHostCall *call, int command) {
  QuorlString asset = quorl_host_arg_string(call, 0);
  if (!engine_asset_basename(asset.bytes, asset.length)) {
    return quorl_host_error(call, "E_AUDIO_ASSET", "Expected a local asset basename");
  }
  // The length is dropped here, so the callback relies on a NUL right after the checked bytes; the
  // basename check has already ruled out an earlier one.
  return send(call, command, asset.bytes, 0);
}

int audio_music(QuorlHostCall *call) { return play(call, ENGINE_AUDIO_MUSIC); }
int audio_effect(QuorlHostCall *call) { return play(call, ENGINE_AUDIO_EFFECT); }
int audio_music_enabled(QuorlHostCall *call) {
  // The asset is "" rather than null because the callback is promised a non-null string.
  return send(call, ENGINE_AUDIO_MUSIC_ENABLED, "", quorl_host_arg_bool(call, 0) ? 1 : 0);
}
int audio_sound_enabled(QuorlHostCall *call) {
  return send(call, ENGINE_AUDIO_SOUND_ENABLED, "", quorl_host_arg_bool(call, 0) ? 1 : 0);
}
int audio_stop(QuorlHostCall *call) { return send(call, ENGINE_AUDIO_STOP, "", 0); }

// The entries carry no user data; engine_audio_functions supplies the record when it binds them.
const QuorlHostFunction ENTRIES[] = {
    {"audio.music", "Play a music asset as the host's music", 1, {"asset"}, {QUORL_TYPE_STRING}, QUORL_TYPE_BOOL,
     QUORL_EFFECT_WRITES, audio_music},
    {"audio.effect", "Play a sound effect asset", 1, {"asset"}, {QUORL_TYPE_STRING}, QUORL_TYPE_BOOL,
     QUORL_EFFECT_WRITES, audio_effect},
    {"audio.music_enabled", "Whether music plays (the person's setting)", 1, {"enabled"}, {QUORL_TYPE_BOOL},
     QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES, audio_music_enabled},
    {"audio.sound_enabled", "Whether sound effects play (the person's setting)", 1, {"enabled"}, {QUORL_TYPE_BOOL},
     QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES, audio_sound_enabled},
    {"audio.stop", "Stop the music", 0, {}, {}, QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES, audio_stop},
};
// The binding below counts by the constant, not by the table, so the two must change together.
static_assert(sizeof(ENTRIES) / sizeof(ENTRIES[0]) == ENGINE_AUDIO_FUNCTIONS, "one entry per function");

}  // namespace

size_t engine_audio_functions(EngineAudio *audio, QuorlHostFunction *out) {
  // Refusing a null record here lets send use its user data without a null check.
  if (!audio || !out) return 0;
  return engine_functions_bind(out, ENTRIES, ENGINE_AUDIO_FUNCTIONS, audio);
}

int engine_audio_active(EngineAudio *audio, int active) {
  // With no backend the notice counts as delivered, whereas send reports the same absence as an
  // error.
  if (!audio || !audio->command) return 1;
  // The callback's own result is passed on, so success may be any nonzero value, not just 1.
  return audio->command(audio->user, ENGINE_AUDIO_ACTIVE, "", active ? 1 : 0);
}
