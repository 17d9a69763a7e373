// The audio family: five `audio.*` functions that turn into commands for one host callback (play
// music or an effect by asset basename, the person's two settings, stop the music), and the host's
// notice that the application became active or inactive.
#pragma once

#include <cstddef>

#include "flow/quorl_value.h"

constexpr size_t ENGINE_AUDIO_FUNCTIONS = 5;  // music, effect, music_enabled, sound_enabled, stop

enum : int {
  ENGINE_AUDIO_MUSIC = 0,          // play asset as the music; flag 0
  ENGINE_AUDIO_EFFECT = 1,         // play asset as an effect; flag 0
  ENGINE_AUDIO_MUSIC_ENABLED = 2,  // flag: music plays; asset ""
  ENGINE_AUDIO_SOUND_ENABLED = 3,  // flag: effects play; asset ""
  ENGINE_AUDIO_STOP = 4,           // stop the music; asset "", flag 0
  ENGINE_AUDIO_ACTIVE = 5,         // flag: the application is active; asset ""
};

// A plain record the host fills and owns.
struct EngineAudio {
  void *user;  // handed first to command
  // Runs one ENGINE_AUDIO_* command; nonzero on success. asset is NUL-terminated, never null.
  int (*command)(void *user, int command, const char *asset, int flag);
};

// Fills out[0..5) with the audio descriptors in the order above, the record as their user data:
// 5; 0 when either argument is null.
size_t engine_audio_functions(EngineAudio *audio, QuorlHostFunction *out);

// Tells the backend the application became active (nonzero, taken as 1) or inactive: the command's
// result; 1 when there is no record or no callback.
int engine_audio_active(EngineAudio *audio, int active);
